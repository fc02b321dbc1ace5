// The board's drive-settings handler of HOOK_BEFORE_SYSTEM_RESET against a fake drive command
// protocol: which drives get ATA SET FEATURES (disable software settings preservation), the
// command block's bytes, and a drive list that never ends.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "post/BoardHooks.h"
#include "post/DriveCommand.h"

namespace {

// A copy of one call to the fake protocol. The command block is kept as bytes so that a test can
// compare it after the sender has returned.
struct SentCommand {
  void *record;
  std::vector<uint8_t> block;
};
std::vector<SentCommand> gSent;

EFI_STATUS EFIAPI RecordCommand(VOID *Record, ATA_COMMAND_BLOCK *Command) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(Command);
  gSent.push_back({Record, std::vector<uint8_t>(bytes, bytes + sizeof *Command)});
  return EFI_SUCCESS;
}

// A drive record: IDENTIFY words 76, 78 and 128 as given, linked to the next record.
struct DriveRecord {
  uint8_t bytes[1024] = {};
  DriveRecord(uint16_t word76, uint16_t word78, uint16_t word128) {
    Word(76, word76);
    Word(78, word78);
    Word(128, word128);
  }
  // IDENTIFY data is an array of 16-bit words, so word 76 starts 152 bytes past the offset. memcpy
  // keeps the write free of alignment demands.
  void Word(size_t n, uint16_t value) { std::memcpy(bytes + DRIVE_RECORD_IDENTIFY_OFFSET + n * 2, &value, 2); }
  // The link holds the address of the next record's first byte, and null ends the list.
  void Link(DriveRecord *next) {
    uint8_t *p = next ? next->bytes : nullptr;
    std::memcpy(bytes + DRIVE_RECORD_NEXT_OFFSET, &p, sizeof p);
  }
};

// kSsp is a bit of word 78; kEnabled and kLocked are bits of word 128.
constexpr uint16_t kSsp = 1u << 6, kEnabled = 1u << 1, kLocked = 1u << 2;

class DriveFeatureReset : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine_.LoadDriver(), EFI_SUCCESS);
    gSent.clear();
    protocol_.SendCommand = RecordCommand;
  }
  void Install() {
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle_, &gDriveCommandProtocolGuid, EFI_NATIVE_INTERFACE, &protocol_),
              EFI_SUCCESS);
  }
  emu::Machine machine_;
  DRIVE_COMMAND_PROTOCOL protocol_{};
  EFI_HANDLE handle_ = nullptr;
};

TEST_F(DriveFeatureReset, OnlyUnlockedSecuredDrivesWithPreservationGetTheCommand) {
  // Each refused drive differs from target in one value. locked comes first, so the walk has to go
  // on past a drive it skips, and second shows that a zero word 76 passes while 0xFFFF does not.
  DriveRecord target(0x0106, kSsp, kEnabled), locked(0x0106, kSsp, kEnabled | kLocked),
      noSsp(0x0106, 0, kEnabled), unsecured(0x0106, kSsp, 0), unreported(0xFFFF, kSsp, kEnabled),
      second(0, kSsp | 1, kEnabled | 1);
  DriveRecord *list[] = {&locked, &target, &noSsp, &unsecured, &unreported, &second};
  for (size_t i = 0; i + 1 < std::size(list); ++i) list[i]->Link(list[i + 1]);
  second.Link(nullptr);
  protocol_.DriveList = locked.bytes;
  Install();

  BeforeSystemResetHook();
  ASSERT_EQ(gSent.size(), 2u);
  EXPECT_EQ(gSent[0].record, target.bytes);
  EXPECT_EQ(gSent[1].record, second.bytes);
  // Comparing the whole 49 bytes also proves that the other 46 stay zero.
  std::vector<uint8_t> expected(49, 0);
  expected[12] = 0x90;
  expected[14] = 6;
  expected[23] = 0xEF;
  EXPECT_EQ(gSent[0].block, expected);
}

TEST_F(DriveFeatureReset, ListThatLoopsIsWalkedABoundedNumberOfTimes) {
  DriveRecord drive(0x0106, kSsp, kEnabled);
  // The next pointer is never null here, so just the drive limit can end the walk.
  drive.Link(&drive);
  protocol_.DriveList = drive.bytes;
  Install();
  SendDriveFeatureBeforeReset();
  EXPECT_EQ(gSent.size(), (size_t)DRIVE_COMMAND_MAX_DRIVES);
  // Without the protocol nothing happens.
  gBS->UninstallProtocolInterface(handle_, &gDriveCommandProtocolGuid, &protocol_);
  gSent.clear();
  SendDriveFeatureBeforeReset();
  EXPECT_TRUE(gSent.empty());
}

}  // namespace
