/*
 * Edits the shared CurrentGradient and keeps the preset list GradientList1. The key bars, combos
 * and buttons write into the gradient, and its listener calls RefreshFromGradient to bring the
 * controls back in line with it. fReadingSettings is set while controls are being filled, so that
 * their change signals are not taken for user edits. The constructor loads the preset list and
 * attaches the listeners and the preview, and the destructor detaches them again because the
 * gradient and the list live on after the window. Hiding the window saves both to their last
 * files.
 */
#include "FormGradients.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Dialogs.h"
#include "FormLayers.h"
#include "GradientKeyBar.h"
#include "GradientPresets.h"
#include "InputQueries.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"

QPointer<TFormGradients> FormGradients;

namespace {

// The position in this table is the style number: the combo's index is cast straight to
// TPrismaColorGradientStyle and set straight from Gradient_Style. Reordering the names alone would
// make the combo pick the wrong styles.
const char* const kStyleNames[PrismaGradientStyleCount] = {
    "Linear", "Lin.Rep.", "Radial", "Rad.Rep.", "Polar",    "Diamond",   "Diam.Rep.",
    "Star",   "Tapered",  "Tap.Rep.", "Spherical", "Hel.Clwise", "Hel.AClwise"};

// The result ends in a slash, so "/g/a.gdt" gives "/g/". A bare name such as "a.gdt" has no parent
// path and gives an empty string.
std::string FolderOfFile(const std::string& F) {
  std::string p = std::filesystem::path(F).parent_path().string();
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

// Draws on a TZarvoGradient copy, so the preset passed in stays untouched. Width and height are
// raised to at least 1, so the bitmap never gets a zero or negative size.
QImage PresetPicture(const TPrismaCustomColorGradient& G, int32_t W, int32_t H) {
  TZarvoGradient copy;
  copy.Assign(G);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(std::max(W, 1), std::max(H, 1));
  copy.MakePreviewToBMP_Linear(b, false);
  return Bitmap_ToQImage(b);
}

}  // namespace

// ------------------------------------------------------------------ preview view

TGradientPreviewView::TGradientPreviewView(int32_t W, int32_t H, QWidget* Parent) : QWidget(Parent) {
  setFixedSize(W, H);
  setToolTip(QStringLiteral("Click to Change Gradient Start and End Points"));
}

// Changes only what the view draws and does not call OnChange. A caller that moves the line must
// write the points into the gradient as well, as CenterPoint does.
void TGradientPreviewView::SetLine(TPoint Start, TPoint End) {
  fHasLine = true;
  fStart = QPoint(Start.X, Start.Y);
  fEnd = QPoint(End.X, End.Y);
  update();
}

void TGradientPreviewView::GetLine(TPoint& Start, TPoint& End) const {
  Start = TPoint{fStart.x(), fStart.y()};
  End = TPoint{fEnd.x(), fEnd.y()};
}

void TGradientPreviewView::ShowPicture(const TBitmap& Picture) {
  fImg = Bitmap_ToQImage(Picture);
  update();
}

void TGradientPreviewView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (fImg.isNull())
    p.fillRect(rect(), Qt::white);
  else
    p.drawImage(0, 0, fImg);
  if (!fHasLine) return;
  // Drawn so it shows on light and dark gradients alike.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // XOR with 128 flips the top bit of each colour channel: 20 becomes 148 and 250 becomes 122.
  // Drawing over the same pixel twice restores it, so spots where the line crosses a grip outline
  // show the picture again.
  p.setPen(QPen(QColor(128, 128, 128), 1));
  p.drawLine(fStart, fEnd);
  const int g = GripSize();
  p.drawRect(fStart.x() - g, fStart.y() - g, 2 * g, 2 * g);
  p.drawRect(fEnd.x() - g, fEnd.y() - g, 2 * g, 2 * g);
}

