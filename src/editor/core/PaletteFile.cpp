/*
 * Converts a palette between a list of colours and text with one signed decimal 32-bit integer per
 * line. Parsing is strict: a line that is not such a number, even a blank one, ends it with an
 * EConvertError naming the line and file.
 */
#include "PaletteFile.h"

#include <algorithm>
#include <charconv>

#include "platform/Classes.h"

namespace {

bool ParseInt32(std::string S, int32_t& Value) {
  const auto notBlank = [](char c) { return c != ' ' && c != '\t'; };
  S.erase(S.begin(), std::find_if(S.begin(), S.end(), notBlank));
  S.erase(std::find_if(S.rbegin(), S.rend(), notBlank).base(), S.end());
  size_t start = 0;
  // from_chars takes a minus but no plus, so a plus is skipped here, and "+-5" is refused below.
  if (!S.empty() && S[0] == '+') start = 1;
  if (start >= S.size() || (start == 1 && S[1] == '-')) return false;
  const char* first = S.data() + start;
  const char* last = S.data() + S.size();
  const auto r = std::from_chars(first, last, Value, 10);
  // Requiring the end of the text rejects "12x"; a value beyond 32 bits fails through ec.
  return r.ec == std::errc() && r.ptr == last;
}

}  // namespace

tcolorarray PaletteFile_Parse(const std::string& Data, const std::string& FileName) {
  std::string text = Data;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  TStringList lines;
  lines.SetText(text);
  tcolorarray colors;
  colors.reserve(static_cast<size_t>(lines.Count()));
  for (int32_t i = 0; i < lines.Count(); ++i) {
    int32_t v = 0;
    if (!ParseInt32(lines.Strings(i), v)) {
      std::string shown = lines.Strings(i);
      if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
      throw EConvertError("'" + shown + "' is not a valid integer value (line " + std::to_string(i + 1) +
                          " of palette file " + FileName + ")");
    }
    colors.push_back(static_cast<TColor>(v));
  }
  return colors;
}

std::string PaletteFile_Format(const tcolorarray& Colors) {
  std::string s;
  for (TColor c : Colors) s += std::to_string(static_cast<int32_t>(c)) + "\r\n";
  return s;
}
