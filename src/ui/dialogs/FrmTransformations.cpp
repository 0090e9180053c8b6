/*
 * Lets the user try an effect on the active image layer or the background and write it back.
 * launch copies the picture into fFull and a smaller fFitted; moving a slider leads through
 * LinkSliders and RequestPreview to Preview_DoProcess, which works on a copy of one of them and
 * shows it. Apply runs the same routine on fFull and makes the result the next source, so effects
 * chain; CommitOk writes fFull to the project. While the shared flag readingsettings is set, the
 * slider handlers and RefreshPreview do nothing, so code can change controls silently.
 */
#include "FrmTransformations.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "LayerAlphaChannelLogic.h"
#include "PictureLimits.h"
#include "PreviewDialogCommon.h"
#include "ui/main/LongWork.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "effects/pixlib.h"
#include "ui/main/FormMain_ChildForms.h"
#include "ui/main/FormMain_Zarvo.h"
#include "ui/main/InputQueries.h"
#include "ui/main/Slider.h"
#include "ui/main/UICommon.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

namespace {

constexpr const char* kSection = "TFormTransformations";
// Size of the preview box in pixels. The fitted copies are made 5 pixels smaller each way, 415 by
// 335, so they stay inside it.
constexpr int32_t kBoxW = 420, kBoxH = 340;

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The line being drawn for a rotation, painted over the preview (no raster operation needed).
class TLineOverlay : public QWidget {
public:
  explicit TLineOverlay(QWidget* Parent) : QWidget(Parent) {
    // The overlay lies on top of the preview, so mouse events must pass through it to reach the
    // image, where eventFilter handles them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  // Both ends are in the overlay's own coordinates; eventFilter adds the image's position before
  // storing them.
  QPoint From, To;
  bool Shown = false;

protected:
  void paintEvent(QPaintEvent*) override {
    if (!Shown) return;
    QPainter p(this);
    // A solid grey line under a dotted white one keeps the line visible on light and dark pictures
    // alike.
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.drawLine(From, To);
    p.setPen(QPen(QColor(255, 255, 255), 1, Qt::DotLine));
    p.drawLine(From, To);
  }
};

// Makes a 24-bit copy of Src that fits the box and leaves Src untouched. The format is checked
// again after resampling, so the result is 24-bit whatever format the resampler leaves.
void FitCopy(TBitmap& Dest, const TBitmap& Src, int32_t BoxW, int32_t BoxH) {
  Dest.Assign(Src);
  Dest.SetPixelFormat(pf24bit);
  Bitmap_ResampleToFit(Dest, BoxW, BoxH);
  if (Dest.PixelFormat() != pf24bit) Dest.SetPixelFormat(pf24bit);
}

}  // namespace

TFormTransformations::TFormTransformations(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormTransformations"));
  setWindowTitle(QStringLiteral("Transformations"));
  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(4, 4, 4, 4);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Transformations"), this));
  TreeView1 = new QTreeWidget(this);
  TreeView1->setHeaderHidden(true);
  TreeView1->setRootIsDecorated(false);
  TreeView1->setFixedWidth(150);
  // The rows follow a display order that need not match the transformation numbers, so each row
  // carries its number as user data; selection goes by that number, never by the row index.
  for (int32_t n : Transformations_ListOrder()) {
    auto* it = new QTreeWidgetItem(TreeView1, QStringList(QString::fromLatin1(Transformations_Spec(n).Node)));
    it->setData(0, Qt::UserRole, n);
  }
  left->addWidget(TreeView1);
  main->addLayout(left);

  auto* mid = new QVBoxLayout;
  Panel1 = new QLabel(this);
  {
    const TPreviewColumn c = PreviewDialog_MakeColumn(this, mid, Panel1, kBoxW, kBoxH, false);
    SpeedButton1 = c.ActualSize;
    SpeedButton2 = c.Fit;
    ScrollBox1 = c.Box;
    Image1 = c.Image;
  }
  // As a child of the box rather than of the image, the overlay keeps its place and size when the
  // image is panned.
  LineOverlay = new TLineOverlay(ScrollBox1);
  LineOverlay->setGeometry(0, 0, kBoxW, kBoxH);
  main->addLayout(mid);

  auto* right = new QVBoxLayout;
  Panel_Color = new QWidget(this);
  {
    auto* l = new QHBoxLayout(Panel_Color);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(QStringLiteral("Back Color"), Panel_Color));
    Shape_Color = new TColorBoxButton(QString(), Panel_Color);
    Shape_Color->SetColor(0xFFFFFF);
    l->addWidget(Shape_Color);
  }
  Panel_Color->setVisible(false);
  right->addWidget(Panel_Color);
  // A shadow on the background is the back colour darkened: on black nothing of it can show, so
  // its offsets, smoothness and transparence would seem to do nothing.
  Label_ShadowHint = new QLabel(
      QStringLiteral("The shadow darkens the Back Color: on black it cannot show. Choose a lighter Back Color."), this);
  Label_ShadowHint->setWordWrap(true);
  Label_ShadowHint->setVisible(false);
  right->addWidget(Label_ShadowHint);
  for (int32_t i = 0; i < 4; ++i) {
    Panel_Slider[i] = new QWidget(this);
    auto* rl = new QGridLayout(Panel_Slider[i]);
    rl->setContentsMargins(0, 0, 0, 0);
    Labels[i] = new QLabel(QStringLiteral("- +"), Panel_Slider[i]);
    ValueBoxes[i] = new QDoubleSpinBox(Panel_Slider[i]);
    ValueBoxes[i]->setObjectName(QStringLiteral("ValueBox%1").arg(i));
    // A typed number counts once it is whole (Enter or leaving the box); the arrows step at once.
    ValueBoxes[i]->setKeyboardTracking(false);
    ValueBoxes[i]->setDecimals(0);
    ValueBoxes[i]->setRange(-100, 100);
    Sliders[i] = new TLSlider(Panel_Slider[i]);
    Sliders[i]->SetMinValue(-100);
    Sliders[i]->SetMaxValue(100);
    Sliders[i]->SetSliderPos(0);
    Sliders[i]->setMinimumHeight(22);
    // A long caption ("- Bottom Perspective Horz. +") wraps rather than pushing the value out of
    // the column: the value keeps room for its widest number.
    Labels[i]->setWordWrap(true);
    ValueBoxes[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rl->addWidget(Labels[i], 0, 0);
    rl->addWidget(ValueBoxes[i], 0, 1, Qt::AlignRight);
    rl->setColumnStretch(0, 1);
    rl->addWidget(Sliders[i], 1, 0, 1, 2);
    right->addWidget(Panel_Slider[i]);
    const int32_t idx = i;
    // Both slider handlers first carry the move over to the linked sliders, so the preview sees a
    // consistent set. They differ only in the Immediate argument passed to RequestPreview.
    Sliders[i]->OnChanging = [this, idx](TObject*, int32_t&, TSlider) {
      if (readingsettings) return;
      LinkSliders(idx);
      RequestPreview(false);
    };
    Sliders[i]->OnChange = [this, idx](TObject*, int32_t&, TSlider) {
      if (readingsettings) return;
      LinkSliders(idx);
      RequestPreview(true);
    };
    connect(ValueBoxes[i], &QDoubleSpinBox::valueChanged, this, [this, idx](double V) {
      if (readingsettings) return;
      TLSlider* sl = Sliders[idx];
      // The box value is turned into slider units and held to the slider's range. For the angle,
      // 12.5 typed becomes 125. If the slider already stands there, nothing is recomputed.
      const int32_t p = std::clamp<int32_t>(Round(V * BoxScale(idx)), sl->MinValue(), sl->MaxValue());
      if (p == sl->SliderPos()) return;
      sl->SetSliderPos(p);
      LinkSliders(idx);
      RequestPreview(true);
    });
  }
  Panel_SlidersOptions = new QWidget(this);
  {
    auto* l = new QHBoxLayout(Panel_SlidersOptions);
    l->setContentsMargins(0, 0, 0, 0);
    SpeedButton_Rotate_ToVert = new QToolButton(Panel_SlidersOptions);
    SpeedButton_Rotate_ToVert->setText(QStringLiteral("|"));
    SpeedButton_Rotate_ToVert->setToolTip(
        QStringLiteral("Make this Line Vertical (please draw the line on the preview)"));
    SpeedButton_Rotate_ToVert->setCheckable(true);
    SpeedButton_Rotate_ToHorz = new QToolButton(Panel_SlidersOptions);
    SpeedButton_Rotate_ToHorz->setText(QStringLiteral("--"));
    SpeedButton_Rotate_ToHorz->setToolTip(
        QStringLiteral("Make this Line Horizontal (please draw the line on the preview)"));
    SpeedButton_Rotate_ToHorz->setCheckable(true);
    CheckBox_Linked = new QCheckBox(QStringLiteral("Linked"), Panel_SlidersOptions);
    CheckBox_Linked->setChecked(true);
    l->addWidget(SpeedButton_Rotate_ToVert);
    l->addWidget(SpeedButton_Rotate_ToHorz);
    l->addWidget(CheckBox_Linked);
  }
  right->addWidget(Panel_SlidersOptions);
  Panel_Bumping = new QWidget(this);
  {
    auto* l = new QHBoxLayout(Panel_Bumping);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(QStringLiteral("Bumping"), Panel_Bumping));
    UpDown1 = new QSpinBox(Panel_Bumping);
    UpDown1->setRange(0, 100);
    UpDown1->setSingleStep(5);
    UpDown1->setValue(10);
    l->addWidget(UpDown1);
  }
  right->addWidget(Panel_Bumping);
  auto* ar = new QHBoxLayout;
  btnApply = new QPushButton(QStringLiteral("Apply"), this);
  btnApply->setCursor(Qt::PointingHandCursor);
  Button_Reset = new QPushButton(QStringLiteral("Reset"), this);
  ar->addWidget(btnApply);
  ar->addWidget(Button_Reset);
  right->addLayout(ar);
  right->addStretch(1);
  auto* ok = new QHBoxLayout;
  BitBtn2 = new QPushButton(QStringLiteral("Ok"), this);
  BitBtn2->setEnabled(false);
  BitBtn1 = new QPushButton(QStringLiteral("Cancel"), this);
  ok->addWidget(BitBtn2);
  ok->addWidget(BitBtn1);
  right->addLayout(ok);
  main->addLayout(right, 1);

