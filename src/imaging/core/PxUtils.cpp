/*
 * Gathers free routines for number and text conversion, name tests, memory blocks, XMP payloads,
 * sorting by callback, and clipboard and system queries. Both float-to-text routines pass through
 * ToDecimal, which rounds on decimal digits, and FixedText, which lays those digits out.
 * Case-insensitive tests fold their text with PxAnsiUpperCase or PxAnsiLowerCase first. State
 * outlives a call in three places: the atomic decimal separator, the table of format identifiers
 * behind its mutex, and the dialog font held by the global settings. A block from PxAutoAlloc must
 * go back through PxAutoFree, since its address is not the one the heap gave out.
 */
#include "PxUtils.h"

#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QString>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>

#include "PxSettings.h"
#include "platform/CodePage.h"

// ---------------------------------------------------------------- Windows-1252

std::string PxAnsiToUTF8(const std::string& Bytes) { return Cp1252ToUtf8(Bytes); }

std::string PxUTF8ToAnsi(const std::string& Text) { return Utf8ToCp1252(Text); }

// ---------------------------------------------------------------- decimal digits

namespace {

// 0 means not chosen yet; the first PxGetDecimalSeparator then takes the locale's. Storing 0
// brings that state back.
std::atomic<char> gDecimalSeparator{0};

// Significant decimal digits of |v| (no leading zero) and the power of ten of the first digit,
// rounded half away from zero at Sig digits (or at Frac digits after the point when Frac >= 0)
// from the value's 18-digit expansion, as the platform's float texts round.
struct TDecimal {
  std::string Digits;  // empty for zero
  int32_t Exp = 0;
};

// Sig counts only while Frac is negative. A value that rounds to nothing comes back with empty
// Digits, which callers use to leave out the minus sign.
TDecimal ToDecimal(double v, int32_t Sig, int32_t Frac) {
  TDecimal d;
  v = std::fabs(v);
  if (v == 0) return d;
  char buf[64];
  // 17 digits after the point plus the one before it give the 18 digits that rounding works on.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 17);
  const std::string s(buf, res.ptr);
  const size_t e = s.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  int32_t exp = std::atoi(s.c_str() + e + 1);
  // Digits to keep, counted from the first significant one. 12.345 has exponent 1, so Frac 2 keeps
  // 1 + 1 + 2 = 4 digits: 1234, with the next digit deciding the rounding.
  int32_t keep = Frac >= 0 ? exp + 1 + Frac : Sig;
  // At exactly 0 the first digit still decides: with Frac 0, 0.7 rounds up to 1 while 0.4 becomes
  // zero. Below 0 even the first digit lies too far right to matter.
  if (keep < 0) return d;  // rounds to zero
  if (keep < static_cast<int32_t>(digits.size())) {
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      int32_t i = keep - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<size_t>(i)];
      } else {
        // The carry ran past the first digit, so the number gains a place. 9.996 with Frac 2 keeps
        // 999, which turns into 000, then 1000 with exponent 1, and is laid out as 10.00.
        digits.insert(digits.begin(), '1');
        ++exp;
        if (Frac < 0) digits.pop_back();
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Nothing but zeros was left, so the default zero is returned rather than an exponent without
  // digits.
  if (digits.empty()) return d;
  d.Digits = digits;
  d.Exp = exp;
  return d;
}

// The digits laid out without exponent with Frac digits after Sep (Frac < 0: as many as needed).
std::string FixedText(const TDecimal& d, int32_t Frac, char Sep) {
  std::string ip, fp;
  const auto nd = static_cast<int32_t>(d.Digits.size());
  if (d.Digits.empty()) {
    ip = "0";
  } else if (d.Exp >= 0) {
    // Pads with zeros when the digits end before the point: digits "12" with Exp 3 give "1200".
    for (int32_t i = 0; i <= d.Exp; ++i) ip += i < nd ? d.Digits[static_cast<size_t>(i)] : '0';
    for (int32_t i = d.Exp + 1; i < nd; ++i) fp += d.Digits[static_cast<size_t>(i)];
  } else {
    ip = "0";
    // Exp -3 with digits "5" needs two zeros after the point, giving "0.005".
    fp.assign(static_cast<size_t>(-d.Exp - 1), '0');
    fp += d.Digits;
  }
  if (Frac >= 0) {
    if (static_cast<int32_t>(fp.size()) < Frac) fp.append(static_cast<size_t>(Frac) - fp.size(), '0');
    fp.resize(static_cast<size_t>(Frac));
  }
  return fp.empty() ? ip : ip + Sep + fp;
}

}  // namespace

