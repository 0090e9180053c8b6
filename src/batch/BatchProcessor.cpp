/*
 * Runs a list of picture-editing steps over a list of work files on its own thread. The owner
 * calls ThreadInitialize, fills the file and step lists, sets its callbacks and then calls Resume.
 * Execute takes the files in order, and for each one a single work bitmap, fbuffer, is loaded,
 * passed through the steps and written back over the same file. Callbacks and file access go
 * through Sync to the owner's thread, while a step does so only when it is marked synchronized.
 * Errors become failure records instead of ending the run, and fTerminated is tested between
 * phases because Sync silently drops work once it is set.
 */
#include "batch/BatchProcessor.h"

#include <algorithm>
#include <filesystem>

#include "batch/BatchLibrary.h"
#include "editor/core/Zarvo_XML_INIHandler.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "imaging/codecs/CodecCommon.h"
#include "platform/Messages.h"

namespace {
// The size test comes first because std::equal reads as many characters from b as a holds. The
// casts matter too: std::tolower is undefined for the negative values a plain char can have.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
// Rethrowing is how the stored exception gets its type back, so e must not be null; the callers
// here pass std::current_exception() from inside a catch block.
std::string ErrorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}
}  // namespace

TbatchProcessor::TbatchProcessor() = default;

// The order matters: the worker uses the lists and the bitmap without a lock, so it must be joined
// before ThreadDestroy releases them.
TbatchProcessor::~TbatchProcessor() {
  Terminate();
  WaitFor();
  ThreadDestroy();
}

// Must run before Resume, since Execute returns at once while finitialized is false. It also
// empties both lists and clears the callbacks, so the owner sets those afterwards.
void TbatchProcessor::ThreadInitialize() {
  fbuffer = std::make_unique<TBitmap>();
  fFileList.clear();
  fScriptList.clear();
  fDefaultScripts = std::make_unique<TBatchScriptLibrary>();
  BatchDefaultLibrary_FillTable();
  for (const TBatchScriptDefault& d : BatchDefaultTable) fDefaultScripts->AddProc(d.Unique_ID, d.ID_Name, d.Res_Str, d.CustomProc);
  // Script i takes its options from table record i, so the library has to keep the scripts in the
  // order they were added above.
  for (int32_t i = 0; i < fDefaultScripts->Count(); ++i) {
    fDefaultScripts->Script(i)->SetRequireSample(BatchDefaultTable[static_cast<size_t>(i)].Opt_ReqSample);
    fDefaultScripts->Script(i)->SetSynchronized(BatchDefaultTable[static_cast<size_t>(i)].Opt_Sync);
  }
  fMakePreviews = false;
  fcurrentpicture = -1;
  fHandedOver = -1;
  fOnBeforeFileProcess = nullptr;
  fOnAfterFileProcess = nullptr;
  fOnAfterFile_SingleItemApplied = nullptr;
  fOnAfterStream_SingleItemApplied = nullptr;
  fOnEndProcess = nullptr;
  fOnReturnBatchResulttoFile = nullptr;
  fOnReturnBatchResulttoStream = nullptr;
  finitialized = true;
  fProcessRunning = false;
  fEnable_ReturnOnEachScriptItem = false;
  fCurrent_ScriptItem_Idx = -1;
}

void TbatchProcessor::ThreadDestroy() {
  fDefaultScripts.reset();
  fFileList.clear();
  while (!fScriptList.empty()) fScriptList.pop_back();
  fbuffer.reset();
  fProcessRunning = false;
  finitialized = false;
}

// Does nothing while an earlier thread is still joinable, even one that has finished; WaitFor has
// to join it before another run can start. fFinished is reset before the thread exists, so WaitFor
// cannot see the value of the previous run.
void TbatchProcessor::Resume() {
  if (fThread.joinable()) return;
  fFinished = false;
  // Running from the moment it is started, so a stop right after the start is not lost.
  fProcessRunning = finitialized && !fFileList.empty() && !fScriptList.empty();
  fThread = std::thread([this] {
    Execute();
    fFinished = true;
  });
}

