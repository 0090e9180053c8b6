// The automatic analysis of a picture (neutral offsets, residual saturation, colour casts, a skin
// colour) and the corrections built directly on it: picked black, gray and white points, the
// automatic colour correction and the per-channel stretch.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "BEEditRows.h"
#include "imaging/core/ColorSpaces.h"

namespace {

// Measures a picture and turns the measurements into corrections. The const methods share one
// path: BeginRead clips the rectangle, ForEachPixel hands over the pixels inside it, and sums or
// running colours collect the answer; when BeginRead fails, the output arguments keep what the
// caller put there. _AutoColor feeds the casts of GetAutoColorCasts_SMH into _RGBColorBalance.
// Picked points become either curves or, through _Colorhistostretch, one table per channel. Colour
// arrays run blue, green, red, the reverse of the order RGB takes, so conversions swap the
// indices.
constexpr int32_t BE_BlackPointLimit = 30;
constexpr int32_t BE_GrayPointMin = 110;
constexpr int32_t BE_GrayPointMax = 140;
constexpr int32_t BE_WhitePointLimit = 235;
constexpr int32_t BE_CastTolerance = 45;

int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The clipped rectangle of a bitmap the measurements can read; false leaves the results alone.
struct TbeReadArea {
  // BeginRead rejects an index above 3, so this default counts as no readable format.
  uint8_t index = 4;
  int32_t bpp = 0;
  // Both ends are inclusive, so x2 = -1 with x1 = 0 describes an empty area.
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
};

bool BeginRead(const TBitmap* bmp, const TRect& r, bool colourOnly, TbeReadArea& a) {
  if (!bmp || bmp->Width() < 1 || bmp->Height() < 1) return false;
  BE_PixelFormatToIndex(a.index, *bmp);
  if (a.index > 3 || (colourOnly && a.index < 2)) return false;
  int32_t last = 0;
  BE_GetBytesPerPixel(a.bpp, last, a.index, false);
  BE_ClipEditRect(a.x1, a.y1, a.x2, a.y2, r, bmp->Width(), bmp->Height());
  return a.x2 >= a.x1 && a.y2 >= a.y1;
}

// B, G, R of a pixel; 8- and 16-bit pixels read as a gray of their first byte.
struct TbeBGR {
  int32_t B, G, R;
};
// Needs an area that BeginRead accepted, since the bounds and bpp are used here without another
// check.
template <typename TProc>
void ForEachPixel(const TBitmap& bmp, const TbeReadArea& a, const TProc& Proc) {
  for (int32_t y = a.y1; y <= a.y2; ++y) {
    const auto* p = static_cast<const uint8_t*>(bmp.ScanLine(y)) + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      if (a.bpp >= 3) Proc(x, y, TbeBGR{p[0], p[1], p[2]});
      else Proc(x, y, TbeBGR{p[0], p[0], p[0]});
    }
  }
}

// The excess of the dominant channel over the other two: 0 blue, 1 green, 2 red.
int32_t Dominant(const TbeBGR& c, int32_t& u) {
  // Twice a channel minus the other two, halved, is its distance from their mean: 200, 100, 100
  // gives 100 for blue. Ties go to blue, then green. A gray yields u = 0, which the pixel loops
  // skip.
  const int32_t eB = (2 * c.B - c.G - c.R) / 2, eG = (2 * c.G - c.R - c.B) / 2, eR = (2 * c.R - c.G - c.B) / 2;
  if (eB >= eG && eB >= eR) {
    u = eB;
    return 0;
  }
  if (eG >= eB && eG >= eR) {
    u = eG;
    return 1;
  }
  u = eR;
  return 2;
}

