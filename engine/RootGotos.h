// Gotos on the root page to the top-level pages of the form sets.
#pragma once

#include "platform/Uefi.h"

#define ROOT_GOTO_REF_COUNT 9
#define ROOT_GOTO_REF_SIZE 15
extern UINT8 *gRootGotoRefs;       // nine 15-byte REF opcodes
extern UINT32 gRootGotoRefsUsed;

// Appends a goto to TargetPage on the root page: a 0 offset (two before the eighth entry),
// then a new 64-byte control. RefOpcode may be null.
EFI_STATUS AppendRootGoto(UINT64 HiiHandle, UINT16 TargetPage, const UINT8 *RefOpcode);
// The next of the nine REF opcodes, or null once all are used.
UINT8 *NextRootGotoRef(UINT16 Prompt, UINT16 Help);
