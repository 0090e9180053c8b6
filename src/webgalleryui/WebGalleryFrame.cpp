/*
 * Builds the three-tab album wizard and keeps its controls in step with fAlbum, the engine that
 * holds the picture list and the settings. Files ticked in the import lists go into that list, the
 * grid is redrawn from it, and the last tab's button starts or aborts the build.
 * UpdateSettingsState copies settings into the controls, the change handlers copy them back, and
 * fCopyingSettings keeps the first from setting off the second. Titles typed into the grid reach
 * the list only through ApplyGridTitles, which matches them by position and so must run before the
 * list is reordered.
 */
#include "WebGalleryFrame.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "browser/ThumbsBrowserThumbs.h"
#include "browserui/ThumbsBrowserControl.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_types.h"
#include "imaging/core/PxBitmap.h"
#include "platform/SystemFolders.h"
#include "ui/main/FileCopy.h"
#include "ui/main/InputQueries.h"
#include "ui/main/SmallWindows.h"
#include "ui/main/UICommon.h"

namespace fs = std::filesystem;

namespace {

// Qt's std::string conversions are UTF-8 in both directions, so the strings given to the engine
// are UTF-8 whatever the system's code page.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// An empty path stays empty; otherwise "no folder" would turn into "/", the root. "/a" becomes
// "/a/", and "/a/" is returned as it is.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// A check box whose change handler runs only for the user's changes (not while settings are
// copied into the controls).
QCheckBox* Check(QWidget* Parent, const char* Name, const char* Caption) {
  auto* c = new QCheckBox(QString::fromUtf8(Caption), Parent);
  c->setObjectName(QString::fromLatin1(Name));
  return c;
}

// Count must not be larger than the array, whose length is not checked. The entries keep their
// order, so an item's index doubles as the enum value the handlers cast it to. The first item
// added becomes the current one, which happens before a handler is connected.
QComboBox* Combo(QWidget* Parent, const char* Name, const char* const* Items, int Count) {
  auto* c = new QComboBox(Parent);
  c->setObjectName(QString::fromLatin1(Name));
  for (int i = 0; i < Count; ++i) c->addItem(QString::fromUtf8(Items[i]));
  return c;
}

QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption) {
  auto* b = new QPushButton(QString::fromUtf8(Caption), Parent);
  b->setObjectName(QString::fromLatin1(Name));
  return b;
}

// Checkable, because these buttons also show the selected picture's state: four of them form the
// exclusive rotation group and the fifth is an on/off switch of its own.
QToolButton* SpeedButton(QWidget* Parent, const char* Name, const char* Hint) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setToolTip(QString::fromUtf8(Hint));
  b->setText(QString::fromUtf8(Hint));
  b->setCheckable(true);
  return b;
}

}  // namespace

