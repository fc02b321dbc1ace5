// What frames and decorations draw, read back from their views' cached surfaces, and where a
// frame sends pointer presses and releases.
#include "gui/Surface.h"
#include "gui/controls/DecorationWidget.h"
#include "tests/gui/controls/ControlFixture.h"

namespace {

using controltest::CRecorder;
using controltest::MakeRecorderView;

// A premultiplied pixel of the view's cached surface, after a paint.
UINT32 Pixel(CView *View, int X, int Y) {
  CSurface *surface = View->GetCacheSurface();
  if (surface == nullptr) return 0xDEADBEEF;
  return surface->GetBitmap()->Pixels()[Y * surface->Width() + X];
}
UINT32 Alpha(UINT32 Pixel) { return Pixel >> 24; }

class FrameDrawing : public controltest::ControlFixture {
 protected:
  // A plain frame widget (not a control) of the size under the content view.
  CFrameWidget *MakeFrame(int W, int H) {
    CFrameWidget *frame = CreateFrameWidget<CFrameWidget>(content_);
    EXPECT_NE(frame, nullptr);
    frame->GetView()->SetWidth(W), frame->GetView()->SetHeight(H);
    return frame;
  }
  void DropFrame(CFrameWidget *Frame) {
    content_->RemoveChild(Frame->GetView());
    Frame->Release();
  }
};

TEST_F(FrameDrawing, APlainFrameShowsATranslucentBodyWithADarkEdge) {
  CFrameWidget *frame = MakeFrame(60, 40);
  CView *view = frame->GetView();
  Paint();
  // The body: 0x80FFFFFF, premultiplied.
  EXPECT_EQ(Pixel(view, 30, 20), 0x80808080u);
  // Just outside the body's left edge (x = 10) the outer half of the one-pixel outline.
  UINT32 edge = Pixel(view, 9, 20);
  EXPECT_GT(Alpha(edge), 0x60u);
  EXPECT_LT(Alpha(edge), 0xA0u);
  EXPECT_EQ(edge & 0xFF, (edge >> 8) & 0xFF);  // grey
  // Outside the body nothing, and the rounded corner leaves the corner pixel almost empty.
  EXPECT_EQ(Pixel(view, 3, 20), 0u);
  EXPECT_LT(Alpha(Pixel(view, 10, 10)), 0x30u);
  DropFrame(frame);
}

TEST_F(FrameDrawing, SwitchesRadiusAndShadow) {
  struct Case {
    UINT8 shadow, border, fill;
    int radius, margin;
    int x, y;
    UINT32 minAlpha, maxAlpha;
    const char *what;
  } cases[] = {
      {0, 0, 0, 5, 10, 30, 20, 0, 0, "all switches off: nothing"},
      {0, 0, 1, 0, 10, 10, 10, 0x80, 0x80, "square corners: the corner pixel is body"},
      {0, 0, 1, 5, 10, 10, 10, 0, 0x30, "rounded corners: the corner pixel is left out"},
      {1, 0, 0, 5, 10, 7, 20, 0x10, 0xFF, "the shadow glows outside the body"},
      {1, 0, 0, 5, 10, 30, 20, 0, 0, "an outer shadow leaves the body itself alone"},
      {1, 0, 0, 0, 2, 1, 20, 0, 0, "a margin of 2 has no blur: no shadow"},
      {1, 0, 0, 0, 3, 1, 20, 0x01, 0xFF, "a margin of 3 blurs by one pixel"},
  };
  for (const Case &c : cases) {
    CFrameWidget *frame = MakeFrame(60, 40);
    CView *view = frame->GetView();
    frame->mCornerRadius = c.radius, frame->mShadowMargin = c.margin;
    view->SetShadow(c.shadow), view->SetBorder(c.border), view->SetFill(c.fill);
    Paint();
    UINT32 a = Alpha(Pixel(view, c.x, c.y));
    EXPECT_GE(a, c.minAlpha) << c.what;
    EXPECT_LE(a, c.maxAlpha) << c.what;
    DropFrame(frame);
  }
}

TEST_F(FrameDrawing, TheInnerViewKeepsItsInsets) {
  CFrameWidget *frame = MakeFrame(200, 100);
  CView *inner = frame->GetContentView();
  EXPECT_EQ(inner->GetX(), 30);
  EXPECT_EQ(inner->GetWidth(), 140);
  EXPECT_EQ(inner->GetHeight(), 40);
  EXPECT_TRUE(inner->GetClipChildren());
  frame->GetView()->SetWidth(50);  // narrower than both insets: no negative size
  EXPECT_EQ(inner->GetWidth(), 0);
  DropFrame(frame);
}

TEST_F(FrameDrawing, PressesAndReleasesGoWhereTheSwitchesSay) {
  CRecorder *recorder;
  CView *parent = MakeRecorderView(content_, &recorder);
  CApplication *app = CApplication::GetInstance();
  struct Case {
    UINT8 drag, resize, kinetic;
    int parentPresses, parentReleases;
  } cases[] = {{0, 0, 0, 1, 1}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {1, 1, 1, 0, 1}};
  for (const Case &c : cases) {
    recorder->mPresses = recorder->mReleases = 0;
    CFrameWidget *frame = CreateFrameWidget<CFrameWidget>(parent);
    CView *sibling = new CView(parent);  // drawn after the frame until a drag raises it
    frame->mDragEnabled = c.drag, frame->mResizeEnabled = c.resize, frame->mKineticEnabled = c.kinetic;
    CView *view = frame->GetView();
    app->mPointerX = 3, app->mPointerY = 4;
    view->OnPress(3, 4, 0, view);
    EXPECT_EQ(recorder->mPresses, c.parentPresses);
    EXPECT_EQ(frame->mDragTracker.mActive, c.drag);
    EXPECT_EQ(frame->mResizeTracker.mActive, c.drag ? 0 : c.resize);
    EXPECT_EQ(frame->mKineticScroller.mTracker.mActive, c.drag || c.resize ? 0 : c.kinetic);
    EXPECT_EQ(parent->GetLastChild() == view, c.drag == 1);
    view->OnRelease(3, 4, 0, view);
    EXPECT_EQ(recorder->mReleases, c.parentReleases);
    EXPECT_EQ(frame->mDragTracker.mActive | frame->mResizeTracker.mActive | frame->mKineticScroller.mTracker.mActive, 0);
    parent->RemoveChild(sibling);
    parent->RemoveChild(view);
    frame->Release();
  }
  content_->RemoveChild(parent);
}

class Decoration : public controltest::ControlFixture {
 protected:
  CView *Make(UINT32 Style, UINT32 Vertical, int W, int H, UINT32 Color = 0xFF2080F0) {
    CDecorationWidget *widget = CDecorationWidget::Create(content_, Style, Vertical);
    EXPECT_NE(widget, nullptr);
    CView *view = widget->GetView();
    widget->Release();  // the view holds it
    view->SetForegroundColor(Color);
    view->SetWidth(W), view->SetHeight(H);
    Paint();
    return view;
  }
};

TEST_F(Decoration, LinesLieOnTheLastColumnOrRow) {
  CView *vertical = Make(DECORATION_LINE, 1, 2, 10);
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(Pixel(vertical, 0, y), 0u) << y;
    EXPECT_EQ(Pixel(vertical, 1, y), 0xFF2080F0u) << y;
  }
  CView *horizontal = Make(DECORATION_LINE, 0, 10, 3);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(Pixel(horizontal, x, 1), 0u) << x;
    EXPECT_EQ(Pixel(horizontal, x, 2), 0xFF2080F0u) << x;
  }
}

