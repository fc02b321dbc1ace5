// Readable names of EFI status codes for the trace ("Not Found", "Success", ...).
#pragma once

#include "platform/UefiTypes.h"

namespace emu {
const char *StatusName(EFI_STATUS status);
}
