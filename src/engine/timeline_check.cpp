/*
 * Checks a loaded timeline's block-to-block inputs once, at load, and records the outcome on the
 * blocks and inputs themselves. check_timeline indexes blocks by id and resolves each bound block
 * input to a list position. It warns about ids that are unknown, shared, the block's own or
 * without an image, and collects the accepted inputs as reads. The reads form a graph: read_cycles
 * finds its strongly connected components, every read inside one is refused, and cycle_through
 * picks one concrete cycle per component for report_cycle to name.
 */
#include "engine/timeline_check.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/block_base.h"
#include "engine/render_chain.h"
#include "support/log.h"
#include "support/log_text.h"

namespace {

// Marks a position not yet known: a read's source before it is found, or a block with no component
// yet.
constexpr size_t none = static_cast<size_t>(-1);

// An input that reads the output of another block of the timeline, by list positions.
struct read_t {
  // Position of the block that owns the input; to is the position of the block whose output it
  // reads.
  size_t from = 0;
  size_t to = 0;
  const bound_input_t* input = nullptr;
  // Index of the input within the block's bound inputs, shown in place of a missing display name.
  size_t slot = 0;
};

std::string input_name(const read_t& read) {
  return escape_for_log(read.input->display_name.empty() ? std::to_string(read.slot)
                                                         : read.input->display_name);
}

// Which blocks read each other's output, directly or further on: the strongly connected components
// of the reads (Kosaraju's two passes, without recursion, so a long list of reads cannot exhaust the
// stack). Blocks that take part in no cycle get a component of their own.
std::vector<size_t> read_cycles(const std::vector<read_t>& reads,
                                const std::vector<std::vector<size_t>>& out) {
  // One entry per block: out holds, for each block position, the indices of the reads that block
  // makes.
  const size_t count = out.size();
  std::vector<std::vector<size_t>> in(count);
  // Reversed edges: for each block, the reads that target it, walked by the second pass.
  for (size_t r = 0; r < reads.size(); ++r) in[reads[r].to].push_back(r);
  std::vector<size_t> finished;
  std::vector<bool> seen(count, false);
  std::vector<std::pair<size_t, size_t>> stack;  // block, next read to follow
  // First pass: depth first along reads from every unseen block, appending a block to finished
  // once all its reads are followed, so finished ends in post-order.
  for (size_t start = 0; start < count; ++start) {
    if (seen[start]) continue;
    seen[start] = true;
    stack.push_back({start, 0});
    while (!stack.empty()) {
      const size_t block = stack.back().first;
      const size_t next = stack.back().second;
      if (next == out[block].size()) {
        finished.push_back(block);
        stack.pop_back();
        continue;
      }
      // The counter is advanced before pushing, because push_back may reallocate and afterwards
      // back() is the new entry.
      ++stack.back().second;
      const size_t to = reads[out[block][next]].to;
      if (!seen[to]) {
        seen[to] = true;
        stack.push_back({to, 0});
      }
    }
  }
  std::vector<size_t> component(count, none);
  std::vector<size_t> pending;
  size_t components = 0;
  // Second pass: taking blocks latest-finished first and walking reads backwards collects one
  // strongly connected component each time. Example: A(0) reads B(1), B reads A, C(2) reads A;
  // finished is B, A, C, so C gets component 0 alone and A and B share component 1.
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
    if (component[*it] != none) continue;
    component[*it] = components;
    pending.push_back(*it);
    while (!pending.empty()) {
      const size_t block = pending.back();
      pending.pop_back();
      for (size_t r : in[block]) {
        const size_t from = reads[r].from;
        if (component[from] != none) continue;
        component[from] = components;
        pending.push_back(from);
      }
    }
    ++components;
  }
  return component;
}

