/*
 * Turns the children of a graph view into draggable handles and corrects their positions as they
 * move. ChildAdded enters a child in the table and puts one listener on its x and one on its y; a
 * listener's Invoke leads to ApplyXConstraint or ApplyYConstraint, which move handles, ask for a
 * new layout of the editor and refresh the tooltip. The constraints treat the table index as the
 * order from left to right, so handles have to be added in that order. Hidden handles, and all
 * handles while mConstraintsOn is 0, are left where they are put.
 */
#include "gui/controls/CurvePointLayout.h"

#include "gui/Bubble.h"
#include "gui/Compositor.h"
#include "gui/RootWidget.h"
#include "gui/View.h"
#include "gui/controls/Control.h"
#include "gui/controls/ControlValues.h"

#define FAN_TOOLTIP_WIDTH 140
#define FAN_TOOLTIP_HEIGHT 25
#define FAN_TOOLTIP_BELOW_CURSOR 32
// No tooltip this close to the right or the bottom edge of the screen.
#define FAN_TOOLTIP_ROOM_X 115
#define FAN_TOOLTIP_ROOM_Y 57
#define FAN_TOOLTIP_CHARACTERS 100

// The cast cuts off the fraction, so adding 0.5 rounds to the nearest unit for values from 0 up: x
// 248 gives 50.1 and so 50, x 250 gives 50.5 and so 51.
INT32 FanTemperatureOfX(INT32 X) { return (INT32)((double)X * 100 / FAN_GRAPH_WIDTH + 0.5); }

// One unit is 4.95 pixels wide, so going to temperature and back can shift a position: x 250
// becomes 51, and 51 becomes x 252.
INT32 FanXOfTemperature(INT32 Temperature) { return (INT32)((double)Temperature * FAN_GRAPH_WIDTH / 100 + 0.5); }

// Y counts from the top, so y 0 is 100 %, y 123 is 50 % and y 246 is 0 %.
INT32 FanDutyOfY(INT32 Y) { return (INT32)((double)(FAN_GRAPH_HEIGHT - Y) * 100 / FAN_GRAPH_HEIGHT + 0.5); }

CCurvePointLayout *CCurvePointLayout::Create() { return new CCurvePointLayout(); }

CCurvePointLayout::~CCurvePointLayout() {
  // The handles may be gone already (their graph view went first): only the listeners are told.
  for (UINT16 i = 0; i < mHandleCount; ++i) {
    CHandleListener *listeners[2] = {mXListeners[i], mYListeners[i]};
    for (CHandleListener *listener : listeners)
      if (listener != nullptr) listener->mLayout = nullptr, listener->Release();
  }
}

VOID CCurvePointLayout::Release() {
  if (--mReferences <= 0) delete this;
}

VOID CCurvePointLayout::CHandleListener::Invoke() {
  // A listener can outlive its table entry or the whole layout; Forget and the destructor clear
  // mLayout, and a late call then ends here.
  if (mLayout == nullptr) return;
  if (mVertical)
    mLayout->ApplyYConstraint(mHandle);
  else
    mLayout->ApplyXConstraint(mHandle);
}

// The table keeps the reference of the returned listener until Forget or the destructor releases
// it. On failure the entry is null, and the handle stays in the table without that constraint.
CCurvePointLayout::CHandleListener *CCurvePointLayout::Watch(CView *Handle, UINT8 Vertical) {
  CHandleListener *listener = new CHandleListener();
  if (listener == nullptr) return nullptr;
  listener->mLayout = this, listener->mHandle = Handle, listener->mVertical = Vertical;
  if (Handle->AddListener(listener, Vertical ? VIEW_CHANGED_Y : VIEW_CHANGED_X) == nullptr) {
    listener->Release();
    return nullptr;
  }
  return listener;
}

INT32 CCurvePointLayout::IndexOf(const CView *Handle) const {
  for (UINT16 i = 0; i < mHandleCount; ++i)
    if (mHandles[i] == Handle) return i;
  return -1;
}

VOID CCurvePointLayout::ChildAdded(CView *View, CView *Child) {
  // The table is full: the child is not a handle.
  if (View == nullptr || Child == nullptr || mHandleCount >= CURVE_POINT_LAYOUT_MAX_HANDLES || IndexOf(Child) >= 0)
    return;
  Child->SetAcceptsPointer(1);
  Child->SetFreePosition(1);
  // Without alignment: an aligned handle would jump back to its margin whenever a size changed.
  Child->SetHorizontalAlignment(VIEW_ALIGN_NONE);
  Child->SetVerticalAlignment(VIEW_ALIGN_NONE);
  CControl *handle = Child->GetDelegate() != nullptr ? Child->GetDelegate()->AsControl() : nullptr;
  if (handle != nullptr) {
    handle->mDragEnabled = 1;
    handle->mDragTracker.mMode = TRACK_BOTH;
  }
  mGraphView = View;
  UINT16 index = mHandleCount++;
  mHandles[index] = Child;
  mXListeners[index] = Watch(Child, 0);
  mYListeners[index] = Watch(Child, 1);
  // Handles start hidden, which also keeps the constraints off them while their first positions
  // are set; the editor's SetMode shows the inner ones.
  Child->SetVisible(0);
}

