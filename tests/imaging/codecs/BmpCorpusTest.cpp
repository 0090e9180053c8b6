// Every BMP of the public test images loads (matching its reference picture where there is one)
// or is refused; none crashes, hangs or allocates what its header merely claims (the sanitisers and
// the size rules watch the latter).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/BmpFilt.h"

namespace fs = std::filesystem;

namespace {

struct TLoaded {
  std::unique_ptr<TPxBitmap> Bitmap = std::make_unique<TPxBitmap>();
  std::unique_ptr<TPxMask> Mask;
  bool Failed = false;
};

TLoaded LoadBmp(const fs::path& p) {
  TLoaded r;
  TMemoryStream m;
  LoadBytes(m, ReadFileBytes(p));
  TIOParamsVals params(nullptr);
  TTestProgress prog;
  BMPReadStream(m, r.Bitmap.get(), 0, params, prog.Rec, false, false, r.Mask, false);
  r.Failed = prog.Failed();
  return r;
}

// A 1-bit result against a two-colour reference: the lighter reference colour must be white.
int32_t BilevelMismatches(TPxBitmap* b, const std::vector<uint32_t>& ref) {
  auto lum = [](uint32_t v) { return ((v >> 16) & 0xFF) * 21 + ((v >> 8) & 0xFF) * 71 + (v & 0xFF) * 8; };
  uint32_t lo = UINT32_MAX, hi = 0;
  for (uint32_t v : ref) {
    lo = std::min(lo, lum(v));
    hi = std::max(hi, lum(v));
  }
  int32_t bad = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const bool white = b->GetPixels(x, y).r == 255;
      const bool light = lum(ref[static_cast<size_t>(y) * b->Width() + x]) * 2 > lo + hi;
      bad += white != light;
    }
  return bad;
}

}  // namespace

TEST(BMPCorpus, EveryFileLoadsOrIsRefused) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const fs::path root = TestDataPath("pillow/bmp");
  // Good files and the picture each should give (several encodings of one picture share it).
  const std::map<std::string, std::string> refs = {
      {"g/pal1.bmp", "pal1"},       {"g/pal1wb.bmp", "pal1"},    {"g/pal1bg.bmp", "pal1bg"},
      {"g/pal4.bmp", "pal4"},       {"g/pal4rle.bmp", "pal4"},   {"g/pal8.bmp", "pal8"},
      {"g/pal8-0.bmp", "pal8"},     {"g/pal8os2.bmp", "pal8"},   {"g/pal8rle.bmp", "pal8"},
      {"g/pal8topdown.bmp", "pal8"}, {"g/pal8v4.bmp", "pal8"},   {"g/pal8v5.bmp", "pal8"},
      {"g/pal8w124.bmp", "pal8w124"}, {"g/pal8nonsquare.bmp", "pal8nonsquare-e"},
      {"g/rgb16.bmp", "rgb16"},     {"g/rgb16-565.bmp", "rgb16-565"}, {"g/rgb24.bmp", "rgb24"},
      {"g/rgb32.bmp", "rgb24"},     {"g/rgb32bf.bmp", "rgb24"}};
  int32_t loaded = 0, refused = 0, compared = 0;
  for (const char* folder : {"g", "q", "b"})
    for (const auto& e : fs::directory_iterator(root / folder)) {
      const std::string rel = std::string(folder) + "/" + e.path().filename().string();
      SCOPED_TRACE(rel);
      const TLoaded r = LoadBmp(e.path());
      if (r.Failed) {
        ++refused;
        EXPECT_NE(folder, std::string("g")) << "a good file was refused";
        continue;
      }
      ++loaded;
      const auto it = refs.find(rel);
      if (it == refs.end()) continue;
      int32_t w, h;
      const auto ref = ReferencePixels(root / "html" / (it->second + ".png"), w, h);
      ASSERT_EQ(r.Bitmap->Width(), w);
      ASSERT_EQ(r.Bitmap->Height(), h);
      ++compared;
      if (r.Bitmap->PixelFormat() == px1g) {
        EXPECT_EQ(BilevelMismatches(r.Bitmap.get(), ref), 0);
      } else {
        // The reference palettes round some entries one step off the files'; 16-bit channels reach
        // the full range as in the references.
        EXPECT_LE(MaxDifference(Pixels(r.Bitmap.get(), r.Mask.get()), ref, false), 1);
      }
    }
  EXPECT_EQ(compared, static_cast<int32_t>(refs.size()));
  EXPECT_GT(loaded, 30);
  EXPECT_GT(refused, 0);

  // A truncated copy of pal8.bmp with a damaged pixel offset still gives the same picture; the
  // hopper files match their PNG (the 8-bit one only roughly).
  const TLoaded mm = LoadBmp(TestDataPath("pillow/mmap_error.bmp"));
  const TLoaded pal8 = LoadBmp(root / "g/pal8.bmp");
  ASSERT_FALSE(mm.Failed);
  EXPECT_EQ(Pixels(mm.Bitmap.get()), Pixels(pal8.Bitmap.get()));
  int32_t w, h;
  const TLoaded hop = LoadBmp(TestDataPath("pillow/hopper.bmp"));
  ASSERT_FALSE(hop.Failed);
  EXPECT_EQ(MaxDifference(Pixels(hop.Bitmap.get()), ReferencePixels(TestDataPath("pillow/hopper.png"), w, h), false), 0);
  // The 8-bit RLE copy has its own palette: exactly as PIL decodes it.
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0) {
    const fs::path png = fs::temp_directory_path() / ("zl-rle8-" + std::to_string(::getpid()) + ".png");
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; Image.open('" +
                            TestDataPath("pillow/hopper_rle8.bmp").string() + "').convert('RGB').save('" +
                            png.string() + "')\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const TLoaded rle = LoadBmp(TestDataPath("pillow/hopper_rle8.bmp"));
    ASSERT_FALSE(rle.Failed);
    EXPECT_EQ(MaxDifference(Pixels(rle.Bitmap.get()), ReferencePixels(png, w, h), false), 0);
    fs::remove(png);
  }
  EXPECT_FALSE(LoadBmp(TestDataPath("pillow/rgb32bf-rgba.bmp")).Failed);
}
