#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/BmpFilt.h"
#include "imaging/codecs/CodecCommon.h"

namespace {

struct TRead {
  std::unique_ptr<TPxBitmap> Bitmap = std::make_unique<TPxBitmap>();
  std::unique_ptr<TPxMask> Mask;
  std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
  bool Failed = false;
};

TRead ReadBmp(const std::vector<uint8_t>& bytes, bool native = false, bool ignoreAlpha = false) {
  TRead r;
  TMemoryStream m;
  LoadBytes(m, bytes);
  r.Params->IsNativePixelFormat = native;
  TTestProgress p;
  BMPReadStream(m, r.Bitmap.get(), 0, *r.Params, p.Rec, false, false, r.Mask, ignoreAlpha);
  r.Failed = p.Failed();
  return r;
}

std::vector<uint8_t> WriteBmp(TPxBitmap* b, const std::function<void(TIOParamsVals&)>& setup, bool saveAlpha = false) {
  TIOParamsVals params(nullptr);
  params.SetDpiX(96);
  params.SetDpiY(72);
  setup(params);
  TMemoryStream m;
  TTestProgress p;
  BMPWriteStream(m, b, params, p.Rec, saveAlpha);
  EXPECT_FALSE(p.Failed());
  return StreamBytes(m);
}

TRGB Ramp(int32_t x, int32_t y) {
  return TRGB{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 30), static_cast<uint8_t>(x * y * 5)};
}

// At most Colours distinct colours, so palette outputs can be exact.
TRGB Few(int32_t x, int32_t y) {
  static const TRGB c[6] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 200}, {10, 200, 30}, {90, 90, 90}, {250, 10, 10}};
  return c[(x / 2 + y) % 6];
}

}  // namespace

TEST(BMP, EveryWrittenDepthReadsBack) {
  struct TCase {
    const char* Name;
    int32_t Bits, Samples;
    TIOBMPVersion Version;
    TIOBMPCompression Compression;
  };
  const TCase cases[] = {
      {"8 bit", 8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED}, {"4 bit", 4, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED},
      {"RLE8", 8, 1, ioBMP_BM3, ioBMP_RLE},           {"RLE4", 4, 1, ioBMP_BM3, ioBMP_RLE},
      {"OS/2 1.x", 8, 1, ioBMP_BMOS2V1, ioBMP_RLE},   {"OS/2 2.x", 4, 1, ioBMP_BMOS2V2, ioBMP_RLE},
      {"24 bit", 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED},
  };
  for (const TCase& c : cases)
    for (auto [w, h] : {std::pair{1, 1}, std::pair{13, 5}, std::pair{300, 7}}) {
      SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(w));
      auto src = MakePicture(w, h, px24RGB, Few);
      const auto bytes = WriteBmp(src.get(), [&](TIOParamsVals& p) {
        p.SetBitsPerSample(c.Bits);
        p.SetSamplesPerPixel(c.Samples);
        p.SetBMP_Version(c.Version);
        p.SetBMP_Compression(c.Compression);
      });
      const TRead r = ReadBmp(bytes);
      ASSERT_FALSE(r.Failed);
      EXPECT_EQ(Pixels(r.Bitmap.get()), Pixels(src.get()));
      EXPECT_EQ(r.Params->BMP_Version(), c.Version == ioBMP_BM ? ioBMP_BM3 : c.Version);
      const bool rle = c.Compression == ioBMP_RLE && c.Version != ioBMP_BMOS2V1;
      EXPECT_EQ(r.Params->BMP_Compression(), rle ? ioBMP_RLE : ioBMP_UNCOMPRESSED);
      if (c.Version == ioBMP_BMOS2V1)  // uncompressed rows, no end-of-bitmap escape
        EXPECT_EQ(bytes.size(), 14u + 12 + 3 * 256 + static_cast<size_t>(h) * ((w * 8 + 31) / 32 * 4));
      else
        EXPECT_EQ(r.Params->DpiX(), 96);
    }
}