TWebGalleryFrame::TWebGalleryFrame(QWidget* Owner) : QWidget(Owner) {
  setObjectName(QStringLiteral("WebGalleryFrame1"));
  setAcceptDrops(true);
  auto* root = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  root->addWidget(PageControl1, 1);
  // The pages are made without a parent; addTab gives them to the tab widget, which then owns
  // them.
  Tab_Step1 = new QWidget;
  Tab_Step1->setObjectName(QStringLiteral("Tab_Step1"));
  Tab_Step2 = new QWidget;
  Tab_Step2->setObjectName(QStringLiteral("Tab_Step2"));
  Tab_Step3 = new QWidget;
  Tab_Step3->setObjectName(QStringLiteral("Tab_Step3"));
  PageControl1->addTab(Tab_Step1, QStringLiteral("Step 1)   Choose Pictures"));
  PageControl1->addTab(Tab_Step2, QStringLiteral("Step 2)   Album Settings"));
  PageControl1->addTab(Tab_Step3, QStringLiteral("Step 3)   Customize Appearence"));
  BuildStep1();
  BuildStep2();
  BuildStep3();
  auto* nav = new QWidget(this);
  nav->setObjectName(QStringLiteral("PnNavigation"));
  auto* nl = new QHBoxLayout(nav);
  btnSaveProject = Button(nav, "btnSaveProject", "Save Web Project");
  BitBtn1 = Button(nav, "BitBtn1", "Load Web Project");
  BtnPrevious = Button(nav, "BtnPrevious", "<< Previous");
  btnNext = Button(nav, "btnNext", "Next >>");
  nl->addWidget(btnSaveProject);
  nl->addWidget(BitBtn1);
  nl->addStretch(1);
  nl->addWidget(BtnPrevious);
  nl->addWidget(btnNext);
  root->addWidget(nav);
  BtnPrevious->setVisible(false);
  connect(btnNext, &QPushButton::clicked, this, [this] { WizardNext(); });
  connect(BtnPrevious, &QPushButton::clicked, this, [this] { WizardPrevious(); });
  connect(btnSaveProject, &QPushButton::clicked, this, [this] { SaveProjectClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { LoadProjectClick(); });
  // Connected only now, since UpdateWizardState uses btnNext and BtnPrevious, and the addTab calls
  // above already change the current page.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) { UpdateWizardState(); });

  // The callbacks use the progress bar and the navigation buttons, so the engine is wired after
  // all three steps and the button row are built. The paths come next, then the default settings,
  // and only then are the controls filled from them.
  WireEngine();
  // Only the path is set here: "/tmp" gives "/tmp/Web_albums/". The folder itself is created by
  // SetTempDir or when a memo is saved.
  fAlbum.TempDir = WithSlash(TempFolder.empty() ? SystemFolders_Temp() : TempFolder) + "Web_albums/";
  fAlbum.WebRepositoryDir = Folder_WebRepository;
  fAlbum.BuiltinRepositoryDir = SystemFolders_ProgramDataFolder() + "Web_Repository/";
  fAlbum.SetDefaultSettings();
  UpdateSettingsState();
  PageControl1->setCurrentIndex(0);
  UpdateWizardState();
  resize(900, 640);
}

// The browser is a child widget, so QWidget's destructor deletes it after this class's members are
// gone. Its callbacks use members such as fImportFilesList, so browsing has to be stopped while
// they still exist.
TWebGalleryFrame::~TWebGalleryFrame() {
  if (ThumbsBrowser1) ThumbsBrowser1->StopBrowsing();
}

// A folder that cannot be created raises nothing here, as ec is not read; the path is stored
// either way.
void TWebGalleryFrame::SetTempDir(const std::string& Value) {
  fAlbum.TempDir = WithSlash(Value);
  std::error_code ec;
  fs::create_directories(fAlbum.TempDir, ec);
}

// The engine changes its settings, so the controls are filled again; this runs under the copying
// flag and is not taken for a folder chosen by the user.
void TWebGalleryFrame::SetInitialWebOutputDir(const std::string& Value) {
  fAlbum.SetInitialWebOutputDir(Value);
  UpdateSettingsState();
}

int32_t TWebGalleryFrame::Ask(const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) {
  if (OnAsk) return OnAsk(Msg, Type, Buttons);
  return MessageDlg(Msg, Type, Buttons);
}

// Gives the engine its way to the user. The callbacks capture this, which holds because fAlbum is
// a member of the frame, and they look up OnAsk and OnFinishProcessing when they run, so the host
// may set those later.
void TWebGalleryFrame::WireEngine() {
  fAlbum.OnConfirm = [this](const std::string& q) {
    // Only Yes counts as consent; a box closed in another way answers false.
    return Ask(q, mtConfirmation, MsgDlgButtons({mbYes, mbNo})) == mrYes;
  };
  fAlbum.OnInformation = [this](const std::string& t) { Ask(t, mtInformation, MsgDlgButtons({mbOK})); };
  fAlbum.OnError = [this](const std::string& t) { Ask(t, mtError, MsgDlgButtons({mbOK})); };
  // QProgressBar ignores a value outside its range, so the position is cut to the maximum: 12 of
  // 10 shows as 10. A negative maximum becomes 0, and a range of 0 to 0 is drawn by Qt as a busy
  // bar.
  fAlbum.OnProgress = [this](int32_t pos, int32_t max) {
    ProgressBar1->setMaximum(std::max(0, max));
    ProgressBar1->setValue(std::min(pos, std::max(0, max)));
  };
  // Lets clicks and repaints through while the album is being built, which is how the Abort click
  // arrives. It also means that other handlers of this frame can run in the middle of a build.
  fAlbum.OnProcessMessages = [] { QApplication::processEvents(); };
  // Override cursors are stacked by Qt, so each call with true needs one with false, or the wait
  // cursor stays.
  fAlbum.OnBusy = [](bool busy) {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  };
  fAlbum.OnWizardUpdate = [this] { UpdateWizardState(); };
  fAlbum.OnOpenSite = [](const std::string& f) { ShellOpen(f); };
  fAlbum.OnCopyFile = [this](const std::string& src, const std::string& dst) {
    TFileCopy fc;
    fc.SetSourceFile(src);
    fc.SetTargetFile(dst);
    fc.SetShowOverwrite(false);
    fc.OnMessage = [this](const std::string& m) { Ask(m, mtError, MsgDlgButtons({mbOK})); };
    return fc.ExecCopy();
  };
  // The host gets the frame as sender, not the engine's object.
  fAlbum.OnFinishProcessing = [this](TObject*) {
    if (OnFinishProcessing) OnFinishProcessing(this);
  };
}

// ------------------------------------------------------------------ building

void TWebGalleryFrame::BuildStep1() {
  auto* grid = new QGridLayout(Tab_Step1);
  LMDShellFolder1 = new QFileSystemModel(this);
  // The tree offers folders only; the files of the chosen one are listed by the thumbnail browser.
  LMDShellFolder1->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  LMDShellFolder1->setRootPath(QDir::rootPath());
  LMDShelltree1 = new QTreeView(Tab_Step1);
  LMDShelltree1->setObjectName(QStringLiteral("LMDShelltree1"));
  LMDShelltree1->setModel(LMDShellFolder1);
  // Column 0 is the name; the model's further columns (size, type, date) are hidden.
  for (int c = 1; c < LMDShellFolder1->columnCount(); ++c) LMDShelltree1->hideColumn(c);
  LMDShelltree1->setHeaderHidden(true);
  // Has to follow setModel, which gives the view a new selection model; a connection to the
  // earlier one would never fire.
  connect(LMDShelltree1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex&, const QModelIndex&) { BrowseImportFolder(LMDShelltree1); });
  grid->addWidget(LMDShelltree1, 0, 0, 2, 1);

  auto* importBox = new QWidget(Tab_Step1);
  auto* il = new QVBoxLayout(importBox);
  PageControl2 = new QTabWidget(importBox);
  PageControl2->setObjectName(QStringLiteral("PageControl2"));
  ListBox_ViewFiles = new QListWidget;
  ListBox_ViewFiles->setObjectName(QStringLiteral("ListBox_ViewFiles"));
  ThumbsBrowser1 = new TThumbsBrowserControl;
  ThumbsBrowser1->setObjectName(QStringLiteral("ThumbsBrowser1"));
  // Row i of the file list and thumbnail i stand for the same file, and the handlers below pass
  // one index to both. Nothing may therefore reorder one side alone, which is why moving
  // thumbnails is switched off.
  ThumbsBrowser1->SetShowCheckBoxes(true);
  ThumbsBrowser1->SetThumbSize(70);
  ThumbsBrowser1->SetShowCaptions(false);
  ThumbsBrowser1->SetFolderThumbs(false);
  ThumbsBrowser1->SetFolderNavigation(false);
  ThumbsBrowser1->SetMultiSelect(false);
  ThumbsBrowser1->SetSortType(stNameA);
  ThumbsBrowser1->SetEnable_MoveThumbs(false);
  ThumbsBrowser1->SetBackgroundColor(0xFFFFFF);
  PageControl2->addTab(ListBox_ViewFiles, QStringLiteral("File List"));
  PageControl2->addTab(ThumbsBrowser1, QStringLiteral("Thumbnails"));
  // Marks may have been set while the thumbnails page was hidden, so it is redrawn when it comes
  // up.
  connect(PageControl2, &QTabWidget::currentChanged, this, [this](int i) {
    if (i == 1) ThumbsBrowser1->RefreshDisplay();
  });
  il->addWidget(PageControl2, 1);
  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(new QLabel(QStringLiteral("Filter:"), importBox));
  static const char* const filters[] = {"*.*", "*.bmp", "*.jpg", "*.gif", "*.png", "*.tif"};
  CB_FileFilter = Combo(importBox, "CB_FileFilter", filters, 6);
  connect(CB_FileFilter, qOverload<int>(&QComboBox::activated), this, [this](int) { BrowseImportFolder(CB_FileFilter); });
  filterRow->addWidget(CB_FileFilter);
  btnCheckAll = Button(importBox, "btnCheckAll", "Check All");
  btnUncheckAll = Button(importBox, "btnUncheckAll", "Uncheck All");
  filterRow->addWidget(btnCheckAll);
  filterRow->addWidget(btnUncheckAll);
  il->addLayout(filterRow);
  btnImportFiles = Button(importBox, "btnImportFiles", "Import Checked Files (0)");
  il->addWidget(btnImportFiles);
  grid->addWidget(importBox, 0, 1, 2, 1);
  connect(btnCheckAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
  connect(btnUncheckAll, &QPushButton::clicked, this, [this] { CheckAll(false); });
  connect(btnImportFiles, &QPushButton::clicked, this, [this] { ImportCheckedFiles(); });
  // Runs for every change of an item, by code as well as by the user, so code that sets ticks
  // raises fListChecking and keeps the count itself. The tick is passed on to the thumbnail;
  // should the browser report it back, OnThumbCheckClicked finds both sides equal and stops.
  connect(ListBox_ViewFiles, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
    if (fListChecking) return;
    const int i = ListBox_ViewFiles->row(it);
    const bool on = it->checkState() == Qt::Checked;
    fcheckedpicsCount += on ? 1 : -1;
    if (i >= 0 && i < ThumbsBrowser1->ThumbsCount()) ThumbsBrowser1->CheckMarkThumb(i, on);
    UpdateImportCaption();
  });
  connect(ListBox_ViewFiles, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) {
    const int i = ListBox_ViewFiles->row(it);
    if (i >= 0 && i < ThumbsBrowser1->ThumbsCount()) ThumbsBrowser1->GotoThumbPosition(i, true);
    // PreviewPicture reads the panel's visibility and fQuickFixPreview, so both are reset before
    // the call. Otherwise a file not yet imported could be shown with the quick fix of the picture
    // last selected in the grid.
    PanelRotation->setVisible(false);
    fQuickFixPreview = false;
    PreviewPicture(fImportDir + S(it->text()));
  });
  ThumbsBrowser1->OnInitialized = [this](TObject*, TTB_Browser_Mode) { OnBrowserInitialized(); };
  ThumbsBrowser1->OnfinishedLoading = [](TObject*) {};
  // The counterpart of the list's click handler: it moves the list's current row along and shows
  // the file without rotation or quick fix.
  ThumbsBrowser1->OnThumbClicked = [this](TThumbEx* t, int32_t idx) {
    if (idx >= 0 && idx < ListBox_ViewFiles->count()) ListBox_ViewFiles->setCurrentRow(idx);
    PanelRotation->setVisible(false);
    fQuickFixPreview = false;
    if (t) PreviewPicture(t->SourceFileName());
  };
  // Carries a tick from the browser to the list. It does nothing while CheckFilesByAlbumState sets
  // marks in bulk, or when the list already agrees, so a tick that began in the list is not
  // counted twice.
  ThumbsBrowser1->OnThumbCheckClicked = [this](TThumbEx* t, int32_t idx) {
    if (fBrowserCheckDetached || !t || idx < 0 || idx >= ListBox_ViewFiles->count()) return;
    QListWidgetItem* it = ListBox_ViewFiles->item(idx);
    const bool on = t->Checked();
    if ((it->checkState() == Qt::Checked) == on) return;
    fListChecking = true;
    it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    fListChecking = false;
    fcheckedpicsCount += on ? 1 : -1;
    UpdateImportCaption();
  };

  auto* previewBox = new QWidget(Tab_Step1);
  auto* pl = new QVBoxLayout(previewBox);
  PixoView1 = new QLabel(previewBox);
  PixoView1->setObjectName(QStringLiteral("PixoView1"));
  PixoView1->setMinimumSize(240, 180);
  PixoView1->setAlignment(Qt::AlignCenter);
  pl->addWidget(PixoView1, 1);
  PanelRotation = new QWidget(previewBox);
  PanelRotation->setObjectName(QStringLiteral("PanelRotation"));
  auto* rl = new QHBoxLayout(PanelRotation);
  btn_NR = SpeedButton(PanelRotation, "btn_NR", "No Rotation");
  btn_RL = SpeedButton(PanelRotation, "btn_RL", "Rotate Left 90 degrees");
  btn_RR = SpeedButton(PanelRotation, "btn_RR", "Rotate Right 90 degrees");
  btn_RU = SpeedButton(PanelRotation, "btn_RU", "Rotate 180 degrees");
  btn_QFix = SpeedButton(PanelRotation, "btn_QFix", "Apply Quick Fix to this Picture");
  fRotationGroup = new QButtonGroup(this);
  fRotationGroup->setExclusive(true);
  // The button ids are the TWebPicRotationMode values: idClicked casts the id straight back to the
  // mode, and PictureRowSelected finds the button to press by the picture's NeedRotation.
  fRotationGroup->addButton(btn_NR, rmNoRotation);
  fRotationGroup->addButton(btn_RL, rmRotate90Left);
  fRotationGroup->addButton(btn_RR, rmRotate90Right);
  fRotationGroup->addButton(btn_RU, rmRotate180);
  for (QToolButton* b : {btn_NR, btn_RL, btn_RR, btn_RU, btn_QFix}) rl->addWidget(b);
  connect(fRotationGroup, &QButtonGroup::idClicked, this,
          [this](int id) { SetRotationForCurrent(static_cast<TWebPicRotationMode>(id)); });
  // Uses clicked, not toggled: PictureRowSelected sets this button by code, and toggled would then
  // mark a picture as changed when it was merely selected.
  connect(btn_QFix, &QToolButton::clicked, this, [this](bool on) {
    const int r = CurrentPictureRow();
    if (r < 0) return;
    TWebPicItem& p = fAlbum.WebPicList()[static_cast<size_t>(r)];
    p.NeedQuickFix = on;
    p.AlreadyProcessed = false;
    PictureRowSelected();
  });
  PanelRotation->setVisible(false);
  pl->addWidget(PanelRotation);
  grid->addWidget(previewBox, 0, 2);

  auto* picBox = new QWidget(Tab_Step1);
  auto* gl = new QVBoxLayout(picBox);
  ToolBar1 = new QToolBar(picBox);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  btnMoveItemUp = ToolBar1->addAction(QStringLiteral("Move Up"));
  btnMoveItemUp->setObjectName(QStringLiteral("btnMoveItemUp"));
  btnMoveItemDown = ToolBar1->addAction(QStringLiteral("Move Down"));
  btnMoveItemDown->setObjectName(QStringLiteral("btnMoveItemDown"));
  btnDeleteItem = ToolBar1->addAction(QStringLiteral("Remove"));
  btnDeleteItem->setObjectName(QStringLiteral("btnDeleteItem"));
  btnClearList = ToolBar1->addAction(QStringLiteral("Clear List"));
  btnClearList->setObjectName(QStringLiteral("btnClearList"));
  btnMemo = ToolBar1->addAction(QStringLiteral("Memo"));
  btnMemo->setObjectName(QStringLiteral("btnMemo"));
  ToolButton2 = new QToolButton(ToolBar1);
  ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
  ToolButton2->setText(QStringLiteral("Options"));
  ToolButton2->setPopupMode(QToolButton::InstantPopup);
  ToolBar1->addWidget(ToolButton2);
  PopupMenu_picturesoptions = new QMenu(this);
  PopupMenu_picturesoptions->setObjectName(QStringLiteral("PopupMenu_picturesoptions"));
  static const char* const options[] = {"Remove Selected",          "Set No Rotation for All", "Set 90° Left Rotation for All",
                                        "Set 90° Right Rotation for All", "Set 180° Rotation for All",
                                        "Set Quick Fix for All",    "Unset Quick Fix for All"};
  // The position in options is the number SetAllPictures switches on, so moving an entry means
  // renumbering that switch. Entry 0 is the exception and goes to the Remove action. The loop's
  // limit has to match the number of texts.
  for (int i = 0; i < 7; ++i) {
    QAction* a = PopupMenu_picturesoptions->addAction(QString::fromUtf8(options[i]));
    connect(a, &QAction::triggered, this, [this, i] {
      if (i == 0)
        btnDeleteItem->trigger();
      else
        SetAllPictures(i);
    });
  }
  ToolButton2->setMenu(PopupMenu_picturesoptions);
  gl->addWidget(ToolBar1);
  StringGrid1 = new QTableWidget(0, 2, picBox);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  // The real header stays hidden because row 0 of the table serves as the header row; picture n of
  // the list, counted from 0, sits in row n + 1.
  StringGrid1->horizontalHeader()->setVisible(false);
  StringGrid1->verticalHeader()->setVisible(false);
  StringGrid1->verticalHeader()->setDefaultSectionSize(18);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  // These triggers apply to the whole table, but RefreshPicturesGrid gives the file name cells no
  // editable flag, so just the titles can be typed over.
  StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  StringGrid1->setAcceptDrops(true);
  StringGrid1->viewport()->setAcceptDrops(true);
  // In a scrolling view the drag events arrive at the viewport, not at the table, so the frame has
  // to filter them there.
  StringGrid1->viewport()->installEventFilter(this);
  connect(StringGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu_picturesoptions->popup(StringGrid1->viewport()->mapToGlobal(p)); });
  connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) { PictureRowSelected(); });
  // Notes only that something was typed; ApplyGridTitles moves the text into the list later.
  // Column 0 and texts set while settings are copied do not count.
  connect(StringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    if (!fCopyingSettings && it && it->column() == 1) fTitlesEdited = true;
  });
  gl->addWidget(StringGrid1, 1);
  BitBtn2 = Button(picBox, "BitBtn2", "Sort Titles");
  gl->addWidget(BitBtn2);
  grid->addWidget(picBox, 1, 2);
  connect(btnMoveItemUp, &QAction::triggered, this, [this] { MoveItem(true); });
  connect(btnMoveItemDown, &QAction::triggered, this, [this] { MoveItem(false); });
  connect(btnDeleteItem, &QAction::triggered, this, [this] {
    const int r = CurrentPictureRow();
    if (r < 0) return;
    DeletePicture(r);
    // DeletePicture refills the grid with its signals blocked, so the preview and the rotation
    // buttons are brought up to date by hand. When the last picture has gone this clears the
    // preview.
    PictureRowSelected();
  });
  connect(btnClearList, &QAction::triggered, this, [this] {
    if (Ask("Do you want to Clear the List?", mtConfirmation, MsgDlgButtons({mbYes, mbNo})) != mrYes) return;
    // The empty list also makes UpdateWizardState hide the second and third tabs.
    fAlbum.WebPicList().clear();
    RefreshPicturesGrid();
    UpdateWizardState();
  });
  connect(btnMemo, &QAction::triggered, this, [this] { EditMemo(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] {
    // The typed titles go into the list first, because the sort compares the list's titles and the
    // refill afterwards writes them back over the cells.
    ApplyGridTitles();
    SortPicturesByTitle();
    RefreshPicturesGrid();
  });
}

