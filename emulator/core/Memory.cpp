// Pool and page allocation with accounting, and a small memory map (UEFI 2.x, 7.2).
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "emulator/core/CoreInternal.h"
#include "emulator/core/HugePages.h"
#include "emulator/core/Trace.h"

namespace emu::core {
namespace {

// UEFI does not zero pool memory; a fill pattern makes code that forgets to stand out.
constexpr uint8_t kNewPoolFill = 0xAF;
constexpr uint8_t kFreedPoolFill = 0xDF;
// Larger requests answer EFI_OUT_OF_RESOURCES instead of exhausting (or aborting) the host.
constexpr UINTN kMaxPoolBytes = 1ull << 30;

// Firmware pool memory stays mapped once the firmware has it. The host allocator would hand
// large freed blocks back to the system and fault them in again at the next allocation, a cost
// the firmware never pays; it keeps them instead.
bool KeepFreedPoolMapped() {
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  // A boot writes some 15 MB of pool (pictures decoded, scaled and captured); from huge pages
  // that is a few faults instead of thousands.
  ReserveHugeBackedHeap(64 * 1024 * 1024);
  return true;
}

struct PoolBlock {
  size_t size;
  UINT32 type;
  uint64_t seq;
};

struct PageBlock {
  UINTN pages;
  UINT32 type;
};

// The live pool blocks by address, in open addressing (linear probing, deletion by shifting
// the probe run back): recording a block costs no host allocation of its own, where a node-based
// map doubled the host allocations of every AllocatePool and FreePool.
class PoolTable {
 public:
  struct Slot {
    void *key = nullptr;
    PoolBlock block{};
  };

  PoolBlock *Find(const void *key) {
    if (count_ == 0) return nullptr;
    for (size_t at = Home(key);; at = (at + 1) & mask_) {
      if (slots_[at].key == key) return &slots_[at].block;
      if (slots_[at].key == nullptr) return nullptr;
    }
  }

  void Insert(void *key, const PoolBlock &block) {
    if (PoolBlock *found = Find(key)) {
      *found = block;
      return;
    }
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t at = Home(key);
    while (slots_[at].key != nullptr) at = (at + 1) & mask_;
    slots_[at] = Slot{key, block};
    ++count_;
  }

  void Erase(const void *key) {
    if (count_ == 0) return;
    size_t hole = Home(key);
    while (slots_[hole].key != key) {
      if (slots_[hole].key == nullptr) return;
      hole = (hole + 1) & mask_;
    }
    // Later members of the run move into the hole unless their home lies after it.
    for (size_t at = (hole + 1) & mask_; slots_[at].key != nullptr; at = (at + 1) & mask_) {
      const size_t home = Home(slots_[at].key);
      const bool staysAfterHole = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
      if (staysAfterHole) continue;
      slots_[hole] = slots_[at];
      hole = at;
    }
    slots_[hole] = Slot{};
    --count_;
  }

  template <typename F>
  void ForEach(F visit) const {
    for (const Slot &slot : slots_)
      if (slot.key != nullptr) visit(slot.key, slot.block);
  }

