// The program's own save-picture dialog: a folder browser, the file name and type, the options of
// the chosen type, and previews of the picture as the chosen format and options give it back
// (a test file is written and read again after every change), with both sizes in KB. The Save
// button hands the options, the picture and the name to the owner, which writes the file.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "DialogsCommon.h"
#include "SavePictureLogic.h"
#include "platform/Classes.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeView;
class TPaletteGrid;
class TPixoIO;
class TPxPictureView;

struct TZarvo_Save_AsTiles_rcd;

using TZarvo_SaveExecutedEvent =
    std::function<void(TObject* Sender, TPixoIO* io, TBitmap* theOutputBmp, bool bSaveAlphaChannel,
                       const TZarvo_Save_AsTiles_rcd& Save_AsTiles_rcd, const std::string& sFileName, bool bCheckOverWrite)>;

struct TForm_Save_ProjBMP_WithAlpha_Rcd {
  std::unique_ptr<TMemoryStream> SaveBMPStream_withalpha;
  bool exists = false;
};

// A colour box: its colour as the button's face; a click asks for another.
class TSaveDlg_ColorBox;

// For tests: called on the thread that counts a picture's colours, before it counts (a test makes
// the count long with it).
extern std::function<void()> TForm_Save_CountColoursTestHook;

class TForm_Save : public QWidget, public TObject {
public:
  explicit TForm_Save(QWidget* Parent = nullptr);
  ~TForm_Save() override;

  void Launch(const std::string& sFileName, const std::string& sFileext, const std::string& sFilePAth, TPixoIO* aIo,
              TBitmap* aBitmap);
  // The picture's colours are counted (beside the window, from Launch on) and what the chosen type
  // keeps of them is said.
  bool ViewsReady() const { return !fColoursCounting.valid(); }

  TZarvo_SaveExecutedEvent OnSaveExecuted;
  TNotifyEvent OnChildClose;
  TNotifyEvent ONChildOpen;
  TNotifyEvent OnTestFileSaved;
  TDialogs_AskEvent OnAsk;
  // Flattens the current project with its alpha for the alpha previews; the program's own by default.
  std::function<void(TBitmap& Bitmap)> OnFlattenProject;
  // Set before Launch: the picture has transparency, so the types that hold alpha start with it
  // (unless the user stored another choice), and a choice without it says what it is flattened onto.
  bool PictureHasAlpha = false;
  std::string FlattenBackdrop = "black";

  bool fSaveWithAlphaChannel = false;
  TForm_Save_ProjBMP_WithAlpha_Rcd fbmpproj_withalpha_Rcd;
  bool fSaving = false;
  TStringList Favorites;
  bool ReadingSettings = false;
  double FileSizeSaved_KB = 0;
  bool TestFileWritten = false;
  std::string TestFileName;
  std::unique_ptr<TPixoIO> AttachedPixoIO;
  // The options read back from the test file (the palette it got), apart from the picture's own
  // parameters and metadata, which only the real save writes.
  std::unique_ptr<TPixoIO> TestFilePixoIO;
  std::unique_ptr<TBitmap> AttachedBitmap;
  std::string AttachedFileName_Complete;
  std::string AttachedFileName;
  std::string AttachedFileExt;
  int32_t AttachedFilterIndex = 0;
  TSaveDlg_Controls Controls;
  TSaveDlg_PictureColours fPictureColours;  // of the picture handed over, for the colour-loss words
  std::future<TSaveDlg_PictureColours> fColoursCounting;  // valid while they are being counted
  QTimer* fColoursTimer = nullptr;  // looks for the count's end

  // ---- controls ----
  QComboBox* ComboBox_FileExtensions = nullptr;
  QLineEdit* Edit_Name = nullptr;
  QLabel* CompleteLabel = nullptr;
  QLabel* Label_Flatten = nullptr;  // "... will be flattened onto ...", shown where alpha is lost
  QLabel* Label_ColourLoss = nullptr;  // "... hold at most 256 colours ...", shown where colours are lost
  QLabel* Label_MetadataLoss = nullptr;  // "This type holds no EXIF ...", shown where metadata is left out
  QTreeView* DirTree = nullptr;
  QTreeView* PTShellList1 = nullptr;
  QToolButton* ToolButton_FolderUp = nullptr;
  QToolButton* ToolButton_FolderBack = nullptr;
  QToolButton* ToolButton_FolderCreateNew = nullptr;
  QToolButton* ToolButton_showTree = nullptr;
  QToolButton* ToolButton_Filter = nullptr;
  QToolButton* ToolButton_View = nullptr;
  QToolButton* Image1 = nullptr;
  QMenu* PopupMenu_Shortcuts = nullptr;
  QTabWidget* PageControl_Options = nullptr;
  QTabWidget* PageControl_Preview = nullptr;
  QPushButton* Button_Save = nullptr;
  QPushButton* Button_Close = nullptr;
  QCheckBox* CheckBox_Preview_Undock = nullptr;

