// The emulated drives' security feature set: ATA's states and commands, the unlock attempt
// count, what a locked drive refuses, Disk Info's IDENTIFY data, and the option's parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/storage/Disks.h"
#include "emulator/storage/DriveSecurity.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/DriveSecurity.h"
#include "platform/Protocol/SimpleFileSystem.h"

namespace {

using emu::storage::DriveSecuritySpec;

// Starts a machine with one drive described by an option string, then sends security commands to
// that drive and checks the status bits and what else the drive still allows. Start parses the
// text, builds the machine and looks up the drive's protocol, so it has to run before the other
// helpers. Unlock, Set and Disable share one shape: they pad the password into a fixed-size buffer
// and pass it with a control value that selects the user or the master password. The drive's state
// lasts as long as the machine, and commands in a test build on each other.
class DriveSecurity : public ::testing::Test {
 protected:
  void Start(const std::string &spec) {
    emu::MachineOptions options;
    std::string error;
    auto parsed = emu::storage::ParseDriveSecuritySpec(spec, &error);
    ASSERT_TRUE(parsed.has_value()) << error;
    options.driveSecurity = {*parsed};
    // The new machine is built before the assignment destroys the old one, so a test that calls
    // Start again must reset machine_ first.
    machine_ = std::make_unique<emu::Machine>(options);
    // The lookup takes 0, so the specs passed to Start describe the drive on port 0.
    disk_ = emu::storage::FindDriveSecurity(0)->diskHandle;
    security_ = static_cast<DRIVE_SECURITY_PROTOCOL *>(emu::core::FindInterface(disk_, gDriveSecurityProtocolGuid));
    ASSERT_NE(security_, nullptr);
  }
  UINT16 Status() {
    UINT16 status = 0;
    EXPECT_EQ(security_->QueryStatus(security_, &status), EFI_SUCCESS);
    return status;
  }
  static std::vector<UINT8> Buffer(const std::string &text) {
    // The password is padded with zeros to the full buffer size. The text must not be longer than
    // the buffer, as the copy does not check it.
    std::vector<UINT8> buffer(DRIVE_PASSWORD_BUFFER_SIZE, 0);
    std::memcpy(buffer.data(), text.data(), text.size());
    return buffer;
  }
  EFI_STATUS Unlock(UINT16 control, const std::string &text) {
    auto buffer = Buffer(text);
    return security_->UnlockWithPassword(security_, control, buffer.data());
  }
  EFI_STATUS Set(UINT16 control, const std::string &text) {
    auto buffer = Buffer(text);
    return security_->SetPassword(security_, control, buffer.data(), 0);
  }
  EFI_STATUS Disable(UINT16 control, const std::string &text) {
    auto buffer = Buffer(text);
    return security_->DisablePassword(security_, control, buffer.data());
  }
  // Owns the emulated drive; disk_ and security_ below refer into it and are of use only while it
  // exists.
  std::unique_ptr<emu::Machine> machine_;
  EFI_HANDLE disk_ = nullptr;
  DRIVE_SECURITY_PROTOCOL *security_ = nullptr;
};

// Tests compare the whole status word with a sum of these bits, so an unexpected extra bit fails
// too.
constexpr UINT16 kSupported = DRIVE_SECURITY_SUPPORTED, kEnabled = DRIVE_SECURITY_ENABLED,
                 kLocked = DRIVE_SECURITY_LOCKED, kFrozen = DRIVE_SECURITY_FROZEN,
                 kExpired = DRIVE_SECURITY_COUNT_EXPIRED;

TEST_F(DriveSecurity, ALockedDriveRefusesMediaAccessUntilUnlocked) {
  Start("0:user=USERPW");
  EXPECT_EQ(Status(), kSupported | kEnabled | kLocked);
  auto *blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(emu::core::FindInterface(disk_, gEfiBlockIoProtocolGuid));
  ASSERT_NE(blockIo, nullptr);
  std::vector<uint8_t> block(512);
  EXPECT_EQ(blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, block.size(), block.data()), EFI_DEVICE_ERROR);
  const EFI_HANDLE fs = emu::storage::FindDisk(disk_)->fileSystemHandle;
  // Looked up while the drive is locked and used again after the unlock: the interface is there
  // all the time, and only its OpenVolume is refused.
  auto *volume =
      static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(emu::core::FindInterface(fs, gEfiSimpleFileSystemProtocolGuid));
  EFI_FILE_PROTOCOL *root = nullptr;
  EXPECT_EQ(volume->OpenVolume(volume, &root), EFI_DEVICE_ERROR);
  // Setting or disabling is refused while locked.
  EXPECT_EQ(Set(DRIVE_PASSWORD_USER, "OTHER"), EFI_DEVICE_ERROR);
  // The password is the right one, so the lock itself must be the cause of the refusal.
  EXPECT_EQ(Disable(DRIVE_PASSWORD_USER, "USERPW"), EFI_DEVICE_ERROR);