 private:
  size_t Home(const void *key) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask_;
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot &slot : old)
      if (slot.key != nullptr) Insert(slot.key, slot.block);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

PoolTable gPool;
uint64_t gPoolSeq = 0;
bool gPoolFill = true;
std::map<EFI_PHYSICAL_ADDRESS, PageBlock> gPages;
UINTN gMapKey = 1;

bool ValidAllocationType(UINT32 type) {
  if (type == EfiConventionalMemory || type == EfiPersistentMemory || type == EfiUnacceptedMemoryType) return false;
  return type < EfiMaxMemoryType || type >= 0x70000000u;  // OEM and OS ranges are allowed
}

const char *TypeName(UINT32 type) {
  static const char *const names[] = {"Reserved",
                                      "LoaderCode",
                                      "LoaderData",
                                      "BootServicesCode",
                                      "BootServicesData",
                                      "RuntimeServicesCode",
                                      "RuntimeServicesData",
                                      "Conventional",
                                      "Unusable",
                                      "ACPIReclaim",
                                      "ACPINVS",
                                      "MMIO",
                                      "MMIOPortSpace",
                                      "PalCode",
                                      "Persistent",
                                      "Unaccepted"};
  return type < EfiMaxMemoryType ? names[type] : (type >= 0x80000000u ? "OS" : "OEM");
}

PoolStats Count(bool (*select)(const PoolBlock &, uint64_t), uint64_t arg) {
  PoolStats stats{0, 0};
  gPool.ForEach([&](void *, const PoolBlock &block) {
    if (!select(block, arg)) return;
    ++stats.liveAllocations;
    stats.liveBytes += block.size;
  });
  return stats;
}

}  // namespace

size_t PoolBlockSize(const void *buffer) {
  const PoolBlock *block = gPool.Find(buffer);
  return block == nullptr ? 0 : block->size;
}

void SetPoolFill(bool fill) { gPoolFill = fill; }

PoolStats GetPoolStats() {
  return Count([](const PoolBlock &, uint64_t) { return true; }, 0);
}

PoolStats GetPoolStats(EFI_MEMORY_TYPE type) {
  return Count([](const PoolBlock &b, uint64_t t) { return b.type == t; }, type);
}

uint64_t PoolMark() { return gPoolSeq; }

PoolStats GetPoolStatsSince(uint64_t mark) {
  return Count([](const PoolBlock &b, uint64_t m) { return b.seq > m; }, mark);
}

std::vector<void *> LivePoolBlocksSince(uint64_t mark) {
  std::vector<void *> blocks;
  gPool.ForEach([&](void *pointer, const PoolBlock &block) {
    if (block.seq > mark) blocks.push_back(pointer);
  });
  return blocks;
}

std::string DescribeLivePool(uint64_t mark) {
  std::vector<std::pair<void *, PoolBlock>> live;
  gPool.ForEach([&](void *pointer, const PoolBlock &block) {
    if (block.seq > mark) live.emplace_back(pointer, block);
  });
  std::sort(live.begin(), live.end(), [](const auto &a, const auto &b) { return a.second.seq < b.second.seq; });
  std::string out;
  size_t bytes = 0;
  char line[160];
  for (auto &[pointer, block] : live) {
    snprintf(line, sizeof line, "#%llu %s %zu bytes at %p\n", static_cast<unsigned long long>(block.seq),
             TypeName(block.type), block.size, pointer);
    out += line;
    bytes += block.size;
  }
  snprintf(line, sizeof line, "%zu live pool allocations, %zu bytes\n", live.size(), bytes);
  out += line;
  return out;
}

PageStats GetPageStats() {
  PageStats stats{0, 0};
  for (auto &[address, block] : gPages) {
    ++stats.liveAllocations;
    stats.livePages += block.pages;
  }
  return stats;
}

namespace internal {

void PreparePoolHeap() {
  static const bool heapTuned = KeepFreedPoolMapped();
  (void)heapTuned;
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  PreparePoolHeap();
  if (!Buffer || !ValidAllocationType(PoolType)) return EFI_INVALID_PARAMETER;
  *Buffer = nullptr;
  if (Size > kMaxPoolBytes) {
    Trace("pool", "AllocatePool of %llu bytes refused", static_cast<unsigned long long>(Size));
    return EFI_OUT_OF_RESOURCES;
  }
  // malloc keeps 16-byte alignment on x86-64; a size of 0 still yields a distinct block.
  void *block = malloc(Size ? Size : 1);
  if (!block) return EFI_OUT_OF_RESOURCES;
  if (gPoolFill) memset(block, kNewPoolFill, Size);
  gPool.Insert(block, PoolBlock{Size, static_cast<UINT32>(PoolType), ++gPoolSeq});
  ++gMapKey;
  *Buffer = block;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePool(VOID *Buffer) {
  const PoolBlock *block = gPool.Find(Buffer);
  if (block == nullptr) {
    Trace("pool", "FreePool(%p) refused: not a live pool allocation", Buffer);
    return EFI_INVALID_PARAMETER;
  }
  if (gPoolFill) memset(Buffer, kFreedPoolFill, block->size);
  gPool.Erase(Buffer);
  free(Buffer);
  ++gMapKey;
  return EFI_SUCCESS;
}

void *AllocateForCaller(size_t size) {
  void *buffer = nullptr;
  return AllocatePool(EfiBootServicesData, size, &buffer) == EFI_SUCCESS ? buffer : nullptr;
}

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS *Memory) {
  if (!Memory || Type >= MaxAllocateType || !ValidAllocationType(MemoryType)) return EFI_INVALID_PARAMETER;
  if (Pages == 0 || Pages > kMaxPoolBytes / EFI_PAGE_SIZE) return EFI_OUT_OF_RESOURCES;
  size_t bytes = Pages * EFI_PAGE_SIZE;
  void *address = MAP_FAILED;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (Type == AllocateAddress) {
    if (*Memory % EFI_PAGE_SIZE) return EFI_NOT_FOUND;
    address =
        mmap(reinterpret_cast<void *>(*Memory), bytes, PROT_READ | PROT_WRITE, flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (address != MAP_FAILED && reinterpret_cast<EFI_PHYSICAL_ADDRESS>(address) != *Memory) {
      munmap(address, bytes);  // an old kernel took the address as a hint only
      address = MAP_FAILED;
    }
  } else {
    address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (Type == AllocateMaxAddress && address != MAP_FAILED &&
        reinterpret_cast<EFI_PHYSICAL_ADDRESS>(address) + bytes - 1 > *Memory) {
      munmap(address, bytes);
      // Low memory: the host's first 2 GB.
      address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags | MAP_32BIT, -1, 0);
      if (address != MAP_FAILED && reinterpret_cast<EFI_PHYSICAL_ADDRESS>(address) + bytes - 1 > *Memory) {
        munmap(address, bytes);
        address = MAP_FAILED;
      }
    }
  }
  if (address == MAP_FAILED) {
    Trace("pool", "AllocatePages(%d, %llu pages) found no room", static_cast<int>(Type),
          static_cast<unsigned long long>(Pages));
    return Type == AllocateAnyPages ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  if (gPoolFill) memset(address, kNewPoolFill, bytes);
  *Memory = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(address);
  gPages[*Memory] = PageBlock{Pages, static_cast<UINT32>(MemoryType)};
  ++gMapKey;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if (Memory % EFI_PAGE_SIZE) return EFI_INVALID_PARAMETER;
  auto it = gPages.find(Memory);
  if (it == gPages.end()) return EFI_NOT_FOUND;
  // Only whole allocations are given back.
  if (Pages != it->second.pages) return EFI_INVALID_PARAMETER;
  munmap(reinterpret_cast<void *>(Memory), Pages * EFI_PAGE_SIZE);
  gPages.erase(it);
  ++gMapKey;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                               UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  // A plausible 4 GB desktop: low memory, the legacy hole, firmware regions, the PCIe
  // configuration window and the flash.
  static const EFI_MEMORY_DESCRIPTOR kMap[] = {
      {EfiBootServicesCode, 0x0, 0, 0x1, 0xF},
      {EfiConventionalMemory, 0x1000, 0, 0x9E, 0xF},
      {EfiReservedMemoryType, 0x9F000, 0, 0x61, 0xF},
      {EfiLoaderCode, 0x100000, 0, 0x100, 0xF},
      {EfiConventionalMemory, 0x200000, 0, 0x6FE00, 0xF},
      {EfiBootServicesData, 0x70000000, 0, 0x8000, 0xF},
      {EfiBootServicesCode, 0x78000000, 0, 0x2000, 0xF},
      {EfiRuntimeServicesData, 0x7A000000, 0, 0x800, 0x800000000000000Full},
      {EfiRuntimeServicesCode, 0x7A800000, 0, 0x400, 0x800000000000000Full},
      {EfiACPIReclaimMemory, 0x7AC00000, 0, 0x40, 0xF},
      {EfiACPIMemoryNVS, 0x7AC40000, 0, 0x1C0, 0xF},
      {EfiReservedMemoryType, 0x7AE00000, 0, 0x5200, 0xF},
      {EfiMemoryMappedIO, 0xF8000000, 0, 0x4000, 0x8000000000000001ull},
      {EfiMemoryMappedIO, 0xFED40000, 0, 0x5, 0x8000000000000001ull},
      {EfiMemoryMappedIO, 0xFF000000, 0, 0x1000, 0x8000000000000001ull},
  };
  if (!MemoryMapSize) return EFI_INVALID_PARAMETER;
  if (DescriptorSize) *DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
  if (DescriptorVersion) *DescriptorVersion = 1;
  UINTN needed = sizeof kMap;
  if (*MemoryMapSize < needed) {
    *MemoryMapSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!MemoryMap || !MapKey || !DescriptorSize || !DescriptorVersion) return EFI_INVALID_PARAMETER;
  memcpy(MemoryMap, kMap, needed);
  *MemoryMapSize = needed;
  *MapKey = gMapKey;
  return EFI_SUCCESS;
}

}  // namespace internal
}  // namespace emu::core
