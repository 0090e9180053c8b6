// Filters > "PS Compatible Plugins" through its actions, with the test plug-ins the build makes
// (in the build's plugins/ folder) running in the runner process.
#include <gtest/gtest.h>

#include <QAction>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FormMain_Zarvo.h"
#include "FrmSplash.h"
#include "UITestHelpers.h"
#include "WindowSystemInput.h"
#include <QMenuBar>
#include <csignal>
#include <iostream>
#include <fstream>
#include <QLabel>
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/core/UReg.h"
#include "imaging/core/BlendingEngine.h"
#include "TestData.h"
#include "plugins8bf/PSPIPL.h"
#include "ui/dialogs/FrmFeedback.h"
#include "ui/dialogs/FrmProgress.h"
#include "ui/dialogs/PSFilterHost.h"

namespace fs = std::filesystem;

namespace {

class PSPluginsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR")) + "/ps-XXXXXX";
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
    savedTemp_ = TempFolder;
    TempFolder = root_ + "work/";
    fs::create_directories(TempFolder);
    engine_ = std::make_unique<TBlendingEngine>(255, -2);
    BlendEngine = engine_.get();
    ProjectsShell_Initialization();
    SelectionMask_Initialization();
    ObjectContainer_Initialization();
    W = std::make_unique<TFormMain_Zarvo>();
    Application_MainFormHandle = W->Handle();
    W->OnAsk = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      asked_.push_back(Msg);
      return int32_t(mrOk);
    };
  }
  void TearDown() override {
    if (CurProject && CurOutput) WaitForBackgroundSaves();
    Env_ProjectFinalized();
    W.reset();
    ObjectContainer_Finalization();
    SelectionMask_Finalization();
    ProjectsShell_Finalization();
    BlendEngine = nullptr;
    Application_MainFormHandle = 0;
    TempFolder = savedTemp_;
    fs::remove_all(root_);
  }
  void NewProject(int32_t w, int32_t h) {
    TZarvo_Project* p = ProjectsShell->Project_Add(true);
    CurProject = p;
    W->CurrentProject = p;
    Env_ProjectInitialized();
    TBitmap* bg = CurOutput->Back_BMP();
    bg->SetPixelFormat(pf24bit);
    bg->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) bg->SetPixelColor(x, y, Pattern(x, y));
    p->AutoDefine_Size();
    InitialBitmap_Save(*bg, 0);
    Project_InitWorkArea();
    W->PSPlugins_LoadFromFolder(BuildPlugins(), true);
  }
  static TColor Pattern(int32_t x, int32_t y) { return RGB(uint8_t(x * 3 + 1), uint8_t(y * 5 + 2), uint8_t(x ^ y)); }
  static TColor Inverted(TColor c) { return c ^ 0xFFFFFF; }
  QAction* PluginItem(const QString& name) {
    for (QAction* a : W->Photoshopplugins1->actions())
      if (a->menu())
        for (QAction* b : a->menu()->actions())
          if (b->text() == name) return b;
    ADD_FAILURE() << name.toStdString();
    return nullptr;
  }
  void Run(const QString& name) {
    QAction* a = PluginItem(name);
    ASSERT_NE(a, nullptr);
    a->trigger();
    WaitForBackgroundSaves();
  }
  void Undo() {
    WaitForBackgroundSaves();
    Project_Undo(CurProject->Undo_Idx);
    WaitForBackgroundSaves();
  }
  QStringList Categories() const {
    QStringList c;
    for (QAction* a : W->Photoshopplugins1->actions())
      if (a->menu()) c << a->menu()->title();
    return c;
  }

  std::unique_ptr<TFormMain_Zarvo> W;
  std::vector<std::string> asked_;
  std::string root_, savedTemp_;
  std::unique_ptr<TBlendingEngine> engine_;
};

}  // namespace

TEST_F(PSPluginsTest, TheMenuHasOneSubMenuPerCategoryAndReloadingAddsNoDuplicates) {
  NewProject(6, 4);
  const QStringList first = Categories();
  EXPECT_EQ(first, (QStringList{"Artistic", "Blur", "Hostile", "Old Cat", "Zarvo Tests", "artistic"}));
  const QList<QAction*> fixed = W->Photoshopplugins1->actions().mid(0, 3);
  EXPECT_FALSE(fixed[0]->isVisible());  // "Search Plugin.Dll.." stays hidden
  EXPECT_EQ(fixed[1]->text(), "Locate Plugins Folder..");
  EXPECT_TRUE(fixed[2]->isSeparator());
  W->PSPlugins_LoadFromFolder(BuildPlugins(), true);
  QCoreApplication::processEvents();
  EXPECT_EQ(Categories(), first);
}

