// The light studio: a coloured light of one of four shapes (elliptic spot, double beam, supernova,
// double supernova) added to a rectangle of a 24-bit picture.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"

namespace {

// Computes a light strength from 0 to 1 for each pixel of a clipped rectangle and adds the light
// to the picture in place. A shape function turns the offset from the light's centre into a
// strength, and a fading curve reshapes it. The result then drives a tint, an additive colour and
// luminance term, an optional blend mode and an optional global offset, in that order. Ray
// strengths are drawn before the pixel loop, so the whole picture shares one set of rays.
int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// NaN and infinity become 0, so a degenerate shape or power gives no light instead of reaching the
// integer conversions.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

double DegToRad(double d) { return d * std::numbers::pi / 180.0; }

// The supernova's value with s rays from the first s strengths of A.
double SupernovaValue(double dx, double dy, const TLightStudio_Info_SNova& info, const std::vector<double>& A,
                      int32_t s) {
  if (s < 1 || info.MaxSpokes <= 0 || A.size() < static_cast<size_t>(s)) return 0.0;
  const double L = std::max(info.radius, 1);
  const double mx = dx / L, my = dy / L;
  const double r = std::sqrt(mx * mx + my * my) + 0.00001;
  // The angle term runs from -0.5 to 0.5, so p runs from 0.01 s to 1.01 s and can pass the last
  // ray. With s = 8 the largest p is 8.08, whose floor of 8 must wrap to ray 0.
  const double p = s * (std::atan2(mx, my) / (2 * std::numbers::pi) + 0.51);
  const double jf = std::floor(p);
  const double f = p - jf;
  const int32_t j = static_cast<int32_t>(jf);
  const int32_t j0 = ((j % s) + s) % s;
  // Linear interpolation between two neighbouring rays; the last one blends into ray 0, so no seam
  // shows where the angle wraps.
  const double ray = ((1 - f) * A[static_cast<size_t>(j0)] + f * A[static_cast<size_t>((j0 + 1) % s)]) * 0.5;
  const float u = static_cast<float>(s) / static_cast<float>(info.MaxSpokes);
  // With few rays the round 1 / r glow dominates; at s = MaxSpokes, u is 1 and only the rays
  // remain.
  return Clamp01((1 - u) / r + u * ray / r * 0.99);
}

}  // namespace

