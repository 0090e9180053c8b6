// What a window shows a user, read the way the user reads it: every label, button, check box and
// list entry shows its text whole at the window's size and font, a list of file names is wide enough
// for a name, and a number box never takes a different number than the one typed, nor holds another
// than it shows, without a word.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ui/main/FSpin.h"
#include "ui/main/NumberBoxGuard.h"
#include "ui/main/ToolWindow.h"

namespace window_words {

inline std::string Describe(const QWidget* W) {
  return std::string(W->metaObject()->className()) + " " + W->objectName().toStdString();
}

inline QString Plain(QString Text) {
  // The accelerator marks are not shown.
  Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  Text.remove(u'&');
  Text.replace(u'\x01', u'&');
  return Text;
}

// Shown to a user: visible, and not inside a part the user scrolls to (a scroll area's viewport
// shows the rest on scrolling).
inline bool InScrolledPart(const QWidget* W, const QWidget* Window) {
  for (const QWidget* p = W->parentWidget(); p && p != Window; p = p->parentWidget())
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
      return true;
  return false;
}

// The part of W's rectangle that its parents leave on screen, in W's coordinates.
inline QRect LeftByParents(const QWidget* W, const QWidget* Window) {
  QRect r = W->rect();
  if (W == Window) return r;
  QPoint offset(0, 0);
  const QWidget* w = W;
  for (const QWidget* p = W->parentWidget(); p; w = p, p = p->parentWidget()) {
    offset += w->pos();
    r &= p->rect().translated(-offset);
    if (p == Window) break;
  }
  return r;
}

// The texts of Window that do not show whole, each as "what: text (needs, has)".
inline std::vector<std::string> CutWords(QWidget* Window) {
  std::vector<std::string> cut;
  auto report = [&](const QWidget* W, const QString& Text, QSize Need, QSize Has) {
    cut.push_back(Describe(W) + " \"" + Text.toStdString() + "\" needs " + std::to_string(Need.width()) + "x" +
                  std::to_string(Need.height()) + ", has " + std::to_string(Has.width()) + "x" +
                  std::to_string(Has.height()));
  };
  // Fits when the widget is at least Need and its parents leave it whole.
  auto check = [&](const QWidget* W, const QString& Text, QSize Need, QSize Has) {
    if (Need.width() > Has.width() || Need.height() > Has.height()) {
      report(W, Text, Need, Has);
      return;
    }
    if (!InScrolledPart(W, Window)) {
      const QRect left = LeftByParents(W, Window);
      if (left.width() < std::min(W->width(), Need.width()) || left.height() < std::min(W->height(), Need.height()))
        report(W, Text + " (cut by its parent)", Need, left.size());
    }
  };
  QList<QWidget*> all = Window->findChildren<QWidget*>();
  all.prepend(Window);
  for (QWidget* w : all) {
    if (!w->isVisible() || w->window() != Window) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty()) continue;
      if (l->wordWrap())
        check(l, l->text(), QSize(0, l->heightForWidth(l->width())), l->size());
      else
        check(l, l->text(), l->sizeHint(), l->size());
    } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
      if (!b->text().isEmpty()) check(b, b->text(), b->sizeHint(), b->size());
    } else if (auto* b = qobject_cast<QRadioButton*>(w)) {
      if (!b->text().isEmpty()) check(b, b->text(), b->sizeHint(), b->size());
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
      if (b->text().isEmpty()) continue;
      QStyleOptionButton opt;
      opt.initFrom(b);
      opt.text = b->text();
      opt.icon = b->icon();
      opt.iconSize = b->iconSize();
      const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
      const QFontMetrics fm(b->font());
      int need = fm.horizontalAdvance(Plain(b->text()));
      if (!b->icon().isNull()) need += b->iconSize().width() + 4;
      if (b->menu()) need += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
      check(b, b->text(), QSize(need, fm.height()), room.size());
    } else if (auto* b = qobject_cast<QToolButton*>(w)) {
      if (b->text().isEmpty() || (b->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull()) ||
          b->arrowType() != Qt::NoArrow)
        continue;
      const QFontMetrics fm(b->font());
      check(b, b->text(), QSize(fm.horizontalAdvance(Plain(b->text())), fm.height()), b->size());
    } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
      if (!v->model() || (!qobject_cast<QListView*>(v) && !qobject_cast<QTreeView*>(v))) continue;
      const QFontMetrics fm(v->font());
      const QModelIndex root = v->rootIndex();
      const int column = qobject_cast<QListView*>(v) ? qobject_cast<QListView*>(v)->modelColumn() : 0;
      if (auto* t = qobject_cast<QTreeView*>(v); t && t->isColumnHidden(0)) continue;
      // A list of file names: room for a name of 30 characters in its name column.
      auto* tree = qobject_cast<QTreeView*>(v);
      // (A tree of folders without a header names folders, not files.)
      if (qobject_cast<QFileSystemModel*>(v->model()) && !(tree && tree->isHeaderHidden())) {
        const int room = tree ? std::min(v->viewport()->width(), tree->header()->sectionSize(0)) : v->viewport()->width();
        const int need = 30 * fm.averageCharWidth();
        if (room < need) report(v, QStringLiteral("(room for file names)"), QSize(need, 0), QSize(room, 0));
      }
      const int rows = std::min(v->model()->rowCount(root), 100);
      for (int r = 0; r < rows; ++r) {
        const QModelIndex i = v->model()->index(r, column, root);
        const QString text = i.data(Qt::DisplayRole).toString();
        const QRect rect = v->visualRect(i);
        if (text.isEmpty() || !rect.isValid() || !rect.intersects(v->viewport()->rect())) continue;
        int need = fm.horizontalAdvance(text) + 2 * (v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1);
        if (!i.data(Qt::DecorationRole).isNull()) {
          const QSize icon = v->iconSize().isValid() ? v->iconSize()
                                                     : QSize(v->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                                             v->style()->pixelMetric(QStyle::PM_SmallIconSize));
          need += icon.width() + 4;
        }
        if (need > rect.width()) report(v, text + " (entry)", QSize(need, fm.height()), rect.size());
      }
    } else if (auto* s = qobject_cast<QWidget*>(w); s && s->objectName() == QLatin1String("Panel_MoveForm")) {
      // The caption strip of a tool window paints its caption.
      TZarvo_ToolWindow* f = nullptr;
      for (QWidget* p = s->parentWidget(); p && !f; p = p->parentWidget()) f = dynamic_cast<TZarvo_ToolWindow*>(p);
      if (!f) continue;
      (void)s->grab();
      if (!f->CaptionWhole.empty() &&
          (f->CaptionShown.find(f->CaptionWhole) == std::string::npos || f->CaptionShown.ends_with("...")))
        cut.push_back(Describe(f) + " caption \"" + f->CaptionWhole + "\" shows as \"" + f->CaptionShown + "\"");
    }
  }
  return cut;
}

