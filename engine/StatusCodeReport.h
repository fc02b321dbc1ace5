// Progress, error and debug reports through the firmware's Status Code protocol. Debug text never
// carries a password.
#pragma once

#include "platform/Protocol/StatusCode.h"
#include "platform/Uefi.h"

#define SETUP_ERROR_CODE_TYPE (EFI_ERROR_CODE | EFI_ERROR_MAJOR)  // 0x80000002

EFI_STATUS ReportProgressCode(EFI_STATUS_CODE_VALUE Value);
EFI_STATUS ReportErrorCode(EFI_STATUS_CODE_VALUE Value);
// A debug report whose data is the ASCII text (at most 2,008 characters are sent).
EFI_STATUS ReportDebugText(const CHAR8 *Text);
