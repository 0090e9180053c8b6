// The resize dialog: rescales the current project's background with a resampling method, or
// enlarges or crops its canvas toward an anchor, and optionally moves or scales the layers with it.
#pragma once

#include <QWidget>

#include "DialogsCommon.h"
#include "ResizeBtns.h"
#include "editor/core/Zarvo_types.h"
#include "platform/Classes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

class TFormResizeRescale : public QWidget, public TObject {
public:
  explicit TFormResizeRescale(QWidget* Parent = nullptr);
  ~TFormResizeRescale() override;

  // Page 0 "Rescale Project", 1 "Change Canvas size".
  void SetPage(int32_t Page);

  TZarvo_BG_Transformation_Info BG_Transformation_Info;

  TNotifyEvent OnChangedResolution;
  TNotifyEvent OnChildApplyChanges;
  TNotifyEvent OnChildClose;
  TNotifyEvent ONChildOpen;
  TDialogs_AskEvent OnAsk;

  QTabWidget* PageControl1 = nullptr;
  QTabWidget* PageControl2 = nullptr;
  QSpinBox* Edit1 = nullptr;  // width
  QSpinBox* Edit2 = nullptr;  // height
  QSpinBox* Edit3 = nullptr;  // percentage
  QLabel* Label_Percent = nullptr;
  QLabel* Label_Limit = nullptr;  // why a typed size was brought back
  QCheckBox* CheckBox1 = nullptr;  // keep aspect ratio
  QSpinBox* Edit4 = nullptr;       // resolution
  QComboBox* CB_Unit = nullptr;
  QLabel* Lab_RealSizemm = nullptr;
  QPushButton* button_editPrintsize = nullptr;
  QComboBox* Combo_Resample = nullptr;
  QCheckBox* CheckBox_SuggestResample = nullptr;
  TFrameButtons* Framebuttons1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // Apply
  QPushButton* BitBtn2 = nullptr;  // Cancel

  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void Edit4Change();
  void SuggestResample();
  void button_editPrintsizeClick();
  void BitBtn1Click();
  void BitBtn2Click();

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void Reset();
  void UpdateRanges();
  // Brings Edit back to Max when it holds more and says why in Label_Limit; true when it did.
  bool KeepWithin(QSpinBox* Edit, int32_t Max);
  int32_t fMaxW = 1, fMaxH = 1, fMaxP = 100;
  void UpdatePrintedSize();
  void LoadSettings();
  void SaveSettings();
  int32_t W0() const;
  int32_t H0() const;
  int32_t fResX0 = 120, fResY0 = 120;  // the project's resolution when the dialog was made
  bool fClosing = false;
};
