// Every icon, cursor, PNM and Targa file of the public test images loads or is refused without
// faults, hangs or outsized allocations; what loads matches Pillow (icons, cursors, Targa), the
// reference PNGs beside the Targa files, and netpbm's own reading of the PNM files.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "PilOracle.h"
#include "TestData.h"
#include "imaging/codecs/IcoFilter.h"
#include "imaging/codecs/PxmFilter.h"
#include "imaging/codecs/TgaFilter.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> FilesWith(const fs::path& Root, const std::vector<std::string>& Exts, bool Recursive) {
  std::vector<fs::path> out;
  auto take = [&](const fs::path& p) {
    std::string e = p.extension().string();
    for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& x : Exts)
      if (e == x) out.push_back(p);
  };
  if (Recursive) {
    for (const auto& e : fs::recursive_directory_iterator(Root)) take(e.path());
  } else {
    for (const auto& e : fs::directory_iterator(Root)) take(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(IconCorpus, EveryEntryDecodesToPillowsPixelsAndAlpha) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const auto files = FilesWith(TestDataPath("pillow"), {".ico", ".cur"}, false);
  const fs::path dump = TestFolder("ico-corpus");
  const bool pil = PilAvailable();
  if (pil) PilDump(files, dump);
  int32_t loaded = 0, refused = 0, compared = 0;
  for (const auto& f : files) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    const bool cursor = f.extension() == ".cur";
    TMemoryStream m;
    LoadBytes(m, ReadFileBytes(f));
    const int32_t count = cursor ? (CURTryStream(m) ? ICOGetImageCount(m) : 0) : (ICOTryStream(m) ? ICOGetImageCount(m) : 0);
    if (count == 0) {
      // Not a valid directory: the readers refuse or read nothing, and never fault.
      TPxBitmap b;
      TIOParamsVals params(nullptr);
      TTestProgress prog;
      std::unique_ptr<TPxMask> mask;
      if (cursor) CURReadStream(m, &b, params, false, prog.Rec, mask, false);
      else ICOReadStream(m, &b, params, false, prog.Rec, mask, false);
      EXPECT_TRUE(prog.Failed() || b.IsEmpty());
      ++refused;
      continue;
    }
    for (int32_t i = 0; i < count; ++i) {
      TPxBitmap b;
      TIOParamsVals params(nullptr);
      params.SetImageIndex(i);
      TTestProgress prog;
      std::unique_ptr<TPxMask> mask;
      m.SetPosition(0);
      if (cursor) CURReadStream(m, &b, params, false, prog.Rec, mask, false);
      else ICOReadStream(m, &b, params, false, prog.Rec, mask, false);
      if (prog.Failed() || b.IsEmpty()) {
        ++refused;
        continue;
      }
      ++loaded;
      // A header claiming a huge picture is overruled by the directory's size.
      EXPECT_LE(b.Width(), 256);
      EXPECT_LE(b.Height(), 256);
      if (!pil) continue;
      int32_t w = 0, h = 0;
      const std::string key = cursor ? name : name + "." + std::to_string(b.Width()) + "x" + std::to_string(b.Height());
      const auto ref = PilPixels(dump, key, w, h);
      if (ref.empty()) continue;
      ASSERT_EQ(w, b.Width());
      ASSERT_EQ(h, b.Height());
      ++compared;
      // A PNG entry put its alpha into the picture's alpha channel.
      EXPECT_EQ(PilDifference(Pixels(&b, mask.get()), ref, PilHasAlpha(dump, key)), 0);
    }
  }
  EXPECT_GE(loaded, 8);
  EXPECT_GE(refused, 1);  // the cursor file without cursors
  if (pil) {
    EXPECT_GE(compared, 8);
  }
}

