// The setup-data records: one layout shared by the compiled setup data (read from the driver's
// firmware file) and the run-time tables that form-set parsing builds. All integers are
// little-endian; the records are packed and their offsets are fixed.
#pragma once

#include "platform/UefiTypes.h"

// Sub-type GUID of the freeform section that holds the compiled setup data.
inline EFI_GUID gSetupDataSectionGuid = {0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}};

#pragma pack(push, 1)

// Start of the compiled data. Offsets count from the header's first byte.
typedef struct {
  UINT8 Reserved0[20];
  EFI_GUID FormSetGuid;           // FORM_SET GUID of the engine's own in-memory package
  UINT8 Reserved1[4];
  UINT32 ApplicationOffset;       // SETUP_APPLICATION_RECORD
  UINT32 PageListOffset;          // compiled PAGE_LIST
  UINT32 ControlDataOffset;       // compiled CONTROL_INFO block
  UINT32 VariableListOffset;      // compiled VARIABLE_LIST
  UINT32 PackageInfoOffset;       // package information
  UINT32 SpecialGuidListOffset;   // SPECIAL_GUID_LIST; also the end of the package information
  UINT32 FormSetGuidListOffset;   // form-set GUID list
} SETUP_DATA_HEADER;
static_assert(sizeof(SETUP_DATA_HEADER) == 68);
static_assert(offsetof(SETUP_DATA_HEADER, FormSetGuid) == 20);
static_assert(offsetof(SETUP_DATA_HEADER, ApplicationOffset) == 40);
static_assert(offsetof(SETUP_DATA_HEADER, PageListOffset) == 44);
static_assert(offsetof(SETUP_DATA_HEADER, ControlDataOffset) == 48);
static_assert(offsetof(SETUP_DATA_HEADER, VariableListOffset) == 52);
static_assert(offsetof(SETUP_DATA_HEADER, PackageInfoOffset) == 56);
static_assert(offsetof(SETUP_DATA_HEADER, SpecialGuidListOffset) == 60);
static_assert(offsetof(SETUP_DATA_HEADER, FormSetGuidListOffset) == 64);

// Only the three text tokens are read; the rest belongs to the firmware build.
typedef struct {
  UINT8 Reserved[8];
  UINT16 PageTitleToken;   // default page title
  UINT16 HeaderLineToken;  // second header line
  UINT16 ThirdTextToken;   // third text
} SETUP_APPLICATION_RECORD;
static_assert(sizeof(SETUP_APPLICATION_RECORD) == 14);
static_assert(offsetof(SETUP_APPLICATION_RECORD, PageTitleToken) == 8);
static_assert(offsetof(SETUP_APPLICATION_RECORD, HeaderLineToken) == 10);
static_assert(offsetof(SETUP_APPLICATION_RECORD, ThirdTextToken) == 12);

#define APPLICATION_PAGE_TITLE_TOKEN 3
#define APPLICATION_HEADER_LINE_TOKEN 4
#define APPLICATION_THIRD_TEXT_TOKEN 22

// One page (one form): a 32-byte head followed by ControlCount u32 control offsets.
typedef struct {
  UINT64 HiiHandle;         // 0: form set not installed; PAGE_REMOVED_HANDLE: removed in a reparse
  UINT16 FormSetGuidIndex;
  UINT16 FormId;
  UINT16 Reserved0;
  UINT16 TitleToken;
  UINT16 PageIndex;
  UINT16 ParentPageIndex;   // 0: under the root
  UINT32 Flags;             // PAGE_FLAG_*
  UINT32 Reserved1;
  UINT32 ControlCount;
} PAGE_INFO;
static_assert(sizeof(PAGE_INFO) == 32);
static_assert(offsetof(PAGE_INFO, FormSetGuidIndex) == 8);
static_assert(offsetof(PAGE_INFO, FormId) == 10);
static_assert(offsetof(PAGE_INFO, TitleToken) == 14);
static_assert(offsetof(PAGE_INFO, PageIndex) == 16);
static_assert(offsetof(PAGE_INFO, ParentPageIndex) == 18);
static_assert(offsetof(PAGE_INFO, Flags) == 20);
static_assert(offsetof(PAGE_INFO, ControlCount) == 28);

#define PAGE_REMOVED_HANDLE 0xFFFFull
#define PAGE_HEAD_SIZE 32u
#define PAGE_FIRST_ALLOCATION 40u   // head plus room for the first control offset
#define PAGE_GROWTH 128u