char PxGetDecimalSeparator() {
  char c = gDecimalSeparator.load();
  if (c == 0) {
    const QString p = QLocale::system().decimalPoint();
    // The separator is a single char, so a locale point that is longer or outside ASCII falls back
    // to ".".
    c = (p.size() == 1 && p[0].unicode() < 0x80) ? static_cast<char>(p[0].unicode()) : '.';
    char expected = 0;
    // If another thread stored a separator meanwhile, that one wins and is returned, so a value
    // set by PxSetDecimalSeparator is not overwritten by the locale's.
    if (!gDecimalSeparator.compare_exchange_strong(expected, c)) c = expected;
  }
  return c;
}

void PxSetDecimalSeparator(char Value) { gDecimalSeparator.store(Value); }

std::string PxFloatToStrPoint(double Value) {
  const char sep = PxGetDecimalSeparator();
  std::string s;
  if (std::isnan(Value)) {
    s = "NAN";
  } else if (std::isinf(Value)) {
    s = Value < 0 ? "-INF" : "INF";
  } else {
    const TDecimal d = ToDecimal(Value, 15, -1);
    // 0.00001 has exponent -5 and stays in plain form, 0.0000015 becomes "1.5E-6", and 1e15
    // becomes "1E15".
    if (!d.Digits.empty() && (d.Exp < -5 || d.Exp >= 15)) {
      s = d.Digits.substr(0, 1);
      if (d.Digits.size() > 1) s += sep + d.Digits.substr(1);
      s += "E" + std::to_string(d.Exp);
    } else {
      s = FixedText(d, -1, sep);
    }
    // A zero has no digits and gets no sign, so negative zero reads "0".
    if (Value < 0 && !d.Digits.empty()) s.insert(s.begin(), '-');
  }
  for (char& c : s)
    if (c == ',' || c == sep) c = '.';
  return s;
}

