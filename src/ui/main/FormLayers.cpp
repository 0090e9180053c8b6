/*
 * Fills the layers palette from the current output and writes the user's changes back to it, on
 * one page for image layers and one for text layers. The paths run in opposite directions: the
 * fill methods and the To_Env methods copy layers into controls, while Env_To_ImageLayer and
 * Env_To_TextLayer copy controls into a layer. ReadingSettings is the shared guard: it is raised
 * while code writes to the controls, so that their change handlers do not take a refill for user
 * input. Image sizes go another way, as a simulated drag of the move tool's grips that can stay
 * pending. Typed text is collected first and written by a timer after a pause.
 */
#include "FormLayers.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "Dialogs.h"
#include "FSpin.h"
#include "InputQueries.h"
#include "Slider.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_LayerIcons.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"
#include "ui/dialogs/PictureLimits.h"

// The position in this table is the blend mode number held by a layer: ImageLayer_To_Env uses that
// number as the combo box index and Env_To_ImageLayer writes the index back. Mode 3, for example,
// shows as "Multiply". Moving or inserting a name would therefore change what existing layers are
// shown as, and what a choice stores.
const char* const LayerBlendModeNames[25] = {
    "Normal", "Average", "Difference", "Multiply", "Screen",  "Overlay",  "C.Overlay", "Hue",       "Hue&Sat.",
    "HardLight", "SoftLight", "Dodge",   "Burn",     "Boost",   "Reflect", "Glow",      "Heat",      "Freeze",
    "Stamp",  "Additive", "Darker",  "Lighter",  "Colorize1", "Colorize2", "Colorize3"};

namespace {

// The argument replaces %1 and the last percent sign stays as text, so 70 gives "Opacity: 70%".
// The argument is opacity, not the transparency a layer stores; callers subtract from 100 first.
QString OpacityText(int32_t Percent) { return QStringLiteral("Opacity: %1%").arg(Percent); }

// Small line drawings for the palette's buttons, in the button text's colour.
enum class TGlyph { Up, Down, Merge, Delete, Convert, Chain, Eye };

// Draws into a pixmap of 32 by 32 pixels with a device pixel ratio of 2, so the coordinates below
// run from 0 to 16 and the lines stay sharp on dense screens. The ink is read from the widget's
// palette once; an icon already made does not follow a later palette change.
QIcon GlyphIcon(TGlyph G, const QWidget* W) {
  constexpr int kSize = 16;
  QPixmap pm(kSize * 2, kSize * 2);
  pm.setDevicePixelRatio(2.0);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = W->palette().color(QPalette::ButtonText);
  p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The two barbs lie on the tail's side of the tip, which is what the sign of d decides. For Up
  // the tip is at 2.5 and the tail at 13.5, so d is 4 and the barbs end at 6.5; for Down d is -4
  // and they end at 9.5.
  auto arrow = [&](qreal tipY, qreal tailY) {
    const qreal d = tipY < tailY ? 4 : -4;
    p.drawLine(QPointF(8, tipY), QPointF(8, tailY));
    p.drawPolyline(QPolygonF{QPointF(4, tipY + d), QPointF(8, tipY), QPointF(12, tipY + d)});
  };
  switch (G) {
    case TGlyph::Up: arrow(2.5, 13.5); break;
    case TGlyph::Down: arrow(13.5, 2.5); break;
    case TGlyph::Merge:
      arrow(10, 1.5);
      p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 13.5));
      break;
    case TGlyph::Delete:
      p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
      p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
      break;
    case TGlyph::Convert:
      p.drawLine(QPointF(1.5, 2.5), QPointF(7.5, 2.5));
      p.drawLine(QPointF(4.5, 2.5), QPointF(4.5, 9));
      p.drawRect(QRectF(8.5, 7.5, 6, 6));
      break;
    case TGlyph::Chain:
      p.drawRoundedRect(QRectF(2, 5.5, 7, 5), 2.5, 2.5);
      p.drawRoundedRect(QRectF(7, 5.5, 7, 5), 2.5, 2.5);
      break;
    case TGlyph::Eye:
      p.drawEllipse(QRectF(1.5, 4.5, 13, 7));
      // The brush is set after the outline is drawn, so the eye stays hollow and just the pupil is
      // filled.
      p.setBrush(ink);
      p.drawEllipse(QPointF(8, 8), 2, 2);
      break;
  }
  return QIcon(pm);
}

// The glyph that stands for a command button's short text.
TGlyph GlyphOfText(const std::string& T) {
  // The texts must match those given to the tool helpers on both pages. Text not listed here, "D"
  // among it, gets the delete cross, so a new command needs its own line.
  if (T == "Up") return TGlyph::Up;
  if (T == "Dn") return TGlyph::Down;
  if (T == "M") return TGlyph::Merge;
  if (T == "Cv") return TGlyph::Convert;
  return TGlyph::Delete;
}

// Both counts are 0 without an output, so the range checks built on them also cover that case.
// Layers are numbered from 1 up to the count; among image layers, 0 stands for the background.
int32_t NumImg() { return CurOutput ? CurOutput->ImgLayers_Count() : 0; }
int32_t NumTxt() { return CurOutput ? CurOutput->TextLayers_Count() : 0; }

// "R,G,B" of a colour.
std::string ColorText(TColor C) {
  return std::to_string(GetRValue(C)) + "," + std::to_string(GetGValue(C)) + "," + std::to_string(GetBValue(C));
}

// Sets a spin box without its change handlers running. A layer of a picture larger than the limits
// (from a file) widens the box: showing a value must never cut it.
void SetSpin(QSpinBox* S, int32_t V) {
  // blockSignals returns the former state, which is put back at the end, so a box that was already
  // blocked by a caller stays blocked. The range must be widened before setValue, which would
  // otherwise clamp the value: with a maximum of 100, a value of 250 raises the maximum to 250
  // first.
  const bool b = S->blockSignals(true);
  if (V < S->minimum()) S->setMinimum(V);
  if (V > S->maximum()) S->setMaximum(V);
  S->setValue(V);
  S->blockSignals(b);
}

// The grid's colour column paints the font colour of its text layer.
class TTextColourDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Maps a grid row to its text layer number. Left empty, the colour column is painted like an
  // ordinary cell.
  std::function<int32_t(int32_t Row)> LayerOfRow;
  // Receives the editor's whole text after each user edit in the text column, not just the typed
  // character.
  std::function<void(const std::string& Text)> OnTextEdited;
  // The base class builds the editor; for the text column its line edit is additionally watched
  // while the user types.
  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    QWidget* e = QStyledItemDelegate::createEditor(Parent, O, I);
    // Each keystroke in the text cell counts as a change, not only the finished edit.
    if (auto* le = qobject_cast<QLineEdit*>(e); le && I.column() == 0 && OnTextEdited) {
      // The callback is copied into the connection, so the open editor does not reach back into
      // the delegate. With the line edit as context object, the connection ends when the editor is
      // destroyed.
      auto report = OnTextEdited;
      QObject::connect(le, &QLineEdit::textEdited, le, [report](const QString& T) { report(T.toStdString()); });
    }
    return e;
  }
  // In column 2 the fill replaces the normal painting, so the "R,G,B" text held by the cell stays
  // hidden. A row that maps to no layer falls through to the normal painting.
  void paint(QPainter* P, const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    if (I.column() == 2 && CurOutput && LayerOfRow) {
      const int32_t l = LayerOfRow(I.row());
      if (l >= 1 && l <= NumTxt()) {
        P->fillRect(O.rect, TColorToQColor(CurOutput->Txt_Layer(l)->Font_Color()));
        return;
      }
    }
    QStyledItemDelegate::paint(P, O, I);
  }
};

}  // namespace

// ------------------------------------------------------------------ grip

TZarvo_ResizeGrip::TZarvo_ResizeGrip(TFormLayers* Owner) : QWidget(Owner), fOwner(Owner) {
  setObjectName(QStringLiteral("Panel_ResizeForm"));
  setCursor(Qt::SizeVerCursor);
}

void TZarvo_ResizeGrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().button());
  p.setPen(palette().light().color());
  const int32_t w = width(), h = height();
  const int32_t dx = static_cast<int32_t>(std::nearbyint(w * 0.2));
  const int32_t dy = static_cast<int32_t>(std::nearbyint(h * 0.15));
  p.drawLine(dx, h / 2 - dy, w - dx, h / 2 - dy);
  p.drawLine(dx, h / 2 + dy, w - dx, h / 2 + dy);
}

// The three handlers pass screen positions rather than local ones. The grip sits at the window's
// bottom edge and moves with it during the drag, so a local position would change under a resting
// pointer.
void TZarvo_ResizeGrip::mousePressEvent(QMouseEvent* E) { fOwner->ResizeForm_MouseDown(E->globalPosition().toPoint()); }
void TZarvo_ResizeGrip::mouseMoveEvent(QMouseEvent* E) { fOwner->ResizeForm_MouseMove(E->globalPosition().toPoint()); }
void TZarvo_ResizeGrip::mouseReleaseEvent(QMouseEvent*) { fOwner->ResizeForm_MouseUp(); }

// ------------------------------------------------------------------ creation

TFormLayers::TFormLayers(QWidget* Parent, int32_t ScreenWidth)
    : TZarvo_ToolWindow("Layers", DesignClientHeight, Parent) {
  // The steps here depend on each other: the grip exists before the frame is laid out, the pages
  // exist before heights are measured, and the closing check needs the controls of both pages. A
  // negative ScreenWidth means the primary screen is asked; a value of zero or more is taken as
  // given.
  setObjectName(QStringLiteral("FormLayers"));
  Panel_ResizeForm = new TZarvo_ResizeGrip(this);
  Panel_ResizeForm->setParent(Panel_FormArea);
  auto* lay = new QVBoxLayout(Panel_Body);
  lay->setContentsMargins(1, 1, 1, 1);
  lay->setSpacing(1);
  PageControl = new QTabWidget(Panel_Body);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  lay->addWidget(PageControl);
  CreateImagePage();
  CreateTextPage();
  // Connected after both pages are added, since a tab widget reports a page change when it gets
  // its first page, and PageControlChange must not run while the window is being built.
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int P) { PageControlChange(P); });

  InitTitle(false);
  // Without a primary screen the width counts as 0, which leaves the design height unchanged.
  if (ScreenWidth < 0) ScreenWidth = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().width() : 0;
  if (ScreenWidth > 910) {
    // Takes 3.5 percent off the height, so 400 becomes 386. RolledDownHeight is set along with it,
    // since that is the height kept for the unrolled window.
    RolledDownHeight = static_cast<int32_t>(std::nearbyint(ClientHeight() * 0.965));
    SetClientHeight(RolledDownHeight);
  }
  // Shorter than its pages need, the layouts would draw the boxes over one another.
  if (ClientHeight() < ContentHeight()) {
    RolledDownHeight = ContentHeight();
    SetClientHeight(RolledDownHeight);
  }
  Env_Check_ImageLayer();
}

