// TFSpinEdit: a one-line edit of a real number with a pair of small up and down buttons at its right
// edge; TSpinButton is that pair, TTimerSpeedButton a button that repeats its click while held.
#pragma once

#include <QLineEdit>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "UICommon.h"

class QTimer;

// Flags of a TTimerSpeedButton.
enum TTimeBtnStateFlag : uint8_t { tbShowRect = 0x01, tbAllowTimer = 0x02 };
using TTimeBtnState = uint8_t;

class TTimerSpeedButton : public QToolButton, public TObject {
  Q_OBJECT

public:
  explicit TTimerSpeedButton(QWidget* AOwner = nullptr);
  ~TTimerSpeedButton() override;

  TTimeBtnState TimeBtnState() const { return FTimeBtnState; }
  void SetTimeBtnState(TTimeBtnState Value);
  // The click the button reports, by the mouse or by the repeat timer.
  void Click();
  // The repeat timer's tick: 400 ms after the press, then every 100 ms while the button is down.
  void TimerExpired();
  const QTimer* RepeatTimer() const { return FRepeatTimer.get(); }

  TNotifyEvent OnClick;

protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  std::unique_ptr<QTimer> FRepeatTimer;
  TTimeBtnState FTimeBtnState = 0;
};

class TSpinButton : public QWidget, public TObject {
  Q_OBJECT

public:
  explicit TSpinButton(QWidget* AOwner = nullptr);

  TTimerSpeedButton* UpButton() const { return FUpButton; }
  TTimerSpeedButton* DownButton() const { return FDownButton; }
  TTimerSpeedButton* ActiveButton() const { return FActiveButton; }
  QWidget* InputControl() const { return FInputControl; }
  void SetInputControl(QWidget* Value) { FInputControl = Value; }
  // A null picture brings back the built-in arrow.
  QPixmap UpGlyph() const;
  void SetUpGlyph(const QPixmap& Value);
  QPixmap DownGlyph() const;
  void SetDownGlyph(const QPixmap& Value);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value);

  TNotifyEvent OnUpClick;
  TNotifyEvent OnDownClick;

protected:
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void AdjustButtons();
  void SetFocusBtn(TTimerSpeedButton* Btn);
  void BtnMouseDown(TTimerSpeedButton* Btn);
  void BtnClick(TTimerSpeedButton* Btn);

  // Children, owned through Qt's parent link.
  TTimerSpeedButton* FUpButton = nullptr;
  TTimerSpeedButton* FDownButton = nullptr;
  TTimerSpeedButton* FActiveButton = nullptr;
  QWidget* FInputControl = nullptr;
  bool FTabStop = false;
};

class TFSpinEdit : public QLineEdit, public TObject {
  Q_OBJECT

public:
  explicit TFSpinEdit(QWidget* AOwner = nullptr);

  double MinValue() const { return FMinValue; }
  void SetMinValue(double Value) { FMinValue = Value; }
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double Value) { FMaxValue = Value; }
  double Increment() const { return FIncrement; }
  void SetIncrement(double Value) { FIncrement = Value; }
  bool EditorEnabled() const { return FEditorEnabled; }
  void SetEditorEnabled(bool Value) { FEditorEnabled = Value; }
  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool Value) { FAutoSelect = Value; }

  // The text read by the locale's number rules; MinValue when it does not convert.
  double Value() const;
  // Writes CheckValue(Value) as the shortest decimal text in the locale's format.
  void SetValue(double Value);
  double CheckValue(double NewValue) const;
  std::string Text() const { return StdStr(text()); }
  void SetText(const std::string& Value) { setText(QStr(Value)); }

  virtual void UpClick();
  virtual void DownClick();
  virtual bool IsValidChar(uint32_t Key) const;

  TSpinButton* Button() const { return FButton; }
  // The smallest height that shows the font's text.
  int32_t MinHeight() const;

  TNotifyEvent OnChange;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

private:
  bool EditingAllowed() const { return FEditorEnabled && !isReadOnly(); }
  void SetEditRect();

  double FMinValue = 0;
  double FMaxValue = 0;
  double FIncrement = 1.0;
  TSpinButton* FButton = nullptr;  // child, owned through Qt's parent link
  bool FEditorEnabled = true;
  bool FAutoSelect = true;
};
