/*
 * Combines one 24-bit source pixel with a destination pixel and writes the result over the
 * destination. PxCombinePixel first settles the operations that treat the channels together or
 * unequally: plain and single-channel copies, hue, saturation and lightness mixes, and the stereo
 * modes. The rest go to Channel, which applies one formula to red, green and blue in turn. The
 * mixes split both pixels with RGBToHSL, exchange components and return through HSLToRGB. The
 * interpolation table is the one thing kept between calls.
 */
#include "imaging/core/PxCombine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxUtils.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// Hue, saturation and lightness as reals in 0..1.
void RGBToHSL(const TRGB& c, double& h, double& s, double& l) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  l = (mx + mn) / 2;
  if (mx == mn) {
    h = 0;
    s = 0;
    return;
  }
  const double d = mx - mn;
  // The grey exit above keeps both divisors above zero: here mx > mn, so neither mx + mn nor 2 -
  // mx - mn can be 0.
  s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  if (r == mx)
    h = (g - b) / d;
  else if (g == mx)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  h /= 6;
  // With red largest and blue above green the hue is negative: 255, 0, 255 gives -1, then -1/6,
  // which wraps to 5/6.
  if (h < 0) h += 1;
}

double HueToChannel(double p, double q, double t) {
  // HSLToRGB shifts a hue of 0..1 by at most a third, so a single wrap is enough.
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

uint8_t ToByte(double v) { return ClampByte(static_cast<int32_t>(std::nearbyint(v * 255))); }

void HSLToRGB(TRGB& c, double h, double s, double l) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  s = std::clamp(s, 0.0, 1.0);
  l = std::clamp(l, 0.0, 1.0);
  if (s == 0) {
    c.r = c.g = c.b = ToByte(l);
    return;
  }
  // Pure red (h 0, s 1, l 0.5) gives q = 1 and p = 0; red then looks up t = 1/3 and gets q, green
  // looks up t = 0 and gets p.
  const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  c.r = ToByte(HueToChannel(p, q, h + 1.0 / 3));
  c.g = ToByte(HueToChannel(p, q, h));
  c.b = ToByte(HueToChannel(p, q, h - 1.0 / 3));
}

inline int32_t Min255(int32_t v) { return v < 255 ? v : 255; }
inline int32_t Max0(int32_t v) { return v > 0 ? v : 0; }

// The per-channel formulas; s and d are 0..255.
inline int32_t Channel(TPxRenderOperation op, int32_t s, int32_t d, const int32_t* T) {
  switch (op) {
    case pxlAdd: return ClampByte(s + d);
    case pxlSub: return std::abs(d - s);
    case pxlDiv: return ClampByte(d / std::max(s, 1));
    // The shift divides by 256, not 255, so 255 with 255 gives 254.
    case pxlMul: return (s * d) >> 8;
    case pxlOR: return d | s;
    case pxlAND: return d & s;
    case pxlXOR: return d ^ s;
    case pxlMAX: return std::max(s, d);
    case pxlMIN: return std::min(s, d);
    case pxlAverage: return (s + d) >> 1;
    case pxlScreen: return static_cast<int32_t>(255 - (255 - d) * (255 - s) / 255.0);
    case pxlNegation: return 255 - std::abs(255 - s - d);
    case pxlExclusion: return s + d - ((s * d) >> 7);
    case pxlOverlay: return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case pxlHardLight: return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case pxlSoftLight: {
      const double a = d / 255.0, b = s / 255.0;
      const double v = b < 0.5 ? a * a * (1 - 2 * b) + 2 * a * b : std::sqrt(a) * (2 * b - 1) + 2 * a * (1 - b);
      return static_cast<int32_t>(v * 255);
    }
    // Blends the product m and the screen c, weighted by d: s = d = 128 gives m = 64, c = 192 and
    // a result of 128.
    case pxlXFader: {
      const int32_t m = (d * s) >> 8;
      const int32_t c = 255 - (((255 - d) * (255 - s)) >> 8);
      return m + (((c - m) * d) >> 8);
    }
    // In this group the end value is tested first because it would make the divisor 0; the
    // quotient can pass 255, as d = 100, s = 155 gives 256, hence the cap.
    case pxlColorEdge: return s == 255 ? 255 : Min255((d << 8) / (255 - s));
    case pxlColorBurn: return s == 0 ? 0 : Max0(255 - ((255 - d) << 8) / s);
    case pxlInverseColorDodge: return d == 255 ? 255 : Min255((s << 8) / (255 - d));
    case pxlInverseColorBurn: return d == 0 ? 0 : Max0(255 - ((255 - s) << 8) / d);
    case pxlSoftDodge:
      if (s + d < 256) return s == 255 ? 255 : Min255((d << 7) / (255 - s));
      // Here s + d is at least 256 and s at most 255, so d is at least 1 and the division needs no
      // test.
      return Max0(255 - ((255 - s) << 7) / d);
    case pxlSoftBurn:
      if (s + d < 256) return d == 255 ? 255 : Min255((s << 7) / (255 - d));
      return Max0(255 - ((255 - d) << 7) / s);
    case pxlReflect: return s == 255 ? 255 : Min255(d * d / (255 - s));
    case pxlGlow: return d == 255 ? 255 : Min255(s * s / (255 - d));
    case pxlFreeze: return s == 0 ? 0 : Max0(255 - (255 - d) * (255 - d) / s);
    case pxlEat: return d == 0 ? 0 : Max0(255 - (255 - s) * (255 - s) / d);
    case pxlSubtractive: return ClampByte(s + d - 256);
    // Each table value reaches 128 at 255, so two full channels add up to 256 and need the cap.
    case pxlInterpolation: return Min255(T[s] + T[d]);
    case pxlStamp: return ClampByte(d + 2 * s - 256);
    default: return s;
  }
}
}  // namespace