TEST(PnmCorpus, EveryFileMatchesNetpbm) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  auto files = FilesWith(TestDataPath("pillow"), {".pbm", ".pgm", ".ppm", ".pnm"}, false);
  for (const auto& f : FilesWith(TestDataPath("libtiff/images"), {".pbm", ".pgm", ".ppm"}, false)) files.push_back(f);
  const fs::path dump = TestFolder("pnm-corpus");
  const bool netpbm = ToolAvailable("pnmtopng");
  int32_t loaded = 0, refused = 0, compared = 0;
  for (const auto& f : files) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    TMemoryStream m;
    LoadBytes(m, ReadFileBytes(f));
    TPxBitmap b;
    TIOParamsVals params(nullptr);
    TTestProgress prog;
    const bool looks = PXMTryStream(m);
    EXPECT_EQ(m.Position(), 0);
    PXMReadStream(m, &b, params, prog.Rec, false);
    if (prog.Failed() || b.IsEmpty()) {
      ++refused;
      continue;
    }
    EXPECT_TRUE(looks);
    ++loaded;
    if (!netpbm) continue;
    const fs::path png = dump / (name + ".png");
    int rc = 0;
    RunTool("pnmtopng '" + f.string() + "' > '" + png.string() + "'", rc);
    if (rc != 0) continue;
    int32_t w = 0, h = 0;
    const auto ref = ReferencePixels(png, w, h);
    ASSERT_EQ(w, b.Width());
    ASSERT_EQ(h, b.Height());
    ++compared;
    // Wider samples scale by truncation here and by rounding in netpbm and Qt: one level apart.
    EXPECT_LE(MaxDifference(Pixels(&b), ref, false), params.BitsPerSample() > 8 ? 1 : 0);
  }
  EXPECT_GE(loaded, 9);
  EXPECT_GE(refused, 1);  // negative_size.ppm
  if (netpbm) {
    EXPECT_GE(compared, 9);
  }
}

TEST(TgaCorpus, EveryFileMatchesItsReferenceAndPillow) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const auto files = FilesWith(TestDataPath("pillow"), {".tga"}, true);
  const fs::path dump = TestFolder("tga-corpus");
  const bool pil = PilAvailable();
  if (pil) PilDump(files, dump);
  int32_t loaded = 0, refused = 0, withReference = 0, compared = 0;
  for (const auto& f : files) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    TMemoryStream m;
    LoadBytes(m, ReadFileBytes(f));
    TPxBitmap b;
    TIOParamsVals params(nullptr);
    TTestProgress prog;
    std::unique_ptr<TPxMask> mask;
    TGAReadStream(m, &b, params, prog.Rec, false, mask, false);
    if (prog.Failed() || b.IsEmpty()) {
      ++refused;
      continue;
    }
    ++loaded;
    const auto ours = Pixels(&b, mask.get());
    // tga/common/200x32_rgb_bl_raw.tga beside 200x32_rgb.png
    const std::string stem = f.stem().string();
    const fs::path refPng = f.parent_path() / (stem.substr(0, stem.rfind('_', stem.rfind('_') - 1)) + ".png");
    if (f.parent_path().filename() == "common" && fs::exists(refPng)) {
      int32_t w = 0, h = 0;
      const auto ref = ReferencePixels(refPng, w, h);
      ASSERT_EQ(w, b.Width());
      ASSERT_EQ(h, b.Height());
      EXPECT_EQ(MaxDifference(ours, ref, true), 0) << refPng;
      ++withReference;
    }
    if (!pil) continue;
    int32_t w = 0, h = 0;
    const auto ref = PilPixels(dump, name, w, h);
    if (ref.empty()) continue;
    ASSERT_EQ(w, b.Width());
    ASSERT_EQ(h, b.Height());
    ++compared;
    // 5-bit channels (pixels or colour map entries): Pillow scales them cutting, the reader
    // rounding, one level apart at most.
    const auto bytes = ReadFileBytes(f);
    const bool fiveBits = params.BitsPerSample() == 5 || (bytes.size() > 7 && (bytes[7] == 15 || bytes[7] == 16));
    EXPECT_LE(PilDifference(ours, ref, PilHasAlpha(dump, name)), fiveBits ? 1 : 0);
  }
  EXPECT_GE(loaded, 18);
  EXPECT_GE(refused, 1);  // p_8.tga holds a header only
  EXPECT_GE(withReference, 11);
  if (pil) {
    EXPECT_GE(compared, 15);
  }
}
