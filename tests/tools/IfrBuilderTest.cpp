/*
 * Checks the bytes that the IFR builder, the string and package-list builders and the large form
 * set generator produce. Tests of single opcodes cut the first one out of the builder's raw stream
 * and compare little-endian fields at fixed offsets. Tests of whole packages call Finish() and
 * decode the result again with a small walker, which shares no code with the builder and reports
 * the first structural error by name. Callers look at that error before they use the decoded
 * opcodes, since a failed walk leaves the list incomplete. Scope handling runs through both kinds:
 * an opcode with its scope bit set must be matched by an END, added by hand, by a guard or by
 * Finish().
 */
#include "tools/ifr/IfrBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using tools::Bytes;
using tools::IfrBuilder;
using tools::IfrValue;
using tools::Question;

namespace {

// Nearly every byte differs from its neighbours, so a swapped field or a wrong byte order cannot
// pass the comparison by chance.
constexpr EFI_GUID kFormSetGuid = {0x11223344, 0x5566, 0x7788, {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01}};
constexpr EFI_GUID kOtherGuid = {0xa1b2c3d4, 0xe5f6, 0x0718, {0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x8f, 0x90}};

// ---- a small, independent IFR walker: decodes a form package back into opcodes ----

struct Op {
  size_t offset;  // from the start of the package
  uint8_t opcode;
  uint8_t length;
  bool scope;
  int depth;  // nesting level the opcode stands at (an END stands at its opener's level)
};

struct Walk {
  std::vector<Op> ops;
  std::string error;  // empty when the package is well formed
  // Taken from the header as it stands, even when it disagrees with the real size; the tests of
  // broken packages read it.
  uint32_t headerLength = 0;
  uint8_t type = 0;
  // Scopes still open where the walk stopped. It stays 0 when the package is rejected before the
  // first opcode.
  int finalDepth = 0;
};

// Reads the header and then steps from opcode to opcode by their length bytes, counting open
// scopes. It stops at the first error and keeps the opcodes decoded up to there.
Walk WalkPackage(const Bytes &pkg) {
  Walk w;
  if (pkg.size() < 4) {
    w.error = "no header";
    return w;
  }
  // The package header is four bytes: a 24-bit little-endian length that counts the header itself,
  // then the type.
  w.headerLength = pkg[0] | (pkg[1] << 8) | (pkg[2] << 16);
  w.type = pkg[3];
  if (w.headerLength != pkg.size()) {
    w.error = "header length";
    return w;
  }
  size_t off = 4;
  int depth = 0;
  while (off < pkg.size()) {
    // An opcode needs two header bytes, so a single byte left at the end must be caught before the
    // length byte is read.
    if (off + 2 > pkg.size()) {
      w.error = "truncated header";
      break;
    }
    // The second byte holds two things: the length in the low seven bits and the scope flag in bit
    // 7. 0x82 is a two-byte opcode that opens a scope.
    uint8_t len = pkg[off + 1] & 0x7f;
    bool scope = (pkg[off + 1] & 0x80) != 0;
    // The length includes the two header bytes. With a length of 0 the offset would stand still
    // and the loop would not end.
    if (len < 2) {
      w.error = "length below 2";
      break;
    }
    if (off + len > pkg.size()) {
      w.error = "runs past end";
      break;
    }
    // The depth drops before the END is recorded and rises after an opener is recorded, which puts
    // both at the same level. An END at depth 0 has nothing to close.
    if (pkg[off] == EFI_IFR_END_OP) {
      if (depth == 0) {
        w.error = "stray END";
        break;
      }
      --depth;
    }
    w.ops.push_back({off, pkg[off], len, scope, depth});
    if (scope) ++depth;
    off += len;
  }
  w.finalDepth = depth;
  // The earlier error wins: a walk that broke off inside a scope is not reported as unbalanced as
  // well.
  if (w.error.empty() && depth != 0) w.error = "unbalanced";
  return w;
}

// Reads a little-endian number of up to eight bytes: E8 07 gives 0x07E8. Because of at(), a field
// past the end throws and fails the test instead of reading foreign memory.
uint64_t Le(const Bytes &b, size_t off, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t(b.at(off + i)) << (8 * i);
  return v;
}

// A GUID that would run past the end gives false, so the function can also be asked about opcodes
// too short to hold one. The raw comparison works because the struct on a little-endian host has
// the same byte layout as in IFR.
bool GuidAt(const Bytes &b, size_t off, const EFI_GUID &g) {
  return off + sizeof(EFI_GUID) <= b.size() && std::memcmp(b.data() + off, &g, sizeof(EFI_GUID)) == 0;
}

// The bytes of the single opcode a builder emitted first.
Bytes FirstOp(const IfrBuilder &b) {
  // Opcodes() has no package header, so the first opcode starts at index 0. The mask removes the
  // scope bit, without which an open opcode would seem 128 bytes longer.
  const Bytes &ops = b.Opcodes();
  return Bytes(ops.begin(), ops.begin() + (ops.at(1) & 0x7f));
}

// Offsets count from the start of the opcode, so the first field after the two header bytes is at
// 2.
struct Field {
  size_t offset;
  size_t width;
  uint64_t value;
};

// Uses EXPECT, so one wrong field does not hide the others; the offset in the message tells them
// apart.
void ExpectFields(const Bytes &op, const std::vector<Field> &fields, const std::string &what) {
  for (const auto &f : fields) EXPECT_EQ(Le(op, f.offset, f.width), f.value) << what << " at offset " << f.offset;
}

// In order: prompt, help, question id, varstore id, offset in the varstore, flags. The values are
// all different, so two fields in the wrong order show up.
const Question kQ{0x1111, 0x2222, 0x3333, 0x0004, 0x0055, EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED};
// The same question as it must appear in the bytes. The flags are 0x04 | 0x10 = 0x14 at offset 12,
// so whatever a question opcode adds starts at 13.
const std::vector<Field> kQuestionHeader = {{2, 2, 0x1111}, {4, 2, 0x2222}, {6, 2, 0x3333}, {8, 2, 4}, {10, 2, 0x55}, {12, 1, 0x14}};

}  // namespace

