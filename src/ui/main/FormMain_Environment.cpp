/*
 * Turns one TZarvo_EnvironmentData into a fixed sequence of text lines and back. Writing builds
 * the whole text first and hands it to SaveFileAtomically in one call; reading splits the file
 * into lines and lays the usable ones over the caller's record. Lines carry no labels and are
 * found by position alone, so the order in EnvironmentFile_Lines and the indexes in
 * EnvironmentFile_Read must change together. The name and version lines are written but not
 * checked on reading.
 */
#include "FormMain_Environment.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "editor/core/Zarvo_Editor_Settings.h"
#include "platform/Classes.h"

namespace {

// One past the highest mode accepted from the file: a number is taken when 0 <= v < kToolModes. A
// mode placed after tmTransformLayer is refused on reading until this bound follows it.
constexpr int32_t kToolModes = tmTransformLayer + 1;
constexpr int32_t kEditModes = emGlobalGradient + 1;

// A whole number as the platform's integer conversion writes it; false for anything else.
bool ParseInt64(const std::string& S, int64_t& V) {
  if (S.empty()) return false;
  size_t i = 0;
  if (S[0] == '-' || S[0] == '+') i = 1;
  if (i == S.size()) return false;
  for (size_t k = i; k < S.size(); ++k)
    if (S[k] < '0' || S[k] > '9') return false;
  // strtoll reports overflow through errno and does not clear it on success, so an old ERANGE
  // would otherwise refuse a good number.
  errno = 0;
  const long long v = std::strtoll(S.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  V = v;
  return true;
}

// Parsing in 64 bits first lets "2147483648" be refused by the range test instead of wrapping. V
// is written only on success.
bool ParseInt32(const std::string& S, int32_t& V) {
  int64_t v = 0;
  if (!ParseInt64(S, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  V = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::vector<std::string> EnvironmentFile_Lines(const TZarvo_EnvironmentData& Data) {
  // The reader divides by 100 again, so digits beyond hundredths are lost: 0.333 is stored as 33
  // and comes back as 0.33.
  const int64_t zoom = static_cast<int64_t>(std::nearbyint(static_cast<double>(Data.ZoomFactor) * 100.0));
  return {"Zarvo Environment Data file v.",
          "7.0.5",
          "705",
          Data.MaskActive ? "1" : "0",
          "0",
          std::to_string(zoom),
          std::to_string(Data.ScrollX),
          std::to_string(Data.ScrollY),
          std::to_string(Data.WorkArea.Left),
          std::to_string(Data.WorkArea.Top),
          std::to_string(Data.WorkArea.Right),
          std::to_string(Data.WorkArea.Bottom),
          std::to_string(Data.MaskUndoIndex),
          Data.TextLayerMode ? "1" : "0",
          std::to_string(static_cast<int32_t>(Data.CurrentToolMode)),
          std::to_string(static_cast<int32_t>(Data.CurrentEditMode))};
}

void EnvironmentFile_Write(const std::string& Folder, const TZarvo_EnvironmentData& Data) {
  std::string text;
  for (const std::string& l : EnvironmentFile_Lines(Data)) text += l + "\r\n";
  SaveFileAtomically(Path_Combine(Folder, EnvironmentFile_Name), text.data(), static_cast<int64_t>(text.size()));
}

bool EnvironmentFile_Read(const std::string& FileName, TZarvo_EnvironmentData& Data) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return false;
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    // Binary mode leaves the CR of each CR LF in place, and ParseInt64 would refuse "120\r".
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  auto line = [&](size_t i) -> const std::string* { return i < lines.size() ? &lines[i] : nullptr; };
  int32_t v = 0;
  int64_t z = 0;
  if (const std::string* l = line(3)) Data.MaskActive = *l != "0";
  if (const std::string* l = line(5); l && ParseInt64(*l, z) && z > 0)
    Data.ZoomFactor = static_cast<float>(static_cast<double>(z) / 100.0);
  if (const std::string* l = line(6); l && ParseInt32(*l, v)) Data.ScrollX = v;
  if (const std::string* l = line(7); l && ParseInt32(*l, v)) Data.ScrollY = v;
  int32_t* rect[4] = {&Data.WorkArea.Left, &Data.WorkArea.Top, &Data.WorkArea.Right, &Data.WorkArea.Bottom};
  for (size_t k = 0; k < 4; ++k)
    if (const std::string* l = line(8 + k); l && ParseInt32(*l, v)) *rect[k] = v;
  if (const std::string* l = line(12); l && ParseInt32(*l, v)) Data.MaskUndoIndex = v;
  if (const std::string* l = line(13); l && ParseInt32(*l, v)) {
    if (v == 0) Data.TextLayerMode = false;
    if (v == 1) Data.TextLayerMode = true;
  }
  if (const std::string* l = line(14); l && ParseInt32(*l, v) && v >= 0 && v < kToolModes)
    Data.CurrentToolMode = static_cast<tzarvo_toolmode>(v);
  if (const std::string* l = line(15); l && ParseInt32(*l, v) && v >= 0 && v < kEditModes)
    Data.CurrentEditMode = static_cast<tzarvo_editmode>(v);
  return true;
}
