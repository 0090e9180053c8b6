/*
 * Lays a light effect over the active layer, with a preview and a separate working copy between
 * the controls and the layer. launch loads the layer into fPipeline, SelectLightEffect gives the
 * nine sliders their ranges, and Settings and ReadPostSteps collect the controls before each pass.
 * Preview_DoProcess runs the effect for display, Preview_DoApply runs it through
 * PreviewDialog_Apply, and CommitOk writes the working copy to the layer, which needs an Apply
 * first because Ok is disabled until then. The flag readingsettings keeps code that moves controls
 * from starting previews.
 */
#include "FrmLightStudio.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "PreviewDialogCommon.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/filtering/FilterCatalogue.h"
#include "ui/main/FormMain_ChildForms.h"
#include "ui/main/FormMain_Zarvo.h"
#include "ui/main/InputQueries.h"
#include "ui/main/Slider.h"
#include "ui/main/UICommon.h"

// Static, so the value is shared and outlives the dialog; showEvent takes it again from the
// button. True lets a drag move the picture, false lets a mouse release place the light.
bool TFormFilters_LightStudio::MoveMode = true;

namespace {

constexpr const char* kSection = "TFormFilters_LightStudio";
// Size of the preview frame, also given to the pipeline when a layer is loaded, so both work with
// the same box.
constexpr int32_t kBoxW = 360, kBoxH = 330;

// The buttons are checkable because the dialog reads its modes from isChecked.
QToolButton* Tool(QWidget* parent, const QString& text, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setToolTip(hint);
  b->setCheckable(true);
  return b;
}

}  // namespace

