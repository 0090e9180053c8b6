/*
 * Runs the filter dialog: a tree of filters, a preview and the controls of the selected filter.
 * SelectFilter arranges the controls for an id; RefreshPreview then gathers them into a
 * TFilterParams and lets the shared preview code run the filter through fPipeline. Apply goes
 * through the same pipeline, and Ok commits its working copy to the active layer. While code
 * writes to controls it raises readingsettings, so that their handlers start no preview. launch
 * has to load the pipeline before a filter is selected, and closeEvent empties it again.
 */
#include "FrmFilters.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "PreviewDialogCommon.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "effects/pixlib.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "ui/main/FormGradients.h"
#include "ui/main/FormMain_ChildForms.h"
#include "ui/main/FormTexture.h"
#include "ui/main/FormMain_Zarvo.h"
#include "ui/main/InputQueries.h"
#include "ui/main/Slider.h"
#include "ui/main/UICommon.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "platform/Messages.h"

namespace {

// Registry section of the "zoomed" setting, which closeEvent writes and launch reads back.
constexpr const char* kSection = "TFormFilters";
// Size of the preview box. The preview column, the loading of the layer and the placing of the
// image must agree on it, so change it only here.
constexpr int32_t kBoxW = 380, kBoxH = 420;

// The first item added moves a list's index from -1 to 0. The dialog fills its lists before it
// connects them, so this starts no preview; an empty item list would leave the index at -1.
QComboBox* Combo(QWidget* parent, const std::vector<std::string>& items, const QString& hint = {}) {
  auto* c = new QComboBox(parent);
  for (const auto& s : items) c->addItem(QString::fromStdString(s));
  if (!hint.isEmpty()) c->setToolTip(hint);
  return c;
}

// Adding the content to the layout makes it a child of the box, so a content widget created
// without a parent is still freed with the dialog.
QGroupBox* Group(QWidget* parent, const QString& title, QWidget* content) {
  auto* g = new QGroupBox(title, parent);
  auto* l = new QVBoxLayout(g);
  l->setContentsMargins(4, 4, 4, 4);
  l->addWidget(content);
  return g;
}

// Button ids equal the item indexes, which is what checkedId later returns to CurrentParams. The
// buttons stand two in a row: item 3 goes to row 1, column 1. The list must hold at least one
// item, because button 0 is checked at the end. The group is a child of the box and is freed with
// it.
QGroupBox* RadioGroup(QWidget* parent, const QString& title, const std::vector<std::string>& items, QButtonGroup*& bg) {
  auto* g = new QGroupBox(title, parent);
  auto* l = new QGridLayout(g);
  bg = new QButtonGroup(g);
  for (size_t i = 0; i < items.size(); ++i) {
    auto* r = new QRadioButton(QString::fromStdString(items[i]), g);
    bg->addButton(r, static_cast<int>(i));
    l->addWidget(r, static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  bg->button(0)->setChecked(true);
  return g;
}

}  // namespace

// Builds the controls first, then the timers, then the connections, and fills the tree and the
// kernel last. Start values set before the connections exist can therefore reach no handler. Pages
// that depend on the filter are created once and only shown or hidden later by
// UpdateParameterPanel and SetupOtherPanels.
TFormFilters::TFormFilters(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormFilters"));
  setWindowTitle(QStringLiteral("Filters/Effects"));
  setFixedSize(786, 561);
  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(4, 4, 4, 4);

  TreeView1 = new QTreeWidget(this);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  TreeView1->setHeaderHidden(true);
  TreeView1->setFixedWidth(170);
  // Captions too long for the column keep their start and their end, where the "Copy R Channel
  // to G" and "... to G,B" entries differ.
  TreeView1->setTextElideMode(Qt::ElideMiddle);
  TreeView1->setIndentation(8);
  main->addWidget(TreeView1);

  // The preview column.
  auto* mid = new QVBoxLayout;
  label_FilterName = new QLabel(QStringLiteral("[No Filter Selected]"), this);
  {
    // The shared helper creates these controls; the dialog keeps the pointers because its own
    // handlers and the event filter work on them.
    const TPreviewColumn c = PreviewDialog_MakeColumn(this, mid, label_FilterName, kBoxW, kBoxH, true);
    SpeedButton1 = c.ActualSize;
    SpeedButton2 = c.Fit;
    Btn_ViewOriginal = c.ViewOriginal;
    ScrollBox1 = c.Box;
    Image1 = c.Image;
  }
  // The applying row.
  auto* applyRow = new QGridLayout;
  ComboBox2 = Combo(this, FilterCatalogue_ApplyMethods(), QStringLiteral("Choose the Way You Want to Apply Current Changes"));
  Edit1 = new QSpinBox(this);
  Edit1->setRange(0, 100);
  Edit1->setSingleStep(2);
  Edit1->setValue(50);
  Edit1->setSuffix(QStringLiteral(" Percent"));
  // The percentage is shown only while ComboBox2 stands above its first entry; the handler of that
  // list switches it.
  Edit1->setVisible(false);
  ComboBox4 = Combo(this, FilterCatalogue_ColorMaskItems(),
                    QStringLiteral("Select the Color Range You want to Include or Exclude from Editing"));
  applyRow->addWidget(ComboBox2, 0, 0);
  applyRow->addWidget(Edit1, 0, 1);
  applyRow->addWidget(ComboBox4, 1, 0);
  Panel_ColorMaskCtrls = new QWidget(this);
  auto* cm = new QHBoxLayout(Panel_ColorMaskCtrls);
  cm->setContentsMargins(0, 0, 0, 0);
  Shape_SelectivityColor = new TColorBoxButton(QString(), Panel_ColorMaskCtrls);
  Shape_SelectivityColor->SetColor(0x0000FF);
  button_pickerSelectivity = new QToolButton(Panel_ColorMaskCtrls);
  button_pickerSelectivity->setText(QStringLiteral("Pick"));
  button_pickerSelectivity->setCheckable(true);
  button_pickerSelectivity->setToolTip(QStringLiteral("Pick Color from Picture Preview"));
  Slider_ColorMask = new TLSlider(Panel_ColorMaskCtrls);
  Slider_ColorMask->SetMinValue(0);
  Slider_ColorMask->SetMaxValue(100);
  Slider_ColorMask->setMinimumWidth(80);
  Label19 = new QLabel(QStringLiteral("0 %"), Panel_ColorMaskCtrls);
  CheckBox_ExcludeColor = new QCheckBox(QStringLiteral("Exclude"), Panel_ColorMaskCtrls);
  CheckBox_ExcludeColor->setToolTip(QStringLiteral("If checked the Selected Color will be Excluded from Editing"));
  for (QWidget* w : std::initializer_list<QWidget*>{Shape_SelectivityColor, button_pickerSelectivity, Slider_ColorMask,
                                                    Label19, CheckBox_ExcludeColor})
    cm->addWidget(w);
  Panel_ColorMaskCtrls->setVisible(false);
  applyRow->addWidget(Panel_ColorMaskCtrls, 1, 1);
  mid->addLayout(applyRow);
  Label_Status = new QLabel(this);
  Label_Status->setWordWrap(true);
  mid->addWidget(Label_Status);
  main->addLayout(mid);

  // The command column.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("ScrollBox_Commands"));
  scroll->setWidgetResizable(true);
  auto* col = new QWidget;
  auto* cv = new QVBoxLayout(col);
  cv->setContentsMargins(2, 2, 2, 2);
  // Each row holds a caption, a value text and a slider below both. The rows are reused by every
  // filter: UpdateParameterPanel gives them captions and ranges and shows the ones needed.
  for (int32_t i = 0; i < 5; ++i) {
    auto* row = new QWidget(col);
    auto* rl = new QGridLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    Labels[i] = new QLabel(row);
    ValueLabels[i] = new QLabel(QStringLiteral("0"), row);
    Sliders[i] = new TLSlider(row);
    Sliders[i]->setObjectName(QStringLiteral("Slider%1").arg(i + 1));
    Sliders[i]->SetMinValue(-100);
    Sliders[i]->SetMaxValue(100);
    Sliders[i]->SetSliderPos(0);
    Sliders[i]->setMinimumHeight(22);
    rl->addWidget(Labels[i], 0, 0);
    rl->addWidget(ValueLabels[i], 0, 1, Qt::AlignRight);
    rl->addWidget(Sliders[i], 1, 0, 1, 2);
    row->setVisible(false);
    SliderRows[i] = row;
    cv->addWidget(row);
    // The handlers run long after the loop has ended, so they capture a copy of the index and not
    // the loop variable.
    const int32_t idx = i;
    // Shared by both slider events: final is false while the thumb is being dragged and true when
    // the change is complete. RequestPreview uses it to tell the two apart.
    auto changed = [this, idx](bool final) {
      if (readingsettings) return;
      fSliderState[idx].Position = Sliders[idx]->SliderPos();
      // For these three ids the first two sliders depend on each other. Both positions are read,
      // adjusted together in fSliderState and written back. The flag keeps those writes from
      // entering this handler again; it was tested above, so it can simply be lowered afterwards.
      if (fSelectedFilterIdx >= 3016 && fSelectedFilterIdx <= 3018) {
        fSliderState[0].Position = Sliders[0]->SliderPos();
        fSliderState[1].Position = Sliders[1]->SliderPos();
        FilterCatalogue_SyncThresholdSliders(fSelectedFilterIdx, fSliderState);
        readingsettings = true;
        Sliders[0]->SetSliderPos(fSliderState[0].Position);
        Sliders[1]->SetSliderPos(fSliderState[1].Position);
        readingsettings = false;
      }
      // All five texts are renewed, not just the one of the moved slider, since the step above may
      // have moved a second one.
      for (int32_t k = 0; k < 5; ++k) {
        ValueLabels[k]->setText(QString::fromStdString(FilterCatalogue_SliderText(fSelectedFilterIdx, k, Sliders[k]->SliderPos())));
        Sliders[k]->SetHint(std::to_string(Sliders[k]->SliderPos()));
      }
      RequestPreview(final);
    };
    Sliders[i]->OnChanging = [changed](TObject*, int32_t&, TSlider) { changed(false); };
    Sliders[i]->OnChange = [changed](TObject*, int32_t&, TSlider) { changed(true); };
  }
  Panel_AddOn = new QWidget(col);
  Panel_AddOn->setObjectName(QStringLiteral("Panel_AddOn"));
  // The 4 extra pixels leave 2 on each side of a palette of the design width once ShowAddon has
  // centred it.
  Panel_AddOn->setMinimumWidth(TZarvo_ToolWindow::DesignClientWidth + 4);
  Panel_AddOn->setVisible(false);
  cv->addWidget(Panel_AddOn);
  // Unsharp mask extras.
  Panel_USM = new QWidget(col);
  {
    auto* l = new QGridLayout(Panel_USM);
    l->setContentsMargins(0, 0, 0, 0);
    FSpinEdit_USM_Radius = new QDoubleSpinBox(Panel_USM);
    FSpinEdit_USM_Radius->setRange(0.1, 999);
    // A double spin box keeps two decimals unless told otherwise, so the start value 1.55 and
    // steps of 0.05 are held without rounding.
    FSpinEdit_USM_Radius->setSingleStep(0.05);
    FSpinEdit_USM_Radius->setValue(1.55);
    FSpinEdit_USM_Amount = new QDoubleSpinBox(Panel_USM);
    FSpinEdit_USM_Amount->setRange(0, 100);
    FSpinEdit_USM_Amount->setSingleStep(0.25);
    FSpinEdit_USM_Amount->setValue(2.5);
    Slider_USM_Equalize = new TLSlider(Panel_USM);
    Slider_USM_Equalize->SetMinValue(0);
    Slider_USM_Equalize->SetMaxValue(100);
    Slider_USM_Equalize->SetSliderPos(50);
    // The slider asks the layout for no height of its own: without one it gets none.
    Slider_USM_Equalize->setMinimumHeight(22);
    // "Custom": the radius and amount as they stand.
    ComboBox_USM_Details = Combo(Panel_USM, {"Custom", "Small Details", "Medium Details", "Large Details"});
    l->addWidget(new QLabel(QStringLiteral("Radius"), Panel_USM), 0, 0);
    l->addWidget(FSpinEdit_USM_Radius, 0, 1);
    l->addWidget(new QLabel(QStringLiteral("Amount"), Panel_USM), 1, 0);
    l->addWidget(FSpinEdit_USM_Amount, 1, 1);
    l->addWidget(new QLabel(QStringLiteral("- Micro Sharpen +"), Panel_USM), 2, 0);
    Label_USM_Equalize = new QLabel(QStringLiteral("50"), Panel_USM);
    Label_USM_Equalize->setObjectName(QStringLiteral("Label_USM_Equalize"));
    l->addWidget(Label_USM_Equalize, 2, 1, Qt::AlignRight);
    l->addWidget(Slider_USM_Equalize, 3, 0, 1, 2);
    l->addWidget(ComboBox_USM_Details, 4, 0, 1, 2);
    Panel_USM->setVisible(false);
    cv->addWidget(Panel_USM);
  }
  // Filter colour.
  Groupbox_Color = new QGroupBox(QStringLiteral("Color"), col);
  {
    auto* l = new QGridLayout(Groupbox_Color);
    Shape_Color = new TColorBoxButton(QString(), Groupbox_Color);
    Shape_Color->SetColor(0x808080);
    button_picker = new QToolButton(Groupbox_Color);
    button_picker->setText(QStringLiteral("Pick"));
    button_picker->setCheckable(true);
    button_picker->setToolTip(QStringLiteral("Pick Color from Picture Preview"));
    HSVBox1 = new THSVColorPicker(Groupbox_Color);
    HSVBox1->setMinimumSize(120, 60);
    // A common parent for the two lists, so that SetupOtherPanels can hide them with one call and
    // still switch each one on its own.
    ColorOptionsRow = new QWidget(Groupbox_Color);
    // One list above the other: side by side they are wider than the column.
    auto* r = new QVBoxLayout(ColorOptionsRow);
    r->setContentsMargins(0, 0, 0, 0);
    CB_ColorBlendMode = Combo(ColorOptionsRow, FilterCatalogue_BlendNames());
    CB_ColorBlendMode->setToolTip(QStringLiteral(" Blend:"));
    CB_PreserveLum = Combo(ColorOptionsRow, {"No Preserve", "Preserve lum. 1", "Preserve lum. 2 "});
    r->addWidget(CB_ColorBlendMode);
    r->addWidget(CB_PreserveLum);
    l->addWidget(Shape_Color, 0, 0);
    l->addWidget(button_picker, 0, 1);
    l->addWidget(HSVBox1, 1, 0, 1, 2);
    l->addWidget(ColorOptionsRow, 2, 0, 1, 2);
    Groupbox_Color->setVisible(false);
    cv->addWidget(Groupbox_Color);
  }
  // Common options.
  Panel_Common_Options = new QWidget(col);
  {
    auto* l = new QVBoxLayout(Panel_Common_Options);
    l->setContentsMargins(0, 0, 0, 0);
    CB_FilterBlendMode = Combo(Panel_Common_Options, FilterCatalogue_BlendNames());
    CB_Sepia = Combo(Panel_Common_Options, {"Sepia 1", "Sepia 2", "Sepia 3", "Sepia 4", "Sepia 5"});
    CB_FilterSim = Combo(Panel_Common_Options, PhotoFilters_ListItems());
    // The doubled ampersand shows as a single one; a lone ampersand would be taken as the mark of
    // a shortcut key.
    CheckBox_BlackWhite = new QCheckBox(QStringLiteral("Black&&White"), Panel_Common_Options);
    CheckBox_Colored = new QCheckBox(QStringLiteral("Warhol FX"), Panel_Common_Options);
    memoFilterSim = new QPlainTextEdit(Panel_Common_Options);
    memoFilterSim->setReadOnly(true);
    memoFilterSim->setMaximumHeight(44);
    for (QWidget* w : std::initializer_list<QWidget*>{CB_FilterBlendMode, CB_Sepia, CB_FilterSim, CheckBox_BlackWhite,
                                                      CheckBox_Colored, memoFilterSim})
      l->addWidget(w);
    Panel_Common_Options->setVisible(false);
    cv->addWidget(Panel_Common_Options);
  }
  // Extra option groups.
  {
    // Has no parent yet; Group puts it into its box, which then owns it.
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    ComboBox_ConvFilters = Combo(w, ConvolutionPresets_ListItems());
    g->addWidget(new QLabel(QStringLiteral("Preset Filters :"), w), 0, 0, 1, 3);
    g->addWidget(ComboBox_ConvFilters, 0, 3, 1, 2);
    // Row by row, five to a row, below the preset list: EditF[7] goes to row 1 + 7 / 5 = 2 and
    // column 7 % 5 = 2. The kernel arrays use the same order.
    for (int32_t i = 0; i < 25; ++i) {
      EditF[i] = new QSpinBox(w);
      EditF[i]->setRange(-100, 100);
      EditF[i]->setObjectName(QStringLiteral("EditF%1").arg(i + 1));
      g->addWidget(EditF[i], 1 + i / 5, i % 5);
    }
    BitBtn5 = new QPushButton(QStringLiteral("Reset"), w);
    g->addWidget(BitBtn5, 6, 0, 1, 5);
    GroupBox_Convolution = Group(col, QStringLiteral("Convolution"), w);
    cv->addWidget(GroupBox_Convolution);
  }
  ComboBox_NoiseType = Combo(col, {"Pixel Color Noise", "Pixel Mono Noise"});
  ComboBox_NoiseType->setCurrentIndex(0);
  GroupBox_NoiseType = Group(col, QStringLiteral("Noise Type :"), ComboBox_NoiseType);
  cv->addWidget(GroupBox_NoiseType);
  ComboBox_RippleType = Combo(col, {"Decreasing", "Increasing", "Random"});
  GroupBox_RippleType = Group(col, QStringLiteral("Ripple type :"), ComboBox_RippleType);
  cv->addWidget(GroupBox_RippleType);
  rgButtonizeLightPosition = RadioGroup(col, QStringLiteral("Light Position"),
                                        {"No Light", "Top Left", "Top Right", "Bottom Left", "Bottom Right", "All Sides"},
                                        ButtonizeLightGroup);
  cv->addWidget(rgButtonizeLightPosition);
  rgFrameLightPosition = RadioGroup(col, QStringLiteral("Light Position"), {"Top Left", "Top Right"}, FrameLightGroup);
  cv->addWidget(rgFrameLightPosition);
  {
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    const char* names[3] = {"Red", "Green", "Blue"};
    // The same three names head the columns and the rows, which is why the boxes below start at
    // row 1 and column 1.
    for (int32_t i = 0; i < 3; ++i) {
      g->addWidget(new QLabel(QString::fromLatin1(names[i]), w), 0, i + 1);
      g->addWidget(new QLabel(QString::fromLatin1(names[i]), w), i + 1, 0);
    }
    // Stored row by row: TwistEdits[5] lands in row 2, column 3, that is the Green row and the
    // Blue column. The object names run from Edit12 to Edit20.
    for (int32_t i = 0; i < 9; ++i) {
      TwistEdits[i] = new QSpinBox(w);
      TwistEdits[i]->setRange(-255, 255);
      TwistEdits[i]->setValue(ColorTwist_Identity[i]);
      TwistEdits[i]->setObjectName(QStringLiteral("Edit%1").arg(12 + i));
      g->addWidget(TwistEdits[i], 1 + i / 3, 1 + i % 3);
    }
    Btn_ColorTwist_Reset = new QPushButton(QStringLiteral("Reset"), w);
    Btn_ColorTwist_Save = new QPushButton(QStringLiteral("Save"), w);
    Btn_ColorTwist_Load = new QPushButton(QStringLiteral("Load"), w);
    g->addWidget(Btn_ColorTwist_Reset, 4, 0);
    g->addWidget(Btn_ColorTwist_Save, 4, 1);
    g->addWidget(Btn_ColorTwist_Load, 4, 2);
    GroupBox_TwistingMatrix = Group(col, QStringLiteral("Twisting Matrix"), w);
    cv->addWidget(GroupBox_TwistingMatrix);
  }
  // "Boost" is what the filter does while none is chosen: the list shows it.
  ComboBox_WaterColor = Combo(col, {"Boost", "Overlay", "Heat", "Freeze"});
  GroupBox_WaterColor = Group(col, QStringLiteral("Drawing Blend Type"), ComboBox_WaterColor);
  cv->addWidget(GroupBox_WaterColor);
  ComboBox_Bilateral = Combo(col, {"Gauss", "Linear", "Cosine", "Const"});
  GroupBox_Bilateral = Group(col, QStringLiteral("Filter Type"), ComboBox_Bilateral);
  cv->addWidget(GroupBox_Bilateral);
  Button_Randomize = new QPushButton(QStringLiteral("Randomize"), col);
  Button_Randomize->setObjectName(QStringLiteral("Button_Randomize"));
  // Kept in a field and not made anew for each pass, so that repeated previews and Apply use the
  // same gradient until the user asks for another one.
  fWarholGradient = Tmypix().GenerateWarholGradient();
  cv->addWidget(Button_Randomize);
  ComboBox_Channels = Combo(col, FilterCatalogue_ChannelItems());
  GroupBox_Channels = Group(col, QStringLiteral("Channels"), ComboBox_Channels);
  cv->addWidget(GroupBox_Channels);
  cv->addStretch(1);
  scroll->setWidget(col);
  auto* right = new QVBoxLayout;
  right->addWidget(scroll, 1);
  btnApply = new QPushButton(QStringLiteral("Apply"), this);
  btnApply->setToolTip(QStringLiteral("Apply the Changes"));
  BitBtn2 = new QPushButton(QStringLiteral("Ok"), this);
  BitBtn2->setEnabled(false);
  BitBtn1 = new QPushButton(QStringLiteral("Cancel"), this);
  right->addWidget(btnApply);
  auto* okRow = new QHBoxLayout;
  okRow->addWidget(BitBtn2);
  okRow->addWidget(BitBtn1);
  right->addLayout(okRow);
  main->addLayout(right, 1);
  // The column is as wide as its widest page (a docked palette keeps its own width, the kernel
  // grid needs its five boxes) beside a vertical scroll bar: the dialog grows by what that needs
  // instead of hiding values and buttons behind a horizontal scroll bar.
  int widest = 0;
  // Hidden pages are found as well, so the width suits every filter and need not change when
  // another one is selected. Only direct children are measured, since the size hint of a page
  // already covers what lies inside it.
  for (QWidget* w : col->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    widest = std::max({widest, w->minimumSizeHint().width(), w->minimumWidth()});
  scroll->setMinimumWidth(widest + cv->contentsMargins().left() + cv->contentsMargins().right() +
                          scroll->verticalScrollBar()->sizeHint().width() + 2 * scroll->frameWidth());
  // Replaces the size set at the top, now that the layout is complete. A layout that needs 820
  // pixels makes the dialog 820 wide; one that needs 700 leaves it at 786.
  setFixedSize(std::max(786, main->minimumSize().width()), 561);

  Timer_RefreshPreview = new QTimer(this);
  Timer_RefreshPreview->setInterval(150);
  // The pause follows the cost of the previous pass: after 400 ms of work the interval becomes 400
  // ms, after 40 ms it stays at 150. Slow filters thus leave time for the user's input between two
  // passes.
  connect(Timer_RefreshPreview, &QTimer::timeout, this, [this] {
    Timer_RefreshPreview->setInterval(std::max(150, fPipeline.LastPassMs()));
    RefreshPreview();
  });

  Timer_Changing = new QTimer(this);
  Timer_Changing->setInterval(120);
  // Ends the quiet time that Handle_GradientChanged starts. If changes arrived meanwhile, one pass
  // covers them all; if none did, nothing is drawn. The timer is stopped first, so that the next
  // change is drawn at once.
  connect(Timer_Changing, &QTimer::timeout, this, [this] {
    Timer_Changing->stop();
    if (!fGradientChangePending) return;
    fGradientChangePending = false;
    RefreshPreview();
  });

  // Wiring.
  connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) {
    // Category headings carry the id -1 and unavailable filters are disabled, so a click on either
    // changes nothing.
    if (!it || !(it->flags() & Qt::ItemIsEnabled)) return;
    const int32_t id = it->data(0, Qt::UserRole).toInt();
    if (id < 0) return;
    // SelectFilter only arranges the controls. The refresh has to follow it, because
    // RefreshPreview does nothing while SelectFilter holds readingsettings raised.
    SelectFilter(id);
    RefreshPreview();
  });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { RefreshPreview(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] {
    Image1->clear();
    RefreshPreview();
  });
  // The unprocessed picture shows for as long as the button is held; letting go runs the filter
  // again.
  connect(Btn_ViewOriginal, &QPushButton::pressed, this, [this] { ShowPreview(true); });
  connect(Btn_ViewOriginal, &QPushButton::released, this, [this] { ShowPreview(false); });
  connect(btnApply, &QPushButton::clicked, this, [this] { ApplyFilter(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { CommitOk(); });
  // Goes through closeEvent, which can still refuse to close.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
  // Takes no arguments, so Qt can connect it to signals that carry an int, a double or a bool.
  // Each connection keeps its own copy, so it may outlive the constructor.
  auto refresh = [this] {
    if (!readingsettings) RefreshPreview();
  };
  for (QComboBox* c : {ComboBox_Channels, CB_ColorBlendMode, CB_PreserveLum, CB_FilterBlendMode, CB_Sepia,
                       ComboBox_NoiseType, ComboBox_RippleType, ComboBox_WaterColor, ComboBox_Bilateral})
    connect(c, &QComboBox::currentIndexChanged, this, refresh);
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this, refresh](int i) {
    Edit1->setVisible(i > 0);
    refresh();
  });
  connect(Edit1, &QSpinBox::valueChanged, this, refresh);
  connect(ComboBox4, &QComboBox::currentIndexChanged, this, [this, refresh](int i) {
    // Entries 1 to 6 stand for fixed colours, which are shown in the swatch. Without the flag the
    // swatch's OnChange could take this for a choice of the user and move the list on to entry 7.
    if (i >= 1 && i <= 6) {
      const bool r = readingsettings;
      readingsettings = true;
      Shape_SelectivityColor->SetColor(FilterPipeline_ColorMaskColor(i));
      readingsettings = r;
    }
    Panel_ColorMaskCtrls->setVisible(i > 0);
    refresh();
  });
  Shape_SelectivityColor->OnChange = [this, refresh](TObject*) {
    if (readingsettings) return;
    // The list shows "CUSTOM" without running its own handler.
    const QSignalBlocker b(ComboBox4);
    // The blocked handler would also have shown the colour panel, but the swatch lies in that
    // panel, which is visible for every index above 0.
    ComboBox4->setCurrentIndex(7);
    refresh();
  };
  Slider_ColorMask->OnChange = [this](TObject*, int32_t& p, TSlider) {
    Label19->setText(QStringLiteral("%1 %").arg(p));
    Slider_ColorMask->SetHint(std::to_string(p) + " %");
    RequestPreview(true);
  };
  Slider_ColorMask->OnChanging = [this](TObject*, int32_t& p, TSlider) {
    Label19->setText(QStringLiteral("%1 %").arg(p));
    RequestPreview(false);
  };
  connect(CheckBox_ExcludeColor, &QCheckBox::toggled, this, refresh);
  connect(CheckBox_BlackWhite, &QCheckBox::toggled, this, refresh);
  connect(CheckBox_Colored, &QCheckBox::toggled, this, [this, refresh](bool on) {
    // The button needs both the check mark and a filter that offers it; SetupOtherPanels applies
    // the same rule when the filter changes.
    Button_Randomize->setVisible(on && FilterCatalogue_Panels(fSelectedFilterIdx).Randomize);
    refresh();
  });
  connect(Button_Randomize, &QPushButton::clicked, this, [this, refresh] {
    fWarholGradient = Tmypix().GenerateWarholGradient();
    refresh();
  });
  // The preset itself is not loaded here: the refresh leads to Operation, which calls
  // ApplyFilterSimPreset when the filter is 4013.
  connect(CB_FilterSim, &QComboBox::currentIndexChanged, this, refresh);
  Shape_Color->OnChange = [this, refresh](TObject*) {
    HSVBox1->SetSelectedColor(Shape_Color->Color());
    refresh();
  };
  HSVBox1->OnClick = [this, refresh](TObject*) {
    Shape_Color->SetColor(HSVBox1->SelectedColor());
    // A hand-picked colour is not overwritten by the preset on the next pass.
    if (fSelectedFilterIdx == 4013) {
      const QSignalBlocker b(CB_FilterSim);
      // With index 0 ApplyFilterSimPreset returns before it writes a colour. The list is blocked
      // so that this step does not cause a pass of its own.
      CB_FilterSim->setCurrentIndex(0);
    }
    refresh();
  };
  connect(button_picker, &QToolButton::clicked, this, [this] { StartColorPicking(button_picker); });
  connect(button_pickerSelectivity, &QToolButton::clicked, this, [this] { StartColorPicking(button_pickerSelectivity); });
  for (QDoubleSpinBox* s : {FSpinEdit_USM_Radius, FSpinEdit_USM_Amount}) connect(s, &QDoubleSpinBox::valueChanged, this, refresh);
  Slider_USM_Equalize->OnChange = [this](TObject*, int32_t& p, TSlider) {
    Slider_USM_Equalize->SetHint(std::to_string(p));
    Label_USM_Equalize->setText(QString::number(p));
    RequestPreview(true);
  };
  Slider_USM_Equalize->OnChanging = [this](TObject*, int32_t& p, TSlider) {
    Label_USM_Equalize->setText(QString::number(p));
    RequestPreview(false);
  };
  // Derives the radius from the picture size: the larger the picture, the larger the radius. For
  // 1200 x 800, "Medium Details" gives 2000 / 900 = 2.22 and "Large Details" 2000 / 400 = 5. Small
  // pictures stop at 0.5: 300 x 200 with "Small Details" would give 0.33. Index 0 returns at once
  // and leaves the radius alone.
  connect(ComboBox_USM_Details, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i <= 0 || !CurOutput || !CurOutput->Back_BMP()) return;
    int32_t w = CurOutput->Back_BMP()->Width(), h = CurOutput->Back_BMP()->Height();
    if (CurOutput->ActiveLayer() >= 1 && CurOutput->Img_Layer(CurOutput->ActiveLayer())) {
      w = CurOutput->Img_Layer(CurOutput->ActiveLayer())->w();
      h = fPipeline.WorkingCopy().Height();
    }
    const double div[4] = {1, 1500, 900, 400};
    const double r = std::max(0.5, (w + h) / div[i]);
    // Keeps the new radius from starting a pass of its own before the one below. The flag may be
    // lowered without saving it: StartOptions, which runs with it raised, sets index 0 and so
    // never gets this far.
    readingsettings = true;
    FSpinEdit_USM_Radius->setValue(std::nearbyint(r * 100) / 100);
    readingsettings = false;
    RefreshPreview();
  });
  for (int32_t i = 0; i < 25; ++i) {
    connect(EditF[i], &QSpinBox::valueChanged, this, [this] {
      if (readingsettings) return;
      // Entry 14 marks a kernel edited by hand. The list must stay silent here, or its handler
      // would call LoadConvolutionPreset and could write over the value just typed.
      const QSignalBlocker b(ComboBox_ConvFilters);
      ComboBox_ConvFilters->setCurrentIndex(14);
      RefreshPreview();
    });
  }
  connect(ComboBox_ConvFilters, &QComboBox::currentIndexChanged, this, [this](int i) {
    // Code that sets the index under the flag has to write the kernel itself, as StartOptions
    // does.
    if (readingsettings) return;
    LoadConvolutionPreset(i);
    RefreshPreview();
  });
  connect(BitBtn5, &QPushButton::clicked, this, [this] {
    // SetKernel fills all the boxes under the flag, so the reset costs one pass and not one for
    // each changed box.
    SetKernel(ConvolutionIdentity(), 1);
    RefreshPreview();
  });
  connect(ButtonizeLightGroup, &QButtonGroup::idClicked, this, refresh);
  connect(FrameLightGroup, &QButtonGroup::idClicked, this, refresh);
  for (QSpinBox* e : TwistEdits) connect(e, &QSpinBox::valueChanged, this, refresh);
  connect(Btn_ColorTwist_Reset, &QPushButton::clicked, this, [this] {
    SetTwistMatrix(ColorTwist_Identity);
    RefreshPreview();
  });
  connect(Btn_ColorTwist_Save, &QPushButton::clicked, this, [this] { ColorTwistSave(); });
  connect(Btn_ColorTwist_Load, &QPushButton::clicked, this, [this] { ColorTwistLoad(); });

  BuildFilterTree();
  // Written directly, because the list already stands at index 0 after being filled: setting the
  // same index again emits no signal and would load nothing.
  SetKernel(ConvolutionPresets()[0].Kernel, ConvolutionPresets()[0].Divisor);
  ComboBox_ConvFilters->setCurrentIndex(0);
}

