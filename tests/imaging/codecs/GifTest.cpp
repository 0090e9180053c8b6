#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "CodecTestSupport.h"
#include "PilOracle.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/GifFilter.h"
#include "imaging/codecs/GifLZW.h"

namespace {

struct TRead {
  std::unique_ptr<TPxBitmap> Bitmap = std::make_unique<TPxBitmap>();
  std::unique_ptr<TPxMask> Mask;
  std::unique_ptr<TIOParamsVals> Params;
  int32_t Images = 0;
  bool Failed = false;
};

TRead ReadGif(const std::vector<uint8_t>& bytes, int32_t index = 0, bool native = false, bool preview = false) {
  PxInstallDefaultCodecHooks();
  TRead r;
  r.Params = std::make_unique<TIOParamsVals>(nullptr);
  r.Params->SetGIF_ImageIndex(index);
  r.Params->IsNativePixelFormat = native;
  TMemoryStream m;
  LoadBytes(m, bytes);
  TTestProgress p;
  GIFReadStream(m, r.Bitmap.get(), r.Images, *r.Params, p.Rec, preview, r.Mask, false);
  r.Failed = p.Failed();
  return r;
}

std::vector<uint8_t> WriteGif(TPxBitmap* b, const std::function<void(TIOParamsVals&)>& setup = {}) {
  PxInstallDefaultCodecHooks();
  TIOParamsVals params(nullptr);
  if (setup) setup(params);
  TMemoryStream m;
  TTestProgress p;
  GIFWriteStream(m, b, params, p.Rec);
  EXPECT_FALSE(p.Failed());
  return StreamBytes(m);
}

TRGB Few(int32_t x, int32_t y) {
  static const TRGB c[5] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 200}, {10, 200, 30}, {90, 90, 90}};
  return c[(x / 3 + y) % 5];
}

// A GIF built by hand: one image of W x H with the given table and LZW data of literal codes.
std::vector<uint8_t> HandGif(int32_t w, int32_t h, std::vector<TRGB> table, std::vector<uint8_t> pixels,
                             std::vector<uint8_t> extensions = {}, int codeSize = 2) {
  int bits = 1;
  while ((1 << bits) < static_cast<int>(table.size())) ++bits;
  std::vector<uint8_t> f{'G', 'I', 'F', '8', '9', 'a'};
  f.insert(f.end(), {static_cast<uint8_t>(w), 0, static_cast<uint8_t>(h), 0, static_cast<uint8_t>(0x80 | (bits - 1)), 0, 0});
  for (int i = 0; i < (1 << bits); ++i) {
    const TRGB c = i < static_cast<int>(table.size()) ? table[i] : TRGB{};
    f.insert(f.end(), {c.r, c.g, c.b});
  }
  f.insert(f.end(), extensions.begin(), extensions.end());
  f.insert(f.end(), {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(w), 0, static_cast<uint8_t>(h), 0, 0});
  TMemoryStream m;
  GIFLZWCompress(&m, h, w, false, pixels.data(), codeSize);
  const auto data = StreamBytes(m);
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(0x3B);
  return f;
}

}  // namespace

