// The front end's widget factory, in the part that exists so far: the toolkit's containers and
// controls by widget kind, each made under a parent view that then holds it. The page-node tree
// builds its widgets through it and puts a container's child controls into the container's inner
// view.
#pragma once

#include "platform/Uefi.h"

class CControl;
class CView;

#define WIDGET_KIND_CURVE_GRAPH 1016
#define WIDGET_KIND_SEPARATOR 1018
#define WIDGET_KIND_ICON_BUTTON 1022
#define WIDGET_KIND_VERTICAL_LIST 2002
#define WIDGET_KIND_TREE_NODE 2008
#define WIDGET_KIND_FAN_CURVE 2009
#define WIDGET_KIND_TIMED_PAGE 2010

// The widget of the kind under ParentView, whose view holds its only reference; none for a kind
// that is not built here or when memory runs out.
CControl *CreateWidgetForKind(UINT32 Kind, CView *ParentView);
// The view a container's child controls go into: its inner view, or its frame view for a control
// that has none.
CView *ChildParentView(CControl *Container);
