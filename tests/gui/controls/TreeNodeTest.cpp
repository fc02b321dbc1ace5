// Tree nodes in a vertical list: Up and Down over nested nodes, collapse and expand with nodes
// that are not available, clicks on the toggle column and the action icon, the header highlight,
// and Page Up and Page Down stepping node by node (bounded when nodes cannot take the focus).
#include "gui/controls/TreeNodeContainer.h"
#include "gui/controls/VerticalListContainer.h"
#include "platform/KeyActions.h"
#include "tests/gui/controls/ContainerFixture.h"

namespace {

using controltest::CPropertyList;
using controltest::gReports;

constexpr int kListX = 10, kListY = 10, kWidth = 200;

class TreeNodes : public controltest::ContainerFixture {
 protected:
  void SetUp() override { Start(320, 320); }
  void TearDown() override {
    if (list_ != nullptr) Drop(list_);
    ContainerFixture::TearDown();
  }
  void BuildList(int Height) {
    list_ = Make<CVerticalListContainer>(content_);
    CView *frame = list_->GetView();
    frame->SetX(kListX), frame->SetY(kListY), frame->SetWidth(kWidth), frame->SetHeight(Height);
  }
  // A node under a parent node (or the list), sizing its height to its rows.
  CTreeNodeContainer *Node(CControl *Parent, bool Collapsible, UINT32 State = CONTROL_STATE_NORMAL) {
    CView *parent = Parent->GetInnerView();
    CTreeNodeContainer *node = CreateFrameWidget<CTreeNodeContainer>(parent);
    EXPECT_NE(node, nullptr);
    node->GetView()->SetWidth(parent->GetWidth());
    CPropertyList style;
    style.U8(330, 1).U8(348, Collapsible ? 1 : 0);
    node->ApplyStyleProperties(style.Head());
    node->SetFocusable(1);
    node->SetState(State);
    node->UpdateFocusRegistration();
    node->Release();
    Dispatch();
    return node;
  }
  // A: a2, a1 (a1x, a1y), a3 (inactive); B; C (c1), with A and a1 expanded and C collapsed.
  void BuildTree() {
    BuildList(280);
    a_ = Node(list_, true);
    a2_ = Node(a_, false);
    a1_ = Node(a_, true);
    a1x_ = Node(a1_, false);
    a1y_ = Node(a1_, false);
    a3_ = Node(a_, false, CONTROL_STATE_INACTIVE);
    b_ = Node(list_, false);
    c_ = Node(list_, true);
    c1_ = Node(c_, false);
    a_->Expand();
    a1_->Expand();
    Dispatch();
  }
  CTreeNodeContainer *FocusedNode() { return Focused() != nullptr ? TreeNodeOfView(Focused()) : nullptr; }

