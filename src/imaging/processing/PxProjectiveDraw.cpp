// Perspective drawing of a source picture onto a quadrilateral of the component's picture, and the
// projection of a rectangle turned in space (with an optional faded mirror image below it).

#include <algorithm>
#include <cmath>
#include <memory>

#include "imaging/core/PxGeometry.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxParallel.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// DrawQuad writes three bytes per pixel, so both drawing operations below name 24-bit colour as
// their one format.
constexpr TPxPixelFormatSet kOnly24 = PxFormatSet({px24RGB});

// The source as 24 bits (a converted copy when it has another format) and its alpha rows.
struct TDrawSource {
  // Owns the converted picture. bmp points either here or at the caller's Source, so the struct
  // must live as long as bmp is in use.
  std::unique_ptr<TPxBitmap> copy;
  TPxBitmap* bmp = nullptr;
  explicit TDrawSource(TPxBitmap* Source) {
    bmp = Source;
    if (Source->PixelFormat() != px24RGB) {
      copy = std::make_unique<TPxBitmap>(Source->Width(), Source->Height(), px24RGB);
      if (copy->IsEmpty()) throw EOutOfMemory("Not enough memory to draw the picture");
      TPxBitmap tmp(Source);
      copy->CopyAndConvertFormat(&tmp);
      // DrawQuad looks for opacity on the bitmap it is handed, so the source's alpha has to travel
      // with the copy.
      if (TPxBitmap* a = Source->AlphaChannelOpt()) copy->AlphaChannel()->Assign(a);
      bmp = copy.get();
    }
  }
};