#define PAGE_FLAG_HIDDEN 0x01u          // left out of the form and tab lists
#define PAGE_FLAG_MODAL 0x10u           // MODAL_TAG in the form
#define PAGE_FLAG_TOP_LEVEL 0x20u       // top-level page of another form set
#define PAGE_FLAG_STANDARD_MAP 0x40u    // FORM_MAP with the standard form method

// One control of a page. Length 64 + 2w + n(w + 2), w = DefaultWidth, n = ExtraDefaultCount;
// records stand at offsets that are multiples of 8.
typedef struct {
  UINT64 HiiHandle;
  UINT32 VariableIndex;
  UINT16 QuestionId;          // RESET_BUTTON: default id; RULE: rule id
  UINT16 DevicePathToken;
  UINT8 ExtraDefaultCount;
  UINT8 Reserved0;
  UINT16 RefQuestionId;
  UINT16 ControlType;         // CONTROL_TYPE_*
  UINT16 PageIndex;
  UINT16 DestinationPage;     // REF target page; CONTROL_NO_DESTINATION otherwise
  UINT16 Reserved1;
  UINT32 Flags;               // CONTROL_FLAG_*
  UINT16 HelpToken;
  UINT16 FavouriteId;
  UINT16 ControlKey;
  UINT16 Reserved2;
  UINT64 OpcodeAddress;
  UINT64 ConditionAddress;
  UINT16 ValueWidth;
  UINT16 DefaultWidth;
  UINT16 PromptToken;
  UINT16 Reserved3;
  // UINT8 FailSafeDefault[w]; UINT8 OptimizedDefault[w]; { UINT16 Id; UINT8 Value[w]; } Extra[n];
} CONTROL_INFO;
static_assert(sizeof(CONTROL_INFO) == 64);
static_assert(offsetof(CONTROL_INFO, VariableIndex) == 8);
static_assert(offsetof(CONTROL_INFO, QuestionId) == 12);
static_assert(offsetof(CONTROL_INFO, DevicePathToken) == 14);
static_assert(offsetof(CONTROL_INFO, ExtraDefaultCount) == 16);
static_assert(offsetof(CONTROL_INFO, RefQuestionId) == 18);
static_assert(offsetof(CONTROL_INFO, ControlType) == 20);
static_assert(offsetof(CONTROL_INFO, PageIndex) == 22);
static_assert(offsetof(CONTROL_INFO, DestinationPage) == 24);
static_assert(offsetof(CONTROL_INFO, Flags) == 28);
static_assert(offsetof(CONTROL_INFO, HelpToken) == 32);
static_assert(offsetof(CONTROL_INFO, FavouriteId) == 34);
static_assert(offsetof(CONTROL_INFO, ControlKey) == 36);
static_assert(offsetof(CONTROL_INFO, OpcodeAddress) == 40);
static_assert(offsetof(CONTROL_INFO, ConditionAddress) == 48);
static_assert(offsetof(CONTROL_INFO, ValueWidth) == 56);
static_assert(offsetof(CONTROL_INFO, DefaultWidth) == 58);
static_assert(offsetof(CONTROL_INFO, PromptToken) == 60);

#define CONTROL_NO_DESTINATION 0xFFFFu
// PageIndex of a record that a removed form set left free (HII handle 0 too). Other records with
// HII handle 0 are live: the root page's and those of form sets that are not installed.
#define CONTROL_FREED_PAGE 0xFFFFu
#define CONTROL_RECORD_ALIGNMENT 8u

// Engine control types (CONTROL_INFO.ControlType).
#define CONTROL_TYPE_REF 1
#define CONTROL_TYPE_TEXT 3
#define CONTROL_TYPE_DATE 4
#define CONTROL_TYPE_TIME 5
#define CONTROL_TYPE_ONE_OF 6
#define CONTROL_TYPE_SUBTITLE 8
#define CONTROL_TYPE_INCONSISTENT_IF 9
#define CONTROL_TYPE_CHECKBOX 10
#define CONTROL_TYPE_NUMERIC 11
#define CONTROL_TYPE_PASSWORD 13
#define CONTROL_TYPE_ORDERED_LIST 15
#define CONTROL_TYPE_STRING 19
#define CONTROL_TYPE_NO_SUBMIT_IF 22
#define CONTROL_TYPE_ACTION 27
#define CONTROL_TYPE_RESET_BUTTON 28
#define CONTROL_TYPE_RULE 29
#define CONTROL_TYPE_CHECKBOX_EX 31       // CHECKBOX with the extended-checkbox GUID opcode in scope
// Parse-time values that never reach a record.
#define CONTROL_TYPE_PARSE_INCONSISTENT_IF 21
#define CONTROL_TYPE_PARSE_SCOPE_OPEN 0x8000
#define CONTROL_TYPE_PARSE_SCOPE_CLOSE 0x8001

