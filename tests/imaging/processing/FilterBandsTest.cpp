// The 3 x 3 filter and the convolution in bands, in place: pixel for pixel the results of the
// straightforward routines they replaced (kept here as the reference), on any core count, for
// rectangles touching the edges or not, and for weights whose sums leave 32 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"

namespace {

// The former 3 x 3 filter: a whole result frame, every tap clamped, int64 sums.
void Reference3x3(TPxBitmap& bmp, const TGraphFilter& filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t Bpp) {
  const int32_t W = bmp.Width(), H = bmp.Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, W);
  y2 = std::min(y2, H);
  if (x2 <= x1 || y2 <= y1) return;
  const int32_t divisor = filter.Divisor == 0 ? 1 : filter.Divisor;
  std::vector<std::vector<uint8_t>> src(static_cast<size_t>(H)), out(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const uint8_t*>(bmp.GetScanLine(y));
    src[static_cast<size_t>(y)].assign(r, r + static_cast<size_t>(W) * Bpp);
  }
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* d = static_cast<uint8_t*>(bmp.GetScanLine(y));
    for (int32_t x = x1; x < x2; ++x)
      for (int32_t c = 0; c < Bpp; ++c) {
        int64_t sum = 0;
        for (int32_t r = 0; r < 3; ++r)
          for (int32_t q = 0; q < 3; ++q) {
            const int32_t v = src[static_cast<size_t>(std::clamp(y + r - 1, 0, H - 1))]
                                 [static_cast<size_t>(std::clamp(x + q - 1, 0, W - 1) * Bpp + c)];
            sum += static_cast<int32_t>(static_cast<uint32_t>(int64_t{filter.Values[static_cast<size_t>(r * 3 + q)]} * v));
          }
        const int64_t v = (sum < 0 ? -sum : sum) / divisor;
        d[x * Bpp + c] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
      }
  }
}

// The former convolution: double sums in the kernel's order, every tap clamped.
void ReferenceConvolve(TPxBitmap& bmp, const std::vector<double>& kernel, int32_t width, int32_t height,
                       double factor) {
  const int32_t W = bmp.Width(), H = bmp.Height();
  std::vector<std::vector<uint8_t>> src(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const uint8_t*>(bmp.GetScanLine(y));
    src[static_cast<size_t>(y)].assign(r, r + static_cast<size_t>(W) * 3);
  }
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* out = static_cast<uint8_t*>(bmp.GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      double s[3] = {0, 0, 0};
      for (int32_t r = 0; r < height; ++r)
        for (int32_t q = 0; q < width; ++q) {
          const uint8_t* p = src[static_cast<size_t>(std::clamp(y + r - height / 2, 0, H - 1))].data() +
                             std::clamp(x + q - width / 2, 0, W - 1) * 3;
          const double w = kernel[static_cast<size_t>(r * width + q)];
          for (int c = 0; c < 3; ++c) s[c] += w * p[c];
        }
      for (int c = 0; c < 3; ++c)
        out[3 * x + c] = static_cast<uint8_t>(std::clamp(std::nearbyint(s[c] * factor), 0.0, 255.0));
    }
  }
}

TGraphFilter Filter(std::array<int32_t, 9> v, int32_t d) {
  TGraphFilter f;
  f.Values = v;
  f.Divisor = d;
  return f;
}

const TGraphFilter kFilters[] = {
    Filter({1, 2, 1, 2, 4, 2, 1, 2, 1}, 16),      // blur, divided
    Filter({-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1),  // sharpen, negative sums
    Filter({0, 1, 0, 1, 1, 1, 0, 1, 0}, 0),        // divisor 0 taken as 1
    Filter({3, -7, 2, 5, 11, -13, 1, 0, 4}, 7),     // uneven
    Filter({1, 1, 1, 1, 1, 1, 1, 1, 1}, -3),       // negative divisor
    Filter({2000000000, 1, 0, 0, 1, 0, 0, 0, -2000000000}, 3),  // products beyond 32 bits
    Filter({5000000, 5000000, 0, 0, 0, 0, 0, 0, 0}, 999983),    // sums beyond 31 bits
};

}  // namespace

