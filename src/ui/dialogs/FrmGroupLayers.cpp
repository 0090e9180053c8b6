/*
 * Lets the user move layers between two lists and writes the right-hand list back as the current
 * group on OK. Showing the dialog reloads both lists from CurOutput, and moves change only the
 * list widgets until btnOkClick passes the result to GroupLayers_Update. Each row carries its
 * layer pointer, so a move reads rows into plain item vectors, edits those and rebuilds the
 * widgets. fFocused records which list was last pressed or moved from, and together with the row
 * counts it decides which buttons are enabled.
 */
#include "FrmGroupLayers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "ui/main/ScreenAdjust.h"
#include "ui/main/UICommon.h"

namespace {

// Item data slot for the layer pointer, kept as void* so that QVariant can hold it. The rows do
// not own the layers.
constexpr int kLayerRole = Qt::UserRole + 1;

}  // namespace

TFormGroupLayers::TFormGroupLayers(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormGroupLayers"));
  setWindowTitle(QStringLiteral("Group Layers"));
  auto list = [this](const char* Name) {
    auto* l = new QListWidget(this);
    l->setObjectName(QString::fromLatin1(Name));
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
  };
  SrcList = list("SrcList");
  DstList = list("DstList");
  auto button = [this](const char* Name, const char* Caption) {
    auto* b = new QPushButton(QString::fromLatin1(Caption), this);
    b->setObjectName(QString::fromLatin1(Name));
    b->setFocusPolicy(Qt::NoFocus);  // the lists keep the keyboard input the buttons depend on
    return b;
  };
  IncludeBtn = button("IncludeBtn", ">");
  IncAllBtn = button("IncAllBtn", ">>");
  ExcludeBtn = button("ExcludeBtn", "<");
  ExAllBtn = button("ExAllBtn", "<<");
  btnOk = button("btnOk", "OK");
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setFixedSize(96, 96);
  Image1->setAlignment(Qt::AlignCenter);

  auto* g = new QGridLayout;
  g->addWidget(new QLabel(QStringLiteral("Available Layers :"), this), 0, 0);
  g->addWidget(new QLabel(QStringLiteral("Group :"), this), 0, 2);
  g->addWidget(SrcList, 1, 0);
  auto* mid = new QVBoxLayout;
  for (QPushButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) mid->addWidget(b);
  mid->addStretch(1);
  g->addLayout(mid, 1, 1);
  g->addWidget(DstList, 1, 2);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Image1);
  bottom->addStretch(1);
  bottom->addWidget(btnOk);
  auto* l = new QVBoxLayout(this);
  l->addLayout(g);
  l->addLayout(bottom);
  SR_AdjustForm(this, 420, 320, false, false);

  connect(IncludeBtn, &QPushButton::clicked, this, [this] { IncludeBtnClick(); });
  connect(ExcludeBtn, &QPushButton::clicked, this, [this] { ExcludeBtnClick(); });
  connect(IncAllBtn, &QPushButton::clicked, this, [this] { IncAllBtnClick(); });
  connect(ExAllBtn, &QPushButton::clicked, this, [this] { ExcAllBtnClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  // Must set fFocused before SetButtons, which reads it to choose between the Include and Exclude
  // buttons.
  auto clicked = [this](QListWidget* Clicked, QListWidget* Other) {
    // The other list gives up its selection and the keyboard input.
    Other->clearSelection();
    fFocused = Clicked;
    Clicked->setFocus();
    ShowThumb(Clicked);
    SetButtons();
  };
  connect(SrcList, &QListWidget::itemPressed, this, [this, clicked] { clicked(SrcList, DstList); });
  connect(DstList, &QListWidget::itemPressed, this, [this, clicked] { clicked(DstList, SrcList); });
}

TGroupLayers_Items TFormGroupLayers::Items(const QListWidget* List) {
  TGroupLayers_Items items;
  for (int i = 0; i < List->count(); ++i)
    items.push_back({List->item(i)->text().toStdString(),
                     static_cast<TZarvo_Output_Img_Layer*>(List->item(i)->data(kLayerRole).value<void*>())});
  return items;
}

// Clearing deletes the old rows with their selection and current row, so callers take what they
// need through Items() first and restore a selection through SetItem afterwards.
void TFormGroupLayers::SetItems(QListWidget* List, const TGroupLayers_Items& Items) {
  List->clear();
  for (const TGroupLayers_Item& it : Items) {
    auto* item = new QListWidgetItem(QString::fromStdString(it.Name), List);
    item->setData(kLayerRole, QVariant::fromValue(static_cast<void*>(it.Layer)));
  }
}

// With no current output both lists end up empty. fFocused goes back to null, so the two
// single-move buttons stay disabled until a row is pressed.
void TFormGroupLayers::FillLists() {
  GroupRemoved = false;
  SetItems(DstList, CurOutput ? GroupLayers_Members(CurOutput->LayersGroup_GetCurrent()) : TGroupLayers_Items{});
  SetItems(SrcList, CurOutput ? GroupLayers_Available(*CurOutput) : TGroupLayers_Items{});
  fFocused = nullptr;
  Image1->clear();
  SetButtons();
}

void TFormGroupLayers::showEvent(QShowEvent* Event) {
  // Spontaneous show events come from the window system, such as restoring a minimized window;
  // refilling then would discard moves not yet confirmed.
  if (!Event->spontaneous()) {
    FillLists();
    if (ONChildOpen) ONChildOpen(this);
  }
  QDialog::showEvent(Event);
}

// Both accept and reject end here, so OnChildClose fires for either, before the dialog hides.
// After OK, GroupRemoved is already set by then.
void TFormGroupLayers::done(int R) {
  if (OnChildClose) OnChildClose(this);
  QDialog::done(R);
}

void TFormGroupLayers::MoveSelected(QListWidget* From, QListWidget* To) {
  TGroupLayers_Items from = Items(From), to = Items(To);
  // Row numbers are gathered in ascending order and index the from vector, since Items() keeps the
  // row order.
  std::vector<int32_t> selected;
  for (int i = 0; i < From->count(); ++i)
    if (From->item(i)->isSelected()) selected.push_back(i);
  const int32_t first = GroupLayers_MoveSelected(from, to, selected);
  SetItems(From, from);
  SetItems(To, to);
  SetItem(From, first);
}

// Appends behind the rows already in To, keeping both orders. From ends up empty yet becomes
// fFocused, so both single-move buttons are disabled until a row in the other list is pressed.
void TFormGroupLayers::MoveAll(QListWidget* From, QListWidget* To) {
  TGroupLayers_Items from = Items(From), to = Items(To);
  to.insert(to.end(), from.begin(), from.end());
  SetItems(From, {});
  SetItems(To, to);
  SetItem(From, 0);
}

void TFormGroupLayers::SetItem(QListWidget* List, int32_t Index) {
  fFocused = List;
  List->setFocus();
  if (List->count() > 0) {
    // Clamps to the rows left: index 3 in a list of three selects row 2, so taking away the last
    // row still leaves a neighbour selected.
    if (Index < 0) Index = 0;
    if (Index >= List->count()) Index = List->count() - 1;
    List->setCurrentRow(Index);
    // MoveSelected goes by selection rather than current row, so this lets repeated clicks on a
    // button move one layer after another.
    List->item(Index)->setSelected(true);
  }
  ShowThumb(List);
  SetButtons();
}

void TFormGroupLayers::ShowThumb(QListWidget* List) {
  QListWidgetItem* item = List->currentItem();
  auto* layer = item ? static_cast<TZarvo_Output_Img_Layer*>(item->data(kLayerRole).value<void*>()) : nullptr;
  if (!layer || !CurOutput) {
    Image1->clear();
    return;
  }
  // Layer_GetBitmap needs the 1-based index, so the stored pointer is looked up by comparison
  // alone. A layer no longer in the output matches nothing and the thumbnail is cleared.
  for (int32_t i = 1; i <= CurOutput->ImgLayers_Count(); ++i)
    if (CurOutput->Img_Layer(i) == layer) {
      TBitmap pic;
      Layer_GetBitmap(false, i, pic);
      if (pic.Width() < 1 || pic.Height() < 1) break;
      // RGB888 has no alpha channel, so the picture is drawn opaque and the white fill shows only
      // in the margins.
      QImage img = Bitmap_ToQImage(pic).convertToFormat(QImage::Format_RGB888);
      QPixmap pm(Image1->size());
      pm.fill(Qt::white);
      const QImage fitted = img.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      QPainter p(&pm);
      // Centres the fitted picture: a 200x100 layer scales to 96x48 and is drawn at x 0, y 24.
      p.drawImage((pm.width() - fitted.width()) / 2, (pm.height() - fitted.height()) / 2, fitted);
      p.end();
      Image1->setPixmap(pm);
      return;
    }
  Image1->clear();
}

// Has to run after each change to the row counts or to fFocused, as nothing else updates the
// enabled states.
void TFormGroupLayers::SetButtons() {
  IncludeBtn->setEnabled(SrcList->count() > 0 && fFocused == SrcList);
  IncAllBtn->setEnabled(SrcList->count() > 0);
  ExcludeBtn->setEnabled(DstList->count() > 0 && fFocused == DstList);
  ExAllBtn->setEnabled(DstList->count() > 0);
}

void TFormGroupLayers::IncludeBtnClick() { MoveSelected(SrcList, DstList); }
void TFormGroupLayers::ExcludeBtnClick() { MoveSelected(DstList, SrcList); }
void TFormGroupLayers::IncAllBtnClick() { MoveAll(SrcList, DstList); }
void TFormGroupLayers::ExcAllBtnClick() { MoveAll(DstList, SrcList); }

void TFormGroupLayers::btnOkClick() {
  // Runs before accept(), which leads to done() and its OnChildClose handler. With no output,
  // GroupRemoved keeps its current value and the dialog still closes.
  if (CurOutput) GroupRemoved = GroupLayers_Update(*CurOutput, Items(DstList));
  accept();
}
