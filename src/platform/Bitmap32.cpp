/*
 * Stores 32-bit pixels and draws one bitmap into another through a perspective mapping. The
 * mapping goes by way of the unit square: Prepare builds the matrix from the square to the four
 * destination points and its inverse. The drawing function projects the source corners forward to
 * find the area to visit, then takes each destination pixel back to a source point and samples
 * there. Working backwards gives each visited pixel at most one colour and leaves no holes where
 * the picture is enlarged.
 */
#include "Bitmap32.h"

#include <algorithm>
#include <cmath>

// ------------------------------------------------------------------ bitmap

void TBitmap32::SetSize(int32_t NewWidth, int32_t NewHeight) {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  // A bitmap with one side of 0 gets both set to 0, so the size and the pixel store agree on being
  // empty.
  if (NewWidth == 0 || NewHeight == 0) NewWidth = NewHeight = 0;
  fWidth = NewWidth;
  fHeight = NewHeight;
  fBits.assign(static_cast<size_t>(NewWidth) * static_cast<size_t>(NewHeight), 0);
}

void TBitmap32::Assign(const TBitmap32& Source) {
  if (&Source == this) return;
  fWidth = Source.fWidth;
  fHeight = Source.fHeight;
  fBits = Source.fBits;
  // The resampler travels with the pixels, so a copy is drawn the same way as its source.
  fResampler = Source.fResampler;
}

void TBitmap32::Clear(TColor32 FillColor) { std::fill(fBits.begin(), fBits.end(), FillColor); }

TColor32 TBitmap32::Pixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= fWidth || Y >= fHeight) return 0;
  return ScanLine(Y)[X];
}

void TBitmap32::SetPixel(int32_t X, int32_t Y, TColor32 Value) {
  if (X < 0 || Y < 0 || X >= fWidth || Y >= fHeight) return;
  ScanLine(Y)[X] = Value;
}

// ------------------------------------------------------------------ projective transformation

namespace {

// The matrix that takes the unit square's corners (0,0), (1,0), (1,1), (0,1) to the four points,
// in the row-vector form (u, v, 1) * M = (x w, y w, w). False when the points span no area.
bool SquareToQuad(const double x[4], const double y[4], double M[3][3]) {
  // Both sums are 0 exactly when the diagonals share a midpoint, which makes the shape a
  // parallelogram. Points on one line can get through here: four equal points give two zero rows
  // and still return true. Prepare relies on Invert3x3 to turn those down.
  const double sx = x[0] - x[1] + x[2] - x[3];
  const double sy = y[0] - y[1] + y[2] - y[3];
  if (sx == 0.0 && sy == 0.0) {  // a parallelogram: affine
    M[0][0] = x[1] - x[0]; M[0][1] = y[1] - y[0]; M[0][2] = 0;
    M[1][0] = x[2] - x[1]; M[1][1] = y[2] - y[1]; M[1][2] = 0;
    M[2][0] = x[0];        M[2][1] = y[0];        M[2][2] = 1;
  } else {
    const double dx1 = x[1] - x[2], dx2 = x[3] - x[2];
    const double dy1 = y[1] - y[2], dy2 = y[3] - y[2];
    const double den = dx1 * dy2 - dx2 * dy1;
    if (den == 0.0) return false;
    // g and h make w vary across the square. The points (0,0), (4,0), (3,2), (1,2) give sx = -2,
    // sy = 0, den = -4, so g = 0 and h = 1. Corner (1,1) then yields (6, 4, 2), which divides to
    // (3, 2) as required.
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    M[0][0] = x[1] - x[0] + g * x[1]; M[0][1] = y[1] - y[0] + g * y[1]; M[0][2] = g;
    M[1][0] = x[3] - x[0] + h * x[3]; M[1][1] = y[3] - y[0] + h * y[3]; M[1][2] = h;
    M[2][0] = x[0];                   M[2][1] = y[0];                   M[2][2] = 1;
  }
  return true;
}

// Inverse as the transposed cofactors over the determinant; c00 to c02 serve both for the
// determinant and as the first column of R. A determinant that is not finite or is nearly 0 is
// refused, and R is then left unwritten.
bool Invert3x3(const double A[3][3], double R[3][3]) {
  const double c00 = A[1][1] * A[2][2] - A[1][2] * A[2][1];
  const double c01 = A[1][2] * A[2][0] - A[1][0] * A[2][2];
  const double c02 = A[1][0] * A[2][1] - A[1][1] * A[2][0];
  const double det = A[0][0] * c00 + A[0][1] * c01 + A[0][2] * c02;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  const double inv = 1.0 / det;
  R[0][0] = c00 * inv;
  R[0][1] = (A[0][2] * A[2][1] - A[0][1] * A[2][2]) * inv;
  R[0][2] = (A[0][1] * A[1][2] - A[0][2] * A[1][1]) * inv;
  R[1][0] = c01 * inv;
  R[1][1] = (A[0][0] * A[2][2] - A[0][2] * A[2][0]) * inv;
  R[1][2] = (A[0][2] * A[1][0] - A[0][0] * A[1][2]) * inv;
  R[2][0] = c02 * inv;
  R[2][1] = (A[0][1] * A[2][0] - A[0][0] * A[2][1]) * inv;
  R[2][2] = (A[0][0] * A[1][1] - A[0][1] * A[1][0]) * inv;
  return true;
}

void Apply(const double M[3][3], double u, double v, double& x, double& y) {
  const double X = u * M[0][0] + v * M[1][0] + M[2][0];
  const double Y = u * M[0][1] + v * M[1][1] + M[2][1];
  double W = u * M[0][2] + v * M[1][2] + M[2][2];
  // A point on the mapping's horizon has W = 0. The tiny divisor sends it extremely far away
  // instead of dividing by zero, and the caller's range test then drops it.
  if (W == 0.0) W = 1e-300;
  x = X / W;
  y = Y / W;
}

}  // namespace

