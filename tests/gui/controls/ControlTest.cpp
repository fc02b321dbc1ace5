// The control base: commands become notifications, hover and focus reports rise to the nearest
// ancestor with a delegate, the state look, the move animation, the user callback, ownership of
// value and option data, and a control that goes while the pointer drags it.
#include <algorithm>
#include <iterator>

#include "emulator/core/Core.h"
#include "gui/FocusChain.h"
#include "gui/PointerDispatcher.h"
#include "gui/TimerManager.h"
#include "gui/controls/ControlValues.h"
#include "platform/KeyActions.h"
#include "tests/gui/controls/ControlFixture.h"

namespace {

using controltest::CRecorder;
using controltest::gReports;
using controltest::MakeRecorderView;

class Control : public controltest::ControlFixture {};

TEST_F(Control, CommandsBecomeNotificationsToTheNearestDelegate) {
  CRecorder *recorder;
  CView *container = MakeRecorderView(content_, &recorder);
  CView *plain = new CView(container);  // no delegate: passed over
  CControl *control = Make(plain);
  struct Case {
    UINT32 action;
    UINT32 code;  // 0: not handled, nothing sent
  } cases[] = {
      {KEY_ACTION_LEFT, NOTIFY_LEFT},         {KEY_ACTION_RIGHT, NOTIFY_RIGHT},   {KEY_ACTION_UP, NOTIFY_UP},
      {KEY_ACTION_DOWN, NOTIFY_DOWN},         {KEY_ACTION_PAGE_UP, NOTIFY_PAGE_UP}, {KEY_ACTION_PAGE_DOWN, NOTIFY_PAGE_DOWN},
      {KEY_ACTION_NEXT, NOTIFY_NEXT},         {KEY_ACTION_HOME, NOTIFY_HOME},     {KEY_ACTION_END, NOTIFY_END},
      {KEY_ACTION_PREVIOUS, 0},               {KEY_ACTION_SELECT, 0},             {KEY_ACTION_ESCAPE, 0},
      {KEY_ACTION_INCREASE, 0},               {KEY_ACTION_NONE, 0},               {0x9006, 0},
  };
  for (const Case &c : cases) {
    recorder->mNotifications.clear();
    EXPECT_EQ(control->GetView()->HandleCommand(c.action), c.code != 0) << "action " << c.action;
    if (c.code != 0)
      EXPECT_EQ(recorder->mNotifications, std::vector<UINT32>{c.code}) << "action " << c.action;
    else
      EXPECT_TRUE(recorder->mNotifications.empty()) << "action " << c.action;
  }
  Drop(control);
  content_->RemoveChild(container);
}

// A widget whose command handler notes the activity word, and forwards once more when asked.
class CActivityProbe : public CWidget {
 public:
  BOOLEAN HandleCommand(UINT32 Command) override {
    mSeen.push_back(gControlActivityFlags);
    if (mNested != nullptr) ForwardCommand(mNested, KEY_ACTION_INCREASE);
    mSeen.push_back(gControlActivityFlags);
    return Command == KEY_ACTION_SELECT;
  }
  std::vector<UINT64> mSeen;
  CView *mNested = nullptr;
};

TEST_F(Control, ForwardedCommandsMarkTheActivityWord) {
  CView *outer = new CView(content_), *inner = new CView(content_);
  CActivityProbe *outerProbe = new CActivityProbe(), *innerProbe = new CActivityProbe();
  outer->SetDelegate(outerProbe), inner->SetDelegate(innerProbe);
  outerProbe->Release(), innerProbe->Release();
  EXPECT_TRUE(ForwardCommand(outer, KEY_ACTION_SELECT));
  EXPECT_FALSE(ForwardCommand(inner, KEY_ACTION_INCREASE));
  EXPECT_EQ(outerProbe->mSeen, (std::vector<UINT64>{CONTROL_ACTIVITY_OTHER, CONTROL_ACTIVITY_OTHER}));
  EXPECT_EQ(innerProbe->mSeen, (std::vector<UINT64>{CONTROL_ACTIVITY_INCREASE, CONTROL_ACTIVITY_INCREASE}));
  EXPECT_EQ(gControlActivityFlags, 0u);
  // A nested forward of the same kind leaves the bit to the outer one.
  outerProbe->mSeen.clear();
  outerProbe->mNested = inner;
  ForwardCommand(outer, KEY_ACTION_INCREASE);
  EXPECT_EQ(outerProbe->mSeen, (std::vector<UINT64>{CONTROL_ACTIVITY_INCREASE, CONTROL_ACTIVITY_INCREASE}));
  EXPECT_EQ(gControlActivityFlags, 0u);
  EXPECT_FALSE(ForwardCommand(nullptr, KEY_ACTION_UP));
  content_->RemoveChild(outer), content_->RemoveChild(inner);
}

TEST_F(Control, HoverAndFocusReportUpTheTree) {
  CRecorder *recorder;
  CView *container = MakeRecorderView(content_, &recorder);
  CControl *control = Make(new CView(container));
  CView *view = control->GetView();

  view->OnHoverEnter(0, 0, 0, view);
  view->OnHoverEnter(0, 0, 0, view);  // already hovered: nothing more
  EXPECT_EQ(control->mHovered, 1u);
  view->OnHoverLeave(0, 0, 0, view);
  view->OnHoverLeave(0, 0, 0, view);  // sent without a test
  EXPECT_EQ(control->mHovered, 0u);
  view->OnFocusGained(0);
  EXPECT_EQ(control->mFocused, 1);
  EXPECT_EQ(gLastFocusedView, view);
  view->OnFocusLost(0);
  EXPECT_EQ(control->mFocused, 0);
  EXPECT_EQ(recorder->mNotifications, (std::vector<UINT32>{NOTIFY_HOVER_ENTER, NOTIFY_HOVER_LEAVE, NOTIFY_HOVER_LEAVE,
                                                          NOTIFY_FOCUS_GAINED, NOTIFY_FOCUS_LOST}));
  // The looks are not changed by the reports themselves.
  EXPECT_EQ(control->mBorderColor, 0u);

  // The last focused view does not outlive its view.
  Drop(control);
  EXPECT_EQ(gLastFocusedView, nullptr);
  content_->RemoveChild(container);

  // Without an ancestor that has a delegate nothing is sent, and nothing fails.
  CView *orphan = new CView(nullptr);
  CControl *alone = Make(orphan);
  alone->GetView()->OnHoverEnter(0, 0, 0, nullptr);
  alone->GetView()->OnFocusGained(0);
  alone->GetView()->HandleCommand(KEY_ACTION_UP);
  Drop(alone);
  orphan->Release();
}

TEST_F(Control, NotificationsFromChildrenPassOnlyScrollAndFocus) {
  CRecorder *recorder;
  CView *container = MakeRecorderView(content_, &recorder);
  CControl *outer = Make(container);
  CControl *inner = Make(outer->GetContentView());
  const UINT32 codes[] = {NOTIFY_SCROLL_INTO_VIEW, NOTIFY_FOCUS_GAINED, NOTIFY_FOCUS_LOST, NOTIFY_LEFT,
                          NOTIFY_DOWN, NOTIFY_HOVER_ENTER, NOTIFY_REDRAW_PAGE, 0x1234};
  for (UINT32 code : codes)
    inner->GetView()->SendNotificationUp(code);
  EXPECT_EQ(recorder->mNotifications,
            (std::vector<UINT32>{NOTIFY_SCROLL_INTO_VIEW, NOTIFY_FOCUS_GAINED, NOTIFY_FOCUS_LOST}));
  Drop(inner);
  Drop(outer);
  content_->RemoveChild(container);
}

TEST_F(Control, StateLookTable) {
  CControl *control = Make(content_);
  const UINT32 border[CONTROL_LOOKS] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005};
  const UINT32 fill[CONTROL_LOOKS] = {0x10000001, 0x10000002, 0x10000003, 0x10000004, 0x10000005};
  struct Case {
    UINT32 state, hovered;
    UINT8 focused;
    UINT32 look;
  } cases[] = {
      {0, 0, 0, CONTROL_LOOK_NORMAL},     {0, 0, 1, CONTROL_LOOK_FOCUS},       {0, 1, 0, CONTROL_LOOK_HOVER},
      {0, 1, 1, CONTROL_LOOK_HOVER_FOCUS}, {1, 1, 1, CONTROL_LOOK_INACTIVE},   {1, 0, 0, CONTROL_LOOK_INACTIVE},
      {2, 0, 1, CONTROL_LOOK_FOCUS},      {2, 0, 0, CONTROL_LOOK_NORMAL},
  };
  for (int i = 0; i < CONTROL_LOOKS; ++i) control->mBorderColors[i] = border[i], control->mFillColors[i] = fill[i];
  for (const Case &c : cases) {
    control->mState = c.state, control->mHovered = c.hovered, control->mFocused = c.focused;
    control->UpdateStateColours();
    EXPECT_EQ(control->mBorderColor, border[c.look]) << "state " << c.state << " hover " << c.hovered;
    EXPECT_EQ(control->mFillColor, fill[c.look]) << "state " << c.state << " hover " << c.hovered;
  }
  // Zero colours keep what is shown, and nothing is drawn again.
  control->GetView()->SetWidth(10), control->GetView()->SetHeight(10);
  Paint();
  ASSERT_FALSE(control->GetView()->IsDirty());
  for (int i = 0; i < CONTROL_LOOKS; ++i) control->mBorderColors[i] = control->mFillColors[i] = 0;
  control->mState = 0, control->mHovered = 1, control->mFocused = 0;
  control->UpdateStateColours();
  EXPECT_EQ(control->mBorderColor, border[CONTROL_LOOK_NORMAL]);
  EXPECT_FALSE(control->GetView()->IsDirty());
  // The defaults: a white frame, gold when focused.
  CControl *fresh = Make(content_);
  fresh->UpdateStateColours();
  EXPECT_EQ(fresh->mBorderColor, 0xFFFFFFFFu);
  EXPECT_EQ(fresh->mFillColor, 0x33FFFFFFu);
  fresh->mFocused = 1;
  fresh->UpdateStateColours();
  EXPECT_EQ(fresh->mBorderColor, 0xFFF2B700u);
  Drop(fresh);
  Drop(control);
}

