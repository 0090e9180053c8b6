/*
 * Exercises TPngImage by taking bitmaps in with CopyFromBmp, saving them to memory and checking
 * the bytes or the picture read back. Fill24 makes the colour test pictures, Save returns the file
 * bytes and ChunkNames lists what was written, so tests can check structure apart from pixels.
 * Other cases cover refused input, the transparency convention, palette expansion and saving from
 * two threads. The fixture and pngcheck checks run only where those are available.
 */
#include <gtest/gtest.h>

#include <thread>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxPNG.h"
#include "imaging/io/PxPNGImage.h"

using namespace jptest;

namespace {

// Seed shifts the first two bytes of each pixel, modulo 256, so pictures with different seeds can
// be told apart; the third byte depends on position alone.
void Fill24(TBitmap& B, int32_t W, int32_t H, uint8_t Seed) {
  B.SetPixelFormat(pf24bit);
  B.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      p[x * 3] = static_cast<uint8_t>(x + Seed);
      p[x * 3 + 1] = static_cast<uint8_t>(y * 3 + Seed);
      p[x * 3 + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
}

std::vector<uint8_t> Save(TPngImage& Img) {
  TMemoryStream ms;
  Img.SaveToStream(ms);
  return StreamBytes(ms);
}

// Chunk names of a PNG and the IHDR's colour type.
std::vector<std::string> ChunkNames(const std::vector<uint8_t>& F, int& Type) {
  std::vector<std::string> out;
  // Starts past the 8-byte signature. Each chunk takes 12 bytes besides its data: length, name and
  // CRC.
  for (size_t i = 8; i + 12 <= F.size();) {
    const size_t len = (size_t(F[i]) << 24) | (F[i + 1] << 16) | (F[i + 2] << 8) | F[i + 3];
    out.emplace_back(reinterpret_cast<const char*>(&F[i + 4]), 4);
    // Colour type follows 8 bytes of length and name, 4 of width, 4 of height and 1 of depth,
    // hence offset 17. Type stays untouched if no IHDR is met.
    if (out.back() == "IHDR") Type = F[i + 17];
    i += 12 + len;
  }
  return out;
}

}  // namespace

TEST(PngImage, NotAPngAndGraphicRefusals) {
  TPngImage img;
  std::vector<uint8_t> junk = {'G', 'I', 'F', '8', '9', 'a'};
  TPxMemStream ms(junk.data(), static_cast<int32_t>(junk.size()));
  try {
    img.LoadFromStream(ms);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Is not a valid PNG !");
  }
  TPngGraphic g;
  EXPECT_THROW(g.SetWidth(3), Exception);
  try {
    g.SetHeight(3);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot set height on a TPngGraphic");
  }
  EXPECT_THROW(g.LoadFromClipboardFormat(), Exception);
  TBitmap b1;
  b1.SetPixelFormat(pf1bit);
  b1.SetSize(2, 2);
  EXPECT_THROW(img.CopyFromBmp(b1, 0), EInvalidGraphicOperation);
}

// A 24-bit bitmap gives an RGB PNG with a tIME chunk and no text; grey palettes give grey PNGs,
// other palettes palette PNGs; all pass pngcheck and read back.
TEST(PngImage, CopiedBitmapsSaveAsExpected) {
  const bool check = ToolAvailable("pngcheck");
  TScratch tmp("pngimg");
  TBitmap rgb;
  Fill24(rgb, 13, 9, 5);
  TBitmap grey;
  grey.SetPixelFormat(pf8bit);
  grey.SetSize(13, 9);
  TBitmap pal;
  pal.SetPixelFormat(pf8bit);
  pal.SetSize(13, 9);
  // One entry with unequal channels is enough to make the palette count as coloured, so type 3 is
  // expected instead of 0.
  pal.Palette()[3] = TRGBQuad{10, 200, 30, 0};
  struct Case {
    TBitmap* b;
    int type;
  } cases[] = {{&rgb, 2}, {&grey, 0}, {&pal, 3}};
  for (const Case& c : cases) {
    TPngImage img;
    img.CopyFromBmp(*c.b, 0);
    const auto bytes = Save(img);
    // No PNG colour type is -1, so a file without IHDR fails the comparison below.
    int type = -1;
    const auto chunks = ChunkNames(bytes, type);
    EXPECT_EQ(type, c.type);
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), "tIME"), chunks.end());
    EXPECT_EQ(std::find(chunks.begin(), chunks.end(), "tEXt"), chunks.end());
    if (check) {
      WriteFileBytes(tmp("i.png"), bytes);
      int rc;
      const std::string out = RunTool("pngcheck -q " + tmp("i.png"), rc);
      EXPECT_EQ(rc, 0) << out;
    }
    TPxMemStream ms(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    TPngImage back;
    back.SetForceColor(false);
    back.LoadFromStream(ms);
    TBitmap out;
    back.CopyToBmp(out, 0, 0, 0);
    EXPECT_EQ(out.PixelColor(4, 5), c.b->PixelColor(4, 5));
  }
  TPngImage titled;
  titled.CopyFromBmp(rgb, 0);
  titled.SetTitle("Holiday");
  // An author of blanks alone must write no chunk, so the title accounts for the single tEXt.
  titled.SetAuthor("  ");
  int type;
  const auto chunks = ChunkNames(Save(titled), type);
  EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "tEXt"), 1);
}