// Child widgets are destroyed by the QWidget base after this class's own part is gone. A handler
// still set by then could be called with a captured this that is no longer a complete TFormLayers.
TFormLayers::~TFormLayers() {
  // The boxes' own change handlers, which the tool window's parting does not reach.
  if (FloatEdit_ImageLayerPercentSize) FloatEdit_ImageLayerPercentSize->OnChange = nullptr;
  if (Slider_LayerAmount) Slider_LayerAmount->OnChange = nullptr;
}

// Makes a number box that belongs to Parent and carries the shared UpDownTag. The caller connects
// the change signal.
QSpinBox* TFormLayers::NewUpDown(QWidget* Parent, const char* Name, int32_t Min, int32_t Max) {
  auto* s = new QSpinBox(Parent);
  s->setObjectName(QString::fromLatin1(Name));
  s->setRange(Min, Max);
  // Without keyboard tracking, valueChanged waits until the typing is finished. Otherwise entering
  // 250 as a width would start resizes to 2, then 25, then 250.
  s->setKeyboardTracking(false);
  SetComponentTag(s, UpDownTag);
  return s;
}

// Builds the image page from top to bottom: list, preview row, position and size, blend mode,
// commands and the apply panel. Handlers that write to the layer test ReadingSettings, either here
// or inside the method they call, because the refills set these same controls.
void TFormLayers::CreateImagePage() {
  TabSheet_Img = new QWidget;
  TabSheet_Img->setObjectName(QStringLiteral("TabSheet_Img"));
  PageControl->addTab(TabSheet_Img, QStringLiteral(" Images"));
  auto* v = new QVBoxLayout(TabSheet_Img);
  v->setContentsMargins(1, 1, 1, 1);
  v->setSpacing(1);

  ListBox_LayersImg = new QListWidget(TabSheet_Img);
  ListBox_LayersImg->setObjectName(QStringLiteral("ListBox_LayersImg"));
  ListBox_LayersImg->setUniformItemSizes(true);
  v->addWidget(ListBox_LayersImg, 1);
  connect(ListBox_LayersImg, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* I) { ListBox_LayersImgClick(ListBox_LayersImg->row(I)); });
  // itemChanged also fires when code sets an item's text, flags or check state, so without this
  // test a refill of the list would show, hide or activate layers.
  connect(ListBox_LayersImg, &QListWidget::itemChanged, this, [this](QListWidgetItem* I) {
    if (!ReadingSettings) ListBox_LayersImgClickCheck(ListBox_LayersImg->row(I));
  });
  connect(ListBox_LayersImg, &QListWidget::itemDoubleClicked, this, [this] { ListBox_LayersImgDblClick(); });

  // preview, alpha lock, opacity, clean view
  auto* row = new QHBoxLayout;
  Panel_Display = new QWidget(TabSheet_Img);
  Panel_Display->setObjectName(QStringLiteral("Panel_Display"));
  Panel_Display->setFixedSize(48, 40);
  Image1 = new QLabel(Panel_Display);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(1, 2, 46, 36);
  Button_LockAlpha = new QToolButton(Panel_Display);
  Button_LockAlpha->setObjectName(QStringLiteral("Button_LockAlpha"));
  Button_LockAlpha->setCheckable(true);
  Button_LockAlpha->setToolTip(QStringLiteral("Enable/Disable Alpha Channel Editing"));
  Button_LockAlpha->setGeometry(32, 24, 16, 16);
  // Two padlocks: open (unlocked) and closed (locked).
  for (int32_t closed = 0; closed < 2; ++closed) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 2));
    // Arc angles are in sixteenths of a degree and start at three o'clock, counter-clockwise, so
    // 180 * 16 draws the upper half as the shackle. The open one is shifted three pixels to the
    // right, so it meets the body on one side.
    p.drawArc(closed ? QRect(4, 1, 8, 10) : QRect(7, 0, 8, 10), 0, 180 * 16);
    if (closed) {
      p.drawLine(4, 6, 4, 8);
      p.drawLine(12, 6, 12, 8);
    } else {
      p.drawLine(15, 5, 15, 8);
    }
    p.fillRect(QRect(2, 8, 12, 8), closed ? QColor(200, 150, 0) : QColor(120, 180, 90));
    // Painting has to be finished before the pixmap is handed to the image list.
    p.end();
    // The order of adding is the index used later: 0 is the open padlock and 1 the closed one, as
    // Env_SetAlphaButton expects.
    ImageList2.Add(pm);
  }
  Env_SetAlphaButton();
  // The button is checkable, so its new state is already set when clicked arrives. The picture and
  // tooltip follow that state first, then the layer is written.
  connect(Button_LockAlpha, &QToolButton::clicked, this, [this] {
    Env_SetAlphaButton();
    if (!ReadingSettings) Env_To_ImageLayer();
  });
  row->addWidget(Panel_Display);
  Panel_SliderOpacity = new QWidget(TabSheet_Img);
  Panel_SliderOpacity->setObjectName(QStringLiteral("Panel_SliderOpacity"));
  auto* so = new QVBoxLayout(Panel_SliderOpacity);
  so->setContentsMargins(0, 0, 0, 0);
  Slider_LayerAmount = new TLSlider(Panel_SliderOpacity);
  Slider_LayerAmount->setObjectName(QStringLiteral("Slider_LayerAmount"));
  Slider_LayerAmount->SetMinValue(0);
  Slider_LayerAmount->SetMaxValue(100);
  // The starting position is set before OnChange is assigned. The handler uses Label_LayerOpacity,
  // which is created further down, so it must not run yet.
  Slider_LayerAmount->SetSliderPos(100);
  Slider_LayerAmount->setMinimumHeight(20);
  Slider_LayerAmount->OnChange = [this](TObject*, int32_t& Pos, TSlider) {
    Slider_LayerAmount->SetHint(std::to_string(Pos));
    Label_LayerOpacity->setText(OpacityText(Pos));
    if (!ReadingSettings) Env_To_ImageLayer();
  };
  // The slider alone does not say how opaque the layer is.
  Label_LayerOpacity = new QLabel(OpacityText(100), Panel_SliderOpacity);
  Label_LayerOpacity->setObjectName(QStringLiteral("Label_LayerOpacity"));
  so->addWidget(Label_LayerOpacity);
  so->addWidget(Slider_LayerAmount);
  row->addWidget(Panel_SliderOpacity, 1);
  Toolbar_PictureBar_CleanView = new QToolBar(TabSheet_Img);
  Toolbar_PictureBar_CleanView->setObjectName(QStringLiteral("Toolbar_PictureBar_CleanView"));
  ToolButton_ViewClean = new QToolButton(Toolbar_PictureBar_CleanView);
  ToolButton_ViewClean->setObjectName(QStringLiteral("ToolButton_ViewClean"));
  ToolButton_ViewClean->setToolTip(QStringLiteral("Clean View"));
  ToolButton_ViewClean->setText(QStringLiteral("C"));
  ToolButton_ViewClean->setIcon(GlyphIcon(TGlyph::Eye, ToolButton_ViewClean));
  Toolbar_PictureBar_CleanView->addWidget(ToolButton_ViewClean);
  // Held down: the plain picture; released: the normal display.
  connect(ToolButton_ViewClean, &QToolButton::pressed, this, [this] {
    if (OnToggleView) OnToggleView(true);
  });
  connect(ToolButton_ViewClean, &QToolButton::clicked, this, [this] {
    if (OnToggleView) OnToggleView(false);
  });
  row->addWidget(Toolbar_PictureBar_CleanView);
  v->addLayout(row);

  // position and size
  Panel_ImageLayerInfo = new QWidget(TabSheet_Img);
  Panel_ImageLayerInfo->setObjectName(QStringLiteral("Panel_ImageLayerInfo"));
  auto* g = new QGridLayout(Panel_ImageLayerInfo);
  g->setContentsMargins(0, 0, 0, 0);
  g->setSpacing(1);
  // Positions may be negative, since a layer can start left of or above the picture. Width and
  // height start at 1, so the boxes cannot ask for an empty layer. SetSpin can widen these ranges
  // for layers that came from a file.
  IntEdit_ImgLayer_X = NewUpDown(Panel_ImageLayerInfo, "IntEdit_ImgLayer_X", -kPictureMaxSide, kPictureMaxSide);
  IntEdit_ImgLayer_Y = NewUpDown(Panel_ImageLayerInfo, "IntEdit_ImgLayer_Y", -kPictureMaxSide, kPictureMaxSide);
  IntEdit_ImgLayer_Width = NewUpDown(Panel_ImageLayerInfo, "IntEdit_ImgLayer_Width", 1, kPictureMaxSide);
  IntEdit_ImgLayer_Height = NewUpDown(Panel_ImageLayerInfo, "IntEdit_ImgLayer_Height", 1, kPictureMaxSide);
  FloatEdit_ImageLayerPercentSize = new TFSpinEdit(Panel_ImageLayerInfo);
  FloatEdit_ImageLayerPercentSize->setObjectName(QStringLiteral("FloatEdit_ImageLayerPercentSize"));
  FloatEdit_ImageLayerPercentSize->SetMinValue(0.01);
  FloatEdit_ImageLayerPercentSize->SetMaxValue(1000000);
  // Set before the change handler is assigned below, so the starting value cannot be taken for a
  // scaling request.
  FloatEdit_ImageLayerPercentSize->SetValue(100);
  SpeedButton_LockAspectRatio = new QToolButton(Panel_ImageLayerInfo);
  SpeedButton_LockAspectRatio->setObjectName(QStringLiteral("SpeedButton_LockAspectRatio"));
  SpeedButton_LockAspectRatio->setCheckable(true);
  SpeedButton_LockAspectRatio->setToolTip(QStringLiteral("Keep Proportions while resizing"));
  SpeedButton_LockAspectRatio->setText(QStringLiteral("8"));
  SpeedButton_LockAspectRatio->setIcon(GlyphIcon(TGlyph::Chain, SpeedButton_LockAspectRatio));
  // The number boxes keep the height their text needs: a crowded page must not cut their digits.
  for (QSpinBox* s : {IntEdit_ImgLayer_X, IntEdit_ImgLayer_Y, IntEdit_ImgLayer_Width, IntEdit_ImgLayer_Height})
    s->setMinimumHeight(s->minimumSizeHint().height());
  // The scale box shows seven digits whole (its largest value, or a fraction such as 0.78125) beside
  // its arrows, instead of scrolling their start out of sight.
  {
    const int fw = FloatEdit_ImageLayerPercentSize->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    FloatEdit_ImageLayerPercentSize->setMinimumWidth(
        FloatEdit_ImageLayerPercentSize->fontMetrics().horizontalAdvance(QStringLiteral("0.78125")) +
        FloatEdit_ImageLayerPercentSize->Button()->width() + 2 + 2 * fw + 6);
  }
  g->addWidget(new QLabel(QStringLiteral("X:")), 0, 0);
  g->addWidget(IntEdit_ImgLayer_X, 0, 1);
  g->addWidget(new QLabel(QStringLiteral("Y:")), 0, 2);
  g->addWidget(IntEdit_ImgLayer_Y, 0, 3);
  g->addWidget(new QLabel(QStringLiteral("W:")), 1, 0);
  g->addWidget(IntEdit_ImgLayer_Width, 1, 1);
  g->addWidget(new QLabel(QStringLiteral("H:")), 1, 2);
  g->addWidget(IntEdit_ImgLayer_Height, 1, 3);
  auto* scaleLabel = new QLabel(QStringLiteral("Scale %:"));
  scaleLabel->setObjectName(QStringLiteral("Label_ImageLayerPercentSize"));
  scaleLabel->setBuddy(FloatEdit_ImageLayerPercentSize);
  FloatEdit_ImageLayerPercentSize->setToolTip(QStringLiteral("Size of the layer in percent"));
  g->addWidget(scaleLabel, 2, 0);
  g->addWidget(FloatEdit_ImageLayerPercentSize, 2, 1);
  g->addWidget(SpeedButton_LockAspectRatio, 2, 3);
  v->addWidget(Panel_ImageLayerInfo);
  // Position, width and height take separate routes. X and Y are stored directly in the layer,
  // while width, height and percent are carried out through the move tool and may wait for Apply.
  connect(IntEdit_ImgLayer_X, &QSpinBox::valueChanged, this, [this] { ImgLayer_PositionChanged(); });
  connect(IntEdit_ImgLayer_Y, &QSpinBox::valueChanged, this, [this] { ImgLayer_PositionChanged(); });
  connect(IntEdit_ImgLayer_Width, &QSpinBox::valueChanged, this, [this] { ImgLayer_WidthChanged(); });
  connect(IntEdit_ImgLayer_Height, &QSpinBox::valueChanged, this, [this] { ImgLayer_HeightChanged(); });
  FloatEdit_ImageLayerPercentSize->OnChange = [this](TObject*) { ImgLayer_PercentChanged(); };
  // Env_Check_ImageLayer runs first because the state of this button decides whether the percent
  // box is enabled. After that the choice is stored in the active layer as its PreserveRatio
  // setting.
  connect(SpeedButton_LockAspectRatio, &QToolButton::clicked, this, [this] {
    Env_Check_ImageLayer();
    if (!ReadingSettings) Env_To_ImageLayer();
  });

  // blend mode and alpha editor
  Panel_ImageLayerBlend = new QWidget(TabSheet_Img);
  Panel_ImageLayerBlend->setObjectName(QStringLiteral("Panel_ImageLayerBlend"));
  auto* b = new QHBoxLayout(Panel_ImageLayerBlend);
  b->setContentsMargins(0, 0, 0, 0);
  ComboBox_ImgLayer_BlendMode = new QComboBox(Panel_ImageLayerBlend);
  ComboBox_ImgLayer_BlendMode->setObjectName(QStringLiteral("ComboBox_ImgLayer_BlendMode"));
  for (const char* n : LayerBlendModeNames) ComboBox_ImgLayer_BlendMode->addItem(QString::fromLatin1(n));
  // activated is sent for a choice by the user and not for setCurrentIndex, so showing a layer's
  // mode does not write it back.
  connect(ComboBox_ImgLayer_BlendMode, &QComboBox::activated, this, [this] {
    if (!ReadingSettings) Env_To_ImageLayer();
  });
  Button_AlphaChannel_Editor = new QPushButton(QStringLiteral(" Alpha .."), Panel_ImageLayerBlend);
  Button_AlphaChannel_Editor->setObjectName(QStringLiteral("Button_AlphaChannel_Editor"));
  Button_AlphaChannel_Editor->setToolTip(QStringLiteral("Open Alpha Channel Editor"));
  b->addWidget(ComboBox_ImgLayer_BlendMode, 1);
  b->addWidget(Button_AlphaChannel_Editor);
  v->addWidget(Panel_ImageLayerBlend);

  // commands
  Panel_ImageLayerCmds = new QWidget(TabSheet_Img);
  Panel_ImageLayerCmds->setObjectName(QStringLiteral("Panel_ImageLayerCmds"));
  auto* c = new QHBoxLayout(Panel_ImageLayerCmds);
  c->setContentsMargins(0, 0, 0, 0);
  // Takes the member pointer by reference, so one call both creates the button and fills the
  // member. The short text also selects the icon. No click handler is connected here;
  // AssignPopupMenus binds the buttons to the menu actions.
  auto tool = [this, c](QToolButton*& B, const char* Name, const char* Text, const char* Hint) {
    B = new QToolButton(Panel_ImageLayerCmds);
    B->setObjectName(QString::fromLatin1(Name));
    B->setText(QString::fromLatin1(Text));
    B->setToolTip(QString::fromLatin1(Hint));
    B->setIcon(GlyphIcon(GlyphOfText(Text), B));
    c->addWidget(B);
  };
  tool(button_ImageLayer_LevelUp, "button_ImageLayer_LevelUp", "Up", "Bring Layer to Front  (by one level)");
  tool(button_ImageLayer_LevelDown, "button_ImageLayer_LevelDown", "Dn", "Send Layer Back  (by one level)");
  tool(button_ImageLayer_Merge, "button_ImageLayer_Merge", "M", "Merge Layer with Background");
  tool(button_ImageLayer_Delete, "button_ImageLayer_Delete", "D", "Delete Layer..");
  v->addWidget(Panel_ImageLayerCmds);

  // the apply panel of a pending layer operation
  Panel_ApplyResize = new QWidget(TabSheet_Img);
  Panel_ApplyResize->setObjectName(QStringLiteral("Panel_ApplyResize"));
  auto* a = new QHBoxLayout(Panel_ApplyResize);
  a->setContentsMargins(0, 0, 0, 0);
  Button_OkResize = new QPushButton(QStringLiteral("Apply"), Panel_ApplyResize);
  Button_OkResize->setObjectName(QStringLiteral("Button_OkResize"));
  // The button starts disabled and its panel hidden, since no operation is pending when the window
  // opens.
  Button_OkResize->setEnabled(false);
  a->addWidget(Button_OkResize);
  Panel_ApplyResize->hide();
  v->addWidget(Panel_ApplyResize);
}

