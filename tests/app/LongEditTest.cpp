// One-click edits that take seconds, as the window system brings their keys: the window shows that
// it works and keeps painting, and a second start of the program meanwhile (the real program, in a
// process of its own) hands its file over once and ends. A test hook makes the edit long on a small
// picture.
#include <QAction>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProgressBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QPointer>
#include <QWindow>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "AppTestEnv.h"
#include "App_SingleInstance.h"
#include "SlowLongEdit.h"
#include "WindowSystemInput.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/dialogs/FrmProgress.h"
#include "ui/dialogs/FrmSave.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "ui/main/FormLayers.h"
#include "ui/main/LongWork.h"
#include "ui/dialogs/FrmFilters.h"
#include "ui/dialogs/PreviewDialogCommon.h"
#include "effects/pixlib.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class LongEditTest : public AppTestEnv {
protected:
  void TearDown() override {
    LongWork_TestHook = nullptr;
    AppTestEnv::TearDown();
  }
  // A picture whose every pixel differs from its neighbours.
  std::string Gradient(const std::string& Name, int W, int H) {
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) img.setPixel(x, y, qRgb(x * 255 / (W - 1), y * 255 / (H - 1), (x * 7 + y * 3) & 255));
    const std::string path = root_ + "pictures/" + Name;
    EXPECT_TRUE(img.save(QString::fromStdString(path), "PNG"));
    return path;
  }
  // The program the build made, beside the test programs' folder.
  static std::string ProgramPath() {
    std::error_code ec;
    const fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (const fs::path& p : {dir / "lumigrafter", dir / ".." / "src" / "app" / "lumigrafter"})
      if (fs::exists(p, ec)) return p.lexically_normal().string();
    return {};
  }
};

// A long edit as the user starts it, and the picture it must give.
struct TLongEditCase {
  const char* Name;
  // Queues the input that starts the edit (a dialog may be opened first); returns the window that
  // got it.
  std::function<QWindow*(TFormMain_Zarvo& W)> Start;
  // After the edit: what ends the command (e.g. "Ok" of its dialog).
  std::function<void(TFormMain_Zarvo& W)> Finish;
  // The same edit done directly on the picture as it was before.
  std::function<void(TBitmap& Picture)> Expected;
  // Before the edit, with its own long work at full speed: what the user did first.
  std::function<void(TFormMain_Zarvo& W)> Prepare = nullptr;
};

// The active layer's picture before the edit, for the cases that change a layer.
TBitmap gLayerBefore;

// Layer > New From > Background, as a click on the menu item gives it, and its end awaited.
void NewLayerFromBackground(TFormMain_Zarvo& W) {
  TriggerAction(W, "FromBackground1");
  ASSERT_TRUE(QTest::qWaitFor([] { return !LongWork_Running() && CurOutput->ImgLayers_Count() == 1; }, 30000));
  WaitForBackgroundSaves();
  Layer_GetBitmap(false, 1, gLayerBefore);
}

void PrintTo(const TLongEditCase& C, std::ostream* Os) { *Os << C.Name; }

// The centre of a button in its window's coordinates.
QPoint CentreInWindow(QWidget* W) { return W->mapTo(W->window(), W->rect().center()); }

