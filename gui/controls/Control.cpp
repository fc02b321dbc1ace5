/*
 * Turns what happens to a control's view into notification codes sent up the tree for containers
 * and events passed to the front end's callback. Hover, focus and navigation keys take the first
 * path; activation and timer ticks take the second, through Report. SetState changes the frame
 * view at once but leaves colours and focus chains to separate update calls. The control owns its
 * value, option data, texts and move animator, and its destructor frees them.
 */
#include "gui/controls/Control.h"

#include "gui/Compositor.h"
#include "gui/CursorWidget.h"
#include "gui/FrontEndHooks.h"
#include "gui/Label.h"
#include "gui/Layout.h"
#include "gui/View.h"
#include "gui/ViewObservers.h"
#include "gui/controls/ControlValues.h"
#include "gui/controls/WideText.h"
#include "platform/KeyActions.h"
#include "platform/Library/BaseMemory.h"

CView *gLastFocusedView = nullptr;
UINT64 gControlActivityFlags = 0;

// Keeps gLastFocusedView from outliving its view.
class CLastFocusObserver : public CViewObserver {
 public:
  VOID OnViewDestroyed(CView *View) override {
    if (gLastFocusedView == View) gLastFocusedView = nullptr;
  }
};
static CLastFocusObserver gLastFocusObserver;

// The frame of a control as its constructor leaves it: no body drawn, no insets.
#define CONTROL_SHADOW_MARGIN 3

// Goes straight to Report, so a tick reaches the callback even when CanReport would refuse.
// Without an owner it is dropped.
VOID CControlTimerClient::OnTimerTick() {
  if (mOwner != nullptr) mOwner->Report(CONTROL_EVENT_TIMER_TICK);
}

CControl::CControl(CView *Parent) : CFrameWidget(Parent) {
  // A style that gives only an image id keeps this package, because SetLookImage replaces it only
  // when a GUID comes along.
  for (UINT32 i = 0; i < CONTROL_LOOKS; ++i) mImages[i].Package = gSetupImagePackageGuid;
  for (UINT32 i = 0; i < CONTROL_ICONS; ++i) mIcons[i].Package = gSetupImagePackageGuid;
  mCornerRadius = 0;
  mShadowMargin = CONTROL_SHADOW_MARGIN;
  mFillColor = mBorderColor = 0;
  mInsetX = mInsetY = 0;
  if (mInnerView != nullptr) {
    mInnerView->SetMarginX(0);
    mInnerView->SetMarginY(0);
    mInnerView->SetX(0);
    mInnerView->SetY(0);
  }
  if (mView != nullptr) {
    mView->SetAcceptsPointer(1);
    mView->SetFill(0);
    mView->SetBorder(0);
    mView->SetShadow(0);
  }
  mMoveAnimator = NewClientAnimator(this, CONTROL_MOVE_ANIMATION, CONTROL_MOVE_DURATION_MS, EaseInCubic);
}

// The animator is returned configured but not started, and the caller must delete it. Tag tells
// the client's animators apart.
CAnimator *NewClientAnimator(CAnimationClient *Client, UINT32 Tag, UINT32 DurationMs, EASING_CURVE Easing) {
  CAnimator *animator = new CAnimator();
  if (animator == nullptr) return nullptr;
  animator->mDuration = DurationMs;
  animator->mEasing = Easing;
  animator->mClient = Client;
  animator->mClientTag = Tag;
  return animator;
}

CControl::~CControl() {
  GuiFreePool(mValue);
  mValue = nullptr;
  FreeOptionData(mOptionData, mOptionKind);
  mOptionData = nullptr;
  FreeTexts();
  delete mMoveAnimator;  // leaves the animation manager's table
  mMoveAnimator = nullptr;
}

VOID CControl::SetView(CView *View) {
  if (View == nullptr && mView != nullptr) {
    // The move target lies inside the frame, which is going.
    if (mMoveAnimator != nullptr) mMoveAnimator->Stop();
    // A step that still arrives then finds no target and returns.
    mMoveTarget = nullptr;
  }
  // May release the last reference: nothing of this object is touched after it.
  CFrameWidget::SetView(View);
}

// ---- Reports ------------------------------------------------------------------------------

