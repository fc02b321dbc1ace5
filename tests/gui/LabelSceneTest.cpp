// The labels of every system language, the tooltip bubble and both cursors over a JPEG
// background, on the emulated machine as the driver sees it: the fonts from the driver's own
// firmware file (the typeface registry), the background through a "file://" URL on a fixed disk
// and the JPEG decoder, the cursors from the image provider. Written as a PNG for a person to
// look at; a few pixels are checked as well.
#include <filesystem>
#include <fstream>
#include <list>

#include "emulator/console/Console.h"
#include "frontend/FrontEndServices.h"
#include "gui/Application.h"
#include "gui/Bubble.h"
#include "gui/Compositor.h"
#include "gui/CursorWidget.h"
#include "gui/ImageCache.h"
#include "gui/Label.h"
#include "gui/RootWidget.h"
#include "gui/ScreenBuffer.h"
#include "gui/View.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "tests/gui/FrontEndSession.h"
#include "tests/gui/GuiFixture.h"
#include "tests/gui/ImageFixture.h"
#include "tests/gui/MachineScreen.h"

namespace {

namespace fs = std::filesystem;

// UTF-8 to UTF-16.
std::u16string Utf16(const std::string &Text) {
  std::u16string out;
  for (size_t i = 0; i < Text.size();) {
    uint32_t c = (uint8_t)Text[i];
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    for (int k = 1; k <= extra && i + k < Text.size(); ++k) c = c << 6 | ((uint8_t)Text[i + k] & 0x3F);
    i += extra + 1;
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// The text of a string of the system's own string file of a language, its escapes undone.
std::u16string SystemString(const std::string &Language, const std::string &Name) {
  std::ifstream in(std::string(SETUP_STRINGS_SOURCE_DIR) + "/" + Language + ".txt");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, Name.size(), Name) != 0 || (line.size() > Name.size() && line[Name.size()] != ' ')) continue;
    size_t open = line.find('"'), close = line.rfind('"');
    std::string raw = line.substr(open + 1, close - open - 1), text;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        text += raw[i];
        continue;
      }
      char e = raw[++i];
      if (e == 'n') text += '\n';
      else if (e == 'u') {
        uint32_t c = std::stoul(raw.substr(i + 1, 4), nullptr, 16);
        i += 4;
        text += c < 0x800 ? std::string{char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))}
                          : std::string{char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
      } else text += e;
    }
    return Utf16(text);
  }
  return u"";
}

class LabelScene : public guitest::ImageFixture {
 protected:
  void SetUp() override {
    disk_ = fs::temp_directory_path() / ("label-scene-" + std::to_string(getpid()));
    fs::create_directories(disk_);
    fs::copy_file(std::string(GUI_TEST_FIXTURES) + "/background.jpg", disk_ / "background.jpg",
                  fs::copy_options::overwrite_existing);
    emu::MachineOptions options = guitest::FrontEndMachineOptions();
    options.disks = {{.path = disk_.string(), .label = u"SYSTEM"}};
    machine_ = std::make_unique<emu::Machine>(options);
    guitest::UseMachineForGui(*machine_);
    ASSERT_NE(guitest::AttachScreenBuffer(gBS), nullptr);
    InitFrontEndScreens();
    LoadFrontEndResources();
  }
  void TearDown() override {
    guitest::EndFrontEnd();
    ImageFixture::TearDown();
    fs::remove_all(disk_);
  }
  static void Paint() { guitest::PaintPasses(); }
  static uint32_t Screen(uint32_t X, uint32_t Y) { return guitest::ScreenPixel(X, Y); }
  CLabel *AddLabel(CView *Parent, int X, int Y, int W, int H, int Size, UINT32 Color, const std::u16string &Text) {
    texts_.push_back(Text);
    CLabel *label = new CLabel(Parent);
    label->Release();
    CView *view = label->GetView();
    view->SetX(X), view->SetY(Y), view->SetWidth(W), view->SetHeight(H);
    view->SetForegroundColor(Color);
    label->mFontSize = Size;
    label->mVerticalAlignment = TEXT_ALIGN_START;
    label->SetText((const CHAR16 *)texts_.back().c_str());
    return label;
  }