// While the plug-ins load at start-up the splash window says so.
TEST_F(PSPluginsTest, TheSplashTellsThatPluginsLoad) {
  FormSplash = new TFormSplash;
  FormSplash->MakeSplash();
  W->PSPlugins_LoadFromFolder(BuildPlugins(), true);
  EXPECT_EQ(FormSplash->Lab_LoadingInfos->text(), "Loading PS Compatible Plugins..");
  EXPECT_FALSE(Categories().isEmpty());
  delete FormSplash.data();
}

TEST_F(PSPluginsTest, InvertRunsOnTheBackgroundAndUndoRestores) {
  NewProject(6, 4);
  Run("Invert");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 3), Inverted(Pattern(5, 3)));
  EXPECT_TRUE(W->LastPlugin1->isVisible());
  EXPECT_EQ(W->LastPlugin1->text(), "Invert");
  Undo();
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 3), Pattern(5, 3));
}

TEST_F(PSPluginsTest, LaunchLastUsedRepeatsWithTheKeptParametersAndKeepsTheIndex) {
  NewProject(6, 4);
  Run("Suites");  // its first parameters call: red + 10
  const int32_t index = LastPlugin_Index;
  EXPECT_EQ(GetRValue(CurOutput->Back_BMP()->PixelColor(0, 0)), GetRValue(Pattern(0, 0)) + 10);
  W->LastPlugin1->trigger();  // no parameters call: + 10 again
  WaitForBackgroundSaves();
  EXPECT_EQ(GetRValue(CurOutput->Back_BMP()->PixelColor(0, 0)), GetRValue(Pattern(0, 0)) + 20);
  EXPECT_EQ(LastPlugin_Index, index);
  EXPECT_TRUE(asked_.empty());
}

TEST_F(PSPluginsTest, ASelectionLimitsTheChange) {
  NewProject(8, 4);
  TBitmap m;
  Bitmap_MakeGray8(m, 8, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) static_cast<uint8_t*>(m.ScanLine(y))[x] = x < 4 ? 0 : 255;
  SelectionMask->SetMaskBMP(&m, true, true);
  SelectionMask->Active = true;
  Run("Invert");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(1, 1), Inverted(Pattern(1, 1)));
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(6, 1), Pattern(6, 1));
}

TEST_F(PSPluginsTest, ALayerKeepsItsTransparentRegion) {
  NewProject(8, 8);
  TZarvoObject o;
  o.Bmp = std::make_shared<TBitmap>();
  o.Bmp->SetPixelFormat(pf24bit);
  o.Bmp->SetSize(4, 4);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) o.Bmp->SetPixelColor(i, j, Pattern(i + 10, j));
  Bitmap_AddAlpha(*o.Bmp, AlphaConst, 0, 0);
  for (int32_t j = 0; j < 4; ++j) static_cast<uint8_t*>(o.Bmp->ScanLine(j))[3 * 4 + 3] = AlphaNotConst;  // column 3 clear
  o.Position = TPoint{1, 1};
  o.Name = "L";
  const int32_t n = Layer_NewFromObject(o, true, -1);
  Layer_SetActive(n);
  Run("Invert");
  TBitmap after;
  Layer_GetBitmap(false, n, after);
  const auto* row = static_cast<const uint8_t*>(after.ScanLine(2));
  EXPECT_EQ(row[3 * 4 + 3], AlphaNotConst);
  EXPECT_EQ(row[0 * 4 + 3], AlphaConst);
  EXPECT_EQ(after.PixelColor(0, 2) & 0xFFFFFF, Inverted(Pattern(10, 2)) & 0xFFFFFF);
}

