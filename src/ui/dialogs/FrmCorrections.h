// The corrections dialog ("Regulations"): tonal and colour corrections of the active layer chosen
// from a list of kinds, previewed live, stacked with "Apply" and written back with "Ok". The kinds
// live in the filtering library's correction engine and the preview in its pipeline; this form
// binds controls to them.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

#include "DialogsCommon.h"
#include "editor/filtering/CorrectionKinds.h"
#include "editor/filtering/FilterPipeline.h"
#include "effects/bitmapeditor/BEHistogram.h"
#include "platform/Classes.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TLSlider;
class TColorBoxButton;
class TRGBCurves;

class TFormCorrections : public QWidget, public TObject {
public:
  explicit TFormCorrections(QWidget* Parent = nullptr);
  ~TFormCorrections() override;

  // Fresh copies of the active layer, the kind set up and a first preview.
  void launch(TZarvoCorrectionKind Entry);
  void SetupForKind(TZarvoCorrectionKind Kind);
  void RefreshPreview();
  void DoApply();
  void CommitOk();
  // The sliders at the kind's defaults (what "Apply" leaves).
  void ResetSliders();
  // Every control at the kind's defaults, as each opening of a kind and "Reset" show it: the
  // sliders, how the correction is applied, the colour mask, the colours, the curves, the options.
  void ResetControls();

  TZarvoCorrectionKind CorrectionKind() const { return fEngine.Kind(); }
  TCorrectionEngine& Engine() { return fEngine; }
  TFilterPipeline& Pipeline() { return fPipeline; }
  // The histogram sample (35 % of the fitted source).
  const TBitmap& SampleBitmap() const { return fsampleBmp; }
  int32_t AddedActions() const { return fPipeline.AddedActions(); }
  const std::string& LastError() const { return fLastError; }

  TNotifyEvent ONChildOpen;
  TNotifyEvent OnChildClose;
  TNotifyEvent OnChildApplyChanges;
  TDialogs_AskEvent OnAsk;
  std::function<void(const std::string&)> OnShowMessage;
  // "Load Curves.." and "Save Curves.." through these when set (tests); else the file dialogs.
  std::function<std::string()> OnChooseCurvesFile;