void TGradientPreviewView::mousePressEvent(QMouseEvent* Event) {
  const QPoint pt = Event->position().toPoint();
  // The area that catches the mouse is one pixel larger on each side than the drawn grip.
  const int g = GripSize() + 1;
  auto near = [&](QPoint q) { return std::abs(q.x() - pt.x()) <= g && std::abs(q.y() - pt.y()) <= g; };
  if (Event->button() != Qt::LeftButton) return;
  // The end grip is tested first, so when both points lie on the same spot the end is the one that
  // gets dragged and the line can be pulled open again.
  fDragGrip = near(fEnd) ? 1 : near(fStart) ? 0 : -1;
  if (fDragGrip < 0) {
    // A click elsewhere starts a new line there.
    fStart = fEnd = pt;
    fHasLine = true;
    // The press goes on as a drag of the end point, so press, drag and release draw a whole new
    // line in one go.
    fDragGrip = 1;
  }
  setToolTip(QString());
}

void TGradientPreviewView::mouseMoveEvent(QMouseEvent* Event) {
  if (fDragGrip < 0) return;
  QPoint pt = Event->position().toPoint();
  // While a button is held Qt keeps sending moves from outside the widget, so the point is held
  // inside: in a view 90 high, y = 120 becomes 89 and y = -5 becomes 0.
  pt.setX(std::clamp(pt.x(), 0, width() - 1));
  pt.setY(std::clamp(pt.y(), 0, height() - 1));
  (fDragGrip == 0 ? fStart : fEnd) = pt;
  update();
}

void TGradientPreviewView::mouseReleaseEvent(QMouseEvent* Event) {
  if (fDragGrip < 0 || Event->button() != Qt::LeftButton) return;
  // OnChange is called once per drag, on release; the moves before it only repaint the view. The
  // grip is let go first, so the callback already finds the view idle.
  fDragGrip = -1;
  if (OnChange) OnChange(nullptr);
}

// ------------------------------------------------------------------ window

