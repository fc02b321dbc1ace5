#include "emulator/core/HugePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace emu::core {
namespace {

constexpr uintptr_t kHugePage = 2u << 20;

uintptr_t RoundUp(uintptr_t value) { return (value + kHugePage - 1) & ~(kHugePage - 1); }
uintptr_t RoundDown(uintptr_t value) { return value & ~(kHugePage - 1); }

// The heap below its first huge-page boundary, kept so that nothing else is placed there. Never
// read: without volatile the compiler drops the store and then the allocation itself, and the
// boot's first 2 MB of pool came in 4 KB pages (several hundred faults) whenever the heap began
// far below a boundary.
[[maybe_unused]] void *volatile gUnalignedHeapStart = nullptr;

void AdviseHuge(uintptr_t begin, uintptr_t end) {
  begin = RoundUp(begin);
  end = RoundDown(end);
  // Advice only: a host without transparent huge pages keeps small ones.
  if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void *MapHugeBacked(size_t bytes, bool advise) {
  // Map a huge page more and keep the aligned part, so that every 2 MB of it can be one page.
  const size_t length = RoundUp(bytes);
  void *mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped), aligned = RoundUp(start);
  if (aligned > start) munmap(mapped, aligned - start);
  if (const uintptr_t tail = start + length + kHugePage - (aligned + length))
    munmap(reinterpret_cast<void *>(aligned + length), tail);
  if (advise) AdviseHuge(aligned, aligned + length);
  return reinterpret_cast<void *>(aligned);
}

void AdviseHugeBacked(void *memory, size_t bytes) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(memory);
  if (memory) AdviseHuge(begin, begin + RoundUp(bytes));
}

void UnmapHugeBacked(void *memory, size_t bytes) {
  if (memory) munmap(memory, RoundUp(bytes));
}

// AddressSanitizer's allocator is not the host heap (gcc says so with a macro, clang with a
// feature).
#if defined(__SANITIZE_ADDRESS__)
#define EMU_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EMU_SANITIZED_HEAP 1
#endif
#endif

void ReserveHugeBackedHeap(size_t bytes) {
#if defined(EMU_SANITIZED_HEAP)
  (void)bytes;
#else
  // One block as large as the reserve takes the heap's top that far (the caller keeps freed
  // blocks in the heap); freeing it leaves that room for the allocations that follow, and
  // only its first page has been written.
  const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
  void *block = malloc(bytes);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"  // the address is kept as a number, not used
#endif
  const uintptr_t start = reinterpret_cast<uintptr_t>(block), after = reinterpret_cast<uintptr_t>(sbrk(0));
  free(block);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  if (!start || after <= before) return;  // the heap did not grow for it (a mapping of its own)
  // The top is carved from its low end, where the block began: a block kept from there up to
  // the next huge-page boundary (never written, so it costs no memory) makes the allocations
  // that follow start on one.
  constexpr uintptr_t kChunkOverhead = 16;
  if (RoundUp(start) - start > 4 * kChunkOverhead) gUnalignedHeapStart = malloc(RoundUp(start) - start - kChunkOverhead);
  AdviseHuge(start, after);
#endif
}

}  // namespace emu::core
