/*
 * Helper functions behind the thumbnails browser: they order names and files, read and write
 * dates, load and save pictures, carry metadata through a save or a turn, and look up directory
 * entries. They are free functions working on what the caller passes in. The state they share is
 * one set of date settings behind a mutex, filled from the system locale on first use or by the
 * caller. An EXIF date passes through normalizing, detecting its order, reordering to the locale
 * and parsing, and each step relies on the fixed character positions the one before it leaves. The
 * code for turned pictures takes EXIF orientation codes 1 to 8 and rewrites the thumbnails and
 * chunks that would otherwise still show the old position.
 */
#include "browser/ThumbsBrowserUtils.h"

#include <fnmatch.h>
#include <zlib.h>
#include <sys/stat.h>

#include <QLocale>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <set>

#include "browser/ThumbsBrowserThumbs.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxEXIF.h"
#include "imaging/core/PxICC.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/io/PxMetaInject.h"
#include "imaging/io/PxOrientation.h"
#include "imaging/io/PxScanlineConvert.h"
#include "imaging/processing/PixoProc.h"

namespace fs = std::filesystem;

// These tables are searched through TB_ExtInList, which ignores case, so the lower-case lists here
// and the upper-case ones below work alike. Each entry needs its leading dot, because the
// extensions compared with them carry one. TB_ListPictureFiles takes this list as its filter, so
// an extension added here also appears in folder listings.
const std::vector<std::string> TB_ReadableExt = {
    ".bmp", ".dib", ".rle", ".wmf", ".emf", ".jpg", ".jpeg", ".jpe", ".gif", ".tif", ".tiff", ".fax", ".g3n",
    ".g3f", ".ico", ".cur", ".pcx", ".png", ".tga", ".targa", ".vda", ".icb", ".vst", ".pix", ".pxm", ".pbm",
    ".pgm", ".ppm", ".jp2", ".j2k", ".jpc", ".j2c", ".wbmp", ".nef", ".crw", ".cr2", ".pef", ".raf", ".x3f",
    ".raw", ".bay", ".orf", ".mrw", ".srf", ".dcr", ".pcd", ".cut", ".psd", ".pdd", ".gdt", ".arw", ".sr2",
    ".dng", ".wmp", ".rw2", ".kdc", ".mos", ".mef", ".3fr", ".erf", ".nrw", ".rwl", ".ptx", ".thm", ".avi",
    ".mpg", ".mov", ".wmv", ".dcm", ".dic", ".dicom", ".v2"};
const std::vector<std::string> TB_WritableExt = {
    ".bmp", ".dib", ".rle", ".jpg", ".jpeg", ".jpe", ".gif", ".tif", ".tiff", ".ico", ".pcx", ".png", ".tga", ".targa",
    ".vda", ".icb", ".vst", ".pix", ".pxm", ".pbm", ".pgm", ".ppm", ".jp2", ".j2k", ".jpc", ".ps", ".eps", ".pdf"};
const std::vector<std::string> TB_RAWExt = {".NRW", ".RWL", ".PTX", ".ERF", ".3FR", ".MEF", ".MOS", ".KDC",
                                            ".RW2", ".RAW", ".NEF", ".CRW", ".CR2", ".PEF", ".RAF", ".X3F",
                                            ".MRW", ".SRF", ".DCR", ".ARW", ".SR2", ".ORF", ".BAY", ".DNG"};
const std::vector<std::string> TB_TIFFExt = {".TIF", ".TIFF"};
const std::vector<std::string> TB_GIFExt = {".GIF"};
const std::vector<std::string> TB_JPEGExt = {".JPG", ".JPEG", ".JPE"};
const std::vector<std::string> TB_VideoExt = {".AVI", ".MPG", ".MP4", ".WMV", ".MOV"};

namespace {

// Folds only A to Z and leaves other bytes as they are, so the bytes of a UTF-8 character are
// never altered and the result does not depend on the C locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Lower(std::string s) {
  for (char& c : s) c = LowerAscii(c);
  return s;
}

// Cuts blanks and control characters (any byte up to the space) from both ends. The cast to
// unsigned keeps UTF-8 bytes of 128 and above from counting as negative and being cut. A text of
// blanks alone gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// Days from 1 January 1970 of a civil date (proleptic Gregorian).

bool ValidDate(int32_t y, int32_t m, int32_t d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  int dim = kDays[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) dim = 29;
  return d <= dim;
}

TDateTime EncodeDate(int32_t y, int32_t m, int32_t d) { return PxEncodeDate(y, m, d); }

// Derives the separators and the short date format from the system locale. Letters d, M and y are
// kept, the first other non-blank character becomes the separator, and further characters are kept
// only if they equal it. A locale format "d. M. yyyy" thus becomes "d.M.yyyy" with the separator
// '.'. When no separator is found, the defaults of TTB_DateSettings stay.
TTB_DateSettings SystemDateSettings() {
  TTB_DateSettings s;
  const QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
  std::string fmt;
  char sep = 0;
  for (QChar qc : f) {
    // toLatin1 gives 0 for a character outside Latin-1, and such a character is dropped by the
    // tests below.
    const char c = qc.toLatin1();
    if (c == 'd' || c == 'M' || c == 'y') fmt += c;
    else if (c && !sep && c != ' ') {
      sep = c;
      fmt += c;
    } else if (c == sep) fmt += c;
  }
  if (sep && !fmt.empty()) {
    s.DateSeparator = sep;
    s.ShortDateFormat = fmt;
  }
  const QString t = QLocale::system().timeFormat(QLocale::ShortFormat);
  // The first character that is neither a blank nor one of the hour, minute, second or AM/PM
  // letters is the time separator: "h:mm AP" gives ':'.
  for (QChar qc : t) {
    const char c = qc.toLatin1();
    if (c && c != 'h' && c != 'H' && c != 'm' && c != 's' && c != ' ' && c != 'A' && c != 'a' && c != 'p' &&
        c != 'P') {
      s.TimeSeparator = c;
      break;
    }
  }
  return s;
}

// Guards gDateSet and gDate, since dates may be read on load threads while the main thread changes
// the settings.
std::mutex gDateM;
bool gDateSet = false;
TTB_DateSettings gDate;

}  // namespace

// ---------------------------------------------------------------- extensions and masks

bool TB_ExtInList(const std::string& Ext, const std::vector<std::string>& Table, int32_t HighIdx) {
  const std::string e = Lower(Trim(Ext));
  if (e.empty()) return false;
  const int32_t n = HighIdx < 0 ? static_cast<int32_t>(Table.size()) - 1
                                : std::min<int32_t>(HighIdx, static_cast<int32_t>(Table.size()) - 1);
  for (int32_t i = 0; i <= n; ++i)
    if (Lower(Trim(Table[static_cast<size_t>(i)])) == e) return true;
  return false;
}
bool TB_IsJPEGExt(const std::string& Ext) { return TB_ExtInList(Ext, TB_JPEGExt); }
bool TB_IsGIFExt(const std::string& Ext) { return TB_ExtInList(Ext, TB_GIFExt); }
bool TB_IsTIFFExt(const std::string& Ext) { return TB_ExtInList(Ext, TB_TIFFExt); }
bool TB_IsRAWExt(const std::string& Ext) { return TB_ExtInList(Ext, TB_RAWExt); }
bool TB_IsVideoExt(const std::string& Ext) { return TB_ExtInList(Ext, TB_VideoExt); }

// Returns the index of the first entry with the same extension, ignoring case, or -1. HighIdx is
// treated as in TB_ExtInList, but here the extensions are not trimmed.
int32_t TB_FindFileFormat(const TTB_Browser_FileFormat& Format, const std::vector<TTB_Browser_FileFormat>& Table,
                          int32_t HighIdx) {
  const int32_t n = HighIdx < 0 ? static_cast<int32_t>(Table.size()) - 1
                                : std::min<int32_t>(HighIdx, static_cast<int32_t>(Table.size()) - 1);
  for (int32_t i = 0; i <= n; ++i)
    if (TB_SameText(Table[static_cast<size_t>(i)].Extension, Format.Extension)) return i;
  return -1;
}

void TB_ClearFileFormat(TTB_Browser_FileFormat& Format) {
  Format.Extension.clear();
  Format.Description.clear();
  Format.IsMultiPicture = false;
  Format.IsVideo = false;
  Format.ReaderFunction = nullptr;
}

// This is no general wildcard match: it knows the two "everything" masks, one "*.ext" mask
// compared without case, and the group mask "[RAW FILES]", which must be written exactly so. For
// ".NEF" the masks "*.nef" and "[RAW FILES]" match, while "*.n*" does not.
bool TB_ExtMatchesMask(const std::string& Ext, const std::string& Mask) {
  if (Mask == "*.*" || Mask == "[*.*]") return true;
  if (TB_SameText(Mask, "*" + Ext)) return true;
  return Mask == "[RAW FILES]" && TB_IsRAWExt(Ext);
}

// An empty file name passes every mask.
bool TB_FileMatchesMask(const std::string& FileName, const std::string& Mask) {
  if (FileName.empty()) return true;
  return TB_ExtMatchesMask(TB_ExtractFileExt(FileName), Mask);
}

std::string TB_DotExtension(const std::string& Ext) {
  if (Ext.empty()) return Ext;
  return Ext[0] == '.' ? Ext : "." + Ext;
}

