// The emulated board's first drivers: the variables a first boot leaves on an empty NVRAM,
// what a later boot keeps, and the drivers' handles, device paths and package lists.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "emulator/board/BoardDrivers.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/core/Core.h"
#include "emulator/core/Ucs2.h"
#include "emulator/hii/Hii.h"
#include "emulator/runtime/Runtime.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiDatabase.h"

namespace {

namespace board = emu::board;
namespace fs = std::filesystem;

// Each test runs against an emulated system that Boot assembles over an NVRAM file in a fresh
// temporary folder and Shutdown takes down in the reverse order. The emulator's state is reached
// through global functions, so the two must alternate. A test can call Shutdown and then Boot to
// play a restart, where the NVRAM file carries the settings across. TearDown shuts down whatever
// stands last, then removes the folder.
class BoardDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/boarddrvXXXXXX";
    // mkdtemp writes the unique name over the X's, so the pattern has to be a writable array.
    folder = mkdtemp(pattern);
    Boot();
  }
  void TearDown() override {
    Shutdown();
    fs::remove_all(folder);
  }
  void Boot() {
    emu::core::CreateSystemTable();
    emu::runtime::Options options;
    options.nvramPath = folder + "/nvram.bin";
    // The system table has to exist before its runtime services pointer can be set.
    emu::core::SystemTable()->RuntimeServices = emu::runtime::Create(options);
    emu::hii::Install();
    board::InstallBoardDrivers();
  }
  void Shutdown() {
    board::UninstallBoardDrivers();
    emu::hii::Uninstall();
    emu::runtime::Destroy();
    emu::core::DestroySystemTable();
  }
  static std::string Text(const std::vector<uint8_t> &data) { return std::string(data.begin(), data.end()); }

  std::string folder;
};

TEST_F(BoardDrivers, FirstBootVariablesOnAnEmptyNvram) {
  const EFI_GUID global = gEfiGlobalVariableGuid;
  auto lang = emu::runtime::Find(u"PlatformLang", global);
  ASSERT_TRUE(lang);
  // The length of 6 takes in the terminating zero, which is part of the stored value: five letters
  // plus one.
  EXPECT_EQ(Text(lang->data), std::string("en-US", 6));
  // 7 is non-volatile (1), boot-service (2) and runtime (4) access together.
  EXPECT_EQ(lang->attributes, 7u);
  auto codes = emu::runtime::Find(u"PlatformLangCodes", global);
  ASSERT_TRUE(codes);
  // The zero is appended separately because a string built from a literal stops before its
  // terminator.
  EXPECT_EQ(Text(codes->data), std::string("en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR") + '\0');
  EXPECT_EQ(codes->attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);

  auto setup = emu::runtime::Find(u"Setup", board::kBoardSetupVariableGuid);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->attributes, 7u);
  // A wrong size ends the test here, before memcmp reads the data.
  ASSERT_EQ(setup->data.size(), board::kBoardSetupVariableSize);
  const board::BoardSetup defaults = board::DefaultBoardSetup();
  EXPECT_EQ(std::memcmp(setup->data.data(), &defaults, sizeof defaults), 0);

  for (const char16_t *absent : {u"Timeout", u"BootNext"})
    EXPECT_FALSE(emu::runtime::Find(absent, global)) << emu::Utf8FromUcs2(absent);
}

TEST_F(BoardDrivers, LaterBootKeepsTheStoredSettings) {
  const EFI_GUID global = gEfiGlobalVariableGuid;
  // This copy is edited, stored and later used as the expected value, so the whole variable is
  // compared after the restart, not just the changed byte.
  std::vector<uint8_t> setup = emu::runtime::Find(u"Setup", board::kBoardSetupVariableGuid)->data;
  setup[offsetof(board::BoardSetup, BootMode)] = 2;
  emu::runtime::Put(u"Setup", board::kBoardSetupVariableGuid, 7, setup);
  // German differs from the first boot's en-US, so a boot that wrote its default again would be
  // noticed.
  emu::runtime::Put(u"PlatformLang", global, 7, {'d', 'e', '-', 'D', 'E', 0});
  Shutdown();
  Boot();  // from the same NVRAM file
  EXPECT_EQ(emu::runtime::Find(u"Setup", board::kBoardSetupVariableGuid)->data, setup);
  EXPECT_EQ(Text(emu::runtime::Find(u"PlatformLang", global)->data), std::string("de-DE", 6));
  EXPECT_TRUE(emu::runtime::Find(u"PlatformLangCodes", global));  // volatile: written again
}

TEST_F(BoardDrivers, HandlesPathsAndPackageLists) {
  EFI_BOOT_SERVICES *bs = emu::core::BootServices();
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  ASSERT_EQ(bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&db)), EFI_SUCCESS);
  // The reference has to show the live record: the form handles added further down are read
  // through it.
  const auto &h = board::BoardDriverHandles();
  for (const board::BoardDriver *d : {&h.setup, &h.advanced, &h.nameValue}) {
    ASSERT_NE(d->driverHandle, nullptr);
    ASSERT_NE(d->hiiHandle, nullptr);
    EFI_HANDLE owner = nullptr;
    ASSERT_EQ(db->GetPackageListHandle(db, d->hiiHandle, &owner), EFI_SUCCESS);
    EXPECT_EQ(owner, d->driverHandle);
    EXPECT_NE(emu::core::FindInterface(d->driverHandle, gEfiHiiConfigAccessProtocolGuid), nullptr);
    // The device path finds the handle again.
    std::vector<uint8_t> path = d->devicePath;
    // LocateDevicePath moves this pointer past the part of the path it matched.
    auto *remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data());
    EFI_HANDLE found = nullptr;
    ASSERT_EQ(bs->LocateDevicePath(&gEfiHiiConfigAccessProtocolGuid, &remaining, &found), EFI_SUCCESS);
    EXPECT_EQ(found, d->driverHandle);
  }
  EXPECT_NE(h.setup.devicePath, h.advanced.devicePath);
  // One list for each driver in the loop above, the base for the count after the form sets.
  EXPECT_EQ(emu::hii::PackageListCount(), 3u);

  // The form sets go on the handles of the drivers whose stores they edit.
  board::InstallBoardFormSets();
  EXPECT_EQ(h.setup.formHandles.size(), 4u);
  EXPECT_EQ(h.advanced.formHandles.size(), 1u);
  EXPECT_TRUE(h.nameValue.formHandles.empty());
  for (const board::BoardDriver *d : {&h.setup, &h.advanced}) {
    for (EFI_HII_HANDLE forms : d->formHandles) {
      EFI_HANDLE owner = nullptr;
      ASSERT_EQ(db->GetPackageListHandle(db, forms, &owner), EFI_SUCCESS);
      EXPECT_EQ(owner, d->driverHandle);
    }
  }
  // The 3 driver lists plus 4 form sets on setup and 1 on advanced make 8.
  EXPECT_EQ(emu::hii::PackageListCount(), 8u);

  // TearDown uninstalls the drivers again after this, so a second call has to be harmless.
  board::UninstallBoardDrivers();
  // Zero means that the five form-set lists went as well as the drivers' own three.
  EXPECT_EQ(emu::hii::PackageListCount(), 0u);
  EXPECT_TRUE(emu::core::HandlesWithProtocol(gEfiHiiConfigAccessProtocolGuid).empty());
  EXPECT_EQ(board::BoardDriverHandles().setup.driverHandle, nullptr);
}

}  // namespace
