#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PxResample.h"

namespace {
// The kernels as the filter table gives them.
double Kernel(TResampleFilter f, double x) {
  const double ax = std::fabs(x), pi = 3.14159265358979323846;
  auto sinc = [&](double v) { return v == 0 ? 1.0 : std::sin(pi * v) / (pi * v); };
  switch (f) {
    case rfTriangle: return ax < 1 ? 1 - ax : 0;
    case rfHermite: return ax < 1 ? (2 * ax - 3) * x * x + 1 : 0;
    case rfBell: return ax < 0.5 ? 0.75 - x * x : ax < 1.5 ? 0.5 * (ax - 1.5) * (ax - 1.5) : 0;
    case rfBSpline: return ax < 1 ? 0.5 * ax * ax * ax - x * x + 2.0 / 3 : ax < 2 ? std::pow(2 - ax, 3) / 6 : 0;
    case rfLanczos3: return ax < 3 ? sinc(x) * sinc(x / 3) : 0;
    case rfMitchell:
      return ax < 1 ? (7 * ax * ax * ax - 12 * x * x + 16.0 / 3) / 6
             : ax < 2 ? (-(7.0 / 3) * ax * ax * ax + 12 * x * x - 20 * ax + 32.0 / 3) / 6
                      : 0;
    case rfNearest: return x > -0.5 && x <= 0.5 ? 1 : 0;
    case rfLinear: return x >= -1 && x < 0 ? 1 + x : x >= 0 && x < 1 ? 1 - x : 0;
    default: return 0;
  }
}
double Radius(TResampleFilter f) {
  return f == rfBell ? 1.5 : f == rfBSpline || f == rfMitchell ? 2 : f == rfLanczos3 ? 3 : 1;
}

// (source index, weight) of destination sample i, straight from the description of the lists.
std::vector<std::pair<int32_t, int32_t>> List(int32_t src, int32_t dst, int32_t i, TResampleFilter f) {
  const double s = (src == 1 || dst == 1) ? double(dst) / src : double(dst - 1) / (src - 1);
  const double c = i / s, R = Radius(f);
  const double w = s >= 1 ? R : R / s, fw = s >= 1 ? 1 : 1 / s;
  std::vector<std::pair<int32_t, int32_t>> l;
  for (int32_t j = int32_t(std::floor(c - w)); j <= int32_t(std::ceil(c + w)); ++j) {
    const auto wt = int32_t(std::nearbyint(Kernel(f, (c - j) / fw) * 256 / fw));
    if (wt == 0) continue;
    int32_t k = j < 0 ? -j : j >= src ? 2 * src - 1 - j : j;
    l.emplace_back(std::clamp(k, 0, src - 1), wt);
  }
  return l;
}

// Reference two-pass resampling of C interleaved samples per pixel (intermediate clamped too).
std::vector<int32_t> Reference(const std::vector<int32_t>& in, int32_t Ws, int32_t Hs, int32_t Wd, int32_t Hd,
                               int32_t C, TResampleFilter f, int32_t maxv) {
  auto div = [&](int64_t sum, int64_t wsum) { return std::clamp<int64_t>(sum / (wsum == 0 ? 256 : wsum), 0, maxv); };
  std::vector<int32_t> mid(size_t(Wd) * Hs * C), out(size_t(Wd) * Hd * C);
  for (int32_t y = 0; y < Hs; ++y)
    for (int32_t i = 0; i < Wd; ++i) {
      const auto l = List(Ws, Wd, i, f);
      for (int32_t k = 0; k < C; ++k) {
        int64_t sum = 0, wsum = 0;
        for (auto [px, wt] : l) sum += int64_t(wt) * in[(size_t(y) * Ws + px) * C + k], wsum += wt;
        mid[(size_t(y) * Wd + i) * C + k] = int32_t(div(sum, wsum));
      }
    }
  for (int32_t j = 0; j < Hd; ++j) {
    const auto l = List(Hs, Hd, j, f);
    for (int32_t x = 0; x < Wd * C; ++x) {
      int64_t sum = 0, wsum = 0;
      for (auto [r, wt] : l) sum += int64_t(wt) * mid[size_t(r) * Wd * C + x], wsum += wt;
      out[size_t(j) * Wd * C + x] = int32_t(div(sum, wsum));
    }
  }
  return out;
}

std::vector<int32_t> Samples(TPxBitmap& b, int32_t C, int32_t bytesPerSample) {
  std::vector<int32_t> v;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < b.Width() * C; ++x)
      v.push_back(bytesPerSample == 1 ? p[x] : p[2 * x] | (p[2 * x + 1] << 8));
  }
  return v;
}

