// Batch runs over the open projects: the batch toolbar and the Batch and Script menus, the run's
// start and stop, and the handlers the batch thread calls on this window's thread before and
// after each project. The per-picture work (parameters, output names, placeholders) is the batch
// run logic shared with the file run.
#include <QAction>
#include <QStatusBar>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <algorithm>
#include <filesystem>

#include "CheckCombo.h"
#include "FormMain_Zarvo.h"
#include "InputQueries.h"
#include "batch/BatchLibrary.h"
#include "batch/BatchProcessor.h"
#include "batch/BatchRun.h"
#include "batch/BatchScriptFile.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/core/UReg.h"
#include "plugins8bf/PSPIPL.h"
#include "ui/dialogs/FrmBatch.h"

namespace {

// The checked steps in the list's order (the save step, last in the list, runs last).
std::vector<std::string> CheckedNames(TCheckedComboBox& Combo) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < Combo.Items().Count(); ++i)
    if (Combo.GetChecked(i)) r.push_back(Combo.Items().Strings(i));
  return r;
}

// Both names are decoded from UTF-8 before comparing, so letters outside ASCII also match whatever
// their case.
bool SameText(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

const char* const kScriptFilter = "Zarvo Batch Script Files (*.zlb)";

}  // namespace

// ------------------------------------------------------------------ menus and toolbar

