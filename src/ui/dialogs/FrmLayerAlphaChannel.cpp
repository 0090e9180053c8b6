/*
 * Edits the alpha of the active layer through one of six operations, with a preview on the way.
 * LoadSources takes the layer's colour and alpha into fColour and fAlpha, and each preview or
 * apply starts from those two again, so operations do not pile up. SelectOperation sets up the
 * panels and slider ranges, Params collects the controls, and ProcessAlpha runs the operation for
 * both RefreshPreview (reduced copy) and DoApply (full size). The flag readingsettings holds
 * previews back while code moves the controls. The sources must be loaded before an operation is
 * selected, because the shape sliders take their ranges from the layer's size.
 */
#include "FrmLayerAlphaChannel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "PreviewDialogCommon.h"
#include "ResizeBtns.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "effects/pixlib.h"
#include "ui/main/FormGradients.h"
#include "ui/main/FormMain_ChildForms.h"
#include "ui/main/FormMain_Zarvo.h"
#include "ui/main/GradientKeyBar.h"
#include "ui/main/InputQueries.h"
#include "ui/main/Slider.h"
#include "ui/main/UICommon.h"

namespace {

constexpr const char* kSection = "TFormLayerAlphaChannel";
// Inner limit for the fitted preview as well as the frame's size: a layer larger than this in
// either direction is reduced in RefreshPreview.
constexpr int32_t kBoxW = 330, kBoxH = 330;
// As an Entry it means no choice by the caller, so Launch keeps the operation restored from the
// settings.
constexpr int32_t kNoOption = -12345;

// Rounds in the current floating-point mode, by default half to even: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Without a working folder (before start-up has set one) the gradient is not kept: never the
// current folder.
std::string GradientFile() { return TempRootFolder.empty() ? std::string() : TempRootFolder + "LastGradient_AlphaChannel.gdt"; }

}  // namespace

