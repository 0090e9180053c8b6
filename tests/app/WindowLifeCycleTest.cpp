// The main window's life as the program runs it: anchored palettes follow the window when it
// moves, and the colour panel's picker sets the working colour.
#include <QApplication>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>

#include "AppTestEnv.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "ui/main/FormMain_Zarvo.h"
#include "ui/main/FormTools.h"
#include "ui/main/HSVBox.h"

namespace {

using WindowLifeCycleTest = AppTestEnv;

TEST_F(WindowLifeCycleTest, AnchoredPalettesFollowTheWindowAndThePickerSetsTheColour) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 200, 150);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {photo});
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.FormTools && W.FormTools->isVisible(); }, 3000));
    ASSERT_TRUE(W.FloatingWindowsAnchored);
    QApplication::processEvents();
    const QPoint before = W.FormTools->pos();
    const QPoint main0 = W.pos();
    W.move(main0 + QPoint(30, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.pos() != main0; }, 2000));
    QApplication::processEvents();
    EXPECT_EQ(W.FormTools->x() - before.x(), W.x() - main0.x());

    // A click in the picker's square takes that colour as the working colour.
    W.PageControl2->setCurrentIndex(0);
    QApplication::processEvents();
    THSVBox* box = W.HSVBox1;
    const QPoint at(box->width() / 4, box->height() / 4);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(PaintColor, box->Color());
    EXPECT_NE(PaintColor, 0u);
  });
}

}  // namespace