bool TProjectiveTransformation::Prepare() {
  // Cleared first so that a failed rebuild does not leave the flag of an earlier success.
  fPrepared = false;
  // Only a zero extent is refused; a rectangle with Right below Left is accepted and mirrors the
  // picture.
  if (SrcRect.Right == SrcRect.Left || SrcRect.Bottom == SrcRect.Top) return false;
  const double x[4] = {X0, X1, X2, X3};
  const double y[4] = {Y0, Y1, Y2, Y3};
  if (!SquareToQuad(x, y, fFwd)) return false;
  if (!Invert3x3(fFwd, fInv)) return false;
  fPrepared = true;
  return true;
}

void TProjectiveTransformation::ReverseTransform(double DstX, double DstY, double& SrcX, double& SrcY) const {
  double u, v;
  Apply(fInv, DstX, DstY, u, v);
  // SrcRect is read at call time while the matrix comes from the last Prepare, so changed
  // destination points need a new Prepare.
  SrcX = SrcRect.Left + u * (SrcRect.Right - SrcRect.Left);
  SrcY = SrcRect.Top + v * (SrcRect.Bottom - SrcRect.Top);
}

void TProjectiveTransformation::Transform(double SrcX, double SrcY, double& DstX, double& DstY) const {
  const double u = (SrcX - SrcRect.Left) / (SrcRect.Right - SrcRect.Left);
  const double v = (SrcY - SrcRect.Top) / (SrcRect.Bottom - SrcRect.Top);
  Apply(fFwd, u, v, DstX, DstY);
}

// ------------------------------------------------------------------ sampling

namespace {

inline uint8_t ClampChannel(double v) {
  // Written as a negated comparison so that NaN also ends up as 0. Cubic sums can fall below 0 or
  // exceed 255, hence both limits.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

inline TColor32 EdgePixel(const TBitmap32& S, int32_t x, int32_t y) {
  // Repeats the border pixels outward for sample points next to the edge. The bitmap must not be
  // empty, since std::clamp needs an upper limit no lower than 0.
  x = std::clamp(x, 0, S.Width() - 1);
  y = std::clamp(y, 0, S.Height() - 1);
  return S.ScanLine(y)[x];
}

TColor32 SampleLinear(const TBitmap32& S, double u, double v) {
  const double fu = std::floor(u), fv = std::floor(v);
  const int32_t x = static_cast<int32_t>(fu), y = static_cast<int32_t>(fv);
  const double ax = u - fu, ay = v - fv;
  const TColor32 p[4] = {EdgePixel(S, x, y), EdgePixel(S, x + 1, y), EdgePixel(S, x, y + 1),
                         EdgePixel(S, x + 1, y + 1)};
  // The four weights add up to 1. With ax = 0.25 and ay = 0, values of 100 and 200 give 75 + 50 =
  // 125.
  const double w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
  TColor32 r = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    double c = 0;
    for (int i = 0; i < 4; ++i) c += w[i] * static_cast<double>((p[i] >> shift) & 0xFF);
    r |= static_cast<TColor32>(ClampChannel(c)) << shift;
  }
  return r;
}

// Cubic convolution with the coefficient -0.5.
inline double CubicWeight(double t) {
  t = std::fabs(t);
  constexpr double a = -0.5;
  // The weight is 1 at distance 0 and 0 at distances 1 and 2, so a point on a pixel centre returns
  // that pixel. At 0.5 it is 0.5625 and at 1.5 it is -0.0625; two of each add up to 1.
  if (t < 1.0) return ((a + 2.0) * t - (a + 3.0)) * t * t + 1.0;
  if (t < 2.0) return ((a * t - 5.0 * a) * t + 8.0 * a) * t - 4.0 * a;
  return 0.0;
}

TColor32 SampleCubic(const TBitmap32& S, double u, double v) {
  const double fu = std::floor(u), fv = std::floor(v);
  const int32_t x = static_cast<int32_t>(fu), y = static_cast<int32_t>(fv);
  double wx[4], wy[4];
  for (int i = 0; i < 4; ++i) {
    // The four taps sit at offsets -1 to 2 from the floor, which covers the kernel's reach of 2 on
    // both sides.
    wx[i] = CubicWeight(u - (fu + i - 1));
    wy[i] = CubicWeight(v - (fv + i - 1));
  }
  double acc[4] = {0, 0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      const TColor32 p = EdgePixel(S, x + i - 1, y + j - 1);
      const double w = wx[i] * wy[j];
      for (int c = 0; c < 4; ++c) acc[c] += w * static_cast<double>((p >> (8 * c)) & 0xFF);
    }
  }
  TColor32 r = 0;
  // Clamping waits until all 16 products are summed, because the negative weights may still bring
  // an excess back into range.
  for (int c = 0; c < 4; ++c) r |= static_cast<TColor32>(ClampChannel(acc[c])) << (8 * c);
  return r;
}

}  // namespace