// The reads of one cycle through `start`, in order, found breadth first within its component.
std::vector<const read_t*> cycle_through(size_t start, const std::vector<size_t>& component,
                                         const std::vector<read_t>& reads,
                                         const std::vector<std::vector<size_t>>& out) {
  // For each block reached, the read that first reached it; start stays null, which ends the walk
  // back.
  std::vector<const read_t*> reached_by(out.size(), nullptr);
  std::vector<size_t> frontier = {start}, next;
  while (!frontier.empty()) {
    next.clear();
    for (size_t block : frontier) {
      for (size_t r : out[block]) {
        const read_t& read = reads[r];
        // Reads leaving the component cannot return to start, so they are not followed.
        if (component[read.to] != component[start]) continue;
        // Trace for A(0) and B(1) reading each other: from 0 the read to 1 is stored, then 1's
        // read returns to 0, and walking back from 1 prepends the stored read, giving A's read
        // then B's.
        if (read.to == start) {
          std::vector<const read_t*> cycle = {&read};
          for (size_t at = block; at != start; at = reached_by[at]->from)
            cycle.insert(cycle.begin(), reached_by[at]);
          return cycle;
        }
        // Breadth first and first come, so the cycle found is a shortest one through start.
        if (reached_by[read.to]) continue;
        reached_by[read.to] = &read;
        next.push_back(read.to);
      }
    }
    std::swap(frontier, next);
  }
  // No cycle through start; report_cycle then logs nothing.
  return {};
}

void report_cycle(const std::vector<block_base_t*>& blocks, const std::vector<const read_t*>& cycle) {
  if (cycle.empty()) return;
  std::string rest;
  for (size_t i = 1; i < cycle.size(); ++i) {
    if (!rest.empty()) rest += "; ";
    rest += escape_for_log(blocks[cycle[i]->from]->name_or_class()) + ": bound input " +
            input_name(*cycle[i]) + " has block-id " + std::to_string(cycle[i]->input->block_id);
  }
  // The first read is named with its block's label and id, the others only in the list after it.
  const read_t& first = *cycle.front();
  LOG_WRN(
      "%s: bound input %s has block-id %d, and block %d reads this block's output in turn (%s); blocks that "
      "read each other's output are not drawn",
      escape_for_log(blocks[first.from]->label_with_id()).c_str(), input_name(first).c_str(),
      first.input->block_id, first.input->block_id, rest.c_str());
}

// Whether a block of the layer above would be linked over the block: its chain is then more than
// the block alone.
bool has_block_above(const block_base_t& block, const std::vector<block_base_t*>& blocks) {
  // The same overlap test that linking applies to the next layer up, so a true result means a
  // chain rooted at the block holds more than it.
  return std::any_of(blocks.begin(), blocks.end(), [&](const block_base_t* other) {
    return other->layer == block.layer + 1 && overlap_flags(block, *other) != 0;
  });
}

}  // namespace