// The base class deletes the child widgets, among them a docked palette, only after this body has
// run. The hooks capture this dialog, so they are removed before any of it is taken apart.
TFormFilters::~TFormFilters() {
  // A palette still docked goes with the dialog; the listeners must not outlive it.
  UnhookAddon(TFilterAddon::Texture);
  UnhookAddon(TFilterAddon::Gradients);
}

// Headings store -1 and filters their id in the user role; the click handler and SelectFilter rely
// on that. Every id listed by FilterCatalogue_Tree must have a row in the catalogue, since the row
// found is used without a test.
void TFormFilters::BuildFilterTree() {
  TreeView1->clear();
  for (const TFilterCategory& c : FilterCatalogue_Tree()) {
    auto* cat = new QTreeWidgetItem(TreeView1, QStringList(QString::fromStdString(c.Caption)));
    cat->setData(0, Qt::UserRole, -1);
    for (int32_t id : c.Ids) {
      const TFilterCatalogueRow* r = FilterCatalogue_Find(id);
      auto* it = new QTreeWidgetItem(cat, QStringList(QString::fromStdString(r->Caption)));
      it->setData(0, Qt::UserRole, id);
      // Filters that are not available stay in the tree, but cannot be chosen there; the tooltip
      // gives the catalogue's text for them.
      if (!r->Available()) {
        it->setDisabled(true);
        it->setToolTip(0, QString::fromStdString(FilterCatalogue_Tooltip(id)));
      }
    }
  }
  TreeView1->expandAll();
}

