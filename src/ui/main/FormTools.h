// The tools window: the options of the current mouse tool. One option panel per group of tool
// modes, of which only the current mode's is shown, and the brush panel for the modes that paint
// with the brush. Most options are read by the main window when a tool starts; the brush settings
// and the painting options are written at once into the brush and the paint-brush tool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Slider.h"
#include "ToolWindow.h"
#include "editor/core/Zarvo_types.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TBitmap;
class TCheckedComboBox;
struct TInputQueryOptions;

// A label that reports clicks (the work-area labels and the brush view).
class TZarvo_ClickLabel : public QWidget {
  Q_OBJECT
public:
  TZarvo_ClickLabel(const QString& Text, QWidget* Parent);
  QLabel* Label() const { return fLabel; }
  std::function<void(Qt::MouseButton Button)> OnClick;

protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  QLabel* fLabel;
};

class TFormTools : public TZarvo_ToolWindow {
  Q_OBJECT
public:
  static constexpr int32_t DesignClientHeight = 330;
  static constexpr int32_t TabsContainerHeight = 236;

  explicit TFormTools(QWidget* Parent = nullptr);
  ~TFormTools() override;
  std::string ClassName() const override { return "TFormTools"; }

  // Shows the panels of the current tool mode.
  void Env_UpdateTabSettings();
  // Shows the current brush picture.
  void Env_DisplayBrush();
  // The checks and captions of the painting-options menu from the paint-brush tool and the brush.
  void Env_SetPaintingOptions_Menu();
  // Shows the brush size preview for a while.
  void Env_ShowBrushSize_Dlg();
  // The brush's values into the size, step, pressure, density, large-steps and pattern controls.
  void Brush_ToControls();

  // The option panel a tool mode shows.
  QWidget* PanelOfMode(tzarvo_toolmode Mode) const;
  // The brush panel is shown for this mode (with the "Use Brush" check as it stands).
  bool BrushPanelWanted(tzarvo_toolmode Mode) const;
  static bool FilledEnabledFor(tzarvo_toolmode Mode);
  static bool SidesEnabledFor(tzarvo_toolmode Mode);

  // What a drawing tool reads: each from its edit, or from its up-down when the edit holds no number.
  int32_t Drawing_PenSize() const;
  int32_t Drawing_Sides() const;
  // The index 0..4 of the checked "Fill" item.
  int32_t Drawing_FillIndex() const;

  // The brush size preview of a size at a zoom: a square 24-bit picture of side round(2 x size x
  // zoom) with an unfilled circle and, above 15 screen pixels, the size written in it.
  static std::unique_ptr<TBitmap> MakeBrushSizePreview(int32_t Size, float Zoom);

