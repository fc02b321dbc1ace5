// A page like a setup page at 1024 x 768, built through the widget factory as the front end builds
// its pages: a timed page holding a vertical list of 30 rows (label and value) followed by a tree of
// two groups, and beside it a separator, a sampled curve graph, three icon buttons and a fan-curve
// editor with five handles. The page scene test and the paint benchmark share it.
#pragma once

#include <cmath>
#include <cstring>

#include "frontend/WidgetFactory.h"
#include "gui/Label.h"
#include "gui/controls/ControlValues.h"
#include "gui/controls/CurveGraph.h"
#include "gui/controls/FanCurveContainer.h"
#include "gui/controls/IconButton.h"
#include "gui/controls/Separator.h"
#include "gui/controls/StyleProperty.h"
#include "gui/controls/TimedPageContainer.h"
#include "gui/controls/TreeNodeContainer.h"
#include "gui/controls/VerticalListContainer.h"

namespace setuppage {

// Build makes the page from the outside in and records its main widgets in a PAGE, through which a
// caller can reach them afterwards. Widget, Node and Text each create one piece and place or size
// it, while a CStyle carries attributes to a widget and is freed when its block ends. Styled parts
// follow one order: create, apply the style list, write fields directly, refresh the colours. A
// widget that cannot be made ends Build with false, but a missing label is passed over. Texts and
// sample values are fixed, so repeated builds show the same content.
constexpr int kRows = 30, kRowHeight = 30, kListWidth = 440, kHandle = 10;
constexpr int kGroups = 2, kGroupItems = 3;
// Images of the emulated board's provider: plain state icons and their lit set.
constexpr UINT16 kCollapsedArrow = 2390, kExpandedArrow = 2391, kIconFirst = 2400;

// Paired with kValues by index. Build picks entry i % 8 from both, so row 29 shows entry 5,
// "Secure Boot" with "[Disabled]". Both tables need at least eight entries.
inline const CHAR16 *kLabels[] = {u"CPU Ratio", u"Memory Frequency", u"SATA Mode Selection", u"Boot Option Priorities",
                                  u"Fast Boot", u"Secure Boot", u"USB Legacy Support", u"Network Stack"};
inline const CHAR16 *kValues[] = {u"[Auto]", u"[DDR5-4800]", u"[AHCI]", u"[Windows Boot Mgr]",
                                  u"[Enabled]", u"[Disabled]", u"[Enabled]", u"[Disabled]"};
inline const CHAR16 *kGroupNames[kGroups] = {u"CPU Fan", u"System Fans"};
// The degree sign ends its own literal because a hex escape takes in every hex digit after it:
// written in one piece, the C of "°C" would become part of the character code.
inline const CHAR16 *kItemNames[kGroups][kGroupItems] = {{u"Fan Speed: 1250 RPM", u"Temperature: 41 \x00B0" u"C",
                                                          u"Mode: Manual"},
                                                         {u"System fan 1: 880 RPM", u"System fan 2: 910 RPM", u"Pump: N/A"}};
inline const CHAR16 *kButtonNames[3] = {u"Silent", u"Standard", u"Turbo"};

// A style list from {attribute, u32 value} pairs, freed with it.
class CStyle {
 public:
  ~CStyle() { FreeStyleProperties(mHead); }
  // Returns the object itself, as U8 and Pointer do, so that attributes chain in one statement and
  // are appended in the order written.
  CStyle &U32(UINT32 Attribute, UINT32 Value) {
    AppendStyleProperty(&mHead, Attribute, &Value, 4);
    return *this;
  }
  CStyle &U8(UINT32 Attribute, UINT8 Value) {
    AppendStyleProperty(&mHead, Attribute, &Value, 1);
    return *this;
  }
  // The property's value is the address itself, not the bytes behind it, so Data has to stay valid
  // for as long as the receiving widget uses it.
  CStyle &Pointer(UINT32 Attribute, const void *Data) {
    AppendStyleProperty(&mHead, Attribute, &Data, sizeof Data);
    return *this;
  }
  const CStyleProperty *Head() const { return mHead; }
  CStyleProperty *mHead = nullptr;
};

// A text value for a control (which owns it).
inline VOID *TextValue(const CHAR16 *Text) {
  // Counts characters up to the terminator, then turns them into bytes with the terminator
  // included: "Turbo" is 5 characters, so 12 bytes. Text must not be null. A failed allocation
  // gives null, which callers hand on to SetValue unchecked.
  UINTN size = 0;
  while (Text[size] != 0) ++size;
  size = (size + 1) * sizeof(CHAR16);
  VOID *value = GuiAllocateZeroPool(size);
  if (value != nullptr) memcpy(value, Text, size);
  return value;
}

// A row of the list as the front end's items show one: its frame follows its state's colours.
class CRow : public CControl {
 public:
  explicit CRow(CView *Parent) : CControl(Parent) {}
  // The base class handles the focus change first and the colours are refreshed after it;
  // OnFocusLost keeps the same order.
  VOID OnFocusGained(UINT32 Argument) override {
    CControl::OnFocusGained(Argument);
    UpdateStateColours();
  }
  VOID OnFocusLost(UINT32 Argument) override {
    CControl::OnFocusLost(Argument);
    UpdateStateColours();
  }
};

// Rows and handles are borrowed pointers: Build releases its own reference once the parent view
// holds them, so they are valid only while the page stands. After a failed Build the fields not
// reached are still null.
struct PAGE {
  CTimedPageContainer *page = nullptr;
  CVerticalListContainer *list = nullptr;
  CControl *rows[kRows] = {};
  CTreeNodeContainer *groups[kGroups] = {};
  CTreeNodeContainer *items[kGroups][kGroupItems] = {};
  CSeparator *separator = nullptr;
  CCurveGraph *graph = nullptr;
  CIconButton *buttons[3] = {};
  CFanCurveContainer *editor = nullptr;
  CView *handles[5] = {};
  UINT8 block[CURVE_BLOCK_SIZE] = {};
};

// The cast is not checked at run time, so T must be the class that the factory makes for Kind.
// Gives null, with nothing placed, when the factory does.
template <typename T>
T *Widget(UINT32 Kind, CView *Parent, int X, int Y, int W, int H) {
  T *widget = static_cast<T *>(CreateWidgetForKind(Kind, Parent));
  if (widget == nullptr) return nullptr;
  CView *frame = widget->GetView();
  frame->SetX(X), frame->SetY(Y), frame->SetWidth(W), frame->SetHeight(H);
  return widget;
}

// A label at a place in Parent with a text that stays (the label keeps the pointer).
inline CLabel *Text(CView *Parent, int X, int Y, int W, int H, const CHAR16 *String, INT32 Size, UINT32 Color) {
  CLabel *label = CControl::NewLabel(Parent, Size, Color);
  if (label == nullptr) return nullptr;
  CView *view = label->GetView();
  view->SetX(X), view->SetY(Y), view->SetWidth(W), view->SetHeight(H);
  label->SetText(String);
  return label;
}

// A control that can take the focus, registered with the focus chains.
inline VOID MakeFocusable(CControl *Control) {
  // Registration comes last, when the control is already focusable and its state is set.
  Control->SetFocusable(1);
  Control->SetState(CONTROL_STATE_NORMAL);
  Control->UpdateFocusRegistration();
}

// Takes its width from Parent, so the parent must have its width before the node is made. The
// height is not set here.
inline CTreeNodeContainer *Node(CView *Parent, const CHAR16 *Title, bool Collapsible) {
  CTreeNodeContainer *node = static_cast<CTreeNodeContainer *>(CreateWidgetForKind(WIDGET_KIND_TREE_NODE, Parent));
  if (node == nullptr) return nullptr;
  node->GetView()->SetWidth(Parent->GetWidth());
  CStyle style;
  // Attribute 348 is the only one that differs between nodes: 1 for the two groups, 0 for the
  // items inside them.
  style.U8(330, 1).U8(348, Collapsible ? 1 : 0).U8(393, 0).U8(394, 0).U32(333, 28);
  style.U32(600, kCollapsedArrow).U32(599, kExpandedArrow);
  node->ApplyStyleProperties(style.Head());
  node->SetValueKind(VALUE_KIND_TEXT);
  node->SetValue(TextValue(Title));
  MakeFocusable(node);
  return node;
}

// Builds the page under Content (the root widget's content view).
inline bool Build(CView *Content, PAGE *Page) {
  // On any failure below, Build returns at once and leaves the widgets made so far in place, with
  // their pointers in Page.
  Page->page = Widget<CTimedPageContainer>(WIDGET_KIND_TIMED_PAGE, Content, 0, 0, 1024, 768);
  if (Page->page == nullptr) return false;
  CView *page = Page->page->GetView();
  {
    CStyle look;
    look.U8(393, 0).U8(394, 0).U8(395, 0);
    Page->page->ApplyStyleProperties(look.Head());
  }
  page->SetBackgroundColor(0xFF101820);
  Text(page, 24, 14, 700, 32, u"Advanced \x2022 Hardware Monitor", 24, 0xFFFFFFFF);

  // The list: 30 rows, then the two groups.
  Page->list = Widget<CVerticalListContainer>(WIDGET_KIND_VERTICAL_LIST, page, 24, 60, kListWidth, 690);
  if (Page->list == nullptr) return false;
  {
    CStyle look;
    // Attribute 347 is the spacing between rows: 30-pixel rows stand 34 apart, so 30 of them take
    // 30 * 34 - 4 = 1016 pixels. That is more than the list's 690, so the list scrolls even before
    // the groups are added.
    look.U8(393, 1).U8(394, 1).U32(1000, 0x40FFFFFF).U32(1005, 0x14FFFFFF).U32(347, 4);
    Page->list->ApplyStyleProperties(look.Head());
    // Written after the style list so that nothing applied with it can replace these values, and
    // before the colour refresh.
    Page->list->mShadowMargin = 0, Page->list->mCornerRadius = 6;
    Page->list->UpdateStateColours();
  }
  CView *rows = ChildParentView(Page->list);
  for (int i = 0; i < kRows; ++i) {
    CRow *row = CreateFrameWidget<CRow>(rows);
    if (row == nullptr) return false;
    row->Release();  // the list's content holds it
    // At 420 pixels a row that starts at the left edge ends short of the scroll bar, which is
    // drawn 10 pixels from the list's right edge, at 430.
    row->GetView()->SetWidth(kListWidth - 20), row->GetView()->SetHeight(kRowHeight);
    CStyle look;
    look.U8(393, 1).U8(394, 0).U32(1005, 0x01000000).U32(1006, 0xC02D6CDF).U32(1008, 0x30FFFFFF);
    row->ApplyStyleProperties(look.Head());
    row->mShadowMargin = 1, row->mCornerRadius = 4;
    row->UpdateStateColours();
    CView *inner = ChildParentView(row);
    Text(inner, 12, 0, 230, kRowHeight, kLabels[i % 8], 18, 0xFFD0D8E0);
    Text(inner, 228, 0, 190, kRowHeight, kValues[i % 8], 18, 0xFFFFFFFF);
    MakeFocusable(row);
    Page->rows[i] = row;
  }
  for (int g = 0; g < kGroups; ++g) {
    Page->groups[g] = Node(rows, kGroupNames[g], true);
    if (Page->groups[g] == nullptr) return false;
    CView *groupRows = ChildParentView(Page->groups[g]);
    for (int i = 0; i < kGroupItems; ++i) {
      Page->items[g][i] = Node(groupRows, kItemNames[g][i], false);
      if (Page->items[g][i] == nullptr) return false;
    }
  }
  Page->groups[0]->Expand();

  // The right column.
  const int right = 490, rightWidth = 510;
  // The column runs from 490 to 1000, leaving the same 24 pixels on the right as the list has on
  // the left. Downwards it holds the separator at 60 to 80, the graph at 90 to 200, the buttons at
  // 215 to 259 and the editor at 280 to 570.
  Page->separator = Widget<CSeparator>(WIDGET_KIND_SEPARATOR, page, right, 60, rightWidth, 20);
  Page->graph = Widget<CCurveGraph>(WIDGET_KIND_CURVE_GRAPH, page, right, 90, rightWidth, 110);
  if (Page->separator == nullptr || Page->graph == nullptr) return false;
  {
    CStyle look;
    look.U32(305, 0xFF5A8AC0);
    Page->separator->ApplyStyleProperties(look.Head());
    // Static because the graph receives only its address, which must outlive this call. It starts
    // zeroed, and all pages built share it.
    static UINT8 record[CURVE_GRAPH_RECORD_SIZE];
    UINT16 fullScale = 100;
    memcpy(record + CURVE_GRAPH_FULL_SCALE, &fullScale, sizeof fullScale);
    CStyle graph;
    graph.U8(393, 0).U8(394, 1).U32(1000, 0x40FFFFFF).U32(303, rightWidth).Pointer(387, record);
    Page->graph->ApplyStyleProperties(graph.Head());
    Page->graph->mShadowMargin = 0;
    Page->graph->UpdateStateColours();
    // Sets the size again after the style list, so that these dimensions are the ones that hold.
    Page->graph->GetView()->SetWidth(rightWidth), Page->graph->GetView()->SetHeight(110);
    // The two waves keep each sample between 45 - 35 = 10 and 45 + 35 = 80, so none is negative
    // before the cast and none passes the full scale of 100. Fractions are cut off.
    for (UINT64 i = 0; i < Page->graph->mSampleCount; ++i)
      Page->graph->mSamples[i] = (UINT16)(45 + 25 * std::sin((double)i / 40) + 10 * std::sin((double)i / 7));
  }
  for (int b = 0; b < 3; ++b) {
    CIconButton *button = Widget<CIconButton>(WIDGET_KIND_ICON_BUTTON, page, right + b * 170, 215, 160, 44);
    if (button == nullptr) return false;
    CStyle look;
    look.U8(393, 1).U8(394, 1).U32(1000, 0x60FFFFFF).U32(1001, 0xFFF2B700).U32(1005, 0x20FFFFFF);
    look.U32(352, ICON_BUTTON_ICON_FIRST).U32(350, 24);
    button->ApplyStyleProperties(look.Head());
    button->mShadowMargin = 0, button->mCornerRadius = 8;
    // The qualified call runs CControl's own version and bypasses any override in the button
    // class. The colours set by hand follow it, so this call cannot replace them.
    static_cast<CControl *>(button)->CControl::UpdateStateColours();
    button->mTextColors[CONTROL_LOOK_NORMAL] = 0xFFE0E0E0, button->mTextColors[CONTROL_LOOK_FOCUS] = 0xFFFFFFFF;
    button->mBackgroundColors[CONTROL_LOOK_FOCUS] = 0x60F2B700;
    // Icon 0 is the plain image and the others come from the lit set 30 ids higher: button 1 gets
    // 2401, then 2431 for the rest.
    for (int i = 0; i < CONTROL_ICONS; ++i) button->mIcons[i].Id = (UINT16)(kIconFirst + b + (i == 0 ? 0 : 30));
    button->SetValueKind(VALUE_KIND_TEXT);
    button->SetValue(TextValue(kButtonNames[b]));
    button->GetView()->SetX(right + b * 170);
    MakeFocusable(button);
    Page->buttons[b] = button;
  }

  // The fan-curve editor: five handles on the manual curve, as the front end places them.
  Page->editor = Widget<CFanCurveContainer>(WIDGET_KIND_FAN_CURVE, page, right, 280, rightWidth, 290);
  if (Page->editor == nullptr) return false;
  const INT32 presetY[4] = {200, 150, 100, 60};
  // All curves are written to the block before the editor is given its address. The manual curve
  // steps 120 right and 55 up per point, so point 2 is at 240, 126. The others rise by 30 from
  // their presetY entry, and k % 4 keeps that index inside the table.
  for (int k = 0; k < CURVE_COUNT; ++k) {
    CURVE_POINTS points;
    for (int i = 0; i < CURVE_POINT_COUNT; ++i)
      points.X[i] = i * 120, points.Y[i] = k == CURVE_MANUAL ? 236 - i * 55 : presetY[k % 4] - i * 30;
    WriteCurve(Page->block, k, &points);
  }
  {
    CStyle look;
    look.U8(393, 1).U8(394, 1).U32(1000, 0x40FFFFFF).U32(1005, 0x10FFFFFF).Pointer(361, Page->block);
    look.U32(364, 5).U32(365, 5);
    Page->editor->ApplyStyleProperties(look.Head());
    Page->editor->mShadowMargin = 0;
    Page->editor->UpdateStateColours();
  }
  CView *graph = ChildParentView(Page->editor);
  // One handle's size is added each way, so a 10-pixel handle whose corner lies at the far edge of
  // the graph still fits.
  graph->SetWidth(FAN_GRAPH_WIDTH + kHandle), graph->SetHeight(FAN_GRAPH_HEIGHT + kHandle);
  // The caption goes to the graph's parent, so the only views added here to the graph itself are
  // the handles.
  Text(graph->GetParent(), 8, 266, 400, 20, u"CPU fan curve (manual)", 14, 0xFFD0D8E0);
  for (int i = 0; i < 5; ++i) {
    CControl *handle = CreateFrameWidget<CControl>(graph);
    if (handle == nullptr) return false;
    handle->Release();
    handle->GetView()->SetWidth(kHandle), handle->GetView()->SetHeight(kHandle);
    CStyle look;
    look.U8(393, 1).U8(394, 0).U32(1005, 0xFFFF5252);
    handle->ApplyStyleProperties(look.Head());
    // A radius of half the side, 5 of 10 pixels, makes the square handle round.
    handle->mShadowMargin = 0, handle->mCornerRadius = kHandle / 2;
    handle->UpdateStateColours();
    Page->handles[i] = handle->GetView();
  }
  // Both calls come last, when the curves are in the block and the five handles exist.
  Page->editor->SetMode(FAN_MODE_MANUAL);
  Page->editor->RevertPoints();
  return true;
}

}  // namespace setuppage
