// Opcode accessors: bounded reads of fixed fields and bounded walks over scopes.
#include "engine/IfrAccessors.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/ParseSeams.h"

// Answers questions about raw IFR opcode bytes: tokens, numeric limits, storage offsets, options
// and the conditions around a control. Walks over a control's scope take their bound from the
// package table kept here, so a package has to be registered before its controls can be examined.
// Storage offsets depend on the global variable list, read directly or through a hash set held
// between BeginStorageOffsetLookups and EndStorageOffsetLookups. Opcode copies are registered as
// packages too, which lets the same walks accept them. The tables are static and unlocked, and
// lookups that find nothing give zero, null, -1 or a default type.
UINT32 gStoragePageIndex;

// ---- package bounds -------------------------------------------------------------------------

typedef struct {
  const UINT8 *Start;
  const UINT8 *End;
} IFR_PACKAGE_RANGE;

static IFR_PACKAGE_RANGE *mPackages;
static UINTN mPackageCount;
static UINTN mPackageCapacity;
// Index of the last hit, used as a first guess. FindIfrPackageEnd checks it against the count and
// the range before relying on it, so a stale value costs just a full scan.
static UINTN mLastFound;

// Stores pointers, not a copy, so the bytes must stay in place until the package is unregistered.
// Duplicates are not looked for: registering the same Start twice makes two entries, and each
// takes its own UnregisterIfrPackage call to remove.
EFI_STATUS RegisterIfrPackage(const UINT8 *Start, UINTN Length) {
  if (Start == nullptr || Length == 0) return EFI_INVALID_PARAMETER;
  if (mPackageCount == mPackageCapacity) {
    // Room grows by 16 entries at a time. The old array is released after its entries are copied,
    // so a failed allocation leaves the table as it was.
    UINTN capacity = mPackageCapacity + 16;
    IFR_PACKAGE_RANGE *grown = (IFR_PACKAGE_RANGE *)AllocateZeroPool(capacity * sizeof(IFR_PACKAGE_RANGE));
    if (grown == nullptr) return EFI_OUT_OF_RESOURCES;
    if (mPackages != nullptr) {
      memcpy(grown, mPackages, mPackageCount * sizeof(IFR_PACKAGE_RANGE));
      FreePool(mPackages);
    }
    mPackages = grown;
    mPackageCapacity = capacity;
  }
  mPackages[mPackageCount].Start = Start;
  mPackages[mPackageCount].End = Start + Length;
  ++mPackageCount;
  return EFI_SUCCESS;
}

// Start must be the exact address given at registration; an address inside the package does not
// match, and an unknown one is ignored. The package bytes are not freed.
VOID UnregisterIfrPackage(const UINT8 *Start) {
  for (UINTN i = 0; i < mPackageCount; ++i) {
    if (mPackages[i].Start != Start) continue;
    // The last entry fills the gap, so the table keeps no order. That also moves an entry to a new
    // index, which is why the remembered hit is reset.
    mPackages[i] = mPackages[mPackageCount - 1];
    --mPackageCount;
    mLastFound = 0;
    return;
  }
}

VOID ClearIfrPackages() {
  FreePool(mPackages);
  mPackages = nullptr;
  mPackageCount = mPackageCapacity = 0;
  mLastFound = 0;
}

// Accepts an address anywhere inside a package, not just its start, and gives null when no
// registered range contains it. Callers use the result as the bound for their walks.
const UINT8 *FindIfrPackageEnd(const UINT8 *Address) {
  if (Address == nullptr) return nullptr;
  // Walks ask for the same package many times in a row.
  if (mLastFound < mPackageCount && Address >= mPackages[mLastFound].Start && Address < mPackages[mLastFound].End)
    return mPackages[mLastFound].End;
  for (UINTN i = 0; i < mPackageCount; ++i) {
    if (Address >= mPackages[i].Start && Address < mPackages[i].End) {
      mLastFound = i;
      return mPackages[i].End;
    }
  }
  return nullptr;
}

// ---- opcode walking -------------------------------------------------------------------------


const UINT8 *IfrSkipScopeVisiting(const UINT8 *Op, const UINT8 *End, VOID (*Visit)(const UINT8 *Opcode)) {
  // A length of zero means the opcode was rejected. It must be caught before advancing, since
  // adding zero would keep the loop below on the same byte forever.
  UINTN length = IfrCheckedLength(Op, End);
  if (length == 0) return nullptr;
  // An opcode without a scope is skipped alone, and Visit is not called. Visit is not called for
  // Op itself when it has a scope either.
  if (!IfrHasScope(Op)) return Op + length;
  UINTN depth = 1;
  const UINT8 *at = Op + length;
  while (depth != 0) {
    length = IfrCheckedLength(at, End);
    if (length == 0) return nullptr;
    // Visit also sees the END that closes the scope. Calls already made are not undone if a later
    // opcode is rejected and the walk returns null.
    if (Visit != nullptr) Visit(at);
    // For a scope holding one nested scope, the depth runs 1, 2, 1, 0. The loop then stops with
    // the address just past the matching END.
    if (at[0] == EFI_IFR_END_OP) --depth;
    else if (IfrHasScope(at)) ++depth;
    at += length;
  }
  return at;
}

const UINT8 *IfrSkipScope(const UINT8 *Op, const UINT8 *End) { return IfrSkipScopeVisiting(Op, End, nullptr); }



// The bound is the opcode's own length, not the package end: reading at offset 14 needs an opcode
// of at least 18 bytes. The output is zeroed first, so it is defined even on FALSE. The field is
// copied bytewise because opcode fields need not be aligned.
BOOLEAN IfrReadU32(const UINT8 *Op, UINTN Offset, UINT32 *Value) {
  *Value = 0;
  if (Op == nullptr || Offset + 4 > IfrOpLength(Op)) return FALSE;
  memcpy(Value, Op + Offset, 4);
  return TRUE;
}

