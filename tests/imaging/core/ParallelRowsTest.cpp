/*
 * Checks how ParallelRows splits a row range into chunks and runs them on threads: coverage,
 * minimum chunk size, sharing of work and the return of an exception. The split depends on the
 * global core count, so each test fixes that through TCoresFor for its own scope. Where callbacks
 * run on several threads, what they share sits behind a mutex or in atomics, and the results are
 * read after ParallelRows has returned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/core/ParallelRows.h"
#include "imaging/core/PxSettings.h"

namespace {

// The initializer of saved runs before the constructor body changes the setting, so the destructor
// can put the earlier count back even when an ASSERT leaves the test early.
struct TCoresFor {
  int32_t saved = PxGetCoresCount();
  explicit TCoresFor(int32_t n) { PxGetGlobalSettings()->SetDefaultCoresCount(n); }
  ~TCoresFor() { PxGetGlobalSettings()->SetDefaultCoresCount(saved); }
};

// The chunks one call hands out, sorted.
std::vector<std::pair<int32_t, int32_t>> ChunksOf(int32_t Count, int32_t MinPerChunk) {
  std::mutex lock;
  std::vector<std::pair<int32_t, int32_t>> chunks;
  ParallelRows(Count, MinPerChunk, [&](int32_t first, int32_t last) {
    std::lock_guard<std::mutex> g(lock);
    chunks.emplace_back(first, last);
  });
  std::sort(chunks.begin(), chunks.end());
  return chunks;
}

TEST(ParallelRows, CoversTheRangeOnceInChunksOfAtLeastTheMinimum) {
  const TCoresFor cores(4);
  struct TCase {
    int32_t count, min;
    size_t fewest, most;
  };
  // A few chunks per thread when there are rows enough, never one under the minimum.
  for (const TCase c : {TCase{1000, 10, 5, 16}, TCase{25, 10, 2, 2}, TCase{7, 10, 1, 1}, TCase{64, 1, 5, 16},
                        TCase{3, 1, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.count << " rows, at least " << c.min);
    const auto chunks = ChunksOf(c.count, c.min);
    ASSERT_FALSE(chunks.empty());
    EXPECT_GE(chunks.size(), c.fewest);
    EXPECT_LE(chunks.size(), c.most);
    // next is where the following chunk must begin, so a gap or an overlap shows as a mismatch. 25
    // rows with a minimum of 10 must give 2 chunks, since 3 would need 30 rows.
    int32_t next = 0;
    for (const auto& [first, last] : chunks) {
      EXPECT_EQ(first, next);
      // A range shorter than the minimum, such as 7 rows with 10, still runs as a single chunk, so
      // the size rule applies only to several.
      if (chunks.size() > 1) EXPECT_GE(last - first, c.min);
      next = last;
    }
    EXPECT_EQ(next, c.count);
  }
}

TEST(ParallelRows, OneCoreRunsTheWholeRangeHere) {
  const TCoresFor cores(1);
  const auto here = std::this_thread::get_id();
  int32_t calls = 0;
  ParallelRows(500, 1, [&](int32_t first, int32_t last) {
    ++calls;
    EXPECT_EQ(std::this_thread::get_id(), here);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 500);
  });
  EXPECT_EQ(calls, 1);
}

// A slow thread holds up one small chunk: the others take the rest.
TEST(ParallelRows, FreeThreadsTakeTheChunksASlowOneLeaves) {
  const TCoresFor cores(4);
  std::mutex lock;
  std::set<std::thread::id> threads;
  int32_t slowChunks = 0;
  std::thread::id slow;
  std::vector<std::pair<int32_t, std::thread::id>> ran;
  ParallelRows(1600, 1, [&](int32_t first, int32_t) {
    // The sleep comes before the lock: holding the mutex here would stall the other threads as
    // well.
    if (first == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard<std::mutex> g(lock);
    ran.emplace_back(first, std::this_thread::get_id());
    if (first == 0) slow = std::this_thread::get_id();
  });
  for (const auto& [first, id] : ran)
    if (id == slow) ++slowChunks;
  EXPECT_EQ(ran.size(), 16u);
  EXPECT_EQ(slowChunks, 1) << "the thread held up ran other chunks too";
}

TEST(ParallelRows, FirstErrorComesBackAfterEveryChunkEndedAndStopsTheRest) {
  const TCoresFor cores(4);
  std::atomic<int32_t> running{0}, started{0};
  try {
    ParallelRows(1600, 1, [&](int32_t first, int32_t) {
      ++started;
      ++running;
      if (first == 0) {
        // The throw skips the decrement below, so this chunk counts itself out first; otherwise
        // running would stay above 0.
        --running;
        throw std::runtime_error("chunk 0");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      --running;
    });
    FAIL() << "no error came back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "chunk 0");
    EXPECT_EQ(running.load(), 0) << "a chunk was still running";
  }
  // The threads busy when chunk 0 failed finish theirs; nobody starts another.
  EXPECT_LT(started.load(), 16);
}

}  // namespace
