// The tooltip bubble and the cursor as the screen's set-up makes them: hidden until shown, sized
// to the text (wrapping at 300 pixels), the label kept 3 pixels inside, one owned copy of the
// text; the cursor's two pictures.
#include "emulator/core/Core.h"
#include "gui/Bubble.h"
#include "gui/CursorWidget.h"
#include "gui/ImageCache.h"
#include "tests/gui/LabelFixture.h"

namespace {

class BubbleCursor : public guitest::LabelFixture {
 protected:
  void TearDown() override {
    LabelFixture::TearDown();
    CImageCache::DestroyInstance();
  }
  CBubble *Bubble() { return static_cast<CBubble *>(root_->mTooltipWidget); }
};

TEST_F(BubbleCursor, MadeWithTheScreenAboveThePages) {
  ASSERT_NE(Bubble(), nullptr);
  ASSERT_NE(root_->mCursorWidget, nullptr);
  CView *bubble = Bubble()->GetView(), *cursor = root_->mCursorWidget->GetView();
  EXPECT_EQ(compositor_->mTooltipView, bubble);
  EXPECT_EQ(compositor_->mCursorView, cursor);
  // Drawn after the content view, the cursor last.
  EXPECT_EQ(root_->mScreenView->GetFirstChild(), content_);
  EXPECT_EQ(root_->mScreenView->GetLastChild(), cursor);
  EXPECT_FALSE(bubble->IsVisible());
  EXPECT_EQ(bubble->GetWidth(), 100);
  EXPECT_EQ(bubble->GetBackgroundColor(), 0xFFFFFFFFu);
  EXPECT_EQ(Bubble()->GetLabel()->GetView()->GetWidth(), 300);
  EXPECT_EQ(Bubble()->GetLabel()->mFontSize, 12);
  EXPECT_EQ(cursor->GetWidth(), 32);
  EXPECT_EQ(cursor->GetX(), (320 - 32) / 2);
  EXPECT_EQ(cursor->GetY(), (240 - 32) / 2);
  EXPECT_TRUE(cursor->GetShowImage());
}

TEST_F(BubbleCursor, BubbleSizesToItsText) {
  CBubble *bubble = Bubble();
  CView *view = bubble->GetView(), *label = bubble->GetLabel()->GetView();
  bubble->SetText(u"Short");
  EXPECT_EQ(view->GetWidth(), 306);
  EXPECT_EQ(view->GetHeight(), label->GetHeight() + 6);
  const INT32 oneLine = view->GetHeight();
  bubble->SetText(u"A tooltip that says a good deal more than fits on one line of three hundred pixels, "
                  u"so that it wraps inside the bubble's label.");
  EXPECT_EQ(view->GetWidth(), 306);
  EXPECT_EQ(label->GetWidth(), 300);
  EXPECT_GT(view->GetHeight(), oneLine);
  EXPECT_EQ(view->GetHeight(), label->GetHeight() + 6);
  // Moved and shown by its caller; the label stays 3 pixels inside.
  view->SetX(40), view->SetY(20);
  view->SetVisible(1);
  EXPECT_EQ(label->GetX(), 3);
  EXPECT_EQ(label->GetY(), 3);
  EXPECT_EQ(label->GetAbsoluteX(), 43);
  Paint();
  EXPECT_EQ(Screen(41, 21), 0xFFFFFFu);
  CRect ink = Ink(40, 20, 280, view->GetHeight(), 0xFFFFFF);
  EXPECT_GE(ink.Left, 43);
  EXPECT_GE(ink.Top, 23);
  EXPECT_LE(ink.Bottom, 20 + view->GetHeight() - 3);
  // Narrowed to nothing, the label does not go below 0.
  view->SetWidth(0);
  EXPECT_EQ(label->GetWidth(), 0);
}

TEST_F(BubbleCursor, BubbleKeepsOneCopyOfItsText) {
  CBubble *bubble = Bubble();
  std::u16string text = u"same text";
  bubble->SetText((const CHAR16 *)text.c_str());
  const uint64_t mark = emu::core::PoolMark();
  const CHAR16 *first = bubble->GetText();
  text[0] = u'S';  // the caller's buffer is not the bubble's
  EXPECT_EQ(bubble->GetText()[0], u's');
  bubble->SetText(first);  // even its own copy
  bubble->SetText(u"same text");
  EXPECT_EQ(std::u16string((const char16_t *)bubble->GetText()), u"same text");
  EXPECT_EQ(bubble->GetLabel()->mText, bubble->GetText());
  // Of what the two calls made, only the last copy lives on (with the label's display copy of it).
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 2u);
}

TEST_F(BubbleCursor, CursorPicturesComeFromTheImageCache) {
  CCursorWidget *cursor = static_cast<CCursorWidget *>(root_->mCursorWidget);
  // No image provider on this screen: the pictures are the cache's answers (its placeholder).
  EXPECT_EQ(cursor->GetView()->GetImage(), CImageCache::GetInstance()->GetPlaceholder());
  cursor->ShowHand(TRUE);
  EXPECT_EQ(CImageCache::GetInstance()->mProviderLoads, 2u);
}

}  // namespace