const TResampleFilter kKernels[] = {rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest, rfLinear};
struct TSize {
  int32_t w, h;
};
// Reductions, enlargements, mixed and same-size targets of a 37 x 11 source.
const TSize kTargets[] = {{17, 6}, {50, 23}, {37, 11}, {13, 30}, {1, 4}, {80, 1}};
}  // namespace

TEST(ResampleFiltered, EveryKernelMatchesItsIntegerWeights) {
  const TCoresGuard cores(3);
  auto src = RandomPicture(37, 11, px24RGB, 5);
  const std::vector<int32_t> in = Samples(*src, 3, 1);
  for (TResampleFilter f : kKernels)
    for (const TSize& t : kTargets) {
      TPxBitmap dst(t.w, t.h, px24RGB);
      ResampleFiltered(src.get(), &dst, nullptr, f);
      ASSERT_EQ(Samples(dst, 3, 1), Reference(in, 37, 11, t.w, t.h, 3, f, 255)) << int(f) << " " << t.w << "x" << t.h;
    }
}

TEST(ResampleFiltered, SharedListsAreTheDescribedOnesMadeOncePerSizePair) {
  // A folder of thumbnails asks for the same pair again and again: the lists are made once, and
  // whether kept or made anew after many other pairs, they are those of the description.
  auto check = [](const TPxContributions& c, int32_t src, int32_t dst, TResampleFilter f) {
    ASSERT_EQ(c.Count(), dst);
    for (int32_t i = 0; i < dst; ++i) {
      std::vector<std::pair<int32_t, int32_t>> got;
      int32_t sum = 0;
      for (int32_t k = 0; k < c.List(i).n; ++k) {
        got.emplace_back(c.List(i).p[k].pixel, c.List(i).p[k].weight);
        sum += c.List(i).p[k].weight;
      }
      ASSERT_EQ(got, List(src, dst, i, f)) << src << "->" << dst << " list " << i;
      EXPECT_EQ(c.WeightSum(i), sum == 0 ? 256 : sum);
    }
  };
  const auto first = PxSharedContributions(320, 180, rfLanczos3);
  EXPECT_EQ(PxSharedContributions(320, 180, rfLanczos3), first);
  check(*first, 320, 180, rfLanczos3);
  const auto other = PxSharedContributions(320, 180, rfMitchell);
  EXPECT_NE(other, first);
  check(*other, 320, 180, rfMitchell);
  for (int32_t d = 10; d < 30; ++d) check(*PxSharedContributions(240, d, rfLanczos3), 240, d, rfLanczos3);
  check(*PxSharedContributions(320, 180, rfLanczos3), 320, 180, rfLanczos3);
  EXPECT_EQ(first.use_count(), 1);  // the first lists live on with their last holder, and no longer
}

