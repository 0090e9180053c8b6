// Driving the tools with the mouse on a displayed picture: the move tool, a paint stroke, the
// crop drag, loading tools with their drawing options, and the cursor of each tool.
#include <QActionGroup>
#include <QImage>
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>
#include <set>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "MouseTestEnv.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "editor/core/Zarvo_Editor_Undo.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/tools/retouchunit.h"
#include "ui/main/FormTools.h"
#include "ui/main/ToolCursors.h"

namespace {

using MouseTools = MouseTestEnv;

TColor Composite(int32_t x, int32_t y) { return CurOutput->Proj_BMP()->PixelColor(x, y); }

TEST_F(MouseTools, MoveToolDragMovesTheLayerAndRecordsItsPlace) {
  const int32_t idx = AddLayer(5, 5, 20, 16, RGB(255, 0, 0));
  W->LoadTool(tmmovelayer);
  W->Display_Update(false, false);
  ASSERT_EQ(Composite(6, 6), RGB(255, 0, 0));
  const int32_t undoBefore = CurProject->Undo_Idx;

  Press(TPoint{10, 10});  // inside, away from the resize grips
  EXPECT_TRUE(W->Timer_Display->isActive());
  EXPECT_EQ(W->Timer_Display->interval(), 10);
  // The held mouse is followed by the display timer, not by the mouse-move messages.
  HoldAt(TPoint{22, 17});
  EXPECT_EQ(W->Mouse_CurPoint, (TPoint{22, 17}));
  Release(TPoint{22, 17});
  EXPECT_FALSE(W->Timer_Display->isActive());
  EXPECT_FALSE(W->Mouse_Busy);

  TZarvo_Output_Img_Layer* L = CurOutput->Img_Layer(idx);
  EXPECT_EQ(L->x(), 17);
  EXPECT_EQ(L->y(), 12);
  EXPECT_EQ(Composite(18, 13), RGB(255, 0, 0));
  EXPECT_EQ(Composite(6, 6), clWhite);
  // One entry of the layer's place only.
  ASSERT_EQ(CurProject->Undo_Idx, undoBefore + 1);
  const TZarvo_Undo_Info& u = CurProject->UndoArray[size_t(CurProject->Undo_Idx)];
  EXPECT_TRUE(u.onlyInfo);
  EXPECT_EQ(u.layer_index, idx);
  EXPECT_EQ(u.layer_position, (TPoint{5, 5}));
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(CurOutput->Img_Layer(idx)->x(), 5);
  EXPECT_EQ(CurOutput->Img_Layer(idx)->y(), 5);
}

TEST_F(MouseTools, MoveToolOnTheBackgroundDoesNothing) {
  W->LoadTool(tmmovelayer);
  const int32_t undoBefore = CurProject->Undo_Idx;
  Press(TPoint{8, 8});
  EXPECT_FALSE(W->Mouse_Busy);
  Release(TPoint{20, 15});
  EXPECT_EQ(CurProject->Undo_Idx, undoBefore);
}

class PaintStroke : public MouseTestEnv {
protected:
  void SetUp() override {
    MouseTestEnv::SetUp();
    CurrentBrush->SetHardness(100);
    CurrentBrush->SetRadius(3);
    CurrentBrush->SetStepPerc(25);
    PaintBrushTool->StopWithNoMove = false;
    PaintBrushTool->Precision = 50;
    PaintColor = RGB(0, 0, 0);
    W->LoadTool(tmPaint);
    W->Env_SetCurrentEditMode(emColor);
  }
  // Presses at the first point, lets the painting thread follow the pointer along the others and
  // releases at the last.
  void Stroke(std::vector<TPoint> Path) {
    Press(Path.front());
    ASSERT_FALSE(W->Image1_MouseMoveAttached);  // the thread follows the pointer itself
    for (const TPoint& p : Path) HoldAt(p);
    Release(Path.back());
    EXPECT_TRUE(W->Image1_MouseMoveAttached);
  }
};

// The painting thread brings the screen up to date while the button is held, at the display's
// own layout (a zoom other than 100 % and the picture where the window placed it).
TEST_F(PaintStroke, TheDisplayShowsTheStrokeBeforeTheButtonIsReleased) {
  for (const float zoom : {1.0f, 2.0f, 0.5f}) {
    SCOPED_TRACE(zoom);
    W->SetZoom(zoom);
    QApplication::processEvents();
    ASSERT_FLOAT_EQ(ZoomFactor, zoom);
    ASSERT_GT(DisplayRect.Right, DisplayRect.Left);
    const int32_t y = 20;
    const TPoint a{8, y}, b{40, y};
    Press(a);
    HoldAt(a);
    HoldAt(b);
    // Below 100 % the screen averages picture pixels, so the middle of the line is dark, not black.
    const QPoint mid = Screen(TPoint{24, y});
    auto dark = [](TColor c) { return GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100; };
    EXPECT_TRUE(QTest::qWaitFor([&] { return dark(W->Image1->Picture().PixelColor(mid.x(), mid.y())); }, 5000))
        << "no paint on the display while the button is held: " << std::hex
        << W->Image1->Picture().PixelColor(mid.x(), mid.y());
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(24, y), clWhite);  // written back only at release
    // What the window itself shows; with ZL_STROKE_SCREENSHOT set (stroke_screenshot.sh) it is
    // saved there, one picture per zoom.
    QApplication::processEvents();
    const QImage shot = W->grab().toImage();
    EXPECT_LT(shot.pixelColor(W->Image1->mapTo(W.get(), mid)).lightness(), 100);
    if (const char* out = std::getenv("ZL_STROKE_SCREENSHOT")) {
      EXPECT_TRUE(shot.save(QString::fromLocal8Bit(out) + QString::number(int(zoom * 100)) + ".png"));
    }
    Release(b);
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(24, y), clBlack);
    Project_Undo(CurProject->Undo_Idx);
  }
}