TEST(BMP, NativePaletteAndAlphaAndBilevelOutput) {
  // 8-bit files load as palette pictures when native formats are kept.
  auto src = MakePicture(9, 4, px24RGB, Few);
  auto r = ReadBmp(WriteBmp(src.get(), [](TIOParamsVals& p) { p.SetSamplesPerPixel(1); }), true);
  EXPECT_EQ(r.Bitmap->PixelFormat(), px8p);
  EXPECT_EQ(Pixels(r.Bitmap.get()), Pixels(src.get()));

  // 32-bit with a mixed alpha channel returns a mask aligned with the pixels.
  auto rgba = MakePicture(5, 3, px24RGB, Ramp);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) rgba->AlphaChannel()->SetPixels_px8(x, y, static_cast<uint8_t>(x * 60 + y));
  r = ReadBmp(WriteBmp(rgba.get(), [](TIOParamsVals&) {}, true));
  ASSERT_TRUE(r.Mask);
  EXPECT_EQ(Pixels(r.Bitmap.get(), r.Mask.get()), Pixels(rgba.get()));
  // Saved without alpha the fourth bytes are all 255: no mask comes back.
  r = ReadBmp(WriteBmp(rgba.get(), [](TIOParamsVals&) {}, false));
  EXPECT_FALSE(r.Mask);

  // Many colours at one bit: black and white palette.
  auto many = MakePicture(16, 4, px24RGB, Ramp);
  const auto bytes = WriteBmp(many.get(), [](TIOParamsVals& p) { p.SetBitsPerSample(1); });
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.begin() + 62), (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
  // Two colours at one bit: the darker one first.
  auto two = MakePicture(16, 4, px24RGB, [](int32_t x, int32_t) { return x % 3 ? TRGB{200, 200, 200} : TRGB{0, 0, 90}; });
  const auto b2 = WriteBmp(two.get(), [](TIOParamsVals& p) { p.SetBitsPerSample(1); });
  EXPECT_EQ(std::vector<uint8_t>(b2.begin() + 54, b2.begin() + 62), (std::vector<uint8_t>{0, 0, 90, 0, 200, 200, 200, 0}));
}

TEST(BMP, HandMadeHeaders) {
  // A 40-byte header file of Width x 1 pixels, built field by field.
  auto file = [](int32_t w, int32_t h, int bits, uint32_t comp, std::vector<uint8_t> extra, std::vector<uint8_t> pixels) {
    std::vector<uint8_t> f(54, 0);
    f[0] = 'B';
    f[1] = 'M';
    PxPutLE32(&f[2], static_cast<uint32_t>(54 + extra.size() + pixels.size()));
    PxPutLE32(&f[10], static_cast<uint32_t>(54 + extra.size()));
    PxPutLE32(&f[14], 40);
    PxPutLE32(&f[18], static_cast<uint32_t>(w));
    PxPutLE32(&f[22], static_cast<uint32_t>(h));
    PxPutLE16(&f[26], 1);
    PxPutLE16(&f[28], static_cast<uint16_t>(bits));
    PxPutLE32(&f[30], comp);
    f.insert(f.end(), extra.begin(), extra.end());
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
  };
  // Odd masks (the sign bit, zero, a single bit) read without undefined shifts.
  auto r = ReadBmp(file(1, 1, 16, 3, {0, 0, 0, 0x80, 0, 0, 0, 0, 1, 0, 0, 0}, {0xFF, 0xFF, 0, 0}));
  EXPECT_FALSE(r.Failed);
  // 1 bit with the palette white, black: inverted so that white stays white.
  r = ReadBmp(file(8, 1, 1, 0, {255, 255, 255, 0, 0, 0, 0, 0}, {0x0F, 0, 0, 0}));
  EXPECT_EQ(r.Bitmap->ScanLine(0)[0], 0xF0);
  // Top-down and bottom-up 24-bit files give the same picture.
  const std::vector<uint8_t> rows{1, 2, 3, 0, 9, 8, 7, 0};  // two rows of one pixel, padded
  auto up = ReadBmp(file(1, 2, 24, 0, {}, rows));
  auto down = ReadBmp(file(1, -2, 24, 0, {}, {9, 8, 7, 0, 1, 2, 3, 0}));
  EXPECT_EQ(Pixels(up.Bitmap.get()), Pixels(down.Bitmap.get()));
  // A top-down 32-bit file keeps its alpha on its pixels.
  auto a32 = ReadBmp(file(1, -2, 32, 0, {}, {1, 2, 3, 10, 4, 5, 6, 20}));
  ASSERT_TRUE(a32.Mask);
  EXPECT_EQ(a32.Mask->GetPixel(0, 0), 10);
  EXPECT_EQ(a32.Bitmap->GetPixels(0, 0).b, 1);
  // All fourth bytes 0: no mask.
  EXPECT_FALSE(ReadBmp(file(1, 2, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0})).Mask);
  // RLE8 with a delta inside a row: the next pixels go dx further on.
  std::vector<uint8_t> pal(16, 0);
  pal[4] = pal[5] = pal[6] = 255;  // entry 1 white
  auto rle = ReadBmp(file(6, 1, 8, 1, pal, {2, 1, 0, 2, 2, 0, 1, 1, 0, 1}), true);
  EXPECT_EQ(std::vector<uint8_t>(rle.Bitmap->ScanLine(0), rle.Bitmap->ScanLine(0) + 6),
            (std::vector<uint8_t>{1, 1, 0, 0, 1, 0}));
  // Refused: a negative width, the smallest height, a header claiming a huge picture.
  EXPECT_TRUE(ReadBmp(file(-5, 1, 24, 0, {}, {0, 0, 0, 0})).Failed);
  EXPECT_TRUE(ReadBmp(file(0, 1, 24, 0, {}, {0, 0, 0, 0})).Failed);
  EXPECT_TRUE(ReadBmp(file(1, INT32_MIN, 24, 0, {}, {0, 0, 0, 0})).Failed);
  EXPECT_TRUE(ReadBmp(file(60000, 60000, 24, 0, {}, {0, 0, 0, 0})).Failed);
  EXPECT_TRUE(ReadBmp({'B', 'X', 0, 0}).Failed);
  // Runs and absolute runs that reach past the data stop at its end.
  auto cut = ReadBmp(file(300, 2, 8, 1, pal, {0, 200, 1, 1}), true);
  EXPECT_FALSE(cut.Failed);
  EXPECT_EQ(cut.Bitmap->ScanLine(1)[0], 1);
}

