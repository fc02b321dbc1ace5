/*
 * Adds goto controls to the root page and hands out REF opcodes from a fixed block. A goto becomes
 * a control record in the shared control data, and the root page stores its offset. gRootPage must
 * exist before the first append, and gRootGotoRefs before an opcode can be handed out.
 */
#include "engine/RootGotos.h"

#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"

UINT8 *gRootGotoRefs;
UINT32 gRootGotoRefsUsed;

EFI_STATUS AppendRootGoto(UINT64 HiiHandle, UINT16 TargetPage, const UINT8 *RefOpcode) {
  if (gRootPage == nullptr) return EFI_NOT_READY;
  UINT32 zero = 0;
  EFI_STATUS status = AppendToGrowableBuffer(&gRootPage, &gRootPageCapacity, &gRootPageUsed, &zero, 4);
  if (!EFI_ERROR(status) && gRootEntryCount == 7)
    status = AppendToGrowableBuffer(&gRootPage, &gRootPageCapacity, &gRootPageUsed, &zero, 4);
  if (EFI_ERROR(status)) return status;
  CONTROL_INFO control;
  memset(&control, 0, sizeof(control));
  control.HiiHandle = HiiHandle;
  control.ControlType = CONTROL_TYPE_REF;
  control.DestinationPage = TargetPage;
  control.Flags = CONTROL_FLAG_PARSED;
  control.OpcodeAddress = (UINT64)(UINTN)RefOpcode;
  UINT32 offset;
  status = AppendControlRecord(&control, sizeof(control), &offset);
  if (EFI_ERROR(status)) return status;
  status = AppendToGrowableBuffer(&gRootPage, &gRootPageCapacity, &gRootPageUsed, &offset, 4);
  if (EFI_ERROR(status)) return status;
  // Counted last, so a failed append does not shift the test for the eighth entry.
  ++gRootEntryCount;
  return EFI_SUCCESS;
}

UINT8 *NextRootGotoRef(UINT16 Prompt, UINT16 Help) {
  // The block has room for nine; a tenth match must not write past it.
  if (gRootGotoRefs == nullptr || gRootGotoRefsUsed >= ROOT_GOTO_REF_COUNT) return nullptr;
  // With two opcodes used, the third starts at byte 30. Clearing it leaves the fields behind the
  // two tokens 0.
  UINT8 *ref = gRootGotoRefs + gRootGotoRefsUsed * ROOT_GOTO_REF_SIZE;
  ++gRootGotoRefsUsed;
  memset(ref, 0, ROOT_GOTO_REF_SIZE);
  ref[0] = 0x0F;
  ref[1] = ROOT_GOTO_REF_SIZE;
  memcpy(ref + 2, &Prompt, 2);
  memcpy(ref + 4, &Help, 2);
  return ref;
}
