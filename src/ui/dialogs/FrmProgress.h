// A minimal progress window for long loops on the main thread: a borderless, stay-on-top window
// whose only content is a bar. At most one exists; FormProgress refers to it while it lives.
#pragma once

#include <QPointer>
#include <functional>
#include <QWidget>

#include "platform/Classes.h"

class QProgressBar;
class QPushButton;

class TFormProgress : public QWidget, public TObject {
public:
  explicit TFormProgress(QWidget* Parent = nullptr);
  ~TFormProgress() override;

  // Bar range 0..Total at Done; then only paint events are handled, so the bar and the windows
  // repaint while clicks and keys wait until the loop ends.
  void DoProgress(int32_t Done, int32_t Total);

  QProgressBar* ProgressBar1 = nullptr;
  // "Cancel", shown only while a handler is set (a plug-in run that the user may end).
  QPushButton* Button_Cancel = nullptr;
  void SetOnCancel(std::function<void()> Handler);

  // The one window: created and shown when none is open; centred on the active window. Without
  // Activate it shows without taking the focus.
  static TFormProgress* Open(bool Activate = true);
  // Closes (and frees) the window when it is open.
  static void CloseIt();

protected:
  void closeEvent(QCloseEvent* Event) override;

private:
  std::function<void()> fOnCancel;
};

extern QPointer<TFormProgress> FormProgress;

// Opens the window when none is open and closes it at the end of the scope, also when the loop
// ends by an error; a window that was open before stays open.
class TFormProgress_Scope {
public:
  TFormProgress_Scope();
  ~TFormProgress_Scope();
  TFormProgress_Scope(const TFormProgress_Scope&) = delete;
  TFormProgress_Scope& operator=(const TFormProgress_Scope&) = delete;
  void DoProgress(int32_t Done, int32_t Total);

private:
  bool fOwned = false;
};