TEST_F(PSPluginsTest, ProgressOpensAWindowOnlyPastTheFirstTwoPercentAndEscapeAborts) {
  NewProject(6, 4);
  W->PSFilterHost1Progress(nullptr, 20, 1000);
  EXPECT_TRUE(FormProgress.isNull());
  W->PSFilterHost1Progress(nullptr, 21, 1000);
  EXPECT_FALSE(FormProgress.isNull());
  W->PSFilterHost1Progress(nullptr, 1000, 1000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(FormProgress.isNull());

  // An Escape waiting in the queue when the plug-in tests for abort ends the run.
  QCoreApplication::postEvent(W.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  Run("Suites");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(2, 2), Pattern(2, 2));
  EXPECT_TRUE(W->PSPlugin_Aborted);
}

TEST_F(PSPluginsTest, ACrashingPluginReportsAndLeavesThePicture) {
  NewProject(6, 4);
  Run("Crash");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "The plug-in \"Crash\" did not finish: the plug-in stopped unexpectedly. The picture is unchanged.");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(1, 1), Pattern(1, 1));
  Run("Invert");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(1, 1), Inverted(Pattern(1, 1)));
}

// A plug-in that hangs: the window keeps painting and shows the progress window with Cancel;
// Escape, Cancel or (with nobody there) the watchdog ends the run; the picture is as before, and
// the next run starts a fresh runner.
TEST_F(PSPluginsTest, AHungPluginEndsByEscapeCancelOrWatchdogAndLosesNothing) {
  NewProject(6, 4);
  W->resize(400, 300);
  W->show();
  struct TPaintCount : QObject {
    int N = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++N;
      return false;
    }
  } paints;
  W->installEventFilter(&paints);
  auto expectIntact = [&] {
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(CurOutput->Back_BMP()->PixelColor(x, y), Pattern(x, y));
  };

  int paintedWhileHung = -1;
  QTimer::singleShot(300, [&] { W->update(); });
  QTimer::singleShot(700, [&] {
    paintedWhileHung = paints.N;
    QTest::keyClick(W->windowHandle(), Qt::Key_Escape);
  });
  paints.N = 0;
  Run("Hang");
  EXPECT_GT(paintedWhileHung, 0);
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(W->PSPlugin_Running);
  EXPECT_TRUE(FormProgress.isNull());
  EXPECT_EQ(W->PSFilterHost1->RunnerPid(), 0);
  expectIntact();

  // The click comes as the window system brings it: to the progress window, at the button.
  bool sawCancel = false;
  QElapsedTimer sinceClick;
  QTimer::singleShot(800, [&] {
    if (!FormProgress || !FormProgress->Button_Cancel->isVisible() || !FormProgress->windowHandle()) return;
    sawCancel = true;
    sinceClick.start();
    ClickThroughWindow(FormProgress->Button_Cancel);
  });
  Run("Hang");
  EXPECT_TRUE(sawCancel);
  EXPECT_LT(sinceClick.elapsed(), 5000);  // the click ended it, not the watchdog
  EXPECT_TRUE(asked_.empty()) << asked_[0];
  expectIntact();

  Reg_WriteInteger("Settings_General", "Plugin_WatchdogSeconds", 1);
  Run("Hang");
  Reg_WriteInteger("Settings_General", "Plugin_WatchdogSeconds", 30);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "The plug-in \"Hang\" did not finish: the plug-in did not respond for 1 s and was stopped. The picture is unchanged.");
  expectIntact();
  EXPECT_FALSE(W->PSPlugin_Running);

  Run("Invert");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 3), Inverted(Pattern(5, 3)));
  W->removeEventFilter(&paints);
}

TEST_F(PSPluginsTest, AMissingRunnerAndAnOverrunAreReported) {
  NewProject(6, 4);
  PSRunner_SetProgram(root_ + "no-runner");
  Run("Invert");
  PSRunner_SetProgram("");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "The plug-in runner could not be started (" + root_ + "no-runner): No such file or directory");
  EXPECT_FALSE(W->PSPlugin_Running);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(1, 1), Pattern(1, 1));
  Run("Overrun");
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[1], "The plug-in \"Overrun\" did not finish: the plug-in stopped unexpectedly. The picture is unchanged.");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(1, 1), Pattern(1, 1));
}

