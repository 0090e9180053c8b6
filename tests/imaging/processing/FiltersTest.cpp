// 3 x 3 filters, convolution kernels and the filter file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "OutsideTool.h"
#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "platform/Classes.h"

namespace {
std::unique_ptr<TPxBitmap> Flat(int32_t w, int32_t h, TColor c) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  b->Fill(c);
  return b;
}

// The process id in the name keeps runs going on at the same time in separate directories.
std::filesystem::path TempDir(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}
}  // namespace

TEST(ApplyFilter, PresetsAndSumsOnKnownPictures) {
  PixoProcInitialize();
  // (preset, flat grey in, expected out)
  struct Case { int32_t preset; uint8_t in, out; };
  // On a flat picture each neighbour has the same grey, so the result is that grey times the sum
  // of the weights over the divisor: for "Edges" 0x80 * 0 = 0.
  const Case cases[] = {
      {0, 0x55, 0x55},  // "None": divisor 0 taken as 1
      {1, 0x40, 0x40},  // "Blur"
      {2, 0x80, 0x00},  // "Edges": weights sum to 0
      {3, 0x80, 0x80},  // "Emboss": weights sum to 1
      {5, 0x6a, 0x6a},  // "High Pass 2"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PxGraphFilterPresetName(c.preset));
    auto b = Flat(7, 5, TColor{c.in} * 0x010101);
    TObject owner;
    TPixoProc p(&owner);
    int finished = 0, saved = 0;
    p.OnFinishWork = [&](TObject*) { ++finished; };
    p.OnSaveUndo = [&](TObject*, TPxUndoSource) { ++saved; };
    p.SetAttachedPxBitmap(b.get());
    p.ApplyFilterPreset(c.preset);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(b->GetPixels_px24RGB(x, y), (TRGB{c.out, c.out, c.out})) << x << "," << y;
    EXPECT_EQ(p.UndoCaptions(0), "ApplyFilter");
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(saved, 1);
  }
}

TEST(ApplyFilter, NegativeSumsTurnPositiveAndEdgesRepeat) {
  TPixoProc p;
  // A sum of -300 on a flat picture of 100: |-300| div 1 = 300, clamped to 255.
  auto b = Flat(4, 4, 0x646464);
  p.SetAttachedPxBitmap(b.get());
  TGraphFilter f;
  // The weights run row by row from the top left, so index 4 is the pixel itself, 3 its left
  // neighbour and 1 the one above.
  f.Values = {0, 0, 0, 0, -3, 0, 0, 0, 0};
  f.Divisor = 1;
  p.ApplyFilter(f);
  EXPECT_EQ(b->GetPixels_px24RGB(2, 2), (TRGB{255, 255, 255}));
  // Only the pixel on the left: the first column takes itself again, the others shift right.
  auto r = RandomPicture(6, 3, px24RGB, 4);
  TPxBitmap orig(r.get());
  p.SetAttachedPxBitmap(r.get());
  f.Values = {0, 0, 0, 1, 0, 0, 0, 0, 0};
  p.ApplyFilter(f);
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(r->GetPixels_px24RGB(0, y), orig.GetPixels_px24RGB(0, y));
    for (int32_t x = 1; x < 6; ++x) EXPECT_EQ(r->GetPixels_px24RGB(x, y), orig.GetPixels_px24RGB(x - 1, y));
  }
  // The grey variant on the top row: the row above repeats it.
  TPxBitmap g(5, 3, px8g);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) g.SetPixels_px8(x, y, static_cast<uint8_t>(10 * y + x));
  // With weight only on the pixel above, (2, 2) holds 22 and takes 12 from (2, 1), while (2, 0)
  // has no row above and keeps its 2.
  f.Values = {0, 1, 0, 0, 0, 0, 0, 0, 0};
  TPixoProc::ApplyFilterGray(&g, f, 0, 0, 5, 3);
  EXPECT_EQ(g.GetPixels_px8(2, 0), 2);
  EXPECT_EQ(g.GetPixels_px8(2, 2), 12);
}

