// CSeparator (widget kind 1018): a horizontal line across the control, 2 pixels thick through the
// middle of its inner view, in the control's foreground colour (white when it has none). A
// decoration widget of the bar style draws it.
#pragma once

#include "gui/controls/Control.h"
#include "gui/controls/DecorationWidget.h"

#define SEPARATOR_THICKNESS 2
#define SEPARATOR_DEFAULT_COLOR 0xFFFFFFFFu

class CSeparator : public CControl {
 public:
  explicit CSeparator(CView *Parent);
  BOOLEAN IsComplete() const override { return CControl::IsComplete() && mLine != nullptr; }

  VOID ApplyStyleProperties(const CStyleProperty *List) override;
  VOID OnXChanged(INT32 X) override;
  VOID OnYChanged(INT32 Y) override;
  VOID OnWidthChanged(INT32 Width) override;
  VOID OnHeightChanged(INT32 Height) override;
  // The line's view (none once the frame is gone).
  CView *GetInnerView() override { return mLine != nullptr ? mLine->GetView() : nullptr; }

  CDecorationWidget *mLine = nullptr;  // one reference held

 protected:
  ~CSeparator() override;

 private:
  VOID PlaceLine();
};
