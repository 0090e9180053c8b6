// Rendering a gradient: two 256-entry tables, a style's index per pixel, optional ordered
// dithering, and a write, a mix or a blend mode per pixel.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "PrismaColorGradient.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/core/ParallelRows.h"

namespace {

// Fills a 16 x 16 table that holds each threshold from 0 to 255 once. The low bits of a go to the
// high bits of row and col, so consecutive thresholds land far apart: a = 1 goes to row 8, column
// 8, a = 2 to row 8, column 0, and a = 3 to row 0, column 8.
std::array<uint8_t, 256> BuildDitherMatrix() {
  std::array<uint8_t, 256> D{};
  for (int32_t a = 0; a < 256; ++a) {
    int32_t col = 0, row = 0;
    for (int32_t k = 0; k < 4; ++k) {
      col |= ((a >> (2 * k)) & 1) << (3 - k);
      row |= (((a >> (2 * k)) ^ (a >> (2 * k + 1))) & 1) << (3 - k);
    }
    D[static_cast<size_t>(row * 16 + col)] = static_cast<uint8_t>(a);
  }
  return D;
}

// Only the top is bounded, so v must not be negative. The radial, diamond, star and tapered
// formulas meet this through roots, squares and absolute values.
int32_t RoundClamp(double v) { return static_cast<int32_t>(std::min(std::nearbyint(v), 255.0)); }
// Keeps the rounded value modulo 256, so 256 gives 0 and -1 gives 255. The fmod keeps the cast
// within int64_t and does not alter the result, because 256 divides 2^32. Infinity and NaN give 0.
int32_t RoundWrap(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(static_cast<uint64_t>(static_cast<int64_t>(std::nearbyint(std::fmod(v, 4294967296.0)))) & 255u);
}

// The program generator's step, run per row from a seed the shared generator gave that row, so
// rows may be rendered on any thread in any order with the same result.
struct TRowRandom {
  uint32_t Seed;
  int32_t Next3() {
    Seed = Seed * 134775813u + 1u;
    // The high half of Seed * 3 is 0, 1 or 2 in nearly equal shares: a Seed of 0x80000000 gives 1.
    // The low bits of such a generator repeat after short periods, so a plain remainder would be a
    // poorer choice.
    return static_cast<int32_t>((static_cast<uint64_t>(Seed) * 3u) >> 32);
  }
};

}  // namespace

// The table is built on the first call. C++ makes the initialisation of a local static
// thread-safe, so several row threads may arrive here together.
const std::array<uint8_t, 256>& PrismaDitherMatrix() {
  static const std::array<uint8_t, 256> D = BuildDitherMatrix();
  return D;
}

