// Small windows and controls: the image-list panel, the check list box without scroll bars, the
// memo window, the desktop colour pick (a still of the screen on which a click picks a colour)
// and the colour picker window that starts it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

// Paints one picture of an image list centred on itself.
class TZL_ImageList_Panel : public QWidget {
  Q_OBJECT
public:
  explicit TZL_ImageList_Panel(QWidget* Parent = nullptr);
  // Not owned; setting it also sets ImgIdx to 0.
  const std::vector<QImage>* AttachedImageList() const { return fAttachedImageList; }
  void SetAttachedImageList(const std::vector<QImage>* Value);
  int32_t ImgIdx() const { return fImgIdx; }
  void SetImgIdx(int32_t Value);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  const std::vector<QImage>* fAttachedImageList = nullptr;
  int32_t fImgIdx = 0;
};

// A check list box that never shows scroll bars (the layers window's visibility column).
class TZLCheckListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TZLCheckListBox(QWidget* Parent = nullptr);
};

// The memo: a modal multi-line text editor with "Ok" and "Cancel".
class TWebMemoForm : public QDialog {
  Q_OBJECT
public:
  explicit TWebMemoForm(QWidget* Parent = nullptr);
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};

// The desktop colour pick: a still of the whole screen taken on creation; a mouse release on it
// picks the still's pixel (not the live screen's), raises OnMouseUp and closes the form.
class TForm_ScreenShot : public QWidget, public TObject {
  Q_OBJECT
public:
  // The still comes from Still when given (tests), else from the screen.
  explicit TForm_ScreenShot(const QImage* Still = nullptr);
  TColor PickedColor = 0;
  TNotifyEvent OnMouseUp;
  QLabel* Image1 = nullptr;
  const QImage& Still() const { return fStill; }
  // Whether the desktop could be captured here (not on Wayland without a portal answer).
  bool Available() const { return !fStill.isNull(); }

protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  QImage fStill;
};
// The screen's still: QScreen's grab on X11 and the like; empty where the platform gives none.
QImage DesktopStill();

// The colour picker window: one toggle button; while it is down the desktop pick is open, and the
// picked colour is reported to the asking object. Released without a pick, the window closes.
class TDesktopPortalPick;

class TForm_PickColor : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TForm_PickColor(QWidget* Parent = nullptr);
  void Launch(int32_t x, int32_t y, TObject* Sender);
  void Timer1Timer();
  // What the desktop pick reported.
  void Picked(TColor Color);

  TObject* ExtSender = nullptr;
  TColor PickedColor = 0;
  TNotifyEvent OnPickedColor;
  QToolButton* button_picker = nullptr;
  QTimer* Timer1 = nullptr;
  QPointer<TForm_ScreenShot> ScreenShot;
  // Makes the desktop pick (tests give a still).
  std::function<TForm_ScreenShot*()> OnCreatePick;
  // Shown when the desktop cannot be captured here.
  std::function<void(const std::string& Msg)> OnMessage;
  // Starts the desktop portal's pick where the screen cannot be read (Wayland); tests give their
  // own bus. Empty: the session bus.
  std::function<bool(TDesktopPortalPick& Pick)> OnStartPortal;
  QPointer<TDesktopPortalPick> PortalPick;
};

extern QPointer<TForm_PickColor> Form_PickColor;
