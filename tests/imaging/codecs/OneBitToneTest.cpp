// 1-bit output through the writers that reduce a picture to black and white: a uniform page keeps
// its tone (black stays black, a mid grey goes to the nearer of the two), a picture with contrast
// is split at its average grey. Every file is read back by an outside decoder.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "PilOracle.h"
#include "imaging/io/PixoIO.h"

namespace fs = std::filesystem;

namespace {

// Writes B through the front end as a 1-bit file named Name; the front end picks the writer from
// the extension.
void Save1Bit(TPxBitmap& B, const fs::path& Name) {
  auto io = TPixoIO::CreateFromBitmap(&B);
  io->Params()->SetBitsPerSample(1);
  io->Params()->SetSamplesPerPixel(1);
  io->Params()->SetTIFF_Compression(ioTIFF_G4FAX);
  io->SaveToFile(Name.string());
  ASSERT_FALSE(io->Aborting()) << Name;
}

// Black or white per pixel as an outside reader sees it: netpbm for WBMP, ImageMagick for PSD
// (Pillow reads 1-bit documents with the bit's meaning turned round), Pillow for the others.
std::vector<uint32_t> OutsideBlackWhite(const fs::path& File, const fs::path& Dump, int32_t& W, int32_t& H) {
  fs::path read = File;
  if (File.extension() == ".psd") {
    int rc = 0;
    read = File.string() + ".png";
    RunTool("convert '" + File.string() + "[0]' 'png:" + read.string() + "'", rc);
    EXPECT_EQ(rc, 0) << File;
  } else if (File.extension() == ".wbmp") {
    int rc = 0;
    read = File.string() + ".pbm";
    RunTool("wbmptopbm '" + File.string() + "' > '" + read.string() + "'", rc);
    EXPECT_EQ(rc, 0) << File;
  }
  PilDump({read}, Dump);
  return PilPixels(Dump, read.filename().string(), W, H);
}

}  // namespace

TEST(OneBitTone, UniformPagesKeepTheirToneInEveryOneBitWriter) {
  ASSERT_TRUE(PilAvailable()) << "python3-pil is needed (scripts/install-deps.sh)";
  ASSERT_TRUE(ToolAvailable("wbmptopbm")) << "netpbm is needed (scripts/install-deps.sh)";
  ASSERT_TRUE(ToolAvailable("convert")) << "ImageMagick is needed (scripts/install-deps.sh)";
  const fs::path dir = TestFolder("one-bit-tone");
  struct Page {
    TRGB Colour;
    bool White;
  };
  // Grey of (127,127,127) is 127: nearer black; 128 nearer white; a dark red page is dark.
  const Page pages[] = {{{0, 0, 0}, false},       {{255, 255, 255}, true}, {{127, 127, 127}, false},
                        {{128, 128, 128}, true},  {{40, 0, 120}, false},   {{230, 240, 200}, true}};
  for (const char* ext : {".pbm", ".wbmp", ".tif", ".psd", ".pcx", ".png", ".gif"}) {
    for (const Page& page : pages) {
      SCOPED_TRACE(std::string(ext) + " level " + std::to_string(page.Colour.r));
      auto pic = MakePicture(21, 5, px24RGB, [&](int32_t, int32_t) { return page.Colour; });
      // The PSD writer keeps the picture's format: a 1-bit document is written from a 1-bit
      // picture, which the conversion to 1 bit makes.
      if (std::string(ext) == ".psd") pic->SetPixelFormat(px1g);
      const fs::path file = dir / ("page-" + std::to_string(page.Colour.r) + "-" + std::to_string(page.Colour.b) + ext);
      Save1Bit(*pic, file);
      int32_t w = 0, h = 0;
      const auto px = OutsideBlackWhite(file, dir, w, h);
      ASSERT_EQ(w, 21);
      ASSERT_EQ(h, 5);
      const uint32_t want = page.White ? 0xFFFFFFFFu : 0xFF000000u;
      for (uint32_t v : px) ASSERT_EQ(v, want);
    }
  }
  // With contrast the threshold stays the average grey: a ramp of 0..200 averages 100, so the
  // columns from grey 100 up are white.
  auto ramp = MakePicture(21, 3, px24RGB, [](int32_t x, int32_t) {
    const auto v = static_cast<uint8_t>(x * 10);
    return TRGB{v, v, v};
  });
  for (const char* ext : {".pbm", ".png", ".gif"}) {
    SCOPED_TRACE(ext);
    const fs::path file = dir / (std::string("ramp") + ext);
    Save1Bit(*ramp, file);
    int32_t w = 0, h = 0;
    const auto px = OutsideBlackWhite(file, dir, w, h);
    ASSERT_EQ(px.size(), 63u);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 21; ++x)
        EXPECT_EQ(px[static_cast<size_t>(y * 21 + x)], x >= 10 ? 0xFFFFFFFFu : 0xFF000000u) << x << ", " << y;
  }
}
