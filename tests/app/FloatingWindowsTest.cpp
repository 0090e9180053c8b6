// The tool and layers windows as a person finds them: beside the picture, never over it, inside the
// screen, whatever place an earlier run left for them.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "AppTestEnv.h"
#include "editor/core/UReg.h"
#include "imaging/io/PxFileFormats.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/main/FSpin.h"
#include "ui/main/PaletteGrid.h"
#include "ui/main/FormLayers.h"
#include "ui/main/FormMain_Display.h"
#include "ui/main/FormGradients.h"
#include "ui/main/FormTools.h"
#include "ui/main/ToolWindow.h"

namespace {

class FloatingWindowsTest : public AppTestEnv {
protected:
  // The program shown with the picture open and its tools and layers windows showing.
  void ShowWithToolColumn(TFormMain_Zarvo& W, const std::string& Photo) {
    W.show();
    Open(W, {Photo});
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.FormTools && W.FormTools->isVisible(); }, 3000));
    if (!W.FormLayers->isVisible()) W.findChild<QAction*>(QStringLiteral("LayersWindow1"))->trigger();
    ASSERT_TRUE(W.FormLayers->isVisible());
  }
};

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

// The anchored tool and layers windows follow the main window through resizes: inside it, clear of
// the picture and of each other.
TEST_F(FloatingWindowsTest, AnchoredWindowsFollowResizesOfTheMainWindow) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 400, 300);
  RunProgram(
      [&](TFormMain_Zarvo& W) {
        ShowWithToolColumn(W, photo);
        if (HasFatalFailure()) return;
        for (QSize size : {QSize(1000, 700), QSize(1450, 880), QSize(1100, 760)}) {
          W.resize(size);
          QApplication::processEvents();
          SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
          const QRect main = W.frameGeometry();
          const QRect display = GlobalRect(W.Image1);
          const QRect tools = W.FormTools->frameGeometry(), layers = W.FormLayers->frameGeometry();
          for (const QRect& r : {tools, layers}) {
            EXPECT_TRUE(main.contains(r.topLeft()) && main.contains(r.topRight())) << "outside the main window";
            EXPECT_FALSE(r.intersects(display)) << "over the picture";
          }
          EXPECT_FALSE(tools.intersects(layers)) << "over each other";
        }
        // The other tool windows join the column: none covers another or the picture, and the tools
        // window keeps its contents.
        const int toolsHeight = W.FormTools->height();
        for (const char* item : {"MenuGradienti1", "Histogram1", "Textures1"}) {
          QAction* a = W.findChild<QAction*>(QString::fromLatin1(item));
          ASSERT_NE(a, nullptr) << item;
          a->trigger();
          QApplication::processEvents();
        }
        std::vector<QWidget*> shown;
        for (QWidget* t : QApplication::topLevelWidgets())
          if (t->isVisible() && t->inherits("TZarvo_ToolWindow")) shown.push_back(t);
        EXPECT_GE(shown.size(), 5u);
        const QRect main = W.frameGeometry(), display = GlobalRect(W.Image1);
        for (size_t i = 0; i < shown.size(); ++i) {
          const QRect r = shown[i]->frameGeometry();
          const std::string name = shown[i]->objectName().toStdString();
          EXPECT_TRUE(main.contains(r.topLeft())) << name << " outside the main window";
          EXPECT_FALSE(r.intersects(display)) << name << " over the picture";
          for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(r.intersects(shown[j]->frameGeometry()))
                << name << " over " << shown[j]->objectName().toStdString();
        }
        // The window opened last shows its contents; the tools window may have rolled up to make room for
        // it, but is never squashed to a height between its caption and its contents.
        TZarvo_ToolWindow* textures = W.Env_FloatingWindow_Find("TFormTexture");
        ASSERT_NE(textures, nullptr);
        EXPECT_TRUE(textures->RolledDown);
        EXPECT_TRUE(W.FormTools->height() == toolsHeight || !W.FormTools->RolledDown) << "the tools window was squashed";
      },
      1600, 1000);
}

