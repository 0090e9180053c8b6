// What a person types and clicks while the program is busy or a window of it is open, delivered as
// the window system delivers it: keys typed faster than a long edit runs, a second start handing
// over a file while the save dialog is open, and the windows that hold the main window closed in
// every way there is.
#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <thread>

#include "AppTestEnv.h"
#include "App_SingleInstance.h"
#include "WindowSystemInput.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "platform/Messages.h"
#include "ui/main/FormMain_CommandTable.h"
#include "ui/main/FormTools.h"
#include "ui/main/UICommon.h"

namespace {

using BusyWindowInputTest = AppTestEnv;

constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

bool BusyActionEnabled(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  return a && a->isEnabled();
}

// A click of the left button on a widget of a top-level window, through the window.
void BusyClickInWindow(QWidget* Top, QWidget* Target) {
  QTest::mouseClick(Top->windowHandle(), Qt::LeftButton, Qt::NoModifier, Target->mapTo(Top, Target->rect().center()));
}

TForm_Save* BusyOpenSaveDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<TForm_Save*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Types the whole path into the save dialog's name box and clicks Save, all through its window.
void BusySaveThroughDialogWindow(TForm_Save* F, const std::string& Path) {
  QWindow* win = F->windowHandle();
  BusyClickInWindow(F, F->Edit_Name);
  QTest::keyClick(win, Qt::Key_A, kCtrl);
  for (char c : Path) QTest::keyClick(win, c);
  ASSERT_EQ(F->Edit_Name->text().toStdString(), Path);
  BusyClickInWindow(F, F->Button_Save);
}

// Escape typed into the window once it has the focus, as a person closes it.
void BusyCloseByEscape(QWidget* Top) {
  Top->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Top));
  QTest::keyClick(Top->windowHandle(), Qt::Key_Escape);
}

// Runs the event loop until the sentinel window got the key queued after the others: every key
// queued before it has been delivered by then.
struct TBusySentinel : QWindow {
  bool Got = false;
  void keyPressEvent(QKeyEvent*) override { Got = true; }
};

TEST_F(BusyWindowInputTest, RotateUndoNegativeTypedFasterThanTheyRunGiveTheNegativeUnturned) {
  // Large enough that the undo copy of the turn is still being written when the undo comes.
  constexpr int PW = 4000, PH = 3000;
  QImage img(PW, PH, QImage::Format_RGB32);
  for (int y = 0; y < PH; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < PW; ++x) row[x] = qRgb(x * 255 / (PW - 1), y * 255 / (PH - 1), (x * 7 + y * 3) & 255);
  }
  const std::string photo = root_ + "pictures/large.png";
  ASSERT_TRUE(img.save(QString::fromStdString(photo), "PNG", 100));
  const std::string out = root_ + "documents/out.png";

  RunProgram([&](TFormMain_Zarvo& W) {
    // A window of the test's own that never takes the focus: it only marks the end of the keys.
    TBusySentinel sentinel;
    sentinel.setFlags(Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    sentinel.resize(10, 10);
    sentinel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sentinel));
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    Open(W, {photo});
    ASSERT_TRUE(CurOutput);
    WaitForBackgroundSaves();
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    // Rotate right, Undo, Negative, typed at once.
    QueueKeys(W.windowHandle(), {{Qt::Key_F2, kCtrl}, {Qt::Key_Z, kCtrl}, {Qt::Key_F5, kCtrl}});
    QueueKeys(&sentinel, {{Qt::Key_Space, Qt::NoModifier}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel.Got; }, 120000));
    sentinel.hide();
    WaitForBackgroundSaves();
    QTest::qWait(100);
    WaitForBackgroundSaves();

    // The picture: the negative of the photo, not turned.
    const TBitmap& bg = *CurOutput->Back_BMP();
    ASSERT_EQ(bg.Width(), PW);
    ASSERT_EQ(bg.Height(), PH);
    int64_t wrong = 0;
    for (int y = 0; y < PH; ++y) {
      const auto* p = static_cast<const uint8_t*>(bg.ScanLine(y));
      const auto* o = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      for (int x = 0; x < PW; ++x, p += 3)
        wrong += p[2] != 255 - qRed(o[x]) || p[1] != 255 - qGreen(o[x]) || p[0] != 255 - qBlue(o[x]);
    }
    EXPECT_EQ(wrong, 0) << "pixels that are not the photo's negative";
    // The read-outs say the same, and the history is the one the three commands give.
    W.Display_Update(false, false);
    EXPECT_EQ(W.CurrentProject->Proj_Width, PW);
    EXPECT_EQ(W.CurrentProject->Proj_Height, PH);
    EXPECT_NE(W.StatusBar1_Panel0->text().toStdString().find(std::to_string(PW) + " X " + std::to_string(PH)), std::string::npos)
        << W.StatusBar1_Panel0->text().toStdString();
    ASSERT_TRUE(W.FormTools);
    EXPECT_EQ(W.FormTools->Label_WorkAreaSize->Label()->text().toStdString(),
              "Work Area = " + std::to_string(PW) + " x " + std::to_string(PH));
    EXPECT_TRUE(BusyActionEnabled(W, "Undo2"));
    EXPECT_FALSE(BusyActionEnabled(W, "Redo2"));

    // Saved, the file is that picture.
    QTest::keyClick(W.windowHandle(), Qt::Key_S, kCtrl);
    TForm_Save* f = BusyOpenSaveDialog();
    ASSERT_NE(f, nullptr) << "the save dialog did not open";
    BusySaveThroughDialogWindow(f, out);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(out); }, 60000));
    BusyCloseByEscape(f);
    QImage saved(QString::fromStdString(out));
    ASSERT_EQ(saved.size(), QSize(PW, PH));
    int64_t wrongSaved = 0;
    for (int y = 0; y < PH; ++y)
      for (int x = 0; x < PW; ++x) {
        const QRgb s = saved.pixel(x, y), o = img.pixel(x, y);
        wrongSaved += qRed(s) != 255 - qRed(o) || qGreen(s) != 255 - qGreen(o) || qBlue(s) != 255 - qBlue(o);
      }
    EXPECT_EQ(wrongSaved, 0) << "pixels of the saved file that are not the photo's negative";
  });
}