TFormGradients::TFormGradients(QWidget* Parent) : TZarvo_ToolWindow("Gradients", DesignClientHeight, Parent) {
  setObjectName(QStringLiteral("FormGradients"));
  // Closing destroys the window, so everything that is registered with the shared objects under
  // this window has to be taken back in the destructor.
  setAttribute(Qt::WA_DeleteOnClose, true);
  auto* v = new QVBoxLayout(Panel_Body);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  // Presets: the strip, the drop-down and the list commands.
  Panel_GradientList = new QWidget(Panel_Body);
  Panel_GradientList->setObjectName(QStringLiteral("Panel_GradientList"));
  auto* pl = new QHBoxLayout(Panel_GradientList);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(1);
  Image_CurrentPreset = new QLabel(Panel_GradientList);
  Image_CurrentPreset->setObjectName(QStringLiteral("Image_CurrentPreset"));
  Image_CurrentPreset->setFixedHeight(16);
  Image_CurrentPreset->setMinimumWidth(80);
  auto tool = [](QWidget* Parent, const char* Name, const char* Text, const char* Hint) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(QLatin1String(Text));
    b->setToolTip(QLatin1String(Hint));
    return b;
  };
  button_Preset = tool(Panel_GradientList, "button_Preset", "v", "Presets");
  button_Preset->setCheckable(true);
  button_AddToList = tool(Panel_GradientList, "button_AddToList", "+", "Add Current Gradient as New Preset..");
  ToolButton_DeletePreset = tool(Panel_GradientList, "ToolButton_DeletePreset", "-", "Delete Current Preset");
  button_LoadGradientList = tool(Panel_GradientList, "button_LoadGradientList", "L", "Load Presets From File..");
  Button_SaveGradientList = tool(Panel_GradientList, "Button_SaveGradientList", "S", "Save Presets To File..");
  pl->addWidget(Image_CurrentPreset, 1);
  for (QToolButton* b : {button_Preset, button_AddToList, ToolButton_DeletePreset, button_LoadGradientList,
                         Button_SaveGradientList})
    pl->addWidget(b);
  v->addWidget(Panel_GradientList);

  GradientBar1 = new TGradientKeyBar(true, Panel_Body);
  GradientBar1->setObjectName(QStringLiteral("GradientBar1"));
  GradientOpacityBar1 = new TGradientKeyBar(false, Panel_Body);
  GradientOpacityBar1->setObjectName(QStringLiteral("GradientOpacityBar1"));
  v->addWidget(GradientOpacityBar1);
  v->addWidget(GradientBar1);

  auto* combos = new QHBoxLayout;
  CB_Style = new QComboBox(Panel_Body);
  CB_Style->setObjectName(QStringLiteral("CB_Style"));
  CB_Style->setToolTip(QStringLiteral("Gradient Style / Geometry"));
  for (const char* n : kStyleNames) CB_Style->addItem(QLatin1String(n));
  CB_BlendMode = new QComboBox(Panel_Body);
  CB_BlendMode->setObjectName(QStringLiteral("CB_BlendMode"));
  CB_BlendMode->setToolTip(QStringLiteral("Gradient Blend Mode"));
  for (const char* n : LayerBlendModeNames) CB_BlendMode->addItem(QLatin1String(n));
  combos->addWidget(CB_BlendMode);
  v->addLayout(combos);

  // The gradient's shape and points, which a host that only samples the colours hides.
  Panel_Geometry = new QWidget(Panel_Body);
  Panel_Geometry->setObjectName(QStringLiteral("Panel_Geometry"));
  auto* geometry = new QVBoxLayout(Panel_Geometry);
  geometry->setContentsMargins(0, 0, 0, 0);
  geometry->setSpacing(2);
  // The combo was created under Panel_Body; as a child of Panel_Geometry it is hidden together
  // with the preview.
  CB_Style->setParent(Panel_Geometry);
  geometry->addWidget(CB_Style);
  Image_GradientPreview = new TGradientPreviewView(TZarvo_ToolWindow::DesignClientWidth - 8, 90, Panel_Geometry);
  Image_GradientPreview->setObjectName(QStringLiteral("Image_GradientPreview"));
  geometry->addWidget(Image_GradientPreview, 0, Qt::AlignHCenter);
  v->addWidget(Panel_Geometry);
  PopupMenu_Preview = new QMenu(this);
  PopupMenu_Preview->addAction(QStringLiteral("Center First Point"), this, [this] { CenterPoint(true); });
  PopupMenu_Preview->addAction(QStringLiteral("Center Second Point"), this, [this] { CenterPoint(false); });
  PopupMenu_Preview->addAction(QStringLiteral("Horizontal"), this, [this] { SetPointsHorizontal(); });
  PopupMenu_Preview->addAction(QStringLiteral("Vertical"), this, [this] { SetPointsVertical(); });
  // With this policy a right click emits customContextMenuRequested instead of going to
  // contextMenuEvent. The signal gives widget coordinates, while popup wants global ones, hence
  // the mapping below.
  Image_GradientPreview->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Image_GradientPreview, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { PopupMenu_Preview->popup(Image_GradientPreview->mapToGlobal(P)); });

  auto* grid = new QGridLayout;
  // Short captions in the narrow palette; the hints hold the full names.
  auto button = [this, grid](const char* Name, const char* Caption, const char* Hint, int Row, int Col) {
    auto* b = new QPushButton(QLatin1String(Caption), Panel_Body);
    b->setObjectName(QLatin1String(Name));
    b->setToolTip(QLatin1String(Hint));
    grid->addWidget(b, Row, Col);
    return b;
  };
  button_LoadGradient = button("button_LoadGradient", "Load..", "Load Gradient From File..", 0, 0);
  Button_SaveGradient = button("Button_SaveGradient", "Save..", "Save Gradient To File..", 0, 1);
  btn_FlipGradient = button("btn_FlipGradient", "Flip", "Flip Gradient", 1, 0);
  btn_RevertColors = button("btn_RevertColors", "Colors..", "Reset Colors..", 1, 1);
  btn_ResetOpacity = button("btn_ResetOpacity", "Transparence..", "Reset Transparence..", 2, 0);
  SpeedButton_LockGradients = new QToolButton(Panel_Body);
  SpeedButton_LockGradients->setObjectName(QStringLiteral("SpeedButton_LockGradients"));
  SpeedButton_LockGradients->setText(QStringLiteral("Lock"));
  SpeedButton_LockGradients->setToolTip(QStringLiteral("Lock Transparence Keys to Color Keys"));
  SpeedButton_LockGradients->setCheckable(true);
  grid->addWidget(SpeedButton_LockGradients, 2, 1);
  v->addLayout(grid);
  v->addStretch(1);

  GradientBar1->OnChange = [this] { GradientBar_Changed(GradientBar1); };
  GradientOpacityBar1->OnChange = [this] { GradientBar_Changed(GradientOpacityBar1); };
  GradientBar1->OnKeyDblClick = [this](int32_t) { KeyColorPick(); };
  GradientOpacityBar1->OnKeyDblClick = [this](int32_t I) { OpacityKeyDblClick(I); };
  // currentIndexChanged also fires when RefreshFromGradient sets the index, and fReadingSettings
  // keeps that from being written back. An index of -1 means that nothing is selected and must not
  // be cast to a style.
  connect(CB_Style, &QComboBox::currentIndexChanged, this, [this](int I) {
    if (!fReadingSettings && CurrentGradient && I >= 0) CurrentGradient->WriteStyle(TPrismaColorGradientStyle(I));
  });
  connect(CB_BlendMode, &QComboBox::currentIndexChanged, this, [this](int I) {
    if (!fReadingSettings && CurrentGradient && I >= 0) CurrentGradient->WriteBlendtype(I);
  });
  connect(btn_FlipGradient, &QPushButton::clicked, this, [this] { FlipGradient(); });
  connect(btn_RevertColors, &QPushButton::clicked, this, [this] { ResetColors(); });
  connect(btn_ResetOpacity, &QPushButton::clicked, this, [this] { ResetOpacity(); });
  // clicked comes only from the user, whereas toggled would also fire on the setChecked call in
  // RefreshFromGradient.
  connect(SpeedButton_LockGradients, &QToolButton::clicked, this, [this](bool Down) {
    if (!fReadingSettings && CurrentGradient) Gradient_SetLock(*CurrentGradient, Down);
  });
  connect(button_LoadGradient, &QPushButton::clicked, this, [this] { LoadGradient(); });
  connect(Button_SaveGradient, &QPushButton::clicked, this, [this] { SaveGradient(); });
  connect(button_LoadGradientList, &QToolButton::clicked, this, [this] { LoadGradientList(); });
  connect(Button_SaveGradientList, &QToolButton::clicked, this, [this] { SaveGradientList(); });
  connect(button_AddToList, &QToolButton::clicked, this, [this] { AddToPresets(); });
  connect(ToolButton_DeletePreset, &QToolButton::clicked, this, [this] { DeletePreset(); });
  connect(button_Preset, &QToolButton::toggled, this, [this](bool Down) { ShowPresetList(Down); });
  // The list holds a callback that captures this window; the second argument is the key by which
  // the destructor removes it.
  GradientList1.AddListener([this](TObject*) { DrawPresetStrip(); }, this);

  if (CurrentGradient) {
    CurrentGradient->WriteAttachedPreview(Image_GradientPreview);
    CurrentGradient->AddListener([this](TObject*) { RefreshFromGradient(); }, this);
    // The listener reports later changes; this call fills the controls with what the gradient
    // holds already.
    RefreshFromGradient();
  }
  std::error_code ec;
  // With an error code, exists does not throw: a path that cannot be checked counts as absent, and
  // the presets then come from the gradients folder.
  if (!LastGradientListFile.empty() && std::filesystem::exists(LastGradientListFile, ec)) {
    try {
      GradientList1.Items().LoadFromFile(LastGradientListFile);
    } catch (const std::exception&) {
      // A damaged list is left alone on disk; the window starts without presets.
    }
  } else {
    // No list saved yet (a first start): the preset files of the gradients folder.
    GradientPresets_LoadFolder(GradientList1.Items(), Folder_Gradients);
  }
  DrawPresetStrip();
  InitTitle(true);
}

