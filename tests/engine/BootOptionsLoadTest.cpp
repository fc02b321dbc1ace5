// Loading Boot#### and Driver#### options: the board's own options from a first boot, a table of
// malformed load options that are skipped and reported, hidden options, the disabled markers
// and the delegate boot flow.
#include "tests/engine/BootOptionsFixture.h"

#include "emulator/core/Trace.h"
#include "post/LoadOption.h"
#include "post/PostFlow.h"

namespace bootopts {
namespace {

// Feeds Boot#### and Driver#### variables to LoadBootOptions and checks the resulting tables, the
// counts and orders written back, and the trace lines for refused values. Most tests first remove
// the board's own options, store byte values built by the shared helpers, load, and then look
// options up by number. Changes to the variables must come before the load, which is when they are
// read. One test calls the load-option parser directly on bytes and needs no machine.
TEST_F(BootOptionsTest, TheBoardsFirstBootOptionsLoadWithTheirLegacyGroupAndCounts) {
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionCount, 7u);
  EXPECT_EQ(gDriverOptionCount, 2u);
  EXPECT_EQ(gDisabledBootValue, 0xFFFF);
  EXPECT_EQ(Text(FindBootOption(0)->Description), u"Windows Boot Manager");
  // The USB stick's path has a USB node: the disk's size is appended.
  const std::u16string usb = Text(FindBootOption(1)->Description);
  // Searching backwards from position 0 can match only there, which makes this a prefix test; the
  // size itself is left open.
  EXPECT_EQ(usb.rfind(u"UEFI: USB Flash Disk (", 0), 0u) << std::string(usb.begin(), usb.end());
  EXPECT_EQ(usb.substr(usb.size() - 4), u"MB) ");
  // The loader's optional data is kept.
  BOOT_OPTION *windows = FindBootOption(0);
  // The size is asserted first so that the comparison of 7 bytes stays inside the data.
  ASSERT_GE(windows->OptionalDataSize, 7u);
  EXPECT_EQ(std::memcmp(windows->OptionalData, "WINDOWS", 7), 0);

  // Boot0003-0006 are the legacy groups of the BBS table, one device each: named by the BBS
  // description (with the disk's size) or, without one, by the device path and the type.
  struct Group {
    uint16_t option, type, device;
    const char16_t *name;
  } groups[] = {
      {3, BBS_TYPE_HARDDRIVE, 0, u"P0: Emulated SATA SSD 500GB (476940MB) "},
      {4, BBS_TYPE_HARDDRIVE, 1, u"USB Flash Disk 1.00 (14664MB) "},
      {5, BBS_TYPE_CDROM, 2, u"USB SATA Device 1 CD/DVD ROM"},
      {6, BBS_TYPE_EMBEDDED_NETWORK, 3, u"Mac: 001B215A3C7E Embedded Network"},
  };
  for (const Group &g : groups) {
    BOOT_OPTION *legacy = FindBootOption(g.option);
    UINT16 type = 0;
    ASSERT_TRUE(IsLegacyBootOption(legacy, &type)) << g.option;
    EXPECT_EQ(type, g.type);
    ASSERT_EQ(legacy->DeviceCount, 1u) << g.option;
    // Value is the device's index in the BBS table, 0 to 3 across the four groups.
    EXPECT_EQ(legacy->Devices[0].Value, g.device);
    EXPECT_EQ(Text(legacy->Devices[0].Name), g.name);
  }
  // Three EFI options and four legacy groups with one device each make seven rows.
  EXPECT_EQ(GetBootListCount(), 7u);
  // Starts at a value that cannot be right, so the 0 below proves that the call wrote it.
  UINTN device = 9;
  EXPECT_EQ(GetBootListItem(4, FALSE, &device), FindBootOption(4));
  EXPECT_EQ(device, 0u);
  // The rows are 0 to 6; the first index past them gives null instead of a name.
  EXPECT_EQ(GetBootListItemName(7, FALSE), nullptr);