const TLongEditCase kLongEdits[] = {
    {"Negative (Ctrl+F5)",
     [](TFormMain_Zarvo& W) {
       QueueKeys(W.windowHandle(), {{Qt::Key_F5, Qt::ControlModifier}});
       return W.windowHandle();
     },
     nullptr,
     [](TBitmap& B) {
       // The plain formula: every channel becomes 255 minus itself.
       for (int y = 0; y < B.Height(); ++y) {
         auto* p = static_cast<uint8_t*>(B.ScanLine(y));
         for (int x = 0; x < B.Width() * 3; ++x) p[x] = uint8_t(255 - p[x]);
       }
     }},
    {"Filters dialog Apply (Sepia), then Ok",
     [](TFormMain_Zarvo& W) -> QWindow* {
       W.openfilterbrowser(4014);
       TFormFilters* f = PreviewDialog_Instance<TFormFilters>().data();
       if (!f || !f->isVisible()) return nullptr;
       // As right after a slider was dragged: the preview refresh is still due.
       f->Timer_RefreshPreview->start();
       QueueClick(f->windowHandle(), CentreInWindow(f->btnApply));
       return f->windowHandle();
     },
     [](TFormMain_Zarvo&) {
       TFormFilters* f = PreviewDialog_Instance<TFormFilters>().data();
       ASSERT_TRUE(f && f->isVisible()) << "the dialog closed during the edit";
       ASSERT_TRUE(f->BitBtn2->isEnabled()) << "nothing was applied";
       QueueClick(f->windowHandle(), CentreInWindow(f->BitBtn2));
       EXPECT_TRUE(QTest::qWaitFor([] { return !PreviewDialog_Instance<TFormFilters>() ||
                                               !PreviewDialog_Instance<TFormFilters>()->isVisible(); },
                                   10000));
     },
     [](TBitmap& B) { Tmypix().sepiaclassic(B, 0, 0, B.Width(), B.Height()); }},
    {"Layer New From Background",
     [](TFormMain_Zarvo& W) {
       // A click on the menu item: its action, triggered once the event loop runs.
       QTimer::singleShot(0, &W, [&W] { TriggerAction(W, "FromBackground1"); });
       return W.windowHandle();
     },
     [](TFormMain_Zarvo&) {
       // The background stays; the new active layer holds its pixels, wholly opaque.
       ASSERT_EQ(CurOutput->ImgLayers_Count(), 1);
       ASSERT_EQ(CurOutput->ActiveLayer(), 1);
       TBitmap layer;
       Layer_GetBitmap(false, 1, layer);
       const TBitmap& bg = *CurOutput->Back_BMP();
       ASSERT_EQ(layer.Width(), bg.Width());
       ASSERT_EQ(layer.Height(), bg.Height());
       ASSERT_EQ(layer.PixelFormat(), pf32bit);
       int wrong = 0;
       for (int y = 0; y < bg.Height(); ++y) {
         const auto* l = static_cast<const uint8_t*>(layer.ScanLine(y));
         const auto* b = static_cast<const uint8_t*>(bg.ScanLine(y));
         for (int x = 0; x < bg.Width(); ++x)
           wrong += l[4 * x] != b[3 * x] || l[4 * x + 1] != b[3 * x + 1] || l[4 * x + 2] != b[3 * x + 2] ||
                    l[4 * x + 3] != AlphaConst;
       }
       EXPECT_EQ(wrong, 0) << "pixels of the layer that are not the background's";
     },
     [](TBitmap&) {}},
    {"Layers window Width step down",
     [](TFormMain_Zarvo& W) -> QWindow* {
       QSpinBox* box = W.FormLayers->IntEdit_ImgLayer_Width;
       if (!box->isVisible() || !box->isEnabled()) return nullptr;
       box->window()->activateWindow();
       box->setFocus(Qt::OtherFocusReason);
       QueueKeys(box->window()->windowHandle(), {{Qt::Key_Down, Qt::NoModifier}});
       return box->window()->windowHandle();
     },
     [](TFormMain_Zarvo&) {
       // One pixel narrower, the height following the kept ratio: the layer's picture resampled.
       const int32_t w = gLayerBefore.Width() - 1;
       const int32_t h = static_cast<int32_t>(std::lrint(double(gLayerBefore.Height()) * w / gLayerBefore.Width()));
       ASSERT_EQ(CurOutput->Img_Layer(1)->w(), w);
       ASSERT_EQ(CurOutput->Img_Layer(1)->h(), h);
       TBitmap expected;
       expected.Assign(gLayerBefore);
       Bitmap_Resample(expected, w, h, 5);
       TBitmap layer;
       Layer_GetBitmap(false, 1, layer);
       ASSERT_EQ(layer.Width(), w);
       ASSERT_EQ(layer.Height(), h);
       int wrong = 0;
       for (int y = 0; y < h; ++y) wrong += std::memcmp(layer.ScanLine(y), expected.ScanLine(y), size_t(w) * 4) != 0;
       EXPECT_EQ(wrong, 0) << "rows of the layer that are not its picture resampled";
     },
     [](TBitmap&) {},
     [](TFormMain_Zarvo& W) {
       if (!W.FormLayers->isVisible()) TriggerAction(W, "LayersWindow1");
       ASSERT_TRUE(W.FormLayers->isVisible());
       W.FormLayers->RollTheFormDown();
       NewLayerFromBackground(W);
       QApplication::processEvents();
     }},
    {"Merge with Background",
     [](TFormMain_Zarvo& W) {
       QTimer::singleShot(0, &W, [&W] { TriggerAction(W, "MergewithBackground1"); });
       return W.windowHandle();
     },
     [](TFormMain_Zarvo&) { EXPECT_FALSE(CurOutput->Img_Layer(1)->Visible()) << "the merged layer still shows"; },
     [](TBitmap& B) {
       // The layer, the background's negative and wholly opaque, covers it.
       for (int y = 0; y < B.Height(); ++y) {
         auto* p = static_cast<uint8_t*>(B.ScanLine(y));
         for (int x = 0; x < B.Width() * 3; ++x) p[x] = uint8_t(255 - p[x]);
       }
     },
     [](TFormMain_Zarvo& W) {
       NewLayerFromBackground(W);
       // Negative (Ctrl+F5) on the new layer.
       QueueKeys(W.windowHandle(), {{Qt::Key_F5, Qt::ControlModifier}});
       ASSERT_TRUE(QTest::qWaitFor(
           [] {
             TBitmap l;
             Layer_GetBitmap(false, 1, l);
             return !LongWork_Running() && l.PixelColor(0, 0) != CurOutput->Back_BMP()->PixelColor(0, 0);
           },
           30000))
           << "the layer did not turn negative";
       WaitForBackgroundSaves();
     }},
};

class LongEditCases : public LongEditTest, public ::testing::WithParamInterface<TLongEditCase> {};

