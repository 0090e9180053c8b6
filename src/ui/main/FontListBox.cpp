/*
 * Lists the installed font families in a QListWidget and draws the rows itself through a small
 * item delegate. LoadNames fills the list and, in the same loop, a parallel vector telling which
 * rows are scalable; changing either display option runs it again. The row height follows the
 * control's font, and the delegate passes both painting and size requests back to the list box.
 */
#include "FontListBox.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPolygon>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// The outline of a letter T, 8 pixels wide and 9 high.
QPolygon LetterT(int X, int Y) {
  return QPolygon({QPoint(X, Y), QPoint(X + 7, Y), QPoint(X + 7, Y + 2), QPoint(X + 5, Y + 2), QPoint(X + 5, Y + 8),
                   QPoint(X + 2, Y + 8), QPoint(X + 2, Y + 2), QPoint(X, Y + 2)});
}

// The scalable-font symbol, 12 x 12: a grey T at (0, 0) and a black one at (4, 3), on a clear ground
// so that it shows on the item's current background.
QPixmap TrueTypeSymbol() {
  QPixmap pm(12, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(128, 128, 128));
  p.drawPolygon(LetterT(0, 0));
  p.setPen(Qt::black);
  // Shifted by (4, 3), the black T ends at x = 11 and y = 11, the last column and row of the
  // pixmap.
  p.drawPolygon(LetterT(4, 3));
  return pm;
}

class TFontListDelegate : public QStyledItemDelegate {
public:
  explicit TFontListDelegate(TFontListBox* List) : QStyledItemDelegate(List), fList(List) {}
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    fList->DrawItem(*Painter, Option.rect, Index.row(), Option.state & QStyle::State_Selected);
  }
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex&) const override {
    return QSize(Option.rect.width(), fList->ItemHeight());
  }

private:
  TFontListBox* fList;
};

}  // namespace

TFontListBox::TFontListBox(QWidget* AOwner) : QListWidget(AOwner) {
  FBitmap = TrueTypeSymbol();
  setItemDelegate(new TFontListDelegate(this));
  setUniformItemSizes(true);
  QObject::connect(this, &QListWidget::itemClicked, this, [this] {
    if (OnClick) OnClick(this);
  });
  QObject::connect(this, &QListWidget::itemDoubleClicked, this, [this] {
    if (OnDblClick) OnDblClick(this);
  });
  FontChanged();
  LoadNames();
}

// The list and fTrueType are cleared and filled together, so one index means the same font in
// both; a name left out by the filter is left out of both. The former selection is not kept: row 0
// is selected afterwards if the list has one.
void TFontListBox::LoadNames() {
  QStringList names = QFontDatabase::families();
  names.removeAll(QStringLiteral("Default"));
  names.sort(Qt::CaseInsensitive);
  clear();
  fTrueType.clear();
  for (const QString& n : names) {
    const bool scalable = QFontDatabase::isScalable(n);
    if (FTTOnly && !scalable) continue;
    addItem(n);
    fTrueType.push_back(scalable);
  }
  if (count() > 0) setCurrentRow(0);
}

void TFontListBox::SetTTonly(bool Value) {
  FTTOnly = Value;
  LoadNames();
}

void TFontListBox::SetUseItemFont(bool Value) {
  FUseItemFont = Value;
  LoadNames();
}

std::string TFontListBox::SelectedFontName() const {
  const QListWidgetItem* it = currentItem();
  if (!it || currentRow() < 0) return "system";
  return StdStr(it->text());
}

void TFontListBox::SetSelectedFontName(const std::string& Value) {
  const QString v = QStr(Value);
  for (int i = 0; i < count(); ++i) {
    if (QString::compare(item(i)->text(), v, Qt::CaseInsensitive) == 0) {
      setCurrentRow(i);
      return;
    }
  }
}

// An index outside the list, such as the -1 of an empty selection, counts as not scalable.
bool TFontListBox::IsTrueType(int32_t Index) const {
  return Index >= 0 && Index < static_cast<int32_t>(fTrueType.size()) && fTrueType[static_cast<size_t>(Index)];
}

void TFontListBox::FontChanged() {
  const QFont f = font();
  // pointSize() is -1 for a font set in pixels, so the pixel size takes its place. A 9 point font
  // gives rows 18 pixels high.
  const int size = f.pointSize() > 0 ? f.pointSize() : std::max(1, f.pixelSize());
  fItemHeight = size * 2;
  // With uniform item sizes the view may reuse a size it has measured, so a new height needs a new
  // layout.
  doItemsLayout();
  viewport()->update();
}

void TFontListBox::changeEvent(QEvent* Event) {
  QListWidget::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) FontChanged();
}

void TFontListBox::DrawItem(QPainter& Canvas, const QRect& Rect, int32_t Index, bool Selected) const {
  const QListWidgetItem* it = item(Index);
  if (!it) return;
  Canvas.save();
  const QPalette pal = palette();
  Canvas.fillRect(Rect, pal.color(Selected ? QPalette::Highlight : QPalette::Base));
  // The control's font (height, weight, italic, underline, strike-out), in the item's face if asked.
  QFont f = font();
  if (FUseItemFont) f.setFamilies({it->text()});
  Canvas.setFont(f);
  Canvas.setPen(pal.color(Selected ? QPalette::HighlightedText : QPalette::Text));
  int textLeft = Rect.left();
  // An item rectangle that starts at x = 3 is the closed box's own field: the name alone.
  if (Rect.left() != 3) {
    if (IsTrueType(Index)) Canvas.drawPixmap(Rect.left() + 2, Rect.top() + 2, FBitmap);
    // The symbol covers x = 2 to 13 of the row. Names start at 16 with or without it, so they line
    // up.
    textLeft = Rect.left() + 16;
  }
  // QRect::right() is left + width - 1, hence the + 1: a row from 0 with width 100 leaves 84
  // pixels for the name.
  Canvas.drawText(QRect(textLeft, Rect.top(), Rect.right() - textLeft + 1, Rect.height()),
                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, it->text());
  Canvas.restore();
}
