// The camera RAW import options dialog: highlight recovery, white balance, black level, noise
// smoothing, wavelet denoising and chromatic aberration, stored in "zl.ini" (the engine's
// TRawImport_Settings), with the file's thumbnail and exposure shown beside them.
#pragma once

#include <QDialog>
#include <string>

#include "editor/core/Zarvo_Editor_RawImport.h"
#include "platform/Classes.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TFSpinEdit;

class TFormRawImport_Options : public QDialog, public TObject {
public:
  // Settings are read from and written to IniFileName ("zl.ini").
  explicit TFormRawImport_Options(const std::string& IniFileName, QWidget* Parent = nullptr);

  void LoadSettings();
  void SaveSettings();
  void UpdateControlStates();

  QPushButton* OKBtn = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* CB_Highlights_Recovery = nullptr;
  QCheckBox* CheckBox_Aberration_Red = nullptr;
  QCheckBox* CheckBox_Aberration_Blue = nullptr;
  QCheckBox* CheckBox_Denoising = nullptr;
  QSpinBox* Edit_Denoising = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* CB_WB = nullptr;
  QCheckBox* CheckBox_NoiseSmoothing = nullptr;
  QCheckBox* CheckBox_ManualBlackPoint = nullptr;
  QSpinBox* Edit_BlackPoint = nullptr;
  TFSpinEdit* Edit_Aberration_Red = nullptr;
  TFSpinEdit* Edit_Aberration_Blue = nullptr;
  QLabel* PixoView1 = nullptr;
  QLabel* Label_Name = nullptr;
  QLabel* Label_Size = nullptr;
  QLabel* Label_Iso = nullptr;
  QLabel* Label_FNumber_ExpTime = nullptr;
  QLabel* Label_Camera = nullptr;
  QCheckBox* CheckBox_KeepSettings = nullptr;

private:
  void OKBtnClick();
  void ShowFile(const std::string& FileName);
  std::string fIniFileName;
};

// Installs the dialog as the engine's RAW import dialog (on the settings file "zl.ini").
void RawImport_InstallDialog(QWidget* Parent);