  // ---- handlers (public so that the main window and tests can drive them)
  void BrushSize_Step(int32_t Delta);
  void UpDown_browseBrushesClick(bool Up);
  void WorkArea_AskBound(int32_t Which);  // 0 left, 1 right, 2 top, 3 bottom
  // The work area's bounds (right and bottom exclusive) and margins in a picture of W x H, shown
  // on the work-area labels.
  void Env_ShowWorkArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H);
  void MenuPrecisionClick();
  void MenuTabletPressureClick();

  bool settingTab = false;
  TNotifyEvent OnChangedWorkArea;
  TNotifyEvent OnChangedPreciseCursor;
  // The main window's current tool mode and display zoom (tmnone and 1 unless set).
  std::function<tzarvo_toolmode()> OnGetToolMode;
  std::function<float()> OnGetZoom;
  // The one-number query; the standard query unless set (tests).
  std::function<bool(TInputQueryOptions& Options)> OnNumberQuery;

  // ---- controls
  QWidget* Panel_HiddenTabs = nullptr;
  QWidget* Panel_TabsContainer = nullptr;
  QWidget* Panel_TopGap = nullptr;
  QWidget* Panel_BottomGap = nullptr;

  QWidget* Panel_TabEraseLayer = nullptr;
  QGroupBox* RadioGroup3 = nullptr;
  QRadioButton* RadioGroup3_Erase = nullptr;
  QRadioButton* RadioGroup3_Restore = nullptr;
  TLSlider* rxSlider15 = nullptr;

  QWidget* Panel_TabMagicWand = nullptr;
  TLSlider* rxSlider3 = nullptr;
  QCheckBox* CheckBox_TabMagicWand = nullptr;
  TLSlider* Slider_TabMagicWand_Limit = nullptr;

  QWidget* Panel_TabGeometricDrawing = nullptr;
  QLineEdit* Edit_Pensize = nullptr;
  QSpinBox* UpDown_pensize = nullptr;
  QLabel* Label_Pensize = nullptr;
  QLabel* Label_Sides = nullptr;
  QLineEdit* Edit_Sides = nullptr;
  QSpinBox* UpDown_Sides = nullptr;
  QCheckBox* CheckBox_TabDrawing_UseBrush = nullptr;
  QCheckBox* CheckBox_TabDrawing_Filled = nullptr;
  QCheckBox* CheckBox_TabDrawing_AAlias = nullptr;
  // The fill choice of "Filled" (right click): "Fill 1" .. "Fill 5".
  QMenu* PopupMenu_Fill = nullptr;
  QAction* Fill[5] = {};

  QWidget* Panel_TabPaintBrush = nullptr;

  QWidget* Panel_TabFillReplace = nullptr;
  TLSlider* rxSlider6 = nullptr;
  QCheckBox* CheckBox_TabFillReplace_Limit = nullptr;
  QCheckBox* sCheckBox4 = nullptr;
  TLSlider* Slider_TabFillReplace_Limit = nullptr;

  QWidget* Panel_TabHistory = nullptr;
  TLSlider* Slider_TabHistory = nullptr;

  QWidget* Panel_TabClone = nullptr;
  TLSlider* Slider_CloneAmount = nullptr;

  QWidget* Panel_TabObjectStampTool = nullptr;
  TLSlider* Slider_ObjectStamp_Opacity = nullptr;
  TLSlider* Slider_ObjectStamp_Step = nullptr;
  TLSlider* Slider_ObjectStamp_Size = nullptr;
  QCheckBox* CheckBox_ObjectStamp_ColorStamp = nullptr;
  QCheckBox* sCheckBox5 = nullptr;
  TLSlider* Slider_ObjectStamp_Variation = nullptr;
  QComboBox* CB_ObjectStamp_FXMode = nullptr;
  TCheckedComboBox* CheckedCombo_ObjectsFX = nullptr;

  QWidget* Panel_TabDeform = nullptr;
  TLSlider* Slider_TabDeform_Intensity = nullptr;
  TLSlider* Slider_TabDeform_Radius = nullptr;
  QComboBox* ComboBox3 = nullptr;

  // Move, resize, rotate and transform of a layer: how the grips work (the work-area labels mean
  // nothing to these tools).
  QWidget* Panel_TabLayerTool = nullptr;
  QLabel* Label_TabLayerTool = nullptr;
  // The tools whose settings live elsewhere (the text tool's in its window) say what they do here,
  // rather than leaving another tool's fields on show.
  QWidget* Panel_TabToolNote = nullptr;
  QLabel* Label_TabToolNote = nullptr;

  QWidget* Panel_TabInfo = nullptr;
  TZarvo_ClickLabel* Label_WorkAreaSize = nullptr;
  TZarvo_ClickLabel* Label_WorkAreaMargins = nullptr;
  TZarvo_ClickLabel* Label_Left = nullptr;
  TZarvo_ClickLabel* Label_Right = nullptr;
  TZarvo_ClickLabel* Label_Top = nullptr;
  TZarvo_ClickLabel* Label_Bottom = nullptr;
  QComboBox* CB_Unit = nullptr;
  // Where the crop is applied: the tool only marks the area.
  QLabel* Label_CropHint = nullptr;

  QWidget* Panel_Brush = nullptr;
  QWidget* Panel4 = nullptr;  // the size column
  TLSlider* Slider_BrushSize = nullptr;
  QToolButton* Panel_ButtonLessRadius = nullptr;
  QToolButton* Panel_ButtonMoreRadius = nullptr;
  TLSlider* Slider_BrushStep = nullptr;
  TLSlider* Slider_BrushAmount = nullptr;
  TLSlider* Slider_BrushDensity = nullptr;
  TZarvo_ClickLabel* Image_brush = nullptr;
  QSpinBox* UpDown_browseBrushes = nullptr;
  QToolButton* Image_MenuPainting = nullptr;
  QToolButton* SpeedButton_pattern = nullptr;

  QMenu* PopupMenu1 = nullptr;
  QAction* CrossCursor1 = nullptr;
  QAction* KeepPainting1 = nullptr;
  QAction* LargeSteps1 = nullptr;
  QMenu* PaintStyle1 = nullptr;
  QAction* paintstyle_0 = nullptr;
  QAction* paintstyle_1 = nullptr;
  QAction* Precision1 = nullptr;
  QAction* RotateBrushstrokes1 = nullptr;
  QAction* TabletPressureBias1 = nullptr;

  // The brush size preview (a small window beside the size column).
  QLabel* FormSizePreview_Brush = nullptr;
  QTimer* Timer_SizePreview = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void CreateOptionPanels();
  void CreateBrushPanel();
  void CreatePaintingMenu();
  TLSlider* NewSlider(QWidget* Parent, const char* Name, int32_t Min, int32_t Max, int32_t Pos,
                      TLSliderOrientation Orientation = orHorz);
  bool AskNumber(TInputQueryOptions& Options);
  void UpdateObjectStampFX();
  bool fReadingBrush = false;
};
