// The rendering cache and composition, checked on the screen's pixels: one render per change,
// no surface without content or area, culling, alpha down the tree, rotation, clipping and the
// colour matrix; and the surface and blur primitives under them.
#include "gui/Surface.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::CFillWidget;
using guitest::MakeFilledView;

class Render : public guitest::GuiFixture {};

TEST_F(Render, ACleanCachedViewIsNotRenderedAgain) {
  CFillWidget *widget = nullptr;
  CView *view = MakeFilledView(content_, 0, 0, 20, 20, 0xFF00FF00, &widget);
  Paint();
  EXPECT_EQ(widget->mDraws, 1);
  CView *other = MakeFilledView(content_, 30, 0, 10, 10, 0xFFFF0000);
  view->SetX(2);  // moving copies cached pixels; nothing is drawn again
  Paint();
  EXPECT_EQ(widget->mDraws, 1);
  EXPECT_EQ(Screen(21, 5), 0x00FF00u);
  EXPECT_EQ(Screen(1, 5), 0x000000u);
  view->MarkDirty();
  Paint();
  EXPECT_EQ(widget->mDraws, 2);
  content_->RemoveChild(view);
  content_->RemoveChild(other);
}

TEST_F(Render, SurfacesOnlyForViewsWithContentAndArea) {
  UINT64 before = gSurfaceBytes;
  CView *plain = new CView(content_);  // no content: never a surface, even when dirty
  plain->SetWidth(10), plain->SetHeight(10);
  plain->MarkDirty();
  CView *empty = MakeFilledView(content_, 0, 0, 0, 12, 0xFFFFFFFF);  // no area
  CView *filled = new CView(content_);
  filled->SetWidth(8), filled->SetHeight(4);
  filled->SetBackgroundColor(0xFF0000FF);  // a background is content
  Paint();
  EXPECT_EQ(plain->GetCacheSurface(), nullptr);
  EXPECT_EQ(empty->GetCacheSurface(), nullptr);
  ASSERT_NE(filled->GetCacheSurface(), nullptr);
  EXPECT_EQ(gSurfaceBytes - before, 8u * 4 * 4);
  EXPECT_EQ(Screen(3, 2), 0x0000FFu);
  // A surface that cannot be had (a side beyond what a bitmap may have) leaves the view undrawn.
  CView *huge = MakeFilledView(content_, 0, 0, 40000, 10, 0xFFFFFFFF);
  Paint();
  EXPECT_EQ(huge->GetCacheSurface(), nullptr);
  EXPECT_TRUE(huge->IsDirty());
  EXPECT_EQ(huge->GetCachePixels(), nullptr);
  content_->RemoveChild(huge);
  Paint();
  // A size change drops the surface; the next render makes it at the new size.
  filled->SetWidth(16);
  EXPECT_EQ(filled->GetCacheSurface(), nullptr);
  Paint();
  EXPECT_EQ(gSurfaceBytes - before, 16u * 4 * 4);
  content_->RemoveChild(plain);
  content_->RemoveChild(empty);
  content_->RemoveChild(filled);
  EXPECT_EQ(gSurfaceBytes, before);
}

TEST_F(Render, OffScreenAndHiddenSubtreesAreCulled) {
  CView *view = MakeFilledView(content_, 5, 5, 20, 20, 0xFFFFFF00);
  Paint();
  ASSERT_NE(view->GetCacheSurface(), nullptr);
  UINT64 held = gSurfaceBytes;
  view->SetX(-300);  // wholly left of the screen: culled by the next layout pass
  CApplication::GetInstance()->mLayoutRequest = 1;
  Paint();
  EXPECT_EQ(view->GetCacheSurface(), nullptr);
  EXPECT_EQ(gSurfaceBytes, held - 20 * 20 * 4);
  EXPECT_EQ(Screen(10, 10), 0u);
  view->SetX(5);  // back: rendered afresh
  Paint();
  EXPECT_NE(view->GetCacheSurface(), nullptr);
  EXPECT_EQ(Screen(10, 10), 0xFFFF00u);
  view->SetVisible(0);
  Paint();
  EXPECT_EQ(view->GetCacheSurface(), nullptr);
  EXPECT_EQ(Screen(10, 10), 0u);  // the area it covered is repainted
  content_->RemoveChild(view);
}

TEST_F(Render, AlphaMultipliesDownTheTree) {
  CView *parent = MakeFilledView(content_, 0, 0, 64, 48, 0);
  parent->SetAlpha(128);
  CView *child = MakeFilledView(parent, 10, 10, 20, 20, 0xFFFFFFFF);
  child->SetAlpha(128);
  EXPECT_EQ(child->GetEffectiveAlpha(), 64);  // 128 x 128 / 255 = 64.25
  Paint();
  uint32_t grey = Screen(15, 15) & 0xFF;
  EXPECT_NEAR(grey, 64u, 1u);  // white at a quarter over black
  EXPECT_EQ(Screen(15, 15), grey * 0x010101u);
  content_->RemoveChild(parent);
}

