#include "engine/VariableStores.h"

#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/ParseSeams.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/HiiString.h"

typedef struct {
  UINT16 VarStoreId;
  UINT32 VariableIndex;
  UINT64 HiiHandle;
  BOOLEAN NameValue;   // the variable's record is a name/value store's (kept as its flags change)
} VARSTORE_MAP_ENTRY;

static VARSTORE_MAP_ENTRY *mMap;
static UINTN mMapCount;
static UINTN mMapCapacity;
// The entry (index + 1) of the last store a question named: the questions of a form mostly
// name the same one. Entries are only appended, so a first match stays the first.
static UINTN mLastMapHit;

VARSTORE_MEMO_SLOT gVarStoreMemo[VARSTORE_MEMO_SLOTS];

// The record a name/value store's question was found to name, by store and name token: the
// questions of a form set name few values, and each lookup reads the name's text. Only records
// found by name are kept; a record is checked to be still a record of the store when used.
typedef struct {
  UINT64 HiiHandle;
  UINT16 VarStoreId;
  UINT16 Token;
  UINT32 VariableIndex;   // VARIABLE_INDEX_NONE: an empty slot
} NAME_VALUE_MEMO_SLOT;

#define NAME_VALUE_MEMO_SLOTS 64u   // a power of two

static NAME_VALUE_MEMO_SLOT mNameValueMemo[NAME_VALUE_MEMO_SLOTS];

static NAME_VALUE_MEMO_SLOT *NameValueMemoSlot(UINT16 VarStoreId, UINT16 Token) {
  return &mNameValueMemo[(Token ^ (VarStoreId * 7u)) & (NAME_VALUE_MEMO_SLOTS - 1)];
}

// Every change of the map (a store added or taking over a variable, the map emptied) forgets
// both memos.
static VOID ForgetStoreMemo() {
  memset(gVarStoreMemo, 0, sizeof(gVarStoreMemo));
  for (UINTN i = 0; i < NAME_VALUE_MEMO_SLOTS; ++i) mNameValueMemo[i].VariableIndex = VARIABLE_INDEX_NONE;
}

UINT32 GetParseVariableCount() {
  if (gVariableOffsetsPiece.Buffer != nullptr) return (UINT32)(gVariableOffsetsPiece.Used / 4);
  return GetVariableCount();
}

static inline __attribute__((always_inline)) VARIABLE_INFO *ParseVariableAt(UINT32 Index) {
  if (gVariableOffsetsPiece.Buffer == nullptr) return GetVariableInfo(Index);
  if (Index >= gVariableOffsetsPiece.Used / 4) return nullptr;
  UINT32 offset;
  memcpy(&offset, gVariableOffsetsPiece.Buffer + (UINTN)Index * 4, 4);
  if (offset + sizeof(VARIABLE_INFO) > gVariableRecordsPiece.Used) return nullptr;
  return (VARIABLE_INFO *)(gVariableRecordsPiece.Buffer + offset);
}

VARIABLE_INFO *GetParseVariable(UINT32 Index) { return ParseVariableAt(Index); }

// Whether the variable's vendor GUID is the one given as two words.
static inline BOOLEAN VendorGuidIs(const VARIABLE_INFO *Variable, UINT64 Low, UINT64 High) {
  UINT64 low, high;
  memcpy(&low, &Variable->VendorGuid, 8);
  memcpy(&high, (const UINT8 *)&Variable->VendorGuid + 8, 8);
  return ((low ^ Low) | (high ^ High)) == 0;
}

static VOID FreeNameIndex();

VOID ClearVariableStoreMap() {
  FreeNameIndex();
  FreePool(mMap);
  mMap = nullptr;
  mMapCount = mMapCapacity = 0;
  mLastMapHit = 0;
  ForgetStoreMemo();
}

