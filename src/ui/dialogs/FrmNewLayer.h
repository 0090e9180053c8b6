// The new layer dialog: name, size, fill, the selection as alpha and the stacking place of a new
// image layer. The caller reads the fields after the dialog closes.
#pragma once

#include <QDialog>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

enum TLayerZOrderType { ZO_TOP = 0, ZO_Current = 1 };

class TFormNewLayer : public QDialog, public TObject {
public:
  explicit TFormNewLayer(QWidget* Parent = nullptr);

  // The caller's defaults; the stored fill, colour and order then override theirs.
  void SetDefaults(const std::string& Name, const TRect& BoundRect, int32_t Width, int32_t Height, TColor FillColor,
                   bool SelectionActive);

  std::string Layer_Name;
  TRect Layer_BoundRect;
  int32_t Layer_Width = 1, Layer_Height = 1;
  bool Layer_Filled = true;
  TColor Layer_FillColor = clWhite;
  bool Layer_UseSelection = false;
  TLayerZOrderType Layer_ZOrderType = ZO_TOP;
  bool ReadingSettings = false;

  QLineEdit* Edit_Name = nullptr;
  QSpinBox* PrismaIntEdit1 = nullptr;  // width
  QSpinBox* PrismaIntEdit2 = nullptr;  // height
  QCheckBox* cb_Filled = nullptr;
  QPushButton* Shape_Color = nullptr;
  QCheckBox* CB_UseSelectionAsAlpha = nullptr;
  QRadioButton* Radio_Top = nullptr;
  QRadioButton* Radio_Current = nullptr;
  QButtonGroup* RadioGroup_ZOrder = nullptr;
  QPushButton* BitBtn1 = nullptr;  // Create
  QPushButton* BitBtn2 = nullptr;  // Cancel

  void SetFillColor(TColor C);

protected:
  void showEvent(QShowEvent* Event) override;
  void done(int R) override;

private:
  void FieldsToControls();
  void ControlsToFields();
  void UseSelectionState();
  bool fSelectionActive = false;
  TColor fShownColor = clWhite;
};
