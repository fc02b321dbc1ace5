/*
 * Sets up the secure-boot variables for a boot and, on request, a form that edits the settings
 * behind them. InstallSecureBoot fills in missing settings, takes the test keys if no PK is
 * stored, and then derives the volatile mode variables from what the store now holds, so that
 * order matters. EnrollSignedVariable is the checked route: it splits a signed update, rebuilds
 * the signed bytes, verifies them against a given certificate and only then stores the value. The
 * DER helpers reshape the signature into what libcrypto reads.
 */
#include "emulator/board/BoardSecureBoot.h"

#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "emulator/board/BoardDriversInternal.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/runtime/Runtime.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Guid/ImageAuthentication.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tools/ifr/IfrBuilder.h"

namespace emu::board {

namespace {

constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kAuthenticated = kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

// Writes a DER length in its shortest form: 0x7F gives 7F, 0x90 gives 81 90, and 0x1234 gives 82
// 12 34. Two length bytes are the most it writes, which covers lengths up to 0xFFFF.
void AppendLength(std::vector<uint8_t> &out, size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
  } else if (length < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(length)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  }
}

// The DER element at data[pos] (short or long length form): its header and content lengths;
// false when it runs past `size`.
bool ReadElement(const uint8_t *data, size_t size, size_t pos, size_t *header, size_t *length) {
  if (pos + 2 > size) return false;
  // Short form unless the top bit is set. For 30 82 01 0A, two length bytes follow, so the header
  // is 4 bytes and the content 0x10A.
  size_t h = 2, n = data[pos + 1];
  if (n & 0x80) {
    const size_t bytes = n & 0x7F;
    // A count of 0 is the indefinite form, which DER does not allow. The bytes of the length must
    // themselves lie within the data.
    if (bytes == 0 || bytes > 3 || pos + 2 + bytes > size) return false;
    n = 0;
    for (size_t i = 0; i < bytes; ++i) n = n << 8 | data[pos + 2 + i];
    h += bytes;
  }
  // The header is known to fit by now, so this subtraction cannot wrap.
  if (n > size - pos - h) return false;
  *header = h;
  *length = n;
  return true;
}

// The signer is given and the certificates a SignedData carries are never searched
// (PKCS7_NOINTERN), yet libcrypto would parse each of them, key and all: the SignedData without
// them. Anything of another shape is left as it is, for libcrypto to judge.
std::vector<uint8_t> WithoutCertificates(const uint8_t *signedData, size_t size) {
  const std::vector<uint8_t> whole(signedData, signedData + size);
  size_t header = 0, length = 0;
  if (size == 0 || signedData[0] != 0x30 || !ReadElement(signedData, size, 0, &header, &length) ||
      header + length != size)
    return whole;
  std::vector<uint8_t> body;
  // Walks the SEQUENCE's direct children. Each step advances by at least two header bytes, so the
  // loop ends.
  for (size_t pos = header; pos < size;) {
    size_t h = 0, n = 0;
    if (!ReadElement(signedData, size, pos, &h, &n)) return whole;
    constexpr uint8_t kCertificatesTag = 0xA0;  // [0] IMPLICIT, constructed
    // Dropping the certificates does not disturb the signature, which does not cover that field.
    if (signedData[pos] != kCertificatesTag) body.insert(body.end(), signedData + pos, signedData + pos + h + n);
    pos += h + n;
  }
  // A larger body would need a third length byte, which AppendLength does not write.
  if (body.size() >= 0x10000) return whole;
  std::vector<uint8_t> out = {0x30};
  AppendLength(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// UEFI carries a bare SignedData; libcrypto reads it inside its ContentInfo.
std::vector<uint8_t> WrapSignedData(const uint8_t *signedData, size_t size) {
  static const uint8_t kSignedDataOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  // The result is a SEQUENCE of the object identifier and a [0] element holding the SignedData.
  // For 0x200 bytes, the [0] element takes 0x204, the body 0x20F with the 11-byte identifier, and
  // the whole 0x213.
  std::vector<uint8_t> explicitContent = {0xA0};
  AppendLength(explicitContent, size);
  explicitContent.insert(explicitContent.end(), signedData, signedData + size);
  std::vector<uint8_t> body(kSignedDataOid, kSignedDataOid + sizeof kSignedDataOid);
  body.insert(body.end(), explicitContent.begin(), explicitContent.end());
  std::vector<uint8_t> info = {0x30};
  AppendLength(info, body.size());
  info.insert(info.end(), body.begin(), body.end());
  return info;
}

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Certificate ParseCertificate(const std::vector<uint8_t> &der) {
  // d2i_X509 advances the pointer it is given, so it gets a copy. Bytes that do not parse yield a
  // null certificate, which VerifySignature refuses.
  const uint8_t *c = der.data();
  return Certificate(d2i_X509(nullptr, &c, static_cast<long>(der.size())), X509_free);
}

bool VerifySignature(const uint8_t *signedData, size_t signedSize, const std::vector<uint8_t> &signedBytes,
                     X509 *signer) {
  const std::vector<uint8_t> bare = WithoutCertificates(signedData, signedSize);
  std::vector<uint8_t> wrapped = WrapSignedData(bare.data(), bare.size());
  const uint8_t *p = wrapped.data();
  PKCS7 *p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(wrapped.size()));
  STACK_OF(X509) *signers = sk_X509_new_null();
  X509_STORE *store = X509_STORE_new();
  // The signed data travels apart from the signature, so it is handed to PKCS7_verify here. The
  // BIO only views signedBytes, which must outlive it.
  BIO *content = BIO_new_mem_buf(signedBytes.data(), static_cast<int>(signedBytes.size()));
  // The stack borrows the certificate: sk_X509_free below releases the stack alone, and the caller
  // still owns signer.
  bool ok = p7 && signer && signers && store && content && sk_X509_push(signers, signer) > 0;
  // The signer must be exactly the given certificate; there is no chain to build.
  ok = ok && PKCS7_verify(p7, signers, store, content, nullptr, PKCS7_BINARY | PKCS7_NOVERIFY | PKCS7_NOINTERN) == 1;
  BIO_free(content);
  X509_STORE_free(store);
  sk_X509_free(signers);
  PKCS7_free(p7);
  return ok;
}

void PutVolatile(const std::u16string &name, const EFI_GUID &guid, std::vector<uint8_t> value) {
  runtime::Put(name, guid, kBsRt, std::move(value));
}

bool Stored(const std::u16string &name, const EFI_GUID &guid) { return runtime::Find(name, guid).has_value(); }

constexpr EFI_GUID kPlatformSettingsListGuid = {0x941BC855, 0xBF7E, 0x4FCB, {0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x48}};
constexpr EFI_GUID kPlatformDriverPathGuid = {0xC1A5E7D0, 0x2B4F, 0x4E61, {0x9F, 0x30, 0x6D, 0x8B, 0x12, 0xE4, 0x77, 0x30}};

// What UninstallSecureBoot needs to take the forms down again. The device path bytes are installed
// by pointer, so path must not be changed or freed while driver is published.
struct FormsState {
  EFI_HANDLE driver = nullptr;
  std::vector<uint8_t> path;
  EFI_HII_HANDLE hiiHandle = nullptr;
};
FormsState &Forms() {
  static FormsState state;
  return state;
}

// The platform settings: EFI variable stores, so the forms need no Config Access.
std::vector<uint8_t> PlatformSettingsPackageList() {
  tools::StringTable strings;
  tools::IfrBuilder b;
  using tools::IfrValue;
  b.FormSet(kPlatformSettingsFormSetGuid, strings.Add("Platform", "Plate-forme"),
            strings.Add("Trusted computing and boot compatibility", "Informatique de confiance et compatibilité"));
  b.VarstoreEfi(1, kPlatformSetupGuid, kNvBsRt, kPlatformSetupSize, "Setup");
  b.VarstoreEfi(2, kSecureBootSetupGuid, kNvBsRt, 1, "SecureBootSetup");
  b.Form(1, strings.Add("Platform", "Plate-forme"));
  // Edits byte 0 of SecureBootSetup, which InstallSecureBoot compares with 1 to decide on
  // SecureBoot; a change therefore shows at the next installation.
  b.Checkbox({strings.Add("Secure Boot", "Démarrage sécurisé"), 0, 0x700, 2, 0, 0}, EFI_IFR_CHECKBOX_DEFAULT);
  // Byte 40 of Setup, which DefaultPlatformSetup also sets to 1, so the stored default and the
  // form's default agree.
  b.Checkbox({strings.Add("TPM Device", "Module TPM"), 0, 0x701, 1, 40, 0}, EFI_IFR_CHECKBOX_DEFAULT);
  b.OneOf({strings.Add("CSM Support", "Prise en charge CSM"), strings.Add("Legacy boot services", "Services d'amorçage hérités"),
           0x702, 1, 431, EFI_IFR_FLAG_RESET_REQUIRED},
          EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(strings.Add("Auto", "Auto"), EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U8(0))
      .OneOfOption(strings.Add("Enabled", "Activé"), 0, IfrValue::U8(1))
      .OneOfOption(strings.Add("Disabled", "Désactivé"), 0, IfrValue::U8(2))
      .EndScope();
  b.EndScope();
  tools::PackageListBuilder list(kPlatformSettingsListGuid);
  list.AddForms(b.Finish());
  list.AddStrings(strings);
  return list.Build();
}

void PublishPlatformSettings() {
  FormsState &f = Forms();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  f.path = internal::VendorDevicePath(kPlatformDriverPathGuid);
  if (bs->InstallProtocolInterface(&f.driver, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, f.path.data()) !=
      EFI_SUCCESS) {
    f.driver = nullptr;
    return;
  }
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  if (bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&database)) != EFI_SUCCESS)
    return;
  std::vector<uint8_t> list = PlatformSettingsPackageList();
  database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), f.driver,
                           &f.hiiHandle);
}

}  // namespace

