// Undo records: what one saved state of the undo ring belongs to and where its pixels are; the
// naming of undo files; and the background save thread that writes layer, background and undo
// files without blocking the user interface and then tells the main window which busy flag to
// clear, together with the main window's handling of that message.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "Messages.h"
#include "Zarvo_Editor_Layers.h"

// The layer list as one command found it: the image layers in order (each by its own number, with
// its settings) and the text layers whole. Undoing a command that added, removed, reordered or
// restyled layers, or touched a text layer, puts the list back from it.
struct TZarvo_Undo_LayerStack {
  struct TImg {
    uint32_t Id = 0;
    TZarvo_Output_Img_Layer_Def Def;
  };
  std::vector<TImg> Images;                    // layers 1 .. in order
  std::vector<TZarvo_Output_Txt_Layer> Texts;  // text layers 1 .. in order
  int32_t ActiveLayer = 0;
  int32_t ActiveText = 1;
};

struct TZarvo_Undo_Info {
  bool Initialized = false;        // the entry holds a state
  int32_t layer_index = 0;         // image layer (0 = the background)
  TPoint layer_position;           // the layer's x, y at the time
  int32_t layer_width = 0;         // the layer's w, h (the background bitmap's size for 0)
  int32_t layer_height = 0;
  int32_t Layer_BlendMode = 0;
  int32_t Layer_Transp = 0;
  bool Layer_visible = false;
  bool Undo_busysaving = false;    // a save thread is writing the entry's file
  bool Undo_busyswapping = false;  // a save thread is exchanging the entry's file during undo or redo
  bool onlyInfo = false;           // the layer's settings only, no pixel file
  bool BelongsToSeries = false;    // undone together with the entries of its series
  int32_t SeriesHead_Idx = 0;      // position of the series' first entry
  std::string FileNameShort;       // the file in the temporary folder, extension included
  // Writing the entry's file failed: its state is lost. Undo and redo step over it (the failure
  // was reported when it happened) rather than restore whatever the file holds.
  bool WriteFailed = false;
  // The image layer's own number (UniqueId): the entry follows its layer wherever the list puts
  // it. 0 for the background, and for a record that names its layer by layer_index only.
  uint32_t LayerId = 0;
  // The layer list to exchange with the output's beside the layer's state; an entry of the list
  // alone names no layer (layer_index -1).
  std::shared_ptr<TZarvo_Undo_LayerStack> Stack;
};

// A project's entries are numbered 1 .. Undo_MaxEntries.
constexpr int32_t Undo_MaxEntries = 1000;
using TZarvo_Undo_Array = std::array<TZarvo_Undo_Info, Undo_MaxEntries + 1>;  // item 0 unused

void UndoInfo_Copy(TZarvo_Undo_Info& target, const TZarvo_Undo_Info& source);
// The record of layer Lay_idx of CurOutput as it is now; the three arguments are stored as
// given and the busy flags and file name stay blank. Fields a failing layer read could not fill
// stay blank.
TZarvo_Undo_Info UndoInfo_Make(int32_t Lay_idx, bool onlyInfo, bool BelongsToSeries, int32_t SeriesHead_Idx);
// "$undo_" + the local time as "yyyy_mm_dd_hh_nn_ss" + ".undo"; when that name is taken, the
// first of the digits 1, 2, 3 ... that makes it free goes before ".undo". A name is taken when
// its file exists in TempFolder or this process already handed it out (its file may still be
// on its way to the disk).
std::string Undo_NewShortName();
// TempFolder + the short name without its extension + ".undo".
std::string Undo_FileNameOf(const std::string& name);
// The file of entry N of CurProject.
std::string Undo_GetFileName(int32_t N);
// Called when image layer Lay_idx is deleted, before it leaves the output: the entries of that
// layer go, the kept ones move to the front in the order they were recorded (oldest first),
// later layers' entries take an index one lower, and entries whose series head belonged to the
// layer leave their series. Undo_Idx follows its entry (or the newest kept entry before it), so
// undo goes on with the newest remaining state and redo reaches the kept entries after it.
void Undo_RemoveLayerEntries(int32_t Lay_idx);

// ------------------------------------------------------------------ background save thread

enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The message a save thread sends when its file is written, and its word parameters: the busy
// flag the receiver clears.
constexpr uint32_t WM_ZARVO_SAVETHREAD = WM_USER + 0x93;  // 1171
constexpr int32_t SaveID_InitialBitmap = 1;
constexpr int32_t SaveID_Layer = 2000;        // + layer index 0..300
constexpr int32_t SaveID_UndoSaving = 2301;   // + undo entry
constexpr int32_t SaveID_UndoSwapping = 3302; // + undo entry