TEST_P(LongEditCases, ShowsProgressAndTheBusyCursorKeepsPaintingAndGivesThePicture) {
  const TLongEditCase& c = GetParam();
  constexpr int PW = 90, PH = 60;
  const std::string photo = Gradient("photo.png", PW, PH);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    Open(W, {photo});
    ASSERT_TRUE(CurOutput);
    WaitForBackgroundSaves();
    if (c.Prepare) c.Prepare(W);
    if (HasFatalFailure()) return;
    TBitmap expected;
    expected.Assign(*CurOutput->Back_BMP());
    expected.SetPixelFormat(pf24bit);
    c.Expected(expected);
    TSlowEdits slow(10);
    TPaintCounter paints;
    W.Image1->installEventFilter(&paints);
    QPointer<QWindow> target;
    // Looked at from the window's own thread: a timer runs only while the window keeps working.
    bool sawProgress = false, sawBusyCursor = false, progressTookFocus = false, triedClose = false;
    int paintsWhileBusy = 0;
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (!slow.Started || slow.Release) return;
      if (FormProgress && FormProgress->isVisible()) {
        sawProgress = true;
        progressTookFocus = progressTookFocus || QApplication::activeWindow() == FormProgress.data();
      }
      if (const QCursor* c = QApplication::overrideCursor(); c && c->shape() == Qt::WaitCursor) sawBusyCursor = true;
      if (sawProgress) {
        // The window manager's close button of the window that runs the edit: refused meanwhile
        // (for the main window the dialogs' answer is not what this looks at).
        if (!triedClose && target && target != W.windowHandle()) {
          triedClose = true;
          CloseByWindowManager(target);
        }
        // Something asks for a repaint (as an uncovered window does): it must be painted now.
        W.Image1->update();
        if (++paintsWhileBusy > 5 && paints.N > 3) slow.Release = true;
      }
    });
    look.start();
    paints.N = 0;
    target = c.Start(W);
    ASSERT_TRUE(target) << "the edit could not be started";
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.Started.load(); }, 10000)) << "the edit did not start";
    const bool ended = QTest::qWaitFor([&] { return !LongWork_Running() && slow.Started; }, 90000);
    slow.Release = true;
    look.stop();
    W.Image1->removeEventFilter(&paints);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(sawBusyCursor) << "no busy cursor while the edit ran";
    EXPECT_TRUE(sawProgress) << "no progress window while the edit ran";
    EXPECT_GT(paints.N, 3) << "the window did not paint while the edit ran";
    EXPECT_FALSE(progressTookFocus) << "the progress window took the focus from the window";
    if (target != W.windowHandle()) EXPECT_TRUE(triedClose) << "the dialog's close was not tried during the edit";
    // Over: the progress window and the busy cursor are gone.
    QTest::qWait(50);
    EXPECT_TRUE(FormProgress.isNull());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    if (c.Finish) c.Finish(W);
    WaitForBackgroundSaves();
    const TBitmap& bg = *CurOutput->Back_BMP();
    ASSERT_EQ(bg.Width(), expected.Width());
    ASSERT_EQ(bg.Height(), expected.Height());
    int wrong = 0;
    for (int y = 0; y < bg.Height(); ++y)
      wrong += std::memcmp(bg.ScanLine(y), expected.ScanLine(y), size_t(bg.Width()) * 3) != 0;
    EXPECT_EQ(wrong, 0) << "rows that differ from the same edit done directly";
  });
}

INSTANTIATE_TEST_SUITE_P(Edits, LongEditCases, ::testing::ValuesIn(kLongEdits),
                         [](const ::testing::TestParamInfo<TLongEditCase>& I) {
                           std::string n;
                           for (const char* p = I.param.Name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n;
                         });

// Strong Noise (Shift+F8) runs; a second start with another picture comes a moment later, as the
// shell starts it: the program the build made, in a process of its own. It must end by itself while
// the edit still runs, and its picture opens once, after the edit.
TEST_F(LongEditTest, ASecondStartDuringALongEditOpensItsFileOnceAndEnds) {
  const std::string program = ProgramPath();
  ASSERT_FALSE(program.empty()) << "the program (src/app/lumigrafter) is not built";
  const std::string a = Picture("a.png", qRgb(200, 30, 30), 64, 48);
  const std::string b = Picture("b.png", qRgb(30, 30, 200), 40, 30);
  const std::string run = root_ + "run";
  fs::create_directories(run);
  ::chmod(run.c_str(), 0700);
  // The socket the second start looks for in its runtime folder.
  serverName_ = run + "/zarvo-lumigrafter-" + SingleInstance_MutexName;
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    WaitForBackgroundSaves();
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    TSlowEdits slow(45);
    pid_t child = 0;
    bool exitedDuringEdit = false;
    int status = -1;
    std::thread second([&] {
      for (int i = 0; i < 3000 && !slow.Started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::vector<std::string> envText;
      for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
            std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
          envText.push_back(*e);
      envText.push_back("XDG_RUNTIME_DIR=" + run);
      envText.push_back("QT_QPA_PLATFORM=offscreen");
      envText.push_back("ASAN_OPTIONS=detect_leaks=0");
      std::vector<char*> envp;
      for (std::string& e : envText) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string arg0 = program, arg1 = b;
      char* argv[] = {arg0.data(), arg1.data(), nullptr};
      if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) child = 0;
      // A start that does not end within 40 s has become a program of its own.
      for (int i = 0; child > 0 && i < 4000; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) {
          exitedDuringEdit = !slow.Release;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      slow.Release = true;
    });
    QTest::keyClick(W.windowHandle(), Qt::Key_F8, Qt::ShiftModifier);
    second.join();
    bool stillRunning = false;
    if (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
      stillRunning = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    ASSERT_GT(child, 0) << "the second start could not be started";
    EXPECT_FALSE(stillRunning) << "the second start became a program of its own";
    EXPECT_TRUE(exitedDuringEdit) << "the second start did not end while the edit ran";
    if (!stillRunning) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    // Once the edit is over its picture opens, once.
    EXPECT_TRUE(QTest::qWaitFor([] { return ProjectsShell->Numproj() >= 2; }, 10000));
    QTest::qWait(1500);
    int opened = 0;
    for (int32_t i = 0; i < ProjectsShell->Numproj(); ++i) opened += ProjectsShell->Proj(i)->FileName_Current() == b;
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ProjectsShell->Numproj(), 2);
    // The edit went to the first picture: a flat colour stays that colour under noise removal.
    if (W.Project_MakeCurrent(ProjectsShell->Proj(0))) {
      WaitForBackgroundSaves();
      EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(20, 20), RGB(200, 30, 30));
    }
  });
}


