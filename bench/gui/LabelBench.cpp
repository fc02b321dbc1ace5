// Laying out and drawing a label of 200 words wrapped at 600 pixels (18-pixel Open Sans, the
// default face): SetText sizing the label to its wrapped height (measuring and breaking every
// line), and that followed by drawing the label into its surface (each character placed and
// drawn, colour escapes followed).
#include <benchmark/benchmark.h>

#include <string>

#include "SetupFonts.h"
#include "emulator/core/Core.h"
#include "gui/FrontEndHooks.h"
#include "gui/Label.h"
#include "gui/View.h"

namespace {

std::u16string TwoHundredWords() {
  const char16_t *words[] = {u"memory", u"frequency", u"voltage", u"the", u"boot", u"option", u"priority", u"of",
                             u"secure", u"settings", u"and", u"fan", u"curve", u"profile", u"network", u"stack"};
  std::u16string text;
  for (int i = 0; i < 200; ++i) {
    if (i != 0) text += u' ';
    if (i % 40 == 20) text += u"\x1b[;45;m";  // an escape now and then, as the front end writes them
    text += words[(i * 7) % 16];
  }
  return text;
}

class LabelFixture : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State &) override {
    GuiSetPlatform(emu::core::CreateSystemTable());
    face_ = CTypeface::CreateFromMemory(kSetupDefaultFont, kSetupDefaultFontEnd - kSetupDefaultFont);
    record_ = {};
    record_.Typeface = face_;
    gLabelTypefaces = &record_;
    gLabelTypefaceCount = 1;
    parent_ = new CView(nullptr);
    parent_->SetWidth(600), parent_->SetHeight(2000);
    label_ = new CLabel(parent_);
    label_->Release();
    label_->GetView()->SetWidth(600);
    label_->GetView()->SetSizeToContentHeight(1);
    label_->GetView()->SetForegroundColor(0xFF000000);
    text_ = TwoHundredWords();
    bitmap_ = CBitmap::Create(600, 600, FALSE);
    canvas_.Bind(bitmap_);
  }
  void TearDown(const benchmark::State &) override {
    canvas_.Bind(nullptr);
    bitmap_->Release();
    parent_->Release();
    gLabelTypefaces = nullptr;
    gLabelTypefaceCount = 0;
    face_->Release();
    emu::core::DestroySystemTable();
  }

 protected:
  CTypeface *face_ = nullptr;
  TYPEFACE_RECORD record_ = {};
  CView *parent_ = nullptr;
  CLabel *label_ = nullptr;
  std::u16string text_;
  CBitmap *bitmap_ = nullptr;
  CCanvas canvas_;
};

BENCHMARK_F(LabelFixture, LayOut)(benchmark::State &state) {
  for (auto _ : state) {
    label_->SetText(nullptr);
    label_->SetText((const CHAR16 *)text_.c_str());
  }
  state.counters["height"] = label_->GetView()->GetHeight();
}

BENCHMARK_F(LabelFixture, LayOutAndDraw)(benchmark::State &state) {
  for (auto _ : state) {
    label_->SetText(nullptr);
    label_->SetText((const CHAR16 *)text_.c_str());
    bitmap_->EraseColor(0xFFFFFFFF);
    label_->Draw(&canvas_);
    benchmark::DoNotOptimize(bitmap_->Pixels());
  }
  state.counters["lines"] = label_->GetTextLayout().LineCount;
}

}  // namespace

BENCHMARK_MAIN();
