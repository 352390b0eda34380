#pragma once
// The timeline as loaded, checked for what only the whole list shows: inputs that name another
// block by id (an id no block has, or more than one; the block itself; blocks that read each
// other's output; a block that gives no image of its own). Each mistake is named once, at the load,
// where the author wrote it, rather than by whatever a frame later finds missing.

#include <vector>

class block_base_t;

// Blocks in list order, loaded and past their post-load. Marks the inputs that can yield nothing as
// refused, and each block whose id an earlier block has.
void check_timeline(const std::vector<block_base_t*>& blocks);
