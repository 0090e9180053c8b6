// The main window's life: creation, instance start-up and shut-down, showing, closing, the
// hand-over of a second start, dropped files, the menus, the environment and the display.
#include "FormMain_Zarvo.h"
#include "FormTools.h"
#include "NumberBoxGuard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "FormMain_Display.h"
#include "FormMain_NotAvailable.h"
#include "FrmSplash.h"
#include "InputQueries.h"
#include "PaletteGrid.h"
#include "UICommon.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Associations.h"
#include "editor/core/Zarvo_Editor_ErrorLog.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_Functions.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_RawImport.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_RecentFiles.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Splash.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/pixlib.h"
#include "editor/core/Zarvo_Editor_Undo.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/retouchunit.h"
#include "imaging/core/ColorSpaces.h"
#include "imaging/core/PxUtils.h"
#include "ui/dialogs/FrmRawImportOptions.h"
#include "batch/BatchProcessor.h"
#include "batch/BatchRun.h"

TZarvo_ExceptionEvent Application_OnException;
bool LayerTextEditing = false;
TColor Guides_PenColor = 0x9B7F7F;
QPointer<TFormMain_Zarvo> MainWindow;

namespace {

constexpr const char* kLayoutSection = "Options_Layout";
constexpr int kVersionCheckDelay = 3000;

// A menu item's caption: the name as it is, '&' included.
QString FileNameOnly(const std::string& Path) { return AsCaption(std::filesystem::path(Path).filename().string()); }

}  // namespace

// ------------------------------------------------------------------ creation

TFormMain_Zarvo::TFormMain_Zarvo() {
  setObjectName(QStringLiteral("FormMain_Zarvo"));
  setWindowTitle(QString::fromLatin1(Application_Title));
  TZarvo_NumberBoxGuard::Install();
  fReceiver = std::make_unique<TMessageReceiver>();
  fReceiver->OnMessage = [this](TMessage& M) {
    if (M.Msg == WM_COPYDATA)
      WMCopyData(M);
    else
      Handle_SaveThreadMessage(M);  // the background saves' completions
  };

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Panel_Main"));
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  PageControl_Projects = new QTabBar(central);
  PageControl_Projects->setObjectName(QStringLiteral("PageControl_Projects"));
  PageControl_Projects->setExpanding(false);
  PageControl_Projects->setDocumentMode(true);
  PageControl_Projects->hide();
  connect(PageControl_Projects, &QTabBar::currentChanged, this, [this](int Idx) {
    if (!ProjectsShell || Idx < 0 || Idx == ProjectsShell->CurProj_idx() || fOpening > 0) return;
    Project_Deactivate();
    Project_Activate(Idx);
  });
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  Image1 = new TZarvo_DisplayView(central);
  Image1->hide();
  Panel_Container = new QWidget(central);
  Panel_Container->setObjectName(QStringLiteral("Panel_Container"));
  Panel_Container->hide();
  row->addWidget(Image1, 1);
  row->addWidget(Panel_Container);
  layout->addWidget(PageControl_Projects);
  layout->addLayout(row, 1);
  setCentralWidget(central);

  Timer_Display = new QTimer(this);
  Timer_VersionCheck = new QTimer(this);
  Timer_VersionCheck->setSingleShot(true);
  connect(Timer_VersionCheck, &QTimer::timeout, this, [] {
    if (!GlobalOptions || !LatestVersionIsNewer || LatestVersionNumber <= GlobalOptions->OptAskCheckVersion) return;
    VersionChecker_Show([](const std::string& Caption, const std::vector<std::string>& Answers, int32_t Pre,
                           const std::vector<std::string>& Details) {
      TStringList answers, details;
      for (const std::string& a : Answers) answers.Add(a);
      for (const std::string& d : Details) details.Add(d);
      int32_t answer = Pre;
      QPoint pt(Unset_Value, Unset_Value);
      return InputQuery_ConfirmMultiple(answer, answers, Caption, &details, false, 0, 0, "", "", "", pt, sp_center)
                 ? answer
                 : -1;
    });
  });
  CreateMenus();
  // The painting thread waits for strokes from the window's creation on.
  PaintingThread_Create();
  MainWindow = this;
}

