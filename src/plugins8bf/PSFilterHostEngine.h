// The editor's side of running a filter plug-in. The plug-in itself runs in the runner process
// (zl-8bf-runner beside the program): foreign native code that crashes, hangs or writes wildly must
// not take the editor and its pictures with it. ExecuteFilter answers every callback of the plug-in
// (progress, test abort, colour services, properties) through the events below; while it waits for
// the runner it calls OnWait every few tens of milliseconds, so the caller keeps its windows alive
// and can ask for a cancel. A runner that does not answer a cancel within CancelGraceMs, or that
// stays silent for WatchdogSeconds outside the plug-in's own dialog, is given up: the run ends at
// once and a background reaper ends the runner (ReapGraceMs to end by itself, then killed), so the
// window never waits for a runner's or Wine's exit.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Bitmap32.h"
#include "platform/Classes.h"
#include "plugins8bf/PSPIPL.h"

class EPhotoshopError : public Exception {
  using Exception::Exception;
};

// A selection as bytes: 0 unselected .. 255 selected, one per pixel, rows top-down.
struct TByteMap {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Bits;
};

struct TColorServicesInfo {
  int16_t Selector = 0;                       // 0: choose a colour
  int16_t ColorComponents[4] = {0, 0, 0, 0};  // red, green, blue (0..255) in and out
};

using TProgressEvent = std::function<void(TObject* Sender, int32_t Done, int32_t Total)>;
using TTestAbortEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TColorServicesEvent = std::function<void(TObject* Sender, TColorServicesInfo& Info)>;
// A block a plug-in shows: Width x Height pixels as red, green, blue rows, for the point
// (DstCol, DstRow) of the plug-in's preview.
struct TDisplayPixelsBlock {
  int32_t DstRow = 0, DstCol = 0, Width = 0, Height = 0;
  const uint8_t* RGB = nullptr;
};
using TDisplayPixelsEvent = std::function<void(TObject* Sender, const TDisplayPixelsBlock& Block)>;
using TPropertyEvent = std::function<void(uint32_t Signature, uint32_t Key, int32_t Index, intptr_t& SimpleProperty)>;

// The text of a plug-in result code ("" for success and the silent cancels).
std::string PSPlugin_ResultText(int16_t Code);
// Raises EPhotoshopError for an error code; answers false for a cancel and true for success.
bool CheckPluginResult(int16_t Code);

// Runs Part(first, count) over [0, Count) in a few threads once Count reaches Small: the passes
// over a large picture are bound by memory, which one core does not saturate.
template <typename F>
void PSPlugin_InParts(size_t Count, F Part, size_t Small = size_t{1} << 20) {
  const size_t parts = Count < Small ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::thread> threads;
  const size_t step = Count / parts;
  for (size_t k = 1; k < parts; ++k) threads.emplace_back([&, k] { Part(k * step, k + 1 == parts ? Count - k * step : step); });
  Part(0, parts == 1 ? Count : step);
  for (std::thread& t : threads) t.join();
}

// Where the runner programs are: the native one for plug-ins built as Linux shared objects and
// the Windows one (zl-8bf-runner64.exe) for .8bf files, started under Wine. By default beside the
// running program (or, for the build tree's test programs, beside the editor in src/app).
void PSRunner_SetProgram(const std::string& Path);
std::string PSRunner_Program();
void PSRunner_SetWindowsProgram(const std::string& Path);
std::string PSRunner_WindowsProgram();
// The Wine loader: $WINE, then /usr/bin/wine, then /usr/lib/wine/wine64; "" when none is there.
void PSRunner_SetWine(const std::string& Path);
std::string PSRunner_Wine();
// The runner's private Wine prefix (made on first use): by default "wine" in the user's data
// folder ($XDG_DATA_HOME/zarvo-lumigrafter/).
void PSRunner_SetWinePrefix(const std::string& Path);
std::string PSRunner_WinePrefix();
// A Linux path as the Windows runner sees it (Wine's drive Z: is the root).
std::string PSRunner_WindowsPath(const std::string& Path);

class TPSFilterHostEngine : public TObject {
public:
  TPSFilterHostEngine();
  ~TPSFilterHostEngine() override;

  bool LoadPlugin(TPIPLManager* Manager);
  void UnloadPlugin();
  void ExecuteAbout();
  bool ExecuteFilter();
  void LoadParameters(const std::string& FileName);
  void SaveParameters(const std::string& FileName);

  TPIPLManager* Manager() const { return FManager; }
  TBitmap32* Buffer() const { return FBuffer; }
  void SetBuffer(TBitmap32* Value) { FBuffer = Value; }
  TBitmap32& InBuffer() { return *FInBuffer; }
  const TByteMap* Mask() const { return FMask; }
  void SetMask(const TByteMap* Value) { FMask = Value; }
  TColor32 ForeColor() const { return FForeColor; }
  void SetForeColor(TColor32 Value) { FForeColor = Value; }
  TColor32 BackColor() const { return FBackColor; }
  void SetBackColor(TColor32 Value) { FBackColor = Value; }
  bool ExecuteLastFilter() const { return FExecuteLast; }
  void SetExecuteLastFilter(bool Value) { FExecuteLast = Value; }
  int32_t FilterCase() const { return FFilterCase; }
  void SetFilterCase(int32_t Value) { FFilterCase = Value; }
  bool DisplayOutput() const { return FDisplayOutput; }
  void SetDisplayOutput(bool Value) { FDisplayOutput = Value; }

