// CVerticalListContainer (widget kind 2002): the body of a setup page. A control whose inner view
// holds a one-axis scroll panel; the panel's content view stacks the item controls with a
// vertical box layout, and the container moves the keyboard focus between the items with Up,
// Down, Page Up, Page Down, Home and End, scrolling so that the focused item stays in sight.
#pragma once

#include "gui/BoxLayout.h"
#include "gui/controls/Control.h"
#include "gui/controls/ScrollPanel.h"

// End that moves only the highlight to the last item, not the focus.
#define KEY_ACTION_END_HIGHLIGHT 25

// The view that holds a list's items (its class is all that sets it apart).
class CListContentView : public CView {
 public:
  explicit CListContentView(CView *Parent) : CView(Parent) {}
  ~CListContentView() override {}
};

class CVerticalListContainer : public CControl {
 public:
  explicit CVerticalListContainer(CView *Parent);
  BOOLEAN IsComplete() const override {
    return CControl::IsComplete() && mScrollPanel != nullptr && mContent != nullptr && mLayout != nullptr;
  }

  // The base's, then the layout's start offset (346) and spacing (347) scaled to the screen;
  // the items are laid out again.
  VOID ApplyStyleProperties(const CStyleProperty *List) override;
  // The inner view, the content (unless it sizes itself) and the panel follow the frame.
  VOID OnWidthChanged(INT32 Width) override;
  VOID OnHeightChanged(INT32 Height) override;
  // Where the front end puts the items.
  CView *GetInnerView() override { return mContent; }
  // Up, Down, Page Up, Page Down, Home, End and End-highlight (25) move the focus among the
  // items; other commands are not handled.
  BOOLEAN HandleCommand(UINT32 Command) override;
  VOID OnNotify(UINT32 Code) override;
  VOID SetView(CView *View) override;

  // The distance kept between a focused item and the edge of the visible area.
  INT32 ScrollMargin(float Scale) const;
  // The area the items show in (the frame's inner view).
  CView *GetVisibleArea() const { return mInnerView; }

  CScrollPanel *mScrollPanel = nullptr;  // the creator's reference is kept
  CListContentView *mContent = nullptr;
  CBoxLayout *mLayout = nullptr;  // held by the content view

 protected:
  ~CVerticalListContainer() override;

 private:
  BOOLEAN MoveFocus(BOOLEAN Backward);
  VOID PageUp();
  VOID PageDown();
  VOID Home();
  VOID End(BOOLEAN OnlyHighlight);
  // After a page move: the first focusable item from the first one whose top lies inside the
  // frame.
  VOID FocusFirstItemInside();
};

// The list or tree node that a view lies in: the delegate of the nearest ancestor of that class.
CVerticalListContainer *FindEnclosingList(CView *View);
// Whether View is Root or lies below it.
BOOLEAN IsViewWithin(const CView *View, const CView *Root);