TEST(ResampleFiltered, SingleChannelAndOneBitVariants) {
  auto g8 = RandomPicture(37, 11, px8g, 9);
  auto g16 = RandomPicture(37, 11, px16g, 10);
  auto one = RandomPicture(37, 11, px1g, 11);
  std::vector<int32_t> bits;
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 37; ++x) bits.push_back(one->GetPixels_px1g(x, y) ? 255 : 0);
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfMitchell})
    for (const TSize& t : kTargets) {
      TPxBitmap d8(t.w, t.h, px8g), d16(t.w, t.h, px16g), d1(t.w, t.h, px24RGB);
      ResampleGrayChannel(g8.get(), &d8, f);
      EXPECT_EQ(Samples(d8, 1, 1), Reference(Samples(*g8, 1, 1), 37, 11, t.w, t.h, 1, f, 255)) << int(f);
      ResampleGray16Channel(g16.get(), &d16, f);
      EXPECT_EQ(Samples(d16, 1, 2), Reference(Samples(*g16, 1, 2), 37, 11, t.w, t.h, 1, f, 65535)) << int(f);
      Resample1BitImage(one.get(), &d1, f);
      const std::vector<int32_t> ref = Reference(bits, 37, 11, t.w, t.h, 1, f, 255);
      std::vector<int32_t> grey;
      for (int32_t y = 0; y < t.h; ++y)
        for (int32_t x = 0; x < t.w; ++x) {
          const TRGB c = d1.GetPixels_px24RGB(x, y);
          ASSERT_TRUE(c.r == c.g && c.g == c.b);
          grey.push_back(c.r);
        }
      EXPECT_EQ(grey, ref) << int(f);
    }
}

TEST(ResampleFiltered, KernelEdgeCases) {
  // Same size: one contributor of 256 per pixel for the interpolating kernels; the smoothing ones
  // blur (Bell 0.75 and 0.125 twice, B-spline 2/3 and 1/6 twice).
  for (TResampleFilter f : {rfTriangle, rfHermite, rfLanczos3, rfNearest, rfLinear}) {
    const TPxContributions c(9, 9, f);
    for (int32_t i = 0; i < 9; ++i) {
      ASSERT_EQ(c.List(i).n, 1) << int(f);
      EXPECT_EQ(c.List(i).p[0].pixel, i);
      EXPECT_EQ(c.List(i).p[0].weight, 256);
    }
  }
  const TPxContributions bell(9, 9, rfBell), spline(9, 9, rfBSpline);
  EXPECT_EQ(bell.List(4).n, 3);
  EXPECT_EQ(bell.List(4).p[1].weight, 192);
  EXPECT_EQ(bell.List(4).p[0].weight, 32);
  EXPECT_EQ(spline.List(4).p[1].weight, 171);
  EXPECT_EQ(spline.List(4).p[0].weight, 43);
  // Mirrored borders: -1 reads 1, -2 reads 2; Ws reads Ws - 1, Ws + 1 reads Ws - 2.
  const TPxContributions left(5, 5, rfBSpline);
  EXPECT_EQ(left.List(0).p[0].pixel, 1);
  const TPxContributions wide(5, 9, rfLanczos3);  // centres at x.5 reach three columns out
  EXPECT_EQ(wide.List(1).p[0].pixel, 2);
  EXPECT_EQ(wide.List(7).p[wide.List(7).n - 1].pixel, 3);
  EXPECT_EQ(wide.List(7).p[wide.List(7).n - 2].pixel, 4);
  // Corner-aligned: 4 to 7 columns take the end columns exactly.
  const TPxContributions tri(4, 7, rfTriangle);
  EXPECT_EQ(tri.List(0).n, 1);
  EXPECT_EQ(tri.List(6).p[0].pixel, 3);
  // Nearest enlarging by 2 (centre at x.5): the box is 1 on (-0.5, 0.5], so the lower neighbour.
  const TPxContributions near(3, 5, rfNearest);
  ASSERT_EQ(near.List(1).n, 1);
  EXPECT_EQ(near.List(1).p[0].pixel, 0);
  // A 1 x 1 source fills the destination whatever the filter.
  TPxBitmap dot(1, 1, px24RGB);
  dot.SetPixels_px24RGB(0, 0, TRGB{1, 2, 3});
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfFastLinear, rfProjectBW, rfBilinear}) {
    TPxBitmap d(5, 4, px24RGB);
    ResampleFiltered(&dot, &d, nullptr, f);
    EXPECT_EQ(d.GetPixels_px24RGB(4, 3), (TRGB{1, 2, 3})) << int(f);
  }
  // Overshoot clamps: a hard edge through Lanczos3.
  TPxBitmap edge(8, 1, px8g);
  for (int32_t x = 0; x < 8; ++x) edge.SetPixels_px8(x, 0, x < 4 ? 0 : 255);
  TPxBitmap big(23, 1, px8g);
  ResampleGrayChannel(&edge, &big, rfLanczos3);
  std::set<int32_t> seen;
  for (int32_t x = 0; x < 23; ++x) seen.insert(big.GetPixels_px8(x, 0));
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 255);
}