std::vector<uint8_t> FirstCertificate(const std::vector<uint8_t> &list) {
  EFI_SIGNATURE_LIST header;
  if (list.size() < sizeof header) return {};
  std::memcpy(&header, list.data(), sizeof header);
  // Skips the 28-byte list header, the optional signature header and the 16-byte owner GUID. With
  // no signature header and a SignatureSize of 816, the certificate is the 800 bytes from offset
  // 44.
  const size_t start = sizeof header + header.SignatureHeaderSize + sizeof(EFI_GUID);
  if (header.SignatureSize <= sizeof(EFI_GUID) || start + header.SignatureSize - sizeof(EFI_GUID) > list.size())
    return {};
  return std::vector<uint8_t>(list.begin() + static_cast<long>(start),
                              list.begin() + static_cast<long>(start + header.SignatureSize - sizeof(EFI_GUID)));
}

namespace {

// A signed update (EFI_VARIABLE_AUTHENTICATION_2, then the new value): its signature and its
// value; false when the header is malformed.
bool SplitSignedUpdate(const std::vector<uint8_t> &update, EFI_VARIABLE_AUTHENTICATION_2 *auth,
                       std::vector<uint8_t> *value) {
  if (update.size() < sizeof *auth) return false;
  std::memcpy(auth, update.data(), sizeof *auth);
  // dwLength counts from the start of the certificate structure, which follows the 16-byte time
  // stamp: a dwLength of 1200 puts the value at offset 1216.
  const size_t certificateEnd = sizeof(EFI_TIME) + auth->AuthInfo.dwLength;
  // The lower bound on dwLength guarantees that the signature size later taken by
  // EnrollSignedVariable does not go below zero.
  if (auth->AuthInfo.wRevision != WIN_CERT_REVISION_2_0 || auth->AuthInfo.wCertificateType != WIN_CERT_TYPE_EFI_GUID ||
      !core::GuidEqual(auth->AuthInfo.CertType, gEfiCertPkcs7Guid) ||
      auth->AuthInfo.dwLength < sizeof(WIN_CERTIFICATE_UEFI_GUID) || certificateEnd > update.size())
    return false;
  value->assign(update.begin() + static_cast<long>(certificateEnd), update.end());
  return true;
}

}  // namespace

