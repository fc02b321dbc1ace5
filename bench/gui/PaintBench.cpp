// Painting a setup page at 1024x768 through the toolkit: a page frame, a header, a list of 40
// rows of label and value text in a clipping viewport, and a scroll bar. Measured: a full paint
// (every surface rendered, the screen composed and copied), a focus move (two rows repainted and
// copied) and a scroll by 20 rows. The counter surface_bytes is what the view caches hold after a
// full paint.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "frontend/FrontEndServices.h"
#include "gui/Application.h"
#include "gui/Compositor.h"
#include "gui/RootWidget.h"
#include "gui/ScreenBuffer.h"
#include "gui/Surface.h"
#include "gui/View.h"
#include "gui/Widget.h"

namespace {

// The list is 40 * 36 = 1440 pixels tall. The 660-pixel viewport shows 18 rows and a third of the
// next.
constexpr int kWidth = 1024, kHeight = 768, kRows = 40, kRowHeight = 36;
constexpr UINT32 kFocusColor = 0xFF2D6CDF;

// Text in the view's foreground colour, vertically centred (until the label widget exists).
class CTextWidget : public CWidget {
 public:
  // Only the pointers are stored, so the text and the typeface must outlive the widget. The texts
  // here are string literals, and TearDown releases the face after the root widget is gone.
  CTextWidget(const CHAR16 *Text, CTypeface *Face, float Size) : mText(Text), mFace(Face), mSize(Size) {}
  VOID Draw(CCanvas *Canvas) override {
    CFontMetrics metrics = Canvas->GetFontMetrics(mFace, mSize);
    // Leaves equal space above the ascent and below the descent. With a height of 36, an ascent of
    // 20 and a descent of 5 the baseline is 25.5: the text spans 5.5 to 30.5, with 5.5 pixels free
    // on both sides.
    float baseline = (mView->GetHeight() + metrics.Ascent - metrics.Descent) / 2;
    Canvas->DrawText(mText, -1, 8, baseline, mFace, mSize, CPaint(mView->GetForegroundColor()));
  }
  const CHAR16 *mText;
  CTypeface *mFace;
  float mSize;
};

// A Background of 0 means that no background colour is set at all, so the view has only what its
// children or its delegate draw.
CView *MakeView(CView *Parent, int X, int Y, int W, int H, UINT32 Background) {
  CView *view = new CView(Parent);
  view->SetX(X), view->SetY(Y), view->SetWidth(W), view->SetHeight(H);
  if (Background != 0) view->SetBackgroundColor(Background);
  return view;
}

// The view starts at the top of its parent and is one row high. A caller with a taller parent has
// to set the height itself, since Draw centres the text in the view's own height.
CView *MakeText(CView *Parent, int X, int W, const CHAR16 *Text, CTypeface *Face, UINT32 Color, float Size) {
  CView *view = MakeView(Parent, X, 0, W, kRowHeight, 0);
  CTextWidget *widget = new CTextWidget(Text, Face, Size);
  view->SetDelegate(widget);
  // Gives up the reference that came with new, which leaves the widget to the view.
  widget->Release();
  view->SetForegroundColor(Color);  // also gives it content
  return view;
}

// What the benchmarks change between paints. The views belong to the tree under the root widget
// and are not released through these pointers; the face is released by TearDown.
struct Page {
  CView *frame = nullptr, *list = nullptr, *rows[kRows] = {};
  CTypeface *face = nullptr;
};

// Labels and values are paired by index, and SetUp takes both modulo 8, so the two arrays must
// keep eight entries each. Row 10, for example, shows entry 2 of both.
const CHAR16 *kLabels[] = {u"CPU Ratio", u"Memory Frequency", u"SATA Mode Selection", u"Boot Option Priorities",
                           u"Fast Boot", u"Secure Boot", u"USB Legacy Support", u"Network Stack"};
const CHAR16 *kValues[] = {u"[Auto]", u"[DDR5-4800]", u"[AHCI]", u"[Windows Boot Manager]", u"[Enabled]",
                           u"[Disabled]", u"[Enabled]", u"[Disabled]"};

// Builds the same page for each benchmark and leaves it painted, with row 3 highlighted, so that a
// timed pass pays only for what it changes itself.
class PaintFixture : public benchmark::Fixture {
 public:
  // The steps build on each other: the consoles need the system table, the screen buffer needs the
  // graphics output that Install returns, and the front end's screens are set up once the buffer
  // has its output and size.
  void SetUp(const benchmark::State &) override {
    EFI_SYSTEM_TABLE *st = emu::core::CreateSystemTable();
    emu::console::Options options;
    options.graphicsModes = {{kWidth, kHeight}};
    consoles_ = emu::console::Install(options);
    GuiSetPlatform(st);
    CScreenBuffer *screen = CScreenBuffer::GetInstance();
    screen->mGraphicsOutput = consoles_.gop;
    screen->mScreenWidth = kWidth, screen->mScreenHeight = kHeight;
    InitFrontEndScreens();
    std::ifstream in("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", std::ios::binary);
    std::vector<char> font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    page_.face = CTypeface::CreateFromMemory(font.data(), font.size());
    CView *content = CRootWidget::GetInstance()->GetView();
    page_.frame = MakeView(content, 0, 0, kWidth, kHeight, 0xFF101820);
    page_.frame->SetOpaque(1);
    CView *header = MakeView(page_.frame, 0, 0, kWidth, 60, 0xFF1C2B3A);
    // The text view is made 60 high like the header, so the title is centred in the bar and not in
    // its top 36 pixels.
    MakeText(header, 24, 600, u"Advanced  \x2022  Chipset Configuration", page_.face, 0xFFFFFFFF, 24)->SetHeight(60);
    CView *viewport = MakeView(page_.frame, 40, 80, 900, 660, 0);
    viewport->SetClipChildren(1);
    // The list is taller than the viewport that clips it. Scrolling moves this one view, and the
    // rows keep their positions within it.
    page_.list = MakeView(viewport, 0, 0, 900, kRows * kRowHeight, 0);
    for (int i = 0; i < kRows; ++i) {
      CView *row = MakeView(page_.list, 0, i * kRowHeight, 900, kRowHeight, 0);
      MakeText(row, 0, 420, kLabels[i % 8], page_.face, 0xFFD0D8E0, 18);
      MakeText(row, 440, 440, kValues[i % 8], page_.face, 0xFFFFFFFF, 18);
      page_.rows[i] = row;
    }
    CView *bar = MakeView(page_.frame, 960, 80, 10, 660, 0xFF2A3A4A);
    MakeView(bar, 0, 0, 10, 300, 0xFF5A8AC0);
    // Must be the row that FocusMove takes as its first focus.
    page_.rows[3]->SetBackgroundColor(kFocusColor);
    // The first paint happens here, outside the timing; otherwise the first pass of FocusMove or
    // Scroll20Rows would also pay for rendering the whole page.
    Paint();
    // To look at the page: PAINT_BENCH_SCREENSHOT=page.png
    if (const char *path = getenv("PAINT_BENCH_SCREENSHOT")) emu::console::SaveScreenshot(path);
  }
  // Takes things down in the reverse order of use: the views and widgets go before the face they
  // draw with, and the consoles before the system table.
  void TearDown(const benchmark::State &) override {
    CRootWidget::DestroyInstance();
    page_.face->Release();
    emu::console::Uninstall();
    emu::core::DestroySystemTable();
  }
  // The main loop's layout and paint steps.
  static void Paint() {
    CApplication *app = CApplication::GetInstance();
    // Loops because a callback may raise a request again, for example a layout that asks for a
    // paint. Each flag is cleared before its callbacks run, so a request made by them stays set
    // for the next check.
    while (app->mLayoutRequest || app->mPaintRequest) {
      if (app->mLayoutRequest) app->mLayoutRequest = 0, app->FireCallbacks(CALLBACK_LAYOUT);
      if (app->mPaintRequest) app->mPaintRequest = 0, app->FireCallbacks(CALLBACK_PAINT);
    }
  }

