/*
 * Converts colours between RGB and HSV, HSL and YCbCr, and derives grey levels and a hue-window
 * weight from them. The formulas work in double and hand fractions on as float; the conversions
 * back to bytes end in RoundByte, which clamps any overshoot. The grey adjustment and the hue
 * weight both start from the HSL conversion. Nothing is kept between calls, so their order is
 * free.
 */
#include "ColorSpaces.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Rounds half to even and keeps the result a byte.
inline uint8_t RoundByte(double v) {
  const double r = std::nearbyint(v);
  // Both limits are tested before the cast, because converting a double outside the byte range is
  // undefined.
  if (!(r > 0.0)) return 0;  // also NaN
  if (r > 255.0) return 255;
  return static_cast<uint8_t>(r);
}

}  // namespace

void RGBToHSV(uint8_t R, uint8_t G, uint8_t B, float& H, float& S, float& V) {
  PackedRGBToHSV(static_cast<uint32_t>(R) * 65536u + static_cast<uint32_t>(G) * 256u + B, H, S, V);
}

void PackedRGBToHSV(uint32_t c, float& H, float& S, float& V) {
  const double r = ((c >> 16) & 0xFF) / 255.0;
  const double g = ((c >> 8) & 0xFF) / 255.0;
  const double b = (c & 0xFF) / 255.0;
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  const double delta = mx - mn;
  V = static_cast<float>(mx);
  S = mx == 0.0 ? 0.0f : static_cast<float>(delta / mx);
  // Catches black and the greys, where delta is 0 and the hue divisions below would be 0 / 0.
  if (S == 0.0f) {
    H = 0.0f;
    return;
  }
  double h;
  // mx is a copy of one of the three, so exact comparison works; on a tie red wins, then green.
  if (r == mx)
    h = 60.0 * ((g - b) / delta);
  else if (g == mx)
    h = 120.0 + 60.0 * (b - r) / delta;
  else
    h = 240.0 + 60.0 * (r - g) / delta;
  // Only the red sector goes negative, when blue exceeds green: 255, 0, 128 gives about -30.1 and
  // becomes 329.9.
  if (h < 0.0) h += 360.0;
  H = static_cast<float>(h);
}

void HSVToRGB(uint8_t& R, uint8_t& G, uint8_t& B, float H, float S, float V) {
  // Tested before the hue, so a grey is written even when H is out of range.
  if (S == 0.0f) {
    R = G = B = RoundByte(static_cast<double>(V) * 255.0);
    return;
  }
  // The negated form also rejects NaN; the outputs then keep what the caller had in them.
  if (!(H >= 0.0f && H <= 360.0f)) return;
  // 360 folds to 0 so that i stays in 0..5. H 90 with S and V 1 gives i 1, f 0.5 and q 0.5, hence
  // 128, 255, 0.
  double h = H == 360.0f ? 0.0 : H / 60.0;
  const int i = static_cast<int>(h);
  const double f = h - i;
  const double v = V, s = S;
  const double p = v * (1.0 - s);
  const double q = v * (1.0 - s * f);
  const double t = v * (1.0 - s * (1.0 - f));
  double r, g, b;
  switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
  R = RoundByte(r * 255.0);
  G = RoundByte(g * 255.0);
  B = RoundByte(b * 255.0);
}

void HSVToTriple(TRGBTriple& triple, float H, float S, float V) {
  HSVToRGB(triple.rgbtRed, triple.rgbtGreen, triple.rgbtBlue, H, S, V);
}

void RGBToHSLf(float& H, float& L, float& S, float R, float G, float B) {
  const double r = R, g = G, b = B;
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  const double l = (mx + mn) / 2.0;
  L = static_cast<float>(l);
  if (mx == mn) {
    S = 0.0f;
    H = 0.0f;
    return;
  }
  const double delta = mx - mn;
  // For inputs in 0..1 neither divisor can be 0 here, since mx and mn differ.
  S = static_cast<float>(l < 0.5 ? delta / (mx + mn) : delta / (2.0 - mx - mn));
  double h;
  if (r == mx)
    h = (g - b) / delta;
  else if (g == mx)
    h = 2.0 + (b - r) / delta;
  else
    h = 4.0 + (r - g) / delta;
  h *= 60.0;
  if (h < 0.0) h += 360.0;
  H = static_cast<float>(h);
}

void RGBToHSL(uint8_t R, uint8_t G, uint8_t B, float& H, float& L, float& S) {
  RGBToHSLf(H, L, S, R / 255.0f, G / 255.0f, B / 255.0f);
}

// Follows a trapezoid over the hue circle: up from m1 to m2 by 60, level to 180, down to m1 by
// 240. One turn is enough because HSLToRGBf shifts a hue by only 120.
float HueToChannel(float h, float m2, float m1) {
  double hh = h;
  if (hh < 0.0)
    hh += 360.0;
  else if (hh > 360.0)
    hh -= 360.0;
  if (hh < 60.0) return static_cast<float>(m1 + (static_cast<double>(m2) - m1) * hh / 60.0);
  if (hh < 180.0) return m2;
  if (hh < 240.0) return static_cast<float>(m1 + (static_cast<double>(m2) - m1) * (240.0 - hh) / 60.0);
  return m1;
}

