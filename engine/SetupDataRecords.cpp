// The setup-data tables: validation of the compiled data, bounded list walks, the root-goto
// table, and the growable run-time pieces that form-set parsing appends to.
#include "engine/SetupData.h"

#include <string.h>

#include "engine/FormSetChanges.h"
#include "engine/Globals.h"
#include "post/PostServices.h"

// Checks a compiled setup-data image, points a set of shared table globals into it, and collects
// run-time records in separate growable buffers. `ValidateSetupData` has to accept the image
// before `BindCompiledSetupData` runs, because binding follows the header's offsets without
// checking them. The getters then walk the current lists through bounded lookups that give null or
// zero for anything out of range. The append functions write to the growable pieces, and only the
// control-data append also updates a current table pointer. `ResetSetupDataTables` clears the
// table globals without freeing memory, while `FreeGrowablePieces` releases the pieces.
UINT8 *gSetupData;
UINTN gSetupDataSize;
SETUP_DATA_HEADER *gSetupDataHeader;
UINTN gSetupDataHeaderSize;
SETUP_APPLICATION_RECORD *gApplicationRecord;
UINT8 *gPageList;
UINTN gPageListSize;
UINT8 *gCompiledPageList;
UINTN gCompiledPageListSize;
UINT8 *gCompiledControlData;
UINTN gCompiledControlDataSize;
UINT8 *gCompiledVariableList;
UINTN gCompiledVariableListSize;
UINT8 *gCompiledFormSetGuidList;
UINTN gCompiledFormSetGuidListSize;
UINT8 *gControlData;
UINTN gControlDataSize;
UINT8 *gVariableList;
// Goes up whenever this code replaces or clears `gVariableList`, and is never set back to zero
// here. A holder of an older number can therefore tell that the list was rebound, even if the new
// list has the same address.
UINT32 gVariableListGeneration;
UINTN gVariableListSize;
UINT8 *gFormSetGuidList;
UINTN gFormSetGuidListSize;
// Points at the first form-set record, from which the records are indexed as a plain array. It is
// null when the count is zero.
FORMSET_GUID_INFO *gFormSetGuidRecords;
UINTN gFormSetGuidRecordCount;
UINT8 *gPackageInfo;
UINTN gPackageInfoLength;
UINT8 *gSpecialGuidList;
UINTN gSpecialGuidListSize;
UINT32 gLastAddedVariableIndex;

// Control records have no offsets piece beside them: `AppendControlRecord` hands each record's
// offset back to its caller. Pages, variables and form sets each use a pair, one piece for the
// records and one for the 4-byte offsets into it.
GROWABLE_BUFFER gControlDataPiece;
GROWABLE_BUFFER gPageRecordsPiece;
GROWABLE_BUFFER gPageOffsetsPiece;
GROWABLE_BUFFER gVariableRecordsPiece;
GROWABLE_BUFFER gVariableOffsetsPiece;
GROWABLE_BUFFER gFormSetRecordsPiece;
GROWABLE_BUFFER gFormSetOffsetsPiece;
// While this is nonzero, control and page appends first try to fill a freed record, and
// `ReserveGrownControlRecord` refuses to hand out space at the tail.
UINT8 gReparseInProgress;

// All rows made with this macro share one form-set GUID and differ only in the form. Their handle
// stays 0, which `FindRootGotoEntry` takes as a match for any handle.
#define ROOT_GOTO_ROW(form) {{0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}}, form, {0}, 0}
const ROOT_GOTO_ENTRY gRootGotoTable[ROOT_GOTO_TABLE_ROWS] = {
    ROOT_GOTO_ROW(0x2713), ROOT_GOTO_ROW(0x2714), ROOT_GOTO_ROW(0x2719), ROOT_GOTO_ROW(0x271A),
    ROOT_GOTO_ROW(0x271D), ROOT_GOTO_ROW(0x271F), ROOT_GOTO_ROW(0x2721), ROOT_GOTO_ROW(0x2722),
    {{0, 0, 0, {0}}, 0, {0}, 0},
};

// Copies the bytes instead of casting the pointer, so the read is valid at any alignment.
static UINT32 ReadU32(const UINT8 *At) {
  UINT32 value;
  memcpy(&value, At, sizeof(value));
  return value;
}

static VOID WriteU32(UINT8 *At, UINT32 Value) { memcpy(At, &Value, sizeof(Value)); }

static BOOLEAN IsZeroGuid(const EFI_GUID *Guid) {
  static const EFI_GUID zero = {0, 0, 0, {0}};
  return EngineGuidEqual(Guid, &zero);
}