TEST_F(Control, StatesShowAndEnableTheFrame) {
  CControl *control = Make(content_);
  CView *view = control->GetView();
  struct Case {
    UINT32 state;
    UINT8 visible, enabled;
  } cases[] = {{CONTROL_STATE_NORMAL, 1, 1}, {CONTROL_STATE_INACTIVE, 1, 0}, {CONTROL_STATE_HIDDEN, 0, 0},
               {CONTROL_STATE_NORMAL, 1, 1}};
  for (const Case &c : cases) {
    control->SetState(c.state);
    EXPECT_EQ(control->GetState(), c.state);
    EXPECT_EQ(view->IsVisible(), c.visible) << c.state;
    EXPECT_EQ(view->IsEnabled(), c.enabled) << c.state;
  }
  control->SetFocusable(7);
  EXPECT_EQ(view->IsFocusable(), 1);
  EXPECT_EQ(view->GetAcceptsPointer(), 1);
  EXPECT_FALSE(view->GetFill() || view->GetBorder() || view->GetShadow());
  Drop(control);
}

TEST_F(Control, FocusRegistrationAndTheLastKey) {
  CFocusChain &chain = *CPointerDispatcher::GetInstance()->mFocusChain;
  auto node = [&](CView *View) -> FOCUS_NODE * {
    for (FOCUS_NODE *n = chain.mFirst; n != nullptr; n = n->Next)
      if (n->View == View) return n;
    return nullptr;
  };
  CControl *control = Make(content_);
  CView *view = control->GetView();
  control->UpdateFocusRegistration();  // not focusable: not held
  EXPECT_EQ(node(view), nullptr);
  control->SetFocusable(1);
  control->SetState(CONTROL_STATE_INACTIVE);
  control->UpdateFocusRegistration();
  ASSERT_NE(node(view), nullptr);
  EXPECT_EQ(node(view)->Enabled, 0);
  control->SetState(CONTROL_STATE_NORMAL);
  control->UpdateFocusRegistration();
  EXPECT_EQ(node(view)->Enabled, 1);
  // The order's edits reach the chain through the control layer.
  CControl *other = Make(content_);
  other->SetFocusable(1);
  other->SetState(CONTROL_STATE_NORMAL);
  other->UpdateFocusRegistration();
  CView *found = nullptr;
  CControl::FocusChainsNavigate(FOCUS_LAST_ENABLED, &found);
  EXPECT_EQ(found, other->GetView());
  CView *order[] = {other->GetView(), view};
  CControl::FocusChainsReorder(order, 2);
  CControl::FocusChainsNavigate(FOCUS_LAST_ENABLED, &found);
  EXPECT_EQ(found, view);

  CApplication *app = CApplication::GetInstance();
  app->mLastKey.ScanCode = 0x17, app->mLastKey.UnicodeChar = u'q';
  EXPECT_EQ(CControl::GetKeyScanCode(), 0x17);
  EXPECT_EQ(CControl::GetKeyChar(), u'q');
  KEY_CODE_INPUT_PROTOCOL *keys = app->mKeyCodeInput;
  app->mKeyCodeInput = nullptr;
  EXPECT_EQ(CControl::GetLastKey(TRUE), nullptr);
  EXPECT_EQ(CControl::GetLastKey(FALSE), &app->mLastKey);
  app->mKeyCodeInput = keys;
  Drop(other);
  Drop(control);
  EXPECT_EQ(node(view), nullptr);  // the chain forgets a view that goes
}