BOOLEAN IfrReadU64(const UINT8 *Op, UINTN Offset, UINT64 *Value) {
  *Value = 0;
  if (Op == nullptr || Offset + 8 > IfrOpLength(Op)) return FALSE;
  memcpy(Value, Op + Offset, 8);
  return TRUE;
}



// The minimum lengths by opcode byte, looked up for every record of a form.
static constexpr IFR_MINIMUM_LENGTH_TABLE MakeMinimumLengthTable() {
  IFR_MINIMUM_LENGTH_TABLE table = {};
  // Two bytes hold the opcode header, the least a record can have. Opcodes not named below keep
  // this value.
  for (UINTN i = 0; i < 256; ++i) table.Length[i] = 2;
  table.Length[EFI_IFR_FORM_SET_OP] = 24;
  table.Length[EFI_IFR_FORM_OP] = 6;
  table.Length[EFI_IFR_FORM_MAP_OP] = 22;
  table.Length[EFI_IFR_SUBTITLE_OP] = table.Length[EFI_IFR_TEXT_OP] = 6;
  table.Length[EFI_IFR_RESET_BUTTON_OP] = 8;
  table.Length[EFI_IFR_ACTION_OP] = 13;
  // Reaches through the flags byte at offset 13. The minimum, maximum and step that follow in a
  // NUMERIC vary in size, so they are not counted here and NumericLimit has them checked when
  // read.
  table.Length[EFI_IFR_ONE_OF_OP] = table.Length[EFI_IFR_CHECKBOX_OP] = table.Length[EFI_IFR_NUMERIC_OP] = 14;
  table.Length[EFI_IFR_DATE_OP] = table.Length[EFI_IFR_TIME_OP] = 14;
  table.Length[EFI_IFR_ORDERED_LIST_OP] = 15;
  table.Length[EFI_IFR_REF_OP] = 13;   // a question header alone: the reference is its value
  table.Length[EFI_IFR_STRING_OP] = 15;
  table.Length[EFI_IFR_PASSWORD_OP] = 17;
  table.Length[EFI_IFR_ONE_OF_OPTION_OP] = 6;
  table.Length[EFI_IFR_INCONSISTENT_IF_OP] = table.Length[EFI_IFR_NO_SUBMIT_IF_OP] = 4;
  table.Length[EFI_IFR_RULE_OP] = 3;
  table.Length[EFI_IFR_EQ_ID_VAL_OP] = table.Length[EFI_IFR_EQ_ID_VAL_LIST_OP] = 6;
  table.Length[EFI_IFR_DEFAULT_OP] = 5;
  table.Length[EFI_IFR_VARSTORE_OP] = 22;
  table.Length[EFI_IFR_VARSTORE_EFI_OP] = 26;
  table.Length[EFI_IFR_VARSTORE_NAME_VALUE_OP] = 20;
  table.Length[EFI_IFR_VARSTORE_DEVICE_OP] = 4;
  table.Length[EFI_IFR_GUID_OP] = 18;
  table.Length[EFI_IFR_REFRESH_OP] = 3;
  table.Length[EFI_IFR_REFRESH_ID_OP] = 18;
  return table;
}

// Built at compile time, so it can be used before any dynamic initializer has run.
constexpr IFR_MINIMUM_LENGTH_TABLE gIfrMinimumLengths = MakeMinimumLengthTable();


// ---- tokens and limits ----------------------------------------------------------------------