// Returns the row number, or -1 when nothing matches. Form and GUID must both agree, while the
// handle counts only in a row that names one.
INTN FindRootGotoEntry(const EFI_GUID *FormSetGuid, UINT16 FormId, UINT64 HiiHandle) {
  for (INTN row = 0; row < ROOT_GOTO_TABLE_ROWS; ++row) {
    const ROOT_GOTO_ENTRY *entry = &gRootGotoTable[row];
    // The closing row of zeros ends the table: it would match an all-zero GUID with form 0.
    if (IsZeroGuid(&entry->FormSetGuid) && entry->FormId == 0) break;
    if (entry->FormId != FormId || !EngineGuidEqual(&entry->FormSetGuid, FormSetGuid)) continue;
    if (entry->HiiHandle != 0 && entry->HiiHandle != HiiHandle) continue;
    return row;
  }
  return -1;
}

// ---- Bounded walks --------------------------------------------------------------------------

static BOOLEAN RangeInside(UINT64 Start, UINT64 Length, UINT64 Limit) { return Start <= Limit && Length <= Limit - Start; }

// A list is a 4-byte count followed by that many 4-byte offsets. In 12 bytes a count of 2 fits
// exactly; a count of 3 needs 12 bytes after the first 4, where only 8 remain, so the result is 0.
// Callers cannot tell such a list from an empty one.
UINT32 SetupListCount(const UINT8 *List, UINTN ListSize) {
  if (List == nullptr || ListSize < 4) return 0;
  UINT32 count = ReadU32(List);
  // A count whose offsets do not fit the list is no count at all.
  if (!RangeInside(4, (UINT64)count * 4, ListSize)) return 0;
  return count;
}

// `Base` and `Limit` describe the memory the offsets count from, which need not be the list: page
// offsets count from the whole data, variable offsets from their own list. Only the `RecordSize`
// bytes are checked, so a record with a variable tail needs a second check, as in `CheckedPage`.
// The result points into the live table, not to a copy.
VOID *SetupListRecord(const UINT8 *List, UINTN ListSize, const UINT8 *Base, UINTN Limit, UINT32 Index,
                      UINTN RecordSize) {
  if (Base == nullptr || Index >= SetupListCount(List, ListSize)) return nullptr;
  UINT32 offset = ReadU32(List + 4 + (UINTN)Index * 4);
  if (!RangeInside(offset, RecordSize, Limit)) return nullptr;
  return (VOID *)(Base + offset);
}

// Two default values of `DefaultWidth` bytes each follow the fixed part of a control, the
// fail-safe one first. With a width of 2 they start 0 and 2 bytes past `CONTROL_INFO`. A width of
// 0 means the record carries neither, so callers must be ready for null.
UINT8 *ControlFailSafeDefault(CONTROL_INFO *Control) {
  return Control->DefaultWidth == 0 ? nullptr : (UINT8 *)Control + sizeof(CONTROL_INFO);
}

UINT8 *ControlOptimizedDefault(CONTROL_INFO *Control) {
  return Control->DefaultWidth == 0 ? nullptr : (UINT8 *)Control + sizeof(CONTROL_INFO) + Control->DefaultWidth;
}

UINT32 GetPageCount() { return SetupListCount(gPageList, gPageListSize); }

// Works in two steps because the page's length depends on its own `ControlCount`. The head must be
// known to lie inside the limit before that count may be read, and only then can the offsets
// behind it be checked.
static PAGE_INFO *CheckedPage(const UINT8 *List, UINTN ListSize, const UINT8 *Base, UINTN Limit, UINT32 Index) {
  PAGE_INFO *page = (PAGE_INFO *)SetupListRecord(List, ListSize, Base, Limit, Index, PAGE_HEAD_SIZE);
  if (page == nullptr) return nullptr;
  UINT64 start = (UINT64)((const UINT8 *)page - Base);
  if (!RangeInside(start, PAGE_HEAD_SIZE + (UINT64)page->ControlCount * 4, Limit)) return nullptr;
  return page;
}

PAGE_INFO *GetPageInfo(UINT32 PageIndex) { return CheckedPage(gPageList, gPageListSize, gSetupData, gSetupDataSize, PageIndex); }

// Does no checking of its own: the page should come from `GetPageInfo`, and the index must stay
// below its `ControlCount`.
UINT32 *GetPageControlOffsets(PAGE_INFO *Page) { return (UINT32 *)((UINT8 *)Page + PAGE_HEAD_SIZE); }

UINT32 GetVariableCount() { return SetupListCount(gVariableList, gVariableListSize); }

// The record belongs to the list current at the time of the call, so a pointer kept across a
// rebind may refer to the old list.
VARIABLE_INFO *GetVariableInfo(UINT32 Index) {
  return (VARIABLE_INFO *)SetupListRecord(gVariableList, gVariableListSize, gVariableList, gVariableListSize, Index,
                                          sizeof(VARIABLE_INFO));
}

UINT32 GetFormSetGuidCount() { return (UINT32)gFormSetGuidRecordCount; }