TFormLayerAlphaChannel::TFormLayerAlphaChannel(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormLayerAlphaChannel"));
  setWindowTitle(QStringLiteral("Alpha Channel Editor"));
  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(4, 4, 4, 4);
  auto* left = new QVBoxLayout;
  ComboBox1 = new QComboBox(this);
  ComboBox1->setToolTip(QStringLiteral("Select Alpha Channel Filter / Shape"));
  ComboBox1->setMaxVisibleItems(20);
  // The item's index is passed to SelectOperation as the operation number, so this order has to
  // agree with the aco constants.
  for (const char* s : {"Invert", "Fill", "Transparence Gradient", "Feather", "Apply Shape", "Apply Shape From File"})
    ComboBox1->addItem(QString::fromLatin1(s));
  left->addWidget(ComboBox1);
  const char* captions[6] = {"- Feather +", "- Width +", "- Height +", " - Position (x)+", " - Position (y)+", " - Angle +"};
  // Minimum, maximum and start position per slider. They only hold until SelectOperation gives the
  // sliders it uses their own ranges and captions.
  const int32_t ranges[6][3] = {{0, 100, 0}, {-100, 100, 50}, {-100, 100, 50}, {-100, 100, 0}, {-100, 100, 0}, {-180, 180, 0}};
  for (int32_t i = 0; i < 6; ++i) {
    Panel_Slider[i] = new QWidget(this);
    auto* rl = new QGridLayout(Panel_Slider[i]);
    rl->setContentsMargins(0, 0, 0, 0);
    Labels[i] = new QLabel(QString::fromLatin1(captions[i]), Panel_Slider[i]);
    ValueLabels[i] = new QLabel(QStringLiteral("0"), Panel_Slider[i]);
    Sliders[i] = new TLSlider(Panel_Slider[i]);
    Sliders[i]->SetMinValue(ranges[i][0]);
    Sliders[i]->SetMaxValue(ranges[i][1]);
    Sliders[i]->SetSliderPos(ranges[i][2]);
    Sliders[i]->setMinimumHeight(22);
    rl->addWidget(Labels[i], 0, 0);
    rl->addWidget(ValueLabels[i], 0, 1, Qt::AlignRight);
    rl->addWidget(Sliders[i], 1, 0, 1, 2);
    left->addWidget(Panel_Slider[i]);
    // A copy for the lambdas, which run long after the loop variable is gone.
    const int32_t idx = i;
    // While dragging, the preview is requested as not immediate; the change handler below asks for
    // an immediate one. The value labels are not set here but in RefreshPreview, so they change
    // together with the picture.
    Sliders[i]->OnChanging = [this, idx](TObject*, int32_t& p, TSlider) {
      Sliders[idx]->SetHint(std::to_string(p));
      RequestPreview(false);
    };
    Sliders[i]->OnChange = [this, idx](TObject*, int32_t& p, TSlider) {
      Sliders[idx]->SetHint(std::to_string(p));
      RequestPreview(true);
    };
  }
  Panel_AlfaFromFile = new QWidget(this);
  {
    auto* l = new QHBoxLayout(Panel_AlfaFromFile);
    l->setContentsMargins(0, 0, 0, 0);
    BitBtn3 = new QPushButton(QStringLiteral("Choose File.."), Panel_AlfaFromFile);
    CheckBox2 = new QCheckBox(QStringLiteral("Adapt"), Panel_AlfaFromFile);
    l->addWidget(BitBtn3);
    l->addWidget(CheckBox2);
  }
  left->addWidget(Panel_AlfaFromFile);
  Panel_AlfaGeomShape = new QWidget(this);
  {
    auto* l = new QHBoxLayout(Panel_AlfaGeomShape);
    l->setContentsMargins(0, 0, 0, 0);
    TBItem_ShapeOval = new QToolButton(Panel_AlfaGeomShape);
    TBItem_ShapeOval->setText(QStringLiteral("Oval"));
    TBItem_ShapeSquare = new QToolButton(Panel_AlfaGeomShape);
    TBItem_ShapeSquare->setText(QStringLiteral("Square"));
    // Auto-exclusive buttons form a group among siblings of one parent. Both sit in
    // Panel_AlfaGeomShape, so one of them stays down and Params needs to ask only the square one.
    for (QToolButton* b : {TBItem_ShapeOval, TBItem_ShapeSquare}) {
      b->setCheckable(true);
      b->setAutoExclusive(true);
      l->addWidget(b);
    }
    TBItem_ShapeOval->setChecked(true);
  }
  left->addWidget(Panel_AlfaGeomShape);
  Panel_AlfaGradient = new QWidget(this);
  {
    auto* l = new QGridLayout(Panel_AlfaGradient);
    l->setContentsMargins(0, 0, 0, 0);
    GradientBar1 = new TGradientKeyBar(true, Panel_AlfaGradient);
    GradientBar1->setMinimumHeight(24);
    CB_Style = new QComboBox(Panel_AlfaGradient);
    CB_Style->setToolTip(QStringLiteral("Gradient Style / Geometry"));
    for (const char* s : {"Linear", "Lin.Rep.", "Radial", "Rad.Rep.", "Polar", "Diamond", "Diam.Rep.", "Star", "Tapered",
                          "Tap.Rep.", "Spherical", "Hel.Clwise", "Hel.AClwise"})
      CB_Style->addItem(QString::fromLatin1(s));
    Framebuttons1 = new TFrameButtons(Panel_AlfaGradient);
    Framebuttons1->setToolTip(QStringLiteral("Choose The Direction of Gradient"));
    Image_GradientPreview = new TGradientPreviewView(100, 70, Panel_AlfaGradient);
    l->addWidget(GradientBar1, 0, 0, 1, 2);
    l->addWidget(CB_Style, 1, 0, 1, 2);
    l->addWidget(Framebuttons1, 2, 0);
    l->addWidget(Image_GradientPreview, 2, 1);
  }
  left->addWidget(Panel_AlfaGradient);
  Panel_AlfaFill = new QWidget(this);
  {
    auto* l = new QHBoxLayout(Panel_AlfaFill);
    l->setContentsMargins(0, 0, 0, 0);
    CheckBox_ANDMode = new QCheckBox(QStringLiteral("AND Mode"), Panel_AlfaFill);
    l->addWidget(CheckBox_ANDMode);
  }
  left->addWidget(Panel_AlfaFill);
  Panel_AlfaOtherOptions = new QWidget(this);
  {
    auto* l = new QHBoxLayout(Panel_AlfaOtherOptions);
    l->setContentsMargins(0, 0, 0, 0);
    CheckBox_TextureLike = new QCheckBox(QStringLiteral("Texture-like"), Panel_AlfaOtherOptions);
    CheckBox1 = new QCheckBox(QStringLiteral("Invert"), Panel_AlfaOtherOptions);
    l->addWidget(CheckBox_TextureLike);
    l->addWidget(CheckBox1);
  }
  left->addWidget(Panel_AlfaOtherOptions);
  left->addStretch(1);
  main->addLayout(left);
  auto* right = new QVBoxLayout;
  ScrollBox1 = new QFrame(this);
  ScrollBox1->setFixedSize(kBoxW, kBoxH);
  ScrollBox1->setFrameShape(QFrame::Box);
  Image1 = new QLabel(ScrollBox1);
  right->addWidget(ScrollBox1);
  Label_Status = new QLabel(this);
  Label_Status->setWordWrap(true);
  right->addWidget(Label_Status);
  auto* buttons = new QHBoxLayout;
  BitBtn2 = new QPushButton(QStringLiteral("Apply"), this);
  BitBtn1 = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn1);
  right->addLayout(buttons);
  main->addLayout(right);

  Timer_RefreshPreview = new QTimer(this);
  Timer_RefreshPreview->setInterval(150);
  // The interval follows the time the previous refresh took, but not below 150 ms. After a refresh
  // of 400 ms the timer waits 400 ms, which leaves the window time to react to the mouse on large
  // layers.
  connect(Timer_RefreshPreview, &QTimer::timeout, this, [this] {
    Timer_RefreshPreview->setInterval(std::max(150, fLastMs));
    RefreshPreview();
  });

  // Opaque to transparent, previewed in the view whose line carries the end points.
  fAlfaGradient = std::make_unique<TZarvoGradient>(
      std::vector<TColor>{RGB(AlphaConst, AlphaConst, AlphaConst), RGB(AlphaNotConst, AlphaNotConst, AlphaNotConst)},
      Image_GradientPreview);
  fAlfaGradient->SetPreview_ApplyBlend(false);
  GradientBar1->SetGradient(*fAlfaGradient);
  // Registered under this as its key, so that ProcessAlpha and the destructor can remove it again.
  fAlfaGradient->AddListener([this](TObject*) { RefreshPreview(); }, this);
  // The bar edits a gradient of its own; its changes are carried back into fAlfaGradient, the one
  // that ProcessAlpha uses and that is saved.
  GradientBar1->OnChange = [this] { fAlfaGradient->Assign(GradientBar1->Gradient()); };
  // A key's colour is a grey level: the grey picker, preset to 255, at the bar's corner.
  GradientBar1->OnKeyDblClick = [this](int32_t Index) {
    TInputQueryOptions o;
    o.MinValue = 0;
    o.MaxValue = 255;
    o.Increment = 1;
    o.Value = 255;
    // The bar's top left corner in screen coordinates, where the picker is to open.
    QPoint pt = GradientBar1->mapToGlobal(QPoint(0, 0));
    if (!InputQuery_PickGrayscale(o, pt, sp_TopLEft)) return;
    const auto v = static_cast<uint8_t>(std::clamp(Round(o.Value), 0, 255));
    // The key must be selected first, since the value is set on the selected key.
    GradientBar1->SetSelectedKey(Index);
    GradientBar1->SetSelectedValue(static_cast<int32_t>(RGB(v, v, v)));
  };
  // The item order stands for the style values. An index of -1, which Qt reports when nothing is
  // selected, becomes style 0.
  connect(CB_Style, &QComboBox::currentIndexChanged, this,
          [this](int i) { fAlfaGradient->WriteStyle(static_cast<TPrismaColorGradientStyle>(std::max(0, i))); });
  Framebuttons1->OnChanged = [this](TObject*) { ApplyGradientDirection(); };

  // The activated signal comes from the user's choice and not from setCurrentIndex, so
  // SelectOperation can set the box itself without being called again.
  connect(ComboBox1, &QComboBox::activated, this, [this](int i) {
    SelectOperation(i);
    RefreshPreview();
  });
  auto refresh = [this] { RefreshPreview(); };
  // Connected to clicked, which setChecked does not emit; a button set by code starts no preview.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{CheckBox1, CheckBox2, CheckBox_TextureLike,
                                                                     CheckBox_ANDMode, TBItem_ShapeOval,
                                                                     TBItem_ShapeSquare})
    connect(b, &QAbstractButton::clicked, this, refresh);
  connect(BitBtn3, &QPushButton::clicked, this, [this] {
    std::string f;
    if (OnChooseShapeFile)
      f = OnChooseShapeFile();
    else
      f = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(Folder_Shapes)).toStdString();
    // An empty name means the choice was cancelled: the last file and folder stay.
    if (f.empty()) return;
    Shapes_LastFileName = f;
    // The folder is kept with a closing slash: /a/b/star.png gives /a/b/. The next file dialog
    // starts there, and AlphaChannel_LoadShape gets it too.
    Folder_Shapes = std::filesystem::path(f).parent_path().string() + "/";
    RefreshPreview();
  });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { DoApply(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });

  LoadSources();
  readingsettings = true;
  SelectOperation(0);
  readingsettings = false;
}

