// Contrast, brightness offsets, thresholds, histogram stretch and equalisation, the negative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxStatistics.h"

namespace {
// Equal channels make the table cases independent of channel order; cases that tell the channels
// apart spell out TRGB, whose members run blue, green, red.
TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }

// A 24-bit picture whose pixels are the given colours, left to right.
std::unique_ptr<TPxBitmap> Row(const std::vector<TRGB>& px) {
  auto b = std::make_unique<TPxBitmap>(static_cast<int32_t>(px.size()), 1, px24RGB);
  for (size_t i = 0; i < px.size(); ++i) b->SetPixels_px24RGB(static_cast<int32_t>(i), 0, px[i]);
  return b;
}
}  // namespace

// Each case runs one operation on a one-row picture and compares it pixel by pixel.
// IntensityRGBAll takes red, green, blue while TRGB lists blue first: {0, 10, 250} with (10, -20,
// 300) gives blue 300, green -10, red 260, clamped to {255, 0, 255}. In the Threshold case 50 lies
// below 100 and becomes 200, which then lies above 150 and becomes 255. In the stretch case 64 x
// 255 / 128 = 127.5 ends as 128.
TEST(Tonal, TableOperationsOnKnownValues) {
  // (what, operation, input pixels, expected pixels)
  struct Case {
    const char* what;
    std::function<void(TPixoProc&)> op;
    // Both lists are indexed alike: pixel i of the result is checked against out[i], so they must
    // have the same length.
    std::vector<TRGB> in, out;
  };
  const Case cases[] = {
      {"IntensityRGBAll clamps", [](TPixoProc& p) { p.IntensityRGBAll(10, -20, 300); },
       {TRGB{0, 10, 250}, TRGB{255, 255, 255}}, {TRGB{255, 0, 255}, TRGB{255, 235, 255}}},
      {"Threshold full range does nothing",
       [](TPixoProc& p) { p.Threshold(Grey(0), Grey(255), Grey(9), Grey(99)); }, {Grey(0), Grey(255)},
       {Grey(0), Grey(255)}},
      {"Threshold tests the replaced value again",
       [](TPixoProc& p) { p.Threshold(Grey(100), Grey(150), Grey(200), Grey(255)); }, {Grey(50), Grey(120), Grey(160)},
       {Grey(255), Grey(120), Grey(255)}},
      {"Threshold2 (0, 255)", [](TPixoProc& p) { p.Threshold2(0, 255, true, true, true); },
       {Grey(0), Grey(1), Grey(128), Grey(255)}, {Grey(1), Grey(1), Grey(128), Grey(255)}},
      {"Threshold2 (128, 255) on red only", [](TPixoProc& p) { p.Threshold2(128, 255, true, false, false); },
       {Grey(0), Grey(255)}, {TRGB{0, 0, 128}, Grey(255)}},
      {"Threshold2 out of range is clamped", [](TPixoProc& p) { p.Threshold2(-50, 1000, true, true, true); },
       {Grey(0), Grey(77)}, {Grey(1), Grey(77)}},
      {"HistEqualize identity", [](TPixoProc& p) { p.HistEqualize(Grey(0), Grey(255)); }, {Grey(0), Grey(77), Grey(255)},
       {Grey(0), Grey(77), Grey(255)}},
      {"HistEqualize high 0 counts as 1", [](TPixoProc& p) { p.HistEqualize(Grey(1), Grey(0)); }, {Grey(0), Grey(77)},
       {Grey(0), Grey(77)}},
      {"HistEqualize stretch", [](TPixoProc& p) { p.HistEqualize(Grey(0), Grey(128)); },
       {Grey(0), Grey(64), Grey(128), Grey(200)}, {Grey(0), Grey(128), Grey(255), Grey(255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = Row(c.in);
    TPixoProc p;
    p.SetAttachedPxBitmap(b.get());
    c.op(p);
    for (size_t i = 0; i < c.out.size(); ++i) {
      const TRGB q = b->GetPixels_px24RGB(static_cast<int32_t>(i), 0);
      // The casts to int make a failure print numbers; a uint8_t would be streamed as a character.
      EXPECT_EQ(q, c.out[i]) << i << ": " << int(q.r) << "," << int(q.g) << "," << int(q.b);
    }
  }
}

TEST(Tonal, ContrastAroundTheAverageColour) {
  auto src = RandomPicture(16, 8, px24RGB, 3);
  // Taken from the untouched source, so the expected values don't depend on the picture being
  // edited.
  int32_t ar, ag, ab;
  PxAverageColor(src.get(), ar, ag, ab);
  {
    TPxBitmap b(src.get());
    // The undo caption read below needs an owner; a processor built without one records no undo.
    TObject owner;
    TPixoProc p(&owner);
    p.SetAttachedPxBitmap(&b);
    // Runs before the -100 pass on the same bitmap, so that pass still starts from the original
    // pixels.
    p.Contrast(0);
    EXPECT_TRUE(SamePixels(b, *src));
    p.Contrast(-100);
    EXPECT_EQ(p.UndoCaptions(0), "Contrast -100.00");
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x)
        ASSERT_EQ(b.GetPixels_px24RGB(x, y), (TRGB{uint8_t(ab), uint8_t(ag), uint8_t(ar)}));
  }
  TPxBitmap b(src.get());
  TPixoProc p;
  p.SetAttachedPxBitmap(&b);
  p.Contrast(10);
  for (int32_t x = 0; x < 16; ++x) {
    const TRGB o = src->GetPixels_px24RGB(x, 3), n = b.GetPixels_px24RGB(x, 3);
    // At 10 the distance from the average doubles: with an average of 100, 110 becomes 120, 40
    // would be -20 and stops at 0, and 200 would be 300 and stops at 255.
    EXPECT_EQ(n.r, std::clamp<double>(std::nearbyint((o.r - ar) * 2.0 + ar), 0, 255));
    EXPECT_EQ(n.b, std::clamp<double>(std::nearbyint((o.b - ab) * 2.0 + ab), 0, 255));
  }
}

TEST(Tonal, HistAutoEqualizeKeepsAFlatPictureAndSpreadsTwoLevels) {
  TPxBitmap flat(9, 7, px24RGB);
  flat.Fill(TColor{0x305070});
  TPxBitmap orig(&flat);
  TPixoProc p;
  p.SetAttachedPxBitmap(&flat);
  p.HistAutoEqualize();
  EXPECT_TRUE(SamePixels(flat, orig));
  // Two equal halves of dark greys: the darker level keeps its flat neighbourhood's average, the
  // lighter one is lifted to the bottom of its output range (half-way up).
  TPxBitmap two(8, 8, px24RGB);
  // 64 pixels over 256 levels make a share of 0.25. The 32 pixels at 0x10 give that level the
  // range 0 to 127, and those at 0x20 get 127 to 255. The average 16 lies inside the first range
  // and stays; 32 lies below 127, so it is lifted to 127, the 0x7f tested below.
  two.Fill(TColor{0x101010});
  two.FillRect(4, 0, 7, 7, TColor{0x202020});
  p.SetAttachedPxBitmap(&two);
  p.HistAutoEqualize();
  EXPECT_EQ(two.GetPixels_px24RGB(0, 0).g, 0x10);
  EXPECT_GE(two.GetPixels_px24RGB(7, 7).g, 0x7f);
}

// The automatic equalisation over the cores against the plain computation: the grey histogram,
// each level's flat output range, and each pixel taken to its range by its 3 x 3 average.
TEST(Tonal, HistAutoEqualizeEqualsThePlainComputationOnAnyCoreCount) {
  // The 1 x 7 picture has fewer pixels than grey levels, and its side neighbours are all the pixel
  // itself.
  for (auto [w, h] : {std::pair{157, 93}, std::pair{1, 7}, std::pair{300, 201}}) {
    // Plain copies, because lambdas before C++20 can't capture structured bindings.
    const int32_t W = w, H = h;
    TPxBitmap pic(W, H, px24RGB);
    uint32_t seed = static_cast<uint32_t>(W * 7 + H);
    for (int32_t y = 0; y < H; ++y) {
      auto* p = static_cast<uint8_t*>(pic.GetScanLine(y));
      for (int32_t i = 0; i < 3 * W; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // A left-to-right ramp of 0 to 119 plus noise of 0 to 49 on a base of 30, so bytes stay
        // within 30 to 198 and fill many histogram levels unevenly.
        p[i] = static_cast<uint8_t>(std::min(255, 30 + 120 * (i / 3) / W + static_cast<int32_t>((seed >> 24) % 50)));
      }
    }
    const TPxGreyWeights wt = TPxGreyWeights::Current();
    // Clamped coordinates repeat the border pixels, so the 3 x 3 window has nine samples
    // everywhere, corners included.
    auto at = [&](int32_t x, int32_t y) {
      return static_cast<const uint8_t*>(pic.GetScanLine(std::clamp(y, 0, H - 1))) + 3 * std::clamp(x, 0, W - 1);
    };
    // Bytes are stored blue, green, red, hence the reversed indices. The clamp keeps the result
    // usable as an index into the 256-entry tables.
    auto grey = [&](const uint8_t* p) { return std::clamp(wt.Grey(p[2], p[1], p[0]), 0, 255); };
    std::vector<int64_t> hist(256, 0);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) ++hist[static_cast<size_t>(grey(at(x, y)))];
    std::vector<int32_t> low(256), high(256);
    double sum = 0;
    // Carried from one grey level to the next together with the remainder in sum, so each range
    // starts where the previous one ended.
    int32_t level = 0;
    for (size_t h = 0; h < 256; ++h) {
      low[h] = std::min(level, 255);
      // The share must be computed in double: for 1 x 7 it is 7 / 256, which integer division
      // would turn into 0, and the subtraction loop would never end.
      for (sum += static_cast<double>(hist[h]); sum > double(W) * H / 256; sum -= double(W) * H / 256) ++level;
      high[h] = std::min(level, 255);
    }
    std::vector<uint8_t> want;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        uint8_t avg[3];
        for (int32_t c = 0; c < 3; ++c) {
          int32_t s = 0;
          for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) s += at(x + dx, y + dy)[c];
          avg[c] = static_cast<uint8_t>(s / 9);
        }
        const uint8_t* p = at(x, y);
        const auto g = static_cast<size_t>(grey(p));
        const int32_t K = grey(avg);
        // The order of the cases matters: an empty range is tested first, or a differing average
        // would pick another branch. The pixel's grey chooses the case, but the tables are then
        // read with each channel's own value.
        for (int32_t c = 0; c < 3; ++c)
          want.push_back(static_cast<uint8_t>(low[g] == high[g] ? low[p[c]]
                                              : K > high[g]     ? high[p[c]]
                                              : K < low[g]      ? low[p[c]]
                                                                : avg[c]));
      }
    for (const int32_t cores : {1, 8}) {
      TCoresGuard guard(cores);
      // A fresh copy for each core count, since the operation rewrites the attached bitmap and pic
      // must stay the common input.
      TPxBitmap work(&pic);
      TPixoProc p;
      p.SetAttachedPxBitmap(&work);
      p.HistAutoEqualize();
      std::vector<uint8_t> got;
      for (int32_t y = 0; y < H; ++y) {
        const auto* r = static_cast<const uint8_t*>(work.GetScanLine(y));
        // Only the 3 x W pixel bytes are copied, which keeps any row padding out of the
        // comparison.
        got.insert(got.end(), r, r + 3 * W);
      }
      EXPECT_EQ(got, want) << W << " x " << H << " on " << cores << " cores";
    }
  }
}