void TWebGalleryFrame::BuildStep2() {
  auto* l = new QGridLayout(Tab_Step2);
  auto* album = new QGroupBox(QStringLiteral("Album"), Tab_Step2);
  auto* f = new QFormLayout(album);
  auto* dirRow = new QHBoxLayout;
  DirectoryEdit1 = new QLineEdit(album);
  DirectoryEdit1->setObjectName(QStringLiteral("DirectoryEdit1"));
  DirectoryEdit1->setReadOnly(true);
  DirectoryEdit1Button = Button(album, "DirectoryEdit1Button", "...");
  dirRow->addWidget(DirectoryEdit1, 1);
  dirRow->addWidget(DirectoryEdit1Button);
  f->addRow(QStringLiteral("Folder in which the Web-Album will be Created"), dirRow);
  Edit_AlbumTitle = new QLineEdit(album);
  Edit_AlbumTitle->setObjectName(QStringLiteral("Edit_AlbumTitle"));
  f->addRow(QStringLiteral("Album's Title"), Edit_AlbumTitle);
  Edit_Copyright = new QLineEdit(album);
  Edit_Copyright->setObjectName(QStringLiteral("Edit_Copyright"));
  f->addRow(QStringLiteral("Info - Copyright"), Edit_Copyright);
  auto* musicRow = new QHBoxLayout;
  Filename_Music = new QLineEdit(album);
  Filename_Music->setObjectName(QStringLiteral("Filename_Music"));
  Filename_MusicButton = Button(album, "Filename_MusicButton", "...");
  musicRow->addWidget(Filename_Music, 1);
  musicRow->addWidget(Filename_MusicButton);
  f->addRow(QStringLiteral("Choose a Music to play"), musicRow);
  TreeView_Album = new QTreeWidget(album);
  TreeView_Album->setObjectName(QStringLiteral("TreeView_Album"));
  TreeView_Album->setHeaderHidden(true);
  TreeView_Album->setToolTip(QStringLiteral("Double Click to Open Folder in Explorer"));
  {
    auto* top = new QTreeWidgetItem(TreeView_Album, QStringList(QStringLiteral("Your Chosen Folder")));
    auto* web = new QTreeWidgetItem(top, QStringList(QStringLiteral("Web-Album")));
    // The order of these names has to match subs in the double-click handler, which picks the
    // folder by child position.
    for (const char* n : {"Pictures", "Thumbnails", "Script", "Audio", "Memo", "Other"})
      new QTreeWidgetItem(web, QStringList(QString::fromLatin1(n)));
    TreeView_Album->expandAll();
  }
  connect(TreeView_Album, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it, int) {
    const auto& a = fAlbum.AllSettings().AlbumSettings;
    // Turns the item's depth into a folder: the top item is 0 (the output folder), its child 1
    // (the album folder), and that item's children 2 plus their position. "Script" is child 2, so
    // pos is 4 and subs[2] adds "script/".
    int pos = 0;
    if (it->parent() && !it->parent()->parent()) pos = 1;
    if (it->parent() && it->parent()->parent()) pos = 2 + it->parent()->indexOfChild(it);
    static const char* const subs[] = {"pictures/", "thumbnails/", "script/", "audio/", "memos/", "other/"};
    std::string folder = pos == 0 ? a.OutputDir : pos == 1 ? a.AlbumDir : a.AlbumDir + subs[pos - 2];
    std::error_code ec;
    // The album's folders may not exist before the first build, so a missing one falls back to the
    // output folder.
    if (!fs::is_directory(folder, ec)) folder = a.OutputDir;
    it->setExpanded(true);
    ShellExplore(folder);
  });
  f->addRow(TreeView_Album);
  l->addWidget(album, 0, 0, 2, 1);

  auto* pics = new QGroupBox(QStringLiteral("Pictures"), Tab_Step2);
  auto* pl = new QVBoxLayout(pics);
  CB_FitPictoScreen = Check(pics, "CB_FitPictoScreen", "Use Originals (fit to screen)");
  CB_PicsHaveBackground = Check(pics, "CB_PicsHaveBackground", "Frame");
  // The item index is stored as a TWebThumbnailBackgroundMode, so the names have to keep the order
  // of that enum.
  CB_PicBackgroundMode = Combo(pics, "CB_PicBackgroundMode", WebBackgroundModeNames, 4);
  CB_PicsHaveShadow = Check(pics, "CB_PicsHaveShadow", "Drop Shadow");
  CB_LinkToOriginal = Check(pics, "CB_LinkToOriginal", "Link to Originals");
  for (QWidget* w : std::initializer_list<QWidget*>{CB_FitPictoScreen, CB_PicsHaveBackground, CB_PicBackgroundMode,
                                                    CB_PicsHaveShadow, CB_LinkToOriginal})
    pl->addWidget(w);
  l->addWidget(pics, 0, 1);

  auto* thumbs = new QGroupBox(QStringLiteral("Thumbnails"), Tab_Step2);
  auto* tl = new QFormLayout(thumbs);
  SE_ThumbSize = new QSpinBox(thumbs);
  SE_ThumbSize->setObjectName(QStringLiteral("SE_ThumbSize"));
  SE_ThumbSize->setRange(60, 200);
  SE_ThumbSize->setSingleStep(2);
  tl->addRow(QStringLiteral("Size"), SE_ThumbSize);
  CB_ThumbsTitles = Check(thumbs, "CB_ThumbsTitles", "Titles");
  CB_ThumbsBorders = Check(thumbs, "CB_ThumbsBorders", "Borders");
  CB_ThumbsHaveBackground = Check(thumbs, "CB_ThumbsHaveBackground", "Frame");
  CB_ThumbBackgroundMode = Combo(thumbs, "CB_ThumbBackgroundMode", WebBackgroundModeNames, 4);
  CB_ThumbsHaveShadow = Check(thumbs, "CB_ThumbsHaveShadow", "Drop Shadow");
  for (QWidget* w : std::initializer_list<QWidget*>{CB_ThumbsTitles, CB_ThumbsBorders, CB_ThumbsHaveBackground,
                                                    CB_ThumbBackgroundMode, CB_ThumbsHaveShadow})
    tl->addRow(w);
  l->addWidget(thumbs, 1, 1);

  auto* layout = new QGroupBox(QStringLiteral("Layout"), Tab_Step2);
  auto* ll = new QFormLayout(layout);
  CB_Orientation = Combo(layout, "CB_Orientation", WebOrientationNames, 2);
  CB_ScreenSize = Combo(layout, "CB_ScreenSize", WebDisplaySettingsNames, 6);
  CB_FileFormat = Combo(layout, "CB_FileFormat", WebFileFormatNames, 7);
  ll->addRow(QString(), CB_Orientation);
  ll->addRow(QStringLiteral("Screen Size:"), CB_ScreenSize);
  ll->addRow(QStringLiteral("File Format:"), CB_FileFormat);
  l->addWidget(layout, 2, 1);

  connect(DirectoryEdit1Button, &QPushButton::clicked, this, [this] {
    std::string folder = S(DirectoryEdit1->text());
    QPoint pt(-12345, -12345);
    if (InputQuery_ChooseFolder(folder, folder, pt, sp_center)) DirectoryEdit1->setText(Q(folder));
  });
  // The field is read-only and changes through the folder dialog; setText emits textChanged, and
  // FolderTextChanged then does the actual storing.
  connect(DirectoryEdit1, &QLineEdit::textChanged, this, [this] { FolderTextChanged(); });
  connect(Edit_AlbumTitle, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!fCopyingSettings) fAlbum.AllSettings().AlbumSettings.AlbumTitle = S(t);
  });
  connect(Edit_Copyright, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!fCopyingSettings) fAlbum.AllSettings().AlbumSettings.AuthorCopyright = S(t);
  });
  connect(Filename_MusicButton, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, QString(), Filename_Music->text(),
                                                   QStringLiteral("All Music files (*.wav *.mp3 *.mid)"));
    if (!f.isEmpty()) Filename_Music->setText(f);
  });
  // This one field can also be typed into, so MusicChanged runs on each keystroke as well as after
  // the dialog.
  connect(Filename_Music, &QLineEdit::textChanged, this, [this] { MusicChanged(); });
  // For switches that change the picture files: the settings are read first, then the processed
  // flags are cleared. With onlyWhenOn, switching off keeps the flags. The inner lambda copies
  // both captures it needs, so it outlives clearing itself.
  auto clearing = [this](QCheckBox* c, bool onlyWhenOn) {
    connect(c, &QCheckBox::toggled, this, [this, onlyWhenOn](bool on) {
      if (fCopyingSettings) return;
      ReadAppearanceControls();
      if (!onlyWhenOn || on) fAlbum.ClearProcessedFlags();
    });
  };
  clearing(CB_FitPictoScreen, false);
  clearing(CB_PicsHaveBackground, false);
  clearing(CB_PicsHaveShadow, false);
  clearing(CB_ThumbsHaveBackground, false);
  clearing(CB_ThumbsHaveShadow, false);
  clearing(CB_LinkToOriginal, true);
  // Titles and borders are stored like the others, but the processed flags are left alone.
  for (QCheckBox* c : {CB_ThumbsTitles, CB_ThumbsBorders})
    connect(c, &QCheckBox::toggled, this, [this] { ReadAppearanceControls(); });
  for (QComboBox* c : {CB_PicBackgroundMode, CB_ThumbBackgroundMode})
    connect(c, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
      if (fCopyingSettings) return;
      ReadAppearanceControls();
      fAlbum.ClearProcessedFlags();
    });
  // Screen size and file format share one handler because SetPictureSettings takes both at once;
  // whichever box changed, the other's present value goes along. The thumbnail handler below does
  // the same for orientation and size.
  auto pic = [this] {
    if (fCopyingSettings) return;
    fAlbum.SetPictureSettings(static_cast<TDisplaysettings>(CB_ScreenSize->currentIndex()),
                              static_cast<TFileFormatsettings>(CB_FileFormat->currentIndex()));
  };
  auto thumb = [this] {
    if (fCopyingSettings) return;
    fAlbum.SetThumbSettings(static_cast<TOrientationSettings>(CB_Orientation->currentIndex()), SE_ThumbSize->value());
  };
  connect(CB_ScreenSize, qOverload<int>(&QComboBox::currentIndexChanged), this, pic);
  connect(CB_FileFormat, qOverload<int>(&QComboBox::currentIndexChanged), this, pic);
  connect(CB_Orientation, qOverload<int>(&QComboBox::currentIndexChanged), this, thumb);
  connect(SE_ThumbSize, qOverload<int>(&QSpinBox::valueChanged), this, thumb);
}

