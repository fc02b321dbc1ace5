// Builds NVRAM image stores: "NVAR" records one after another from offset 0, erased (0xFF)
// free space, and the GUID table stored backwards from the image's end (index i at
// end - 16 * (i + 1)).
//
// Record: "NVAR", u16 size, u24 next (offset to the next copy, 0xFFFFFF none), u8 flags,
// GUID index (u8) or the GUID inline (flag 0x04), zero-terminated name (ASCII with flag 0x02,
// else UCS-2), value, and with flag 0x10 an extended header {u8 ext flags, u8 checksum,
// u16 ext size} at the record's end. Data-only copies (flag 0x08) carry the value alone and
// are reached through the chain of next offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UefiTypes.h"

namespace tools::nvar {

inline constexpr uint8_t kFlagInUse = 0x80;
inline constexpr uint8_t kFlagExtHeader = 0x10;
inline constexpr uint8_t kFlagDataOnly = 0x08;
inline constexpr uint8_t kFlagGuidInline = 0x04;
inline constexpr uint8_t kFlagAsciiName = 0x02;
inline constexpr uint8_t kExtFlagChecksum = 0x01;
inline constexpr uint32_t kNoNext = 0xFFFFFF;
inline constexpr size_t kHeaderSize = 10;   // signature, size, next, flags
inline constexpr size_t kExtSize = 4;       // ext flags, checksum, u16 ext size

struct Variable {
  std::u16string name;
  EFI_GUID guid{};
  std::vector<uint8_t> value;
  bool asciiName = false;     // the name must then be 7-bit
  bool inlineGuid = false;
  bool checksum = false;      // extended header with a checksum (every copy of the chain)
  bool inUse = true;          // flag 0x80 of the named record
  // Newer values, written as data-only copies after every named record, chained in order;
  // the last one is what a reader returns.
  std::vector<std::vector<uint8_t>> updates;
};

struct Image {
  std::vector<uint8_t> bytes;
  // Offsets of the records, named ones in variable order followed by the data-only copies.
  std::vector<size_t> records;
  // Offset of the named record of variable i and of its copies, in chain order.
  std::vector<std::vector<size_t>> chains;
  size_t guidTableStart = 0;   // first byte of the table (its highest index)
};

class NvarImageBuilder {
 public:
  NvarImageBuilder &Add(Variable variable);
  NvarImageBuilder &Add(const std::u16string &name, const EFI_GUID &guid, std::vector<uint8_t> value);
  // Erased bytes between the records and the GUID table (at least what a walk needs to see the
  // end: a size field of 0xFFFF).
  NvarImageBuilder &FreeSpace(size_t bytes);
  Image Build() const;

 private:
  std::vector<Variable> variables_;
  size_t freeSpace_ = 16;
};

// The 8-bit sum that a checksummed record must bring to 0: the size bytes, the flags byte and
// every byte from offset 10 to the record's end (the next offset is left out).
uint8_t RecordSum(const uint8_t *record, size_t size);
// Recomputes the checksum byte of the checksummed record at offset (after a test edits it).
void Reseal(std::vector<uint8_t> &image, size_t offset);

}  // namespace tools::nvar