TEST(GIF, PicturesRoundTrip) {
  auto src = MakePicture(23, 11, px24RGB, Few);
  for (bool interlaced : {false, true}) {
    const auto r = ReadGif(WriteGif(src.get(), [&](TIOParamsVals& p) { p.SetGIF_Interlaced(interlaced); }));
    ASSERT_FALSE(r.Failed);
    EXPECT_EQ(r.Bitmap->PixelFormat(), px24RGB);
    EXPECT_EQ(Pixels(r.Bitmap.get()), Pixels(src.get()));
    EXPECT_EQ(r.Params->GIF_Interlaced(), interlaced);
    EXPECT_EQ(r.Images, 1);
  }
  // Native formats keep the palette; 3 bits per pixel give a table of 8.
  auto r = ReadGif(WriteGif(src.get(), [](TIOParamsVals& p) { p.SetBitsPerSample(3); }), 0, true);
  EXPECT_EQ(r.Bitmap->PixelFormat(), px8p);
  EXPECT_EQ(r.Params->ColorMapCount(), 8);
  EXPECT_EQ(Pixels(r.Bitmap.get()), Pixels(src.get()));
  // A black-and-white table loads as a bilevel picture; a width of 9 keeps its ninth pixel.
  auto bw = MakePicture(9, 2, px1g, [](int32_t x, int32_t y) { return (x + y) % 2 || x == 8 ? TRGB{255, 255, 255} : TRGB{}; });
  r = ReadGif(WriteGif(bw.get(), [](TIOParamsVals& p) { p.SetBitsPerSample(1); }));
  EXPECT_EQ(r.Bitmap->PixelFormat(), px1g);
  EXPECT_EQ(Pixels(r.Bitmap.get()), Pixels(bw.get()));
  // The same two colours in the other order are no bilevel table.
  r = ReadGif(HandGif(2, 1, {{255, 255, 255}, {0, 0, 0}}, {0, 1}));
  EXPECT_EQ(r.Bitmap->PixelFormat(), px24RGB);
  EXPECT_EQ(Pixels(r.Bitmap.get()), (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000}));
}

TEST(GIF, AlphaBecomesTheReservedTransparentIndex) {
  auto src = MakePicture(6, 4, px24RGB, Few);
  for (int32_t x = 0; x < 6; ++x) src->AlphaChannel()->SetPixels_px8(x, 1, x < 3 ? 0 : 255);
  const auto bytes = WriteGif(src.get());
  // Global table of 256 entries, the control extension's flags have bit 0 and index 255.
  const size_t gce = 13 + 768;
  ASSERT_EQ(bytes[gce], 0x21);
  EXPECT_EQ(bytes[gce + 3] & 1, 1);
  EXPECT_EQ(bytes[gce + 6], 255);
  const auto r = ReadGif(bytes);
  ASSERT_TRUE(r.Mask);
  EXPECT_EQ(r.Mask->GetPixel(1, 1), 0);
  EXPECT_EQ(r.Mask->GetPixel(4, 1), 255);
  EXPECT_EQ(r.Bitmap->GetPixels(4, 1), src->GetPixels(4, 1));
  // A transparent index that no pixel uses gives no mask.
  const std::vector<uint8_t> gceUnused{0x21, 0xF9, 4, 1, 0, 0, 3, 0};
  EXPECT_FALSE(ReadGif(HandGif(2, 2, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}, {0, 1, 2, 1}, gceUnused)).Mask);
}

// Black and white of a transparent picture: split at the average grey of what shows, whatever the
// hidden pixels hold; each shown pixel on its side of that level.
TEST(GIF, BlackAndWhiteOfATransparentPictureIsSplitAtWhatShows) {
  // Hidden black on the left; a ramp of 20 .. 200 on the right averages 110.
  auto src = MakePicture(20, 3, px24RGB, [](int32_t x, int32_t) {
    const auto v = static_cast<uint8_t>(x < 10 ? 0 : (x - 9) * 20);
    return TRGB{v, v, v};
  });
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 20; ++x) src->AlphaChannel()->SetPixels_px8(x, y, x < 10 ? 0 : 255);
  const auto r = ReadGif(WriteGif(src.get(), [](TIOParamsVals& p) { p.SetBitsPerSample(1); }));
  ASSERT_FALSE(r.Failed);
  ASSERT_TRUE(r.Mask);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      EXPECT_EQ(r.Mask->GetPixel(x, y), x < 10 ? 0 : 255) << x << ", " << y;
      const TRGB want = x >= 15 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
      if (x >= 10) EXPECT_EQ(r.Bitmap->GetPixels(x, y), want) << x << ", " << y;
    }
}

