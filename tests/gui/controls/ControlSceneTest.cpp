// The control layer on the emulator's screen, written as a PNG for a person to look at: frames in
// their looks, decorations of every style, and a page container sliding in over one that fades
// out. A few pixels are checked as well.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gui/controls/DecorationWidget.h"
#include "gui/controls/PageContainer.h"
#include "tests/gui/controls/ControlFixture.h"

namespace {

using controltest::CPropertyList;

std::vector<uint8_t> ReadFile(const char *Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A caption drawn straight with the graphics adapter (labels are not part of this layer).
class CCaption : public CWidget {
 public:
  CCaption(const char16_t *Text, CTypeface *Face, float Size) : mText(Text), mFace(Face), mSize(Size) {}
  VOID Draw(CCanvas *Canvas) override {
    Canvas->DrawText((const CHAR16 *)mText, -1, 0, mSize, mFace, mSize, CPaint(mView->GetForegroundColor()));
  }
  const char16_t *mText;
  CTypeface *mFace;
  float mSize;
};

CView *Caption(CView *Parent, const char16_t *Text, CTypeface *Face, int X, int Y, float Size = 13,
               UINT32 Color = 0xFFE8EEF4) {
  CView *view = new CView(Parent);
  CCaption *caption = new CCaption(Text, Face, Size);
  view->SetDelegate(caption);
  caption->Release();
  view->SetHasContent(1);
  view->SetForegroundColor(Color);
  view->SetX(X), view->SetY(Y), view->SetWidth(200), view->SetHeight((int)(Size * 1.4f));
  return view;
}

class ControlScene : public controltest::ControlFixture {
 protected:
  void SetUp() override {
    Start(640, 480);
    controltest::gReports.clear();
  }
  template <typename T>
  T *Place(CView *Parent, int X, int Y, int W, int H) {
    T *widget = CreateFrameWidget<T>(Parent);
    EXPECT_NE(widget, nullptr);
    CView *view = widget->GetView();
    view->SetX(X), view->SetY(Y), view->SetWidth(W), view->SetHeight(H);
    widget->Release();  // the view holds it
    return widget;
  }
  void Decoration(UINT32 Style, UINT32 Vertical, int X, int Y, int W, int H, UINT32 Color) {
    CDecorationWidget *widget = CDecorationWidget::Create(content_, Style, Vertical);
    ASSERT_NE(widget, nullptr);
    CView *view = widget->GetView();
    widget->Release();
    view->SetForegroundColor(Color);
    view->SetX(X), view->SetY(Y), view->SetWidth(W), view->SetHeight(H);
  }
  // A page of three item frames.
  CPageContainer *Page(int X, int Y, UINT32 Fill, const char16_t *Title, CTypeface *Face) {
    CPageContainer *page = Place<CPageContainer>(content_, X, Y, 260, 170);
    CPropertyList look;
    look.U8(393, 1).U8(394, 1).U8(395, 1).U32(1000, 0xFFB0C4DE).U32(1005, Fill).U8(405, 1);
    page->ApplyStyleProperties(look.Head());
    page->mShadowMargin = 6, page->mCornerRadius = 10;
    page->UpdateStateColours();
    Caption(page->GetView(), Title, Face, 16, 12, 15, 0xFFFFFFFF);
    for (int i = 0; i < 3; ++i) {
      CControl *item = Place<CControl>(page->GetView(), 16, 42 + i * 40, 228, 32);
      CPropertyList row;
      row.U8(393, 1).U8(394, 1).U32(1000, 0x80FFFFFF).U32(1001, 0xFFF2B700).U32(1005, 0x26FFFFFF);
      item->ApplyStyleProperties(row.Head());
      item->mCornerRadius = 6;
      item->mFocused = i == 1;
      item->UpdateStateColours();
    }
    return page;
  }
};

TEST_F(ControlScene, FramesDecorationsAndAPageMidSlide) {
  std::vector<uint8_t> font = ReadFile("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf");
  ASSERT_FALSE(font.empty()) << "fonts-open-sans is needed";
  CTypeface *face = CTypeface::CreateFromMemory(font.data(), font.size());
  ASSERT_NE(face, nullptr);
  content_->SetBackgroundColor(0xFF1B2838);

  // Frames: the frame widget's own look, its shadow, square corners, and control looks.
  Caption(content_, u"Frames", face, 20, 8, 16);
  CFrameWidget *plain = Place<CFrameWidget>(content_, 10, 30, 110, 80);
  CFrameWidget *shadowed = Place<CFrameWidget>(content_, 125, 30, 110, 80);
  shadowed->GetView()->SetShadow(1);
  CFrameWidget *square = Place<CFrameWidget>(content_, 240, 30, 110, 80);
  square->mCornerRadius = 0;
  const UINT32 looks[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};  // focused, hovered
  for (int i = 0; i < 4; ++i) {
    CControl *control = Place<CControl>(content_, 360 + i * 68, 40, 60, 60);
    CPropertyList list;
    list.U8(393, 1).U8(394, 1).U8(395, 1).U32(1003, 0xFF4FC3F7).U32(1004, 0xFFFF7043).U32(1008, 0x554FC3F7);
    control->ApplyStyleProperties(list.Head());
    control->mCornerRadius = 8;
    control->mFocused = (UINT8)looks[i][0], control->mHovered = looks[i][1];
    control->UpdateStateColours();
  }
  Caption(content_, u"normal   focus   hover   both", face, 368, 104, 12);

  // Decorations: lines, bars and the three glows.
  Caption(content_, u"Decorations", face, 20, 128, 16);
  Decoration(DECORATION_LINE, 0, 20, 150, 280, 3, 0xFFFFFFFF);
  Decoration(DECORATION_BAR, 0, 20, 160, 280, 6, 0xFF26A69A);
  Decoration(DECORATION_GLOW_FROM_CENTRE, 0, 20, 172, 280, 14, 0xFFFFEB3B);
  Decoration(DECORATION_GLOW_FROM_LEFT, 0, 20, 192, 280, 14, 0xFFEF5350);
  Decoration(DECORATION_GLOW_FROM_RIGHT, 0, 20, 212, 280, 14, 0xFF42A5F5);
  Decoration(DECORATION_LINE, 1, 320, 140, 4, 90, 0xFFFFFFFF);
  Decoration(DECORATION_BAR, 1, 336, 140, 8, 90, 0xFF26A69A);
  Decoration(DECORATION_GLOW_FROM_CENTRE, 1, 356, 140, 40, 90, 0xFFFFEB3B);

  // Pages: the old one fades out, the new one slides in from the right, both halfway through.
  Caption(content_, u"Page container mid-slide", face, 20, 238, 16);
  CPageContainer *old = Page(20, 270, 0x662E7D32, u"Old page (fading out)", face);
  CPageContainer *next = Page(300, 270, 0x66283593, u"New page (sliding in)", face);
  Paint();
  old->mFade = 1;
  old->StartSlide();
  next->StartSlide();
  RunAnimations(300);  // 0.75 of the way through time, 0.42 of the way eased
  Paint();

  std::filesystem::create_directories(GUI_TEST_OUTPUT_DIR);
  std::string path = std::string(GUI_TEST_OUTPUT_DIR) + "/controls.png";
  ASSERT_TRUE(emu::console::SaveScreenshot(path)) << path;
  printf("scene written to %s\n", path.c_str());

  // The sliding page is on its way: right of home, left of where it started.
  EXPECT_GT(next->GetView()->GetX(), 300);
  EXPECT_LT(next->GetView()->GetX(), 560);
  EXPECT_EQ(gDelayedCommitAllowed, 0);
  // The fading page is still shown, dimmer than at full alpha.
  EXPECT_LT(old->GetView()->GetAlpha(), 255);
  EXPECT_GT(old->GetView()->GetAlpha(), 100);
  // Where the frames have a body it is lighter than the page behind; beside them it is not.
  EXPECT_GT(Screen(65, 70) & 0xFF, 0x80u);
  EXPECT_EQ(Screen(5, 70), 0x1B2838u);
  // The bar is the decoration's colour.
  EXPECT_EQ(Screen(100, 163), 0x26A69Au);

  RunAnimations(200);
  EXPECT_EQ(next->GetView()->GetX(), 300);
  EXPECT_FALSE(old->GetView()->IsVisible());
  EXPECT_EQ(gDelayedCommitAllowed, 1);
  while (content_->GetFirstChild() != nullptr) content_->RemoveChild(content_->GetFirstChild());
  face->Release();
}

}  // namespace