// Builds the text page. A narrow check list and a three-column grid stand side by side and have to
// look like one table: they need equal row counts, equal row heights and a common scroll position.
void TFormLayers::CreateTextPage() {
  TabSheet_Text = new QWidget;
  TabSheet_Text->setObjectName(QStringLiteral("TabSheet_Text"));
  PageControl->addTab(TabSheet_Text, QStringLiteral(" Texts"));
  auto* v = new QVBoxLayout(TabSheet_Text);
  v->setContentsMargins(1, 1, 1, 1);
  v->setSpacing(1);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  CheckListBox_LayersText = new QListWidget(TabSheet_Text);
  CheckListBox_LayersText->setObjectName(QStringLiteral("CheckListBox_LayersText"));
  // The check list has no scroll bars of its own; it is scrolled from the grid's bar through the
  // connection below.
  CheckListBox_LayersText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  CheckListBox_LayersText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  CheckListBox_LayersText->setFixedWidth(22);
  CheckListBox_LayersText->setUniformItemSizes(true);
  Grid_LayersText = new QTableWidget(0, 3, TabSheet_Text);
  Grid_LayersText->setObjectName(QStringLiteral("Grid_LayersText"));
  Grid_LayersText->horizontalHeader()->hide();
  Grid_LayersText->verticalHeader()->hide();
  // Env_TextLayers_RebuildCheckBoxes takes this height for its items, which keeps the check boxes
  // level with the grid rows.
  Grid_LayersText->verticalHeader()->setDefaultSectionSize(20);
  Grid_LayersText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Grid_LayersText->setToolTip(QStringLiteral("Click on the cells to change text properties"));
  // Cells start out read-only. Grid_LayersTextClick turns editing on for the text column and
  // changeEvent turns it off again when the window loses activation.
  Grid_LayersText->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* del = new TTextColourDelegate(Grid_LayersText);
  // The delegate asks for the mapping at paint time, so added or removed layers need no update
  // here.
  del->LayerOfRow = [this](int32_t R) { return Env_To_TextLayerIdx(R); };
  del->OnTextEdited = [this](const std::string& T) {
    if (!ReadingSettings) Grid_LayersText_TextEdited(T);
  };
  Grid_LayersText->setItemDelegate(del);
  // A nominal width from which the columns are derived, not the grid's real width: 92 for the
  // text, 52 for the font name and 13 for the colour, together 157.
  const int32_t gw = 180;
  // The colour column is narrower than a header's own least width: held to that, the columns
  // would be wider than the grid and open behind a horizontal scroll bar.
  Grid_LayersText->horizontalHeader()->setMinimumSectionSize(1);
  Grid_LayersText->setColumnWidth(0, static_cast<int32_t>(std::nearbyint(gw * 0.51)));
  Grid_LayersText->setColumnWidth(1, static_cast<int32_t>(std::nearbyint(gw * 0.29)));
  Grid_LayersText->setColumnWidth(2, static_cast<int32_t>(std::nearbyint(gw * 0.07)));
  QFont f = Grid_LayersText->font();
  // pointSize returns -1 for a font whose size was set in pixels. The test covers that case and
  // keeps the reduced size at one point or more.
  if (ListBox_LayersImg->font().pointSize() > 1) f.setPointSize(ListBox_LayersImg->font().pointSize() - 1);
  Grid_LayersText->setFont(f);
  row->addWidget(CheckListBox_LayersText);
  row->addWidget(Grid_LayersText, 1);
  v->addLayout(row, 1);
  connect(Grid_LayersText, &QTableWidget::cellClicked, this, [this](int R, int C) { Grid_LayersTextClick(R, C); });
  connect(Grid_LayersText->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    CheckListBox_LayersText->verticalScrollBar()->setValue(V);
  });
  // Catches the finished edit, which the delegate's keystroke report does not cover. The row test
  // ignores changes to cells other than the one being typed in.
  connect(Grid_LayersText, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* I) {
    if (!ReadingSettings && I->column() == 0 && I->row() == fEditingRow) Grid_LayersText_TextEdited(I->text().toStdString());
  });
  // A click beside the check box activates the layer; a changed tick arrives separately through
  // itemChanged below.
  connect(CheckListBox_LayersText, &QListWidget::itemClicked, this, [this](QListWidgetItem* I) {
    if (!ReadingSettings) TextLayer_SetActive(Env_To_TextLayerIdx(CheckListBox_LayersText->row(I)));
  });
  connect(CheckListBox_LayersText, &QListWidget::itemChanged, this, [this](QListWidgetItem* I) {
    if (!ReadingSettings) CheckListBox_LayersTextClickCheck(CheckListBox_LayersText->row(I));
  });

  Panel_TextLayerInfo = new QWidget(TabSheet_Text);
  Panel_TextLayerInfo->setObjectName(QStringLiteral("Panel_TextLayerInfo"));
  auto* g = new QGridLayout(Panel_TextLayerInfo);
  g->setContentsMargins(0, 0, 0, 0);
  g->setSpacing(1);
  IntEdit_TextLayer_X = NewUpDown(Panel_TextLayerInfo, "IntEdit_TextLayer_X", -kPictureMaxSide, kPictureMaxSide);
  IntEdit_TextLayer_Y = NewUpDown(Panel_TextLayerInfo, "IntEdit_TextLayer_Y", -kPictureMaxSide, kPictureMaxSide);
  IntEdit_TextLayer_Opacity = NewUpDown(Panel_TextLayerInfo, "IntEdit_TextLayer_Opacity", 0, 100);
  IntEdit_TextLayer_CharWidth = NewUpDown(Panel_TextLayerInfo, "IntEdit_TextLayer_CharWidth", 0, kTextCharMaxSize);
  IntEdit_TextLayer_CharHeight = NewUpDown(Panel_TextLayerInfo, "IntEdit_TextLayer_CharHeight", 1, kTextCharMaxSize);
  IntEdit_TextLayer_Angle = NewUpDown(Panel_TextLayerInfo, "IntEdit_TextLayer_Angle", -180, 180);
  // The order of this table is the order on the page, filled two pairs to a row.
  const std::pair<const char*, QSpinBox*> cells[] = {{"X:", IntEdit_TextLayer_X},         {"Y:", IntEdit_TextLayer_Y},
                                                     {"Op.:", IntEdit_TextLayer_Opacity}, {"W:", IntEdit_TextLayer_CharWidth},
                                                     {"H:", IntEdit_TextLayer_CharHeight}, {"Ang.:", IntEdit_TextLayer_Angle}};
  int32_t i = 0;
  for (const auto& [label, spin] : cells) {
    // Label and box take two columns per pair. Entry 3, "W:", gets row 1 with its label in column
    // 2 and its box in column 3.
    g->addWidget(new QLabel(QString::fromLatin1(label)), i / 2, (i % 2) * 2);
    g->addWidget(spin, i / 2, (i % 2) * 2 + 1);
    // The six boxes share one handler, because Env_To_TextLayer writes the values of all of them
    // together.
    connect(spin, &QSpinBox::valueChanged, this, [this] { TextLayer_ValuesChanged(); });
    ++i;
  }
  v->addWidget(Panel_TextLayerInfo);
  Panel_TextLayerCmds = new QWidget(TabSheet_Text);
  Panel_TextLayerCmds->setObjectName(QStringLiteral("Panel_TextLayerCmds"));
  auto* c = new QHBoxLayout(Panel_TextLayerCmds);
  c->setContentsMargins(0, 0, 0, 0);
  auto tool = [this, c](QToolButton*& B, const char* Name, const char* Text, const char* Hint) {
    B = new QToolButton(Panel_TextLayerCmds);
    B->setObjectName(QString::fromLatin1(Name));
    B->setText(QString::fromLatin1(Text));
    if (*Hint) B->setToolTip(QString::fromLatin1(Hint));
    B->setIcon(GlyphIcon(GlyphOfText(Text), B));
    c->addWidget(B);
  };
  tool(button_TextLayer_LevelUp, "button_TextLayer_LevelUp", "Up", "");
  tool(button_TextLayer_LevelDown, "button_TextLayer_LevelDown", "Dn", "");
  tool(button_TextLayer_Convert, "button_TextLayer_Convert", "Cv", "Convert Current Text Layer into Image Layer");
  tool(button_TextLayer_Delete, "button_TextLayer_Delete", "D", "");
  v->addWidget(Panel_TextLayerCmds);

  Timer_Writing = new QTimer(this);
  // The timer repeats and is restarted by each differing keystroke, so the text is written after
  // one second without typing. The tick after that finds nothing new and stops it.
  Timer_Writing->setInterval(1000);
  connect(Timer_Writing, &QTimer::timeout, this, [this] { Timer_WritingTimer(); });
}