void TFormMain_Zarvo::CreateActions_Batch() {
  // Its own menu before Help, with no Alt letter (the free ones belong to the commands).
  auto* batch = new QMenu(QStringLiteral("Batch"), this);
  batch->menuAction()->setObjectName(QStringLiteral("Batch1"));
  // Help is found by the title kept in its property, not by the text on screen. Without a match
  // the Batch menu goes to the end of the bar.
  QAction* help = nullptr;
  for (QAction* a : menuBar()->actions())
    if (a->property("zl_menuTitle").toString() == QStringLiteral("&Help")) help = a;
  if (help)
    menuBar()->insertMenu(help, batch);
  else
    menuBar()->addMenu(batch);
  // The object name matters beyond display: Env_EnableMainMenu and Env_DisableMainMenu look up
  // Start1, Startfromto1 and Stop1 by it, so a renamed action would no longer be switched with a
  // run.
  auto act = [this](QMenu* Menu, const char* Name, const char* Caption, void (TFormMain_Zarvo::*Handler)()) {
    auto* a = new QAction(QString::fromUtf8(Caption), Menu);
    a->setObjectName(QString::fromLatin1(Name));
    connect(a, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
    Menu->addAction(a);
    return a;
  };
  QAction* start = act(batch, "Start1", "Start", &TFormMain_Zarvo::Start1Click);
  QAction* range = act(batch, "Startfromto1", "Start [from..to]", &TFormMain_Zarvo::Startfromto1Click);
  QAction* stop = act(batch, "Stop1", "Stop", &TFormMain_Zarvo::Stop1Click);
  QMenu* script = batch->addMenu(QStringLiteral("Script"));
  script->menuAction()->setObjectName(QStringLiteral("Script1"));
  act(script, "ClearScript1", "Clear Script", &TFormMain_Zarvo::ClearScript1Click);
  act(script, "SaveScripttoFile1", "Save Script to File..", &TFormMain_Zarvo::SaveScripttoFile1Click);
  act(script, "LoadScriptfromFile1", "Load Script from File..", &TFormMain_Zarvo::LoadScriptfromFile1Click);

  // The toolbar's buttons are separate actions: the menu's items are disabled while a run goes on,
  // the toolbar's Stop is how it is stopped.
  auto button = [this](const char* Name, const char* Hint, void (TFormMain_Zarvo::*Handler)()) {
    // These actions carry other object names than the menu's items, which keeps them out of the
    // lookup that disables the menu during a run.
    auto* a = new QAction(QString::fromUtf8(Hint), toolbar_MenuBatch);
    a->setObjectName(QString::fromLatin1(Name));
    a->setToolTip(QString::fromUtf8(Hint));
    connect(a, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
    toolbar_MenuBatch->addAction(a);
    if (QWidget* w = toolbar_MenuBatch->widgetForAction(a)) w->setObjectName(QString::fromLatin1(Name));
  };
  button("ToolButton_BatchStart", "Start Batch Processing of all Pictures", &TFormMain_Zarvo::Start1Click);
  button("ToolButton_BatchStartFromTo", "Select pictures to process and Start Batch processing",
         &TFormMain_Zarvo::Startfromto1Click);
  button("ToolButton_BatchStop", "Stop Batch Processing", &TFormMain_Zarvo::Stop1Click);
  (void)start;
  (void)range;
  (void)stop;
  BatchScriptCombo->OnChange = [this](TObject*) { BatchScriptComboMouseMove(); };
  // Called once by hand so that the hint is set before the first change of the list.
  BatchScriptComboMouseMove();
}

// Shows the checked steps as the list's tooltip, or a prompt when none is checked. It has to be
// called after the checks change.
void TFormMain_Zarvo::BatchScriptComboMouseMove() {
  const std::string hint = BatchScriptCombo->CheckedCount() > 0 ? BatchScriptCombo->Text()
                                                                 : "Scripts List: select scripts for batch work";
  BatchScriptCombo->setToolTip(QString::fromStdString(hint));
}

void TFormMain_Zarvo::ClearScript1Click() { BatchScriptCombo->SetUnCheckedAll(); }

void TFormMain_Zarvo::SaveScripttoFile1Click() {
  // A set hook takes the place of the file dialog. Either way an empty name means the user
  // cancelled.
  const std::string name =
      OnChooseSaveFile ? OnChooseSaveFile("Save Script to File..", Folder_Batch, "", kScriptFilter)
                       : QFileDialog::getSaveFileName(this, QStringLiteral("Save Script to File.."),
                                                      QString::fromStdString(Folder_Batch), QString::fromLatin1(kScriptFilter))
                             .toStdString();
  if (name.empty()) return;
  std::string file = name;
  // Only a name without an extension gets one: "steps" becomes "steps.zlb", while "steps.txt"
  // stays as typed.
  if (std::filesystem::path(file).extension().empty()) file += ".zlb";
  try {
    Batch_SaveScriptFileTo(file, CheckedNames(*BatchScriptCombo));
  } catch (const std::exception& e) {
    Ask(std::string("The script could not be saved: ") + e.what(), mtError, MsgDlgButtons({mbOK}));
  }
}

void TFormMain_Zarvo::LoadScriptfromFile1Click() {
  std::vector<std::string> files;
  if (OnChooseOpenFiles) {
    files = OnChooseOpenFiles("Load Script from File..", Folder_Batch, kScriptFilter);
  } else {
    const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Load Script from File.."),
                                                   QString::fromStdString(Folder_Batch), QString::fromLatin1(kScriptFilter));
    if (!f.isEmpty()) files.push_back(f.toStdString());
  }
  if (files.empty()) return;
  // The names are read in full before any check is touched, so a file that cannot be read leaves
  // the user's selection as it was.
  std::vector<std::string> names;
  try {
    names = Batch_LoadScriptFileFrom(files.front());
  } catch (const std::exception& e) {
    Ask(std::string("The script could not be read: ") + e.what(), mtError, MsgDlgButtons({mbOK}));
    return;
  }
  // A file that holds no names keeps the present checks. With at least one name the old selection
  // is dropped, even if none of the names turns out to be known.
  if (!names.empty()) BatchScriptCombo->SetUnCheckedAll();
  // A step this build does not have (a script of another version, a name edited by hand) is left
  // out, and the user is told which, so a batch is never run short without a word.
  std::string unknown;
  for (const std::string& n : names) {
    bool found = false;
    // The search goes on after a match, so entries that differ only in case would all be checked.
    for (int32_t i = 0; i < BatchScriptCombo->Items().Count(); ++i)
      if (SameText(BatchScriptCombo->Items().Strings(i), n)) {
        BatchScriptCombo->SetChecked(i, true);
        found = true;
      }
    if (!found) unknown += "\n" + n;
  }
  BatchScriptComboMouseMove();
  if (!unknown.empty())
    Ask("These steps of \"" + files.front() + "\" are not known to this program and were left out:" + unknown,
        mtWarning, MsgDlgButtons({mbOK}));
}

// ------------------------------------------------------------------ environment

void TFormMain_Zarvo::Env_EnableMainMenu() {
  const QList<QAction*> top = menuBar()->actions();
  // The first menu and the last two are skipped: with eight menus, indexes 1 to 5 are switched.
  // The commands that need switching by themselves are named in the list below. The signed index
  // makes the loop simply not run on a bar with three menus or fewer..
  for (qsizetype i = 1; i < top.size() - 2; ++i) top[i]->setEnabled(true);
  for (const char* n : {"MenuItem_File_Close", "MenuItem_File_CloseAll", "MenuItem_File_SaveFile",
                        "MenuItem_File_SaveZarvo", "MenuItem_File_Print", "MenuItem_File_Wallpaper",
                        "MenuItem_File_Info", "MenuItem_File_SendbyEmail", "MenuItem_File_QuickSave", "Start1",
                        "Startfromto1", "Stop1"})
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(n))) a->setEnabled(true);
}