void MoveTowards(std::array<int32_t, 3>& run, const TbeBGR& c, double E) {
  // Moves the running colour by the fraction E: 210 towards 230 at E = 0.5 becomes 220. Later
  // pixels overlay earlier ones, so the result depends on scan order. Rounding at each step also
  // swallows small moves: 210 towards 212 at E = 0.2 stays 210.
  run[0] = RoundI((1 - E) * run[0] + E * c.B);
  run[1] = RoundI((1 - E) * run[1] + E * c.G);
  run[2] = RoundI((1 - E) * run[2] + E * c.R);
}

TbeBGRAbytearray BytesOf(TColor c) { return {GetBValue(c), GetGValue(c), GetRValue(c), 0}; }

}  // namespace

void Tbitmapeditor::GetAutoBalanceValues(TbeBGRGrayintarray& BGRAamounts, const TBitmap* bitmap,
                                         TRect editrect) const {
  TbeReadArea a;
  if (!BeginRead(bitmap, editrect, false, a)) return;
  const int32_t w = a.x2 - a.x1 + 1, h = a.y2 - a.y1 + 1;
  std::vector<uint8_t> chroma(static_cast<size_t>(w) * h);
  int32_t cmin = 255;
  int64_t sum = 0;
  ForEachPixel(*bitmap, a, [&](int32_t x, int32_t y, const TbeBGR& c) {
    // The three differences add up to at most 510, so the mean is at most 170 and fits the byte
    // buffer. For example, 100, 110, 130 gives 60 / 3 = 20.
    const int32_t v = (std::abs(c.B - c.G) + std::abs(c.R - c.G) + std::abs(c.B - c.R)) / 3;
    chroma[static_cast<size_t>(y - a.y1) * w + (x - a.x1)] = static_cast<uint8_t>(v);
    cmin = std::min(cmin, v);
    sum += v;
  });
  const int32_t avg = RoundI(static_cast<double>(sum) / (static_cast<double>(w) * h));
  // The more colourful the picture, the narrower the tolerance: an average of 30 gives 63, one of
  // 100 gives 43.
  const int32_t tol = std::max(1, RoundI((255 - avg) * 0.28));
  // Bands 0 shadows, 1 midtones (measured, not used), 2 highlights.
  struct Band {
    int64_t n = 0, chroma = 0, gray = 0;
    std::array<int64_t, 3> sum{};
  };
  std::array<Band, 3> bands{};
  ForEachPixel(*bitmap, a, [&](int32_t x, int32_t y, const TbeBGR& c) {
    const int32_t v = chroma[static_cast<size_t>(y - a.y1) * w + (x - a.x1)];
    // Only pixels close to the least colourful one count as evidence of a cast; strongly coloured
    // ones would distort the offsets.
    if (std::abs(v - cmin) >= tol) return;
    const int32_t L = RoundI(c.B * BE_GrayConsts[0]) + RoundI(c.G * BE_GrayConsts[1]) + RoundI(c.R * BE_GrayConsts[2]);
    Band& b = bands[L <= 74 ? 0 : L >= 176 ? 2 : 1];
    ++b.n;
    // A positive offset means the channel lies below the pixel's gray and has to be raised to
    // become neutral.
    b.sum[0] += L - c.B;
    b.sum[1] += L - c.G;
    b.sum[2] += L - c.R;
    b.gray += L;
    b.chroma += v;
  });
  // Cleared before the early return, so a picture without shadow or highlight samples asks for no
  // correction.
  for (size_t k = 0; k < 3; ++k) BGRAamounts[k] = 0;
  const int64_t t = bands[0].n + bands[2].n;
  if (t == 0) return;
  for (size_t k = 0; k < 3; ++k) {
    double v = 0;
    for (size_t bi : {size_t{0}, size_t{2}}) {
      const Band& b = bands[bi];
      if (b.n == 0) continue;
      const double off = static_cast<double>(b.sum[k] / b.n), cav = static_cast<double>(b.chroma / b.n);
      // Bands count by their share of the samples and by how neutral they are. With tol 63, mean
      // chroma 21, a share of 0.75 and an offset of 12, the band adds 2/3 * 0.75 * 12 = 6.
      v += (tol - cav) / tol * static_cast<double>(b.n) / static_cast<double>(t) * off;
    }
    BGRAamounts[k] = RoundI(v);
  }
}

