// Filter descriptors: a filter's name, its named and typed parameters and the colour channels it
// may change. Dialogs, presets and the editor's filter methods fill one; the filter bridge
// (ImgSource_Wrapper.h) reads the parameters back by name.
//
// A parameter keeps each value in the kind it was given (nothing, Boolean, integer, real, text),
// whatever type is declared beside it; a read converts to the type asked for:
// - integer reads go through one signed 32-bit conversion: a real rounds half to even, a byte
//   keeps the low 8 bits (300 reads as 44), a Cardinal the same 32 bits as the signed read;
// - an unassigned slot reads as false, 0 or empty; a Boolean reads as 1 or 0 in numbers and as
//   "True" or "False" in text; text reads as a number only when it is one (EConvertError else).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/Classes.h"

enum TZL_ProcFilter_Param_Type { pt_boolean, pt_byte, pt_Int, pt_Cardinal, pt_single, pt_double, pt_string };
enum TZL_ProcFilter_Param_QueryType { qt_Value, qt_Min, qt_Max };
enum TZL_ProcFilter_Channels_Flags { ch_Red, ch_Green, ch_Blue, ch_Alpha };

// A set of channels, one bit each, ch_Red the lowest.
class TZL_ProcFilter_Channels_Flags_Set {
public:
  constexpr TZL_ProcFilter_Channels_Flags_Set() = default;
  constexpr TZL_ProcFilter_Channels_Flags_Set(std::initializer_list<TZL_ProcFilter_Channels_Flags> flags) {
    for (auto f : flags) Include(f);
  }
  constexpr bool Contains(TZL_ProcFilter_Channels_Flags f) const { return (fBits >> f) & 1u; }
  constexpr void Include(TZL_ProcFilter_Channels_Flags f) { fBits = static_cast<uint8_t>(fBits | (1u << f)); }
  constexpr void Exclude(TZL_ProcFilter_Channels_Flags f) { fBits = static_cast<uint8_t>(fBits & ~(1u << f)); }
  constexpr uint8_t Bits() const { return fBits; }
  constexpr bool operator==(const TZL_ProcFilter_Channels_Flags_Set&) const = default;

private:
  uint8_t fBits = 0;
};

using TZL_ProcFilter_Progress_Event = std::function<void(TObject* Sender, int32_t perc)>;

// The tagged value of a parameter slot: unassigned, Boolean, integer (signed or unsigned, up to
// 32 bits), real or text.
using TZL_ProcFilter_Value = std::variant<std::monostate, bool, int64_t, double, std::string>;

// Helpers that tag a C++ value the way the callers mean it.
inline TZL_ProcFilter_Value ZL_FilterValue(bool v) { return v; }
inline TZL_ProcFilter_Value ZL_FilterValue(int32_t v) { return static_cast<int64_t>(v); }
inline TZL_ProcFilter_Value ZL_FilterValue(uint32_t v) { return static_cast<int64_t>(v); }
inline TZL_ProcFilter_Value ZL_FilterValue(uint8_t v) { return static_cast<int64_t>(v); }
inline TZL_ProcFilter_Value ZL_FilterValue(float v) { return static_cast<double>(v); }
inline TZL_ProcFilter_Value ZL_FilterValue(double v) { return v; }
inline TZL_ProcFilter_Value ZL_FilterValue(const char* v) { return std::string(v); }
inline TZL_ProcFilter_Value ZL_FilterValue(std::string v) { return v; }

class TZL_ProcFilter_Param : public TObject {
public:
  TZL_ProcFilter_Param() = default;

  // The kind of theValue is kept as it is, not checked against theType.
  void SetValue(const TZL_ProcFilter_Value& theValue, TZL_ProcFilter_Param_Type theType);
  // theType must be the type of the last SetValue: EAssertionFailed otherwise, nothing stored.
  // The bounds are kept for the owner; no read or write clamps the value to them.
  void SetMin(const TZL_ProcFilter_Value& theValue, TZL_ProcFilter_Param_Type theType);
  void SetMax(const TZL_ProcFilter_Value& theValue, TZL_ProcFilter_Param_Type theType);