static EFI_STATUS AddMapEntry(UINT16 StoreId, UINT32 Index, UINT64 Handle, UINT32 Flags) {
  // A store that takes over a variable gives it its flags: earlier entries of it follow.
  const BOOLEAN nameValue = (Flags & VARIABLE_FLAG_NAME_VALUE) != 0;
  ForgetStoreMemo();
  for (UINTN i = 0; i < mMapCount; ++i)
    if (mMap[i].VariableIndex == Index) mMap[i].NameValue = nameValue;
  if (mMapCount == mMapCapacity) {
    UINTN capacity = mMapCapacity + 16;
    VARSTORE_MAP_ENTRY *grown = (VARSTORE_MAP_ENTRY *)AllocateZeroPool(capacity * sizeof(VARSTORE_MAP_ENTRY));
    if (grown == nullptr) return EFI_OUT_OF_RESOURCES;
    if (mMap != nullptr) memcpy(grown, mMap, mMapCount * sizeof(VARSTORE_MAP_ENTRY));
    FreePool(mMap);
    mMap = grown;
    mMapCapacity = capacity;
  }
  mMap[mMapCount].VarStoreId = StoreId;
  mMap[mMapCount].VariableIndex = Index;
  mMap[mMapCount].HiiHandle = Handle;
  mMap[mMapCount].NameValue = nameValue;
  ++mMapCount;
  return EFI_SUCCESS;
}

static BOOLEAN NamesEqual(const CHAR16 *A, const CHAR16 *B) {
  for (UINTN i = 0; i < VARIABLE_NAME_CHARS; ++i) {
    if (A[i] != B[i]) return FALSE;
    if (A[i] == 0) return TRUE;
  }
  return TRUE;
}

// Widens the ASCII name at Offset of the opcode; FALSE when it does not fit the name field.
// The name ends at its 0 or at the end of the opcode.
static BOOLEAN ReadStoreName(const UINT8 *Op, UINTN Offset, CHAR16 *Name) {
  UINTN length = IfrOpLength(Op);
  memset(Name, 0, VARIABLE_NAME_CHARS * sizeof(CHAR16));
  UINTN n = 0;
  for (UINTN at = Offset; at < length && Op[at] != 0; ++at) {
    if (n >= VARIABLE_NAME_CHARS - 1) return FALSE;
    Name[n++] = Op[at];
  }
  return TRUE;
}

// The first variable from From on (below Count, the list's count) with the vendor GUID given
// as two words, or Count: the list's records read in line, as most have another GUID.
static UINT32 NextWithVendorGuid(UINT32 From, UINT32 Count, UINT64 Low, UINT64 High) {
  if (gVariableOffsetsPiece.Buffer == nullptr) {
    for (UINT32 i = From; i < Count; ++i) {
      const VARIABLE_INFO *variable = GetVariableInfo(i);
      if (variable != nullptr && VendorGuidIs(variable, Low, High)) return i;
    }
    return Count;
  }
  const UINT8 *offsets = gVariableOffsetsPiece.Buffer;
  const UINTN used = gVariableRecordsPiece.Used;
  for (UINT32 i = From; i < Count; ++i) {
    UINT32 offset;
    memcpy(&offset, offsets + (UINTN)i * 4, 4);
    if (offset + sizeof(VARIABLE_INFO) > used) continue;
    if (VendorGuidIs((const VARIABLE_INFO *)(gVariableRecordsPiece.Buffer + offset), Low, High)) return i;
  }
  return Count;
}