// The brush's pattern option paints through the pattern the core prepares from the current
// pattern file: a 2 x 2 checkerboard whose white cells hold the paint back.
TEST_F(PaintStroke, ThePatternOptionLeavesThePatternsWhiteCellsUnpainted) {
  QImage checker(4, 4, QImage::Format_RGB888);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) checker.setPixel(x, y, ((x / 2 + y / 2) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  const std::string file = root_ + "checker.png";
  ASSERT_TRUE(checker.save(QString::fromStdString(file)));
  const std::string savedFile = CurrentPatternFile;
  CurrentPatternFile = file;
  PatternScale = 100;
  PatternAdaptToBrush = false;
  PatternInverted = false;
  CurrentBrush->SetUsePattern(true);
  Stroke({TPoint{10, 20}, TPoint{20, 20}, TPoint{30, 20}});
  CurrentBrush->SetUsePattern(false);
  CurrentPatternFile = savedFile;
  const TBitmap& back = *CurOutput->Back_BMP();
  int32_t painted = 0;
  for (int32_t x = 12; x < 28; ++x) {
    const bool whiteCell = (x % 4 / 2 + 20 % 4 / 2) % 2 == 1;
    if (whiteCell)
      EXPECT_EQ(back.PixelColor(x, 20), clWhite) << x;
    else
      painted += back.PixelColor(x, 20) == clBlack;
  }
  EXPECT_GE(painted, 6);
}

TEST_F(PaintStroke, StrokeOnTheBackgroundIsWrittenBackAndUndone) {
  const int32_t undoBefore = CurProject->Undo_Idx;
  Stroke({TPoint{10, 20}, TPoint{20, 20}, TPoint{30, 20}});
  const TBitmap& back = *CurOutput->Back_BMP();
  EXPECT_EQ(back.PixelColor(10, 20), clBlack);
  EXPECT_EQ(back.PixelColor(20, 20), clBlack);
  EXPECT_EQ(back.PixelColor(30, 20), clBlack);
  EXPECT_EQ(back.PixelColor(20, 5), clWhite);
  EXPECT_EQ(back.PixelColor(50, 35), clWhite);
  EXPECT_EQ(Composite(20, 20), clBlack);
  // A full entry of the background, kept in its file.
  ASSERT_EQ(CurProject->Undo_Idx, undoBefore + 1);
  const TZarvo_Undo_Info& u = CurProject->UndoArray[size_t(CurProject->Undo_Idx)];
  EXPECT_FALSE(u.onlyInfo);
  EXPECT_EQ(u.layer_index, 0);
  Undo_WaitWhileBusy(CurProject->Undo_Idx);
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(20, 20), clWhite);
}