TEST_F(Render, RotationAboutThePivot) {
  // A 40 x 10 bar rotated 90 degrees about its centre (32, 24) stands upright: 10 x 40.
  CView *bar = MakeFilledView(content_, 12, 19, 40, 10, 0xFFFF0000);
  bar->SetPivotX(20), bar->SetPivotY(5);
  bar->SetRotation(90);
  Paint();
  EXPECT_EQ(Screen(32, 6), 0xFF0000u);   // above the unrotated bar: inside the rotated one
  EXPECT_EQ(Screen(32, 42), 0xFF0000u);
  EXPECT_EQ(Screen(14, 24), 0x000000u);  // inside the unrotated bar only
  EXPECT_EQ(Screen(49, 24), 0x000000u);
  // Hit tests keep the unrotated rectangle.
  EXPECT_EQ(content_->HitTest(14, 24, 0), bar);
  content_->RemoveChild(bar);
}

TEST_F(Render, ClippingParentsCutTheirChildren) {
  CView *clip = MakeFilledView(content_, 10, 10, 20, 20, 0);
  clip->SetClipChildren(1);
  CView *inner = MakeFilledView(clip, 10, 10, 30, 30, 0xFF00FF00);
  CView *open = MakeFilledView(content_, 40, 0, 10, 10, 0);
  CView *spill = MakeFilledView(open, 5, 5, 10, 10, 0xFF0000FF);  // not clipped: shows outside
  Paint();
  EXPECT_EQ(Screen(25, 25), 0x00FF00u);
  EXPECT_EQ(Screen(35, 35), 0x000000u);
  EXPECT_EQ(Screen(52, 12), 0x0000FFu);
  (void)inner, (void)spill;
  content_->RemoveChild(clip);
  content_->RemoveChild(open);
}

TEST_F(Render, ColourMatrixFilter) {
  // Swap red and blue.
  const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  CView *view = MakeFilledView(content_, 0, 0, 10, 10, 0xFFFF0000);
  view->SetColorMatrix(swap);
  view->SetColorMatrixFlag(1);
  Paint();
  EXPECT_EQ(Screen(5, 5), 0x0000FFu);
  content_->RemoveChild(view);
}

TEST_F(Render, ChildCacheComposesTheSubtreeOnce) {
  CView *group = MakeFilledView(content_, 0, 0, 30, 30, 0xFF000080);
  CFillWidget *widget = nullptr;
  MakeFilledView(group, 5, 5, 10, 10, 0xFF00FF00, &widget);
  group->SetChildCacheFlag(1);
  group->SetAlpha(255);
  Paint();
  EXPECT_EQ(Screen(7, 7), 0x00FF00u);
  EXPECT_EQ(Screen(20, 20), 0x000080u);
  content_->RemoveChild(group);
}

// ---- Surface and blur ------------------------------------------------------------------------

class Blur : public guitest::GuiFixture {
 protected:
  CBitmap *Make(int W, int H, UINT32 Fill) {
    CBitmap *bitmap = CBitmap::Create(W, H, FALSE);
    EXPECT_NE(bitmap, nullptr);
    bitmap->EraseColor(Fill);
    return bitmap;
  }
};

TEST_F(Blur, NewSurfacesAreTransparentAndCounted) {
  UINT64 before = gSurfaceBytes;
  CSurface *surface = CSurface::Create(7, 3, FALSE);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(gSurfaceBytes, before + 7 * 3 * 4);
  const UINT32 *pixels = surface->GetBitmap()->Pixels();
  for (int i = 0; i < 21; ++i) EXPECT_EQ(pixels[i], 0u);
  delete surface;
  EXPECT_EQ(gSurfaceBytes, before);
  EXPECT_EQ(CSurface::Create(0, 5, FALSE), nullptr);
  EXPECT_EQ(CSurface::Create(5, -1, FALSE), nullptr);
}

TEST_F(Blur, EdgeCases) {
  // Uniform: unchanged except that alpha becomes opaque.
  CBitmap *uniform = Make(30, 25, 0x40204060);
  BoxBlur(uniform, 10, 30, 25);
  for (int i = 0; i < 30 * 25; ++i) ASSERT_EQ(uniform->Pixels()[i], 0xFF204060u);
  uniform->Release();

  // A single white pixel on black vanishes: 255 / 21 = 12, then 12 / 21 = 0.
  CBitmap *dot = Make(41, 41, 0xFF000000);
  dot->Pixels()[20 * 41 + 20] = 0xFFFFFFFF;
  BoxBlur(dot, 10, 41, 41);
  for (int i = 0; i < 41 * 41; ++i) ASSERT_EQ(dot->Pixels()[i], 0xFF000000u);
  dot->Release();

  // Smaller than the window (and 1 x 1): edges repeat, nothing is read outside (ASan).
  CBitmap *one = Make(1, 1, 0x00A0B0C0);
  BoxBlur(one, 0, 1, 1);
  EXPECT_EQ(one->Pixels()[0], 0xFFA0B0C0u);
  one->Release();
  CBitmap *small = Make(5, 3, 0xFF000000);
  small->Pixels()[0] = 0xFFFF0000;  // repeated 11 times into the first window
  BoxBlur(small, 50, 5, 3);
  // Row 0 horizontally: 11 x 255 / 21 = 133 at x = 0; then 133 x 11 / 21 = 69 vertically at y = 0.
  EXPECT_EQ(small->Pixels()[0], 0xFF450000u);
  small->Release();

  // Sizes beyond the bitmap are refused.
  CBitmap *keep = Make(4, 4, 0x10101010);
  BoxBlur(keep, 10, 5, 4);
  EXPECT_EQ(keep->Pixels()[0], 0x10101010u);
  keep->Release();
}

}  // namespace
