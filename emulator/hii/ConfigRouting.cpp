// HII Config Routing ExtractConfig, ExportConfig, RouteConfig and GetAltConfig (UEFI 2.x). A
// multi-request string is split at each "GUID="; each part goes to the HII Config Access
// protocol of the handle whose device path is exactly the part's PATH.
#include <string>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/core/StatusText.h"
#include "emulator/core/Trace.h"
#include "emulator/hii/ConfigRoutingStrings.h"
#include "emulator/hii/HiiInternal.h"
#include "platform/Protocol/HiiConfigAccess.h"

namespace emu::hii::internal {

using config::View;

namespace {

bool IsLabelChar(char16_t c) { return c != u'&' && c != u'=' && c != 0; }

// Checks the elements after a ConfigHdr: `body` starts just past the header (at its '&' or at
// the end). Requests hold OFFSET/WIDTH pairs or labels; responses OFFSET/WIDTH/VALUE triples or
// label=hex pairs. One trailing '&' is allowed. On failure *failure is the '&' that starts the
// failing element (relative to `body`).
bool CheckBody(View body, bool response, size_t *failure) {
  // `at` stands on the '&' before the next element or at the end of the body. For the request
  // "&OFFSET=0&WIDTH=2" it starts at 0, `next` becomes 9 after the offset and 17 after the width,
  // which is the size, so the loop ends with success.
  size_t at = 0;
  while (at < body.size()) {
    *failure = at;
    if (body[at] != u'&') return false;
    if (at + 1 == body.size()) return true;  // trailing '&'
    auto element = [&](size_t from) {
      size_t end = body.find(u'&', from);
      return body.substr(from, (end == View::npos ? body.size() : end) - from);
    };
    auto keyed = [&](size_t from, View key, View *value) {
      View e = element(from);
      if (e.substr(0, key.size()) != key) return false;
      *value = e.substr(key.size());
      return true;
    };
    View e = element(at + 1);
    View v;
    if (keyed(at + 1, u"OFFSET=", &v)) {
      size_t next = at + 1 + e.size();
      if (!config::IsHexRun(v)) return false;
      // An offset is incomplete without the width right after it. `next` must be inside the body
      // before `next + 1` is used, because substr throws when its start lies past the end.
      if (next >= body.size() || !keyed(next + 1, u"WIDTH=", &v) || !config::IsHexRun(v)) return false;
      next += 1 + element(next + 1).size();
      if (response) {
        if (next >= body.size() || !keyed(next + 1, u"VALUE=", &v) || !config::IsHexRun(v)) return false;
        next += 1 + element(next + 1).size();
      }
      at = next;
      continue;
    }
    // Without '=' `eq` is npos, and substr then takes the whole element as the label. An empty
    // element, as in "&&", gives an empty label and is refused.
    const size_t eq = e.find(u'=');
    View label = e.substr(0, eq);
    if (label.empty()) return false;
    for (char16_t c : label)
      if (!IsLabelChar(c)) return false;
    // Keywords of the syntax are no names.
    for (View keyword : {u"OFFSET", u"WIDTH", u"VALUE", u"GUID", u"NAME", u"PATH", u"ALTCFG"})
      if (label == keyword) return false;
    // A response needs the '=', though its value may be empty ("&Label="); a request may name the
    // label only, so '=' is an error there.
    if (response) {
      if (eq == View::npos) return false;
      View value = e.substr(eq + 1);
      if (!value.empty() && !config::IsHexRun(value)) return false;
    } else if (eq != View::npos) {
      return false;
    }
    at += 1 + e.size();
  }
  return true;
}

// The Config Access protocol installed on the handle whose device path equals `path`.
EFI_STATUS FindConfigAccess(const std::vector<uint8_t> &path, EFI_HII_CONFIG_ACCESS_PROTOCOL **access) {
  EFI_BOOT_SERVICES *bs = core::BootServices();
  // LocateDevicePath advances the pointer it is given, so it works on a private copy. The copy has
  // to outlive `remaining`, which is read after the call.
  std::vector<uint8_t> copy = path;
  auto *remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(copy.data());
  EFI_HANDLE handle = nullptr;
  if (bs->LocateDevicePath(&gEfiHiiConfigAccessProtocolGuid, &remaining, &handle) != EFI_SUCCESS) return EFI_NOT_FOUND;
  // LocateDevicePath matches the longest prefix; routing needs the whole path.
  const auto *rest = reinterpret_cast<const uint8_t *>(remaining);
  // If PATH has one node more than the handle's path, `remaining` stops at that extra node instead
  // of the end node, and the handle is refused.
  if (rest[0] != END_DEVICE_PATH_TYPE || rest[1] != END_ENTIRE_DEVICE_PATH_SUBTYPE) return EFI_NOT_FOUND;
  void *interface = nullptr;
  if (bs->HandleProtocol(handle, &gEfiHiiConfigAccessProtocolGuid, &interface) != EFI_SUCCESS || !interface)
    return EFI_NOT_FOUND;
  *access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(interface);
  return EFI_SUCCESS;
}

// Accepts null, so that callers can pass on a result pointer that a driver left unset.
void FreePool(void *p) {
  if (p) core::BootServices()->FreePool(p);
}

// Selects the driver method Dispatch calls, whether the elements must carry values, and whether
// the answers are collected into Results.
enum class Kind { kExtract, kRoute };

// Splits, checks and routes a multi-request (ExtractConfig) or multi-response (RouteConfig).
EFI_STATUS Dispatch(Kind kind, CONST EFI_STRING text, EFI_STRING *Progress, EFI_STRING *Results) {
  View all = config::ViewOf(text);
  *Progress = text;
  // An empty string has no header to route; Progress already points at its start.
  if (all.empty()) return EFI_INVALID_PARAMETER;
  // Parts are checked and routed one after the other. When a later part is malformed or refused,
  // the drivers of the earlier parts have already been called.
  const std::vector<size_t> starts = config::SplitAtGuid(all);
  std::u16string answer;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t start = starts[i];
    // The next start is the 'G' of "GUID=", so one less is the '&' between the parts, which
    // belongs to neither of them.
    const size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : all.size();
    View part = all.substr(start, end - start);
    config::ConfigHdr hdr;
    size_t failure = 0;
    const char *verb = kind == Kind::kExtract ? "extract" : "route";
    if (!config::ParseConfigHdr(part, &hdr, &failure) ||
        !CheckBody(part.substr(hdr.end), kind == Kind::kRoute, &failure) ) {
      // ParseConfigHdr sets `hdr.end` only on success. A header error is thus already relative to
      // the part, while an error from CheckBody is relative to the body and needs the header's
      // length added.
      if (hdr.end) failure += hdr.end;
      *Progress = text + start + failure;
      Trace("config", "%s malformed at %zu -> %s", verb, start + failure, StatusName(EFI_INVALID_PARAMETER));
      return EFI_INVALID_PARAMETER;
    }
    const std::string guid = config::GuidShort(hdr.guid), name = config::Utf8(hdr.name);
    EFI_HII_CONFIG_ACCESS_PROTOCOL *access = nullptr;
    EFI_STATUS status = FindConfigAccess(hdr.path, &access);
    if (status != EFI_SUCCESS) {
      *Progress = text + start;
      Trace("config", "%s GUID=%s NAME=%s -> %s (no driver at PATH)", verb, guid.c_str(), name.c_str(), StatusName(status));
      return status;
    }
    // The driver gets its part alone as a NUL-terminated string, since in the caller's string the
    // part may be followed by others.
    CHAR16 *copy = config::PoolString(part);
    if (!copy) return EFI_OUT_OF_RESOURCES;
    EFI_STRING driverProgress = nullptr;
    EFI_STRING driverResults = nullptr;
    status = kind == Kind::kExtract ? access->ExtractConfig(access, copy, &driverProgress, &driverResults)
                                    : access->RouteConfig(access, copy, &driverProgress);
    // The driver's progress points into our copy; map it back onto the caller's string.
    size_t progress = 0;
    // One past the last character is a valid position, meaning all was consumed. A null pointer or
    // one outside the copy counts as no progress, so Progress falls back to the start of the part.
    // This has to be worked out before the copy is freed.
    if (driverProgress >= copy && driverProgress <= copy + part.size()) progress = static_cast<size_t>(driverProgress - copy);
    FreePool(copy);
    Trace("config", "%s GUID=%s NAME=%s -> %s", verb, guid.c_str(), name.c_str(), StatusName(status));
    // The first refusal ends the whole call: answers gathered so far are dropped with `answer`,
    // and Results stays null as ExtractConfig set it.
    if (status != EFI_SUCCESS) {
      FreePool(driverResults);
      *Progress = text + start + progress;
      return status;
    }
    if (kind == Kind::kExtract) {
      View got = config::ViewOf(driverResults);
      // The separator is added only between two non-empty answers, so a driver with nothing to say
      // leaves no stray '&'.
      if (!answer.empty() && !got.empty()) answer.push_back(u'&');
      answer.append(got);
      FreePool(driverResults);
    }
  }
  if (kind == Kind::kExtract) {
    // The answer moves into pool memory because the caller receives it and `answer` dies with this
    // function.
    CHAR16 *out = config::PoolString(answer);
    if (!out) return EFI_OUT_OF_RESOURCES;
    *Results = out;
  }
  *Progress = text + all.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExtractConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  // Both outputs are checked before either is written. Results is then cleared, so that it is null
  // on the error paths that follow.
  if (!Progress || !Results) return EFI_INVALID_PARAMETER;
  *Results = nullptr;
  // With no request there is no string for Progress to point into, so it becomes null.
  if (!Request) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  return Dispatch(Kind::kExtract, Request, Progress, Results);
}

EFI_STATUS EFIAPI RouteConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING Configuration,
                              EFI_STRING *Progress) {
  if (!Progress) return EFI_INVALID_PARAMETER;
  if (!Configuration) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  // Results may be null here because Dispatch writes it only for kExtract.
  return Dispatch(Kind::kRoute, Configuration, Progress, nullptr);
}

