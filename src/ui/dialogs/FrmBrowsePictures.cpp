/*
 * Shows a floating picture browser in which a folder tree on the left picks the folder and a
 * thumbnail control on the right shows its files. Picking a folder leads to ChangeFolder, which
 * keeps the path in fcurrentfolder and starts or refreshes the browsing; file operations and
 * contact sheets go through a shell and a print processor attached to that control. Opening the
 * chosen pictures is left to the host, which is told through callbacks. The constructor reads the
 * stored settings with ReadingSettings raised, so loading begins only when the window is shown,
 * and closing the window writes the settings back.
 */
#include "FrmBrowsePictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "FrmProgress.h"
#include "SI_PrintPrev_DLG.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browserui/ThumbsBrowserControl.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_types.h"

namespace fs = std::filesystem;

namespace {

// Shared by the reading and the writing of the settings; if it changes, the values stored so far
// are no longer found.
const char* kSection = "TFormBrowsePictures";
// Bounds both the numbered slots in the settings and the length of the list in memory, so the two
// cannot drift apart.
constexpr int kMaxFavorites = 10;

// Used when no folder has been stored yet. The home folder stands in where the system names no
// pictures folder, and the separator is added so that the result has the same form as the paths
// ChangeFolder keeps.
std::string DefaultBrowseFolder() {
  QString p = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (p.isEmpty()) p = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  return TB_IncludeTrailingBackslash(p.toStdString());
}

// Gives the short name for the label and the favorites menu. Trailing slashes go first, since
// otherwise nothing would follow the last one: "/data/Pictures/" becomes "/data/Pictures" and then
// "Pictures".
std::string LastPathElement(const std::string& Folder) {
  std::string f = Folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  const size_t p = f.find_last_of('/');
  // A name without a slash is returned whole. The root needs its own test, because cutting after
  // its only slash would leave nothing to show.
  return p == std::string::npos || f == "/" ? f : f.substr(p + 1);
}

}  // namespace

// The table follows the order of the entries in ComboBox_Sortby, so both must be changed together.
// Index 2, "File Date >", gives stDateA; an index outside the table, such as the -1 of a box with
// no choice, gives stNameA.
TTB_Browser_SortType BrowsePictures_SortTypeOfIndex(int32_t Index) {
  static const TTB_Browser_SortType t[] = {stNameNaturalA, stNameNaturalD, stDateA,     stDateD,
                                           stSizeA,        stSizeD,        stFileTypeA, stFileTypeD};
  // The 8 is the length of the table above and has to grow with it.
  return Index >= 0 && Index < 8 ? t[Index] : stNameA;
}

// Matches the start of the name only: "IMG" accepts "IMG_0042.jpg", while "0042" does not. Names
// shorter than the search text are turned down before the cut, and an empty search accepts all
// names, which is how clearing the box brings the thumbs back.
bool BrowsePictures_SearchAccepts(const std::string& ShortName, const std::string& SearchText) {
  if (SearchText.empty()) return true;
  if (ShortName.size() < SearchText.size()) return false;
  return TB_SameText(ShortName.substr(0, SearchText.size()), SearchText);
}