// Control flags (CONTROL_INFO.Flags).
#define CONTROL_FLAG_PARSED 0x1u
#define CONTROL_FLAG_ACCESS_MASK 0x6u
#define CONTROL_FLAG_ACCESS_SHIFT 1
#define CONTROL_FLAG_RESET_REQUIRED 0x8u
#define CONTROL_FLAG_LOCKED 0x10u
#define CONTROL_FLAG_INTERACTIVE 0x20u
#define CONTROL_FLAG_DEFAULT_EXPRESSION 0x40u
#define CONTROL_FLAG_REFRESH_MASK 0xFF00u
#define CONTROL_FLAG_REFRESH_SHIFT 8
#define CONTROL_FLAG_REFRESH_GROUP 0x10000u
#define CONTROL_FLAG_MAP_EXPRESSION 0x20000u

// One variable that the forms use.
#define VARIABLE_NAME_CHARS 40   // 39 characters and the terminating 0
typedef struct {
  EFI_GUID VendorGuid;
  CHAR16 Name[VARIABLE_NAME_CHARS];
  UINT32 Attributes;     // 0 reads as 7
  UINT32 VarStoreId;
  UINT32 Flags;          // VARIABLE_FLAG_*
  UINT16 NameToken;      // name/value stores
  UINT8 Reserved0[2];
  UINT64 HiiHandle;
  UINT16 Size;
  UINT8 Reserved1[6];
} VARIABLE_INFO;
static_assert(sizeof(VARIABLE_INFO) == 128);
static_assert(offsetof(VARIABLE_INFO, Name) == 16);
static_assert(offsetof(VARIABLE_INFO, Attributes) == 96);
static_assert(offsetof(VARIABLE_INFO, VarStoreId) == 100);
static_assert(offsetof(VARIABLE_INFO, Flags) == 104);
static_assert(offsetof(VARIABLE_INFO, NameToken) == 108);
static_assert(offsetof(VARIABLE_INFO, HiiHandle) == 112);
static_assert(offsetof(VARIABLE_INFO, Size) == 120);

#define MAX_SETUP_VARIABLES 299
#define MAX_PAGE_CONTROLS 0xFFFDu
#define SETUP_CHANGED_VARIABLE_ID 0xF017u

#define VARIABLE_FLAG_NEVER_WRITE 0x0002u
#define VARIABLE_FLAG_NEVER_READ 0x0004u
#define VARIABLE_FLAG_EFI_VARSTORE 0x1000u
#define VARIABLE_FLAG_NAME_VALUE 0x2000u

// Fixed indices of the compiled variable list.
#define VAR_INDEX_SETUP 0
#define VAR_INDEX_LANGUAGE 1
#define VAR_INDEX_BOOT_TIMEOUT 2
#define VAR_INDEX_USER_DEFAULTS 3
#define VAR_INDEX_PASSWORDS 5
#define VAR_INDEX_DRIVE_SECURITY 6
#define VAR_INDEX_BOOT_ORDER 7
#define VAR_INDEX_LEGACY_DEV_ORDER 8
#define VAR_INDEX_BOOT_MANAGER 11
#define VAR_INDEX_BOOT_NOW_COUNT 12
#define VAR_INDEX_LEGACY_GROUP_DEVICES 15
#define VAR_INDEX_DYNAMIC_PAGE_COUNT 18
#define VAR_INDEX_DRIVER_MANAGER 22
#define VAR_INDEX_DRIVER_ORDER 23
// The variable index of a question without storage (variable-store id 0, or a store that the
// variable list could not take): nothing reads or writes storage for it.
#define VARIABLE_INDEX_NONE 0xFFFFFFFFu

// A form set, named by GUID, class and subclass.
typedef struct {
  EFI_GUID Guid;
  UINT16 Class;
  UINT16 SubClass;
} FORMSET_GUID_INFO;
static_assert(sizeof(FORMSET_GUID_INFO) == 20);

