/*
 * Measures UCS-2 text and copies it into zeroed pool memory. The text copy measures first, then
 * passes the byte count, without the terminator, to the byte copy, where the zero fill supplies
 * the terminator.
 */
#include "gui/controls/WideText.h"

#include "platform/Library/BaseMemory.h"

UINTN WideTextLength(const CHAR16 *Text) {
  UINTN length = 0;
  if (Text != nullptr)
    while (Text[length] != 0) ++length;
  return length;
}

CHAR16 *DuplicateWideText(const CHAR16 *Text) {
  if (Text == nullptr) return nullptr;
  return DuplicateWideBytes(Text, WideTextLength(Text) * sizeof(CHAR16));
}

CHAR16 *DuplicateWideBytes(const VOID *Bytes, UINTN Size) {
  if (Bytes == nullptr && Size != 0) return nullptr;
  // Whole characters for an odd byte count, and one more for the terminator.
  UINTN characters = (Size + 1) / sizeof(CHAR16) + 1;
  // Three bytes give (3 + 1) / 2 + 1 = 3 characters, so the odd byte becomes the low half of a
  // zero-extended character.
  CHAR16 *copy = (CHAR16 *)GuiAllocateZeroPool(characters * sizeof(CHAR16));
  if (copy != nullptr && Size != 0) CopyMem(copy, Bytes, Size);
  return copy;
}