namespace {

// What a style needs of the two points, computed once per render.
struct TStyleGeometry {
  TPrismaColorGradientStyle Style;
  double dx, dy, len, len2, k, base, c, s;
  bool byX;  // the linear projection divides by dx
  // dx and dy must not both be zero, since k divides by one of them and Index divides by len or
  // len2. Render sees to this before it builds the geometry.
  TStyleGeometry(TPrismaColorGradientStyle AStyle, double Adx, double Ady) : Style(AStyle), dx(Adx), dy(Ady) {
    len2 = dx * dx + dy * dy;
    len = std::sqrt(len2);
    // The larger component becomes the divisor, so exactly horizontal and exactly vertical lines
    // never divide by zero.
    byX = std::fabs(dy) < std::fabs(dx);
    k = byX ? -dy / dx : -dx / dy;
    base = std::atan2(dy, dx);
    const double t = Style == pgsStar ? base + std::numbers::pi / 4 : base;
    c = std::cos(t);
    s = std::sin(t);
  }
  // Turns a pixel's offset (u, w) from the first point into a table index from 0 to 255. Styles
  // that end in RoundClamp hold at 255 once their value gets there, while those that end in
  // RoundWrap start again at 0.
  int32_t Index(double u, double w) const {
    constexpr double twoPi = 2 * std::numbers::pi;
    switch (Style) {
      case pgsLinear:
      case pgsLinearRepetitive: {
        // x1 - x = -u, y1 - y = -w.
        const double p = byX ? (-u - k * -w) / (k * dy - dx) : (-w - k * -u) / (k * dx - dy);
        // p is the pixel's projection onto the line, 0 at the first point and 1 at the second.
        // With dx = 256, dy = 0 and u = 64 it is 0.25, which gives index 64.
        if (Style == pgsLinearRepetitive) return RoundWrap(256 * p);
        // The inner clamp works on the double, so a far-off pixel cannot overflow the conversion
        // to int32_t.
        return std::clamp(static_cast<int32_t>(std::clamp(std::nearbyint(256 * p), -1.0, 256.0)), 0, 255);
      }
      // With len = 10, the pixel at offset (3, 4) is 5 away and gets 256 * 5 / 10 = 128.
      case pgsRadial: return RoundClamp(256 * std::sqrt(u * u + w * w) / len);
      case pgsRadialRepetitive: return RoundWrap(256 * std::sqrt(u * u + w * w) / len);
      // Angles count from the direction of the line, and a full turn is 256 steps. The difference
      // may be negative and then wraps: -pi/2 gives -64, which becomes 192.
      case pgsPolar: return RoundWrap(256 * (std::atan2(w, u) - base) / twoPi);
      // Adds the distances along and across the line, so equal indexes form squares with one
      // corner on the line. At the second point the sum is len, and 256 is capped to 255.
      case pgsDiamond: return RoundClamp(256 * (std::fabs(c * u + s * w) + std::fabs(s * u - c * w)) / len);
      case pgsDiamondRepetitive: return RoundWrap(256 * (std::fabs(c * u + s * w) + std::fabs(s * u - c * w)) / len);
      // The axes are turned 45 degrees from the line, so at the second point the product of both
      // coordinates is len2 / 2, which explains the divisor. Along the axes themselves the index
      // is 0.
      case pgsStar: return RoundClamp(256 * std::fabs((c * u + s * w) * (s * u - c * w)) / (0.5 * len2));
      // Uses the squared distance, so halfway to the second point the index is 64, where the
      // radial style has 128.
      case pgsTapered: return RoundClamp(256 * (u * u + w * w) / len2);
      case pgsTaperedRepetitive: return RoundWrap(256 * (u * u + w * w) / len2);
      case pgsSpherical: {
        const double r = std::sqrt(u * u + w * w) / len;
        // asin accepts nothing above 1, so the rim and beyond are answered first. Inside, r = 0.5
        // gives 512 / 6, cut to 85.
        return r >= 1 ? 255 : std::clamp(static_cast<int32_t>(std::asin(r) * 512 / std::numbers::pi), 0, 255);
      }
      case pgsHelicalClockwise:
      case pgsHelicalAntiClockwise: {
        const double r = std::sqrt(u * u + w * w) / len;
        const double a = (std::atan2(w, u) - base) / twoPi;
        // The angle shifts the repeating radial value, and one turn shifts it by exactly one
        // repeat of 256. That is why no seam shows where atan2 jumps from pi to -pi.
        return RoundWrap(256 * (Style == pgsHelicalClockwise ? r - a : r + a));
      }
    }
    return 0;
  }
};

}  // namespace

// Builds the geometry anew for a single query, while Render builds it once for all pixels. dx and
// dy must not both be zero.
int32_t PrismaGradientIndex(TPrismaColorGradientStyle Style, double u, double w, double dx, double dy) {
  return TStyleGeometry(Style, dx, dy).Index(u, w);
}

