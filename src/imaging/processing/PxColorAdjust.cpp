// Point operations on 24-bit pictures: brightness/contrast/saturation, tint, colour temperature,
// intensity boost over a value range and pivoted contrast.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorAdjust.h"
#include "imaging/processing/PxGaussBlur.h"

namespace {
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

using TRow = std::array<uint8_t, 3>;  // red, green, blue
constexpr TRow kBlackBody[391] = {
#include "imaging/processing/PxBlackBodyTable.inc"
};

int32_t RoundInt(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Runs Fn on each pixel of the rectangle, reporting trunc(row / rows x 100) after each row.
template <typename Fn>
void ForEachPixel(TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TObject* Sender,
                  const TPxProgressEvent& OnProgress, Fn fn) {
  // x2 and y2 are exclusive and are cut to the picture's size. x1 and y1 are used as given, so the
  // caller must not pass negative ones.
  x2 = std::min(x2, B->Width()), y2 = std::min(y2, B->Height());
  const int32_t rows = y2 - y1;
  for (int32_t y = y1; y < y2; ++y) {
    auto* p = static_cast<TRGB*>(B->GetScanLine(y));
    for (int32_t x = x1; x < x2; ++x) fn(p[x]);
    // The row is counted from 0, so four rows report 0, 25, 50 and 75; the final 100 does not come
    // from this loop.
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(y - y1) / rows * 100)));
  }
  B->UnMapAllRows();
}

// Hue rotation by Amount degrees; pixels for which Protected says so keep their colour.
template <typename Pred>
void TintPixels(TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount, Pred Protected,
                TObject* Sender, const TPxProgressEvent& OnProgress) {
  // m and t are the sine and cosine times 256; the divisions by 256 below take that scale out
  // again.
  const float theta = static_cast<float>(Amount * 3.14159 / 180);
  const float m = std::sin(theta) * 256, t = std::cos(theta) * 256;
  ForEachPixel(B, x1, y1, x2, y2, Sender, OnProgress, [&](TRGB& p) {
    if (Protected(p)) return;
    const int32_t R = p.r, G = p.g, Bl = p.b;
    // Y is the grey level with weights 30, 59 and 11; u and o are red minus Y and blue minus Y.
    // The rotation turns the pair (u, o) and leaves Y alone, so a grey pixel, where both are 0,
    // does not change. Pure red (255, 0, 0) at 180 degrees has Y 76, u 178 and o -76, which turn
    // into v -178 and w 76, and the result is (0, 152, 152).
    const int32_t Y = RoundInt((30 * R + 59 * G + 11 * Bl) / 100.0);
    const int32_t u = RoundInt((70 * R - 59 * G - 11 * Bl) / 100.0);
    const int32_t o = RoundInt((89 * Bl - 30 * R - 59 * G) / 100.0);
    const int32_t v = RoundInt((static_cast<double>(m) * o + static_cast<double>(t) * u) / 256);
    const int32_t w = RoundInt((static_cast<double>(t) * o - static_cast<double>(m) * u) / 256);
    p.r = ClampByte(Y + v);
    p.b = ClampByte(Y + w);
    // Green follows from the other two differences: to keep Y, 30v + 59g + 11w must be 0, so g is
    // about -0.51v - 0.19w.
    p.g = ClampByte(Y + RoundInt((-51 * v - 19 * w) / 100.0));
  });
}
}  // namespace

const std::array<uint8_t, 3>& PxBlackBodyColor(int32_t Index) {
  return kBlackBody[std::clamp(Index, 0, 390)];
}

