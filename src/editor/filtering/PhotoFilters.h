// The photographic filter presets ("Filter SIM") and the colour-twist matrix files (".fct").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"

struct TFilterSIM {
  TColor Color = 0;
  int32_t Idx = 0;
  std::string Name;
  std::string ShortDescr;
  std::string LongDescr;  // not displayed; kept empty
};

// The 65 presets, positions 0..64. Filled once at start-up, freed at the end; a program that
// never filled it (a test) gets it filled on first use.
void PhotoFilters_FillTable();
void PhotoFilters_FreeTable();
const std::vector<TFilterSIM>& PhotoFilterTable();
// The preset list: "Custom" then the 65 short names; item n stands for position n - 1.
std::vector<std::string> PhotoFilters_ListItems();
// The two memo lines shown for a preset: Name + ": ", ShortDescr.
std::array<std::string, 2> PhotoFilters_MemoLines(const TFilterSIM& F);

using TColorTwistMatrix = std::array<int32_t, 9>;
constexpr TColorTwistMatrix ColorTwist_Identity{255, 0, 0, 0, 255, 0, 0, 0, 255};
// The file dialogs' filter in Qt's syntax.
inline constexpr const char* ColorTwist_FileFilter = "Color Twisting Presets (*.fct)";

class EColorTwistFileError : public Exception {
  using Exception::Exception;
};

// Nine CR LF lines, m0 .. m8, through a temporary file; EColorTwistFileError when it cannot be written.
void ColorTwist_SaveToFile(const std::string& FileName, const TColorTwistMatrix& M);
// The text of such a file.
std::string ColorTwist_ToText(const TColorTwistMatrix& M);
// Exactly nine lines (CR LF or LF; a final line break allowed), each a decimal integer; values are
// limited to -255..255. Anything else raises EColorTwistFileError and M stays as it was.
void ColorTwist_Parse(const std::string& Text, TColorTwistMatrix& M);
void ColorTwist_LoadFromFile(const std::string& FileName, TColorTwistMatrix& M);
