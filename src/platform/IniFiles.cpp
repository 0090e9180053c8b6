/*
 * Reads and writes settings kept as "key=value" lines under "[section]" headers, working on files
 * as plain lists of lines held in one cache shared by the process. Readers scan a copy of the
 * lines from the top on every call, and the typed ones parse the text that Lookup finds. Writers
 * hand the cache an edit that reports whether it changed the lines, and a negative result becomes
 * EIniFileException. Section and key names match without regard to ASCII case.
 */
#include "IniFiles.h"

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "SettingsStore.h"

namespace {

// Only A to Z are folded, whatever the locale, so names with other letters must match byte for
// byte.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

std::string Trim(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
  while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t')) --e;
  return S.substr(b, e - b);
}

using TLines = std::vector<std::string>;

TLines ParseLines(const std::string& Text) {
  TLines lines;
  std::istringstream f(Text);
  std::string line;
  while (std::getline(f, line)) {
    // getline removes only the line feed, and Trim does not strip a carriage return, so without
    // this a CRLF file would carry one at the end of its values. FormatLines writes bare line
    // feeds.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string FormatLines(const TLines& Lines) {
  std::string text;
  for (const auto& l : Lines) text += l + "\n";
  return text;
}

settings_store::TFileCache<TLines>& Cache() {
  // Never destroyed: settings written at the end of the process still find it.
  static auto* c = new settings_store::TFileCache<TLines>(ParseLines, FormatLines, false);
  return *c;
}

// The file's lines as this process sees them (changes held by a batch included).
TLines ReadLines(const std::string& FileName) {
  TLines lines;
  // Copying inside the callback lets callers walk the lines without keeping a reference into the
  // cache.
  Cache().View(FileName, [&lines](TLines& L) { lines = L; });
  return lines;
}

// The section a header line names, or false when the line is no header.
bool HeaderName(const std::string& Line, std::string& Name) {
  const std::string t = Trim(Line);
  if (t.size() < 2 || t.front() != '[') return false;
  // The name ends at the first ']' and whatever follows is ignored: "[ Main ] x" names "Main".
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  Name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyLine(const std::string& Line, std::string& Key, std::string& Value) {
  const std::string t = Trim(Line);
  if (t.empty() || t[0] == ';' || t[0] == '#') return false;
  // The first '=' splits the line, so "a = b=c" gives key "a" and value "b=c". A ';' counts as a
  // comment mark only at the start of a line; later it belongs to the value.
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  Key = Trim(t.substr(0, eq));
  Value = Trim(t.substr(eq + 1));
  return true;
}

}  // namespace

// The first matching key wins. The section test is redone at each header, so a section that
// appears twice is searched in both places. Value is left alone when nothing matches.
bool TIniFile::Lookup(const std::string& Section, const std::string& Ident, std::string& Value) const {
  bool inSection = false;
  std::string name, key, value;
  for (const auto& line : ReadLines(fFileName)) {
    if (HeaderName(line, name)) inSection = SameText(name, Section);
    else if (inSection && KeyLine(line, key, value) && SameText(key, Ident)) {
      Value = value;
      return true;
    }
  }
  return false;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const {
  std::string v;
  // A key that is present but empty yields the empty string; the numeric readers return Default
  // for it.
  return Lookup(Section, Ident, v) ? v : Default;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const {
  std::string v;
  if (!Lookup(Section, Ident, v) || v.empty()) return Default;
  bool neg = false;
  size_t p = 0;
  if (v[0] == '-' || v[0] == '+') {
    neg = v[0] == '-';
    p = 1;
  }
  int base = 10;
  // For a lone sign p equals the size, which compare accepts as an empty range; the parse below
  // then fails and Default is returned.
  if (v.compare(p, 1, "$") == 0) {
    base = 16;
    p += 1;
  } else if (v.size() > p + 1 && v[p] == '0' && LowerAscii(v[p + 1]) == 'x') {
    base = 16;
    p += 2;
  }
  int64_t n = 0;
  const char* end = v.data() + v.size();
  const auto [ptr, ec] = std::from_chars(v.data() + p, end, n, base);
  // The whole text must be consumed, so "12abc" gives Default rather than 12.
  if (ec != std::errc() || ptr != end || p == v.size()) return Default;
  if (neg) n = -n;
  // Hex values that fill 32 bits wrap to negative: $FFFFFFFF is 4294967295, less 4294967296 gives
  // -1. The same number in decimal fails the range check and gives Default.
  if (base == 16 && n > INT32_MAX && n <= static_cast<int64_t>(UINT32_MAX)) n -= (int64_t{1} << 32);
  if (n < INT32_MIN || n > INT32_MAX) return Default;
  return static_cast<int32_t>(n);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  // Any non-zero integer is true; words such as "true" do not parse and give Default.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& Section, const std::string& Ident, double Default) const {
  std::string v;
  if (!Lookup(Section, Ident, v) || v.empty()) return Default;
  double d = 0;
  const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  return (ec == std::errc() && ptr == v.data() + v.size()) ? d : Default;
}

bool TIniFile::SectionExists(const std::string& Section) const {
  std::string name;
  for (const auto& line : ReadLines(fFileName))
    if (HeaderName(line, name) && SameText(name, Section)) return true;
  return false;
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  std::string v;
  return Lookup(Section, Ident, v);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  const int r = Cache().Modify(fFileName, [Section, Ident, Value](TLines& lines) {
    const std::string entry = Ident + "=" + Value;
    bool inSection = false;
    size_t insertAt = std::string::npos;  // after the last key line of the section
    std::string name, key, value;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (HeaderName(lines[i], name)) {
        // Stopping at the next header keeps insertAt inside the first block of the section.
        if (inSection) break;
        inSection = SameText(name, Section);
        if (inSection) insertAt = i + 1;
      } else if (inSection && KeyLine(lines[i], key, value)) {
        if (SameText(key, Ident)) {
          // The comparison is of the raw line, so "x = 1" is still rewritten as "x=1".
          if (lines[i] == entry) return false;
          lines[i] = entry;
          return true;
        }
        // With "[A]", "x=1", "", "[B]", adding y to A moves insertAt from 1 to 2, so the new line
        // lands before the blank one.
        insertAt = i + 1;
      }
    }
    if (insertAt != std::string::npos) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    } else {
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
      lines.push_back("[" + Section + "]");
      lines.push_back(entry);
    }
    return true;
  });
  if (r < 0) throw EIniFileException("Unable to write to " + fFileName);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& Section, const std::string& Ident, double Value) {
  char buf[32];
  // to_chars gives the shortest text that reads back as the same double, with '.' in any locale,
  // and it fits in 32 bytes.
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, Value);
  WriteString(Section, Ident, std::string(buf, ec == std::errc() ? ptr : buf));
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& Section) const {
  std::vector<std::string> out;
  bool inSection = false;
  std::string name, key, value;
  for (const auto& line : ReadLines(fFileName)) {
    if (HeaderName(line, name)) inSection = SameText(name, Section);
    else if (inSection && KeyLine(line, key, value)) out.push_back(key + "=" + value);
  }
  return out;
}

// Rebuilds the list without the old section, its comments and blank lines included. Empty Values
// therefore removes the section.
void TIniFile::ReplaceSection(const std::string& Section,
                              const std::vector<std::pair<std::string, std::string>>& Values) {
  const int r = Cache().Modify(fFileName, [Section, Values](TLines& lines) {
    TLines out;
    bool inSection = false, placed = false;
    std::string name;
    auto place = [&] {
      if (placed || Values.empty()) return;
      out.push_back("[" + Section + "]");
      for (const auto& [k, v] : Values) out.push_back(k + "=" + v);
      placed = true;
    };
    for (const auto& line : lines) {
      if (HeaderName(line, name)) {
        inSection = SameText(name, Section);
        if (inSection) {
          place();  // the section keeps its place in the file; a repeated header is dropped
          continue;
        }
      }
      if (!inSection) out.push_back(line);
    }
    // Reached when no header matched: the section goes at the end, after a blank line unless the
    // file is empty or already ends in one.
    if (!placed && !Values.empty()) {
      if (!out.empty() && !Trim(out.back()).empty()) out.push_back("");
      place();
    }
    if (out == lines) return false;
    lines = std::move(out);
    return true;
  });
  if (r < 0) throw EIniFileException("Unable to write to " + fFileName);
}
