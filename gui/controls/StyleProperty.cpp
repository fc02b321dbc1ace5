/*
 * Builds, walks, decodes and frees the linked attribute records that configure controls. Readers
 * step with FirstStyleProperty and NextStyleProperty, which turn an end mark into null, so their
 * loops need only a null test. AppendStyleProperty allocates a record together with its value, so
 * one free releases both.
 */
#include "gui/controls/StyleProperty.h"

#include "gui/controls/WideText.h"
#include "platform/Library/BaseMemory.h"

static BOOLEAN IsEndMark(const CStyleProperty *Property) {
  return Property == nullptr || Property->Attribute == 0 || Property->Attribute == STYLE_LIST_END_MARK;
}

const CStyleProperty *FirstStyleProperty(const CStyleProperty *List) { return IsEndMark(List) ? nullptr : List; }

const CStyleProperty *NextStyleProperty(const CStyleProperty *Property) {
  if (Property == nullptr) return nullptr;
  return IsEndMark(Property->Next) ? nullptr : Property->Next;
}

BOOLEAN ReadStyleUnsigned(const CStyleProperty *Property, UINT64 *Out) {
  if (Property == nullptr || Property->ValueSize == 0 || Out == nullptr) return FALSE;
  // Bytes past the eighth are ignored. The two bytes 34 12 give 0x1234, and a single FF gives 255,
  // not -1.
  UINTN size = Property->ValueSize < sizeof(UINT64) ? Property->ValueSize : sizeof(UINT64);
  const UINT8 *value = StylePropertyValue(Property);
  UINT64 result = 0;
  for (UINTN i = 0; i < size; ++i) result |= (UINT64)value[i] << (8 * i);
  *Out = result;
  return TRUE;
}

BOOLEAN ReadStyleGuid(const CStyleProperty *Property, EFI_GUID *Out) {
  if (Property == nullptr || Property->ValueSize < sizeof(EFI_GUID) || Out == nullptr) return FALSE;
  CopyMem(Out, StylePropertyValue(Property), sizeof(EFI_GUID));
  return TRUE;
}

CHAR16 *CopyStyleText(const CStyleProperty *Property) {
  if (Property == nullptr) return nullptr;
  return DuplicateWideBytes(StylePropertyValue(Property), Property->ValueSize);
}

CStyleProperty *AppendStyleProperty(CStyleProperty **List, UINT32 Attribute, const VOID *Value, UINT16 Size) {
  // A null Value is accepted only with Size 0, which makes a record that ReadStyleUnsigned
  // refuses.
  if (List == nullptr || (Value == nullptr && Size != 0)) return nullptr;
  CStyleProperty *record = (CStyleProperty *)GuiAllocateZeroPool(sizeof(CStyleProperty) + Size);
  if (record == nullptr) return nullptr;
  record->Attribute = Attribute;
  record->ValueSize = Size;
  if (Size != 0) CopyMem(record + 1, Value, Size);
  // Walking the address of the link lets an empty list and a longer one share the same store.
  CStyleProperty **link = List;
  while (*link != nullptr) link = &(*link)->Next;
  *link = record;
  return record;
}

VOID FreeStyleProperties(CStyleProperty *List) {
  while (!IsEndMark(List)) {
    // The link must be read before its record is freed.
    CStyleProperty *next = List->Next;
    GuiFreePool(List);
    List = next;
  }
}
