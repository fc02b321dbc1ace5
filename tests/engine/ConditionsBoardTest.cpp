// Condition results over the callback driver's form set: nested SUPPRESS_IF / GRAYOUT_IF,
// DISABLE_IF, INCONSISTENT_IF and NO_SUBMIT_IF holders, the access level, and the page and
// save checks with and without a message box.
#include "tests/engine/CallbacksBoardFixture.h"

#include <string>

#include "platform/Protocol/PostServices.h"

namespace cbtest {
namespace {

using namespace emu::board;

struct StateRow {
  const char *name;
  uint8_t feature, advanced, allowSave;
  uint16_t threshold, limit;
  UINTN level, advancedMode, thresholdQ, reset, limitHolder, saveHolder;
};

TEST_F(BoardCallbackTest, ConditionsFollowTheCheckboxes) {
  const StateRow rows[] = {
      // Everything on: all shown, the limit above the threshold.
      {"all on", 1, 1, 1, 10, 100, CONDITION_NONE, CONDITION_NONE, CONDITION_NONE, CONDITION_NONE, CONDITION_NONE,
       CONDITION_NONE},
      // Feature off: the level greyed; advanced mode and the threshold (SUPPRESS_IF outside a
      // GRAYOUT_IF that also holds) hidden.
      {"feature off", 0, 0, 1, 10, 100, CONDITION_GRAYED, CONDITION_HIDDEN, CONDITION_HIDDEN, CONDITION_HIDDEN,
       CONDITION_NONE, CONDITION_NONE},
      // Feature on, advanced off: the inner GRAYOUT_IF holds inside a false SUPPRESS_IF.
      {"advanced off", 1, 0, 1, 10, 100, CONDITION_NONE, CONDITION_NONE, CONDITION_GRAYED, CONDITION_HIDDEN,
       CONDITION_NONE, CONDITION_NONE},
      // The limit below the threshold, and saving not allowed.
      {"limit below", 1, 1, 0, 200, 100, CONDITION_NONE, CONDITION_NONE, CONDITION_NONE, CONDITION_NONE,
       CONDITION_INCONSISTENT, CONDITION_NO_SUBMIT},
  };
  for (const StateRow &row : rows) {
    SCOPED_TRACE(row.name);
    Set<uint8_t>(CB_OFFSET(FeatureEnable), row.feature);
    Set<uint8_t>(CB_OFFSET(AdvancedMode), row.advanced);
    Set<uint8_t>(CB_OFFSET(AllowSave), row.allowSave);
    Set<uint16_t>(CB_OFFSET(Threshold), row.threshold);
    Set<uint16_t>(CB_OFFSET(Limit), row.limit);
    EXPECT_EQ(EvaluateControlCondition(Control(kQFeatureLevel)), row.level);
    EXPECT_EQ(EvaluateControlCondition(Control(kQAdvancedMode)), row.advancedMode);
    EXPECT_EQ(EvaluateControlCondition(Control(kQThreshold)), row.thresholdQ);
    EXPECT_EQ(EvaluateControlCondition(Control(kQReset)), row.reset);
    EXPECT_EQ(EvaluateControlCondition(Control(kQLimit, CONTROL_TYPE_INCONSISTENT_IF)), row.limitHolder);
    EXPECT_EQ(EvaluateControlCondition(Control(kQAllowSave, CONTROL_TYPE_NO_SUBMIT_IF)), row.saveHolder);
    // A question never takes its holder's result.
    EXPECT_EQ(EvaluateControlCondition(Control(kQLimit)), CONDITION_NONE);
  }
}

TEST_F(BoardCallbackTest, AccessLevelOverridesConditionsAndGatesUsers) {
  struct Row {
    uint32_t controlLevel, login;
    UINTN expected;
  } rows[] = {
      {0, 0, CONDITION_HIDDEN}, {0, 1, CONDITION_HIDDEN},                              // conditions stand
      {1, 0, CONDITION_NONE},   {1, 1, CONDITION_NONE},   {1, 2, CONDITION_NONE},      // whatever the conditions
      {2, 1, CONDITION_GRAYED}, {2, 2, CONDITION_NONE},   {2, 0, CONDITION_NONE},      // greyed for a user only
      {3, 1, CONDITION_HIDDEN}, {3, 2, CONDITION_NONE},
  };
  Set<uint8_t>(CB_OFFSET(FeatureEnable), 0);   // advanced mode hidden by its SUPPRESS_IF
  CONTROL_INFO *control = Control(kQAdvancedMode);
  UINT32 flags = control->Flags;
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "level " << row.controlLevel << " login " << row.login);
    control->Flags = (flags & ~CONTROL_FLAG_ACCESS_MASK) | (row.controlLevel << CONTROL_FLAG_ACCESS_SHIFT);
    gAccessLevel = row.login;
    EXPECT_EQ(EvaluateControlCondition(control), row.expected);
  }
  control->Flags = flags;
  gAccessLevel = 0;
}