TEST_F(BusyWindowInputTest, AFileHandedOverWhileTheSaveDialogIsOpenWaitsAndTheSaveStaysWithItsPicture) {
  const std::string a = Picture("a.png", qRgb(200, 30, 30), 64, 48);
  const std::string b = Picture("b.png", qRgb(30, 30, 200), 40, 30);
  const std::string out = root_ + "documents/saved.png";
  const std::string socket = root_ + "instance.sock";
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    Open(W, {a});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    TZarvo_Project* first = ProjectsShell->Proj(0);

    QTest::keyClick(W.windowHandle(), Qt::Key_S, kCtrl);
    TForm_Save* f = BusyOpenSaveDialog();
    ASSERT_NE(f, nullptr) << "the save dialog did not open";

    // The second start, from a process of its own in life: here a thread, answered by the socket.
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread second([&] {
      answered = TSingleInstance::SingleInstance_SendFiles(socket, {b}, 5000);
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    second.join();
    EXPECT_TRUE(answered);
    QTest::qWait(300);
    EXPECT_EQ(ProjectsShell->Numproj(), 1) << "a picture was opened behind the open save dialog";

    BusySaveThroughDialogWindow(f, out);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(out); }, 10000));
    BusyCloseByEscape(f);
    ASSERT_TRUE(QTest::qWaitFor([] { return ProjectsShell->Numproj() == 2; }, 5000))
        << "the handed-over file was not opened once the dialog closed";

    // The file holds the first picture, which took the name and counts as saved.
    QImage saved(QString::fromStdString(out));
    ASSERT_EQ(saved.size(), QSize(64, 48));
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        wrong += saved.pixel(x, y) != (x == 0 && y == 0 ? qRgb(1, 2, 3) : qRgb(200, 30, 30));
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(first->FileName_Current(), out);
    EXPECT_TRUE(first->Saved_Status.Contains(ps_SavedToFile));
    // The handed-over one keeps its own name and was never saved.
    TZarvo_Project* handed = ProjectsShell->Proj(1);
    EXPECT_EQ(handed->FileName_Current(), b);
    EXPECT_TRUE(handed->FileName_FirstSaved.empty()) << "saved as " << handed->FileName_FirstSaved;
    EXPECT_EQ(W.PageControl_Projects->tabText(1).toStdString().find("saved"), std::string::npos);
    EXPECT_NE(W.PageControl_Projects->tabText(1).toStdString().find("b.png"), std::string::npos);
  });
}

TEST_F(BusyWindowInputTest, AFileHandedOverWhileACommandWaitsForItsWorkOpensAfterTheCommand) {
  const std::string a = Picture("a.png", qRgb(200, 30, 30));
  const std::string b = Picture("b.png", qRgb(30, 30, 200));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    // A command waiting for a background save pumps messages as it does: the second start is
    // answered from inside the wait, and its file must not open there.
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread second([&] {
      answered = TSingleInstance::SingleInstance_SendFiles(root_ + "instance.sock", {b}, 5000);
      done = true;
    });
    while (!done) ProcessMessages();
    second.join();
    EXPECT_TRUE(answered);
    for (int i = 0; i < 30; ++i) {
      ProcessMessages();
      QThread::msleep(10);
    }
    EXPECT_EQ(ProjectsShell->Numproj(), 1) << "a file was opened inside a command's wait";
    EXPECT_EQ(W.CurrentProject->FileName_Current(), a);
    // Back in the event loop, it opens.
    ASSERT_TRUE(QTest::qWaitFor([] { return ProjectsShell->Numproj() == 2; }, 5000));
    EXPECT_EQ(ProjectsShell->Proj(1)->FileName_Current(), b);
  });
}

