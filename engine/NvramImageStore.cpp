// The NVAR reader. A record is sorted into one of three kinds before use:
//   valid        every field checked;
//   skippable    its size can be trusted (header inside the image) but the record is not
//                usable: wrong signature, erased flags, a bad next offset or checksum;
//   end of walk  its size cannot be trusted, or its GUID index, name or extended header
//                contradict the record: nothing after it is believed.
#include "engine/NvramImageStore.h"

#include <string.h>

#include "platform/Library/Guid.h"

enum NVAR_CHECK { NVAR_VALID, NVAR_SKIPPABLE, NVAR_END_OF_WALK };

static UINT16 ReadU16(const UINT8 *p) { return (UINT16)(p[0] | (p[1] << 8)); }
static UINT32 ReadU24(const UINT8 *p) { return (UINT32)p[0] | ((UINT32)p[1] << 8) | ((UINT32)p[2] << 16); }

static BOOLEAN InImage(const UINT8 *Record, const NVRAM_STORE *Store) {
  return Store != nullptr && Record != nullptr && Record >= Store->Base && Record < Store->End;
}

// Offset of the name (named records) or of the value (data-only records).
static UINTN NameOffset(UINT8 Flags) {
  if (Flags & NVAR_FLAG_DATA_ONLY) return NVAR_HEADER_SIZE;
  return NVAR_HEADER_SIZE + ((Flags & NVAR_FLAG_GUID_INLINE) ? sizeof(EFI_GUID) : 1u);
}

// Length in bytes, terminator included, of the name at Name with Room bytes readable; 0 when
// no terminator lies inside.
static UINTN BoundedNameLength(const UINT8 *Name, UINTN Room, BOOLEAN Ascii) {
  if (Ascii) {
    for (UINTN i = 0; i < Room; ++i)
      if (Name[i] == 0) return i + 1;
    return 0;
  }
  for (UINTN i = 0; i + 1 < Room; i += 2)
    if (Name[i] == 0 && Name[i + 1] == 0) return i + 2;
  return 0;
}

// The GUID table entry of Index, when it lies inside the image and behind the record (the table
// never overlaps the records before it).
static const UINT8 *GuidTableEntry(UINT8 Index, const UINT8 *RecordEnd, const NVRAM_STORE *Store) {
  const UINTN back = sizeof(EFI_GUID) * ((UINTN)Index + 1);
  if ((UINTN)(Store->End - Store->Base) < back) return nullptr;
  const UINT8 *entry = Store->End - back;
  return entry >= RecordEnd ? entry : nullptr;
}

static UINTN ExtSize(const UINT8 *Record, UINTN Size) {
  return (Record[9] & NVAR_FLAG_EXT_HEADER) ? ReadU16(Record + Size - 2) : 0;
}

static NVAR_CHECK CheckRecord(const UINT8 *Record, const NVRAM_STORE *Store, UINTN *ValueOffset) {
  if (!InImage(Record, Store)) return NVAR_END_OF_WALK;
  const UINTN room = (UINTN)(Store->End - Record);
  if (room <= NVAR_HEADER_SIZE) return NVAR_END_OF_WALK;
  const UINT16 size = ReadU16(Record + 4);
  if (size == 0xFFFF || size <= NVAR_HEADER_SIZE || size > room) return NVAR_END_OF_WALK;

  const UINT8 flags = Record[9];
  if (memcmp(Record, "NVAR", NVAR_SIGNATURE_SIZE) != 0 || flags == NVAR_FLAG_ERASED) return NVAR_SKIPPABLE;
  const UINT32 next = ReadU24(Record + 6);
  if (next != NVAR_NO_NEXT && (next < size || next >= room)) return NVAR_SKIPPABLE;

  // The layout inside the record.
  const UINTN nameOffset = NameOffset(flags);
  if (nameOffset >= size) return NVAR_END_OF_WALK;
  UINTN ext = 0;
  if (flags & NVAR_FLAG_EXT_HEADER) {
    if (size < nameOffset + 3) return NVAR_END_OF_WALK;
    ext = ExtSize(Record, size);
    if (ext < 3 || ext > size - nameOffset) return NVAR_END_OF_WALK;
  }
  UINTN valueOffset = nameOffset;
  if (!(flags & NVAR_FLAG_DATA_ONLY)) {
    if (!(flags & NVAR_FLAG_GUID_INLINE) && GuidTableEntry(Record[NVAR_HEADER_SIZE], Record + size, Store) == nullptr)
      return NVAR_END_OF_WALK;
    const UINTN nameLength =
        BoundedNameLength(Record + nameOffset, size - ext - nameOffset, (flags & NVAR_FLAG_ASCII_NAME) != 0);
    if (nameLength == 0) return NVAR_END_OF_WALK;
    valueOffset += nameLength;
  }

  if ((flags & NVAR_FLAG_IN_USE) && ext != 0 && (Record[size - ext] & NVAR_EXT_FLAG_CHECKSUM)) {
    UINT8 sum = (UINT8)(Record[4] + Record[5] + flags);
    for (UINTN i = NVAR_HEADER_SIZE; i < size; ++i) sum = (UINT8)(sum + Record[i]);
    if (sum != 0) return NVAR_SKIPPABLE;
  }
  if (ValueOffset != nullptr) *ValueOffset = valueOffset;
  return NVAR_VALID;
}

BOOLEAN IsValidNvarRecord(UINT8 *Record, NVRAM_STORE *Store) { return CheckRecord(Record, Store, nullptr) == NVAR_VALID; }

static BOOLEAN IsVisited(const UINT8 *Record) {
  return (Record[9] & NVAR_FLAG_IN_USE) && !(Record[9] & NVAR_FLAG_DATA_ONLY);
}

