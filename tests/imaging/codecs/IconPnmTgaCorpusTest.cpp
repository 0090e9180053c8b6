// Every icon, cursor, PNM and Targa file of the public test images loads or is refused without
// faults, hangs or outsized allocations; what loads matches Pillow (icons, cursors, Targa), the
// reference PNGs beside the Targa files, and netpbm's own reading of the PNM files.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "PilOracle.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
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

// Headers with comments where netpbm takes them (inside the header, straight after the maximum
// level, where the comment's line end is the one white space before the raster) read as netpbm
// reads them; a sign is part of its number, so a negative size or maximum level is refused by
// name (netpbm: "junk in file where an unsigned integer should be").
TEST(PnmHeaders, CommentsAndSignsAreReadAsNetpbmReadsThem) {
  const fs::path dir = TestFolder("pnm-headers");
  // A raster of 2 x 2 colour pixels (or 4 x 3 grey ones) with no white space and no "#" in it.
  const std::string raster = "\x10\x30\x50\x70\x90\xB0\xD0\xF0\x11\x33\x55\x77";
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Refused;  // the reason, or empty for a file read as netpbm reads it
  } cases[] = {
      {"after-maximum.ppm", "P6 2 2 255#comment\n" + raster, ""},
      {"after-maximum-cr.ppm", "P6 2 2 255# comment\r" + raster, ""},
      {"inside-header.ppm", "P6 2# comment\n 2 255\n" + raster, ""},
      {"joined-to-size.pgm", "P5 4#four\n3#three\n255\n" + raster, ""},
      {"plain.pgm", "P2 2 2 255#comment\n1 2 3 4\n", ""},
      {"negative-size.ppm", "P6 -1 -1 255\n" + raster, "its header's size, -1 x -1, is no picture's size"},
      {"negative-height.pgm", "P5 4 -3 255\n" + raster, "its header's size, 4 x -3, is no picture's size"},
      {"negative-maximum.ppm", "P6 2 2 -1\n" + raster, "its header's maximum level, -1, is not one of 1 to 65535"},
      {"signed-maximum.pgm", "P2 2 2 -255\n1 2 3 4\n", "its header's maximum level, -255, is not one of 1 to 65535"},
  };
  const bool netpbm = ToolAvailable("pnmtopng");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = dir / c.Name;
    WriteFileBytes(file, std::vector<uint8_t>(c.Bytes.begin(), c.Bytes.end()));
    TMemoryStream m;
    LoadBytes(m, ReadFileBytes(file));
    TPxBitmap b;
    TIOParamsVals params(nullptr);
    TTestProgress prog;
    PxCodecNoteClear();
    PXMReadStream(m, &b, params, prog.Rec, false);
    int rc = 0;
    const fs::path png = dir / (std::string(c.Name) + ".png");
    const std::string said = RunTool("pnmtopng '" + file.string() + "' 2>&1 > '" + png.string() + "'", rc);
    if (*c.Refused) {
      EXPECT_TRUE(prog.Failed());
      EXPECT_EQ(PxCodecNoteText(), std::string("the file is damaged: ") + c.Refused);
      if (netpbm) EXPECT_NE(rc, 0) << "netpbm reads it";
      continue;
    }
    ASSERT_FALSE(prog.Failed()) << PxCodecNoteText();
    EXPECT_EQ(PxCodecNoteText(), "");
    if (!netpbm) continue;
    ASSERT_EQ(rc, 0) << said;
    int32_t w = 0, h = 0;
    const auto ref = ReferencePixels(png, w, h);
    ASSERT_EQ(w, b.Width());
    ASSERT_EQ(h, b.Height());
    EXPECT_EQ(MaxDifference(Pixels(&b), ref, false), 0);
    // The comments are the file's, wherever they stand.
    ASSERT_NE(params.PXM_Comments(), nullptr);
    EXPECT_GE(params.PXM_Comments()->Count(), 1);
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
