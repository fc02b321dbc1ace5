// The view tree: defaults, absolute positions, alignment, sizing to children, hit tests, focus
// search, reference counts of views and widgets, and how events travel.
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::CFillWidget;
using guitest::MakeFilledView;

class ViewTree : public guitest::GuiFixture {};

TEST_F(ViewTree, ConstructorDefaults) {
  content_->SetForegroundColor(0xFF112233);
  CView *view = new CView(content_);
  EXPECT_EQ(view->GetParent(), content_);
  EXPECT_EQ(content_->GetLastChild(), view);
  EXPECT_EQ(view->GetForegroundColor(), 0xFF112233u);
  EXPECT_EQ(view->GetAlpha(), 255);
  EXPECT_EQ(view->GetScale(), 1.0f);
  EXPECT_EQ(view->GetHorizontalAlignment(), VIEW_ALIGN_NONE);
  EXPECT_EQ(view->GetVerticalAlignment(), VIEW_ALIGN_NONE);
  EXPECT_TRUE(view->IsVisible());
  EXPECT_EQ(view->GetBorder(), 1);
  EXPECT_EQ(view->GetFill(), 1);
  EXPECT_EQ(view->GetHasContent(), 0);
  EXPECT_EQ(view->GetReferenceCount(), 1);
  content_->RemoveChild(view);
}

TEST_F(ViewTree, AbsolutePositionsFollowTheParent) {
  CView *parent = new CView(content_);
  parent->SetX(100), parent->SetY(50);
  CView *child = new CView(parent);
  CView *grandchild = new CView(child);
  child->SetX(10);
  grandchild->SetX(3), grandchild->SetY(4);
  EXPECT_EQ(child->GetAbsoluteX(), 110);
  EXPECT_EQ(grandchild->GetAbsoluteX(), 113);
  EXPECT_EQ(grandchild->GetAbsoluteY(), 54);
  parent->SetX(105);  // moves the subtree without its setters
  EXPECT_EQ(child->GetAbsoluteX(), 115);
  EXPECT_EQ(grandchild->GetAbsoluteX(), 118);
  EXPECT_EQ(child->GetOffsetXTo(grandchild), 3);
  content_->RemoveChild(parent);
}

TEST_F(ViewTree, AlignmentTable) {
  struct Case {
    int parentWidth, width, margin, alignment, expectedX;
  } cases[] = {
      {301, 100, 0, VIEW_ALIGN_CENTRE, 100}, {301, 100, 8, VIEW_ALIGN_END, 193}, {301, 100, 8, VIEW_ALIGN_START, 8},
      {301, 100, 8, VIEW_ALIGN_NONE, 7},     {50, 100, 0, VIEW_ALIGN_CENTRE, -25},
  };
  for (const Case &c : cases) {
    CView *parent = new CView(content_);
    parent->SetWidth(c.parentWidth);
    CView *view = new CView(parent);
    view->SetWidth(c.width);
    view->SetX(7);
    view->SetMarginX(c.margin);
    view->SetHorizontalAlignment(c.alignment);
    EXPECT_EQ(view->GetX(), c.expectedX) << "alignment " << c.alignment << " width " << c.width;
    content_->RemoveChild(parent);
  }
  // Vertical alignment, re-applied when the parent's size changes.
  CView *parent = new CView(content_);
  parent->SetHeight(100);
  CView *view = new CView(parent);
  view->SetHeight(20);
  view->SetVerticalAlignment(VIEW_ALIGN_CENTRE);
  EXPECT_EQ(view->GetY(), 40);
  parent->SetHeight(60);
  EXPECT_EQ(view->GetY(), 20);
  content_->RemoveChild(parent);
  // Without a parent a view keeps its place.
  CView *orphan = new CView(nullptr);
  orphan->SetX(5);
  orphan->SetHorizontalAlignment(VIEW_ALIGN_END);
  EXPECT_EQ(orphan->GetX(), 5);
  orphan->Release();
}

