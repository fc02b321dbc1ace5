// The driver callback protocol against the board's callback driver: the actions and their
// order, old and new values, the driver changing or refusing a value, action requests, a typed
// password, and the refresh event group.
#include "tests/engine/CallbacksBoardFixture.h"

#include <string>

#include "engine/ConfigRoutingAccess.h"
#include "engine/RefreshEvents.h"

namespace cbtest {
namespace {

using namespace emu::board;

std::vector<std::pair<EFI_BROWSER_ACTION, EFI_QUESTION_ID>> Calls() {
  std::vector<std::pair<EFI_BROWSER_ACTION, EFI_QUESTION_ID>> calls;
  for (const CallbackCall &call : BoardCallbackLog()) calls.push_back({call.action, call.questionId});
  return calls;
}

TEST_F(BoardCallbackTest, ChangingSeesOldInStorageNewInCallThenChanged) {
  struct Row {
    const char *name;
    EFI_QUESTION_ID question;
    size_t offset;
    uint16_t before, typed;
    EFI_STATUS status;
    uint16_t cached;   // in the cache afterwards
    bool changed;      // CHANGED followed
  } rows[] = {
      {"accepted", kQLimit, CB_OFFSET(Limit), 100, 300, EFI_SUCCESS, 300, true},
      {"refused", kQLimit, CB_OFFSET(Limit), 100, 1500, EFI_ACCESS_DENIED, 100, false},
      {"capped by the driver", kQFeatureLevel, CB_OFFSET(FeatureLevel), 1, 3, EFI_SUCCESS, 2, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    BoardCallbackLog().clear();
    CONTROL_INFO *control = Control(row.question);
    ASSERT_TRUE(control->Flags & CONTROL_FLAG_INTERACTIVE);
    bool wide = row.question == kQLimit;
    auto put = [&](uint16_t v) { wide ? Set<uint16_t>(row.offset, v) : Set<uint8_t>(row.offset, (uint8_t)v); };
    auto got = [&]() -> uint16_t { return wide ? Get<uint16_t>(row.offset) : Get<uint8_t>(row.offset); };
    put(row.before);
    SaveControlOldValue(control);
    put(row.typed);   // what the control wrote while editing
    // What the browser's storage holds while the driver runs.
    std::vector<uint16_t> duringCall;
    SetBoardCallbackObserver([&](const CallbackCall &) { duringCall.push_back(got()); });
    EXPECT_EQ(InvokeControlCallback(control, row.question, CALLBACK_CHANGING), row.status);
    SetBoardCallbackObserver(nullptr);
    ASSERT_FALSE(duringCall.empty());
    EXPECT_EQ(duringCall[0], row.before);
    ASSERT_FALSE(BoardCallbackLog().empty());
    const CallbackCall &first = BoardCallbackLog()[0];
    EXPECT_EQ(first.action, EFI_BROWSER_ACTION_CHANGING);
    EXPECT_EQ(first.type, wide ? EFI_IFR_TYPE_NUM_SIZE_16 : EFI_IFR_TYPE_NUM_SIZE_8);
    EXPECT_EQ(wide ? (first.value[0] | first.value[1] << 8) : first.value[0], row.typed);
    EXPECT_EQ(got(), row.cached);
    EXPECT_EQ(BoardCallbackLog().size(), row.changed ? 2u : 1u);
    if (row.changed) {
      EXPECT_EQ(BoardCallbackLog()[1].action, EFI_BROWSER_ACTION_CHANGED);
      EXPECT_EQ(BoardCallbackLog()[1].value[0], (uint8_t)row.cached);
    }
    EXPECT_EQ(gInCallback, 0);
    EXPECT_EQ(gInDriverCall, 0);
  }
}

TEST_F(BoardCallbackTest, ActionRequestsAndUnknownKinds) {
  gLastActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  EXPECT_EQ(InvokeControlCallback(Control(kQApply), kQApply, CALLBACK_CHANGING), EFI_SUCCESS);
  EXPECT_EQ(gLastActionRequest, (EFI_BROWSER_ACTION_REQUEST)EFI_BROWSER_ACTION_REQUEST_SUBMIT);
  ASSERT_EQ(BoardCallbackLog().size(), 2u);
  EXPECT_EQ(BoardCallbackLog()[0].type, EFI_IFR_TYPE_ACTION);
  EXPECT_EQ(BoardCallbackLog()[1].action, EFI_BROWSER_ACTION_CHANGED);

  // A discarding request keeps the driver's value out of the cache.
  Set<uint16_t>(CB_OFFSET(Limit), 100);
  ScriptBoardCallback(kQLimit, EFI_BROWSER_ACTION_RETRIEVE,
                      {EFI_SUCCESS, EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, uint64_t{777}});
  EXPECT_EQ(InvokeControlCallback(Control(kQLimit), kQLimit, CALLBACK_RETRIEVE), EFI_SUCCESS);
  EXPECT_EQ(Get<uint16_t>(CB_OFFSET(Limit)), 100);
  // Without it, the value a RETRIEVE gives is taken.
  ScriptBoardCallback(kQLimit, EFI_BROWSER_ACTION_RETRIEVE, {EFI_SUCCESS, 0, uint64_t{777}});
  EXPECT_EQ(InvokeControlCallback(Control(kQLimit), kQLimit, CALLBACK_RETRIEVE), EFI_SUCCESS);
  EXPECT_EQ(Get<uint16_t>(CB_OFFSET(Limit)), 777);

  BoardCallbackLog().clear();
  EXPECT_EQ(InvokeControlCallback(Control(kQLimit), kQLimit, 5), EFI_UNSUPPORTED);
  EXPECT_TRUE(BoardCallbackLog().empty());
}

TEST_F(BoardCallbackTest, SweepCallsEveryInteractiveControlInOrder) {
  InvokeAllControlCallbacks(CALLBACK_FORM_OPEN);
  std::vector<std::pair<EFI_BROWSER_ACTION, EFI_QUESTION_ID>> expected;
  for (EFI_QUESTION_ID q : {kQFeatureEnable, kQFeatureLevel, kQAdvancedMode, kQThreshold, kQLimit, kQApply, kQReset,
                            kQPassword, kQSensor})
    expected.push_back({EFI_BROWSER_ACTION_FORM_OPEN, q});
  EXPECT_EQ(Calls(), expected);
  for (const CallbackCall &call : BoardCallbackLog()) EXPECT_EQ(call.type, EFI_IFR_TYPE_UNDEFINED);
  EXPECT_EQ(gInCallback, 0);
}

TEST_F(BoardCallbackTest, TypedPasswordReachesTheDriverThenIsErased) {
  CONTROL_INFO *control = Control(kQPassword);
  SaveControlNewValue(control, reinterpret_cast<const CHAR16 *>(u"s3cret"));
  EXPECT_EQ(InvokeControlCallback(control, kQPassword, CALLBACK_CHANGING), EFI_SUCCESS);
  ASSERT_EQ(BoardCallbackLog().size(), 2u);
  const CallbackCall &call = BoardCallbackLog()[0];
  EXPECT_EQ(call.type, EFI_IFR_TYPE_STRING);
  EXPECT_EQ(call.text, u"s3cret");
  // The token no longer holds the text once the callbacks returned.
  EFI_STRING_ID token = static_cast<EFI_STRING_ID>(call.value[0] | call.value[1] << 8);
  CHAR16 *after = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(Handle()), token, nullptr);
  EXPECT_TRUE(after == nullptr || after[0] == 0);
  if (after != nullptr) FreePool(after);
  // The accepted text is in the cache (the board's password is not stored encoded).
  char16_t stored[8] = {};
  ASSERT_EQ(ReadVariableBytes(VariableIndex(), CB_OFFSET(Password), sizeof stored, stored, FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(stored, 6), u"s3cret");
}

TEST_F(BoardCallbackTest, RefreshGroupResyncsAndCallsUntilTheFormsAreFreed) {
  ASSERT_EQ(gRefreshEventCount, 1u);
  Set<uint16_t>(CB_OFFSET(Sensor), 5);
  emu::core::SignalEventGroup(kCallbackRefreshGroup);
  ASSERT_EQ(BoardCallbackLog().size(), 2u);
  EXPECT_EQ(BoardCallbackLog()[0].questionId, kQSensor);
  EXPECT_EQ(BoardCallbackLog()[0].action, EFI_BROWSER_ACTION_CHANGING);
  // Storage and cache agree now: the driver's live value comes through the retrieve callback.
  BoardCallbackLog().clear();
  ScriptBoardCallback(kQSensor, EFI_BROWSER_ACTION_RETRIEVE, {EFI_SUCCESS, EFI_BROWSER_ACTION_REQUEST_NONE, 42});
  emu::core::SignalEventGroup(kCallbackRefreshGroup);
  std::vector<EFI_BROWSER_ACTION> actions;
  for (const CallbackCall &call : BoardCallbackLog()) actions.push_back(call.action);
  EXPECT_EQ(actions, (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_RETRIEVE, EFI_BROWSER_ACTION_CHANGING,
                                                      EFI_BROWSER_ACTION_CHANGED}));
  EXPECT_EQ(Get<uint16_t>(CB_OFFSET(Sensor)), 42);
  ClearBoardCallbackScripts();
  // Freeing the parsed forms closes the event: a later signal reaches nothing.
  FreeVariableCache();
  FreeParsedForms();
  EXPECT_EQ(gRefreshEventCount, 0u);
  EXPECT_EQ(gRefreshEvents, nullptr);
  BoardCallbackLog().clear();
  emu::core::SignalEventGroup(kCallbackRefreshGroup);
  EXPECT_TRUE(BoardCallbackLog().empty());
}

}  // namespace
}  // namespace cbtest