TEST(IfrBuilder, FormSetPackageHeaderAndClassGuids) {
  IfrBuilder b;
  b.FormSet(kFormSetGuid, 7, 8, {gEfiHiiPlatformSetupFormsetGuid, kOtherGuid}).Form(1, 9).Subtitle(10);
  Bytes pkg = b.Finish();

  Walk w = WalkPackage(pkg);
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.type, EFI_HII_PACKAGE_FORMS);
  ASSERT_EQ(w.ops.size(), 5u);  // FORM_SET FORM SUBTITLE END END: Finish closed both scopes
  EXPECT_EQ(w.ops[3].opcode, EFI_IFR_END_OP);
  EXPECT_EQ(w.ops[4].opcode, EFI_IFR_END_OP);
  EXPECT_EQ(w.ops[4].depth, 0);

  Bytes fs(pkg.begin() + 4, pkg.begin() + 4 + w.ops[0].length);
  EXPECT_EQ(fs[0], EFI_IFR_FORM_SET_OP);
  // The fixed part is 23 bytes and each class GUID adds 16, so two give 55; with the scope bit the
  // byte is 0xB7.
  EXPECT_EQ(fs[1], 0x80 | (23 + 2 * 16));
  EXPECT_TRUE(GuidAt(fs, 2, kFormSetGuid));
  // The field at offset 22 is the number of class GUIDs, which must match the two that follow from
  // offset 23.
  ExpectFields(fs, {{18, 2, 7}, {20, 2, 8}, {22, 1, 2}}, "FORM_SET");
  EXPECT_TRUE(GuidAt(fs, 23, gEfiHiiPlatformSetupFormsetGuid));
  EXPECT_TRUE(GuidAt(fs, 39, kOtherGuid));

  // Op offsets already include the package header, so nothing is added to them here.
  Bytes form(pkg.begin() + w.ops[1].offset, pkg.begin() + w.ops[1].offset + 6);
  EXPECT_EQ(form[1], 0x80 | 6);
  ExpectFields(form, {{2, 2, 1}, {4, 2, 9}}, "FORM");

  // FORM_MAP: the form id, then one 18-byte {title, method GUID} record per method.
  IfrBuilder map;
  map.FormMap(0x0102, {{0x21, kOtherGuid}, {0x22, tools::kStandardFormGuid}});
  Bytes fm = FirstOp(map);
  EXPECT_EQ(fm[0], EFI_IFR_FORM_MAP_OP);
  EXPECT_EQ(fm.size(), 4u + 2 * 18);
  EXPECT_EQ(map.Depth(), 1u);
  // The second record starts 18 bytes after the first, at 4 + 18 = 22, which puts its GUID at 24.
  ExpectFields(fm, {{2, 2, 0x0102}, {4, 2, 0x21}, {22, 2, 0x22}}, "FORM_MAP");
  EXPECT_TRUE(GuidAt(fm, 6, kOtherGuid));
  EXPECT_TRUE(GuidAt(fm, 24, tools::kStandardFormGuid));
}

// One table row per opcode, each emitted into a fresh builder. Rows marked as questions are
// checked for the common question header too, so their own fields begin at offset 13.
TEST(IfrBuilder, StatementsAndQuestionsHaveUefiSizesAndFieldsAtTheirOffsets) {
  struct Case {
    const char *name;
    std::function<void(IfrBuilder &)> emit;
    uint8_t opcode;
    uint8_t length;
    // The opcode is expected to open a scope by itself. The length column leaves that bit out.
    bool scope;
    bool question;
    std::vector<Field> fields;
  };
  // Question lengths are the 13 header bytes plus the opcode's own data: PASSWORD adds two 16-bit
  // sizes and comes to 17, ONE_OF adds a flags byte and three one-byte limits and also comes to
  // 17.
  const std::vector<Case> cases = {
      {"SUBTITLE", [](IfrBuilder &b) { b.Subtitle(5, 6, EFI_IFR_FLAGS_HORIZONTAL); }, EFI_IFR_SUBTITLE_OP, 7, false, false,
       {{2, 2, 5}, {4, 2, 6}, {6, 1, 1}}},
      {"TEXT", [](IfrBuilder &b) { b.Text(5, 6, 7); }, EFI_IFR_TEXT_OP, 8, false, false, {{2, 2, 5}, {4, 2, 6}, {6, 2, 7}}},
      {"RESET_BUTTON", [](IfrBuilder &b) { b.ResetButton(5, 6, EFI_HII_DEFAULT_CLASS_MANUFACTURING); }, EFI_IFR_RESET_BUTTON_OP, 8,
       false, false, {{2, 2, 5}, {4, 2, 6}, {6, 2, 1}}},
      {"IMAGE", [](IfrBuilder &b) { b.Image(0x42); }, EFI_IFR_IMAGE_OP, 4, false, false, {{2, 2, 0x42}}},
      {"ACTION", [](IfrBuilder &b) { b.Action(kQ, 0x99); }, EFI_IFR_ACTION_OP, 15, false, true, {{13, 2, 0x99}}},
      {"ACTION_1", [](IfrBuilder &b) { b.Action1(kQ); }, EFI_IFR_ACTION_OP, 13, false, true, {}},
      {"ONE_OF", [](IfrBuilder &b) { b.OneOf(kQ, EFI_IFR_NUMERIC_SIZE_1, 0, 3, 1); }, EFI_IFR_ONE_OF_OP, 17, true, true,
       {{13, 1, 0}, {14, 1, 0}, {15, 1, 3}, {16, 1, 1}}},
      {"ONE_OF_OPTION", [](IfrBuilder &b) { b.OneOfOption(0x77, EFI_IFR_OPTION_DEFAULT, IfrValue::U16(0x1234)); },
       EFI_IFR_ONE_OF_OPTION_OP, 8, false, false, {{2, 2, 0x77}, {4, 1, 0x10}, {5, 1, EFI_IFR_TYPE_NUM_SIZE_16}, {6, 2, 0x1234}}},
      {"CHECKBOX", [](IfrBuilder &b) { b.Checkbox(kQ, EFI_IFR_CHECKBOX_DEFAULT); }, EFI_IFR_CHECKBOX_OP, 14, false, true,
       {{13, 1, 1}}},
      {"PASSWORD", [](IfrBuilder &b) { b.Password(kQ, 6, 20); }, EFI_IFR_PASSWORD_OP, 17, false, true, {{13, 2, 6}, {15, 2, 20}}},
      {"STRING", [](IfrBuilder &b) { b.String(kQ, 1, 32, EFI_IFR_STRING_MULTI_LINE); }, EFI_IFR_STRING_OP, 16, false, true,
       {{13, 1, 1}, {14, 1, 32}, {15, 1, 1}}},
      {"ORDERED_LIST", [](IfrBuilder &b) { b.OrderedList(kQ, 8, EFI_IFR_UNIQUE_SET); }, EFI_IFR_ORDERED_LIST_OP, 15, true, true,
       {{13, 1, 8}, {14, 1, 1}}},
      {"DATE", [](IfrBuilder &b) { b.Date(kQ, QF_DATE_STORAGE_TIME); }, EFI_IFR_DATE_OP, 14, false, true, {{13, 1, 0x10}}},
      {"TIME", [](IfrBuilder &b) { b.Time(kQ, QF_TIME_STORAGE_WAKEUP); }, EFI_IFR_TIME_OP, 14, false, true, {{13, 1, 0x20}}},
  };
  for (const auto &c : cases) {
    IfrBuilder b;
    c.emit(b);
    Bytes op = FirstOp(b);
    EXPECT_EQ(op[0], c.opcode) << c.name;
    EXPECT_EQ(op.size(), c.length) << c.name;
    EXPECT_EQ((b.Opcodes()[1] & 0x80) != 0, c.scope) << c.name;
    // The builder's own count of open scopes must agree with the bit it wrote; otherwise Finish()
    // would add the wrong number of ENDs.
    EXPECT_EQ(b.Depth(), c.scope ? 1u : 0u) << c.name;
    if (c.question) ExpectFields(op, kQuestionHeader, c.name);
    ExpectFields(op, c.fields, c.name);
  }
}

