/*
 * Lets the user pick folder, name, type and writer options for a picture, shows what the file will
 * look like and how large it gets, and hands the actual save to OnSaveExecuted. Launch copies the
 * picture and its parameters in; from then on a changed option goes from the controls into the
 * parameters, back to the controls, and into a temporary file that feeds the preview.
 * ReadingSettings is shared by nearly all handlers and silences them while code sets controls.
 * UpdateFileName settles type, extension and full path, so it has to run before the steps that use
 * them. Slow loads and writes go through LongWork_Run, and the colours are counted on a thread of
 * their own.
 */
#include "FrmSave.h"

#include <QStandardItemModel>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <future>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "PictureLimits.h"
#include "PxPictureView.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Metadata.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_types.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PixoIO.h"
#include "ui/main/InputQueries.h"
#include "ui/main/LongWork.h"
#include "ui/main/PaletteGrid.h"
#include "ui/main/ScreenAdjust.h"
#include "ui/main/UICommon.h"

namespace fs = std::filesystem;

namespace {

// Holds the window's own settings and the favourites; the option pages are stored through
// SaveDlg_LoadControls and SaveDlg_SaveControls.
constexpr const char* kSection = "TForm_Save";

// Bound to the scope, so the cursor comes back on each way out of RefreshTestFile.
struct THourglass {
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// The error_code form makes an unreadable path answer false instead of throwing. A folder of that
// name is not a file and gives false too.
bool FileExists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

// Like FileExists but for folders: an empty name or a failing look-up counts as no folder.
bool FolderExists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_directory(Name, ec);
}

std::string ExtOf(const std::string& Name) { return PxExtractFileExt(Name, true); }

// "/a" becomes "/a/" and "/a/" stays. An empty folder stays empty, as a slash alone would turn it
// into the root.
std::string WithSlash(const std::string& Folder) {
  if (Folder.empty() || Folder.back() == '/') return Folder;
  return Folder + "/";
}

// The caption for a favourite: "/home/pics/" loses its closing slash first and then gives "pics".
// Without that step the part after the last slash would be empty.
std::string LastName(std::string Folder) {
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  const size_t s = Folder.rfind('/');
  return s == std::string::npos ? Folder : Folder.substr(s + 1);
}

// The position of an item is the value kept in Controls and in the settings, so the order of each
// list given here is part of its meaning.
QComboBox* Combo(QWidget* P, const char* Name, std::initializer_list<const char*> Items) {
  auto* c = new QComboBox(P);
  c->setObjectName(QString::fromLatin1(Name));
  for (const char* i : Items) c->addItem(QString::fromUtf8(i));
  return c;
}

QCheckBox* Check(QWidget* P, const char* Name, const char* Caption) {
  auto* c = new QCheckBox(QString::fromUtf8(Caption), P);
  c->setObjectName(QString::fromLatin1(Name));
  return c;
}

QSpinBox* Spin(QWidget* P, const char* Name, int Lo, int Hi) {
  auto* s = new QSpinBox(P);
  s->setObjectName(QString::fromLatin1(Name));
  s->setRange(Lo, Hi);
  return s;
}

// The caption is more than a text: ShowOptionsPage finds the page of a type by comparing tab
// captions with SaveDlg_PageOfFormat.
QWidget* Page(QTabWidget* Tabs, const char* Name, const char* Caption) {
  auto* w = new QWidget;
  w->setObjectName(QString::fromLatin1(Name));
  Tabs->addTab(w, QString::fromUtf8(Caption));
  return w;
}

// The picture of a file (a frame of it) for a view; nullptr when it does not load. Read beside the
// window, which keeps painting: a large picture takes seconds.
std::unique_ptr<TPxBitmap> LoadForView(const std::string& File, int32_t Index) {
  std::unique_ptr<TPxBitmap> px;
  LongWork_Run([&] {
    TBitmap b;
    try {
      int32_t dpi = 0;
      // A refused load, an empty picture and an exception all end the same way: px stays null, and
      // the callers add no layer.
      if (!IO_LoadPictureFrame(b, File, dpi, "", Index) || b.Empty()) return;
    } catch (const std::exception&) {
      return;
    }
    // Made only after the load has succeeded, so a non-null result holds a picture.
    px = std::make_unique<TPxBitmap>();
    px->CopyFromTBitmap(&b);
  });
  return px;
}

}  // namespace

// A button that shows its colour as its background and opens a colour picker when clicked. Code
// that fills the page passes Notify as false, so that OnChange does not answer to it.
class TSaveDlg_ColorBox : public QPushButton {
public:
  TSaveDlg_ColorBox(QWidget* Parent, const char* Name) : QPushButton(Parent) {
    setObjectName(QString::fromLatin1(Name));
    setFixedSize(40, 20);
    connect(this, &QPushButton::clicked, this, [this] {
      const QColor c = QColorDialog::getColor(TColorToQColor(fColor), this, QString(), QColorDialog::DontUseNativeDialog);
      // A cancelled picker returns an invalid colour, and the old one stays.
      if (c.isValid()) SetColor(QColorToTColor(c), true);
    });
  }
  TColor Color() const { return fColor; }
  void SetColor(TColor C, bool Notify) {
    // Keeps the three colour bytes and drops the top one: 0xFF102030 becomes 0x102030.
    fColor = C & 0xFFFFFF;
    setStyleSheet(QStringLiteral("background-color: %1").arg(TColorToQColor(fColor).name()));
    if (Notify && OnChange) OnChange();
  }
  std::function<void()> OnChange;

private:
  TColor fColor = 0;
};

// ------------------------------------------------------------------ construction