TEST_F(PSPluginsTest, FeedbackMailsTheRatingsAndKeepsTheErrorLog) {
  const std::string savedLog = ErrorLogFile;
  ErrorLogFile = root_ + "errors.txt";
  std::ofstream(ErrorLogFile) << "an error\n";
  std::vector<std::vector<std::string>> launched;
  int32_t launchResult = 0;
  W->OnRunProgram = [&](const std::string& Program, const std::vector<std::string>& Args, bool) {
    std::vector<std::string> all{Program};
    all.insert(all.end(), Args.begin(), Args.end());
    launched.push_back(all);
    return launchResult;
  };
  std::vector<std::string> infos;
  W->OnShowInfo = [&](const std::string& T) { infos.push_back(T); };
  auto sendWith = [&](bool ok) {
    QTimer::singleShot(0, [ok] {
      auto* f = dynamic_cast<TFormFeedback*>(QApplication::activeModalWidget());
      ASSERT_NE(f, nullptr);
      f->Vote[2]->setValue(9);
      QTest::mouseClick(ok ? f->BtnOk : f->btncancel, Qt::LeftButton);
    });
    W->findChild<QAction*>("JointheNewsLetter1")->trigger();
  };
  sendWith(false);
  EXPECT_TRUE(launched.empty());
  sendWith(true);
  ASSERT_EQ(launched.size(), 1u);
  const std::string args = [&] {
    std::string s;
    for (const std::string& a : launched[0]) s += a + "|";
    return s;
  }();
  EXPECT_NE(args.find("feedback.txt"), std::string::npos);
  EXPECT_NE(args.find(ErrorLogFile), std::string::npos);
  std::ifstream in(TempFolder + "feedback.txt");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "Amount of Features: 6  ;  \r");
  EXPECT_TRUE(fs::exists(ErrorLogFile));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].rfind("Thank You very Much", 0), 0u);
  // A mail program that does not start is reported instead of thanks.
  launchResult = -1;
  sendWith(true);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[1], "The mail program could not be started (xdg-email)");
  EXPECT_TRUE(fs::exists(ErrorLogFile));
  ErrorLogFile = savedLog;
}

// "Pick and Show" asks the colour services for a colour: the colour dialog opens on the plug-in's
// colour and answers to the clicks and keys of the window system (a click into its HTML field, the
// colour typed there and a click on OK; Escape in a second run keeps the plug-in's own colour); what
// the plug-in shows through display pixels is drawn into the host's preview at the point it asked for.
TEST_F(PSPluginsTest, ColourServicesOpenTheColourDialogAndShownPixelsReachThePreview) {
  NewProject(8, 6);
  W->show();
  // A dialog that ignores the input would hold the run for ever: it is closed after a while, and
  // the checks below fail.
  auto giveUpLater = [](QDialog* d) { QTimer::singleShot(5000, d, [d] { d->reject(); }); };
  QColor offered, typed;
  bool answered = false;
  OnNextModal([&](QWidget* w) {
    auto* d = qobject_cast<QColorDialog*>(w);
    if (!d) {
      if (auto* other = qobject_cast<QDialog*>(w)) other->reject();
      return;
    }
    giveUpLater(d);
    offered = d->currentColor();
    QLineEdit* html = nullptr;
    for (QLineEdit* e : d->findChildren<QLineEdit*>())
      if (e->text().startsWith(QLatin1Char('#'))) html = e;
    auto* box = d->findChild<QDialogButtonBox*>();
    QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
    if (!html || !ok || !d->windowHandle()) return;
    ClickThroughWindow(html);
    QTest::keyClick(d->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    for (char c : std::string("#4080c0")) QTest::keyClick(d->windowHandle(), c);
    QTest::keyClick(d->windowHandle(), Qt::Key_Tab);
    typed = d->currentColor();
    ClickThroughWindow(ok);
    answered = d->result() == QDialog::Accepted && !d->isVisible();
  });
  Run("Pick and Show");
  EXPECT_EQ(offered, QColor(10, 20, 30));
  EXPECT_EQ(typed, QColor(0x40, 0x80, 0xc0));
  ASSERT_TRUE(answered);
  const TColor picked = RGB(0x40, 0x80, 0xc0);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(0, 0), picked);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(7, 5), picked);
  TPSFilterHost* host = W->PSFilterHost1.get();
  ASSERT_NE(host->Preview(), nullptr);
  const QImage& shown = host->Preview()->Surface();
  EXPECT_EQ(shown.size(), QSize(8 + 7, 6 + 5));  // the block at column 7, row 5
  EXPECT_EQ(shown.pixelColor(14, 10), QColor(0x40, 0x80, 0xc0));
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(0x40, 0x80, 0xc0));  // the second block, cut to the map
  EXPECT_EQ(shown.pixelColor(14, 0), QColor(Qt::white));
  // The run is over: what it showed is no longer on screen.
  EXPECT_FALSE(host->Preview()->isVisible()) << "the plug-in's preview stayed on screen after the run";

  // Escape closes the dialog: the plug-in goes on with its own colour.
  bool escaped = false;
  OnNextModal([&](QWidget* w) {
    auto* d = qobject_cast<QDialog*>(w);
    if (!d) return;
    giveUpLater(d);
    if (!d->windowHandle()) return;
    QTest::keyClick(d->windowHandle(), Qt::Key_Escape);
    escaped = d->result() == QDialog::Rejected && !d->isVisible();
  });
  Run("Pick and Show");
  EXPECT_TRUE(escaped);
  EXPECT_FALSE(W->PSPlugin_Aborted);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(3, 2), RGB(10, 20, 30));
  EXPECT_FALSE(host->Preview()->isVisible()) << "the plug-in's preview stayed on screen after the run";
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible() && w != W.get() && w->objectName() != "ColorDialog1" && w->windowType() != Qt::Desktop)
        << "still on screen: " << w->objectName().toStdString();
}

