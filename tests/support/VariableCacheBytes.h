// Byte views of the variable caches and of stored variables for tests on the emulated board.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/runtime/Runtime.h"
#include "engine/Globals.h"
#include "engine/VariableCache.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline Bytes OrderBytes(const std::vector<uint16_t> &order) {
  Bytes bytes(order.size() * 2);
  if (!order.empty()) std::memcpy(bytes.data(), order.data(), bytes.size());
  return bytes;
}

// The stored variable's data; empty when there is none.
inline Bytes Stored(const std::u16string &name, const EFI_GUID &guid) {
  auto variable = emu::runtime::Find(name, guid);
  return variable ? variable->data : Bytes{};
}

inline Bytes EntryBytes(const VARIABLE_CACHE_ENTRY *cache, uint32_t index) {
  const VARIABLE_CACHE_ENTRY &entry = cache[index];
  if (entry.Buffer == nullptr) return {};
  const auto *p = static_cast<const uint8_t *>(entry.Buffer);
  return Bytes(p, p + entry.Size);
}
// Of the working cache.
inline Bytes EntryBytes(uint32_t index) { return EntryBytes(gVariableCache, index); }

// Replaces a working-cache entry by exactly these bytes (pool memory, as the cache owns it).
inline void SetCacheEntry(uint32_t index, const Bytes &bytes) {
  VARIABLE_CACHE_ENTRY &entry = gVariableCache[index];
  FreePool(entry.Buffer);
  entry.Buffer = AllocateZeroPool(bytes.size());
  std::memcpy(entry.Buffer, bytes.data(), bytes.size());
  entry.Size = bytes.size();
}

}  // namespace testsupport