// Builds the window from top to bottom, then the processors, the menus and the connections, and
// reads the settings last because that step uses all of them. The window has no frame of its own,
// so moving and closing it depend on the caption bar made here.
TFormBrowsePictures::TFormBrowsePictures(QWidget* Parent) : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormBrowsePictures"));
  setWindowTitle(QStringLiteral("Browse Pictures"));
  resize(827, 571);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);

  // Caption bar: drags the window, with a close button.
  Panel_MoveForm = new QWidget(this);
  Panel_MoveForm->setObjectName(QStringLiteral("Panel_MoveForm"));
  Panel_MoveForm->setFixedHeight(22);
  Panel_MoveForm->setAutoFillBackground(true);
  QPalette pal = Panel_MoveForm->palette();
  pal.setColor(QPalette::Window, palette().color(QPalette::Highlight));
  pal.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
  Panel_MoveForm->setPalette(pal);
  auto* cap = new QHBoxLayout(Panel_MoveForm);
  cap->setContentsMargins(6, 0, 2, 0);
  cap->addWidget(new QLabel(QStringLiteral("Browse Pictures"), Panel_MoveForm), 1);
  SpeedButton_Close = new QToolButton(Panel_MoveForm);
  SpeedButton_Close->setObjectName(QStringLiteral("SpeedButton_Close"));
  SpeedButton_Close->setText(QStringLiteral("x"));
  SpeedButton_Close->setAutoRaise(true);
  cap->addWidget(SpeedButton_Close);
  // Sends the panel's mouse events through eventFilter, which does the dragging that a frameless
  // window does not get from the system.
  Panel_MoveForm->installEventFilter(this);
  root->addWidget(Panel_MoveForm);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setChildrenCollapsible(false);
  root->addWidget(Splitter1, 1);

  // Left: the folder tree.
  auto* left = new QWidget(Splitter1);
  auto* ll = new QVBoxLayout(left);
  ll->setContentsMargins(0, 0, 0, 0);
  auto* fl = new QHBoxLayout;
  Label_FolderName = new QLabel(left);
  Label_FolderName->setObjectName(QStringLiteral("Label_FolderName"));
  Label_FolderName->setMinimumWidth(40);
  Image2 = new QToolButton(left);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setText(QStringLiteral("\u2605"));
  Image2->setToolTip(QStringLiteral("Predefined Folders"));
  fl->addWidget(Label_FolderName, 1);
  fl->addWidget(Image2);
  ll->addLayout(fl);
  LMDShellFolder1 = new QFileSystemModel(this);
  // Lists folders and drives but no files; without NoDotAndDotDot each folder would also show "."
  // and "..".
  LMDShellFolder1->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  // The model fills itself only after a root path is set; "/" makes the whole file system
  // reachable.
  LMDShellFolder1->setRootPath(QStringLiteral("/"));
  ShellTree1 = new QTreeView(left);
  ShellTree1->setObjectName(QStringLiteral("ShellTree1"));
  ShellTree1->setModel(LMDShellFolder1);
  // Column 0 is the name; the model's other columns would only take width from it.
  for (int c = 1; c < LMDShellFolder1->columnCount(); ++c) ShellTree1->hideColumn(c);
  ShellTree1->header()->hide();
  ll->addWidget(ShellTree1, 1);

  // Right: the options and the thumbs.
  auto* right = new QWidget(Splitter1);
  auto* rl = new QVBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  auto* opts = new QHBoxLayout;
  opts->addWidget(new QLabel(QStringLiteral("Thumb Size:"), right));
  LSlider1 = new QSlider(Qt::Horizontal, right);
  LSlider1->setObjectName(QStringLiteral("LSlider1"));
  // This range also decides which stored thumb size ReadBrowseSettings accepts.
  LSlider1->setRange(80, 200);
  LSlider1->setValue(100);
  LSlider1->setMaximumWidth(110);
  opts->addWidget(LSlider1);
  opts->addWidget(new QLabel(QStringLiteral("Sort by"), right));
  ComboBox_Sortby = new QComboBox(right);
  ComboBox_Sortby->setObjectName(QStringLiteral("ComboBox_Sortby"));
  // The position of an entry is what counts: it selects the sort type in
  // BrowsePictures_SortTypeOfIndex and is stored as "Sortby". Moving an entry would therefore also
  // change the meaning of values already stored.
  ComboBox_Sortby->addItems({"File Name >", "File Name <", "File Date >", "File Date <", "File Size >", "File Size <",
                             "File Type >", "File Type <"});
  opts->addWidget(ComboBox_Sortby);
  opts->addWidget(new QLabel(QStringLiteral("Filter by"), right));
  ComboBox_Filter = new QComboBox(right);
  ComboBox_Filter->setObjectName(QStringLiteral("ComboBox_Filter"));
  // These texts are more than labels: ApplyFilterChoice hands the chosen one to the control
  // unchanged as its filter.
  ComboBox_Filter->addItems({"*.*", "*.bmp", "*.jpg", "*.gif", "*.png", "*.tif", "*.psd", "[RAW FILES]"});
  opts->addWidget(ComboBox_Filter);
  opts->addStretch(1);
  rl->addLayout(opts);
  auto* opts2 = new QHBoxLayout;
  opts2->addWidget(new QLabel(QStringLiteral("Show:"), right));
  CheckBox_Name = new QCheckBox(QStringLiteral("Name"), right);
  CheckBox_Orientation = new QCheckBox(QStringLiteral("Orientation"), right);
  CheckBox_Date = new QCheckBox(QStringLiteral("Date"), right);
  CheckBox_Size = new QCheckBox(QStringLiteral("Size"), right);
  CheckBox_Name->setObjectName(QStringLiteral("CheckBox_Name"));
  CheckBox_Orientation->setObjectName(QStringLiteral("CheckBox_Orientation"));
  CheckBox_Orientation->setToolTip(
      QStringLiteral("Shows each thumb's turn buttons: mark files with them, then \"Rotate Marked Files\" turns them"));
  CheckBox_Date->setObjectName(QStringLiteral("CheckBox_Date"));
  CheckBox_Size->setObjectName(QStringLiteral("CheckBox_Size"));
  // The ticks set here double as the defaults ReadBrowseSettings uses where nothing is stored.
  CheckBox_Name->setChecked(true);
  CheckBox_Date->setChecked(true);
  for (QCheckBox* c : {CheckBox_Name, CheckBox_Orientation, CheckBox_Date, CheckBox_Size}) opts2->addWidget(c);
  opts2->addSpacing(16);
  opts2->addWidget(new QLabel(QStringLiteral("Search Files"), right));
  Edit_search = new QLineEdit(right);
  Edit_search->setObjectName(QStringLiteral("Edit_search"));
  opts2->addWidget(Edit_search);
  Button_Reset = new QPushButton(QStringLiteral("Reset"), right);
  Button_Reset->setObjectName(QStringLiteral("Button_Reset"));
  opts2->addWidget(Button_Reset);
  opts2->addStretch(1);
  rl->addLayout(opts2);

  ThumbsBrowser1 = new TThumbsBrowserControl(right);
  ThumbsBrowser1->setObjectName(QStringLiteral("ThumbsBrowser1"));
  ThumbsBrowser1->SetEnable_MoveThumbs(true);
  ThumbsBrowser1->SetBrowsingOrientation(tbo_vert);
  ThumbsBrowser1->SetDragScrollInterval(500);
  ThumbsBrowser1->SetFolderThumbs(false);
  ThumbsBrowser1->SetFolderNavigation(false);
  ThumbsBrowser1->SetBackgroundColor(0xFFFFFF);
  ThumbsBrowser1->SetMultiSelect(true);
  // Holds only until the end of the constructor, where ReadBrowseSettings applies the slider's
  // value instead.
  ThumbsBrowser1->SetThumbSize(80);
  ThumbsBrowser1->SetBuffer_ThumbSize(180);
  ThumbsBrowser1->SetThumbsFrameSize(3);
  {
    const QColor t = palette().color(QPalette::WindowText);
    // TColor keeps red in the lowest byte, the reverse of the usual RRGGBB notation: red 255,
    // green 128, blue 0 gives 0x0080FF. The literals in the next call are to be read the same way.
    const TColor text = static_cast<TColor>(t.red() | (t.green() << 8) | (t.blue() << 16));
    ThumbsBrowser1->ThumbsSetColors(0xFFFFFF, 0xFFFFFF, text, text, 0xE9E1D8, 0x3EB5F4);
  }
  ThumbsBrowser1->SetThumbsSpacing(3);
  ThumbsBrowser1->SetResampleMethod(rfLanczos3);
  ThumbsBrowser1->SetDisplayMethod(rfBilinear);
  ThumbsBrowser1->SetShowCaptions(true);
  ThumbsBrowser1->SetThumbCaption_Settings(cap_ShowFileName | cap_ShowDateTime);
  ThumbsBrowser1->SetShowCheckBoxes(false);
  ThumbsBrowser1->SetShowRotateButtons(false);
  ThumbsBrowser1->SetShowInfoButton(true);
  ThumbsBrowser1->OnThumbInfoClicked = [this](TThumbEx* t, int32_t) { ThumbsBrowser1->ShowInfo(t); };
  // A starting value only. ApplySortChoice, run by ReadBrowseSettings, replaces it with the sort
  // type of the selected entry.
  ThumbsBrowser1->SetSortType(stNameA);
  ThumbsBrowser1->Font()->SetName(GetMenuFontName());
  ThumbsBrowser1->Font()->SetStyle(ThumbsBrowser1->Font()->Style() | fsBold);
  // Without this policy the control would not emit customContextMenuRequested, and PopupMenu1
  // would not open.
  ThumbsBrowser1->setContextMenuPolicy(Qt::CustomContextMenu);
  rl->addWidget(ThumbsBrowser1, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  Button_Load = new QPushButton(QStringLiteral("Load"), this);
  Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
  Button_Load->setObjectName(QStringLiteral("Button_Load"));
  bottom->addWidget(Button_Cancel);
  bottom->addWidget(Button_Load);
  root->addLayout(bottom);
  Splitter1->setSizes({220, 600});

  // The cache of thumbnails lives in the program's temporary root folder.
  ThumbsBrowser1->SetDBLocation(TB_IncludeTrailingBackslash(TempRootFolder.empty() ? fs::temp_directory_path().string() : TempRootFolder));
  ThumbsBrowser1->SetDBTableName("Zl7_Thumbs");
  ThumbsBrowser1->SetDBActive(true);

  // The form owns the processor, while the control it works on belongs to the widget tree; the
  // destructor has to part them for that reason.
  ThumbsBrowserShellProcessor1 = std::make_unique<TThumbsBrowserShellProcessor>();
  ThumbsBrowserShellProcessor1->SetAttachedBrowser(ThumbsBrowser1);
  ThumbsBrowserShellProcessor1->OnProgress = [this](TObject* s, int32_t d) { BrowseProgress(s, d); };
  ThumbsBrowserShellProcessor1->OnConfirm = [this](const std::string& q) {
    return Dialogs_Ask(OnAsk, q, mtConfirmation, MsgDlgButtons({mbYes, mbNo})) == mrYes;
  };
  ThumbsBrowserShellProcessor1->OnConflict = [this](const std::string& Src, const std::string& Dst) {
    const int32_t r = Dialogs_Ask(OnAsk,
                                  "\"" + TB_ExtractFileName(Dst) + "\" exists already.\nReplace it with \"" + Src +
                                      "\"?\n(Yes: replace, No: skip, Ignore: keep both)",
                                  mtConfirmation, MsgDlgButtons({mbYes, mbNo, mbIgnore, mbCancel}));
    // Closing the box or answering No falls through to ca_Skip, so an existing file is replaced
    // only on a clear Yes.
    return r == mrYes ? ca_Replace : r == mrIgnore ? ca_KeepBoth : r == mrCancel ? ca_Cancel : ca_Skip;
  };
  ThumbsBrowserShellProcessor1->OnError = [this](const std::string& f, const std::string& why) {
    Message(f + ": " + why);
  };
  ThumbsBrowserShellProcessor1->OnMessage = [this](const std::string& m) { Message(m); };
  // Remembers whether there is something to paste; UpdatePopupStates reads the flag to enable
  // Menu_Paste.
  ThumbsBrowserShellProcessor1->OnClipBoardChanged = [this](bool& has, TObject*) { fClipboardHasFiles = has; };
  // Called after the handlers are in place, so that whatever it raises already reaches them.
  ThumbsBrowserShellProcessor1->Loaded();
  ThumbsBrowserPrintProcessor1 = std::make_unique<TThumbsBrowserPrintProcessor>();
  // The print processor gets at the thumbs by way of the shell processor and holds a plain pointer
  // to it, so the shell processor must stay alive while printing is possible.
  ThumbsBrowserPrintProcessor1->SetAttachedShellProcessor(ThumbsBrowserShellProcessor1.get());
  ThumbsBrowserPrintProcessor1->OnProgress = [this](TObject* s, int32_t d) { BrowseProgress(s, d); };

  // Project files show their pictures.
  ThumbsBrowser1->SetAllowCustomformat_ExternalReader(true);
  // The project format is registered only if its reader has been set; otherwise project files get
  // no reader here.
  if (IO_ThumbFormat_ZLP.ReaderFunction) ThumbsBrowser1->AddCustomFileFormatRead(IO_ThumbFormat_ZLP);

  // Popup menus.
  PopupMenu1 = new QMenu(this);
  // The action is stored in the menu and the connection is tied to the form, so neither outlives
  // its owner. The callback is copied into the connection, which is why lambdas local to the
  // constructor can be passed.
  auto add = [this](QMenu* m, const char* name, const char* text, std::function<void()> f) {
    QAction* a = m->addAction(QString::fromUtf8(text));
    a->setObjectName(QString::fromUtf8(name));
    connect(a, &QAction::triggered, this, [f] { f(); });
    return a;
  };
  // Lets the menu lambdas capture the control by value. The pointer stays good because the control
  // is not replaced during the life of the form.
  TThumbsBrowserControl* b = ThumbsBrowser1;
  // The order matters: the cached thumbnails go first, then the shown ones, so that the refresh
  // has to make them anew. The paths are kept, as RefreshFiles needs to know where to look.
  Menu_Recreate = add(PopupMenu1, "Menu_Recreate", "Recreate Thumbnails", [b] {
    b->CleanDatabase(false, true);
    b->ClearThumbs(false);
    b->RefreshFiles();
  });
  Menu_Refresh = add(PopupMenu1, "Menu_Refresh", "Refresh Files", [b] { b->RefreshFiles(); });
  // fcurrentfolder is read when the entry is chosen, not when the menu is built.
  Menu_Recursive = add(PopupMenu1, "Menu_Recursive", "Browse this Folder Recursively",
                       [this, b] { b->StartBrowsingRecursively(fcurrentfolder); });
  PopupMenu1->addSeparator();
  Menu_SelectAll = add(PopupMenu1, "Menu_SelectAll", "Select All", [b] { b->SelectAllThumbs(); });
  Menu_DeselectAll = add(PopupMenu1, "Menu_DeselectAll", "Deselect All", [b] { b->DeselectAllThumbs(); });
  PopupMenu1->addSeparator();
  // Uses the same callback as the Load button and a double click, so all three behave alike.
  Menu_LoadProject = add(PopupMenu1, "Menu_LoadProject", "Load as New Project", [this] {
    if (OnAcceptPictures) OnAcceptPictures(this);
  });
  Menu_LoadLayer = add(PopupMenu1, "Menu_LoadLayer", "Load as Layer in Current Project", [this] {
    if (OnImportLayers) OnImportLayers(this);
  });
  Menu_LoadObject = add(PopupMenu1, "Menu_LoadObject", "Load as Object", [this] {
    if (OnImportObjects) OnImportObjects(this);
  });
  PopupMenu1->addSeparator();
  Menu_Copy = add(PopupMenu1, "Menu_Copy", "Copy Selected Files",
                  [this] { ThumbsBrowserShellProcessor1->SH_OP_Copy_TO_ClipBoard(omPickSelected, IfNo_condition); });
  Menu_Paste = add(PopupMenu1, "Menu_Paste", "Paste Files", [this, b] {
    ThumbsBrowserShellProcessor1->SH_OP_Paste_FromClipboardToFolder(fcurrentfolder);
    b->RefreshFiles();
  });
  // The count is taken at the moment of the click, and any answer but Yes leaves the files alone.
  Menu_Delete = add(PopupMenu1, "Menu_Delete", "Delete Selected Files", [this, b] {
    if (Dialogs_Ask(OnAsk, "Send " + std::to_string(b->SelectedCount()) + " files to the Recycle Bin?", mtConfirmation,
                    MsgDlgButtons({mbYes, mbNo})) != mrYes)
      return;
    ThumbsBrowserShellProcessor1->SH_OP_RecycletoBin(omPickSelected, IfNo_condition);
    b->RefreshFiles();
  });
  Menu_Convert = PopupMenu1->addMenu(QStringLiteral("Convert (Make Copy) Selected Files to"));
  Menu_Convert->menuAction()->setObjectName(QStringLiteral("Menu_Convert"));
  for (const char* e : {"BMP", "GIF", "JPG", "PNG", "TIF"}) {
    const std::string ext = "." + TB_ExtWithoutDot(std::string(".") + e, false);
    std::string lower = ext;
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The extension is captured by value, as it ends with this turn of the loop. The temporary
    // object name lasts until the call returns, and add has copied it into a QString by then.
    add(Menu_Convert, (std::string("Menu_Convert_") + e).c_str(), e, [this, lower] { ConvertSelected(lower); });
  }
  PopupMenu1->addSeparator();
  Menu_Print = add(PopupMenu1, "Menu_Print", "Print Files..", [this] { PrintFiles(); });
  // Works on the files marked with the turn buttons, not on the selected ones.
  Menu_Rotate = add(PopupMenu1, "Menu_Rotate", "Rotate Marked Files", [this, b] {
    ThumbsBrowserShellProcessor1->SH_OP_Rotate(omPickRotated, IfNo_condition);
    b->RefreshFiles();
  });
  // A QMenu hides the tooltips of its actions by default; the hint UpdatePopupStates puts on the
  // disabled Menu_Rotate would not be seen.
  PopupMenu1->setToolTipsVisible(true);

  PopupMenu_Shortcuts = new QMenu(this);
  add(PopupMenu_Shortcuts, "Menu_AddFavorite", "Add this folder to Favorites", [this] { AddCurrentFolderToFavorites(); });
  // Stays empty here; RebuildFavoritesMenu fills it when the window is launched and after each
  // added favorite.
  menu_Shortcuts_Favorites = PopupMenu_Shortcuts->addMenu(QStringLiteral("Favorites"));
  menu_Shortcuts_Favorites->menuAction()->setObjectName(QStringLiteral("menu_Shortcuts_Favorites"));

  // Wiring.
  connect(ThumbsBrowser1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // Must come before the popup, as selection, marks and clipboard may have changed since the
    // menu was last open.
    UpdatePopupStates();
    PopupMenu1->popup(ThumbsBrowser1->mapToGlobal(p));
  });
  connect(Image2, &QToolButton::clicked, this,
          [this] { PopupMenu_Shortcuts->popup(Image2->mapToGlobal(QPoint(0, 0))); });
  // Connected after setModel, which gives the tree a new selection model. The signal also comes
  // when SelectTreeFolder moves the current entry, so a change made by code takes the same way as
  // a click.
  connect(ShellTree1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    const std::string path = TB_IncludeTrailingBackslash(LMDShellFolder1->filePath(i).toStdString());
    Label_FolderName->setText(QString::fromStdString(LastPathElement(path)));
    Label_FolderName->setToolTip(QString::fromStdString(path));
    ChangeFolder(path, true);
  });
  connect(LSlider1, &QSlider::valueChanged, this, [this](int v) { ThumbsBrowser1->SetThumbSize(static_cast<uint32_t>(v)); });
  // "activated" comes from the user's choice only, not from setCurrentIndex, so code that sets the
  // box has to call ApplySortChoice itself.
  connect(ComboBox_Sortby, qOverload<int>(&QComboBox::activated), this, [this](int) { ApplySortChoice(); });
  connect(ComboBox_Filter, qOverload<int>(&QComboBox::activated), this, [this](int) { ApplyFilterChoice(); });
  // "clicked" is likewise not sent by setChecked. One handler serves the four boxes, since it
  // reads all their states anew.
  for (QCheckBox* c : {CheckBox_Name, CheckBox_Orientation, CheckBox_Date, CheckBox_Size})
    connect(c, &QCheckBox::clicked, this, [this] { ApplyCaptionChoice(); });
  connect(Edit_search, &QLineEdit::textChanged, this, [this] { ThumbsBrowser1->Search(); });
  // Clearing the text emits textChanged, which runs the search again with nothing to exclude.
  connect(Button_Reset, &QPushButton::clicked, this, [this] { Edit_search->clear(); });
  ThumbsBrowser1->OnItemSearchCompare = [this](TThumbEx* t, int32_t, bool& r) {
    r = BrowsePictures_SearchAccepts(t->SourceFileNameShort(), Edit_search->text().toStdString());
  };
  // Drops an old search once a load has ended, so that it does not go on hiding thumbs of the new
  // folder.
  ThumbsBrowser1->OnfinishedLoading = [this](TObject*) { Edit_search->clear(); };
  ThumbsBrowser1->OnThumbClicked = [this](TThumbEx*, int32_t i) {
    if (OnPictureSelected) OnPictureSelected(this, i);
  };
  ThumbsBrowser1->OnDblClick = [this](TObject*) {
    if (OnAcceptPictures) OnAcceptPictures(this);
  };
  // Dragging thumbs out of the window gives the file manager their files.
  ThumbsBrowser1->OnExternalDragRequest = [](TObject*, Qt::KeyboardModifiers, int32_t, int32_t, bool& a) { a = true; };
  ThumbsBrowser1->OnExternalDragAccept = [this](TObject*) { ThumbsBrowser1->StartExternalFileDrag(); };
  connect(Button_Load, &QPushButton::clicked, this, [this] {
    if (OnAcceptPictures) OnAcceptPictures(this);
  });
  // Both ways out go through closeEvent, so Cancel stores the settings too.
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { close(); });
  connect(SpeedButton_Close, &QToolButton::clicked, this, [this] { close(); });

  ReadBrowseSettings();
}

