// Every TIFF of the public test images loads or is refused without faults, hangs or outsized
// allocations; pages that libtiff decodes (through tiff2rgba) match its pixels.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "OpenAsUser.h"
#include "TestData.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/TiffFilt.h"

namespace fs = std::filesystem;

namespace {

struct TLoaded {
  std::unique_ptr<TPxBitmap> Bitmap = std::make_unique<TPxBitmap>();
  std::unique_ptr<TPxMask> Mask;
  std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
  int32_t Pages = 0;
  bool Failed = false;
};

TLoaded LoadTiff(const fs::path& p, int32_t Page = 0) {
  PxInstallDefaultCodecHooks();
  TLoaded r;
  TMemoryStream m;
  LoadBytes(m, ReadFileBytes(p));
  r.Params->SetTIFF_ImageIndex(Page);
  TTestProgress prog;
  TIFFReadStream(r.Bitmap.get(), m, r.Pages, r.Params.get(), prog.Rec, false, r.Mask, true, false, false, false, nullptr);
  r.Failed = prog.Failed();
  return r;
}

std::vector<fs::path> TiffFiles() {
  std::vector<fs::path> out;
  for (const char* folder : {"libtiff/images", "pillow", "pillow/tiff_gray_2_4_bpp"})
    for (const auto& e : fs::directory_iterator(TestDataPath(folder))) {
      if (!e.is_regular_file()) continue;
      const std::string ext = e.path().extension().string();
      const std::string name = e.path().filename().string();
      if (ext == ".tif" || ext == ".tiff" || name.rfind("timeout-", 0) == 0) out.push_back(e.path());
    }
  std::sort(out.begin(), out.end());
  return out;
}

// Pages whose libtiff reading is no reference: libtiff reports errors of its own on the fax files,
// reads the damaged ones by guesswork.
const char* const kNoReference[] = {"testfax3_bug54_1dnoEOL.tif", "testfax3_bug_513.tiff",
                                    "tiff_overflow_rows_per_strip.tif"};

// Mean and largest channel difference over the pixels the reference shows opaque.
std::pair<double, int32_t> Difference(const std::vector<uint32_t>& A, const std::vector<uint32_t>& Ref) {
  double sum = 0;
  int64_t n = 0;
  int32_t worst = 0;
  for (size_t i = 0; i < A.size() && i < Ref.size(); ++i) {
    if ((Ref[i] >> 24) != 255) continue;
    for (int sh = 0; sh < 24; sh += 8) {
      const int32_t d = std::abs(static_cast<int32_t>((A[i] >> sh) & 0xFF) - static_cast<int32_t>((Ref[i] >> sh) & 0xFF));
      sum += d;
      ++n;
      worst = std::max(worst, d);
    }
  }
  return {n ? sum / n : 0, worst};
}

void ExpectClose(const TLoaded& r, const std::vector<uint32_t>& Ref) {
  const auto [mean, worst] = Difference(Pixels(r.Bitmap.get(), r.Mask.get()), Ref);
  const TIOTIFFCompression c = r.Params->TIFF_Compression();
  const TIOTIFFPhotometInterpret pi = r.Params->TIFF_PhotometInterpret();
  if (pi == ioTIFF_CMYK || pi == ioTIFF_CIELAB) {
    // Colour conversions by other formulas.
    EXPECT_LE(worst, 40);
  } else if (c == ioTIFF_JPEG || c == ioTIFF_OLDJPEG) {
    // Two JPEG decoders differ in rounding and upsampling.
    EXPECT_LE(mean, 1.0);
    EXPECT_LE(worst, 64);
  } else {
    // 16-bit samples are rounded to 8 bits one step apart.
    EXPECT_LE(worst, r.Params->BitsPerSample() == 16 ? 1 : 0);
  }
}

}  // namespace

TEST(TIFFCorpus, EveryFileLoadsOrIsRefusedAndMatchesLibtiff) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const bool oracle = ToolAvailable("tiff2rgba") && ToolAvailable("convert");
  const fs::path dir = TestFolder("tiff-corpus");
  int32_t loaded = 0, refused = 0, compared = 0;
  for (const fs::path& p : TiffFiles()) {
    const std::string name = p.filename().string();
    SCOPED_TRACE(name);
    const TLoaded r = LoadTiff(p);
    if (r.Failed || r.Bitmap->IsEmpty()) {
      ++refused;
      continue;
    }
    ++loaded;
    // libtiff's RGBA reading does not turn pictures, so only upright ones are compared.
    if (!oracle || r.Params->TIFF_Orientation() != 1 || name.rfind("crash-", 0) == 0 ||
        std::find(std::begin(kNoReference), std::end(kNoReference), name) != std::end(kNoReference))
      continue;
    int rc = 0;
    const fs::path rgba = dir / (name + ".rgba.tif"), raw = dir / (name + ".raw");
    RunTool("tiff2rgba -c none '" + p.string() + "' '" + rgba.string() + "'", rc);
    if (rc != 0) continue;  // pages libtiff cannot give as RGBA (12, 32 and 64 bits per sample)
    RunTool("convert '" + rgba.string() + "[0]' -depth 8 'rgba:" + raw.string() + "'", rc);
    const auto bytes = ReadFileBytes(raw);
    ASSERT_EQ(bytes.size(), 4u * r.Bitmap->Width() * r.Bitmap->Height());
    std::vector<uint32_t> ref;
    for (size_t i = 0; i < bytes.size(); i += 4)
      ref.push_back(static_cast<uint32_t>(bytes[i + 3]) << 24 | bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
    ++compared;
    ExpectClose(r, ref);
  }
  EXPECT_GT(loaded, 60);
  EXPECT_GT(refused, 5);
  if (oracle) {
    EXPECT_GT(compared, 45);
  }
}

