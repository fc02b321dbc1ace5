/*
 * Thin forwarding layer: each accessor gets the protocol through one lookup helper and passes its
 * arguments on unchanged, and the keyboard-status and POST-code helpers are built on the byte port
 * accessors.
 */
#include "post/PlatformAccess.h"

#include "engine/Globals.h"
#include "post/PostFlowRun.h"

// Testing gBS first makes a call without boot services end as a null result, which each accessor
// turns into EFI_NOT_FOUND.
static PLATFORM_ACCESS_PROTOCOL *LocatePlatformAccess() {
  PLATFORM_ACCESS_PROTOCOL *access = nullptr;
  if (gBS == nullptr || EFI_ERROR(gBS->LocateProtocol(&gPlatformAccessProtocolGuid, nullptr, (VOID **)&access)))
    return nullptr;
  return access;
}

EFI_STATUS PlatformReadMsr(UINT32 Index, UINT64 *Value) {
  PLATFORM_ACCESS_PROTOCOL *access = LocatePlatformAccess();
  return access != nullptr ? access->ReadMsr(access, Index, Value) : EFI_NOT_FOUND;
}

EFI_STATUS PlatformUpdateMtrrs(UINTN Count, CONST UINT32 *Indices, CONST UINT64 *Values) {
  PLATFORM_ACCESS_PROTOCOL *access = LocatePlatformAccess();
  return access != nullptr ? access->UpdateMtrrs(access, Count, Indices, Values) : EFI_NOT_FOUND;
}

EFI_STATUS PlatformIoRead8(UINT16 Port, UINT8 *Value) {
  PLATFORM_ACCESS_PROTOCOL *access = LocatePlatformAccess();
  return access != nullptr ? access->IoRead8(access, Port, Value) : EFI_NOT_FOUND;
}

EFI_STATUS PlatformIoWrite8(UINT16 Port, UINT8 Value) {
  PLATFORM_ACCESS_PROTOCOL *access = LocatePlatformAccess();
  return access != nullptr ? access->IoWrite8(access, Port, Value) : EFI_NOT_FOUND;
}

EFI_STATUS PlatformMmioRead8(UINT64 Address, UINT8 *Value) {
  PLATFORM_ACCESS_PROTOCOL *access = LocatePlatformAccess();
  return access != nullptr ? access->MmioRead8(access, Address, Value) : EFI_NOT_FOUND;
}

// A failed read gives 0, the same as a status byte with no bits set; PreparePostFlow tests bit 0,
// so on failure it skips its early key poll.
UINT8 ReadKeyboardControllerStatus() {
  UINT8 status = 0;
  return EFI_ERROR(PlatformIoRead8(KEYBOARD_CONTROLLER_STATUS_PORT, &status)) ? 0 : status;
}

// The write's status is dropped, so the flow carries on whether or not the code reached the port.
VOID WritePostCode(UINT8 Code) { PlatformIoWrite8(POST_CODE_PORT, Code); }
