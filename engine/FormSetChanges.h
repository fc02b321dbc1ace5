// Run-time form-set changes: form sets added, removed and replaced while setup runs, the reparse
// that gives a replaced form set's pages their old places back, and the release of everything a
// parse built.
#pragma once

#include "engine/FormSetParse.h"
#include "engine/SetupData.h"
#include "platform/Uefi.h"

// The count of form sets parsed beyond the compiled pages, as "DynamicPageCount" holds it.
extern UINT64 gDynamicPageCount;
// The package list whose pages were removed last; its reparse is pending while
// gReparseInProgress is set.
extern UINT64 gReparseHiiHandle;

// Frees the run-time tables of the last parse; the lists in use go back to the compiled ones.
VOID FreeParsedForms();
// Parses the form set of a new package list (Package: its forms, owned from now on; none: they
// are exported) into the tables. The parse's status; EFI_SUCCESS when nothing was parsed yet or
// the list has no forms.
EFI_STATUS AddDynamicFormSet(UINT64 HiiHandle, UINT8 *Package, UINTN PackageSize);
// Marks the pages of the package list removed (handle PAGE_REMOVED_HANDLE): their controls and
// refresh events let go of the package, which is freed; the front end learns of its menu tabs and
// of a removed page it shows. The reparse becomes pending for the list.
EFI_STATUS RemoveDynamicFormSet(UINT64 HiiHandle);
// Ends a pending reparse (the caches grow for the list) and clears the pages left removed.
// EFI_UNSUPPORTED when no parse has been made. Also run after every driver callback.
EFI_STATUS ApplyPendingFormChanges();
// Parses the entry's form set again into the tables (split, parse, join) and rebinds the front
// end's page nodes. The status of the parse.
EFI_STATUS ReparseFormSet(FORMSET_ENTRY *Entry);
// Writes gDynamicPageCount into "DynamicPageCount" and refreshes its cached copy.
VOID StoreDynamicPageCount();
// The entry of a package list of the current parse (the engine's own entry excepted), or null.
FORMSET_ENTRY *FindFormSetEntry(UINT64 HiiHandle);

// During a reparse: a new page of the pending list takes the place of its removed page of the
// same form with the same control count (TRUE; the page is not appended), and the page indices
// of the form set follow.
BOOLEAN ReuseFreedPage(const VOID *PageRecord, UINTN Length);
// Page Index (1 and up) of the pieces as the parse builds them, whole head and offsets inside
// the records; or null.
PAGE_INFO *PiecePage(UINT32 Index);
// The control at position Position of such a page record; null outside the control data.
CONTROL_INFO *PieceControl(const PAGE_INFO *Page, UINT32 Position);
// Moves the new page (Length bytes) into the removed page's place and points the form set's
// gotos and parents at it.
VOID RelinkReusedPage(PAGE_INFO *RemovedPage, const PAGE_INFO *NewPage, UINTN Length);
// Gotos of the page's form set that lead to its form's page point at the page's own index.
VOID RedirectGotoTargets(const PAGE_INFO *NewPage);
