// The tools window, the display and the menus as a person meets them: the tools window paints its
// own ground and shows what the layer tools do, the Apply of a pending rotation leaves the fields
// their room and stands within reach, every tool has a picture of its own, a picture with alpha shows over the
// checkerboard, an imported layer is undone like any added layer, the display's right-click menu
// and the rulers' menu hold the copies of the branches they mirror, and the transform tool's grips
// stand on the layer's corners.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <array>
#include <set>
#include <vector>

#include "AppTestEnv.h"
#include "TestData.h"
#include "DisplayDrag.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "ui/main/FormLayers.h"
#include "ui/main/FormMain_Display.h"
#include "ui/main/FormTools.h"
#include "ui/main/ToolIcons.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_RotateLayer_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_TransformLayer_Types.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"

namespace {

using ToolsWindowAndDisplayTest = AppTestEnv;

void ClickTool(TFormMain_Zarvo& W, const char* Button) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Button));
  ASSERT_NE(a, nullptr) << Button;
  QWidget* b = W.Toolbar1->widgetForAction(a);
  ASSERT_NE(b, nullptr) << Button;
  QTest::mouseClick(b, Qt::LeftButton);
}

TEST_F(ToolsWindowAndDisplayTest, TheToolsWindowPaintsItsGroundAndExplainsTheLayerTools) {
  const std::string photo = Picture("photo.png", qRgb(90, 120, 200), 80, 60);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {photo});
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.FormTools && W.FormTools->isVisible(); }, 3000));
    EXPECT_TRUE(W.FormTools->autoFillBackground());
    ClickTool(W, "speedbutton_MoveLayer");
    ASSERT_EQ(W.CurToolMode(), tmmovelayer);
    EXPECT_TRUE(W.FormTools->Panel_TabLayerTool->isVisible());
    EXPECT_FALSE(W.FormTools->Panel_TabInfo->isVisible());
    EXPECT_TRUE(W.FormTools->Label_TabLayerTool->text().contains(QStringLiteral("resize")));
    W.findChild<QAction*>(QStringLiteral("menuPopupRight_LayerTool_Rotate"))->trigger();
    ASSERT_EQ(W.CurToolMode(), tmRotateLayer);
    EXPECT_TRUE(W.FormTools->Label_TabLayerTool->text().contains(QStringLiteral("turn")));
    // The crop tool shows the work area it sets.
    ClickTool(W, "speedbutton_CropMode");
    EXPECT_TRUE(W.FormTools->Panel_TabInfo->isVisible());
    EXPECT_FALSE(W.FormTools->Panel_TabLayerTool->isVisible());
  });
}

