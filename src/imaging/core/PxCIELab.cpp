#include "imaging/core/PxCIELab.h"

#include <array>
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

// The linearised channel of every byte value: the very doubles Linear gives, so the sums below
// are bit for bit those of the direct formula.
struct TLinearTable {
  std::array<double, 256> v{};
  TLinearTable() {
    for (int i = 0; i < 256; ++i) v[static_cast<size_t>(i)] = Linear(i / 255.0);
  }
};
const TLinearTable& LinearTable() {
  static const TLinearTable t;
  return t;
}

// Cube roots on 0..1 from a table of nodes, linear between them, then one Halley step: relative
// error below 1e-10 from 0.008856 up (checked over every byte triple). The result is truncated to a
// byte afterwards, so it is exact unless a scaled value lies within kGuard of a non-zero integer;
// those pixels take the direct formula.
constexpr int kCbrtNodes = 2048;
constexpr double kGuard = 1e-6;
struct TCbrtTable {
  std::array<double, kCbrtNodes + 2> v{};
  TCbrtTable() {
    for (int i = 0; i < kCbrtNodes + 2; ++i) v[static_cast<size_t>(i)] = std::cbrt(static_cast<double>(i) / kCbrtNodes);
  }
};
const TCbrtTable& CbrtTable() {
  static const TCbrtTable t;
  return t;
}
inline double FastF(double t, const double* nodes) {
  if (!(t > 0.008856)) return 7.787 * t + 16.0 / 116.0;
  double p = t * kCbrtNodes;
  if (p > kCbrtNodes) p = kCbrtNodes;
  const int i = static_cast<int>(p);
  const double f = p - i;
  const double y = nodes[i] + (nodes[i + 1] - nodes[i]) * f;
  const double y3 = y * y * y;
  return y * (y3 + 2 * t) / (2 * y3 + t);
}
// Whether truncation could go either way within the error: two truncating conversions, cheaper
// than a rounding call.
inline bool NearInteger(double v) {
  return static_cast<int64_t>(v - kGuard) != static_cast<int64_t>(v + kGuard);
}

inline void ToLab(TCIELab& Lab, const TRGB& rgb, const double* lin, const double* nodes) {
  const double R = lin[rgb.r], G = lin[rgb.g], B = lin[rgb.b];
  const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
  const double fx = FastF(X, nodes), fy = FastF(Y, nodes), fz = FastF(Z, nodes);
  const double L = (Y <= 0.008856 ? 903.3 * Y : 116 * fy - 16) * 2.55;
  const double a = (fx - fy) * 500, b = (fy - fz) * 200;
  if (NearInteger(L) || NearInteger(a) || NearInteger(b)) {
    const double ex = F(X), ey = F(Y), ez = F(Z);
    Lab.l = LowByte((Y <= 0.008856 ? 903.3 * Y : 116 * ey - 16) * 2.55);
    Lab.a = static_cast<int8_t>(LowByte((ex - ey) * 500));
    Lab.b = static_cast<int8_t>(LowByte((ey - ez) * 200));
    return;
  }
  Lab.l = LowByte(L);
  Lab.a = static_cast<int8_t>(LowByte(a));
  Lab.b = static_cast<int8_t>(LowByte(b));
}
}  // namespace

void PxRGB2CIELab(TCIELab& Lab, const TRGB& rgb) { ToLab(Lab, rgb, LinearTable().v.data(), CbrtTable().v.data()); }

void PxRGBRowToCIELab(const TRGB* Src, TCIELab* Dst, int32_t Count) {
  const double* lin = LinearTable().v.data();
  const double* nodes = CbrtTable().v.data();
  for (int32_t x = 0; x < Count; ++x) ToLab(Dst[x], Src[x], lin, nodes);
}

void PxCIELab2RGB(TRGB& rgb, const TCIELab& Lab) {
  const double fy = (Lab.l * 0.39215686275 + 16) / 116;
  const double fx = fy + Lab.a / 500.0, fz = fy - Lab.b / 200.0;
  const double X = FInv(fx) * 0.95047, Y = FInv(fy), Z = FInv(fz) * 1.08883;
  rgb.r = Gamma(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
  rgb.g = Gamma(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
  rgb.b = Gamma(0.0557 * X - 0.204 * Y + 1.057 * Z);
}

void PxCIELabRowToRGB(const TCIELab* Src, TRGB* Dst, int32_t Count) {
  for (int32_t x = 0; x < Count; ++x) PxCIELab2RGB(Dst[x], Src[x]);
}
