/*
 * Builds the photographic filter presets from a constant table and reads and writes colour-twist
 * matrices as text. The preset table is made on first request or by an explicit fill and stays in
 * one shared owner until it is freed; the list items come straight from the constant rows and need
 * no filled table. A matrix goes out as text through an atomic file write. It comes back through a
 * size-limited read and a strict parse that touches the caller's matrix only after all nine lines
 * have passed.
 */
#include "PhotoFilters.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// A row's place in kRows is its preset position and its Idx, so reordering rows renumbers the
// presets. The array size and the loop bound in PhotoFilters_FillTable must change together; a
// missing row would leave Short null, which cannot be joined to a string.
struct Row {
  const char* Short;
  uint8_t r, g, b;
  const char* Descr;
};

// The list item is "Kodak Wr. #<code>"; the name "Kodak Wratten #<code>" (one with a trailing blank).
const Row kRows[65] = {
    {"1A UV", 245, 237, 239, "UV Skylight Filter"}, {"2A", 243, 245, 233, "Haze Pale Yellow UV"},
    {"2B", 243, 245, 231, "[415]"},                 {"2E", 242, 245, 223, "Pale Yellow"},
    {"3", 238, 248, 126, "Schott CG 455"},          {"8", 247, 241, 0, "Yellow 2; Schott CG 495"},
    {"9", 255, 227, 0, "Yellow 3; Schott OG 515"},  {"12", 255, 222, 0, "Yellow; Schott OG 530"},
    {"15", 255, 202, 0, "Deep Yellow"},             {"16", 255, 183, 0, "Yellow-Orange"},
    {"18A", 255, 255, 255, "UV"},                   {"21", 255, 144, 0, "Orange"},
    {"32", 199, 0, 200, "Magenta"},                 {"80A", 113, 139, 222, "Kb 15"},
    {"80B", 152, 188, 255, "Kb 12"},                {"80C", 140, 174, 232, ""},
    {"80D", 187, 204, 232, ""},                     {"81", 242, 240, 233, "Amber"},
    {"81A", 239, 233, 221, "Amber"},                {"81B", 235, 226, 211, "Amber"},
    {"81C", 231, 218, 200, "Kr 3"},                 {"81D", 229, 213, 189, "Amber"},
    {"81E", 225, 207, 177, "Amber"},                {"82", 227, 232, 237, ""},
    {"82A", 214, 222, 234, "Kb 1.5"},               {"82B", 200, 212, 230, ""},
    {"82C", 185, 205, 228, "Kb 3"},                 {"85", 255, 195, 161, "Kr 12"},
    {"85B", 255, 188, 128, "Kr 15"},                {"85C", 229, 213, 189, "Amber"},
    {"85N3", 186, 149, 112, "Amber Series"},        {"102", 163, 206, 21, "Yellow-Green"},
    {"11", 75, 195, 67, "Green1 X1"},               {"22", 255, 105, 0, "Yellow 8"},
    {"23A", 255, 60, 0, "Light Red"},               {"24", 238, 0, 0, "Red"},
    {"25", 219, 0, 0, "Red1"},                      {"26", 212, 0, 0, "Red"},
    {"29", 168, 0, 0, "Deep Red"},                  {"33", 154, 0, 78, "Magenta"},
    {"34A", 106, 0, 185, "Violet"},                 {"38A", 0, 127, 199, "Blue"},
    {"39", 56, 0, 169, "Blue"},                     {"44", 0, 136, 151, "Light Blue-Green"},
    {"44A", 0, 128, 173, "Minus-Red"},              {"47", 0, 0, 179, "Dark Blue"},
    {"47A", 0, 16, 148, "Light Blue"},              {"47B", 50, 0, 154, "Dark Blue"},
    {"58", 0, 172, 0, "Dark Green"},                {"61", 0, 152, 0, "Dark Green"},
    {"70", 58, 0, 0, "Red (Schott RG 665)"},        {"74", 0, 90, 0, "Dark Green"},
    {"85N6", 140, 115, 85, "Amber series"},         {"85N9", 108, 79, 66, "Amber series"},
    {"87", 40, 0, 0, "Infra Red"},                  {"87C", 30, 0, 0, "Infra Red"},
    {"87B", 20, 0, 0, "Infra Red"},                 {"88B", 60, 0, 0, "Infra Red"},
    {"89B", 80, 0, 0, "Infra Red"},                 {"90", 136, 88, 0, "Dark grayish Amber"},
    {"92", 120, 0, 0, "Red"},                       {"96", 99, 99, 92, "Dark grayish Amber"},
    {"98", 46, 0, 142, "Blue"},                     {"99", 27, 97, 0, "Green"},
    {"106", 251, 125, 0, "Amber"},
};

// Null means not filled, which is what PhotoFilterTable tests. The local static is constructed on
// the first call, so start-up code in other units can use it in any order.
std::unique_ptr<std::vector<TFilterSIM>>& Table() {
  static std::unique_ptr<std::vector<TFilterSIM>> t;
  return t;
}

}  // namespace

