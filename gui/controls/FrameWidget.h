// CFrameWidget: a widget with two views of its own, the frame view (the widget's view) and an
// inner content view inset in it, and optional drag, resize and kinetic-scroll behaviour. It draws
// the frame's body as a rounded rectangle (shadow, outline, fill by the frame view's three
// switches) and routes pointer presses and releases to the tracker that is switched on, or to the
// parent view.
#pragma once

#include "gui/KineticScroller.h"
#include "gui/Trackers.h"
#include "gui/View.h"
#include "gui/Widget.h"

class CView;

#define FRAME_INSET 30
#define FRAME_FILL_COLOR 0x80FFFFFFu
#define FRAME_BORDER_COLOR 0xFF404040u
#define FRAME_SHADOW_COLOR 0xFF000000u
#define FRAME_CORNER_RADIUS 5
#define FRAME_SHADOW_MARGIN 10
// The shadow's blur radius is the shadow margin less this.
#define FRAME_SHADOW_BLUR_OFFSET 2

class CFrameWidget : public CWidget {
 public:
  // The frame view is made under the parent (which then owns it) with this widget as its delegate;
  // without a parent its one reference is the creator's, who appends it somewhere and drops that
  // reference. The widget holds its two references as every widget does.
  explicit CFrameWidget(CView *Parent);
  CFrameWidget(const CFrameWidget &) = delete;
  CFrameWidget &operator=(const CFrameWidget &) = delete;

  // Whether the constructor made everything the widget needs; a widget that is not complete is
  // thrown away with Discard.
  virtual BOOLEAN IsComplete() const { return mView != nullptr && mInnerView != nullptr; }
  // Destroys a widget that its creator still holds: its frame view goes (with its children), and
  // with it both references.
  VOID Discard();

  // The view is going: the trackers stop following the pointer and forget it.
  VOID SetView(CView *View) override;
  VOID Draw(CCanvas *Canvas) override;
  VOID OnPress(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  // The inner view keeps its insets: frame size - 2 x inset (0 at least).
  VOID OnWidthChanged(INT32 Width) override;
  VOID OnHeightChanged(INT32 Height) override;

  CView *GetContentView() const { return mInnerView; }
  const CDragTracker &GetDragTracker() const { return mDragTracker; }

  INT32 mInsetX = FRAME_INSET, mInsetY = FRAME_INSET;
  UINT32 mFillColor = FRAME_FILL_COLOR;
  UINT32 mBorderColor = FRAME_BORDER_COLOR;
  UINT32 mShadowColor = FRAME_SHADOW_COLOR;
  INT32 mCornerRadius = FRAME_CORNER_RADIUS;  // 0 or less: square corners
  INT32 mShadowMargin = FRAME_SHADOW_MARGIN;  // the body lies this far inside the frame view
  UINT8 mDragEnabled = 0, mResizeEnabled = 0, mKineticEnabled = 0;
  CDragTracker mDragTracker;
  CResizeTracker mResizeTracker;
  CKineticScroller mKineticScroller{TRACK_BOTH};
  CView *mInnerView = nullptr;

 protected:
  ~CFrameWidget() override {}
  // Ends every tracker's hold on the pointer and on the frame view.
  VOID StopTrackers();
};

// Makes a control or frame widget of class T under Parent with the constructor's further
// arguments; none when memory ran out for it or for anything its constructor needs. Once it is
// whole, the parent's layout hears of its frame view.
template <typename T, typename... ARGUMENTS>
T *CreateFrameWidget(CView *Parent, ARGUMENTS... Arguments) {
  T *widget = new T(Parent, Arguments...);
  if (widget == nullptr) return nullptr;
  if (!widget->IsComplete()) {
    widget->Discard();
    return nullptr;
  }
  if (Parent != nullptr) Parent->NotifyChildAdded(widget->GetView());
  return widget;
}
