// Key-code input protocol of the console-input driver: key strokes with their shift and toggle
// state, including keys that carry no character and strokes of the shift or toggle keys alone.
// It is found on the system table's console-input handle. Only the members named here are used;
// the slot at offset 0 belongs to the providing driver.
#pragma once

#include "platform/UefiTables.h"

inline EFI_GUID gKeyCodeInputProtocolGuid = {0x0adfb62d, 0xff74, 0x484c, {0x89, 0x44, 0xf8, 0x5c, 0x4b, 0xea, 0x87, 0xa8}};

// Toggle-state bit: the record reports only a change of a shift or toggle key.
#define KEY_INPUT_PARTIAL_STROKE 0x40

#pragma pack(push, 1)
typedef struct {
  UINT16 ScanCode;      // UEFI scan code
  CHAR16 UnicodeChar;
  UINT32 ShiftState;    // UEFI key-state bits; EFI_SHIFT_STATE_VALID when valid
  UINT8 ToggleState;    // KEY_INPUT_PARTIAL_STROKE: no key, only a modifier change
  UINT8 Reserved0[3];
  UINT32 EfiKey;        // the UEFI EFI_KEY position of the key
  UINT8 Reserved1[4];
} KEY_INPUT_RECORD;
#pragma pack(pop)
static_assert(sizeof(KEY_INPUT_RECORD) == 20);

struct KEY_CODE_INPUT_PROTOCOL;
typedef EFI_STATUS(EFIAPI *KEY_CODE_INPUT_RESET)(IN KEY_CODE_INPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
// EFI_SUCCESS with one key stroke in *Key; EFI_NOT_READY when none waits.
typedef EFI_STATUS(EFIAPI *KEY_CODE_INPUT_READ_KEY)(IN KEY_CODE_INPUT_PROTOCOL *This, OUT KEY_INPUT_RECORD *Key);

struct KEY_CODE_INPUT_PROTOCOL {
  KEY_CODE_INPUT_RESET Reset;     // offset 0: not used by this system
  KEY_CODE_INPUT_READ_KEY ReadKey;  // offset 8
  EFI_EVENT WaitForKey;             // offset 16: signalled while a key stroke waits
};
static_assert(offsetof(KEY_CODE_INPUT_PROTOCOL, ReadKey) == 8);
static_assert(offsetof(KEY_CODE_INPUT_PROTOCOL, WaitForKey) == 16);