// Entry i belongs to form-set GUID record i + 1 of the compiled list.
typedef struct {
  UINT32 FormPackageLength;
  UINT32 Reserved;
} PACKAGE_INFO_ENTRY;
static_assert(sizeof(PACKAGE_INFO_ENTRY) == 8);

// A special-control record, in the VARIABLE_INFO layout.
typedef struct {
  EFI_GUID Guid;                     // variable that the control's condition tests
  CHAR16 Text[VARIABLE_NAME_CHARS];
  UINT8 ActionFlags;
  UINT8 Reserved0[3];
  UINT32 ActionKind;                 // SPECIAL_KIND_*
  UINT8 Reserved1[24];
} SPECIAL_GUID_INFO;
static_assert(sizeof(SPECIAL_GUID_INFO) == sizeof(VARIABLE_INFO));
static_assert(offsetof(SPECIAL_GUID_INFO, ActionFlags) == 96);
static_assert(offsetof(SPECIAL_GUID_INFO, ActionKind) == 100);

#define SPECIAL_KIND_BOOT_OPTION 1
#define SPECIAL_KIND_HANDLER_TABLE 2
#define SPECIAL_KIND_DRIVER_CALLBACK 3
#define SPECIAL_KIND_LANGUAGE 5
#define SPECIAL_KIND_BOOT_SELECTION 7
#define SPECIAL_KIND_DRIVE_PASSWORD 8
#define SPECIAL_KIND_DRIVER_HEALTH_COUNT 16
#define SPECIAL_KIND_DRIVER_HEALTH_ACTION 17
#define SPECIAL_KIND_DRIVER_ORDER 18

// A compiled page that receives a goto on the root page.
typedef struct {
  EFI_GUID FormSetGuid;
  UINT16 FormId;
  UINT8 Padding[6];
  UINT64 HiiHandle;   // 0: any handle
} ROOT_GOTO_ENTRY;
static_assert(sizeof(ROOT_GOTO_ENTRY) == 32);
static_assert(offsetof(ROOT_GOTO_ENTRY, HiiHandle) == 24);

#pragma pack(pop)

#define ROOT_GOTO_TABLE_ROWS 9
extern const ROOT_GOTO_ENTRY gRootGotoTable[ROOT_GOTO_TABLE_ROWS];
inline EFI_GUID gRootGotoFormSetGuid = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};

// Index of the row for (form set, form id, handle), or -1. The closing zero row never matches.
INTN FindRootGotoEntry(const EFI_GUID *FormSetGuid, UINT16 FormId, UINT64 HiiHandle);

// ---- Engine globals -------------------------------------------------------------------------
// A list is u32 count then count u32 offsets. Each pointer below is paired with the number of
// bytes that may be read from it, so that every walk stays inside its table.

extern UINT8 *gSetupData;            // base of page offsets: the header, later the joined page list
extern UINTN gSetupDataSize;
extern SETUP_DATA_HEADER *gSetupDataHeader;
extern UINTN gSetupDataHeaderSize;   // size of the compiled data
extern SETUP_APPLICATION_RECORD *gApplicationRecord;
extern UINT8 *gPageList;
extern UINTN gPageListSize;
extern UINT8 *gCompiledPageList;
extern UINTN gCompiledPageListSize;
extern UINT8 *gCompiledControlData;
extern UINTN gCompiledControlDataSize;
extern UINT8 *gCompiledVariableList;
extern UINTN gCompiledVariableListSize;
extern UINT8 *gCompiledFormSetGuidList;
extern UINTN gCompiledFormSetGuidListSize;
extern UINT8 *gControlData;           // run-time control data; null until the first parse
extern UINTN gControlDataSize;
extern UINT8 *gVariableList;
// Counts the times gVariableList was set: what was gathered from the list is stale when it moved.
extern UINT32 gVariableListGeneration;
extern UINTN gVariableListSize;
extern UINT8 *gFormSetGuidList;
extern UINTN gFormSetGuidListSize;
extern FORMSET_GUID_INFO *gFormSetGuidRecords;
extern UINTN gFormSetGuidRecordCount;
extern UINT8 *gPackageInfo;
extern UINTN gPackageInfoLength;
extern UINT8 *gSpecialGuidList;
extern UINTN gSpecialGuidListSize;
extern UINT32 gLastAddedVariableIndex;