// Every text a user reads in Window now (labels, buttons, tips, entries and window titles); a
// label's text with where it shows, so that the same words shown at another place count anew.
inline std::set<QString> ShownTexts(QWidget* Window) {
  std::set<QString> out;
  QList<QWidget*> all = Window->findChildren<QWidget*>();
  all.prepend(Window);
  for (QWidget* w : all) {
    if (!w->isVisible()) continue;
    if (w->isWindow()) out.insert(w->windowTitle());
    if (auto* l = qobject_cast<QLabel*>(w)) {
      const QPoint at = l->mapTo(Window, QPoint(0, 0));
      out.insert(l->text() + QStringLiteral(" @%1,%2").arg(at.x()).arg(at.y()));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w))
      out.insert(b->text());
    else if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isReadOnly())
      out.insert(e->text());
    else if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
      const int rows = std::min(v->model()->rowCount(v->rootIndex()), 200);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < std::min(v->model()->columnCount(v->rootIndex()), 8); ++c)
          out.insert(v->model()->index(r, c, v->rootIndex()).data().toString());
    }
    if (auto* f = dynamic_cast<TZarvo_ToolWindow*>(w)) out.insert(QString::fromStdString(f->CaptionShown));
  }
  if (QToolTip::isVisible()) out.insert(QToolTip::text());
  out.erase(QString());
  return out;
}