TEST_F(FloatingWindowsTest, TheLayersWindowLabelsItsFieldsAndFollowsACrop) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 80, 60);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {photo});
    ASSERT_TRUE(W.FormLayers);
    if (!W.FormLayers->isVisible()) W.findChild<QAction*>(QStringLiteral("LayersWindow1"))->trigger();
    TFormLayers& L = *W.FormLayers;
    // The scale box says what it is.
    auto* scale = L.findChild<QLabel*>(QStringLiteral("Label_ImageLayerPercentSize"));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->buddy(), L.FloatEdit_ImageLayerPercentSize);
    EXPECT_FALSE(scale->text().isEmpty());
    // A layer of its own (a copy of the background) for the opacity and the crop.
    W.findChild<QAction*>(QStringLiteral("FromBackground1"))->trigger();
    ASSERT_EQ(CurOutput->ActiveLayer(), 1);
    // The opacity slider's value is written beside it, also after a click beside the thumb.
    auto* opacity = L.findChild<QLabel*>(QStringLiteral("Label_LayerOpacity"));
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(opacity->text(), QStringLiteral("Opacity: 100%"));
    ASSERT_TRUE(L.Slider_LayerAmount->isEnabled());
    QTest::mouseClick(L.Slider_LayerAmount, Qt::LeftButton, {}, QPoint(3, L.Slider_LayerAmount->height() / 2));
    const int32_t now = L.Slider_LayerAmount->SliderPos();
    EXPECT_LT(now, 100);
    EXPECT_EQ(opacity->text(), QStringLiteral("Opacity: %1%").arg(now));
    // W and H follow a crop of the layer.
    EXPECT_EQ(L.IntEdit_ImgLayer_Width->value(), 80);
    WorkArea = TRect{10, 10, 50, 40};
    W.findChild<QAction*>(QStringLiteral("CropBackground1"))->trigger();
    EXPECT_EQ(L.IntEdit_ImgLayer_Width->value(), 40);
    EXPECT_EQ(L.IntEdit_ImgLayer_Height->value(), 30);
  });
}

// A size typed into the layers window resizes the layer by its right or bottom edge at every zoom
// (zoomed far out, the grips of a layer lie within one grip's reach of each other on the screen),
// and a second size typed before Apply is the size the layer gets.
TEST_F(FloatingWindowsTest, ASizeTypedIntoTheLayersWindowKeepsTheLayersCornerWhenZoomedOut) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 80, 60);
  RunProgram([&](TFormMain_Zarvo& W) {
    ShowWithToolColumn(W, photo);
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    for (float before = 0; before != ::ZoomFactor;) {
      before = ::ZoomFactor;
      QTest::keyClick(W.windowHandle(), Qt::Key_Minus, Qt::ControlModifier);
    }
    ASSERT_LE(::ZoomFactor, 0.05f);
    TFormLayers& L = *W.FormLayers;
    // A copy of the 80 x 60 background each time, its proportions kept, asked for one size and
    // then, before Apply, for half its sides (the percent box takes each key at once).
    struct Case { QWidget* Box; std::vector<const char*> Typed; };
    for (const Case& c : {Case{L.IntEdit_ImgLayer_Width, {"60", "40"}}, Case{L.IntEdit_ImgLayer_Height, {"45", "30"}},
                          Case{L.FloatEdit_ImageLayerPercentSize, {"75", "50"}}}) {
      SCOPED_TRACE(c.Box->objectName().toStdString());
      W.findChild<QAction*>(QStringLiteral("FromBackground1"))->trigger();
      WaitForBackgroundSaves();
      const int32_t idx = CurOutput->ActiveLayer();
      ASSERT_GE(idx, 1);
      ASSERT_TRUE(L.SpeedButton_LockAspectRatio->isChecked());
      QWindow* win = L.windowHandle();
      L.activateWindow();
      if (!L.RolledDown)
        QTest::mouseClick(win, Qt::LeftButton, {}, L.SpeedButton_roll->mapTo(&L, L.SpeedButton_roll->rect().center()));
      ASSERT_TRUE(c.Box->isVisible() && c.Box->isEnabled());
      c.Box->setFocus(Qt::OtherFocusReason);
      for (const char* typed : c.Typed) {
        QTest::keyClick(win, Qt::Key_End);
        QTest::keyClick(win, Qt::Key_Home, Qt::ShiftModifier);
        for (const char* k = typed; *k; ++k) QTest::keyClick(win, *k);
        QTest::keyClick(win, Qt::Key_Return);
        QApplication::processEvents();
      }
      const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(idx);
      EXPECT_EQ(l->w(), 40);
      EXPECT_EQ(l->h(), 30);
      EXPECT_EQ(l->x(), 0);
      EXPECT_EQ(l->y(), 0);
      ASSERT_TRUE(L.Button_OkResize->isEnabled());
      L.Button_OkResize->click();
      WaitForBackgroundSaves();
    }
  });
}