// A window of the test's own that never takes the focus: a key queued for it after others marks
// that those have all been delivered.
struct TOpenSentinel : QWindow {
  bool Got = false;
  void keyPressEvent(QKeyEvent*) override { Got = true; }
};

// The picture of a project as it is now: its size and its top-left pixel (a turn moves it).
struct TProjectPicture {
  int W = 0, H = 0;
  TColor TopLeft = 0;
};
TProjectPicture PictureOf(TFormMain_Zarvo& W, int32_t Index) {
  if (!W.Project_MakeCurrent(ProjectsShell->Proj(Index))) return {};
  WaitForBackgroundSaves();
  const TBitmap& bg = *CurOutput->Back_BMP();
  return {bg.Width(), bg.Height(), bg.PixelColor(0, 0) & 0xFFFFFF};
}

// A picture that takes long to open: the window keeps painting and shows the progress, as for a
// long edit, and the picture is the file's.
TEST_F(LongEditTest, TheWindowPaintsAndShowsProgressWhileAPictureOpens) {
  constexpr int PW = 90, PH = 60;
  const std::string photo = Gradient("photo.png", PW, PH);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    TSlowEdits slow(30);
    TPaintCounter paints;
    QWidget* area = W.centralWidget();
    area->installEventFilter(&paints);
    bool sawProgress = false;
    int asked = 0;
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (!slow.Started || slow.Release) return;
      if (FormProgress && FormProgress->isVisible()) sawProgress = true;
      // Something asks for a repaint (as an uncovered window does): it must be painted now.
      area->update();
      if (sawProgress && ++asked > 5 && paints.N > 3) slow.Release = true;
    });
    look.start();
    Open(W, {photo});
    look.stop();
    area->removeEventFilter(&paints);
    EXPECT_TRUE(slow.Started) << "the open did not run as a long edit";
    EXPECT_TRUE(sawProgress) << "no progress window while the picture opened";
    EXPECT_GT(paints.N, 3) << "the window did not paint while the picture opened";
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    WaitForBackgroundSaves();
    const TBitmap& bg = *CurOutput->Back_BMP();
    ASSERT_EQ(bg.Width(), PW);
    ASSERT_EQ(bg.Height(), PH);
    const QImage img(QString::fromStdString(photo));
    int wrong = 0;
    for (int y = 0; y < PH; ++y)
      for (int x = 0; x < PW; ++x) {
        const QRgb o = img.pixel(x, y);
        wrong += bg.PixelColor(x, y) != RGB(qRed(o), qGreen(o), qBlue(o));
      }
    EXPECT_EQ(wrong, 0) << "pixels that are not the file's";
    QTest::qWait(50);
    EXPECT_TRUE(FormProgress.isNull());
  });
}