// The number boxes of Window a user can type into: spin boxes, the spin edits, line edits that
// take numbers.
inline std::vector<QWidget*> NumberBoxes(QWidget* Window) {
  std::vector<QWidget*> out;
  for (QWidget* w : Window->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || w->window() != Window) continue;
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
      if (!s->isReadOnly() && (qobject_cast<QSpinBox*>(w) || qobject_cast<QDoubleSpinBox*>(w))) out.push_back(w);
    } else if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(e->parentWidget())) {
      // A spin edit whose minimum and maximum are equal has no limits.
      if (auto* f = dynamic_cast<TFSpinEdit*>(e); f && f->MinValue() == f->MaxValue()) continue;
      if (dynamic_cast<TFSpinEdit*>(e) || qobject_cast<const QIntValidator*>(e->validator()) ||
          qobject_cast<const QDoubleValidator*>(e->validator()))
        out.push_back(w);
    }
  }
  return out;
}

struct TBoxNumbers {
  double Value = 0, Max = 0;
  QString Shown;  // the text the box shows for its value, as typed
};

inline TBoxNumbers Numbers(QWidget* Box) {
  TBoxNumbers n;
  if (auto* s = qobject_cast<QSpinBox*>(Box)) {
    n.Value = s->value();
    n.Max = s->maximum();
    n.Shown = s->cleanText();
  } else if (auto* d = qobject_cast<QDoubleSpinBox*>(Box)) {
    n.Value = d->value();
    n.Max = d->maximum();
    n.Shown = d->cleanText();
  } else if (auto* f = dynamic_cast<TFSpinEdit*>(Box)) {
    n.Value = f->Value();
    n.Max = f->MaxValue();
    n.Shown = f->text();
  } else if (auto* e = qobject_cast<QLineEdit*>(Box)) {
    n.Value = e->locale().toDouble(e->text());
    n.Shown = e->text();
    if (auto* iv = qobject_cast<const QIntValidator*>(e->validator())) n.Max = iv->top();
    if (auto* dv = qobject_cast<const QDoubleValidator*>(e->validator())) n.Max = dv->top();
  }
  return n;
}

// The first number past the box's maximum, as the box shows numbers (a box may show its values
// shifted, one for the first brush).
inline QString PastMaximum(QWidget* Box) {
  QString shownMax;
  if (auto* s = qobject_cast<QSpinBox*>(Box)) {
    const QSignalBlocker b(s);
    const int v = s->value();
    s->setValue(s->maximum());
    shownMax = s->cleanText();
    s->setValue(v);
  } else if (auto* d = qobject_cast<QDoubleSpinBox*>(Box)) {
    shownMax = QString::number(std::floor(d->maximum()), 'f', 0);
  } else {
    shownMax = QString::number(std::floor(Numbers(Box).Max), 'f', 0);
  }
  bool ok = false;
  const double m = Box->locale().toDouble(shownMax, &ok);
  return QString::number(std::floor(ok ? m : shownMax.toDouble()) + 1, 'f', 0);
}

// A word a number box said a moment ago goes, as its timer takes it away while the user moves on:
// the same words said by the next box at the same place must count as said anew.
inline void LetTheLastWordGo(QWidget* Window) {
  if (auto* word = Window->findChild<QLabel*>(QLatin1String(TZarvo_NumberBoxGuard::WordLabelName)))
    word->hide();
}

