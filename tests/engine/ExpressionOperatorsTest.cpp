// The evaluator's operators, family by family, on real IFR bytes: each case is a VALUE
// expression and the value it must give.
#include "tests/engine/ExpressionFixture.h"

namespace exprtest {
namespace {

// Runs small IFR expressions through the evaluator and compares the outcome with tables of
// expected results, one operator family per test. A row's lambda emits opcodes in postfix order:
// operands first, left before right, then the operator that consumes them. Check handles rows that
// must evaluate with EFI_SUCCESS, and an UNDEFINED result counts among those. Expressions that
// must be refused sit in a separate table in the last test, where the exact error status is
// compared through Status. Strings are registered before each table is built, because the lambdas
// capture their ids by value.
struct Case {
  const char *name;
  IfrBuilder::Body expr;
  uint8_t type;
  uint64_t number = 0;          // for integer and BOOLEAN results
  // Selects the comparison in Check: when non-null, the text is compared and number is ignored,
  // which is why string rows carry a 0 in the number position.
  const char16_t *text = nullptr;   // for STRING results
};

class ExpressionOperatorsTest : public ExpressionTest {
 protected:
  // Evaluates the rows in order and compares status, then type, then content. The status check is
  // an ASSERT, so a row that fails to evaluate ends this table, since its value would mean
  // nothing. It returns from Check alone, and the calling test continues after it. Wrong types or
  // values are EXPECTs, and the later rows still run.
  void Check(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      // Adds the row name to failure messages, which would otherwise point at the same shared line
      // for every row.
      SCOPED_TRACE(c.name);
      Outcome out = Evaluate(c.expr);
      ASSERT_EQ(out.status, EFI_SUCCESS);
      EXPECT_EQ(out.value.Type, c.type);
      // Integer and BOOLEAN type codes are the lowest ones, up to EFI_IFR_TYPE_BOOLEAN. UNDEFINED
      // and OTHER lie above it, so such rows end with the type check and need no expected number.
      if (c.text != nullptr) EXPECT_EQ(Text(out.value), std::u16string(c.text));
      else if (c.type <= EFI_IFR_TYPE_BOOLEAN) EXPECT_EQ(ExprGetUint(&out.value), c.number);
    }
  }
  // Drops the value and keeps the status, for expressions that must fail and so have no result to
  // compare.
  EFI_STATUS Status(const IfrBuilder::Body &expr) { return Evaluate(expr).status; }
};

// UNDEF and OTHER are different outcomes, both with a successful status: an oversized number in
// TO_UINT gives UNDEF, while an unrecognised word in TO_BOOLEAN gives OTHER.
constexpr uint8_t U8 = EFI_IFR_TYPE_NUM_SIZE_8, U16 = EFI_IFR_TYPE_NUM_SIZE_16, U64 = EFI_IFR_TYPE_NUM_SIZE_64,
                  BOOL = EFI_IFR_TYPE_BOOLEAN, STR = EFI_IFR_TYPE_STRING, UNDEF = EFI_IFR_TYPE_UNDEFINED,
                  OTHER = EFI_IFR_TYPE_OTHER;

// Pushed constants keep their own width, but arithmetic and bitwise results are UINT64 even for
// two UINT8 operands: 200 + 100 is 300, not 44. A zero divisor gives UNDEFINED with a successful
// status, not an error.
TEST_F(ExpressionOperatorsTest, ArithmeticIsUnsigned64BitWithTheDocumentedOperandWidths) {
  // The operand width rows use values whose upper bits must be dropped. MULTIPLY sees 2^32 + 2 as
  // 2, so 21 * 2 = 42. MODULO by 2^32 sees a divisor of 0. SHIFT_LEFT by 65 uses 65 mod 64 = 1, so
  // 1 becomes 2. In the bitwise row, 0xF0 & 0x3C = 0x30, and OR with 1 gives 0x31.
  Check({
      {"constants keep their type", [](IfrBuilder &b) { b.Uint16(0xBEEF); }, U16, 0xBEEF},
      {"ONE is a UINT8", [](IfrBuilder &b) { b.One(); }, U8, 1},
      {"VERSION", [](IfrBuilder &b) { b.Version(); }, U16, 0x0231},
      {"ADD wraps", [](IfrBuilder &b) { b.Ones().One().Add(); }, U64, 0},
      {"SUBTRACT wraps", [](IfrBuilder &b) { b.Zero().One().Subtract(); }, U64, ~0ull},
      {"UINT8 operands give UINT64", [](IfrBuilder &b) { b.Uint8(200).Uint8(100).Add(); }, U64, 300},
      {"MULTIPLY takes 32 bits of the right", [](IfrBuilder &b) { b.Uint8(21).Uint64((1ull << 32) + 2).Multiply(); }, U64, 42},
      {"DIVIDE", [](IfrBuilder &b) { b.Uint8(7).Uint8(2).Divide(); }, U64, 3},
      {"MODULO", [](IfrBuilder &b) { b.Uint8(7).Uint8(3).Modulo(); }, U64, 1},
      {"DIVIDE by zero", [](IfrBuilder &b) { b.Uint8(7).Zero().Divide(); }, UNDEF},
      {"MODULO by 2^32 (low bits zero)", [](IfrBuilder &b) { b.Uint8(7).Uint64(1ull << 32).Modulo(); }, UNDEF},
      {"SHIFT_LEFT takes 6 bits", [](IfrBuilder &b) { b.One().Uint8(65).ShiftLeft(); }, U64, 2},
      {"SHIFT_RIGHT", [](IfrBuilder &b) { b.Ones().Uint8(60).ShiftRight(); }, U64, 0xF},
      {"BITWISE_AND/OR", [](IfrBuilder &b) { b.Uint8(0xF0).Uint8(0x3C).BitwiseAnd().Uint8(1).BitwiseOr(); }, U64, 0x31},
      {"BITWISE_NOT", [](IfrBuilder &b) { b.Zero().BitwiseNot(); }, U64, ~0ull},
      {"BOOLEAN counts as a number", [](IfrBuilder &b) { b.True().One().Add(); }, U64, 2},
  });
}

// Comparisons accept operands of different integer widths and treat them as unsigned. A signed
// comparison would read ONES as -1 and fail the first row.
TEST_F(ExpressionOperatorsTest, ComparisonsLogicConditionalAndMap) {
  // The text "abc" is registered twice so that EQUAL has two ids to work with: comparing ids
  // instead of contents would give the wrong answer.
  EFI_STRING_ID abc = Str("abc"), abd = Str("abd"), abc2 = Str("abc");
  // MAP compares its operand with the first half of each pair and yields the second half, type
  // included: 2 meets the pair 2, 20 and gives a UINT8 20. With computed pairs, 2 + 2 = 4 matches
  // the UINT8 4 although the sum is a UINT64, and the result is 7 + 1 = 8 as UINT64. No match is
  // UNDEFINED, not an error.
  Check({
      {"ONES above 1 (unsigned)", [](IfrBuilder &b) { b.Ones().One().GreaterThan(); }, BOOL, 1},
      {"0xFFFFFFFF above UINT8 1", [](IfrBuilder &b) { b.Uint32(0xFFFFFFFF).One().GreaterThan(); }, BOOL, 1},
      {"LESS_THAN is left < right", [](IfrBuilder &b) { b.One().Uint8(2).LessThan(); }, BOOL, 1},
      {"GREATER_EQUAL on equals", [](IfrBuilder &b) { b.Uint8(5).Uint64(5).GreaterEqual(); }, BOOL, 1},
      {"LESS_EQUAL", [](IfrBuilder &b) { b.Uint8(6).Uint8(5).LessEqual(); }, BOOL, 0},
      {"NOT_EQUAL", [](IfrBuilder &b) { b.Uint8(6).Uint8(5).NotEqual(); }, BOOL, 1},
      {"strings by content", [=](IfrBuilder &b) { b.StringRef1(abc).StringRef1(abd).LessThan(); }, BOOL, 1},
      {"equal texts, other tokens", [=](IfrBuilder &b) { b.StringRef1(abc).StringRef1(abc2).Equal(); }, BOOL, 1},
      {"AND", [](IfrBuilder &b) { b.True().False().And(); }, BOOL, 0},
      {"OR", [](IfrBuilder &b) { b.True().False().Or(); }, BOOL, 1},
      {"NOT", [](IfrBuilder &b) { b.False().Not(); }, BOOL, 1},
      // UEFI order: condition, value for true, value for false.
      {"CONDITIONAL true", [](IfrBuilder &b) { b.True().Uint8(1).Uint8(2).Conditional(); }, U8, 1},
      {"CONDITIONAL false", [](IfrBuilder &b) { b.False().Uint8(1).Uint8(2).Conditional(); }, U8, 2},
      {"DUP", [](IfrBuilder &b) { b.Uint8(3).Dup().Add(); }, U64, 6},
      {"MAP picks the matching pair",
       [](IfrBuilder &b) { b.Uint8(2).Map([](IfrBuilder &m) { m.Uint8(1).Uint8(10).Uint8(2).Uint8(20).Uint8(3).Uint8(30); }); },
       U8, 20},
      {"MAP pairs may be expressions",
       [](IfrBuilder &b) { b.Uint8(4).Map([](IfrBuilder &m) { m.Uint8(2).Uint8(2).Add().Uint8(7).Uint8(1).Add(); }); }, U64, 8},
      {"MAP without a match", [](IfrBuilder &b) { b.Uint8(9).Map([](IfrBuilder &m) { m.Uint8(1).Uint8(10); }); }, UNDEF},
  });
}

// Positions count characters from 0. In "Hello World" the W is at 6 and the second o at 7, so FIND
// of "o" from 5 gives 7. A search that finds nothing still succeeds and returns all ones.
TEST_F(ExpressionOperatorsTest, StringOperators) {
  // The two adjacent commas in csv delimit a piece of their own: index 0 is a, 1 is b, 2 lies
  // between the commas and 3 is c. Merging repeated delimiters would move c to index 2.
  EFI_STRING_ID hello = Str("Hello World"), world = Str("WORLD"), o = Str("o"), csv = Str("a,b,,c"), comma = Str(",");
  // SPAN reads its second string as pairs of lowest and highest character: "az" is one range and
  // "09az" is two. "0909" names the same range twice, which must not change the result.
  EFI_STRING_ID digits = Str("0909"), mixed = Str("ab12cd"), azRange = Str("az"), digitsAndLetters = Str("09az");
  // MATCH ignores case, so the lower-case h matches the H of "Hello World". In the first pattern *
  // takes "ello " and ? takes the o. In the second, [gh] takes the H and * takes the rest.
  EFI_STRING_ID pattern = Str("h*w?rld"), setPattern = Str("[gh]ello*"), empty = Str("");
  EFI_STRING_ID noX = Str("*x");
  // SPAN flag 0 stops at the first character inside a range, flag 1 at the first one outside all
  // of them. In "ab12cd" with the digit range, flag 0 from 0 stops at the 1, position 2, and flag
  // 1 from 2 stops at the c, position 4.
  Check({
      {"TO_UPPER", [=](IfrBuilder &b) { b.StringRef1(hello).ToUpper(); }, STR, 0, u"HELLO WORLD"},
      {"TO_LOWER", [=](IfrBuilder &b) { b.StringRef1(hello).ToLower(); }, STR, 0, u"hello world"},
      {"LENGTH", [=](IfrBuilder &b) { b.StringRef1(hello).Length(); }, U64, 11},
      {"LENGTH of an empty text", [=](IfrBuilder &b) { b.StringRef1(empty).Length(); }, U64, 0},
      {"CATENATE is left then right", [=](IfrBuilder &b) { b.StringRef1(world).StringRef1(o).Catenate(); }, STR, 0, u"WORLDo"},
      // MID: string, position, length.
      {"MID", [=](IfrBuilder &b) { b.StringRef1(hello).Uint8(6).Uint8(3).Mid(); }, STR, 0, u"Wor"},
      {"MID past the end is cut", [=](IfrBuilder &b) { b.StringRef1(hello).Uint8(9).Uint8(50).Mid(); }, STR, 0, u"ld"},
      {"MID at the length is empty", [=](IfrBuilder &b) { b.StringRef1(hello).Uint8(11).Uint8(1).Mid(); }, STR, 0, u""},
      // FIND: text to search, text to find, start.
      {"FIND", [=](IfrBuilder &b) { b.StringRef1(hello).StringRef1(o).Uint8(5).Find(0); }, U64, 7},
      {"FIND is case-sensitive", [=](IfrBuilder &b) { b.StringRef1(hello).StringRef1(world).Zero().Find(0); }, U64, ~0ull},
      {"FIND ignoring case", [=](IfrBuilder &b) { b.StringRef1(hello).StringRef1(world).Zero().Find(1); }, U64, 6},
      {"FIND from the length", [=](IfrBuilder &b) { b.StringRef1(hello).StringRef1(o).Uint8(11).Find(0); }, U64, ~0ull},
      // TOKEN: string, delimiter, index.
      {"TOKEN", [=](IfrBuilder &b) { b.StringRef1(csv).StringRef1(comma).One().Token(); }, STR, 0, u"b"},
      {"TOKEN between two delimiters", [=](IfrBuilder &b) { b.StringRef1(csv).StringRef1(comma).Uint8(2).Token(); }, STR, 0, u""},
      {"TOKEN last", [=](IfrBuilder &b) { b.StringRef1(csv).StringRef1(comma).Uint8(3).Token(); }, STR, 0, u"c"},
      {"TOKEN beyond", [=](IfrBuilder &b) { b.StringRef1(csv).StringRef1(comma).Uint8(4).Token(); }, STR, 0, u""},
      // SPAN: string, character ranges, start.
      {"SPAN first digit", [=](IfrBuilder &b) { b.StringRef1(mixed).StringRef1(digits).Zero().Span(0); }, U64, 2},
      {"SPAN first non-digit", [=](IfrBuilder &b) { b.StringRef1(mixed).StringRef1(digits).Uint8(2).Span(1); }, U64, 4},
      {"SPAN with no stop gives the length", [=](IfrBuilder &b) { b.StringRef1(mixed).StringRef1(azRange).Uint8(4).Span(1); }, U64, 6},
      // A digit lies outside a-z but inside 0-9: not a stop for flag 1.
      {"SPAN outside all ranges", [=](IfrBuilder &b) { b.StringRef1(mixed).StringRef1(digitsAndLetters).Zero().Span(1); }, U64, 6},
      // MATCH: pattern, then string.
      {"MATCH", [=](IfrBuilder &b) { b.StringRef1(pattern).StringRef1(hello).Match(); }, BOOL, 1},
      {"MATCH fails", [=](IfrBuilder &b) { b.StringRef1(noX).StringRef1(hello).Match(); }, BOOL, 0},
      {"MATCH set and star", [=](IfrBuilder &b) { b.StringRef1(setPattern).StringRef1(hello).Match(); }, BOOL, 1},
      {"STRING_REF2", [=](IfrBuilder &b) { b.Uint16(comma).StringRef2(); }, STR, 0, u","},
      {"STRING_REF2 of a token without text", [](IfrBuilder &b) { b.Uint16(0x7000).StringRef2(); }, STR, 0, u""},
  });
}

// TO_STRING formats are 0 for unsigned decimal, 1 for signed decimal, 2 for lower-case hex and 3
// for upper-case hex. A BOOLEAN becomes a word even in format 0. That word does not convert back:
// TO_STRING gives "True", while TO_BOOLEAN accepts "true" and turns "True" into OTHER.
TEST_F(ExpressionOperatorsTest, Conversions) {
  // big is 2^64, one more than a UINT64 can hold, so TO_UINT must report UNDEFINED instead of
  // wrapping to 0. word consists of hex digits but has no 0x prefix, so it is read as decimal and
  // yields 0.
  EFI_STRING_ID hex = Str("0x1f"), dec = Str("42"), word = Str("abc"), big = Str("0x10000000000000000");
  EFI_STRING_ID lowerTrue = Str("true"), upperTrue = Str("True"), lowerFalse = Str("false");
  // TO_BOOLEAN is tried with 256 because its low byte is zero: testing just one byte would answer
  // false.
  Check({
      {"TO_STRING decimal", [](IfrBuilder &b) { b.Uint8(255).ToString(0); }, STR, 0, u"255"},
      {"TO_STRING hex upper", [](IfrBuilder &b) { b.Uint8(255).ToString(3); }, STR, 0, u"FF"},
      {"TO_STRING hex lower", [](IfrBuilder &b) { b.Uint8(255).ToString(2); }, STR, 0, u"ff"},
      {"TO_STRING unsigned ONES", [](IfrBuilder &b) { b.Ones().ToString(0); }, STR, 0, u"18446744073709551615"},
      {"TO_STRING signed ONES", [](IfrBuilder &b) { b.Ones().ToString(1); }, STR, 0, u"-1"},
      {"TO_STRING of a BOOLEAN", [](IfrBuilder &b) { b.True().ToString(0); }, STR, 0, u"True"},
      {"TO_UINT hex", [=](IfrBuilder &b) { b.StringRef1(hex).ToUint(); }, U64, 31},
      {"TO_UINT decimal", [=](IfrBuilder &b) { b.StringRef1(dec).ToUint(); }, U64, 42},
      {"TO_UINT no digits", [=](IfrBuilder &b) { b.StringRef1(word).ToUint(); }, U64, 0},
      {"TO_UINT too large", [=](IfrBuilder &b) { b.StringRef1(big).ToUint(); }, UNDEF},
      {"TO_UINT of a BOOLEAN", [](IfrBuilder &b) { b.True().ToUint(); }, U64, 1},
      {"TO_BOOLEAN number", [](IfrBuilder &b) { b.Uint16(256).ToBoolean(); }, BOOL, 1},
      {"TO_BOOLEAN zero", [](IfrBuilder &b) { b.Zero().ToBoolean(); }, BOOL, 0},
      {"TO_BOOLEAN \"true\"", [=](IfrBuilder &b) { b.StringRef1(lowerTrue).ToBoolean(); }, BOOL, 1},
      {"TO_BOOLEAN \"false\"", [=](IfrBuilder &b) { b.StringRef1(lowerFalse).ToBoolean(); }, BOOL, 0},
      {"TO_BOOLEAN \"True\"", [=](IfrBuilder &b) { b.StringRef1(upperTrue).ToBoolean(); }, OTHER},
  });
}

// Separates two outcomes that are easy to confuse: an UNDEFINED operand gives an UNDEFINED result
// with EFI_SUCCESS, whereas an operand of the wrong type makes the evaluation itself fail.
TEST_F(ExpressionOperatorsTest, UndefinedPropagatesAndTypeErrorsFail) {
  EFI_STRING_ID abc = Str("abc");
  Check({
      {"NOT UNDEFINED", [](IfrBuilder &b) { b.Undefined().Not(); }, UNDEF},
      {"ADD with UNDEFINED", [](IfrBuilder &b) { b.One().Undefined().Add(); }, UNDEF},
      {"compare with UNDEFINED", [](IfrBuilder &b) { b.Undefined().One().Equal(); }, UNDEF},
      {"CONDITIONAL on UNDEFINED", [](IfrBuilder &b) { b.Undefined().One().Zero().Conditional(); }, UNDEF},
      {"CONDITIONAL may choose UNDEFINED", [](IfrBuilder &b) { b.True().Undefined().Zero().Conditional(); }, UNDEF},
      {"TO_BOOLEAN keeps UNDEFINED", [](IfrBuilder &b) { b.Undefined().ToBoolean(); }, UNDEF},
  });
  // A type of its own, because Case goes through Check, which demands EFI_SUCCESS.
  struct Failure {
    const char *name;
    IfrBuilder::Body expr;
    EFI_STATUS status;
  };
  // The status depends on the operator: a wrong operand type is EFI_INVALID_PARAMETER for ADD but
  // EFI_UNSUPPORTED for CATENATE. ADD with one operand runs out of stack and gives
  // EFI_ACCESS_DENIED, and a second value left at the end is an error too. The raw opcodes test
  // length checks: UINT32 carries two of its four bytes, and the list announces 50 values but
  // holds one. 0x10000 must not be cut to a 16-bit id.
  const std::vector<Failure> failures = {
      {"AND of numbers", [](IfrBuilder &b) { b.One().One().And(); }, EFI_INVALID_PARAMETER},
      {"NOT of a number", [](IfrBuilder &b) { b.One().Not(); }, EFI_INVALID_PARAMETER},
      {"ADD of a string", [=](IfrBuilder &b) { b.StringRef1(abc).One().Add(); }, EFI_INVALID_PARAMETER},
      {"string against number", [=](IfrBuilder &b) { b.StringRef1(abc).One().Equal(); }, EFI_INVALID_PARAMETER},
      {"CATENATE of a number", [=](IfrBuilder &b) { b.StringRef1(abc).One().Catenate(); }, EFI_UNSUPPORTED},
      {"CONDITIONAL on a number", [](IfrBuilder &b) { b.One().One().Zero().Conditional(); }, EFI_INVALID_PARAMETER},
      {"TO_STRING format 4", [](IfrBuilder &b) { b.One().ToString(4); }, EFI_UNSUPPORTED},
      {"FIND format 2", [=](IfrBuilder &b) { b.StringRef1(abc).StringRef1(abc).Zero().Find(2); }, EFI_UNSUPPORTED},
      {"SPAN from the length", [=](IfrBuilder &b) { b.StringRef1(abc).StringRef1(abc).Uint8(3).Span(0); }, EFI_UNSUPPORTED},
      {"TO_UPPER without text", [](IfrBuilder &b) { b.StringRef1(0x7001).ToUpper(); }, EFI_NOT_FOUND},
      {"STRING_REF2 above 0xFFFF", [](IfrBuilder &b) { b.Uint32(0x10000).StringRef2(); }, EFI_NOT_FOUND},
      {"LENGTH of a number", [](IfrBuilder &b) { b.One().Length(); }, EFI_INVALID_PARAMETER},
      {"operator without operands", [](IfrBuilder &b) { b.One().Add(); }, EFI_ACCESS_DENIED},
      {"two values left", [](IfrBuilder &b) { b.One().One(); }, EFI_INVALID_PARAMETER},
      {"UINT32 too short for its value", [](IfrBuilder &b) { b.RawOp(EFI_IFR_UINT32_OP, {1, 0}); }, EFI_INVALID_PARAMETER},
      {"EQ_ID_VAL_LIST count past the opcode", [](IfrBuilder &b) { b.RawOp(EFI_IFR_EQ_ID_VAL_LIST_OP, {kQU8, 0, 50, 0, 1, 0}); },
       EFI_INVALID_PARAMETER},
      {"MATCH2", [=](IfrBuilder &b) { b.StringRef1(abc).StringRef1(abc).Match2(kFormSetGuid); }, EFI_UNSUPPORTED},
  };
  // A mismatch does not stop the loop, so one run reports every wrong status.
  for (const Failure &f : failures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Status(f.expr), f.status);
  }
  // Built by hand to get a VALUE scope that closes at once with no expression inside. Nothing is
  // pushed, so fetching the result fails with the same status as a missing operand.
  IfrBuilder none;
  none.RawOp(EFI_IFR_VALUE_OP, {}, true).EndScope();
  EXPECT_EQ(EvaluateAt(Register(none.Opcodes())).status, EFI_ACCESS_DENIED);
}

}  // namespace
}  // namespace exprtest
