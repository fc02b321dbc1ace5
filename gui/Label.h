// CLabel: the text widget. It draws a UCS-2 text in its own view: broken into lines at words or
// at characters, aligned in its box, optionally sizing its view to the text, with an optional
// blurred drop shadow or blur, inline colour escapes, and a caret for editors. The text is the
// caller's: it is not copied and must outlive the label or be replaced.
#pragma once

#include "gui/TextLayout.h"
#include "gui/Widget.h"

class CLabel : public CWidget {
 public:
  // The label's view is made under the parent (the parent's layout hears of it).
  explicit CLabel(CView *Parent);

  // Keeps the pointer, counts the text and sizes the view by its size-to-content flags, then
  // marks the view dirty. An empty text after an empty text changes nothing.
  VOID SetText(CONST CHAR16 *Text);
  VOID Draw(CCanvas *Canvas) override;

  // The typeface the label draws with: the registry entry of its font key, else the default.
  CTypeface *GetTypeface() const;
  CONST TEXT_LAYOUT &GetTextLayout() const { return mTextLayout; }
  // The text box of the last layout.
  CONST CRect &GetTextBox() const { return mTextBox; }

  // Set directly by the label's users before SetText or a redraw.
  INT32 mFontSize = 18;  // 0 or less: 12
  INT32 mPaddingX = 0, mPaddingY = 0;
  UINT8 mBlurOn = 0;
  INT32 mBlurRadius = 0;
  INT32 mVerticalAlignment = TEXT_ALIGN_CENTRE;
  INT32 mHorizontalAlignment = TEXT_ALIGN_START;
  CONST CHAR16 *mText = nullptr;
  INT32 mTextLength = 0;
  UINT8 mMultiLine = 1;
  UINT8 mWordWrap = 1;
  float mLineHeightScale = 1.0f;
  float mExtraLineSpacing = 4.0f;
  INT32 mShadowMargin = 4;
  INT32 mRightInset = 0;
  INT32 mLeftIndent = 0;
  UINT32 mShadowColor = 0xFF000000;
  CONST CHAR8 *mFontFamily = "Helvetica";
  CONST UINT8 *mFontKey = nullptr;  // 16 bytes
  UINT8 mCaretShown = 0;
  UINT16 mCaretIndex = 0;
  CCanvas *mLastCanvas = nullptr;
  // The paint's text alignment: where a line's origin sits in the box.
  UINT8 mPaintAlign = TEXT_ALIGN_START;

 protected:
  ~CLabel() override;

 private:
  TEXT_FONT Font() const;
  UINT8 ModeFromFlags() const;
  float FontSize() const { return mFontSize > 0 ? (float)mFontSize : 12.0f; }
  VOID Prepare(TEXT_LAYOUT *Layout);
  VOID DrawShadow(CCanvas *Canvas, const CRect &Box);

  CRect mTextBox = {0, 0, 0, 0};
  TEXT_LAYOUT mTextLayout = {};
};
