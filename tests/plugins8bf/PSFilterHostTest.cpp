// Test plug-ins through the host and its runner process, on a small picture with known pixels.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestData.h"
#include "plugins8bf/PSFilterHostEngine.h"
#include "plugins8bf/PSPIPL.h"

namespace {

constexpr int W = 7, H = 5;

TColor32 Px(int x, int y) { return Color32(uint8_t(10 + x * 30), uint8_t(200 - y * 20), uint8_t(x * 7 + y * 11), uint8_t(100 + x)); }

class PluginHost : public ::testing::Test {
protected:
  void SetUp() override {
    Plugins.LoadFromDir(TestPluginsDir().string(), false);
    Picture.SetSize(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) Picture.SetPixel(x, y, Px(x, y));
    Host.SetBuffer(&Picture);
  }
  TPIPLManager* Find(const std::string& name) {
    for (int32_t i = 0; i < Plugins.Count(); ++i)
      if (Plugins.GetManager(i)->Name() == name) return Plugins.GetManager(i);
    ADD_FAILURE() << "no plug-in " << name;
    return nullptr;
  }
  // One run as the main window does it: source copied into InBuffer, load, run, unload.
  bool Run(const std::string& name, bool last = false) {
    Host.InBuffer().SetSize(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) Host.InBuffer().SetPixel(x, y, Picture.Pixel(x, y));
    EXPECT_TRUE(Host.LoadPlugin(Find(name)));
    Host.SetExecuteLastFilter(last);
    struct Unload {
      TPSFilterHostEngine& H;
      ~Unload() { H.UnloadPlugin(); }
    } unload{Host};
    return Host.ExecuteFilter();
  }
  void ExpectUnchanged() {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(Picture.Pixel(x, y), Px(x, y)) << x << "," << y;
  }
  TPSPluginList Plugins;
  TBitmap32 Picture;
  TPSFilterHostEngine Host;
};

}  // namespace

TEST_F(PluginHost, InvertAndGreenOnlyChangeExactlyTheirPlanes) {
  ASSERT_TRUE(Run("Invert"));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TColor32 s = Px(x, y), d = Picture.Pixel(x, y);
      ASSERT_EQ(RedComponent(d), 255 - RedComponent(s));
      ASSERT_EQ(GreenComponent(d), 255 - GreenComponent(s));
      ASSERT_EQ(BlueComponent(d), 255 - BlueComponent(s));
      ASSERT_EQ(AlphaComponent(d), AlphaComponent(s));
    }
  ASSERT_TRUE(Run("Invert"));
  ExpectUnchanged();
  ASSERT_TRUE(Run("Green only"));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TColor32 s = Px(x, y), d = Picture.Pixel(x, y);
      ASSERT_EQ(d, Color32(RedComponent(s), uint8_t(255 - GreenComponent(s)), BlueComponent(s), AlphaComponent(s)));
    }
}

// The host and the runner keep the shared memory between runs while the size stays; a picture of
// another size, and then the first size again, still gets its own pixels inverted.
TEST_F(PluginHost, AnotherPictureSizeBetweenRunsGetsItsOwnPixels) {
  TBitmap32 other;
  other.SetSize(11, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x) other.SetPixel(x, y, Px(x % 7, y) ^ 0x00102030u);
  ASSERT_TRUE(Run("Invert"));
  Host.SetBuffer(&other);
  Host.InBuffer().Assign(other);
  ASSERT_TRUE(Host.LoadPlugin(Find("Invert")));
  ASSERT_TRUE(Host.ExecuteFilter());
  Host.UnloadPlugin();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x) ASSERT_EQ(other.Pixel(x, y), (Px(x % 7, y) ^ 0x00102030u) ^ 0x00FFFFFFu) << x << "," << y;
  Host.SetBuffer(&Picture);
  ASSERT_TRUE(Run("Invert"));
  ExpectUnchanged();
}

TEST_F(PluginHost, RateTwoSeesEverySecondPixelOfEverySecondRow) {
  ASSERT_TRUE(Run("Rate 2"));
  for (int y = 0; y < (H + 1) / 2; ++y)
    for (int x = 0; x < (W + 1) / 2; ++x) {
      const TColor32 s = Px(x * 2, y * 2), d = Picture.Pixel(x, y);
      ASSERT_EQ(d & 0xFFFFFF, s & 0xFFFFFF) << x << "," << y;
    }
}

