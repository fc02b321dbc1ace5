#include "gui/controls/DecorationWidget.h"

#include "gui/Graphics.h"
#include "gui/View.h"

CDecorationWidget *CDecorationWidget::Create(CView *Parent, UINT32 Style, UINT32 Vertical) {
  CDecorationWidget *widget = new CDecorationWidget();
  if (widget == nullptr) return nullptr;
  widget->mStyle = Style, widget->mVertical = Vertical;
  CView *view = new CView(Parent);
  if (view == nullptr) {
    // Neither of the widget's two references has anything to hold.
    widget->Release();
    widget->Release();
    return nullptr;
  }
  view->SetDelegate(widget);
  view->SetHasContent(1);
  return widget;
}

VOID CDecorationWidget::Draw(CCanvas *Canvas) {
  if (mView == nullptr || Canvas == nullptr) return;
  INT32 w = mView->GetWidth(), h = mView->GetHeight();
  UINT32 c = mView->GetForegroundColor();
  if (mStyle == DECORATION_LINE) {
    // A hairline on the last pixel column or row (pixel centres lie half a pixel in).
    CPaint hairline(c);
    hairline.mStyle = PaintStroke;
    hairline.mStrokeWidth = 1;
    hairline.mAntiAlias = FALSE;
    if (mVertical)
      Canvas->DrawLine(w - 0.5f, 0, w - 0.5f, (float)h, hairline);
    else
      Canvas->DrawLine(0, h - 0.5f, (float)w, h - 0.5f, hairline);
    return;
  }
  float cx, radius;
  UINT32 outer = 0;  // fully transparent black
  switch (mStyle) {
    case DECORATION_BAR: radius = 0, cx = 0; break;
    case DECORATION_GLOW_FROM_RIGHT: cx = (float)w, radius = (float)w; break;
    case DECORATION_GLOW_FROM_LEFT: cx = 0, radius = (float)w, outer = c & 0x00FFFFFF; break;
    case DECORATION_GLOW_FROM_CENTRE: cx = (float)(w / 2), radius = (float)(w / 2); break;
    default: return;
  }
  CPaint bar(c);
  bar.mStyle = PaintStroke;
  if (radius > 0) bar.SetShader(CRadialShader::Create(cx, (float)(h / 2), radius, c, outer));
  // The middle line, as thick as the view across it.
  if (mVertical) {
    if (w < 0) return;
    bar.mStrokeWidth = (float)w;
    Canvas->DrawLine((float)(w / 2), 0, (float)(w / 2), (float)h, bar);
  } else {
    bar.mStrokeWidth = (float)h;
    Canvas->DrawLine(0, (float)(h / 2), (float)w, (float)(h / 2), bar);
  }
}
