/*
 * Turns the growable pieces of a parse into contiguous lists and back again. Each Finish function
 * builds a new list, frees the one it joined before and points the globals at the new one. For a
 * reparse, SplitSetupTables refills the pieces, DetachJoinedLists keeps the old lists from being
 * freed by the next joins, and RetireDetachedLists frees them once replaced. The split has to come
 * before the detach, because it recognises the lists to split by the mJoined pointers that the
 * detach clears.
 */
#include "engine/FormSetJoin.h"

#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/GotoTargets.h"
#include "engine/SetupData.h"

// These three own the joined lists. The globals that readers use may instead point at compiled or
// detached lists, so a list is freed through these pointers, not through the globals.
static UINT8 *mJoinedPages;
static UINT8 *mJoinedVariables;
static UINT8 *mJoinedFormSets;

// A list {count, offsets} followed by the records; record offsets count from the list start.
static UINT8 *JoinList(GROWABLE_BUFFER *Offsets, GROWABLE_BUFFER *Records, UINTN *Size) {
  UINT32 count = (UINT32)(Offsets->Used / 4);
  // The count and one 4-byte offset per record stand before the records. Two records at piece
  // offsets 0 and 40 get a head of 12 bytes and list offsets 12 and 52.
  UINTN head = 4 + (UINTN)count * 4;
  UINTN size = head + Records->Used;
  // Every byte is written below: the count, the offsets, the records.
  UINT8 *list = (UINT8 *)AllocatePool(size);
  if (list == nullptr) return nullptr;
  memcpy(list, &count, 4);
  for (UINT32 i = 0; i < count; ++i) {
    UINT32 offset;
    memcpy(&offset, Offsets->Buffer + (UINTN)i * 4, 4);
    offset += (UINT32)head;
    memcpy(list + 4 + (UINTN)i * 4, &offset, 4);
  }
  if (Records->Used != 0) memcpy(list + head, Records->Buffer, Records->Used);
  *Size = size;
  return list;
}

EFI_STATUS FinishFormSetGuidList() {
  UINTN size = 0;
  UINT8 *list = JoinList(&gFormSetOffsetsPiece, &gFormSetRecordsPiece, &size);
  if (list == nullptr) return EFI_OUT_OF_RESOURCES;
  // The old list goes only after the new one exists, so when memory runs out the list in use stays
  // valid.
  FreePool(mJoinedFormSets);
  mJoinedFormSets = list;
  gFormSetGuidList = list;
  gFormSetGuidListSize = size;
  UINT32 count;
  memcpy(&count, list, 4);
  gFormSetGuidRecordCount = count;
  // The records follow one another directly behind the offsets, so the first one's address serves
  // as the start of an array.
  gFormSetGuidRecords = count == 0 ? nullptr : (FORMSET_GUID_INFO *)(list + 4 + (UINTN)count * 4);
  return EFI_SUCCESS;
}

EFI_STATUS FinishVariableList() {
  UINTN size = 0;
  UINT8 *list = JoinList(&gVariableOffsetsPiece, &gVariableRecordsPiece, &size);
  if (list == nullptr) return EFI_OUT_OF_RESOURCES;
  FreePool(mJoinedVariables);
  mJoinedVariables = list;
  gVariableList = list;
  gVariableListSize = size;
  ++gVariableListGeneration;
  return EFI_SUCCESS;
}