// Save Zarvo Project (Ctrl+Alt+S) and Save Picture to File (Ctrl+S, the program's own dialog), as
// the window system brings their keys: each runs as a long edit (made long here on a small picture)
// with the busy cursor and the progress, the window painting meanwhile, and gives what it must: the
// project file holds the picture pixel for pixel, and the dialog shows the picture itself.
TEST_F(LongEditTest, SavingAProjectAndOpeningTheSaveDialogKeepTheWindowPainting) {
  constexpr int PW = 90, PH = 60;
  const std::string photo = Gradient("photo.png", PW, PH);
  const std::string project = root_ + "pictures/saved.zlp";
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {photo});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    WaitForBackgroundSaves();
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
      return project;
    };
    const QImage img(QString::fromStdString(photo));
    auto wrongPixels = [&](const TBitmap& B) {
      if (B.Width() != PW || B.Height() != PH) return PW * PH;
      int wrong = 0;
      for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
          const QRgb o = img.pixel(x, y);
          wrong += (B.PixelColor(x, y) & 0xFFFFFF) != RGB(qRed(o), qGreen(o), qBlue(o));
        }
      return wrong;
    };
    struct TCommand {
      const char* Name;
      int Key;
      Qt::KeyboardModifiers Modifiers;
    };
    for (const TCommand& c : {TCommand{"Save Zarvo Project", Qt::Key_S, Qt::ControlModifier | Qt::AltModifier},
                              TCommand{"Save Picture to File", Qt::Key_S, Qt::ControlModifier}}) {
      SCOPED_TRACE(c.Name);
      const TLongEditSeen seen =
          WatchLongEdit(W.Image1, nullptr, [&] { QueueKeys(W.windowHandle(), {{c.Key, c.Modifiers}}); });
      ASSERT_TRUE(seen.Started) << "the command did not run as a long edit";
      ASSERT_TRUE(seen.Ended);
      EXPECT_TRUE(seen.BusyCursor) << "no busy cursor while it ran";
      EXPECT_TRUE(seen.Progress) << "no progress window while it ran";
      EXPECT_GT(seen.Paints, 3) << "the window did not paint while it ran";
      EXPECT_FALSE(seen.ProgressTookFocus) << "the progress window took the focus";
      QTest::qWait(50);
      EXPECT_TRUE(FormProgress.isNull());
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The dialog opened on the picture, whole.
    TForm_Save* f = ShownSaveDialog();
    ASSERT_NE(f, nullptr) << "the save dialog did not open";
    EXPECT_EQ(wrongPixels(*f->AttachedBitmap), 0) << "pixels of the dialog's picture that are not the picture's";
    f->close();
    QApplication::processEvents();
    // The project file holds the picture: opened again, its background is the photo's.
    ASSERT_TRUE(std::filesystem::exists(project));
    EXPECT_EQ(std::filesystem::path(ProjectsShell->Proj(0)->FileName_Current()).filename(), "saved.zlp");
    Open(W, {project});
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    WaitForBackgroundSaves();
    EXPECT_EQ(wrongPixels(*CurOutput->Back_BMP()), 0) << "pixels of the saved project that are not the picture's";
    EXPECT_EQ(CurProject->LastSaveThumb()->Width(), PW) << "the project's thumbnail";
  });
}

// Saving a transparent picture with its alpha (Ctrl+S, the system-style dialog, PNG) and opening a
// saved project again, each made long on a small picture: the layers are flattened and the project
// file read beside the window, which shows the busy cursor and the progress and paints meanwhile;
// the projects stay as they were until the file is read. The PNG holds the source's colour and
// alpha pixel for pixel, and the reopened project's layer is the saved one's.
TEST_F(LongEditTest, AnAlphaSaveAndAProjectsReopenKeepTheWindowPainting) {
  constexpr int PW = 90, PH = 60;
  const QImage source = SoftPicture(PW, PH);
  const std::string photo = root_ + "pictures/soft.png";
  ASSERT_TRUE(source.save(QString::fromStdString(photo)));
  const std::string saved = root_ + "documents/soft-saved.png";
  const std::string project = root_ + "documents/soft.zlp";
  auto wrongPixels = [&](const QImage& Img) {
    const QImage a = Img.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != source.size()) return PW * PH;
    int wrong = 0;
    for (int y = 0; y < PH; ++y)
      for (int x = 0; x < PW; ++x) wrong += a.pixel(x, y) != source.pixel(x, y);
    return wrong;
  };
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {photo});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    ASSERT_EQ(CurProject->LastSavedDepth, depth_32bits);
    WaitForBackgroundSaves();
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
    W.OnChooseSaveFile = [&](const std::string& Title, const std::string&, const std::string&, const std::string&) {
      return Title == "Save Project" ? project : saved;
    };
    const auto expectWorkingWindow = [](const TLongEditSeen& Seen) {
      ASSERT_TRUE(Seen.Started) << "it did not run as a long edit";
      ASSERT_TRUE(Seen.Ended);
      EXPECT_TRUE(Seen.BusyCursor) << "no busy cursor while it ran";
      EXPECT_TRUE(Seen.Progress) << "no progress window while it ran";
      EXPECT_GT(Seen.Paints, 3) << "the window did not paint while it ran";
      QTest::qWait(50);
      EXPECT_TRUE(FormProgress.isNull());
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    };
    {
      SCOPED_TRACE("Save Picture to File with the alpha");
      expectWorkingWindow(
          WatchLongEdit(W.Image1, nullptr, [&] { QueueKeys(W.windowHandle(), {{Qt::Key_S, Qt::ControlModifier}}); }));
      EXPECT_EQ(wrongPixels(QImage(QString::fromStdString(saved))), 0) << "pixels of the PNG that are not the picture's";
    }
    TriggerAction(W, "MenuItem_File_SaveZarvo");
    ASSERT_TRUE(std::filesystem::exists(project));
    {
      SCOPED_TRACE("the project opened again");
      const TZarvo_Project* before = CurProject;
      // Looked at only while the file's read is held: the working files written once the
      // project is made run as long edits too, with the new project in place.
      int looks = 0, mostProjects = 0;
      bool otherCurrent = false;
      expectWorkingWindow(WatchLongEdit(
          W.Image1, nullptr, [&] { Open(W, {project}); },
          [&] {
            ++looks;
            mostProjects = std::max(mostProjects, ProjectsShell->Numproj());
            otherCurrent = otherCurrent || CurProject != before;
          }));
      ASSERT_GT(looks, 0);
      EXPECT_EQ(mostProjects, 1) << "a project was added before the file was read";
      EXPECT_FALSE(otherCurrent) << "the open project was put away before the file was read";
      ASSERT_EQ(ProjectsShell->Numproj(), 2);
      WaitForBackgroundSaves();
      ASSERT_EQ(CurProject->numlayers(), 1);
      TBitmap reopened;
      Layer_GetBitmap(false, 1, reopened);
      // The first project's layer, which the PNG showed to be the picture.
      ASSERT_TRUE(W.Project_MakeCurrent(ProjectsShell->Proj(0)));
      WaitForBackgroundSaves();
      TBitmap original;
      Layer_GetBitmap(false, 1, original);
      ASSERT_EQ(reopened.Width(), PW);
      ASSERT_EQ(reopened.Height(), PH);
      ASSERT_EQ(reopened.PixelFormat(), original.PixelFormat());
      int wrong = 0;
      for (int y = 0; y < PH; ++y)
        wrong += std::memcmp(reopened.ScanLine(y), original.ScanLine(y), size_t(PW) * 4) != 0;
      EXPECT_EQ(wrong, 0) << "rows of the reopened layer that are not the picture's";
    }
  });
}

