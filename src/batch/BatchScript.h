// A batch step (TBatchScript): its identity, parameters and the work it does on the picture
// attached to it, in three layers run in order: per-channel lookup tables, per-channel per-pixel
// functions and custom procedures on the whole bitmap. TBatchScriptLibrary owns a list of them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/Batch_Types.h"

class TBatchScript : public TObject {
public:
  TBatchScript();
  ~TBatchScript() override;
  TBatchScript(const TBatchScript&) = delete;
  TBatchScript& operator=(const TBatchScript&) = delete;

  // Copies identity, options, edit rectangle, bitmap reference, a deep copy of the parameters,
  // the procedures and both function sets; amount, preserved channels and sample data stay.
  void Assign(const TBatchScript& Script);
  // Runs the layers on the attached bitmap; errors of a step reach the caller.
  void ExecuteScript();

  void AddCustomProcedure(TBatch_CustomProc proc);
  void DeleteProcedure(int32_t ix);
  void ExchangeProcedures(int32_t i, int32_t j);
  void ClearAllcustomProcedures();

  int32_t Id() const { return fID; }
  void SetId(int32_t V) { fID = V; }
  const std::string& IDName() const { return fIDName; }
  void SetIDName(const std::string& V) { fIDName = V; }
  bool Synchronized() const { return fSynchronized; }
  void SetSynchronized(bool V) { fSynchronized = V; }
  bool RequireSample() const { return fRequireSample; }
  void SetRequireSample(bool V) { fRequireSample = V; }
  const TBatchProgressEvent& OnProgress() const { return fOnProgress; }
  void SetOnProgress(TBatchProgressEvent V) { fOnProgress = std::move(V); }

  const TBatch_Std_LUTFunction_Set& BuiltIN_LUTFuncs() const { return fStdLUTFuncs; }
  void SetBuiltIN_LUTFuncs(const TBatch_Std_LUTFunction_Set& V) { fStdLUTFuncs = V; }
  const TBatch_Std_Function_Set& BuiltIN_Funcs() const { return fStdFuncs; }
  void SetBuiltIN_Funcs(const TBatch_Std_Function_Set& V) { fStdFuncs = V; }
  std::vector<TBatch_CustomProc>& CustomProcedures() { return fCustomProcs; }
  const TBatch_Std_BGRA_ParamArray& Params_Std() const { return fParams_Std; }
  // The script keeps its own copy.
  void SetParams_Std(const TBatch_Std_BGRA_ParamArray& V) { fParams_Std = V; }
  void WriteParams_Std(const TBatch_Std_BGRA_ParamArray& V) { SetParams_Std(V); }
  TBitmap* AttachedSampleBitmap() const { return fAttachedBitmap; }
  void SetAttachedSampleBitmap(TBitmap* V) { fAttachedBitmap = V; }
  const TRect& EditRectangle() const { return fEditRect; }
  void SetEditRectangle(const TRect& V) { fEditRect = V; }
  const TBatchSampleData& SampleData() const { return fSampleData; }

  int32_t fAmount = 255;
  std::array<bool, 4> fPreserveChannels{false, false, false, false};
  int32_t fParamsCount = 0;

private:
  void RunLUTPass();
  void RunFunctionPass();
  // Clipped area of the function passes; false when there is nothing to do.
  bool PassArea(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t& bpp, int32_t& last) const;
  void Progress(int32_t row, int32_t top, int32_t lastRow);

  int32_t fID = 0;
  std::string fIDName;
  bool fSynchronized = false;
  TBatch_Std_LUTFunction_Set fStdLUTFuncs;
  TBatch_Std_Function_Set fStdFuncs;
  std::vector<TBatch_CustomProc> fCustomProcs;
  bool fRequireSample = false;
  TBatchSampleData fSampleData;
  TBatch_Std_BGRA_ParamArray fParams_Std;
  TBitmap* fAttachedBitmap = nullptr;
  TRect fEditRect{0, 0, 0, 0};
  TBatchProgressEvent fOnProgress;
};

class TBatchScriptLibrary : public TObject {
public:
  TBatchScriptLibrary() = default;
  ~TBatchScriptLibrary() override { Clear(); }
  TBatchScriptLibrary(const TBatchScriptLibrary&) = delete;
  TBatchScriptLibrary& operator=(const TBatchScriptLibrary&) = delete;

  void Clear();
  void Assign(const TBatchScriptLibrary& Scriptlibrary);
  // scriptdescription is not kept.
  void AddProc(int32_t procId, const std::string& scriptname, const std::string& scriptdescription,
               TBatch_CustomProc proc);
  void AddScript(std::unique_ptr<TBatchScript> script);
  int32_t Count() const { return static_cast<int32_t>(fscriptList.size()); }
  TBatchScript* Script(int32_t ix) const { return fscriptList.at(static_cast<size_t>(ix)).get(); }

private:
  std::vector<std::unique_ptr<TBatchScript>> fscriptList;
};

uint8_t Batch_ClampByte(int32_t v);
// Bytes per pixel and index of the last channel: 8 bits 1/0, 16 bits 2/1, 24 bits 3/2, 32 bits 4/3.
void Batch_PixelLayout(const TBitmap& bmp, int32_t& bpp, int32_t& lastChannel);
void Batch_ResizeNearest(TBitmap& bitmap, int32_t w, int32_t h);
// sample becomes a copy of source with its longer side 400 pixels.
void Batch_MakeSample(TBitmap& sample, const TBitmap& source);
void Batch_ComputeSampleData(const TBitmap* bitmap, TBatchSampleData& data);
