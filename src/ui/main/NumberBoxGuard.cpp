#include "NumberBoxGuard.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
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

}  // namespace

void TZarvo_NumberBoxGuard::Install() {
  // One guard for the application's life (a new application, as in tests, gets a new one).
  static QPointer<TZarvo_NumberBoxGuard> guard;
  if (!qApp || guard) return;
  guard = new TZarvo_NumberBoxGuard(qApp);
  qApp->installEventFilter(guard);
}

bool TZarvo_NumberBoxGuard::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(Event);
  // Only a digit makes a number larger.
  const QString typed = key->text();
  if (typed.size() != 1 || !typed[0].isDigit() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return false;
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