std::string TB_ExtractFileName(const std::string& FileName) {
  const size_t p = FileName.find_last_of('/');
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

// The path keeps its trailing slash, so path and TB_ExtractFileName joined give the full name
// again. Without a slash the path is empty.
std::string TB_ExtractFilePath(const std::string& FileName) {
  const size_t p = FileName.find_last_of('/');
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

// The folder is cut off first, so a dot in a folder name is not taken for an extension: "/a.b/c"
// has none. The last dot counts, dot included: "x.tar.gz" gives ".gz", and a name such as
// ".profile" is all extension.
std::string TB_ExtractFileExt(const std::string& FileName) {
  const std::string name = TB_ExtractFileName(FileName);
  const size_t p = name.find_last_of('.');
  return p == std::string::npos ? std::string() : name.substr(p);
}

std::string TB_ExtWithoutDot(const std::string& FileName, bool bUpperCase) {
  std::string e = TB_ExtractFileExt(FileName);
  if (!e.empty()) e.erase(0, 1);
  if (bUpperCase)
    for (char& c : e)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return e;
}

// ---------------------------------------------------------------- comparisons

int32_t TB_CompareText(const std::string& A, const std::string& B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(LowerAscii(A[i]));
    const auto b = static_cast<unsigned char>(LowerAscii(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool TB_SameText(const std::string& A, const std::string& B) { return TB_CompareText(A, B) == 0; }

// Orders names so that a run of digits counts as one number: "img9" comes before "img10", because
// the run of one digit is shorter than the run of two. Outside digit runs the lower-cased bytes
// decide. A longer run is the larger one even with leading zeros, so "a007" comes after "a10".
int32_t TB_NaturalCompare(const std::string& A, const std::string& B, bool bIgnoreExt) {
  std::string a = A, b = B, extA, extB;
  // The extensions are set aside so that the stems are compared alone. They decide only at the
  // very end, when the stems are equal, and there case matters.
  if (bIgnoreExt) {
    extA = TB_ExtractFileExt(A);
    extB = TB_ExtractFileExt(B);
    a.resize(a.size() - extA.size());
    b.resize(b.size() - extB.size());
  }
  a = Lower(a);
  b = Lower(b);
  int32_t result = 0;
  if (a != b && !a.empty() && !b.empty()) {
    size_t i = 0, j = 0;
    while (result == 0 && i < a.size() && j < b.size()) {
      if (TB_IsDigit(a[i]) && TB_IsDigit(b[j])) {
        size_t ei = i, ej = j;
        while (ei < a.size() && TB_IsDigit(a[ei])) ++ei;
        while (ej < b.size() && TB_IsDigit(b[ej])) ++ej;
        const size_t li = ei - i, lj = ej - j;
        if (li != lj) {
          result = li < lj ? -1 : 1;
        } else {
          // Equal lengths: the digit strings order as the numbers do, whatever their length.
          const int c = a.compare(i, li, b, j, lj);
          result = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        // Both positions jump past their runs together, so the next characters compared are the
        // first ones after the numbers.
        i = ei;
        j = ej;
      } else {
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) result = ca < cb ? -1 : 1;
        ++i;
        ++j;
      }
    }
  }
  // Reached with no difference when one text ended first or one was empty: the shorter one then
  // comes first.
  if (result == 0 && a.size() != b.size()) result = a.size() < b.size() ? -1 : 1;
  if (result == 0 && bIgnoreExt) {
    const int c = extA.compare(extB);
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return result;
}

namespace {
int32_t CmpNum(double a, double b) { return a > b ? 1 : (a < b ? -1 : 0); }
}  // namespace

int32_t TB_CompareNames(TThumb* A, TThumb* B) {
  return TB_CompareText(A->SourceFileNameShort(), B->SourceFileNameShort());
}
int32_t TB_CompareDates(TThumb* A, TThumb* B) { return CmpNum(A->SourceFileDate(), B->SourceFileDate()); }
// A thumb without an EXIF date holds -1 here, so in ascending order such thumbs come before those
// with a date from 1900 on.
int32_t TB_CompareEXIFDates(TThumb* A, TThumb* B) {
  return CmpNum(A->SourceExifFileDate(), B->SourceExifFileDate());
}
int32_t TB_CompareSizes(TThumb* A, TThumb* B) {
  // Compared, never subtracted: sizes are 64-bit.
  const int64_t a = A->SourceFileSize(), b = B->SourceFileSize();
  return a > b ? 1 : (a < b ? -1 : 0);
}
int32_t TB_CompareFolders(TThumb* A, TThumb* B) { return TB_CompareText(A->SourceFilePath(), B->SourceFilePath()); }
int32_t TB_CompareFileTypes(TThumb* A, TThumb* B) {
  return TB_CompareText(A->SourceFileExtension(), B->SourceFileExtension());
}
int32_t TB_CompareNamesNatural(TThumb* A, TThumb* B) {
  return TB_NaturalCompare(A->SourceFileNameShort(), B->SourceFileNameShort(), true);
}
int32_t TB_CompareFoldersNatural(TThumb* A, TThumb* B) {
  return TB_NaturalCompare(A->SourceFilePath(), B->SourceFilePath(), false);
}

// ---------------------------------------------------------------- dates

TTB_DateSettings TB_GetDateSettings() {
  std::lock_guard<std::mutex> lk(gDateM);
  if (!gDateSet) {
    gDate = SystemDateSettings();
    gDateSet = true;
  }
  return gDate;
}

// Marking the settings as set also keeps a later first read from overwriting them with the
// system's.
void TB_SetDateSettings(const TTB_DateSettings& Settings) {
  std::lock_guard<std::mutex> lk(gDateM);
  gDate = Settings;
  gDateSet = true;
}

char TB_GetDateSeparator() { return TB_GetDateSettings().DateSeparator; }
char TB_GetTimeSeparator() { return TB_GetDateSettings().TimeSeparator; }
std::string TB_GetShortDateFormat() { return TB_GetDateSettings().ShortDateFormat; }

// The twelve patterns come in three groups of four: year first at 0 to 3, day first at 4 to 7,
// month first at 8 to 11. PatternFamily divides the index by 4 and OrderPattern picks entries 0, 4
// and 8, so the order and the size of the groups must stay. They are built anew on each call,
// because the separator can change.
std::vector<std::string> TB_DatePatterns() {
  const std::string s(1, TB_GetDateSeparator());
  return {"yyyy" + s + "mm" + s + "dd", "yy" + s + "mm" + s + "dd", "yyyy" + s + "m" + s + "d",
          "yy" + s + "m" + s + "d",     "dd" + s + "mm" + s + "yyyy", "dd" + s + "mm" + s + "yy",
          "d" + s + "m" + s + "yyyy",   "d" + s + "m" + s + "yy",     "mm" + s + "dd" + s + "yyyy",
          "mm" + s + "dd" + s + "yy",   "m" + s + "d" + s + "yyyy",   "m" + s + "d" + s + "yy"};
}

namespace {
// Pattern of a detected order, in its two-digit form.
std::string OrderPattern(TTB_DateOrder Order) {
  const std::vector<std::string> p = TB_DatePatterns();
  return Order == do_DayFirst ? p[4] : (Order == do_MonthFirst ? p[8] : p[0]);
}
// -1 when the pattern is none of the twelve.
int32_t PatternFamily(const std::string& Pattern) {
  const std::vector<std::string> p = TB_DatePatterns();
  for (size_t i = 0; i < p.size(); ++i)
    if (TB_SameText(p[i], Pattern)) return static_cast<int32_t>(i / 4);
  return -1;
}
TTB_DateOrder OrderOfFamily(int32_t Family) {
  return Family == 1 ? do_DayFirst : (Family == 2 ? do_MonthFirst : do_YearFirst);
}
// Accepts plain digits only, with no sign or blank. At most nine digits are taken, so the value,
// 999999999 at most, cannot overflow 32 bits. On false, v may already hold part of the number.
bool ReadInt(const std::string& s, int32_t& v) {
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (!TB_IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  return true;
}
}  // namespace

// The position counts from 1, and 0 means there is no space: "2024:03:05 10:20:30" gives 11.
int32_t TB_FindSpace(const std::string& Text) {
  const size_t p = Text.find(' ');
  return p == std::string::npos ? 0 : static_cast<int32_t>(p) + 1;
}

// Tells the order from where the first separator stands. At index 2 the text starts with a day or
// a month, and a second number above 12 can only be a day: "03/25/2024" is month first.
// "03/05/2024" could be either and is taken as day first. Any other position means year first.
TTB_DateOrder TB_DetectDateOrder(const std::string& Text) {
  const char sep = TB_GetDateSeparator();
  const size_t p = Text.find(sep);
  if (p == 2) {
    int32_t v = 0;
    if (Text.size() >= 5 && ReadInt(Text.substr(3, 2), v) && v > 12) return do_MonthFirst;
    return do_DayFirst;
  }
  return do_YearFirst;
}

namespace {
// Counts positions from 1 and gives an empty string for a start outside the text, where substr
// itself would throw on a start past the end. The part is shorter than n when the text ends early.
std::string SubStr(const std::string& s, size_t pos1, size_t n) {
  if (pos1 < 1 || pos1 > s.size()) return std::string();
  return s.substr(pos1 - 1, n);
}
}  // namespace

// The three part readers cut at fixed places: "2024/03/05" has the year at 1, the month at 6 and
// the day at 9, while "05/03/2024" has 1, 4 and 7. They therefore need two-digit days and months
// and a four-digit year.
std::string TB_DateDay(const std::string& Text, TTB_DateOrder Order) {
  return Order == do_YearFirst ? SubStr(Text, 9, 2) : (Order == do_DayFirst ? SubStr(Text, 1, 2) : SubStr(Text, 4, 2));
}
std::string TB_DateMonth(const std::string& Text, TTB_DateOrder Order) {
  return Order == do_YearFirst ? SubStr(Text, 6, 2) : (Order == do_DayFirst ? SubStr(Text, 4, 2) : SubStr(Text, 1, 2));
}
std::string TB_DateYear(const std::string& Text, TTB_DateOrder Order) {
  return Order == do_YearFirst ? SubStr(Text, 1, 4) : SubStr(Text, 7, 4);
}

// Brings an EXIF date such as "2024:03:05 10:20:30" to the current separators, for example
// "2024.03.05 10:20:30". EXIF uses colons in the date as well, so only the position tells a date
// separator from a time separator. A text whose first space is not its 11th character is replaced
// by 30 December 1899, day zero of TDateTime.
std::string TB_NormalizeExifDate(const std::string& Text) {
  std::string s = Text;
  if (s.size() < 10 || TB_FindSpace(s) != 11) s = "1899/12/30";
  const char ds = TB_GetDateSeparator(), ts = TB_GetTimeSeparator();
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '-' && c != '.' && c != '/' && c != ':') continue;
    // Indexes 0 to 9 are the date and those from 11 on the time. Index 10 is the space between
    // them and is left alone.
    if (i < 10) s[i] = ds;
    else if (i >= 11) s[i] = ts;
  }
  const TTB_DateOrder order = TB_DetectDateOrder(s);
  int32_t year = -1;
  const bool yearRead = ReadInt(TB_DateYear(s, order), year);
  if (TB_DateDay(s, order) == "00" || TB_DateMonth(s, order) == "00" || (yearRead && year == 0))
    return "1899/12/30";
  return s;
}

// Each part starts from the day-zero default and keeps it when the text is too short to give that
// part. An unknown pattern is read as year first. TimePart begins at the space after the date, so
// it can be appended to another date as it is.
void TB_SplitDate(const std::string& Text, const std::string& Pattern, std::string& Day, std::string& Month,
                  std::string& Year, std::string& TimePart) {
  Day = "30";
  Month = "12";
  Year = "1899";
  TimePart.clear();
  const int32_t fam = PatternFamily(Pattern);
  const TTB_DateOrder order = OrderOfFamily(fam < 0 ? 0 : fam);
  const std::string d = TB_DateDay(Text, order), m = TB_DateMonth(Text, order), y = TB_DateYear(Text, order);
  if (!d.empty()) Day = d;
  if (!m.empty()) Month = m;
  if (!y.empty()) Year = y;
  if (Text.size() >= 11) TimePart = Text.substr(10);
}

// Swaps the parts into the target's order with the current separator. The width of the parts does
// not follow the target: "2024/03/05 10:20:30" for the target "d/m/yy" becomes "05/03/2024
// 10:20:30". An unknown target returns the text unchanged.
std::string TB_ReorderDate(const std::string& Text, const std::string& SourcePattern,
                           const std::string& TargetPattern) {
  const int32_t fam = PatternFamily(TargetPattern);
  if (fam < 0) return Text;
  std::string d, m, y, t;
  TB_SplitDate(Text, SourcePattern, d, m, y, t);
  const std::string s(1, TB_GetDateSeparator());
  switch (OrderOfFamily(fam)) {
    case do_DayFirst: return d + s + m + s + y + t;
    case do_MonthFirst: return m + s + d + s + y + t;
    default: return y + s + m + s + d + t;
  }
}

std::string TB_ExifDateToLocale(const std::string& Text) {
  const std::string src = OrderPattern(TB_DetectDateOrder(Text));
  const std::string target = TB_GetShortDateFormat();
  if (TB_SameText(src, target)) return Text;
  return TB_ReorderDate(Text, src, target);
}

// Parses a date in the order of the short date format, with an optional time of hours and minutes
// and perhaps seconds. Anything left over, such as AM or a fraction of a second, makes it fail.
// Value is written only on success, so the caller's default survives a false.
bool TB_TryStrToDateTime(const std::string& Text, TDateTime& Value) {
  const TTB_DateSettings st = TB_GetDateSettings();
  const std::string t = Trim(Text);
  // Date part: three numbers in the short date format's order.
  size_t pos = 0;
  int32_t nums[3] = {0, 0, 0};
  size_t lens[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    size_t e = pos;
    while (e < t.size() && TB_IsDigit(t[e])) ++e;
    // Each number needs one to four digits, and the separator must follow at once, without blanks.
    if (e == pos || e - pos > 4 || !ReadInt(t.substr(pos, e - pos), nums[k])) return false;
    lens[k] = e - pos;
    pos = e;
    if (k < 2) {
      if (pos >= t.size() || t[pos] != st.DateSeparator) return false;
      ++pos;
    }
  }
  // Only the first appearance of each letter counts, so "dd/MM/yyyy" gives "dmy" and "yy-M-d"
  // gives "ymd". A format that lacks one of the three falls back to "dmy".
  std::string order;
  for (char c : st.ShortDateFormat) {
    const char l = LowerAscii(c);
    if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
  }
  if (order.size() != 3) order = "dmy";
  int32_t y = 0, m = 0, d = 0;
  for (int k = 0; k < 3; ++k) {
    if (order[static_cast<size_t>(k)] == 'y') {
      y = nums[k];
      // The century is chosen by the number of digits, not by the value, so "0024" stays the year
      // 24. If the current year is 2026, "75" first becomes 2075 and stays, as it is not above
      // 2076, while "77" becomes 2077 and goes back to 1977.
      if (lens[k] <= 2) {
        // Two-digit years fall in the 100 years around today, as the platform reads them.
        std::time_t now = std::time(nullptr);
        std::tm tmv{};
        localtime_r(&now, &tmv);
        const int32_t cur = tmv.tm_year + 1900;
        y += cur / 100 * 100;
        if (y < cur - 50) y += 100;
        else if (y > cur + 50) y -= 100;
      }
    } else if (order[static_cast<size_t>(k)] == 'm') {
      m = nums[k];
    } else {
      d = nums[k];
    }
  }
  if (!ValidDate(y, m, d)) return false;
  double time = 0;
  while (pos < t.size() && t[pos] == ' ') ++pos;
  if (pos < t.size()) {
    int32_t parts[3] = {0, 0, 0};
    int n = 0;
    while (n < 3) {
      size_t e = pos;
      while (e < t.size() && TB_IsDigit(t[e])) ++e;
      if (e == pos || !ReadInt(t.substr(pos, e - pos), parts[n])) return false;
      ++n;
      pos = e;
      // After a separator another number must follow, so "10:" fails on the next pass. A separator
      // after the third number ends the loop with text left over, which the test below refuses.
      if (pos < t.size() && t[pos] == st.TimeSeparator && n < 3) {
        ++pos;
        continue;
      }
      break;
    }
    if (pos != t.size() || n < 2) return false;
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
    time = (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2]) / 86400.0;
  }
  Value = EncodeDate(y, m, d);
  // In a TDateTime before day zero the fraction still counts the hours forward although the whole
  // number is negative: 6 o'clock on 29 December 1899 is -1.25, not -0.75. The time is therefore
  // subtracted there.
  Value = Value < 0 ? Value - time : Value + time;
  return true;
}

// Returns -1 for an empty or unreadable text, the same value a thumb holds while it has no EXIF
// date.
TDateTime TB_ExifDateToDateTime(const std::string& Text) {
  if (Text.empty()) return -1;
  std::string s = TB_ExifDateToLocale(TB_NormalizeExifDate(Text));
  // Reordering keeps two-digit days and months and a four-digit year, so the date is always the
  // first 10 characters and the time the 8 from position 12. Fractions of a second after those are
  // dropped.
  const std::string joined = s.substr(0, std::min<size_t>(10, s.size())) + " " + SubStr(s, 12, 8);
  TDateTime v = 0;
  if (!TB_TryStrToDateTime(joined, v)) return -1;
  return v;
}

// Takes only the clock from TimeOfDay and adds it to Date, whose own time of day is not removed
// first: Date should be a whole day. 6 o'clock adds 6 / 24 = 0.25.
TDateTime TB_CombineDateTime(TDateTime TimeOfDay, TDateTime Date) {
  int32_t y, mo, d, h, mi, s, ms;
  TB_DecodeDateTime(TimeOfDay, y, mo, d, h, mi, s, ms);
  return Date + h / 24.0 + mi / 1440.0 + s / 86400.0 + ms / 86400000.0;
}

// A negative date is refused outright, since -1 stands for "no date" and would otherwise decode to
// a day in 1899.
bool TB_YearAtLeast(int32_t MinYear, TDateTime Date) {
  if (Date < 0) return false;
  int32_t y, mo, d, h, mi, s, ms;
  TB_DecodeDateTime(Date, y, mo, d, h, mi, s, ms);
  return y >= MinYear;
}

void TB_DecodeDateTime(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour, int32_t& Min,
                       int32_t& Sec, int32_t& MSec) {
  // Infinite or undefined values become day zero, and the rest is held to 1 January of the year 1
  // up to 31 December 9999. This gives the decoder a value it can express as a calendar date and
  // keeps four-digit years in the formatted texts.
  if (!std::isfinite(Value)) Value = 0;
  Value = std::clamp(Value, -693593.0, 2958465.0);
  PxDecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
}

// Gives local time, as the user sees it in a file manager. Returns 0 when the system cannot
// convert the time stamp.
TDateTime TB_FileTimeToDateTime(int64_t UnixSeconds, int32_t Nanoseconds) {
  const std::time_t t = static_cast<std::time_t>(UnixSeconds);
  std::tm tmv{};
  if (!localtime_r(&t, &tmv)) return 0;
  const double date = EncodeDate(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
  // A leap second would be second 60, so it is held at 59 to keep the clock inside its minute. The
  // nanoseconds stay as a fraction of the day.
  const double time =
      (tmv.tm_hour * 3600.0 + tmv.tm_min * 60.0 + std::min(tmv.tm_sec, 59) + Nanoseconds / 1e9) / 86400.0;
  return date < 0 ? date - time : date + time;
}

// The layout is the same under every locale. TB_MakeUniqueName builds its names from this text, so
// another layout or precision here would give the same files other names.
std::string TB_FormatDateTimeFixed(TDateTime Value) {
  int32_t y, mo, d, h, mi, s, ms;
  TB_DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return buf;
}

// Walks the short date format in runs of one letter, where the length of the run sets the width:
// for 5 March 2024, "d/M/yy" gives "5/3/24" and "dd/MM/yyyy" gives "05/03/2024". Other runs are
// copied as they stand. Hours and minutes follow in two digits each, without seconds.
std::string TB_FormatShortDateTime(TDateTime Value) {
  int32_t y, mo, d, h, mi, s, ms;
  TB_DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  const std::string f = TB_GetShortDateFormat();
  std::string out;
  for (size_t i = 0; i < f.size();) {
    const char l = LowerAscii(f[i]);
    size_t n = 1;
    while (i + n < f.size() && LowerAscii(f[i + n]) == l) ++n;
    char buf[16];
    if (l == 'd') std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", d);
    else if (l == 'm') std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", mo);
    else if (l == 'y') std::snprintf(buf, sizeof buf, n >= 3 ? "%04d" : "%02d", n >= 3 ? y : y % 100);
    else {
      out.append(f, i, n);
      i += n;
      continue;
    }
    out += buf;
    i += n;
  }
  char tb[16];
  std::snprintf(tb, sizeof tb, " %02d%c%02d", h, TB_GetTimeSeparator(), mi);
  return out + tb;
}

// With '*' or '?' in the name, the date of the first match in the folder's own order is returned,
// which need not be the oldest, the newest or the first by name. The pattern applies to the last
// path part only. 0 means nothing was found.
TDateTime TB_FileDate(const std::string& FileNameOrPattern) {
  TSearchRec r;
  if (FileNameOrPattern.find_first_of("*?") == std::string::npos) {
    return TB_FindEntry(FileNameOrPattern, r) ? r.Time : 0;
  }
  const std::string folder = TB_ExtractFilePath(FileNameOrPattern);
  const std::string pat = TB_ExtractFileName(FileNameOrPattern);
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (fnmatch(pat.c_str(), name.c_str(), 0) == 0 && TB_FindEntry(it->path().string(), r)) return r.Time;
  }
  return 0;
}

// ---------------------------------------------------------------- pictures

void TB_IOLoadFile(TPixoIO& IO, const std::string& FileName, bool bThumbnailMode, bool bAsStored) {
  TIOParamsVals* p = IO.Params();
  p->SetICO_Background(TRGB{255, 255, 255});
  p->SetRAW_Gamma(0.6);
  p->SetRAW_Bright(1.0);
  p->SetRAW_RedScale(1.0);
  p->SetRAW_BlueScale(1.0);
  p->SetRAW_QuickInterpolate(true);
  p->SetRAW_UseAutoWB(true);
  p->SetRAW_UseCameraWB(false);
  p->SetRAW_FourColorRGB(false);
  p->SetRAW_AutoAdjustColors(false);
  p->SetRAW_GetExifThumbnail(bThumbnailMode);
  // Pictures come out as they are meant to be seen, turned by their orientation whatever the format
  // (a PNG's eXIf as a JPEG's or a TIFF's), through the editor's own routine; the tag then reads 1 so
  // that a picture saved from them is not turned twice. The readers' own switches stay off: one turn.
  p->SetJPEG_EnableAdjustOrientation(false);
  p->SetTIFF_EnableAdjustOrientation(false);
  auto upright = [&] {
    if (!IO.PxBitmap()->IsEmpty()) PxTurnUpright(IO.PxBitmap(), *p);
  };
  // Colours through the picture's profile into sRGB as File > Open shows them, for this load only:
  // the reader's own switch, never the global one.
  const bool cms = p->EnableCMS();
  if (bAsStored) p->SetEnableCMS(false);
  else PxManageColours(*p);
  try {
    // Thumbnail mode leaves the choice of how much to read to the automatic load. The full load
    // resets the image index first, so a file with several pictures gives its first one even if IO
    // was used for another before.
    if (bThumbnailMode) {
      IO.LoadFromFileAuto(FileName);
    } else {
      p->SetImageIndex(0);
      IO.LoadFromFile(FileName, -1);
    }
  } catch (...) {
    // The switch belongs to the caller's IO, so it is put back on a failed load as well before the
    // error goes on.
    p->SetEnableCMS(cms);
    throw;
  }
  p->SetEnableCMS(cms);
  upright();
}

void TB_LoadPicture(TPxBitmap* Bitmap, const std::string& FileName) {
  if (!Bitmap) return;
  std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(Bitmap);
  TB_IOLoadFile(*io, FileName, false);
}

// Leaves only a profile that still describes the pixels to be saved. The load brings colours into
// sRGB, so a profile that does not describe sRGB would misstate them and is emptied. True means a
// profile was kept.
bool TB_KeepProfileThatHolds(TIOParamsVals& Params) {
  if (Params.OutputICCProfileOpt()) Params.OutputICCProfileOpt()->Clear();
  TPXICC* icc = Params.InputICCProfileOpt();
  if (!icc) return false;
  if (!icc->DescribesSRGB()) {
    icc->Clear();
    return false;
  }
  // The load marked it applied: read afresh, it is written with the pixels it describes.
  if (icc->IsApplied()) {
    // The bytes are copied out first, because the profile is reloaded into the same object that
    // Raw points into.
    const std::vector<uint8_t> raw(icc->Raw(), icc->Raw() + icc->RawLength());
    icc->LoadFromBuffer(raw.data(), static_cast<int32_t>(raw.size()));
  }
  return true;
}

void TB_IOSaveFile(TPixoIO& IO, const std::string& FileName) {
  TB_KeepProfileThatHolds(*IO.Params());
  // The JPEG markers the load kept go through the writer as every save of the editor sends them:
  // the Photoshop block stays, its IPTC and the EXIF and XMP made anew from the parameters.
  IO.SaveToFile(FileName, -1);
}

namespace {

// A chunk's place in the file image. At points to its length field, so the data begins at At + 8
// and is Size - 12 bytes long.
struct TPngChunk {
  std::string Type;
  size_t At = 0, Size = 0;  // the whole chunk: length, type, data, CRC
  bool BeforeIDAT = false;
};

// The chunks of a PNG in order; false when it is no PNG or a chunk runs past the end.
bool PngChunks(const std::string& P, std::vector<TPngChunk>& Chunks) {
  static const char kSig[] = "\x89PNG\r\n\x1a\n";
  if (P.size() < 8 || P.compare(0, 8, kSig, 8) != 0) return false;
  bool idat = false;
  for (size_t at = 8; at < P.size();) {
    // The smallest chunk has 12 bytes: length, type and CRC of four each. The declared length is
    // compared with what remains after those 12, so the sum cannot run past the end.
    if (P.size() - at < 12) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(P.data() + at);
    const uint64_t len = uint64_t(b[0]) << 24 | uint64_t(b[1]) << 16 | uint64_t(b[2]) << 8 | b[3];
    if (len > P.size() - at - 12) return false;
    TPngChunk c{P.substr(at + 4, 4), at, static_cast<size_t>(len) + 12, !idat};
    idat = idat || c.Type == "IDAT";
    Chunks.push_back(c);
    at += c.Size;
    // Bytes after IEND are not listed and so do not reach a picture put together from the chunks.
    if (c.Type == "IEND") break;
  }
  return !Chunks.empty() && Chunks.front().Type == "IHDR" && Chunks.back().Type == "IEND";
}

// Builds a whole chunk: big-endian length, type, data and CRC. The CRC covers the type and the
// data but not the length, hence the start at byte 4.
std::string PngChunk(const std::string& Type, const std::string& Data) {
  std::string c(4, '\0');
  const auto n = static_cast<uint32_t>(Data.size());
  for (int i = 0; i < 4; ++i) c[i] = static_cast<char>(n >> (24 - 8 * i));
  c += Type + Data;
  const uint32_t crc = static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(c.data() + 4), static_cast<uInt>(c.size() - 4)));
  for (int i = 0; i < 4; ++i) c += static_cast<char>(crc >> (24 - 8 * i));
  return c;
}

}  // namespace

// Returns Written with those chunks of Source that are still true of it, or an empty string when
// either is no complete PNG. Turned says the sides were swapped, ColoursAsStored that the samples
// were not converted. What the writer already wrote wins over the source's chunk of the same type,
// apart from the resolution and the profile, which the source can give more exactly.
std::string TB_PngWithSourceChunks(const std::string& Source, const std::string& Written, bool Turned,
                                   bool ColoursAsStored) {
  std::vector<TPngChunk> src, out;
  if (!PngChunks(Source, src) || !PngChunks(Written, out)) return std::string();
  auto isText = [](const std::string& t) { return t == "tEXt" || t == "zTXt" || t == "iTXt"; };
  // The three text types count as one: a single text chunk from the writer keeps out all of the
  // source's, which would otherwise repeat or contradict it.
  auto has = [&](const std::string& t) {
    return std::any_of(out.begin(), out.end(), [&](const TPngChunk& c) { return c.Type == t || (isText(t) && isText(c.Type)); });
  };
  auto data = [](const std::string& P, const TPngChunk& c) { return P.substr(c.At + 8, c.Size - 12); };
  // What describes the colours of the pixels as stored; chunks whose meaning hangs on the colour
  // type and depth (kept only where those are the source's).
  static const std::set<std::string> kColour = {"gAMA", "cHRM", "sRGB", "cICP", "mDCv", "cLLi"};
  static const std::set<std::string> kSampleBound = {"tRNS", "bKGD", "sBIT", "hIST"};
  // Made by the writer itself, or no longer true of a written picture.
  static const std::set<std::string> kWriters = {"eXIf", "iCCP", "PLTE", "IDAT", "IEND", "IHDR", "fcTL", "fdAT", "acTL"};
  static const std::set<std::string> kKnownAncillary = {"gAMA", "cHRM", "sRGB", "cICP", "mDCv", "cLLi", "tRNS",
                                                        "bKGD", "sBIT", "hIST", "pHYs", "sPLT", "oFFs", "pCAL",
                                                        "sCAL", "sTER", "tIME", "tEXt", "zTXt", "iTXt"};
  // Bytes 8 and 9 of IHDR, after width and height, are the bit depth and the colour type.
  const bool sameSamples = data(Source, src.front()).substr(8, 2) == data(Written, out.front()).substr(8, 2);
  auto be32 = [](const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
           uint8_t(d[at + 3]);
  };
  // The writer's pHYs goes through whole dots per inch: where it says the source's resolution
  // (sides swapped by a turn), the source's exact one stands in its place.
  std::string exactPhys;
  for (const TPngChunk& c : src) {
    // 21 is the 12 bytes around a chunk plus the 9 of pHYs: dots across, dots down and the unit.
    if (c.Type != "pHYs" || c.Size != 21) continue;
    const std::string d = data(Source, c);
    const std::string swapped = d.substr(4, 4) + d.substr(0, 4) + d.substr(8);
    for (const TPngChunk& o : out) {
      if (o.Type != "pHYs" || o.Size != 21) continue;
      const std::string w = data(Written, o);
      // One dot per inch is about 39.4 dots per metre, so rounding to whole dots per inch moves a
      // value by less than 40. A source value of 11800 is written as 300 per inch, 11811 per
      // metre: the difference of 11 counts as the same resolution.
      auto near = [&](const std::string& v, size_t at) {
        return std::llabs(int64_t(be32(v, at)) - int64_t(be32(w, at))) <= 40;
      };
      const bool asStored = near(d, 0) && near(d, 4), asTurned = near(swapped, 0) && near(swapped, 4);
      if (w[8] == d[8] && (asStored || (Turned && asTurned))) exactPhys = PngChunk("pHYs", Turned ? swapped : d);
    }
  }
  std::string sourceIccp;
  for (const TPngChunk& c : src)
    if (c.Type == "iCCP") sourceIccp = Source.substr(c.At, c.Size);
  // The chunks are gathered in three groups, because PNG fixes their place: colour chunks and sBIT
  // before the palette, others that stood before the picture data still before it, and the rest
  // behind it.
  std::string early, beforeIDAT, late;
  for (const TPngChunk& c : src) {
    const std::string& t = c.Type;
    if (kWriters.count(t) || has(t)) continue;
    if (!std::islower(static_cast<unsigned char>(t[0]))) continue;  // critical: the writer's
    if (kColour.count(t) && !ColoursAsStored) continue;
    if (kSampleBound.count(t) && !sameSamples) continue;
    // A chunk of another program goes only where it says it may be copied over changed pixels.
    if (!kKnownAncillary.count(t) && !std::islower(static_cast<unsigned char>(t[3]))) continue;
    std::string chunk = Source.substr(c.At, c.Size);
    if (Turned && (t == "pHYs" || t == "sCAL")) {
      std::string d = data(Source, c);
      if (t == "pHYs" && d.size() == 9) {
        d = d.substr(4, 4) + d.substr(0, 4) + d.substr(8);
      } else if (t == "sCAL") {
        const size_t z = d.find('\0', 1);
        if (z == std::string::npos) continue;
        // sCAL holds a unit byte, the width as text, a zero byte and the height as text. The
        // turned one takes the text behind the zero first and then the text before it. Without the
        // zero byte the chunk is dropped.
        d = d.substr(0, 1) + d.substr(z + 1) + '\0' + d.substr(1, z - 1);
      }
      chunk = PngChunk(t, d);
    }
    if (kColour.count(t) || t == "sBIT")
      early += chunk;  // before PLTE
    else if (c.BeforeIDAT)
      beforeIDAT += chunk;
    else
      late += chunk;
  }
  // The 8 signature bytes and IHDR, which is the first chunk in every list PngChunks accepts.
  std::string r = Written.substr(0, out.front().Size + 8) + early;
  bool placed = false;
  for (size_t i = 1; i < out.size(); ++i) {
    const TPngChunk& c = out[i];
    if (c.Type == "IDAT" && !placed) {
      r += beforeIDAT;
      placed = true;
    }
    if (c.Type == "IEND") r += late;
    // The source's resolution and profile only replace chunks the writer wrote: where Written has
    // no iCCP, none is added.
    if (c.Type == "pHYs" && !exactPhys.empty())
      r += exactPhys;
    else if (c.Type == "iCCP" && ColoursAsStored && !sourceIccp.empty())
      r += sourceIccp;  // the same profile, under its own name
    else
      r += Written.substr(c.At, c.Size);
  }
  return r;
}

// Makes each pixel of exactly this colour transparent by setting its alpha to 0. An alpha channel
// already there keeps its other values, while a new one is filled with 255 first so that the rest
// stays opaque. A picture in another format is converted to 24 bits for good.
void TB_SetTransparentColor(TPxBitmap* Bitmap, TColor Color) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  if (Bitmap->PixelFormat() != px24RGB) Bitmap->SetPixelFormat(px24RGB);
  const bool had = Bitmap->HasAlphaChannel();
  TPxBitmap* a = Bitmap->AlphaChannel();
  if (!had) a->Fill(255);
  // A TColor holds red in its lowest byte, while the 24-bit rows are stored blue, green, red. That
  // is why row[0] is compared with b.
  const uint8_t r = static_cast<uint8_t>(Color & 0xFF), g = static_cast<uint8_t>((Color >> 8) & 0xFF),
                b = static_cast<uint8_t>((Color >> 16) & 0xFF);
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    auto* ar = static_cast<uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < Bitmap->Width(); ++x, row += 3)
      if (row[0] == b && row[1] == g && row[2] == r) ar[x] = 0;
  }
}