  EXPECT_EQ(Unlock(DRIVE_PASSWORD_USER, "USERPW"), EFI_SUCCESS);
  // Unlocking clears the locked bit only; the password remains set and security stays enabled.
  EXPECT_EQ(Status(), kSupported | kEnabled);
  EXPECT_EQ(blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, block.size(), block.data()), EFI_SUCCESS);
  ASSERT_EQ(volume->OpenVolume(volume, &root), EFI_SUCCESS);
  root->Close(root);
}

TEST_F(DriveSecurity, FiveRefusedUnlocksExpireTheCountUntilPowerOn) {
  Start("0:user=USERPW,master=MASTERPW");
  // i % 2 runs through 0, 1, 0, 1, 0, so attempts with both control values add up in a single
  // count that reaches its limit at five.
  for (int i = 0; i < 5; ++i) EXPECT_NE(Unlock(i % 2, "NOPE"), EFI_SUCCESS);
  EXPECT_EQ(Status(), kSupported | kEnabled | kLocked | kExpired);
  // Not even the right password is taken now.
  EXPECT_NE(Unlock(DRIVE_PASSWORD_USER, "USERPW"), EFI_SUCCESS);
  // Still 5 after the sixth try: once the count has expired, further attempts are not added.
  EXPECT_EQ(emu::storage::FindDriveSecurity(0)->failedAttempts, 5u);
}

TEST_F(DriveSecurity, TheMasterPasswordUnlocksAtLevelHighOnly) {
  // The first two rows have no level and so get high, where the master password works, be it the
  // one given or the factory one. In the third row the password is also correct, but level maximum
  // refuses it. The changed flag appears just where the spec names a master password.
  struct Row {
    const char *spec;
    const char *master;
    bool unlocks;
    UINT32 flags;
  } rows[] = {
      {"0:user=U,master=MASTERPW", "MASTERPW", true,
       DRIVE_PASSWORD_FLAG_MASTER_USABLE | DRIVE_PASSWORD_FLAG_MASTER_CHANGED},
      {"0:user=U", emu::storage::kFactoryMasterPassword, true, DRIVE_PASSWORD_FLAG_MASTER_USABLE},
      {"0:user=U,master=MASTERPW,level=maximum", "MASTERPW", false, DRIVE_PASSWORD_FLAG_MASTER_CHANGED},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.spec);
    // Ends the previous row's machine before the next is built, so two never exist together.
    machine_.reset();
    Start(row.spec);
    UINT32 flags = 0;
    EXPECT_EQ(security_->QueryPasswordFlags(security_, &flags), EFI_SUCCESS);
    EXPECT_EQ(flags, row.flags);
    EXPECT_EQ(Unlock(DRIVE_PASSWORD_MASTER, row.master) == EFI_SUCCESS, row.unlocks);
  }
}

TEST_F(DriveSecurity, SetDisableAndFreezeFollowTheFeatureSet) {
  Start("0");
  EXPECT_EQ(Status(), kSupported);
  EXPECT_NE(Unlock(DRIVE_PASSWORD_USER, ""), EFI_SUCCESS);  // nothing to unlock
  EXPECT_EQ(Set(DRIVE_PASSWORD_USER, "FIRST"), EFI_SUCCESS);
  // Enabled, and locked only from the next power-on.
  EXPECT_EQ(Status(), kSupported | kEnabled);
  EXPECT_EQ(Set(DRIVE_PASSWORD_MASTER, "BOSS"), EFI_SUCCESS);
  // The failed attempt must leave the password in place, which the enabled state needed by the
  // next line confirms.
  EXPECT_NE(Disable(DRIVE_PASSWORD_USER, "WRONG"), EFI_SUCCESS);
  // At level high the master password may also switch security off, and this removes the user
  // password with it.
  EXPECT_EQ(Disable(DRIVE_PASSWORD_MASTER, "BOSS"), EFI_SUCCESS);
  EXPECT_EQ(Status(), kSupported);

  EXPECT_EQ(security_->FreezeLock(security_), EFI_SUCCESS);
  EXPECT_EQ(Status(), kSupported | kFrozen);
  // Without a password and without a lock, the freeze is the only reason left for refusing.
  EXPECT_EQ(Set(DRIVE_PASSWORD_USER, "LATE"), EFI_DEVICE_ERROR);
}