TForm_Save::TForm_Save(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Form_Save"));
  setWindowTitle(QStringLiteral("Save Picture to File"));
  // The dialog destroys itself when closed. A pointer to it is dead after that, and closeEvent has
  // to refuse closing while a save is still using it.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setMinimumSize(600, 500);

  // ---- the folder browser ----
  auto tool = [this](const char* Name, const char* Tip, QStyle::StandardPixmap Icon) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(Name));
    b->setToolTip(QString::fromUtf8(Tip));
    b->setIcon(style()->standardIcon(Icon));
    return b;
  };
  ToolButton_FolderUp = tool("ToolButton_FolderUp", "Go Up a Level", QStyle::SP_FileDialogToParent);
  ToolButton_FolderBack = tool("ToolButton_FolderBack", "Go Back To Previous Folder", QStyle::SP_ArrowBack);
  ToolButton_FolderCreateNew = tool("ToolButton_FolderCreateNew", "Create New Folder", QStyle::SP_FileDialogNewFolder);
  ToolButton_showTree = tool("ToolButton_showTree", "Show Folders Tree View", QStyle::SP_DirIcon);
  ToolButton_showTree->setCheckable(true);
  ToolButton_showTree->setChecked(true);
  ToolButton_Filter = tool("ToolButton_Filter", "Apply Filter by File Type to Files List", QStyle::SP_FileDialogContentsView);
  ToolButton_Filter->setCheckable(true);
  ToolButton_Filter->setChecked(true);
  ToolButton_View = tool("ToolButton_View", "View", QStyle::SP_FileDialogDetailedView);
  ToolButton_View->setPopupMode(QToolButton::InstantPopup);
  auto* viewMenu = new QMenu(ToolButton_View);
  QAction* listView = viewMenu->addAction(QStringLiteral("Simple List"));
  listView->setObjectName(QStringLiteral("menu_ShellView_List"));
  listView->setCheckable(true);
  QAction* reportView = viewMenu->addAction(QStringLiteral("Report"));
  reportView->setObjectName(QStringLiteral("menu_ShellView_Report"));
  reportView->setCheckable(true);
  ToolButton_View->setMenu(viewMenu);
  Image1 = tool("Image1", "Predefined Folders", QStyle::SP_DirHomeIcon);
  PopupMenu_Shortcuts = new QMenu(this);
  PopupMenu_Shortcuts->setObjectName(QStringLiteral("PopupMenu_Shortcuts"));

  fDirModel = new QFileSystemModel(this);
  // The tree lists folders alone; files appear in the list beside it, which has a model of its
  // own.
  fDirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  fDirModel->setRootPath(QStringLiteral("/"));
  // When a folder vanishes, the tree's selection hands "current" to a neighbour while the model is
  // half way through taking the row out. Browsing from there would re-enter the model (and the
  // overwrite preview runs the event loop) before the removal is done: its rows and the view's
  // layout part company and the tree reads freed or missing nodes. So no browsing during a
  // removal; this is connected before the view's so it is set before the selection moves.
  connect(fDirModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { fDirRowsGoing = true; });
  DirTree = new QTreeView(this);
  DirTree->setObjectName(QStringLiteral("DirTree"));
  DirTree->setModel(fDirModel);
  connect(fDirModel, &QAbstractItemModel::rowsRemoved, this, [this] {
    fDirRowsGoing = false;
    // The shown folder itself may have gone: show what is left of its path, once the model is done.
    QMetaObject::invokeMethod(this, [this] {
      if (FolderExists(CurrentFolder())) return;
      std::string shown = CurrentFolder();
      if (shown.size() > 1) shown.pop_back();  // its slash
      // Walks up until a folder is found that still exists. If "/a/b/c" was shown and "/a/b" is
      // gone, it ends at "/a"; at the latest it stops at the root.
      fs::path p = fs::path(shown).parent_path();
      while (!p.empty() && p != p.root_path() && !FolderExists(p.string())) p = p.parent_path();
      if (!p.empty()) BrowseTo(p.string());
    }, Qt::QueuedConnection);
  });
  for (int c = 1; c < fDirModel->columnCount(); ++c) DirTree->hideColumn(c);
  DirTree->setHeaderHidden(true);
  // Folder names show whole however deep the folder: the column is as wide as its names and the
  // tree scrolls sideways, instead of cutting deep names to "tmp..." alike.
  DirTree->header()->setStretchLastSection(false);
  DirTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  fFileModel = new QFileSystemModel(this);
  fFileModel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  // Files that do not match the type filter are hidden, not greyed.
  fFileModel->setNameFilterDisables(false);
  PTShellList1 = new QTreeView(this);
  PTShellList1->setObjectName(QStringLiteral("PTShellList1"));
  PTShellList1->setModel(fFileModel);
  PTShellList1->setRootIsDecorated(false);
  // The name column shows a file name of 30 characters whole, and the list keeps room for it.
  const int nameWidth = 30 * PTShellList1->fontMetrics().averageCharWidth() +
                        PTShellList1->style()->pixelMetric(QStyle::PM_SmallIconSize) + 12;
  PTShellList1->header()->resizeSection(0, nameWidth);
  PTShellList1->setMinimumWidth(nameWidth + PTShellList1->frameWidth() * 2 + 2);
  auto* splitter = new QSplitter(this);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  splitter->addWidget(DirTree);
  splitter->addWidget(PTShellList1);
  splitter->setStretchFactor(1, 2);

  Edit_Name = new QLineEdit(this);
  Edit_Name->setObjectName(QStringLiteral("Edit_Name"));
  ComboBox_FileExtensions = new QComboBox(this);
  ComboBox_FileExtensions->setObjectName(QStringLiteral("ComboBox_FileExtensions"));
  // The entries follow the order of SaveDlg_Type, so an index of this box leads back to its format
  // through the same function. UpdateFileName relies on it.
  for (int32_t i = 0; i < kSaveDlg_TypeCount; ++i)
    ComboBox_FileExtensions->addItem(QString::fromUtf8(SaveDlg_Type(i).Caption));
  CompleteLabel = new QLabel(this);
  CompleteLabel->setObjectName(QStringLiteral("CompleteLabel"));

  // ---- options and previews ----
  PageControl_Options = new QTabWidget(this);
  PageControl_Options->setObjectName(QStringLiteral("PageControl_Options"));
  BuildOptionPages();

  PageControl_Preview = new QTabWidget(this);
  PageControl_Preview->setObjectName(QStringLiteral("PageControl_Preview"));
  auto* both = new QWidget;
  both->setObjectName(QStringLiteral("TabSheet_Preview"));
  PixoView1 = new TPxPictureView(both);
  PixoView1->setObjectName(QStringLiteral("PixoView1"));
  PixoView2 = new TPxPictureView(both);
  PixoView2->setObjectName(QStringLiteral("PixoView2"));
  lab_filesize_after = new QLabel(both);
  lab_filesize_after->setObjectName(QStringLiteral("lab_filesize_after"));
  Label_filesize_before = new QLabel(both);
  Label_filesize_before->setObjectName(QStringLiteral("Label_filesize_before"));
  auto* bl = new QGridLayout(both);
  bl->addWidget(lab_filesize_after, 0, 0);
  bl->addWidget(Label_filesize_before, 0, 1);
  bl->addWidget(PixoView1, 1, 0);
  bl->addWidget(PixoView2, 1, 1);
  PageControl_Preview->addTab(both, QStringLiteral("Preview"));
  auto* onFile = new QWidget;
  onFile->setObjectName(QStringLiteral("TabSheet_OnFile"));
  PixoView_OverWriteImage = new TPxPictureView(onFile);
  PixoView_OverWriteImage->setObjectName(QStringLiteral("PixoView_OverWriteImage"));
  Panel_Overwrite_Info = new QWidget(onFile);
  Panel_Overwrite_Info->setObjectName(QStringLiteral("Panel_Overwrite_Info"));
  auto label = [](QWidget* P, const char* Name) {
    auto* l = new QLabel(P);
    l->setObjectName(QString::fromLatin1(Name));
    return l;
  };
  Label_IsOverwrite = label(Panel_Overwrite_Info, "Label_IsOverwrite");
  Label_OnFile_Name = label(Panel_Overwrite_Info, "Label_OnFile_Name");
  Label_OnFile_Date = label(Panel_Overwrite_Info, "Label_OnFile_Date");
  Label_OnFile_Size = label(Panel_Overwrite_Info, "Label_OnFile_Size");
  Label_Onfile_ImgIdx = label(Panel_Overwrite_Info, "Label_Onfile_ImgIdx");
  auto* il = new QVBoxLayout(Panel_Overwrite_Info);
  for (QLabel* l : {Label_IsOverwrite, Label_OnFile_Name, Label_OnFile_Date, Label_OnFile_Size, Label_Onfile_ImgIdx})
    il->addWidget(l);
  auto* ol = new QHBoxLayout(onFile);
  ol->addWidget(PixoView_OverWriteImage, 1);
  ol->addWidget(Panel_Overwrite_Info);
  // This is tab 1, the index under which RefreshOverwritePreview hides and shows it.
  PageControl_Preview->addTab(onFile, QStringLiteral("On File"));
  Label_OnFile_Size1 = label(this, "Label_OnFile_Size1");
  Label_Zoom = label(this, "Label_Zoom");
  CheckBox_Preview_Undock = Check(this, "CheckBox_Preview_Undock", "Undock Preview");
  CheckBox_Preview_Undock->setEnabled(false);  // the preview stays docked here
  CheckBox_Preview_Undock->setToolTip(QStringLiteral("The preview is always docked"));
  CheckBox_Preview_Undock->hide();

  Button_Save = new QPushButton(QStringLiteral("Save"), this);
  Button_Save->setObjectName(QStringLiteral("Button_Save"));
  Button_Close = new QPushButton(QStringLiteral("Close"), this);
  Button_Close->setObjectName(QStringLiteral("Button_Close"));

  auto* toolbar = new QHBoxLayout;
  for (QToolButton* b : {ToolButton_FolderBack, ToolButton_FolderUp, ToolButton_FolderCreateNew, ToolButton_showTree,
                         ToolButton_Filter, ToolButton_View, Image1})
    toolbar->addWidget(b);
  toolbar->addStretch(1);
  auto* nameRow = new QFormLayout;
  nameRow->addRow(QStringLiteral("File name:"), Edit_Name);
  nameRow->addRow(QStringLiteral("Type:"), ComboBox_FileExtensions);
  nameRow->addRow(CompleteLabel);
  auto* left = new QVBoxLayout;
  left->addLayout(toolbar);
  left->addWidget(splitter, 1);
  left->addLayout(nameRow);
  left->addWidget(PageControl_Options);
  Label_Flatten = new QLabel(this);
  Label_Flatten->setObjectName(QStringLiteral("Label_Flatten"));
  Label_Flatten->setWordWrap(true);
  Label_Flatten->hide();
  left->addWidget(Label_Flatten);
  Label_ColourLoss = new QLabel(this);
  Label_ColourLoss->setObjectName(QStringLiteral("Label_ColourLoss"));
  Label_ColourLoss->setWordWrap(true);
  Label_ColourLoss->hide();
  left->addWidget(Label_ColourLoss);
  Label_MetadataLoss = new QLabel(this);
  Label_MetadataLoss->setObjectName(QStringLiteral("Label_MetadataLoss"));
  Label_MetadataLoss->setWordWrap(true);
  Label_MetadataLoss->hide();
  left->addWidget(Label_MetadataLoss);
  auto* right = new QVBoxLayout;
  right->addWidget(PageControl_Preview, 1);
  auto* status = new QHBoxLayout;
  status->addWidget(Label_OnFile_Size1);
  status->addStretch(1);
  status->addWidget(Label_Zoom);
  right->addLayout(status);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button_Save);
  buttons->addWidget(Button_Close);
  right->addLayout(buttons);
  auto* main = new QHBoxLayout(this);
  main->addLayout(left, 1);
  main->addLayout(right, 1);

  SR_AdjustForm(this, 900, 640, false, false);

  // Keeps the flattened picture with its alpha between test writes, so a changed option need not
  // flatten the layers again.
  fbmpproj_withalpha_Rcd.SaveBMPStream_withalpha = std::make_unique<TMemoryStream>();
  // Made without a picture: it serves to carry the writer parameters. The cast picks the overload
  // for a bitmap pointer.
  AttachedPixoIO = TPixoIO::CreateFromBitmap(static_cast<TBitmap*>(nullptr));
  AttachedBitmap = std::make_unique<TBitmap>();
  AttachedBitmap->SetPixelFormat(pf24bit);
  // A starting value; RefreshTestFile gives the name the extension of the chosen type.
  TestFileName = TempFolder + "%temp" + ".anyext";
  // Polls the colour count every 50 ms, so its result is picked up on the window's thread, where
  // labels may be changed.
  fColoursTimer = new QTimer(this);
  fColoursTimer->setInterval(50);
  connect(fColoursTimer, &QTimer::timeout, this, [this] {
    // A wait of zero seconds asks without blocking: while the count is running the timer simply
    // comes again.
    if (!fColoursCounting.valid() ||
        fColoursCounting.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return;
    fColoursTimer->stop();
    try {
      // Taking the result also makes the future invalid, which is how ShowColourLoss sees that the
      // count is over. An exception from the counting thread comes out here.
      fPictureColours = fColoursCounting.get();
    } catch (const std::exception&) {
      fPictureColours = {};  // not counted: no words about it
    }
    ShowColourLoss();
  });
  // Runs after each attempt, a failed one too, so the old picture is cleared in either case. The
  // view gets the file read back from disk, and so shows what compression and fewer colours have
  // done to it.
  OnTestFileSaved = [this](TObject*) {
    lab_filesize_after->setText(QStr(SaveDlg_SavedLabel(FileSizeSaved_KB, TestFileWritten)));
    Label_filesize_before->setText(QStr(SaveDlg_InMemoryLabel(AttachedBitmap->Width(), AttachedBitmap->Height())));
    PixoView1->ClearLayers();
    if (TestFileWritten)
      if (auto px = LoadForView(TestFileName, 0)) PixoView1->AddLayer(std::move(px));
  };

  connect(Button_Save, &QPushButton::clicked, this, [this] { DoSave(); });
  connect(Edit_Name, &QLineEdit::returnPressed, this, [this] { DoSave(); });
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, [this] { close(); });
  connect(Button_Close, &QPushButton::clicked, this, [this] { close(); });
  // The activated signal comes from the user's choice alone; setCurrentIndex in Launch does not
  // set it off.
  connect(ComboBox_FileExtensions, &QComboBox::activated, this, [this] { ComboBox_FileExtensionsClick(); });
  connect(Edit_Name, &QLineEdit::textChanged, this, [this] { UpdateFileName(); });
  connect(DirTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& I) {
    // BrowseTo moves the tree's selection itself, with ReadingSettings on. Without that test each
    // step would be browsed twice and also land in the history.
    if (ReadingSettings || fDirRowsGoing || !I.isValid()) return;
    const std::string folder = fDirModel->filePath(I).toStdString();
    if (folder == CurrentFolder()) return;
    fHistory.push_back(CurrentFolder());
    BrowseTo(folder);
  });
  connect(PTShellList1, &QTreeView::doubleClicked, this, [this](const QModelIndex& I) {
    if (fFileModel->isDir(I)) {
      fHistory.push_back(CurrentFolder());
      BrowseTo(fFileModel->filePath(I).toStdString());
    }
  });
  // A click on a file offers its name without the extension: "photo.v2.png" gives "photo.v2".
  connect(PTShellList1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& I) {
    if (!I.isValid() || fFileModel->isDir(I)) return;
    const QString name = fFileModel->fileName(I);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Above 0 and not from 0, so a name like ".hidden" or one without a dot leaves the box as it
    // is.
    if (dot > 0) Edit_Name->setText(name.left(dot));
  });
  connect(ToolButton_FolderUp, &QToolButton::clicked, this, [this] {
    // The shown folder ends in a slash: its own path is the part before it.
    std::string shown = CurrentFolder();
    if (shown.size() > 1) shown.pop_back();
    const fs::path p = fs::path(shown).parent_path();
    // The parent of the root is the root itself, so there is nowhere to go and no history entry is
    // made.
    if (p.empty() || p == fs::path(shown)) return;
    fHistory.push_back(CurrentFolder());
    BrowseTo(p.string());
  });
  connect(ToolButton_FolderBack, &QToolButton::clicked, this, [this] {
    if (fHistory.empty()) return;
    const std::string f = fHistory.back();
    // Taken off and not pushed elsewhere, so repeated clicks lead further back.
    fHistory.pop_back();
    BrowseTo(f);
  });
  connect(ToolButton_FolderCreateNew, &QToolButton::clicked, this, [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Create New Folder"), QStringLiteral("Name:"),
                                               QLineEdit::Normal, QStringLiteral("New Folder"), &ok);
    // Refusing a slash, "." and ".." makes sure that the new folder lies directly in the folder
    // shown.
    if (!ok || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
      return;
    std::error_code ec;
    fs::create_directory(fs::path(CurrentFolder()) / name.toStdString(), ec);
    // A folder that already exists sets no error, so no message comes for it.
    if (ec) Dialogs_Ask(OnAsk, "The folder could not be created: " + ec.message(), mtError, MsgDlgButtons({mbOK}));
  });
  connect(ToolButton_showTree, &QToolButton::toggled, this, [this](bool On) { DirTree->setVisible(On); });
  connect(ToolButton_Filter, &QToolButton::toggled, this, [this] { ApplyTypeFilter(); });
  // The two menu entries exclude each other by hand. Column 0, the name, is left out of both loops
  // and so stays visible.
  connect(listView, &QAction::triggered, this, [this, listView, reportView] {
    listView->setChecked(true);
    reportView->setChecked(false);
    for (int c = 1; c < fFileModel->columnCount(); ++c) PTShellList1->hideColumn(c);
  });
  connect(reportView, &QAction::triggered, this, [this, listView, reportView] {
    listView->setChecked(false);
    reportView->setChecked(true);
    for (int c = 1; c < fFileModel->columnCount(); ++c) PTShellList1->showColumn(c);
  });
  connect(Image1, &QToolButton::clicked, this,
          [this] { PopupMenu_Shortcuts->popup(Image1->mapToGlobal(QPoint(0, Image1->height()))); });
  // Each view reports its scrolling and zooming, and SyncPreviews passes them on to the others.
  // This is wired last, when all three views and Label_Zoom exist.
  for (TPxPictureView* v : {PixoView1, PixoView2, PixoView_OverWriteImage}) {
    v->SetMouseInteract(PxMouseInteract(miScroll));
    v->OnViewChange = [this, v](TObject*, int32_t) {
      SyncPreviews(v);
      ZoomChanged(v);
    };
  }
}

