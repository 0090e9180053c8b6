// What a window shows a user, read the way the user reads it: every label, button and check box
// shows its text whole at the window's size and font; every entry of every list, tree (open or
// closed) and combo box shows whole or reads apart from the others, and none is listed twice; a
// list of file names is wide enough for a name; no two controls lie over one another; no part
// opens behind a horizontal scroll bar; and a number box never takes a different number than the
// one typed, nor holds another than it shows, without a word.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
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

// The room an entry of a list or tree has: its row's rectangle, or for a row under a closed branch
// the one it gets when the branch opens (a row a user can open must read as well).
inline QRect EntryRect(const QAbstractItemView* V, const QModelIndex& I, int Depth) {
  const QRect shown = V->visualRect(I);
  auto* tree = qobject_cast<const QTreeView*>(V);
  if (shown.isValid() || !tree) return shown;
  int x = tree->columnViewportPosition(I.column()), w = tree->columnWidth(I.column());
  const int treeColumn = tree->treePosition() >= 0 ? tree->treePosition() : tree->header()->logicalIndex(0);
  if (I.column() == treeColumn) {
    const int indent = tree->indentation() * (Depth + (tree->rootIsDecorated() ? 1 : 0));
    x += indent;
    w -= indent;
  }
  return QRect(x, 0, w, V->fontMetrics().height() + 4);
}

// The width an entry's text has in Rect as the view's style lays out the row (icon, check box and
// margins taken off), and the text as it shows there: whole, or shortened as the view elides.
inline std::pair<int, QString> EntryShown(const QAbstractItemView* V, const QModelIndex& I, const QRect& Rect) {
  QStyleOptionViewItem o;
  o.initFrom(V);
  o.rect = Rect;
  o.font = V->font();
  if (const QVariant f = I.data(Qt::FontRole); f.isValid()) o.font = qvariant_cast<QFont>(f);
  o.fontMetrics = QFontMetrics(o.font);
  o.text = I.data(Qt::DisplayRole).toString();
  o.features |= QStyleOptionViewItem::HasDisplay;
  o.textElideMode = V->textElideMode();
  if (const QVariant d = I.data(Qt::DecorationRole); !d.isNull()) {
    o.features |= QStyleOptionViewItem::HasDecoration;
    const int small = V->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, V);
    o.decorationSize = V->iconSize().isValid() ? V->iconSize() : QSize(small, small);
    if (d.canConvert<QPixmap>() && !qvariant_cast<QPixmap>(d).isNull())
      o.decorationSize = qvariant_cast<QPixmap>(d).deviceIndependentSize().toSize();
  }
  if (I.data(Qt::CheckStateRole).isValid()) o.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect textRect = V->style()->subElementRect(QStyle::SE_ItemViewItemText, &o, V);
  const int margin = V->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, V) + 1;
  const int room = textRect.width() - 2 * margin;
  const int need = o.fontMetrics.horizontalAdvance(o.text);
  if (need <= room) return {room, o.text};
  // A view that does not elide cuts the text off where its room ends.
  if (o.textElideMode == Qt::ElideNone) return {room, o.text.left(0)};
  return {room, o.fontMetrics.elidedText(o.text, o.textElideMode, room)};
}

