// CScrollPanel: the scrolling viewport of the toolkit. Its view clips a larger content view
// (one of its children), keeps the scroll limits in step with both sizes, lets the pointer drag
// and flick the content through a kinetic scroller, and shows a thin scroll bar whose thumb can
// be dragged. Content coordinates run from 0 down to panel size - content size while scrolled.
//
// The thumb is a small view of its own kept above the content, so that it shows over opaque rows
// and moves without the panel redrawing anything else.
#pragma once

#include "gui/KineticScroller.h"
#include "gui/OwnerListener.h"
#include "gui/Widget.h"

// Modes.
#define SCROLL_PANEL_ONE_AXIS 1  // vertical (lists, list boxes)
#define SCROLL_PANEL_BOTH_AXES 2

// The scroll bar of one-axis panels: a white bar 3 pixels wide, 10 pixels from the right edge.
#define SCROLL_BAR_RIGHT_INSET 10
#define SCROLL_BAR_WIDTH 3
#define SCROLL_BAR_COLOR 0xFFFFFFFFu
#define SCROLL_THUMB_MIN_LENGTH 10

class CScrollPanel : public CWidget {
 public:
  // The panel's view is made under the parent (which then owns it, and the view the panel);
  // none when memory runs out. The creator holds one reference, as for every widget.
  static CScrollPanel *Create(CView *Parent, INT32 Mode);

  // The view that scrolls (a child of the panel's view): it becomes the kinetic scroller's
  // target, the limits are set from the sizes, and from now on they follow its size. The panel
  // holds a reference to it.
  VOID SetContent(CView *Content);
  CView *GetContent() const { return mContent; }
  // Both pairs of limits again from the panel's and the content's sizes.
  VOID UpdateRange();
  // The scroll bar's thumb in panel coordinates; false when there is no bar (both axes, no
  // content, or content that fits).
  BOOLEAN GetThumb(INT32 *Top, INT32 *Length) const;

  VOID SetView(CView *View) override;
  VOID OnWidthChanged(INT32 Width) override;
  VOID OnHeightChanged(INT32 Height) override;
  VOID OnPress(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnNotify(UINT32 Code) override;

  INT32 mMode;
  CKineticScroller mScroller;
  CView *mContent = nullptr;
  CView *mThumbView = nullptr;  // a child of the panel's view

 protected:
  explicit CScrollPanel(INT32 Mode);
  ~CScrollPanel() override;

 private:
  typedef COwnerListener<CScrollPanel> LISTENER;
  VOID SetLimits(BOOLEAN Horizontal, BOOLEAN Vertical);
  VOID UpdateThumb();
  VOID OnOwnYChanged();
  VOID OnContentResized();
  VOID OnContentMoved();
  VOID ForgetContent();

  LISTENER *mOwnYListener = nullptr;
  LISTENER *mContentSizeListener = nullptr;
  LISTENER *mContentMoveListener = nullptr;
};