void Tbitmapeditor::GetAutoSaturationValues(int32_t& SatAmount, int32_t& globalsat, const TBitmap* bitmap,
                                            TRect editrect) const {
  TbeReadArea a;
  if (!BeginRead(bitmap, editrect, false, a)) return;
  int64_t sum = 0, count = 0;
  ForEachPixel(*bitmap, a, [&](int32_t, int32_t, const TbeBGR& c) {
    const int32_t m = (c.B + c.G + c.R) / 3;
    if (!((m > 30 && m < 65) || (m > 220 && m < 245))) return;
    // The smallest difference is used, so a pixel with two equal channels counts as 0 however
    // strong the third is.
    const int32_t d = std::min({std::abs(c.B - c.G), std::abs(c.R - c.G), std::abs(c.B - c.R)});
    if (d < m * 60.0 / 255) {
      sum += d;
      ++count;
    }
  });
  // Without samples the divisor is 1, giving globalsat 0 and SatAmount 7. A measured 10 gives -3,
  // a reduction.
  globalsat = RoundI(static_cast<double>(sum) / static_cast<double>(std::max<int64_t>(1, count)));
  SatAmount = 7 - globalsat;
}

void Tbitmapeditor::GetAutoColorCast(TColor& ColorCast, const TBitmap* bitmap, TRect editrect) const {
  TbeReadArea a;
  if (!BeginRead(bitmap, editrect, true, a)) return;
  // Starting colours for the bright and dark averages; they stand unchanged if no pixel qualifies.
  std::array<int32_t, 3> hi{210, 210, 210}, lo{25, 25, 25};
  int64_t nb = 0, nd = 0;
  static constexpr double f[3] = {1.0, 0.95, 0.9};
  ForEachPixel(*bitmap, a, [&](int32_t, int32_t, const TbeBGR& c) {
    const int32_t m = (c.B + c.G + c.R) / 3;
    int32_t u = 0;
    const int32_t dom = Dominant(c, u);
    const bool bright = m > 182;
    if (u <= 0 || !(bright || m < 70)) return;
    // r runs from 0 at the band's inner limit to 1 at pure white or black, so the accepted excess
    // th grows from 6 to 12 towards the extremes.
    const double r = bright ? (m - 182) / 73.0 : (70 - m) / 70.0;
    const double th = std::min(30.0, (r + 1) * 6);
    if (u >= th) return;
    // The weaker the excess, the stronger the pull: u = 3 with th = 6 gives 0.5 for blue and 0.475
    // for green.
    const double E = (1 - u / th) * f[dom];
    if (bright) {
      ++nb;
      MoveTowards(hi, c, E);
    } else {
      ++nd;
      MoveTowards(lo, c, E);
    }
  });
  const double A = static_cast<double>(bitmap->Width()) * bitmap->Height();
  auto desaturate = [&](std::array<int32_t, 3>& col, int64_t n) {
    // A tint found in a tenth of the picture's area or more is dropped to black instead of being
    // muted.
    if (n >= 0.1 * A) {
      col = {0, 0, 0};
      return;
    }
    const double k = n < 0.025 * A ? 0.25 : n < 0.05 * A ? 0.3 : 0.35;
    const int32_t g = (30 * col[2] + 60 * col[1] + 10 * col[0]) / 100;
    // Keeps a quarter to 35 percent of the tint around the weighted gray g. With k = 0.25, blue
    // 180, green 210, red 220 has g = 210 and becomes 202, 210, 212.
    for (int32_t& ch : col) ch = RoundI(g * (1 - k) + ch * k);
  };
  desaturate(hi, nb);
  desaturate(lo, nd);
  std::array<int32_t, 3> out = hi;
  // A rectangle one pixel wide asks for no support at all: without any counted pixel the
  // weighted mix would divide by zero, so the bright colour stands.
  if (nb + nd > 0 && nb + nd >= static_cast<double>(a.x2 - a.x1) * (a.y2 - a.y1) * 0.0001) {
    const double t = static_cast<double>(nb + nd);
    for (size_t k = 0; k < 3; ++k) out[k] = RoundI(hi[k] * (nb / t) + lo[k] * (nd / t));
  }
  ColorCast = RGB(IntToByte(out[2]), IntToByte(out[1]), IntToByte(out[0]));
}

