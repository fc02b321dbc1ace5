// Shared by the HII test programs: a core system table with the HII protocols installed, and
// small helpers over the protocols. Teardown checks that no firmware pool the test made is left.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/core/Ucs2.h"
#include "emulator/hii/Hii.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiString.h"
#include "tools/strings/HiiPackageBuilder.h"

namespace hiitest {

using hiibuild::Bytes;

inline EFI_GUID MakeGuid(uint8_t last) { return {0x5e1f0c3a, 0x7b21, 0x4d0e, {0x9a, 0x55, 0x13, 0x37, 0x42, 0x00, 0x00, last}}; }

// A copy of the bytes in a heap block of exactly their size, so that AddressSanitizer reports
// any read past the end.
class ExactBuffer {
 public:
  explicit ExactBuffer(const Bytes &bytes) : size_(bytes.size()), data_(new uint8_t[bytes.size()]) {
    memcpy(data_.get(), bytes.data(), bytes.size());
  }
  const EFI_HII_PACKAGE_LIST_HEADER *List() const { return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(data_.get()); }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> data_;
};

class HiiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::core::CreateSystemTable();
    bs = emu::core::BootServices();
    mark = emu::core::PoolMark();
    emu::hii::Install(options);
    bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&db));
    bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, reinterpret_cast<void **>(&str));
    ASSERT_NE(db, nullptr);
    ASSERT_NE(str, nullptr);
  }
  void TearDown() override {
    emu::hii::Uninstall();
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << emu::core::DescribeLivePool(mark);
    emu::core::DestroySystemTable();
  }

  EFI_HII_HANDLE Add(const Bytes &list, EFI_HANDLE driver = nullptr) {
    ExactBuffer buffer(list);
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(db->NewPackageList(db, buffer.List(), driver, &handle), EFI_SUCCESS);
    return handle;
  }

  // Exports one list (or all with null); empty on failure.
  Bytes Export(EFI_HII_HANDLE handle) {
    UINTN size = 0;
    EFI_STATUS s = db->ExportPackageLists(db, handle, &size, nullptr);
    if (s == EFI_SUCCESS) return {};
    EXPECT_EQ(s, EFI_BUFFER_TOO_SMALL);
    Bytes out(size);
    EXPECT_EQ(db->ExportPackageLists(db, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(out.data())), EFI_SUCCESS);
    EXPECT_EQ(size, out.size());
    return out;
  }

  // The text of a string, or the failing status as "<status N>".
  std::u16string Get(EFI_HII_HANDLE handle, const char *language, EFI_STRING_ID id) {
    UINTN size = 0;
    EFI_STATUS s = str->GetString(str, language, handle, id, nullptr, &size, nullptr);
    if (s != EFI_BUFFER_TOO_SMALL) return u"<status " + Num(s) + u">";
    std::u16string text(size / 2, u'\0');
    s = str->GetString(str, language, handle, id, text.data(), &size, nullptr);
    if (s != EFI_SUCCESS) return u"<status " + Num(s) + u">";
    text.resize(size / 2 - 1);
    return text;
  }

  std::string Languages(EFI_HII_HANDLE handle) {
    char buffer[512];
    UINTN size = sizeof buffer;
    EFI_STATUS s = str->GetLanguages(str, handle, buffer, &size);
    return s == EFI_SUCCESS ? std::string(buffer) : "<error>";
  }

  static std::u16string Num(EFI_STATUS s) {
    std::string n = std::to_string(s & ~EFI_ERROR_BIT);
    return std::u16string(n.begin(), n.end());
  }
  static std::u16string Err(EFI_STATUS s) { return u"<status " + Num(s) + u">"; }

  emu::hii::Options options;
  EFI_BOOT_SERVICES *bs = nullptr;
  uint64_t mark = 0;
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  EFI_HII_STRING_PROTOCOL *str = nullptr;
};

}  // namespace hiitest
