#include "engine/FormSetJoin.h"

#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/GotoTargets.h"
#include "engine/SetupData.h"

static UINT8 *mJoinedPages;
static UINT8 *mJoinedVariables;
static UINT8 *mJoinedFormSets;

// A list {count, offsets} followed by the records; record offsets count from the list start.
static UINT8 *JoinList(GROWABLE_BUFFER *Offsets, GROWABLE_BUFFER *Records, UINTN *Size) {
  UINT32 count = (UINT32)(Offsets->Used / 4);
  UINTN head = 4 + (UINTN)count * 4;
  UINTN size = head + Records->Used;
  UINT8 *list = (UINT8 *)AllocateZeroPool(size == 0 ? 4 : size);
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
  FreePool(mJoinedFormSets);
  mJoinedFormSets = list;
  gFormSetGuidList = list;
  gFormSetGuidListSize = size;
  UINT32 count;
  memcpy(&count, list, 4);
  gFormSetGuidRecordCount = count;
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
  return EFI_SUCCESS;
}

EFI_STATUS FinishPageList() {
  // Offsets, the root page, the other pages.
  if (gPageOffsetsPiece.Buffer == nullptr || gRootPage == nullptr) return EFI_NOT_READY;
  UINT32 count = (UINT32)(gPageOffsetsPiece.Used / 4);
  UINTN head = 4 + (UINTN)count * 4;
  UINTN root = gRootPageUsed < PAGE_HEAD_SIZE ? PAGE_HEAD_SIZE : gRootPageUsed;
  UINTN size = head + root + gPageRecordsPiece.Used;
  UINT8 *list = (UINT8 *)AllocateZeroPool(size);
  if (list == nullptr) return EFI_OUT_OF_RESOURCES;
  memcpy(list, &count, 4);
  UINT32 rootOffset = (UINT32)head;
  memcpy(list + 4, &rootOffset, 4);
  for (UINT32 i = 1; i < count; ++i) {
    UINT32 offset;
    memcpy(&offset, gPageOffsetsPiece.Buffer + (UINTN)i * 4, 4);
    offset += (UINT32)(head + root);
    memcpy(list + 4 + (UINTN)i * 4, &offset, 4);
  }
  memcpy(list + head, gRootPage, gRootPageUsed < root ? gRootPageUsed : root);
  if (gPageRecordsPiece.Used != 0) memcpy(list + head + root, gPageRecordsPiece.Buffer, gPageRecordsPiece.Used);
  FreePool(mJoinedPages);
  mJoinedPages = list;
  gSetupData = list;
  gSetupDataSize = size;
  gPageList = list;
  gPageListSize = size;
  // Gotos name their targets by form set and form: find the pages now that every page is in.
  ResolveAllGotoTargets();
  return EFI_SUCCESS;
}

VOID FreeJoinedLists() {
  FreePool(mJoinedPages);
  FreePool(mJoinedVariables);
  FreePool(mJoinedFormSets);
  mJoinedPages = mJoinedVariables = mJoinedFormSets = nullptr;
}
