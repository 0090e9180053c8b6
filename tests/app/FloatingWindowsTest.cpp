// The tool and layers windows as a person finds them: beside the picture, never over it, inside the
// screen, whatever place an earlier run left for them.
#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "AppTestEnv.h"
#include "editor/core/UReg.h"
#include "ui/main/FormLayers.h"
#include "ui/main/FormMain_Display.h"
#include "ui/main/FormTools.h"

namespace {

using FloatingWindowsTest = AppTestEnv;

QRect GlobalRect(const QWidget* W) { return QRect(W->mapToGlobal(QPoint(0, 0)), W->size()); }

TEST_F(FloatingWindowsTest, PalettesStandBesideTheDisplayInsideTheScreenWhateverPlaceWasStored) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 400, 300);
  RunProgram([&](TFormMain_Zarvo& W) {
    // Places of an earlier run in a larger window: one far off to the right, one over the picture.
    Reg_WriteInteger("TFormTools", "xpos", 5000);
    Reg_WriteInteger("TFormTools", "ypos", 4000);
    Reg_WriteInteger("TFormLayers", "xpos", W.x() + 40);
    Reg_WriteInteger("TFormLayers", "ypos", W.y() + 60);
    W.show();
    Open(W, {photo});
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.FormTools && W.FormTools->isVisible(); }, 3000));
    if (!W.FormLayers->isVisible()) W.findChild<QAction*>(QStringLiteral("LayersWindow1"))->trigger();
    ASSERT_TRUE(W.FormLayers && W.FormLayers->isVisible());
    QApplication::processEvents();
    const QRect display = GlobalRect(W.Image1);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (QWidget* f : std::initializer_list<QWidget*>{W.FormTools, W.FormLayers}) {
      const QRect r = f->frameGeometry();
      EXPECT_FALSE(r.intersects(display)) << f->objectName().toStdString() << " covers the picture";
      EXPECT_GE(r.left(), screen.left());
      EXPECT_LE(r.right(), screen.right());
      EXPECT_GE(r.top(), screen.top());
    }
    // A drag cannot take a palette over the picture either.
    int32_t x = display.center().x(), y = display.center().y();
    W.Handle_ToolWindow_Move(W.FormLayers, x, y);
    EXPECT_GT(x, display.right());
  });
}

}  // namespace
