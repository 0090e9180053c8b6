// Types shared by the batch scripts, the built-in steps and the processor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

// Blue, green, red, alpha.
using TBatchBGRAbytearray = std::array<uint8_t, 4>;

struct TBatchSampleData {
  uint8_t grayhistomin = 0;
  uint8_t grayhistomax = 255;
  uint8_t grayhistoavg = 127;
  TBatchBGRAbytearray BGRAHistoMin{0, 0, 0, 0};
  TBatchBGRAbytearray BGRAHistoMax{255, 255, 255, 255};
  TBatchBGRAbytearray BGRAHistoAvg{127, 127, 127, 127};
};

// One parameter of a step: nothing, a 32-bit integer, a floating value or a text.
using TBatchVariant = std::variant<std::monostate, int32_t, double, std::string>;
using TBatch_Std_ParamArray = std::vector<TBatchVariant>;
// Four independent parameter lists, called blue, green, red and alpha.
using TBatch_Std_BGRA_ParamArray = std::array<TBatch_Std_ParamArray, 4>;

using TBatch_Std_LUTFunction =
    std::function<uint8_t(const TBatch_Std_ParamArray& Params, const TBatchSampleData& SampleData, uint8_t x)>;
using TBatch_Std_Function = std::function<uint8_t(const TBatch_Std_ParamArray& Params,
                                                  const TBatchSampleData& SampleData,
                                                  const TBatchBGRAbytearray& BGRA, uint8_t gray)>;
using TBatch_Std_LUTFunction_Set = std::array<TBatch_Std_LUTFunction, 4>;
using TBatch_Std_Function_Set = std::array<TBatch_Std_Function, 4>;
// Works on the bitmap in place.
using TBatch_CustomProc =
    std::function<void(const TBatchSampleData& sampledata, TBitmap& bitmap, const TBatch_Std_BGRA_ParamArray& params)>;
using TBatchProgressEvent = std::function<void(TObject* Sender, int32_t per)>;

// Slots of the parameter lists.
enum : int { BatchSlot_Blue = 0, BatchSlot_Green = 1, BatchSlot_Red = 2, BatchSlot_Alpha = 3 };

// Raised by a step that cannot do its work (an engine routine that has not landed, a failed save).
class EBatchStepError : public Exception {
  using Exception::Exception;
};

// Reading a parameter: a missing entry or one of another kind gives the default (an integer
// stands in for a float and the other way round).
int32_t Batch_ParamInt(const TBatch_Std_ParamArray& P, size_t Ix, int32_t Default);
double Batch_ParamFloat(const TBatch_Std_ParamArray& P, size_t Ix, double Default);
std::string Batch_ParamStr(const TBatch_Std_ParamArray& P, size_t Ix, const std::string& Default = std::string());
