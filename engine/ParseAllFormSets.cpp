// ParseAllFormSets: compiled pages and installed form sets into one set of run-time tables.
#include <string.h>

#include "engine/EnginePackage.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetExport.h"
#include "engine/FormSetJoin.h"
#include "engine/FormSetNotifications.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/GotoNotes.h"
#include "engine/IfrAccessors.h"
#include "engine/ParseSeams.h"
#include "engine/VariableCache.h"
#include "engine/RootGotos.h"
#include "engine/VariableStores.h"
#include "platform/Protocol/HiiDatabase.h"

extern EFI_GUID *gKnownFormSetGuids;
extern UINTN gKnownFormSetGuidCount;

EFI_HANDLE gFormPackageNotifyHandles[3];
BOOLEAN gFormsParsed;

static UINT32 PackageLength24(const UINT8 *Package) {
  return (UINT32)Package[0] | ((UINT32)Package[1] << 8) | ((UINT32)Package[2] << 16);
}

// Does the entry's form set hold a FORM or FORM_MAP with the id?
static BOOLEAN EntryHoldsForm(const FORMSET_ENTRY *Entry, UINT16 FormId) {
  const UINT8 *end = Entry->Package + Entry->PackageSize;
  for (const UINT8 *at = Entry->Package + 4; at < end;) {
    UINTN length = IfrCheckedLength(at, end);
    if (length == 0) return FALSE;
    if ((at[0] == EFI_IFR_FORM_OP || at[0] == EFI_IFR_FORM_MAP_OP) && length >= 4 && IfrU16(at, 2) == FormId) return TRUE;
    at += length;
  }
  return FALSE;
}

UINTN FindFormSetIndex(const FORMSET_GUID_INFO *Info, UINT16 Class, UINT16 SubClass, UINT16 FormId) {
  UINTN last = gFormSetEntryCount == 0 ? 0 : gFormSetEntryCount - 1;
  if (Info == nullptr) return last;
  for (UINTN i = 0; i < last; ++i) {
    const FORMSET_ENTRY *entry = &gFormSetEntries[i];
    if (entry->Package == nullptr || entry->PackageSize <= 4 || PackageLength24(entry->Package) <= 4) continue;
    if (entry->PackageSize < 4 + 18 || entry->Package[4] != EFI_IFR_FORM_SET_OP) continue;
    EFI_GUID guid;
    memcpy(&guid, entry->Package + 6, sizeof(guid));
    if (!EngineGuidEqual(&guid, &Info->Guid) || entry->Class != Class || entry->SubClass != SubClass) continue;
    if (EntryHoldsForm(entry, FormId)) return i;
  }
  return last;
}

// Compiled pages of the entry's form set are stale when its package length differs from the
// length the compiled data recorded.
static BOOLEAN CompiledPagesStale(const FORMSET_ENTRY *Entry) {
  EFI_GUID guid;
  memcpy(&guid, Entry->Package + 6, sizeof(guid));
  UINT32 installed = PackageLength24(Entry->Package);
  UINT32 count = (UINT32)(gCompiledFormSetGuidList == nullptr ? 0 : SetupListCount(gCompiledFormSetGuidList, gCompiledFormSetGuidListSize));
  for (UINT32 k = 1; k < count; ++k) {
    FORMSET_GUID_INFO *record = (FORMSET_GUID_INFO *)SetupListRecord(
        gCompiledFormSetGuidList, gCompiledFormSetGuidListSize, gCompiledFormSetGuidList, gCompiledFormSetGuidListSize, k,
        sizeof(FORMSET_GUID_INFO));
    if (record == nullptr || record->Class != Entry->Class || record->SubClass != Entry->SubClass ||
        !EngineGuidEqual(&record->Guid, &guid))
      continue;
    PACKAGE_INFO_ENTRY *info = GetPackageInfoEntry(k - 1);
    if (info == nullptr || info->FormPackageLength != installed) return TRUE;
  }
  return FALSE;
}

