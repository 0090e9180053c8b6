// Less common layouts of TIFF files read as libtiff's and ImageMagick's readers read them: tiled
// planar 16-bit RGB with unassociated alpha, old-style JPEG with its tables in tags, uncompressed
// strips stated shorter than their rows.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/io/PixoIO.h"

namespace fs = std::filesystem;

namespace {

void TiffLE16(std::vector<uint8_t>& B, uint32_t V) { B.insert(B.end(), {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8)}); }
void TiffLE32(std::vector<uint8_t>& B, uint32_t V) {
  TiffLE16(B, V & 0xFFFF);
  TiffLE16(B, V >> 16);
}

// A little-endian TIFF of W x H 16-bit RGBA samples (unassociated alpha) in planar tiles of
// TW x TL, uncompressed; Sample(x, y, c) gives each value.
std::vector<uint8_t> PlanarTiledRGBA16(int32_t W, int32_t H, int32_t TW, int32_t TL,
                                      const std::function<uint16_t(int32_t, int32_t, int32_t)>& Sample) {
  const int32_t across = (W + TW - 1) / TW, down = (H + TL - 1) / TL;
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::vector<uint32_t> offsets, counts;
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t ty = 0; ty < down; ++ty)
      for (int32_t tx = 0; tx < across; ++tx) {
        offsets.push_back(static_cast<uint32_t>(f.size()));
        for (int32_t y = 0; y < TL; ++y)
          for (int32_t x = 0; x < TW; ++x) {
            const int32_t X = tx * TW + x, Y = ty * TL + y;
            TiffLE16(f, X < W && Y < H ? Sample(X, Y, c) : 0);
          }
        counts.push_back(static_cast<uint32_t>(f.size()) - offsets.back());
      }
  const uint32_t ifd = static_cast<uint32_t>(f.size());
  f[4] = static_cast<uint8_t>(ifd), f[5] = static_cast<uint8_t>(ifd >> 8), f[6] = static_cast<uint8_t>(ifd >> 16);
  struct TTag {
    uint16_t Tag, Type;
    uint32_t Count;
    std::vector<uint32_t> Values;
  };
  const uint32_t tiles = static_cast<uint32_t>(offsets.size());
  std::vector<TTag> tags = {{256, 3, 1, {static_cast<uint32_t>(W)}}, {257, 3, 1, {static_cast<uint32_t>(H)}},
                            {258, 3, 4, {16, 16, 16, 16}},             {259, 3, 1, {1}},
                            {262, 3, 1, {2}},                          {277, 3, 1, {4}},
                            {284, 3, 1, {2}},                          {322, 3, 1, {static_cast<uint32_t>(TW)}},
                            {323, 3, 1, {static_cast<uint32_t>(TL)}},  {324, 4, tiles, offsets},
                            {325, 4, tiles, counts},                   {338, 3, 1, {2}}};
  uint32_t extra = ifd + 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
  std::vector<uint8_t> tail;
  TiffLE16(f, static_cast<uint32_t>(tags.size()));
  for (const TTag& t : tags) {
    TiffLE16(f, t.Tag);
    TiffLE16(f, t.Type);
    TiffLE32(f, t.Count);
    const uint32_t size = t.Count * (t.Type == 3 ? 2 : 4);
    if (size <= 4) {
      if (t.Type == 3) {
        TiffLE16(f, t.Values[0]);
        TiffLE16(f, t.Count > 1 ? t.Values[1] : 0);
      } else {
        TiffLE32(f, t.Values[0]);
      }
      continue;
    }
    TiffLE32(f, extra + static_cast<uint32_t>(tail.size()));
    for (uint32_t v : t.Values) t.Type == 3 ? TiffLE16(tail, v) : TiffLE32(tail, v);
  }
  TiffLE32(f, 0);
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

}  // namespace

TEST(TiffLayouts, TiledPlanarSixteenBitRGBWithAlphaAsImageMagickReadsIt) {
  ASSERT_TRUE(ToolAvailable("convert")) << "ImageMagick is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = TestFolder("tiff-planar-tiles");
  const int32_t W = 40, H = 30;
  const auto file = dir / "planar.tif";
  WriteFileBytes(file, PlanarTiledRGBA16(W, H, 16, 16, [](int32_t x, int32_t y, int32_t c) {
    const uint32_t v[4] = {static_cast<uint32_t>(x * 1600), static_cast<uint32_t>(y * 2100),
                           static_cast<uint32_t>((x + y) * 900), std::min<uint32_t>(65535, 16000 + x * 2000)};
    return static_cast<uint16_t>(v[c]);
  }));
  int rc = 0;
  const std::string out = RunTool("convert '" + file.string() + "' 'png32:" + (dir / "ref.png").string() + "'", rc);
  ASSERT_EQ(rc, 0) << out;
  int32_t rw = 0, rh = 0;
  const auto ref = ReferencePixels(dir / "ref.png", rw, rh);
  ASSERT_EQ(rw, W);
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  io->LoadFromFile(file.string());
  ASSERT_FALSE(io->Aborting());
  ASSERT_TRUE(b.HasAlphaChannel());
  // Colours (unassociated: as stored, also where the alpha is low) and alpha within one step of
  // ImageMagick's 16-to-8-bit rounding.
  const auto ours = Pixels(&b);
  ASSERT_EQ(ours.size(), ref.size());
  int32_t worst = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    for (int sh = 0; sh < 32; sh += 8)
      worst = std::max(worst, std::abs(static_cast<int32_t>((ours[i] >> sh) & 0xFF) - static_cast<int32_t>((ref[i] >> sh) & 0xFF)));
  EXPECT_LE(worst, 1);
}