static BOOLEAN HasStatementTokens(UINT8 Opcode) {
  // The opcodes listed here have the prompt token at offset 2 and the help token at offset 4,
  // which the two getters below rely on. Adding an opcode with another layout would make them
  // return unrelated bytes.
  switch (Opcode) {
    case EFI_IFR_TEXT_OP: case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP: case EFI_IFR_ACTION_OP: case EFI_IFR_RESET_BUTTON_OP: case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP: case EFI_IFR_STRING_OP: case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

UINT16 GetHelpToken(const UINT8 *Opcode) {
  if (Opcode == nullptr || !HasStatementTokens(Opcode[0])) return 0;
  return IfrU16(Opcode, 4);
}

// TEXT is left out although it is in the statement list, so it yields 0 here while GetHelpToken
// still answers for it.
UINT16 GetPromptToken(const UINT8 *Opcode) {
  if (Opcode == nullptr || Opcode[0] == EFI_IFR_TEXT_OP || !HasStatementTokens(Opcode[0])) return 0;
  return IfrU16(Opcode, 2);
}

// The offset depends on what precedes the title: a form has its id at 2, so the title is at 4; a
// form set has a 16-byte GUID at 2, so the title is at 18.
UINT16 GetTitleToken(const UINT8 *Opcode) {
  if (Opcode == nullptr) return 0;
  switch (Opcode[0]) {
    case EFI_IFR_FORM_OP: return IfrU16(Opcode, 4);
    case EFI_IFR_SUBTITLE_OP: return IfrU16(Opcode, 2);
    case EFI_IFR_FORM_SET_OP: return IfrU16(Opcode, 18);
    default: return 0;
  }
}

// Widens to 64 bits without sign extension. A field that runs past the opcode gives 0, which
// callers cannot tell from a stored 0. Sizes other than 1, 2 and 4 are read as 8 bytes.
static UINT64 ReadSized(const UINT8 *Op, UINTN Offset, UINTN Size) {
  UINT8 v8;
  UINT16 v16;
  UINT32 v32;
  UINT64 v64;
  switch (Size) {
    case 1: return IfrReadU8(Op, Offset, &v8) ? v8 : 0;
    case 2: return IfrReadU16(Op, Offset, &v16) ? v16 : 0;
    case 4: return IfrReadU32(Op, Offset, &v32) ? v32 : 0;
    default: return IfrReadU64(Op, Offset, &v64) ? v64 : 0;
  }
}

// Field 0 minimum, 1 maximum, 2 step of a NUMERIC by its size flags.
static UINT64 NumericLimit(const UINT8 *Op, UINTN Field) {
  UINT8 flags;
  if (!IfrReadU8(Op, 13, &flags)) return 0;
  // The size flags are a power of two exponent. With flags 2 the size is 4, so the minimum is at
  // 14, the maximum at 18 and the step at 22.
  UINTN size = (UINTN)1 << (flags & EFI_IFR_NUMERIC_SIZE);
  return ReadSized(Op, 14 + Field * size, size);
}

// For PASSWORD and STRING the limit is a length in characters, not a value. PASSWORD stores its
// limits as 16-bit fields at 13 and 15, STRING as single bytes at 13 and 14.
UINT64 GetQuestionMinimum(const UINT8 *Opcode) {
  if (Opcode == nullptr) return 0;
  switch (Opcode[0]) {
    case EFI_IFR_NUMERIC_OP: return NumericLimit(Opcode, 0);
    case EFI_IFR_PASSWORD_OP: return ReadSized(Opcode, 13, 2);
    case EFI_IFR_STRING_OP: return ReadSized(Opcode, 13, 1);
    default: return 0;
  }
}

UINT64 GetQuestionMaximum(const UINT8 *Opcode) {
  if (Opcode == nullptr) return 0;
  switch (Opcode[0]) {
    case EFI_IFR_NUMERIC_OP: return NumericLimit(Opcode, 1);
    case EFI_IFR_PASSWORD_OP: return ReadSized(Opcode, 15, 2);
    case EFI_IFR_STRING_OP: return ReadSized(Opcode, 14, 1);
    default: return 0;
  }
}

UINT64 GetNumericStep(const UINT8 *Opcode) {
  if (Opcode == nullptr || Opcode[0] != EFI_IFR_NUMERIC_OP) return 0;
  return NumericLimit(Opcode, 2);
}

// Width in bytes of the stored value, or 0 when the opcode has no width known here. ORDERED_LIST
// is among those giving 0; GetControlValueWidth handles it separately.
UINT16 GetQuestionStorageWidth(const UINT8 *Opcode) {
  if (Opcode == nullptr) return 0;
  UINT8 flags;
  switch (Opcode[0]) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      if (!IfrReadU8(Opcode, 13, &flags)) return 0;
      return (UINT16)(1u << (flags & EFI_IFR_NUMERIC_SIZE));
    case EFI_IFR_CHECKBOX_OP: return 1;
    case EFI_IFR_PASSWORD_OP:
    // Characters are two bytes wide, so a maximum of 20 gives 40. No room for a terminator is
    // added.
    case EFI_IFR_STRING_OP: return (UINT16)(2 * GetQuestionMaximum(Opcode));
    case EFI_IFR_DATE_OP: return 4;
    case EFI_IFR_TIME_OP: return 3;
    default: return 0;
  }
}

// The name/value stores of the variable list, while a walk has them gathered: a set of
// {store id, HII handle} keys in open addressing (a slot with Used FALSE is free).
typedef struct {
  UINT64 HiiHandle;
  UINT32 VarStoreId;
  BOOLEAN Used;
} NAME_VALUE_STORE;
static NAME_VALUE_STORE *mNameValueStores;
// Slot count minus one. The count is a power of two, so masking with this wraps a probe back to
// slot 0.
static UINTN mNameValueSlotMask;
static BOOLEAN mStoresGathered;
// The list the stores were gathered from, and how many stretches are open.
static UINT32 mGatheredGeneration;
// Begin and End calls may nest; the set is freed when this returns to 0.
static UINTN mOpenLookups;

// The multiplication carries differences upward, so the slot is taken from the upper half of the
// product. Inserting and searching must share this function and the same mask, or stored keys
// would not be found.
static UINTN NameValueSlot(UINT32 VarStoreId, UINT64 HiiHandle) {
  UINT64 mixed = (HiiHandle ^ ((UINT64)VarStoreId << 48) ^ VarStoreId) * 0x9E3779B97F4A7C15ull;
  return (UINTN)(mixed >> 32) & mNameValueSlotMask;
}

// Linear probing that ends at the first free slot. The table has at least twice as many slots as
// list records, so a free one exists and the loop terminates. The table must already be allocated
// when this is called.
static BOOLEAN IsGatheredNameValueStore(UINT32 VarStoreId, UINT64 HiiHandle) {
  for (UINTN at = NameValueSlot(VarStoreId, HiiHandle); mNameValueStores[at].Used; at = (at + 1) & mNameValueSlotMask)
    if (mNameValueStores[at].VarStoreId == VarStoreId && mNameValueStores[at].HiiHandle == HiiHandle) return TRUE;
  return FALSE;
}

// A set gathered under another list generation is ignored, even while lookups are open. Offset
// queries then walk the list until the next Begin gathers again.
static BOOLEAN StoresGatheredFromCurrentList() {
  return mStoresGathered && mGatheredGeneration == gVariableListGeneration;
}

static VOID FreeGatheredStores() {
  FreePool(mNameValueStores);
  mNameValueStores = nullptr;
  mNameValueSlotMask = 0;
  mStoresGathered = FALSE;
}

// The open count rises before anything can fail, so each call needs its EndStorageOffsetLookups,
// including one that returned FALSE. After FALSE, offset queries still work by walking the list.
BOOLEAN BeginStorageOffsetLookups() {
  ++mOpenLookups;
  if (StoresGatheredFromCurrentList()) return TRUE;
  FreeGatheredStores();
  UINT32 count = GetVariableCount();
  // Smallest power of two, from 16 up, that keeps the table at most half full: 20 variables need
  // 40 slots and get 64.
  UINTN slots = 16;
  while (slots < 2 * (UINTN)count) slots *= 2;
  mNameValueStores = (NAME_VALUE_STORE *)AllocateZeroPool(slots * sizeof(NAME_VALUE_STORE));
  if (mNameValueStores == nullptr) return FALSE;
  mNameValueSlotMask = slots - 1;
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_INFO *variable = GetVariableInfo(i);
    if (variable == nullptr) break;
    // Several variables can share one store id and handle; the key is entered once.
    if (!(variable->Flags & VARIABLE_FLAG_NAME_VALUE) || IsGatheredNameValueStore(variable->VarStoreId, variable->HiiHandle))
      continue;
    UINTN at = NameValueSlot(variable->VarStoreId, variable->HiiHandle);
    while (mNameValueStores[at].Used) at = (at + 1) & mNameValueSlotMask;
    mNameValueStores[at].HiiHandle = variable->HiiHandle;
    mNameValueStores[at].VarStoreId = variable->VarStoreId;
    mNameValueStores[at].Used = TRUE;
  }
  // Set last, because a lookup reads the table as soon as this is TRUE and the generation matches.
  mStoresGathered = TRUE;
  mGatheredGeneration = gVariableListGeneration;
  return TRUE;
}

