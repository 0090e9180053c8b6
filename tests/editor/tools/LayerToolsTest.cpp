/*
 * Drives the move, brush, rotate and transform tools as the mouse would: Start_Editing at the
 * press, While_Editing for each step, Finish_Editing at the release. Outlines on the screen are
 * erased by drawing them a second time, so many tests compare screen pixels before and after. A
 * move is complete at the release, whereas a resize, rotation or transformation stays pending and
 * keeps an untouched copy of the layer in the output's TempImgLayer. Later drags of the same
 * operation compute from that copy, which is why the tests check both it and the layer.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <numbers>
#include <vector>

#include "ToolTestEnv.h"
#include "Zarvo_Editor_Tool_MoveLayer_Types.h"
#include "Zarvo_Editor_Tool_PaintBrush_Types.h"
#include "editor/core/UReg.h"
#include "Zarvo_Editor_Tool_RotateLayer_Types.h"
#include "Zarvo_Editor_Tool_TransformLayer_Types.h"


namespace {

class LayerToolsTest : public ToolTestEnv {};

// The hooks capture this, so a log must stay at its address for as long as its tool can raise
// events.
struct EventLog {
  int started = 0, whiles = 0, finished = 0;
  void Attach(TZarvo_EditingTool& t) {
    t.ONTool_AfterStarted = [this](TObject*) { ++started; };
    t.ONTool_AfterWhile = [this](TObject*) { ++whiles; };
    t.ONTool_AfterFinished = [this](TObject*) { ++finished; };
  }
};

bool AllUnset(const TZarvo_EditingTool& t) {
  // -12345 stands for a coordinate that is not set; 0 could not, since it is a real picture
  // position.
  for (int32_t v : {t.XStart, t.YStart, t.XWhile, t.YWhile, t.XPrev, t.YPrev, t.XFinish, t.YFinish})
    if (v != -12345) return false;
  return true;
}

TEST_F(LayerToolsTest, ProtocolRecordsCoordinatesAndEditsOnlyWhenAllowed) {
  AddLayer(30, 40, 20, 10);
  TZarvo_EditingTool_MoveLayer tool;
  EXPECT_TRUE(AllUnset(tool));
  EventLog log;
  log.Attach(tool);
  const auto screen0 = Pixels(*output_.Screen());

  // The second flag is false, so this drag may not edit. Position and shift state are recorded all
  // the same, but neither the started event nor any drawing may follow.
  tool.Start_Editing(nullptr, 35, 45, TShiftState{ssLeft}, true, false, false, modeMove);
  EXPECT_EQ(tool.XStart, 35);
  EXPECT_EQ(tool.YStart, 45);
  EXPECT_TRUE(tool.ShiftState.Contains(ssLeft));
  tool.Finish_Editing(50, 50);
  EXPECT_EQ(log.started, 0);
  EXPECT_EQ(log.finished, 1);  // also without edits
  EXPECT_EQ(Layer(1)->x(), 30);
  EXPECT_EQ(Pixels(*output_.Screen()), screen0);

  tool.Reset();
  EXPECT_TRUE(AllUnset(tool));
  EXPECT_TRUE(tool.Allow_Edit && tool.Allow_While && !tool.IsVirtual);
  EXPECT_THROW(tool.Assign(tool), EConvertError);
}

TEST_F(LayerToolsTest, MoveFeedbackIsErasedByDrawingItAgainAndReleaseMovesTheLayer) {
  AddLayer(30, 40, 20, 10);
  TZarvo_EditingTool_MoveLayer tool;
  EventLog log;
  log.Attach(tool);
  const auto screen0 = Pixels(*output_.Screen());
  tool.Start_Editing(nullptr, 35, 45, {}, true, true, false, modeMove);
  const auto atStart = Pixels(*output_.Screen());
  EXPECT_NE(atStart, screen0);
  // The last two arguments are the previous pointer position. A step erases the outline there and
  // draws it at the new position, so a step without movement has to leave the outline visible
  // instead of toggling it away.
  tool.While_Editing(35, 45, 35, 45);  // the step at mouse-down: unchanged pointer
  EXPECT_EQ(Pixels(*output_.Screen()), atStart);
  tool.While_Editing(50, 60, 35, 45);
  EXPECT_NE(Pixels(*output_.Screen()), atStart);
  tool.While_Editing(35, 45, 50, 60);
  EXPECT_EQ(Pixels(*output_.Screen()), atStart);
  // The offset counts from the press, not from the last step: 45 - 35 = 10 and 42 - 45 = -3 take
  // the layer from (30, 40) to (40, 37).
  tool.Finish_Editing(45, 42);
  EXPECT_EQ(Layer(1)->x(), 40);
  EXPECT_EQ(Layer(1)->y(), 37);
  EXPECT_EQ(Layer(1)->w(), 20);
  EXPECT_EQ(log.started, 1);
  EXPECT_EQ(log.whiles, 3);
  EXPECT_EQ(log.finished, 1);
  EXPECT_FALSE(tool.IsResizing);
}

TEST_F(LayerToolsTest, ACancelledDragLeavesLayerAndUndoAlone) {
  AddLayer(30, 40, 20, 10);
  // With the index at 3, an entry written by mistake would land in slot 4, which is checked at the
  // end.
  project_.Undo_Idx = 3;
  TZarvo_EditingTool_MoveLayer tool;
  const TPoint r = tool.GetResizeGripPoint_Right();
  tool.Start_Editing(nullptr, r.X, r.Y, {}, true, true, false, modeResize);
  // A step only draws feedback; the layer takes its new size in Finish_Editing, which this drag
  // never reaches.
  tool.While_Editing(r.X + 15, r.Y, r.X, r.Y);
  tool.Reset();  // the tool mode changed before the release
  EXPECT_EQ(Layer(1)->w(), 20);
  EXPECT_EQ(Layer(1)->x(), 30);
  EXPECT_FALSE(tool.IsResizing);
  EXPECT_EQ(project_.Undo_Idx, 3);
  EXPECT_FALSE(project_.UndoArray[4].Initialized);
}

TEST_F(LayerToolsTest, PaintBrushOptionsLiveInTheSettings) {
  {
    // The inner scope matters: ResetBrush changes the fields only, and the settings receive them
    // when the tool is destroyed at the closing brace.
    TZarvo_EditingTool_PaintBrush tool;  // an empty section: the fresh fields
    EXPECT_FALSE(tool.PreciseCursors || tool.StopWithNoMove || tool.RotateBrushes);
    EXPECT_EQ(tool.Precision, 0);
    EXPECT_EQ(tool.Tablet_Pressure_Var, 0);
    tool.ResetBrush();
    EXPECT_TRUE(tool.PreciseCursors && tool.StopWithNoMove);
    EXPECT_EQ(tool.Precision, 50);
    EXPECT_EQ(tool.Tablet_Pressure_Var, 350);
    EXPECT_EQ(Reg_ReadInteger("TZarvo_EditingTool_PaintBrush", "Painting_Precision", -1), -1);  // not yet
  }
  EXPECT_EQ(Reg_ReadInteger("TZarvo_EditingTool_PaintBrush", "Painting_Precision", -1), 50);
  // The constructor loads what the first tool stored on destruction.
  TZarvo_EditingTool_PaintBrush again;
  EXPECT_TRUE(again.StopWithNoMove);
  EXPECT_EQ(again.Tablet_Pressure_Var, 350);
}

TEST_F(LayerToolsTest, MovingAGroupedLayerMovesTheGroupWithAnUndoEntryForEachOtherMember) {
  const int32_t a = AddLayer(10, 10, 5, 5);
  const int32_t b = AddLayer(60, 20, 5, 5);
  const int32_t c = AddLayer(70, 30, 5, 5);
  TZarvo_LayersGroup* g = output_.LayersGroup_Add();
  g->AddLayer(Layer(a));
  g->AddLayer(Layer(b));
  output_.SetActiveLayer(a);
  project_.Undo_Idx = 7;
  TZarvo_EditingTool_MoveLayer tool;
  tool.Start_Editing(nullptr, 12, 12, {}, true, true, false, modeMove);
  // The pointer travels (17 - 12, 9 - 12) = (5, -3), and both group members shift by that amount.
  tool.Finish_Editing(17, 9);
  EXPECT_EQ(Layer(a)->x(), 15);
  EXPECT_EQ(Layer(a)->y(), 7);
  EXPECT_EQ(Layer(b)->x(), 65);
  EXPECT_EQ(Layer(b)->y(), 17);
  EXPECT_EQ(Layer(c)->x(), 70);  // not in the group
  // Exactly one entry is added, for b. Its series head is 7, the index that was current before the
  // move.
  ASSERT_EQ(project_.Undo_Idx, 8);
  const TZarvo_Undo_Info& e = project_.UndoArray[8];
  EXPECT_TRUE(e.Initialized && e.onlyInfo && e.BelongsToSeries);
  EXPECT_EQ(e.SeriesHead_Idx, 7);
  EXPECT_EQ(e.layer_index, b);
  EXPECT_EQ(e.layer_position, (TPoint{60, 20}));  // recorded before the move
}

TEST_F(LayerToolsTest, TextLayerModeMovesTheCurrentTextLayer) {
  const int32_t t = output_.Add_TxtLayer();
  output_.Txt_Layer(t)->Setx(5);
  output_.Txt_Layer(t)->Sety(6);
  output_.Txt_Layer(t)->Setw(30);
  output_.Txt_Layer(t)->Seth(12);
  output_.SetActiveString(t);
  TextLayerMode = true;
  TZarvo_EditingTool_MoveLayer tool;
  const auto screen0 = Pixels(*output_.Screen());
  tool.Start_Editing(nullptr, 10, 10, {}, true, true, false, modeMove);
  tool.While_Editing(20, 12, 10, 10);
  tool.While_Editing(10, 10, 20, 12);
  // Release minus press is (3, -2), so the text layer goes from (5, 6) to (8, 4).
  tool.Finish_Editing(13, 8);
  EXPECT_EQ(output_.Txt_Layer(t)->x(), 8);
  EXPECT_EQ(output_.Txt_Layer(t)->y(), 4);
  // This drag is left open, so its outline is still on the screen when the pixels are compared.
  tool.Start_Editing(nullptr, 0, 0, {}, true, true, false, modeMove);
  tool.While_Editing(0, 0, 0, 0);
  EXPECT_NE(Pixels(*output_.Screen()), screen0);
}

TEST_F(LayerToolsTest, GripTestOrderAndSizeAtEveryZoom) {
  AddLayer(30, 40, 20, 10);  // right grip (49, 45), bottom-right (49, 49)
  TZarvo_EditingTool_MoveLayer tool;
  EXPECT_EQ(tool.GetResizeLayerMode(52, 45), mlResizeImageR);  // 3 pixels away
  // 53 is 4 pixels from the grip at 49, one more than its reach at zoom 1.
  EXPECT_EQ(tool.GetResizeLayerMode(53, 45), mlResizeNone);
  EXPECT_EQ(tool.GetResizeLayerMode(48, 49), mlResizeImageBR);
  ZoomFactor = 8.0f;  // round(4 / 8) is 0: the grip must still be reachable
  EXPECT_EQ(tool.GetResizeLayerMode(49, 45), mlResizeImageR);
  EXPECT_EQ(tool.GetResizeLayerMode(50, 45), mlResizeNone);
  ZoomFactor = 1.0f;
  AddLayer(0, 0, 3, 3);  // all grips overlap: left is tested first
  EXPECT_EQ(tool.GetResizeLayerMode(1, 1), mlResizeImageL);
  // The first layer a test adds gets index 1, so index 0 selects none of them and no grip may
  // answer.
  output_.SetActiveLayer(0);
  EXPECT_EQ(tool.GetResizeLayerMode(0, 0), mlResizeNone);
}

TEST_F(LayerToolsTest, ResizedRectangleFollowsTheGripAndTheRatioWithinTheLimits) {
  // dx and dy are the pointer's travel from the grip. Because expect is inclusive, a width is
  // Right - Left + 1.
  struct Case {
    TZarvo_ResizeLayerMode grip;
    bool keep;
    int32_t x, y, w, h, dx, dy;
    TRect expect;  // inclusive bounds
  };
  // Worked rows: the wide layer pulled by 10 at the bottom right becomes 30 x 15, hence right 39
  // and bottom 24. At the side limit the height is 32767 x 20 / 300 = 2184, hence bottom 10 + 2184
  // - 1 = 2193. At the pixel limit a square stops at 16384 x 16384 = 2^28, hence 16393. In the
  // last row the top stops at -32767, which makes the layer 2787 high and 1394 wide, so left
  // becomes 19 - 1394 + 1 = -1374.
  const Case cases[] = {
      {mlResizeImageL, false, 10, 10, 20, 10, 50, 0, {29, 10, 29, 19}},   // past the right edge: one pixel
      {mlResizeImageR, false, 10, 10, 20, 10, 5, 7, {10, 10, 34, 19}},
      {mlResizeImageT, true, 10, 10, 20, 10, 0, -10, {10, 0, 49, 19}},    // 20 high: 40 wide
      {mlResizeImageL, true, 10, 10, 20, 10, -19, 0, {-9, 10, 29, 29}},   // the height follows the left
      {mlResizeImageBR, true, 10, 10, 10, 10, 10, 2, {10, 10, 21, 21}},   // square: follows the vertical
      {mlResizeImageBR, true, 10, 10, 20, 10, 10, 2, {10, 10, 39, 24}},   // wide: follows the horizontal
      {mlResizeImageTL, false, 10, 10, 20, 10, 3, 4, {13, 14, 29, 19}},
      // One pixel narrower: 299 x 19.93, the height stays 20 and never grows.
      {mlResizeImageR, true, 10, 10, 300, 20, -1, 0, {10, 10, 308, 29}},
      {mlResizeImageB, true, 10, 10, 20, 300, 0, -1, {10, 10, 29, 308}},
      {mlResizeImageTR, true, 10, 10, 300, 20, -1, 0, {10, 10, 308, 29}},
      // Dragged past the limits: the side stops at 32767 with its ratio, the pixels at 2^28, an
      // edge moving left or up at the smallest offset.
      {mlResizeImageR, true, 10, 10, 300, 20, 40000, 0, {10, 10, 32776, 2193}},
      {mlResizeImageB, false, 10, 10, 20, 10, 0, 40000, {10, 10, 29, 32776}},
      {mlResizeImageBR, true, 10, 10, 20, 20, 20000, 20000, {10, 10, 16393, 16393}},
      {mlResizeImageR, false, 10, 10, 10, 16384, 40000, 0, {10, 10, 16393, 16393}},
      {mlResizeImageL, false, -30000, 10, 20, 10, -10000, 0, {-32767, 10, -29981, 19}},
      {mlResizeImageTL, true, 10, -30000, 10, 20, 0, -10000, {-1374, -32767, 19, -29981}},
  };
  for (const Case& c : cases) {
    const int32_t idx = AddLayer(c.x, c.y, c.w, c.h);
    Layer(idx)->SetPreserveRatio(c.keep);
    TZarvo_EditingTool_MoveLayer tool;
    TPoint grip;
    switch (c.grip) {
      case mlResizeImageL: grip = tool.GetResizeGripPoint_Left(); break;
      case mlResizeImageR: grip = tool.GetResizeGripPoint_Right(); break;
      case mlResizeImageT: grip = tool.GetResizeGripPoint_Top(); break;
      case mlResizeImageB: grip = tool.GetResizeGripPoint_Bottom(); break;
      case mlResizeImageTR: grip = tool.GetResizeGripPoint_TopRight(); break;
      case mlResizeImageBR: grip = tool.GetResizeGripPoint_BottomRight(); break;
      default: grip = tool.GetResizeGripPoint_TopLEft(); break;
    }
    tool.Start_Editing(nullptr, grip.X, grip.Y, {}, true, true, false, modeResize);
    // Stops the test if the press picked another grip, since the rectangle below would then mean
    // nothing.
    ASSERT_EQ(tool.Resize_Mode(), c.grip);
    const TRect r = tool.GetResizedRect(grip.X + c.dx, grip.Y + c.dy);
    EXPECT_EQ(r, c.expect) << int(c.grip) << " keep " << c.keep << " " << c.w << " x " << c.h << ": " << r.Left << ","
                           << r.Top << " - " << r.Right << "," << r.Bottom;
    // The drag is never finished, so the flag of the shared kept copy is cleared by hand; the next
    // case must start from its own layer's size.
    output_.TempImgLayer()->SetTempInitialized(false);
  }
}

TEST_F(LayerToolsTest, AMoveStopsAtTheSmallestAndLargestOffsetWithItsGroup) {
  const int32_t a = AddLayer(10, -30000, 5, 5);
  const int32_t b = AddLayer(30000, 20, 5, 5);
  output_.SetActiveLayer(b);
  TZarvo_EditingTool_MoveLayer tool;
  tool.Start_Editing(nullptr, 32000, 22, {}, true, true, false, modeMove);
  // Horizontally 30000 + 5000 is cut to 32767, while vertically 20 - 5000 = -4980 fits. Each axis
  // is limited separately.
  tool.Finish_Editing(32000 + 5000, 22 - 5000);
  EXPECT_EQ(Layer(b)->x(), 32767);
  EXPECT_EQ(Layer(b)->y(), -4980);
  // Grouped, the member nearer the limit stops both.
  TZarvo_LayersGroup* g = output_.LayersGroup_Add();
  g->AddLayer(Layer(a));
  g->AddLayer(Layer(b));
  output_.SetActiveLayer(a);
  tool.Reset();
  tool.Start_Editing(nullptr, 12, -29998, {}, true, true, false, modeMove);
  // Layer b already sits at 32767, so neither member can move right. Layer a can rise only from
  // -30000 to -32767, so both rise by 2767 instead of 5000 and keep their distance.
  tool.Finish_Editing(12 + 100, -29998 - 5000);
  EXPECT_EQ(Layer(a)->x(), 10);
  EXPECT_EQ(Layer(a)->y(), -32767);
  EXPECT_EQ(Layer(b)->x(), 32767);
  EXPECT_EQ(Layer(b)->y(), -4980 - 2767);
}

TEST_F(LayerToolsTest, ResizeStaysPendingAndAlwaysResamplesTheKeptCopy) {
  AddLayer(30, 40, 20, 10);
  PatternLayer(1);
  Layer(1)->SetPreserveRatio(false);
  // The hook stores each operation as its number: 1 is expected for this resize, 2 in the rotation
  // test.
  std::vector<int32_t> pending;
  OnLayer_Operation_Started = [&](TObject*, TZarvo_Layer_OperationType op) { pending.push_back(op); };
  TZarvo_EditingTool_MoveLayer tool;
  EventLog log;
  log.Attach(tool);
  const TPoint r = tool.GetResizeGripPoint_Right();
  tool.Start_Editing(nullptr, r.X, r.Y, {}, true, true, false, modeResize);
  tool.While_Editing(r.X, r.Y, r.X, r.Y);
  // The pointer goes out by 10 and comes back before the release, so these steps must leave
  // nothing behind in the final size.
  tool.While_Editing(r.X + 10, r.Y, r.X, r.Y);
  tool.While_Editing(r.X, r.Y, r.X + 10, r.Y);
  tool.While_Editing(r.X, r.Y, r.X, r.Y);
  // The right grip ignores the 3 pixels of vertical travel: the width becomes 20 + 10 = 30 and the
  // height stays 10.
  tool.Finish_Editing(r.X + 10, r.Y + 3);
  EXPECT_EQ(Layer(1)->w(), 30);
  EXPECT_EQ(Layer(1)->h(), 10);
  EXPECT_EQ(Layer(1)->Memory_PxBMP()->Width(), 30);
  EXPECT_TRUE(tool.IsResizing);
  EXPECT_TRUE(output_.TempImgLayer()->TempInitialized());
  EXPECT_EQ(output_.TempImgLayer()->w(), 20);

  // A second drag of the same operation starts from the kept 20 x 10 copy.
  const TPoint b = tool.GetResizeGripPoint_Bottom();
  tool.Start_Editing(nullptr, b.X, b.Y, {}, true, true, false, modeResize);
  // The layer is 30 wide by now, yet the original width stays 20. Resampling the kept copy each
  // time stops losses from adding up over several drags.
  EXPECT_EQ(tool.LayerOrigWidth, 20);
  tool.Finish_Editing(b.X, b.Y + 5);
  // The width of the first drag is carried over although the source is 20 wide; only the height
  // changes, 10 + 5 = 15.
  EXPECT_EQ(Layer(1)->w(), 30);
  EXPECT_EQ(Layer(1)->h(), 15);
  EXPECT_EQ(pending, std::vector<int32_t>{1});  // told once
  // Stretched, not mirrored or shifted: the marked corner stays top-left, the columns and rows
  // keep their order, and the whole layer stays opaque.
  auto px = [&](int32_t x, int32_t y) { return static_cast<const uint8_t*>(Layer(1)->Memory_PxBMP()->ScanLine(y)) + x * 4; };
  // Each pixel has four bytes: byte 2 marks the corner, byte 0 grows with the column and byte 1
  // with the row. Byte 3 is 0 where the layer is opaque.
  EXPECT_GT(px(0, 0)[2], 128);
  EXPECT_LT(px(29, 14)[2], 128);
  EXPECT_LE(px(0, 7)[0], 10);
  EXPECT_GE(px(29, 7)[0], 108);
  EXPECT_LE(px(15, 0)[1], 10);
  EXPECT_GE(px(15, 14)[1], 85);
  // Smoothing may give neighbours equal values, so the order is checked with greater or equal.
  for (int32_t x = 1; x < 30; ++x) EXPECT_GE(px(x, 7)[0], px(x - 1, 7)[0]) << x;
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(px(x, y)[3], 0) << x << "," << y;
}

TEST_F(LayerToolsTest, RotateFollowsThePointerAndTurnsTheKeptCopy) {
  // Y grows downwards, so angles run clockwise on the screen: below the centre is a quarter turn,
  // and above it is three quarters, not a negative angle.
  EXPECT_DOUBLE_EQ(AngleOfPoint(TPoint{50, 90}, TPoint{50, 50}), std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(AngleOfPoint(TPoint{50, 10}, TPoint{50, 50}), 3 * std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(AngleOfPoint(TPoint{10, 50}, TPoint{50, 50}), std::numbers::pi);

  AddLayer(30, 40, 20, 10);
  PatternLayer(1);
  TZarvo_EditingTool_RotateLayer tool;
  EXPECT_EQ(tool.GetCenterPoint(), (TPoint{40, 45}));  // even width: the right middle column
  const TPoint grip = tool.GetRotateGripPoint();
  // The handle sits 80 screen pixels right of the centre: 40 + 80 = 120. At zoom 8 that is 80 / 8
  // = 10 picture pixels.
  EXPECT_EQ(grip, (TPoint{120, 45}));
  EXPECT_EQ(tool.GetRotateLayerMode(grip.X - 3, grip.Y + 3), rlOn);
  EXPECT_EQ(tool.GetRotateLayerMode(grip.X - 4, grip.Y), rlOff);
  ZoomFactor = 8.0f;
  EXPECT_EQ(tool.GetRotateLayerMode(50, 45), rlOn);  // grip at 10 picture pixels, still reachable
  ZoomFactor = 1.0f;

  std::vector<int32_t> pending;
  OnLayer_Operation_Started = [&](TObject*, TZarvo_Layer_OperationType op) { pending.push_back(op); };
  const auto screen0 = Pixels(*output_.Screen());
  tool.Start_Editing(nullptr, grip.X, grip.Y, {}, true, true, false);
  EXPECT_EQ(tool.Rotate_Mode(), rlOn);
  tool.While_Editing(grip.X + 1, grip.Y - 1, grip.X, grip.Y);
  // Only the direction from the centre counts, so a pointer just 15 pixels below it gives a full
  // quarter turn.
  tool.While_Editing(40, 60, grip.X + 1, grip.Y - 1);  // straight down from the centre
  EXPECT_DOUBLE_EQ(tool.LayerAngle, std::numbers::pi / 2);
  tool.DrawLAyerShapeAtAngle(tool.LayerAngle);  // erase the outline left on screen
  EXPECT_EQ(Pixels(*output_.Screen()), screen0);
  tool.Finish_Editing(40, 60);
  EXPECT_EQ(tool.Rotate_Mode(), rlOff);
  EXPECT_TRUE(tool.IsRotating);
  // The quarter turn swaps 20 x 10 into 10 x 20. Around the centre (40, 45) the corner becomes 40
  // - 5 = 35 and 45 - 10 = 35.
  EXPECT_EQ(Layer(1)->w(), 10);
  EXPECT_EQ(Layer(1)->h(), 20);
  EXPECT_EQ(Layer(1)->x(), 35);  // the centre stays
  EXPECT_EQ(Layer(1)->y(), 35);
  // The handle turned from the right to straight down: a quarter turn clockwise on the screen,
  // as the outline shows it. Source pixel (i, j) of the 20 x 10 layer lands at (9 - j, i).
  TPoint tl, tr, br, bl;
  tool.GetRotateLayerCoords(tool.LayerAngle, tl, tr, br, bl);
  EXPECT_LE(std::abs(tl.X - (35 + 9)), 1);  // the outline's corner: the centre lies between pixels
  EXPECT_EQ(tl.Y, 35);
  // Reads the mapping backwards: the pixel at (x, y) must come from (y, 9 - x). For example (0, 0)
  // comes from (0, 9), the old bottom-left corner.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(PatternSource(1, x, y), (TPoint{y, 9 - x})) << x << "," << y;

  // Finishing again turns the untouched copy by the latest angle: back to 0 gives it exactly.
  tool.Start_Editing(nullptr, 40, 60, {}, true, true, false);
  // (90, 45) lies level with the centre and to its right, which is angle 0.
  tool.While_Editing(90, 45, 40, 60);
  tool.Finish_Editing(90, 45);
  EXPECT_DOUBLE_EQ(tool.LayerAngle, 0.0);
  EXPECT_EQ(Layer(1)->w(), 20);
  EXPECT_EQ(Layer(1)->h(), 10);
  // Equality to the byte holds only because the kept copy is the source; turning the 10 x 20
  // result back would resample it again.
  EXPECT_EQ(Pixels(*Layer(1)->Memory_PxBMP()), Pixels(*output_.TempImgLayer()->Memory_PxBMP()));
  EXPECT_EQ(pending, std::vector<int32_t>{2});
  tool.ResetRotation();
  EXPECT_FALSE(tool.IsRotating);
  EXPECT_EQ(tool.LayerAngle, 0.0);
}

TEST_F(LayerToolsTest, TransformMovesOneCornerAndMapsTheKeptCopy) {
  AddLayer(30, 40, 40, 20);
  PatternLayer(1);
  TZarvo_EditingTool_TransformLayer tool;
  // Takes the corners from the active layer, which the hit tests below rely on: (30, 40) to (69,
  // 59).
  tool.ResetTransform();
  EXPECT_EQ(tool.GetTransformLayerMode(60, 50), tl_Off);
  EXPECT_EQ(tool.GetTransformLayerMode(69, 59), tl_BottomRight);
  EXPECT_EQ(tool.GetTransformLayerMode(31, 41), tl_TopLeft);

  const auto screen0 = Pixels(*output_.Screen());
  tool.Start_Editing(nullptr, 30, 40, {}, true, true, false);
  EXPECT_EQ(tool.Transform_Mode(), tl_TopLeft);
  tool.While_Editing(30, 40, 30, 40);
  tool.While_Editing(40, 45, 30, 40);
  // The corners are relative to the layer and run clockwise from the top left. The dragged one is
  // (40 - 30, 45 - 40) = (10, 5); the others stay on the 40 x 20 rectangle.
  EXPECT_EQ(tool.Quadrilateral[0], (TPoint{10, 5}));
  EXPECT_EQ(tool.Quadrilateral[1], (TPoint{39, 0}));
  EXPECT_EQ(tool.Quadrilateral[2], (TPoint{39, 19}));
  EXPECT_EQ(tool.Quadrilateral[3], (TPoint{0, 19}));
  // Draws the current outline once more, which erases it.
  tool.DrawLAyerShapeTransformed(dm_Current);
  EXPECT_EQ(Pixels(*output_.Screen()), screen0);
  tool.Finish_Editing(40, 45);
  EXPECT_TRUE(tool.IsTransforming);
  EXPECT_EQ(tool.topLeft_afterTransform, (TPoint{30, 40}));  // the box of the four corners
  // The size does not shrink, because the top-right corner still holds the top edge and the
  // bottom-left corner the left edge.
  EXPECT_EQ(Layer(1)->w(), 40);
  EXPECT_EQ(Layer(1)->h(), 20);
  // The cut-off top-left corner is transparent now, the far corner still opaque red.
  auto px = [&](int32_t x, int32_t y) {
    return static_cast<const uint8_t*>(Layer(1)->Memory_PxBMP()->ScanLine(y)) + x * 4;
  };
  // (0, 0) lies outside the four corners; 255 in byte 3 means fully transparent.
  EXPECT_EQ(px(0, 0)[3], 255);
  // The three corners that stayed keep their pixels; the marked top-left pixel moved with its
  // corner to (10, 5).
  EXPECT_EQ(PatternSource(1, 39, 0), (TPoint{39, 0}));
  EXPECT_EQ(PatternSource(1, 39, 19), (TPoint{39, 19}));
  EXPECT_EQ(PatternSource(1, 0, 19), (TPoint{0, 19}));
  EXPECT_EQ(px(10, 5)[2], 255);
  EXPECT_EQ(px(10, 5)[3], 0);

  // A second drag starts from the corners the first left, not from the new bounds.
  tool.Start_Editing(nullptr, 40, 45, {}, true, true, false);
  EXPECT_EQ(tool.Transform_Mode(), tl_TopLeft);
  // TL_old keeps the corner from before the first drag although the press is now at (40, 45), so
  // the mapping still starts from the original rectangle.
  EXPECT_EQ(tool.TL_old, (TPoint{30, 40}));
  tool.While_Editing(30, 40, 40, 45);
  tool.Finish_Editing(30, 40);
  // With the corner back in place the mapping changes nothing, so the layer must equal the kept
  // copy exactly.
  EXPECT_EQ(Pixels(*Layer(1)->Memory_PxBMP()), Pixels(*output_.TempImgLayer()->Memory_PxBMP()));
}

}  // namespace