std::string PxFloatToStrDecimals(double Value, int32_t Decimals, bool StripZeros) {
  if (Decimals < 0) Decimals = 0;
  std::string s;
  if (std::isnan(Value)) {
    s = "NAN";
  } else if (std::isinf(Value)) {
    s = Value < 0 ? "-INF" : "INF";
  } else {
    const TDecimal d = ToDecimal(Value, 0, Decimals);
    s = FixedText(d, Decimals, PxGetDecimalSeparator());
    // A negative value that rounds away loses its sign: -0.001 with two decimals gives "0.00".
    if (Value < 0 && !d.Digits.empty()) s.insert(s.begin(), '-');
  }
  // The test for "." keeps whole numbers intact: "100" must not shrink to "1".
  if (StripZeros && s.find('.') != std::string::npos)
    while (!s.empty() && s.back() == '0') s.pop_back();
  // "2.00" has become "2." by now and ends as "2".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Whole, tiny and huge values are settled first; the rest goes through a continued fraction whose
// denominators grow until the error is below Tolerance. The sign is taken off at the start and put
// back on the numerator, so the denominator is always positive.
void PxFloatToRational(double Value, double Tolerance, int32_t& Numerator, int32_t& Denominator) {
  constexpr double kMax = 2147483647.0;
  if (std::isnan(Value)) {
    Numerator = 0;
    Denominator = 1;
    return;
  }
  const int32_t sign = Value < 0 ? -1 : 1;
  const double v = std::fabs(Value);
  // Infinity equals its own truncation, so it lands here too and saturates. Past this point v has
  // a fractional part, which the first reciprocal below needs.
  if (v == std::trunc(v)) {
    // A whole number beyond the 32-bit range saturates instead of wrapping.
    Numerator = sign * static_cast<int32_t>(std::min(v, kMax));
    Denominator = 1;
    return;
  }
  if (v < 1e-19) {
    Numerator = sign;
    Denominator = 999999999;
    return;
  }
  if (v > 1e19) {
    Numerator = sign * 999999999;
    Denominator = 1;
    return;
  }
  // Continued fraction; the terms stay in doubles, and the expansion stops at the last fraction
  // whose terms still fit 32 bits.
  double z = v, den = 1, prev = 0;
  double num = std::trunc(v + 0.5);
  // The rounded whole number over 1 is the answer if the very first step already leaves the 32-bit
  // range.
  double bestNum = std::min(num, kMax), bestDen = 1;
  for (;;) {
    // For 0.75, z is 1.33 and den 1 * 1 + 0 = 1, giving 1/1; then z is about 3 and den 3 * 1 + 1 =
    // 4, giving 3/4. The numerator needs no recurrence of its own, as it is v * den rounded.
    z = 1 / (z - std::trunc(z));
    const double nd = std::trunc(z) * den + prev;
    prev = den;
    den = nd;
    num = std::trunc(v * den + 0.5);
    // Tested before the fraction is recorded, so the casts to int32_t at the end cannot overflow.
    if (den > kMax || num > kMax || !std::isfinite(z)) break;
    bestNum = num;
    bestDen = den;
    // A whole z has no fraction left, and the next reciprocal would divide by zero.
    if (std::fabs(v - num / den) < Tolerance || z == std::trunc(z)) break;
  }
  Numerator = sign * static_cast<int32_t>(bestNum);
  Denominator = static_cast<int32_t>(bestDen);
}

std::string PxRemoveControlCharsU(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    // Taken as unsigned, the bytes of a multi-byte UTF-8 character are 128 or more and are kept; a
    // signed char would make them negative and drop them.
    const auto b = static_cast<uint8_t>(c);
    if (b > 31 && b != 127) out += c;
  }
  return out;
}

bool PxStrToBool(const std::string& Text) {
  const std::string u = PxAnsiUpperCase(Text);
  return u == "1" || u == "TRUE" || u == "T";
}

int32_t PxGetURLType(const std::string& Text) {
  const std::string l = PxAnsiLowerCase(Text);
  if (l.rfind("http://", 0) == 0) return 1;
  // Cannot be caught by the test above, whose fifth character must be ":".
  if (l.rfind("https://", 0) == 0) return 2;
  if (l.rfind("ftp://", 0) == 0) return 3;
  return 0;
}

// ---------------------------------------------------------------- "Ansi" string routines

std::string PxAnsiTrim(const std::string& Text) {
  // Blanks and control bytes up to 32 go from both ends. In a text of nothing else b reaches e,
  // and the result is empty.
  size_t b = 0, e = Text.size();
  while (b < e && static_cast<uint8_t>(Text[b]) <= ' ') ++b;
  while (e > b && static_cast<uint8_t>(Text[e - 1]) <= ' ') --e;
  return Text.substr(b, e - b);
}

// Going through QString folds letters outside ASCII as well. The length can change ("ß" becomes
// "SS"), so byte positions in the result do not fit the original text.
std::string PxAnsiUpperCase(const std::string& Text) {
  return QString::fromStdString(Text).toUpper().toStdString();
}

std::string PxAnsiLowerCase(const std::string& Text) {
  return QString::fromStdString(Text).toLower().toStdString();
}

std::string PxAnsiIntToStr(int32_t Value) { return std::to_string(Value); }