TEST_F(PluginHost, CancelLeavesThePictureAndTheRepeatHasNoParameters) {
  EXPECT_FALSE(Run("Cancel"));
  ExpectUnchanged();
  // The repeat reaches start, which answers -50 when parameters came along.
  EXPECT_TRUE(Run("Cancel", true));
  EXPECT_EQ(Picture.Pixel(0, 0) & 0xFFFFFF, ~Px(0, 0) & 0xFFFFFF);
}

TEST_F(PluginHost, AnAllZeroMaskChangesNothingAndAMaskLimitsTheChange) {
  TByteMap mask{W, H, std::vector<uint8_t>(W * H, 0)};
  Host.SetMask(&mask);
  ASSERT_TRUE(Run("Masked"));
  ExpectUnchanged();
  mask.Bits[3 * W + 2] = 255;
  mask.Bits[0] = 128;
  ASSERT_TRUE(Run("Masked"));
  EXPECT_EQ(Picture.Pixel(2, 3), Color32(255, 255, 255, AlphaComponent(Px(2, 3))));
  const TColor32 s = Px(0, 0), d = Picture.Pixel(0, 0);
  EXPECT_EQ(RedComponent(d), RedComponent(s) * 127 / 255 + 255 * 128 / 255);
  EXPECT_EQ(Picture.Pixel(1, 0), Px(1, 0));
  // With 'fici' flags saying it writes outside the selection, AutoMask starts cleared.
  EXPECT_TRUE(Run("Masked fici"));
  EXPECT_EQ(Picture.Pixel(6, 4) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(PluginHost, SuitesKeepParametersSlotsAndAbortOnRequest) {
  // Progress is sampled while the host waits: the last report of a run always arrives.
  int32_t done = -1, total = -1;
  Host.OnProgress = [&](TObject*, int32_t d, int32_t t) {
    done = d;
    total = t;
  };
  ASSERT_TRUE(Run("Suites"));  // first parameters call: +10 on red
  EXPECT_EQ(RedComponent(Picture.Pixel(0, 0)), RedComponent(Px(0, 0)) + 10);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(total, 1);
  EXPECT_NE(Find("Suites")->PluginData, 0);

  const std::string file = std::filesystem::temp_directory_path() / ("zl-params-" + std::to_string(getpid()));
  Host.SaveParameters(file);
  ASSERT_TRUE(Run("Suites"));  // second parameters call: +20
  EXPECT_EQ(RedComponent(Picture.Pixel(0, 0)), RedComponent(Px(0, 0)) + 30);
  Host.LoadParameters(file);
  ASSERT_TRUE(Run("Suites", true));  // the saved +10 again
  EXPECT_EQ(RedComponent(Picture.Pixel(0, 0)), RedComponent(Px(0, 0)) + 40);
  std::filesystem::remove(file);

  Host.OnTestAbort = [](TObject*, bool& abort) { abort = true; };
  const TColor32 before = Picture.Pixel(3, 3);
  EXPECT_FALSE(Run("Suites", true));
  EXPECT_EQ(Picture.Pixel(3, 3), before);
  ASSERT_TRUE(Host.LoadPlugin(Find("Suites")));
  Host.ExecuteAbout();  // answers -36: never raises
  Host.UnloadPlugin();
}

TEST_F(PluginHost, CrashAndExitLeaveThePictureAndTheNextRunWorks) {
  for (const char* name : {"Crash", "Exit"}) {
    SCOPED_TRACE(name);
    try {
      Run(name);
      ADD_FAILURE() << "no error";
    } catch (const EPhotoshopError& e) {
      EXPECT_STREQ(e.what(), "The plug-in stopped unexpectedly");
    }
    ExpectUnchanged();
    ASSERT_TRUE(Run("Invert"));
    ASSERT_TRUE(Run("Invert"));
    ExpectUnchanged();
  }
}

// A plug-in that loops without calling back: a cancel that it never answers stops the runner after
// the grace time, and with nobody cancelling the watchdog does. The picture stays, the host kept
// calling OnWait meanwhile, and the next run starts a fresh runner.
TEST_F(PluginHost, AHungPluginIsStoppedByACancelOrByTheWatchdog) {
  Host.CancelGraceMs = 300;
  ASSERT_TRUE(Host.LoadPlugin(Find("Hang")));
  const pid_t first = Host.RunnerPid();
  // Counted from the run only: a cancel while this first load still waited for a slow runner's
  // start would be cleared by the run's own load, a new command.
  int waits = 0;
  Host.OnWait = [&] {
    if (++waits == 5) Host.RequestCancel();
  };
  EXPECT_FALSE(Run("Hang"));
  EXPECT_GT(waits, 5);
  EXPECT_EQ(Host.RunnerPid(), 0);
  ExpectUnchanged();
  ASSERT_TRUE(Run("Invert"));
  EXPECT_NE(Host.RunnerPid(), first);
  ASSERT_TRUE(Run("Invert"));
  ExpectUnchanged();

  Host.OnWait = nullptr;
  Host.WatchdogSeconds = 1;
  try {
    Run("Hang");
    ADD_FAILURE() << "no error";
  } catch (const EPhotoshopError& e) {
    EXPECT_STREQ(e.what(), "The plug-in did not respond for 1 s and was stopped.");
  }
  EXPECT_EQ(Host.RunnerPid(), 0);
  ExpectUnchanged();
  ASSERT_TRUE(Run("Invert"));
  EXPECT_EQ(Picture.Pixel(6, 4) & 0xFFFFFF, ~Px(6, 4) & 0xFFFFFF);
}

// A cancel that the plug-in hears through its abort test ends the run without stopping the runner.
TEST_F(PluginHost, ACancelAnsweredByTheAbortTestKeepsTheRunner) {
  Host.OnTestAbort = [&](TObject*, bool&) { Host.RequestCancel(); };
  EXPECT_FALSE(Run("Suites"));
  EXPECT_NE(Host.RunnerPid(), 0);
  ExpectUnchanged();
}

TEST_F(PluginHost, AnOverrunPluginLeavesThePicture) {
  try {
    Run("Overrun");
    ADD_FAILURE() << "no error";
  } catch (const EPhotoshopError& e) {
    EXPECT_STREQ(e.what(), "The plug-in stopped unexpectedly");
  }
  ExpectUnchanged();
}

// A runner that cannot start and a plug-in that cannot load are named with their cause.
TEST_F(PluginHost, LoadFailuresNameTheirCause) {
  const std::string dir = std::filesystem::temp_directory_path() / ("zl-runner-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/not-a-program") << "text";
  struct Case {
    std::string Program;
    std::string Expected;
  };
  for (const Case& c : {Case{dir + "/missing", dir + "/missing): No such file or directory"},
                        Case{dir + "/not-a-program", dir + "/not-a-program): Permission denied"}}) {
    SCOPED_TRACE(c.Program);
    PSRunner_SetProgram(c.Program);
    TPSFilterHostEngine host;
    EXPECT_FALSE(host.LoadPlugin(Find("Invert")));
    EXPECT_EQ(host.LoadError(), "The plug-in runner could not be started (" + c.Expected);
  }
  PSRunner_SetProgram("");

  TPIPLManager text, noEntry;
  text.SetPluginName(dir + "/not-a-program");
  text.SetEntrypoint("Entry");
  EXPECT_FALSE(Host.LoadPlugin(&text));
  EXPECT_EQ(Host.LoadError().rfind("The plug-in could not be loaded: " + dir + "/not-a-program (", 0), 0u)
      << Host.LoadError();
  noEntry.SetPluginName(Find("Invert")->PluginName());
  noEntry.SetEntrypoint("Nowhere");
  EXPECT_FALSE(Host.LoadPlugin(&noEntry));
  EXPECT_EQ(Host.LoadError(), "The plug-in could not be loaded: " + noEntry.PluginName() + " (no entry point \"Nowhere\")");
  EXPECT_TRUE(Host.LoadPlugin(Find("Invert")));
  EXPECT_EQ(Host.LoadError(), "");
  Host.UnloadPlugin();
  std::filesystem::remove_all(dir);
}

TEST_F(PluginHost, HostileRequestsAreRefusedOrClipped) {
  for (const char* name : {"Planes 0..7", "Planes 2..1"}) {
    SCOPED_TRACE(name);
    try {
      Run(name);
      ADD_FAILURE() << "no error";
    } catch (const EPhotoshopError& e) {
      EXPECT_STREQ(e.what(), "The plug-in received an erroneous parameter block.");
    }
    ExpectUnchanged();
  }
  ASSERT_TRUE(Run("Negative rate"));  // counts as rate 1: a plain invert
  EXPECT_EQ(Picture.Pixel(6, 4) & 0xFFFFFF, ~Px(6, 4) & 0xFFFFFF);
  ASSERT_TRUE(Run("Huge rectangles"));
  EXPECT_EQ(Picture.Pixel(6, 4) & 0xFFFFFF, 0x111111u);
  TByteMap mask{W, H, std::vector<uint8_t>(W * H, 9)};
  Host.SetMask(&mask);
  EXPECT_TRUE(Run("Mask past"));
}

TEST(PluginResults, EachCodeGivesItsText) {
  struct Case {
    int16_t Code;
    const char* Text;
  };
  const Case cases[] = {{-30901, "A requested property could not be found."},
                        {-30900, "The plug-in requires services not provided by this host."},
                        {-30101, "The plug-in does not support the current color mode."},
                        {-108, "Ran out of memory [not enough room in heap zone]"},
                        {-34, "Disk full"},
                        {-19, "Driver can't respond to Read call"},
                        {-7, "Unknown plug-in error."}};
  for (const Case& c : cases) {
    try {
      CheckPluginResult(c.Code);
      ADD_FAILURE() << c.Code;
    } catch (const EPhotoshopError& e) {
      EXPECT_STREQ(e.what(), c.Text);
    }
  }
  EXPECT_TRUE(CheckPluginResult(0));
  EXPECT_FALSE(CheckPluginResult(-128));
  EXPECT_FALSE(CheckPluginResult(5));
}

// The published third-party plug-ins of the shared test data, run through the Windows runner
// under Wine with the published record layout, on a fixed gradient. Without their dialog (a
// repeat with no kept parameters) each runs selectors 2 to 5 with its defaults; the results were
// checked by eye once and are pinned by their checksums.
namespace {

uint64_t Fnv(const TBitmap32& b) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TColor32 c = b.Pixel(x, y);
      for (int s : {16, 8, 0}) h = (h ^ ((c >> s) & 0xFF)) * 1099511628211ull;
    }
  return h;
}

TColor32 Gradient(int x, int y) { return Color32(uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2), 255); }