TFormMain_Zarvo::~TFormMain_Zarvo() {
  // The tool windows go first: their events call into this window.
  ToolWindows_Free();
  // A window destroyed without being closed still ends its instance.
  terminateinstance();
  if (PaintingThread) PaintingThread_Free();
  if (MainWindow == this) IO_FrameRangeQueryHook = nullptr;
  if (MainWindow == this) IO_RawImportDialogHook = nullptr;
  if (MainWindow == this) Pix_SetCursorHook(nullptr);
  if (Application_MainFormHandle == Handle()) Application_MainFormHandle = 0;
  if (Application_OnException && MainWindow == this) Application_OnException = nullptr;
  if (qApp) qApp->removeEventFilter(this);
}

HWND TFormMain_Zarvo::Handle() const { return fReceiver->Handle(); }

void TFormMain_Zarvo::CreateMenus() {
  MenuFile = MainMenu(QStringLiteral("&File"));
  MenuFile->setObjectName(QStringLiteral("MenuFile"));
  // The menus other parts copy from or open by their design names.
  const std::pair<const char*, const char*> named[] = {{"&File", "File1"},
                                                       {"&Layer", "ImageLayer1"},
                                                       {"&Object", "Oggetto1"},
                                                       {"&View", "View1"}};
  for (const auto& [title, name] : named) MainMenu(QString::fromLatin1(title))->menuAction()->setObjectName(QString::fromLatin1(name));
  Menu_FilesHistory = MenuFile->addMenu(QStringLiteral("Last Opened Files"));
  Menu_ProjectsHistory = MenuFile->addMenu(QStringLiteral("Last Opened Projects"));
  QMenu* help = MainMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("About"), this, [this] { About(); });
  CreateActions_Display();
  CreateActions_Mouse();
  CreateActions_Menus();
  CreateActions_Commands();
  CreateActions_Toolwindows();
  CreateActions_CommandTable();
  CreateActions_PSPlugins();
  CreateActions_Colors();
  CreateActions_Batch();
}

QMenu* TFormMain_Zarvo::MainMenu(const QString& Title) {
  static const QStringList order = {QStringLiteral("&File"),   QStringLiteral("&Edit"),   QStringLiteral("&Selection"),
                                    QStringLiteral("&Layer"),  QStringLiteral("&Object"), QStringLiteral("&Picture"),
                                    QStringLiteral("&Process"), QStringLiteral("&Filters"), QStringLiteral("&Tasks"), QStringLiteral("&View"),  QStringLiteral("&Tools"),
                                    QStringLiteral("&Window"), QStringLiteral("&Help")};
  // The menus are asked for by these titles; the letters they show keep clear of the commands'
  // own Alt keys (Alt+A, D, F, I, L, R, T, U select), since one key cannot open a menu and run a
  // command at once. Every letter of "Edit" is taken, so it shows none.
  static const std::map<QString, QString> shown = {
      {QStringLiteral("&File"), QStringLiteral("Fil&e")},         {QStringLiteral("&Edit"), QStringLiteral("Edit")},
      {QStringLiteral("&Selection"), QStringLiteral("Sele&ction")}, {QStringLiteral("&Layer"), QStringLiteral("La&yer")},
      {QStringLiteral("&Object"), QStringLiteral("O&bject")},     {QStringLiteral("&Filters"), QStringLiteral("Filter&s")},
      {QStringLiteral("&Tools"), QStringLiteral("T&ools")},
      {QStringLiteral("&Tasks"), QStringLiteral("Tas&ks")}};
  static const char* const kKey = "zl_menuTitle";
  QMenu* found = nullptr;
  QAction* before = nullptr;
  const qsizetype rank = order.indexOf(Title);
  for (QAction* a : menuBar()->actions()) {
    if (!a->menu()) continue;
    const QString key = a->property(kKey).toString();
    if (key == Title) found = a->menu();
    const qsizetype r = order.indexOf(key);
    if (!before && rank >= 0 && (r < 0 || r > rank)) before = a;
  }
  if (found) return found;
  const auto it = shown.find(Title);
  auto* menu = new QMenu(it == shown.end() ? Title : it->second, this);
  menu->menuAction()->setProperty(kKey, Title);
  if (before)
    menuBar()->insertMenu(before, menu);
  else
    menuBar()->addMenu(menu);
  return menu;
}

