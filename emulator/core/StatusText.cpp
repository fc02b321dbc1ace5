/*
 * Maps a status to fixed text by using its low bits as an index into one of two tables, errors or
 * warnings, chosen by the error bit. A code beyond its table is printed as a hexadecimal number
 * instead.
 */
#include "emulator/core/StatusText.h"

#include <cstdio>

namespace emu {

const char *StatusName(EFI_STATUS status) {
  static const char *const kErrors[] = {
      "Success",          "Load Error",         "Invalid Parameter", "Unsupported",       "Bad Buffer Size",
      "Buffer Too Small", "Not Ready",          "Device Error",      "Write Protected",   "Out of Resources",
      "Volume Corrupt",   "Volume Full",        "No Media",          "Media changed",     "Not Found",
      "Access Denied",    "No Response",        "No mapping",        "Time out",          "Not started",
      "Already started",  "Aborted",            "ICMP Error",        "TFTP Error",        "Protocol Error",
      "Incompatible Version", "Security Violation", "CRC Error",    "End of Media",      "Reserved (29)",
      "Reserved (30)",    "End of File",        "Invalid Language",  "Compromised Data",  "IP Address Conflict",
      "HTTP Error"};
  static const char *const kWarnings[] = {"Success",           "Warning Unknown Glyph", "Warning Delete Failure",
                                          "Warning Write Failure", "Warning Buffer Too Small",
                                          "Warning Stale Data", "Warning File System", "Warning Reset Required"};
  // With the error bit removed the code is the index: EFI_NOT_FOUND is the error bit plus 14, and
  // kErrors[14] is "Not Found". The order of the entries therefore must not change.
  UINTN code = status & ~EFI_ERROR_BIT;
  if (EFI_ERROR(status)) {
    if (code < sizeof kErrors / sizeof kErrors[0]) return kErrors[code];
  } else if (code < sizeof kWarnings / sizeof kWarnings[0]) {
    return kWarnings[code];
  }
  // One buffer per thread: the next unlisted status on the same thread overwrites the text
  // returned here.
  static thread_local char text[32];
  snprintf(text, sizeof text, "status 0x%llx", static_cast<unsigned long long>(status));
  return text;
}

}  // namespace emu
