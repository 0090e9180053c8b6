// The mouse's layer picking and click series, the history brush's source, text layers from the
// main window and the object import and export front end.
#include <QImage>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "MouseTestEnv.h"
#include "imaging/codecs/PxPSD.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"

namespace {

using MouseLayers = MouseTestEnv;

TEST_F(MouseLayers, ShiftClickWithTheMoveToolPicksTheTopmostLayer) {
  const int32_t lower = AddLayer(0, 0, 30, 20, RGB(255, 0, 0));
  const int32_t upper = AddLayer(20, 10, 30, 20, RGB(0, 0, 255));
  // AddLayer makes each new layer active, so upper would already be active and the first pick
  // would prove nothing.
  Layer_SetActive(lower);
  W->LoadTool(tmmovelayer);
  // The layers overlap in columns 20 to 29 and rows 10 to 19. Point (25, 15) lies in both, so the
  // order of the layers decides; (5, 5) lies in lower alone.
  Press(TPoint{25, 15}, Qt::ShiftModifier);
  EXPECT_EQ(CurProject->activelayer(), upper);
  Release(TPoint{25, 15});
  Press(TPoint{5, 5}, Qt::ShiftModifier);
  EXPECT_EQ(CurProject->activelayer(), lower);
  Release(TPoint{5, 5});
}

TEST_F(MouseLayers, PolygonSeriesEndsOnARightClickOrWhenClosed) {
  W->LoadTool(tmSelectbyPolygon);
  Press(TPoint{10, 10});
  Release(TPoint{10, 10});
  EXPECT_EQ(W->Mouse_ClickCount, 1);  // the series stays open between clicks
  // The timer keeps running although the button is up, unlike in a plain drag, where the release
  // stops it.
  EXPECT_TRUE(W->Timer_Display->isActive());
  // The pointer is held over the picture panel while the series is open.
  EXPECT_TRUE(W->fCursorConfine.isValid());
  EXPECT_EQ(W->fCursorConfine.size(), W->Panel_PicBackground->size());
  Press(TPoint{30, 10});
  Release(TPoint{30, 10});
  EXPECT_EQ(W->Mouse_ClickCount, 2);
  // The right button is a click of the polygon, and it ends the series.
  Mouse(QEvent::MouseButtonPress, TPoint{30, 30}, Qt::NoModifier, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, TPoint{30, 30}, Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(W->Mouse_ClickCount, 0);
  EXPECT_FALSE(W->Timer_Display->isActive());
  // Ending the series also has to drop the points drawn so far, or they would carry over into the
  // next polygon started below.
  EXPECT_TRUE(W->Stroke_DrawnPoints.empty());
  EXPECT_FALSE(W->fCursorConfine.isValid());

  // Closing: a click within the tolerance of the first point.
  Press(TPoint{10, 10});
  Release(TPoint{10, 10});
  Press(TPoint{40, 20});
  Release(TPoint{40, 20});
  // This point is one pixel from the start on both axes. The fixture maps picture pixels to
  // display pixels one to one, so the distance is the same on the display.
  Press(TPoint{11, 11});
  Release(TPoint{11, 11});
  EXPECT_EQ(W->Mouse_ClickCount, 0);
}

TEST_F(MouseLayers, FillAndSelectionClicksNeverSnapToTheGrid) {
  CurProject->Opt_Grid_Snap = true;
  // With a step of 10, snapping would turn 13 into 10 and 17 into 20, so the coordinates used here
  // show whether it took place.
  CurProject->Opt_GridSize_X = CurProject->Opt_GridSize_Y = 10;
  W->LoadTool(tmSelectbyMagicWand);
  Press(TPoint{13, 13});
  EXPECT_EQ(W->Mouse_DownPoint, (TPoint{13, 13}));
  Release(TPoint{13, 13});
  W->LoadTool(tmFill);
  Press(TPoint{17, 13});
  EXPECT_EQ(W->Mouse_DownPoint, (TPoint{17, 13}));
  Release(TPoint{17, 13});
  W->LoadTool(tmcrop);
  // The crop tool is the counter-check that snapping is really on: 22 goes down to 20 and 17 goes
  // up to 20.
  Press(TPoint{22, 17});
  EXPECT_EQ(W->Mouse_DownPoint, (TPoint{20, 20}));
  Release(TPoint{22, 17});
}

TEST_F(MouseLayers, MagicWandClickSelectsTheConnectedRegion) {
  AddLayer(10, 10, 20, 10, RGB(0, 0, 255));
  // The background is plain white, so a wand reading just the active layer would select (5, 5) as
  // well. The expected result, bounded by the blue layer, comes from the composed picture.
  Layer_SetActive(0);
  W->Display_Update(false, false);
  W->LoadTool(tmSelectbyMagicWand);
  Press(TPoint{15, 15});
  Release(TPoint{15, 15});
  ASSERT_TRUE(SelectionMask->Active);
  EXPECT_TRUE(SelectionMask->Data(15, 15));
  // The layer covers columns 10 to 29 and rows 10 to 19, so this is its last pixel and (30, 15) is
  // the first column outside.
  EXPECT_TRUE(SelectionMask->Data(29, 19));
  EXPECT_FALSE(SelectionMask->Data(30, 15));
  EXPECT_FALSE(SelectionMask->Data(5, 5));
}

TEST_F(MouseLayers, HistoryBrushOnTheBackgroundPaintsFromTheOpenedPicture) {
  CurrentBrush->SetHardness(100);
  CurrentBrush->SetRadius(3);
  CurrentBrush->SetStepPerc(25);
  PaintBrushTool->StopWithNoMove = false;
  PaintColor = RGB(0, 0, 0);
  auto stroke = [&](TPoint a, TPoint b) {
    Press(a);
    // HoldAt returns after the pointer has been read three more times, so both ends of the stroke
    // are seen before the button goes up. Releasing at once could end the stroke before the second
    // point was followed.
    for (const TPoint& p : {a, b}) HoldAt(p);
    Release(b);
  };
  W->LoadTool(tmPaint);
  W->Env_SetCurrentEditMode(emColor);
  stroke(TPoint{10, 20}, TPoint{40, 20});
  // The black line must exist first, otherwise white at this pixel later would not show that
  // anything was restored.
  ASSERT_EQ(CurOutput->Back_BMP()->PixelColor(25, 20), clBlack);
  W->LoadTool(tmHistoryBrush);
  // Position 0 selects the picture as it was opened, which is white throughout.
  W->HistorySlider_SetPosition(0);
  stroke(TPoint{20, 20}, TPoint{30, 20});
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(25, 20), clWhite);
  // The second stroke starts at column 20 with radius 3, so it stays well clear of column 12.
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(12, 20), clBlack);  // outside the second stroke
}