BOOLEAN CControl::CanReport() const {
  return mCallback != nullptr && HasItem() && mView != nullptr && mView->IsFocusable();
}

// Without an argument the result is 0 unless the callback writes one. A caller's own Argument must
// not lie inside the control, since it is read after the callback.
UINT8 CControl::Report(UINT32 Event, CONTROL_EVENT_ARGUMENT *Argument) {
  if (mCallback == nullptr) return 0;
  CONTROL_EVENT event = {Event};
  CONTROL_EVENT_ARGUMENT none = {};
  CONTROL_EVENT_ARGUMENT *argument = Argument != nullptr ? Argument : &none;
  // The callback may take the page down: only locals are used after it.
  mCallback(mUserData, &event, argument);
  return argument->Result;
}

VOID CControl::ReportActivation() {
  if (CanReport()) Report(CONTROL_EVENT_VALUE_CHANGED);
}

VOID CActionHandler::Release() {
  if (--mReferences <= 0) delete this;
}

// Does nothing once Detach has cleared the owner, so remaining holders may still call it after the
// control is gone.
VOID CActionHandler::Invoke(UINTN Argument) {
  if (mOwner != nullptr) mOwner->ReportActivation();
}

static VOID SendUp(CView *View, UINT32 Code) {
  if (View != nullptr) View->SendNotificationUp(Code);
}

// The mouse pointer's picture: the hand over a control that reports, the arrow elsewhere.
static VOID ShowCursorImage(UINT16 ImageId) {
  CView *cursor = CCompositor::GetInstance()->mCursorView;
  if (cursor != nullptr) cursor->SetImageById(&gSetupImagePackageGuid, ImageId);
}

VOID CControl::OnHoverEnter(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mHovered) return;
  mHovered = 1;
  SendUp(mView, NOTIFY_HOVER_ENTER);
  if (CanReport()) ShowCursorImage(CURSOR_IMAGE_HAND);
}

VOID CControl::OnHoverLeave(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  mHovered = 0;
  SendUp(mView, NOTIFY_HOVER_LEAVE);
  if (CanReport()) ShowCursorImage(CURSOR_IMAGE_ARROW);
}

VOID CControl::OnFocusGained(UINT32 Argument) {
  mFocused = 1;
  AddViewObserver(&gLastFocusObserver);
  // Must be set before the notification goes up, because containers read it on arrival.
  // OnFocusLost does not clear it.
  gLastFocusedView = mView;
  SendUp(mView, NOTIFY_FOCUS_GAINED);
}

VOID CControl::OnFocusLost(UINT32 Argument) {
  mFocused = 0;
  SendUp(mView, NOTIFY_FOCUS_LOST);
}

// Only translates the action; moving the focus is left to the ancestor that receives the code.
// TRUE is returned even when there is no view.
BOOLEAN CControl::HandleCommand(UINT32 Command) {
  UINT32 code;
  switch (Command) {
    case KEY_ACTION_LEFT: code = NOTIFY_LEFT; break;
    case KEY_ACTION_RIGHT: code = NOTIFY_RIGHT; break;
    case KEY_ACTION_UP: code = NOTIFY_UP; break;
    case KEY_ACTION_DOWN: code = NOTIFY_DOWN; break;
    case KEY_ACTION_PAGE_UP: code = NOTIFY_PAGE_UP; break;
    case KEY_ACTION_PAGE_DOWN: code = NOTIFY_PAGE_DOWN; break;
    case KEY_ACTION_NEXT: code = NOTIFY_NEXT; break;
    case KEY_ACTION_HOME: code = NOTIFY_HOME; break;
    case KEY_ACTION_END: code = NOTIFY_END; break;
    default: return FALSE;
  }
  SendUp(mView, code);
  return TRUE;
}

VOID CControl::OnNotify(UINT32 Code) {
  // Other codes, such as a child's hover or navigation codes, stop here unless a derived class
  // overrides this.
  if (Code == NOTIFY_SCROLL_INTO_VIEW || Code == NOTIFY_FOCUS_GAINED || Code == NOTIFY_FOCUS_LOST) SendUp(mView, Code);
}

VOID CControl::SyncSelected() {
  if (mView != nullptr) mSelected = mView->GetHighlighted();
}

