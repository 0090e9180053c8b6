/*
 * Keeps a list of text lines and reads and writes tagged blocks in it. Loading splits a file,
 * stream or INI section into lines, and saving turns the same list back into bytes or numbered
 * keys. The Parse methods look up a block's start and end lines, check that enough lines lie
 * between, take the value, and then record the block as current. The Element methods reuse that
 * record to reach further values in the block by index. In sequential mode a successful find also
 * moves the position from which the next search starts.
 */
#include "QelComps_DataParser.h"

#include <charconv>
#include <cmath>

#include <QString>

#include "imaging/core/PxUtils.h"

namespace {

const std::string kStart = "_TAG_START";
const std::string kEnd = "_TAG_END";

// Folds only the letters a to z, by subtracting 32 ('a' 97 becomes 'A' 65). Bytes of multi-byte
// UTF-8 characters must match exactly, so accented letters stay case-sensitive.
bool SameTextAscii(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Text made up only of blanks gives an empty string, which both number readers reject.
std::string TrimBlanks(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
  while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t')) --e;
  return S.substr(b, e - b);
}

// CR, LF and the pair CR LF each end one line. A terminator at the very end adds no empty line,
// but blank lines in between are kept: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < Text.size()) {
    size_t j = i;
    while (j < Text.size() && Text[j] != '\r' && Text[j] != '\n') ++j;
    out.push_back(Text.substr(i, j - i));
    if (j < Text.size() && Text[j] == '\r') ++j;
    if (j < Text.size() && Text[j] == '\n') ++j;
    i = j;
  }
  return out;
}

// File bytes to our UTF-8 lines: a Unicode signature picks its encoding, else Windows-1252.
std::vector<std::string> DecodeText(const std::string& Bytes) {
  const auto* u = reinterpret_cast<const unsigned char*>(Bytes.data());
  const size_t n = Bytes.size();
  if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) return SplitLines(Bytes.substr(3));
  if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
    const bool le = u[0] == 0xFF;
    std::u16string w;
    // Starts behind the two signature bytes and joins byte pairs by hand, so the result doesn't
    // depend on the machine's byte order: 41 00 in little-endian and 00 41 in big-endian both give
    // 0x0041. An odd byte at the end is dropped.
    for (size_t i = 2; i + 1 < n; i += 2)
      w.push_back(static_cast<char16_t>(le ? (u[i] | (u[i + 1] << 8)) : ((u[i] << 8) | u[i + 1])));
    return SplitLines(QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size())).toStdString());
  }
  return SplitLines(PxAnsiToUTF8(Bytes));
}

// No signature is written, so DecodeText takes its ANSI branch when the text is read back. The
// last line gets its CR LF too, which SplitLines absorbs without adding a line.
std::string EncodeText(const std::vector<std::string>& Lines) {
  std::string s;
  for (const auto& l : Lines) s += PxUTF8ToAnsi(l) + "\r\n";
  return s;
}

}  // namespace

std::string QelComps_FloatToStr(double Value, char DecSep) {
  std::string s = PxFloatToStrPoint(Value);
  for (char& c : s)
    if (c == '.') c = DecSep;
  return s;
}

double QelComps_StrToFloat(const std::string& Text, char DecSep) {
  std::string t = TrimBlanks(Text);
  // With another separator a point is refused rather than read as a second decimal mark: under ','
  // the text "1,5" gives 1.5 while "1.5" raises.
  if (DecSep != '.' && t.find('.') != std::string::npos) throw EConvertError("'" + Text + "' is not a valid floating point value");
  for (char& c : t)
    if (c == DecSep) c = '.';
  // std::from_chars takes a leading minus but no plus sign, so the plus is removed first.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double d = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
  // The whole text must be consumed, so "1.5x" fails although from_chars reads 1.5 from it. The
  // isfinite test is needed because from_chars also accepts "inf" and "nan".
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(d))
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  return d;
}