// Both listeners capture this window, so leaving one registered would let a later change call into
// a destroyed object. The preview is detached only if it is still this window's own, because
// another view may have been attached in the meantime.
TFormGradients::~TFormGradients() {
  GradientList1.RemoveListener(this);
  if (CurrentGradient) {
    CurrentGradient->RemoveListener(this);
    if (CurrentGradient->AttachedPreview() == Image_GradientPreview) CurrentGradient->WriteAttachedPreview(nullptr);
  }
}

// Copies the gradient's state into the controls. A bar is skipped only when the change was of its
// own kind and it has the keyboard focus; in all other cases it is reloaded. The flag at the top
// also stops a nested call, should filling a control lead back here.
void TFormGradients::RefreshFromGradient() {
  if (fReadingSettings || !CurrentGradient) return;
  fReadingSettings = true;
  // The bar that made the change keeps its own state (its selection).
  if (CurrentGradient->Notifyier() != gn_Color || !GradientBar1->hasFocus()) GradientBar1->SetGradient(*CurrentGradient);
  if (CurrentGradient->Notifyier() != gn_Opacity || !GradientOpacityBar1->hasFocus())
    GradientOpacityBar1->SetGradient(*CurrentGradient);
  SpeedButton_LockGradients->setChecked(CurrentGradient->Lock_Opacity());
  CB_BlendMode->setCurrentIndex(CurrentGradient->Gradient_Blendtype());
  CB_Style->setCurrentIndex(CurrentGradient->Gradient_Style());
  fReadingSettings = false;
}

