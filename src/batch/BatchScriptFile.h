// Batch script files (".zlb"): a chosen sequence of steps kept by display name, one per line,
// lines ended by CR LF, in the 8-bit code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* BatchScriptFile_Header = "Zarvo Lumigrafter Batch Script File";

// Both results start at -1; from line fromLine on, a line equal to startMarker (ignoring case)
// sets startIdx, one equal to endMarker sets endIdx; stops once both are set.
void Batch_FindMarkers(int32_t& startIdx, int32_t& endIdx, const std::string& startMarker, int32_t fromLine,
                       const std::vector<std::string>& lines, const std::string& endMarker);
// The lines of a version 2 file for the steps, saved as FileName (its path without extension is
// recorded in the settings-export block).
std::vector<std::string> Batch_ScriptFileLines(const std::vector<std::string>& Steps, const std::string& FileName);
// The step names held by the lines of a script file; empty for anything that is not one. IsScript,
// when given, tells a script of no steps from lines that are no script.
std::vector<std::string> Batch_ReadScriptLines(const std::vector<std::string>& Lines, bool* IsScript = nullptr);
// Splits file bytes into lines (CR LF, LF or CR), converting the 8-bit code page to UTF-8.
std::vector<std::string> Batch_SplitScriptText(const std::string& Bytes);

// The file forms: writing goes through a temporary file renamed over FileName; both raise
// EFCreateError / EReadError (platform) on file-system errors; loading raises EReadError naming the
// file for one that is not a script (damaged, cut before its list ends, or of another kind).
void Batch_SaveScriptFileTo(const std::string& FileName, const std::vector<std::string>& Steps);
std::vector<std::string> Batch_LoadScriptFileFrom(const std::string& FileName);
