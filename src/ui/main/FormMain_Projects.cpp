// The projects shell's events, and the switching and closing of projects: only the current
// project is live; the others keep their working files and the window's view of them in a store
// folder of their own.
#include <QCoreApplication>
#include <QLayout>
#include <QTabBar>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "FormLayers.h"
#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "FormTools.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "platform/Messages.h"

namespace fs = std::filesystem;

namespace {

void CheckedRemoveAll(const std::string& Path) {
  std::error_code ec;
  fs::remove_all(Path, ec);
  if (ec) throw EInOutError("Cannot delete \"" + Path + "\": " + ec.message());
}

bool Exists(const std::string& Path) {
  std::error_code ec;
  return fs::exists(Path, ec);
}

}  // namespace

// ------------------------------------------------------------------ projects shell events

void TFormMain_Zarvo::Handle_Project_Added(TObject*, int32_t Proj_Idx) {
  fStoreKeys[ProjectsShell->Proj(Proj_Idx)] = fNextStoreKey++;
  const QSignalBlocker block(PageControl_Projects);
  PageControl_Projects->insertTab(Proj_Idx, QString());
  PageControl_Projects->setCurrentIndex(ProjectsShell->CurProj_idx());
  PageControl_Projects->show();
}

void TFormMain_Zarvo::Handle_Project_Removed(TObject*, int32_t Proj_Idx) {
  {
    const QSignalBlocker block(PageControl_Projects);
    if (Proj_Idx >= 0 && Proj_Idx < PageControl_Projects->count()) PageControl_Projects->removeTab(Proj_Idx);
  }
  // The removed project is gone; the caller makes another one current.
  CurrentProject = nullptr;
  CurProject = nullptr;
  if (ProjectsShell->Numproj() == 0) {
    PageControl_Projects->hide();
    Env_DisableProjectsInterface();
  }
}

void TFormMain_Zarvo::Handle_Project_Initialized(TObject*, int32_t) {
  Env_ProjectInitialized();
  Env_AfterProjectInitialized();
}

void TFormMain_Zarvo::Env_AfterProjectInitialized() {
  Env.ZoomFactor = 1.0f;
  // A project starts with no mouse operation under way and the crop tool (loaded by its set-up).
  Mouse_Busy = false;
  Mouse_ClickCount = 0;
  Env_ReleaseCursor();
  CloneSource_Pending = false;
  Env.CurrentToolMode = tmcrop;
  if (SelectionMask) SelectionMask->Active = false;
}

void TFormMain_Zarvo::Handle_Project_Load_FromFile(TObject*, int32_t, const std::string& FileName) {
  // A file that is not read (a wrong extension, a newer version) has had its message already; the
  // opening ends quietly and leaves no empty project behind.
  if (const TProjectFill fill = std::exchange(fProjectFill, nullptr))
    fill(CurrentProject->SafeMode);
  else if (!Project_LoadFromFile(FileName, CurrentProject->SafeMode))
    throw EAbort("The project was not read");
  Env_InitProject(true);
  Display_Update(true, false);
  WaitAndProcessMessages(false, -1, -1);
}

void TFormMain_Zarvo::Handle_Project_Load_FromBMP(TObject*, int32_t, TBitmap* Bmp) {
  TBitmap* back = CurOutput->Back_BMP();
  // The opener's bitmap goes once the project is made: its pixels serve until either is changed.
  back->AssignShared(*Bmp);
  back->SetPixelFormat(pf24bit);
  // The picture as it was opened, kept for reverting: at once in safe mode, else in the background
  // once the picture is shown (the writer would share the memory's bandwidth with the drawing).
  const bool safe = CurrentProject->SafeMode;
  if (safe) back->SaveToFile(InitialBitmap_GetFileName());
  try {
    Project_InitWorkArea();
    {
      // The window's layout changes on the way (its palettes, rulers and scroll bars come): the
      // picture is drawn once, at its new zoom, not first at the old one on every resize.
      struct TSettling {
        bool& Flag;
        bool Was;
        ~TSettling() { Flag = Was; }
      } settling{fDisplay_Settling, std::exchange(fDisplay_Settling, true)};
      Env_InitProject(true);
    }
    Display_Update(true, false);
  } catch (...) {
    if (!safe) InitialBitmap_Save(*back, Handle());
    throw;
  }
  if (!safe) InitialBitmap_Save(*back, Handle());
  WaitAndProcessMessages(false, -1, -1);
}