// The listener captures this, so it goes before the members do. The gradient itself is destroyed
// ahead of the child widgets, which the QWidget base deletes last, so the preview view it was
// given still exists at that point.
TFormLayerAlphaChannel::~TFormLayerAlphaChannel() {
  if (fAlfaGradient) fAlfaGradient->RemoveListener(this);
}

void TFormLayerAlphaChannel::ShowMessageText(const std::string& Msg) {
  if (OnShowMessage)
    OnShowMessage(Msg);
  else
    ShowMessage(Msg);
}

// Returns without touching the bitmaps when there is no output, the active index is below 1 or the
// layer has no image. In a new dialog they are then still empty, and RefreshPreview and DoApply
// take a width below 1 as nothing to work on.
void TFormLayerAlphaChannel::LoadSources() {
  if (!CurOutput) return;
  const int32_t active = CurOutput->ActiveLayer();
  if (active < 1 || !CurOutput->Img_Layer(active)) return;
  Layer_GetBitmap24(fColour, active);
  Layer_AlphaToMaskBitmap(fAlpha, active, 0);
  // ProcessAlpha expects the alpha as 24-bit grey, and the preview and the join take it in that
  // form too.
  fAlpha.SetPixelFormat(pf24bit);
}

void TFormLayerAlphaChannel::loadformsettings() {
  // Held during the load, so that a change notice from the gradient or its bar does not draw a
  // preview of half-restored settings.
  readingsettings = true;
  try {
    if (!GradientFile().empty() && std::filesystem::exists(GradientFile())) {
      fAlfaGradient->LoadFromFile(GradientFile(), 0);
      GradientBar1->SetGradient(*fAlfaGradient);
    }
  } catch (const std::exception&) {
    // A damaged gradient file leaves the gradient as created.
  }
  const int32_t last = Reg_ReadInteger(kSection, "Last_Entry", ComboBox1->currentIndex());
  // Must be cleared before the next line: SelectOperation returns at once while the flag is set,
  // and the stored operation would be lost.
  readingsettings = false;
  // A stored number outside 0 to 5 is ignored and the present operation stays.
  if (last >= 0 && last < 6) SelectOperation(last);
}