TEST_F(MouseLayers, DuplicatingATextLayerBeyondTheListTakesTheLastOne) {
  // Text layers are numbered from 1, so layer i carries "text i".
  for (int i = 1; i <= 5; ++i) {
    TZarvo_Output_Txt_Layer t;
    t.SetText("text " + std::to_string(i));
    TextLayer_New(&t);
  }
  // There are five text layers, so 7 is past the end and the fifth serves as the source. The copy
  // is appended as number 6.
  W->nuovascritta(7);
  ASSERT_EQ(CurProject->numscritte(), 6);
  EXPECT_EQ(CurOutput->Txt_Layer(6)->Text(), "text 5");
  W->nuovascritta(2);
  EXPECT_EQ(CurOutput->Txt_Layer(7)->Text(), "text 2");
  W->nuovascritta(0);  // neither a copy nor the dialog
  EXPECT_EQ(CurProject->numscritte(), 7);
}

TEST_F(MouseLayers, ImportFollowsTheChosenFilterAndFillsAnEmptySlot) {
  QImage img(8, 6, QImage::Format_ARGB32);
  img.fill(qRgba(10, 200, 30, 128));
  const std::string file = root_ + "pictures/obj.png";
  ASSERT_TRUE(img.save(QString::fromStdString(file)));
  ASSERT_TRUE(ObjectContainer->IsEmpty(-1));
  int32_t offered = 0;
  W->OnChooseObjectFiles = [&](const std::string&, int32_t& FilterIndex, const std::string&) {
    // FilterIndex works in both directions: it arrives with the filter the window proposes and
    // leaves with the one the user picked. The import has to read it after the call.
    offered = FilterIndex;
    FilterIndex = 4;  // the user switches to "PNG 32 bit with Alpha Channel"
    return std::vector<std::string>{file};
  };
  W->Objects_Import(im24bit, ioNormal, false);
  EXPECT_EQ(offered, 1);
  // The folder is remembered under the format picked in the dialog, PNG, and not under the 24 bit
  // kind the import was called with.
  EXPECT_EQ(Reg_ReadString("Settings_General", "LastFolder_Objects_PNG", ""), root_ + "pictures/");
  // Getting the default back shows that the general folder entry was not written.
  EXPECT_EQ(Reg_ReadString("Settings_General", "LastFolder_Files", "none"), "none");
  ASSERT_EQ(ObjectContainer->ItemsCount(), 1);
  EXPECT_FALSE(ObjectContainer->IsEmpty(-1));
  EXPECT_EQ(W->Objects_ImportRunning, 0);
  // The user's switch to 4 does not stay in the open dialog's index, whereas the export below does
  // keep its chosen filter.
  EXPECT_EQ(W->OpenDialog_Objects_FilterIndex, 1);

  // Import as layers: every object also becomes an image layer.
  const int32_t layers = CurProject->numlayers();
  // The file hook set above is still in place, so the same PNG is imported a second time.
  W->Layers_Import(im32bit_png, ioNormal);
  EXPECT_EQ(CurProject->numlayers(), layers + 1);

  // Export with the filter switched to BMP.
  const std::string out = root_ + "pictures/out.bmp";
  W->OnChooseObjectExportFile = [&](const std::string&, int32_t& FilterIndex) {
    EXPECT_EQ(FilterIndex, 1);
    FilterIndex = 2;
    return out;
  };
  W->Objects_Export(imObject, -1);
  EXPECT_TRUE(std::filesystem::exists(out));
  // The export was offered filter 1, and the 2 written back by the hook is what the save dialog
  // keeps.
  EXPECT_EQ(W->SaveDialog_Objects_FilterIndex, 2);
}

