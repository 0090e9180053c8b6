// The processing previews dialog: the selected area beside a live preview of the chosen page's
// operation; OK runs the operation on the whole area and hands the result back to the processing
// component, which writes it into the picture.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "PreviewsLogic.h"

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;
class QTabWidget;
class TPxPictureView;

class TFormPreviews : public QDialog, public IPxPreviewsDialog {
public:
  explicit TFormPreviews(QWidget* Parent = nullptr);
  ~TFormPreviews() override;

  bool Execute(TPxBitmap* Source, TPxPreviewsSettings& Settings, TPxBitmap* Result, std::string& UndoCaption) override;

  QTabWidget* PageControl = nullptr;
  TPxPictureView* View_Original = nullptr;
  TPxPictureView* View_Preview = nullptr;
  QCheckBox* CheckBox_LockPreview = nullptr;
  QPushButton* Button_Preview = nullptr;
  QPushButton* Button_Reset = nullptr;
  QPushButton* Button_Load = nullptr;  // the user filter's kernel files
  QPushButton* Button_Save = nullptr;
  QPushButton* Button_OK = nullptr;
  QPushButton* Button_Cancel = nullptr;

  // The value editors of each shown page, in the page's parameter order.
  std::vector<std::vector<QDoubleSpinBox*>> Editors;
  // The user filter's nine weights and divisor.
  std::vector<QDoubleSpinBox*> FilterEditors;

  // The operation of the page shown, with the editors' values.
  const TPreviewsPage* CurrentPage() const;
  std::vector<double> CurrentValues() const;
  TGraphFilter CurrentFilter() const;
  void RefreshPreview();
  void Reset();

private:
  void BuildPages(TPreviewEffects Effects);
  void Changed();
  void LoadFilter();
  void SaveFilter();

  std::vector<int32_t> fPageIndexes;
  std::unique_ptr<TPxBitmap> fSmall;  // the area reduced for the live preview
  TPxPreviewsSettings* fSettings = nullptr;
  bool fReading = false;
};

// Makes the dialog the processing component's previews dialog (the program's start-up calls it).
void PreviewsDialog_Register();