// Builds and connects the controls but loads no picture; that is left to launch. The signals are
// connected after the start values are set, so building the dialog draws nothing.
TFormFilters_LightStudio::TFormFilters_LightStudio(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormFilters_LightStudio"));
  setWindowTitle(QStringLiteral("Light studio"));
  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(4, 4, 4, 4);

  auto* mid = new QVBoxLayout;
  auto* top = new QHBoxLayout;
  SpeedButton1 = Tool(this, QStringLiteral("1:1"), QStringLiteral("View Actual Size"));
  SpeedButton2 = Tool(this, QStringLiteral("Fit"), QStringLiteral("Zoom To Fit the Preview"));
  SpeedButton1->setAutoExclusive(true);
  SpeedButton2->setAutoExclusive(true);
  SpeedButton1->setChecked(true);
  SpeedButton3 = Tool(this, QStringLiteral("Move"), QStringLiteral("Set Down to move the preview by the mouse"));
  SpeedButton4 = Tool(this, QStringLiteral("Light"), QStringLiteral("Set Down to Put the Light source on the preview by the mouse"));
  SpeedButton3->setAutoExclusive(true);
  SpeedButton4->setAutoExclusive(true);
  SpeedButton3->setChecked(true);
  PreviewBtn = new QPushButton(QStringLiteral("Before/After"), this);
  PreviewBtn->setToolTip(QStringLiteral("Before/After Preview"));
  for (QWidget* w : std::initializer_list<QWidget*>{SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4, PreviewBtn})
    top->addWidget(w);
  top->addStretch(1);
  mid->addLayout(top);
  ScrollBox1 = new QFrame(this);
  ScrollBox1->setFixedSize(kBoxW, kBoxH);
  ScrollBox1->setFrameShape(QFrame::Box);
  Image1 = new QLabel(ScrollBox1);
  Image1->setCursor(Qt::OpenHandCursor);
  // Moves without a button reach the filter too: the magnifier follows them while picking.
  Image1->setMouseTracking(true);
  // A QLabel has no mouse signals of its own, so dragging, picking and placing the light are
  // handled in eventFilter.
  Image1->installEventFilter(this);
  mid->addWidget(ScrollBox1);
  auto* applyRow = new QGridLayout;
  ComboBox2 = new QComboBox(this);
  for (const auto& s : FilterCatalogue_ApplyMethods()) ComboBox2->addItem(QString::fromStdString(s));
  ComboBox2->setToolTip(QStringLiteral("Applying Method"));
  Edit1 = new QSpinBox(this);
  Edit1->setRange(0, 100);
  // The percentage stays hidden until an applying method other than the first is chosen.
  Edit1->setValue(50);
  Edit1->setSuffix(QStringLiteral(" Percent"));
  Edit1->setVisible(false);
  ComboBox4 = new QComboBox(this);
  for (const auto& s : FilterCatalogue_ColorMaskItems()) ComboBox4->addItem(QString::fromStdString(s));
  ComboBox4->setToolTip(QStringLiteral("Color Mask"));
  Panel_ColorMaskCtrls = new QWidget(this);
  {
    auto* cm = new QHBoxLayout(Panel_ColorMaskCtrls);
    cm->setContentsMargins(0, 0, 0, 0);
    Shape_SelectivityColor = new TColorBoxButton(QString(), Panel_ColorMaskCtrls);
    Shape_SelectivityColor->SetColor(0x0000FF);
    button_pickerSelectivity = Tool(Panel_ColorMaskCtrls, QStringLiteral("Pick"), QStringLiteral("Pick Color from Picture Preview"));
    Slider_ColorMask = new TLSlider(Panel_ColorMaskCtrls);
    Slider_ColorMask->SetMinValue(0);
    Slider_ColorMask->SetMaxValue(100);
    Label19 = new QLabel(QStringLiteral("0 %"), Panel_ColorMaskCtrls);
    CheckBox_ExcludeColor = new QCheckBox(QStringLiteral("Exclude"), Panel_ColorMaskCtrls);
    for (QWidget* w : std::initializer_list<QWidget*>{Shape_SelectivityColor, button_pickerSelectivity, Slider_ColorMask,
                                                      Label19, CheckBox_ExcludeColor})
      cm->addWidget(w);
  }
  Panel_ColorMaskCtrls->setVisible(false);
  applyRow->addWidget(ComboBox2, 0, 0);
  applyRow->addWidget(Edit1, 0, 1);
  applyRow->addWidget(ComboBox4, 1, 0);
  applyRow->addWidget(Panel_ColorMaskCtrls, 1, 1);
  mid->addLayout(applyRow);
  main->addLayout(mid);

  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("Light Effect:"), this));
  ComboBox_SelectLightEffect = new QComboBox(this);
  for (const char* s : {"Double Beam", "Elliptic Spot", "SuperNova", "Sun"}) ComboBox_SelectLightEffect->addItem(QString::fromLatin1(s));
  right->addWidget(ComboBox_SelectLightEffect);
  // Start positions of the nine sliders. The wide range of -1000 to 1000 below takes them as they
  // are until SelectLightEffect sets the range that belongs to the effect.
  const int32_t design[9] = {0, 0, 45, 1, 1, 50, 0, 0, 50};
  for (int32_t i = 0; i < 9; ++i) {
    Rows[i] = new QWidget(this);
    auto* l = new QGridLayout(Rows[i]);
    l->setContentsMargins(0, 0, 0, 0);
    Labels[i] = new QLabel(Rows[i]);
    Sliders[i] = new TLSlider(Rows[i]);
    // Object names and settings keys count from 1 while the arrays count from 0: Sliders[7] is
    // Slider8.
    Sliders[i]->setObjectName(QStringLiteral("Slider%1").arg(i + 1));
    Sliders[i]->SetMinValue(-1000);
    Sliders[i]->SetMaxValue(1000);
    Sliders[i]->SetSliderPos(design[i]);
    Sliders[i]->setMinimumHeight(22);
    ValueLabels[i] = new QLabel(QString::number(design[i]), Rows[i]);
    ValueLabels[i]->setObjectName(QStringLiteral("Label%1b").arg(i + 1));
    l->addWidget(Labels[i], 0, 0);
    l->addWidget(ValueLabels[i], 0, 1, Qt::AlignRight);
    l->addWidget(Sliders[i], 1, 0, 1, 2);
    right->addWidget(Rows[i]);
    const int32_t idx = i;
    Sliders[i]->OnChanging = [this](TObject*, int32_t&, TSlider) {
      // The labels follow the drag at once, even when the picture comes later.
      ShowValues();
      if (!readingsettings) RequestPreview(false);
    };
    Sliders[i]->OnChange = [this, idx](TObject*, int32_t& p, TSlider) {
      Sliders[idx]->SetHint(std::to_string(p));
      ShowValues();
      // The labels above are brought up to date even for changes made by code; the rest is meant
      // for the user's changes.
      if (readingsettings) return;
      // For the elliptic spot the fifth slider may not stand below the fourth. With the fourth at
      // 60 and the fifth at 40, the fifth is moved to 60. The flag keeps this correction from
      // requesting a preview of its own, as one follows anyway.
      if (fSelectedLightFilterIdx == lsEllipticSpot && Sliders[4]->SliderPos() < Sliders[3]->SliderPos()) {
        readingsettings = true;
        Sliders[4]->SetSliderPos(Sliders[3]->SliderPos());
        readingsettings = false;
      }
      RequestPreview(true);
    };
  }
  right->addWidget(new QLabel(QStringLiteral("Blend Mode"), this));
  ComboBox_LightBlendMode = new QComboBox(this);
  for (const char* s : {"Normal", "HardLight", "Overlay", "Boost"}) ComboBox_LightBlendMode->addItem(QString::fromLatin1(s));
  right->addWidget(ComboBox_LightBlendMode);
  auto* colourRow = new QHBoxLayout;
  Shape_Color = new TLightColorBox(QString(), this);
  Shape_Color->SetColor(0xFFFFFF);
  button_picker = Tool(this, QStringLiteral("Pick"), QStringLiteral("Pick Color from Picture Preview"));
  colourRow->addWidget(Shape_Color);
  colourRow->addWidget(button_picker);
  right->addLayout(colourRow);
  btnApply = new QPushButton(QStringLiteral("Apply"), this);
  btnApply->setToolTip(QStringLiteral("Apply the Changes"));
  right->addWidget(btnApply);
  right->addStretch(1);
  auto* ok = new QHBoxLayout;
  BitBtn2 = new QPushButton(QStringLiteral("Ok"), this);
  BitBtn2->setEnabled(false);
  BitBtn1 = new QPushButton(QStringLiteral("Cancel"), this);
  ok->addWidget(BitBtn2);
  ok->addWidget(BitBtn1);
  right->addLayout(ok);
  main->addLayout(right);

  Timer_RefreshPreview = new QTimer(this);
  Timer_RefreshPreview->setInterval(150);
  // Waits as long as the last pass took, with 150 ms as the least, so that a slow effect on a
  // large picture does not use up all the time between mouse events.
  connect(Timer_RefreshPreview, &QTimer::timeout, this, [this] {
    Timer_RefreshPreview->setInterval(std::max(150, fPipeline.LastPassMs()));
    RefreshPreview();
  });
  auto refresh = [this] {
    if (!readingsettings) RefreshPreview();
  };
  // currentIndexChanged is also emitted when code sets the index, as SelectLightEffect does; the
  // guard stops that call from coming back here.
  connect(ComboBox_SelectLightEffect, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (readingsettings) return;
    SelectLightEffect(i);
    RefreshPreview();
  });
  connect(ComboBox_LightBlendMode, &QComboBox::currentIndexChanged, this, refresh);
  Shape_Color->OnChange = [this](TObject*) {
    if (!readingsettings) RefreshPreview();
  };
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this](int i) {
    // The first item needs no percentage, so the field shows from index 1 on.
    Edit1->setVisible(i > 0);
    if (!readingsettings) RefreshPreview();
  });
  connect(Edit1, &QSpinBox::valueChanged, this, refresh);
  connect(ComboBox4, &QComboBox::currentIndexChanged, this, [this](int i) {
    Panel_ColorMaskCtrls->setVisible(i > 0);
    // Items 1 to 6 have a fixed colour that is copied into the colour box. The flag is needed
    // because the box's own handler would otherwise switch the list to item 7.
    if (i >= 1 && i <= 6) {
      readingsettings = true;
      Shape_SelectivityColor->SetColor(FilterPipeline_ColorMaskColor(i));
      readingsettings = false;
    }
    if (!readingsettings) RefreshPreview();
  });
  // A colour chosen by hand no longer belongs to a fixed item, so the list goes to item 7. Its
  // signals are blocked for that step, which leaves one refresh instead of two; the panel is
  // already visible, since the colour box sits in it.
  Shape_SelectivityColor->OnChange = [this](TObject*) {
    if (readingsettings) return;
    const QSignalBlocker b(ComboBox4);
    ComboBox4->setCurrentIndex(7);
    RefreshPreview();
  };
  connect(CheckBox_ExcludeColor, &QCheckBox::toggled, this, refresh);
  Slider_ColorMask->OnChange = [this](TObject*, int32_t& p, TSlider) {
    Slider_ColorMask->SetHint(std::to_string(p) + " %");
    Label19->setText(QStringLiteral("%1 %").arg(p));
    RequestPreview(true);
  };
  connect(SpeedButton1, &QToolButton::clicked, this, refresh);
  connect(SpeedButton2, &QToolButton::clicked, this, refresh);
  connect(SpeedButton3, &QToolButton::clicked, this, [this] {
    MoveMode = true;
    Image1->setCursor(Qt::OpenHandCursor);
  });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] {
    MoveMode = false;
    Image1->setCursor(Qt::CrossCursor);
  });
  // The two pick buttons exclude each other by hand, because both must also be able to be up.
  // Pressing one shows the picture without the effect, so that the colour is taken from the
  // picture itself and not from the lit result.
  for (QToolButton* b : {button_picker, button_pickerSelectivity})
    connect(b, &QToolButton::clicked, this, [this, b] {
      (b == button_picker ? button_pickerSelectivity : button_picker)->setChecked(false);
      pickingcolor = b->isChecked();
      if (pickingcolor)
        Preview_DoProcess(true);
      else
        PreviewDialog_CloseMagnifier();
    });
  // The unprocessed picture shows for as long as the button is held; releasing it runs the effect
  // again.
  connect(PreviewBtn, &QPushButton::pressed, this, [this] { Preview_DoProcess(true); });
  connect(PreviewBtn, &QPushButton::released, this, [this] { Preview_DoProcess(false); });
  connect(btnApply, &QPushButton::clicked, this, [this] { Preview_DoApply(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { CommitOk(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
}

TFormFilters_LightStudio::~TFormFilters_LightStudio() = default;

void TFormFilters_LightStudio::ShowMessageText(const std::string& Msg) {
  if (OnShowMessage)
    OnShowMessage(Msg);
  else
    ShowMessage(Msg);
}

// Size of the working copy, at least 1 by 1, so that slider ranges and the division in eventFilter
// hold even without a picture.
void TFormFilters_LightStudio::LayerSize(int32_t& W, int32_t& H) const {
  W = std::max(1, fPipeline.WorkingCopy().Width());
  H = std::max(1, fPipeline.WorkingCopy().Height());
}

// Makes an effect current and adapts captions, ranges and visible rows to it and to the picture's
// size. It draws nothing, so callers refresh afterwards. Calls while readingsettings is set are
// ignored.
void TFormFilters_LightStudio::SelectLightEffect(int32_t Index) {
  if (readingsettings) return;
  // Brings a number from the settings or a caller into range: -1 becomes 0 and 7 becomes 3.
  Index = std::clamp(Index, 0, 3);
  // A preview still waiting would otherwise run with the former effect's request.
  Timer_RefreshPreview->stop();
  readingsettings = true;
  fSelectedLightFilterIdx = Index;
  ComboBox_SelectLightEffect->setCurrentIndex(Index);
  int32_t w, h;
  LayerSize(w, h);
  const auto rows = LightStudio_Rows(Index, w, h);
  for (int32_t i = 0; i < 9; ++i) {
    const TLightStudioRow& r = rows[static_cast<size_t>(i)];
    Rows[i]->setVisible(r.Shown);
    Labels[i]->setText(QString::fromLatin1(r.Caption));
    // Just the limits change here; this method does not put the sliders back to start positions,
    // unlike an effect chosen afresh.
    Sliders[i]->SetMinValue(r.Min);
    Sliders[i]->SetMaxValue(r.Max);
  }
  // The same rule as in the sliders' change handler, needed here because changes under the flag
  // skip that handler's check.
  if (Index == lsEllipticSpot && Sliders[4]->SliderPos() < Sliders[3]->SliderPos())
    Sliders[4]->SetSliderPos(Sliders[3]->SliderPos());
  ShowValues();
  readingsettings = false;
}

void TFormFilters_LightStudio::loadformsettings() {
  // Runs before the flag is set, since it would return at once otherwise, and before the positions
  // are read, since they are tested against the ranges it sets.
  SelectLightEffect(Reg_ReadInteger(kSection, "Filter_Idx", fSelectedLightFilterIdx));
  readingsettings = true;
  const bool zoomed = Reg_ReadInteger(kSection, "zoomed", SpeedButton2->isChecked() ? 1 : 0) == 1;
  (zoomed ? SpeedButton2 : SpeedButton1)->setChecked(true);
  // The light colour is not among the stored values; it starts from the editor's paint colour.
  Shape_Color->SetColor(PaintColor);
  for (int32_t i = 0; i < 9; ++i) {
    const int32_t v = Reg_ReadInteger(kSection, "Slider" + std::to_string(i + 1) + "_value", Sliders[i]->SliderPos());
    // A value stored for another picture size that does not fit is left alone.
    if (v >= Sliders[i]->MinValue() && v <= Sliders[i]->MaxValue()) Sliders[i]->SetSliderPos(v);
  }
  ShowValues();
  readingsettings = false;
}

// Stores the view, the effect and the nine positions. Blend mode, applying method and colour mask
// are not stored.
void TFormFilters_LightStudio::saveformsettings() {
  Reg_WriteInteger(kSection, "zoomed", SpeedButton2->isChecked() ? 1 : 0);
  Reg_WriteInteger(kSection, "Filter_Idx", fSelectedLightFilterIdx);
  for (int32_t i = 0; i < 9; ++i)
    Reg_WriteInteger(kSection, "Slider" + std::to_string(i + 1) + "_value", Sliders[i]->SliderPos());
}

// Opens the dialog on an effect, or on the stored settings when Entry is -1. The layer has to be
// loaded first, because both ways take the slider ranges from its size.
void TFormFilters_LightStudio::launch(int32_t Entry) {
  // Nothing has been applied to the new working copy yet, so there is nothing to commit.
  BitBtn2->setEnabled(false);
  FilterPipeline_LoadActiveLayer(fPipeline, kBoxW, kBoxH);
  if (Entry == -1)
    loadformsettings();
  else
    SelectLightEffect(Entry);
  show();
  justlaunched = true;
  RefreshPreview();
  justlaunched = false;
}

// Takes a snapshot by value, so that a running pass works with one fixed set of numbers.
TLightStudioSettings TFormFilters_LightStudio::Settings() const {
  TLightStudioSettings s;
  s.Effect = fSelectedLightFilterIdx;
  for (int32_t i = 0; i < 9; ++i) s.S[static_cast<size_t>(i)] = Sliders[i]->SliderPos();
  s.LightColor = Shape_Color->Color();
  // An index of -1, meaning no selection, counts as the first blend mode.
  s.BlendMode = std::max(0, ComboBox_LightBlendMode->currentIndex());
  // Goes along with the position because the slider's limit is set per effect and picture size,
  // and the position alone does not tell how far along the range it is.
  s.Slider5Max = Sliders[4]->MaxValue();
  return s;
}

// Writes straight into the pipeline instead of returning a value, so it must be called before each
// preview or apply; a pass without it would use the choices of the previous one.
void TFormFilters_LightStudio::ReadPostSteps() {
  TFilterPostSteps& p = fPipeline.PostSteps;
  p.ColorMask = ComboBox4->currentIndex();
  p.SelectivityColor = Shape_SelectivityColor->Color();
  p.Selectivity = Slider_ColorMask->SliderPos();
  p.ExcludeColor = CheckBox_ExcludeColor->isChecked();
  p.ApplyMethod = ComboBox2->currentIndex();
  p.Percent = Edit1->value();
  p.Channels = 0;
}

// Runs one preview pass and shows it. With NoChange the picture is displayed without the effect,
// for the comparison button and for picking colours.
void TFormFilters_LightStudio::Preview_DoProcess(bool NoChange) {
  fPipeline.SetZoomed(SpeedButton2->isChecked());
  ReadPostSteps();
  const TLightStudioSettings s = Settings();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    // Each pixel's light comes from its place in the picture and its own colour: the part shown
    // is processed alone.
    fPipeline.ProcessPreview([this, s](TBitmap& b, const TRect& r, double z) { fState.Run(b, r, z, s); }, NoChange,
                             false, 0);
  } catch (const std::exception& e) {
    // Restored before the message, so that the message box does not appear under the wait cursor.
    // The picture shown before stays in place.
    QApplication::restoreOverrideCursor();
    ShowMessageText(e.what());
    return;
  }
  QApplication::restoreOverrideCursor();
  PreviewDialog_Show(Image1, fPipeline.Displayed());
  PlaceImage();
}

void TFormFilters_LightStudio::ShowValues() {
  for (int32_t i = 0; i < 9; ++i) ValueLabels[i]->setText(QString::number(Sliders[i]->SliderPos()));
}

// The labels are updated even when no preview can be drawn, that is while settings are being read
// or no layer is loaded.
void TFormFilters_LightStudio::RefreshPreview() {
  ShowValues();
  if (readingsettings || fPipeline.WorkingCopy().Width() < 1) return;
  Preview_DoProcess(false);
}

void TFormFilters_LightStudio::RequestPreview(bool Immediate) {
  PreviewDialog_Request(Timer_RefreshPreview, Immediate, [this] { RefreshPreview(); });
}

void TFormFilters_LightStudio::PlaceImage() {
  PreviewDialog_Place(Image1, kBoxW, kBoxH, SpeedButton2->isChecked(), fPipeline.Scrollx(), fPipeline.Scrolly());
}

// Carries the effect into the working copy; the layer itself is not written until CommitOk.
void TFormFilters_LightStudio::Preview_DoApply() {
  ReadPostSteps();
  const TLightStudioSettings s = Settings();
  std::string msg;
  // Builds the operation on request. The settings are captured by value, so each operation it
  // returns uses the numbers from the moment Apply was pressed.
  const auto op = [this, s]() -> TFilterOperation {
    return [this, s](TBitmap& b, const TRect& r, double z) { fState.Run(b, r, z, s); };
  };
  // On failure the Ok button keeps its state, so an earlier successful Apply can still be
  // committed.
  if (!PreviewDialog_Apply(this, fPipeline, op, msg)) {
    ShowMessageText(msg);
    return;
  }
  BitBtn2->setEnabled(true);
  // The surroundings are darkened once; a second Apply does not darken them again.
  readingsettings = true;
  Sliders[7]->SetSliderPos(0);
  readingsettings = false;
  RefreshPreview();
}

// Writes the working copy, so slider changes made after the last Apply are not part of the result.
// If writing fails, the message is shown and the dialog stays open with the work kept.
void TFormFilters_LightStudio::CommitOk() {
  try {
    FilterPipeline_CommitToActiveLayer(fPipeline.WorkingCopy());
  } catch (const std::exception& e) {
    ShowMessageText(e.what());
    return;
  }
  if (OnChildApplyChanges) OnChildApplyChanges(this);
  close();
}

// Handles the mouse on the preview picture: a press may start a drag, a move scrolls or feeds the
// magnifier, and a release ends the drag, takes a colour or places the light. Events of other
// widgets go to the base class.
bool TFormFilters_LightStudio::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != Image1) return QWidget::eventFilter(Watched, Event);
  if (Event->type() == QEvent::MouseButtonPress) {
    fDown = static_cast<QMouseEvent*>(Event)->position().toPoint();
    // A drag starts only in move mode, without a pick in progress and with the actual-size view
    // chosen.
    if (MoveMode && !pickingcolor && SpeedButton1->isChecked()) moving = true;
    return true;
  }
  if (Event->type() == QEvent::MouseMove) {
    const QPoint p = static_cast<QMouseEvent*>(Event)->position().toPoint();
    if (PreviewDialog_MouseMove(this, Image1, fPipeline, p, moving, fDown, pickingcolor)) {
      RefreshPreview();
      return true;
    }
  }
  if (Event->type() == QEvent::MouseButtonRelease) {
    const QPoint p = static_cast<QMouseEvent*>(Event)->position().toPoint();
    // Ends a drag in each case, also when the release then serves for picking or placing.
    moving = false;
    if (pickingcolor) {
      TColor col = 0;
      // When there is no pixel under the mouse, no colour is taken, but picking still ends below.
      if (PreviewDialog_PixelAt(Image1, p, col)) {
        // Both pickers share this path; the button that is down decides which colour box receives
        // the colour.
        if (button_picker->isChecked()) Shape_Color->SetColor(col);
        else Shape_SelectivityColor->SetColor(col);
      }
      pickingcolor = false;
      button_picker->setChecked(false);
      button_pickerSelectivity->setChecked(false);
      PreviewDialog_CloseMagnifier();
    } else if (!MoveMode) {
      int32_t w, h;
      LayerSize(w, h);
      // Displayed pixels per picture pixel, used to turn the mouse position into picture
      // coordinates. A picture 1440 wide shown 360 wide gives 0.25, so a release at x = 90 puts
      // the light at 360.
      const double ratio = double(fPipeline.Displayed().Width()) / w;
      const int32_t x = static_cast<int32_t>(std::nearbyint(p.x() / ratio));
      const int32_t y = static_cast<int32_t>(std::nearbyint(p.y() / ratio));
      // Two sliders move for one click; the flag keeps them from requesting two previews, and the
      // refresh below draws once.
      readingsettings = true;
      // Each axis is checked alone: a coordinate outside its slider's range leaves that slider
      // where it was.
      if (x >= Sliders[0]->MinValue() && x <= Sliders[0]->MaxValue()) Sliders[0]->SetSliderPos(x);
      if (y >= Sliders[1]->MinValue() && y <= Sliders[1]->MaxValue()) Sliders[1]->SetSliderPos(y);
      readingsettings = false;
    }
    // After a pick this also replaces the unprocessed picture with the lit one.
    RefreshPreview();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TFormFilters_LightStudio::showEvent(QShowEvent* Event) {
  // The static value may stem from earlier use, so each showing takes it from this dialog's own
  // button.
  MoveMode = SpeedButton3->isChecked();
  if (ONChildOpen) ONChildOpen(this);
  QWidget::showEvent(Event);
}

// Ok and Cancel both come through here, so the slider positions are stored after a cancel too,
// while a working copy that was not committed is dropped.
void TFormFilters_LightStudio::closeEvent(QCloseEvent* Event) {
  Timer_RefreshPreview->stop();
  // Picking ends with the dialog, and the magnifier with it.
  pickingcolor = false;
  // setChecked does not emit clicked, so the buttons' handler does not run and the magnifier has
  // to be closed separately.
  button_picker->setChecked(false);
  button_pickerSelectivity->setChecked(false);
  PreviewDialog_CloseMagnifier();
  saveformsettings();
  // Empties the pipeline, so that the dialog does not hold on to the picture while it is closed;
  // launch loads it again.
  fPipeline.SetSources(TBitmap(), TBitmap(), nullptr, nullptr);
  if (OnChildClose) OnChildClose(this);
  QWidget::closeEvent(Event);
}

// Entry goes on to launch: an effect number, or -1 for the settings of the last use.
void LightStudio_Open(TFormMain_Zarvo& Main, int32_t Entry) {
  TFormFilters_LightStudio* f = Main.Env_CreateGenericChildForm(PreviewDialog_Instance<TFormFilters_LightStudio>());
  f->launch(Entry);
}

TFormFilters_LightStudio* LightStudio_Instance() { return PreviewDialog_Instance<TFormFilters_LightStudio>().data(); }
