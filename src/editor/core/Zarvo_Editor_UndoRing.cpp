#include "Zarvo_Editor_UndoRing.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "Zarvo_Editor_Mask.h"
#include "Zarvo_Editor_OpenSave.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_WorkingFiles.h"

namespace fs = std::filesystem;

TNotifyEvent OnUndo_BeforeSaved;
TNotifyEvent OnUndo_AfterSaved;
TNotifyEvent OnAfterUndo;
TNotifyEvent OnAfterRedo;
TZarvo_LayerIdxEvent OnImgLayer_Redefined;
TNotifyEvent OnMaskUndo_BeforeSaved;
TNotifyEvent OnMaskUndo_AfterSaved;

int32_t MaskUndoCounter = 0;

namespace {

// The entries the ring uses.
int32_t RingSize() { return std::clamp(CurProject->Opt_UndoBuffer_Max, 1, Undo_MaxEntries); }

TZarvo_Undo_Info& Entry(int32_t n) { return CurProject->UndoArray[static_cast<size_t>(n)]; }

bool InUse(int32_t n) { return n >= 1 && n <= Undo_MaxEntries && Entry(n).Initialized; }

int32_t NextIdx(int32_t n) { return n < RingSize() ? n + 1 : 1; }

bool FileExists(const std::string& Name) {
  std::error_code ec;
  return fs::is_regular_file(Name, ec);
}

// Writes the file through a temporary name in the same folder, so the target is never half copied.
void CopyFileOver(const std::string& Source, const std::string& Target) {
  const std::string tmp = Target + ".copying";
  std::error_code ec;
  fs::copy_file(Source, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, Target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw EInOutError("Cannot restore " + Target + " from " + Source);
  }
}

// Entry n becomes blank once its pending write is done, and its file goes when unused.
void ClearEntry(int32_t n) {
  Undo_WaitWhileBusy(n);
  const std::string name = Entry(n).FileNameShort;
  Entry(n) = TZarvo_Undo_Info{};
  Undo_DeleteUnusedFiles({name});
}

// The picture of a layer as it is now (the background for 0).
void CurrentPicture(int32_t Lay_idx, TBitmap& Bitmap) {
  if (Lay_idx == 0)
    Bitmap.Assign(*CurOutput->Back_BMP());
  else
    Layer_GetBitmap(false, Lay_idx, Bitmap);
}

TZarvo_Undo_Info RecordFor(int32_t n) {
  const TZarvo_Undo_Info& e = Entry(n);
  return UndoInfo_Make(e.layer_index, e.onlyInfo, e.BelongsToSeries, e.SeriesHead_Idx);
}

bool SameSeries(const TZarvo_Undo_Info& A, const TZarvo_Undo_Info& B) {
  return A.BelongsToSeries && B.BelongsToSeries && A.SeriesHead_Idx == B.SeriesHead_Idx;
}

// One exchange: entry n's state goes into its layer, and the layer's state before that (Current,
// with its picture in Work) into entry n. An entry that cannot be applied stays as it is.
void ApplyEntry(int32_t n, const TZarvo_Undo_Info& Current, TBitmap& Work) {
  // A state whose file could not be written is lost: stepped over, never restored.
  if (Entry(n).WriteFailed) return;
  const int32_t L = Entry(n).layer_index;
  if (!Current.onlyInfo && L >= 0 && L <= CurOutput->ImgLayers_HighIdx()) CurrentPicture(L, Work);
  bool sizeChanged = false;
  const bool restored = Undo_RestoreEntry(n, sizeChanged);
  if (OnImgLayer_Redefined) OnImgLayer_Redefined(nullptr, L);
  // A picture of another size takes the whole of itself as work area and mask again: the ones of
  // the size it had would leave part of it out of every later command.
  if (sizeChanged) Project_InitWorkArea();
  if (restored) Undo_StoreEntry(Current.onlyInfo ? nullptr : &Work, n, Current, true);
}

}  // namespace

// ------------------------------------------------------------------ recording

