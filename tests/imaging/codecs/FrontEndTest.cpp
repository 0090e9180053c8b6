// The front end reaches the TIFF, GIF and BMP codecs through its format registry: by extension
// when saving, by content when loading, with the alpha channel and the parameters.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"

TEST(CodecFrontEnd, SavedAndLoadedByNameAndContent) {
  const auto dir = TestFolder("front-end");
  auto pic = MakePicture(17, 9, px24RGB, [](int32_t x, int32_t y) {
    static const TRGB c[4] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 200}, {10, 200, 30}};
    return c[(x + y) % 4];
  });
  for (const char* ext : {".tif", ".gif", ".bmp"}) {
    SCOPED_TRACE(ext);
    TPxBitmap b;
    b.Assign(pic.get());
    auto io = TPixoIO::CreateFromBitmap(&b);
    const std::string name = (dir / (std::string("pic") + ext)).string();
    io->SaveToFile(name);
    ASSERT_FALSE(io->Aborting());
    // Stored under another extension, the content still tells the format.
    const std::string other = (dir / (std::string("copy-of-") + (ext + 1) + ".dat")).string();
    std::filesystem::copy_file(name, other, std::filesystem::copy_options::overwrite_existing);
    for (const std::string& f : {name, other}) {
      TPxBitmap back;
      auto in = TPixoIO::CreateFromBitmap(&back);
      if (f == other)
        in->LoadFromFileAuto(f);
      else
        in->LoadFromFile(f);
      ASSERT_FALSE(in->Aborting()) << f;
      EXPECT_EQ(Pixels(&back), Pixels(pic.get())) << f;
    }
    EXPECT_NE(DetectFileFormat(other, false), 0);
  }
  // A GIF with transparency comes back with an alpha channel.
  TPxBitmap t;
  t.Assign(pic.get());
  t.AlphaChannel()->SetPixels_px8(2, 2, 0);
  auto io = TPixoIO::CreateFromBitmap(&t);
  const std::string gif = (dir / "alpha.gif").string();
  io->SaveToFile(gif);
  TPxBitmap back;
  auto in = TPixoIO::CreateFromBitmap(&back);
  in->LoadFromFile(gif);
  ASSERT_FALSE(in->Aborting());
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(back.GetAlpha(2, 2), 0);
  EXPECT_EQ(back.GetAlpha(3, 2), 255);
}
