// The effects library's tonal and colour adjustments: the general adjustment kinds, contrast,
// brightness, shadows and highlights, saturation, hue shifts, colouring, the colour pilot, the
// split-light curve and the coloured-print look. The selective forms scale each amount by how
// closely the pixel's hue matches a sampled hue.
#include <cmath>
#include <memory>
#include <numbers>

#include "PixRows.h"

using namespace pixrows;

namespace {

// The amount at one pixel: as given, or Round(amount * match) when selective.
struct TSelect {
  const Tmypix& pix;
  bool selective;
  float hue, sat, selectivity;
  bool matchsat;
  // Pixels are stored B, G, R, so p[2], p[1], p[0] go in as red, green, blue. A match of 0.5 turns
  // an amount of 50 into 25, and a hue outside the matching window gives 0.
  int32_t operator()(int32_t amount, const uint8_t* p) const {
    if (!selective) return amount;
    return Rnd(amount * double(pix.GetValuefromHueMatching(hue, sat, p[2], p[1], p[0], selectivity, matchsat)));
  }
  float Match(const uint8_t* p) const {
    return selective ? pix.GetValuefromHueMatching(hue, sat, p[2], p[1], p[0], selectivity, matchsat) : 1.0f;
  }
};

void ToHLS(const uint8_t* p, double& H, double& L, double& S) { Pix_RGBToHLS(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, H, L, S); }

// L and S are limited here but H is not: the caller must bring it into 0..360 first, because
// Pix_HueToValue folds a hue back by one turn only.
void FromHLS(uint8_t* p, double H, double L, double S) {
  double r, g, b;
  Pix_HLSToRGB(H, std::clamp(L, 0.0, 1.0), std::clamp(S, 0.0, 1.0), r, g, b);
  p[2] = Unit(r), p[1] = Unit(g), p[0] = Unit(b);
}

// Hue brought into 0..360.
double WrapHue(double h) {
  // fmod keeps the sign of its argument, so -390 becomes -30 and needs one more turn to reach 330.
  h = std::fmod(h, 360.0);
  return h < 0 ? h + 360 : h;
}

}  // namespace

// Kinds 1 to 7 treat all three channels, 8 to 16 a single one, and 17 turns the hue. The strength
// k is a fraction (intens 50 gives 0.5), while kind 17 reads intens itself as degrees.
void Tmypix::regola(uint8_t tipo, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens) {
  if (tipo == 0 || tipo >= 18) return;  // these kinds write every pixel back unchanged
  const double k = intens / 100.0;
  ForPixels(bitmap, x1, y1, x2, y2, [=](uint8_t* p) {
    double v[3] = {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0};  // r, g, b
    if (tipo == 17) {
      double H, L, S;
      ToHLS(p, H, L, S);
      FromHLS(p, WrapHue(H + intens), L, S);
      return;
    }
    if (tipo >= 8) {
      // The remainder picks the channel: 8, 11 and 14 change red, the next kind up green, the one
      // after that blue. The range of tipo picks the formula. With kind 11 and k 0.5, a red of 0.2
      // gains 0.62 * 0.5 and becomes 0.51.
      double& x = v[(tipo - 8) % 3];
      if (tipo <= 10) x = x + k * x;
      else if (tipo <= 13) x = x + (0.3 * x + 0.7 * (1 - x)) * k;
      else x = x + (1 - x) * k;
    } else {
      // The mean is taken before the loop changes v, so kind 3 moves all three channels away from
      // the same grey.
      const double m = (v[0] + v[1] + v[2]) / 3;
      static constexpr double w6[3] = {0.23, 0.7, 0.07};
      for (int c = 0; c < 3; ++c) {
        double& x = v[c];
        switch (tipo) {
          case 1: x = x + (1 - x) * k; break;
          case 2: x = x + k * (x - 0.5); break;
          case 3: x = x + (x - m) * k; break;
          case 4: x = x + k * x; break;
          case 5: x = x + (0.4 * k) * x + (0.6 * k) * (1 - x); break;
          case 6: x = x + w6[c] * k * (x - 0.5); break;
          default: x = x + k; break;  // 7
        }
      }
    }
    p[2] = Unit(v[0]), p[1] = Unit(v[1]), p[0] = Unit(v[2]);
  });
}

