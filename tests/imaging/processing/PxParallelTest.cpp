/*
 * Drives PxParallelRows through its callbacks: one test records chunks and polls, the other makes
 * a chunk throw, and both check the collected state only once the call has ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/processing/PxParallel.h"

namespace {

// The processing component's split: chunks handed out over the pool's workers while the calling
// thread waits and polls.
TEST(PxParallelRows, CoversTheRangeOnceInMoreChunksThanWorkersAndPollsHere) {
  std::mutex lock;
  std::vector<std::pair<int32_t, int32_t>> chunks;
  const auto here = std::this_thread::get_id();
  int32_t polls = 0;
  PxParallelRows(
      1000, 4,
      [&](int32_t first, int32_t last) {
        std::lock_guard<std::mutex> g(lock);
        chunks.emplace_back(first, last);
      },
      [&] {
        EXPECT_EQ(std::this_thread::get_id(), here);
        ++polls;
      },
      20);
  // Workers append in no fixed order. Sorted by start, each half-open range must begin where the
  // previous one ended, so a gap or overlap shows.
  std::sort(chunks.begin(), chunks.end());
  EXPECT_GT(chunks.size(), 4u);
  EXPECT_LE(chunks.size(), 16u);
  int32_t next = 0;
  for (const auto& [first, last] : chunks) {
    EXPECT_EQ(first, next);
    EXPECT_GE(last - first, 20);
    next = last;
  }
  EXPECT_EQ(next, 1000);
  EXPECT_GE(polls, 1);
}

TEST(PxParallelRows, TheFirstErrorComesBackAfterTheWorkersEnded) {
  std::atomic<int32_t> running{0};
  EXPECT_THROW(PxParallelRows(400, 4,
                              [&](int32_t first, int32_t) {
                                ++running;
                                if (first == 0) {
                                  // Counted down before the throw, which skips the decrement at
                                  // the end.
                                  --running;
                                  throw std::runtime_error("chunk 0");
                                }
                                // Holds the other chunks open while chunk 0 throws, so an error
                                // passed on without waiting would likely leave the count above
                                // zero.
                                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                --running;
                              }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
}

}  // namespace
