// The filters dialog ("Filters/Effects"): a live preview of one of the numbered filters on the
// active layer, stacked with "Apply" and written back with "Ok". What it does lives in the
// filtering library (catalogue, pipeline, photographic presets); this form binds controls to it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

#include "DialogsCommon.h"
#include "editor/filtering/FilterCatalogue.h"
#include "editor/filtering/FilterPipeline.h"
#include "editor/filtering/PhotoFilters.h"
#include "platform/Classes.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TLSlider;
class TColorBoxButton;
class THSVColorPicker;
class TZarvo_ToolWindow;
class TZarvoGradient;

// The palettes the dialog docks beside its controls while a filter reads them.
enum class TFilterAddon { Gradients, Texture };

class TFormFilters : public QWidget, public TObject {
public:
  explicit TFormFilters(QWidget* Parent = nullptr);
  ~TFormFilters() override;

  // Opens the dialog on a filter id: fresh copies of the active layer, the filter selected, a
  // first preview centred on the selection or work area.
  void launch(int32_t Entry);
  void RefreshPreview();
  void SelectFilter(int32_t Id);
  void ApplyFilter();
  void CommitOk();

  int32_t SelectedFilterIdx() const { return fSelectedFilterIdx; }
  TFilterPipeline& Pipeline() { return fPipeline; }
  // The parameters the next pass reads, gathered from the controls.
  TFilterParams CurrentParams() const;
  // The last pass's error (an engine error or a row not available yet); empty when it ran.
  const std::string& LastError() const { return fLastError; }

  TNotifyEvent ONChildOpen;
  TNotifyEvent OnChildClose;
  TNotifyEvent OnChildApplyChanges;
  TDialogs_AskEvent OnAsk;
  // Set by the host: every message of the dialog goes through it when set.
  std::function<void(const std::string&)> OnShowMessage;

  QTreeWidget* TreeView1 = nullptr;
  QLabel* label_FilterName = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // View Actual Size
  QToolButton* SpeedButton2 = nullptr;  // Zoom To Fit the Preview
  QFrame* ScrollBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* Btn_ViewOriginal = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* BitBtn2 = nullptr;  // Ok
  QPushButton* BitBtn1 = nullptr;  // Cancel
  std::array<TLSlider*, 5> Sliders{};
  std::array<QLabel*, 5> Labels{};
  std::array<QLabel*, 5> ValueLabels{};
  std::array<QWidget*, 5> SliderRows{};
  QWidget* Panel_USM = nullptr;
  QDoubleSpinBox* FSpinEdit_USM_Radius = nullptr;
  QDoubleSpinBox* FSpinEdit_USM_Amount = nullptr;
  TLSlider* Slider_USM_Equalize = nullptr;
  QLabel* Label_USM_Equalize = nullptr;  // its position
  QComboBox* ComboBox_USM_Details = nullptr;
  QGroupBox* Groupbox_Color = nullptr;
  TColorBoxButton* Shape_Color = nullptr;
  QToolButton* button_picker = nullptr;
  THSVColorPicker* HSVBox1 = nullptr;
  QWidget* ColorOptionsRow = nullptr;
  QComboBox* CB_ColorBlendMode = nullptr;
  QComboBox* CB_PreserveLum = nullptr;
  QWidget* Panel_Common_Options = nullptr;
  QComboBox* CB_FilterBlendMode = nullptr;
  QComboBox* CB_Sepia = nullptr;
  QComboBox* CB_FilterSim = nullptr;
  QCheckBox* CheckBox_BlackWhite = nullptr;
  QCheckBox* CheckBox_Colored = nullptr;
  QPlainTextEdit* memoFilterSim = nullptr;
  QGroupBox* GroupBox_Convolution = nullptr;
  QComboBox* ComboBox_ConvFilters = nullptr;
  std::array<QSpinBox*, 25> EditF{};
  QPushButton* BitBtn5 = nullptr;  // Reset kernel
  QGroupBox* GroupBox_NoiseType = nullptr;
  QComboBox* ComboBox_NoiseType = nullptr;
  QGroupBox* GroupBox_RippleType = nullptr;
  QComboBox* ComboBox_RippleType = nullptr;
  QGroupBox* rgButtonizeLightPosition = nullptr;
  QButtonGroup* ButtonizeLightGroup = nullptr;
  QGroupBox* rgFrameLightPosition = nullptr;
  QButtonGroup* FrameLightGroup = nullptr;
  QGroupBox* GroupBox_TwistingMatrix = nullptr;
  std::array<QSpinBox*, 9> TwistEdits{};  // Edit12 .. Edit20
  QPushButton* Btn_ColorTwist_Reset = nullptr;
  QPushButton* Btn_ColorTwist_Save = nullptr;
  QPushButton* Btn_ColorTwist_Load = nullptr;
  QGroupBox* GroupBox_WaterColor = nullptr;
  QComboBox* ComboBox_WaterColor = nullptr;
  QGroupBox* GroupBox_Bilateral = nullptr;
  QComboBox* ComboBox_Bilateral = nullptr;
  QPushButton* Button_Randomize = nullptr;
  QGroupBox* GroupBox_Channels = nullptr;
  QComboBox* ComboBox_Channels = nullptr;
  QComboBox* ComboBox2 = nullptr;  // applying method
  QSpinBox* Edit1 = nullptr;       // percent
  QComboBox* ComboBox4 = nullptr;  // colour mask
  QWidget* Panel_ColorMaskCtrls = nullptr;
  TColorBoxButton* Shape_SelectivityColor = nullptr;
  QToolButton* button_pickerSelectivity = nullptr;
  TLSlider* Slider_ColorMask = nullptr;
  QLabel* Label19 = nullptr;
  QCheckBox* CheckBox_ExcludeColor = nullptr;
  QLabel* Label_Status = nullptr;
  QTimer* Timer_RefreshPreview = nullptr;