BOOLEAN ForwardCommand(CView *View, UINT32 Command) {
  if (View == nullptr) return FALSE;
  UINT64 bit = Command == KEY_ACTION_INCREASE ? CONTROL_ACTIVITY_INCREASE : CONTROL_ACTIVITY_OTHER;
  // A handler that forwards again leaves the bit to the outer call.
  UINT64 held = gControlActivityFlags & bit;
  // For example, an outer increase sets bit 0, and a nested increase finds it held and leaves it
  // set. A nested left command sets and clears only bit 1. The outer call then clears bit 0.
  gControlActivityFlags |= bit;
  BOOLEAN handled = View->HandleCommand(Command);
  if (!held) gControlActivityFlags &= ~bit;
  return handled;
}

// ---- State, value and option data ---------------------------------------------------------

VOID CControl::SetValue(VOID *Value) {
  if (Value == mValue) return;
  GuiFreePool(mValue);
  mValue = Value;
}

// The old buffer is freed by the kind in force now. To change kinds, pass null here first, then
// set the new kind, then pass the new data.
VOID CControl::SetOptionData(VOID *OptionData) {
  if (OptionData == mOptionData) return;
  FreeOptionData(mOptionData, mOptionKind);
  mOptionData = OptionData;
}

// Inactive leaves the view visible but disabled. The focus chains are not told:
// UpdateFocusRegistration reads mState, so call it afterwards.
VOID CControl::SetState(UINT32 State) {
  mState = State;
  if (mView == nullptr) return;
  mView->SetVisible(State != CONTROL_STATE_HIDDEN);
  mView->SetEnabled(State == CONTROL_STATE_NORMAL);
}

VOID CControl::SetFocusable(UINT8 Focusable) {
  if (mView != nullptr) mView->SetFocusable(Focusable != 0 ? 1 : 0);
}

VOID CControl::UpdateFocusRegistration() {
  if (mView != nullptr && mView->IsFocusable())
    CApplication::GetInstance()->SetFocusable(mView, mState == CONTROL_STATE_NORMAL ? 1 : 0);
}

// ---- Focus chains and keys ----------------------------------------------------------------

VOID CControl::FocusChainsNavigate(UINT8 Kind, CView **Out) {
  CApplication *app = CApplication::GetInstance();
  // The chains share one Out, so a later chain's view replaces an earlier one's. Out keeps its old
  // value when none answers, so preset it.
  for (CKeyListener *chain : app->mKeyListeners)
    if (chain != nullptr) chain->Navigate(Kind, Out);
}

VOID CControl::FocusChainsReorder(CView **Views, UINT32 Count) {
  for (CKeyListener *chain : CApplication::GetInstance()->mKeyListeners)
    if (chain != nullptr) chain->Reorder(Views, Count);
}

VOID CControl::FocusChainsInsertAfter(CView *Anchor, CView **Views, UINT32 Count) {
  for (CKeyListener *chain : CApplication::GetInstance()->mKeyListeners)
    if (chain != nullptr) chain->InsertAfter(Anchor, Views, Count);
}

VOID CControl::FocusChainsRemoveRange(CView *Anchor, CView **Views, UINT32 Count) {
  for (CKeyListener *chain : CApplication::GetInstance()->mKeyListeners)
    if (chain != nullptr) chain->RemoveRange(Anchor, Views, Count);
}

// The container parameters that attributes 342 to 345 fill.
#define LAYOUT_MARGIN_PARAMETER 2

VOID CControl::ApplyLayoutMargins(CLayout *Layout) const {
  if (Layout == nullptr) return;
  // Four entries are read, from index 2 to 5. The casts drop fractions: a margin of 5 at scale 1.5
  // becomes 7.
  const UINT32 *margins = &mContainerParameters[LAYOUT_MARGIN_PARAMETER];
  Layout->SetLeft((INT32)((float)margins[0] * gScreenScaleX));
  Layout->SetTop((INT32)((float)margins[1] * gScreenScaleY));
  Layout->SetHorizontalGap((INT32)((float)margins[2] * gScreenScaleX));
  Layout->SetVerticalGap((INT32)((float)margins[3] * gScreenScaleY));
}