void check_timeline(const std::vector<block_base_t*>& blocks) {
  // Block positions for each id, in list order; the first entry is the block that an input naming
  // the id reads.
  std::unordered_map<int, std::vector<size_t>> by_id;
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::vector<size_t>& having = by_id[blocks[i]->id];
    // True for every block after the first with a given id.
    blocks[i]->id_taken_before = !having.empty();
    having.push_back(i);
  }

  // Looked for once per block an input names: a list of 1024 blocks is then searched at most as
  // often as a frame's linking searches it.
  enum class above_t : uint8_t { unknown, none, some };
  // Three states so has_block_above runs at most once per block, and only for blocks that some
  // input names.
  std::vector<above_t> above(blocks.size(), above_t::unknown);
  auto lies_below_another = [&](size_t position) {
    if (above[position] == above_t::unknown)
      above[position] = has_block_above(*blocks[position], blocks) ? above_t::some : above_t::none;
    return above[position] == above_t::some;
  };

  std::vector<read_t> reads;
  for (size_t i = 0; i < blocks.size(); ++i) {
    block_base_t& block = *blocks[i];
    const std::vector<bound_input_t>& inputs = block.get_bound_inputs();
    for (size_t k = 0; k < inputs.size(); ++k) {
      const bound_input_t& input = inputs[k];
      // Reset first, so a repeated check does not keep an earlier verdict.
      input.refused = false;
      // Only inputs bound to a block, with an id other than -1, are checked.
      if (input.type != BOUND_INPUT_BLOCK || input.block_id == -1) continue;
      const read_t read{i, none, &input, k};
      const std::string label = escape_for_log(block.label_with_id());
      const auto found = by_id.find(input.block_id);
      if (found == by_id.end()) {
        LOG_WRN("Block %s: bound input %s has block-id %d, which no block has; the block draws nothing",
                escape_for_log(block.name).c_str(), escape_for_log(input.display_name).c_str(),
                input.block_id);
        continue;
      }
      const std::vector<size_t>& having = found->second;
      // With duplicate ids, the earliest block in the list is the source.
      block_base_t& source = *blocks[having.front()];
      if (having.size() > 1) {
        std::string names;
        for (size_t position : having)
          names += (names.empty() ? "" : ", ") + escape_for_log(blocks[position]->name_or_class());
        LOG_WRN("%s: bound input %s has block-id %d, which %d blocks have (%s); the first, %s, is used",
                label.c_str(), input_name(read).c_str(), input.block_id, static_cast<int>(having.size()),
                names.c_str(), escape_for_log(source.name_or_class()).c_str());
      }
      if (&source == &block) {
        input.refused = true;
        LOG_WRN(
            "%s: bound input %s has block-id %d, the block's own; a block cannot read its own output, "
            "so it is not drawn",
            label.c_str(), input_name(read).c_str(), input.block_id);
      } else if (!source.can_start_chain()) {
        // Its chain would hold only the blocks above it, each finding no image below.
        input.refused = true;
        LOG_WRN(
            "%s: bound input %s has block-id %d, which is %s, a post effect of class %s: it draws only "
            "over the block below it and has no image of its own to give; the block is not drawn",
            label.c_str(), input_name(read).c_str(), input.block_id,
            escape_for_log(source.name_or_class()).c_str(), escape_for_log(source.class_name).c_str());
      } else {
        // A source that draws nothing and has nothing linked above it is still accepted, only
        // warned about, since the input then gets a cleared image.
        if (!source.draws_of_its_own() && !lies_below_another(having.front())) {
          LOG_WRN(
              "%s: bound input %s has block-id %d, which is %s, of class %s: it draws nothing of its own "
              "and no block lies above it; the input shows only its clear-color",
              label.c_str(), input_name(read).c_str(), input.block_id,
              escape_for_log(source.name_or_class()).c_str(), escape_for_log(source.class_name).c_str());
        }
        reads.push_back(read);
        reads.back().to = having.front();
      }
    }
  }

  // Without accepted reads there can be no cycle.
  if (reads.empty()) return;
  std::vector<std::vector<size_t>> out(blocks.size());
  for (size_t r = 0; r < reads.size(); ++r) out[reads[r].from].push_back(r);
  const std::vector<size_t> component = read_cycles(reads, out);
  // Each cycle is named once, at its first block in list order.
  std::vector<size_t> first_in(blocks.size(), none);
  // Walking backwards leaves, for each component, its lowest list position.
  for (size_t i = blocks.size(); i-- > 0;) first_in[component[i]] = i;
  std::vector<bool> reported(blocks.size(), false);
  for (const read_t& read : reads) {
    // Both ends in one component means the read lies on a cycle; its two blocks differ, since
    // self-reads were refused earlier.
    if (component[read.from] != component[read.to]) continue;
    // Every read inside a cycle is refused, not only those of the cycle reported.
    read.input->refused = true;
    const size_t first = first_in[component[read.from]];
    // One report per component, however many of its reads are refused.
    if (reported[first]) continue;
    reported[first] = true;
    report_cycle(blocks, cycle_through(first, component, reads, out));
  }
}