  QComboBox* ComboBox1 = nullptr;
  QLabel* Panel1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QFrame* ScrollBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label15 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QSpinBox* Edit1 = nullptr;
  QComboBox* ComboBox4 = nullptr;
  QWidget* Panel_ColorMaskCtrls = nullptr;
  QCheckBox* CheckBox_ExcludeColor = nullptr;
  QToolButton* button_pickerSelectivity = nullptr;
  TColorBoxButton* Shape_SelectivityColor = nullptr;
  TLSlider* Slider_ColorMask = nullptr;
  QLabel* Label7 = nullptr;
  QGroupBox* GroupBox_Sliders = nullptr;
  std::array<QWidget*, 4> Panel_Slider{};
  std::array<QLabel*, 4> SliderCaptions{};  // Label1 .. Label4
  std::array<QLabel*, 4> ValueLabels{};     // Label16, Label17, Label18, Label5
  std::array<TLSlider*, 4> Sliders{};       // Slider1 .. Slider4
  QWidget* Panel_WhiteBlackPoints = nullptr;
  QToolButton* button_picker_Black = nullptr;
  QToolButton* button_picker_Gray = nullptr;
  QToolButton* button_picker_White = nullptr;
  TColorBoxButton* shape_Black = nullptr;
  TColorBoxButton* shape_Gray = nullptr;
  TColorBoxButton* shape_White = nullptr;
  QToolButton* Button_WB_Normalize = nullptr;
  QCheckBox* CheckBox_WB_OnlyLum = nullptr;
  QWidget* Panel_SlidersOptions_Lum = nullptr;
  TLSlider* Slider_Lum_Amount = nullptr;
  QLabel* Label_LumAmount = nullptr;  // its position
  QCheckBox* CheckBox_SlidersOption1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;  // Linked
  QComboBox* ComboBox_SlidersOption1 = nullptr;
  QWidget* Panel_HistogramPreview = nullptr;
  TRGBCurves* HistogramPreview = nullptr;
  QPushButton* Btn_ViewOriginal = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* BitBtn6 = nullptr;  // Reset
  QGroupBox* GroupBox_AutoStretch = nullptr;
  QCheckBox* CheckBox_AutoStretch = nullptr;
  QButtonGroup* RadioGroup7 = nullptr;
  QWidget* RadioGroup7Box = nullptr;
  TLSlider* Slider_AutoStretch = nullptr;
  QLabel* Label_AutoStretch = nullptr;  // its position
  QGroupBox* GroupBox_Histogram = nullptr;
  TRGBCurves* HistogramBox1 = nullptr;
  QLabel* Label_Min = nullptr;
  QLabel* Label_Max = nullptr;
  QComboBox* ComboBox_HistoLevels = nullptr;
  QGroupBox* GroupBox_ReplaceColors = nullptr;
  TColorBoxButton* Shape_SourceColor = nullptr;
  QToolButton* button_pickerSource = nullptr;
  QPushButton* BitBtn7 = nullptr;  // Copy >
  QPushButton* BitBtn3 = nullptr;  // To Gray >
  TColorBoxButton* Shape_DestColor = nullptr;
  QToolButton* button_pickerTarget = nullptr;
  QGroupBox* RadioGroup4 = nullptr;
  QButtonGroup* RadioGroup4Buttons = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QButtonGroup* RadioGroup1Buttons = nullptr;
  QGroupBox* RadioGroup_CalibrateOptions = nullptr;
  QButtonGroup* RadioGroup_CalibrateButtons = nullptr;
  QWidget* Panel_RgbCurves = nullptr;
  TRGBCurves* RGBCurves1 = nullptr;
  QPushButton* BitBtn4 = nullptr;  // Save Curves..
  QPushButton* BitBtn8 = nullptr;  // Load Curves..
  QPushButton* BitBtn9 = nullptr;  // Reset curves
  QWidget* TBToolbar_RGBCurves_Mode = nullptr;
  std::array<QToolButton*, 4> TBItem_RGBCurves{};  // Lum, Red, Green, Blue
  QPushButton* BitBtn2 = nullptr;  // Ok
  QPushButton* BitBtn1 = nullptr;  // Cancel
  QLabel* Label_Status = nullptr;
  QTimer* Timer_RefreshPreview = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void ReadControls();
  void RequestPreview(bool Immediate);
  void ShowPreview(bool NoProcess);
  void PlaceImage();
  void UpdateSampleHistogram();
  void UpdateHistogramPreview(bool NoProcess);
  // Puts the levels' "^Min" and "Max^" marks over their sliders' places on the histogram.
  void PlaceLevelMarks();
  void LoadStoredSliders();
  void RefreshValueLabels();
  void SliderMoved(int32_t Index, bool Final);
  void StartPicking(QToolButton* Button);
  void StopPicking();
  void ShowMessageText(const std::string& Msg);
  void DropCaches();
  TFilterOperation Operation();

  TFilterPipeline fPipeline;
  TCorrectionEngine fEngine;
  TBitmap fsampleBmp;
  TbeHistogram beHistogram;
  bool readingsettings = false;
  bool pickingcolor = false;
  bool moving = false;
  bool justlaunched = false;
  bool fApplying = false;
  bool fOkClicked = false;
  QPoint fDown;
  std::string fLastError;
};

class TFormMain_Zarvo;
// Opens the corrections dialog on a kind through the main window's child hosting (one instance).
void CorrectionsDialog_Open(TFormMain_Zarvo& Main, int32_t Kind);
// The "THIS COLOR" commands: the source and destination colours, then a refresh.
void CorrectionsDialog_SetColors(TColor Source, TColor Dest);
TFormCorrections* CorrectionsDialog_Instance();
