// CBubble: the tooltip bubble, a white box with black text that sizes itself to its text. It is
// made once when the interface starts, stays hidden until a caller sets a text, places it and
// shows it, and lies above every page.
#pragma once

#include "gui/Label.h"

// The label's distance from every edge of the bubble.
#define BUBBLE_INSET 3
// The width the text wraps at.
#define BUBBLE_TEXT_WIDTH 300

class CBubble : public CWidget {
 public:
  explicit CBubble(CView *Parent);
  // Shows a copy of the text (the previous copy is freed) and sizes the bubble to it; does not
  // show the bubble.
  VOID SetText(CONST CHAR16 *Text);
  VOID OnXChanged(INT32 X) override;
  VOID OnYChanged(INT32 Y) override;
  VOID OnWidthChanged(INT32 Width) override;

  CLabel *GetLabel() const { return mLabel; }
  CONST CHAR16 *GetText() const { return mText; }

 protected:
  ~CBubble() override;

 private:
  CLabel *mLabel = nullptr;  // the bubble holds one reference
  CHAR16 *mText = nullptr;   // owned
};