// An End without a matching Begin leaves the count at 0 instead of wrapping it.
VOID EndStorageOffsetLookups() {
  if (mOpenLookups != 0) --mOpenLookups;
  if (mOpenLookups == 0) FreeGatheredStores();
}

// The question's store id is at offset 8 and its VarStoreInfo at 10. The info is returned as the
// offset unless the store id and handle belong to a name/value store, which gives 0. Anything but
// a question opcode gives 0 too.
UINT16 GetQuestionStorageOffsetForHandle(const UINT8 *Opcode, UINT64 HiiHandle) {
  if (Opcode == nullptr || !IsIfrQuestionOpcode(Opcode[0])) return 0;
  UINT16 storeId = IfrU16(Opcode, 8);
  UINT16 info = IfrU16(Opcode, 10);
  // Name/value values are addressed from 0: VarStoreInfo names them.
  if (StoresGatheredFromCurrentList()) return IsGatheredNameValueStore(storeId, HiiHandle) ? 0 : info;
  // The list walked as GetVariableInfo reads it (a record past the list ends the walk), with its
  // count checked once: every callback and value access of a question asks this.
  const UINT8 *list = gVariableList;
  const UINTN size = gVariableListSize;
  UINT32 count = SetupListCount(list, size);
  for (UINT32 i = 0; i < count; ++i) {
    UINT32 offset;
    // Offsets are 32-bit and start after the first four bytes of the list, so the one for record 3
    // is at byte 16.
    memcpy(&offset, list + 4 + (UINTN)i * 4, 4);
    // The first test guarantees that the subtraction in the second cannot wrap.
    if (offset > size || size - offset < sizeof(VARIABLE_INFO)) break;
    const VARIABLE_INFO *variable = (const VARIABLE_INFO *)(list + offset);
    if ((variable->Flags & VARIABLE_FLAG_NAME_VALUE) && variable->VarStoreId == storeId && variable->HiiHandle == HiiHandle)
      return 0;
  }
  return info;
}

// Takes the handle from the page in gStoragePageIndex, so that index must be set to the question's
// page beforehand. With no such page the handle is 0.
UINT16 GetQuestionStorageOffset(const UINT8 *Opcode) {
  PAGE_INFO *page = GetPageInfo(gStoragePageIndex);
  return GetQuestionStorageOffsetForHandle(Opcode, page == nullptr ? 0 : page->HiiHandle);
}

// ---- options --------------------------------------------------------------------------------

static const UINT8 *ControlOpcode(const CONTROL_INFO *Control) {
  return Control == nullptr ? nullptr : (const UINT8 *)(UINTN)Control->OpcodeAddress;
}

// End of the package that holds the control's opcode, and the opcode's checked length.
static const UINT8 *ControlEnd(const CONTROL_INFO *Control) {
  const UINT8 *op = ControlOpcode(Control);
  const UINT8 *end = FindIfrPackageEnd(op);
  // Null stands for a control without an opcode, an opcode outside the registered packages, or one
  // whose length is rejected. Callers need just this one test before reading the opcode.
  if (end == nullptr || IfrCheckedLength(op, end) == 0) return nullptr;
  return end;
}

// Tokens and Values are parallel arrays and grow together. Nothing of the caller's is touched
// until both allocations succeed, so on failure the old arrays, their contents and the capacity
// remain valid.
static BOOLEAN GrowOptionArrays(UINT16 **Tokens, UINT64 **Values, UINTN Count, UINTN *Capacity) {
  UINTN capacity = *Capacity + 10;
  UINT16 *tokens = (UINT16 *)AllocateZeroPool(capacity * sizeof(UINT16));
  UINT64 *values = (UINT64 *)AllocateZeroPool(capacity * sizeof(UINT64));
  if (tokens == nullptr || values == nullptr) {
    FreePool(tokens);
    FreePool(values);
    return FALSE;
  }
  if (*Tokens != nullptr) memcpy(tokens, *Tokens, Count * sizeof(UINT16));
  if (*Values != nullptr) memcpy(values, *Values, Count * sizeof(UINT64));
  FreePool(*Tokens);
  FreePool(*Values);
  *Tokens = tokens;
  *Values = values;
  *Capacity = capacity;
  return TRUE;
}