// Every entry of a list or tree (every row under every branch, open or closed, in every column
// shown): an entry that does not show whole must still read apart from every other entry as it
// shows (a view that elides keeps its start, middle or end), and no branch lists the same entry
// twice.
inline std::vector<std::string> EntriesApart(const QAbstractItemView* V) {
  std::vector<std::string> faults;
  const QAbstractItemModel* m = V->model();
  auto* tree = qobject_cast<const QTreeView*>(V);
  auto* list = qobject_cast<const QListView*>(V);
  std::vector<int> columns;
  if (list) columns.push_back(list->modelColumn());
  if (tree)
    for (int c = 0; c < std::min(m->columnCount(V->rootIndex()), 8); ++c)
      if (!tree->isColumnHidden(c)) columns.push_back(c);
  // What each entry shows, and its whole text: a shortened entry must not read as another entry,
  // whole or shortened.
  std::map<QString, QString> shownBy;
  int read = 0;
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& Parent, int Depth) {
    const int rows = m->rowCount(Parent);
    for (int column : columns) {
      std::set<QString> here;
      for (int r = 0; r < rows && read < 5000; ++r, ++read) {
        if (tree && tree->isRowHidden(r, Parent)) continue;
        if (list && list->isRowHidden(r)) continue;
        const QModelIndex i = m->index(r, column, Parent);
        const QString text = i.data(Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        if (!here.insert(text).second) faults.push_back("\"" + text.toStdString() + "\" (entry listed twice)");
        const QRect rect = EntryRect(V, i, Depth);
        if (!rect.isValid()) continue;
        const auto [room, shown] = EntryShown(V, i, rect);
        if (shown.isEmpty()) {
          faults.push_back("\"" + text.toStdString() + "\" (entry cut off without a mark) needs " +
                           std::to_string(V->fontMetrics().horizontalAdvance(text)) + ", has " + std::to_string(room));
          continue;
        }
        const auto [at, fresh] = shownBy.emplace(shown, text);
        if (!fresh && at->second != text)
          faults.push_back("\"" + text.toStdString() + "\" (entry) shows as \"" + shown.toStdString() + "\" as \"" +
                           at->second.toStdString() + "\" does");
      }
    }
    // The branches below, whether open or not (a model that fetches on demand shows what it has).
    if (!tree || columns.empty()) return;
    for (int r = 0; r < rows && read < 5000; ++r) {
      const QModelIndex i = m->index(r, 0, Parent);
      if (!tree->isRowHidden(r, Parent) && m->hasChildren(i) && m->rowCount(i) > 0) walk(i, Depth + 1);
    }
  };
  walk(V->rootIndex(), 0);
  return faults;
}

// Every entry of a combo box shows whole in the box when chosen (the box cuts its text without a
// mark), and none is listed twice.
inline std::vector<std::string> ComboEntries(const QComboBox* C) {
  std::vector<std::string> faults;
  QStyleOptionComboBox o;
  o.initFrom(C);
  o.editable = C->isEditable();
  o.frame = C->hasFrame();
  o.iconSize = C->iconSize();
  const QRect field = C->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, C);
  const QFontMetrics fm(C->font());
  std::set<QString> here;
  auto* list = qobject_cast<const QListView*>(C->view());
  for (int r = 0; r < std::min(C->count(), 2000); ++r) {
    const QString text = C->itemText(r);
    // A row its list hides is not offered (a box may keep its shown value as an entry of its own).
    if (text.isEmpty() || (list && list->isRowHidden(r))) continue;
    if (!here.insert(text).second) faults.push_back("\"" + text.toStdString() + "\" (entry listed twice)");
    // An editable box's line edit keeps two pixels each side; the label one each side.
    int need = fm.horizontalAdvance(text) + (C->isEditable() ? 4 + 2 * C->lineEdit()->textMargins().left() : 2);
    if (!C->itemIcon(r).isNull()) need += C->iconSize().width() + 4;
    if (need > field.width())
      faults.push_back("\"" + text.toStdString() + "\" (entry, as the box shows it when chosen) needs " +
                       std::to_string(need) + ", has " + std::to_string(field.width()));
  }
  return faults;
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
      auto* tree = qobject_cast<QTreeView*>(v);
      if (tree && tree->isColumnHidden(0)) continue;
      // A list of file names: room for a name of 30 characters in its name column.
      // (A tree of folders without a header names folders, not files.)
      if (qobject_cast<QFileSystemModel*>(v->model()) && !(tree && tree->isHeaderHidden())) {
        const int room = tree ? std::min(v->viewport()->width(), tree->header()->sectionSize(0)) : v->viewport()->width();
        const int need = 30 * v->fontMetrics().averageCharWidth();
        if (room < need) report(v, QStringLiteral("(room for file names)"), QSize(need, 0), QSize(room, 0));
      }
      for (const std::string& e : EntriesApart(v)) cut.push_back(Describe(v) + " " + e);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (const std::string& e : ComboEntries(c)) cut.push_back(Describe(c) + " " + e);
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

