// ParseFormSet and the form-id table: the pages of one installed form set.
#include "engine/FormSetParse.h"

#include <string.h>

#include "engine/FormOpcodes.h"
#include "engine/FormSetChanges.h"
#include "engine/Globals.h"
#include "engine/GotoNotes.h"
#include "engine/IfrAccessors.h"
#include "engine/RefreshEvents.h"
#include "engine/RootGotos.h"
#include "engine/VariableCache.h"
#include "engine/VariableStores.h"
#include "frontend/FrontEndServices.h"

IFR_PARSE_STATS gIfrParseStats;
EFI_HII_HANDLE *gParseHandles;
UINTN gParseHandleCount;
EFI_GUID *gParseFormSetGuid;
BOOLEAN gParseInSendForm;
FORMSET_ENTRY *gFormSetEntries;
UINTN gFormSetEntryCount;
FORMSET_PARSE_STATE gFormSetParse;
UINT8 *gRootPage;
UINTN gRootPageCapacity;
UINTN gRootPageUsed;
UINT32 gRootEntryCount;

static const EFI_GUID kDriverHealthFormSet = {0xF22FC20C, 0x8CF4, 0x45EB, {0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3}};
static const EFI_GUID kPlatformSetupFormSet = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
static const EFI_GUID kUserCredentialFormSet = {0x337F4407, 0x5AEE, 0x4B83, {0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD}};
static const EFI_GUID kStandardFormMethod = {0x3BD2F4EC, 0xE524, 0x46E4, {0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}};

// ---- form-id table --------------------------------------------------------------------------

typedef struct {
  UINT16 FormId;
  UINT16 ParentPageIndex;
  UINT16 PageIndex;
} FORM_ID_ENTRY;

static FORM_ID_ENTRY *mFormIds;
static UINTN mFormIdCount;
static UINTN mFormIdCapacity;
// Index of the table, so that every lookup of a form set's parse is O(1): an open-addressing
// hash of form ids (slot = entry index + 1, 0 empty), and the entry of each page index from the
// form set's first page on (the table gives each page index to at most one entry until the
// page indices wrap past 0xFFFF; then pages are looked up the slow way).
static UINT32 *mFormIdSlots;
static UINTN mFormIdSlotMask;
static UINT32 *mPageEntries;
static UINTN mPageEntryCount;
static UINT16 mFirstPageIndex;
static BOOLEAN mPagesWrapped;
static BOOLEAN mFormIdTableFailed;

#define FORM_ID_FIRST_CAPACITY 100u

VOID FreeFormIdTable() {
  FreePool(mFormIds);
  FreePool(mFormIdSlots);
  FreePool(mPageEntries);
  mFormIds = nullptr;
  mFormIdSlots = nullptr;
  mPageEntries = nullptr;
  mFormIdCount = mFormIdCapacity = 0;
  mFormIdSlotMask = 0;
  mPageEntryCount = 0;
  mFirstPageIndex = 0;
  mPagesWrapped = FALSE;
  mFormIdTableFailed = FALSE;
}

static UINTN FormIdSlot(UINT16 FormId) { return ((UINTN)FormId * 0x9E37u) & mFormIdSlotMask; }

static FORM_ID_ENTRY *FindFormIdEntry(UINT16 FormId) {
  if (mFormIdSlots == nullptr) return nullptr;
  for (UINTN slot = FormIdSlot(FormId);; slot = (slot + 1) & mFormIdSlotMask) {
    UINT32 at = mFormIdSlots[slot];
    if (at == 0) return nullptr;
    if (mFormIds[at - 1].FormId == FormId) return &mFormIds[at - 1];
  }
}

// The first entry (in table order) that holds the page index; null when none does.
static FORM_ID_ENTRY *FindPageEntry(UINT16 PageIndex) {
  UINTN at = (UINTN)PageIndex - mFirstPageIndex;
  if (!mPagesWrapped && mPageEntries != nullptr && PageIndex >= mFirstPageIndex && PageIndex != 0) {
    if (at >= mPageEntryCount || mPageEntries[at] == 0) return nullptr;
    return &mFormIds[mPageEntries[at] - 1];
  }
  for (UINTN i = 0; i < mFormIdCount; ++i)
    if (mFormIds[i].PageIndex == PageIndex) return &mFormIds[i];
  return nullptr;
}

static VOID SetEntryPage(FORM_ID_ENTRY *Entry, UINT16 Page) {
  Entry->PageIndex = Page;
  if (Page == 0 || Page < mFirstPageIndex || mPagesWrapped) return;
  UINTN at = (UINTN)Page - mFirstPageIndex;
  if (at >= mPageEntryCount) {
    UINTN count = mPageEntryCount * 2 < at + 1 ? at + 1 : mPageEntryCount * 2;
    UINT32 *grown = (UINT32 *)AllocateZeroPool(count * sizeof(UINT32));
    if (grown == nullptr) {
      mFormIdTableFailed = TRUE;
      return;
    }
    if (mPageEntries != nullptr) memcpy(grown, mPageEntries, mPageEntryCount * sizeof(UINT32));
    FreePool(mPageEntries);
    mPageEntries = grown;
    mPageEntryCount = count;
  }
  if (mPageEntries[at] == 0) mPageEntries[at] = (UINT32)(Entry - mFormIds) + 1;
}