// A viewport at y 100 (height 200) over content that moves; the child sits in the content.
class MoveAnimation : public controltest::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    control_ = Make(content_);
    viewport_ = new CView(control_->GetContentView());
    viewport_->SetX(40), viewport_->SetY(100), viewport_->SetWidth(300), viewport_->SetHeight(200);
    target_ = new CView(viewport_);
    target_->SetWidth(300), target_->SetHeight(2000);
    child_ = new CView(target_);
    child_->SetX(500), child_->SetY(700), child_->SetWidth(50), child_->SetHeight(30);
  }
  void TearDown() override {
    Drop(control_);
    ControlFixture::TearDown();
  }
  CControl *control_ = nullptr;
  CView *viewport_ = nullptr, *target_ = nullptr, *child_ = nullptr;
};

TEST_F(MoveAnimation, EachModeAndAxis) {
  struct Case {
    UINT32 axis, mode;
    INT32 x, y;  // the target's place at the end
  } cases[] = {
      // The child's top ends 10 below the viewport's top: y = 10 - 700.
      {SCROLL_AXIS_VERTICAL, SCROLL_LEADING_EDGE, 0, -690},
      // Its bottom ends 10 above the viewport's bottom: 200 - 10 - 30 - 700.
      {SCROLL_AXIS_VERTICAL, SCROLL_TRAILING_EDGE, 0, -540},
      {SCROLL_AXIS_HORIZONTAL, SCROLL_LEADING_EDGE, -490, 0},
      {SCROLL_AXIS_HORIZONTAL, SCROLL_TRAILING_EDGE, -260, 0},
  };
  for (const Case &c : cases) {
    target_->SetX(0), target_->SetY(0);
    control_->ScrollChildIntoView(target_, child_, viewport_, 10, c.axis, c.mode);
    EXPECT_EQ(control_->mMoveAnimator->mRunning, 1);
    RunAnimations(50);
    // Cubic ease-in: halfway through time the content has covered an eighth of the way.
    EXPECT_NEAR(target_->GetX() + target_->GetY(), (c.x + c.y) / 8, 2) << "axis " << c.axis << " mode " << c.mode;
    RunAnimations(100);
    EXPECT_EQ(target_->GetX(), c.x) << "axis " << c.axis << " mode " << c.mode;
    EXPECT_EQ(target_->GetY(), c.y) << "axis " << c.axis << " mode " << c.mode;
    EXPECT_EQ(control_->mMoveAnimator->mRunning, 0);
  }
}

