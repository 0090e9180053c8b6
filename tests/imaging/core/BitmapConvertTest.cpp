/*
 * Converts pictures between the pixel formats and compares the result with a px24RGB reference or
 * with values worked out from the conversion rules. The parameterised round trip crosses every
 * format with three kinds of storage, and the direct test takes every ordered pair of formats in
 * memory. The remaining tests pin down rounding, clamping, dithering, and access by pixel,
 * rectangle and memory block. A conversion can change its source and reset the window of its
 * target, so pictures are rebuilt wherever a clean start matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "imaging/core/PxBitmap.h"

namespace {
// Both sizes are odd on purpose: a 1-bit row ends inside a byte, and a 24-bit row of 21 bytes is
// no multiple of 4.
constexpr int32_t W = 7, H = 5;

// A 7 x 5 px24RGB picture: black and white only, grey levels, or colours.
enum class TKind { BlackWhite, Grey, Colour };
// Each kind holds just what some format can carry, so a difference after the round trip comes from
// the conversion and not from the choice of picture.
void MakeReference(TPxBitmap& b, TKind kind) {
  b.Allocate(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t i = y * W + x;
      TRGB c;
      switch (kind) {
        case TKind::BlackWhite: c = (i % 3 == 0) ? TRGB{255, 255, 255} : TRGB{0, 0, 0}; break;
        case TKind::Grey: {
          // The largest index is 34, and 34 * 7 = 238 still fits a byte, so every pixel has a grey
          // of its own.
          const auto v = static_cast<uint8_t>(i * 7);
          c = TRGB{v, v, v};
          break;
        }
        case TKind::Colour:
          // Red and blue wrap at 256, but green falls from 255 to 85 without repeating. That makes
          // 35 different colours, few enough for a 256-entry palette to keep exactly.
          c = TRGB{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 5), static_cast<uint8_t>(i * 91)};
          break;
      }
      b.SetPixels_px24RGB(x, y, c);
    }
  // A single pixel that is not opaque shows whether the alpha channel travels along and keeps its
  // place.
  b.AlphaChannel()->SetPixels_px8(3, 2, 77);
}

struct TCase {
  TPxPixelFormat format;
  TKind kind;
  // Largest difference allowed in each colour channel after the trip there and back.
  int tolerance;
  const char* name;
};
// The colour kind goes to formats that hold colour and the grey kind to the grey ones. Lab gets
// the widest margin, 16, while the integer RGB, grey and palette formats must return exactly.
const TCase kCases[] = {
    {px1g, TKind::BlackWhite, 0, "px1g"},  {px8p, TKind::Colour, 0, "px8p"},
    {px8g, TKind::Grey, 0, "px8g"},        {px16g, TKind::Grey, 0, "px16g"},
    {px24RGB, TKind::Colour, 0, "px24RGB"}, {px32f, TKind::Grey, 1, "px32f"},
    {pxCMYK, TKind::Colour, 2, "pxCMYK"},  {px48RGB, TKind::Colour, 0, "px48RGB"},
    {pxCIELab, TKind::Colour, 16, "pxCIELab"}, {px32RGB, TKind::Colour, 0, "px32RGB"}};

enum class TStore { Memory, File, Platform };

class RoundTrip : public ::testing::TestWithParam<std::tuple<TCase, TStore>> {};

// px16g is left out because a picture held on the platform turns to px8g instead.
bool PlatformHolds(TPxPixelFormat f) { return f == px1g || f == px8p || f == px8g || f == px24RGB || f == px32RGB; }
}  // namespace

// Every format survives a trip out of px24RGB and back, in every kind of storage, with its alpha.
TEST_P(RoundTrip, ThroughFormatAndStorage) {
  const auto [c, store] = GetParam();
  TPxBitmap ref;
  MakeReference(ref, c.kind);
  TPxBitmap b;
  // Storage is chosen before Assign, which allocates the pixels. A minimum of 0 sends even this
  // tiny picture to a temporary file.
  if (store == TStore::File) b.SetMinFileSize(0);
  if (store == TStore::Platform) b.SetLocation(pxTBitmap);
  b.Assign(&ref);
  // If the wanted storage was not used, the rest would only repeat the memory case, so the test
  // stops here.
  ASSERT_EQ(b.Location(), store == TStore::Memory ? pxMemory : store == TStore::File ? pxFile : pxTBitmap);

  b.SetPixelFormat(c.format);
  // The reference greys have 8 bits, so this step down from 16 loses nothing and the tolerance can
  // stay 0.
  const TPxPixelFormat held = (store == TStore::Platform && c.format == px16g) ? px8g : c.format;
  EXPECT_EQ(b.PixelFormat(), held);
  if (store == TStore::Platform && !PlatformHolds(held))
    EXPECT_EQ(b.Location(), pxMemory);  // a platform bitmap cannot hold it
  else
    EXPECT_EQ(b.Location(), store == TStore::Memory ? pxMemory : store == TStore::File ? pxFile : pxTBitmap);
  EXPECT_EQ(b.Width(), W);
  EXPECT_EQ(b.Height(), H);

  b.SetPixelFormat(px24RGB);
  ASSERT_EQ(b.PixelFormat(), px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const TRGB e = ref.GetPixels_px24RGB(x, y), a = b.GetPixels_px24RGB(x, y);
      // The bytes are widened to int before the subtraction, so a negative difference does not
      // wrap.
      ASSERT_LE(std::abs(e.r - a.r), c.tolerance) << x << "," << y;
      ASSERT_LE(std::abs(e.g - a.g), c.tolerance) << x << "," << y;
      ASSERT_LE(std::abs(e.b - a.b), c.tolerance) << x << "," << y;
    }
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(3, 2), 77);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
}

// Ten formats times three kinds of storage give 30 tests.
INSTANTIATE_TEST_SUITE_P(AllFormats, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(TStore::Memory, TStore::File, TStore::Platform)),
                         [](const auto& info) {
                           // The test framework wants unique names of letters, digits and
                           // underscores, such as px1g_Memory.
                           const TStore s = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) +
                                  (s == TStore::Memory ? "_Memory" : s == TStore::File ? "_File" : "_Platform");
                         });

TEST(PxBitmapConvert, DirectPairsBetweenEveryFormat) {
  // From each format to each other the grey levels agree with the rules of each pair.
  const TPxPixelFormat all[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
  for (TPxPixelFormat from : all)
    for (TPxPixelFormat to : all) {
      if (from == to) continue;  // equal formats copy no pixel
      TPxBitmap ref;
      // Black and white are levels that every format can hold. The picture is built anew for each
      // pair because a conversion may leave its source in another format.
      MakeReference(ref, TKind::BlackWhite);
      ref.SetPixelFormat(from);
      // The target needs the size of the source, since unequal sizes copy nothing.
      TPxBitmap dst(W, H, to);
      dst.CopyAndConvertFormat(&ref);
      dst.SetPixelFormat(px24RGB);
      for (int32_t x = 0; x < W; ++x) {
        const int32_t expect = (x % 3 == 0) ? 255 : 0;  // row 0 of the reference
        ASSERT_NEAR(dst.GetPixels_px24RGB(x, 0).g, expect, 1) << int(from) << " -> " << int(to) << " at " << x;
      }
    }
}

TEST(PxBitmapConvert, GreyWeightsWindowAndCaller) {
  TPxBitmap w(1, 1, px24RGB);
  w.SetPixels_px24RGB(0, 0, TRGB{255, 255, 255});
  TPxBitmap g8(1, 1, px8g), g16(1, 1, px16g), f(1, 1, px32f);
  g8.CopyAndConvertFormat(&w);
  g16.CopyAndConvertFormat(&w);
  f.CopyAndConvertFormat(&w);
  // The grey weights 21, 71 and 8 add up to 100, so white reaches the top of each range and does
  // not stop just short of it.
  EXPECT_EQ(g8.GetPixels_px8(0, 0), 255);
  EXPECT_EQ(g16.GetPixels_px16g(0, 0), 65535);
  EXPECT_NEAR(f.GetPixels_px32f(0, 0), 1.0f, 1e-6);

  TPxBitmap red(1, 1, px24RGB);
  red.SetPixels_px24RGB(0, 0, TRGB{0, 0, 255});
  red.SetPixelFormat(px8g);
  // 255 * 21 / 100 = 53.55, cut to 53. The red sample is the last member of TRGB.
  EXPECT_EQ(red.GetPixels_px8(0, 0), 53);

  // The black and white window of the target, reset after use.
  TPxBitmap src(4, 1, px8g);
  const uint8_t levels[4] = {40, 50, 100, 200};
  for (int32_t x = 0; x < 4; ++x) src.SetPixels_px8(x, 0, levels[x]);
  TPxBitmap dst(4, 1, px24RGB);
  dst.SetBlackValue(50);
  dst.SetWhiteValue(150);
  // The window 50..150 is spread over 0..255: level 100 gives 50 * 255 / 100 = 127.5, cut to 127,
  // while 40 and 200 lie outside and are clamped to the ends.
  dst.CopyAndConvertFormat(&src);
  EXPECT_EQ(dst.GetPixels_px24RGB(0, 0).r, 0);
  EXPECT_EQ(dst.GetPixels_px24RGB(1, 0).r, 0);
  EXPECT_EQ(dst.GetPixels_px24RGB(2, 0).r, 127);
  EXPECT_EQ(dst.GetPixels_px24RGB(3, 0).r, 255);
  EXPECT_EQ(dst.BlackValue(), 0);
  EXPECT_EQ(dst.WhiteValue(), 0);

  // A conversion through px24RGB leaves the caller's source converted.
  TPxBitmap rgba(2, 2, px32RGB);
  TPxBitmap grey(2, 2, px8g);
  grey.CopyAndConvertFormat(&rgba);
  EXPECT_EQ(rgba.PixelFormat(), px24RGB);

  // Same formats: no pixel moves, but the alpha channel does.
  TPxBitmap a(2, 2, px24RGB), b(2, 2, px24RGB);
  a.Fill(clRed);
  b.Fill(clBlue);
  a.SetAlpha(1, 1, 9);
  b.CopyAndConvertFormat(&a);
  // Still blue, so the red pixels of the source were not taken over.
  EXPECT_EQ(b.GetPixels_px24RGB(0, 0), (TRGB{255, 0, 0}));
  EXPECT_EQ(b.GetAlpha(1, 1), 9);

  // Different sizes or a platform-bitmap target: nothing at all.
  TPxBitmap small(1, 1, px8g);
  small.SetPixels_px8(0, 0, 5);
  small.CopyAndConvertFormat(&a);
  EXPECT_EQ(small.GetPixels_px8(0, 0), 5);
}

TEST(PxBitmapConvert, FloatSamplesOutsideTheRangeClampInsteadOfWrapping) {
  TPxBitmap f(4, 1, px32f);
  // Without a clamp 1.5 * 255 = 382 would wrap to 126 in a byte. The value 0.5 gives 127.5, cut to
  // 127, and shows that samples inside the range are left alone.
  const float v[4] = {1.5f, -0.25f, 2.0f, 0.5f};
  for (int32_t x = 0; x < 4; ++x) f.SetPixels_px32f(x, 0, v[x]);
  const TPxPixelFormat targets[] = {px8g, px16g, px24RGB, px48RGB, px32RGB, px8p};
  for (TPxPixelFormat t : targets) {
    TPxBitmap d(4, 1, t);
    d.CopyAndConvertFormat(&f);
    d.SetPixelFormat(px24RGB);
    EXPECT_EQ(d.GetPixels_px24RGB(0, 0).r, 255) << int(t);
    EXPECT_EQ(d.GetPixels_px24RGB(1, 0).r, 0) << int(t);
    EXPECT_EQ(d.GetPixels_px24RGB(2, 0).r, 255) << int(t);
    EXPECT_EQ(d.GetPixels_px24RGB(3, 0).r, 127) << int(t);
  }
  // Reading a single pixel and copying to a platform bitmap have to clamp as well, so both are
  // checked apart from the row conversions.
  EXPECT_EQ(f.GetPixels(0, 0).r, 255);
  TBitmap vcl;
  f.CopyToTBitmap(&vcl);
  EXPECT_EQ(static_cast<uint8_t*>(vcl.ScanLine(0))[0], 255);
  EXPECT_EQ(static_cast<uint8_t*>(vcl.ScanLine(0))[1], 0);
}

TEST(PxBitmapConvert, OneBitTargetsByDitherMethod) {
  TPxBitmap grey(8, 8, px24RGB);
  grey.Fill(RGB(128, 128, 128));
  TPxBitmap ordered(8, 8, px1g);
  // The method is read from the target, so it has to be set there before the conversion.
  ordered.SetDefaultDitherMethod(pxOrdered);
  ordered.CopyAndConvertFormat(&grey);
  int white = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) white += ordered.GetPixels_px1g(x, y);
  EXPECT_EQ(white, 32);  // level 32 against the 0..63 matrix

  TPxBitmap thr(8, 8, px1g);  // threshold: the grey of the average colour; equal pixels are white
  thr.CopyAndConvertFormat(&grey);
  EXPECT_TRUE(thr.GetPixels_px1g(3, 3));

  TPxBitmap lab(8, 8, pxCIELab);
  lab.CopyAndConvertFormat(&ordered);  // 1 bit to Lab goes through px24RGB and finishes
  lab.SetPixelFormat(px24RGB);
  EXPECT_NEAR(lab.GetPixels_px24RGB(0, 0).r, ordered.GetPixels_px1g(0, 0) ? 255 : 0, 1);
}

TEST(PxBitmapAccess, FillFillRectAndFull) {
  TPxBitmap a(3, 3, px8g);
  a.Fill(255);
  EXPECT_TRUE(a.Full());
  // Writing 255 keeps the full state and any lower value ends it, so Full() stays right after
  // single writes.
  a.SetPixels_px8(0, 0, 255);
  EXPECT_TRUE(a.Full());
  a.SetPixels_px8(0, 0, 3);
  EXPECT_FALSE(a.Full());
  a.Fill(255);
  a.Fill(254);
  EXPECT_FALSE(a.Full());

  TPxBitmap rgba(3, 4, px32RGB);
  for (int32_t y = 0; y < 4; ++y) rgba.SetPixels_px32RGB(1, y, TRGBA{1, 2, 3, 99});
  // Fill sets the three colour bytes and leaves the fourth, which is why 99 survives and why
  // Full() can be true beside it.
  rgba.Fill(clWhite);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(rgba.GetPixels_px32RGB(1, y), (TRGBA{255, 255, 255, 99}));
  EXPECT_TRUE(rgba.Full());

  TPxBitmap r(10, 10, px8g);
  r.Fill(0);
  // Both corners belong to the rectangle and are cut to the picture: columns and rows 0 to 2 give
  // 9 pixels, and the next call gives columns 8 and 9, so 2 more.
  r.FillRect(-5, -5, 2, 2, 9);
  r.FillRect(8, 0, 20, 0, 7);
  int count = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) count += r.GetPixels_px8(x, y) != 0;
  EXPECT_EQ(count, 9 + 2);
  EXPECT_EQ(r.GetPixels_px8(2, 2), 9);
  EXPECT_EQ(r.GetPixels_px8(9, 0), 7);

  TPxBitmap f(2, 1, px32f);
  f.Fill(0.5);
  EXPECT_EQ(f.GetPixels_px32f(0, 0), 0.5f);
  // Unlike Fill, FillRect drops the fraction of its value, so 0.5 is written as 0.
  f.FillRect(0, 0, 0, 0, 0.5);
  EXPECT_EQ(f.GetPixels_px32f(0, 0), 0.0f);

  // An alpha channel's FillRect recomputes Full.
  TPxBitmap pic(4, 4, px24RGB);
  TPxBitmap* al = pic.AlphaChannel();
  EXPECT_TRUE(al->Full());
  al->FillRect(0, 0, 0, 0, 10);
  EXPECT_FALSE(al->Full());
  // One pixel had broken the full state, and putting it back restores it, so the state follows the
  // pixels after each FillRect.
  al->FillRect(0, 0, 0, 0, 255);
  EXPECT_TRUE(al->Full());

  // Fill of a picture held in a temporary file.
  TPxBitmap file;
  file.SetMinFileSize(0);
  ASSERT_TRUE(file.Allocate(5, 3, px32RGB));
  file.Fill(clWhite);
  file.SetPixels_px32RGB(2, 1, TRGBA{0, 0, 0, 42});
  file.Fill(clRed);
  EXPECT_EQ(file.GetPixels_px32RGB(2, 1), (TRGBA{0, 0, 255, 42}));
}

TEST(PxBitmapAccess, PixelsOfEveryFormat) {
  TPxBitmap p(2, 1, px8p);
  p.SetPalette(4, TRGB{1, 2, 3});
  p.SetPixels_px8(0, 0, 4);
  p.SetPixels(0, 0, TRGB{9, 9, 9});  // palette pictures ignore colour writes
  EXPECT_EQ(p.GetPixels(0, 0), (TRGB{1, 2, 3}));
  p.SetPalette(300, TRGB{7, 7, 7});    // out of range: ignored
  EXPECT_EQ(p.GetPalette(300), TRGB{});

  TPxBitmap w(1, 1, px48RGB);
  w.SetPixels_px48RGB(0, 0, TRGB48{65535, 256, 255});
  // Each sample is cut to its high byte: 65535 gives 255, 256 gives 1 and 255 gives 0. TRGB48
  // lists red first and TRGB blue first, so the order turns round.
  EXPECT_EQ(w.GetPixels(0, 0), (TRGB{0, 1, 255}));

  TPxBitmap one(9, 1, px1g);
  one.Fill(0);
  // Even the faintest colour that is not black sets the bit. Column 8 is the highest bit of the
  // second byte, hence 0x80.
  one.SetPixels(8, 0, TRGB{0, 0, 1});
  EXPECT_TRUE(one.GetPixels_px1g(8, 0));
  EXPECT_EQ(static_cast<uint8_t*>(one.GetScanLine(0))[1], 0x80);

  // px8p is missing because it ignores colour writes.
  const TPxPixelFormat all[] = {px1g, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
  for (TPxPixelFormat f : all) {
    TPxBitmap b(2, 2, f);
    b.SetPixels(1, 1, TRGB{255, 255, 255});
    b.SetPixels(0, 1, TRGB{0, 0, 0});
    // The margin of 2 leaves room for rounding in formats that do not store RGB directly.
    EXPECT_GE(b.GetPixels(1, 1).g, 253) << int(f);
    EXPECT_LE(b.GetPixels(0, 1).g, 2) << int(f);
  }
}

TEST(PxBitmapAccess, CopyFromMemory) {
  const uint8_t buf[2][8] = {{1, 2, 3, 4, 5, 6, 0, 0}, {7, 8, 9, 10, 11, 12, 0, 0}};  // first row in memory is the bottom
  TPxBitmap b;
  // The row step of 8 covers 6 bytes of pixels and 2 of padding. With a bottom-left origin the
  // second row in memory is the top one, so (0, 0) reads 7, 8, 9.
  b.CopyFromMemory(buf, 2, 2, px24RGB, pxboBOTTOMLEFT, 8);
  EXPECT_EQ(b.GetPixels_px24RGB(0, 0), (TRGB{7, 8, 9}));
  EXPECT_EQ(b.GetPixels_px24RGB(1, 1), (TRGB{4, 5, 6}));
  b.CopyFromMemory(buf, 2, 2, px24RGB, pxboTOPLEFT, 8);
  EXPECT_EQ(b.GetPixels_px24RGB(0, 0), (TRGB{1, 2, 3}));
  // A source row longer than the container's is cut to the container's row.
  std::vector<uint8_t> wide(2 * 64, 5);
  // Two grey pixels take 2 bytes, rounded up to a row of 4, while the source is still stepped
  // through 64 bytes at a time.
  b.CopyFromMemory(wide.data(), 2, 2, px8g, pxboTOPLEFT, 64);
  EXPECT_EQ(b.Rowlen(), 4);
  EXPECT_EQ(b.GetPixels_px8(1, 1), 5);
}

TEST(PxBitmapConvert, WideRowsMatchThePixelRules) {
  // Rows long enough for the vectorised kernels, with odd tails, against the per-pixel rules.
  const int32_t w = 37, h = 3;
  TPxBitmap rgb(w, h, px24RGB);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 134775813 + 1;
      // The fixed seed repeats the same picture on every run. The lowest byte is left out because
      // the low bits of such a generator repeat after few steps.
      rgb.SetPixels_px24RGB(x, y, TRGB{static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24)});
    }
  TPxBitmap grey(w, h, px8g), rgba(w, h, px32RGB), back(w, h, px24RGB);
  grey.CopyAndConvertFormat(&rgb);
  rgba.CopyAndConvertFormat(&rgb);
  back.CopyAndConvertFormat(&rgba);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = rgb.GetPixels_px24RGB(x, y);
      // A faster row routine must cut the fraction exactly as this integer division does, since no
      // tolerance is given.
      ASSERT_EQ(grey.GetPixels_px8(x, y), (c.r * 21 + c.g * 71 + c.b * 8) / 100) << x;
      ASSERT_EQ(rgba.GetPixels_px32RGB(x, y), (TRGBA{c.b, c.g, c.r, 255})) << x;
      ASSERT_EQ(back.GetPixels_px24RGB(x, y), c) << x;
    }
}
