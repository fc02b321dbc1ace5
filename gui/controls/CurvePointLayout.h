// CCurvePointLayout: the layout of the fan-curve editor's graph view. It places nothing (the
// handles keep the positions they are given); it makes each handle added to the graph draggable,
// and while constraints are on it keeps the dragged handles in order: apart from each other in
// temperature, inside the graph, and on a curve whose duty never falls from left to right, with a
// tooltip that follows the dragged handle.
#pragma once

#include "gui/Layout.h"
#include "gui/OwnerListener.h"

// The handle table holds this many; further handles are not taken.
#define CURVE_POINT_LAYOUT_MAX_HANDLES 11
#define CURVE_POINT_LAYOUT_CAPACITY 200  // the capacity the layout reports

// The graph's scales: 495 pixels of x are 100 units of temperature, 246 pixels of height 100 %.
#define FAN_GRAPH_WIDTH 495
#define FAN_GRAPH_HEIGHT 246
// Handles keep this many temperature units apart.
#define FAN_HANDLE_GAP 5

// Graph x to temperature units and back, and graph y to duty percent.
INT32 FanTemperatureOfX(INT32 X);
INT32 FanXOfTemperature(INT32 Temperature);
INT32 FanDutyOfY(INT32 Y);

class CCurvePointLayout : public CLayout {
 public:
  // None without pool memory.
  static CCurvePointLayout *Create();

  VOID Layout(CView *View) override {}
  VOID ChildAdded(CView *View, CView *Child) override;
  VOID ChildRemoved(CView *View, CView *Child) override;
  VOID SetLeft(INT32 Value) override { mMargins[0] = Value; }
  VOID SetTop(INT32 Value) override { mMargins[1] = Value; }
  VOID SetHorizontalGap(INT32 Value) override { mMargins[2] = Value; }
  VOID SetVerticalGap(INT32 Value) override { mMargins[3] = Value; }
  VOID AddRef() override { ++mReferences; }
  VOID Release() override;

  // The handle's place in the table; -1 when it is not there.
  INT32 IndexOf(const CView *Handle) const;
  CView *GetHandle(UINT16 Index) const { return Index < mHandleCount ? mHandles[Index] : nullptr; }
  UINT16 GetHandleCount() const { return mHandleCount; }
  // The constraints, for a handle that moved along x or y.
  VOID ApplyXConstraint(CView *Handle);
  VOID ApplyYConstraint(CView *Handle);
  // The tooltip of the dragged handle (the graph's front child) while it is being dragged.
  VOID ShowTooltip();

  CView *mGraphView = nullptr;
  INT32 mMargins[4] = {};
  CView *mHandles[CURVE_POINT_LAYOUT_MAX_HANDLES] = {};
  UINT16 mHandleCount = 0;
  UINT64 mCapacity = CURVE_POINT_LAYOUT_CAPACITY;
  INT32 mReferences = 1;
  UINT8 mConstraintsOn = 1;
  UINT8 mCommitRequested = 0;

 protected:
  CCurvePointLayout() {}
  ~CCurvePointLayout() override;

 private:
  // Runs a constraint for the handle it watches.
  class CHandleListener : public CViewListener {
   public:
    CCurvePointLayout *mLayout = nullptr;
    CView *mHandle = nullptr;
    UINT8 mVertical = 0;
    VOID Invoke() override;
  };
  CHandleListener *Watch(CView *Handle, UINT8 Vertical);
  VOID Forget(UINT16 Index);
  VOID RelayoutEditor();
  CHandleListener *mXListeners[CURVE_POINT_LAYOUT_MAX_HANDLES] = {};
  CHandleListener *mYListeners[CURVE_POINT_LAYOUT_MAX_HANDLES] = {};
};