// From Position on (Position itself included), the first valid in-use named record.
static UINT8 *WalkFrom(UINT8 *Position, NVRAM_STORE *Store) {
  while (InImage(Position, Store)) {
    const NVAR_CHECK check = CheckRecord(Position, Store, nullptr);
    if (check == NVAR_END_OF_WALK) return nullptr;
    if (check == NVAR_VALID && IsVisited(Position)) return Position;
    Position += ReadU16(Position + 4);   // at least 11: the walk always moves on
  }
  return nullptr;
}

UINT8 *NextNvarRecord(UINT8 *Record, NVRAM_STORE *Store) {
  if (!InImage(Record, Store) || CheckRecord(Record, Store, nullptr) == NVAR_END_OF_WALK) return nullptr;
  return WalkFrom(Record + ReadU16(Record + 4), Store);
}

UINT8 *FirstNvarRecord(NVRAM_STORE *Store) {
  if (Store == nullptr || !IsValidNvarRecord(Store->FirstRecord, Store)) return nullptr;
  if (IsVisited(Store->FirstRecord)) return Store->FirstRecord;
  return NextNvarRecord(Store->FirstRecord, Store);
}

VOID OpenNvramStore(NVRAM_STORE *Store, UINTN Offset) {
  if (Store == nullptr) return;
  UINT8 *base = Store->Base;
  const UINTN size = base != nullptr ? Store->Size : 0;
  memset(Store, 0, sizeof *Store);
  Store->Base = base;
  Store->Size = size;
  Store->End = base + size;
  Store->GuidTable = size >= sizeof(EFI_GUID) ? Store->End - sizeof(EFI_GUID) : base;
  Store->FirstRecord = Offset < size ? base + Offset : Store->End;
  UINT8 *first = WalkFrom(Store->FirstRecord, Store);
  if (first != nullptr) {
    Store->FirstRecord = first;
  } else if (!IsValidNvarRecord(Store->FirstRecord, Store)) {
    Store->End = Store->Base;
  }
}

BOOLEAN NvarNameMatches(UINT8 *Record, CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINTN *NameLength,
                        NVRAM_STORE *Store) {
  UINTN valueOffset = 0;
  if (Name == nullptr || Guid == nullptr || CheckRecord(Record, Store, &valueOffset) != NVAR_VALID) return FALSE;
  const UINT8 flags = Record[9];
  if (flags & NVAR_FLAG_DATA_ONLY) return FALSE;
  const UINTN nameOffset = NameOffset(flags);
  const UINT8 *name = Record + nameOffset;
  const UINTN length = valueOffset - nameOffset;   // terminator included, inside the record
  const BOOLEAN ascii = (flags & NVAR_FLAG_ASCII_NAME) != 0;
  const UINTN chars = ascii ? length : length / 2;
  for (UINTN i = 0; i < chars; ++i) {
    const CHAR16 c = ascii ? (CHAR16)name[i] : (CHAR16)ReadU16(name + 2 * i);
    if (c != Name[i]) return FALSE;   // both terminators compare equal last
  }
  const UINT8 *guid = (flags & NVAR_FLAG_GUID_INLINE)
                          ? Record + NVAR_HEADER_SIZE
                          : GuidTableEntry(Record[NVAR_HEADER_SIZE], Record + ReadU16(Record + 4), Store);
  EFI_GUID recordGuid;
  memcpy(&recordGuid, guid, sizeof recordGuid);
  if (!CompareGuid(&recordGuid, Guid)) return FALSE;
  if (NameLength != nullptr) *NameLength = length;
  return TRUE;
}

UINT8 *FindNvarRecord(CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINTN *NameLength, NVRAM_STORE *Store) {
  for (UINT8 *record = FirstNvarRecord(Store); record != nullptr; record = NextNvarRecord(record, Store))
    if (NvarNameMatches(record, Name, Guid, NameLength, Store)) return record;
  return nullptr;
}

UINT8 *FollowNvarChain(UINT8 *Record, UINTN NameLength, UINTN *ValueSize, NVRAM_STORE *Store) {
  if (!IsValidNvarRecord(Record, Store)) return nullptr;
  // Each valid next offset is at least the record's size, so the chain only moves forward.
  UINT8 *newest = Record;
  for (UINT32 next = ReadU24(newest + 6); next != NVAR_NO_NEXT; next = ReadU24(newest + 6)) {
    UINT8 *copy = newest + next;
    if (!IsValidNvarRecord(copy, Store)) break;
    newest = copy;
  }
  UINTN valueOffset = 0;
  CheckRecord(newest, Store, &valueOffset);
  // A named copy's own name length is what counts (the caller's is that of the first record).
  (VOID) NameLength;
  const UINTN size = ReadU16(newest + 4);
  const UINTN ext = ExtSize(newest, size);
  if (valueOffset + ext > size) return nullptr;
  if (ValueSize != nullptr) *ValueSize = size - valueOffset - ext;
  return newest + valueOffset;
}

EFI_STATUS ReadNvramStoreVariable(CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                                  VOID *Data, NVRAM_STORE *Store) {
  (VOID) Attributes;
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr || (Data == nullptr && *DataSize != 0))
    return EFI_INVALID_PARAMETER;
  UINTN nameLength = 0;
  UINT8 *record = FindNvarRecord(Name, Guid, &nameLength, Store);
  if (record == nullptr) return EFI_NOT_FOUND;
  UINTN valueSize = 0;
  UINT8 *value = FollowNvarChain(record, nameLength, &valueSize, Store);
  if (value == nullptr) return EFI_NOT_FOUND;
  if (*DataSize < valueSize) {
    *DataSize = valueSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (valueSize != 0) memcpy(Data, value, valueSize);
  *DataSize = valueSize;
  return EFI_SUCCESS;
}
