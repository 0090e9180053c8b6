// The transformations dialog: flips, waves, whirlpool, skew, borders, rotation (also by a drawn
// line), bevel, seamless tiles, drop shadow, perspective and lens correction of the active layer
// (colour and alpha alike) or the background; "Apply" chains them, "Ok" writes one undo step and
// keeps the layers in place on a background that grew on the left or top.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

#include "DialogsCommon.h"
#include "TransformationsLogic.h"
#include "platform/Classes.h"

class QCheckBox;
class QFrame;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class QTreeWidget;
class TLSlider;
class TColorBoxButton;

class TFormTransformations : public QWidget, public TObject {
public:
  explicit TFormTransformations(QWidget* Parent = nullptr);
  ~TFormTransformations() override;

  void launch(int32_t Entry);
  // The transformation chosen, every control at its defaults.
  void changesettings(int32_t Entry);
  void RefreshPreview();
  void Preview_DoApply();
  void CommitOk();
  // "Reset": every control at the transformation's defaults, then a preview.
  void ResetSliders();

  int32_t SelectedTransf() const { return fSelectedTransf; }
  // The picture and alpha the preview last computed (alpha empty for the background).
  const TBitmap& PreviewPicture() const { return fPreviewBmp; }
  const TBitmap& PreviewAlpha() const { return fPreviewAlpha; }
  // The sources (full size) that the next Apply starts from.
  const TBitmap& FullSource() const { return fFull; }
  const TBitmap& FullAlpha() const { return fFullAlpha; }
  TZarvo_BG_Transformation_Info BG_Transformation_Info;
  TZarvo_BG_Transformation_Info BG_Transformation_Info_Temp;

  TNotifyEvent ONChildOpen;
  TNotifyEvent OnChildClose;
  TNotifyEvent OnChildApplyChanges;

  QTreeWidget* TreeView1 = nullptr;
  QLabel* Panel1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QFrame* ScrollBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QWidget* LineOverlay = nullptr;  // the rubber-band line over the preview
  QWidget* Panel_Color = nullptr;
  TColorBoxButton* Shape_Color = nullptr;
  QLabel* Label_ShadowHint = nullptr;  // why a shadow on the background cannot show on black
  std::array<QWidget*, 4> Panel_Slider{};
  std::array<QLabel*, 4> Labels{};
  // Each slider's number, typed or stepped here as well (the angle in degrees with one decimal).
  std::array<QDoubleSpinBox*, 4> ValueBoxes{};
  std::array<TLSlider*, 4> Sliders{};
  QWidget* Panel_SlidersOptions = nullptr;
  QToolButton* SpeedButton_Rotate_ToVert = nullptr;
  QToolButton* SpeedButton_Rotate_ToHorz = nullptr;
  QCheckBox* CheckBox_Linked = nullptr;
  QWidget* Panel_Bumping = nullptr;
  QSpinBox* UpDown1 = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* Button_Reset = nullptr;
  QPushButton* BitBtn2 = nullptr;  // Ok
  QPushButton* BitBtn1 = nullptr;  // Cancel
  QTimer* Timer_RefreshPreview = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // The node selected and the controls shown for it; the values stay.
  void SelectTransformation(int32_t Entry);
  // The sliders (a wave's period at its least), "Linked", the bumping, the drawing colour as the
  // back colour, no line being drawn.
  void ResetControls();
  void SetupForTransformation(int32_t N);
  void LinkSliders(int32_t Index);
  void UpdateShadowHint();
  void RequestPreview(bool Immediate);
  // The slider's value in the unit its number box shows (tenths of a degree for the angle).
  double BoxScale(int32_t Index) const;
  void ShowValues();
  void Preview_DoProcess(bool Apply);
  void PlaceImage();
  void LoadSources(const TBitmap& Colour, const TBitmap* Alpha);
  TTransformParams Params() const;

  TBitmap fFull, fFitted, fFullAlpha, fFittedAlpha;
  bool fHasAlpha = false;
  int32_t fFullWidth = 1;
  TBitmap fPreviewBmp, fPreviewAlpha, fResult, fResultAlpha;
  bool fHasResult = false;
  bool fShownFitted = false;  // the preview shows the fitted copy
  int32_t fSelectedTransf = -1;
  bool readingsettings = false;
  bool fStateDrawRotLine = false;
  bool fMouseDown = false, fPanning = false;
  QPoint fDown, fLineEnd{-1000, -1000};
  int32_t fScrollx = 0, fScrolly = 0;
  int32_t fLastMs = 150;
  bool fOkClicked = false;
};

class TFormMain_Zarvo;
void TransformationsDialog_Open(TFormMain_Zarvo& Main, int32_t Entry);
TFormTransformations* TransformationsDialog_Instance();
