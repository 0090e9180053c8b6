#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxRotate.h"

namespace {
// A plain picture of C samples per pixel for the reference rotation.
struct TImg {
  int32_t w = 0, h = 0, c = 3;
  std::vector<int32_t> px;
  TImg(int32_t W, int32_t H, int32_t C, const int32_t* bg) : w(W), h(H), c(C), px(size_t(W) * H * C) {
    for (size_t i = 0; i < px.size(); ++i) px[i] = bg[i % size_t(C)];
  }
  int32_t* At(int32_t x, int32_t y) { return &px[(size_t(y) * w + x) * c]; }
};

int32_t Round(double v) { return int32_t(std::nearbyint(v)); }
int32_t Blend(int32_t P, int32_t C, int32_t d) {
  return std::clamp(Round((double(P) * d + double(C) * (4096 - d) + 2048) / 4096), 0, 255);
}

// One shifted line as the shears do it: pixels out of range are skipped and do not become the
// previous pixel; with anti-aliasing and d > 0 the pixel after the last blends with background.
template <typename Get, typename Put>
void Line(int32_t n, int32_t len, int32_t c, int32_t d, bool aa, int32_t C, const int32_t* bg, Get get, Put put) {
  const int32_t* prev = bg;
  for (int32_t i = 0; i < n; ++i) {
    if (c + i < 0 || c + i >= len) continue;
    const int32_t* cur = get(i);
    for (int32_t k = 0; k < C; ++k) put(c + i)[k] = aa ? Blend(prev[k], cur[k], d) : cur[k];
    prev = cur;
  }
  if (aa && d > 0 && c + n < len && c + n >= 0)
    for (int32_t k = 0; k < C; ++k) put(c + n)[k] = Blend(prev[k], bg[k], d);
}

// The three shears, column by column for the vertical one, as described.
TImg Shears(TImg& T, double a, bool aa, const int32_t* bg) {
  const int32_t C = T.c, W = T.w, H = T.h;
  const double th = a * 3.14159265358979323846 / 180;
  const double t = std::fabs(std::sin(th / 2) / std::cos(th / 2)), s = std::fabs(std::sin(th));
  const int32_t W1 = Round(H * t + W + 1), g = Round((W1 - W) * s);
  int32_t H2 = Round(W1 * s + H + 1);
  const int32_t o = Round((H2 - H - g) * t);
  H2 -= 2 * g;
  const int32_t W3 = Round(H2 * t + W1 + 1 - 2 * o);
  TImg B1(W1, H, C, bg), B2(W1, H2, C, bg), out(W3, H2, C, bg);
  for (int32_t y = 0; y < H; ++y) {
    const double f = th > 0 ? y * t : (H - y) * t;
    const int32_t n = Round(f), d = int32_t(std::trunc((f - n) * 4096));
    Line(W, W1, n, d, aa, C, bg, [&](int32_t i) { return T.At(i, y); }, [&](int32_t i) { return B1.At(i, y); });
  }
  for (int32_t x = 0; x < W1; ++x) {
    const double f = th > 0 ? (W1 - x) * s : x * s;
    const int32_t n = Round(f), d = Round((f - n) * 4096);
    Line(H, H2, n - g, d, aa, C, bg, [&](int32_t i) { return B1.At(x, i); }, [&](int32_t i) { return B2.At(x, i); });
  }
  for (int32_t y = 0; y < H2; ++y) {
    const double f = th > 0 ? y * t : (H2 - y) * t;
    const int32_t n = Round(f), d = Round((f - n) * 4096);
    Line(W1, W3, n - o, d, aa, C, bg, [&](int32_t i) { return B2.At(i, y); }, [&](int32_t i) { return out.At(i, y); });
  }
  return out;
}

TImg FromBitmap(TPxBitmap& b, int32_t C) {
  const int32_t zero[3] = {0, 0, 0};
  TImg im(b.Width(), b.Height(), C, zero);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y));
    for (int32_t i = 0; i < b.Width() * C; ++i) im.px[size_t(y) * b.Width() * C + i] = p[i];
  }
  return im;
}