// The members are destroyed after this body and the child widgets later still, by the QWidget
// destructor. Here both the processor and the control exist, so the link can be undone from a live
// object.
TFormBrowsePictures::~TFormBrowsePictures() { ThumbsBrowserShellProcessor1->SetAttachedBrowser(nullptr); }

void TFormBrowsePictures::Message(const std::string& Text) {
  Dialogs_Ask(OnAsk, Text, mtInformation, MsgDlgButtons({mbOK}));
}

// ---------------------------------------------------------------- settings

void TFormBrowsePictures::ReadBrowseSettings() {
  // While this is set, ChangeFolder returns at once. SelectTreeFolder below moves the tree and so
  // triggers it, but no thumbs are loaded before showEvent.
  ReadingSettings = true;
  fFavorites.Clear();
  // Unused slots are skipped, so gaps close up and the order of the rest is kept.
  for (int i = 0; i < kMaxFavorites; ++i) {
    const std::string f = Reg_ReadString(kSection, "Shortcut_Favorite" + std::to_string(i), "");
    if (!f.empty()) fFavorites.Add(f);
  }
  // Set directly, because ChangeFolder does not touch it during reading. The value stays even if
  // the tree cannot find the folder.
  fcurrentfolder = Reg_ReadString(kSection, "BrowseFolder", DefaultBrowseFolder());
  SelectTreeFolder(fcurrentfolder);
  // A stored size outside the slider's range is ignored, not clamped: 250 leaves the slider at its
  // 100.
  const int32_t ts = Reg_ReadInteger(kSection, "ThumbSize", LSlider1->value());
  if (ts >= LSlider1->minimum() && ts <= LSlider1->maximum()) LSlider1->setValue(ts);
  // Needed although the slider is connected: setting it to the value it already has emits no
  // signal.
  ThumbsBrowser1->SetThumbSize(static_cast<uint32_t>(LSlider1->value()));
  ThumbsBrowser1->SetShowRotateButtons(Reg_ReadInteger(kSection, "ShowRotate", CheckBox_Orientation->isChecked()) != 0);
  CheckBox_Orientation->setChecked(ThumbsBrowser1->ShowRotateButtons());
  CheckBox_Name->setChecked(Reg_ReadInteger(kSection, "ShowFilenames", CheckBox_Name->isChecked()) != 0);
  CheckBox_Date->setChecked(Reg_ReadInteger(kSection, "ShowDates", CheckBox_Date->isChecked()) != 0);
  CheckBox_Size->setChecked(Reg_ReadInteger(kSection, "ShowSizes", CheckBox_Size->isChecked()) != 0);
  const int32_t sortby = Reg_ReadInteger(kSection, "Sortby", std::max(0, ComboBox_Sortby->currentIndex()));
  // A stored index is forced into the list: 12 becomes 7, the last entry, and -3 becomes 0.
  ComboBox_Sortby->setCurrentIndex(std::clamp(sortby, 0, ComboBox_Sortby->count() - 1));
  // The setters above do not trigger the handlers of the boxes, so sorting and captions are
  // applied by hand.
  ApplySortChoice();
  ApplyCaptionChoice();
  ReadingSettings = false;
}

