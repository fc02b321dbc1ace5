// Reads and writes through the emulator's Config Routing to the emulated board's drivers: the
// buffer store "AdvancedConfig" and the name/value store "PlatformNv".
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/board/BoardDrivers.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/CallbackContext.h"
#include "engine/ConfigRoutingAccess.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"

namespace {

using emu::board::BoardDriverHandles;

// Hands the engine hand-made VARIABLE_INFO records, each pointing at the HII handle of one
// emulated board driver, and compares the bytes read or written with what that driver holds. A
// record's flags choose the form of access: zero for the buffer store, VARIABLE_FLAG_NAME_VALUE
// for one named element. SetUp loads the driver before it looks at the board's handles and takes
// the pool mark last, so the leak check covers the test body and not the installation. After each
// test the in-driver-call flag must be back at zero and the callback context stack empty.
class ConfigRoutingBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>();
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    // The board's drivers may already be present once the machine is up. They are installed here
    // only when the handle is null, and installedHere_ makes TearDown remove only what this
    // fixture added.
    if (BoardDriverHandles().advanced.driverHandle == nullptr) {
      emu::board::InstallBoardDrivers();
      installedHere_ = true;
    }
    ASSERT_NE(BoardDriverHandles().advanced.hiiHandle, nullptr);
    ASSERT_NE(BoardDriverHandles().nameValue.hiiHandle, nullptr);
    mark_ = emu::core::PoolMark();
  }
  void TearDown() override {
    // Counted while the drivers are still installed, so a block that uninstalling would release
    // still shows up as live.
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
    EXPECT_EQ(gInDriverCall, 0);
    EXPECT_EQ(GetCallbackContextDepth(), 0u);
    if (installedHere_) emu::board::UninstallBoardDrivers();
  }

  static VARIABLE_INFO Record(const EFI_GUID &guid, const std::u16string &name, uint32_t flags, EFI_HII_HANDLE hii,
                              uint16_t size) {
    VARIABLE_INFO v{};
    v.VendorGuid = guid;
    // The copy leaves out the terminator and relies on the zeroed record to supply it, so a name
    // has to be shorter than the Name field.
    std::memcpy(v.Name, name.c_str(), name.size() * sizeof(CHAR16));
    v.Flags = flags;
    v.HiiHandle = reinterpret_cast<UINT64>(hii);
    v.Size = size;
    return v;
  }
  VARIABLE_INFO Advanced() {
    return Record(emu::board::kAdvancedConfigGuid, emu::board::kAdvancedConfigName, 0,
                  BoardDriverHandles().advanced.hiiHandle, sizeof(emu::board::AdvancedConfig));
  }
  // The record's name is the element, such as PowerLimit, rather than the store, and size is the
  // width of that one element in bytes.
  VARIABLE_INFO NameValue(const std::u16string &name, uint16_t size) {
    return Record(emu::board::kPlatformNvGuid, name, VARIABLE_FLAG_NAME_VALUE, BoardDriverHandles().nameValue.hiiHandle,
                  size);
  }

  // The engine allocates the buffer and the caller has to free it, or the pool check in TearDown
  // fails. Old contents of bytes are dropped even when the read fails, so a test can't mistake an
  // earlier result for a new one.
  EFI_STATUS Read(VARIABLE_INFO *v, UINTN offset, UINTN size, std::vector<uint8_t> *bytes) {
    VOID *buffer = nullptr;
    EFI_STATUS status = ReadVariableThroughConfigRouting(v, &buffer, offset, size);
    bytes->clear();
    if (buffer != nullptr) {
      bytes->assign(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + size);
      gBS->FreePool(buffer);
    }
    return status;
  }

  std::unique_ptr<emu::Machine> machine_;
  bool installedHere_ = false;
  uint64_t mark_ = 0;
};

