// The program options dialog: the program-wide options (stored as GL_OPT_ values) and, with a
// project open, the current project's options. Modal; the caller reads the change flags after.
#pragma once

#include <QDialog>

#include "platform/Classes.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// The raw conversion box's positions and the format ids they stand for (TIFF, BMP, PNG, JPEG).
int32_t ProgramOptions_RawPositionOfId(int32_t Id);  // -1 for another id
int32_t ProgramOptions_RawIdOfPosition(int32_t Position);
// The application's look for a skin: a Qt style and palette (dark or light room), or the
// platform's own look when skins are off.
void ProgramOptions_ApplySkin(bool Enabled, int32_t Skin);

class TFormProgramOptions : public QDialog, public TObject {
public:
  explicit TFormProgramOptions(QWidget* Parent = nullptr);

  // Clears the change flags and shows the page modally; returns the dialog's result.
  int Launch(int32_t Idx);

  bool Flag_Changed_DisplayColor = false;
  bool Flag_Changed_Skin = false;
  bool Flag_Changed_PictureCentered = false;

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet_Program = nullptr;
  QWidget* TabSheet_Project = nullptr;
  QComboBox* ComboBox_SaveDialog = nullptr;
  QCheckBox* CheckBox_AskQuickSaveOW = nullptr;
  QComboBox* ComboBox_RawDefaultConversion = nullptr;
  QCheckBox* CheckBox_RawKeepLastSettings = nullptr;
  QCheckBox* checkbox_MaxScannerCompatibility = nullptr;
  QSpinBox* IntEdit_AutoCrop_Tolerance = nullptr;
  QCheckBox* CheckBox_EnablePixelMagnification = nullptr;
  QCheckBox* CheckBox_UseBiggerPreviews = nullptr;
  QCheckBox* CheckBox_Batch_EnableUndoForEachItem = nullptr;
  QLineEdit* Edit_NamingConventions_DEF_NewProject = nullptr;
  QLineEdit* Edit_NamingConventions_DEF_NewLayer = nullptr;
  QLineEdit* Edit_NamingConventions_DEF_BackgroundLayer = nullptr;
  QLineEdit* Edit_NamingConventions_DEF_LayerFromCopy = nullptr;
  QLineEdit* Edit_NamingConventions_DEF_SaveSuffix = nullptr;
  QCheckBox* CheckBox_CenterPicture = nullptr;
  QCheckBox* CheckBox_EnableSkin = nullptr;
  QComboBox* ComboBox_SelectSkin = nullptr;
  QComboBox* ComboBox_DisplayColor = nullptr;

  QLineEdit* Edit_NamingConventions_Project_NewLayer = nullptr;
  QCheckBox* CheckBox_Default_NamingConventions_NewLayer = nullptr;
  QLineEdit* Edit_NamingConventions_Project_BackgroundLayer = nullptr;
  QCheckBox* CheckBox_Default_NamingConventions_BackgroundLAyer = nullptr;
  QLineEdit* Edit_NamingConventions_Project_LayerFromCopy = nullptr;
  QCheckBox* CheckBox_Default_NamingConventions_LayerFromCopy = nullptr;
  QLineEdit* Edit_NamingConventions_Project_SaveSuffix = nullptr;
  QCheckBox* CheckBox_Default_NamingConventions_SaveSuffix = nullptr;
  QSpinBox* Edit_UndoBufferMax_Project = nullptr;
  QSpinBox* Edit_GridSize_X_Project = nullptr;
  QSpinBox* Edit_GridSize_Y_Project = nullptr;
  QCheckBox* CheckBox_GridSnap_Project = nullptr;
  QCheckBox* CheckBox_GridShow_Project = nullptr;
  QCheckBox* CheckBox_GuidesShow_Project = nullptr;

  QPushButton* Button_Apply = nullptr;
  QPushButton* Button_Cancel = nullptr;

  void Button_ApplyClick();
  void Button_CancelClick();

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void OptionsToControls();
  void ControlsToOptions();
  void NamingEditsState();
  int32_t fLaunchIdx = 0;
  bool fReadingSettings = false;
};