// Indexes the array directly and does not consult the offsets in the form-set list. This is why
// validation also requires the whole array, counted from the first record, to fit the data.
FORMSET_GUID_INFO *GetFormSetGuidInfo(UINT32 Index) {
  if (gFormSetGuidRecords == nullptr || Index >= gFormSetGuidRecordCount) return nullptr;
  return &gFormSetGuidRecords[Index];
}

// The division drops a trailing piece shorter than one entry.
UINT32 GetPackageInfoCount() { return gPackageInfo == nullptr ? 0 : (UINT32)(gPackageInfoLength / sizeof(PACKAGE_INFO_ENTRY)); }

PACKAGE_INFO_ENTRY *GetPackageInfoEntry(UINT32 Index) {
  if (Index >= GetPackageInfoCount()) return nullptr;
  return (PACKAGE_INFO_ENTRY *)(gPackageInfo + (UINTN)Index * sizeof(PACKAGE_INFO_ENTRY));
}

UINT32 GetSpecialGuidCount() { return SetupListCount(gSpecialGuidList, gSpecialGuidListSize); }

SPECIAL_GUID_INFO *GetSpecialGuidRecord(UINT32 Index) {
  return (SPECIAL_GUID_INFO *)SetupListRecord(gSpecialGuidList, gSpecialGuidListSize, gSpecialGuidList,
                                              gSpecialGuidListSize, Index, sizeof(SPECIAL_GUID_INFO));
}

// ---- Compiled data --------------------------------------------------------------------------

// A list at ListOffset whose records of RecordSize bytes count from Base (BaseOffset in the data)
// and stand at multiples of Alignment (their fields are read in place: a variable's name and GUID
// go to GetVariable as they are).
static BOOLEAN ListInside(const UINT8 *Data, UINTN Size, UINT32 ListOffset, UINT64 BaseOffset, UINTN RecordSize,
                          UINTN Alignment) {
  if (!RangeInside(ListOffset, 4, Size) || ListOffset % 4 != 0) return FALSE;
  UINT32 count = ReadU32(Data + ListOffset);
  if (!RangeInside(ListOffset + 4ull, (UINT64)count * 4, Size)) return FALSE;
  for (UINT32 i = 0; i < count; ++i) {
    UINT64 at = BaseOffset + ReadU32(Data + ListOffset + 4 + (UINTN)i * 4);
    if (!RangeInside(at, RecordSize, Size) || at % Alignment != 0) return FALSE;
  }
  return TRUE;
}

// Compiled records name no run-time HII handle (form sets claim them at the parse), and their
// opcode and condition offsets lie in a package, whose length has 24 bits.
// Bytes [Start, End) of the compiled data that the engine writes into.
typedef struct {
  UINT64 Start;
  UINT64 End;
} WRITTEN_AREA;

// Both ranges are half-open, so neighbours that merely touch do not overlap: [0, 8) and [8, 12)
// are separate because 8 < 8 is false.
static BOOLEAN Overlaps(WRITTEN_AREA Area, UINT64 Start, UINT64 End) { return Start < Area.End && Area.Start < End; }

// Expects an array of exactly two areas, the application record and the span of the variable
// records.
static BOOLEAN Written(const WRITTEN_AREA *Areas, UINT64 Start, UINT64 End) {
  return Overlaps(Areas[0], Start, End) || Overlaps(Areas[1], Start, End);
}

// From a list's count to the end of its last record (its records count from the list).
static UINT64 ListEnd(const UINT8 *Data, UINT32 ListOffset, UINTN RecordSize) {
  const UINT32 count = ReadU32(Data + ListOffset);
  UINT64 end = ListOffset + 4ull + (UINT64)count * 4;
  for (UINT32 i = 0; i < count; ++i) {
    const UINT64 recordEnd = ListOffset + (UINT64)ReadU32(Data + ListOffset + 4 + (UINTN)i * 4) + RecordSize;
    if (recordEnd > end) end = recordEnd;
  }
  return end;
}

static BOOLEAN CompiledControlSound(const CONTROL_INFO *Control) {
  return Control->HiiHandle == 0 && Control->OpcodeAddress < 0x1000000u && Control->ConditionAddress < 0x1000000u;
}