// The gradient page is reached by clicking its button once the engines' events are wired, and the
// brush then replaces colours by the current gradient (entry by the pixel's mean level).
TEST_F(PaintStroke, GradientReplacePaintsTheCurrentGradientUndoably) {
  ASSERT_FALSE(W->Button_Editmode_Gradient->isEnabled());
  W->Engine_WireEvents();
  ASSERT_TRUE(W->Button_Editmode_Gradient->isEnabled());
  CurrentGradient->Color().Keys().Define({int32_t(RGB(0, 200, 0)), int32_t(RGB(0, 200, 0))}, 1);
  QTest::mouseClick(W->Button_Editmode_Gradient, Qt::LeftButton);
  EXPECT_EQ(W->CurEditMode(), emGradientReplace);
  const int32_t undoBefore = CurProject->Undo_Idx;
  Stroke({TPoint{10, 20}, TPoint{20, 20}, TPoint{30, 20}});
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(20, 20), RGB(0, 200, 0));
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(20, 5), clWhite);
  ASSERT_EQ(CurProject->Undo_Idx, undoBefore + 1);
  Undo_WaitWhileBusy(CurProject->Undo_Idx);
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(20, 20), clWhite);
  W->Engine_UnwireEvents();
}

TEST_F(PaintStroke, StrokeOnALayerChangesOnlyItsColourInsideTheSelection) {
  const int32_t idx = AddLayer(0, 0, 60, 40, RGB(0, 0, 255));
  // Uncovered pixels keep their colour when the stroke is written back.
  TBitmap layer;
  Layer_GetBitmap(false, idx, layer);
  static_cast<uint8_t*>(layer.ScanLine(20))[22 * 4 + 3] = AlphaNotConst;
  Layer_SetBitmap(idx, layer, false);
  // Selected: the columns left of 20.
  SelectionMask->Define(60, 40, true, true, true);
  TBitmap sel;
  sel.SetPixelFormat(pf8bit);
  sel.SetSize(60, 40);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) static_cast<uint8_t*>(sel.ScanLine(y))[x] = x < 20 ? 0 : 255;
  SelectionMask->SetMaskBMP(&sel, false, true);
  SelectionMask->Active = true;

  Stroke({TPoint{10, 20}, TPoint{20, 20}, TPoint{30, 20}});
  Layer_GetBitmap(false, idx, layer);
  auto px = [&](int32_t x, int32_t y) { return static_cast<const uint8_t*>(layer.ScanLine(y)) + x * 4; };
  EXPECT_EQ(px(10, 20)[0], 0);   // painted black inside
  EXPECT_EQ(px(10, 20)[3], AlphaConst);
  EXPECT_EQ(px(25, 20)[0], 255);  // outside: still blue
  EXPECT_EQ(px(30, 20)[0], 255);
  EXPECT_EQ(px(22, 20)[3], AlphaNotConst);
  EXPECT_EQ(px(22, 20)[0], 255);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(10, 20), clWhite);  // the background is left alone
}

TEST_F(MouseTools, CropDragSetsTheWorkArea) {
  W->LoadTool(tmcrop);
  WorkArea = TRect{0, 0, 60, 40};
  Press(TPoint{20, 15});  // away from the frame: a new rectangle
  EXPECT_EQ(W->WorkArea_HitCode, 0);
  HoldAt(TPoint{40, 30});
  Release(TPoint{40, 30});
  EXPECT_EQ(WorkArea, (TRect{20, 15, 41, 31}));
}

TEST_F(MouseTools, CropReleaseCases) {
  struct Case {
    int32_t Code;
    TRect Before;
    TPoint S, C, D;
    TRect After;
  };
  const Case cases[] = {
      // The same column as the press: the whole picture.
      {0, {0, 0, 60, 40}, {10, 5}, {10, 30}, {}, {0, 0, 60, 40}},
      {0, {0, 0, 60, 40}, {30, 25}, {10, 5}, {}, {10, 5, 31, 26}},
      // Edges move one side only.
      {1, {5, 5, 50, 30}, {0, 29}, {0, 10}, {}, {5, 10, 50, 30}},
      {4, {5, 5, 50, 30}, {5, 0}, {40, 0}, {}, {5, 5, 41, 30}},
      // A corner dragged 10 columns past the right edge: cut there, the rows shortened in proportion.
      {12, {0, 0, 20, 10}, {0, 0}, {}, {69, 34}, {0, 0, 60, 30}},
      // The move keeps the size and stays inside the picture.
      {13, {10, 10, 30, 20}, {15, 15}, {100, 17}, {}, {40, 12, 60, 22}},
  };
  for (const Case& c : cases) {
    WorkArea = c.Before;
    W->WorkArea_HitCode = c.Code;
    W->Mouse_DownPoint = c.S;
    W->Mouse_CurPoint = c.C;
    W->WorkArea_DragCorner = c.D;
    W->WorkArea_FinishDrag();
    EXPECT_EQ(WorkArea, c.After) << "code " << c.Code;
  }
}

