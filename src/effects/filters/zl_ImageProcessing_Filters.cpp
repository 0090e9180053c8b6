/*
 * Stores the parameters of a filter as variant values and converts them to the requested type when
 * they are read. A parameter holds a value, a minimum and a maximum; the typed getters pick one of
 * these through Slot and hand it to the ToInt32, ToReal, ToBool or ToText helpers, which branch on
 * the alternative held and not on the declared type. SetValue has to come before SetMin and
 * SetMax, because both compare their type with the one it recorded. The parameter list owns its
 * entries and gives out plain pointers to them, found by index or by name.
 */
#include "zl_ImageProcessing_Filters.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void ConvertFail(const std::string& what) { throw EConvertError("Could not convert " + what); }

double TextToReal(const std::string& s) {
  double v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && *b == ' ') ++b;
  // from_chars ignores the locale, so the decimal sign is a point. The whole text must be used up:
  // " 12" gives 12, since leading spaces were skipped, but "12 " and "12px" leave p short of e and
  // throw, as does empty text.
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e) ConvertFail("'" + s + "' to a number");
  return v;
}

// The one signed 32-bit conversion every integer read goes through.
int32_t ToInt32(const TZL_ProcFilter_Value& v) {
  switch (v.index()) {
    case 0: return 0;
    case 1: return std::get<bool>(v) ? 1 : 0;
    // Keeps the low 32 bits instead of failing: 4294967295 becomes -1 and 4294967296 becomes 0.
    case 2: return static_cast<int32_t>(static_cast<uint32_t>(std::get<int64_t>(v) & 0xFFFFFFFFll));
    case 3: {
      // In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives
      // 4.
      const double r = std::nearbyint(std::get<double>(v));
      // The range joins the signed and unsigned 32-bit ranges, so 4294967295.0 passes and wraps to
      // -1, which GetValue_Cardinal turns back into 4294967295. Written as a negation, the test
      // also rejects NaN, and it must precede the cast, which is undefined for values outside
      // int64_t.
      if (!(r >= -2147483648.0 && r <= 4294967295.0)) ConvertFail("a real out of the integer range");
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(r) & 0xFFFFFFFFll));
    }
    default: {
      const double r = std::nearbyint(TextToReal(std::get<std::string>(v)));
      if (!(r >= -2147483648.0 && r <= 4294967295.0)) ConvertFail("a text out of the integer range");
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(r) & 0xFFFFFFFFll));
    }
  }
}

double ToReal(const TZL_ProcFilter_Value& v) {
  switch (v.index()) {
    case 0: return 0.0;
    case 1: return std::get<bool>(v) ? 1.0 : 0.0;
    case 2: return static_cast<double>(std::get<int64_t>(v));
    case 3: return std::get<double>(v);
    default: return TextToReal(std::get<std::string>(v));
  }
}

bool ToBool(const TZL_ProcFilter_Value& v) {
  switch (v.index()) {
    case 0: return false;
    case 1: return std::get<bool>(v);
    case 2: return std::get<int64_t>(v) != 0;
    case 3: return std::get<double>(v) != 0.0;
    default: {
      const std::string& s = std::get<std::string>(v);
      // Only these spellings count as words; other text must parse as a number, so "0" is false,
      // "2" is true and "yes" throws.
      if (s == "True" || s == "true" || s == "TRUE") return true;
      if (s == "False" || s == "false" || s == "FALSE") return false;
      return TextToReal(s) != 0.0;
    }
  }
}

std::string ToText(const TZL_ProcFilter_Value& v) {
  switch (v.index()) {
    case 0: return {};
    case 1: return std::get<bool>(v) ? "True" : "False";
    case 2: return std::to_string(std::get<int64_t>(v));
    case 3: {
      char buf[64];
      // Without a precision to_chars writes the shortest text that reads back as the same double,
      // such as "0.1", and 64 bytes are ample for it.
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, std::get<double>(v));
      return ec == std::errc() ? std::string(buf, p) : std::string();
    }
    default: return std::get<std::string>(v);
  }
}

}  // namespace

// ---- TZL_ProcFilter_Param

const TZL_ProcFilter_Value& TZL_ProcFilter_Param::Slot(TZL_ProcFilter_Param_QueryType qt) const {
  return qt == qt_Min ? fMin : qt == qt_Max ? fMax : fValue;
}

// Nothing checks that theType matches the alternative held in theValue.
void TZL_ProcFilter_Param::SetValue(const TZL_ProcFilter_Value& theValue, TZL_ProcFilter_Param_Type theType) {
  fValue = theValue;
  fValueType = theType;
}

void TZL_ProcFilter_Param::SetMin(const TZL_ProcFilter_Value& theValue, TZL_ProcFilter_Param_Type theType) {
  // Checked before anything is stored, so a refused minimum leaves the old one and its flag
  // untouched.
  if (theType != fValueType) throw EAssertionFailed("Filter parameter '" + Name + "': minimum of another type");
  fMin = theValue;
  fMinAssigned = true;
}

void TZL_ProcFilter_Param::SetMax(const TZL_ProcFilter_Value& theValue, TZL_ProcFilter_Param_Type theType) {
  if (theType != fValueType) throw EAssertionFailed("Filter parameter '" + Name + "': maximum of another type");
  fMax = theValue;
  fMaxAssigned = true;
}

