// The effects library's colour-space procedures, its legacy blend, the colour blend over a
// rectangle and the hue-matching weight of the selective adjustments.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "PixRows.h"
#include "imaging/core/LabTable.h"

using namespace pixrows;

int32_t Pix_ClampByte(int32_t a) { return a > 254 ? 255 : (a <= 0 ? 0 : a); }

void Pix_ClampRGB(int32_t& R, int32_t& G, int32_t& B) {
  R = Clamp255(R);
  G = Clamp255(G);
  B = Clamp255(B);
}

// The value is m2 from 60 to 180 and m1 from 240 on, with ramps between: h 30 lies halfway. One
// fold covers hues from -360 to 720, enough for a hue in 0..360 shifted by 120 either way.
double Pix_HueToValue(double h, double m2, double m1) {
  if (h < 0) h += 360;
  else if (h > 360) h -= 360;
  if (h < 60) return m1 + (m2 - m1) * h / 60;
  if (h < 180) return m2;
  if (h < 240) return m1 + (m2 - m1) * (240 - h) / 60;
  return m1;
}

void Pix_RGBToHLS(double R, double G, double B, double& H, double& L, double& S) {
  const double mx = std::max({R, G, B});
  const double mn = std::min({R, G, B});
  L = (mx + mn) / 2;
  // Greys must leave here: d is 0 for them, and for white or black so is the divisor of S.
  if (mx == mn) {
    H = 0;
    S = 0;
    return;
  }
  const double d = mx - mn;
  S = L >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  // The largest channel picks the sector, red winning ties, then green; the offsets 2 and 4 become
  // 120 and 240 degrees. R 1, G 0.5, B 0 gives H 30, L 0.5, S 1.
  if (R == mx) H = (G - B) / d;
  else if (G == mx) H = 2 + (B - R) / d;
  else H = 4 + (R - G) / d;
  H *= 60;
  if (H < 0) H += 360;
}

void Pix_HLSToRGB(double H, double L, double S, double& R, double& G, double& B) {
  if (S == 0) {
    R = G = B = L;
    return;
  }
  // m2 and m1 are the largest and smallest channel values, with L halfway between. H 30, L 0.5, S
  // 1 give m2 1 and m1 0, and so R 1, G 0.5, B 0.
  const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
  const double m1 = 2 * L - m2;
  R = Pix_HueToValue(H + 120, m2, m1);
  G = Pix_HueToValue(H, m2, m1);
  B = Pix_HueToValue(H - 120, m2, m1);
}

TRGBTriple Pix_RGBToTriple(uint8_t R, uint8_t G, uint8_t B) { return TRGBTriple{B, G, R}; }

void Pix_HSVToTriple(double H, double S, double V, TRGBTriple& triple) {
  auto put = [&triple](double r, double g, double b) {
    triple.rgbtRed = Byte(Rnd(r * 255));
    triple.rgbtGreen = Byte(Rnd(g * 255));
    triple.rgbtBlue = Byte(Rnd(b * 255));
  };
  if (S == 0) {
    put(V, V, V);
    return;
  }
  // 360 is the same hue as 0 and would otherwise fall into a seventh sector.
  const double h = H == 360 ? 0 : H / 60;
  const double fi = std::floor(h);
  if (!(fi >= 0 && fi < 6)) return;  // a hue outside 0..360 leaves the triple as it was
  const int32_t i = static_cast<int32_t>(fi);
  const double f = h - i;
  // p is the lowest channel, while q falls and t rises across a sector. H 90 with S and V 1 is
  // sector 1 with f 0.5, so red is q = 0.5, green 1 and blue 0.
  const double p = V * (1 - S), q = V * (1 - S * f), t = V * (1 - S * (1 - f));
  switch (i) {
    case 0: put(V, t, p); break;
    case 1: put(q, V, p); break;
    case 2: put(p, V, t); break;
    case 3: put(p, q, V); break;
    case 4: put(t, p, V); break;
    default: put(V, p, q); break;
  }
}

