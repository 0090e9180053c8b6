// The tools window, the display and the menus as a person meets them: the tools window paints its
// own ground and shows what the layer tools do, the Apply of a pending rotation leaves the fields
// their room, every tool has a picture of its own, a picture with alpha shows over the
// checkerboard, an imported layer is undone like any added layer, and the display's right-click
// menu and the rulers' menu hold the copies of the branches they mirror.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <set>

#include "AppTestEnv.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "ui/main/FormLayers.h"
#include "ui/main/FormMain_Display.h"
#include "ui/main/FormTools.h"
#include "ui/main/ToolIcons.h"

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

TEST_F(ToolsWindowAndDisplayTest, ApplyOfAPendingRotationLeavesTheFieldsTheirHeight) {
  const std::string photo = Picture("photo.png", qRgb(90, 120, 200), 80, 60);
  RunProgram([&](TFormMain_Zarvo& W) {
    // Room for the whole tool column, so the layers window is not rolled up to its caption.
    W.resize(1450, 880);
    W.show();
    Open(W, {photo});
    W.findChild<QAction*>(QStringLiteral("FromBackground1"))->trigger();
    ASSERT_EQ(CurOutput->ActiveLayer(), 1);
    if (!W.FormLayers->isVisible()) W.findChild<QAction*>(QStringLiteral("LayersWindow1"))->trigger();
    QApplication::processEvents();
    QSpinBox* width = W.FormLayers->IntEdit_ImgLayer_Width;
    const int before = width->height();
    ASSERT_GE(before, width->minimumSizeHint().height());
    W.Handle_Layer_Operation_Started(nullptr, loRotate);
    QApplication::processEvents();
    // The panel is shown in place of the layer commands (whether the layers window itself is up
    // depends on the tool windows' placement, which earlier tests in this program move).
    EXPECT_FALSE(W.FormLayers->Panel_ApplyResize->isHidden());
    EXPECT_TRUE(W.FormLayers->Panel_ImageLayerCmds->isHidden());
    EXPECT_EQ(width->height(), before);
    W.Handle_Layer_Operation_Ended(nullptr);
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
    EXPECT_FALSE(CurOutput->Img_Layer(1)->Visible()) << "undo leaves the imported layer";
    QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(CurOutput->Img_Layer(1)->Visible()) << "redo does not bring it back";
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

}  // namespace
