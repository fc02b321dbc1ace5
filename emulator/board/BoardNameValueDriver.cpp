// The board's name/value store "PlatformNv". A request names its values after the header
// ("...&PATH=...&Revision&PowerLimit"); the answer gives each as "Name=<hex>". Numbers (up to 8
// bytes) are written last byte first, 2 digits per byte; the string value as 4 digits per
// character, first character first, without its terminator.
#include <cstring>

#include "emulator/board/BoardDriversInternal.h"
#include "emulator/core/Core.h"
#include "emulator/hii/ConfigRoutingStrings.h"

namespace emu::board {

namespace config = hii::config;
using config::View;

namespace internal {
namespace {

// A value's width is fixed when it is created. Encode and Decode derive the number of digits from
// it, so code that replaces bytes has to keep the size.
struct NamedValue {
  std::u16string name;
  bool isString;
  std::vector<uint8_t> bytes;  // fixed size: the value's width
};

struct NameValueState {
  // The order here is the order of the answer when a request names no values.
  std::vector<NamedValue> values;
  std::vector<uint8_t> path;
  std::vector<std::vector<uint8_t>> otherPaths;   // of drivers that serve the store too
};

NameValueState &N() {
  static NameValueState state;
  return state;
}

// Matches the whole name exactly and returns null if there is none. The pointer leads into the
// vector and is void once ResetNameValueStore assigns a new list.
NamedValue *Find(View name) {
  for (auto &v : N().values)
    if (View(v.name) == name) return &v;
  return nullptr;
}

template <typename T>
NamedValue Number(const char16_t *name, T value) {
  // Keeps the number as it lies in memory, low byte first on x86. FanProfile, a 16-bit 2, is held
  // as 02 00 and encoded as "0002".
  NamedValue v{name, false, std::vector<uint8_t>(sizeof value)};
  std::memcpy(v.bytes.data(), &value, sizeof value);
  return v;
}

NamedValue Text(const char16_t *name, const std::u16string &text, size_t characters) {
  // The width includes the terminator: 32 characters take 64 bytes and hold at most 31 of text.
  // Longer text is cut, and the zero fill ends shorter text.
  NamedValue v{name, true, std::vector<uint8_t>(characters * 2)};
  std::memcpy(v.bytes.data(), text.data(), std::min(text.size(), characters - 1) * 2);
  return v;
}

std::u16string Encode(const NamedValue &v) {
  if (!v.isString) return config::HexBytesReversed(v.bytes.data(), v.bytes.size());
  std::u16string out;
  for (size_t i = 0; i + 1 < v.bytes.size(); i += 2) {
    const uint16_t c = static_cast<uint16_t>(v.bytes[i] | v.bytes[i + 1] << 8);
    if (!c) break;
    // Characters are held low byte first but written high byte first, so "A1" becomes "00410031".
    const uint8_t be[2] = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    out += config::HexBytes(be, 2);
  }
  return out;
}

// Decodes into a separate buffer of the value's own width and leaves the value alone, so a caller
// can still give up on false. An empty text value is accepted and clears the string.
bool Decode(const NamedValue &v, View digits, std::vector<uint8_t> *out) {
  out->assign(v.bytes.size(), 0);
  if (!v.isString) return config::DecodeValue(digits, out->data(), out->size());
  if (digits.size() % 4) return false;
  if (!digits.empty() && !config::IsHexRun(digits)) return false;
  size_t characters = digits.size() / 4;
  // Trailing terminators may be sent with the text.
  while (characters && digits.substr((characters - 1) * 4, 4) == u"0000") --characters;
  // One character of the width is reserved for the terminator: a 32-character value accepts 31 and
  // refuses 32.
  if (characters + 1 > v.bytes.size() / 2) return false;
  for (size_t i = 0; i < characters; ++i) {
    uint64_t c = 0;
    config::ParseHexNumber(digits.substr(i * 4, 4), &c);
    (*out)[i * 2] = static_cast<uint8_t>(c);
    (*out)[i * 2 + 1] = static_cast<uint8_t>(c >> 8);
  }
  return true;
}

// The elements after the header: '&'-separated, one trailing '&' allowed. Each element is
// reported with the offset of its '&'.
template <typename F>
bool ForEachElement(View body, F &&f) {
  // For "&Revision&PowerLimit" the callback sees "Revision" at offset 0 and "PowerLimit" at offset
  // 9. A doubled '&' yields an empty element, which the callback has to judge.
  size_t at = 0;
  while (at < body.size()) {
    // Can be true only at the start of the body, as later rounds begin at an '&'. The callback is
    // told through its false flag, so that it can set its own error.
    if (body[at] != u'&') return f(at, View{}, false);
    if (at + 1 == body.size()) return true;
    size_t end = body.find(u'&', at + 1);
    if (end == View::npos) end = body.size();
    if (!f(at, body.substr(at + 1, end - at - 1), true)) return false;
    at = end;
  }
  return true;
}

// Sets hdrEnd on success only. For a malformed header, failure is the offset the parser reports;
// for a well-formed header of another store it is 0, so Progress ends up at the start of the
// string.
EFI_STATUS MatchHeader(View text, size_t *hdrEnd, size_t *failure) {
  config::ConfigHdr hdr;
  if (!config::ParseConfigHdr(text, &hdr, failure)) return EFI_INVALID_PARAMETER;
  *failure = 0;
  // The NAME of a name/value header is the caller's choice (a store or a question name).
  bool ours = hdr.path == N().path;
  for (const auto &path : N().otherPaths) ours = ours || hdr.path == path;
  if (!core::GuidEqual(hdr.guid, kPlatformNvGuid) || !ours) return EFI_NOT_FOUND;
  *hdrEnd = hdr.end;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NvExtractConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING Request,
                                  EFI_STRING *Progress, EFI_STRING *Results) {
  if (!Progress || !Results) return EFI_INVALID_PARAMETER;
  *Progress = Request;
  *Results = nullptr;
  View request = config::ViewOf(Request);
  std::u16string answer;
  std::vector<const NamedValue *> wanted;
  // A null request asks for the whole store, and the header then has to be built here, as there is
  // none to repeat.
  if (Request) {
    size_t hdrEnd = 0, failure = 0;
    EFI_STATUS status = MatchHeader(request, &hdrEnd, &failure);
    if (status != EFI_SUCCESS) {
      *Progress = Request + failure;
      return status;
    }
    answer = std::u16string(request.substr(0, hdrEnd));
    View body = request.substr(hdrEnd);
    status = EFI_SUCCESS;
    // The walk's own return value is not needed: status carries the outcome, and Progress is left
    // at the '&' before the refused element.
    ForEachElement(body, [&](size_t at, View element, bool ok) {
      const NamedValue *v = ok ? Find(element) : nullptr;
      if (!ok || element.empty() || element.find(u'=') != View::npos) status = EFI_INVALID_PARAMETER;
      else if (!v) status = EFI_NOT_FOUND;
      if (status != EFI_SUCCESS) {
        *Progress = Request + hdrEnd + at;
        return false;
      }
      wanted.push_back(v);
      return true;
    });
    if (status != EFI_SUCCESS) return status;
  } else {
    answer = config::MakeConfigHdr(kPlatformNvGuid, kPlatformNvName, N().path.data(), N().path.size());
  }
  // A request that is only a header gets all values too.
  if (wanted.empty())
    for (const auto &v : N().values) wanted.push_back(&v);
  for (const NamedValue *v : wanted) answer += u"&" + v->name + u"=" + Encode(*v);
  // The answer is a pool allocation that passes to the caller, who frees it.
  CHAR16 *out = config::PoolString(answer);
  if (!out) return EFI_OUT_OF_RESOURCES;
  *Results = out;
  if (Request) *Progress = Request + request.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NvRouteConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING Configuration,
                                EFI_STRING *Progress) {
  if (!Progress) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  if (!Configuration) return EFI_INVALID_PARAMETER;
  View text = config::ViewOf(Configuration);
  size_t hdrEnd = 0, failure = 0;
  EFI_STATUS status = MatchHeader(text, &hdrEnd, &failure);
  if (status != EFI_SUCCESS) {
    *Progress = Configuration + failure;
    return status;
  }
  // Decode every pair first so that a refused one leaves the store as it was.
  std::vector<std::pair<NamedValue *, std::vector<uint8_t>>> updates;
  ForEachElement(text.substr(hdrEnd), [&](size_t at, View element, bool ok) {
    const size_t eq = ok ? element.find(u'=') : View::npos;
    NamedValue *v = eq != View::npos ? Find(element.substr(0, eq)) : nullptr;
    std::vector<uint8_t> bytes;
    if (eq == View::npos) status = EFI_INVALID_PARAMETER;
    else if (!v) status = EFI_NOT_FOUND;
    else if (!Decode(*v, element.substr(eq + 1), &bytes)) status = EFI_INVALID_PARAMETER;
    if (status != EFI_SUCCESS) {
      *Progress = Configuration + hdrEnd + at;
      return false;
    }
    // A name given twice is stored twice, and as the updates are applied in order the last one
    // wins.
    updates.emplace_back(v, std::move(bytes));
    return true;
  });
  if (status != EFI_SUCCESS) return status;
  // Reached only when all pairs were decoded. Decode sized each buffer to its value, so the widths
  // stay as they were.
  for (auto &[v, bytes] : updates) v->bytes = std::move(bytes);
  *Progress = Configuration + text.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NvCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                             EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {NvExtractConfig, NvRouteConfig, NvCallback};

}  // namespace

EFI_HII_CONFIG_ACCESS_PROTOCOL *NameValueAccess() { return &gAccess; }

// The store is empty until this has run once, and names are then not found. Paths are left
// untouched.
void ResetNameValueStore() {
  N().values = {
      Number(u"Revision", uint8_t{3}),
      Number(u"FanProfile", uint16_t{2}),
      Number(u"PowerLimit", uint32_t{125}),
      Number(u"BootCount", uint64_t{0}),
      Text(u"AssetTag", u"ASSET-0001", 32),
  };
}

void SetNameValuePath(const std::vector<uint8_t> &path) {
  N().path = path;
  // Drops the additional paths, so AddNameValuePath has to be called after this.
  N().otherPaths.clear();
}
void AddNameValuePath(const std::vector<uint8_t> &path) { N().otherPaths.push_back(path); }

}  // namespace internal

std::vector<uint8_t> NameValueBytes(const std::u16string &name) {
  const internal::NamedValue *v = internal::Find(name);
  return v ? v->bytes : std::vector<uint8_t>{};
}

bool SetNameValueBytes(const std::u16string &name, const std::vector<uint8_t> &bytes) {
  internal::NamedValue *v = internal::Find(name);
  // The size must match exactly, with nothing padded or cut. The bytes are taken raw, in the order
  // NameValueBytes returns them.
  if (!v || v->bytes.size() != bytes.size()) return false;
  v->bytes = bytes;
  return true;
}

}  // namespace emu::board