// Doubles the table and its hash; the entries keep their indices.
static BOOLEAN GrowFormIdTable() {
  UINTN capacity = mFormIdCapacity == 0 ? FORM_ID_FIRST_CAPACITY : mFormIdCapacity * 2;
  UINTN slots = 16;
  while (slots < 2 * capacity) slots <<= 1;
  FORM_ID_ENTRY *entries = (FORM_ID_ENTRY *)AllocateZeroPool(capacity * sizeof(FORM_ID_ENTRY));
  UINT32 *hash = (UINT32 *)AllocateZeroPool(slots * sizeof(UINT32));
  if (entries == nullptr || hash == nullptr) {
    FreePool(entries);
    FreePool(hash);
    mFormIdTableFailed = TRUE;
    return FALSE;
  }
  if (mFormIds != nullptr) memcpy(entries, mFormIds, mFormIdCount * sizeof(FORM_ID_ENTRY));
  FreePool(mFormIds);
  FreePool(mFormIdSlots);
  mFormIds = entries;
  mFormIdSlots = hash;
  mFormIdCapacity = capacity;
  mFormIdSlotMask = slots - 1;
  for (UINTN i = 0; i < mFormIdCount; ++i) {
    UINTN slot = FormIdSlot(mFormIds[i].FormId);
    while (mFormIdSlots[slot] != 0) slot = (slot + 1) & mFormIdSlotMask;
    mFormIdSlots[slot] = (UINT32)(i + 1);
  }
  return TRUE;
}

static FORM_ID_ENTRY *AddFormIdEntry(UINT16 FormId, UINT16 Parent, UINT16 Page) {
  if (mFormIdCount >= mFormIdCapacity && !GrowFormIdTable()) return nullptr;
  FORM_ID_ENTRY *entry = &mFormIds[mFormIdCount++];
  entry->FormId = FormId;
  entry->ParentPageIndex = Parent;
  UINTN slot = FormIdSlot(FormId);
  while (mFormIdSlots[slot] != 0) slot = (slot + 1) & mFormIdSlotMask;
  mFormIdSlots[slot] = (UINT32)mFormIdCount;
  SetEntryPage(entry, Page);
  return entry;
}

// The opcodes that the table's walk reads; it passes over every other one.
typedef struct {
  BOOLEAN Used[256];
} FORM_ID_OPCODES;

static constexpr FORM_ID_OPCODES MakeFormIdOpcodes() {
  FORM_ID_OPCODES table = {};
  table.Used[EFI_IFR_FORM_OP] = table.Used[EFI_IFR_FORM_MAP_OP] = table.Used[EFI_IFR_REF_OP] = TRUE;
  return table;
}

static constexpr FORM_ID_OPCODES kFormIdOpcodes = MakeFormIdOpcodes();

// The next opcode from At on that the table reads (its length in Length), counting the scopes
// of those passed over into Depth; null at the end, at a malformed opcode or at the END that
// closes the form set (an END at depth 1 or less). The walk's inner loop: every opcode of the
// form set passes here. ENDs are a sixth of all opcodes and come in no pattern, so they are
// counted without a branch of their own; only the rare opcodes the table reads leave the loop.
static const UINT8 *NextFormIdOpcode(const UINT8 *At, const UINT8 *End, UINTN *Depth, UINTN *Length) {
  if (At == nullptr || End == nullptr) return nullptr;
  UINTN depth = *Depth;
  const UINT8 *found = nullptr;
  for (;;) {
    const INTN left = (INTN)((UINTN)End - (UINTN)At);
    if (left < 2) break;
    const UINT8 header = At[1];
    const UINTN length = header & IFR_LENGTH_MASK;
    if (length < 2 || length > (UINTN)left) break;
    const UINT8 op = At[0];
    if (kFormIdOpcodes.Used[op]) {
      *Length = length;
      found = At;
      break;
    }
    const UINTN isEnd = op == EFI_IFR_END_OP;
    if (isEnd & (depth <= 1)) break;
    depth = depth + ((UINTN)(header >> 7) & (isEnd - 1)) - isEnd;   // an END's scope bit counts for nothing
    At += length;
  }
  *Depth = depth;
  return found;
}

// The table's reading of the FORM, FORM_MAP and REF opcodes in the order of the form set: each
// FORM or FORM_MAP of at least 4 bytes is numbered as the next page, and a REF of at least 15
// bytes makes its page the parent of the form it names.
typedef struct {
  UINT16 NextPage;
  UINT16 CurrentPage;
  BOOLEAN FirstForm;
  UINT16 FirstFormId;
} FORM_ID_READING;

// What the table reads of one of those opcodes: its opcode, its length and the form id it
// names, where it is long enough to name one (0 otherwise).
typedef struct {
  UINT8 Op;
  UINT8 Length;
  UINT16 FormId;
} FORM_ID_NOTE;

static FORM_ID_NOTE MakeFormIdNote(const UINT8 *At, UINTN Length) {
  FORM_ID_NOTE note = {At[0], (UINT8)Length, 0};
  if ((note.Op == EFI_IFR_FORM_OP || note.Op == EFI_IFR_FORM_MAP_OP) && Length >= 4) note.FormId = IfrU16(At, 2);
  else if (note.Op == EFI_IFR_REF_OP && Length >= 15) note.FormId = IfrU16(At, 13);
  return note;
}

static VOID ReadFormIdOpcode(FORM_ID_READING *Reading, FORM_ID_NOTE Note) {
  const UINT8 op = Note.Op;
  const UINTN Length = Note.Length;
  if ((op == EFI_IFR_FORM_OP || op == EFI_IFR_FORM_MAP_OP) && Length >= 4) {
    UINT16 id = Note.FormId;
    FORM_ID_ENTRY *entry = FindFormIdEntry(id);
    if (entry == nullptr) {
      entry = AddFormIdEntry(id, Reading->FirstForm ? 0 : (mFormIdCount != 0 ? mFormIds[0].PageIndex : 0), Reading->NextPage);
    } else if (entry->PageIndex == 0) {
      SetEntryPage(entry, Reading->NextPage);
    }
    if (Reading->FirstForm) {
      Reading->FirstFormId = id;
      if (entry != nullptr) entry->ParentPageIndex = 0;
    }
    Reading->FirstForm = FALSE;
    Reading->CurrentPage = Reading->NextPage++;
    if (Reading->NextPage == 0) mPagesWrapped = TRUE;
  } else if (op == EFI_IFR_REF_OP && Length >= 15 && Reading->CurrentPage != 0) {
    UINT16 id = Note.FormId;
    FORM_ID_ENTRY *entry = FindFormIdEntry(id);
    if (entry == nullptr) AddFormIdEntry(id, (UINT16)(Reading->NextPage - 1), 0);
    else if (id != Reading->FirstFormId && entry->PageIndex != Reading->CurrentPage)
      entry->ParentPageIndex = (UINT16)(Reading->NextPage - 1);
  }
}