// Every failure gives the same status and nothing is changed. The order matters: the variable list
// is checked early because its records define the written areas that the later checks compare
// against.
EFI_STATUS ValidateSetupData(const UINT8 *Data, UINTN Size) {
  if (Data == nullptr || Size < sizeof(SETUP_DATA_HEADER) || (UINTN)Data % 8 != 0) return EFI_VOLUME_CORRUPTED;
  SETUP_DATA_HEADER header;
  memcpy(&header, Data, sizeof(header));

  if (!RangeInside(header.ApplicationOffset, sizeof(SETUP_APPLICATION_RECORD), Size) || header.ApplicationOffset % 2 != 0)
    return EFI_VOLUME_CORRUPTED;
  // An offset equal to `Size` is allowed and leaves no control data, which is valid as long as no
  // page names a control.
  if (header.ControlDataOffset > Size || header.ControlDataOffset % CONTROL_RECORD_ALIGNMENT != 0)
    return EFI_VOLUME_CORRUPTED;

  // The engine writes into the application record (its tokens) and into the variable records
  // (their handles) in place, so neither may share bytes with the header, a list or a record the
  // engine reads.
  if (!ListInside(Data, Size, header.VariableListOffset, header.VariableListOffset, sizeof(VARIABLE_INFO), 4))
    return EFI_VOLUME_CORRUPTED;
  const UINT32 variableCount = ReadU32(Data + header.VariableListOffset);
  if (variableCount > MAX_SETUP_VARIABLES) return EFI_VOLUME_CORRUPTED;
  WRITTEN_AREA application = {header.ApplicationOffset, header.ApplicationOffset + (UINT64)sizeof(SETUP_APPLICATION_RECORD)};
  // This start value is an empty span: with an end of 0 it overlaps nothing, so data without
  // variables passes the checks below. Otherwise the first record replaces both ends. Gaps between
  // variable records count as written too, so other data placed there is refused.
  WRITTEN_AREA variables = {~(UINT64)0, 0};   // from the first record's start to the last one's end
  for (UINT32 v = 0; v < variableCount; ++v) {
    const UINT64 at = header.VariableListOffset + (UINT64)ReadU32(Data + header.VariableListOffset + 4 + (UINTN)v * 4);
    VARIABLE_INFO variable;
    memcpy(&variable, Data + at, sizeof variable);
    if (variable.HiiHandle != 0) return EFI_VOLUME_CORRUPTED;
    if (at < variables.Start) variables.Start = at;
    if (at + sizeof(VARIABLE_INFO) > variables.End) variables.End = at + sizeof(VARIABLE_INFO);
  }
  const WRITTEN_AREA written[2] = {application, variables};
  if (Overlaps(application, variables.Start, variables.End) || Written(written, 0, sizeof(SETUP_DATA_HEADER)) ||
      Written(written, header.VariableListOffset, header.VariableListOffset + 4ull + (UINT64)variableCount * 4))
    return EFI_VOLUME_CORRUPTED;

  // Pages count from the header, their controls from the compiled control data.
  if (!ListInside(Data, Size, header.PageListOffset, 0, PAGE_HEAD_SIZE, 8)) return EFI_VOLUME_CORRUPTED;
  UINT32 pageCount = ReadU32(Data + header.PageListOffset);
  if (pageCount == 0) return EFI_VOLUME_CORRUPTED;  // page 0 is the root page
  if (Written(written, header.PageListOffset, header.PageListOffset + 4ull + (UINT64)pageCount * 4)) return EFI_VOLUME_CORRUPTED;
  const UINTN controlLimit = Size - header.ControlDataOffset;
  const UINT8 *controls = Data + header.ControlDataOffset;
  for (UINT32 p = 0; p < pageCount; ++p) {
    UINT32 pageOffset = ReadU32(Data + header.PageListOffset + 4 + (UINTN)p * 4);
    PAGE_INFO page;
    memcpy(&page, Data + pageOffset, sizeof(page));
    // Has to come before the control loop, which reads one offset for each of the `ControlCount`
    // controls.
    if (!RangeInside(pageOffset + (UINT64)PAGE_HEAD_SIZE, (UINT64)page.ControlCount * 4, Size)) return EFI_VOLUME_CORRUPTED;
    if (page.HiiHandle != 0) return EFI_VOLUME_CORRUPTED;
    const UINT64 pageEnd = pageOffset + (UINT64)PAGE_HEAD_SIZE + (UINT64)page.ControlCount * 4;
    if (Written(written, pageOffset, pageEnd)) return EFI_VOLUME_CORRUPTED;
    for (UINT32 c = 0; c < page.ControlCount; ++c) {
      UINT32 controlOffset = ReadU32(Data + pageOffset + PAGE_HEAD_SIZE + (UINTN)c * 4);
      // The fixed part must fit before it is copied, because the full length is worked out from
      // that copy. The second check below then covers the whole record.
      if (!RangeInside(controlOffset, sizeof(CONTROL_INFO), controlLimit) || controlOffset % CONTROL_RECORD_ALIGNMENT != 0)
        return EFI_VOLUME_CORRUPTED;
      CONTROL_INFO control;
      memcpy(&control, controls + controlOffset, sizeof(control));
      if (!RangeInside(controlOffset, ControlRecordLength(&control), controlLimit) || !CompiledControlSound(&control))
        return EFI_VOLUME_CORRUPTED;
      const UINT64 controlStart = header.ControlDataOffset + (UINT64)controlOffset;
      const UINT64 controlEnd = controlStart + ControlRecordLength(&control);
      if (Written(written, controlStart, controlEnd)) return EFI_VOLUME_CORRUPTED;
    }
  }

  // The package info runs up to the special GUID list, and its length is the difference of the two
  // offsets. The wrong order would wrap that subtraction into a huge length. The list check that
  // follows also bounds the end of the package info.
  if (header.PackageInfoOffset > header.SpecialGuidListOffset || header.PackageInfoOffset % 4 != 0)
    return EFI_VOLUME_CORRUPTED;
  if (!ListInside(Data, Size, header.SpecialGuidListOffset, header.SpecialGuidListOffset, sizeof(SPECIAL_GUID_INFO), 4))
    return EFI_VOLUME_CORRUPTED;
  if (Written(written, header.PackageInfoOffset, header.SpecialGuidListOffset) ||
      Written(written, header.SpecialGuidListOffset, ListEnd(Data, header.SpecialGuidListOffset, sizeof(SPECIAL_GUID_INFO))))
    return EFI_VOLUME_CORRUPTED;

  // The form-set records are read as one array from the first record on.
  if (!ListInside(Data, Size, header.FormSetGuidListOffset, header.FormSetGuidListOffset, sizeof(FORMSET_GUID_INFO), 4))
    return EFI_VOLUME_CORRUPTED;
  UINT32 formSetCount = ReadU32(Data + header.FormSetGuidListOffset);
  // With a count of 0 the list has no first offset, so the word after the count must not be read
  // as one.
  if (formSetCount != 0) {
    UINT32 first = ReadU32(Data + header.FormSetGuidListOffset + 4);
    if (!RangeInside((UINT64)header.FormSetGuidListOffset + first, (UINT64)formSetCount * sizeof(FORMSET_GUID_INFO), Size))
      return EFI_VOLUME_CORRUPTED;
    const UINT64 records = (UINT64)header.FormSetGuidListOffset + first;
    if (Written(written, records, records + (UINT64)formSetCount * sizeof(FORMSET_GUID_INFO))) return EFI_VOLUME_CORRUPTED;
  }
  // The array check above covers records laid end to end from the first one. This one covers the
  // list itself and every place its offsets point to, which may lie elsewhere.
  if (Written(written, header.FormSetGuidListOffset, ListEnd(Data, header.FormSetGuidListOffset, sizeof(FORMSET_GUID_INFO))))
    return EFI_VOLUME_CORRUPTED;
  return EFI_SUCCESS;
}

