// The layer alpha-channel editor ("Alpha Channel Editor"): inverts, fills, lays a transparency
// gradient over, feathers or stamps a shape into the active image layer's alpha, previewed over a
// checkerboard; "Apply" writes only the alpha, as one undo step, and closes.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

#include "DialogsCommon.h"
#include "LayerAlphaChannelLogic.h"
#include "platform/Classes.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class TLSlider;
class TFrameButtons;
class TGradientKeyBar;
class TGradientPreviewView;
class TZarvoGradient;

class TFormLayerAlphaChannel : public QWidget, public TObject {
public:
  explicit TFormLayerAlphaChannel(QWidget* Parent = nullptr);
  ~TFormLayerAlphaChannel() override;

  void Launch(int32_t Entry);
  void SelectOperation(int32_t Op);
  void RefreshPreview();
  void DoApply();
  void ApplyGradientDirection();

  int32_t SelectedOp() const { return fSelectedOp; }
  // The last preview's alpha (fitted) and what the preview shows.
  const TBitmap& PreviewAlpha() const { return fPreviewAlpha; }
  const std::string& LastError() const { return fLastError; }
  TZarvoGradient& AlfaGradient() { return *fAlfaGradient; }

  TNotifyEvent ONChildOpen;
  TNotifyEvent OnChildClose;
  TNotifyEvent OnChildApplyChanges;
  std::function<void(const std::string&)> OnShowMessage;
  // "Choose File.." through this when set (tests); else the open dialog.
  std::function<std::string()> OnChooseShapeFile;

  QComboBox* ComboBox1 = nullptr;
  std::array<QWidget*, 6> Panel_Slider{};
  std::array<QLabel*, 6> Labels{};
  std::array<QLabel*, 6> ValueLabels{};
  std::array<TLSlider*, 6> Sliders{};
  QWidget* Panel_AlfaFromFile = nullptr;
  QPushButton* BitBtn3 = nullptr;  // Choose File..
  QCheckBox* CheckBox2 = nullptr;  // Adapt
  QWidget* Panel_AlfaGeomShape = nullptr;
  QToolButton* TBItem_ShapeOval = nullptr;
  QToolButton* TBItem_ShapeSquare = nullptr;
  QWidget* Panel_AlfaGradient = nullptr;
  TGradientKeyBar* GradientBar1 = nullptr;
  QComboBox* CB_Style = nullptr;
  TFrameButtons* Framebuttons1 = nullptr;
  TGradientPreviewView* Image_GradientPreview = nullptr;
  QWidget* Panel_AlfaFill = nullptr;
  QCheckBox* CheckBox_ANDMode = nullptr;
  QWidget* Panel_AlfaOtherOptions = nullptr;
  QCheckBox* CheckBox_TextureLike = nullptr;
  QCheckBox* CheckBox1 = nullptr;  // Invert
  QFrame* ScrollBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label_Status = nullptr;
  QPushButton* BitBtn2 = nullptr;  // Apply
  QPushButton* BitBtn1 = nullptr;  // Cancel
  QTimer* Timer_RefreshPreview = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  void LoadSources();
  void loadformsettings();
  void saveformsettings();
  void RequestPreview(bool Immediate);
  TAlphaChannelParams Params() const;
  // Alpha (24-bit grey) operated at Zoom; false with the message when the shape file fails.
  bool ProcessAlpha(TBitmap& Alpha, double Zoom);
  void ShowMessageText(const std::string& Msg);

  TBitmap fColour, fAlpha;  // the layer's colour and alpha, taken once
  TBitmap fPreviewAlpha;
  std::unique_ptr<TZarvoGradient> fAlfaGradient;
  int32_t fSelectedOp = 0;
  bool readingsettings = false;
  int32_t fLastMs = 150;
  std::string fLastError;
};

class TFormMain_Zarvo;
// Opens the editor on an operation (−12345: the last one); the background gets a message instead.
void LayerAlphaChannel_Open(TFormMain_Zarvo& Main, int32_t Entry);
TFormLayerAlphaChannel* LayerAlphaChannel_Instance();