// Carries a bar's edited keys into the gradient. The window's own listener is off meanwhile, so
// the edit does not come back as a full refresh and disturb the bar in use. The order matters: the
// kind of change is set before EndUpdate, so it is in place when the update is finished, and the
// listener must be added again at the end or later changes would no longer reach the controls.
void TFormGradients::GradientBar_Changed(TGradientKeyBar* Bar) {
  if (fReadingSettings || !CurrentGradient) return;
  const bool color = Bar->IsColorBar();
  CurrentGradient->RemoveListener(this);
  CurrentGradient->BeginUpdate();
  CurrentGradient->SetNotifyier(color ? gn_Color : gn_Opacity);
  if (color)
    CurrentGradient->Color().Keys().Assign(Bar->Gradient().Color().Keys());
  else
    CurrentGradient->Opacity().Keys().Assign(Bar->Gradient().Opacity().Keys());
  TGradientKeyBar* other = color ? GradientOpacityBar1 : GradientBar1;
  CurrentGradient->EndUpdate();
  fReadingSettings = true;
  // With the listener off nothing else refreshes the other bar, so it is reloaded by hand, under
  // the flag that makes its own OnChange return at once.
  other->SetGradient(*CurrentGradient);
  fReadingSettings = false;
  CurrentGradient->AddListener([this](TObject*) { RefreshFromGradient(); }, this);
}

void TFormGradients::KeyColorPick() {
  const int32_t k = GradientBar1->SelectedKey();
  // With no valid selection the index falls outside the key range, and the dialog is not opened.
  if (k < 0 || k >= GradientBar1->Keys().Count()) return;
  const TColor cur = static_cast<TColor>(GradientBar1->Keys().GetKey(k)->Value());
  const QColor q = QColorDialog::getColor(TColorToQColor(cur), this);
  // An invalid colour is how QColorDialog reports a cancel; the key then keeps its value.
  if (q.isValid()) GradientBar1->SetSelectedValue(static_cast<int32_t>(QColorToTColor(q)));
}

void TFormGradients::OpacityKeyDblClick(int32_t Index) {
  auto& keys = GradientOpacityBar1->Keys();
  if (Index < 0 || Index >= keys.Count()) return;
  // The query shows the inverse of the stored value: a key holding 55 is offered as grey 200, and
  // the answer is turned back the same way below.
  int32_t grey = 255 - keys.GetKey(Index)->Value();
  bool ok;
  if (OnQueryGrey) {
    ok = OnQueryGrey(grey);
  } else {
    TInputQueryOptions o;
    o.MinValue = 0;
    o.MaxValue = 255;
    o.Increment = 1;
    o.Value = grey;
    QPoint pt = GradientOpacityBar1->mapToGlobal(QPoint(0, 0));
    ok = InputQuery_PickGrayscale(o, pt, sp_TopLEft);
    grey = static_cast<int32_t>(std::nearbyint(o.Value));
  }
  if (!ok) return;
  // SetSelectedValue acts on the selected key, so the key that was double-clicked has to be
  // selected first.
  GradientOpacityBar1->SetSelectedKey(Index);
  // The clamp keeps the key within 0 to 255 whatever the query returned: an answer of 300 counts
  // as 255 and stores 0.
  GradientOpacityBar1->SetSelectedValue(255 - std::clamp(grey, 0, 255));
}