bool BusyMenusEnabled(TFormMain_Zarvo& W) {
  if (!W.isEnabled() || !W.menuBar()->isEnabled()) return false;
  for (QAction* a : W.menuBar()->actions())
    if (!a->isEnabled()) return false;
  return true;
}

QWidget* BusyVisibleTopLevel(const char* ObjectName) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == QLatin1String(ObjectName)) return w;
  return nullptr;
}

QPushButton* BusyCancelButton(QWidget* Form) {
  for (QPushButton* b : Form->findChildren<QPushButton*>())
    if (b->isVisible() && b->text().remove(QLatin1Char('&')) == QStringLiteral("Cancel")) return b;
  return nullptr;
}

TEST_F(BusyWindowInputTest, EveryWindowThatHoldsTheMainWindowGivesItBackHoweverItCloses) {
  const std::string photo = Picture("photo.png", qRgb(120, 160, 90), 80, 60);
  struct Win {
    const char* Name;
    std::function<void(TFormMain_Zarvo&)> Open;
    bool Modal = false;
  };
  const std::vector<Win> windows{
      {"FormCorrections", [](TFormMain_Zarvo& W) { W.OpenRegulationDialog(1); }},
      {"FormFilters", [](TFormMain_Zarvo& W) { W.openfilterbrowser(1); }},
      {"FormTransformations", [](TFormMain_Zarvo& W) { W.OpenTransformationdialog(5); }},
      {"FormResizeRescale", [](TFormMain_Zarvo& W) { W.Modifica1Click(); }},
      {"FormFilters_LightStudio", [](TFormMain_Zarvo& W) { DialogLaunchers().LightStudio(W, -1); }},
      {"Form_Save", [](TFormMain_Zarvo& W) { QTest::keyClick(W.windowHandle(), Qt::Key_S, kCtrl); }},
      {"FormSelectionTransform", [](TFormMain_Zarvo& W) { W.SelectionTransform_Open(); }},
      {"FormObjectsFactory", [](TFormMain_Zarvo& W) { W.TextMemo1Click(); }},
      {"FormPrintPicture", [](TFormMain_Zarvo& W) { W.MenuItem_File_PrintClick(); }},
      {"FormWebGallery", [](TFormMain_Zarvo& W) { W.MenuItem_File_WebAlbumClick(); }},
      {"FormNewProject", [](TFormMain_Zarvo& W) { W.MenuItem_File_New_BlankClick(); }, true},
      {"FormLayerAlphaChannel", [](TFormMain_Zarvo& W) { W.OpenAlphaChannelEditor(0); }},
  };
  enum class By { Escape, Cancel, CloseButton };
  RunProgram([&](TFormMain_Zarvo& W) {
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrNo; };
    Open(W, {photo});
    ASSERT_TRUE(CurOutput);
    // A layer, for the alpha channel window.
    OnNextModal([](QWidget* Dlg) { static_cast<QDialog*>(Dlg)->accept(); });
    QAction* blank = W.findChild<QAction*>(QStringLiteral("BlankLayer1"));
    ASSERT_NE(blank, nullptr);
    blank->trigger();
    ASSERT_EQ(CurOutput->ActiveLayer(), 1);
    for (By by : {By::Escape, By::Cancel, By::CloseButton})
      for (const Win& win : windows) {
        const char* how = by == By::Escape ? "Escape" : by == By::Cancel ? "Cancel" : "close button";
        SCOPED_TRACE(std::string(win.Name) + " closed by " + how);
        W.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
        bool held = false, closed = false;
        auto close = [&](QWidget* F) {
          QPointer<QWidget> form = F;
          held = !BusyMenusEnabled(W);
          if (by == By::Escape) {
            BusyCloseByEscape(F);
          } else if (by == By::Cancel) {
            QPushButton* cancel = BusyCancelButton(F);
            // A window without Cancel (the save, print and album windows) has its close button.
            if (cancel)
              BusyClickInWindow(F, cancel);
            else
              CloseByWindowManager(F->windowHandle());
          } else {
            CloseByWindowManager(F->windowHandle());
          }
          // Some windows free themselves as they close.
          (void)QTest::qWaitFor([&] { return !form || !form->isVisible(); }, 2000);
          closed = !form || !form->isVisible();
        };
        if (win.Modal) {
          OnNextModal(close);
          win.Open(W);
        } else {
          win.Open(W);
          QWidget* f = BusyVisibleTopLevel(win.Name);
          ASSERT_NE(f, nullptr) << "the window did not open";
          ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
          close(f);
        }
        QTest::qWait(20);
        EXPECT_TRUE(held) << "the window did not hold the main window while open";
        EXPECT_TRUE(closed) << "the window did not close";
        EXPECT_TRUE(BusyMenusEnabled(W)) << "the main window's menus stayed disabled";
      }
  });
}

}  // namespace
