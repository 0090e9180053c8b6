/*
 * Exercises the number, text, file name, memory, metadata, sorting, palette and system helpers by
 * comparing fixed inputs with literal results. Tests share no fixture, but several touch
 * process-wide state: the decimal separator, environment variables and the clipboard. The first is
 * restored by a scope object and the second by hand at the end of its test. Clipboard access goes
 * through QGuiApplication, so an application object has to exist before that test runs.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "imaging/core/PxSettings.h"
#include "imaging/core/PxUtils.h"

namespace {

// Blue comes first in memory, so Rgb{1, 2, 3} means red 3, green 2, blue 1. The colour helpers
// reach the channels by name, which is why the text form still starts with red.
struct Rgb {
  uint8_t b = 0, g = 0, r = 0;
};

// Sets a decimal separator for one scope.
class SeparatorScope {
public:
  // fOld is filled before the body runs, so it holds the caller's separator and scopes can nest.
  explicit SeparatorScope(char c) : fOld(PxGetDecimalSeparator()) { PxSetDecimalSeparator(c); }
  ~SeparatorScope() { PxSetDecimalSeparator(fOld); }

private:
  char fOld;
};

}  // namespace

TEST(PxNumberTexts, PointTextsWhateverTheSeparator) {
  // A comma is active on purpose: a result that followed the global separator would read "1,5" and
  // fail.
  const SeparatorScope comma(',');
  // At most 15 significant digits are kept. 999999999999999 has exactly 15 and stays plain, while
  // 1e15 needs 16 and switches to an exponent; on the small side 0.00001 is still plain and 1.5e-7
  // is not.
  const struct { double v; const char* want; } cases[] = {
      {1.5, "1.5"}, {-1.5, "-1.5"}, {0, "0"}, {0.1, "0.1"}, {100, "100"},
      {1e20, "1E20"}, {1.5e-7, "1.5E-7"}, {0.00001, "0.00001"},
      {123456789012345678.0, "1.23456789012346E17"}, {2.0 / 3, "0.666666666666667"},
      {1e15, "1E15"}, {999999999999999.0, "999999999999999"}};
  for (const auto& c : cases) EXPECT_EQ(PxFloatToStrPoint(c.v), c.want) << c.v;
}

TEST(PxNumberTexts, DecimalsAndStripping) {
  const SeparatorScope point('.');
  EXPECT_EQ(PxFloatToStrDecimals(2.5, 3, false), "2.500");
  // The last argument strips trailing zeros, and the separator too once no decimals remain, as in
  // "2" below.
  EXPECT_EQ(PxFloatToStrDecimals(2.5, 3, true), "2.5");
  EXPECT_EQ(PxFloatToStrDecimals(2, 2, true), "2");
  EXPECT_EQ(PxFloatToStrDecimals(2, 0, false), "2");
  EXPECT_EQ(PxFloatToStrDecimals(0.125, 2, false), "0.13");  // halves round away from zero
  EXPECT_EQ(PxFloatToStrDecimals(9.996, 2, false), "10.00");
  // A negative value that rounds to zero loses its minus sign.
  EXPECT_EQ(PxFloatToStrDecimals(-0.004, 2, false), "0.00");
  EXPECT_EQ(PxFloatToStrDecimals(-3.14159, 2, false), "-3.14");
  EXPECT_EQ(PxFloatToStrDecimals(1234.5, 1, true), "1234.5");
}

TEST(PxNumberTexts, RationalApproximations) {
  // The sign sits on the numerator and the denominator stays positive. Values above the 32-bit
  // range, such as 5e9, saturate at 2147483647 over 1.
  const struct { double v; int32_t num, den; } cases[] = {
      {0.5, 1, 2}, {0.75, 3, 4}, {0.333333333, 1, 3}, {2.2, 11, 5}, {3, 3, 1},
      {-1e-20, -1, 999999999}, {-0.25, -1, 4}, {2e19, 2147483647, 1}, {5e9, 2147483647, 1}};
  for (const auto& c : cases) {
    int32_t n = 0, d = 0;
    PxFloatToRational(c.v, 5e-9, n, d);
    EXPECT_EQ(n, c.num) << c.v;
    EXPECT_EQ(d, c.den) << c.v;
  }
  // A value no 32-bit fraction reaches within the tolerance ends at the closest one that fits.
  int32_t n = 0, d = 0;
  // An exact 1e-12 would need a denominator of 1e12, far past 2147483647, so only a numerator of 0
  // or 1 in size is sensible here.
  PxFloatToRational(1e-12, 5e-20, n, d);
  EXPECT_GT(d, 0);
  EXPECT_LE(std::abs(n), 1);
}

TEST(PxTexts, ColoursBooleansUrlsAndControls) {
  Rgb c{1, 2, 3};
  EXPECT_EQ(PxRGBToStr(c), "3,2,1");
  // Parts are read as red, green, blue, and the second argument supplies what the text lacks.
  c = PxStrToRGB("10, 20", Rgb{99, 98, 97});
  EXPECT_EQ(c.r, 10);
  EXPECT_EQ(c.g, 20);
  EXPECT_EQ(c.b, 99);  // missing part leaves its channel
  // Blanks around a number are ignored, 300 wraps to 300 - 256 = 44, the unreadable x leaves green
  // at 0, and the fourth part is dropped.
  c = PxStrToRGB<Rgb>(" 300 ,x,7,8");
  EXPECT_EQ(c.r, 300 & 0xFF);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 7);

  EXPECT_TRUE(PxStrToBool("true"));
  EXPECT_TRUE(PxStrToBool("t"));
  EXPECT_TRUE(PxStrToBool("1"));
  EXPECT_FALSE(PxStrToBool("yes"));
  EXPECT_EQ(PxBoolToStr(true), "1");

  // The scheme is matched without regard to case; 0 stands for a scheme that is none of the three.
  EXPECT_EQ(PxGetURLType("HTTPS://example.org"), 2);
  EXPECT_EQ(PxGetURLType("http://x"), 1);
  EXPECT_EQ(PxGetURLType("Ftp://x"), 3);
  EXPECT_EQ(PxGetURLType("file:///x"), 0);
  // The literal is split because c is a hex digit and would otherwise join the \x7F escape. Bytes
  // above 0x7F must survive, or UTF-8 letters would break.
  EXPECT_EQ(PxRemoveControlChars("a\tb\x7F" "c\xC3\xA9"), "abc\xC3\xA9");
}

TEST(PxTexts, AnsiRoutines) {
  // Leading blanks are accepted but a trailing one makes the text invalid. Hex may fill all 32
  // bits and is then read as two's complement, so $FFFFFFFE is -2; decimals outside the range give
  // the default.
  const struct { const char* text; int32_t want; } ints[] = {
      {"12", 12}, {"  -7", -7}, {"$FF", 255}, {"0x10", 16}, {"12 ", -1}, {"", -1},
      {"2147483648", -1}, {"-2147483648", INT32_MIN}, {"$FFFFFFFE", -2}, {"abc", -1}};
  for (const auto& c : ints) EXPECT_EQ(PxAnsiStrToIntDef(c.text, -1), c.want) << c.text;
  EXPECT_EQ(PxAnsiTrim(" \t ab c \r\n"), "ab c");
  // Works on UTF-8 characters, not bytes: C3 A9 (é) becomes C3 89 (É).
  EXPECT_EQ(PxAnsiUpperCase("abc\xC3\xA9"), "ABC\xC3\x89");
  // Positions count from 1. A start of 0 acts like 1, and a start past the end gives an empty
  // text.
  EXPECT_EQ(PxAnsiCopy("hello", 2, 3), "ell");
  EXPECT_EQ(PxAnsiCopy("hello", 0, 2), "he");
  EXPECT_EQ(PxAnsiCopy("hello", 9, 2), "");
  EXPECT_EQ(PxAnsiIntToHex(255, 4), "00FF");
  // The digit count is a minimum, so it never cuts a value short.
  EXPECT_EQ(PxAnsiIntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(PxAnsiPos("lo", "hello"), 4);
  EXPECT_EQ(PxAnsiPos("x", "hello"), 0);
  EXPECT_EQ(PxStrNew(nullptr), nullptr);
  EXPECT_STREQ(PxStrNew("abc").get(), "abc");

  // In code page 1252 byte 80 is the euro sign, while 81 has no character and passes through as
  // U+0081, which keeps the round trip lossless.
  const std::string ansi = "\x80\x81\xE9z";
  EXPECT_EQ(PxAnsiToUTF8(ansi), "\xE2\x82\xAC\xC2\x81\xC3\xA9z");
  EXPECT_EQ(PxUTF8ToAnsi(PxAnsiToUTF8(ansi)), ansi);
  EXPECT_EQ(PxUTF8ToAnsi("\xE4\xB8\xAD\xFF" "a"), "??a");  // not in the code page; malformed
}

TEST(PxFileNames, ExtensionsAndLists) {
  EXPECT_EQ(PxExtractFileExt("/a/B.JPG", true), ".jpg");
  EXPECT_EQ(PxExtractFileExt("/a/B.JPG", false), "jpg");
  // A dot in a directory name doesn't start an extension.
  EXPECT_EQ(PxExtractFileExt("/a.b/c", true), "");
  EXPECT_EQ(PxExtractFileExtW("x.tar.GZ", true), ".gz");

  const std::string list = "*.jpg;*.png";
  EXPECT_TRUE(PxIsExtensionInList("JPG", list));
  EXPECT_TRUE(PxIsExtensionInList(".png", list));
  // Entries match whole: "g" ends "jpg" but isn't accepted.
  EXPECT_FALSE(PxIsExtensionInList("g", list));
  EXPECT_FALSE(PxIsExtensionInList("", list));
  EXPECT_FALSE(PxIsExtensionInList(".", list));
}

TEST(PxSmallValues, SwapsGuidsAndYCbCr) {
  EXPECT_EQ(PxCondSwapWord(0x1234, true), 0x3412);
  EXPECT_EQ(PxCondSwapWord(0x1234, false), 0x1234);
  EXPECT_EQ(PxCondSwapDWord(0x12345678, true), 0x78563412u);
  uint8_t g1[16] = {1}, g2[16] = {1};
  EXPECT_TRUE(PxEqualGUID(g1, g2));
  // Only the last byte differs, which proves that the comparison covers all 16.
  g2[15] = 2;
  EXPECT_FALSE(PxEqualGUID(g1, g2));

  uint8_t y, cb, cr;
  // Pure red: 0.299 * 255 = 76.2 gives y 76, and 128 - 43.03 = 84.97 is cut to 84, not rounded.
  PxRGB2YCbCr(y, cb, cr, Rgb{0, 0, 255});
  EXPECT_EQ(y, 76);
  EXPECT_EQ(cb, 84);
  EXPECT_EQ(cr, 255);  // 255.5 limited
  Rgb back;
  // The way back loses a little: 76 + 1.402 * 127 = 254.05 gives red 254, and blue comes out near
  // -2 and is limited to 0.
  PxYCbCr2RGB(back, y, cb, cr);
  EXPECT_EQ(back.r, 254);
  EXPECT_EQ(back.g, 0);
  EXPECT_EQ(back.b, 0);
  PxYCbCr2RGB(back, 128, 128, 128);
  EXPECT_EQ(back.r, 128);
  EXPECT_EQ(back.b, 128);
}

TEST(PxMemory, AutoAllocMarkersAndAlignment) {
  void* small = PxAutoAlloc(16);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
  // The byte 16 places before the returned pointer records which kind of block it is, so the
  // pointer isn't the start of the allocation and must go to PxAutoFree, not std::free.
  EXPECT_EQ(static_cast<uint8_t*>(small)[-16], 0);  // heap block
  void* large = PxAutoAlloc(2 * 1048576);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(large)[-16], 1);  // zero-filled block
  const auto* l = static_cast<const uint8_t*>(large);
  EXPECT_TRUE(std::all_of(l, l + 2 * 1048576, [](uint8_t b) { return b == 0; }));
  // The pointer is taken by reference and set to null, which makes the repeated call below
  // harmless.
  PxAutoFree(small);
  PxAutoFree(large);
  EXPECT_EQ(small, nullptr);
  EXPECT_EQ(large, nullptr);
  PxAutoFree(small);  // nothing to free
  EXPECT_EQ(PxAutoAlloc(-1), nullptr);

  void* z = PxGlobalAllocZero(8);
  EXPECT_EQ(static_cast<uint8_t*>(z)[7], 0);
  PxGlobalFreeNil(z);
  EXPECT_EQ(z, nullptr);
  void* m = nullptr;
  PxGetMemOrNil(m, 10);
  EXPECT_NE(m, nullptr);
  std::free(m);
}

TEST(PxXMP, FindLoadAndSave) {
  std::vector<uint8_t> buf;
  int32_t len = 0;
  const std::string packet = "<x:xmpmeta/>";
  PxSaveXMPToBuffer(packet, buf, len);
  // The layout is a 28-byte signature, a zero at index 28, then the packet, here 29 + 12 = 41
  // bytes.
  ASSERT_EQ(len, 29 + static_cast<int32_t>(packet.size()));
  EXPECT_EQ(buf[28], 0);
  EXPECT_EQ(PxFindXMPData(buf.data(), len), buf.data() + 29);
  std::string back;
  ASSERT_TRUE(PxLoadXMPFromBuffer(buf.data(), len, back));
  EXPECT_EQ(back, packet);

  EXPECT_EQ(PxFindXMPData(buf.data(), 29), nullptr);  // too short
  buf[0] = 'H';
  EXPECT_FALSE(PxLoadXMPFromBuffer(buf.data(), len, back));
  // No terminating zero within the payload: not XMP, and nothing read past its end.
  std::vector<uint8_t> open(buf.begin(), buf.begin() + 28);
  // Puts the signature right again, so that the rejection below comes from the missing zero alone.
  open[0] = 'h';
  open.resize(40, 'x');
  EXPECT_EQ(PxFindXMPData(open.data(), static_cast<int32_t>(open.size())), nullptr);
}

TEST(PxQuickSort, SortsThroughCallbacks) {
  std::mt19937 g(3);
  for (const int32_t n : {0, 1, 2, 7, 100, 1000}) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (auto& x : v) x = static_cast<int32_t>(g() % 50);  // many equal keys
    std::vector<int32_t> want = v;
    std::sort(want.begin(), want.end());
    // The sorter sees only indices; the callbacks own the data. Keys lie between 0 and 49, so the
    // subtraction can't overflow.
    PxQuickSort(
        n, [&](int32_t i, int32_t j) { std::swap(v[static_cast<size_t>(i)], v[static_cast<size_t>(j)]); },
        [&](int32_t i, int32_t j) { return v[static_cast<size_t>(i)] - v[static_cast<size_t>(j)]; });
    EXPECT_EQ(v, want) << n;
  }
  std::vector<int32_t> target{9};
  PxListCopy(std::vector<int32_t>{1, 2}, target);
  EXPECT_EQ(target, (std::vector<int32_t>{1, 2}));
}

TEST(PxPalettes, GreyscaleTables) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  bmp.SetSize(2, 2);
  // Unequal channels in one entry are enough to make the palette count as coloured.
  bmp.Palette()[5] = TRGBQuad{1, 2, 3, 0};
  EXPECT_FALSE(PxIsGrayscalePalette(bmp));
  PxSetGrayscalePalette(bmp);
  EXPECT_TRUE(PxIsGrayscalePalette(bmp));
  EXPECT_EQ(bmp.Palette()[200].rgbGreen, 200);
  TBitmap rgb;
  rgb.SetPixelFormat(pf24bit);
  EXPECT_TRUE(PxIsGrayscalePalette(rgb));  // no table at all
}

TEST(PxSystem, RemoteSessionsFromTheEnvironment) {
  const char* vars[] = {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION", "XRDP_SOCKET_PATH", "DISPLAY"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* v : vars) {
    // The value is copied into a string before unsetenv, which may invalidate the pointer from
    // getenv.
    if (const char* s = std::getenv(v)) saved.emplace_back(v, s);
    unsetenv(v);
  }
  EXPECT_FALSE(PxIsRemoteDesktop());
  // DISPLAY counts as remote only with a host part, as in localhost:10.0; ":0" and "unix:1" are
  // local.
  const struct { const char* var; const char* value; bool remote; } cases[] = {
      {"DISPLAY", ":0", false}, {"DISPLAY", "unix:1", false}, {"DISPLAY", "localhost:10.0", true},
      {"SSH_CONNECTION", "10.0.0.1 5000 10.0.0.2 22", true}, {"XRDP_SESSION", "1", true}};
  for (const auto& c : cases) {
    setenv(c.var, c.value, 1);
    // EXPECT rather than ASSERT, because leaving early would skip the loop that restores the
    // environment.
    EXPECT_EQ(PxIsRemoteDesktop(), c.remote) << c.var << "=" << c.value;
    unsetenv(c.var);
  }
  for (const auto& [k, v] : saved) setenv(k.c_str(), v.c_str(), 1);

  EXPECT_TRUE(PxIsVistaOrLater());
  EXPECT_GT(PxGetMemorySize(false), 0);
  EXPECT_GT(PxGetMemorySize(true), 0);
  EXPECT_LE(PxGetMemorySize(true), PxGetMemorySize(false));
  TFont* f = PxGetDefaultDialogFont();
  ASSERT_NE(f, nullptr);
  // Both calls give the same object, so the font is shared between callers.
  EXPECT_EQ(PxGetDefaultDialogFont(), f);
  EXPECT_TRUE(f->Name() == "Tahoma" || f->Name() == "Segoe UI");
}

TEST(PxSystem, ClipboardFormatsByName) {
  ASSERT_TRUE(PxOpenClipboard());
  QGuiApplication::clipboard()->setText("hello");
  const uint32_t id = PxGetClipboardFormatByName("TEXT/PLAIN");
  // Guarded because a platform may not hand the text back. Registered format identifiers start at
  // 0xC000.
  if (QGuiApplication::clipboard()->mimeData()->hasText()) {
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(PxGetClipboardFormatByName("text/plain"), id);  // one identifier per name
  }
  EXPECT_EQ(PxGetClipboardFormatByName("no/such-format"), 0u);
}