void TFormBrowsePictures::SaveBrowseSettings() {
  // Nothing refers to this object again; it works through its lifetime, which must cover all the
  // writes below.
  TRegistryBatch settings;
  // Writes all ten slots even if the list is shorter: with three favorites, slots 3 to 9 are
  // overwritten as well, so no older entry comes back on the next read.
  for (int i = 0; i < kMaxFavorites; ++i)
    Reg_WriteString(kSection, "Shortcut_Favorite" + std::to_string(i), i < fFavorites.Count() ? fFavorites.Strings(i) : "");
  Reg_WriteString(kSection, "BrowseFolder", fcurrentfolder);
  Reg_WriteInteger(kSection, "ThumbSize", static_cast<int32_t>(ThumbsBrowser1->ThumbSize()));
  Reg_WriteInteger(kSection, "ShowRotate", ThumbsBrowser1->ShowRotateButtons() ? 1 : 0);
  Reg_WriteInteger(kSection, "ShowFilenames", CheckBox_Name->isChecked() ? 1 : 0);
  Reg_WriteInteger(kSection, "ShowDates", CheckBox_Date->isChecked() ? 1 : 0);
  Reg_WriteInteger(kSection, "ShowSizes", CheckBox_Size->isChecked() ? 1 : 0);
  // The filter is not among the stored values, so a new form starts with "*.*".
  Reg_WriteInteger(kSection, "Sortby", ComboBox_Sortby->currentIndex());
}