// Mirror of Env_EnableMainMenu. The range and the list of names must stay the same in both, or a
// command disabled for a run would not come back after it.
void TFormMain_Zarvo::Env_DisableMainMenu() {
  const QList<QAction*> top = menuBar()->actions();
  for (qsizetype i = 1; i < top.size() - 2; ++i) top[i]->setEnabled(false);
  for (const char* n : {"MenuItem_File_Close", "MenuItem_File_CloseAll", "MenuItem_File_SaveFile",
                        "MenuItem_File_SaveZarvo", "MenuItem_File_Print", "MenuItem_File_Wallpaper",
                        "MenuItem_File_Info", "MenuItem_File_SendbyEmail", "MenuItem_File_QuickSave", "Start1",
                        "Startfromto1", "Stop1"})
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(n))) a->setEnabled(false);
}

void TFormMain_Zarvo::Env_ShowBusyInfo(const std::string& Text, int32_t Width) {
  if (!fBusyInfo) {
    fBusyInfo = new TFormTimedInfo;
    fBusyInfo->setObjectName(QStringLiteral("BusyInfo"));
    // Closing the window deletes it, so fBusyInfo has to turn null by itself for the next call to
    // build a new one.
    fBusyInfo->setAttribute(Qt::WA_DeleteOnClose);
  }
  fBusyInfo->resize(Width, fBusyInfo->height());
  // Centred on the main window: with x at 100, a width of 1000 and a box of 300, the box starts at
  // 100 + 350 = 450.
  fBusyInfo->move(x() + (width() - fBusyInfo->width()) / 2, y() + (height() - fBusyInfo->height()) / 2);
  fBusyInfo->Label1->setText(QString::fromStdString(Text));
  fBusyInfo->show();
  // Lets the text be painted before the caller goes on with long work on this thread. Other
  // waiting events are handled here too.
  ProcessMessages();
}

void TFormMain_Zarvo::Env_HideBusyInfo() {
  if (fBusyInfo) fBusyInfo->close();
  ProcessMessages();
}

// ------------------------------------------------------------------ a run

void TFormMain_Zarvo::Start1Click() {
  // Without projects the end becomes -1, which Batch_StartProcess turns down in its range check.
  Batch_StartProcess(0, ProjectsShell ? ProjectsShell->Numproj() - 1 : -1);
}

