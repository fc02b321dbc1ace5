// Form-set parsing: turns the installed HII forms packages and the compiled setup data into
// the run-time page, control, variable and form-set GUID tables.
#pragma once

#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Uefi.h"

// One form set taking part in a parse.
typedef struct {
  UINT8 *Package;        // private copy of the forms package, 4-byte header first
  UINT64 HiiHandle;      // 0 when the export failed
  UINT16 Class;
  UINT64 ExportSize;     // non-zero: the package copy belongs to the entry
  UINT8 Parsed;
  UINT16 SubClass;
  UINTN PackageSize;     // bytes of the copy (the walk never passes them)
  UINT8 *ExportBuffer;   // the pool buffer the copy lies in; null: the copy's own
} FORMSET_ENTRY;

// The pool buffer of the entry's package copy, for FreePool.
inline UINT8 *EntryPackageBuffer(const FORMSET_ENTRY *Entry) {
  return Entry->ExportBuffer != nullptr ? Entry->ExportBuffer : Entry->Package;
}

// What the parse met that it could not use; the dump prints it.
typedef struct {
  UINT32 UnknownOpcodes;     // counted and skipped by their length
  UINT32 ShortOpcodes;       // too short for their fixed fields: skipped
  UINT32 MalformedWalks;     // a length below 2 or past the end ended a walk
  UINT32 RefusedVarStores;   // names longer than the name field, short opcodes
  UINT32 VariableLimitHits;  // variables refused once the list was full
} IFR_PARSE_STATS;
extern IFR_PARSE_STATS gIfrParseStats;

// Restriction of the parse that SendForm sets: these handles only, and the form set GUID.
extern EFI_HII_HANDLE *gParseHandles;
extern UINTN gParseHandleCount;
extern EFI_GUID *gParseFormSetGuid;
extern BOOLEAN gParseInSendForm;

extern FORMSET_ENTRY *gFormSetEntries;
extern EFI_HANDLE gFormPackageNotifyHandles[3];
extern BOOLEAN gFormsParsed;                // run-time tables of a parse exist
extern EFI_GUID *gKnownFormSetGuids;
extern UINTN gKnownFormSetGuidCount;
extern UINTN gFormSetEntryCount;       // kept handles + 1 (the engine's own entry last)

EFI_STATUS ParseAllFormSets();
EFI_STATUS ParseFormSet(FORMSET_ENTRY *Entry);
BOOLEAN FindSetupVariable(const EFI_GUID *Guid, UINT32 *Index);
EFI_STATUS BuildFormIdTable(const UINT8 *FormSetOpcode, const UINT8 *End, UINT16 FirstPageIndex);
UINT16 FindPageByFormId(UINT16 FormId);
// A page of the form set being parsed took the place of a removed page (Reused) instead of the
// index Given that the table planned for it: the form maps to Reused, parents Given become
// Reused, and page indices and parents above Given go down by one.
VOID RemapFormIdTableForReusedPage(UINT16 FormId, UINT16 Given, UINT16 Reused);
EFI_STATUS FindOrAddFormSetGuid(const EFI_GUID *Guid, UINT16 Class, UINT16 SubClass, UINT16 *Index);
UINTN FindFormSetIndex(const FORMSET_GUID_INFO *Info, UINT16 Class, UINT16 SubClass, UINT16 FormId);
// A new cache array (one entry per variable; FreeCacheArray) of what storage holds, with the
// controls' default slots of every routed variable written over it: the fail-safe slots with
// IFR_DEFAULTS_FAIL_SAFE in Flags, else the optimized ones.
#define IFR_DEFAULTS_FAIL_SAFE 0x20u
EFI_STATUS LoadIfrDefaults(VARIABLE_CACHE_ENTRY **Cache, UINTN Flags);

// ---- shared by the parse's files ------------------------------------------------------------
// Parent page index of a page built from the current form set.
UINT16 FormIdParentOfPage(UINT16 PageIndex);
VOID FreeFormIdTable();
// Index the next appended page gets (1 while only the root page exists).
UINT16 NextPageIndex();
// The form set whose forms are being parsed.
typedef struct {
  UINT64 HiiHandle;
  const UINT8 *PackageStart;
  const UINT8 *PackageEnd;
  EFI_GUID FormSetGuid;
  UINT16 FormSetTitle;
  UINT16 Class;
  UINT16 SubClass;
  const UINT8 *FormSetCondition;   // open form-set-level condition, or null
  UINT32 PageFlags;                // flags the form's opcodes add to its page
  BOOLEAN StandardFormMap;         // the form is a FORM_MAP with the standard method
  BOOLEAN FormIdTableDeferred;     // the form-id table is read after the walk, from its notes
  BOOLEAN NoteFormIds;             // the walk notes the table's opcodes (NoteFormIdOpcode)
  BOOLEAN FormIdNotesSpoiled;      // the notes are incomplete: the table is read from the bytes
  BOOLEAN WaitingGotosLost;        // NoteWaitingGoto ran out of memory: every record is looked at
  UINT8 *const *BuildingPage;      // the buffer of the page being built, or null
  UINTN FormDepth;                 // scopes open at the form-set level around the form
  // What every page of the form set asks, answered once: its kind by GUID, and its form-set GUID
  // record for the class and subclass of the last page built.
  BOOLEAN DriverHealthFormSet;
  BOOLEAN UserCredentialFormSet;
  BOOLEAN KnownFormSet;            // the form set of a compiled page
  BOOLEAN PageGuidIndexKept;
  UINT16 PageGuidIndex;
  UINT16 PageGuidClass;
  UINT16 PageGuidSubClass;
} FORMSET_PARSE_STATE;
// The form-id table's opcodes (FORM, FORM_MAP and REF), noted by the page walk in the order of
// the form set while gFormSetParse.NoteFormIds holds; EndFormIdNotes where the table's own walk
// would end (an END outside every scope but the form set's); SpoilFormIdNotes where the page
// walk leaves opcodes unvisited that the table's walk would read.
VOID NoteFormIdOpcode(const UINT8 *At);
VOID EndFormIdNotes();
VOID SpoilFormIdNotes();
// A goto record (at Offset in the control data) built while the table waits: its destination is
// set once the table is read. Every goto record built while the table waits must be noted, just
// before its offset goes onto the page being built: the resolution of gotos after the join
// reads only the noted gotos of such a page.
VOID NoteWaitingGoto(UINT32 Offset);
// IfrSkipScope for a scope that the page walk passes over unread (too short an opcode), its
// table opcodes noted as far as the walk gets; LevelDepth counts the scopes open around Op (the
// END that closes Op's scope ends the table's walk when none is).
const UINT8 *SkipScopeNoting(const UINT8 *Op, const UINT8 *End, UINTN LevelDepth);
extern FORMSET_PARSE_STATE gFormSetParse;

// The root page under construction and the root-entry counter.
extern UINT8 *gRootPage;
extern UINTN gRootPageCapacity;
extern UINTN gRootPageUsed;
extern UINT32 gRootEntryCount;
