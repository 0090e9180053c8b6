/*
 * Keeps a comma-joined text of chosen entries in step with a tick list in a drop-down window. The
 * free functions at the top hold the text and placement rules, and the control applies them. A
 * tick, from the user or from code, goes through SetChecked, where the joined text decides whether
 * it is accepted; the edit, fChecked, FCheckedCount and the list's ticks then follow. Replacing
 * the items starts all four afresh. Ticks set by code raise the same list signal as clicks, so
 * fUpdatingList marks them to be ignored.
 */
#include "CheckCombo.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <algorithm>

#include "Dialogs.h"

namespace {

constexpr int kMaxTextLength = 255;
constexpr int kButtonWidth = 16;

// Lengths count UTF-16 units, as the edit counts its characters.
int TextLength(const std::string& S) { return static_cast<int>(QStr(S).length()); }

QStringList Entries(const std::string& Text) { return QStr(Text).split(QLatin1Char(',')); }

void SetBaseColor(QWidget* W, TColor C) {
  QPalette pal = W->palette();
  pal.setColor(QPalette::Base, TColorToQColor(C));
  W->setPalette(pal);
}

}  // namespace

TCheckComboAddResult CheckCombo_AddText(std::string& Text, const std::string& Item) {
  // The extra 1 is the comma, counted even for the first entry: 250 units plus an item of 4 makes
  // 255 and passes, an item of 5 makes 256 and does not. This test comes before the search for
  // duplicates, so a repeated item in a nearly full text gives caNoRoom.
  if (TextLength(Item) + TextLength(Text) + 1 >= kMaxTextLength + 1) return caNoRoom;
  if (Text.empty()) {
    Text = Item;
    return caAdded;
  }
  const QString item = QStr(Item);
  // Whole entries are compared, so "ab" can still join a text that holds "abc".
  for (const QString& e : QStr(Text).left(kMaxTextLength + 1).split(QLatin1Char(',')))
    if (e == item) return caRefused;
  Text += "," + Item;
  return caAdded;
}

bool CheckCombo_RemoveText(std::string& Text, const std::string& Item) {
  QStringList entries = Entries(Text);
  const int i = entries.indexOf(QStr(Item));
  // Splitting an empty text yields one empty entry, which an empty Item would match; the second
  // test keeps that from counting as a removal.
  if (i < 0 || Text.empty()) return false;
  entries.removeAt(i);
  Text = StdStr(entries.join(QLatin1Char(',')));
  return true;
}

std::string CheckCombo_QuotedText(const std::string& Text, TCHBQuoteStyle Style) {
  if (Style == qsNone || Text.empty()) return Text;
  const QString q = Style == qsSingle ? QStringLiteral("'") : QStringLiteral("\"");
  QStringList entries = Entries(Text);
  for (QString& e : entries) e = q + e + q;
  return StdStr(entries.join(QLatin1Char(',')));
}

int32_t CheckCombo_DropDownLineCount(int32_t ItemCount, int32_t Columns, int32_t Lines) {
  // Whole rows plus one, so a partly filled last row has room: 10 items in 3 columns give 10 / 3 +
  // 1 = 4 lines. With one column or none the caller's Lines stands, within the clamp.
  if (Columns > 1) Lines = ItemCount / Columns + 1;
  return std::clamp(Lines, 1, 1000);
}

QRect CheckCombo_DropDownRect(const QRect& ControlOnScreen, int32_t ItemHeight, int32_t Lines,
                              int32_t ScreenBottom) {
  // Ten lines of 18 pixels make h = 184. Below a control at top 900 with height 24 the list would
  // end at 924 + 184 = 1108; on a screen ending at 1080 that passes 1060, so it opens upwards from
  // 900 - 184 = 716.
  const int h = ItemHeight * Lines + 4;
  int top = ControlOnScreen.top() + ControlOnScreen.height();
  if (top + h > ScreenBottom - 20) top = ControlOnScreen.top() - h;
  return QRect(ControlOnScreen.left(), top, ControlOnScreen.width(), h);
}

