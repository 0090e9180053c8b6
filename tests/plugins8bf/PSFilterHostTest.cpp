// Test plug-ins through the host and its runner process, on a small picture with known pixels.
#include <gtest/gtest.h>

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
  int progressCalls = 0;
  Host.OnProgress = [&](TObject*, int32_t, int32_t) { ++progressCalls; };
  ASSERT_TRUE(Run("Suites"));  // first parameters call: +10 on red
  EXPECT_EQ(RedComponent(Picture.Pixel(0, 0)), RedComponent(Px(0, 0)) + 10);
  EXPECT_GT(progressCalls, H);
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
  int waits = 0;
  Host.OnWait = [&] {
    if (++waits == 5) Host.RequestCancel();
  };
  ASSERT_TRUE(Host.LoadPlugin(Find("Hang")));
  const pid_t first = Host.RunnerPid();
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
  Host.OnWait = [&] { Host.RequestCancel(); };
  Host.OnProgress = [&](TObject*, int32_t, int32_t) { Host.RequestCancel(); };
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