namespace {
void Mirror(TPxBitmap* B, TFlipDir Dir) {
  TPixoProc proc;
  proc.SetAttachedPxBitmap(B);
  proc.Flip(Dir);
}
void Turn(TPxBitmap* B, double Angle) {
  TPixoProc proc;
  proc.SetAttachedPxBitmap(B);
  proc.Rotate(Angle, false, pxrFast, clBlack);
}
}  // namespace

// Changes the pixels so that a picture stored with this orientation is seen upright. 1 and unknown
// codes leave it as it is. Codes 5 to 8 swap width and height.
void TB_ApplyExifOrientation(TPxBitmap* Bitmap, int32_t Orientation) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  switch (Orientation) {
    case 2: Mirror(Bitmap, fdHorizontal); break;
    case 3:
      Mirror(Bitmap, fdVertical);
      Mirror(Bitmap, fdHorizontal);
      break;
    case 4: Mirror(Bitmap, fdVertical); break;
    // 5 mirrors the picture along its main diagonal. The clockwise quarter turn takes the pixel
    // (x, y) of a picture of height h to (h - 1 - y, x), and the mirroring takes that to (y, x).
    case 5:
      Turn(Bitmap, -90);
      Mirror(Bitmap, fdHorizontal);
      break;
    // Positive angles turn counter-clockwise: 6 needs a quarter turn clockwise, 8 one back.
    case 6: Turn(Bitmap, -90); break;
    case 7:
      Turn(Bitmap, 90);
      Mirror(Bitmap, fdHorizontal);
      break;
    case 8: Turn(Bitmap, 90); break;
    default: break;
  }
}

