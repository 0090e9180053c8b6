/*
 * Applies the current edit mode to the pixels of 24-bit pictures. EditMode_ApplyToRect picks the
 * route: kernel modes go to a threaded 3 x 3 convolution, texture mode tiles a freshly prepared
 * texture, the two gradient modes are handed to CurrentGradient, and the rest goes pixel by pixel
 * through PaintPixel_ByMode. The settings live in globals that the user interface changes.
 * PaintPixel_CurrentSettings copies them once before a pixel loop, so that one area is painted
 * with one set of colours and blend modes. The edit strength in percent becomes an opacity of
 * 0..255 on the way.
 */
#include "Zarvo_Editor_PaintPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Zarvo_Editor_ColorSelect.h"
#include "Zarvo_Editor_Startup.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "Zarvo_Editor_LayerBlend.h"
#include "Zarvo_Editor_Textures.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/processing/PxParallel.h"

tzarvo_editmode CurrentEditMode = emColor;
TColor PaintColor = clBlack;
int32_t PaintBlendMode = 0;
int32_t CloneBlendMode = 0;
TColor RedEyeColor = clBlack;
int32_t EditStrength = 100;
int32_t Texture_PreparedWidth = 0, Texture_PreparedHeight = 0;

namespace {

// Halves go to the even neighbour in the default rounding mode. Rounding matters for the strength:
// 100 * 2.55 comes out just below 255 in double arithmetic, so truncation would give 254 instead
// of full opacity.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Cyan, magenta and yellow with the common part taken out as black.
void RGBToCMYK(uint8_t R, uint8_t G, uint8_t B, int32_t& C, int32_t& M, int32_t& Y, int32_t& K) {
  // For 200, 100, 50 the complements are 55, 155, 205, so K is 55 and C, M, Y become 0, 100, 150.
  // At least one of the three is 0 afterwards.
  C = 255 - R;
  M = 255 - G;
  Y = 255 - B;
  K = std::min({C, M, Y});
  C -= K;
  M -= K;
  Y -= K;
}

void CMYKToRGB(int32_t C, int32_t M, int32_t Y, int32_t K, uint8_t& R, uint8_t& G, uint8_t& B) {
  // Ink and black may add up to more than 255 after an ink was raised; the sum is capped, so the
  // channel ends at 0.
  R = ClampByte(255 - std::min(255, C + K));
  G = ClampByte(255 - std::min(255, M + K));
  B = ClampByte(255 - std::min(255, Y + K));
}

}  // namespace

TPaintPixelSettings PaintPixel_CurrentSettings() {
  // Without a texture library the texture blend mode is 0, and without a gradient the snapshot is
  // null, which makes emGradientReplace leave pixels as they are. The edit mode and strength are
  // not part of the copy: callers pass them as Mode and Opacity.
  return TPaintPixelSettings{PaintColor,  PaintBlendMode, CloneBlendMode, TexturesShell ? TexturesShell->Texture_BlendMode() : 0,
                             RedEyeColor, CurrentGradient ? CurrentGradient->Snapshot() : nullptr};
}

void PaintPixel_ByMode(uint8_t& R, uint8_t& G, uint8_t& B, int32_t Mode, int32_t Opacity, uint8_t sR, uint8_t sG,
                       uint8_t sB) {
  // Copies all settings again on every call, the shared gradient pointer included, so loops take
  // the overload with a ready copy.
  PaintPixel_ByMode(PaintPixel_CurrentSettings(), R, G, B, Mode, Opacity, sR, sG, sB);
}