void TPixoProc::AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation) {
  RunRegionOperation(
      k24, PxFormatCaption("AdjustBrightnessContrastSaturation %d, %d, %d", Brightness, Contrast, Saturation),
      [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
        // Both percentages become factors in steps of 1/256: 0 gives the neutral 256, 50 gives 384
        // and -100 gives 0.
        const auto s = static_cast<int32_t>(std::trunc((Saturation / 100.0 + 1) * 256));
        const auto b = static_cast<int32_t>(std::trunc((Brightness / 100.0 + 1) * 256));
        // At 100 the cosine below would be practically 0 and its reciprocal enormous, so 99 is
        // used, which makes k about 64.
        const int32_t contrast = Contrast == 100 ? 99 : Contrast;
        const double k = contrast > 0 ? 1 / std::cos(contrast * std::numbers::pi / 200) : std::cos(contrast * 0.015708);
        std::array<uint8_t, 256> C{}, L{};
        std::array<int32_t, 256> A{};
        // Contrast pivots on level 170, which stays put while k spreads or narrows the others
        // around it. At contrast -100 k is almost 0 and all levels end at 170.
        for (int32_t i = 0; i < 256; ++i) C[static_cast<size_t>(i)] = ClampByte(RoundInt((i - 170) * k + 170));
        for (int32_t j = 0; j < 256; ++j) {
          // Brightness scales first and contrast is looked up on the result, so L does both in one
          // step. With b at 384, level 101 gives (100 x 384 + 256) / 256 = 151.
          const int64_t f = ((j - 1) * static_cast<int64_t>(b) + 256) / 256;
          L[static_cast<size_t>(j)] = C[static_cast<size_t>(std::clamp<int64_t>(f, 0, 255))];
          // A logical shift, as the saturation factor is applied to a 32-bit word.
          A[static_cast<size_t>(j)] =
              static_cast<int32_t>(static_cast<uint32_t>(s * (j + 1)) >> 8);
        }
        // Indexed by the sum of the three channels, at most 765, to save a division per pixel. An
        // entry is the mean minus the scaled mean, so adding A[c] gives mean + factor x (c -
        // mean), and the + 1 inside A cancels out. At saturation 100 (s = 512) a mean of 100
        // stores 100 - 202 = -102, and a channel of 120 becomes -102 + 242 = 140.
        std::array<int32_t, 766> grey{};
        for (int32_t t = 0; t < 766; ++t) grey[static_cast<size_t>(t)] = t / 3 - A[static_cast<size_t>(t / 3)];
        ForEachPixel(B, x1, y1, x2, y2, this, OnProgress, [&](TRGB& p) {
          const int32_t l = grey[static_cast<size_t>(p.b + p.g + p.r)];
          const auto ch = [&](uint8_t c) {
            return L[static_cast<size_t>(std::clamp<int64_t>(static_cast<int64_t>(l) + A[c], 0, 255))];
          };
          p = TRGB{ch(p.b), ch(p.g), ch(p.r)};
        });
      });
}

void TPixoProc::AdjustSaturation(int32_t Amount) {
  RunRegionOperation(k24, PxFormatCaption("AdjustSaturation %d", Amount),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       PxSaturationWorker(B, Amount + 100, OnProgress, this, 0, 1);
                     });
}

void TPixoProc::AdjustTint(int32_t Amount) {
  RunRegionOperation(k24, PxFormatCaption("AdjustTint %d", Amount),
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       TintPixels(B, x1, y1, x2, y2, Amount, [](const TRGB&) { return false; }, this, OnProgress);
                     });
}

void TPixoProc::AdjustTint(int32_t Amount, TRGB FixedColorStart, TRGB FixedColorEnd) {
  // Both ends are inclusive and each channel has its own interval. If a start exceeds its end in
  // one channel, no pixel matches and nothing is protected.
  const auto within = [](uint8_t c, uint8_t a, uint8_t b) { return c >= a && c <= b; };
  RunRegionOperation(k24, PxFormatCaption("AdjustTint %d", Amount),
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       TintPixels(
                           B, x1, y1, x2, y2, Amount,
                           [&](const TRGB& p) {
                             return within(p.r, FixedColorStart.r, FixedColorEnd.r) &&
                                    within(p.g, FixedColorStart.g, FixedColorEnd.g) &&
                                    within(p.b, FixedColorStart.b, FixedColorEnd.b);
                           },
                           this, OnProgress);
                     });
}

void TPixoProc::AdjustTint(int32_t Amount, const TPoint& FixedColorPos) {
  RunRegionOperation(k24, PxFormatCaption("AdjustTint %d", Amount),
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       // The protected colour is read before any pixel changes; a point outside
                       // the picture protects nothing.
                       const bool inside = FixedColorPos.X >= 0 && FixedColorPos.Y >= 0 &&
                                           FixedColorPos.X < B->Width() && FixedColorPos.Y < B->Height();
                       const TRGB fixed =
                           inside ? static_cast<const TRGB*>(B->GetScanLine(FixedColorPos.Y))[FixedColorPos.X] : TRGB{};
                       // The match is by exact colour, so all pixels of the region that share the
                       // colour of the point keep it, not just the one at the point.
                       TintPixels(
                           B, x1, y1, x2, y2, Amount, [&](const TRGB& p) { return inside && p == fixed; }, this,
                           OnProgress);
                     });
}