TEST_F(MouseLayers, PSDImportBringsOneLayerOrObjectPerDocumentLayer) {
  // A document of a background and two layers, written by the PSD writer.
  TPxBitmap merged(10, 8, px24RGB);
  merged.Fill(40);
  TPxLayerList layers;
  for (int i = 0; i < 3; ++i) {
    auto l = std::make_unique<TPxLayer>();
    // The first layer has the full 10 x 8 size of the document, and the other two are 4 x 3. Their
    // grey levels become 0, 60 and 120.
    l->Bitmap = std::make_unique<TPxBitmap>(i == 0 ? 10 : 4, i == 0 ? 8 : 3, px24RGB);
    l->Bitmap->Fill(60.0 * i);
    l->Name = i == 0 ? "Background" : "part" + std::to_string(i);
    l->PosX = i;
    layers.push_back(std::move(l));
  }
  TIOParamsVals params(nullptr);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  // progress stores just the address of the flag, so abort has to outlive the write.
  progress.Aborting = &abort;
  TMemoryStream m;
  PSDWriteStream(m, params, progress, &merged, layers);
  const std::string file = root_ + "pictures/doc.psd";
  m.SaveToFile(file);
  // The hook stands in for the file dialog, so the menu commands below run without waiting for a
  // user.
  W->OnChooseObjectFiles = [&](const std::string&, int32_t&, const std::string&) { return std::vector<std::string>{file}; };
  const int32_t before = CurProject->numlayers();
  QAction* importLayers = W->findChild<QAction*>(QStringLiteral("menu_Layer_Img_ImportPSD"));
  // findChild gives null for an unknown name, and the action is used right after this.
  ASSERT_TRUE(importLayers);
  EXPECT_TRUE(importLayers->isEnabled());
  importLayers->trigger();
  // The document holds three layers but two arrive, as its background is not turned into a layer.
  // The object import below counts the same way.
  EXPECT_EQ(CurProject->numlayers(), before + 2);
  const int32_t objects = ObjectContainer->ItemsCount();
  W->findChild<QAction*>(QStringLiteral("menu_Object_ImportPSD"))->trigger();
  ASSERT_EQ(ObjectContainer->ItemsCount(), objects + 2);
  // Objects are numbered from 0, so the old count is the index of the first new one. Its name
  // shows that the background was skipped there too.
  EXPECT_EQ(ObjectContainer->GetObjectName(objects), "part1");
}

}  // namespace

