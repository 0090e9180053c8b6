#include "App_Startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QToolTip>
#include <filesystem>
#include <optional>
#include <utility>

#include "App_RawDecoder.h"
#include "App_SingleInstance.h"
#include "editor/core/Zarvo_Editor_Associations.h"
#include "editor/core/Zarvo_Editor_ExitSignals.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_RecentFiles.h"
#include "editor/core/Zarvo_Editor_Reg_Revisions.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "batch/BatchLibrary.h"
#include "batch/BatchProcessor.h"
#include "editor/filtering/PhotoFilters.h"
#include "editor/filtering/Zarvo_Filter.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_DrawingEngine.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"
#include "imaging/core/LabTable.h"
#include "platform/Registry.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/TifCCITT.h"
#include "imaging/core/PxStaticInit.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/processing/PixoProc.h"
#include "platform/Messages.h"
#include "ui/dialogs/FrmBatch.h"
#include "ui/dialogs/FrmCorrections.h"
#include "ui/dialogs/FrmFilters.h"
#include "ui/dialogs/FrmLayerAlphaChannel.h"
#include "ui/dialogs/FrmLightStudio.h"
#include "ui/dialogs/FrmTransformations.h"
#include "ui/dialogs/FrmPreviews.h"
#include "ui/dialogs/QuickFixFrame.h"
#include "webgalleryui/FrmWebGallery.h"
#include "ui/main/Dialogs.h"
#include "ui/main/FormMain_CommandTable.h"
#include "ui/main/FormMain_Zarvo.h"
#include "ui/main/LongWork.h"
#include "ui/main/FrmSplash.h"
#include "ui/main/InputQueries.h"
#include "ui/main/ScreenAdjust.h"

TZarvo_Startup::TZarvo_Startup() {
  // The program's units in link order. A unit whose subsystem is not part of the program yet keeps
  // its place with nothing to do, so the order stays the one the program is built for.
  fUnits = {
      {"Associations", Associations_Initialization, Associations_Finalization},
      {"Zarvo_Editor_Reg_Revisions", RegRevisions_Run, nullptr},
      // The image library: its own set-up, then the input and output front end, the processing
      // component and the fax tables; torn down in reverse.
      {"pxutils",
       [] {
         PxStaticInitialize();
         PxInstallDefaultCodecHooks();
         PxIOModuleStartup();
         PixoProcInitialize();
         tifccitt_Initialize();
       },
       [] {
         tifccitt_Finalize();
         PixoProcFinalize();
         PxIOModuleShutdown();
         PxStaticFinalize();
       }},
      {"Zarvo_Editor_FileFormats_Defs", [] { Assoc_GIFEnabled = true; }, nullptr},
      {"Zarvo_Editor_GlobalOptions", GlobalOptions_Initialization, GlobalOptions_Finalization},
      {"uLABRGB", InitLabMatrices, nullptr},
      {"QelComps_RGBCurves_Types", nullptr, nullptr},
      {"BEClassesLibrary", nullptr, nullptr},
      {"QelComps_GdiPlus", nullptr, nullptr},
      {"QelComps_ThumbsBrowser_Utils_Types", nullptr, nullptr},
      {"QelComps_ThumbsBrowser", nullptr, nullptr},
      {"screenadjust", ScreenAdjust_Initialize, nullptr},
      {"PngImage", nullptr, nullptr},
      {"brush and pattern unit", CurrentBrush_Create, CurrentBrush_Free},
      {"tool definitions unit", EditingTools_Create, EditingTools_Free},
      {"Zarvo_Editor_Object_Types", nullptr, nullptr},
      {"Zarvo_Editor_IO", nullptr, nullptr},
      {"PSPIPL", nullptr, nullptr},
      {"InputQueries", InputQueries_Initialize, InputQueries_Finalize},
      {"BatchLibrary", BatchDefaultLibrary_FillTable, BatchDefaultLibrary_Free},
      // The store is created once the data folder is known (after the settings files); freed here.
      {"batch presets unit", nullptr, BatchPresets_Free},
      // The engine objects of the main block and the settings files end here, after the
      // definitions units below and before the brush and the global options.
      {"Zarvo_Editor_Startup", nullptr, GlobalObjects_Free},
      {"Zarvo_Editor_Settings", nullptr,
       [this] {
         // A copy that never set its folders up has nothing of its own to write back.
         if (fFoldersSetUp) {
           Settings_Finalization();
         }
       }},
      {"object definitions unit", ObjectContainer_Initialization, ObjectContainer_Finalization},
      {"mask definitions unit", SelectionMask_Initialization, SelectionMask_Finalization},
      {"drawing-engine definitions unit", DrawingEngine_Create, DrawingEngine_Free},
      {"project definitions unit", ProjectsShell_Initialization, ProjectsShell_Finalization},
      {"recent-files unit",
       [] {
         RecentLists_Create();
         RecentLists_Load();
       },
       [] {
         RecentLists_Save();
         RecentLists_Free();
       }},
      {"FrmFilters", PhotoFilters_FillTable, PhotoFilters_FreeTable},
      // The store is created once the data folder is known (after the settings files); freed here.
      {"filter presets unit", nullptr, FilterPresets_Free},
      {"SI_PrintPrev_DLG", nullptr, nullptr},
      {"FrmMain_Zarvo", [] { Guides_PenColor = 0x9B7F7F; }, [] { ForwardedFiles.clear(); }},
  };
}

