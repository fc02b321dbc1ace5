// Host memory backed by transparent huge pages where the host allows them: a boot writes some
// 20 MB (pool, frame buffer), and one fault per 2 MB costs far less than one per 4 KB.
#pragma once

#include <cstddef>

namespace emu::core {

// Anonymous zeroed memory of at least `bytes`, 2 MB aligned, asked to be backed by huge pages now
// or, without `advise`, once AdviseHugeBacked asks; nullptr when the host has no room. Release it
// with UnmapHugeBacked and the same size.
void *MapHugeBacked(size_t bytes, bool advise = true);
void UnmapHugeBacked(void *memory, size_t bytes);
// Asks for huge pages over memory from MapHugeBacked: every 2 MB of it not yet written comes in
// as one page from then on.
void AdviseHugeBacked(void *memory, size_t bytes);

// Grows the host heap by `bytes` now and asks for huge pages over it, so that the allocations
// that follow are carved from it. Does nothing under AddressSanitizer, whose allocator is not
// the host heap.
void ReserveHugeBackedHeap(size_t bytes);

}  // namespace emu::core