void TFormMain_Zarvo::About() {
  if (FormSplash) delete FormSplash.data();
  FormSplash = new TFormSplash;
  FormSplash->ShowPages();
  FormSplash->show();
}

// ------------------------------------------------------------------ instance life

void TFormMain_Zarvo::InitializeInstance() {
  fFileOpenLock = std::make_unique<std::recursive_mutex>();
  fApplicationParameters = std::make_unique<TStringList>();
  MainWindow = this;
  Application_MainFormHandle = Handle();
  Application_OnException = [](TObject* Sender, const std::exception& E) {
    // An opening that ended quietly after its own message is no error.
    if (!dynamic_cast<const EAbort*>(&E)) ErrorLog_HandleException(Sender, E);
  };
  ErrorLog_OnShowMessage = [](const std::string& Text) { ShowMessage(Text); };
  SetMainThreadExceptionHandler([](std::exception_ptr Error) {
    try {
      std::rethrow_exception(Error);
    } catch (const std::exception& E) {
      if (Application_OnException) Application_OnException(nullptr, E);
    }
  });
  qApp->installEventFilter(this);
  RawImport_InstallDialog(this);
  // The effects library's long drawings show the hourglass; only the user-interface thread
  // touches the cursor.
  Pix_SetCursorHook([](bool Busy) {
    if (!qApp || QThread::currentThread() != qApp->thread()) return;
    if (Busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  });
  // The frame range of a multi-frame file is asked with the three-value query.
  IO_FrameRangeQueryHook = [](const std::string& Caption, TIO_FrameRangeValue* Values) {
    TInputQueryOptions o[3];
    for (int i = 0; i < 3; ++i) {
      o[i].MinValue = Values[i].Min;
      o[i].MaxValue = Values[i].Max;
      o[i].Increment = Values[i].Increment;
      o[i].Value = Values[i].Value;
      o[i].ValueCaption = Values[i].Label;
    }
    o[0].Caption = Caption;
    QPoint pt(Unset_Value, Unset_Value);
    if (!InputQuery_ThreeValues(o[0], o[1], o[2], pt, sp_center)) return false;
    for (int i = 0; i < 3; ++i) Values[i].Value = o[i].Value;
    return true;
  };
  GetApplicationparameters();
  Env_Create();
  Env_Init();
  Env_LoadfromRegistry();
  Env_SetBackgroundColour();
  Env_NotifyLayoutChange();
  fInstanceInitialized = true;
}

void TFormMain_Zarvo::GetApplicationparameters() {
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) fApplicationParameters->Add(args[i].toStdString());
}

void TFormMain_Zarvo::terminateinstance() {
  if (!fInstanceInitialized || fInstanceTerminated) return;
  fInstanceTerminated = true;
  // The batch and painting threads are stopped and joined before the project they work on is
  // finalised.
  Batch_Shutdown();
  if (!PaintingThread_Free()) {
    // Finalising the project under a thread that still paints on it could corrupt it.
    ShowMessage("Error: Couldnt Kill Application correctly: Thread still Active!");
    return;
  }
  if (ProjectsShell && ProjectsShell->Numproj() > 0 && Env_ProjectActive()) {
    WaitForBackgroundSaves();
    Handle_Project_Finalized(this, ProjectsShell->CurProj_idx());
  }
  Folders_RemoveTempFolder();
  // What the ending stores goes to the settings file in one write.
  TRegistryBatch settings;
  Env_Dispose();
  Env_SaveToRegistry();
  // Last, so that nothing above can start an opening that would find no lock.
  fFileOpenLock.reset();
}