EFI_STATUS AddVariableStore(const UINT8 *Opcode, UINT64 HiiHandle) {
  if (Opcode == nullptr) return EFI_INVALID_PARAMETER;
  UINT8 op = Opcode[0];
  if (IfrOpLength(Opcode) < IfrMinimumLength(op)) {
    ++gIfrParseStats.RefusedVarStores;
    return EFI_INVALID_PARAMETER;
  }
  VARIABLE_INFO record;
  memset(&record, 0, sizeof(record));
  UINT16 storeId = 0, size = 0;
  UINT32 flags = 0;
  BOOLEAN nameFits = TRUE;
  if (op == EFI_IFR_VARSTORE_OP) {
    memcpy(&record.VendorGuid, Opcode + 2, sizeof(EFI_GUID));
    storeId = IfrU16(Opcode, 18);
    size = IfrU16(Opcode, 20);
    nameFits = ReadStoreName(Opcode, 22, record.Name);
  } else if (op == EFI_IFR_VARSTORE_EFI_OP) {
    storeId = IfrU16(Opcode, 2);
    memcpy(&record.VendorGuid, Opcode + 4, sizeof(EFI_GUID));
    IfrReadU32(Opcode, 20, &record.Attributes);
    size = IfrU16(Opcode, 24);
    nameFits = ReadStoreName(Opcode, 26, record.Name);
    flags = VARIABLE_FLAG_EFI_VARSTORE;
  } else if (op == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
    storeId = IfrU16(Opcode, 2);
    memcpy(&record.VendorGuid, Opcode + 4, sizeof(EFI_GUID));
    flags = VARIABLE_FLAG_NAME_VALUE;
  } else {
    return EFI_UNSUPPORTED;
  }
  if (!nameFits) {
    // A longer name would overrun the record's 80-byte name field.
    ++gIfrParseStats.RefusedVarStores;
    return EFI_INVALID_PARAMETER;
  }

  UINT32 count = GetParseVariableCount();
  UINT32 found = 0xFFFFFFFFu;
  UINT64 guidLow, guidHigh;
  memcpy(&guidLow, &record.VendorGuid, 8);
  memcpy(&guidHigh, (const UINT8 *)&record.VendorGuid + 8, 8);
  for (UINT32 i = NextWithVendorGuid(0, count, guidLow, guidHigh); i < count && found == 0xFFFFFFFFu;
       i = NextWithVendorGuid(i + 1, count, guidLow, guidHigh)) {
    VARIABLE_INFO *variable = ParseVariableAt(i);
    if (op == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
      found = i;
      break;
    }
    if (!NamesEqual(variable->Name, record.Name)) continue;
    if (variable->HiiHandle == HiiHandle || i == 0 || IsDirectVariable(i, variable)) found = i;
    else if (variable->HiiHandle == 0 && variable->Size == size) found = i;
  }
  if (found != 0xFFFFFFFFu) {
    VARIABLE_INFO *variable = GetParseVariable(found);
    variable->HiiHandle = HiiHandle;
    variable->VarStoreId = storeId;
    variable->Flags = flags;
    if (op == EFI_IFR_VARSTORE_NAME_VALUE_OP) memset(variable->Name, 0, sizeof(variable->Name));
    else variable->Size = size;
  } else {
    record.VarStoreId = storeId;
    record.Flags = flags;
    record.HiiHandle = HiiHandle;
    record.Size = size;
    EFI_STATUS status = AppendVariableRecord(&record);
    if (EFI_ERROR(status)) return status;
    found = gLastAddedVariableIndex;
  }
  return AddMapEntry(storeId, found, HiiHandle, flags);
}

BOOLEAN ReadFormSetName(UINT64 HiiHandle, UINT16 Token, CHAR16 *Name) {
  memset(Name, 0, VARIABLE_NAME_CHARS * sizeof(CHAR16));
  if (gHiiString == nullptr || Token == 0 || HiiHandle == 0) return FALSE;
  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)HiiHandle;
  // Most texts fit a small buffer: one call instead of a size probe and a read, and no pool
  // block; a longer one is read whole into one.
  CHAR16 local[128];
  UINTN size = sizeof(local) - sizeof(CHAR16);
  EFI_STATUS status = gHiiString->GetString(gHiiString, "en-US", handle, Token, local, &size, nullptr);
  const CHAR16 *text = local;
  CHAR16 *longer = nullptr;
  if (status == EFI_SUCCESS) {
    if (size > sizeof(local) - sizeof(CHAR16)) return FALSE;
    local[size / sizeof(CHAR16)] = 0;
  } else {
    if (status != EFI_BUFFER_TOO_SMALL || size == 0) return FALSE;
    longer = (CHAR16 *)AllocateZeroPool(size + sizeof(CHAR16));
    if (longer == nullptr) return FALSE;
    if (EFI_ERROR(gHiiString->GetString(gHiiString, "en-US", handle, Token, longer, &size, nullptr))) {
      FreePool(longer);
      return FALSE;
    }
    text = longer;
  }
  for (UINTN i = 0; i < VARIABLE_NAME_CHARS - 1 && text[i] != 0; ++i) Name[i] = text[i];
  FreePool(longer);
  return TRUE;
}

