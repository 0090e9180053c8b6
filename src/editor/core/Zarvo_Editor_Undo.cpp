/*
 * Keeps the undo records and their file names in order, and writes bitmaps and streams to disk in
 * the background. A save runs on a detached thread that takes its data at launch, writes the file
 * and then keeps sending a message until Handle_SaveThreadMessage acknowledges it with Terminate.
 * That handler clears the busy flags, so the user-interface thread must go on processing messages
 * while it waits, which WaitWhileBusy does. Undo_RemoveLayerEntries moves records to new positions
 * and therefore first waits for saves that would report to the old ones.
 */
#include "Zarvo_Editor_Undo.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_UndoRing.h"
#include "platform/StreamedSave.h"

namespace {

// Short undo names handed out by this process.
std::mutex gNamesMutex;
// Guarded by gNamesMutex. It also covers names whose files are not on disk yet, which a look at
// the folder would miss.
std::set<std::string> gNamesGiven;

// A failed check counts as a missing file and does not raise.
bool FileExists(const std::string& Name) {
  std::error_code ec;
  return std::filesystem::exists(Name, ec);
}

// Lowers the calling thread's scheduling priority as far as the priority asks; raising it again
// needs privileges this program does not have, so that part is best effort only.
void ApplyPriority(TThreadPriority P) {
  int nice = 0;
  switch (P) {
    case tpIdle: nice = 19; break;
    case tpLowest: nice = 10; break;
    case tpLower: nice = 5; break;
    default: nice = 0; break;
  }
  // On Linux setpriority accepts a thread id and then affects that thread alone; the process id
  // would slow the main thread instead.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, nice);
}

}  // namespace

// ------------------------------------------------------------------ undo records

void UndoInfo_Copy(TZarvo_Undo_Info& target, const TZarvo_Undo_Info& source) { target = source; }

TZarvo_Undo_Info UndoInfo_Make(int32_t Lay_idx, bool onlyInfo, bool BelongsToSeries, int32_t SeriesHead_Idx) {
  TZarvo_Undo_Info r;
  r.Initialized = true;
  // Index 0 stands for the background picture, which has no layer object: its size comes from
  // Back_BMP and its other values are fixed.
  if (Lay_idx != 0) {
    try {
      if (CurOutput) {
        const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
        r.layer_index = Lay_idx;
        r.LayerId = l->UniqueId();
        r.layer_position = TPoint{l->x(), l->y()};
        r.layer_width = l->w();
        r.layer_height = l->h();
        r.Layer_BlendMode = l->BlendMode();
        r.Layer_Transp = l->Transp();
        r.Layer_visible = l->Visible();
      }
    } catch (const std::exception&) {
      // A layer that cannot be read leaves its fields blank.
    }
  } else if (CurOutput) {
    r.layer_index = 0;
    r.layer_position = TPoint{0, 0};
    r.layer_width = CurOutput->Back_BMP()->Width();
    r.layer_height = CurOutput->Back_BMP()->Height();
    r.Layer_BlendMode = 0;
    r.Layer_Transp = 0;
    r.Layer_visible = true;
  }
  r.onlyInfo = onlyInfo;
  r.BelongsToSeries = BelongsToSeries;
  r.SeriesHead_Idx = SeriesHead_Idx;
  return r;
}

std::string Undo_NewShortName() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d_%02d_%02d_%02d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  const std::string base = std::string("$undo_") + stamp;
  // The lock is held from the search to the insertion, so two threads cannot settle on the same
  // free name.
  std::lock_guard<std::mutex> lk(gNamesMutex);
  std::string name = base;
  // The stamp is only exact to the second, so further names within it get a number straight after
  // the seconds: a stem ending in _30 is followed by _301, then _302.
  for (int32_t n = 1; FileExists(TempFolder + name + ".undo") || gNamesGiven.count(name + ".undo"); ++n)
    name = base + std::to_string(n);
  name += ".undo";
  gNamesGiven.insert(name);
  return name;
}

