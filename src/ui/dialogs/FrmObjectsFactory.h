// The objects factory: a month calendar or a block of text lines in a chosen font, previewed on
// a checkerboard; "Create!" adds it to the object repository as "Calendar" or "Text Memo".
#pragma once

#include <QWidget>

#include "DialogsCommon.h"
#include "ObjectsFactoryLogic.h"
#include "platform/Classes.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

class TFormObjectsFactory : public QWidget, public TObject {
public:
  explicit TFormObjectsFactory(QWidget* Parent = nullptr);

  void SetPage(int32_t Page);  // 0 calendar, 1 memo
  TColor ObjectColor() const { return fColor; }
  void SetObjectColor(TColor C);
  // The object of the active page drawn as the repository stores it (colour and mask); false
  // for a memo without text.
  bool MakeObject(TBitmap& Out, std::string& Name);

  TNotifyEvent ONChildOpen;
  TNotifyEvent OnChildClose;
  TDialogs_AskEvent OnAsk;

  QTabWidget* PageControl1 = nullptr;
  QSpinBox* Edit1 = nullptr;  // year
  QComboBox* ComboBox2 = nullptr;  // month
  QComboBox* ComboBox1 = nullptr;  // start day
  QSpinBox* IntEdit_ColSpacing = nullptr;
  QSpinBox* IntEdit_RowSpacing = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* BitBtn2 = nullptr;  // load text file
  QPushButton* BitBtn3 = nullptr;  // save text file
  QSpinBox* IntEdit_LinePerc = nullptr;
  QFontComboBox* FontComboBox1 = nullptr;
  QSpinBox* Edit3 = nullptr;  // font size
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QPushButton* Shape_Color = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // Create!
  QPushButton* BitBtn4 = nullptr;  // Cancel

  void ProcessPreview();
  void BitBtn1Click();

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  QFont CurrentFont() const;
  bool DrawObject(TBitmap& Bitmap, TColor Color, bool Checkerboard);
  void LoadSettings();
  void SaveSettings();
  TColor fColor = clBlack;
  bool fBusy = true;
  bool fClosing = false;
};