int32_t PxAnsiStrToIntDef(const std::string& Text, int32_t Default) {
  // Leading blanks, a sign, decimal digits or "$"/"0x"/"x" hexadecimal; nothing may follow.
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool neg = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) neg = Text[i++] == '-';
  int base = 10;
  if (i < Text.size() && Text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < Text.size() && (Text[i] == 'x' || Text[i] == 'X')) {
    base = 16;
    ++i;
  }
  // A text that is empty or stops after its sign or prefix, such as "-" or "$", is no number.
  if (i >= Text.size()) return Default;
  uint64_t v = 0;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return Default;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked at each digit, so v is at most 32 bits before the next multiplication and the 64-bit
    // value never wraps, however long the text.
    if (v > 0xFFFFFFFFull) return Default;
  }
  if (base == 16) {  // hexadecimal texts cover the full 32 bits
    // "$FFFFFFFF" therefore gives -1, where the decimal text "4294967295" gives Default.
    const auto r = static_cast<int32_t>(static_cast<uint32_t>(v));
    // Negated as unsigned, because the lowest int32_t has no positive counterpart and negating it
    // as signed would overflow.
    return neg ? static_cast<int32_t>(0u - static_cast<uint32_t>(r)) : r;
  }
  // The negative side reaches one further, so "-2147483648" is accepted while "2147483648" is not.
  if (neg) return v > 2147483648ull ? Default : static_cast<int32_t>(-static_cast<int64_t>(v));
  return v > 2147483647ull ? Default : static_cast<int32_t>(v);
}

std::string PxAnsiCopy(const std::string& Text, int32_t Start, int32_t Count) {
  // A Start below 1 is moved up without shortening Count: Start -3 with Count 2 still gives the
  // first two characters.
  if (Start < 1) Start = 1;
  if (Count <= 0) return std::string();
  // Positions count UTF-16 units, not UTF-8 bytes, the same as in PxAnsiPos, so a position found
  // there can be passed here.
  const QString s = QString::fromStdString(Text);
  if (Start > s.size()) return std::string();
  return s.mid(Start - 1, Count).toStdString();
}

std::string PxAnsiIntToHex(int32_t Value, int32_t Digits) {
  char buf[16];
  // Negative values show their 32-bit pattern: -1 gives "FFFFFFFF". Digits only pads, so 255 with
  // Digits 4 gives "00FF", and longer texts are not cut.
  std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(Value));
  std::string s = buf;
  if (static_cast<int32_t>(s.size()) < Digits) s.insert(0, static_cast<size_t>(Digits) - s.size(), '0');
  return s;
}

int32_t PxAnsiPos(const std::string& SubStr, const std::string& Text) {
  // indexOf would find an empty text at 0, which would come out as position 1.
  if (SubStr.empty()) return 0;
  // indexOf answers -1 when nothing is found, so adding 1 gives both the 1-based position and the
  // 0 for absent.
  return static_cast<int32_t>(QString::fromStdString(Text).indexOf(QString::fromStdString(SubStr))) + 1;
}

std::unique_ptr<char[]> PxStrNew(const char* Text) {
  if (Text == nullptr) return nullptr;
  const size_t n = std::strlen(Text);
  auto p = std::make_unique<char[]>(n + 1);
  std::memcpy(p.get(), Text, n + 1);
  return p;
}

// ---------------------------------------------------------------- file names

std::string PxExtractFileExt(const std::string& FileName, bool WithDot) {
  const std::string name = PxAnsiLowerCase(FileName);
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder: "/a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return name.substr(WithDot ? dot : dot + 1);
}

bool PxIsExtensionInList(const std::string& Extension, const std::string& List) {
  std::string ext = PxAnsiLowerCase(Extension);
  if (ext.empty() || ext[0] != '.') ext.insert(ext.begin(), '.');
  // A lone "." names no extension and must not count as a match.
  if (ext.size() < 2) return false;
  // The closing ";" on both sides forces a match up to the end of an entry: ".jp;" is not found in
  // "*.jpg;", though ".jp" would be. The added one also lets the last entry match.
  return (PxAnsiLowerCase(List) + ";").find(ext + ";") != std::string::npos;
}