  CVerticalListContainer *list_ = nullptr;
  CTreeNodeContainer *a_, *a1_, *a1x_, *a1y_, *a2_, *a3_, *b_, *c_, *c1_;
};

TEST_F(TreeNodes, RowsStackAndFollowTheirChildren) {
  BuildTree();
  // A: header, a2, a1 (header, a1x, a1y); a3 hidden.
  EXPECT_EQ(a_->GetView()->GetHeight(), 23 * 5);
  EXPECT_EQ(a1_->GetView()->GetHeight(), 23 * 3);
  EXPECT_EQ(a1_->GetView()->GetX(), 20);
  EXPECT_EQ(b_->GetView()->GetY(), 23 * 5);
  EXPECT_EQ(c_->GetView()->GetHeight(), 23);
  EXPECT_FALSE(a3_->GetView()->IsVisible());
  EXPECT_FALSE(c1_->GetView()->IsVisible());
  a1_->Collapse();
  Dispatch();
  EXPECT_EQ(a_->GetView()->GetHeight(), 23 * 3);
  EXPECT_EQ(b_->GetView()->GetY(), 23 * 3);
}

TEST_F(TreeNodes, UpAndDownOverNestedNodes) {
  BuildTree();
  struct Case {
    CTreeNodeContainer **from;
    UINT32 action;
    CTreeNodeContainer **to;
  } cases[] = {
      {&a_, KEY_ACTION_DOWN, &a2_},   {&a2_, KEY_ACTION_DOWN, &a1_},  {&a1_, KEY_ACTION_DOWN, &a1x_},
      {&a1y_, KEY_ACTION_DOWN, &b_},  // past a nested node's last row (a3 is not available)
      {&b_, KEY_ACTION_DOWN, &c_},    {&c_, KEY_ACTION_DOWN, &c_},    // C is collapsed: nothing after it
      {&a2_, KEY_ACTION_UP, &a_},     // the first row of an expanded node: its header
      {&b_, KEY_ACTION_UP, &a1y_},    // into the expanded sibling, as deep as it goes
      {&a1x_, KEY_ACTION_UP, &a1_},   {&a_, KEY_ACTION_UP, &a_},
  };
  for (const Case &c : cases) {
    Focus((*c.from)->GetView());
    Command(c.action);
    EXPECT_EQ(FocusedNode(), *c.to) << "from node " << (c.from - &a_) << " action " << c.action;
  }
}

TEST_F(TreeNodes, CollapseAndExpandLeaveUnavailableNodesHidden) {
  BuildTree();
  Focus(a_->GetView());
  Command(KEY_ACTION_LEFT);
  Dispatch();
  EXPECT_FALSE(a_->mExpanded);
  for (CTreeNodeContainer *child : {a2_, a1_, a3_}) EXPECT_FALSE(child->GetView()->IsVisible());
  EXPECT_EQ(a_->GetView()->GetHeight(), 23);
  Focus(b_->GetView());
  Command(KEY_ACTION_UP);
  EXPECT_EQ(FocusedNode(), a_);
  Command(KEY_ACTION_RIGHT);
  Dispatch();
  EXPECT_TRUE(a2_->GetView()->IsVisible());
  EXPECT_TRUE(a1_->GetView()->IsVisible());
  EXPECT_FALSE(a3_->GetView()->IsVisible());
  // Normal again: the next expansion shows it.
  a3_->SetState(CONTROL_STATE_NORMAL);
  a_->Expand();
  EXPECT_TRUE(a3_->GetView()->IsVisible());
  // A node that is not collapsible passes Left and Right up as notifications.
  Focus(b_->GetView());
  EXPECT_TRUE(b_->HandleCommand(KEY_ACTION_LEFT));
  EXPECT_EQ(FocusedNode(), b_);
}

TEST_F(TreeNodes, ClicksOnTheToggleColumnAndTheIcon) {
  BuildTree();
  Paint();
  CView *frame = c_->GetView();
  int x = frame->GetAbsoluteX(), y = frame->GetAbsoluteY();
  Click(x + 21, y + 5);
  EXPECT_FALSE(c_->mExpanded);
  Click(x + 20, y + 5);
  EXPECT_TRUE(c_->mExpanded);
  Click(x + 3, y + 5);
  EXPECT_FALSE(c_->mExpanded);
  // The action icon's zone: the last 23 pixels of the header row.
  c_->SetCallback(controltest::RecordReport);
  int width = c_->GetInnerView()->GetParent()->GetWidth();
  Click(x + width - 10, y + 5);
  EXPECT_TRUE(gReports.empty());  // no item named
  c_->SetUserData(7);
  Click(x + width - 10, y + 24);  // below the header
  Click(x + width - 24, y + 5);   // left of the zone
  EXPECT_TRUE(gReports.empty());
  Click(x + width - 10, y + 5);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].Event, (UINT32)CONTROL_EVENT_VALUE_CHANGED);
  EXPECT_EQ(gReports[0].UserData, 7u);
  Focus(frame);
  Command(KEY_ACTION_SELECT);
  EXPECT_EQ(gReports.size(), 2u);
}