void HSLToRGBf(float& R, float& G, float& B, float H, float L, float S) {
  if (S == 0.0f) {
    R = G = B = L;
    return;
  }
  const double l = L, s = S;
  // L is the midpoint of m1 and m2: L 0.25 with S 0.5 gives 0.375 and 0.125.
  const float m2 = static_cast<float>(l > 0.5 ? l + s * (1.0 - l) : l * (1.0 + s));
  const float m1 = static_cast<float>(2.0 * l - m2);
  R = HueToChannel(H + 120.0f, m2, m1);
  G = HueToChannel(H, m2, m1);
  B = HueToChannel(H - 120.0f, m2, m1);
}

void HSLToRGB(uint8_t& R, uint8_t& G, uint8_t& B, float H, float L, float S) {
  float r, g, b;
  HSLToRGBf(r, g, b, H, L, S);
  R = RoundByte(r * 255.0);
  G = RoundByte(g * 255.0);
  B = RoundByte(b * 255.0);
}

void RGBToYCbCr(uint8_t R, uint8_t G, uint8_t B, float& Y, float& Cr, float& Cb) {
  // White gives Y 219.045, while both chroma rows sum to 0, so greys carry practically no chroma.
  Y = static_cast<float>(0.257 * R + 0.504 * G + 0.098 * B);
  Cr = static_cast<float>(0.439 * R - 0.368 * G - 0.071 * B);
  Cb = static_cast<float>(-0.148 * R - 0.291 * G + 0.439 * B);
}

void YCbCrToRGB(uint8_t& R, uint8_t& G, uint8_t& B, float Y, float Cr, float Cb) {
  R = RoundByte(1.164 * Y + 1.596 * Cr);
  G = RoundByte(1.164 * Y - 0.813 * Cr - 0.391 * Cb);
  B = RoundByte(1.164 * Y + 2.018 * Cb);
}

void MakeRGBTriple(uint8_t R, uint8_t G, uint8_t B, TRGBTriple& triple) {
  triple.rgbtRed = R;
  triple.rgbtGreen = G;
  triple.rgbtBlue = B;
}

uint8_t RGBLightnessByte(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<uint8_t>((std::max({R, G, B}) + std::min({R, G, B})) / 2);
}

uint8_t RGBToMixedLum(uint8_t R, uint8_t G, uint8_t B) {
  const double w = static_cast<double>(MixedLumCoefs.Red) * R +
                   static_cast<double>(MixedLumCoefs.Green) * G +
                   static_cast<double>(MixedLumCoefs.Blue) * B;
  const int32_t lum = static_cast<int32_t>(std::nearbyint(w));
  // Integer division truncates: pure red has lum 74 and lightness 127, so 8195 / 100 gives 81.
  return static_cast<uint8_t>((85 * lum + 15 * RGBLightnessByte(R, G, B)) / 100);
}

uint8_t AdjustGrayBySaturation(uint8_t gray, uint8_t R, uint8_t G, uint8_t B) {
  float H, L, S;
  RGBToHSL(R, G, B, H, L, S);
  // Dark saturated colours raise the grey and light ones lower it: L 0.25 with S 1 turns 200 into
  // 225.
  return RoundByte((1.0 - (static_cast<double>(L) - 0.5) * S / 2.0) * gray);
}

void ScaleRGBByRatio(uint8_t& R, uint8_t& G, uint8_t& B, int32_t d, int32_t e) {
  if (e <= 0) e = 1;
  const double ratio = static_cast<float>(d) / static_cast<float>(e);  // single precision on purpose
  R = RoundByte(R * ratio);
  G = RoundByte(G * ratio);
  B = RoundByte(B * ratio);
}

float HueRangeWeight(int32_t R, int32_t G, int32_t B, float hue, float sat, float light,
                     float tolerance, float satFactor) {
  float H, L, S;
  RGBToHSLf(H, L, S, R / 255.0f, G / 255.0f, B / 255.0f);
  // Half the window's width in degrees: tolerance 1 leaves 1, tolerance 0 gives 141.
  const double w = (1.0 - tolerance) * 140.0 + 1.0;
  double lo = hue - w;
  if (lo < 0.0) lo += 360.0;
  double hi = hue + w;
  if (hi > 360.0) hi -= 360.0;
  const double h = H;
  double r = 0.0;
  if (lo <= hi) {
    if (h >= lo && h <= hi) r = std::sin((h - lo) * std::numbers::pi / (hi - lo));
  } else if (h >= lo || h <= hi) {
    // The window spans 0 here, so its start moves back a turn for hues past 0: with lo 355 and hi
    // 25, h 10 lies 15 of 30 degrees in and r is 1.
    const double lo2 = h >= lo ? lo : lo - 360.0;
    r = std::sin((h - lo2) * std::numbers::pi / (hi + 360.0 - lo));
  }
  // A saturation difference lowers the weight and a lightness difference raises it, hence the cap
  // at 1 below.
  const double weight = 0.7 * r * (1.0 - std::fabs(static_cast<double>(sat) - S) * r * satFactor) +
                        0.3 * r * std::max(r, 0.1) * std::fabs(static_cast<double>(light) - L);
  // Scaled so that the colour itself weighs 1: a mask of it keeps (or leaves out) that colour whole.
  return static_cast<float>(std::min(1.0, weight / 0.7));
}
