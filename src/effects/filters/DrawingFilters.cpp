/*
 * Turns pictures into patterned drawings by comparing local darkness with patterns fixed by pixel
 * position. Stipple and scribble first blur the input into a buffer of their own and copy the
 * input to the output, then decide each mark from the buffer alone, so both may be given one
 * picture as input and output. The half-tone has no such buffer and rewrites its picture cell by
 * cell. Loops over channels stop at three, which leaves a fourth byte as it was.
 */
#include "DrawingFilters.h"

#include <cmath>
#include <vector>

#include "GaussianFilter.h"

namespace {

// A threshold in 0..255 spread evenly over a 16 x 16 tile (a Bayer matrix).
uint8_t Spread(int32_t x, int32_t y) {
  // The lowest position bits land in the highest result bits, so neighbours differ most: (0,0)
  // gives 0, (1,0) 128, (0,1) 192 and (1,1) 64. Each of the 256 positions in a tile gets its own
  // value.
  uint32_t v = 0;
  uint32_t xi = static_cast<uint32_t>(x) & 15u, yi = static_cast<uint32_t>(y) & 15u;
  for (int32_t bit = 0; bit < 4; ++bit) {
    const uint32_t xb = (xi >> bit) & 1u, yb = (yi >> bit) & 1u;
    v |= ((xb ^ yb) << (7 - 2 * bit)) | (yb << (6 - 2 * bit));
  }
  return static_cast<uint8_t>(v);
}

// Weights follow the B, G, R byte order and add up to 1000; the 500 rounds to nearest.
int32_t Brightness(const uint8_t* p, int32_t b) {
  return b < 3 ? p[0] : (p[0] * 114 + p[1] * 587 + p[2] * 299 + 500) / 1000;
}

}  // namespace

void FLT_Stipple(const TFilterImage& In, const TFilterImage& Out, uint32_t BrushSize, uint32_t Filter, uint32_t Mode) {
  if (In.Empty()) return;
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel, nc = std::min(b, 3);
  const size_t rowBytes = static_cast<size_t>(W) * b;
  std::vector<uint8_t> soft(rowBytes * H);
  const TFilterImage S{soft.data(), W, H, b, static_cast<ptrdiff_t>(rowBytes)};
  FLT_GaussianBlurImage(In, S, Filter / 2.0, 15);
  FLT_CopyImage(In, Out);
  const int32_t cell = static_cast<int32_t>(std::clamp<uint32_t>(BrushSize, 1, 64));
  for (int32_t cy = 0; cy < H; cy += cell)
    for (int32_t cx = 0; cx < W; cx += cell) {
      // Cells at the right and bottom edges are cut short, so the means divide by the counted n,
      // not by cell * cell.
      const int32_t ex = std::min(W, cx + cell), ey = std::min(H, cy + cell);
      int64_t sum[3] = {0, 0, 0}, dark = 0, n = 0;
      for (int32_t y = cy; y < ey; ++y)
        for (int32_t x = cx; x < ex; ++x) {
          const uint8_t* p = S.Row(y) + x * b;
          dark += 255 - Brightness(p, b);
          for (int32_t c = 0; c < nc; ++c) sum[c] += p[c];
          ++n;
        }
      // The comparison is strict, so a pure white cell (mean darkness 0) gets no dot even where
      // the threshold is 0.
      const bool dot = dark / n > Spread(cx / cell, cy / cell);
      uint8_t ink[3] = {255, 255, 255};
      if (dot)
        for (int32_t c = 0; c < nc; ++c) ink[c] = Mode == 0 ? 0 : static_cast<uint8_t>(sum[c] / n);
      for (int32_t y = cy; y < ey; ++y)
        for (int32_t x = cx; x < ex; ++x)
          for (int32_t c = 0; c < nc; ++c) Out.Row(y)[x * b + c] = ink[c];
    }
}

void FLT_HalftoneImage(const TFilterImage& Img, uint32_t MaxDotSize, bool SmoothDots) {
  if (Img.Empty()) return;
  const int32_t W = Img.Width, H = Img.Height, b = Img.BytesPerPixel, nc = std::min(b, 3);
  const int32_t cell = static_cast<int32_t>(std::clamp<uint32_t>(MaxDotSize, 1, 256));
  for (int32_t cy = 0; cy < H; cy += cell)
    for (int32_t cx = 0; cx < W; cx += cell) {
      const int32_t ex = std::min(W, cx + cell), ey = std::min(H, cy + cell);
      const double mx = (cx + ex - 1) / 2.0, my = (cy + ey - 1) / 2.0;
      const double area = static_cast<double>(ex - cx) * (ey - cy);
      for (int32_t c = 0; c < nc; ++c) {
        // The ink of the whole cell is summed before any of its pixels is overwritten, as the
        // picture is also the output. An 8 x 8 cell of value 204 has mean ink 51, a fifth of its
        // area, so r = sqrt(12.8 / pi), about 2.02.
        int64_t ink = 0;
        for (int32_t y = cy; y < ey; ++y)
          for (int32_t x = cx; x < ex; ++x) ink += 255 - Img.Row(y)[x * b + c];
        // A dot covering the mean ink: pi r^2 = area * ink / 255.
        const double r = std::sqrt(area * (ink / area / 255.0) / M_PI);
        for (int32_t y = cy; y < ey; ++y)
          for (int32_t x = cx; x < ex; ++x) {
            const double d = std::hypot(x - mx, y - my);
            // The smooth rim is a ramp one pixel wide: a pixel centre exactly r away is half
            // covered and becomes 128.
            const double cover = SmoothDots ? std::clamp(r - d + 0.5, 0.0, 1.0) : (d <= r ? 1.0 : 0.0);
            Img.Row(y)[x * b + c] = FLT_ClampRound(255.0 * (1.0 - cover));
          }
      }
    }
}

void FLT_Scribble(const TFilterImage& In, const TFilterImage& Out, uint32_t Mode, uint32_t FilterFirst, uint32_t Dark) {
  if (In.Empty()) return;
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel, nc = std::min(b, 3);
  const size_t rowBytes = static_cast<size_t>(W) * b;
  std::vector<uint8_t> soft(rowBytes * H);
  const TFilterImage S{soft.data(), W, H, b, static_cast<ptrdiff_t>(rowBytes)};
  FLT_GaussianBlurImage(In, S, FilterFirst != 0 ? 1.0 : 0.0, 15);
  FLT_CopyImage(In, Out);
  const int32_t extra = static_cast<int32_t>(std::min<uint32_t>(Dark, 255));
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* s = S.Row(y);
    uint8_t* d = Out.Row(y);
    for (int32_t x = 0; x < W; ++x, s += b) {
      const int32_t g = Brightness(s, b);
      int32_t lines = 0;
      if (g < 224 && (x + y) % 6 == 0) ++lines;
      if (g < 144 && ((x - y) % 6 + 6) % 6 == 0) ++lines;
      if (g < 64 && y % 4 == 0) ++lines;
      // With g = 100 and Dark 0, a pixel on one line gets 77 + 64 = 141 ink, and one where two
      // lines cross gets 205.
      const int32_t ink = lines == 0 ? 0 : std::min(255, (255 - g) / 2 + 64 * lines + extra);
      for (int32_t c = 0; c < nc; ++c) {
        // Tinted paper keeps a third of the pixel's own ink: a byte of 90 gives base 200. Scaling
        // ink by base keeps the result within 0..base.
        const int32_t base = Mode == 0 ? 255 : 255 - (255 - s[c]) / 3;
        d[x * b + c] = FLT_Clamp(base - ink * base / 255);
      }
    }
  }
}