void TWebGalleryFrame::BuildStep3() {
  auto* l = new QGridLayout(Tab_Step3);
  auto* tex = new QGroupBox(QStringLiteral("Texture"), Tab_Step3);
  auto* tf = new QFormLayout(tex);
  auto* texRow = new QHBoxLayout;
  FilenameTextureBackground = new QLineEdit(tex);
  FilenameTextureBackground->setObjectName(QStringLiteral("FilenameTextureBackground"));
  FilenameTextureButton = Button(tex, "FilenameTextureButton", "...");
  texRow->addWidget(FilenameTextureBackground, 1);
  texRow->addWidget(FilenameTextureButton);
  tf->addRow(QStringLiteral("Texture File:"), texRow);
  CB_TextureMode = Combo(tex, "CB_TextureMode", WebTextureModeNames, 6);
  tf->addRow(QStringLiteral("Appearence:"), CB_TextureMode);
  CB_TextureisColored = Check(tex, "CB_TextureisColored", "Use Background Color on Texture");
  tf->addRow(CB_TextureisColored);
  l->addWidget(tex, 0, 0);

  auto* font = new QGroupBox(QStringLiteral("Font"), Tab_Step3);
  auto* ff = new QFormLayout(font);
  CB_FontName = new QFontComboBox(font);
  CB_FontName->setObjectName(QStringLiteral("CB_FontName"));
  SE_FontSize = new QSpinBox(font);
  SE_FontSize->setObjectName(QStringLiteral("SE_FontSize"));
  SE_FontSize->setRange(6, 36);
  ff->addRow(QStringLiteral("Font Name"), CB_FontName);
  ff->addRow(QStringLiteral("Font Size"), SE_FontSize);
  l->addWidget(font, 0, 1);

  auto* first = new QGroupBox(QStringLiteral("First Page"), Tab_Step3);
  auto* pf = new QFormLayout(first);
  auto* presRow = new QHBoxLayout;
  Filename_PresentationPicture = new QLineEdit(first);
  Filename_PresentationPicture->setObjectName(QStringLiteral("Filename_PresentationPicture"));
  Filename_PresentationButton = Button(first, "Filename_PresentationButton", "...");
  presRow->addWidget(Filename_PresentationPicture, 1);
  presRow->addWidget(Filename_PresentationButton);
  pf->addRow(QStringLiteral("Presentation Picture"), presRow);
  Edit_PresentationText1 = new QLineEdit(first);
  Edit_PresentationText1->setObjectName(QStringLiteral("Edit_PresentationText1"));
  Edit_PresentationText2 = new QLineEdit(first);
  Edit_PresentationText2->setObjectName(QStringLiteral("Edit_PresentationText2"));
  pf->addRow(QStringLiteral("Presentation Text #1"), Edit_PresentationText1);
  pf->addRow(QStringLiteral("Presentation Text #2"), Edit_PresentationText2);
  l->addWidget(first, 1, 0, 1, 2);

  auto* opts = new QWidget(Tab_Step3);
  auto* ol = new QVBoxLayout(opts);
  CB_ShowMemo = Check(opts, "CB_ShowMemo", "Include Memo Panel");
  CB_ShowExif = Check(opts, "CB_ShowExif", "Show Exif Info in Memo Panel");
  CB_CleanUnusedFiles = Check(opts, "CB_CleanUnusedFiles", "Clean Unused Files in the Web-Album's Folders");
  // The box is hidden but still carries its setting: UpdateSettingsState fills it and
  // ReadAppearanceControls reads it back. Without it, the first change of another control would
  // lose the value of a loaded project.
  CB_CleanUnusedFiles->setVisible(false);
  CB_SlideShow = Check(opts, "CB_SlideShow", "Slide Show");
  for (QWidget* w : std::initializer_list<QWidget*>{CB_ShowMemo, CB_ShowExif, CB_CleanUnusedFiles, CB_SlideShow})
    ol->addWidget(w);
  l->addWidget(opts, 2, 0);

  auto* colors = new QGroupBox(QStringLiteral("Colors"), Tab_Step3);
  auto* cf = new QFormLayout(colors);
  ColorBox_Background = Button(colors, "ColorBox_Background", "");
  ColorBox_Font = Button(colors, "ColorBox_Font", "");
  cf->addRow(QStringLiteral("Background Color"), ColorBox_Background);
  cf->addRow(QStringLiteral("Font Color"), ColorBox_Font);
  l->addWidget(colors, 2, 1);
  ProgressBar1 = new QProgressBar(Tab_Step3);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setValue(0);
  l->addWidget(ProgressBar1, 3, 0, 1, 2);

  // Shared by the controls whose change does not clear the processed flags. It copies all
  // appearance controls, not just the one that changed, so no handler needs to know its own field.
  auto read = [this] { ReadAppearanceControls(); };
  connect(FilenameTextureBackground, &QLineEdit::textChanged, this, read);
  connect(Filename_PresentationPicture, &QLineEdit::textChanged, this, read);
  connect(Edit_PresentationText1, &QLineEdit::textChanged, this, read);
  connect(Edit_PresentationText2, &QLineEdit::textChanged, this, read);
  connect(CB_TextureMode, qOverload<int>(&QComboBox::currentIndexChanged), this, read);
  connect(CB_TextureisColored, &QCheckBox::toggled, this, read);
  connect(CB_FontName, &QFontComboBox::currentFontChanged, this, read);
  connect(SE_FontSize, qOverload<int>(&QSpinBox::valueChanged), this, read);
  connect(CB_SlideShow, &QCheckBox::toggled, this, read);
  connect(CB_CleanUnusedFiles, &QCheckBox::toggled, this, read);
  // Switching the memo off with EXIF on unticks EXIF, whose own handler runs at once inside this
  // one and also reads the controls; both boxes end up off. The recursion stops there, because
  // each handler touches the other box only when the two conflict.
  connect(CB_ShowMemo, &QCheckBox::toggled, this, [this](bool on) {
    if (fCopyingSettings) return;
    // The EXIF lines live in the memo panel.
    if (!on && CB_ShowExif->isChecked()) CB_ShowExif->setChecked(false);
    ReadAppearanceControls();
    fAlbum.ClearProcessedFlags();
  });
  connect(CB_ShowExif, &QCheckBox::toggled, this, [this](bool on) {
    if (fCopyingSettings) return;
    // The reverse case: EXIF lines need the memo panel, so ticking them ticks the memo too, and
    // the memo's handler runs nested in this one.
    if (on && !CB_ShowMemo->isChecked()) CB_ShowMemo->setChecked(true);
    ReadAppearanceControls();
    fAlbum.ClearProcessedFlags();
  });
  connect(FilenameTextureButton, &QPushButton::clicked, this, [this] {
    const std::string f = PickPictureFile(S(FilenameTextureBackground->text()));
    // An empty result means the dialog was cancelled, and the old file name is kept. Otherwise
    // setText fires textChanged, which stores the name.
    if (!f.empty()) FilenameTextureBackground->setText(Q(f));
  });
  connect(Filename_PresentationButton, &QPushButton::clicked, this, [this] {
    const std::string f = PickPictureFile(S(Filename_PresentationPicture->text()));
    if (!f.empty()) Filename_PresentationPicture->setText(Q(f));
  });
  connect(ColorBox_Background, &QPushButton::clicked, this, [this] { ChooseColor(ColorBox_Background, false); });
  connect(ColorBox_Font, &QPushButton::clicked, this, [this] { ChooseColor(ColorBox_Font, true); });
}