TColorTwistMatrix TFormFilters::TwistMatrix() const {
  TColorTwistMatrix m{};
  for (int32_t i = 0; i < 9; ++i) m[i] = TwistEdits[i]->value();
  return m;
}

// Writes nine boxes without a preview, so callers refresh afterwards if they want one. The flag is
// restored and not just lowered, because StartOptions calls this while SelectFilter still needs it
// raised.
void TFormFilters::SetTwistMatrix(const TColorTwistMatrix& M) {
  const bool r = readingsettings;
  readingsettings = true;
  for (int32_t i = 0; i < 9; ++i) TwistEdits[i]->setValue(M[i]);
  readingsettings = r;
}

// Puts a kernel into the boxes and its divisor into the first slider, without drawing. A divisor
// outside the slider's present range is dropped and the old position stays: with a range of -100
// to 100, a divisor of 16 is taken and one of 256 is not. The range must therefore be right before
// the call.
void TFormFilters::SetKernel(const std::array<int32_t, 25>& K, int32_t Divisor) {
  const bool r = readingsettings;
  readingsettings = true;
  for (int32_t i = 0; i < 25; ++i) EditF[i]->setValue(K[i]);
  if (Sliders[0]->MinValue() <= Divisor && Divisor <= Sliders[0]->MaxValue()) Sliders[0]->SetSliderPos(Divisor);
  // Read back from the slider, so that state and text match what it really shows, also when the
  // divisor was dropped.
  fSliderState[0].Position = Sliders[0]->SliderPos();
  ValueLabels[0]->setText(QString::fromStdString(FilterCatalogue_SliderText(fSelectedFilterIdx, 0, Sliders[0]->SliderPos())));
  readingsettings = r;
}

