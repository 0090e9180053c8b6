// Input handed to a window the way the platform plug-in hands over what the window system sends:
// queued in Qt's window-system event queue for the top-level window and delivered when an event loop
// takes it. QTest's key functions deliver at once, inside the call; a key pressed while a command
// runs arrives like these instead: it waits in the queue, and a loop that excludes user input
// leaves it there.
#pragma once

#include <QEvent>
#include <QString>
#include <QWindow>

#include <initializer_list>
#include <utility>

// The platform plug-ins' entry points in Qt Gui, declared as they call them.
class QWindowSystemInterface {
public:
  struct SynchronousDelivery {};
  struct AsynchronousDelivery {};
  template <typename Delivery>
  static bool handleKeyEvent(QWindow* window, QEvent::Type t, int k, Qt::KeyboardModifiers mods, const QString& text,
                             bool autorep, ushort count);
  template <typename Delivery>
  static bool handleCloseEvent(QWindow* window);
};

// Queues a press and a release of each key for the window, in order, as fast typing does.
inline void QueueKeys(QWindow* Window, std::initializer_list<std::pair<int, Qt::KeyboardModifiers>> Keys) {
  using Q = QWindowSystemInterface;
  for (const auto& [key, mods] : Keys) {
    Q::handleKeyEvent<Q::AsynchronousDelivery>(Window, QEvent::KeyPress, key, mods, QString(), false, 1);
    Q::handleKeyEvent<Q::AsynchronousDelivery>(Window, QEvent::KeyRelease, key, mods, QString(), false, 1);
  }
}

// The window manager's close button: a close request for the top-level window.
inline bool CloseByWindowManager(QWindow* Window) {
  using Q = QWindowSystemInterface;
  return Q::handleCloseEvent<Q::SynchronousDelivery>(Window);
}