  // The order was already right: it is left as it was.
  EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6}));
  auto bootManager = emu::runtime::Find(u"BootManager", gBootManagerVariableGuid);
  auto bootNow = emu::runtime::Find(u"BootNowCount", gBootNowCountVariableGuid);
  auto legacyDev = emu::runtime::Find(u"LegacyDev", gLegacyDevOrderVariableGuid);
  ASSERT_TRUE(bootManager && bootNow && legacyDev);
  EXPECT_EQ(bootManager->data, Order({7}));
  EXPECT_EQ(bootManager->attributes, uint32_t(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  EXPECT_EQ(bootNow->data, Order({7}));
  // Four stands for the legacy options 3 to 6, while the two counts above cover all seven.
  EXPECT_EQ(legacyDev->data, Order({4}));
}

Bytes Truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Bytes 4 and 5 hold FilePathListLength, just after the 4-byte attributes. Only the declared
// length changes; the path bytes stay, so the two disagree.
Bytes WithPathLength(Bytes bytes, uint16_t length) {
  bytes[4] = uint8_t(length);
  bytes[5] = uint8_t(length >> 8);
  return bytes;
}

TEST_F(BootOptionsTest, MalformedLoadOptionsAreSkippedAndReportedWithoutReadingPastTheirEnd) {
  const Bytes good = LoadOption(u"Disk");   // 6 + 10 description bytes, then the path
  // The header takes 4 + 2 bytes, and "Disk" with its terminator 5 characters of 2 bytes, so the
  // path starts at byte 16.
  const size_t pathAt = 6 + 10;
  Bytes zeroNode = good;
  // A node's length sits in its bytes 2 and 3. With 0 there, a walk that trusted it would never
  // move on.
  zeroNode[pathAt + 2] = 0;   // first node's length 0
  zeroNode[pathAt + 3] = 0;
  Bytes longNode = good;
  // The high byte is already 0, so the node claims 240 bytes in a list of 30.
  longNode[pathAt + 2] = 0xF0;   // node runs past the FilePathList
  // Drops the 4 bytes of the end node: the file node is well formed, but the list runs out without
  // an end.
  Bytes noEnd = LoadOption(u"Disk", 1, {}, Truncated(FilePath(), FilePath().size() - 4));
  // Attributes 1, a path length of 4 and the four letters, with the value ending where the
  // terminator should be.
  Bytes unterminated = {1, 0, 0, 0, 4, 0, 'D', 0, 'i', 0, 's', 0, 'k', 0};
  struct Case {
    const char *name;
    Bytes value;
    // The reason expected in the trace after the option's name. It ties each case to its own
    // check, since being skipped looks the same for all of them.
    const char *why;
  } cases[] = {
      {"short header", Bytes{1, 0, 0, 0, 4}, "shorter than the load-option header"},
      {"description without terminator", unterminated, "description without terminator"},
      {"odd byte after the description", Truncated(good, 6 + 7), "description without terminator"},
      {"FilePathListLength past the end", WithPathLength(good, uint16_t(good.size() - pathAt + 1)),
       "FilePathListLength past the end"},
      {"FilePathListLength 0", WithPathLength(good, 0), "FilePathListLength past the end"},
      {"node of length 0", zeroNode, "malformed device path"},
      {"node past the list", longNode, "malformed device path"},
      {"path without end node", noEnd, "malformed device path"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The store is shared by all cases, so each starts from an empty set, and the trace is cleared
    // so that a reason found later belongs to this case.
    ClearBoardOptions();
    emu::ClearTrace();
    PutBoot(5, c.value);
    PutBoot(6, LoadOption(u"Good", 1, {0xAA, 0xBB}));
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(FindBootOption(5), nullptr);
    ASSERT_EQ(gBootOptionCount, 1u);
    // BootOrder was erased above, so this order was written by the load itself, and the refused
    // option has no place in it.
    EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{6}));
    EXPECT_TRUE(emu::TraceContains(std::string("boot options: Boot0005: ") + c.why));
    // The bytes after the FilePathList are the optional data.
    BOOT_OPTION *option = FindBootOption(6);
    ASSERT_EQ(option->OptionalDataSize, 2u);
    EXPECT_EQ(static_cast<uint8_t *>(option->OptionalData)[1], 0xBB);
    // The 30 bytes include the end node but not the two optional bytes, which shows where the
    // split falls.
    EXPECT_EQ(option->DevicePathSize, FilePath().size());
    // Empties the table before the next case; the option pointer must not be used after this.
    FreeBootOptions();
  }
}