// Mode 0 works on the bytes, mode 1 on luma, mode 2 on HLS lightness. midvalue is the level that
// stays put in modes 0 and 1; mode 2 turns about 0.5 instead.
void Tmypix::contrast(int32_t mode, int32_t midvalue, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t amount, bool selective, double samplehue, double samplesat, double selectivity) {
  if (mode < 0 || mode > 2) return;
  const TSelect sel{*this, selective, float(samplehue), float(samplesat), float(selectivity), false};
  const int32_t pv = midvalue;
  ForPixels(bitmap, x1, y1, x2, y2, [&](uint8_t* p) {
    const int32_t a = sel(amount, p);
    if (mode == 0) {
      const float gs = pv / 255.0f;
      // For a positive amount, lo and lo + span are the levels sent to 0 and 255. Amount 100 about
      // 128 gives lo 50 and span 155, so 50 becomes 0, 205 becomes 255 and 128 stays.
      const int32_t lo = Rnd(a * double(gs));
      // At amount 255 about 128 both ends meet at 128; a span of at least 1 avoids a division by
      // zero and turns the stretch into a threshold.
      const int64_t span = std::max<int64_t>(1, int64_t(Rnd(255 - a * (1 - double(gs)))) - lo);
      // Past 2^24 every change saturates a level, so the product is kept within 64 bits.
      const int64_t ka = std::clamp<int64_t>(a, -(1 << 24), 1 << 24), kp = std::clamp<int64_t>(pv, -(1 << 24), 1 << 24);
      // Zero and negative amounts pull the levels towards the pivot instead: -100 about 128 takes
      // 200 to 172, and -255 takes every level to 128.
      for (int c = 0; c < 3; ++c)
        p[c] = a <= 0 ? static_cast<uint8_t>(std::clamp<int64_t>(p[c] + ka * (p[c] - kp) / 255, 0, 255))
                      : Byte(Rnd((p[c] - lo) * 255.0 / double(span)));
    } else if (mode == 1) {
      double Y, Cr, Cb;
      Pix_RGBToYCrCb(p[2], p[1], p[0], Y, Cr, Cb);
      // This Y carries no offset and reaches only about 219 for white, so pv is compared on that
      // scale.
      Y = std::clamp(Y + a * (Y - pv) / 255, 0.0, 255.0);
      int32_t R, G, B;
      Pix_YCrCbToRGB(Y, Cr, Cb, R, G, B);
      p[2] = Byte(R), p[1] = Byte(G), p[0] = Byte(B);
    } else {
      double H, L, S;
      ToHLS(p, H, L, S);
      FromHLS(p, H, L + a / 100.0 * (L - 0.5), S);
    }
  });
}

void Tmypix::brightness(int32_t mode, int32_t brightmode, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2, int32_t intens1, bool selective, double samplehue, double samplesat,
                        double selectivity) {
  if (mode < 0 || mode > 2 || (mode == 0 && (brightmode < 0 || brightmode > 3))) return;
  const TSelect sel{*this, selective, float(samplehue), float(samplesat), float(selectivity), false};
  ForPixels(bitmap, x1, y1, x2, y2, [&](uint8_t* p) {
    // Widened to 64 bits because products such as c * a * 510 below can pass 32 bits for a large
    // amount.
    const int64_t a = sel(intens1, p);
    if (mode == 0) {
      for (int k = 0; k < 3; ++k) {
        const int64_t c = p[k];
        int64_t v;
        switch (brightmode) {
          case 0: v = c + a * (255 - c) / 255; break;
          // Lifts the middle and leaves 0 and 255 fixed: amount 100 takes 128 to 177.
          case 1: v = (c * a * (510 - 2 * c) / 255 + c * 255) / 255; break;
          case 2: v = c + a * c / 255; break;
          default: v = c + a; break;
        }
        p[k] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
      }
    } else if (mode == 1) {
      double Y, Cr, Cb;
      Pix_RGBToYCrCb(p[2], p[1], p[0], Y, Cr, Cb);
      Y = std::clamp(Y + double(a) * (255 - Y) / 510, 0.0, 255.0);
      int32_t R, G, B;
      Pix_YCrCbToRGB(Y, Cr, Cb, R, G, B);
      p[2] = Byte(R), p[1] = Byte(G), p[0] = Byte(B);
    } else {
      double H, L, S;
      ToHLS(p, H, L, S);
      FromHLS(p, H, L + (1 - L) * double(a) / 400, S);
    }
  });
}

