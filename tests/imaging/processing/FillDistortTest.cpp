#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxFill.h"
#include "imaging/processing/PxFtImage.h"

namespace {
// A component with an owner (so undo entries are kept) attached to the picture, recording its
// events.
struct TRig {
  TObject owner;
  TPixoProc proc{&owner};
  std::vector<int32_t> progress;
  int32_t finished = 0, saved = 0;
  explicit TRig(TPxBitmap* pic) {
    proc.AttachToPxBitmap(pic);
    proc.OnProgress = [this](TObject* s, int32_t v) {
      EXPECT_EQ(s, &proc);
      progress.push_back(v);
    };
    proc.OnFinishWork = [this](TObject*) { ++finished; };
    proc.OnSaveUndo = [this](TObject*, TPxUndoSource) { ++saved; };
  }
};

TRGB Px(TPxBitmap& b, int32_t x, int32_t y) { return b.GetPixels(x, y); }
}  // namespace

TEST(FillOps, FillByFormatWithUndoAndProgress) {
  struct TCase {
    TPxPixelFormat pf;
    TRGB colour;
    TRGB expect;
  };
  const TCase cases[] = {
      {px1g, TRGB{255, 0, 0}, TRGB{0, 0, 0}},          // blue only: red is 0, black
      {px1g, TRGB{0, 0, 255}, TRGB{255, 255, 255}},    // red: white
      {px8g, TRGB{100, 100, 100}, TRGB{100, 100, 100}},
      {px24RGB, TRGB{1, 2, 3}, TRGB{1, 2, 3}},
      {px48RGB, TRGB{10, 20, 30}, TRGB{10, 20, 30}},  // through FillRect
  };
  for (const TCase& c : cases) {
    auto pic = RandomPicture(11, 5, c.pf, 3);
    TRig rig(pic.get());
    rig.proc.Fill(c.colour);
    EXPECT_EQ(pic->PixelFormat(), c.pf);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(Px(*pic, x, y), c.expect) << int(c.pf) << " " << x << "," << y;
    EXPECT_EQ(rig.saved, 1);
    EXPECT_EQ(rig.finished, 1);
    char caption[64];
    std::snprintf(caption, sizeof caption, "Fill (%d, %d, %d)", c.colour.r, c.colour.g, c.colour.b);
    EXPECT_EQ(rig.proc.UndoCaptions(0), caption);
    EXPECT_EQ(rig.progress.back(), 100);
    if (c.pf == px24RGB) {
      EXPECT_EQ(rig.progress.front(), static_cast<int32_t>(100 / 4.5));
    }
  }
  // Pixels of a 1-bit row outside the rectangle keep their bits.
  TPxBitmap bits(16, 2, px1g);
  bits.Fill(0);
  FillRectWithColor(&bits, 3, 0, 6, 1, 0xFF0000);
  EXPECT_EQ(static_cast<const uint8_t*>(bits.GetScanLine(0))[0], 0x1C);
  EXPECT_EQ(static_cast<const uint8_t*>(bits.GetScanLine(1))[0], 0x00);
  // A platform colour goes through its red in the lowest byte.
  TPxBitmap rgb(2, 2, px24RGB);
  TRig rig(&rgb);
  rig.proc.Fill(static_cast<TColor>(0x00030201));
  EXPECT_EQ(Px(rgb, 1, 1), (TRGB{3, 2, 1}));
}

TEST(FillOps, FourierOperations) {
  auto pic = RandomPicture(512, 256, px24RGB, 5);
  TRig rig(pic.get());
  std::unique_ptr<TPxFtImage> ft = rig.proc.FTCreateImage(pxitGrayscale, 256, -1);
  ASSERT_TRUE(ft);
  EXPECT_EQ(ft->OrigBitmapWidth(), 256);
  EXPECT_EQ(ft->OrigBitmapHeight(), 128);
  EXPECT_EQ(ft->ComplexWidth(), 256);
  EXPECT_EQ(rig.saved, 0);  // no undo entry
  EXPECT_EQ(rig.finished, 1);

  auto small = RandomPicture(20, 10, px24RGB, 9);
  TRig r2(small.get());
  ft = r2.proc.FTCreateImage(pxitRGB, -1, -1);
  ASSERT_TRUE(ft);
  EXPECT_EQ(ft->OrigBitmapWidth(), 20);
  r2.proc.FTDisplayFrom(ft.get());
  EXPECT_EQ(small->Width(), 32);
  EXPECT_EQ(small->Height(), 32);
  r2.proc.FTConvertFrom(ft.get());
  EXPECT_EQ(small->Width(), 20);
  EXPECT_EQ(small->Height(), 10);
  EXPECT_EQ(r2.finished, 3);
}