// Work a command does on the window's thread before or after its long edit, now a long edit of its
// own: the long edit watched is picked by what the program shows while it waits to begin.
struct TBesideCase {
  const char* Name;
  // Sets the picture up (opened with Open); what the case needs later goes into the case's state.
  std::function<void(TFormMain_Zarvo& W, std::map<std::string, std::string>& State)> Prepare;
  // Queues the input that starts the command.
  std::function<void(TFormMain_Zarvo& W, std::map<std::string, std::string>& State)> Start;
  // True while the work watched waits to begin.
  std::function<bool(TFormMain_Zarvo& W, std::map<std::string, std::string>& State)> Pick;
  // What the command gave, against a plain formula.
  std::function<void(TFormMain_Zarvo& W, std::map<std::string, std::string>& State)> Check;
};
void PrintTo(const TBesideCase& C, std::ostream* Os) { *Os << C.Name; }

// The save dialog the command made, shown or not yet.
TForm_Save* MadeSaveDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<TForm_Save*>(w)) return d;
  return nullptr;
}

// A mask byte at (x, y) of the pattern the store cases set: selected levels inside (10, 5)-(49, 39),
// the uncovered level outside.
uint8_t MaskPattern(int X, int Y) {
  return X >= 10 && X <= 49 && Y >= 5 && Y <= 39 ? uint8_t((X * 3 + Y * 5) % 200) : Mask_UncoveredLevel;
}
// Rows of an 8-bit mask picture that are not the pattern.
int RowsNotThePattern(const TBitmap& B, int W, int H) {
  if (B.Width() != W || B.Height() != H || B.PixelFormat() != pf8bit) return H;
  int wrong = 0;
  for (int y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(B.ScanLine(y));
    bool same = true;
    for (int x = 0; x < W; ++x) same = same && p[x] == MaskPattern(x, y);
    wrong += !same;
  }
  return wrong;
}

constexpr int kBesideW = 90, kBesideH = 60;

// A transparent picture opened, over a white background (as after filling the background): the
// dialog's words on flattening name the colour.
void OpenSoftOverWhite(TFormMain_Zarvo& W, const std::string& Folder) {
  const std::string soft = Folder + "soft.png";
  ASSERT_TRUE(SoftPicture(kBesideW, kBesideH).save(QString::fromStdString(soft)));
  TStringList sl;
  sl.Add(soft);
  W.processparameters(sl, false, true);
  ASSERT_EQ(CurProject->LastSavedDepth, depth_32bits);
  TBitmap& bg = *CurOutput->Back_BMP();
  for (int y = 0; y < bg.Height(); ++y) std::memset(bg.ScanLine(y), 255, size_t(bg.Width()) * 3);
  GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
}