TEST(Tonal, NegativeTwiceRestoresEveryFormatButCMYKAndLab) {
  for (TPxPixelFormat pf : {px1g, px8p, px8g, px16g, px24RGB, px48RGB, px32RGB}) {
    SCOPED_TRACE(int(pf));
    auto b = RandomPicture(13, 5, pf, 21);
    if (pf == px8p) {
      // Gives every entry a distinct blue, so a swapped or unrestored entry shows; the green
      // product wraps modulo 256, for example 86 x 3 = 258 is stored as 2.
      for (int32_t k = 0; k < b->PaletteLength(); ++k) b->SetPalette(k, TRGB{uint8_t(k), uint8_t(k * 3), 7});
    }
    // Copied after the palette is set, because the palette check below compares against this copy.
    TPxBitmap orig(b.get());
    TPixoProc p;
    p.SetAttachedPxBitmap(b.get());
    p.Negative();
    // A single pass must change the pixels, except for px8p, where equality is accepted and the
    // palette is compared separately after the second pass.
    EXPECT_FALSE(SamePixels(*b, orig) && pf != px8p);
    p.Negative();
    EXPECT_TRUE(SamePixels(*b, orig));
    if (pf == px8p) {
      for (int32_t k = 0; k < b->PaletteLength(); ++k) EXPECT_EQ(b->GetPalette(k), orig.GetPalette(k));
    }
  }
  // Values where they are known.
  auto c = Row({TRGB{0, 100, 255}});
  TPixoProc p;
  p.SetAttachedPxBitmap(c.get());
  p.Negative();
  EXPECT_EQ(c->GetPixels_px24RGB(0, 0), (TRGB{255, 155, 0}));
  TPxBitmap a(2, 1, px32RGB);
  a.SetPixels_px32RGB(0, 0, TRGBA{1, 2, 3, 44});
  p.SetAttachedPxBitmap(&a);
  p.Negative();
  // The three colour channels become 255 minus their value, while the fourth, 44, stays.
  EXPECT_EQ(a.GetPixels_px32RGB(0, 0), (TRGBA{254, 253, 252, 44}));
  TPxBitmap f(1, 1, px32f);
  f.SetPixels_px32f(0, 0, 0.25f);
  p.SetAttachedPxBitmap(&f);
  p.Negative();
  // Floating-point pixels are inverted around a full scale of 1, not 255.
  EXPECT_FLOAT_EQ(f.GetPixels_px32f(0, 0), 0.75f);
}
