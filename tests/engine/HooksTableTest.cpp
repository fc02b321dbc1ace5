// The extension-hook dispatcher over a test table (present with handlers, present with only a
// do-nothing handler, present without a handler word, absent) in every invocation shape, and
// the shape of the board's own table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Hooks.h"

namespace {

// Drives the hook dispatcher over a small constexpr table and then walks the words of the board's
// own table. Handlers are plain function pointers that cannot carry state, so they report through
// these globals, and the fixture clears them before each of its tests. Return values and log
// letters differ between handlers and defaults, so a result tells which function ran. The lookup
// test flattens the table into words and checks that the indices it returns point into that flat
// form; the other tests call the invocation functions directly.
std::string gLog;
std::vector<uint16_t> gKeysSeen;
const KEY_INPUT_RECORD *gKeyPointerSeen = nullptr;
uint64_t gArgs[2];
POINTER_EVENT_RECORD *gPointerSeen = nullptr;

VOID PlainA() { gLog += "A"; }
VOID PlainB() { gLog += "B"; }
VOID PlainDefault() { gLog += "D"; }

UINT8 ByteZero() { return 0; }
UINT8 ByteOne() { return 1; }
// Shares no value with the two handlers, so 0x42 in a result can only come from the default.
UINT8 ByteDefault() { return 0x42; }

UINT64 PlusOne(UINT64 Argument) { return Argument + 1; }
UINT64 TimesTen(UINT64 Argument) { return Argument * 10; }

VOID RecordArgs(UINT64 First, UINT64 Second) {
  gLog += "H";
  gArgs[0] = First;
  gArgs[1] = Second;
}
VOID RecordArgsDefault(UINT64 First, UINT64 Second) {
  gLog += "D";
  gArgs[0] = First;
  gArgs[1] = Second;
}

// The first key handler changes the record it is given; the second must not see that.
UINT32 KeyFirst(KEY_INPUT_RECORD *Key) {
  gKeysSeen.push_back(Key->UnicodeChar);
  gKeyPointerSeen = Key;
  // These writes go to whatever record the dispatcher passed in. Were it shared, KeySecond would
  // log 'X' instead of 'k' and the caller's record would change.
  Key->UnicodeChar = u'X';
  Key->ScanCode = 0x17;
  return 5;
}
UINT32 KeySecond(KEY_INPUT_RECORD *Key) {
  gKeysSeen.push_back(Key->UnicodeChar);
  return 7;
}
UINT32 KeyDefault(KEY_INPUT_RECORD *Key) {
  gKeyPointerSeen = Key;
  gKeysSeen.push_back(Key->UnicodeChar);
  Key->UnicodeChar = u'Z';
  return 9;
}

EFI_STATUS ColorsDefault(UINT8 *C1, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *,
                         UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *C15) {
  // Only the first and last of the fifteen pointers are written, which is enough to show that the
  // whole list arrives in order.
  if (C1) *C1 = 0x70;
  if (C15) *C15 = 0x10;
  return EFI_WARN_STALE_DATA;
}

UINT32 PointerDefault(POINTER_EVENT_RECORD *Event) {
  gPointerSeen = Event;
  return 13;
}

constexpr HOOK_PLAIN_FUNCTION kNothing[] = {HookDoNothing};
constexpr HOOK_PLAIN_FUNCTION kPlainAB[] = {PlainA, PlainB};
constexpr HOOK_BYTE_FUNCTION kBytes[] = {ByteZero, ByteOne};
constexpr HOOK_KEY_FUNCTION kKeys[] = {KeyFirst, KeySecond};
constexpr HOOK_ARGS_FUNCTION kArgs[] = {RecordArgs};
constexpr HOOK_RESULT_FUNCTION kPlusOne[] = {PlusOne};

// Word indices: id at 0, 4, 8, 11, 15, 18, 20, 23, end entry at 25, zero word at 28.
constexpr HOOK_TABLE_ROW kTestTable[] = {
    HookRow<HOOK_DRAW_POST_LOGO>(kPlainAB),
    HookRow<HOOK_CHECK_POST_PASSWORD>(kBytes),
    HookRow<HOOK_PROCEED_TO_BOOT>(kNothing),
    HookRow<HOOK_MAP_KEY_ACTION>(kKeys),
    HookRow<HOOK_CHECK_POST_KEY>(kArgs),
    HookRowWithoutHandlers<HOOK_SPARE_10>(),
    HookRow<HOOK_SPARE_11>(kPlusOne),
    HookRowWithoutHandlers<HOOK_SPARE_27>(),
    HookRow<HOOK_ID_END>(kNothing),
    HookTableEnd(),
};

// Holds nothing but the end entry, so a lookup of an ordinary hook id fails here and the default
// has to run.
constexpr HOOK_TABLE_ROW kEmptyTable[] = {HookRow<HOOK_ID_END>(kNothing), HookTableEnd()};

class HooksTable : public ::testing::Test {
 protected:
  // The globals outlive the fixture object, so without this reset a log or pointer from one test
  // would leak into the next.
  void SetUp() override {
    gLog.clear();
    gKeysSeen.clear();
    gKeyPointerSeen = nullptr;
    gArgs[0] = gArgs[1] = 0;
    gPointerSeen = nullptr;
  }
};

TEST_F(HooksTable, FindHookHandlersAnswersInWordIndicesOfTheImage) {
  // The call with a null buffer and size 0 only returns the word count. The parentheses matter:
  // they size the vector, while braces would make a single element holding the count.
  std::vector<UINT64> words(BuildHookTableWords(kTestTable, nullptr, 0));
  ASSERT_EQ(words.size(), 29u);
  ASSERT_EQ(BuildHookTableWords(kTestTable, words.data(), words.size()), words.size());
  EXPECT_EQ(words.back(), 0u);

  struct Case {
    UINT32 id;
    UINTN result, last;
  } cases[] = {
      {HOOK_DRAW_POST_LOGO, 2, 3},   {HOOK_CHECK_POST_PASSWORD, 6, 7}, {HOOK_PROCEED_TO_BOOT, 10, 10},
      {HOOK_MAP_KEY_ACTION, 13, 14}, {HOOK_CHECK_POST_KEY, 17, 17},    {HOOK_SPARE_10, 20, 19},
      {HOOK_SPARE_11, 22, 22},       {HOOK_SPARE_27, 25, 24},          {HOOK_ID_END, 27, 27},
      {HOOK_DRIVER_STARTED, 0, 0},   {0, 0, 0},
  };
  for (const Case &c : cases) {
    // 99 is an index no case expects, so an absent id must actively write 0 to first. For absent
    // ids last is not checked.
    UINTN first = 99, last = 0;
    UINTN result = FindHookHandlersIn(kTestTable, c.id, &first, &last);
    EXPECT_EQ(result, c.result) << std::hex << c.id;
    EXPECT_EQ(first, c.result) << std::hex << c.id;
    if (result == 0) continue;
    EXPECT_EQ(last, c.last) << std::hex << c.id;
    EXPECT_EQ(words[first - 2], c.id);
    EXPECT_NE(words[first - 1], 0u);  // the hook-point word
    // An entry without handlers is reported as an empty range with last one below first.
    // HOOK_SPARE_10 has its id at word 18 and its hook-point word at 19, so first is 20, last is
    // 19, and word 20 is already the id of HOOK_SPARE_11.
    if (last < first) {
      EXPECT_EQ(words[first] & 0xFFFF0000u, 0xFFFF0000u) << "the next id follows at once";
    }
  }
}

TEST_F(HooksTable, PlainPresentRunsHandlersInOrderAndSuppressesTheDefault) {
  struct Case {
    UINT32 id;
    const char *log;
  } cases[] = {
      {HOOK_DRAW_POST_LOGO, "AB"},   // handlers in table order, no default
      {HOOK_PROCEED_TO_BOOT, ""},    // only a do-nothing handler: still no default
      {HOOK_SPARE_27, ""},           // no handler word at all: nothing runs
      {HOOK_DRIVER_STARTED, "D"},    // absent: the default
      {HOOK_MAP_KEY_ACTION, ""},     // present in another shape: nothing, no default
  };
  for (const Case &c : cases) {
    gLog.clear();
    InvokeHookIn(kTestTable, c.id, PlainDefault);
    EXPECT_EQ(gLog, c.log) << std::hex << c.id;
  }
  // Nothing is expected here except that the call returns, with a null default not being called.
  InvokeHookIn(kTestTable, HOOK_DRIVER_STARTED, nullptr);  // absent without a default
}

TEST_F(HooksTable, ResultAndArgumentShapes) {
  // With argument 4 the handler gives 5 and the default 40, so the value shows which one ran. A
  // present entry without handlers gives 0, not the default's 40.
  EXPECT_EQ(InvokeHookWithResultIn(kTestTable, HOOK_SPARE_11, TimesTen, 4), 5u);   // the handler's
  EXPECT_EQ(InvokeHookWithResultIn(kTestTable, HOOK_SPARE_10, TimesTen, 4), 0u);   // no handler word
  EXPECT_EQ(InvokeHookWithResultIn(kTestTable, HOOK_SPARE_12, TimesTen, 4), 40u);  // absent: default
  EXPECT_EQ(InvokeHookWithResultIn(kTestTable, HOOK_SPARE_12, nullptr, 4), 0u);

  // The second argument has bits above the low 32 set; cut to 32 bits it would arrive as 1.
  InvokeHookWithArgsIn(kTestTable, HOOK_CHECK_POST_KEY, RecordArgsDefault, 0x1234, 0xFFFFFFFF00000001ull);
  EXPECT_EQ(gLog, "H");
  EXPECT_EQ(gArgs[0], 0x1234u);
  EXPECT_EQ(gArgs[1], 0xFFFFFFFF00000001ull);
  gLog.clear();
  InvokeHookWithArgsIn(kTestTable, HOOK_SPARE_24, RecordArgsDefault, 7, 8);
  EXPECT_EQ(gLog, "D");
  EXPECT_EQ(gArgs[0], 7u);
  EXPECT_EQ(gArgs[1], 8u);
}

TEST_F(HooksTable, ByteOrOfHandlersOrTheDefaultsByte) {
  // The handlers return 0 and 1, and 0 | 1 is 1. Had the default's 0x42 been mixed in, the result
  // would be 0x43.
  EXPECT_EQ(InvokeByteOrHookIn(kTestTable, HOOK_CHECK_POST_PASSWORD, ByteDefault), 1);
  EXPECT_EQ(InvokeByteOrHookIn(kEmptyTable, HOOK_CHECK_POST_PASSWORD, ByteDefault), 0x42);
}

TEST_F(HooksTable, EachKeyHandlerGetsAFreshCopyOfTheCallersRecord) {
  KEY_INPUT_RECORD key = {};
  key.UnicodeChar = u'k';
  key.ShiftState = 0x80000001u;
  KEY_INPUT_RECORD before = key;

  // KeyFirst returns 5 and KeySecond 7; the last handler's result is the one handed back.
  EXPECT_EQ(InvokeKeyRecordHookIn(kTestTable, HOOK_MAP_KEY_ACTION, KeyDefault, &key), 7u);
  EXPECT_EQ(gKeysSeen, (std::vector<uint16_t>{u'k', u'k'}));
  EXPECT_NE(gKeyPointerSeen, &key);
  EXPECT_EQ(std::memcmp(&key, &before, sizeof key), 0);

  // Absent: the default runs on a copy too.
  gKeysSeen.clear();
  EXPECT_EQ(InvokeKeyRecordHookIn(kEmptyTable, HOOK_MAP_KEY_ACTION, KeyDefault, &key), 9u);
  EXPECT_EQ(gKeysSeen, (std::vector<uint16_t>{u'k'}));
  EXPECT_NE(gKeyPointerSeen, &key);
  EXPECT_EQ(key.UnicodeChar, u'k');
}

TEST_F(HooksTable, ColourAndPointerShapesPassTheirArgumentsToTheDefault) {
  UINT8 colors[15] = {};
  UINT8 *slots[15];
  for (int i = 0; i < 15; ++i) slots[i] = &colors[i];
  // The table has no row for this hook, so the default runs. Its unusual status shows that the
  // return value is passed through unchanged.
  EXPECT_EQ(InvokeColorsHookIn(kTestTable, HOOK_GET_CONTROL_COLORS, ColorsDefault, slots), EFI_WARN_STALE_DATA);
  EXPECT_EQ(colors[0], 0x70);
  EXPECT_EQ(colors[14], 0x10);

  // PointerDefault stores the address without reading through it, so any non-null address will do.
  // Unlike a key record, the event is handed over as the caller's own pointer, not as a copy.
  auto *event = reinterpret_cast<POINTER_EVENT_RECORD *>(&colors[3]);
  EXPECT_EQ(InvokePointerRecordHookIn(kTestTable, HOOK_MAP_MOUSE_ACTION, PointerDefault, event), 13u);
  EXPECT_EQ(gPointerSeen, event);
}

// The board's table: ids 1..0x27 in order, each with at least one handler word but 0x27 with
// none, the end entry with one word, the zero word; the handler counts of the hooks whose
// handlers do work.
TEST(HooksBoardTable, ShapeOfTheBoardsTable) {
  std::vector<UINT64> words(BuildHookTableWords(gExtensionHookTable, nullptr, 0));
  ASSERT_EQ(BuildHookTableWords(gExtensionHookTable, words.data(), words.size()), words.size());
  // An id has 0xFFFF in bits 16 to 31 and nothing above bit 31. The check of the upper half keeps
  // a 64-bit handler address with similar low bits from being taken for an id.
  auto isId = [](UINT64 w) { return (w & 0xFFFF0000u) == 0xFFFF0000u && (w >> 32) == 0; };

  std::vector<std::pair<UINT32, UINTN>> entries;  // id, handler words
  UINTN i = 0;
  while (i < words.size() && words[i] != 0) {
    ASSERT_TRUE(isId(words[i])) << "word " << i;
    const UINT32 id = UINT32(words[i]);
    ASSERT_NE(words[i + 1], 0u);
    // The end entry's second word only has to be nonzero; the other entries must carry the word
    // that HookPointWord derives from their id.
    if (id != HOOK_ID_END) {
      EXPECT_EQ(words[i + 1], HookPointWord(id));
    }
    // Handler words start two past the id and run up to the next id or the zero word. An entry
    // without handlers stops at once, so j - 1 equals i + 1, the same empty range the lookup
    // reports.
    UINTN j = i + 2;
    while (words[j] != 0 && !isId(words[j])) ++j;
    entries.push_back({id, j - i - 2});
    UINTN first = 0, last = 0;
    EXPECT_EQ(FindHookHandlers(id, &first, &last), i + 2);
    EXPECT_EQ(last, j - 1);
    i = j;
  }
  // The walk must stop on the final word, so no zero may appear earlier in the table.
  ASSERT_EQ(i, words.size() - 1);
  // 0x27 hooks plus the end entry. This has to be an assertion because the loops below index
  // entries by id - 1.
  ASSERT_EQ(entries.size(), 0x28u);
  for (UINT32 n = 1; n <= 0x27; ++n) {
    EXPECT_EQ(entries[n - 1].first, 0xFFFF0000u + n);
    if (n == 0x27)
      EXPECT_EQ(entries[n - 1].second, 0u);
    else
      EXPECT_GE(entries[n - 1].second, 1u) << std::hex << n;
  }
  EXPECT_EQ(entries.back(), (std::pair<UINT32, UINTN>{HOOK_ID_END, 1}));

  const std::pair<UINT32, UINTN> counts[] = {
      {0x01, 6}, {0x02, 2}, {0x03, 3}, {0x05, 2}, {0x07, 1}, {0x08, 2}, {0x09, 2}, {0x0A, 2},
      {0x0B, 5}, {0x0C, 1}, {0x0D, 1}, {0x0E, 2}, {0x14, 1}, {0x15, 1}, {0x19, 1}, {0x1B, 1},
      {0x1C, 1}, {0x1D, 1}, {0x1E, 2}, {0x1F, 1}, {0x22, 4}, {0x23, 1}, {0x26, 2}};
  for (const auto &[n, count] : counts) EXPECT_EQ(entries[n - 1].second, count) << std::hex << n;
}

}  // namespace