void Pix_ColorToHSV(double& H, double& S, double& V, const TRGBTriple& rgb) {
  const double r = rgb.rgbtRed / 255.0, g = rgb.rgbtGreen / 255.0, b = rgb.rgbtBlue / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  V = mx;
  S = mx == 0 ? 0 : (mx - mn) / mx;
  if (S == 0) {
    H = 0;
    return;
  }
  const double d = mx - mn;
  if (r == mx) H = 60 * (g - b) / d;
  else if (g == mx) H = 120 + 60 * (b - r) / d;
  else H = 240 + 60 * (r - g) / d;
  if (H < 0) H += 360;
}

// No offsets of 16 and 128 are added, so Cr and Cb are signed around 0 and white has a Y of about
// 219. Pix_YCrCbToRGB expects the same form.
void Pix_RGBToYCrCb(int32_t R, int32_t G, int32_t B, double& Y, double& Cr, double& Cb) {
  Y = 0.257 * R + 0.504 * G + 0.098 * B;
  Cr = 0.439 * R - 0.368 * G - 0.071 * B;
  Cb = -0.148 * R - 0.291 * G + 0.439 * B;
}

void Pix_YCrCbToRGB(double Y, double Cr, double Cb, int32_t& R, int32_t& G, int32_t& B) {
  // Large values are limited before rounding so that no conversion overflows.
  auto lvl = [](double v) { return Clamp255(Rnd(std::clamp(v, -1.0, 256.0))); };
  R = lvl(1.164 * Y + 1.596 * Cr);
  G = lvl(1.164 * Y - 0.813 * Cr - 0.391 * Cb);
  B = lvl(1.164 * Y + 2.018 * Cb);
}

void Pix_RGBToCMYK(int32_t R, int32_t G, int32_t B, int32_t& C, int32_t& M, int32_t& Y, int32_t& K) {
  C = 255 - R;
  M = 255 - G;
  Y = 255 - B;
  // The part common to the three inks moves to K: 200, 100, 60 gives C 0, M 100, Y 140, K 55.
  K = std::min({C, M, Y});
  if (K > 0) {
    C -= K;
    M -= K;
    Y -= K;
  }
}

void Pix_CMYKToRGB(int32_t C, int32_t M, int32_t Y, int32_t K, int32_t& R, int32_t& G, int32_t& B) {
  R = C + K > 254 ? 0 : 255 - C - K;
  G = M + K > 254 ? 0 : 255 - M - K;
  B = Y + K > 254 ? 0 : 255 - Y - K;
}

void Tmypix::blendpixels_legacy(uint8_t blendtype, int32_t trans, int32_t r, int32_t g, int32_t b, int32_t r1,
                                int32_t g1, int32_t b1, int32_t& resultr, int32_t& resultg, int32_t& resultb) const {
  uint8_t R, G, B;
  fBlendingEngine->BlendPixels(blendtype, LegacyOpacity(trans), Byte(r), Byte(g), Byte(b), Byte(r1), Byte(g1),
                               Byte(b1), R, G, B, 127);
  resultr = R;
  resultg = G;
  resultb = B;
}

