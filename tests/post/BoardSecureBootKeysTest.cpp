// The Secure Boot key check after defaults or previous values: the signature-list validation,
// the state of each key variable in "SecureVarPresent", and the board's keys enrolled from the
// signed updates that efitools made at build time.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "emulator/board/BoardSecureBoot.h"
#include "engine/ControlCallbacks.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "engine/DiscardFlows.h"
#include "engine/LoadDefaultsFlow.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Guid/ImageAuthentication.h"
#include "tests/post/BoardHooksFixture.h"

namespace boardtest {
namespace {

using States = std::array<uint8_t, SECURE_KEY_VARIABLE_COUNT>;

// A signature list: header, then each signature's owner GUID and data.
Bytes List(const EFI_GUID &type, uint32_t signatureSize, const std::vector<Bytes> &data, uint32_t headerSize = 0) {
  // The header goes in last, because the list size is known only once the signatures are appended.
  // The signature size counts the 16-byte owner as well as the data, and nothing here checks it
  // against the data, so callers pass 16 plus the data length.
  EFI_SIGNATURE_LIST header{type, 0, headerSize, signatureSize};
  Bytes list(sizeof header + headerSize, 0);
  for (const Bytes &d : data) {
    Bytes owner(16, 0xA5);
    list.insert(list.end(), owner.begin(), owner.end());
    list.insert(list.end(), d.begin(), d.end());
  }
  header.SignatureListSize = static_cast<uint32_t>(list.size());
  std::memcpy(list.data(), &header, sizeof header);
  return list;
}
Bytes Data(size_t size, uint8_t fill) { return Bytes(size, fill); }
// With the default size this gives 28 bytes of header, 16 of owner and 120 of data, so 164 bytes
// in all.
Bytes X509(uint8_t fill, size_t size = 120) { return List(gEfiCertX509Guid, 16 + size, {Data(size, fill)}); }
Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }
// Joins signature lists end to end, which is how a key variable holds several of them.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- ValidateSignatureLists --------------------------------------------------------------------

struct ListCase {
  const char *name;
  Bytes value;
  bool valid;
  size_t signatures;
};

// Overwrites SignatureListSize, which follows the 16-byte type GUID, and leaves the real length of
// the bytes alone.
Bytes WithListSize(Bytes list, uint32_t size) {
  std::memcpy(list.data() + 16, &size, 4);
  return list;
}
// Overwrites SignatureSize, the last header field: 16 bytes of GUID and two 4-byte sizes come
// before it.
Bytes WithSignatureSize(Bytes list, uint32_t size) {
  std::memcpy(list.data() + 24, &size, 4);
  return list;
}

class SignatureLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(SignatureLists, AreCheckedAgainstTheirOwnSizes) {
  const ListCase &c = GetParam();
  // 99 matches no expected count, so a success that leaves the count unwritten fails the test. On
  // a violation the count is not checked.
  UINTN count = 99;
  EFI_STATUS status = ValidateSignatureLists(c.value.data(), c.value.size(), &count);
  if (c.valid) {
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(count, c.signatures);
  } else {
    EXPECT_EQ(status, EFI_SECURITY_VIOLATION);
  }
}

// 28 bytes of header and three signatures of 48 make 172 bytes. The 144 bytes of signatures are
// what the size cases below divide.
const Bytes kSha256Three = List(gEfiCertSha256Guid, 48, {Data(32, 1), Data(32, 2), Data(32, 3)});

// Each bad value breaks a different rule. A list of 44 bytes has room for a header and an owner
// but no data. A signature size of 16 divides 144 evenly, so it has to be refused for leaving no
// data; 50 goes twice into 144 with 44 left over; 200 exceeds the 136 bytes that X509(1) has after
// its header. In the truncated case the last list claims 172 bytes and 164 remain, and the ten
// trailing bytes are too few for another 28-byte header.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureLists,
    ::testing::Values(
        ListCase{"OneCertificate", X509(1), true, 1}, ListCase{"CertificateThenHashes", X509(1) + kSha256Three, true, 4},
        ListCase{"Sha1", List(gEfiCertSha1Guid, 36, {Data(20, 1)}), true, 1},
        ListCase{"Sha224", List(gEfiCertSha224Guid, 44, {Data(28, 1)}), true, 1},
        ListCase{"Sha384", List(gEfiCertSha384Guid, 64, {Data(48, 1)}), true, 1},
        ListCase{"Sha512", List(gEfiCertSha512Guid, 80, {Data(64, 1), Data(64, 2)}), true, 2},
        ListCase{"Rsa2048", List(gEfiCertRsa2048Guid, 272, {Data(256, 1)}), true, 1},
        ListCase{"Empty", {}, false, 0},
        ListCase{"AboveTheLargestValue", X509(1, 0x20000), false, 0},
        ListCase{"UnknownType", List({1, 2, 3, {4}}, 48, {Data(32, 1)}), false, 0},
        ListCase{"ListBelowItsSmallest", WithListSize(X509(1, 1), 44), false, 0},
        ListCase{"ListHeader", List(gEfiCertX509Guid, 20, {Data(4, 1)}, 4), false, 0},
        ListCase{"SignatureSizeZero", WithSignatureSize(X509(1), 0), false, 0},
        ListCase{"SignatureOfOwnerOnly", WithSignatureSize(kSha256Three, 16), false, 0},
        ListCase{"SignatureBeyondTheList", WithSignatureSize(X509(1), 200), false, 0},
        ListCase{"NoWholeNumberOfSignatures", WithSignatureSize(kSha256Three, 50), false, 0},
        ListCase{"TruncatedLastList", X509(1) + Bytes(kSha256Three.begin(), kSha256Three.end() - 8), false, 0},
        ListCase{"BytesAfterTheLastList", X509(1) + Data(10, 0), false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The size is 100 rather than 0, so the refusal has to come from the null pointer and not from an
// empty value.
TEST(SignatureListsNull, AMissingValueIsAViolation) {
  EXPECT_EQ(ValidateSignatureLists(nullptr, 100, nullptr), EFI_SECURITY_VIOLATION);
}

// ---- Key states --------------------------------------------------------------------------------

struct KeyVariable {
  const char16_t *name;
  Bytes value;
  Bytes defaults;   // empty: no default
};

struct KeyCase {
  const char *name;
  std::vector<KeyVariable> variables;
  std::optional<States> states;   // nullopt: "SecureVarPresent" is left as it was
};

// No expected state is 9, so these bytes show whether the check wrote the variable at all.
const States kUntouched = {9, 9, 9, 9, 9, 9};
// The signature size is 16 plus the length of the text, here 40 characters and 36 in the next
// line. A change to either text needs its number changed too.
const Bytes kFactoryKek = List(gEfiCertX509Guid, 16 + 40, {Text("BVX factory key exchange key certificate")});
const Bytes kFactoryPkRsa = List(gEfiCertRsa2048Guid, 16 + 36, {Text("BVX factory platform key certificate")});

// Each case gets its own machine with no keys enrolled, so a key that the case does not name is
// absent and its state is 0.
class KeyStates : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    emu::MachineOptions options;
    options.secureBoot = false;   // no enrolled keys, no defaults
    machine_ = std::make_unique<emu::Machine>(options);
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
  }
  // PK and KEK live under the global variable GUID and the databases under the image security
  // GUID. The "Default" variables do not follow this split: they are all stored under the global
  // one.
  static EFI_GUID GuidOf(const std::u16string &name) {
    return name == u"PK" || name == u"KEK" ? gEfiGlobalVariableGuid : gEfiImageSecurityDatabaseGuid;
  }
  std::unique_ptr<emu::Machine> machine_;
};

TEST_P(KeyStates, AreWrittenInOrderDbxDbtDbrDbKekPk) {
  const KeyCase &c = GetParam();
  // Seeded before the check, so that a case without states can tell "left alone" from "written".
  // Attributes 2 means boot service access, 7 adds non-volatile and runtime access, and 6 is boot
  // service and runtime.
  emu::runtime::Put(u"SecureVarPresent", gSecureBootSetupGuid, 2, Bytes(kUntouched.begin(), kUntouched.end()));
  for (const KeyVariable &v : c.variables) {
    emu::runtime::Put(v.name, GuidOf(v.name), 7, v.value);
    if (!v.defaults.empty()) emu::runtime::Put(std::u16string(v.name) + u"Default", gEfiGlobalVariableGuid, 6, v.defaults);
  }
  CheckSecureBootKeys();
  auto stored = emu::runtime::Find(u"SecureVarPresent", gSecureBootSetupGuid);
  ASSERT_TRUE(stored);
  const States expected = c.states.value_or(kUntouched);
  EXPECT_EQ(stored->data, Bytes(expected.begin(), expected.end()));
  // Attributes are compared only where a write is expected; otherwise they are just those of the
  // seed.
  if (c.states) EXPECT_EQ(stored->attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
}

// The slots follow the order in the test's name, so KEK is the fifth number. 0 is absent, 1
// present without matching a default, 2 equal to it, 3 the default plus more, 4 holding a factory
// key. In "TheDefaultAfterAnotherList" the 164 default bytes start at offset 164 and still give 3,
// so a match at the start is not required. The KEK in "FactoryKeys" also contains its default, yet
// 4 wins over 3. One malformed dbr holds back every state, even that of the valid db.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyStates,
    ::testing::Values(
        KeyCase{"AllAbsent", {}, States{0, 0, 0, 0, 0, 0}},
        KeyCase{"PresentWithoutDefault", {{u"db", X509(1), {}}}, States{0, 0, 0, 1, 0, 0}},
        KeyCase{"EqualToTheDefault", {{u"db", X509(1), X509(1)}, {u"dbx", kSha256Three, kSha256Three}},
                States{2, 0, 0, 2, 0, 0}},
        KeyCase{"TheDefaultWithMore", {{u"KEK", X509(1) + X509(2), X509(1)}}, States{0, 0, 0, 0, 3, 0}},
        KeyCase{"TheDefaultAfterAnotherList", {{u"KEK", X509(2) + X509(1), X509(1)}}, States{0, 0, 0, 0, 3, 0}},
        KeyCase{"ADefaultLongerThanTheValue", {{u"db", X509(1), X509(1) + X509(2)}}, States{0, 0, 0, 1, 0, 0}},
        KeyCase{"ADifferentDefault", {{u"dbt", X509(1), X509(2)}}, States{0, 1, 0, 0, 0, 0}},
        KeyCase{"FactoryKeys", {{u"KEK", X509(1) + kFactoryKek, X509(1)}, {u"PK", kFactoryPkRsa, {}}},
                States{0, 0, 0, 0, 4, 4}},
        KeyCase{"AMalformedVariableWritesNothing", {{u"db", X509(1), {}}, {u"dbr", List(gEfiCertX509Guid, 20, {Data(4, 1)}, 4), {}}},
                std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The board's enrolled keys -----------------------------------------------------------------

class EnrolledKeys : public BoardHooksTest {};

TEST_F(EnrolledKeys, EqualTheirDefaultsAfterLoadDefaultsAndAnAddedCertificateShows) {
  auto pk = Stored(u"PK", gEfiGlobalVariableGuid);
  ASSERT_TRUE(pk) << "the board enrols its keys at the first boot";
  EXPECT_EQ(*pk, emu::board::TestSecureBootKeys().pkEsl);
  // The defaults caches are built before LoadDefaults, which then runs the key check as part of
  // its work. dbt and dbr have no keys here and stay 0.
  ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  LoadDefaults(gOptimizedDefaults, nullptr);
  EXPECT_EQ(*Stored(u"SecureVarPresent", gSecureBootSetupGuid), (Bytes{2, 0, 0, 2, 2, 2}));

  // The user enrolled one more db certificate with a signed update of the KEK.
  const auto &keys = emu::board::TestSecureBootKeys();
  // The value is put as plain lists without an authentication header. It begins with the default
  // db list and has a second one after it, so db moves from 2 to 3 and the other states stay.
  emu::runtime::Put(u"db", gEfiImageSecurityDatabaseGuid, 7, keys.dbEsl + keys.db2Esl);
  LoadPreviousValues(0, nullptr);
  EXPECT_EQ(*Stored(u"SecureVarPresent", gSecureBootSetupGuid), (Bytes{2, 0, 0, 3, 2, 2}));
}


// ---- The open setup pages are given the new state ------------------------------------------

// A driver of the test's own that keeps "SecureVarPresent" as a buffer store, as a Secure Boot
// driver does, with a form set over it.
class KeyStateStore {
 public:
  // 7 is not a key state, so the first cache contents can be told from a checked result.
  Bytes bytes = Bytes(SECURE_KEY_VARIABLE_COUNT, 7);
  EFI_HII_HANDLE hii = nullptr;

  // The protocol structure and the device path are registered by address, so the object must stay
  // in place while the machine uses them. The function returns void because ASSERT_EQ needs that,
  // and a failure leaves only this function, not the test that called it.
  void Install() {
    self_ = this;
    access_ = {Extract, Route, Callback};
    // A vendor node of 20 bytes, 4 of header and 16 of GUID, followed by the 4-byte end node.
    path_ = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0, 0x5E, 0xC7, 0xB0, 0x07, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
             END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle_, &gEfiDevicePathProtocolGuid, path_.data(),
                                                     &gEfiHiiConfigAccessProtocolGuid, &access_, nullptr),
              EFI_SUCCESS);
    tools::StringTable strings;
    tools::IfrBuilder b;
    b.FormSet({0x5EC7B007, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, strings.Add("Keys"), strings.Add("Keys"));
    b.Varstore(gSecureBootSetupGuid, 1, SECURE_KEY_VARIABLE_COUNT, "SecureVarPresent");
    b.Form(1, strings.Add("Keys"));
    // The question reads offset 3 of store 1, which is the db slot, and its range 0 to 4 covers
    // the key states.
    b.NumericU8({strings.Add("db"), 0, 0x800, 1, 3, 0}, 0, 4);
    b.EndScope();
    tools::PackageListBuilder list({0x5EC7B007, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}});
    list.AddForms(b.Finish());
    list.AddStrings(strings);
    Bytes package = list.Build();
    // Passing the driver's handle ties the pages to the config access protocol installed above,
    // which is why that installation comes first.
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(package.data()),
                                           handle_, &hii),
              EFI_SUCCESS);
  }

