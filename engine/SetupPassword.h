// The setup-password record: the user and administrator passwords and the quiet-boot byte, kept
// in engine variable VAR_INDEX_PASSWORDS ("OLMBVXSetup", 81 bytes).
//
// A password is never kept or compared as typed text. Each 40-byte slot is all zero when no
// password is set; otherwise it holds the encoded password. The default encoding is a salted
// one-way hash:
//
//   offset  size  field
//        0     4  tag "PBK" 0x01 (format, version 1)
//        4     4  PBKDF2 iteration count, u32 little-endian (1 to SETUP_PASSWORD_MAX_ITERATIONS)
//        8    16  salt, random for each encoding
//       24    16  PBKDF2-HMAC-SHA256 (password, salt, iterations), first 16 bytes
//
// The password that goes into the hash is the UCS-2 text up to its first zero, little-endian,
// with ASCII a-z folded to upper case (passwords are case-insensitive, as they always were).
//
// The older scrambled encoding (upper-case, then character j XOR j * SETUP_PASSWORD_LEGACY_KEY)
// is reversible. It is written only when the build sets SETUP_PASSWORD_LEGACY_ENCODING, for a
// board whose other drivers read the record. Slots in that encoding are still verified, and
// after a successful check they are rewritten in the form that HOOK_ENCODE_PASSWORD now gives.
#pragma once

#include "platform/Uefi.h"

#ifndef SETUP_PASSWORD_LEGACY_ENCODING
#define SETUP_PASSWORD_LEGACY_ENCODING 0
#endif
#ifndef SETUP_PASSWORD_LEGACY_KEY
#define SETUP_PASSWORD_LEGACY_KEY 0x4F4C
#endif
#ifndef SETUP_PASSWORD_ITERATIONS
#define SETUP_PASSWORD_ITERATIONS 100000u
#endif
// Slots asking for more are refused (a written slot must not stall the prompt).
#define SETUP_PASSWORD_MAX_ITERATIONS 1000000u

#define SETUP_PASSWORD_SLOT_SIZE 40
#define SETUP_PASSWORD_RECORD_SIZE 81
#define SETUP_PASSWORD_HASH_TAG_SIZE 4
#define SETUP_PASSWORD_SALT_SIZE 16
#define SETUP_PASSWORD_HASH_SIZE 16

#define SETUP_PASSWORD_USER 0
#define SETUP_PASSWORD_ADMIN 1

#define PASSWORD_INSTALLED_USER 0x1u
#define PASSWORD_INSTALLED_ADMIN 0x2u

#pragma pack(push, 1)
typedef struct {
  UINT8 UserPassword[SETUP_PASSWORD_SLOT_SIZE];
  UINT8 AdminPassword[SETUP_PASSWORD_SLOT_SIZE];
  UINT8 QuietBoot;  // logo mode at POST
} SETUP_PASSWORD_RECORD;

typedef struct {
  UINT8 Tag[SETUP_PASSWORD_HASH_TAG_SIZE];
  UINT32 Iterations;
  UINT8 Salt[SETUP_PASSWORD_SALT_SIZE];
  UINT8 Hash[SETUP_PASSWORD_HASH_SIZE];
} SETUP_PASSWORD_HASH_SLOT;
#pragma pack(pop)
static_assert(sizeof(SETUP_PASSWORD_RECORD) == SETUP_PASSWORD_RECORD_SIZE);
static_assert(sizeof(SETUP_PASSWORD_HASH_SLOT) == SETUP_PASSWORD_SLOT_SIZE);

// HOOK_ENCODE_PASSWORD's default: encodes the UCS-2 buffer of Length bytes in place. The hashed
// form needs SETUP_PASSWORD_SLOT_SIZE bytes and zeroes the rest of a longer buffer; an empty
// text stays all zero. A shorter buffer, or a failure of the random source, leaves a pattern
// that no password verifies against (never all zero, which would mean "no password").
EFI_STATUS EncodePassword(CHAR16 *Password, UINTN Length);
// A new encoded copy (through HOOK_ENCODE_PASSWORD) that the caller frees; at least one slot
// long, the text zero-padded after its end. An empty password (first character 0) is returned
// as it is, without a copy; null when no memory.
CHAR16 *EncodePasswordCopy(CHAR16 *Password, UINTN Length);

// The scrambled encoding of old records, in place over Length / 2 characters.
VOID EncodePasswordLegacy(CHAR16 *Password, UINTN Length);

// A new copy of the record (the working cache's when it holds 81 bytes, else storage's), also
// in *Record; *Size its size. Null (and *Size 0) when there is none. Unused is not read.
VOID *ReadPasswordRecord(VOID **Record, VOID *Unused, UINTN *Size);
// PASSWORD_INSTALLED_* bits. A record of another size than 81 bytes counts as both passwords
// set (it is reported once per call), so a damaged record never opens setup.
UINT32 GetInstalledPasswords();

// TRUE when Typed (Length bytes; the text ends at its first zero) is the password of the slot
// (SETUP_PASSWORD_USER or SETUP_PASSWORD_ADMIN). Only encoded forms are compared, in constant
// time. An unset slot matches only the empty text; a damaged record matches nothing. A slot in
// the old encoding that matches is rewritten in storage in the current form.
BOOLEAN VerifySetupPassword(UINT32 Slot, const CHAR16 *Typed, UINTN Length);
// The same check against a given 40-byte slot, without any rewrite; *IsLegacy (may be null) is
// set when the slot matched in the old encoding.
BOOLEAN VerifyPasswordSlot(const UINT8 *SlotBytes, const CHAR16 *Typed, UINTN Length, BOOLEAN *IsLegacy);
// TRUE when the slot carries the hashed form's tag.
BOOLEAN IsHashedPasswordSlot(const UINT8 *SlotBytes);