// ---- names of the name/value records ---------------------------------------------------------
// Questions of a name/value store look their value's record up by name. An open-addressing
// index of the variables by name keeps that O(1). A question finds only a name/value record of
// its own form set's handle, so the index holds every such record with a name, under the hash
// of that name, for the handle it was started for (the list is picked up lazily as it grows; a
// record that gets a name later is added when it does, and a record comes to be of a handle or a
// name/value store only by taking over a store, which clears its name). Entries whose variable
// lost or changed its name or handle since are harmless: every candidate is checked against the
// record itself. It lives as long as the store map. Its slots are emptied all at once by a new
// generation, so that a form set's index costs no clearing or allocation.

#define NAME_INDEX_SLOTS 2048u   // a power of two
#define NAME_INDEX_MAX_VARIABLES (NAME_INDEX_SLOTS / 4)   // above MAX_SETUP_VARIABLES; longer lists are searched

typedef struct {
  UINT32 Hash;
  UINT16 Index;        // variable index + 1
  UINT16 Generation;   // a slot of another generation than the index's is empty
} NAME_INDEX_SLOT;

static NAME_INDEX_SLOT mNameIndex[NAME_INDEX_SLOTS];
static UINT16 mNameIndexGeneration;
static BOOLEAN mNameIndexLive;
static UINT64 mNameIndexHandle;
static UINT32 mNameIndexUsed;
static UINT32 mNameIndexCovered;   // variables 0 .. covered - 1 are in the index

static UINT32 HashName(const CHAR16 *Name) {
  UINT32 hash = 2166136261u;
  for (UINTN i = 0; i < VARIABLE_NAME_CHARS && Name[i] != 0; ++i) hash = (hash ^ Name[i]) * 16777619u;
  return hash;
}

static inline BOOLEAN NameSlotUsed(UINTN Slot) { return mNameIndex[Slot].Generation == mNameIndexGeneration; }

static VOID FreeNameIndex() {
  mNameIndexLive = FALSE;
  mNameIndexUsed = mNameIndexCovered = 0;
}

// An empty index for the records of HiiHandle.
static VOID StartNameIndex(UINT64 HiiHandle) {
  if (++mNameIndexGeneration == 0) {
    memset(mNameIndex, 0, sizeof(mNameIndex));
    mNameIndexGeneration = 1;
  }
  mNameIndexLive = TRUE;
  mNameIndexHandle = HiiHandle;
  mNameIndexUsed = mNameIndexCovered = 0;
}

static VOID IndexVariableName(UINT32 Index);

static VOID RebuildNameIndex() {
  StartNameIndex(mNameIndexHandle);
  UINT32 count = GetParseVariableCount();
  mNameIndexCovered = count;
  for (UINT32 i = 0; i < count; ++i) IndexVariableName(i);
}