void TFormMain_Zarvo::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (!fShownOnce) {
    fShownOnce = true;
    FormShow();
  }
}

void TFormMain_Zarvo::FormShow() {
  if (!fInstanceInitialized) return;
  if (fApplicationParameters->Count() > 0) {
    // After the window is on the screen, so the user sees it while the pictures load.
    QTimer::singleShot(0, this, [this] {
      if (fApplicationParameters && fApplicationParameters->Count() > 0) processparameters(*fApplicationParameters, false, true);
    });
  }
  Timer_VersionCheck->start(kVersionCheckDelay);
}

void TFormMain_Zarvo::closeEvent(QCloseEvent* Event) {
  if (fInstanceTerminated) {
    Event->accept();
    return;
  }
  if (fOpening > 0) {
    // An opening processes messages while it runs: close once it has ended.
    fCloseAfterOpening = true;
    Event->ignore();
    return;
  }
  if (!FormCloseQuery()) {
    Event->ignore();
    return;
  }
  FormClose();
  Event->accept();
  emit Closed();
}

bool TFormMain_Zarvo::FormCloseQuery() {
  if (!ProjectsShell) return true;
  // Every project with unsaved work, in project order; each is shown while it is asked about.
  for (int32_t i = 0; i < ProjectsShell->Numproj(); ++i) {
    const TZarvo_Project_SaveStatus st = ProjectsShell->Proj(i)->Saved_Status;
    if (st.Contains(ps_SavedToFile) && st.Contains(ps_SavedToProject)) continue;
    if (i != ProjectsShell->CurProj_idx()) {
      Project_Deactivate();
      Project_Activate(i);
    }
    if (!Project_AskCloseUnsaved(*ProjectsShell->Proj(i))) return false;
  }
  return true;
}

void TFormMain_Zarvo::FormClose() {
  if (!fInstanceTerminated) terminateinstance();
}

void TFormMain_Zarvo::moveEvent(QMoveEvent* Event) {
  QMainWindow::moveEvent(Event);
  // Anchored floating windows follow the main window once they exist.
}

bool TFormMain_Zarvo::eventFilter(QObject* Watched, QEvent* Event) {
  // The keyboard gate: while a text layer's text is typed, menu shortcuts are held back.
  if (LayerTextEditing && (Event->type() == QEvent::Shortcut)) return true;
  if (Watched == this) LifeCycle_WindowEvent(Event);
  // The column of the anchored windows takes the main window's new size only when its layouts have
  // run, after the main window's own resize: the windows follow the column then, at once.
  if (Watched == Panel_Container && Event->type() == QEvent::Resize && fInstanceInitialized && !fInstanceTerminated &&
      Env_ProjectActive())
    Env_FloatingWindows_CheckDisplacement(nullptr);
  return QMainWindow::eventFilter(Watched, Event);
}

// ------------------------------------------------------------------ small routines

bool TFormMain_Zarvo::IsKeyDown(int32_t Key) {
  // The state as of the event being handled, as the thread's key state is.
  const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
  switch (Key) {
    case VK_LBUTTON: return QGuiApplication::mouseButtons() & Qt::LeftButton;
    case VK_SHIFT: return m & Qt::ShiftModifier;
    case VK_CONTROL: return m & Qt::ControlModifier;
    case VK_MENU: return m & Qt::AltModifier;
    default: return false;
  }
}

bool TFormMain_Zarvo::IsLeftButtonDown() { return IsKeyDown(VK_LBUTTON); }

