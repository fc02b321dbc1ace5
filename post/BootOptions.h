// Boot#### and Driver#### load options as the engine keeps them in memory, the boot list in
// which a legacy (BBS) option stands for each of its devices, the order rebuild, the deletion
// of options chosen in setup, and the markers of disabled entries in the converted
// "BootOrder" and "DriverOrder". The tables stay empty until LoadBootOptions runs.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi.h"

#define LEGACY_DEVICE_NAME_CHARS 51   // including the terminator

typedef struct {
  UINT16 Value;                          // BBS table index: the low byte of the group entry
  CHAR16 Name[LEGACY_DEVICE_NAME_CHARS];
} LEGACY_DEVICE;

typedef struct {
  UINT16 OptionNumber;       // the #### of the variable name
  UINT32 Attributes;         // LOAD_OPTION_ACTIVE, LOAD_OPTION_HIDDEN, ...
  CHAR16 *Description;       // owned; a drive's size suffix appended
  VOID *DevicePath;          // owned copy of the FilePathList
  UINT16 DevicePathSize;     // FilePathListLength
  VOID *OptionalData;        // owned, may be null
  UINT64 OptionalDataSize;
  UINT16 LegacyGroupOffset;  // byte offset of the group in "LegacyDevOrder" (legacy options)
  UINT16 DeviceCount;
  LEGACY_DEVICE *Devices;    // owned, DeviceCount records
} BOOT_OPTION;

extern BOOT_OPTION *gBootOptions;
extern UINTN gBootOptionCount;
extern BOOT_OPTION *gDriverOptions;
extern UINTN gDriverOptionCount;
// Options deleted in setup; their variables go when the changes are saved.
extern BOOT_OPTION *gDeletedBootOptions;
extern UINTN gDeletedBootOptionCount;
extern BOOT_OPTION *gDeletedDriverOptions;
extern UINTN gDeletedDriverOptionCount;

// The highest option number that no option uses (0xFFFF while none are loaded): an order entry
// that holds it is a disabled entry.
extern UINT16 gDisabledBootValue;
extern UINT16 gDisabledDriverValue;

// Set when hidden options are kept apart at the end of the orders: disabling an entry then puts
// its marker in front of the hidden options instead of behind them.
extern UINT8 gKeepHiddenOptionsApart;

// The legacy option whose group the legacy-group question edits.
extern BOOT_OPTION *gCurrentLegacyOption;
// The Legacy BIOS protocol once found (EFI_LEGACY_BIOS_PROTOCOL).
extern VOID *gLegacyBios;

// GUIDs of the boot manager's bookkeeping variables.
inline EFI_GUID gLegacyDevOrderVariableGuid = {0xa56074db, 0x65fe, 0x45f7, {0xbd, 0x21, 0x2d, 0x2b, 0xdd, 0x8e, 0x96, 0x52}};
inline EFI_GUID gBootManagerVariableGuid = {0xb4909cf3, 0x7b93, 0x4751, {0x9b, 0xd8, 0x5b, 0xa8, 0x22, 0x0b, 0x9b, 0xb2}};
inline EFI_GUID gDriverManagerVariableGuid = {0xc0b4fb05, 0x15e5, 0x4588, {0x9f, 0xe9, 0xb3, 0xd3, 0x9c, 0x06, 0x77, 0x15}};
inline EFI_GUID gBootNowCountVariableGuid = {0x052e6eb0, 0xf240, 0x42c5, {0x83, 0x09, 0x45, 0x87, 0x45, 0x45, 0xc6, 0xb4}};

// Stored "BootFlow" value of a boot delegated to the platform: only BootOrder's first option is
// loaded.
#ifndef BOOT_FLOW_DELEGATE_BOOT
#define BOOT_FLOW_DELEGATE_BOOT 7u
#endif