// Every Config Access protocol's whole answer (ExtractConfig with a null request), joined
// with '&'. A driver that refuses is left out.
EFI_STATUS EFIAPI ExportConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, EFI_STRING *Results) {
  if (!Results) return EFI_INVALID_PARAMETER;
  *Results = nullptr;
  EFI_BOOT_SERVICES *bs = core::BootServices();
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  std::u16string answer;
  size_t stores = 0;
  // When no handle carries the protocol the loop is skipped, and the caller still gets success
  // with an empty string.
  if (bs->LocateHandleBuffer(ByProtocol, &gEfiHiiConfigAccessProtocolGuid, nullptr, &count, &handles) == EFI_SUCCESS) {
    for (UINTN i = 0; i < count; ++i) {
      void *interface = nullptr;
      if (bs->HandleProtocol(handles[i], &gEfiHiiConfigAccessProtocolGuid, &interface) != EFI_SUCCESS || !interface)
        continue;
      auto *access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(interface);
      EFI_STRING progress = nullptr, results = nullptr;
      EFI_STATUS status = access->ExtractConfig(access, nullptr, &progress, &results);
      // A driver that succeeds with a null or empty result adds neither text nor a separator, and
      // is not counted as a store.
      if (status == EFI_SUCCESS && results && results[0]) {
        if (!answer.empty()) answer.push_back(u'&');
        answer.append(config::ViewOf(results));
        ++stores;
      } else if (status != EFI_SUCCESS) {
        Trace("config", "export: driver on %p -> %s", handles[i], StatusName(status));
      }
      // Freed whatever the status was, since a driver may have set a result and still failed.
      FreePool(results);
    }
    FreePool(handles);
  }
  Trace("config", "export %zu stores", stores);
  CHAR16 *out = config::PoolString(answer);
  if (!out) return EFI_OUT_OF_RESOURCES;
  *Results = out;
  return EFI_SUCCESS;
}

