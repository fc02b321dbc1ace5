// Driver health: the drivers that publish the UEFI Driver Health protocol and their
// controllers' health, the actions a controller's health asks for (repair, configuration,
// reconnect, reboot), the repair of a boot device before its image is loaded again, the names
// of controllers through their managing drivers, and the engine's short device-path text.
#pragma once

#include "engine/SetupData.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DriverHealth.h"
#include "platform/Uefi.h"

// Health status names, indexed by EFI_DRIVER_HEALTH_STATUS (46-byte fields).
#define DRIVER_HEALTH_STATUS_COUNT 6
#define DRIVER_HEALTH_STATUS_NAME_CHARS 23
extern CONST CHAR16 gDriverHealthStatusNames[DRIVER_HEALTH_STATUS_COUNT][DRIVER_HEALTH_STATUS_NAME_CHARS];

// One controller line of the chosen driver, in the order found.
typedef struct DRIVER_HEALTH_NODE {
  EFI_HANDLE Controller;
  EFI_HANDLE Child;   // null: the controller itself
  UINT32 Status;
  struct DRIVER_HEALTH_NODE *Next;
} DRIVER_HEALTH_NODE;

extern DRIVER_HEALTH_NODE *gDriverHealthList;
// The chosen driver while its controller list is shown.
extern EFI_HANDLE gDriverHealthHandle;
extern EFI_DRIVER_HEALTH_PROTOCOL *gDriverHealth;

// "DrvHealthCtrlCnt": the chosen driver's number of controller lines (low 16 bits of 8 bytes).
inline EFI_GUID gDriverHealthCountVariableGuid = {0x58279c2d, 0xfb19, 0x466e, {0xb4, 0x2e, 0xcd, 0x43, 0x70, 0x16, 0xdc, 0x25}};
#define DRIVER_HEALTH_COUNT_VARIABLE_NAME u"DrvHealthCtrlCnt"

// A message list is read up to this many entries.
#define DRIVER_HEALTH_MAX_MESSAGES 15
// The engine's device-path text buffer.
#define DEVICE_PATH_TEXT_BYTES 1024u

// Driver line n (counting the Driver Health handles that open): "<name>     <health>". A new
// pool string, or null when there is no such driver.
CHAR16 *GetDriverHealthText(UINTN DriverNumber);
// Keeps driver n as the chosen driver and appends a node for every (controller) and
// (controller, child) pair it reports on; the number appended.
UINT16 CollectDriverHealthControllers(UINTN DriverNumber);
DRIVER_HEALTH_NODE *AddDriverHealthNode(EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Status);
VOID FreeDriverHealthList();
// Forgets the list and the chosen driver without freeing (a fresh load of the image).
VOID ResetDriverHealthState();
// Rebuilds the list for driver n and stores its count in "DrvHealthCtrlCnt".
EFI_STATUS WriteDriverHealthCount(UINTN DriverNumber);
// "<controller name>     <health>", the node's status refreshed; null when the health cannot
// be read.
CHAR16 *GetControllerHealthText(DRIVER_HEALTH_NODE *Node);
// The texts of a Driver Health message list (at most DRIVER_HEALTH_MAX_MESSAGES) in one box.
VOID ShowDriverHealthMessages(CONST EFI_DRIVER_HEALTH_HII_MESSAGE *Messages);
// Carries out what the health of controller line LineNumber asks for; a configuration form
// becomes the control's destination page.
VOID RunDriverHealthAction(CONTROL_INFO *Control, UINTN LineNumber);
// Before a boot device's image is loaded again: repairs the device through the driver that
// manages it, showing the repair's progress. EFI_SUCCESS when the device is healthy afterwards.
EFI_STATUS RepairBootDeviceHealth(EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// TRUE when Handle opened a protocol of Controller by driver or as its child controller, or
// stands as such an entry's controller, also through the agents of those entries.
BOOLEAN IsControllerOpenedByDriver(EFI_HANDLE Controller, EFI_HANDLE Handle);
// TRUE when a Driver Health driver manages Handle; that driver's handle in *DriverHandle.
BOOLEAN FindDriverHealthForHandle(EFI_HANDLE Handle, EFI_HANDLE *DriverHandle);
// The controller's (or child's) name from the driver that opened it; *Name is the driver's
// string (not to be freed). *ChildMatched is set when a child's entry answered.
BOOLEAN GetControllerDriverName(EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name, BOOLEAN *ChildMatched);

// The engine's text of a device path (cut at DEVICE_PATH_TEXT_BYTES); null for a malformed path.
CHAR16 *DevicePathToText(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);
