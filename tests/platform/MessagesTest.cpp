#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QWindow>

#include "WindowSystemInput.h"
#include "platform/Messages.h"

namespace {

struct TRecorder : TMessageReceiver {
  std::vector<TMessage> Got;
  bool AllOnMain = true;
  void WndProc(TMessage& M) override {
    AllOnMain = AllOnMain && IsMainThread();
    M.Result = static_cast<intptr_t>(M.WParam) * 2;
    Got.push_back(M);
  }
};

}  // namespace

TEST(Messages, WorkerPostsArriveInOrderOnTheMainThread) {
  ASSERT_TRUE(IsMainThread());
  TRecorder r;
  std::thread worker([h = r.Handle()] {
    EXPECT_FALSE(IsMainThread());
    for (uintptr_t i = 1; i <= 3; ++i) EXPECT_TRUE(PostMessage(h, WM_USER + 0x93, i, -7));
  });
  worker.join();
  EXPECT_TRUE(r.Got.empty());  // nothing runs before the main thread takes its messages
  ProcessMessages();
  ASSERT_EQ(r.Got.size(), 3u);
  EXPECT_TRUE(r.AllOnMain);
  EXPECT_EQ(r.Got[0].Msg, WM_USER + 0x93);
  EXPECT_EQ(r.Got[2].WParam, 3u);
  EXPECT_EQ(r.Got[2].LParam, -7);
}

TEST(Messages, SendFromWorkerWaitsForTheHandlersResult) {
  TRecorder r;
  std::atomic<bool> done{false};
  intptr_t result = 0;
  int synced = 0;
  std::thread worker([&] {
    result = SendMessage(r.Handle(), WM_USER, 21, 0);
    Synchronize([&] { synced = IsMainThread() ? 1 : -1; });
    done = true;
  });
  while (!done) ProcessMessages();
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(synced, 1);
  EXPECT_TRUE(r.AllOnMain);
  EXPECT_EQ(SendMessage(r.Handle(), WM_USER, 5, 0), 10);  // on the main thread: a direct call
}

TEST(Messages, DeadReceiversGetNothingAndReleaseWaitingSenders) {
  int calls = 0;
  HWND h;
  {
    TMessageReceiver r;
    r.OnMessage = [&](TMessage&) { ++calls; };
    h = r.Handle();
    EXPECT_TRUE(PostMessage(h, WM_USER, 0, 0));  // queued, then the receiver goes
  }
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
  ProcessMessages();
  EXPECT_EQ(calls, 0);

  // A worker blocked in SendMessage is released when the receiver is destroyed, even though the
  // main thread never takes its messages meanwhile.
  auto r = std::make_unique<TRecorder>();
  std::atomic<bool> started{false};
  intptr_t result = -1;
  std::thread worker([&, hw = r->Handle()] {
    started = true;
    result = SendMessage(hw, WM_USER, 9, 0);
  });
  while (!started) std::this_thread::yield();
  r.reset();
  worker.join();
  EXPECT_EQ(result, 0);
  ProcessMessages();
}

namespace {
struct TKeyWindow : QWindow {
  int Keys = 0;
  void keyPressEvent(QKeyEvent*) override { ++Keys; }
};
}  // namespace

TEST(Messages, KeysPressedWhileACommandWaitsReachTheWindowOnlyAfterIt) {
  TKeyWindow w;
  w.resize(40, 30);
  w.show();
  QElapsedTimer t;
  t.start();
  while (!w.isExposed() && t.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_TRUE(w.isExposed());

  QueueKeys(&w, {{Qt::Key_F2, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier}});
  bool workRan = false;
  PostToMainThread([&] { workRan = true; });
  // A command's wait: the workers' messages and painting go on, the keys stay queued.
  ProcessMessages();
  EXPECT_TRUE(workRan);
  EXPECT_EQ(w.Keys, 0);

  // The event loop after the command takes them, in order.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.Keys, 2);
}

TEST(Messages, WorkRunByACommandsWaitKnowsItIsInsideOne) {
  EXPECT_FALSE(InsideProcessMessages());
  bool inside = false;
  PostToMainThread([&] { inside = InsideProcessMessages(); });
  ProcessMessages();
  EXPECT_TRUE(inside);
  EXPECT_FALSE(InsideProcessMessages());
}
