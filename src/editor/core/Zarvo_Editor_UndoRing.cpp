#include "Zarvo_Editor_UndoRing.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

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

// The open step: its depth and the entry heading it (0 until the step records).
int32_t gStepDepth = 0;
int32_t gStepHead = 0;
// The layer list as the step found it: the head records it, whatever the step changed before its
// first entry.
std::shared_ptr<TZarvo_Undo_LayerStack> gStepBefore;
// The project the step began in: a step that ends in another records nothing.
const TZarvo_Project* gStepProject = nullptr;
// The project whose ring holds the step's head entry.
const TZarvo_Project* gHeadProject = nullptr;

bool SameImg(const TZarvo_Undo_LayerStack::TImg& A, const TZarvo_Undo_LayerStack::TImg& B) {
  const TZarvo_Output_Img_Layer_Def &a = A.Def, &b = B.Def;
  return A.Id == B.Id && a.Name == b.Name && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h &&
         a.Transp == b.Transp && a.BlendMode == b.BlendMode && a.Visible == b.Visible && a.EditAlpha == b.EditAlpha &&
         a.PreserveRatio == b.PreserveRatio;
}

bool SameText(const TZarvo_Output_Txt_Layer& a, const TZarvo_Output_Txt_Layer& b) {
  // w and h are what the renderer last drew, not settings.
  return a.Text() == b.Text() && a.x() == b.x() && a.y() == b.y() && a.Transp() == b.Transp() &&
         a.angle() == b.angle() && a.Fx1() == b.Fx1() && a.Fx2() == b.Fx2() && a.Visible() == b.Visible() &&
         a.Font_Width() == b.Font_Width() && a.Font_Height() == b.Font_Height() && a.Font_Name() == b.Font_Name() &&
         a.Font_Color() == b.Font_Color() && a.Font_Style() == b.Font_Style();
}

// The same layers with the same settings and texts (which layer is active does not count).
bool SameLayerStack(const TZarvo_Undo_LayerStack& A, const TZarvo_Undo_LayerStack& B) {
  if (A.Images.size() != B.Images.size() || A.Texts.size() != B.Texts.size()) return false;
  for (size_t i = 0; i < A.Images.size(); ++i)
    if (!SameImg(A.Images[i], B.Images[i])) return false;
  for (size_t i = 0; i < A.Texts.size(); ++i)
    if (!SameText(A.Texts[i], B.Texts[i])) return false;
  return true;
}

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

// A record naming no layer of the list: applying it changes nothing.
TZarvo_Undo_Info NoLayerRecord(const TZarvo_Undo_Info& e) {
  TZarvo_Undo_Info r;
  r.Initialized = true;
  r.layer_index = -1;
  r.onlyInfo = true;
  r.BelongsToSeries = e.BelongsToSeries;
  r.SeriesHead_Idx = e.SeriesHead_Idx;
  return r;
}

TZarvo_Undo_Info RecordFor(int32_t n) {
  const TZarvo_Undo_Info& e = Entry(n);
  const int32_t L = Undo_LayerIndexOf(e);
  if (L < 0) return NoLayerRecord(e);
  return UndoInfo_Make(L, e.onlyInfo, e.BelongsToSeries, e.SeriesHead_Idx);
}

bool SameSeries(const TZarvo_Undo_Info& A, const TZarvo_Undo_Info& B) {
  return A.BelongsToSeries && B.BelongsToSeries && A.SeriesHead_Idx == B.SeriesHead_Idx;
}