const TBesideCase kBesideCases[] = {
    {"Putting the open project away when another picture opens (Ctrl+O)",
     [](TFormMain_Zarvo& W, std::map<std::string, std::string>& S) {
       TStringList sl;
       sl.Add(S["pictures"] + "photo.png");
       W.processparameters(sl, false, true);
       ASSERT_EQ(ProjectsShell->Numproj(), 1);
       TBitmap mask;
       Bitmap_MakeGray8(mask, kBesideW, kBesideH);
       for (int y = 0; y < kBesideH; ++y)
         for (int x = 0; x < kBesideW; ++x) static_cast<uint8_t*>(mask.ScanLine(y))[x] = MaskPattern(x, y);
       SelectionMask->SetMaskBMP(&mask, true, true);
       SelectionMask->Active = true;
       S["store"] = W.Project_StoreFolder(ProjectsShell->Proj(0));
     },
     [](TFormMain_Zarvo& W, std::map<std::string, std::string>& S) {
       const std::string other = S["pictures"] + "other.png";
       W.OnChooseOpenFiles = [other](const std::string&, const std::string&, const std::string&) {
         return std::vector<std::string>{other};
       };
       QueueKeys(W.windowHandle(), {{Qt::Key_O, Qt::ControlModifier}});
     },
     [](TFormMain_Zarvo&, std::map<std::string, std::string>& S) {
       // The other picture is read; the open project's working files are being put away.
       return ProjectsShell->Numproj() == 1 && fs::exists(S["store"] + "environment.dat");
     },
     [](TFormMain_Zarvo& W, std::map<std::string, std::string>& S) {
       ASSERT_EQ(ProjectsShell->Numproj(), 2);
       TBitmap stored;
       stored.LoadFromFile(S["store"] + "maskobj.bmp");
       EXPECT_EQ(RowsNotThePattern(stored, kBesideW, kBesideH), 0) << "rows of the stored mask that are not the mask";
       // Back to the first project: its selection is the one it had.
       ASSERT_TRUE(W.Project_MakeCurrent(ProjectsShell->Proj(0)));
       WaitForBackgroundSaves();
       EXPECT_EQ(RowsNotThePattern(*SelectionMask->BMP(), kBesideW, kBesideH), 0) << "rows of the mask come back";
       const TRect b = SelectionMask->BoundRect();
       EXPECT_EQ(b.Left, 10);
       EXPECT_EQ(b.Top, 5);
       EXPECT_EQ(b.Right, 49);
       EXPECT_EQ(b.Bottom, 39);
       EXPECT_TRUE(SelectionMask->Data(10, 5));
       EXPECT_FALSE(SelectionMask->Data(9, 5));
     }},
    {"The save dialog (Ctrl+S) telling what a transparent picture is flattened onto",
     [](TFormMain_Zarvo& W, std::map<std::string, std::string>& S) { OpenSoftOverWhite(W, S["pictures"]); },
     [](TFormMain_Zarvo& W, std::map<std::string, std::string>&) {
       QueueKeys(W.windowHandle(), {{Qt::Key_S, Qt::ControlModifier}});
     },
     [](TFormMain_Zarvo&, std::map<std::string, std::string>&) {
       // The dialog is made, not shown yet, and does not know the backdrop yet.
       TForm_Save* f = MadeSaveDialog();
       return f && !f->isVisible() && f->FlattenBackdrop != "white";
     },
     [](TFormMain_Zarvo&, std::map<std::string, std::string>&) {
       TForm_Save* f = ShownSaveDialog();
       ASSERT_NE(f, nullptr) << "the save dialog did not open";
       // The background is white all over.
       EXPECT_EQ(f->FlattenBackdrop, "white");
       f->close();
     }},
    {"A transparent picture saved as JPEG (Ctrl+S, the system-style dialog) telling what it was flattened onto",
     [](TFormMain_Zarvo& W, std::map<std::string, std::string>& S) {
       OpenSoftOverWhite(W, S["pictures"]);
       GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
       const std::string jpg = S["pictures"] + "flat.jpg";
       W.OnChooseSaveFile = [jpg](const std::string&, const std::string&, const std::string&, const std::string&) {
         return jpg;
       };
       W.OnAsk = [&S](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
         S["said"] += M;
         return int32_t(mrOk);
       };
       ASSERT_TRUE(CurProject->LastSaveThumb()->Empty()) << "a thumbnail of a save before";
     },
     [](TFormMain_Zarvo& W, std::map<std::string, std::string>&) {
       QueueKeys(W.windowHandle(), {{Qt::Key_S, Qt::ControlModifier}});
     },
     [](TFormMain_Zarvo&, std::map<std::string, std::string>& S) {
       // Written and its thumbnail made: what is left is the words.
       return fs::exists(S["pictures"] + "flat.jpg") && !CurProject->LastSaveThumb()->Empty();
     },
     [](TFormMain_Zarvo&, std::map<std::string, std::string>& S) {
       // The background is white all over.
       EXPECT_NE(S["said"].find("flattened onto white)"), std::string::npos) << S["said"];
     }},
    {"The save dialog's test file of a transparent picture (Ctrl+S, PNG)",
     [](TFormMain_Zarvo& W, std::map<std::string, std::string>& S) { OpenSoftOverWhite(W, S["pictures"]); },
     [](TFormMain_Zarvo& W, std::map<std::string, std::string>&) {
       QueueKeys(W.windowHandle(), {{Qt::Key_S, Qt::ControlModifier}});
     },
     [](TFormMain_Zarvo&, std::map<std::string, std::string>&) {
       TForm_Save* f = MadeSaveDialog();
       return f && f->isVisible() && !f->TestFileWritten;
     },
     [](TFormMain_Zarvo&, std::map<std::string, std::string>&) {
       TForm_Save* f = ShownSaveDialog();
       ASSERT_NE(f, nullptr) << "the save dialog did not open";
       ASSERT_TRUE(f->TestFileWritten);
       ASSERT_EQ(fs::path(f->TestFileName).extension(), ".png");
       // The test file holds the picture, colour and alpha, pixel for pixel.
       const QImage source = SoftPicture(kBesideW, kBesideH);
       const QImage test = QImage(QString::fromStdString(f->TestFileName)).convertToFormat(QImage::Format_ARGB32);
       ASSERT_EQ(test.size(), source.size());
       int wrong = 0;
       for (int y = 0; y < kBesideH; ++y)
         for (int x = 0; x < kBesideW; ++x) wrong += test.pixel(x, y) != source.pixel(x, y);
       EXPECT_EQ(wrong, 0) << "pixels of the test file that are not the picture's";
       f->close();
     }},
};

