// The form-set table until the form-set parse defines it: weak, so that its own definitions
// take their place. Empty, so GetFormSetTitle knows no handle.
#include "engine/FormSetParse.h"

__attribute__((weak)) FORMSET_ENTRY *gFormSetEntries = nullptr;
__attribute__((weak)) UINTN gFormSetEntryCount = 0;