bool TZL_ProcFilter_Param::GetValue_bool(TZL_ProcFilter_Param_QueryType qt) const { return ToBool(Slot(qt)); }
uint8_t TZL_ProcFilter_Param::GetValue_byte(TZL_ProcFilter_Param_QueryType qt) const {
  // Wraps to the low eight bits without clamping: 300 reads as 44 and -1 as 255.
  return static_cast<uint8_t>(ToInt32(Slot(qt)) & 0xFF);
}
int32_t TZL_ProcFilter_Param::GetValue_int(TZL_ProcFilter_Param_QueryType qt) const { return ToInt32(Slot(qt)); }
uint32_t TZL_ProcFilter_Param::GetValue_Cardinal(TZL_ProcFilter_Param_QueryType qt) const {
  return static_cast<uint32_t>(ToInt32(Slot(qt)));
}
float TZL_ProcFilter_Param::GetValue_single(TZL_ProcFilter_Param_QueryType qt) const {
  return static_cast<float>(ToReal(Slot(qt)));
}
double TZL_ProcFilter_Param::GetValue_double(TZL_ProcFilter_Param_QueryType qt) const { return ToReal(Slot(qt)); }
std::string TZL_ProcFilter_Param::GetValue_string(TZL_ProcFilter_Param_QueryType qt) const {
  return ToText(Slot(qt));
}

void TZL_ProcFilter_Param::GetMinMax_bool(bool& theMin, bool& theMax, bool& /*bSuccess*/) const {
  theMin = GetValue_bool(qt_Min);
  theMax = GetValue_bool(qt_Max);
}

// Both limits are written even if one was never assigned; bSuccess tells whether they can be
// relied on. A limit that cannot be converted throws before the flag is set.
#define ZL_GETMINMAX(Suffix, T)                                                                   \
  void TZL_ProcFilter_Param::GetMinMax_##Suffix(T& theMin, T& theMax, bool& bSuccess) const {    \
    theMin = GetValue_##Suffix(qt_Min);                                                           \
    theMax = GetValue_##Suffix(qt_Max);                                                           \
    bSuccess = fMinAssigned && fMaxAssigned;                                                      \
  }
ZL_GETMINMAX(byte, uint8_t)
ZL_GETMINMAX(int, int32_t)
ZL_GETMINMAX(Cardinal, uint32_t)
ZL_GETMINMAX(single, float)
ZL_GETMINMAX(double, double)
ZL_GETMINMAX(string, std::string)
#undef ZL_GETMINMAX

void TZL_ProcFilter_Param::AssignFrom(const TZL_ProcFilter_Param& Source) {
  if (&Source == this) return;
  // Copies the fields directly, so the limits arrive with their assigned flags and skip the type
  // check of SetMin and SetMax.
  fValue = Source.fValue;
  fMin = Source.fMin;
  fMax = Source.fMax;
  fMinAssigned = Source.fMinAssigned;
  fMaxAssigned = Source.fMaxAssigned;
  fValueType = Source.fValueType;
  ID = Source.ID;
  Name = Source.Name;
  UserCaption = Source.UserCaption;
  User = Source.User;
}

// ---- TZL_ProcFilter_Params

TZL_ProcFilter_Param* TZL_ProcFilter_Params::AddParam(const std::string& theName,
                                                      const TZL_ProcFilter_Value& defaultValue,
                                                      TZL_ProcFilter_Param_Type theValueType) {
  auto p = std::make_unique<TZL_ProcFilter_Param>();
  p->Name = theName;
  p->SetValue(defaultValue, theValueType);
  // Each entry is a separate heap object, so the returned pointer stays valid when the list grows.
  // Names are not checked for duplicates.
  fList.push_back(std::move(p));
  return fList.back().get();
}

void TZL_ProcFilter_Params::CheckIndex(int32_t idx) const {
  // The two ends fail differently: with three parameters, -1 raises EListError and 3 raises
  // EAssertionFailed. Callers run this before casting to size_t, where -1 would become a huge
  // index.
  if (idx < 0) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
  if (idx >= Count())
    throw EAssertionFailed("Filter parameter index " + std::to_string(idx) + " past the end (" +
                           std::to_string(Count()) + ")");
}

TZL_ProcFilter_Param* TZL_ProcFilter_Params::GetParam(int32_t idx) const {
  CheckIndex(idx);
  return fList[static_cast<size_t>(idx)].get();
}

void TZL_ProcFilter_Params::SetParam(int32_t idx, const TZL_ProcFilter_Param& thePAram) {
  CheckIndex(idx);
  // Overwrites the existing object in place, so pointers to it stay valid, but its Name changes
  // too and Param_Byname then finds it under the new one.
  fList[static_cast<size_t>(idx)]->AssignFrom(thePAram);
}

TZL_ProcFilter_Param* TZL_ProcFilter_Params::Param_Byname(const std::string& paramname) const {
  // Exact, case-sensitive search in order of insertion; of equal names the earliest wins, and an
  // unknown name gives nullptr, which the caller must test.
  for (const auto& p : fList)
    if (p->Name == paramname) return p.get();
  return nullptr;
}
