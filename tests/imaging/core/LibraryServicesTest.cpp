/*
 * Checks the library's support services: the thread pool, the processor count, the string list,
 * folder listing and the counted static set-up. Several tests share the one global settings
 * object, where a core count of -1 means not counted yet, so those that change it put -1 back. The
 * last test expects the set-up counter to start at 0 and brings it back there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "imaging/core/PxFolderContent.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxStaticInit.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/core/PxWideStrings.h"

TEST(PxThreadPool, StartsJoinsAndSurvivesAFailingWorker) {
  // Declared before the pool so that it outlives it, as the workers add to it by reference.
  std::atomic<int> sum{0};
  TPxThreadPool pool;
  for (int i = 1; i <= 4; ++i) pool.Add(TThread::CreateAnonymousThread([&sum, i] { sum += i; }));
  pool.Add(TThread::CreateAnonymousThread([] { throw std::runtime_error("worker failed"); }));
  EXPECT_EQ(pool.Count(), 5);
  pool.WaitFor();
  EXPECT_EQ(sum, 10);
  // WaitFor leaves the finished threads in the pool, so the failed one, at index 4, can still be
  // examined. Join then empties the pool, so these checks have to come first.
  EXPECT_TRUE(pool.GetThreads(4)->Finished());
  EXPECT_NE(pool.GetThreads(4)->FatalException(), nullptr);
  pool.Join();
  EXPECT_EQ(pool.Count(), 0);
}

TEST(PxGetCoresCount, CountsOnceAndKeepsTheValue) {
  TPxGlobalSettings* s = PxGetGlobalSettings();
  s->SetDefaultCoresCount(-1);
  const int32_t n = PxGetCoresCount();
  EXPECT_GE(n, 1);
  EXPECT_EQ(s->DefaultCoresCount(), n);
  s->SetDefaultCoresCount(3);  // a kept value is not counted again
  EXPECT_EQ(PxGetCoresCount(), 3);
  s->SetDefaultCoresCount(-1);
}

// Threads that ask at once while the count is being made all get the count: none sees a
// stand-in value, so no operation runs with fewer workers than the machine has.
TEST(PxGetCoresCount, ThreadsAskingAtOnceAllGetTheCount) {
  TPxGlobalSettings* s = PxGetGlobalSettings();
  s->SetDefaultCoresCount(-1);
  // A count made by one thread alone is the value the racing threads must match.
  const int32_t n = PxGetCoresCount();
  constexpr int kThreads = 8;
  for (int round = 0; round < 10; ++round) {
    s->SetDefaultCoresCount(-1);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<int32_t> got(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        // Each thread reports in and then spins until all eight are there, so their calls overlap
        // instead of being spread out by the cost of starting threads.
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        // Each thread writes its own element of a vector that is never resized, so no lock is
        // needed.
        got[static_cast<size_t>(i)] = PxGetCoresCount();
      });
    while (ready.load() < kThreads) std::this_thread::yield();
    go.store(true);
    // Joining makes the results visible here, and it must precede the ASSERT: leaving the test
    // with a joinable std::thread would terminate the program.
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], n) << "round " << round << ", thread " << i;
  }
  s->SetDefaultCoresCount(-1);
}

TEST(PxWideStrings, AddGetSetAndRange) {
  TPxWideStrings l;
  EXPECT_EQ(l.Add("één"), 0);
  EXPECT_EQ(l.Add("two"), 1);
  l.SetString(0, "one");
  EXPECT_EQ(l.GetString(0), "one");
  EXPECT_EQ(l.Count(), 2);
  EXPECT_THROW(l.GetString(2), EListError);
  l.Clear();
  EXPECT_EQ(l.GetCount(), 0);
}

TEST(PxDirContent, FilesFoldersAndPatterns) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("zl_dir_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  // The temporary stream closes at the end of the statement, so the file is on disk before any
  // listing.
  std::ofstream(dir / "a.JPG") << "x";
  std::ofstream(dir / "b.png") << "x";
  auto list = [&](const std::string& pattern, bool files, bool dirs) {
    std::set<std::string> names;
    TPxDirContent c(dir.string() + "/" + pattern);
    std::string n;
    while (c.getItem(n, files, dirs)) {
      EXPECT_EQ(c.IsDir(), n == "sub" || n == "." || n == "..") << n;
      names.insert(n);
    }
    return names;
  };
  EXPECT_EQ(list("*.*", true, false), (std::set<std::string>{"a.JPG", "b.png"}));
  // Matching ignores case, and the pattern applies to folders too, so sub is left out although
  // folders are asked for.
  EXPECT_EQ(list("*.jpg", true, true), (std::set<std::string>{"a.JPG"}));
  EXPECT_EQ(list("*", false, true), (std::set<std::string>{".", "..", "sub"}));
  EXPECT_TRUE(list("*.gif", true, true).empty());
  TPxDirContent none((dir / "missing" / "*").string());
  std::string n;
  // A missing folder behaves like an empty one: no item and no exception.
  EXPECT_FALSE(none.getItem(n, true, true));
  fs::remove_all(dir);
}

TEST(PxStaticInit, CountedSetUpAndTables) {
  PxStaticInitialize();
  PxStaticInitialize();
  PxStaticFinalize();
  EXPECT_EQ(PxStaticInitCount(), 1);
  // The 123 marks this settings object. The next finalize brings the counter to 0 and discards it,
  // so the settings are fetched again afterwards instead of through a kept pointer.
  PxGetGlobalSettings()->SetMinZoomDisplayGrid(123);
  PxStaticFinalize();
  EXPECT_EQ(PxStaticInitCount(), 0);
  EXPECT_EQ(PxGetGlobalSettings()->MinZoomDisplayGrid(), 400);  // a fresh settings object
  PxStaticFinalize();                                           // unmatched: nothing happens
  EXPECT_EQ(PxStaticInitCount(), 0);

  // Entry i is 64 - 64 cos(i pi / 255), climbing from 64 - 64 = 0 to 64 + 64 = 128 without ever
  // stepping down.
  const auto& cos = PxCosineTable();
  EXPECT_EQ(cos[0], 0);
  EXPECT_EQ(cos[255], 128);
  EXPECT_EQ(cos[128], 64);  // 64 - 64 cos(128 pi / 255) = 64.39..., to nearest
  for (size_t i = 1; i < 256; ++i) EXPECT_GE(cos[i], cos[i - 1]);

}