// Controls that lie over one another on purpose, each with why (by object name, either order).
struct TOverlapAllowed {
  const char* A;
  const char* B;
  const char* Why;
};
inline const std::vector<TOverlapAllowed>& OverlapsAllowed() {
  static const std::vector<TOverlapAllowed> k = {
      {"Button_LockAlpha", "Image1", "the Layers window's alpha lock sits on the corner of the layer's preview"},
  };
  return k;
}

// The part of a control a user reads or clicks, in Window's coordinates: a label's text where its
// alignment puts it (its empty area covers nothing), any other control's rectangle; both as far as
// the control's parents leave them on screen.
inline QRect ShownPart(const QWidget* W, const QWidget* Window) {
  QRect r = W->rect();
  if (auto* l = qobject_cast<const QLabel*>(W)) {
    const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    QSize text;
    if (Qt::mightBeRichText(l->text()) && l->textFormat() != Qt::PlainText) {
      QTextDocument doc;
      doc.setDefaultFont(l->font());
      doc.setDocumentMargin(0);
      doc.setHtml(l->text());
      if (l->wordWrap()) doc.setTextWidth(room.width());
      text = QSize(static_cast<int>(std::ceil(l->wordWrap() ? std::min<qreal>(doc.idealWidth(), room.width())
                                                            : doc.idealWidth())),
                   static_cast<int>(std::ceil(doc.size().height())));
    } else {
      const int flags = static_cast<int>(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0) | Qt::TextShowMnemonic;
      text = l->fontMetrics().boundingRect(room, flags, l->text()).size();
    }
    r = QStyle::alignedRect(l->layoutDirection(), QStyle::visualAlignment(l->layoutDirection(), l->alignment()),
                            text, room);
  }
  r &= LeftByParents(W, Window);
  return r.translated(W->mapTo(Window, QPoint(0, 0)));
}

// The controls of Window a user reads or works, leaves only: a control that holds another (a spin
// box's line edit, a list's viewport) is one control with it.
inline bool IsControl(const QWidget* W) {
  if (auto* l = qobject_cast<const QLabel*>(W)) return !l->text().isEmpty();
  if (qobject_cast<const QScrollBar*>(W)) return false;
  return qobject_cast<const QAbstractButton*>(W) || qobject_cast<const QLineEdit*>(W) ||
         qobject_cast<const QAbstractSpinBox*>(W) || qobject_cast<const QComboBox*>(W) ||
         qobject_cast<const QAbstractSlider*>(W) || qobject_cast<const QAbstractItemView*>(W) ||
         qobject_cast<const QTextEdit*>(W) || qobject_cast<const QPlainTextEdit*>(W) ||
         // Controls of our own that take the keyboard (sliders, colour boxes, curves).
         (W->focusPolicy() != Qt::NoFocus && W->metaObject()->className()[0] == 'T' &&
          W->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
}

// Visible controls of Window that lie over one another by more than two pixels each way. Controls
// on pages of a stack or tab widget that are not shown are not visible; a control and what it
// holds are one.
inline std::vector<std::string> Overlaps(QWidget* Window) {
  std::vector<std::pair<const QWidget*, QRect>> shown;
  for (QWidget* w : Window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->window() != Window || !IsControl(w)) continue;
    bool inside = false;
    for (const QWidget* p = w->parentWidget(); p && p != Window && !inside; p = p->parentWidget())
      inside = IsControl(p);
    if (inside) continue;
    const QRect r = ShownPart(w, Window);
    if (r.width() > 0 && r.height() > 0) shown.emplace_back(w, r);
  }
  std::vector<std::string> faults;
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const QRect both = shown[i].second & shown[j].second;
      if (both.width() <= 2 || both.height() <= 2) continue;
      const QString a = shown[i].first->objectName(), b = shown[j].first->objectName();
      bool allowed = false;
      for (const TOverlapAllowed& k : OverlapsAllowed())
        allowed = allowed || (a == QLatin1String(k.A) && b == QLatin1String(k.B)) ||
                  (a == QLatin1String(k.B) && b == QLatin1String(k.A));
      if (allowed) continue;
      auto name = [](const QWidget* W) {
        QString t;
        if (auto* l = qobject_cast<const QLabel*>(W)) t = l->text();
        if (auto* b = qobject_cast<const QAbstractButton*>(W)) t = b->text();
        return Describe(W) + (t.isEmpty() ? std::string() : " \"" + t.left(40).toStdString() + "\"");
      };
      faults.push_back(name(shown[i].first) + " and " + name(shown[j].first) + " overlap by " +
                       std::to_string(both.width()) + "x" + std::to_string(both.height()) + " at " +
                       std::to_string(both.x()) + "," + std::to_string(both.y()));
    }
  return faults;
}