namespace {

// Rows on several threads read one job, so it must stay unchanged while they run. Its pointers own
// nothing and mostly refer to locals of Render.
struct TRenderJob {
  // Address of pixel (0, 0), not of the clip corner, because RenderRows adds absolute coordinates
  // to it.
  uint8_t* Origin;
  ptrdiff_t Pitch;
  int32_t Bpp;  // 4: the alpha byte is written too; 3: colour only
  TRect Clip;
  double x1, y1;
  const TStyleGeometry* Geometry;
  bool Dithered;
  bool RandomStep;  // the colour frequency is 1: a random dither step per pixel
  double StepBase;  // 7 - 1.4 n - (n mod 2)
  int32_t Kind;     // 0 draw, 1 blend, 2 blend mode
  int32_t BldIdx;
  const TBlendingEngine* Engine;
  uint8_t Alpha;
  const uint32_t* Colors;   // bitmap order
  const int32_t* Opacity;   // 0..255
  const uint32_t* RowSeeds; // one per row of Clip when RandomStep
};

// First and Last count from Clip.Top, with Last excluded. Bands touch separate rows, so they need
// no lock for the pixels.
void RenderRows(const TRenderJob& J, int32_t First, int32_t Last) {
  const auto& D = PrismaDitherMatrix();
  for (int32_t y = J.Clip.Top + First; y < J.Clip.Top + Last; ++y) {
    uint8_t* p = J.Origin + static_cast<ptrdiff_t>(y) * J.Pitch + static_cast<ptrdiff_t>(J.Clip.Left) * J.Bpp;
    TRowRandom rnd{J.RowSeeds ? J.RowSeeds[y - J.Clip.Top] : 0u};
    const double w = y - J.y1;
    for (int32_t x = J.Clip.Left; x < J.Clip.Right; ++x, p += J.Bpp) {
      const int32_t idx = J.Geometry->Index(x - J.x1, w);
      uint32_t c;
      int32_t o;
      if (J.Dithered) {
        double d = 0;
        // With 2 keys StepBase is 4.2 and d becomes 4.2, 5.2 or 6.2; with 5 keys it is -1 and the
        // lower bound holds d at 1. Without RandomStep d stays 0, next equals idx, and the pixel
        // comes out as if undithered.
        if (J.RandomStep) d = std::max(1.0, rnd.Next3() + J.StepBase);
        const int32_t next = std::min(static_cast<int32_t>(std::nearbyint(idx + d * 256 / 255)), 255);
        // The pattern is tied to absolute coordinates, so it does not shift when only the clip
        // rectangle changes.
        const int32_t t = D[static_cast<size_t>((x & 15) * 16 + (y & 15))];
        // Mixes the two indexes, not the two colours, and the result stays between idx and next.
        // For idx = 100, next = 104 and t = 51 it is 26316 / 255, cut to 103.
        c = J.Colors[(idx * t + next * (255 - t)) / 255];
        // Opacity is not mixed: the threshold picks one of the two table values whole.
        o = t < J.Opacity[idx] ? J.Opacity[next] : J.Opacity[idx];
      } else {
        c = J.Colors[idx];
        o = J.Opacity[idx];
      }
      const int32_t cb = c & 255, cg = (c >> 8) & 255, cr = (c >> 16) & 255;
      switch (J.Kind) {
        case 0:
          p[0] = static_cast<uint8_t>(cb);
          p[1] = static_cast<uint8_t>(cg);
          p[2] = static_cast<uint8_t>(cr);
          if (J.Bpp == 4) p[3] = J.Alpha;
          break;
        case 1:
          // Moves the channel towards the gradient by o / 255: 100 towards 200 at o = 128 adds
          // 12800 / 255 = 50 and gives 150. The ends are exact, with 0 leaving the pixel and 255
          // replacing it.
          p[0] = static_cast<uint8_t>(p[0] + o * (cb - p[0]) / 255);
          p[1] = static_cast<uint8_t>(p[1] + o * (cg - p[1]) / 255);
          p[2] = static_cast<uint8_t>(p[2] + o * (cr - p[2]) / 255);
          if (J.Bpp == 4) p[3] = static_cast<uint8_t>(p[3] + o * (J.Alpha - p[3]) / 255);
          break;
        default:
          // The engine's arguments run red, green, blue, while memory holds blue first, hence p[2]
          // before p[0].
          J.Engine->BlendPixels(J.BldIdx, o, static_cast<uint8_t>(cr), static_cast<uint8_t>(cg), static_cast<uint8_t>(cb),
                                p[2], p[1], p[0], p[2], p[1], p[0], 127);
          if (J.Bpp == 4) p[3] = static_cast<uint8_t>(p[3] + o * (J.Alpha - p[3]) / 255);
          break;
      }
    }
  }
}

}  // namespace