// ------------------------------------------------------------------ frame

void TFormLayers::LayoutFrame() {
  TZarvo_ToolWindow::LayoutFrame();
  if (Panel_ResizeForm)
    Panel_ResizeForm->setGeometry(0, std::max(height() - ResizeGripHeight, CaptionStripHeight), width(), ResizeGripHeight);
}

// Rolled up, the window keeps the caption and the grip.
int32_t TFormLayers::RolledUpHeight() const { return Panel_Top->height() + ResizeGripHeight; }

void TFormLayers::RollTheFormUp() {
  // A height set with the grip comes back when rolled down again; a window already rolled up
  // keeps the height it had before (taking the caption's height would leave it without a body).
  if (RolledDown) RolledDownHeight = ClientHeight();
  TZarvo_ToolWindow::RollTheFormUp();
}

// The lowest height the grip can drag to: 11.5 times the caption panel's height, or the height the
// pages need if that is larger. With a caption of 20 and content needing 260, the result is 260
// rather than 230.
int32_t TFormLayers::MinimumGripHeight() const {
  return std::max(static_cast<int32_t>(std::nearbyint(Panel_MoveForm->height() * 11.5)), ContentHeight());
}

// Caption strip, grip and the smallest size the body's layout accepts. It is worked out at each
// call, so it follows changes of font or of visible panels.
int32_t TFormLayers::ContentHeight() const {
  return CaptionStripHeight + ResizeGripHeight + Panel_Body->layout()->minimumSize().height();
}

// Remembers where the drag began. ResizeForm_MouseMove measures from these two values.
void TFormLayers::ResizeForm_MouseDown(QPoint ScreenPos) {
  fExpandingForm = true;
  fExpFrm_StartPoint = ScreenPos;
  fExpFrm_StartHeight = height();
}

void TFormLayers::ResizeForm_MouseMove(QPoint ScreenPos) {
  if (!fExpandingForm) return;
  // The height is worked out from the start of the drag and not from the last move, so small steps
  // do not add up errors. Starting at 300, a pointer 40 pixels lower gives 340. After being held
  // at the minimum, the edge meets the pointer again on the way back.
  const int32_t h = fExpFrm_StartHeight + (ScreenPos.y() - fExpFrm_StartPoint.y());
  SetClientHeight(std::max(h, MinimumGripHeight()));
}

void TFormLayers::ResizeForm_MouseUp() { fExpandingForm = false; }