// The receiver used when a thread has no ThreadSender: the main window, which sets it.
extern HWND Application_MainFormHandle;

// Writes one file on a thread of its own. The picture is copied into the thread's memory stream
// on the calling thread, so the caller may change it as soon as LaunchSave returns. When the
// file is written (or the write failed) the thread sends (WM_ZARVO_SAVETHREAD, its ID, itself) to
// its receiver every 40 ms until the receiver asks it to terminate; then it ends and lets go of
// itself, so a launcher need not keep it. The file is replaced atomically: a failed write leaves
// the old file as it was, and the failure travels with the completion message (Failed, Error).
class TZarvoSaveThread : public TObject, public std::enable_shared_from_this<TZarvoSaveThread> {
public:
  // Suspended, priority tpLower, an empty stream, no message number.
  static std::shared_ptr<TZarvoSaveThread> Create();
  ~TZarvoSaveThread() override;
  TZarvoSaveThread(const TZarvoSaveThread&) = delete;
  TZarvoSaveThread& operator=(const TZarvoSaveThread&) = delete;

  // Stores the name, identifier and message, copies bmp's pixels and starts the thread, which
  // writes the copy as a BMP file (header included).
  void LaunchSave(TBitmap& bmp, const std::string& fname, int32_t theID, uint32_t theMessageType);
  // Stores the name, identifier and message and starts the thread, which writes bmp as a BMP file
  // straight from its pixels, with no copy of them unless bmp is written to before the thread is
  // through (bmp then copies its pixels first; see TBitmap::Snapshot).
  void LaunchSaveShared(const TBitmap& bmp, const std::string& fname, int32_t theID, uint32_t theMessageType);
  // The same with the whole content of memstream; the thread stays suspended for Start.
  void LaunchSave(TStream& memstream, const std::string& fname, int32_t theID, uint32_t theMessageType);
  // Starts a suspended thread; nothing when it already runs.
  void Start();
  // Asks the thread to stop sending and end.
  void Terminate();
  bool Terminated() const { return fTerminated; }
  // The thread has ended (it will touch nothing more).
  bool Finished() const { return fFinished; }

  TThreadPriority Priority() const { return fPriority; }
  void SetPriority(TThreadPriority Value) { fPriority = Value; }
  // Outcome of the write; meaningful once the completion message has come.
  bool Failed() const { return fFailed; }
  const std::string& Error() const { return fError; }
  const std::string& FileName() const { return fFileName; }
  int32_t ThreadID() const { return fThreadID; }
  uint32_t MessageType() const { return fMessageType; }
  TMemoryStream* Stream() const { return fStream.get(); }

  HWND ThreadSender = 0;

private:
  TZarvoSaveThread();
  void Execute();

  std::unique_ptr<TMemoryStream> fStream;
  TBitmapSnapshot fSnapshot;  // written instead of the stream when it holds pixels
  std::string fFileName;
  int32_t fThreadID = 0;
  uint32_t fMessageType = 0;
  std::atomic<TThreadPriority> fPriority{tpLower};
  std::atomic<bool> fStarted{false};
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::atomic<bool> fFailed{false};
  std::string fError;  // written before the first message, read after it
  std::mutex fMutex;
  std::condition_variable fWake;
};

// ---- the main window's side of the completion message

// The initial background's file is being written.
extern bool InitialBitmapBusy;
// The last background write of the initial background's file failed.
extern bool InitialBitmapSaveFailed;

// Told of every background write that failed: the thread's identifier, the file and the error.
using TZarvo_SaveFailedEvent =
    std::function<void(TObject* Sender, int32_t ThreadID, const std::string& FileName, const std::string& Error)>;
extern TZarvo_SaveFailedEvent OnBackgroundSave_Failed;

// Handles a WM_ZARVO_SAVETHREAD message (false for any other): 1 clears InitialBitmapBusy,
// 2000..2300 BusySaving of that image layer of CurOutput, 2301..3301 Undo_busysaving and
// 3302..4302 Undo_busyswapping of that entry of CurProject; then the thread is told to terminate.
// A failed write is never counted as saved: the layer is marked FileSaveFailed, the undo entry
// stops being Initialized, InitialBitmapSaveFailed is set, and OnBackgroundSave_Failed is told.
bool Handle_SaveThreadMessage(TMessage& Message);

// Processes messages on the user-interface thread, pausing PauseMs between rounds, as long as
// Busy says a busy flag is set: a wait on the save itself, whether or not its file exists yet.
void WaitWhileBusy(const std::function<bool()>& Busy, int32_t PauseMs = 20);