// Returns an empty string when the user cancels.
std::string TWebGalleryFrame::PickPictureFile(const std::string& Current) {
  return S(QFileDialog::getOpenFileName(this, QString(), Q(Current),
                                        QStringLiteral("All Picture files (*.bmp *.png *.tif *.gif *.jpg *.jpeg)")));
}

// A TColor holds red in its lowest byte, then green, then blue: 0x0000FF is pure red and shows as
// "#ff0000". The full value is kept in the property zlColor, from which ReadAppearanceControls
// takes it; the style sheet is for display only.
void TWebGalleryFrame::ShowColor(QPushButton* Box, TColor Color) {
  const QColor c(Color & 255, (Color >> 8) & 255, (Color >> 16) & 255);
  Box->setProperty("zlColor", static_cast<uint>(Color));
  Box->setStyleSheet(QStringLiteral("background-color: %1").arg(c.name()));
}

void TWebGalleryFrame::ChooseColor(QPushButton* Box, bool Font) {
  const TColor old = Box->property("zlColor").toUInt();
  const QColor c = QColorDialog::getColor(QColor(old & 255, (old >> 8) & 255, (old >> 16) & 255), this);
  if (!c.isValid()) return;
  // Packs the bytes the way ShowColor unpacks them: red 16, green 32 and blue 48 give 0x302010.
  const TColor v = static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
  ShowColor(Box, v);
  ReadAppearanceControls();
  // Choosing the same colour again leaves the pictures' processed flags alone.
  if (v == old) return;
  // A colour change redraws the frames that use that colour.
  const TAppearenceSettings& a = fAlbum.AllSettings().AppearenceSettings;
  // A frame in mode bmBackColor does not depend on the font colour, and one in bmForeColor does
  // not depend on the background; the other modes count as using both. A new font colour with
  // thumbnails framed in bmBackColor and unframed pictures therefore clears nothing.
  auto uses = [Font](TWebThumbnailBackgroundMode m) { return Font ? m != bmBackColor : m != bmForeColor; };
  if ((a.ThumbsHaveBackground && uses(a.ThumbBackgroundMode)) || (a.PicsHaveBackground && uses(a.PicBackgroundMode)))
    fAlbum.ClearProcessedFlags();
}

// ------------------------------------------------------------------ settings <-> controls

void TWebGalleryFrame::UpdateSettingsState() {
  // The setters below emit change signals, and the handlers would write half-filled controls back
  // over the settings being shown. CB_ScreenSize, for one, would send its new value together with
  // the file format of the old settings. Both flags are simply lowered at the end, not restored,
  // so this must not be called from code that still needs them raised.
  fCopyingSettings = true;
  fAlbum.CopyingSettings = true;
  const TAllSettings& s = fAlbum.AllSettings();
  const TAppearenceSettings& a = s.AppearenceSettings;
  if (CB_FileFilter->currentIndex() < 0) CB_FileFilter->setCurrentIndex(0);
  CB_ScreenSize->setCurrentIndex(s.PicSettings.MinDisplay);
  CB_FileFormat->setCurrentIndex(s.PicSettings.FileFormat);
  CB_Orientation->setCurrentIndex(s.ThumbSettings.Orientation);
  // The spin box limits what it shows to 60..200 without telling the settings: a size of 240 shows
  // as 200 and stays 240 until the user changes a thumbnail setting.
  SE_ThumbSize->setValue(s.ThumbSettings.Size);
  DirectoryEdit1->setText(Q(s.AlbumSettings.OutputDir));
  Edit_AlbumTitle->setText(Q(s.AlbumSettings.AlbumTitle));
  Edit_Copyright->setText(Q(s.AlbumSettings.AuthorCopyright));
  ShowColor(ColorBox_Background, a.Page.BackColor);
  ShowColor(ColorBox_Font, a.Page.FontColor);
  FilenameTextureBackground->setText(Q(a.Page.BackTexturefile));
  CB_FontName->setCurrentFont(QFont(Q(a.Page.Fontname)));
  SE_FontSize->setValue(a.Page.Fontsize);
  Filename_PresentationPicture->setText(Q(a.Presentation_Picture_file));
  Edit_PresentationText1->setText(Q(a.Presentation_text1));
  Edit_PresentationText2->setText(Q(a.Presentation_text2));
  // Only the first music entry is shown; the list itself stays as it is until the field is edited.
  Filename_Music->setText(s.AudioSettings.MusicList.empty() ? QString() : Q(s.AudioSettings.MusicList[0].CompleteFilename));
  CB_TextureMode->setCurrentIndex(a.TextureMode);
  CB_ShowMemo->setChecked(a.ShowMemo);
  CB_FitPictoScreen->setChecked(a.FitPictoScreen);
  CB_TextureisColored->setChecked(a.TextureisColored);
  CB_ThumbsTitles->setChecked(a.IncludeThumbsTitles);
  CB_ShowExif->setChecked(a.IncludeExifInfos);
  CB_ThumbsHaveShadow->setChecked(a.ThumbsHaveShadow);
  CB_ThumbsBorders->setChecked(a.ThumbsHaveBorders);
  CB_ThumbsHaveBackground->setChecked(a.ThumbsHaveBackground);
  CB_PicsHaveShadow->setChecked(a.PicsHaveShadow);
  CB_PicsHaveBackground->setChecked(a.PicsHaveBackground);
  CB_LinkToOriginal->setChecked(a.IncludeLinkToOriginal);
  CB_CleanUnusedFiles->setChecked(a.CleanUnusedFiles);
  CB_SlideShow->setChecked(a.HasSlideShow);
  CB_ThumbBackgroundMode->setEnabled(a.ThumbsHaveBackground);
  CB_ThumbBackgroundMode->setCurrentIndex(a.ThumbBackgroundMode);
  CB_PicBackgroundMode->setEnabled(a.PicsHaveBackground);
  CB_PicBackgroundMode->setCurrentIndex(a.PicBackgroundMode);
  // Still inside the copying phase; the grid puts back the flag value it found, so the lines below
  // are the ones that end it.
  RefreshPicturesGrid();
  fAlbum.CopyingSettings = false;
  fCopyingSettings = false;
}