void TFormLayers::changeEvent(QEvent* Event) {
  TZarvo_ToolWindow::changeEvent(Event);
  // Leaving the palette ends the typing in the grid.
  if (Event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    // The pending write, the edited row and the edit triggers belong together: they are cleared as
    // a group, so that the next click in the text column starts a new edit.
    Timer_Writing->stop();
    fEditingRow = -1;
    Grid_LayersText->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
}

// ------------------------------------------------------------------ index mappings

int32_t TFormLayers::Env_To_ImgLayerIdx(int32_t theIdx) const { return NumImg() - theIdx; }
// Image rows show the topmost layer first and the background last. With three layers, row 0 is
// layer 3, row 2 is layer 1 and row 3 is layer 0, the background. Subtracting from the count
// undoes itself, so both directions use the same formula.
int32_t TFormLayers::ImgLayerIdx_To_Env(int32_t theLayerIdx) const { return NumImg() - theLayerIdx; }
// Text rows also run from the highest layer down, but have no background row: with three layers,
// rows 0 to 2 are layers 3 to 1. No bounds are checked here. A row of -1, meaning no selection,
// gives count + 1, which the callers' range checks reject.
int32_t TFormLayers::Env_To_TextLayerIdx(int32_t theIdx) const { return NumTxt() - theIdx; }
int32_t TFormLayers::TextLayerIdx_To_Env(int32_t theTextLayerIdx) const { return NumTxt() - theTextLayerIdx; }

// ------------------------------------------------------------------ filling

void TFormLayers::Env_Layers_Fill_Interface() {
  Env_ImageLayers_FillList();
  Env_TextLayers_FillList();
}

// Brings the image list in line with the output while reusing the existing items, so that
// selection and scroll position are disturbed as little as possible. The list has one row more
// than there are layers, for the background. Surplus rows are taken from the end and deleted,
// because takeItem hands ownership to the caller.
void TFormLayers::Env_ImageLayers_FillList() {
  // The former value is saved and put back instead of being set to false, so a fill called from
  // another fill does not drop the guard early. The other methods that raise this flag do the
  // same.
  const bool was = ReadingSettings;
  ReadingSettings = true;
  Env_Check_ImageLayer();
  const int32_t n = NumImg();
  if (!CurOutput) {
    ListBox_LayersImg->clear();
    ReadingSettings = was;
    return;
  }
  while (ListBox_LayersImg->count() > n + 1) delete ListBox_LayersImg->takeItem(ListBox_LayersImg->count() - 1);
  for (int32_t i = 0; i <= n; ++i) {
    // k is the layer number for row i. With two layers, rows 0, 1 and 2 show layers 2, 1 and 0;
    // the last is the background, which takes its name from the project and is shown ticked.
    const int32_t k = n - i;
    QString wanted;
    bool checked = true;
    if (k > 0) {
      wanted = QStr(CurOutput->Img_Layer(k)->Name());
      checked = CurOutput->Img_Layer(k)->Visible();
    } else {
      wanted = QStr(CurProject ? CurProject->Opt_NamingConventions_BackgroundLAyer() : std::string("Background"));
    }
    QListWidgetItem* item = ListBox_LayersImg->item(i);
    // item returns null past the end of the list, so missing rows are appended in order as the
    // loop reaches them.
    if (!item) {
      item = new QListWidgetItem(wanted);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setSizeHint(QSize(0, 14));
      ListBox_LayersImg->addItem(item);
    } else if (item->text() != wanted) {
      // Text and check state are set just where they differ, which spares needless change signals
      // and repainting.
      item->setText(wanted);
    }
    const Qt::CheckState cs = checked ? Qt::Checked : Qt::Unchecked;
    if (item->checkState() != cs) item->setCheckState(cs);
  }
  ReadingSettings = was;
}

// Makes the check list match the text layers in number and ticks. The caller must have raised
// ReadingSettings, since setCheckState sends itemChanged, whose handler would activate the layer
// and write to it. Without an output the count is 0, so the loops do not touch CurOutput.
void TFormLayers::Env_TextLayers_RebuildCheckBoxes() {
  const int32_t m = NumTxt();
  if (CheckListBox_LayersText->count() != m) {
    CheckListBox_LayersText->clear();
    for (int32_t i = 0; i < m; ++i) {
      auto* item = new QListWidgetItem;
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setSizeHint(QSize(0, Grid_LayersText->verticalHeader()->defaultSectionSize()));
      item->setCheckState(Qt::Unchecked);
      CheckListBox_LayersText->addItem(item);
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t l = Env_To_TextLayerIdx(i);
    CheckListBox_LayersText->item(i)->setCheckState(CurOutput->Txt_Layer(l)->Visible() ? Qt::Checked : Qt::Unchecked);
  }
  // Clearing the list resets its scroll position, so it is aligned with the grid again.
  CheckListBox_LayersText->verticalScrollBar()->setValue(Grid_LayersText->verticalScrollBar()->value());
}

// Refreshes one text layer's grid row and check box; the number counts from 1, and one out of
// range is ignored. Missing cells are created and then belong to the grid. Its callers here raise
// ReadingSettings first, because the setters below send change signals.
void TFormLayers::Env_TextLayers_FillList_Item(int32_t layidx) {
  if (!CurOutput || layidx < 1 || layidx > NumTxt()) return;
  const int32_t r = TextLayerIdx_To_Env(layidx);
  const TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(layidx);
  const QString cells[3] = {QStr(t->Text()), QStr(t->Font_Name()), QStr(ColorText(t->Font_Color()))};
  for (int32_t c = 0; c < 3; ++c) {
    QTableWidgetItem* it = Grid_LayersText->item(r, c);
    if (!it) {
      it = new QTableWidgetItem;
      Grid_LayersText->setItem(r, c, it);
    }
    it->setText(cells[c]);
    // Just the text cell of the row being typed in stays editable. The flag is removed from the
    // others, so that opening the edit triggers for one cell does not open the font and colour
    // columns.
    it->setFlags(c == 0 && fEditingRow == r ? (it->flags() | Qt::ItemIsEditable) : (it->flags() & ~Qt::ItemIsEditable));
  }
  if (QListWidgetItem* ck = CheckListBox_LayersText->item(r)) ck->setCheckState(t->Visible() ? Qt::Checked : Qt::Unchecked);
}

// Refills the whole text page. With no text layers the grid ends with no rows and the value and
// command panels are disabled; TextLayer_To_Env enables them again once there is a layer to show.
void TFormLayers::Env_TextLayers_FillList() {
  const bool was = ReadingSettings;
  ReadingSettings = true;
  const int32_t m = NumTxt();
  if (CurOutput) Env_TextLayers_RebuildCheckBoxes();
  if (m == 0) {
    Grid_LayersText->setRowCount(1);
    for (int32_t c = 0; c < 3; ++c) Grid_LayersText->setItem(0, c, new QTableWidgetItem);
    Panel_TextLayerInfo->setEnabled(false);
    Panel_TextLayerCmds->setEnabled(false);
    Grid_LayersText->setRowCount(0);
  } else {
    // The row count is set first, because Env_TextLayers_FillList_Item puts cells into rows that
    // must already exist.
    Grid_LayersText->setRowCount(m);
    for (int32_t l = 1; l <= m; ++l) Env_TextLayers_FillList_Item(l);
  }
  ReadingSettings = was;
}

// ------------------------------------------------------------------ image layer

void TFormLayers::Env_Check_ImageLayer() {
  // True when an image layer other than the background is active. The background, layer 0, has no
  // position, opacity or blend mode to edit here, so its controls are disabled or hidden.
  const bool v = CurOutput && NumImg() > 0 && CurOutput->ActiveLayer() != 0;
  Button_LockAlpha->setVisible(v);
  // An editor that has not landed keeps its button disabled (the main window marks it).
  Button_AlphaChannel_Editor->setEnabled(v && !Button_AlphaChannel_Editor->property("zl_notAvailable").toBool());
  Panel_ImageLayerInfo->setEnabled(v);
  Panel_ImageLayerCmds->setEnabled(v);
  Panel_SliderOpacity->setEnabled(v);
  Panel_ImageLayerBlend->setEnabled(v);
  for (QSpinBox* s : {IntEdit_ImgLayer_X, IntEdit_ImgLayer_Y, IntEdit_ImgLayer_Width, IntEdit_ImgLayer_Height}) s->setEnabled(v);
  Panel_SliderOpacity->setVisible(v);
  // A percentage scales both sides together, so the box is offered just while the proportions are
  // locked.
  FloatEdit_ImageLayerPercentSize->setEnabled(v && SpeedButton_LockAspectRatio->isChecked());
  // Groups locked by a pending layer operation stay locked through every refill.
  ApplyLocks();
}

// Disables the controls of the locked groups and enables nothing. It can therefore run after any
// code that enables controls; Env_Check_ImageLayer calls it last, since its own setEnabled calls
// would otherwise lift a lock.
void TFormLayers::ApplyLocks() {
  if (fLockSwitch) TabSheet_Text->setEnabled(false);
  if (fLockSelect) ListBox_LayersImg->setEnabled(false);
  if (fLockCurrentBlending) {
    Panel_ImageLayerCmds->setEnabled(false);
    Panel_Display->setEnabled(false);
  }
  if (fLockCurrentSize) {
    IntEdit_ImgLayer_Width->setEnabled(false);
    IntEdit_ImgLayer_Height->setEnabled(false);
    FloatEdit_ImageLayerPercentSize->setEnabled(false);
  }
  if (fLockCurrentMove) {
    IntEdit_ImgLayer_X->setEnabled(false);
    IntEdit_ImgLayer_Y->setEnabled(false);
  }
}

void TFormLayers::Env_SetAlphaButton() {
  // Down: the transparency is locked.
  const bool locked = Button_LockAlpha->isChecked();
  // The padlock is drawn into a pixmap of the image list's size. The inner block ends the painter
  // before the pixmap becomes an icon.
  QPixmap glyph(ImageList2.Width(), ImageList2.Height());
  glyph.fill(Qt::transparent);
  {
    QPainter p(&glyph);
    ImageList2.Draw(p, 0, 0, locked ? 1 : 0);
  }
  Button_LockAlpha->setIcon(QIcon(glyph));
  Button_LockAlpha->setToolTip(locked ? QStringLiteral("Transparence Locked") : QStringLiteral("Transparence Unlocked"));
}

// Shows an image layer in the controls. A thelayidx of -1 means the active layer; for any other
// layer just its row in the list is refreshed, and the method returns without calling
// OnImageLayerChanged. ActiveTool is the tool at work, or null, and decides which typed sizes are
// left alone.
void TFormLayers::ImageLayer_To_Env(TZarvo_EditingTool* ActiveTool, int32_t thelayidx) {
  if (!CurOutput) return;
  const int32_t active = CurOutput->ActiveLayer();
  if (thelayidx != -1 && thelayidx != active) {
    if (thelayidx > 0 && thelayidx <= NumImg()) {
      const bool was = ReadingSettings;
      ReadingSettings = true;
      if (QListWidgetItem* it = ListBox_LayersImg->item(ImgLayerIdx_To_Env(thelayidx))) {
        const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(thelayidx);
        it->setText(QStr(l->Name()));
        it->setCheckState(l->Visible() ? Qt::Checked : Qt::Unchecked);
      }
      ReadingSettings = was;
    }
    return;
  }
  const bool was = ReadingSettings;
  ReadingSettings = true;
  Env_Check_ImageLayer();
  const int32_t row = ImgLayerIdx_To_Env(active);
  ListBox_LayersImg->setCurrentRow(row);
  if (active > 0 && active <= NumImg()) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(active);
    if (QListWidgetItem* it = ListBox_LayersImg->item(row)) {
      if (it->text() != QStr(l->Name())) it->setText(QStr(l->Name()));
      it->setCheckState(l->Visible() ? Qt::Checked : Qt::Unchecked);
    }
    SetSpin(IntEdit_ImgLayer_X, l->x());
    SetSpin(IntEdit_ImgLayer_Y, l->y());
    // The layer stores transparency while the page shows opacity, so a stored 30 appears as 70.
    // Env_To_ImageLayer turns it back the same way.
    Slider_LayerAmount->SetSliderPos(100 - l->Transp());
    Label_LayerOpacity->setText(OpacityText(100 - l->Transp()));
    ComboBox_ImgLayer_BlendMode->setCurrentIndex(l->BlendMode());
    // The button and the layer's field have opposite meanings: the button is down when the alpha
    // channel may not be edited.
    Button_LockAlpha->setChecked(!l->EditAlpha());
    Env_SetAlphaButton();
    SpeedButton_LockAspectRatio->setChecked(l->PreserveRatio());
    // The edit that started a pending resize, rotation or transformation keeps what was typed.
    const TObject* keep = nullptr;
    if (ActiveTool) {
      // Three tools can hold an unfinished operation, each with its own flag. The sender of that
      // operation is then compared by address with the members for the width and height boxes. If
      // the width box began a pending resize, its number stays and the height box is still
      // updated.
      bool busy = false;
      if (ActiveTool == MoveLayerTool) busy = MoveLayerTool->IsResizing;
      if (ActiveTool == RotateLayerTool) busy = RotateLayerTool->IsRotating;
      if (ActiveTool == TransformLayerTool) busy = TransformLayerTool->IsTransforming;
      if (busy) keep = ActiveTool->Tool_Sender;
    }
    if (keep != &WidthEditSender) SetSpin(IntEdit_ImgLayer_Width, l->w());
    if (keep != &HeightEditSender) SetSpin(IntEdit_ImgLayer_Height, l->h());
  } else {
    // The background has no settings of its own here, so the controls get neutral values and the
    // size of the background bitmap.
    if (QListWidgetItem* it = ListBox_LayersImg->item(row)) {
      it->setText(QStr(CurProject ? CurProject->Opt_NamingConventions_BackgroundLAyer() : std::string("Background")));
      it->setCheckState(Qt::Checked);
    }
    SetSpin(IntEdit_ImgLayer_X, 0);
    SetSpin(IntEdit_ImgLayer_Y, 0);
    Slider_LayerAmount->SetSliderPos(0);
    Label_LayerOpacity->setText(OpacityText(100));
    ComboBox_ImgLayer_BlendMode->setCurrentIndex(0);
    SetSpin(IntEdit_ImgLayer_Width, CurOutput->Back_BMP()->Width());
    SetSpin(IntEdit_ImgLayer_Height, CurOutput->Back_BMP()->Height());
  }
  // Without a tool at work the percentage starts again at 100, measured from the layer as it now
  // is. During an operation the typed figure stays.
  if (!ActiveTool) FloatEdit_ImageLayerPercentSize->SetValue(100);
  Env_DisplayImageLayer(active);
  ReadingSettings = was;
  // Called after the guard is back to its former value, so what the receiver does to the controls
  // is not silently ignored.
  if (OnImageLayerChanged) OnImageLayerChanged(this);
}

// Draws the small preview for a layer, with 0 for the background. The box is the panel less its
// margins: a panel of 48 by 40 gives 46 by 36, the size of Image1.
void TFormLayers::Env_DisplayImageLayer(int32_t index) {
  if (!CurOutput) {
    Image1->clear();
    return;
  }
  const int32_t w = std::max(Panel_Display->width() - 2, 1), h = std::max(Panel_Display->height() - 4, 1);
  // The layer's icon (over white where it is transparent) centred on a white picture of the box.
  TBitmap icon;
  try {
    Layer_DrawIcon(index, icon, w, h, clWhite, 1);
  } catch (const Exception&) {
    // A layer whose file cannot be read shows no preview; the list stays usable.
    Image1->clear();
    return;
  }
  TBitmap icon24;
  // The icon is brought to 24 bits before it is turned into a QImage. An empty icon leaves icon24
  // empty as well, and the preview is then a plain white box.
  if (icon.PixelFormat() == pf24bit)
    icon24.Assign(icon);
  else if (!icon.Empty())
    Bitmap_CopyAs24(icon24, icon);
  QImage box(w, h, QImage::Format_RGB32);
  box.fill(Qt::white);
  const QImage pic = Bitmap_ToQImage(icon24);
  if (!pic.isNull()) {
    QPainter p(&box);
    // Half of the spare room goes on each side: a picture 20 wide in a box of 46 starts at 13.
    p.drawImage((w - pic.width()) / 2, (h - pic.height()) / 2, pic);
  }
  Image1->setPixmap(QPixmap::fromImage(box));
}

// Writes the image page's settings to the layer selected in the list. It does nothing for the
// background or without a selection. Width and height are left out on purpose: changing them means
// new pixels, which ResizeFromGrip and ImgLayer_PercentChanged take care of.
void TFormLayers::Env_To_ImageLayer() {
  if (!CurOutput) return;
  const int32_t row = ListBox_LayersImg->currentRow();
  const int32_t idx = Env_To_ImgLayerIdx(row);
  if (row < 0 || idx <= 0 || idx > NumImg()) return;
  TZarvo_UndoStep step;  // a setting changed here is one undo step
  TZarvo_Output_Img_Layer temp;
  // The settings are collected in a separate layer object that starts from the current properties,
  // and are then handed over in one call, so the real layer is not changed field by field.
  Layer_CopyBasicProps(*CurOutput->Img_Layer(idx), temp);
  temp.Setx(IntEdit_ImgLayer_X->value());
  temp.Sety(IntEdit_ImgLayer_Y->value());
  if (QListWidgetItem* it = ListBox_LayersImg->item(row)) temp.SetVisible(it->checkState() == Qt::Checked);
  temp.SetTransp(100 - Slider_LayerAmount->SliderPos());
  // A combo box without a selection reports -1, which is stored as mode 0, "Normal".
  temp.SetBlendMode(std::max(ComboBox_ImgLayer_BlendMode->currentIndex(), 0));
  temp.SetEditAlpha(!Button_LockAlpha->isChecked());
  temp.SetPreserveRatio(SpeedButton_LockAspectRatio->isChecked());
  Layer_UpdateFromProps(temp, idx);
}

void TFormLayers::Env_Lock_ImgLayers(bool bLockSwitch, bool bLockSelect, bool bLockCurrentBlending,
                                     bool bLockCurrentSize, bool bLockCurrentMove) {
  // Locks add up: a false argument leaves a group as it is, and a lock stays until
  // Env_Unlock_ImgLayers names its group. The flags are kept so that later refills can apply them
  // again.
  fLockSwitch = fLockSwitch || bLockSwitch;
  fLockSelect = fLockSelect || bLockSelect;
  fLockCurrentBlending = fLockCurrentBlending || bLockCurrentBlending;
  fLockCurrentSize = fLockCurrentSize || bLockCurrentSize;
  fLockCurrentMove = fLockCurrentMove || bLockCurrentMove;
  ApplyLocks();
}

void TFormLayers::Env_Unlock_ImgLayers(bool bUnLockSwitch, bool bUnLockSelect, bool bUnLockCurrentBlending,
                                       bool bUnLockCurrentSize, bool bUnLockCurrentMove) {
  // The flags are cleared before the controls are enabled, so a refill does not lock them again. A
  // false argument leaves that group locked.
  if (bUnLockSwitch) fLockSwitch = false;
  if (bUnLockSelect) fLockSelect = false;
  if (bUnLockCurrentBlending) fLockCurrentBlending = false;
  if (bUnLockCurrentSize) fLockCurrentSize = false;
  if (bUnLockCurrentMove) fLockCurrentMove = false;
  if (bUnLockSwitch) TabSheet_Text->setEnabled(true);
  if (bUnLockSelect) ListBox_LayersImg->setEnabled(true);
  if (bUnLockCurrentBlending) {
    Panel_ImageLayerCmds->setEnabled(true);
    Panel_Display->setEnabled(true);
  }
  if (bUnLockCurrentSize) {
    IntEdit_ImgLayer_Width->setEnabled(true);
    IntEdit_ImgLayer_Height->setEnabled(true);
    FloatEdit_ImageLayerPercentSize->setEnabled(true);
  }
  if (bUnLockCurrentMove) {
    IntEdit_ImgLayer_X->setEnabled(true);
    IntEdit_ImgLayer_Y->setEnabled(true);
  }
}

// Connects the lists and buttons to menus and actions made elsewhere, so that a button and its
// menu entry run the same command. Null menus and actions are skipped. The rename action is kept
// for the double click on the image list.
void TFormLayers::AssignPopupMenus(QMenu* PopupMenu_ImageLayers, QMenu* PopupMenu_TextLayers,
                                   QAction* menuItem_ImageLayers_Delete, QAction* menuItem_ImageLayers_Merge,
                                   QAction* menuItem_ImageLayers_Rename, QAction* menuItem_ImageLayers_AlphaChannel_NoEntry,
                                   QAction* menuItem_ImageLayers_Arrange_UpOne, QAction* menuItem_ImageLayers_Arrange_DownOne,
                                   QAction*, QAction*, QAction* menuItem_TextLayers_Delete,
                                   QAction* menuItem_TextLayers_Convert, QAction* menuItem_TextLayers_Arrange_UpOne,
                                   QAction* menuItem_TextLayers_Arrange_DownOne) {
  auto popup = [this](QWidget* W, QMenu* M) {
    if (!M) return;
    W->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the list's own coordinates and has to be mapped to the screen for
    // popup. The menu is captured as a plain pointer, so it must live as long as the list can ask
    // for it.
    connect(W, &QWidget::customContextMenuRequested, this, [W, M](const QPoint& P) { M->popup(W->mapToGlobal(P)); });
  };
  popup(ListBox_LayersImg, PopupMenu_ImageLayers);
  popup(Grid_LayersText, PopupMenu_TextLayers);
  auto bind = [](QAbstractButton* B, QAction* A) {
    if (!A) return;
    // Former click connections of the button are removed first, so assigning the actions a second
    // time does not trigger a command twice. With the action as context, the new connection ends
    // when the action is destroyed.
    QObject::disconnect(B, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(B, &QAbstractButton::clicked, A, [A] { A->trigger(); });
  };
  bind(button_ImageLayer_Delete, menuItem_ImageLayers_Delete);
  bind(button_ImageLayer_Merge, menuItem_ImageLayers_Merge);
  bind(Button_AlphaChannel_Editor, menuItem_ImageLayers_AlphaChannel_NoEntry);
  bind(button_ImageLayer_LevelUp, menuItem_ImageLayers_Arrange_UpOne);
  bind(button_ImageLayer_LevelDown, menuItem_ImageLayers_Arrange_DownOne);
  bind(button_TextLayer_Delete, menuItem_TextLayers_Delete);
  bind(button_TextLayer_Convert, menuItem_TextLayers_Convert);
  bind(button_TextLayer_LevelUp, menuItem_TextLayers_Arrange_UpOne);
  bind(button_TextLayer_LevelDown, menuItem_TextLayers_Arrange_DownOne);
  fRenameAction = menuItem_ImageLayers_Rename;
}

// ------------------------------------------------------------------ image page events

void TFormLayers::ListBox_LayersImgClick(int32_t Row) {
  if (ReadingSettings || !CurOutput || Row < 0) return;
  Layer_SetActive(Env_To_ImgLayerIdx(Row));
}

// Shows or hides a layer from its check box and then makes it the active one. The background row
// maps to 0 and is ignored.
void TFormLayers::ListBox_LayersImgClickCheck(int32_t Row) {
  if (!CurOutput || Row < 0) return;
  const int32_t idx = Env_To_ImgLayerIdx(Row);
  if (idx <= 0 || idx > NumImg()) return;
  QListWidgetItem* it = ListBox_LayersImg->item(Row);
  if (!it) return;
  TZarvo_UndoStep step;  // showing or hiding a layer is one undo step
  // The list is being edited: the notifications of the change must not refill it meanwhile.
  Updates_Suspend(2);
  try {
    Layer_SetVisible(idx, it->checkState() == Qt::Checked);
  } catch (...) {
    // The suspension has to be lifted on this path too, or the updates would stay held back after
    // an error; the exception then goes on to the caller.
    Updates_Resume(2);
    throw;
  }
  Updates_Resume(2);
  if (CurOutput->ActiveLayer() != idx) Layer_SetActive(idx);
}

void TFormLayers::ListBox_LayersImgDblClick() {
  if (fRenameAction) fRenameAction->trigger();
}

// Writes the position and then reads the layer back, so the boxes show what the layer actually
// holds.
void TFormLayers::ImgLayer_PositionChanged() {
  if (ReadingSettings) return;
  Env_To_ImageLayer();
  ImageLayer_To_Env(nullptr, -1);
}

// Carries out a typed width or height as a drag of the move tool's right or bottom grip, so typing
// and dragging share one path. NewValue is the wanted size in pixels. Zero, a background selection
// and an empty layer are ignored.
void TFormLayers::ResizeFromGrip(QObject*, bool bHeight, int32_t NewValue) {
  if (ReadingSettings || NewValue == 0 || !CurOutput || !MoveLayerTool) return;
  const int32_t active = CurOutput->ActiveLayer();
  if (active < 1 || active > NumImg()) return;
  const TZarvo_Output_Img_Layer* temp = CurOutput->TempImgLayer();
  // While a resize is pending, the output keeps an unscaled copy of the layer. Proportions are
  // measured on that copy, so that repeated changes do not build on already rounded sizes.
  const bool tempInit = temp && temp->TempInitialized();
  const TZarvo_Output_Img_Layer* meas = tempInit ? temp : CurOutput->Img_Layer(active);
  const int32_t w = meas->w(), h = meas->h();
  if (w <= 0 || h <= 0) return;
  if (SpeedButton_LockAspectRatio->isChecked()) {
    // A ratio that would leave the other side below one pixel takes the smallest size that keeps it.
    if (!bHeight && h * (static_cast<double>(NewValue) / w * 100) < 1)
      NewValue = static_cast<int32_t>(std::nearbyint(static_cast<double>(w) / h));
    if (bHeight && w * (static_cast<double>(NewValue) / h * 100) < 1)
      NewValue = static_cast<int32_t>(std::nearbyint(static_cast<double>(h) / w));
  }
  // A size past the limits is refused before anything is made at it.
  const bool linked = SpeedButton_LockAspectRatio->isChecked();
  using Tool = TZarvo_EditingTool_MoveLayer;
  // Works out both sides as they would be after the resize; with unlocked proportions the other
  // side stays as measured. The 64-bit type leaves room for a linked side that goes far past the
  // limit, so it can be refused properly.
  const int64_t newW = bHeight ? (linked ? Tool::LinkedSide(NewValue, h, w) : w) : NewValue;
  const int64_t newH = bHeight ? NewValue : (linked ? Tool::LinkedSide(NewValue, w, h) : h);
  if (!Picture_SizeAllowed(newW, newH, w, h)) {
    ShowMessage(Picture_TooLargeText());
    // Reading the layer back replaces the refused number in the box.
    ImageLayer_To_Env(nullptr, -1);
    return;
  }
  // Undo is saved when the pending resize begins. Further changes before Apply belong to the same
  // step and save nothing more.
  if (!tempInit) Undo_Save(active, false, false, -1);
  // The edge moves from where it stands now: a resize still waiting for Apply has moved it off
  // the kept copy's.
  const TZarvo_Output_Img_Layer* shown = CurOutput->Img_Layer(active);
  const TPoint grip = bHeight ? MoveLayerTool->GetResizeGripPoint_Bottom() : MoveLayerTool->GetResizeGripPoint_Right();
  // The sender tells ImageLayer_To_Env which box started the resize, so that the number typed
  // there is not overwritten.
  TObject* sender = bHeight ? &HeightEditSender : &WidthEditSender;
  MoveLayerTool->Start_Editing(sender, grip.X, grip.Y, TShiftState{}, true, true, false, modeResize,
                               bHeight ? mlResizeImageB : mlResizeImageR);
  // The tool expects a pointer position, so the wanted size is turned into a distance from the
  // edge now shown. If the layer currently stands 300 high and 250 is typed, the grip ends 50
  // pixels higher.
  if (bHeight)
    MoveLayerTool->Finish_Editing(grip.X, grip.Y + (NewValue - shown->h()));
  else
    MoveLayerTool->Finish_Editing(grip.X + (NewValue - shown->w()), grip.Y);
  MoveLayerTool->Reset();
}

void TFormLayers::ImgLayer_WidthChanged() { ResizeFromGrip(IntEdit_ImgLayer_Width, false, IntEdit_ImgLayer_Width->value()); }

void TFormLayers::ImgLayer_HeightChanged() { ResizeFromGrip(IntEdit_ImgLayer_Height, true, IntEdit_ImgLayer_Height->value()); }

// Scales the layer by a percentage of its size before the pending resize, so entering 50 twice
// gives half the size and not a quarter. The steps follow ResizeFromGrip, but the bottom grip
// alone is dragged, as the box is meant for locked proportions.
void TFormLayers::ImgLayer_PercentChanged() {
  if (ReadingSettings || !CurOutput || !MoveLayerTool) return;
  const double percent = FloatEdit_ImageLayerPercentSize->Value();
  if (percent == 0) return;
  const int32_t active = CurOutput->ActiveLayer();
  if (active < 1 || active > NumImg()) return;
  const TZarvo_Output_Img_Layer* temp = CurOutput->TempImgLayer();
  {
    const TZarvo_Output_Img_Layer* meas = temp && temp->TempInitialized() ? temp : CurOutput->Img_Layer(active);
    // The sizes are rounded in 64 bits, so even the largest percentage can be compared with the
    // limits. A layer of 200 by 100 at 150 percent is tested as 300 by 150.
    const int64_t newW = std::llround(meas->w() * percent / 100), newH = std::llround(meas->h() * percent / 100);
    if (!Picture_SizeAllowed(newW, newH, meas->w(), meas->h())) {
      ShowMessage(Picture_TooLargeText());
      ImageLayer_To_Env(nullptr, -1);
      return;
    }
  }
  if (!(temp && temp->TempInitialized())) Undo_Save(active, false, false, -1);
  const TPoint grip = MoveLayerTool->GetResizeGripPoint_Bottom();
  MoveLayerTool->Start_Editing(&PercentEditSender, grip.X, grip.Y, TShiftState{}, true, true, false, modeResize,
                               mlResizeImageB);
  // Fetched again because Start_Editing is what creates the kept copy on the first change, and the
  // pointer read earlier may be out of date. Without a copy there is nothing to measure from, so
  // the tool is reset and an error raised.
  temp = CurOutput->TempImgLayer();
  if (!(temp && temp->TempInitialized())) {
    MoveLayerTool->Reset();
    throw Zarvo_AssertionError("FrmLayers", __LINE__);
  }
  // A percent of the kept copy, reached from the edge where it stands now.
  MoveLayerTool->Finish_Editing(
      grip.X, grip.Y + static_cast<int32_t>(std::nearbyint(temp->h() * percent / 100)) - CurOutput->Img_Layer(active)->h());
  MoveLayerTool->Reset();
}

// ------------------------------------------------------------------ text page

void TFormLayers::TextLayer_To_Env() {
  const int32_t m = NumTxt();
  if (!CurOutput || m == 0) return;
  const bool was = ReadingSettings;
  ReadingSettings = true;
  // Brings the active number into the range 1 to m, so that a number outside it, such as 0, still
  // selects an existing layer.
  const int32_t active = std::clamp(CurOutput->ActiveString(), 1, m);
  const int32_t row = TextLayerIdx_To_Env(active);
  if (Grid_LayersText->rowCount() != m) Grid_LayersText->setRowCount(m);
  Grid_LayersText->setCurrentCell(row, 0);
  // Rebuilt before the row is selected, since with a different number of check boxes the row could
  // be missing.
  if (CheckListBox_LayersText->count() != m) Env_TextLayers_RebuildCheckBoxes();
  CheckListBox_LayersText->setCurrentRow(row);
  Env_TextLayers_FillList_Item(active);
  Panel_TextLayerInfo->setEnabled(true);
  Panel_TextLayerCmds->setEnabled(true);
  const TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(active);
  SetSpin(IntEdit_TextLayer_X, t->x());
  SetSpin(IntEdit_TextLayer_Y, t->y());
  SetSpin(IntEdit_TextLayer_CharWidth, t->Font_Width());
  SetSpin(IntEdit_TextLayer_CharHeight, t->Font_Height());
  SetSpin(IntEdit_TextLayer_Opacity, 100 - t->Transp());
  SetSpin(IntEdit_TextLayer_Angle, t->angle());
  ReadingSettings = was;
  if (OnTextLayerChanged) OnTextLayerChanged(this);
}

// Writes the text page to the layer in the grid's current row, so the caller must have the right
// row selected. It returns false just when the new size is refused; having nothing to write counts
// as success.
bool TFormLayers::Env_To_TextLayer() {
  const int32_t m = NumTxt();
  if (!CurOutput || m == 0) return true;
  const int32_t row = Grid_LayersText->currentRow();
  const int32_t idx = Env_To_TextLayerIdx(row);
  if (row < 0 || idx < 1 || idx > m) return true;
  TZarvo_UndoStep step;  // a text or setting changed here is one undo step
  TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(idx);
  // A text whose picture would be past the limits is refused before anything changes.
  const QTableWidgetItem* cell = Grid_LayersText->item(row, 0);
  const std::string text = cell ? cell->text().toStdString() : t->Text();
  const int32_t charW = IntEdit_TextLayer_CharWidth->value(), charH = IntEdit_TextLayer_CharHeight->value();
  const int32_t angle = IntEdit_TextLayer_Angle->value();
  // The size is tested just when something that affects it has changed. A layer from a file that
  // is already past the limits can thus still be moved, hidden or made more transparent.
  if ((text != t->Text() || charW != t->Font_Width() || charH != t->Font_Height() || angle != t->angle()) &&
      !Text_SizeAllowed(text, t->Font_Name(), t->Font_Style(), charH, charW, angle)) {
    ShowMessage(Picture_TooLargeText());
    return false;
  }
  // Read before the next line makes this layer the active one; the notification below depends on
  // the earlier state.
  const bool wasActive = CurOutput->ActiveString() == idx;
  CurOutput->SetActiveString(idx);
  const QListWidgetItem* ck = CheckListBox_LayersText->item(row);
  const bool checked = ck ? ck->checkState() == Qt::Checked : t->Visible();
  const bool visChanged = t->Visible() != checked;
  t->SetVisible(checked);
  t->Setx(IntEdit_TextLayer_X->value());
  t->Sety(IntEdit_TextLayer_Y->value());
  t->SetTransp(100 - IntEdit_TextLayer_Opacity->value());
  t->SetFont_Width(charW);
  t->SetFont_Height(charH);
  t->Setangle(angle);
  t->SetText(text);
  // visChanged is part of the test because a layer that has just been hidden reports itself as not
  // visible, yet the picture must be rebuilt without it. A layer that was hidden and stays hidden
  // needs no rebuild.
  if (wasActive && (t->Visible() || visChanged)) Layers_NotifyRebuild(Reb_LayoutTextLayers, idx, idx);
  return true;
}

// Reading the layer back after the write also restores the old numbers when the new size was
// refused.
void TFormLayers::TextLayer_ValuesChanged() {
  if (ReadingSettings) return;
  Env_To_TextLayer();
  TextLayer_To_Env();
}

void TFormLayers::CheckListBox_LayersTextClickCheck(int32_t Row) {
  const int32_t idx = Env_To_TextLayerIdx(Row);
  if (!CurOutput || idx < 1 || idx > NumTxt()) return;
  QListWidgetItem* ck = CheckListBox_LayersText->item(Row);
  // The new tick is remembered first, because activating the layer can refresh the list from the
  // layer, which still has the old visibility. For the same reason the item is looked up again
  // afterwards.
  const Qt::CheckState state = ck->checkState();
  TextLayer_SetActive(idx);
  const bool was = ReadingSettings;
  ReadingSettings = true;
  if (QListWidgetItem* again = CheckListBox_LayersText->item(Row)) again->setCheckState(state);
  // Env_To_TextLayer works on the grid's current row, so that row has to be this one before the
  // write. A grid without a current column reports -1, and column 0 is used.
  Grid_LayersText->setCurrentCell(Row, Grid_LayersText->currentColumn() < 0 ? 0 : Grid_LayersText->currentColumn());
  ReadingSettings = was;
  Env_To_TextLayer();
}

// A click in the text column starts typing in place; the font and colour columns both open the
// font query. In either case the clicked layer becomes the active one first.
void TFormLayers::Grid_LayersTextClick(int32_t Row, int32_t Col) {
  if (ReadingSettings) return;
  if (NumTxt() == 0 || !CurOutput) {
    fEditingRow = -1;
    return;
  }
  if (fEditingRow == Row && Col == 0) return;  // already typing there
  const int32_t idx = Env_To_TextLayerIdx(Row);
  if (idx < 1 || idx > NumTxt()) return;
  TextLayer_SetActive(idx);
  Grid_LayersText->horizontalScrollBar()->setValue(0);
  if (Col == 0) {
    // Only the text column is edited in place.
    fEditingRow = Row;
    QTableWidgetItem* it = Grid_LayersText->item(Row, 0);
    if (!it) return;
    // Equal texts mean that nothing waits to be written. Grid_LayersText_TextEdited and the timer
    // compare the two.
    TextEdit_Original = TextEdit_Latest = it->text().toStdString();
    const bool was = ReadingSettings;
    // Changing the flags sends itemChanged for the row that was just marked as edited, which would
    // be reported as typing without the guard.
    ReadingSettings = true;
    it->setFlags(it->flags() | Qt::ItemIsEditable);
    ReadingSettings = was;
    Grid_LayersText->setEditTriggers(QAbstractItemView::AllEditTriggers);
    Grid_LayersText->editItem(it);
    return;
  }
  fEditingRow = -1;
  TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(idx);
  // The query works on its own copy of the font settings, so cancelling leaves the layer
  // untouched.
  TInputFontQueryOptions o;
  o.Family = t->Font_Name();
  o.Style = t->Font_Style();
  o.FontWidth = t->Font_Width();
  o.FontHeight = t->Font_Height();
  o.Color = t->Font_Color();
  o.PreviewText = t->Text();
  o.PreviewZoom = 1.0;  // a factor: the preview at its own size
  bool ok;
  // A handler set from outside takes the place of the program's dialog and must, like it, return
  // whether the choice was accepted.
  if (OnFontQuery) {
    ok = OnFontQuery(o);
  } else {
    QPoint pt(-12345, -12345);
    ok = InputQuery_Font(o, pt, sp_TopLEft);
  }
  if (!ok) return;
  // Tested with the new font and the layer's present text and angle, before the first setter runs,
  // so a refusal leaves the layer as it was.
  if (!Text_SizeAllowed(t->Text(), o.Family, o.Style, o.FontHeight, o.FontWidth, t->angle())) {
    ShowMessage(Picture_TooLargeText());
    return;
  }
  TZarvo_UndoStep step;  // a new font is one undo step
  t->SetFont_Name(o.Family);
  t->SetFont_Style(o.Style);
  t->SetFont_Width(o.FontWidth);
  t->SetFont_Height(o.FontHeight);
  t->SetFont_Color(o.Color);
  TextLayer_To_Env();
  Layers_NotifyRebuild(Reb_AllTextLayers, -1, -1);
}

// Takes the text after each keystroke and after a finished edit. Starting a running timer begins
// its interval anew, so continued typing postpones the write. Typing back to the last written text
// cancels it, as there is nothing left to store.
void TFormLayers::Grid_LayersText_TextEdited(const std::string& Text) {
  if (Text != TextEdit_Original) {
    TextEdit_Latest = Text;
    Timer_Writing->start();
  } else {
    TextEdit_Latest = Text;
    Timer_Writing->stop();
  }
}

// Writes the typed text once the typing has paused. It runs while the cell's editor may still be
// open, so it puts the text into the cell itself, where Env_To_TextLayer reads it.
void TFormLayers::Timer_WritingTimer() {
  if (TextEdit_Latest == TextEdit_Original) {
    Timer_Writing->stop();
    return;
  }
  // From here on the typed text is the reference, so the next tick stops the timer unless more has
  // been typed.
  TextEdit_Original = TextEdit_Latest;
  // The cell takes the typed text so that the layer is written from it.
  if (fEditingRow >= 0)
    if (QTableWidgetItem* it = Grid_LayersText->item(fEditingRow, 0)) {
      const bool was = ReadingSettings;
      ReadingSettings = true;
      it->setText(QStr(TextEdit_Latest));
      ReadingSettings = was;
    }
  // Updates are held back during the write, and both the normal and the error path release them
  // again, so the suspension stays balanced.
  Updates_Suspend(2);
  bool taken = true;
  try {
    taken = Env_To_TextLayer();
  } catch (...) {
    Updates_Resume(2);
    throw;
  }
  Updates_Resume(2);
  // Refused: the cell shows the layer's text again.
  if (!taken) TextLayer_To_Env();
}

// Page 1 is the text page because CreateTextPage runs after CreateImagePage. The mode is switched
// just when it differs, so bringing the page in line with a mode already set does not switch it
// again.
void TFormLayers::PageControlChange(int32_t Page) {
  const bool text = Page == 1;
  if (text != TextLayerMode) Env_SetTextLayerMode(text);
}