namespace {

class MouseShapes : public MouseTestEnv {
protected:
  // While the button is held the window reads the pointer itself instead of relying on move
  // events, so the drag waits in HoldAt for the end point to be noticed before releasing.
  void Drag(TPoint A, TPoint B) {
    Press(A);
    HoldAt(B);
    Release(B);
  }
};

TEST_F(MouseShapes, DrawnShapesPaintTheWorkingPictureAndAreUndone) {
  PaintColor = RGB(0, 0, 0);
  W->LoadTool(tmRect);
  W->Env_SetCurrentEditMode(emColor);
  const int32_t undoBefore = CurProject->Undo_Idx;
  Drag(TPoint{10, 10}, TPoint{30, 20});
  const TBitmap& back = *CurOutput->Back_BMP();
  EXPECT_EQ(back.PixelColor(20, 15), clBlack);  // filled
  EXPECT_EQ(back.PixelColor(40, 15), clWhite);
  EXPECT_EQ(back.PixelColor(20, 30), clWhite);
  EXPECT_EQ(CurProject->Undo_Idx, undoBefore + 1);
  // The entry may still be in the making when the release returns, so the undo has to wait until
  // it is ready.
  Undo_WaitWhileBusy(CurProject->Undo_Idx);
  Project_Undo(CurProject->Undo_Idx);
  // The bitmap is fetched again through CurOutput, so the check does not depend on back still
  // being the current one after the undo.
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(20, 15), clWhite);
}

TEST_F(MouseShapes, ShapeSelectionsBecomeTheMask) {
  W->LoadTool(tmGeomSelectRect);
  Drag(TPoint{10, 10}, TPoint{30, 20});
  ASSERT_TRUE(SelectionMask->Active);
  // The drag spans columns 10 to 30 and rows 10 to 20. The two points that must stay unselected
  // lie to the right of it and below it.
  EXPECT_TRUE(SelectionMask->Data(20, 15));
  EXPECT_FALSE(SelectionMask->Data(40, 15));
  EXPECT_FALSE(SelectionMask->Data(20, 25));
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(20, 15), clWhite);  // the picture is left alone
}

}  // namespace

namespace {

using MouseFill = MouseTestEnv;

TEST_F(MouseFill, FillPaintsTheConnectedRegionAndReplaceEveryMatch) {
  // Two red squares apart on white.
  TBitmap& back = *CurOutput->Back_BMP();
  back.Canvas()->Brush()->SetColor(RGB(255, 0, 0));
  // FillRect leaves out the right and bottom edges, so the squares cover columns 5 to 14 and 30 to
  // 39, with white between them at column 20.
  back.Canvas()->FillRect(TRect{5, 5, 15, 15});
  back.Canvas()->FillRect(TRect{30, 5, 40, 15});
  // The squares were drawn straight into the background bitmap, past the tools, so the window has
  // to catch up before the click.
  W->Display_Update(false, false);
  PaintColor = RGB(0, 0, 255);
  W->LoadTool(tmFill);
  W->Env_SetCurrentEditMode(emColor);
  Press(TPoint{10, 10});
  Release(TPoint{10, 10});
  EXPECT_EQ(back.PixelColor(10, 10), RGB(0, 0, 255));
  EXPECT_EQ(back.PixelColor(35, 10), RGB(255, 0, 0));  // not connected
  EXPECT_EQ(back.PixelColor(20, 10), clWhite);

  PaintColor = RGB(0, 255, 0);
  W->LoadTool(tmReplace);
  Press(TPoint{12, 12});  // now blue: only the first square matches
  Release(TPoint{12, 12});
  EXPECT_EQ(back.PixelColor(10, 10), RGB(0, 255, 0));
  Press(TPoint{50, 30});  // white: everything white becomes green
  Release(TPoint{50, 30});
  EXPECT_EQ(back.PixelColor(20, 10), RGB(0, 255, 0));
  // Red matched neither the blue nor the white click, so the second square comes through both
  // replacements.
  EXPECT_EQ(back.PixelColor(35, 10), RGB(255, 0, 0));
}

TEST_F(MouseFill, SelectionByPaintingMarksThePath) {
  CurrentBrush->SetRadius(3);
  W->LoadTool(tmSelectbyPainting);
  Press(TPoint{10, 20});
  HoldAt(TPoint{30, 20});
  Release(TPoint{30, 20});
  ASSERT_TRUE(SelectionMask->Active);
  EXPECT_TRUE(SelectionMask->Data(10, 20));
  // One row off the path is still within the brush radius of 3, while the two unselected points
  // below are ten pixels away from the path.
  EXPECT_TRUE(SelectionMask->Data(20, 21));
  EXPECT_TRUE(SelectionMask->Data(30, 20));
  EXPECT_FALSE(SelectionMask->Data(20, 30));
  EXPECT_FALSE(SelectionMask->Data(40, 20));
}

}  // namespace

