/*
 * Runs the colour corrections window: a picture preview on the left and, on the right, a list of
 * correction kinds with the controls that the chosen kind needs. launch loads the active layer
 * into fPipeline, and SetupForKind shows and resets the controls. A change made by the user leads
 * to RefreshPreview, where Operation copies the widgets into the engine's settings and the
 * pipeline runs the engine for the preview. Apply runs the same operation on the working copy, and
 * Ok then writes that copy to the active layer. The shared flag readingsettings marks changes made
 * by code, so that handlers don't start a preview for them.
 */
#include "FrmCorrections.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "PreviewDialogCommon.h"
#include "QelComps_RGBCurves.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/filtering/FilterCatalogue.h"
#include "ui/main/FormMain_ChildForms.h"
#include "ui/main/FormMain_Zarvo.h"
#include "ui/main/InputQueries.h"
#include "ui/main/Slider.h"
#include "ui/main/UICommon.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

namespace {

// launch reads "zoomed" under this name and closeEvent writes it there, so both must use the same
// section or the chosen view is forgotten between openings.
constexpr const char* kSection = "TFormCorrections";
// One size serves three places: building the preview column, loading the layer into the pipeline,
// and placing the image. They have to agree, or the picture would be prepared for a box of another
// size.
constexpr int32_t kBoxW = 400, kBoxH = 400;

// Fills the list before the caller connects anything. Qt selects item 0 when the first item enters
// an empty list, and at this stage no handler hears of it.
QComboBox* Combo(QWidget* parent, const std::vector<std::string>& items, const QString& hint = {}) {
  auto* c = new QComboBox(parent);
  for (const auto& s : items) c->addItem(QString::fromStdString(s));
  if (!hint.isEmpty()) c->setToolTip(hint);
  return c;
}

// Gives the buttons ids equal to their place in items, so checkedId() is directly the index that
// ReadControls passes on. The new button group comes back through bg and belongs to the box. Both
// columns and checked must fit the list: columns is a divisor, and button(checked) is null for an
// unknown id. With 4 columns, item 3 lands in row 3 / 4 = 0, column 3 % 4 = 3.
QGroupBox* RadioGroup(QWidget* parent, const QString& title, const std::vector<const char*>& items, int columns,
                      QButtonGroup*& bg, int checked) {
  auto* g = new QGroupBox(title, parent);
  auto* l = new QGridLayout(g);
  l->setContentsMargins(4, 2, 4, 2);
  bg = new QButtonGroup(g);
  for (size_t i = 0; i < items.size(); ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(items[i]), g);
    bg->addButton(r, static_cast<int>(i));
    l->addWidget(r, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  }
  bg->button(checked)->setChecked(true);
  return g;
}

// The button is checkable because its checked state is the record of which colour box will receive
// the pick: StartPicking sets up the mode, and eventFilter tests the buttons when the mouse is
// released.
QToolButton* Picker(QWidget* parent, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setText(QStringLiteral("Pick"));
  b->setCheckable(true);
  b->setToolTip(hint);
  return b;
}

// The range goes in before the position, so the position is set against the slider's own limits.
// The callbacks are attached by the caller afterwards, so setting up a slider starts no preview.
TLSlider* MakeSlider(QWidget* parent, int32_t min, int32_t max, int32_t pos) {
  auto* s = new TLSlider(parent);
  s->SetMinValue(min);
  s->SetMaxValue(max);
  s->SetSliderPos(pos);
  s->setMinimumHeight(22);
  return s;
}

// How the window first shows the four kind sliders, and a kind that hides one leaves it.
struct TSliderStart {
  int32_t Min, Max, Pos;
};
// Index 3, the "Zone Size" slider, has no negative side and rests at 5 in 1..100. The other
// indexes rest in the middle of -100..100. The constructor and ResetControls both take their
// values from here, so a hidden slider returns to exactly its first state.
TSliderStart IdleSlider(int32_t Index) { return Index == 3 ? TSliderStart{1, 100, 5} : TSliderStart{-100, 100, 0}; }

// A slider's range, whichever side of the old one the new one lies.
void SetRange(TLSlider* s, int32_t Min, int32_t Max) {
  // Keeps the minimum from passing the maximum at each step, given Min <= Max. Going from
  // -100..100 to 150..255, the minimum first becomes min(150, 100) = 100, then the maximum 255,
  // then the minimum 150. Going back, the minimum drops to -100 at once and the maximum follows to
  // 100.
  s->SetMinValue(std::min(Min, s->MaxValue()));
  s->SetMaxValue(Max);
  s->SetMinValue(Min);
}

// The height of a histogram whose graph has four lines of text: its four value marks up the side
// stand apart (the control's border for the marks comes on top), and Gamma & Levels, which shows
// two histograms, still opens with Apply in sight.
int HistogramHeight(const TRGBCurves* c) {
  return static_cast<int>(c->Layout()->BorderFixed()) + 4 * c->fontMetrics().height();
}

// Common set-up for the curve editor and the two histogram displays. Only the mode differs:
// RGBCurves1 gets cmBuildCurves, while HistogramBox1 and HistogramPreview get cmNoCurves.
void SetupCurves(TRGBCurves* c, TRGBCurves_mode mode) {
  c->IO_Options()->File_DefaultExtension = ".zlk";
  c->IO_Options()->File_DefaultFilterStr = "Curve files (*.zlk)|*.zlk";
  c->SetInterpLinear_Min(15);
  c->SetInterpLinear_Max(65);
  c->SetPointDetectTolerance(7);
  c->SetRGBSpace(csMixed);
  c->SetShowHistogram(true);
  c->SetHistogramDisplayMode(HDmTransparent);
  c->SetHistogramRGBMode(HmAll);
  c->SetHistogramscalemode(HSmLog);
  c->SetCurveMode(mode);
}

}  // namespace

