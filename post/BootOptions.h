// Boot#### and Driver#### load options as the engine keeps them in memory, and the markers of
// disabled entries in the converted "BootOrder" and "DriverOrder". The tables stay empty until
// the boot options are loaded by the POST flow.
#pragma once

#include "platform/Uefi.h"

#define LEGACY_DEVICE_NAME_CHARS 51   // including the terminator

typedef struct {
  UINT16 Value;                          // BBS table index: the low byte of the group entry
  CHAR16 Name[LEGACY_DEVICE_NAME_CHARS];
} LEGACY_DEVICE;

typedef struct {
  UINT16 OptionNumber;       // the #### of the variable name
  UINT32 Attributes;         // LOAD_OPTION_ACTIVE, LOAD_OPTION_HIDDEN, ...
  CHAR16 *Description;       // owned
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

// The highest option number that no option uses (0xFFFF while none are loaded): an order entry
// that holds it is a disabled entry.
extern UINT16 gDisabledBootValue;
extern UINT16 gDisabledDriverValue;

// Set when hidden options are kept apart at the end of the orders: disabling an entry then puts
// its marker in front of the hidden options instead of behind them.
extern UINT8 gKeepHiddenOptionsApart;

// The option with that number, or null.
BOOT_OPTION *FindBootOption(UINT16 OptionNumber);
BOOT_OPTION *FindDriverOption(UINT16 OptionNumber);
