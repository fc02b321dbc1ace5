#include "engine/GotoNotes.h"

#include <string.h>

#include "engine/Globals.h"

namespace {

// A noted page's positions in mPositions; End 0: not noted.
typedef struct {
  UINT32 First;
  UINT32 End;   // one past the last position, plus one
} PAGE_GOTOS;

BOOLEAN mTaking;
UINT32 *mPositions;
UINTN mPositionCount;
UINTN mPositionCapacity;
PAGE_GOTOS *mPages;
UINTN mPageCapacity;

// Room for elements Used..Used+Count-1 in a buffer of *Capacity elements of Size bytes; the
// elements it gains are zero. FALSE, the buffer untouched, when memory is short.
BOOLEAN Grow(VOID **Buffer, UINTN *Capacity, UINTN Used, UINTN Count, UINTN Size) {
  if (Used + Count <= *Capacity) return TRUE;
  UINTN capacity = *Capacity == 0 ? 256 : *Capacity * 2;
  while (capacity < Used + Count) capacity *= 2;
  VOID *grown = AllocateZeroPool(capacity * Size);
  if (grown == nullptr) return FALSE;
  if (*Buffer != nullptr) memcpy(grown, *Buffer, *Capacity * Size);
  FreePool(*Buffer);
  *Buffer = grown;
  *Capacity = capacity;
  return TRUE;
}

VOID FreeNotes() {
  FreePool(mPositions);
  FreePool(mPages);
  mPositions = nullptr;
  mPages = nullptr;
  mPositionCount = mPositionCapacity = mPageCapacity = 0;
}

}  // namespace

VOID BeginGotoNotes() {
  FreeNotes();
  mTaking = TRUE;
}

VOID EndGotoNotes() {
  FreeNotes();
  mTaking = FALSE;
}

BOOLEAN TakingGotoNotes() { return mTaking; }

VOID NotePageGotos(UINT32 PageIndex, const PAGE_INFO *Page, const NOTED_GOTO *Gotos, UINTN Count) {
  if (!mTaking || Page == nullptr || !Grow((VOID **)&mPages, &mPageCapacity, PageIndex, 1, sizeof(PAGE_GOTOS))) return;
  mPages[PageIndex].End = 0;
  if (!Grow((VOID **)&mPositions, &mPositionCapacity, mPositionCount, Count, sizeof(UINT32))) return;
  const UINT8 *offsets = (const UINT8 *)Page + PAGE_HEAD_SIZE;
  UINTN kept = 0;
  for (UINTN k = 0; k < Count; ++k) {
    const UINT32 position = Gotos[k].Position;
    if (position >= Page->ControlCount || (k != 0 && position <= Gotos[k - 1].Position)) return;
    UINT32 offset;
    memcpy(&offset, offsets + (UINTN)position * 4, 4);
    if (offset != Gotos[k].Offset) return;
    mPositions[mPositionCount + kept] = position;
    kept += (Gotos[k].Kind & GOTO_NOTE_RESOLVED) == 0;
  }
  mPages[PageIndex].First = (UINT32)mPositionCount;
  mPositionCount += kept;
  mPages[PageIndex].End = (UINT32)mPositionCount + 1;
}

BOOLEAN NotedGotosOfPage(UINT32 PageIndex, const UINT32 **Positions, UINT32 *Count) {
  if (!mTaking || PageIndex >= mPageCapacity || mPages[PageIndex].End == 0) return FALSE;
  *Positions = mPositions + mPages[PageIndex].First;
  *Count = mPages[PageIndex].End - 1 - mPages[PageIndex].First;
  return TRUE;
}
