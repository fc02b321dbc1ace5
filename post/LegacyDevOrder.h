// The legacy device order: the groups of "LegacyDevOrder" and the edits of a group's question.
#pragma once

#include "platform/Uefi.h"

// Write filter of the legacy-group question: turns the value chosen at *Offset into a whole
// new group order in *Buffer (new pool) with *Offset and *Size of the write.
EFI_STATUS MoveLegacyDevice(UINT16 NewValue, UINTN *Offset, UINTN *Size, VOID **Buffer);