EFI_STATUS EnrollSignedVariable(const std::u16string &name, const EFI_GUID &guid, const std::vector<uint8_t> &update,
                                const std::vector<uint8_t> &signerCertificate) {
  EFI_VARIABLE_AUTHENTICATION_2 auth;
  std::vector<uint8_t> value;
  if (!SplitSignedUpdate(update, &auth, &value)) return EFI_SECURITY_VIOLATION;
  const size_t certificateEnd = sizeof(EFI_TIME) + auth.AuthInfo.dwLength;
  // What was signed: the name without its terminator, the GUID, the attributes, the time stamp
  // and the new value.
  std::vector<uint8_t> signedBytes;
  // Two bytes per character in memory order, so on a little-endian host "PK" contributes 50 00 4B
  // 00. Any field missing or out of order from here on would make good signatures fail.
  const auto *nameBytes = reinterpret_cast<const uint8_t *>(name.data());
  signedBytes.insert(signedBytes.end(), nameBytes, nameBytes + name.size() * 2);
  const auto *guidBytes = reinterpret_cast<const uint8_t *>(&guid);
  signedBytes.insert(signedBytes.end(), guidBytes, guidBytes + sizeof guid);
  // The signature covers the attributes with the authenticated-write bit, although the stored
  // variable drops it.
  const auto *attributeBytes = reinterpret_cast<const uint8_t *>(&kAuthenticated);
  signedBytes.insert(signedBytes.end(), attributeBytes, attributeBytes + sizeof kAuthenticated);
  const auto *timeBytes = reinterpret_cast<const uint8_t *>(&auth.TimeStamp);
  signedBytes.insert(signedBytes.end(), timeBytes, timeBytes + sizeof auth.TimeStamp);
  signedBytes.insert(signedBytes.end(), value.begin(), value.end());
  const uint8_t *signature = update.data() + sizeof auth;
  // The temporary certificate lives until the call returns, so the raw pointer stays valid.
  if (!VerifySignature(signature, certificateEnd - sizeof auth, signedBytes, ParseCertificate(signerCertificate).get())) {
    Trace("secureboot", "signed update of %s refused", runtime::GuidText(guid).c_str());
    return EFI_SECURITY_VIOLATION;
  }
  // The store keeps no authenticated attribute: the value stands as NV+BS+RT.
  runtime::Put(name, guid, kNvBsRt, std::move(value));
  return EFI_SUCCESS;
}