TEST_F(MouseTools, WriteBackKeepsUncoveredPixelsAndClipsToThePicture) {
  const int32_t idx = AddLayer(50, -2, 20, 10, RGB(0, 0, 255));
  TBitmap layer;
  Layer_GetBitmap(false, idx, layer);
  static_cast<uint8_t*>(layer.ScanLine(5))[3 * 4 + 3] = AlphaNotConst;
  TBitmap work;
  work.SetPixelFormat(pf24bit);
  work.SetSize(60, 40);
  work.Canvas()->Brush()->SetColor(RGB(0, 255, 0));
  work.Canvas()->FillRect(TRect{0, 0, 60, 40});
  W->CopiaBitmapLavoroSuLayer(work, layer);
  EXPECT_EQ(layer.PixelColor(0, 2), RGB(0, 255, 0));   // picture (50, 0)
  EXPECT_EQ(layer.PixelColor(9, 9), RGB(0, 255, 0));   // picture (59, 7)
  EXPECT_EQ(layer.PixelColor(0, 0), RGB(0, 0, 255));   // above the picture
  EXPECT_EQ(layer.PixelColor(10, 5), RGB(0, 0, 255));  // right of the picture
  EXPECT_EQ(layer.PixelColor(3, 5), RGB(0, 0, 255));   // uncovered
}

// ------------------------------------------------------------------ tools and their options

// A stand-in of the tools window with the drawing-option controls.
struct FakeToolsWindow {
  explicit FakeToolsWindow(QWidget* Parent) : W(new QWidget(Parent)) {
    W->setObjectName(QStringLiteral("FormTools"));
    for (const char* n : {"CheckBox_TabDrawing_UseBrush", "CheckBox_TabDrawing_AAlias", "CheckBox_TabDrawing_Filled"}) {
      auto* c = new QCheckBox(W);
      c->setObjectName(QString::fromLatin1(n));
    }
    PenSize = new QSpinBox(W);
    PenSize->setObjectName(QStringLiteral("UpDown_pensize"));
    PenSize->setRange(1, 500);
    Sides = new QSpinBox(W);
    Sides->setObjectName(QStringLiteral("UpDown_Sides"));
    Sides->setRange(3, 500);
    Fill = new QMenu(W);
    auto* group = new QActionGroup(Fill);
    for (int i = 1; i <= 5; ++i) {
      QAction* a = Fill->addAction(QStringLiteral("Fill %1").arg(i));
      a->setCheckable(true);
      group->addAction(a);
    }
    Fill->actions()[0]->setChecked(true);
  }
  int CheckedFill() const {
    for (int i = 0; i < Fill->actions().size(); ++i)
      if (Fill->actions()[i]->isChecked()) return i;
    return -1;
  }
  QWidget* W;
  QSpinBox* PenSize;
  QSpinBox* Sides;
  QMenu* Fill;
};

TEST_F(MouseTools, DrawingOptionsAreWrittenWithoutTheToolsWindow) {
  W->LoadTool(tmLine);
  W->LoadTool(tmPaint);  // leaving a drawing tool writes its section
  EXPECT_FALSE(Reg_ReadBool("Drawing_Tools", "Use_Brush", true));
  EXPECT_TRUE(Reg_ReadBool("Drawing_Tools", "Use_Antialias", false));
  EXPECT_TRUE(Reg_ReadBool("Drawing_Tools", "Filled", false));
  EXPECT_EQ(Reg_ReadInteger("Drawing_Tools", "Pen_Size", 0), 1);
  EXPECT_EQ(Reg_ReadInteger("Drawing_Tools", "Polygon_Sides", 0), 3);
  EXPECT_EQ(Reg_ReadInteger("Drawing_Tools", "Fill_Mode", -1), 0);
  EXPECT_EQ(Reg_ReadInteger("Drawing_Selections", "Pen_Size", -1), -1);  // untouched
}

