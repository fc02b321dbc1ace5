// Control values: the formatter and parser of every value kind, digit counts, range widening and
// the ownership of option data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "emulator/core/Core.h"
#include "gui/GuiPlatform.h"
#include "gui/controls/ControlValues.h"

namespace {

// Each test gets its own system table from the emulator core, installed as the GUI platform before
// the body runs and destroyed after it. Buffers a test receives are therefore given back inside
// its body, while that table still exists.
class ControlValues : public ::testing::Test {
 protected:
  void SetUp() override { GuiSetPlatform(emu::core::CreateSystemTable()); }
  void TearDown() override { emu::core::DestroySystemTable(); }
};

std::u16string Take(CHAR16 *Text) {
  std::u16string s = Text != nullptr ? std::u16string((const char16_t *)Text) : u"<none>";
  GuiFreePool(Text);
  return s;
}

std::u16string Format(const void *Value, UINT32 Kind, UINT8 Display = 0) {
  CHAR16 *text = (CHAR16 *)1;  // must be overwritten
  FormatValue(Value, &text, Kind, Display);
  return Take(text);
}

// Kind sets how many low bytes are read and whether they are sign-extended; display then picks the
// notation. In these rows 0 and 16 both give decimal, and 32 gives upper-case hexadecimal without
// prefix or padding. Display 16 does not make a signed kind unsigned: INT8 0x80 still prints -128.
TEST_F(ControlValues, FormatsEveryIntegerKindByFlag) {
  struct Case {
    UINT32 kind;
    uint64_t bits;
    UINT8 display;
    const char16_t *text;
  } cases[] = {
      {VALUE_KIND_UINT32, 255, 32, u"FF"},
      {VALUE_KIND_UINT32, 255, 0, u"255"},
      {VALUE_KIND_UINT32, 255, 8, u""},  // unknown flag: an empty text
      {VALUE_KIND_UINT8, 255, 0, u"255"},
      {VALUE_KIND_UINT16, 65535, 0, u"65535"},  // zero-extended before the signed formatting
      {VALUE_KIND_INT16, 0xFFFF, 0, u"-1"},
      {VALUE_KIND_INT8, 0x80, 16, u"-128"},
      {VALUE_KIND_INT32, 0x80000000u, 0, u"-2147483648"},
      {VALUE_KIND_UINT32, 0xFFFFFFFFu, 16, u"4294967295"},
      {VALUE_KIND_INT64, 0x8000000000000000ull, 0, u"-9223372036854775808"},
      {VALUE_KIND_INT64, 0x7FFFFFFFFFFFFFFFull, 0, u"9223372036854775807"},
      {VALUE_KIND_UINT64, 0xFFFFFFFFFFFFFFFFull, 16, u"18446744073709551615"},
      {VALUE_KIND_UINT64, 0x8000000000000000ull, 0, u"9223372036854775808"},
      {VALUE_KIND_UINT64, 0xFFFFFFFFFFFFFFFFull, 32, u"FFFFFFFFFFFFFFFF"},
      {VALUE_KIND_UINT8, 0, 0, u"0"},
      {VALUE_KIND_UINT8, 0, 32, u"0"},
      {VALUE_KIND_INT16, 0xFFFF, 32, u"FFFFFFFFFFFFFFFF"},  // sign-extended, then hexadecimal
  };
  for (const Case &c : cases) {
    uint64_t buffer = c.bits;  // little-endian: the low bytes are the narrow kinds' value
    EXPECT_EQ(Format(&buffer, c.kind, c.display), c.text) << "kind " << c.kind << " bits " << c.bits;
  }
}

TEST_F(ControlValues, FormatsTextsBooleansDatesAndTimes) {
  EXPECT_EQ(Format(u"Auto", VALUE_KIND_STRING), u"Auto");
  EXPECT_EQ(Format(u"", VALUE_KIND_ONE_OF_TEXT), u"");
  EXPECT_EQ(Format(u"secret", VALUE_KIND_PASSWORD), u"secret");
  EXPECT_EQ(Format(u"x", VALUE_KIND_TEXT), u"x");
  // 7 instead of 1 shows that a nonzero byte prints as 1, not as its own number.
  UINT8 yes = 7, no = 0;
  EXPECT_EQ(Format(&yes, VALUE_KIND_BOOLEAN), u"1");
  EXPECT_EQ(Format(&no, VALUE_KIND_BOOLEAN), u"0");

  EFI_TIME t = {};
  t.Year = 2024, t.Month = 3, t.Day = 7, t.Hour = 9, t.Minute = 5, t.Second = 30;
  EXPECT_EQ(Format(&t, VALUE_KIND_DATE), u"03/07/2024");
  EXPECT_EQ(Format(&t, VALUE_KIND_TIME), u"09:05:30");
  EXPECT_EQ(Format(&t, VALUE_KIND_SHORT_TIME), u"09:05");
  // A short year is padded to four digits, as month and day are to two.
  t.Year = 7;
  EXPECT_EQ(Format(&t, VALUE_KIND_DATE), u"03/07/0007");
  // Stored fields out of range print in full, within the buffer.
  t.Year = 65535, t.Month = 255, t.Day = 255, t.Hour = 255, t.Minute = 255, t.Second = 255;
  // This is the longest date: 13 characters, so the buffer needs 14 with the terminator. The
  // longest time below takes 11 and a terminator.
  EXPECT_EQ(Format(&t, VALUE_KIND_DATE), u"255/255/65535");
  EXPECT_EQ(Format(&t, VALUE_KIND_TIME), u"255:255:255");
  EXPECT_EQ(Format(&t, VALUE_KIND_SHORT_TIME), u"255:255");

  // A date value is only four bytes: nothing beyond them is read.
  UINT8 *date = (UINT8 *)GuiAllocateZeroPool(4);
  // The year is stored low byte first: 0xE8 + 0x07 * 256 = 2024. Month and day follow as single
  // bytes and fill the block exactly.
  date[0] = 0xE8, date[1] = 0x07, date[2] = 12, date[3] = 31;
  EXPECT_EQ(Format(date, VALUE_KIND_DATE), u"12/31/2024");
  GuiFreePool(date);

  // Unknown kinds and no value give none.
  uint64_t n = 1;
  EXPECT_EQ(Format(&n, 0), u"<none>");
  EXPECT_EQ(Format(&n, 117), u"<none>");
  EXPECT_EQ(Format(nullptr, VALUE_KIND_UINT8), u"<none>");
  // FormatTime of another kind leaves the text as it was.
  CHAR16 *kept = (CHAR16 *)u"kept";
  // Kept points at a literal, so it must not be freed and is compared directly instead of going
  // through Take.
  FormatTime(&t, &kept, VALUE_KIND_DATE, FALSE);
  EXPECT_EQ(std::u16string((const char16_t *)kept), u"kept");
}

TEST_F(ControlValues, FormatDecimalWritesTheMostNegativeValue) {
  // 21 is the exact fit: a sign, 19 digits and the terminator. The magnitude of INT64_MIN does not
  // fit in a signed 64-bit number, so plain negation cannot produce it.
  CHAR16 buffer[21];
  FormatDecimal(INT64_MIN, buffer);
  EXPECT_EQ(std::u16string((const char16_t *)buffer), u"-9223372036854775808");
  FormatDecimal(0, buffer);
  EXPECT_EQ(std::u16string((const char16_t *)buffer), u"0");
}

// The parsed number, or "none".
std::string Parse(const char16_t *Text, UINT32 Kind, UINT8 Display) {
  // Starts non-null so that a refusal has to store null to be reported as "none".
  VOID *value = (VOID *)1;
  ParseValue((const CHAR16 *)Text, &value, Kind, Display);
  if (value == nullptr) return "none";
  int64_t n;
  // Reads eight bytes as a signed number, so a result with all 64 bits set shows as -1. Text
  // results go through Take instead.
  std::memcpy(&n, value, sizeof n);
  GuiFreePool(value);
  return std::to_string(n);
}

// Display 0 accepts the signed 64-bit range and 16 the unsigned one; one past either end is
// refused, not wrapped. Hexadecimal refuses any stray character, while decimal keeps the digits
// before it: "1A" is 1 * 16 + 10 = 26 with display 32 but 1 with display 0. The hexadecimal limit
// counts characters, not value, so 17 digits are refused even when they only spell 1.
TEST_F(ControlValues, ParsesNumbersAndRefusesWhatDoesNotFit) {
  struct Case {
    const char16_t *text;
    UINT8 display;
    const char *value;
  } cases[] = {
      {u" -42", 0, "-42"},
      {u"+17", 0, "17"},
      {u"1A", 32, "26"},
      {u"ff", 32, "255"},
      {u"1G", 32, "none"},
      {u"0x1A", 32, "none"},
      {u"", 32, "0"},
      {u"1A", 0, "1"},  // decimal stops at the first non-digit
      {u"12", 8, "none"},
      {u"9223372036854775807", 0, "9223372036854775807"},
      {u"9223372036854775808", 0, "none"},
      {u"-9223372036854775808", 0, "-9223372036854775808"},
      {u"-9223372036854775809", 0, "none"},
      {u"18446744073709551615", 16, "-1"},  // all 64 bits set
      {u"18446744073709551616", 16, "none"},
      {u"99999999999999999999999", 16, "none"},
      {u"FFFFFFFFFFFFFFFF", 32, "-1"},
      {u"123456789ABCDEF0", 32, "1311768467463790320"},  // exact beyond 2^53
      {u"10000000000000000", 32, "none"},                // 17 digits
      {u"00000000000000001", 32, "none"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Parse(c.text, VALUE_KIND_UINT64, c.display), c.value) << "case " << (&c - cases);

  // Texts are copied for 105, 106 and 114; the others have no parsed value.
  for (UINT32 kind : {VALUE_KIND_STRING, VALUE_KIND_ONE_OF_TEXT, VALUE_KIND_PASSWORD}) {
    VOID *value = nullptr;
    ParseValue((const CHAR16 *)u"abc", &value, kind, 0);
    // Take frees the result, so it has to be a pool copy and not the literal passed in.
    EXPECT_EQ(Take((CHAR16 *)value), u"abc") << kind;
  }
  // "1" would be a valid number, so the refusal comes from the kind alone.
  for (UINT32 kind : {VALUE_KIND_BOOLEAN, VALUE_KIND_DATE, VALUE_KIND_TIME, VALUE_KIND_TEXT, VALUE_KIND_SHORT_TIME, 999})
    EXPECT_EQ(Parse(u"1", kind, 0), "none") << kind;
}

// The count includes a minus sign, so -100 gives 4, but zero gives 0 although it prints as one
// character. For UINT64, -1 stands for 18446744073709551615, which has 20 digits.
TEST_F(ControlValues, CountsDigitsAndLoadsValues) {
  EXPECT_EQ(CountDigits(-100, 0, VALUE_KIND_INT32), 4);
  EXPECT_EQ(CountDigits(0, 0, VALUE_KIND_INT32), 0);
  EXPECT_EQ(CountDigits(255, 32, VALUE_KIND_UINT8), 2);
  EXPECT_EQ(CountDigits(INT64_MIN, 0, VALUE_KIND_INT64), 20);
  EXPECT_EQ(CountDigits(-1, 16, VALUE_KIND_UINT64), 20);
  EXPECT_EQ(CountDigits(-1, 0, VALUE_KIND_UINT64), 20);  // printed unsigned
  EXPECT_EQ(CountDigits(5, 8, VALUE_KIND_UINT8), 0);

  // The pattern has the top bit set at every width, so each signed kind gives -128 and the
  // narrower unsigned ones give 0x80, 0xFF80 and 0xFFFFFF80. UINT64 has no room to widen and keeps
  // its bits, which read as -128 in an INT64.
  uint64_t bits = 0xFFFFFFFFFFFFFF80ull;
  INT64 out = 1234;
  struct Case {
    UINT32 kind;
    INT64 value;
  } cases[] = {{VALUE_KIND_UINT8, 0x80}, {VALUE_KIND_INT8, -128}, {VALUE_KIND_UINT16, 0xFF80}, {VALUE_KIND_INT16, -128},
               {VALUE_KIND_UINT32, 0xFFFFFF80}, {VALUE_KIND_INT32, -128}, {VALUE_KIND_UINT64, -128}, {VALUE_KIND_INT64, -128}};
  for (const Case &c : cases) {
    ASSERT_TRUE(LoadValue(&bits, &out, c.kind));
    EXPECT_EQ(out, c.value) << c.kind;
  }
  // Reset so that a refused load can be seen to leave the output untouched.
  out = 1234;
  EXPECT_FALSE(LoadValue(&bits, &out, VALUE_KIND_STRING));
  EXPECT_EQ(out, 1234);
}

// Limits are stored as raw bits and widened by the signedness of the kind: 0xFFFFFFF6 becomes -10
// for INT32, while 0xFFFFFFFF stays 4294967295 for UINT32. The full UINT64 range comes back with
// maximum -1, so its limits only make sense when compared as unsigned.
TEST_F(ControlValues, RangesWidenByKindAndFlag) {
  OPTION_RANGE_8 u8 = {OPTION_KIND_RANGE_UINT8, 0, 255, 1, 16};
  OPTION_RANGE_8 i8 = {OPTION_KIND_RANGE_INT8, 0x80, 0x7F, 1, 0};
  OPTION_RANGE_8 u8NoFlag = {OPTION_KIND_RANGE_UINT8, 0, 200, 1, 0};
  OPTION_RANGE_16 u16 = {OPTION_KIND_RANGE_UINT16, 0, 0xFFFF, 2, 16};
  OPTION_RANGE_16 i16 = {OPTION_KIND_RANGE_INT16, 0x8000, 0x7FFF, 2, 0};
  OPTION_RANGE_32 u32 = {OPTION_KIND_RANGE_UINT32, 1, 0xFFFFFFFF, 3, 32};
  OPTION_RANGE_32 i32 = {OPTION_KIND_RANGE_INT32, 0xFFFFFFF6, 10, 3, 0};
  OPTION_RANGE_64 u64 = {OPTION_KIND_RANGE_UINT64, 0, ~0ull, 4, 16};
  struct Case {
    const void *record;
    UINT32 kind;
    INT64 minimum, maximum;
    UINT32 step;
  } cases[] = {
      {&u8, OPTION_KIND_RANGE_UINT8, 0, 255, 1},  // a 0-255 question keeps its maximum
      {&u8NoFlag, OPTION_KIND_RANGE_UINT8, 0, 200, 1},
      {&i8, OPTION_KIND_RANGE_INT8, -128, 127, 1},
      {&u16, OPTION_KIND_RANGE_UINT16, 0, 65535, 2},
      {&i16, OPTION_KIND_RANGE_INT16, -32768, 32767, 2},
      {&u32, OPTION_KIND_RANGE_UINT32, 1, 4294967295LL, 3},
      {&i32, OPTION_KIND_RANGE_INT32, -10, 10, 3},
      {&u64, OPTION_KIND_RANGE_UINT64, 0, -1, 4},
  };
  for (const Case &c : cases) {
    VALUE_RANGE range = {};
    ASSERT_TRUE(GetValueRange(c.record, c.kind, &range)) << c.kind;
    EXPECT_EQ(range.Minimum, c.minimum) << c.kind;
    EXPECT_EQ(range.Maximum, c.maximum) << c.kind;
    EXPECT_EQ(range.Step, c.step) << c.kind;
  }
  VALUE_RANGE range;
  // A valid record is still refused when the kind is not a range.
  EXPECT_FALSE(GetValueRange(&u8, OPTION_KIND_LIST, &range));
  EXPECT_FALSE(GetValueRange(nullptr, OPTION_KIND_RANGE_UINT8, &range));
}

// Runs under AddressSanitizer: a leaked text or array fails the run.
TEST_F(ControlValues, OptionListsOwnTheirEntriesAndTexts) {
  OPTION_LIST *list = NewOptionList(3);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Kind, (UINT32)OPTION_KIND_LIST);
  EXPECT_EQ(list->Count, 3);
  EXPECT_EQ(list->Entries[2].Kind, (UINT32)OPTION_KIND_ENTRY);
  EXPECT_EQ(list->Entries[2].ValueKind, (UINT32)VALUE_KIND_STRING);
  EXPECT_TRUE(SetOptionEntryText(list, 0, (const CHAR16 *)u"Disabled"));
  EXPECT_TRUE(SetOptionEntryText(list, 2, (const CHAR16 *)u"Enabled"));
  EXPECT_TRUE(SetOptionEntryText(list, 2, (const CHAR16 *)u"On"));  // the earlier text is freed
  // The index equals the count, the first one past the end.
  EXPECT_FALSE(SetOptionEntryText(list, 3, (const CHAR16 *)u"out of range"));
  EXPECT_EQ(std::u16string((const char16_t *)list->Entries[2].Text), u"On");
  // Entry 1 never received a text, so freeing the list also has to cope with an unset entry.
  FreeOptionData(list, OPTION_KIND_LIST);

  // Zero entries still give a list, just without an array, so null from NewOptionList does not
  // mean "empty".
  OPTION_LIST *empty = NewOptionList(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Entries, nullptr);
  FreeOptionData(empty, OPTION_KIND_LIST);

  // Too large a count is cut to the limit, not refused, so callers must use Count and not the
  // number they asked for.
  OPTION_LIST *capped = NewOptionList(300);
  ASSERT_NE(capped, nullptr);
  EXPECT_EQ(capped->Count, OPTION_LIST_MAX_ENTRIES);
  FreeOptionData(capped, OPTION_KIND_LIST);

  // A range is one flat block with nothing nested, and the kind passed in tells the two layouts
  // apart.
  FreeOptionData(GuiAllocateZeroPool(sizeof(OPTION_RANGE_64)), OPTION_KIND_RANGE_UINT64);
  FreeOptionData(nullptr, OPTION_KIND_LIST);
}

}  // namespace
