// Lookups for the destinations of gotos while every goto of the joined page list is resolved:
// the pages by form-set GUID and form id, and the device-path text of the driver behind each HII
// handle, converted once per handle on first use. Built once per resolution, they make it cost
// time linear in pages plus gotos instead of a walk over every page for every goto.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

// A page of an installed form set (not a compiled page without form set, not a removed one).
inline BOOLEAN PageHasFormSetHandle(const PAGE_INFO *Page) {
  return Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != PAGE_REMOVED_HANDLE;
}
// The page's form-set GUID record in the list in use; null when its index is out of the list.
inline const FORMSET_GUID_INFO *PageFormSetRecord(const PAGE_INFO *Page) {
  return (const FORMSET_GUID_INFO *)SetupListRecord(gFormSetGuidList, gFormSetGuidListSize, gFormSetGuidList,
                                                    gFormSetGuidListSize, Page->FormSetGuidIndex,
                                                    sizeof(FORMSET_GUID_INFO));
}

// Indexes the pages of the list in use. FALSE (nothing built) when memory is short; the lookups
// then answer FALSE and the caller walks the pages.
BOOLEAN BuildGotoIndex();
VOID FreeGotoIndex();
BOOLEAN GotoIndexBuilt();

// TRUE when placing Target under Holder would close a circle of parents (Target is Holder or
// one of its ancestors), or when Holder already hangs in a circle. Answers from a copy of the
// parents with the root of each page cached until a parent changes, so that the many gotos of
// a deep page tree do not each walk up the whole tree. The index must be built.
BOOLEAN GotoIndexClosesCircle(UINT32 Target, UINT32 Holder);
// Records a new parent of a page (GotoIndexClosesCircle answers from the index's copy).
VOID GotoIndexSetParent(UINT32 PageIndex, UINT16 Parent);

// The first page with an HII handle, the form id and a form-set record of that GUID.
BOOLEAN GotoIndexFindPage(const EFI_GUID *FormSetGuid, UINT16 FormId, UINT32 *PageIndex);

// Among the pages whose driver's device-path text is Text: the first of the form FormId of the
// form set Guid (when Guid is given and not zero), else the first. *Found is FALSE when no page
// matches. FALSE when the index cannot answer (not built, or the texts could not be stored).
BOOLEAN GotoIndexFindByDevicePathText(const CHAR16 *Text, const EFI_GUID *Guid, UINT16 FormId, UINT32 *PageIndex,
                                      BOOLEAN *Found);
// TRUE when the index knows that no page's driver has a device-path text, so that no text can
// match one; FALSE when some driver has one or the index cannot tell.
BOOLEAN GotoIndexHoldsNoDevicePathText();