TEST_F(MouseTools, DrawingOptionsTravelWithTheToolFamily) {
  FakeToolsWindow tools(W.get());
  W->LoadTool(tmLine);
  tools.PenSize->setValue(7);
  tools.Fill->actions()[2]->setChecked(true);
  W->LoadTool(tmGeomSelectRect);  // writes the shapes' options, reads the selections' ones
  EXPECT_EQ(Reg_ReadInteger("Drawing_Tools", "Pen_Size", 0), 7);
  EXPECT_EQ(Reg_ReadInteger("Drawing_Tools", "Fill_Mode", 0), 2);
  tools.PenSize->setValue(4);
  tools.Fill->actions()[0]->setChecked(true);
  W->LoadTool(tmRect);
  EXPECT_EQ(Reg_ReadInteger("Drawing_Selections", "Pen_Size", 0), 4);
  EXPECT_EQ(tools.PenSize->value(), 7);
  EXPECT_EQ(tools.CheckedFill(), 2);
  // A stored fill mode beyond the menu is taken as its last item.
  Reg_WriteInteger("Drawing_Selections", "Fill_Mode", 9);
  W->LoadTool(tmSelectbyLasso);
  EXPECT_EQ(tools.CheckedFill(), 4);
  EXPECT_EQ(tools.PenSize->value(), 4);
}

TEST_F(MouseTools, EachToolShowsItsCursor) {
  PaintBrushTool->PreciseCursors = false;
  const std::pair<tzarvo_toolmode, int32_t> table[] = {
      {tmnone, -2},          {tmcrop, 53},         {tmeraselayer, 7},   {tmmoveselection, -21},
      {tmSelectbyColor, 32}, {tmSelectbyMagicWand, 13}, {tmSelectbyPainting, 33}, {tmSelectbyLasso, -3},
      {tmGeomSelectEllipse, -3}, {tmPickColor, 10}, {tmText, 14}, {tmLine, -3}, {tmFill, 8}, {tmReplace, 43},
      {tmHistoryBrush, 44},  {tmCloneBrush, 12},   {tmObjectStamp, 45}, {tmDeform, 11}, {tmmovelayer, 15},
  };
  for (const auto& [mode, cursor] : table) {
    W->LoadTool(mode);
    EXPECT_EQ(W->Image1_CursorIdx, cursor) << int(mode);
  }
  TextLayerMode = true;
  W->LoadTool(tmmovelayer);
  EXPECT_EQ(W->Image1_CursorIdx, 52);
  TextLayerMode = false;

  // The paint brush: by edit mode and the intensity's sign.
  W->LoadTool(tmPaint);
  const std::tuple<tzarvo_editmode, int, int32_t> paint[] = {
      {emColor, 50, -3}, {emTexture, 50, 31}, {emBrightness, -20, 23}, {emBrightness, 20, 24},
      {emCyan, 20, 38},  {emCyan, -20, 39},   {emBlur, 20, -3}};
  for (const auto& [mode, intensity, cursor] : paint) {
    // The retouch type sets the slider's range first.
    W->Env_SetCurrentEditMode(mode);
    W->Slider_RetouchIntensity->setValue(intensity);
    W->sceglicursori_pennello();
    EXPECT_EQ(W->Image1_CursorIdx, cursor) << int(mode) << " " << intensity;
  }
  PaintBrushTool->PreciseCursors = true;
  W->LoadTool(tmHistoryBrush);
  EXPECT_EQ(W->Image1_CursorIdx, -3);
  PaintBrushTool->PreciseCursors = false;
}