void Undo_Save(int32_t Lay_idx, bool onlyInfo, bool BelongsToSeries, int32_t SeriesHead_Idx) {
  Undo_SaveBitmap(nullptr, Lay_idx, onlyInfo, BelongsToSeries, SeriesHead_Idx);
}

void Undo_SaveBitmap(TBitmap* Bitmap, int32_t Lay_idx, bool onlyInfo, bool BelongsToSeries, int32_t SeriesHead_Idx) {
  if (!CurProject || !CurOutput) return;
  Undo_SaveRecord(Bitmap, UndoInfo_Make(Lay_idx, onlyInfo, BelongsToSeries, SeriesHead_Idx));
}

void Undo_SaveAddedLayer(int32_t Lay_idx, bool BelongsToSeries, int32_t SeriesHead_Idx) {
  if (!CurProject || !CurOutput || Lay_idx < 1 || Lay_idx > CurOutput->ImgLayers_HighIdx()) return;
  // Before it was added the layer showed nothing: undo hides it, and the exchange that undo makes
  // keeps the shown state for redo.
  TZarvo_Undo_Info record = UndoInfo_Make(Lay_idx, true, BelongsToSeries, SeriesHead_Idx);
  record.Layer_visible = false;
  Undo_SaveRecord(nullptr, record);
}

void Undo_SaveRecord(TBitmap* Bitmap, const TZarvo_Undo_Info& record) {
  if (!CurProject || !CurOutput) return;
  const int32_t Lay_idx = record.layer_index;
  if (OnUndo_BeforeSaved) OnUndo_BeforeSaved(nullptr);
  Output_InvalidateBuilt(Reb_SpecImgLayers, Lay_idx, Lay_idx);
  const int32_t k = CurProject->Undo_Idx < RingSize() ? CurProject->Undo_Idx + 1 : 1;
  const bool wasInUse = InUse(k);
  CurProject->Undo_Idx = k;
  Undo_StoreEntry(Bitmap, k, record, true);
  // What redo could still reach is gone now. An entry in use at k was the first of those, and
  // they run up to the free entry; otherwise k was free and the oldest state after it gives way,
  // so that a free entry always follows the newest.
  int32_t j = NextIdx(k);
  if (wasInUse) {
    while (j != k && InUse(j)) {
      ClearEntry(j);
      j = NextIdx(j);
    }
  } else if (j != k && InUse(j)) {
    ClearEntry(j);
  }
  if (OnUndo_AfterSaved) OnUndo_AfterSaved(nullptr);
}

void Undo_StoreEntry(TBitmap* Bitmap, int32_t n, const TZarvo_Undo_Info& Info, bool bNewName) {
  const TThreadPriority priority = PointerOperationActive ? tpLowest : tpNormal;
  const std::string previous = Entry(n).FileNameShort;
  Undo_SetEntryInfo(n, Info);
  if (!bNewName && Entry(n).FileNameShort.empty()) Entry(n).FileNameShort = previous;
  if (!Info.onlyInfo) {
    const int32_t L = Info.layer_index;
    if (Bitmap) {
      Undo_WriteEntryFile(*Bitmap, n, bNewName, priority);
    } else if (L == 0) {
      Undo_WriteEntryFile(*CurOutput->Back_BMP(), n, bNewName, priority);
    } else {
      TBitmap copy;
      Layer_GetBitmap(false, L, copy);
      // The copy is the entry's alone: the write takes its pixels as they are.
      Undo_WriteEntryFile(copy, n, bNewName, priority, true);
    }
  }
  if (previous != Entry(n).FileNameShort) Undo_DeleteUnusedFiles({previous});
}

void Undo_SetEntryInfo(int32_t n, const TZarvo_Undo_Info& Info) {
  Undo_WaitWhileBusy(n);
  UndoInfo_Copy(Entry(n), Info);
}

void Undo_WriteEntryFile(TBitmap& Bitmap, int32_t n, bool bNewName, TThreadPriority Priority, bool Shared) {
  Entry(n).onlyInfo = false;
  if (bNewName) Entry(n).FileNameShort = Undo_NewShortName();
  Undo_WaitWhileBusy(n);
  Undo_LaunchSave(Undo_GetFileName(n), n, Bitmap, Priority, Application_MainFormHandle, Shared);
}

