// Scripted pointer moves through the main loop on the emulated machine: the pointer device's
// positions and buttons reach a button as hover, press, release and click, the cursor follows,
// and screenshots show the button in each state (written to the test output folder).
#include <filesystem>

#include "gui/View.h"
#include "tests/gui/LoopFixture.h"

namespace {

constexpr UINT32 kNormal = 0xFF5A6470, kHovered = 0xFF2F7FD8, kPressed = 0xFFE0802A, kPage = 0xFF1C2430;

// A rounded button whose colour shows its state.
class CStateButton : public CWidget {
 public:
  VOID Draw(CCanvas *Canvas) override {
    CView *view = GetView();
    CPaint fill(pressed ? kPressed : hovered ? kHovered : kNormal);
    Canvas->DrawRoundRect({0, 0, (float)view->GetWidth(), (float)view->GetHeight()}, 12, 12, fill);
    CPaint edge(0xFFFFFFFF);
    edge.mStyle = PaintStroke;
    edge.mStrokeWidth = 2;
    Canvas->DrawRoundRect({1, 1, (float)view->GetWidth() - 1, (float)view->GetHeight() - 1}, 12, 12, edge);
  }
  VOID OnHoverEnter(UINT32, UINT32, UINT32, CView *) override { Set(hovered, true); }
  VOID OnHoverLeave(UINT32, UINT32, UINT32, CView *) override { Set(hovered, false); }
  VOID OnPress(UINT32, UINT32, UINT32, CView *) override { Set(pressed, true); }
  VOID OnRelease(UINT32, UINT32, UINT32, CView *) override { Set(pressed, false); }
  VOID OnClick(UINT32, UINT32, UINT32, CView *) override { ++clicks; }
  void Set(bool &Flag, bool Value) {
    if (Flag == Value) return;  // hover enters come with every move
    Flag = Value;
    GetView()->MarkDirty();
  }
  bool hovered = false, pressed = false;
  int clicks = 0;
};

// The arrow that stands in for the cursor widget.
class CArrow : public CWidget {
 public:
  VOID Draw(CCanvas *Canvas) override {
    CPath arrow;
    arrow.MoveTo(1, 1), arrow.LineTo(1, 17), arrow.LineTo(5, 13), arrow.LineTo(8, 20), arrow.LineTo(11, 19),
        arrow.LineTo(8, 12), arrow.LineTo(13, 12), arrow.Close();
    Canvas->DrawPath(arrow, CPaint(0xFFFFFFFF));
    CPaint edge(0xFF000000);
    edge.mStyle = PaintStroke;
    Canvas->DrawPath(arrow, edge);
  }
};

class PointerLoop : public guitest::LoopFixture {};

TEST_F(PointerLoop, AButtonShowsHoverAndPressAsThePointerMovesAndTheCursorFollows) {
  CView *page = new CView(content_);
  page->SetWidth((INT32)root_->mScreenWidth), page->SetHeight((INT32)root_->mScreenHeight);
  page->SetBackgroundColor(kPage);
  CView *button = new CView(page);
  button->SetX(200), button->SetY(150), button->SetWidth(200), button->SetHeight(80);
  button->SetAcceptsPointer(1);
  button->SetHasContent(1);
  CStateButton *widget = new CStateButton();
  button->SetDelegate(widget);
  // A label-like view inside takes no pointer events: they go to the button.
  CView *inner = new CView(button);
  inner->SetX(60), inner->SetY(30), inner->SetWidth(80), inner->SetHeight(20);
  inner->SetBackgroundColor(0x40FFFFFF);
  CView *cursor = new CView(root_->mScreenView);
  cursor->SetWidth(14), cursor->SetHeight(21), cursor->SetHasContent(1);
  CArrow *arrow = new CArrow();
  cursor->SetDelegate(arrow);
  arrow->Release();
  CCompositor::GetInstance()->mCursorView = cursor;

  std::filesystem::create_directories(GUI_TEST_OUTPUT_DIR);
  Script("wait 100\n"
         "pointer-move 120 100\n"
         "wait 50\n"
         "screenshot pointer-normal\n"
         "pointer-move 300 190\n"
         "wait 50\n"
         "screenshot pointer-hovered\n"
         "pointer-press\n"
         "wait 50\n"
         "screenshot pointer-pressed\n"
         "pointer-release\n"
         "wait 50\n"
         "pointer-click 210 160\n"
         "wait 100\n"
         "pointer-move 600 500\n",
         25);  // the samples below fall between the lines
  struct Sample {
    UINT32 button;
    INT32 cursorX, cursorY;
  };
  std::vector<Sample> samples;
  guitest::CTicker sampler([&] {
    // Inside the button, clear of the cursor drawn at the pointer.
    const uint32_t *pixels = emu::console::FramePixels();
    samples.push_back({pixels[220 * emu::console::ScreenWidth() + 380] & 0xFFFFFF, cursor->GetX(), cursor->GetY()});
    if (samples.size() == 10) app_->mQuit = 1;
  });
  ASSERT_GE(app_->AddPeriodicTimer(&sampler, 50), 0);
  app_->Run();
  ASSERT_EQ(samples.size(), 10u);
  // Every 50 ms, 25 ms after each line: before the first move, outside the button, hovered,
  // pressed, released over it, pressed and released by the click, and after leaving it.
  struct Expected {
    UINT32 color;
    INT32 x, y;
  } expected[] = {{kNormal, 0, 0},      {kNormal, 0, 0},      {kNormal, 120, 100},  {kHovered, 300, 190},
                  {kPressed, 300, 190}, {kHovered, 300, 190}, {kPressed, 210, 160}, {kHovered, 210, 160},
                  {kHovered, 210, 160}, {kNormal, 600, 500}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(samples[i].button, expected[i].color & 0xFFFFFF) << i;
    if (i > 1) {  // the cursor is where the pointer last was
      EXPECT_EQ(samples[i].cursorX, expected[i].x) << i;
      EXPECT_EQ(samples[i].cursorY, expected[i].y) << i;
    }
  }
  EXPECT_EQ(widget->clicks, 2);  // the press and release that stayed put, and the scripted click
  widget->Release();
  for (const char *shot : {"pointer-normal", "pointer-hovered", "pointer-pressed"})
    EXPECT_TRUE(std::filesystem::exists(std::string(GUI_TEST_OUTPUT_DIR) + "/" + shot + ".png")) << shot;
}

}  // namespace
