// Drags on the main window's display as the window system delivers them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "WindowSystemInput.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "ui/main/FormMain_Zarvo.h"
#include "ui/main/LongWork.h"

// Presses at From on the display, moves to To and lets go, as the window system delivers a drag:
// the pointer moves and the events come to the main window. As a hand does, each step is held until
// the window has read the pointer there (a held drag follows the pointer on a timer).
inline void DragOnDisplay(TFormMain_Zarvo& W, QPoint From, QPoint To) {
  using Q = QWindowSystemInterface;
  QWindow* win = W.windowHandle();
  auto send = [&](QPoint At, Qt::MouseButtons State, QEvent::Type T) {
    const QPoint local = W.Image1->mapTo(&W, At);
    const QPointF global = win->mapToGlobal(QPointF(local));
    QCursor::setPos(global.toPoint());
    Q::handleMouseEvent<Q::AsynchronousDelivery>(win, QPointF(local), global, State, Qt::LeftButton, T, Qt::NoModifier,
                                                 Qt::MouseEventNotSynthesized);
    QApplication::processEvents();
    const TPoint at = W.Mouse_PicturePoint(At.x(), At.y(), false);
    if (T == QEvent::MouseMove)
      EXPECT_TRUE(QTest::qWaitFor([&] { return !W.Timer_Display->isActive() || W.Mouse_CurPoint == at; }, 60000));
  };
  send(From, Qt::LeftButton, QEvent::MouseButtonPress);
  for (int i = 1; i <= 4; ++i) send(From + (To - From) * i / 4, Qt::LeftButton, QEvent::MouseMove);
  send(To, Qt::NoButton, QEvent::MouseButtonRelease);
  ASSERT_TRUE(QTest::qWaitFor([] { return !LongWork_Running(); }, 300000));
}

// Where a picture point shows on the display.
inline QPoint OnDisplay(TPoint P) { return QPoint(PictureToScreenX_Round(P.X), PictureToScreenY_Round(P.Y)); }