int32_t TB_InverseExifOrientation(int32_t Orientation) {
  switch (Orientation) {
    case 5: return 7;
    case 6: return 8;
    case 7: return 5;
    case 8: return 6;
    default: return 0;
  }
}

namespace {
// Each orientation as the matrix that takes a stored pixel offset (x right, y down) to where it is shown.
struct TOrientMatrix {
  int32_t a, b, c, d;
};
// The index is the orientation code, and entry 0 repeats entry 1 to fill the unused place.
constexpr TOrientMatrix kOrient[9] = {
    {1, 0, 0, 1},  {1, 0, 0, 1},   {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
    {0, 1, 1, 0},  {0, -1, 1, 0},  {0, -1, -1, 0}, {0, 1, -1, 0},
};
}  // namespace

// Gives the one orientation that does the same as First followed by Then. The product has Then on
// the left, since it acts on what First gave, and the order matters once a mirroring is involved.
// 6 and then 6, two quarter turns, gives {-1, 0, 0, -1}, which is code 3. Codes outside 1 to 8
// count as 1.
int32_t TB_ComposeExifOrientations(int32_t First, int32_t Then) {
  const TOrientMatrix& f = kOrient[(First >= 1 && First <= 8) ? First : 1];
  const TOrientMatrix& t = kOrient[(Then >= 1 && Then <= 8) ? Then : 1];
  const TOrientMatrix m{t.a * f.a + t.b * f.c, t.a * f.b + t.b * f.d, t.c * f.a + t.d * f.c, t.c * f.b + t.d * f.d};
  for (int32_t o = 1; o <= 8; ++o)
    if (kOrient[o].a == m.a && kOrient[o].b == m.b && kOrient[o].c == m.c && kOrient[o].d == m.d) return o;
  return 1;
}

namespace {
// A thumbnail of the stored picture for its EXIF block, Side pixels on its longer side (150 for none).
std::unique_ptr<TPxBitmap> ExifThumbnailOf(TPxBitmap& Pic, int32_t Side) {
  if (Side <= 0) Side = 150;
  int32_t w = Pic.Width(), h = Pic.Height();
  // Never larger than the picture it stands for.
  Side = std::min(Side, std::max(w, h));
  if (w >= h) {
    // A picture of 4000 x 3000 with Side 160 gives 160 x 120. The short side is held at 1 at
    // least, since a strip of 3000 x 5 would round to 0.
    h = std::max(1, TB_Round(static_cast<double>(h) * Side / w));
    w = Side;
  } else {
    w = std::max(1, TB_Round(static_cast<double>(w) * Side / h));
    h = Side;
  }
  auto thumb = std::make_unique<TPxBitmap>();
  TPixoProc proc;
  proc.SetAttachedPxBitmap(&Pic);
  proc.ResampleTo(thumb.get(), w, h, rfLanczos3, false);
  return thumb;
}
}  // namespace

// In is a JPEG whose picture has already been turned by Turn. Its EXIF thumbnail is turned to
// match, and the JPEG with the new block goes to Out. False means there was no EXIF to change,
// with nothing written to Out. A picture that cannot be read back or a block that cannot be
// written throws.
bool TB_RotateExifThumbnail(TStream& In, TStream& Out, int32_t Turn) {
  TPixoIO io;
  In.SetPosition(0);
  io.ParamsFromStream(In);
  TIOParamsVals* p = io.Params();
  if (io.Aborting() || !p->EXIF_HasEXIFData()) return false;
  TPxBitmap* t = p->EXIF_Bitmap();
  if (t && t->Width() > 0 && t->Height() > 0) {
    TB_ApplyExifOrientation(t, Turn);
  } else {
    // None to turn: one is made from the picture as it now stands in the file.
    TPxBitmap pic;
    TPixoIO loader;
    loader.SetAttachedPxBitmap(&pic);
    // The pixels are wanted as they are stored. Turning them by a tag left over from before would
    // turn the thumbnail once too often.
    loader.Params()->SetJPEG_EnableAdjustOrientation(false);
    In.SetPosition(0);
    loader.LoadFromStream(In);
    if (loader.Aborting() || pic.IsEmpty()) throw Exception("The turned picture cannot be read back");
    p->SetEXIF_Bitmap(ExifThumbnailOf(pic, t ? std::max(t->Width(), t->Height()) : 0));
  }
  // 1, a valid tag: the picture and its thumbnail are upright now (0 is no orientation at all).
  p->SetEXIF_Orientation(1);
  // The camera's thumbnail is coded again at the quality cameras give theirs, so that it keeps its
  // picture within JPEG's coding error (at 80, a small letterboxed thumbnail lost more).
  p->SetTIFF_JPEGQuality(90);
  // The EXIF size, where the block gives one, is the picture's as it now stands in the file; a
  // block without one gets it, with the rest a JPEG's EXIF holds, as a save gives it (a Photoshop
  // block the EXIF held goes to APP13 where the block is written).
  p->SetEXIFPictureSize(p->Width(), p->Height());
  PxEXIFForJpeg(*p, p->Width(), p->Height(), false);
  In.SetPosition(0);
  if (!InjectJpegEXIFStream(io, In, Out)) throw Exception("The EXIF block cannot be written");
  return true;
}

namespace {

// JPEG segments give their numbers with the highest byte first, the property set inside FlashPix
// with the lowest first, so both kinds are needed. The caller sees to it that four bytes are
// there.
uint32_t BE32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }
uint32_t LE32(const uint8_t* P) { return uint32_t(P[3]) << 24 | uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0]; }
void PutBE32(uint8_t* P, uint32_t X) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(X >> (24 - 8 * i));
}
void PutLE32(uint8_t* P, uint32_t X) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(X >> (8 * i));
}