TEST_F(MoveAnimation, TheOtherAxisStaysWhereTheTargetIs) {
  control_->ScrollChildIntoView(target_, child_, viewport_, 10, SCROLL_AXIS_HORIZONTAL, SCROLL_LEADING_EDGE);
  RunAnimations(150);
  ASSERT_EQ(target_->GetX(), -490);
  // Moved by someone else since: a vertical scroll keeps that x, not the last path's.
  target_->SetX(-20);
  control_->ScrollChildIntoView(target_, child_, viewport_, 10, SCROLL_AXIS_VERTICAL, SCROLL_TRAILING_EDGE);
  RunAnimations(150);
  EXPECT_EQ(target_->GetX(), -20);
  EXPECT_EQ(target_->GetY(), -540);
}

TEST_F(MoveAnimation, UnknownModesStartNothingAndAnAlignedChildStaysPut) {
  target_->SetY(-50);
  control_->ScrollChildIntoView(target_, child_, viewport_, 10, SCROLL_AXIS_VERTICAL, 3);
  control_->ScrollChildIntoView(target_, child_, viewport_, 10, 2, SCROLL_LEADING_EDGE);
  EXPECT_EQ(control_->mMoveAnimator->mRunning, 0);
  RunAnimations(150);
  EXPECT_EQ(target_->GetY(), -50);
  // Already 10 inside the leading edge: the path has no length.
  target_->SetY(-690);
  control_->ScrollChildIntoView(target_, child_, viewport_, 10, SCROLL_AXIS_VERTICAL, SCROLL_LEADING_EDGE);
  EXPECT_EQ(control_->mMoveStartY, control_->mMoveEndY);
  // The immediate variant is vertical whatever the axis.
  target_->SetX(0), target_->SetY(0);
  control_->PlaceChildInView(target_, child_, viewport_, 10, SCROLL_AXIS_HORIZONTAL, SCROLL_TRAILING_EDGE);
  EXPECT_EQ(target_->GetY(), -540);
  EXPECT_EQ(target_->GetX(), 0);
  control_->PlaceChildInView(target_, child_, viewport_, 10, SCROLL_AXIS_VERTICAL, 0);
  EXPECT_EQ(target_->GetY(), -540);
}

