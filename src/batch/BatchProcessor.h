// The batch worker thread: walks its work files (one per picture), loads each into a 24-bit work
// bitmap, runs the run's scripts on it and writes the result back, reporting to its owner at
// fixed points. Every hand-over to the owner (its events, file work, synchronised scripts) is a
// blocking call on the owner's thread through the platform message layer; the owner's thread must
// keep handling messages while a run goes on (WaitFor does so).
//
// A failing picture (missing or unreadable work file, a step that raises, a failed write, an
// owner handler that raises) is recorded in Failures with its step and reason and the run goes on
// with the next picture. Every run that is not terminated ends with fOnEndProcess.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/BatchScript.h"

class TZarvo_XML_INIHandler;
class TStream;

using TBatchFileSingleItemProcess = std::function<void(int32_t item_idx, TObject* sender)>;
using TBatchReturnBuffertoFileEvent = std::function<void(TObject* Sender, const std::string& FileName)>;
using TBatchReturnBuffertoStreamEvent = std::function<void(TObject* Sender, TStream& bufferstream)>;

struct TBatchFailure {
  int32_t Picture = -1;       // index in the file list
  std::string FileName;       // the work file
  std::string Step;           // English name of the failing step, or the phase ("load", "write back", ...)
  std::string Reason;
  std::vector<std::string> SkippedSteps;
};

class TbatchProcessor : public TObject {
public:
  TbatchProcessor();
  // Tells a running thread to terminate and waits for it.
  ~TbatchProcessor() override;
  TbatchProcessor(const TbatchProcessor&) = delete;
  TbatchProcessor& operator=(const TbatchProcessor&) = delete;

  void ThreadInitialize();
  void ThreadDestroy();
  // Starts the thread (the design's resume); a second call while it runs does nothing.
  void Resume();
  void StartProcess() {}
  // The run ends before its next file.
  void InterruptProcess() { fProcessRunning = false; }
  void Terminate() { fTerminated = true; }
  bool Terminated() const { return fTerminated; }
  // Waits for the thread to end, handling the owner's messages meanwhile when called there.
  void WaitFor();
  bool Finished() const { return fFinished; }

  TBatchScript* DefaultScript_FindById(int32_t Id) const;
  std::unique_ptr<TBatchScript> DefaultScript_Create_byId(int32_t Id) const;
  std::unique_ptr<TBatchScript> DefaultScript_Create_byIDName(const std::string& ScriptIDName) const;
  std::unique_ptr<TBatchScript> DefaultScript_Create_byResStr(const std::string& scriptResStr) const;
  int32_t DefaultScript_GetId_byIdName(const std::string& Name) const;
  int32_t DefaultScript_GetId_byResStr(const std::string& Name) const;
  bool IsScriptInList_byIdName(int32_t& Idx, const std::string& ScriptIDName) const;
  void AppendScriptToList(std::unique_ptr<TBatchScript> script);
  void InsertScriptintoList(int32_t position, std::unique_ptr<TBatchScript> script);
  void DeleteScriptFromList(int32_t position);
  void SaveScriptsToPreset(const std::string& theSection);
  void LoadScriptsFromPreset(const std::string&) {}
  TBatchScript* Script(int32_t ix) const { return fScriptList.at(static_cast<size_t>(ix)).get(); }
  int32_t ScriptCount() const { return static_cast<int32_t>(fScriptList.size()); }
  TBatchScriptLibrary* DefaultScripts() const { return fDefaultScripts.get(); }
  TBitmap* Buffer() const { return fbuffer.get(); }
  // From the owner's prepare handler: Picture becomes the work bitmap of the current file, whose
  // work file the owner has just written from it, so the thread does not read that file back
  // (the file must still exist). Answers the previous work bitmap.
  std::unique_ptr<TBitmap> HandOverPicture(std::unique_ptr<TBitmap> Picture);

  // Read after the run (or from an owner's handler on the owner's thread).
  std::vector<TBatchFailure> Failures() const;
  // The reason the run ended before its last file: 0 it did not, 1 interrupted, 2 terminated.
  int32_t EndedEarly() const { return fEndedEarly; }

  // Fields the owner sets before Resume.
  bool fEnable_ReturnOnEachScriptItem = false;
  std::vector<std::string> fFileList;
  bool fMakePreviews = false;
  std::atomic<bool> fProcessRunning{false};
  std::atomic<int32_t> fcurrentpicture{-1};
  std::atomic<int32_t> fCurrent_ScriptItem_Idx{-1};
  bool finitialized = false;
  TNotifyEvent fOnBeforeFileProcess;
  TNotifyEvent fOnAfterFileProcess;
  TBatchFileSingleItemProcess fOnAfterFile_SingleItemApplied;
  TBatchFileSingleItemProcess fOnAfterStream_SingleItemApplied;
  TNotifyEvent fOnEndProcess;
  TBatchReturnBuffertoFileEvent fOnReturnBatchResulttoFile;
  TBatchReturnBuffertoStreamEvent fOnReturnBatchResulttoStream;
  // How a hand-over reaches the owner's thread; the platform's Synchronize unless replaced.
  std::function<void(const std::function<void()>&)> fSynchronize;

private:
  void Execute();
  // True when the file was processed and written back.
  bool ProcessOneFile(int32_t ix);
  void ProcessTheFile(int32_t ix);
  void LoadCurrentFile();
  void WriteBackCurrentFile();
  void ReturnBufferAsStream();
  void Sync(const std::function<void()>& Proc);
  void Fail(int32_t ix, const std::string& Step, const std::string& Reason, std::vector<std::string> Skipped = {});

  std::unique_ptr<TBatchScriptLibrary> fDefaultScripts;
  std::vector<std::unique_ptr<TBatchScript>> fScriptList;
  std::unique_ptr<TBitmap> fbuffer;
  // The file whose picture the owner handed over in fbuffer; -1 when none.
  std::atomic<int32_t> fHandedOver{-1};
  std::thread fThread;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::atomic<int32_t> fEndedEarly{0};
  mutable std::mutex fFailM;
  std::vector<TBatchFailure> fFailures;
};

// The batch presets store ("zl_batch.ini" in the batch folder, root ZL_BATCH_ROOT).
extern TZarvo_XML_INIHandler* BatchPresets;
// Creates the store on FileName and reads it when the file exists (a damaged file is kept beside
// it and the store starts empty); returns the error text, empty when all went well.
std::string BatchPresets_Create(const std::string& FileName);
void BatchPresets_Free();