TColor TFormMain_Zarvo::RedEyeColorFromWorkColor(TColor Color) {
  float h = 0, l = 0, sat = 0;
  RGBToHSLf(h, l, sat, GetRValue(Color) / 255.0f, GetGValue(Color) / 255.0f, GetBValue(Color) / 255.0f);
  if (l < 0.6f) l = 0.6f;
  float r = 0, g = 0, b = 0;
  HSLToRGBf(r, g, b, h, l, sat);
  auto channel = [](float v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v * 255.0f), 0.0f, 255.0f)); };
  return RGB(channel(r), channel(g), channel(b));
}

int32_t TFormMain_Zarvo::CompareFloatingWindowsVertically(const QWidget* A, const QWidget* B) {
  const int32_t ka = A->y() + A->height() / 2;
  const int32_t kb = B->y() + B->height() / 2;
  return ka > kb ? 1 : (ka < kb ? -1 : 0);
}

int32_t TFormMain_Zarvo::Ask(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  if (OnAsk) return OnAsk(Msg, DlgType, Buttons);
  return MessageDlg(Msg, DlgType, Buttons);
}

// ------------------------------------------------------------------ hand-over and drops

void TFormMain_Zarvo::WMCopyData(TMessage& Message) {
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(Message.LParam);
  if (!cds) return;
  HandOver_Received(SingleInstance_DecodeFiles(cds->lpData, cds->cbData));
  Message.Result = 1;
}

void TFormMain_Zarvo::HandOver_Received(const std::vector<std::string>& Files) {
  if (!fInstanceInitialized) {
    // Too early to open: the files wait with the command line's.
    if (fApplicationParameters)
      for (const std::string& f : Files) fApplicationParameters->Add(f);
    return;
  }
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (Files.empty()) return;
  TStringList sl;
  for (const std::string& f : Files) sl.Add(f);
  processparameters(sl, true, true);
}

void TFormMain_Zarvo::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls() || Event->mimeData()->hasImage()) Event->acceptProposedAction();
}

void TFormMain_Zarvo::dropEvent(QDropEvent* Event) {
  // Files go to the file drop target, a dragged picture to the bitmap drop target.
  std::vector<std::string> files;
  for (const QUrl& u : Event->mimeData()->urls())
    if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
  if (!files.empty()) {
    Event->acceptProposedAction();
    DropFileTarget1Drop(files);
  } else if (Event->mimeData()->hasImage()) {
    Event->acceptProposedAction();
    DropBMPTarget1Drop(qvariant_cast<QImage>(Event->mimeData()->imageData()));
  }
}

// ------------------------------------------------------------------ environment

void TFormMain_Zarvo::Env_Create() {
  setAcceptDrops(true);
  Timer_Display->setInterval(10);
  Env_MainMenuItems_CreateFilesHistory();
  Env_MainMenuItems_CreateProjectsHistory();
  Env_CreatePopups();
  Env_ApplyNotAvailable(this);
}

void TFormMain_Zarvo::Env_LoadfromRegistry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const int32_t w = Reg_ReadInteger(kLayoutSection, "MainForm_Width", std::max(800, avail.width() * 3 / 4));
  const int32_t h = Reg_ReadInteger(kLayoutSection, "MainForm_Height", std::max(600, avail.height() * 3 / 4));
  resize(std::max(800, w), std::max(600, h));
  const int32_t x = Reg_ReadInteger(kLayoutSection, "MainForm_Left", avail.x() + (avail.width() - width()) / 2);
  const int32_t y = Reg_ReadInteger(kLayoutSection, "MainForm_Top", avail.y() + (avail.height() - height()) / 2);
  move(x, y);
  if (Reg_ReadBool(kLayoutSection, "MainForm_Maximized", false)) setWindowState(Qt::WindowMaximized);
  FloatingWindows_LoadVisibility();
  PSPlugins_Env_Load();
}