// Copies the whole appearance group from the controls to the settings. Album texts, folder, music,
// picture and thumbnail sizes are not part of it, as their own handlers store them. The guard at
// the top makes it harmless to call from a signal raised while controls are being filled.
void TWebGalleryFrame::ReadAppearanceControls() {
  if (fCopyingSettings) return;
  TAppearenceSettings& a = fAlbum.AllSettings().AppearenceSettings;
  a.Page.BackColor = ColorBox_Background->property("zlColor").toUInt();
  a.Page.FontColor = ColorBox_Font->property("zlColor").toUInt();
  a.Page.BackTexturefile = S(FilenameTextureBackground->text());
  a.Page.Fontname = S(CB_FontName->currentFont().family());
  a.Page.Fontsize = SE_FontSize->value();
  a.Presentation_Picture_file = S(Filename_PresentationPicture->text());
  a.Presentation_text1 = S(Edit_PresentationText1->text());
  a.Presentation_text2 = S(Edit_PresentationText2->text());
  // currentIndex is -1 when nothing is selected; the limit turns that into the first mode instead
  // of a value outside the enum.
  a.TextureMode = static_cast<TWebTextureMode>(std::max(0, CB_TextureMode->currentIndex()));
  a.ShowMemo = CB_ShowMemo->isChecked();
  a.FitPictoScreen = CB_FitPictoScreen->isChecked();
  a.TextureisColored = CB_TextureisColored->isChecked();
  a.IncludeThumbsTitles = CB_ThumbsTitles->isChecked();
  a.IncludeExifInfos = CB_ShowExif->isChecked();
  a.ThumbsHaveShadow = CB_ThumbsHaveShadow->isChecked();
  a.ThumbsHaveBorders = CB_ThumbsBorders->isChecked();
  a.ThumbsHaveBackground = CB_ThumbsHaveBackground->isChecked();
  a.ThumbBackgroundMode = static_cast<TWebThumbnailBackgroundMode>(std::max(0, CB_ThumbBackgroundMode->currentIndex()));
  a.PicsHaveShadow = CB_PicsHaveShadow->isChecked();
  a.PicsHaveBackground = CB_PicsHaveBackground->isChecked();
  a.PicBackgroundMode = static_cast<TWebThumbnailBackgroundMode>(std::max(0, CB_PicBackgroundMode->currentIndex()));
  a.IncludeLinkToOriginal = CB_LinkToOriginal->isChecked();
  a.CleanUnusedFiles = CB_CleanUnusedFiles->isChecked();
  a.HasSlideShow = CB_SlideShow->isChecked();
  // A frame mode can be chosen only while its frame is switched on.
  CB_ThumbBackgroundMode->setEnabled(a.ThumbsHaveBackground);
  CB_PicBackgroundMode->setEnabled(a.PicsHaveBackground);
}

void TWebGalleryFrame::FolderTextChanged() {
  if (fCopyingSettings) return;
  std::string t = S(DirectoryEdit1->text());
  // An empty field keeps the previous folder instead of storing an empty path.
  if (t.empty()) return;
  t = WithSlash(t);
  TAlbumSettings& a = fAlbum.AllSettings().AlbumSettings;
  // Compared after the slash is added, so "/out" and "/out/" count as the same folder and keep the
  // processed flags.
  const bool changed = t != a.OutputDir;
  a.OutputDir = t;
  // The album folder depends on the title as well as the output folder, so it is worked out again
  // even when the folder did not change.
  a.AlbumDir = fAlbum.AlbumDirFor(a.OutputDir, a.AlbumTitle);
  if (changed) fAlbum.ClearProcessedFlags();
}

void TWebGalleryFrame::MusicChanged() {
  if (fCopyingSettings) return;
  const std::string f = S(Filename_Music->text());
  TWebAudioList& m = fAlbum.AllSettings().AudioSettings.MusicList;
  // The list is rebuilt from the field and holds one entry at most. A half-typed path names no
  // regular file, so the list stays empty until the name is complete.
  m.clear();
  std::error_code ec;
  if (!f.empty() && fs::is_regular_file(f, ec)) {
    TWebAudioItem it;
    it.FileName = fs::path(f).filename().string();
    it.CompleteFilename = f;
    m.push_back(it);
  }
}

// ------------------------------------------------------------------ wizard

void TWebGalleryFrame::UpdateWizardState() {
  // Brings the tabs, the buttons and the waiting titles in line with the page and the engine's
  // state. It is called after each step change, after changes to the list, and by the engine
  // through OnWizardUpdate, so it has to stand being repeated.
  fCurrentWizardStep = PageControl1->currentIndex();
  const bool has = !fAlbum.WebPicList().empty();
  // Without pictures only the first page can be reached.
  PageControl1->setTabVisible(1, has);
  PageControl1->setTabVisible(2, has);
  // count() includes hidden tabs, so the last page is index 2 even when the list is empty.
  const bool last = fCurrentWizardStep == PageControl1->count() - 1;
  if (last) {
    btnNext->setText(fAlbum.CreatingAlbum() ? QStringLiteral("Abort") : QStringLiteral("Go!"));
    // Lets the button be drawn as "Abort" before the build goes on.
    if (fAlbum.CreatingAlbum()) QApplication::processEvents();
  } else {
    btnNext->setText(QStringLiteral("Next >>"));
  }
  BtnPrevious->setVisible(fCurrentWizardStep >= 1);
  if (fCurrentWizardStep >= 1) {
    // Leaving the first page is where typed titles are taken over, so the later steps and the
    // build see them.
    if (fTitlesEdited) ApplyGridTitles();
    TAppearenceSettings& a = fAlbum.AllSettings().AppearenceSettings;
    // The first picture stands in when no presentation picture is chosen; a name the user has set
    // is kept.
    if (a.Presentation_Picture_file.empty() && has) {
      a.Presentation_Picture_file = fAlbum.WebPicList()[0].CompleteFilename;
      // The setting is already stored, so the field is filled with the flag raised and its handler
      // does not read all controls again. The old value is put back because this may run while the
      // flag is already up.
      const bool c = fCopyingSettings;
      fCopyingSettings = true;
      Filename_PresentationPicture->setText(Q(a.Presentation_Picture_file));
      fCopyingSettings = c;
    }
  }
}

void TWebGalleryFrame::WizardNext() {
  if (fCurrentWizardStep == PageControl1->count() - 1) {
    // The same button starts and stops the build. CreateAlbum runs inside the first click; a
    // second click let in by OnProcessMessages enters here again, finds CreatingAlbum() true and
    // aborts.
    if (fAlbum.CreatingAlbum())
      fAlbum.Abort();
    else {
      ReadAppearanceControls();
      fAlbum.CreateAlbum();
    }
  } else if (fAlbum.WebPicList().empty()) {
    Ask("You have to Import at Least one file!", mtInformation, MsgDlgButtons({mbOK}));
  } else {
    PageControl1->setCurrentIndex(fCurrentWizardStep + 1);
  }
  // Needed after the build, where no tab changes: it turns the caption from "Abort" back to "Go!".
  // After a page change it merely repeats what the tab signal has already done.
  UpdateWizardState();
}

void TWebGalleryFrame::WizardPrevious() {
  if (fCurrentWizardStep > 0) PageControl1->setCurrentIndex(fCurrentWizardStep - 1);
  UpdateWizardState();
}

// ------------------------------------------------------------------ import

void TWebGalleryFrame::SetImportFolder(const std::string& Folder) {
  // A path the model does not know gives an invalid index and leaves the tree as it was. Otherwise
  // setCurrentIndex moves the selection, and its signal starts BrowseImportFolder.
  const QModelIndex idx = LMDShellFolder1->index(Q(Folder));
  if (idx.isValid()) {
    LMDShelltree1->setCurrentIndex(idx);
    LMDShelltree1->scrollTo(idx);
  }
}

void TWebGalleryFrame::BrowseImportFolder(QObject* Origin) {
  const QModelIndex cur = LMDShelltree1->currentIndex();
  if (!cur.isValid()) return;
  const std::string folder = WithSlash(S(LMDShellFolder1->filePath(cur)));
  // A folder already shown is not read again, unless the call comes from the filter box, where the
  // folder is the same by nature.
  if (Origin != CB_FileFilter && folder == fImportDir) return;
  fImportDir = folder;
  // The running browse is stopped before its thumbnails are cleared, and the new one starts on an
  // empty browser. The file list is refilled later, when the browser calls OnInitialized.
  ThumbsBrowser1->StopBrowsing();
  ThumbsBrowser1->ClearThumbs(true);
  ThumbsBrowser1->StartBrowsing(folder);
}

void TWebGalleryFrame::OnBrowserInitialized() {
  fImportFilesList.clear();
  // A list item made with the list as parent is inserted at once, so its setCheckState already
  // fires itemChanged. Without the flag each new file would be counted as an untick and push
  // fcheckedpicsCount below zero.
  fListChecking = true;
  ListBox_ViewFiles->clear();
  for (int32_t i = 0; i < ThumbsBrowser1->ThumbsCount(); ++i) {
    TThumbEx* t = ThumbsBrowser1->Thumbat(i);
    if (!t) continue;
    fImportFilesList.push_back(t->SourceFileName());
    auto* it = new QListWidgetItem(Q(fs::path(t->SourceFileName()).filename().string()), ListBox_ViewFiles);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
  }
  fListChecking = false;
  // The rows start unticked; the proper ticks and the count are set here, once the list and
  // fImportFilesList are complete.
  CheckFilesByAlbumState();
}