void Undo_LaunchSave(const std::string& FileName, int32_t n, TBitmap& Bitmap, TThreadPriority Priority, HWND Form,
                     bool Shared) {
  if (Form == 0 && Application_MainFormHandle == 0) {
    // Nobody could take the thread's report and clear the flag: the file is written now.
    Bitmap.SaveToFile(FileName);
    return;
  }
  Entry(n).Undo_busysaving = true;
  try {
    std::shared_ptr<TZarvoSaveThread> t = TZarvoSaveThread::Create();
    t->SetPriority(Priority);
    t->ThreadSender = Form;
    if (Shared)
      t->LaunchSaveShared(Bitmap, FileName, SaveID_UndoSaving + n, WM_ZARVO_SAVETHREAD);
    else
      t->LaunchSave(Bitmap, FileName, SaveID_UndoSaving + n, WM_ZARVO_SAVETHREAD);
  } catch (const std::exception& E) {
    Entry(n).Undo_busysaving = false;
    if (OnBackgroundSave_Failed) OnBackgroundSave_Failed(nullptr, SaveID_UndoSaving + n, FileName, E.what());
  }
}

void Undo_WaitWhileBusy(int32_t n) {
  if (!CurProject || n < 1 || n > Undo_MaxEntries) return;
  if (!Entry(n).FileNameShort.empty() && FileExists(Undo_GetFileName(n))) WaitAndProcessMessages(false, 30, -1);
  while (Entry(n).Undo_busysaving || Entry(n).Undo_busyswapping) WaitAndProcessMessages(false, 30, -1);
}

void Undo_DeleteUnusedFiles(const std::vector<std::string>& ShortNames) {
  if (!CurProject) return;
  for (const std::string& name : ShortNames) {
    if (name.empty()) continue;
    bool used = false;
    for (int32_t n = 1; n <= Undo_MaxEntries && !used; ++n) used = Entry(n).FileNameShort == name;
    if (used) continue;
    std::error_code ec;
    fs::remove(Undo_FileNameOf(name), ec);
  }
}

// ------------------------------------------------------------------ applying

bool Undo_RestoreEntry(int32_t n, bool& SizeChanged) {
  SizeChanged = false;
  if (!InUse(n)) return false;
  const TZarvo_Undo_Info e = Entry(n);
  const int32_t L = e.layer_index;
  Output_InvalidateBuilt(Reb_SpecImgLayers, L, L);
  Undo_WaitWhileBusy(n);
  const std::string undoFile = Undo_GetFileName(n);
  const bool hasPixels = !e.onlyInfo && !e.FileNameShort.empty() && FileExists(undoFile);
  if (L == 0) {
    if (hasPixels) {
      TBitmap* bg = CurOutput->Back_BMP();
      const int32_t w = bg->Width(), h = bg->Height();
      // Read beside the window, then traded in: a file that cannot be read leaves the background.
      TBitmap loaded;
      Layer_LongWork([&] {
        loaded.LoadFromFile(undoFile);
        loaded.SetPixelFormat(pf24bit);
      });
      bg->SwapPixels(loaded);
      bg->Changed();
      SizeChanged = bg->Width() != w || bg->Height() != h;
    }
  } else if (L >= 1 && L <= CurOutput->ImgLayers_HighIdx()) {
    TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(L);
    l->Setx(e.layer_position.X);
    l->Sety(e.layer_position.Y);
    l->Setw(e.layer_width);
    l->Seth(e.layer_height);
    l->SetBlendMode(e.Layer_BlendMode);
    l->SetTransp(e.Layer_Transp);
    l->SetVisible(e.Layer_visible);
    if (hasPixels) {
      const std::string layerFile = Layer_GetTempFileName(L);
      WaitForLayerSave(L, layerFile);
      if (FileExists(layerFile)) {
        // The layer is read from its file again when next needed.
        Layer_LongWork([&] { CopyFileOver(undoFile, layerFile); });
        Layer_SetValidity(L, false, false);
      } else {
        // A layer that lives only in memory takes the pixels into its memory copy.
        TBitmap b;
        Layer_LongWork([&] {
          b.LoadFromFile(undoFile);
          if (b.PixelFormat() != pf32bit) b.SetPixelFormat(pf32bit);
        });
        Layer_UpdateMemoryCopy(L, b);
        l->SetDisplayIsValid(false);
      }
    }
  } else {
    return false;
  }
  if (L == CurOutput->ActiveLayer()) Layer_SetActive(L);
  return true;
}