static VOID IndexVariableName(UINT32 Index) {
  if (!mNameIndexLive) return;
  VARIABLE_INFO *variable = ParseVariableAt(Index);
  if (variable == nullptr || variable->Name[0] == 0 || !(variable->Flags & VARIABLE_FLAG_NAME_VALUE) ||
      variable->HiiHandle != mNameIndexHandle)
    return;
  // Kept at most half full; a rebuild holds at most a quarter, so it never rebuilds again.
  if (mNameIndexUsed >= NAME_INDEX_SLOTS / 2) {
    RebuildNameIndex();
    return;
  }
  UINT32 hash = HashName(variable->Name);
  UINTN slot = hash & (NAME_INDEX_SLOTS - 1);
  while (NameSlotUsed(slot)) {
    if (mNameIndex[slot].Index == Index + 1 && mNameIndex[slot].Hash == hash) return;
    slot = (slot + 1) & (NAME_INDEX_SLOTS - 1);
  }
  mNameIndex[slot].Hash = hash;
  mNameIndex[slot].Index = (UINT16)(Index + 1);
  mNameIndex[slot].Generation = mNameIndexGeneration;
  ++mNameIndexUsed;
}

// Brings the index for HiiHandle up to the variable list; FALSE when it cannot be had.
static BOOLEAN SyncNameIndex(UINT64 HiiHandle) {
  UINT32 count = GetParseVariableCount();
  if (count > NAME_INDEX_MAX_VARIABLES) {
    FreeNameIndex();
    return FALSE;
  }
  if (!mNameIndexLive || mNameIndexHandle != HiiHandle) StartNameIndex(HiiHandle);
  if (count < mNameIndexCovered) {
    RebuildNameIndex();   // the list was rebuilt under the index
    return TRUE;
  }
  while (mNameIndexCovered < count) IndexVariableName(mNameIndexCovered++);
  return TRUE;
}

VOID NoteVariableNamed(UINT32 Index) {
  if (mNameIndexLive && Index < mNameIndexCovered) IndexVariableName(Index);
}

// Copies at most 39 characters of Text into the record's name.
static VOID SetVariableName(VARIABLE_INFO *Variable, const CHAR16 *Text) {
  memset(Variable->Name, 0, sizeof(Variable->Name));
  for (UINTN i = 0; i < VARIABLE_NAME_CHARS - 1 && Text[i] != 0; ++i) Variable->Name[i] = Text[i];
}