// The layer's part of an exchange: entry n's state goes into its layer, and the layer's state
// before that (Current, with its picture in Work) into entry n.
void ExchangeLayerState(int32_t n, const TZarvo_Undo_Info& Current, TBitmap& Work) {
  const int32_t L = Undo_LayerIndexOf(Entry(n));
  if (L < 0) return;  // its layer is out of the list: nothing of the picture to exchange
  if (!Current.onlyInfo && L <= CurOutput->ImgLayers_HighIdx()) CurrentPicture(L, Work);
  bool sizeChanged = false;
  const bool restored = Undo_RestoreEntry(n, sizeChanged);
  if (OnImgLayer_Redefined) OnImgLayer_Redefined(nullptr, L);
  // A picture of another size takes the whole of itself as work area and mask again: the ones of
  // the size it had would leave part of it out of every later command.
  if (sizeChanged) Project_InitWorkArea();
  if (restored) Undo_StoreEntry(Current.onlyInfo ? nullptr : &Work, n, Current, true);
}

// One exchange: entry n's state goes into its layer and its layer list into the output, and what
// they replace into entry n. An entry that cannot be applied stays as it is.
void ApplyEntry(int32_t n, const TZarvo_Undo_Info& Current, TBitmap& Work) {
  const std::shared_ptr<TZarvo_Undo_LayerStack> recorded = Entry(n).Stack;
  // A state whose file could not be written is lost: stepped over, never restored. The list the
  // entry holds beside it is still good.
  const bool layerState = Entry(n).layer_index >= 0 && !Entry(n).WriteFailed;
  if (!recorded) {
    if (layerState) ExchangeLayerState(n, Current, Work);
    return;
  }
  auto now = std::make_shared<TZarvo_Undo_LayerStack>(Undo_CurrentLayerStack());
  // The layer's state is exchanged while its layer is in the list: before the list changes when
  // it is there now, else once the list has brought it back. The list's own settings win.
  const bool inListNow = layerState && Undo_LayerIndexOf(Entry(n)) >= 0;
  if (inListNow) ExchangeLayerState(n, Current, Work);
  Undo_ApplyLayerStack(*recorded);
  if (layerState && !inListNow && Undo_LayerIndexOf(Entry(n)) >= 0) {
    ExchangeLayerState(n, RecordFor(n), Work);
    Undo_ApplyLayerStack(*recorded);
  }
  Entry(n).Stack = std::move(now);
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

namespace {

TZarvo_Undo_Info StackRecord(TZarvo_Undo_LayerStack Stack, bool BelongsToSeries, int32_t SeriesHead_Idx) {
  TZarvo_Undo_Info r;
  r.Initialized = true;
  r.layer_index = -1;
  r.onlyInfo = true;
  r.BelongsToSeries = BelongsToSeries;
  r.SeriesHead_Idx = SeriesHead_Idx;
  r.Stack = std::make_shared<TZarvo_Undo_LayerStack>(std::move(Stack));
  return r;
}

// Layers kept for undo that no entry's list names any more can never come back.
void ReleaseUnreachableLayers() {
  std::vector<std::unique_ptr<TZarvo_Output_Img_Layer>>& kept = CurProject->Undo_KeptLayers;
  if (kept.empty()) return;
  std::set<uint32_t> named;
  for (int32_t n = 1; n <= Undo_MaxEntries; ++n)
    if (Entry(n).Initialized && Entry(n).Stack)
      for (const TZarvo_Undo_LayerStack::TImg& i : Entry(n).Stack->Images) named.insert(i.Id);
  for (auto it = kept.begin(); it != kept.end();) {
    if (named.count((*it)->UniqueId())) {
      ++it;
      continue;
    }
    std::error_code ec;
    fs::remove(TempFolder + (*it)->WorkFileName(), ec);
    it = kept.erase(it);
  }
}

// The layer list as the open step found it, when the step began in the current project.
std::shared_ptr<TZarvo_Undo_LayerStack> StepBefore() {
  return gStepDepth > 0 && CurProject == gStepProject ? gStepBefore : nullptr;
}

}  // namespace

void Undo_SaveAddedLayer(int32_t Lay_idx, bool BelongsToSeries, int32_t SeriesHead_Idx) {
  if (!CurProject || !CurOutput || Lay_idx < 1 || Lay_idx > CurOutput->ImgLayers_HighIdx()) return;
  // An added layer is an entry of its own, as it always was; the first entry of a step holds the
  // list as the step found it.
  if (const std::shared_ptr<TZarvo_Undo_LayerStack> before = StepBefore(); before && gStepHead == 0) {
    Undo_SaveRecord(nullptr, StackRecord(*before, true, -1));
    return;
  }
  // The list without the layer is the list before it was added.
  TZarvo_Undo_LayerStack before = Undo_CurrentLayerStack();
  before.Images.erase(before.Images.begin() + (Lay_idx - 1));
  before.ActiveLayer = std::min(before.ActiveLayer, static_cast<int32_t>(before.Images.size()));
  Undo_SaveRecord(nullptr, StackRecord(std::move(before), BelongsToSeries, SeriesHead_Idx));
}

void Undo_SaveLayerStack() {
  if (!CurProject || !CurOutput) return;
  // Within a step the step's first entry holds the list, or the step's end records it.
  if (gStepDepth > 0) return;
  Undo_SaveRecord(nullptr, StackRecord(Undo_CurrentLayerStack(), false, -1));
}

void Undo_BeginStep() {
  if (gStepDepth++ > 0) return;
  gStepHead = 0;
  gStepProject = CurProject;
  gStepBefore = CurProject && CurOutput ? std::make_shared<TZarvo_Undo_LayerStack>(Undo_CurrentLayerStack()) : nullptr;
}

void Undo_EndStep() {
  if (gStepDepth <= 0 || --gStepDepth > 0) return;
  const bool sameProject = gStepBefore && CurProject && CurOutput && CurProject == gStepProject;
  const bool listChanged = sameProject && !SameLayerStack(*gStepBefore, Undo_CurrentLayerStack());
  // A step that changed the layer list without recording anything (a new or edited text layer, a
  // new order, a setting) is one entry of the list alone.
  if (gStepHead == 0 && listChanged) {
    ++gStepDepth;
    Undo_SaveRecord(nullptr, StackRecord(*gStepBefore, true, -1));
    --gStepDepth;
  }
  const int32_t head = gStepHead;
  const TZarvo_Project* headProject = gHeadProject;
  gStepHead = 0;
  gHeadProject = nullptr;
  gStepBefore.reset();
  gStepProject = nullptr;
  // The head's number means nothing in the ring of another project.
  if (!CurProject || CurProject != headProject || head < 1 || !InUse(head)) return;
  // Whatever the step's commands did to the series marks, its entries are one series again.
  bool otherLists = false;
  for (int32_t n = head, guard = 0; InUse(n) && guard < Undo_MaxEntries; n = NextIdx(n), ++guard) {
    Entry(n).BelongsToSeries = true;
    Entry(n).SeriesHead_Idx = head;
    if (n != head && Entry(n).Stack) otherLists = true;
    if (n == CurProject->Undo_Idx) break;
  }
  // A layer's entry whose step left the list as it was needs no list: undo then touches only what
  // the step changed.
  if (sameProject && !listChanged && !otherLists && Entry(head).layer_index >= 0) Entry(head).Stack.reset();
}

bool Undo_StepOpen() { return gStepDepth > 0; }

void Undo_SaveRecord(TBitmap* Bitmap, const TZarvo_Undo_Info& given) {
  if (!CurProject || !CurOutput) return;
  TZarvo_Undo_Info record = given;
  if (gStepDepth > 0) {
    // The step's first entry holds the layer list as the step found it beside its own state, so
    // that the action stays one entry; everything joins its series.
    if (gStepHead == 0 && !record.Stack) record.Stack = StepBefore();
    record.BelongsToSeries = true;
    record.SeriesHead_Idx = gStepHead;
  }
  const int32_t Lay_idx = record.layer_index;
  if (OnUndo_BeforeSaved) OnUndo_BeforeSaved(nullptr);
  if (Lay_idx >= 0) Output_InvalidateBuilt(Reb_SpecImgLayers, Lay_idx, Lay_idx);
  const int32_t k = CurProject->Undo_Idx < RingSize() ? CurProject->Undo_Idx + 1 : 1;
  const bool wasInUse = InUse(k);
  CurProject->Undo_Idx = k;
  if (gStepDepth > 0 && gStepHead == 0) {
    gStepHead = k;
    gHeadProject = CurProject;
    record.SeriesHead_Idx = k;
  }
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
  ReleaseUnreachableLayers();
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
  const int32_t L = Undo_LayerIndexOf(e);
  if (L < 0) return false;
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
      // The composition takes a layer from its memory copy alone: the restored pixels go there
      // (a copy left invalid would drop the layer from the picture shown and saved), and into the
      // working file when the layer has one.
      TBitmap b;
      Layer_LongWork([&] {
        b.LoadFromFile(undoFile);
        if (b.PixelFormat() != pf32bit) b.SetPixelFormat(pf32bit);
      });
      const std::string layerFile = Layer_GetTempFileName(L);
      WaitForLayerSave(L, layerFile);
      if (FileExists(layerFile)) Layer_LongWork([&] { CopyFileOver(undoFile, layerFile); });
      Layer_UpdateMemoryCopy(L, b);
      l->SetDisplayIsValid(false);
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
  gStepBefore.reset();  // what undo changes is no new step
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
  gStepBefore.reset();
  CurProject->Undo_Idx = std::clamp(Start, 0, RingSize());
  TBitmap work;
  TZarvo_Undo_Info first, current;
  int32_t counter = 0;
  for (; counter < Undo_MaxEntries && Undo_StepForwardInSeries(counter, first, current); ++counter)
    ApplyEntry(CurProject->Undo_Idx, current, work);
  if (counter > 0 && OnAfterRedo) OnAfterRedo(nullptr);
}

// ------------------------------------------------------------------ the layer list

int32_t Undo_LayerIndexOf(const TZarvo_Undo_Info& e) {
  if (!CurOutput) return -1;
  if (e.LayerId == 0) return e.layer_index >= 0 && e.layer_index <= CurOutput->ImgLayers_HighIdx() ? e.layer_index : -1;
  for (int32_t i = 1; i <= CurOutput->ImgLayers_HighIdx(); ++i)
    if (CurOutput->Img_Layer(i)->UniqueId() == e.LayerId) return i;
  return -1;
}

TZarvo_Undo_LayerStack Undo_CurrentLayerStack() {
  TZarvo_Undo_LayerStack s;
  if (!CurOutput) return s;
  for (int32_t i = 1; i <= CurOutput->ImgLayers_HighIdx(); ++i) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(i);
    TZarvo_Undo_LayerStack::TImg m;
    m.Id = l->UniqueId();
    m.Def.Name = l->Name();
    m.Def.x = l->x();
    m.Def.y = l->y();
    m.Def.w = l->w();
    m.Def.h = l->h();
    m.Def.Transp = l->Transp();
    m.Def.BlendMode = l->BlendMode();
    m.Def.Visible = l->Visible();
    m.Def.EditAlpha = l->EditAlpha();
    m.Def.PreserveRatio = l->PreserveRatio();
    s.Images.push_back(std::move(m));
  }
  for (int32_t i = 1; i <= CurOutput->TextLayers_HighIdx(); ++i) s.Texts.push_back(*CurOutput->Txt_Layer(i));
  s.ActiveLayer = CurOutput->ActiveLayer();
  s.ActiveText = CurOutput->ActiveString();
  return s;
}