int32_t QelComps_StrToInt(const std::string& Text) {
  std::string t = TrimBlanks(Text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  // A number outside the int32_t range sets ec and raises like any other bad text; it is not
  // clipped.
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
    throw EConvertError("'" + Text + "' is not a valid integer value");
  return v;
}

TQelComps_DataParser::TQelComps_DataParser(bool bSequentialFindTag) : fbSequentialFindTag(bSequentialFindTag) {}

// ---- files, streams, INI sections ----

bool TQelComps_DataParser::ReadTags_FromTextFile(const std::string& theFilename) {
  try {
    TFileStream f(theFilename, fmOpenRead | fmShareDenyWrite);
    return ReadTags_FromStream(f);
  } catch (const std::exception&) {
    return false;
  }
}

bool TQelComps_DataParser::ReadTags_FromStream(TStream& thestream) {
  try {
    // Reads from the stream's present position to its end, not from the start, so the lines may
    // follow other data in the same stream.
    const int64_t n = thestream.Size() - thestream.Position();
    std::string bytes(static_cast<size_t>(std::max<int64_t>(n, 0)), '\0');
    if (n > 0) thestream.ReadBuffer(bytes.data(), n);
    // Assigned only once reading and decoding have succeeded, so an exception before this point
    // keeps the old lines.
    fSl = DecodeText(bytes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TQelComps_DataParser::ReadTags_FromIniFile(TIniFile& theIniFile, const std::string& theSection) {
  try {
    std::vector<std::string> lines = theIniFile.ReadSectionValues(theSection);
    for (auto& l : lines) {
      // Only the first "=" separates key from value, so "data_3=a=b" yields "a=b".
      const size_t eq = l.find('=');
      // An entry with nothing after "=" stays as read; our writers never write one.
      if (eq != std::string::npos && eq + 1 < l.size()) l = l.substr(eq + 1);
    }
    fSl = std::move(lines);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TQelComps_DataParser::WriteTags_ToTextFile(const std::string& theFilename) {
  try {
    // The text is encoded in full before the file is touched, so a failure here leaves the
    // existing file alone.
    const std::string s = EncodeText(fSl);
    SaveFileAtomically(theFilename, s.data(), static_cast<int64_t>(s.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TQelComps_DataParser::WriteTags_ToStream(TStream& thestream) {
  try {
    const std::string s = EncodeText(fSl);
    thestream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TQelComps_DataParser::WriteTags_ToIniFile(TIniFile& theIniFile, const std::string& theSection) {
  try {
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(fSl.size());
    // Three lines become data_0, data_1 and data_2. The reader discards the keys without sorting
    // by their number, so line order rests on the order in which the section's entries come back.
    for (size_t i = 0; i < fSl.size(); ++i) values.emplace_back("data_" + std::to_string(i), fSl[i]);
    theIniFile.ReplaceSection(theSection, values);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- writing ----

void TQelComps_DataParser::AddOpenTag(const std::string& TagName) { fSl.push_back(TagName + kStart); }
void TQelComps_DataParser::AddCloseTag(const std::string& TagName) { fSl.push_back(TagName + kEnd); }
void TQelComps_DataParser::AddValue(const std::string& Value) { fSl.push_back(Value); }
void TQelComps_DataParser::AddTag(const std::string& TagName, const std::string& Value) {
  AddOpenTag(TagName);
  AddValue(Value);
  AddCloseTag(TagName);
}
// Takes three lines: type, separator, number. Since the separator travels with the value, a float
// written under ',' still reads correctly in a program running with '.'.
void TQelComps_DataParser::AddValueF(double Value) {
  const char sep = PxGetDecimalSeparator();
  fSl.push_back("TYPEFLOAT");
  fSl.push_back(std::string(1, sep));
  fSl.push_back(QelComps_FloatToStr(Value, sep));
}
void TQelComps_DataParser::AddValueB(bool Value) {
  fSl.push_back("TYPEBOOL");
  fSl.push_back(Value ? "1" : "0");
}
void TQelComps_DataParser::AddValueI(int32_t Value) {
  fSl.push_back("TYPEINT");
  fSl.push_back(std::to_string(Value));
}

// ---- finding ----

int32_t TQelComps_DataParser::FindLine(const std::string& Line) const {
  const int32_t n = Count();
  if (!fbSequentialFindTag) {
    for (int32_t i = 0; i < n; ++i)
      if (SameTextAscii(fSl[static_cast<size_t>(i)], Line)) return i;
    return -1;
  }
  // Sequential search starts on the current line, then wraps to the top. With ten lines and
  // current index 6 it tests 6 to 9, then 0 to 6, so blocks stored in another order than they are
  // asked for are still found.
  for (int32_t i = std::max(0, fCurrentIdx); i < n; ++i)
    if (SameTextAscii(fSl[static_cast<size_t>(i)], Line)) return i;
  if (fCurrentIdx > 0)
    for (int32_t i = 0; i <= fCurrentIdx && i < n; ++i)
      if (SameTextAscii(fSl[static_cast<size_t>(i)], Line)) return i;
  return -1;
}

// The two lines are searched for independently and nothing here requires the end to follow the
// start. Callers must therefore test e - s, which also turns away a negative span.
bool TQelComps_DataParser::Find(const std::string& TagName, int32_t& StartIdx, int32_t& EndIdx) const {
  StartIdx = FindLine(TagName + kStart);
  EndIdx = FindLine(TagName + kEnd);
  return StartIdx >= 0 && EndIdx >= 0;
}

// Called only after a value was read successfully, so a failed parse moves neither the current tag
// nor the search position.
void TQelComps_DataParser::Found(const std::string& TagName, int32_t s, int32_t e) {
  fCurrentTag = {s, e, TagName};
  if (fbSequentialFindTag) fCurrentIdx = e;
}

bool TQelComps_DataParser::TagExists(const std::string& TagName) const {
  int32_t s, e;
  return Find(TagName, s, e);
}

bool TQelComps_DataParser::ParseTag(const std::string& TagName, std::string& Value) {
  int32_t s, e;
  // A span of 2 means one line between the tags: start at 4 and end at 6 put the value at 5. An
  // empty block has span 1 and fails.
  if (!Find(TagName, s, e) || e - s < 2) return false;
  Value = fSl[static_cast<size_t>(s + 1)];
  Found(TagName, s, e);
  return true;
}

// Reads one typed element whose type line is n, and sets only the output that belongs to Kind. The
// type word must match exactly, case included. A wrong type returns false, while a malformed
// number raises from the converters.
bool TQelComps_DataParser::ReadTyped(int32_t n, TKind Kind, double& F, bool& B, int32_t& I) const {
  const int32_t width = Kind == TKind::Float ? 3 : 2;
  if (n < 0 || n + width > Count()) return false;
  const std::string& type = fSl[static_cast<size_t>(n)];
  const std::string& v = fSl[static_cast<size_t>(n + 1)];
  switch (Kind) {
    case TKind::Float: {
      if (type != "TYPEFLOAT") return false;
      // The recorded separator takes precedence; the program-wide one serves only when its line is
      // empty.
      const char sep = v.empty() ? PxGetDecimalSeparator() : v[0];
      F = QelComps_StrToFloat(fSl[static_cast<size_t>(n + 2)], sep);
      return true;
    }
    case TKind::Bool:
      if (type != "TYPEBOOL" || (v != "0" && v != "1")) return false;
      B = v == "1";
      return true;
    case TKind::Int:
      if (type != "TYPEINT") return false;
      I = QelComps_StrToInt(v);
      return true;
  }
  return false;
}

bool TQelComps_DataParser::ParseTyped(const std::string& TagName, TKind Kind, double& F, bool& B, int32_t& I) {
  int32_t s, e;
  // A float needs its three lines between the tags, hence a span of 4; Boolean and integer need
  // two, hence 3.
  if (!Find(TagName, s, e) || e - s < (Kind == TKind::Float ? 4 : 3)) return false;
  if (!ReadTyped(s + 1, Kind, F, B, I)) return false;
  Found(TagName, s, e);
  return true;
}

bool TQelComps_DataParser::ParseTagF(const std::string& TagName, double& Value) {
  bool b;
  int32_t i;
  return ParseTyped(TagName, TKind::Float, Value, b, i);
}
bool TQelComps_DataParser::ParseTagB(const std::string& TagName, bool& Value) {
  double f;
  int32_t i;
  return ParseTyped(TagName, TKind::Bool, f, Value, i);
}
bool TQelComps_DataParser::ParseTagI(const std::string& TagName, int32_t& Value) {
  double f;
  bool b;
  return ParseTyped(TagName, TKind::Int, f, b, Value);
}

bool TQelComps_DataParser::ParseTag_Element(const std::string& TagName, int32_t DataIdx, std::string& Value) {
  try {
    // While the name stays the same the recorded block is used without a new search. This
    // comparison is case-sensitive, unlike the search itself, so another spelling of the name
    // parses the block again.
    if (TagName != fCurrentTag.Name) {
      std::string first;
      if (!ParseTag(TagName, first)) return false;
    }
    // Computed in 64 bits so that a very large DataIdx cannot overflow before the range test.
    const int64_t line = static_cast<int64_t>(fCurrentTag.StartIdx) + 1 + DataIdx;
    if (DataIdx < 0 || line >= fCurrentTag.EndIdx || line >= Count()) return false;
    Value = fSl[static_cast<size_t>(line)];
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TQelComps_DataParser::ElementTyped(const std::string& TagName, int32_t DataIdx, TKind Kind, double& F, bool& B,
                                        int32_t& I) {
  if (TagName != fCurrentTag.Name) {
    // Scratch outputs: finding the block reads its first element, which must not end up in the
    // caller's variables when another index was asked for.
    double f;
    bool b;
    int32_t i;
    if (!ParseTyped(TagName, Kind, f, b, i)) return false;
  }
  const int64_t width = Kind == TKind::Float ? 3 : 2;
  // Counts whole elements, so those before DataIdx must have the same width. With the start tag at
  // 10, float element 2 begins at 10 + 1 + 2 * 3 = 17, its separator is at 18 and its number at
  // 19.
  const int64_t line = static_cast<int64_t>(fCurrentTag.StartIdx) + 1 + DataIdx * width;
  if (DataIdx < 0 || line >= fCurrentTag.EndIdx) return false;
  return ReadTyped(static_cast<int32_t>(line), Kind, F, B, I);
}

bool TQelComps_DataParser::ParseTag_ElementF(const std::string& TagName, int32_t DataIdx, double& Value) {
  bool b;
  int32_t i;
  return ElementTyped(TagName, DataIdx, TKind::Float, Value, b, i);
}
bool TQelComps_DataParser::ParseTag_ElementB(const std::string& TagName, int32_t DataIdx, bool& Value) {
  double f;
  int32_t i;
  return ElementTyped(TagName, DataIdx, TKind::Bool, f, Value, i);
}
bool TQelComps_DataParser::ParseTag_ElementI(const std::string& TagName, int32_t DataIdx, int32_t& Value) {
  double f;
  bool b;
  return ElementTyped(TagName, DataIdx, TKind::Int, f, b, Value);
}

// ---- sequential helpers ----

std::string TQelComps_DataParser::GetNextString() const {
  // Only Found moves the current index, and only in sequential mode; otherwise it stays 0. Past
  // the last line the result is an empty string.
  const int64_t i = static_cast<int64_t>(fCurrentIdx) + 1;
  return (i >= 0 && i < Count()) ? fSl[static_cast<size_t>(i)] : std::string();
}

std::string TQelComps_DataParser::GetNextTagStart() const {
  // Looks at the current line first and returns the whole line, suffix included. The suffix may
  // stand anywhere in the line and is matched with case, unlike in FindLine.
  for (int32_t i = std::max(0, fCurrentIdx); i < Count(); ++i)
    if (fSl[static_cast<size_t>(i)].find(kStart) != std::string::npos) return fSl[static_cast<size_t>(i)];
  return {};
}

std::string TQelComps_DataParser::GetNextTagEnd() const {
  // The same forward scan without wrapping, so an empty result means no end tag from the current
  // line on.
  for (int32_t i = std::max(0, fCurrentIdx); i < Count(); ++i)
    if (fSl[static_cast<size_t>(i)].find(kEnd) != std::string::npos) return fSl[static_cast<size_t>(i)];
  return {};
}
