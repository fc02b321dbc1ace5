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
} VARSTORE_MAP_ENTRY;

static VARSTORE_MAP_ENTRY *mMap;
static UINTN mMapCount;
static UINTN mMapCapacity;

UINT32 GetParseVariableCount() {
  if (gVariableOffsetsPiece.Buffer != nullptr) return (UINT32)(gVariableOffsetsPiece.Used / 4);
  return GetVariableCount();
}

VARIABLE_INFO *GetParseVariable(UINT32 Index) {
  if (gVariableOffsetsPiece.Buffer == nullptr) return GetVariableInfo(Index);
  if (Index >= gVariableOffsetsPiece.Used / 4) return nullptr;
  UINT32 offset;
  memcpy(&offset, gVariableOffsetsPiece.Buffer + (UINTN)Index * 4, 4);
  if (offset + sizeof(VARIABLE_INFO) > gVariableRecordsPiece.Used) return nullptr;
  return (VARIABLE_INFO *)(gVariableRecordsPiece.Buffer + offset);
}

VOID ClearVariableStoreMap() {
  FreePool(mMap);
  mMap = nullptr;
  mMapCount = mMapCapacity = 0;
}

static EFI_STATUS AddMapEntry(UINT16 StoreId, UINT32 Index, UINT64 Handle) {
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
  for (UINT32 i = 0; i < count && found == 0xFFFFFFFFu; ++i) {
    VARIABLE_INFO *variable = GetParseVariable(i);
    if (variable == nullptr || !EngineGuidEqual(&variable->VendorGuid, &record.VendorGuid)) continue;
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
  return AddMapEntry(storeId, found, HiiHandle);
}

CHAR16 *ReadFormSetString(UINT64 HiiHandle, UINT16 Token) {
  if (gHiiString == nullptr || Token == 0 || HiiHandle == 0) return nullptr;
  UINTN size = 0;
  CHAR16 probe = 0;
  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)HiiHandle;
  EFI_STATUS status = gHiiString->GetString(gHiiString, "en-US", handle, Token, &probe, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  CHAR16 *text = (CHAR16 *)AllocateZeroPool(size + sizeof(CHAR16));
  if (text == nullptr) return nullptr;
  if (EFI_ERROR(gHiiString->GetString(gHiiString, "en-US", handle, Token, text, &size, nullptr))) {
    FreePool(text);
    return nullptr;
  }
  return text;
}

// Copies at most 39 characters of Text into the record's name.
static VOID SetVariableName(VARIABLE_INFO *Variable, const CHAR16 *Text) {
  memset(Variable->Name, 0, sizeof(Variable->Name));
  for (UINTN i = 0; i < VARIABLE_NAME_CHARS - 1 && Text[i] != 0; ++i) Variable->Name[i] = Text[i];
}

UINT32 ResolveQuestionVariable(UINT16 VarStoreId, UINT64 HiiHandle, const UINT8 *Question) {
  const VARSTORE_MAP_ENTRY *entry = nullptr;
  for (UINTN i = 0; i < mMapCount && entry == nullptr; ++i)
    if (mMap[i].VarStoreId == VarStoreId && mMap[i].HiiHandle == HiiHandle) entry = &mMap[i];
  if (entry == nullptr) return 0;
  VARIABLE_INFO *store = GetParseVariable(entry->VariableIndex);
  if (store == nullptr || !(store->Flags & VARIABLE_FLAG_NAME_VALUE)) return entry->VariableIndex;

  UINT16 token = IfrU16(Question, 10);
  CHAR16 *text = ReadFormSetString(HiiHandle, token);
  if (text == nullptr || text[0] == 0) {
    FreePool(text);
    return entry->VariableIndex;
  }
  UINT32 result = entry->VariableIndex;
  // Later questions naming the same value reuse its record.
  UINT32 count = GetParseVariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_INFO *variable = GetParseVariable(i);
    if (variable != nullptr && (variable->Flags & VARIABLE_FLAG_NAME_VALUE) && variable->HiiHandle == HiiHandle &&
        variable->VarStoreId == VarStoreId && EngineGuidEqual(&variable->VendorGuid, &store->VendorGuid) &&
        variable->Name[0] != 0) {
      CHAR16 bounded[VARIABLE_NAME_CHARS] = {0};
      for (UINTN c = 0; c < VARIABLE_NAME_CHARS - 1 && text[c] != 0; ++c) bounded[c] = text[c];
      if (NamesEqual(variable->Name, bounded)) {
        FreePool(text);
        return i;
      }
    }
  }
  if (store->Name[0] == 0) {
    SetVariableName(store, text);
    store->Size = GetQuestionStorageWidth(Question);
    store->NameToken = token;
  } else if (GetParseVariableCount() >= MAX_SETUP_VARIABLES && gIfrParseStats.VariableLimitHits != 0) {
    // The list is full and the message was shown once this parse: the question keeps the store.
    ++gIfrParseStats.VariableLimitHits;
  } else {
    if (GetParseVariableCount() >= MAX_SETUP_VARIABLES) ++gIfrParseStats.VariableLimitHits;
    VARIABLE_INFO copy = *store;
    SetVariableName(&copy, text);
    copy.Size = GetQuestionStorageWidth(Question);
    copy.NameToken = token;
    if (!EFI_ERROR(AppendVariableRecord(&copy))) result = gLastAddedVariableIndex;
  }
  FreePool(text);
  return result;
}