TZarvo_Startup::~TZarvo_Startup() {
  fMainForm.reset();
  Units_Finalization();
}

void TZarvo_Startup::Trace(const std::string& Event) {
  if (OnTrace) OnTrace(Event);
}

void TZarvo_Startup::Step(int N) { Trace("step " + std::to_string(N)); }

void TZarvo_Startup::Units_Initialization() {
  for (; fUnitsInitialized < fUnits.size(); ++fUnitsInitialized) {
    const TZarvo_Unit& u = fUnits[fUnitsInitialized];
    Trace("init " + u.Name);
    if (u.Initialization) u.Initialization();
  }
}

void TZarvo_Startup::Units_Finalization() {
  // The units' settings go to the file in one write.
  TRegistryBatch settings;
  // Only the units that were set up, last first; each runs once.
  while (fUnitsInitialized > 0) {
    const TZarvo_Unit& u = fUnits[--fUnitsInitialized];
    Trace("fini " + u.Name);
    if (u.Finalization) u.Finalization();
  }
}

int TZarvo_Startup::Run(const std::vector<std::string>& Arguments) {
  int rc = 0;
  try {
    rc = RunSteps(Arguments);
  } catch (...) {
    ExitSignals_Uninstall();
    MainWindow_UnwireEvents();
    fMainForm.reset();
    Units_Finalization();
    throw;
  }
  ExitSignals_Uninstall();
  MainWindow_UnwireEvents();
  fMainForm.reset();
  Units_Finalization();
  return rc;
}