  Timer_RefreshPreview = new QTimer(this);
  Timer_RefreshPreview->setInterval(150);
  connect(Timer_RefreshPreview, &QTimer::timeout, this, [this] {
    // The interval follows the time the previous preview took, with 150 ms as the least: after one
    // of 800 ms the timer waits 800 ms, which leaves the window time to react between renderings.
    Timer_RefreshPreview->setInterval(std::max(150, fLastMs));
    RefreshPreview();
  });
  // itemClicked comes from the user's click only, so the setCurrentItem call in
  // SelectTransformation does not run this handler again.
  connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) {
    const int32_t n = it->data(0, Qt::UserRole).toInt();
    if (n < 0) return;
    changesettings(n);
    RefreshPreview();
  });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { RefreshPreview(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] {
    Image1->clear();
    RefreshPreview();
  });
  connect(UpDown1, &QSpinBox::valueChanged, this, [this] {
    if (!readingsettings) RefreshPreview();
  });
  Shape_Color->OnChange = [this](TObject*) {
    UpdateShadowHint();
    if (!readingsettings) RefreshPreview();
  };
  for (QToolButton* b : {SpeedButton_Rotate_ToVert, SpeedButton_Rotate_ToHorz})
    connect(b, &QToolButton::clicked, this, [this, b] {
      // The two line buttons exclude each other, yet both may be off: a second click on the
      // checked one ends the drawing mode.
      QToolButton* other = b == SpeedButton_Rotate_ToVert ? SpeedButton_Rotate_ToHorz : SpeedButton_Rotate_ToVert;
      other->setChecked(false);
      fStateDrawRotLine = b->isChecked();
      Image1->setCursor(fStateDrawRotLine ? Qt::CrossCursor : Qt::OpenHandCursor);
      // The angle goes back to zero so that the line is drawn on the unrotated picture; the
      // release handler then sets the slider to the measured angle rather than adding to an old
      // one.
      readingsettings = true;
      Sliders[0]->SetSliderPos(0);
      readingsettings = false;
      LinkSliders(0);
      RefreshPreview();
    });
  connect(btnApply, &QPushButton::clicked, this, [this] { Preview_DoApply(); });
  connect(Button_Reset, &QPushButton::clicked, this, [this] { ResetSliders(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { CommitOk(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
}

TFormTransformations::~TFormTransformations() = default;

// Replaces the sources with 24-bit copies, at full size and fitted to the box. A null Alpha stands
// for a picture without a mask; the mask bitmaps are then emptied and fHasAlpha tells the rest of
// the form to skip them.
void TFormTransformations::LoadSources(const TBitmap& Colour, const TBitmap* Alpha) {
  fFull.Assign(Colour);
  if (fFull.PixelFormat() != pf24bit) fFull.SetPixelFormat(pf24bit);
  FitCopy(fFitted, fFull, kBoxW - 5, kBoxH - 5);
  fHasAlpha = Alpha != nullptr;
  if (Alpha) {
    fFullAlpha.Assign(*Alpha);
    if (fFullAlpha.PixelFormat() != pf24bit) fFullAlpha.SetPixelFormat(pf24bit);
    FitCopy(fFittedAlpha, fFullAlpha, kBoxW - 5, kBoxH - 5);
  } else {
    fFullAlpha.SetSize(0, 0);
    fFittedAlpha.SetSize(0, 0);
  }
  // Preview_DoProcess divides by this width, so it is kept at 1 or more even for an empty picture.
  fFullWidth = std::max(1, fFull.Width());
}

void TFormTransformations::launch(int32_t Entry) {
  readingsettings = true;
  // With no stored value, the button's present state is the default.
  const bool zoomed = Reg_ReadInteger(kSection, "zoomed", SpeedButton2->isChecked() ? 1 : 0) == 1;
  (zoomed ? SpeedButton2 : SpeedButton1)->setChecked(true);
  readingsettings = false;
  fOkClicked = false;
  fHasResult = false;
  // Each opening shows the top left of a result larger than the box first.
  fScrollx = fScrolly = 0;
  BitBtn2->setEnabled(false);
  // The totals that Apply adds up must start fresh, or CommitOk would move the layers by the
  // amounts of an earlier session.
  BG_Transformation_Info = TZarvo_BG_Transformation_Info{};
  BG_Transformation_Info_Temp = TZarvo_BG_Transformation_Info{};
  if (CurOutput && CurOutput->Back_BMP()) {
    const int32_t active = CurOutput->ActiveLayer();
    // An image layer is loaded with its alpha as a mask. Index 0, or a layer that holds no image,
    // falls back to the background without a mask, and CommitOk makes the matching choice through
    // fHasAlpha.
    if (active >= 1 && CurOutput->Img_Layer(active)) {
      TBitmap colour, alpha;
      Layer_GetBitmap24(colour, active);
      Layer_AlphaToMaskBitmap(alpha, active, 0);
      LoadSources(colour, &alpha);
    } else {
      LoadSources(*CurOutput->Back_BMP(), nullptr);
    }
  }
  // The window is shown before the controls are set, because LinkSliders asks whether the "Linked"
  // box is visible, and Qt answers no while the window is hidden.
  show();
  WaitAndProcessMessages(false, -1, -1);
  changesettings(Entry);
  RefreshPreview();
}

void TFormTransformations::changesettings(int32_t Entry) {
  if (readingsettings) return;
  // The choice comes before the defaults: it sets the slider ranges to which ResetControls clamps
  // its zeros.
  SelectTransformation(Entry);
  // Each transformation opens at its own defaults, as a new window shows it: a position, a
  // colour or an option left by another (a wave's period, a whirlpool's intensity clamped into
  // the skew's range) would otherwise show up as this one's values.
  ResetControls();
}

void TFormTransformations::ResetControls() {
  // The old flag is kept and put back, so a caller that has already silenced the handlers stays
  // silenced.
  const bool was = readingsettings;
  readingsettings = true;
  Timer_RefreshPreview->stop();
  // Zero, or the nearest value the range allows: a range of 1 to 100 starts at 1, one of -100 to
  // 100 at 0.
  for (TLSlider* s : Sliders) s->SetSliderPos(std::clamp(0, s->MinValue(), s->MaxValue()));
  CheckBox_Linked->setChecked(true);
  UpDown1->setValue(10);
  Shape_Color->SetColor(PaintColor);
  SpeedButton_Rotate_ToVert->setChecked(false);
  SpeedButton_Rotate_ToHorz->setChecked(false);
  fStateDrawRotLine = false;
  Image1->setCursor(Qt::OpenHandCursor);
  UpdateShadowHint();
  readingsettings = was;
  // Slider 0 is the one the others follow if they are linked; this also brings the hint and the
  // number boxes up to date.
  LinkSliders(0);
}

// Marks the row, sets up the controls and leaves the slider positions alone as far as the new
// ranges permit. A negative Entry counts as 0. On return readingsettings is false whatever it was
// before, so a caller that needs it set must set it again.
void TFormTransformations::SelectTransformation(int32_t Entry) {
  Timer_RefreshPreview->stop();
  readingsettings = true;
  if (Entry < 0) Entry = 0;
  for (int32_t i = 0; i < TreeView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = TreeView1->topLevelItem(i);
    if (it->data(0, Qt::UserRole).toInt() == Entry) {
      TreeView1->setCurrentItem(it);
      Panel1->setText(it->text(0));
    }
  }
  // Set before the set-up, since ShowValues and UpdateShadowHint read this member.
  fSelectedTransf = Entry;
  SetupForTransformation(Entry);
  readingsettings = false;
  LinkSliders(0);
}

void TFormTransformations::SetupForTransformation(int32_t N) {
  const TTransformSpec& s = Transformations_Spec(N);
  for (int32_t i = 0; i < 4; ++i) {
    const TTransformSlider& sl = s.Sliders[static_cast<size_t>(i)];
    Panel_Slider[i]->setVisible(sl.Caption != nullptr);
    Labels[i]->setText(sl.Caption ? QString::fromLatin1(sl.Caption) : QString());
    // A slider the transformation hides goes back to how the window first showed it.
    const int32_t lo = sl.Caption ? sl.Min : -100, hi = sl.Caption ? sl.Max : 100;
    // The range changes in three steps so that the minimum never exceeds the maximum in between.
    // Going from -100..100 to 200..500, the minimum first becomes 100, then the maximum 500, and
    // last the minimum 200.
    Sliders[i]->SetMinValue(std::min(lo, Sliders[i]->MaxValue()));
    Sliders[i]->SetMaxValue(hi);
    Sliders[i]->SetMinValue(lo);
    if (!sl.Caption) continue;
    // The first slider of transformation 6 counts in tenths, so its box shows one decimal and
    // steps by 0.1, which is one slider unit. The factor must agree with BoxScale.
    const double scale = N == 6 && i == 0 ? 10.0 : 1.0;
    // A new range can clamp the box's old value and emit valueChanged, which must not reach the
    // slider.
    const QSignalBlocker quiet(ValueBoxes[i]);
    ValueBoxes[i]->setDecimals(scale > 1 ? 1 : 0);
    ValueBoxes[i]->setSingleStep(1.0 / scale);
    ValueBoxes[i]->setRange(sl.Min / scale, sl.Max / scale);
  }
  // The values are written after the ranges; in the other order a box would clamp them to its old
  // limits.
  ShowValues();
  // Transformation 9 needs no back colour when the picture has a mask.
  Panel_Color->setVisible(s.Color && (N != 9 || !fHasAlpha));
  UpdateShadowHint();
  CheckBox_Linked->setVisible(s.Linked);
  SpeedButton_Rotate_ToVert->setVisible(s.LineButtons);
  SpeedButton_Rotate_ToHorz->setVisible(s.LineButtons);
  Panel_SlidersOptions->setVisible(s.Linked || s.LineButtons);
  Panel_Bumping->setVisible(s.Bumping);
}

void TFormTransformations::UpdateShadowHint() {
  // The mask drops the top byte, so only the colour channels decide whether the colour is black.
  Label_ShadowHint->setVisible(fSelectedTransf == 9 && !fHasAlpha && (Shape_Color->Color() & 0xFFFFFF) == 0);
}

// Call this after each change of slider Index. It renews the hint, copies the position to the
// other three sliders when linking is on, and then refreshes the number boxes. For transformation
// 6 a position of 125 gives the hint "12.5".
void TFormTransformations::LinkSliders(int32_t Index) {
  const int32_t p = Sliders[Index]->SliderPos();
  const std::string hint = fSelectedTransf == 6 ? QString::number(p / 10.0, 'f', 1).toStdString() : std::to_string(p);
  Sliders[Index]->SetHint(hint);
  // ResetControls leaves the box checked even for transformations that do not offer linking, so
  // its visibility has to be tested too; otherwise their sliders would all move together.
  if (CheckBox_Linked->isVisible() && CheckBox_Linked->isChecked()) {
    const bool was = readingsettings;
    readingsettings = true;
    for (int32_t k = 0; k < 4; ++k)
      if (k != Index) {
        Sliders[k]->SetSliderPos(p);
        Sliders[k]->SetHint(hint);
      }
    readingsettings = was;
  }
  ShowValues();
}

// Slider units per unit shown in the number box: a position divided by this is the number shown,
// and a typed number times this is the position.
double TFormTransformations::BoxScale(int32_t Index) const { return fSelectedTransf == 6 && Index == 0 ? 10.0 : 1.0; }

// The sliders hold the real values and the boxes mirror them. Signals are blocked so that writing
// a box does not come back as if the user had typed.
void TFormTransformations::ShowValues() {
  for (int32_t k = 0; k < 4; ++k) {
    const QSignalBlocker quiet(ValueBoxes[k]);
    ValueBoxes[k]->setValue(Sliders[k]->SliderPos() / BoxScale(k));
  }
}

void TFormTransformations::ResetSliders() {
  ResetControls();
  RefreshPreview();
}

// Takes the raw slider positions, so the angle is passed on in tenths of a degree.
TTransformParams TFormTransformations::Params() const {
  TTransformParams p;
  p.N = fSelectedTransf;
  for (int32_t i = 0; i < 4; ++i) p.S[static_cast<size_t>(i)] = Sliders[i]->SliderPos();
  p.ShapeColor = Shape_Color->Color();
  p.Bumping = UpDown1->value();
  return p;
}

void TFormTransformations::RequestPreview(bool Immediate) {
  PreviewDialog_Request(Timer_RefreshPreview, Immediate, [this] { RefreshPreview(); });
}

// Runs the chosen effect on copies, so the sources stay as they are. With Apply the full picture
// is processed and kept in fResult; otherwise the outcome goes to the preview, computed on the
// fitted copy or at full size.
void TFormTransformations::Preview_DoProcess(bool Apply) {
  const TTransformParams params = Params();
  if (Apply) {
    // Sized before anything is made: a result past the limits is refused whole.
    const TPoint r = Transformations_ResultSize(fFull.Width(), fFull.Height(), 1.0, params);
    if (!Picture_SizeAllowed(r.X, r.Y, fFull.Width(), fFull.Height())) {
      Dialogs_Ask({}, Picture_TooLargeText(), mtWarning, MsgDlgButtons({mbOK}));
      return;
    }
  }
  // At 1:1 the result is shown at its actual size, unless it would be many times the picture (a
  // long panorama turned): that one is computed on the fitted copy.
  const bool fitted =
      !Apply && (SpeedButton2->isChecked() || !Transformations_PreviewAtActualSize(fFull.Width(), fFull.Height(), params));
  // Kept for PlaceImage, since the fitted copy may be used even while the 1:1 button is checked.
  fShownFitted = fitted;
  TBitmap colour, alpha;
  colour.Assign(fitted ? fFitted : fFull);
  if (fHasAlpha) alpha.Assign(fitted ? fFittedAlpha : fFullAlpha);
  if (colour.Width() < 1 || colour.Height() < 1) return;
  // How much smaller the working copy is than the picture: 415 pixels of 1660 give 0.25. It is
  // passed along with the parameters, whose values refer to the full size.
  const double zoom = fitted ? double(colour.Width()) / fFullWidth : 1.0;
  if (Apply) {
    // The whole picture: beside the window, on the copies made above.
    PreviewDialog_RunLong(this, [&] {
      Transformations_Process(colour, fHasAlpha ? &alpha : nullptr, zoom, params, BG_Transformation_Info_Temp);
    });
  } else {
    TBusyCursor busy;
    Transformations_Process(colour, fHasAlpha ? &alpha : nullptr, zoom, params, BG_Transformation_Info_Temp);
  }
  if (Apply) {
    fResult.Assign(colour);
    if (fHasAlpha) fResultAlpha.Assign(alpha);
    fHasResult = true;
    return;
  }
  // The plain result and mask are kept for the accessors; the checkerboard is drawn only into the
  // separate bitmap for display.
  fPreviewBmp.Assign(colour);
  if (fHasAlpha) fPreviewAlpha.Assign(alpha);
  TBitmap shown;
  if (fHasAlpha) Preview_OverCheckerboard(shown, colour, alpha);
  else shown.Assign(colour);
  // An effect can make the fitted copy outgrow the box, so it is shrunk again with its proportions
  // kept. A result of 500 by 400 is relatively wider than the box and becomes 415 by 332; one of
  // 300 by 670 is taller and becomes 150 by 335.
  if (fitted && (shown.Width() > kBoxW || shown.Height() > kBoxH)) {
    Tmypix pix;
    int32_t w, h;
    if (double(kBoxW) / kBoxH >= double(shown.Width()) / shown.Height()) {
      h = kBoxH - 5;
      w = Round(shown.Width() * double(kBoxH - 5) / shown.Height());
    } else {
      w = kBoxW - 5;
      h = Round(shown.Height() * double(kBoxW - 5) / shown.Width());
    }
    // A very long, thin result could round to a side of zero, hence the least size of 1.
    pix.fastsmoothresize(shown, std::max(1, w), std::max(1, h));
  }
  PreviewDialog_Show(Image1, shown);
}

// Computes and shows the preview at once, then notes how long it took, at least 50 ms, for the
// timer to choose its next interval.
void TFormTransformations::RefreshPreview() {
  if (readingsettings) return;
  QElapsedTimer t;
  t.start();
  Preview_DoProcess(false);
  PlaceImage();
  fLastMs = std::max<int32_t>(50, static_cast<int32_t>(t.elapsed()));
}

void TFormTransformations::PlaceImage() {
  const bool fitted = fShownFitted;
  if (!fitted) {
    // Panned within the picture, as a drag keeps it: a smaller result after a slider moved pulls
    // the view back onto it.
    fScrollx = std::clamp(fScrollx, 0, std::max(0, Image1->width() - kBoxW));
    fScrolly = std::clamp(fScrolly, 0, std::max(0, Image1->height() - kBoxH));
  }
  PreviewDialog_Place(Image1, kBoxW, kBoxH, fitted, fScrollx, fScrolly);
}

void TFormTransformations::Preview_DoApply() {
  Preview_DoProcess(true);
  if (!fHasResult) return;
  // The result becomes the source of the next preview and the next Apply, which is how effects
  // chain.
  LoadSources(fResult, fHasAlpha ? &fResultAlpha : nullptr);
  readingsettings = true;
  // The effect is now part of the source, so its sliders go back to zero; left alone they would
  // show it a second time. A slider whose minimum is above zero keeps its position.
  for (TLSlider* s : Sliders)
    if (s->MinValue() <= 0) s->SetSliderPos(0);
  readingsettings = false;
  SelectTransformation(fSelectedTransf);
  BitBtn2->setEnabled(true);
  // Shifts and angles add up while ratios multiply: ratios of 2 and then 1.5 make 3. This must
  // come before RefreshPreview, which passes the _Temp record to the next processing run.
  BG_Transformation_Info.shiftX += BG_Transformation_Info_Temp.shiftX;
  BG_Transformation_Info.shiftY += BG_Transformation_Info_Temp.shiftY;
  BG_Transformation_Info.Angle += BG_Transformation_Info_Temp.Angle;
  BG_Transformation_Info.ResizeRatioX *= BG_Transformation_Info_Temp.ResizeRatioX;
  BG_Transformation_Info.ResizeRatioY *= BG_Transformation_Info_Temp.ResizeRatioY;
  RefreshPreview();
}

// Writes fFull, the source as the last Apply left it; slider moves previewed since then are not
// included. Without an applied result nothing is written and the window stays open.
void TFormTransformations::CommitOk() {
  if (!fHasResult || !CurOutput || !CurProject) return;
  // The picture, the image layers and the text layers it moves are one undo step.
  TZarvo_UndoStep step;
  const int32_t active = CurOutput->ActiveLayer();
  // The old state is saved before any picture changes. The undo index read right after it is
  // handed to Layers_OffsetAndScale, so the layer moves are tied to the same entry.
  Undo_Save(active, false, false, -1);
  const int32_t head = CurProject->Undo_Idx;
  if (active < 1 || !fHasAlpha) {
    CurOutput->Back_BMP()->Assign(fFull);
    CurOutput->Back_BMP()->SetPixelFormat(pf24bit);
    Output_InvalidateBuilt(Reb_All, -1, -1);
    // Only a changed background moves the other layers, by the shifts and ratios gathered over the
    // Apply steps.
    Layers_OffsetAndScale(BG_Transformation_Info, true, true, head);
  } else {
    TBitmap b;
    b.Assign(fFull);
    // Colour and mask were processed as two bitmaps; they are joined again before the layer takes
    // them.
    Bitmap_SetAlphaFromMask(b, fFullAlpha, AlphaConst);
    Layer_SetBitmap(active, b, true);
  }
  if (OnChildApplyChanges) OnChildApplyChanges(this);
  fOkClicked = true;
  close();
}

// Handles the mouse on the preview image: a drag either draws the line for a rotation or pans the
// picture. Returning true ends the handling of these events; those of other objects go to the base
// class.
bool TFormTransformations::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != Image1) return QWidget::eventFilter(Watched, Event);
  auto* overlay = static_cast<TLineOverlay*>(LineOverlay);
  if (Event->type() == QEvent::MouseButtonPress) {
    fDown = static_cast<QMouseEvent*>(Event)->position().toPoint();
    fMouseDown = true;
    // Panning needs the 1:1 button; the fitted view lies within the box, so there is nothing to
    // scroll.
    fPanning = !fStateDrawRotLine && SpeedButton1->isChecked();
    return true;
  }
  if (Event->type() == QEvent::MouseMove && fMouseDown) {
    const QPoint p = static_cast<QMouseEvent*>(Event)->position().toPoint();
    if (fStateDrawRotLine) {
      fLineEnd = p;
      overlay->From = fDown + Image1->pos();
      overlay->To = p + Image1->pos();
      overlay->Shown = true;
      overlay->raise();
      overlay->update();
    } else if (fPanning) {
      // fDown is not moved along during the drag. Positions are relative to the image, and once it
      // has followed the pointer the same spot lies under it again, so dx and dy hold only the
      // newest movement.
      const int32_t dx = p.x() - fDown.x(), dy = p.y() - fDown.y();
      fScrollx = std::clamp(fScrollx - dx, 0, std::max(0, Image1->width() - kBoxW));
      fScrolly = std::clamp(fScrolly - dy, 0, std::max(0, Image1->height() - kBoxH));
      PlaceImage();
    }
    return true;
  }
  if (Event->type() == QEvent::MouseButtonRelease && fMouseDown) {
    const QPoint p = static_cast<QMouseEvent*>(Event)->position().toPoint();
    fMouseDown = false;
    fPanning = false;
    if (fStateDrawRotLine) {
      overlay->Shown = false;
      overlay->update();
      fLineEnd = QPoint(-1000, -1000);
      // Mode 1 measures the line against the vertical, 0 against the horizontal. It is read before
      // the buttons are unchecked below.
      const int32_t mode = SpeedButton_Rotate_ToVert->isChecked() ? 1 : 0;
      const float r = LineAngle(p.x(), p.y(), fDown.x(), fDown.y(), mode);
      readingsettings = true;
      // Radians become tenths of a degree: 0.1 gives 57, shown as 5.7. The flag keeps the slider's
      // handlers quiet, so the one preview is the call further down.
      Sliders[0]->SetSliderPos(Round(r * 10 * 180 / std::numbers::pi));
      readingsettings = false;
      // A button serves for one line; the next drag pans again unless a button is pressed anew.
      fStateDrawRotLine = false;
      SpeedButton_Rotate_ToVert->setChecked(false);
      SpeedButton_Rotate_ToHorz->setChecked(false);
      Image1->setCursor(Qt::OpenHandCursor);
      LinkSliders(0);
      RefreshPreview();
    }
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TFormTransformations::showEvent(QShowEvent* Event) {
  if (ONChildOpen) ONChildOpen(this);
  QWidget::showEvent(Event);
}

void TFormTransformations::closeEvent(QCloseEvent* Event) {
  // The timer stops first, so no late tick computes a preview from the sources emptied below.
  Timer_RefreshPreview->stop();
  Reg_WriteInteger(kSection, "zoomed", SpeedButton2->isChecked() ? 1 : 0);
  // The full-size and fitted copies can be large, so they are given up while the window is closed;
  // launch loads them again. CommitOk has finished with them before it calls close.
  fFull.SetSize(0, 0);
  fFitted.SetSize(0, 0);
  fFullAlpha.SetSize(0, 0);
  fFittedAlpha.SetSize(0, 0);
  if (OnChildClose) OnChildClose(this);
  QWidget::closeEvent(Event);
}

void TransformationsDialog_Open(TFormMain_Zarvo& Main, int32_t Entry) {
  TFormTransformations* f = Main.Env_CreateGenericChildForm(PreviewDialog_Instance<TFormTransformations>());
  // launch runs on each opening, so a window kept from before starts again from the current
  // output.
  f->launch(Entry);
}

TFormTransformations* TransformationsDialog_Instance() { return PreviewDialog_Instance<TFormTransformations>().data(); }
