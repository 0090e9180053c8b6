// Bump mapping, lens and wave: distortions of 24-bit pictures on the processing component.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/core/PxSettings.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxFill.h"

namespace {
// All three operations request this format and still test PixelFormat() before touching pixels,
// because their loops step 3 bytes per pixel.
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// Snapshot of a picture's pixels (3 bytes each, rows packed).
std::vector<uint8_t> CopyPixels(TPxBitmap* bmp) {
  // Lens and Wave sample from this copy while they build their result, so a pixel sits at (y * W +
  // x) * 3 whatever the bitmap's own row stride is.
  const int32_t W = bmp->Width(), H = bmp->Height();
  std::vector<uint8_t> c(static_cast<size_t>(W) * H * 3);
  for (int32_t y = 0; y < H; ++y) {
    const auto* s = static_cast<const uint8_t*>(bmp->GetScanLine(y));
    std::copy(s, s + static_cast<size_t>(W) * 3, c.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * W * 3));
  }
  return c;
}

// The light of a hemisphere seen from above, by the two slopes (128 flat).
std::array<uint8_t, 65536> LightTable() {
  // Brightness falls linearly with the distance from the flat entry and is 0 from distance 1
  // outwards. For i = 192, j = 128, nx is 0.5 and the entry is 128.
  std::array<uint8_t, 65536> t{};
  for (int32_t i = 0; i < 256; ++i)
    for (int32_t j = 0; j < 256; ++j) {
      const double nx = (i - 128) / 128.0, ny = (j - 128) / 128.0;
      const auto v = static_cast<int32_t>(std::trunc(std::max(1 - std::sqrt(nx * nx + ny * ny), 0.0) * 256));
      t[static_cast<size_t>(i * 256 + j)] = static_cast<uint8_t>(v);
    }
  // The centre's 256 does not fit a byte: the mean of its diagonal neighbours.
  t[128 * 256 + 128] = static_cast<uint8_t>((t[129 * 256 + 129] + t[127 * 256 + 127]) / 2);
  return t;
}
}  // namespace