// The type byte is at offset 5 and the value starts at 6. Types not listed, such as booleans and
// 8-bit numbers, are read as a single byte.
static UINT64 OptionValue(const UINT8 *Option, UINT8 *TypeOut) {
  UINT8 type = 0;
  IfrReadU8(Option, 5, &type);
  if (TypeOut != nullptr) *TypeOut = type;
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_16: return ReadSized(Option, 6, 2);
    case EFI_IFR_TYPE_NUM_SIZE_32: return ReadSized(Option, 6, 4);
    case EFI_IFR_TYPE_NUM_SIZE_64: return ReadSized(Option, 6, 8);
    default: return ReadSized(Option, 6, 1);
  }
}

// Calls Visit for every ONE_OF_OPTION of the question's scope that no SUPPRESS_IF inside the
// question hides; Visit returns FALSE to stop.
template <typename F>
static VOID ForEachShownOption(CONTROL_INFO *Control, F Visit) {
  const UINT8 *op = ControlOpcode(Control);
  const UINT8 *end = ControlEnd(Control);
  if (end == nullptr || !IfrHasScope(op)) return;
  const UINT8 *at = op + IfrOpLength(op);
  // Open SUPPRESS_IFs inside the question, with the depth at which each was opened.
  const UINT8 *suppress[16];
  UINTN suppressDepth[16];
  UINTN suppressCount = 0;
  UINTN depth = 1;
  while (depth != 0) {
    UINTN length = IfrCheckedLength(at, end);
    if (length == 0) return;
    if (at[0] == EFI_IFR_END_OP) {
      --depth;
      // A SUPPRESS_IF opened at depth 1 is recorded with 1 and raises the depth to 2. Its own END
      // brings the depth back to 1, which matches and drops it; an END of something nested deeper
      // leaves a larger depth and does not match.
      if (suppressCount != 0 && suppressDepth[suppressCount - 1] == depth) --suppressCount;
    } else {
      if (at[0] == EFI_IFR_ONE_OF_OPTION_OP && length >= IfrMinimumLength(EFI_IFR_ONE_OF_OPTION_OP)) {
        BOOLEAN hidden = FALSE;
        // An option is shown when each tracked SUPPRESS_IF around it evaluates to CONDITION_NONE.
        // The loop stops at the first one that hides it.
        for (UINTN i = 0; i < suppressCount && !hidden; ++i)
          hidden = EvaluateOptionCondition(Control, suppress[i], at) != CONDITION_NONE;
        if (!hidden && !Visit(at)) return;
      }
      if (IfrHasScope(at)) {
        // Both arrays hold 16 entries, hence the limit. The depth is stored before it is raised,
        // as the END handling above expects.
        if (at[0] == EFI_IFR_SUPPRESS_IF_OP && suppressCount < 16) {
          suppress[suppressCount] = at;
          suppressDepth[suppressCount++] = depth;
        }
        ++depth;
      }
    }
    at += length;
  }
}

// Appends from *Count onward, so the caller sets up the arrays, count and capacity first. If
// growing fails the walk stops, and the options gathered so far stay valid with a matching count.
VOID CollectOneOfOptions(CONTROL_INFO *Control, UINT16 **Tokens, UINT64 **Values, UINTN *Count, UINTN *Capacity) {
  if (Tokens == nullptr || Values == nullptr || Count == nullptr || Capacity == nullptr) return;
  ForEachShownOption(Control, [&](const UINT8 *option) {
    if (*Count >= *Capacity && !GrowOptionArrays(Tokens, Values, *Count, Capacity)) return FALSE;
    (*Tokens)[*Count] = IfrU16(option, 2);
    (*Values)[*Count] = OptionValue(option, nullptr);
    ++*Count;
    return TRUE;
  });
}