bool Undo_StepBack(int32_t& i) {
  int32_t j = std::max(i - 1, 0);
  if (j == 0 && InUse(RingSize())) j = RingSize();
  const bool moved = j != i && j != 0;
  i = j;
  return moved;
}

bool Undo_StepForward(int32_t& i) {
  const int32_t j = i < RingSize() ? i + 1 : (InUse(1) ? 1 : 0);
  const bool moved = j != i;
  i = j;
  return moved;
}

bool Undo_CanUndo() { return CurProject && InUse(CurProject->Undo_Idx); }

bool Undo_CanRedo() { return CurProject && InUse(NextIdx(std::clamp(CurProject->Undo_Idx, 0, RingSize()))); }

bool Undo_StepBackInSeries(const TZarvo_Undo_Info& First, TZarvo_Undo_Info& Current) {
  int32_t local = CurProject->Undo_Idx;
  const bool moved = Undo_StepBack(local);
  CurProject->Undo_Idx = local;
  if (!moved || !InUse(local)) return false;
  Current = RecordFor(local);
  return SameSeries(Current, First);
}

bool Undo_StepForwardInSeries(int32_t Count, TZarvo_Undo_Info& First, TZarvo_Undo_Info& Current) {
  int32_t local = CurProject->Undo_Idx;
  // Redo stops at the free entry that follows the newest state.
  if (!Undo_StepForward(local) || !InUse(local)) return false;
  Current = RecordFor(local);
  if (Count == 0)
    First = Current;
  else if (!SameSeries(Current, First))
    return false;
  CurProject->Undo_Idx = local;
  return true;
}

void Project_Undo(int32_t Start) {
  if (!CurProject || !CurOutput || !InUse(Start)) return;
  CurProject->Undo_Idx = Start;
  TBitmap work;
  const TZarvo_Undo_Info first = RecordFor(Start);
  TZarvo_Undo_Info current = first;
  int32_t passes = 0;
  do ApplyEntry(CurProject->Undo_Idx, current, work);
  while (++passes < Undo_MaxEntries && Undo_StepBackInSeries(first, current));
  if (OnAfterUndo) OnAfterUndo(nullptr);
}

void Project_Redo(int32_t Start) {
  if (!CurProject || !CurOutput) return;
  CurProject->Undo_Idx = std::clamp(Start, 0, RingSize());
  TBitmap work;
  TZarvo_Undo_Info first, current;
  int32_t counter = 0;
  for (; counter < Undo_MaxEntries && Undo_StepForwardInSeries(counter, first, current); ++counter)
    ApplyEntry(CurProject->Undo_Idx, current, work);
  if (counter > 0 && OnAfterRedo) OnAfterRedo(nullptr);
}

// ------------------------------------------------------------------ selection mask ring

void UndoMask_Save() {
  if (OnMaskUndo_BeforeSaved) OnMaskUndo_BeforeSaved(nullptr);
  if (SelectionMask && SelectionMask->MaskObj_FileExists()) {
    MaskUndoCounter = MaskUndoCounter > 19 ? 1 : MaskUndoCounter + 1;
    SelectionMask->BMP()->SaveToFile(UndoMask_GetFileName(MaskUndoCounter));
  }
  if (OnMaskUndo_AfterSaved) OnMaskUndo_AfterSaved(nullptr);
}

void UndoMask_ResetCounter() { MaskUndoCounter = 0; }