// Starts from the values now in the boxes, so whatever the free function leaves unwritten keeps
// its value. The leading colons are needed, as the plain name would find this method.
void TFormFilters::LoadConvolutionPreset(int32_t Index) {
  std::array<int32_t, 25> k{};
  for (int32_t i = 0; i < 25; ++i) k[i] = EditF[i]->value();
  int32_t dv = Sliders[0]->SliderPos();
  ::LoadConvolutionPreset(Index, k, dv);
  SetKernel(k, dv);
}

// OnShowMessage, when set, takes the place of the message box, so the dialog can also run without
// one.
void TFormFilters::ShowMessageText(const std::string& Msg) {
  if (OnShowMessage)
    OnShowMessage(Msg);
  else
    ShowMessage(Msg);
}

// Starts a session with filter Entry. The layer has to be loaded before SelectFilter, because
// UpdateParameterPanel reads the size of the working copy, and the flag has to be down by then,
// because SelectFilter returns at once while it is raised.
void TFormFilters::launch(int32_t Entry) {
  readingsettings = true;
  // Without a stored value the button that is checked now decides.
  const bool zoomed = Reg_ReadInteger(kSection, "zoomed", SpeedButton2->isChecked() ? 1 : 0) == 1;
  (zoomed ? SpeedButton2 : SpeedButton1)->setChecked(true);
  // The filter colour starts with the main window's drawing colour.
  Shape_Color->SetColor(PaintColor);
  HSVBox1->setEnabled(false);
  HSVBox1->SetSelectedColor(PaintColor);
  HSVBox1->setEnabled(true);
  readingsettings = false;
  // Clears what an earlier session may have left: closeEvent hands fOkClicked to the question
  // whether to close, and Ok waits for a successful Apply.
  fOkClicked = false;
  BitBtn2->setEnabled(false);
  FilterPipeline_LoadActiveLayer(fPipeline, kBoxW, kBoxH);
  show();
  WaitAndProcessMessages(false, -1, -1);
  SelectFilter(Entry);
  // Holds for this one pass only and makes RefreshPreview centre the view on the target.
  justlaunched = true;
  RefreshPreview();
  justlaunched = false;
}

