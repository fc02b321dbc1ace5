// Lookups that expressions share with the conditions and callbacks: variables by store id and
// the device path behind an HII handle.
#include "engine/ExpressionEval.h"
#include "engine/Globals.h"
#include "platform/Protocol/DevicePathToText.h"
#include "platform/Protocol/HiiDatabase.h"

// Finds a variable by store id and gets the device path behind an HII handle, as an interface or
// as text. A store id is matched together with the control's HII handle, because another form set
// may use the same id. GetHandleDevicePath goes from the HII handle to the driver handle that owns
// the package list and asks that for the protocol; DevicePathToText can then turn the path into
// text.
EFI_STATUS FindVariableByStoreId(UINT16 VarStoreId, const CONTROL_INFO *Control, UINT32 *VariableIndex) {
  if (Control == nullptr || VariableIndex == nullptr) return EFI_INVALID_PARAMETER;
  UINT32 count = GetVariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_INFO *variable = GetVariableInfo(i);
    if (variable != nullptr && variable->HiiHandle == Control->HiiHandle && variable->VarStoreId == VarStoreId) {
      *VariableIndex = i;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS GetHandleDevicePath(EFI_HII_HANDLE HiiHandle, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr) return EFI_INVALID_PARAMETER;
  *DevicePath = nullptr;
  if (gHiiDatabase == nullptr) return EFI_NOT_READY;
  EFI_HANDLE driver = nullptr;
  EFI_STATUS status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &driver);
  if (EFI_ERROR(status)) return status;
  return gBS->HandleProtocol(driver, &gEfiDevicePathProtocolGuid, (VOID **)DevicePath);
}

static EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *mDevicePathToText;

// The text is pool memory that the caller frees, as PageDeviceMatches does.
EFI_STATUS DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, CHAR16 **Text) {
  if (DevicePath == nullptr || Text == nullptr) return EFI_INVALID_PARAMETER;
  *Text = nullptr;
  if (mDevicePathToText == nullptr) {
    EFI_STATUS status = gBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, (VOID **)&mDevicePathToText);
    if (EFI_ERROR(status)) {
      // Left null so that the next call locates the protocol again.
      mDevicePathToText = nullptr;
      return status;
    }
  }
  *Text = mDevicePathToText->ConvertDevicePathToText(DevicePath, FALSE, FALSE);
  return *Text == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}