// ---- Loading ----
// Loads every Boot####, Driver#### and Key#### variable (only BootOrder's first option under
// the delegate boot flow), then rebuilds both orders. A malformed or unreadable variable is
// skipped (and reported as debug text).
EFI_STATUS LoadBootOptions();
// Frees both tables, the deleted lists and the hot keys.
VOID FreeBootOptions();
// Frees what the record owns (not the record).
VOID FreeBootOptionFields(BOOT_OPTION *Option);

// The option with that number, or null.
BOOT_OPTION *FindBootOption(UINT16 OptionNumber);
BOOT_OPTION *FindDriverOption(UINT16 OptionNumber);

// TRUE when the path begins with a BBS node; its BBS device type to *DeviceType.
BOOLEAN IsLegacyBootOption(CONST BOOT_OPTION *Option, UINT16 *DeviceType);

// ---- The boot list ----
// For a legacy option its group's name, else its description.
CONST CHAR16 *GetBootOptionName(BOOT_OPTION *Option);
// The sum over the boot options of the device count (legacy) or 1.
UINT16 GetBootListCount();
// The option of boot list entry N, in table order or (InOrder) in the converted "BootOrder"
// with the options it lacks put in at its first disabled entry (at the end when it has none);
// *DeviceIndex gets the device of a legacy option. Null when N is past the end.
BOOT_OPTION *GetBootListItem(UINTN N, BOOLEAN InOrder, UINTN *DeviceIndex);
// The name of boot list entry N (the device's for a legacy option); null past the end. Points
// into the tables.
CONST CHAR16 *GetBootListItemName(UINTN N, BOOLEAN InOrder);
UINT8 IsBootListItemDisabled(UINTN N, BOOLEAN InOrder, BOOLEAN CheckOrder);
// Without CheckOrder: 1 when inactive. With it: 1 when its number is not among the first
// gBootOptionCount entries of the converted "BootOrder" (also when that cannot be read).
UINT8 IsBootOptionDisabled(CONST BOOT_OPTION *Option, BOOLEAN CheckOrder);

// ---- Orders and deletion ----
// "BootOrder": the active options in their stored order, then the active options it lacks and
// then the inactive ones, each in table order; written (attributes NV+BS+RT) when it changed.
// Then the legacy devices, engine variables 7 and 8 reloaded, "BootManager" and "BootNowCount".
EFI_STATUS RebuildBootOrder();
// The same for "DriverOrder", "DriverManager" and engine variable 23.
EFI_STATUS RebuildDriverOrder();
// The order rule of the rebuild: New (room for Count entries) gets every option of Table once.
// Returns the number of entries written.
UINTN BuildOptionOrder(CONST UINT16 *Stored, UINTN StoredCount, CONST BOOT_OPTION *Table, UINTN Count, UINT16 *New);
// Moves the option to the deleted list and out of the cached order (legacy options stay).
// EFI_NOT_FOUND for an unknown number, EFI_UNSUPPORTED for a legacy option.
EFI_STATUS DeleteBootOption(UINT16 OptionNumber);
EFI_STATUS DeleteDriverOption(UINT16 OptionNumber);

// ---- Drive size suffix ----
// " (%dMB) " of the disk that a path with an ATAPI, USB, SATA or NVMe node (or a BBS node of
// subtype 9) leads to; null when none. New pool string.
CHAR16 *GetDevicePathSuffix(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN Size);
CHAR16 *GetDriveSizeSuffix(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN Size);
// The handle of the whole disk that holds the Block I/O handle (itself when it is one).
EFI_HANDLE GetWholeDiskHandle(EFI_HANDLE BlockIoHandle);

// ---- Legacy groups (the legacy device order builds them) ----
// Rebuilds the legacy options' groups and device records from "LegacyDevOrder".
EFI_STATUS LoadLegacyDevices();
UINT8 IsLegacyDeviceDisabled(BOOT_OPTION *Option, UINTN DeviceIndex, BOOLEAN CheckOrder);
CONST CHAR16 *GetLegacyGroupName(BOOT_OPTION *Option);
