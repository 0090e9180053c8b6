// Input handed to a window the way the platform plug-in hands over what the window system sends:
// queued in Qt's window-system event queue for the top-level window and delivered when an event loop
// takes it. QTest's key functions deliver at once, inside the call; a key pressed while a command
// runs arrives like these instead: it waits in the queue, and a loop that excludes user input
// leaves it there.
#pragma once

#include <QEvent>
#include <QPoint>
#include <QPointF>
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
  template <typename Delivery>
  static bool handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global, Qt::MouseButtons state,
                               Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers mods,
                               Qt::MouseEventSource source);
};

// Queues a press and a release of each key for the window, in order, as fast typing does.
inline void QueueKeys(QWindow* Window, std::initializer_list<std::pair<int, Qt::KeyboardModifiers>> Keys) {
  using Q = QWindowSystemInterface;
  for (const auto& [key, mods] : Keys) {
    Q::handleKeyEvent<Q::AsynchronousDelivery>(Window, QEvent::KeyPress, key, mods, QString(), false, 1);
    Q::handleKeyEvent<Q::AsynchronousDelivery>(Window, QEvent::KeyRelease, key, mods, QString(), false, 1);
  }
}

// Queues a click of the left button at Local (the window's coordinates), as a click while a
// command runs arrives.
inline void QueueClick(QWindow* Window, const QPoint& Local) {
  using Q = QWindowSystemInterface;
  const QPointF global = Window->mapToGlobal(Local);
  Q::handleMouseEvent<Q::AsynchronousDelivery>(Window, QPointF(Local), global, Qt::LeftButton, Qt::LeftButton,
                                               QEvent::MouseButtonPress, Qt::NoModifier, Qt::MouseEventNotSynthesized);
  Q::handleMouseEvent<Q::AsynchronousDelivery>(Window, QPointF(Local), global, Qt::NoButton, Qt::LeftButton,
                                               QEvent::MouseButtonRelease, Qt::NoModifier, Qt::MouseEventNotSynthesized);
}

// The window manager's close button: a close request for the top-level window.
inline bool CloseByWindowManager(QWindow* Window) {
  using Q = QWindowSystemInterface;
  return Q::handleCloseEvent<Q::SynchronousDelivery>(Window);
}
