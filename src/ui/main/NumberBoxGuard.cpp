#include "NumberBoxGuard.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>

#include <cmath>
#include <optional>

#include "FSpin.h"

namespace {

constexpr int kWordShownMs = 6000;

// The text Edit would hold after Typed is typed: the selection replaced, or inserted at the cursor.
QString AfterTyping(const QLineEdit* Edit, const QString& Typed) {
  QString t = Edit->text();
  if (Edit->hasSelectedText())
    t.replace(Edit->selectionStart(), Edit->selectedText().size(), Typed);
  else
    t.insert(Edit->cursorPosition(), Typed);
  return t;
}

// The number of a box's text in the box's locale, or in plain digits.
std::optional<double> NumberOf(QString Text, const QLocale& Locale) {
  Text = Text.trimmed();
  Text.remove(Locale.groupSeparator());
  bool ok = false;
  double v = Locale.toDouble(Text, &ok);
  if (!ok) v = Text.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString Stripped(QString Text, const QString& Prefix, const QString& Suffix) {
  if (!Prefix.isEmpty() && Text.startsWith(Prefix)) Text.remove(0, Prefix.size());
  if (!Suffix.isEmpty() && Text.endsWith(Suffix)) Text.chop(Suffix.size());
  return Text;
}

// Keeps a spin box at its maximum when the typed text would pass it. True when the key is taken.
bool GuardSpinBox(QAbstractSpinBox* Box, const QString& Typed) {
  auto* is = qobject_cast<QSpinBox*>(Box);
  auto* ds = qobject_cast<QDoubleSpinBox*>(Box);
  if (!is && !ds) return false;
  auto* edit = Box->findChild<QLineEdit*>();
  if (!edit) return false;
  QString after = AfterTyping(edit, Typed);
  int pos = static_cast<int>(after.size());
  if (Box->validate(after, pos) == QValidator::Acceptable) return false;
  const std::optional<double> n =
      NumberOf(Stripped(after, is ? is->prefix() : ds->prefix(), is ? is->suffix() : ds->suffix()), Box->locale());
  const double max = is ? is->maximum() : ds->maximum();
  if (!n || *n <= max) return false;
  if (is)
    is->setValue(is->maximum());
  else
    ds->setValue(ds->maximum());
  // The window's own handler may have kept the value elsewhere and said why itself.
  const bool atMax = is ? is->value() == is->maximum() : ds->value() == ds->maximum();
  if (atMax)
    TZarvo_NumberBoxGuard::ShowWord(
        Box, QStringLiteral("Kept at %1: the largest value this box takes.").arg(Box->text().trimmed()));
  return true;
}

// The same for a line edit that takes numbers: a number validator's top, or the spin edit's maximum.
bool GuardLineEdit(QLineEdit* Edit, const QString& Typed) {
  if (Edit->isReadOnly()) return false;
  const QString after = AfterTyping(Edit, Typed);
  const std::optional<double> n = NumberOf(after, Edit->locale());
  if (!n) return false;
  QString maxText;
  if (auto* spin = dynamic_cast<TFSpinEdit*>(Edit)) {
    if (spin->MinValue() == spin->MaxValue() || *n <= spin->MaxValue()) return false;
    spin->SetValue(spin->MaxValue());
    maxText = Edit->text();
  } else if (const auto* iv = qobject_cast<const QIntValidator*>(Edit->validator())) {
    if (*n <= iv->top()) return false;
    Edit->setText(QString::number(iv->top()));
    maxText = Edit->text();
  } else if (const auto* dv = qobject_cast<const QDoubleValidator*>(Edit->validator())) {
    if (*n <= dv->top()) return false;
    Edit->setText(Edit->locale().toString(dv->top(), 'f', std::max(0, std::min(dv->decimals(), 6))));
    maxText = Edit->text();
  } else {
    return false;
  }
  TZarvo_NumberBoxGuard::ShowWord(Edit, QStringLiteral("Kept at %1: the largest value this box takes.").arg(maxText));
  return true;
}

// The number box a widget with the keyboard focus belongs to: a spin box (or its own edit), a spin
// edit with limits, or a line edit with a number validator; null for any other widget.
QWidget* NumberBoxOf(QWidget* W) {
  if (!W || !W->isEnabled()) return nullptr;
  if (auto* box = qobject_cast<QAbstractSpinBox*>(W))
    return !box->isReadOnly() && (qobject_cast<QSpinBox*>(W) || qobject_cast<QDoubleSpinBox*>(W)) ? W : nullptr;
  auto* edit = qobject_cast<QLineEdit*>(W);
  if (!edit) return nullptr;
  if (auto* box = qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) return NumberBoxOf(box);
  if (edit->isReadOnly()) return nullptr;
  if (auto* spin = dynamic_cast<TFSpinEdit*>(edit)) return spin->MinValue() != spin->MaxValue() && spin->EditorEnabled() ? W : nullptr;
  if (qobject_cast<const QIntValidator*>(edit->validator()) || qobject_cast<const QDoubleValidator*>(edit->validator()))
    return W;
  return nullptr;
}

// The smallest and largest value a box takes, and whether it takes fractions.
struct TLimits {
  double Min = 0, Max = 0;
  int Decimals = 0;
};

TLimits LimitsOf(QWidget* Box) {
  if (auto* is = qobject_cast<QSpinBox*>(Box)) return {double(is->minimum()), double(is->maximum()), 0};
  if (auto* ds = qobject_cast<QDoubleSpinBox*>(Box)) return {ds->minimum(), ds->maximum(), ds->decimals()};
  if (auto* spin = dynamic_cast<TFSpinEdit*>(Box)) return {spin->MinValue(), spin->MaxValue(), 6};
  auto* edit = qobject_cast<QLineEdit*>(Box);
  if (const auto* iv = qobject_cast<const QIntValidator*>(edit->validator())) return {double(iv->bottom()), double(iv->top()), 0};
  if (const auto* dv = qobject_cast<const QDoubleValidator*>(edit->validator())) return {dv->bottom(), dv->top(), dv->decimals()};
  return {};
}

QString NumberText(double V, int Decimals, const QLocale& Locale) {
  return Locale.toString(V, 'f', Decimals > 0 ? QLocale::FloatingPointShortest : 0);
}

// "from 0 to 100", as the box writes numbers.
QString RangeText(QWidget* Box) {
  const TLimits l = LimitsOf(Box);
  return QStringLiteral("from %1 to %2").arg(NumberText(l.Min, l.Decimals, Box->locale()), NumberText(l.Max, l.Decimals, Box->locale()));
}

// The text the box shows for its number (a spin box's without prefix and suffix).
QString ShownText(QWidget* Box) {
  if (auto* s = qobject_cast<QAbstractSpinBox*>(Box)) {
    if (auto* is = qobject_cast<QSpinBox*>(Box)) return is->cleanText();
    if (auto* ds = qobject_cast<QDoubleSpinBox*>(Box)) return ds->cleanText();
    return s->text();
  }
  return qobject_cast<QLineEdit*>(Box)->text();
}

bool HoldsANumber(QWidget* Box) {
  if (auto* s = qobject_cast<QAbstractSpinBox*>(Box)) return s->hasAcceptableInput();
  auto* edit = qobject_cast<QLineEdit*>(Box);
  if (dynamic_cast<TFSpinEdit*>(edit)) return NumberOf(edit->text(), edit->locale()).has_value();
  return edit->hasAcceptableInput();
}

// Whether the box refuses the character typed (the key does nothing), or takes a minus sign that
// leaves its number below what it takes, which it will bring back to its minimum.
bool Refuses(QWidget* Box, const QString& Typed) {
  const bool minus = Typed == QStringLiteral("-");
  if (minus && LimitsOf(Box).Min >= 0) return true;
  // A box of whole numbers takes no fraction: a spin box of fractions set to show none lets the
  // point in and drops what follows it ("2.5" would end as 2).
  if (LimitsOf(Box).Decimals == 0 && Typed == Box->locale().decimalPoint()) return true;
  if (auto* s = qobject_cast<QAbstractSpinBox*>(Box)) {
    auto* edit = s->findChild<QLineEdit*>();
    if (!edit) return false;
    QString after = AfterTyping(edit, Typed);
    int pos = static_cast<int>(after.size());
    return s->validate(after, pos) == QValidator::Invalid;
  }
  auto* edit = qobject_cast<QLineEdit*>(Box);
  if (auto* spin = dynamic_cast<TFSpinEdit*>(edit)) return !spin->IsValidChar(Typed.at(0).unicode());
  if (const QValidator* v = edit->validator()) {
    QString after = AfterTyping(edit, Typed);
    int pos = static_cast<int>(after.size());
    return v->validate(after, pos) == QValidator::Invalid;
  }
  return false;
}

// The number a box held when it got the keyboard focus, given back when it is left without one.
constexpr const char* kHeldProperty = "zarvo_number_held";
// Set when the box refused a key since the user began typing (what it said): the number typed is
// not the one meant ("2.5" would end as 25, "-5" as 5), so the box keeps the one it held.
constexpr const char* kRefusedProperty = "zarvo_number_refused";
// A spin box's value then (its text may show it shifted).
constexpr const char* kHeldValueProperty = "zarvo_number_held_value";

// Box shows again the number it held when it got the focus, and says why.
void GiveBack(QWidget* Box) {
  const QString held = Box->property(kHeldProperty).toString();
  const QString why = Box->property(kRefusedProperty).toString();
  Box->setProperty(kRefusedProperty, QVariant());
  if (held.isEmpty()) return;
  if (auto* is = qobject_cast<QSpinBox*>(Box)) {
    is->setValue(Box->property(kHeldValueProperty).toInt());
  } else if (auto* ds = qobject_cast<QDoubleSpinBox*>(Box)) {
    ds->setValue(Box->property(kHeldValueProperty).toDouble());
  } else if (auto* spin = dynamic_cast<TFSpinEdit*>(Box)) {
    if (const std::optional<double> n = NumberOf(held, spin->locale())) spin->SetValue(*n);
  } else if (auto* edit = qobject_cast<QLineEdit*>(Box)) {
    edit->setText(held);
  }
  TZarvo_NumberBoxGuard::ShowWord(Box, QStringLiteral("Kept at %1. %2").arg(ShownText(Box), why));
}

}  // namespace

void TZarvo_NumberBoxGuard::Install() {
  // One guard for the application's life (a new application, as in tests, gets a new one).
  static QPointer<TZarvo_NumberBoxGuard> guard;
  if (!qApp || guard) return;
  guard = new TZarvo_NumberBoxGuard(qApp);
  qApp->installEventFilter(guard);
}

bool TZarvo_NumberBoxGuard::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
    QWidget* box = NumberBoxOf(qobject_cast<QWidget*>(Watched));
    // A spin box hears of its focus through its own edit too: the box's own event counts.
    if (!box || (box != Watched && qobject_cast<QAbstractSpinBox*>(box))) return false;
    if (type == QEvent::FocusIn) {
      const Qt::FocusReason why = static_cast<QFocusEvent*>(Event)->reason();
      // Back from a menu or another window, the typing goes on with what was held before it.
      if ((why == Qt::PopupFocusReason || why == Qt::ActiveWindowFocusReason) && box->property(kRefusedProperty).isValid())
        return false;
      box->setProperty(kRefusedProperty, QVariant());
      if (HoldsANumber(box)) {
        box->setProperty(kHeldProperty, ShownText(box));
        if (auto* is = qobject_cast<QSpinBox*>(box)) box->setProperty(kHeldValueProperty, is->value());
        if (auto* ds = qobject_cast<QDoubleSpinBox*>(box)) box->setProperty(kHeldValueProperty, ds->value());
      }
      return false;
    }
    // A menu or another window taking the keys for a while leaves the box being typed in.
    const Qt::FocusReason why = static_cast<QFocusEvent*>(Event)->reason();
    if (why == Qt::PopupFocusReason || why == Qt::ActiveWindowFocusReason) return false;
    if (box->property(kRefusedProperty).isValid()) {
      // After the box has read what was typed (a spin box does on leaving).
      QPointer<QWidget> guarded(box);
      QTimer::singleShot(0, box, [guarded] {
        if (guarded) GiveBack(guarded);
      });
      return false;
    }
    if (HoldsANumber(box)) return false;
    // Left empty or with what is no number: the box shows again the number it held, which is the
    // number the window goes on with (a spin box brings it back itself), and says so.
    const QString held = box->property(kHeldProperty).toString();
    QPointer<QWidget> guarded(box);
    QTimer::singleShot(0, box, [guarded, held] {
      if (!guarded || HoldsANumber(guarded)) {
        if (guarded) ShowWord(guarded, QStringLiteral("Kept at %1: the box was left without a number.").arg(ShownText(guarded)));
        return;
      }
      auto* edit = qobject_cast<QLineEdit*>(guarded.data());
      if (!edit || held.isEmpty()) return;
      edit->setText(held);
      ShowWord(guarded, QStringLiteral("Kept at %1: the box was left without a number.").arg(held));
    });
    return false;
  }
  if (type != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(Event);
  if (QWidget* box = NumberBoxOf(qobject_cast<QWidget*>(Watched)); box && box->property(kRefusedProperty).isValid()) {
    // Rubbing out or selecting it all starts the number afresh; Enter takes it, so the box gives
    // back the one it held first.
    const int k = key->key();
    if (k == Qt::Key_Backspace || k == Qt::Key_Delete || key->matches(QKeySequence::SelectAll))
      box->setProperty(kRefusedProperty, QVariant());
    else if (k == Qt::Key_Return || k == Qt::Key_Enter)
      GiveBack(box);
    // The characters after a refused one do not go in: the box would give its window the number
    // they make ("2.5" as 25, "-5" as 5) while the user types, a layer resized or a preview made
    // with it, before it keeps the number it held.
    const QString t = key->text();
    if (box->property(kRefusedProperty).isValid() && t.size() == 1 && t[0].isPrint() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
      ShowWord(box, box->property(kRefusedProperty).toString());
      return true;
    }
  }
  const QString typed = key->text();
  if (typed.size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
  if (!typed[0].isDigit()) {
    // A character the box refuses, or a minus sign it cannot keep, is said, not dropped silently.
    if (!typed[0].isPrint()) return false;
    QWidget* box = NumberBoxOf(qobject_cast<QWidget*>(Watched));
    if (!box || !Refuses(box, typed)) return false;
    const bool minus = typed == QStringLiteral("-") && LimitsOf(box).Min >= 0;
    const QString why = (minus ? QStringLiteral("No minus sign: this box takes numbers %1.")
                               : QStringLiteral("Numbers only: this box takes numbers %1."))
                            .arg(RangeText(box));
    ShowWord(box, why);
    if (!box->property(kRefusedProperty).isValid()) box->setProperty(kRefusedProperty, why);
    return false;
  }
  // Only a digit makes a number larger.
  // Keys reach only the window's focus widget: the box itself, or a spin box's own edit.
  auto* widget = qobject_cast<QWidget*>(Watched);
  if (!widget || !widget->isEnabled()) return false;
  if (auto* box = qobject_cast<QAbstractSpinBox*>(widget)) return !box->isReadOnly() && GuardSpinBox(box, typed);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // A spin box's own edit: the box judges.
    if (auto* box = qobject_cast<QAbstractSpinBox*>(edit->parentWidget()))
      return !box->isReadOnly() && GuardSpinBox(box, typed);
    return GuardLineEdit(edit, typed);
  }
  return false;
}