// Types the first number past each number box's maximum into it, as keys to its window, and moves
// on with Tab. Said counts what the program says elsewhere (messages, questions, dialogs). A box
// that takes another number than its maximum, or refuses the number, without a word is a fault.
inline std::vector<std::string> TypePastMaxima(QWidget* Window, const std::function<size_t()>& Said) {
  std::vector<std::string> faults;
  QWindow* win = Window->windowHandle();
  if (!win) return faults;
  for (QWidget* box : NumberBoxes(Window)) {
    if (!box->isVisible() || !box->isEnabled() || box->window() != Window) continue;
    const TBoxNumbers before = Numbers(box);
    if (before.Max >= 1e9) continue;
    const QString typed = PastMaximum(box);
    LetTheLastWordGo(Window);
    const std::set<QString> shown = ShownTexts(Window);
    const size_t said = Said();
    box->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
    for (QChar c : typed) QTest::keyClick(win, c.toLatin1());
    QTest::keyClick(win, Qt::Key_Tab);
    QApplication::processEvents();
    if (!box->isVisible()) continue;  // the window closed or changed its page on the box's value
    const TBoxNumbers after = Numbers(box);
    std::vector<QString> words;
    for (const QString& t : ShownTexts(Window))
      if (!shown.count(t)) words.push_back(t);
    const bool word = !words.empty() || Said() != said;
    bool named = false;
    for (const QString& w : words) named = named || w.contains(after.Shown);
    const bool kept = after.Value == after.Max || after.Value == before.Value || named;
    if (!word || !kept)
      faults.push_back(Describe(box) + ": typed " + typed.toStdString() + ", holds " + after.Shown.toStdString() +
                       " (maximum " + QString::number(after.Max).toStdString() + ")" +
                       (word ? " with words that do not name it" : " without a word"));
    // The window goes on with the value it had: a maximum left behind makes every later preview
    // of the window work at the largest size.
    if (after.Value != before.Value) {
      if (auto* s = qobject_cast<QSpinBox*>(box))
        s->setValue(static_cast<int>(before.Value));
      else if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
        d->setValue(before.Value);
      else if (auto* e = qobject_cast<QLineEdit*>(box))
        e->setText(before.Shown);
      QApplication::processEvents();
    }
  }
  return faults;
}

// Types a minus sign with a digit, letters and nothing into each number box, as keys to its
// window, and moves on with Tab. A box that ends holding another number than it shows, or than was
// typed, without a word is a fault.
inline std::vector<std::string> TypeRefused(QWidget* Window, const std::function<size_t()>& Said) {
  std::vector<std::string> faults;
  QWindow* win = Window->windowHandle();
  if (!win) return faults;
  // A user types into a window after clicking into it: the window is the active one, so a box
  // that loses the keyboard focus hears of it.
  QApplication::setActiveWindow(Window);
  QApplication::processEvents();
  for (QWidget* box : NumberBoxes(Window)) {
    for (const QString& typed : {QStringLiteral("-5"), QStringLiteral("xy"), QString()}) {
      if (!box->isVisible() || !box->isEnabled() || box->window() != Window) break;
      const TBoxNumbers before = Numbers(box);
      LetTheLastWordGo(Window);
      const std::set<QString> shown = ShownTexts(Window);
      const size_t said = Said();
      box->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
      if (typed.isEmpty()) QTest::keyClick(win, Qt::Key_Delete);
      for (QChar c : typed) QTest::keyClick(win, c.toLatin1());
      QTest::keyClick(win, Qt::Key_Tab);
      QApplication::processEvents();
      QApplication::processEvents();
      if (!box->isVisible()) break;  // the window closed or changed its page on the box's value
      const TBoxNumbers after = Numbers(box);
      bool word = Said() != said;
      for (const QString& t : ShownTexts(Window)) word = word || !shown.count(t);
      bool ok = false;
      const double shownNumber = box->locale().toDouble(after.Shown, &ok);
      const bool asShown = ok && shownNumber == after.Value;
      const bool asTyped = !typed.isEmpty() && after.Value == typed.toDouble() && asShown;
      if (!word && !asTyped)
        faults.push_back(Describe(box) + ": typed \"" + typed.toStdString() + "\", shows \"" +
                         after.Shown.toStdString() + "\" without a word");
      else if (!asShown)
        faults.push_back(Describe(box) + ": typed \"" + typed.toStdString() + "\", shows \"" +
                         after.Shown.toStdString() + "\", which is not the number it holds");
      // The window goes on with the value it had.
      if (after.Value != before.Value || after.Shown != before.Shown) {
        if (auto* s = qobject_cast<QSpinBox*>(box))
          s->setValue(static_cast<int>(before.Value));
        else if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
          d->setValue(before.Value);
        else if (auto* e = qobject_cast<QLineEdit*>(box))
          e->setText(before.Shown);
        QApplication::processEvents();
      }
    }
  }
  return faults;
}

}  // namespace window_words