EFI_STATUS FinishPageList() {
  // Offsets, the root page, the other pages.
  if (gPageOffsetsPiece.Buffer == nullptr || gRootPage == nullptr) return EFI_NOT_READY;
  // The count includes the root page, which has index 0 but is kept in a buffer of its own, apart
  // from the page records.
  UINT32 count = (UINT32)(gPageOffsetsPiece.Used / 4);
  UINTN head = 4 + (UINTN)count * 4;
  // Readers expect a whole page head, so a shorter root page still takes up PAGE_HEAD_SIZE bytes.
  UINTN root = gRootPageUsed < PAGE_HEAD_SIZE ? PAGE_HEAD_SIZE : gRootPageUsed;
  UINTN size = head + root + gPageRecordsPiece.Used;
  // Every byte is written below; only a root page shorter than its head is padded with zeros.
  UINT8 *list = (UINT8 *)AllocatePool(size);
  if (list == nullptr) return EFI_OUT_OF_RESOURCES;
  memcpy(list, &count, 4);
  UINT32 rootOffset = (UINT32)head;
  memcpy(list + 4, &rootOffset, 4);
  // Index 0 has just been set to the root page. The others move behind it: with 3 pages the head
  // is 16 bytes, and if the root takes 100, a page at piece offset 0 lands at 116.
  for (UINT32 i = 1; i < count; ++i) {
    UINT32 offset;
    memcpy(&offset, gPageOffsetsPiece.Buffer + (UINTN)i * 4, 4);
    offset += (UINT32)(head + root);
    memcpy(list + 4 + (UINTN)i * 4, &offset, 4);
  }
  memcpy(list + head, gRootPage, gRootPageUsed < root ? gRootPageUsed : root);
  if (gRootPageUsed < root) memset(list + head + gRootPageUsed, 0, root - gRootPageUsed);
  if (gPageRecordsPiece.Used != 0) memcpy(list + head + root, gPageRecordsPiece.Buffer, gPageRecordsPiece.Used);
  FreePool(mJoinedPages);
  mJoinedPages = list;
  // Setup data and page list are the same memory under two names, so both have to change together.
  gSetupData = list;
  gSetupDataSize = size;
  gPageList = list;
  gPageListSize = size;
  // Gotos name their targets by form set and form: find the pages now that every page is in.
  ResolveAllGotoTargets();
  return EFI_SUCCESS;
}

// Only the owning pointers are cleared here. The caller must point the globals at other lists
// before anyone reads through them.
VOID FreeJoinedLists() {
  FreePool(mJoinedPages);
  FreePool(mJoinedVariables);
  FreePool(mJoinedFormSets);
  mJoinedPages = mJoinedVariables = mJoinedFormSets = nullptr;
}

// ---- Split --------------------------------------------------------------------------------

