/*
 * Turns a list of step names into the lines of a script file and back. Saving builds the whole
 * text in memory, converts it to the 8-bit code page and writes it in one go. Loading runs the
 * other way: bytes are split into UTF-8 lines, then the names are picked out by position or
 * between markers, depending on the version line. Step names are not checked here.
 */
#include "batch/BatchScriptFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Classes.h"
#include "platform/CodePage.h"
#include "platform/StreamedSave.h"

namespace {
bool SameText(const std::string& a, const std::string& b) {
  // The size test must come first, as std::equal reads as many characters of b as a has. The casts
  // matter too: std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// A marker repeated before the other is found moves its index on. The end marker may also come
// first, giving endIdx < startIdx, so callers must check the order.
void Batch_FindMarkers(int32_t& startIdx, int32_t& endIdx, const std::string& startMarker, int32_t fromLine,
                       const std::vector<std::string>& lines, const std::string& endMarker) {
  startIdx = -1;
  endIdx = -1;
  for (int32_t i = std::max(0, fromLine); i < static_cast<int32_t>(lines.size()); ++i) {
    const std::string& l = lines[static_cast<size_t>(i)];
    if (SameText(l, startMarker)) startIdx = i;
    else if (SameText(l, endMarker)) endIdx = i;
    if (startIdx >= 0 && endIdx >= 0) break;
  }
}

std::vector<std::string> Batch_ScriptFileLines(const std::vector<std::string>& Steps, const std::string& FileName) {
  std::filesystem::path p(FileName);
  // Drops the last extension only: "a.b.zlb" is recorded as "a.b".
  p.replace_extension();
  std::vector<std::string> l{BatchScriptFile_Header, "2", "[START_SCRIPTS]"};
  l.insert(l.end(), Steps.begin(), Steps.end());
  l.push_back("[END_SCRIPTS]");
  l.push_back("[START_REG_FILE]");
  l.push_back(p.string());
  l.push_back("\\Software\\Dorvane_Software\\Zarvo_7\\Batch");
  l.push_back("[STOP_REG_FILE]");
  return l;
}

// The header must match exactly, while markers ignore case. Any version other than "1" is read by
// markers.
std::vector<std::string> Batch_ReadScriptLines(const std::vector<std::string>& Lines, bool* IsScript) {
  std::vector<std::string> r;
  if (IsScript) *IsScript = false;
  if (Lines.size() < 2 || Lines[0] != BatchScriptFile_Header) return r;
  const int32_t count = static_cast<int32_t>(Lines.size());
  if (Lines[1] == "1") {
    // Version 1, by position: names on lines 3 .. count - 4 (1-based).
    for (int32_t i = 3; i <= count - 4; ++i) r.push_back(Lines[static_cast<size_t>(i - 1)]);
    if (IsScript) *IsScript = true;
    return r;
  }
  int32_t s = -1, e = -1;
  // Index 2 is the first line after header and version.
  Batch_FindMarkers(s, e, "[START_SCRIPTS]", 2, Lines, "[END_SCRIPTS]");
  if (s < 0 || e < 0 || e <= s) return r;
  for (int32_t i = s + 1; i < e; ++i) r.push_back(Lines[static_cast<size_t>(i)]);
  if (IsScript) *IsScript = true;
  // The settings-export block is accepted and nothing is taken from it.
  return r;
}

// Empty lines are kept, since version 1 goes by position: "a", CR LF, CR LF, "b" gives three
// lines. A closing line end adds no empty line.
std::vector<std::string> Batch_SplitScriptText(const std::string& Bytes) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const char c = Bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(Cp1252ToUtf8(cur));
      cur.clear();
      if (c == '\r' && i + 1 < Bytes.size() && Bytes[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(Cp1252ToUtf8(cur));
  return lines;
}

void Batch_SaveScriptFileTo(const std::string& FileName, const std::vector<std::string>& Steps) {
  std::string text;
  for (const std::string& l : Batch_ScriptFileLines(Steps, FileName)) text += Utf8ToCp1252(l) + "\r\n";
  SaveStreamAtomically(FileName, [&](TStream& out) {
    return out.Write(text.data(), static_cast<int32_t>(text.size())) == static_cast<int32_t>(text.size());
  });
}

std::vector<std::string> Batch_LoadScriptFileFrom(const std::string& FileName) {
  // Binary mode leaves line ends and bytes untouched for Batch_SplitScriptText.
  std::ifstream f(FileName, std::ios::binary);
  if (!f) throw EReadError("Cannot open file \"" + FileName + "\"");
  // A script file is a few lines; anything far larger is not one.
  std::string bytes;
  // Reads at most 1 MiB; gcount then trims the buffer to what was really read.
  bytes.resize(1 << 20);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(f.gcount()));
  bool isScript = false;
  std::vector<std::string> steps = Batch_ReadScriptLines(Batch_SplitScriptText(bytes), &isScript);
  // The flag decides, not an empty list, because a script without steps is valid.
  if (!isScript) throw EReadError("\"" + FileName + "\" is not a batch script file, or it is damaged");
  return steps;
}
