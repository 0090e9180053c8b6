// The clone source window: prepares the picture the clone brush paints from (the project, the
// active layer, a picture file, or a rescaled or recoloured version of one of them), shows it,
// picks the source point on it, and hands the prepared source to the painting through the clone
// stream. The clone state below is the editor's one copy; the main window keeps the two points.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"  // CloneBlendMode
#include "editor/core/Zarvo_types.h"
#include "platform/Graphics.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QSpinBox;
class QTimer;
class QToolButton;
class TColorBox;

// TZarvo_CloneSourceType: editor/core/Zarvo_types.h.

extern TZarvo_CloneSourceType CloneSourceType;
extern int32_t CloneSourceLayerIdx;
// The prepared source as a bitmap stream; empty until a source was prepared.
TMemoryStream& CloneStream();
// The prepared source read back from the stream (24-bit); false when there is none.
bool CloneStream_Read(TBitmap& Out);
// The luminosity model of the coloured blend for a colour mode (a blend-mode index).
int32_t Clone_PreserveMode(int32_t ColorMode);
// Colours Bmp over its whole area: colour, intensity 100, the colour mode as blend mode.
void Clone_Colorize(TBitmap& Bmp, int32_t ColorMode, TColor Color, bool PreserveLuminosity);

// The source view: the picture at a zoom with the source point's cross, in a scroll area.
class TCloneSourceView : public QWidget {
  Q_OBJECT
public:
  explicit TCloneSourceView(QWidget* Parent);
  void SetPicture(const TBitmap& Bmp);
  const QImage& Picture() const { return fImg; }
  void SetZoom(double Percent);
  double Zoom() const { return fZoom; }
  QPoint ToPicture(QPoint P) const;
  QPoint ToView(QPoint P) const;
  QPoint Cross{0, 0};
  std::function<void(QPoint PicturePoint)> OnMove;
  std::function<void(QPoint PicturePoint)> OnRelease;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  QImage fImg;
  double fZoom = 100.0;
};

class TFormClone : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TFormClone(QWidget* Parent = nullptr);
  ~TFormClone() override;

  void PrepareClonePicture(TZarvo_CloneSourceType SourceType, bool bBMPChanged, const std::string& filename);
  void displayclonepoints();
  void SetProjectAsSource();
  void ChooseSourceFile();
  void ResetPoints();
  void ScaleChanged();
  void ApplyScale();
  void PickerClicked();
  const TBitmap& SourceBMP() const { return fSourceBMP; }

  QScrollArea* ScrollBox1 = nullptr;
  TCloneSourceView* Image1 = nullptr;
  QSpinBox* IntEdit_Scale = nullptr;
  QToolButton* SpeedButton2 = nullptr;  // Apply
  QComboBox* ComboBox1 = nullptr;       // clone blend mode
  QToolButton* SpeedButton3 = nullptr;  // current project
  QToolButton* SpeedButton1 = nullptr;  // from file
  QToolButton* button_picker = nullptr;
  QLabel* Label_coords = nullptr;
  QLabel* Label_SrcTgtPoints = nullptr;
  QWidget* Panel_Points = nullptr;
  QComboBox* CB_ColorMode = nullptr;
  TColorBox* Shape_Color = nullptr;
  QCheckBox* sCheckBox1 = nullptr;
  QTimer* Timer1 = nullptr;
  QMenu* PopupMenu1 = nullptr;

  // The points live in the main window; it points these at them (tests at their own).
  TPoint* SourcePoint = nullptr;
  TPoint* TargetPoint = nullptr;
  bool* SourcePointSet = nullptr;
  bool Picking = false;
  TNotifyEvent OnChildClose, ONChildOpen;
  // The display zoom (1.0 = 100 %).
  std::function<double()> OnGetZoom;
  // Answers the file dialog (tests); empty: the dialog.
  std::function<bool(std::string& FileName)> OnChooseFile;
  std::function<void(const std::string& Msg)> OnMessage;

protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

private:
  void ShowBitmap(const TBitmap& Bmp);
  TBitmap fSourceBMP;
  bool fBlinkRed = false;
  bool fSettingScale = false;
};

extern QPointer<TFormClone> FormClone;