// One ConfigHdr-led section of a <MultiConfigAltResp>.
struct Section {
  config::ConfigHdr hdr;
  // `hdrText` and `body` are views into the caller's ConfigResp, so a Section must not outlive
  // that string.
  View hdrText;
  bool hasAltCfg = false;
  uint16_t altCfg = 0;
  View body;  // the elements after the header (and ALTCFG), without the leading '&'
};

// One malformed section fails the whole string, even when the section the caller wants is well
// formed.
bool ParseSections(View all, std::vector<Section> *sections) {
  const std::vector<size_t> starts = config::SplitAtGuid(all);
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : all.size();
    View part = all.substr(starts[i], end - starts[i]);
    Section s;
    size_t failure = 0;
    if (!config::ParseConfigHdr(part, &s.hdr, &failure)) return false;
    s.hdrText = part.substr(0, s.hdr.end);
    View rest = part.substr(s.hdr.end);
    // ALTCFG has to be taken off before CheckBody runs, which refuses that keyword as a label. The
    // 8 characters of "&ALTCFG=" and 4 digits make 12: "&ALTCFG=0001&OFFSET=0..." gives id 1 and
    // leaves "&OFFSET=0...".
    if (rest.substr(0, 8) == u"&ALTCFG=") {
      View digits = rest.substr(8, 4);
      uint64_t id = 0;
      if (digits.size() != 4 || !config::ParseHexNumber(digits, &id)) return false;
      // The id has exactly four digits; a fifth character other than '&' makes the section
      // malformed.
      if (rest.size() > 12 && rest[12] != u'&') return false;
      s.hasAltCfg = true;
      s.altCfg = static_cast<uint16_t>(id);
      rest = rest.substr(12);
    }
    size_t bodyFailure = 0;
    if (!CheckBody(rest, true, &bodyFailure)) return false;
    // Both outer '&' are cut, so that GetAltConfig can join header and body with exactly one. A
    // rest of just "&" ends up as an empty body.
    s.body = rest.empty() ? rest : rest.substr(1);
    if (!s.body.empty() && s.body.back() == u'&') s.body.remove_suffix(1);
    sections->push_back(s);
  }
  return true;
}