// Keeps the gradient and the operation number; slider positions are not stored, as SelectOperation
// sets them afresh. A failed write of the gradient is swallowed so that closing goes on, and the
// number is still written.
void TFormLayerAlphaChannel::saveformsettings() {
  try {
    if (!GradientFile().empty()) fAlfaGradient->SaveToFile(GradientFile());
  } catch (const std::exception&) {
  }
  Reg_WriteInteger(kSection, "Last_Entry", fSelectedOp);
}

void TFormLayerAlphaChannel::Launch(int32_t Entry) {
  // The layer as it is now: the instance is kept between openings.
  LoadSources();
  // Comes after LoadSources because selecting the stored operation reads the layer's width and
  // height for the slider ranges.
  loadformsettings();
  show();
  // An explicit entry wins over the restored one. SelectOperation draws nothing itself, hence the
  // refresh that follows.
  if (Entry != kNoOption) SelectOperation(Entry);
  RefreshPreview();
}

// Hides every panel, then shows and resets those of the chosen operation, so switching always
// starts from that operation's default positions. Numbers outside 0 to 5, and calls while
// readingsettings is set, change nothing.
void TFormLayerAlphaChannel::SelectOperation(int32_t Op) {
  if (readingsettings || Op == kNoOption || Op < 0 || Op > 5) return;
  // Drops a preview still waiting for the former operation.
  Timer_RefreshPreview->stop();
  // The slider changes below would otherwise each request a preview through their handlers.
  readingsettings = true;
  fSelectedOp = Op;
  ComboBox1->setCurrentIndex(Op);
  for (QWidget* p : Panel_Slider) p->setVisible(false);
  for (QWidget* p : {Panel_AlfaFill, Panel_AlfaGradient, Panel_AlfaFromFile, Panel_AlfaGeomShape, Panel_AlfaOtherOptions})
    p->setVisible(false);
  auto set = [this](int32_t i, const char* caption, int32_t min, int32_t max, int32_t pos) {
    Labels[i]->setText(QString::fromLatin1(caption));
    // The range is set before the position, so that the position is not measured against the
    // former operation's limits.
    Sliders[i]->SetMinValue(min);
    Sliders[i]->SetMaxValue(max);
    Sliders[i]->SetSliderPos(pos);
  };
  // At least 1, so that the ranges are not empty before a layer is loaded. A layer of 640 by 480
  // gives a width slider from 0 to 640 standing at 320 and a height slider from 0 to 480 at 240.
  const int32_t w = std::max(1, fColour.Width()), h = std::max(1, fColour.Height());
  switch (Op) {
    case acoFill:
      Panel_Slider[0]->setVisible(true);
      Panel_AlfaFill->setVisible(true);
      set(0, "- Transparence +", 0, 100, 100);
      break;
    case acoGradient:
      // Slider 0 stays hidden here but is still put at 100, because Params hands on its position
      // whether it is visible or not.
      Panel_AlfaFill->setVisible(true);
      Panel_AlfaGradient->setVisible(true);
      set(0, "- Transparence +", 0, 100, 100);
      break;
    case acoFeather:
      Panel_Slider[0]->setVisible(true);
      set(0, "- Feather Size +", 0, 100, 100);
      break;
    case acoShape:
    // Both shape operations share the sliders and options and differ in the panel that names the
    // shape. Slider 5 serves as the fade amount here.
    case acoShapeFromFile:
      (Op == acoShape ? Panel_AlfaGeomShape : Panel_AlfaFromFile)->setVisible(true);
      Panel_AlfaFill->setVisible(true);
      Panel_AlfaOtherOptions->setVisible(true);
      for (QWidget* p : Panel_Slider) p->setVisible(true);
      set(0, "- Amount +", 0, 100, 100);
      set(1, "- Width +", 0, w, w / 2);
      set(2, "- Height +", 0, h, h / 2);
      set(3, " - Position (x)+", 0, w, w / 2);
      set(4, " - Position (y)+", 0, h, h / 2);
      set(5, "- Fade Amount +", 0, 100, 0);
      break;
    default: break;
  }
  for (int32_t i = 0; i < 6; ++i) ValueLabels[i]->setText(QString::number(Sliders[i]->SliderPos()));
  readingsettings = false;
}

