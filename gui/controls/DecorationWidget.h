// CDecorationWidget: a plain widget with a view of its own that paints a line, a bar or a soft
// glow in its view's foreground colour (the separator owns one). Everything else is the widget's
// default: pointer and hover events go to the parent view.
#pragma once

#include "gui/Widget.h"

// Styles; 2, 3 and any other value draw nothing.
#define DECORATION_LINE 0
#define DECORATION_BAR 1
#define DECORATION_GLOW_FROM_RIGHT 4
#define DECORATION_GLOW_FROM_LEFT 5
#define DECORATION_GLOW_FROM_CENTRE 6

class CDecorationWidget : public CWidget {
 public:
  // The view is made under the parent (which owns it) with this widget as its delegate; none
  // when it could not be made.
  static CDecorationWidget *Create(CView *Parent, UINT32 Style, UINT32 Vertical);
  VOID Draw(CCanvas *Canvas) override;

  UINT32 mStyle = DECORATION_LINE;
  UINT32 mVertical = 0;  // 0: horizontal

 protected:
  CDecorationWidget() {}
};