static PAGE_INFO *CompiledPage(UINT32 Index) {
  return (PAGE_INFO *)SetupListRecord(gCompiledPageList, gCompiledPageListSize, (UINT8 *)gSetupDataHeader,
                                      gSetupDataHeaderSize, Index, PAGE_HEAD_SIZE);
}

static CONTROL_INFO *CompiledControl(PAGE_INFO *Page, UINT32 Position) {
  if (Position >= Page->ControlCount) return nullptr;
  UINTN pageAt = (UINTN)((UINT8 *)Page - (UINT8 *)gSetupDataHeader);
  if (pageAt + PAGE_HEAD_SIZE + ((UINTN)Position + 1) * 4 > gSetupDataHeaderSize) return nullptr;
  UINT32 offset;
  memcpy(&offset, (UINT8 *)Page + PAGE_HEAD_SIZE + (UINTN)Position * 4, 4);
  if ((UINT64)offset + sizeof(CONTROL_INFO) > gCompiledControlDataSize) return nullptr;
  CONTROL_INFO *control = (CONTROL_INFO *)(gCompiledControlData + offset);
  if ((UINT64)offset + ControlRecordLength(control) > gCompiledControlDataSize) return nullptr;
  return control;
}

typedef struct {
  UINT64 RefOffset;     // offset of the REF in the engine's package
  UINT8 *RefAddress;
  UINT64 HiiHandle;
} ROOT_BINDING;

// A compiled control's opcode and condition offsets become addresses in Package (a condition
// counts from the opcode, or from the package start without one); an offset that does not fit
// in the package, or a package that is not there, leaves 0.
static VOID RebaseControlAddresses(CONTROL_INFO *Control, const UINT8 *Package, UINTN Size) {
  const UINT64 opcode = Control->OpcodeAddress, condition = Control->ConditionAddress;
  Control->OpcodeAddress = 0;
  Control->ConditionAddress = 0;
  if (Package == nullptr) return;
  UINT64 base = 0;
  if (opcode != 0 && Size >= 2 && opcode <= Size - 2) {
    Control->OpcodeAddress = (UINT64)(UINTN)(Package + opcode);
    base = opcode;
  }
  if (condition != 0 && condition < Size - base) Control->ConditionAddress = (UINT64)(UINTN)(Package + base + condition);
}

// Rebases a copy of a compiled control, of the root page or of a page whose form set is Entry
// (null: not installed, so its addresses name nothing).
static VOID RebaseCompiledControl(CONTROL_INFO *Control, BOOLEAN Root, const FORMSET_ENTRY *Entry,
                                  const ROOT_BINDING *Bindings, UINTN BindingCount) {
  if (Root) {
    // Root controls name REFs of the engine's own package by offset; those bound to an
    // installed top-level form set take its handle.
    const UINT64 compiledOffset = Control->OpcodeAddress;
    Control->HiiHandle = 0;
    RebaseControlAddresses(Control, gEnginePackage, gEnginePackageSize);
    for (UINTN b = 0; b < BindingCount; ++b) {
      if (Control->OpcodeAddress != 0 && compiledOffset == Bindings[b].RefOffset) {
        Control->OpcodeAddress = (UINT64)(UINTN)Bindings[b].RefAddress;
        Control->HiiHandle = Bindings[b].HiiHandle;
        Control->Flags &= ~CONTROL_FLAG_PARSED;
      }
      if (Control->ControlType == 0) Control->HiiHandle = Bindings[b].HiiHandle;
    }
    return;
  }
  Control->HiiHandle = Entry == nullptr ? 0 : Entry->HiiHandle;
  RebaseControlAddresses(Control, Entry == nullptr ? nullptr : Entry->Package, Entry == nullptr ? 0 : Entry->PackageSize);
}