  // The dock of the gradients or texture palette (hidden while neither is docked).
  QWidget* Panel_AddOn = nullptr;
  // Throttles gradient change notifications to one preview per interval.
  QTimer* Timer_Changing = nullptr;
  // Docks the program's palette of that kind in Panel_AddOn, creating it when missing; closing
  // frees it, so the main window makes a fresh one when it shows the palette again.
  void ShowAddon(TFilterAddon Kind);
  void CloseAddon(TFilterAddon Kind);
  void CloseAddons();
  void CloseAddonsBut(TFilterAddon Kind);
  TZarvo_ToolWindow* Addon(TFilterAddon Kind) const;
  // Makes a palette the way the main window makes its own (set by the launcher).
  std::function<TZarvo_ToolWindow*(const std::string& ClassName)> OnCreateAddon;

  // Colour-twist files through these when set (tests); else the file dialogs.
  std::function<std::string()> OnChooseSaveFile;
  std::function<std::string()> OnChooseOpenFile;
  void ColorTwistSave();
  void ColorTwistLoad();
  TColorTwistMatrix TwistMatrix() const;
  void SetTwistMatrix(const TColorTwistMatrix& M);

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void BuildFilterTree();
  void UpdateParameterPanel(bool Keep);
  void StartOptions();
  void SetupOtherPanels();
  void RequestPreview(bool Final);
  void ShowPreview(bool NoProcess);
  void PlaceImage();
  void LoadConvolutionPreset(int32_t Index);
  void SetKernel(const std::array<int32_t, 25>& K, int32_t Divisor);
  void ApplyFilterSimPreset();
  void ShowMessageText(const std::string& Msg);
  void StartColorPicking(QToolButton* Button);
  void EndColorPicking();
  void HookAddon(TFilterAddon Kind);
  void UnhookAddon(TFilterAddon Kind);
  void Handle_TextureChanged(bool ChangedDirs, bool ChangedTexture_List, bool ChangedTexture_Idx,
                             bool ChangedTexture_Props);
  void Handle_GradientChanged();
  TFilterOperation Operation(int32_t Id);

  TFilterPipeline fPipeline;
  TFilterSliders fSliderState;
  int32_t fSelectedFilterIdx = -1;
  TFilterSIM fFilterSim;
  bool readingsettings = false;
  bool pickingcolor = false;
  bool moving = false;
  bool justlaunched = false;
  QPoint fDown;
  bool fOkClicked = false;
  std::string fLastError;
  // The pop-art colours of "Tiles", drawn at creation and by "Randomize".
  Tmultigradient fWarholGradient;
  // The gradient the dialog listens to (removed from the same one), and a change that came while
  // the throttle ran (previewed on its tick, so the last of a burst always shows).
  TZarvoGradient* fHookedGradient = nullptr;
  bool fGradientChangePending = false;
};

class TFormMain_Zarvo;
// Opens the filters dialog on a filter id through the main window's child hosting (one instance,
// kept and reused): the launcher the Filters menu's commands reach it by.
void FiltersDialog_Open(TFormMain_Zarvo& Main, int32_t FilterId);
// The dialog the last FiltersDialog_Open created (null before).
TFormFilters* FiltersDialog_Instance();
