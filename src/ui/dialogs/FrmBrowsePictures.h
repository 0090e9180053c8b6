// The browse pictures window: a folder tree beside a thumbnails browser. The user walks folders,
// sorts, filters and searches the thumbs, opens the selected pictures (as projects, layers or
// objects, through the host's events), and copies, pastes, trashes, converts and turns files
// through the browser's shell processor.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "DialogsCommon.h"
#include "browser/ThumbsPrint.h"
#include "browser/ThumbsShellProcessor.h"
#include "platform/Classes.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class TSI_PrintPrev_DLG_form;
class QPushButton;
class QSlider;
class QSplitter;
class QToolButton;
class QTreeView;
class TThumbsBrowserControl;

// The sort types of the "Sort by" items, in their order; any other index gives stNameA.
TTB_Browser_SortType BrowsePictures_SortTypeOfIndex(int32_t Index);
// The short name starts with the search text, without case; an empty text accepts all.
bool BrowsePictures_SearchAccepts(const std::string& ShortName, const std::string& SearchText);

class TFormBrowsePictures : public QWidget, public TObject {
public:
  explicit TFormBrowsePictures(QWidget* Parent = nullptr);
  ~TFormBrowsePictures() override;

  // Rebuilds the favourites menu and shows the window on the folder it showed last.
  void Launch();
  void ChangeFolder(const std::string& Folder, bool bClearPaths);
  const std::string& CurrentFolder() const { return fcurrentfolder; }
  void AddCurrentFolderToFavorites();
  void RebuildFavoritesMenu();
  const TStringList& Favorites() const { return fFavorites; }
  void ReadBrowseSettings();
  void SaveBrowseSettings();
  void ApplySortChoice();
  void ApplyCaptionChoice();
  void ApplyFilterChoice();
  void BrowseProgress(TObject* Sender, int32_t Done);

  TNotifyEvent OnAcceptPictures, OnImportLayers, OnImportObjects, OnEndedBrowsing;
  std::function<void(TObject* Sender, int32_t VisibleIdx)> OnPictureSelected;
  // Whether a project is open (for "Load as Object"); none: no project.
  std::function<bool()> OnProjectActive;
  TDialogs_AskEvent OnAsk;

  QWidget* Panel_MoveForm = nullptr;
  QToolButton* SpeedButton_Close = nullptr;
  QLabel* Label_FolderName = nullptr;
  QToolButton* Image2 = nullptr;
  QTreeView* ShellTree1 = nullptr;
  QFileSystemModel* LMDShellFolder1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QSlider* LSlider1 = nullptr;
  QComboBox* ComboBox_Sortby = nullptr;
  QComboBox* ComboBox_Filter = nullptr;
  QCheckBox* CheckBox_Name = nullptr;
  QCheckBox* CheckBox_Orientation = nullptr;
  QCheckBox* CheckBox_Date = nullptr;
  QCheckBox* CheckBox_Size = nullptr;
  QLineEdit* Edit_search = nullptr;
  QPushButton* Button_Reset = nullptr;
  TThumbsBrowserControl* ThumbsBrowser1 = nullptr;
  QPushButton* Button_Cancel = nullptr;
  QPushButton* Button_Load = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QMenu* PopupMenu_Shortcuts = nullptr;
  QMenu* menu_Shortcuts_Favorites = nullptr;
  std::unique_ptr<TThumbsBrowserShellProcessor> ThumbsBrowserShellProcessor1;
  std::unique_ptr<TThumbsBrowserPrintProcessor> ThumbsBrowserPrintProcessor1;
  // "Print Files..": the print options dialog, then all pages on the printer.
  void PrintFiles();
  // Sets up the printer; none: the print dialog. Tests print to a PDF file through it.
  std::function<bool(QPrinter& Printer)> OnPreparePrinter;
  // The options dialog while it is open (tests answer it).
  std::function<void(TSI_PrintPrev_DLG_form* Dialog)> OnPrintOptionsShown;

  // Popup items, enabled on each popup (UpdatePopupStates).
  QAction *Menu_Recreate = nullptr, *Menu_Refresh = nullptr, *Menu_Recursive = nullptr, *Menu_SelectAll = nullptr,
          *Menu_DeselectAll = nullptr, *Menu_LoadProject = nullptr, *Menu_LoadLayer = nullptr,
          *Menu_LoadObject = nullptr, *Menu_Copy = nullptr, *Menu_Paste = nullptr, *Menu_Delete = nullptr,
          *Menu_Print = nullptr, *Menu_Rotate = nullptr;
  QMenu* Menu_Convert = nullptr;
  void UpdatePopupStates();

protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void SelectTreeFolder(const std::string& Folder);
  void ConvertSelected(const std::string& Ext);
  void Message(const std::string& Text);

  bool ReadingSettings = false;
  TStringList fFavorites;
  bool fMovingForm = false;
  QPoint fDownPoint;
  std::string fcurrentfolder;
  bool fClipboardHasFiles = false;
};