// A JPEG-coded thumbnail turned as the picture was (Turn, an orientation code): without loss where
// it is made of whole blocks, else decoded, turned and coded again (a strip cut off a thumbnail
// would change its shape). Empty when it cannot be read.
std::vector<uint8_t> TurnedJpegThumbnail(const uint8_t* J, size_t Len, int32_t Turn) {
  static constexpr int32_t kTransform[9] = {jtNone,      jtNone,     jtFlipH,      jtRotate180, jtFlipV,
                                            jtTranspose, jtRotate90, jtTransverse, jtRotate270};
  // Codes 0 and 1 need no turn and give an empty result, as unknown codes do.
  if (Len == 0 || Len > INT32_MAX || Turn < 2 || Turn > 8) return {};
  TMemoryStream in, out;
  in.WriteBuffer(J, static_cast<int64_t>(Len));
  in.SetPosition(0);
  TPixoIO probe;
  probe.ParamsFromStream(in);
  const int32_t w = probe.Params()->Width(), h = probe.Params()->Height();
  if (probe.Aborting() || w <= 0 || h <= 0) return {};
  in.SetPosition(0);
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    JPEGLosslessTransform(in, out, progress, false, TRect{}, jcopyAll, false, kTransform[Turn]);
  } catch (...) {
    // An exception from the transform is treated like an abort: the work goes on with decoding and
    // coding again.
    aborting = true;
  }
  if (!aborting) {
    TPixoIO check;
    out.SetPosition(0);
    check.ParamsFromStream(out);
    const bool sideways = Turn >= 5;
    // The size shows whether the turn kept the whole picture. A thumbnail of 160 x 120 turned by
    // code 6 must come out as 120 x 160, and if an edge was cut the result is discarded.
    if (!check.Aborting() && check.Params()->Width() == (sideways ? h : w) &&
        check.Params()->Height() == (sideways ? w : h)) {
      const auto* m = static_cast<const uint8_t*>(out.Memory());
      return std::vector<uint8_t>(m, m + out.Size());
    }
  }
  TPxBitmap pic;
  TPixoIO io;
  io.SetAttachedPxBitmap(&pic);
  io.Params()->SetJPEG_EnableAdjustOrientation(false);
  in.SetPosition(0);
  io.LoadFromStream(in);
  if (io.Aborting() || pic.IsEmpty()) return {};
  if (pic.PixelFormat() != px24RGB && pic.PixelFormat() != px8g) pic.SetPixelFormat(px24RGB);
  TB_ApplyExifOrientation(&pic, Turn);
  TPixoIO writer;
  writer.SetAttachedPxBitmap(&pic);
  // Coding again at a lower quality than the stored one would add loss, so the stored quality is
  // kept where it is above 90.
  writer.Params()->SetJPEG_Quality(std::max(90, io.Params()->JPEG_Quality()));
  TMemoryStream coded;
  writer.SaveToStream(coded, iofmtJPEG);
  if (writer.Aborting() || coded.Size() <= 0) return {};
  const auto* m = static_cast<const uint8_t*>(coded.Memory());
  return std::vector<uint8_t>(m, m + coded.Size());
}

