// The program's start-up and shut-down order, the screen refusal, the single instance and the
// hand-over of a second start's files.
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QTimer>
#include <QTabBar>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

#include "AppTestEnv.h"
#include "TestFiles.h"
#include "../ui/main/UITestHelpers.h"
#include "App_SingleInstance.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_XML_INIHandler.h"
#include "editor/filtering/PhotoFilters.h"
#include "editor/filtering/Zarvo_Filter.h"
#include "platform/Registry.h"
#include "platform/SystemFolders.h"

namespace fs = std::filesystem;

namespace {

using StartupTest = AppTestEnv;

TEST_F(StartupTest, UnitsAndStepsRunInOrderAndEndInReverse) {
  std::string tempFolder;
  RunProgram([&](TFormMain_Zarvo& W) {
    EXPECT_EQ(MainWindow.data(), &W);
    EXPECT_TRUE(W.InstanceInitialized());
    EXPECT_TRUE(W.isVisible());
    EXPECT_NE(GlobalOptions, nullptr);
    EXPECT_TRUE(GlobalObjects_Created());
    ASSERT_NE(ProjectsShell, nullptr);
    EXPECT_TRUE(ProjectsShell->OnProject_Added && ProjectsShell->OnProject_Removed &&
                ProjectsShell->OnProjectInitialized && ProjectsShell->OnProjectLoad_FromFile &&
                ProjectsShell->OnProjectLoad_FromBMP && ProjectsShell->OnSetCurrentProject);
    EXPECT_TRUE(startup_->SingleInstance()->Listening());
    tempFolder = TempFolder;
    EXPECT_TRUE(fs::is_directory(tempFolder));
  });
  std::vector<std::string> expected;
  for (const TZarvo_Unit& u : startup_->Units()) expected.push_back("init " + u.Name);
  for (int n = 2; n <= 21; ++n) expected.push_back("step " + std::to_string(n));
  for (auto u = startup_->Units().rbegin(); u != startup_->Units().rend(); ++u) expected.push_back("fini " + u->Name);
  EXPECT_EQ(trace_, expected);
  // Settings revisions before the global options, the shell before the window's wiring.
  EXPECT_EQ(startup_->Units()[1].Name, "Zarvo_Editor_Reg_Revisions");
  EXPECT_EQ(startup_->Units()[4].Name, "Zarvo_Editor_GlobalOptions");
  EXPECT_EQ(ProjectsShell, nullptr);
  EXPECT_EQ(GlobalOptions, nullptr);
  EXPECT_FALSE(GlobalObjects_Created());
  EXPECT_TRUE(MainWindow.isNull());
  EXPECT_FALSE(fs::exists(tempFolder));
}

// A SIGTERM ends the run through the event loop like closing the window: the loop ends and
// the working folder goes.
TEST_F(StartupTest, TerminationSignalEndsTheRunAndRemovesTheWorkingFolder) {
  std::string tempFolder;
  bool loopEnded = false;
  RunProgram([&](TFormMain_Zarvo&) {
    tempFolder = TempFolder;
    ASSERT_TRUE(fs::is_directory(tempFolder));
    QEventLoop loop;
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    loopEnded = loop.exec() == 0;
  });
  EXPECT_TRUE(loopEnded) << "the signal did not end the event loop";
  EXPECT_FALSE(tempFolder.empty());
  EXPECT_FALSE(fs::exists(tempFolder));
  // The application's exit stays pending and would end every later dialog at once; one pass of
  // the application loop clears it for the tests that follow.
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

TEST_F(StartupTest, SmallScreenEndsAfterTheMessage) {
  RunProgram([](TFormMain_Zarvo&) {}, 1024, 576);
  EXPECT_FALSE(loopRan_);
  EXPECT_EQ(messages_, std::vector<std::string>{"Sorry, to run Zarvo Lumigrafter your screen has to be set at least at 800x600"});
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), "step 9"), trace_.end());
  EXPECT_EQ(std::find(trace_.begin(), trace_.end(), "step 10"), trace_.end());
  EXPECT_EQ(trace_.back(), "fini Associations");
  EXPECT_FALSE(fs::exists(TempFolder));
}