void TFormMain_Zarvo::Handle_Project_SetCurrent(TObject*, int32_t) {
  CurrentProject = ProjectsShell->CurProj();
  CurProject = CurrentProject;
}

void TFormMain_Zarvo::Handle_Project_Finalized(TObject*, int32_t) {
  SaveTooloptionstoReg(Env.CurrentToolMode);
  Env_ProjectFinalized();
  if (Image1) Image1->update();
}

void TFormMain_Zarvo::Env_InitProject(bool bNew) {
  Env_EnableProjectsInterface();
  Env_SetScrollBars_AndRulers(true, sm_None, sm_None, sm_None);
  // A stored grid of 0 would be drawn and snapped to by dividing by it.
  if (CurrentProject) {
    CurrentProject->Opt_GridSize_X = std::max(CurrentProject->Opt_GridSize_X, 1);
    CurrentProject->Opt_GridSize_Y = std::max(CurrentProject->Opt_GridSize_Y, 1);
  }
  SetMaxZoomFactor();
  if (bNew) {
    // A new picture is shown at 100 %, or whole when it is larger than the display.
    if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
    Display_ScrollX = Display_ScrollY = 0;
    SetZoomNoUpdate(1.0);
    SetZoomToFitNoUpdate(false);
    if (CurrentProject) Env_SetCurrentProject_TabName(CurrentProject->FileName_Current());
  } else {
    // The view the project had when it was stored.
    Display_ScrollX = Env.ScrollX;
    Display_ScrollY = Env.ScrollY;
    SetZoomNoUpdate(Env.ZoomFactor);
  }
  // The project's tool (the crop tool for a new one) is loaded: tool bar, tools window, cursor.
  Env_ShowCurrentEditMode();
  LoadToolNoUpdate(CurToolMode());
  // The layers window shows this project's layers, the tools window its tool.
  if (FormLayers) {
    FormLayers->Env_Layers_Fill_Interface();
    FormLayers->ImageLayer_To_Env(nullptr, -1);
    FormLayers->TextLayer_To_Env();
  }
  if (FormTools) FormTools->Env_UpdateTabSettings();
  Env_EnableDisable_UndoRedo();
  Handle_Layers_ChangedMode(this);
  Env_Refresh_FormCaption();
  Env_Layers_ShowLayerName();
  Image1->update();
}

// ------------------------------------------------------------------ store folders

int32_t TFormMain_Zarvo::Project_StoreKey(const TZarvo_Project* Project) const {
  auto it = fStoreKeys.find(Project);
  if (it == fStoreKeys.end()) throw EListError("The project has no store folder");
  return it->second;
}

std::string TFormMain_Zarvo::Project_StoreFolder(const TZarvo_Project* Project) const {
  return ::Project_GetStoreDir(Project_StoreKey(Project));
}

// ------------------------------------------------------------------ switching
// The working files are stored and retrieved under each project's own number (its store key), so
// closing a project renames nothing of the others.

void TFormMain_Zarvo::Project_Deactivate() {
  if (!ProjectsShell || ProjectsShell->Numproj() == 0 || !Env_ProjectActive()) return;
  const int32_t idx = ProjectsShell->CurProj_idx();
  WaitForBackgroundSaves();
  // A store that fails raises before anything is cleaned up: the project stays live.
  Project_StoreData(idx);
  Project_CleanUpData();
  Handle_Project_Finalized(this, idx);
}

void TFormMain_Zarvo::Project_StoreData(int32_t projIdx) {
  const int32_t key = Project_StoreKey(ProjectsShell->Proj(projIdx));
  if (Exists(::Project_GetStoreDirName(key))) CheckedRemoveAll(::Project_GetStoreDirName(key));
  // The engine moves the working files and calls back for the environment file.
  ::Project_StoreData(key);
}

void TFormMain_Zarvo::Project_StoreData_EnvSettings(const std::string& projdir) {
  Env.MaskActive = SelectionMask && SelectionMask->Active;
  Env.TextLayerMode = TextLayerMode;
  Env.WorkArea = WorkArea;
  EnvironmentFile_Write(projdir, Env);
}

void TFormMain_Zarvo::Project_CleanUpData() { ::Project_CleanUpData(); }

