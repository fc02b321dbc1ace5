// What the digest tests share: a change detector over result bytes, and the generated form
// sets they digest, each numbered apart so that several can sit in one database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/ifr/IfrBuilder.h"

namespace testsupport {

// FNV-1a, 64 bits: a change detector, not a checksum against tampering.
struct Digest {
  uint64_t value = 0xcbf29ce484222325ull;
  void Add(const void *data, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 0x100000001b3ull;
  }
  template <typename T>
  void Put(T v) { Add(&v, sizeof v); }
};

inline EFI_GUID Numbered(EFI_GUID guid, size_t n) {
  guid.Data2 = static_cast<uint16_t>(guid.Data2 + n);
  return guid;
}

// A generated package list of about kb KB: form set GUID and list GUID numbered n.
inline std::vector<uint8_t> DigestShape(const EFI_GUID &listGuid, size_t kb, uint32_t seed, size_t n,
                                        tools::LargeFormSetShape::Mix mix, int stores, int names,
                                        EFI_STRING_ID strings) {
  tools::LargeFormSetShape shape;
  shape.mix = mix;
  shape.formSetGuid = Numbered(shape.formSetGuid, n);
  shape.bufferStores = stores;
  shape.nameValueNames = names;
  shape.strings = strings;
  return tools::GenerateLargePackageList(kb * 1024, seed, Numbered(listGuid, n), shape);
}

}  // namespace testsupport