void TPrismaCustomColorGradient::Render(int32_t Bpp, TRenderKind Kind, int32_t BldIdx, bool Dithered, const TRenderTarget& T,
                                        TPoint Point1, TPoint Point2, TPrismaColorGradientStyle Style,
                                        TPrismaColorGradientOptions Options, int32_t Iterations, uint8_t Alpha,
                                        const TPrismaColorArray* GivenColors) const {
  const TRect& R = T.ClipRect;
  if (R.Right <= R.Left || R.Bottom <= R.Top || !T.Origin) return;
  TPrismaColorArray colors(256);
  // A given table replaces the colours only and needs 256 entries, since the pixel loop reads up
  // to index 255. Opacities are still computed from the gradient.
  if (GivenColors)
    colors = *GivenColors;
  else
    FColor->GetColors(colors, Options, Iterations, true);
  TPrismaOpacityArray opacity(256);
  FOpacity->GetOpacities(opacity, Options, Iterations, 255);
  TRenderJob J{};
  J.Origin = T.Origin;
  J.Pitch = T.Pitch;
  J.Bpp = Bpp;
  J.Clip = R;
  J.x1 = Point1.X;
  J.y1 = Point1.Y;
  double dx = static_cast<double>(Point2.X) - Point1.X, dy = static_cast<double>(Point2.Y) - Point1.Y;
  // Coinciding points would make len zero. A line one pixel long pointing down keeps the divisors
  // valid.
  if (dx == 0 && dy == 0) dy = 1;
  const TStyleGeometry geometry((Style >= 0 && Style < PrismaGradientStyleCount) ? Style : pgsLinear, dx, dy);
  J.Geometry = &geometry;
  J.Dithered = Dithered;
  const int32_t n = FColor->Keys().Count();
  J.RandomStep = Dithered && FColor->FFrequency == 1;
  J.StepBase = 7 - 1.4 * n - (n % 2);
  J.Kind = Kind == rkDraw ? 0 : Kind == rkBlend ? 1 : 2;
  J.Alpha = Alpha;
  J.Colors = colors.data();
  J.Opacity = opacity.data();
  std::unique_ptr<TBlendingEngine> engine;
  if (Kind == rkCustom) {
    J.BldIdx = (BldIdx >= 0 && BldIdx < BlendModeCount) ? BldIdx : 0;
    engine = std::make_unique<TBlendingEngine>(255, J.BldIdx);
    J.Engine = engine.get();
  }
  const int32_t rows = R.Bottom - R.Top;
  std::vector<uint32_t> seeds;
  if (J.RandomStep) {
    // Each row's steps are drawn from its place in the picture, not from the program's generator:
    // the same rows dithered twice (a preview, then Apply) come out the same.
    seeds.resize(static_cast<size_t>(rows));
    // Seeds depend on the absolute row, so a clip that starts lower keeps the steps of its rows.
    // Steps are drawn from Clip.Left onwards, so a different left edge does shift them.
    for (int32_t i = 0; i < rows; ++i) {
      uint32_t h = static_cast<uint32_t>(R.Top + i) * 0x9E3779B9u + 0x7F4A7C15u;
      h ^= h >> 16;
      h *= 0x85EBCA6Bu;
      h ^= h >> 13;
      seeds[static_cast<size_t>(i)] = h & 0x7FFFFFFFu;
    }
    J.RowSeeds = seeds.data();
  }
  // Dissolve draws from the shared generator itself: one thread only.
  const bool parallel = ParallelRendering && !(Kind == rkCustom && J.BldIdx == 30);
  // The job, tables, seeds and engine live in this call, so ParallelRows must finish its rows
  // before it returns.
  if (parallel)
    ParallelRows(rows, 16, [&](int32_t f, int32_t l) { RenderRows(J, f, l); });
  else
    RenderRows(J, 0, rows);
}

