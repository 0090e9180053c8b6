// The web album builder's window: it holds one frame, gives it the values that depend on the
// program (temporary folder, default output folder, host name and address, last project folder)
// and tells the main window when it opens and closes.
#pragma once

#include <QDialog>

#include "platform/Classes.h"
#include "webgalleryui/WebGalleryFrame.h"

class TWebGalleryFrame;
class TFormMain_Zarvo;

class TFormWebGallery : public QDialog, public TObject {
  Q_OBJECT
public:
  explicit TFormWebGallery(QWidget* Parent = nullptr);
  ~TFormWebGallery() override;

  TWebGalleryFrame* WebGalleryFrame1 = nullptr;
  TNotifyEvent OnChildClose;
  TNotifyEvent ONChildOpen;
  // The program's questions and messages (the main window's own); message boxes when none.
  TWebGalleryAskEvent OnAsk;
  // Runs after the window closed and released itself (the host forgets it).
  std::function<void()> OnReleased;

  static constexpr const char* HostApplicationUrlValue = "https://zarvo-lumigrafter.invalid/";

protected:
  void showEvent(QShowEvent* Event) override;
public:
  void done(int Result) override;

private:
  void FormCreate();
  bool fClosed = false;
};

// The main window's "Create Web Album..": one window at a time, made on the first call and reused
// while it is open.
void WebGallery_Open(TFormMain_Zarvo& Main);