// Draws Source onto the quadrilateral (x[k], y[k]) of Dest: P0 takes the source's top-left
// corner, P1 its top-right, P2 its bottom-right, P3 its bottom-left. Nearest pixel.
void DrawQuad(TPxBitmap* Dest, TPxBitmap* Source, const int32_t x[4], const int32_t y[4], int32_t alphaMin,
              int32_t alphaMax, bool mergeAlpha) {
  // Works backwards: for the destination pixels in the quadrilateral's bounding box it computes
  // the source position, so an enlarged picture gets no holes. Pixels that map outside the source
  // are left as they are.
  const int32_t DW = Dest->Width(), DH = Dest->Height(), SW = Source->Width(), SH = Source->Height();
  if (DW <= 0 || DH <= 0 || SW <= 0 || SH <= 0) return;
  const int32_t maxX = std::max({x[0], x[1], x[2], x[3]}), maxY = std::max({y[0], y[1], y[2], y[3]});
  const int32_t minX = std::min({x[0], x[1], x[2], x[3]}), minY = std::min({y[0], y[1], y[2], y[3]});
  // Nothing is drawn for a quadrilateral wholly left of or above the picture, or when P0 shares
  // its column with P1 or its row with P2. The first two tests also keep the divisors nx and ny at
  // 1 or more.
  if (maxX <= -1 || maxY <= -1 || x[0] == x[1] || y[2] == y[0]) return;
  const double nx = maxX + 1.0, ny = maxY + 1.0;
  double X[4], Y[4];
  for (int k = 0; k < 4; ++k) {
    X[k] = x[k] / nx;
    Y[k] = y[k] / ny;
  }
  // Square to quadrilateral (Heckbert).
  const double sx = X[0] - X[1] + X[2] - X[3], sy = Y[0] - Y[1] + Y[2] - Y[3];
  double a, b, d, e, g, h;
  // Both sums are zero for a parallelogram, whose map is affine: columns 0, 10, 10, 0 give 0 - 10
  // + 10 - 0 = 0. Otherwise g and h carry the perspective.
  if (sx != 0 || sy != 0) {
    const double dx1 = X[1] - X[2], dx2 = X[3] - X[2], dy1 = Y[1] - Y[2], dy2 = Y[3] - Y[2];
    const double den = dx1 * dy2 - dy1 * dx2;
    if (den == 0) return;  // degenerate: no map
    g = (sx * dy2 - sy * dx2) / den;
    h = (sy * dx1 - sx * dy1) / den;
    a = X[1] - X[0] + g * X[1];
    b = X[3] - X[0] + h * X[3];
    d = Y[1] - Y[0] + g * Y[1];
    e = Y[3] - Y[0] + h * Y[3];
  } else {
    g = h = 0;
    a = X[1] - X[0];
    b = X[2] - X[1];
    d = Y[1] - Y[0];
    e = Y[2] - Y[1];
  }
  // The constant terms complete the forward matrix. Its adjoint, built next, is not divided by the
  // determinant, because that factor stands in both the numerators and q and cancels in the pixel
  // loop.
  const double c = X[0], f = Y[0];
  // Its inverse by the adjoint.
  const double A = e - f * h, B = c * h - b, C = b * f - c * e, D = f * g - d, E = a - c * g, F = c * d - a * f,
               G = d * h - e * g, H = b * g - a * h, I = a * e - b * d;
  // A negative bound switches the fade off, which is how ProjectDrawSized draws the upright
  // picture.
  const bool fade = alphaMin >= 0 && alphaMax >= 0;
  const bool down = y[0] < y[3];
  const TPxSourceRows src(Source);
  TPxBitmap* sa = Source->AlphaChannelOpt();
  std::unique_ptr<TPxSourceRows> srcAlpha;
  // An alpha channel of another size is ignored, and the source then counts as opaque (255).
  if (sa != nullptr && sa->Width() == SW && sa->Height() == SH) srcAlpha = std::make_unique<TPxSourceRows>(sa);
  // Merging blends into the colours and leaves the destination's alpha alone; without it the
  // colours are replaced and the opacity is stored in the alpha rows.
  TPxBitmap* da = mergeAlpha ? nullptr : Dest->AlphaChannel();
  const int32_t r0 = std::clamp(minY, 0, DH - 1), r1 = std::clamp(maxY, 0, DH - 1);
  const int32_t c0 = std::clamp(minX, 0, DW - 1), c1 = std::clamp(maxX, 0, DW - 1);
  auto limit = [&](int32_t v) { return std::min(std::max(v, alphaMin), alphaMax); };
  for (int32_t row = r0; row <= r1; ++row) {
    auto* dp = static_cast<uint8_t*>(Dest->GetScanLine(row));
    uint8_t* dap = da != nullptr ? static_cast<uint8_t*>(da->GetScanLine(row)) : nullptr;
    const double Yn = row / ny;
    for (int32_t col = c0; col <= c1; ++col) {
      const double Xn = col / nx;
      double q = G * Xn + H * Yn + I;
      if (q == 0) q = 1;
      const double srcX = SW * (A * Xn + B * Yn + C) / q + 0.5;
      const double srcY = SH * (D * Xn + E * Yn + F) / q + 0.5;
      // Tested before the casts, since converting an out-of-range double to an integer is
      // undefined. The negated form rejects NaN as well.
      if (!(srcX >= 0 && srcX < SW && srcY >= 0 && srcY < SH)) continue;
      const auto px = static_cast<int32_t>(srcX), py = static_cast<int32_t>(srcY);
      const uint8_t* s = src.rows[static_cast<size_t>(py)] + static_cast<size_t>(px) * 3;
      const int32_t sAlpha = srcAlpha ? srcAlpha->rows[static_cast<size_t>(py)][px] : 255;
      uint8_t* o = dp + static_cast<size_t>(col) * 3;
      if (mergeAlpha) {
        int32_t al = std::min(sAlpha, 255);
        if (fade) {
          // Strongest at the source row drawn uppermost. With 100 rows drawn top down, row 25 gets
          // 255 - 63 = 192.
          const int32_t ramp = down ? 255 - py * 255 / SH : py * 255 / SH;
          al = limit(std::min({ramp, sAlpha, 255}));
        }
        for (int ch = 0; ch < 3; ++ch) o[ch] = static_cast<uint8_t>(o[ch] + ((al * (s[ch] - o[ch])) >> 8));
      } else {
        o[0] = s[0];
        o[1] = s[1];
        o[2] = s[2];
        int32_t al = std::min(sAlpha, 255);
        if (fade) {
          // Here the ramp scales the source's alpha, while merging takes the smaller of the two:
          // at row 25 of 100 an alpha of 128 becomes 96 here and stays 128 there.
          const double share = down ? 1 - double(py) / SH : double(py) / SH;
          al = limit(std::min({static_cast<int32_t>(std::trunc(share * sAlpha)), sAlpha, 255}));
        }
        // limit can raise the value up to alphaMax, which the caller may set above 255.
        dap[col] = static_cast<uint8_t>(std::clamp(al, 0, 255));
      }
    }
  }
  Dest->UnMapAllRows();
  if (da != nullptr) {
    da->UnMapAllRows();
    da->SetFull(false);
  }
}
}  // namespace

void TPixoProc::PerspectiveDraw(TPxBitmap* Source, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2, int32_t x3, int32_t y3, int32_t alphaMin, int32_t alphaMax, bool mergeAlpha) {
  // The component's own picture is refused as source, because drawing would overwrite pixels still
  // to be read.
  if (Source == nullptr || Source->IsEmpty() || Source == fPxBitmap) return;
  RunRegionOperation(kOnly24, "PerspectiveDraw", [&](TPxBitmap* bmp, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    const TDrawSource s(Source);
    const int32_t xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    DrawQuad(bmp, s.bmp, xs, ys, alphaMin, alphaMax, mergeAlpha);
  });
}