TEST(IfrBuilder, NumericAndOneOfCarryLimitsOfTheirStorageSize) {
  const uint8_t sizes[] = {EFI_IFR_NUMERIC_SIZE_1, EFI_IFR_NUMERIC_SIZE_2, EFI_IFR_NUMERIC_SIZE_4, EFI_IFR_NUMERIC_SIZE_8};
  for (uint8_t sizeFlag : sizes) {
    // The size flags run from 0 to 3 and stand for powers of two: 1, 2, 4 and 8 bytes.
    size_t s = size_t{1} << sizeFlag;
    // Eight bytes need a constant of their own, because shifting a 64-bit one by 64 is undefined.
    // The other sizes use two below the power of two, 254 for one byte, which needs the full width
    // but is not all ones.
    uint64_t max = s == 8 ? 0x8877665544332211ull : (uint64_t{1} << (8 * s)) - 2;
    for (uint8_t opcode : {EFI_IFR_NUMERIC_OP, EFI_IFR_ONE_OF_OP}) {
      IfrBuilder b;
      uint8_t flags = sizeFlag | EFI_IFR_DISPLAY_UINT_HEX;
      if (opcode == EFI_IFR_NUMERIC_OP) b.Numeric(kQ, flags, 1, max, 3);
      else b.OneOf(kQ, flags, 1, max, 3);
      Bytes op = FirstOp(b);
      std::string what = "opcode " + std::to_string(opcode) + " size " + std::to_string(s);
      // Question header and flags take 14 bytes, followed by minimum, maximum and step of s bytes
      // each: 17, 20, 26 and 38 in total.
      EXPECT_EQ(op.size(), 14 + 3 * s) << what;
      ExpectFields(op, kQuestionHeader, what);
      // The limits have no padding, so their offsets move with the size: 14, 18 and 22 for four
      // bytes, but 14, 22 and 30 for eight.
      ExpectFields(op, {{13, 1, flags}, {14, s, 1}, {14 + s, s, max}, {14 + 2 * s, s, 3}}, what);
    }
  }
  // The width-specific helpers pick the size flag themselves.
  IfrBuilder b;
  b.NumericU32(kQ, 10, 100000, 5);
  ExpectFields(FirstOp(b), {{13, 1, EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_DEC}, {14, 4, 10}, {18, 4, 100000}, {22, 4, 5}},
               "NumericU32");
}

// The five variants share one opcode and differ by length alone: 13 bytes for the bare question,
// then a form id, a question id, a GUID and a string id are added one after another, up to 35.
TEST(IfrBuilder, RefOfEveryLength) {
  struct Case {
    std::function<void(IfrBuilder &)> emit;
    uint8_t length;
    std::vector<Field> fields;
    bool hasGuid;
  };
  const std::vector<Case> cases = {
      {[](IfrBuilder &b) { b.Ref5(kQ); }, 13, {}, false},
      {[](IfrBuilder &b) { b.Ref(kQ, 0x0A0B); }, 15, {{13, 2, 0x0A0B}}, false},
      {[](IfrBuilder &b) { b.Ref2(kQ, 0x0A0B, 0x0C0D); }, 17, {{13, 2, 0x0A0B}, {15, 2, 0x0C0D}}, false},
      {[](IfrBuilder &b) { b.Ref3(kQ, 0x0A0B, 0x0C0D, kOtherGuid); }, 33, {{13, 2, 0x0A0B}, {15, 2, 0x0C0D}}, true},
      {[](IfrBuilder &b) { b.Ref4(kQ, 0x0A0B, 0x0C0D, kOtherGuid, 0x0E0F); }, 35,
       {{13, 2, 0x0A0B}, {15, 2, 0x0C0D}, {33, 2, 0x0E0F}}, true},
  };
  for (const auto &c : cases) {
    IfrBuilder b;
    c.emit(b);
    Bytes op = FirstOp(b);
    std::string what = "REF of " + std::to_string(c.length);
    EXPECT_EQ(op[0], EFI_IFR_REF_OP) << what;
    EXPECT_EQ(op.size(), c.length) << what;
    ExpectFields(op, kQuestionHeader, what);
    ExpectFields(op, c.fields, what);
    // For the variants up to 17 bytes the GUID would end past the opcode, so GuidAt() returns
    // false, as those rows expect.
    EXPECT_EQ(GuidAt(op, 17, kOtherGuid), c.hasGuid) << what;
  }
}