  bool GetValue_bool(TZL_ProcFilter_Param_QueryType qt) const;
  uint8_t GetValue_byte(TZL_ProcFilter_Param_QueryType qt) const;
  int32_t GetValue_int(TZL_ProcFilter_Param_QueryType qt) const;
  uint32_t GetValue_Cardinal(TZL_ProcFilter_Param_QueryType qt) const;
  float GetValue_single(TZL_ProcFilter_Param_QueryType qt) const;
  double GetValue_double(TZL_ProcFilter_Param_QueryType qt) const;
  std::string GetValue_string(TZL_ProcFilter_Param_QueryType qt) const;

  // theMin and theMax take the minimum and maximum slots read as the type; bSuccess becomes true
  // when both bounds are assigned (GetMinMax_bool leaves it as given).
  void GetMinMax_bool(bool& theMin, bool& theMax, bool& bSuccess) const;
  void GetMinMax_byte(uint8_t& theMin, uint8_t& theMax, bool& bSuccess) const;
  void GetMinMax_int(int32_t& theMin, int32_t& theMax, bool& bSuccess) const;
  void GetMinMax_Cardinal(uint32_t& theMin, uint32_t& theMax, bool& bSuccess) const;
  void GetMinMax_single(float& theMin, float& theMax, bool& bSuccess) const;
  void GetMinMax_double(double& theMin, double& theMax, bool& bSuccess) const;
  void GetMinMax_string(std::string& theMin, std::string& theMax, bool& bSuccess) const;

  // Takes over value, bounds, flags, type and the public fields of Source.
  void AssignFrom(const TZL_ProcFilter_Param& Source);

  bool MinAssigned() const { return fMinAssigned; }
  bool MaxAssigned() const { return fMaxAssigned; }
  TZL_ProcFilter_Param_Type ValueType() const { return fValueType; }

  int32_t ID = 0;
  std::string Name;
  std::string UserCaption;
  bool User = false;

private:
  const TZL_ProcFilter_Value& Slot(TZL_ProcFilter_Param_QueryType qt) const;

  TZL_ProcFilter_Value fValue;
  TZL_ProcFilter_Value fMin;
  TZL_ProcFilter_Value fMax;
  bool fMinAssigned = false;
  bool fMaxAssigned = false;
  TZL_ProcFilter_Param_Type fValueType = pt_Int;
};

class TZL_ProcFilter_Params : public TObject {
public:
  TZL_ProcFilter_Params() = default;
  TZL_ProcFilter_Params(const TZL_ProcFilter_Params&) = delete;
  TZL_ProcFilter_Params& operator=(const TZL_ProcFilter_Params&) = delete;

  // Appends a parameter named theName with the default value; names are not checked for
  // uniqueness. The list owns it.
  TZL_ProcFilter_Param* AddParam(const std::string& theName, const TZL_ProcFilter_Value& defaultValue,
                                 TZL_ProcFilter_Param_Type theValueType);
  int32_t Count() const { return static_cast<int32_t>(fList.size()); }
  // idx at or past Count raises EAssertionFailed, a negative idx EListError.
  TZL_ProcFilter_Param* GetParam(int32_t idx) const;
  // The parameter at idx takes over the contents of thePAram; same index checks as GetParam.
  void SetParam(int32_t idx, const TZL_ProcFilter_Param& thePAram);
  // The first parameter whose Name equals paramname exactly (case-sensitive); null if none.
  TZL_ProcFilter_Param* Param_Byname(const std::string& paramname) const;

private:
  void CheckIndex(int32_t idx) const;
  std::vector<std::unique_ptr<TZL_ProcFilter_Param>> fList;
};

class TZL_ProcFilter : public TObject {
public:
  TZL_ProcFilter() = default;
  TZL_ProcFilter(const TZL_ProcFilter&) = delete;
  TZL_ProcFilter& operator=(const TZL_ProcFilter&) = delete;

  TZL_ProcFilter_Params& Params() { return fParams; }
  const TZL_ProcFilter_Params& Params() const { return fParams; }

  std::string Name;
  TZL_ProcFilter_Channels_Flags_Set Channels_Flags{ch_Red, ch_Green, ch_Blue};
  // Optional; the runners of the engines never call it.
  TZL_ProcFilter_Progress_Event OnFilterProgress;

private:
  TZL_ProcFilter_Params fParams;
};
