/*
 * Builds an NVAR store image in memory: records from the start, then free space, then a GUID table
 * that ends the image. Add and FreeSpace only collect input; Build encodes each variable's first
 * record, appends its updates as data-only records, and links them by patching the next offset of
 * the record before. Checksums are set while encoding and stay valid through that patching because
 * RecordSum skips the next field. Reseal recomputes the checksum of a record whose bytes were
 * changed afterwards.
 */
#include "tools/nvarimage/NvarImageBuilder.h"

#include <cstring>
#include <stdexcept>

namespace tools::nvar {

namespace {

bool SameGuid(const EFI_GUID &a, const EFI_GUID &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void PutU16(std::vector<uint8_t> &out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

void PutU24(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
  out[at + 2] = uint8_t(v >> 16);
}

// One record's bytes; the next offset is left as "none" and patched when the chain is laid out.
std::vector<uint8_t> EncodeRecord(const Variable &v, const std::vector<uint8_t> &value, bool dataOnly,
                                  uint8_t guidIndex) {
  uint8_t flags = 0;
  // Data-only records are marked in use even when the variable is not, so inUse = false affects
  // just the first record of a chain.
  if (v.inUse || dataOnly) flags |= kFlagInUse;
  if (v.checksum) flags |= kFlagExtHeader;
  std::vector<uint8_t> body;
  if (dataOnly) {
    flags |= kFlagDataOnly;
  } else {
    if (v.inlineGuid) {
      flags |= kFlagGuidInline;
      const auto *g = reinterpret_cast<const uint8_t *>(&v.guid);
      body.insert(body.end(), g, g + sizeof(EFI_GUID));
    } else {
      body.push_back(guidIndex);
    }
    if (v.asciiName) {
      flags |= kFlagAsciiName;
      for (char16_t c : v.name) {
        // A zero inside the name would end it early for a reader, so it is refused along with
        // values above 0x7F.
        if (c == 0 || c > 0x7F) throw std::invalid_argument("ASCII NVAR name holds a non-ASCII character");
        body.push_back(uint8_t(c));
      }
      body.push_back(0);
    } else {
      for (char16_t c : v.name) {
        body.push_back(uint8_t(c));
        body.push_back(uint8_t(c >> 8));
      }
      body.push_back(0);
      body.push_back(0);
    }
  }
  body.insert(body.end(), value.begin(), value.end());
  // The extended header closes the record: flags, a checksum byte still 0, then its own size in
  // two bytes, low byte first. The checksum therefore sits at size - 3.
  if (v.checksum) body.insert(body.end(), {kExtFlagChecksum, 0, uint8_t(kExtSize), 0});

  const size_t size = kHeaderSize + body.size();
  if (size > 0xFFFE) throw std::length_error("NVAR record longer than 0xFFFE bytes");
  std::vector<uint8_t> record(size);
  std::memcpy(record.data(), "NVAR", 4);
  PutU16(record, 4, uint16_t(size));
  PutU24(record, 6, kNoNext);
  record[9] = flags;
  std::memcpy(record.data() + kHeaderSize, body.data(), body.size());
  // Makes the covered bytes add up to 0 modulo 256: a sum of 0x34 stores 0xCC. A sum of 0 gives
  // 0x100, which the cast turns into 0.
  if (v.checksum) record[size - 3] = uint8_t(0x100 - RecordSum(record.data(), size));
  return record;
}

}  // namespace

// Covers the size, the flags and everything after the header. The signature and the next offset at
// bytes 6 to 8 are left out, so linking a record does not disturb its checksum.
uint8_t RecordSum(const uint8_t *record, size_t size) {
  unsigned sum = record[4] + record[5] + record[9];
  for (size_t i = kHeaderSize; i < size; ++i) sum += record[i];
  return uint8_t(sum);
}

// The record must carry an extended header, since the byte at size - 3 is overwritten without
// looking at the flags. The size is read from the record itself and checked against the image
// first.
void Reseal(std::vector<uint8_t> &image, size_t offset) {
  if (offset + kHeaderSize > image.size()) throw std::out_of_range("no record at this offset");
  const size_t size = size_t(image[offset + 4]) | size_t(image[offset + 5]) << 8;
  if (size < kHeaderSize + kExtSize || offset + size > image.size()) throw std::out_of_range("record size");
  uint8_t *record = image.data() + offset;
  // Cleared first, or the old checksum would count towards the new one.
  record[size - 3] = 0;
  record[size - 3] = uint8_t(0x100 - RecordSum(record, size));
}

NvarImageBuilder &NvarImageBuilder::Add(Variable variable) {
  variables_.push_back(std::move(variable));
  return *this;
}

NvarImageBuilder &NvarImageBuilder::Add(const std::u16string &name, const EFI_GUID &guid, std::vector<uint8_t> value) {
  Variable v;
  v.name = name;
  v.guid = guid;
  v.value = std::move(value);
  return Add(std::move(v));
}

// A later call replaces the amount, it does not add to it.
NvarImageBuilder &NvarImageBuilder::FreeSpace(size_t bytes) {
  freeSpace_ = bytes;
  return *this;
}

Image NvarImageBuilder::Build() const {
  std::vector<EFI_GUID> table;
  auto indexOf = [&](const EFI_GUID &g) -> uint8_t {
    for (size_t i = 0; i < table.size(); ++i)
      if (SameGuid(table[i], g)) return uint8_t(i);
    // An index is one byte, so 256 distinct GUIDs fit; a GUID already in the table is found above
    // and still works when it is full.
    if (table.size() == 256) throw std::length_error("more than 256 GUIDs in one NVRAM image");
    table.push_back(g);
    return uint8_t(table.size() - 1);
  };

  Image image;
  image.chains.resize(variables_.size());
  // Named records first, then every data-only copy, so each next offset points forward.
  for (size_t i = 0; i < variables_.size(); ++i) {
    const Variable &v = variables_[i];
    // A variable with an inline GUID takes no table slot, and EncodeRecord ignores the 0 passed
    // for it.
    const uint8_t index = v.inlineGuid ? 0 : indexOf(v.guid);
    std::vector<uint8_t> record = EncodeRecord(v, v.value, false, index);
    image.chains[i].push_back(image.bytes.size());
    image.records.push_back(image.bytes.size());
    image.bytes.insert(image.bytes.end(), record.begin(), record.end());
  }
  for (size_t i = 0; i < variables_.size(); ++i) {
    for (const auto &update : variables_[i].updates) {
      std::vector<uint8_t> record = EncodeRecord(variables_[i], update, true, 0);
      const size_t previous = image.chains[i].back();
      const size_t here = image.bytes.size();
      if (here - previous >= kNoNext) throw std::length_error("NVAR chain step too long");
      // The link is a distance from the previous record's start, not an image offset: from 0x40 to
      // 0x100 it stores 0xC0.
      PutU24(image.bytes, previous + 6, uint32_t(here - previous));
      image.chains[i].push_back(here);
      image.records.push_back(here);
      image.bytes.insert(image.bytes.end(), record.begin(), record.end());
    }
  }
  // 0xFF is the erased state of flash, so the gap reads as unwritten space.
  image.bytes.resize(image.bytes.size() + freeSpace_, 0xFF);
  image.guidTableStart = image.bytes.size();
  // Written in reverse so that GUID 0 takes the last 16 bytes of the image, GUID 1 the 16 before
  // them, and an index can be resolved from the end alone.
  for (size_t i = table.size(); i-- > 0;) {
    const auto *g = reinterpret_cast<const uint8_t *>(&table[i]);
    image.bytes.insert(image.bytes.end(), g, g + sizeof(EFI_GUID));
  }
  return image;
}

}  // namespace tools::nvar