// Whether a scroll area shows a picture (a label of a picture alone, or a picture view of ours): a
// picture shown at its size, larger than its display, scrolls on purpose.
inline bool ShowsAPicture(const QAbstractScrollArea* A) {
  auto* s = qobject_cast<const QScrollArea*>(A);
  if (!s || !s->widget()) return false;
  if (auto* l = qobject_cast<const QLabel*>(s->widget())) return l->text().isEmpty();
  return s->widget()->inherits("TCloneSourceView") || s->widget()->inherits("TPxPictureView");
}

// Whether a tree shows the file system's folders with its column as wide as their names: how far
// it reaches sideways is how deep the user's folders go, so it scrolls rather than cuts them.
inline bool ShowsFolders(const QAbstractScrollArea* A) {
  auto* tree = qobject_cast<const QTreeView*>(A);
  return tree && qobject_cast<const QFileSystemModel*>(tree->model()) &&
         tree->header()->sectionResizeMode(0) == QHeaderView::ResizeToContents;
}

// Scroll areas of Window that open with a horizontal scroll bar, or whose contents are wider than
// what shows of them (a scroll area without a bar cuts them), except those showing a picture or
// the folders.
inline std::vector<std::string> HorizontalScrollBars(QWidget* Window) {
  std::vector<std::string> faults;
  for (QAbstractScrollArea* a : Window->findChildren<QAbstractScrollArea*>()) {
    if (!a->isVisible() || a->window() != Window || ShowsAPicture(a) || ShowsFolders(a)) continue;
    const int has = a->viewport()->width();
    if (a->horizontalScrollBar()->isVisible()) {
      // How wide its contents are: a table's or tree's columns, a scroll area's widget.
      int wide = -1;
      if (auto* t = qobject_cast<const QTableView*>(a)) wide = t->horizontalHeader()->length();
      if (auto* t = qobject_cast<const QTreeView*>(a)) wide = t->header()->length();
      if (auto* s = qobject_cast<const QScrollArea*>(a); s && s->widget()) wide = s->widget()->width();
      faults.push_back(Describe(a) + " opens with a horizontal scroll bar (shows " + std::to_string(has) +
                       " pixels' width" + (wide >= 0 ? " of " + std::to_string(wide) : std::string()) + ")");
      continue;
    }
    auto* s = qobject_cast<QScrollArea*>(a);
    if (!s || !s->widget()) continue;
    const QWidget* c = s->widget();
    const int need = s->widgetResizable() ? std::max(c->minimumSizeHint().width(), c->minimumWidth()) : c->width();
    if (need > has)
      faults.push_back(Describe(a) + " shows " + std::to_string(has) + " of its contents' " + std::to_string(need) +
                       " pixels' width without a scroll bar");
  }
  return faults;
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

// The numbers a box gives the window while it is typed into, as the box shows them: a spin box's
// at each value it announces, a line edit's text whenever it changes and reads as a number.
inline std::optional<double> NumberShown(const QString& Text, const QLocale& Locale) {
  bool ok = false;
  double v = Locale.toDouble(Text, &ok);
  if (!ok) v = Text.toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

class TBoxAnnouncements {
public:
  explicit TBoxAnnouncements(QWidget* Box) {
    auto note = [this, Box](const QString& T) {
      if (const std::optional<double> v = NumberShown(T, Box->locale())) Numbers.push_back(*v);
    };
    if (auto* s = qobject_cast<QSpinBox*>(Box))
      c_ = QObject::connect(s, &QSpinBox::valueChanged, [note, s] { note(s->cleanText()); });
    else if (auto* d = qobject_cast<QDoubleSpinBox*>(Box))
      c_ = QObject::connect(d, &QDoubleSpinBox::valueChanged, [note, d] { note(d->cleanText()); });
    else if (auto* e = qobject_cast<QLineEdit*>(Box))
      c_ = QObject::connect(e, &QLineEdit::textChanged, note);
  }
  ~TBoxAnnouncements() { QObject::disconnect(c_); }
  TBoxAnnouncements(const TBoxAnnouncements&) = delete;
  TBoxAnnouncements& operator=(const TBoxAnnouncements&) = delete;
  std::vector<double> Numbers;

private:
  QMetaObject::Connection c_;
};

// The numbers the first characters of Typed make ("2", "2.", "2.5" for "2.5"): what a box may
// give its window on the way to what was typed.
inline std::set<double> NumbersOnTheWay(const QString& Typed, const QLocale& Locale) {
  std::set<double> out;
  for (qsizetype n = 1; n <= Typed.size(); ++n)
    if (const std::optional<double> v = NumberShown(Typed.left(n), Locale)) out.insert(*v);
  return out;
}

// Types a fraction, a minus sign with a digit, letters and nothing into each number box, as keys
// to its window, and moves on with Tab. A box that ends holding another number than it shows, or
// than was typed, without a word is a fault; so is a box that gives its window, even for a moment,
// a number that is neither on the way to what was typed nor the one it ends with (the digits
// after a refused key: "2.5" taken as 25, "-5" as 5). Boxes in Done are not typed into again;
// the boxes typed into are added to it.
inline std::vector<std::string> TypeRefused(QWidget* Window, const std::function<size_t()>& Said,
                                            std::set<QWidget*>* Done = nullptr) {
  std::vector<std::string> faults;
  QWindow* win = Window->windowHandle();
  if (!win) return faults;
  // A user types into a window after clicking into it: the window is the active one, so a box
  // that loses the keyboard focus hears of it.
  QApplication::setActiveWindow(Window);
  QApplication::processEvents();
  for (QWidget* box : NumberBoxes(Window)) {
    if (Done && !Done->insert(box).second) continue;
    for (const QString& typed : {QStringLiteral("2.5"), QStringLiteral("-5"), QStringLiteral("abc"), QString()}) {
      if (!box->isVisible() || !box->isEnabled() || box->window() != Window) break;
      const TBoxNumbers before = Numbers(box);
      LetTheLastWordGo(Window);
      const std::set<QString> shown = ShownTexts(Window);
      const size_t said = Said();
      box->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      std::vector<double> given;
      {
        const TBoxAnnouncements announced(box);
        QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
        if (typed.isEmpty()) QTest::keyClick(win, Qt::Key_Delete);
        for (QChar c : typed) QTest::keyClick(win, c.toLatin1());
        QTest::keyClick(win, Qt::Key_Tab);
        QApplication::processEvents();
        QApplication::processEvents();
        given = announced.Numbers;
      }
      if (!box->isVisible()) break;  // the window closed or changed its page on the box's value
      const TBoxNumbers after = Numbers(box);
      bool word = Said() != said;
      for (const QString& t : ShownTexts(Window)) word = word || !shown.count(t);
      bool ok = false;
      const double shownNumber = box->locale().toDouble(after.Shown, &ok);
      const bool asShown = ok && shownNumber == after.Value;
      const bool asTyped = !typed.isEmpty() && after.Value == typed.toDouble() && asShown;
      const std::string what = Describe(box) + ": typed \"" + typed.toStdString() + "\", ";
      if (!word && !asTyped)
        faults.push_back(what + "shows \"" + after.Shown.toStdString() + "\" without a word");
      else if (!asShown)
        faults.push_back(what + "shows \"" + after.Shown.toStdString() + "\", which is not the number it holds");
      std::set<double> allowed = NumbersOnTheWay(typed, box->locale());
      for (const QString& t : {before.Shown, after.Shown})
        if (const std::optional<double> v = NumberShown(t, box->locale())) allowed.insert(*v);
      for (double v : given)
        if (!allowed.count(v)) {
          faults.push_back(what + "the window was given " + QString::number(v).toStdString() + " (ends showing \"" +
                           after.Shown.toStdString() + "\")");
          break;
        }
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
  // The window is read on (another filter's controls) without the last word over them.
  LetTheLastWordGo(Window);
  return faults;
}

}  // namespace window_words