TEST_F(TreeNodes, TheHeaderHighlight) {
  BuildTree();
  Focus(a_->GetView());
  // The pointer over the focused node, then over B.
  CView *a = a_->GetView(), *b = b_->GetView();
  SendPointer(&CPointerListener::OnPointerMove, a->GetAbsoluteX() + 60, a->GetAbsoluteY() + 5);
  Paint();
  EXPECT_TRUE(a_->mHovered);
  EXPECT_EQ(Screen(a->GetAbsoluteX() + 100, a->GetAbsoluteY() + 12), 0x555555u);  // focus wins over hover
  SendPointer(&CPointerListener::OnPointerMove, b->GetAbsoluteX() + 60, b->GetAbsoluteY() + 5);
  Paint();
  EXPECT_FALSE(a_->mHovered);
  EXPECT_EQ(Screen(b->GetAbsoluteX() + 100, b->GetAbsoluteY() + 12), 0x333333u);
  EXPECT_EQ(Screen(c_->GetView()->GetAbsoluteX() + 100, c_->GetView()->GetAbsoluteY() + 12), 0x000000u);
}

// Ten top-level nodes of 23 pixels in a list 100 high.
TEST_F(TreeNodes, PagesStepNodeByNode) {
  BuildList(100);
  std::vector<CTreeNodeContainer *> nodes;
  for (int i = 0; i < 10; ++i) nodes.push_back(Node(list_, false));
  Focus(nodes[0]->GetView());
  Command(KEY_ACTION_PAGE_DOWN);
  EXPECT_EQ(FocusedNode(), nodes[8]);                // 107 pixels moved: a page
  EXPECT_EQ(list_->mContent->GetY(), 100 - 23 * 9);
  Command(KEY_ACTION_PAGE_DOWN);                      // 23 left below
  EXPECT_EQ(FocusedNode(), nodes[9]);
  EXPECT_EQ(list_->mContent->GetY(), 100 - 230);
  Command(KEY_ACTION_PAGE_UP);
  EXPECT_EQ(FocusedNode(), nodes[1]);
  EXPECT_EQ(list_->mContent->GetY(), -23);
  Command(KEY_ACTION_PAGE_UP);
  EXPECT_EQ(FocusedNode(), nodes[0]);
  EXPECT_EQ(list_->mContent->GetY(), 0);
  Command(KEY_ACTION_PAGE_UP);  // not scrolled: nothing
  EXPECT_EQ(FocusedNode(), nodes[0]);
  // Nodes that cannot take the focus: the walk ends after visiting each once.
  for (int i = 1; i < 9; ++i) CApplication::GetInstance()->SetFocusable(nodes[i]->GetView(), 0);
  Focus(nodes[9]->GetView());
  list_->mContent->SetY(-130);
  Command(KEY_ACTION_PAGE_UP);
  EXPECT_EQ(FocusedNode(), nodes[0]);
}

TEST_F(TreeNodes, PagesThroughExpandedNestedNodes) {
  BuildList(100);
  std::vector<CTreeNodeContainer *> top;
  for (int i = 0; i < 4; ++i) top.push_back(Node(list_, true));
  for (int i = 0; i < 4; ++i) Node(top[1], false), Node(top[2], false);
  top[1]->Expand();
  top[2]->Expand();
  Dispatch();
  ASSERT_EQ(list_->mContent->GetHeight(), 23 * 12);
  Focus(top[0]->GetView());
  Command(KEY_ACTION_PAGE_DOWN);
  CTreeNodeContainer *focused = FocusedNode();
  ASSERT_NE(focused, nullptr);
  // Past the first expanded node into the second one's rows: 107 pixels moved.
  EXPECT_EQ(focused->EnclosingNode(), top[2]);
  EXPECT_GE(-list_->mContent->GetY(), 100);
  int top0 = focused->GetView()->GetAbsoluteY() - list_->GetView()->GetAbsoluteY();
  EXPECT_GE(top0, 0);
  EXPECT_LE(top0 + 23, 100);
  Command(KEY_ACTION_PAGE_DOWN);
  Command(KEY_ACTION_PAGE_DOWN);
  EXPECT_EQ(FocusedNode(), top[3]);
  EXPECT_EQ(list_->mContent->GetY(), 100 - 23 * 12);
}

}  // namespace