// Bit fields of every width reach the full range: each field's value v of a maximum m shows as
// v x 255 / m rounded (white is 255, as Pillow and the bmpsuite references show 5-5-5 and 5-6-5),
// and an alpha field gives the picture its alpha, in 16-bit pixels as in 32-bit ones. Each layout
// is read from a 124-byte header (masks inside it) and from a 40-byte one (masks after it, four
// with the alpha bit fields compression).
TEST(BMP, BitFieldsOfAnyWidthScaleToTheFullRange) {
  struct TLayout {
    const char* Name;
    int Bits;
    uint32_t R, G, B, A;  // 0: no alpha field
  };
  const TLayout layouts[] = {
      {"5-5-5", 16, 0x7C00, 0x03E0, 0x001F, 0},         {"5-6-5", 16, 0xF800, 0x07E0, 0x001F, 0},
      {"4-4-4-4 alpha", 16, 0x0F00, 0x00F0, 0x000F, 0xF000}, {"1-5-5-5 alpha", 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
      {"2-3-1", 16, 0x0030, 0x000E, 0x0001, 0},         {"9-2-4 1 alpha", 16, 0x7FC0, 0x0030, 0x000F, 0x8000},
      {"11-11-10", 32, 0xFFE00000, 0x001FFC00, 0x000003FF, 0}, {"10-10-10-2 alpha", 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
  };
  const auto width = [](uint32_t M) { return M ? __builtin_popcount(M) : 0; };
  const auto shift = [](uint32_t M) { return M ? __builtin_ctz(M) : 0; };
  // The pixels: every field at its maximum, at 0, at one, and at about a third.
  const auto field = [&](uint32_t M, int Which) -> uint32_t {
    const uint32_t max = (uint32_t{1} << width(M)) - 1;
    const uint32_t v[4] = {max, 0, 1, max / 3};
    return M ? v[Which] << shift(M) : 0;
  };
  const auto level = [&](uint32_t P, uint32_t M) {
    const double max = (uint64_t{1} << width(M)) - 1.0;
    return static_cast<uint32_t>(std::lround(((P & M) >> shift(M)) / max * 255));
  };
  for (const TLayout& l : layouts)
    for (int header : {124, 40}) {
      SCOPED_TRACE(std::string(l.Name) + " header " + std::to_string(header));
      std::vector<uint8_t> pixels;
      std::vector<uint32_t> expected;
      for (int k = 0; k < 4; ++k) {
        // Alpha runs the other way, so that no pixel is transparent throughout.
        const uint32_t p = field(l.R, k) | field(l.G, (k + 1) % 4) | field(l.B, (k + 2) % 4) | field(l.A, 3 - k);
        for (int i = 0; i < l.Bits / 8; ++i) pixels.push_back(static_cast<uint8_t>(p >> (8 * i)));
        expected.push_back((l.A ? level(p, l.A) : 255u) << 24 | level(p, l.R) << 16 | level(p, l.G) << 8 | level(p, l.B));
      }
      std::vector<uint8_t> f(14 + header, 0);
      const uint32_t compression = header == 40 && l.A ? 6 : 3;
      std::vector<uint8_t> masks(16);
      PxPutLE32(&masks[0], l.R);
      PxPutLE32(&masks[4], l.G);
      PxPutLE32(&masks[8], l.B);
      PxPutLE32(&masks[12], l.A);
      if (header == 40) {
        f.insert(f.end(), masks.begin(), masks.begin() + (compression == 6 ? 16 : 12));
      } else {
        std::copy(masks.begin(), masks.end(), f.begin() + 54);
      }
      f[0] = 'B';
      f[1] = 'M';
      PxPutLE32(&f[10], static_cast<uint32_t>(f.size()));
      f.insert(f.end(), pixels.begin(), pixels.end());
      PxPutLE32(&f[2], static_cast<uint32_t>(f.size()));
      PxPutLE32(&f[14], static_cast<uint32_t>(header));
      PxPutLE32(&f[18], 4);
      PxPutLE32(&f[22], 1);
      PxPutLE16(&f[26], 1);
      PxPutLE16(&f[28], static_cast<uint16_t>(l.Bits));
      PxPutLE32(&f[30], compression);
      const TRead r = ReadBmp(f);
      ASSERT_FALSE(r.Failed);
      EXPECT_EQ(r.Mask != nullptr, l.A != 0);
      const auto got = Pixels(r.Bitmap.get(), r.Mask.get());
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(got[static_cast<size_t>(k)], expected[static_cast<size_t>(k)]) << "pixel " << k << std::hex << ": "
                                                                                << got[static_cast<size_t>(k)];
    }
}

// A 1-bit file whose colour table holds one entry shows that colour for index 0 and black for
// index 1, the entry past the table (bmpsuite's pal1p1 is all that blue, as Pillow shows it).
TEST(BMP, OneBitFileWithOnePaletteEntryShowsItsColour) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const TRead r = ReadBmp(ReadFileBytes(TestDataPath("pillow/bmp/q/pal1p1.bmp")));
  ASSERT_FALSE(r.Failed);
  for (uint32_t p : Pixels(r.Bitmap.get())) ASSERT_EQ(p, 0xFF4040FFu);
  // Both indexes, as the rule gives them.
  std::vector<uint8_t> f = ReadFileBytes(TestDataPath("pillow/bmp/q/pal1p1.bmp"));
  f[PxGetLE32(&f[10])] = 0x55;  // the first 8 pixels of the bottom row: 0 1 0 1 0 1 0 1
  const TRead both = ReadBmp(f);
  const auto px = Pixels(both.Bitmap.get());
  const size_t bottom = static_cast<size_t>(both.Bitmap->Height() - 1) * both.Bitmap->Width();
  EXPECT_EQ(px[bottom], 0xFF4040FFu);
  EXPECT_EQ(px[bottom + 1], 0xFF000000u);
}

// OS/2's icons, pointers and bitmap arrays share the bitmap's file header under signatures of
// their own: the bitmap reader refuses them with their kind named.
TEST(BMP, OS2IconsPointersAndArraysAreNamed) {
  const std::vector<uint8_t> bmp = ReadFileBytes(TestDataPath("pillow/bmp/g/pal8os2.bmp"));
  if (bmp.empty()) GTEST_SKIP() << "no test images";
  const std::pair<const char*, const char*> kinds[] = {{"IC", "OS/2 icons (IC)"}, {"CI", "OS/2 colour icons (CI)"},
                                                       {"PT", "OS/2 pointers (PT)"}, {"CP", "OS/2 colour pointers (CP)"},
                                                       {"BA", "OS/2 bitmap arrays (BA)"}};
  for (const auto& [sig, name] : kinds) {
    SCOPED_TRACE(sig);
    std::vector<uint8_t> f = bmp;
    if (std::string(sig) == "BA") {
      // An array header (its size, the next array's offset, the display size) before one member.
      std::vector<uint8_t> head = {'B', 'A', 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      f.insert(f.begin(), head.begin(), head.end());
    } else {
      f[0] = static_cast<uint8_t>(sig[0]);
      f[1] = static_cast<uint8_t>(sig[1]);
    }
    PxCodecNoteClear();
    const TRead r = ReadBmp(f);
    EXPECT_TRUE(r.Failed);
    EXPECT_EQ(PxCodecNoteText(), std::string("this kind of BMP file is not supported: ") + name + " cannot be read");
  }
}

TEST(BMP, RunLengthRowsRoundTrip) {
  std::vector<uint8_t> out(200);
  const std::vector<uint8_t> seven{1, 2, 3, 4, 5, 6, 7};
  const int32_t n4 = BMPEncodeRLE4Row(seven.data(), 7, out.data());
  // Seven pixels as an absolute run of six and a run of one: Pillow drops the last pixel of an
  // absolute run of an odd count.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n4),
            (std::vector<uint8_t>{0, 6, 0x12, 0x34, 0x56, 0, 1, 0x70, 0, 0}));
  TPxBitmap b(7, 1, px8p);
  TTestProgress p;
  p.Rec.per1 = 100;
  BMPDecodeRLE4(&b, out.data(), n4, p.Rec, 0);
  EXPECT_EQ(std::vector<uint8_t>(b.ScanLine(0), b.ScanLine(0) + 7), seven);
  const std::vector<uint8_t> runs{5, 5, 5, 5, 9, 1, 2};
  const int32_t n8 = BMPEncodeRLE8Row(runs.data(), 7, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n8), (std::vector<uint8_t>{4, 5, 0, 3, 9, 1, 2, 0, 0, 0}));
}

