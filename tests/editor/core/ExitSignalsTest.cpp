#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <thread>

#include "Zarvo_Editor_ExitSignals.h"

namespace {

// The handler only wakes the event loop; the work runs there, once per signal.
TEST(ExitSignals, EachSignalReachesTheEventLoop) {
  int calls = 0;
  ASSERT_TRUE(ExitSignals_Install([&] { ++calls; }));
  for (const int sig : {SIGTERM, SIGINT}) {
    const int before = calls;
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_EQ(calls, before);  // nothing runs inside the handler
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (calls == before && std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(calls, before + 1) << sig;
  }
  ExitSignals_Uninstall();
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // the handlers before it are back
}

}  // namespace
