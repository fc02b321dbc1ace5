/*
 * Measures and paints one text in the label's own view. SetText stores the text and may resize the
 * view; Draw prepares the layout again from the current fields and places the text box, so a
 * changed field shows at the next redraw. Both work on the shared mTextLayout through Prepare,
 * while the shadow and the width-only measurement use temporary layouts that must be released.
 */
#include "gui/Label.h"

#include "gui/Typefaces.h"
#include "gui/View.h"

CLabel::CLabel(CView *Parent) {
  CView *view = new CView(Parent);
  if (view == nullptr) return;
  view->SetDelegate(this);
  view->SetHasContent(1);
  // The parent hears of the view only after its delegate and content flag are set, so a layout
  // that reacts at once finds it set up.
  if (Parent != nullptr) Parent->NotifyChildAdded(view);
  mTextLayout.LineHeightScale = mLineHeightScale;
  mTextLayout.ExtraSpacing = mExtraLineSpacing;
  mTextLayout.Mode = TEXT_MODE_WORD_MULTI;
}

CLabel::~CLabel() { TextLayoutRelease(&mTextLayout); }

CTypeface *CLabel::GetTypeface() const { return FindTypeface(mFontKey); }

TEXT_FONT CLabel::Font() const { return {GetTypeface(), FontSize()}; }

// Word wrap chooses between breaking at words and at characters, and the multi-line flag chooses
// between several lines and one.
UINT8 CLabel::ModeFromFlags() const {
  if (mMultiLine) return mWordWrap ? TEXT_MODE_WORD_MULTI : TEXT_MODE_CHAR_MULTI;
  return mWordWrap ? TEXT_MODE_WORD_SINGLE : TEXT_MODE_CHAR_SINGLE;
}

// Refreshes text, font and spacing only. Box, Mode and alignment are the caller's to set, and a
// null text is passed with length 0.
VOID CLabel::Prepare(TEXT_LAYOUT *Layout) {
  TEXT_FONT font = Font();
  Layout->LineHeightScale = mLineHeightScale;
  Layout->ExtraSpacing = mExtraLineSpacing;
  TextLayoutPrepare(Layout, mText, mText != nullptr ? (UINTN)mTextLength : 0, &font);
}

VOID CLabel::SetText(CONST CHAR16 *Text) {
  INT32 previous = mTextLength;
  INT32 length = 0;
  while (Text != nullptr && Text[length] != 0 && length < 0x7FFFFFFF) ++length;
  mText = Text;
  mTextLength = length;
  // The new pointer and length are already stored at this point; only sizing and the dirty mark
  // are skipped.
  if (length == 0 && previous == 0) return;
  if (mView == nullptr) return;
  CView *view = mView, *parent = view->GetParent();
  // The margin counts on both sides: 4 adds 8 pixels to a sized dimension.
  INT32 shadow = view->GetShadow() ? 2 * mShadowMargin : 0;
  INT32 parentWidth = parent != nullptr ? parent->GetWidth() : 0, parentHeight = parent != nullptr ? parent->GetHeight() : 0;
  // The three flags are tested in this order and only the first one set takes effect.
  if (view->GetSizeToContent()) {
    Prepare(&mTextLayout);
    CRect &box = mTextLayout.Box;
    box.Left = (float)(mPaddingX + mLeftIndent);
    box.Top = (float)mPaddingY;
    // The view's own width is still to be found, so the lines are laid out against the parent's:
    // with a parent of 300 and a padding of 10, the box runs from 10 to 290.
    box.Right = box.Left + (float)(parentWidth - 2 * mPaddingX - mRightInset);
    box.Bottom = box.Top + (float)(parentHeight - 2 * mPaddingY);
    mTextLayout.VerticalMode = TEXT_ALIGN_END;
    INT32 height = (INT32)TextLayoutHeight(&mTextLayout);
    INT32 width = TextMeasure(&mTextLayout.Font, mTextLayout.DisplayText, (UINTN)mTextLayout.DisplayLength);
    // A text height of 22 with padding 3 and a shadow margin of 4 gives 22 + 6 + 4 + 8 = 40.
    view->SetHeight(height + 2 * mPaddingY + 4 + shadow);
    view->SetWidth(2 * mPaddingX + width - mRightInset + shadow);
  } else if (view->GetSizeToContentHeight()) {
    Prepare(&mTextLayout);
    CRect &box = mTextLayout.Box;
    box.Left = (float)(mPaddingX + mLeftIndent);
    box.Top = (float)mPaddingY;
    // Here the view's width is fixed and sets the wrapping; only the height follows the text.
    box.Right = box.Left + (float)(view->GetWidth() - 2 * mPaddingX - mRightInset);
    box.Bottom = box.Top + (float)(parentHeight - 2 * mPaddingY);
    mTextLayout.Mode = ModeFromFlags();
    mTextLayout.VerticalMode = TEXT_ALIGN_END;
    view->SetHeight((INT32)TextLayoutHeight(&mTextLayout) + 2 * mPaddingY + 4 + shadow);
  } else if (view->GetSizeToContentWidth()) {
    TEXT_LAYOUT single = {};
    single.Mode = TEXT_MODE_WORD_MULTI;
    Prepare(&single);
    // Measured before the release, because the display text is read from the temporary layout.
    INT32 width = TextMeasure(&single.Font, single.DisplayText, (UINTN)single.DisplayLength);
    TextLayoutRelease(&single);
    view->SetWidth(2 * mPaddingX + width - mRightInset + shadow);
  }
  view->MarkDirty();
}