TEST_F(StartupTest, SecondStartHandsItsFilesToTheFirst) {
  const std::string a = Picture("a;1.png", qRgb(200, 0, 0));
  const std::string b = Picture("b b.png", qRgb(0, 0, 200));
  RunProgram([&](TFormMain_Zarvo& W) {
    std::atomic<bool> done{false};
    bool handedOver = false;
    std::thread second([&] {
      TSingleInstance other(root_ + "instance.sock");
      handedOver = other.SingleInstance_Check({a, b});
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    second.join();
    EXPECT_TRUE(handedOver);
    // The files arrive as a message and open when the window next gets to them: on a busy machine
    // that may be a while after the second start has ended.
    QElapsedTimer waited;
    waited.start();
    while (ProjectsShell->Numproj() < 2 && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    EXPECT_EQ(ProjectsShell->Proj(0)->FileName_Current(), a);
    EXPECT_EQ(ProjectsShell->Proj(1)->FileName_Current(), b);
    EXPECT_TRUE(ProjectsShell->Proj(0)->SafeMode);
    EXPECT_EQ(W.PageControl_Projects->tabText(0).toStdString(), " a;1.png");
    EXPECT_EQ(ProjectsShell->CurProj_idx(), 1);
  });
}

// A later start with a file that is gone hands it over with the others; the running window says
// which one failed and why, as it does for its own command line.
TEST_F(StartupTest, SecondStartHandsOverAMissingFileAndTheFirstWindowReportsIt) {
  const std::string a = Picture("here.png", qRgb(200, 0, 0));
  const std::string missing = root_ + "pictures/gone.png";
  RunProgram([&](TFormMain_Zarvo&) {
    ForwardedFiles_Build({a, missing});
    const std::vector<std::string> files = ForwardedFiles;
    auto message = CatchNextMessage();
    std::atomic<bool> done{false};
    bool handedOver = false;
    std::thread second([&] {
      TSingleInstance other(root_ + "instance.sock");
      handedOver = other.SingleInstance_Check(files);
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    second.join();
    EXPECT_TRUE(handedOver);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message->empty(); }, 8000));
    EXPECT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_NE(message->find(missing + ": the file does not exist"), std::string::npos) << *message;
  });
}

TEST_F(StartupTest, SecondStartWithoutArgumentsOnlyReachesTheFirst) {
  RunProgram([&](TFormMain_Zarvo&) {
    std::atomic<bool> done{false};
    bool handedOver = false;
    std::thread second([&] {
      handedOver = TSingleInstance::SingleInstance_SendFiles(root_ + "instance.sock", {}, 10000);
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    second.join();
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(ProjectsShell->Numproj(), 0);
  });
}

// A running copy that takes the request but does not answer (hung): the files were written to it
// once, so the start ends and sends nothing again; it never becomes a second copy.
TEST_F(StartupTest, SilentRunningCopyGetsTheRequestOnceAndTheStartEnds) {
  const std::string name = root_ + "silent.sock";
  QLocalServer silent;  // accepts, never answers (no event loop runs for it)
  ASSERT_TRUE(silent.listen(QString::fromStdString(name)));
  TSingleInstance s(name);
  s.AnswerTimeoutMs = 50;
  s.Attempts = 3;
  EXPECT_TRUE(s.SingleInstance_Check({"/x.jpg", "/y z.png"}));
  EXPECT_FALSE(s.Listening());
  // What reached the silent copy: one request with the two files.
  std::vector<std::vector<std::string>> requests;
  while (silent.waitForNewConnection(200))
    while (QLocalSocket* c = silent.nextPendingConnection()) {
      QByteArray data;
      while (c->waitForReadyRead(200)) data += c->readAll();
      data += c->readAll();
      if (data.size() >= 4) requests.push_back(SingleInstance_DecodeFiles(data.constData() + 4, size_t(data.size() - 4)));
    }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (std::vector<std::string>{"/x.jpg", "/y z.png"}));
}

TEST_F(StartupTest, SocketLeftByADeadCopyIsReplaced) {
  const std::string name = root_ + "stale.sock";
  std::ofstream(name) << "";  // what a copy that crashed leaves behind
  TSingleInstance s(name);
  EXPECT_FALSE(s.SingleInstance_Check({}));
  EXPECT_TRUE(s.Listening());
}

TEST_F(StartupTest, ServerNameIsTheMutexNameInTheUsersRuntimeFolder) {
  const std::string n = TSingleInstance::SingleInstance_ServerName();
  EXPECT_EQ(n, std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zarvo-lumigrafter-{D8693BB7-63D2-27CF-4EF5-CBBAEFEF6EE8}");
}

// How many times the settings file was put in place (each save replaces it whole) since the
// last call: the replacements seen by a watch on its folder.
class SettingsReplacements {
public:
  explicit SettingsReplacements(const std::string& File) : name_(fs::path(File).filename().string()) {
    fs::create_directories(fs::path(File).parent_path());
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, fs::path(File).parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~SettingsReplacements() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Watching() const { return fd_ >= 0; }
  int Take() {
    int n = 0;
    alignas(inotify_event) char buf[8192];
    for (ssize_t len; (len = ::read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + len;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len && name_ == e->name) ++n;
        p += sizeof(inotify_event) + e->len;
      }
    return n;
  }

private:
  std::string name_;
  int fd_ = -1;
};

// Starting and ending the program writes its settings in a few whole replacements of the file,
// not one per value, and what it stored at the end is in the file for the next start.
TEST_F(StartupTest, StartAndEndWriteTheSettingsFileAFewTimesWhole) {
  const std::string file = Registry_UserSettingsFileName();
  SettingsReplacements watch(file);
  ASSERT_TRUE(watch.Watching());
  int atStart = -1;
  RunProgram([&](TFormMain_Zarvo& W) {
    atStart = watch.Take();
    W.move(40, 30);
  });
  const int atEnd = watch.Take();
  EXPECT_LE(atStart, 2);
  EXPECT_LE(atEnd, 2);
  TRegistry r;
  ASSERT_TRUE(r.OpenKey(std::string("\\") + Registry_BranchPath + "\\Options_Layout", false)) << ReadFileText(file);
  EXPECT_EQ(r.ReadInteger("MainForm_Left"), 40);
  EXPECT_EQ(r.ReadInteger("MainForm_Top"), 30);
}

}  // namespace

namespace {

using FilterPresetsStartupTest = AppTestEnv;

// The filter presets store lives from start-up to the end of the run and reads its file.
TEST_F(FilterPresetsStartupTest, StoreReadsItsFileAndAnUnreadableOneIsKeptAside) {
  const std::string file = root_ + "data/" + SystemFolders_DataName + "/Filters/zl_filters.ini";
  fs::create_directories(fs::path(file).parent_path());
  {
    std::ofstream f(file, std::ios::binary);
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZL_FILTERS_ROOT><QuickFix><SUBSECTIONS><Default><PARAMS>"
         "<Gamma ParamType=\"SINGLE\">12</Gamma></PARAMS></Default></SUBSECTIONS></QuickFix></ZL_FILTERS_ROOT>\n";
  }
  int32_t gamma = -1;
  RunProgram([&](TFormMain_Zarvo&) {
    ASSERT_NE(FilterPresets, nullptr);
    EXPECT_EQ(FilterPresets->FileName(), file);
    FilterPresets->Read_Param_Int(gamma, "quickfix", "default", "gamma");
    EXPECT_EQ(PhotoFilterTable().size(), 65u);
  });
  EXPECT_EQ(gamma, 12);
  EXPECT_EQ(FilterPresets, nullptr);
  EXPECT_TRUE(messages_.empty());

  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << "<ZL_FILTERS_ROOT><broken>";
  }
  RunProgram([&](TFormMain_Zarvo&) {
    ASSERT_NE(FilterPresets, nullptr);
    EXPECT_NE(FilterPresets->SaveToString().find("<ZL_FILTERS_ROOT />"), std::string::npos);
  });
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(fs::exists(file + ".bad"));
}

}  // namespace
