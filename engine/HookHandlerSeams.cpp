#include "engine/HookHandlerSeams.h"

// Replaced by the setup-password record work.
__attribute__((weak)) EFI_STATUS EncodePassword(CHAR16 *Password, UINTN Length) { return EFI_SUCCESS; }
// Replaced by the save, discard and defaults flows.
__attribute__((weak)) VOID LoadDefaults(VARIABLE_CACHE_ENTRY *Defaults, VOID *Confirmation) {}
