// The web album builder's frame: a three-step wizard (pictures, album settings, appearance) over
// the album engine, which does the work; the frame binds the controls to the album's settings and
// pictures and answers the engine's questions.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "ui/main/Dialogs.h"
#include "webgallery/WebAlbum.h"

// Puts a tabbed wizard in front of one album object that the frame owns by value. The folder and
// host-name accessors read and write that album directly, while the import list, the tick count
// and the current step are kept in the frame itself. Controls and wizard operations are public, so
// a host or a test can drive the same steps as the buttons. Questions and file choices go out
// through replaceable function members, which lets the frame run without a message box or file
// dialog on the screen.
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFileSystemModel;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolBar;
class QToolButton;
class QTreeView;
class QTreeWidget;
class TThumbEx;
class TThumbsBrowserControl;

using TWebGalleryAskEvent = std::function<int32_t(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons)>;

// QWidget has to stay the first base: Qt's meta-object code needs the QObject side first when a
// Q_OBJECT class has several bases.
class TWebGalleryFrame : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TWebGalleryFrame(QWidget* Owner = nullptr);
  ~TWebGalleryFrame() override;

  // Hands out the frame's own album, so the reference is good for as long as the frame lives. This
  // accessor touches no control.
  TWebAlbum& Album() { return fAlbum; }
  void UpdateSettingsState();

  // The folder is stored in the album and not copied here, so a reference kept by the caller shows
  // later changes.
  const std::string& TempDir() const { return fAlbum.TempDir; }
  void SetTempDir(const std::string& Value);
  const std::string& InitialWebOutputDir() const { return fAlbum.InitialWebOutputDir; }
  void SetInitialWebOutputDir(const std::string& Value);
  void SetHostApplicationName(const std::string& Value) { fAlbum.HostApplicationName = Value; }
  void SetHostApplicationUrl(const std::string& Value) { fAlbum.HostApplicationUrl = Value; }
  TNotifyEvent OnFinishProcessing;
  // Questions and messages; the program's message boxes when none (tests answer here).
  TWebGalleryAskEvent OnAsk;
  // File questions of the project buttons; the file dialogs when none. Empty: cancelled.
  std::function<std::string(bool Save)> OnAskProjectFile;
  // The project dialogs' start folder and the last project opened (the host keeps it).
  std::string ProjectDialogFolder;
  std::string OpenedProjectFile;

  // Wizard and grid operations (the buttons call them).
  void UpdateWizardState();
  void WizardNext();
  void WizardPrevious();
  void ReadAppearanceControls();
  void RefreshPicturesGrid();
  void ApplyGridTitles();
  void SortPicturesByTitle();
  void ImportCheckedFiles();
  void CheckFilesByAlbumState();
  void BrowseImportFolder(QObject* Origin);
  void PreviewPicture(const std::string& FileName);
  void DeletePicture(int32_t Index);
  void UpdateImportCaption();
  // Takes plain paths instead of a drop event, so files can be added without a drag taking place.
  void AddDroppedFiles(const std::vector<std::string>& Files);
  // The folder shown in step 1 (the shell tree's current folder).
  void SetImportFolder(const std::string& Folder);
  // Refers to the live list; copy it before calling anything that may refill the list while you
  // walk through it.
  const std::vector<std::string>& ImportFilesList() const { return fImportFilesList; }
  // Returns a stored count and does not look at the ticks, so code that changes a tick has to keep
  // the count in step.
  int32_t CheckedPicsCount() const { return fcheckedpicsCount; }
  int32_t CurrentWizardStep() const { return fCurrentWizardStep; }

  // Controls (names as in the design).
  QTabWidget* PageControl1 = nullptr;
  // Every control pointer starts null. A signal from a control created early can therefore reach a
  // handler before the later controls exist.
  QWidget* Tab_Step1 = nullptr;
  QWidget* Tab_Step2 = nullptr;
  QWidget* Tab_Step3 = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* BtnPrevious = nullptr;
  QPushButton* btnSaveProject = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QTreeView* LMDShelltree1 = nullptr;
  // QFileSystemModel reads folders in the background, so a folder's children may still be missing
  // just after its path is set.
  QFileSystemModel* LMDShellFolder1 = nullptr;
  QTabWidget* PageControl2 = nullptr;
  QListWidget* ListBox_ViewFiles = nullptr;
  TThumbsBrowserControl* ThumbsBrowser1 = nullptr;
  QComboBox* CB_FileFilter = nullptr;
  QPushButton* btnCheckAll = nullptr;
  QPushButton* btnUncheckAll = nullptr;
  QPushButton* btnImportFiles = nullptr;
  QLabel* PixoView1 = nullptr;
  QWidget* PanelRotation = nullptr;
  QToolButton* btn_NR = nullptr;
  QToolButton* btn_RL = nullptr;
  QToolButton* btn_RR = nullptr;
  QToolButton* btn_RU = nullptr;
  QToolButton* btn_QFix = nullptr;
  QTableWidget* StringGrid1 = nullptr;
  QToolBar* ToolBar1 = nullptr;
  // These are actions despite their prefix: run them with trigger(), and disabling one also
  // disables the tool button that shows it.
  QAction* btnMoveItemUp = nullptr;
  QAction* btnMoveItemDown = nullptr;
  QAction* btnDeleteItem = nullptr;
  QAction* btnClearList = nullptr;
  QAction* btnMemo = nullptr;
  QToolButton* ToolButton2 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QMenu* PopupMenu_picturesoptions = nullptr;
  // Step 2.
  QLineEdit* DirectoryEdit1 = nullptr;
  QPushButton* DirectoryEdit1Button = nullptr;
  QLineEdit* Edit_AlbumTitle = nullptr;
  QLineEdit* Edit_Copyright = nullptr;
  QTreeWidget* TreeView_Album = nullptr;
  QLineEdit* Filename_Music = nullptr;
  QPushButton* Filename_MusicButton = nullptr;
  QCheckBox* CB_FitPictoScreen = nullptr;
  QCheckBox* CB_PicsHaveBackground = nullptr;
  QComboBox* CB_PicBackgroundMode = nullptr;
  QCheckBox* CB_PicsHaveShadow = nullptr;
  QCheckBox* CB_LinkToOriginal = nullptr;
  QSpinBox* SE_ThumbSize = nullptr;
  QCheckBox* CB_ThumbsTitles = nullptr;
  QCheckBox* CB_ThumbsBorders = nullptr;
  QCheckBox* CB_ThumbsHaveBackground = nullptr;
  QComboBox* CB_ThumbBackgroundMode = nullptr;
  QCheckBox* CB_ThumbsHaveShadow = nullptr;
  QComboBox* CB_Orientation = nullptr;
  QComboBox* CB_ScreenSize = nullptr;
  QComboBox* CB_FileFormat = nullptr;
  // Step 3.
  QLineEdit* FilenameTextureBackground = nullptr;
  QPushButton* FilenameTextureButton = nullptr;
  QComboBox* CB_TextureMode = nullptr;
  QCheckBox* CB_TextureisColored = nullptr;
  QFontComboBox* CB_FontName = nullptr;
  QSpinBox* SE_FontSize = nullptr;
  QLineEdit* Filename_PresentationPicture = nullptr;
  QPushButton* Filename_PresentationButton = nullptr;
  QLineEdit* Edit_PresentationText1 = nullptr;
  QLineEdit* Edit_PresentationText2 = nullptr;
  QCheckBox* CB_ShowMemo = nullptr;
  QCheckBox* CB_ShowExif = nullptr;
  QCheckBox* CB_CleanUnusedFiles = nullptr;
  QCheckBox* CB_SlideShow = nullptr;
  QPushButton* ColorBox_Background = nullptr;
  QPushButton* ColorBox_Font = nullptr;
  QProgressBar* ProgressBar1 = nullptr;