// Alpha: saved as 255 minus the fourth byte with AlphaValue 0; read back, the fourth byte of the
// drawn bitmap holds the transparency again.
TEST(PngImage, AlphaConventions) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(4, 2);
  for (int32_t y = 0; y < 2; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < 4; ++x) {
      p[x * 4] = 10, p[x * 4 + 1] = 20, p[x * 4 + 2] = 30;
      // Column 2 gets 120, which is saved as alpha 255 - 120 = 135.
      p[x * 4 + 3] = static_cast<uint8_t>(x * 60);  // transparency: 0 opaque
    }
  }
  TPngImage img;
  img.CopyFromBmp(b, 0);
  const auto bytes = Save(img);
  TPxBitmap px;
  TIOParamsVals p(nullptr);
  TPxMemStream ms(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  TProgressHolder h;
  PNGReadStream(ms, &px, p, h.rec, false);
  ASSERT_TRUE(px.HasAlphaChannel());
  EXPECT_EQ(px.GetAlpha(0, 0), 255);
  EXPECT_EQ(px.GetAlpha(2, 1), 255 - 120);

  // The first reader has consumed the stream, so it is rewound for the second.
  ms.SetPosition(0);
  TPngImage back;
  back.LoadFromStream(ms);
  TBitmap out;
  // Drawing at x offset 1 widens the 4-pixel picture to 5, and source column 2 lands in column 3,
  // whose fourth byte is 120 again.
  back.CopyToBmp(out, 1, 0, 0);
  EXPECT_EQ(out.Width(), 5);
  EXPECT_EQ(static_cast<const uint8_t*>(out.ScanLine(1))[(2 + 1) * 4 + 3], 120);
}

// Palette files: kept as indexes without ForceColor, expanded with it.
TEST(PngImage, ForceColor) {
  if (!TestDataAvailable()) GTEST_SKIP();
  for (bool force : {true, false}) {
    TPngImage img;
    img.SetForceColor(force);
    img.LoadFromFile(TestDataPath("libpng/pngsuite/basn3p08.png").string());
    EXPECT_EQ(img.BytesPerPixel(), force ? 3u : 1u);
    EXPECT_EQ(img.NumPalette() > 0, !force);
  }
}

// Saves on two threads at once never mix their streams or pictures.
TEST(PngImage, ConcurrentSaves) {
  std::vector<uint8_t> a, b;
  // Each thread has its own bitmap, image and output vector, so only state shared inside the
  // library could mix the results. The last of the 20 saves is kept.
  auto work = [](uint8_t seed, std::vector<uint8_t>& out) {
    for (int i = 0; i < 20; ++i) {
      TBitmap bmp;
      Fill24(bmp, 200, 120, seed);
      TPngImage img;
      img.CopyFromBmp(bmp, 0);
      out = Save(img);
    }
  };
  std::thread t1(work, 1, std::ref(a)), t2(work, 90, std::ref(b));
  // Both joins must come before the vectors are read.
  t1.join();
  t2.join();
  for (auto* bytes : {&a, &b}) {
    TPxMemStream ms(bytes->data(), static_cast<int32_t>(bytes->size()));
    TPngImage img;
    img.LoadFromStream(ms);
    TBitmap out;
    img.CopyToBmp(out, 0, 0, 0);
    TBitmap ref;
    Fill24(ref, 200, 120, bytes == &a ? 1 : 90);
    // Here the first byte is 151 for seed 1 and 240 for seed 90, so swapped pictures would show.
    EXPECT_EQ(out.PixelColor(150, 100), ref.PixelColor(150, 100));
  }
}