// Mixes the ways to close a scope: EndScope(), a guard that goes out of its block, With() around a
// lambda, and Finish() for what is left. The depth is checked between the steps and the whole
// nesting at the end.
TEST(IfrBuilder, NestedScopesStayBalancedAndGuardsCloseTheirOwnScope) {
  IfrBuilder b;
  b.FormSet(kFormSetGuid, 1, 2).Form(1, 3);
  b.SuppressIf().EqIdVal(0x10, 1);
  b.GrayOutIf().True();
  {
    // The guard needs a name: as a temporary it would close the checkbox at the end of this
    // statement. Five scopes are open then: form set, form, SUPPRESS_IF, GRAYOUT_IF and the
    // checkbox.
    auto checkbox = b.Checkbox({4, 5, 0x11, 1, 0, 0}).Guard();
    EXPECT_EQ(b.Depth(), 5u);
    b.CheckboxSwitch().Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Bool(true));
    b.InconsistentIf(6).This().Zero().Equal();  // left open: the guard closes it too
  }
  // Two scopes were closed on leaving the block, INCONSISTENT_IF and the checkbox, which brings
  // the depth from 6 to 4.
  EXPECT_EQ(b.Depth(), 4u);
  b.EndScope().EndScope();  // GRAYOUT_IF, SUPPRESS_IF
  // TEXT opens no scope by itself; With() opens one for the lambda and closes it afterwards, so
  // the depth is 2 before and after.
  b.Text(7).With([](IfrBuilder &t) { t.Locked(); });
  EXPECT_EQ(b.Depth(), 2u);
  b.EndScope();
  Bytes pkg = b.Finish();

  Walk w = WalkPackage(pkg);
  ASSERT_EQ(w.error, "");
  std::vector<std::pair<uint8_t, int>> seen;
  for (const auto &op : w.ops) seen.emplace_back(op.opcode, op.depth);
  // An END carries the level of the opcode it closes. The run of 5, 4, 3, 2 closes
  // INCONSISTENT_IF, CHECKBOX, GRAYOUT_IF and SUPPRESS_IF, from the inside out.
  const std::vector<std::pair<uint8_t, int>> expected = {
      {EFI_IFR_FORM_SET_OP, 0}, {EFI_IFR_FORM_OP, 1},   {EFI_IFR_SUPPRESS_IF_OP, 2}, {EFI_IFR_EQ_ID_VAL_OP, 3},
      {EFI_IFR_GRAY_OUT_IF_OP, 3}, {EFI_IFR_TRUE_OP, 4}, {EFI_IFR_CHECKBOX_OP, 4},  {EFI_IFR_GUID_OP, 5},
      {EFI_IFR_DEFAULT_OP, 5},   {EFI_IFR_INCONSISTENT_IF_OP, 5}, {EFI_IFR_THIS_OP, 6}, {EFI_IFR_ZERO_OP, 6},
      {EFI_IFR_EQUAL_OP, 6},     {EFI_IFR_END_OP, 5},   {EFI_IFR_END_OP, 4},        {EFI_IFR_END_OP, 3},
      {EFI_IFR_END_OP, 2},       {EFI_IFR_TEXT_OP, 2},  {EFI_IFR_LOCKED_OP, 3},     {EFI_IFR_END_OP, 2},
      {EFI_IFR_END_OP, 1},       {EFI_IFR_END_OP, 0},
  };
  EXPECT_EQ(seen, expected);
  // Open() set the scope bit of the CHECKBOX and the TEXT in place.
  EXPECT_TRUE(w.ops[6].scope);
  EXPECT_TRUE(w.ops[17].scope);
  EXPECT_FALSE(w.ops[7].scope);

  IfrBuilder empty;
  EXPECT_THROW(empty.EndScope(), std::logic_error);
  // Open() changes the last opcode, so it needs one to have been emitted.
  EXPECT_THROW(empty.Open(), std::logic_error);
}

