// Configuration strings of UEFI 2.x ("HII Configuration Processing and Browser Protocol",
// configuration string syntax): ConfigHdr parsing and building, hex numbers and pool copies.
// Shared by Config Routing and by the emulated board's Config Access drivers.
//
// Every parser here works on a bounded view (pointer + length in characters) and never reads
// past it; positions handed back are offsets into that view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Uefi.h"

namespace emu::hii::config {

using View = std::u16string_view;

// The characters of a NUL-terminated CHAR16 string (empty for null).
View ViewOf(const CHAR16 *text);

int HexValue(char16_t c);  // -1 for a non-hex digit
bool IsHexRun(View text);  // non-empty and every character a hex digit

// Hex text of a number, most significant digit first, without leading zeros ("0" for 0).
std::u16string HexNumber(uint64_t value);
// Parses a non-empty run of hex digits that fits in 64 bits.
bool ParseHexNumber(View text, uint64_t *value);

// Bytes as 2 hex digits each in memory order (GUID=, PATH=).
std::u16string HexBytes(const uint8_t *bytes, size_t size);
// Bytes as hex, last byte first (VALUE= of a block, name/value numbers).
std::u16string HexBytesReversed(const uint8_t *bytes, size_t size);
// Decodes a VALUE number into `size` bytes, the last digits being byte 0. Fewer digits than
// 2 * size leave the high bytes zero; more digits than that, or a non-hex digit, fail.
bool DecodeValue(View digits, uint8_t *bytes, size_t size);
// Decodes an even run of hex digits in memory order.
bool DecodeBytes(View digits, std::vector<uint8_t> *bytes);

struct ConfigHdr {
  EFI_GUID guid{};
  std::u16string name;
  std::vector<uint8_t> path;  // a whole device path, end node included
  size_t end = 0;             // offset just past the PATH digits
};

// Parses "GUID=<32 hex>&NAME=<4 hex per char>&PATH=<hex>" at the start of `text`. The header
// must be followed by the end of the view or by '&'. On failure returns false and sets
// *failure to the start of the failing part ("GUID", or the '&' before NAME or PATH).
bool ParseConfigHdr(View text, ConfigHdr *hdr, size_t *failure);

// "GUID=...&NAME=...&PATH=..." with lower-case hex.
std::u16string MakeConfigHdr(const EFI_GUID &guid, const std::u16string &name, const uint8_t *path, size_t pathSize);

// Size of a device path of at most `limit` bytes (end node included); 0 when invalid.
size_t DevicePathBytes(const void *path, size_t limit);

// Starts of each request in a multi-request string: 0 and every "&GUID=" ('&' excluded).
std::vector<size_t> SplitAtGuid(View text);

// A NUL-terminated pool copy (EfiBootServicesData); null when the pool is exhausted.
CHAR16 *PoolString(View text);

// Readable short forms for the trace.
std::string GuidShort(const EFI_GUID &guid);
std::string Utf8(View text);

}  // namespace emu::hii::config
