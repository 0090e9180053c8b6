#include "imaging/core/PxCIELab.h"

#include <cmath>

namespace {
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double F(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
double FInv(double t) {
  const double t3 = t * t * t;
  return t3 > 0.008856 ? t3 : (t - 0.13793103448) / 7.787;
}
uint8_t Gamma(double c) {
  c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  const double v = std::nearbyint(c * 255);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
// The low byte of a truncated value, as a stored byte.
uint8_t LowByte(double v) { return static_cast<uint8_t>(static_cast<int64_t>(std::trunc(v)) & 0xFF); }
}  // namespace

void PxRGB2CIELab(TCIELab& Lab, const TRGB& rgb) {
  const double R = Linear(rgb.r / 255.0), G = Linear(rgb.g / 255.0), B = Linear(rgb.b / 255.0);
  const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
  const double fx = F(X), fy = F(Y), fz = F(Z);
  const double L = Y <= 0.008856 ? 903.3 * Y : 116 * fy - 16;
  Lab.l = LowByte(L * 2.55);
  Lab.a = static_cast<int8_t>(LowByte((fx - fy) * 500));
  Lab.b = static_cast<int8_t>(LowByte((fy - fz) * 200));
}

void PxCIELab2RGB(TRGB& rgb, const TCIELab& Lab) {
  const double fy = (Lab.l * 0.39215686275 + 16) / 116;
  const double fx = fy + Lab.a / 500.0, fz = fy - Lab.b / 200.0;
  const double X = FInv(fx) * 0.95047, Y = FInv(fy), Z = FInv(fz) * 1.08883;
  rgb.r = Gamma(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
  rgb.g = Gamma(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
  rgb.b = Gamma(0.0557 * X - 0.204 * Y + 1.057 * Z);
}