// A layer turned with the rotate tool waits for Apply in the layers window: whatever the window's
// size did to the tool column and whether the user rolled the layers window up, the button comes
// into reach, leaves the number boxes their height, and a click on it makes the turn final.
TEST_F(ToolsWindowAndDisplayTest, ApplyOfAPendingRotationIsInReachAndApplies) {
  // Left half red, right half blue: a quarter turn puts red on top.
  QImage img(80, 60, QImage::Format_RGB32);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) img.setPixel(x, y, x < 40 ? qRgb(220, 20, 20) : qRgb(20, 20, 220));
  const std::string photo = root_ + "pictures/halves.png";
  ASSERT_TRUE(img.save(QString::fromStdString(photo)));
  RunProgram([&](TFormMain_Zarvo& W) {
    // A small main window: the tool column cannot hold every window rolled down.
    W.resize(1000, 700);
    W.show();
    Open(W, {photo});
    W.findChild<QAction*>(QStringLiteral("FromBackground1"))->trigger();
    ASSERT_EQ(CurOutput->ActiveLayer(), 1);
    if (!W.FormLayers->isVisible()) W.findChild<QAction*>(QStringLiteral("LayersWindow1"))->trigger();
    QApplication::processEvents();
    // The user rolls the layers window up to its caption.
    if (W.FormLayers->RolledDown) QTest::mouseClick(W.FormLayers->SpeedButton_roll, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_FALSE(W.FormLayers->RolledDown);
    QSpinBox* width = W.FormLayers->IntEdit_ImgLayer_Width;
    const int boxHeight = width->minimumSizeHint().height();

    // The rotate tool, and a drag of its grip from the right of the layer's centre to below it.
    ClickTool(W, "speedbutton_MoveLayer");
    W.findChild<QAction*>(QStringLiteral("menuPopupRight_LayerTool_Rotate"))->trigger();
    ASSERT_EQ(W.CurToolMode(), tmRotateLayer);
    TPoint pointer{0, 0};
    int64_t reads = 0;
    W.OnGetDisplayPos = [&] {
      ++reads;
      return pointer;
    };
    auto screen = [](TPoint p) { return QPoint(PictureToScreenX_Round(p.X), PictureToScreenY_Round(p.Y)); };
    auto holdAt = [&](TPoint p) {
      const QPoint s = screen(p);
      pointer = TPoint{s.x(), s.y()};
      const int64_t n0 = reads;
      EXPECT_TRUE(QTest::qWaitFor([&] { return reads >= n0 + 3; }, 10000));
    };
    const TPoint grip = RotateLayerTool->GetRotateGripPoint();
    const TPoint below{40, 30 + (grip.X - 40)};
    Press(W.Image1, screen(grip));
    holdAt(grip);
    holdAt(below);
    Release(W.Image1, screen(below));
    QApplication::processEvents();
    ASSERT_TRUE(RotateLayerTool->IsRotating);

    // Apply stands in the layers window, rolled down, inside the main window, in place of the
    // layer commands, the number boxes at their height.
    QPushButton* apply = W.FormLayers->Button_OkResize;
    ASSERT_TRUE(QTest::qWaitFor([&] { return apply->isVisible(); }, 3000));
    EXPECT_TRUE(W.FormLayers->RolledDown);
    EXPECT_TRUE(W.FormLayers->Panel_ImageLayerCmds->isHidden());
    EXPECT_TRUE(apply->isEnabled());
    const QRect onScreen(apply->mapToGlobal(QPoint(0, 0)), apply->size());
    EXPECT_TRUE(W.frameGeometry().contains(onScreen)) << "Apply at " << onScreen.x() << "," << onScreen.y();
    EXPECT_GE(width->height(), boxHeight);
    // A resize of the main window while the turn waits keeps it so.
    W.resize(1000, 640);
    QApplication::processEvents();
    EXPECT_TRUE(apply->isVisible());
    EXPECT_TRUE(W.FormLayers->RolledDown);

    QTest::mouseClick(apply, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(RotateLayerTool->IsRotating);
    EXPECT_TRUE(W.FormLayers->Panel_ApplyResize->isHidden());
    EXPECT_FALSE(W.FormLayers->Panel_ImageLayerCmds->isHidden());
    // A quarter turn clockwise: the layer stands 60 wide and 80 high, red above blue.
    const auto* layer = CurOutput->Img_Layer(1);
    EXPECT_NEAR(layer->w(), 60, 2);
    EXPECT_NEAR(layer->h(), 80, 2);
    W.Display_Update(false, false);
    const TColor top = CurOutput->Proj_BMP()->PixelColor(40, 20), bottom = CurOutput->Proj_BMP()->PixelColor(40, 50);
    EXPECT_GT(GetRValue(top), 200);
    EXPECT_LT(GetBValue(top), 40);
    EXPECT_GT(GetBValue(bottom), 200);
    EXPECT_LT(GetRValue(bottom), 40);
    // One undo gives the layer back as it was.
    Undo_WaitWhileBusy(CurProject->Undo_Idx);
    W.findChild<QAction*>(QStringLiteral("Undo2"))->trigger();
    EXPECT_EQ(CurOutput->Img_Layer(1)->w(), 80);
    EXPECT_EQ(CurOutput->Img_Layer(1)->h(), 60);
  });
}

TEST(ToolIcons, EveryToolHasAPictureOfItsOwn) {
  std::set<QByteArray> seen;
  for (int m = tmnone; m <= tmTransformLayer; ++m) {
    const QImage img = ToolIcon_Picture(static_cast<tzarvo_toolmode>(m), 32);
    ASSERT_EQ(img.size(), QSize(32, 32));
    int inked = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) inked += qAlpha(img.pixel(x, y)) > 0;
    EXPECT_GT(inked, 40) << "tool " << m << " draws almost nothing";
    const QByteArray bytes(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
    EXPECT_TRUE(seen.insert(bytes).second) << "tool " << m << " looks like another";
  }
}

TEST_F(ToolsWindowAndDisplayTest, APictureWithAlphaShowsOverTheCheckerboard) {
  // Left half opaque red, right half fully transparent.
  QImage img(64, 48, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 32; ++x) img.setPixel(x, y, qRgba(220, 30, 30, 255));
  const std::string file = root_ + "pictures/alpha.png";
  ASSERT_TRUE(img.save(QString::fromStdString(file)));
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {file});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    W.Display_Update(false, false);
    QApplication::processEvents();
    const QImage shown = W.Image1->grab().toImage();
    int white = 0, grey = 0, black = 0, red = 0;
    for (int y = Display_PictureRect.Top; y <= Display_PictureRect.Bottom; ++y)
      for (int x = Display_PictureRect.Left; x <= Display_PictureRect.Right; ++x) {
        const QRgb p = shown.pixel(x, y);
        white += p == qRgb(255, 255, 255);
        grey += p == qRgb(128, 128, 128);
        black += qRed(p) < 10 && qGreen(p) < 10 && qBlue(p) < 10;
        red += qRed(p) > 200 && qGreen(p) < 50;
      }
    EXPECT_GT(white, 0);
    EXPECT_GT(grey, 0);
    EXPECT_GT(red, 0);
    EXPECT_EQ(black, 0) << "the transparent half shows black";
  });
}

