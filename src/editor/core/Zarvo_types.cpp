/*
 * Free helper routines for paths and files, text comparison and sorting, length units and integer
 * arrays; they share no state beyond what callers pass in. Comparison rests on one ASCII-only
 * lowercasing step, which masks, extension tests and list sorting go through. File searches
 * collect matches from a folder, then hand the list to the sorter, which chooses plain or natural
 * order. Most file queries turn a failure into a fallback value, while the text file routines
 * throw EInOutError. Conversions from a physical length to whole pixels share a rounding step that
 * clamps to the 32-bit range.
 */
#include "Zarvo_types.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "SystemFolders.h"

namespace fs = std::filesystem;

namespace {

// Only A to Z change. Bytes above 127 pass through, so UTF-8 text stays intact, but accented
// letters still compare with regard to case.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string S) {
  for (char& c : S) c = LowerAscii(c);
  return S;
}

std::string TrimText(const std::string& S) {
  // Control characters count as blanks too. The unsigned cast matters: with a signed char, UTF-8
  // bytes above 127 would be negative and be trimmed away.
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

bool SameText(const std::string& A, const std::string& B) { return LowerCase(A) == LowerCase(B); }

int32_t CompareText(const std::string& A, const std::string& B) {
  const int c = LowerCase(A).compare(LowerCase(B));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t Sign(int64_t V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

// The extension of a file name with its dot: the text from the last "." of the last component.
std::string ExtractFileExt(const std::string& Name) {
  // A dot before the last "/" belongs to a folder, so "/a.b/c" has no extension. A name such as
  // ".profile" is all extension.
  const size_t dot = Name.rfind('.');
  const size_t slash = Name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Name.substr(dot);
}

// Wildcards "*" and "?" without regard to case; "*.*" also matches names without a dot.
bool MatchesMask(const std::string& Name, const std::string& Mask) {
  if (Mask == "*" || Mask == "*.*") return true;
  const std::string n = LowerCase(Name), m = LowerCase(Mask);
  // star is the place of the last "*" in the mask and back the name position its match has
  // reached. On a mismatch the "*" takes one more byte and matching resumes just after it. With
  // "abcb" and "*b", the first "b" matches but "c" remains, so the search returns to the "*" and
  // succeeds on the last "b". "?" stands for one byte, not one UTF-8 character.
  size_t ni = 0, mi = 0, star = std::string::npos, back = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == '?' || m[mi] == n[ni])) {
      ++ni;
      ++mi;
    } else if (mi < m.size() && m[mi] == '*') {
      star = mi++;
      back = ni;
    } else if (star != std::string::npos) {
      mi = star + 1;
      ni = ++back;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  return mi == m.size();
}

// Entries carry their dot, as in ".jpg". An empty Exts matches nothing, and a name without an
// extension matches only an entry that is blank.
bool HasExtension(const std::string& Name, std::span<const std::string> Exts) {
  const std::string ext = TrimText(ExtractFileExt(Name));
  return std::any_of(Exts.begin(), Exts.end(), [&](const std::string& e) { return SameText(TrimText(e), ext); });
}

// The files of Folder matching Mask and Exts, in the order the file system gives them.
std::vector<std::string> MatchingFiles(const std::string& Folder, const std::string& Mask,
                                       std::span<const std::string> Exts, bool FirstOnly) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error, such as an unreadable folder, ends the loop without throwing, and the names found so
  // far are returned.
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code keeps a failed query on one entry from ending the whole listing
    // through ec.
    std::error_code sec;
    if (it->is_directory(sec)) continue;
    const std::string name = it->path().filename().string();
    if (!MatchesMask(name, Mask) || !HasExtension(name, Exts)) continue;
    // Joined without a separator, so Folder must already end with "/"; both callers pass it
    // through AddTrailingBackslash.
    names.push_back(Folder + name);
    if (FirstOnly) break;
  }
  return names;
}

int32_t RoundToInt(double V) {
  // In the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4. The
  // clamps below must precede the cast, which is undefined for values outside the int32_t range.
  const double r = std::nearbyint(V);
  if (!(r >= INT32_MIN)) return INT32_MIN;  // NaN too
  if (r > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(r);
}

}  // namespace