TCheckedComboBox::TCheckedComboBox(QWidget* AOwner) : QWidget(AOwner) {
  FEdit = new QLineEdit(this);
  FEdit->setObjectName(QStringLiteral("FEdit"));
  FEdit->setReadOnly(true);
  FEdit->setCursor(cursor());
  FEdit->installEventFilter(this);
  fbtnImg = new QToolButton(this);
  fbtnImg->setObjectName(QStringLiteral("fbtnImg"));
  fbtnImg->setArrowType(Qt::DownArrow);
  fbtnImg->setFocusPolicy(Qt::NoFocus);
  fbtnImg->setCursor(cursor());
  QObject::connect(fbtnImg, &QToolButton::clicked, this, [this] { ToggleDropDown(); });

  FPrivForm = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  FPrivForm->setObjectName(QStringLiteral("FPrivForm"));
  FPrivForm->setBackgroundRole(QPalette::Base);
  FPrivForm->installEventFilter(this);
  auto* lay = new QHBoxLayout(FPrivForm);
  lay->setContentsMargins(0, 0, 0, 0);
  FListBox = new QListWidget(FPrivForm);
  FListBox->setObjectName(QStringLiteral("FListBox"));
  FListBox->setFrameShape(QFrame::NoFrame);
  FListBox->installEventFilter(this);
  lay->addWidget(FListBox);
  // This signal comes for ticks set by code as well as by the user; without the flag SetListTick
  // would lead back into SetChecked.
  QObject::connect(FListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* Item) {
    if (fUpdatingList) return;
    SetChecked(FListBox->row(Item), Item->checkState() == Qt::Checked);
  });

  FPopup = new QMenu(FListBox);
  FSelectAll = FPopup->addAction(QStr(FCapSelAll));
  FDeSelectAll = FPopup->addAction(QStr(FCapDeselAll));
  QObject::connect(FSelectAll, &QAction::triggered, this, [this] { SetCheckedAll(); });
  QObject::connect(FDeSelectAll, &QAction::triggered, this, [this] { SetUnCheckedAll(); });
  FListBox->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(FListBox, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& Pos) { FPopup->popup(FListBox->viewport()->mapToGlobal(Pos)); });

  // ItemsChanged is reached through this hook, so code that changes FItems need not rebuild the
  // list itself.
  FItems.OnChange = [this](TObject*) { ItemsChanged(); };
  SetBaseColor(FEdit, fInactiveColor);
  SetBaseColor(FListBox, fBackColor);
  resize(121, 24);
  DoLayout();
}

// Members are destroyed after this body, fChecked before FItems, so a late notification from
// FItems would make ItemsChanged work on a destroyed vector.
TCheckedComboBox::~TCheckedComboBox() { FItems.OnChange = nullptr; }

void TCheckedComboBox::Changed() {
  if (OnChange) OnChange(this);
}

void TCheckedComboBox::SetListTick(int32_t Index, bool Checked) {
  // The flag is cleared at the end rather than restored, so a caller holding it for a longer
  // update would lose it here.
  fUpdatingList = true;
  if (QListWidgetItem* it = FListBox->item(Index)) it->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  fUpdatingList = false;
}

// Ticks are kept by index and mean nothing for a new list, so all of them are dropped. The
// control's own OnChange is not raised. The flag covers the filling because fChecked still has its
// old size until the assign below.
void TCheckedComboBox::ItemsChanged() {
  fUpdatingList = true;
  FListBox->clear();
  for (int32_t i = 0; i < FItems.Count(); ++i) {
    auto* it = new QListWidgetItem(QStr(FItems.Strings(i)), FListBox);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
  }
  fUpdatingList = false;
  fChecked.assign(static_cast<size_t>(FItems.Count()), false);
  FEdit->clear();
  FCheckedCount = 0;
}

void TCheckedComboBox::SetChecked(int32_t Index, bool Checked) {
  if (Index < 0 || Index >= FItems.Count()) return;
  // With nothing checked, the edit may still show a text given to SetText; starting from an empty
  // string replaces it instead of appending to it.
  std::string text = FCheckedCount == 0 ? std::string() : StdStr(FEdit->text());
  const std::string before = text;
  const std::string& item = FItems.Strings(Index);
  if (Checked) {
    if (CheckCombo_AddText(text, item) == caNoRoom) ShowMessage("There is no room for Selected");
  } else {
    CheckCombo_RemoveText(text, item);
  }
  // An unchanged text covers a duplicate, a lack of room and an entry not found alike. Two items
  // with equal texts therefore cannot both be checked this way.
  if (text == before) {
    // Refused: the tick the user clicked goes back to what the text says.
    SetListTick(Index, fChecked[static_cast<size_t>(Index)]);
    return;
  }
  // Reached after a real change of the text, so the count moves by exactly one entry.
  FCheckedCount += Checked ? 1 : -1;
  fChecked[static_cast<size_t>(Index)] = Checked;
  SetListTick(Index, Checked);
  FEdit->setText(QStr(text));
  Changed();
}

bool TCheckedComboBox::GetChecked(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(fChecked.size())) return false;
  return fChecked[static_cast<size_t>(Index)];
}

// Joins the texts in list order, whatever the order of earlier ticks, and notifies once for the
// whole list instead of once per item.
void TCheckedComboBox::SetCheckedAll() {
  QStringList all;
  for (int32_t i = 0; i < FItems.Count(); ++i) {
    all << QStr(FItems.Strings(i));
    fChecked[static_cast<size_t>(i)] = true;
    SetListTick(i, true);
  }
  FEdit->setText(all.join(QLatin1Char(',')));
  FCheckedCount = FItems.Count();
  Changed();
}

void TCheckedComboBox::SetUnCheckedAll() {
  for (int32_t i = 0; i < FItems.Count(); ++i) {
    fChecked[static_cast<size_t>(i)] = false;
    SetListTick(i, false);
  }
  FEdit->clear();
  FCheckedCount = 0;
  Changed();
}

void TCheckedComboBox::Clear() {
  FEdit->clear();
  FItems.Clear();
}

std::string TCheckedComboBox::Text() const { return CheckCombo_QuotedText(StdStr(FEdit->text()), FQuoteStyle); }