// Offers the present number of colour keys as the starting value. The query works in doubles, so
// the answer is rounded to the nearest whole number: 4.6 gives 5 keys.
void TFormGradients::ResetColors() {
  if (!CurrentGradient) return;
  double k = CurrentGradient->Color().Keys().Count();
  bool ok;
  if (OnQueryColorCount) {
    ok = OnQueryColorCount(k);
  } else {
    TInputQueryOptions o;
    o.Caption = "Number of Colors";
    o.MinValue = 2;
    o.MaxValue = 255;
    o.Increment = 1;
    o.Value = k;
    QPoint pt = mapToGlobal(QPoint(0, 0));
    ok = InputQuery_Value(o, pt, sp_TopLEft);
    k = o.Value;
  }
  if (ok) Gradient_ResetColors(*CurrentGradient, static_cast<int32_t>(std::nearbyint(k)));
}

void TFormGradients::ResetOpacity() {
  if (!CurrentGradient) return;
  // The count starts from the colour keys, not the transparence keys, so accepting the defaults
  // gives one transparence key per colour key, at level 0.
  double count = CurrentGradient->Color().Keys().Count(), level = 0;
  bool ok;
  if (OnQueryOpacity) {
    ok = OnQueryOpacity(count, level);
  } else {
    TInputQueryOptions o1, o2;
    o1.Caption = "Reset Transparence Keys";
    o1.ValueCaption = "Number of Keys";
    o1.MinValue = 2;
    o1.MaxValue = 255;
    o1.Increment = 1;
    o1.Value = count;
    o2.Caption = o1.Caption;
    o2.ValueCaption = "Transp. Level";
    o2.MinValue = 0;
    o2.MaxValue = 255;
    o2.Increment = 1;
    o2.Value = 0;
    QPoint pt = mapToGlobal(QPoint(0, 0));
    ok = InputQuery_TwoValues(o1, o2, false, 1.0, pt, sp_TopLEft);
    // The query hands its answers back in the option records, so they are read from there; they
    // are used only if it was accepted.
    count = o1.Value;
    level = o2.Value;
  }
  if (ok)
    Gradient_ResetOpacity(*CurrentGradient, static_cast<int32_t>(std::nearbyint(count)),
                          static_cast<int32_t>(std::nearbyint(level)));
}

void TFormGradients::FlipGradient() {
  if (CurrentGradient) Gradient_Flip(*CurrentGradient);
}

// Moves one point to the middle of the preview and keeps the other where the gradient has it. The
// points are in preview pixels, so in the view of height 90 the centre lies at y = 45.
void TFormGradients::CenterPoint(bool First) {
  if (!CurrentGradient) return;
  const TPoint c{Image_GradientPreview->width() / 2, Image_GradientPreview->height() / 2};
  TPoint s = CurrentGradient->Preview_Point_Start(), e = CurrentGradient->Preview_Point_End();
  (First ? s : e) = c;
  Image_GradientPreview->SetLine(s, e);
  CurrentGradient->SetPreview_Points(s, e);
}

// Puts both points at half height, from the left edge to two pixels short of the width. The view
// and the gradient are set separately, since SetLine reports nothing.
void TFormGradients::SetPointsHorizontal() {
  if (!CurrentGradient) return;
  const int32_t w = Image_GradientPreview->width(), h = Image_GradientPreview->height();
  const TPoint s{0, h / 2}, e{w - 2, h / 2};
  Image_GradientPreview->SetLine(s, e);
  CurrentGradient->SetPreview_Points(s, e);
}

// The same as the horizontal case turned by a quarter: in the view of height 90 the line runs from
// y = 0 to y = 88.
void TFormGradients::SetPointsVertical() {
  if (!CurrentGradient) return;
  const int32_t w = Image_GradientPreview->width(), h = Image_GradientPreview->height();
  const TPoint s{w / 2, 0}, e{w / 2, h - 2};
  Image_GradientPreview->SetLine(s, e);
  CurrentGradient->SetPreview_Points(s, e);
}

void TFormGradients::Message(const std::string& Msg) {
  if (OnMessage)
    OnMessage(Msg);
  else
    ShowMessage(Msg);
}

