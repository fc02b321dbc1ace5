// Platform data protocol of another firmware driver: numbered items of board data. This system
// reads only item 18, the firmware version text, through the fourth member.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gPlatformDataProtocolGuid = {0x17843a87, 0x5ec9, 0x4ad4, {0xbe, 0x5e, 0xe9, 0xee, 0xea, 0x70, 0x65, 0x25}};

// ASCII "X.YY.ZZZZ.WWWW": major, minor, build, build year (at least 14 characters, not
// necessarily terminated).
#define PLATFORM_DATA_ITEM_VERSION_TEXT 18

struct PLATFORM_DATA_PROTOCOL;

// *Data points at the protocol's own copy (the caller does not free it); *Size its bytes.
typedef EFI_STATUS(EFIAPI *PLATFORM_DATA_GET_ITEM)(IN PLATFORM_DATA_PROTOCOL *This, IN UINTN Item, OUT VOID **Data,
                                                   OUT UINTN *Size);

struct PLATFORM_DATA_PROTOCOL {
  VOID *Reserved0;
  VOID *Reserved1;
  VOID *Reserved2;
  PLATFORM_DATA_GET_ITEM GetItem;  // the fourth member
};