// Blends mycolor over each pixel and, with preservelum, puts back the original's lightness: Lab
// for preservemode 0, luma for 1, HLS for 2, HSV value for 3. Mode 4 instead lays the blend over
// the original once more, by a strength taken from the pixel's brightness. With another mode, or
// without preservelum, the plain blend stands.
void Tmypix::blendedcolor(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor mycolor,
                          int32_t intens, int32_t blendmode, bool preservelum, int32_t preservemode) {
  if (!Clip24(bitmap, x1, y1, x2, y2)) return;
  const int32_t fr = GetRValue(mycolor), fg = GetGValue(mycolor), fb = GetBValue(mycolor);
  const TLegacyBlend blend(*fBlendingEngine, std::max(blendmode, 0), Trans100(intens), int64_t(x2 - x1) * (y2 - y1));
  const int32_t mode = preservelum ? preservemode : -1;
  auto pixel = [&](uint8_t* p) {
    const int32_t R = p[2], G = p[1], B = p[0];
    // The pixel itself stays unwritten until the end, because case 4 starts again from it.
    uint8_t q[3] = {p[0], p[1], p[2]};
    blend.Over(fr, fg, fb, q);  // q is P, the plain blend
    switch (mode) {
      case 0: {
        TSingleTriple lab0, lab, rgb;
        RGBToLab({R / 255.0f, G / 255.0f, B / 255.0f}, lab0);
        RGBToLab({q[2] / 255.0f, q[1] / 255.0f, q[0] / 255.0f}, lab);
        lab[0] = lab0[0];
        LabToRGB(lab, rgb);
        q[2] = Unit(rgb[0]);
        q[1] = Unit(rgb[1]);
        q[0] = Unit(rgb[2]);
        break;
      }
      case 1: {
        double Y0, Cr0, Cb0, Y, Cr, Cb;
        Pix_RGBToYCrCb(R, G, B, Y0, Cr0, Cb0);
        Pix_RGBToYCrCb(q[2], q[1], q[0], Y, Cr, Cb);
        int32_t r, g, b;
        Pix_YCrCbToRGB(Y0, Cr, Cb, r, g, b);
        q[2] = Byte(r);
        q[1] = Byte(g);
        q[0] = Byte(b);
        break;
      }
      case 2: {
        double H0, L0, S0, H, L, S, r, g, b;
        Pix_RGBToHLS(R / 255.0, G / 255.0, B / 255.0, H0, L0, S0);
        Pix_RGBToHLS(q[2] / 255.0, q[1] / 255.0, q[0] / 255.0, H, L, S);
        Pix_HLSToRGB(H, L0, S, r, g, b);
        q[2] = Unit(r);
        q[1] = Unit(g);
        q[0] = Unit(b);
        break;
      }
      case 3: {
        double H0, S0, V0, H, S, V;
        Pix_ColorToHSV(H0, S0, V0, Pix_RGBToTriple(Byte(R), Byte(G), Byte(B)));
        TRGBTriple t = Pix_RGBToTriple(q[2], q[1], q[0]);
        Pix_ColorToHSV(H, S, V, t);
        Pix_HSVToTriple(H, S, V0, t);
        q[2] = t.rgbtRed;
        q[1] = t.rgbtGreen;
        q[0] = t.rgbtBlue;
        break;
      }
      case 4: {
        const double gl = ((R + G + B) / 3) / 255.0;
        uint8_t o[3] = {p[0], p[1], p[2]};
        const int32_t r = q[2], g = q[1], b = q[0];
        // The square of gl sets the strength argument: a mean level of 204 gives 64, and 102 gives
        // 16.
        TLegacyBlend(*fBlendingEngine, 0, Rnd(gl * gl * 100), 0).Over(r, g, b, o);
        std::copy_n(o, 3, q);
        break;
      }
      default:
        break;
    }
    std::copy_n(q, 3, p);
  };
  ForRows(y1, y2, !blend.Random() && int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    uint8_t* p = Row(bitmap, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) pixel(p);
  });
  bitmap.Changed();
}

// The weight is half a sine wave over a window of hues: 1 at the sampled hue, 0 at both edges and
// outside.
float Tmypix::GetValuefromHueMatching(float samplehue, float samplesat, int32_t r, int32_t g, int32_t b,
                                      float selectivity, bool Matchsaturation) const {
  double Hd, Ld, Sd;
  Pix_RGBToHLS(r / 255.0, g / 255.0, b / 255.0, Hd, Ld, Sd);
  const float H = static_cast<float>(Hd), S = static_cast<float>(Sd);
  // Half the window's width in degrees: 1 at selectivity 1, 71 at 0.5, 141 at 0.
  const float w = (1 - selectivity) * 140 + 1;
  float lo = samplehue - w, hi = samplehue + w;
  if (lo < 0) lo += 360;
  if (hi > 360) hi -= 360;
  const float pi = std::numbers::pi_v<float>;
  float weight = 0;
  // The window runs through 0 when its lower end lies above its upper one. Sample hue 10 at
  // selectivity 0.5 gives lo 299 and hi 81, a width of 142, so hue 10 lies 71 degrees in and
  // weighs 1.
  if (lo > hi) {
    if (H >= lo) weight = std::sin((H - lo) * pi / (hi + 360 - lo));
    else if (H <= hi) weight = std::sin((H - (lo - 360)) * pi / (hi + 360 - lo));
  } else if (H >= lo && H <= hi && hi > lo) {
    weight = std::sin((H - lo) * pi / (hi - lo));
  }
  // With selectivity and both saturations in 0..1 this takes away at most half the weight: a
  // difference of 0.4 at selectivity 1 leaves 0.8 of it.
  if (Matchsaturation) weight *= 1 - selectivity * std::fabs(samplesat - S) / 2;
  return weight;
}