TEST_F(DriveSecurity, ALockedDriveCannotBeFrozen) {
  Start("0:user=U");
  EXPECT_EQ(security_->FreezeLock(security_), EFI_DEVICE_ERROR);
  EXPECT_EQ(Status() & kFrozen, 0);
}

TEST_F(DriveSecurity, DiskInfoGivesTheModelAndSecurityWordAndTheIdeChannel) {
  Start("0:user=U,model=ACME DRIVE,ide");
  auto *info = static_cast<EFI_DISK_INFO_PROTOCOL *>(emu::core::FindInterface(disk_, gEfiDiskInfoProtocolGuid));
  ASSERT_NE(info, nullptr);
  // Too small on purpose: Identify then reports the needed size, which the second call passes back
  // in.
  UINT32 size = 4;
  EXPECT_EQ(info->Identify(info, nullptr, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, (UINT32)ATA_IDENTIFY_DATA_SIZE);
  UINT8 identify[ATA_IDENTIFY_DATA_SIZE];
  ASSERT_EQ(info->Identify(info, identify, &size), EFI_SUCCESS);
  std::string model;
  // ATA stores text in 16-bit words with the first character in the high byte, so "AC" lies in
  // memory as 'C', 'A' and each pair is swapped back here.
  for (size_t i = 0; i < ATA_IDENTIFY_MODEL_LENGTH; i += 2) {
    model.push_back((char)identify[ATA_IDENTIFY_MODEL_OFFSET + i + 1]);
    model.push_back((char)identify[ATA_IDENTIFY_MODEL_OFFSET + i]);
  }
  // The model field is 40 characters wide: 10 of name and 30 of padding.
  EXPECT_EQ(model, "ACME DRIVE" + std::string(30, ' '));
  // Word 128 starts at byte 256, and its low three bits are the ones tested.
  EXPECT_EQ(identify[128 * 2] & 0x07, 0x07);  // supported, enabled, locked
  // Starts at 9 so that a call that left channel alone would not pass for channel 0.
  UINT32 channel = 9, device = 9;
  EXPECT_EQ(info->WhichIde(info, &channel, &device), EFI_SUCCESS);
  EXPECT_EQ(channel, 0u);
  EXPECT_EQ(security_->Kind, (UINT32)DRIVE_BUS_KIND_IDE);
}

TEST(DriveSecuritySpecText, ParsesItemsAndRefusesTheRest) {
  std::string error;
  auto spec =
      emu::storage::ParseDriveSecuritySpec("2:user=abc,master=Boss,level=maximum,failed=3,ide,model=X Y", &error);
  ASSERT_TRUE(spec.has_value()) << error;
  EXPECT_EQ(spec->sataPort, 2u);
  EXPECT_EQ(spec->userPassword, "abc");
  EXPECT_EQ(spec->masterPassword, "Boss");
  EXPECT_TRUE(spec->maximumLevel);
  EXPECT_EQ(spec->failedAttempts, 3u);
  EXPECT_TRUE(spec->ideChannel);
  EXPECT_EQ(spec->model, "X Y");
  // Refused are a missing or non-numeric port, an empty password, one of 33 characters (the two
  // adjacent literals form one string), unknown values and keys, and a value given to ide, which
  // takes none.
  for (const char *bad : {"", "x", "1:user=",
                          "1:user="
                          "123456789012345678901234567890123",
                          "1:level=low", "1:failed=many", "1:colour=red", "1:ide=yes"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(emu::storage::ParseDriveSecuritySpec(bad, &error).has_value());
  }
}

}  // namespace