// The section of the store (GUID, NAME and PATH, each left out of the match when null) and of
// the alternative configuration AltCfgId (null: the current settings, the section without
// ALTCFG), as a <ConfigResp>.
EFI_STATUS EFIAPI GetAltConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING ConfigResp,
                               CONST EFI_GUID *Guid, CONST EFI_STRING Name, CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                               CONST UINT16 *AltCfgId, EFI_STRING *AltCfgResp) {
  if (!ConfigResp || !AltCfgResp) return EFI_INVALID_PARAMETER;
  *AltCfgResp = nullptr;
  std::vector<Section> sections;
  if (!ParseSections(config::ViewOf(ConfigResp), &sections)) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> wantedPath;
  if (DevicePath) {
    // The size includes the end node, as does the path decoded from PATH, so the two can be
    // compared byte for byte. Zero means no end node was found within the limit, or a node length
    // was out of range.
    const size_t size = config::DevicePathBytes(DevicePath, 0x10000);
    if (!size) return EFI_INVALID_PARAMETER;
    const auto *bytes = reinterpret_cast<const uint8_t *>(DevicePath);
    wantedPath.assign(bytes, bytes + size);
  }
  // The first section that passes all the filters is returned; later matches are not looked at.
  for (const Section &s : sections) {
    if (Guid && !core::GuidEqual(*Guid, s.hdr.guid)) continue;
    if (Name && config::ViewOf(Name) != View(s.hdr.name)) continue;
    if (DevicePath && s.hdr.path != wantedPath) continue;
    // A pointer to 0 is not the same as null: it asks for the section with ALTCFG=0000, while null
    // skips every section that has an ALTCFG.
    if (AltCfgId ? (!s.hasAltCfg || s.altCfg != *AltCfgId) : s.hasAltCfg) continue;
    // The result is put together from header and body, which leaves the ALTCFG element out. A
    // section without a body gives the bare header.
    std::u16string out(s.hdrText);
    if (!s.body.empty()) out += u"&" + std::u16string(s.body);
    CHAR16 *pool = config::PoolString(out);
    if (!pool) return EFI_OUT_OF_RESOURCES;
    *AltCfgResp = pool;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

// BlockToConfig and ConfigToBlock live in HiiConfigBlocks.cpp.
EFI_STATUS EFIAPI BlockToConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, CONST EFI_STRING ConfigRequest,
                                CONST UINT8 *Block, CONST UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress);
EFI_STATUS EFIAPI ConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, CONST EFI_STRING ConfigResp, UINT8 *Block,
                                UINTN *BlockSize, EFI_STRING *Progress);

// The functions are matched to the protocol's members by position, so their order here must follow
// the structure's declaration.
EFI_HII_CONFIG_ROUTING_PROTOCOL gConfigRouting = {ExtractConfig, ExportConfig, RouteConfig,
                                                  BlockToConfig, ConfigToBlock, GetAltConfig};

}  // namespace emu::hii::internal
