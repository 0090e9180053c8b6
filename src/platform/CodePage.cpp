// Windows-1252 <-> UTF-8. Texts are UTF-8 in memory; the program's file formats store 8-bit texts
// in this code page so the files stay byte-compatible.
#include "CodePage.h"

namespace {

// Code points of the bytes 0x80..0x9F; 0 marks the five undefined bytes, which map to the control
// character of the same number.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes outside 0x80..0x9F equal their code point, so 0xE9 gives U+00E9, while 0x80 goes through
// the table to U+20AC. An undefined byte such as 0x81 falls through to U+0081.
uint32_t Cp1252CodePoint(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) return kCp1252High[b - 0x80];
  return b;
}

// Needs no four-byte form, because no code page byte maps above U+FFFF. U+20AC comes out as E2 82
// AC.
void AppendUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char Cp1252Byte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i) {
    // Mirrors Cp1252CodePoint: an undefined slot stands for its own number, so U+0081 returns to
    // byte 0x81. U+0080 matches no slot and becomes '?'.
    const uint32_t mapped = kCp1252High[i] != 0 ? kCp1252High[i] : 0x80u + static_cast<uint32_t>(i);
    if (mapped == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view Bytes) {
  std::string s;
  s.reserve(Bytes.size());
  for (const char c : Bytes) AppendUtf8(s, Cp1252CodePoint(static_cast<uint8_t>(c)));
  return s;
}

std::string Utf8ToCp1252(std::string_view Text) {
  std::string s;
  s.reserve(Text.size());
  size_t i = 0;
  const size_t n = Text.size();
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(Text[i]);
    size_t len = 0;
    uint32_t cp = 0;
    // The smallest code point that needs this length; a decoded value below it is an overlong form
    // and is refused.
    uint32_t minCp = 0;
    if (b < 0x80) { len = 1; cp = b; }
    else if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; minCp = 0x80; }
    else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; minCp = 0x800; }
    else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; minCp = 0x10000; }
    // A stray continuation byte leaves len at 0, and a sequence cut off by the end of the text
    // fails the length test.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const uint8_t c = static_cast<uint8_t>(Text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && (cp < minCp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      s += '?';
      ++i;
      continue;
    }
    s += Cp1252Byte(cp);
    i += len;
  }
  return s;
}

