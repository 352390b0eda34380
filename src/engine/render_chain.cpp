/*
 * Links blocks across layers and times into the chains a frame renders. link_blocks runs first: it
 * sorts blocks by layer, snaps nearly touching edges of blocks on the same layer, and gives each
 * block at most one consumer per consecutive layer above it whose span it overlaps. For a time t,
 * build_chains then marks active blocks and takes as roots the active blocks without sources, plus
 * the dependencies their block inputs name. It turns each root into a render_chain_t. Both
 * functions write their results into the blocks' own fields, and the storage overloads reuse
 * buffers between frames.
 */
#include "engine/render_chain.h"

#include <algorithm>
#include <cmath>

#include "engine/block_base.h"

namespace {

constexpr float snap_distance = 0.1f;

// The span is half-open: a block ending at 10 and a neighbour starting at 10 are never active
// together.
bool is_active_at(const block_base_t& block, float t) { return block.start_time <= t && t < block.end_time; }

// After a snap the block's last camera span still ends at the block's length.
void fit_last_span(block_base_t& block) {
  if (!block.camera_spans.empty()) block.camera_spans.back().end = block.end_time - block.start_time;
}

}  // namespace

// Bit 0 means upper starts inside lower, and bit 1 means upper ends inside it. With lower 0..10,
// an upper of 2..12 gives 1, 2..8 gives 3, and -1..12 gives 0, so an upper block covering lower on
// both sides is not linked.
int overlap_flags(const block_base_t& lower, const block_base_t& upper) {
  const bool starts = lower.start_time <= upper.start_time && upper.start_time < lower.end_time;
  const bool ends = lower.start_time < upper.end_time && upper.end_time <= lower.end_time;
  return 2 * int(ends) + int(starts);
}

void link_blocks(const std::vector<block_base_t*>& blocks) {
  chain_storage_t storage;
  link_blocks(blocks, storage);
}

void link_blocks(const std::vector<block_base_t*>& blocks, chain_storage_t& storage) {
  std::vector<block_base_t*>& sorted = storage.sorted;
  sorted.assign(blocks.begin(), blocks.end());
  // Insertion sort keeps equal layers in list order, as a stable sort would, without the buffer
  // std::stable_sort allocates; the list is short.
  for (size_t i = 1; i < sorted.size(); ++i) {
    block_base_t* moving = sorted[i];
    size_t j = i;
    for (; j > 0 && sorted[j - 1]->layer > moving->layer; --j) sorted[j] = sorted[j - 1];
    sorted[j] = moving;
  }
  for (block_base_t* block : blocks) {
    block->prev = nullptr;
    block->next = nullptr;
    block->sources.clear();
    block->consumers.clear();
    block->last_layer = 0;
  }
  // Blocks are visited in list order, and snapping moves start times as it goes, so later checks
  // see the moved times.
  for (block_base_t* s : blocks) {
    s->last_layer = s->layer;
    for (block_base_t* p : sorted) {
      if (p == s) continue;
      if (p->layer == s->layer) {
        if (std::fabs(p->end_time - s->start_time) < snap_distance) {
          s->start_time = p->end_time;
          fit_last_span(*s);
          s->prev = p;
        }
        if (std::fabs(p->start_time - s->end_time) < snap_distance) {
          p->start_time = s->end_time;
          fit_last_span(*p);
          s->next = p;
        }
      }
      const int overlap = overlap_flags(*s, *p);
      // Because p walks up the layers in order, s links the first overlapping block on layer+1,
      // then on layer+2, and so on. Any layer with no overlapping block ends the run: with layers
      // 0, 1 and 2 linked and nothing overlapping on 3, a block on 4 is not linked.
      if (overlap != 0 && p->layer == s->last_layer + 1) {
        s->consumers.push_back({overlap, p});
        s->last_layer = p->layer;
        p->sources.push_back(s);
      }
    }
  }
}

std::vector<render_chain_t> build_chains(const std::vector<block_base_t*>& blocks, float t) {
  chain_storage_t storage;
  return build_chains(blocks, t, storage);
}