// ------------------------------------------------------------------ paths, files and the shell

std::string AddTrailingBackslash(const std::string& Path) {
  if (Path.empty() || Path.back() == '/') return Path;
  return Path + "/";
}

int32_t ComparePaths(const std::string& A, const std::string& B) {
  // The added "/" makes "/a" and "/a/" equal. The comparison is purely textual: case counts and
  // ".." is not resolved.
  return Sign(AddTrailingBackslash(A).compare(AddTrailingBackslash(B)));
}

// The ".." is resolved in the text alone, so for a symbolic link this gives the folder holding the
// link, not the parent of its target.
std::string ParentFolderOf(const std::string& Path) { return ExpandToLongFileName(Path + "/.."); }

std::string GetSpecialFolderPath(int32_t Csidl) { return SystemFolders_Special(Csidl); }

std::string ExpandToLongFileName(const std::string& Name) {
  if (Name.empty()) return Name;
  std::error_code ec;
  const fs::path abs = fs::absolute(Name, ec);
  if (ec) return Name;
  // Works on the text only, so the file need not exist. The size test below keeps the root "/"
  // from becoming empty.
  std::string full = abs.lexically_normal().string();
  // A trailing "/" stays only where the name had one ("/a/b/.." is "/a").
  if (Name.back() != '/' && full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

std::chrono::system_clock::time_point GetFileDateTime(const std::string& Name) {
  std::error_code ec;
  const auto t = fs::last_write_time(Name, ec);
  if (ec) return std::chrono::system_clock::now();
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
}

int64_t GetFileSize64(const std::string& Name) {
  std::error_code ec;
  const auto n = fs::file_size(Name, ec);
  // On error file_size returns its largest value, which would turn into -1 here, hence the test of
  // ec.
  return ec ? 0 : static_cast<int64_t>(n);
}

void ShellOpen(const std::string& Target) {
  const QString t = QString::fromStdString(Target);
  // "mailto:" addresses have no "://", so they are recognised by their prefix. Everything else is
  // taken as a local path, which keeps characters such as "#" in a file name from being read as
  // URL syntax.
  const bool isUrl = Target.find("://") != std::string::npos || Target.rfind("mailto:", 0) == 0;
  QDesktopServices::openUrl(isUrl ? QUrl(t) : QUrl::fromLocalFile(t));
}

void ShellExplore(const std::string& Folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(Folder))); }

void ShellDeleteFolder(const std::string& Path) { SystemFolders_RemoveTree(Path); }

void GetDrivesByType(TStringList& List, uint32_t, bool) { List.Clear(); }

void FindFilesByExtensions(TStringList& List, const std::string& Folder, const std::string& Mask, int32_t SortKind,
                           std::span<const std::string> Exts) {
  std::error_code ec;
  // Tested before Clear, so a missing folder leaves the caller's earlier entries in the list.
  if (!fs::is_directory(Folder, ec)) return;
  List.Clear();
  for (const auto& f : MatchingFiles(AddTrailingBackslash(Folder), Mask, Exts, false)) List.Add(f);
  SortStringList(List, SortKind);
}

std::string FindFirstFileByExtensions(const std::string& Folder, const std::string& Mask,
                                      std::span<const std::string> Exts) {
  // The search stops at the first match in file system order, which need not be the first by name.
  const auto names = MatchingFiles(AddTrailingBackslash(Folder), Mask, Exts, true);
  return names.empty() ? std::string() : names.front();
}

void TextFile_Create(TTextFile& F, const std::string& FileName) {
  // The name is kept for the message TextFile_Close may raise. F must not be open already, since
  // opening an open stream fails and ends in the exception below.
  F.FileName = FileName;
  F.Stream.open(FileName, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!F.Stream) throw EInOutError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
}

void TextFile_OpenOrCreate(TTextFile& F, const std::string& FileName) {
  F.FileName = FileName;
  std::error_code ec;
  if (!fs::exists(FileName, ec)) {
    // This stream closes at the end of the block, so the new empty file exists before it is opened
    // for reading.
    std::ofstream create(FileName, std::ios::out | std::ios::binary);
    if (!create) throw EInOutError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
  }
  F.Stream.open(FileName, std::ios::in | std::ios::binary);
  if (!F.Stream) throw EInOutError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
}