void TWebGalleryFrame::CheckFilesByAlbumState() {
  // Ticks what is worth importing. With an empty album that is the whole folder; otherwise files
  // in state 2, which an import would skip, stay unticked. Ten files with four in state 2 leave
  // six ticked, and the import button shows 6.
  fListChecking = true;
  fcheckedpicsCount = 0;
  for (int i = 0; i < ListBox_ViewFiles->count() && i < static_cast<int>(fImportFilesList.size()); ++i) {
    bool on = true;
    if (!fAlbum.WebPicList().empty()) {
      int32_t state, index;
      fAlbum.GetPictureState(fImportFilesList[static_cast<size_t>(i)], state, index);
      on = state != 2;
    }
    ListBox_ViewFiles->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    if (on) ++fcheckedpicsCount;
  }
  fListChecking = false;
  UpdateImportCaption();
  // The browser now gets the same marks. The flag keeps OnThumbCheckClicked from counting them
  // again, and the transaction groups the changes so that one refresh at the end shows them.
  fBrowserCheckDetached = true;
  ThumbsBrowser1->OpenThumbsTransaction();
  for (int i = 0; i < ListBox_ViewFiles->count() && i < ThumbsBrowser1->ThumbsCount(); ++i)
    ThumbsBrowser1->CheckMarkThumbNoUpdate(i, ListBox_ViewFiles->item(i)->checkState() == Qt::Checked);
  ThumbsBrowser1->CloseThumbsTransaction();
  fBrowserCheckDetached = false;
  ThumbsBrowser1->RefreshDisplay();
}

// Sets the tick in the list and the browser but leaves fcheckedpicsCount to the caller. Index has
// to be an existing list row, as the item is used unchecked; the browser may have fewer entries
// and is tested.
void TWebGalleryFrame::SetEntryChecked(int32_t Index, bool Checked) {
  fListChecking = true;
  ListBox_ViewFiles->item(Index)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  fListChecking = false;
  if (Index < ThumbsBrowser1->ThumbsCount()) ThumbsBrowser1->CheckMarkThumbNoUpdate(Index, Checked);
}

void TWebGalleryFrame::CheckAll(bool Value) {
  for (int i = 0; i < ListBox_ViewFiles->count(); ++i) SetEntryChecked(i, Value);
  // SetEntryChecked does not count, so the total is set in one go.
  fcheckedpicsCount = Value ? ListBox_ViewFiles->count() : 0;
  ThumbsBrowser1->CheckMarkAllThumbs(Value);
  UpdateImportCaption();
}

void TWebGalleryFrame::UpdateImportCaption() {
  btnImportFiles->setText(QStringLiteral("Import Checked Files (%1)").arg(fcheckedpicsCount));
}

void TWebGalleryFrame::ImportCheckedFiles() {
  int added = 0;
  for (int i = 0; i < ListBox_ViewFiles->count() && i < static_cast<int>(fImportFilesList.size()); ++i) {
    if (ListBox_ViewFiles->item(i)->checkState() != Qt::Checked) continue;
    const std::string& file = fImportFilesList[static_cast<size_t>(i)];
    int32_t state, index;
    // State 3 means the file has no entry yet and is added. State 2 needs nothing. In the other
    // states index names the existing entry, which is marked for processing again instead of being
    // added twice.
    fAlbum.GetPictureState(file, state, index);
    if (state == 2) continue;
    if (state != 3) {
      fAlbum.WebPicList()[static_cast<size_t>(index)].AlreadyProcessed = false;
      continue;
    }
    // An added file loses its tick, so pressing the button again does not offer it once more;
    // files that were skipped or only marked keep theirs.
    SetEntryChecked(i, false);
    fAlbum.AddPicture(file);
    ++added;
  }
  RefreshPicturesGrid();
  ThumbsBrowser1->RefreshDisplay();
  UpdateWizardState();
  // Only added files were unticked: with six ticked and four added, two remain. The limit keeps
  // the caption from going negative.
  fcheckedpicsCount = std::max(0, fcheckedpicsCount - added);
  UpdateImportCaption();
}

void TWebGalleryFrame::AddDroppedFiles(const std::vector<std::string>& Files) {
  for (const std::string& f : Files) {
    int32_t state, index;
    // The state is asked for each file after the earlier ones were added, so a file dropped twice
    // is judged against a list that already holds its first copy. The rules are those of
    // ImportCheckedFiles, without ticks to maintain.
    fAlbum.GetPictureState(f, state, index);
    if (state == 3)
      fAlbum.AddPicture(f);
    else if (state != 2)
      fAlbum.WebPicList()[static_cast<size_t>(index)].AlreadyProcessed = false;
  }
  RefreshPicturesGrid();
  UpdateWizardState();
}

void TWebGalleryFrame::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TWebGalleryFrame::dropEvent(QDropEvent* Event) {
  std::vector<std::string> files;
  // Links that are not local files, such as pictures dragged from a web page, are left out.
  for (const QUrl& u : Event->mimeData()->urls())
    if (u.isLocalFile()) files.push_back(S(u.toLocalFile()));
  AddDroppedFiles(files);
  Event->acceptProposedAction();
}

bool TWebGalleryFrame::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == StringGrid1->viewport()) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. The moves have to be
    // accepted too, since the table's own handling could refuse the drop after the enter event was
    // accepted.
    if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove) {
      auto* e = static_cast<QDragMoveEvent*>(Event);
      if (e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
        return true;
      }
    } else if (Event->type() == QEvent::Drop) {
      dropEvent(static_cast<QDropEvent*>(Event));
      // Returning true keeps the event from the table, which would otherwise handle the drop as
      // cell data.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

// ------------------------------------------------------------------ pictures grid

int32_t TWebGalleryFrame::CurrentPictureRow() const {
  // Converts the grid row to a list index. Row 0 is the header row and -1 means no current cell,
  // so both give -1; row 1 is picture 0. A row beyond the list also gives -1, so callers can index
  // with the result after testing for a negative.
  const int r = StringGrid1->currentRow();
  if (r < 1 || r > static_cast<int>(fAlbum.WebPicList().size())) return -1;
  return r - 1;
}

void TWebGalleryFrame::RefreshPicturesGrid() {
  // The old value is put back at the end, because UpdateSettingsState calls this with the flag
  // already raised.
  const bool c = fCopyingSettings;
  fCopyingSettings = true;
  const TWebPicList& list = fAlbum.WebPicList();
  // Taken before setRowCount, which can move the current cell when rows disappear.
  const int keep = StringGrid1->currentRow();
  // Keeps the refill from counting as typed titles and from loading a preview for each change of
  // row. Callers that need the preview updated call PictureRowSelected themselves. The cells are
  // rebuilt from the list, so titles that are to be kept must go through ApplyGridTitles first.
  StringGrid1->blockSignals(true);
  StringGrid1->setRowCount(list.empty() ? 0 : static_cast<int>(list.size()) + 1);
  if (!list.empty()) {
    auto* h0 = new QTableWidgetItem(QStringLiteral("File Name"));
    auto* h1 = new QTableWidgetItem(QStringLiteral("Title"));
    // Enabled but neither selectable nor editable, so the header row cannot be picked or typed
    // over.
    h0->setFlags(Qt::ItemIsEnabled);
    h1->setFlags(Qt::ItemIsEnabled);
    StringGrid1->setItem(0, 0, h0);
    StringGrid1->setItem(0, 1, h1);
  }
  for (size_t i = 0; i < list.size(); ++i) {
    auto* n = new QTableWidgetItem(Q(list[i].FileName));
    n->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    StringGrid1->setItem(static_cast<int>(i) + 1, 0, n);
    StringGrid1->setItem(static_cast<int>(i) + 1, 1, new QTableWidgetItem(Q(list[i].Title)));
  }
  // Stays on the same row where possible and never on the header: after the last of three pictures
  // is deleted, row 3 is cut to 2, and a grid without a current row (-1) starts at 1.
  if (!list.empty())
    StringGrid1->setCurrentCell(std::clamp(keep, 1, static_cast<int>(list.size())), 1);
  StringGrid1->blockSignals(false);
  ToolBar1->setEnabled(!list.empty());
  fCopyingSettings = c;
}

void TWebGalleryFrame::ApplyGridTitles() {
  fTitlesEdited = false;
  TWebPicList& list = fAlbum.WebPicList();
  // Cells and pictures are matched by position alone, so this is right only while the list is in
  // the order in which the grid was last filled.
  for (size_t i = 0; i < list.size() && static_cast<int>(i) + 1 < StringGrid1->rowCount(); ++i) {
    QTableWidgetItem* it = StringGrid1->item(static_cast<int>(i) + 1, 1);
    if (!it) continue;
    const std::string t = S(it->text());
    // Signed, because a shorter title would make an unsigned difference wrap round. The sizes are
    // UTF-8 bytes: 20 bytes replaced by 130 give 110 and clear the flag, while 20 replaced by 90
    // keep it.
    const int64_t d = static_cast<int64_t>(t.size()) - static_cast<int64_t>(list[i].Title.size());
    // A much longer or shorter title changes the thumbnail's box.
    if (d > 100 || d < -100) list[i].AlreadyProcessed = false;
    list[i].Title = t;
  }
}

void TWebGalleryFrame::SortPicturesByTitle() {
  // An exchange sort by the locale's order: after pass i the smallest remaining title stands at i.
  // From C, A, B the first pass swaps C with B and then B with A, which gives A, B, C. An empty
  // list never enters the loop, so size() - 1 is not evaluated for it.
  TWebPicList& list = fAlbum.WebPicList();
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = list.size() - 1; j > i; --j)
      if (QString::localeAwareCompare(Q(list[i].Title), Q(list[j].Title)) > 0) std::swap(list[i], list[j]);
}