// Switches the controls to filter Id but does not draw; the caller refreshes. Choosing the filter
// that is already selected keeps its options, as StartOptions is skipped and UpdateParameterPanel
// is told to keep the sliders. Negative ids and calls made while readingsettings is raised are
// ignored.
void TFormFilters::SelectFilter(int32_t Id) {
  if (readingsettings || Id < 0) return;
  // A pass still waiting was asked for by the previous filter's controls.
  Timer_RefreshPreview->stop();
  readingsettings = true;
  const bool same = Id == fSelectedFilterIdx;
  fSelectedFilterIdx = Id;
  // Headings hold -1 and can never match, since Id is not negative here. An id that is not in the
  // tree leaves the marked row and the name label as they were.
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
    if ((*it)->data(0, Qt::UserRole).toInt() == Id) {
      TreeView1->setCurrentItem(*it);
      label_FilterName->setText((*it)->text(0));
      break;
    }
  }
  UpdateParameterPanel(same);
  if (!same) StartOptions();
  // Has to come after StartOptions: it reads the preset list and the "Warhol FX" box to decide
  // what else is visible.
  SetupOtherPanels();
  const TFilterPanels panels = FilterCatalogue_Panels(Id);
  if (panels.GradientsPalette || panels.TexturePalette) {
    const TFilterAddon kind = panels.GradientsPalette ? TFilterAddon::Gradients : TFilterAddon::Texture;
    // The other palette leaves first, so that the panel holds one palette at a time. Should a
    // filter ask for both, the gradients win.
    CloseAddonsBut(kind);
    ShowAddon(kind);
  } else {
    CloseAddons();
  }
  // Brings the preset's divisor as well as its kernel. It must follow UpdateParameterPanel,
  // because SetKernel drops a divisor that lies outside the slider's range.
  if (Id == 6002) LoadConvolutionPreset(ComboBox_ConvFilters->currentIndex());
  // Plain false is right here, as the test at the top let only a lowered flag through.
  readingsettings = false;
}