// The user counts projects from 1 and the run from 0, so projects 2 to 5 are passed on as 1 and 4.
// The question is repeated until the start is not above the end or the user cancels. With no
// project open the range 1 to 1 is still offered, and Batch_StartProcess then refuses it.
void TFormMain_Zarvo::Startfromto1Click() {
  const int32_t n = ProjectsShell ? ProjectsShell->Numproj() : 0;
  int32_t first = 0, last = 0;
  for (;;) {
    if (OnBatchRange) {
      first = ProjectsShell ? ProjectsShell->CurProj_idx() + 1 : 1;
      last = n;
      if (!OnBatchRange(first, last)) return;
      // The hook may return any number, so its answer is brought into range here; the dialog gets
      // the same limits through its options.
      first = std::clamp(first, 1, std::max(1, n));
      last = std::clamp(last, 1, std::max(1, n));
    } else {
      TInputQueryOptions a, b;
      a.Caption = "Choose Start and End Projects";
      a.ValueCaption = "Start: ";
      a.MinValue = 1;
      a.MaxValue = std::max(1, n);
      a.Increment = 1;
      a.Value = ProjectsShell ? ProjectsShell->CurProj_idx() + 1 : 1;
      // The second field starts as a copy of the first to share its limits and step; only the
      // caption and the value differ.
      b = a;
      b.ValueCaption = "Stop: ";
      b.Value = std::max(1, n);
      QPoint pt(Unset_Value, Unset_Value);
      if (!InputQuery_TwoValues(a, b, false, 0, pt, sp_center)) return;
      first = static_cast<int32_t>(std::nearbyint(a.Value));
      last = static_cast<int32_t>(std::nearbyint(b.Value));
    }
    if (first <= last) break;
    Ask("Start Project number must be less or equal to End Project number!", mtInformation, MsgDlgButtons({mbOK}));
  }
  Batch_StartProcess(first - 1, last - 1);
}

// Sets up a run in a fixed order: processor and handlers, the list of work files, the steps with
// their dialogs, the output names, and Resume at the end. The picture and the menus are disabled
// only after the last early return, so a cancelled save dialog or a failed output plan has nothing
// to undo in the window.
void TFormMain_Zarvo::Batch_StartProcess(int32_t b_start, int32_t b_end) {
  // Start during a run ends that run and does not begin another; the user has to start again.
  if (fbp && fbp->fProcessRunning) {
    Ask("Batch Thread still running, now aborting..", mtInformation, MsgDlgButtons({mbOK}));
    // The run ends without its end notice: the window is given back here.
    fbp->Terminate();
    Image1->setEnabled(true);
    Env_EnableMainMenu();
    Env_HideBusyInfo();
    return;
  }
  if (BatchScriptCombo->CheckedCount() == 0) {
    Ask("No Script has been selected from the List, please select one or more scripts first!", mtInformation,
        MsgDlgButtons({mbOK}));
    return;
  }
  // A run without projects would start nothing and leave the menus disabled.
  if (!ProjectsShell || b_start < 0 || b_end < b_start || b_end >= ProjectsShell->Numproj()) return;
  if (Env_ProjectActive()) WaitForBackgroundSaves();
  // Emptied first so that the old processor is destroyed before the new one is built. Assigning
  // directly would have both alive for a moment.
  fbp.reset();
  fbp = std::make_unique<TbatchProcessor>();
  fbp->ThreadInitialize();
  // This choice also decides where undo steps are taken: once for each project in
  // Batch_PrepareProject, or before each item's result in Batch_Handle_FileProcessed_Item.
  fbp->fEnable_ReturnOnEachScriptItem = GlobalOptions && GlobalOptions->Opt_Batch_EnableUndoForEachItem;
  // The handlers hold a plain pointer to this window, so the processor must be gone before the
  // window is; Batch_Shutdown sees to that.
  fbp->fOnBeforeFileProcess = [this](TObject* S) { Batch_PrepareProject(S); };
  fbp->fOnAfterFileProcess = [this](TObject* S) { Batch_Handle_FileProcessed(S); };
  fbp->fOnAfterFile_SingleItemApplied = [this](int32_t I, TObject* S) { Batch_Handle_FileProcessed_Item(I, S); };
  fbp->fOnEndProcess = [this](TObject* S) { Batch_Handle_EndProcess(S); };
  // The processor counts pictures from 0 within the run, and the handlers add this offset to get
  // the project. For projects 3 to 5 it is 2, so picture 1 is index 3, shown to the user as
  // project 4.
  BatchRun_FirstProject = b_start;
  BatchRun_LastProject = b_end;
  // The entries must follow project order without gaps, because the handlers find the project from
  // the position in this list.
  for (int32_t i = b_start; i <= b_end; ++i) fbp->fFileList.push_back(Batch_WorkFileName(i));
  fBatchPlan = std::make_unique<TBatchRunPlan>(
      Batch_BuildRun(*fbp, CheckedNames(*BatchScriptCombo), [this](const std::string& Class) {
        std::unique_ptr<QDialog> d;
        if (Class == "TFormBatch_Crop") d = std::make_unique<TFormBatch_Crop>(this);
        else if (Class == "TFormBatch_Resize") d = std::make_unique<TFormBatch_Resize>(this);
        else if (Class == "TFormBatch_Watermark") d = std::make_unique<TFormBatch_Watermark>(this);
        else if (Class == "TFormBatch_DropShadow") d = std::make_unique<TFormBatch_DropShadow>(this);
        else if (Class == "TFormBatch_Save") d = std::make_unique<TFormBatch_Save>(this);
        if (!d) return true;
        // The run goes on whether a step's dialog is confirmed or cancelled, except the save
        // step's: without confirmed save options nothing is written.
        if (OnBatchDialog)
          OnBatchDialog(*d);
        else
          d->exec();
        // A hook standing in for the dialog has to accept it, since a dialog that was never
        // finished has the result Rejected. For the save step that would end the start at the
        // check below.
        return d->result() == QDialog::Accepted;
      }));
  if (fBatchPlan->SaveDialogCancelled) return;
  try {
    // The names are gathered in run order, so the first belongs to b_start.
    std::vector<std::string> current;
    for (int32_t i = b_start; i <= b_end; ++i) current.push_back(ProjectsShell->Proj(i)->FileName_Current());
    Batch_PlanOutputs(*fBatchPlan, b_start, current);
  } catch (const std::exception& e) {
    Ask(e.what(), mtWarning, MsgDlgButtons({mbOK}));
    return;
  }
  // The plug-in steps run here, after each project's turn, with the mode the run names.
  if (fBatchPlan->LastPluginMode >= 0) BatchRun_LastPluginMode = fBatchPlan->LastPluginMode;
  Image1->setEnabled(false);
  Env_DisableMainMenu();
  // Comes last because the handlers read the plan, the run's limits and the plug-in mode set
  // above.
  fbp->Resume();
}