// Reads the controls into plain values. All six slider positions go along, also those of hidden
// sliders; what each one means depends on Op.
TAlphaChannelParams TFormLayerAlphaChannel::Params() const {
  TAlphaChannelParams p;
  p.Op = fSelectedOp;
  for (int32_t i = 0; i < 6; ++i) p.S[static_cast<size_t>(i)] = Sliders[i]->SliderPos();
  p.ANDMode = CheckBox_ANDMode->isChecked();
  p.TextureLike = CheckBox_TextureLike->isChecked();
  p.Invert = CheckBox1->isChecked();
  p.Adapt = CheckBox2->isChecked();
  p.Square = TBItem_ShapeSquare->isChecked();
  return p;
}

// Changes Alpha in place. Zoom is the size of Alpha relative to the layer, 1 for the real apply
// and less for a reduced preview, so that sizes given in layer pixels can be scaled. On failure
// the reason is in fLastError for the caller to show.
bool TFormLayerAlphaChannel::ProcessAlpha(TBitmap& Alpha, double Zoom) {
  TBitmap shape;
  if (fSelectedOp == acoShapeFromFile) {
    std::string error;
    // Loaded before the wait cursor is set, so this early return has no cursor to restore.
    if (!AlphaChannel_LoadShape(Shapes_LastFileName, Folder_Shapes, Folder_Brushes, shape, error)) {
      fLastError = error;
      return false;
    }
  }
  // Qt stacks override cursors: both ways out below must restore once, or the wait cursor would
  // stay.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    // While the operation works with the gradient, a change notice would call RefreshPreview and
    // through it this method again. The listener is therefore taken off and put back on success
    // and in the handler alike.
    fAlfaGradient->RemoveListener(this);
    AlphaChannel_Operate(Alpha, Zoom, Params(), fSelectedOp == acoShapeFromFile ? &shape : nullptr, fAlfaGradient.get());
    fAlfaGradient->AddListener([this](TObject*) { RefreshPreview(); }, this);
  } catch (const std::exception& e) {
    fAlfaGradient->AddListener([this](TObject*) { RefreshPreview(); }, this);
    QApplication::restoreOverrideCursor();
    fLastError = e.what();
    return false;
  }
  QApplication::restoreOverrideCursor();
  return true;
}

