// The text window: the modal dialog of the text tool. It holds the text, its font, size, angle,
// amount and position, and tells the main window to redraw the preview while they change
// (typed text after a second without typing); "New Layer" asks for a text layer from them.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

#include "platform/Classes.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

class TFormAddText : public QDialog, public TObject {
  Q_OBJECT
public:
  explicit TFormAddText(QWidget* Parent = nullptr);
  ~TFormAddText() override;

  // Sets the position to the clicked picture point and shows the window modally.
  Q_INVOKABLE void Launch(int xt, int yt);
  // Restores the stored settings (the loading flag set), then raises ONTextChanged once.
  void RestoreSettings();
  void StoreSettings() const;
  void Timer_WritingTimer();

  QLineEdit* Edit_Text = nullptr;
  QSpinBox* SpinEdit_amount = nullptr;
  QSpinBox* SpinEdit_angle = nullptr;
  QSpinBox* SpinEdit_X = nullptr;
  QSpinBox* SpinEdit_Y = nullptr;
  QComboBox* sFontComboBox1 = nullptr;
  QSpinBox* SpinEdit_width = nullptr;
  QSpinBox* SpinEdit_height = nullptr;
  QCheckBox* CheckBox_bold = nullptr;
  QCheckBox* CheckBox_italic = nullptr;
  QCheckBox* CheckBox_underline = nullptr;
  QCheckBox* CheckBox_strikeout = nullptr;
  QPushButton* BitBtn4 = nullptr;  // "New Layer"
  QPushButton* BitBtn1 = nullptr;  // "Cancel"
  QTimer* Timer_Writing = nullptr;

  bool fDone = false;
  TNotifyEvent ONTextChanged, OnTextApplied, OnTextCreated, OnTextCanceled, OnChildClose, ONChildOpen;
  // Called when the window closes: the main window frees the picture the preview drew on.
  std::function<void()> OnFreeSnapshot;

protected:
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

private:
  void Changed();
  void StyleChanged();
  bool fLoading = false;
  std::string fLastApplied, fLatest;
};
