#include "platform/Messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Completion of one cross-thread call.
struct TWaiter {
  std::mutex M;
  std::condition_variable Cv;
  bool Done = false;
  intptr_t Result = 0;

  void Finish(intptr_t R) {
    {
      std::lock_guard<std::mutex> lk(M);
      if (Done) return;
      Done = true;
      Result = R;
    }
    Cv.notify_all();
  }
  intptr_t Wait() {
    std::unique_lock<std::mutex> lk(M);
    Cv.wait(lk, [this] { return Done; });
    return Result;
  }
};

struct TEntry {
  TMessageReceiver* Obj = nullptr;
  int Busy = 0;                                    // dispatches running now
  std::vector<std::shared_ptr<TWaiter>> Pending;   // SendMessage calls not yet handled
};

// Receivers by handle, and the queue of work for the main thread. Lives for the whole process.
struct TMessageState {
  std::mutex M;
  std::condition_variable Idle;
  std::unordered_map<HWND, TEntry> Receivers;
  std::atomic<HWND> NextHandle{1};
  std::mutex QueueM;
  std::deque<std::function<void()>> Queue;
  std::function<void(std::exception_ptr)> OnException;
  const std::thread::id FirstThread = std::this_thread::get_id();
};

TMessageState& State() {
  static TMessageState s;
  return s;
}

// Runs queued work until the queue is empty; each item is taken out before it runs, so work may
// queue more work or pump messages itself.
void DrainQueue() {
  TMessageState& s = State();
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard<std::mutex> lk(s.QueueM);
      if (s.Queue.empty()) return;
      f = std::move(s.Queue.front());
      s.Queue.pop_front();
    }
    try {
      f();
    } catch (...) {
      std::function<void(std::exception_ptr)> handler;
      {
        std::lock_guard<std::mutex> lk(s.QueueM);
        handler = s.OnException;
      }
      if (!handler) throw;
      handler(std::current_exception());
    }
  }
}

// Hands a message to its receiver on the main thread; false when the receiver is gone.
bool Dispatch(HWND Wnd, TMessage& Msg, const std::shared_ptr<TWaiter>& Waiter) {
  TMessageState& s = State();
  TMessageReceiver* obj = nullptr;
  {
    std::lock_guard<std::mutex> lk(s.M);
    auto it = s.Receivers.find(Wnd);
    if (it == s.Receivers.end()) return false;
    if (Waiter) {
      auto& p = it->second.Pending;
      p.erase(std::remove(p.begin(), p.end(), Waiter), p.end());
    }
    obj = it->second.Obj;
    ++it->second.Busy;
  }
  struct TRelease {
    TMessageState& S;
    HWND W;
    ~TRelease() {
      {
        std::lock_guard<std::mutex> lk(S.M);
        auto it = S.Receivers.find(W);
        if (it != S.Receivers.end()) --it->second.Busy;
      }
      S.Idle.notify_all();
    }
  } release{s, Wnd};
  obj->WndProc(Msg);
  return true;
}

}  // namespace

bool IsMainThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == State().FirstThread;
}

TMessageReceiver::TMessageReceiver() : fHandle(State().NextHandle++) {
  TMessageState& s = State();
  std::lock_guard<std::mutex> lk(s.M);
  s.Receivers[fHandle].Obj = this;
}

TMessageReceiver::~TMessageReceiver() {
  TMessageState& s = State();
  std::vector<std::shared_ptr<TWaiter>> pending;
  {
    std::unique_lock<std::mutex> lk(s.M);
    auto it = s.Receivers.find(fHandle);
    if (it != s.Receivers.end()) {
      // A receiver destroyed off the main thread waits for a message the main thread is handling;
      // on the main thread the handler running now may be its own caller.
      if (!IsMainThread()) s.Idle.wait(lk, [&] { auto i = s.Receivers.find(fHandle); return i->second.Busy == 0; });
      it = s.Receivers.find(fHandle);
      pending = std::move(it->second.Pending);
      s.Receivers.erase(it);
    }
  }
  for (auto& w : pending) w->Finish(0);
}

void TMessageReceiver::WndProc(TMessage& Message) {
  if (OnMessage) OnMessage(Message);
}

void PostToMainThread(std::function<void()> Proc) {
  TMessageState& s = State();
  {
    std::lock_guard<std::mutex> lk(s.QueueM);
    s.Queue.push_back(std::move(Proc));
  }
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [] { DrainQueue(); }, Qt::QueuedConnection);
}

bool PostMessage(HWND Wnd, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  if (Msg == WM_COPYDATA) return false;
  {
    TMessageState& s = State();
    std::lock_guard<std::mutex> lk(s.M);
    if (!s.Receivers.count(Wnd)) return false;
  }
  PostToMainThread([=] {
    TMessage m{Msg, WParam, LParam, 0};
    Dispatch(Wnd, m, nullptr);
  });
  return true;
}

intptr_t SendMessage(HWND Wnd, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  if (IsMainThread()) return Dispatch(Wnd, m, nullptr) ? m.Result : 0;

  auto waiter = std::make_shared<TWaiter>();
  {
    TMessageState& s = State();
    std::lock_guard<std::mutex> lk(s.M);
    auto it = s.Receivers.find(Wnd);
    if (it == s.Receivers.end()) return 0;
    it->second.Pending.push_back(waiter);
  }
  PostToMainThread([=]() mutable {
    TMessage msg = m;
    // The waiter is finished on every path, also when the work throws.
    struct TFinish {
      TWaiter& W;
      TMessage& Msg;
      ~TFinish() { W.Finish(Msg.Result); }
    } finish{*waiter, msg};
    if (!Dispatch(Wnd, msg, waiter)) msg.Result = 0;
  });
  return waiter->Wait();
}

void Synchronize(const std::function<void()>& Proc) {
  if (IsMainThread()) {
    Proc();
    return;
  }
  auto waiter = std::make_shared<TWaiter>();
  std::exception_ptr error;
  PostToMainThread([&, waiter] {
    try {
      Proc();
    } catch (...) {
      error = std::current_exception();
    }
    waiter->Finish(0);
  });
  waiter->Wait();
  if (error) std::rethrow_exception(error);
}

namespace {
int gPumpDepth = 0;  // ProcessMessages calls running now (main thread only)
}  // namespace

void ProcessMessages() {
  if (!IsMainThread()) return;
  // Called from inside a command: keys, clicks and menu choices stay queued for the event loop
  // until the command is over, so none starts halfway through it; painting, timers and the
  // workers' messages go on.
  ++gPumpDepth;
  struct TLeave {
    ~TLeave() { --gPumpDepth; }
  } leave;
  if (QCoreApplication::instance()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The input held back stays queued without waking the loop (GLib's dispatcher looks at the
    // queue only when woken): wake it, or the keys would wait for the next event of any kind.
    if (QAbstractEventDispatcher* d = QCoreApplication::eventDispatcher()) d->wakeUp();
  }
  DrainQueue();
}

bool InsideProcessMessages() { return IsMainThread() && gPumpDepth > 0; }

void SetMainThreadExceptionHandler(std::function<void(std::exception_ptr Error)> Handler) {
  TMessageState& s = State();
  std::lock_guard<std::mutex> lk(s.QueueM);
  s.OnException = std::move(Handler);
}
