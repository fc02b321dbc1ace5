// Driver Health protocol (UEFI 2.x, "Driver Health Protocol").
#pragma once

#include "platform/UefiTypes.h"

// Lets a driver report whether the controllers it manages work, and repair them on request. A
// caller first asks GetHealthStatus; the status then tells whether to call Repair, show the
// driver's configuration form, reconnect the controller or reboot. After a repair the status has
// to be asked again, since the outcome may be a further required step.
inline EFI_GUID gEfiDriverHealthProtocolGuid = {0x2a534210, 0x9280, 0x41d8, {0xae, 0x79, 0xca, 0xda, 0x01, 0xa2, 0xb1, 0x27}};

typedef enum {
  EfiDriverHealthStatusHealthy,
  EfiDriverHealthStatusRepairRequired,
  EfiDriverHealthStatusConfigurationRequired,
  EfiDriverHealthStatusFailed,
  EfiDriverHealthStatusReconnectRequired,
  EfiDriverHealthStatusRebootRequired
} EFI_DRIVER_HEALTH_STATUS;

// A message list ends with an entry whose HiiHandle is NULL.
typedef struct {
  // Package list in which StringId is looked up; an ID means nothing without its handle.
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID StringId;
  UINT64 MessageCode;
} EFI_DRIVER_HEALTH_HII_MESSAGE;

struct EFI_DRIVER_HEALTH_PROTOCOL;

// Progress callback: Value runs up to Limit, so 30 of 120 is a quarter done. Limit may be 0 when
// progress is unknown, so check it before dividing.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR_NOTIFY)(IN UINTN Value, IN UINTN Limit);
// With both handles null the answer covers all controllers of the driver together.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_GET_HEALTH_STATUS)(IN EFI_DRIVER_HEALTH_PROTOCOL *This,
                                                                IN EFI_HANDLE ControllerHandle OPTIONAL,
                                                                IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                OUT EFI_DRIVER_HEALTH_STATUS *HealthStatus,
                                                                OUT EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList OPTIONAL,
                                                                OUT EFI_HII_HANDLE *FormHiiHandle OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR)(IN EFI_DRIVER_HEALTH_PROTOCOL *This,
                                                     IN EFI_HANDLE ControllerHandle,
                                                     IN EFI_HANDLE ChildHandle OPTIONAL,
                                                     IN EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify OPTIONAL);

struct EFI_DRIVER_HEALTH_PROTOCOL {
  EFI_DRIVER_HEALTH_GET_HEALTH_STATUS GetHealthStatus;
  EFI_DRIVER_HEALTH_REPAIR Repair;
};