void TZarvo_NumberBoxGuard::ShowWord(QWidget* Box, const QString& Text) {
  QWidget* win = Box ? Box->window() : nullptr;
  if (!win) return;
  auto* word = win->findChild<QLabel*>(QLatin1String(WordLabelName));
  if (!word) {
    word = new QLabel(win);
    word->setObjectName(QLatin1String(WordLabelName));
    word->setFrameShape(QFrame::Box);
    word->setMargin(2);
    word->setAutoFillBackground(true);
    word->setPalette(QPalette(QColor(255, 255, 225)));
    word->setForegroundRole(QPalette::WindowText);
    auto* timer = new QTimer(word);
    timer->setObjectName(QStringLiteral("Timer_NumberBoxLimit"));
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, word, &QWidget::hide);
  }
  word->setText(Text);
  // One line when the window is wide enough, else wrapped to the window's width.
  const int room = std::max(win->width() - 4, 40);
  word->setWordWrap(false);
  QSize size = word->sizeHint();
  if (size.width() > room) {
    word->setWordWrap(true);
    size = QSize(room, word->heightForWidth(room));
  }
  const QPoint below = Box->mapTo(win, QPoint(0, Box->height()));
  const int x = std::clamp(below.x(), 2, std::max(2, win->width() - size.width() - 2));
  int y = below.y() + 1;
  if (y + size.height() > win->height()) y = std::max(0, Box->mapTo(win, QPoint(0, 0)).y() - size.height() - 1);
  word->setGeometry(x, y, size.width(), size.height());
  word->raise();
  word->show();
  word->findChild<QTimer*>()->start(kWordShownMs);
}
