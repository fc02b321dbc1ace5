// HII Config Routing BlockToConfig and ConfigToBlock (UEFI 2.x): OFFSET/WIDTH[/VALUE] elements
// against a byte block. VALUE is the element's bytes as lower-case hex, last byte first.
#include <string>
#include <vector>

#include "emulator/hii/ConfigRoutingStrings.h"
#include "emulator/hii/HiiInternal.h"

namespace emu::hii::internal {

using config::View;

namespace {

struct BlockElement {
  size_t start = 0;  // the element's '&' (or 0 for a string that begins with OFFSET=)
  View offsetText, widthText, value;
  uint64_t offset = 0, width = 0;
};

// The text of one "KEY=" field at `at`, up to the next '&' or the end.
bool Field(View text, size_t at, View key, View *value, size_t *next) {
  if (text.size() - at < key.size() || text.compare(at, key.size(), key) != 0) return false;
  const size_t from = at + key.size();
  size_t end = text.find(u'&', from);
  if (end == View::npos) end = text.size();
  *value = text.substr(from, end - from);
  *next = end;
  return true;
}

// Parses an optional ConfigHdr and then the block elements. On failure *failure is the start of
// the failing part.
bool ParseBlocks(View text, bool withValue, size_t *hdrEnd, std::vector<BlockElement> *elements, size_t *failure) {
  size_t at = 0;
  *hdrEnd = 0;
  *failure = 0;
  if (text.empty()) return false;
  if (text.substr(0, 5) == u"GUID=") {
    config::ConfigHdr hdr;
    if (!config::ParseConfigHdr(text, &hdr, failure)) return false;
    at = *hdrEnd = hdr.end;
  }
  bool first = true;
  while (at < text.size()) {
    *failure = at;
    BlockElement e;
    e.start = at;
    size_t p = at;
    if (text[p] == u'&') {
      if (p + 1 == text.size()) return true;  // a trailing '&'
      ++p;
    } else if (!(first && *hdrEnd == 0)) {
      return false;
    }
    first = false;
    if (!Field(text, p, u"OFFSET=", &e.offsetText, &p) || !config::ParseHexNumber(e.offsetText, &e.offset)) return false;
    if (p == text.size() || !Field(text, p + 1, u"WIDTH=", &e.widthText, &p) ||
        !config::ParseHexNumber(e.widthText, &e.width) || e.width == 0)
      return false;
    if (withValue) {
      if (p == text.size() || !Field(text, p + 1, u"VALUE=", &e.value, &p) || !config::IsHexRun(e.value) ||
          (e.value.size() + 1) / 2 > e.width)
        return false;
    }
    elements->push_back(e);
    at = p;
  }
  *failure = 0;
  return true;
}

}  // namespace

EFI_STATUS EFIAPI BlockToConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING ConfigRequest,
                                CONST UINT8 *Block, CONST UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress) {
  if (!Progress || !Config) return EFI_INVALID_PARAMETER;
  *Config = nullptr;
  *Progress = ConfigRequest;
  if (!ConfigRequest || !Block) return EFI_INVALID_PARAMETER;
  View request = config::ViewOf(ConfigRequest);
  size_t hdrEnd = 0, failure = 0;
  std::vector<BlockElement> elements;
  if (!ParseBlocks(request, false, &hdrEnd, &elements, &failure)) {
    *Progress = ConfigRequest + failure;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string out(request.substr(0, hdrEnd));
  for (const BlockElement &e : elements) {
    if (e.width > BlockSize || e.offset > BlockSize - e.width) {
      *Progress = ConfigRequest + e.start;
      return EFI_DEVICE_ERROR;
    }
    if (!out.empty()) out.push_back(u'&');
    out += u"OFFSET=" + std::u16string(e.offsetText) + u"&WIDTH=" + std::u16string(e.widthText) + u"&VALUE=" +
           config::HexBytesReversed(Block + e.offset, static_cast<size_t>(e.width));
  }
  CHAR16 *pool = config::PoolString(out);
  if (!pool) return EFI_OUT_OF_RESOURCES;
  *Config = pool;
  *Progress = ConfigRequest + request.size();
  return EFI_SUCCESS;
}

// *BlockSize: on success the largest index of a byte written (unchanged when nothing was
// written); on EFI_DEVICE_ERROR (block too small) and on EFI_INVALID_PARAMETER for a null
// block, the size needed.
EFI_STATUS EFIAPI ConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING ConfigResp, UINT8 *Block,
                                UINTN *BlockSize, EFI_STRING *Progress) {
  if (!Progress) return EFI_INVALID_PARAMETER;
  *Progress = ConfigResp;
  if (!ConfigResp || !BlockSize) return EFI_INVALID_PARAMETER;
  View resp = config::ViewOf(ConfigResp);
  size_t hdrEnd = 0, failure = 0;
  std::vector<BlockElement> elements;
  if (!ParseBlocks(resp, true, &hdrEnd, &elements, &failure)) {
    *Progress = ConfigResp + failure;
    return EFI_INVALID_PARAMETER;
  }
  uint64_t needed = 0;
  for (const BlockElement &e : elements) {
    if (e.offset > UINT64_MAX - e.width) {
      *Progress = ConfigResp + e.start;
      return EFI_INVALID_PARAMETER;
    }
    if (e.offset + e.width > needed) needed = e.offset + e.width;
  }
  if (!Block) {
    *BlockSize = static_cast<UINTN>(needed);
    return EFI_INVALID_PARAMETER;
  }
  if (needed > *BlockSize) {
    *BlockSize = static_cast<UINTN>(needed);
    return EFI_DEVICE_ERROR;
  }
  for (const BlockElement &e : elements)
    config::DecodeValue(e.value, Block + e.offset, static_cast<size_t>(e.width));
  if (!elements.empty()) *BlockSize = static_cast<UINTN>(needed - 1);
  *Progress = ConfigResp + resp.size();
  return EFI_SUCCESS;
}

}  // namespace emu::hii::internal
