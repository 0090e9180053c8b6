/*
 * Implements a number edit whose value lives in its text, with two stacked arrow buttons that step
 * it. A press on an arrow first passes the pair's event filter, which settles the focus; the click
 * then travels from the button through the pair's callbacks to the edit's UpClick or DownClick.
 * These read the text as a number, add or subtract the increment and write the limited result
 * back. While an arrow is held, a timer repeats the click. Typed keys are filtered by character,
 * and the range is applied again when the edit loses the focus.
 */
#include "FSpin.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// The user's number format without thousands separators, as the edit shows and reads numbers.
QLocale SpinLocale() {
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc;
}

// The built-in glyphs: small arrows of 7 x 4 pixels.
QPixmap ArrowGlyph(bool Up) {
  QPixmap pm(7, 4);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  const QColor c = QApplication::palette().color(QPalette::ButtonText);
  // Row r is 2r + 1 pixels wide and centred on column 3: r = 0 fills column 3, r = 3 fills columns
  // 0 to 6. The down arrow places the same rows from the bottom up.
  for (int r = 0; r < 4; ++r) {
    const int y = Up ? r : 3 - r;
    p.fillRect(3 - r, y, 2 * r + 1, 1, c);
  }
  return pm;
}

}  // namespace

// ---------------------------------------------------------------- TTimerSpeedButton

TTimerSpeedButton::TTimerSpeedButton(QWidget* AOwner) : QToolButton(AOwner) {
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(false);
  // Qt emits clicked when the mouse is released over the button; the repeat timer calls Click
  // directly. Both ways end in OnClick.
  QObject::connect(this, &QAbstractButton::clicked, this, [this] { Click(); });
}

TTimerSpeedButton::~TTimerSpeedButton() = default;

void TTimerSpeedButton::SetTimeBtnState(TTimeBtnState Value) {
  if (Value == FTimeBtnState) return;
  FTimeBtnState = Value;
  update();
}

void TTimerSpeedButton::Click() {
  if (OnClick) OnClick(this);
}

void TTimerSpeedButton::mousePressEvent(QMouseEvent* Event) {
  QToolButton::mousePressEvent(Event);
  if (FTimeBtnState & tbAllowTimer) {
    // The timer is made on the first press and reused. Its interval is set back to 400 here
    // because TimerExpired leaves it at 100.
    if (!FRepeatTimer) {
      FRepeatTimer = std::make_unique<QTimer>();
      QObject::connect(FRepeatTimer.get(), &QTimer::timeout, this, [this] { TimerExpired(); });
    }
    FRepeatTimer->setInterval(400);
    FRepeatTimer->start();
  }
}

void TTimerSpeedButton::mouseReleaseEvent(QMouseEvent* Event) {
  // The base class emits the final click here, after those of the timer: a hold of about 650 ms
  // gives ticks near 400, 500 and 600 ms and then the release click, four steps in all.
  QToolButton::mouseReleaseEvent(Event);
  if (FRepeatTimer) FRepeatTimer->stop();
}

void TTimerSpeedButton::TimerExpired() {
  if (FRepeatTimer) FRepeatTimer->setInterval(100);
  // With the pointer dragged off the button the ticks go on without clicking, so the repeat
  // resumes when the pointer comes back.
  if (!isDown()) return;
  try {
    Click();
  } catch (...) {
    // Stopping the timer before passing the exception on keeps a failing handler from being called
    // again every 100 ms.
    if (FRepeatTimer) FRepeatTimer->stop();
    throw;
  }
}

void TTimerSpeedButton::paintEvent(QPaintEvent* Event) {
  QToolButton::paintEvent(Event);
  if (!(FTimeBtnState & tbShowRect)) return;
  QPainter p(this);
  QStyleOptionFocusRect opt;
  opt.initFrom(this);
  QRect r = rect().adjusted(3, 3, -3, -3);
  // The focus frame moves one pixel with the pressed look of the button.
  if (isDown()) r.translate(1, 1);
  opt.rect = r;
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
}

// ---------------------------------------------------------------- TSpinButton