const int32_t* PxInterpolationTable() {
  static const std::array<int32_t, 256> table = [] {
    std::array<int32_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<int32_t>(std::nearbyint(64 - 64 * std::cos(i * kPi / 255)));
    return t;
  }();
  return table.data();
}

void PxCombinePixel(const TRGB* src, TRGB* dst, TPxRenderOperation RenderOperation, int32_t row) {
  // Taken by value, so writing d cannot change the source even when both pointers name the same
  // pixel.
  const TRGB s = *src;
  TRGB& d = *dst;
  switch (RenderOperation) {
    case pxlNormal: d = s; return;
    case pxlRed: d.r = s.r; return;
    case pxlGreen: d.g = s.g; return;
    case pxlBlue: d.b = s.b; return;
    case pxlHue:
    case pxlSaturation:
    case pxlColor:
    case pxlLuminosity: {
      double hs, ss, ls, hd, sd, ld;
      // A grey pixel reports hue 0, which is red: pxlHue with a grey source turns a coloured
      // destination reddish.
      RGBToHSL(s, hs, ss, ls);
      RGBToHSL(d, hd, sd, ld);
      switch (RenderOperation) {
        case pxlHue: HSLToRGB(d, hs, sd, ld); break;
        case pxlSaturation: HSLToRGB(d, hd, ss, ld); break;
        case pxlColor: HSLToRGB(d, hs, ss, ld); break;
        default: HSLToRGB(d, hd, sd, ls); break;
      }
      return;
    }
    case pxlStereoBW: {
      const TPxGlobalSettings* g = PxGetGlobalSettings();
      const int32_t cr = g->RedToGrayCoef(), cg = g->GreenToGrayCoef(), cb = g->BlueToGrayCoef();
      // Red carries the grey of the destination, green and blue that of the source. With weights
      // 21, 71 and 8, the pixel 100, 200, 50 gives 16700 / 100 = 167.
      d.r = static_cast<uint8_t>((cr * d.r + cg * d.g + cb * d.b) / 100);
      d.g = d.b = static_cast<uint8_t>((cr * s.r + cg * s.g + cb * s.b) / 100);
      return;
    }
    case pxlStereoColor:
      d.g = s.g;
      d.b = s.b;
      return;
    case pxlStereoColorDubois: {
      // All six inputs are copied first, since d.r is overwritten before green and blue are
      // computed from the old destination.
      const double dR = d.r, dG = d.g, dB = d.b, sR = s.r, sG = s.g, sB = s.b;
      auto out = [](double v) { return ClampByte(static_cast<int32_t>(std::nearbyint(v))); };
      d.r = out(0.4561 * dR + 0.500484 * dG + 0.176381 * dB - 0.0434706 * sR - 0.0879388 * sG - 0.00155529 * sB);
      d.g = out(-0.0400822 * dR - 0.0378246 * dG - 0.0157589 * dB + 0.378476 * sR + 0.73364 * sG - 0.0184503 * sB);
      d.b = out(-0.0152161 * dR - 0.0205971 * dG - 0.00546856 * dB - 0.0721527 * sR - 0.112961 * sG + 1.2264 * sB);
      return;
    }
    case pxlStereoEven:
      if ((row & 1) == 0) d = s;
      return;
    case pxlStereoOdd:
      if ((row & 1) != 0) d = s;
      return;
    case pxlLuminosity2: {
      uint8_t ys, cbs, crs, yd, cbd, crd;
      PxRGB2YCbCr(ys, cbs, crs, s);
      PxRGB2YCbCr(yd, cbd, crd, d);
      PxYCbCr2RGB(d, ys, cbd, crd);
      return;
    }
    default: break;
  }
  const int32_t* T = RenderOperation == pxlInterpolation ? PxInterpolationTable() : nullptr;
  d.r = static_cast<uint8_t>(Channel(RenderOperation, s.r, d.r, T));
  d.g = static_cast<uint8_t>(Channel(RenderOperation, s.g, d.g, T));
  d.b = static_cast<uint8_t>(Channel(RenderOperation, s.b, d.b, T));
}
