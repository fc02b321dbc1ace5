#include "engine/SetupPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <string.h>

#include "engine/Globals.h"
#include "engine/HookHandlerSeams.h"
#include "engine/Hooks.h"
#include "engine/SetupData.h"
#include "engine/StatusCodeReport.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/Rng.h"

static const UINT8 kHashTag[SETUP_PASSWORD_HASH_TAG_SIZE] = {'P', 'B', 'K', 0x01};
// What a slot holds when no encoding could be made: set, and matched by nothing.
static const UINT8 kUnusableSlotByte = 0xFF;

static CHAR16 FoldCase(CHAR16 c) { return (c >= 'a' && c <= 'z') ? (CHAR16)(c - ('a' - 'A')) : c; }

static UINTN TextLength(const CHAR16 *Text, UINTN MaxChars) {
  UINTN n = 0;
  while (n < MaxChars && Text[n] != 0) ++n;
  return n;
}

static BOOLEAN IsAllZero(const UINT8 *Bytes, UINTN Size) {
  UINT8 any = 0;
  for (UINTN i = 0; i < Size; ++i) any |= Bytes[i];
  return any == 0;
}

// --- Encodings ---------------------------------------------------------------------------------

VOID EncodePasswordLegacy(CHAR16 *Password, UINTN Length) {
  if (Password == nullptr) return;
  const UINTN n = Length / 2;
  for (UINTN j = 1; j <= n; ++j) {
    CHAR16 c = FoldCase(Password[j - 1]);
    Password[j - 1] = (CHAR16)(c ^ (CHAR16)((j * (UINTN)SETUP_PASSWORD_LEGACY_KEY) & 0xFFFF));
  }
}

// PBKDF2-HMAC-SHA256 of the folded text (Chars characters) into Out. The folded copy lives in
// pool memory and is cleansed before it is freed.
static BOOLEAN DerivePasswordHash(const CHAR16 *Text, UINTN Chars, const UINT8 *Salt, UINT32 Iterations,
                                  UINT8 Out[SETUP_PASSWORD_HASH_SIZE]) {
  if (Iterations == 0 || Iterations > SETUP_PASSWORD_MAX_ITERATIONS || Chars > 0x10000) return FALSE;
  const UINTN bytes = Chars * 2;
  UINT8 *folded = (UINT8 *)AllocateZeroPool(bytes + 2);
  if (folded == nullptr) return FALSE;
  for (UINTN i = 0; i < Chars; ++i) {
    const CHAR16 c = FoldCase(Text[i]);
    folded[2 * i] = (UINT8)(c & 0xFF);
    folded[2 * i + 1] = (UINT8)(c >> 8);
  }
  const int ok = PKCS5_PBKDF2_HMAC((const char *)folded, (int)bytes, Salt, SETUP_PASSWORD_SALT_SIZE, (int)Iterations,
                                   EVP_sha256(), SETUP_PASSWORD_HASH_SIZE, Out);
  OPENSSL_cleanse(folded, bytes + 2);
  FreePool(folded);
  return ok == 1;
}

