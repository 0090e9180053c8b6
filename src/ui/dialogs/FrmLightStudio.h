// The light studio ("Light studio"): a double beam, an elliptic spot, a supernova or a sun lit on
// the active layer, placed by sliders or a click on the preview; the filters dialog's preview
// pipeline with its colour mask, applying method and selection, "Apply" and "Ok".
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

#include "DialogsCommon.h"
#include "LightStudioLogic.h"
#include "editor/filtering/FilterPipeline.h"
#include "platform/Classes.h"

#include "ui/main/InputQueries.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TLSlider;

// The light colour's box; its brush colour is what the main window adds to its palette when the
// dialog closes.
class TLightColorBox : public TColorBoxButton {
public:
  using TColorBoxButton::TColorBoxButton;
  struct TBrushOf {
    const TColorBoxButton* Box = nullptr;
    TColor Color() const { return Box->Color(); }
  };
  TBrushOf* Brush() {
    fBrush.Box = this;
    return &fBrush;
  }

private:
  TBrushOf fBrush;
};

class TFormFilters_LightStudio : public QWidget, public TObject {
public:
  explicit TFormFilters_LightStudio(QWidget* Parent = nullptr);
  ~TFormFilters_LightStudio() override;

  // -1 restores the stored setup; another value selects that light effect.
  void launch(int32_t Entry);
  void loadformsettings();
  void saveformsettings();
  void SelectLightEffect(int32_t Index);
  void RefreshPreview();
  void Preview_DoApply();
  void CommitOk();
  void Init() {}

  int32_t SelectedLightFilterIdx() const { return fSelectedLightFilterIdx; }
  TFilterPipeline& Pipeline() { return fPipeline; }
  const TLightStudioState& State() const { return fState; }
  // The move mode shared by every instance: true, dragging scrolls; false, a click places the light.
  static bool MoveMode;

  TNotifyEvent ONChildOpen;
  TNotifyEvent OnChildClose;
  TNotifyEvent OnChildApplyChanges;
  std::function<void(const std::string&)> OnShowMessage;

  QComboBox* ComboBox_SelectLightEffect = nullptr;
  std::array<QWidget*, 9> Rows{};
  std::array<QLabel*, 9> Labels{};
  // Each slider's position, right of its caption.
  std::array<QLabel*, 9> ValueLabels{};
  std::array<TLSlider*, 9> Sliders{};
  QComboBox* ComboBox_LightBlendMode = nullptr;
  TLightColorBox* Shape_Color = nullptr;
  QToolButton* button_picker = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  QToolButton* SpeedButton4 = nullptr;
  QFrame* ScrollBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* PreviewBtn = nullptr;
  QPushButton* btnApply = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QSpinBox* Edit1 = nullptr;
  QComboBox* ComboBox4 = nullptr;
  QWidget* Panel_ColorMaskCtrls = nullptr;
  TColorBoxButton* Shape_SelectivityColor = nullptr;
  QToolButton* button_pickerSelectivity = nullptr;
  TLSlider* Slider_ColorMask = nullptr;
  QLabel* Label19 = nullptr;
  QCheckBox* CheckBox_ExcludeColor = nullptr;
  QPushButton* BitBtn2 = nullptr;  // Ok
  QPushButton* BitBtn1 = nullptr;  // Cancel
  QTimer* Timer_RefreshPreview = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void ShowValues();
  void RequestPreview(bool Immediate);
  void Preview_DoProcess(bool NoChange);
  void PlaceImage();
  void ReadPostSteps();
  void ShowMessageText(const std::string& Msg);
  TLightStudioSettings Settings() const;
  void LayerSize(int32_t& W, int32_t& H) const;

  TFilterPipeline fPipeline;
  TLightStudioState fState;
  int32_t fSelectedLightFilterIdx = 0;
  bool readingsettings = false;
  bool pickingcolor = false;
  bool moving = false;
  bool justlaunched = false;
  QPoint fDown;
};

class TFormMain_Zarvo;
// "Light Studio..": the stored setup loaded, then launched with -1.
void LightStudio_Open(TFormMain_Zarvo& Main, int32_t Entry);
TFormFilters_LightStudio* LightStudio_Instance();