static EFI_STATUS BeginFormIdTable(UINT16 FirstPageIndex, FORM_ID_READING *Reading) {
  FreeFormIdTable();
  mFirstPageIndex = FirstPageIndex;
  Reading->NextPage = FirstPageIndex;
  Reading->CurrentPage = 0;
  Reading->FirstForm = TRUE;
  Reading->FirstFormId = 0;
  // The table grows as FORM, FORM_MAP and REF targets appear.
  if (!GrowFormIdTable()) {
    FreeFormIdTable();
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS FinishFormIdTable(UINT16 FirstPageIndex) {
  if (mFormIdTableFailed) {
    FreeFormIdTable();
    return EFI_OUT_OF_RESOURCES;
  }
  // Parent chains that run in a circle: the form on the circle goes under the first page.
  // Each entry is visited once: 0 unseen, 1 on the chain being followed, 2 done.
  UINT8 *state = (UINT8 *)AllocateZeroPool(mFormIdCount + 1);
  UINTN *chain = (UINTN *)AllocateZeroPool((mFormIdCount + 1) * sizeof(UINTN));
  if (state == nullptr || chain == nullptr) {
    FreePool(state);
    FreePool(chain);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN i = 0; i < mFormIdCount; ++i) {
    UINTN length = 0;
    UINTN at = i;
    while (at < mFormIdCount && state[at] == 0) {
      state[at] = 1;
      chain[length++] = at;
      UINT16 parent = mFormIds[at].ParentPageIndex;
      UINTN next = mFormIdCount;
      if (parent != 0) {
        FORM_ID_ENTRY *holder = FindPageEntry(parent);
        if (holder != nullptr) next = (UINTN)(holder - mFormIds);
      }
      if (next < mFormIdCount && state[next] == 1) {
        mFormIds[at].ParentPageIndex = mFormIds[at].PageIndex == FirstPageIndex ? 0 : FirstPageIndex;
        break;
      }
      at = next;
    }
    for (UINTN k = 0; k < length; ++k) state[chain[k]] = 2;
  }
  FreePool(state);
  FreePool(chain);
  return EFI_SUCCESS;
}

EFI_STATUS BuildFormIdTable(const UINT8 *FormSetOpcode, const UINT8 *End, UINT16 FirstPageIndex) {
  FORM_ID_READING reading;
  EFI_STATUS status = BeginFormIdTable(FirstPageIndex, &reading);
  if (EFI_ERROR(status)) return status;
  // One walk over the form set.
  UINTN depth = 0;
  UINTN length = 0;
  for (const UINT8 *at = NextFormIdOpcode(FormSetOpcode, End, &depth, &length); at != nullptr;
       at = NextFormIdOpcode(at + length, End, &depth, &length)) {
    ReadFormIdOpcode(&reading, MakeFormIdNote(at, length));
    if (IfrHasScope(at)) ++depth;
  }
  return FinishFormIdTable(FirstPageIndex);
}

// ---- form-id notes --------------------------------------------------------------------------
// The page walk visits every opcode the table's walk would, in the same order, up to the END
// that closes the form set. While it notes them (gFormSetParse.NoteFormIds), what the table
// reads of the FORM, FORM_MAP and REF opcodes it meets is kept here, and the table is read from
// the notes after the walk: one walk over the form set instead of two, and no opcode of a large
// form set read again once it has left the cache.

// A list of the parse that doubles its buffer as it grows (256 elements to start with).
typedef struct {
  VOID *Items;
  UINTN Count;
  UINTN Capacity;
} PARSE_LIST;

static VOID FreeParseList(PARSE_LIST *List) {
  FreePool(List->Items);
  List->Items = nullptr;
  List->Count = List->Capacity = 0;
}

// Room for one more element of Size bytes at the end of the list; null, the list untouched,
// when memory is short.
static VOID *AppendToParseList(PARSE_LIST *List, UINTN Size) {
  if (List->Count == List->Capacity) {
    UINTN capacity = List->Capacity == 0 ? 256 : List->Capacity * 2;
    VOID *grown = AllocatePool(capacity * Size);
    if (grown == nullptr) return nullptr;
    if (List->Items != nullptr) memcpy(grown, List->Items, List->Count * Size);
    FreePool(List->Items);
    List->Items = grown;
    List->Capacity = capacity;
  }
  return (UINT8 *)List->Items + List->Count++ * Size;
}

static PARSE_LIST mFormIdNotes;   // of FORM_ID_NOTE

VOID NoteFormIdOpcode(const UINT8 *At) {
  if (!gFormSetParse.NoteFormIds) return;
  FORM_ID_NOTE *slot = (FORM_ID_NOTE *)AppendToParseList(&mFormIdNotes, sizeof(FORM_ID_NOTE));
  if (slot == nullptr) SpoilFormIdNotes();
  else *slot = MakeFormIdNote(At, IfrOpLength(At));
}

VOID EndFormIdNotes() { gFormSetParse.NoteFormIds = FALSE; }

// The records of the gotos whose destinations wait for the table, by offset in the control data
// and position on their page.
static PARSE_LIST mWaitingGotos;   // of NOTED_GOTO

// What placing the goto and resolving it after the join would read of its record and opcode,
// read now that both were just written and read (Kind 0 where the record is not at hand).
// Resolution changes a record only for a REF of 13 bytes or of 33 and more: a shorter one
// names a form of its own form set, whose question id its record already holds.
static VOID ReadNotedGoto(NOTED_GOTO *Note) {
  Note->FormId = 0;
  Note->Kind = 0;
  if (gControlDataPiece.Buffer == nullptr || (UINT64)Note->Offset + sizeof(CONTROL_INFO) > gControlDataPiece.Capacity) return;
  const CONTROL_INFO *control = (const CONTROL_INFO *)(gControlDataPiece.Buffer + Note->Offset);
  const UINT8 *op = (const UINT8 *)(UINTN)control->OpcodeAddress;
  if (op == nullptr || op[0] != EFI_IFR_REF_OP) {
    Note->Kind = GOTO_NOTE_NO_FORM | GOTO_NOTE_RESOLVED;
    return;
  }
  const UINTN length = IfrOpLength(op);
  const BOOLEAN unchanged = length != 13 && length < 33;
  Note->Kind = (UINT8)((length >= 15 ? GOTO_NOTE_FORM : GOTO_NOTE_NO_FORM) | (unchanged ? GOTO_NOTE_RESOLVED : 0) |
                       ((control->Flags & CONTROL_FLAG_REFRESH_GROUP) ? GOTO_NOTE_REFRESH : 0));
  if (length >= 15) Note->FormId = IfrU16(op, 13);
}

VOID NoteWaitingGoto(UINT32 Offset) {
  NOTED_GOTO *slot = (NOTED_GOTO *)AppendToParseList(&mWaitingGotos, sizeof(NOTED_GOTO));
  if (slot == nullptr) {
    gFormSetParse.WaitingGotosLost = TRUE;
    return;
  }
  slot->Offset = Offset;
  const UINT8 *page = gFormSetParse.BuildingPage != nullptr ? *gFormSetParse.BuildingPage : nullptr;
  slot->Position = page != nullptr ? ((const PAGE_INFO *)page)->ControlCount : GOTO_POSITION_UNKNOWN;
  ReadNotedGoto(slot);
}

VOID SpoilFormIdNotes() {
  gFormSetParse.NoteFormIds = FALSE;
  gFormSetParse.FormIdNotesSpoiled = TRUE;
}

static EFI_STATUS BuildFormIdTableFromNotes(UINT16 FirstPageIndex) {
  FORM_ID_READING reading;
  EFI_STATUS status = BeginFormIdTable(FirstPageIndex, &reading);
  if (EFI_ERROR(status)) return status;
  const FORM_ID_NOTE *notes = (const FORM_ID_NOTE *)mFormIdNotes.Items;
  for (UINTN i = 0; i < mFormIdNotes.Count; ++i) ReadFormIdOpcode(&reading, notes[i]);
  return FinishFormIdTable(FirstPageIndex);
}

static VOID NoteTableOpcode(const UINT8 *At) {
  if (At[0] == EFI_IFR_FORM_OP || At[0] == EFI_IFR_FORM_MAP_OP || At[0] == EFI_IFR_REF_OP) NoteFormIdOpcode(At);
}

const UINT8 *SkipScopeNoting(const UINT8 *Op, const UINT8 *End, UINTN LevelDepth) {
  if (!gFormSetParse.NoteFormIds) return IfrSkipScope(Op, End);
  const UINT8 *after = IfrSkipScopeVisiting(Op, End, NoteTableOpcode);
  if (after != nullptr && IfrHasScope(Op) && LevelDepth == 0) EndFormIdNotes();
  return after;
}

UINT16 FindPageByFormId(UINT16 FormId) {
  FORM_ID_ENTRY *entry = FindFormIdEntry(FormId);
  return entry == nullptr ? 0 : entry->PageIndex;
}

VOID RemapFormIdTableForReusedPage(UINT16 FormId, UINT16 Given, UINT16 Reused) {
  for (UINTN i = 0; i < mFormIdCount; ++i) {
    FORM_ID_ENTRY *entry = &mFormIds[i];
    if (entry->FormId == FormId) entry->PageIndex = Reused;
    else if (entry->PageIndex > Given) --entry->PageIndex;
    if (entry->ParentPageIndex == Given) entry->ParentPageIndex = Reused;
    else if (entry->ParentPageIndex > Given) --entry->ParentPageIndex;
  }
  // The page index of every entry changed: index them again.
  if (mPageEntries != nullptr) memset(mPageEntries, 0, mPageEntryCount * sizeof(UINT32));
  for (UINTN i = 0; i < mFormIdCount; ++i) SetEntryPage(&mFormIds[i], mFormIds[i].PageIndex);
}

UINT16 FormIdParentOfPage(UINT16 PageIndex) {
  FORM_ID_ENTRY *entry = FindPageEntry(PageIndex);
  return entry == nullptr ? 0 : entry->ParentPageIndex;
}

UINT16 NextPageIndex() {
  UINTN used = gPageOffsetsPiece.Used / 4;
  return used == 0 ? 1 : (UINT16)used;
}

// ---- form-set GUIDs and variables -----------------------------------------------------------

EFI_STATUS FindOrAddFormSetGuid(const EFI_GUID *Guid, UINT16 Class, UINT16 SubClass, UINT16 *Index) {
  UINTN count = gFormSetRecordsPiece.Used / sizeof(FORMSET_GUID_INFO);
  for (UINTN i = 0; i < count; ++i) {
    FORMSET_GUID_INFO *record = (FORMSET_GUID_INFO *)(gFormSetRecordsPiece.Buffer + i * sizeof(FORMSET_GUID_INFO));
    if (record->Class == Class && record->SubClass == SubClass && EngineGuidEqual(&record->Guid, Guid)) {
      *Index = (UINT16)i;
      return EFI_SUCCESS;
    }
  }
  FORMSET_GUID_INFO record;
  memcpy(&record.Guid, Guid, sizeof(EFI_GUID));
  record.Class = Class;
  record.SubClass = SubClass;
  EFI_STATUS status = AppendFormSetGuid(&record);
  if (EFI_ERROR(status)) return status;
  *Index = (UINT16)count;
  return EFI_SUCCESS;
}

BOOLEAN FindSetupVariable(const EFI_GUID *Guid, UINT32 *Index) {
  UINT32 count = GetParseVariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_INFO *variable = GetParseVariable(i);
    if (variable == nullptr || !EngineGuidEqual(&variable->VendorGuid, Guid)) continue;
    if (memcmp(variable->Name, u"Setup", 12) == 0 || memcmp(variable->Name, u"setup", 12) == 0) {
      if (Index != nullptr) *Index = i;
      return TRUE;
    }
  }
  return FALSE;
}

// ---- known GUIDs (form sets of the compiled pages) ------------------------------------------

EFI_GUID *gKnownFormSetGuids;
UINTN gKnownFormSetGuidCount;

static BOOLEAN IsKnownFormSetGuid(const EFI_GUID *Guid) {
  for (UINTN i = 0; i < gKnownFormSetGuidCount; ++i)
    if (EngineGuidEqual(&gKnownFormSetGuids[i], Guid)) return TRUE;
  return FALSE;
}

// ---- one form set ---------------------------------------------------------------------------

static UINT8 *mPageScratch;
static UINTN mPageScratchCapacity;

static VOID FreePageScratch() {
  FreePool(mPageScratch);
  mPageScratch = nullptr;
  mPageScratchCapacity = 0;
}

// The page's parent from the form-id table, and what follows from it: a form no other form of
// its set leads to is the set's hidden page, titled by the form set and, outside SendForm, a
// top-level page (a driver-health form set's refuses the parse).
static EFI_STATUS PlacePage(PAGE_INFO *Head) {
  PAGE_INFO &head = *Head;
  head.ParentPageIndex = FormIdParentOfPage(head.PageIndex);
  EFI_STATUS result = EFI_SUCCESS;
  const BOOLEAN driverHealth = gFormSetParse.DriverHealthFormSet;
  const BOOLEAN userCredential = gFormSetParse.UserCredentialFormSet;
  if (!gFormSetParse.KnownFormSet && head.ParentPageIndex == 0) {
    head.TitleToken = gFormSetParse.FormSetTitle;
    head.Flags |= PAGE_FLAG_HIDDEN;
    if (!gParseInSendForm) {
      if (!driverHealth && !userCredential) {
        head.Flags |= PAGE_FLAG_TOP_LEVEL;
        head.ParentPageIndex = gDefaultParentPage;
      }
      if (driverHealth) result = EFI_ABORTED;
    } else if (head.ParentPageIndex == 0) {
      if (gParseFormSetGuid != nullptr) {
        if (EngineGuidEqual(gParseFormSetGuid, &gFormSetParse.FormSetGuid)) head.Flags &= ~PAGE_FLAG_HIDDEN;
      } else if (!driverHealth && !userCredential) {
        head.Flags &= ~PAGE_FLAG_HIDDEN;
      }
    }
  }
  return result;
}

// A goto record waiting for its destination, the form FormId, gets it from the table, and so
// does the copy that a refresh event keeps of a record in a refresh group.
static VOID SetGotoDestination(CONTROL_INFO *Control, UINT16 FormId, BOOLEAN RefreshGroup, UINTN FirstRefreshEvent) {
  Control->DestinationPage = FindPageByFormId(FormId);
  if (!RefreshGroup) return;
  for (UINTN e = FirstRefreshEvent; e < gRefreshEventCount; ++e) {
    CONTROL_INFO *copy = (CONTROL_INFO *)gRefreshEvents[e].Buffer;
    if (copy != nullptr && copy->OpcodeAddress == Control->OpcodeAddress && copy->HiiHandle == Control->HiiHandle)
      copy->DestinationPage = Control->DestinationPage;
  }
}

static VOID SetWaitingGotoDestination(CONTROL_INFO *Control, UINTN FirstRefreshEvent) {
  const UINT8 *op = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  if (op == nullptr || op[0] != EFI_IFR_REF_OP || IfrOpLength(op) < 15) return;
  SetGotoDestination(Control, IfrU16(op, 13), (Control->Flags & CONTROL_FLAG_REFRESH_GROUP) != 0, FirstRefreshEvent);
}

#define PLACE_FETCH_AHEAD 8u

// After a walk whose table was read from its notes: the pages from FirstPage on get their
// places, and the gotos among them their destinations (every record of the pages is looked at
// when the list of waiting gotos could not be kept).
static VOID PlaceBuiltPages(UINT16 FirstPage, UINTN FirstRefreshEvent) {
  for (UINT32 p = FirstPage; p < NextPageIndex(); ++p) {
    // The pages of a big form set were built long before the table: their heads are fetched a
    // few ahead.
    if ((UINT64)p + PLACE_FETCH_AHEAD < gPageOffsetsPiece.Used / 4) {
      UINT32 ahead;
      memcpy(&ahead, gPageOffsetsPiece.Buffer + ((UINTN)p + PLACE_FETCH_AHEAD) * 4, 4);
      if (ahead < gPageRecordsPiece.Used) __builtin_prefetch(gPageRecordsPiece.Buffer + ahead, 1);
    }
    PAGE_INFO *page = PiecePage(p);
    if (page == nullptr) continue;
    PlacePage(page);
    for (UINT32 c = 0; gFormSetParse.WaitingGotosLost && c < page->ControlCount; ++c) {
      CONTROL_INFO *control = PieceControl(page, c);
      if (control != nullptr) SetWaitingGotoDestination(control, FirstRefreshEvent);
    }
  }
  const NOTED_GOTO *gotos = (const NOTED_GOTO *)mWaitingGotos.Items;
  for (UINTN i = 0; !gFormSetParse.WaitingGotosLost && i < mWaitingGotos.Count; ++i) {
    // Their records are written out of order with the walk long past them: fetched ahead.
    if (i + PLACE_FETCH_AHEAD < mWaitingGotos.Count && (UINT64)gotos[i + PLACE_FETCH_AHEAD].Offset < gControlDataPiece.Used)
      __builtin_prefetch(gControlDataPiece.Buffer + gotos[i + PLACE_FETCH_AHEAD].Offset, 1);
    if ((UINT64)gotos[i].Offset + sizeof(CONTROL_INFO) > gControlDataPiece.Used || (gotos[i].Kind & GOTO_NOTE_NO_FORM)) continue;
    CONTROL_INFO *control = (CONTROL_INFO *)(gControlDataPiece.Buffer + gotos[i].Offset);
    // From the note alone: the record is written, not read.
    if (gotos[i].Kind & GOTO_NOTE_FORM)
      SetGotoDestination(control, gotos[i].FormId, (gotos[i].Kind & GOTO_NOTE_REFRESH) != 0, FirstRefreshEvent);
    else SetWaitingGotoDestination(control, FirstRefreshEvent);
  }
}

static EFI_STATUS BuildPage(FORMSET_ENTRY *Entry, const UINT8 *Form, const UINT8 *End, UINTN *Consumed) {
  *Consumed = IfrCheckedLength(Form, End);
  UINT8 first[PAGE_FIRST_ALLOCATION] = {0};
  PAGE_INFO &head = *(PAGE_INFO *)first;
  head.HiiHandle = Entry->HiiHandle;
  head.FormId = IfrU16(Form, 2);
  gFormSetParse.StandardFormMap = FALSE;
  gFormSetParse.PageFlags = 0;
  if (Form[0] == EFI_IFR_FORM_OP) {
    head.TitleToken = IfrU16(Form, 4);
  } else {
    UINTN length = IfrOpLength(Form);
    if (length < 22) return EFI_INVALID_PARAMETER;
    // Methods of 18 bytes {title, method GUID}; the standard one wins.
    head.TitleToken = IfrU16(Form, 4);
    for (UINTN at = 4; at + 18 <= length; at += 18) {
      EFI_GUID method;
      memcpy(&method, Form + at + 2, sizeof(method));
      if (EngineGuidEqual(&method, &kStandardFormMethod)) {
        head.TitleToken = IfrU16(Form, at);
        gFormSetParse.StandardFormMap = TRUE;
        head.Flags |= PAGE_FLAG_STANDARD_MAP;
        break;
      }
    }
  }
  head.PageIndex = NextPageIndex();
  // Records are only appended while the form set is parsed: the one found for a class and
  // subclass stays the first that matches.
  if (!gFormSetParse.PageGuidIndexKept || gFormSetParse.PageGuidClass != gFormSetParse.Class ||
      gFormSetParse.PageGuidSubClass != gFormSetParse.SubClass) {
    EFI_STATUS status = FindOrAddFormSetGuid(&gFormSetParse.FormSetGuid, gFormSetParse.Class, gFormSetParse.SubClass,
                                             &gFormSetParse.PageGuidIndex);
    if (EFI_ERROR(status)) {
      gFormSetParse.PageGuidIndexKept = FALSE;
      return status;
    }
    gFormSetParse.PageGuidIndexKept = TRUE;
    gFormSetParse.PageGuidClass = gFormSetParse.Class;
    gFormSetParse.PageGuidSubClass = gFormSetParse.SubClass;
  }
  head.FormSetGuidIndex = gFormSetParse.PageGuidIndex;
  EFI_STATUS status = EFI_SUCCESS;
  // With the table read after the walk, the page is placed once the table is there.
  EFI_STATUS result = gFormSetParse.FormIdTableDeferred ? EFI_SUCCESS : PlacePage(&head);

  // The pages of a form set are built one after the other in one buffer, which keeps the size
  // that the largest page so far gave it; each page starts as a fresh 40-byte one would.
  PAGE_BUILD page = {nullptr, 0, 0};
  if (mPageScratch != nullptr && mPageScratchCapacity >= PAGE_FIRST_ALLOCATION) {
    memcpy(mPageScratch, first, PAGE_FIRST_ALLOCATION);
    page.Buffer = mPageScratch;
    page.Capacity = mPageScratchCapacity;
    page.Used = PAGE_HEAD_SIZE;
  } else {
    status = AppendToGrowableBuffer(&page.Buffer, &page.Capacity, &page.Used, first, PAGE_FIRST_ALLOCATION);
    if (EFI_ERROR(status)) return status;
  }
  mPageScratch = nullptr;
  const UINTN firstGoto = mWaitingGotos.Count;
  gFormSetParse.BuildingPage = &page.Buffer;
  *Consumed = ParseFormOpcodes(Entry->HiiHandle, Form, (UINTN)(End - Form), &page);
  gFormSetParse.BuildingPage = nullptr;
  PAGE_INFO *built = (PAGE_INFO *)page.Buffer;
  built->Flags |= gFormSetParse.PageFlags;
  status = AppendPageRecord(page.Buffer, page.Used < PAGE_FIRST_ALLOCATION ? PAGE_FIRST_ALLOCATION : page.Used);
  // Every goto of a page built while the table waits is noted (a reparse may put the page in
  // the place of a removed one, so its index is not known here).
  if (!EFI_ERROR(status) && TakingGotoNotes() && !gReparseInProgress && gFormSetParse.FormIdTableDeferred &&
      !gFormSetParse.WaitingGotosLost)
    NotePageGotos((UINT32)NextPageIndex() - 1, built,
                  mWaitingGotos.Items == nullptr ? nullptr : (const NOTED_GOTO *)mWaitingGotos.Items + firstGoto,
                  mWaitingGotos.Count - firstGoto);
  UINT32 controls = built->ControlCount;
  mPageScratch = page.Buffer;
  mPageScratchCapacity = page.Capacity;
  gFormSetParse.StandardFormMap = FALSE;
  if (EFI_ERROR(status)) return status;
  if (controls > MAX_PAGE_CONTROLS) ShowFatalError(u"Reached BVX Maximum supported Controls");
  return result;
}

EFI_STATUS ParseFormSet(FORMSET_ENTRY *Entry) {
  if (Entry == nullptr || Entry->Package == nullptr || Entry->PackageSize < 4) return EFI_UNSUPPORTED;
  const UINT8 *package = Entry->Package;
  if (package[3] != 2) return EFI_UNSUPPORTED;
  UINTN length = (UINTN)package[0] | ((UINTN)package[1] << 8) | ((UINTN)package[2] << 16);
  if (length > Entry->PackageSize) length = Entry->PackageSize;
  const UINT8 *end = package + length;
  memset(&gFormSetParse, 0, sizeof(gFormSetParse));
  gFormSetParse.HiiHandle = Entry->HiiHandle;
  gFormSetParse.PackageStart = package;
  gFormSetParse.PackageEnd = end;
  gFormSetParse.Class = Entry->Class;
  gFormSetParse.SubClass = Entry->SubClass;

  EFI_STATUS result = EFI_SUCCESS;
  UINTN depth = 0;
  UINTN conditionDepth = 0;   // depth at which the form-set-level condition opened
  BOOLEAN inFormSet = FALSE;
  const UINT8 *formSetOpcode = nullptr;
  UINT16 firstPage = 0;
  UINTN firstRefreshEvent = 0;
  const UINT8 *at = package + 4;
  while (at < end) {
    UINTN opLength = IfrCheckedLength(at, end);
    if (opLength == 0) {
      ++gIfrParseStats.MalformedWalks;
      result = EFI_VOLUME_CORRUPTED;
      break;
    }
    UINT8 op = at[0];
    if (!IsKnownIfrOpcode(op)) ++gIfrParseStats.UnknownOpcodes;
    if (op == EFI_IFR_FORM_SET_OP && !inFormSet) {
      if (opLength < 39 || (at[22] & EFI_IFR_FORM_SET_CLASS_GUID_COUNT) == 0) {
        if (opLength < 24) ++gIfrParseStats.ShortOpcodes;
        result = EFI_ABORTED;
        break;
      }
      EFI_GUID classGuid;
      memcpy(&classGuid, at + 23, sizeof(classGuid));
      if (!EngineGuidEqual(&classGuid, &kPlatformSetupFormSet) && !EngineGuidEqual(&classGuid, &kDriverHealthFormSet)) {
        result = EFI_ABORTED;
        break;
      }
      inFormSet = TRUE;
      memcpy(&gFormSetParse.FormSetGuid, at + 2, sizeof(EFI_GUID));
      gFormSetParse.DriverHealthFormSet = EngineGuidEqual(&gFormSetParse.FormSetGuid, &kDriverHealthFormSet);
      gFormSetParse.UserCredentialFormSet = EngineGuidEqual(&gFormSetParse.FormSetGuid, &kUserCredentialFormSet);
      gFormSetParse.KnownFormSet = IsKnownFormSetGuid(&gFormSetParse.FormSetGuid);
      gFormSetParse.FormSetTitle = IfrU16(at, 18);
      if (!FindSetupVariable(&gFormSetParse.FormSetGuid, nullptr)) {
        VARIABLE_INFO setup;
        memset(&setup, 0, sizeof(setup));
        memcpy(&setup.VendorGuid, &gFormSetParse.FormSetGuid, sizeof(EFI_GUID));
        memcpy(setup.Name, u"Setup", 12);
        setup.Attributes = 7;
        AppendVariableRecord(&setup);
      }
      UINT16 first = NextPageIndex();
      formSetOpcode = at;
      firstPage = first;
      firstRefreshEvent = gRefreshEventCount;
      // The form-id table is read from what the page walk notes, but where pages are placed
      // as they are built: in a reparse (pages are reused as they come) and for driver health
      // (a page's place can refuse the whole form set).
      if (!gReparseInProgress && !gFormSetParse.DriverHealthFormSet) {
        gFormSetParse.FormIdTableDeferred = TRUE;
        gFormSetParse.NoteFormIds = TRUE;
        mFormIdNotes.Count = 0;
      } else {
        EFI_STATUS status = BuildFormIdTable(at, end, first);
        if (EFI_ERROR(status)) {
          result = status;
          break;
        }
      }
      AppendRootGoto(Entry->HiiHandle, first, nullptr);
      if (IfrHasScope(at)) ++depth;
      at += opLength;
      continue;
    }
    if (!inFormSet) {
      // Opcodes before the FORM_SET have no form set to belong to.
      at += opLength;
      continue;
    }
    switch (op) {
      case EFI_IFR_SUPPRESS_IF_OP:
      case EFI_IFR_GRAY_OUT_IF_OP:
      case EFI_IFR_DISABLE_IF_OP:
        if (IfrHasScope(at)) {
          if (gFormSetParse.FormSetCondition == nullptr) {
            gFormSetParse.FormSetCondition = at;
            conditionDepth = depth;
          }
          ++depth;
        }
        at += opLength;
        continue;
      case EFI_IFR_VARSTORE_OP:
      case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      case EFI_IFR_VARSTORE_EFI_OP:
        AddVariableStore(at, Entry->HiiHandle);
        break;
      case EFI_IFR_GUID_OP:
        if (opLength >= 21 && at[18] == 3) gFormSetParse.Class = IfrU16(at, 19);
        if (opLength >= 21 && at[18] == 4) gFormSetParse.SubClass = IfrU16(at, 19);
        break;
      case EFI_IFR_FORM_OP:
      case EFI_IFR_FORM_MAP_OP: {
        if (opLength < IfrMinimumLength(op)) {
          ++gIfrParseStats.ShortOpcodes;
          if (op == EFI_IFR_FORM_MAP_OP) result = EFI_INVALID_PARAMETER;
          NoteFormIdOpcode(at);   // too short for a page, but the table may still number it
          const UINT8 *after = SkipScopeNoting(at, end, depth);
          if (after == nullptr) {
            ++gIfrParseStats.MalformedWalks;
            at = end;
          } else {
            at = after;
          }
          continue;
        }
        UINTN consumed = 0;
        gFormSetParse.FormDepth = depth;
        EFI_STATUS status = BuildPage(Entry, at, end, &consumed);
        if (EFI_ERROR(status) && status != EFI_ABORTED) SpoilFormIdNotes();   // the walk may not have noted the form
        if (status == EFI_ABORTED) result = EFI_ABORTED;
        else if (EFI_ERROR(status) && !EFI_ERROR(result)) result = status;
        if (consumed == 0) consumed = opLength;
        at += consumed;
        continue;
      }
      case EFI_IFR_END_OP:
        if (depth <= 1) EndFormIdNotes();   // the table's walk ends at this END
        if (depth == 0) break;
        --depth;
        if (gFormSetParse.FormSetCondition != nullptr && depth == conditionDepth) gFormSetParse.FormSetCondition = nullptr;
        if (depth == 0) {
          // The END of the FORM_SET: the walk ends here. A second form set in the same
          // package is not parsed.
          at = end;
          continue;
        }
        at += opLength;
        continue;
      case EFI_IFR_REF_OP:
        NoteFormIdOpcode(at);
        break;
      default:
        break;
    }
    if (IfrHasScope(at)) ++depth;
    at += opLength;
  }
  if (gFormSetParse.FormIdTableDeferred) {
    // The walk's notes hold the table's opcodes unless it met something it could not note
    // (memory ran short); then the table is read from the form set itself.
    gFormSetParse.NoteFormIds = FALSE;
    EFI_STATUS status = gFormSetParse.FormIdNotesSpoiled ? BuildFormIdTable(formSetOpcode, end, firstPage)
                                                          : BuildFormIdTableFromNotes(firstPage);
    if (EFI_ERROR(status)) result = status;
    else PlaceBuiltPages(firstPage, firstRefreshEvent);
  }
  FreeParseList(&mFormIdNotes);
  FreeParseList(&mWaitingGotos);
  FreeFormIdTable();
  FreePageScratch();
  ClearVariableStoreMap();
  gFormSetParse.FormSetCondition = nullptr;
  Entry->Parsed = 1;
  return result;
}

// ---- defaults from the forms ----------------------------------------------------------------

// One control's default slot into the cache, at its question's storage offset and width (a
// narrower default is zero-filled to the width).
static EFI_STATUS WriteIfrDefault(VARIABLE_CACHE_ENTRY *Cache, CONTROL_INFO *Control, UINT64 HiiHandle, UINTN Flags) {
  const UINT32 index = Control->VariableIndex;
  VARIABLE_INFO *variable = GetVariableInfo(index);
  if (variable == nullptr || IsDirectVariable(index, variable)) return EFI_SUCCESS;
  const UINT8 *op = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  const UINT16 offset = GetQuestionStorageOffsetForHandle(op, HiiHandle);
  const UINT16 width = GetQuestionStorageWidth(op);
  if (width == 0 || offset == 0xFFFF) return EFI_SUCCESS;
  UINT8 *value = (UINT8 *)AllocateZeroPool(width);
  if (value == nullptr) return EFI_OUT_OF_RESOURCES;
  const UINT8 *slot = (Flags & IFR_DEFAULTS_FAIL_SAFE) ? ControlFailSafeDefault(Control) : ControlOptimizedDefault(Control);
  memcpy(value, slot, Control->DefaultWidth < width ? Control->DefaultWidth : width);
  EFI_STATUS status = AccessCachedVariable(TRUE, Cache, index, offset, width, value);
  FreePool(value);
  return status == EFI_OUT_OF_RESOURCES ? status : EFI_SUCCESS;
}

EFI_STATUS LoadIfrDefaults(VARIABLE_CACHE_ENTRY **Cache, UINTN Flags) {
  if (Cache == nullptr) return EFI_INVALID_PARAMETER;
  VARIABLE_CACHE_ENTRY *cache = nullptr;
  EFI_STATUS status = LoadNvramSnapshot(&cache);
  for (UINT32 p = 0; p < GetPageCount() && !EFI_ERROR(status); ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page == nullptr || page->HiiHandle == 0 || page->HiiHandle == PAGE_REMOVED_HANDLE) continue;
    for (UINT32 c = 0; c < page->ControlCount && !EFI_ERROR(status); ++c) {
      CONTROL_INFO *control = GetPageControl(page, c);
      if (control != nullptr && control->DefaultWidth != 0 && control->OpcodeAddress != 0)
        status = WriteIfrDefault(cache, control, page->HiiHandle, Flags);
    }
  }
  if (EFI_ERROR(status)) {
    FreeCacheArray(cache, GetVariableCount());
    cache = nullptr;
  }
  *Cache = cache;
  return status;
}