// Changes the shown text alone; ticks, fChecked and FCheckedCount stay as they are.
void TCheckedComboBox::SetText(const std::string& Value) { FEdit->setText(QStr(Value)); }

// The edit keeps this colour until its focus next changes, when eventFilter gives it white or
// fInactiveColor.
void TCheckedComboBox::SetBackColor(TColor Value) {
  fBackColor = Value;
  SetBaseColor(FEdit, Value);
  SetBaseColor(FListBox, Value);
}

void TCheckedComboBox::SetInactiveColor(TColor Value) {
  fInactiveColor = Value;
  SetBaseColor(FEdit, Value);
}

void TCheckedComboBox::SetSorted(bool Value) {
  FSorted = Value;
  if (Value) FItems.Sort();
}

void TCheckedComboBox::SetColumns(int32_t Value) {
  FColumns = Value;
  FListBox->setWrapping(Value > 1);
}

void TCheckedComboBox::SetDropDownLines(int32_t Value) {
  if (Value != FDropDownLines && Value >= 1 && Value <= 1000) FDropDownLines = Value;
}

// An empty list has no row to measure, so the font height plus 2 stands in for it.
int32_t TCheckedComboBox::GetItemHeight() const {
  const int h = FListBox->count() > 0 ? FListBox->sizeHintForRow(0) : 0;
  return h > 0 ? h : FListBox->fontMetrics().height() + 2;
}

bool TCheckedComboBox::DroppedDown() const { return FPrivForm->isVisible(); }

void TCheckedComboBox::ToggleDropDown() {
  if (FPrivForm->isVisible()) {
    FPrivForm->hide();
    return;
  }
  // The caption setters just store their strings; the menu takes them over at each opening.
  FSelectAll->setText(QStr(FCapSelAll));
  FDeSelectAll->setText(QStr(FCapDeselAll));
  // The result is stored back, so with several columns DropDownLines() afterwards returns the
  // computed count.
  FDropDownLines = CheckCombo_DropDownLineCount(FItems.Count(), FColumns, FDropDownLines);
  FPrivForm->setFont(font());
  const QRect onScreen(mapToGlobal(QPoint(0, 0)), size());
  const QScreen* scr = screen();
  // QRect::bottom() is the last row inside the rectangle, hence the 1. Without a screen the limit
  // is put far below, so the list opens downwards.
  const int screenBottom = scr ? scr->geometry().bottom() + 1 : onScreen.bottom() + 10000;
  FPrivForm->setGeometry(CheckCombo_DropDownRect(onScreen, GetItemHeight(), FDropDownLines, screenBottom));
  FPrivForm->show();
  FPrivForm->raise();
  FPrivForm->activateWindow();
  FListBox->setFocus();
}

void TCheckedComboBox::DoLayout() {
  const int h = fontMetrics().height() + 8;  // text height and the 3-D border of eight system borders
  // The font dictates the height. This resize brings resizeEvent back here, and the matching
  // height ends the recursion.
  if (height() != h) resize(width(), h);
  // A width of 121 gives the edit 102 pixels and puts the button at 103, leaving 2 pixels free on
  // the right.
  const int editW = std::max(width() - kButtonWidth - 3, 0);
  FEdit->setGeometry(0, 0, editW, h);
  fbtnImg->setGeometry(editW + 1, 0, kButtonWidth, h);
}

void TCheckedComboBox::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  DoLayout();
  if (OnResize) OnResize(this);
}

void TCheckedComboBox::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) {
    DoLayout();
  } else if (Event->type() == QEvent::CursorChange) {
    // Both children were given cursors of their own, so they no longer inherit the control's and
    // must be updated by hand.
    FEdit->setCursor(cursor());
    fbtnImg->setCursor(cursor());
  }
}

bool TCheckedComboBox::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FEdit) {
    if (Event->type() == QEvent::FocusIn) {
      SetBaseColor(FEdit, clWhite);
      if (OnEnter) OnEnter(this);
    } else if (Event->type() == QEvent::FocusOut) {
      SetBaseColor(FEdit, fInactiveColor);
      if (OnExit) OnExit(this);
    } else if (Event->type() == QEvent::MouseButtonPress) {
      ToggleDropDown();
    }
  } else if (Watched == FListBox && Event->type() == QEvent::KeyPress) {
    if (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
      FPrivForm->hide();
      // Escape is consumed here; the other events are just observed and still reach their widgets.
      return true;
    }
  } else if (Watched == FPrivForm && Event->type() == QEvent::WindowDeactivate) {
    // A click on the edit or the button toggles the drop-down itself; closing here would double it.
    const bool overEdit = FEdit->rect().adjusted(1, 1, -1, -1).contains(FEdit->mapFromGlobal(QCursor::pos()));
    const bool overBtn = fbtnImg->rect().adjusted(1, 1, -1, -1).contains(fbtnImg->mapFromGlobal(QCursor::pos()));
    if (!overEdit && !overBtn) FPrivForm->hide();
  }
  return QWidget::eventFilter(Watched, Event);
}