  // The AutoMask value a run starts with: set with a mask, except that a 'fici' entry for the
  // filter case whose flags say the filter writes outside the selection clears it.
  bool StartAutoMask() const;

  // Releases a plug-in's data slot kept in the runner (the plug-in list calls it when freed).
  void ReleasePluginData(TPIPLManager& Manager);
  // The runner's process id, or 0 when none runs.
  pid_t RunnerPid() const { return fPid; }

  // Asks the running plug-in to stop: its next abort test answers true, and the runner is given up
  // when the run has not ended CancelGraceMs later. The run then ends as cancelled.
  void RequestCancel();
  bool CancelRequested() const { return fCancelRequested; }
  // Why the last LoadPlugin failed ("" after a success): the runner that did not start, or the
  // plug-in that did not load, named with the cause.
  const std::string& LoadError() const { return fLoadError; }
  int32_t WatchdogSeconds = 30;
  // Short enough that the window answers within half a second of a cancel.
  int32_t CancelGraceMs = 250;
  // How long a runner given up after a cancel may take to end by itself (in the background)
  // before it is killed.
  int32_t ReapGraceMs = 1000;
  // Called while waiting for the runner (about every 50 ms).
  std::function<void()> OnWait;
  // Called once before the Wine prefix is made (a few seconds, once per user), to say so.
  std::function<void()> OnPreparing;

  TProgressEvent OnProgress;
  TTestAbortEvent OnTestAbort;
  TNotifyEvent OnAdvanceState;
  TColorServicesEvent OnColorServices;
  TDisplayPixelsEvent OnDisplayPixels;
  TPropertyEvent OnGetProperty;
  TPropertyEvent OnSetProperty;

protected:
  // Draws a block a plug-in shows (after OnDisplayPixels); the window side of the host does it.
  virtual void DisplayPixels(const TDisplayPixelsBlock& /*Block*/) {}

private:
  bool EnsureRunner(bool Windows);
  bool PrepareWinePrefix();
  // Waits for a helper process with the usual wait loop; false when it failed or took too long.
  bool WaitChild(pid_t Pid, int32_t Seconds);
  std::string SlotKey(const TPIPLManager& M) const;
  // Lets go of the runner: the pipes close and a reaper thread ends the process (after GraceMs to
  // end by itself), so nothing waits here. The shared picture memory is dropped too, as the runner
  // may still write into it.
  void RunnerDied(int32_t GraceMs = 0);
  struct TReaper {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Hurry;  // set: kill now
    std::shared_ptr<std::atomic<bool>> Done;
  };
  std::vector<TReaper> fReapers;
  void ReapersTidy(bool All);
  enum TWaitEnd { weReply, weDied, weCancelled, weSilent };
  // Sends a request and serves the runner's callbacks until its reply; anything else stops the
  // runner and says why.
  TWaitEnd Transact(uint32_t Type, const std::vector<uint8_t>& Payload, std::vector<uint8_t>& Reply);
  // Waits until the runner has something to say; false when it is to be stopped (End says why).
  bool WaitReadable(TWaitEnd& End);
  // Reads the run's shared control block: fires the events for the plug-in's progress, abort
  // tests and advance-state calls, counts its callbacks as signs of life, and sets the abort flag
  // when a cancel is asked for.
  void PollShared();
  void ThrowFor(TWaitEnd End);

  TPIPLManager* FManager = nullptr;
  TBitmap32* FBuffer = nullptr;
  std::unique_ptr<TBitmap32> FInBuffer;
  const TByteMap* FMask = nullptr;
  TColor32 FForeColor = 0xFF000000;
  TColor32 FBackColor = 0xFFFFFFFF;
  bool FDisplayOutput = false;
  bool FExecuteLast = false;
  bool FAbort = false;
  bool fLoaded = false;
  int32_t FFilterCase = 3;
  int fToRunner = -1;    // the runner's standard input
  int fFromRunner = -1;  // its standard output
  bool fWindowsRunner = false;
  pid_t fPid = 0;
  bool fCancelRequested = false;
  int64_t fCancelAt = 0;     // monotonic ms of the cancel request
  int64_t fLastHeard = 0;    // monotonic ms of the runner's last message
  bool fInDialog = false;    // the plug-in shows its own dialog (parameters, about): no watchdog
  int64_t fStartedAt = 0;    // monotonic ms of the runner's start
  bool fRunnerSpoke = false; // the runner has sent anything since its start
  std::string fLoadError;
  void* fControl = nullptr;  // the running plug-in's TShmControl
  // The shared memory of runs, kept while the picture's size stays (a fresh one costs its page
  // faults on both sides each run).
  struct {
    int Fd = -1;
    void* Addr = nullptr;
    size_t Size = 0;
    uint32_t Serial = 0;
  } fShm;
  bool MapShared(uint64_t Size);
  void UnmapShared();
  struct {
    uint32_t Beat = 0, Advances = 0, AbortTests = 0;
    uint64_t Progress = 0;
  } fSeen;
};