// Stamps out the 32-bit entry points that need no blend mode. They pass ClipRect on as it is,
// without the bounds check RenderBitmap makes, so the caller must keep it inside the target.
#define PRISMA_RENDER32(Name, Kind, Dith)                                                                          \
  void TPrismaCustomColorGradient::Name(const TRenderTarget& T, TPoint P1, TPoint P2, TPrismaColorGradientStyle S, \
                                        TPrismaColorGradientOptions O, int32_t I, uint8_t A) const {               \
    Render(4, Kind, 0, Dith, T, P1, P2, S, O, I, A, nullptr);                                                         \
  }
PRISMA_RENDER32(Draw32, rkDraw, false)
PRISMA_RENDER32(DrawDithered32, rkDraw, true)
PRISMA_RENDER32(Blend32, rkBlend, false)
PRISMA_RENDER32(BlendDithered32, rkBlend, true)
#undef PRISMA_RENDER32

void TPrismaCustomColorGradient::Blend32_Custom(int32_t BldIdx, const TRenderTarget& T, TPoint P1, TPoint P2,
                                                TPrismaColorGradientStyle S, TPrismaColorGradientOptions O, int32_t I,
                                                uint8_t A) const {
  Render(4, rkCustom, BldIdx, false, T, P1, P2, S, O, I, A, nullptr);
}

void TPrismaCustomColorGradient::BlendDithered32_Custom(int32_t BldIdx, const TRenderTarget& T, TPoint P1, TPoint P2,
                                                        TPrismaColorGradientStyle S, TPrismaColorGradientOptions O,
                                                        int32_t I, uint8_t A) const {
  Render(4, rkCustom, BldIdx, true, T, P1, P2, S, O, I, A, nullptr);
}

namespace {

TPrismaColorArray GrayscaleTable(const TPrismaColorGradientOpacity& Op, TColor Transparent, TColor Opaque,
                                 TPrismaColorGradientOptions Options, int32_t Iterations) {
  TPrismaOpacityArray o(256);
  // Opacities are asked for on a scale of 65025 = 255 * 255, finer than the 0 to 255 of normal
  // rendering. From channel 0 to 255, an opacity of 32512 gives 127.
  Op.GetOpacities(o, Options, Iterations, 65025);
  TPrismaColorArray c(256);
  const uint32_t t = static_cast<uint32_t>(ColorToRGB(Transparent)), q = static_cast<uint32_t>(ColorToRGB(Opaque));
  for (size_t i = 0; i < 256; ++i) {
    uint32_t v = 0;
    for (int32_t sh = 0; sh <= 16; sh += 8) {
      const int64_t a = (t >> sh) & 255, b = (q >> sh) & 255;
      v |= (static_cast<uint32_t>(a + (b - a) * o[i] / 65025) & 255u) << sh;
    }
    // TColor keeps red in the low byte, while the render table expects blue there.
    c[i] = SwapRedBlue(v);
  }
  return c;
}

}  // namespace