// Ctrl+A typed into any text or number box of a floating window selects the box's text, also in
// the layers window's percent box while the size typed there waits for Apply: the main window's
// own Ctrl+A (a crop to the work area) does not run.
TEST_F(FloatingWindowsTest, CtrlAInAFloatingWindowsBoxSelectsItsText) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 80, 60);
  RunProgram([&](TFormMain_Zarvo& W) {
    ShowWithToolColumn(W, photo);
    W.findChild<QAction*>(QStringLiteral("FromBackground1"))->trigger();
    WaitForBackgroundSaves();
    const int32_t idx = CurOutput->ActiveLayer();
    ASSERT_GE(idx, 1);
    WorkArea = TRect{10, 10, 50, 40};  // what Ctrl+A in the main window would crop to
    int crops = 0;
    QObject::connect(W.findChild<QAction*>(QStringLiteral("CropBackground1")), &QAction::triggered, &W, [&crops] { ++crops; });
    TFormLayers& L = *W.FormLayers;
    // Each window unrolled in its turn (opening one may roll another up for room), the layers window
    // first, its percent box with a size typed and not applied.
    std::vector<TZarvo_ToolWindow*> windows{&L};
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* f = dynamic_cast<TZarvo_ToolWindow*>(t); f && f != &L && f->isVisible()) windows.push_back(f);
    int tried = 0;
    for (TZarvo_ToolWindow* f : windows) {
      if (!f->RolledDown) f->SpeedButton_rollClick();
      QApplication::processEvents();
      QWindow* win = f->windowHandle();
      // A tool window counts as active while another of the program is: wait for this one itself.
      f->activateWindow();
      ASSERT_TRUE(QTest::qWaitFor([f] { return QApplication::activeWindow() == f; }, 3000));
      std::vector<QLineEdit*> edits{};
      if (f == &L) edits.push_back(L.FloatEdit_ImageLayerPercentSize);  // pending first, then as found
      for (QLineEdit* e : f->findChildren<QLineEdit*>())
        if (e->isVisible() && e->isEnabled() && !e->isReadOnly()) edits.push_back(e);
      for (size_t i = 0; i < edits.size(); ++i) {
        QLineEdit* e = edits[i];
        auto* spin = qobject_cast<QAbstractSpinBox*>(e->parentWidget());
        SCOPED_TRACE(f->ClassName() + "." + (spin ? spin->objectName() : e->objectName()).toStdString());
        ASSERT_TRUE(e->isVisible() && e->isEnabled());
        e->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(e->hasFocus());
        if (f == &L && i == 0) {
          QTest::keyClick(win, Qt::Key_End);
          QTest::keyClick(win, Qt::Key_Home, Qt::ShiftModifier);
          for (const char* k = "50"; *k; ++k) QTest::keyClick(win, *k);
          ASSERT_TRUE(L.Button_OkResize->isEnabled()) << "no resize pending";
        }
        QTest::keyClick(win, Qt::Key_End);
        const QString text = e->text();
        ASSERT_FALSE(e->hasSelectedText());
        QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(e->text(), text);
        EXPECT_EQ(e->selectedText(), text);
        ++tried;
      }
    }
    EXPECT_GT(tried, 5);  // the tools' and the layers' boxes, spin boxes' edits included
    EXPECT_EQ(crops, 0) << "the main window's Ctrl+A ran";
    EXPECT_EQ(CurOutput->Back_BMP()->Width(), 80);
    EXPECT_EQ(CurOutput->Back_BMP()->Height(), 60);
    EXPECT_TRUE(L.Button_OkResize->isEnabled()) << "the pending resize was lost";
  });
}