TEST_F(ConfigRoutingBoardTest, BufferStoreReadsAPieceAndWritesTheWholeStore) {
  std::vector<uint8_t> &store = emu::board::AdvancedConfigBytes();
  ASSERT_EQ(store.size(), sizeof(emu::board::AdvancedConfig));
  // Two different neighbouring bytes, so a piece read from the wrong offset or in swapped order
  // can't match.
  store[0x1A] = 0x2C;
  store[0x1B] = 0x01;
  VARIABLE_INFO v = Advanced();
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Read(&v, 0x1A, 2, &bytes), EFI_SUCCESS);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x2C, 0x01}));

  ASSERT_EQ(Read(&v, 0, store.size(), &bytes), EFI_SUCCESS);
  EXPECT_EQ(bytes, store);
  std::vector<uint8_t> changed = bytes;
  // Flipping the low bit gives a new value whatever the store held before.
  changed[0x04] ^= 1;       // AudioEnable
  // The low byte comes first: 0x58 then 0x02 is 0x0258, or 600.
  changed[0x1C] = 0x58;     // CpuFanAlarmRpm
  changed[0x1D] = 0x02;
  ASSERT_EQ(WriteVariableThroughConfigRouting(&v, changed.data(), 0, changed.size()), EFI_SUCCESS);
  // Comparing the whole store also proves that the bytes left alone came through the write
  // unchanged.
  EXPECT_EQ(emu::board::AdvancedConfigBytes(), changed);
}

TEST_F(ConfigRoutingBoardTest, ARoutingRefusalIsPassedThroughAndChangesNothing) {
  VARIABLE_INFO v = Advanced();
  const std::vector<uint8_t> before = emu::board::AdvancedConfigBytes();
  std::vector<uint8_t> changed = before;
  changed[0x10] ^= 1;
  // Armed just before the write, so the status checked below has to be this very code and not some
  // general failure.
  emu::board::RefuseNextAdvancedRoute(EFI_ACCESS_DENIED);
  EXPECT_EQ(WriteVariableThroughConfigRouting(&v, changed.data(), 0, changed.size()), EFI_ACCESS_DENIED);
  EXPECT_EQ(emu::board::AdvancedConfigBytes(), before);

  // A store that no driver answers for: the routing's own refusal comes back.
  VARIABLE_INFO wrongDriver = v;
  // The GUID and name still say AdvancedConfig while the handle belongs to the name/value driver.
  // The test asks for some error and no data, without fixing which error.
  wrongDriver.HiiHandle = reinterpret_cast<UINT64>(BoardDriverHandles().nameValue.hiiHandle);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(EFI_ERROR(Read(&wrongDriver, 0, 2, &bytes)));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(ConfigRoutingBoardTest, NameValueNumbersReadAndWriteByElementName) {
  VARIABLE_INFO power = NameValue(u"PowerLimit", 4);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Read(&power, 0, 4, &bytes), EFI_SUCCESS);
  EXPECT_EQ(bytes, emu::board::NameValueBytes(u"PowerLimit"));

  // Four different bytes, so any slip in byte order shows: the low byte 0x78 must be stored first
  // and 0x12 last.
  const uint32_t limit = 0x12345678;
  ASSERT_EQ(WriteVariableThroughConfigRouting(&power, &limit, 0, sizeof limit), EFI_SUCCESS);
  EXPECT_EQ(emu::board::NameValueBytes(u"PowerLimit"), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  ASSERT_EQ(Read(&power, 0, 4, &bytes), EFI_SUCCESS);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));

  // The driver refuses a name it does not hold; the refusal is the read's status.
  VARIABLE_INFO unknown = NameValue(u"NoSuchValue", 1);
  EXPECT_EQ(Read(&unknown, 0, 1, &bytes), EFI_NOT_FOUND);
}

TEST_F(ConfigRoutingBoardTest, NameValueTextReadsPaddedAndWritesBack) {
  const std::vector<uint8_t> stored = emu::board::NameValueBytes(u"AssetTag");
  ASSERT_GT(stored.size(), 8u);
  VARIABLE_INFO tag = NameValue(u"AssetTag", static_cast<uint16_t>(stored.size()));
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Read(&tag, 0, stored.size(), &bytes), EFI_SUCCESS);
  EXPECT_EQ(bytes, stored);

  // The buffer has the element's full width and is zero filled, so everything after the six
  // characters of the new text is padding, and the comparisons below include it.
  std::vector<uint8_t> text(stored.size(), 0);
  const std::u16string value = u"RIG-42";
  std::memcpy(text.data(), value.data(), value.size() * sizeof(char16_t));
  ASSERT_EQ(WriteVariableThroughConfigRouting(&tag, text.data(), 0, text.size()), EFI_SUCCESS);
  EXPECT_EQ(emu::board::NameValueBytes(u"AssetTag"), text);
  ASSERT_EQ(Read(&tag, 0, text.size(), &bytes), EFI_SUCCESS);
  EXPECT_EQ(bytes, text);
}

}  // namespace