// The display shows its picture pixel for pixel, whole and where only a part is painted again,
// and its ground beside it: a camera photo opened as a user opens one.
TEST_F(ToolsWindowAndDisplayTest, TheDisplayShowsItsPictureExactly) {
  const std::string photo = TestDataPath("exif-samples/jpg/hdr/iphone_hdr_YES.jpg").string();
  if (!TestDataAvailable() || !std::filesystem::exists(photo)) GTEST_SKIP();
  RunProgram([&](TFormMain_Zarvo& W) {
    W.resize(900, 700);
    W.show();
    Open(W, {photo});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    QApplication::processEvents();
    TZarvo_DisplayView* view = W.Image1;
    const TBitmap& pic = view->Picture();
    ASSERT_GT(pic.Width(), 100);
    ASSERT_GT(pic.Height(), 100);
    const QRgb ground = qRgb(GetRValue(view->BackColor), GetGValue(view->BackColor), GetBValue(view->BackColor));
    // Painted whole, then only an odd rectangle across the picture's edge over a blank image.
    const QRect part(37, 21, std::min(view->width(), pic.Width() + 20) - 40, 50);
    for (const QRect& painted : {view->rect(), part}) {
      QImage shot(view->size(), QImage::Format_RGB32);
      shot.fill(qRgb(1, 2, 3));
      view->render(&shot, painted.topLeft(), QRegion(painted));
      int64_t wrong = 0;
      for (int y = painted.top(); y <= painted.bottom(); ++y)
        for (int x = painted.left(); x <= painted.right(); ++x) {
          QRgb want = ground;
          if (x < pic.Width() && y < pic.Height()) {
            const auto* p = static_cast<const uint8_t*>(pic.ScanLine(y)) + x * 3;
            want = qRgb(p[2], p[1], p[0]);
          }
          wrong += (shot.pixel(x, y) & 0xffffff) != (want & 0xffffff);
        }
      EXPECT_EQ(wrong, 0) << "painting " << painted.x() << "," << painted.y() << " " << painted.width() << "x"
                          << painted.height();
      // Nothing outside the painted part is touched.
      if (painted != view->rect()) EXPECT_EQ(shot.pixel(painted.right() + 1, painted.bottom() + 1), qRgb(1, 2, 3));
    }
  });
}

