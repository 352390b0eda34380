// Linking of the timeline and the chains built from it at a time.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render_chain.h"
#include "common/engine_test_support.h"

namespace {

// A post effect: cannot start a chain itself.
class post_block_t final : public block_base_t {
 public:
  // This block reports that it cannot start a chain. Alone it yields no chain, and under other
  // blocks the chain holds only the blocks above it.
  post_block_t() : block_base_t("shader") {}
  bool can_start_chain() const override { return false; }
};

class RenderChainTest : public testing::Test {
 protected:
  // Each call gives the next id, starting at 1, and appends to list_ in order. Order matters: of
  // two free roots on one layer, the earlier in the list is the one held.
  block_base_t* add(float start, float end, int layer) {
    owned_.push_back(make_test_block(int(owned_.size()) + 1, start, end, layer));
    list_.push_back(owned_.back().get());
    return list_.back();
  }
  // The list is relinked before every query, so each time sees links made from the current start
  // and end times. Only each chain's members are kept, in bottom-to-top order.
  std::vector<std::vector<block_base_t*>> chains_at(float t) {
    link_blocks(list_);
    std::vector<std::vector<block_base_t*>> result;
    for (const render_chain_t& chain : build_chains(list_, t)) result.push_back(chain.members);
    return result;
  }