class WorkBesideTheWindow : public LongEditTest, public ::testing::WithParamInterface<TBesideCase> {};

TEST_P(WorkBesideTheWindow, ShowsProgressAndTheBusyCursorKeepsPaintingAndGivesTheResult) {
  const TBesideCase& c = GetParam();
  std::map<std::string, std::string> state{{"pictures", root_ + "pictures/"}};
  Gradient("photo.png", kBesideW, kBesideH);
  Picture("other.png", qRgb(30, 30, 200), 40, 30);
  RunProgram([&](TFormMain_Zarvo& W) {
    c.Prepare(W, state);
    if (HasFatalFailure()) return;
    WaitForBackgroundSaves();
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    const TLongEditSeen seen = WatchLongEdit(
        W.Image1, nullptr, [&] { c.Start(W, state); }, {}, [&] { return c.Pick(W, state); });
    ASSERT_TRUE(seen.Started) << "the work did not run as a long edit";
    ASSERT_TRUE(seen.Ended);
    EXPECT_TRUE(seen.BusyCursor) << "no busy cursor while it ran";
    EXPECT_TRUE(seen.Progress) << "no progress window while it ran";
    EXPECT_GT(seen.Paints, 3) << "the window did not paint while it ran";
    EXPECT_FALSE(seen.ProgressTookFocus) << "the progress window took the focus";
    QTest::qWait(50);
    EXPECT_TRUE(FormProgress.isNull());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    WaitForBackgroundSaves();
    c.Check(W, state);
  });
}

INSTANTIATE_TEST_SUITE_P(Work, WorkBesideTheWindow, ::testing::ValuesIn(kBesideCases),
                         [](const ::testing::TestParamInfo<TBesideCase>& I) {
                           const std::string n = I.param.Name;
                           return n.find("away") != std::string::npos        ? std::string("ProjectStore")
                                  : n.find("JPEG") != std::string::npos        ? std::string("FlattenedSaveWords")
                                  : n.find("flattened") != std::string::npos   ? std::string("FlattenBackdropText")
                                                                                : std::string("AlphaTestFile");
                         });

// Ctrl+F2 (Rotate right) typed while the first picture is still opening, then a second start with
// another picture: the key was typed with no picture in the window, so it turns neither.
TEST_F(LongEditTest, AKeyTypedWhileTheFirstPictureOpensTurnsNoPicture) {
  const std::string large = Gradient("large.png", 90, 60);
  const std::string small = Picture("small.png", qRgb(30, 30, 200), 40, 30);
  const std::string socket = root_ + "instance.sock";
  RunProgram([&](TFormMain_Zarvo& W) {
    TOpenSentinel sentinel;
    sentinel.setFlags(Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    sentinel.resize(10, 10);
    sentinel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sentinel));
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    TSlowEdits slow(30);
    std::atomic<bool> secondDone{false};
    bool typed = false, answered = false;
    std::thread second;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (!slow.Started || typed) return;
      // During the open: the key, then the second start.
      typed = true;
      QueueKeys(W.windowHandle(), {{Qt::Key_F2, Qt::ControlModifier}});
      second = std::thread([&] {
        answered = TSingleInstance::SingleInstance_SendFiles(socket, {small}, 10000);
        secondDone = true;
        slow.Release = true;
      });
    });
    look.start();
    Open(W, {large});
    look.stop();
    if (second.joinable()) second.join();
    ASSERT_TRUE(typed) << "the open did not run as a long edit";
    EXPECT_TRUE(answered);
    ASSERT_TRUE(QTest::qWaitFor([] { return ProjectsShell->Numproj() == 2; }, 20000))
        << "the handed-over picture did not open";
    // Every key queued so far has been delivered once the sentinel has its own.
    QueueKeys(&sentinel, {{Qt::Key_Space, Qt::NoModifier}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel.Got; }, 60000));
    sentinel.hide();
    while (LongWork_Running()) QTest::qWait(20);
    WaitForBackgroundSaves();
    ASSERT_EQ(ProjectsShell->Proj(0)->FileName_Current(), large);
    ASSERT_EQ(ProjectsShell->Proj(1)->FileName_Current(), small);
    const TProjectPicture l = PictureOf(W, 0), s = PictureOf(W, 1);
    EXPECT_EQ(l.W, 90);
    EXPECT_EQ(l.H, 60);
    EXPECT_EQ(l.TopLeft, RGB(0, 0, 0)) << "the large picture was turned";
    EXPECT_EQ(s.W, 40);
    EXPECT_EQ(s.H, 30);
    EXPECT_EQ(s.TopLeft, RGB(1, 2, 3)) << "the small picture was turned";
  });
}

}  // namespace