// Runs under the flag raised by SelectFilter, so the many changes below start no pass. It leaves
// the five sliders to UpdateParameterPanel.
void TFormFilters::StartOptions() {
  // The lists and boxes several filters share (and each filter's own) start as the dialog made
  // them: what another filter left in them would change this one's picture unseen.
  for (QComboBox* c : {CB_ColorBlendMode, CB_PreserveLum, CB_FilterBlendMode, CB_Sepia, CB_FilterSim, ComboBox_NoiseType,
                       ComboBox_RippleType, ComboBox_WaterColor, ComboBox_Bilateral, ComboBox_USM_Details})
    c->setCurrentIndex(0);
  CheckBox_BlackWhite->setChecked(false);
  CheckBox_Colored->setChecked(false);
  Shape_Color->SetColor(PaintColor);
  HSVBox1->SetSelectedColor(PaintColor);
  FSpinEdit_USM_Radius->setValue(1.55);
  FSpinEdit_USM_Amount->setValue(2.5);
  Slider_USM_Equalize->SetSliderPos(50);
  Label_USM_Equalize->setText(QStringLiteral("50"));
  SetTwistMatrix(ColorTwist_Identity);
  ComboBox_ConvFilters->setCurrentIndex(0);
  // The list's own handler returns while the flag is raised, so the kernel that goes with index 0
  // is written here.
  for (int32_t i = 0; i < 25; ++i) EditF[i]->setValue(ConvolutionPresets()[0].Kernel[static_cast<size_t>(i)]);
}

// Copies the sliders into fSliderState, lets the catalogue change that state for the selected
// filter and writes it back to the controls. fSelectedFilterIdx must already hold the new id. Keep
// is true when the same filter is chosen again.
void TFormFilters::UpdateParameterPanel(bool Keep) {
  for (int32_t i = 0; i < 5; ++i) {
    fSliderState[i].Min = Sliders[i]->MinValue();
    fSliderState[i].Max = Sliders[i]->MaxValue();
    fSliderState[i].Position = Sliders[i]->SliderPos();
  }
  TFilterPictureSizes sz;
  // Without an open picture W and H keep the defaults of the structure.
  if (CurOutput && CurOutput->Back_BMP()) {
    sz.W = CurOutput->Back_BMP()->Width();
    sz.H = CurOutput->Back_BMP()->Height();
  }
  sz.PW = fPipeline.WorkingCopy().Width();
  sz.PH = fPipeline.WorkingCopy().Height();
  FilterCatalogue_SetupSliders(fSelectedFilterIdx, fSliderState, sz, Keep);
  for (int32_t i = 0; i < 5; ++i) {
    const TFilterSliderState& s = fSliderState[i];
    // Widen first so the new position is always taken.
    Sliders[i]->SetMinValue(std::min(s.Min, Sliders[i]->MinValue()));
    Sliders[i]->SetMaxValue(std::max(s.Max, Sliders[i]->MaxValue()));
    // Going from 0..100 to 200..300 with position 250, the range is first 0..300, so that 250
    // fits, and only then narrowed to 200..300. Setting the new minimum first would put it above
    // the old maximum.
    Sliders[i]->SetSliderPos(s.Position);
    Sliders[i]->SetMinValue(s.Min);
    Sliders[i]->SetMaxValue(s.Max);
    // Set once more, so that the position holds whatever the two range calls did to it.
    Sliders[i]->SetSliderPos(s.Position);
    Labels[i]->setText(QString::fromStdString(s.Caption));
    ValueLabels[i]->setText(QString::fromStdString(FilterCatalogue_SliderText(fSelectedFilterIdx, i, Sliders[i]->SliderPos())));
    SliderRows[i]->setVisible(s.Visible);
  }
}

// Shows what the catalogue names for the filter and hides the rest. Unlike StartOptions it also
// runs when the same filter is chosen again, so the channel list and both light groups go back to
// their first entry each time.
void TFormFilters::SetupOtherPanels() {
  const TFilterPanels p = FilterCatalogue_Panels(fSelectedFilterIdx);
  Panel_USM->setVisible(p.UnsharpMask);
  Panel_Common_Options->setVisible(p.CommonOptions);
  CB_FilterBlendMode->setVisible(p.FilterBlendMode);
  CB_FilterSim->setVisible(p.FilterSim);
  CheckBox_BlackWhite->setVisible(p.FilterSim);
  // The text describes a preset, so it stays hidden while the list stands at its first entry.
  memoFilterSim->setVisible(p.FilterSim && CB_FilterSim->currentIndex() > 0);
  CB_Sepia->setVisible(p.Sepia);
  CheckBox_Colored->setVisible(p.WarholFX);
  Groupbox_Color->setVisible(p.ColorGroup);
  ColorOptionsRow->setVisible(p.ColorOptionsRow);
  CB_ColorBlendMode->setVisible(p.ColorBlendMode);
  CB_PreserveLum->setVisible(p.PreserveLum);
  ComboBox_Channels->setCurrentIndex(0);
  GroupBox_Channels->setVisible(true);
  GroupBox_Convolution->setVisible(p.Kernel);
  GroupBox_NoiseType->setVisible(p.NoiseType);
  GroupBox_RippleType->setVisible(p.RippleType);
  rgButtonizeLightPosition->setVisible(p.ButtonizeLight);
  rgFrameLightPosition->setVisible(p.FrameLight);
  // Checking a button from code does not emit idClicked, so no pass starts here, whatever the flag
  // says.
  ButtonizeLightGroup->button(0)->setChecked(true);
  FrameLightGroup->button(0)->setChecked(true);
  GroupBox_TwistingMatrix->setVisible(p.TwistMatrix);
  GroupBox_WaterColor->setVisible(p.WaterColorBlend);
  GroupBox_Bilateral->setVisible(p.BilateralType);
  Button_Randomize->setVisible(p.Randomize && CheckBox_Colored->isChecked());
}

// Returns the program-wide palette, docked or floating, or null when there is none; callers test
// for both.
TZarvo_ToolWindow* TFormFilters::Addon(TFilterAddon Kind) const {
  if (Kind == TFilterAddon::Texture) return FormTexture.data();
  return FormGradients.data();
}

// Docks a palette in three steps: find it, else have it created, then move it into the panel.
// OnCreateAddon is asked first; if it is not set or returns null, the dialog creates the palette
// and stores it in the global pointer, where Addon finds it next time.
void TFormFilters::ShowAddon(TFilterAddon Kind) {
  TZarvo_ToolWindow* f = Addon(Kind);
  if (f && f->isVisible() && f->parentWidget() == Panel_AddOn) {
    // Already docked, but hooked again, because the parts of the palette to show depend on the
    // filter now selected.
    HookAddon(Kind);
    return;
  }
  if (!f) {
    const bool texture = Kind == TFilterAddon::Texture;
    if (OnCreateAddon) f = OnCreateAddon(texture ? "TFormTexture" : "TFormGradients");
    if (!f && texture) {
      auto* t = new TFormTexture;
      FormTexture = t;
      f = t;
    } else if (!f) {
      auto* g = new TFormGradients;
      FormGradients = g;
      f = g;
    }
  }
  Panel_AddOn->show();
  // Taken out of its floating place into the dialog: one palette, one current texture or gradient.
  f->setParent(Panel_AddOn);
  // The dialog closes it with the filter; a docked palette has no close button of its own.
  if (f->SpeedButton_Close) f->SpeedButton_Close->hide();
  // Changing the parent hides a widget, so it has to be shown again even if it was visible before.
  f->show();
  HookAddon(Kind);
  Panel_AddOn->setFixedHeight(f->height() + 4);
  // Lets the pending layout run, so that the panel's width is up to date below. A panel of 260 and
  // a palette of 240 give a left edge of 10; a palette wider than the panel starts at 0.
  ProcessMessages();
  // Centred once the column has laid the panel out.
  f->move(std::max(0, (Panel_AddOn->width() - f->width()) / 2), 2);
}

// Lets the dialog hear of changes in the docked palette. It may be called repeatedly: the texture
// callback is simply replaced, and the gradient listener moves only when CurrentGradient is
// another object than the one hooked.
void TFormFilters::HookAddon(TFilterAddon Kind) {
  TZarvo_ToolWindow* f = Addon(Kind);
  if (!f) return;
  if (Kind == TFilterAddon::Texture) {
    if (TexturesShell)
      TexturesShell->OnSomethingChanged3 = [this](bool D, bool L, bool I, bool P) { Handle_TextureChanged(D, L, I, P); };
    f->RollTheFormDown();
    // Only the texture rows colour their texture.
    FormTexture->Panel_Color->setVisible(fSelectedFilterIdx == 12001 || fSelectedFilterIdx == 12002);
  } else {
    if (CurrentGradient && fHookedGradient != CurrentGradient) {
      // The listener was added with this dialog as its key, so the same key removes it. Left in
      // place, the old gradient would go on starting previews here.
      if (fHookedGradient) fHookedGradient->RemoveListener(this);
      CurrentGradient->AddListener([this](TObject*) { Handle_GradientChanged(); }, this);
      fHookedGradient = CurrentGradient;
    }
    f->RollTheFormDown();
    // "Gradient - Colorize" samples the colours only.
    FormGradients->Panel_Geometry->setVisible(fSelectedFilterIdx != 5002);
  }
  // Comes last, since rolling down and switching the inner panel can change the palette's height.
  // The 4 pixels are split into 2 above and 2 below.
  Panel_AddOn->setFixedHeight(f->height() + 4);
}