// Makes the compiled tables the current ones, so both sets of pointers start out equal. Nothing is
// copied: `Data` must stay in place while the tables are in use. Each list size runs to the end of
// the data rather than to the end of the list, so it serves as a read limit, not as a length.
VOID BindCompiledSetupData(UINT8 *Data, UINTN Size) {
  SETUP_DATA_HEADER *header = (SETUP_DATA_HEADER *)Data;
  gSetupData = Data;
  gSetupDataSize = Size;
  gSetupDataHeader = header;
  gSetupDataHeaderSize = Size;
  gApplicationRecord = (SETUP_APPLICATION_RECORD *)(Data + header->ApplicationOffset);

  gCompiledPageList = Data + header->PageListOffset;
  gCompiledPageListSize = Size - header->PageListOffset;
  gPageList = gCompiledPageList;
  gPageListSize = gCompiledPageListSize;

  gCompiledControlData = Data + header->ControlDataOffset;
  gCompiledControlDataSize = Size - header->ControlDataOffset;
  // The current control data starts empty instead of pointing at the compiled records;
  // `AppendControlRecord` sets it once the first run-time record is added.
  gControlData = nullptr;
  gControlDataSize = 0;

  gCompiledVariableList = Data + header->VariableListOffset;
  gCompiledVariableListSize = Size - header->VariableListOffset;
  gVariableList = gCompiledVariableList;
  gVariableListSize = gCompiledVariableListSize;
  ++gVariableListGeneration;

  gPackageInfo = Data + header->PackageInfoOffset;
  gPackageInfoLength = header->SpecialGuidListOffset - header->PackageInfoOffset;

  gSpecialGuidList = Data + header->SpecialGuidListOffset;
  gSpecialGuidListSize = Size - header->SpecialGuidListOffset;

  gCompiledFormSetGuidList = Data + header->FormSetGuidListOffset;
  gCompiledFormSetGuidListSize = Size - header->FormSetGuidListOffset;
  gFormSetGuidList = gCompiledFormSetGuidList;
  gFormSetGuidListSize = gCompiledFormSetGuidListSize;
  gFormSetGuidRecordCount = ReadU32(gFormSetGuidList);
  gFormSetGuidRecords =
      gFormSetGuidRecordCount == 0 ? nullptr : (FORMSET_GUID_INFO *)(gFormSetGuidList + ReadU32(gFormSetGuidList + 4));
}