// Builds the whole table aside and swaps it in at the end, so an exception halfway leaves the
// previous table in place. A refill destroys the old vector, and references obtained from
// PhotoFilterTable with it.
void PhotoFilters_FillTable() {
  auto t = std::make_unique<std::vector<TFilterSIM>>();
  for (int32_t i = 0; i < 65; ++i) {
    const Row& r = kRows[i];
    TFilterSIM f;
    // Red goes in the low byte: 247, 241, 0 of row "8" becomes 0x00F1F7.
    f.Color = static_cast<TColor>(r.r | (r.g << 8) | (r.b << 16));
    f.Idx = i;
    // Only position 1 ("2A") gets the trailing blank; its list item does not.
    f.Name = std::string("Kodak Wratten #") + r.Short + (i == 1 ? " " : "");
    f.ShortDescr = r.Descr;
    t->push_back(std::move(f));
  }
  Table() = std::move(t);
}

void PhotoFilters_FreeTable() { Table().reset(); }

// The reference holds until the next fill or free. A call after PhotoFilters_FreeTable builds the
// table again.
const std::vector<TFilterSIM>& PhotoFilterTable() {
  if (!Table()) PhotoFilters_FillTable();
  return *Table();
}

std::vector<std::string> PhotoFilters_ListItems() {
  std::vector<std::string> items{"Custom"};
  for (const Row& r : kRows) items.push_back(std::string("Kodak Wr. #") + r.Short);
  return items;
}

std::array<std::string, 2> PhotoFilters_MemoLines(const TFilterSIM& F) { return {F.Name + ": ", F.ShortDescr}; }

std::string ColorTwist_ToText(const TColorTwistMatrix& M) {
  std::string t;
  // The line break also follows the ninth number; ColorTwist_Parse does not count it as a tenth
  // line.
  for (int32_t v : M) t += std::to_string(v) + "\r\n";
  return t;
}

void ColorTwist_SaveToFile(const std::string& FileName, const TColorTwistMatrix& M) {
  const std::string t = ColorTwist_ToText(M);
  // A write failure is rethrown as EColorTwistFileError with the file name, so callers handle one
  // error type for saving and loading.
  try {
    SaveFileAtomically(FileName, t.data(), static_cast<int64_t>(t.size()));
  } catch (const Exception& e) {
    throw EColorTwistFileError("Cannot write \"" + FileName + "\": " + e.Message());
  }
}

void ColorTwist_Parse(const std::string& Text, TColorTwistMatrix& M) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line break leaves start at the end of the text and the loop stops, so nine terminated
  // lines count as nine. An extra blank line after them counts as a tenth and is refused.
  while (start < Text.size()) {
    size_t e = Text.find('\n', start);
    std::string line = Text.substr(start, e == std::string::npos ? std::string::npos : e - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (e == std::string::npos) break;
    start = e + 1;
    // Ten lines already prove the text wrong, so the rest is not split.
    if (lines.size() > 9) break;
  }
  if (lines.size() != 9) {
    throw EColorTwistFileError("This is not a colour twisting preset: it must hold nine lines, one number each");
  }
  // Values are gathered here so that M keeps its old contents if a later line fails.
  TColorTwistMatrix out{};
  for (size_t i = 0; i < 9; ++i) {
    std::string s = lines[i];
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    // std::from_chars accepts a minus sign but no plus sign, so the plus is skipped by hand.
    if (b < s.size() && s[b] == '+') ++b;
    int32_t v = 0;
    auto r = std::from_chars(s.data() + b, s.data() + s.size(), v);
    // The first test catches blank lines; the last requires the number to reach the end of the
    // line, so "12.5" fails at the point.
    if (b >= s.size() || r.ec != std::errc() || r.ptr != s.data() + s.size()) {
      throw EColorTwistFileError("Line " + std::to_string(i + 1) + " of the colour twisting preset is not an integer");
    }
    // 300 becomes 255, but a number too large for int32_t has already been refused above as not an
    // integer.
    out[i] = std::clamp(v, -255, 255);
  }
  M = out;
}

void ColorTwist_LoadFromFile(const std::string& FileName, TColorTwistMatrix& M) {
  std::ifstream f(FileName, std::ios::binary);
  if (!f) throw EColorTwistFileError("Cannot open \"" + FileName + "\"");
  // A preset is nine short lines; anything much larger is not one.
  std::string text;
  char buf[4096];
  // The last, partly filled read reports failure yet still delivers bytes, so gcount decides
  // whether there is a chunk to append.
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    text.append(buf, static_cast<size_t>(f.gcount()));
    // Checked after each chunk, so a huge file is abandoned once more than 4096 bytes are held.
    if (text.size() > 4096) throw EColorTwistFileError("This is not a colour twisting preset: the file is too large");
  }
  ColorTwist_Parse(text, M);
}