// The layers window's thumbnail and W / H follow what one-click commands, rescaling, undo and redo
// did to the active layer.
TEST_F(FloatingWindowsTest, TheLayersWindowFollowsCommandsUndoAndRedo) {
  QImage img(80, 60, QImage::Format_RGB32);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) img.setPixel(x, y, x < 40 ? qRgb(250, 250, 250) : qRgb(20, 40, 60));
  const std::string photo = root_ + "pictures/halves.png";
  ASSERT_TRUE(img.save(QString::fromStdString(photo)));
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {photo});
    ASSERT_TRUE(W.FormLayers);
    if (!W.FormLayers->isVisible()) W.findChild<QAction*>(QStringLiteral("LayersWindow1"))->trigger();
    TFormLayers& L = *W.FormLayers;
    QApplication::processEvents();
    auto thumb = [&] {
      QApplication::processEvents();
      return L.Image1->pixmap().toImage();
    };
    const QImage first = thumb();
    ASSERT_FALSE(first.isNull());
    W.findChild<QAction*>(QStringLiteral("InvertColors1"))->trigger();  // Negative
    WaitForBackgroundSaves();
    const QImage negative = thumb();
    EXPECT_NE(negative, first) << "the thumbnail shows the negative";
    W.findChild<QAction*>(QStringLiteral("Undo2"))->trigger();
    WaitForBackgroundSaves();
    EXPECT_EQ(thumb(), first) << "undo";
    W.findChild<QAction*>(QStringLiteral("Redo2"))->trigger();
    WaitForBackgroundSaves();
    EXPECT_EQ(thumb(), negative) << "redo";
    // A rotation by key: W and H swap, and come back with undo.
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    QTest::keyClick(&W, Qt::Key_F2, Qt::ControlModifier);
    WaitForBackgroundSaves();
    QApplication::processEvents();
    EXPECT_EQ(L.IntEdit_ImgLayer_Width->value(), 60);
    EXPECT_EQ(L.IntEdit_ImgLayer_Height->value(), 80);
    QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
    WaitForBackgroundSaves();
    QApplication::processEvents();
    EXPECT_EQ(L.IntEdit_ImgLayer_Width->value(), 80);
    EXPECT_EQ(L.IntEdit_ImgLayer_Height->value(), 60);
  });
}

TEST_F(FloatingWindowsTest, TheWholeToolColumnIsReachableInTheDefaultWindow) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 80, 60);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    W.resize(960, 768);
    Open(W, {photo});
    QApplication::processEvents();
    QToolBar* column = W.findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    ASSERT_NE(column, nullptr);
    int shown = 0;
    for (QAction* a : column->actions()) {
      if (!a->isVisible()) continue;
      QWidget* b = column->widgetForAction(a);
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(b->isVisible()) << a->objectName().toStdString() << " waits behind the overflow button";
      EXPECT_TRUE(column->rect().contains(b->geometry())) << a->objectName().toStdString();
      ++shown;
    }
    EXPECT_GT(shown, 20);
    for (QToolButton* ext : column->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
      EXPECT_FALSE(ext->isVisible());
    // The brush is one click away.
    auto* brush = qobject_cast<QToolButton*>(column->widgetForAction(W.findChild<QAction*>(QStringLiteral("speedbutton_Paint"))));
    ASSERT_NE(brush, nullptr);
    QTest::mouseClick(brush, Qt::LeftButton);
    EXPECT_EQ(W.CurToolMode(), tmPaint);
  });
}

TEST_F(FloatingWindowsTest, TheColourPanelsShowTheirSwatchesFromTheFirstStart) {
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    QApplication::processEvents();
    for (TPaletteGrid* g : {W.PaletteGrid1, W.PaletteGrid2}) {
      EXPECT_GT(g->NumberOfColors(), 8) << g->objectName().toStdString();
      const QImage shown = g->grab().toImage();
      // Anywhere in the grid: its rows of cells need not cross the middle line.
      const QRgb first = shown.pixel(0, 0);
      bool cells = false;
      for (int y = 0; y < shown.height() && !cells; ++y)
        for (int x = 0; x < shown.width() && !cells; ++x) cells = shown.pixel(x, y) != first;
      EXPECT_TRUE(cells) << g->objectName().toStdString() << " draws nothing";
    }
    // A colour taken into the recent colours comes first and keeps the number of places.
    const int32_t places = W.PaletteGrid2->NumberOfColors();
    W.Env_AddColorToPalette(RGB(12, 34, 56));
    EXPECT_EQ(W.PaletteGrid2->colors().front(), RGB(12, 34, 56));
    EXPECT_EQ(W.PaletteGrid2->NumberOfColors(), places);
  });
}