void Tmypix::lightstudio(int32_t LightType, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xc,
                         int32_t yc, TColor LightColor, int32_t ColorAmt, int32_t LightLum, int32_t Fading,
                         TBlendLightMode BlendLightMode, int32_t GlobalLight,
                         const TLightStudio_Info_EllipticSpot& EllipticSpot_Info,
                         const TLightStudio_Info_DoubleBeam& DoubleBeam_Info, const TLightStudio_Info_SNova& SNova_Info) {
  if (bit.PixelFormat() != pf24bit || bit.Empty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bit.Width());
  y2 = std::min(y2, bit.Height());
  if (x1 >= x2 || y1 >= y2) return;

  const TColor lc = ColorToRGB(LightColor);
  const int32_t lr = GetRValue(lc), lg = GetGValue(lc), lb = GetBValue(lc);
  // Fading 0 gives an exponent factor of 10. Fading 100 gives 0, which makes C 0 everywhere and
  // leaves only GlobalLight to act.
  const double k = (100 - Fading) / 10.0;
  const double ca = ColorAmt / 100.0;
  const double theta = DegToRad(EllipticSpot_Info.angle_degr);
  double m = 0, n = 0;
  // The tangent has no usable value at 90 degrees, so a steep slope of 100 stands in. Otherwise m
  // is the beam's slope and n that of its perpendicular: 45 degrees gives 1 and -1.
  if (std::abs(DoubleBeam_Info.angle_degr) == 90) {
    m = 100;
    n = 0;
  } else {
    m = std::tan(DegToRad(DoubleBeam_Info.angle_degr));
    n = std::tan(DegToRad(DoubleBeam_Info.angle_degr - 90));
  }
  // The ray strengths, drawn once per call from the program's generator (never reseeded here).
  std::vector<double> A;
  if ((LightType == 2 || LightType == 3) && SNova_Info.NSpokes >= 1) {
    constexpr int32_t nmax = 2147483647;
    A.resize(static_cast<size_t>(SNova_Info.NSpokes));
    for (double& a : A) {
      double sum = 0;
      for (int32_t i = 0; i < 6; ++i) sum += static_cast<double>(Random(nmax)) / nmax;
      a = sum / 6;
    }
  }
  const int32_t W = bit.Width(), H = bit.Height();
  const double phi = -theta;
  const double cphi = std::cos(phi), sphi = std::sin(phi);

  auto shape = [&](double dx, double dy) -> double {
    switch (LightType) {
      case 0: {
        const double u = cphi * dy + sphi * dx, v = cphi * dx - sphi * dy;
        const double a = std::max(EllipticSpot_Info.aMag, EllipticSpot_Info.aMin);
        double b2 = static_cast<double>(EllipticSpot_Info.aMin) * EllipticSpot_Info.aMin;
        if (b2 == 0) b2 = 1;
        // D2 / R2 reaches 1 exactly on the ellipse. With a = 20, aMin = 10, u = 10 and v = 0, R2
        // is 400 - 300 = 100 and D2 is 100, so the light ends there.
        const double R2 = a * a + u * u * (1 - a * a / b2);
        if (R2 <= 0) return 0.0;
        const double D2 = u * u + v * v;
        return Clamp01(1 - std::min(D2, R2) / R2);
      }
      case 1: {
        // (t, q) is the foot of the perpendicular from the pixel to the beam's axis. At 45 degrees
        // the offset (2, 0) gives (1, 1), so d is about 1.41.
        const double t = (dy - n * dx) / (m - n), q = m * t;
        const double d = std::sqrt((t - dx) * (t - dx) + (q - dy) * (q - dy));
        // The width equals the thickness at the centre and changes with the distance along the
        // axis in both directions, which forms the two beams.
        const double w = (std::sqrt(q * q + t * t) * DoubleBeam_Info.opening / static_cast<double>(H + W) * 2 + 1) *
                         std::max(DoubleBeam_Info.thickness, 1);
        return Clamp01(1 - d / w);
      }
      case 2:
        return SupernovaValue(dx, dy, SNova_Info, A, SNova_Info.NSpokes);
      case 3: {
        const int32_t coarse = SNova_Info.NSpokes < 8 ? 1 : SNova_Info.NSpokes / 8;
        if (SNova_Info.NSpokes < 1) return 0.0;
        return std::min(1.0, SupernovaValue(dx, dy, SNova_Info, A, coarse) +
                                 SupernovaValue(dx, dy, SNova_Info, A, SNova_Info.NSpokes));
      }
      default:
        return 0.0;
    }
  };

  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* p = static_cast<uint8_t*>(bit.ScanLine(y)) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      const double E = shape(x - xc, y - yc);
      // The exponent grows with E, which steepens the falloff: E = 0.5 with k = 10 gives 1 -
      // 0.5^5, about 0.97, while E = 0 gives 0.
      const double C = Clamp01(1 - std::pow(1 - E, E * k));
      int32_t R = p[2], G = p[1], B = p[0];
      const int32_t h = RoundI(ColorAmt / 3.5 * C);
      if (h > 5) {
        int32_t r = 0, g = 0, b = 0;
        blendpixels_legacy(24, 100 - h, lr, lg, lb, R, G, B, r, g, b);
        R = r, G = g, B = b;
      }
      const double s = std::sqrt(C);
      // The additive part shrinks by what the tint already took: ColorAmt 100 at C = 1 gives h =
      // 29 and K = 0.71.
      const double K = (1 - h / 100.0) * s * ca;
      const double o = s * LightLum;
      int32_t R1 = std::clamp(RoundI(RoundI(R + K * lr) + o), 0, 255);
      int32_t G1 = std::clamp(RoundI(RoundI(G + K * lg) + o), 0, 255);
      int32_t B1 = std::clamp(RoundI(RoundI(B + K * lb) + o), 0, 255);
      int32_t pr = 0, pg = 0, pb = 0;
      switch (BlendLightMode) {
        case blLight_Normal:
          break;
        case blLight_Hardlight:
        case blLight_Overlay:
          blendpixels_legacy(BlendLightMode == blLight_Hardlight ? 9 : 5, 0, R1, G1, B1, R, G, B, pr, pg, pb);
          blendpixels_legacy(0, 50, R1, G1, B1, pr, pg, pb, R1, G1, B1);
          break;
        case blLight_Boost:
          blendpixels_legacy(20, RoundI((1 - C) * 100), lr, lg, lb, R, G, B, pr, pg, pb);
          blendpixels_legacy(9, 0, R1, G1, B1, pr, pg, pb, R1, G1, B1);
          break;
      }
      if (GlobalLight != 0) {
        // The offset is strongest where the light is weakest: full at s = 0 and none at s = 1, so
        // a negative GlobalLight darkens the surroundings.
        const int32_t g = RoundI((1 - s) * GlobalLight);
        R1 = std::clamp(R1 + g, 0, 255);
        G1 = std::clamp(G1 + g, 0, 255);
        B1 = std::clamp(B1 + g, 0, 255);
      }
      p[0] = static_cast<uint8_t>(std::clamp(B1, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(G1, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(R1, 0, 255));
    }
  }
  bit.Changed();
}