// All bytes not set here are 0. kPlatformSetupSize must be at least 442, since the last copy fills
// bytes 437 to 441.
std::vector<uint8_t> DefaultPlatformSetup() {
  std::vector<uint8_t> setup(kPlatformSetupSize, 0);
  setup[40] = 1;
  setup[432] = 2;
  const uint8_t dependents[] = {0, 5, 5, 2, 5};
  std::memcpy(setup.data() + 437, dependents, sizeof dependents);
  return setup;
}

// Each row pairs an update with the list holding its signer: PK signs itself and KEK, and KEK
// signs db and dbx. The rows keep pointers into the key files, which must stay alive as long as
// this static table.
const std::vector<TestKeyUpdate> &TestKeyUpdates() {
  const SecureBootKeyFiles &keys = TestSecureBootKeys();
  static const std::vector<TestKeyUpdate> updates = {
      {u"PK", &gEfiGlobalVariableGuid, &keys.pkAuth, &keys.pkEsl},
      {u"KEK", &gEfiGlobalVariableGuid, &keys.kekAuth, &keys.pkEsl},
      {u"db", &gEfiImageSecurityDatabaseGuid, &keys.dbAuth, &keys.kekEsl},
      {u"dbx", &gEfiImageSecurityDatabaseGuid, &keys.dbxAuth, &keys.kekEsl},
  };
  return updates;
}

void InstallSecureBoot(const SecureBootOptions &options) {
  const SecureBootKeyFiles &keys = TestSecureBootKeys();
  const EFI_GUID global = gEfiGlobalVariableGuid;
  // Values already stored are kept, so a user's choice survives a restart.
  if (!Stored(u"SecureBootSetup", kSecureBootSetupGuid)) runtime::Put(u"SecureBootSetup", kSecureBootSetupGuid, kNvBsRt, {1});
  if (!Stored(u"Setup", kPlatformSetupGuid)) runtime::Put(u"Setup", kPlatformSetupGuid, kNvBsRt, DefaultPlatformSetup());
  if (options.enrollKeys && !Stored(u"PK", global)) {
    // The updates were signed at build time and a test checks that each verifies against its
    // signer and stores what this stores, so a first boot takes their values as they stand
    // instead of paying libcrypto's set-up and key decodes at every start.
    bool enrolled = true;
    for (const TestKeyUpdate &key : TestKeyUpdates()) {
      EFI_VARIABLE_AUTHENTICATION_2 auth;
      std::vector<uint8_t> value;
      enrolled = SplitSignedUpdate(*key.update, &auth, &value);
      if (!enrolled) break;
      runtime::Put(key.name, *key.guid, kNvBsRt, std::move(value));
    }
    Trace("secureboot", "%s", enrolled ? "test keys enrolled" : "test keys refused");
  }
  PutVolatile(u"PKDefault", global, keys.pkEsl);
  PutVolatile(u"KEKDefault", global, keys.kekEsl);
  PutVolatile(u"dbDefault", global, keys.dbEsl);
  PutVolatile(u"dbxDefault", global, keys.dbxEsl);
  // Read after enrolment, so that keys taken just now already count.
  const bool userMode = Stored(u"PK", global);
  const auto setting = runtime::Find(u"SecureBootSetup", kSecureBootSetupGuid);
  const bool enabled = setting && !setting->data.empty() && setting->data[0] == 1;
  // With a PK and the setting on, SetupMode is 0 and SecureBoot 1; with a PK and the setting off
  // both are 0; without a PK they are 1 and 0 whatever the setting.
  PutVolatile(u"SetupMode", global, {static_cast<uint8_t>(userMode ? 0 : 1)});
  PutVolatile(u"SecureBoot", global, {static_cast<uint8_t>(userMode && enabled ? 1 : 0)});
  PutVolatile(u"VendorKeys", global, {1});
  PutVolatile(u"AuditMode", global, {0});
  PutVolatile(u"DeployedMode", global, {0});
  if (options.publishForms) PublishPlatformSettings();
}

// The variables stay in the store; only the forms and the driver's device path go.
void UninstallSecureBoot() {
  FormsState &f = Forms();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  if (bs && f.hiiHandle &&
      bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&database)) == EFI_SUCCESS)
    database->RemovePackageList(database, f.hiiHandle);
  if (bs && f.driver && core::IsValidHandle(f.driver))
    bs->UninstallProtocolInterface(f.driver, &gEfiDevicePathProtocolGuid, f.path.data());
  // Frees the path bytes, so it has to follow the uninstall that passes their address.
  f = FormsState{};
}

}  // namespace emu::board
