#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PxGaussBlur.h"
#include "imaging/processing/PxShenCastan.h"
#include "imaging/processing/PixoProc.h"

TEST(Recursive2002, BoundaryMatrixEqualsALongConstantExtension) {
  for (const double sigma : {1.5, 3.0, 7.0}) {
    const TPxRecursive2002 F = PxMakeRecursive2002(sigma);
    EXPECT_NEAR(F.B, 1 - F.b1 - F.b2 - F.b3, 1e-9);
    std::vector<double> x(40);
    uint32_t seed = 9;
    for (double& v : x) v = (seed = seed * 1664525u + 1013904223u) >> 24;
    std::vector<double> y(x.size());
    PxRecursive2002Line(F, x.data(), y.data(), 40);
    // The same row with a thousand copies of its last sample, filtered with plain end values.
    std::vector<double> ext(x);
    ext.insert(ext.end(), 1000, x.back());
    std::vector<double> yext(ext.size());
    PxRecursive2002Line(F, ext.data(), yext.data(), static_cast<int32_t>(ext.size()));
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], yext[i], 1e-9 * std::abs(yext[i])) << sigma << " " << i;
    // A constant row stays constant.
    std::vector<double> c(25, 42.0), yc(25);
    PxRecursive2002Line(F, c.data(), yc.data(), 25);
    for (double v : yc) EXPECT_NEAR(v, 42.0, 1e-9);
  }
}

TEST(AutoSharp, IntensityZeroLeavesThePictureAndCaption) {
  auto b = RandomPicture(30, 24, px24RGB, 5);
  auto ref = RandomPicture(30, 24, px24RGB, 5);
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(b.get());
  p.AutoSharp(0, 0.9);
  EXPECT_TRUE(SamePixels(*b, *ref));
  EXPECT_EQ(p.UndoCaptions(0), "AutoSharp 0, 0.90");
  p.AutoSharp(20, 0.9);
  EXPECT_FALSE(SamePixels(*b, *ref));
}

// Every pixel as the sharpening formula gives it from the blurred edge map: amount =
// Round((255 - e) / 255 x Intensity), the mean of the 5 x 5 window without the pixel's row and
// column (integer division), Trunc((c - mean) x amount / 10 + c) clamped; e is the edge map of
// the Shen-Castan detector with its edges made light (255 on an edge), blurred: flat areas get the
// full amount, edges less.
TEST(AutoSharp, EveryPixelFollowsTheFormula) {
  const int32_t W = 26, H = 19;
  auto b = RandomPicture(W, H, px24RGB, 9);
  // A smooth field with a bright block: flat parts sharpen the grain, the block's rim is an edge.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      auto* p = static_cast<uint8_t*>(b->GetScanLine(y)) + 3 * x;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((x > 9 && x < 18 && y > 5 && y < 13 ? 200 : 60) + p[c] % 9);
    }
  TPxBitmap src(b.get());
  TPxBitmap edges;
  edges.SetLocation(pxMemory);
  ShenCastanEdges(&src, &edges, 7, {}, nullptr, true, 0, 0.9, 0.8);
  TPxBitmap grey;
  grey.SetLocation(pxMemory);
  grey.Allocate(W, H, px8g);
  grey.CopyAndConvertFormat(&edges);
  // Edges light on black, as the amount reads them: the detector draws them black on white.
  int32_t edgePixels = 0;
  for (int32_t y = 0; y < H; ++y) {
    auto* g = static_cast<uint8_t*>(grey.GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) edgePixels += g[x] == 0, g[x] = static_cast<uint8_t>(255 - g[x]);
  }
  ASSERT_GT(edgePixels, 0);
  PxBlurWorker(&grey, nullptr, {}, 4);
  TPixoProc::CreateFromBitmap(b.get())->AutoSharp(17, 0.8);
  const auto S = [&](int32_t x, int32_t y, int c) { return static_cast<const uint8_t*>(src.GetScanLine(y))[3 * x + c]; };
  int32_t changed = 0, flatChanged = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t e = static_cast<const uint8_t*>(grey.GetScanLine(y))[x];
      const auto amount = static_cast<int32_t>(std::nearbyint((255 - e) / 255.0 * 17));
      const int32_t xa = std::max(0, x - 2), xb = std::min(W - 1, x + 2), ya = std::max(0, y - 2), yb = std::min(H - 1, y + 2);
      for (int c = 0; c < 3; ++c) {
        int32_t sum = 0;
        for (int32_t j = ya; j <= yb; ++j)
          for (int32_t i = xa; i <= xb; ++i)
            if (i != x && j != y) sum += S(i, j, c);
        const int32_t n = (xb - xa) * (yb - ya);
        const int32_t mean = n ? sum / n : sum;
        const int32_t want = std::clamp(static_cast<int32_t>(std::trunc((S(x, y, c) - mean) * amount / 10.0 + S(x, y, c))), 0, 255);
        const int32_t got = static_cast<const uint8_t*>(b->GetScanLine(y))[3 * x + c];
        ASSERT_EQ(got, want) << x << "," << y << " channel " << c;
        changed += got != S(x, y, c);
        if (e < 64) flatChanged += got != S(x, y, c);
      }
    }
  EXPECT_GT(changed, 300);
  // Away from the edges (edge value below 64) the grain is sharpened with most of the amount.
  EXPECT_GT(flatChanged, 1000);
}