void PaintPixel_ByMode(const TPaintPixelSettings& S, uint8_t& R, uint8_t& G, uint8_t& B, int32_t Mode,
                       int32_t Opacity, uint8_t sR, uint8_t sG, uint8_t sB) {
  const int32_t op = Opacity;
  auto blend = [&](int32_t bm, uint8_t fr, uint8_t fg, uint8_t fb) {
    // R, G and B serve both as the pixel painted over and as the place for the result.
    BlendEngine_Get().BlendPixels(bm, op, fr, fg, fb, R, G, B, R, G, B, 127);
  };
  // The functions given to this capture their inputs by value, so writing R first does not alter
  // what G and B are computed from.
  auto each = [&](auto f) {
    R = f(R);
    G = f(G);
    B = f(B);
  };
  switch (Mode) {
    case emColor: return blend(S.PaintBlendMode, GetRValue(S.PaintColor), GetGValue(S.PaintColor), GetBValue(S.PaintColor));
    case emTexture: return blend(S.TextureBlendMode, sR, sG, sB);
    case emClone: return blend(S.CloneBlendMode, sR, sG, sB);
    case emRedeye: {
      // A weighted brightness, taken before the channels are overwritten, replaces the pixel's own
      // colour, and the chosen colour then tints it. A red 200, 40, 40 gives 65; a colour channel
      // of 0 turns that into 16 and one of 255 into 113. Opacity plays no part in this mode.
      const int32_t y = (16 * R + 66 * G + 18 * B) / 100;
      auto ch = [y](int32_t c) { return ClampByte((y * (y + c - y * c / 255) + (255 - y) * (y * c / 255)) / 255); };
      R = ch(GetRValue(S.RedEyeColor));
      G = ch(GetGValue(S.RedEyeColor));
      B = ch(GetBValue(S.RedEyeColor));
      return;
    }
    // A curve that leaves 0 and 255 where they are and moves the middle tones furthest: with op
    // 255 a value of 100 becomes 221, with op 127 it becomes 160.
    case emBrightness: return each([op](int32_t v) { return ClampByte((v * op * (510 - 2 * v) / 255 + 255 * v) / 255); });
    case emSaturation: {
      // Each channel moves away from the mean of the three, so a grey pixel stays grey. With op
      // 50, the pixel 200, 100, 60 has mean 120 and becomes 240, 90, 30.
      const int32_t m = Rnd((R + G + B) / 3.0);
      return each([op, m](int32_t v) { return ClampByte(Rnd(v + op * (v - m) / 100.0)); });
    }
    // Values move away from 127 by op percent of their distance: with op 100, 150 becomes 173 and
    // 100 becomes 73. At full strength op is 255, which is 2.55 times the distance.
    case emContrast: return each([op](int32_t v) { return ClampByte(Rnd(v + op * (v - 127) / 100.0)); });
    case emRed: R = ClampByte(R + op); return;
    case emGreen: G = ClampByte(G + op); return;
    case emBlue: B = ClampByte(B + op); return;
    case emCyan:
    case emMagenta:
    case emYellow: {
      int32_t c, m, y, k;
      RGBToCMYK(R, G, B, c, m, y, k);
      // A reference, so the change lands in c, m or y before the conversion back. K stays as it
      // was: adding 100 cyan to 200, 100, 50 gives 100, 100, 50, and only red moves.
      int32_t& t = Mode == emCyan ? c : Mode == emMagenta ? m : y;
      t = std::clamp(t + op, 0, 255);
      CMYKToRGB(c, m, y, k, R, G, B);
      return;
    }
    case emGradientReplace: {
      if (!S.Gradient) return;
      // The mean of the channels picks the table entry, dark pixels from its start and bright ones
      // from its end; 30, 60, 90 takes entry 60.
      const auto& c = S.Gradient->Array[static_cast<size_t>(std::clamp(Rnd((R + G + B) / 3.0), 0, 255))].Color;
      return blend(S.Gradient->Blendtype, c.rgbtRed, c.rgbtGreen, c.rgbtBlue);
    }
    // Kernel modes and the local and global gradient modes need more than one pixel, so they fall
    // through here and change nothing.
    default: return;
  }
}

// Note the argument order: bottom comes before right, here as in EditMode_ApplyToRect. Both are
// plain integers, so a swap compiles silently. Texture and clone modes get white as their source
// colour on this route.
void EditMode_ApplyPerPixel(TBitmap& Picture, int32_t left, int32_t top, bool UseMask, int32_t bottom, int32_t right) {
  if (Picture.PixelFormat() != pf24bit) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, Picture.Width());
  bottom = std::min(bottom, Picture.Height());
  const TPaintPixelSettings S = PaintPixel_CurrentSettings();
  const int32_t op = Rnd(EditStrength * 2.55);
  for (int32_t y = top; y < bottom; ++y) {
    auto* row = static_cast<uint8_t*>(Picture.ScanLine(y));
    for (int32_t x = left; x < right; ++x) {
      // The mask is read in picture coordinates, not relative to the rectangle.
      if (UseMask && BEMask_ValueAt(x, y) == 0) continue;
      uint8_t* p = row + static_cast<ptrdiff_t>(x) * 3;
      // Pixels are stored blue, green, red, hence the reversed indices.
      PaintPixel_ByMode(S, p[2], p[1], p[0], CurrentEditMode, op, 255, 255, 255);
    }
  }
}