// A new piece holding Bytes, with room to grow by Step (a power of two).
static EFI_STATUS FillPiece(GROWABLE_BUFFER *Piece, const UINT8 *Bytes, UINTN Length, UINTN Step) {
  // Rounds up to the multiple of Step above Length, so there is always spare room and an empty
  // piece still gets a buffer. With a step of 64, 100 bytes give 128 and 128 give 192.
  UINTN capacity = (Length + Step) & ~(UINTN)(Step - 1);
  Piece->Buffer = (UINT8 *)AllocateZeroPool(capacity);
  if (Piece->Buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  if (Length != 0) memcpy(Piece->Buffer, Bytes, Length);
  Piece->Capacity = capacity;
  Piece->Used = Length;
  return EFI_SUCCESS;
}

// The records of a joined list that start Base bytes after its offsets, and its offsets made
// relative to them again (those before index First are left 0: the root page's).
static EFI_STATUS SplitList(const UINT8 *List, UINTN Size, UINTN Base, UINT32 First, GROWABLE_BUFFER *Offsets,
                            GROWABLE_BUFFER *Records, UINTN OffsetStep, UINTN RecordStep) {
  UINT32 count = SetupListCount(List, Size);
  UINTN head = 4 + (UINTN)count * 4;
  // This check also keeps the size subtraction below from wrapping.
  if (head + Base > Size) return EFI_VOLUME_CORRUPTED;
  EFI_STATUS status = FillPiece(Records, List + head + Base, Size - head - Base, RecordStep);
  if (!EFI_ERROR(status)) status = FillPiece(Offsets, List + 4, (UINTN)count * 4, OffsetStep);
  // Records may be filled already when Offsets fails; the caller frees both.
  if (EFI_ERROR(status)) return status;
  for (UINT32 i = 0; i < count; ++i) {
    UINT32 offset;
    memcpy(&offset, Offsets->Buffer + (UINTN)i * 4, 4);
    // Undoes the join: with a head of 16 and a Base of 100, offset 116 becomes 0 again. An offset
    // that points before the records also becomes 0 instead of wrapping.
    offset = i < First || offset < head + Base ? 0 : (UINT32)(offset - head - Base);
    memcpy(Offsets->Buffer + (UINTN)i * 4, &offset, 4);
  }
  return EFI_SUCCESS;
}

EFI_STATUS SplitSetupTables() {
  // New pieces first, so that a failure leaves the old ones as they were.
  GROWABLE_BUFFER formSetOffsets = {}, formSetRecords = {}, variableOffsets = {}, variableRecords = {};
  GROWABLE_BUFFER pageOffsets = {}, pageRecords = {}, root = {};
  EFI_STATUS status = EFI_SUCCESS;
  // A list that no join made, such as a compiled one, is left alone, and so are its pieces.
  if (mJoinedFormSets != nullptr && gFormSetGuidList == mJoinedFormSets)
    status = SplitList(gFormSetGuidList, gFormSetGuidListSize, 0, 0, &formSetOffsets, &formSetRecords,
                       FORMSET_OFFSETS_GROWTH, FORMSET_RECORDS_GROWTH);
  if (!EFI_ERROR(status) && mJoinedVariables != nullptr && gVariableList == mJoinedVariables)
    status = SplitList(gVariableList, gVariableListSize, 0, 0, &variableOffsets, &variableRecords,
                       VARIABLE_OFFSETS_GROWTH, VARIABLE_RECORDS_GROWTH);
  BOOLEAN pages = mJoinedPages != nullptr && gPageList == mJoinedPages;
  if (!EFI_ERROR(status) && pages) {
    // The root page stands between the offsets and the other pages.
    UINT32 count = SetupListCount(gPageList, gPageListSize);
    UINTN head = 4 + (UINTN)count * 4, rootLength = 0;
    PAGE_INFO rootHead;
    // The root page's head must lie inside the list before its control count can be read; the full
    // length is then checked again.
    if (count == 0 || head + PAGE_HEAD_SIZE > gPageListSize) {
      status = EFI_VOLUME_CORRUPTED;
    } else {
      memcpy(&rootHead, gPageList + head, PAGE_HEAD_SIZE);
      // The root page's length is not stored in the list, so it is worked out from its head and 4
      // bytes for each control.
      rootLength = PAGE_HEAD_SIZE + (UINTN)rootHead.ControlCount * 4;
      if (head + rootLength > gPageListSize) status = EFI_VOLUME_CORRUPTED;
    }
    if (!EFI_ERROR(status)) status = FillPiece(&root, gPageList + head, rootLength, ROOT_PAGE_GROWTH);
    if (!EFI_ERROR(status))
      status = SplitList(gPageList, gPageListSize, rootLength, 1, &pageOffsets, &pageRecords, PAGE_OFFSETS_GROWTH,
                         PAGE_RECORDS_GROWTH);
  }
  struct {
    GROWABLE_BUFFER *From, *Into;
  } moves[] = {{&formSetOffsets, &gFormSetOffsetsPiece}, {&formSetRecords, &gFormSetRecordsPiece},
               {&variableOffsets, &gVariableOffsetsPiece}, {&variableRecords, &gVariableRecordsPiece},
               {&pageOffsets, &gPageOffsetsPiece},       {&pageRecords, &gPageRecordsPiece}};
  if (EFI_ERROR(status)) {
    // Nothing global has been touched up to here, so dropping the new buffers restores the state
    // before the call.
    for (auto &move : moves) FreePool(move.From->Buffer);
    FreePool(root.Buffer);
    return status;
  }
  for (auto &move : moves) {
    // A null buffer means that this list was not split; the piece it would replace is kept.
    if (move.From->Buffer == nullptr) continue;
    FreePool(move.Into->Buffer);
    *move.Into = *move.From;
  }
  // The root page is held in three separate globals instead of a GROWABLE_BUFFER, so it is moved
  // by hand. Without an error, pages being set means that root was filled.
  if (pages) {
    FreePool(gRootPage);
    gRootPage = root.Buffer;
    gRootPageCapacity = root.Capacity;
    gRootPageUsed = root.Used;
  }
  return EFI_SUCCESS;
}

// The globals still point at these lists, so readers carry on undisturbed until the next joins
// replace them. Whatever Old held before is overwritten, so it should be empty.
VOID DetachJoinedLists(JOINED_LISTS *Old) {
  Old->Pages = mJoinedPages;
  Old->Variables = mJoinedVariables;
  Old->FormSets = mJoinedFormSets;
  mJoinedPages = mJoinedVariables = mJoinedFormSets = nullptr;
}

VOID RetireDetachedLists(JOINED_LISTS *Old) {
  struct {
    UINT8 *List, *InUse, **Joined;
  } lists[] = {{Old->Pages, gPageList, &mJoinedPages},
               {Old->Variables, gVariableList, &mJoinedVariables},
               {Old->FormSets, gFormSetGuidList, &mJoinedFormSets}};
  for (auto &list : lists) {
    if (list.List == nullptr) continue;
    // If the reparse failed before joining this list, it is still the one in use and nothing else
    // owns it, so ownership returns to the mJoined pointer. Otherwise a new list has taken over
    // and the old one can go.
    if (list.List == list.InUse && *list.Joined == nullptr)
      *list.Joined = list.List;
    else
      FreePool(list.List);
  }
  *Old = {};
}
