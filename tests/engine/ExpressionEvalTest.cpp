// The evaluator around its operators: what a condition or VALUE consumes, the stacks under
// failure and overflow, question values read through the variable cache, condition holders,
// rule references (nesting and cycles), form-map READ/WRITE and default expressions.
#include "tests/engine/ExpressionFixture.h"

namespace exprtest {
namespace {

using ExpressionEvalTest = ExpressionTest;

TEST_F(ExpressionEvalTest, ConsumedLengthStopsAtTheStatementOrIncludesTheValueEnd) {
  SetBytes(0, {7});
  IfrBuilder b;
  b.SuppressIf().EqIdVal(kQU8, 7);
  b.Text(1, 1);
  b.EndScope();
  Outcome condition = EvaluateAt(Register(b.Opcodes()));
  ASSERT_EQ(condition.status, EFI_SUCCESS);
  EXPECT_EQ(condition.value.Type, EFI_IFR_TYPE_BOOLEAN);
  EXPECT_TRUE(ExprIsTrue(&condition.value));
  EXPECT_EQ(condition.consumed, 2u + 6u);   // SUPPRESS_IF and EQ_ID_VAL, not the TEXT

  Outcome value = Evaluate([](IfrBuilder &e) { e.Uint8(1).Uint8(2).Add(); });
  ASSERT_EQ(value.status, EFI_SUCCESS);
  EXPECT_EQ(value.consumed, 2u + 3u + 3u + 2u + 2u);   // VALUE, two UINT8, ADD, END

  // Another opcode at the start: nothing evaluated.
  IfrBuilder text;
  text.Text(1, 1);
  Outcome none = EvaluateAt(Register(text.Opcodes()));
  EXPECT_EQ(none.status, EFI_SUCCESS);
  EXPECT_EQ(none.value.Type, EFI_IFR_TYPE_OTHER);
  EXPECT_EQ(none.consumed, 0u);
}

TEST_F(ExpressionEvalTest, BytesThatRunPastThePackageFailAndNothingIsReadBeyondIt) {
  IfrBuilder b;
  b.Value().Uint8(1);   // no END, and the UINT8 is the package's last opcode
  Bytes bytes = b.Opcodes();
  EXPECT_EQ(EvaluateAt(Register(bytes)).status, EFI_INVALID_PARAMETER);
  // A UINT64 cut short by the package end.
  IfrBuilder c;
  c.Value().Uint64(5);
  Bytes cut = c.Opcodes();
  cut.resize(cut.size() - 3);
  EXPECT_EQ(EvaluateAt(Register(cut)).status, EFI_INVALID_PARAMETER);
  // A zero-length opcode.
  EXPECT_EQ(EvaluateAt(Register({EFI_IFR_VALUE_OP, 0x82, EFI_IFR_ONE_OP, 0})).status, EFI_INVALID_PARAMETER);
}

TEST_F(ExpressionEvalTest, StacksAreLeftAsFoundAfterFailuresAndOverflowIsRefused) {
  // The parser's scope entries survive a failing evaluation.
  ASSERT_EQ(PushScopeOpcode(EFI_IFR_FORM_OP), EFI_SUCCESS);
  EXPECT_EQ(Evaluate([](IfrBuilder &e) { e.One().One().And(); }).status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(gExpressionScopeStack.Top, 1u);
  UINT8 op = 0;
  EXPECT_EQ(PopScopeOpcode(&op), EFI_SUCCESS);
  EXPECT_EQ(op, EFI_IFR_FORM_OP);
  EXPECT_EQ(PopScopeOpcode(&op), EFI_ACCESS_DENIED);

  // More values than the stack holds: refused, not grown without end.
  Outcome overflow = Evaluate([](IfrBuilder &e) {
    for (unsigned i = 0; i <= EXPRESSION_STACK_LIMIT; ++i) e.One();
  });
  EXPECT_EQ(overflow.status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gExpressionValueStack.Top, 0u);
  EXPECT_LE(gExpressionValueStack.Capacity, (UINTN)EXPRESSION_STACK_LIMIT);
  // The evaluator still works afterwards.
  Outcome after = Evaluate([](IfrBuilder &e) { e.Uint8(4).Uint8(5).Add(); });
  ASSERT_EQ(after.status, EFI_SUCCESS);
  EXPECT_EQ(ExprGetUint(&after.value), 9u);
}

TEST_F(ExpressionEvalTest, QuestionReferencesReadTheVariableCache) {
  SetBytes(0, {0x2A});
  SetBytes(4, {0xFF, 0xFF, 0xFF, 0xFF});
  SetBytes(8, {1});
  SetBytes(26, {0x2A, 0x00});
  SetString(10, u"abc");
  EFI_STRING_ID abc = Str("abc");
  struct QuestionCase {
    const char *name;
    IfrBuilder::Body expr;
    uint64_t expected;   // BOOLEAN or UINT64
  };
  const std::vector<QuestionCase> cases = {
      {"EQ_ID_VAL", [](IfrBuilder &e) { e.EqIdVal(kQU8, 0x2A); }, 1},
      {"EQ_ID_VAL other value", [](IfrBuilder &e) { e.EqIdVal(kQU8, 0x2B); }, 0},
      {"EQ_ID_ID across widths", [](IfrBuilder &e) { e.EqIdId(kQU8, kQU16); }, 1},
      {"EQ_ID_VAL_LIST", [](IfrBuilder &e) { e.EqIdValList(kQU8, {1, 2, 0x2A}); }, 1},
      {"EQ_ID_VAL_LIST without it", [](IfrBuilder &e) { e.EqIdValList(kQU8, {1, 2}); }, 0},
      {"QUESTION_REF1 unsigned 32-bit", [](IfrBuilder &e) { e.QuestionRef1(kQU32).Uint32(0x7FFFFFFF).GreaterThan(); }, 1},
      {"QUESTION_REF1 value", [](IfrBuilder &e) { e.QuestionRef1(kQU32); }, 0xFFFFFFFF},
      {"QUESTION_REF2", [](IfrBuilder &e) { e.Uint16(kQU8).QuestionRef2(); }, 0x2A},
      {"QUESTION_REF3", [](IfrBuilder &e) { e.Uint16(kQU16).QuestionRef3(); }, 0x2A},
      {"checkbox is a BOOLEAN", [](IfrBuilder &e) { e.QuestionRef1(kQCheck).True().And(); }, 1},
      {"string question by text", [=](IfrBuilder &e) { e.QuestionRef1(kQString).StringRef1(abc).Equal(); }, 1},
      {"THIS", [](IfrBuilder &e) { e.This().Uint8(2).Multiply(); }, 0x54},
      {"unknown question reads 0", [](IfrBuilder &e) { e.QuestionRef1(0x99); }, 0},
  };
  for (const QuestionCase &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = Evaluate(c.expr);
    ASSERT_EQ(out.status, EFI_SUCCESS);
    EXPECT_EQ(ExprGetUint(&out.value), c.expected);
  }
  EXPECT_EQ(Evaluate([](IfrBuilder &e) { e.Uint32(0x10000).QuestionRef2(); }).status, EFI_NOT_FOUND);

  // A change in the cache is seen by the next evaluation.
  SetBytes(0, {0x2B});
  EXPECT_EQ(Evaluate([](IfrBuilder &e) { e.EqIdVal(kQU8, 0x2B); }).Number(), 1u);
}

TEST_F(ExpressionEvalTest, InconsistentIfHolderResolvesThisToItsQuestion) {
  // An INCONSISTENT_IF holder follows its STRING question on the page.
  IfrBuilder b;
  b.InconsistentIf(1).This().Length().Uint8(2).LessThan();
  b.EndScope();
  const uint8_t *condition = Register(b.Opcodes());
  controls_.insert(controls_.begin() + 4, {CONTROL_TYPE_INCONSISTENT_IF, 0, nullptr, condition});
  Publish();

  SetString(10, u"a");
  Outcome shortText = EvaluateAt(condition, 0);
  ASSERT_EQ(shortText.status, EFI_SUCCESS);
  EXPECT_TRUE(ExprIsTrue(&shortText.value));
  EXPECT_EQ(gExpressionCurrentCondition, nullptr);   // cleared at the end
  SetString(10, u"abcd");
  EXPECT_FALSE(EvaluateAt(condition, 0).Holds());
  SetString(10, u"");
  EXPECT_EQ(EvaluateAt(condition, 0).status, EFI_NOT_STARTED);

  // A holder whose expression does not use THIS cannot stand for its question.
  IfrBuilder other;
  other.InconsistentIf(1).QuestionRef1(0).Zero().Equal();
  other.EndScope();
  const uint8_t *noThis = Register(other.Opcodes());
  AddControl({CONTROL_TYPE_INCONSISTENT_IF, 0, nullptr, noThis});
  EXPECT_EQ(EvaluateAt(noThis, 0).status, EFI_UNSUPPORTED);
}

TEST_F(ExpressionEvalTest, RuleReferencesKeepTheOuterOperandsAndCyclesEndSafely) {
  IfrBuilder rules;
  size_t five = rules.Offset();
  rules.Rule(1, [](IfrBuilder &r) { r.Uint8(2).Uint8(3).Add(); });
  size_t nested = rules.Offset();
  rules.Rule(2, [](IfrBuilder &r) { r.RuleRef(1).Uint8(10).Multiply(); });
  size_t cycle = rules.Offset();
  rules.Rule(3, [](IfrBuilder &r) { r.RuleRef(3).One().Add(); });
  const uint8_t *base = Register(rules.Opcodes());
  // The parser points a RULE's record at its first operator.
  AddControl({CONTROL_TYPE_RULE, 1, base + five, base + five + 3});
  AddControl({CONTROL_TYPE_RULE, 2, base + nested, base + nested + 3});
  AddControl({CONTROL_TYPE_RULE, 3, base + cycle, base + cycle + 3});

  Outcome sum = Evaluate([](IfrBuilder &e) { e.Uint8(100).RuleRef(1).Add(); });
  ASSERT_EQ(sum.status, EFI_SUCCESS);
  EXPECT_EQ(ExprGetUint(&sum.value), 105u);
  Outcome product = Evaluate([](IfrBuilder &e) { e.One().RuleRef(2).Add(); });
  ASSERT_EQ(product.status, EFI_SUCCESS);
  EXPECT_EQ(ExprGetUint(&product.value), 51u);
  // A question id that happens to equal a rule id is no rule; no rule at all is UNDEFINED.
  EXPECT_EQ(Evaluate([](IfrBuilder &e) { e.RuleRef(kQU8); }).value.Type, EFI_IFR_TYPE_UNDEFINED);

  EXPECT_EQ(Evaluate([](IfrBuilder &e) { e.One().RuleRef(3).Add(); }).status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gExpressionValueStack.Top, 0u);
  EXPECT_EQ(gExpressionValueFloor, 0u);
  EXPECT_EQ(gExpressionScopeStack.Top, 0u);
  EXPECT_EQ(Evaluate([](IfrBuilder &e) { e.RuleRef(1); }).Number(), 5u);
}

TEST_F(ExpressionEvalTest, FormMapReadAndWriteGoThroughTheCache) {
  SetBytes(0, {0x11});
  SetBytes(32, {0x05});
  CONTROL_INFO control{};
  control.HiiHandle = (UINT64)(UINTN)handle_;
  control.QuestionId = kQU8;
  control.PageIndex = 0;

  IfrBuilder b;
  size_t read = b.Offset();
  b.Read([](IfrBuilder &r) {
    // GET of byte 32, a statement that is passed over, then + 1.
    r.Get(kStoreId, 32, EFI_IFR_TYPE_NUM_SIZE_8).Text(1, 1).One().Add();
  });
  size_t write = b.Offset();
  b.Write([](IfrBuilder &w) { w.This().Uint8(3).Multiply().Set(kStoreId, 33, EFI_IFR_TYPE_NUM_SIZE_8); });
  size_t conditional = b.Offset();
  b.Read([](IfrBuilder &r) { r.True().Uint8(1).Uint8(2).Conditional(); });
  size_t undefined = b.Offset();
  b.Write([](IfrBuilder &w) { w.Undefined().Set(kStoreId, 34, EFI_IFR_TYPE_NUM_SIZE_8).Uint8(9); });
  size_t map = b.Offset();
  b.Map([](IfrBuilder &m) { m.Uint8(0x11).Uint8(0xAA).Uint8(0x12).Uint8(0xBB); });
  const uint8_t *ops = Register(b.Opcodes());

  EXPRESSION_VALUE result;
  ASSERT_EQ(EvaluateQuestionExpression(ops + read, &control, &result), EFI_SUCCESS);
  EXPECT_EQ(ExprGetUint(&result), 6u);
  ASSERT_EQ(EvaluateQuestionExpression(ops + write, &control, &result), EFI_SUCCESS);
  EXPECT_EQ(GetBytes(33, 1), Bytes{0x33});
  ASSERT_EQ(EvaluateQuestionExpression(ops + conditional, &control, &result), EFI_SUCCESS);
  EXPECT_EQ(ExprGetUint(&result), 1u);
  ASSERT_EQ(EvaluateQuestionExpression(ops + undefined, &control, &result), EFI_SUCCESS);
  EXPECT_EQ(result.Type, EFI_IFR_TYPE_UNDEFINED);
  EXPECT_EQ(GetBytes(34, 1), Bytes{0});   // nothing after UNDEFINED ran
  ASSERT_EQ(EvaluateQuestionExpression(ops + map, &control, &result), EFI_SUCCESS);
  EXPECT_EQ(ExprGetUint(&result), 0xAAu);

  // SetQuestionValue writes the question's own width.
  EXPRESSION_VALUE value;
  ExprSetUint(&value, EFI_IFR_TYPE_NUM_SIZE_64, 0x1234567890ull);
  ASSERT_EQ(SetQuestionValue(kQU32, 0, &value), EFI_SUCCESS);
  EXPECT_EQ(GetBytes(4, 5), (Bytes{0x90, 0x78, 0x56, 0x34, 0}));
}

TEST_F(ExpressionEvalTest, DefaultExpressionGivesTheValueWithItsWidth) {
  IfrBuilder b;
  size_t question = b.Offset();
  b.NumericU16({1, 1, 0x20, kStoreId, 40}, 0, 0xFFFF).With([](IfrBuilder &q) {
    q.Default(0, tools::IfrValue::U16(7));
  });
  size_t expression = b.Offset();
  b.NumericU16({1, 1, 0x21, kStoreId, 42}, 0, 0xFFFF).With([](IfrBuilder &q) {
    q.DefaultExpr(0, EFI_IFR_TYPE_NUM_SIZE_16, [](IfrBuilder &e) { e.Uint16(0x1200).Uint8(0x34).BitwiseOr(); });
  });
  const uint8_t *ops = Register(b.Opcodes());
  CONTROL_INFO control{};
  control.HiiHandle = (UINT64)(UINTN)handle_;
  control.OpcodeAddress = (UINT64)(UINTN)(ops + expression);
  UINT8 value[EXPRESSION_DEFAULT_MAX_WIDTH] = {};
  ASSERT_EQ(EvaluateDefaultExpression(&control, value), 8u);   // the OR gives a UINT64
  EXPECT_EQ(value[0], 0x34);
  EXPECT_EQ(value[1], 0x12);
  // A constant DEFAULT has no expression to evaluate.
  control.OpcodeAddress = (UINT64)(UINTN)(ops + question);
  EXPECT_EQ(EvaluateDefaultExpression(&control, value), 0u);
}

}  // namespace
}  // namespace exprtest
