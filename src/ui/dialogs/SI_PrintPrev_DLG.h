// The "Print Options" dialog for contact sheets: which thumbs, the paper size and unit, the
// resolution, rows and columns per page and the captions, with the resulting number of pages.
#pragma once

#include <QDialog>

#include "browser/ThumbsPrint.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;
class TThumbsBrowser;

// The ordinals are stored in the settings and double as radio button ids, so reordering would
// change the meaning of saved values.
enum TSI_PrintUnitLength : uint8_t { ul_mm, ul_cm, ul_inch };
// Print_Width and Print_Height are in Unit_Length; W_Inch and H_Inch hold the same size in inches
// and must be recomputed whenever one of those three changes.
struct TSI_PrintFormat {
  double Print_Width = 20.5, Print_Height = 29.0;
  // Zero only until ReadPrintSettings runs in the constructor.
  double W_Inch = 0, H_Inch = 0;
  int32_t DPI = 200;
  TSI_PrintUnitLength Unit_Length = ul_cm;
};

double ConvertUnitLengths(double thevalue, TSI_PrintUnitLength theoldUL, TSI_PrintUnitLength thenewUL);

class TSI_PrintPrev_DLG_form : public QDialog {
public:
  explicit TSI_PrintPrev_DLG_form(QWidget* Parent = nullptr);
  ~TSI_PrintPrev_DLG_form() override;

  void SetBrowser(TThumbsBrowser* tb, TThumbsBrowserPrintProcessor* pp);
  void DisableDPI();
  void UpdatePageCount();
  void ReadPrintSettings();
  void SavePrintSettings();
  const TSI_PrintFormat& PrintFormat() const { return fPrintFormat; }
  const TTB_Print_Options& PrintOptions() const { return fPrintOptions; }

  // Writing rows or columns from outside does not move the spin boxes, and the next change in a
  // control overwrites them with the boxes' values. NPages stays 0 until a browser and a processor
  // are attached.
  uint32_t NRows = 8, NCols = 6, NPages = 0;
  TTB_Shell_PickMode PickMode = omPickAll;

  QComboBox* ComboBox_PickMode = nullptr;
  QDoubleSpinBox* Edit_Width = nullptr;
  QDoubleSpinBox* Edit_Height = nullptr;
  QButtonGroup* Radiogroup_UnitLength = nullptr;
  QWidget* Panel_DPI = nullptr;
  QSpinBox* UpDown_DPI = nullptr;
  QLabel* Label_Pages = nullptr;
  QSpinBox* UpDown_Rows = nullptr;
  QSpinBox* UpDown_Cols = nullptr;
  QCheckBox* CheckBox_ShowFileName = nullptr;
  QCheckBox* CheckBox_ShowDate = nullptr;
  QCheckBox* CheckBox_ShowSize = nullptr;
  QCheckBox* CheckBox_DropShadow = nullptr;
  QPushButton* Button_Print = nullptr;
  QPushButton* btn_Close = nullptr;

private:
  // Copies every control into the fields, whichever one changed.
  void ObserveSettings();
  TThumbsBrowser* fattachedbrowser = nullptr;
  TThumbsBrowserPrintProcessor* fattachedPrintProcessor = nullptr;
  TSI_PrintFormat fPrintFormat;
  TTB_Print_Options fPrintOptions;
  // True while ReadPrintSettings fills the controls; ObserveSettings then returns at once.
  bool fReading = false;
};
