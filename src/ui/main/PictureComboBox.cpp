/*
 * Draws a drop-down list whose items carry a picture number after their text, as in "Red|3". The
 * combo box stores the whole string, and PictureComboItem splits it each time an item is drawn.
 * The popup's delegate and the closed box's paintEvent both go through DrawItem, so a row looks
 * alike in both places. Sorting works on the stored strings, picture number included.
 */
#include "PictureComboBox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QStylePainter>

// Splits at the first bar: "Red|3" gives "Red" and 3, and spaces round the number are ignored. In
// "A|1|2" the remainder "1|2" is not a number, so the picture is 0. Negative numbers pass through
// unchanged.
void PictureComboItem(const std::string& Item, std::string& Text, int32_t& PictureIndex) {
  const size_t bar = Item.find('|');
  PictureIndex = 0;
  if (bar == std::string::npos) {
    Text = Item;
    return;
  }
  Text = Item.substr(0, bar);
  bool ok = false;
  const int v = QString::fromStdString(Item.substr(bar + 1)).trimmed().toInt(&ok, 10);
  // A picture number that is not a number shows the first picture.
  if (ok) PictureIndex = v;
}

namespace {

class TPictureComboDelegate : public QStyledItemDelegate {
public:
  // The combo box is also the delegate's parent, so Qt deletes the delegate with it and fCombo
  // stays valid while the delegate is in use.
  explicit TPictureComboDelegate(TPictureComboBox* Combo) : QStyledItemDelegate(Combo), fCombo(Combo) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    fCombo->DrawItem(*Painter, Option.rect, Index.row(), Option.state & QStyle::State_Selected);
  }
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex&) const override {
    return QSize(Option.rect.width(), fCombo->ItemHeight());
  }

private:
  TPictureComboBox* fCombo;
};

}  // namespace

TPictureComboBox::TPictureComboBox(QWidget* AOwner) : QComboBox(AOwner) {
  setEditable(false);
  setMaxVisibleItems(8);
  setItemDelegate(new TPictureComboDelegate(this));
  // This signal also follows changes made by code, so setting the index from the program reaches
  // OnChange too.
  QObject::connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

void TPictureComboBox::SetImageList(TImageList* Value) {
  // Null is ignored and the earlier list stays. The list is not copied here, and DrawItem uses it
  // at each paint.
  if (!Value) return;
  FImageList = Value;
  if (font().pointSize() < Value->Height() + 4) SetItemHeight(Value->Height() + 4);
  update();
}

void TPictureComboBox::SetShadow(bool Value) {
  FShadow = Value;
  update();
}

void TPictureComboBox::SetShadowColour(TColor Value) {
  FShadowColour = Value;
  update();
}

void TPictureComboBox::SetBackgroundColour(TColor Value) {
  FBackgroundColour = Value;
  update();
}

void TPictureComboBox::SetItemHeight(int32_t Value) {
  if (Value < 1) return;
  fItemHeight = Value;
  // Makes an existing popup list ask the delegate's sizeHint again; otherwise it could keep rows
  // of the old height.
  if (view()) view()->doItemsLayout();
  updateGeometry();
  update();
}

void TPictureComboBox::SetSorted(bool Value) {
  fSorted = Value;
  if (!Value || count() < 2) return;
  const QString current = currentText();
  QStringList items;
  for (int i = 0; i < count(); ++i) items << itemText(i);
  items.sort(Qt::CaseInsensitive);
  // Rebuilding the list changes the current index several times, and the blocker keeps OnChange
  // from firing for it. The selection is found again by its text, so among identical items the
  // first is chosen.
  const QSignalBlocker block(this);
  clear();
  addItems(items);
  setCurrentIndex(findText(current));
}

int32_t TPictureComboBox::AddItem(const std::string& Item) {
  const QString s = QStr(Item);
  int pos = count();
  // Expects the items to be in order already. An equal item goes after those present: "apple"
  // added to "Apple", "Pear" lands at 1. Callers need the returned position, since it may not be
  // the last.
  if (fSorted) {
    pos = 0;
    while (pos < count() && QString::compare(itemText(pos), s, Qt::CaseInsensitive) <= 0) ++pos;
  }
  insertItem(pos, s);
  return pos;
}

void TPictureComboBox::DrawItem(QPainter& Canvas, const QRect& Rect, int32_t Index, bool Selected) const {
  Canvas.save();
  // Filled before the index is checked, so a box with nothing selected (index -1) still gets its
  // background.
  Canvas.fillRect(Rect, TColorToQColor(FBackgroundColour));
  if (Index >= 0 && Index < count()) {
    std::string text;
    int32_t picture = 0;
    PictureComboItem(StdStr(itemText(Index)), text, picture);
    int textLeft = Rect.left();
    if (FImageList) {
      FImageList->Draw(Canvas, Rect.left(), Rect.top() + 2, picture);
      textLeft = Rect.left() + FImageList->Width() + 4;
    }
    Canvas.setFont(font());
    // Centres the line of text: in a row 20 high with a font 14 high it starts 10 - 7 = 3 pixels
    // down.
    const int textTop = Rect.top() + Rect.height() / 2 - Canvas.fontMetrics().height() / 2;
    const QString t = QStr(text);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // The shadow lies one pixel up and to the left and is drawn first, so the text covers it.
    if (FShadow) {
      Canvas.setPen(TColorToQColor(FShadowColour));
      Canvas.drawText(QRect(textLeft - 1, textTop - 1, Rect.right() - textLeft + 2, Rect.height()), flags, t);
    }
    Canvas.setPen(palette().color(QPalette::Text));
    Canvas.drawText(QRect(textLeft, textTop, Rect.right() - textLeft + 1, Rect.height()), flags, t);
  }
  if (Selected) {
    // The system's focus rectangle marks the highlighted row, as on an owner-drawn list.
    QStyleOptionFocusRect opt;
    opt.initFrom(this);
    opt.rect = Rect;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &Canvas, this);
  }
  Canvas.restore();
}

void TPictureComboBox::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // Blanked so that the style is not handed the raw string with its bar and number; DrawItem
  // paints the field afterwards.
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  DrawItem(p, field, currentIndex(), false);
}