TSpinButton::TSpinButton(QWidget* AOwner) : QWidget(AOwner) {
  FUpButton = new TTimerSpeedButton(this);
  FDownButton = new TTimerSpeedButton(this);
  for (TTimerSpeedButton* b : {FUpButton, FDownButton}) {
    b->SetTimeBtnState(tbAllowTimer);
    // The filter lets the pair see a press before the button handles it, so the focus has moved
    // before the first click.
    b->installEventFilter(this);
  }
  FUpButton->setObjectName(QStringLiteral("FUpButton"));
  FDownButton->setObjectName(QStringLiteral("FDownButton"));
  FUpButton->OnClick = [this](TObject*) { BtnClick(FUpButton); };
  FDownButton->OnClick = [this](TObject*) { BtnClick(FDownButton); };
  // A null pixmap selects the built-in arrow.
  SetUpGlyph(QPixmap());
  SetDownGlyph(QPixmap());
  // From here on FActiveButton is never null, since SetFocusBtn refuses null; the key and focus
  // handlers use it without a test.
  FActiveButton = FUpButton;
  setFocusPolicy(Qt::NoFocus);
  resize(20, 25);
  // Qt holds back the resize event of a hidden widget until it is shown, so the buttons are laid
  // out here directly.
  AdjustButtons();
}

QPixmap TSpinButton::UpGlyph() const { return FUpButton->icon().pixmap(FUpButton->iconSize()); }

void TSpinButton::SetUpGlyph(const QPixmap& Value) {
  const QPixmap pm = Value.isNull() ? ArrowGlyph(true) : Value;
  FUpButton->setIcon(QIcon(pm));
  FUpButton->setIconSize(pm.size());
}

QPixmap TSpinButton::DownGlyph() const { return FDownButton->icon().pixmap(FDownButton->iconSize()); }

void TSpinButton::SetDownGlyph(const QPixmap& Value) {
  const QPixmap pm = Value.isNull() ? ArrowGlyph(false) : Value;
  FDownButton->setIcon(QIcon(pm));
  FDownButton->setIconSize(pm.size());
}

void TSpinButton::SetTabStop(bool Value) {
  FTabStop = Value;
  setFocusPolicy(Value ? Qt::StrongFocus : Qt::NoFocus);
}

void TSpinButton::AdjustButtons() {
  // This resize can bring the code back here through resizeEvent; the width is 15 by then, so it
  // does not go deeper.
  if (width() < 15) resize(15, height());
  const int w = width(), h = height();
  const int upH = h / 2;
  FUpButton->setGeometry(0, 0, w, upH);
  // The buttons share one pixel row, so their borders do not double. At height 25 the upper one
  // covers rows 0 to 11 and the lower one starts at row 11 and is 14 high.
  FDownButton->setGeometry(0, upH - 1, w, h - upH + 1);
}

void TSpinButton::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  AdjustButtons();
}

void TSpinButton::BtnClick(TTimerSpeedButton* Btn) {
  if (Btn == FUpButton) {
    if (OnUpClick) OnUpClick(this);
  } else if (OnDownClick) {
    OnDownClick(this);
  }
}

void TSpinButton::SetFocusBtn(TTimerSpeedButton* Btn) {
  if (!Btn || Btn == FActiveButton) return;
  // Only the tbShowRect bit is changed, so tbAllowTimer stays set and the button keeps repeating.
  // The old button loses its frame before the new one may get it, and the new one gets it only
  // while the pair has the focus.
  FActiveButton->SetTimeBtnState(FActiveButton->TimeBtnState() & ~tbShowRect);
  FActiveButton = Btn;
  if (hasFocus()) {
    FActiveButton->SetTimeBtnState(FActiveButton->TimeBtnState() | tbShowRect);
    update();
  }
}

void TSpinButton::BtnMouseDown(TTimerSpeedButton* Btn) {
  const bool canFocus = isEnabled() && isVisible();
  if (canFocus && FTabStop) SetFocusBtn(Btn);
  // An input control that can take the focus by Tab is preferred to the pair itself. If it already
  // has the focus, the second branch is tried, which needs FTabStop.
  if (FInputControl && (FInputControl->focusPolicy() & Qt::TabFocus) && FInputControl->isEnabled() &&
      FInputControl->isVisible() && !FInputControl->hasFocus()) {
    FInputControl->setFocus(Qt::MouseFocusReason);
  } else if (FTabStop && canFocus && !hasFocus()) {
    setFocus(Qt::MouseFocusReason);
  }
}