// A JFXX extension's thumbnail (the payload after "JFXX\0"), turned: coded as JPEG (0x10), or as
// pixels of one byte into a palette (0x11) or of three (0x13), each its width and height first.
bool TurnJfxx(std::vector<uint8_t>& P, int32_t Turn) {
  if (P.size() < 6) return false;
  const uint8_t code = P[5];
  if (code == 0x10) {
    std::vector<uint8_t> t = TurnedJpegThumbnail(P.data() + 6, P.size() - 6, Turn);
    // A segment's two-byte length counts itself, so the payload has room for 65535 - 2 = 65533
    // bytes, 6 of them taken by the name and the code.
    if (t.empty() || t.size() + 6 > 65533) return false;
    P.resize(6);
    P.insert(P.end(), t.begin(), t.end());
    return true;
  }
  // The pixels start after 8 bytes: five of the name, the code, the width and the height. The
  // palette kind has 256 * 3 = 768 bytes of palette between, so its pixels start at 776.
  const size_t px = code == 0x11 ? 1 : code == 0x13 ? 3 : 0, head = 8 + (code == 0x11 ? 768 : 0);
  if (px == 0 || P.size() < 8) return false;
  const size_t w = P[6], h = P[7];
  if (w == 0 || h == 0 || P.size() < head + w * h * px) return false;
  // The codes from 5 on swap the sides.
  const bool sideways = Turn >= 5;
  const size_t W = sideways ? h : w, H = sideways ? w : h;
  std::vector<uint8_t> out(P.begin(), P.begin() + static_cast<ptrdiff_t>(head + w * h * px));
  out[6] = static_cast<uint8_t>(W);
  out[7] = static_cast<uint8_t>(H);
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x) {
      // The stored pixel shown at (x, y) by the orientation.
      size_t sx = x, sy = y;
      // For a 4 x 3 thumbnail and code 6 the result is 3 x 4. Its top left pixel comes from sx =
      // 0, sy = 3 - 1 - 0 = 2, the stored bottom left, as a clockwise quarter turn needs.
      switch (Turn) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      std::memcpy(&out[head + (y * W + x) * px], &P[head + (sy * w + sx) * px], px);
    }
  // Bytes after the pixels are carried along unchanged.
  out.insert(out.end(), P.begin() + static_cast<ptrdiff_t>(head + w * h * px), P.end());
  P = std::move(out);
  return true;
}

// FlashPix (APP2 "FPXR") segments: a contents list of streams, then pieces of the streams. The
// screen nail's stream is a property set whose blob holds a JPEG, and whose properties 2 and 3 give
// its width and height: the JPEG is turned, its sizes follow, and the stream is written again in as
// many pieces as it needs, where its first piece stood. True when something was turned.
struct TSegment {
  uint8_t Code;
  std::vector<uint8_t> Payload;
};

bool TurnFlashPix(std::vector<TSegment>& Segs, int32_t Turn) {
  // Tests for an APP2 segment of FlashPix with the given kind in byte 6: 1 is the contents list, 2
  // a piece of a stream.
  auto fpxr = [](const TSegment& S, uint8_t Type) {
    return S.Code == 0xE2 && S.Payload.size() >= 7 && std::memcmp(S.Payload.data(), "FPXR\0", 5) == 0 &&
           S.Payload[6] == Type;
  };
  // The contents list: each entry's size field and whether it is the screen nail.
  size_t list = Segs.size();
  std::vector<size_t> sizeAt;
  std::vector<bool> nail;
  // Stops at the first contents list. sizeAt and nail both get one item for each entry, so their
  // index is the stream number the pieces refer to.
  for (size_t i = 0; i < Segs.size() && list == Segs.size(); ++i) {
    if (!fpxr(Segs[i], 1)) continue;
    const std::vector<uint8_t>& p = Segs[i].Payload;
    if (p.size() < 9) return false;
    const size_t n = size_t(p[7]) << 8 | p[8];
    size_t at = 9;
    for (size_t e = 0; e < n; ++e) {
      if (at + 5 > p.size()) return false;
      const uint32_t size = BE32(p.data() + at);
      sizeAt.push_back(at);
      // Past the four bytes of the size and one more byte, to the name.
      at += 5;
      std::u16string name;
      for (; at + 2 <= p.size(); at += 2) {
        const char16_t c = static_cast<char16_t>(p[at] | p[at + 1] << 8);  // little-endian, unlike the rest
        if (c == 0) break;
        name += c;
      }
      // Over the zero that ends the name.
      at += 2;
      if (size == 0xFFFFFFFF) at += 16;  // a storage: its class id
      nail.push_back(name.find(u"Screen Nail") != std::u16string::npos);
    }
    list = i;
  }
  if (list == Segs.size()) return false;
  bool turned = false;
  for (size_t idx = 0; idx < nail.size(); ++idx) {
    if (!nail[idx]) continue;
    const uint32_t size = BE32(Segs[list].Payload.data() + sizeAt[idx]);
    // The stream from its pieces, each at its offset; one not wholly there is left alone.
    std::vector<uint8_t> stream(size);
    std::vector<size_t> pieces;
    size_t covered = 0;
    for (size_t i = 0; i < Segs.size(); ++i) {
      const std::vector<uint8_t>& p = Segs[i].Payload;
      // Bytes 7 and 8 of a piece give the stream's number and bytes 9 to 12 its offset in the
      // stream, so the data starts at 13.
      if (!fpxr(Segs[i], 2) || p.size() < 13 || (size_t(p[7]) << 8 | p[8]) != idx) continue;
      const size_t off = BE32(p.data() + 9), n = p.size() - 13;
      if (off > size || n > size - off) return turned;
      std::memcpy(stream.data() + off, p.data() + 13, n);
      covered += n;
      pieces.push_back(i);
    }
    // Every byte must have come from some piece. 0x30 is the least that holds the property set's
    // header and the offset of its first section.
    if (pieces.empty() || covered != size || size < 0x30) continue;
    // The property set's one section, little-endian.
    const size_t sec = LE32(stream.data() + 0x2C);
    if (sec + 8 > size) continue;
    const size_t secSize = LE32(stream.data() + sec), count = LE32(stream.data() + sec + 4);
    if (secSize > size - sec || sec + 8 + 8 * count > size) continue;
    size_t blob = 0, wAt = 0, hAt = 0;
    for (size_t k = 0; k < count; ++k) {
      const uint32_t id = LE32(stream.data() + sec + 8 + 8 * k);
      const size_t at = sec + LE32(stream.data() + sec + 12 + 8 * k);
      if (at + 8 > sec + secSize) continue;
      const uint32_t type = LE32(stream.data() + at);
      // A blob has its type, its length at + 4 and its bytes from + 8. It is taken only if those
      // start with FF D8, the mark of a JPEG.
      if (type == 0x41 && at + 10 <= size && stream[at + 8] == 0xFF && stream[at + 9] == 0xD8) blob = at;
      if (type == 0x13 && id == 2) wAt = at + 4;
      if (type == 0x13 && id == 3) hAt = at + 4;
    }
    if (blob == 0) continue;
    const size_t jLen = LE32(stream.data() + blob + 4);
    if (jLen > sec + secSize - blob - 8) continue;
    const std::vector<uint8_t> j = TurnedJpegThumbnail(stream.data() + blob + 8, jLen, Turn);
    if (j.empty()) continue;
    // The new blob, padded to four bytes where the old one was (the section's last may stand
    // unpadded); what follows it moves by the change.
    const bool padded = blob + 8 + ((jLen + 3) & ~size_t(3)) <= sec + secSize;
    // Rounds up to a multiple of four. An old JPEG of 4001 bytes takes 4004 and a new one of 3990
    // takes 3992, so what follows moves by -12.
    const size_t oldSpan = padded ? (jLen + 3) & ~size_t(3) : jLen;
    const size_t newSpan = padded ? (j.size() + 3) & ~size_t(3) : j.size();
    std::vector<uint8_t> s(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(blob + 8));
    s.insert(s.end(), j.begin(), j.end());
    s.resize(blob + 8 + newSpan, 0);
    s.insert(s.end(), stream.begin() + static_cast<ptrdiff_t>(blob + 8 + oldSpan), stream.end());
    const int64_t grow = static_cast<int64_t>(newSpan) - static_cast<int64_t>(oldSpan);
    PutLE32(s.data() + blob + 4, static_cast<uint32_t>(j.size()));
    PutLE32(s.data() + sec, static_cast<uint32_t>(static_cast<int64_t>(secSize) + grow));
    for (size_t k = 0; k < count; ++k) {
      uint8_t* o = s.data() + sec + 12 + 8 * k;
      // Only properties stored behind the blob have moved. The blob itself starts where it did and
      // keeps its offset.
      if (sec + LE32(o) > blob) PutLE32(o, static_cast<uint32_t>(static_cast<int64_t>(LE32(o)) + grow));
    }
    if (Turn >= 5 && wAt && hAt)
      for (size_t b = 0; b < 4; ++b) std::swap(s[wAt + b], s[hAt + b]);
    PutBE32(Segs[list].Payload.data() + sizeAt[idx], static_cast<uint32_t>(s.size()));
    // The pieces again, where the first stood.
    std::vector<TSegment> again;
    // What a segment can hold less the 13 bytes before the data: 65520. A stream of 70000 bytes
    // becomes two pieces, at offset 0 and at 65520 with the remaining 4480.
    constexpr size_t kPiece = 65533 - 13;
    for (size_t off = 0; off < s.size(); off += kPiece) {
      // The first 9 bytes, from the name to the stream's number, are the same for each piece of a
      // stream and are taken from the old first piece. The offset follows.
      TSegment g{0xE2, std::vector<uint8_t>(Segs[pieces[0]].Payload.begin(), Segs[pieces[0]].Payload.begin() + 9)};
      g.Payload.resize(13);
      PutBE32(g.Payload.data() + 9, static_cast<uint32_t>(off));
      g.Payload.insert(g.Payload.end(), s.begin() + static_cast<ptrdiff_t>(off),
                       s.begin() + static_cast<ptrdiff_t>(std::min(s.size(), off + kPiece)));
      again.push_back(std::move(g));
    }
    // Erasing from the back keeps the earlier indexes valid. The pieces were gathered in rising
    // order, so pieces[0] is the lowest and still points to the right place for the insertion.
    for (size_t k = pieces.size(); k-- > 1;) Segs.erase(Segs.begin() + static_cast<ptrdiff_t>(pieces[k]));
    Segs.erase(Segs.begin() + static_cast<ptrdiff_t>(pieces[0]));
    Segs.insert(Segs.begin() + static_cast<ptrdiff_t>(pieces[0]), again.begin(), again.end());
    turned = true;
  }
  return turned;
}

}  // namespace

