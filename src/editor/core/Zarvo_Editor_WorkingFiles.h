// The working files of the open projects. Only the current project lives in memory with its
// composed output; its layer pictures, initial picture, selection mask and undo states are files in
// TempFolder. When another project becomes current, the outgoing project's files and a data file
// describing its layers go into the store folder "project" + N (N its index in ProjectsShell) and
// the incoming project's files come back. Background writes of the initial picture and of layer
// files, the waits for them, and the set-up and tear-down of the current project's environment
// (CurOutput, CurDisplay) are here too.
//
// Layer files are named after each layer's own number (TZarvo_Output_Img_Layer::WorkFileName),
// never after its name, so any name a user types or a file brings stays inside TempFolder and two
// layers never share a file. In a store folder the layer files are named after their position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Graphics.h"
#include "Messages.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_Undo.h"

// ---- environment of the current project

// From Env_ProjectInitialized to Env_ProjectFinalized.
extern bool EnvironmentReady;
// Set while a wait processes pending messages; the display then ignores the release of the mouse.
extern bool ProgramBusy;
// A tool's mouse operation is in progress (set by the main window).
extern bool PointerOperationActive;
// The editing tools live above the editor core: they register here how to reset the move, rotate
// and transform tools whenever a project's environment is created.
extern std::function<void()> Env_ResetEditingTools;
// The main window's enabling of itself around waits that ask for it.
extern std::function<void(bool Enabled)> Env_SetMainWindowEnabled;
// The 24-bit scratch bitmap of the current project's environment (null without one).
TBitmap* Env_ScratchBitmap();

// Env_ResetTextLayerMode, UndoMask_ResetCounter, Env_CreateOutput, then EnvironmentReady.
void Env_ProjectInitialized();
// Env_FreeOutput, then EnvironmentReady is cleared.
void Env_ProjectFinalized();
// ProjectsShell holds a project, CurProject is set and the environment is ready.
bool Env_ProjectActive();
// A new output (CurOutput) with its display (CurDisplay) and the scratch bitmap, bound to
// CurProject; the object container is told (Init) and the editing tools are reset.
void Env_CreateOutput();
// Frees the scratch bitmap, CurOutput and CurDisplay (each cleared before it goes).
void Env_FreeOutput();
// The project's size taken anew from its background, and the selection mask switched off and
// defined at that size; the main window sets its work area on the same occasions.
void Project_InitSizeAndMask();

// ---- file names (full paths; folders end with "/")

std::string Project_GetStoreDirName(int32_t N);  // TempFolder + "project" + N
std::string Project_GetStoreDir(int32_t N);      // the same with "/"
std::string Project_GetDataFileName(int32_t N);  // store folder + "project" + N + ".dat"
std::string Project_GetInitialFileName(int32_t N);  // store folder + "$Initial.bmp"
std::string Batch_GetTempFileName(int32_t N);    // store folder + "batchfile" + N + ".bmp"
std::string InitialBitmap_GetFileName();         // TempFolder + "$initial.bmp"
// TempFolder + the layer's working file name; empty for an index that is not an image layer.
std::string Layer_GetTempFileName(int32_t Lay_idx);
// Whether image layer Lay_idx has its working file.
bool LayerTempFile_Exists(int32_t Lay_idx);
std::string UndoMask_GetFileName(int32_t K);     // TempFolder + "$undomask" + K + ".undomask"
// The name of the layer at position Lay_idx in a store folder.
std::string Project_GetStoredLayerFileName(int32_t N, int32_t Lay_idx);

// ---- store and retrieve
// A failure raises EInOutError (or the bitmap's error) and leaves every working file where it
// was: either everything moved or nothing did.

// Writes the store data file of the current project (and its background file) into store folder N,
// which must exist; the layer files are not moved here.
void Project_WriteStoreDataFile(int32_t N);
// Reads store data file N into CurOutput: background, image and text layers; every layer file
// listed is moved back into TempFolder.
void Project_ReadStoreDataFile(int32_t N);
// The data file first; then the layer files, "$initial.bmp", the mask file (rewritten from the
// mask first), the undo and mask-undo files are moved into Folder.
void Project_StoreTempFiles(int32_t N, const std::string& Folder);
// Project_ReadStoreDataFile, the work area and mask to the background's size, then the undo,
// mask-undo and mask files back (the mask reloads from its file).
void Project_RetrieveTempFiles(int32_t N, const std::string& Folder);

// ---- switching projects

// The main window's parts of a switch, each fired when assigned: its own deactivation before the
// outgoing project is stored, its clean-up after the project's environment is freed and its set-up
// after the incoming project's environment exists; and its environment file in the store folder.
extern TZarvo_ProjectEvent OnProject_Deactivate;
extern TZarvo_ProjectEvent OnProject_Finalized;
extern TZarvo_ProjectEvent OnProject_Initialized;
using TZarvo_EnvironmentFileEvent = std::function<void(TObject* Sender, const std::string& FileName)>;
extern TZarvo_EnvironmentFileEvent OnEnvironment_Store;
extern TZarvo_EnvironmentFileEvent OnEnvironment_Retrieve;

// Stores the current project: waits for every background save, writes store folder N, then
// cleans up TempFolder and frees the environment. When the store fails nothing is deleted, the
// project stays current and the error is raised.
void Project_Deactivate();
// Makes project N current and brings back its working files (Project_RetrieveData); a failed
// retrieval raises its error (the project is current, its files stay where they are).
void Project_Activate(int32_t N);
// Store folder N made anew and filled (Project_StoreTempFiles, environment file).
void Project_StoreData(int32_t N);
// Deletes from TempFolder the mask-undo files, the layer files, "$initial.bmp" and "maskobj.bmp".
void Project_CleanUpData();
// "$initial.bmp" back from the store folder, the environment initialised, the files retrieved.
void Project_RetrieveData(int32_t N);
// Before project N is removed (not the last one): store folder N goes and every later folder
// moves down one number, its data file renamed with it.
void Project_ScaleData(int32_t N);
// Exchanges the store folders of two projects.
void Projects_SwapData(int32_t i, int32_t j);

// ---- background writes and waits

// The save thread's receiver of the initial picture's and layers' completions is the main window
// (Application_MainFormHandle) unless a form is given.
void InitialBitmap_Save(TBitmap& Bitmap, HWND Form);
// Waits for a pending write of the same file, sets Flag, and writes Bitmap (copied first; with
// Shared, straight from its pixels, which Bitmap copies only when it is written to before the
// thread is through) to File on a save thread that reports with WM_ZARVO_SAVETHREAD and Id. A
// launch that fails leaves the flag clear. Without any receiver to report to, the file is written
// at once instead.
void BackgroundSave_Launch(bool& Flag, const std::string& File, TBitmap& Bitmap, TThreadPriority Priority, HWND Form,
                           int32_t Id, bool Shared = false);

// Pauses (a negative pause is skipped) and processes pending messages with ProgramBusy set;
// with bDisable the main window is disabled meanwhile. Only on the user-interface thread.
void WaitAndProcessMessages(bool bDisable, int32_t Pause1, int32_t Pause2);
// Waits on the save itself: a pause of 20 ms when File exists, then for as long as Flag is set.
void WaitWhileFileBusy(const bool& Flag, const std::string& File);
void WaitForInitialBitmapSave();
void WaitForLayerSave(int32_t Lay_idx, const std::string& File);
void WaitForLayerSaves();
void WaitForUndoSaves();
// The initial picture, then the undo entries, then the layers.
void WaitForBackgroundSaves();
bool Layers_AnyBusySaving();
bool Undo_AnyBusy();