void TFormLayerAlphaChannel::RefreshPreview() {
  if (readingsettings || fColour.Width() < 1) return;
  QElapsedTimer t;
  t.start();
  for (int32_t i = 0; i < 6; ++i) ValueLabels[i]->setText(QString::number(Sliders[i]->SliderPos()));
  fLastError.clear();
  TBitmap colour, alpha;
  // The operation writes into its bitmap, so it gets a copy and fAlpha stays as loaded.
  colour.Assign(fColour);
  alpha.Assign(fAlpha);
  double zoom = 1;
  const int32_t w = colour.Width(), h = colour.Height();
  if (w > kBoxW || h > kBoxH) {
    Tmypix pix;
    int32_t nw, nh;
    // The side that exceeds the box more decides the scale. A layer of 1000 by 500 becomes 330 by
    // 165 with zoom 0.33; one of 300 by 660 becomes 150 by 330 with zoom 0.5. The lower limit of 1
    // keeps a very thin layer from rounding to nothing.
    if (double(h) / kBoxH >= double(w) / kBoxW) {
      nw = std::max(1, Round(double(kBoxH) * w / h));
      nh = kBoxH;
      zoom = double(kBoxH) / h;
    } else {
      nw = kBoxW;
      nh = std::max(1, Round(double(kBoxW) * h / w));
      zoom = double(kBoxW) / w;
    }
    // Both bitmaps get the same size, since they are combined pixel by pixel afterwards.
    pix.fastresize(colour, nw, nh);
    pix.fastresize(alpha, nw, nh);
  }
  // After a failure the alpha as loaded is shown if its width matches the preview copy. Otherwise
  // the fitted copy stays, as the full-size alpha would not match the reduced colour.
  if (!ProcessAlpha(alpha, zoom)) alpha.Assign(fAlpha.Width() == alpha.Width() ? fAlpha : alpha);
  // Empty after a success, which clears an earlier message.
  Label_Status->setText(QString::fromStdString(fLastError));
  fPreviewAlpha.Assign(alpha);
  TBitmap shown;
  Preview_OverCheckerboard(shown, colour, alpha);
  PreviewDialog_Show(Image1, shown);
  // The whole layer always fits the box.
  PreviewDialog_Place(Image1, kBoxW, kBoxH, true, 0, 0);
  // Covers the whole refresh with fitting and drawing, and paces the timer.
  fLastMs = std::max<int32_t>(50, static_cast<int32_t>(t.elapsed()));
}

