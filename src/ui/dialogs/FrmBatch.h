// The option dialogs of the batch steps "SAVE TO FILE", "Resize", "Crop", "Add Watermark" and
// "Add Drop Shadow". They hand nothing back directly: each keeps its settings in the section
// "Batch\" + its class name, from which the run reads the steps' parameters.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "DialogsCommon.h"
#include "editor/tools/watermark.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWidget;
class TFrameButtons;

// ---------------------------------------------------------------- save

class TFormBatch_Save : public QDialog, public TObject {
public:
  explicit TFormBatch_Save(QWidget* Parent = nullptr);

  void LoadSettings();
  void SaveSettings();
  void UpdateSampleName();
  void BitBtn1Click();
  void Checkbox_KeepOriginalNamesClick();
  // The sample path as shown before it is shortened.
  std::string SampleName() const;

  // Asked instead of a message box when set (tests).
  TDialogs_AskEvent OnAsk;

  QLabel* Label1 = nullptr;
  QLineEdit* DirectoryEdit1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QCheckBox* Checkbox_KeepOriginalNames = nullptr;
  QCheckBox* CheckBox_Overwrite = nullptr;
  QComboBox* CBExtension = nullptr;
  QWidget* Panel_Quality = nullptr;
  QSlider* Slider_Quality = nullptr;
  QGroupBox* GroupBox_FileName = nullptr;
  QLineEdit* FileNameEdit = nullptr;
  QComboBox* CB_NumerationFormat = nullptr;
  QSpinBox* SpinEdit_StartFrom = nullptr;
  QPushButton* BitBtn1 = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void TypeChanged();
};

// ---------------------------------------------------------------- resize and crop

// The shared body of the resize and crop dialogs: standard formats, sizes in a unit, resolution.
class TFormBatch_SizeBase : public QDialog, public TObject {
public:
  TFormBatch_SizeBase(QWidget* Parent, bool Crop);

  void ShowSettings();
  void TakeSettings();
  void LoadSettings();
  void SaveSettings();
  void ApplyStandardFormat(int32_t Index);
  void UnitChanged();
  void BitBtn1Click();

  // The record of the dialog (sizes and margins in the unit, and in pixels).
  struct TFormatRecord {
    int32_t ID = 0;
    double size_W = 640, size_H = 480;
    double Margin_L = 0, Margin_T = 0, Margin_R = 0, Margin_B = 0;
    int32_t size_inpixels_W = 640, size_inpixels_H = 480;
    int32_t Margin_inpixels_L = 0, Margin_inpixels_T = 0, Margin_inpixels_R = 0, Margin_inpixels_B = 0;
    double percent = 100;
    int32_t unitlengthID = 0;
    int32_t dpi = 120;
    TColor BackColor = clWhite;
  };
  TFormatRecord fFormat;
  int32_t fMode = 0;

  QComboBox* CB_Format = nullptr;
  QComboBox* CB_UnitLength = nullptr;
  QSpinBox* SpinEdit_DPI = nullptr;
  QLabel* Label_DPI = nullptr;
  QDoubleSpinBox* FSpinEdit1 = nullptr;  // width
  QDoubleSpinBox* FSpinEdit2 = nullptr;  // height
  QDoubleSpinBox* FSpinEdit3 = nullptr;  // percent
  QToolButton* SpeedButton1 = nullptr;   // swap
  QPushButton* BitBtn1 = nullptr;

protected:
  virtual std::string SectionClass() const = 0;
  virtual void ShowMode() = 0;
  virtual void SaveModeAndExtras() = 0;
  virtual void LoadModeAndExtras() = 0;
  // The layout pieces each dialog places.
  QWidget* SizesBox();
  QWidget* UnitBox();
  QDoubleSpinBox* NewSpin(const char* Name, double Min, double Max, double V);
  std::array<QDoubleSpinBox*, 4> fMargins{};
  bool fCrop = false;
  bool fReading = false;
  int32_t fShownUnit = 0;
};

class TFormBatch_Resize : public TFormBatch_SizeBase {
public:
  explicit TFormBatch_Resize(QWidget* Parent = nullptr);
  void RadioGroup_ModeClick();

  QButtonGroup* RadioGroup_Mode = nullptr;
  QWidget* PnFixedSize = nullptr;
  QWidget* PnPercent = nullptr;
  QPushButton* Shape_ColorResize = nullptr;

protected:
  std::string SectionClass() const override { return "TFormBatch_Resize"; }
  void ShowMode() override;
  void SaveModeAndExtras() override;
  void LoadModeAndExtras() override;
};

class TFormBatch_Crop : public TFormBatch_SizeBase {
public:
  explicit TFormBatch_Crop(QWidget* Parent = nullptr);
  void PageControl1Change();

  QTabWidget* PageControl1 = nullptr;
  QWidget* PnUnitLength = nullptr;
  QDoubleSpinBox* FSpinEdit4 = nullptr;
  QDoubleSpinBox* FSpinEdit5 = nullptr;
  QDoubleSpinBox* FSpinEdit6 = nullptr;
  QDoubleSpinBox* FSpinEdit7 = nullptr;

protected:
  std::string SectionClass() const override { return "TFormBatch_Crop"; }
  void ShowMode() override;
  void SaveModeAndExtras() override;
  void LoadModeAndExtras() override;
};

// ---------------------------------------------------------------- watermark

class TFormBatch_Watermark : public QDialog, public TObject {
public:
  explicit TFormBatch_Watermark(QWidget* Parent = nullptr);

  void LoadSettings();
  void ShowSettings();
  void TakeSettings();
  void SaveSettings();
  void BitBtn1Click();
  // Replaces the target line by the token of the menu entry (0 file name, 1 file date, 2 EXIF).
  void ChooseToken(int32_t Tag);
  void SetTokenTarget(int32_t Line) { fTokenTarget = Line; }

  TWatermark Watermark1;
  TFont FontDialog1Font;  // the font dialog's font
  TNotifyEvent fOnBeforeClosing;

  QLineEdit* Line1 = nullptr;
  QLineEdit* Line2 = nullptr;
  QToolButton* Image1 = nullptr;
  QToolButton* Image2 = nullptr;
  QMenu* PopupMenu_AutoCaptions = nullptr;
  QPushButton* Shape_Color = nullptr;
  QFontComboBox* sFontComboBox1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QSpinBox* SpinEdit_Amount = nullptr;
  QCheckBox* CheckBox_Autosize = nullptr;
  QCheckBox* CheckBox_Shadow = nullptr;
  TFrameButtons* Framebuttons1 = nullptr;
  QPushButton* BitBtn1 = nullptr;

private:
  void SetColorBox(TColor C);
  TColor fColor = clBlack;
  int32_t fTokenTarget = 1;
  bool fReading = false;
};

// ---------------------------------------------------------------- drop shadow

class TFormBatch_DropShadow : public QDialog, public TObject {
public:
  explicit TFormBatch_DropShadow(QWidget* Parent = nullptr);

  void LoadSettings();
  void SaveSettings();

  TFrameButtons* Framebuttons1 = nullptr;
  QPushButton* Shape_Color = nullptr;
  QLineEdit* Edit_Size = nullptr;
  QSpinBox* UpDown_size = nullptr;
  QPushButton* BitBtn1 = nullptr;
  TColor BackColor() const { return fColor; }
  void SetBackColor(TColor C);

protected:
  void done(int R) override;

private:
  TColor fColor = clWhite;
};