namespace {

using MouseClone = MouseTestEnv;

TEST_F(MouseClone, ShiftClickSetsTheSourceAndTheNextStrokeCopiesFromIt) {
  TBitmap& back = *CurOutput->Back_BMP();
  back.Canvas()->Brush()->SetColor(RGB(255, 0, 0));
  back.Canvas()->FillRect(TRect{0, 0, 20, 20});
  // Painting on the canvas directly does not go through the tools, so what was already built from
  // the background is marked as outdated before the display is refreshed.
  Output_InvalidateBuilt(Reb_All, -1, -1);
  W->Display_Update(false, false);
  CurrentBrush->SetHardness(100);
  CurrentBrush->SetRadius(3);
  PaintBrushTool->StopWithNoMove = false;
  W->LoadTool(tmCloneBrush);
  Press(TPoint{10, 10}, Qt::ShiftModifier);
  EXPECT_FALSE(W->Mouse_Busy);  // setting the source starts nothing
  Release(TPoint{10, 10});
  EXPECT_EQ(W->CloneSource_Point, (TPoint{10, 10}));
  EXPECT_TRUE(W->CloneSource_Pending);
  Press(TPoint{40, 30});
  // The first press after setting the source uses up the pending state and fixes the target. From
  // then on the offset is (30, 20), from (10, 10) to (40, 30).
  EXPECT_FALSE(W->CloneSource_Pending);
  EXPECT_EQ(W->CloneTarget_Point, (TPoint{40, 30}));
  HoldAt(TPoint{40, 30});
  Release(TPoint{40, 30});
  // The pixel takes its colour from (10, 10), inside the red square of columns and rows 0 to 19.
  // Column 55 is 15 columns away, out of reach of a brush with radius 3.
  EXPECT_EQ(back.PixelColor(40, 30), RGB(255, 0, 0));
  EXPECT_EQ(back.PixelColor(55, 30), clWhite);
}

}  // namespace

namespace {

using MouseSelection = MouseTestEnv;

TEST_F(MouseSelection, MoveSelectionDragsTheSelectedPart) {
  W->LoadTool(tmGeomSelectRect);
  Press(TPoint{10, 10});
  HoldAt(TPoint{20, 20});
  Release(TPoint{20, 20});
  ASSERT_TRUE(SelectionMask->Active);
  ASSERT_TRUE(SelectionMask->Data(12, 12));
  W->LoadTool(tmmoveselection);
  Press(TPoint{15, 15});
  // The pointer travels from (15, 15) to (30, 20), which is 15 columns and 5 rows. The selected
  // pixel (12, 12) therefore ends up at (27, 17).
  HoldAt(TPoint{30, 20});
  Release(TPoint{30, 20});
  EXPECT_FALSE(SelectionMask->Data(12, 12));
  EXPECT_TRUE(SelectionMask->Data(27, 17));
}

TEST_F(MouseSelection, MoveSelectionWithoutASelectionStartsNothing) {
  W->LoadTool(tmmoveselection);
  Press(TPoint{15, 15});
  // Without a mask there is nothing to drag, so the press leaves the window idle and the release
  // that follows has no drag to finish.
  EXPECT_FALSE(W->Mouse_Busy);
  EXPECT_FALSE(W->Timer_Display->isActive());
  Release(TPoint{30, 20});
}

}  // namespace

namespace {

using MousePick = MouseTestEnv;

TEST_F(MousePick, PickingAColourMakesItTheWorkColour) {
  AddLayer(10, 10, 10, 10, RGB(0, 128, 255));
  W->Display_Update(false, false);
  W->LoadTool(tmPickColor);
  // Black differs from both the white background and the layer, so a pick that did nothing or read
  // the wrong place would show. It is set after the tool is loaded and just before the click.
  PaintColor = clBlack;
  const int32_t undoBefore = CurProject->Undo_Idx;
  Press(TPoint{15, 15});
  Release(TPoint{15, 15});
  EXPECT_EQ(PaintColor, RGB(0, 128, 255));
  EXPECT_FALSE(W->Mouse_Busy);
  EXPECT_EQ(CurProject->Undo_Idx, undoBefore);  // nothing to undo
  // 10 is the cursor of the pick tool, which is still shown after the click.
  EXPECT_EQ(W->Image1_CursorIdx, 10);
}

}  // namespace
