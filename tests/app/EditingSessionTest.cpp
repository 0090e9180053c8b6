// A whole editing session in the running program, every step through the menus, the tool bar and
// the display's mouse events: open a picture, add a layer, paint on it, undo and redo the stroke,
// save the flattened picture.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "AppTestEnv.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "ui/main/FormMain_Display.h"

namespace {

using EditingSessionTest = AppTestEnv;

TEST_F(EditingSessionTest, OpenAddLayerPaintUndoRedoAndSaveThroughTheMenus) {
  const std::string photo = Picture("photo.png", qRgb(255, 255, 255), 80, 60);
  const std::string out = root_ + "documents/result.png";
  RunProgram([&](TFormMain_Zarvo& W) {
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) {
      return std::vector<std::string>{photo};
    };
    TriggerAction(W, "MenuItem_File_OpenFile");
    ASSERT_TRUE(CurOutput);
    ASSERT_EQ(CurOutput->Back_BMP()->Width(), 80);

    // A new empty layer over the whole picture.
    NewBlankLayer(W, false, QStringLiteral("Ink"));
    ASSERT_EQ(CurOutput->ImgLayers_Count(), 1);
    ASSERT_EQ(CurOutput->ActiveLayer(), 1);

    // A stroke in black with the paint brush, the pointer followed by the painting thread.
    TriggerAction(W, "speedbutton_Paint");
    CurrentBrush->SetRadius(3);
    PaintColor = RGB(0, 0, 0);
    TPoint pointer{0, 0};
    int64_t reads = 0;
    W.OnGetDisplayPos = [&] {
      ++reads;
      return pointer;
    };
    auto screen = [](int32_t x, int32_t y) { return QPoint(PictureToScreenX_Round(x), PictureToScreenY_Round(y)); };
    auto holdAt = [&](int32_t x, int32_t y) {
      const QPoint s = screen(x, y);
      pointer = TPoint{s.x(), s.y()};
      const int64_t n0 = reads;
      EXPECT_TRUE(QTest::qWaitFor([&] { return reads >= n0 + 3; }, 10000));
    };
    const int32_t undoBefore = CurProject->Undo_Idx;
    Press(W.Image1, screen(20, 30));
    for (int32_t x : {20, 30, 40, 50}) holdAt(x, 30);
    Release(W.Image1, screen(50, 30));
    QApplication::processEvents();
    ASSERT_GT(CurProject->Undo_Idx, undoBefore);
    W.Display_Update(false, false);
    // The default brush is soft and not fully opaque: the stroke is dark, not black. How dark
    // depends on how many dabs the painting thread lays while the pointer rests, which varies with
    // the machine's load: well below white is what the stroke must reach.
    const TColor painted = CurOutput->Proj_BMP()->PixelColor(35, 30);
    EXPECT_LT(GetRValue(painted), 192);
    EXPECT_EQ(GetRValue(painted), GetGValue(painted));
    EXPECT_EQ(GetRValue(painted), GetBValue(painted));
    EXPECT_EQ(painted, CurOutput->Proj_BMP()->PixelColor(25, 30));
    EXPECT_EQ(CurOutput->Proj_BMP()->PixelColor(35, 10), clWhite);

    Undo_WaitWhileBusy(CurProject->Undo_Idx);
    TriggerAction(W, "Undo2");
    W.Display_Update(false, false);
    EXPECT_EQ(CurOutput->Proj_BMP()->PixelColor(35, 30), clWhite);
    TriggerAction(W, "Redo2");
    W.Display_Update(false, false);
    EXPECT_EQ(CurOutput->Proj_BMP()->PixelColor(35, 30), painted);

    TriggerAction(W, "MenuItem_File_SaveFile");
    SaveThroughOwnDialog(out);
    QImage saved(QString::fromStdString(out));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(80, 60));
    EXPECT_EQ(saved.pixel(35, 30), qRgb(GetRValue(painted), GetGValue(painted), GetBValue(painted)));
    EXPECT_EQ(saved.pixel(35, 10), qRgb(255, 255, 255));
  });
}

}  // namespace