// Returns true only with a file name to use; a cancelled dialog yields an empty name and so false.
// When OnQueryFile is set it answers alone and no dialog opens. Only single gradients start in
// LastFolder_Gradients; lists are given no starting folder.
bool TFormGradients::AskFile(bool Save, bool List, std::string& FileName) {
  if (OnQueryFile) return OnQueryFile(Save, List, FileName);
  const QString start = QStr(List ? std::string() : LastFolder_Gradients);
  QString f;
  if (List) {
    const QString filter = QStringLiteral("Zarvo Gradient List (*.gdl);;All files (*)");
    f = Save ? QFileDialog::getSaveFileName(this, QString(), start, filter)
             : QFileDialog::getOpenFileName(this, QString(), start, filter);
  } else if (Save) {
    f = QFileDialog::getSaveFileName(this, QString(), start, QStringLiteral("gradient files (*.gdt)"));
  } else {
    f = QFileDialog::getOpenFileName(
        this, QString(), start,
        QStringLiteral("Zarvo Color gradient files (*.gdt);;Color gradient files (*.xgr);;All files (*)"));
  }
  FileName = StdStr(f);
  return !FileName.empty();
}

void TFormGradients::LoadGradient() {
  if (!CurrentGradient) return;
  std::string f;
  if (!AskFile(false, false, f)) return;
  try {
    CurrentGradient->LoadFromFile(f, 0);
    // Reached only if the load did not throw, so a file that cannot be read does not change the
    // remembered folder.
    LastFolder_Gradients = FolderOfFile(f);
  } catch (const std::exception& e) {
    Message(FileNotReadText(f, e.what()));
  }
}

void TFormGradients::SaveGradient() {
  if (!CurrentGradient) return;
  std::string f;
  if (!AskFile(true, false, f)) return;
  try {
    CurrentGradient->SaveToFile(f);
    LastFolder_Gradients = FolderOfFile(f);
  } catch (const std::exception& e) {
    Message(e.what());
  }
}

// Replaces the presets in use but leaves LastGradientListFile as it is, so hiding the window later
// saves these presets to that file and not to the one chosen here.
void TFormGradients::LoadGradientList() {
  std::string f;
  if (!AskFile(false, true, f)) return;
  try {
    GradientList1.Items().LoadFromFile(f);
  } catch (const std::exception& e) {
    Message(FileNotReadText(f, e.what()));
  }
  // Runs after a failure too, so the strip shows whatever the list holds by then.
  DrawPresetStrip();
}

void TFormGradients::SaveGradientList() {
  std::string f;
  if (!AskFile(true, true, f)) return;
  try {
    GradientList1.Items().SaveToFile(f);
  } catch (const std::exception& e) {
    Message(e.what());
  }
}

// Stores the current gradient under a name the user may change; the gradient's own name is the
// suggestion. Cancelling leaves the list untouched.
void TFormGradients::AddToPresets() {
  if (!CurrentGradient) return;
  std::string name = CurrentGradient->Name();
  bool ok;
  if (OnQueryPresetName) {
    ok = OnQueryPresetName(name);
  } else {
    TInputTextQueryOptions o;
    o.Caption = "Save to Preset";
    o.ValueCaption = "Name:";
    o.Text = name;
    QPoint pt = mapToGlobal(QPoint(0, 0));
    ok = InputQuery_Text(o, pt, sp_TopLEft);
    name = o.Text;
  }
  if (!ok) return;
  GradientPresets_Add(GradientList1.Items(), *CurrentGradient, name);
  DrawPresetStrip();
}

void TFormGradients::DeletePreset() {
  if (!CurrentGradient) return;
  const int32_t idx = GradientPresets_ShownIndex(GradientList1.Items(), CurrentGradient->PresetIdx);
  // A negative index means that no preset is shown, so there is nothing to ask about or delete.
  if (idx < 0) return;
  const std::string q = "Are you sure you want to delete this Preset from the list?";
  const bool yes = OnConfirm ? OnConfirm(q)
                             : MessageDlg(q, mtConfirmation, MsgDlgButtons({mbYes, mbNo})) == mrYes;
  if (!yes) return;
  GradientList1.Items().Delete(idx);
  DrawPresetStrip();
}