CLabel *CControl::NewLabel(CView *Parent, INT32 FontSize, UINT32 Color) {
  CLabel *label = new CLabel(Parent);
  if (label == nullptr) return nullptr;
  CView *view = label->GetView();
  label->Release();  // its view holds it
  if (view == nullptr) {
    // A label starts with two references. Without a view nobody holds the second, so dropping it
    // here makes the label delete itself.
    label->Release();
    return nullptr;
  }
  label->mFontSize = (INT32)(gScreenScaleY * (float)FontSize);
  label->mVerticalAlignment = TEXT_ALIGN_CENTRE;
  view->SetForegroundColor(Color);
  return label;
}

VOID CControl::GetPointerIn(const CView *View, INT32 *X, INT32 *Y) {
  // The signed subtraction can go negative: a pointer at x 500 and a view at 620 give -120.
  CApplication *app = CApplication::GetInstance();
  *X = (INT32)app->mPointerX - View->GetAbsoluteX();
  *Y = (INT32)app->mPointerY - View->GetAbsoluteY();
}

UINT16 CControl::GetCommandScanCode(UINT32 Command) {
  CApplication *app = CApplication::GetInstance();
  return app->mDispatchingKey && Command == app->mDispatchedAction ? app->mDispatchedScanCode : 0;
}

const KEY_INPUT_RECORD *CControl::GetLastKey(BOOLEAN OnlyKeyCodes) {
  CApplication *app = CApplication::GetInstance();
  if (OnlyKeyCodes && app->mKeyCodeInput == nullptr) return nullptr;
  return &app->mLastKey;
}

VOID CControl::UpdateStateColours() {
  UINT32 look;
  // Inactive wins over hover and focus. The combined look must be tested before the single ones,
  // which would hide it.
  if (mState == CONTROL_STATE_INACTIVE)
    look = CONTROL_LOOK_INACTIVE;
  else if (mHovered && mFocused)
    look = CONTROL_LOOK_HOVER_FOCUS;
  else if (mHovered)
    look = CONTROL_LOOK_HOVER;
  else if (mFocused)
    look = CONTROL_LOOK_FOCUS;
  else
    look = CONTROL_LOOK_NORMAL;
  // A colour of 0 keeps what is shown.
  BOOLEAN changed = FALSE;
  // With the default colours, going from focus to hover with focus finds 0 in both tables, so
  // 0xFFF2B700 and 0x33FFFFFF stay and nothing is redrawn.
  if (mBorderColors[look] != 0 && mBorderColors[look] != mBorderColor) mBorderColor = mBorderColors[look], changed = TRUE;
  if (mFillColors[look] != 0 && mFillColors[look] != mFillColor) mFillColor = mFillColors[look], changed = TRUE;
  if (changed && mView != nullptr) mView->MarkDirty();
}

// ---- Images, icons and fonts --------------------------------------------------------------

VOID CControl::SetLookImage(UINT32 Look, UINTN Length, const VOID *PathOrGuid, UINT16 ImageId) {
  if (Look >= CONTROL_LOOKS) return;
  // The id decides how PathOrGuid is read: as a GUID, ignoring Length, or as text of Length bytes.
  // A null GUID keeps the current package; a null path removes the stored one.
  if (ImageId != 0) {
    if (PathOrGuid != nullptr) CopyMem(&mImages[Look].Package, PathOrGuid, sizeof(EFI_GUID));
    mImages[Look].Id = ImageId;
    return;
  }
  GuiFreePool(mImagePaths[Look]);
  mImagePaths[Look] = PathOrGuid != nullptr ? DuplicateWideBytes(PathOrGuid, Length) : nullptr;
}

VOID CControl::SetFocusLook(UINTN Length, const VOID *PathOrGuid, UINT16 ImageId) {
  SetFocusImage(Length, PathOrGuid, ImageId);
  mFocusVariant = 1;
}

VOID CControl::SetHoverLook(UINTN Length, const VOID *PathOrGuid, UINT16 ImageId) {
  SetHoverImage(Length, PathOrGuid, ImageId);
  mHoverVariant = 1;
}

VOID CControl::SetFontName(UINTN Length, const CHAR16 *Name) {
  GuiFreePool(mFontName);
  mFontName = Name != nullptr ? DuplicateWideBytes(Name, Length) : nullptr;
  mFontNameSize = mFontName != nullptr ? Length : 0;
}