TEST(AutoImageEnhance3, KeepsSizeBrightensShadowsAndSaturation100KeepsChroma) {
  auto b = RandomPicture(40, 30, px24RGB, 21);
  // Darken the picture: values 0..63.
  for (int32_t y = 0; y < 30; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t i = 0; i < 120; ++i) p[i] = static_cast<uint8_t>(p[i] / 4);
  }
  auto grey = std::make_unique<TPxBitmap>();
  grey->AssignImage(b.get());
  int64_t before = 0, after = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t i = 0; i < 120; ++i) before += static_cast<uint8_t*>(b->GetScanLine(y))[i];
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(b.get());
  int last = -1;
  p.OnProgress = [&](TObject*, int32_t v) { last = v; };
  p.AutoImageEnhance3(0.34, 100);
  EXPECT_EQ(p.UndoCaptions(0), "AutoImageEnhance3 0.34, 100");
  EXPECT_EQ(last, 100);
  ASSERT_EQ(b->Width(), 40);
  ASSERT_EQ(b->Height(), 30);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t i = 0; i < 120; ++i) after += static_cast<uint8_t*>(b->GetScanLine(y))[i];
  EXPECT_GT(after, before);
  // Saturation 0 leaves grey pixels.
  TPixoProc::CreateFromBitmap(grey.get())->AutoImageEnhance3(0.34, 0);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const TRGB q = static_cast<TRGB*>(grey->GetScanLine(y))[x];
      EXPECT_LE(std::abs(q.r - q.g), 1);
      EXPECT_LE(std::abs(q.g - q.b), 1);
    }
}

