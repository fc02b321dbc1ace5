// CCurveGraph (widget kind 1016): a small graph that shows either one of the five preset fan
// curves of its curve block as a polyline, or the samples that the front end writes into it as a
// textured area under a translucent line.
#pragma once

#include "gui/controls/Control.h"
#include "gui/controls/CurveBlock.h"

#define CURVE_GRAPH_RECORD_SIZE 16
#define CURVE_GRAPH_PRESETS 0       // record byte: non-zero shows the selected preset curve
#define CURVE_GRAPH_FULL_SCALE 6    // record u16: the sample value that reaches the top
#define CURVE_GRAPH_TEXTURE_IMAGE 1838
#define CURVE_GRAPH_SAMPLE_LINE_COLOR 0x77FFFFFFu
#define CURVE_GRAPH_DEFAULT_COLOR 0xFFF2B700u
#define CURVE_GRAPH_LINE_WIDTH 2

class CCurveGraph : public CControl {
 public:
  explicit CCurveGraph(CView *Parent);

  // The base's, then 303 (the sample count: a new zeroed sample array), 361 (the curve block),
  // 364 and 365 (offsets), 387 (the graph record), 389 (the curve colour); the frame then shows
  // its image layer.
  VOID ApplyStyleProperties(const CStyleProperty *List) override;
  VOID Draw(CCanvas *Canvas) override;

  // Count + 1 entries, written by the front end.
  UINT16 *mSamples = nullptr;
  UINT64 mSampleCount = 0;
  UINT8 mGraphRecord[CURVE_GRAPH_RECORD_SIZE] = {};
  UINT8 mCurveBlock[CURVE_BLOCK_SIZE] = {};
  INT32 mOffsetX = 0, mOffsetY = 0;
  UINT32 mCurveColor = CURVE_GRAPH_DEFAULT_COLOR;
  // A timer that the front end may give the graph; it is released with the graph.
  INT32 mTimer = TIMER_ID_NONE;
  CControlTimerClient mTimerClient;

 protected:
  ~CCurveGraph() override;

 private:
  VOID DrawPreset(CCanvas *Canvas, INT32 Width, INT32 Height);
  VOID DrawSamples(CCanvas *Canvas, INT32 Width, INT32 Height);
};