// Both addresses must have 16 readable bytes; null is not checked.
bool PxEqualGUID(const void* A, const void* B) { return std::memcmp(A, B, 16) == 0; }

// ---------------------------------------------------------------- memory

namespace {

// The marker sits at the block's start; the caller's bytes begin one alignment unit later, so
// pixel rows of 16-bit and float samples stay aligned.
constexpr int64_t kAutoHeader = 16;
constexpr int64_t kAutoHeapLimit = 1048576;

}  // namespace

void* PxAutoAlloc(int64_t Size) {
  // The second test keeps the sum with the header from overflowing.
  if (Size < 0 || Size > std::numeric_limits<int64_t>::max() - kAutoHeader) return nullptr;
  const auto total = static_cast<size_t>(Size + kAutoHeader);
  uint8_t* block = nullptr;
  uint8_t marker = 1;
  if (Size < kAutoHeapLimit) {
    block = static_cast<uint8_t*>(std::malloc(total));
    marker = 0;
  }
  // Reached for sizes from the limit on, and also when malloc failed for a smaller one, which gets
  // a second try here.
  if (block == nullptr) {
    block = static_cast<uint8_t*>(std::calloc(1, total));
    marker = 1;
  }
  if (block == nullptr) return nullptr;
  block[0] = marker;
  // Size 0 also gives a non-null address, so nullptr means only a refused size or no memory.
  return block + kAutoHeader;
}

void PxAutoFree(void*& P) {
  if (P == nullptr) return;
  // Steps back over the header to the address the heap returned. malloc and calloc blocks are
  // released alike, so the block's size need not be known.
  std::free(static_cast<uint8_t*>(P) - kAutoHeader);
  P = nullptr;
}

void* PxGlobalAllocZero(int64_t Size) {
  if (Size < 0) return nullptr;
  // Size 0 asks for one byte, because calloc may answer a zero size with nullptr, which would look
  // like a failure.
  return std::calloc(1, static_cast<size_t>(std::max<int64_t>(Size, 1)));
}

// Fits blocks from PxGlobalAllocZero and PxGetMemOrNil, whose addresses come straight from the
// heap.
void PxGlobalFreeNil(void*& P) {
  std::free(P);
  P = nullptr;
}

void PxGetMemOrNil(void*& P, int64_t Size) {
  // The former P is overwritten without being freed, so a block it still holds must be released
  // first. The new bytes are not cleared.
  P = Size < 0 ? nullptr : std::malloc(static_cast<size_t>(std::max<int64_t>(Size, 1)));
}

// ---------------------------------------------------------------- XMP packets

namespace {

const char kXMPNamespace[] = "http://ns.adobe.com/xap/1.0/";  // 28 characters and the zero

}  // namespace

const uint8_t* PxFindXMPData(const uint8_t* Payload, int32_t Length) {
  // 30 is the identifier's 29 bytes with its zero plus one byte of packet. Only the first 24
  // characters, up to "/xap/", are compared, so the version part after them may differ.
  if (Payload == nullptr || Length < 30 || std::memcmp(Payload, kXMPNamespace, 24) != 0) return nullptr;
  const void* zero = std::memchr(Payload, 0, static_cast<size_t>(Length));
  // The result points into Payload and lives no longer than it does. When the zero is the last
  // byte, it is the end of the payload and must not be read.
  return zero ? static_cast<const uint8_t*>(zero) + 1 : nullptr;
}

bool PxLoadXMPFromBuffer(const uint8_t* Payload, int32_t Length, std::string& XMPInfo) {
  const uint8_t* p = PxFindXMPData(Payload, Length);
  if (p == nullptr) return false;
  // The length is what remains after the identifier: a payload of 129 bytes with the 29-byte
  // identifier leaves 100.
  XMPInfo.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(Payload + Length - p));
  return true;
}

