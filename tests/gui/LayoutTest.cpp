// The box and tree layouts over real views: placement along the axis, what they leave alone,
// the tree's content height, the child table's growth and the relinking of a view's children.
#include "gui/BoxLayout.h"
#include "gui/TreeLayout.h"
#include "tests/gui/GuiFixture.h"

namespace {

struct CHILD {
  int X, Y, W, H;
  bool Visible = true, FreePosition = false;
};

class Layouts : public guitest::GuiFixture {
 protected:
  // A view under the content view with the layout attached (the view keeps the only reference)
  // and children that the layout hears of as they are added.
  CView *MakeParent(CLayout *Layout, const std::vector<CHILD> &Children, std::vector<CView *> *Made) {
    CView *parent = new CView(content_);
    parent->SetWidth(64), parent->SetHeight(48);
    parent->SetLayout(Layout);
    Layout->Release();
    for (const CHILD &c : Children) {
      // Made apart, so that its own setters do not lay the parent out yet.
      CView *child = new CView(nullptr);
      child->SetX(c.X), child->SetY(c.Y), child->SetWidth(c.W), child->SetHeight(c.H);
      child->SetVisible(c.Visible);
      child->SetFreePosition(c.FreePosition);
      parent->AppendChild(child);
      child->Release();
      parent->NotifyChildAdded(child);
      Made->push_back(child);
    }
    return parent;
  }
};

TEST_F(Layouts, BoxPlacesVisibleChildrenAlongItsAxisOnly) {
  struct CASE {
    const char *Name;
    INT32 Orientation, Start, Spacing;
    std::vector<CHILD> Children;
    std::vector<std::pair<int, int>> Expected;  // x, y of each child afterwards
  } cases[] = {
      {"vertical, a hidden child keeps its place", BOX_LAYOUT_VERTICAL, 10, 4,
       {{3, 99, 10, 20}, {3, 77, 10, 30, false}, {3, 55, 10, 40}},
       {{3, 10}, {3, 77}, {3, 34}}},
      {"horizontal uses widths and x, never heights", BOX_LAYOUT_HORIZONTAL, 2, 1,
       {{50, 7, 5, 300}, {0, 8, 6, 1}},
       {{2, 7}, {8, 8}}},
      {"a free-position child is left where it is", BOX_LAYOUT_VERTICAL, 0, 0,
       {{0, 40, 10, 5}, {9, 9, 10, 5, true, true}, {0, 40, 10, 5}},
       {{0, 0}, {9, 9}, {0, 5}}},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.Name);
    CBoxLayout *box = CBoxLayout::Create(c.Orientation);
    ASSERT_NE(box, nullptr);
    box->SetStartOffset(c.Start);
    box->SetSpacing(c.Spacing);
    std::vector<CView *> made;
    CView *parent = MakeParent(box, c.Children, &made);
    for (size_t i = 0; i < made.size(); ++i) {
      EXPECT_EQ(made[i]->GetX(), c.Expected[i].first) << i;
      EXPECT_EQ(made[i]->GetY(), c.Expected[i].second) << i;
      EXPECT_EQ(made[i]->GetWidth(), c.Children[i].W);
      EXPECT_EQ(made[i]->GetHeight(), c.Children[i].H);
    }
    EXPECT_EQ(parent->GetWidth(), 64);
    content_->RemoveChild(parent);
  }
}

TEST_F(Layouts, BoxFollowsSizeChangesAndRemovals) {
  CBoxLayout *box = CBoxLayout::Create();
  std::vector<CView *> made;
  CView *parent = MakeParent(box, {{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}}, &made);
  made[0]->SetHeight(25);
  EXPECT_EQ(made[1]->GetY(), 25);
  EXPECT_EQ(made[2]->GetY(), 35);
  parent->RemoveChild(made[1]);  // the view is gone: the table must not name it
  EXPECT_EQ(box->GetChildCount(), 2);
  EXPECT_EQ(made[2]->GetY(), 25);
  box->ApplyChildOrder(parent);
  EXPECT_EQ(parent->GetFirstChild(), made[0]);
  EXPECT_EQ(parent->GetLastChild(), made[2]);
}

TEST_F(Layouts, TreeIndentsStacksAndMeasuresItsContent) {
  CTreeLayout *tree = CTreeLayout::Create();
  ASSERT_NE(tree, nullptr);
  tree->SetTop(5);
  std::vector<CView *> made;
  MakeParent(tree, {{0, 0, 40, 30}, {0, 0, 40, 20}}, &made);
  EXPECT_EQ(made[0]->GetX(), 20);
  EXPECT_EQ(made[0]->GetY(), 5);
  EXPECT_EQ(made[1]->GetX(), 20);
  EXPECT_EQ(made[1]->GetY(), 35);
  // 50 pixels of children and the top offset above and below them.
  EXPECT_EQ(tree->mContentHeight, 60);
  EXPECT_EQ(tree->mAddedChildren, 2);

  made[0]->SetVisible(0);
  EXPECT_EQ(made[1]->GetY(), 5);
  made[1]->SetVisible(0);
  EXPECT_EQ(tree->mContentHeight, 0);
  made[0]->GetParent()->RemoveChild(made[0]);
  EXPECT_EQ(tree->mAddedChildren, 1);
}

TEST_F(Layouts, TableGrowsByTwoHundredAndRelinksInItsOrder) {
  CBoxLayout *box = CBoxLayout::Create();
  CView *parent = new CView(content_);
  std::vector<CView *> children;
  for (int i = 0; i < 201; ++i) children.push_back(new CView(parent));
  // Recorded in reverse of the view's child list.
  for (int i = 200; i >= 0; --i) {
    if (i == 0) {
      EXPECT_EQ(box->GetCapacity(), 200u);
    }
    box->AddChild(children[i]);
  }
  box->AddChild(nullptr);
  EXPECT_EQ(box->GetCapacity(), 400u);
  ASSERT_EQ(box->GetChildCount(), 201);
  for (int i = 0; i < 201; ++i) ASSERT_EQ(box->GetChild((UINT16)i), children[200 - i]);
  EXPECT_EQ(box->GetChild(201), nullptr);

  CView *stranger = new CView(parent);  // appended without telling the layout
  parent->SetLayout(box);
  box->Release();
  box->ApplyChildOrder(parent);
  CView *v = parent->GetFirstChild();
  EXPECT_EQ(v->GetPreviousSibling(), nullptr);
  for (int i = 200; i >= 0; --i, v = v->GetNextSibling()) ASSERT_EQ(v, children[i]);
  EXPECT_EQ(v, stranger);
  EXPECT_EQ(parent->GetLastChild(), stranger);
  EXPECT_EQ(stranger->GetNextSibling(), nullptr);
  EXPECT_EQ(children[0]->GetY(), 0);  // laid out afterwards: sizes are 0, so every y is the start
  content_->RemoveChild(parent);
}

}  // namespace