TEST(ResampleFiltered, BandsProgressAndStorage) {
  int32_t s, n;
  const int32_t three[][2] = {{0, 3}, {3, 3}, {6, 4}};
  for (int32_t i = 0; i < 3; ++i) {
    ResampleHorizBand(10, 3, i, s, n);
    EXPECT_EQ(s, three[i][0]);
    EXPECT_EQ(n, three[i][1]);
  }
  for (int32_t i = 0; i < 7; ++i) {
    ResampleHorizBand(5, 8, i, s, n);
    EXPECT_EQ(n, 0);
  }
  ResampleHorizBand(5, 8, 7, s, n);
  EXPECT_EQ(n, 5);

  // Progress comes on the calling thread, rising, below 100; several workers give the same
  // pixels as one, and a picture held in a temporary file the same as one in memory. (The
  // horizontal pass shares out work of 64 KiB and more: this one splits in three.)
  auto src = RandomPicture(600, 400, px24RGB, 3);
  TPxBitmap one(180, 140, px24RGB), many(180, 140, px24RGB), filed;
  {
    const TCoresGuard cores(1);
    ResampleFiltered(src.get(), &one, nullptr, rfLanczos3);
  }
  const std::thread::id me = std::this_thread::get_id();
  std::vector<int32_t> reports;
  bool otherThread = false;
  {
    const TCoresGuard cores(4);
    ResampleFiltered(src.get(), &many, nullptr, rfLanczos3, [&](TObject*, int32_t per) {
      otherThread |= std::this_thread::get_id() != me;
      reports.push_back(per);
    });
  }
  EXPECT_FALSE(otherThread);
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_LT(reports.back(), 100);
  EXPECT_GT(reports.back(), 90);
  EXPECT_TRUE(SamePixels(one, many));
  auto inFile = RandomPicture(600, 400, px24RGB, 3, true);
  ASSERT_EQ(inFile->Location(), pxFile);
  filed.SetMinFileSize(0);
  filed.Allocate(180, 140, px24RGB);
  ResampleFiltered(inFile.get(), &filed, nullptr, rfLanczos3);
  EXPECT_TRUE(SamePixels(one, filed));
}