TEST(IfrBuilder, DefaultStoreAndDefaultsOfEveryValueType) {
  IfrBuilder store;
  store.DefaultStore(0x31, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  Bytes ds = FirstOp(store);
  EXPECT_EQ(ds[0], EFI_IFR_DEFAULTSTORE_OP);
  EXPECT_EQ(ds.size(), sizeof(EFI_IFR_DEFAULTSTORE));
  ExpectFields(ds, {{2, 2, 0x31}, {4, 2, 1}}, "DEFAULTSTORE");

  EFI_GUID g = kOtherGuid;
  struct Case {
    IfrValue value;
    uint8_t type;
    size_t size;
  };
  const std::vector<Case> cases = {
      {IfrValue::U8(0xAB), EFI_IFR_TYPE_NUM_SIZE_8, 1},       {IfrValue::U16(0xABCD), EFI_IFR_TYPE_NUM_SIZE_16, 2},
      {IfrValue::U32(0x01020304), EFI_IFR_TYPE_NUM_SIZE_32, 4}, {IfrValue::U64(~0ull), EFI_IFR_TYPE_NUM_SIZE_64, 8},
      {IfrValue::Bool(true), EFI_IFR_TYPE_BOOLEAN, 1},         {IfrValue::Time(23, 59, 58), EFI_IFR_TYPE_TIME, 3},
      {IfrValue::Date(2024, 2, 29), EFI_IFR_TYPE_DATE, 4},     {IfrValue::String(0x55), EFI_IFR_TYPE_STRING, 2},
      {IfrValue::Ref(1, 2, g, 3), EFI_IFR_TYPE_REF, 22},       {IfrValue::Buffer({1, 2, 3}), EFI_IFR_TYPE_BUFFER, 3},
  };
  for (const auto &c : cases) {
    IfrBuilder b;
    b.Default(0x20, c.value);
    Bytes op = FirstOp(b);
    std::string what = "DEFAULT type " + std::to_string(c.type);
    EXPECT_EQ(op[0], EFI_IFR_DEFAULT_OP) << what;
    // Five bytes come before the value: the opcode header, the default id and the type. A 22-byte
    // reference thus makes an opcode of 27 bytes.
    EXPECT_EQ(op.size(), 5 + c.size) << what;
    ExpectFields(op, {{2, 2, 0x20}, {4, 1, c.type}}, what);
    EXPECT_EQ(Bytes(op.begin() + 5, op.end()), c.value.bytes) << what;
  }
  // The year is the only field of more than one byte: 2024 is 0x07E8 and is stored as E8 07.
  EXPECT_EQ(IfrValue::Date(2024, 2, 29).bytes, (Bytes{0xE8, 0x07, 2, 29}));
  EXPECT_EQ(IfrValue::Ref(1, 2, g, 3).bytes.size(), sizeof(EFI_HII_REF));

  // A default from an expression: DEFAULT_2 { VALUE { UINT8 5 } }, both scopes closed.
  IfrBuilder e;
  e.NumericU32(kQ, 0, 10).Open();
  e.DefaultExpr(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_OTHER, [](IfrBuilder &x) { x.Uint8(5); });
  // DefaultExpr() closed DEFAULT and VALUE itself, so what remains open is the numeric question
  // opened by hand.
  EXPECT_EQ(e.Depth(), 1u);
  Walk w = WalkPackage(e.Finish());
  ASSERT_EQ(w.error, "");
  std::vector<std::pair<uint8_t, uint8_t>> seen;  // opcode, length byte
  // Offsets from the first Finish() are used as indexes into this second result, so calling
  // Finish() again must give the same layout and not add the closing ENDs twice.
  Bytes all = e.Finish();
  for (const auto &op : w.ops) seen.emplace_back(op.opcode, all[op.offset + 1]);
  // Length bytes are compared with their scope bit here. NUMERIC has 14 + 3 * 4 = 26 bytes, and
  // the three ENDs close VALUE, DEFAULT and NUMERIC.
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {
      {EFI_IFR_NUMERIC_OP, 0x80 | 26}, {EFI_IFR_DEFAULT_OP, 0x80 | 5}, {EFI_IFR_VALUE_OP, 0x80 | 2},
      {EFI_IFR_UINT8_OP, 3},           {EFI_IFR_END_OP, 2},            {EFI_IFR_END_OP, 2},
      {EFI_IFR_END_OP, 2},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(all[w.ops[1].offset + 4], EFI_IFR_TYPE_OTHER);
}

TEST(IfrBuilder, VarstoreKindsLayOutTheirFields) {
  IfrBuilder buffer;
  buffer.Varstore(kOtherGuid, 0x1234, 0x0200, "Setup");
  Bytes vs = FirstOp(buffer);
  EXPECT_EQ(vs[0], EFI_IFR_VARSTORE_OP);
  // The name is stored in ASCII with its terminator: 22 fixed bytes plus the 6 of "Setup".
  EXPECT_EQ(vs.size(), 22u + 6);
  EXPECT_TRUE(GuidAt(vs, 2, kOtherGuid));
  // This kind has its GUID first, at offset 2, with the id after it at 18. The EFI and name/value
  // kinds below put the id at 2 and the GUID at 4, so their offsets cannot be shared.
  ExpectFields(vs, {{18, 2, 0x1234}, {20, 2, 0x0200}}, "VARSTORE");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&vs[22])), "Setup");
  // The string comparison stops at the first null; this line shows that the null is the last byte
  // and nothing follows it.
  EXPECT_EQ(vs.back(), 0);

  IfrBuilder efi;
  efi.VarstoreEfi(0x0102, kOtherGuid, 0x7, 0x0040, "Boot");
  Bytes ve = FirstOp(efi);
  EXPECT_EQ(ve[0], EFI_IFR_VARSTORE_EFI_OP);
  EXPECT_EQ(ve.size(), 26u + 5);
  EXPECT_TRUE(GuidAt(ve, 4, kOtherGuid));
  ExpectFields(ve, {{2, 2, 0x0102}, {20, 4, 7}, {24, 2, 0x40}}, "VARSTORE_EFI");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&ve[26])), "Boot");

  IfrBuilder nv;
  nv.VarstoreNameValue(0x0203, kOtherGuid);
  Bytes vn = FirstOp(nv);
  EXPECT_EQ(vn[0], EFI_IFR_VARSTORE_NAME_VALUE_OP);
  EXPECT_EQ(vn.size(), sizeof(EFI_IFR_VARSTORE_NAME_VALUE));
  EXPECT_TRUE(GuidAt(vn, 4, kOtherGuid));
  ExpectFields(vn, {{2, 2, 0x0203}}, "VARSTORE_NAME_VALUE");

  IfrBuilder dev;
  dev.VarstoreDevice(0x4321);
  Bytes vd = FirstOp(dev);
  EXPECT_EQ(vd[0], EFI_IFR_VARSTORE_DEVICE_OP);
  EXPECT_EQ(vd.size(), 4u);
  ExpectFields(vd, {{2, 2, 0x4321}}, "VARSTORE_DEVICE");
}