// Calls Prepare itself, so callers just fill in the fields. Dst and Src must be different bitmaps,
// as pixels are written while others are still being read.
void Transform(TBitmap32& Dst, const TBitmap32& Src, TProjectiveTransformation& Transformation) {
  if (Dst.Empty() || Src.Empty()) return;
  if (!Transformation.Prepare()) return;
  // Only the destination area the shape can reach is visited.
  const TFloatRect& R = Transformation.SrcRect;
  double bx[4], by[4];
  Transformation.Transform(R.Left, R.Top, bx[0], by[0]);
  Transformation.Transform(R.Right, R.Top, bx[1], by[1]);
  Transformation.Transform(R.Right, R.Bottom, bx[2], by[2]);
  Transformation.Transform(R.Left, R.Bottom, bx[3], by[3]);
  double minx = bx[0], maxx = bx[0], miny = by[0], maxy = by[0];
  for (int i = 1; i < 4; ++i) {
    minx = std::min(minx, bx[i]);
    maxx = std::max(maxx, bx[i]);
    miny = std::min(miny, by[i]);
    maxy = std::max(maxy, by[i]);
  }
  // Without a finite bounding box the whole destination is visited, and the per-pixel test alone
  // decides what is drawn.
  if (!std::isfinite(minx) || !std::isfinite(maxx) || !std::isfinite(miny) || !std::isfinite(maxy)) {
    minx = miny = 0;
    maxx = Dst.Width();
    maxy = Dst.Height();
  }
  // The box is widened by a pixel and its ends are inclusive: minx = 10.3 starts at column 9 and
  // maxx = 20.2 ends at 22. The -1.0 and 1e9 limits keep far-off corners from overflowing the
  // casts.
  const int32_t x1 = std::max(0, static_cast<int32_t>(std::floor(std::max(minx, -1.0) - 1)));
  const int32_t y1 = std::max(0, static_cast<int32_t>(std::floor(std::max(miny, -1.0) - 1)));
  const int32_t x2 = std::min(Dst.Width() - 1, static_cast<int32_t>(std::ceil(std::min(maxx, 1e9) + 1)));
  const int32_t y2 = std::min(Dst.Height() - 1, static_cast<int32_t>(std::ceil(std::min(maxy, 1e9) + 1)));
  const double sw = Src.Width(), sh = Src.Height();
  const TBitmap32Resampler kind = Src.Resampler();
  for (int32_t y = y1; y <= y2; ++y) {
    TColor32* d = Dst.ScanLine(y);
    for (int32_t x = x1; x <= x2; ++x) {
      double u, v;
      Transformation.ReverseTransform(x, y, u, v);
      // For a source 10 pixels wide u runs from -0.5 up to but not including 9.5, so the
      // nearest-pixel rounding below yields 0 to 9. The negated form also skips NaN.
      if (!(u >= -0.5 && u < sw - 0.5 && v >= -0.5 && v < sh - 0.5)) continue;
      switch (kind) {
        case brLinear: d[x] = SampleLinear(Src, u, v); break;
        case brKernelCubic: d[x] = SampleCubic(Src, u, v); break;
        default:
          d[x] = EdgePixel(Src, static_cast<int32_t>(std::floor(u + 0.5)), static_cast<int32_t>(std::floor(v + 0.5)));
          break;
      }
    }
  }
}