TEST_F(ViewTree, SizesAreClampedAndSizeToChildrenSkipsHiddenOnes) {
  CView *view = new CView(content_);
  view->SetWidth(-40);
  view->SetHeight(-1);
  EXPECT_EQ(view->GetWidth(), 0);
  EXPECT_EQ(view->GetHeight(), 0);

  view->SetSizeToContentWidth(1);
  view->SetExtraWidth1(5);
  CView *a = new CView(view);
  a->SetX(20), a->SetWidth(100);  // right edge 120
  CView *b = new CView(view);
  b->SetWidth(80);
  CView *hidden = new CView(view);
  hidden->SetVisible(0);
  hidden->SetX(400), hidden->SetWidth(100);
  view->SizeToChildren();
  EXPECT_EQ(view->GetWidth(), 125);  // 120 + extra width
  EXPECT_EQ(view->GetHeight(), 0);   // only the width is sized
  content_->RemoveChild(view);
}

TEST_F(ViewTree, HitTestTable) {
  // content ─ panel (10,10 40x30, clips) ─ button (5,5 20x10, pointer target) ─ label (no target)
  //         ─ overlap A (0,0 30x30) and B (20,20 30x20, later = on top), both pointer targets
  CView *panel = new CView(content_);
  panel->SetX(10), panel->SetY(10), panel->SetWidth(40), panel->SetHeight(30);
  panel->SetClipChildren(1);
  CView *button = new CView(panel);
  button->SetX(5), button->SetY(5), button->SetWidth(20), button->SetHeight(10);
  button->SetAcceptsPointer(1);
  CView *label = new CView(button);
  label->SetWidth(10), label->SetHeight(10);
  CView *outside = new CView(panel);  // sticks out of the clipping panel
  outside->SetX(35), outside->SetWidth(30), outside->SetHeight(5);
  outside->SetAcceptsPointer(1);
  CView *second = new CView(content_);
  second->SetWidth(64), second->SetHeight(48);
  CView *a = new CView(second);
  a->SetX(0), a->SetY(0), a->SetWidth(30), a->SetHeight(30), a->SetAcceptsPointer(1);
  CView *b = new CView(second);
  b->SetX(20), b->SetY(20), b->SetWidth(30), b->SetHeight(20), b->SetAcceptsPointer(1);
  second->SetVisible(0);

  struct Case {
    int x, y;
    UINT32 flags;
    CView *expected;
  } cases[] = {
      {17, 17, HIT_TEST_POINTER_TARGETS, button},  // the label does not take the pointer: its button does
      {17, 17, 0, label},                          // any view
      {12, 12, HIT_TEST_POINTER_TARGETS, content_}, // the top-most view always answers for itself
      {55, 11, HIT_TEST_POINTER_TARGETS, content_}, // outside the clipping panel: its child is not found
      {1, 1, 0, content_},
      {70, 1, 0, nullptr},
  };
  for (const Case &c : cases)
    EXPECT_EQ(content_->HitTest(c.x, c.y, c.flags), c.expected) << c.x << "," << c.y;
  // Overlapping siblings: the later one; hidden subtrees are never found.
  EXPECT_EQ(second->HitTest(25, 25, HIT_TEST_POINTER_TARGETS), nullptr);
  second->SetVisible(1);
  EXPECT_EQ(content_->HitTest(25, 25, HIT_TEST_POINTER_TARGETS), b);
  EXPECT_EQ(content_->HitTest(5, 5, HIT_TEST_POINTER_TARGETS), a);
  content_->RemoveChild(panel);
  content_->RemoveChild(second);
}

TEST_F(ViewTree, FocusSearchSkipsDisabledViewsForTheirChildren) {
  auto focusable = [](CView *parent) {
    CView *view = MakeFilledView(parent, 0, 0, 10, 10, 0);
    view->SetFocusable(1);
    view->SetEnabled(1);
    return view;
  };
  CView *list = new CView(content_);
  CView *disabled = focusable(list);
  disabled->SetEnabled(0);
  CView *inner = focusable(disabled);
  CView *last = focusable(list);
  CView *hidden = focusable(list);
  hidden->SetVisible(0);
  EXPECT_EQ(list->FindFocusableForward(list->GetFirstChild()), inner);
  EXPECT_EQ(list->FindFocusableBackward(list->GetLastChild()), last);
  EXPECT_EQ(list->FindFocusableForward(nullptr), nullptr);
  // The current child is searched first.
  CView *other = focusable(disabled);
  disabled->SetCurrentChild(other);
  EXPECT_EQ(list->FindFocusableForward(list->GetFirstChild()), other);
  content_->RemoveChild(list);
}