// Leaves the growable pieces alone, so their buffers stay allocated until `FreeGrowablePieces` is
// called.
VOID ResetSetupDataTables() {
  gSetupData = nullptr;
  gSetupDataSize = 0;
  gSetupDataHeader = nullptr;
  gSetupDataHeaderSize = 0;
  gApplicationRecord = nullptr;
  gPageList = gCompiledPageList = nullptr;
  gPageListSize = gCompiledPageListSize = 0;
  gCompiledControlData = gControlData = nullptr;
  gCompiledControlDataSize = gControlDataSize = 0;
  gVariableList = gCompiledVariableList = nullptr;
  ++gVariableListGeneration;
  gVariableListSize = gCompiledVariableListSize = 0;
  gFormSetGuidList = gCompiledFormSetGuidList = nullptr;
  gFormSetGuidListSize = gCompiledFormSetGuidListSize = 0;
  gFormSetGuidRecords = nullptr;
  gFormSetGuidRecordCount = 0;
  gPackageInfo = nullptr;
  gPackageInfoLength = 0;
  gSpecialGuidList = nullptr;
  gSpecialGuidListSize = 0;
}

// ---- Growable pieces ------------------------------------------------------------------------

// Makes room for Length more bytes: the first allocation is First bytes; a full piece grows to
// twice its capacity (at least by Step, and by whole steps), so that appending n bytes copies
// O(n) bytes in all rather than O(n^2 / Step).
static EFI_STATUS Reserve(GROWABLE_BUFFER *Piece, UINTN Length, UINTN First, UINTN Step) {
  UINTN capacity = Piece->Buffer == nullptr ? First : Piece->Capacity;
  // With capacity 100, 90 bytes used, a step of 64 and 50 more bytes wanted, only 10 are free, so
  // the capacity doubles to 200 and the loop adds nothing. A capacity of 32 would grow by the step
  // to 96 instead. A new piece skips the doubling and grows from `First` by steps alone.
  if (capacity - Piece->Used < Length && Piece->Buffer != nullptr) capacity += capacity < Step ? Step : capacity;
  while (capacity - Piece->Used < Length) capacity += Step;
  if (Piece->Buffer != nullptr && capacity == Piece->Capacity) return EFI_SUCCESS;
  // Nothing past Used is read: the bytes are written as records are appended.
  UINT8 *buffer = (UINT8 *)AllocatePool(capacity);
  if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  if (Piece->Buffer != nullptr) {
    memcpy(buffer, Piece->Buffer, Piece->Used);
    FreePool(Piece->Buffer);
  }
  Piece->Buffer = buffer;
  Piece->Capacity = capacity;
  return EFI_SUCCESS;
}

// Writing G for the growth constant, a length of G gives G, G + 1 gives 2G, and 2G gives 3G, so
// the step for a longer page always exceeds its length. The mask rounds down correctly only while
// G is a power of two.
UINTN PageRecordsGrowth(UINTN Length) {
  if (Length <= PAGE_RECORDS_GROWTH) return PAGE_RECORDS_GROWTH;
  return (Length & ~(UINTN)(PAGE_RECORDS_GROWTH - 1)) + PAGE_RECORDS_GROWTH;
}

// `Offset` receives the record's position from the start of the piece, which stays valid when the
// buffer moves, unlike a pointer.
EFI_STATUS AppendControlRecord(const VOID *Record, UINTN Length, UINT32 *Offset) {
  if (Record == nullptr || Length < sizeof(CONTROL_INFO) || Offset == nullptr) return EFI_INVALID_PARAMETER;
  if (gReparseInProgress && gControlDataPiece.Buffer != nullptr) {
    UINTN at = 0;
    while (at + sizeof(CONTROL_INFO) <= gControlDataPiece.Used) {
      CONTROL_INFO *old = (CONTROL_INFO *)(gControlDataPiece.Buffer + at);
      UINTN oldLength = ControlRecordLength(old);
      // A freed record is reused only when the lengths are equal, so the walk from record to
      // record still steps correctly and no other record's offset changes. The first match wins.
      if (old->HiiHandle == 0 && old->PageIndex == CONTROL_FREED_PAGE && oldLength == Length) {
        memcpy(old, Record, Length);
        *Offset = (UINT32)at;
        return EFI_SUCCESS;
      }
      // Steps by the aligned length, matching the padding that the append below puts after each
      // record.
      at += AlignControlLength(oldLength);
    }
  }
  UINTN padded = AlignControlLength(Length);
  // Offsets are handed out as 32-bit values, so the piece must not outgrow them.
  if (gControlDataPiece.Used + padded > 0xFFFFFFFFull) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = Reserve(&gControlDataPiece, padded, CONTROL_DATA_FIRST_SIZE, CONTROL_DATA_GROWTH);
  if (EFI_ERROR(status)) return status;
  UINT8 *at = gControlDataPiece.Buffer + gControlDataPiece.Used;
  memcpy(at, Record, Length);
  // The buffer comes from `AllocatePool`, which does not clear it, so the padding is zeroed here.
  memset(at + Length, 0, padded - Length);
  *Offset = (UINT32)gControlDataPiece.Used;
  gControlDataPiece.Used += padded;
  // Set again after every append, because `Reserve` may have moved the buffer.
  gControlData = gControlDataPiece.Buffer;
  gControlDataSize = gControlDataPiece.Used;
  return EFI_SUCCESS;
}

