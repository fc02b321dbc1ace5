// Shared between the files of the runtime services; not for other folders.
#pragma once

#include "emulator/runtime/Runtime.h"

namespace emu::runtime::detail {

// Joins the variable store and the clock to the table builder: Create calls the two Start
// functions first, then puts the EFIAPI functions into the services table. Their signatures must
// therefore match the table's members exactly.
void VariablesStart(const Options &options);
void VariablesStop();
EFI_STATUS EFIAPI GetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                              VOID *Data);
EFI_STATUS EFIAPI GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid);
EFI_STATUS EFIAPI SetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                              VOID *Data);
EFI_STATUS EFIAPI QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                    UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize);

// Clears the alarm as well as setting the clock, so a new Create inherits nothing from the last
// run. It has no matching stop function.
void TimeStart(const EFI_TIME &startTime);
EFI_STATUS EFIAPI GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
EFI_STATUS EFIAPI SetTime(EFI_TIME *Time);
EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN Enable, EFI_TIME *Time);

}  // namespace emu::runtime::detail