void TbatchProcessor::WaitFor() {
  if (!fThread.joinable()) return;
  // The worker may be waiting for a hand-over on this thread: keep handling them.
  if (IsMainThread())
    while (!fFinished) {
      ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  // On the main thread the loop has already seen fFinished, so little waiting is left here; on
  // another thread this join does all the waiting.
  fThread.join();
}

// Proc is captured by reference, so the hand-over must have run or dropped it before returning.
// The callers' catch blocks also count on an exception from Proc coming back through this call. A
// dropped Proc looks like a normal return, which is why callers test fTerminated afterwards.
void TbatchProcessor::Sync(const std::function<void()>& Proc) {
  // A hand-over still queued when the owner terminates the run is dropped: the owner has taken
  // its window back by then.
  auto guarded = [this, &Proc] {
    if (!fTerminated) Proc();
  };
  if (fSynchronize)
    fSynchronize(guarded);
  else
    Synchronize(guarded);
}

// An ix outside the file list, such as the -1 used for the end of the run, leaves FileName empty.
// The record is built before the lock is taken, so the lock covers just the append.
void TbatchProcessor::Fail(int32_t ix, const std::string& Step, const std::string& Reason,
                           std::vector<std::string> Skipped) {
  TBatchFailure f;
  f.Picture = ix;
  if (ix >= 0 && ix < static_cast<int32_t>(fFileList.size())) f.FileName = fFileList[static_cast<size_t>(ix)];
  f.Step = Step;
  f.Reason = Reason;
  f.SkippedSteps = std::move(Skipped);
  std::lock_guard<std::mutex> lk(fFailM);
  fFailures.push_back(std::move(f));
}

// Returns a copy made under the lock, so the caller can read it while the worker goes on adding
// failures.
std::vector<TBatchFailure> TbatchProcessor::Failures() const {
  std::lock_guard<std::mutex> lk(fFailM);
  return fFailures;
}

void TbatchProcessor::Execute() {
  if (!finitialized || fFileList.empty() || fScriptList.empty()) {
    fProcessRunning = false;
    return;
  }
  const int32_t n = static_cast<int32_t>(fFileList.size());
  int32_t ix = 0;
  // The result of ProcessOneFile is ignored on purpose: a failed picture is on record and the next
  // one still gets its turn. Clearing fProcessRunning ends the loop after the current picture.
  for (; ix < n && !fTerminated && fProcessRunning; ++ix) {
    fcurrentpicture = ix;
    ProcessOneFile(ix);
  }
  // With 3 files, a stop during the second leaves ix at 2, so the run counts as interrupted. A
  // stop during the last leaves ix at 3 and counts as a full run. fEndedEarly is then 0 for a full
  // run, 1 for a stop and 2 for a termination.
  const bool interrupted = ix < n;
  fEndedEarly = !interrupted ? 0 : (fTerminated ? 2 : 1);
  fProcessRunning = false;
  // The owner gets its end notice (menus back, report) unless it terminated the run itself.
  if (!fTerminated && fOnEndProcess) {
    try {
      Sync([this] { fOnEndProcess(this); });
    } catch (...) {
      Fail(-1, "end of run", ErrorText(std::current_exception()));
    }
  }
}

bool TbatchProcessor::ProcessOneFile(int32_t ix) {
  // Turns an exception from a phase into a failure record under the phase's name and a false
  // result, which ends the work on this picture.
  auto phase = [&](const char* Name, const std::function<void()>& Proc) {
    try {
      Sync(Proc);
      return true;
    } catch (...) {
      Fail(ix, Name, ErrorText(std::current_exception()));
      return false;
    }
  };
  if (fTerminated) return false;
  if (fOnBeforeFileProcess && !phase("prepare", [this] { fOnBeforeFileProcess(this); })) return false;
  if (fTerminated) return false;
  if (!phase("load", [this] { LoadCurrentFile(); })) return false;
  if (fTerminated) return false;
  // Returns nothing because a failing step is recorded inside, and the write back below still has
  // to run.
  ProcessTheFile(ix);
  if (fTerminated) return false;
  if (!phase("write back", [this] { WriteBackCurrentFile(); })) return false;
  if (fTerminated) return false;
  if (fOnReturnBatchResulttoStream && !phase("return", [this] { ReturnBufferAsStream(); })) return false;
  if (fTerminated) return false;
  if (fOnAfterFileProcess && !phase("after", [this] { fOnAfterFileProcess(this); })) return false;
  return true;
}

void TbatchProcessor::ProcessTheFile(int32_t ix) {
  for (size_t i = 0; i < fScriptList.size(); ++i) {
    TBatchScript* s = fScriptList[i].get();
    fCurrent_ScriptItem_Idx = static_cast<int32_t>(i);
    try {
      // Attached anew for each step, because HandOverPicture can swap another bitmap into fbuffer
      // and a pointer kept from an earlier step would then be out of date.
      s->SetAttachedSampleBitmap(fbuffer.get());
      if (s->Synchronized())
        Sync([s] { s->ExecuteScript(); });
      else
        s->ExecuteScript();
      // In this mode the work file is rewritten after each step, before the callback, so the
      // callback finds the step's result on disk. An exception from here is recorded as a failure
      // of the step just run.
      if (fEnable_ReturnOnEachScriptItem) {
        if (!fTerminated) {
          Sync([this] { WriteBackCurrentFile(); });
          if (fOnAfterFile_SingleItemApplied) Sync([this, i] { fOnAfterFile_SingleItemApplied(static_cast<int32_t>(i), this); });
        }
        if (!fTerminated && fOnReturnBatchResulttoStream) {
          Sync([this] { ReturnBufferAsStream(); });
          if (fOnAfterStream_SingleItemApplied)
            Sync([this, i] { fOnAfterStream_SingleItemApplied(static_cast<int32_t>(i), this); });
        }
      }
    } catch (...) {
      // With four steps and a failure at i = 1, the names of steps 2 and 3 are listed as skipped.
      std::vector<std::string> skipped;
      for (size_t k = i + 1; k < fScriptList.size(); ++k) skipped.push_back(fScriptList[k]->IDName());
      Fail(ix, s->IDName(), ErrorText(std::current_exception()), std::move(skipped));
      // The picture is written back as the earlier steps left it.
      return;
    }
    if (fTerminated) return;
  }
}

void TbatchProcessor::LoadCurrentFile() {
  const std::string name = fFileList.at(static_cast<size_t>(fcurrentpicture.load()));
  std::error_code ec;
  // No empty picture stands in for a missing work file.
  if (!std::filesystem::is_regular_file(name, ec)) throw EBatchStepError("The work file " + name + " does not exist");
  // The exchange clears the mark whether or not it matches, so a handed-over picture stands in for
  // at most one load and a mark for another index is discarded.
  if (fHandedOver.exchange(-1) == fcurrentpicture && fbuffer && !fbuffer->Empty()) {
    if (fbuffer->PixelFormat() != pf24bit) fbuffer->SetPixelFormat(pf24bit);
    return;
  }
  // The work files are BMPs the owner wrote: read straight into the work bitmap (the picture front
  // end would copy a large picture several times; a failed read leaves the bitmap as it was).
  if (std::filesystem::path(name).extension() == ".bmp") {
    try {
      fbuffer->LoadFromFile(name);
      if (!fbuffer->Empty()) {
        if (fbuffer->PixelFormat() != pf24bit) fbuffer->SetPixelFormat(pf24bit);
        return;
      }
    } catch (const std::exception&) {
    }
  }
  TBitmap loaded;
  // Clears earlier codec notes so that the reason added to the error below comes from this read.
  PxCodecNoteClear();
  if (!IO_LoadPicture(loaded, name, std::string()) || loaded.Empty()) {
    const std::string why = PxCodecNoteText();
    throw EBatchStepError("The picture " + name + " could not be read" + (why.empty() ? std::string() : ": " + why));
  }
  loaded.SetPixelFormat(pf24bit);
  // Reading into a separate bitmap first means a failed load leaves fbuffer as it was.
  fbuffer->Assign(loaded);
}

// Swaps the given picture in as the work bitmap and returns the previous one to the caller, who
// then owns it. Called from the before-file callback, the mark matches the load that follows,
// which then skips reading the file. A null picture changes nothing.
std::unique_ptr<TBitmap> TbatchProcessor::HandOverPicture(std::unique_ptr<TBitmap> Picture) {
  if (!Picture) return nullptr;
  std::swap(fbuffer, Picture);
  fHandedOver = fcurrentpicture.load();
  return Picture;
}

void TbatchProcessor::WriteBackCurrentFile() {
  const std::string name = fFileList.at(static_cast<size_t>(fcurrentpicture.load()));
  // Through a temporary name: a failed write keeps the previous work file.
  Batch_WriteWorkFile(*fbuffer, name);
}

void TbatchProcessor::ReturnBufferAsStream() {
  if (!fOnReturnBatchResulttoStream) return;
  TMemoryStream ms;
  fbuffer->SaveToStream(ms);
  // Saving leaves the position at the end, so it is rewound for the reader. The stream is local
  // and lasts only for the callback, which must take what it needs before returning.
  ms.SetPosition(0);
  fOnReturnBatchResulttoStream(this, ms);
}

// The pointer still belongs to the library and is valid until ThreadDestroy or another
// ThreadInitialize replaces it.
TBatchScript* TbatchProcessor::DefaultScript_FindById(int32_t Id) const {
  if (!fDefaultScripts) return nullptr;
  for (int32_t i = 0; i < fDefaultScripts->Count(); ++i)
    if (fDefaultScripts->Script(i)->Id() == Id) return fDefaultScripts->Script(i);
  return nullptr;
}

// Never returns null: an unknown Id gives an otherwise default script that carries that Id. A
// known one gives a separate object, filled from the library script by Assign.
std::unique_ptr<TBatchScript> TbatchProcessor::DefaultScript_Create_byId(int32_t Id) const {
  auto s = std::make_unique<TBatchScript>();
  s->SetId(Id);
  if (const TBatchScript* d = DefaultScript_FindById(Id)) s->Assign(*d);
  return s;
}

// A name that is not found arrives as -1, so the caller has to check the Id of the result and not
// test for null.
std::unique_ptr<TBatchScript> TbatchProcessor::DefaultScript_Create_byIDName(const std::string& ScriptIDName) const {
  return DefaultScript_Create_byId(DefaultScript_GetId_byIdName(ScriptIDName));
}

std::unique_ptr<TBatchScript> TbatchProcessor::DefaultScript_Create_byResStr(const std::string& scriptResStr) const {
  return DefaultScript_Create_byId(DefaultScript_GetId_byResStr(scriptResStr));
}

int32_t TbatchProcessor::DefaultScript_GetId_byIdName(const std::string& Name) const {
  return BatchDefaultLibrary_GetIdByIdName(Name);
}

int32_t TbatchProcessor::DefaultScript_GetId_byResStr(const std::string& Name) const {
  return BatchDefaultLibrary_GetIdByResStr(Name);
}

// Idx is written in both cases: the first match when a step occurs more than once, or -1 when
// there is none.
bool TbatchProcessor::IsScriptInList_byIdName(int32_t& Idx, const std::string& ScriptIDName) const {
  for (size_t i = 0; i < fScriptList.size(); ++i)
    if (SameText(fScriptList[i]->IDName(), ScriptIDName)) {
      Idx = static_cast<int32_t>(i);
      return true;
    }
  Idx = -1;
  return false;
}

void TbatchProcessor::AppendScriptToList(std::unique_ptr<TBatchScript> script) {
  if (script) fScriptList.push_back(std::move(script));
}

void TbatchProcessor::InsertScriptintoList(int32_t position, std::unique_ptr<TBatchScript> script) {
  if (!script) return;
  // With 3 steps, position 10 becomes 3 and appends, while -5 becomes 0 and inserts at the front.
  position = std::clamp(position, 0, static_cast<int32_t>(fScriptList.size()));
  fScriptList.insert(fScriptList.begin() + position, std::move(script));
}

void TbatchProcessor::DeleteScriptFromList(int32_t position) {
  if (position < 0 || position >= static_cast<int32_t>(fScriptList.size())) return;
  fScriptList.erase(fScriptList.begin() + position);
}

// Adds one subsection per step, in running order; without an open store it does nothing.
void TbatchProcessor::SaveScriptsToPreset(const std::string& theSection) {
  if (!BatchPresets) return;
  BatchPresets->AddSection(theSection);
  for (const auto& s : fScriptList) BatchPresets->AddSubSection(theSection, s->IDName());
}

// ------------------------------------------------------------------ presets store

TZarvo_XML_INIHandler* BatchPresets = nullptr;

namespace {
// Holds the ownership, while the global BatchPresets is just a plain pointer to the same object.
// The two must be changed together.
std::unique_ptr<TZarvo_XML_INIHandler>& PresetsOwner() {
  static std::unique_ptr<TZarvo_XML_INIHandler> p;
  return p;
}
}  // namespace

std::string BatchPresets_Create(const std::string& FileName) {
  // Drops any store already open, so pointers taken from BatchPresets earlier are no longer valid
  // after this call.
  BatchPresets_Free();
  PresetsOwner() = std::make_unique<TZarvo_XML_INIHandler>(FileName, "ZL_BATCH_ROOT");
  BatchPresets = PresetsOwner().get();
  return BatchPresets->RetrieveOrRecover();
}

void BatchPresets_Free() {
  // Cleared before the object is destroyed, so the global never points at a dead store. Calling
  // this with no store open is harmless.
  BatchPresets = nullptr;
  PresetsOwner().reset();
}