TEST(ToolCursors, FiftySixDistinctPicturesWithHotSpotsInside) {
  const std::vector<TToolCursorDef>& defs = ToolCursor_Defs();
  ASSERT_EQ(defs.size(), 56u);
  std::set<int32_t> indices;
  std::set<std::string> names;
  std::vector<QImage> images;
  for (const TToolCursorDef& d : defs) {
    indices.insert(d.Index);
    names.insert(d.Name);
    EXPECT_EQ(d.Picture.size(), QSize(32, 32)) << d.Name;
    EXPECT_TRUE(QRect(0, 0, 32, 32).contains(d.HotSpot)) << d.Name;
    const QImage img = d.Picture.toImage();
    for (const QImage& other : images) EXPECT_NE(img, other) << d.Name;
    images.push_back(img);
  }
  EXPECT_EQ(indices.size(), 56u);
  EXPECT_EQ(*indices.begin(), 5);
  EXPECT_EQ(*indices.rbegin(), 60);
  EXPECT_EQ(names.size(), 56u);
  EXPECT_EQ(ToolCursor_Get(-21).shape(), Qt::PointingHandCursor);
  EXPECT_EQ(ToolCursor_Get(45).shape(), Qt::BitmapCursor);
}

TEST_F(MouseTools, EditModeControls) {
  W->LoadTool(tmPaint);
  // The gradient page always means gradient replace for the paint brush; its combo is hidden.
  W->Env_SetCurrentEditMode(emGlobalGradient);
  EXPECT_FALSE(W->ComboBox_Gradientmode->isVisibleTo(W->PageControl_EditMode));
  W->GetCurrentEditMode();
  EXPECT_EQ(W->CurEditMode(), emGradientReplace);
  W->LoadTool(tmLine);
  W->Env_SetCurrentEditMode(emLocalGradient);
  EXPECT_TRUE(W->ComboBox_Gradientmode->isVisibleTo(W->PageControl_EditMode));
  W->GetCurrentEditMode();
  EXPECT_EQ(W->CurEditMode(), emLocalGradient);
  W->Env_SetCurrentEditMode(emEmbossLeft);
  EXPECT_EQ(W->PageControl_EditMode->currentIndex(), 2);
  EXPECT_EQ(W->ComboBox_Retouch->currentIndex(), emEmbossLeft - 2);
  // emClone lies beyond the retouch list: its last item.
  W->Env_SetCurrentEditMode(emClone);
  EXPECT_EQ(W->ComboBox_Retouch->currentIndex(), 15);
}

TEST_F(MouseTools, PendingRotationIsAppliedBeforeAnotherToolLoads) {
  AddLayer(5, 5, 10, 8, RGB(255, 0, 0));
  W->LoadTool(tmRotateLayer);
  RotateLayerTool->IsRotating = true;
  // The move-layer button keeps the rotate tool.
  W->speedbutton_movelayerClick(W.get());
  EXPECT_EQ(W->CurToolMode(), tmRotateLayer);
  EXPECT_TRUE(RotateLayerTool->IsRotating);
  W->LoadTool(tmcrop);
  EXPECT_FALSE(RotateLayerTool->IsRotating);
  EXPECT_EQ(W->CurToolMode(), tmcrop);
}

}  // namespace

namespace {

TEST_F(MouseTools, ToolBarButtonsLoadTheirToolsAndShowTheCurrentOne) {
  QApplication::processEvents();
  auto* bar = W->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
  ASSERT_TRUE(bar);
  QAction* paint = W->findChild<QAction*>(QStringLiteral("speedbutton_Paint"));
  ASSERT_TRUE(paint);
  EXPECT_TRUE(bar->actions().contains(paint));
  EXPECT_EQ(paint->toolTip(), QStringLiteral("Paint Brush"));
  paint->trigger();
  EXPECT_EQ(W->CurToolMode(), tmPaint);
  EXPECT_TRUE(paint->isChecked());
  // A geometric selection is an item of the drop-down, which shows as chosen.
  W->findChild<QAction*>(QStringLiteral("speedbutton_SelEllipse"))->trigger();
  EXPECT_EQ(W->CurToolMode(), tmGeomSelectEllipse);
  EXPECT_TRUE(W->speedbutton_GeomSelections->isChecked());
  W->LoadTool(tmRotateLayer);
  EXPECT_TRUE(W->speedbutton_MoveLayer->isChecked());
  EXPECT_FALSE(W->speedbutton_GeomSelections->isChecked());
}

}  // namespace

namespace {

TEST_F(MouseTools, CornerDragOfTheCropKeepsTheAspect) {
  W->LoadTool(tmcrop);
  WorkArea = TRect{10, 10, 30, 20};  // 20 x 10
  Press(TPoint{29, 19});             // the bottom-right corner
  EXPECT_EQ(W->WorkArea_HitCode, 12);
  HoldAt(TPoint{49, 35});
  Release(TPoint{49, 35});
  EXPECT_EQ(WorkArea, (TRect{10, 10, 50, 30}));  // 40 x 20: the width led
}

}  // namespace