void Undo_KeepRemovedLayer(int32_t Lay_idx) {
  if (!CurProject || !CurOutput || Lay_idx < 1 || Lay_idx > CurOutput->ImgLayers_HighIdx()) return;
  // Pending writes report to layers by number: they finish before numbers change.
  WaitForLayerSaves();
  CurProject->Undo_KeptLayers.push_back(CurOutput->Take_ImgLayer(Lay_idx));
}

void Undo_ApplyLayerStack(const TZarvo_Undo_LayerStack& S) {
  if (!CurProject || !CurOutput) return;
  WaitForLayerSaves();
  std::map<uint32_t, std::unique_ptr<TZarvo_Output_Img_Layer>> pool;
  while (CurOutput->ImgLayers_HighIdx() >= 1) {
    // Layers that stay keep their groups; only those leaving the list leave their groups below.
    std::unique_ptr<TZarvo_Output_Img_Layer> l = CurOutput->Take_ImgLayer(CurOutput->ImgLayers_HighIdx(), true);
    const uint32_t id = l->UniqueId();
    pool[id] = std::move(l);
  }
  for (std::unique_ptr<TZarvo_Output_Img_Layer>& l : CurProject->Undo_KeptLayers) {
    const uint32_t id = l->UniqueId();
    pool[id] = std::move(l);
  }
  CurProject->Undo_KeptLayers.clear();
  for (const TZarvo_Undo_LayerStack::TImg& m : S.Images) {
    auto it = pool.find(m.Id);
    if (it == pool.end()) continue;  // released: no entry could bring it back
    TZarvo_Output_Img_Layer& l = *it->second;
    l.SetName(m.Def.Name);
    l.Setx(m.Def.x);
    l.Sety(m.Def.y);
    l.Setw(m.Def.w);
    l.Seth(m.Def.h);
    l.SetTransp(m.Def.Transp);
    l.SetBlendMode(m.Def.BlendMode);
    l.SetVisible(m.Def.Visible);
    l.SetEditAlpha(m.Def.EditAlpha);
    l.SetPreserveRatio(m.Def.PreserveRatio);
    l.SetDisplayIsValid(false);
    CurOutput->Add_ImgLayer(std::move(it->second));
    pool.erase(it);
  }
  for (auto& [id, l] : pool) {
    while (CurOutput->LayersGroup_HasGroup(l.get())) CurOutput->LayersGroup_RemoveLayerFromGroups(l.get());
    CurProject->Undo_KeptLayers.push_back(std::move(l));
  }
  while (CurOutput->TextLayers_HighIdx() >= 1) CurOutput->Delete_TxtLayer(CurOutput->TextLayers_HighIdx());
  for (const TZarvo_Output_Txt_Layer& t : S.Texts)
    CurOutput->Add_TxtLayer(std::make_unique<TZarvo_Output_Txt_Layer>(t));
  CurOutput->SetActiveString(std::clamp(S.ActiveText, 1, std::max(1, CurOutput->TextLayers_HighIdx())));
  Output_InvalidateBuilt(Reb_All, -1, -1);
  if (OnImgLayer_UpdateList) OnImgLayer_UpdateList(nullptr);
  if (OnTextLayer_UpdateList) OnTextLayer_UpdateList(nullptr);
  Layer_SetActive(std::clamp(S.ActiveLayer, 0, CurOutput->ImgLayers_HighIdx()));
}

void Undo_RenameStoredLayers() {
  if (!CurProject || !CurOutput) return;
  std::map<uint32_t, uint32_t> now;
  const std::vector<uint32_t>& stored = CurProject->Undo_StoredLayerIds;
  for (size_t i = 0; i < stored.size() && static_cast<int32_t>(i) + 1 <= CurOutput->ImgLayers_HighIdx(); ++i)
    now[stored[i]] = CurOutput->Img_Layer(static_cast<int32_t>(i) + 1)->UniqueId();
  CurProject->Undo_StoredLayerIds.clear();
  if (now.empty()) return;
  auto rename = [&](uint32_t& Id) {
    auto it = now.find(Id);
    if (it != now.end()) Id = it->second;
  };
  for (int32_t n = 1; n <= Undo_MaxEntries; ++n) {
    TZarvo_Undo_Info& e = Entry(n);
    if (!e.Initialized) continue;
    if (e.LayerId != 0) rename(e.LayerId);
    if (e.Stack) {
      auto copy = std::make_shared<TZarvo_Undo_LayerStack>(*e.Stack);
      for (TZarvo_Undo_LayerStack::TImg& m : copy->Images) rename(m.Id);
      e.Stack = std::move(copy);
    }
  }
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