  emu::console::Consoles consoles_;
  Page page_;
};

// Dropping the caches makes the surfaces render again, and invalidating the whole screen rectangle
// makes the compositor treat all of it as changed.
BENCHMARK_F(PaintFixture, FullPaint)(benchmark::State &state) {
  CCompositor *compositor = CCompositor::GetInstance();
  for (auto _ : state) {
    page_.frame->ReleaseCaches();  // every surface rendered again
    CApplication::GetInstance()->mLayoutRequest = 1;
    compositor->InvalidateRect(compositor->mScreenRect);
    Paint();
  }
  state.counters["surface_bytes"] = (double)gSurfaceBytes;
}

BENCHMARK_F(PaintFixture, FocusMove)(benchmark::State &state) {
  int focus = 3;
  for (auto _ : state) {
    // Alternates between rows 3 and 4, so each pass clears one highlight and sets the other.
    int next = focus == 3 ? 4 : 3;
    page_.rows[focus]->SetBackgroundColor(0);
    page_.rows[next]->SetBackgroundColor(kFocusColor);
    focus = next;
    Paint();
  }
}

BENCHMARK_F(PaintFixture, Scroll20Rows)(benchmark::State &state) {
  int y = 0;
  for (auto _ : state) {
    // Alternates between 0 and -20 * 36 = -720. At -720 the list still ends at 1440 - 720 = 720,
    // below the viewport's bottom edge at 660, so both positions fill the viewport with rows.
    y = y == 0 ? -20 * kRowHeight : 0;
    page_.list->SetY(y);
    Paint();
  }
}

}  // namespace