TEST_F(FloatingWindowsTest, TheOpenDialogOffersWhatTheReadersReadAndStartsInTheLastFolder) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 40, 30);
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> folders, filters;
    W.OnChooseOpenFiles = [&](const std::string&, const std::string& Folder, const std::string& Filter) {
      folders.push_back(Folder);
      filters.push_back(Filter);
      return std::vector<std::string>{photo};
    };
    QAction* open = W.findChild<QAction*>(QStringLiteral("MenuItem_File_OpenFile"));
    open->trigger();
    open->trigger();
    ASSERT_EQ(filters.size(), 2u);
    const std::string& f = filters[0];
    EXPECT_EQ(f.rfind("All (", 0), 0u) << f;
    EXPECT_NE(f.find("All files (*)"), std::string::npos) << f;
    std::string mask = SupportedExtensionsMask(true, false, false);
    for (size_t at = 0; at < mask.size();) {
      const size_t end = std::min(mask.find(';', at), mask.size());
      const std::string ext = mask.substr(at, end - at);
      EXPECT_NE(f.find(ext), std::string::npos) << ext;
      at = end + 1;
    }
    EXPECT_NE(mask.find("*.psd"), std::string::npos);
    // The second dialog starts where the first picture was taken from.
    EXPECT_EQ(std::filesystem::path(folders[1]).lexically_normal().string().rfind(root_ + "pictures", 0), 0u) << folders[1];
  });
}


// A first start with no picture: View > Gradients, then View > Textures. The two windows stand apart,
// each caption and first control in sight.
TEST_F(FloatingWindowsTest, GradientsThenTexturesWithNoPictureCoverNeitherOther) {
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    for (const char* item : {"MenuGradienti1", "Textures1"}) {
      TriggerAction(W, item);
      QApplication::processEvents();
    }
    TZarvo_ToolWindow* gradients = W.Env_FloatingWindow_Find("TFormGradients");
    TZarvo_ToolWindow* textures = W.Env_FloatingWindow_Find("TFormTexture");
    ASSERT_TRUE(gradients && gradients->isVisible());
    ASSERT_TRUE(textures && textures->isVisible());
    std::vector<QWidget*> placed;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* f = dynamic_cast<TZarvo_ToolWindow*>(t); f && f->isVisible()) {
        for (QWidget* o : placed)
          EXPECT_FALSE(f->frameGeometry().intersects(o->frameGeometry()))
              << f->ClassName() << " at " << f->frameGeometry().y() << ".." << f->frameGeometry().bottom() << " over "
              << o->objectName().toStdString() << " at " << o->frameGeometry().y() << ".." << o->frameGeometry().bottom();
        placed.push_back(f);
      }
  });
}

}  // namespace