void TextFile_Close(TTextFile& F) {
  // Closing a file that is not open does nothing, so a repeated call is harmless.
  if (!F.Stream.is_open()) return;
  F.Stream.close();
  if (F.Stream.fail()) {
    F.Stream.clear();
    throw EInOutError("Cannot close file \"" + F.FileName + "\"");
  }
}

// ------------------------------------------------------------------ strings and lists

int32_t NaturalCompareFileNames(const std::string& A, const std::string& B, bool bSplitExt) {
  // Only the sign of the result has meaning; its size varies with the branch that decided.
  std::string a = A, b = B, extA, extB;
  // Splitting first lets the base names decide: "a.jpg" comes before "a-1.jpg", although "-" sorts
  // before "." when whole names are compared.
  if (bSplitExt) {
    extA = ExtractFileExt(a);
    extB = ExtractFileExt(b);
    a.resize(a.size() - extA.size());
    b.resize(b.size() - extB.size());
  }
  a = LowerCase(a);
  b = LowerCase(b);
  int32_t result = 0;
  if (a != b && !a.empty() && !b.empty()) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (result == 0 && i < a.size() && j < b.size()) {
      if (digit(a[i]) && digit(b[j])) {
        size_t ei = i, ej = j;
        while (ei < a.size() && digit(a[ei])) ++ei;
        while (ej < b.size() && digit(b[ej])) ++ej;
        // A longer run of digits ranks higher, so "img9" precedes "img10". The digits are never
        // converted to a number, so long runs cannot overflow.
        const size_t la = ei - i, lb = ej - j;
        // Runs of equal length compare as numbers exactly when they compare as texts.
        if (la != lb) result = la < lb ? -1 : 1;
        else result = Sign(a.compare(i, la, b, j, lb));
        i = ei;
        j = ej;
      } else {
        result = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
      }
    }
  }
  // Reached with 0 when one name is the start of the other or is empty; the shorter one then comes
  // first.
  if (result == 0) result = Sign(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
  if (result == 0 && bSplitExt) {
    // The extensions were cut off before lowercasing, so this last tie-break regards case: "a.JPG"
    // precedes "a.jpg".
    const size_t n = std::min(extA.size(), extB.size());
    for (size_t k = 0; k < n && result == 0; ++k)
      result = static_cast<unsigned char>(extA[k]) - static_cast<unsigned char>(extB[k]);
    if (result == 0) result = static_cast<int32_t>(extA.size()) - static_cast<int32_t>(extB.size());
  }
  return result;
}

void SortStringList(TStringList& List, int32_t SortKind) {
  const int32_t n = List.Count();
  // After each pass, slot i holds the smallest of the remaining entries. The number of comparisons
  // grows with the square of the count, and equal entries may change their relative order.
  for (int32_t i = 0; i < n - 1; ++i)
    for (int32_t j = n - 1; j > i; --j) {
      const int32_t c = SortKind == 1 ? NaturalCompareFileNames(List.Strings(i), List.Strings(j), true)
                                      : CompareText(List.Strings(i), List.Strings(j));
      if (c > 0) List.Exchange(i, j);
    }
}

bool IsInStringArray(const std::string& Text, std::span<const std::string> Values) {
  const std::string t = TrimText(Text);
  return std::any_of(Values.begin(), Values.end(), [&](const std::string& v) { return SameText(TrimText(v), t); });
}

void SplitStringToList(const std::string& Text, const std::string& Separator, TStringList& List) {
  List.Clear();
  std::string rest = Text;
  if (!Separator.empty()) {
    // Splitting ends when the rest begins with a separator, and that rest is added whole: "a,,b"
    // gives "a" and ",b". An empty Text gives one empty entry.
    for (size_t p = rest.find(Separator); p != std::string::npos && p > 0; p = rest.find(Separator)) {
      List.Add(rest.substr(0, p));
      rest.erase(0, p + Separator.size());
    }
  }
  List.Add(rest);
}