// Turns the thumbnails a JPEG holds outside its EXIF block, in JFXX and FlashPix segments, by an
// orientation code from 2 to 8. It works on a copy of In held in memory and writes to Out only
// when something was turned. On false, Out is untouched and the caller goes on with In.
bool TB_TurnEmbeddedThumbnails(TStream& In, TStream& Out, int32_t Turn) {
  In.SetPosition(0);
  std::vector<uint8_t> d(static_cast<size_t>(std::max<int64_t>(0, In.Size())));
  if (!d.empty() && In.Read(d.data(), static_cast<int32_t>(d.size())) != static_cast<int32_t>(d.size())) return false;
  In.SetPosition(0);
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8 || Turn < 2 || Turn > 8) return false;
  // The segments before the picture's; the rest is carried as it is.
  std::vector<TSegment> segs;
  size_t p = 2;
  // Ends at the start of the scan, at the end of the image or at anything that is no segment with
  // a length. From there on the bytes are copied unread.
  while (p + 4 <= d.size() && d[p] == 0xFF && d[p + 1] >= 0xC0 && d[p + 1] != 0xDA && d[p + 1] != 0xD9 &&
         d[p + 1] != 0xFF) {
    const size_t len = size_t(d[p + 2]) << 8 | d[p + 3];
    if (len < 2 || p + 2 + len > d.size()) return false;
    segs.push_back({d[p + 1], std::vector<uint8_t>(d.begin() + static_cast<ptrdiff_t>(p + 4),
                                                   d.begin() + static_cast<ptrdiff_t>(p + 2 + len))});
    p += 2 + len;
  }
  // The turning call stands before "|| turned" in both places below: the other way round, the
  // first success would skip the thumbnails after it.
  bool turned = false;
  for (TSegment& s : segs)
    if (s.Code == 0xE0 && s.Payload.size() >= 6 && std::memcmp(s.Payload.data(), "JFXX\0", 5) == 0)
      turned = TurnJfxx(s.Payload, Turn) || turned;
  turned = TurnFlashPix(segs, Turn) || turned;
  if (!turned) return false;
  const uint8_t soi[2] = {0xFF, 0xD8};
  Out.WriteBuffer(soi, 2);
  for (const TSegment& s : segs) {
    // The length field counts its own two bytes but not the marker.
    const size_t len = s.Payload.size() + 2;
    const uint8_t head[4] = {0xFF, s.Code, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len & 0xFF)};
    Out.WriteBuffer(head, 4);
    if (!s.Payload.empty()) Out.WriteBuffer(s.Payload.data(), static_cast<int64_t>(s.Payload.size()));
  }
  Out.WriteBuffer(d.data() + p, static_cast<int64_t>(d.size() - p));
  return true;
}

// Returns an empty text when the thumbnail was rebuilt or nothing had to be done, else a message
// for the user. No exception leaves it. Without bForce only an empty thumbnail or one of a clearly
// different shape is replaced, and a file without an EXIF thumbnail is left alone.
std::string TB_RebuildExifThumbnail(const std::string& FileName, bool bForce) {
  try {
    TPixoIO io;
    io.ParamsFromFile(FileName);
    TIOParamsVals* p = io.Params();
    if (!p->EXIF_HasEXIFData() || !p->EXIF_Bitmap() || p->Width() <= 0 || p->Height() <= 0) return "";
    TPxBitmap* old = p->EXIF_Bitmap();
    const bool empty = old->IsEmpty();
    // Compares width by height. A picture of 4000 x 3000 has 1.33: a thumbnail of 160 x 120 fits,
    // while one of 160 x 160 has 1.0, differs by 0.33 and is rebuilt. A 3:2 picture with a 4:3
    // thumbnail differs by 0.17 and keeps it.
    const bool badAspect =
        !empty && std::fabs(static_cast<double>(old->Width()) / old->Height() -
                            static_cast<double>(p->Width()) / p->Height()) > 0.3;
    if (!(bForce || empty || badAspect)) return "";
    TPxBitmap pic;
    TPixoIO loader;
    loader.SetAttachedPxBitmap(&pic);
    loader.LoadFromFileAuto(FileName);
    if (loader.Aborting() || pic.IsEmpty()) return "The picture could not be read; its EXIF thumbnail was not rebuilt.";
    // The thumbnail is made from the stored picture: it takes the picture's orientation tag, unchanged.
    p->SetEXIF_Bitmap(ExifThumbnailOf(pic, std::max(old->Width(), old->Height())));
    if (!InjectJpegEXIF(io, FileName)) return "The file's segments could not be rewritten; it was left as it was.";
    return "";
  } catch (const std::exception& e) {
    return std::string("The EXIF thumbnail was not rebuilt: ") + e.what();
  } catch (...) {
    return "The EXIF thumbnail was not rebuilt.";
  }
}

// Scales to the largest size that fits the box with the shape kept: 4000 x 3000 in 100 x 100 gives
// 100 x 75. Smaller pictures are enlarged too. Sizes of 0 or less leave both values unchanged.
void TB_FitSize(int32_t& Width, int32_t& Height, int32_t BoxWidth, int32_t BoxHeight) {
  if (Width <= 0 || Height <= 0 || BoxWidth <= 0 || BoxHeight <= 0) return;
  const float r = static_cast<float>(Width) / static_cast<float>(Height);
  // The side that fills more of its box limits the scale, so it takes the box's full length and
  // the other follows from the ratio.
  if (static_cast<double>(Width) / BoxWidth >= static_cast<double>(Height) / BoxHeight) {
    Width = BoxWidth;
    Height = TB_Round(BoxWidth / static_cast<double>(r));
  } else {
    Height = BoxHeight;
    Width = TB_Round(BoxHeight * static_cast<double>(r));
  }
}

TColor TB_InvertColor(TColor Color) {
  const uint32_t r = 255 - (Color & 0xFF), g = 255 - ((Color >> 8) & 0xFF), b = 255 - ((Color >> 16) & 0xFF);
  return r | (g << 8) | (b << 16);
}

// Each setting bit stands for one caption line, so file name and date together, 1 + 2 = 3, give 2.
int32_t TB_CaptionLineCount(TTB_Thumb_CaptionsSettings Settings) {
  int32_t n = 0;
  for (int i = 0; i < 8; ++i)
    if (Settings & (1u << i)) ++n;
  return n;
}

// ---------------------------------------------------------------- names and files

std::string TB_MakeUniqueName(const std::string& FullFileName, int64_t Size, TDateTime Date) {
  return FullFileName + TB_FormatDateTimeFixed(Date) + std::to_string(Size);
}

// Returns the name itself when it is free, else the first free of "a_1.jpg", "a_2.jpg" and so on.
// The links themselves are looked at, not their targets, so a link that leads nowhere still counts
// as a taken name.
std::string TB_UniqueFileName(const std::string& FileName) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(FileName, ec))) return FileName;
  const std::string ext = TB_ExtractFileExt(FileName);
  const std::string base = FileName.substr(0, FileName.size() - ext.size());
  for (int64_t i = 1;; ++i) {
    const std::string n = base + "_" + std::to_string(i) + ext;
    if (!fs::exists(fs::symlink_status(n, ec))) return n;
  }
}

// The separator added is '/', whatever the name says. An empty folder stays empty, as "/" would
// turn a relative place into the root.
std::string TB_IncludeTrailingBackslash(const std::string& Folder) {
  if (Folder.empty() || Folder.back() == '/') return Folder;
  return Folder + "/";
}

