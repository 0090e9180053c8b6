// File > "Create Web Album.." in the running program: the builder's window opens as a child
// window, is reused while open, and a closed one is made anew.
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "AppTestEnv.h"
#include "webgalleryui/FrmWebGallery.h"
#include "webgalleryui/WebGalleryFrame.h"

namespace {

using WebAlbumCommandTest = AppTestEnv;

TFormWebGallery* OpenGallery() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TFormWebGallery*>(w); f && f->isVisible()) return f;
  return nullptr;
}

}  // namespace

TEST_F(WebAlbumCommandTest, TheCommandOpensTheBuilderOnce) {
  RunProgram([&](TFormMain_Zarvo& W) {
    QAction* a = W.findChild<QAction*>(QStringLiteral("MenuItem_File_WebAlbum"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), "Create Web Album..");
    EXPECT_TRUE(a->isEnabled()) << a->toolTip().toStdString();
    a->trigger();
    QPointer<TFormWebGallery> first = OpenGallery();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->windowTitle(), "Zarvo Web Album Builder v. 1.6");
    // The program's questions reach the main window's own.
    int asked = 0;
    W.OnAsk = [&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      EXPECT_EQ(m, "You have to Import at Least one file!");
      ++asked;
      return mrOk;
    };
    QTest::mouseClick(first->WebGalleryFrame1->btnNext, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    a->trigger();
    EXPECT_EQ(OpenGallery(), first.data());
    first->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 3000));
    EXPECT_TRUE(W.isEnabled());
    a->trigger();
    TFormWebGallery* second = OpenGallery();
    ASSERT_NE(second, nullptr);
    second->close();
  });
}