std::string SpacesToUnderscores(const std::string& Text) {
  std::string s = Text;
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

std::string SanitizeFileName(const std::string& Text) {
  std::string s = Text;
  // strchr also finds the zero that ends the set, hence the extra test, which leaves zero bytes
  // alone. "/" is replaced too, so pass a bare name, not a path.
  for (char& c : s)
    if (std::strchr("\"*/:<>?\\|", c) && c != '\0') c = '_';
  return s;
}

bool IsShortName(const std::string& Text) {
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so this counts characters: three accented
  // letters in six bytes are still short.
  const auto chars = std::count_if(Text.begin(), Text.end(),
                                   [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  return chars < 4;
}

std::string ColorToHTMLHex(uint32_t Color) {
  // Exactly room for "#", six digits and the closing zero. The colour's top byte is ignored:
  // 0x000000FF gives "#FF0000".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  return buf;
}

void SwapIntegers(int32_t& A, int32_t& B) { std::swap(A, B); }

// ------------------------------------------------------------------ screen

std::string GetMenuFontName() {
  // Qt's font database needs a QGuiApplication; with no application object, or a console one, the
  // name is empty.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
}

int32_t GetWindowsVersionKind() { return 7; }

// ------------------------------------------------------------------ units of length

float PixelsToInches(float Pixels, float Resolution) {
  // A zero or negative resolution counts as 1, which avoids the division by zero and returns the
  // pixel count itself.
  if (Resolution <= 0) Resolution = 1;
  return Pixels / Resolution;
}

float PixelsToCentimeters(float Pixels, float Resolution) { return PixelsToInches(Pixels, Resolution) * 2.54f; }

float PixelsToMillimeters(float Pixels, float Resolution) { return PixelsToInches(Pixels, Resolution) * 25.4f; }

int32_t InchesToPixels(double Resolution, double Inches) { return RoundToInt(Inches * Resolution); }

// For example, 21 cm at 300 pixels per inch is 2480.3, so 2480 pixels.
int32_t CentimetersToPixels(double Resolution, double Centimeters) { return RoundToInt(Centimeters / 2.54 * Resolution); }

int32_t MillimetersToPixels(double Resolution, double Millimeters) { return RoundToInt(Millimeters / 25.4 * Resolution); }

double ConvertLengthUnits(int32_t FromUnit, int32_t ToUnit, double Value, double Resolution) {
  const double r = Resolution;
  double inches;
  switch (FromUnit) {
    case 0:
      // Pixels convert directly and unrounded. Resolution is used as passed, so it must not be
      // zero for the units that divide by it.
      switch (ToUnit) {
        case 0: return Value;
        case 1: return Value / r;
        case 2: return Value / r * 2.54;
        case 3: return Value / r * 25.4;
        default: return Value;
      }
    case 1: inches = Value; break;
    case 2: inches = Value / 2.54; break;
    case 3: inches = Value / 25.4; break;
    // An unknown unit on either side returns Value unchanged.
    default: return Value;
  }
  switch (ToUnit) {
    // Pixel results are rounded to whole numbers but stay a double, without the clamping of
    // RoundToInt.
    case 0: return std::nearbyint(inches * r);
    case 1: return inches;
    // Equal units, and centimetres against millimetres, skip the route through inches and so avoid
    // its rounding errors: 25 mm gives exactly 2.5 cm.
    case 2: return FromUnit == 2 ? Value : (FromUnit == 3 ? Value / 10 : Value * 2.54);
    case 3: return FromUnit == 3 ? Value : (FromUnit == 2 ? Value * 10 : Value * 25.4);
    default: return Value;
  }
}

// ------------------------------------------------------------------ integer arrays

void SortIntArray(std::span<int32_t> Values) {
  const size_t n = Values.size();
  // Written as i + 1 < n because n - 1 would wrap around for an empty array.
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = n - 1; j > i; --j)
      if (Values[i] > Values[j]) std::swap(Values[i], Values[j]);
}

int32_t MinOfIntArray(std::span<const int32_t> Values) {
  // For an empty range min_element returns the end, which must not be dereferenced; MaxOfIntArray
  // guards against the same.
  if (Values.empty()) throw EListError("MinOfIntArray: empty array");
  return *std::min_element(Values.begin(), Values.end());
}

int32_t MaxOfIntArray(std::span<const int32_t> Values) {
  if (Values.empty()) throw EListError("MaxOfIntArray: empty array");
  return *std::max_element(Values.begin(), Values.end());
}