int TZarvo_Startup::RunSteps(const std::vector<std::string>& Arguments) {
  // What the start-up stores (sections made on first reading, defaults) goes to the settings
  // file in one write before the window takes input.
  std::optional<TRegistryBatch> startSettings(std::in_place);
  Units_Initialization();

  Step(2);
  ForwardedFiles.clear();
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(Application_Title));

  Step(3);
  ForwardedFiles_Build(Arguments);
  fSingleInstance = std::make_unique<TSingleInstance>(SingleInstanceServerName);
  fSingleInstance->OnFilesReceived = [this](const std::vector<std::string>& Files) { HandOver(Files); };
  // A window that disabled the main window works on the current picture until it closes.
  // Nor is a wait of the window's own (the input held during an open being dropped, say).
  fSingleInstance->OnMayDeliver = [this] { return (!fMainForm || fMainForm->isEnabled()) && !LongWork_Running(); };
  if (fSingleInstance->SingleInstance_Check(ForwardedFiles)) return 0;

  Step(4);
  Folders_Setup();
  fFoldersSetUp = true;
  // SIGTERM and SIGINT end the run through the event loop, so the working folder goes as at a
  // normal end (a signal before the loop runs is kept until then).
  ExitSignals_Install([this] {
    fExitRequested = true;
    QCoreApplication::exit(0);  // every running loop ends, a dialog's as well
  });

  Step(5);
  std::error_code ec;
  std::filesystem::create_directories(TempFolder, ec);

  Step(6);
  SettingsFiles_Setup();
  // An unreadable presets file is kept aside and the store starts empty, with one message.
  if (std::string bad = FilterPresets_Create(); !bad.empty()) {
    if (OnShowMessage)
      OnShowMessage(bad);
    else
      MessageDlg(bad, mtWarning, MsgDlgButtons({mbOK}));
  }
  if (std::string bad = BatchPresets_Create(BatchIniFileName); !bad.empty()) {
    if (OnShowMessage)
      OnShowMessage(bad);
    else
      MessageDlg(bad, mtWarning, MsgDlgButtons({mbOK}));
  }

  Step(7);
  GlobalObjects_Create();

  Step(8);
  StartupLibraries_Load();
  // The brush was made before the folders were known: its list is read now.
  if (CurrentBrush) CurrentBrush->FillBrushList(Folder_Brushes, true);

  Step(9);
  int sw = 0, sh = 0;
  if (OnScreenSize) {
    OnScreenSize(sw, sh);
  } else if (const QScreen* s = QGuiApplication::primaryScreen()) {
    sw = s->size().width();
    sh = s->size().height();
  }
  if (!Startup_ScreenIsLargeEnough(sw, sh)) {
    if (OnShowMessage)
      OnShowMessage(Startup_ScreenTooSmallMessage);
    else
      MessageDlg(Startup_ScreenTooSmallMessage, mtInformation, MsgDlgButtons({mbOK}));
    // Nothing of this run is worth keeping.
    Folders_RemoveTempFolder();
    return 0;
  }

  Step(10);
  FormSplash = new TFormSplash;
  FormSplash->MakeSplash();

  // Step 11: the RGB-to-Lab table is built on its first use, not while the program starts.
  Step(11);

  Step(12);
  fMainForm = std::make_unique<TFormMain_Zarvo>();
  QObject::connect(fMainForm.get(), &TFormMain_Zarvo::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

  Step(13);
  MainWindow = fMainForm.get();

  Step(14);
  SR_InitColors(nullptr);
  QPalette tip = QToolTip::palette();
  tip.setColor(QPalette::ToolTipBase, Qt::white);
  QToolTip::setPalette(tip);

  Step(15);
  App_RegisterRawDecoder();
  fMainForm->InitializeInstance();

  Step(16);
  MainWindow_WireEvents();
  for (const std::vector<std::string>& f : std::exchange(fPendingHandOvers, {})) HandOver(f);

  // Steps 17 and 18: the layers and tools windows with their events.
  Step(17);
  fMainForm->ToolWindows_Create();
  Step(18);

  Step(19);
  if (FormSplash) FormSplash->CheckNewVersion();

  Step(20);
  fMainForm->show();
  QCoreApplication::processEvents();  // a signal that came during the start-up
  startSettings.reset();
  const int rc = fExitRequested ? 0 : (RunMessageLoop ? RunMessageLoop() : QApplication::exec());
  // A loop that ended without the window closing (the session ended) still ends the instance.
  fMainForm->terminateinstance();
  if (FormSplash) delete FormSplash.data();
  Step(21);
  return rc;
}

void TZarvo_Startup::HandOver(const std::vector<std::string>& Files) {
  if (!fMainForm) {
    fPendingHandOvers.push_back(Files);
    return;
  }
  const std::string payload = SingleInstance_EncodeFiles(Files);
  COPYDATASTRUCT cds;
  cds.dwData = 0;
  cds.cbData = static_cast<uint32_t>(payload.size());
  cds.lpData = payload.data();
  SendMessage(fMainForm->Handle(), WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds));
}