// Emits a long chain of opcodes into one stream and compares codes and lengths with a table in the
// same order. A new call in the chain needs its entry at the same place, and the fixed indexes
// further down then have to move with it.
TEST(IfrBuilder, ExpressionsAndTagsEmitOpcodesInOrderWithTheirOperands) {
  IfrBuilder b;
  b.EqIdVal(0x10, 0x20).EqIdId(0x10, 0x11).EqIdValList(0x12, {1, 2, 3}).QuestionRef1(0x13).QuestionRef2()
      .QuestionRef3().QuestionRef3(0x21).QuestionRef3(0x21, kOtherGuid).RuleRef(4).StringRef1(0x22).StringRef2().This()
      .Security(kOtherGuid).Get(5, 0x30, EFI_HII_VARSTORE_BUFFER).Set(5, 0x31, EFI_HII_VARSTORE_NAME_VALUE).Uint8(1)
      .Uint16(2).Uint32(3).Uint64(4).True().False().One().Ones().Zero().Undefined().Version().Length().Dup().Not()
      .BitwiseNot().ToBoolean().ToUint().ToUpper().ToLower().ToString(EFI_IFR_STRING_UNSIGNED_HEX).And().Or().Equal()
      .NotEqual().GreaterThan().GreaterEqual().LessThan().LessEqual().BitwiseAnd().BitwiseOr().ShiftLeft().ShiftRight()
      .Add().Subtract().Multiply().Divide().Modulo().Catenate().Match().Match2(kOtherGuid).Conditional().Mid().Token()
      .Find(EFI_IFR_FF_CASE_INSENSITIVE).Span(EFI_IFR_FLAGS_FIRST_NON_MATCHING);
  b.Map([](IfrBuilder &m) { m.Uint8(1).Uint8(10); });
  b.Refresh(3).RefreshId(kOtherGuid).Locked().ModalTag();
  b.Rule(9, [](IfrBuilder &r) { r.True(); });
  b.Read([](IfrBuilder &r) { r.This(); }).Write([](IfrBuilder &w) { w.Set(5, 0, EFI_HII_VARSTORE_BUFFER); });
  b.WarningIf(0x44, 10);
  // DISABLE_IF, NO_SUBMIT_IF and the WARNING_IF before them are left open on purpose. Finish()
  // closes them, which gives the three ENDs at the end of the table.
  b.DisableIf();
  b.NoSubmitIf(0x45);
  Bytes pkg = b.Finish();
  Walk w = WalkPackage(pkg);
  ASSERT_EQ(w.error, "");

  // Numbers rather than the header's constants, so the table does not follow a mistake in a
  // constant. The lengths have the scope bit removed: the list of three values takes 6 + 3 * 2 =
  // 12 bytes.
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {
      {0x12, 6}, {0x13, 6}, {0x14, 12}, {0x40, 4}, {0x41, 2}, {0x51, 2}, {0x51, 4}, {0x51, 20}, {0x3f, 3}, {0x4e, 4},
      {0x4f, 2}, {0x58, 2}, {0x60, 18}, {0x2b, 7}, {0x2c, 7}, {0x42, 3}, {0x43, 4}, {0x44, 6},  {0x45, 10}, {0x46, 2},
      {0x47, 2}, {0x53, 2}, {0x54, 2},  {0x52, 2}, {0x55, 2}, {0x28, 2}, {0x56, 2}, {0x57, 2},  {0x17, 2},  {0x37, 2},
      {0x4a, 2}, {0x48, 2}, {0x21, 2},  {0x20, 2}, {0x49, 3}, {0x15, 2}, {0x16, 2}, {0x2f, 2},  {0x30, 2},  {0x31, 2},
      {0x32, 2}, {0x33, 2}, {0x34, 2},  {0x35, 2}, {0x36, 2}, {0x38, 2}, {0x39, 2}, {0x3a, 2},  {0x3b, 2},  {0x3c, 2},
      {0x3d, 2}, {0x3e, 2}, {0x5e, 2},  {0x2a, 2}, {0x64, 18}, {0x50, 2}, {0x4b, 2}, {0x4d, 2}, {0x4c, 3},  {0x59, 3},
      {0x22, 2}, {0x42, 3}, {0x42, 3},  {0x29, 2}, {0x1d, 3}, {0x62, 18}, {0x0b, 2}, {0x61, 2}, {0x18, 3},  {0x46, 2},
      {0x29, 2}, {0x2d, 2}, {0x58, 2},  {0x29, 2}, {0x2e, 2}, {0x2c, 7},  {0x29, 2}, {0x63, 5}, {0x1e, 2},  {0x10, 4},
      {0x29, 2}, {0x29, 2}, {0x29, 2},
  };
  std::vector<std::pair<uint8_t, uint8_t>> seen;
  for (const auto &op : w.ops) seen.emplace_back(op.opcode, op.length);
  EXPECT_EQ(seen, expected);

  auto opAt = [&](size_t i) { return Bytes(pkg.begin() + w.ops[i].offset, pkg.begin() + w.ops[i].offset + w.ops[i].length); };
  ExpectFields(opAt(0), {{2, 2, 0x10}, {4, 2, 0x20}}, "EQ_ID_VAL");
  ExpectFields(opAt(2), {{2, 2, 0x12}, {4, 2, 3}, {6, 2, 1}, {8, 2, 2}, {10, 2, 3}}, "EQ_ID_VAL_LIST");
  ExpectFields(opAt(7), {{2, 2, 0x21}}, "QUESTION_REF3_3");
  EXPECT_TRUE(GuidAt(opAt(7), 4, kOtherGuid));
  ExpectFields(opAt(14), {{2, 2, 5}, {4, 2, 0x31}, {6, 1, EFI_HII_VARSTORE_NAME_VALUE}}, "SET");
  ExpectFields(opAt(18), {{2, 8, 4}}, "UINT64");
  ExpectFields(opAt(77), {{2, 2, 0x44}, {4, 1, 10}}, "WARNING_IF");
  // These are the seven openers, MAP, RULE, READ, WRITE, WARNING_IF, DISABLE_IF and NO_SUBMIT_IF,
  // matching the seven ENDs. The table cannot show their scope bit, so it is checked here.
  for (size_t i : {60u, 68u, 71u, 74u, 77u, 78u, 79u}) EXPECT_TRUE(w.ops[i].scope) << "opcode " << int(w.ops[i].opcode);
}

TEST(IfrBuilder, GuidOpcodesCarryPayloadAndExtendedOpcodes) {
  struct Case {
    std::function<void(IfrBuilder &)> emit;
    uint8_t ext;
    uint16_t value;
  };
  const std::vector<Case> cases = {
      {[](IfrBuilder &b) { b.GuidLabel(0x1001); }, tools::kExtOpLabel, 0x1001},
      {[](IfrBuilder &b) { b.GuidClass(0x0003); }, tools::kExtOpClass, 0x0003},
      {[](IfrBuilder &b) { b.GuidSubclass(0x0002, kOtherGuid); }, tools::kExtOpSubclass, 0x0002},
  };
  for (const auto &c : cases) {
    IfrBuilder b;
    c.emit(b);
    Bytes op = FirstOp(b);
    EXPECT_EQ(op[0], EFI_IFR_GUID_OP);
    EXPECT_EQ(op.size(), 21u);
    // The extended opcode follows the 16-byte GUID at 18 and its 16-bit value is at 19, which
    // makes 21 bytes in all.
    ExpectFields(op, {{18, 1, c.ext}, {19, 2, c.value}}, "extension " + std::to_string(c.ext));
  }
  IfrBuilder sub;
  sub.GuidSubclass(2, kOtherGuid);
  EXPECT_TRUE(GuidAt(FirstOp(sub), 2, kOtherGuid));

  IfrBuilder raw;
  raw.Guid(kOtherGuid, {9, 8, 7, 6});
  EXPECT_EQ(FirstOp(raw).size(), 22u);
  // The payload must keep its order: 9, 8, 7, 6 read as a little-endian number is 0x06070809.
  EXPECT_EQ(Le(FirstOp(raw), 18, 4), 0x06070809u);

  IfrBuilder sw;
  sw.CheckboxSwitch();
  const Bytes expectedGuid = {0xf0, 0x1b, 0xde, 0x7f, 0x36, 0xd9, 0x50, 0x4e, 0xae, 0xf6, 0x56, 0xa1, 0x6d, 0x46, 0x1c, 0xb6};
  Bytes op = FirstOp(sw);
  // Two header bytes and the GUID, with no payload: here the GUID alone carries the meaning.
  EXPECT_EQ(op.size(), 18u);
  EXPECT_EQ(Bytes(op.begin() + 2, op.end()), expectedGuid);
}

// The length has seven bits, so an opcode ends at 127 bytes. Sixty-one values would take 6 + 122 =
// 128, and a name of 105 characters 22 + 105 + 1 = 128.
TEST(IfrBuilder, RefusesWhatIfrCannotHold) {
  IfrBuilder b;
  EXPECT_NO_THROW(b.EqIdValList(1, std::vector<uint16_t>(60)));  // 126 bytes
  EXPECT_THROW(b.EqIdValList(1, std::vector<uint16_t>(61)), std::length_error);
  // Four class GUIDs would fit by length, 23 + 64 = 87 bytes, so it is their number that is
  // refused.
  EXPECT_THROW(b.FormSet(kFormSetGuid, 1, 2, {kOtherGuid, kOtherGuid, kOtherGuid, kOtherGuid}), std::length_error);
  EXPECT_THROW(b.Varstore(kOtherGuid, 1, 1, std::string(105, 'x')), std::length_error);
  EXPECT_EQ(b.Opcodes().size(), 126u);  // nothing of the refused opcodes was written
}