// Shows the preset that belongs to the gradient's PresetIdx. Without a current gradient it falls
// back to the first preset, and an index of -1, as for an empty list, clears both picture and
// hint.
void TFormGradients::DrawPresetStrip() {
  const int32_t n = GradientList1.Items().Count();
  ToolButton_DeletePreset->setEnabled(n > 0);
  const int32_t idx = CurrentGradient ? GradientPresets_ShownIndex(GradientList1.Items(), CurrentGradient->PresetIdx)
                                      : (n > 0 ? 0 : -1);
  if (idx < 0) {
    Image_CurrentPreset->clear();
    Image_CurrentPreset->setToolTip(QString());
    return;
  }
  const TPrismaCustomColorGradient& g = GradientList1.Items().GetItem(idx)->Gradient();
  Image_CurrentPreset->setPixmap(QPixmap::fromImage(
      PresetPicture(g, std::max(Image_CurrentPreset->width(), 80), Image_CurrentPreset->height())));
  Image_CurrentPreset->setToolTip(QStr(g.Name()));
}

// Runs from the toggled signal of button_Preset, so the button's checked state decides whether the
// list is open. The list box is created on first use and kept, but its rows are rebuilt at each
// opening and so match the current presets.
void TFormGradients::ShowPresetList(bool Down) {
  if (!Down) {
    if (fPresetListBox) fPresetListBox->hide();
    return;
  }
  const int32_t itemH = 2 * Image_CurrentPreset->height();
  if (!fPresetListBox) {
    fPresetListBox = new QListWidget(Panel_Body);
    fPresetListBox->setObjectName(QStringLiteral("fPresetListBox"));
    fPresetListBox->setIconSize(QSize(Image_CurrentPreset->width(), itemH - 4));
    connect(fPresetListBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* It) { ChoosePreset(fPresetListBox->row(It)); });
  }
  fPresetListBox->clear();
  for (int32_t i = 0; i < GradientList1.Items().Count(); ++i) {
    const TPrismaCustomColorGradient& g = GradientList1.Items().GetItem(i)->Gradient();
    auto* it = new QListWidgetItem(
        QIcon(QPixmap::fromImage(PresetPicture(g, Image_CurrentPreset->width(), itemH - 4))), QStr(g.Name()),
        fPresetListBox);
    it->setSizeHint(QSize(Image_CurrentPreset->width(), itemH));
  }
  // With a strip 16 high a row is 32, so five presets need 162 pixels. The panel's height less 8
  // caps this, after which the list scrolls, and an empty list still gets the height of one row.
  const int32_t h = std::min(Panel_Body->height() - 8, itemH * GradientList1.Items().Count() + 2);
  const QPoint at = Image_CurrentPreset->mapTo(Panel_Body, QPoint(0, 0));
  // The box starts at the strip's corner and covers it, leaving the same margin on the right as on
  // the left.
  fPresetListBox->setGeometry(at.x(), at.y(), Panel_Body->width() - 2 * at.x(), std::max(h, itemH));
  fPresetListBox->show();
  fPresetListBox->raise();
}

void TFormGradients::ChoosePreset(int32_t Index) {
  if (!CurrentGradient) return;
  GradientPresets_Take(GradientList1.Items(), Index, *CurrentGradient);
  DrawPresetStrip();
  if (fPresetListBox) fPresetListBox->hide();
  // Unchecking emits toggled, which runs ShowPresetList(false). If the button stayed down, the
  // next click would release it instead of opening the list.
  button_Preset->setChecked(false);
}

// Writes the gradient and the preset list back to their last files; an empty file name skips that
// one. Errors are swallowed without a message, because this runs while the window is being hidden.
void TFormGradients::SaveLastFiles() {
  // Each file on its own: a failure of one must not stop the other.
  try {
    if (CurrentGradient && !LastGradientFile.empty()) CurrentGradient->SaveToFile(LastGradientFile);
  } catch (const std::exception&) {
  }
  try {
    if (!LastGradientListFile.empty()) GradientList1.Items().SaveToFile(LastGradientListFile);
  } catch (const std::exception&) {
  }
}

void TFormGradients::hideEvent(QHideEvent* Event) {
  TZarvo_ToolWindow::hideEvent(Event);
  // Spontaneous hide events come from the window system, for instance on minimising, and do not
  // save. Hiding or closing by the program does.
  if (!Event->spontaneous()) SaveLastFiles();
}