// Makes the picture's project current, flattens it into a work file and hands the same pixels to
// the processor. A project that has gone or has no picture is reported by throwing
// EBatchStepError.
void TFormMain_Zarvo::Batch_PrepareProject(TObject*) {
  const int32_t P = fbp->fcurrentpicture + BatchRun_FirstProject;
  if (!ProjectsShell || P >= ProjectsShell->Numproj()) throw EBatchStepError("The project is no longer open");
  if (ProjectsShell->CurProj_idx() != P) {
    Project_Deactivate();
    Project_Activate(P);
  }
  Env_DisableMainMenu();
  Env_ShowBusyInfo("Processing Projects from " + std::to_string(BatchRun_FirstProject + 1) + " to " +
                       std::to_string(BatchRun_LastProject + 1) + ": Current = " +
                       std::to_string(ProjectsShell->CurProj_idx() + 1),
                   300);
  // With one undo step for each project, it is taken before the layers are hidden further down, so
  // undoing also brings back the state before that.
  if (!(GlobalOptions && GlobalOptions->Opt_Batch_EnableUndoForEachItem)) Undo_Save(0, false, false, -1);
  WaitForBackgroundSaves();
  Display_Update(false, false);
  TBitmap* composed = CompositeBitmap();
  if (!composed || composed->Empty()) throw EBatchStepError("The project has no picture");
  // Kept for Batch_Handle_FileProcessed, which compares the result with this size to see whether
  // the project must be laid out anew.
  BatchRun_OrigWidth = composed->Width();
  BatchRun_OrigHeight = composed->Height();
  {
    // The copy written to the work file is the thread's work bitmap too, so it is not read back.
    auto copy = std::make_unique<TBitmap>();
    // The conversion to 24 bits is done on a copy so that the composite used by the display keeps
    // its own format.
    copy->Assign(*composed);
    copy->SetPixelFormat(pf24bit);
    const std::string work = Batch_WorkFileName(P);
    // The project's store folder is made when it is first put aside: one never put aside has none yet.
    std::error_code ec;
    // An error here is not reported at once; a folder that could not be made is left for the write
    // below to meet.
    std::filesystem::create_directories(std::filesystem::path(work).parent_path(), ec);
    // The file has to be written before the hand-over, because the move leaves copy empty.
    Batch_WriteWorkFile(*copy, work);
    fbp->HandOverPicture(std::move(copy));
  }
  // The processed composition comes back as the background, so the layers above it are hidden.
  if (CurProject->numlayers() > 0 || (CurOutput && CurOutput->TextLayers_Count() > 0)) HideAll1Click();
  Batch_PrepareFile(*fBatchPlan, *fbp, P, CurProject->FileName_Current(), CurProject->FileName_Original);
}