std::string Undo_FileNameOf(const std::string& name) {
  std::string stem = name;
  const size_t dot = stem.rfind('.');
  const size_t slash = stem.rfind('/');
  // Only a dot after the last slash starts an extension, so a dot in a folder name is kept.
  // "x.bmp" and "x" both lead to "x.undo" in TempFolder.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.erase(dot);
  return TempFolder + stem + ".undo";
}

std::string Undo_GetFileName(int32_t N) {
  // Without a project or with an index outside the array the result is the path made from an empty
  // name, not an error.
  if (!CurProject || N < 0 || N > Undo_MaxEntries) return Undo_FileNameOf("");
  return Undo_FileNameOf(CurProject->UndoArray[static_cast<size_t>(N)].FileNameShort);
}

// Lists the used entries from oldest to newest, copies those of other layers to positions 1
// upwards, then corrects what refers to positions: series heads, layer numbers and the current
// undo index.
void Undo_RemoveLayerEntries(int32_t Lay_idx) {
  if (!CurProject) return;
  TZarvo_Undo_Array& a = CurProject->UndoArray;
  const int32_t R = std::clamp(CurProject->Opt_UndoBuffer_Max, 1, Undo_MaxEntries);
  // Entries move: no save thread may still report to an entry by its old position.
  for (int32_t j = 1; j <= Undo_MaxEntries; ++j)
    if (a[static_cast<size_t>(j)].Initialized) Undo_WaitWhileBusy(j);
  // The ring keeps a free entry after the newest one, so the oldest is the first entry in use
  // after a free one.
  int32_t freeIdx = 0;
  for (int32_t j = 1; j <= R && freeIdx == 0; ++j)
    if (!a[static_cast<size_t>(j)].Initialized) freeIdx = j;
  std::vector<int32_t> order;
  for (int32_t s = 1; s <= R; ++s) {
    // Starts just after the free entry and wraps. With R = 5 and entry 3 free the order is 4, 5,
    // 1, 2, 3. In a full ring freeIdx is 0 and the walk starts at 1.
    const int32_t j = (freeIdx + s - 1) % R + 1;
    if (a[static_cast<size_t>(j)].Initialized) order.push_back(j);
  }
  // Entries beyond a ring that shrank keep their order after it.
  for (int32_t j = R + 1; j <= Undo_MaxEntries; ++j)
    if (a[static_cast<size_t>(j)].Initialized) order.push_back(j);
  // Maps old positions to new ones; 0 means the entry was removed or unused, which works because
  // kept entries start at 1.
  std::vector<int32_t> newIdx(static_cast<size_t>(Undo_MaxEntries) + 1, 0);
  auto freshList = std::make_unique<TZarvo_Undo_Array>();
  TZarvo_Undo_Array& fresh = *freshList;
  int32_t next = 1, newUndoIdx = 0;
  // True while the walk has not passed the current entry. newUndoIdx thus ends at the last kept
  // entry up to and including the current one: with order 4, 5, 1, current entry 5 removed and 4
  // kept, it is 1. It is 0 when none is kept or there is no current entry.
  bool beforeCurrent = a[static_cast<size_t>(std::clamp(CurProject->Undo_Idx, 0, Undo_MaxEntries))].Initialized &&
                       CurProject->Undo_Idx >= 1;
  for (int32_t j : order) {
    const TZarvo_Undo_Info& e = a[static_cast<size_t>(j)];
    if (e.layer_index != Lay_idx) {
      newIdx[static_cast<size_t>(j)] = next;
      fresh[static_cast<size_t>(next)] = e;
      if (beforeCurrent) newUndoIdx = next;
      ++next;
    }
    if (j == CurProject->Undo_Idx) beforeCurrent = false;
  }
  // A second pass, because a head can be looked up only once newIdx is complete.
  for (int32_t j = 1; j < next; ++j) {
    TZarvo_Undo_Info& e = fresh[static_cast<size_t>(j)];
    if (e.BelongsToSeries) {
      const int32_t head = e.SeriesHead_Idx;
      const int32_t moved = head >= 1 && head <= Undo_MaxEntries ? newIdx[static_cast<size_t>(head)] : 0;
      if (moved > 0) {
        e.SeriesHead_Idx = moved;
      } else {
        // The head went with the removed layer, so the entry stands alone from now on.
        e.BelongsToSeries = false;
        e.SeriesHead_Idx = -1;
      }
    }
    // Layers above the removed one move down by one: after layer 2 goes, entries of layer 3 belong
    // to layer 2.
    if (e.layer_index > Lay_idx) --e.layer_index;
  }
  // The whole array is replaced, so positions from next onwards become blank entries and no old
  // record stays behind the moved ones.
  a = fresh;
  CurProject->Undo_Idx = newUndoIdx;
}

