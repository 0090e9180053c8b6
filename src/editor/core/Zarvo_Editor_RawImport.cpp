/*
 * Reads the stored RAW import choices from an ini file, replaces out-of-range values, and turns
 * the rest into one line of command-style options. A query starts from the file's extension,
 * records the file's name in the main ini file, and then either uses the stored settings at once
 * or asks through the dialog hook first. The ini file is the only channel between the dialog and
 * the text built here, so the dialog must save before it reports OK.
 */
#include "editor/core/Zarvo_Editor_RawImport.h"

#include <charconv>
#include <cmath>
#include <memory>

#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "platform/IniFiles.h"

TIO_RawImportDialog IO_RawImportDialogHook;

namespace {

constexpr int32_t kRawClass = 100;

// The slack of 1e-9 keeps a limit such as 1.001 from being refused over binary rounding. NaN fails
// both comparisons, so Load turns it into -1.
bool FactorOk(double V) { return V >= 0.999 - 1e-9 && V <= 1.001 + 1e-9; }

// The result keeps its dot: "a/b.nef" gives ".nef". A dot before the last slash belongs to a
// folder, so "a.b/photo" gives an empty string.
std::string Ext(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return FileName.substr(dot);
}

}  // namespace

void TRawImport_Settings::Load(const TIniFile& Ini, bool ForDialog) {
  const char* s = RawImport_Section;
  HighLightsRecovery = Ini.ReadInteger(s, "HighLightsRecovery", ForDialog ? 0 : -1);
  if (HighLightsRecovery < -1 || HighLightsRecovery > 9) HighLightsRecovery = -1;
  WB_Type = Ini.ReadInteger(s, "WB_Type", ForDialog ? 0 : -1);
  if (WB_Type < -1 || WB_Type > 1) WB_Type = -1;
  Has_Manual_Black = Ini.ReadBool(s, "Has_Manual_Black", false);
  Manual_Black_Value = Ini.ReadInteger(s, "Manual_Black_Value", 0);
  // Zero is a valid black level and cannot stand for a missing one, so the flag has to be cleared
  // as well; a stored 300 thus yields no black option.
  if (Manual_Black_Value < 0 || Manual_Black_Value > 256) {
    Manual_Black_Value = 0;
    Has_Manual_Black = false;
  }
  Noise_Smoothing = Ini.ReadBool(s, "Noise_Smoothing", false);
  Denoising = Ini.ReadInteger(s, "Denoising", -1);
  if (Denoising != -1 && (Denoising < 100 || Denoising > 1000)) Denoising = -1;
  ChromaticAberration_Red = Ini.ReadFloat(s, "ChromaticAberration_Red", -1.0);
  if (ChromaticAberration_Red != -1.0 && !FactorOk(ChromaticAberration_Red)) ChromaticAberration_Red = -1.0;
  ChromaticAberration_Blue = Ini.ReadFloat(s, "ChromaticAberration_Blue", -1.0);
  if (ChromaticAberration_Blue != -1.0 && !FactorOk(ChromaticAberration_Blue)) ChromaticAberration_Blue = -1.0;
}

void TRawImport_Settings::Save(TIniFile& Ini) const {
  const char* s = RawImport_Section;
  // One replacement of the file for all of them.
  TIniFileBatch batch;
  Ini.WriteInteger(s, "HighLightsRecovery", HighLightsRecovery);
  Ini.WriteInteger(s, "WB_Type", WB_Type);
  Ini.WriteBool(s, "Has_Manual_Black", Has_Manual_Black);
  Ini.WriteInteger(s, "Manual_Black_Value", Manual_Black_Value);
  Ini.WriteBool(s, "Noise_Smoothing", Noise_Smoothing);
  Ini.WriteInteger(s, "Denoising", Denoising);
  Ini.WriteFloat(s, "ChromaticAberration_Red", ChromaticAberration_Red);
  Ini.WriteFloat(s, "ChromaticAberration_Blue", ChromaticAberration_Blue);
  // The setters' outcome is only checked here, once for the whole batch, and a failure reaches the
  // caller as an exception.
  if (!batch.End()) throw EIniFileException("Unable to write to " + Ini.FileName());
}

// Since -1 means "no value", an option whose value is really -1 cannot be written with this
// function.
std::string RawOption_Append(const std::string& Base, const std::string& Name, int32_t Value) {
  if (Name.empty()) return Base;
  std::string r = Base;
  if (!r.empty()) r += ' ';
  r += "-" + Name;
  if (Value != -1) r += " " + std::to_string(Value);
  return r;
}

std::string RawOption_AppendText(const std::string& Base, const std::string& Name, const std::string& Text) {
  if (Name.empty()) return Base;
  std::string r = Base;
  if (!r.empty()) r += ' ';
  return r + "-" + Name + " " + Text;
}

std::string RawImport_FormatFactor(double Value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

// The order is fixed, and a white balance option is always present: -1 and 0 both give "-w".
// Recovery 3, WB_Type 0 and black 20 give "-H 3 -w  -k 20", with a doubled blank where two pieces
// meet.
std::string RawImport_BuildOptionText(const TIniFile& Ini) {
  TRawImport_Settings s;
  s.Load(Ini, false);
  std::string t;
  if (s.HighLightsRecovery != -1) t = RawOption_Append(t, "H", s.HighLightsRecovery);
  t += s.WB_Type > 0 ? " -r 1 1 1 1 " : " -w ";
  if (s.Has_Manual_Black) t += " -k " + std::to_string(s.Manual_Black_Value);
  if (s.Noise_Smoothing) t += " -B 2 4 ";
  if (s.Denoising != -1) t = RawOption_Append(t, "n", s.Denoising);
  // Exact comparison works because Load assigns exactly -1.0 to a factor that is off.
  const bool red = s.ChromaticAberration_Red != -1.0, blue = s.ChromaticAberration_Blue != -1.0;
  if (red)
    t = RawOption_AppendText(t, "C", RawImport_FormatFactor(s.ChromaticAberration_Red));
  else if (blue)
    t = RawOption_AppendText(t, "C", " ");
  if (blue) t += " " + RawImport_FormatFactor(s.ChromaticAberration_Blue);
  return t;
}

bool IO_IsRawClassFile(const std::string& FileName) { return FileFormat_IsExtension(Ext(FileName), kRawClass, false); }

void IO_QueryRawImportOptions(const std::string& FileName, std::string& OptionText, bool ShowDialog) {
  OptionText.clear();
  if (!IO_IsRawClassFile(FileName) || MainIniFileName.empty()) return;
  {
    // The hook takes no arguments, so the name must be stored before it is called. The block ends
    // this ini object before the file is opened again below.
    TIniFile ini(MainIniFileName);
    ini.WriteString("Current_File", "Name", FileName);
  }
  if (!ShowDialog) {
    // "Keep these settings": the stored settings apply without asking.
    OptionText = RawImport_BuildOptionText(TIniFile(MainIniFileName));
    return;
  }
  // The ini file is opened anew after the dialog to pick up what it saved. With no hook installed,
  // the text stays empty, as after a cancel.
  if (IO_RawImportDialogHook && IO_RawImportDialogHook()) OptionText = RawImport_BuildOptionText(TIniFile(MainIniFileName));
}
