#include "engine/GotoNotes.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/GotoTargets.h"

namespace {

// A noted page's gotos in mGotos; End 0: not noted.
typedef struct {
  UINT32 First;
  UINT32 End;   // one past the last position, plus one
} PAGE_GOTOS;

BOOLEAN mTaking;
NOTED_REF *mGotos;
UINTN mGotoCount;
UINTN mGotoCapacity;
PAGE_GOTOS *mPages;
UINTN mPageCapacity;

// Room for elements Used..Used+Count-1 in a buffer of *Capacity elements of Size bytes. Kept
// Sparse, the buffer is indexed by page and the elements it gains are zero; else only the Used
// elements are kept. FALSE, the buffer untouched, when memory is short.
BOOLEAN Grow(VOID **Buffer, UINTN *Capacity, UINTN Used, UINTN Count, UINTN Size, BOOLEAN Sparse) {
  if (Used + Count <= *Capacity) return TRUE;
  UINTN capacity = *Capacity == 0 ? 256 : *Capacity * 2;
  while (capacity < Used + Count) capacity *= 2;
  VOID *grown = Sparse ? AllocateZeroPool(capacity * Size) : AllocatePool(capacity * Size);
  if (grown == nullptr) return FALSE;
  if (*Buffer != nullptr) memcpy(grown, *Buffer, (Sparse ? *Capacity : Used) * Size);
  FreePool(*Buffer);
  *Buffer = grown;
  *Capacity = capacity;
  return TRUE;
}

VOID FreeNotes() {
  FreePool(mGotos);
  FreePool(mPages);
  mGotos = nullptr;
  mPages = nullptr;
  mGotoCount = mGotoCapacity = mPageCapacity = 0;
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
  if (!mTaking || Page == nullptr || !Grow((VOID **)&mPages, &mPageCapacity, PageIndex, 1, sizeof(PAGE_GOTOS), TRUE)) return;
  mPages[PageIndex].End = 0;
  if (!Grow((VOID **)&mGotos, &mGotoCapacity, mGotoCount, Count, sizeof(NOTED_REF), FALSE)) return;
  const UINT8 *offsets = (const UINT8 *)Page + PAGE_HEAD_SIZE;
  UINTN kept = 0;
  for (UINTN k = 0; k < Count; ++k) {
    const UINT32 position = Gotos[k].Position;
    if (position >= Page->ControlCount || (k != 0 && position <= Gotos[k - 1].Position)) return;
    UINT32 offset;
    memcpy(&offset, offsets + (UINTN)position * 4, 4);
    if (offset != Gotos[k].Offset) return;
    if (Gotos[k].Kind & GOTO_NOTE_RESOLVED) continue;
    NOTED_REF *noted = &mGotos[mGotoCount + kept++];
    noted->Position = position;
    noted->Offset = offset;
    // The page was just built: its records and opcodes are at hand.
    const BOOLEAN inside = gControlDataPiece.Buffer != nullptr && (UINT64)offset + sizeof(CONTROL_INFO) <= gControlDataPiece.Used;
    ReadGotoRefFacts(inside ? (const CONTROL_INFO *)(gControlDataPiece.Buffer + offset) : nullptr, &noted->Ref);
  }
  mPages[PageIndex].First = (UINT32)mGotoCount;
  mGotoCount += kept;
  mPages[PageIndex].End = (UINT32)mGotoCount + 1;
}

BOOLEAN NotedGotosOfPage(UINT32 PageIndex, const NOTED_REF **Gotos, UINT32 *Count) {
  if (!mTaking || PageIndex >= mPageCapacity || mPages[PageIndex].End == 0) return FALSE;
  *Gotos = mGotos + mPages[PageIndex].First;
  *Count = mPages[PageIndex].End - 1 - mPages[PageIndex].First;
  return TRUE;
}

const NOTED_REF *NotedGotosEnd() { return mGotos + mGotoCount; }
