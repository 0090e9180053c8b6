/*
 * Collects helpers for EXIF data, numbers in text, C strings and frames. Dates share one day
 * count: DayNumber turns a calendar date into days, DateFromDays reverses it, and kDay18991230
 * shifts between that count and date-time values. The text-to-number functions end in
 * ParseWithSeparator; the wide and UTF-8 forms first reduce their text to ASCII and then use
 * PxStrToFloatDefA, which tries twice. Both frame functions set up the pen before Frame draws the
 * lines.
 */
#include "PxEXIF.h"

#include "PxBitmap.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t kFindWindow = 131072;

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, since it indexes the table unchecked; PxTryEncodeDateTime tests it
// before calling.
int32_t DaysInMonth(int32_t y, int32_t m) {
  static const int32_t d[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : d[m - 1];
}

// Days from 1 January of year 1 (day 1) to the given date, proleptic Gregorian.
int64_t DayNumber(int32_t y, int32_t m, int32_t d) {
  int64_t n = 0;
  const int64_t py = y - 1;
  n = py * 365 + py / 4 - py / 100 + py / 400;
  for (int32_t i = 1; i < m; ++i) n += DaysInMonth(y, i);
  return n + d;
}

// This is 693594. 1 January 1900 has day number 693596 and so becomes date-time 2.
const int64_t kDay18991230 = DayNumber(1899, 12, 30);

// Counts years from March, which puts the leap day at the end of the year, in eras of 400 years or
// 146097 days. Within an era, yoe is the year, doy the day and mp the month, with 0 for March. Day
// number 1 gives z = 306, yoe = 0, mp = 10, and so 1 January of year 1.
void DateFromDays(int64_t DayNum, int32_t& y, int32_t& m, int32_t& d) {
  // Civil date from day numbers (days since 1 January of year 1 = 1).
  int64_t z = DayNum - 1 + 306;  // shift to 1 March of year 0
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// Refuses signs and spaces. The caller must make sure that Pos + Len lies within the text.
bool Digits(const std::string& s, size_t Pos, size_t Len, int32_t& Value) {
  Value = 0;
  for (size_t i = Pos; i < Pos + Len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    Value = Value * 10 + (s[i] - '0');
  }
  return true;
}

char LocaleDecimalSeparator() {
  const lconv* lc = std::localeconv();
  return lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
}

// The whole text (spaces around it allowed) as a number whose decimal separator is Sep.
bool ParseWithSeparator(std::string s, char Sep, long double& Value) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  if (Sep != '.') {
    // A point is refused when the locale uses another separator; PxStrToFloatDefA then retries
    // with the two exchanged.
    if (s.find('.') != std::string::npos) return false;
    for (char& c : s)
      if (c == Sep) c = '.';
  }
  // from_chars accepts no leading plus sign.
  if (s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  // Keeps out words such as "inf" and "nan", which from_chars would accept.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) return false;
  double d = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  Value = d;
  return true;
}

}  // namespace

bool PxIsEXIFHeader(const void* Buffer, int32_t Length) {
  if (!Buffer || Length < 5) return false;
  // The fifth byte compared is the terminating zero, so "Exif2" is refused.
  return std::memcmp(Buffer, "Exif\0", 5) == 0;
}

int64_t PxFindTIFFHeader(TStream& Stream) {
  const int64_t pos = Stream.Position();
  const int64_t size = Stream.Size();
  std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(0, std::min(kFindWindow, size - pos))));
  const int32_t got = buf.empty() ? 0 : Stream.Read(buf.data(), static_cast<int32_t>(buf.size()));
  // Restored before the scan, so both ways out leave the stream where it was.
  Stream.SetPosition(pos);
  for (int64_t i = 0; i + 8 <= got; ++i) {
    const uint8_t* p = buf.data() + i;
    uint32_t ver, ifd;
    if (p[0] == 'M' && p[1] == 'M') {
      ver = (uint32_t(p[2]) << 8) | p[3];
      ifd = (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
    } else if (p[0] == 'I' && p[1] == 'I') {
      ver = uint32_t(p[2]) | (uint32_t(p[3]) << 8);
      ifd = uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
    } else {
      continue;
    }
    // The directory offset must also lie below the stream size, which weeds out chance matches of
    // the letters. 49 49 2A 00 08 00 00 00 gives ver 42 and ifd 8.
    if ((ver == 42 || ver == 0x4F52 || ver == 0x5352) && int64_t(ifd) < size) return i;
  }
  return -1;
}

// Noon on 1 January 1900 gives 2.5, and 06:00 on 29 December 1899 gives -1.25. Value is left
// untouched on failure.
bool PxTryEncodeDateTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute,
                         int32_t Second, TDateTime& Value) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59) return false;
  const double date = static_cast<double>(DayNumber(Year, Month, Day) - kDay18991230);
  const double time = (Hour * 3600.0 + Minute * 60.0 + Second) / 86400.0;
  // Dates before the epoch keep the time as a positive fraction away from zero.
  Value = date < 0 ? date - time : date + time;
  return true;
}

TDateTime PxEXIFDateToDateTime(const std::string& Text) {
  // The last field ends at character 19; text after it is ignored. "0000:00:00 00:00:00" passes
  // the digit tests but is refused for its year.
  if (Text.size() < 19) return 0;
  int32_t y, mo, d, h, mi, s;
  if (!Digits(Text, 0, 4, y) || !Digits(Text, 5, 2, mo) || !Digits(Text, 8, 2, d) || !Digits(Text, 11, 2, h) ||
      !Digits(Text, 14, 2, mi) || !Digits(Text, 17, 2, s))
    return 0;
  TDateTime v = 0;
  return PxTryEncodeDateTime(y, mo, d, h, mi, s, v) ? v : 0;
}

