/*
 * Tests the Gaussian blur and the soft and inner shadows. The blur is checked from the inside out:
 * first the integer kernel, then the filter for one line, then the worker that covers a whole
 * picture, and last the public call with its undo caption and progress, also against an external
 * tool. The shadow tests use pictures whose alpha holds an opaque square, and check canvas growth,
 * opacity and colour at chosen points. Pictures built by RandomPicture from the same size, format
 * and seed serve as the untouched copy, because the calls change their bitmap in place.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OutsideTool.h"
#include "ProcTestUtil.h"
#include "TestFiles.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxGaussBlur.h"

namespace fs = std::filesystem;

TEST(GaussBlur, KernelRadiusAndWeights) {
  struct Case {
    double radius;
    int32_t R;
  };
  // R: the last i with a non-zero weight, exp(-(i / r)^2 / 2) * 65536 / S >= 0.5.
  for (const Case c : {Case{0.3, 1}, Case{1, 4}, Case{2, 9}, Case{40, 100}}) {
    const TPxGaussKernel K = PxMakeGaussKernel(c.radius);
    SCOPED_TRACE(c.radius);
    EXPECT_EQ(K.R, c.R);
    int64_t sum = 0;
    for (int32_t i = -K.R; i <= K.R; ++i) sum += K.K(i);
    // Each weight is rounded on its own, so the sum may miss 65536 by a few units.
    EXPECT_NEAR(sum, 65536, 3);
  }
  // Radius 0.3: three weights.
  const TPxGaussKernel K = PxMakeGaussKernel(0.3);
  EXPECT_GT(K.K(1), 0);
  // Index 2 lies beyond R = 1, so reading just past the reach must give 0.
  EXPECT_EQ(K.K(2), 0);
}

TEST(GaussBlur, ConstantLineStaysConstantAndNoThreadDependence) {
  // At radius 7.5 the kernel reaches about 31 samples to each side, more than the 20 pixels of the
  // line, so this also covers a kernel running over both ends at once.
  const TPxGaussKernel K = PxMakeGaussKernel(7.5);
  std::vector<uint8_t> line(3 * 20, 201);
  PxGaussFilterLine(K, line.data(), 20, 3, 3);
  for (uint8_t v : line) EXPECT_EQ(v, 201);

  auto a = RandomPicture(151, 97, px24RGB, 5);
  auto b = RandomPicture(151, 97, px24RGB, 5);
  {
    // Each guard has a block of its own, so the first is destroyed before the second is made.
    TCoresGuard one(1);
    PxBlurWorker(a.get(), nullptr, {}, 3.3);
  }
  {
    TCoresGuard many(4);
    PxBlurWorker(b.get(), nullptr, {}, 3.3);
  }
  EXPECT_TRUE(SamePixels(*a, *b));
}

TEST(GaussBlur, NonPositiveRadiusAndOtherFormatsUnchanged) {
  for (const double r : {0.0, -2.0}) {
    auto a = RandomPicture(20, 10, px24RGB, 3);
    auto ref = RandomPicture(20, 10, px24RGB, 3);
    auto p = TPixoProc::CreateFromBitmap(a.get());
    p->Blur(r);
    EXPECT_TRUE(SamePixels(*a, *ref)) << r;
  }
  // The worker is called directly here with a valid radius, so it is the one-bit format alone that
  // must leave the picture unchanged.
  auto g = RandomPicture(20, 10, px1g, 3);
  auto gref = RandomPicture(20, 10, px1g, 3);
  PxBlurWorker(g.get(), nullptr, {}, 2);
  EXPECT_TRUE(SamePixels(*g, *gref));
}

TEST(GaussBlur, BlurFrameCaptionProgressAndFinish) {
  auto a = RandomPicture(40, 30, px24RGB, 9);
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(a.get());
  std::vector<int32_t> progress;
  int finished = 0, undoSaved = 0;
  // The sender must be the processing object itself, not its owner.
  p.OnProgress = [&](TObject* s, int32_t v) {
    EXPECT_EQ(s, &p);
    progress.push_back(v);
  };
  p.OnFinishWork = [&](TObject*) { ++finished; };
  p.OnSaveUndo = [&](TObject*, TPxUndoSource) { ++undoSaved; };
  p.Blur(2.5);
  // The radius appears in the caption with two decimals, and one call must save a single undo step
  // and report a single finish.
  EXPECT_EQ(p.UndoCaptions(0), "Blur 2.50");
  EXPECT_EQ(undoSaved, 1);
  EXPECT_EQ(finished, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

// vips 8.14 refuses a minimum amplitude below 0.001 (and falls back to 0.2), so 0.001 it is.
TEST(GaussBlur, AgreesWithVipsGaussblur) {
  if (!ToolAvailable("vips")) GTEST_SKIP() << "vips not installed";
  // The process number in the folder name keeps test runs at the same time from overwriting each
  // other's files.
  const fs::path dir = fs::temp_directory_path() / ("zl_blur_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const int32_t W = 61, H = 47;
  auto src = RandomPicture(W, H, px8g, 77);
  std::string pgm = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  // The file format has no row padding, so exactly W bytes are taken from each row, whatever the
  // row length in memory.
  for (int32_t y = 0; y < H; ++y)
    pgm.append(static_cast<const char*>(src->GetScanLine(y)), static_cast<size_t>(W));
  WriteFileBytes(dir / "in.pgm", pgm);
  for (const double r : {1.0, 2.0, 5.0}) {
    // The same size, format and seed as for the input file, so both programs start from equal
    // pixels.
    auto b = RandomPicture(W, H, px8g, 77);
    auto p = TPixoProc::CreateFromBitmap(b.get());
    p->Blur(r);
    int rc = 0;
    // Float precision: vips's integer masks are off by a few levels themselves.
    const std::string log =
        RunTool("vips gaussblur " + (dir / "in.pgm").string() + " " + (dir / "out.v").string() + " " +
                    std::to_string(r) + " --min-ampl 0.001 --precision float && vips cast " + (dir / "out.v").string() +
                    " " + (dir / "out.pgm").string() + " uchar",
                rc);
    ASSERT_EQ(rc, 0) << log;
    const std::vector<uint8_t> ref = ReadFileBytes(dir / "out.pgm");
    ASSERT_GE(ref.size(), size_t(W) * H);
    // The pixels are the last W x H bytes of the file. Counting from the end avoids parsing a
    // header whose length is up to the tool.
    const uint8_t* rp = ref.data() + ref.size() - size_t(W) * H;
    int worst = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        worst = std::max(worst, std::abs(static_cast<const uint8_t*>(b->GetScanLine(y))[x] - rp[y * W + x]));
    EXPECT_LE(worst, 2) << "radius " << r;
  }
  fs::remove_all(dir);
}

TEST(GaussBlur, GrayRectOnlyTouchesTheRectangle) {
  auto a = RandomPicture(30, 20, px8g, 4);
  auto ref = RandomPicture(30, 20, px8g, 4);
  // The right and bottom edges belong to the rectangle: columns 5..12 and rows 4..9 may change,
  // the rest must not.
  BlurGrayRect(a.get(), 5, 4, 12, 9, 2);
  int changedInside = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const uint8_t u = static_cast<uint8_t*>(a->GetScanLine(y))[x], v = static_cast<uint8_t*>(ref->GetScanLine(y))[x];
      if (x < 5 || x > 12 || y < 4 || y > 9)
        EXPECT_EQ(u, v);
      else
        changedInside += u != v;
    }
  EXPECT_GT(changedInside, 0);
}

namespace {
// A 24-bit picture of one colour whose alpha holds an opaque square in a transparent field.
std::unique_ptr<TPxBitmap> SquareOnTransparent(int32_t n, int32_t sq) {
  auto b = std::make_unique<TPxBitmap>(n, n, px24RGB);
  TPxBitmap* A = b->AlphaChannel();
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      auto* p = static_cast<uint8_t*>(b->GetScanLine(y)) + 3 * x;
      p[0] = 200, p[1] = 150, p[2] = 100;
      const int32_t lo = (n - sq) / 2;
      static_cast<uint8_t*>(A->GetScanLine(y))[x] = (x >= lo && x < lo + sq && y >= lo && y < lo + sq) ? 255 : 0;
    }
  return b;
}
}  // namespace

TEST(SoftShadow, OpaquePictureUnchangedAndMarginGrowth) {
  auto a = RandomPicture(16, 12, px24RGB, 8);
  auto ref = RandomPicture(16, 12, px24RGB, 8);
  // Asking for the alpha channel is enough to give the picture one; the check after the shadow
  // expects it to be opaque everywhere. A shadow behind an opaque picture cannot be seen, so the
  // pixels must stay equal.
  a->AlphaChannel();
  auto p = TPixoProc::CreateFromBitmap(a.get());
  p->AddSoftShadow(3, 0, 0, false, 0, 100);
  EXPECT_TRUE(SamePixels(*a, *ref));
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(a->GetAlpha(x, y), 255);

  struct Case {
    double radius;
    int32_t ox, oy, grow;
  };
  // The growths fit 2 x the larger offset + Trunc(5 x radius), with 1 as the least: 10 + 20 = 30,
  // then 1, then 6 + Trunc(14.5) = 20. The sign of an offset does not reduce the growth.
  for (const Case c : {Case{4, 5, 5, 30}, Case{0, 0, 0, 1}, Case{2.9, -3, 1, 20}}) {
    auto b = RandomPicture(16, 12, px24RGB, 8);
    auto q = TPixoProc::CreateFromBitmap(b.get());
    q->AddSoftShadow(c.radius, c.ox, c.oy, true, 0, 100);
    EXPECT_EQ(b->Width(), 16 + c.grow);
    EXPECT_EQ(b->Height(), 12 + c.grow);
  }
}

TEST(SoftShadow, IntensityScalesTheShadowOpacity) {
  // The transparent field takes the shadow colour and a third of the opacity at intensity 0.
  auto full = SquareOnTransparent(40, 10);
  auto third = SquareOnTransparent(40, 10);
  TPixoProc::CreateFromBitmap(full.get())->AddSoftShadow(3, 4, 4, false, 0x0000FF, 100);
  TPixoProc::CreateFromBitmap(third.get())->AddSoftShadow(3, 4, 4, false, 0x0000FF, 0);
  int compared = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const int32_t a = full->GetAlpha(x, y), t = third->GetAlpha(x, y);
      const bool inside = x >= 15 && x < 25 && y >= 15 && y < 25;
      // The opaque square hides its own shadow, so its alpha is 255 and no statement about
      // intensity holds there.
      if (inside) {
        EXPECT_EQ(a, 255);
        continue;
      }
      // Integer division, so a full opacity of 200 must become 66.
      EXPECT_EQ(t, a / 3) << x << "," << y;
      if (a > 0) {
        ++compared;
        const auto* px = static_cast<uint8_t*>(full->GetScanLine(y)) + 3 * x;
        EXPECT_EQ(px[2], 255);  // TColor 0x0000FF is red
        EXPECT_EQ(px[0], 0);
      }
    }
  // The two points compared next lie 7.5 pixels to either side of the square's centre at 19.5.
  // Without the offset of 4 their opacity would be alike, so a difference shows the direction of
  // the shadow.
  EXPECT_GT(compared, 50);
  // The shadow trails down and right.
  EXPECT_GT(full->GetAlpha(27, 27), full->GetAlpha(12, 12));
}

TEST(InnerShadow, OnlyTwentyFourBitPicturesChange) {
  for (const TPxPixelFormat pf : {px1g, px8g}) {
    auto a = RandomPicture(20, 20, pf, 2);
    auto ref = RandomPicture(20, 20, pf, 2);
    auto p = TPixoProc::CreateFromBitmap(a.get());
    p->AddInnerShadow(3, 2, 2, 0);
    EXPECT_EQ(a->PixelFormat(), pf);
    EXPECT_TRUE(SamePixels(*a, *ref)) << int(pf);
  }
  auto b = SquareOnTransparent(30, 20);
  TPixoProc::CreateFromBitmap(b.get())->AddInnerShadow(2, 0, 0, 0);
  // The square covers 5..24, so column 15 is well inside it, column 5 is its outermost opaque one
  // and (1, 1) lies in the transparent field. There the darkening of -199.2 is rounded down to
  // -200, which takes the last level away.
  const auto* centre = static_cast<uint8_t*>(b->GetScanLine(15)) + 3 * 15;
  const auto* edge = static_cast<uint8_t*>(b->GetScanLine(15)) + 3 * 5;
  const auto* outside = static_cast<uint8_t*>(b->GetScanLine(1)) + 3 * 1;
  EXPECT_EQ(centre[0], 200);          // fully opaque inside keeps its colour
  EXPECT_LT(edge[0], 200);            // darker along the edge
  EXPECT_EQ(outside[0], 0);  // floor(-200 x 255 / 256) reaches black
}

TEST(SoftShadowRect, ReturnsMarginAndShadowsAroundTheObject) {
  // The presets have to be set up before the shadow call that relies on them.
  PixoProcInitialize();  // the 3 x 3 presets
  for (const double r : {0.0, 2.0}) {
    auto b = SquareOnTransparent(40, 10);
    // The object's corners are given inclusively, 15 to 24, which matches the square of 10 pixels.
    const int32_t m = AddSoftShadowRect(b.get(), 3, 3, r, 100, 0x000000, 15, 15, 24, 24);
    EXPECT_EQ(m, 16);  // 2 x 3 + Trunc(2 x 5), radius 0 counting as 2
    EXPECT_GT(b->GetAlpha(26, 26), 0) << r;
    EXPECT_EQ(b->GetAlpha(20, 20), 255);
  }
}

// A 32-bit picture gets the same shadow on every run, in memory and on file: every pixel byte of
// the grown canvas is written, the new area black and transparent.
TEST(SoftShadow, ThirtyTwoBitPicturesGiveTheSameResultEveryRun) {
  std::unique_ptr<TPxBitmap> first;
  for (const bool inFile : {false, true, false}) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(testing::Message() << "file " << inFile << " run " << run);
      // The width grows with the run number, so each run has another row length; just the runs
      // numbered 0 share a size and can be compared with each other.
      auto b = RandomPicture(11 + run, 7, px32RGB, 31, inFile);
      for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 11 + run; ++x)
          static_cast<uint8_t*>(b->AlphaChannel()->GetScanLine(y))[x] = (x > 2 && x < 8 && y > 1 && y < 5) ? 255 : 0;
      b->AlphaChannel()->UnMapAllRows();
      TPixoProc::CreateFromBitmap(b.get())->AddSoftShadow(2, 3, -2, true, 0x00FF00, 60);
      ASSERT_EQ(b->PixelFormat(), px32RGB);
      // With offset 3 and radius 2 the margin is 16, split evenly: the old picture starts at (8,
      // 8) of the new canvas.
      const int32_t m = 2 * 3 + 10;
      ASSERT_EQ(b->Width(), 11 + run + m);
      ASSERT_EQ(b->Height(), 7 + m);
      // The new area around the picture: black, transparent.
      for (int32_t y = 0; y < b->Height(); ++y)
        for (int32_t x = 0; x < b->Width(); ++x) {
          const bool old = x >= m / 2 && x < m / 2 + 11 + run && y >= m / 2 && y < m / 2 + 7;
          if (old) continue;
          const auto* p = static_cast<const uint8_t*>(b->GetScanLine(y)) + 4 * x;
          ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << x << "," << y;
        }
      // The first result is moved out of b and kept as the reference. b is empty from here on, so
      // nothing may use it later in this pass.
      if (run == 0 && !first) {
        first = std::move(b);
      } else if (run == 0) {
        EXPECT_TRUE(SamePixels(*b, *first));
        TPxBitmap* a = b->AlphaChannel();
        TPxBitmap* fa = first->AlphaChannel();
        EXPECT_TRUE(SamePixels(*a, *fa));
      }
    }
  }
}

// The blur worker equals the plain line filter applied to every row, then to every column, for
// grey and colour pictures, narrow and short ones (lines shorter than the kernel) and wide radii,
// on one core and on many.
TEST(GaussBlur, WorkerEqualsThePlainLineFilter) {
  struct Case {
    int32_t w, h;
    TPxPixelFormat pf;
    double radius;
  };
  // At radius 10 the kernel reaches about 41 samples, far beyond the height of 9, and at radius 4
  // about 17, beyond both sides of the 3 x 3 picture.
  const Case cases[] = {{71, 53, px24RGB, 2},    {71, 53, px8g, 10},   {130, 9, px24RGB, 10},
                        {5, 90, px24RGB, 0.3},  {200, 150, px24RGB, 40}, {3, 3, px8g, 4},
                        {67, 40, px8g, 1.7}};
  for (const Case& c : cases) {
    auto ref = RandomPicture(c.w, c.h, c.pf, 17);
    const TPxGaussKernel K = PxMakeGaussKernel(c.radius);
    const int32_t ch = c.pf == px24RGB ? 3 : 1;
    // The order matters: each pass stores whole bytes, so the columns work on rows already
    // rounded, and swapping the passes could change single levels.
    for (int32_t y = 0; y < c.h; ++y)
      PxGaussFilterLine(K, static_cast<uint8_t*>(ref->GetScanLine(y)), c.w, ch, ch);
    // A column is packed into a continuous buffer, ch bytes per pixel, so the same line filter
    // call serves both directions.
    std::vector<uint8_t> col(static_cast<size_t>(c.h) * ch);
    for (int32_t x = 0; x < c.w; ++x) {
      for (int32_t y = 0; y < c.h; ++y)
        for (int32_t k = 0; k < ch; ++k) col[static_cast<size_t>(y * ch + k)] = static_cast<uint8_t*>(ref->GetScanLine(y))[x * ch + k];
      PxGaussFilterLine(K, col.data(), c.h, ch, ch);
      for (int32_t y = 0; y < c.h; ++y)
        for (int32_t k = 0; k < ch; ++k) static_cast<uint8_t*>(ref->GetScanLine(y))[x * ch + k] = col[static_cast<size_t>(y * ch + k)];
    }
    for (const int32_t cores : {1, 8}) {
      TCoresGuard guard(cores);
      auto a = RandomPicture(c.w, c.h, c.pf, 17);
      PxBlurWorker(a.get(), nullptr, {}, c.radius);
      // The comparison is exact, with no tolerance, so splitting the work over cores may not
      // change even one rounding.
      EXPECT_TRUE(SamePixels(*a, *ref)) << c.w << "x" << c.h << " radius " << c.radius << " cores " << cores;
    }
  }
}