// True only when this call made the file writable for its owner. A file that was writable already
// gives false, as does one that cannot be found or changed, so a caller can tell whether there is
// anything to set back.
bool TB_ClearReadOnly(const std::string& FileName) {
  struct stat st{};
  if (stat(FileName.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return false;
  return chmod(FileName.c_str(), st.st_mode | S_IWUSR) == 0;
}

void TB_AddUniquePath(const std::string& Text, TStringList& List) {
  for (int32_t i = 0; i < List.Count(); ++i)
    if (List.Strings(i) == Text) return;
  List.Add(Text);
}

// A null Source empties the Target.
void TB_CopyStrings(const TStringList* Source, TStringList* Target) {
  if (!Target) return;
  Target->Clear();
  if (Source)
    for (int32_t i = 0; i < Source->Count(); ++i) Target->Add(Source->Strings(i));
}

bool TB_ValidListIndex(int32_t Count, int32_t Index) { return Index >= 0 && Index < Count; }

// All four edges belong to the rectangle, the right and bottom ones included, so two rectangles
// that share an edge both contain the points on it.
bool TB_PointInRect(const TPoint& P, const TRect& R) {
  return P.X >= R.Left && P.X <= R.Right && P.Y >= R.Top && P.Y <= R.Bottom;
}

// Counts the position as done: in a range of 0 to 9, position 0 gives 10 and position 9 gives 100.
// The result is not limited, so a position outside the range gives less than 0 or more than 100.
// An empty range gives 0.
int32_t TB_Percent(int32_t Position, int32_t Minimum, int32_t Maximum) {
  if (Maximum < Minimum) return 0;
  if (Maximum == Minimum) return 100;
  return TB_Round((static_cast<double>(Position) - Minimum + 1) / (static_cast<double>(Maximum) - Minimum + 1) * 100);
}

bool TB_IsDigit(char C) { return C >= '0' && C <= '9'; }

int32_t TB_Sign(int64_t Value) { return Value > 0 ? 1 : (Value < 0 ? -1 : 0); }

// Fills Rec from the file system and returns false, with Rec untouched, when there is no such
// entry. The link itself is looked at first, so a broken link is still found and keeps its own
// size and time.
bool TB_FindEntry(const std::string& Path, TSearchRec& Rec) {
  std::string p = Path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st{};
  if (lstat(p.c_str(), &st) != 0) return false;
  Rec.Name = TB_ExtractFileName(p);
  Rec.Attr = 0;
  if (S_ISLNK(st.st_mode)) {
    Rec.Attr |= faSymLink;
    struct stat t{};
    // A link to a folder is shown as what it is, never entered as a folder.
    if (stat(p.c_str(), &t) == 0) st = t;
    if (S_ISDIR(st.st_mode)) Rec.Attr |= faDirectory;
  } else if (S_ISDIR(st.st_mode)) {
    Rec.Attr |= faDirectory;
  }
  if (!(st.st_mode & S_IWUSR)) Rec.Attr |= faReadOnly;
  if (!Rec.Name.empty() && Rec.Name[0] == '.' && Rec.Name != "." && Rec.Name != "..") Rec.Attr |= faHidden;
  Rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  Rec.Time = TB_FileTimeToDateTime(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
  return true;
}

// Links are followed, and whatever is not a folder counts as a file. A broken link does not exist
// here, although TB_FindEntry finds it.
bool TB_FileExists(const std::string& FileName) {
  struct stat st{};
  return stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool TB_DirectoryExists(const std::string& Folder) {
  struct stat st{};
  return !Folder.empty() && stat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends to List without clearing it. The names are sorted by their bytes, so capitals come
// before small letters. Subfolders and links to folders are skipped, and a missing folder adds
// nothing.
void TB_ListPictureFiles(TStringList& List, const std::string& Folder) {
  if (!TB_DirectoryExists(Folder)) return;
  const std::string f = TB_IncludeTrailingBackslash(Folder);
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(f, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2)) continue;
    const std::string name = it->path().filename().string();
    if (TB_ExtInList(TB_ExtractFileExt(name), TB_ReadableExt)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) List.Add(f + n);
}

// ---------------------------------------------------------------- EXIF values

namespace {
struct TExifName {
  int32_t Code;
  const char* Name;
};
template <size_t N>
std::string ExifName(const TExifName (&Table)[N], int32_t Value) {
  if (Value < 0) return std::string();
  for (const TExifName& e : Table)
    if (e.Code == Value) return e.Name;
  return std::to_string(Value);
}
}  // namespace

std::string TB_ExifFlashName(int32_t Value) {
  static const TExifName t[] = {
      {0x00, "No Flash"},
      {0x01, "Fired"},
      {0x05, "Fired, Return not detected"},
      {0x07, "Fired, Return detected"},
      {0x08, "On, Did not fire"},
      {0x09, "On, Fired"},
      {0x0d, "On, Return not detected"},
      {0x0f, "On, Return detected"},
      {0x10, "Off, Did not fire"},
      {0x14, "Off, Did not fire, Return not detected"},
      {0x18, "Auto, Did not fire"},
      {0x19, "Auto, Fired"},
      {0x1d, "Auto, Fired, Return not detected"},
      {0x1f, "Auto, Fired, Return detected"},
      {0x20, "No flash function"},
      {0x30, "Off, No flash function"},
      {0x41, "Fired, Red-eye reduction"},
      {0x45, "Fired, Red-eye reduction, Return not detected"},
      {0x47, "Fired, Red-eye reduction, Return detected"},
      {0x49, "On, Red-eye reduction"},
      {0x4d, "On, Red-eye reduction, Return not detected"},
      {0x4f, "On, Red-eye reduction, Return detected"},
      {0x50, "Off, Red-eye reduction"},
      {0x58, "Auto, Did not fire, Red-eye reduction"},
      {0x59, "Auto, Fired, Red-eye reduction"},
      {0x5d, "Auto, Fired, Red-eye reduction, Return not detected"},
      {0x5f, "Auto, Fired, Red-eye reduction, Return detected"},
  };
  return ExifName(t, Value);
}

std::string TB_ExifMeteringModeName(int32_t Value) {
  static const TExifName t[] = {{0, "Unknown"}, {1, "Average"},          {2, "Center-weighted average"},
                                {3, "Spot"},    {4, "Multi-spot"},       {5, "Multi-segment"},
                                {6, "Partial"}, {255, "Other"}};
  return ExifName(t, Value);
}

std::string TB_ExifLightSourceName(int32_t Value) {
  static const TExifName t[] = {{0, "Unknown"},
                                {1, "Daylight"},
                                {2, "Fluorescent"},
                                {3, "Tungsten (Incandescent)"},
                                {4, "Flash"},
                                {9, "Fine Weather"},
                                {10, "Cloudy"},
                                {11, "Shade"},
                                {12, "Daylight Fluorescent"},
                                {13, "Day White Fluorescent"},
                                {14, "Cool White Fluorescent"},
                                {15, "White Fluorescent"},
                                {16, "Warm White Fluorescent"},
                                {17, "Standard Light A"},
                                {18, "Standard Light B"},
                                {19, "Standard Light C"},
                                {20, "D55"},
                                {21, "D65"},
                                {22, "D75"},
                                {23, "D50"},
                                {24, "ISO Studio Tungsten"},
                                {255, "Other"}};
  return ExifName(t, Value);
}

std::string TB_ExifExposureProgramName(int32_t Value) {
  static const TExifName t[] = {{0, "Not Defined"},
                                {1, "Manual"},
                                {2, "Program AE"},
                                {3, "Aperture-priority AE"},
                                {4, "Shutter speed priority AE"},
                                {5, "Creative (Slow speed)"},
                                {6, "Action (High speed)"},
                                {7, "Portrait"},
                                {8, "Landscape"},
                                {9, "Bulb"}};
  return ExifName(t, Value);
}

// ---------------------------------------------------------------- picture texts

namespace {
std::string Trimmed(const std::string& S) {
  const size_t b = S.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  return S.substr(b, S.find_last_not_of(" \t\r\n") - b + 1);
}
}  // namespace

// Reads creator, title and description out of an XMP packet. Only the rdf:li entries inside these
// properties are taken, so text placed directly in a property is passed over. When the XML breaks
// off with an error, what was read until then is kept.
void TB_XmpDublinCore(const std::string& Xmp, std::string& Creator, std::string& Title, std::string& Description) {
  Creator.clear();
  Title.clear();
  Description.clear();
  static const QString kDC = QStringLiteral("http://purl.org/dc/elements/1.1/");
  static const QString kRDF = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
  static const QString kXML = QStringLiteral("http://www.w3.org/XML/1998/namespace");
  // The reader works on Xmp's own bytes without copying them, which holds because it does not
  // outlive this call.
  QXmlStreamReader r(QByteArray::fromRawData(Xmp.data(), static_cast<qsizetype>(Xmp.size())));
  std::string* target = nullptr;  // the property being read
  bool list = false, haveDefault = false;
  while (!r.atEnd() && !r.hasError()) {
    r.readNext();
    if (r.isStartElement() && r.namespaceUri() == kDC) {
      const QStringView n = r.name();
      target = n == u"creator" ? &Creator : n == u"title" ? &Title : n == u"description" ? &Description : nullptr;
      list = n == u"creator";
      haveDefault = false;
    } else if (r.isEndElement() && r.namespaceUri() == kDC) {
      target = nullptr;
    } else if (target && r.isStartElement() && r.namespaceUri() == kRDF && r.name() == u"li") {
      const bool isDefault = r.attributes().value(kXML, QStringLiteral("lang")) == u"x-default";
      // Reads up to the end of the entry, text of nested elements included, so the loop goes on
      // behind it.
      const std::string text = Trimmed(r.readElementText(QXmlStreamReader::IncludeChildElements).toStdString());
      if (text.empty()) continue;
      if (list) {
        // The creators of a list, in their order.
        *target += (target->empty() ? "" : "; ") + text;
      } else if (target->empty() || (isDefault && !haveDefault)) {
        // A language alternative: the default entry, else the first.
        *target = text;
        haveDefault = isDefault;
      }
    }
  }
}

void TB_PictureTexts(const TIOParamsVals& P, std::string& Author, std::string& Title, std::string& Comment) {
  // The Windows texts first (the form writes those), then the standard EXIF fields, then XMP's.
  std::string xCreator, xTitle, xDescription;
  if (!P.XMP_Info().empty()) TB_XmpDublinCore(P.XMP_Info(), xCreator, xTitle, xDescription);
  // Picks the first candidate that is more than blanks and returns it with its blanks as they
  // were. If none has text, the result is empty.
  auto first = [](std::initializer_list<std::string> Candidates) {
    for (const std::string& c : Candidates)
      if (!Trimmed(c).empty()) return c;
    return std::string();
  };
  Author = first({P.EXIF_XPAuthor(), P.EXIF_Artist(), xCreator});
  Title = first({P.EXIF_XPTitle(), P.EXIF_ImageDescription(), xTitle});
  Comment = first({P.EXIF_XPComment(), P.EXIF_UserComment(), xDescription});
}