namespace {

// One row of kernel K, its divisor known to the compiler (a shift for 8). With 3 bytes a pixel
// every byte is a colour byte, so the row is one run of bytes with taps 3 apart, which the
// compiler turns into vector code; with 4 the fourth byte of each pixel is left alone.
template <int32_t K>
void ConvolveRowK(const uint8_t* Above, const uint8_t* Row, const uint8_t* Below, int32_t Bpp, uint8_t* Dst,
                  int32_t Count) {
  constexpr const int32_t* k = EditMode_Kernels[K];
  constexpr int32_t div = EditMode_KernelDivisors[K];
  auto tap = [](const uint8_t* a, const uint8_t* r, const uint8_t* b, ptrdiff_t i, ptrdiff_t step) {
    // A flat area keeps its value under kernel 0: (16 * 100 - 8 * 100) / 8 is 100. A centre of 110
    // among 100s becomes 960 / 8 = 120, and a centre of 0 gives -100, which the clamp turns into
    // 0.
    const int32_t sum = k[0] * a[i - step] + k[1] * a[i] + k[2] * a[i + step] + k[3] * r[i - step] + k[4] * r[i] +
                        k[5] * r[i + step] + k[6] * b[i - step] + k[7] * b[i] + k[8] * b[i + step];
    return static_cast<uint8_t>(std::clamp(sum / div, 0, 255));
  };
  if (Bpp == 3) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(Count) * 3;
    for (ptrdiff_t i = 0; i < n; ++i) Dst[i] = tap(Above, Row, Below, i, 3);
    return;
  }
  for (int32_t x = 0; x < Count; ++x)
    for (int32_t ch = 0; ch < 3; ++ch) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(x) * Bpp + ch;
      Dst[i] = tap(Above, Row, Below, i, Bpp);
    }
}

using TConvolveRow = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, uint8_t*, int32_t);
// Indexed by kernel number, so the order must match EditMode_Kernels.
constexpr TConvolveRow kConvolveRows[6] = {ConvolveRowK<0>, ConvolveRowK<1>, ConvolveRowK<2>,
                                           ConvolveRowK<3>, ConvolveRowK<4>, ConvolveRowK<5>};

}  // namespace

void EditMode_ConvolveRow(const uint8_t* Above, const uint8_t* Row, const uint8_t* Below, int32_t Bpp, uint8_t* Dst,
                          int32_t Count, int32_t k) {
  // An unknown kernel or an empty row leaves Dst untouched. Dst must not overlap the source rows,
  // since each pixel still needs the unchanged value to its left.
  if (k < 0 || k >= 6 || Count <= 0) return;
  kConvolveRows[k](Above, Row, Below, Bpp, Dst, Count);
}

namespace {

// The rectangle's outermost rows and columns keep their values. Rows are convolved in place, top
// down, in bands over the thread pool: a band keeps the original of the row above the one it
// writes in a small ring, and the rows on either side of each band boundary are saved before any
// band starts, so every row reads the picture as it was.
void Convolve3x3(TBitmap& P, int32_t left, int32_t top, int32_t bottom, int32_t right, int32_t k) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, P.Width());
  bottom = std::min(bottom, P.Height());
  // Anything narrower or lower than 3 has no inner pixel; a 3 x 3 rectangle changes just its
  // centre.
  if (right - left < 3 || bottom - top < 3) return;
  const int32_t w = right - left;
  const size_t span = static_cast<size_t>(w) * 3;
  std::vector<uint8_t*> rows(static_cast<size_t>(bottom - top));
  // The row pointers are collected before the bands start, so the band code works on them without
  // calling the bitmap.
  for (int32_t y = top; y < bottom; ++y) rows[static_cast<size_t>(y - top)] = static_cast<uint8_t*>(P.ScanLine(y)) + left * 3;
  const int32_t first = 1, last = bottom - top - 1;  // rows written, relative to top
  const int32_t count = last - first;
  // Capped at the number of rows, so that no band is empty.
  const int32_t workers = std::min(PxWorkersFor(int64_t{w} * count, 1 << 16), count);
  // Eight rows from row 1 on with 3 workers start at 1, 3 and 6, and index 3 gives the end, 9. The
  // product is 64-bit to avoid overflow.
  auto bandStart = [&](int32_t i) { return first + static_cast<int32_t>(int64_t{count} * i / workers); };
  // Originals of each band's first row above it and of the row just below it.
  std::vector<uint8_t> edges(static_cast<size_t>(workers) * 2 * span);
  for (int32_t i = 0; i < workers; ++i) {
    // For the band of rows 3..5 these are rows 2 and 6, which the neighbouring bands will
    // overwrite at an unknown moment. At the outer ends they are the rectangle's untouched first
    // and last rows.
    std::memcpy(&edges[(2 * static_cast<size_t>(i)) * span], rows[static_cast<size_t>(bandStart(i) - 1)], span);
    std::memcpy(&edges[(2 * static_cast<size_t>(i) + 1) * span], rows[static_cast<size_t>(bandStart(i + 1))], span);
  }
  const TConvolveRow row = kConvolveRows[k];
  PxRunBands(
      workers, bandStart,
      [&](int32_t band, int32_t from, int32_t to) {
        // ring[0]: original of the row above; ring[1]: original of the row being written.
        std::vector<uint8_t> ring(2 * span);
        uint8_t* above = ring.data();
        uint8_t* here = ring.data() + span;
        std::memcpy(above, &edges[(2 * static_cast<size_t>(band)) * span], span);
        const uint8_t* belowEdge = &edges[(2 * static_cast<size_t>(band) + 1) * span];
        for (int32_t y = from; y < to; ++y) {
          uint8_t* d = rows[static_cast<size_t>(y)];
          std::memcpy(here, d, span);
          // The row below is still original because the band runs downwards; past its last row it
          // belongs to the next band, so the saved copy is used.
          const uint8_t* below = y + 1 == to ? belowEdge : rows[static_cast<size_t>(y + 1)];
          row(above + 3, here + 3, below + 3, 3, d + 3, w - 2);
          // The saved original of this row becomes the row above for the next one.
          std::swap(above, here);
        }
      },
      {});
}

}  // namespace