class WindowsPlugins : public ::testing::Test {
protected:
  void SetUp() override {
    if (!TestDataAvailable()) GTEST_SKIP() << "no shared test data";
    if (PSRunner_Wine().empty() || !std::filesystem::exists(PSRunner_WindowsProgram()))
      GTEST_SKIP() << "Wine or the Windows runner is missing (scripts/install-deps.sh installs them)";
    // One prefix for the build's test runs: made once (a few seconds), then reused.
    PSRunner_SetWinePrefix((TestPluginsDir().parent_path() / "wine-prefix").string());
    Plugins.LoadFromDir(TestDataPath("plugins8bf").string(), false);
  }
  void TearDown() override { PSRunner_SetWinePrefix(""); }
  TPIPLManager* Find(const std::string& name) {
    for (int32_t i = 0; i < Plugins.Count(); ++i)
      if (Plugins.GetManager(i)->Name() == name) return Plugins.GetManager(i);
    ADD_FAILURE() << "no plug-in " << name;
    return nullptr;
  }
  // Runs a plug-in on a fresh gradient; answers the result's checksum.
  uint64_t RunOnGradient(TPSFilterHostEngine& host, const std::string& name, bool& ran) {
    Picture.SetSize(64, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) Picture.SetPixel(x, y, Gradient(x, y));
    host.SetBuffer(&Picture);
    host.InBuffer().Assign(Picture);
    EXPECT_TRUE(host.LoadPlugin(Find(name))) << host.LoadError();
    host.SetExecuteLastFilter(true);
    ran = host.ExecuteFilter();
    host.UnloadPlugin();
    if (const char* dump = std::getenv("ZL_8BF_DUMP"))
      std::ofstream(std::string(dump) + "/" + name + ".ppm", std::ios::binary) << PpmOf(Picture);
    return Fnv(Picture);
  }
  static std::string PpmOf(const TBitmap32& b) {
    std::string s = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const TColor32 c = b.Pixel(x, y);
        s += char(RedComponent(c));
        s += char(GreenComponent(c));
        s += char(BlueComponent(c));
      }
    return s;
  }
  TPSPluginList Plugins;
  TBitmap32 Picture;
};

}  // namespace