void TZarvo_Startup::MainWindow_WireEvents() {
  TFormMain_Zarvo* w = fMainForm.get();
  ProjectsShell->OnProject_Added = [w](TObject* S, int32_t I) { w->Handle_Project_Added(S, I); };
  ProjectsShell->OnProject_Removed = [w](TObject* S, int32_t I) { w->Handle_Project_Removed(S, I); };
  ProjectsShell->OnProjectInitialized = [w](TObject* S, int32_t I) { w->Handle_Project_Initialized(S, I); };
  ProjectsShell->OnProjectLoad_FromFile = [w](TObject* S, int32_t I, const std::string& F) {
    w->Handle_Project_Load_FromFile(S, I, F);
  };
  ProjectsShell->OnProjectLoad_FromBMP = [w](TObject* S, int32_t I, TBitmap* B) { w->Handle_Project_Load_FromBMP(S, I, B); };
  ProjectsShell->OnSetCurrentProject = [w](TObject* S, int32_t I) { w->Handle_Project_SetCurrent(S, I); };
  // The main window's parts of switching projects.
  OnProject_Initialized = [w](TObject*, int32_t) { w->Env_AfterProjectInitialized(); };
  OnEnvironment_Store = [w](TObject*, const std::string& FileName) {
    w->Project_StoreData_EnvSettings(std::filesystem::path(FileName).parent_path().string());
  };
  OnEnvironment_Retrieve = [w](TObject*, const std::string& FileName) {
    w->Project_RetrieveData_EnvSettings(std::filesystem::path(FileName).parent_path().string(), FileName);
  };
  // The editor's messages and questions, and the waits that disable the window.
  OnEditor_ShowMessage = [](const std::string& Text) { ShowMessage(Text); };
  OnEditor_Confirm = [](const std::string& Question) {
    return MessageDlg(Question, mtConfirmation, MsgDlgButtons({mbYes, mbNo})) == mrYes;
  };
  Env_SetMainWindowEnabled = [w](bool Enabled) { w->setEnabled(Enabled); };
  // The processing component's default beep (a deinterlace that found nothing to do).
  PxMessageBeep = [] { QApplication::beep(); };
  // The processing component's previews dialog.
  PreviewsDialog_Register();
  // The filters dialog, reached from the Filters menu's rows.
  DialogLaunchers().Filters = [](TFormMain_Zarvo& Main, int32_t FilterId) { FiltersDialog_Open(Main, FilterId); };
  // The corrections and transformations dialogs, reached from the Process menu's rows.
  DialogLaunchers().Corrections = [](TFormMain_Zarvo& Main, int32_t Kind) { CorrectionsDialog_Open(Main, Kind); };
  DialogLaunchers().Transformations = [](TFormMain_Zarvo& Main, int32_t N) { TransformationsDialog_Open(Main, N); };
  DialogLaunchers().CorrectionsColors = [](uint32_t Source, uint32_t Dest) { CorrectionsDialog_SetColors(Source, Dest); };
  // The "THIS COLOR" commands open the corrections dialog on their entry with both colours set.
  TFormMain_Zarvo::CorrectionsColorsLauncher() = [](TFormMain_Zarvo& Main, int32_t Entry, TColor Source, TColor Dest) {
    CorrectionsDialog_Open(Main, Entry);
    CorrectionsDialog_SetColors(Source, Dest);
  };
  // Layer > ALPHA CHANNEL and Filters > "Light Studio..".
  DialogLaunchers().AlphaChannel = [](TFormMain_Zarvo& Main, int32_t Op) { LayerAlphaChannel_Open(Main, Op); };
  DialogLaunchers().LightStudio = [](TFormMain_Zarvo& Main, int32_t Entry) { LightStudio_Open(Main, Entry); };
  DialogLaunchers().QuickFixFrame = [](QWidget* Parent) { return QuickFixFrame_CreateLink(Parent); };
  // The web album builder, from File > "Create Web Album..".
  DialogLaunchers().WebGallery = [](TFormMain_Zarvo& Main) { WebGallery_Open(Main); };
  // Process > "Add Watermark": the batch watermark options; closing them with OK watermarks the
  // picture (one-click kind 33) with their settings.
  DialogLaunchers().Watermark = [](TFormMain_Zarvo& Main) {
    TFormBatch_Watermark dlg(&Main);
    dlg.setWindowTitle(QStringLiteral("Watermark Options"));
    dlg.fOnBeforeClosing = [&Main, &dlg](TObject*) {
      Main.OneClick_Watermark = &dlg.Watermark1;
      Main.onetouchprocess_NORMAL(33);
      Main.OneClick_Watermark = nullptr;
    };
    dlg.exec();
  };
  w->CommandTable_UpdateAvailability();
  // The tools, layer notifications, undo ring, mask, object container, brush and textures.
  w->Engine_WireEvents();
}

void TZarvo_Startup::MainWindow_UnwireEvents() {
  if (fMainForm) fMainForm->Engine_UnwireEvents();
  OnProject_Initialized = nullptr;
  OnEnvironment_Store = nullptr;
  OnEnvironment_Retrieve = nullptr;
  OnEditor_ShowMessage = nullptr;
  OnEditor_Confirm = nullptr;
  Env_SetMainWindowEnabled = nullptr;
  PxMessageBeep = nullptr;
  PxPreviewsDialogFactory = nullptr;
  DialogLaunchers().Filters = nullptr;
  DialogLaunchers().Corrections = nullptr;
  DialogLaunchers().Transformations = nullptr;
  DialogLaunchers().CorrectionsColors = nullptr;
  TFormMain_Zarvo::CorrectionsColorsLauncher() = nullptr;
  DialogLaunchers().AlphaChannel = nullptr;
  DialogLaunchers().LightStudio = nullptr;
  DialogLaunchers().QuickFixFrame = nullptr;
  DialogLaunchers().WebGallery = nullptr;
  DialogLaunchers().Watermark = nullptr;
  if (!ProjectsShell) return;
  ProjectsShell->OnProject_Added = nullptr;
  ProjectsShell->OnProject_Removed = nullptr;
  ProjectsShell->OnProjectInitialized = nullptr;
  ProjectsShell->OnProjectLoad_FromFile = nullptr;
  ProjectsShell->OnProjectLoad_FromBMP = nullptr;
  ProjectsShell->OnSetCurrentProject = nullptr;
}
