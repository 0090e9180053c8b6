/*
 * Shows the progress of a long loop in a small window of its own, with a Cancel button once a
 * handler is set. Open creates the window or hands back the one that FormProgress refers to,
 * DoProgress moves the bar, and CloseIt or a close event clears the pointer and lets Qt free the
 * window. TFormProgress_Scope wraps that order for a loop and closes only a window it opened
 * itself.
 */
#include "FrmProgress.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

QPointer<TFormProgress> FormProgress;

TFormProgress::TFormProgress(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormProgress"));
  setWindowTitle(QStringLiteral("Plugin Progress:"));
  setAttribute(Qt::WA_DeleteOnClose, true);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
  Button_Cancel->setVisible(false);
  // fOnCancel is looked up at click time, so one connection serves whatever handler SetOnCancel
  // stores later.
  connect(Button_Cancel, &QPushButton::clicked, this, [this] {
    if (fOnCancel) fOnCancel();
  });
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(ProgressBar1, 1);
  l->addWidget(Button_Cancel);
  resize(295, 22);
}

void TFormProgress::SetOnCancel(std::function<void()> Handler) {
  fOnCancel = std::move(Handler);
  Button_Cancel->setVisible(static_cast<bool>(fOnCancel));
  if (fOnCancel) resize(295 + Button_Cancel->sizeHint().width(), std::max(22, Button_Cancel->sizeHint().height()));
}

TFormProgress::~TFormProgress() {
  // Another window may already have taken FormProgress, so it is cleared only if it still refers
  // to this one.
  if (FormProgress.data() == this) FormProgress = nullptr;
}

void TFormProgress::DoProgress(int32_t Done, int32_t Total) {
  // A zero range would show a busy bar: Total 0 shows an empty one.
  ProgressBar1->setRange(0, std::max(Total, 1));
  // With Total 10, a Done of 12 shows 10 and a Done of -1 shows 0.
  ProgressBar1->setValue(Total <= 0 ? 0 : std::clamp(Done, 0, Total));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormProgress::closeEvent(QCloseEvent* Event) {
  // Delete-on-close frees the widget later, from the event loop; clearing the pointer now keeps
  // Open from returning a window that is going away.
  FormProgress = nullptr;
  QWidget::closeEvent(Event);
}

TFormProgress* TFormProgress::Open(bool Activate) {
  if (FormProgress) return FormProgress.data();
  auto* f = new TFormProgress;  // a window of its own; it frees itself when closed
  if (!Activate) {
    // Shown like a tool tip: it never becomes the active window, so keys typed meanwhile keep
    // their window and its shortcuts.
    f->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    f->setAttribute(Qt::WA_ShowWithoutActivating, true);
  }
  FormProgress = f;
  // Read before show(), while the active window is still the caller's.
  if (const QWidget* host = QApplication::activeWindow()) {
    f->move(host->geometry().center() - QPoint(f->width() / 2, f->height() / 2));
  } else if (const QScreen* s = QGuiApplication::primaryScreen()) {
    f->move(s->geometry().center() - QPoint(f->width() / 2, f->height() / 2));
  }
  f->show();
  return f;
}

void TFormProgress::CloseIt() {
  if (!FormProgress) return;
  TFormProgress* f = FormProgress.data();
  FormProgress = nullptr;
  f->close();
}

TFormProgress_Scope::TFormProgress_Scope() {
  // Must be tested before Open, which sets FormProgress; in nested scopes the outer one owns the
  // window.
  fOwned = !FormProgress;
  TFormProgress::Open();
}

TFormProgress_Scope::~TFormProgress_Scope() {
  if (fOwned) TFormProgress::CloseIt();
}

void TFormProgress_Scope::DoProgress(int32_t Done, int32_t Total) {
  if (FormProgress) FormProgress->DoProgress(Done, Total);
}