// Hands out the free tail without advancing `Used`, so the bytes are uncleared and the next append
// to the piece lands on them. The pointer holds only until the piece grows. During a re-parse it
// returns null, since an append may then go into a freed record instead of the tail.
CONTROL_INFO *ReserveGrownControlRecord(UINTN Length) {
  if (Length < sizeof(CONTROL_INFO) || gReparseInProgress) return nullptr;
  UINTN padded = AlignControlLength(Length);
  if (gControlDataPiece.Used + padded > 0xFFFFFFFFull) return nullptr;
  if (EFI_ERROR(Reserve(&gControlDataPiece, padded, CONTROL_DATA_FIRST_SIZE, CONTROL_DATA_GROWTH))) return nullptr;
  return (CONTROL_INFO *)(gControlDataPiece.Buffer + gControlDataPiece.Used);
}

static EFI_STATUS AppendOffset(GROWABLE_BUFFER *Piece, UINTN First, UINTN Step, UINT32 Value) {
  EFI_STATUS status = Reserve(Piece, 4, First, Step);
  if (EFI_ERROR(status)) return status;
  WriteU32(Piece->Buffer + Piece->Used, Value);
  Piece->Used += 4;
  return EFI_SUCCESS;
}

EFI_STATUS AppendPageRecord(const VOID *PageRecord, UINTN Length) {
  if (PageRecord == nullptr || Length < PAGE_HEAD_SIZE) return EFI_INVALID_PARAMETER;
  // A reused page keeps its place, so neither piece grows.
  if (gReparseInProgress && ReuseFreedPage(PageRecord, Length)) return EFI_SUCCESS;
  if (gPageOffsetsPiece.Buffer == nullptr) {
    EFI_STATUS status = Reserve(&gPageOffsetsPiece, 4, PAGE_OFFSETS_FIRST_SIZE, PAGE_OFFSETS_GROWTH);
    if (EFI_ERROR(status)) return status;
    // Starting at 4 keeps the first slot free, and its value is not written here. The first
    // appended page thus gets entry 1.
    gPageOffsetsPiece.Used = 4;  // entry 0: the root page
  }
  EFI_STATUS status = Reserve(&gPageRecordsPiece, Length, PAGE_RECORDS_FIRST_SIZE, PageRecordsGrowth(Length));
  if (EFI_ERROR(status)) return status;
  UINTN offset = gPageRecordsPiece.Used;
  // Both steps that can fail come before the record is copied and its `Used` advanced. A failure
  // leaves at most spare capacity, never an offset without its record.
  status = AppendOffset(&gPageOffsetsPiece, PAGE_OFFSETS_FIRST_SIZE, PAGE_OFFSETS_GROWTH, (UINT32)offset);
  if (EFI_ERROR(status)) return status;
  memcpy(gPageRecordsPiece.Buffer + offset, PageRecord, Length);
  gPageRecordsPiece.Used += Length;
  return EFI_SUCCESS;
}