const std::vector<render_chain_t>& build_chains(const std::vector<block_base_t*>& blocks, float t,
                                                chain_storage_t& storage) {
  std::vector<block_base_t*>& roots = storage.roots;
  std::vector<block_base_t*>& dependencies = storage.dependencies;
  roots.clear();
  dependencies.clear();
  for (block_base_t* block : blocks) {
    block->active = false;
    block->is_dependency = false;
    block->skipped = false;
  }
  for (block_base_t* block : blocks) {
    if (!is_active_at(*block, t)) continue;
    block->active = true;
    if (!block->sources.empty()) continue;
    roots.push_back(block);
    // Only block inputs make dependencies; the walk is skipped, with its visited set, without them.
    if (!block->has_block_inputs()) continue;
    for (block_base_t* dependency : block->get_dependencies()) {
      if (std::find(dependencies.begin(), dependencies.end(), dependency) == dependencies.end())
        dependencies.push_back(dependency);
    }
  }
  // A dependency inactive at t still renders: it becomes a root, and its direct consumers are
  // forced active, so its chain is drawn outside its own span.
  for (block_base_t* dependency : dependencies) {
    dependency->is_dependency = true;
    if (dependency->active) continue;
    dependency->active = true;
    roots.push_back(dependency);
    for (block_consumer_t& consumer : dependency->consumers) {
      consumer.block->active = true;
      consumer.block->is_dependency = true;
    }
  }

  // Only one free root is kept: the lowest layer wins, and on equal layers the earliest in roots
  // wins. The others stay in roots, flagged skipped with an error text, and still get a chain
  // below.
  block_base_t* held = nullptr;
  for (block_base_t* root : roots) {
    if (root->is_dependency) continue;
    if (!held) {
      held = root;
      continue;
    }
    block_base_t* dropped = root;
    if (root->layer < held->layer) std::swap(held, dropped);
    dropped->skipped = true;
    dropped->error_text = "skipping chain - more than 1 free chains not supported";
  }

  for (block_base_t* root : roots) {
    // This drops inactive consumers from each root's list for good; only a fresh link_blocks
    // restores them.
    std::erase_if(root->consumers, [](const block_consumer_t& consumer) { return !consumer.block->active; });
  }

  // The chains keep their member lists from frame to frame; only the count may change.
  std::vector<render_chain_t>& chains = storage.chains;
  size_t count = 0;
  for (block_base_t* root : roots) {
    if (chains.size() == count) chains.emplace_back();
    make_render_chain(root, chains[count]);
    // A root whose chain has no members, or whose target type is 0, yields no chain; the next root
    // reuses its slot.
    if (chains[count].last && chains[count].target_type != 0) ++count;
  }
  chains.resize(count);
  return chains;
}

render_chain_t make_render_chain(block_base_t* root) {
  render_chain_t chain;
  make_render_chain(root, chain);
  return chain;
}

void make_render_chain(block_base_t* root, render_chain_t& chain) {
  chain.root = root;
  chain.last = nullptr;
  chain.target_type = 0;
  chain.has_tonemapping = false;
  chain.has_fxaa = false;
  root->get_chain_blocks(root->can_start_chain(), chain.members);
  for (block_base_t* member : chain.members) {
    // Tonemapping is found by class name, while FXAA is found by asking each member.
    chain.has_tonemapping = chain.has_tonemapping || member->class_name == "tonemapping";
    chain.has_fxaa = chain.has_fxaa || member->has_fxaa();
  }
  if (!chain.members.empty()) {
    chain.last = chain.members.back();
    chain.target_type = chain.last->get_render_target_type();
  }
}

block_base_t* find_deepest_active_source(block_base_t* block, float t) {
  block_base_t* current = block;
  // Sources lie on strictly lower layers, so the walk ends; the bound guards a hand-built cycle.
  for (size_t depth = 0; depth < 4096; ++depth) {
    block_base_t* next = nullptr;
    for (block_base_t* source : current->sources) {
      // At each level the first active source in list order is taken, so when two sources are
      // active only one branch is followed.
      if (is_active_at(*source, t)) {
        next = source;
        break;
      }
    }
    if (!next) break;
    current = next;
  }
  return current;
}