TEST(Convolve, IdentityRefusalsAndBandsOnAnyCoreCount) {
  auto src = RandomPicture(9, 3, px24RGB, 5);
  // (kernel, width, height, factor, picture unchanged)
  struct Case { std::vector<double> k; int32_t w, h; double factor; };
  const Case same[] = {
      {{2.0}, 1, 1, 0.5},                // 1 x 1 (2.0) with factor 0.5
      {{1.0}, 1, 1, 0.0},                // factor 0 does nothing
      {{1, 1, 1, 1}, 2, 2, 0.25},        // even sides are refused
      {{1, 1, 1, 1, 1, 1}, 3, 2, 1.0},
      {{1, 1}, 3, 1, 1.0},               // fewer weights than the size asks
  };
  for (const Case& c : same) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TPxBitmap b(src.get());
    TPixoProc p;
    // This first call has no picture attached and must simply return; the second runs on the copy.
    p.Convolve(c.k, c.w, c.h, c.factor);
    p.SetAttachedPxBitmap(&b);
    p.Convolve(c.k, c.w, c.h, c.factor);
    EXPECT_TRUE(SamePixels(b, *src));
  }
  // A 3 x 3 box by convolution equals the box of the 3 x 3 filter but rounded, on one core and on
  // more threads than rows (bands never empty).
  TPxBitmap one(src.get());
  {
    TCoresGuard g(1);
    TPixoProc p;
    p.SetAttachedPxBitmap(&one);
    p.Convolve(std::vector<double>(25, 1.0), 5, 5, 1.0 / 25);
  }
  for (int cores : {2, 3, 8}) {
    TCoresGuard g(cores);
    TPxBitmap many(src.get());
    TPixoProc p;
    std::vector<int32_t> reports;
    // The handler appends to a plain vector without a lock, which relies on reports not arriving
    // from several threads at once.
    p.OnProgress = [&](TObject*, int32_t v) { reports.push_back(v); };
    p.SetAttachedPxBitmap(&many);
    p.Convolve(std::vector<double>(25, 1.0), 5, 5, 1.0 / 25);
    EXPECT_TRUE(SamePixels(many, one)) << cores;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
    for (int32_t v : reports) EXPECT_LE(v, 100);
  }
  // The reference sum at an inner pixel and at a corner (edges repeat).
  auto ref = [&](int32_t x, int32_t y, int ch) {
    // Clamping makes an edge pixel count several times: at (0, 0) the offsets -2, -1 and 0 all
    // read column 0, and likewise row 0, so that pixel enters the sum 9 times out of 25.
    double s = 0;
    for (int32_t dy = -2; dy <= 2; ++dy)
      for (int32_t dx = -2; dx <= 2; ++dx) {
        const TRGB q = src->GetPixels_px24RGB(std::clamp(x + dx, 0, 8), std::clamp(y + dy, 0, 2));
        s += ch == 0 ? q.r : ch == 1 ? q.g : q.b;
      }
    // A whole number divided by 25 cannot end in exactly one half, so the rounding rule for ties
    // makes no difference here.
    return std::nearbyint(s / 25);
  };
  // (4, 1) has its columns 2 to 6 inside the picture, but with only 3 rows its rows -1 and 3 are
  // repeats too.
  for (auto [x, y] : {std::pair{4, 1}, std::pair{0, 0}, std::pair{8, 2}}) {
    const TRGB q = one.GetPixels_px24RGB(x, y);
    EXPECT_NEAR(q.r, ref(x, y, 0), 1e-9);
    EXPECT_NEAR(q.g, ref(x, y, 1), 1e-9);
    EXPECT_NEAR(q.b, ref(x, y, 2), 1e-9);
  }
}

TEST(Convolve, PictureInATemporaryFileGivesTheSameResult) {
  auto mem = RandomPicture(40, 30, px24RGB, 8);
  auto file = RandomPicture(40, 30, px24RGB, 8, true);
  // Both pictures come from the same seed; without this check the test could pass by comparing two
  // pictures held in memory.
  ASSERT_EQ(file->Location(), pxFile);
  const std::vector<double> k = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  for (TPxBitmap* b : {mem.get(), file.get()}) {
    TPixoProc p;
    p.SetAttachedPxBitmap(b);
    p.Convolve(k, 3, 3, 1.0 / 16);
  }
  EXPECT_TRUE(SamePixels(*mem, *file));
}