VOID CCurvePointLayout::Forget(UINT16 Index) {
  CView *handle = mHandles[Index];
  CHandleListener *listeners[2] = {mXListeners[Index], mYListeners[Index]};
  for (CHandleListener *listener : listeners) {
    if (listener == nullptr) continue;
    // Cut off before it is removed, so that a call that still reaches it does nothing.
    listener->mLayout = nullptr;
    handle->RemoveListener(listener);
    listener->Release();
  }
  // Closes the gap in all three arrays together, so that an index keeps naming a handle and its
  // own listeners. Removing index 1 of 5 moves 2, 3 and 4 down by one and clears slot 4; the moved
  // handles then follow the rules of their new index.
  for (UINT16 i = Index; i + 1 < mHandleCount; ++i) {
    mHandles[i] = mHandles[i + 1];
    mXListeners[i] = mXListeners[i + 1];
    mYListeners[i] = mYListeners[i + 1];
  }
  --mHandleCount;
  mHandles[mHandleCount] = nullptr;
  mXListeners[mHandleCount] = mYListeners[mHandleCount] = nullptr;
}

VOID CCurvePointLayout::ChildRemoved(CView *View, CView *Child) {
  if (Child == nullptr) return;
  INT32 index = IndexOf(Child);
  if (index < 0) return;
  Child->SetAcceptsPointer(0);
  Child->SetFreePosition(0);
  CControl *handle = Child->GetDelegate() != nullptr ? Child->GetDelegate()->AsControl() : nullptr;
  if (handle != nullptr) {
    handle->mDragEnabled = 0;
    // A control that can still be resized or scrolled kinetically goes on needing the pointer, so
    // this overrides the 0 set above.
    Child->SetAcceptsPointer(handle->mResizeEnabled || handle->mKineticEnabled ? 1 : 0);
    handle->mDragTracker.mMode = TRACK_BOTH;
  }
  // The removed handle leaves the table: nothing here may name a view that can go.
  Forget((UINT16)index);
}

// Asks for the layout at the nearest ancestor that has a delegate, and does nothing when there is
// none.
VOID CCurvePointLayout::RelayoutEditor() {
  if (mGraphView == nullptr) return;
  for (CView *v = mGraphView->GetParent(); v != nullptr; v = v->GetParent())
    if (v->GetDelegate() != nullptr) {
      CCompositor::GetInstance()->RequestLayout(v);
      return;
    }
}

// Handles 1 to 3 keep 5 units of temperature from their neighbours (measured from the right edge
// of the handle to their left) and stay between the two end handles.
VOID CCurvePointLayout::ApplyXConstraint(CView *Handle) {
  INT32 i = IndexOf(Handle);
  if (!mConstraintsOn || i < 0 || !Handle->IsVisible()) return;
  auto x = [&](INT32 k) { return mHandles[k]->GetX(); };
  auto right = [&](INT32 k) { return FanTemperatureOfX(mHandles[k]->GetX() + mHandles[k]->GetWidth()); };
  auto exists = [&](INT32 k) { return k >= 0 && k < (INT32)mHandleCount; };
  BOOLEAN hasTarget = FALSE;
  INT32 target = 0;
  // At most one branch applies, and the left neighbour is tested before the right one. Against the
  // end handles the limit is their own temperature, without a gap. Example for handle 2: handle 1
  // at x 180 and 12 wide has its right edge at 39, so handle 2 at x 193 (39) is less than 40; the
  // target is 36 + 5 = 41, which puts it at x 203.
  if (i == 1 && exists(0) && x(1) < x(0)) {
    target = FanTemperatureOfX(x(0)), hasTarget = TRUE;
  } else if (i == 1 && exists(2) && FanTemperatureOfX(x(2)) < right(1) + 1) {
    target = FanTemperatureOfX(x(2)) - FAN_HANDLE_GAP, hasTarget = TRUE;
  } else if (i == 2 && FanTemperatureOfX(x(2)) < right(1) + 1) {
    target = FanTemperatureOfX(x(1)) + FAN_HANDLE_GAP, hasTarget = TRUE;
  } else if (i == 2 && exists(3) && FanTemperatureOfX(x(3)) < right(2) + 1) {
    target = FanTemperatureOfX(x(3)) - FAN_HANDLE_GAP, hasTarget = TRUE;
  } else if (i == 3 && FanTemperatureOfX(x(3)) < right(2) + 1) {
    target = FanTemperatureOfX(x(2)) + FAN_HANDLE_GAP, hasTarget = TRUE;
  } else if (i == 3 && exists(4) && x(3) > x(4)) {
    target = FanTemperatureOfX(x(4)), hasTarget = TRUE;
  }
  // SetX changes what the x listener watches, so it is left out when the handle already stands on
  // its target.
  if (hasTarget && FanXOfTemperature(target) != Handle->GetX()) Handle->SetX(FanXOfTemperature(target));
  RelayoutEditor();
  ShowTooltip();
}