TEST(FilterBands, ThreeByThreeEqualsTheFormerRoutine) {
  for (int32_t cores : {1, 3, 8}) {
    TCoresGuard g(cores);
    for (size_t f = 0; f < std::size(kFilters); ++f) {
      SCOPED_TRACE("cores " + std::to_string(cores) + " filter " + std::to_string(f));
      // Colour, whole picture (tall enough for several bands).
      auto pic = RandomPicture(37, 61, px24RGB, static_cast<uint32_t>(f + 3));
      TPxBitmap ref(pic.get());
      Reference3x3(ref, kFilters[f], 0, 0, 37, 61, 3);
      TPixoProc p;
      p.SetAttachedPxBitmap(pic.get());
      p.ApplyFilter(kFilters[f]);
      EXPECT_TRUE(SamePixels(*pic, ref));
      // Grey, rectangles inside, at the edges, one pixel wide and beyond the picture.
      const int32_t rects[][4] = {{5, 7, 30, 50}, {0, 0, 1, 61}, {36, 0, 37, 1}, {-4, 20, 50, 21}, {2, 3, 3, 60}};
      for (const auto& r : rects) {
        auto grey = RandomPicture(37, 61, px8g, static_cast<uint32_t>(f + 40));
        TPxBitmap gref(grey.get());
        Reference3x3(gref, kFilters[f], r[0], r[1], r[2], r[3], 1);
        TPixoProc::ApplyFilterGray(grey.get(), kFilters[f], r[0], r[1], r[2], r[3]);
        EXPECT_TRUE(SamePixels(*grey, gref)) << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
      }
    }
  }
  // A picture in a temporary file and a one-pixel picture.
  for (TPxBitmap* b : {RandomPicture(20, 9, px24RGB, 5, true).release(), RandomPicture(1, 1, px24RGB, 6).release()}) {
    std::unique_ptr<TPxBitmap> own(b);
    TPxBitmap ref(b);
    Reference3x3(ref, kFilters[1], 0, 0, b->Width(), b->Height(), 3);
    TPixoProc p;
    p.SetAttachedPxBitmap(b);
    p.ApplyFilter(kFilters[1]);
    EXPECT_TRUE(SamePixels(*b, ref));
  }
}

TEST(FilterBands, ConvolutionEqualsTheFormerRoutine) {
  struct Case { int32_t w, h; double factor; };
  const Case cases[] = {{7, 7, 1.0 / 49}, {3, 5, 0.05}, {1, 9, 1.0 / 9}, {15, 1, 1.0 / 15}, {5, 5, -0.1}, {9, 9, 0.013}};
  for (int32_t cores : {1, 4, 8}) {
    TCoresGuard g(cores);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(cores) + " cores, " + std::to_string(c.w) + " x " + std::to_string(c.h));
      // Uneven weights, some negative, so that the order of the sums shows; then whole weights,
      // which are summed in integers.
      for (bool whole : {false, true}) {
        std::vector<double> k(static_cast<size_t>(c.w * c.h));
        for (size_t i = 0; i < k.size(); ++i) k[i] = std::sin(0.7 * static_cast<double>(i) + 0.3) * 1.37 + 0.5;
        if (whole)
          for (double& v : k) v = std::round(v * 3);
        // Narrower than the kernel too, so that both edges clamp at once.
        for (int32_t W : {41, 4}) {
          auto pic = RandomPicture(W, 33, px24RGB, static_cast<uint32_t>(W + c.w));
          TPxBitmap ref(pic.get());
          ReferenceConvolve(ref, k, c.w, c.h, c.factor);
          TPixoProc p;
          p.SetAttachedPxBitmap(pic.get());
          p.Convolve(k, c.w, c.h, c.factor);
          EXPECT_TRUE(SamePixels(*pic, ref)) << W << (whole ? " whole" : "");
        }
      }
    }
  }
  auto file = RandomPicture(30, 17, px24RGB, 9, true);
  ASSERT_EQ(file->Location(), pxFile);
  TPxBitmap ref(file.get());
  const std::vector<double> k(49, 1.0);
  ReferenceConvolve(ref, k, 7, 7, 1.0 / 49);
  TPixoProc p;
  p.SetAttachedPxBitmap(file.get());
  p.Convolve(k, 7, 7, 1.0 / 49);
  EXPECT_TRUE(SamePixels(*file, ref));
}
