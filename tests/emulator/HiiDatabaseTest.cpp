// HII Database: package lists in and out byte for byte, listing, updates, notifications and
// the refusal of malformed lists.
#include "tests/emulator/HiiTestFixture.h"

#include "emulator/core/Trace.h"

namespace {

using namespace hiitest;
using hiibuild::MakePackage;
using hiibuild::MakePackageList;
using hiibuild::StringBlockWriter;

// Vendor A's GUID package is part of RichList and vendor B's is not, so B serves for lookups that
// must miss and for packages that an update adds.
const EFI_GUID kVendorA = MakeGuid(0xA0);
const EFI_GUID kVendorB = MakeGuid(0xB0);

// A list of every common kind, with string blocks that a re-serialisation would not give back
// unchanged (SCSU, SKIP1, DUPLICATE, a font block): only an untouched copy exports the same.
Bytes RichList(const EFI_GUID &guid) {
  // Ids count from 1: "Hello" is 1, the skip takes 2 and 3, "World" is 4, and the duplicate of 1
  // is 5.
  StringBlockWriter en;
  en.Font(0, 19, 0, u"sys").Scsu("Hello").Skip1(2).Ucs2Font(0, u"World").Duplicate(1).End();
  // The order of the packages is relied on: the update test cuts the string packages out by
  // offset, and the notification test expects its calls in this order.
  return MakePackageList(guid, {
                                   hiibuild::MakeGuidPackage(kVendorA, {1, 2, 3}),
                                   MakePackage(hiibuild::kPackageForms, {0x0E, 0x82, 0, 0, 0, 0}),
                                   hiibuild::MakeStringPackage("en-US", en.Blocks()),
                                   hiibuild::MakeSimpleStringPackage("fr-FR", {{1, u"Bonjour"}}),
                               });
}

TEST_F(HiiTest, ExportGivesBackTheRegisteredBytesAndRemoveDropsTheList) {
  Bytes a = RichList(MakeGuid(1)), b = MakePackageList(MakeGuid(2), {MakePackage(hiibuild::kPackageForms, {0x0E, 0x02})});
  EFI_HII_HANDLE ha = Add(a), hb = Add(b);
  ASSERT_NE(ha, nullptr);
  ASSERT_NE(hb, nullptr);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(Export(ha), a);
  // A null handle exports every list, one whole list after the other in the order they were added,
  // with nothing between them.
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  EXPECT_EQ(Export(nullptr), all);
  EXPECT_TRUE(emu::TraceContains("hii: new package list {5E1F0C3A-7B21-4D0E-9A55-133742000001}"));
  EXPECT_TRUE(emu::TraceContains("(4 packages, languages en-US;fr-FR)"));

  // Size query: exact size, one byte short is refused too.
  UINTN size = a.size() - 1;
  Bytes out(a.size());
  EXPECT_EQ(db->ExportPackageLists(db, ha, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(out.data())),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, a.size());
  EXPECT_EQ(db->ExportPackageLists(db, ha, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A null buffer is accepted as a query only with size 0. With 8 it is an invalid argument,
  // although 8 bytes would also be too few.
  size = 8;
  EXPECT_EQ(db->ExportPackageLists(db, ha, &size, nullptr), EFI_INVALID_PARAMETER);

  ASSERT_EQ(db->RemovePackageList(db, ha), EFI_SUCCESS);
  EXPECT_EQ(db->RemovePackageList(db, ha), EFI_NOT_FOUND);
  // With size 0 a live list would answer that the buffer is too small; for a removed one the
  // handle is looked up first and the answer is not found.
  size = 0;
  EXPECT_EQ(db->ExportPackageLists(db, ha, &size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Export(nullptr), b);
  EXPECT_EQ(Get(ha, "en-US", 1), Err(EFI_NOT_FOUND));
}

TEST_F(HiiTest, NewPackageListArgumentsAndDriverHandle) {
  Bytes list = RichList(MakeGuid(1));
  ExactBuffer buffer(list);
  EFI_HII_HANDLE h = nullptr;
  EXPECT_EQ(db->NewPackageList(db, nullptr, nullptr, &h), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->NewPackageList(db, buffer.List(), nullptr, nullptr), EFI_INVALID_PARAMETER);

  // Only the address of this int is used, as an opaque driver handle. Further down the same
  // address stands in for a package-list handle that the database never gave out.
  int driver = 0;
  EFI_HII_HANDLE withDriver = Add(list, &driver);
  EFI_HII_HANDLE withoutDriver = Add(MakePackageList(MakeGuid(2), {}));
  EFI_HANDLE got = nullptr;
  ASSERT_EQ(db->GetPackageListHandle(db, withDriver, &got), EFI_SUCCESS);
  EXPECT_EQ(got, &driver);
  // Start from a non-null value, so that the null expected below can only have been written by the
  // call.
  got = &got;
  ASSERT_EQ(db->GetPackageListHandle(db, withoutDriver, &got), EFI_SUCCESS);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(db->GetPackageListHandle(db, withDriver, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->GetPackageListHandle(db, &driver, &got), EFI_NOT_FOUND);

  // A package-list GUID already in the database is refused (UEFI: NewPackageList).
  EXPECT_EQ(db->NewPackageList(db, buffer.List(), nullptr, &h), EFI_INVALID_PARAMETER);
  // The refused duplicate left nothing behind: the count is still the two lists added above.
  EXPECT_EQ(emu::hii::PackageListCount(), 2u);

  // Neither list holds a keyboard layout package, so even a size query with length 0 finds
  // nothing.
  UINT16 length = 0;
  EXPECT_EQ(db->FindKeyboardLayouts(db, &length, nullptr), EFI_NOT_FOUND);
}

TEST_F(HiiTest, MalformedListsAreRefusedWithoutReadingPastThem) {
  // PackageLength sits at offset 16, right after the 16-byte GUID. The list is taken by value, so
  // the caller's bytes stay as they were.
  auto withLength = [](Bytes list, uint32_t length) {
    memcpy(list.data() + 16, &length, 4);
    return list;
  };
  auto strings = [](const Bytes &blocks) {
    return MakePackageList(MakeGuid(9), {hiibuild::MakeStringPackage("en-US", blocks)});
  };
  // This well-formed list is the base that several cases below damage in one place, and it is also
  // registered as it stands.
  Bytes good = strings(StringBlockWriter().Ucs2(u"ok").End().Blocks());
  Bytes badHdrSize = good;
  // The list header takes 20 bytes and the package header 4, so offset 24 is the low byte of
  // HdrSize, which becomes at least 255.
  badHdrSize[20 + 4] = 0xFF;  // HdrSize past the package
  Bytes unterminatedLanguage = MakePackageList(MakeGuid(9), {MakePackage(hiibuild::kPackageStrings, [] {
    Bytes body;
    // The 48 bytes are 4 of package header, 4 of HdrSize, 4 of StringInfoOffset, 34 of fixed
    // fields and the two letters. The header therefore ends exactly where the NUL should be.
    hiibuild::PutU32(body, 48);  // HdrSize: the fixed part and "en", without its NUL
    hiibuild::PutU32(body, 48);  // StringInfoOffset
    // Sixteen two-byte language windows and the two-byte id of the language name: 32 + 2 = 34.
    body.resize(body.size() + 34, 0);
    body.push_back('e');
    body.push_back('n');
    return body;
  }())});
  Bytes zeroLengthPackage = MakePackageList(MakeGuid(9), {});
  // A bare package header with a 24-bit length of 0 and the forms type goes in front of the end
  // package. A walk that steps by the length would stay on it for ever. The list's own length is
  // set again in the table below, since the insertion makes it 4 bytes longer.
  zeroLengthPackage.insert(zeroLengthPackage.begin() + 20, {0, 0, 0, 0x02});

  // Some of the numbers: a length of 10 is less than the 20-byte list header; size - 6 drops the
  // 4-byte end package and the last 2 bytes of the string package; skipping 0xFFFF ids makes the
  // next one 0x10000; the EXT2 length is 0x00FF, or 255 bytes; an EXT1 header alone takes 3 bytes,
  // so its length cannot be 1.
  struct Case {
    const char *what;
    Bytes list;
  } cases[] = {
      {"PackageLength below the header", withLength(good, 10)},
      {"package longer than the list", withLength(good, uint32_t(good.size() - 6))},
      {"package of length zero", withLength(zeroLengthPackage, uint32_t(zeroLengthPackage.size()))},
      {"no end package", MakePackageList(MakeGuid(9), {MakePackage(hiibuild::kPackageForms, {1, 2})}, false)},
      {"string HdrSize past the package", badHdrSize},
      {"language without its terminator", unterminatedLanguage},
      {"blocks without SIBT_END", strings(StringBlockWriter().Ucs2(u"ok").Blocks())},
      {"UCS-2 text without its terminator", strings(StringBlockWriter().Raw({hiibuild::kSibtStringUcs2, 'o', 0, 'k'}).Blocks())},
      {"SCSU text without its terminator", strings(StringBlockWriter().Raw({hiibuild::kSibtStringScsu, 'o', 'k'}).Blocks())},
      {"STRINGS count past the package", strings(StringBlockWriter().Raw({hiibuild::kSibtStringsUcs2, 9, 0, 'a', 0, 0, 0}).Blocks())},
      {"truncated SKIP2", strings(StringBlockWriter().Raw({hiibuild::kSibtSkip2, 1}).Blocks())},
      {"ids past 0xFFFF", strings(StringBlockWriter().Skip2(0xFFFF).Ucs2(u"x").End().Blocks())},
      {"EXT2 length past the package", strings(StringBlockWriter().Raw({hiibuild::kSibtExt2, 0x99, 0xFF, 0x00, 0}).Blocks())},
      {"EXT1 length below its header", strings(StringBlockWriter().Raw({hiibuild::kSibtExt1, 0x99, 1, 0}).Blocks())},
      {"unknown block type", strings(StringBlockWriter().Raw({0x7E, 0}).Blocks())},
  };
  ASSERT_NE(Add(good), nullptr);
  for (const Case &c : cases) {
    ExactBuffer buffer(c.list);
    EFI_HII_HANDLE h = nullptr;
    EXPECT_EQ(db->NewPackageList(db, buffer.List(), nullptr, &h), EFI_INVALID_PARAMETER) << c.what;
  }
  // Only the well-formed list is in the database after all the attempts.
  EXPECT_EQ(emu::hii::PackageListCount(), 1u);
}

TEST_F(HiiTest, ListPackageListsByTypeAndGuid) {
  EFI_HII_HANDLE rich = Add(RichList(MakeGuid(1)));
  EFI_HII_HANDLE formsOnly = Add(MakePackageList(MakeGuid(2), {MakePackage(hiibuild::kPackageForms, {0x0E, 0x02})}));
  // Four slots are more than the two lists need, so the buffer is never the reason for a failure.
  // The size comes back in bytes and is divided into a count, but only after success; otherwise
  // the result is empty.
  auto list = [&](UINT8 type, const EFI_GUID *guid, EFI_STATUS expected) {
    EFI_HII_HANDLE handles[4] = {};
    UINTN size = sizeof handles;
    EXPECT_EQ(db->ListPackageLists(db, type, guid, &size, handles), expected) << int(type);
    return std::vector<EFI_HII_HANDLE>(handles, handles + (expected == EFI_SUCCESS ? size / sizeof(EFI_HII_HANDLE) : 0));
  };
  using V = std::vector<EFI_HII_HANDLE>;
  EXPECT_EQ(list(EFI_HII_PACKAGE_TYPE_ALL, nullptr, EFI_SUCCESS), (V{rich, formsOnly}));
  EXPECT_EQ(list(EFI_HII_PACKAGE_FORMS, nullptr, EFI_SUCCESS), (V{rich, formsOnly}));
  EXPECT_EQ(list(EFI_HII_PACKAGE_STRINGS, nullptr, EFI_SUCCESS), (V{rich}));
  // A GUID package is found by type and GUID together; for the plain types above the GUID has to
  // be null.
  EXPECT_EQ(list(EFI_HII_PACKAGE_TYPE_GUID, &kVendorA, EFI_SUCCESS), (V{rich}));
  list(EFI_HII_PACKAGE_TYPE_GUID, &kVendorB, EFI_NOT_FOUND);
  list(EFI_HII_PACKAGE_FONTS, nullptr, EFI_NOT_FOUND);
  list(EFI_HII_PACKAGE_TYPE_GUID, nullptr, EFI_INVALID_PARAMETER);
  list(EFI_HII_PACKAGE_FORMS, &kVendorA, EFI_INVALID_PARAMETER);

  UINTN size = 0;
  EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HII_HANDLE));
  // Room for one handle of two, but with a null buffer: the missing buffer is reported, not the
  // missing room.
  size = sizeof(EFI_HII_HANDLE);
  EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, UpdateReplacesPackagesOfTheKindsItBrings) {
  EFI_HII_HANDLE h = Add(RichList(MakeGuid(1)));
  // One byte longer than the forms package it replaces, so the list also changes its size.
  Bytes newForms = MakePackage(hiibuild::kPackageForms, {0x0E, 0x02, 9});
  Bytes otherGuid = hiibuild::MakeGuidPackage(kVendorB, {7});
  // The GUID of the update differs from that of the list on purpose: the handle alone says which
  // list is changed.
  Bytes update = MakePackageList(MakeGuid(77), {newForms, otherGuid});
  ExactBuffer buffer(update);
  ASSERT_EQ(db->UpdatePackageList(db, h, buffer.List()), EFI_SUCCESS);
  // The forms package is replaced; the vendor-A GUID package stays, vendor B is added; the
  // strings are untouched; the list keeps its GUID.
  Bytes rich = RichList(MakeGuid(1));
  Bytes exported = Export(h);
  // The slice skips the list header (20), the vendor-A package (4 + 16 + 3 = 23) and the old forms
  // package (4 + 6 = 10), and stops before the 4-byte end package. That leaves both string
  // packages as one run of bytes. Packages that stay keep their order and the new ones follow
  // them.
  Bytes expected = MakePackageList(MakeGuid(1), {hiibuild::MakeGuidPackage(kVendorA, {1, 2, 3}),
                                                 Bytes(rich.begin() + 20 + 23 + 10, rich.end() - 4), newForms, otherGuid});
  EXPECT_EQ(exported, expected);
  EXPECT_EQ(Get(h, "fr-FR", 1), u"Bonjour");

  EXPECT_EQ(db->UpdatePackageList(db, h, nullptr), EFI_INVALID_PARAMETER);
  // The address of a local object is no handle of the database, so a valid update does not help.
  EXPECT_EQ(db->UpdatePackageList(db, &buffer, buffer.List()), EFI_NOT_FOUND);
}

// Notifications record what they see; one of them exports from inside its callback.
struct Call {
  UINT8 type;
  EFI_HII_HANDLE handle;
  EFI_HII_DATABASE_NOTIFY_TYPE notify;
  bool hasGuid;
};
// The notify function has no context argument, so the callbacks and the test share these globals.
// The test clears them before each step it counts.
std::vector<Call> gCalls;
EFI_HII_DATABASE_PROTOCOL *gDb = nullptr;
// Stays 0 unless the export made inside the callback succeeds.
size_t gExportedInsideCallback = 0;

// Whether there was a GUID is kept as a flag; the pointers to it and to the package are not
// stored.
EFI_STATUS EFIAPI Record(UINT8 type, CONST EFI_GUID *guid, CONST EFI_HII_PACKAGE_HEADER *package, EFI_HII_HANDLE handle,
                         EFI_HII_DATABASE_NOTIFY_TYPE notify) {
  EXPECT_EQ(package->Type, type);
  gCalls.push_back({type, handle, notify, guid != nullptr});
  return EFI_SUCCESS;
}

// Asks for the size first and then exports, as a driver would, while the database is still in the
// middle of adding the list. The size query announces nothing: the test counts a single EXPORT
// call for the pair.
EFI_STATUS EFIAPI ExportFromCallback(UINT8, CONST EFI_GUID *, CONST EFI_HII_PACKAGE_HEADER *, EFI_HII_HANDLE handle,
                                     EFI_HII_DATABASE_NOTIFY_TYPE) {
  UINTN size = 0;
  if (gDb->ExportPackageLists(gDb, handle, &size, nullptr) == EFI_BUFFER_TOO_SMALL) {
    std::vector<uint8_t> buffer(size);
    if (gDb->ExportPackageLists(gDb, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(buffer.data())) == EFI_SUCCESS)
      gExportedInsideCallback = size;
  }
  return EFI_SUCCESS;
}

TEST_F(HiiTest, NotificationsRunSynchronouslyWithPackageHandleAndType) {
  gCalls.clear();
  gDb = db;
  gExportedInsideCallback = 0;
  EFI_HANDLE onStringsNew = nullptr, onAllRemove = nullptr, onGuidAdd = nullptr, onExport = nullptr, exporter = nullptr;
  // Each registration differs in type or event, so a recorded call can be traced to one of them.
  // No Record is registered for a new forms or GUID package; such a call would break the counts
  // below.
  ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_STRINGS, nullptr, Record, EFI_HII_DATABASE_NOTIFY_NEW_PACK, &onStringsNew), EFI_SUCCESS);
  ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, Record, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, &onAllRemove), EFI_SUCCESS);
  ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_TYPE_GUID, &kVendorB, Record, EFI_HII_DATABASE_NOTIFY_ADD_PACK, &onGuidAdd), EFI_SUCCESS);
  ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, Record, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, &onExport), EFI_SUCCESS);
  ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, ExportFromCallback, EFI_HII_DATABASE_NOTIFY_NEW_PACK, &exporter), EFI_SUCCESS);

  Bytes rich = RichList(MakeGuid(1));
  EFI_HII_HANDLE h = Add(rich);
  // In package order: the forms package's NEW runs the exporter, whose export announces the forms
  // package (EXPORT); then the two string packages.
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_TRUE(gCalls[0].type == EFI_HII_PACKAGE_FORMS && gCalls[0].notify == EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
  for (int i : {1, 2}) EXPECT_TRUE(gCalls[i].type == EFI_HII_PACKAGE_STRINGS && gCalls[i].handle == h && gCalls[i].notify == EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  EXPECT_EQ(gExportedInsideCallback, rich.size());  // the list was complete when its forms package was announced

  gCalls.clear();
  // Vendor A's new package is an ADD as well, but the only ADD registration asks for vendor B, so
  // it is not recorded.
  Bytes update = MakePackageList(MakeGuid(5), {hiibuild::MakeGuidPackage(kVendorB, {7}), hiibuild::MakeGuidPackage(kVendorA, {8})});
  ExactBuffer buffer(update);
  ASSERT_EQ(db->UpdatePackageList(db, h, buffer.List()), EFI_SUCCESS);
  // Vendor A's old package is removed (REMOVE, any type), vendor B's new one announced (ADD).
  ASSERT_EQ(gCalls.size(), 2u);
  // The old package is announced as removed before the new one is announced as added.
  EXPECT_EQ(gCalls[0].notify, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EXPECT_TRUE(gCalls[0].hasGuid);
  EXPECT_EQ(gCalls[1].notify, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  EXPECT_EQ(gCalls[1].type, EFI_HII_PACKAGE_TYPE_GUID);

  gCalls.clear();
  Export(h);
  // Of the four packages in the list only the forms package has a registration for EXPORT.
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].notify, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
  EXPECT_EQ(gCalls[0].type, EFI_HII_PACKAGE_FORMS);

  gCalls.clear();
  // The handle works once; a second use finds no registration. The other registrations wait for
  // NEW, ADD and EXPORT, so removing the list must now be silent.
  ASSERT_EQ(db->UnregisterPackageNotify(db, onAllRemove), EFI_SUCCESS);
  EXPECT_EQ(db->UnregisterPackageNotify(db, onAllRemove), EFI_NOT_FOUND);
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  EXPECT_TRUE(gCalls.empty());

  EFI_HANDLE n = nullptr;
  // The 1 is the NEW event, so each call has exactly one fault: a GUID type without a GUID, a GUID
  // with another type, no place for the handle, or no event at all.
  EXPECT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, Record, 1, &n), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, &kVendorA, Record, 1, &n), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, Record, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, Record, 0, &n), EFI_INVALID_PARAMETER);
}

class HiiWithoutConfigRouting : public HiiTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, because the choice has to be made by the time the protocols
    // are installed there.
    options.configRouting = false;
    HiiTest::SetUp();
  }
};

TEST_F(HiiWithoutConfigRouting, LeavesOutOnlyThatProtocol) {
  void *iface = nullptr;
  EXPECT_EQ(bs->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &iface), EFI_NOT_FOUND);
  // The database and string protocols are looked up on the HII handle itself, which shows that it
  // still exists without the routing protocol.
  EXPECT_EQ(bs->HandleProtocol(emu::hii::ProtocolHandle(), &gEfiHiiDatabaseProtocolGuid, &iface), EFI_SUCCESS);
  EXPECT_EQ(bs->HandleProtocol(emu::hii::ProtocolHandle(), &gEfiHiiStringProtocolGuid, &iface), EFI_SUCCESS);
}

}  // namespace