void TFormBrowsePictures::ApplySortChoice() {
  const TTB_Browser_SortType t = BrowsePictures_SortTypeOfIndex(ComboBox_Sortby->currentIndex());
  if (t != ThumbsBrowser1->SortType()) ThumbsBrowser1->SetSortType(t);
}

void TFormBrowsePictures::ApplyFilterChoice() {
  // An index of -1, meaning no choice, is treated as the first entry.
  const int i = std::max(0, ComboBox_Filter->currentIndex());
  ThumbsBrowser1->SetFilter(ComboBox_Filter->itemText(i).toStdString());
  ThumbsBrowser1->RefreshFiles();
}

void TFormBrowsePictures::ApplyCaptionChoice() {
  // Starts from the present settings so that caption bits without a box here survive.
  TTB_Thumb_CaptionsSettings c = ThumbsBrowser1->ThumbCaption_Settings();
  // Sets or clears a group of bits. With Name and Size ticked and Date not, the file name, file
  // size and dimension bits are set and the date bit is cleared.
  auto set = [&c](bool on, TTB_Thumb_CaptionsSettings bits) { c = on ? (c | bits) : (c & ~bits); };
  set(CheckBox_Name->isChecked(), cap_ShowFileName);
  set(CheckBox_Date->isChecked(), cap_ShowDateTime);
  set(CheckBox_Size->isChecked(), cap_ShowFileSize | cap_ShowDimensions);
  ThumbsBrowser1->SetThumbCaption_Settings(c);
  // Captions are switched off altogether once none of the three boxes asks for text; Orientation
  // does not count, as it concerns buttons.
  ThumbsBrowser1->SetShowCaptions(CheckBox_Name->isChecked() || CheckBox_Date->isChecked() || CheckBox_Size->isChecked());
  ThumbsBrowser1->SetShowRotateButtons(CheckBox_Orientation->isChecked());
}