// Each block damages one thing in a small form set and checks the resulting error, so parser tests
// can rely on these helpers for exactly that fault.
TEST(IfrBuilder, BrokenPackageHelpersProduceExactlyTheIntendedFault) {
  // Returns a builder with the form set and the form still open, so Finish() adds two ENDs unless
  // it is told not to.
  auto base = [] {
    IfrBuilder b;
    b.FormSet(kFormSetGuid, 1, 2).Form(1, 3);
    return b;
  };

  {  // a wrong length keeps the bytes and the scope bit
    IfrBuilder b = base();
    b.Checkbox(kQ).Open().WithLength(5);
    b.EndScope();
    Bytes pkg = b.Finish();
    // Package header, FORM_SET with 23 bytes plus one default class GUID of 16, then FORM with 6:
    // the checkbox starts at 49.
    size_t at = 4 + 23 + 16 + 6;
    EXPECT_EQ(pkg[at], EFI_IFR_CHECKBOX_OP);
    EXPECT_EQ(pkg[at + 1], 0x80 | 5);
    // The checkbox still takes its 14 bytes although its length now says 5; three ENDs bring the
    // total to 69.
    EXPECT_EQ(pkg.size(), 4u + 39 + 6 + 14 + 2 + 2 + 2);
  }
  {  // length 0 or 1 never lets a walk move on
    IfrBuilder b = base();
    b.Text(1).WithLength(0);
    EXPECT_EQ(WalkPackage(b.Finish()).error, "length below 2");
  }
  {  // an unknown opcode is well formed but unknown
    IfrBuilder b = base();
    b.RawOp(0x7e, {1, 2, 3});
    Walk w = WalkPackage(b.Finish());
    ASSERT_EQ(w.error, "");
    EXPECT_EQ(w.ops[2].opcode, 0x7e);
    EXPECT_EQ(w.ops[2].length, 5);
  }
  {  // a raw opcode can lie about its length and open a scope
    IfrBuilder b = base();
    // The opcode really has four bytes, but its length byte says 120, more than the rest of the
    // package holds.
    b.RawOp(EFI_IFR_SUBTITLE_OP, {1, 0}, true, 120);
    EXPECT_EQ(b.Depth(), 3u);
    EXPECT_EQ(WalkPackage(b.Finish()).error, "runs past end");
  }
  {  // raw bytes are taken verbatim and do not touch scope tracking
    IfrBuilder b = base();
    b.Raw({EFI_IFR_SUPPRESS_IF_OP, 0x82});
    EXPECT_EQ(b.Depth(), 2u);
    // The builder closes the two scopes it knows about, while the walker also counts the one
    // opened by the raw bytes and ends at depth 1.
    EXPECT_EQ(WalkPackage(b.Finish()).error, "unbalanced");
  }
  {  // a truncated end: the last opcode is cut, the header agrees with the bytes
    IfrBuilder b = base();
    b.Text(1, 2, 3);
    // The scopes stay open so that TEXT is the last opcode and takes the cut: five of its eight
    // bytes remain, while its length still says 8.
    Bytes pkg = b.Finish({.closeOpenScopes = false, .dropTailBytes = 3});
    Walk w = WalkPackage(pkg);
    EXPECT_EQ(w.headerLength, pkg.size());
    EXPECT_EQ(w.error, "runs past end");
  }
  {  // the header claims the cut bytes too
    IfrBuilder b = base();
    Bytes pkg = b.Finish({.dropTailBytes = 1, .lengthCountsDropped = true});
    EXPECT_EQ(Le(pkg, 0, 3), pkg.size() + 1);
    EXPECT_EQ(WalkPackage(pkg).error, "header length");
  }
  {  // missing ENDs
    IfrBuilder b = base();
    Bytes pkg = b.Finish({.closeOpenScopes = false});
    Walk w = WalkPackage(pkg);
    EXPECT_EQ(w.error, "unbalanced");
    EXPECT_EQ(w.finalDepth, 2);
  }
  {  // an END too many
    IfrBuilder b = base();
    // The first two calls close the form and the form set properly; the extra END then stands at
    // depth 0.
    b.EndScope().EndScope().StrayEnd();
    EXPECT_EQ(WalkPackage(b.Finish()).error, "stray END");
  }
  {  // an explicit header length
    IfrBuilder b = base();
    Bytes pkg = b.Finish({.headerLength = 3});
    EXPECT_EQ(Le(pkg, 0, 3), 3u);
    EXPECT_EQ(pkg[3], EFI_HII_PACKAGE_FORMS);
  }
}