TEST(ResampleFiltered, FastLinearProjectionsAndFallbacks) {
  // Same size: a copy. Enlarging interpolates in 17-bit fixed point; reducing takes box means
  // whose neighbours share their boundary pixel.
  TPxBitmap row(4, 1, px8g);
  const uint8_t v[] = {0, 100, 200, 40};
  for (int32_t x = 0; x < 4; ++x) row.SetPixels_px8(x, 0, v[x]);
  TPxBitmap same(4, 1, px8g);
  StretchFastLinear8(&row, &same);
  EXPECT_TRUE(SamePixels(row, same));
  TPxBitmap wide(8, 1, px8g);
  StretchFastLinear8(&row, &wide);
  const int32_t wideRef[] = {0, 50, 100, 150, 200, 120, 40, 40};
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(wide.GetPixels_px8(x, 0), wideRef[x]) << x;
  TPxBitmap half(2, 1, px8g);
  StretchFastLinear8(&row, &half);
  EXPECT_EQ(half.GetPixels_px8(0, 0), (0 + 100 + 200) / 3);  // columns 0..2
  EXPECT_EQ(half.GetPixels_px8(1, 0), 200);  // the last box ends where the one before it does

  // Black wins keeps thin black lines; white wins keeps thin white ones.
  TPxBitmap page(60, 60, px24RGB);
  page.Fill(clWhite);
  page.FillRect(0, 31, 59, 31, clBlack);
  page.FillRect(44, 0, 44, 59, clBlack);
  TPxBitmap bw(12, 12, px24RGB);
  ResampleFiltered(&page, &bw, nullptr, rfProjectBW);
  ASSERT_EQ(bw.PixelFormat(), px1g);
  int32_t blackRows = 0, blackCols = 0;
  for (int32_t i = 0; i < 12; ++i) {
    blackRows += !bw.GetPixels_px1g(2, i);
    blackCols += !bw.GetPixels_px1g(i, 2);
  }
  EXPECT_EQ(blackRows, 1);
  EXPECT_EQ(blackCols, 1);
  TPxBitmap inverted(60, 60, px1g);
  inverted.Fill(0);
  inverted.FillRect(0, 31, 59, 31, 1);
  TPxBitmap wb(12, 12, px1g);
  Project1BitTo1Bit(&inverted, &wb, true);
  int32_t whiteRows = 0;
  for (int32_t i = 0; i < 12; ++i) whiteRows += wb.GetPixels_px1g(5, i);
  EXPECT_EQ(whiteRows, 1);

  // Bilinear with different formats falls back to the default filter (fast linear): an 8-bit
  // source through a 24-bit copy, the destination staying 24-bit.
  TPxBitmap g(10, 10, px8g);
  g.Fill(77);
  TPxBitmap d(5, 5, px24RGB);
  ResampleFiltered(&g, &d, nullptr, rfBilinear);
  EXPECT_EQ(d.PixelFormat(), px24RGB);
  EXPECT_EQ(d.GetPixels_px24RGB(2, 2), (TRGB{77, 77, 77}));
}

TEST(ResampleFront, SizesOneBitAlphaAndNearest) {
  struct TCase {
    int32_t w, h, sw, sh;
    bool keep;
    int32_t ew, eh;
  };
  const TCase cases[] = {{-1, 300, 1600, 1200, false, 400, 300}, {800, 0, 1600, 1200, false, 800, 1200},
                         {-800, -600, 1600, 1200, false, -800, -600}, {800, 600, 1000, 1000, true, 600, 600},
                         {-5, 10, 100, 100, true, 5, 10},            {1, -1, 1000, 10, false, 1, 1}};
  for (const TCase& c : cases) {
    int32_t w = c.w, h = c.h;
    ComputeResampleSize(w, h, c.sw, c.sh, c.keep);
    EXPECT_EQ(w, c.ew) << c.w << "," << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "," << c.h;
  }
  // Alpha follows with its full flag.
  auto src = RandomPicture(40, 30, px24RGB, 4);
  src->AlphaChannel()->Fill(255);
  src->AlphaChannel()->SetFull(true);
  TPxBitmap d(20, 15, px24RGB);
  ResampleBitmapTo(src.get(), &d, rfMitchell);
  ASSERT_TRUE(d.HasAlphaChannel());
  EXPECT_EQ(d.AlphaChannel()->Width(), 20);
  EXPECT_TRUE(d.AlphaChannel()->Full());
  EXPECT_EQ(d.GetAlpha(10, 7), 255);
  // Nearest: every format, palette copied.
  for (TPxPixelFormat f : {px1g, px8p, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB}) {
    auto s = RandomPicture(6, 4, f, 7);
    TPxBitmap n(12, 8, f);
    StretchNearest(s.get(), &n);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(n.GetPixels(x, y), s->GetPixels(x / 2, y / 2)) << int(f);
  }
  // Reduction of 1 bit to grey by cells.
  TPxBitmap bits(8, 2, px1g);
  bits.Fill(0);
  for (int32_t x = 0; x < 4; ++x) bits.SetPixels_px1g(x, 0, true);
  TPxBitmap grey(2, 1, px24RGB);
  Reduce1BitToGray(&bits, 0, 0, 7, 1, &grey);
  EXPECT_EQ(grey.GetPixels_px24RGB(0, 0).r, 255 * 3 / 6);  // columns 0..2 of rows 0..1
}
