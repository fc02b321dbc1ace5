// Style property lists: the configuration of a control, one record per attribute number, each
// record one pool allocation holding its value inline. A list runs from its head along the next
// links and ends at a null link or at a record numbered 0 or 0xAFAFAFAF (end marks that list
// builders may leave); every reader walks it with FirstStyleProperty and NextStyleProperty.
//
// Values are read by their own size: numbers little-endian and zero-extended from however many
// bytes the record holds (at most 8), switches as "non-zero", texts as UCS-2 of exactly the value
// size with a terminator added, GUIDs only from records of 16 bytes or more. A record too short
// for what is read (no bytes at all, a short GUID) is skipped.
#pragma once

#include "gui/GuiPlatform.h"

#define STYLE_LIST_END_MARK 0xAFAFAFAFu

typedef struct CStyleProperty {
  UINT32 Attribute;
  UINT16 ValueSize;  // bytes of the value that follows the record
  struct CStyleProperty *Next;
} CStyleProperty;

// The value bytes stored right after the record.
static inline const UINT8 *StylePropertyValue(const CStyleProperty *Property) {
  return (const UINT8 *)(Property + 1);
}

// The first record of a list, or none when the list is empty or starts at an end mark.
const CStyleProperty *FirstStyleProperty(const CStyleProperty *List);
// The record after Property, or none at the end of the list.
const CStyleProperty *NextStyleProperty(const CStyleProperty *Property);

// The value zero-extended from its bytes; false (Out untouched) for an empty value.
BOOLEAN ReadStyleUnsigned(const CStyleProperty *Property, UINT64 *Out);
// The value's first 16 bytes; false (Out untouched) for a shorter value.
BOOLEAN ReadStyleGuid(const CStyleProperty *Property, EFI_GUID *Out);
// A terminated pool copy of the value's text; none for no memory.
CHAR16 *CopyStyleText(const CStyleProperty *Property);

// A record of the attribute holding a copy of Size bytes, appended after the last record of
// *List (or made its head). None when memory runs out; the list is unchanged then.
CStyleProperty *AppendStyleProperty(CStyleProperty **List, UINT32 Attribute, const VOID *Value, UINT16 Size);
// Frees the records from the head to the end of the list; the caller resets its head.
VOID FreeStyleProperties(CStyleProperty *List);
