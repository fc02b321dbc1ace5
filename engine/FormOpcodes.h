// The opcodes of one form become the CONTROL_INFO records of one page.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

// A page under construction (AppendToGrowableBuffer).
typedef struct {
  UINT8 *Buffer;
  UINTN Capacity;
  UINTN Used;
} PAGE_BUILD;

// Parses the form at Form (Left bytes to the package end) into Page; returns the bytes the form
// took, its END included (all of Left when the form is malformed or a record fails).
UINTN ParseFormOpcodes(UINT64 HiiHandle, const UINT8 *Form, UINTN Left, PAGE_BUILD *Page);
// A nested run over the bytes of a question's scope: its INCONSISTENT_IF and NO_SUBMIT_IF.
UINTN ParseNestedOpcodes(UINT64 HiiHandle, const UINT8 *Start, UINTN Left, PAGE_BUILD *Page);
// Engine control type of a statement or question opcode; 0 for others.
UINT16 EngineControlType(UINT8 Opcode);