TEST(GIF, IndexesBeyondTheTableAndDamagedData) {
  // Pixel 3 and the transparent and background indexes point past a two-entry table: black.
  const std::vector<uint8_t> gce{0x21, 0xF9, 4, 1, 0, 0, 7, 0};
  auto f = HandGif(2, 1, {{10, 20, 30}, {40, 50, 60}}, {0, 3}, gce);
  f[11] = 200;  // background index
  auto r = ReadGif(f);
  ASSERT_FALSE(r.Failed);
  EXPECT_EQ(Pixels(r.Bitmap.get())[1] & 0xFFFFFF, 0u);
  EXPECT_EQ(r.Params->GIF_TranspColor(), TRGB{});
  EXPECT_EQ(r.Params->GIF_Background(), TRGB{});
  // Code size 12 (first codes of 13 bits) is refused.
  f = HandGif(2, 1, {{10, 20, 30}, {40, 50, 60}}, {0, 1});
  f[f.size() - 1 - 5] = 12;  // the code size byte: trailer, terminator, 2 data bytes, block size
  EXPECT_TRUE(ReadGif(f).Failed);
  // A descriptor claiming 60000 x 60000 over a few bytes of data: refused before allocating.
  f = HandGif(2, 1, {{10, 20, 30}, {40, 50, 60}}, {0, 1});
  const size_t desc = 13 + 6;
  f[desc + 5] = 0x60;
  f[desc + 6] = 0xEA;
  f[desc + 7] = 0x60;
  f[desc + 8] = 0xEA;
  EXPECT_TRUE(ReadGif(f).Failed);
  // Not a GIF.
  EXPECT_TRUE(ReadGif({'G', 'I', 'X', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0}).Failed);
}

TEST(GIF, CommentsAndImageIndex) {
  // A sub-block with a zero byte keeps the text before it; empty ones add nothing. The sub-blocks
  // of one extension are one comment, as exiftool reads them; each extension is one.
  const std::vector<uint8_t> comment{0x21, 0xFE, 5, 'a', 'b', 0, 'c', 'd', 2, 'e', 'f', 0,
                                     0x21, 0xFE, 0, 0x21, 0xFE, 1, 'g', 0};
  auto f = HandGif(1, 1, {{0, 0, 0}, {9, 9, 9}}, {1}, comment);
  auto r = ReadGif(f);
  ASSERT_EQ(r.Params->GIF_Comments()->Count(), 2);
  EXPECT_EQ(r.Params->GIF_Comments()->Strings(0), "abef");
  EXPECT_EQ(r.Params->GIF_Comments()->Strings(1), "g");
  // Index 5 of a one-image file: the bitmap stays as it was, the count is right.
  r = ReadGif(f, 5);
  EXPECT_FALSE(r.Failed);
  EXPECT_TRUE(r.Bitmap->IsEmpty());
  EXPECT_EQ(r.Params->ImageCount(), 1);
  // A 300-character comment is written whole, in two sub-blocks; each comment keeps its own extension.
  auto pic = MakePicture(2, 2, px24RGB, Few);
  const auto bytes = WriteGif(pic.get(), [](TIOParamsVals& p) {
    p.GIF_Comments()->Add(std::string(300, 'x'));
    p.GIF_Comments()->Add("second");
  });
  const auto r2 = ReadGif(bytes);
  ASSERT_EQ(r2.Params->GIF_Comments()->Count(), 2);
  EXPECT_EQ(r2.Params->GIF_Comments()->Strings(0), std::string(300, 'x'));
  EXPECT_EQ(r2.Params->GIF_Comments()->Strings(1), "second");
}

TEST(GIF, ShortWriteAborts) {
  PxInstallDefaultCodecHooks();
  auto src = MakePicture(64, 64, px24RGB, [](int32_t x, int32_t y) { return TRGB{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y), 0}; });
  for (int64_t limit : {5, 800, 1500}) {
    TLimitedStream s(limit);
    TIOParamsVals params(nullptr);
    TTestProgress p;
    GIFWriteStream(s, src.get(), params, p.Rec);
    EXPECT_TRUE(p.Failed()) << limit;
  }
}

