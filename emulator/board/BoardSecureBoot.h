// The emulated board's Secure Boot: the test keys made at build time (openssl certificates,
// efitools signature lists and signed updates), their enrolment as the firmware's PK, KEK, db
// and dbx (signed updates checked against their signer's certificate with libcrypto, as an
// authenticated variable write would be; the board's own test keys, checked so by a test, are
// enrolled from their updates as they stand), the defaults PKDefault, KEKDefault, dbDefault and
// dbxDefault, the mode variables, "SecureBootSetup" and the platform "Setup" of 449 bytes
// that holds the TPM and CSM values. A first boot (no PK stored) enrols the keys; the defaults
// and the mode variables are written at every boot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu::board {

// Owner GUID of every signature in the test lists.
inline constexpr EFI_GUID kSecureBootOwnerGuid = {0x0A5F8C3E, 0x1B27, 0x4D90, {0x9C, 0x61, 0x2F, 0x7E, 0x8B, 0x4D, 0x5A, 0x19}};
inline constexpr EFI_GUID kPlatformSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
inline constexpr EFI_GUID kSecureBootSetupGuid = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
inline constexpr size_t kPlatformSetupSize = 449;

// efitools' outputs, byte for byte.
struct SecureBootKeyFiles {
  std::vector<uint8_t> pkEsl, kekEsl, dbEsl, db2Esl, dbxEsl;
  std::vector<uint8_t> pkAuth, kekAuth, dbAuth, dbxAuth;
};
const SecureBootKeyFiles &TestSecureBootKeys();

// The DER certificate of a signature list's first signature (empty when it holds none).
std::vector<uint8_t> FirstCertificate(const std::vector<uint8_t> &signatureList);

// Checks a signed update (EFI_VARIABLE_AUTHENTICATION_2 then the new value) against the
// signer's certificate and stores the value (NV+BS+RT: the emulator's variable store keeps no
// authenticated attribute; nothing here writes these variables again).
// EFI_SECURITY_VIOLATION when the signature does not verify or the header is malformed.
EFI_STATUS EnrollSignedVariable(const std::u16string &name, const EFI_GUID &guid, const std::vector<uint8_t> &update,
                                const std::vector<uint8_t> &signerCertificate);

// The signed updates a first boot enrols, in order, each with the signature list whose first
// certificate signed it (PK and KEK by the PK, db and dbx by the KEK).
struct TestKeyUpdate {
  const char16_t *name;
  const EFI_GUID *guid;
  const std::vector<uint8_t> *update;
  const std::vector<uint8_t> *signerList;
};
const std::vector<TestKeyUpdate> &TestKeyUpdates();

struct SecureBootOptions {
  bool enrollKeys = true;   // a first boot enrols the test keys
  // The platform settings form set (TPM device, CSM support, Secure Boot over the platform
  // "Setup" and "SecureBootSetup") goes into the HII database with the board's form sets.
  bool publishForms = true;
};
inline constexpr EFI_GUID kPlatformSettingsFormSetGuid = {0x941BC855, 0xBF7E, 0x4FCB, {0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x47}};
void InstallSecureBoot(const SecureBootOptions &options = {});
void UninstallSecureBoot();

// The platform "Setup" a first boot writes: TPM enabled (byte 40), CSM off as Secure Boot asks
// (byte 432 = 2, bytes 437-441 = 0, 5, 5, 2, 5).
std::vector<uint8_t> DefaultPlatformSetup();

}  // namespace emu::board
