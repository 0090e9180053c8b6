// The undo ring of the current project: entries 1 .. Opt_UndoBuffer_Max of CurProject->UndoArray,
// each one previous state of one image layer or of the background (its properties and, unless
// information only, its pixels in an undo file written by a save thread). Applying an entry
// exchanges the recorded state with the current one, so the same entry then holds the state to go
// back to; Undo_Idx is the entry of the most recent applied state. Entries of one series are
// undone and redone as one step. Beside it, the selection mask keeps a ring of 20 files.
//
// Recording a new state drops every entry that redo could still have reached and keeps the entry
// after the newest one free, so that the newest and the oldest states are never neighbours when
// the ring wraps. An undo file is deleted as soon as no entry names it any more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Undo.h"

extern TNotifyEvent OnUndo_BeforeSaved;
extern TNotifyEvent OnUndo_AfterSaved;
extern TNotifyEvent OnAfterUndo;
extern TNotifyEvent OnAfterRedo;
extern TZarvo_LayerIdxEvent OnImgLayer_Redefined;
extern TNotifyEvent OnMaskUndo_BeforeSaved;
extern TNotifyEvent OnMaskUndo_AfterSaved;

// 0 before the first mask save, else the mask-undo file last written (1 .. 20).
extern int32_t MaskUndoCounter;

// Records the current state of layer Lay_idx (0 the background) before an edit changes it.
void Undo_Save(int32_t Lay_idx, bool onlyInfo, bool BelongsToSeries, int32_t SeriesHead_Idx);
// The same, recording Bitmap's pixels instead of the layer's (Bitmap may be null).
void Undo_SaveBitmap(TBitmap* Bitmap, int32_t Lay_idx, bool onlyInfo, bool BelongsToSeries,
                     int32_t SeriesHead_Idx);
// Records a layer that a command has just added: undo takes it out of the list again and redo puts
// it back (the list without it is recorded).
void Undo_SaveAddedLayer(int32_t Lay_idx, bool BelongsToSeries = false, int32_t SeriesHead_Idx = -1);
// Records the layer list as it is (order, settings, text layers) before a command changes it. Within
// a step, nothing: the step's first entry, or its end, records the list as the step found it.
void Undo_SaveLayerStack();

// ---- one user action, one undo step
// Everything recorded between the outermost Undo_BeginStep and its Undo_EndStep is undone and
// redone as one series. Its first entry also holds the layer list as the step found it, so the
// list costs no entry of its own; a step that changed the list and recorded nothing ends with one
// entry of the list alone. Steps nest; only the outermost counts.
void Undo_BeginStep();
void Undo_EndStep();
bool Undo_StepOpen();
class TZarvo_UndoStep {
public:
  TZarvo_UndoStep() { Undo_BeginStep(); }
  ~TZarvo_UndoStep() { Undo_EndStep(); }
  TZarvo_UndoStep(const TZarvo_UndoStep&) = delete;
  TZarvo_UndoStep& operator=(const TZarvo_UndoStep&) = delete;
};

// The layer list of CurOutput as it is now, and putting one back: layers missing from the list
// are kept by the current project, layers of the record come back from there.
TZarvo_Undo_LayerStack Undo_CurrentLayerStack();
void Undo_ApplyLayerStack(const TZarvo_Undo_LayerStack& Stack);
// Takes image layer Lay_idx out of the list and keeps it with the current project, its working
// file included, so that undo can bring it back.
void Undo_KeepRemovedLayer(int32_t Lay_idx);
// The index in CurOutput of the layer an entry names; -1 when the layer is not in the list.
int32_t Undo_LayerIndexOf(const TZarvo_Undo_Info& Entry);
// After the layers were read back in the order Undo_StoredLayerIds recorded: the entries name the
// new layers.
void Undo_RenameStoredLayers();
// Records the given state (its pixels from Bitmap, else from the layer) as the newest entry.
void Undo_SaveRecord(TBitmap* Bitmap, const TZarvo_Undo_Info& Record);
// Undo and redo from Start (the project's Undo_Idx); nothing when not available.
void Project_Undo(int32_t Start);
void Project_Redo(int32_t Start);
// Whether undo and redo are available from the project's Undo_Idx.
bool Undo_CanUndo();
bool Undo_CanRedo();
// Waits while entry n's file is being written (n outside 1 .. 1000: nothing).
void Undo_WaitWhileBusy(int32_t n);

void UndoMask_Save();
void UndoMask_ResetCounter();

// ---- the steps of recording and applying

void Undo_StoreEntry(TBitmap* Bitmap, int32_t n, const TZarvo_Undo_Info& Info, bool bNewName);
void Undo_SetEntryInfo(int32_t n, const TZarvo_Undo_Info& Info);
// With Shared the write reads Bitmap's pixels as they are (a change of Bitmap meanwhile copies them
// first) instead of copying them before it starts.
void Undo_WriteEntryFile(TBitmap& Bitmap, int32_t n, bool bNewName, TThreadPriority Priority, bool Shared = false);
void Undo_LaunchSave(const std::string& FileName, int32_t n, TBitmap& Bitmap, TThreadPriority Priority,
                     HWND Form, bool Shared = false);
// Restores the state of entry n into its layer; false when nothing could be restored (the entry
// is then left as it is). SizeChanged tells whether the background changed size.
bool Undo_RestoreEntry(int32_t n, bool& SizeChanged);
// One step back or forward in the ring; the result tells whether the index moved.
bool Undo_StepBack(int32_t& i);
bool Undo_StepForward(int32_t& i);
// Undo_Idx one step back; Current becomes the record for the entry reached. True when undo goes on
// there: the step moved onto an entry in use of First's series.
bool Undo_StepBackInSeries(const TZarvo_Undo_Info& First, TZarvo_Undo_Info& Current);
// One step forward from Undo_Idx onto an entry in use; pass Count 0 makes First the record of the
// entry reached, later passes go on only within First's series. When it goes on, Undo_Idx is the
// entry reached and Current its record.
bool Undo_StepForwardInSeries(int32_t Count, TZarvo_Undo_Info& First, TZarvo_Undo_Info& Current);
// Deletes the undo files of the given short names that no entry of the current project names.
void Undo_DeleteUnusedFiles(const std::vector<std::string>& ShortNames);