EFI_STATUS AppendVariableRecord(const VARIABLE_INFO *Record) {
  if (Record == nullptr) return EFI_INVALID_PARAMETER;
  // The number of offsets so far is also the index of the new variable: 12 bytes used means three
  // variables, so this one becomes index 3. No slot is kept free, unlike in the page offsets.
  UINTN count = gVariableOffsetsPiece.Used / 4;
  if (count >= MAX_SETUP_VARIABLES) {
    // Every per-variable table is sized for this many; a further one would overflow them.
    ShowFatalError(u"Reached BVX Maximum supported variables");
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = Reserve(&gVariableRecordsPiece, sizeof(VARIABLE_INFO), VARIABLE_RECORDS_FIRST_SIZE,
                              VARIABLE_RECORDS_GROWTH);
  if (EFI_ERROR(status)) return status;
  UINTN offset = gVariableRecordsPiece.Used;
  status = AppendOffset(&gVariableOffsetsPiece, VARIABLE_OFFSETS_FIRST_SIZE, VARIABLE_OFFSETS_GROWTH, (UINT32)offset);
  if (EFI_ERROR(status)) return status;
  memcpy(gVariableRecordsPiece.Buffer + offset, Record, sizeof(VARIABLE_INFO));
  gVariableRecordsPiece.Used += sizeof(VARIABLE_INFO);
  // Set only after the record is in place, so a failed append leaves the previous index standing.
  gLastAddedVariableIndex = (UINT32)count;
  return EFI_SUCCESS;
}

// Follows the same order as the variable append, reserving first and copying last, but sets no
// upper limit on the number of records.
EFI_STATUS AppendFormSetGuid(const FORMSET_GUID_INFO *Record) {
  if (Record == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status =
      Reserve(&gFormSetRecordsPiece, sizeof(FORMSET_GUID_INFO), FORMSET_RECORDS_FIRST_SIZE, FORMSET_RECORDS_GROWTH);
  if (EFI_ERROR(status)) return status;
  UINTN offset = gFormSetRecordsPiece.Used;
  status = AppendOffset(&gFormSetOffsetsPiece, FORMSET_OFFSETS_FIRST_SIZE, FORMSET_OFFSETS_GROWTH, (UINT32)offset);
  if (EFI_ERROR(status)) return status;
  memcpy(gFormSetRecordsPiece.Buffer + offset, Record, sizeof(FORMSET_GUID_INFO));
  gFormSetRecordsPiece.Used += sizeof(FORMSET_GUID_INFO);
  return EFI_SUCCESS;
}

// Builds one page in a buffer owned by the caller: the first call supplies the head, and each
// later call adds one control. `ControlCount` rises by one per later call whatever `Length` is, so
// `Bytes` should hold exactly one 4-byte control offset.
EFI_STATUS AppendToGrowableBuffer(UINT8 **Buffer, UINTN *Capacity, UINTN *Used, const VOID *Bytes, UINTN Length) {
  if (Buffer == nullptr || Capacity == nullptr || Used == nullptr || Bytes == nullptr) return EFI_INVALID_PARAMETER;
  if (*Buffer == nullptr) {
    // First call: the page head (with room for its first offset).
    if (Length < PAGE_HEAD_SIZE) return EFI_INVALID_PARAMETER;
    UINT8 *buffer = (UINT8 *)AllocateZeroPool(Length);
    if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    memcpy(buffer, Bytes, Length);
    *Buffer = buffer;
    *Capacity = Length;
    // A count of 0 means the bytes after the head are only room, so `Used` stops at the head. For
    // a head plus 4 bytes, the next offset fills that room without growing the buffer and the
    // count becomes 1. With a nonzero count the supplied offsets are kept.
    UINT32 count = ((PAGE_INFO *)buffer)->ControlCount;
    *Used = count != 0 ? Length : PAGE_HEAD_SIZE;
    return EFI_SUCCESS;
  }
  if (*Used + Length > *Capacity) {
    // Doubling, as Reserve does: a page of many controls is not copied at every step.
    UINTN capacity = *Capacity + (*Capacity < PAGE_GROWTH ? PAGE_GROWTH : *Capacity);
    while (*Used + Length > capacity) capacity += PAGE_GROWTH;
    UINT8 *buffer = (UINT8 *)AllocatePool(capacity);
    if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    memcpy(buffer, *Buffer, *Used);
    FreePool(*Buffer);
    *Buffer = buffer;
    *Capacity = capacity;
  }
  memcpy(*Buffer + *Used, Bytes, Length);
  *Used += Length;
  ((PAGE_INFO *)*Buffer)->ControlCount += 1;
  return EFI_SUCCESS;
}

// Clearing the fields returns the piece to its unallocated state, from which `Reserve` starts
// again at the first size.
static VOID FreePiece(GROWABLE_BUFFER *Piece) {
  FreePool(Piece->Buffer);
  Piece->Buffer = nullptr;
  Piece->Capacity = Piece->Used = 0;
}

VOID FreeGrowablePieces() {
  // Must run before the pieces are freed, since `FreePiece` clears the buffer pointer compared
  // here. Control data that points elsewhere is left as it is.
  if (gControlData == gControlDataPiece.Buffer) {
    gControlData = nullptr;
    gControlDataSize = 0;
  }
  FreePiece(&gControlDataPiece);
  FreePiece(&gPageRecordsPiece);
  FreePiece(&gPageOffsetsPiece);
  FreePiece(&gVariableRecordsPiece);
  FreePiece(&gVariableOffsetsPiece);
  FreePiece(&gFormSetRecordsPiece);
  FreePiece(&gFormSetOffsetsPiece);
}

// Tries an info box first and writes to the text console only if the box fails. It returns to the
// caller in every case, so the caller must still report its own error, as `AppendVariableRecord`
// does.
VOID ShowFatalError(CONST CHAR16 *Message) {
  if (Message == nullptr) return;
  EFI_EVENT box = nullptr;
  EFI_STATUS status = ShowInfoBox((CHAR16 *)u" Unrecoverable Error", (CHAR16 *)Message, 20, &box);
  if (!EFI_ERROR(status)) return;
  if (gST == nullptr || gST->ConOut == nullptr) return;
  gST->ConOut->OutputString(gST->ConOut, (CHAR16 *)Message);
  gST->ConOut->OutputString(gST->ConOut, (CHAR16 *)u"\r\n");
}
