// The separator and the curve graph by their pixels: the separator's 2-pixel line through the
// middle in the control's colour, each preset curve read from its own place in the curve block
// (curve 3 starting level with its second point, curve numbers out of range clamped), sampled
// curves against their full scale, and a full scale of 0 drawing nothing.
#include <cstring>

#include "gui/controls/CurveGraph.h"
#include "gui/controls/Separator.h"
#include "tests/gui/controls/ControlFixture.h"

namespace {

using controltest::CPropertyList;

constexpr int kX = 20, kY = 10;

class GraphControls : public controltest::ControlFixture {
 protected:
  void SetUp() override { Start(160, 120); }
  // The frame draws no body of its own, so that only the control's drawing shows.
  template <typename T>
  T *Place(int Width, int Height) {
    T *control = Make<T>(content_);
    CView *frame = control->GetView();
    frame->SetFill(0), frame->SetBorder(0), frame->SetShadow(0);
    frame->SetX(kX), frame->SetY(kY), frame->SetWidth(Width), frame->SetHeight(Height);
    return control;
  }
  // Whether the pixel of the control at (X, Y) is lit in some colour.
  static bool Lit(int X, int Y) { return Screen(kX + X, kY + Y) != 0; }
};

TEST_F(GraphControls, SeparatorDrawsTwoPixelsThroughTheMiddle) {
  CSeparator *separator = Place<CSeparator>(100, 20);
  CPropertyList style;
  style.U32(305, 0xFFFF0000u);
  separator->ApplyStyleProperties(style.Head());
  CView *line = separator->GetInnerView();
  EXPECT_EQ(line->GetY(), 10);
  EXPECT_EQ(line->GetHeight(), 2);
  EXPECT_EQ(line->GetWidth(), 100);
  Paint();
  EXPECT_EQ(Screen(kX + 50, kY + 9), 0u);
  EXPECT_EQ(Screen(kX + 50, kY + 10), 0xFF0000u);
  EXPECT_EQ(Screen(kX + 50, kY + 11), 0xFF0000u);
  EXPECT_EQ(Screen(kX + 50, kY + 12), 0u);
  // Without a colour of its own the line is white; a taller frame moves it to the new middle.
  CPropertyList none;
  none.U32(305, 0);
  separator->ApplyStyleProperties(none.Head());
  separator->GetView()->SetHeight(40);
  Paint();
  EXPECT_EQ(line->GetY(), 20);
  EXPECT_EQ(Screen(kX + 50, kY + 20), 0xFFFFFFu);
  EXPECT_EQ(Screen(kX + 50, kY + 10), 0u);
  Drop(separator);
}

// A block whose curve k runs level at y 10 + 8k from x 30 to 70, except that curve 3's first point
// lies low at y 50.
static void FillBlock(UINT8 *Block, INT32 Selected) {
  memset(Block, 0, CURVE_BLOCK_SIZE);
  WriteBlockWord(Block, CURVE_BLOCK_SELECTED, Selected);
  for (int k = 0; k < CURVE_COUNT; ++k) {
    CURVE_POINTS points;
    for (int i = 0; i < CURVE_POINT_COUNT; ++i) points.X[i] = 30 + 10 * i, points.Y[i] = 10 + 8 * k;
    if (k == CURVE_MANUAL) points.Y[0] = 50;
    WriteCurve(Block, k, &points);
  }
}

static CPropertyList &Pointer(CPropertyList &List, UINT32 Attribute, const void *Data) {
  return List.Add(Attribute, &Data, sizeof Data);
}

TEST_F(GraphControls, EachPresetCurveFromItsPlaceInTheBlock) {
  // The places the front end's blocks use: curves 0 to 4 at 16, 96, 56, 176 and 136.
  const UINTN offsets[CURVE_COUNT] = {16, 96, 56, 176, 136};
  for (int k = 0; k < CURVE_COUNT; ++k) EXPECT_EQ(CurveOffset(k), offsets[k]);

  CCurveGraph *graph = Place<CCurveGraph>(100, 60);
  UINT8 record[CURVE_GRAPH_RECORD_SIZE] = {1};
  UINT8 block[CURVE_BLOCK_SIZE];
  for (INT32 selected : {0, 1, 2, 3, 4, 9, -2}) {
    INT32 shown = selected < 0 ? 0 : selected > 4 ? 4 : selected;
    FillBlock(block, selected);
    CPropertyList style;
    Pointer(style, 387, record);
    Pointer(style, 361, block).U32(389, 0xFF00FF00u);
    graph->ApplyStyleProperties(style.Head());
    graph->GetView()->MarkDirty();
    Paint();
    for (int k = 0; k < CURVE_COUNT; ++k)
      EXPECT_EQ(Screen(kX + 50, kY + 10 + 8 * k) == 0xFF00u, k == shown) << selected << " " << k;
    // Up the left edge from the bottom, and level to the right edge.
    EXPECT_TRUE(Lit(0, 55)) << selected;
    EXPECT_TRUE(Lit(90, 10 + 8 * shown)) << selected;
  }
  // Curve 3 starts level with its second point: no line at its own first point's height.
  FillBlock(block, 3);
  CPropertyList manual;
  Pointer(manual, 361, block);
  graph->ApplyStyleProperties(manual.Head());
  graph->GetView()->MarkDirty();
  Paint();
  EXPECT_TRUE(Lit(15, 10 + 8 * 3));
  EXPECT_FALSE(Lit(15, 50));
  Drop(graph);
}

TEST_F(GraphControls, SampledCurvesAgainstTheFullScale) {
  CCurveGraph *graph = Place<CCurveGraph>(40, 40);
  UINT8 record[CURVE_GRAPH_RECORD_SIZE] = {};
  UINT16 fullScale = 100;
  memcpy(record + CURVE_GRAPH_FULL_SCALE, &fullScale, sizeof fullScale);
  CPropertyList style;
  style.U32(303, 40);
  Pointer(style, 387, record);
  graph->ApplyStyleProperties(style.Head());
  ASSERT_NE(graph->mSamples, nullptr);
  EXPECT_EQ(graph->mSampleCount, 40u);
  EXPECT_EQ(graph->mSamples[40], 0);  // the spare entry
  for (int i = 0; i < 40; ++i) graph->mSamples[i] = 50;
  graph->GetView()->MarkDirty();
  Paint();
  // Half-way up: the line at y 20 and nothing above it (this machine has no image provider for
  // the texture under it; the setup page's picture shows it).
  EXPECT_NE(Screen(kX + 20, kY + 20), 0u);
  EXPECT_EQ(Screen(kX + 20, kY + 17), 0u);
  EXPECT_EQ(Screen(kX + 20, kY + 10), 0u);

  // A full scale of 0 measures nothing: nothing is drawn.
  fullScale = 0;
  memcpy(record + CURVE_GRAPH_FULL_SCALE, &fullScale, sizeof fullScale);
  CPropertyList zero;
  Pointer(zero, 387, record);
  graph->ApplyStyleProperties(zero.Head());
  graph->GetView()->MarkDirty();
  Paint();
  for (int y = 0; y < 40; y += 5) EXPECT_EQ(Screen(kX + 20, kY + y), 0u) << y;
  Drop(graph);
}

}  // namespace