// ------------------------------------------------------------------ save thread

HWND Application_MainFormHandle = 0;

TZarvoSaveThread::TZarvoSaveThread() : fStream(std::make_unique<TMemoryStream>()) {}

TZarvoSaveThread::~TZarvoSaveThread() = default;

// The object has to be held by a shared_ptr, because Start calls shared_from_this.
std::shared_ptr<TZarvoSaveThread> TZarvoSaveThread::Create() {
  return std::shared_ptr<TZarvoSaveThread>(new TZarvoSaveThread());
}

void TZarvoSaveThread::LaunchSave(TBitmap& bmp, const std::string& fname, int32_t theID, uint32_t theMessageType) {
  // The file name, id and message type must be in place before Start, since the thread reads them
  // without a lock.
  fFileName = fname;
  fThreadID = theID;
  fMessageType = theMessageType;
  fStream->Clear();
  // A copy of the pixels alone, which the thread writes as a BMP file: copying them is quicker than
  // building the file in memory.
  TBitmap own;
  own.Assign(bmp);
  fSnapshot = own.Snapshot();
  Start();
}

void TZarvoSaveThread::LaunchSaveShared(const TBitmap& bmp, const std::string& fname, int32_t theID,
                                        uint32_t theMessageType) {
  fFileName = fname;
  fThreadID = theID;
  fMessageType = theMessageType;
  fStream->Clear();
  // Taken from the caller's bitmap directly, without the separate copy LaunchSave makes. The
  // thread lets go of it once the file is written.
  fSnapshot = bmp.Snapshot();
  Start();
}

void TZarvoSaveThread::LaunchSave(TStream& memstream, const std::string& fname, int32_t theID,
                                  uint32_t theMessageType) {
  fFileName = fname;
  fThreadID = theID;
  fMessageType = theMessageType;
  fStream->LoadFromStream(memstream);
}

void TZarvoSaveThread::Start() {
  // Only the first call starts a thread, so one object serves one save.
  if (fStarted.exchange(true)) return;
  // The thread holds its own shared_ptr, so the object lives until Execute returns even when the
  // launcher has dropped it.
  std::thread([self = shared_from_this()] { self->Execute(); }).detach();
}

void TZarvoSaveThread::Terminate() {
  {
    // The flag changes under the mutex so that the change cannot fall between the waiting thread's
    // test and its sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> lk(fMutex);
    fTerminated = true;
  }
  fWake.notify_all();
}