// The column's windows follow every resize of the main window at once, rolling up for room when it
// shrinks and down again when it grows; such rolls are not kept as the windows' state (the next start shows them rolled down),
// while a roll of the user's own (the roll button clicked) is kept through resizes and restarts.
TEST_F(FloatingWindowsTest, RollsForRoomFollowTheWindowAndOnlyTheUsersRollIsKept) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 400, 300);
  // A resize as the window system makes it; the column's windows are in place at once: inside the
  // main window, clear of the picture and of each other.
  auto resize = [](TFormMain_Zarvo& W, QSize Size) {
    W.windowHandle()->resize(Size);
    QApplication::processEvents();
    SCOPED_TRACE(std::to_string(Size.width()) + "x" + std::to_string(Size.height()));
    std::vector<QRect> placed;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* f = dynamic_cast<TZarvo_ToolWindow*>(t); f && f->isVisible()) {
        const QRect r = f->frameGeometry();
        EXPECT_TRUE(W.frameGeometry().contains(r)) << f->ClassName() << " outside the main window";
        EXPECT_FALSE(r.intersects(GlobalRect(W.Image1))) << f->ClassName() << " over the picture";
        for (const QRect& o : placed) EXPECT_FALSE(r.intersects(o)) << f->ClassName() << " over another";
        placed.push_back(r);
      }
  };
  auto kept = [](const char* Class) { return Reg_ReadBool(Class, "rolled_down", true); };
  RunProgram(
      [&](TFormMain_Zarvo& W) {
        ShowWithToolColumn(W, photo);
        if (HasFatalFailure()) return;
        // Only the tools, layers and gradients windows in the column: others an earlier run left open are closed.
        for (QWidget* t : QApplication::topLevelWidgets())
          if (auto* f = dynamic_cast<TZarvo_ToolWindow*>(t);
              f && f->isVisible() && f != W.FormTools && f != W.FormLayers && f->ClassName() != "TFormGradients")
            QTest::mouseClick(f->SpeedButton_Close, Qt::LeftButton);
        QApplication::processEvents();
        resize(W, QSize(1500, 1180));
        if (!FormGradients || !FormGradients->isVisible()) W.findChild<QAction*>(QStringLiteral("MenuGradienti1"))->trigger();
        QApplication::processEvents();
        ASSERT_TRUE(FormGradients && FormGradients->isVisible());
        TZarvo_ToolWindow* gradients = FormGradients;
        const std::vector<TZarvo_ToolWindow*> column = {W.FormTools, W.FormLayers, gradients};
        for (TZarvo_ToolWindow* f : column) EXPECT_TRUE(f->RolledDown) << f->ClassName() << " in the large window";

        // Smaller: windows roll up to make room, and no state is written.
        resize(W, QSize(1000, 620));
        int rolled = 0;
        for (TZarvo_ToolWindow* f : column) rolled += !f->RolledDown;
        EXPECT_GT(rolled, 0);
        for (TZarvo_ToolWindow* f : column) EXPECT_TRUE(kept(f->ClassName().c_str())) << f->ClassName();
        // Larger again: all roll down at once.
        resize(W, QSize(1500, 1180));
        for (TZarvo_ToolWindow* f : column) EXPECT_TRUE(f->RolledDown) << f->ClassName() << " after growing";

        // The user rolls the layers window up with its button: kept through a resize and in the settings.
        const QPoint button = W.FormLayers->SpeedButton_roll->mapTo(W.FormLayers, W.FormLayers->SpeedButton_roll->rect().center());
        QTest::mouseClick(W.FormLayers->windowHandle(), Qt::LeftButton, {}, button);
        QApplication::processEvents();
        EXPECT_FALSE(W.FormLayers->RolledDown);
        resize(W, QSize(1000, 620));
        resize(W, QSize(1550, 1190));
        EXPECT_FALSE(W.FormLayers->RolledDown) << "the user's roll was undone";
        EXPECT_FALSE(kept("TFormLayers"));
        resize(W, QSize(1000, 620));
      },
      1920, 1200);
  // The next start: the windows rolled for room come back rolled down, the user's roll stays.
  RunProgram(
      [&](TFormMain_Zarvo& W) {
        W.show();
        Open(W, {photo});
        ASSERT_TRUE(QTest::qWaitFor([&] { return W.FormTools && W.FormTools->isVisible(); }, 3000));
        // The gradients window was showing at the end: it comes back with the others.
        ASSERT_TRUE(FormGradients && FormGradients->isVisible());
        resize(W, QSize(1500, 1180));
        EXPECT_TRUE(FormGradients->RolledDown);
        EXPECT_TRUE(W.FormTools->RolledDown);
        EXPECT_TRUE(kept("TFormGradients"));
        EXPECT_TRUE(kept("TFormTools"));
        EXPECT_FALSE(kept("TFormLayers"));
      },
      1920, 1200);
}

// A first start (fresh settings) at the default window size: View > Gradients opens the window rolled down,
// its presets in sight; room is made by rolling another window of the column, none covers another.
TEST_F(FloatingWindowsTest, GradientsOpensUnrolledOnAFirstStart) {
  const std::string photo = Picture("photo.png", qRgb(200, 200, 200), 400, 300);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {photo});
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.FormTools && W.FormTools->isVisible(); }, 3000));
    QApplication::processEvents();
    // Only the tools and layers windows stand in the column of a first start.
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* f = dynamic_cast<TZarvo_ToolWindow*>(t); f && f->isVisible() && f != W.FormTools && f != W.FormLayers)
        QTest::mouseClick(f->SpeedButton_Close, Qt::LeftButton);
    QApplication::processEvents();
    TriggerAction(W, "MenuGradienti1");
    QApplication::processEvents();
    ASSERT_TRUE(FormGradients && FormGradients->isVisible());
    TFormGradients* g = FormGradients;
    EXPECT_TRUE(g->RolledDown);
    EXPECT_GE(g->height(), g->RolledDownHeight) << "rolled up to " << g->height();
    // The presets are inside the window's visible height.
    ASSERT_TRUE(g->Panel_GradientList->isVisible());
    const QRect presets(g->Panel_GradientList->mapTo(g, QPoint(0, 0)), g->Panel_GradientList->size());
    EXPECT_TRUE(g->rect().contains(presets)) << "presets cut off at " << g->height();
    // Nothing was written as the user's roll.
    EXPECT_TRUE(Reg_ReadBool("TFormGradients", "rolled_down", true));
    std::vector<QRect> placed;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* f = dynamic_cast<TZarvo_ToolWindow*>(t); f && f->isVisible()) {
        const QRect r = f->frameGeometry();
        for (const QRect& o : placed) EXPECT_FALSE(r.intersects(o)) << f->ClassName() << " over another";
        placed.push_back(r);
      }
  });
}
