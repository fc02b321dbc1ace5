// A whole scene through the compositor onto the emulator's screen, written as a PNG for a person
// to look at: a striped, lettered page blurred behind an overlay, nested translucent panels, a
// card with a soft shadow, and a rotated badge. A few pixels are checked as well.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gui/Graphics.h"
#include "tests/gui/GuiFixture.h"

namespace {

std::vector<uint8_t> ReadFile(const char *Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Draws with the adapter: a background of stripes and words, a card with a shadow, or a badge.
class CPainter : public CWidget {
 public:
  enum KIND { Page, Card, Badge };
  CPainter(KIND Kind, CTypeface *Face) : mKind(Kind), mFace(Face) {}
  VOID Draw(CCanvas *Canvas) override {
    float w = (float)mView->GetWidth(), h = (float)mView->GetHeight();
    if (mKind == Page) {
      const UINT32 stripes[] = {0xFFE53935, 0xFFFDD835, 0xFF43A047, 0xFF1E88E5, 0xFF8E24AA};
      for (int i = 0; i * 40 < (int)w; ++i) Canvas->DrawRect({i * 40.0f, 0, i * 40.0f + 40, h}, CPaint(stripes[i % 5]));
      for (int row = 0; row < 6; ++row)
        Canvas->DrawText(u"The quick brown fox jumps over the lazy dog", -1, 20, 60.0f + row * 70, mFace, 30,
                         CPaint(0xFF000000));
    } else if (mKind == Card) {
      CPaint shadow(0x80000000);
      shadow.SetMaskFilter(CBlurMaskFilter::Create(6));
      Canvas->DrawRoundRect({16, 20, w - 16, h - 8}, 12, 12, shadow);
      Canvas->DrawRoundRect({10, 10, w - 20, h - 18}, 12, 12, CPaint(0xFFFFFFFF));
      CPaint outline(0xFF3949AB);
      outline.mStyle = PaintStroke;
      outline.mStrokeWidth = 3;
      Canvas->DrawRoundRect({10, 10, w - 20, h - 18}, 12, 12, outline);
      Canvas->DrawText(u"Settings", -1, 30, 50, mFace, 26, CPaint(0xFF1A237E));
    } else {
      CPaint glow(0);
      glow.SetShader(CRadialShader::Create(w / 2, h / 2, w / 2, 0xFFFFEB3B, 0xFFFF6F00));
      Canvas->DrawOval({0, 0, w, h}, glow);
      Canvas->DrawText(u"NEW", -1, w / 2 - 28, h / 2 + 10, mFace, 28, CPaint(0xFF3E2723));
    }
  }
  KIND mKind;
  CTypeface *mFace;
};

CView *MakePainted(CView *Parent, CPainter::KIND Kind, CTypeface *Face, int X, int Y, int W, int H) {
  CView *view = new CView(Parent);
  CPainter *painter = new CPainter(Kind, Face);
  view->SetDelegate(painter);
  painter->Release();
  view->SetHasContent(1);
  view->SetX(X), view->SetY(Y), view->SetWidth(W), view->SetHeight(H);
  return view;
}

class Scene : public guitest::GuiFixture {
 protected:
  void SetUp() override { Start(640, 480); }
};

TEST_F(Scene, NestedTranslucentRotatedAndBlurred) {
  std::vector<uint8_t> font = ReadFile("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf");
  ASSERT_FALSE(font.empty()) << "fonts-open-sans is needed";
  CTypeface *face = CTypeface::CreateFromMemory(font.data(), font.size());
  ASSERT_NE(face, nullptr);

  MakePainted(content_, CPainter::Page, face, 0, 0, 640, 480);
  // The overlay blurs the composed page behind it and lightens it.
  CView *overlay = new CView(content_);
  overlay->SetWidth(640), overlay->SetHeight(480);
  overlay->SetBackgroundColor(0x40FFFFFF);
  overlay->SetBlurBehind(1);
  // Nested panels: a dark half-transparent frame holding a half-transparent blue panel.
  CView *frame = new CView(content_);
  frame->SetX(40), frame->SetY(200), frame->SetWidth(300), frame->SetHeight(240);
  frame->SetBackgroundColor(0xFF202020);
  frame->SetAlpha(200);
  CView *panel = new CView(frame);
  panel->SetX(20), panel->SetY(20), panel->SetWidth(200), panel->SetHeight(120);
  panel->SetBackgroundColor(0xFF1E88E5);
  panel->SetAlpha(128);
  MakePainted(content_, CPainter::Card, face, 360, 40, 250, 160);
  CView *badge = MakePainted(content_, CPainter::Badge, face, 420, 300, 140, 100);
  badge->SetPivotX(70), badge->SetPivotY(50);
  badge->SetRotation(-20);
  Paint();

  std::filesystem::create_directories(GUI_TEST_OUTPUT_DIR);
  std::string path = std::string(GUI_TEST_OUTPUT_DIR) + "/scene.png";
  ASSERT_TRUE(emu::console::SaveScreenshot(path)) << path;
  printf("scene written to %s\n", path.c_str());

  // The page is blurred: across a stripe boundary the colour changes gradually.
  uint32_t left = Screen(36, 10), right = Screen(44, 10);
  EXPECT_NE(left, right);
  int steps = 0;
  for (uint32_t x = 30; x < 50; ++x) steps += Screen(x, 10) != Screen(x + 1, 10);
  EXPECT_GT(steps, 8);
  // The blue panel at half over the frame at 200/255 over the blurred page: bluish, not pure.
  uint32_t p = Screen(150, 260);
  EXPECT_GT(p & 0xFF, (p >> 16) & 0xFF);
  EXPECT_LT(p & 0xFF, 0xE5u);
  // The rotated badge covers its centre and leaves the corner of its unrotated box.
  EXPECT_NE(Screen(490, 350), Screen(421, 301));
  while (content_->GetFirstChild() != nullptr) content_->RemoveChild(content_->GetFirstChild());
  face->Release();
}

}  // namespace
