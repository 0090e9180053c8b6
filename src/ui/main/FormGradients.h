// The gradients window: edits the editor's current gradient (colour and opacity keys on two key
// bars, style, blend mode, the start and end points on a preview) and keeps a list of presets that
// outlives the program in "LastGradientList.gdl"; the gradient itself is kept in "LastGradient.gdt".
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "ToolWindow.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class TGradientKeyBar;

// The preview of the gradient; its line (the two grips) sets the gradient's start and end points.
class TGradientPreviewView : public QWidget, public TGradientPreview {
  Q_OBJECT
public:
  TGradientPreviewView(int32_t W, int32_t H, QWidget* Parent);
  int32_t Width() const override { return width(); }
  int32_t Height() const override { return height(); }
  bool HasLine() const override { return fHasLine; }
  void SetLine(TPoint Start, TPoint End) override;
  void GetLine(TPoint& Start, TPoint& End) const override;
  void ShowPicture(const TBitmap& Picture) override;
  const QImage& Picture() const { return fImg; }

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  QImage fImg;
  bool fHasLine = false;
  QPoint fStart, fEnd;
  int32_t fDragGrip = -1;  // 0 start, 1 end
};

class TFormGradients : public TZarvo_ToolWindow {
  Q_OBJECT
public:
  static constexpr int32_t DesignClientHeight = 300;
  explicit TFormGradients(QWidget* Parent = nullptr);
  ~TFormGradients() override;
  std::string ClassName() const override { return "TFormGradients"; }

  // Follows the gradient into the controls (not while the window itself writes).
  void RefreshFromGradient();
  void GradientBar_Changed(TGradientKeyBar* Bar);
  void ResetColors();
  void ResetOpacity();
  void FlipGradient();
  void CenterPoint(bool First);
  void SetPointsHorizontal();
  void SetPointsVertical();
  void LoadGradient();
  void SaveGradient();
  void LoadGradientList();
  void SaveGradientList();
  void AddToPresets();
  void DeletePreset();
  void ShowPresetList(bool Down);
  void ChoosePreset(int32_t Index);
  void DrawPresetStrip();
  // "LastGradient.gdt" and "LastGradientList.gdl" (also on hide).
  void SaveLastFiles();

  TGradientKeyBar* GradientBar1 = nullptr;
  TGradientKeyBar* GradientOpacityBar1 = nullptr;
  QComboBox* CB_Style = nullptr;
  QComboBox* CB_BlendMode = nullptr;
  QWidget* Panel_Geometry = nullptr;
  TGradientPreviewView* Image_GradientPreview = nullptr;
  QMenu* PopupMenu_Preview = nullptr;
  QPushButton* button_LoadGradient = nullptr;
  QPushButton* Button_SaveGradient = nullptr;
  QPushButton* btn_FlipGradient = nullptr;
  QPushButton* btn_RevertColors = nullptr;
  QPushButton* btn_ResetOpacity = nullptr;
  QToolButton* SpeedButton_LockGradients = nullptr;
  QWidget* Panel_GradientList = nullptr;
  QLabel* Image_CurrentPreset = nullptr;
  QToolButton* button_Preset = nullptr;
  QToolButton* button_AddToList = nullptr;
  QToolButton* ToolButton_DeletePreset = nullptr;
  QToolButton* button_LoadGradientList = nullptr;
  QToolButton* Button_SaveGradientList = nullptr;
  QListWidget* fPresetListBox = nullptr;
  TPrismaColorGradientList GradientList1;
  bool fReadingSettings = false;

  // Answers of the user (tests set them; empty: the program's dialogs).
  std::function<bool(double& Value)> OnQueryColorCount;
  std::function<bool(double& Count, double& Level)> OnQueryOpacity;
  std::function<bool(std::string& Name)> OnQueryPresetName;
  std::function<bool(const std::string& Question)> OnConfirm;
  std::function<bool(bool Save, bool List, std::string& FileName)> OnQueryFile;
  std::function<void(const std::string& Msg)> OnMessage;
  std::function<bool(int32_t& Value)> OnQueryGrey;

protected:
  void hideEvent(QHideEvent* Event) override;

private:
  void Message(const std::string& Msg);
  bool AskFile(bool Save, bool List, std::string& FileName);
  void KeyColorPick();
  void OpacityKeyDblClick(int32_t Index);
};

extern QPointer<TFormGradients> FormGradients;