// intens1, intens2 and intens3 drive shadows, midtones and highlights. A nonzero mode weighs the
// three channels by the pixel's one grey level g; mode 0 weighs each channel by its own level.
// Midtones come first, then shadows, then highlights, each step working on the result of the one
// before, and only the final value is limited to 0..255.
void Tmypix::shadowshilights(int32_t mode, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t intens1, int32_t intens2, int32_t intens3, bool selective, double samplehue,
                             double samplesat, double selectivity) {
  const TSelect sel{*this, selective, float(samplehue), float(samplesat), float(selectivity), false};
  ForPixels(bitmap, x1, y1, x2, y2, [&](uint8_t* p) {
    const int64_t s = sel(intens1, p), m = sel(intens2, p), h = sel(intens3, p);
    const int64_t g = (55 * p[1] + 30 * p[2] + 15 * p[0]) / 100;
    for (int k = 0; k < 3; ++k) {
      int64_t c = p[k];
      if (mode != 0) {
        if (m != 0) c = (c * 255 + g * m * (510 - 2 * g) / 255) / 255;
        // The squared weight fades quickly as g rises: at g 51 a shadow amount of 50 adds 0.64 *
        // 50 = 32.
        if (s != 0) c = c + Rnd(double(s) * ((255 - g) / 255.0) * ((255 - g) / 255.0));
        if (h != 0) c = c + g * h / 255;
      } else {
        if (m != 0) c = (c * ((255 - c) * m) * 2 / 255 + c * 255) / 255;
        if (s != 0) c = c + Rnd((255 - c) / 255.0 * double(s));
        if (h != 0) c = c * (h + 255) / 255;
      }
      p[k] = static_cast<uint8_t>(std::clamp<int64_t>(c, 0, 255));
    }
  });
}

void Tmypix::saturation(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens1,
                        int32_t intens2, int32_t intens3, bool selective, double samplehue, double samplesat,
                        double selectivity) {
  const TSelect sel{*this, selective, float(samplehue), float(samplesat), float(selectivity), true};
  ForPixels(bitmap, x1, y1, x2, y2, [&](uint8_t* p) {
    const int64_t a[3] = {sel(intens3, p), sel(intens2, p), sel(intens1, p)};  // B, G, R
    // The mean must be taken before a channel is written. Amounts are percentages of the distance
    // from it: at 50, R 200, G 100, B 60 with mean 120 become 240, 90 and 30; at -100 the channels
    // fall to the mean.
    const int64_t mu = (p[0] + p[1] + p[2]) / 3;
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::clamp<int64_t>(p[k] + a[k] * (p[k] - mu) / 100, 0, 255));
  });
}

void Tmypix::hlschange(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens1,
                       int32_t intens2, int32_t intens3, bool selective, double samplehue, double samplesat,
                       double selectivity) {
  const TSelect sel{*this, selective, float(samplehue), float(samplesat), float(selectivity), false};
  ForPixels(bitmap, x1, y1, x2, y2, [&](uint8_t* p) {
    const double e = sel(intens3, p) / 100.0, f = sel(intens2, p) / 100.0, g = sel(intens1, p);
    double H, L, S;
    ToHLS(p, H, L, S);
    // This works out as S + e * (0.15 + 1.7 * S * L), with L taken before its own change: S 0.5, L
    // 0.5 and e 0.2 give 0.615.
    const double S1 = std::clamp((S + e) * 0.15 + (S + e * (S * L * 2)) * 0.85, 0.0, 1.0);
    const double L1 = std::clamp((L + L * L * f) * 0.25 + (L + f) * 0.75, 0.0, 1.0);
    FromHLS(p, WrapHue(H + g), L1, S1);
  });
}

void Tmypix::colore(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor mycolor, int32_t sat) {
  double Hc, Lc, Sc;
  Pix_RGBToHLS(GetRValue(mycolor) / 255.0, GetGValue(mycolor) / 255.0, GetBValue(mycolor) / 255.0, Hc, Lc, Sc);
  ForPixels(bitmap, x1, y1, x2, y2, [=](uint8_t* p) {
    double H, L, S;
    ToHLS(p, H, L, S);
    FromHLS(p, Hc, L, (1 - sat / 100.0) * S + sat * Sc / 100);
  });
}