TEST(TIFFCorpus, PillowReferencePictures) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const std::pair<const char*, const char*> pairs[] = {
      {"tiff_16bit_RGB.tiff", "tiff_16bit_RGB_target.png"}, {"tiff_16bit_RGBa.tiff", "tiff_16bit_RGBa_target.png"},
      {"copyleft.tiff", "copyleft.png"},                    {"pil136.tiff", "pil136.png"},
      {"pil168.tif", "pil168.png"},                         {"g4-fillorder-test.tif", "g4-fillorder-test.png"},
      {"tiff_adobe_deflate.tif", "tiff_adobe_deflate.png"}, {"old-style-jpeg-compression.tif", "old-style-jpeg-compression.png"}};
  for (const auto& [tif, png] : pairs) {
    SCOPED_TRACE(tif);
    const TLoaded r = LoadTiff(TestDataPath(std::string("pillow/") + tif));
    ASSERT_FALSE(r.Failed);
    int32_t w, h;
    const auto ref = ReferencePixels(TestDataPath(std::string("pillow/") + png), w, h);
    ASSERT_EQ(r.Bitmap->Width(), w);
    ASSERT_EQ(r.Bitmap->Height(), h);
    ExpectClose(r, ref);
  }
}

// An old-style JPEG page whose interchange stream (bytes 8 to 4615 of the file) djpeg decodes with
// only a warning ("Invalid SOS parameters for sequential JPEG"): the page is that stream's picture,
// with no word of damage. With its one strip moved past the end of the file the stream still holds
// the whole picture (libtiff reads it from there, and Pillow shows the same).
TEST(TIFFCorpus, AnOldStyleJpegPageIsItsJpegStreamAndNoDamage) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  if (!ToolAvailable("djpeg")) GTEST_SKIP() << "needs djpeg";
  const fs::path dir = TestFolder("ojpeg");
  const std::vector<uint8_t> file = ReadFileBytes(TestDataPath("libvips/ojpeg-strip.tif"));
  ASSERT_EQ(file.size(), 5052u);
  WriteFileBytes(dir / "stream.jpg", std::vector<uint8_t>(file.begin() + 8, file.begin() + 8 + 4608));
  int rc = 0;
  const std::string said = RunTool("djpeg -outfile '" + (dir / "stream.ppm").string() + "' '" +
                                       (dir / "stream.jpg").string() + "' 2>&1",
                                   rc);
  EXPECT_NE(said.find("Invalid SOS parameters for sequential JPEG"), std::string::npos) << said;
  int32_t w = 0, h = 0;
  const auto ref = ReferencePixels(dir / "stream.ppm", w, h);
  ASSERT_EQ(w, 160);
  ASSERT_EQ(h, 160);
  // The strip's offset (tag 273, a LONG in the big-endian directory at 4616) past the end.
  std::vector<uint8_t> moved = file;
  const size_t entries = (size_t{moved[4616]} << 8) | moved[4617];
  for (size_t i = 0; i < entries; ++i) {
    uint8_t* e = moved.data() + 4618 + 12 * i;
    const uint32_t past = static_cast<uint32_t>(file.size() + 1000);
    if (((e[0] << 8) | e[1]) == 273)
      for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<uint8_t>(past >> (24 - 8 * k));
  }
  WriteFileBytes(dir / "moved.tif", moved);
  for (const fs::path& f : {TestDataPath("libvips/ojpeg-strip.tif"), dir / "moved.tif"}) {
    SCOPED_TRACE(f.string());
    const TOpened o = OpenAsUser(f);
    ASSERT_TRUE(o.Read) << o.Why;
    const TPxCodecNote note = PxCodecLastNote();
    EXPECT_EQ(o.Why, "");
    EXPECT_EQ(note.Damage, "");
    EXPECT_FALSE(note.Truncated);
    EXPECT_EQ(MaxDifference(o.Pixels, ref, false), 0);
  }
}