double PxEncodeDate(int32_t Year, int32_t Month, int32_t Day) {
  return static_cast<double>(DayNumber(Year, Month, Day) - kDay18991230);
}

void PxDecodeDateTime(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour, int32_t& Min,
                      int32_t& Sec, int32_t& MSec) {
  int64_t days = static_cast<int64_t>(std::trunc(Value));
  int64_t ms = static_cast<int64_t>(std::nearbyint(std::fabs(Value - std::trunc(Value)) * 86400000.0));
  // Rounding can reach a full day, which must carry over: 2.9999999999 rounds to 86400000 ms and
  // becomes day 3 at 00:00 instead of hour 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += Value < 0 ? -1 : 1;
  }
  DateFromDays(days + kDay18991230, Year, Month, Day);
  Hour = static_cast<int32_t>(ms / 3600000);
  Min = static_cast<int32_t>(ms / 60000 % 60);
  Sec = static_cast<int32_t>(ms / 1000 % 60);
  MSec = static_cast<int32_t>(ms % 1000);
}

std::string PxDateTimeToEXIFDate(TDateTime Value) {
  if (Value == 0 || !std::isfinite(Value)) return std::string();
  int32_t y, m, d, h, mi, s, ms;
  PxDecodeDateTime(Value, y, m, d, h, mi, s, ms);
  char buf[64];
  // Milliseconds are dropped, not rounded, so 12:00:00.900 is written as 12:00:00.
  std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", y, m, d, h, mi, s);
  return buf;
}

bool PxTextToFloat(const char* Text, long double& Value, TFloatValue) {
  if (!Text) return false;
  return ParseWithSeparator(Text, LocaleDecimalSeparator(), Value);
}

// The retry changes the first comma, or the first point if there is no comma. With a point as the
// locale's separator "1,5" gives 1.5, while "1,234.5" becomes "1.234.5" and yields Default.
long double PxStrToFloatDefA(const std::string& Text, long double Default) {
  long double v = 0;
  if (PxTextToFloat(Text.c_str(), v, fvExtended)) return v;
  std::string t = Text;
  const size_t comma = t.find(',');
  if (comma != std::string::npos) {
    t[comma] = '.';
  } else {
    const size_t dot = t.find('.');
    if (dot != std::string::npos) t[dot] = ',';
  }
  if (PxTextToFloat(t.c_str(), v, fvExtended)) return v;
  return Default;
}

long double PxStrToFloatDefW(const std::u16string& Text, long double Default) {
  // Only the ASCII characters of a number matter; anything else becomes "?" as in a code page.
  std::string s;
  // The "?" makes the parse fail, so text with a non-ASCII character yields Default.
  for (char16_t c : Text) s += c < 128 ? static_cast<char>(c) : '?';
  return PxStrToFloatDefA(s, Default);
}

long double PxStrToFloatDefU(const std::string& Text, long double Default) {
  std::string s;
  for (unsigned char c : Text) {
    if (c < 128) s += static_cast<char>(c);
    else if ((c & 0xC0) != 0x80) s += '?';  // one "?" per non-ASCII character
  }
  return PxStrToFloatDefA(s, Default);
}

int32_t PxGetWinVersion() { return 10; }

size_t PxStrLen(const char* Str) { return Str ? std::strlen(Str) : 0; }

char* PxStrCopy(char* Dest, const char* Source) { return std::strcpy(Dest, Source); }

// Dest needs room for Source.size() + 1 bytes, as the terminating zero is copied too.
char* PxStrPCopy(char* Dest, const std::string& Source) {
  std::memcpy(Dest, Source.c_str(), Source.size() + 1);
  return Dest;
}

// The ranges may overlap. No terminating zero is added.
char* PxStrMove(char* Dest, const char* Source, size_t Count) {
  std::memmove(Dest, Source, Count);
  return Dest;
}

const char* PxStrScan(const char* Str, char Chr) { return Str ? std::strchr(Str, Chr) : nullptr; }

const char* PxStrRScan(const char* Str, char Chr) { return Str ? std::strrchr(Str, Chr) : nullptr; }

namespace {

// Both strokes start at the bottom left corner: the first runs up and then right, the second right
// and then up. The pen keeps Color2 afterwards.
void Frame(TCanvas* C, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color1, TColor Color2) {
  C->Pen()->SetColor(Color1);
  C->MoveTo(x1, y2);
  C->LineTo(x1, y1);
  C->LineTo(x2, y1);
  C->Pen()->SetColor(Color2);
  C->MoveTo(x1, y2);
  C->LineTo(x2, y2);
  C->LineTo(x2, y1);
}

}  // namespace

void PxDraw3DFrame(TCanvas* Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color1, TColor Color2) {
  if (!Canvas) return;
  Canvas->Pen()->SetMode(pmCopy);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetWidth(1);
  Frame(Canvas, x1, y1, x2, y2, Color1, Color2);
}

void PxDraw3DFramePx(TPxCanvas* Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color1, TColor Color2) {
  if (!Canvas || !Canvas->Canvas()) return;
  TCanvas* c = Canvas->Canvas();
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetStyle(psSolid);
  Frame(c, x1, y1, x2, y2, Color1, Color2);
}