// For review only: with ZL_PLUGINS_SCREENSHOT set (tests/ui/main/plugins_screenshot.sh, on Xvfb) the
// plug-in menu is opened and the screen saved there.
TEST_F(PSPluginsTest, MenuScreenshot) {
  const char* out = std::getenv("ZL_PLUGINS_SCREENSHOT");
  if (out == nullptr) GTEST_SKIP() << "screenshots only on request";
  NewProject(64, 48);
  W->resize(900, 600);
  W->show();
  QTest::qWait(300);
  W->Photoshopplugins1->popup(W->mapToGlobal(QPoint(40, 40)));
  QTest::qWait(200);
  QMenu* tests = nullptr;
  for (QAction* a : W->Photoshopplugins1->actions())
    if (a->menu() && a->menu()->title() == "Zarvo Tests") tests = a->menu();
  ASSERT_NE(tests, nullptr);
  W->Photoshopplugins1->setActiveAction(tests->menuAction());
  tests->popup(W->Photoshopplugins1->geometry().topRight() + QPoint(0, 40));
  QTest::qWait(300);
  ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(out)));
}

// Windows .8bf plug-ins through the window: the menu built from a folder of them (our own test
// plug-ins beside the published ones), a run and its undo, a crash and a cancel, each leaving the
// picture as it was.
TEST_F(PSPluginsTest, WindowsPluginsRunUndoCrashAndCancelThroughTheMenu) {
  if (PSRunner_Wine().empty() || !fs::exists(PSRunner_WindowsProgram())) GTEST_SKIP() << "no Wine or Windows runner";
  PSRunner_SetWinePrefix((fs::path(BuildPlugins()).parent_path() / "wine-prefix").string());
  const std::string folder = root_ + "winplugins/";
  fs::create_directories(folder + "published");
  for (const auto& e : fs::directory_iterator(fs::path(BuildPlugins()).parent_path() / "plugins-win"))
    fs::copy_file(e.path(), folder + e.path().filename().string());
  if (TestDataAvailable())
    for (const auto& e : fs::directory_iterator(TestDataPath("plugins8bf")))
      if (e.path().extension() == ".8bf") fs::copy_file(e.path(), folder + "published/" + e.path().filename().string());
  NewProject(6, 4);
  W->PSPlugins_LoadFromFolder(folder, true);
  QStringList expected{"Win Tests"};
  if (TestDataAvailable()) expected.prepend("Filter Foundry");
  EXPECT_EQ(Categories(), expected);

  Run("Invert");
  EXPECT_TRUE(asked_.empty()) << (asked_.empty() ? "" : asked_[0]);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 3), Inverted(Pattern(5, 3)));
  Undo();
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 3), Pattern(5, 3));

  Run("Null write");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "The plug-in \"Null write\" did not finish: the plug-in stopped unexpectedly. The picture is unchanged.");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 3), Pattern(5, 3));

  QTimer::singleShot(1500, [&] { QTest::keyClick(W.get(), Qt::Key_Escape); });
  Run("Endless loop");
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 3), Pattern(5, 3));
  EXPECT_FALSE(W->PSPlugin_Running);

  if (TestDataAvailable()) {
    Run("Standalone 1.7 Test (32 Bit)");
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_EQ(asked_[1], "\"Standalone 1.7 Test (32 Bit)\" is a 32-bit Windows plug-in: 32-bit plug-ins are listed but not run here.");
  }
  PSRunner_SetWinePrefix("");
}