// Copies a compiled page and its controls into the run-time tables. Entry null: unchanged.
static EFI_STATUS CopyCompiledPage(PAGE_INFO *Page, const FORMSET_ENTRY *Entry, BOOLEAN Root,
                                   const ROOT_BINDING *Bindings, UINTN BindingCount) {
  UINT8 first[PAGE_FIRST_ALLOCATION] = {0};
  PAGE_INFO &head = *(PAGE_INFO *)first;
  head = *Page;
  head.ControlCount = 0;
  // The root page keeps handle 0: a compiled page names no run-time handle of its own.
  head.HiiHandle = Root || Entry == nullptr ? 0 : Entry->HiiHandle;
  const UINT64 handle = head.HiiHandle;
  UINT8 *buffer = nullptr;
  UINTN capacity = 0, used = 0;
  EFI_STATUS status = AppendToGrowableBuffer(&buffer, &capacity, &used, first, PAGE_FIRST_ALLOCATION);
  if (EFI_ERROR(status)) return status;
  // The count was checked against the data when it was bound, but records may overlap and the
  // copy writes handles into variable records as it goes: only slots inside the data are read.
  const UINTN pageAt = (UINTN)((UINT8 *)Page - (UINT8 *)gSetupDataHeader);
  const UINTN slots = pageAt + PAGE_HEAD_SIZE <= gSetupDataHeaderSize ? (gSetupDataHeaderSize - pageAt - PAGE_HEAD_SIZE) / 4 : 0;
  const UINT32 controls = Page->ControlCount < slots ? Page->ControlCount : (UINT32)slots;
  for (UINT32 c = 0; c < controls && !EFI_ERROR(status); ++c) {
    CONTROL_INFO *compiled = CompiledControl(Page, c);
    if (compiled == nullptr) continue;
    UINTN length = ControlRecordLength(compiled);
    UINT8 record[1024];
    if (length > sizeof(record)) continue;   // no compiled default is this wide
    memcpy(record, compiled, length);
    CONTROL_INFO *control = (CONTROL_INFO *)record;
    RebaseCompiledControl(control, Root, Entry, Bindings, BindingCount);
    if (!Root && Entry != nullptr) {
      if (control->Flags & CONTROL_FLAG_REFRESH_GROUP) RegisterControlRefreshEvent(control);
      if (control->ControlType == CONTROL_TYPE_CHECKBOX || control->ControlType == CONTROL_TYPE_CHECKBOX_EX)
        control->ControlType = GetCheckboxControlType(control);
      VARIABLE_INFO *variable = GetParseVariable(control->VariableIndex);
      if (variable != nullptr && control->VariableIndex != 0 && variable->HiiHandle == 0) variable->HiiHandle = handle;
    }
    UINT32 offset;
    status = AppendControlRecord(record, length, &offset);
    if (!EFI_ERROR(status)) status = AppendToGrowableBuffer(&buffer, &capacity, &used, &offset, 4);
  }
  if (!EFI_ERROR(status) && Page->ControlCount == 0 && gCompiledControlDataSize >= sizeof(CONTROL_INFO) &&
      gControlDataPiece.Used == 0) {
    // Offset 0 of the control data must name a record (root gotos append it): the head of the
    // first compiled record, rebased like the page's controls. Its defaults are not copied.
    CONTROL_INFO placeholder;
    memcpy(&placeholder, gCompiledControlData, sizeof placeholder);
    RebaseCompiledControl(&placeholder, Root, Entry, Bindings, BindingCount);
    placeholder.ValueWidth = placeholder.DefaultWidth = 0;
    placeholder.ExtraDefaultCount = 0;
    UINT32 offset;
    status = AppendControlRecord(&placeholder, sizeof placeholder, &offset);
  }
  if (!EFI_ERROR(status)) {
    if (Root) {
      FreePool(gRootPage);
      gRootPage = buffer;
      gRootPageCapacity = capacity;
      gRootPageUsed = used;
      return EFI_SUCCESS;
    }
    status = AppendPageRecord(buffer, used < PAGE_FIRST_ALLOCATION ? PAGE_FIRST_ALLOCATION : used);
  }
  FreePool(buffer);
  return status;
}