bool TSpinButton::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    // The press is only observed: the base call below does not consume it, so the button still
    // goes down and starts its timer.
    if (Watched == FUpButton || Watched == FDownButton) BtnMouseDown(static_cast<TTimerSpeedButton*>(Watched));
  }
  return QWidget::eventFilter(Watched, Event);
}

void TSpinButton::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Space: BtnClick(FActiveButton); break;
    case Qt::Key_Up:
      // The arrow keys also make their button the active one, so a following Space repeats the
      // same direction.
      SetFocusBtn(FUpButton);
      BtnClick(FUpButton);
      break;
    case Qt::Key_Down:
      SetFocusBtn(FDownButton);
      BtnClick(FDownButton);
      break;
    default: QWidget::keyPressEvent(Event); return;
  }
  Event->accept();
}

void TSpinButton::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  FActiveButton->SetTimeBtnState(FActiveButton->TimeBtnState() | tbShowRect);
}

void TSpinButton::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  FActiveButton->SetTimeBtnState(FActiveButton->TimeBtnState() & ~tbShowRect);
}

// ---------------------------------------------------------------- TFSpinEdit

TFSpinEdit::TFSpinEdit(QWidget* AOwner) : QLineEdit(AOwner) {
  FButton = new TSpinButton(this);
  FButton->setObjectName(QStringLiteral("FButton"));
  FButton->resize(15, 17);
  FButton->show();
  // With the edit as input control, a press on an arrow puts the focus in the edit and not on the
  // buttons.
  FButton->SetInputControl(this);
  // The lambda calls the virtual UpClick at click time, so an override in a derived class takes
  // effect.
  FButton->OnUpClick = [this](TObject*) { UpClick(); };
  FButton->OnDownClick = [this](TObject*) { DownClick(); };
  setText(QStringLiteral("0"));
  QObject::connect(this, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
  SetEditRect();
}

double TFSpinEdit::CheckValue(double NewValue) const {
  // Equal limits, as in a new edit where both are 0, mean no limits at all. With 1 to 10, a value
  // of 25 becomes 10 and -3 becomes 1.
  if (FMinValue == FMaxValue) return NewValue;
  if (NewValue < FMinValue) return FMinValue;
  if (NewValue > FMaxValue) return FMaxValue;
  return NewValue;
}

double TFSpinEdit::Value() const {
  bool ok = false;
  const double v = SpinLocale().toDouble(text().trimmed(), &ok);
  // "nan" and "inf" convert in the locale's rules but are no values of a number edit.
  if (!ok || !std::isfinite(v)) return FMinValue;
  return v;
}

void TFSpinEdit::SetValue(double Value) {
  // The 'f' format writes no exponent, whose letter IsValidChar would refuse when typed.
  setText(SpinLocale().toString(CheckValue(Value), 'f', QLocale::FloatingPointShortest));
}

// Only the read-only state blocks stepping: with FEditorEnabled off the user cannot type, but the
// arrows still change the number.
void TFSpinEdit::UpClick() {
  if (isReadOnly())
    QApplication::beep();
  else
    SetValue(Value() + FIncrement);
}

void TFSpinEdit::DownClick() {
  if (isReadOnly())
    QApplication::beep();
  else
    SetValue(Value() - FIncrement);
}

bool TFSpinEdit::IsValidChar(uint32_t Key) const {
  const QString dp = SpinLocale().decimalPoint();
  const uint32_t decimal = dp.isEmpty() ? '.' : dp.at(0).unicode();
  // Control characters other than carriage return count as valid here, because keyPressEvent asks
  // about backspace (8) as well. The check looks at one character alone, so "1-+2" can be typed;
  // Value() then gives the minimum.
  bool r = Key == '+' || Key == '-' || (Key >= '0' && Key <= '9') || Key == decimal || (Key < 32 && Key != 13);
  if (Key > 255) r = false;
  if (!FEditorEnabled && r && (Key >= 32 || Key == 8)) r = false;
  return r;
}

void TFSpinEdit::keyPressEvent(QKeyEvent* Event) {
  const int key = Event->key();
  // The step is done first and the key then runs on through the checks below to the base class.
  if (key == Qt::Key_Up)
    UpClick();
  else if (key == Qt::Key_Down)
    DownClick();

  // The edit's own commands that change the text act only where typing is allowed.
  static const QKeySequence::StandardKey kChanging[] = {
      QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo, QKeySequence::DeleteEndOfLine,
      QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteCompleteLine};
  // These commands skip the character check, so pasted text need not be a number.
  for (const QKeySequence::StandardKey k : kChanging)
    if (Event->matches(k)) {
      if (!EditingAllowed()) {
        Event->accept();
        return;
      }
      QLineEdit::keyPressEvent(Event);
      return;
    }
  // A key with Control types no character, whatever text a platform gives it ("a" or "\x01" for
  // Ctrl+A): the rest (select all, copy, the moves) go to the edit as they are.
  if ((Event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && key != Qt::Key_Backspace) {
    QLineEdit::keyPressEvent(Event);
    return;
  }

  // Keys that type a character (printable, backspace, control letters) pass the character check;
  // Delete, Enter, Esc and the navigation keys go to the edit as they are.
  const bool passThrough = key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter ||
                           key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab;
  if (!passThrough) {
    QList<uint> chars;
    // Backspace is given as code 8 whatever text the event carries, so IsValidChar can refuse it
    // when the editor is disabled.
    if (key == Qt::Key_Backspace)
      chars.append(8);
    else
      chars = Event->text().toUcs4();
    // Keys without text, such as the cursor keys, give an empty list and pass.
    for (uint ch : chars) {
      if (!IsValidChar(ch)) {
        QApplication::beep();
        Event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(Event);
}

void TFSpinEdit::focusInEvent(QFocusEvent* Event) {
  QLineEdit::focusInEvent(Event);
  // After a mouse click the caret stays where the user put it.
  if (Event->reason() != Qt::MouseFocusReason) {
    if (FAutoSelect)
      selectAll();
    else
      deselect();
  }
  if (OnEnter) OnEnter(this);
}

void TFSpinEdit::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  if (OnExit) OnExit(this);
  // OnExit has run by now, so its handler could still see a number outside the range. Writing only
  // on a difference leaves the user's own spelling of a valid number, such as "5.0", as typed.
  const double v = Value();
  if (CheckValue(v) != v) SetValue(v);
}

// With both font heights at 16 this gives 16 + 4 + 4 + 2 = 26.
int32_t TFSpinEdit::MinHeight() const {
  const int fh = fontMetrics().height();
  const int sysfh = QFontMetrics(QApplication::font()).height();
  // One-pixel system borders: four of them plus two pixels of air.
  return fh + std::min(fh, sysfh) / 4 + 4 * 1 + 2;
}

void TFSpinEdit::resizeEvent(QResizeEvent* Event) {
  QLineEdit::resizeEvent(Event);
  // The smallest height is a minimum that layouts respect: resizing here against a layout would
  // start the two of them over and over.
  if (minimumHeight() != MinHeight()) setMinimumHeight(MinHeight());
  if (height() < MinHeight() && !parentWidget()) resize(width(), MinHeight());
  // Inside the frame: one pixel clear of its right and bottom edges.
  const int fw = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
  // At width 100 and height 26 with a frame of 2, a button 15 wide goes to x = 100 - 15 - 2 - 1 =
  // 82, y = 2, with height 26 - 4 - 1 = 21.
  FButton->setGeometry(width() - FButton->width() - fw - 1, fw, FButton->width(), height() - 2 * fw - 1);
  SetEditRect();
}

void TFSpinEdit::SetEditRect() {
  // Setting the margins asks the layout again even when they do not change.
  const QMargins m(0, 0, FButton->width() + 2, 0);
  if (textMargins() != m) setTextMargins(m);
}

void TFSpinEdit::contextMenuEvent(QContextMenuEvent* Event) {
  // Qt leaves the menu to the caller, so the pointer deletes it after exec returns.
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  if (!EditingAllowed()) {
    for (QAction* a : menu->actions())
      if (a->objectName() == QLatin1String("edit-cut") || a->objectName() == QLatin1String("edit-paste"))
        a->setEnabled(false);
  }
  menu->exec(Event->globalPos());
}

void TFSpinEdit::mouseReleaseEvent(QMouseEvent* Event) {
  // The middle button pastes the X selection: a paste like any other.
  if (Event->button() == Qt::MiddleButton && !EditingAllowed()) {
    Event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(Event);
}

void TFSpinEdit::dropEvent(QDropEvent* Event) {
  // Ignoring the event tells the drag's source that nothing was taken.
  if (!EditingAllowed()) {
    Event->ignore();
    return;
  }
  QLineEdit::dropEvent(Event);
}