// Can be called at any time and more than once, as both branches test what is still there. For a
// gradient the delayed pass is dropped too, so that nothing is drawn later for a palette that has
// gone.
void TFormFilters::UnhookAddon(TFilterAddon Kind) {
  if (Kind == TFilterAddon::Texture) {
    if (TexturesShell) TexturesShell->OnSomethingChanged3 = nullptr;
  } else if (fHookedGradient) {
    fHookedGradient->RemoveListener(this);
    fHookedGradient = nullptr;
    Timer_Changing->stop();
    fGradientChangePending = false;
  }
}

// Unhooks first, then removes the palette only if it sits in this dialog's panel; a floating one
// is left to its owner.
void TFormFilters::CloseAddon(TFilterAddon Kind) {
  UnhookAddon(Kind);
  TZarvo_ToolWindow* f = Addon(Kind);
  if (f && f->parentWidget() == Panel_AddOn) {
    f->close();
    // Freed now rather than later: the main window may show its palette again at once (when the
    // dialog closes), and a pending deletion would take the new one away.
    delete f;
  }
  const TZarvo_ToolWindow* other = Addon(Kind == TFilterAddon::Texture ? TFilterAddon::Gradients : TFilterAddon::Texture);
  // The panel goes away unless the other palette is docked in it.
  if (!other || other->parentWidget() != Panel_AddOn) Panel_AddOn->hide();
  ProcessMessages();
}

void TFormFilters::CloseAddons() {
  CloseAddon(TFilterAddon::Gradients);
  CloseAddon(TFilterAddon::Texture);
}

// Kind names the palette that stays; the other one is closed.
void TFormFilters::CloseAddonsBut(TFilterAddon Kind) {
  CloseAddon(Kind == TFilterAddon::Texture ? TFilterAddon::Gradients : TFilterAddon::Texture);
}

void TFormFilters::Handle_TextureChanged(bool, bool, bool, bool) {
  // Any change of the texture or of how it is applied shows in the preview.
  if (!readingsettings && isVisible()) RefreshPreview();
}

// Limits the passes while a gradient is being dragged. With changes at 0, 30 and 90 ms, the first
// is drawn at once, the other two only set the flag, and Timer_Changing draws once for both at
// about 120 ms.
void TFormFilters::Handle_GradientChanged() {
  if (readingsettings || !isVisible()) return;
  if (Timer_Changing->isActive()) {
    fGradientChangePending = true;
    return;
  }
  // Started before the drawing, so that changes arriving during a slow pass are gathered as well.
  Timer_Changing->start();
  RefreshPreview();
}

// Loads the chosen photo filter into the colour controls and the text box. The first list entry
// means no preset, so entry 3 reads table row 2. Operation calls this before every pass of filter
// 4013, so the preset's colour replaces the one in the swatch each time.
void TFormFilters::ApplyFilterSimPreset() {
  const int32_t item = CB_FilterSim->currentIndex();
  if (item <= 0) {
    memoFilterSim->setVisible(false);
    return;
  }
  fFilterSim = PhotoFilterTable()[static_cast<size_t>(item - 1)];
  // The colours are written in the middle of a pass; without the flag their handlers could start
  // another one from here.
  const bool r = readingsettings;
  readingsettings = true;
  Shape_Color->SetColor(fFilterSim.Color);
  HSVBox1->SetSelectedColor(fFilterSim.Color);
  readingsettings = r;
  memoFilterSim->setVisible(true);
  const auto lines = PhotoFilters_MemoLines(fFilterSim);
  memoFilterSim->setPlainText(QString::fromStdString(lines[0] + "\n" + lines[1]));
}

// Takes a snapshot of the controls and of the global selection and layer. Area is left out, as
// Operation adds it. Some lists are held at 0 or above, because an empty list or one without a
// choice reports -1.
TFilterParams TFormFilters::CurrentParams() const {
  TFilterParams p;
  for (int32_t i = 0; i < 5; ++i) p.S[i] = Sliders[i]->SliderPos();
  p.Color = Shape_Color->Color();
  p.ColorBlend = std::max(0, CB_ColorBlendMode->currentIndex());
  p.PreserveLum = CB_PreserveLum->currentIndex();
  p.FilterBlend = std::max(0, CB_FilterBlendMode->currentIndex());
  p.Sepia = CB_Sepia->currentIndex();
  p.BlackWhite = CheckBox_BlackWhite->isChecked();
  p.WarholFX = CheckBox_Colored->isChecked();
  p.WarholGradient = fWarholGradient;
  p.NoiseType = ComboBox_NoiseType->currentIndex();
  p.RippleType = ComboBox_RippleType->currentIndex();
  p.ButtonizeLight = ButtonizeLightGroup->checkedId();
  p.FrameLight = FrameLightGroup->checkedId();
  p.WaterColorBlend = ComboBox_WaterColor->currentIndex();
  p.BilateralType = std::max(0, ComboBox_Bilateral->currentIndex());
  p.Twist = TwistMatrix();
  for (int32_t i = 0; i < 25; ++i) p.Kernel[i] = EditF[i]->value();
  p.USM_Radius = FSpinEdit_USM_Radius->value();
  p.USM_Amount = FSpinEdit_USM_Amount->value();
  p.USM_Equalize = Slider_USM_Equalize->SliderPos();
  if (SelectionMask && SelectionMask->Active) {
    const TRect& b = SelectionMask->BoundRect();
    // One is added on the right and at the bottom, so a selection from 10 to 19 becomes 10 to 20,
    // with the end outside. Without an active mask the whole WorkArea is the target.
    p.Target = TRect{b.Left, b.Top, b.Right + 1, b.Bottom + 1};
  } else {
    p.Target = WorkArea;
  }
  // The offset is set only for layers from 1 upwards; otherwise LayerX and LayerY keep their
  // defaults.
  if (CurOutput && CurOutput->ActiveLayer() >= 1) {
    if (auto* l = CurOutput->Img_Layer(CurOutput->ActiveLayer())) {
      p.LayerX = l->x();
      p.LayerY = l->y();
    }
  }
  return p;
}

// Binds the filter to the settings of this moment. The parameters are captured by value, so later
// changes of the controls do not reach an operation already handed out. The preset must be loaded
// before CurrentParams reads the colour.
TFilterOperation TFormFilters::Operation(int32_t Id) {
  if (Id == 4013) ApplyFilterSimPreset();
  TFilterParams p = CurrentParams();
  p.Area = fPipeline.CalcProcessingRect(true);
  return [Id, p](TBitmap& s, const TRect& r, double z) { FilterCatalogue_Apply(Id, p, s, r, z); };
}

// The way for controls that are dragged: the shared helper gets the timer and decides by Final how
// the pass is run. Lists and boxes call RefreshPreview directly instead.
void TFormFilters::RequestPreview(bool Final) {
  PreviewDialog_Request(Timer_RefreshPreview, Final, [this] { RefreshPreview(); });
}

// Runs one pass and puts the result on screen; NoProcess shows the picture without the filter. It
// does not look at readingsettings, which is the task of RefreshPreview. The last callback tells
// the helper how far the filter reaches, measured on the picture that Source(false) returns.
void TFormFilters::ShowPreview(bool NoProcess) {
  fPipeline.SetZoomed(SpeedButton2->isChecked());
  fLastError = PreviewDialog_Process(fPipeline, [this] { return Operation(fSelectedFilterIdx); }, NoProcess, {},
                                     [this] {
                                       const TBitmap& full = fPipeline.Source(false);
                                       return FilterCatalogue_Reach(fSelectedFilterIdx, CurrentParams(), full.Width(),
                                                                    full.Height());
                                     });
  // Written after every pass, so an empty text also removes the message of an earlier failure.
  Label_Status->setText(QString::fromStdString(fLastError));
  PreviewDialog_Show(Image1, fPipeline.Displayed());
  PlaceImage();
}