TEST_F(ToolsWindowAndDisplayTest, AnImportedLayerIsUndoneAndRedoneThroughTheKeys) {
  const std::string photo = Picture("photo.png", qRgb(90, 120, 200), 40, 30);
  const std::string other = Picture("other.png", qRgb(10, 200, 10), 20, 10);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {photo});
    W.OnChooseObjectFiles = [&](const std::string&, int32_t&, const std::string&) {
      return std::vector<std::string>{other};
    };
    W.findChild<QAction*>(QStringLiteral("menu_Layer_Img_ImportPic"))->trigger();
    ASSERT_EQ(CurProject->numlayers(), 1);
    EXPECT_TRUE(CurOutput->Img_Layer(1)->Visible());
    W.activateWindow();
    QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CurProject->numlayers(), 0) << "undo leaves the imported layer in the list";
    QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(CurProject->numlayers(), 1) << "redo does not bring it back";
    EXPECT_TRUE(CurOutput->Img_Layer(1)->Visible());
  });
}

TEST_F(ToolsWindowAndDisplayTest, TheRightClickAndRulerMenusHoldTheBranchesTheyCopy) {
  const std::string photo = Picture("photo.png", qRgb(90, 120, 200), 40, 30);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {photo});
    auto texts = [](QAction* Branch) {
      QStringList t;
      if (Branch && Branch->menu())
        for (QAction* a : Branch->menu()->actions()) t << a->text();
      return t;
    };
    auto* popup = W.findChild<QMenu*>(QStringLiteral("PopupMenu_RightClick"));
    ASSERT_NE(popup, nullptr);
    QAction* position = W.findChild<QAction*>(QStringLiteral("Position2"));
    QAction* order = W.findChild<QAction*>(QStringLiteral("LayerArrangement1"));
    ASSERT_TRUE(position && order);
    EXPECT_TRUE(popup->actions().contains(position));
    EXPECT_TRUE(popup->actions().contains(order));
    EXPECT_EQ(texts(position), texts(W.findChild<QAction*>(QStringLiteral("Position1"))));
    EXPECT_EQ(texts(order), texts(W.findChild<QAction*>(QStringLiteral("Order1"))));
    EXPECT_GE(texts(position).size(), 7);
    // "Layer Position" waits for an image layer.
    emit popup->aboutToShow();
    EXPECT_FALSE(position->isEnabled());
    W.findChild<QAction*>(QStringLiteral("FromBackground1"))->trigger();
    emit popup->aboutToShow();
    EXPECT_TRUE(position->isEnabled());
    // A copy runs the command it copies.
    CurOutput->Img_Layer(1)->Setx(0);
    QAction* right = nullptr;
    for (QAction* a : position->menu()->actions())
      if (a->text() == QStringLiteral("Align Right")) right = a;
    ASSERT_NE(right, nullptr);
    right->trigger();
    EXPECT_EQ(CurOutput->Img_Layer(1)->x(), 0) << "a layer as wide as the picture stays";
    // The rulers' menu has its grid copy; until the grid commands are there it says so.
    auto* rulers = W.findChild<QMenu*>(QStringLiteral("PopupMenu_Rulers"));
    QAction* grid = W.findChild<QAction*>(QStringLiteral("Grid2"));
    ASSERT_TRUE(rulers && grid);
    EXPECT_TRUE(rulers->actions().contains(grid));
    if (!W.findChild<QAction*>(QStringLiteral("Grid1"))) {
      EXPECT_FALSE(grid->isEnabled());
      EXPECT_TRUE(grid->toolTip().startsWith(QStringLiteral("Not available yet: needs ")));
    } else {
      EXPECT_EQ(texts(grid), texts(W.findChild<QAction*>(QStringLiteral("Grid1"))));
    }
  });
}