void TZarvoSaveThread::Execute() {
  ApplyPriority(fPriority);
  try {
    // Pixels from a bitmap launch are written straight as a BMP file; without them the content of
    // fStream is written.
    if (fSnapshot.Bits) {
      SaveStreamAtomically(fFileName, [this](TStream& Out) {
        fSnapshot.SaveToStream(Out);
        return true;
      });
    } else {
      SaveFileAtomically(fFileName, fStream->Memory(), fStream->Size());
    }
  } catch (const std::exception& E) {
    // An exception leaving a detached thread would end the program, so the failure is kept as text
    // and a flag for the completion handler to report.
    fError = E.what();
    fFailed = true;
  } catch (...) {
    fError = "Unknown error while writing " + fFileName;
    fFailed = true;
  }
  fSnapshot = {};  // the pixels go back to the bitmap alone
  // Terminate does not cancel a write: called early, it only means that no completion message is
  // sent.
  while (!fTerminated) {
    fPriority = tpLower;
    ApplyPriority(tpLower);
    const HWND to = ThreadSender ? ThreadSender : Application_MainFormHandle;
    if (to == 0) break;  // nobody could ever acknowledge the save
    SendMessage(to, fMessageType, static_cast<uintptr_t>(fThreadID), reinterpret_cast<intptr_t>(this));
    std::unique_lock<std::mutex> lk(fMutex);
    // Terminate ends the wait at once; otherwise the message is sent again after 40 ms, which
    // covers one that was not handled.
    fWake.wait_for(lk, std::chrono::milliseconds(40), [this] { return fTerminated.load(); });
  }
  fFinished = true;
}

// ------------------------------------------------------------------ completion on the main thread

bool InitialBitmapBusy = false;
bool InitialBitmapSaveFailed = false;
TZarvo_SaveFailedEvent OnBackgroundSave_Failed;

// The id carries both the kind of save and its index, each kind having its own range: SaveID_Layer
// + 3 is layer 3. The result is true for every message of this type, even with an id in no range.
bool Handle_SaveThreadMessage(TMessage& Message) {
  if (Message.Msg != WM_ZARVO_SAVETHREAD) return false;
  auto* thread = reinterpret_cast<TZarvoSaveThread*>(Message.LParam);
  const int32_t id = static_cast<int32_t>(Message.WParam);
  const bool failed = thread && thread->Failed();

  if (id == SaveID_InitialBitmap) {
    InitialBitmapBusy = false;
    InitialBitmapSaveFailed = failed;
  } else if (id >= SaveID_Layer && id <= SaveID_Layer + Output_MaxImgLayers) {
    const int32_t idx = id - SaveID_Layer;
    // The layer may have been removed while its file was being written, so the index is checked
    // against the present layers.
    if (CurOutput && idx <= CurOutput->ImgLayers_HighIdx()) {
      TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(idx);
      l->SetBusySaving(false);
      l->SetFileSaveFailed(failed);
    }
  } else if (id >= SaveID_UndoSaving && id <= SaveID_UndoSaving + Undo_MaxEntries) {
    if (CurProject) {
      TZarvo_Undo_Info& e = CurProject->UndoArray[static_cast<size_t>(id - SaveID_UndoSaving)];
      e.Undo_busysaving = false;
      // The entry keeps its place, so undo steps over it instead of stopping at a hole.
      if (failed) e.WriteFailed = true;
    }
  } else if (id >= SaveID_UndoSwapping && id <= SaveID_UndoSwapping + Undo_MaxEntries) {
    // A swap has its own busy flag, apart from that of a save, but both share WriteFailed.
    if (CurProject) {
      TZarvo_Undo_Info& e = CurProject->UndoArray[static_cast<size_t>(id - SaveID_UndoSwapping)];
      e.Undo_busyswapping = false;
      if (failed) e.WriteFailed = true;
    }
  }
  if (failed && OnBackgroundSave_Failed) OnBackgroundSave_Failed(thread, id, thread->FileName(), thread->Error());
  // Comes last: after it the thread may finish and its object may go, so the failure handler has
  // to read the file name and error first.
  if (thread) thread->Terminate();
  return true;
}

void WaitWhileBusy(const std::function<bool()>& Busy, int32_t PauseMs) {
  // Only the user-interface thread can take the completion messages that clear the flag.
  if (!IsMainThread()) throw EInvalidOperation("WaitWhileBusy: not on the user-interface thread");
  // Busy is asked again after each round of messages. Other messages are handled here too, so a
  // caller must expect the project or the layers to have changed when this returns.
  while (Busy()) {
    // With a pause of 0 or less the loop runs without sleeping, which reacts fastest but keeps a
    // processor core busy.
    if (PauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
    ProcessMessages();
  }
}
