// The order rule of the rebuild, the boot list in the converted order, and deleting options
// chosen in setup, against the emulator's variables and the variable cache.
#include "tests/engine/BootOptionsFixture.h"

#include "emulator/console/Console.h"
#include "engine/SetupData.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

namespace bootopts {
namespace {

BOOT_OPTION Option(uint16_t number, bool active) {
  BOOT_OPTION option = {};
  option.OptionNumber = number;
  option.Attributes = active ? LOAD_OPTION_ACTIVE : 0;
  return option;
}

TEST_F(BootOptionsTest, TheOrderRulePutsActiveOptionsFirstOnceEach) {
  // Table order 1, 2, 3 (3 inactive) unless a case says otherwise.
  struct Case {
    const char *name;
    std::vector<uint16_t> stored;
    std::vector<BOOT_OPTION> table;
    std::vector<uint16_t> expected;
  } cases[] = {
      {"stored order kept, missing active next, inactive last",
       {3, 1},
       {Option(1, true), Option(2, true), Option(3, false)},
       {1, 2, 3}},
      {"an inactive entry does not end the stored order",
       {3, 2, 1},
       {Option(1, true), Option(2, true), Option(3, false)},
       {2, 1, 3}},
      {"dangling and repeated entries", {9, 2, 2, 1, 9}, {Option(1, true), Option(2, true)}, {2, 1}},
      {"no stored order", {}, {Option(5, false), Option(4, true)}, {4, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> out(c.table.size(), 0xEEEE);
    const UINTN n = BuildOptionOrder(c.stored.data(), c.stored.size(), c.table.data(), c.table.size(), out.data());
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + n), c.expected);
  }
}

TEST_F(BootOptionsTest, RebuildWritesTheOrderWithItsAttributesAndTheCacheSeesItConverted) {
  ClearBoardOptions();
  PutBoot(1, LoadOption(u"One"));
  PutBoot(2, LoadOption(u"Two", 0));
  PutBoot(3, LoadOption(u"Three"));
  emu::runtime::Put(u"BootOrder", kGlobal, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                    Order({2, 7, 3}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  auto order = emu::runtime::Find(u"BootOrder", kGlobal);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->data, Order({3, 1, 2}));
  EXPECT_EQ(order->attributes, kNvBsRt);

  // The working cache holds the converted order: the inactive option reads as the marker.
  UINTN size = 0;
  VOID *cached = CopyCachedVariable(VAR_INDEX_BOOT_ORDER, &size);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t *>(cached), static_cast<uint8_t *>(cached) + size),
            Order({3, 1, gDisabledBootValue}));
  FreePool(cached);

  // In order, the inactive option the converted order lacks stands at its first marker.
  EXPECT_EQ(Text(GetBootListItemName(0, TRUE)), u"Three");
  EXPECT_EQ(Text(GetBootListItemName(2, TRUE)), u"Two");
  EXPECT_EQ(GetBootListItemName(3, TRUE), nullptr);
  EXPECT_EQ(IsBootListItemDisabled(1, TRUE, TRUE), 0);
  EXPECT_EQ(IsBootListItemDisabled(2, TRUE, TRUE), 1);
  EXPECT_EQ(IsBootListItemDisabled(2, TRUE, FALSE), 1);
  EXPECT_EQ(IsBootListItemDisabled(0, FALSE, FALSE), 0);
}

TEST_F(BootOptionsTest, DeletingAnOptionMovesItToTheDeletedListAndOutOfTheCachedOrder) {
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionCount, 7u);
  BOOT_OPTION *windows = FindBootOption(0);
  VOID *description = windows->Description;

  // The legacy option and an unknown number leave everything as it was.
  EXPECT_EQ(DeleteBootOption(3), EFI_UNSUPPORTED);
  EXPECT_EQ(DeleteBootOption(0x44), EFI_NOT_FOUND);
  EXPECT_EQ(gBootOptionCount, 7u);
  EXPECT_EQ(gDeletedBootOptionCount, 0u);

  ASSERT_TRUE(emu::console::PushKeyByName("Enter"));   // closes the confirmation box
  ASSERT_EQ(DeleteBootOption(0), EFI_SUCCESS);
  EXPECT_EQ(gBootOptionCount, 6u);
  EXPECT_EQ(FindBootOption(0), nullptr);
  ASSERT_EQ(gDeletedBootOptionCount, 1u);
  EXPECT_EQ(gDeletedBootOptions[0].OptionNumber, 0u);
  EXPECT_EQ(gDeletedBootOptions[0].Description, description);

  UINTN size = 0;
  VOID *cached = CopyCachedVariable(VAR_INDEX_BOOT_ORDER, &size);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t *>(cached), static_cast<uint8_t *>(cached) + size), Order({1, 2, 3, 4, 5, 6}));
  FreePool(cached);
  uint16_t count = 0, listCount = 0;
  ASSERT_EQ(ReadVariableBytes(VAR_INDEX_BOOT_MANAGER, 0, 2, &count, FALSE), EFI_SUCCESS);
  ASSERT_EQ(ReadVariableBytes(VAR_INDEX_BOOT_NOW_COUNT, 0, 2, &listCount, FALSE), EFI_SUCCESS);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(listCount, 6u);
  // Storage keeps the variable until the changes are saved.
  EXPECT_TRUE(emu::runtime::Find(u"Boot0000", kGlobal));
  EXPECT_TRUE(emu::console::ScreenContains(u"Boot Option Deleted Successfully"));

  EXPECT_EQ(DeleteDriverOption(0x44), EFI_NOT_FOUND);
  // The box's text drawing keeps its caches for the driver's lifetime.
  FreeScreenBuffers();
  FreePoolAndClear((VOID **)&gGlyphWidthCache);
}

}  // namespace
}  // namespace bootopts