void Tbitmapeditor::GetAutoColorCasts_SMH(int32_t GuessAmount, TbeBGRAbytearray& Cast_Sh, TbeBGRAbytearray& Cast_Mid,
                                          TbeBGRAbytearray& Cast_Hi, const TBitmap* bitmap, TRect editrect) const {
  TbeReadArea a;
  if (!BeginRead(bitmap, editrect, true, a)) return;
  TbeBGRAbytearray minB{}, maxB{}, avB{};
  uint8_t mg = 0, xg = 0, ag = 0;
  Getautohistogramvalues(false, bitmap, editrect, minB, maxB, avB, mg, xg, ag);
  int32_t mx = 0;
  Dominant(TbeBGR{avB[0], avB[1], avB[2]}, mx);
  // The cast of the average colour scales every pixel threshold below. An excess of 9 gives 0.2; a
  // neutral average gives 0, so no pixel passes and the starting grays remain.
  const double kGlobal = std::min(1.0, mx / static_cast<double>(BE_CastTolerance));
  std::array<double, 3> minRatio{}, maxRatio{};
  for (size_t k = 0; k < 3; ++k) {
    minRatio[k] = std::min(1.0, minB[k] / 255.0);
    maxRatio[k] = std::min(1.0, (255 - maxB[k]) / 255.0);
  }
  // Bands 0 shadows, 1 midtones, 2 highlights.
  std::array<std::array<int32_t, 3>, 3> run{{{45, 45, 45}, {128, 128, 128}, {222, 222, 222}}};
  std::array<std::array<int64_t, 3>, 3> n{};
  ForEachPixel(*bitmap, a, [&](int32_t, int32_t, const TbeBGR& c) {
    int32_t u = 0;
    const int32_t dom = Dominant(c, u);
    if (u <= 0) return;
    const int32_t m = (c.B + c.G + c.R) / 3;
    size_t band;
    double r, J;
    if (m > 190) {
      band = 2;
      r = (m - 190) / 65.0;
      J = BE_CastTolerance;
    } else if (m < 90) {
      band = 0;
      r = (90 - m) / 90.0;
      J = 0.5 * BE_CastTolerance;
    } else {
      band = 1;
      r = 2.0 * std::abs(m - 128) / 128.0;
      J = 0.2 * BE_CastTolerance;
    }
    // At m = 255, kGlobal 0.2 and GuessAmount 100 the threshold is 2 * 0.2 * 45 = 18. The midtone
    // J is a fifth of the highlight one, so midtones accept far weaker tints.
    const double K = (r + 1) * kGlobal * J * GuessAmount / 100.0;
    if (!(u < K)) return;
    ++n[band][static_cast<size_t>(dom)];
    MoveTowards(run[band], c, 1 - u / K);
  });
  auto largest = [](const std::array<int32_t, 3>& c) { return std::max({0, c[0], c[1], c[2]}); };
  const int32_t mS = largest(run[0]), mH = largest(run[2]);
  for (size_t k = 0; k < 3; ++k) {
    // The added 1 keeps the divisor above zero when no pixel was counted for this channel.
    const double tot = static_cast<double>(n[0][k] + n[1][k] + n[2][k] + 1);
    // Raises a shadow channel by at most a fifth, and less the more of its counted pixels fell
    // into the shadows; the next line lowers the highlights in the same way.
    run[0][k] = RoundI(((1 - n[0][k] / tot) * minRatio[k] / 5 + 1) * run[0][k]);
    run[2][k] = RoundI((1 - (1 - n[2][k] / tot) * maxRatio[k] / 5) * run[2][k]);
  }
  // The channels are scaled back to about the brightness they had before the adjustment, leaving
  // mainly their ratio changed. The added 1 prevents a division by zero and costs a little: a
  // plain 45 comes out as 44.
  const int32_t mS2 = largest(run[0]) + 1, mH2 = largest(run[2]) + 1;
  for (size_t k = 0; k < 3; ++k) {
    Cast_Sh[k] = IntToByte(RoundI(static_cast<double>(mS) / mS2 * run[0][k]));
    Cast_Hi[k] = IntToByte(RoundI(static_cast<double>(mH) / mH2 * run[2][k]));
    // The midtones were only moved part of the way towards byte values, so they still fit without
    // clamping.
    Cast_Mid[k] = static_cast<uint8_t>(run[1][k]);
  }
}