std::string TFormMain_Zarvo::Batch_WorkFileName(int32_t P) const {
  // Named by the project's own store number, as its store folder is: list positions shift as
  // pictures close, the store numbers do not.
  return ::Batch_GetTempFileName(Project_StoreKey(ProjectsShell->Proj(P)));
}

namespace {
// The work file of the current project into its background; false when it cannot be read.
bool LoadWorkFileIntoBackground(const std::string& WorkFile) {
  // Read into a local bitmap first, so a missing or empty work file leaves the project's
  // background as it was.
  TBitmap loaded;
  if (!IO_LoadPicture(loaded, WorkFile, std::string()) || loaded.Empty()) return false;
  loaded.SetPixelFormat(pf24bit);
  CurOutput->Back_BMP()->Assign(loaded);
  return true;
}
}  // namespace

// Shows the result of one step in the project. It does not switch projects, but relies on
// Batch_PrepareProject having made this one current.
void TFormMain_Zarvo::Batch_Handle_FileProcessed_Item(int32_t, TObject*) {
  const int32_t P = fbp->fcurrentpicture + BatchRun_FirstProject;
  WaitForBackgroundSaves();
  // Saved before the background is replaced, so that undo returns to the picture as it was before
  // this step.
  Undo_Save(0, false, false, -1);
  if (!LoadWorkFileIntoBackground(Batch_WorkFileName(P))) throw EBatchStepError("The processed picture could not be read back");
  Output_InvalidateBuilt(Reb_All, -1, -1);
  // Gives the window a turn between steps, to repaint and to take a click on the toolbar's Stop.
  ProcessMessages();
}

// Brings a finished picture back into its project. The order matters: the plug-in works on the
// picture just read, the size check comes after it to catch a size the plug-in changed, and the
// work file is removed only when all this is done. If something throws on the way, the file stays
// and the picture is not counted as processed.
void TFormMain_Zarvo::Batch_Handle_FileProcessed(TObject*) {
  const int32_t P = fbp->fcurrentpicture + BatchRun_FirstProject;
  // The user's current project may no longer be the one this picture came from, and everything
  // below works on the current one.
  if (ProjectsShell->CurProj_idx() != P) {
    Project_Deactivate();
    Project_Activate(P);
  }
  WaitForBackgroundSaves();
  if (!LoadWorkFileIntoBackground(Batch_WorkFileName(P))) throw EBatchStepError("The processed picture could not be read back");
  if (fBatchPlan->HasLastPlugin) {
    // Mode 0 goes through the menu's last plug-in command, and only while that item is visible.
    // Other modes run the remembered plug-in directly, with -1 meaning there is none.
    if (BatchRun_LastPluginMode == 0) {
      if (LastPlugin1 && LastPlugin1->isVisible()) LastPlugin1Click();
    } else if (LastPlugin_Index != -1) {
      PSPlugin_Execute(LastPlugin_Index, false);
    }
  }
  // Both steps can set the resolution, and resize comes second: with 150 dpi in crop and 300 in
  // resize the project ends at 300. A mode of 0, also the default when nothing is stored, leaves
  // the resolution alone.
  const std::string crop = Batch_SettingsSection("TFormBatch_Crop"), resize = Batch_SettingsSection("TFormBatch_Resize");
  if (fBatchPlan->Crop >= 0 && Reg_ReadInteger(crop, "Crop_mode", 0) > 0) {
    CurProject->userxpixperinch = CurProject->userypixperinch = Reg_ReadInteger(crop, "dpi", 120);
  }
  if (fBatchPlan->Resize >= 0 && Reg_ReadInteger(resize, "Resize_mode", 0) > 0) {
    CurProject->userxpixperinch = CurProject->userypixperinch = Reg_ReadInteger(resize, "dpi", 120);
  }
  TBitmap* bg = CurOutput->Back_BMP();
  // One changed side is enough: a crop from 800 by 600 to 800 by 500 sets the size and work area
  // again, while an equal size keeps the present ones.
  if (bg->Width() != BatchRun_OrigWidth || bg->Height() != BatchRun_OrigHeight) {
    CurProject->AutoDefine_Size();
    Project_InitWorkArea();
  }
  Output_InvalidateBuilt(Reb_All, -1, -1);
  Display_Update(false, false);
  std::error_code ec;
  // A failure to delete is ignored, as the result is already in the project.
  std::filesystem::remove(Batch_WorkFileName(P), ec);
  // Failures are recorded by position in the run, not by project index, so the comparison uses the
  // picture number without the offset.
  const int32_t ix = fbp->fcurrentpicture;
  const auto failed = fbp->Failures();
  if (std::none_of(failed.begin(), failed.end(), [ix](const TBatchFailure& f) { return f.Picture == ix; }))
    ++fBatchPlan->Processed;
}