namespace {

// The local tone mapping written out, with a plain sampled Gaussian (edges repeated, weights
// normalised) where the operation uses its recursive approximation. Returns B, G, R bytes of W x H.
std::vector<uint8_t> PlainToneMapping(TPxBitmap& src, double Gamma) {
  const int32_t W0 = src.Width(), H0 = src.Height(), W = W0 + 8, H = H0 + 8;
  // Margin: eight columns on the left and eight rows at the bottom, filled with the background
  // 0.5, which a 24-bit fill truncates to the colour 0: black.
  std::vector<uint8_t> pic(static_cast<size_t>(W) * H * 3, 0);
  for (int32_t y = 0; y < H0; ++y) {
    const auto* p = static_cast<const uint8_t*>(src.GetScanLine(y));
    std::copy(p, p + 3 * W0, &pic[(static_cast<size_t>(y) * W + 8) * 3]);
  }
  const auto halfMean = [&](const std::vector<double>& P) {
    double s = 0;
    for (double v : P) s += v;
    return 0.5 * s / ((W - 1.0) * (H - 1.0));
  };
  const auto blur = [&](const std::vector<double>& P, double sigma, double add) {
    const int32_t reach = static_cast<int32_t>(std::ceil(5 * sigma));
    std::vector<double> g(static_cast<size_t>(2 * reach + 1));
    double gs = 0;
    for (int32_t i = -reach; i <= reach; ++i) gs += g[static_cast<size_t>(i + reach)] = std::exp(-i * i / (2 * sigma * sigma));
    std::vector<double> rows(P.size()), out(P.size());
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        double s = 0;
        for (int32_t i = -reach; i <= reach; ++i) s += g[static_cast<size_t>(i + reach)] * P[static_cast<size_t>(y * W + std::clamp(x + i, 0, W - 1))];
        rows[static_cast<size_t>(y * W + x)] = s / gs;
      }
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        double s = 0;
        for (int32_t i = -reach; i <= reach; ++i) s += g[static_cast<size_t>(i + reach)] * rows[static_cast<size_t>(std::clamp(y + i, 0, H - 1) * W + x)];
        out[static_cast<size_t>(y * W + x)] = s / gs + add;
      }
    return out;
  };
  const auto combine = [](const std::vector<double>& P, const std::vector<double>& B) {
    std::vector<double> C(P.size());
    for (size_t i = 0; i < P.size(); ++i) C[i] = P[i] + B[i] <= 0 ? 0 : P[i] * (B[i] + 1) / (P[i] + B[i]);
    return C;
  };
  std::vector<double> L(static_cast<size_t>(W) * H);
  for (size_t i = 0; i < L.size(); ++i) {
    const double b = pic[3 * i], g = pic[3 * i + 1], r = pic[3 * i + 2];
    L[i] = std::trunc(0.299 * r + 0.587 * g + 0.114 * b) / 255.0;
  }
  const std::vector<double> C1 = combine(L, blur(L, 3, halfMean(L)));
  const std::vector<double> C2 = combine(C1, blur(C1, 1.5, halfMean(C1)));
  const auto curve = [](int32_t i, double g) { return std::clamp(static_cast<int32_t>(std::nearbyint(std::pow(i / 255.0, 1 / g) * 255)), 0, 255); };
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < H0; ++y)
    for (int32_t x = 8; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      const int32_t Lb = static_cast<int32_t>(std::trunc(static_cast<float>(L[i]) * 255));
      const int32_t l = Lb == 0 ? 1 : curve(Lb, 2.2);
      const double ratio = C2[i] * 255 / l;
      for (int c = 0; c < 3; ++c) {
        const int32_t g22 = pic[3 * i + c] == 0 ? 1 : curve(pic[3 * i + c], 2.2);
        out.push_back(static_cast<uint8_t>(curve(std::clamp(static_cast<int32_t>(std::trunc(g22 * ratio)), 0, 255), Gamma)));
      }
    }
  return out;
}

}  // namespace

// On a picture with a dark and a light half (and colour grain), every pixel is within a few levels
// of the mapping written out with a plain Gaussian (the operation's recursive blur only
// approximates one) and a black margin, Saturation 100 keeping the chroma: the shadows come up
// about twice as far as the light half, and the channels keep their order in every pixel.
TEST(AutoImageEnhance3, EveryPixelNearTheMappingWithAPlainGaussian) {
  const int32_t W = 30, H = 22;
  auto b = RandomPicture(W, H, px24RGB, 33);
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) p[3 * x + c] = static_cast<uint8_t>((x < 14 ? 15 : 150) + (c + 1) * 8 + p[3 * x + c] % 20);
  }
  TPxBitmap src(b.get());
  for (const double gamma : {0.34, 1.0}) {
    SCOPED_TRACE(gamma);
    TPxBitmap work(&src);
    TPixoProc::CreateFromBitmap(&work)->AutoImageEnhance3(gamma, 100);
    ASSERT_EQ(work.Width(), W);
    ASSERT_EQ(work.Height(), H);
    const std::vector<uint8_t> want = PlainToneMapping(src, gamma);
    int32_t worst = 0;
    double darkRise = 0, lightRise = 0;
    for (int32_t y = 0; y < H; ++y) {
      const auto* s = static_cast<const uint8_t*>(src.GetScanLine(y));
      const auto* p = static_cast<const uint8_t*>(work.GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        for (int c = 0; c < 3; ++c) {
          worst = std::max(worst, std::abs(p[3 * x + c] - want[static_cast<size_t>(y * W + x) * 3 + c]));
          (x < 14 ? darkRise : lightRise) += p[3 * x + c] - s[3 * x + c];
        }
        for (int c = 0; c < 2; ++c)
          if (s[3 * x + c] < s[3 * x + c + 1]) EXPECT_LE(p[3 * x + c], p[3 * x + c + 1]) << x << "," << y;
      }
    }
    EXPECT_LE(worst, 3);
    // Shadows come up about twice as far as the light half.
    EXPECT_GT(darkRise / (14 * H * 3), 30);
    EXPECT_GT(darkRise / (14 * H * 3), 2 * lightRise / (16 * H * 3));
  }
}