 private:
  static EFI_STATUS EFIAPI Extract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING request, EFI_STRING *progress,
                                   EFI_STRING *results) {
    std::u16string whole = request;
    // A request that names no block is widened to all six bytes, because BlockToConfig works from
    // offset and width pairs. The width has to match SECURE_KEY_VARIABLE_COUNT.
    if (whole.find(u"&OFFSET=") == std::u16string::npos) whole += u"&OFFSET=0&WIDTH=6";
    return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, const_cast<CHAR16 *>(whole.c_str()), self_->bytes.data(),
                                            self_->bytes.size(), results, progress);
  }
  // Accepts the data without storing it, so "bytes" keeps its sevens and the test has to look for
  // new states in the engine's cache.
  static EFI_STATUS EFIAPI Route(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING, EFI_STRING *) {
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Callback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                    EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    return EFI_UNSUPPORTED;
  }
  // The protocol functions are static and find their data through this pointer, so one store can
  // be in use at a time.
  static inline KeyStateStore *self_ = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL access_{};
  EFI_HANDLE handle_ = nullptr;
  Bytes path_;
};

TEST_F(EnrolledKeys, TheNewStatesReachTheFormBrowsersCopy) {
  KeyStateStore store;
  store.Install();
  // The parsed state is dropped and rebuilt after the store is installed, so that the new form set
  // is among those parsed and gets a cache entry.
  testsupport::FreeParsedEngineState();
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
  UINT32 index = 0;
  for (UINT32 i = 0; i < GetVariableCount(); ++i) {
    VARIABLE_INFO *v = GetVariableInfo(i);
    // The handle picks out this driver's stores, and the flag test leaves out EFI variable stores,
    // so the buffer store remains. Index 0 doubles as "not found", which the assertion below
    // relies on.
    if (v->HiiHandle == reinterpret_cast<UINT64>(store.hii) && (v->Flags & VARIABLE_FLAG_EFI_VARSTORE) == 0) index = i;
  }
  ASSERT_NE(index, 0u);
  // Six sevens here show that the cache was filled through Extract, before the check replaces
  // them.
  ASSERT_EQ(Bytes(static_cast<uint8_t *>(gVariableCache[index].Buffer), static_cast<uint8_t *>(gVariableCache[index].Buffer) + 6),
            store.bytes);
  CheckSecureBootKeys();
  EXPECT_EQ(Bytes(static_cast<uint8_t *>(gVariableCache[index].Buffer), static_cast<uint8_t *>(gVariableCache[index].Buffer) + 6),
            (Bytes{2, 0, 0, 2, 2, 2}));
  // The update must leave the callback marker at 0, as it was before the check.
  EXPECT_EQ(gInCallback, 0) << "put back";
}

}  // namespace
}  // namespace boardtest
