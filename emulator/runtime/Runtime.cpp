// The runtime services table and the members that are neither variables nor time.
#include "emulator/runtime/Runtime.h"

#include <cstring>

#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/runtime/RuntimeInternal.h"

namespace emu::runtime {
namespace {

// Keeps the one runtime services table of the process and the services that need little state.
// Create starts the variable store and the clock, fills the table with their functions and the
// local ones, and computes its checksum last. Services hands the table out until Destroy stops the
// store and clears it. ResetSystem leaves through EndRun, which main receives as the end of the
// run.
EFI_RUNTIME_SERVICES gTable;
bool gCreated = false;
// The last value handed out. Create sets it to 0, so the first call after it yields 1.
UINT32 gHighCount = 0;

EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) {
  // The emulated firmware never leaves boot services, so there is no virtual mode.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ConvertPointer(UINTN, VOID **) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32 *HighCount) {
  if (!HighCount) return EFI_INVALID_PARAMETER;
  // Refused at the top of the range: another increment would wrap to 0, and the count would no
  // longer rise.
  if (gHighCount == UINT32_MAX) return EFI_DEVICE_ERROR;
  *HighCount = ++gHighCount;
  return EFI_SUCCESS;
}

const char *ResetName(EFI_RESET_TYPE type) {
  switch (type) {
    case EfiResetWarm: return "warm";
    case EfiResetShutdown: return "shutdown";
    case EfiResetPlatformSpecific: return "platform-specific";
    default: return "cold";
  }
}

VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  // An unknown reset type is a cold reset (UEFI 8.5.1).
  if (ResetType > EfiResetPlatformSpecific) ResetType = EfiResetCold;
  // ResetData, when given, begins with a NUL-terminated UCS-2 text.
  std::string why;
  // At least one whole CHAR16 must be present before the text is read.
  if (ResetData && DataSize >= 2) {
    const auto *text = static_cast<const CHAR16 *>(ResetData);
    // Stops at the NUL or at the end of the data, so unterminated text stays in bounds: 5 bytes
    // give at most 2 characters. Anything beyond ASCII is shown as '?'.
    for (size_t i = 0; i < DataSize / 2 && text[i]; ++i) why.push_back(text[i] < 0x80 ? char(text[i]) : '?');
  }
  Trace("reset", "%s status=%#llx%s%s", ResetName(ResetType), static_cast<unsigned long long>(ResetStatus),
        why.empty() ? "" : " ", why.c_str());
  // Main leaves the exit code at 0 for a kReset end, whatever the reset type.
  EndRun(RunEnded::kReset, ResetType, std::string("reset ") + ResetName(ResetType));
}

EFI_STATUS EFIAPI UpdateCapsule(EFI_CAPSULE_HEADER **, UINTN CapsuleCount, EFI_PHYSICAL_ADDRESS) {
  Trace("capsule", "UpdateCapsule count=%zu: unsupported", static_cast<size_t>(CapsuleCount));
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI QueryCapsuleCapabilities(EFI_CAPSULE_HEADER **, UINTN CapsuleCount, UINT64 *, EFI_RESET_TYPE *) {
  Trace("capsule", "QueryCapsuleCapabilities count=%zu: unsupported", static_cast<size_t>(CapsuleCount));
  return EFI_UNSUPPORTED;
}

}  // namespace

EFI_RUNTIME_SERVICES *Create(const Options &options) {
  // Stops the store of an earlier Create before a new one starts; does nothing the first time.
  Destroy();
  detail::VariablesStart(options);
  detail::TimeStart(options.startTime);
  gHighCount = 0;

  memset(&gTable, 0, sizeof gTable);
  gTable.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  gTable.Hdr.Revision = EFI_SPECIFICATION_REVISION;
  gTable.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  gTable.GetTime = detail::GetTime;
  gTable.SetTime = detail::SetTime;
  gTable.GetWakeupTime = detail::GetWakeupTime;
  gTable.SetWakeupTime = detail::SetWakeupTime;
  gTable.SetVirtualAddressMap = SetVirtualAddressMap;
  gTable.ConvertPointer = ConvertPointer;
  gTable.GetVariable = detail::GetVariable;
  gTable.GetNextVariableName = detail::GetNextVariableName;
  gTable.SetVariable = detail::SetVariable;
  gTable.GetNextHighMonotonicCount = GetNextHighMonotonicCount;
  gTable.ResetSystem = ResetSystem;
  gTable.UpdateCapsule = UpdateCapsule;
  gTable.QueryCapsuleCapabilities = QueryCapsuleCapabilities;
  gTable.QueryVariableInfo = detail::QueryVariableInfo;
  // Must follow the last assignment, since the checksum covers the header and all the pointers.
  // Code that changes an entry later has to compute it again.
  core::UpdateTableCrc(&gTable.Hdr, gTable.Hdr.HeaderSize);
  gCreated = true;
  return &gTable;
}

void Destroy() {
  // Makes a second Destroy, or one before Create, harmless to the store.
  if (!gCreated) return;
  detail::VariablesStop();
  memset(&gTable, 0, sizeof gTable);
  gCreated = false;
}

EFI_RUNTIME_SERVICES *Services() { return gCreated ? &gTable : nullptr; }

}  // namespace emu::runtime