TEST(Convolve, AgreesWithVipsAwayFromTheEdges) {
  if (!ToolAvailable("vips")) GTEST_SKIP() << "vips not installed";
  auto src = RandomPicture(48, 32, px24RGB, 11);
  const auto dir = TempDir("zl_conv_");
  WritePPM(*src, (dir / "in.ppm").string());
  // (kernel side, weights, divisor) without negative weights
  struct Case { int32_t n; std::vector<int32_t> w; int32_t div; };
  // Each divisor is the sum of its weights (16, 5 and 25), so brightness is kept and no result
  // needs clamping.
  const Case cases[] = {{3, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
                        {3, {0, 1, 0, 1, 1, 1, 0, 1, 0}, 5},
                        {5, std::vector<int32_t>(25, 1), 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    {
      // The inner block closes the stream, so the matrix is completely written before vips reads
      // it.
      std::ofstream m(dir / "k.mat");
      // The header of a vips matrix gives width, height, scale and offset; vips divides the sum by
      // the scale and adds the offset.
      m << c.n << " " << c.n << " " << c.div << " 0\n";
      for (int32_t r = 0; r < c.n; ++r) {
        for (int32_t q = 0; q < c.n; ++q) m << c.w[static_cast<size_t>(r * c.n + q)] << " ";
        m << "\n";
      }
    }
    int rc = 0;
    const std::string out = RunTool("vips conv " + (dir / "in.ppm").string() + " " + (dir / "out.ppm").string() + " " +
                                        (dir / "k.mat").string() + " --precision integer",
                                    rc);
    ASSERT_EQ(rc, 0) << out;
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> theirs = ReadPPM((dir / "out.ppm").string(), w, h);
    ASSERT_EQ(w, 48);
    ASSERT_EQ(h, 32);
    TPxBitmap conv(src.get()), filt(src.get());
    TPixoProc p;
    p.SetAttachedPxBitmap(&conv);
    std::vector<double> k(c.w.begin(), c.w.end());
    p.Convolve(k, c.n, c.n, 1.0 / c.div);
    if (c.n == 3) {
      TGraphFilter f;
      std::copy(c.w.begin(), c.w.end(), f.Values.begin());
      f.Divisor = c.div;
      p.SetAttachedPxBitmap(&filt);
      p.ApplyFilter(f);
    }
    // The margin, 1 for a side of 3 and 2 for a side of 5, leaves out pixels whose kernel reaches
    // past the edge, where the two programs need not agree.
    const int32_t m = c.n / 2;
    for (int32_t y = m; y < h - m; ++y)
      for (int32_t x = m; x < w - m; ++x) {
        const uint8_t* t = &theirs[(static_cast<size_t>(y) * w + x) * 3];
        for (TPxBitmap* b : {&conv, &filt}) {
          if (b == &filt && c.n != 3) continue;
          const TRGB q = b->GetPixels_px24RGB(x, y);
          // One level of difference is allowed per channel, enough for one side rounding where the
          // other truncates.
          ASSERT_LE(std::abs(q.r - t[0]), 1) << x << "," << y;
          ASSERT_LE(std::abs(q.g - t[1]), 1) << x << "," << y;
          ASSERT_LE(std::abs(q.b - t[2]), 1) << x << "," << y;
        }
      }
  }
  std::filesystem::remove_all(dir);
}

TEST(GraphFilterFile, RoundTripAndRefusedHeaders) {
  const auto dir = TempDir("zl_gf_");
  const std::string path = (dir / "f.flt").string();
  TGraphFilter f;
  // A negative number, one beyond 16 bits and the largest 32-bit integer show that weights are
  // stored with their sign and full width.
  f.Values = {-1, 2, -300000, 4, 5, 6, 7, 8, 2147483647};
  f.Divisor = -7;
  PxSaveGraphFilter(path, f);
  // The 43 bytes are 3 leading bytes plus ten 32-bit numbers, the nine weights and the divisor: 3
  // + 40.
  EXPECT_EQ(std::filesystem::file_size(path), 43u);
  TGraphFilter g;
  PxLoadGraphFilter(path, g);
  EXPECT_EQ(g.Values, f.Values);
  EXPECT_EQ(g.Divisor, -7);
  // (leading bytes, length) that load nothing
  struct Case { std::vector<uint8_t> head; size_t len; };
  // In turn: a side of 5, another first byte, a valid start with too few bytes, and a file shorter
  // than the 3 leading bytes.
  const Case bad[] = {{{1, 5, 5}, 43}, {{2, 3, 3}, 43}, {{1, 3, 3}, 20}, {{1, 3}, 2}};
  for (const Case& c : bad) {
    std::vector<uint8_t> bytes(c.len, 9);
    std::copy(c.head.begin(), c.head.end(), bytes.begin());
    // The stream is a temporary that closes at the end of the statement, so the load below sees
    // the whole file.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                     static_cast<std::streamsize>(bytes.size()));
    // k starts as f, so a refused file must leave the filter passed in as it was; unlike a missing
    // file, it does not throw.
    TGraphFilter k = f;
    PxLoadGraphFilter(path, k);
    EXPECT_EQ(k.Values, f.Values);
    EXPECT_EQ(k.Divisor, f.Divisor);
  }
  EXPECT_THROW(PxLoadGraphFilter((dir / "missing.flt").string(), g), EFOpenError);
  std::filesystem::remove_all(dir);
}