// The arrays passed in are freed on entry, so they must hold an earlier result or null, not
// uninitialized pointers. The new arrays belong to the caller.
EFI_STATUS GetOptionList(CONTROL_INFO *Control, EFI_HII_HANDLE *HiiHandle, UINT16 **Tokens, UINT64 **Values,
                         UINTN *Count, BOOLEAN *HasCallback, UINT16 *QuestionId) {
  if (Control == nullptr || Tokens == nullptr || Values == nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;
  FreePool(*Tokens);
  FreePool(*Values);
  *Tokens = nullptr;
  *Values = nullptr;
  *Count = 0;
  if (HasCallback != nullptr) *HasCallback = FALSE;
  const UINT8 *op = ControlOpcode(Control);
  UINTN capacity = 0;
  if (op == nullptr) return EFI_NOT_FOUND;
  // A checkbox has no option opcodes, so two entries are made up. Their tokens belong to the
  // engine's own string package, which is why the handle returned differs from the control's. The
  // first growth gives room for 10, enough for both.
  if (op[0] == EFI_IFR_CHECKBOX_OP) {
    if (!GrowOptionArrays(Tokens, Values, 0, &capacity)) return EFI_OUT_OF_RESOURCES;
    (*Tokens)[0] = 6;  // "Disabled"
    (*Values)[0] = 0;
    (*Tokens)[1] = 5;  // "Enabled"
    (*Values)[1] = 1;
    *Count = 2;
    if (HiiHandle != nullptr) *HiiHandle = gEngineHiiHandle;
  } else {
    // Allocated before collecting, so success gives non-null arrays even when no option is shown.
    if (!GrowOptionArrays(Tokens, Values, 0, &capacity)) return EFI_OUT_OF_RESOURCES;
    CollectOneOfOptions(Control, Tokens, Values, Count, &capacity);
    if (HiiHandle != nullptr) *HiiHandle = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  }
  UINT8 flags = 0;
  IfrReadU8(op, 12, &flags);
  // QuestionId is written just in this branch, so a caller should read it only after HasCallback
  // came back TRUE.
  if ((flags & EFI_IFR_FLAG_CALLBACK) && IsIfrQuestionOpcode(op[0])) {
    if (HasCallback != nullptr) *HasCallback = TRUE;
    if (QuestionId != nullptr) *QuestionId = IfrU16(op, 6);
  }
  return EFI_SUCCESS;
}

// The first shown option decides for the whole list, as the visitor stops the walk at once. Types
// 0, 1, 2 and 3 stand for 1, 2, 4 and 8 bytes; with no shown option the result is type 0 and size
// 1.
UINT8 GetOrderedListElementSize(CONTROL_INFO *Control, UINT8 *ValueType, UINT8 *Size) {
  UINT8 type = 0, size = 1;
  BOOLEAN found = FALSE;
  ForEachShownOption(Control, [&](const UINT8 *option) {
    UINT8 t;
    OptionValue(option, &t);
    found = TRUE;
    switch (t) {
      case EFI_IFR_TYPE_NUM_SIZE_16: type = 1; size = 2; break;
      case EFI_IFR_TYPE_NUM_SIZE_32: type = 2; size = 4; break;
      case EFI_IFR_TYPE_NUM_SIZE_64: type = 3; size = 8; break;
      default: type = 0; size = 1; break;
    }
    return FALSE;
  });
  (void)found;
  if (ValueType != nullptr) *ValueType = type;
  if (Size != nullptr) *Size = size;
  return size;
}

// Finds the innermost SUPPRESS_IF still open at End and returns the value compared by the first
// EQ_ID_VAL in it. Values are 16-bit, so they cannot collide with -1, which reports that nothing
// was found or the bytes could not be walked.
INT32 GetSuppressIfValue(const UINT8 *Start, const UINT8 *End) {
  if (Start == nullptr || End == nullptr || Start >= End || Start[0] != EFI_IFR_SUPPRESS_IF_OP) return -1;
  const UINT8 *packageEnd = FindIfrPackageEnd(Start);
  // The package end is used so that the second walk may continue past End to the close of the
  // scope. If Start is in no registered package, or End lies beyond it, End becomes the bound.
  if (packageEnd == nullptr || End > packageEnd) packageEnd = End;
  // Scopes opened from Start up to End; the innermost SUPPRESS_IF among them.
  const UINT8 *open[32];
  UINTN depth = 0;
  const UINT8 *at = Start;
  while (at < End) {
    UINTN length = IfrCheckedLength(at, packageEnd);
    if (length == 0) return -1;
    if (at[0] == EFI_IFR_END_OP) {
      if (depth == 0) return -1;
      --depth;
    } else if (IfrHasScope(at)) {
      if (depth == 32) return -1;
      open[depth++] = at;
    }
    at += length;
  }
  const UINT8 *suppress = nullptr;
  // Searches from the innermost scope outward: with a SUPPRESS_IF and then a GRAY_OUT_IF open, the
  // GRAY_OUT_IF is passed over.
  for (UINTN i = depth; i > 0 && suppress == nullptr; --i)
    if (open[i - 1][0] == EFI_IFR_SUPPRESS_IF_OP) suppress = open[i - 1];
  if (suppress == nullptr) return -1;
  at = suppress + IfrOpLength(suppress);
  UINTN inner = 1;
  while (inner != 0) {
    UINTN length = IfrCheckedLength(at, packageEnd);
    if (length == 0) return -1;
    if (at[0] == EFI_IFR_EQ_ID_VAL_OP) return length >= 6 ? (INT32)IfrU16(at, 4) : -1;
    if (at[0] == EFI_IFR_END_OP) --inner;
    else if (IfrHasScope(at)) ++inner;
    at += length;
  }
  return -1;
}

// Variable index of the control with question id Qid on the page, or 0.
static UINT32 VariableOfQuestionOnPage(PAGE_INFO *Page, UINT16 Qid) {
  // The page test in the loop condition makes a null page yield 0. The first control with the id
  // wins, and a result of 0 is treated by VariableOfQuestion as not found.
  for (UINT32 i = 0; Page != nullptr && i < Page->ControlCount; ++i) {
    CONTROL_INFO *other = GetPageControl(Page, i);
    if (other == nullptr) continue;
    const UINT8 *op = ControlOpcode(other);
    if (op != nullptr && IsIfrQuestionOpcode(op[0]) && IfrU16(op, 6) == Qid) return other->VariableIndex;
  }
  return 0;
}

// The control's own page is tried first, then the other pages with the same HII handle. Pages of
// other handles are left out because the same question id may mean another question there.
static UINT32 VariableOfQuestion(CONTROL_INFO *Control, UINT16 Qid) {
  PAGE_INFO *own = GetPageInfo(Control->PageIndex);
  UINT32 found = VariableOfQuestionOnPage(own, Qid);
  if (found != 0) return found;
  UINT32 count = GetPageCount();
  for (UINT32 p = 0; p < count; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page == nullptr || page == own || page->HiiHandle != Control->HiiHandle) continue;
    found = VariableOfQuestionOnPage(page, Qid);
    if (found != 0) return found;
  }
  return 0;
}

// The EQ_ID_VAL or EQ_ID_VAL_LIST right after the condition at Condition (after an optional
// NOT), or null.
static const UINT8 *ConditionTest(const UINT8 *Condition, const UINT8 *End) {
  UINTN length = IfrCheckedLength(Condition, End);
  if (length == 0) return nullptr;
  const UINT8 *next = Condition + length;
  length = IfrCheckedLength(next, End);
  if (length != 0 && next[0] == EFI_IFR_NOT_OP) {
    next += length;
    length = IfrCheckedLength(next, End);
  }
  // A rejected opcode has length 0 and fails here too. Six bytes cover the question id at 2 and
  // the value or list count at 4, which callers read without further checks.
  if (length < 6 || (next[0] != EFI_IFR_EQ_ID_VAL_OP && next[0] != EFI_IFR_EQ_ID_VAL_LIST_OP)) return nullptr;
  return next;
}