// ---------------------------------------------------------------- folders

void TFormBrowsePictures::SelectTreeFolder(const std::string& Folder) {
  std::string f = Folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  const QModelIndex i = LMDShellFolder1->index(QString::fromStdString(f));
  // A folder that no longer exists, for instance on a removed drive, leaves the tree and the label
  // as they were.
  if (!i.isValid()) return;
  // If this changes the current entry, the connected handler runs at once and calls ChangeFolder
  // before the next line.
  ShellTree1->setCurrentIndex(i);
  ShellTree1->scrollTo(i);
  Label_FolderName->setText(QString::fromStdString(LastPathElement(Folder)));
  Label_FolderName->setToolTip(QString::fromStdString(Folder));
}

// Everything that switches folders ends here. A folder the control already browses is only
// refreshed, so a second call for the same folder neither clears the thumbs nor starts over;
// callers rely on that.
void TFormBrowsePictures::ChangeFolder(const std::string& Folder, bool bClearPaths) {
  if (ReadingSettings) return;
  // Brought to one form before the test below, so that the same folder with and without the final
  // separator is taken as one.
  fcurrentfolder = TB_IncludeTrailingBackslash(Folder);
  if (ThumbsBrowser1->InPaths(fcurrentfolder)) {
    ThumbsBrowser1->RefreshFiles();
    return;
  }
  // The selection is dropped before its thumbs are cleared, and browsing starts only on the
  // emptied control.
  ThumbsBrowser1->DeselectAllThumbsNoUpdate();
  ThumbsBrowser1->ClearThumbs(bClearPaths);
  ThumbsBrowser1->StartBrowsing(fcurrentfolder);
}