// The usual entry for a new pass, ignored while code is writing to the controls. Only the first
// pass after launch centres the view, so later ones keep the place the user has scrolled to.
void TFormFilters::RefreshPreview() {
  if (readingsettings) return;
  fPipeline.SetZoomed(SpeedButton2->isChecked());
  if (justlaunched) fPipeline.CentreOnTarget();
  ShowPreview(false);
}

void TFormFilters::PlaceImage() {
  PreviewDialog_Place(Image1, kBoxW, kBoxH, SpeedButton2->isChecked(), fPipeline.Scrollx(), fPipeline.Scrolly());
}

// Applies the selected filter to the pipeline. On failure the message is shown and Ok stays as it
// was; after the first success Ok remains enabled until the next launch, even if a later Apply
// fails.
void TFormFilters::ApplyFilter() {
  std::string msg;
  if (!PreviewDialog_Apply(this, fPipeline, [this] { return Operation(fSelectedFilterIdx); }, msg)) {
    ShowMessageText(msg);
    return;
  }
  BitBtn2->setEnabled(true);
  RefreshPreview();
}

// Writes the working copy into the active layer. If that throws, the dialog stays open with its
// working copy, and the user can try again or cancel. OnChildApplyChanges comes after the commit,
// so its receiver finds the new picture.
void TFormFilters::CommitOk() {
  try {
    FilterPipeline_CommitToActiveLayer(fPipeline.WorkingCopy());
  } catch (const std::exception& e) {
    ShowMessageText(e.what());
    return;
  }
  if (OnChildApplyChanges) OnChildApplyChanges(this);
  // Has to be set before close, because closeEvent passes it to PreviewDialog_MayClose.
  fOkClicked = true;
  close();
}

// Serves both pick buttons. They are checkable and have already changed state when clicked
// arrives, so isChecked tells whether picking starts or a second click ends it. The other button
// is released, since one pick can fill only one colour.
void TFormFilters::StartColorPicking(QToolButton* Button) {
  // A waiting pass would put the filtered picture back over the plain one while the user is
  // picking.
  Timer_RefreshPreview->stop();
  if (Button == button_picker) button_pickerSelectivity->setChecked(false);
  if (Button == button_pickerSelectivity) button_picker->setChecked(false);
  pickingcolor = Button->isChecked();
  if (pickingcolor) {
    Image1->setCursor(Qt::CrossCursor);
    // Colours are taken from the picture without the filter.
    ShowPreview(true);
  } else {
    EndColorPicking();
  }
}

// Leaves picking mode from every path: after a pick, on a second click and when the dialog closes.
// Unchecking the buttons does not emit clicked, so StartColorPicking is not entered again.
void TFormFilters::EndColorPicking() {
  pickingcolor = false;
  button_picker->setChecked(false);
  button_pickerSelectivity->setChecked(false);
  Image1->setCursor(Qt::OpenHandCursor);
  PreviewDialog_CloseMagnifier();
}

// Handles the mouse on the preview image; events of other widgets go to the base class. Press,
// move and release return true, so the image itself does not see them.
bool TFormFilters::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != Image1) return QWidget::eventFilter(Watched, Event);
  if (Event->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(Event);
    // Dragging works only at actual size and never while a colour is being picked.
    if (!pickingcolor && SpeedButton1->isChecked()) {
      moving = true;
      fDown = m->position().toPoint();
    }
    return true;
  }
  if (Event->type() == QEvent::MouseMove) {
    const QPoint p = static_cast<QMouseEvent*>(Event)->position().toPoint();
    // A true result asks for a new pass.
    if (PreviewDialog_MouseMove(this, Image1, fPipeline, p, moving, fDown, pickingcolor)) RefreshPreview();
    return true;
  }
  if (Event->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(Event);
    moving = false;
    if (pickingcolor) {
      TColor col = 0;
      // A release where no pixel can be read leaves the colours alone, but still ends picking.
      if (PreviewDialog_PixelAt(Image1, m->position().toPoint(), col)) {
        // The checked button tells where the colour goes, so it must be read before
        // EndColorPicking releases both.
        if (button_picker->isChecked()) {
          Shape_Color->SetColor(col);
          HSVBox1->SetSelectedColor(col);
        } else {
          Shape_SelectivityColor->SetColor(col);
          // The list shows the entry for a custom colour, as after a change in the swatch, without
          // running its handler.
          const QSignalBlocker b(ComboBox4);
          ComboBox4->setCurrentIndex(7);
        }
      }
      EndColorPicking();
    }
    // Also brings the filtered picture back after a pick, which had shown the plain one.
    RefreshPreview();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TFormFilters::ColorTwistSave() {
  std::string f = OnChooseSaveFile ? OnChooseSaveFile()
                                   : QFileDialog::getSaveFileName(this, QString(), QString(),
                                                                  QString::fromLatin1(ColorTwist_FileFilter))
                                         .toStdString();
  // An empty name means that the user cancelled.
  if (f.empty()) return;
  // The ending is added unless it is there in any case: "a.FCT" stays, "a" becomes "a.fct" and
  // "a.txt" becomes "a.txt.fct". The length is tested first, because the start of substr would
  // wrap round for names under four characters.
  if (f.size() < 4 || QString::fromStdString(f.substr(f.size() - 4)).toLower() != QStringLiteral(".fct")) f += ".fct";
  try {
    ColorTwist_SaveToFile(f, TwistMatrix());
  } catch (const std::exception& e) {
    ShowMessageText(e.what());
  }
}

// Reads into a copy, and the boxes change only after the whole file has been read; a failure
// leaves them as they were.
void TFormFilters::ColorTwistLoad() {
  const std::string f = OnChooseOpenFile ? OnChooseOpenFile()
                                         : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                        QString::fromLatin1(ColorTwist_FileFilter))
                                               .toStdString();
  if (f.empty()) return;
  TColorTwistMatrix m = TwistMatrix();
  try {
    ColorTwist_LoadFromFile(f, m);
  } catch (const std::exception& e) {
    ShowMessageText(FileNotReadText(f, e.what()));
    return;
  }
  SetTwistMatrix(m);
  RefreshPreview();
}

void TFormFilters::showEvent(QShowEvent* Event) {
  if (ONChildOpen) ONChildOpen(this);
  QWidget::showEvent(Event);
}

// Asks first and undoes nothing until closing is certain: a refusal leaves the session as it is.
// After that the timer is stopped before the pictures are emptied, so that no waiting pass runs on
// them.
void TFormFilters::closeEvent(QCloseEvent* Event) {
  if (!PreviewDialog_MayClose(OnAsk, fPipeline, fOkClicked)) {
    Event->ignore();
    return;
  }
  Timer_RefreshPreview->stop();
  if (pickingcolor) EndColorPicking();
  CloseAddons();
  Reg_WriteInteger(kSection, "zoomed", SpeedButton2->isChecked() ? 1 : 0);
  // The working copies go with the closing; the next launch takes fresh ones.
  fPipeline.SetSources(TBitmap(), TBitmap(), nullptr, nullptr);
  // Called after the palettes have been released, so the receiver can create its own again.
  if (OnChildClose) OnChildClose(this);
  QWidget::closeEvent(Event);
}

// Opens the dialog for a filter from the main window. OnCreateAddon must be set before launch,
// because selecting the filter may already dock a palette. It refers to Main, which therefore has
// to live as long as the dialog uses it.
void FiltersDialog_Open(TFormMain_Zarvo& Main, int32_t FilterId) {
  TFormFilters* f = Main.Env_CreateGenericChildForm(PreviewDialog_Instance<TFormFilters>());
  f->OnCreateAddon = [&Main](const std::string& ClassName) { return Main.Env_FloatingWindow_Create(ClassName); };
  f->launch(FilterId);
}

// Reads the same holder that FiltersDialog_Open passes on, so both mean the same dialog; the
// caller gets a plain pointer.
TFormFilters* FiltersDialog_Instance() { return PreviewDialog_Instance<TFormFilters>().data(); }