void TFormMain_Zarvo::Env_SaveToRegistry() {
  TRegistryBatch settings;
  const bool maximized = isMaximized();
  Reg_WriteBool(kLayoutSection, "MainForm_Maximized", maximized);
  Reg_WriteBool(kLayoutSection, "FloatingWindows_Anchor", FloatingWindowsAnchored);
  if (!maximized) {
    Reg_WriteInteger(kLayoutSection, "MainForm_Left", x());
    Reg_WriteInteger(kLayoutSection, "MainForm_Top", y());
    Reg_WriteInteger(kLayoutSection, "MainForm_Width", width());
    Reg_WriteInteger(kLayoutSection, "MainForm_Height", height());
  }
  FloatingWindows_SaveVisibility();
  PSPlugins_Env_Save();
  // The drawing options of the tool in use, as a tool change would write them.
  SaveTooloptionstoReg(CurToolMode());
  try {
    PaletteGrid1->SaveColorstoFile(LastPalette1File);
    PaletteGrid2->SaveColorstoFile(LastPalette2File);
  } catch (const std::exception&) {
    // The palettes are kept as a convenience: a folder that cannot be written loses nothing else.
  }
  for (TZarvo_ToolWindow* f : FloatingWindows()) Env_FloatingWindows_SavePosition_This(f);
}


void TFormMain_Zarvo::Env_EnableProjectsInterface() {
  for (QAction* a : {Action_Close, Action_CloseAll, Action_SavePicture, Action_SaveProject, Action_QuickSave})
    a->setEnabled(true);
  // Every other command marked as needing a picture.
  for (QAction* a : findChildren<QAction*>())
    if (a->property("zl_needsProject").toBool()) a->setEnabled(true);
  // The tool column waits for a picture: it is greyed while none is open.
  if (Toolbar1) Toolbar1->setEnabled(true);
  // The anchored palettes stand in a column of their own beside the display, never over it.
  Panel_Container->setVisible(FloatingWindowsAnchored);
  if (FloatingWindowsAnchored && FormTools) Panel_Container->setFixedWidth(FormTools->width());
  if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
  Env_Refresh_FormCaption();
  Image1->show();
  Display_PlaceControls();
  // The floating windows come back as the user left them.
  Env_FloatingWindows_Restore_All();
  Env_ApplyNotAvailable(this);
  Env_CheckClipboard_Interface();
}

void TFormMain_Zarvo::Env_DisableProjectsInterface() {
  for (QAction* a : {Action_Close, Action_CloseAll, Action_SavePicture, Action_SaveProject, Action_QuickSave})
    a->setEnabled(false);
  for (QAction* a : findChildren<QAction*>())
    if (a->property("zl_needsProject").toBool()) a->setEnabled(false);
  if (Toolbar1) Toolbar1->setEnabled(false);
  Panel_Container->hide();
  Env_Refresh_FormCaption();
  Env_Layers_ShowLayerName();
  Image1->hide();
  Display_PlaceControls();
  Env_FloatingWindows_Hide_All();
  Env_ApplyNotAvailable(this);
  Env_CheckClipboard_Interface();
}



void TFormMain_Zarvo::Env_MainMenuItems_CreateFilesHistory() {
  Menu_FilesHistory->clear();
  if (!RecentPictures) return;
  for (int32_t i = 0; i < std::min(RecentPictures->Count(), RecentFiles_MaxCount); ++i)
    Menu_FilesHistory->addAction(FileNameOnly(RecentPictures->Strings(i)), this,
                                 [this, i] { Handle_MenuItem_OpenedFilesHistory_Click(i); });
}

void TFormMain_Zarvo::Env_MainMenuItems_CreateProjectsHistory() {
  Menu_ProjectsHistory->clear();
  if (!RecentProjects) return;
  for (int32_t i = 0; i < std::min(RecentProjects->Count(), RecentFiles_MaxCount); ++i)
    Menu_ProjectsHistory->addAction(FileNameOnly(RecentProjects->Strings(i)), this,
                                    [this, i] { Handle_MenuItem_OpenedProjectsHistory_Click(i); });
}

// ------------------------------------------------------------------ display

TBitmap* TFormMain_Zarvo::CompositeBitmap() const {
  if (!EnvironmentReady || !CurOutput) return nullptr;
  return CurOutput->Proj_BMP();
}