TPxQuadCoords TPixoProc::ProjectDraw(TPxBitmap* Source, int32_t centerDestX, int32_t centerDestY, int32_t destWidth,
                                     int32_t destHeight, double depth, int32_t translateX, int32_t translateY,
                                     double rotateX, double rotateY, int32_t specularAlphaMin,
                                     int32_t specularAlphaMax, bool mergeAlpha) {
  if (Source == nullptr || Source->IsEmpty()) return TPxQuadCoords{};
  int32_t w = 1, h = 1;
  PxFitSizeKeepRatio(Source->Width(), Source->Height(), destWidth, destHeight, w, h);
  return ProjectDrawSized(Source, centerDestX, centerDestY, std::max(w, 1), std::max(h, 1), depth, translateX,
                          translateY, rotateX, rotateY, specularAlphaMin, specularAlphaMax, mergeAlpha);
}

TPxQuadCoords TPixoProc::ProjectDraw(TPxBitmap* Source, int32_t centerDestX, int32_t centerDestY, double scale,
                                     double depth, int32_t translateX, int32_t translateY, double rotateX,
                                     double rotateY, int32_t specularAlphaMin, int32_t specularAlphaMax,
                                     bool mergeAlpha) {
  if (Source == nullptr || Source->IsEmpty()) return TPxQuadCoords{};
  // Truncation can give 0 for a small scale; P0 and P1 then coincide and DrawQuad returns without
  // drawing.
  const auto w = static_cast<int32_t>(std::trunc(Source->Width() * scale));
  const auto h = static_cast<int32_t>(std::trunc(scale * Source->Height()));
  return ProjectDrawSized(Source, centerDestX, centerDestY, w, h, depth, translateX, translateY, rotateX, rotateY,
                          specularAlphaMin, specularAlphaMax, mergeAlpha);
}

TPxQuadCoords TPixoProc::ProjectDrawSized(TPxBitmap* Source, int32_t centerDestX, int32_t centerDestY, int32_t w,
                                          int32_t h, double depth, int32_t translateX, int32_t translateY,
                                          double rotateX, double rotateY, int32_t specularAlphaMin,
                                          int32_t specularAlphaMax, bool mergeAlpha) {
  if (Source == fPxBitmap) return TPxQuadCoords{};
  // The turning point lies translateX, translateY away from the rectangle's centre. The same shift
  // is taken off again after projection, so an unturned picture stays centred: w 100, translateX
  // 20 and centre 300 put the left edge at -30 + 300 - 20 = 250.
  const double ex = w / 2.0 - translateX, ey = h / 2.0 - translateY;
  const double cornerX[4] = {-ex, w - ex, w - ex, -ex}, cornerY[4] = {-ey, -ey, h - ey, h - ey};
  const double ry = rotateY * kPi / 180, rx = rotateX * kPi / 180;
  int32_t qx[4], qy[4];
  for (int k = 0; k < 4; ++k) {
    double x = cornerX[k], y = cornerY[k], z = 0;
    // The turn about the vertical axis comes first and the one about the horizontal axis works on
    // its result; swapping them gives another picture.
    const double x1 = std::sin(ry) * z + std::cos(ry) * x, z1 = std::cos(ry) * z - std::sin(ry) * x;
    const double y2 = std::cos(rx) * y - std::sin(rx) * z1, z2 = std::sin(rx) * y + std::cos(rx) * z1;
    x = x1;
    y = y2;
    z = z2;
    // A corner in the eye's plane has no projection: nothing is drawn.
    if (depth + z == 0) return TPxQuadCoords{};
    // Perspective division: a corner as far behind the plane as depth itself (z equal to depth)
    // lands at half its distance from the centre.
    const double X = x * depth / (depth + z), Y = y * depth / (depth + z);
    qx[k] = static_cast<int32_t>(std::trunc(centerDestX + X - translateX));
    qy[k] = static_cast<int32_t>(std::trunc(centerDestY + Y - translateY));
  }
  const TPxQuadCoords result{qx[0], qy[0], qx[1], qy[1], qx[2], qy[2], qx[3], qy[3]};
  RunRegionOperation(kOnly24, "ProjectDraw", [&](TPxBitmap* bmp, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    const TDrawSource s(Source);
    DrawQuad(bmp, s.bmp, qx, qy, -1, -1, mergeAlpha);
    if (specularAlphaMin >= 0 && specularAlphaMax >= 0) {
      const int32_t t = std::abs(qy[3] - qy[0]), v = std::abs(qy[2] - qy[1]);
      const int32_t mx[4] = {qx[0], qx[1], qx[2], qx[3]};
      // Mirrors each side about its bottom corner. With the left side from 100 to 180, t is 80:
      // the source's bottom-left stays at 180 and its top-left goes to 260. P0 then lies below P3,
      // so DrawQuad fades downwards from the shared edge.
      const int32_t my[4] = {qy[3] + t, qy[2] + v, qy[1] + v, qy[0] + t};
      DrawQuad(bmp, s.bmp, mx, my, specularAlphaMin, specularAlphaMax, mergeAlpha);
    }
  });
  return result;
}