// Validates the compiled data of Size bytes at Data: every header offset, every list count
// and every record a list names must lie inside it. EFI_VOLUME_CORRUPTED when not.
EFI_STATUS ValidateSetupData(const UINT8 *Data, UINTN Size);
// Points the engine tables at validated compiled data (lists in use = compiled lists).
VOID BindCompiledSetupData(UINT8 *Data, UINTN Size);
// Clears every table pointer.
VOID ResetSetupDataTables();

// ---- Bounded accessors ----------------------------------------------------------------------
// Count of a list of ListSize bytes; 0 when the list cannot hold its own count.
UINT32 SetupListCount(const UINT8 *List, UINTN ListSize);
// Record Index of a list whose offsets count from Base (Limit bytes readable there), or null
// when the index, the offset or a record of RecordSize bytes falls outside.
VOID *SetupListRecord(const UINT8 *List, UINTN ListSize, const UINT8 *Base, UINTN Limit, UINT32 Index,
                      UINTN RecordSize);

UINT32 GetPageCount();
PAGE_INFO *GetPageInfo(UINT32 PageIndex);        // whole page (head and offsets) checked
UINT32 *GetPageControlOffsets(PAGE_INFO *Page);
inline CONTROL_INFO *GetPageControl(PAGE_INFO *Page, UINT32 Position);  // whole record checked (below)
UINT32 GetVariableCount();
VARIABLE_INFO *GetVariableInfo(UINT32 Index);
UINT32 GetFormSetGuidCount();
FORMSET_GUID_INFO *GetFormSetGuidInfo(UINT32 Index);
UINT32 GetPackageInfoCount();
PACKAGE_INFO_ENTRY *GetPackageInfoEntry(UINT32 Index);
UINT32 GetSpecialGuidCount();
SPECIAL_GUID_INFO *GetSpecialGuidRecord(UINT32 Index);

// Length of a control record: 64 + 2w + n(w + 2); its space in control data is that rounded
// up to 8.
inline UINTN ControlRecordLength(const CONTROL_INFO *Control) {
  const UINTN w = Control->DefaultWidth;
  const UINTN n = Control->ExtraDefaultCount;
  return sizeof(CONTROL_INFO) + 2 * w + n * (w + 2);
}
inline UINTN AlignControlLength(UINTN Length) {
  return (Length + CONTROL_RECORD_ALIGNMENT - 1) & ~(UINTN)(CONTROL_RECORD_ALIGNMENT - 1);
}
// Default blocks of a control (null when the control has no default width).
UINT8 *ControlFailSafeDefault(CONTROL_INFO *Control);
UINT8 *ControlOptimizedDefault(CONTROL_INFO *Control);

// ---- Run-time growable pieces ---------------------------------------------------------------
typedef struct {
  UINT8 *Buffer;
  UINTN Capacity;   // bytes
  UINTN Used;       // bytes
} GROWABLE_BUFFER;

#define CONTROL_DATA_FIRST_SIZE 4096u
#define CONTROL_DATA_GROWTH 4096u
#define PAGE_RECORDS_FIRST_SIZE 4096u
#define PAGE_RECORDS_GROWTH 4096u
#define PAGE_OFFSETS_FIRST_SIZE 512u
#define PAGE_OFFSETS_GROWTH 128u
#define ROOT_PAGE_GROWTH 128u
#define VARIABLE_RECORDS_FIRST_SIZE 256u
#define VARIABLE_RECORDS_GROWTH 256u
#define VARIABLE_OFFSETS_FIRST_SIZE 128u
#define VARIABLE_OFFSETS_GROWTH 128u
#define FORMSET_RECORDS_FIRST_SIZE 256u
#define FORMSET_RECORDS_GROWTH 256u
#define FORMSET_OFFSETS_FIRST_SIZE 128u
#define FORMSET_OFFSETS_GROWTH 128u

extern GROWABLE_BUFFER gControlDataPiece;      // becomes gControlData
extern GROWABLE_BUFFER gPageRecordsPiece;
extern GROWABLE_BUFFER gPageOffsetsPiece;      // entry 0 held for the root page
extern GROWABLE_BUFFER gVariableRecordsPiece;
extern GROWABLE_BUFFER gVariableOffsetsPiece;
extern GROWABLE_BUFFER gFormSetRecordsPiece;
extern GROWABLE_BUFFER gFormSetOffsetsPiece;
extern UINT8 gReparseInProgress;               // set by run-time form-set changes

