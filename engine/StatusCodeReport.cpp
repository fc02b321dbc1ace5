/*
 * Sends progress, error and debug reports to the firmware's status code protocol. The public
 * functions choose the code type and share one sender, which looks up the protocol and returns
 * EFI_NOT_FOUND when there is none. Only a debug report carries data, and that data sits on the
 * stack, so it is valid only during the call.
 */
#include "engine/StatusCodeReport.h"

#include <string.h>

#include "engine/Globals.h"

static EFI_STATUS_CODE_PROTOCOL *StatusCodeProtocol() {
  // Looked up on each report: the protocol may arrive after the driver, and reports are rare.
  EFI_STATUS_CODE_PROTOCOL *protocol = nullptr;
  if (gBS != nullptr) gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, (VOID **)&protocol);
  return protocol;
}

static EFI_STATUS Report(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, EFI_STATUS_CODE_DATA *Data) {
  EFI_STATUS_CODE_PROTOCOL *protocol = StatusCodeProtocol();
  if (protocol == nullptr) return EFI_NOT_FOUND;
  return protocol->ReportStatusCode(Type, Value, 0, nullptr, Data);
}

EFI_STATUS ReportProgressCode(EFI_STATUS_CODE_VALUE Value) { return Report(EFI_PROGRESS_CODE, Value, nullptr); }

EFI_STATUS ReportErrorCode(EFI_STATUS_CODE_VALUE Value) { return Report(SETUP_ERROR_CODE_TYPE, Value, nullptr); }

EFI_STATUS ReportDebugText(const CHAR8 *Text) {
  if (Text == nullptr) return EFI_INVALID_PARAMETER;
  enum { kMaxText = 2008 };
  static const CHAR8 kOverflow[] = "... DEBUG BUFFER OVERFLOW!!!\n";
  CHAR8 text[kMaxText + sizeof kOverflow];
  // Looking one character past the limit tells a text of exactly 2008, which is sent whole, from a
  // longer one, which is cut.
  size_t length = strnlen(Text, kMaxText + 1);
  if (length > kMaxText) {
    memcpy(text, Text, kMaxText);
    memcpy(text + kMaxText, kOverflow, sizeof kOverflow);
  } else {
    memcpy(text, Text, length + 1);
  }
  EFI_STATUS_CODE_STRING_DATA data;
  memset(&data, 0, sizeof data);
  data.DataHeader.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  // Size counts only the bytes after the header.
  data.DataHeader.Size = (UINT16)(sizeof data - sizeof(EFI_STATUS_CODE_DATA));
  data.DataHeader.Type = gEfiStatusCodeDataTypeStringGuid;
  data.StringType = EfiStringAscii;
  data.String.Ascii = text;
  return Report(EFI_DEBUG_CODE, 0, &data.DataHeader);
}