void TFormLayerAlphaChannel::RequestPreview(bool Immediate) {
  if (readingsettings) return;
  PreviewDialog_Request(Timer_RefreshPreview, Immediate, [this] { RefreshPreview(); });
}

// Turns the chosen direction into a start and an end point on the preview view. The far ends lie a
// grip size and one pixel inside the edge: for a width of 100 and a grip of 10, x runs from 0 to
// 89. The straight directions keep the other coordinate at the middle, 50 in this case.
void TFormLayerAlphaChannel::ApplyGradientDirection() {
  const int32_t W = Image_GradientPreview->Width(), H = Image_GradientPreview->Height();
  const int32_t g = Image_GradientPreview->GripSize();
  TPoint s, e;
  switch (Framebuttons1->mode()) {
    case fbm_topleft: s = {0, 0}, e = {W - g - 1, H - g - 1}; break;
    case fbm_topright: s = {W - g - 1, 0}, e = {0, H - g - 1}; break;
    case fbm_bottomleft: s = {0, H - g - 1}, e = {W - g - 1, 0}; break;
    case fbm_bottomright: s = {W - g - 1, H - g - 1}, e = {0, 0}; break;
    case fbm_top: s = {W / 2, 0}, e = {W / 2, H - g - 1}; break;
    case fbm_bottom: s = {W / 2, H - g - 1}, e = {W / 2, 0}; break;
    case fbm_right: s = {W - g - 1, H / 2}, e = {0, H / 2}; break;
    case fbm_left: s = {0, H / 2}, e = {W - g - 1, H / 2}; break;
    // Any other mode leaves the present line alone.
    default: return;
  }
  // The line is set before the gradient is told, so that the notice concerns the new points.
  Image_GradientPreview->SetLine(s, e);
  fAlfaGradient->Handle_PreviewPointsChanged(this);
}

// Runs the operation again on the full-size alpha instead of enlarging the preview, so the result
// does not suffer from the reduction.
void TFormLayerAlphaChannel::DoApply() {
  if (!CurOutput || fColour.Width() < 1) return;
  const int32_t active = CurOutput->ActiveLayer();
  if (active < 1) return;
  fLastError.clear();
  TBitmap alpha;
  alpha.Assign(fAlpha);
  if (!ProcessAlpha(alpha, 1.0)) {
    // The alpha stays as it was; the user is told why.
    ShowMessageText(fLastError);
    return;
  }
  TBitmap result;
  AlphaChannel_Join(result, fColour, alpha);
  // Saved before the layer is replaced, so that undo brings back the former state. A failed
  // operation has returned by now and leaves no undo step.
  Undo_Save(active, false, false, -1);
  Layer_SetBitmap(active, result, true);
  if (OnChildApplyChanges) OnChildApplyChanges(this);
  close();
}

void TFormLayerAlphaChannel::showEvent(QShowEvent* Event) {
  if (ONChildOpen) ONChildOpen(this);
  QWidget::showEvent(Event);
}

// Apply and Cancel both end here through close(), so the operation and the gradient are remembered
// after a cancel as well. The timer stops first, so that no preview is drawn for a closed window.
void TFormLayerAlphaChannel::closeEvent(QCloseEvent* Event) {
  Timer_RefreshPreview->stop();
  saveformsettings();
  if (OnChildClose) OnChildClose(this);
  QWidget::closeEvent(Event);
}

// The dialog is created or reused by the main form; Launch then reloads the layer, which makes a
// reused dialog fit the present picture.
void LayerAlphaChannel_Open(TFormMain_Zarvo& Main, int32_t Entry) {
  TFormLayerAlphaChannel* f = Main.Env_CreateGenericChildForm(PreviewDialog_Instance<TFormLayerAlphaChannel>());
  f->Launch(Entry);
}

TFormLayerAlphaChannel* LayerAlphaChannel_Instance() { return PreviewDialog_Instance<TFormLayerAlphaChannel>().data(); }