// The transform tool's grips stand on the active layer's corners wherever the layer lies, and a drag
// from a grip where it is drawn takes that corner.
TEST_F(ToolsWindowAndDisplayTest, TheTransformToolsGripsStandOnTheLayersCornersAndTakeThem) {
  const std::string photo = Picture("photo.png", qRgb(90, 120, 200), 240, 180);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    Open(W, {photo});
    // A filled 100 x 75 layer, moved away from the picture's corner with the move tool.
    NewBlankLayer(W, true, {}, QSize(100, 75));
    ASSERT_EQ(CurOutput->ActiveLayer(), 1);
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(1);
    ClickTool(W, "speedbutton_MoveLayer");
    const TPoint inside{l->x() + 50, l->y() + 37}, x0{l->x(), l->y()};
    DragOnDisplay(W, OnDisplay(inside), OnDisplay(TPoint{inside.X + 40, inside.Y + 30}));
    ASSERT_EQ(l->x(), x0.X + 40);
    ASSERT_EQ(l->y(), x0.Y + 30);

    // What the transform tool adds to the display over the layer's frame alone (a painting tool's).
    ClickTool(W, "speedbutton_Paint");
    QApplication::processEvents();
    TBitmap frameOnly;
    frameOnly.Assign(W.Image1->Picture());
    TriggerAction(W, "menuPopupRight_LayerTool_Transform");
    ASSERT_EQ(W.CurToolMode(), tmTransformLayer);
    QApplication::processEvents();
    const TBitmap& shown = W.Image1->Picture();
    ASSERT_EQ(shown.Width(), frameOnly.Width());
    ASSERT_EQ(shown.Height(), frameOnly.Height());
    TZarvo_EditingTool_TransformLayer& T = *TransformLayerTool;
    const std::array<TPoint, 4> corners{T.TL_new, T.TR_new, T.BL_new, T.BR_new};
    EXPECT_EQ(corners[0], (TPoint{l->x(), l->y()}));
    EXPECT_EQ(corners[3], (TPoint{l->x() + l->w() - 1, l->y() + l->h() - 1}));
    const int r = T.GetGripSize();
    ASSERT_GT(r, 1);
    // Each grip's drawn pixels, by the corner they ring; none anywhere else.
    std::array<std::vector<QPoint>, 4> drawn;
    int stray = 0;
    for (int y = 0; y < shown.Height(); ++y)
      for (int x = 0; x < shown.Width(); ++x) {
        if (shown.PixelColor(x, y) == frameOnly.PixelColor(x, y)) continue;
        int k = 0;
        while (k < 4 && (QPoint(x, y) - OnDisplay(corners[k])).manhattanLength() > 2 * r + 2) ++k;
        if (k < 4)
          drawn[k].push_back(QPoint(x, y));
        else
          ++stray;
      }
    EXPECT_EQ(stray, 0) << "grips drawn away from the layer's corners";
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      ASSERT_GE(drawn[k].size(), 4u) << "no grip at the corner";
      QPoint sum;
      for (const QPoint& p : drawn[k]) sum += p;
      EXPECT_EQ(sum / int(drawn[k].size()), OnDisplay(corners[k])) << "the grip is not centred on its corner";
    }

    // A drag from the middle of each grip moves its corner, and only it.
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const std::array<TPoint, 4> before{T.TL_new, T.TR_new, T.BL_new, T.BR_new};
      const QPoint from = OnDisplay(before[k]), to = from + QPoint(5, 4);
      DragOnDisplay(W, from, to);
      const std::array<TPoint, 4> after{T.TL_new, T.TR_new, T.BL_new, T.BR_new};
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(after[j], j == k ? W.Mouse_PicturePoint(to.x(), to.y(), false) : before[j]) << "corner " << j;
    }
  });
}

}  // namespace