namespace {

TEST_F(MouseTools, ToolButtonsFollowTheActiveLayer) {
  W->LoadTool(tmeraselayer);
  W->Env_CheckToolButtons();  // the background: no layer to erase
  EXPECT_FALSE(W->speedbutton_EraseLayer->isEnabled());
  EXPECT_EQ(W->CurToolMode(), tmnone);
  const int32_t idx = AddLayer(0, 0, 10, 10, RGB(255, 0, 0));
  W->Env_CheckToolButtons();
  EXPECT_TRUE(W->speedbutton_EraseLayer->isEnabled());
  EXPECT_TRUE(W->speedbutton_Deform->isEnabled());
  // Editing the layer's alpha leaves no room for the deform tool: back to no tool.
  W->LoadTool(tmDeform);
  CurOutput->Img_Layer(idx)->SetEditAlpha(true);
  W->Env_CheckToolButtons();
  EXPECT_FALSE(W->speedbutton_Deform->isEnabled());
  EXPECT_FALSE(W->speedbutton_ObjectStamp->isEnabled());
  EXPECT_EQ(W->CurToolMode(), tmnone);
  EXPECT_TRUE(W->speedbutton_none->isChecked());
}

TEST_F(MouseTools, TheDeformToolStepsEveryHundredMilliseconds) {
  W->LoadTool(tmDeform);
  Press(TPoint{20, 20});
  EXPECT_EQ(W->Timer_Display->interval(), 100);
  Release(TPoint{20, 20});
  W->LoadTool(tmObjectStamp);
  // Without an object in memory the stamp does nothing but say so.
  std::string said;
  W->OnAsk = [&](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
    said = Msg;
    return mrOk;
  };
  Press(TPoint{20, 20});
  EXPECT_EQ(said, "You do not have any object loaded in memory");
  EXPECT_FALSE(W->Mouse_Busy);
  Release(TPoint{20, 20});
  W->OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
}

}  // namespace

namespace {

TEST_F(MouseTools, SavingTheSettingsWritesTheCurrentToolsOptions) {
  FakeToolsWindow tools(W.get());
  W->LoadTool(tmGeomSelectEllipse);
  tools.PenSize->setValue(9);
  W->Env_SaveToRegistry();
  EXPECT_EQ(Reg_ReadInteger("Drawing_Selections", "Pen_Size", 0), 9);
}

}  // namespace

namespace {

TEST_F(MouseTools, ANewProjectStartsWithTheCropTool) {
  EXPECT_EQ(W->CurToolMode(), tmcrop);
  EXPECT_TRUE(W->speedbutton_CropMode->isChecked());
  EXPECT_EQ(W->Image1_CursorIdx, 53);
  EXPECT_FALSE(W->Mouse_Busy);
  EXPECT_EQ(W->Mouse_ClickCount, 0);
}

}  // namespace

namespace {

TEST_F(MouseTools, TheToolsWindowsDrawingOptionsTravelWithTheTools) {
  W->ToolWindows_Create();
  ASSERT_TRUE(W->FormTools);
  W->LoadTool(tmLine);
  EXPECT_TRUE(W->FormTools->isVisible());  // loading a tool shows its options
  W->FormTools->UpDown_pensize->setValue(12);
  W->FormTools->Fill[3]->setChecked(true);
  W->FormTools->CheckBox_TabDrawing_AAlias->setChecked(false);
  W->LoadTool(tmPaint);
  EXPECT_EQ(Reg_ReadInteger("Drawing_Tools", "Pen_Size", 0), 12);
  EXPECT_EQ(Reg_ReadInteger("Drawing_Tools", "Fill_Mode", 0), 3);
  EXPECT_FALSE(Reg_ReadBool("Drawing_Tools", "Use_Antialias", true));
  W->FormTools->UpDown_pensize->setValue(2);
  W->LoadTool(tmRect);
  EXPECT_EQ(W->FormTools->UpDown_pensize->value(), 12);
  EXPECT_TRUE(W->FormTools->Fill[3]->isChecked());
  W->ToolWindows_Free();
}

}  // namespace