  // These shared pointers keep every block alive, so list_ can be cleared and refilled while
  // earlier raw pointers stay valid.
  std::vector<std::shared_ptr<block_base_t>> owned_;
  std::vector<block_base_t*> list_;
};

using chains_t = std::vector<std::vector<block_base_t*>>;

TEST_F(RenderChainTest, SameLayerEdgesWithinATenthSnap) {
  block_base_t* a = add(0, 10, 0);
  // The 0.05 s gap to a's end lies within a tenth of a second, so the start snaps to 10.
  block_base_t* b = add(10.05f, 20, 0);
  b->camera_spans.push_back({9.95f, nullptr});
  link_blocks(list_);
  EXPECT_FLOAT_EQ(b->start_time, 10.0f);
  EXPECT_FLOAT_EQ(b->camera_spans.back().end, 10.0f) << "the last span follows the block's new length";
  EXPECT_EQ(b->prev, a);
  EXPECT_EQ(a->next, b);
  link_blocks(list_);
  EXPECT_FLOAT_EQ(b->start_time, 10.0f) << "a second link finds the edges equal";

  block_base_t* c = add(30, 40, 0);
  // A 0.2 s gap is beyond the snap, so the block keeps its start and the two stay unlinked.
  block_base_t* d = add(40.2f, 50, 0);
  link_blocks(list_);
  EXPECT_FLOAT_EQ(d->start_time, 40.2f);
  EXPECT_EQ(d->prev, nullptr);
  EXPECT_EQ(c->next, nullptr);
}

TEST_F(RenderChainTest, UpperBlockTakesBothLowerNeighboursAsSources) {
  block_base_t* a = add(0, 10, 0);
  block_base_t* p = add(5, 15, 1);
  block_base_t* b = add(10, 20, 0);
  link_blocks(list_);
  ASSERT_EQ(a->consumers.size(), 1u);
  // p starts inside a, so a's consumer entry carries flag 1. It ends inside b, so b's entry
  // carries flag 2. With equal spans, as in the three-layer test, the flag is 3.
  EXPECT_EQ(a->consumers[0].overlap_flags, 1);
  EXPECT_EQ(a->consumers[0].block, p);
  ASSERT_EQ(b->consumers.size(), 1u);
  EXPECT_EQ(b->consumers[0].overlap_flags, 2);
  EXPECT_EQ(p->sources, (std::vector<block_base_t*>{a, b}));

  EXPECT_EQ(chains_at(7), (chains_t{{a, p}}));
  EXPECT_EQ(chains_at(12), (chains_t{{b, p}}));
  // At 16, p has ended, so b renders alone.
  EXPECT_EQ(chains_at(16), (chains_t{{b}}));
}

TEST_F(RenderChainTest, CoveringBlockIsNotLinkedAndBecomesASkippedSecondRoot) {
  block_base_t* a = add(2, 8, 0);
  // p covers all of a, so it is not linked. Both are free roots at 5, and the higher layer's root
  // is marked skipped with an error text, though it is still returned.
  block_base_t* p = add(0, 10, 1);
  EXPECT_EQ(chains_at(5), (chains_t{{a}, {p}}));
  EXPECT_TRUE(p->sources.empty());
  EXPECT_FALSE(a->skipped);
  EXPECT_TRUE(p->skipped) << "the free root of the higher layer";
  EXPECT_EQ(p->error_text, "skipping chain - more than 1 free chains not supported");
}

TEST_F(RenderChainTest, LowerLayerFreeRootIsHeldWhenItComesLater) {
  // high comes first in the list, yet the lower layer's root is the one held.
  block_base_t* high = add(0, 10, 1);
  block_base_t* low = add(0, 10, 0);
  high->start_time = -1;
  high->end_time = 11;  // covers low, so no link
  chains_at(5);
  EXPECT_TRUE(high->skipped);
  EXPECT_FALSE(low->skipped);
}

// Of two free roots on one layer the earlier in the list stays held; the later one is skipped, and
// both chains are rendered.
TEST_F(RenderChainTest, EqualLayerFreeRootsKeepTheEarlierHeld) {
  block_base_t* first = add(0, 10, 0);
  block_base_t* second = add(2, 8, 0);
  EXPECT_EQ(chains_at(5), (chains_t{{first}, {second}}));
  EXPECT_FALSE(first->skipped);
  EXPECT_TRUE(second->skipped);
  EXPECT_EQ(second->error_text, "skipping chain - more than 1 free chains not supported");
}

TEST_F(RenderChainTest, LayerGapStopsLinking) {
  block_base_t* a = add(0, 10, 0);
  // No block on layer 1 means layers 0 and 2 are never linked.
  block_base_t* c = add(0, 10, 2);
  link_blocks(list_);
  EXPECT_TRUE(a->consumers.empty());
  EXPECT_TRUE(c->sources.empty());
}

TEST_F(RenderChainTest, ThreeLayersChainBottomToTop) {
  block_base_t* a = add(0, 10, 0);
  block_base_t* b = add(0, 10, 1);
  block_base_t* c = add(0, 10, 2);
  link_blocks(list_);
  ASSERT_EQ(a->consumers.size(), 2u);
  EXPECT_EQ(a->consumers[0].overlap_flags, 3);
  EXPECT_EQ(chains_at(3), (chains_t{{a, b, c}}));
  // At 3, the search walks down to a. At 20 nothing is active, so c itself comes back.
  EXPECT_EQ(find_deepest_active_source(c, 3), a);
  EXPECT_EQ(find_deepest_active_source(c, 20), c);
}

TEST_F(RenderChainTest, PostEffectRootAloneIsDroppedAndInactiveSourceHidesItsConsumer) {
  auto post = std::make_shared<post_block_t>();
  post->start_time = 0;
  post->end_time = 10;
  owned_.push_back(post);
  list_.push_back(post.get());
  EXPECT_TRUE(chains_at(5).empty());

  // owned_ still keeps the post block alive after the list is cleared.
  list_.clear();
  // a ends at 4, so at 6 it is inactive, and p, having a source, is no root.
  block_base_t* a = add(0, 4, 0);
  block_base_t* p = add(2, 10, 1);
  EXPECT_EQ(chains_at(6), chains_t{}) << "p has a source, so it is no root, and a is inactive";
  EXPECT_TRUE(p->active);
  EXPECT_FALSE(a->active);
}

TEST_F(RenderChainTest, PostEffectRootChainHoldsOnlyTheBlocksAbove) {
  auto post = std::make_shared<post_block_t>();
  post->end_time = 10;
  owned_.push_back(post);
  list_.push_back(post.get());
  block_base_t* above = add(0, 10, 1);
  EXPECT_EQ(chains_at(5), (chains_t{{above}}));
}

}  // namespace
