// The new picture dialog: a custom size in a unit, or one of the predefined formats, and a fill
// colour. "OK" paints the new picture into newBitmap and reports its resolution.
#pragma once

#include <QDialog>
#include <memory>

#include "NewProjectLogic.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TFormNewProject : public QDialog, public TObject {
public:
  explicit TFormNewProject(QWidget* Parent = nullptr);
  ~TFormNewProject() override;

  std::unique_ptr<TBitmap> newBitmap;
  int32_t newxpixperinch = 120;

  TNotifyEvent OnChildApplyChanges;
  TNotifyEvent OnChildClose;
  TNotifyEvent OnChildOpen;

  QRadioButton* Radio_Custom = nullptr;
  QRadioButton* Radio_Predefined = nullptr;
  QButtonGroup* Preference_RadioGroup = nullptr;
  QDoubleSpinBox* Width_SpinEdit = nullptr;
  QDoubleSpinBox* Height_Spinedit = nullptr;
  QComboBox* Units_ComboBox = nullptr;
  QLabel* Label_Dpi = nullptr;
  QSpinBox* DPISpinEdit = nullptr;
  QPushButton* Shape_Color = nullptr;
  QComboBox* Formats_ComboBox = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

  TColor FillColor() const { return fFill; }
  void SetFillColor(TColor C);
  // The screen's resolution the screen formats take (the primary screen's when unset).
  int32_t ScreenDpi = 0;

  void Preference_RadioGroupClick();
  void Units_ComboBoxClick();
  void BitBtn1Click();

protected:
  void showEvent(QShowEvent* Event) override;
  void done(int R) override;

private:
  void ResolutionControlsState();
  void LoadSettings();
  void SaveSettings();
  TNewProject_Request Request() const;
  TColor fFill = clWhite;
  int32_t fUnit = nu_Pixels;  // the unit of the shown values
  bool fReading = false;
};