void PxSaveXMPToBuffer(const std::string& XMPInfo, std::vector<uint8_t>& Buffer, int32_t& Length) {
  // sizeof counts the terminating zero, which PxFindXMPData looks for to find where the packet
  // starts.
  Buffer.assign(kXMPNamespace, kXMPNamespace + sizeof kXMPNamespace);
  Buffer.insert(Buffer.end(), XMPInfo.begin(), XMPInfo.end());
  Length = static_cast<int32_t>(Buffer.size());
}

// ---------------------------------------------------------------- palettes

void PxSetGrayscalePalette(TBitmap& Bitmap) {
  // Only the entries the bitmap's colour table has (2, 16 or 256) are set.
  auto& pal = Bitmap.Palette();
  for (size_t i = 0; i < pal.size() && i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    pal[i] = TRGBQuad{v, v, v, 0};
  }
  Bitmap.Changed();
}

bool PxIsGrayscalePalette(const TBitmap& Bitmap) {
  const auto& pal = Bitmap.Palette();
  // The reserved byte is not looked at, and a bitmap with an empty colour table passes.
  for (size_t i = 0; i < pal.size(); ++i)
    if (pal[i].rgbRed != i || pal[i].rgbGreen != i || pal[i].rgbBlue != i) return false;
  return true;
}

// ---------------------------------------------------------------- sorting