// A single strip of bare entropy-coded data, 2 x 2 subsampled, its tables in the JPEG table tags
// and no RowsPerStrip (libtiff's test image): as libtiff decodes it, within what two JPEG
// decoders' rounding and upsampling differ by.
TEST(TiffLayouts, OldStyleJPEGWithTablesInTagsAsLibtiffReadsIt) {
  if (!TestDataAvailable()) GTEST_SKIP() << "the public test images are not here";
  ASSERT_TRUE(ToolAvailable("tiff2rgba") && ToolAvailable("convert"))
      << "libtiff-tools and ImageMagick are needed (scripts/install-deps.sh installs them)";
  const fs::path file = TestDataPath("libtiff/images/ojpeg_single_strip_no_rowsperstrip.tiff");
  const fs::path dir = TestFolder("tiff-ojpeg");
  int rc = 0;
  std::string out = RunTool("tiff2rgba -c none '" + file.string() + "' '" + (dir / "ref.tif").string() + "'", rc);
  ASSERT_EQ(rc, 0) << out;
  out = RunTool("convert '" + (dir / "ref.tif").string() + "' 'png32:" + (dir / "ref.png").string() + "'", rc);
  ASSERT_EQ(rc, 0) << out;
  int32_t rw = 0, rh = 0;
  const auto ref = ReferencePixels(dir / "ref.png", rw, rh);
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  io->LoadFromFile(file.string());
  ASSERT_FALSE(io->Aborting());
  ASSERT_EQ(b.Width(), rw);
  ASSERT_EQ(b.Height(), rh);
  const auto ours = Pixels(&b);
  double sum = 0;
  int32_t worst = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    for (int sh = 0; sh < 24; sh += 8) {
      const int32_t d = std::abs(static_cast<int32_t>((ours[i] >> sh) & 0xFF) - static_cast<int32_t>((ref[i] >> sh) & 0xFF));
      sum += d;
      worst = std::max(worst, d);
    }
  EXPECT_LE(sum / (3.0 * ours.size()), 1.0);
  EXPECT_LE(worst, 64);
}

namespace {

// A little-endian uncompressed RGB TIFF of W x H 8-bit pixels in strips of Rps rows, its directory
// first and the pixels last, the strip byte counts as StatedCount gives them from the true ones;
// the file cut after Keep bytes of pixels when Keep is not negative.
std::vector<uint8_t> PlainRGBStrips(int32_t W, int32_t H, int32_t Rps,
                                    const std::function<uint32_t(int32_t, uint32_t)>& StatedCount, int64_t Keep = -1) {
  const uint32_t n = static_cast<uint32_t>((H + Rps - 1) / Rps);
  const uint32_t bitsAt = 8 + 2 + 12 * 10 + 4, offAt = bitsAt + 8, countAt = offAt + 4 * n, pixelsAt = countAt + 4 * n;
  std::vector<uint32_t> offsets, counts;
  std::vector<uint8_t> pixels;
  for (int32_t y0 = 0; y0 < H; y0 += Rps) {
    offsets.push_back(pixelsAt + static_cast<uint32_t>(pixels.size()));
    const size_t before = pixels.size();
    for (int32_t y = y0; y < std::min(H, y0 + Rps); ++y)
      for (int32_t x = 0; x < W; ++x)
        pixels.insert(pixels.end(), {static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), static_cast<uint8_t>(x * y)});
    counts.push_back(StatedCount(static_cast<int32_t>(counts.size()), static_cast<uint32_t>(pixels.size() - before)));
  }
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const struct {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  } tags[] = {{256, 3, 1, static_cast<uint32_t>(W)},   {257, 3, 1, static_cast<uint32_t>(H)},
              {258, 3, 3, bitsAt},                     {259, 3, 1, 1},
              {262, 3, 1, 2},                          {273, 4, n, n == 1 ? offsets[0] : offAt},
              {277, 3, 1, 3},                          {278, 3, 1, static_cast<uint32_t>(Rps)},
              {279, 4, n, n == 1 ? counts[0] : countAt}, {284, 3, 1, 1}};
  TiffLE16(f, 10);
  for (const auto& t : tags) {
    TiffLE16(f, t.Tag);
    TiffLE16(f, t.Type);
    TiffLE32(f, t.Count);
    TiffLE32(f, t.Value);
  }
  TiffLE32(f, 0);
  for (int i = 0; i < 4; ++i) TiffLE16(f, i < 3 ? 8 : 0);
  for (uint32_t o : offsets) TiffLE32(f, o);
  for (uint32_t c : counts) TiffLE32(f, c);
  f.insert(f.end(), pixels.begin(), Keep >= 0 ? pixels.begin() + Keep : pixels.end());
  return f;
}

}  // namespace