  QComboBox* CB_BMP_Colors = nullptr;
  QComboBox* CB_BMP_Compression = nullptr;
  QCheckBox* CheckBox_BMP_Tile = nullptr;
  QWidget* GroupBox_BMP_Tiles = nullptr;
  QSpinBox* IntEdit_Tile_W = nullptr;
  QSpinBox* IntEdit_Tile_H = nullptr;
  QSpinBox* IntEdit_JPG_Quality = nullptr;
  QSlider* Slider_JPG_Quality = nullptr;
  QComboBox* CB_JPG_DCT = nullptr;
  QSpinBox* Spinedit_JPG_Smooth = nullptr;
  QComboBox* CB_Jpg_Photometry = nullptr;
  QCheckBox* CheckBox_JPG_Huffman = nullptr;
  QCheckBox* CheckBox_JPG_Progressive = nullptr;
  QCheckBox* CheckBox_Tif_MultiPages = nullptr;
  QSpinBox* Spinedit_Tiff_ImgIndex = nullptr;
  QComboBox* CB_Tiff_Colors = nullptr;
  QComboBox* CB_Tiff_Compression = nullptr;
  QComboBox* CB_Tiff_Photometry = nullptr;
  QCheckBox* CheckBox_Gif_MultiFrames = nullptr;
  QSpinBox* SpinEdit_Gif_ImageIdx = nullptr;
  QComboBox* CB_Gif_Colors = nullptr;
  QCheckBox* CheckBox_Gif_Interalaced = nullptr;
  QCheckBox* CheckBox_Gif_Transparent = nullptr;
  TSaveDlg_ColorBox* Shape_Color_GIF_TranspColor = nullptr;
  TSaveDlg_ColorBox* Shape_Color_GIF_BgColor = nullptr;
  QCheckBox* CheckBox_Gif_Dithering = nullptr;
  TPaletteGrid* PaletteGrid_GIF = nullptr;
  QComboBox* CB_PNG_Colors = nullptr;
  QCheckBox* CheckBox_PNG_Interlaced = nullptr;
  QComboBox* CB_PNG_Filter = nullptr;
  QComboBox* CB_Png_Compression = nullptr;
  TSaveDlg_ColorBox* Shape_Color_PNG_BgColor = nullptr;
  QCheckBox* CheckBox_PNG_Transparent = nullptr;
  TSaveDlg_ColorBox* Shape_Color_PNG_TransparentColor = nullptr;
  QTabWidget* PageControl_PNG = nullptr;
  TPaletteGrid* PaletteGrid_PNG = nullptr;
  QComboBox* CB_PCX_Colors = nullptr;
  QComboBox* CB_PCX_Compression = nullptr;
  QComboBox* CB_TGA_Colors = nullptr;
  QCheckBox* CheckBox_TGA_Compression = nullptr;
  QLineEdit* Edit_TGA_Author = nullptr;
  QLineEdit* Edit_TGA_Description = nullptr;
  QSpinBox* IntEdit_jp2_quality = nullptr;
  QSlider* Slider_jp2_quality = nullptr;
  QComboBox* CB_JP2_Photometry = nullptr;
  QComboBox* CB_JP2_FileType = nullptr;
  QComboBox* CB_ICO_Sizes = nullptr;
  QComboBox* CB_ICO_Colors = nullptr;

  TPxPictureView* PixoView1 = nullptr;  // "Saved"
  TPxPictureView* PixoView2 = nullptr;  // "In Memory"
  TPxPictureView* PixoView_OverWriteImage = nullptr;  // "On File"
  QLabel* lab_filesize_after = nullptr;
  QLabel* Label_filesize_before = nullptr;
  QLabel* Label_Zoom = nullptr;
  QWidget* Panel_Overwrite_Info = nullptr;
  QLabel* Label_IsOverwrite = nullptr;
  QLabel* Label_OnFile_Name = nullptr;
  QLabel* Label_OnFile_Date = nullptr;
  QLabel* Label_OnFile_Size = nullptr;
  QLabel* Label_OnFile_Size1 = nullptr;
  QLabel* Label_Onfile_ImgIdx = nullptr;

  // ---- what the handlers do ----
  void OptionChanged();
  void ControlsToParams();
  void ParamsToControls();
  void CountColours(const TBitmap& Picture);
  void ShowColourLoss();
  void ShowMetadataLoss();
  void RefreshTestFile();
  void UpdateFileName();
  void ApplyTypeFilter();
  void RefreshOverwritePreview();
  void ShowOptionsPage();
  void DoSave();
  void ComboBox_FileExtensionsClick();
  void AddFavorite1Click();
  std::string CurrentFolder() const;
  void BrowseTo(const std::string& Folder);
  int32_t OnFileImageIndex() const { return fOnFileIndex; }

protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  void BuildOptionPages();
  void BuildShortcutMenu();
  void ReadControls();   // controls -> Controls
  void WriteControls();  // Controls -> controls
  void LoadSettings();
  void SaveSettings();
  void UpdateImageIndexEdits();
  void SyncPreviews(TPxPictureView* From);
  void ZoomChanged(TPxPictureView* From);
  void LayoutOnFileView();
  void DeleteTestFile();
  void WireOption(QObject* Control);
  int32_t ChosenImageIndex() const;

  QFileSystemModel* fDirModel = nullptr;
  QFileSystemModel* fFileModel = nullptr;
  std::vector<std::string> fHistory;
  bool fDirRowsGoing = false;  // the folder tree is taking rows out (a folder vanished on disk)
  int32_t fOnFileIndex = -1;
  bool fClosing = false;
};