// The record of the value a name/value store's question names (the store's own while it has no
// name yet, or a record of its own); out of line, so that the usual questions of buffer and EFI
// stores take a short path.
static __attribute__((noinline)) UINT32 ResolveNameValueQuestion(const VARSTORE_MAP_ENTRY *Entry, UINT16 VarStoreId,
                                                                 UINT64 HiiHandle, const UINT8 *Question) {
  const VARSTORE_MAP_ENTRY *entry = Entry;
  VARIABLE_INFO *store = GetParseVariable(entry->VariableIndex);
  if (store == nullptr || !(store->Flags & VARIABLE_FLAG_NAME_VALUE)) return entry->VariableIndex;

  UINT16 token = IfrU16(Question, 10);
  NAME_VALUE_MEMO_SLOT *memo = NameValueMemoSlot(VarStoreId, token);
  if (memo->VariableIndex != VARIABLE_INDEX_NONE && memo->HiiHandle == HiiHandle && memo->VarStoreId == VarStoreId &&
      memo->Token == token && token != 0) {
    VARIABLE_INFO *named = GetParseVariable(memo->VariableIndex);
    if (named != nullptr && (named->Flags & VARIABLE_FLAG_NAME_VALUE) && named->HiiHandle == HiiHandle &&
        named->VarStoreId == VarStoreId && named->Name[0] != 0)
      return memo->VariableIndex;
  }
  CHAR16 bounded[VARIABLE_NAME_CHARS];
  if (!ReadFormSetName(HiiHandle, token, bounded) || bounded[0] == 0) return entry->VariableIndex;
  UINT32 result = entry->VariableIndex;
  // Later questions naming the same value reuse its record: the first one in index order.
  UINT32 first = 0xFFFFFFFFu;
  const EFI_GUID storeGuid = store->VendorGuid;
  if (SyncNameIndex(HiiHandle)) {
    UINT32 hash = HashName(bounded);
    for (UINTN slot = hash & (NAME_INDEX_SLOTS - 1); NameSlotUsed(slot); slot = (slot + 1) & (NAME_INDEX_SLOTS - 1)) {
      UINT32 i = mNameIndex[slot].Index - 1u;
      if (mNameIndex[slot].Hash != hash || i >= first) continue;
      VARIABLE_INFO *variable = GetParseVariable(i);
      if (variable != nullptr && (variable->Flags & VARIABLE_FLAG_NAME_VALUE) && variable->HiiHandle == HiiHandle &&
          variable->VarStoreId == VarStoreId && EngineGuidEqual(&variable->VendorGuid, &storeGuid) &&
          variable->Name[0] != 0 && NamesEqual(variable->Name, bounded))
        first = i;
    }
  } else {
    UINT32 count = GetParseVariableCount();
    for (UINT32 i = 0; i < count && first == 0xFFFFFFFFu; ++i) {
      VARIABLE_INFO *variable = GetParseVariable(i);
      if (variable != nullptr && (variable->Flags & VARIABLE_FLAG_NAME_VALUE) && variable->HiiHandle == HiiHandle &&
          variable->VarStoreId == VarStoreId && EngineGuidEqual(&variable->VendorGuid, &storeGuid) &&
          variable->Name[0] != 0 && NamesEqual(variable->Name, bounded))
        first = i;
    }
  }
  if (first != 0xFFFFFFFFu) {
    memo->HiiHandle = HiiHandle;
    memo->VarStoreId = VarStoreId;
    memo->Token = token;
    memo->VariableIndex = first;
    return first;
  }
  if (store->Name[0] == 0) {
    SetVariableName(store, bounded);
    store->Size = GetQuestionStorageWidth(Question);
    store->NameToken = token;
    NoteVariableNamed(entry->VariableIndex);
  } else if (GetParseVariableCount() >= MAX_SETUP_VARIABLES && gIfrParseStats.VariableLimitHits != 0) {
    // The list is full and the message was shown once this parse: the question keeps the store.
    ++gIfrParseStats.VariableLimitHits;
  } else {
    if (GetParseVariableCount() >= MAX_SETUP_VARIABLES) ++gIfrParseStats.VariableLimitHits;
    VARIABLE_INFO copy = *store;
    SetVariableName(&copy, bounded);
    copy.Size = GetQuestionStorageWidth(Question);
    copy.NameToken = token;
    if (!EFI_ERROR(AppendVariableRecord(&copy))) result = gLastAddedVariableIndex;
  }
  return result;
}

UINT32 ResolveQuestionVariable(UINT16 VarStoreId, UINT64 HiiHandle, const UINT8 *Question, BOOLEAN *NameValue) {
  *NameValue = FALSE;
  const VARSTORE_MAP_ENTRY *entry = nullptr;
  if (mLastMapHit != 0 && mLastMapHit <= mMapCount && mMap[mLastMapHit - 1].VarStoreId == VarStoreId &&
      mMap[mLastMapHit - 1].HiiHandle == HiiHandle)
    entry = &mMap[mLastMapHit - 1];
  for (UINTN i = 0; i < mMapCount && entry == nullptr; ++i) {
    if (mMap[i].VarStoreId == VarStoreId && mMap[i].HiiHandle == HiiHandle) {
      entry = &mMap[i];
      mLastMapHit = i + 1;
    }
  }
  if (entry == nullptr || !entry->NameValue) {
    // None, or a buffer or EFI store: the question's own, the same for every question of the id.
    const UINT32 index = entry == nullptr ? VARIABLE_INDEX_NONE : entry->VariableIndex;
    VARSTORE_MEMO_SLOT *slot = &gVarStoreMemo[VarStoreId % VARSTORE_MEMO_SLOTS];
    slot->HiiHandle = HiiHandle;
    slot->Key = VarStoreId | VARSTORE_MEMO_KEPT;
    slot->VariableIndex = index;
    return index;
  }
  *NameValue = TRUE;
  return ResolveNameValueQuestion(entry, VarStoreId, HiiHandle, Question);
}