TEST(BMP, ShortWriteAborts) {
  auto src = MakePicture(40, 40, px24RGB, Ramp);
  for (int64_t limit : {10, 60, 2000}) {
    TLimitedStream s(limit);
    TIOParamsVals params(nullptr);
    TTestProgress p;
    BMPWriteStream(s, src.get(), params, p.Rec, false);
    EXPECT_TRUE(p.Failed()) << limit;
  }
}

TEST(BMP, PillowReadsWhatWeWrite) {
  if (!ToolAvailable("/usr/bin/python3") ||
      std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-pil not installed";
  const auto dir = TestFolder("bmp-pil");
  auto src = MakePicture(21, 9, px24RGB, Few);
  struct TOut {
    const char* Name;
    int32_t Bits, Samples;
    TIOBMPCompression Compression;
  };
  for (const TOut& o : {TOut{"p8", 8, 1, ioBMP_UNCOMPRESSED}, TOut{"p4", 4, 1, ioBMP_UNCOMPRESSED},
                        TOut{"r8", 8, 1, ioBMP_RLE}, TOut{"r4", 4, 1, ioBMP_RLE}, TOut{"rgb", 8, 3, ioBMP_UNCOMPRESSED}}) {
    const auto path = dir / (std::string(o.Name) + ".bmp");
    WriteFileBytes(path, WriteBmp(src.get(), [&](TIOParamsVals& p) {
                     p.SetBitsPerSample(o.Bits);
                     p.SetSamplesPerPixel(o.Samples);
                     p.SetBMP_Compression(o.Compression);
                   }));
  }
  // Pillow prints every pixel of each file as hexadecimal RGB.
  int rc = 0;
  const std::string out = RunTool(
      "cd " + dir.string() +
          " && /usr/bin/python3 -c \"import glob; from PIL import Image\n"
          "for f in sorted(glob.glob('*.bmp')):\n"
          "  im = Image.open(f).convert('RGB'); print(f, ''.join('%02x%02x%02x' % im.getpixel((x, y)) "
          "for y in range(im.height) for x in range(im.width)))\"",
      rc);
  ASSERT_EQ(rc, 0) << out;
  std::string expected;
  for (uint32_t v : Pixels(src.get())) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06x", v & 0xFFFFFF);
    expected += hex;
  }
  int files = 0;
  for (size_t at = 0; (at = out.find(".bmp ", at)) != std::string::npos; ++files) {
    at += 5;
    EXPECT_EQ(out.substr(at, expected.size()), expected) << out.substr(0, 200);
  }
  EXPECT_EQ(files, 5);
}

TEST(BMP, ResolutionBeyondTheHeaderFieldIsWrittenAsItsLimit) {
  TPxBitmap b(2, 2, px24RGB);
  struct TCase { int32_t Dpi; uint32_t Field; };
  for (const TCase& c : std::vector<TCase>{{96, 3780}, {INT32_MAX, 0x7FFFFFFFu}, {INT32_MIN, 0x80000000u}}) {
    const auto bytes = WriteBmp(&b, [&](TIOParamsVals& p) { p.SetDpiX(c.Dpi); });
    ASSERT_GT(bytes.size(), 42u);
    const uint32_t field = bytes[38] | (bytes[39] << 8) | (bytes[40] << 16) | (static_cast<uint32_t>(bytes[41]) << 24);
    EXPECT_EQ(field, c.Field) << c.Dpi;
  }
}