namespace {

// Sorts L..R in place, knowing the items only by index. The left part is sorted by recursion, and
// the right part by the next turn of the outer loop.
void QuickSortRange(int32_t L, int32_t R, const TPxQuickSortSwap& Swap, const TPxQuickSortCompare& Compare) {
  int32_t i;
  do {
    i = L;
    int32_t j = R;
    int32_t p = L + (R - L) / 2;
    // The scans have no bounds test and rely on Compare: an item compared with itself must give 0,
    // or they could run past the range.
    do {
      while (Compare(i, p) < 0) ++i;
      while (Compare(j, p) > 0) --j;
      if (i <= j) {
        // The pivot cannot be copied out, so p follows it when a swap moves it. With 3, 1, 2 the
        // pivot is the 1 at index 1; swapping indices 0 and 1 moves it to 0, and p must go along.
        if (i == p) p = j;
        else if (j == p) p = i;
        // i and j can be equal here, even for a list of one item, so Swap has to accept the same
        // index twice.
        Swap(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (L < j) QuickSortRange(L, j, Swap, Compare);
    L = i;
  } while (i < R);
}

}  // namespace

void PxQuickSort(int32_t Count, const TPxQuickSortSwap& Swap, const TPxQuickSortCompare& Compare) {
  if (Count > 0) QuickSortRange(0, Count - 1, Swap, Compare);
}

// ---------------------------------------------------------------- clipboard

namespace {

std::mutex gFormatLock;
std::map<std::string, uint32_t> gFormatIds;  // lower-cased name -> identifier

// Identifiers of named formats start at 0xC000, one per distinct name, as registered formats do.
uint32_t FormatId(const std::string& Name) {
  // Held over both lookup and insertion, so two threads asking for the same new name get one
  // identifier.
  std::lock_guard<std::mutex> lock(gFormatLock);
  const std::string key = PxAnsiLowerCase(Name);
  const auto it = gFormatIds.find(key);
  if (it != gFormatIds.end()) return it->second;
  // Entries are never removed, so the table's size is the next free number: the first name gets
  // 0xC000, the second 0xC001.
  const auto id = static_cast<uint32_t>(0xC000 + gFormatIds.size());
  gFormatIds.emplace(key, id);
  return id;
}

QClipboard* Clipboard() {
  // The clipboard belongs to a GUI application; with no application or a console one, callers get
  // nullptr and treat it as having no formats.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return QGuiApplication::clipboard();
}

}  // namespace

bool PxOpenClipboard() { return Clipboard() != nullptr; }

std::unique_ptr<TStringList> PxGetClipboardFormats() {
  auto list = std::make_unique<TStringList>();
  if (QClipboard* cb = Clipboard()) {
    if (const QMimeData* data = cb->mimeData()) {
      for (const QString& f : data->formats()) {
        // Names are cut to 512 UTF-16 units before the identifier is made, so the identifier
        // belongs to the cut name.
        const std::string name = f.left(512).toStdString();
        // The identifier rides in the line's object slot, as a number, never a real object.
        list->AddObject(name, reinterpret_cast<TObject*>(static_cast<uintptr_t>(FormatId(name))));
      }
    }
  }
  return list;
}

uint32_t PxRegisterClipboardFormat(const std::string& Name) { return FormatId(Name); }

// Looks only at what the clipboard holds now: a name that was registered but is not on it gives 0.
uint32_t PxGetClipboardFormatByName(const std::string& Name) {
  const auto formats = PxGetClipboardFormats();
  const std::string want = PxAnsiLowerCase(Name);
  for (int32_t i = 0; i < formats->Count(); ++i)
    if (PxAnsiLowerCase(formats->Strings(i)) == want)
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(formats->Objects(i)));
  return 0;
}

// ---------------------------------------------------------------- system

int64_t PxGetMemorySize(bool Available) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (Available) {
    // MemAvailable counts reclaimable caches too, which the plain free-page count leaves out.
    std::ifstream f("/proc/meminfo");
    std::string key;
    int64_t kb = 0;
    std::string unit;
    // Reads a name, a number and a unit at a time. If the file is missing or stops fitting this
    // pattern before the wanted name, the page count below answers instead.
    while (f >> key >> kb >> unit)
      if (key == "MemAvailable:") return kb * 1024;
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    // sysconf gives -1 for a value it does not know, which ends as 0 here. Widening before the
    // product keeps it from overflowing where long has 32 bits.
    return pages > 0 && page > 0 ? int64_t(pages) * page : 0;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  return pages > 0 && page > 0 ? int64_t(pages) * page : 0;
}

bool PxIsRemoteDesktop() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return v != nullptr && *v != 0;
  };
  if (set("SSH_CONNECTION") || set("SSH_CLIENT") || set("SSH_TTY")) return true;
  if (set("XRDP_SESSION") || set("XRDP_SOCKET_PATH")) return true;
  // An X display on another host ("host:0"); ":0" and "unix:0" are local.
  if (const char* d = std::getenv("DISPLAY")) {
    const std::string display = d;
    // The last colon is the one before the display number: "myhost:10.0" gives "myhost".
    const size_t colon = display.rfind(':');
    if (colon != std::string::npos && colon > 0) {
      const std::string host = display.substr(0, colon);
      // A leading "/" is a socket path on this machine, not a host name.
      if (host != "unix" && host.front() != '/') return true;
    }
  }
  return false;
}

bool PxIsVistaOrLater() {
  const TPxOpSys os = PxGetGlobalSettings()->OpSys();
  // An unknown system counts as a later one.
  return os == pxosWinVista || os == pxosWin7 || os == pxosWin8 || os == pxosUnknown;
}

TFont* PxGetDefaultDialogFont() {
  TPxGlobalSettings* gs = PxGetGlobalSettings();
  if (gs->DefaultDialogFont() == nullptr) {
    auto font = std::make_unique<TFont>();
    font->SetColor(clWindowText);
    font->SetStyle(0);
    // The application test must come first, as the font database cannot be asked without a GUI
    // application.
    const bool haveSegoe = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
                           QFontDatabase::hasFamily(QStringLiteral("Segoe UI"));
    if (PxIsVistaOrLater() && haveSegoe) {
      font->SetName("Segoe UI");
      font->SetHeight(-12);
    } else {
      font->SetName("Tahoma");
      font->SetHeight(-11);
    }
    // The font is moved away here, so the result is read back from the settings. Later calls find
    // it there and skip the choice: if the first call came before the GUI application existed,
    // Tahoma stays.
    gs->SetDefaultDialogFont(std::move(font));
  }
  return gs->DefaultDialogFont();
}