namespace {

// A process that has not ended (a zombie has ended).
bool ProcessAlive(pid_t Pid) {
  if (Pid <= 0 || kill(Pid, 0) != 0) return false;
  std::string text;
  try {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    text.assign(std::istreambuf_iterator<char>(stat), {});
  } catch (const std::exception&) {
    return false;  // reaped while its stat was read ("No such process")
  }
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

}  // namespace

// Cancel on the progress window of a plug-in that loops without ever asking whether to stop: the
// window answers the next click (the Filters menu opens) at once, while the runner the cancel gave
// up is still being ended in the background; then it ends. Native and, with Wine, Windows plug-ins.
TEST_F(PSPluginsTest, ACancelledLoopingPluginLeavesTheWindowAnsweringAClickAtOnce) {
  NewProject(6, 4);
  W->resize(500, 400);
  W->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  QAction* filtersItem = nullptr;
  for (QAction* a : W->menuBar()->actions())
    if (a->text().remove(QLatin1Char('&')) == "Filters") filtersItem = a;
  ASSERT_TRUE(filtersItem && filtersItem->menu());
  QMenu* filters = filtersItem->menu();
  const QPoint at = W->menuBar()->mapTo(W.get(), W->menuBar()->actionGeometry(filtersItem).center());

  struct Case {
    const char* Plugin;
    bool Windows;
  };
  const bool wine = !PSRunner_Wine().empty() && fs::exists(PSRunner_WindowsProgram());
  std::vector<Case> cases{{"Hang", false}};
  if (wine) cases.push_back({"Endless loop", true});
  else std::cout << "[ SKIPPED ] the Windows plug-in: no Wine or Windows runner\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Plugin);
    if (c.Windows) {
      PSRunner_SetWinePrefix((fs::path(BuildPlugins()).parent_path() / "wine-prefix").string());
      const std::string folder = root_ + "winplugins/";
      fs::create_directories(folder);
      for (const auto& e : fs::directory_iterator(fs::path(BuildPlugins()).parent_path() / "plugins-win"))
        fs::copy_file(e.path(), folder + e.path().filename().string(), fs::copy_options::overwrite_existing);
      W->PSPlugins_LoadFromFolder(folder, true);
      // A live runner first: the cancel is to meet the loop, not Wine starting.
      Run("Invert");
      ASSERT_TRUE(asked_.empty()) << asked_[0];
      Undo();
    }
    pid_t runner = 0;
    bool cancelled = false;
    QElapsedTimer sinceCancel;
    // The progress window shows half a second into the run; Cancel is clicked there, and a tenth
    // of a second later the Filters menu's title, both through the window system.
    QTimer::singleShot(1200, [&] {
      if (!FormProgress || !FormProgress->Button_Cancel->isVisible() || !FormProgress->windowHandle()) return;
      runner = W->PSFilterHost1->RunnerPid();
      sinceCancel.start();
      ClickThroughWindow(FormProgress->Button_Cancel);
      cancelled = true;
      QTimer::singleShot(100, [&] { QueueClick(W->windowHandle(), at); });
    });
    Run(c.Plugin);
    ASSERT_TRUE(cancelled) << "no progress window with Cancel";
    ASSERT_GT(runner, 0);
    const bool answered = QTest::qWaitFor([&] { return filters->isVisible(); }, 10000);
    const int64_t answeredAfter = sinceCancel.elapsed();
    const bool runnerAlive = ProcessAlive(runner);
    filters->close();
    ASSERT_TRUE(answered) << "the click after Cancel was never answered";
    EXPECT_TRUE(runnerAlive) << "the window answered only once the runner had ended (" << answeredAfter << " ms)";
    EXPECT_TRUE(asked_.empty());
    EXPECT_FALSE(W->PSPlugin_Running);
    EXPECT_EQ(W->PSFilterHost1->RunnerPid(), 0);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(CurOutput->Back_BMP()->PixelColor(x, y), Pattern(x, y));
    // The runner given up ends in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ProcessAlive(runner); }, 10000)) << "the runner was never ended";
    // And the next run works.
    Run("Invert");
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 3), Inverted(Pattern(5, 3)));
    Undo();
  }
  PSRunner_SetWinePrefix("");
}