// Works in three stages whose order matters: create the widgets, connect the handlers, then set up
// a first kind with readingsettings raised. No picture is loaded at this point, so no preview may
// run until launch has filled the pipeline.
TFormCorrections::TFormCorrections(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormCorrections"));
  setWindowTitle(QStringLiteral("Regulations"));
  resize(900, 560);
  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(4, 4, 4, 4);

  // The preview column.
  auto* mid = new QVBoxLayout;
  Panel1 = new QLabel(QStringLiteral("[Preview]"), this);
  {
    const TPreviewColumn c = PreviewDialog_MakeColumn(this, mid, Panel1, kBoxW, kBoxH, true);
    SpeedButton1 = c.ActualSize;
    SpeedButton2 = c.Fit;
    Btn_ViewOriginal = c.ViewOriginal;
    ScrollBox1 = c.Box;
    Image1 = c.Image;
  }
  Label15 = new QLabel(QStringLiteral("Applied: 0"), this);
  Label15->setVisible(false);
  mid->addWidget(Label15);
  auto* applyRow = new QGridLayout;
  // The order of these items is data: ReadControls hands the current index to the pipeline as
  // ApplyMethod. Index 0 needs no percentage, so Edit1 starts hidden and the handler below shows
  // it for an index above 0.
  ComboBox2 = Combo(this, FilterCatalogue_ApplyMethods(), QStringLiteral("Choose the Way You Want to Apply Current Changes"));
  Edit1 = new QSpinBox(this);
  Edit1->setRange(0, 100);
  Edit1->setSingleStep(2);
  Edit1->setValue(50);
  Edit1->setSuffix(QStringLiteral(" Percent"));
  Edit1->setVisible(false);
  ComboBox4 = Combo(this, FilterCatalogue_ColorMaskItems(),
                    QStringLiteral("Select the Color Range You want to Include or Exclude from Editing"));
  applyRow->addWidget(ComboBox2, 0, 0);
  applyRow->addWidget(Edit1, 0, 1);
  applyRow->addWidget(ComboBox4, 1, 0);
  Panel_ColorMaskCtrls = new QWidget(this);
  {
    auto* cm = new QHBoxLayout(Panel_ColorMaskCtrls);
    cm->setContentsMargins(0, 0, 0, 0);
    Shape_SelectivityColor = new TColorBoxButton(QString(), Panel_ColorMaskCtrls);
    Shape_SelectivityColor->SetColor(0x0000FF);
    button_pickerSelectivity = Picker(Panel_ColorMaskCtrls, QStringLiteral("Pick Color from Picture Preview"));
    Slider_ColorMask = MakeSlider(Panel_ColorMaskCtrls, 0, 100, 0);
    Slider_ColorMask->setMinimumWidth(80);
    Label7 = new QLabel(QStringLiteral("0 %"), Panel_ColorMaskCtrls);
    Label7->setToolTip(QStringLiteral("Mask Selectivity Value"));
    CheckBox_ExcludeColor = new QCheckBox(QStringLiteral("Exclude"), Panel_ColorMaskCtrls);
    CheckBox_ExcludeColor->setToolTip(QStringLiteral("If checked the Selected Color will be Excluded from Editing"));
    cm->addWidget(Shape_SelectivityColor);
    cm->addWidget(button_pickerSelectivity);
    cm->addWidget(new QLabel(QStringLiteral("Select."), Panel_ColorMaskCtrls));
    cm->addWidget(Slider_ColorMask);
    cm->addWidget(Label7);
    cm->addWidget(CheckBox_ExcludeColor);
  }
  Panel_ColorMaskCtrls->setVisible(false);
  applyRow->addWidget(Panel_ColorMaskCtrls, 1, 1);
  mid->addLayout(applyRow);
  Label_Status = new QLabel(this);
  Label_Status->setWordWrap(true);
  mid->addWidget(Label_Status);
  main->addLayout(mid);

  // The command column.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* col = new QWidget;
  auto* cv = new QVBoxLayout(col);
  cv->setContentsMargins(2, 2, 2, 2);
  ComboBox1 = new QComboBox(col);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setMaxVisibleItems(30);
  // An item's position equals its index in Corrections_List, and the list handler and SetupForKind
  // convert between the two. For that reason an unavailable kind is greyed out rather than left
  // out, which would shift the items after it.
  for (int32_t i = 0; i < Corrections_ListCount; ++i) {
    const TCorrectionListEntry& e = Corrections_List()[static_cast<size_t>(i)];
    ComboBox1->addItem(QString::fromLatin1(e.Text));
    if (const TCorrectionKindSpec* k = Corrections_KindSpec(e.Kind); k && k->Needs) {
      ComboBox1->setItemData(i, QString::fromStdString("Not available yet: needs " + std::string(k->Needs)),
                             Qt::ToolTipRole);
      // Qt's standard item model keeps an item's flags under this role. Writing 0 clears the
      // enabled and selectable flags, while the text and the tooltip that names what is missing
      // stay in place.
      ComboBox1->setItemData(i, 0, Qt::UserRole - 1);  // disabled in the list
    }
  }
  cv->addWidget(ComboBox1);

  GroupBox_Sliders = new QGroupBox(col);
  {
    auto* gl = new QVBoxLayout(GroupBox_Sliders);
    gl->setContentsMargins(4, 4, 4, 4);
    const char* captions[4] = {"- Shadows +", "- Midlights +", "- Highlights +", "- Zone Size +"};
    for (int32_t i = 0; i < 4; ++i) {
      // Caption, value and slider share one panel, so SetupForKind can show or hide the three
      // together. It also asks these panels whether the surrounding group has anything to show.
      Panel_Slider[i] = new QWidget(GroupBox_Sliders);
      auto* rl = new QGridLayout(Panel_Slider[i]);
      rl->setContentsMargins(0, 0, 0, 0);
      SliderCaptions[i] = new QLabel(QString::fromLatin1(captions[i]), Panel_Slider[i]);
      ValueLabels[i] = new QLabel(QStringLiteral("0"), Panel_Slider[i]);
      const TSliderStart idle = IdleSlider(i);
      Sliders[i] = MakeSlider(Panel_Slider[i], idle.Min, idle.Max, idle.Pos);
      Sliders[i]->setObjectName(QStringLiteral("Slider%1").arg(i + 1));
      rl->addWidget(SliderCaptions[i], 0, 0);
      rl->addWidget(ValueLabels[i], 0, 1, Qt::AlignRight);
      rl->addWidget(Sliders[i], 1, 0, 1, 2);
      gl->addWidget(Panel_Slider[i]);
      const int32_t idx = i;
      // Both callbacks go through SliderMoved, which handles linking, hints and labels. They
      // differ in the last argument, which ends up as the Immediate flag of RequestPreview: false
      // while changing, true once changed.
      Sliders[i]->OnChanging = [this, idx](TObject*, int32_t&, TSlider) { SliderMoved(idx, false); };
      Sliders[i]->OnChange = [this, idx](TObject*, int32_t&, TSlider) { SliderMoved(idx, true); };
    }
    Panel_SlidersOptions_Lum = new QWidget(GroupBox_Sliders);
    auto* ll = new QHBoxLayout(Panel_SlidersOptions_Lum);
    ll->setContentsMargins(0, 0, 0, 0);
    // The start value 50 appears again in ResetControls and ResetSliders, and in the first text of
    // Label_LumAmount. Change them together, or a reset would not return to the opening state.
    Slider_Lum_Amount = MakeSlider(Panel_SlidersOptions_Lum, 0, 100, 50);
    ll->addWidget(new QLabel(QStringLiteral("  RGB  << "), Panel_SlidersOptions_Lum));
    ll->addWidget(Slider_Lum_Amount, 1);
    ll->addWidget(new QLabel(QStringLiteral(">> Lum"), Panel_SlidersOptions_Lum));
    Label_LumAmount = new QLabel(QStringLiteral("50"), Panel_SlidersOptions_Lum);
    Label_LumAmount->setObjectName(QStringLiteral("Label_LumAmount"));
    ll->addWidget(Label_LumAmount);
    Slider_Lum_Amount->OnChanging = [this](TObject*, int32_t&, TSlider) {
      RefreshValueLabels();
      RequestPreview(false);
    };
    Slider_Lum_Amount->OnChange = [this](TObject*, int32_t&, TSlider) {
      RefreshValueLabels();
      RequestPreview(true);
    };
    gl->addWidget(Panel_SlidersOptions_Lum);
    CheckBox_SlidersOption1 = new QCheckBox(QStringLiteral("Preserve Luminosity"), GroupBox_Sliders);
    CheckBox1 = new QCheckBox(QStringLiteral("Linked"), GroupBox_Sliders);
    // Ticked from the start, also for kinds that never show it. SliderMoved therefore tests that
    // the box is visible before it lets one slider pull the others along.
    CheckBox1->setChecked(true);
    ComboBox_SlidersOption1 = Combo(GroupBox_Sliders, {"Master", "Red", "Green", "Blue"});
    ComboBox_SlidersOption1->setCurrentIndex(0);
    gl->addWidget(CheckBox_SlidersOption1);
    gl->addWidget(CheckBox1);
    gl->addWidget(ComboBox_SlidersOption1);
    Panel_WhiteBlackPoints = new QWidget(GroupBox_Sliders);
    auto* wl = new QGridLayout(Panel_WhiteBlackPoints);
    wl->setContentsMargins(0, 0, 0, 0);
    button_picker_Black = Picker(Panel_WhiteBlackPoints, QStringLiteral("Pick Color from Picture Preview"));
    button_picker_Gray = Picker(Panel_WhiteBlackPoints, QStringLiteral("Pick Color from Picture Preview"));
    button_picker_White = Picker(Panel_WhiteBlackPoints, QStringLiteral("Pick Color from Picture Preview"));
    shape_Black = new TColorBoxButton(QString(), Panel_WhiteBlackPoints);
    shape_Black->SetColor(0x000000);
    shape_Gray = new TColorBoxButton(QString(), Panel_WhiteBlackPoints);
    shape_Gray->SetColor(0x808080);
    shape_White = new TColorBoxButton(QString(), Panel_WhiteBlackPoints);
    shape_White->SetColor(0xFFFFFF);
    Button_WB_Normalize = new QToolButton(Panel_WhiteBlackPoints);
    Button_WB_Normalize->setText(QStringLiteral("<Normalize>"));
    Button_WB_Normalize->setToolTip(QStringLiteral("Normalize Values"));
    Button_WB_Normalize->setCheckable(true);
    Button_WB_Normalize->setChecked(true);
    CheckBox_WB_OnlyLum = new QCheckBox(QStringLiteral("Only Luminance"), Panel_WhiteBlackPoints);
    wl->addWidget(shape_Black, 0, 0);
    wl->addWidget(button_picker_Black, 0, 1);
    wl->addWidget(shape_Gray, 0, 2);
    wl->addWidget(button_picker_Gray, 0, 3);
    wl->addWidget(shape_White, 0, 4);
    wl->addWidget(button_picker_White, 0, 5);
    wl->addWidget(Button_WB_Normalize, 1, 0, 1, 3);
    wl->addWidget(CheckBox_WB_OnlyLum, 1, 3, 1, 3);
    gl->addWidget(Panel_WhiteBlackPoints);
  }
  cv->addWidget(GroupBox_Sliders);

  // The last argument is the id checked at the start: 3 is "All", 1 is "HVS" and 0 is "Global".
  // ResetControls checks the same ids by number, so reordering the items means changing it too.
  RadioGroup1 = RadioGroup(col, QString(), {"Shadows", "Midlights", "Highlights", "All"}, 4, RadioGroup1Buttons, 3);
  RadioGroup4 = RadioGroup(col, QStringLiteral("Color Space"), {"HLS", "HVS"}, 2, RadioGroup4Buttons, 1);
  RadioGroup_CalibrateOptions =
      RadioGroup(col, QString(), {"Global", "Target Range"}, 2, RadioGroup_CalibrateButtons, 0);
  cv->addWidget(RadioGroup1);
  cv->addWidget(RadioGroup4);
  cv->addWidget(RadioGroup_CalibrateOptions);

  GroupBox_ReplaceColors = new QGroupBox(col);
  {
    auto* l = new QGridLayout(GroupBox_ReplaceColors);
    Shape_SourceColor = new TColorBoxButton(QString(), GroupBox_ReplaceColors);
    Shape_SourceColor->SetColor(0xFFFFFF);
    button_pickerSource = Picker(GroupBox_ReplaceColors, QStringLiteral("Pick Source Color from Picture Preview"));
    BitBtn7 = new QPushButton(QStringLiteral("Copy >"), GroupBox_ReplaceColors);
    BitBtn3 = new QPushButton(QStringLiteral("To Gray >"), GroupBox_ReplaceColors);
    Shape_DestColor = new TColorBoxButton(QString(), GroupBox_ReplaceColors);
    Shape_DestColor->SetColor(0xFFFFFF);
    button_pickerTarget = Picker(GroupBox_ReplaceColors, QStringLiteral("Pick Target Color from Picture Preview"));
    l->addWidget(new QLabel(QStringLiteral("Source Color"), GroupBox_ReplaceColors), 0, 0, 1, 2);
    l->addWidget(new QLabel(QStringLiteral("Destination Color"), GroupBox_ReplaceColors), 0, 3, 1, 2);
    l->addWidget(Shape_SourceColor, 1, 0);
    l->addWidget(button_pickerSource, 1, 1);
    l->addWidget(BitBtn7, 1, 2);
    l->addWidget(BitBtn3, 2, 2);
    l->addWidget(Shape_DestColor, 1, 3);
    l->addWidget(button_pickerTarget, 1, 4);
  }
  cv->addWidget(GroupBox_ReplaceColors);

  Panel_RgbCurves = new QWidget(col);
  {
    auto* l = new QVBoxLayout(Panel_RgbCurves);
    l->setContentsMargins(0, 0, 0, 0);
    TBToolbar_RGBCurves_Mode = new QWidget(Panel_RgbCurves);
    auto* tb = new QHBoxLayout(TBToolbar_RGBCurves_Mode);
    tb->setContentsMargins(0, 0, 0, 0);
    const char* names[4] = {"Lum", "Red", "Green", "Blue"};
    for (int32_t i = 0; i < 4; ++i) {
      TBItem_RGBCurves[i] = new QToolButton(TBToolbar_RGBCurves_Mode);
      TBItem_RGBCurves[i]->setText(QString::fromLatin1(names[i]));
      TBItem_RGBCurves[i]->setCheckable(true);
      // Auto exclusive buttons under one parent uncheck each other, so checking button 0 from code
      // is enough to release the channel that was down.
      TBItem_RGBCurves[i]->setAutoExclusive(true);
      tb->addWidget(TBItem_RGBCurves[i]);
    }
    TBItem_RGBCurves[0]->setChecked(true);
    RGBCurves1 = new TRGBCurves(Panel_RgbCurves);
    RGBCurves1->setToolTip(QStringLiteral("Left Click to Create a new Point  - Right Click to delete it"));
    RGBCurves1->setMinimumSize(200, 200);
    SetupCurves(RGBCurves1, cmBuildCurves);
    // Lets eventFilter see the mouse presses and releases on the curve, which is how editing a
    // point leads to a new preview.
    RGBCurves1->installEventFilter(this);
    auto* bl = new QHBoxLayout;
    BitBtn4 = new QPushButton(QStringLiteral("Save"), Panel_RgbCurves);
    BitBtn4->setToolTip(QStringLiteral("Save Curves.."));
    BitBtn8 = new QPushButton(QStringLiteral("Load"), Panel_RgbCurves);
    BitBtn8->setToolTip(QStringLiteral("Load Curves.."));
    BitBtn9 = new QPushButton(QStringLiteral("Reset"), Panel_RgbCurves);
    bl->addWidget(BitBtn4);
    bl->addWidget(BitBtn8);
    bl->addWidget(BitBtn9);
    l->addWidget(TBToolbar_RGBCurves_Mode);
    l->addWidget(RGBCurves1, 1);
    l->addLayout(bl);
  }
  cv->addWidget(Panel_RgbCurves);

  GroupBox_Histogram = new QGroupBox(QStringLiteral("Histogram"), col);
  {
    auto* l = new QGridLayout(GroupBox_Histogram);
    HistogramBox1 = new TRGBCurves(GroupBox_Histogram);
    HistogramBox1->setMinimumSize(200, HistogramHeight(HistogramBox1));
    SetupCurves(HistogramBox1, cmNoCurves);
    // Both marks are children of the histogram itself and in no layout, so PlaceLevelMarks can
    // move them in the histogram's own coordinates.
    Label_Min = new QLabel(QStringLiteral("^Min"), HistogramBox1);
    Label_Max = new QLabel(QStringLiteral("Max^"), HistogramBox1);
    // The marks follow the box's width before there is a histogram to draw.
    HistogramBox1->installEventFilter(this);
    ComboBox_HistoLevels = Combo(GroupBox_Histogram, {"Master", "Red", "Green", "Blue"});
    ComboBox_HistoLevels->setCurrentIndex(0);
    l->addWidget(HistogramBox1, 0, 0, 1, 2);
    l->addWidget(new QLabel(QStringLiteral("Channel:"), GroupBox_Histogram), 1, 0);
    l->addWidget(ComboBox_HistoLevels, 1, 1);
  }
  cv->addWidget(GroupBox_Histogram);

  GroupBox_AutoStretch = new QGroupBox(col);
  {
    auto* l = new QGridLayout(GroupBox_AutoStretch);
    CheckBox_AutoStretch = new QCheckBox(QStringLiteral("Auto Stretch"), GroupBox_AutoStretch);
    CheckBox_AutoStretch->setToolTip(QStringLiteral("Automatically Stretch the Histogram"));
    RadioGroup7Box = RadioGroup(GroupBox_AutoStretch, QString(), {"Stretch Lum.", "Stretch Colors"}, 2, RadioGroup7, 1);
    // The stretch options stay hidden until "Auto Stretch" is ticked. The toggled handler shows
    // all three, and ResetControls and DoApply hide them again.
    RadioGroup7Box->setVisible(false);
    Slider_AutoStretch = MakeSlider(GroupBox_AutoStretch, 0, 100, 100);
    Slider_AutoStretch->setVisible(false);
    Label_AutoStretch = new QLabel(QStringLiteral("100 %"), GroupBox_AutoStretch);
    Label_AutoStretch->setObjectName(QStringLiteral("Label_AutoStretch"));
    Label_AutoStretch->setVisible(false);
    l->addWidget(CheckBox_AutoStretch, 0, 0);
    l->addWidget(RadioGroup7Box, 1, 0);
    l->addWidget(Slider_AutoStretch, 2, 0);
    l->addWidget(Label_AutoStretch, 2, 1);
  }
  cv->addWidget(GroupBox_AutoStretch);

  Panel_HistogramPreview = new QWidget(col);
  {
    auto* l = new QVBoxLayout(Panel_HistogramPreview);
    l->setContentsMargins(0, 0, 0, 0);
    HistogramPreview = new TRGBCurves(Panel_HistogramPreview);
    HistogramPreview->setFixedHeight(HistogramHeight(HistogramPreview));
    SetupCurves(HistogramPreview, cmNoCurves);
    l->addWidget(HistogramPreview);
  }
  cv->addWidget(Panel_HistogramPreview);

  auto* applyButtons = new QHBoxLayout;
  btnApply = new QPushButton(QStringLiteral("Apply"), col);
  btnApply->setToolTip(QStringLiteral("Apply the Changes"));
  btnApply->setCursor(Qt::PointingHandCursor);
  BitBtn6 = new QPushButton(QStringLiteral("Reset"), col);
  applyButtons->addWidget(btnApply);
  applyButtons->addWidget(BitBtn6);
  cv->addLayout(applyButtons);
  cv->addStretch(1);
  // The column is handed over only once its layout is filled, as QScrollArea expects of a widget
  // it is to show and size. From here on the scroll area owns it.
  scroll->setWidget(col);
  auto* right = new QVBoxLayout;
  right->addWidget(scroll, 1);
  auto* okRow = new QHBoxLayout;
  BitBtn2 = new QPushButton(QStringLiteral("Ok"), this);
  // Ok writes the working copy to the layer, so it stays disabled until DoApply has succeeded at
  // least once in this opening.
  BitBtn2->setEnabled(false);
  BitBtn1 = new QPushButton(QStringLiteral("Cancel"), this);
  okRow->addWidget(BitBtn2);
  okRow->addWidget(BitBtn1);
  right->addLayout(okRow);
  main->addLayout(right, 1);

  Timer_RefreshPreview = new QTimer(this);
  Timer_RefreshPreview->setInterval(150);
  connect(Timer_RefreshPreview, &QTimer::timeout, this, [this] {
    // Spaces the ticks by the time the previous pass took, never below 150 ms, so that slow passes
    // don't run back to back and starve the window. After a 400 ms pass the interval is 400; after
    // a 20 ms pass it is 150.
    Timer_RefreshPreview->setInterval(std::max(150, fPipeline.LastPassMs()));
    RefreshPreview();
  });

  // Handlers.
  auto refresh = [this] {
    if (!readingsettings) RefreshPreview();
  };
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (readingsettings) return;
    // Qt reports -1 when the list loses its selection, and the max turns that into the first
    // entry. SetupForKind sets the list itself with signals blocked, so this handler is not
    // entered again.
    SetupForKind(Corrections_KindAt(std::max(0, i)));
    RefreshPreview();
  });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    // Changing between actual size and fit changes the picture the pipeline gives the engine, so
    // results cached for the earlier view are dropped before the new pass.
    DropCaches();
    RefreshPreview();
  });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] {
    Image1->clear();
    DropCaches();
    RefreshPreview();
  });
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this](int i) {
    Edit1->setVisible(i > 0);
    if (!readingsettings) RefreshPreview();
  });
  connect(Edit1, &QSpinBox::valueChanged, this, refresh);
  connect(ComboBox4, &QComboBox::currentIndexChanged, this, [this](int i) {
    Panel_ColorMaskCtrls->setVisible(i > 0);
    // Items 1 to 6 stand for fixed colours, which are copied into the colour box. Choosing item 3,
    // for example, fills the box with FilterPipeline_ColorMaskColor(3). The flag keeps the box's
    // own OnChange from taking this for a hand-made choice and moving the list on to item 7.
    if (i >= 1 && i <= 6) {
      const QSignalBlocker b(ComboBox4);
      readingsettings = true;
      Shape_SelectivityColor->SetColor(FilterPipeline_ColorMaskColor(i));
      readingsettings = false;
    }
    if (!readingsettings) RefreshPreview();
  });
  Shape_SelectivityColor->OnChange = [this](TObject*) {
    if (readingsettings) return;
    // A colour the user sets by hand belongs to item 7, just past the six fixed ones. With signals
    // blocked, the move doesn't run the list's handler, and the picture is refreshed once instead
    // of twice.
    const QSignalBlocker b(ComboBox4);
    ComboBox4->setCurrentIndex(7);
    RefreshPreview();
  };
  Slider_ColorMask->OnChanging = [this](TObject*, int32_t&, TSlider) { RequestPreview(false); };
  Slider_ColorMask->OnChange = [this](TObject*, int32_t& p, TSlider) {
    Slider_ColorMask->SetHint(std::to_string(p));
    Label7->setText(QStringLiteral("%1 %").arg(p));
    RequestPreview(true);
  };
  connect(CheckBox_ExcludeColor, &QCheckBox::toggled, this, refresh);
  for (TColorBoxButton* b : {Shape_SourceColor, Shape_DestColor, shape_Black, shape_Gray, shape_White})
    b->OnChange = [this](TObject*) {
      if (!readingsettings) RefreshPreview();
    };
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{CheckBox_WB_OnlyLum, Button_WB_Normalize,
                                                                     CheckBox_SlidersOption1})
    connect(b, &QAbstractButton::toggled, this, refresh);
  // idClicked is sent for clicks only, not for setChecked, so the resets can change these groups
  // without reaching the handlers.
  connect(RadioGroup4Buttons, &QButtonGroup::idClicked, this, refresh);
  connect(RadioGroup7, &QButtonGroup::idClicked, this, refresh);
  connect(RadioGroup_CalibrateButtons, &QButtonGroup::idClicked, this, refresh);
  connect(RadioGroup1Buttons, &QButtonGroup::idClicked, this, [this] {
    if (readingsettings) return;
    // The engine keeps slider values per selection, so the sliders must show those of the new
    // range before the preview reads them. The channel lists below follow the same order: load
    // first, then refresh.
    LoadStoredSliders();
    RefreshPreview();
  });
  connect(ComboBox_HistoLevels, &QComboBox::currentIndexChanged, this, [this] {
    if (readingsettings) return;
    LoadStoredSliders();
    RefreshPreview();
  });
  connect(ComboBox_SlidersOption1, &QComboBox::currentIndexChanged, this, [this] {
    if (readingsettings) return;
    LoadStoredSliders();
    RefreshPreview();
  });
  connect(CheckBox_AutoStretch, &QCheckBox::toggled, this, [this](bool on) {
    RadioGroup7Box->setVisible(on);
    Slider_AutoStretch->setVisible(on);
    Label_AutoStretch->setVisible(on);
    if (!readingsettings) RefreshPreview();
  });
  Slider_AutoStretch->OnChanging = [this](TObject*, int32_t&, TSlider) {
    RefreshValueLabels();
    RequestPreview(false);
  };
  Slider_AutoStretch->OnChange = [this](TObject*, int32_t& p, TSlider) {
    Slider_AutoStretch->SetHint(std::to_string(p));
    RefreshValueLabels();
    RequestPreview(true);
  };
  connect(BitBtn6, &QPushButton::clicked, this, [this] {
    ResetControls();
    RefreshPreview();
  });
  // Neither this button nor "To Gray" asks for a preview. They rely on the OnChange handler of
  // Shape_DestColor for it.
  connect(BitBtn7, &QPushButton::clicked, this, [this] { Shape_DestColor->SetColor(Shape_SourceColor->Color()); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] {
    const TColor s = Shape_SourceColor->Color();
    // Weighted grey in whole numbers. The weights add up to 100, so the result stays within 0..255
    // and fits the byte: white gives 25500 / 100 = 255, and red 200, green 100, blue 50 give (6000
    // + 6000 + 500) / 100 = 125.
    const auto v = static_cast<uint8_t>((30 * GetRValue(s) + 60 * GetGValue(s) + 10 * GetBValue(s)) / 100);
    Shape_DestColor->SetColor(RGB(v, v, v));
  });
  connect(BitBtn4, &QPushButton::clicked, this, [this] {
    // Without a file chooser from outside, the control runs its own export. With one, an empty
    // name means that the user gave up, and a standard exception from saving is shown as a message
    // instead of leaving the handler.
    if (!OnChooseCurvesFile) {
      RGBCurves1->ExportCurves();
      return;
    }
    const std::string f = OnChooseCurvesFile();
    if (f.empty()) return;
    try {
      RGBCurves1->SaveCurves_ToFile(f);
    } catch (const std::exception& e) {
      ShowMessageText(e.what());
    }
  });
  connect(BitBtn8, &QPushButton::clicked, this, [this] {
    bool ok;
    if (OnChooseCurvesFile) {
      const std::string f = OnChooseCurvesFile();
      ok = !f.empty() && RGBCurves1->ImportCurvesFrom(f);
    } else {
      ok = RGBCurves1->ImportCurves();
    }
    // An abandoned or failed import ends here, so the shown channel and the preview stay as they
    // were. Import errors reach the user through OnImportError, set below.
    if (!ok) return;
    // setChecked sends no clicked signal, so the button alone would not change the channel. The
    // mode has to be set on the control as well to keep the two in step.
    TBItem_RGBCurves[0]->setChecked(true);
    RGBCurves1->SetRGBMode(cmAll);
    RGBCurves1->Refresh();
    RefreshPreview();
  });
  RGBCurves1->OnImportError = [this](const std::string& m) { ShowMessageText(m); };
  connect(BitBtn9, &QPushButton::clicked, this, [this] {
    RGBCurves1->ResetPoints();
    TBItem_RGBCurves[0]->setChecked(true);
    RGBCurves1->SetRGBMode(cmAll);
    RGBCurves1->Refresh();
    RefreshPreview();
  });
  for (int32_t i = 0; i < 4; ++i)
    connect(TBItem_RGBCurves[i], &QToolButton::clicked, this, [this, i] {
      // The button's index is used directly as the mode value, so the order of the buttons must
      // follow TRGBCurves_RGBmode. Only the channel on show changes here, and no preview is
      // requested.
      RGBCurves1->SetRGBMode(static_cast<TRGBCurves_RGBmode>(i));
      RGBCurves1->Refresh();
    });
  RGBCurves1->OnChangeRGBMode = [this](TObject*) {
    static constexpr TRGBCurves_HistogramRGBMode map[4] = {HmAll, HmRed, HmGreen, HmBlue};
    const int32_t m = RGBCurves1->RGBMode();
    // Keeps the histogram behind the curve on the same channel as the curve. The range test
    // protects the table: a mode outside 0..3 leaves the histogram as it is.
    if (m >= 0 && m < 4) RGBCurves1->SetHistogramRGBMode(map[m]);
  };
  connect(Btn_ViewOriginal, &QPushButton::pressed, this, [this] {
    // A tick during the press would replace the original with a processed preview, so the timer
    // stops first. Releasing the button runs the processing again.
    Timer_RefreshPreview->stop();
    ShowPreview(true);
  });
  connect(Btn_ViewOriginal, &QPushButton::released, this, [this] { ShowPreview(false); });
  connect(btnApply, &QPushButton::clicked, this, [this] { DoApply(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { CommitOk(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
  for (QToolButton* b : {button_pickerSource, button_pickerTarget, button_pickerSelectivity, button_picker_Black,
                         button_picker_Gray, button_picker_White})
    connect(b, &QToolButton::clicked, this, [this, b] { StartPicking(b); });

  // Shows the controls of one kind before the window is ever launched. SetupForKind restores the
  // flag to the value it found, so it is still raised on return and has to be lowered here.
  readingsettings = true;
  SetupForKind(ck_GammaLevels);
  readingsettings = false;
}

TFormCorrections::~TFormCorrections() = default;

void TFormCorrections::ShowMessageText(const std::string& Msg) {
  // A host that sets OnShowMessage receives the text in place of the message box, for errors from
  // applying, committing and curve files alike.
  if (OnShowMessage)
    OnShowMessage(Msg);
  else
    ShowMessage(Msg);
}

// Leaves the engine's stored slider values alone, so panning or changing the view loses no
// settings. ResetControls and DoApply clear the stores as well.
void TFormCorrections::DropCaches() { fEngine.InvalidateCaches(); }

// Opens the window on the active layer. The layer is loaded before its size goes to the engine and
// before the histogram sample is taken, since both read the pipeline. The kind is set up after
// that, and the first preview comes last, when the picture and the controls are ready. The window
// object may be used again, so whatever belongs to one opening is reset here.
void TFormCorrections::launch(TZarvoCorrectionKind Entry) {
  readingsettings = true;
  // If nothing is stored yet, the default is the present state of the button, so a first opening
  // keeps the view the constructor set up.
  const bool zoomed = Reg_ReadInteger(kSection, "zoomed", SpeedButton2->isChecked() ? 1 : 0) == 1;
  (zoomed ? SpeedButton2 : SpeedButton1)->setChecked(true);
  readingsettings = false;
  // closeEvent passes this flag on when it asks whether the window may close. Left over from an
  // earlier Ok, it would speak for changes that were never confirmed.
  fOkClicked = false;
  BitBtn2->setEnabled(false);
  // The count is of this opening's applies: an earlier opening's went into the picture with its Ok.
  Label15->setText(QStringLiteral("Applied: 0"));
  Label15->setVisible(false);
  FilterPipeline_LoadActiveLayer(fPipeline, kBoxW, kBoxH);
  // An empty working copy would give 0 here; the engine always receives a size of at least 1 x 1.
  fEngine.LayerW = std::max(1, fPipeline.WorkingCopy().Width());
  fEngine.LayerH = std::max(1, fPipeline.WorkingCopy().Height());
  UpdateSampleHistogram();
  show();
  WaitAndProcessMessages(false, -1, -1);
  SetupForKind(Entry);
  // Raised for this single refresh, which makes RefreshPreview centre the view on the target.
  // Later refreshes keep the place the user has scrolled to.
  justlaunched = true;
  RefreshPreview();
  justlaunched = false;
}

// Makes the window fit one kind: the list entry, the engine, the visible controls, then their
// default values. It requests no preview; the callers do that afterwards. A kind without a spec
// leaves the panels as they stand. The earlier value of readingsettings is put back at the end, so
// the method can be called with the flag raised or not.
void TFormCorrections::SetupForKind(TZarvoCorrectionKind Kind) {
  const TCorrectionKindSpec* spec = Corrections_KindSpec(Kind);
  const bool wasReading = readingsettings;
  readingsettings = true;
  Timer_RefreshPreview->stop();
  {
    const QSignalBlocker b(ComboBox1);
    const int32_t idx = Corrections_ListIndexOf(Kind);
    // A kind that is not in the list gets an index of at least Corrections_ListCount. The list
    // then shows no selection, and the title above the preview keeps its earlier text.
    ComboBox1->setCurrentIndex(idx < Corrections_ListCount ? idx : -1);
  }
  fEngine.SetKind(Kind);
  const int32_t idx = Corrections_ListIndexOf(Kind);
  if (idx < Corrections_ListCount) Panel1->setText(QString::fromLatin1(Corrections_List()[static_cast<size_t>(idx)].Text));
  if (spec) {
    Panel_HistogramPreview->setVisible(spec->HistogramPreview);
    Panel_SlidersOptions_Lum->setVisible(spec->CurvesToolbar);
    ComboBox_SlidersOption1->setVisible(spec->GammaChannel);
    // The sliders act on the channel the list shows: "Master" until the user picks another.
    ComboBox_SlidersOption1->setCurrentIndex(0);
    ComboBox_HistoLevels->setCurrentIndex(0);
    Panel_WhiteBlackPoints->setVisible(spec->WhiteBlackPoints);
    for (int32_t i = 0; i < 4; ++i) {
      const TCorrectionSlider& s = spec->Sliders[static_cast<size_t>(i)];
      // A slider without a caption is one this kind doesn't use. ResetControls and ResetSliders
      // apply the same test, so a null caption is the one mark of an unused slider.
      Panel_Slider[i]->setVisible(s.Caption != nullptr);
      Sliders[i]->SetIncrement(1);
      if (s.Caption) SliderCaptions[i]->setText(QString::fromLatin1(s.Caption));
    }
    CheckBox_SlidersOption1->setVisible(spec->OptionCaption != nullptr);
    if (spec->OptionCaption) CheckBox_SlidersOption1->setText(QString::fromLatin1(spec->OptionCaption));
    RadioGroup1->setVisible(spec->ToneRange);
    RadioGroup4->setVisible(spec->ColorSpace);
    RadioGroup_CalibrateOptions->setVisible(spec->CalibrateOptions);
    Panel_RgbCurves->setVisible(spec->Curves);
    TBToolbar_RGBCurves_Mode->setVisible(spec->CurvesToolbar);
    RGBCurves1->setMinimumHeight(spec->CurvesToolbar ? 200 : 120);
    GroupBox_ReplaceColors->setVisible(spec->ReplaceColors);
    GroupBox_Histogram->setVisible(spec->HistoLevels);
    // Kinds that work on histogram levels have no automatic stretch. ReadControls checks whether
    // this group is shown before it takes over the tick.
    GroupBox_AutoStretch->setVisible(!spec->HistoLevels);
    CheckBox1->setVisible(spec->Linked);
    bool any = spec->CurvesToolbar;
    // isHidden tells whether the panel itself was hidden, even while its group or the whole window
    // is not on screen. isVisible would be false for all panels then, and the group would vanish
    // when the constructor sets up the first kind.
    for (QWidget* p : Panel_Slider) any = any || !p->isHidden();
    GroupBox_Sliders->setVisible(any || spec->OptionCaption || spec->GammaChannel || spec->WhiteBlackPoints);
  }
  // Has to follow fEngine.SetKind, because the reset looks up ranges and defaults through the
  // engine's kind.
  ResetControls();
  readingsettings = wasReading;
}

// Puts the whole window back to the defaults of the current kind, including the apply method, the
// colour mask and the curves. SetupForKind and the Reset button use it, while an apply uses the
// narrower ResetSliders. The raised flag keeps the many changes from each starting a preview; a
// caller that wants one asks for it afterwards.
void TFormCorrections::ResetControls() {
  const TCorrectionKindSpec* spec = Corrections_KindSpec(fEngine.Kind());
  const bool was = readingsettings;
  readingsettings = true;
  Timer_RefreshPreview->stop();
  // Ranges first: a default lies within its own kind's range. The sliders the kind hides go back
  // to how the window first showed them, so nothing of an earlier kind is left in a control. (A
  // kind without a set-up keeps the panels, and so the sliders, of the kind before.)
  for (int32_t i = 0; i < 4 && spec; ++i) {
    const TCorrectionSlider* s = &spec->Sliders[static_cast<size_t>(i)];
    const TSliderStart idle = IdleSlider(i);
    const bool own = s->Caption != nullptr;
    SetRange(Sliders[i], own ? s->Min : idle.Min, own ? s->Max : idle.Max);
    Sliders[i]->SetSliderPos(own ? s->Default : idle.Pos);
    // The hint is read back from the slider instead of taken from the spec, so it shows the value
    // the slider really holds.
    Sliders[i]->SetHint(std::to_string(Sliders[i]->SliderPos()));
  }
  // How the correction is applied and to which colours.
  ComboBox2->setCurrentIndex(0);
  Edit1->setValue(50);
  Edit1->setVisible(false);
  ComboBox4->setCurrentIndex(0);
  Shape_SelectivityColor->SetColor(0x0000FF);
  Slider_ColorMask->SetSliderPos(0);
  Slider_ColorMask->SetHint("0");
  Label7->setText(QStringLiteral("0 %"));
  CheckBox_ExcludeColor->setChecked(false);
  Panel_ColorMaskCtrls->setVisible(false);
  // The kind's own extra controls.
  CheckBox_SlidersOption1->setChecked(false);
  CheckBox1->setChecked(true);
  ComboBox_SlidersOption1->setCurrentIndex(0);
  ComboBox_HistoLevels->setCurrentIndex(0);
  RadioGroup1Buttons->button(3)->setChecked(true);
  RadioGroup4Buttons->button(1)->setChecked(true);
  RadioGroup_CalibrateButtons->button(0)->setChecked(true);
  Shape_SourceColor->SetColor(0xFFFFFF);
  Shape_DestColor->SetColor(0xFFFFFF);
  shape_Black->SetColor(0x000000);
  shape_Gray->SetColor(0x808080);
  shape_White->SetColor(0xFFFFFF);
  Button_WB_Normalize->setChecked(true);
  CheckBox_WB_OnlyLum->setChecked(false);
  Slider_Lum_Amount->SetSliderPos(50);
  CheckBox_AutoStretch->setChecked(false);
  RadioGroup7->button(1)->setChecked(true);
  Slider_AutoStretch->SetSliderPos(100);
  RadioGroup7Box->setVisible(false);
  Slider_AutoStretch->setVisible(false);
  Label_AutoStretch->setVisible(false);
  // Every curve channel straight, the luminance one shown.
  RGBCurves1->ResetPoints();
  TBItem_RGBCurves[0]->setChecked(true);
  RGBCurves1->SetRGBMode(cmAll);
  RGBCurves1->Refresh();
  StopPicking();
  // Without clearing the stores, choosing another tone range or channel could bring back, through
  // LoadStoredSliders, slider values from before the reset.
  fEngine.ResetStores();
  fEngine.InvalidateCaches();
  RefreshValueLabels();
  readingsettings = was;
}

// The reset after an apply. It returns the sliders the kind uses, the three point colours and the
// luminance amount to their defaults, but keeps the apply method, colour mask, tone range and
// channel, so the user can go on working on the same selection.
void TFormCorrections::ResetSliders() {
  const TCorrectionKindSpec* spec = Corrections_KindSpec(fEngine.Kind());
  if (!spec) return;
  const bool was = readingsettings;
  readingsettings = true;
  for (int32_t i = 0; i < 4; ++i) {
    const TCorrectionSlider& s = spec->Sliders[static_cast<size_t>(i)];
    if (!s.Caption) continue;
    Sliders[i]->SetSliderPos(s.Default);
    Sliders[i]->SetHint(std::to_string(Sliders[i]->SliderPos()));
  }
  if (spec->WhiteBlackPoints) {
    shape_Black->SetColor(0x000000);
    shape_Gray->SetColor(0x808080);
    shape_White->SetColor(0xFFFFFF);
  }
  Slider_Lum_Amount->SetSliderPos(50);
  RefreshValueLabels();
  readingsettings = was;
}

void TFormCorrections::RefreshValueLabels() {
  // Positions are read from the sliders and not from a handler's argument, so the labels are also
  // right after code has moved the sliders with the handlers held off.
  for (int32_t i = 0; i < 4; ++i) ValueLabels[i]->setText(QString::number(Sliders[i]->SliderPos()));
  Label_LumAmount->setText(QString::number(Slider_Lum_Amount->SliderPos()));
  Label_AutoStretch->setText(QStringLiteral("%1 %").arg(Slider_AutoStretch->SliderPos()));
}

void TFormCorrections::LoadStoredSliders() {
  // The engine must know the newly chosen range or channel before it is asked for the stored
  // values, which depend on it. An empty answer leaves the sliders where they are. Only the first
  // three are stored this way; the fourth keeps its position. The flag is simply lowered at the
  // end, so call this only when it isn't raised.
  ReadControls();
  const auto v = fEngine.StoredSliders();
  if (!v) return;
  readingsettings = true;
  for (int32_t i = 0; i < 3; ++i) Sliders[i]->SetSliderPos((*v)[static_cast<size_t>(i)]);
  readingsettings = false;
  RefreshValueLabels();
}

// Handles a move of any of the four sliders: hint, linked partners, labels, then the preview.
// Moves made by code return at once because of the flag.
void TFormCorrections::SliderMoved(int32_t Index, bool Final) {
  if (readingsettings) return;
  const int32_t p = Sliders[Index]->SliderPos();
  Sliders[Index]->SetHint(std::to_string(p));
  // With "Linked" shown and ticked, the first three sliders move as one: dragging the second to 20
  // sets the first and third to 20 as well. The fourth neither pulls nor follows. Without the
  // raised flag each SetSliderPos could enter this method again.
  if (CheckBox1->isVisible() && CheckBox1->isChecked() && Index < 3) {
    readingsettings = true;
    for (int32_t k = 0; k < 3; ++k) {
      if (k != Index) Sliders[k]->SetSliderPos(p);
      // Slider 0 already holds the new position when the first hint is written, whether it was the
      // one moved or was set in the line above, so the three hints agree.
      Sliders[k]->SetHint(std::to_string(Sliders[0]->SliderPos()));
    }
    readingsettings = false;
  }
  RefreshValueLabels();
  RequestPreview(Final);
}

// The one place where the widgets are turned into settings. What the correction computes goes to
// the engine's Controls; how the result is blended and masked goes to the pipeline's PostSteps. A
// new control needs a line here and a default in ResetControls, or it would have no effect or
// survive a change of kind.
void TFormCorrections::ReadControls() {
  TCorrectionControls& c = fEngine.Controls;
  for (int32_t i = 0; i < 4; ++i) c.S[static_cast<size_t>(i)] = Sliders[i]->SliderPos();
  c.Option = CheckBox_SlidersOption1->isChecked();
  c.ToneRange = RadioGroup1Buttons->checkedId();
  c.ColorSpace = RadioGroup4Buttons->checkedId();
  c.CalibrateMode = RadioGroup_CalibrateButtons->checkedId();
  c.GammaChannel = ComboBox_SlidersOption1->currentIndex();
  c.HistoChannel = ComboBox_HistoLevels->currentIndex();
  c.SourceColor = Shape_SourceColor->Color();
  c.DestColor = Shape_DestColor->Color();
  c.Black = shape_Black->Color();
  c.Gray = shape_Gray->Color();
  c.White = shape_White->Color();
  c.WB_OnlyLum = CheckBox_WB_OnlyLum->isChecked();
  c.WB_Normalize = Button_WB_Normalize->isChecked();
  c.LumAmount = Slider_Lum_Amount->SliderPos();
  // isVisibleTo(this) asks whether the group would show if the window did, so the answer holds
  // even before the window is on screen. The tick counts only for kinds that offer the group.
  c.AutoStretch = GroupBox_AutoStretch->isVisibleTo(this) && CheckBox_AutoStretch->isChecked();
  c.AutoStretchMode = RadioGroup7->checkedId();
  c.AutoStretchAmount = Slider_AutoStretch->SliderPos();
  TFilterPostSteps& p = fPipeline.PostSteps;
  p.ColorMask = ComboBox4->currentIndex();
  p.SelectivityColor = Shape_SelectivityColor->Color();
  p.Selectivity = Slider_ColorMask->SliderPos();
  p.ExcludeColor = CheckBox_ExcludeColor->isChecked();
  p.ApplyMethod = ComboBox2->currentIndex();
  p.Percent = Edit1->value();
  p.Channels = 0;
  // The engine receives addresses, not copies, so it works with the live curves, sample and
  // histogram. They belong to this window and must exist for as long as the engine uses them.
  fEngine.Curves = RGBCurves1;
  fEngine.Sample = &fsampleBmp;
  fEngine.Histogram = &beHistogram;
}

// The widgets are read once, when the operation is made, and not while it runs. fApplying is
// different: the lambda reads it through this at the time of the run, which DoApply depends on.
// The operation must not outlive the window.
TFilterOperation TFormCorrections::Operation() {
  ReadControls();
  return [this](TBitmap& s, const TRect& r, double z) { fEngine.Process(s, r, z, false, fApplying); };
}

void TFormCorrections::RequestPreview(bool Immediate) {
  PreviewDialog_Request(Timer_RefreshPreview, Immediate, [this] { RefreshPreview(); });
}

void TFormCorrections::UpdateSampleHistogram() {
  // The sample comes from the fitted picture, so its cost doesn't grow with the layer. If there is
  // no picture the sample is set to 0 x 0, which UpdateHistogramPreview takes as the sign to do
  // nothing.
  const TBitmap& fitted = fPipeline.Source(true);
  if (fitted.Width() < 1 || fitted.Height() < 1) {
    fsampleBmp.SetSize(0, 0);
    return;
  }
  fsampleBmp.Assign(fitted);
  fsampleBmp.SetPixelFormat(pf24bit);
  // Scales to 35 percent, so a fitted picture of 400 x 300 gives a sample of 140 x 105. The lower
  // limit matters for very thin pictures: a width of 1 would round from 0.35 to 0.
  Bitmap_Resample(fsampleBmp, std::max(1, static_cast<int32_t>(std::nearbyint(0.35 * fitted.Width()))),
                  std::max(1, static_cast<int32_t>(std::nearbyint(0.35 * fitted.Height()))), 5);
  beHistogram.GetHistogramAndDatafromBMP(&fsampleBmp, TRect{0, 0, fsampleBmp.Width() - 1, fsampleBmp.Height() - 1},
                                         false, true);
}

void TFormCorrections::PlaceLevelMarks() {
  // The event filter can call this at any time, so it checks that the marks and both sliders exist
  // before using them.
  if (!Label_Min || !Label_Max || !Sliders[1] || !Sliders[2]) return;
  Label_Min->resize(Label_Min->sizeHint());
  Label_Max->resize(Label_Max->sizeHint());
  const int32_t w = HistogramBox1->width();
  // Slider 1 holds the minimum and slider 2 the maximum, on a scale of 0..255 spread over the
  // box's width. In a box 200 wide, a minimum of 51 puts the left edge of its mark at 40. A
  // maximum of 204 puts the right edge of the other mark at 160, which is why its width is taken
  // off.
  const QPoint min(static_cast<int>(std::nearbyint(Sliders[1]->SliderPos() / 255.0 * w)), 0);
  QPoint max(static_cast<int>(std::nearbyint(Sliders[2]->SliderPos() / 255.0 * w)) - Label_Max->width(), 0);
  // Marks of sliders close together would cover each other: the maximum's goes a line lower.
  if (max.x() < min.x() + Label_Min->width()) max.setY(Label_Min->height());
  Label_Min->move(min);
  Label_Max->move(max);
}

// Brings the histograms up to date after a preview pass. For ck_HistoLevels the box shows the
// unprocessed sample, since the levels are chosen against the picture as it is. The separate
// preview panel, where a kind has one, shows the sample after the correction, or the plain sample
// when NoProcess is set.
void TFormCorrections::UpdateHistogramPreview(bool NoProcess) {
  if (fsampleBmp.Width() < 1) return;
  if (fEngine.Kind() == ck_HistoLevels) {
    // Entry 0, "Master", maps to HmGray here, whereas the curve editor's table maps its first
    // entry to HmAll. The max covers a list without a selection, which reports -1.
    static constexpr TRGBCurves_HistogramRGBMode map[4] = {HmGray, HmRed, HmGreen, HmBlue};
    const int32_t ch = std::max(0, ComboBox_HistoLevels->currentIndex());
    HistogramBox1->SetHistogramRGBMode(map[ch]);
    HistogramBox1->GetHistogramfromBMP(&fsampleBmp);
    HistogramBox1->Refresh();
    PlaceLevelMarks();
  }
  if (!Panel_HistogramPreview->isVisibleTo(this)) return;
  // Processing works in place, so it gets a copy. fsampleBmp has to stay unprocessed, because the
  // engine refers to it as its Sample and the next update starts from it again.
  TBitmap copy;
  copy.Assign(fsampleBmp);
  if (!NoProcess) {
    // The scale of the sample against the full layer: a sample 140 wide of a layer 2800 wide gives
    // 0.05. An empty working copy gives 1 instead of a division by zero.
    const double z = fPipeline.WorkingCopy().Width() > 0 ? double(copy.Width()) / fPipeline.WorkingCopy().Width() : 1;
    fEngine.Process(copy, TRect{0, 0, copy.Width(), copy.Height()}, z, true, false);
  }
  HistogramPreview->GetHistogramfromBMP(&copy);
  HistogramPreview->Refresh();
}

// Runs one pass and shows it; with NoProcess the picture is shown without the correction. Unlike
// RefreshPreview it doesn't look at readingsettings, so "View Original" and the colour pickers get
// their picture in any case. The settings are read only when the pipeline calls for the operation.
void TFormCorrections::ShowPreview(bool NoProcess) {
  fPipeline.SetZoomed(SpeedButton2->isChecked());
  fLastError = PreviewDialog_Process(fPipeline, [this] { return Operation(); }, NoProcess,
                                     [this, NoProcess] { UpdateHistogramPreview(NoProcess); },
                                     [this] { return fEngine.Reach(); });
  // The text returned by the pass is shown as it comes, so an empty one clears a message left by
  // an earlier pass.
  Label_Status->setText(QString::fromStdString(fLastError));
  PreviewDialog_Show(Image1, fPipeline.Displayed());
  PlaceImage();
}

void TFormCorrections::RefreshPreview() {
  // Lets the handlers call this freely while code is filling the controls: a group of changes then
  // ends in one pass, started by the caller once the flag is down.
  if (readingsettings) return;
  fPipeline.SetZoomed(SpeedButton2->isChecked());
  // Comes after SetZoomed, so the pipeline already knows which view it is centring.
  if (justlaunched) fPipeline.CentreOnTarget();
  ShowPreview(false);
}

void TFormCorrections::PlaceImage() {
  PreviewDialog_Place(Image1, kBoxW, kBoxH, SpeedButton2->isChecked(), fPipeline.Scrollx(), fPipeline.Scrolly());
}

// Makes the correction permanent in the working copy, not yet in the layer. If it fails, the
// message is shown and the controls keep their values, so the user can try again. If it succeeds,
// the sliders go back to neutral; otherwise the next preview, which starts from the changed
// picture, would show the same correction a second time.
void TFormCorrections::DoApply() {
  std::string msg;
  const bool ok = PreviewDialog_Apply(this, fPipeline,
                                      [this] {
                                        // The flag is raised after the operation is made but
                                        // before it runs, and the operation reads it only when it
                                        // runs. The engine is thus told that this pass is an apply
                                        // and not a preview.
                                        const TFilterOperation op = Operation();
                                        fApplying = true;
                                        return op;
                                      },
                                      msg);
  // Lowered before the result is checked, so a failed apply can't leave later previews running as
  // applies.
  fApplying = false;
  if (!ok) {
    ShowMessageText(msg);
    return;
  }
  BitBtn2->setEnabled(true);
  Label15->setText(QStringLiteral("Applied: %1").arg(fPipeline.AddedActions()));
  Label15->setVisible(true);
  ResetSliders();
  const TZarvoCorrectionKind k = fEngine.Kind();
  // These kinds work through the curve, which ResetSliders doesn't touch. Left bent, it would act
  // again on the picture that already contains its effect.
  if (k == ck_Dynamizer || k == ck_Dynamizer_Discrete || k == ck_Curves) {
    RGBCurves1->ResetPoints();
    TBItem_RGBCurves[0]->setChecked(true);
    RGBCurves1->SetRGBMode(cmAll);
    RGBCurves1->Refresh();
  }
  fEngine.ResetStores();
  fEngine.InvalidateCaches();
  readingsettings = true;
  // The picture now contains the destination colour where the source colour was replaced, so a
  // further replacement starts from the colour just produced. The flag holds off the previews of
  // these changes until the sample has been renewed.
  Shape_SourceColor->SetColor(Shape_DestColor->Color());
  CheckBox_AutoStretch->setChecked(false);
  RadioGroup7Box->setVisible(false);
  Slider_AutoStretch->setVisible(false);
  Label_AutoStretch->setVisible(false);
  readingsettings = false;
  // The working picture has changed, so the sample and its histogram are taken again before the
  // preview uses them.
  UpdateSampleHistogram();
  RefreshPreview();
}

// Writes the working copy to the layer, tells the host, then closes. If the commit throws, the
// window stays open with its changes and the host is not told.
void TFormCorrections::CommitOk() {
  try {
    FilterPipeline_CommitToActiveLayer(fPipeline.WorkingCopy());
  } catch (const std::exception& e) {
    ShowMessageText(e.what());
    return;
  }
  if (OnChildApplyChanges) OnChildApplyChanges(this);
  // Must be set before close(), because closeEvent runs inside that call and passes the flag on
  // when it decides whether the window may close.
  fOkClicked = true;
  close();
}

// Enters or leaves picking mode, depending on the state the click left the button in. The timer is
// stopped first, so no waiting preview replaces the plain picture.
void TFormCorrections::StartPicking(QToolButton* Button) {
  Timer_RefreshPreview->stop();
  const std::array<QToolButton*, 6> all{button_pickerSource, button_pickerTarget, button_pickerSelectivity,
                                        button_picker_Black, button_picker_Gray, button_picker_White};
  // The pickers are not auto exclusive, because Qt would then refuse to let a second click release
  // the one that is down. The others are therefore released by hand.
  for (QToolButton* b : all)
    if (b != Button) b->setChecked(false);
  pickingcolor = Button->isChecked();
  if (pickingcolor) {
    Image1->setCursor(Qt::CrossCursor);
    // Shows the picture without the correction, so the colour picked is one from the source and
    // not one the current settings produced.
    ShowPreview(true);
  } else {
    Image1->setCursor(Qt::OpenHandCursor);
    PreviewDialog_CloseMagnifier();
  }
}

// No colour is being picked: every picker up, the hand back and the magnifier closed.
void TFormCorrections::StopPicking() {
  pickingcolor = false;
  // setChecked sends no clicked signal, so releasing the buttons doesn't lead back into
  // StartPicking.
  for (QToolButton* b : {button_pickerSource, button_pickerTarget, button_pickerSelectivity, button_picker_Black,
                         button_picker_Gray, button_picker_White})
    b->setChecked(false);
  Image1->setCursor(Qt::OpenHandCursor);
  PreviewDialog_CloseMagnifier();
}

// Serves three watched widgets. Events of the histogram and the curve editor are only observed and
// passed on, so those controls still work. Mouse presses, moves and releases on the preview image
// are used up here, for panning or for picking a colour.
bool TFormCorrections::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == HistogramBox1) {
    if (Event->type() == QEvent::Resize || Event->type() == QEvent::Show) PlaceLevelMarks();
    return QWidget::eventFilter(Watched, Event);
  }
  if (Watched == RGBCurves1) {
    // The filter sees the event before the curve control does. A timer of 0 ms puts the request
    // behind it in the event loop, so the control has handled the press or release before the
    // preview reads the curve.
    if (Event->type() == QEvent::MouseButtonPress) QTimer::singleShot(0, this, [this] { RequestPreview(false); });
    if (Event->type() == QEvent::MouseButtonRelease) QTimer::singleShot(0, this, [this] { RequestPreview(true); });
    return QWidget::eventFilter(Watched, Event);
  }
  if (Watched != Image1) return QWidget::eventFilter(Watched, Event);
  if (Event->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(Event);
    // Dragging pans only at actual size and only while no colour is being picked; in the fitted
    // view a press starts nothing.
    if (!pickingcolor && SpeedButton1->isChecked()) {
      moving = true;
      fDown = m->position().toPoint();
    }
    return true;
  }
  if (Event->type() == QEvent::MouseMove) {
    const QPoint p = static_cast<QMouseEvent*>(Event)->position().toPoint();
    if (PreviewDialog_MouseMove(this, Image1, fPipeline, p, moving, fDown, pickingcolor)) RefreshPreview();
    return true;
  }
  if (Event->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(Event);
    moving = false;
    if (pickingcolor) {
      TColor col = 0;
      // If there is no pixel under the mouse, no colour box changes, but picking ends all the
      // same.
      if (PreviewDialog_PixelAt(Image1, m->position().toPoint(), col)) {
        // Holds off the handlers of these boxes, since the refresh at the end of the release
        // covers them.
        readingsettings = true;
        if (button_pickerSource->isChecked()) Shape_SourceColor->SetColor(col);
        if (button_pickerTarget->isChecked()) Shape_DestColor->SetColor(col);
        if (button_picker_Black->isChecked()) shape_Black->SetColor(col);
        if (button_picker_Gray->isChecked()) shape_Gray->SetColor(col);
        if (button_picker_White->isChecked()) shape_White->SetColor(col);
        readingsettings = false;
        // Left outside the flag on purpose: the handler of this box must run, as it moves the
        // colour range list to item 7. With the flag raised, the list would keep naming a fixed
        // colour.
        if (button_pickerSelectivity->isChecked()) Shape_SelectivityColor->SetColor(col);
      }
      StopPicking();
    }
    // Runs for a finished drag as well as for a pick. After a pan another part of the picture is
    // on show, and after a pick the plain picture has to give way to the processed one.
    DropCaches();
    RefreshPreview();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TFormCorrections::showEvent(QShowEvent* Event) {
  if (ONChildOpen) ONChildOpen(this);
  QWidget::showEvent(Event);
}

void TFormCorrections::closeEvent(QCloseEvent* Event) {
  // A refusal leaves everything as it was: the timer, the picking mode and the loaded picture are
  // touched only once closing is certain.
  if (!PreviewDialog_MayClose(OnAsk, fPipeline, fOkClicked)) {
    Event->ignore();
    return;
  }
  // Stopped before the sources are emptied, so no tick tries to preview a picture that is gone.
  Timer_RefreshPreview->stop();
  pickingcolor = false;
  PreviewDialog_CloseMagnifier();
  Reg_WriteInteger(kSection, "zoomed", SpeedButton2->isChecked() ? 1 : 0);
  // Replaces the pipeline's pictures with empty ones, so a closed window doesn't hold on to the
  // layer's pixels. launch loads them again.
  fPipeline.SetSources(TBitmap(), TBitmap(), nullptr, nullptr);
  if (OnChildClose) OnChildClose(this);
  QWidget::closeEvent(Event);
}

// Kind comes in as a plain number and is forced into the range of the enum: -3 opens kind 0, and a
// number beyond ck_Palette opens ck_Palette.
void CorrectionsDialog_Open(TFormMain_Zarvo& Main, int32_t Kind) {
  TFormCorrections* f = Main.Env_CreateGenericChildForm(PreviewDialog_Instance<TFormCorrections>());
  f->launch(static_cast<TZarvoCorrectionKind>(std::clamp(Kind, 0, int32_t(ck_Palette))));
}

// Does nothing when there is no window, so open it first. launch resets both colour boxes through
// SetupForKind, so colours set before it would be lost.
void CorrectionsDialog_SetColors(TColor Source, TColor Dest) {
  TFormCorrections* f = PreviewDialog_Instance<TFormCorrections>().data();
  if (!f) return;
  f->Shape_SourceColor->SetColor(Source);
  f->Shape_DestColor->SetColor(Dest);
  f->RefreshPreview();
}

// The result can be null when no window exists, so test it before use, as
// CorrectionsDialog_SetColors does.
TFormCorrections* CorrectionsDialog_Instance() { return PreviewDialog_Instance<TFormCorrections>().data(); }