void TWebGalleryFrame::MoveItem(bool Up) {
  const int r = StringGrid1->currentRow();
  TWebPicList& list = fAlbum.WebPicList();
  if (r < 1 || r > static_cast<int>(list.size())) return;
  const int last = static_cast<int>(list.size()) - 1;
  const int a = r - 1;
  // Row r is picture r - 1. Moving row 3 up swaps pictures 2 and 1. At either end b equals a, so
  // the swap changes nothing: row 1 up gives 0 and 0.
  const int b = Up ? std::max(r - 2, 0) : std::min(r, last);
  // Must come before the swap, or the typed titles would be matched to the wrong pictures.
  ApplyGridTitles();
  std::swap(list[static_cast<size_t>(a)], list[static_cast<size_t>(b)]);
  RefreshPicturesGrid();
  // The selection follows the moved picture. The grid's signals are active again here, so a change
  // of cell also refreshes the preview.
  StringGrid1->setCurrentCell(Up ? std::max(1, r - 1) : std::min(last + 1, r + 1), 1);
}

void TWebGalleryFrame::DeletePicture(int32_t Index) {
  TWebPicList& list = fAlbum.WebPicList();
  if (Index < 0 || Index >= static_cast<int32_t>(list.size())) return;
  // Applied before the erase: afterwards the picture that moves into the gap would receive the
  // title still standing in the deleted one's row.
  ApplyGridTitles();
  list.erase(list.begin() + Index);
  RefreshPicturesGrid();
  UpdateWizardState();
}

void TWebGalleryFrame::SetAllPictures(int Which) {
  if (fAlbum.WebPicList().empty()) return;
  for (TWebPicItem& p : fAlbum.WebPicList()) {
    // Which is the entry's position in the options menu. Entry 0 never gets here, and default
    // serves 6, which switches the quick fix off.
    switch (Which) {
      case 1: p.NeedRotation = rmNoRotation; break;
      case 2: p.NeedRotation = rmRotate90Left; break;
      case 3: p.NeedRotation = rmRotate90Right; break;
      case 4: p.NeedRotation = rmRotate180; break;
      case 5: p.NeedQuickFix = true; break;
      default: p.NeedQuickFix = false; break;
    }
  }
  fAlbum.ClearProcessedFlags();
  // The current picture's buttons and preview may show the old values.
  PictureRowSelected();
}

void TWebGalleryFrame::SetRotationForCurrent(TWebPicRotationMode Mode) {
  const int r = CurrentPictureRow();
  if (r < 0) return;
  TWebPicItem& p = fAlbum.WebPicList()[static_cast<size_t>(r)];
  // The group also reports a click on the button already pressed; such a click must not cause the
  // picture to be processed again.
  if (p.NeedRotation != Mode) {
    p.NeedRotation = Mode;
    p.AlreadyProcessed = false;
  }
  PictureRowSelected();
}

void TWebGalleryFrame::PictureRowSelected() {
  // Shows the current picture's state in the buttons and the preview. setChecked emits neither
  // clicked nor idClicked, so showing the state does not count as a change by the user.
  const int r = CurrentPictureRow();
  if (r < 0) {
    PanelRotation->setVisible(false);
    PixoView1->clear();
    return;
  }
  const TWebPicItem& p = fAlbum.WebPicList()[static_cast<size_t>(r)];
  PanelRotation->setVisible(true);
  btn_QFix->setChecked(p.NeedQuickFix);
  if (QAbstractButton* b = fRotationGroup->button(p.NeedRotation)) b->setChecked(true);
  // The panel's visibility and this flag are set before PreviewPicture, which uses them to decide
  // on rotation and quick fix.
  fQuickFixPreview = p.NeedQuickFix;
  PreviewPicture(p.CompleteFilename);
}

void TWebGalleryFrame::PreviewPicture(const std::string& FileName) {
  std::error_code ec;
  // A file that has been moved or deleted clears the preview and raises no error.
  if (!fs::is_regular_file(FileName, ec)) {
    PixoView1->clear();
    return;
  }
  TBitmap bmp;
  TWebAlbum::LoadSourcePicture(bmp, FileName);
  const int r = CurrentPictureRow();
  // The panel is visible only for a picture selected in the grid, so files from the import lists
  // are shown as they are on disk. The name is compared as well, so the rotation cannot be applied
  // to a different file.
  if (PanelRotation->isVisible() && r >= 0) {
    const TWebPicItem& p = fAlbum.WebPicList()[static_cast<size_t>(r)];
    if (p.CompleteFilename == FileName) TWebAlbum::RotatePicture(bmp, p.NeedRotation);
  }
  // Scaled after the rotation, because a quarter turn swaps the sides: 4000 x 3000 turned becomes
  // 3000 x 4000 and fits a 240 x 180 label as 135 x 180. The quick fix below then works on this
  // small image.
  QImage img = Bitmap_ToQImage(bmp).scaled(PixoView1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (fQuickFixPreview) {
    // The preview shows what the quick fix will make of the picture.
    TBitmap shown;
    shown.SetPixelFormat(pf24bit);
    shown.SetSize(img.width(), img.height());
    // BGR888 has the byte order of the 24-bit bitmap, so rows can be copied without touching
    // single pixels.
    const QImage rgb = img.convertToFormat(QImage::Format_BGR888);
    // Copied row by row with only the pixel bytes, since the two images need not pad their rows
    // alike: 135 pixels are 405 bytes, which QImage stores in 408.
    for (int y = 0; y < rgb.height(); ++y)
      std::copy_n(rgb.constScanLine(y), 3 * rgb.width(), static_cast<uint8_t*>(shown.ScanLine(y)));
    TWebAlbum::ApplyQuickFix(shown);
    img = Bitmap_ToQImage(shown);
  }
  PixoView1->setPixmap(QPixmap::fromImage(img));
}

void TWebGalleryFrame::EditMemo() {
  const int r = CurrentPictureRow();
  if (r < 0) return;
  TWebPicItem& p = fAlbum.WebPicList()[static_cast<size_t>(r)];
  auto form = std::make_unique<TWebMemoForm>(this);
  form->setWindowTitle(Q("Description for: " + p.Title));
  // The edited text is written to the temporary folder under the memo's own file name.
  const std::string temp = fAlbum.TempDir + fs::path(p.MemoFilename).filename().string();
  std::error_code ec;
  // A memo file that exists at its own path is read first; the temporary copy is used when there
  // is none. With neither, the editor opens empty.
  const std::string from = fs::is_regular_file(p.MemoFilename, ec) ? p.MemoFilename : temp;
  if (fs::is_regular_file(from, ec)) {
    std::ifstream in(from, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    form->Memo1->setPlainText(Q(ss.str()));
  }
  if (form->exec() == QDialog::Accepted) {
    fs::create_directories(fAlbum.TempDir, ec);
    std::string text = S(form->Memo1->toPlainText());
    std::string crlf;
    // toPlainText separates lines with a bare LF, and the memo is stored with CR LF: "a", LF, "b"
    // becomes "a", CR, LF, "b". No CR is doubled, because setPlainText has already turned the CR
    // LF of a loaded memo into plain line breaks.
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    // A failed write is reported to the user and must not escape into Qt's event loop, which does
    // not carry exceptions.
    try {
      SaveFileAtomically(temp, crlf.data(), static_cast<int64_t>(crlf.size()));
    } catch (const std::exception& e) {
      Ask(std::string("The description could not be saved: ") + e.what(), mtError, MsgDlgButtons({mbOK}));
    }
  }
}

// ------------------------------------------------------------------ projects

void TWebGalleryFrame::SaveProjectClick() {
  // Titles still waiting in the grid and the present appearance values are taken over first, so
  // the project holds what the user sees.
  ApplyGridTitles();
  ReadAppearanceControls();
  std::string f;
  // A host that sets OnAskProjectFile supplies the name itself: true asks for a file to save,
  // false for one to open. An empty name means cancel.
  if (OnAskProjectFile)
    f = OnAskProjectFile(true);
  else
    f = S(QFileDialog::getSaveFileName(this, QString(), Q(ProjectDialogFolder), QStringLiteral("Web Project Format (*.wpf)")));
  if (f.empty()) return;
  // The extension is always .wpf: both "trip" and "trip.txt" are saved as "trip.wpf".
  f = fs::path(f).replace_extension(".wpf").string();
  try {
    fAlbum.SaveProject(f);
  } catch (const std::exception& e) {
    Ask(e.what(), mtError, MsgDlgButtons({mbOK}));
  }
}

void TWebGalleryFrame::LoadProjectClick() {
  std::string f;
  if (OnAskProjectFile)
    f = OnAskProjectFile(false);
  else
    f = S(QFileDialog::getOpenFileName(this, QString(), Q(ProjectDialogFolder), QStringLiteral("Web Project Format (*.wpf)")));
  if (f.empty()) return;
  // Set before the load, so it keeps the name even if the load fails; the window takes the folder
  // remembered for next time from it.
  OpenedProjectFile = f;
  try {
    fAlbum.LoadProject(f);
  } catch (const std::exception& e) {
    Ask(e.what(), mtError, MsgDlgButtons({mbOK}));
    return;
  }
  // The controls and the grid are filled from the loaded settings before the tabs are updated. The
  // grid is refilled with its signals blocked, so the preview is refreshed by hand at the end.
  UpdateSettingsState();
  UpdateWizardState();
  fAlbum.CheckPicturesOnDisk();
  PictureRowSelected();
}