// Gives the variable behind the question that the control's condition compares, or 0. Only
// SUPPRESS_IF and GRAY_OUT_IF are accepted, with the test directly after them or after one NOT.
UINT32 GetConditionVariableIndex(CONTROL_INFO *Control) {
  if (Control == nullptr || Control->ConditionAddress == 0) return 0;
  const UINT8 *condition = (const UINT8 *)(UINTN)Control->ConditionAddress;
  const UINT8 *end = FindIfrPackageEnd(condition);
  if (end == nullptr || IfrCheckedLength(condition, end) == 0) return 0;
  if (condition[0] != EFI_IFR_SUPPRESS_IF_OP && condition[0] != EFI_IFR_GRAY_OUT_IF_OP) return 0;
  const UINT8 *test = ConditionTest(condition, end);
  if (test == nullptr) return 0;
  return VariableOfQuestion(Control, IfrU16(test, 2));
}

// Goes through the conditions from the control's ConditionAddress toward its question. For each,
// it takes the first EQ test and compares the variable's vendor GUID with the special records. On
// a match it returns that test opcode and fills Record and VariableIndex; otherwise it returns
// null and leaves VariableIndex unchanged.
const UINT8 *FindSpecialGuidRecord(CONTROL_INFO *Control, UINT32 *VariableIndex, SPECIAL_GUID_INFO **Record) {
  if (Record != nullptr) *Record = nullptr;
  if (Control == nullptr || Control->ConditionAddress == 0) return nullptr;
  const UINT8 *condition = (const UINT8 *)(UINTN)Control->ConditionAddress;
  const UINT8 *end = FindIfrPackageEnd(condition);
  const UINT8 *question = ControlOpcode(Control);
  if (end == nullptr) return nullptr;
  // Serves the first condition only: the caller's index, or the control's own when none is passed.
  // Later conditions take the variable from the question id in their test.
  UINT32 variable = VariableIndex != nullptr ? *VariableIndex : Control->VariableIndex;
  BOOLEAN first = TRUE;
  while (condition != nullptr && (question == nullptr || condition < question)) {
    // The first EQ opcode of this condition; a condition that closes first gives nothing.
    const UINT8 *at = condition + IfrOpLength(condition);
    const UINT8 *test = nullptr;
    UINTN depth = 1;
    while (depth != 0 && test == nullptr) {
      UINTN length = IfrCheckedLength(at, end);
      if (length == 0) return nullptr;
      if ((at[0] == EFI_IFR_EQ_ID_VAL_OP || at[0] == EFI_IFR_EQ_ID_VAL_LIST_OP) && length >= 6) test = at;
      else if (at[0] == EFI_IFR_END_OP) --depth;
      else if (IfrHasScope(at)) ++depth;
      at += length;
    }
    // A condition without an EQ test ends the whole search, not just its own turn.
    if (test == nullptr) return nullptr;
    if (!first) variable = VariableOfQuestion(Control, IfrU16(test, 2));
    VARIABLE_INFO *info = GetVariableInfo(variable);
    if (info != nullptr) {
      UINT32 count = GetSpecialGuidCount();
      for (UINT32 i = 0; i < count; ++i) {
        SPECIAL_GUID_INFO *special = GetSpecialGuidRecord(i);
        if (special != nullptr && EngineGuidEqual(&special->Guid, &info->VendorGuid)) {
          if (Record != nullptr) *Record = special;
          if (VariableIndex != nullptr) *VariableIndex = variable;
          return test;
        }
      }
    }
    // The next condition that opens before the question.
    first = FALSE;
    const UINT8 *next = nullptr;
    while (next == nullptr) {
      UINTN length = IfrCheckedLength(at, end);
      // The scan resumes right after the last test, so conditions nested in the current one are
      // found as well as later ones. Reaching the question ends it.
      if (length == 0 || (question != nullptr && at >= question)) return nullptr;
      if (at[0] == EFI_IFR_SUPPRESS_IF_OP || at[0] == EFI_IFR_GRAY_OUT_IF_OP || at[0] == EFI_IFR_DISABLE_IF_OP)
        next = at;
      else
        at += length;
    }
    condition = next;
  }
  return nullptr;
}

UINT16 GetSpecialControlKey(CONTROL_INFO *Control, SPECIAL_GUID_INFO **Record) {
  // A special record names the variable the control's condition tests, not the control's own.
  UINT32 variable = GetConditionVariableIndex(Control);
  const UINT8 *test = FindSpecialGuidRecord(Control, &variable, Record);
  if (test == nullptr) return SPECIAL_CONTROL_KEY_NONE;
  if (test[0] == EFI_IFR_EQ_ID_VAL_OP) return IfrU16(test, 4);
  UINT16 count = IfrU16(test, 4);
  // A list has its count at 4 and its first value at 6, so 8 bytes are needed for one value. A
  // list of 3 and 7 gives the key 3.
  if (count == 0 || IfrOpLength(test) < 8) return SPECIAL_CONTROL_KEY_NONE;
  return IfrU16(test, 6);
}

// Copies made by CopyControlOpcodes, freed with the parsed forms.
static UINT8 **mCopies;
static UINTN mCopyCount;
static UINTN mCopyCapacity;