TEST(Distort, BumpMappingLightMapAndKeep) {
  TPxBitmap pic(9, 7, px24RGB);
  pic.Fill(RGB(90, 90, 90));
  {
    TRig rig(&pic);
    rig.proc.BumpMapping(4, 3, 50, 50, 100, TRGB{255, 255, 255});  // pcf 100: unchanged
    EXPECT_EQ(Px(pic, 4, 3), (TRGB{90, 90, 90}));
    EXPECT_EQ(rig.proc.UndoCaptions(0), "BumpMapping");
    ASSERT_GE(rig.progress.size(), 2u);
    EXPECT_GT(rig.progress[rig.progress.size() - 2], 100);  // R - 1 + 0.5
  }
  TRig rig(&pic);
  rig.proc.BumpMapping(4, 3, 50, 50, 0, TRGB{255, 255, 255});
  // Flat, right under the light: the light map's centre value 253.
  EXPECT_EQ(Px(pic, 4, 3), (TRGB{253, 253, 253}));
  EXPECT_LT(Px(pic, 0, 0).r, 253);
  // LampX 0: nothing happens.
  TPxBitmap keep(4, 4, px24RGB);
  keep.Fill(RGB(7, 8, 9));
  TRig r3(&keep);
  r3.proc.BumpMapping(1, 1, 0, 10, 0, TRGB{255, 255, 255});
  EXPECT_EQ(Px(keep, 1, 1), (TRGB{9, 8, 7}));
}

TEST(Distort, LensRefraction) {
  auto pic = RandomPicture(40, 30, px24RGB, 11);
  TPxBitmap orig(pic.get());
  {
    TRig rig(pic.get());
    rig.proc.Lens(20, 15, 30, 20, 1.0);  // refraction 1: unchanged
    EXPECT_TRUE(SamePixels(*pic, orig));
    EXPECT_EQ(rig.proc.UndoCaptions(0), "Lens");
    rig.proc.Lens(20, 15, 0, 20, 2.0);  // empty box
    EXPECT_TRUE(SamePixels(*pic, orig));
    rig.proc.Lens(20, 15, 30, 20, 0.5);  // below 1: refused
    EXPECT_TRUE(SamePixels(*pic, orig));
  }
  // Every pixel as the refraction formula places it (written out here: the box, the ellipse
  // test, the surface height and Snell's law per axis), for both signs of the index.
  for (const double n : {1.5, -1.5, 3.0}) {
    SCOPED_TRACE(n);
    auto q = RandomPicture(40, 30, px24RGB, 11);
    TRig rig(q.get());
    rig.proc.Lens(20, 15, 30, 20, n);
    const int32_t W = 40, H = 30, x1 = 5, y1 = 5, w = 30, h = 20;
    const double a = w / 2.0, b = h / 2.0, r = std::min(a, b);
    int32_t moved = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        int32_t sx = x, sy = y;
        const int32_t l = x - x1, i = y - y1;
        if (l >= 0 && l < w && i >= 0 && i < h) {
          const double dx = l - a + 0.5, dy = -(i - b) - 0.5;
          if (!(b * b - b * b * dx * dx / (a * a) <= dy * dy)) {
            double z = std::sqrt((1 - dx * dx / (a * a) - dy * dy / (b * b)) * r * r);
            if (n <= 0) z = -z;
            const auto shift = [&](double d) {
              const double al = M_PI / 2 - std::acos(d / std::sqrt(d * d + z * z));
              const double be = std::asin(std::sin(al) / std::fabs(n));
              return d - z * std::tan(al - be);
            };
            sx = x1 + std::clamp(static_cast<int32_t>(std::trunc(shift(dx) + a)), 0, W - 1);
            sy = y1 + std::clamp(static_cast<int32_t>(std::trunc(-shift(dy) + b)), 0, H - 1);
          }
        }
        moved += sx != x || sy != y;
        ASSERT_EQ(Px(*q, x, y), Px(orig, sx, sy)) << x << "," << y;
      }
    EXPECT_GT(moved, 100);
  }
  // An odd box (clamped at the picture's edge) puts a flat lens centre on a pixel: no NaN there.
  auto edge = RandomPicture(5, 5, px24RGB, 2);
  TRig r2(edge.get());
  r2.proc.Lens(0, 2, 2, 2, 1.5);
  r2.proc.Lens(4, 4, 9, 9, -1.5);
}

TEST(Distort, WaveSamplesItselfOnTheRings) {
  // sin(k pi) is not exactly 0, so a sample may take a sliver of its neighbour: one level off.
  const auto near = [](TRGB a, TRGB b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
  };
  auto pic = RandomPicture(61, 61, px24RGB, 13);
  TPxBitmap orig(pic.get());
  TRig rig(pic.get());
  rig.proc.Wave(0, 20, 0, false);
  EXPECT_TRUE(SamePixels(*pic, orig));
  rig.proc.Wave(10, 20, 0, false);
  EXPECT_EQ(rig.proc.UndoCaptions(0), "Wave");
  // lambda is 40: the centre (30, 30) and the ring d = 20 sample themselves.
  EXPECT_TRUE(near(Px(*pic, 30, 30), Px(orig, 30, 30)));
  EXPECT_TRUE(near(Px(*pic, 50, 30), Px(orig, 50, 30)));
  EXPECT_TRUE(near(Px(*pic, 30, 10), Px(orig, 30, 10)));
  // d = 10: A = 10 sin(pi / 2) = 10, the sample lies 10 to the right and 10 above.
  EXPECT_EQ(Px(*pic, 40, 30), Px(orig, 50, 20));
  // Reflective: where A is 0 the centre is sampled, where A is 1 the pixel itself.
  auto flat = RandomPicture(61, 61, px24RGB, 17);
  TPxBitmap o2(flat.get());
  TRig r2(flat.get());
  r2.proc.Wave(1, 20, 0, true);
  EXPECT_TRUE(near(Px(*flat, 50, 30), Px(o2, 30, 30)));
  EXPECT_TRUE(near(Px(*flat, 40, 30), Px(o2, 40, 30)));
}