// Builds a list from one string table and one form package, then takes it apart again by the
// lengths in the bytes. The string ids are handed to the form set, so table and forms must agree
// on them.
TEST(PackageListBuilder, CombinesFormsAndStringPackagesPerLanguage) {
  tools::StringTable strings;  // en-US and fr-FR
  EFI_STRING_ID main = strings.Add("Main");
  EFI_STRING_ID exit = strings.Add("Exit", "Quitter");
  EFI_STRING_ID settings = strings.Add("Settings");
  // Replaces the French text alone. The input is UTF-8, where the two escaped bytes are one
  // character, and the table returns UTF-16.
  strings.Set(settings, "fr-FR", "Param\xc3\xa8tres");
  EXPECT_EQ(main, 1);
  EXPECT_EQ(exit, 2);
  EXPECT_EQ(*strings.Text(settings, "fr-FR"), u"Paramètres");
  // A string added with one text serves both languages until it is replaced.
  EXPECT_EQ(*strings.Text(main, "fr-FR"), u"Main");
  // Lookups of an unknown id or language give null, while setting the text of an unknown id
  // throws.
  EXPECT_EQ(strings.Text(4, "en-US"), nullptr);
  EXPECT_EQ(strings.Text(1, "de-DE"), nullptr);
  EXPECT_THROW(strings.Set(9, "en-US", "x"), std::out_of_range);

  IfrBuilder forms;
  forms.FormSet(kFormSetGuid, main, exit).Form(1, settings);
  Bytes formPackage = forms.Finish();
  Bytes list = tools::PackageListBuilder(kOtherGuid).AddStrings(strings).AddForms(formPackage).Build();

  EXPECT_TRUE(GuidAt(list, 0, kOtherGuid));
  // The list header is the GUID and a 32-bit length that counts the whole list, so the first
  // package starts at 20.
  ASSERT_EQ(Le(list, 16, 4), list.size());
  // Walk the packages: two string packages, the forms, the end package.
  std::vector<std::pair<size_t, uint8_t>> packages;  // offset, type
  for (size_t off = 20; off < list.size();) {
    uint32_t len = uint32_t(Le(list, off, 3));
    // A package is at least its four-byte header. The assertion also ends the test on a length of
    // 0, with which the loop would not move on.
    ASSERT_GE(len, 4u);
    packages.emplace_back(off, list[off + 3]);
    off += len;
  }
  ASSERT_EQ(packages.size(), 4u);
  EXPECT_EQ(packages[0].second, EFI_HII_PACKAGE_STRINGS);
  EXPECT_EQ(packages[1].second, EFI_HII_PACKAGE_STRINGS);
  EXPECT_EQ(packages[2].second, EFI_HII_PACKAGE_FORMS);
  EXPECT_EQ(packages[3].second, EFI_HII_PACKAGE_END);
  EXPECT_EQ(Bytes(list.begin() + packages[2].first, list.begin() + packages[3].first), formPackage);

  // Each string package holds ids 1..3 as UCS-2 blocks in its own language.
  auto decode = [&](size_t pkg) {
    // The language name is a null-terminated ASCII string after the fixed part of the string
    // package header, at offset 46.
    std::string language(reinterpret_cast<const char *>(&list[pkg + 46]));
    std::vector<std::u16string> texts;
    // The field at offset 8 tells where the string blocks begin, counted from the package start;
    // it depends on the length of the language name.
    size_t off = pkg + Le(list, pkg + 8, 4);
    while (list.at(off) == EFI_HII_SIBT_STRING_UCS2) {
      std::u16string t;
      // Skips the block type byte, then collects 16-bit units up to the null. Ids are not stored:
      // the first block is id 1, the next is id 2.
      for (off += 1; Le(list, off, 2) != 0; off += 2) t.push_back(char16_t(Le(list, off, 2)));
      off += 2;
      texts.push_back(t);
    }
    EXPECT_EQ(list.at(off), EFI_HII_SIBT_END);
    return std::make_pair(language, texts);
  };
  auto [en, enTexts] = decode(packages[0].first);
  auto [fr, frTexts] = decode(packages[1].first);
  EXPECT_EQ(en, "en-US");
  EXPECT_EQ(fr, "fr-FR");
  EXPECT_EQ(enTexts, (std::vector<std::u16string>{u"Main", u"Exit", u"Settings"}));
  EXPECT_EQ(frTexts, (std::vector<std::u16string>{u"Main", u"Quitter", u"Paramètres"}));
}

// Checks a generated form set of 1 MiB by its properties and not against stored bytes: size,
// structure, variety of opcodes and unique ids, then that the same arguments give the same
// package.
TEST(GenerateLargeFormSet, RealisticDeterministicAndWellFormed) {
  const size_t target = size_t{1} << 20;
  Bytes pkg = tools::GenerateLargeFormSet(target, 7);
  // The generator may stop up to 64 bytes short of the target or run up to 4096 bytes over it.
  EXPECT_GE(pkg.size(), target - 64);
  EXPECT_LE(pkg.size(), target + 4096);
  Walk w = WalkPackage(pkg);
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.ops.front().opcode, EFI_IFR_FORM_SET_OP);

  const std::set<uint8_t> questionKinds = {EFI_IFR_ONE_OF_OP, EFI_IFR_CHECKBOX_OP, EFI_IFR_NUMERIC_OP, EFI_IFR_PASSWORD_OP,
                                           EFI_IFR_STRING_OP, EFI_IFR_ORDERED_LIST_OP, EFI_IFR_DATE_OP, EFI_IFR_TIME_OP,
                                           EFI_IFR_ACTION_OP, EFI_IFR_REF_OP};
  std::set<uint8_t> seen;
  std::set<uint8_t> refLengths;
  std::set<uint16_t> questionIds;
  size_t questions = 0;
  for (const auto &op : w.ops) {
    seen.insert(op.opcode);
    if (op.opcode == EFI_IFR_REF_OP) refLengths.insert(op.length);
    if (questionKinds.count(op.opcode)) {
      ++questions;
      // The question id is at offset 6 of the opcode, the same place in all ten kinds, as
      // kQuestionHeader has it.
      questionIds.insert(uint16_t(Le(pkg, op.offset + 6, 2)));
    }
  }
  for (uint8_t kind : questionKinds) EXPECT_TRUE(seen.count(kind)) << "no opcode " << int(kind);
  for (uint8_t extra : {EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP, EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_DEFAULT_OP,
                        EFI_IFR_VARSTORE_OP, EFI_IFR_VARSTORE_EFI_OP, EFI_IFR_VARSTORE_NAME_VALUE_OP, EFI_IFR_DEFAULTSTORE_OP,
                        EFI_IFR_FORM_MAP_OP, EFI_IFR_READ_OP, EFI_IFR_WRITE_OP})
    EXPECT_TRUE(seen.count(extra)) << "no opcode " << int(extra);
  // These are the lengths of the five REF variants, so each one must occur at least once.
  EXPECT_EQ(refLengths, (std::set<uint8_t>{13, 15, 17, 33, 35}));
  EXPECT_GT(questions, 5000u);
  // The set drops duplicates, so a repeated id would make it smaller than the count of questions.
  EXPECT_EQ(questionIds.size(), questions);  // question ids are unique in the form set

  EXPECT_EQ(tools::GenerateLargeFormSet(target, 7), pkg);
  // The second argument must matter: another value gives other bytes for the same target size.
  EXPECT_NE(tools::GenerateLargeFormSet(target, 8), pkg);
  EXPECT_EQ(WalkPackage(tools::GenerateLargeFormSet(300, 1)).error, "");  // tiny targets still give a whole form set

  // The package-list form carries the same forms after one string package per language.
  Bytes list = tools::GenerateLargePackageList(target, 7, kOtherGuid);
  ASSERT_EQ(Le(list, 16, 4), list.size());
  size_t off = 20;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(list[off + 3], EFI_HII_PACKAGE_STRINGS);
    off += Le(list, off, 3);
  }
  EXPECT_EQ(Bytes(list.begin() + off, list.begin() + off + pkg.size()), pkg);
  // After the forms there is just the end package, which is a bare four-byte header.
  EXPECT_EQ(list.size(), off + pkg.size() + 4);
}