TEST_F(Decoration, BarsFillTheirThickness) {
  CView *bar = Make(DECORATION_BAR, 0, 20, 6);
  CView *upright = Make(DECORATION_BAR, 1, 4, 12);
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 6; ++y) ASSERT_EQ(Pixel(bar, x, y), 0xFF2080F0u) << x << "," << y;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 12; ++y) ASSERT_EQ(Pixel(upright, x, y), 0xFF2080F0u) << x << "," << y;
  // Styles without a drawing.
  for (UINT32 style : {2u, 3u, 7u}) {
    CView *none = Make(style, 0, 10, 4);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Pixel(none, x, 2), 0u) << style;
  }
}

TEST_F(Decoration, GlowsFadeFromTheirCentres) {
  // From the centre of a 100 x 20 bar: brightest at (50, 10), gone 50 pixels out.
  CView *centre = Make(DECORATION_GLOW_FROM_CENTRE, 0, 100, 20, 0xFFFFFFFF);
  EXPECT_GE(Alpha(Pixel(centre, 50, 10)), 0xF8u);
  EXPECT_NEAR((double)Alpha(Pixel(centre, 75, 10)), 128, 12);
  EXPECT_LE(Alpha(Pixel(centre, 99, 10)), 0x08u);
  EXPECT_LE(Alpha(Pixel(centre, 0, 10)), 0x08u);
  // The bar's thickness clips the glow: the top row is painted too, 9.5 pixels from the centre.
  EXPECT_NEAR((double)Alpha(Pixel(centre, 50, 0)), 255 * (1 - 9.5 / 50), 6);
  // From the right and from the left, over the whole width.
  CView *right = Make(DECORATION_GLOW_FROM_RIGHT, 0, 60, 8, 0xFFFFFFFF);
  EXPECT_GT(Alpha(Pixel(right, 59, 4)), 0xF0u);
  EXPECT_NEAR((double)Alpha(Pixel(right, 30, 4)), 128, 12);
  EXPECT_LE(Alpha(Pixel(right, 0, 4)), 0x08u);
  CView *left = Make(DECORATION_GLOW_FROM_LEFT, 0, 60, 8, 0xFF00FF00);
  EXPECT_GT(Alpha(Pixel(left, 0, 4)), 0xF0u);
  EXPECT_LE(Alpha(Pixel(left, 59, 4)), 0x08u);
  UINT32 half = Pixel(left, 30, 4);  // fades to green with alpha 0: the colour stays green
  EXPECT_EQ(half & 0x00FF00FFu, 0u);
  // Without width there is nothing to draw, and no surface is made.
  CView *empty = Make(DECORATION_GLOW_FROM_RIGHT, 0, 0, 8);
  EXPECT_EQ(empty->GetCacheSurface(), nullptr);
}

}  // namespace