TEST(GIF, FramesInsertedRemovedAndLooping) {
  PxInstallDefaultCodecHooks();
  const auto dir = TestFolder("gif-frames");
  const std::string file = (dir / "anim.gif").string();
  auto red = MakePicture(4, 3, px24RGB, [](int32_t, int32_t) { return TRGB{0, 0, 255}; });
  auto green = MakePicture(4, 3, px24RGB, [](int32_t, int32_t) { return TRGB{0, 255, 0}; });
  auto blue = MakePicture(4, 3, px24RGB, [](int32_t, int32_t) { return TRGB{255, 0, 0}; });
  // A first image without a control extension.
  WriteFileBytes(file, HandGif(4, 3, {{0, 0, 255}, {0, 0, 0}}, std::vector<uint8_t>(12, 0)));
  auto insert = [&](TPxBitmap* b, int32_t index) {
    TIOParamsVals p(nullptr);
    p.SetGIF_ImageIndex(index);
    TTestProgress prog;
    const int32_t n = GIFInsertToFile(file, b, p, prog.Rec);
    EXPECT_FALSE(prog.Failed());
    return n;
  };
  auto frameColour = [&](int32_t index) {
    const auto r = ReadGif(ReadFileBytes(file), index);
    return r.Bitmap->IsEmpty() ? 0u : Pixels(r.Bitmap.get())[0] & 0xFFFFFF;
  };
  EXPECT_EQ(insert(green.get(), 0), 2);  // before the first image
  EXPECT_EQ(insert(blue.get(), 2), 3);   // appended
  EXPECT_EQ(GIFScanFrames(file, -1, false), 3);
  EXPECT_EQ(frameColour(0), 0x00FF00u);
  EXPECT_EQ(frameColour(1), 0xFF0000u);
  EXPECT_EQ(frameColour(2), 0x0000FFu);
  EXPECT_EQ(insert(red.get(), 7), 3);  // beyond the last image: nothing inserted
  // Looping twice leaves one extension.
  GIFInsertLoopExtension(file, 0, 10, 2);
  GIFInsertLoopExtension(file, 5, 10, 2);
  const auto bytes = ReadFileBytes(file);
  const std::string s(bytes.begin(), bytes.end());
  EXPECT_EQ(s.find("NETSCAPE2.0"), s.rfind("NETSCAPE2.0"));
  EXPECT_EQ(bytes[6], 10);  // screen widened to 10
  EXPECT_EQ(GIFScanFrames(file, -1, false), 3);
  // Removing the middle frame.
  EXPECT_EQ(GIFScanFrames(file, 1, true), 2);
  EXPECT_EQ(GIFScanFrames(file, -1, false), 2);
  EXPECT_EQ(frameColour(1), 0x0000FFu);

  if (ToolAvailable("gifsicle")) {
    int rc = 0;
    const std::string info = RunTool("gifsicle --info " + file, rc);
    EXPECT_EQ(rc, 0) << info;
    EXPECT_NE(info.find("2 images"), std::string::npos) << info;
    EXPECT_NE(info.find("loop count 5"), std::string::npos) << info;
  }
}

TEST(GIF, GifsicleAcceptsWhatWeWrite) {
  if (!ToolAvailable("gifsicle")) GTEST_SKIP() << "gifsicle not installed";
  const auto dir = TestFolder("gif-gifsicle");
  auto pic = MakePicture(300, 120, px24RGB, [](int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 2), static_cast<uint8_t>((x ^ y) & 0xFF)};
  });
  pic->AlphaChannel()->SetPixels_px8(5, 5, 0);
  int32_t n = 0;
  for (int32_t bits : {1, 4, 8})
    for (bool interlaced : {false, true}) {
      const auto path = dir / ("out" + std::to_string(bits) + (interlaced ? "i" : "") + ".gif");
      WriteFileBytes(path, WriteGif(pic.get(), [&](TIOParamsVals& p) {
                       p.SetBitsPerSample(bits);
                       p.SetGIF_Interlaced(interlaced);
                       p.GIF_Comments()->Add("made here");
                     }));
      int rc = 0;
      // gifsicle decodes every frame to write it again; a broken code stream makes it complain.
      const std::string out = RunTool("gifsicle --info " + path.string() + " && gifsicle " + path.string() + " -o /dev/null", rc);
      EXPECT_EQ(rc, 0) << out;
      EXPECT_EQ(out.find("warning"), std::string::npos) << out;
      EXPECT_NE(out.find("300x120"), std::string::npos) << out;
      ++n;
    }
  EXPECT_EQ(n, 6);
}