TEST_F(ViewTree, WidgetsLiveAsLongAsTheirViews) {
  // Creator dropped its reference: the widget goes with the view.
  CView *view = new CView(content_);
  CFillWidget *widget = new CFillWidget();
  view->SetDelegate(widget);
  widget->Release();
  EXPECT_EQ(widget->GetReferenceCount(), 1);
  content_->RemoveChild(view);  // ASan reports any use of the freed widget

  // Creator still holds it: the widget survives with one reference and no view.
  view = new CView(content_);
  widget = new CFillWidget();
  view->SetDelegate(widget);
  content_->RemoveChild(view);
  EXPECT_EQ(widget->GetReferenceCount(), 1);
  EXPECT_EQ(widget->GetView(), nullptr);
  widget->Release();

  // Class records compare by identity; none set matches nothing.
  widget = new CFillWidget();
  EXPECT_FALSE(widget->IsKindOf(&gPageContainerClass));
  EXPECT_FALSE(widget->IsKindOf(nullptr));
  widget->SetClassRecord(&gPageContainerClass);
  EXPECT_TRUE(widget->IsKindOf(&gPageContainerClass));
  EXPECT_FALSE(widget->IsKindOf(&gTreeNodeContainerClass));
  widget->Release();
  widget->Release();
}

TEST_F(ViewTree, EventsRiseToTheNearestDelegate) {
  CFillWidget *button = nullptr;
  CView *buttonView = MakeFilledView(content_, 0, 0, 40, 20, 0, &button);
  button->mHandlesPress = true;
  CFillWidget *label = nullptr;
  CView *labelView = MakeFilledView(buttonView, 2, 2, 20, 10, 0, &label);
  CView *plain = new CView(labelView);  // no delegate

  plain->OnPress(1, 1, 0, plain);  // plain → label's base widget → button
  EXPECT_EQ(button->mPresses, 1);
  plain->OnClick(1, 1, 0, plain);  // a click on a view without delegate is dropped
  EXPECT_EQ(label->mClicks, 0);
  EXPECT_EQ(button->mClicks, 0);

  labelView->SendNotificationUp(0x9006);  // never the view's own delegate
  EXPECT_TRUE(label->mNotifications.empty());
  EXPECT_EQ(button->mNotifications, std::vector<UINT32>{0x9006});
  buttonView->BroadcastNotification(0x900F);  // parents before children
  EXPECT_EQ(button->mNotifications.back(), 0x900Fu);
  EXPECT_EQ(label->mNotifications, std::vector<UINT32>{0x900F});
  content_->RemoveChild(buttonView);
}

TEST_F(ViewTree, ChildListOperations) {
  CView *parent = new CView(content_);
  CView *a = new CView(parent), *b = new CView(parent), *c = new CView(parent);
  a->BringToFront();
  EXPECT_EQ(parent->GetFirstChild(), b);
  EXPECT_EQ(parent->GetLastChild(), a);
  EXPECT_EQ(a->GetPreviousSibling(), c);
  c->SendToBack();
  EXPECT_EQ(parent->GetFirstChild(), c);
  EXPECT_EQ(c->GetNextSibling(), b);
  EXPECT_EQ(b->GetNextSibling(), a);
  EXPECT_EQ(parent->AppendChild(parent), nullptr);  // no cycles
  EXPECT_EQ(a->AppendChild(parent), nullptr);
  // A view moves between parents with its reference.
  CView *other = new CView(content_);
  other->AppendChild(b);
  EXPECT_EQ(b->GetParent(), other);
  EXPECT_EQ(b->GetReferenceCount(), 1);
  EXPECT_EQ(c->GetNextSibling(), a);
  b->SetId(77);
  EXPECT_EQ(content_->FindById(77), b);
  content_->RemoveChild(parent);
  content_->RemoveChild(other);
}

}  // namespace
