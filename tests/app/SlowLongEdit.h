// A command that runs as a long edit, made long on a small picture: the test hook holds its work
// until the window has been seen working (busy cursor, progress window, paints asked for and made,
// a close of the command's window by the window manager refused), then lets it end.
#pragma once

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "WindowSystemInput.h"
#include "ui/dialogs/FrmProgress.h"
#include "ui/main/LongWork.h"

// Slows every long edit until Release is set (or CapSeconds have passed).
struct TSlowEdits {
  std::atomic<bool> Started{false}, Release{false};
  explicit TSlowEdits(int CapSeconds) {
    LongWork_TestHook = [this, CapSeconds] {
      Started = true;
      for (int i = 0; i < CapSeconds * 100 && !Release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
  }
  ~TSlowEdits() { LongWork_TestHook = nullptr; }
};

// Counts the paints of the widgets it is installed on (all on the window's thread).
struct TPaintCounter : QObject {
  int N = 0;
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::Paint) ++N;
    return false;
  }
};

// What was seen while a long edit ran.
struct TLongEditSeen {
  bool Started = false, Ended = false, Progress = false, BusyCursor = false, ProgressTookFocus = false;
  bool TriedClose = false, ClosedMeanwhile = false;
  int Paints = 0;
};

// Runs Start (which queues the input that starts the command) and watches, from the window's own
// thread, the long edit it must start: Painted is asked to repaint and its paints are counted;
// Dialog, if any, gets the window manager's close button once the progress shows. WhileHeld, if
// given, is called on the window's thread while the watched long edit is held, so still running.
// The long edit watched is the first for which Pick (asked on the window's thread while that edit
// waits to begin) answers true, the first of all without Pick; the others run at once.
inline TLongEditSeen WatchLongEdit(QWidget* Painted, QWidget* Dialog, const std::function<void()>& Start,
                                   const std::function<void()>& WhileHeld = {},
                                   const std::function<bool()>& Pick = {}) {
  TLongEditSeen seen;
  // Each long edit waits in the hook for the window's verdict: 1 go on, 2 held until Release.
  std::atomic<bool> waiting{false}, started{false}, release{false};
  std::atomic<int> verdict{0};
  std::mutex oneAtATime;  // a long edit started inside another's wait asks in its turn
  constexpr int kCapSeconds = 10;
  LongWork_TestHook = [&] {
    if (started) return;
    std::lock_guard<std::mutex> lk(oneAtATime);
    if (started) return;
    waiting = true;
    for (int i = 0; i < kCapSeconds * 200 && verdict == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waiting = false;
    if (verdict == 2) {
      started = true;
      for (int i = 0; i < kCapSeconds * 100 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    verdict = 0;
  };
  struct TUnhook {
    ~TUnhook() { LongWork_TestHook = nullptr; }
  } unhook;
  TPaintCounter paints;
  Painted->installEventFilter(&paints);
  QPointer<QWidget> dialog = Dialog;
  int asked = 0;
  QTimer look;
  look.setInterval(50);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (!started && waiting && verdict == 0) verdict = !Pick || Pick() ? 2 : 1;
    if (!started || release) return;
    if (WhileHeld) WhileHeld();
    if (FormProgress && FormProgress->isVisible()) {
      seen.Progress = true;
      seen.ProgressTookFocus = seen.ProgressTookFocus || QApplication::activeWindow() == FormProgress.data();
    }
    if (const QCursor* c = QApplication::overrideCursor(); c && c->shape() == Qt::WaitCursor) seen.BusyCursor = true;
    if (!seen.Progress) return;
    if (seen.TriedClose && (!dialog || !dialog->isVisible())) seen.ClosedMeanwhile = true;
    if (!seen.TriedClose && dialog && dialog->windowHandle()) {
      seen.TriedClose = true;
      CloseByWindowManager(dialog->windowHandle());
    }
    // Something asks for a repaint (as an uncovered window does): it must be painted now.
    Painted->update();
    if (++asked > 5 && paints.N > 3) release = true;
  });
  look.start();
  paints.N = 0;
  Start();
  seen.Started = QTest::qWaitFor([&] { return started.load(); }, 10000);
  seen.Ended = seen.Started && QTest::qWaitFor([&] { return !LongWork_Running(); }, 90000);
  release = true;
  look.stop();
  Painted->removeEventFilter(&paints);
  seen.Paints = paints.N;
  return seen;
}