void TFormBrowsePictures::AddCurrentFolderToFavorites() {
  // The newest favorite stands first; when an eleventh is added, the loop below drops the one at
  // the end.
  fFavorites.Insert(0, fcurrentfolder);
  while (fFavorites.Count() > kMaxFavorites) fFavorites.Delete(fFavorites.Count() - 1);
  RebuildFavoritesMenu();
}

void TFormBrowsePictures::RebuildFavoritesMenu() {
  // Deletes the old actions along with their connections, so that no entry remains from the
  // earlier list.
  menu_Shortcuts_Favorites->clear();
  for (int32_t i = 0; i < fFavorites.Count(); ++i) {
    const std::string f = fFavorites.Strings(i);
    QAction* a = menu_Shortcuts_Favorites->addAction(QString::fromStdString(LastPathElement(f)));
    a->setData(i);
    // The path is copied into the lambda and stays right when the list shifts. Moving the tree
    // usually changes the folder already; the explicit call covers a folder that is current in the
    // tree or not found there, and otherwise ends in a refresh.
    connect(a, &QAction::triggered, this, [this, f] {
      SelectTreeFolder(f);
      ChangeFolder(f, true);
    });
  }
}

// The constructor reads the favorites but builds no entries for them, so that is done here before
// the window appears.
void TFormBrowsePictures::Launch() {
  RebuildFavoritesMenu();
  show();
  raise();
}

void TFormBrowsePictures::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Lets the window paint before the loading starts.
  QApplication::processEvents();
  // Starts the load that ReadBrowseSettings held back. When the window is shown again with its
  // folder still browsed, this amounts to a refresh.
  ChangeFolder(fcurrentfolder, true);
}

// ---------------------------------------------------------------- popup and operations

void TFormBrowsePictures::UpdatePopupStates() {
  const bool sel = ThumbsBrowser1->SelectedCount() > 0;
  Menu_LoadProject->setEnabled(sel);
  Menu_Delete->setEnabled(sel);
  Menu_Copy->setEnabled(sel);
  Menu_Convert->setEnabled(sel);
  // Needs an open project besides a selection; without the OnProjectActive callback the entry
  // stays disabled.
  Menu_LoadObject->setEnabled(sel && OnProjectActive && OnProjectActive());
  Menu_Rotate->setEnabled(ThumbsBrowser1->ShowRotateButtons() && ThumbsBrowser1->RotatedCount() > 0);
  // Disabled, it says how a file gets marked.
  Menu_Rotate->setToolTip(!ThumbsBrowser1->ShowRotateButtons()
                              ? QStringLiteral("Tick \"Orientation\" (Show:) to give every thumb its turn buttons, then "
                                               "mark the files to turn with them.")
                          : ThumbsBrowser1->RotatedCount() == 0
                              ? QStringLiteral("No file is marked: mark one with its thumb's turn buttons.")
                              : QString());
  Menu_Paste->setEnabled(fClipboardHasFiles);
}

