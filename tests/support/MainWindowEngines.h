// The engines a main window works with, started in the program's order (its folders from the
// XDG variables set before), and the project shell's events wired to the window as the program
// wires them: for tests and benchmarks that run a main window without the program around it.
#pragma once

#include <filesystem>

#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_DrawingEngine.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"
#include "editor/tools/retouchunit.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/core/PxStaticInit.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/processing/PixoProc.h"
#include "ui/main/FormMain_Zarvo.h"

inline void MainWindowEngines_Start() {
  PxStaticInitialize();
  PxInstallDefaultCodecHooks();
  PxIOModuleStartup();
  PixoProcInitialize();
  GlobalOptions_Initialization();
  CurrentBrush_Create();
  EditingTools_Create();
  ObjectContainer_Initialization();
  SelectionMask_Initialization();
  DrawingEngine_Create();
  ProjectsShell_Initialization();
  Folders_Setup();
  std::filesystem::create_directories(TempFolder);
  SettingsFiles_Setup();
  GlobalObjects_Create();
}

// Ends what MainWindowEngines_Start started, the main window already gone: the settings are
// written while the store is there, and nothing is left for the static destructors at exit.
inline void MainWindowEngines_Stop() {
  // The painting thread paints with the brush and the tools freed below, and waits for calls
  // only the user-interface thread answers: it ends first, while they are answered.
  PaintingThread_Free();
  ProjectsShell_Finalization();
  DrawingEngine_Free();
  SelectionMask_Finalization();
  ObjectContainer_Finalization();
  GlobalObjects_Free();
  Settings_Finalization();
  Folders_RemoveTempFolder();
  EditingTools_Free();
  CurrentBrush_Free();
  GlobalOptions_Finalization();
  PixoProcFinalize();
  PxIOModuleShutdown();
  PxStaticFinalize();
}

inline void MainWindowEngines_WireProjects(TFormMain_Zarvo* W) {
  ProjectsShell->OnProject_Added = [W](TObject* S, int32_t I) { W->Handle_Project_Added(S, I); };
  ProjectsShell->OnProject_Removed = [W](TObject* S, int32_t I) { W->Handle_Project_Removed(S, I); };
  ProjectsShell->OnProjectInitialized = [W](TObject* S, int32_t I) { W->Handle_Project_Initialized(S, I); };
  ProjectsShell->OnProjectLoad_FromBMP = [W](TObject* S, int32_t I, TBitmap* B) {
    W->Handle_Project_Load_FromBMP(S, I, B);
  };
  ProjectsShell->OnProjectLoad_FromFile = [W](TObject* S, int32_t I, const std::string& F) {
    W->Handle_Project_Load_FromFile(S, I, F);
  };
  ProjectsShell->OnSetCurrentProject = [W](TObject* S, int32_t I) { W->Handle_Project_SetCurrent(S, I); };
}