TForm_Save::~TForm_Save() {
  // The counting thread is finished before the members are torn down.
  if (fColoursCounting.valid()) fColoursCounting.wait();
  // The "In Memory" view shows AttachedBitmap, which goes before the view.
  PixoView2->ClearLayers();
  DeleteTestFile();
}

// Fills one page per type and wires the controls at the end, so the starting values set on the way
// trigger no test write. The tab index matters less than the caption, by which a page is found.
void TForm_Save::BuildOptionPages() {
  QTabWidget* t = PageControl_Options;
  // BMP
  QWidget* p = Page(t, "TabSheetBMP", "BMP");
  CB_BMP_Colors = Combo(p, "CB_BMP_Colors", {"16M (24 bits)", "256 (8 bits)", "16", "B/W"});
  CB_BMP_Compression = Combo(p, "CB_BMP_Compression", {"UNCOMPRESSED", "RLE"});
  CheckBox_BMP_Tile = Check(p, "CheckBox_BMP_Tile", "Tile Bitmap");
  auto* tiles = new QGroupBox(QStringLiteral("Tiles"), p);
  tiles->setObjectName(QStringLiteral("GroupBox_BMP_Tiles"));
  GroupBox_BMP_Tiles = tiles;
  IntEdit_Tile_W = Spin(tiles, "IntEdit_Tile_W", 1, kPictureMaxSide);
  IntEdit_Tile_H = Spin(tiles, "IntEdit_Tile_H", 1, kPictureMaxSide);
  IntEdit_Tile_W->setValue(16);
  IntEdit_Tile_H->setValue(16);
  auto* tl = new QFormLayout(tiles);
  tl->addRow(QStringLiteral("Width"), IntEdit_Tile_W);
  tl->addRow(QStringLiteral("Height"), IntEdit_Tile_H);
  auto* f = new QFormLayout(p);
  f->addRow(QStringLiteral("Colors:"), CB_BMP_Colors);
  f->addRow(QStringLiteral("Compression:"), CB_BMP_Compression);
  f->addRow(CheckBox_BMP_Tile);
  f->addRow(tiles);
  // JPEG
  p = Page(t, "TabSheetJPEG", "JPEG");
  IntEdit_JPG_Quality = Spin(p, "IntEdit_JPG_Quality", 0, 100);
  Slider_JPG_Quality = new QSlider(Qt::Horizontal, p);
  Slider_JPG_Quality->setObjectName(QStringLiteral("Slider_JPG_Quality"));
  Slider_JPG_Quality->setRange(0, 100);
  CB_JPG_DCT = Combo(p, "CB_JPG_DCT", {"ISLOW", "IFAST", "FLOAT"});
  Spinedit_JPG_Smooth = Spin(p, "Spinedit_JPG_Smooth", 0, 100);
  CB_Jpg_Photometry = Combo(p, "CB_Jpg_Photometry", {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"});
  CheckBox_JPG_Huffman = Check(p, "CheckBox_JPG_Huffman", "&Optimal Huffman");
  CheckBox_JPG_Progressive = Check(p, "CheckBox_JPG_Progressive", "P&rogressive");
  f = new QFormLayout(p);
  f->addRow(QStringLiteral("Quality:"), IntEdit_JPG_Quality);
  f->addRow(Slider_JPG_Quality);
  f->addRow(QStringLiteral("&DCT method:"), CB_JPG_DCT);
  f->addRow(QStringLiteral("&Smoothing factor:"), Spinedit_JPG_Smooth);
  f->addRow(QStringLiteral("P&hotometric:"), CB_Jpg_Photometry);
  f->addRow(CheckBox_JPG_Huffman);
  f->addRow(CheckBox_JPG_Progressive);
  // GIF
  p = Page(t, "TabSheetGIF", "GIF");
  CheckBox_Gif_MultiFrames = Check(p, "CheckBox_Gif_MultiFrames", "&Multi-Frames");
  SpinEdit_Gif_ImageIdx = Spin(p, "SpinEdit_Gif_ImageIdx", 0, 100);
  CB_Gif_Colors = Combo(p, "CB_Gif_Colors", {"256 (8 bits)", "128", "64", "32", "16", "8", "4", "B/W"});
  CheckBox_Gif_Interalaced = Check(p, "CheckBox_Gif_Interalaced", "I&nterlaced:");
  CheckBox_Gif_Transparent = Check(p, "CheckBox_Gif_Transparent", "&Transparent");
  Shape_Color_GIF_TranspColor = new TSaveDlg_ColorBox(p, "Shape_Color_GIF_TranspColor");
  Shape_Color_GIF_BgColor = new TSaveDlg_ColorBox(p, "Shape_Color_GIF_BgColor");
  CheckBox_Gif_Dithering = Check(p, "CheckBox_Gif_Dithering", "Use &Dithering");
  PaletteGrid_GIF = new TPaletteGrid(p);
  PaletteGrid_GIF->setObjectName(QStringLiteral("PaletteGrid_GIF"));
  PaletteGrid_GIF->setToolTip(QStringLiteral("Custom Palette"));
  f = new QFormLayout(p);
  f->addRow(CheckBox_Gif_MultiFrames);
  f->addRow(QStringLiteral("&Image index:"), SpinEdit_Gif_ImageIdx);
  f->addRow(QStringLiteral("Colors:"), CB_Gif_Colors);
  f->addRow(CheckBox_Gif_Interalaced);
  f->addRow(CheckBox_Gif_Transparent);
  f->addRow(QStringLiteral("T&ransp. Color:"), Shape_Color_GIF_TranspColor);
  f->addRow(QStringLiteral("&Background:"), Shape_Color_GIF_BgColor);
  f->addRow(CheckBox_Gif_Dithering);
  f->addRow(PaletteGrid_GIF);
  // TIFF
  p = Page(t, "TabSheetTIFF", "TIFF");
  CheckBox_Tif_MultiPages = Check(p, "CheckBox_Tif_MultiPages", "&Multi-Pages");
  Spinedit_Tiff_ImgIndex = Spin(p, "Spinedit_Tiff_ImgIndex", 0, 100);
  CB_Tiff_Colors = Combo(p, "CB_Tiff_Colors", {"16M (24 bits)", "256 (8 bits)", "16", "B/W", "16M + Alpha (32 bits)"});
  // The old JPEG style is deprecated: most readers refuse it, or take it with a warning.
  CB_Tiff_Compression = Combo(p, "CB_Tiff_Compression", {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW",
                                                          "OLDJPEG (few readers take it)", "JPEG", "PACKBITS", "ZIP", "DEFLATE"});
  CB_Tiff_Photometry = Combo(p, "CB_Tiff_Photometry", {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE",
                                                        "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"});
  f = new QFormLayout(p);
  f->addRow(CheckBox_Tif_MultiPages);
  f->addRow(QStringLiteral("&Image index:"), Spinedit_Tiff_ImgIndex);
  f->addRow(QStringLiteral("Colors:"), CB_Tiff_Colors);
  f->addRow(QStringLiteral("Compression:"), CB_Tiff_Compression);
  f->addRow(QStringLiteral("Photometric:"), CB_Tiff_Photometry);
  // PNG
  p = Page(t, "TabSheetPNG", "PNG");
  // Entry 0 carries alpha, entry 1 is true colour and from 2 on the picture has a palette.
  // WriteControls shows the "Palette" tab from 2 on and switches "Transparent" off at 9, the
  // two-colour entry.
  CB_PNG_Colors = Combo(p, "CB_PNG_Colors", {"32 bits (24 bits + alpha channel)", "24 bits", "256 (8 bits)", "128", "64",
                                              "32", "16", "8", "4", "B/W"});
  PageControl_PNG = new QTabWidget(p);
  PageControl_PNG->setObjectName(QStringLiteral("PageControl_PNG"));
  QWidget* adv = Page(PageControl_PNG, "TabSheet_PNG_Advanced", "Advanced");
  CheckBox_PNG_Interlaced = Check(adv, "CheckBox_PNG_Interlaced", "I&nterlaced:");
  CB_PNG_Filter = Combo(adv, "CB_PNG_Filter", {"None", "Sub", "Paeth"});
  CB_Png_Compression = Combo(adv, "CB_Png_Compression", {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"});
  Shape_Color_PNG_BgColor = new TSaveDlg_ColorBox(adv, "Shape_Color_PNG_BgColor");
  CheckBox_PNG_Transparent = Check(adv, "CheckBox_PNG_Transparent", "Transparent");
  Shape_Color_PNG_TransparentColor = new TSaveDlg_ColorBox(adv, "Shape_Color_PNG_TransparentColor");
  f = new QFormLayout(adv);
  f->addRow(CheckBox_PNG_Interlaced);
  f->addRow(QStringLiteral("&Filter"), CB_PNG_Filter);
  f->addRow(QStringLiteral("Co&mpression"), CB_Png_Compression);
  f->addRow(QStringLiteral("&Background:"), Shape_Color_PNG_BgColor);
  f->addRow(CheckBox_PNG_Transparent, Shape_Color_PNG_TransparentColor);
  QWidget* pal = Page(PageControl_PNG, "TabSheet_PNG_Palette", "Palette");
  PaletteGrid_PNG = new TPaletteGrid(pal);
  PaletteGrid_PNG->setObjectName(QStringLiteral("PaletteGrid_PNG"));
  (new QVBoxLayout(pal))->addWidget(PaletteGrid_PNG);
  f = new QFormLayout(p);
  f->addRow(QStringLiteral("Colors:"), CB_PNG_Colors);
  f->addRow(PageControl_PNG);
  // PCX
  p = Page(t, "TabSheetPCX", "PCX");
  CB_PCX_Colors = Combo(p, "CB_PCX_Colors", {"16M (24 bits)", "256 (8 bits)", "16", "B/W"});
  // The format's own definition knows run-length encoding only: few readers take the other.
  CB_PCX_Compression = Combo(p, "CB_PCX_Compression", {"UNCOMPRESSED (few readers take it)", "RLE"});
  f = new QFormLayout(p);
  f->addRow(QStringLiteral("Colors:"), CB_PCX_Colors);
  f->addRow(QStringLiteral("Compression:"), CB_PCX_Compression);
  // TGA
  p = Page(t, "TabSheetTGA", "TGA");
  CB_TGA_Colors = Combo(p, "CB_TGA_Colors", {"32 bits (24 bits + alpha channel)", "24 bits", "256 (8 bits)", "128", "64",
                                              "32", "16", "8", "4", "B/W"});
  CheckBox_TGA_Compression = Check(p, "CheckBox_TGA_Compression", "Compression:");
  Edit_TGA_Author = new QLineEdit(p);
  Edit_TGA_Author->setObjectName(QStringLiteral("Edit_TGA_Author"));
  Edit_TGA_Description = new QLineEdit(p);
  Edit_TGA_Description->setObjectName(QStringLiteral("Edit_TGA_Description"));
  f = new QFormLayout(p);
  f->addRow(QStringLiteral("Colors:"), CB_TGA_Colors);
  f->addRow(CheckBox_TGA_Compression);
  f->addRow(QStringLiteral("&Author:"), Edit_TGA_Author);
  f->addRow(QStringLiteral("&Description:"), Edit_TGA_Description);
  // JPEG 2000
  p = Page(t, "TabSheetJ2000", "JPEG2000");
  IntEdit_jp2_quality = Spin(p, "IntEdit_jp2_quality", 1, 100);
  Slider_jp2_quality = new QSlider(Qt::Horizontal, p);
  Slider_jp2_quality->setObjectName(QStringLiteral("Slider_jp2_quality"));
  Slider_jp2_quality->setRange(1, 100);
  CB_JP2_Photometry = Combo(p, "CB_JP2_Photometry", {"RGB", "YCbCr", "GrayScale"});
  // Index 0 is the boxed file and 1 the bare code stream. UpdateFileName uses the same two numbers
  // when a typed extension chooses the kind.
  CB_JP2_FileType = Combo(p, "CB_JP2_FileType", {"JP2 file (.jp2)", "Code stream (.J2C)"});
  f = new QFormLayout(p);
  f->addRow(QStringLiteral("File:"), CB_JP2_FileType);
  f->addRow(QStringLiteral("Quality:"), IntEdit_jp2_quality);
  f->addRow(Slider_jp2_quality);
  f->addRow(QStringLiteral("Photometric:"), CB_JP2_Photometry);
  // ICO
  p = Page(t, "TabSheetICO", "ICO");
  CB_ICO_Sizes = Combo(p, "CB_ICO_Sizes", {"256", "128", "64", "32", "16"});
  CB_ICO_Colors = Combo(p, "CB_ICO_Colors", {"16M + Alpha (32 bits)", "16M (24 bits)", "256 (8 bits)"});
  f = new QFormLayout(p);
  f->addRow(QStringLiteral("Main Size:"), CB_ICO_Sizes);
  f->addRow(QStringLiteral("Colors:"), CB_ICO_Colors);
  // Other
  p = Page(t, "TabSheet_OtherFormat", "Other");
  (new QVBoxLayout(p))->addWidget(new QLabel(QStringLiteral("[ No Options ]"), p));

  // A change in one of these writes the test file again. The tile sizes are missing because DoSave
  // reads them straight from their boxes; the "Multi" ticks and the PNG transparency are wired
  // separately below.
  for (QObject* c : std::initializer_list<QObject*>{
           CB_BMP_Compression, CB_BMP_Colors, IntEdit_JPG_Quality, CB_JPG_DCT, Spinedit_JPG_Smooth, CB_Jpg_Photometry,
           Spinedit_Tiff_ImgIndex, CB_Tiff_Compression, CB_Tiff_Photometry, CB_Tiff_Colors, SpinEdit_Gif_ImageIdx,
           CB_Gif_Colors, CB_PNG_Colors, CB_Png_Compression, CB_PNG_Filter, CB_PCX_Colors, CB_PCX_Compression,
           CB_TGA_Colors, Edit_TGA_Author, Edit_TGA_Description, IntEdit_jp2_quality, CB_JP2_Photometry, CB_ICO_Sizes,
           CB_ICO_Colors, CheckBox_BMP_Tile, CheckBox_JPG_Huffman, CheckBox_JPG_Progressive, CheckBox_Gif_Transparent,
           CheckBox_Gif_Interalaced, CheckBox_Gif_Dithering, CheckBox_PNG_Interlaced, CheckBox_TGA_Compression})
    WireOption(c);
  // The file type names the extension, and the test file is written as the new type.
  connect(CB_JP2_FileType, &QComboBox::currentIndexChanged, this, [this] {
    if (ReadingSettings) return;
    // The kind chosen names the extension: one typed for the other kind gives way to it.
    const QString typed = Edit_Name->text();
    const std::string ext = PxExtractFileExt(typed.toStdString(), true);
    // Formats 10 and 11 are the two kinds of JPEG 2000. The typed extension is cut off, so "a.j2c"
    // becomes "a" and UpdateFileName can add the one of the new kind.
    if (!ext.empty() && SaveDlg_FormatOfExtension(ext) >= 10 && SaveDlg_FormatOfExtension(ext) <= 11) {
      // Without the blocker the changed text would run UpdateFileName on its own, before the
      // explicit call below.
      const QSignalBlocker quiet(Edit_Name);
      Edit_Name->setText(typed.left(typed.size() - static_cast<int>(ext.size())));
    }
    UpdateFileName();
    OptionChanged();
  });
  for (TSaveDlg_ColorBox* b : {Shape_Color_GIF_TranspColor, Shape_Color_GIF_BgColor, Shape_Color_PNG_BgColor})
    b->OnChange = [this] { OptionChanged(); };
  // Kept in the parameters, but changing them does not refresh the preview.
  // The save writes what the parameters hold: they follow at once.
  Shape_Color_PNG_TransparentColor->OnChange = [this] { ControlsToParams(); };
  connect(CheckBox_PNG_Transparent, &QCheckBox::clicked, this, [this] { ControlsToParams(); });

  // Only the spin box is wired as an option, so a moved slider causes one test write and not two.
  // A typed number reaches the slider through WriteControls.
  connect(Slider_JPG_Quality, &QSlider::valueChanged, this, [this](int V) { IntEdit_JPG_Quality->setValue(V); });
  connect(Slider_jp2_quality, &QSlider::valueChanged, this, [this](int V) { IntEdit_jp2_quality->setValue(V); });
  // Ties a "Multi" tick to its index box: the index can be edited only while the tick is set, and
  // it falls back to its minimum when the tick goes.
  auto multi = [this](QCheckBox* Box, QSpinBox* Index) {
    connect(Box, &QCheckBox::clicked, this, [this, Box, Index] {
      Index->setEnabled(Box->isChecked());
      if (!Box->isChecked()) {
        const bool r = ReadingSettings;
        // The index box is a wired option; with the flag on, putting it back does not start a test
        // write.
        ReadingSettings = true;
        Index->setValue(Index->minimum());
        ReadingSettings = r;
      }
      if (ReadingSettings) return;
      ReadControls();
      ControlsToParams();
    });
  };
  multi(CheckBox_Tif_MultiPages, Spinedit_Tiff_ImgIndex);
  multi(CheckBox_Gif_MultiFrames, SpinEdit_Gif_ImageIdx);
}

// Picks the change signal by the kind of control. Check boxes use clicked, which code cannot set
// off with setChecked; the other three also signal when code sets them, which is why OptionChanged
// looks at ReadingSettings. A control of another kind is not connected.
void TForm_Save::WireOption(QObject* Control) {
  if (auto* c = qobject_cast<QComboBox*>(Control))
    connect(c, &QComboBox::currentIndexChanged, this, [this] { OptionChanged(); });
  else if (auto* s = qobject_cast<QSpinBox*>(Control))
    connect(s, &QSpinBox::valueChanged, this, [this] { OptionChanged(); });
  else if (auto* e = qobject_cast<QLineEdit*>(Control))
    connect(e, &QLineEdit::textChanged, this, [this] { OptionChanged(); });
  else if (auto* b = qobject_cast<QCheckBox*>(Control))
    connect(b, &QCheckBox::clicked, this, [this] { OptionChanged(); });
}

// ------------------------------------------------------------------ controls and parameters

void TForm_Save::ReadControls() {
  // Gathers all option pages and not just the visible one, so that the choices made for other
  // types survive a change of type and are stored with the rest.
  TSaveDlg_Controls& c = Controls;
  c.BMP_Colors = CB_BMP_Colors->currentIndex();
  c.BMP_Compression = CB_BMP_Compression->currentIndex();
  c.BMP_Tile = CheckBox_BMP_Tile->isChecked();
  c.Tile_W = IntEdit_Tile_W->value();
  c.Tile_H = IntEdit_Tile_H->value();
  c.JPG_Quality = IntEdit_JPG_Quality->value();
  c.JPG_DCT = CB_JPG_DCT->currentIndex();
  c.JPG_Smooth = Spinedit_JPG_Smooth->value();
  c.JPG_Photometry = CB_Jpg_Photometry->currentIndex();
  c.JPG_Huffman = CheckBox_JPG_Huffman->isChecked();
  c.JPG_Progressive = CheckBox_JPG_Progressive->isChecked();
  c.Tif_MultiPages = CheckBox_Tif_MultiPages->isChecked();
  c.Tiff_ImgIndex = Spinedit_Tiff_ImgIndex->value();
  c.Tiff_Colors = CB_Tiff_Colors->currentIndex();
  c.Tiff_Compression = CB_Tiff_Compression->currentIndex();
  c.Tiff_Photometry = CB_Tiff_Photometry->currentIndex();
  c.Gif_MultiFrames = CheckBox_Gif_MultiFrames->isChecked();
  c.Gif_ImageIdx = SpinEdit_Gif_ImageIdx->value();
  c.Gif_Colors = CB_Gif_Colors->currentIndex();
  c.Gif_Interlaced = CheckBox_Gif_Interalaced->isChecked();
  c.Gif_Transparent = CheckBox_Gif_Transparent->isChecked();
  c.Gif_Dithering = CheckBox_Gif_Dithering->isChecked();
  c.Gif_TranspColor = Shape_Color_GIF_TranspColor->Color();
  c.Gif_BgColor = Shape_Color_GIF_BgColor->Color();
  c.PNG_Colors = CB_PNG_Colors->currentIndex();
  c.PNG_Filter = CB_PNG_Filter->currentIndex();
  // An empty selection is -1; it counts as entry 0, no compression.
  c.PNG_Compression = std::max(0, CB_Png_Compression->currentIndex());
  c.PNG_Interlaced = CheckBox_PNG_Interlaced->isChecked();
  c.PNG_Transparent = CheckBox_PNG_Transparent->isChecked();
  c.PNG_BgColor = Shape_Color_PNG_BgColor->Color();
  c.PNG_TranspColor = Shape_Color_PNG_TransparentColor->Color();
  c.PCX_Colors = CB_PCX_Colors->currentIndex();
  c.PCX_Compression = CB_PCX_Compression->currentIndex();
  c.TGA_Colors = CB_TGA_Colors->currentIndex();
  c.TGA_Compression = CheckBox_TGA_Compression->isChecked();
  c.TGA_Author = Edit_TGA_Author->text().toStdString();
  c.TGA_Description = Edit_TGA_Description->text().toStdString();
  c.JP2_Quality = IntEdit_jp2_quality->value();
  c.JP2_Photometry = CB_JP2_Photometry->currentIndex();
  c.JP2_FileType = CB_JP2_FileType->currentIndex();
  c.ICO_Sizes = CB_ICO_Sizes->currentIndex();
  c.ICO_Colors = CB_ICO_Colors->currentIndex();
  // Has to come last, when the whole set is filled in. What it changes in Controls is seen on the
  // page after the next WriteControls.
  SaveDlg_SettleControls(c);
}

// The counterpart of ReadControls. It works under ReadingSettings and puts back the former value
// instead of false, because callers such as ParamsToControls already have the flag on and need it
// afterwards.
void TForm_Save::WriteControls() {
  const bool r = ReadingSettings;
  ReadingSettings = true;
  const TSaveDlg_Controls& c = Controls;
  CB_BMP_Colors->setCurrentIndex(c.BMP_Colors);
  CB_BMP_Compression->setCurrentIndex(c.BMP_Compression);
  CheckBox_BMP_Tile->setChecked(c.BMP_Tile);
  IntEdit_Tile_W->setValue(c.Tile_W);
  IntEdit_Tile_H->setValue(c.Tile_H);
  IntEdit_JPG_Quality->setValue(c.JPG_Quality);
  // Slider and box are both set, but the box already has this value when the slider's signal
  // reaches it, so nothing more happens.
  Slider_JPG_Quality->setValue(c.JPG_Quality);
  Slider_JPG_Quality->setToolTip(QString::number(c.JPG_Quality));
  CB_JPG_DCT->setCurrentIndex(c.JPG_DCT);
  Spinedit_JPG_Smooth->setValue(c.JPG_Smooth);
  CB_Jpg_Photometry->setCurrentIndex(c.JPG_Photometry);
  CheckBox_JPG_Huffman->setChecked(c.JPG_Huffman);
  CheckBox_JPG_Progressive->setChecked(c.JPG_Progressive);
  Spinedit_Tiff_ImgIndex->setValue(c.Tiff_ImgIndex);
  CB_Tiff_Colors->setCurrentIndex(c.Tiff_Colors);
  CB_Tiff_Compression->setCurrentIndex(c.Tiff_Compression);
  CB_Tiff_Photometry->setCurrentIndex(c.Tiff_Photometry);
  SpinEdit_Gif_ImageIdx->setValue(c.Gif_ImageIdx);
  CB_Gif_Colors->setCurrentIndex(c.Gif_Colors);
  CheckBox_Gif_Interalaced->setChecked(c.Gif_Interlaced);
  CheckBox_Gif_Transparent->setChecked(c.Gif_Transparent);
  CheckBox_Gif_Dithering->setChecked(c.Gif_Dithering);
  // Notify is false here: OnChange would treat the stored colour as a new choice of the user.
  Shape_Color_GIF_TranspColor->SetColor(c.Gif_TranspColor, false);
  Shape_Color_GIF_BgColor->SetColor(c.Gif_BgColor, false);
  CB_PNG_Colors->setCurrentIndex(c.PNG_Colors);
  CB_PNG_Filter->setCurrentIndex(c.PNG_Filter);
  CB_Png_Compression->setCurrentIndex(c.PNG_Compression);
  CheckBox_PNG_Interlaced->setChecked(c.PNG_Interlaced);
  CheckBox_PNG_Transparent->setChecked(c.PNG_Transparent);
  Shape_Color_PNG_BgColor->SetColor(c.PNG_BgColor, false);
  Shape_Color_PNG_TransparentColor->SetColor(c.PNG_TranspColor, false);
  CB_PCX_Colors->setCurrentIndex(c.PCX_Colors);
  CB_PCX_Compression->setCurrentIndex(c.PCX_Compression);
  CB_TGA_Colors->setCurrentIndex(c.TGA_Colors);
  CheckBox_TGA_Compression->setChecked(c.TGA_Compression);
  Edit_TGA_Author->setText(QString::fromStdString(c.TGA_Author));
  Edit_TGA_Description->setText(QString::fromStdString(c.TGA_Description));
  IntEdit_jp2_quality->setValue(c.JP2_Quality);
  Slider_jp2_quality->setValue(c.JP2_Quality);
  Slider_jp2_quality->setToolTip(QString::number(c.JP2_Quality));
  CB_JP2_Photometry->setCurrentIndex(c.JP2_Photometry);
  CB_JP2_FileType->setCurrentIndex(c.JP2_FileType);
  CB_ICO_Sizes->setCurrentIndex(c.ICO_Sizes);
  CB_ICO_Colors->setCurrentIndex(c.ICO_Colors);
  // What depends on the values shown: a compression the colours chosen leave without effect is
  // not offered.
  for (auto [box, format] : {std::pair{CB_BMP_Compression, 4}, std::pair{CB_Tiff_Compression, 7}})
    if (auto* m = qobject_cast<QStandardItemModel*>(box->model()))
      for (int i = 0; i < box->count(); ++i)
        if (QStandardItem* item = m->item(i)) item->setEnabled(SaveDlg_CompressionHonoured(format, c, i));
  // Entry 9 is the two-colour PNG, for which the transparent colour is not offered.
  CheckBox_PNG_Transparent->setEnabled(c.PNG_Colors != 9);
  GroupBox_BMP_Tiles->setVisible(c.BMP_Tile);
  // The GIF writer does not dither: the choice is not offered.
  CheckBox_Gif_Dithering->setVisible(false);
  // Tab 1 is "Palette". It makes sense from entry 2 on, where the picture has at most 256 colours.
  PageControl_PNG->setTabVisible(1, c.PNG_Colors >= 2);
  ReadingSettings = r;
}

// Reads the controls and writes them for the current type into the parameters that the test file
// and the real save both use, then brings the three warning labels up to date. AttachedFilterIndex
// must be settled before, as it decides which options count.
void TForm_Save::ControlsToParams() {
  if (!AttachedPixoIO) return;
  ReadControls();
  // Without a project the file gets 72 dpi.
  const int32_t dx = CurProject ? CurProject->userxpixperinch : 72;
  const int32_t dy = CurProject ? CurProject->userypixperinch : 72;
  const int32_t before = OnFileImageIndex();
  const int32_t id = AttachedFilterIndex;
  // The result says whether this type and colour choice keep an alpha channel. RefreshTestFile
  // takes one of two quite different ways by it, and DoSave passes it on.
  fSaveWithAlphaChannel = SaveDlg_ControlsToParams(AttachedFilterIndex, Controls, *AttachedPixoIO->Params(), dx, dy);
  // JPEG 2000 keeps a transparent picture's alpha as a fourth component of its colours.
  if (id == 10 && PictureHasAlpha && AttachedPixoIO->Params()->J2000_ColorSpace() != ioJ2000_GRAYLEV)
    fSaveWithAlphaChannel = true;
  // A GIF keeps a transparent picture's fully transparent pixels as its transparent colour, and
  // says where the partly transparent ones are cut.
  const bool gif = id == 3;
  if (gif) fSaveWithAlphaChannel = PictureHasAlpha;
  // The label needs a picture with transparency. It then appears when the alpha is lost, and for a
  // GIF in any case, since that keeps fully transparent pixels but not half transparent ones.
  Label_Flatten->setVisible(PictureHasAlpha && (!fSaveWithAlphaChannel || gif));
  Label_Flatten->setText(QString::fromStdString(
      gif ? SaveDlg_GifAlphaCutText(true) + "."
          : "This type and colour choice hold no transparency: the picture will be flattened onto " + FlattenBackdrop + "."));
  ShowColourLoss();
  ShowMetadataLoss();
  // For these types the file to be overwritten may hold several pictures. It is read again only
  // when another one was chosen, as loading can take long.
  if ((id == 3 || id == 7 || id == 12) && FileExists(AttachedFileName_Complete) && before != ChosenImageIndex())
    RefreshOverwritePreview();
}

// A valid future means that the count is still running, and the label stays hidden. The timer
// calls this again when the result is there; changed options call it through ControlsToParams.
void TForm_Save::ShowColourLoss() {
  // Said once the picture's colours are counted.
  const std::string loss =
      fColoursCounting.valid() ? std::string() : SaveDlg_ColourLoss(AttachedFilterIndex, *AttachedPixoIO->Params(), fPictureColours);
  Label_ColourLoss->setVisible(!loss.empty());
  Label_ColourLoss->setText(QString::fromStdString("This type and colour choice hold " + loss +
                                                   ": the picture's colours will be reduced to them."));
}

// Lists what the target type cannot store. The work is done on a copy of the parameters, so that
// clearing the profile below does not take it from the real save.
void TForm_Save::ShowMetadataLoss() {
  // As the save will write it: the name's type, the photo's metadata, and its profile only where the
  // save keeps one (a picture with alpha goes with the profile it has).
  TIOParamsVals p(nullptr);
  p.Assign(*AttachedPixoIO->Params());
  const std::shared_ptr<TPixoIO> metadata = CurProject ? CurProject->Metadata : nullptr;
  // The profile is dropped when no alpha is saved and the project's metadata does not keep one
  // either; otherwise the warning would name a profile the save does not write.
  if (!fSaveWithAlphaChannel && !(metadata && IO_MetadataKeepsICC(*metadata))) p.InputICCProfile()->Clear();
  // A JPEG 2000 code stream has no boxes: it holds none of it.
  const bool codeStream = AttachedFilterIndex == 10 && PxAnsiUpperCase(AttachedFileExt) != ".JP2";
  std::vector<std::string> left = IO_MetadataTheTypeLeavesOut(p, AttachedFileName_Complete, codeStream);
  // Another program's JPEG segments, and a comment where the type has no place for one.
  if (const std::vector<std::string> jpeg = IO_JpegSegmentsTheTypeLeavesOut(p, AttachedFileName_Complete); !jpeg.empty()) {
    // A comment is named on its own, the other segments together in one entry: from "comment", A
    // and B come "comment" and "JPEG segments of other programs (A, B)".
    std::vector<std::string> segments;
    for (const std::string& s : jpeg)
      if (s == "comment") left.push_back(s);
      else segments.push_back(s);
    if (!segments.empty()) left.push_back("JPEG segments of other programs (" + IO_NamesText(segments, ", ") + ")");
  }
  for (const std::string& box : IO_J2000BoxesTheTypeLeavesOut(p, AttachedFileName_Complete)) left.push_back(box);
  Label_MetadataLoss->setVisible(!left.empty());
  Label_MetadataLoss->setText(QString::fromStdString("This type holds no " + IO_NamesText(left, " or ") +
                                                     ": the file will be written without them."));
}

// Empty in normal use. When a test sets it, it runs on the counting thread before the count
// starts.
std::function<void()> TForm_Save_CountColoursTestHook;

void TForm_Save::CountColours(const TBitmap& Picture) {
  // The pixels of the picture handed over shared, not copied: the count reads them beside the
  // window while the dialog is in use. Not the dialog's own copy: the views and the writers take
  // its rows writable, and a share held meanwhile would have them copy the whole picture first.
  auto picture = std::make_shared<TBitmap>();
  picture->AssignShared(Picture);
  // The task holds the picture by a shared pointer and does not touch the dialog, so it depends on
  // none of its members. The hook is copied in, and setting it later does not affect a count
  // already started. If an earlier count is still running, the assignment waits for it.
  fColoursCounting = std::async(std::launch::async, [picture, hook = TForm_Save_CountColoursTestHook] {
    if (hook) hook();
    return SaveDlg_PictureColours(*picture);
  });
  // Forgets the numbers of the previous picture, so no warning is made from them.
  fPictureColours = {};
  fColoursTimer->start();
}

// Brings the page in line with the parameters. ReadControls runs first, so that fields which
// SaveDlg_ParamsToControls leaves alone keep the value shown; WriteControls then puts the whole
// set back.
void TForm_Save::ParamsToControls() {
  if (!AttachedPixoIO) return;
  const bool r = ReadingSettings;
  ReadingSettings = true;
  const TIOParamsVals& p = *AttachedPixoIO->Params();
  // The palette grids of GIF and PNG show the colour map the test file got.
  if (AttachedFilterIndex == 3 || AttachedFilterIndex == 5) {
    TPaletteGrid* g = AttachedFilterIndex == 3 ? PaletteGrid_GIF : PaletteGrid_PNG;
    // The written file's own parameters are preferred, because the writer makes the palette. Until
    // one has been read back, the dialog's parameters stand in.
    const TIOParamsVals& m = TestFilePixoIO ? *TestFilePixoIO->Params() : p;
    if (!m.ColorMap() || m.ColorMapCount() <= 0) {
      g->Clear();
    } else {
      // The count comes from a file, so both it and the loop are capped at 256 entries.
      g->SetNumberOfColors(std::min(256, m.ColorMapCount()));
      for (int32_t i = 0; i < std::min(256, m.ColorMapCount()); ++i)
        g->Setonecolor(i, RGB(m.ColorMap()[i].r, m.ColorMap()[i].g, m.ColorMap()[i].b), false);
      // One repaint after the loop serves for all the colours.
      g->update();
    }
  }
  ReadControls();
  SaveDlg_ParamsToControls(AttachedFilterIndex, p, Controls);
  // The writer settles the photometric interpretation by the picture and the colours chosen: the
  // page shows the one the test file got.
  if (AttachedFilterIndex == 7 && TestFilePixoIO && TestFilePixoIO->Params()->TIFF_PhotometInterpret() <= ioTIFF_CIELAB)
    Controls.Tiff_Photometry = TestFilePixoIO->Params()->TIFF_PhotometInterpret();
  WriteControls();
  ReadingSettings = r;
}

// The frame within a GIF or TIFF that the save goes to, counted from 0. With the "Multi" tick off,
// and for all other types, it is the first one.
int32_t TForm_Save::ChosenImageIndex() const {
  switch (AttachedFilterIndex) {
    case 3: return CheckBox_Gif_MultiFrames->isChecked() ? SpinEdit_Gif_ImageIdx->value() : 0;
    case 7: return CheckBox_Tif_MultiPages->isChecked() ? Spinedit_Tiff_ImgIndex->value() : 0;
    default: return 0;
  }
}

// The way of every wired option: controls into parameters, parameters back into controls so that
// settled values show, then a new test file. The first test stops changes made by code, which
// would otherwise start the round again.
void TForm_Save::OptionChanged() {
  if (ReadingSettings) return;
  ControlsToParams();
  ParamsToControls();
  RefreshTestFile();
}

// Needed after Launch, because the ticks' own handlers, which do the same, run only on a click.
void TForm_Save::UpdateImageIndexEdits() {
  Spinedit_Tiff_ImgIndex->setEnabled(CheckBox_Tif_MultiPages->isChecked());
  SpinEdit_Gif_ImageIdx->setEnabled(CheckBox_Gif_MultiFrames->isChecked());
}

// ------------------------------------------------------------------ the test file

void TForm_Save::DeleteTestFile() {
  // A file that is missing or cannot be removed is no reason to disturb the user, so the error is
  // taken and dropped.
  std::error_code ec;
  if (!TestFileName.empty()) fs::remove(TestFileName, ec);
}

// Writes the picture with the current options to a temporary file, reads back what the writer made
// of them and reports the size. It has two ways: a flattened picture with alpha, or the plain
// picture with the photo's metadata.
void TForm_Save::RefreshTestFile() {
  if (ReadingSettings || !AttachedPixoIO) return;
  THourglass busy;
  // Has to come before the new name is set: the extension changes with the type, and the old file
  // would stay behind in the temp folder.
  DeleteTestFile();
  TestFileName = TempFolder + "%temp" + AttachedFileExt;
  TestFileWritten = false;
  // The old results go before the attempt, so a failed write leaves no palette or size of the
  // previous type on show.
  TestFilePixoIO.reset();
  // The figure shown is the file's: none while it is being written.
  FileSizeSaved_KB = 0;
  lab_filesize_after->setText(QStr(SaveDlg_SavedLabel(0, false)));
  // A writer's error is shown and the dialog stays as it was: an exception must not leave a slot.
  try {
    if (fSaveWithAlphaChannel) {
      // The layers are taken here; the flattening, its keeping and the test write run beside the window.
      const bool toFlatten = !fbmpproj_withalpha_Rcd.exists;
      // There are three sources for the picture with alpha: the opaque picture itself, the
      // OnFlattenProject handler, or the project's layers, which are taken here and composed in
      // the long work below.
      std::optional<TLayersForAlpha> layers;
      TBitmap flat;
      if (toFlatten) {
        if (!PictureHasAlpha)
          flat.AssignShared(*AttachedBitmap);  // an opaque picture saved with an alpha channel: itself, opaque all over
        else if (OnFlattenProject)
          OnFlattenProject(flat);
        else
          layers = Project_TakeLayersForAlpha();
      }
      // Written as the real save writes it, so the size shown is the size saved.
      const bool testWrite = AttachedFilterIndex == 3 || AttachedFilterIndex == 5 || AttachedFilterIndex == 7 ||
                             AttachedFilterIndex == 9 || AttachedFilterIndex == 10 || AttachedFilterIndex == 12;
      // Filled once and then reused: after the first round a changed option only loads the bitmap
      // from this stream.
      TMemoryStream& kept = *fbmpproj_withalpha_Rcd.SaveBMPStream_withalpha;
      LongWork_Run([&] {
        if (toFlatten) {
          if (layers) {
            Project_ComposeLayersWithAlpha(*layers, flat);
          } else if (!PictureHasAlpha) {
            // An opaque picture is brought to 24 bits first and then given an alpha channel.
            flat.SetPixelFormat(pf24bit);
            Bitmap_AddAlpha(flat, AlphaConst, 0, 0);
          }
          kept.Clear();
          IO_SaveBitmapToStream(flat, kept);
          // Set last, so that an exception while composing or storing leaves it off and the next
          // refresh tries again.
          fbmpproj_withalpha_Rcd.exists = true;
        }
        // For the remaining types no test file is written. None exists then, so TestFileWritten
        // becomes false below.
        if (!testWrite) return;
        TBitmap withAlpha;
        // Saving leaves the stream at its end; loading has to start at the beginning.
        kept.SetPosition(0);
        // A fresh copy for each write, so cutting the alpha for a GIF does not spoil the kept
        // picture for other types.
        IO_LoadBitmapFromStream(withAlpha, kept);
        if (AttachedFilterIndex == 3) IO_CutAlphaAtHalf(withAlpha);
        IO_SavePictureWithParams(withAlpha, *AttachedPixoIO, TestFileName);
      });
    } else {
      // The test file is written from a copy and read back apart: what a format cannot hold, or
      // what the test write leaves out (the profile), stays in the parameters the real save gets.
      auto test = TPixoIO::CreateFromBitmap(static_cast<TBitmap*>(nullptr));
      test->AssignParams(*AttachedPixoIO);
      // Read back beside the window too: a large file's parameters may take reading through it.
      std::unique_ptr<TPixoIO> back;
      // The profile goes with the test file where the real save keeps it: the size shown is the file's.
      const std::shared_ptr<TPixoIO> metadata = CurProject ? CurProject->Metadata : nullptr;
      LongWork_Run([&] {
        IO_SavePhotoWithMetadata(*AttachedBitmap, TestFileName, *test, metadata.get());
        // The writer may return without a file; reading parameters from it would be pointless.
        if (!FileExists(TestFileName)) return;
        back = TPixoIO::CreateFromBitmap(static_cast<TBitmap*>(nullptr));
        back->ParamsFromFile(TestFileName);
      });
      // Handed over after the long work has ended, so the dialog does not see a half-read object.
      // On the alpha way it stays null, and ParamsToControls falls back on the dialog's own
      // parameters.
      TestFilePixoIO = std::move(back);
    }
    // The file on disk decides, not the absence of an exception.
    TestFileWritten = FileExists(TestFileName);
  } catch (const std::exception& E) {
    TestFileWritten = false;
    Dialogs_Ask(OnAsk, std::string("The test file could not be written: ") + E.what(), mtError, MsgDlgButtons({mbOK}));
  }
  // Runs after a failure as well: the palette grid and the photometric choice follow the file just
  // written, or the parameters if there is none.
  ParamsToControls();
  // In units of 1024 bytes, with the fraction kept: 1536 bytes are 1.5.
  FileSizeSaved_KB = TestFileWritten ? static_cast<double>(GetFileSize64(TestFileName)) / 1024.0 : 0;
  if (OnTestFileSaved) OnTestFileSaved(this);
}

// ------------------------------------------------------------------ names, folders, filters

std::string TForm_Save::CurrentFolder() const {
  // The root of the file list is the one place where the current folder is held, and it ends in a
  // slash here. Code that needs the parent has to cut the slash off first.
  return WithSlash(fFileModel->rootPath().toStdString());
}

// Shows a folder in both the list and the tree and renews the full file name. An empty or vanished
// folder leaves all as it is; the history is up to the caller.
void TForm_Save::BrowseTo(const std::string& Folder) {
  if (Folder.empty() || !FolderExists(Folder)) return;
  const QString f = QString::fromStdString(Folder);
  PTShellList1->setRootIndex(fFileModel->setRootPath(f));
  const bool r = ReadingSettings;
  // Selecting the folder in the tree raises currentChanged, which would otherwise browse a second
  // time and add a history entry.
  ReadingSettings = true;
  DirTree->setCurrentIndex(fDirModel->index(f));
  ReadingSettings = r;
  // The complete name contains the folder. If the caller itself had ReadingSettings on, this call
  // returns at once and the caller has to repeat it.
  UpdateFileName();
}

// Derives the type from the list, the extension from the type and the full path from folder and
// name, then refreshes what hangs on them: the label, the file filter and the preview of an
// existing file.
void TForm_Save::UpdateFileName() {
  if (ReadingSettings) return;
  const int32_t entry = ComboBox_FileExtensions->currentIndex();
  if (entry >= 0) AttachedFilterIndex = SaveDlg_Type(entry).FormatId;
  AttachedFileExt = SaveDlg_Extension(AttachedFilterIndex, CB_JP2_FileType->currentIndex());
  // A whole path typed into the name box names its own folder, as in any file dialog.
  std::string typed = Edit_Name->text().toStdString();
  std::string folder = CurrentFolder();
  // "/tmp/x.png" gives the folder "/tmp/" and the name "x.png", without browsing there. If the
  // folder does not exist, the text stays whole.
  if (!typed.empty() && typed.front() == '/') {
    const fs::path p(typed);
    if (FolderExists(p.parent_path().string())) {
      folder = WithSlash(p.parent_path().string());
      typed = p.filename().string();
    }
  }
  AttachedFileName = SaveDlg_NameWithExtension(typed, AttachedFileExt);
  // A typed extension of the type is kept, and the file is written as it names: a JPEG 2000 name
  // chooses its kind (".jp2" the file, the others the code stream).
  const std::string kept = PxExtractFileExt(AttachedFileName, true);
  // Compared without regard to case, so "a.PNG" is no different extension. A real difference means
  // that another extension of the same type was typed, and that one is used from here on.
  if (PxAnsiUpperCase(kept) != PxAnsiUpperCase(AttachedFileExt)) {
    AttachedFileExt = kept;
    const int kind = PxAnsiUpperCase(kept) == ".JP2" ? 0 : 1;
    if (AttachedFilterIndex == 10 && CB_JP2_FileType->currentIndex() != kind) {
      {
        // The box's own handler would cut off the very extension that was just typed.
        const QSignalBlocker quiet(CB_JP2_FileType);
        CB_JP2_FileType->setCurrentIndex(kind);
      }
      // The kind of JPEG 2000 has changed under the test file, so its size and picture are made
      // anew.
      RefreshTestFile();
    }
  }
  AttachedFileName_Complete = folder + AttachedFileName;
  CompleteLabel->setText(QString::fromStdString(AttachedFileName_Complete));
  Edit_Name->setToolTip(CompleteLabel->text());
  ApplyTypeFilter();
  RefreshOverwritePreview();
}

// Turns the masks of the type, parted by semicolons, into filters for the list, each in small and
// in capital letters: "*.jpg" gives "*.jpg" and "*.JPG". An empty set of masks leaves the list
// unfiltered.
void TForm_Save::ApplyTypeFilter() {
  const std::string masks = SaveDlg_TypeFilter(ToolButton_Filter->isChecked(), AttachedFilterIndex);
  QStringList filters;
  for (const QString& m : QString::fromStdString(masks).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    filters << m.toLower() << m.toUpper();
  }
  fFileModel->setNameFilters(filters);
}

// All pages stay in the tab control and the others are hidden, so their controls keep their
// values.
void TForm_Save::ShowOptionsPage() {
  const QString page = QString::fromStdString(SaveDlg_PageOfFormat(AttachedFilterIndex));
  int shown = -1;
  for (int i = 0; i < PageControl_Options->count(); ++i) {
    const bool on = PageControl_Options->tabText(i) == page;
    PageControl_Options->setTabVisible(i, on);
    if (on) shown = i;
  }
  // If no caption matches, shown is still -1 and there is no page to select.
  if (shown >= 0) PageControl_Options->setCurrentIndex(shown);
}

// UpdateFileName goes first because it sets AttachedFilterIndex, on which the other four steps
// work.
void TForm_Save::ComboBox_FileExtensionsClick() {
  UpdateFileName();
  ShowOptionsPage();
  ControlsToParams();
  ParamsToControls();
  RefreshTestFile();
}

// Shows the file that a save would replace: its name, date, size and picture. It runs whenever the
// name, the folder or the chosen frame changes, and again after a save.
void TForm_Save::RefreshOverwritePreview() {
  const std::string& target = AttachedFileName_Complete;
  if (target.empty() || !FileExists(target)) {
    Panel_Overwrite_Info->hide();
    PageControl_Preview->setTabVisible(1, false);
    Label_OnFile_Size1->hide();
    for (QLabel* l : {Label_IsOverwrite, Label_OnFile_Name, Label_OnFile_Date, Label_OnFile_Size, Label_Onfile_ImgIdx})
      l->clear();
    PixoView_OverWriteImage->ClearLayers();
    // -1 stands for no frame on show.
    fOnFileIndex = -1;
    return;
  }
  Panel_Overwrite_Info->show();
  PageControl_Preview->setTabVisible(1, true);
  Label_OnFile_Size1->show();
  Label_IsOverwrite->setText(QStringLiteral("Overwrite:"));
  Label_OnFile_Name->setText(QString::fromStdString(AttachedFileName));
  const auto when = GetFileDateTime(target);
  Label_OnFile_Date->setText(QLocale().toString(
      QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count()).date(),
      QLocale::ShortFormat));
  // Rounded to whole units of 1024 bytes, halves to the even number: 1536 bytes give 2 Kb, and
  // 2560 bytes, which are 2.5, give 2 Kb as well.
  const std::string size = std::to_string(static_cast<int64_t>(std::nearbyint(GetFileSize64(target) / 1024.0))) + " Kb";
  Label_OnFile_Size->setText(QString::fromStdString(size));
  Label_OnFile_Size1->setText(QString::fromStdString("On File: " + size));
  PixoView_OverWriteImage->ClearLayers();
  const int32_t index = ChosenImageIndex();
  fOnFileIndex = index;
  int32_t count = 0;
  const std::string ext = ExtOf(target);
  // Judged by the extension of the existing file. Only for these two types are the pictures in it
  // counted by reading it.
  if (FileFormat_IsExtension(ext, 3, false) || FileFormat_IsExtension(ext, 7, false)) {
    try {
      auto io = TPixoIO::CreateFromBitmap(static_cast<TBitmap*>(nullptr));
      io->ParamsFromFile(target);
      count = io->Params()->ImageCount();
    } catch (const std::exception&) {
      // A damaged file counts as having no frames; it is then tried as a single picture.
      count = 0;
    }
  } else if (FileFormat_IsExtension(ext, 12, false)) {
    count = 16;
  }
  // With several frames the index counts from 0: a GIF with 3 of them shows a picture for 0 to 2,
  // while for 5 just the label is set and the view stays empty.
  Label_Onfile_ImgIdx->setText(QString::fromStdString(SaveDlg_FrameLabel(count ? index : 0, count)));
  if (count == 0 || index < count)
    if (auto px = LoadForView(target, count ? index : 0)) PixoView_OverWriteImage->AddLayer(std::move(px));
  LayoutOnFileView();
}

// Called when a file has been loaded and when the window is resized. Without a picture in the view
// there is nothing to do.
void TForm_Save::LayoutOnFileView() {
  TPxBitmap* shown = PixoView_OverWriteImage->ViewPxBitmap();
  TPxBitmap* saved = PixoView1->ViewPxBitmap();
  if (!shown) return;
  // The file's picture at the zoom of the "Saved" view, scaled to the same width, at most 100 %.
  const double ratio = saved && shown->Width() > 0 ? std::max(1.0, static_cast<double>(saved->Width()) / shown->Width()) : 1.0;
  // Say the saved picture is 2000 wide and the file's 1000: at a zoom of 30 the file gets 60, and
  // at 80 it gets 100 instead of 160. The ratio is at least 1, so a larger file is not zoomed
  // further out.
  PixoView_OverWriteImage->SetZoom(std::min(100.0, PixoView1->Zoom() * ratio));
}

// Carries zoom and position from the view the user moved to the other two. Setting them raises
// OnViewChange there, and the flag stops those calls from coming back here.
void TForm_Save::SyncPreviews(TPxPictureView* From) {
  if (ReadingSettings) return;
  ReadingSettings = true;
  for (TPxPictureView* v : {PixoView1, PixoView2, PixoView_OverWriteImage}) {
    if (v == From) continue;
    if (v == PixoView_OverWriteImage) {
      TPxBitmap* a = v->ViewPxBitmap();
      TPxBitmap* b = From->ViewPxBitmap();
      // The file's picture follows only if it has the same size as the one moved; otherwise the
      // same position would show another part, and its zoom is left to LayoutOnFileView.
      if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height()) continue;
    }
    v->SetZoom(From->Zoom());
    v->SetViewXY(From->ViewX(), From->ViewY());
  }
  // Plain false is right here, since the method has returned at the top if the flag was already
  // on.
  ReadingSettings = false;
}

// Snaps to exactly 100 when the rounded zoom says so: 99.6 becomes 100, while 99.4 stays and is
// shown as 99. SetZoom may call back here, but the value is then 100 and it goes no deeper.
void TForm_Save::ZoomChanged(TPxPictureView* From) {
  double z = From->Zoom();
  if (std::nearbyint(z) == 100 && z != 100) {
    z = 100;
    From->SetZoom(z);
  }
  Label_Zoom->setText(QStringLiteral("%1 %").arg(static_cast<int>(std::nearbyint(z))));
}

// ------------------------------------------------------------------ launch, save, settings

void TForm_Save::BuildShortcutMenu() {
  // Built from nothing each time, so it can be called again whenever the favourites change.
  PopupMenu_Shortcuts->clear();
  QAction* last = PopupMenu_Shortcuts->addAction(QStringLiteral("Last Folder"));
  // The folder is read when the entry is clicked, so it is the last one known then and not the one
  // at building time.
  connect(last, &QAction::triggered, this, [this] { BrowseTo(LastFolder_SaveRaster); });
  QMenu* standard = PopupMenu_Shortcuts->addMenu(QStringLiteral("Standard"));
  connect(standard->addAction(QStringLiteral("My Documents")), &QAction::triggered, this,
          [this] { BrowseTo(DocumentsFolder); });
  connect(standard->addAction(QStringLiteral("Desktop")), &QAction::triggered, this, [this] {
    BrowseTo(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString());
  });
  QMenu* fav = PopupMenu_Shortcuts->addMenu(QStringLiteral("Favorites"));
  QAction* add = fav->addAction(QStringLiteral("Add this folder to Favorites"));
  add->setObjectName(QStringLiteral("AddFavorite1"));
  connect(add, &QAction::triggered, this, [this] { AddFavorite1Click(); });
  fav->addSeparator();
  for (int32_t i = 0; i < Favorites.Count(); ++i) {
    // Copied into the handler, as the list may have changed by the time of the click.
    const std::string folder = Favorites.Strings(i);
    connect(fav->addAction(QString::fromStdString(LastName(folder))), &QAction::triggered, this,
            [this, folder] { BrowseTo(folder); });
  }
}

void TForm_Save::AddFavorite1Click() {
  // The newest comes first. LoadSettings reads ten slots, so a favourite pushed beyond the tenth
  // place is not loaded next time.
  Favorites.Insert(0, CurrentFolder());
  BuildShortcutMenu();
}

// Works under ReadingSettings, so the values set here write no test file and build no name.
// PictureHasAlpha has to be right before, as it is passed along to SaveDlg_LoadControls.
void TForm_Save::LoadSettings() {
  const bool r = ReadingSettings;
  ReadingSettings = true;
  Favorites.Clear();
  for (int32_t i = 0; i < 10; ++i) {
    const std::string f = Reg_ReadString(kSection, "Shortcut_Favorite" + std::to_string(i), "");
    // Empty slots are skipped, so the remaining favourites close up.
    if (!f.empty()) Favorites.Add(f);
  }
  const int32_t w = Reg_ReadInteger(kSection, "Dialog_Width", width());
  const int32_t h = Reg_ReadInteger(kSection, "Dialog_Height", height());
  // Never below the minimum size set in the constructor, whatever is stored.
  resize(std::max(600, w), std::max(500, h));
  ToolButton_showTree->setChecked(Reg_ReadBool(kSection, "DirTree_Show", true));
  ToolButton_Filter->setChecked(Reg_ReadBool(kSection, "Filter_Active", true));
  const bool report = Reg_ReadInteger(kSection, "Shell_List_View", 0) != 0;
  // Triggered instead of just ticked, because the handler is what hides or shows the columns.
  for (QAction* a : ToolButton_View->menu()->actions())
    if (a->objectName() == QLatin1String(report ? "menu_ShellView_Report" : "menu_ShellView_List")) a->trigger();
  SaveDlg_LoadControls(Controls, PictureHasAlpha);
  WriteControls();
  ReadingSettings = r;
}

// The controls are read once more before they are stored, so that options whose change did not
// pass through ReadControls, such as the tile sizes, are included.
void TForm_Save::SaveSettings() {
  TRegistryBatch settings;
  for (int32_t i = 0; i < Favorites.Count(); ++i)
    Reg_WriteString(kSection, "Shortcut_Favorite" + std::to_string(i), Favorites.Strings(i));
  Reg_WriteInteger(kSection, "Dialog_Width", width());
  Reg_WriteInteger(kSection, "Dialog_Height", height());
  Reg_WriteInteger(kSection, "Panel_DirTree_Width", DirTree->width());
  Reg_WriteBool(kSection, "DirTree_Show", ToolButton_showTree->isChecked());
  Reg_WriteBool(kSection, "Filter_Active", ToolButton_Filter->isChecked());
  // The second column is hidden in the simple list only, so it tells which view is on.
  Reg_WriteInteger(kSection, "Shell_List_View", PTShellList1->isColumnHidden(1) ? 0 : 1);
  ReadControls();
  SaveDlg_SaveControls(Controls, PictureHasAlpha);
}

// Opens the dialog for one picture. The settings come first; then the picture is copied and the
// window shown, since the test file may take a while; the name, folder and options follow, and the
// first test file is written last. aIo and aBitmap may be null, in which case the parameters or
// the bitmap held already are used.
void TForm_Save::Launch(const std::string& sFileName, const std::string& sFileext, const std::string& sFilePAth,
                        TPixoIO* aIo, TBitmap* aBitmap) {
  LoadSettings();
  AttachedFileName = sFileName;
  AttachedFileName_Complete = WithSlash(sFilePAth) + sFileName;
  AttachedFileExt = sFileext;
  // A .j2k is a bare code stream, the kind this dialog writes as .J2C.
  AttachedFilterIndex = SaveDlg_FormatOfExtension(sFileext);
  if (AttachedFilterIndex == 11) AttachedFilterIndex = 10;
  // The "In Memory" view shows the dialog's copy itself: it lets go of it before the copy changes.
  PixoView2->ClearLayers();
  if (aBitmap) {
    // The copy is made beside the window from the picture as it is now: a large picture takes a
    // while, and the window keeps painting meanwhile.
    TBitmap copy;
    // Shares the pixels for a moment only; the work below makes them its own, so later changes to
    // the caller's picture do not reach the dialog.
    copy.AssignShared(*aBitmap);
    LongWork_Run([&] {
      copy.Bits();  // the pixels of its own, copied here
      if (copy.PixelFormat() != pf24bit) copy.SetPixelFormat(pf24bit);
    });
    // The finished copy is exchanged in one step on the window's thread, after the long work is
    // over.
    AttachedBitmap->SwapPixels(copy);
  }
  CountColours(aBitmap ? *aBitmap : *AttachedBitmap);
  if (aIo) AttachedPixoIO->AssignParams(*aIo);
  BuildShortcutMenu();
  show();
  // The dialog takes the keyboard at once, so the name can be typed without a click.
  raise();
  activateWindow();
  // Lets the window appear and paint before the slow part, but holds back clicks and keys, which
  // would meet a dialog not yet filled in.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  ControlsToParams();  // the stored options override the picture's own
  // The name and the kind are set one after the other. Without the flag each would build a file
  // name from a half-filled dialog and look for a file to overwrite.
  ReadingSettings = true;
  ComboBox_FileExtensions->setCurrentIndex(SaveDlg_EntryOfFormat(AttachedFilterIndex));
  // A JPEG 2000 picture is offered as the kind it is: a JP2 file or a bare code stream.
  if (AttachedFilterIndex == 10) CB_JP2_FileType->setCurrentIndex(PxAnsiUpperCase(sFileext) == ".JP2" ? 0 : 1);
  // Cut at the last dot: "a.b.png" is offered as "a.b", and the type adds the extension again.
  const size_t dot = sFileName.rfind('.');
  Edit_Name->setText(QString::fromStdString(dot == std::string::npos ? sFileName : sFileName.substr(0, dot)));
  ReadingSettings = false;
  BrowseTo(sFilePAth);
  // BrowseTo has done this already if the folder exists; if not, it returned early and the name
  // would not be built without this call.
  UpdateFileName();
  ParamsToControls();
  UpdateImageIndexEdits();
  ShowOptionsPage();
  ApplyTypeFilter();
  // Not a second copy of a picture that may be hundreds of megabytes.
  auto mem = std::make_unique<TPxBitmap>();
  // AttachedBitmap stays the owner and the view looks at its pixels. The layer must therefore go
  // before the bitmap is changed or freed, as is done above and in the destructor.
  mem->EncapsulateTBitmap(AttachedBitmap.get(), false);
  PixoView2->AddLayer(std::move(mem));
  RefreshTestFile();
  Edit_Name->setFocus();
  // With the whole name selected, the first key typed replaces it.
  Edit_Name->selectAll();
}

// Asks before overwriting and then hands the picture, parameters and full path to OnSaveExecuted.
// A handler that throws has its message shown and the dialog stays open; after a successful save
// it stays open too.
void TForm_Save::DoSave() {
  if (FileExists(AttachedFileName_Complete) &&
      Dialogs_Ask(OnAsk, "File already exists (" + AttachedFileName + "), do you want to overwrite it?", mtConfirmation,
                  MsgDlgButtons({mbYes, mbNo})) != mrYes)
    return;
  if (!OnSaveExecuted) return;
  // While this is on, closeEvent refuses. The dialog is deleted on closing, and a close during the
  // handler would take away the objects it is working with.
  fSaving = true;
  TZarvo_Save_AsTiles_rcd tiles;
  // Format 4 is BMP. The tile tick stays set when another type is chosen, so the type has to be
  // tested as well.
  tiles.SaveAsTiles = CheckBox_BMP_Tile->isChecked() && AttachedFilterIndex == 4;
  tiles.Tile_w = IntEdit_Tile_W->value();
  tiles.Tile_h = IntEdit_Tile_H->value();
  try {
    OnSaveExecuted(this, AttachedPixoIO.get(), AttachedBitmap.get(), fSaveWithAlphaChannel, tiles, AttachedFileName_Complete,
                   false);
  } catch (const std::exception& E) {
    // Has to be cleared on this way out too, or the window could no longer be closed.
    fSaving = false;
    Dialogs_Ask(OnAsk, E.what(), mtError, MsgDlgButtons({mbOK}));
    return;
  }
  fSaving = false;
  QPoint pt = PTShellList1->mapToGlobal(PTShellList1->rect().center());
  InputQuery_ShowTimedInfo("Saved", 800, -12345, pt, sp_center);
  QElapsedTimer t;
  t.start();
  // Gives the notice about 200 ms to be painted, with clicks and keys held back, before the next
  // step, which may load a large file.
  while (t.elapsed() < 200) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(10);
  }
  // The target exists now, so the "On File" tab shows the file just written.
  RefreshOverwritePreview();
}

void TForm_Save::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // A spontaneous show, such as after minimising, is no new opening and is not reported.
  if (!Event->spontaneous() && ONChildOpen) ONChildOpen(this);
}

void TForm_Save::closeEvent(QCloseEvent* Event) {
  // Ignoring the event keeps the window open, also when the close came from the Escape key or the
  // "Close" button.
  if (fSaving) {
    Event->ignore();
    return;
  }
  // Settings and listener are served once, even if a listener closes the window again. The
  // settings are saved first, while all the controls still exist.
  if (!fClosing) {
    fClosing = true;
    SaveSettings();
    if (OnChildClose) OnChildClose(this);
  }
  QWidget::closeEvent(Event);
}

void TForm_Save::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // The zoom of the file's picture depends on that of the "Saved" view, so it is worked out again
  // for the new window size.
  LayoutOnFileView();
}