// Gives the window back before showing the summary, so the message does not stand over a disabled
// window or behind the busy box.
void TFormMain_Zarvo::Batch_Handle_EndProcess(TObject*) {
  Image1->setEnabled(true);
  Env_EnableMainMenu();
  Env_HideBusyInfo();
  std::vector<std::string> names;
  // The upper limit is tested again because fewer projects may be open than at the start. The
  // names stay in run order, so the name at position 0 belongs to picture 0.
  for (int32_t i = BatchRun_FirstProject; i <= BatchRun_LastProject && ProjectsShell && i < ProjectsShell->Numproj(); ++i)
    names.push_back(ProjectsShell->Proj(i)->FileName_Current());
  // Renames of pictures that did not get through are not news.
  std::vector<TBatchRename> renames;
  const auto failed = fbp->Failures();
  for (const TBatchRename& r : fBatchPlan->Renames)
    if (std::none_of(failed.begin(), failed.end(), [&r](const TBatchFailure& f) { return f.Picture == r.Picture; }))
      renames.push_back(r);
  Ask(Batch_EndMessage(failed, names, fBatchPlan->Processed, renames), mtInformation, MsgDlgButtons({mbOK}));
  // The plan is tested again because events are handled while the message is open, and
  // Batch_Shutdown can release it in that time.
  if (fBatchPlan && fBatchPlan->Save >= 0) {
    const std::string dir = Reg_ReadString(Batch_SettingsSection("TFormBatch_Save"), "directory", "");
    // The hook is told the folder even when it is empty; the file manager is opened only for a
    // folder that is set.
    if (OnBatchExplore)
      OnBatchExplore(dir);
    else if (!dir.empty())
      ShellExplore(dir);
  }
}

void TFormMain_Zarvo::Stop1Click() {
  // Remembered before Terminate, which may change the flags, because the choice of message below
  // still depends on it.
  const bool running = fbp && fbp->finitialized && fbp->fProcessRunning;
  // Terminated first: a hand-over the thread has queued meanwhile is then dropped, not run while
  // the busy window closes.
  if (running) fbp->Terminate();
  // Done even when no run is going on, so Stop also brings back a window that was left disabled.
  Image1->setEnabled(true);
  Env_EnableMainMenu();
  if (running) {
    Env_HideBusyInfo();
    Ask("Batch Process has been aborted", mtInformation, MsgDlgButtons({mbOK}));
    ProcessMessages();
  } else {
    statusBar()->showMessage(QStringLiteral("Nothing to stop: no batch run is going on"), 8000);
  }
}

// Ends a run for good, with no message. Unlike Stop1Click it waits for the thread, since the
// handlers use this window and the plan. The processor is therefore released first and the plan
// after it. Calling it without a processor does nothing.
void TFormMain_Zarvo::Batch_Shutdown() {
  if (!fbp) return;
  fbp->Terminate();
  fbp->WaitFor();
  fbp.reset();
  fBatchPlan.reset();
}