// Moves a control onto a private copy that runs from its condition, if usable, through its
// question opcode, followed by zeroed room that grows with Count. Opcodes after the question are
// not copied. The returned pointer is the question inside the copy; the buffer stays owned here
// until FreeControlOpcodeCopies.
UINT8 *CopyControlOpcodes(UINTN Count, CONTROL_INFO *Control) {
  const UINT8 *op = ControlOpcode(Control);
  const UINT8 *end = ControlEnd(Control);
  if (end == nullptr || Count > 0xFFFF) return nullptr;
  const UINT8 *start = op;
  if (Control->ConditionAddress != 0) {
    const UINT8 *condition = (const UINT8 *)(UINTN)Control->ConditionAddress;
    // The condition is included when it precedes the question in the same package, as the bytes
    // between them are copied in one piece. Otherwise the copy starts at the question and
    // ConditionAddress keeps its old target.
    if (condition < op && FindIfrPackageEnd(condition) == end) start = condition;
  }
  UINTN head = (UINTN)(op - start) + IfrOpLength(op);
  // With a condition 40 bytes before a 14-byte question and a Count of 3, head is 54 and size is
  // 54 + 84 + 40 = 178.
  UINTN size = head + Count * 28 + 40;
  // The slot in the list is secured before the copy is made, so a finished copy can always be
  // recorded for freeing.
  if (mCopyCount == mCopyCapacity) {
    UINTN capacity = mCopyCapacity + 16;
    UINT8 **grown = (UINT8 **)AllocateZeroPool(capacity * sizeof(UINT8 *));
    if (grown == nullptr) return nullptr;
    if (mCopies != nullptr) memcpy(grown, mCopies, mCopyCount * sizeof(UINT8 *));
    FreePool(mCopies);
    mCopies = grown;
    mCopyCapacity = capacity;
  }
  UINT8 *copy = (UINT8 *)AllocateZeroPool(size);
  if (copy == nullptr) return nullptr;
  memcpy(copy, start, head);
  // The whole buffer is registered, spare room included. Without this ControlEnd would return null
  // for the moved control and its options could not be walked.
  if (EFI_ERROR(RegisterIfrPackage(copy, size))) {
    FreePool(copy);
    return nullptr;
  }
  mCopies[mCopyCount++] = copy;
  UINT8 *question = copy + (op - start);
  // When the condition was copied, both addresses move into the same buffer. FindSpecialGuidRecord
  // compares them to know when it has reached the question.
  Control->ConditionAddress = start == op ? Control->ConditionAddress : (UINT64)(UINTN)copy;
  Control->OpcodeAddress = (UINT64)(UINTN)question;
  return question;
}

// Each copy leaves the package table before its memory is freed, so no registered range points at
// released bytes. Controls moved onto copies hold dangling addresses afterwards and must not be
// used.
VOID FreeControlOpcodeCopies() {
  for (UINTN i = 0; i < mCopyCount; ++i) {
    UnregisterIfrPackage(mCopies[i]);
    FreePool(mCopies[i]);
  }
  FreePool(mCopies);
  mCopies = nullptr;
  mCopyCount = mCopyCapacity = 0;
}

UINT16 GetControlValueWidth(CONTROL_INFO *Control) {
  if (Control == nullptr) return 0;
  const UINT8 *op = ControlOpcode(Control);
  UINT8 max = 0;
  switch (Control->ControlType) {
    case CONTROL_TYPE_TEXT: return 2;
    case CONTROL_TYPE_DATE: return 4;
    case CONTROL_TYPE_TIME: return 3;
    case CONTROL_TYPE_ONE_OF: case CONTROL_TYPE_CHECKBOX: case CONTROL_TYPE_NUMERIC:
    case CONTROL_TYPE_PASSWORD: case CONTROL_TYPE_STRING:
      return GetQuestionStorageWidth(op);
    // For an ordered list this is the byte at offset 13 of the opcode, not a width derived from
    // its element size. It stays 0 when the byte cannot be read.
    case CONTROL_TYPE_ORDERED_LIST:
      if (op != nullptr) IfrReadU8(op, 13, &max);
      return max;
    default: return 0;
  }
}

// Decided by the variable the control is stored in; its type and opcode play no part.
BOOLEAN IsPasswordEncoded(CONTROL_INFO *Control) {
  return Control != nullptr &&
         (Control->VariableIndex == VAR_INDEX_PASSWORDS || Control->VariableIndex == VAR_INDEX_DRIVE_SECURITY);
}

const EFI_GUID gCheckboxSwitchGuid = {0x7FDE1BF0, 0xD936, 0x4E50, {0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB6}};

// A checkbox becomes CONTROL_TYPE_CHECKBOX_EX when its scope, at whatever nesting depth, holds a
// GUID opcode carrying gCheckboxSwitchGuid. With no scope, no match or an opcode that fails its
// length check, it stays a plain checkbox.
UINT16 GetCheckboxControlType(CONTROL_INFO *Control) {
  const UINT8 *op = ControlOpcode(Control);
  const UINT8 *end = ControlEnd(Control);
  if (end == nullptr || !IfrHasScope(op)) return CONTROL_TYPE_CHECKBOX;
  const UINT8 *at = op + IfrOpLength(op);
  UINTN depth = 1;
  while (depth != 0) {
    UINTN length = IfrCheckedLength(at, end);
    if (length == 0) break;
    // The GUID follows the two-byte header, so 2 + 16 = 18 bytes are needed. It is copied out
    // because its place in the opcode stream may be unaligned.
    if (at[0] == EFI_IFR_GUID_OP && length >= 18) {
      EFI_GUID guid;
      memcpy(&guid, at + 2, sizeof(guid));
      if (EngineGuidEqual(&guid, &gCheckboxSwitchGuid)) return CONTROL_TYPE_CHECKBOX_EX;
    }
    if (at[0] == EFI_IFR_END_OP) --depth;
    else if (IfrHasScope(at)) ++depth;
    at += length;
  }
  return CONTROL_TYPE_CHECKBOX;
}
