// The owner's side of a batch run, shared by the main window (over open projects) and the
// UI-free file run (over picture files): the steps' parameters read from the option dialogs'
// settings sections, the save step's output names, the watermark placeholders, and the run plan
// that records which served steps a run holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/BatchProcessor.h"

// Settings section of a step dialog: "Batch\" and the class name.
std::string Batch_SettingsSection(const std::string& ClassName);

struct TBatchSaveSettings {
  std::string directory;
  std::string extension = "bmp";
  int32_t extension_ix = 0;
  int32_t PicQuality = 90;
  bool Overwrite_Existing = false;
  bool KeepOriginalNames = true;
  int32_t NumerationFormat = 0;
  int32_t StartNumeration = 1;
  std::string filename = "pic";
};
TBatchSaveSettings Batch_ReadSaveSettings();

// One path component made of Name: "/" and NUL removed; "", "." and ".." give Fallback.
std::string Batch_CleanNameComponent(const std::string& Name, const std::string& Fallback);
// The output name of picture P (0-based in the run's numbering) whose current file is
// CurrentFileName; Exists answers whether a name is taken (the file system unless given).
std::string Batch_MakeOutputName(const TBatchSaveSettings& S, const std::string& CurrentFileName, int32_t P,
                                 const std::function<bool(const std::string&)>& Exists = nullptr);
// Why a run with the save step cannot start with these settings; empty when it can.
std::string Batch_CheckSaveSettings(const TBatchSaveSettings& S);

// An output that could not have its own name because an earlier output of the run, or another
// picture's input file, holds it (Picture: 0-based in the run).
struct TBatchRename {
  int32_t Picture = -1;
  std::string Wanted, Given;
};
// The output names of a whole run, planned before it starts so that no output replaces another
// output of the run or another picture's input: Names[i] belongs to picture FirstIndex + i (in the
// run's numbering) whose current file is CurrentFiles[i]. A name held by the run gets the first
// free "_2", "_3", ... name and is listed in Renames; names held by other files follow
// Batch_MakeOutputName. Exists answers whether a name is taken on disk (the file system unless given).
std::vector<std::string> Batch_PlanOutputNames(const TBatchSaveSettings& S, const std::vector<std::string>& CurrentFiles,
                                               int32_t FirstIndex, std::vector<TBatchRename>& Renames,
                                               const std::function<bool(const std::string&)>& Exists = nullptr);
// The save step's parameters: the output name, the metadata source (OriginalFileName when both
// names are JPEG names and it exists), the quality.
TBatch_Std_BGRA_ParamArray Batch_SaveParams(const std::string& OutputName, const std::string& OriginalFileName,
                                            int32_t Quality);

// The watermark lines with "<<FileName>>", "<<FileDate>>" and "<<ExifSummary>>" (any letter
// case) replaced for CurrentFileName; never raises (a failed token keeps the line as it is).
void Batch_ReplaceWatermarkTokens(std::string& Line1, std::string& Line2, const std::string& CurrentFileName);

// Parameters set at the start of a run, read from the dialogs' sections.
TBatch_Std_BGRA_ParamArray Batch_ReadCropParams();
TBatch_Std_BGRA_ParamArray Batch_ReadResizeParams();
TBatch_Std_BGRA_ParamArray Batch_ReadWatermarkParams();
TBatch_Std_BGRA_ParamArray Batch_ReadDropShadowParams();

// The served steps of one run and their positions in the processor's list (-1 when absent).
struct TBatchRunPlan {
  int32_t Crop = -1, Watermark = -1, Resize = -1, DropShadow = -1, Save = -1;
  bool HasLastPlugin = false;
  int32_t LastPluginMode = -1;  // 0 auto, 1 with its dialog, -1 no plug-in step named a mode
  std::string WatermarkLine1, WatermarkLine2;  // as configured, before the tokens are replaced
  TBatchSaveSettings SaveSettings;
  bool SaveDialogCancelled = false;  // the save step's options were cancelled: the run must not start
  // Set by Batch_PlanOutputs: the output of picture FirstIndex + i is OutputNames[i].
  int32_t FirstIndex = 0;
  std::vector<std::string> OutputNames;
  std::vector<TBatchRename> Renames;
  int32_t Processed = 0;  // pictures that went through every step, counted by the run's owner
};

// Appends one script per display name (in order) to the processor, marks the last synchronised,
// finds the served steps and writes the start-of-run parameters. ShowDialog (when given) is
// called for each served step that has a dialog, with its class name, before its values are read;
// it answers false when the dialog was cancelled, which only the save step's dialog heeds.
TBatchRunPlan Batch_BuildRun(TbatchProcessor& Processor, const std::vector<std::string>& DisplayNames,
                             const std::function<bool(const std::string& ClassName)>& ShowDialog = nullptr);
// With the save step: reads its settings once, refuses them (EBatchStepError with the reason) when
// a run cannot write with them, and plans the output names of pictures FirstIndex.. whose current
// files are CurrentFiles. Without the save step it does nothing.
void Batch_PlanOutputs(TBatchRunPlan& Plan, int32_t FirstIndex, const std::vector<std::string>& CurrentFiles);
// Before picture P: the save step's output name and the watermark lines for its current file.
void Batch_PrepareFile(TBatchRunPlan& Plan, TbatchProcessor& Processor, int32_t P, const std::string& CurrentFileName,
                       const std::string& OriginalFileName);

// The end message: "Batch Process Complete!", the counts of processed, failed and renamed
// pictures, each failure and each rename.
std::string Batch_EndMessage(const std::vector<TBatchFailure>& Failures, const std::vector<std::string>& Pictures,
                             int32_t Processed, const std::vector<TBatchRename>& Renames);

// ------------------------------------------------------------------ the UI-free file run

struct TBatchFileRunResult {
  std::vector<TBatchFailure> Failures;  // FileName is the input picture's name
  std::vector<std::string> Outputs;     // files written by the save step
  std::vector<TBatchRename> Renames;    // outputs written under a free name in place of their own
  int32_t Processed = 0;                // pictures that went through every step
  bool Interrupted = false;
};

// Runs the steps (display names) over picture files: each is loaded and written to its work file
// in the per-process temporary folder, processed by the batch thread and its outputs written by
// "SAVE TO FILE". The next picture is decoded while the thread works on the current one.
// Call on the thread that handles the platform messages; it waits for the end. Save settings a
// run cannot write with are refused (EBatchStepError) before any file is touched.
class TBatchFileRun {
public:
  TBatchFileRun();
  ~TBatchFileRun();
  std::function<void(int32_t Index, int32_t Count, const std::string& FileName)> OnProgress;
  TBatchFileRunResult Run(const std::vector<std::string>& Files, const std::vector<std::string>& Steps);
  // From any thread (or OnProgress): the run ends before its next picture.
  void Stop();

private:
  std::unique_ptr<TbatchProcessor> fbp;
  std::atomic<bool> fStopAsked{false};
};