void EditMode_ApplyToRect(TBitmap& Picture, int32_t left, int32_t top, int32_t bottom, int32_t right) {
  if (Picture.PixelFormat() != pf24bit) return;
  const int32_t mode = CurrentEditMode;
  // The kernel number is the distance from emSharpen, so the enum values up to emEmbossRight must
  // stay consecutive and in kernel order.
  if (mode >= emSharpen && mode <= emEmbossRight) return Convolve3x3(Picture, left, top, bottom, right, mode - emSharpen);
  if (mode == emTexture) {
    TBitmap tex;
    // The library is tested first because the arguments are read from it. With no texture the
    // picture stays unchanged.
    if (!TexturesShell || !Texture_PrepareBitmap(tex, TexturesShell->Texture_Inverted(), TexturesShell->Texture_Colored()))
      return;
    // The texture is tiled from the picture's corner.
    const TPaintPixelSettings S = PaintPixel_CurrentSettings();
    const int32_t op = Rnd(EditStrength * 2.55);
    const int32_t tbpp = tex.PixelFormat() == pf32bit ? 4 : 3;
    for (int32_t y = std::max(top, 0); y < std::min(bottom, Picture.Height()); ++y) {
      auto* row = static_cast<uint8_t*>(Picture.ScanLine(y));
      const auto* trow = static_cast<const uint8_t*>(tex.ScanLine(y % tex.Height()));
      for (int32_t x = std::max(left, 0); x < std::min(right, Picture.Width()); ++x) {
        uint8_t* p = row + static_cast<ptrdiff_t>(x) * 3;
        // With a texture 64 wide, column 70 reads texture column 6. Since the position comes from
        // the picture and not the rectangle, areas painted separately join without a seam.
        const uint8_t* t = trow + static_cast<ptrdiff_t>(x % tex.Width()) * tbpp;
        PaintPixel_ByMode(S, p[2], p[1], p[0], emTexture, op, t[2], t[1], t[0]);
      }
    }
    return;
  }
  if (mode == emLocalGradient || mode == emGlobalGradient) {
    if (!CurrentGradient) return;
    const TRect rect{left, top, right, bottom};
    // The area sets what the gradient spans, while rect stays the part to be painted in both
    // modes.
    const TRect area = mode == emLocalGradient ? rect : TRect{0, 0, Picture.Width(), Picture.Height()};
    CurrentGradient->BlendToBMP(Picture, rect, area, true, 0, 1);
    return;
  }
  EditMode_ApplyPerPixel(Picture, left, top, false, bottom, right);
}

bool Texture_PrepareBitmap(TBitmap& Picture, bool Inverted, bool Coloured) {
  const TBitmap* src = TexturesShell ? TexturesShell->Texture_BMP() : nullptr;
  if (!src || src->Width() <= 0 || src->Height() <= 0) return false;
  Picture.Assign(*src);
  // The loop below steps 3 bytes a pixel, so the format has to be settled first.
  if (Picture.PixelFormat() != pf24bit) Picture.SetPixelFormat(pf24bit);
  const TColor c = TexturesShell->Texture_Color();
  for (int32_t y = 0; y < Picture.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(Picture.ScanLine(y));
    for (int32_t x = 0; x < Picture.Width(); ++x, p += 3) {
      // Inversion comes before colouring, so the tint is applied to the inverted texture and is
      // not inverted itself.
      if (Inverted)
        for (int32_t ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint8_t>(255 - p[ch]);
      if (Coloured)
        BlendEngine_Get().BlendPixels(22, 255, GetRValue(c), GetGValue(c), GetBValue(c), p[2], p[1], p[0], p[2], p[1], p[0], 127);
    }
  }
  // Set on success only; after a false return they still describe the previous texture.
  Texture_PreparedWidth = Picture.Width();
  Texture_PreparedHeight = Picture.Height();
  return true;
}
