// Labels on the toolkit's test screen, with the typeface registry filled as the front end fills
// it: Open Sans (the built-in "DroidSans.ttf") with Droid Sans Fallback and Nanum Gothic behind
// it, from the font packages the build embeds.
#pragma once

#include "SetupFonts.h"
#include "gui/FrontEndHooks.h"
#include "gui/Label.h"
#include "gui/Typefaces.h"
#include "tests/gui/GuiFixture.h"

namespace guitest {

class LabelFixture : public GuiFixture {
 protected:
  void SetUp() override { Start(320, 240); }
  void Start(uint32_t Width, uint32_t Height) {
    GuiFixture::Start(Width, Height);
    face_ = CTypeface::CreateFromMemory(kSetupDefaultFont, kSetupDefaultFontEnd - kSetupDefaultFont);
    CTypeface *fallback = CTypeface::CreateFromMemory(kSetupFallbackFont, kSetupFallbackFontEnd - kSetupFallbackFont);
    CTypeface *hangul = CTypeface::CreateFromMemory(kSetupHangulFont, kSetupHangulFontEnd - kSetupHangulFont);
    ASSERT_NE(face_, nullptr);
    ASSERT_NE(fallback, nullptr);
    ASSERT_NE(hangul, nullptr);
    fallback->SetFallback(hangul);
    face_->SetFallback(fallback);
    fallback->Release();
    hangul->Release();
    record_ = {};
    record_.Typeface = face_;
    gLabelTypefaces = &record_;
    gLabelTypefaceCount = 1;
  }
  void TearDown() override {
    GuiFixture::TearDown();
    gLabelTypefaces = nullptr;
    gLabelTypefaceCount = 0;
    face_->Release();
  }
  // A label under the content view (the view holds the label's only reference).
  CLabel *MakeLabel(int X, int Y, int W, int H, UINT32 Color = 0xFF000000) {
    CLabel *label = new CLabel(content_);
    label->Release();
    CView *view = label->GetView();
    view->SetX(X), view->SetY(Y), view->SetWidth(W), view->SetHeight(H);
    view->SetForegroundColor(Color);
    return label;
  }
  TEXT_FONT Font(float Size = 18) const { return {face_, Size}; }
  // The box of the screen pixels that differ from Background inside the rectangle.
  CRect Ink(int X, int Y, int W, int H, uint32_t Background = 0x000000) {
    int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
    for (int y = Y; y < Y + H; ++y)
      for (int x = X; x < X + W; ++x)
        if (Screen(x, y) != Background) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
    return r < 0 ? CRect{0, 0, 0, 0} : CRect{(float)l, (float)t, (float)r, (float)b};
  }

  CTypeface *face_ = nullptr;
  TYPEFACE_RECORD record_ = {};
};

}  // namespace guitest