void TPixoProc::AdjustTemperature(int32_t temperature) {
  RunRegionOperation(k24, "AdjustTemperature", [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                                   TPxMask*) {
    // Hundreds of kelvin, counted from 1000, select the row: 6500 and 6590 both give 55, and 40000
    // gives 390, the last one.
    const int32_t k =
        std::min(390, static_cast<int32_t>(std::trunc(std::clamp(temperature, 1000, 40000) / 100.0 - 10)));
    const TRow& row = kBlackBody[k];
    std::array<std::array<uint8_t, 256>, 3> t{};  // red, green, blue
    // One table per channel scales its levels by the row's value over 255, rounding down: with a
    // row value of 128, level 200 becomes 100. A row value of 255 leaves the channel as it was.
    for (int c = 0; c < 3; ++c)
      for (int32_t v = 0; v < 256; ++v)
        t[static_cast<size_t>(c)][static_cast<size_t>(v)] = static_cast<uint8_t>(row[static_cast<size_t>(c)] * v / 255);
    x2 = std::min(x2, B->Width()), y2 = std::min(y2, B->Height());
    const int32_t rows = y2 - y1;
    int32_t last = -1;
    for (int32_t y = y1; y < y2; ++y) {
      auto* p = static_cast<TRGB*>(B->GetScanLine(y));
      for (int32_t x = x1; x < x2; ++x) {
        p[x].r = t[0][p[x].r];
        p[x].g = t[1][p[x].g];
        p[x].b = t[2][p[x].b];
      }
      // One row reports nothing here: the notice brings the 100.
      if (OnProgress && rows > 1) {
        // Dividing by rows - 1 lets the last row report 100: three rows give 0, 50 and 100.
        // Starting last at -1 lets the first 0 through, and repeated percentages are dropped.
        const auto per = static_cast<int32_t>(std::trunc(static_cast<double>(y - y1) / (rows - 1) * 100));
        if (per != last) OnProgress(this, last = per);
      }
    }
    B->UnMapAllRows();
  });
}

void TPixoProc::Intensity(int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB, bool DoRed,
                          bool DoGreen, bool DoBlue) {
  // These cases return before a region operation is started. The span must be at least 2, or mid
  // could equal LoLimit and the step below would divide by 0.
  if (LoLimit == 255 || HiLimit == 0 || LoLimit >= HiLimit || Change == 0 || HiLimit - LoLimit < 2) return;
  RunRegionOperation(k24, "Intensity", [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    const auto mid = static_cast<int32_t>(std::trunc(LoLimit + (HiLimit - LoLimit) / 2.0));
    const double step = static_cast<double>(Change) / (mid - LoLimit);
    std::array<int32_t, 256> value{}, delta{};
    for (int32_t i = 0; i < 256; ++i) value[static_cast<size_t>(i)] = i;
    double acc = 0;
    // Limits outside 0..255 still shape the ramp; only the levels that exist are stored.
    const auto set = [&](int32_t i) {
      if (i < 0 || i > 255) return;
      value[static_cast<size_t>(i)] = static_cast<int32_t>(std::trunc(i + acc));
      delta[static_cast<size_t>(i)] = static_cast<int32_t>(std::trunc(acc));
    };
    // The shift climbs by one step per level up to mid and falls again after it. With limits 100
    // and 200 and Change 50, the step is 1: level 100 gets +1, level 150 gets +51, level 151 gets
    // +50 and level 200 gets +1.
    for (int32_t i = LoLimit; i <= mid; ++i) acc += step, set(i);
    for (int32_t i = mid + 1; i <= HiLimit; ++i) acc -= step, set(i);
    for (auto& v : value) v = Change < 0 ? std::max(v, 0) : std::min(v, 255);
    ForEachPixel(B, x1, y1, x2, y2, this, OnProgress, [&](TRGB& p) {
      // With the average, one shift taken at the pixel's mean level goes to the chosen channels,
      // which keeps their differences until one is clamped. Otherwise each channel is looked up by
      // its own level.
      if (UseAverageRGB) {
        const int32_t d = delta[static_cast<size_t>((p.r + p.g + p.b) / 3)];
        if (DoRed) p.r = ClampByte(p.r + d);
        if (DoGreen) p.g = ClampByte(p.g + d);
        if (DoBlue) p.b = ClampByte(p.b + d);
      } else {
        if (DoRed) p.r = ClampByte(value[p.r]);
        if (DoGreen) p.g = ClampByte(value[p.g]);
        if (DoBlue) p.b = ClampByte(value[p.b]);
      }
    });
  });
}

void TPixoProc::Contrast3(int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue) {
  if (Change == 0) return;
  RunRegionOperation(k24, "Contrast3", [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    const int32_t c = std::clamp(Change, -255, 255), mp = std::clamp(Midpoint, -100, 100);
    const double t = c + 100;
    // Both branches meet at factor 1 when Change is 0. Below that the factor shrinks but stays
    // positive: -100 gives 0.2 and -255 about 0.09. Above it grows evenly: 50 gives 2 and 255
    // gives 6.1.
    const double factor = t < 100 ? 1 / (5 - t / 25) : (t - 100) / 50 + 1;
    const int32_t pivot = mp + 100;
    std::array<uint8_t, 256> table{};
    // Levels move away from or towards the pivot, which itself stays. With Change 50 and Midpoint
    // 0 the pivot is 100 and the factor 2, so 120 becomes 140 and levels up to 50 become 0.
    for (int32_t i = 0; i < 256; ++i)
      table[static_cast<size_t>(i)] = ClampByte(static_cast<int32_t>(std::trunc((i - pivot) * factor + pivot)));
    ForEachPixel(B, x1, y1, x2, y2, this, OnProgress, [&](TRGB& p) {
      if (DoRed) p.r = table[p.r];
      if (DoGreen) p.g = table[p.g];
      if (DoBlue) p.b = table[p.b];
    });
  });
}