static EFI_STATUS ParseAndJoin() {
  if (gSetupDataHeader == nullptr) return EFI_NOT_READY;
  if (gFormsParsed) FreeParsedForms();
  memset(&gIfrParseStats, 0, sizeof(gIfrParseStats));

  if (gHiiDatabase != nullptr) {
    static const EFI_HII_DATABASE_NOTIFY_TYPE types[3] = {EFI_HII_DATABASE_NOTIFY_NEW_PACK,
                                                          EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                                          EFI_HII_DATABASE_NOTIFY_ADD_PACK};
    for (UINTN i = 0; i < 3; ++i) {
      EFI_STATUS status = gHiiDatabase->RegisterPackageNotify(gHiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr, FormPackageNotify,
                                                              types[i], &gFormPackageNotifyHandles[i]);
      if (EFI_ERROR(status)) {
        FreeParsedForms();
        return status;
      }
    }
  }
  gFormsParsed = TRUE;
  EFI_STATUS status = CollectFormHandles();
  if (EFI_ERROR(status)) {
    FreeParsedForms();
    return status;
  }

  // The pieces grow by fixed steps; sized up front from the packages, a big form set is not
  // copied over and over while it is parsed. Forms of text statements make about 3.5 bytes of
  // control records per byte of IFR (a TEXT of 8 bytes is a 64-byte record): room for 4 spares
  // them the copy to a doubled buffer, which at a few MB costs more than writing the records,
  // and the room is touched only as far as records fill it.
  UINTN packageBytes = 0;
  for (UINTN i = 0; i + 1 < gFormSetEntryCount; ++i) packageBytes += gFormSetEntries[i].PackageSize;
  if (gControlDataPiece.Buffer == nullptr && packageBytes > CONTROL_DATA_FIRST_SIZE / 2) {
    UINTN capacity = (packageBytes * 4 + gCompiledControlDataSize + CONTROL_DATA_GROWTH) & ~(UINTN)(CONTROL_DATA_GROWTH - 1);
    gControlDataPiece.Buffer = (UINT8 *)AllocatePool(capacity);
    gControlDataPiece.Capacity = gControlDataPiece.Buffer == nullptr ? 0 : capacity;
  }
  if (gPageRecordsPiece.Buffer == nullptr && packageBytes > PAGE_RECORDS_FIRST_SIZE) {
    UINTN capacity = (packageBytes / 4 + PAGE_RECORDS_GROWTH) & ~(UINTN)(PAGE_RECORDS_GROWTH - 1);
    gPageRecordsPiece.Buffer = (UINT8 *)AllocatePool(capacity);
    gPageRecordsPiece.Capacity = gPageRecordsPiece.Buffer == nullptr ? 0 : capacity;
  }

  UINT32 compiledPages = SetupListCount(gCompiledPageList, gCompiledPageListSize);
  gRootGotoRefs = (UINT8 *)AllocateZeroPool(ROOT_GOTO_REF_COUNT * ROOT_GOTO_REF_SIZE);
  if (gRootGotoRefs == nullptr) return EFI_OUT_OF_RESOURCES;
  RegisterIfrPackage(gRootGotoRefs, ROOT_GOTO_REF_COUNT * ROOT_GOTO_REF_SIZE);
  status = BuildEnginePackage(compiledPages);
  if (EFI_ERROR(status)) return status;
  FORMSET_ENTRY *own = &gFormSetEntries[gFormSetEntryCount - 1];
  own->Package = gEnginePackage;
  own->PackageSize = gEnginePackageSize;
  own->HiiHandle = gFormSetEntries[0].HiiHandle;

  // Entry 0 of the page offsets is the root page's.
  if (gPageOffsetsPiece.Buffer == nullptr) {
    gPageOffsetsPiece.Buffer = (UINT8 *)AllocateZeroPool(PAGE_OFFSETS_FIRST_SIZE);
    if (gPageOffsetsPiece.Buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    gPageOffsetsPiece.Capacity = PAGE_OFFSETS_FIRST_SIZE;
    gPageOffsetsPiece.Used = 4;
  }

  // First pass: the root page's REFs to installed top-level form sets.
  ROOT_BINDING bindings[64];
  UINTN bindingCount = 0;
  UINT32 refIndex = 0;
  gRootEntryCount = 0;
  for (UINT32 p = 1; p < compiledPages; ++p) {
    PAGE_INFO *page = CompiledPage(p);
    if (page == nullptr || page->ParentPageIndex != 0) continue;
    ++gRootEntryCount;
    FORMSET_GUID_INFO *info = (FORMSET_GUID_INFO *)SetupListRecord(gCompiledFormSetGuidList, gCompiledFormSetGuidListSize,
                                                                   gCompiledFormSetGuidList, gCompiledFormSetGuidListSize,
                                                                   page->FormSetGuidIndex, sizeof(FORMSET_GUID_INFO));
    if (info == nullptr) continue;
    UINTN index = FindFormSetIndex(info, info->Class, info->SubClass, page->FormId);
    if (index + 1 >= gFormSetEntryCount) continue;
    FORMSET_ENTRY *entry = &gFormSetEntries[index];
    UINT8 *ref = EnginePackageRef(refIndex);
    if (ref == nullptr) continue;
    ref[0] = EFI_IFR_REF_OP;
    ref[1] = ENGINE_PACKAGE_REF_SIZE;
    UINT16 prompt = IfrU16(entry->Package + 4, 18), help = IfrU16(entry->Package + 4, 20);
    memcpy(ref + 2, &prompt, 2);
    memcpy(ref + 4, &help, 2);
    if (bindingCount < 64) {
      bindings[bindingCount].RefOffset = ENGINE_PACKAGE_REF_START + (UINT64)refIndex * ENGINE_PACKAGE_REF_SIZE;
      bindings[bindingCount].RefAddress = ref;
      bindings[bindingCount].HiiHandle = entry->HiiHandle;
      ++bindingCount;
    }
    ++refIndex;
  }

  // The variable list is bounded: a big form set gets room for all of it at once, so that the
  // records are not copied again at every 256-byte step.
  if (gVariableRecordsPiece.Buffer == nullptr && gVariableOffsetsPiece.Buffer == nullptr &&
      packageBytes > CONTROL_DATA_FIRST_SIZE * 4) {
    UINTN records = ((UINTN)MAX_SETUP_VARIABLES * sizeof(VARIABLE_INFO) + VARIABLE_RECORDS_GROWTH - 1) &
                    ~(UINTN)(VARIABLE_RECORDS_GROWTH - 1);
    UINTN offsets = ((UINTN)MAX_SETUP_VARIABLES * 4 + VARIABLE_OFFSETS_GROWTH - 1) & ~(UINTN)(VARIABLE_OFFSETS_GROWTH - 1);
    gVariableRecordsPiece.Buffer = (UINT8 *)AllocateZeroPool(records);
    gVariableRecordsPiece.Capacity = gVariableRecordsPiece.Buffer == nullptr ? 0 : records;
    gVariableOffsetsPiece.Buffer = (UINT8 *)AllocateZeroPool(offsets);
    gVariableOffsetsPiece.Capacity = gVariableOffsetsPiece.Buffer == nullptr ? 0 : offsets;
  }
  // Compiled variables and form-set GUIDs keep their indices.
  UINT32 compiledVariables = SetupListCount(gCompiledVariableList, gCompiledVariableListSize);
  for (UINT32 i = 0; i < compiledVariables && !EFI_ERROR(status); ++i) {
    VARIABLE_INFO *variable = (VARIABLE_INFO *)SetupListRecord(gCompiledVariableList, gCompiledVariableListSize,
                                                               gCompiledVariableList, gCompiledVariableListSize, i,
                                                               sizeof(VARIABLE_INFO));
    if (variable == nullptr) break;
    status = AppendVariableRecord(variable);
  }
  UINT32 compiledFormSets = SetupListCount(gCompiledFormSetGuidList, gCompiledFormSetGuidListSize);
  for (UINT32 i = 0; i < compiledFormSets && !EFI_ERROR(status); ++i) {
    FORMSET_GUID_INFO *record = (FORMSET_GUID_INFO *)SetupListRecord(gCompiledFormSetGuidList, gCompiledFormSetGuidListSize,
                                                                     gCompiledFormSetGuidList, gCompiledFormSetGuidListSize,
                                                                     i, sizeof(FORMSET_GUID_INFO));
    if (record == nullptr) break;
    status = AppendFormSetGuid(record);
  }
  if (EFI_ERROR(status)) return status;

  // The form sets of the compiled pages never get top-level treatment.
  FreePool(gKnownFormSetGuids);
  gKnownFormSetGuids = (EFI_GUID *)AllocateZeroPool((compiledPages + 1) * sizeof(EFI_GUID));
  gKnownFormSetGuidCount = 0;
  for (UINT32 p = 0; p < compiledPages && gKnownFormSetGuids != nullptr; ++p) {
    PAGE_INFO *page = CompiledPage(p);
    FORMSET_GUID_INFO *info = page == nullptr ? nullptr
                              : (FORMSET_GUID_INFO *)SetupListRecord(gCompiledFormSetGuidList, gCompiledFormSetGuidListSize,
                                                                     gCompiledFormSetGuidList, gCompiledFormSetGuidListSize,
                                                                     page->FormSetGuidIndex, sizeof(FORMSET_GUID_INFO));
    if (info != nullptr) gKnownFormSetGuids[gKnownFormSetGuidCount++] = info->Guid;
  }

  // Second pass: keep, bind or drop the compiled pages.
  for (UINT32 p = 0; p < compiledPages && !EFI_ERROR(status); ++p) {
    PAGE_INFO *page = CompiledPage(p);
    if (page == nullptr) continue;
    if (p == 0) {
      status = CopyCompiledPage(page, nullptr, TRUE, bindings, bindingCount);
      continue;
    }
    FORMSET_GUID_INFO *info = (FORMSET_GUID_INFO *)SetupListRecord(gCompiledFormSetGuidList, gCompiledFormSetGuidListSize,
                                                                   gCompiledFormSetGuidList, gCompiledFormSetGuidListSize,
                                                                   page->FormSetGuidIndex, sizeof(FORMSET_GUID_INFO));
    UINTN index = info == nullptr ? gFormSetEntryCount - 1 : FindFormSetIndex(info, info->Class, info->SubClass, page->FormId);
    FORMSET_ENTRY *entry = index + 1 < gFormSetEntryCount ? &gFormSetEntries[index] : nullptr;
    if (entry != nullptr && CompiledPagesStale(entry)) {
      if (!entry->Parsed) ParseFormSet(entry);
      continue;
    }
    if (entry != nullptr) entry->Parsed = 1;
    status = CopyCompiledPage(page, entry, FALSE, nullptr, 0);
    if (EFI_ERROR(status)) break;
    UINT64 handle = entry == nullptr ? 0 : entry->HiiHandle;
    if (info != nullptr && FindRootGotoEntry(&info->Guid, page->FormId, handle) >= 0) {
      UINT8 *ref = NextRootGotoRef(page->TitleToken, 0);
      if (ref != nullptr) status = AppendRootGoto(handle, (UINT16)p, ref);
    }
  }
  if (gRootPage == nullptr) {
    UINT8 empty[PAGE_FIRST_ALLOCATION] = {0};
    status = AppendToGrowableBuffer(&gRootPage, &gRootPageCapacity, &gRootPageUsed, empty, PAGE_FIRST_ALLOCATION);
    if (EFI_ERROR(status)) return status;
  }

  // Every installed form set not parsed yet.
  UINT64 parsedCount = 0;
  for (UINTN i = 0; i + 1 < gFormSetEntryCount; ++i) {
    if (gFormSetEntries[i].Parsed) continue;
    if (ParseFormSet(&gFormSetEntries[i]) == EFI_SUCCESS) ++parsedCount;
  }
  gDynamicPageCount = parsedCount;
  StoreDynamicPageCount();

  status = FinishFormSetGuidList();
  if (!EFI_ERROR(status)) status = FinishVariableList();
  if (!EFI_ERROR(status)) status = FinishPageList();
  return status;
}

EFI_STATUS ParseAllFormSets() {
  // The pages built note their gotos for the resolution at the join.
  BeginGotoNotes();
  EFI_STATUS status = ParseAndJoin();
  EndGotoNotes();
  return status;
}