  fs::path disk_;
  std::list<std::u16string> texts_;  // the labels keep pointers into these
};

TEST_F(LabelScene, EveryLanguageWithBubbleAndCursors) {
  CView *content = CRootWidget::GetInstance()->GetView();
  ASSERT_NE(content, nullptr);
  CView *background = new CView(content);
  background->SetWidth(1024), background->SetHeight(768);
  background->SetHasContent(1);
  background->SetShowImage(1);
  background->SetImageFromFile("file://background.jpg");
  ASSERT_NE(background->GetImage(), CImageCache::GetInstance()->GetPlaceholder());
  EXPECT_EQ(background->GetImage()->Width(), 1024);

  const char *languages[] = {"en-US", "fr-FR", "zh-cht", "chs", "ja-JP", "de-DE", "es-ES", "ru-RU", "ko-KR"};
  for (int i = 0; i < 9; ++i) {
    const std::string language = languages[i];
    const int x = 24 + (i % 3) * 330, y = 40 + (i / 3) * 190;
    CView *card = new CView(content);
    card->SetX(x), card->SetY(y), card->SetWidth(310), card->SetHeight(170);
    card->SetBackgroundColor(0xC0FFFFFF);
    card->SetHasContent(1);
    AddLabel(card, 12, 8, 286, 30, 22, 0xFF102A60, SystemString(language, "STR_LANGUAGE_NAME"));
    // The title in the front end's value colour by an escape, the rest in the label's colour.
    AddLabel(card, 12, 40, 286, 24, 16, 0xFF202020,
             u"\x1b[;45;m\u2022 \x1b[;38;m" + SystemString(language, "STR_SAVE_AND_EXIT_TITLE"));
    AddLabel(card, 12, 66, 286, 96, 13, 0xFF303030, SystemString(language, "STR_SECURE_BOOT_VIOLATION_MESSAGE"));
  }

  CBubble *bubble = static_cast<CBubble *>(CRootWidget::GetInstance()->mTooltipWidget);
  ASSERT_NE(bubble, nullptr);
  bubble->SetText(u"Tooltip: the bubble wraps its text at three hundred pixels and grows in height only "
                  u"— 工具提示 — Подсказка.");
  bubble->GetView()->SetX(560), bubble->GetView()->SetY(640);
  bubble->GetView()->SetVisible(1);
  // The screen's cursor shows the arrow; a second one shows the hand.
  CView *arrow = CCompositor::GetInstance()->mCursorView;
  ASSERT_NE(arrow, nullptr);
  arrow->SetX(470), arrow->SetY(690);
  CCursorWidget *hand = new CCursorWidget(CRootWidget::GetInstance()->mScreenView);
  hand->ShowHand(TRUE);
  hand->GetView()->SetX(520), hand->GetView()->SetY(690);
  hand->Release();
  Paint();

  fs::create_directories(GUI_TEST_OUTPUT_DIR);
  std::string path = std::string(GUI_TEST_OUTPUT_DIR) + "/labels-scene.png";
  ASSERT_TRUE(emu::console::SaveScreenshot(path)) << path;
  printf("scene written to %s\n", path.c_str());

  // The arrow's outline and fill; the hand's too; the bubble's white; ink on every card.
  EXPECT_EQ(Screen(470 + 4, 690 + 12), 0xFFFFFFu);
  EXPECT_EQ(Screen(470 + 3, 690 + 2), 0x000000u);
  EXPECT_EQ(Screen(520 + 12, 690 + 24), 0xFFFFFFu);
  EXPECT_EQ(Screen(561, 641), 0xFFFFFFu);
  for (int i = 0; i < 9; ++i) {
    const int x = 24 + (i % 3) * 330, y = 40 + (i / 3) * 190;
    int dark = 0;
    for (int yy = y + 70; yy < y + 160; ++yy)
      for (int xx = x + 12; xx < x + 298; ++xx) dark += (Screen(xx, yy) & 0xFF) < 0x80;
    EXPECT_GT(dark, 200) << languages[i];
  }
}

}  // namespace
