// Palette files (".zlc"): one TColor a line, as a signed decimal integer, lines ending in CR LF,
// in cell order. Kept apart from the palette grid so the reader can be tested and fuzzed without a
// window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"

using tcolorarray = std::vector<TColor>;

// Reads the lines of a palette file; a line that is not a 32-bit signed integer raises EConvertError
// naming the line, so the caller keeps its colours.
tcolorarray PaletteFile_Parse(const std::string& Data, const std::string& FileName);
std::string PaletteFile_Format(const tcolorarray& Colors);
