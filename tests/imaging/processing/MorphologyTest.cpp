#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OutsideTool.h"
#include "ProcTestUtil.h"
#include "TestFiles.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxMorphology.h"

namespace fs = std::filesystem;

namespace {
std::string ImageMagick() {
  for (const char* c : {"/usr/bin/convert-im6.q16", "/usr/bin/magick", "/usr/bin/convert"})
    if (ToolAvailable(c)) return c;
  return {};
}

// A grey 24-bit picture (R = G = B) of pseudo-random levels.
std::unique_ptr<TPxBitmap> GreyPicture(int32_t w, int32_t h, uint32_t seed) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      seed = seed * 1664525u + 1013904223u;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return b;
}
}  // namespace

TEST(Morphology, GreyEqualsImageMagickDilateAndErode) {
  const std::string im = ImageMagick();
  if (im.empty()) GTEST_SKIP() << "ImageMagick not installed";
  const fs::path dir = fs::temp_directory_path() / ("zl_morph_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const int32_t W = 37, H = 23;
  auto src = GreyPicture(W, H, 42);
  std::string pgm = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) pgm.push_back(static_cast<char>(static_cast<uint8_t*>(src->GetScanLine(y))[3 * x]));
  WriteFileBytes(dir / "in.pgm", pgm);
  for (int32_t r : {1, 2, 3})
    for (const bool dilate : {true, false}) {
      const fs::path out = dir / "out.pgm";
      int rc = 0;
      const std::string log = RunTool(im + " " + (dir / "in.pgm").string() + " -virtual-pixel Edge -morphology " +
                                           (dilate ? "Dilate" : "Erode") + " Square:" + std::to_string(r) +
                                           " -depth 8 pgm:" + out.string(),
                                       rc);
      ASSERT_EQ(rc, 0) << log;
      const std::vector<uint8_t> ref = ReadFileBytes(out);
      ASSERT_GE(ref.size(), size_t(W) * H);
      const uint8_t* refPix = ref.data() + ref.size() - size_t(W) * H;
      TPxBitmap pic(src.get());
      auto proc = TPixoProc::CreateFromBitmap(&pic);
      if (dilate)
        proc->Maximum(r);
      else
        proc->Minimum(r);
      for (int32_t y = 0; y < H; ++y) {
        const auto* p = static_cast<const uint8_t*>(pic.GetScanLine(y));
        for (int32_t x = 0; x < W; ++x)
          ASSERT_EQ(p[3 * x], refPix[size_t(y) * W + x]) << "r " << r << (dilate ? " dilate" : " erode") << " at " << x << "," << y;
      }
    }
  fs::remove_all(dir);
}

TEST(Morphology, ColourPreservingFirstFoundAndBits) {
  // Black pixel in white: Maximum(1) removes it; white in black: Minimum(1) removes it.
  TPxBitmap w(5, 5, px24RGB);
  w.Fill(RGB(255, 255, 255));
  w.SetPixels(2, 2, TRGB{0, 0, 0});
  TObject owner;
  TPixoProc proc(&owner);
  int32_t saved = 0;
  proc.OnSaveUndo = [&](TObject*, TPxUndoSource) { ++saved; };
  proc.AttachToPxBitmap(&w);
  proc.Maximum(1);
  EXPECT_EQ(w.GetPixels(2, 2), (TRGB{255, 255, 255}));
  EXPECT_EQ(proc.UndoCaptions(0), "Maximum 1");
  EXPECT_EQ(saved, 1);
  proc.Opening(2);
  EXPECT_EQ(proc.UndoCaptions(0), "Opening 2");

  // Equal grey, different colours: the one met first (upper row, then left column) is copied;
  // nothing but colours of the picture appear.
  TPxBitmap c(3, 3, px24RGB);
  c.Fill(RGB(0, 0, 0));
  const TRGB a{0, 0, 200}, b{200, 0, 0};  // grey (200 * 21) / 100 = 42 and (200 * 8) / 100 = 16
  const TRGB a2{0, 100, 50};             // grey (50 * 21 + 100 * 71) / 100 = 81
  const TRGB b2{10, 100, 47};             // grey (47 * 21 + 100 * 71 + 10 * 8) / 100 = 81
  c.SetPixels(2, 0, a2);
  c.SetPixels(0, 1, b2);
  c.SetPixels(1, 2, a);
  c.SetPixels(2, 2, b);
  TPxBitmap c0(&c);
  MorphologyRect(&c, 1, pxmMaximum, {}, nullptr, 0, 0, 3, 3);
  EXPECT_EQ(c.GetPixels(1, 1), a2);  // row 0 before row 1
  EXPECT_EQ(c.GetPixels(0, 1), b2);  // window rows 0..2, cols 0..1: row 0 has 0 only, then b2
  EXPECT_EQ(c.GetPixels(1, 2), b2);
  // Window size 0: unchanged; the rectangle's edge repeats in place of the outside.
  TPxBitmap c1(&c0);
  MorphologyRect(&c1, 0, pxmMinimum, {}, nullptr, 0, 0, 3, 3);
  EXPECT_TRUE(SamePixels(c1, c0));
  MorphologyRect(&c1, 1, pxmMaximum, {}, nullptr, 1, 1, 3, 3);  // rectangle (1,1)..(2,2)
  EXPECT_EQ(c1.GetPixels(0, 0), c0.GetPixels(0, 0));            // outside: untouched
  EXPECT_EQ(c1.GetPixels(1, 1), a);                             // a: grey 42 beats 0 and 16

  // A black 1-bit dot in white grows to 3 x 3 under Minimum(1).
  TPxBitmap bits(8, 6, px1g);
  bits.Fill(1);
  bits.SetPixels_px1g(4, 3, false);
  auto p1 = TPixoProc::CreateFromBitmap(&bits);
  p1->Minimum(1);
  EXPECT_EQ(bits.PixelFormat(), px1g);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(bits.GetPixels_px1g(x, y), !(x >= 3 && x <= 5 && y >= 2 && y <= 4)) << x << "," << y;
  p1->Closing(1);  // the square shrinks to its centre, then grows back
  EXPECT_FALSE(bits.GetPixels_px1g(3, 2));
  EXPECT_TRUE(bits.GetPixels_px1g(2, 2));
  p1->Maximum(2);  // the white grows over all of it
  EXPECT_TRUE(bits.GetPixels_px1g(4, 3));
}

TEST(Morphology, ThreadsGiveTheSameResult) {
  auto pic = RandomPicture(700, 400, px24RGB, 77);
  std::vector<std::unique_ptr<TPxBitmap>> out;
  for (int32_t cores : {1, 4}) {
    TCoresGuard g(cores);
    auto b = std::make_unique<TPxBitmap>(pic.get());
    std::vector<int32_t> progress;
    MorphologyRect(b.get(), 3, pxmClosing, [&](TObject*, int32_t v) { progress.push_back(v); }, nullptr, 5, 7, 690, 399);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.back(), 100);
    out.push_back(std::move(b));
  }
  EXPECT_TRUE(SamePixels(*out[0], *out[1]));
}
