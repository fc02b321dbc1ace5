// The graphics adapter on its own bitmaps: what the toolkit relies on beyond plain Cairo drawing
// (opaque bitmaps, bitmap copies with alpha and stretching, the colour matrix, blurred coverage,
// radial shading, text from font bytes) and the limits it refuses.
#include <fstream>
#include <iterator>

#include "gui/Graphics.h"
#include "tests/gui/GuiFixture.h"

namespace {

// Draws on small off-screen bitmaps and reads single pixels back, so each expectation is an exact
// colour or a bound on one channel. Most tests call Make once, which creates the bitmap and binds
// the canvas to it; the colour matrix test works on a plain array and leaves the bitmap null.
// Pixels are 32-bit words with alpha in the top byte and colour premultiplied by it. TearDown
// unbinds the canvas and releases the bitmap before the base fixture takes the system table down.
class GraphicsAdapter : public guitest::GuiFixture {
 protected:
  CBitmap *bitmap_ = nullptr;
  CCanvas canvas_;
  void Make(int W, int H, BOOLEAN Opaque = FALSE) {
    bitmap_ = CBitmap::Create(W, H, Opaque);
    ASSERT_NE(bitmap_, nullptr);
    ASSERT_TRUE(canvas_.Bind(bitmap_));
  }
  void TearDown() override {
    canvas_.Bind(nullptr);
    if (bitmap_ != nullptr) bitmap_->Release();
    GuiFixture::TearDown();
  }
  // Uses the width as the row stride, so it relies on rows without padding (8 pixels, 32 bytes);
  // coordinates are not range-checked.
  UINT32 At(int X, int Y) { return bitmap_->Pixels()[Y * bitmap_->Width() + X]; }
};

TEST_F(GraphicsAdapter, BitmapLimits) {
  EXPECT_EQ(CBitmap::Create(0, 4, FALSE), nullptr);
  EXPECT_EQ(CBitmap::Create(4, -4, FALSE), nullptr);
  EXPECT_EQ(CBitmap::Create(40000, 1, FALSE), nullptr);
  Make(8, 4);
  EXPECT_EQ(bitmap_->RowBytes(), 32u);
  // The right edge 3.5 cuts through column 3, which is filled whole; columns 0 to 3 of rows 2 and
  // 3 change.
  bitmap_->EraseRect({-5, 2, 3.5f, 40}, 0xFF00FF00);  // clipped; touched pixels filled
  EXPECT_EQ(At(3, 2), 0xFF00FF00u);
  EXPECT_EQ(At(4, 2), 0u);
  EXPECT_EQ(At(0, 1), 0u);
}

TEST_F(GraphicsAdapter, BitmapCopiesWithAlphaAndStretching) {
  Make(20, 10);
  CBitmap *source = CBitmap::Create(2, 1, FALSE);
  source->Pixels()[0] = 0xFFFF0000, source->Pixels()[1] = 0xFF0000FF;
  source->PixelsChanged();
  // Only the paint's alpha counts here: full red times 0x80/0xFF leaves 0x80 in both the alpha and
  // the red byte.
  CPaint half(0x80000000);
  canvas_.DrawBitmapRect(source, {0, 0, 2, 1}, {0, 0, 20, 10}, &half);
  // Stretched 10 times, at half opacity (premultiplied).
  EXPECT_EQ(At(1, 5) >> 24, 0x80u);
  EXPECT_NEAR((At(1, 5) >> 16) & 0xFF, 0x80, 1);
  EXPECT_NEAR(At(18, 5) & 0xFF, 0x80, 1);
  source->Release();
  // An opaque bitmap draws as a copy, whatever its alpha bytes hold.
  CBitmap *opaque = CBitmap::Create(4, 4, TRUE);
  opaque->EraseColor(0x00336699);
  canvas_.DrawBitmap(opaque, 0, 0, nullptr);
  EXPECT_EQ(At(2, 2), 0xFF336699u);
  opaque->Release();
}

TEST_F(GraphicsAdapter, ColourMatrixOnPremultipliedPixels) {
  // Each row of five makes one output channel: weights for red, green, blue and alpha, then an
  // offset. Full red gives 0.299 * 255 = 76, or 0x4C.
  const float grey[20] = {0.299f, 0.587f, 0.114f, 0, 0, 0.299f, 0.587f, 0.114f, 0, 0,
                          0.299f, 0.587f, 0.114f, 0, 0, 0,      0,      0,      1, 0};
  UINT32 pixels[3] = {0xFFFF0000, 0x80800000, 0};  // opaque red, half-transparent red, nothing
  ApplyColorMatrix(pixels, 3, grey);
  EXPECT_EQ(pixels[0], 0xFF4C4C4Cu);
  EXPECT_EQ(pixels[1], 0x80262626u);  // the same grey at half alpha
  EXPECT_EQ(pixels[2], 0u);
  // The offset is on the 0 to 255 scale, so adding 255 to alpha turns a clear pixel opaque black.
  const float opaque[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 255};
  UINT32 clear = 0x00000000;
  ApplyColorMatrix(&clear, 1, opaque);
  EXPECT_EQ(clear, 0xFF000000u);
}

TEST_F(GraphicsAdapter, BlurredCoverageSpreadsBeyondTheShape) {
  Make(60, 60);
  CPaint sharp(0xFFFFFFFF);
  canvas_.DrawRect({20, 20, 40, 40}, sharp);
  EXPECT_EQ(At(18, 30), 0u);
  canvas_.Clear(0);
  CPaint soft(0xFFFFFFFF);
  // With a sigma of 4 the blur reaches about 12 pixels, from the edge at 20 out to 8.
  soft.SetMaskFilter(CBlurMaskFilter::Create(4));
  canvas_.DrawRect({20, 20, 40, 40}, soft);
  UINT32 outside = At(18, 30) >> 24, edge = At(20, 30) >> 24, inside = At(30, 30) >> 24;
  EXPECT_GT(outside, 0u);
  EXPECT_LT(outside, edge);
  EXPECT_LT(edge, inside);
  EXPECT_GT(inside, 0xF0u);
  EXPECT_EQ(At(2, 2), 0u);  // three sigmas out: nothing
}

TEST_F(GraphicsAdapter, RadialShaderAndText) {
  Make(100, 40);
  CPaint glow(0);
  glow.SetShader(CRadialShader::Create(20, 20, 20, 0xFFFFFFFF, 0xFF000000));
  canvas_.DrawRect({0, 0, 40, 40}, glow);
  // The paint's own colour is 0, alpha included, yet the shader's white centre comes out at nearly
  // full strength.
  EXPECT_GT(At(20, 20) & 0xFF, 0xF0u);
  EXPECT_LT(At(20, 39) & 0xFF, 0x20u);

  std::ifstream in("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", std::ios::binary);
  std::vector<uint8_t> font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(font.empty());
  EXPECT_EQ(CTypeface::CreateFromMemory(font.data(), 100), nullptr);  // not a font
  CTypeface *face = CTypeface::CreateFromMemory(font.data(), font.size());
  ASSERT_NE(face, nullptr);
  float wide = canvas_.MeasureText(u"WWWW", -1, face, 20), narrow = canvas_.MeasureText(u"iiii", -1, face, 20);
  EXPECT_GT(wide, narrow);
  // A length of -1 measures up to the terminator, 2 only the first two characters.
  EXPECT_NEAR(canvas_.MeasureText(u"WWWW", 2, face, 20) * 2, wide, 0.5);
  CFontMetrics metrics = canvas_.GetFontMetrics(face, 20);
  EXPECT_GT(metrics.Ascent, 10);
  EXPECT_GT(metrics.LineHeight, metrics.Ascent);
  canvas_.Clear(0);
  canvas_.DrawText(u"Hi \x4E2D", -1, 50, 30, face, 24, CPaint(0xFFFFFFFF));
  int lit = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 50; x < 100; ++x) lit += (At(x, y) >> 24) > 0x80;
  EXPECT_GT(lit, 30);
  face->Release();
}

}  // namespace
