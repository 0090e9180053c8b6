// Camera RAW import options: the settings in "zl.ini", the option text handed to the RAW decoder,
// and the query made before a RAW file is opened. The dialog lives in the user interface and is
// reached through IO_RawImportDialogHook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TIniFile;

inline constexpr const char* RawImport_Section = "RawImport_General";

// The stored choices. Load takes the option text's defaults (ForDialog false) or the dialog's;
// values out of their ranges count as missing.
struct TRawImport_Settings {
  int32_t HighLightsRecovery = -1;  // -1: no option; 0..9
  int32_t WB_Type = -1;             // 0 camera white balance, 1 standard coefficients
  bool Has_Manual_Black = false;
  int32_t Manual_Black_Value = 0;   // 0..256
  bool Noise_Smoothing = false;
  int32_t Denoising = -1;           // -1 off; 100..1000
  double ChromaticAberration_Red = -1.0;   // -1 off; 0.999..1.001
  double ChromaticAberration_Blue = -1.0;

  void Load(const TIniFile& Ini, bool ForDialog);
  void Save(TIniFile& Ini) const;
};

// With an empty Name, Base; else Base, a blank when Base is not empty, "-", Name and, unless Value
// is -1, a blank and Value.
std::string RawOption_Append(const std::string& Base, const std::string& Name, int32_t Value);
// With an empty Name, Base; else Base, a blank when Base is not empty, "-", Name, a blank, Text.
std::string RawOption_AppendText(const std::string& Base, const std::string& Name, const std::string& Text);
// The option text of the stored settings (option-text defaults).
std::string RawImport_BuildOptionText(const TIniFile& Ini);
// A chromatic-aberration factor as the text carries it: 4 decimals, "." whatever the locale.
std::string RawImport_FormatFactor(double Value);

// Whether the file is of the camera RAW class (by its extension).
bool IO_IsRawClassFile(const std::string& FileName);

// Shows the RAW import options dialog for the file named in "Current_File"/"Name"; true when it
// closed with OK (it has saved the settings then).
using TIO_RawImportDialog = std::function<bool()>;
extern TIO_RawImportDialog IO_RawImportDialogHook;

// For a RAW-class file: "Current_File"/"Name" := FileName; with ShowDialog the dialog is shown and
// OK gives the option text of the settings (cancel: empty); without it (the user keeps the last
// settings) the stored settings' option text. Other files: empty, no dialog.
void IO_QueryRawImportOptions(const std::string& FileName, std::string& OptionText, bool ShowDialog);
