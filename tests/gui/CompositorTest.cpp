// The compositor's dirty rectangles (collection, merging, overflow, clipping, rotation), the paint
// pass that blits exactly them, and the screen back buffer's capture and restore.
#include <cstring>

#include "tests/gui/GuiFixture.h"

namespace {

using guitest::MakeFilledView;

class Dirty : public guitest::GuiFixture {
 protected:
  void SetUp() override {
    Start(1024, 768);
    compositor_->mDirtyCount = 0;
  }
  std::vector<CRect> List() { return {compositor_->mDirty, compositor_->mDirty + compositor_->mDirtyCount}; }
  void Mark(float L, float T, float R, float B) { compositor_->InvalidateRect({L, T, R, B}); }
};

bool Same(const CRect &A, const CRect &B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

#define EXPECT_RECTS(list, ...)                                                     \
  do {                                                                              \
    std::vector<CRect> expected = {__VA_ARGS__};                                    \
    ASSERT_EQ((list).size(), expected.size());                                      \
    for (size_t i = 0; i < expected.size(); ++i)                                    \
      EXPECT_TRUE(Same((list)[i], expected[i]))                                     \
          << "rect " << i << ": " << (list)[i].Left << "," << (list)[i].Top << ","  \
          << (list)[i].Right << "," << (list)[i].Bottom;                            \
  } while (0)

TEST_F(Dirty, MovesRecordOldAndNewAreas) {
  CView *view = MakeFilledView(content_, 100, 100, 50, 50, 0xFF00FF00);
  compositor_->mDirtyCount = 0;
  view->SetX(300);  // apart: two rectangles
  EXPECT_RECTS(List(), CRect{100, 100, 150, 150}, CRect{300, 100, 350, 150});
  compositor_->mDirtyCount = 0;
  view->SetX(320);  // overlapping: one
  EXPECT_RECTS(List(), CRect{300, 100, 370, 150});
  content_->RemoveChild(view);
}

TEST_F(Dirty, MergingTable) {
  // Rectangles that only share an edge stay apart.
  Mark(0, 0, 10, 10);
  Mark(10, 0, 20, 10);
  EXPECT_RECTS(List(), CRect{0, 0, 10, 10}, CRect{10, 0, 20, 10});
  compositor_->mDirtyCount = 0;

  // One that overlaps the first and the third: the first grows over all three, the third is
  // emptied in place, and the count stays.
  Mark(0, 0, 10, 10);
  Mark(100, 100, 110, 110);
  Mark(20, 0, 30, 10);
  Mark(5, 2, 25, 8);
  EXPECT_RECTS(List(), CRect{0, 0, 30, 10}, CRect{100, 100, 110, 110}, CRect{0, 0, 0, 0});
  compositor_->mDirtyCount = 0;

  // Nested: a rectangle inside another changes nothing; one around several swallows them, also
  // those before the one it first overlaps.
  Mark(0, 0, 50, 50);
  Mark(10, 10, 20, 20);
  EXPECT_RECTS(List(), CRect{0, 0, 50, 50});
  Mark(60, 0, 70, 10);
  Mark(200, 0, 210, 10);
  Mark(45, 5, 205, 6);
  EXPECT_RECTS(List(), CRect{0, 0, 210, 50}, CRect{0, 0, 0, 0}, CRect{0, 0, 0, 0});
  compositor_->mDirtyCount = 0;

  // Partly off screen is clipped; wholly off screen changes nothing and raises no paint.
  compositor_->mPaintPending = 0;
  CApplication::GetInstance()->mPaintRequest = 0;
  Mark(1000, 760, 1100, 800);
  EXPECT_RECTS(List(), CRect{1000, 760, 1024, 768});
  EXPECT_EQ(CApplication::GetInstance()->mPaintRequest, 1);
  compositor_->mDirtyCount = 0;
  compositor_->mPaintPending = 0;
  CApplication::GetInstance()->mPaintRequest = 0;
  Mark(-50, 0, 0, 10);
  Mark(1024, 0, 1030, 10);
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(CApplication::GetInstance()->mPaintRequest, 0);
}

TEST_F(Dirty, MoreThanFortyBecomeTheScreen) {
  for (int i = 0; i < 40; ++i) Mark(i * 20.0f, 0, i * 20.0f + 10, 10);
  ASSERT_EQ(compositor_->mDirtyCount, 40);
  Mark(0, 500, 10, 510);  // the 41st
  EXPECT_RECTS(List(), CRect{0, 0, 1024, 768});
  Mark(300, 300, 310, 310);  // merged into it
  EXPECT_RECTS(List(), CRect{0, 0, 1024, 768});
}

TEST_F(Dirty, RotatedViewCoversBothBoxes) {
  CView *view = MakeFilledView(content_, 100, 100, 100, 40, 0xFF00FF00);
  view->SetPivotX(50), view->SetPivotY(20);
  compositor_->mDirtyCount = 0;
  view->SetRotation(90);
  // Unrotated {100,100,200,140}; about (150,120) the rotated box is {130,70,170,170}, one pixel more
  // around it.
  EXPECT_RECTS(List(), CRect{100, 69, 200, 171});
  content_->RemoveChild(view);
}

TEST_F(Dirty, OutlineWidensTheArea) {
  CView *view = MakeFilledView(content_, 100, 100, 10, 10, 0xFF00FF00);
  view->SetOutlineWidth(3);
  compositor_->mDirtyCount = 0;
  view->SetOutline(1);
  EXPECT_RECTS(List(), CRect{97, 97, 113, 113});
  content_->RemoveChild(view);
}

TEST_F(Dirty, NothingIsRecordedWithoutARootView) {
  CView *root = compositor_->mRootView;
  compositor_->mRootView = nullptr;
  Mark(0, 0, 10, 10);
  EXPECT_TRUE(List().empty());
  compositor_->mRootView = root;
}

class PaintPass : public guitest::GuiFixture {
 protected:
  void SetUp() override { Start(64, 48, {{32, 24}}); }
};

TEST_F(PaintPass, BlitsExactlyTheDirtyRectanglesAndResets) {
  CView *a = MakeFilledView(content_, 4, 4, 8, 8, 0xFFFF0000);
  CView *b = MakeFilledView(content_, 30, 20, 6, 6, 0xFF0000FF);
  Paint();
  EXPECT_EQ(Screen(5, 5), 0xFF0000u);
  EXPECT_EQ(Screen(31, 21), 0x0000FFu);
  EXPECT_EQ(compositor_->mDirtyCount, 0);
  // A pixel changed on the screen behind the toolkit's back stays as it is unless its area is
  // dirty: only the dirty rectangles are copied.
  uint32_t *frame = const_cast<uint32_t *>(emu::console::FramePixels());
  frame[40 * 64 + 60] = 0x123456;
  frame[5 * 64 + 6] = 0x123456;
  a->MarkDirty();
  Paint();
  EXPECT_EQ(Screen(60, 40), 0x123456u);
  EXPECT_EQ(Screen(6, 5), 0xFF0000u);
  content_->RemoveChild(a);
  content_->RemoveChild(b);
  Paint();
  EXPECT_EQ(Screen(5, 5), 0x000000u);  // the area it left is cleared
}

TEST_F(PaintPass, CaptureAndRestoreTheScreen) {
  CScreenBuffer *screen = CScreenBuffer::GetInstance();
  CView *a = MakeFilledView(content_, 0, 0, 64, 48, 0xFF336699);
  Paint();
  screen->Capture();
  ASSERT_NE(screen->mSavedScreen, nullptr);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL black = {};
  consoles_.gop->Blt(consoles_.gop, &black, EfiBltVideoFill, 0, 0, 0, 0, 64, 48, 0);
  EXPECT_EQ(Screen(10, 10), 0u);
  screen->Restore();
  EXPECT_EQ(Screen(10, 10), 0x336699u);
  EXPECT_NE(screen->mSavedScreen, nullptr);  // the copy stays
  // A mode of another size (a boot option changed it): the copy no longer fits and is not written.
  consoles_.gop->SetMode(consoles_.gop, 1);
  screen->Restore();
  EXPECT_EQ(Screen(10, 10), 0u);
  consoles_.gop->SetMode(consoles_.gop, 0);
  screen->Restore();
  EXPECT_EQ(Screen(10, 10), 0x336699u);
  content_->RemoveChild(a);
  GuiFreePool(screen->mSavedScreen);
  screen->mSavedScreen = nullptr;
}

}  // namespace