// Reference of the whole rotation: reduction to 0.001 degree, exact quarter turns, shears.
TImg Reference(TPxBitmap& src, double angle, bool aa, const int32_t* bg, int32_t C) {
  TPxBitmap cur(&src);
  double a = std::fmod(std::trunc(angle * 1000), 360000.0) / 1000;
  while (a > 45 || a < -45) {
    TPxBitmap next;
    PxQuarterTurn(&cur, &next, a < -45);
    a += a > 45 ? -90 : 90;
    cur.Assign(&next);
  }
  TImg T = FromBitmap(cur, C);
  return a == 0 ? T : Shears(T, a, aa, bg);
}
}  // namespace

TEST(RotateByShears, MatchesTheShearsPixelForPixel) {
  const TCoresGuard cores(3);
  const int32_t bg3[3] = {10, 200, 30}, bg1[1] = {77};
  const double angles[] = {7, -7, 0.3, 30, 44.9, 45, -45, 60, 135, -100, 200, 89.99};
  for (const auto& [w, h] : {std::pair{23, 17}, std::pair{70, 41}, std::pair{1, 9}, std::pair{9, 1}})
    for (double a : angles)
      for (bool aa : {true, false}) {
        auto pic = RandomPicture(w, h, px24RGB, uint32_t(w + 7 * h));
        const TImg ref = Reference(*pic, a, aa, bg3, 3);
        RotateByShears(pic.get(), aa, nullptr, a, (uint32_t(bg3[2]) << 16) | (uint32_t(bg3[1]) << 8) | uint32_t(bg3[0]), {});
        ASSERT_EQ(pic->Width(), ref.w) << w << "x" << h << " " << a;
        ASSERT_EQ(pic->Height(), ref.h) << a;
        EXPECT_EQ(FromBitmap(*pic, 3).px, ref.px) << w << "x" << h << " " << a << " " << aa;

        auto grey = RandomPicture(w, h, px8g, uint32_t(w * h));
        const TImg gref = Reference(*grey, a, aa, bg1, 1);
        RotateGrayByShears(grey.get(), aa, uint8_t(bg1[0]), a);
        ASSERT_EQ(grey->Width(), gref.w) << a;
        EXPECT_EQ(FromBitmap(*grey, 1).px, gref.px) << w << "x" << h << " " << a << " " << aa;
      }
}

TEST(RotateByShears, QuarterTurnsAnglesAndTolerance) {
  // 0, 90, 180 and 270 are exact, anti-aliased or not.
  auto pic = RandomPicture(13, 7, px24RGB, 2);
  TPxBitmap orig(pic.get());
  RotateByShears(pic.get(), true, nullptr, 90, 0, {});
  ASSERT_EQ(pic->Width(), 7);
  EXPECT_EQ(pic->GetPixels_px24RGB(0, 0), orig.GetPixels_px24RGB(12, 0));
  RotateByShears(pic.get(), true, nullptr, 180, 0, {});
  EXPECT_EQ(pic->GetPixels_px24RGB(6, 12), orig.GetPixels_px24RGB(12, 0));
  RotateByShears(pic.get(), true, nullptr, 90, 0, {});
  EXPECT_TRUE(SamePixels(*pic, orig));
  RotateByShears(pic.get(), true, nullptr, 0, 0, {});
  EXPECT_TRUE(SamePixels(*pic, orig));

  // 45.0004 is 45, and so is 405; -315 is three clockwise quarter turns and -45.
  auto at = [&](double a) {
    auto b = std::make_unique<TPxBitmap>(&orig);
    RotateByShears(b.get(), true, nullptr, a, 0x102030, {});
    return b;
  };
  auto r45 = at(45);
  EXPECT_TRUE(SamePixels(*at(45.0004), *r45));
  EXPECT_TRUE(SamePixels(*at(405), *r45));
  TPxBitmap turned(&orig), tmp;
  for (int i = 0; i < 3; ++i) {
    PxQuarterTurn(&turned, &tmp, true);
    turned.Assign(&tmp);
  }
  RotateByShears(&turned, true, nullptr, -45, 0x102030, {});
  EXPECT_TRUE(SamePixels(*at(-315), turned));

  // 45 degrees of a smooth picture against the picture's own function, turned about the centre.
  const int32_t W = 120, H = 90;
  auto fn = [](double x, double y) { return 128 + 90 * std::sin(x / 11) * std::cos(y / 13); };
  TPxBitmap smooth(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const auto v = uint8_t(std::lround(fn(x, y)));
      smooth.SetPixels_px24RGB(x, y, TRGB{v, v, v});
    }
  RotateByShears(&smooth, true, nullptr, 45, 0, {});
  // The shears' canvas is padded unevenly, so the content may sit up to two pixels off the
  // canvas centre: the best placement on a half-pixel grid is taken.
  const double r = std::sqrt(0.5);
  double best = 1e9, bestWorst = 0;
  int32_t bestN = 0;
  for (double ox = -2; ox <= 2; ox += 0.5)
    for (double oy = -2; oy <= 2; oy += 0.5) {
      const double cx = (smooth.Width() - 1) / 2.0 + ox, cy = (smooth.Height() - 1) / 2.0 + oy;
      double err = 0, worst = 0;
      int32_t n = 0;
      for (int32_t y = 0; y < smooth.Height(); ++y)
        for (int32_t x = 0; x < smooth.Width(); ++x) {
          // Counter-clockwise on screen (y down): the source is the offset turned back.
          const double dx = x - cx, dy = y - cy;
          const double sx = (W - 1) / 2.0 + r * (dx - dy), sy = (H - 1) / 2.0 + r * (dx + dy);
          if (sx < 3 || sy < 3 || sx > W - 4 || sy > H - 4) continue;
          const double e = std::fabs(smooth.GetPixels_px24RGB(x, y).g - fn(sx, sy));
          err += e;
          worst = std::max(worst, e);
          ++n;
        }
      if (n > 0 && err / n < best) best = err / n, bestWorst = worst, bestN = n;
    }
  ASSERT_GT(bestN, 4000);
  EXPECT_LT(best, 2.0);
  EXPECT_LT(bestWorst, 12.0);
}

