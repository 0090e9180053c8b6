// Event helpers of the widget tests: mouse, wheel and key events sent straight to a widget, and an
// answer for the next modal dialog.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

inline void SendMouse(QWidget* W, QEvent::Type Type, QPoint Pos, Qt::MouseButton Button = Qt::LeftButton) {
  const Qt::MouseButton b = Type == QEvent::MouseMove ? Qt::NoButton : Button;
  const Qt::MouseButtons held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
  QMouseEvent e(Type, QPointF(Pos), W->mapToGlobal(QPointF(Pos)), b, held, Qt::NoModifier);
  QCoreApplication::sendEvent(W, &e);
}

inline void Press(QWidget* W, QPoint Pos) { SendMouse(W, QEvent::MouseButtonPress, Pos); }
inline void Move(QWidget* W, QPoint Pos) { SendMouse(W, QEvent::MouseMove, Pos); }
inline void Release(QWidget* W, QPoint Pos) { SendMouse(W, QEvent::MouseButtonRelease, Pos); }
inline void Click(QWidget* W, QPoint Pos) {
  Press(W, Pos);
  Release(W, Pos);
}

// A click as the window system delivers it: to the top-level window, at the centre of Target.
inline void ClickThroughWindow(QWidget* Target) {
  QWidget* top = Target->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, Target->mapTo(top, Target->rect().center()));
}

// The test plug-ins the build makes (its plugins/ folder).
inline std::string BuildPlugins() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "plugins").string();
}

inline void SendWheel(QWidget* W, int DeltaY) {
  const QPointF pos(W->width() / 2.0, W->height() / 2.0);
  QWheelEvent e(pos, W->mapToGlobal(pos), QPoint(), QPoint(0, DeltaY), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(W, &e);
}

inline void SendKey(QWidget* W, int Key, const QString& Text = QString(), Qt::KeyboardModifiers Mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, Key, Mods, Text);
  QCoreApplication::sendEvent(W, &press);
  QKeyEvent release(QEvent::KeyRelease, Key, Mods, Text);
  QCoreApplication::sendEvent(W, &release);
}

inline void TypeText(QWidget* W, const QString& Text) {
  for (QChar c : Text) SendKey(W, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
}

// Runs Action on the next modal dialog once it is shown and active, as a user meets it (polling the
// event loop, no waiting on a clock; a window that never becomes active is taken after a while).
inline void OnNextModal(std::function<void(QWidget*)> Action) {
  auto* t = new QTimer;
  t->setInterval(0);
  auto polls = std::make_shared<int>(0);
  QObject::connect(t, &QTimer::timeout, [t, Action, polls] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (!w->isActiveWindow() && ++*polls < 200) return;
    t->stop();
    t->deleteLater();
    Action(w);
  });
  t->start();
}

// The text of the next message box, which is then closed with its OK button (any other dialog is
// cancelled).
inline std::shared_ptr<std::string> CatchNextMessage() {
  auto text = std::make_shared<std::string>();
  OnNextModal([text](QWidget* W) {
    if (auto* box = qobject_cast<QMessageBox*>(W)) {
      *text = box->text().toStdString();
      box->accept();
    } else if (auto* dlg = qobject_cast<QDialog*>(W)) {
      dlg->reject();
    }
  });
  return text;
}