bool TFormMain_Zarvo::Project_MakeCurrent(const TZarvo_Project* Project) {
  if (!ProjectsShell || !Project) return false;
  for (int32_t i = 0; i < ProjectsShell->Numproj(); ++i) {
    if (ProjectsShell->Proj(i) != Project) continue;
    if (i != ProjectsShell->CurProj_idx() || CurrentProject != Project) {
      Project_Deactivate();
      Project_Activate(i);
    }
    return true;
  }
  return false;
}

void TFormMain_Zarvo::Project_Activate(int32_t projIdx) {
  if (!ProjectsShell || ProjectsShell->Numproj() == 0) return;
  ProjectsShell->Project_SetCurrentIdx(projIdx < 0 ? 0 : projIdx);
  CurrentProject = ProjectsShell->CurProj();
  CurProject = CurrentProject;
  Project_RetrieveData(ProjectsShell->CurProj_idx());
  {
    const QSignalBlocker block(PageControl_Projects);
    PageControl_Projects->setCurrentIndex(ProjectsShell->CurProj_idx());
  }
  Display_Update(false, false);
}

void TFormMain_Zarvo::Project_RetrieveData(int32_t projIdx) {
  // The engine brings "$Initial.bmp" and the working files back, creates the environment (and
  // calls Env_AfterProjectInitialized) and calls back for the environment file.
  ::Project_RetrieveData(Project_StoreKey(ProjectsShell->Proj(projIdx)));
}

void TFormMain_Zarvo::Project_RetrieveData_EnvSettings(const std::string&, const std::string& EnvironmentFileName) {
  // A missing or damaged file keeps the defaults of a freshly opened picture.
  TZarvo_EnvironmentData d;
  const TBitmap* back = CurOutput->Back_BMP();
  d.WorkArea = {0, 0, back->Width(), back->Height()};
  d.ZoomFactor = Env.ZoomFactor;
  d.MaskUndoIndex = Env.MaskUndoIndex;
  d.TextLayerMode = TextLayerMode;
  d.CurrentToolMode = Env.CurrentToolMode;
  d.CurrentEditMode = Env.CurrentEditMode;
  EnvironmentFile_Read(EnvironmentFileName, d);
  Env = d;
  WorkArea = Env.WorkArea;
  if (SelectionMask) SelectionMask->Active = Env.MaskActive;
  if (ToolBar_Selection) Env_SetMaskMenuAndButtons();
  if (Env.TextLayerMode != TextLayerMode) Env_SetTextLayerMode(Env.TextLayerMode);
  Env_InitProject(false);
}

void TFormMain_Zarvo::Project_ScaleData(int32_t projIdx) {
  // Only the closed project's folder goes; the projects behind keep theirs.
  if (!ProjectsShell || projIdx < 0 || projIdx >= ProjectsShell->Numproj()) return;
  const std::string folder = ::Project_GetStoreDirName(Project_StoreKey(ProjectsShell->Proj(projIdx)));
  if (Exists(folder)) CheckedRemoveAll(folder);
}

// ------------------------------------------------------------------ closing

bool TFormMain_Zarvo::Project_AskCloseUnsaved(const TZarvo_Project& Project) {
  const TZarvo_Project_SaveStatus st = Project.Saved_Status;
  if (st.Contains(ps_SavedToFile) && st.Contains(ps_SavedToProject)) return true;
  const bool hasLayers = Project.numlayers() > 0 || Project.numscritte() > 0;
  if (hasLayers && Ask("The Project contains Layers and was not saved!: Close without saving ?", mtConfirmation,
                       MsgDlgButtons({mbYes, mbNo})) == mrNo)
    return false;
  if (st.Contains(ps_SavedToFile)) return true;
  return Ask("File was not saved!: Close without saving ?", mtConfirmation, MsgDlgButtons({mbYes, mbNo})) == mrYes;
}

bool TFormMain_Zarvo::Project_Eliminate() {
  if (!ProjectsShell || ProjectsShell->Numproj() == 0 || !CurrentProject) return false;
  // A running batch keeps its projects; the batch processor joins the program with its own check.
  if (!Project_AskCloseUnsaved(*CurrentProject)) return false;
  const int32_t idx = ProjectsShell->CurProj_idx();
  Project_Deactivate();
  Project_ScaleData(idx);
  fStoreKeys.erase(ProjectsShell->Proj(idx));
  ProjectsShell->Project_Remove(idx);
  return true;
}