// Lights the rectangle through the slopes of its grey values. LightX and LightY are picture
// coordinates; pcf is the percentage of the original colour that stays, the rest of the weight
// going to the light in Color.
void TPixoProc::BumpMapping(int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color) {
  int32_t x1, y1, x2, y2;
  TPxBitmap* bmp;
  TPxMask* mask;
  // A failed start returns at once. After a successful one EndImageProcessing and DoFinishWork run
  // even if the checks below skip the pixel work, so don't add early returns in between.
  if (!BeginImageProcessing(k24, x1, y1, x2, y2, "BumpMapping", bmp, mask)) return;
  x2 = std::min(x2, bmp->Width());
  y2 = std::min(y2, bmp->Height());
  // LampX and LampY are divisors below, and the clamps in G need a rectangle of at least one
  // pixel.
  if (bmp->PixelFormat() == px24RGB && LampX != 0 && LampY != 0 && x2 > x1 && y2 > y1) {
    const auto light = LightTable();
    const TPxGlobalSettings* s = PxGetGlobalSettings();
    const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
    const int32_t w = x2 - x1, h = y2 - y1;
    // Grey values are taken before any pixel is written; otherwise the slopes would mix lit and
    // unlit neighbours.
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (int32_t y = y1; y < y2; ++y) {
      const auto* p = static_cast<const uint8_t*>(bmp->GetScanLine(y)) + 3 * x1;
      for (int32_t x = 0; x < w; ++x, p += 3)
        grey[static_cast<size_t>(y - y1) * w + x] =
            static_cast<uint8_t>(std::clamp((p[2] * cr + p[1] * cg + p[0] * cb) / 100, 0, 255));
    }
    const auto G = [&](int32_t x, int32_t y) {  // x, y clamped into the rectangle
      x = std::clamp(x, x1, x2 - 1);
      y = std::clamp(y, y1, y2 - 1);
      return int32_t{grey[static_cast<size_t>(y - y1) * w + (x - x1)]};
    };
    const double keep = pcf / 100.0, lit = (100 - pcf) / 100.0;
    for (int32_t y = y1; y < y2; ++y) {
      auto* p = static_cast<uint8_t*>(bmp->GetScanLine(y)) + 3 * x1;
      for (int32_t x = x1; x < x2; ++x, p += 3) {
        const int32_t gx = G(x + 1, y) - G(x - 1, y), gy = G(x, y + 1) - G(x, y - 1);
        // On flat ground the index is 128 at the light and falls to 0 at x = LightX + LampX, where
        // the table is dark, so LampX and LampY act as the radii of the lit area. A slope shifts
        // the index and so moves the bright spot.
        const int32_t i = std::clamp(gx - static_cast<int32_t>(std::trunc(double(x - LightX) / LampX * 128)) + 128, 0, 255);
        const int32_t j = std::clamp(gy - static_cast<int32_t>(std::trunc(double(y - LightY) / LampY * 128)) + 128, 0, 255);
        const double L = light[static_cast<size_t>(i * 256 + j)];
        const uint8_t k[3] = {Color.b, Color.g, Color.r};
        // With pcf 50, a byte of 100, L 128 and a light component of 255 the result is 100 * 0.5 +
        // 128 * 0.5 = 114.
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<uint8_t>(std::clamp(std::nearbyint(p[c] * keep + L * lit * k[c] / 255.0), 0.0, 255.0));
      }
      if (OnProgress) OnProgress(this, PxRowProgress(y - y1, h));
    }
    bmp->UnMapAllRows();
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
}

namespace {
// Where a ray through the lens at offset d (surface height z) meets the picture plane.
double Refract(double d, double z, double n) {
  // Snell's law on one axis: alpha is the signed angle of incidence and beta the refracted one.
  // For d = 10, z = 10, n = 1.5 they are 45 and about 28.1 degrees, giving about 6.97, nearer the
  // centre, which magnifies. A negative z moves the point outwards instead. The caller ensures |n|
  // >= 1, which keeps the asin argument in range.
  const double len = std::sqrt(d * d + z * z);
  if (len == 0) return d;  // the middle of a flat lens: no direction, no displacement
  const double theta = std::acos(std::clamp(d / len, -1.0, 1.0));
  const double alpha = M_PI / 2 - theta;
  const double beta = std::asin(std::sin(alpha) / std::fabs(n));
  return d - z * std::tan(alpha - beta);
}
}  // namespace

void TPixoProc::Lens(int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction) {
  int32_t X1, Y1, X2, Y2;
  TPxBitmap* bmp;
  TPxMask* mask;
  if (!BeginImageProcessing(k24, X1, Y1, X2, Y2, "Lens", bmp, mask)) return;
  const int32_t W = bmp->Width(), H = bmp->Height();
  if (bmp->PixelFormat() == px24RGB && std::fabs(Refraction) >= 1 && W > 0 && H > 0) {
    const int32_t hx = Width / 2, hy = Height / 2;
    // The box is clipped first and the ellipse then fitted to what remains, so a lens over the
    // edge shrinks and shifts. With W = 100, cx = 10 and Width = 40 it covers columns 0 to 29,
    // centred at 15. x2 and y2 are exclusive.
    const int32_t x1 = std::clamp(cx - hx, 0, W - 1), x2 = std::clamp(cx + hx, 0, W - 1);
    const int32_t y1 = std::clamp(cy - hy, 0, H - 1), y2 = std::clamp(cy + hy, 0, H - 1);
    const int32_t w = x2 - x1, h = y2 - y1;
    if (w > 0 && h > 0) {
      const std::vector<uint8_t> src = CopyPixels(bmp);
      std::vector<uint8_t> box(static_cast<size_t>(w) * h * 3);
      const double a = w / 2.0, b = h / 2.0, r = std::min(a, b);
      const auto px = [&](int32_t x, int32_t y) { return &src[(static_cast<size_t>(y) * W + x) * 3]; };
      for (int32_t l = 0; l < w; ++l) {
        for (int32_t i = 0; i < h; ++i) {
          // Offsets are measured from the box's middle to pixel centres, with dy pointing up; the
          // source row below therefore uses -oy.
          const double dx = l - a + 0.5, dy = -(i - b) - 0.5;
          int32_t sx = x1 + l, sy = y1 + i;
          // Strictly inside the ellipse only; other pixels keep their own position and are copied
          // unchanged.
          if (!(b * b - b * b * dx * dx / (a * a) <= dy * dy)) {
            // Height of an ellipsoid over the box whose vertical radius is the smaller half side;
            // max absorbs tiny negative rounding results.
            double z = std::sqrt(std::max(0.0, (1 - dx * dx / (a * a) - dy * dy / (b * b)) * r * r));
            if (Refraction <= 0) z = -z;
            const double ox = Refract(dx, z, Refraction), oy = Refract(dy, z, Refraction);
            // The source stays inside the picture (the offset is added to the box's corner).
            sx = std::clamp(x1 + std::clamp(static_cast<int32_t>(std::trunc(ox + a)), 0, W - 1), 0, W - 1);
            sy = std::clamp(y1 + std::clamp(static_cast<int32_t>(std::trunc(-oy + b)), 0, H - 1), 0, H - 1);
          }
          std::copy(px(sx, sy), px(sx, sy) + 3, &box[(static_cast<size_t>(i) * w + l) * 3]);
        }
        if (OnProgress) OnProgress(this, static_cast<int32_t>((l + 1) * 100 / (w + 0.5)));
      }
      for (int32_t i = 0; i < h; ++i) {
        auto* d = static_cast<uint8_t*>(bmp->GetScanLine(y1 + i)) + 3 * x1;
        std::copy(&box[static_cast<size_t>(i) * w * 3], &box[static_cast<size_t>(i + 1) * w * 3], d);
      }
      bmp->UnMapAllRows();
    }
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
}

// Each target pixel looks up its source position by its distance from the picture's centre, and
// the colour is interpolated from four neighbours.
void TPixoProc::Wave(int32_t amplitude, int32_t wavelength, int32_t phase, bool reflective) {
  int32_t X1, Y1, X2, Y2;
  TPxBitmap* bmp;
  TPxMask* mask;
  if (!BeginImageProcessing(k24, X1, Y1, X2, Y2, "Wave", bmp, mask)) return;
  const int32_t W = bmp->Width(), H = bmp->Height();
  if (bmp->PixelFormat() == px24RGB && amplitude != 0 && wavelength != 0 && W > 0 && H > 0) {
    const std::vector<uint8_t> src = CopyPixels(bmp);
    std::vector<uint8_t> out(src.size());
    const double cx = (W - 1) / 2.0, ct = (H - 1) / 2.0, rx = W / 2.0, ry = H / 2.0;
    // The shorter side is stretched so that the rings follow the picture's proportions: 200 x 100
    // gives ys = 2.
    double xs = 1, ys = 1;
    if (rx < ry)
      xs = ry / rx;
    else if (rx > ry)
      ys = rx / ry;
    // A full sine period spans twice wavelength; phase is in degrees.
    const double lambda = 2.0 * wavelength, phi = phase * M_PI / 180;
    // Rows counted from the bottom: t is picture row H - 1 - t.
    const auto P = [&](int32_t x, int32_t t, int c) -> double {
      // Black outside the picture, which matters when it is one pixel wide or high and has no
      // second neighbour.
      if (x < 0 || x >= W || t < 0 || t >= H) return 0;
      return src[(static_cast<size_t>(H - 1 - t) * W + x) * 3 + c];
    };
    for (int32_t t = 0; t < H; ++t) {
      uint8_t* d = &out[static_cast<size_t>(H - 1 - t) * W * 3];
      for (int32_t x = 0; x < W; ++x, d += 3) {
        const double dx = (x - cx) * xs, dt = (t - ct) * ys, dist = std::sqrt(dx * dx + dt * dt);
        double sx, st;
        // Reflective mode multiplies the offset from the centre by A, so A = 0 samples the centre
        // and A = 1 the pixel itself. The other mode adds A to both axes, so A = 0 leaves the
        // pixel in place.
        if (reflective) {
          const double A = amplitude * std::fabs(std::sin(dist / lambda * 2 * M_PI + phi));
          sx = cx + dx * A / xs;
          st = ct + dt * A / ys;
        } else {
          const double A = amplitude * std::sin(dist / lambda * 2 * M_PI + phi);
          sx = (A + dx) / xs + cx;
          st = (A + dt) / ys + ct;
        }
        const double tx = std::trunc(sx), tt = std::trunc(st);
        // Far samples are clamped before the integer conversion.
        int32_t xi = static_cast<int32_t>(std::clamp(tx, -1.0, double(W)));
        int32_t ti = static_cast<int32_t>(std::clamp(tt, -1.0, double(H)));
        // Stopping at W - 2 leaves a column for xi + 1; the rows are treated alike.
        if (xi > W - 2) xi = W - 2; else if (xi < 0) xi = 0;
        if (ti > H - 2) ti = H - 2; else if (ti < 0) ti = 0;
        double fx = sx - tx, ft = st - tt;
        // Truncation goes towards zero, so a negative position leaves a negative fraction; adding
        // 1 turns -0.3 into 0.7 and keeps the weights between 0 and 1.
        if (fx < 0) fx += 1;
        if (ft < 0) ft += 1;
        for (int c = 0; c < 3; ++c) {
          const double v = (1 - ft) * ((1 - fx) * P(xi, ti, c) + fx * P(xi + 1, ti, c)) +
                           ft * ((1 - fx) * P(xi, ti + 1, c) + fx * P(xi + 1, ti + 1, c));
          d[c] = static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0));
        }
      }
      if (OnProgress) OnProgress(this, static_cast<int32_t>(t * 100.0 / H));
    }
    for (int32_t y = 0; y < H; ++y)
      std::copy(&out[static_cast<size_t>(y) * W * 3], &out[static_cast<size_t>(y + 1) * W * 3],
                static_cast<uint8_t*>(bmp->GetScanLine(y)));
    bmp->UnMapAllRows();
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
}