TEST(RotateByShears, ProgressOneBitAndBackgrounds) {
  // Progress on the calling thread, rising, changes only.
  auto pic = RandomPicture(200, 150, px24RGB, 8);
  std::vector<int32_t> seen;
  bool otherThread = false;
  const auto me = std::this_thread::get_id();
  {
    const TCoresGuard cores(4);
    RotateByShears(pic.get(), true, nullptr, 12, 0, [&](TObject*, int32_t p) {
      otherThread |= std::this_thread::get_id() != me;
      seen.push_back(p);
    });
  }
  EXPECT_FALSE(otherThread);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_LE(seen.back(), 100);

  // A 1-bit picture turns by nearest pixels; corners white only when every byte of the
  // background is set. The box is Trunc(|W cos| + |H sin|) wide.
  TPxBitmap one(20, 10, px1g);
  one.Fill(1);
  RotateByShears(&one, true, nullptr, 30, 0xFF0000, {});
  const double c = std::trunc(std::cos(-30 * 3.14159265358979323846 / 180) * 10000) / 10000;
  const double s = std::trunc(std::sin(-30 * 3.14159265358979323846 / 180) * 10000) / 10000;
  EXPECT_EQ(one.Width(), int32_t(std::trunc(std::fabs(20 * c) + std::fabs(10 * s))));
  EXPECT_FALSE(one.GetPixels_px1g(0, 0));
  TPxBitmap one2(20, 10, px1g);
  one2.Fill(0);
  RotateByShears(&one2, true, nullptr, 30, 0xFFFFFF, {});
  EXPECT_TRUE(one2.GetPixels_px1g(0, 0));
  // Exact quarter turns of 1-bit and byte pictures, and 1 x N ones.
  for (double a : {90.0, -90.0, 270.0, 180.0}) {
    auto b = RandomPicture(13, 1, px1g, 5);
    TPxBitmap ref(b.get()), tmp;
    Rotate1BitNearest(b.get(), false, a);
    if (a == 180) {
      for (int32_t x = 0; x < 13; ++x) EXPECT_EQ(b->GetPixels_px1g(12 - x, 0), ref.GetPixels_px1g(x, 0));
    } else {
      PxQuarterTurn(&ref, &tmp, a != 90);
      EXPECT_TRUE(SamePixels(*b, tmp)) << a;
    }
  }
  // An alpha channel turned by the shears gets transparent corners.
  TPxBitmap withAlpha(30, 20, px24RGB);
  withAlpha.Fill(clWhite);
  withAlpha.AlphaChannel()->Fill(255);
  withAlpha.Rotate(20, true, pxrFast, clBlack);
  EXPECT_EQ(withAlpha.GetAlpha(0, 0), 0);
  EXPECT_EQ(withAlpha.GetAlpha(withAlpha.Width() / 2, withAlpha.Height() / 2), 255);
  EXPECT_EQ(withAlpha.AlphaChannel()->Width(), withAlpha.Width());
}