TEST_F(WindowsPlugins, TheTwo64BitFiltersRunWithFixedResultsAndThe32BitOneSaysWhyNot) {
  const uint64_t source = [&] {
    TBitmap32 g;
    g.SetSize(64, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) g.SetPixel(x, y, Gradient(x, y));
    return Fnv(g);
  }();
  // Each filter alone on a runner of its own: what the menu gives.
  uint64_t first = 0, second = 0;
  bool ran = false;
  {
    TPSFilterHostEngine host;
    first = RunOnGradient(host, "Untitled 456", ran);
    EXPECT_TRUE(ran);
  }
  {
    TPSFilterHostEngine host;
    second = RunOnGradient(host, "Standalone 1.7 Test (Obfusc V5)", ran);
    EXPECT_TRUE(ran);
  }
  EXPECT_NE(first, source);
  EXPECT_NE(second, source);
  EXPECT_NE(first, second);
  // Pinned after looking at the pictures (ZL_8BF_DUMP=<folder> writes them as PPM files): both
  // set red by quarters (none above the middle, full in the lower left, a ramp in the lower
  // right); the first also replaces green, the second keeps green and blue as they were.
  EXPECT_EQ(first, 0x3f407ce65b5785e1u);
  EXPECT_EQ(second, 0x706bca2b2f85872au);

  // On one runner, one after the other and back: each repeat gets its own plug-in's parameters.
  TPSFilterHostEngine host;
  EXPECT_EQ(RunOnGradient(host, "Untitled 456", ran), first);
  EXPECT_EQ(RunOnGradient(host, "Standalone 1.7 Test (Obfusc V5)", ran), second);
  EXPECT_EQ(RunOnGradient(host, "Untitled 456", ran), first);

  EXPECT_FALSE(host.LoadPlugin(Find("Standalone 1.7 Test (32 Bit)")));
  EXPECT_EQ(host.LoadError(),
            "\"Standalone 1.7 Test (32 Bit)\" is a 32-bit Windows plug-in: 32-bit plug-ins are listed but not run here.");
}

