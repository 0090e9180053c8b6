// The picture information form: one picture, or a set, with a preview, its file facts and its
// EXIF data. The user renames the file and edits the four Windows texts (author, title, comment,
// keywords), which are written back into JPEG and TIFF files. Camera items show the facts their
// device gives.
//
// The form is non-modal, created once by its owner and launched again for each picture or set.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTableWidget;
class TPxBitmap;
class TQelComps_WIA;
class TTB_SyncGate;
struct TQelComps_WIAItem;

enum : uint8_t { tbiEdited_FileName = 1, tbiEdited_Exif = 2 };
using TTB_Browser_InfoDlg_EditStatus = uint8_t;
enum : uint8_t { tbi_editname = 1, tbi_info = 2, tbi_preview = 4 };
using TTB_Browser_InfoDlg_Mode = uint8_t;

// The preview: the picture at 100 % when it fits both ways, else fitted to the view.
class TTB_InfoPreviewView : public QWidget {
public:
  explicit TTB_InfoPreviewView(QWidget* Parent = nullptr);
  void Clear();
  void SetPicture(const QImage& Picture);
  const QImage& Picture() const;
  // The picture's rectangle in the view (empty without a picture).
  QRect PictureRect() const;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  struct TData;
  std::shared_ptr<TData> fData;
};

class TThumbsbrowser_InfoForm : public QWidget {
  Q_OBJECT
public:
  explicit TThumbsbrowser_InfoForm(QWidget* Parent = nullptr);
  ~TThumbsbrowser_InfoForm() override;

  // One picture (a file, or a camera item when bIsWia). CannotShowReason: why its thumb shows no
  // picture of the file (the thumb's load failure), told among the facts.
  void Launch(int32_t idx, const std::string& theFileName, bool bIsWia, TQelComps_WIAItem* theWIAItem,
              TQelComps_WIA* theWIAIO, TTB_Browser_InfoDlg_Mode mode, const std::string& CannotShowReason = {});
  // A set: a "[Selected Files]" tab for all, then one tab per file.
  void Launch_Multi(const std::vector<std::string>& theFilenames);

  TTB_Browser_InfoDlg_Mode Mode() const { return fmode; }
  void SetMode(TTB_Browser_InfoDlg_Mode V) { fmode = V; }
  TTB_Browser_InfoDlg_EditStatus EditStatus() const { return fEditStatus; }
  const std::string& FileName() const { return fFileName; }
  int32_t ItemIdx() const { return fItemidx; }
  bool HasExif() const { return fHasExif; }
  bool Loading() const { return fLoading; }
  bool MultiPics() const { return fMultiPics; }
  const std::vector<std::string>& FileNames() const { return fFileNames; }

  // The grid's texts.
  static std::string ExposureTimeText(double t);
  static std::string ExposureBiasText(double b);

  // Controls.
  TTB_InfoPreviewView* PixoView1 = nullptr;
  QWidget* Panel_Progress = nullptr;
  QPushButton* button_close = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* Label_Location = nullptr;
  QLabel* Label_FSize = nullptr;
  QLabel* Label_FDate = nullptr;
  QLabel* Label_CannotShow = nullptr;  // hidden unless the file could not be read
  QWidget* Panel_info = nullptr;
  QTableWidget* SG1 = nullptr;
  QTableWidget* SG2 = nullptr;
  QWidget* Panel_EditName = nullptr;
  QLineEdit* Edit_FileName = nullptr;
  QWidget* Panel_save = nullptr;
  QPushButton* Button_save = nullptr;
  QTabBar* PageControl_MultiPics = nullptr;

  std::function<void(int32_t ItemIdx)> OnAcceptChanges;
  std::function<void(const std::string& OldName, const std::string& NewName)> OnAcceptFilenameChange;
  TNotifyEvent OnClose;
  // A refused rename or a failed write, told to the user (a message box when unset).
  std::function<void(const std::string& Text)> OnError;

protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // Escape closes the form (a cell being edited takes its Escape first, cancelling the edit).
  void keyPressEvent(QKeyEvent* e) override;

private:
  void ReadPageState(int32_t Tab);
  void ShowInFront();
  void Fill();
  void FillFileFacts();
  void FillWIAFacts();
  void StartPreview();
  void ForgetPreview();
  void PreviewTerminated(TPxBitmap* Picture, const std::string& FileName);
  void UpdateControls();
  void Save();
  // Writes the edited texts into the file; Force writes them also into a file without EXIF data.
  bool SaveExifTexts(const std::string& File, bool Force);
  bool RenameFile();
  void Report(const std::string& Text);
  void SetValue(int32_t Row, const std::string& Text);
  std::string Value(int32_t Row) const;

  bool fReadingSettings = false;
  int32_t fItemidx = -1;
  std::string fFileName;
  std::string fCannotShowReason;
  bool fIsWIA = false;
  TQelComps_WIA* fWIA_IO = nullptr;
  TQelComps_WIAItem* fWIA_Item = nullptr;
  bool fHasExif = false;
  bool fISVideo = false;
  bool fLoading = false;
  TTB_Browser_InfoDlg_EditStatus fEditStatus = 0;
  uint8_t fEditedRows = 0;  // bit r: value row r (0..3) was edited
  TTB_Browser_InfoDlg_Mode fmode = tbi_editname | tbi_info | tbi_preview;
  bool fMultiPics = false;
  std::vector<std::string> fFileNames;
  std::shared_ptr<TTB_SyncGate> floadThread;
  bool fNameEditable = false, fValuesEditable = false;
};