// Ext comes with its dot and in lower case, such as ".jpg". The copies go to the folder being
// browsed, and the refresh makes them appear.
void TFormBrowsePictures::ConvertSelected(const std::string& Ext) {
  ThumbsBrowserShellProcessor1->SH_OP_SaveTo(fcurrentfolder, Ext, omPickSelected, IfNo_condition);
  ThumbsBrowser1->RefreshFiles();
}

// Runs in a fixed order: options, page layout, printer, printing. Leaving either dialog without
// accepting ends it with nothing printed.
void TFormBrowsePictures::PrintFiles() {
  auto dlg = std::make_unique<TSI_PrintPrev_DLG_form>(this);
  dlg->SetBrowser(ThumbsBrowser1, ThumbsBrowserPrintProcessor1.get());
  dlg->DisableDPI();
  // A callback takes the place of the modal dialog. It must set the dialog's result, as an
  // untouched one counts as rejected below.
  if (OnPrintOptionsShown) {
    OnPrintOptionsShown(dlg.get());
  } else {
    dlg->exec();
  }
  if (dlg->result() != QDialog::Accepted) return;
  TThumbsBrowserPrintProcessor* pp = ThumbsBrowserPrintProcessor1.get();
  pp->PrintOptions = dlg->PrintOptions();
  // The dialog has been given the processor, so the handler is set again to make sure progress
  // arrives at BrowseProgress.
  pp->OnProgress = [this](TObject* s, int32_t d) { BrowseProgress(s, d); };
  pp->PreparePages(dlg->NRows, dlg->NCols, dlg->PickMode, IfNo_condition);
  // Copied out because the dialog is gone after the next line, and dlg is null from there on.
  const double w = dlg->PrintFormat().W_Inch, h = dlg->PrintFormat().H_Inch;
  dlg.reset();
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Inch));
  // Puts the origin at the corner of the paper instead of the printable area, so that w by h
  // inches means the whole sheet.
  printer.setFullPage(true);
  // The callback replaces the print dialog; returning false cancels like the dialog's own button.
  if (OnPreparePrinter) {
    if (!OnPreparePrinter(printer)) return;
  } else {
    QPrintDialog pd(&printer, this);
    if (pd.exec() != QDialog::Accepted) return;
  }
  if (!pp->PrintAllPages(printer, w, h)) Message("The contact sheets were not printed completely.");
  // Closes the progress window even if the last report stayed below 100.
  TFormProgress::CloseIt();
}

// Serves both processors, with Done as a percentage. Handling events here keeps the window
// responsive during long work, so that Escape can reach keyPressEvent and abort it.
void TFormBrowsePictures::BrowseProgress(TObject*, int32_t Done) {
  TFormProgress* p = TFormProgress::Open();
  QApplication::processEvents();
  if (p) p->DoProgress(Done, 100);
  if (Done >= 100) TFormProgress::CloseIt();
}

// ---------------------------------------------------------------- window

void TFormBrowsePictures::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Said only when something was running: with nothing to stop, Escape stops nothing.
    const bool running = !ThumbsBrowserPrintProcessor1->Aborted() || !ThumbsBrowserShellProcessor1->Aborted();
    // Both processors are told to stop, as either may be at work. Their state was read beforehand,
    // because after these calls it would no longer show whether something had been running.
    ThumbsBrowserPrintProcessor1->AbortProcess();
    ThumbsBrowserShellProcessor1->AbortProcess();
    if (running) Message("aborted");
    // Escape is used up here, so it stops work but does not close the window.
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool TFormBrowsePictures::eventFilter(QObject* o, QEvent* e) {
  if (o == Panel_MoveForm) {
    if (e->type() == QEvent::MouseButtonPress) {
      fMovingForm = true;
      fDownPoint = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
    } else if (e->type() == QEvent::MouseMove && fMovingForm) {
      const QPoint p = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
      // Moves by the distance since the last event. From (500, 300) to (510, 296) the window goes
      // 10 right and 4 up, and the new point becomes the next start. Global positions are used
      // because the panel travels with the window, which would distort local ones.
      move(pos() + (p - fDownPoint));
      fDownPoint = p;
    } else if (e->type() == QEvent::MouseButtonRelease) {
      fMovingForm = false;
    }
  }
  // The events are watched, not consumed; the panel still receives them.
  return QWidget::eventFilter(o, e);
}

// Loading is stopped before the settings are written, and the host hears of the end last, when
// they are already stored. The form is only hidden unless its owner deletes it, so Launch can show
// it again.
void TFormBrowsePictures::closeEvent(QCloseEvent* e) {
  ThumbsBrowser1->StopBrowsing();
  SaveBrowseSettings();
  if (OnEndedBrowsing) OnEndedBrowsing(this);
  QWidget::closeEvent(e);
}