// The filters' About boxes are Wine windows: on an X server of the test's own (Xvfb) each one
// appears (xdotool finds it) while the host waits, and closes on Return; the runner lives on.
namespace {

std::string Shell(const std::string& Command) {
  std::string out;
  if (FILE* p = popen(Command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

}  // namespace

TEST_F(WindowsPlugins, TheAboutBoxesOpenOnTheirOwnXServerAndClose) {
  if (Shell("command -v Xvfb").empty() || Shell("command -v xdotool").empty())
    GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/install-deps.sh installs them)";
  // Xvfb picks a free display and writes its number to the pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  struct TStop {
    pid_t Pid;
    std::string OldDisplay;
    bool HadDisplay;
    ~TStop() {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
      if (HadDisplay) setenv("DISPLAY", OldDisplay.c_str(), 1);
      else unsetenv("DISPLAY");
    }
  } stop{xvfb, std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "", std::getenv("DISPLAY") != nullptr};
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  setenv("DISPLAY", (":" + number).c_str(), 1);
  // A Wine prefix of its own: a Wine server still running for the shared prefix (from an earlier
  // run, or another test program) was started without this display, and its windows never show.
  const std::filesystem::path prefix =
      std::filesystem::temp_directory_path() / ("zl-about-prefix-" + std::to_string(getpid()));
  struct TDropPrefix {
    std::filesystem::path Prefix;
    ~TDropPrefix() {
      Shell("WINEPREFIX='" + Prefix.string() + "' /usr/lib/wine/wineserver -k 2>/dev/null");
      std::error_code ec;
      std::filesystem::remove_all(Prefix, ec);
      std::filesystem::remove(Prefix.string() + ".lock", ec);
    }
  } dropPrefix{prefix};
  PSRunner_SetWinePrefix(prefix.string());

  for (const char* name : {"Untitled 456", "Standalone 1.7 Test (Obfusc V5)"}) {
    SCOPED_TRACE(name);
    TPSFilterHostEngine host;  // a runner started on this display
    ASSERT_TRUE(host.LoadPlugin(Find(name))) << host.LoadError();
    std::string window, title;
    int waits = 0;
    host.CancelGraceMs = 500;
    host.OnWait = [&] {
      if (++waits % 4 != 0) return;
      if (window.empty()) {
        // A visible window of this runner's process (Wine sets the window's process id).
        const std::string found =
            Shell("xdotool search --onlyvisible --pid " + std::to_string(host.RunnerPid()) + " 2>/dev/null");
        window = found.substr(0, found.find('\n'));
        if (!window.empty()) {
          title = Shell("xdotool getwindowname " + window + " 2>/dev/null");
          Shell("xdotool key --window " + window + " Return 2>/dev/null");
        }
      }
      if (waits > 600) host.RequestCancel();  // about 30 s: the box did not close
    };
    host.ExecuteAbout();
    EXPECT_FALSE(window.empty()) << "no About window appeared";
    EXPECT_NE(title.find(name), std::string::npos) << title;  // "About <filter name>"
    EXPECT_NE(host.RunnerPid(), 0) << "the About box did not close on Return";
    host.UnloadPlugin();
  }
}

// The project's own Windows test plug-ins (tests/plugins8bf/win, built with mingw-w64 and windres),
// through the Windows runner under Wine.
namespace {

class WindowsTestPlugins : public WindowsPlugins {
protected:
  static constexpr int PW = 23, PH = 37;  // 37 rows: three bands of the invert plug-in
  void SetUp() override {
    WindowsPlugins::SetUp();
    if (IsSkipped()) return;
    Own.LoadFromDir((TestPluginsDir().parent_path() / "plugins-win").string(), false);
    ASSERT_GT(Own.Count(), 0) << "the Windows test plug-ins were not built";
    Reset();
  }
  static TColor32 Src(int x, int y) { return Color32(uint8_t(x * 11), uint8_t(y * 7), uint8_t(x * y), uint8_t(200 + x)); }
  void Reset() {
    Picture.SetSize(PW, PH);
    for (int y = 0; y < PH; ++y)
      for (int x = 0; x < PW; ++x) Picture.SetPixel(x, y, Src(x, y));
  }
  bool RunOwn(const std::string& name, bool last = false) {
    TPIPLManager* m = nullptr;
    for (int32_t i = 0; i < Own.Count(); ++i)
      if (Own.GetManager(i)->Name() == name) m = Own.GetManager(i);
    EXPECT_NE(m, nullptr) << name;
    Host.SetBuffer(&Picture);
    Host.InBuffer().Assign(Picture);
    EXPECT_TRUE(Host.LoadPlugin(m)) << Host.LoadError();
    Host.SetExecuteLastFilter(last);
    struct Unload {
      TPSFilterHostEngine& H;
      ~Unload() { H.UnloadPlugin(); }
    } unload{Host};
    return Host.ExecuteFilter();
  }
  void ExpectSource() {
    for (int y = 0; y < PH; ++y)
      for (int x = 0; x < PW; ++x) ASSERT_EQ(Picture.Pixel(x, y), Src(x, y)) << x << "," << y;
  }
  TPSPluginList Own;
  TPSFilterHostEngine Host;
};

}  // namespace

// Wine's server and services, started by the runner, live on after it and this program: they must
// not hold this program's error output, or whoever reads it to its end (ctest) waits for them.
TEST_F(WindowsTestPlugins, TheRunnerAndWhatWineStartsDoNotHoldTheProgramsErrorOutput) {
  ASSERT_TRUE(RunOwn("Invert"));
  const pid_t runner = Host.RunnerPid();
  ASSERT_GT(runner, 0);
  std::error_code ec;
  const std::string ours = std::filesystem::read_symlink("/proc/self/fd/2", ec).string();
  const std::string its = std::filesystem::read_symlink("/proc/" + std::to_string(runner) + "/fd/2", ec).string();
  EXPECT_EQ(its, "/dev/null") << "ours: " << ours;
  EXPECT_NE(its, ours);
}

TEST_F(WindowsTestPlugins, TheCanaryFindsEveryFieldAndSuiteAsPublished) {
  ASSERT_TRUE(RunOwn("Canary"));
  const TColor32 c = Picture.Pixel(PW - 1, PH - 1);
  EXPECT_EQ(c & 0xFFFFFF, 0x112233u) << "failed check " << RedComponent(c);
  EXPECT_EQ(Picture.Pixel(0, 0) & 0xFFFFFF, 0x112233u);
}

TEST_F(WindowsTestPlugins, InvertInBandsPlaneRangesAndAMask) {
  ASSERT_TRUE(RunOwn("Invert"));
  for (int y = 0; y < PH; ++y)
    for (int x = 0; x < PW; ++x)
      ASSERT_EQ(Picture.Pixel(x, y), (Src(x, y) & 0xFF000000) | (~Src(x, y) & 0xFFFFFF)) << x << "," << y;
  Reset();
  ASSERT_TRUE(RunOwn("Green only"));
  for (int y = 0; y < PH; ++y)
    for (int x = 0; x < PW; ++x) {
      const TColor32 s = Src(x, y);
      ASSERT_EQ(Picture.Pixel(x, y), Color32(RedComponent(s), uint8_t(255 - GreenComponent(s)), BlueComponent(s), AlphaComponent(s)));
    }
  // A selection of the right half: the left half stays.
  Reset();
  TByteMap mask{PW, PH, std::vector<uint8_t>(PW * PH, 0)};
  for (int y = 0; y < PH; ++y)
    for (int x = PW / 2; x < PW; ++x) mask.Bits[size_t(y * PW + x)] = 255;
  Host.SetMask(&mask);
  ASSERT_TRUE(RunOwn("Invert"));
  Host.SetMask(nullptr);
  EXPECT_EQ(Picture.Pixel(0, 20), Src(0, 20));
  EXPECT_EQ(Picture.Pixel(PW - 1, 20) & 0xFFFFFF, ~Src(PW - 1, 20) & 0xFFFFFF);
}

TEST_F(WindowsTestPlugins, CancelCrashAbortAndHangLeaveThePicture) {
  EXPECT_FALSE(RunOwn("Cancel"));
  ExpectSource();
  EXPECT_TRUE(RunOwn("Cancel", true));  // no parameters call: it runs
  EXPECT_EQ(Picture.Pixel(3, 3) & 0xFFFFFF, ~Src(3, 3) & 0xFFFFFF);
  Reset();
  for (const char* name : {"Null write", "Abort"}) {
    SCOPED_TRACE(name);
    try {
      RunOwn(name);
      ADD_FAILURE() << "no error";
    } catch (const EPhotoshopError& e) {
      EXPECT_STREQ(e.what(), "The plug-in stopped unexpectedly");
    }
    ExpectSource();
  }
  // A live runner first: the cancel below is to meet the loop, not a runner still starting Wine.
  ASSERT_TRUE(RunOwn("Invert"));
  Reset();
  int waits = 0;
  Host.CancelGraceMs = 300;
  Host.OnWait = [&] {
    if (++waits == 5) Host.RequestCancel();
  };
  EXPECT_FALSE(RunOwn("Endless loop"));
  EXPECT_EQ(Host.RunnerPid(), 0);
  ExpectSource();
  Host.OnWait = nullptr;
  Host.WatchdogSeconds = 1;
  EXPECT_THROW(RunOwn("Endless loop"), EPhotoshopError);
  ExpectSource();
  Host.WatchdogSeconds = 30;
  ASSERT_TRUE(RunOwn("Invert"));
  EXPECT_EQ(Picture.Pixel(1, 1) & 0xFFFFFF, ~Src(1, 1) & 0xFFFFFF);
}

// The runner answers abort tests and progress from the shared block, so a plug-in that polls the
// abort test leaves the host in its waiting loop (OnWait runs), its polls count as signs of life
// past the watchdog's second, and a cancel made there reaches it: the plug-in ends the run itself
// (the runner lives on) instead of giving up after 10 s or being stopped.
TEST_F(WindowsTestPlugins, APluginPollingTheAbortTestHearsACancel) {
  int32_t done = -1, total = -1;
  int waits = 0;
  Host.OnProgress = [&](TObject*, int32_t d, int32_t t) {
    done = d;
    total = t;
  };
  Host.OnWait = [&] {
    // About 1.5 s into the loop; the waits after the cancel (a loaded machine) are not counted.
    if (done == 7 && waits < 30 && ++waits == 30) Host.RequestCancel();
  };
  Host.WatchdogSeconds = 1;
  Host.CancelGraceMs = 5000;
  EXPECT_FALSE(RunOwn("Abort poll"));
  EXPECT_EQ(waits, 30);
  EXPECT_EQ(total, 10);
  EXPECT_NE(Host.RunnerPid(), 0);
  ExpectSource();
}
