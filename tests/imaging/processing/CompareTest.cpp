/*
 * Checks how TPixoProc compares two pictures: ComputeImageEquality, which fills ten error
 * measures, and CompareWith, which returns a similarity and draws a grey difference map. Equality
 * gathers the ten outputs in one TMeasures. Middle and Shifted belong together: the first keeps
 * values away from 0 and 255, so that the second can move them without wrapping. The last test
 * compares some of the measures with ImageMagick's own figures and is skipped when that tool is
 * absent.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "OutsideTool.h"
#include "ProcTestUtil.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/processing/PixoProc.h"

namespace fs = std::filesystem;

namespace {
// The measures come in pairs over the colour channels, the smallest at an even index and the
// largest right after it, for example v[6] and v[7] for the peak error.
struct TMeasures {
  double v[10];
  bool same = false;
};
// Outputs are preset to start, so a test can tell a measure that was written from one left alone.
TMeasures Equality(TPxBitmap* a, TPxBitmap* b, double start = -5) {
  TMeasures m;
  std::fill(std::begin(m.v), std::end(m.v), start);
  auto p = TPixoProc::CreateFromBitmap(a);
  m.same = p->ComputeImageEquality(b, m.v[0], m.v[1], m.v[2], m.v[3], m.v[4], m.v[5], m.v[6], m.v[7], m.v[8], m.v[9]);
  return m;
}
// B = A with every channel moved by the same per-pixel amount (no clamping).
std::unique_ptr<TPxBitmap> Shifted(TPxBitmap& a, uint32_t seed, int32_t maxShift) {
  auto b = std::make_unique<TPxBitmap>(&a);
  for (int32_t y = 0; y < a.Height(); ++y) {
    auto* p = static_cast<TRGB*>(b->GetScanLine(y));
    for (int32_t x = 0; x < a.Width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top byte is folded into -maxShift to maxShift: with 9, a byte of 200 gives 200 % 19 -
      // 9 = 1.
      const int32_t d = maxShift == 0 ? 0 : int32_t(seed >> 24) % (2 * maxShift + 1) - maxShift;
      // The casts wrap modulo 256, so the input needs maxShift of headroom at both ends.
      p[x] = TRGB{uint8_t(p[x].b + d), uint8_t(p[x].g + d), uint8_t(p[x].r + d)};
    }
  }
  return b;
}
// A random picture with every value in 30 .. 225.
std::unique_ptr<TPxBitmap> Middle(int32_t w, int32_t h, uint32_t seed) {
  auto b = RandomPicture(w, h, px24RGB, seed);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    // Folding, not clamping: 195 becomes 225 and 255 becomes 30 + 59 = 89. Only the 3 x w pixel
    // bytes of the row are touched.
    for (int32_t i = 0; i < 3 * w; ++i) p[i] = uint8_t(30 + p[i] % 196);
  }
  return b;
}
}  // namespace

TEST(Compare, IdenticalPicturesMeasureZero) {
  auto a = RandomPicture(23, 11, px24RGB, 2);
  TPxBitmap b(a.get());
  const TMeasures m = Equality(a.get(), &b);
  EXPECT_TRUE(m.same);
  // This includes the PSNR in v[0] and v[1], which has no finite value at zero error and is
  // reported as 0.
  for (double v : m.v) EXPECT_EQ(v, 0);

  TPxBitmap diff(1, 1, px8g);
  auto p = TPixoProc::CreateFromBitmap(a.get());
  EXPECT_EQ(p->CompareWith(&b, &diff), 1);
  ASSERT_EQ(diff.Width(), 23);
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 23; ++x) EXPECT_EQ(static_cast<uint8_t*>(diff.GetScanLine(y))[x], 0);
}

TEST(Compare, DarkerPictureIsNotIdentical) {
  auto a = Middle(17, 9, 4);
  TPxBitmap b(a.get());
  // Darker by 1 .. 12, the blue channel by up to 20.
  for (int32_t y = 0; y < 9; ++y) {
    auto* p = static_cast<TRGB*>(b.GetScanLine(y));
    for (int32_t x = 0; x < 17; ++x) {
      const int32_t d = 1 + (x * 5 + y) % 12;
      // Red and green peak at 12, while the single blue drop of 20 separates the largest channel
      // error from the smallest. Values start at 30 or more, so nothing wraps.
      p[x].r = uint8_t(p[x].r - d), p[x].g = uint8_t(p[x].g - d), p[x].b = uint8_t(p[x].b - (x == 3 && y == 4 ? 20 : d));
    }
  }
  const TMeasures m = Equality(a.get(), &b);
  EXPECT_FALSE(m.same);
  EXPECT_EQ(m.v[6], 12);  // pae_min
  EXPECT_EQ(m.v[7], 20);  // pae_max
  EXPECT_GT(m.v[0], 0);
  EXPECT_LE(m.v[0], m.v[1]);
}

TEST(Compare, PicturesThatCannotBeComparedKeepTheOutputs) {
  auto a = RandomPicture(10, 8, px24RGB, 1);
  auto other = RandomPicture(9, 8, px24RGB, 1);
  auto grey = RandomPicture(10, 8, px8g, 1);
  // One partner differs in width, the other only in pixel format; either is enough to refuse.
  for (TPxBitmap* b : {other.get(), grey.get()}) {
    const TMeasures m = Equality(a.get(), b, -5);
    EXPECT_FALSE(m.same);
    for (double v : m.v) EXPECT_EQ(v, -5);
  }
}

TEST(Compare, CompareWithUsesTheOverlap) {
  auto a = RandomPicture(12, 10, px24RGB, 6);
  TPxBitmap black(7, 14, px24RGB);
  black.Fill(0.0);
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  double greys = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const TRGB c = static_cast<TRGB*>(a->GetScanLine(y))[x];
      // Against black, a pixel's difference is its own grey level, so the similarity is 1 minus
      // the mean over the 7 x 10 = 70 shared pixels.
      greys += wt.Grey(c.r, c.g, c.b) / 255.0;
    }
  TPxBitmap diff(3, 3, px8g);
  EXPECT_NEAR(TPixoProc::CreateFromBitmap(a.get())->CompareWith(&black, &diff), 1 - greys / 70, 1e-12);
  EXPECT_EQ(diff.Width(), 7);
  EXPECT_EQ(diff.Height(), 10);
  const TRGB c = static_cast<TRGB*>(a->GetScanLine(9))[6];
  EXPECT_EQ(static_cast<uint8_t*>(diff.GetScanLine(9))[6], wt.Grey(c.r, c.g, c.b));
  // A difference map of another format is left alone.
  TPxBitmap rgbDiff(3, 3, px24RGB);
  TPixoProc::CreateFromBitmap(a.get())->CompareWith(&black, &rgbDiff);
  EXPECT_EQ(rgbDiff.Width(), 3);
}

TEST(Compare, AgreesWithImageMagick) {
  if (!ToolAvailable("compare")) GTEST_SKIP() << "ImageMagick compare not installed";
  const fs::path dir = fs::temp_directory_path() / ("zl_cmp_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (int32_t shift : {1, 9, 30}) {
    auto a = Middle(31, 17, uint32_t(shift));
    auto b = Shifted(*a, 77, shift);
    const TMeasures m = Equality(a.get(), b.get());
    ASSERT_FALSE(m.same);
    // Shifted moves the three channels of a pixel by one amount, so their errors agree and each
    // pair must coincide.
    for (int i = 0; i < 10; i += 2) EXPECT_DOUBLE_EQ(m.v[i], m.v[i + 1]) << "min = max for measure " << i / 2;
    WritePPM(*a, (dir / "a.ppm").string());
    WritePPM(*b, (dir / "b.ppm").string());
    const auto metric = [&](const std::string& name) {
      int rc;
      const std::string out = RunTool("/usr/bin/compare -metric " + name + " '" + (dir / "a.ppm").string() + "' '" +
                                          (dir / "b.ppm").string() + "' null:",
                                      rc);
      // "raw (normalised)": the normalised value is scaled to 0 .. 1.
      const auto open = out.find('(');
      // For "257 (0.00392157)" this reads 0.00392157, which times 255 is a peak error of 1; output
      // without a bracket is read whole.
      return open == std::string::npos ? std::stod(out) : std::stod(out.substr(open + 1));
    };
    EXPECT_NEAR(m.v[0], metric("PSNR"), 1e-3) << shift;
    // The tolerance is relative, because the squared error grows quickly between shifts of 1 and
    // 30.
    EXPECT_NEAR(m.v[2], metric("MSE") * 255 * 255, 1e-3 * m.v[2]) << shift;
    EXPECT_NEAR(m.v[6], metric("PAE") * 255, 1e-3) << shift;
  }
  fs::remove_all(dir);
}