// Inside the graph, and no handle higher than a handle to its right (smaller y is more duty):
// the handles on either side give way, and the hidden end handles bound the inner ones.
VOID CCurvePointLayout::ApplyYConstraint(CView *Handle) {
  INT32 i = IndexOf(Handle);
  if (!mConstraintsOn || i < 0 || !Handle->IsVisible() || mGraphView == nullptr) return;
  INT32 y = Handle->GetY(), bottom = mGraphView->GetHeight() - Handle->GetHeight();
  // In the graph's own coordinates, where the handles are placed.
  if (y > bottom) y = bottom;
  // Tested after the bottom edge, so a handle taller than the graph ends at 0.
  if (y < 0) y = 0;
  INT32 last = (INT32)mHandleCount - 1;
  if (i > 0) {
    CView *first = mHandles[0];
    // With the hidden first handle at y 200, a handle dragged to 220 goes back to 200; with the
    // hidden last one at 20, a handle dragged to 10 goes to 20.
    if (!first->IsVisible() && first->GetY() < y) y = first->GetY();
  }
  if (i < last) {
    CView *end = mHandles[last];
    if (!end->IsVisible() && end->GetY() > y) y = end->GetY();
  }
  if (y != Handle->GetY()) Handle->SetY(y);
  // Y may not grow from left to right. With handles 1 to 3 at 150, 100 and 60, dragging handle 2
  // to 180 takes handle 1 to 180 and leaves handle 3 alone. A loop can stop at the first handle
  // already in order, as those beyond it are in order too.
  for (INT32 k = i - 1; k >= 0 && mHandles[k]->IsVisible() && mHandles[k]->GetY() < y; --k) mHandles[k]->SetY(y);
  for (INT32 k = i + 1; k <= last && mHandles[k]->IsVisible() && mHandles[k]->GetY() > y; ++k) mHandles[k]->SetY(y);
  RelayoutEditor();
  ShowTooltip();
}

// Writes at Length and returns the new length for the next call. Text that does not fit is cut,
// leaving at most 99 characters and the terminator.
static UINTN AppendText(CHAR16 *Buffer, UINTN Length, const CHAR16 *Text) {
  while (*Text != 0 && Length + 1 < FAN_TOOLTIP_CHARACTERS) Buffer[Length++] = *Text++;
  Buffer[Length] = 0;
  return Length;
}

static UINTN AppendNumber(CHAR16 *Buffer, UINTN Length, INT32 Value) {
  CHAR16 digits[24];
  FormatDecimal(Value, digits);
  return AppendText(Buffer, Length, digits);
}

VOID CCurvePointLayout::ShowTooltip() {
  CView *dragged = mGraphView != nullptr ? mGraphView->GetLastChild() : nullptr;
  CControl *handle = dragged != nullptr && dragged->GetDelegate() != nullptr ? dragged->GetDelegate()->AsControl()
                                                                              : nullptr;
  if (handle == nullptr || !handle->GetDragTracker().mActive) return;
  CCompositor *compositor = CCompositor::GetInstance();
  CView *cursor = compositor->mCursorView, *root = compositor->mRootView, *tip = compositor->mTooltipView;
  CRootWidget *rootWidget = CRootWidget::GetInstance();
  if (cursor == nullptr || root == nullptr || tip == nullptr || rootWidget == nullptr ||
      rootWidget->mTooltipWidget == nullptr)
    return;
  INT32 cx = cursor->GetAbsoluteX(), cy = cursor->GetAbsoluteY();
  // On a root 1024 wide, a cursor x of 909 or more is too close.
  if (cx + FAN_TOOLTIP_ROOM_X >= root->GetWidth() || cy + FAN_TOOLTIP_ROOM_Y >= root->GetHeight()) return;
  tip->SetX(cx);
  tip->SetY(cy + FAN_TOOLTIP_BELOW_CURSOR);
  tip->SetWidth(FAN_TOOLTIP_WIDTH);
  tip->SetHeight(FAN_TOOLTIP_HEIGHT);
  tip->SetVisible(1);
  tip->BringToFront();
  CHAR16 text[FAN_TOOLTIP_CHARACTERS];
  UINTN length = AppendText(text, 0, u"Temperature: ");
  length = AppendNumber(text, length, FanTemperatureOfX(dragged->GetX()));
  // The literal is split because a hex escape takes in all hex digits that follow it, and C is
  // one. A handle at x 248 and y 123 reads 50 for both numbers.
  length = AppendText(text, length, u"\x00B0" u"C\nFan Power Duty: ");
  length = AppendNumber(text, length, FanDutyOfY(dragged->GetY()));
  AppendText(text, length, u"%");
  // The root widget's tooltip is the bubble that the front end made.
  static_cast<CBubble *>(rootWidget->mTooltipWidget)->SetText(text);
}