TEST_F(Control, CallbackReportsAndTimerTicks) {
  CControl *control = Make(content_);
  control->SetUserData(0x1234);
  EXPECT_EQ(control->Report(CONTROL_EVENT_VALUE_CHANGED), 0);  // no callback: nothing
  EXPECT_TRUE(gReports.empty());
  control->SetCallback(controltest::RecordReport);
  controltest::gReportResult = 1;
  CONTROL_EVENT_ARGUMENT argument = {};
  argument.Character = u'x';
  EXPECT_EQ(control->Report(KEY_ACTION_LETTER, &argument), 1);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].UserData, 0x1234u);
  EXPECT_EQ(gReports[0].Event, (UINT32)KEY_ACTION_LETTER);
  EXPECT_EQ(gReports[0].Argument.Character, u'x');

  // An object timer of two ticks reports event 23 every 200 ms.
  CControlTimerClient client;
  client.mOwner = control;
  CTimerManager *timers = CTimerManager::GetInstance();
  INT32 id = timers->AddObjectTimer(&client, 2);
  ASSERT_NE(id, TIMER_ID_NONE);
  for (int i = 0; i < 4; ++i) timers->OnPeriodicTick();
  timers->StopTimer(id);
  ASSERT_EQ(gReports.size(), 3u);
  EXPECT_EQ(gReports[2].Event, (UINT32)CONTROL_EVENT_TIMER_TICK);
  EXPECT_EQ(gReports[2].Argument.SubCode, 0);

  // Reports that need an item: a callback, user data not 0 or all ones, a focusable frame.
  struct Case {
    bool callback;
    UINT64 data;
    UINT8 focusable;
    bool reports;
  } cases[] = {{true, 5, 1, true},  {false, 5, 1, false}, {true, 0, 1, false},
               {true, ~0ull, 1, false}, {true, 5, 0, false}};
  // The plain action handler reports the owner's activation as event 9 under the same condition.
  CActionHandler *handler = new CActionHandler(control);
  for (const Case &c : cases) {
    control->SetCallback(c.callback ? controltest::RecordReport : nullptr);
    control->SetUserData(c.data);
    control->SetFocusable(c.focusable);
    EXPECT_EQ(control->CanReport(), c.reports) << c.data;
    size_t before = gReports.size();
    handler->Invoke(0);
    EXPECT_EQ(gReports.size() - before, c.reports ? 1u : 0u) << c.data;
    if (c.reports) EXPECT_EQ(gReports.back().Event, (UINT32)CONTROL_EVENT_VALUE_CHANGED);
    if (c.reports) EXPECT_EQ(gReports.back().Argument.Value, nullptr);
  }
  handler->Detach();
  handler->Invoke(0);  // nothing to report to
  handler->Release();
  Drop(control);
}

