// The host heap's huge-page reserve: what is allocated after it starts on a 2 MB boundary, so
// that the pool is carved from whole huge pages and never from the small pages below.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "emulator/core/HugePages.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedHeap = true;
#else
constexpr bool kSanitizedHeap = false;
#endif
#else
constexpr bool kSanitizedHeap = false;
#endif

TEST(HugeBackedHeap, AllocationsAfterTheReserveStartOnAHugePageBoundary) {
  if (kSanitizedHeap) GTEST_SKIP() << "the sanitizer's allocator is not the host heap";
  constexpr uintptr_t kHugePage = 2u << 20;
  // As the pool has it: large blocks from the heap, not mappings of their own.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  // A top that ends half a huge page short of a boundary: the part below it must stay unused.
  const uintptr_t top = reinterpret_cast<uintptr_t>(sbrk(0));
  void *filler = malloc(((top + kHugePage - 1) & ~(kHugePage - 1)) - top + kHugePage / 2);
  ASSERT_NE(filler, nullptr);
  const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
  emu::core::ReserveHugeBackedHeap(16u << 20);
  void *block = malloc(256 * 1024);
  ASSERT_NE(block, nullptr);
  const uintptr_t at = reinterpret_cast<uintptr_t>(block), boundary = (before + kHugePage - 1) & ~(kHugePage - 1);
  EXPECT_GE(at, boundary);
  EXPECT_LT(at, boundary + kHugePage);
  free(block);
  free(filler);
}

}  // namespace