// An uncompressed page of one strip whose stated byte count is shorter than its rows: libtiff reads
// the rows on past it (with a warning), and so does the reader here, saying the file is damaged.
// Where the file itself ends inside the rows, the rows it holds are shown and the rest is blank. In
// a page of many strips (which libtiff refuses) the rows a short strip does not reach are blank,
// and told.
TEST(TiffLayouts, StripsStatedShorterThanTheirRowsAreReadOnAndTold) {
  ASSERT_TRUE(ToolAvailable("tiffinfo")) << "libtiff's tools are needed (scripts/install-deps.sh installs them)";
  const fs::path dir = TestFolder("tiff-short-counts");
  const int32_t W = 20, H = 30;
  const auto open = [&](const std::string& Name, const std::vector<uint8_t>& Bytes, std::string& Damage) {
    WriteFileBytes(dir / Name, Bytes);
    PxCodecNoteClear();
    TPxBitmap b;
    auto io = TPixoIO::CreateFromBitmap(&b);
    io->LoadFromFile((dir / Name).string());
    Damage = PxCodecLastNote().Damage;
    EXPECT_FALSE(io->Aborting()) << Name;
    return io->Aborting() ? std::vector<uint32_t>() : Pixels(&b);
  };
  std::string damage;
  const auto whole = [](int32_t, uint32_t True) { return True; };
  const auto sound = open("sound.tif", PlainRGBStrips(W, H, H, whole), damage);
  ASSERT_EQ(sound.size(), static_cast<size_t>(W * H));
  EXPECT_EQ(damage, "");
  EXPECT_EQ(sound[static_cast<size_t>(29 * W + 19)], 0xFF000000u | (19 * 6) << 16 | (29 * 8) << 8 | ((19 * 29) & 0xFF));
  // Damage libtiff finds.
  const auto libtiffFinds = [&](const std::string& Name) {
    int rc = 0;
    const std::string said = RunTool("tiffinfo -D '" + (dir / Name).string() + "'", rc);
    EXPECT_TRUE(rc != 0 || said.find("Bogus") != std::string::npos || said.find("Read error") != std::string::npos ||
                said.find("Not enough data") != std::string::npos)
        << "libtiff finds no damage in " << Name << ": " << said;
  };
  // One strip stated at a quarter: the whole picture, as libtiff reads it.
  EXPECT_EQ(open("quarter.tif", PlainRGBStrips(W, H, H, [](int32_t, uint32_t T) { return T / 4; }), damage), sound);
  EXPECT_NE(damage.find("shorter than its rows"), std::string::npos) << damage;
  libtiffFinds("quarter.tif");
  // The second of four strips of 8 rows stated at a third (2 rows and 40 bytes): rows 10 to 15 lack
  // what it does not give.
  const auto third = open("third.tif", PlainRGBStrips(W, H, 8, [](int32_t I, uint32_t T) { return I == 1 ? T / 3 : T; }), damage);
  ASSERT_EQ(third.size(), sound.size());
  EXPECT_TRUE(std::equal(third.begin(), third.begin() + 10 * W, sound.begin()));
  EXPECT_TRUE(std::equal(third.begin() + 16 * W, third.end(), sound.begin() + 16 * W));
  EXPECT_TRUE(std::all_of(third.begin() + 11 * W, third.begin() + 16 * W, [](uint32_t P) { return (P & 0xFFFFFF) == 0; }));
  EXPECT_NE(damage.find("damaged from row 11"), std::string::npos) << damage;
  libtiffFinds("third.tif");
  // Stated at a quarter, and the file ends after ten of the thirty rows.
  const auto cut = open("cut.tif", PlainRGBStrips(W, H, H, [](int32_t, uint32_t T) { return T / 4; }, 10 * W * 3), damage);
  ASSERT_EQ(cut.size(), sound.size());
  EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + 10 * W, sound.begin()));
  EXPECT_TRUE(std::all_of(cut.begin() + 10 * W, cut.end(), [](uint32_t P) { return (P & 0xFFFFFF) == 0; }));
  EXPECT_NE(damage, "");
}
