// Read-only access to an NVRAM image store: the firmware's whole-NVRAM images in "NVAR" record
// format, such as the default images "StdDefaults" and "MfgDefaults". Records follow each other
// from the first record; the GUID table is stored backwards from the image's end. Everything is
// read from untrusted bytes, so each record is checked against the image before any field of it
// is used, and a walk always moves forward and ends inside the image.
#pragma once

#include "platform/Uefi.h"

#define NVAR_SIGNATURE_SIZE 4
#define NVAR_HEADER_SIZE 10          // signature, u16 size, u24 next, u8 flags
#define NVAR_NO_NEXT 0xFFFFFFu
#define NVAR_FLAG_IN_USE 0x80
#define NVAR_FLAG_EXT_HEADER 0x10
#define NVAR_FLAG_DATA_ONLY 0x08
#define NVAR_FLAG_GUID_INLINE 0x04
#define NVAR_FLAG_ASCII_NAME 0x02
#define NVAR_FLAG_ERASED 0xFF
#define NVAR_EXT_FLAG_CHECKSUM 0x01

typedef struct {
  UINT8 *Base;
  UINTN Size;
  UINT8 *GuidTable;     // highest address of the table: entry 0 (image end - 16)
  UINT8 *End;           // image end; Base when the image counts as empty
  UINT8 *FirstRecord;
  UINT8 *Reserved[3];   // zero
} NVRAM_STORE;

// Fills the iterator of an image whose Base and Size are set; the first record is the first
// valid in-use named record from Offset on. An image without one whose record at Offset is not
// valid counts as empty.
VOID OpenNvramStore(NVRAM_STORE *Store, UINTN Offset);
UINT8 *FirstNvarRecord(NVRAM_STORE *Store);
// The next valid in-use named record after Record, or null at the end of the walk.
UINT8 *NextNvarRecord(UINT8 *Record, NVRAM_STORE *Store);
// Signature, flags, size and next offset within the image, the record's GUID index, name and
// extended header inside the record and the image, and the checksum when the record has one.
BOOLEAN IsValidNvarRecord(UINT8 *Record, NVRAM_STORE *Store);
// Name (an ASCII name matches character by character) and GUID; *NameLength receives the
// name's length in bytes with its terminator. Record must be valid and named.
BOOLEAN NvarNameMatches(UINT8 *Record, CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINTN *NameLength,
                        NVRAM_STORE *Store);
UINT8 *FindNvarRecord(CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINTN *NameLength, NVRAM_STORE *Store);
// The value of the newest valid copy reached through the next offsets, its size in *ValueSize.
UINT8 *FollowNvarChain(UINT8 *Record, UINTN NameLength, UINTN *ValueSize, NVRAM_STORE *Store);
// GetVariable over the image (Attributes is not written).
EFI_STATUS ReadNvramStoreVariable(CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                                  VOID *Data, NVRAM_STORE *Store);
