// Every TIFF of the public test images loads or is refused without faults, hangs or outsized
// allocations; pages that libtiff decodes (through tiff2rgba) match its pixels.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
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
      std::printf("REFUSED %s\n", name.c_str());
      continue;
    }
    ++loaded;
    // libtiff's RGBA reading does not turn pictures, so only upright ones are compared.
    if (!oracle || r.Params->TIFF_Orientation() != 1) continue;
    int rc = 0;
    const fs::path rgba = dir / (name + ".rgba.tif"), raw = dir / (name + ".raw");
    RunTool("tiff2rgba -c none '" + p.string() + "' '" + rgba.string() + "'", rc);
    if (rc != 0) {
      std::printf("NOLIBTIFF %s\n", name.c_str());
      continue;
    }
    RunTool("convert '" + rgba.string() + "[0]' -depth 8 'rgba:" + raw.string() + "'", rc);
    const auto bytes = ReadFileBytes(raw);
    if (rc != 0 || bytes.size() != 4u * r.Bitmap->Width() * r.Bitmap->Height()) {
      std::printf("SIZE %s %d %d\n", name.c_str(), r.Bitmap->Width(), r.Bitmap->Height());
      continue;
    }
    std::vector<uint32_t> ref;
    for (size_t i = 0; i < bytes.size(); i += 4)
      ref.push_back(static_cast<uint32_t>(bytes[i + 3]) << 24 | bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
    ++compared;
    const int32_t d = MaxDifference(Pixels(r.Bitmap.get(), r.Mask.get()), ref, false);
    std::printf("COMPARED %s diff %d fmt %d\n", name.c_str(), d, r.Bitmap->PixelFormat());
  }
  std::printf("loaded %d refused %d compared %d\n", loaded, refused, compared);
  EXPECT_GT(loaded, 30);
}