void Tbitmapeditor::GetAutoSkinColor(TColor& SkinColor, const TBitmap* bitmap, TRect editrect) const {
  TbeReadArea a;
  if (!BeginRead(bitmap, editrect, true, a)) return;
  uint8_t rR = 0, rG = 0, rB = 0;
  HSLToRGB(rR, rG, rB, 10.0f, 0.7f, 0.4f);
  std::array<int32_t, 3> run{rB, rG, rR};
  ForEachPixel(*bitmap, a, [&](int32_t, int32_t, const TbeBGR& c) {
    const double w = HueRangeWeight(c.R, c.G, c.B, 10.0f, 0.4f, 0.7f, 0.75f, 0.8f);
    if (w > 0.8) MoveTowards(run, c, w);
  });
  // Averages the found colour with the starting one, which keeps the result near the reference;
  // with no matching pixel the reference itself is returned.
  SkinColor = RGB(static_cast<uint8_t>((rR + run[2]) / 2), static_cast<uint8_t>((rG + run[1]) / 2),
                  static_cast<uint8_t>((rB + run[0]) / 2));
}

void Tbitmapeditor::_SetBlackGrayWhitePoints(TBitmap* bitmap, TRect editrect, TColor black, TColor gray, TColor white,
                                             int32_t amt_black, int32_t amt_gray, int32_t amt_white, bool bonlyLevels,
                                             bool bNormalize) {
  TbeBGRAbytearray bk = BytesOf(black), gr = BytesOf(gray), wh = BytesOf(white);
  if (bNormalize) {
    // A colour of mean 0 cannot be scaled to a mean; it becomes the limit's gray.
    auto scaleTo = [](TbeBGRAbytearray& c, int32_t limit) {
      const int32_t mean = (c[0] + c[1] + c[2]) / 3;
      // Scales all channels by one factor, so the hue survives unless a channel hits 255: 20, 40,
      // 60 with limit 30 becomes 15, 30, 45.
      for (size_t k = 0; k < 3; ++k)
        c[k] = mean == 0 ? static_cast<uint8_t>(limit)
                         : static_cast<uint8_t>(std::min(255, RoundI(static_cast<double>(c[k]) / mean * limit)));
    };
    auto mean = [](const TbeBGRAbytearray& c) { return (c[0] + c[1] + c[2]) / 3; };
    if (mean(bk) > BE_BlackPointLimit) scaleTo(bk, BE_BlackPointLimit);
    if (mean(gr) > BE_GrayPointMax) scaleTo(gr, BE_GrayPointMax);
    if (mean(gr) < BE_GrayPointMin) scaleTo(gr, BE_GrayPointMin);
    if (mean(wh) < BE_WhitePointLimit) scaleTo(wh, BE_WhitePointLimit);
  }
  std::array<int32_t, 3> b{}, g{}, w{};
  for (size_t k = 0; k < 3; ++k) {
    // The curve needs black < gray < white in each channel. Holding gray within 30..235 leaves
    // room on both sides, and the next two lines push black to at most gray - 1 and white to at
    // least gray + 1. An amount of 0 means the neutral 128.
    g[k] = std::clamp((amt_gray * gr[k] + (100 - amt_gray) * 128) / 100, BE_BlackPointLimit, BE_WhitePointLimit);
    b[k] = std::clamp(std::min(amt_black * bk[k] / 100, g[k] - 1), 0, 255);
    w[k] = std::clamp(std::max((amt_white * wh[k] + (100 - amt_white) * 255) / 100, g[k] + 1), 0, 255);
  }
  auto curve = [](int32_t xb, int32_t xg, int32_t xw) {
    return TRGBCurves_DoublePointsarray{{static_cast<double>(xb), 0}, {static_cast<double>(xg), 128},
                                        {static_cast<double>(xw), 255}};
  };
  const TRGBCurves_DoublePointsarray none;
  if (bonlyLevels) {
    // The weights add up to 100 and the points differ by at least 1 in each channel, so the three
    // luminances stay strictly ascending even after the integer division.
    auto lum = [](const std::array<int32_t, 3>& c) { return (10 * c[0] + 55 * c[1] + 35 * c[2]) / 100; };
    _ApplyCurvesbyPoints(bitmap, editrect, none, none, none, curve(lum(b), lum(g), lum(w)), true);
  } else {
    // The curves go in as red, green, blue, hence the descending indices.
    _ApplyCurvesbyPoints(bitmap, editrect, curve(b[2], g[2], w[2]), curve(b[1], g[1], w[1]), curve(b[0], g[0], w[0]),
                         none, false);
  }
}

