/*
 * Turns each status report of the firmware into one trace line. ReportStatusCode names the
 * report's type, takes any string out of its optional data through ReportText, and answers success
 * whatever the report holds. InstallStatusCode publishes the static protocol table and needs the
 * boot services to exist already.
 */
#include "emulator/core/StatusCode.h"

#include <cstring>
#include <string>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"
#include "platform/Protocol/StatusCode.h"

namespace emu::core {
namespace {

const char *TypeName(EFI_STATUS_CODE_TYPE type) {
  // The mask drops the severity bits: 0x80000002, a major error, is reduced to 2 and named
  // "error".
  switch (type & EFI_STATUS_CODE_TYPE_MASK) {
    case EFI_PROGRESS_CODE: return "progress";
    case EFI_ERROR_CODE: return "error";
    case EFI_DEBUG_CODE: return "debug";
    default: return "unknown";
  }
}

// The text of a string report, bounded: a report's string is never trusted to be terminated
// within a sane length.
std::string ReportText(const EFI_STATUS_CODE_DATA *data) {
  // Data that is null, short or of another type gives an empty text, and the report is then traced
  // by its numbers alone.
  if (!data || data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA) || !GuidEqual(data->Type, gEfiStatusCodeDataTypeStringGuid))
    return "";
  auto *s = reinterpret_cast<const EFI_STATUS_CODE_STRING_DATA *>(data);
  constexpr size_t kMax = 4096;
  std::string text;
  if (s->StringType == EfiStringAscii && s->String.Ascii) {
    text.assign(s->String.Ascii, strnlen(s->String.Ascii, kMax));
  } else if (s->StringType == EfiStringUnicode && s->String.Unicode) {
    // Counted by 16-bit units up to kMax; strnlen would stop at the zero high byte of the first
    // ASCII character.
    std::u16string wide;
    for (size_t i = 0; i < kMax && s->String.Unicode[i]; ++i) wide.push_back(s->String.Unicode[i]);
    text = Utf8FromUcs2(wide);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                   const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data) {
  std::string text = ReportText(Data);
  if (text.empty())
    Trace("status", "%s 0x%08x type 0x%08x instance %u", TypeName(Type), Value, Type, Instance);
  else
    Trace("status", "%s 0x%08x type 0x%08x instance %u: %s", TypeName(Type), Value, Type, Instance, text.c_str());
  return EFI_SUCCESS;
}

EFI_STATUS_CODE_PROTOCOL gStatusCode = {ReportStatusCode};

}  // namespace

EFI_HANDLE InstallStatusCode() {
  EFI_HANDLE handle = nullptr;
  BootServices()->InstallProtocolInterface(&handle, &gEfiStatusCodeRuntimeProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &gStatusCode);
  return handle;
}

}  // namespace emu::core