// Records the boxes the checks show.
std::vector<std::u16string> gBoxes;
EFI_STATUS EFIAPI RecordBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *) {
  EXPECT_EQ(BoxType, 1u);
  gBoxes.push_back(std::u16string(reinterpret_cast<char16_t *>(Title)) + u"|" +
                   std::u16string(reinterpret_cast<char16_t *>(Message)));
  return EFI_SUCCESS;
}

class ConditionChecksTest : public BoardCallbackTest {
 protected:
  void SetUp() override {
    BoardCallbackTest::SetUp();
    ASSERT_EQ(gBS->LocateProtocol(&gPostServicesProtocolGuid, nullptr, reinterpret_cast<void **>(&post_)), EFI_SUCCESS);
    saved_ = post_->ShowMessageBox;
    post_->ShowMessageBox = RecordBox;
    gBoxes.clear();
  }
  void TearDown() override {
    post_->ShowMessageBox = saved_;
    BoardCallbackTest::TearDown();
  }
  POST_SERVICES_PROTOCOL *post_ = nullptr;
  POST_SERVICES_SHOW_MESSAGE_BOX saved_ = nullptr;
};

TEST_F(ConditionChecksTest, ChecksShowTheHolderTextOnlyWhenItHolds) {
  EXPECT_FALSE(CheckNoSubmit());
  EXPECT_FALSE(CheckPageInconsistency(CallbackPage()));
  EXPECT_TRUE(gBoxes.empty());

  Set<uint8_t>(CB_OFFSET(AllowSave), 0);
  Set<uint16_t>(CB_OFFSET(Threshold), 500);
  EXPECT_TRUE(CheckNoSubmit());
  EXPECT_TRUE(CheckPageInconsistency(CallbackPage()));
  ASSERT_EQ(gBoxes.size(), 2u);
  EXPECT_EQ(gBoxes[0], u"Submit error|Saving is blocked until Allow Save is on");
  EXPECT_EQ(gBoxes[1], u"Inconsistency error|The limit must not be below the threshold");
}

TEST_F(ConditionChecksTest, ChecksFailClosedWithoutAMessageBox) {
  post_->ShowMessageBox = nullptr;   // no box can be shown
  Set<uint8_t>(CB_OFFSET(AllowSave), 0);
  Set<uint16_t>(CB_OFFSET(Threshold), 500);
  EXPECT_TRUE(CheckNoSubmit());
  EXPECT_TRUE(CheckPageInconsistency(CallbackPage()));
}

// Holders that stand in a form rather than in a question: under one condition that also
// covers a question with its own INCONSISTENT_IF, two of them side by side, and one in the next
// form of a form-set-level condition.
constexpr EFI_GUID kHolderFormSet = {0x5A17C0DE, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

class FormLevelHoldersTest : public ConditionChecksTest {
 protected:
  void InstallExtra() override {
    tools::StringTable strings;
    EFI_STRING_ID t = strings.Add("holders");
    tools::IfrBuilder b;
    b.FormSet(kHolderFormSet, t, t);
    b.SuppressIf().False();
    b.Form(1, t);
    b.NumericU8({t, 0, 0x800, 0, 0, 0}, 0, 9).With([&](tools::IfrBuilder &q) {
      q.InconsistentIf(strings.Add("question")).True().EndScope();
    });
    b.NoSubmitIf(strings.Add("first")).False().EndScope();
    b.NoSubmitIf(strings.Add("second")).True().EndScope();
    b.EndScope();
    b.Form(2, t);
    b.NoSubmitIf(strings.Add("third")).False().EndScope();
    b.EndScope();
    b.EndScope();   // SUPPRESS_IF
    handle_ = InstallFormSet(kHolderFormSet, b.Finish(), strings);
  }
  EFI_HII_HANDLE handle_ = nullptr;
};

TEST_F(FormLevelHoldersTest, EachHolderIsJudgedByItsOwnExpression) {
  std::vector<UINTN> results;
  for (uint32_t p = 0; p < GetPageCount(); ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page->HiiHandle != reinterpret_cast<UINT64>(handle_)) continue;
    for (uint32_t i = 0; i < page->ControlCount; ++i) {
      CONTROL_INFO *control = ::GetPageControl(page, i);
      if (control->ControlType == CONTROL_TYPE_NO_SUBMIT_IF) results.push_back(EvaluateControlCondition(control));
    }
  }
  EXPECT_EQ(results, (std::vector<UINTN>{CONDITION_NONE, CONDITION_NO_SUBMIT, CONDITION_NONE}));
  EXPECT_TRUE(CheckNoSubmit());
  EXPECT_EQ(gBoxes, (std::vector<std::u16string>{u"Submit error|second"}));
}

}  // namespace
}  // namespace cbtest