void TPrismaCustomColorGradient::GrayscaleOpacity32(TColor TransparentColor, TColor OpaqueColor, const TRenderTarget& T,
                                                    TPoint P1, TPoint P2, TPrismaColorGradientStyle S, bool Dithered,
                                                    TPrismaColorGradientOptions O, int32_t I) const {
  const TPrismaColorArray c = GrayscaleTable(*FOpacity, TransparentColor, OpaqueColor, O, I);
  // rkDraw writes the table's colours and ignores opacity, which the table already expresses as
  // shades. The alpha byte is written as 0.
  Render(4, rkDraw, 0, Dithered, T, P1, P2, S, O, I, 0, &c);
}

void TPrismaCustomColorGradient::RenderBitmap(TRenderKind Kind, int32_t BldIdx, TBitmap& Bitmap, TRect ClipRect,
                                              TPoint P1, TPoint P2, TPrismaColorGradientStyle S, bool Dithered,
                                              TPrismaColorGradientOptions O, int32_t I,
                                              const TPrismaColorArray* Colors) const {
  // Pixel formats other than 24 and 32 bits are left untouched, without an error.
  const int32_t bpp = Bitmap.PixelFormat() == pf32bit ? 4 : Bitmap.PixelFormat() == pf24bit ? 3 : 0;
  if (bpp == 0) return;
  // Cutting the rectangle to the bitmap keeps the row writes in bounds. The two points are not
  // moved, so clipping never changes the colour of a remaining pixel in an undithered picture.
  ClipRect.Left = std::max(ClipRect.Left, 0);
  ClipRect.Top = std::max(ClipRect.Top, 0);
  ClipRect.Right = std::min(ClipRect.Right, Bitmap.Width());
  ClipRect.Bottom = std::min(ClipRect.Bottom, Bitmap.Height());
  if (ClipRect.Right <= ClipRect.Left || ClipRect.Bottom <= ClipRect.Top) return;
  // Rows are reached as row 0 plus y * RowBytes, so RowBytes must be the signed step from one row
  // to the next.
  const TRenderTarget T{static_cast<uint8_t*>(Bitmap.ScanLine(0)), Bitmap.RowBytes(), ClipRect};
  Render(bpp, Kind, BldIdx, Dithered, T, P1, P2, S, O, I, 0, Colors);
  Bitmap.Changed();
}

void TPrismaCustomColorGradient::Draw(TBitmap& B, TRect C, TPoint P1, TPoint P2, TPrismaColorGradientStyle S, bool D,
                                      TPrismaColorGradientOptions O, int32_t I) const {
  RenderBitmap(rkDraw, 0, B, C, P1, P2, S, D, O, I, nullptr);
}

void TPrismaCustomColorGradient::Blend(TBitmap& B, TRect C, TPoint P1, TPoint P2, TPrismaColorGradientStyle S, bool D,
                                       TPrismaColorGradientOptions O, int32_t I) const {
  RenderBitmap(rkBlend, 0, B, C, P1, P2, S, D, O, I, nullptr);
}

void TPrismaCustomColorGradient::Blend_Custom(int32_t BldIdx, TBitmap& B, TRect C, TPoint P1, TPoint P2,
                                              TPrismaColorGradientStyle S, bool D, TPrismaColorGradientOptions O,
                                              int32_t I) const {
  RenderBitmap(rkCustom, BldIdx, B, C, P1, P2, S, D, O, I, nullptr);
}

void TPrismaCustomColorGradient::GrayscaleOpacity(TColor TransparentColor, TColor OpaqueColor, TBitmap& B, TRect C,
                                                  TPoint P1, TPoint P2, TPrismaColorGradientStyle S, bool D,
                                                  TPrismaColorGradientOptions O, int32_t I) const {
  // The table is built before the bitmap checks, so its cost is paid even when RenderBitmap draws
  // nothing.
  const TPrismaColorArray c = GrayscaleTable(*FOpacity, TransparentColor, OpaqueColor, O, I);
  RenderBitmap(rkDraw, 0, B, C, P1, P2, S, D, O, I, &c);
}