// Growth step of the page records for a record of Length bytes.
UINTN PageRecordsGrowth(UINTN Length);

// Copies a control record to the end of the control data (end padded to 8) and gives its
// offset; during a reparse a freed record (HII handle 0, page CONTROL_FREED_PAGE) of the same
// length is reused.
EFI_STATUS AppendControlRecord(const VOID *Record, UINTN Length, UINT32 *Offset);
// The parser's way to the same end without building the record apart: room for a record of
// Length bytes at the end of the control data, written in place and then taken with
// CommitControlRecord (nothing may be appended in between). Null during a reparse, which reuses
// freed records (AppendControlRecord then), or without memory. Inline, with the growth out of
// line: the parse reserves and commits once per record.
CONTROL_INFO *ReserveGrownControlRecord(UINTN Length);
inline CONTROL_INFO *ReserveControlRecord(UINTN Length) {
  const UINTN padded = AlignControlLength(Length);
  if (Length >= sizeof(CONTROL_INFO) && !gReparseInProgress && gControlDataPiece.Buffer != nullptr &&
      gControlDataPiece.Capacity - gControlDataPiece.Used >= padded && gControlDataPiece.Used + padded <= 0xFFFFFFFFull)
    return (CONTROL_INFO *)(gControlDataPiece.Buffer + gControlDataPiece.Used);
  return ReserveGrownControlRecord(Length);
}
inline EFI_STATUS CommitControlRecord(UINTN Length, UINT32 *Offset) {
  const UINTN padded = AlignControlLength(Length);
  if (Offset == nullptr || gControlDataPiece.Buffer == nullptr || gControlDataPiece.Capacity - gControlDataPiece.Used < padded)
    return EFI_INVALID_PARAMETER;
  UINT8 *at = gControlDataPiece.Buffer + gControlDataPiece.Used;
  for (UINTN i = Length; i < padded; ++i) at[i] = 0;
  *Offset = (UINT32)gControlDataPiece.Used;
  gControlDataPiece.Used += padded;
  gControlData = gControlDataPiece.Buffer;
  gControlDataSize = gControlDataPiece.Used;
  return EFI_SUCCESS;
}
EFI_STATUS AppendPageRecord(const VOID *PageRecord, UINTN Length);
// Refuses (EFI_OUT_OF_RESOURCES, after the message) a variable beyond MAX_SETUP_VARIABLES.
EFI_STATUS AppendVariableRecord(const VARIABLE_INFO *Record);
EFI_STATUS AppendFormSetGuid(const FORMSET_GUID_INFO *Record);
EFI_STATUS AppendToGrowableBuffer(UINT8 **Buffer, UINTN *Capacity, UINTN *Used, const VOID *Bytes, UINTN Length);
// Frees every growable piece.
VOID FreeGrowablePieces();

// Shows Message in the information box titled " Unrecoverable Error" for 20 seconds, or on the
// console's text output when the box cannot be shown. Returns; the caller goes on.
VOID ShowFatalError(CONST CHAR16 *Message);

// The control data that pages count their control offsets from: the run-time block once a
// parse has built one, the compiled block before. Its size in *Size.
inline UINT8 *PageControlData(UINT64 *Size) {
  *Size = gControlData != nullptr ? gControlDataSize : gCompiledControlDataSize;
  return gControlData != nullptr ? gControlData : gCompiledControlData;
}

// Inline: every walk over a page's controls asks for each of them.
inline CONTROL_INFO *GetPageControl(PAGE_INFO *Page, UINT32 Position) {
  if (Page == nullptr || Position >= Page->ControlCount) return nullptr;
  const UINT8 *at = (const UINT8 *)Page + PAGE_HEAD_SIZE + (UINTN)Position * 4;
  const UINT64 offset = (UINT64)at[0] | ((UINT64)at[1] << 8) | ((UINT64)at[2] << 16) | ((UINT64)at[3] << 24);
  UINT64 limit;
  UINT8 *base = PageControlData(&limit);
  if (base == nullptr || offset > limit || sizeof(CONTROL_INFO) > limit - offset) return nullptr;
  CONTROL_INFO *control = (CONTROL_INFO *)(base + offset);
  if (ControlRecordLength(control) > limit - offset) return nullptr;
  return control;
}
