// Board policy record: a block of settings that another board driver publishes as the
// interface of its protocol. This system reads two bytes of it, for the user-password check
// at POST.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gBoardPolicyProtocolGuid = {0x0302cb4f, 0xaf05, 0x4a16, {0x99, 0xa9, 0x31, 0xad, 0xcf, 0x87, 0x08, 0x90}};

#pragma pack(push, 1)
typedef struct {
  UINT8 SkipPostPasswordCheck;     // 0: ask for the user password at POST
  UINT8 Reserved[68];
  UINT8 ForcePostPasswordCheck;    // 1: ask at POST whatever byte 0 says
} BOARD_POLICY_RECORD;
#pragma pack(pop)
static_assert(sizeof(BOARD_POLICY_RECORD) == 70);
