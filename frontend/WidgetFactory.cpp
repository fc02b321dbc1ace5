/*
 * Turns a numeric widget kind into a toolkit control under a given view, and finds the view that a
 * control offers to its children. A nested page is built by passing the second function's result
 * as the parent of the next creation.
 */
#include "frontend/WidgetFactory.h"

#include "gui/controls/CurveGraph.h"
#include "gui/controls/FanCurveContainer.h"
#include "gui/controls/IconButton.h"
#include "gui/controls/Separator.h"
#include "gui/controls/TimedPageContainer.h"
#include "gui/controls/TreeNodeContainer.h"
#include "gui/controls/VerticalListContainer.h"

CControl *CreateWidgetForKind(UINT32 Kind, CView *ParentView) {
  CControl *widget;
  switch (Kind) {
    case WIDGET_KIND_CURVE_GRAPH: widget = CreateFrameWidget<CCurveGraph>(ParentView); break;
    case WIDGET_KIND_SEPARATOR: widget = CreateFrameWidget<CSeparator>(ParentView); break;
    case WIDGET_KIND_ICON_BUTTON: widget = CreateFrameWidget<CIconButton>(ParentView); break;
    case WIDGET_KIND_VERTICAL_LIST: widget = CreateFrameWidget<CVerticalListContainer>(ParentView); break;
    case WIDGET_KIND_TREE_NODE: widget = CreateFrameWidget<CTreeNodeContainer>(ParentView); break;
    case WIDGET_KIND_FAN_CURVE: widget = CreateFrameWidget<CFanCurveContainer>(ParentView); break;
    case WIDGET_KIND_TIMED_PAGE: widget = CreateFrameWidget<CTimedPageContainer>(ParentView); break;
    default: return nullptr;
  }
  // The parent view holds the widget now; the creator's reference goes.
  if (widget != nullptr && ParentView != nullptr) widget->Release();
  // Without a parent view the creator's reference stays, and the caller has to release it.
  return widget;
}

// A null container gives a null view; passed on as ParentView, that leaves the child's reference
// with the caller.
CView *ChildParentView(CControl *Container) {
  if (Container == nullptr) return nullptr;
  CView *inner = Container->GetInnerView();
  return inner != nullptr ? inner : Container->GetView();
}