TEST(LoadOptionParser, ASecondPathInTheListAndNoOptionalDataAreAccepted) {
  Bytes paths = FilePath(u"\\A");
  Bytes second = FilePath(u"\\B");
  // The second path follows the first one's end node. Each takes 14 bytes, so the list length must
  // be 28 and the walk may not stop at the first end.
  paths.insert(paths.end(), second.begin(), second.end());
  const Bytes value = LoadOption(u"", 9, {}, paths);
  LOAD_OPTION_VIEW view;
  ASSERT_EQ(ParseLoadOption(value.data(), value.size(), &view, nullptr), EFI_SUCCESS);
  // 9 is active (1) and hidden (8) together.
  EXPECT_EQ(view.Attributes, 9u);
  EXPECT_EQ(view.DescriptionLength, 0u);
  EXPECT_EQ(view.FilePathListLength, paths.size());
  EXPECT_EQ(view.OptionalData, nullptr);
  EXPECT_EQ(view.OptionalDataSize, 0u);
}

TEST_F(BootOptionsTest, HiddenActiveOptionsStayEnabledAndInTheBootList) {
  ClearBoardOptions();
  PutBoot(1, LoadOption(u"Visible"));
  PutBoot(2, LoadOption(u"Recovery", LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN));
  PutBoot(3, LoadOption(u"Off", 0));
  emu::runtime::Put(u"BootOrder", kGlobal, kNvBsRt, Order({3, 2, 1}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(FindBootOption(2)->Attributes, LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN);
  EXPECT_EQ(IsBootOptionDisabled(FindBootOption(2), FALSE), 0);
  EXPECT_EQ(IsBootOptionDisabled(FindBootOption(2), TRUE), 0);
  EXPECT_EQ(IsBootOptionDisabled(FindBootOption(3), TRUE), 1);
  EXPECT_EQ(GetBootListCount(), 3u);
  // The stored order was 3, 2, 1: the two active options keep their order there and the inactive
  // one moves to the end.
  EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{2, 1, 3}));
}

TEST_F(BootOptionsTest, DisabledMarkersAreTheHighestFreeNumbers) {
  ClearBoardOptions();
  PutBoot(0xFFFF, LoadOption(u"A"));
  PutBoot(0xFFFE, LoadOption(u"B"));
  PutBoot(0x0001, LoadOption(u"C"));
  emu::runtime::Put(OptionName(u"Driver", 0xFFFF), kGlobal, kNvBsRt, LoadOption(u"D"));
  // The name match ignores case, as Unicode Collation's MetaiMatch does.
  emu::runtime::Put(u"driverfffd", kGlobal, kNvBsRt, LoadOption(u"E"));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(gBootOptionCount, 3u);
  EXPECT_EQ(gDisabledBootValue, 0xFFFD);
  EXPECT_EQ(gDriverOptionCount, 2u);
  // 0xFFFF and 0xFFFD are taken, so the gap between them is used; the marker is not simply one
  // below the lowest number.
  EXPECT_EQ(gDisabledDriverValue, 0xFFFE);
  EXPECT_EQ(StoredOrder(u"DriverOrder"), (std::vector<uint16_t>{0xFFFF, 0xFFFD}));
  FreeBootOptions();
  // With no option left, the highest number is free again and the marker returns to it.
  EXPECT_EQ(gDisabledBootValue, 0xFFFF);
}

TEST_F(BootOptionsTest, TheDelegateBootFlowLoadsOnlyTheFirstOrderEntryAndRewritesNothing) {
  // Option 2 comes first so that the result differs from picking the lowest number or the first
  // variable.
  emu::runtime::Put(u"BootOrder", kGlobal, kNvBsRt, Order({2, 0, 1}));
  uint32_t flow = 7;   // delegate boot
  emu::runtime::Put(u"BootFlow", gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                    Bytes(reinterpret_cast<uint8_t *>(&flow), reinterpret_cast<uint8_t *>(&flow) + 4));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionCount, 1u);
  EXPECT_EQ(gBootOptions[0].OptionNumber, 2u);
  // An ordinary load would rebuild the order from the table; with one option loaded that would
  // lose 0 and 1.
  EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{2, 0, 1}));
}

}  // namespace
}  // namespace bootopts