protected:
  // Qt sends the drop only if the drag was accepted before it, so both handlers must agree on what
  // they take.
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  // Sees only the objects on which the frame is installed as a filter; returning true keeps the
  // event from its target.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void BuildStep1();
  void BuildStep2();
  void BuildStep3();
  void WireEngine();
  int32_t Ask(const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons);
  void OnBrowserInitialized();
  void SetEntryChecked(int32_t Index, bool Checked);
  void CheckAll(bool Value);
  void PictureRowSelected();
  void SetRotationForCurrent(TWebPicRotationMode Mode);
  void SetAllPictures(int Which);
  void MoveItem(bool Up);
  void EditMemo();
  void SaveProjectClick();
  void LoadProjectClick();
  void FolderTextChanged();
  void MusicChanged();
  void ChooseColor(QPushButton* Box, bool Font);
  void ShowColor(QPushButton* Box, TColor Color);
  void FrameChecksChanged();
  std::string PickPictureFile(const std::string& Current);
  int32_t CurrentPictureRow() const;

  // Destroyed after the members below it but before QWidget deletes the child controls, so a
  // control's signal during that deletion must not reach the album. OnAsk is declared earlier and
  // outlives it.
  TWebAlbum fAlbum;
  std::vector<std::string> fImportFilesList;
  std::string fImportDir;
  int32_t fCurrentWizardStep = 0;
  int32_t fcheckedpicsCount = 0;
  // Qt's toggled, valueChanged and textChanged signals also come when code sets a value, so
  // handlers need a flag to tell that from a user's edit.
  bool fCopyingSettings = false;
  bool fTitlesEdited = false;
  bool fQuickFixPreview = false;
  // QListWidget emits itemChanged for ticks set by code too, once for each entry that changes.
  bool fListChecking = false;
  bool fBrowserCheckDetached = false;
  // A button group is exclusive by default: checking one button unchecks the others, and the
  // checked one can't be cleared without lifting that.
  QButtonGroup* fRotationGroup = nullptr;
};