void Tmypix::colorpilot(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor sourcecolor,
                        TColor destcolor, double sel, bool autostretch, int32_t stretchmode, const TBitmap* sample) {
  const int32_t sR = GetRValue(sourcecolor), sG = GetGValue(sourcecolor), sB = GetBValue(sourcecolor);
  double Hs, Ls, Ss, Hd, Ld, Sd, r, g, b;
  Pix_RGBToHLS(sR / 255.0, sG / 255.0, sB / 255.0, Hs, Ls, Ss);
  Pix_RGBToHLS(GetRValue(destcolor) / 255.0, GetGValue(destcolor) / 255.0, GetBValue(destcolor) / 255.0, Hd, Ld, Sd);
  // Taking the target hue and saturation at the source's lightness keeps a lightness difference
  // between the two colours out of the shifts.
  Pix_HLSToRGB(Hd, Ls, Sd, r, g, b);
  const int32_t dR = Rnd(r * 255) - sR, dG = Rnd(g * 255) - sG, dB = Rnd(b * 255) - sB;
  const int32_t l0 = Luminance(sR, sG, sB);
  auto tR = std::make_unique<Ttable2x2>(), tG = std::make_unique<Ttable2x2>(), tB = std::make_unique<Ttable2x2>();
  calccolorpilottable(*tR, l0, dR, sel);
  calccolorpilottable(*tG, l0, dG, sel);
  calccolorpilottable(*tB, l0, dB, sel);
  ForPixels(bitmap, x1, y1, x2, y2, [&](uint8_t* p) {
    const int32_t R = p[2], G = p[1], B = p[0];
    const int32_t l = Luminance(R, G, B);
    const int32_t R1 = (*tR)[size_t(R * 256 + l)], G1 = (*tG)[size_t(G * 256 + l)], B1 = (*tB)[size_t(B * 256 + l)];
    const double hr = (R1 - R) / 2.0, hg = (G1 - G) / 2.0, hb = (B1 - B) / 2.0;
    // Each channel takes its own change less half the change of the other two, so the sum of the
    // three is kept apart from rounding and limits: a red change of 20 alone gives +20, -10, -10.
    p[2] = Byte(R1 - Rnd(hg + hb));
    p[1] = Byte(G1 - Rnd(hr + hb));
    p[0] = Byte(B1 - Rnd(hr + hg));
  });
  if (!autostretch) return;
  const bool useSample = sample && !sample->Empty();
  // Amount 100 applies the measured points in full. A nonzero stretchmode stretches each channel
  // by its own range, zero uses one luminance range for all three.
  if (stretchmode != 0) autohistostretch(bitmap, x1, y1, x2, y2, 100, useSample, sample);
  else autohistostretchgray(bitmap, x1, y1, x2, y2, 100, useSample, sample);
}

void Tmypix::Darkness(TBitmap& src, int32_t Amount) {
  if (src.PixelFormat() != pf24bit) src.SetPixelFormat(pf24bit);
  const int64_t a = Amount;
  ForPixels(src, 0, 0, src.Width(), src.Height(), [a](uint8_t* p) {
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::clamp<int64_t>(p[k] - a * p[k] / 255, 0, 255));
  });
}

void Tmypix::splitlight(TBitmap& clip, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount, double trasp) {
  if (amount <= 0) return;
  int32_t t[256];
  for (int32_t i = 0; i < 256; ++i) t[i] = Rnd(std::sin(i / 255.0 * std::numbers::pi / 2) * 255);
  // The passes map each level on its own, so amount passes are the one-pass map raised to that
  // power, composed by squaring.
  uint8_t step[256], map[256];
  for (int32_t i = 0; i < 256; ++i) {
    step[i] = Byte(Rnd(i * trasp + (1 - trasp) * t[i]));
    map[i] = static_cast<uint8_t>(i);
  }
  // Each bit of amount decides whether the current power of the map joins in: 5 is 101 in binary,
  // so powers 1 and 4 are combined. At most 31 rounds are needed, however large amount is.
  for (uint32_t n = static_cast<uint32_t>(amount); n != 0; n >>= 1) {
    uint8_t next[256];
    if (n & 1) {
      for (int32_t i = 0; i < 256; ++i) next[i] = step[map[i]];
      std::copy_n(next, 256, map);
    }
    for (int32_t i = 0; i < 256; ++i) next[i] = step[step[i]];
    std::copy_n(next, 256, step);
  }
  ForPixels(clip, x1, y1, x2, y2, [&map](uint8_t* p) { p[0] = map[p[0]], p[1] = map[p[1]], p[2] = map[p[2]]; });
}

// The first and last passes run at fixed strengths, so the picture changes even with amount 0.
// Each pass rounds to bytes before the next one reads them, so merging the passes would change the
// result.
void Tmypix::coloredprint(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount) {
  regola(3, bit, x1, y1, x2, y2, 90);
  regola(3, bit, x1, y1, x2, y2, amount);
  regola(2, bit, x1, y1, x2, y2, 80);
}