// Pointers are cleared after release, so a later call, such as the destructor's, does not free a
// buffer twice.
VOID CControl::FreeTexts() {
  GuiFreePool(mTitle);
  mTitle = nullptr;
  for (UINT32 i = 0; i < CONTROL_LOOKS; ++i) {
    GuiFreePool(mImagePaths[i]);
    mImagePaths[i] = nullptr;
  }
  GuiFreePool(mFontName);
  mFontName = nullptr;
  mFontNameSize = 0;
}

// ---- Moving a child into view -------------------------------------------------------------

VOID CControl::OnAnimationStep(UINT32 Tag, double Progress) {
  if (Tag != CONTROL_MOVE_ANIMATION || mMoveTarget == nullptr) return;
  // Each step is computed from the start, so rounding does not build up. From -40 to -230,
  // progress 0.5 gives -135.
  mMoveTarget->SetX((INT32)(mMoveStartX + (double)(mMoveEndX - mMoveStartX) * Progress));
  mMoveTarget->SetY((INT32)(mMoveStartY + (double)(mMoveEndY - mMoveStartY) * Progress));
}

// Where Target must go for Child to end Margin inside Viewport's edge; false for an unknown mode
// or axis. The other axis stays where Target is.
static BOOLEAN ComputeScrollEnd(CView *Target, CView *Child, CView *Viewport, INT32 Margin, UINT32 Axis, UINT32 Mode,
                                INT32 *EndX, INT32 *EndY) {
  INT32 x = Target->GetX(), y = Target->GetY();
  *EndX = x, *EndY = y;
  // The child moves with Target, so Target shifts by the child's distance from its goal. Leading:
  // y -40, margin 10, child at 300 and viewport at 100 give -230, a shift of -190 that puts the
  // child at 110. Trailing: y -40, margin 10, child at 500 and 50 high, viewport at 100 and 300
  // high give -200; the child's bottom goes from 550 to 390, 10 above the edge at 400.
  if (Axis == SCROLL_AXIS_VERTICAL && Mode == SCROLL_LEADING_EDGE)
    *EndY = y + Margin - Child->GetAbsoluteY() + Viewport->GetAbsoluteY();
  else if (Axis == SCROLL_AXIS_HORIZONTAL && Mode == SCROLL_LEADING_EDGE)
    *EndX = x + Margin - Child->GetAbsoluteX() + Viewport->GetAbsoluteX();
  else if (Axis == SCROLL_AXIS_VERTICAL && Mode == SCROLL_TRAILING_EDGE)
    *EndY = y - Margin - Child->GetAbsoluteY() - Child->GetHeight() + Viewport->GetHeight() + Viewport->GetAbsoluteY();
  else if (Axis == SCROLL_AXIS_HORIZONTAL && Mode == SCROLL_TRAILING_EDGE)
    *EndX = x - Margin - Child->GetAbsoluteX() - Child->GetWidth() + Viewport->GetWidth() + Viewport->GetAbsoluteX();
  else
    return FALSE;
  return TRUE;
}

VOID CControl::ScrollChildIntoView(CView *Target, CView *Child, CView *Viewport, INT32 Margin, UINT32 Axis,
                                   UINT32 Mode) {
  if (Target == nullptr || Child == nullptr || Viewport == nullptr || mMoveAnimator == nullptr) return;
  INT32 endX, endY;
  if (!ComputeScrollEnd(Target, Child, Viewport, Margin, Axis, Mode, &endX, &endY)) return;
  mMoveTarget = Target;
  // Starting from the current position lets a new request take over a running move without a jump.
  // Steps read these fields, so fill them before starting.
  mMoveStartX = Target->GetX(), mMoveStartY = Target->GetY();
  mMoveEndX = endX, mMoveEndY = endY;
  StartAnimation(mMoveAnimator);
}

VOID CControl::PlaceChildInView(CView *Target, CView *Child, CView *Viewport, INT32 Margin, UINT32 Axis, UINT32 Mode) {
  if (Target == nullptr || Child == nullptr || Viewport == nullptr) return;
  INT32 endX, endY;
  // Uses no animator, so it works even when that allocation failed.
  if (ComputeScrollEnd(Target, Child, Viewport, Margin, SCROLL_AXIS_VERTICAL, Mode, &endX, &endY)) Target->SetY(endY);
}