void Tbitmapeditor::_SetBlackWhitePoints(TBitmap* bitmap, TRect editrect, TColor Black, TColor White) {
  // BytesOf sets the fourth byte to 0 in both colours, so that channel counts as flat and keeps
  // its values.
  _Colorhistostretch(bitmap, editrect, BytesOf(Black), BytesOf(White));
}

void Tbitmapeditor::_AutoColor(TBitmap* bitmap, TRect editrect) {
  TbeReadArea a;
  // Without 24 or 32 bits there are no casts to correct.
  if (!BeginRead(bitmap, editrect, true, a)) return;
  TbeBGRAbytearray sh{}, mid{}, hi{};
  GetAutoColorCasts_SMH(100, sh, mid, hi, bitmap, editrect);
  auto amounts = [](const TbeBGRAbytearray& c) {
    const int32_t mean = (c[0] + c[1] + c[2]) / 3;
    // The amounts oppose the cast: blue 200, green 210, red 220 has mean 210 and gives 10, 0, -10.
    return TbeBGRGrayintarray{mean - c[0], mean - c[1], mean - c[2], 0};
  };
  // All three casts were measured before the first change; each balance then works on the result
  // of the one before it.
  _RGBColorBalance(bitmap, editrect, amounts(hi), bmHilights);
  _RGBColorBalance(bitmap, editrect, amounts(sh), bmShadows);
  _RGBColorBalance(bitmap, editrect, amounts(mid), bmMidlights);
}

void Tbitmapeditor::_Colorhistostretch(TBitmap* bitmap, TRect editrect, TbeBGRAbytearray minBGRA,
                                       TbeBGRAbytearray maxBGRA) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editrect, befAnyFormat, a)) return;
  TbeLUTarray t;
  // All four tables are filled because the row loop may index any channel up to lastChannel.
  for (size_t k = 0; k < 4; ++k) {
    // A flat channel has no range to stretch: its table would send its level to 0.
    if (maxBGRA[k] <= minBGRA[k]) GenerateNoChangeLUT(t[k]);
    else GethistostretchLUT(t[k], minBGRA[k], maxBGRA[k]);
  }
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp)
      for (int32_t c = 0; c <= a.lastChannel; ++c) p[c] = t[static_cast<size_t>(c)][p[c]];
  });
}
