// The legacy device order on the emulated board: groups built from "LegacyDevOrder" and the BBS
// table, values another writer left malformed, the BBS priorities, the edits of a group's
// question and the reordering of a whole value.
#include "tests/engine/BootOptionsFixture.h"

#include "emulator/board/BoardLegacyBios.h"
#include "emulator/core/Trace.h"
#include "engine/SetupData.h"
#include "post/LegacyDevOrder.h"
#include "post/LegacyOrderSave.h"
#include "post/LoadOption.h"

namespace bootopts {
namespace {

namespace board = emu::board;
using emu::runtime::Find;

Bytes Group(uint32_t type, std::initializer_list<uint16_t> entries) {
  Bytes g = {uint8_t(type), uint8_t(type >> 8), uint8_t(type >> 16), uint8_t(type >> 24)};
  const uint16_t length = uint16_t(2 + 2 * entries.size());
  g.insert(g.end(), {uint8_t(length), uint8_t(length >> 8)});
  for (uint16_t e : entries) g.insert(g.end(), {uint8_t(e), uint8_t(e >> 8)});
  return g;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes HandlePath(EFI_HANDLE handle) {
  auto *path = static_cast<const uint8_t *>(emu::core::FindInterface(handle, gEfiDevicePathProtocolGuid));
  size_t size = 0;
  while (path != nullptr && !(path[size] == 0x7F && path[size + 1] == 0xFF)) size += path[size + 2] | path[size + 3] << 8;
  return path != nullptr ? Bytes(path, path + size + 4) : Bytes{};
}

class LegacyDevOrderTest : public BootOptionsTest {
 protected:
  static void PutOrder(const Bytes &value) { emu::runtime::Put(u"LegacyDevOrder", board::kLegacyDevOrderGuid, kNvBsRt, value); }
  static Bytes StoredLegacyOrder() {
    auto var = Find(u"LegacyDevOrder", board::kLegacyDevOrderGuid);
    return var ? var->data : Bytes{};
  }
  static uint16_t Priority(uint16_t index) {
    const uint16_t priority = board::BbsTable()[index].BootPriority;  // packed field
    return priority;
  }
  static std::vector<uint16_t> Devices(uint16_t option) {
    std::vector<uint16_t> values;
    BOOT_OPTION *o = FindBootOption(option);
    for (UINTN d = 0; o != nullptr && d < o->DeviceCount; ++d) values.push_back(o->Devices[d].Value);
    return values;
  }
};

TEST_F(LegacyDevOrderTest, DisabledDevicesComeBackUnlessTheUserDisabledThemAndMoveBehindTheOthers) {
  // Boot0005 (CD/DVD) takes the CD group, Boot0006 (network) the network group.
  const Bytes dvd = HandlePath(board::DvdDriveHandle()), lan = HandlePath(board::NetworkControllerHandle());
  struct Case {
    const char *name;
    Bytes disabledDevs;
    Bytes cdGroup, networkGroup;   // as stored after the load
  } cases[] = {
      {"nothing disabled by the user", {}, Group(BBS_CDROM, {0x0002, 0x0003}), Group(BBS_EMBED_NETWORK, {0x0003})},
      {"the DVD drive disabled", dvd, Group(BBS_CDROM, {0x0003, 0xFF02}), Group(BBS_EMBED_NETWORK, {0x0003})},
      {"a network device is never kept disabled", Join({dvd, lan}), Group(BBS_CDROM, {0x0003, 0xFF02}),
       Group(BBS_EMBED_NETWORK, {0x0003})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.disabledDevs.empty()) emu::runtime::Erase(DISABLED_DEVS_VARIABLE_NAME, gBootManagerVariableGuid);
    else emu::runtime::Put(DISABLED_DEVS_VARIABLE_NAME, gBootManagerVariableGuid, 3, c.disabledDevs);
    PutOrder(Join({Group(BBS_EMBED_NETWORK, {0xFF03}), Group(BBS_CDROM, {0xFF02, 0x0003})}));
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    // Rewritten in BootOrder order (CD before network), the disabled entries at the end.
    EXPECT_EQ(StoredLegacyOrder(), Join({c.cdGroup, c.networkGroup}));
    EXPECT_EQ(FindBootOption(5)->LegacyGroupOffset, 0u);
    EXPECT_EQ(FindBootOption(6)->LegacyGroupOffset, c.cdGroup.size());
  }
}

TEST_F(LegacyDevOrderTest, AnOptionWhoseGroupIsAbsentKeepsItsPlaceAndBootsNothing) {
  // The stick's group is not there (the platform dropped it while the stick was out).
  PutOrder(Join({Group(BBS_CDROM, {2}), Group(BBS_HARDDISK, {0}), Group(BBS_EMBED_NETWORK, {3})}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(StoredLegacyOrder(), Join({Group(BBS_HARDDISK, {0}), Group(BBS_CDROM, {2}), Group(BBS_EMBED_NETWORK, {3})}));
  BOOT_OPTION *stick = FindBootOption(4);
  EXPECT_FALSE(HasLegacyGroup(stick));
  EXPECT_EQ(stick->DeviceCount, 0u);
  EXPECT_EQ(Text(GetBootOptionName(stick)), u"USB Hard Drive");
  EXPECT_EQ(IsLegacyDeviceDisabled(stick, 0, FALSE), 1);
  // Three EFI entries and the three devices that are there.
  EXPECT_EQ(GetBootListCount(), 6u);
  EXPECT_EQ(Find(u"LegacyDev", gLegacyDevOrderVariableGuid)->data, Order({3}));
  // Its priorities touch nothing: the CSM is never told to boot a device of the option.
  EXPECT_EQ(SetLegacyBootPriorities(4, nullptr, 0), EFI_SUCCESS);
  for (uint16_t i : {board::kBbsLegacyHardDisk, board::kBbsDvdDrive, board::kBbsNetwork})
    EXPECT_EQ(Priority(i), BBS_UNPRIORITIZED_ENTRY) << i;
}

TEST_F(LegacyDevOrderTest, AValueWhoseGroupsDoNotFitIsIgnoredAndLeftAsFound) {
  const Bytes good = Group(BBS_HARDDISK, {0});
  Bytes odd = good;
  odd[4] = 3;
  Bytes past = good;
  past[4] = 0x40;
  struct Case {
    const char *name;
    Bytes value;
  } cases[] = {
      {"length past the end", Join({good, past})},
      {"odd length", odd},
      {"length 0", Join({good, Bytes{2, 0, 0, 0, 0, 0}})},
      {"a header cut short", Join({good, Bytes{2, 0, 0}})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PutOrder(c.value);
    emu::ClearTrace();
    EXPECT_EQ(LoadBootOptions(), EFI_SUCCESS);   // the options themselves are fine
    EXPECT_EQ(StoredLegacyOrder(), c.value);
    EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6}));
    for (uint16_t n = 3; n <= 6; ++n) EXPECT_FALSE(HasLegacyGroup(FindBootOption(n))) << n;
    EXPECT_EQ(GetBootListCount(), 3u);
    EXPECT_TRUE(emu::TraceContains("boot options: LegacyDevOrder: a group does not fit the value"));
  }
}

TEST_F(LegacyDevOrderTest, PrioritiesFollowTheGroupsAndADeviceTheGroupLacksNeverBoots) {
  // One hard-disk group with both disks (Boot0003 takes it; Boot0004 finds none).
  PutOrder(Join({Group(BBS_HARDDISK, {0, 1}), Group(BBS_CDROM, {2}), Group(BBS_EMBED_NETWORK, {3})}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(Devices(3), (std::vector<uint16_t>{0, 1}));

  EXPECT_EQ(SetLegacyBootPriorities(3, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(Priority(0), 0u);
  EXPECT_EQ(Priority(1), 1u);
  EXPECT_EQ(Priority(2), BBS_UNPRIORITIZED_ENTRY);

  // The list goes on counting through every legacy option in it.
  const UINT16 list[] = {5, 0, 3, 6};
  EXPECT_EQ(SetLegacyBootPriorities(5, list, 4), EFI_SUCCESS);
  EXPECT_EQ(Priority(2), 0u);
  EXPECT_EQ(Priority(0), 1u);
  EXPECT_EQ(Priority(1), 2u);
  EXPECT_EQ(Priority(3), 3u);

  // Saved with the stick disabled: the stored group lacks device 1, which then never boots.
  PutOrder(Join({Group(BBS_HARDDISK, {0, 0xFF01}), Group(BBS_CDROM, {2}), Group(BBS_EMBED_NETWORK, {3})}));
  EXPECT_EQ(SetLegacyBootPriorities(3, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(Priority(0), 0u);
  EXPECT_EQ(Priority(1), BBS_DO_NOT_BOOT_FROM);
  // The next call keeps the "do not boot" mark and gives the others their places again.
  EXPECT_EQ(SetLegacyBootPriorities(3, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(Priority(1), BBS_DO_NOT_BOOT_FROM);
}

TEST_F(LegacyDevOrderTest, ADeviceChosenFromTheBootListBootsFirstThenTheRestInBootOrder) {
  PutOrder(Join({Group(BBS_HARDDISK, {0, 1}), Group(BBS_CDROM, {2}), Group(BBS_EMBED_NETWORK, {3})}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(MoveLegacyDeviceFirst(FindBootOption(3), 1), EFI_SUCCESS);
  EXPECT_EQ(Priority(1), 0u);
  EXPECT_EQ(Priority(0), 1u);
  EXPECT_EQ(Priority(2), 2u);
  EXPECT_EQ(Priority(3), 3u);
  EXPECT_EQ(MoveLegacyDeviceFirst(FindBootOption(3), 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MoveLegacyDeviceFirst(FindBootOption(0), 0), EFI_INVALID_PARAMETER);
}

// The question's write filter on the converted order of the current group {A, B, C} = BBS
// {0, 1, 2}; M is the disabled marker.
TEST_F(LegacyDevOrderTest, MoveLegacyDeviceSwapsDisablesToTheEndAndEnables) {
  PutOrder(Join({Group(BBS_CDROM, {2}), Group(BBS_HARDDISK, {0, 1, 2})}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  BOOT_OPTION *option = FindBootOption(3);
  ASSERT_EQ(option->DeviceCount, 3u);
  SelectLegacyGroup(0);
  ASSERT_EQ(gCurrentLegacyOption, option);
  const uint16_t M = gDisabledBootValue, A = 0, B = 1, C = 2;
  const UINTN first = option->LegacyGroupOffset + LEGACY_GROUP_HEADER_SIZE;   // the group's first entry
  struct Case {
    const char *name;
    std::initializer_list<uint16_t> before;
    UINTN position;
    uint16_t value;
    std::initializer_list<uint16_t> after;
  } cases[] = {
      {"the same value", {A, B, C}, 0, A, {A, B, C}},
      {"disabling the first device", {A, B, C}, 0, M, {B, C, M}},
      {"enabling a device that stands nowhere", {A, B, M}, 2, C, {A, B, C}},
      {"enabling a device that stands before", {A, B, M}, 2, A, {B, A, M}},
      {"a swap", {A, B, C}, 0, C, {C, B, A}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes value = Join({Group(BBS_HARDDISK, c.before)});
    ASSERT_EQ(AccessCachedVariable(TRUE, gVariableCache, VAR_INDEX_LEGACY_DEV_ORDER, option->LegacyGroupOffset,
                                   value.size(), value.data()),
              EFI_SUCCESS);
    UINTN offset = first + 2 * c.position, size = 0;
    VOID *buffer = nullptr;
    ASSERT_EQ(MoveLegacyDevice(c.value, &offset, &size, &buffer), EFI_SUCCESS);
    EXPECT_EQ(offset, 0u);
    const Bytes expected = Group(BBS_HARDDISK, c.after);
    ASSERT_GE(size, option->LegacyGroupOffset + expected.size());
    EXPECT_EQ(Bytes((uint8_t *)buffer + option->LegacyGroupOffset, (uint8_t *)buffer + option->LegacyGroupOffset + expected.size()),
              expected);
    FreePool(buffer);
  }

  // Outside the group, between two entries, or a value that is no device of it: refused.
  for (auto [offset, value] : {std::pair<UINTN, uint16_t>{first + 6, A}, {first + 1, A}, {first - 2, A}, {first, 7}}) {
    UINTN at = offset, size = 0;
    VOID *buffer = reinterpret_cast<VOID *>(1);
    EXPECT_EQ(MoveLegacyDevice(value, &at, &size, &buffer), EFI_INVALID_PARAMETER) << offset << " " << value;
    EXPECT_EQ(buffer, nullptr);
  }

  // Through the engine's write: the cache holds the new order.
  Bytes value = Group(BBS_HARDDISK, {A, B, C});
  ASSERT_EQ(AccessCachedVariable(TRUE, gVariableCache, VAR_INDEX_LEGACY_DEV_ORDER, option->LegacyGroupOffset,
                                 value.size(), value.data()),
            EFI_SUCCESS);
  uint16_t disable = M;
  EXPECT_EQ(WriteVariableBytes(VAR_INDEX_LEGACY_DEV_ORDER, first, 2, &disable), EFI_SUCCESS);
  uint16_t entries[3] = {};
  ASSERT_EQ(ReadVariableBytes(VAR_INDEX_LEGACY_DEV_ORDER, first, sizeof entries, entries, FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint16_t>(entries, entries + 3), (std::vector<uint16_t>{B, C, M}));
}

TEST_F(LegacyDevOrderTest, AWholeValueFollowsTheStoredBootOrderAndAChangeIsAnnounced) {
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);   // one group per legacy option
  const Bytes hdd = Group(BBS_HARDDISK, {0}), stick = Group(BBS_HARDDISK, {1}), cd = Group(BBS_CDROM, {0xFF02}),
              net = Group(BBS_EMBED_NETWORK, {3}), stray = Group(BBS_FLOPPY, {5});
  Bytes value = Join({net, stray, cd, stick, hdd});
  VARIABLE_CACHE_ENTRY entry = {AllocateZeroPool(value.size()), value.size()};
  memcpy(entry.Buffer, value.data(), value.size());
  emu::ClearTrace();
  EXPECT_EQ(SyncLegacyDevOrderToBootOrder(&entry), EFI_SUCCESS);
  // Boot0003 .. 0006 in BootOrder order; a group no option names goes.
  EXPECT_EQ(Bytes((uint8_t *)entry.Buffer, (uint8_t *)entry.Buffer + entry.Size), Join({hdd, stick, cd, net}));
  EXPECT_EQ(FindBootOption(5)->LegacyGroupOffset, 2 * hdd.size());
  EXPECT_TRUE(emu::TraceContains("install {1B6BC809-C986-4937-934F-1EA58622FE50}"));

  // The stored value already in that order: nothing to announce.
  PutOrder(Join({hdd, stick, cd, net}));
  emu::ClearTrace();
  EXPECT_EQ(SyncLegacyDevOrderToBootOrder(&entry), EFI_SUCCESS);
  EXPECT_FALSE(emu::TraceContains("install {1B6BC809-C986-4937-934F-1EA58622FE50}"));
  FreePool(entry.Buffer);

  // Ordered like the stored value instead (the defaults' copy).
  const Bytes other = Join({net, cd, stick, hdd});
  VOID *aligned = AlignLegacyDevOrder(other.data(), other.size());
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(Bytes((uint8_t *)aligned, (uint8_t *)aligned + other.size()), Join({hdd, stick, cd, net}));
  FreePool(aligned);
}

TEST_F(LegacyDevOrderTest, DescriptionsAreReadOnlyInTheFirstMegabyteAndAtMostFiftyCharacters) {
  if (board::BbsDescription(board::kBbsLegacyHardDisk).empty()) GTEST_SKIP() << "no legacy memory on this host";
  // The board's strings sit at segment 0xE000; a longer one is written past them.
  char *area = reinterpret_cast<char *>(uintptr_t{0xE0000});
  const std::string longText(60, 'L');
  memcpy(area + 0x800, longText.c_str(), longText.size() + 1);
  BBS_TABLE entry = {};
  CHAR8 text[BBS_DESCRIPTION_MAX_CHARS + 1];
  entry.DescStringSegment = 0xE000;
  entry.DescStringOffset = 0x800;
  ASSERT_TRUE(ReadBbsDescription(&entry, text));
  EXPECT_EQ(std::string(text), std::string(50, 'L'));
  entry.DescStringSegment = 0xFFFF;   // FFFF:0800 is above 1 MB
  EXPECT_FALSE(ReadBbsDescription(&entry, text));
  entry.DescStringSegment = entry.DescStringOffset = 0;
  EXPECT_FALSE(ReadBbsDescription(&entry, text));
}

}  // namespace
}  // namespace bootopts
