#include "LongWork.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/Messages.h"
#include "ui/dialogs/FrmProgress.h"

std::function<void()> LongWork_TestHook;

namespace {
constexpr int64_t kShowProgressAfterMs = 500;
int gRunning = 0;  // main thread only
}  // namespace

bool LongWork_Running() { return gRunning > 0; }

TBusyCursor::TBusyCursor() {
  if (qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
}
TBusyCursor::~TBusyCursor() {
  if (qApp) QApplication::restoreOverrideCursor();
}

bool LongWork_DiscardHeldInput() {
  if (!IsMainThread() || !qApp) return false;
  struct TEatInput : QObject {
    bool Ate = false;
    bool eventFilter(QObject*, QEvent* E) override {
      switch (E->type()) {
        case QEvent::ShortcutOverride:
          // Taken, so no shortcut runs for the key either.
          E->accept();
          Ate = true;
          return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
          Ate = true;
          return true;
        default:
          return false;
      }
    }
  } eat;
  ++gRunning;
  struct TLeave {
    ~TLeave() { --gRunning; }
  } leave;
  qApp->installEventFilter(&eat);
  // Twice: the platform's own queue hands its input on to Qt's before Qt delivers it.
  for (int i = 0; i < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  qApp->removeEventFilter(&eat);
  return eat.Ate;
}

void LongWork_Run(const std::function<void()>& Work) {
  if (!IsMainThread() || !qApp) {
    if (LongWork_TestHook) LongWork_TestHook();
    Work();
    return;
  }
  ++gRunning;
  struct TLeave {
    ~TLeave() { --gRunning; }
  } leave;
  TBusyCursor cursor;

  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      if (LongWork_TestHook) LongWork_TestHook();
      Work();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lk(m);
      done = true;
    }
    cv.notify_all();
  });

  QElapsedTimer elapsed;
  elapsed.start();
  bool ownProgress = false;
  try {
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(m);
        if (cv.wait_for(lk, std::chrono::milliseconds(15), [&] { return done; })) break;
      }
      if (!ownProgress && !FormProgress && elapsed.elapsed() >= kShowProgressAfterMs) {
        // A bar that runs without an end: the edit does not report how far it is. The window does
        // not take the focus, so keys typed meanwhile stay with the main window.
        TFormProgress* f = TFormProgress::Open(false);
        f->ProgressBar1->setRange(0, 0);
        ownProgress = true;
      }
      ProcessMessages();
    }
  } catch (...) {
    // Something the wait ran failed: the work still ends before anything else goes on.
    worker.join();
    if (ownProgress) TFormProgress::CloseIt();
    throw;
  }
  worker.join();
  if (ownProgress) TFormProgress::CloseIt();
  if (error) std::rethrow_exception(error);
}
