// Shared main of every test program: a headless Qt application and private XDG folders, so
// tests never touch the user's settings and parallel test programs never share files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "HangReport.h"
#include "TestData.h"
#include "platform/VectorState.h"

#ifdef ZL_TEST_WIDGETS
#include <QApplication>
using TestApp = QApplication;
#else
#include <QGuiApplication>
using TestApp = QGuiApplication;
#endif

// ctest runs a program's tests in shards (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX). GoogleTest has
// picked this shard's tests by the time environments set up; a test that starts this program again
// for one test of its own (--gtest_filter) must not pass the shard on, or the child runs nothing.
class TDropShardVariables : public ::testing::Environment {
public:
  void SetUp() override {
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
  }
};

// With ZL_TEST_CPU_TIMES set, each test's processor time (this process and the tools it ran, user
// and system) is printed after it: on a loaded machine the wall times GoogleTest prints say more
// about the load than about the test.
class TCpuTimes : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo&) override { start_ = Now(); }
  void OnTestEnd(const ::testing::TestInfo& T) override {
    std::printf("[ cpu      ] %s.%s %lld ms\n", T.test_suite_name(), T.name(), static_cast<long long>(Now() - start_));
    std::fflush(stdout);
  }

private:
  static long long Ms(const rusage& U) {
    return (U.ru_utime.tv_sec + U.ru_stime.tv_sec) * 1000LL + (U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1000;
  }
  static long long Now() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return Ms(self) + Ms(children);
  }
  long long start_ = 0;
};

// Tells the hang watch which test runs, so that a report names it.
class TCurrentTest : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo& T) override {
    HangWatch_SetCurrentTest(std::string(T.test_suite_name()) + "." + T.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { HangWatch_SetCurrentTest(""); }
};

int main(int argc, char** argv) {
  // A hang writes every thread's stack before ctest's limit, and so does a program that does not
  // end after its last test (tests/support/HangReport.h).
  HangWatch_Start();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new TCurrentTest);
  ::testing::AddGlobalTestEnvironment(new TDropShardVariables);
  if (std::getenv("ZL_TEST_CPU_TIMES")) ::testing::UnitTest::GetInstance()->listeners().Append(new TCpuTimes);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  auto root = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/zl-test-XXXXXX");
  const QByteArray base = root->path().toLocal8Bit();
  for (const char* sub : {"config", "data", "runtime", "tmp", "documents", "cache", "sane"}) QDir(root->path()).mkpath(sub);
  QFile::setPermissions(root->path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/runtime").constData(), 1);
  setenv("XDG_CACHE_HOME", (base + "/cache").constData(), 1);
  setenv("XDG_DOCUMENTS_DIR", (base + "/documents").constData(), 1);
  setenv("TMPDIR", (base + "/tmp").constData(), 1);
  // SANE reads its configuration folder once per process: a private one without backends, so a
  // scanning command finds no device (and loads none of the machine's); scanning tests list SANE's
  // test backend in it.
  QFile dll(root->path() + "/sane/dll.conf");
  dll.open(QIODevice::WriteOnly);
  dll.close();
  setenv("SANE_CONFIG_DIR", (base + "/sane").constData(), 1);
  KeepSaneTestBackendLoaded();

  int rc;
  {
    TestApp app(argc, argv);
    ClearUpperVectorState();
    rc = RUN_ALL_TESTS();
    HangWatch_TestsEnded();
  }
  // ctest counts the entry as running while any process holds its output: what the tests started
  // (a plug-in runner, Wine's server) must have let go of it by now.
  if (!HangWatch_OutputReleased()) {
    std::fprintf(stderr, "[  FAILED  ] processes the tests started outlived them holding the output\n");
    rc = 1;
  }
  return rc;
}