// A salt from the firmware's RNG protocol; without one no password can be stored.
static EFI_STATUS GetSalt(UINT8 Salt[SETUP_PASSWORD_SALT_SIZE]) {
  EFI_RNG_PROTOCOL *rng = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&gEfiRngProtocolGuid, nullptr, (VOID **)&rng);
  if (EFI_ERROR(status) || rng == nullptr || rng->GetRNG == nullptr) return EFI_NOT_FOUND;
  status = rng->GetRNG(rng, nullptr, SETUP_PASSWORD_SALT_SIZE, Salt);
  return EFI_ERROR(status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

static EFI_STATUS EncodePasswordHashed(CHAR16 *Password, UINTN Length) {
  UINT8 *bytes = (UINT8 *)Password;
  const UINTN chars = TextLength(Password, Length / 2);
  if (chars == 0) {
    // Empty stays empty: all zero is "no password".
    memset(bytes, 0, Length);
    return EFI_SUCCESS;
  }
  if (Length < SETUP_PASSWORD_SLOT_SIZE) {
    memset(bytes, kUnusableSlotByte, Length);
    return EFI_BUFFER_TOO_SMALL;
  }
  SETUP_PASSWORD_HASH_SLOT slot;
  memset(&slot, 0, sizeof slot);
  memcpy(slot.Tag, kHashTag, sizeof kHashTag);
  slot.Iterations = SETUP_PASSWORD_ITERATIONS;
  // Without a salt the slot is refused below: it is never stored with a guessable one.
  EFI_STATUS status = GetSalt(slot.Salt);
  if (!EFI_ERROR(status) && !DerivePasswordHash(Password, chars, slot.Salt, slot.Iterations, slot.Hash))
    status = EFI_OUT_OF_RESOURCES;
  // The typed text is overwritten whatever happened.
  OPENSSL_cleanse(bytes, Length);
  if (EFI_ERROR(status)) {
    memset(bytes, kUnusableSlotByte, Length);
  } else {
    memcpy(bytes, &slot, sizeof slot);
  }
  OPENSSL_cleanse(&slot, sizeof slot);
  return status;
}

EFI_STATUS EncodePassword(CHAR16 *Password, UINTN Length) {
  if (Password == nullptr) return EFI_INVALID_PARAMETER;
#if SETUP_PASSWORD_LEGACY_ENCODING
  EncodePasswordLegacy(Password, Length);
  return EFI_SUCCESS;
#else
  return EncodePasswordHashed(Password, Length);
#endif
}

CHAR16 *EncodePasswordCopy(CHAR16 *Password, UINTN Length) {
  if (Password == nullptr || Password[0] == 0) return Password;
  const UINTN size = Length < SETUP_PASSWORD_SLOT_SIZE ? SETUP_PASSWORD_SLOT_SIZE : (Length + 1) & ~(UINTN)1;
  CHAR16 *copy = (CHAR16 *)AllocateZeroPool(size);
  if (copy == nullptr) return nullptr;
  // Only the text itself is copied: the caller's buffer may be shorter than Length.
  const UINTN chars = TextLength(Password, Length / 2);
  memcpy(copy, Password, chars * 2);
  EncodePasswordHook(copy, size);
  return copy;
}

// --- The record --------------------------------------------------------------------------------

VOID *ReadPasswordRecord(VOID **Record, VOID *Unused, UINTN *Size) {
  UINTN size = 0;
  VOID *copy = nullptr;
  if (GetVariableCount() > VAR_INDEX_PASSWORDS) copy = CopyCachedVariable(VAR_INDEX_PASSWORDS, &size);
  if (copy == nullptr || size != SETUP_PASSWORD_RECORD_SIZE) {
    UINTN storedSize = 0;
    VOID *stored = GetNvramVariableByIndex(VAR_INDEX_PASSWORDS, &storedSize);
    // A damaged cached copy is kept when storage gives nothing: it must not read as "none".
    if (stored != nullptr || copy == nullptr) {
      FreePool(copy);
      copy = stored;
      size = storedSize;
    }
  }
  if (copy == nullptr) size = 0;
  if (Record != nullptr) *Record = copy;
  if (Size != nullptr) *Size = size;
  return copy;
}

static VOID ReportMalformedRecord(UINTN Size) {
  static const CHAR8 kText[] = "setup: password record of 0x0000 bytes is damaged; treated as set\n";
  CHAR8 text[sizeof kText];
  memcpy(text, kText, sizeof kText);
  static const CHAR8 kHex[] = "0123456789ABCDEF";
  const UINTN shown = Size > 0xFFFF ? 0xFFFF : Size;
  for (UINTN i = 0; i < 4; ++i) text[28 + i] = kHex[(shown >> (12 - 4 * i)) & 0xF];
  ReportDebugText(text);
}

UINT32 GetInstalledPasswords() {
  UINTN size = 0;
  VOID *record = ReadPasswordRecord(nullptr, nullptr, &size);
  if (record == nullptr) return 0;
  UINT32 installed = 0;
  if (size != SETUP_PASSWORD_RECORD_SIZE) {
    ReportMalformedRecord(size);
    installed = PASSWORD_INSTALLED_USER | PASSWORD_INSTALLED_ADMIN;
  } else {
    const SETUP_PASSWORD_RECORD *r = (const SETUP_PASSWORD_RECORD *)record;
    if (!IsAllZero(r->UserPassword, SETUP_PASSWORD_SLOT_SIZE)) installed |= PASSWORD_INSTALLED_USER;
    if (!IsAllZero(r->AdminPassword, SETUP_PASSWORD_SLOT_SIZE)) installed |= PASSWORD_INSTALLED_ADMIN;
  }
  FreePool(record);
  return installed;
}

// --- Verification ------------------------------------------------------------------------------

BOOLEAN IsHashedPasswordSlot(const UINT8 *SlotBytes) {
  return SlotBytes != nullptr && memcmp(SlotBytes, kHashTag, sizeof kHashTag) == 0;
}

static BOOLEAN VerifyHashedSlot(const UINT8 *SlotBytes, const CHAR16 *Typed, UINTN Chars) {
  SETUP_PASSWORD_HASH_SLOT slot;
  memcpy(&slot, SlotBytes, sizeof slot);
  UINT8 hash[SETUP_PASSWORD_HASH_SIZE];
  BOOLEAN match = FALSE;
  if (DerivePasswordHash(Typed, Chars, slot.Salt, slot.Iterations, hash))
    match = CRYPTO_memcmp(hash, slot.Hash, SETUP_PASSWORD_HASH_SIZE) == 0;
  OPENSSL_cleanse(hash, sizeof hash);
  return match;
}

// The typed text in a slot-sized buffer, zero-padded (what the deterministic encodings take).
static CHAR16 *PaddedSlotText(const CHAR16 *Typed, UINTN Chars) {
  CHAR16 *text = (CHAR16 *)AllocateZeroPool(SETUP_PASSWORD_SLOT_SIZE);
  if (text == nullptr) return nullptr;
  const UINTN keep = Chars < SETUP_PASSWORD_SLOT_SIZE / 2 ? Chars : SETUP_PASSWORD_SLOT_SIZE / 2;
  memcpy(text, Typed, keep * 2);
  return text;
}

static VOID CleanseAndFree(VOID *Buffer, UINTN Size) {
  if (Buffer == nullptr) return;
  OPENSSL_cleanse(Buffer, Size);
  FreePool(Buffer);
}

BOOLEAN VerifyPasswordSlot(const UINT8 *SlotBytes, const CHAR16 *Typed, UINTN Length, BOOLEAN *IsLegacy) {
  if (IsLegacy != nullptr) *IsLegacy = FALSE;
  if (SlotBytes == nullptr) return FALSE;
  const UINTN chars = Typed == nullptr ? 0 : TextLength(Typed, Length / 2);
  if (IsAllZero(SlotBytes, SETUP_PASSWORD_SLOT_SIZE)) return chars == 0;
  if (chars == 0) return FALSE;
  if (IsHashedPasswordSlot(SlotBytes)) return VerifyHashedSlot(SlotBytes, Typed, chars);

  // A deterministic encoding: the old scramble, or whatever a board's HOOK_ENCODE_PASSWORD gives.
  CHAR16 *legacy = PaddedSlotText(Typed, chars);
  if (legacy == nullptr) return FALSE;
  EncodePasswordLegacy(legacy, SETUP_PASSWORD_SLOT_SIZE);
  BOOLEAN match = CRYPTO_memcmp(legacy, SlotBytes, SETUP_PASSWORD_SLOT_SIZE) == 0;
  CleanseAndFree(legacy, SETUP_PASSWORD_SLOT_SIZE);
  if (match) {
    if (IsLegacy != nullptr) *IsLegacy = TRUE;
    return TRUE;
  }
  CHAR16 *text = PaddedSlotText(Typed, chars);
  if (text == nullptr) return FALSE;
  CHAR16 *encoded = EncodePasswordCopy(text, SETUP_PASSWORD_SLOT_SIZE);
  if (encoded != nullptr && encoded != text)
    match = CRYPTO_memcmp(encoded, SlotBytes, SETUP_PASSWORD_SLOT_SIZE) == 0;
  if (encoded != text) CleanseAndFree(encoded, SETUP_PASSWORD_SLOT_SIZE);
  CleanseAndFree(text, SETUP_PASSWORD_SLOT_SIZE);
  return match;
}

// Stores the record in storage, keeping the working copy's unsaved edits: the writer reloads
// the working entry from storage, so the edits are put back with the slot patched.
static VOID StoreMigratedRecord(UINT8 *Stored, UINT32 Slot, const UINT8 *OldSlot, const UINT8 *NewSlot) {
  const UINTN offset = (UINTN)Slot * SETUP_PASSWORD_SLOT_SIZE;
  VARIABLE_INFO *info = GetVariableInfo(VAR_INDEX_PASSWORDS);
  if (info == nullptr) return;
  if (gVariableCache == nullptr && IsDirectVariable(VAR_INDEX_PASSWORDS, info)) {
    // No working cache yet (POST): write storage alone rather than build one here.
    const UINT32 attributes = info->Attributes != 0 ? info->Attributes
                                                    : (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                                       EFI_VARIABLE_RUNTIME_ACCESS);
    CHAR16 name[sizeof info->Name / sizeof info->Name[0]];
    memcpy(name, info->Name, sizeof name);
    name[sizeof name / sizeof name[0] - 1] = 0;
    gRT->SetVariable(name, &info->VendorGuid, attributes, SETUP_PASSWORD_RECORD_SIZE, Stored);
    return;
  }
  // The snapshot of storage follows, so that the rewrite does not read as an unsaved change.
  if (gNvramSnapshot != nullptr && gNvramSnapshotCount > VAR_INDEX_PASSWORDS) {
    VARIABLE_CACHE_ENTRY *snapshot = &gNvramSnapshot[VAR_INDEX_PASSWORDS];
    UINT8 *bytes = (UINT8 *)snapshot->Buffer;
    if (bytes != nullptr && snapshot->Size == SETUP_PASSWORD_RECORD_SIZE &&
        memcmp(bytes + offset, OldSlot, SETUP_PASSWORD_SLOT_SIZE) == 0)
      memcpy(bytes + offset, NewSlot, SETUP_PASSWORD_SLOT_SIZE);
  }
  UINTN cachedSize = 0;
  UINT8 *cached = (UINT8 *)CopyCachedVariable(VAR_INDEX_PASSWORDS, &cachedSize);
  SetNvramVariableByIndex(VAR_INDEX_PASSWORDS, Stored, SETUP_PASSWORD_RECORD_SIZE);
  if (cached != nullptr && cachedSize == SETUP_PASSWORD_RECORD_SIZE) {
    if (memcmp(cached + offset, OldSlot, SETUP_PASSWORD_SLOT_SIZE) == 0)
      memcpy(cached + offset, NewSlot, SETUP_PASSWORD_SLOT_SIZE);
    AccessCachedVariable(TRUE, gVariableCache, VAR_INDEX_PASSWORDS, 0, SETUP_PASSWORD_RECORD_SIZE, cached);
  }
  FreePool(cached);
}

// Rewrites a slot that matched in the old encoding in the form the encoding hook gives now,
// when storage still holds that old slot.
static VOID MigrateLegacySlot(UINT32 Slot, const UINT8 *OldSlot, const CHAR16 *Typed, UINTN Chars) {
  UINTN size = 0;
  UINT8 *stored = (UINT8 *)GetNvramVariableByIndex(VAR_INDEX_PASSWORDS, &size);
  const UINTN offset = (UINTN)Slot * SETUP_PASSWORD_SLOT_SIZE;
  CHAR16 *text = nullptr;
  CHAR16 *encoded = nullptr;
  if (stored == nullptr || size != SETUP_PASSWORD_RECORD_SIZE ||
      memcmp(stored + offset, OldSlot, SETUP_PASSWORD_SLOT_SIZE) != 0)
    goto done;
  text = PaddedSlotText(Typed, Chars);
  if (text == nullptr) goto done;
  encoded = EncodePasswordCopy(text, SETUP_PASSWORD_SLOT_SIZE);
  if (encoded == nullptr || encoded == text) goto done;
  // A build that still writes the old form gives the same slot back: nothing to do.
  if (IsAllZero((const UINT8 *)encoded, SETUP_PASSWORD_SLOT_SIZE) ||
      memcmp(encoded, OldSlot, SETUP_PASSWORD_SLOT_SIZE) == 0)
    goto done;
  memcpy(stored + offset, encoded, SETUP_PASSWORD_SLOT_SIZE);
  StoreMigratedRecord(stored, Slot, OldSlot, (const UINT8 *)encoded);
  ReportDebugText("setup: password slot rewritten in the hashed form\n");
done:
  if (encoded != text) CleanseAndFree(encoded, SETUP_PASSWORD_SLOT_SIZE);
  CleanseAndFree(text, SETUP_PASSWORD_SLOT_SIZE);
  FreePool(stored);
}

BOOLEAN VerifySetupPassword(UINT32 Slot, const CHAR16 *Typed, UINTN Length) {
  if (Slot > SETUP_PASSWORD_ADMIN) return FALSE;
  UINTN size = 0;
  UINT8 *record = (UINT8 *)ReadPasswordRecord(nullptr, nullptr, &size);
  const UINTN chars = Typed == nullptr ? 0 : TextLength(Typed, Length / 2);
  if (record == nullptr) return chars == 0;
  if (size != SETUP_PASSWORD_RECORD_SIZE) {
    ReportMalformedRecord(size);
    FreePool(record);
    return FALSE;
  }
  UINT8 slot[SETUP_PASSWORD_SLOT_SIZE];
  memcpy(slot, record + (UINTN)Slot * SETUP_PASSWORD_SLOT_SIZE, sizeof slot);
  FreePool(record);
  BOOLEAN legacy = FALSE;
  const BOOLEAN match = VerifyPasswordSlot(slot, Typed, Length, &legacy);
  if (match && legacy) MigrateLegacySlot(Slot, slot, Typed, chars);
  return match;
}
