/*
 * Keeps the size, percentage, resolution and unit controls in step with the background bitmap of
 * CurOutput, and rescales that bitmap or changes its canvas on Apply. Each fresh showing passes
 * through Reset, which reads the project's size and resolution, sets the limits and then lays the
 * stored settings over the defaults. A change in a size box runs its handler, which first brings
 * the value back within its limit and then sets the linked boxes with their signals blocked, so
 * that the handlers do not set each other off. The pixel size reaches the picture in BitBtn1Click,
 * whereas the resolution is written to the project while it is typed and is put back by
 * BitBtn2Click. Closing stores the settings once per showing.
 */
#include "FrmResize.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "PictureLimits.h"
#include "ResizeRescaleLogic.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "imaging/core/PxUtils.h"
#include "ui/main/InputQueries.h"
#include "ui/main/ScreenAdjust.h"

namespace {

// LoadSettings and SaveSettings must use the same section: under another name the stored choices
// would no longer be found.
constexpr const char* kSection = "TFormResizeRescale";
// What the width and height boxes take while typing, past any allowed size.
constexpr int32_t kTypedSideMax = 9999999;

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The
// rounded value has to fit in 32 bits, since the cast does not check it.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The destructor takes the cursor back on every way out of the block, an exception included. Qt
// stacks override cursors, so each set needs exactly one restore.
struct THourglass {
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// A spin box's value set from code without running its change handler.
void SetQuietly(QSpinBox* S, int32_t V) {
  // The blocker lasts until the function returns and then puts back the former state. The box
  // still clamps V to its own range, so the value held afterwards may differ from V.
  const QSignalBlocker b(S);
  S->setValue(V);
}

// Prints two decimals and strips from the right: 12.50 becomes "12.5", and 12.00 becomes "12." and
// then "12".
std::string FormatHashes(double v) {
  // "###0.##": up to two decimals, no trailing zeros.
  char buf[64];
  // The fixed two decimals guarantee a decimal point, which stops the stripping of zeros: 100 is
  // printed as "100.00" and ends as "100", not "1".
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

// Builds all the controls first and connects them last, so the ranges and ticks set on the way run
// no handler. No project value is read here; Reset does that at each showing.
TFormResizeRescale::TFormResizeRescale(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName(QStringLiteral("FormResizeRescale"));
  setWindowTitle(QStringLiteral("Resize.."));
  // The main window keeps the one dialog; each showing starts afresh from the project.
  setAttribute(Qt::WA_DeleteOnClose, false);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto* pRescale = new QWidget;
  pRescale->setObjectName(QStringLiteral("TabSheet_Rescale"));
  auto* pCanvas = new QWidget;
  pCanvas->setObjectName(QStringLiteral("TabSheet_Canvas"));
  // The order of the two pages carries meaning: BitBtn1Click takes index 0 as rescaling and
  // anything above it as a canvas change.
  PageControl1->addTab(pRescale, QStringLiteral("Rescale Project"));
  PageControl1->addTab(pCanvas, QStringLiteral("Change Canvas size"));

  Combo_Resample = new QComboBox(pRescale);
  Combo_Resample->setObjectName(QStringLiteral("Combo_Resample"));
  // The position in this list is the method itself: it is stored as "ResampleFilter", compared
  // with the rm_ constants and handed to ResizeRescale_Resample. Items must not be reordered or
  // inserted in between.
  Combo_Resample->addItems({QStringLiteral("None"), QStringLiteral("Linear"), QStringLiteral("Bilinear"),
                            QStringLiteral("Bicubic"), QStringLiteral("Lanczos"),
                            QStringLiteral("ZL Quality Enlargement"), QStringLiteral("Mitchell"),
                            QStringLiteral("Bell"), QStringLiteral("Bspline ")});
  CheckBox_SuggestResample = new QCheckBox(QStringLiteral("Suggest Best Method"), pRescale);
  CheckBox_SuggestResample->setObjectName(QStringLiteral("CheckBox_SuggestResample"));
  CheckBox_SuggestResample->setChecked(true);
  auto* rl = new QFormLayout(pRescale);
  rl->addRow(QStringLiteral("Resampling Method"), Combo_Resample);
  rl->addRow(CheckBox_SuggestResample);

  Framebuttons1 = new TFrameButtons(pCanvas);
  Framebuttons1->setToolTip(QStringLiteral("Choose in which direction the canvas will be resized"));
  auto* cl = new QHBoxLayout(pCanvas);
  cl->addStretch(1);
  cl->addWidget(Framebuttons1);
  cl->addStretch(1);

  PageControl2 = new QTabWidget(this);
  PageControl2->setObjectName(QStringLiteral("PageControl2"));
  auto* pScreen = new QWidget;
  auto* pPrinted = new QWidget;
  PageControl2->addTab(pScreen, QStringLiteral("Screen"));
  PageControl2->addTab(pPrinted, QStringLiteral("Printed"));
  auto spin = [](QWidget* P, const char* Name, int Lo, int Hi) {
    auto* s = new QSpinBox(P);
    s->setObjectName(QString::fromLatin1(Name));
    s->setRange(Lo, Hi);
    // With keyboard tracking valueChanged comes at each keystroke, so the linked boxes, the
    // percentage and the printed size follow while a number is still being typed.
    s->setKeyboardTracking(true);
    return s;
  };
  // The boxes take every digit typed; a value past what the picture allows is brought back to the
  // largest allowed and the note below says so, never cut to its first digits.
  Edit1 = spin(pScreen, "Edit1", 1, kTypedSideMax);
  Edit2 = spin(pScreen, "Edit2", 1, kTypedSideMax);
  Edit3 = spin(pScreen, "Edit3", 1, 10000);
  CheckBox1 = new QCheckBox(QStringLiteral("Keep aspect ratio"), pScreen);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setChecked(true);
  Label_Percent = new QLabel(QStringLiteral("%"), pScreen);
  auto* sl = new QGridLayout(pScreen);
  sl->addWidget(new QLabel(QStringLiteral("Width (px)"), pScreen), 0, 0);
  sl->addWidget(Edit1, 0, 1);
  sl->addWidget(new QLabel(QStringLiteral("Height (px)"), pScreen), 1, 0);
  sl->addWidget(Edit2, 1, 1);
  sl->addWidget(Edit3, 2, 1);
  sl->addWidget(Label_Percent, 2, 2);
  sl->addWidget(CheckBox1, 3, 0, 1, 3);
  Label_Limit = new QLabel(pScreen);
  Label_Limit->setObjectName(QStringLiteral("Label_Limit"));
  Label_Limit->setWordWrap(true);
  Label_Limit->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for the limit's words from the start, so that the dialog does not jump when they come.
  Label_Limit->setMinimumHeight(3 * Label_Limit->fontMetrics().lineSpacing() + 2);
  sl->addWidget(Label_Limit, 4, 0, 1, 3);

  Edit4 = spin(pPrinted, "Edit4", 10, 1000);
  CB_Unit = new QComboBox(pPrinted);
  CB_Unit->setObjectName(QStringLiteral("CB_Unit"));
  // The index goes as the unit to the ResizeRescale_ functions and into the settings, so the order
  // has to match the ru_ constants.
  CB_Unit->addItems({QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("inches")});
  Lab_RealSizemm = new QLabel(pPrinted);
  Lab_RealSizemm->setObjectName(QStringLiteral("Lab_RealSizemm"));
  Lab_RealSizemm->setToolTip(QStringLiteral("Printed Size"));
  // A label has no click signal; eventFilter watches for the mouse release and opens the same
  // query as the button.
  Lab_RealSizemm->installEventFilter(this);
  button_editPrintsize = new QPushButton(QStringLiteral("Set Size.."), pPrinted);
  button_editPrintsize->setObjectName(QStringLiteral("button_editPrintsize"));
  button_editPrintsize->setToolTip(QStringLiteral("Press to edit printed size directly"));
  auto* pl = new QGridLayout(pPrinted);
  pl->addWidget(new QLabel(QStringLiteral(" Resolution (ppi):"), pPrinted), 0, 0);
  pl->addWidget(Edit4, 0, 1);
  pl->addWidget(CB_Unit, 1, 0);
  pl->addWidget(Lab_RealSizemm, 1, 1);
  pl->addWidget(button_editPrintsize, 2, 1);

  BitBtn1 = new QPushButton(QStringLiteral("Apply"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* bl = new QHBoxLayout;
  bl->addStretch(1);
  bl->addWidget(BitBtn1);
  bl->addWidget(BitBtn2);
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl1);
  main->addWidget(PageControl2);
  main->addLayout(bl);

  SR_AdjustForm(this, 340, 360, false, false);

  connect(Edit1, &QSpinBox::valueChanged, this, [this] { Edit1Change(); });
  connect(Edit2, &QSpinBox::valueChanged, this, [this] { Edit2Change(); });
  connect(Edit3, &QSpinBox::valueChanged, this, [this] { Edit3Change(); });
  connect(Edit4, &QSpinBox::valueChanged, this, [this] { Edit4Change(); });
  // One percentage cannot describe two independent sides, so it is hidden while the ratio is free.
  // The sizes already entered stay as they are; the new limits and the link take effect with the
  // next change of a box.
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool On) {
    Edit3->setVisible(On);
    Label_Percent->setVisible(On);
    UpdateRanges();
  });
  connect(CB_Unit, &QComboBox::currentIndexChanged, this, [this] { UpdatePrintedSize(); });
  // This listens to clicked, not toggled, so the tick set by LoadSettings does not replace the
  // stored method with a suggested one.
  connect(CheckBox_SuggestResample, &QCheckBox::clicked, this, [this] { SuggestResample(); });
  connect(button_editPrintsize, &QPushButton::clicked, this, [this] { button_editPrintsizeClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

TFormResizeRescale::~TFormResizeRescale() = default;

// Width of the background as it is now, or 1 when there is no output or no bitmap. It is at least
// 1 because the handlers divide by it.
int32_t TFormResizeRescale::W0() const {
  return CurOutput && CurOutput->Back_BMP() ? std::max(1, CurOutput->Back_BMP()->Width()) : 1;
}

// Height under the same rule as W0: at least 1, as Edit2Change divides by it.
int32_t TFormResizeRescale::H0() const {
  return CurOutput && CurOutput->Back_BMP() ? std::max(1, CurOutput->Back_BMP()->Height()) : 1;
}

void TFormResizeRescale::SetPage(int32_t Page) { PageControl1->setCurrentIndex(Page); }

// Each read falls back on what the control shows, except the unit, which falls back on
// centimetres. The starting values must therefore be set before this call, as Reset does.
void TFormResizeRescale::LoadSettings() {
  CheckBox_SuggestResample->setChecked(Reg_ReadBool(kSection, "SuggestResample", CheckBox_SuggestResample->isChecked()));
  const int32_t f = Reg_ReadInteger(kSection, "ResampleFilter", Combo_Resample->currentIndex());
  // -1 is Qt's "nothing selected" and is accepted; an index past the list, as from a damaged
  // settings entry, leaves the control alone.
  if (f >= -1 && f < Combo_Resample->count()) Combo_Resample->setCurrentIndex(f);
  const int32_t u = Reg_ReadInteger(kSection, "Units", ru_cm);
  if (u >= -1 && u < CB_Unit->count()) CB_Unit->setCurrentIndex(u);
  Framebuttons1->Writemode(Reg_ReadInteger(kSection, "ResizeCropDirection", Framebuttons1->mode()));
}

void TFormResizeRescale::SaveSettings() {
  TRegistryBatch settings;
  Reg_WriteBool(kSection, "SuggestResample", CheckBox_SuggestResample->isChecked());
  Reg_WriteInteger(kSection, "ResampleFilter", Combo_Resample->currentIndex());
  Reg_WriteInteger(kSection, "Units", CB_Unit->currentIndex());
  Reg_WriteInteger(kSection, "ResizeCropDirection", static_cast<int32_t>(Framebuttons1->mode()));
}

// Horizontal and vertical resolution are taken apart, since a project may hold two different ones.
// Without a project the typed resolution serves for both.
void TFormResizeRescale::UpdatePrintedSize() {
  const int32_t rx = CurProject ? CurProject->userxpixperinch : Edit4->value();
  const int32_t ry = CurProject ? CurProject->userypixperinch : Edit4->value();
  Lab_RealSizemm->setText(
      QString::fromStdString(ResizeRescale_PrintedSize(Edit1->value(), Edit2->value(), rx, ry, CB_Unit->currentIndex())));
}

// Passes the present size, the size entered and the current method on, and selects the method that
// comes back. With the box unticked the user's own choice stands.
void TFormResizeRescale::SuggestResample() {
  if (!CheckBox_SuggestResample->isChecked()) return;
  Combo_Resample->setCurrentIndex(
      ResizeRescale_SuggestMethod(W0(), H0(), Edit1->value(), Edit2->value(), Combo_Resample->currentIndex()));
}

// A value within Max also clears the note left by an earlier correction, so the note shown belongs
// to the latest change.
bool TFormResizeRescale::KeepWithin(QSpinBox* Edit, int32_t Max) {
  if (Edit->value() <= Max) {
    Label_Limit->clear();
    return false;
  }
  // Set quietly, because the handler that called this goes on with the corrected value itself; a
  // signal here would run that handler a second time inside the first.
  SetQuietly(Edit, Max);
  const bool linked = CheckBox1->isChecked();
  // The other box still holds its old value at this moment, so the pair for the note is worked out
  // here: with the ratio kept from the corrected side, otherwise from the other box as it stands.
  const int32_t w = Edit == Edit1 ? Max : Edit == Edit2 && linked ? ResizeRescale_LinkedSide(Max, H0(), W0()) : Edit1->value();
  const int32_t h = Edit == Edit2 ? Max : Edit == Edit1 && linked ? ResizeRescale_LinkedSide(Max, W0(), H0()) : Edit2->value();
  Label_Limit->setText(QString::fromStdString(Picture_TooLargeText()) +
                       (Edit == Edit3 ? QStringLiteral(" Kept at %1 %.").arg(Max)
                                      : QStringLiteral(" Kept at %1 x %2 pixels.").arg(w).arg(h)));
  // A narrower dialog than the words were given room for grows to show them whole.
  const int need = Label_Limit->heightForWidth(Label_Limit->width());
  // The minimum height only grows. The layout is activated at once so that the taller note gets
  // its room now and not at a later layout pass.
  if (need > Label_Limit->minimumHeight()) {
    Label_Limit->setMinimumHeight(need);
    if (layout()) layout()->activate();
  }
  return true;
}

// The limit comes first, since everything after it is derived from the width. For an 800 x 600
// picture a width of 400 gives a height of 600 * 400 / 800 = 300 and 50 %.
void TFormResizeRescale::Edit1Change() {
  KeepWithin(Edit1, fMaxW);
  const int32_t W = Edit1->value();
  // Multiplying as double avoids both a 32-bit overflow and a lost fraction: at 800 x 600 a width
  // of 401 gives 300.75 and so 301.
  if (CheckBox1->isChecked()) SetQuietly(Edit2, RoundEven(static_cast<double>(H0()) * W / W0()));
  UpdatePrintedSize();
  // The percentage box starts at 1, so a width of 1 out of 800, which rounds to 0 %, is shown as 1
  // %.
  SetQuietly(Edit3, RoundEven(static_cast<double>(W) / W0() * 100));
  SuggestResample();
}

// The percentage comes from the width that would belong to this height, even when the ratio is
// free and Edit1 keeps its own value: at 800 x 600 a height of 300 gives 400 and so 50 %.
void TFormResizeRescale::Edit2Change() {
  KeepWithin(Edit2, fMaxH);
  const int32_t H = Edit2->value();
  const int32_t linked = RoundEven(static_cast<double>(W0()) * H / H0());
  if (CheckBox1->isChecked()) SetQuietly(Edit1, linked);
  UpdatePrintedSize();
  SetQuietly(Edit3, RoundEven(static_cast<double>(linked) / W0() * 100));
  SuggestResample();
}

// Both sides are computed from the original size and not from the boxes, so repeated changes add
// up no rounding: at 800 x 600, 25 % gives 200 x 150.
void TFormResizeRescale::Edit3Change() {
  KeepWithin(Edit3, fMaxP);
  const int32_t p = Edit3->value();
  if (p == 0) return;
  SetQuietly(Edit1, RoundEven(W0() * p / 100.0));
  SetQuietly(Edit2, RoundEven(H0() * p / 100.0));
  UpdatePrintedSize();
  SuggestResample();
}

// Both axes get the typed value, even if they differed before. The pixel size is not touched; only
// the printed size shown changes.
void TFormResizeRescale::Edit4Change() {
  // The resolution is the project's at once; "Cancel" puts the old one back.
  if (CurProject) {
    CurProject->userxpixperinch = Edit4->value();
    CurProject->userypixperinch = Edit4->value();
  }
  UpdatePrintedSize();
}

// Asks for the printed size and turns it into pixels at the project's resolution. With no unit
// selected it works in millimetres.
void TFormResizeRescale::button_editPrintsizeClick() {
  const int32_t unit = CB_Unit->currentIndex() < 0 ? ru_mm : CB_Unit->currentIndex();
  const int32_t rx = CurProject ? CurProject->userxpixperinch : Edit4->value();
  const int32_t ry = CurProject ? CurProject->userypixperinch : Edit4->value();
  TInputQueryOptions w, h;
  for (TInputQueryOptions* o : {&w, &h}) {
    o->MinValue = 0.01;
    o->MaxValue = ResizeRescale_MaxPrintedSide(unit);
    o->Increment = 0.1;
    o->Caption = "Enter Print size:";
  }
  w.ValueCaption = "Width";
  h.ValueCaption = "Height";
  // The shown sizes as the label rounds them.
  w.Value = std::stod(FormatHashes(ResizeRescale_ToUnit(Edit1->value(), rx, unit)));
  h.Value = std::stod(FormatHashes(ResizeRescale_ToUnit(Edit2->value(), ry, unit)));
  QPoint pt(Unset_Value, Unset_Value);
  // On a cancelled query nothing has been changed yet, neither the boxes nor the limits.
  if (!InputQuery_TwoValues(w, h, false, 1.0, pt, sp_center)) return;
  // A tiny printed size can round to 0 pixels; a side has at least 1.
  const int32_t W = std::max(ResizeRescale_FromUnit(w.Value, rx, unit), 1);
  const int32_t H = std::max(ResizeRescale_FromUnit(h.Value, ry, unit), 1);
  // Cutting one side to the limit would distort the picture: the size is refused whole.
  if (!Picture_SizeAllowed(W, H, W0(), H0())) {
    Dialogs_Ask(OnAsk, Picture_TooLargeText(), mtWarning, MsgDlgButtons({mbOK}));
    return;
  }
  UpdateRanges();
  // Both sides are taken as entered. Set quietly, neither handler runs, so neither side is
  // recomputed from the other.
  SetQuietly(Edit1, W);
  SetQuietly(Edit2, H);
  UpdatePrintedSize();
  if (CheckBox1->isChecked()) SetQuietly(Edit3, RoundEven(static_cast<double>(Edit1->value()) / W0() * 100));
  SuggestResample();
}

// Applies the size if it changed and then reports a changed resolution. With an unchanged size the
// bitmap, the layers and the undo ring are left alone.
void TFormResizeRescale::BitBtn1Click() {
  // Cleared first, so that OnChildApplyChanges finds only the shift or the ratio of this run.
  BG_Transformation_Info = TZarvo_BG_Transformation_Info{};
  if (!CurProject || !CurOutput) {
    close();
    return;
  }
  const int32_t w0 = W0(), h0 = H0(), W = Edit1->value(), H = Edit2->value();
  const bool sizeChanged = !(W == w0 && H == h0);
  if (sizeChanged && !Picture_SizeAllowed(W, H, w0, h0)) {
    // Width and height typed apart can pass the limit together: nothing is changed, the dialog stays.
    Dialogs_Ask(OnAsk, Picture_TooLargeText(), mtWarning, MsgDlgButtons({mbOK}));
    return;
  }
  // Edit4Change has already written the new resolution to the project, so the comparison is with
  // the values Reset remembered.
  const bool resChanged = CurProject->userxpixperinch != fResX0 || CurProject->userypixperinch != fResY0;
  {
    THourglass busy;
    if (sizeChanged) {
      TZarvo_UndoStep step;  // the picture and every layer it moves are one undo step
      // The undo state has to be taken before the bitmap is changed in place through bg.
      Undo_Save(0, false, false, -1);
      // Read right after the save, so that the layer changes below can be tied to the entry
      // holding the background.
      const int32_t head = CurProject->Undo_Idx;
      TBitmap& bg = *CurOutput->Back_BMP();
      const bool hasLayers = CurProject->numlayers() > 0;
      if (PageControl1->currentIndex() > 0) {
        const TPoint shift = ResizeRescale_CropResize(bg, W, H, Framebuttons1->mode(), clWhite);
        BG_Transformation_Info.shiftX = shift.X;
        BG_Transformation_Info.shiftY = shift.Y;
        Output_InvalidateBuilt(Reb_All, -1, -1);
        const bool move =
            hasLayers && Dialogs_Ask(OnAsk, "This Project contains Layers, do you want to Reposition all layers accordingly too?",
                                     mtInformation, MsgDlgButtons({mbYes, mbNo})) == mrYes;
        // On a "no", or without layers, the call still runs, but with an empty transformation and
        // -1 instead of the undo entry, so no shift is passed on.
        Layers_OffsetAndScale(move ? BG_Transformation_Info : TZarvo_BG_Transformation_Info{}, move, move,
                              move ? head : -1);
      } else {
        // Without the cast this would be an integer division, and shrinking 800 to 400 would give
        // 0 instead of 0.5.
        BG_Transformation_Info.ResizeRatioX = static_cast<double>(W) / w0;
        BG_Transformation_Info.ResizeRatioY = static_cast<double>(H) / h0;
        ResizeRescale_Resample(bg, W, H, Combo_Resample->currentIndex());
        Output_InvalidateBuilt(Reb_All, -1, -1);
        if (hasLayers && Dialogs_Ask(OnAsk, "This Project contains Layers, do you want to resize all layers accordingly too?",
                                     mtInformation, MsgDlgButtons({mbYes, mbNo})) == mrYes) {
          Layers_OffsetAndScale(BG_Transformation_Info, true, true, head);
          Layers_ResizeAll(BG_Transformation_Info.ResizeRatioY, BG_Transformation_Info.ResizeRatioX);
        } else {
          Layers_OffsetAndScale(TZarvo_BG_Transformation_Info{}, false, false, -1);
        }
      }
      if (OnChildApplyChanges) OnChildApplyChanges(this);
    }
    if (resChanged && OnChangedResolution) OnChangedResolution(this);
  }
  fResX0 = CurProject->userxpixperinch;  // kept: closing is no cancel
  fResY0 = CurProject->userypixperinch;
  close();
}

// The size boxes were not applied to anything, so the resolution is all there is to put back.
void TFormResizeRescale::BitBtn2Click() {
  if (CurProject) {
    CurProject->userxpixperinch = fResX0;
    CurProject->userypixperinch = fResY0;
  }
  close();
}

// The order matters: limits before sizes, so that the boxes accept a very large picture, and
// defaults before LoadSettings, which falls back on them. Without a project the last remembered
// resolution is used, 120 at first.
void TFormResizeRescale::Reset() {
  // Starting values, set without the change handlers.
  fClosing = false;
  BG_Transformation_Info = TZarvo_BG_Transformation_Info{};
  if (CurProject) {
    fResX0 = CurProject->userxpixperinch;
    fResY0 = CurProject->userypixperinch;
  }
  UpdateRanges();
  Label_Limit->clear();
  SetQuietly(Edit1, W0());
  SetQuietly(Edit2, H0());
  SetQuietly(Edit3, 100);
  SetQuietly(Edit4, fResX0);
  Combo_Resample->setCurrentIndex(rm_Bilinear);
  CB_Unit->setCurrentIndex(ru_cm);
  LoadSettings();
  UpdatePrintedSize();
}

// Sets the limits that KeepWithin enforces but does not correct the boxes; a value now too large
// is brought back at its next change.
void TFormResizeRescale::UpdateRanges() {
  // A picture larger than the limits keeps its own size; with the ratio kept, the width, height and
  // percentage go no further than what fits on both sides, so a limit never changes one side alone.
  const int32_t w0 = W0(), h0 = H0();
  const bool linked = CheckBox1->isChecked();
  fMaxW = linked ? ResizeRescale_MaxLinkedSide(w0, h0) : std::max(w0, kPictureMaxSide);
  fMaxH = linked ? ResizeRescale_MaxLinkedSide(h0, w0) : std::max(h0, kPictureMaxSide);
  fMaxP = ResizeRescale_MaxPercent(w0, h0);
  // A changed maximum can make a spin box clamp its value and signal it, which would run the size
  // handlers in the middle of this update.
  const QSignalBlocker b1(Edit1), b2(Edit2);
  Edit1->setMaximum(std::max(kTypedSideMax, w0));
  Edit2->setMaximum(std::max(kTypedSideMax, h0));
}

// A spontaneous show comes from the window system, for instance after minimising, and must not
// wipe what was typed. Reset runs before ONChildOpen, so a listener finds the fresh values.
void TFormResizeRescale::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) Reset();
  QWidget::showEvent(Event);
  if (ONChildOpen) ONChildOpen(this);
}

// The flag keeps a second close, such as one made by an OnChildClose listener, from saving and
// notifying again. The window object survives the closing, and Reset clears the flag at the next
// showing.
void TFormResizeRescale::closeEvent(QCloseEvent* Event) {
  if (!fClosing) {
    fClosing = true;
    SaveSettings();
    if (OnChildClose) OnChildClose(this);
  }
  QWidget::closeEvent(Event);
}

// Returning true consumes the release, so the label does not handle it as well.
bool TFormResizeRescale::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Lab_RealSizemm && Event->type() == QEvent::MouseButtonRelease) {
    button_editPrintsizeClick();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}