VOID CLabel::DrawShadow(CCanvas *Canvas, const CRect &Box) {
  TEXT_LAYOUT shadow = {};
  Prepare(&shadow);
  // A margin of 4 shifts the shadow 2 pixels right and down, with a blur sigma of about 1.65. A
  // margin of 2 or less leaves the shadow unblurred.
  float offset = (float)(mShadowMargin - 2);
  shadow.Box = Box.Offset(offset, offset);
  shadow.Mode = mMultiLine ? TEXT_MODE_WORD_MULTI : TEXT_MODE_WORD_SINGLE;
  shadow.VerticalMode = mTextLayout.VerticalMode;
  CPaint paint(mShadowColor);
  // A blur of radius r is a Gaussian of sigma 0.57735 r + 0.5.
  if (offset > 0) paint.SetMaskFilter(CBlurMaskFilter::Create(0.57735f * offset + 0.5f));
  TextLayoutDraw(&shadow, Canvas, paint, FALSE);
  TextLayoutRelease(&shadow);
}

VOID CLabel::Draw(CCanvas *Canvas) {
  if (mView == nullptr || Canvas == nullptr) return;
  mLastCanvas = Canvas;
  CView *view = mView;
  // Comes before the metrics and the empty-text test, which read the font and display length it
  // sets.
  Prepare(&mTextLayout);
  mTextLayout.Mode = ModeFromFlags();
  CPaint paint(view->GetForegroundColor());
  paint.mAntiAlias = TRUE;
  if (mBlurOn && mBlurRadius > 0) paint.SetMaskFilter(CBlurMaskFilter::Create(0.57735f * (float)mBlurRadius + 0.5f));
  CFontMetrics metrics = mTextLayout.Font.Face != nullptr ? mTextLayout.Font.Face->GetMetrics(mTextLayout.Font.Size)
                                                          : CFontMetrics{0, 0, 0};
  CRect box;
  box.Left = (float)(mPaddingX + mLeftIndent);
  box.Top = (float)mPaddingY;
  box.Right = box.Left + (float)(view->GetWidth() - 2 * mPaddingX - mRightInset);
  box.Bottom = box.Top + (float)(view->GetHeight() - 2 * mPaddingY);
  // An empty text skips the text drawing, so the caret is drawn here, 16 pixels up from the
  // baseline. The box is still recorded for GetTextBox.
  if (mTextLayout.DisplayLength == 0) {
    if (mCaretShown) {
      CPaint caret(view->GetForegroundColor());
      float baseline = box.Top + metrics.Ascent;
      Canvas->DrawLine(box.Left + 0.5f, baseline, box.Left + 0.5f, baseline - 16, caret);
    }
    mTextBox = box;
    return;
  }
  // Drawn first so that the text lands on top of its shadow.
  if (view->GetShadow()) DrawShadow(Canvas, box);
  // The layout needs the box before its height is asked for; the aligned box replaces it further
  // down.
  mTextLayout.Box = box;
  float height = TextLayoutHeight(&mTextLayout);
  // A box 100 high with a text of 40 moves its top down by 30. A text taller than the box gives a
  // negative shift and starts above it.
  if (mVerticalAlignment == TEXT_ALIGN_CENTRE) box.Top += (box.Height() - height) / 2;
  if (mVerticalAlignment == TEXT_ALIGN_END) box.Top = box.Bottom - height;
  // A text that fits on one line moves its box; wrapped lines are aligned each in the box (the
  // whole text's width would push the box off the view).
  INT32 measure = TextMeasure(&mTextLayout.Font, mTextLayout.DisplayText, (UINTN)mTextLayout.DisplayLength);
  // The layout persists between draws, so an alignment left by an earlier, wrapped text has to be
  // reset.
  mTextLayout.LineAlign = TEXT_ALIGN_START;
  if (mHorizontalAlignment != TEXT_ALIGN_START) {
    // Placement uses the full width of the view: at 200 wide, a text of 80 starts at 60 when
    // centred and at 120 when aligned to the end.
    if ((float)measure <= box.Width())
      box.Left = mHorizontalAlignment == TEXT_ALIGN_CENTRE ? (float)view->GetWidth() / 2 - (float)measure / 2
                                                            : (float)(view->GetWidth() - measure);
    else
      mTextLayout.LineAlign = (UINT8)mHorizontalAlignment;
  }
  mTextLayout.Box = box;
  mTextBox = box;
  mTextLayout.PaintAlign = mPaintAlign;
  mTextLayout.CaretShown = mCaretShown;
  mTextLayout.CaretIndex = mCaretIndex;
  TextLayoutDraw(&mTextLayout, Canvas, paint, TRUE);
}