// A transparent colour the picture lacks hides no pixel (the palette's nearest entry would hide
// another colour's); one it has hides exactly its pixels. The background colour is written as it
// is, also where the palette lacks it. Pillow judges: each pixel's colour and opacity, and the
// background entry's colour.
TEST(GIF, TransparentColourHidesItsOwnPixelsOnlyAndTheBackgroundIsWritten) {
  ASSERT_TRUE(PilAvailable()) << "python3-pil is needed";
  const auto dir = TestFolder("gif-keyed");
  // Black and white of an odd width, black hidden, in its own 1-bit rows and in full colour.
  const auto bw = [](int32_t x, int32_t y) { return (x * 7 + y * 3) % 5 < 2 ? TRGB{} : TRGB{255, 255, 255}; };
  struct TCase {
    const char* Name;
    TRGB Key;         // b, g, r
    bool KeyPresent;  // pixels of that colour
    int32_t W, H, Bits;
    TPxPixelFormat Format;
    TRGB (*Colour)(int32_t, int32_t);
  } cases[] = {{"absent", TRGB{1, 1, 1}, false, 9, 7, 8, px24RGB, Few},
               {"present", TRGB{0, 0, 200}, true, 9, 7, 8, px24RGB, Few},
               {"black of black and white", TRGB{}, true, 3, 17, 8, px24RGB, bw},
               {"black of black and white, 1 bit", TRGB{}, true, 3, 17, 1, px24RGB, bw},
               {"black of 1-bit rows", TRGB{}, true, 3, 17, 8, px1g, bw},
               {"black of 1-bit rows, 1 bit", TRGB{}, true, 3, 17, 1, px1g, bw}};
  const TRGB bg{7, 99, 201};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto pic = MakePicture(c.W, c.H, c.Format, c.Colour);
    const auto path = dir / (std::string(c.Name) + ".gif");
    WriteFileBytes(path, WriteGif(pic.get(), [&](TIOParamsVals& p) {
                     p.SetBitsPerSample(c.Bits);
                     p.SetGIF_FlagTranspColor(true);
                     p.SetGIF_TranspColor(c.Key);
                     p.SetGIF_Background(bg);
                   }));
    int rc = 0;
    const std::string out = RunTool(
        "/usr/bin/python3 -c \"\nfrom PIL import Image\nim = Image.open('" + path.string() +
            "')\npal = im.getpalette()\nb = im.info.get('background', -1)\nprint('bg', *pal[3 * b:3 * b + 3])\n"
            "rgba = im.convert('RGBA')\nfor y in range(im.height):\n  for x in range(im.width):\n"
            "    print(*rgba.getpixel((x, y)))\n\"",
        rc);
    ASSERT_EQ(rc, 0) << out;
    std::istringstream in(out);
    std::string word;
    int r = -1, g = -1, b = -1;
    in >> word >> r >> g >> b;
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{bg.r, bg.g, bg.b})) << "background";
    int hidden = 0, wrong = 0;
    std::string first;  // the first pixel shown wrong
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        int a = 0;
        in >> r >> g >> b >> a;
        const TRGB want = c.Colour(x, y);
        const bool key = want == c.Key;
        hidden += a == 0;
        const bool bad = key ? a != 0 : (a != 255 || r != want.r || g != want.g || b != want.b);
        if (bad && !wrong++)
          first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(r) + " " + std::to_string(g) + " " +
                  std::to_string(b) + " " + std::to_string(a);
      }
    EXPECT_EQ(wrong, 0) << "first " << first;
    EXPECT_EQ(hidden > 0, c.KeyPresent);
  }
}
