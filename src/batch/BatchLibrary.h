// The built-in batch steps: a table of 100 records (65 used) with each step's number, English
// name (the key), display name, procedure and options, filled once at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "batch/Batch_Types.h"

struct TBatchScriptDefault {
  int32_t Unique_ID = 0;
  std::string ID_Name;
  std::string Res_Str;
  TBatch_CustomProc CustomProc;
  bool Opt_ReqSample = false;
  bool Opt_Sync = false;
  // Set for a step whose work the main window does (the last plug-in): what it needs, shown as
  // the reason when it runs without that owner.
  std::string Needs;
};

constexpr int32_t BatchDefaultTable_Count = 100;
extern std::array<TBatchScriptDefault, BatchDefaultTable_Count> BatchDefaultTable;

enum TBatchResizeMode : int32_t { RmPercent = 0, rmFixedSize = 1, rmFit = 2, rmFitFill = 3 };
enum TBatchCropMode : int32_t { CmPercent = 0, CmFixedSize = 1, CmMargins = 2 };

// Fills the table (idempotent); BatchDefaultLibrary_Free empties it.
void BatchDefaultLibrary_FillTable();
void BatchDefaultLibrary_Free();
// First record whose display name / English name equals text ignoring case; -1 when none.
int32_t BatchDefaultLibrary_GetIdByResStr(const std::string& text);
int32_t BatchDefaultLibrary_GetIdByIdName(const std::string& text);
// The record of a step number, or null.
const TBatchScriptDefault* BatchDefaultLibrary_FindById(int32_t Id);

// The size a "Resize" step gives a W x H picture (the box itself for the fit-and-fill canvas).
void Batch_ResizeTarget(int32_t W, int32_t H, int32_t w, int32_t h, double p, int32_t mode, int32_t& outW,
                        int32_t& outH);
// The rectangle a "Crop" step keeps (right and bottom excluded).
TRect Batch_CropRect(int32_t W, int32_t H, const TBatch_Std_BGRA_ParamArray& params);
// Writes Bitmap to FileName through a temporary name in the same folder renamed over it; Bits 8
// writes a palette. EBatchStepError with the reason when it fails (the target is then untouched).
void Batch_WritePicture(TBitmap& Bitmap, const std::string& FileName, int32_t Quality, int32_t Bits,
                        const std::string& MetadataSource = std::string());
// Writes a work file (a scratch copy of a picture in a folder of this process that nothing reads
// after the run): through a temporary name renamed over it, as Batch_WritePicture, but a BMP is
// not synced to the disk. EBatchStepError when it fails (the previous file is then kept).
void Batch_WriteWorkFile(TBitmap& Bitmap, const std::string& FileName);