TEST_F(Control, OwnsItsValueAndOptionData) {
  uint64_t mark = emu::core::PoolMark();
  CControl *control = Make(content_);
  control->SetValue(GuiAllocateZeroPool(8));
  control->SetValue(GuiAllocateZeroPool(8));  // the first is freed
  control->SetOptionKind(OPTION_KIND_LIST);
  OPTION_LIST *list = NewOptionList(2);
  SetOptionEntryText(list, 0, (const CHAR16 *)u"Off");
  SetOptionEntryText(list, 1, (const CHAR16 *)u"On");
  control->SetOptionData(list);
  control->SetOptionData(NewOptionList(1));  // freed by its kind
  control->SetFontName(6, (const CHAR16 *)u"Sans");
  control->SetFocusLook(8, u"a.png", 0);
  EXPECT_EQ(control->mFocusVariant, 1);
  const EFI_GUID package = {1, 2, 3, {4}};
  control->SetHoverLook(0, &package, 77);
  EXPECT_EQ(control->mImages[CONTROL_LOOK_HOVER].Id, 77);
  EXPECT_EQ(control->mImages[CONTROL_LOOK_HOVER].Package.Data1, 1u);
  EXPECT_EQ(control->mHoverVariant, 1);
  control->SetNormalImage(4, u"b.png", 0);
  EXPECT_EQ(std::u16string((const char16_t *)control->mImagePaths[CONTROL_LOOK_NORMAL]), u"b.");
  Drop(control);
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << emu::core::DescribeLivePool(mark);
}

// The trackers held pointer-listener entries while the drag ran; a move after the control went
// must not reach it (AddressSanitizer reports a use after free otherwise).
TEST_F(Control, DestroyedInTheMiddleOfADrag) {
  CApplication *app = CApplication::GetInstance();
  for (int kind = 0; kind < 3; ++kind) {
    CControl *control = Make(content_);
    control->GetView()->SetWidth(20), control->GetView()->SetHeight(20);
    if (kind == 0) control->mDragEnabled = 1;
    if (kind == 1) control->mResizeEnabled = 1;
    if (kind == 2) control->mKineticEnabled = 1;
    app->mPointerX = 5, app->mPointerY = 5;
    // The entries that others (the pointer dispatcher) hold before the press.
    CPointerListener *before[APP_POINTER_LISTENERS];
    std::copy(std::begin(app->mPointerListeners), std::end(app->mPointerListeners), before);
    control->GetView()->OnPress(5, 5, 0, control->GetView());
    int taken = 0;
    for (int i = 0; i < APP_POINTER_LISTENERS; ++i) taken += app->mPointerListeners[i] != before[i];
    ASSERT_EQ(taken, 1) << "kind " << kind;
    control->ScrollChildIntoView(control->GetContentView(), control->GetContentView(), control->GetView(), 0,
                                 SCROLL_AXIS_VERTICAL, SCROLL_LEADING_EDGE);
    // The frame view goes first while the creator still holds the control, then the control.
    content_->RemoveChild(control->GetView());
    for (int i = 0; i < APP_POINTER_LISTENERS; ++i) {
      EXPECT_EQ(app->mPointerListeners[i], before[i]) << "kind " << kind;
      if (app->mPointerListeners[i] != before[i]) app->mPointerListeners[i]->OnPointerMove(9, 9, 0);
    }
    RunAnimations(150);
    control->Release();
  }
  for (CAnimator *record : CAnimationManager::GetInstance()->mRecords) EXPECT_EQ(record, nullptr);
}

// Every pool allocation of the construction failing in turn: the factory gives a complete control
// or none, and never leaves anything behind.
TEST_F(Control, FactoryGivesNoneWhenMemoryRunsOut) {
  int made = 0;
  for (int n = 1; n < 40 && made == 0; ++n) {
    uint64_t mark = emu::core::PoolMark();
    FailAllocationsFrom(n);
    CControl *control = CreateFrameWidget<CControl>(content_);
    RestoreAllocations();
    if (control != nullptr) {
      ++made;
      EXPECT_TRUE(control->IsComplete());
      Drop(control);
    }
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << "failing from allocation " << n;
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(content_->GetFirstChild(), nullptr);
}

}  // namespace
