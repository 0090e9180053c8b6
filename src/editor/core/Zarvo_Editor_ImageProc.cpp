/*
 * Resizes, crops, warps and converts the editor's bitmaps, and moves alpha between a fourth byte,
 * a mask and a side-by-side picture. Several operations build a second bitmap and hand its pixels
 * back to the caller's object at the end, so the source stays readable while the result is
 * written. Pixel bytes run blue, green, red, then alpha. Scaling goes through Bitmap_Resample,
 * which picks a filtered stretch or the engine's nearest-pixel resize. Wrong formats throw where
 * ZL_REQUIRE guards a function, while the two side-by-side converters simply return.
 */
#include "Zarvo_Editor_ImageProc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Zarvo_Editor_Layers.h"
#include "Zarvo_Editor_Startup.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/ParallelRows.h"
#include "imaging/core/ResampleKernels.h"

namespace {

constexpr const char* UnitName = "Zarvo_Editor_ImageProcessing";

// The do/while wrapper makes the macro a single statement, so it can stand under an if without
// braces. __LINE__ expands where the macro is used, so the error carries the line of the failed
// check.
#define ZL_REQUIRE(cond) \
  do {                   \
    if (!(cond)) throw Zarvo_AssertionError(UnitName, __LINE__); \
  } while (0)

// Bytes per pixel of the formats the pixel loops here handle; 0 for any other.
int32_t BytesPerPixel(TPixelFormat F) {
  switch (F) {
    case pf8bit: return 1;
    case pf15bit:
    case pf16bit: return 2;
    case pf24bit: return 3;
    case pf32bit: return 4;
    default: return 0;
  }
}

// Rows are stepped by RowBytes rather than by width times pixel size, so padding at the end of a
// row is skipped. The product is taken in size_t so that a large bitmap does not overflow 32 bits.
// The row number is not checked here; callers keep it within the height.
uint8_t* Row(TBitmap& B, int32_t y) { return B.Bits() + static_cast<size_t>(y) * static_cast<size_t>(B.RowBytes()); }
const uint8_t* Row(const TBitmap& B, int32_t y) {
  return B.Bits() + static_cast<size_t>(y) * static_cast<size_t>(B.RowBytes());
}

// A new bitmap of the format and size (every byte 255 until written).
void MakeBitmap(TBitmap& B, TPixelFormat F, int32_t W, int32_t H) {
  // The bitmap is emptied first so that the format change has no old pixels to convert.
  B.SetSize(0, 0);
  B.SetPixelFormat(F);
  B.SetSize(W, H);
}

// With the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// ------------------------------------------------------------------ the engine operations

// The engine's nearest-pixel resize; before start-up has made the application-wide editor (or
// after it is freed) an editor of this call's own.
namespace {
void FastResize(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight) {
  if (BitmapEditor) {
    BitmapEditor->_FastResize(&Bitmap, NewWidth, NewHeight);
    return;
  }
  Tbitmapeditor editor;
  editor._FastResize(&Bitmap, NewWidth, NewHeight);
}
}  // namespace

// ------------------------------------------------------------------ sizing and geometry

void Bitmap_Resample(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, int32_t FilterIdx) {
  // An index outside 0 to 6, such as -1, is the way to ask for nearest-pixel scaling. Targets
  // under 3 pixels on either side take that path too, whatever filter was asked for.
  if (FilterIdx < 0 || FilterIdx > 6 || NewWidth < 3 || NewHeight < 3) {
    FastResize(Bitmap, NewWidth, NewHeight);
    return;
  }
  const TResampleFilter& f = ResampleFilters[static_cast<size_t>(FilterIdx)];
  // Only 8-, 24- and 32-bit bitmaps are stretched with a filter; another format keeps its size, so
  // callers convert first.
  switch (Bitmap.PixelFormat()) {
    case pf8bit: Stretch8bit(Bitmap, NewWidth, NewHeight, f.Support, f.Filter); break;
    case pf24bit: Stretch24bit(Bitmap, NewWidth, NewHeight, f.Support, f.Filter); break;
    case pf32bit: Stretch32bit(Bitmap, NewWidth, NewHeight, f.Support, f.Filter); break;
    default: break;
  }
}

// Scales a picture made of two halves side by side, each half to NewWidth x NewHeight, so the
// result is twice NewWidth wide. Scaling the halves separately keeps the filter from mixing pixels
// across the seam. For example, 200 x 100 scaled to 50 x 25 ends as 100 x 25. A 32-bit bitmap is
// scaled as one ordinary picture.
void Bitmap_ResampleDual(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, int32_t FilterIdx) {
  if (Bitmap.PixelFormat() == pf32bit) {
    Bitmap_Resample(Bitmap, NewWidth, NewHeight, FilterIdx);
    return;
  }
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
  const int32_t half = Bitmap.Width() / 2, h = Bitmap.Height();
  // The right half must be saved before SetWidth cuts it off below. An odd last column is dropped:
  // at width 101 the halves are columns 0 to 49 and 50 to 99.
  TBitmap right;
  MakeBitmap(right, pf24bit, half, h);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(Row(right, y), Row(std::as_const(Bitmap), y) + half * 3, static_cast<size_t>(half) * 3);
  Bitmap.SetWidth(half);
  Bitmap_Resample(Bitmap, NewWidth, NewHeight, FilterIdx);
  Bitmap_Resample(right, NewWidth, NewHeight, FilterIdx);
  // The width is read back from the scaled left half, and the copy below is limited to the smaller
  // of the two halves, so it stays inside both bitmaps. Widening relies on SetWidth keeping the
  // left half's pixels.
  const int32_t nw = Bitmap.Width();
  Bitmap.SetWidth(2 * nw);
  const int32_t rows = std::min(Bitmap.Height(), right.Height());
  const int32_t cols = std::min(right.Width(), nw);
  for (int32_t y = 0; y < rows; ++y) std::memcpy(Row(Bitmap, y) + nw * 3, Row(right, y), static_cast<size_t>(cols) * 3);
  Bitmap.Changed();
}

void Bitmap_FitInto(TBitmap& Bitmap, int32_t BoxWidth, int32_t BoxHeight, bool bPad, TColor BackColor,
                    int32_t FilterIdx) {
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  if (w == 0 || h == 0) return;
  int32_t nw, nh;
  // The side with the smaller scale factor limits the size, which keeps the proportions. For 400 x
  // 200 into a 100 x 100 box, 100/200 is greater than 100/400, so the width becomes 100 and the
  // height 200/400 * 100 = 50. Smaller pictures are enlarged by the same rule.
  if (static_cast<long double>(BoxHeight) / h > static_cast<long double>(BoxWidth) / w) {
    nw = BoxWidth;
    nh = RoundHalfEven(static_cast<double>(static_cast<long double>(h) / w * BoxWidth));
  } else {
    nw = RoundHalfEven(static_cast<double>(static_cast<long double>(w) / h * BoxHeight));
    nh = BoxHeight;
  }
  Bitmap_Resample(Bitmap, nw, nh, FilterIdx);
  if (!bPad) return;
  // The picture's own 24- or 32-bit layout is kept; anything else is drawn as 24 bits.
  const TPixelFormat pf = Bitmap.PixelFormat() == pf32bit ? pf32bit : pf24bit;
  if (Bitmap.PixelFormat() != pf) Bitmap.SetPixelFormat(pf);
  const int32_t bpp = BytesPerPixel(pf);
  TBitmap canvas;
  MakeBitmap(canvas, pf, std::max(BoxWidth, 0), std::max(BoxHeight, 0));
  const TColor c = ColorToRGB(BackColor);
  for (int32_t y = 0; y < canvas.Height(); ++y) {
    uint8_t* d = Row(canvas, y);
    for (int32_t x = 0; x < canvas.Width(); ++x, d += bpp) {
      d[0] = GetBValue(c);
      d[1] = GetGValue(c);
      d[2] = GetRValue(c);
      // Fourth byte 0 is opaque in the editor's convention, so the padding shows as solid colour.
      if (bpp == 4) d[3] = 0;
    }
  }
  // Centres the picture; an odd leftover pixel goes to the right or bottom, as 5 spare columns
  // give an offset of 2. An offset turns negative when the picture is larger than the canvas, and
  // the loop then copies only the part that overlaps.
  const int32_t ox = (BoxWidth - Bitmap.Width()) / 2, oy = (BoxHeight - Bitmap.Height()) / 2;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const int32_t ty = y + oy;
    if (ty < 0 || ty >= canvas.Height()) continue;
    const int32_t x1 = std::max(0, -ox), x2 = std::min(Bitmap.Width(), canvas.Width() - ox);
    if (x2 <= x1) continue;
    std::memcpy(Row(canvas, ty) + (x1 + ox) * bpp, Row(Bitmap, y) + x1 * bpp, static_cast<size_t>(x2 - x1) * bpp);
  }
  Bitmap.Assign(canvas);
}

// Right and Bottom are exclusive: Left 10 and Right 30 keep 20 columns. An empty rectangle leaves
// the bitmap as it is.
void Bitmap_Crop(TBitmap& Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (Left >= Right || Top >= Bottom) return;
  if (Right - Left == Bitmap.Width() && Bottom - Top == Bitmap.Height()) return;
  Left = std::max(Left, 0);
  Top = std::max(Top, 0);
  Right = std::min(Right, Bitmap.Width());
  Bottom = std::min(Bottom, Bitmap.Height());
  // Tested again because clamping empties a rectangle that lies wholly outside the bitmap; the
  // picture is then kept.
  if (Left >= Right || Top >= Bottom) return;
  const int32_t bits = Bitmap.BitsPerPixel();
  TBitmap N;
  MakeBitmap(N, Bitmap.PixelFormat(), Right - Left, Bottom - Top);
  // Palette formats store indexes, so the copied pixels need the same palette to keep their
  // colours.
  N.Palette() = Bitmap.Palette();
  // Below 8 bits several pixels share a byte and a crop may start in the middle of one, so those
  // formats are copied pixel by pixel.
  if (bits >= 8) {
    const int32_t bpp = bits / 8;
    for (int32_t y = Top; y < Bottom; ++y)
      std::memcpy(Row(N, y - Top), Row(Bitmap, y) + Left * bpp, static_cast<size_t>(Right - Left) * bpp);
  } else {
    for (int32_t y = Top; y < Bottom; ++y)
      for (int32_t x = Left; x < Right; ++x) N.SetPixelColor(x - Left, y - Top, Bitmap.PixelColor(x, y));
  }
  Bitmap.Assign(N);
}

// Destination becomes just large enough for the quadrilateral's bounding box, and TopLeft tells
// the caller where that box lies in Quad's coordinates. Corners are inclusive, hence the + 1: X
// from 10 to 50 gives 41 columns. Source's pixels are only read, but the resampler chosen here
// stays set on it; a kind other than 0 to 2 keeps the one it had.
void Bitmap32_MapToQuadrilateral(TBitmap32& Source, TBitmap32& Destination, const TEditorProc_Quadrilateral& Quad,
                                 int32_t ResamplerKind, TPoint& TopLeft) {
  int32_t minx = Quad[0].X, maxx = Quad[0].X, miny = Quad[0].Y, maxy = Quad[0].Y;
  for (const TPoint& p : Quad) {
    minx = std::min(minx, p.X);
    maxx = std::max(maxx, p.X);
    miny = std::min(miny, p.Y);
    maxy = std::max(maxy, p.Y);
  }
  TopLeft = TPoint{minx, miny};
  Destination.SetSize(maxx - minx + 1, maxy - miny + 1);
  switch (ResamplerKind) {
    case 0: Source.SetResampler(brNearest); break;
    case 1: Source.SetResampler(brLinear); break;
    case 2: Source.SetResampler(brKernelCubic); break;
    default: break;
  }
  TProjectiveTransformation t;
  // The source rectangle ends at the last pixel's index, matching the inclusive corners. The
  // corners are shifted by the box's minimum because Destination starts at 0, 0.
  t.SrcRect = TFloatRect{0, 0, static_cast<double>(Source.Width() - 1), static_cast<double>(Source.Height() - 1)};
  t.X0 = Quad[0].X - minx;
  t.Y0 = Quad[0].Y - miny;
  t.X1 = Quad[1].X - minx;
  t.Y1 = Quad[1].Y - miny;
  t.X2 = Quad[2].X - minx;
  t.Y2 = Quad[2].Y - miny;
  t.X3 = Quad[3].X - minx;
  t.Y3 = Quad[3].Y - miny;
  Transform(Destination, Source, t);
}

// ------------------------------------------------------------------ conversions

void Bitmap_CopyToBitmap32(const TBitmap& Bitmap, TBitmap32& Bitmap32) {
  // The four bytes are copied as they are, so alpha keeps its convention; Bitmap32_InvertAlpha is
  // the separate step that flips it.
  ZL_REQUIRE(Bitmap.PixelFormat() == pf32bit);
  Bitmap32.SetSize(Bitmap.Width(), Bitmap.Height());
  for (int32_t y = 0; y < Bitmap32.Height(); ++y)
    std::memcpy(Bitmap32.ScanLine(y), Row(Bitmap, y), static_cast<size_t>(Bitmap32.Width()) * 4);
}

void Bitmap32_CopyToBitmap(const TBitmap32& Bitmap32, TBitmap& Bitmap) {
  // Only the size is set here, so the caller must make Bitmap 32-bit beforehand, even when it is
  // empty.
  ZL_REQUIRE(Bitmap.PixelFormat() == pf32bit);
  Bitmap.SetSize(Bitmap32.Width(), Bitmap32.Height());
  for (int32_t y = 0; y < Bitmap32.Height(); ++y)
    std::memcpy(Row(Bitmap, y), Bitmap32.ScanLine(y), static_cast<size_t>(Bitmap32.Width()) * 4);
  Bitmap.Changed();
}

// Turns alpha a into 255 - a and leaves the colour bits alone: 0x40 becomes 0xBF. A second call
// restores the first state.
void Bitmap32_InvertAlpha(TBitmap32& Bitmap32) {
  TColor32* p = Bitmap32.Bits();
  const size_t n = static_cast<size_t>(Bitmap32.Width()) * static_cast<size_t>(Bitmap32.Height());
  for (size_t i = 0; i < n; ++i) p[i] ^= 0xFF000000u;
}

// Gray is the plain, unweighted mean of the three channels, rounded down: 10, 20 and 25 give 55 /
// 3 = 18. The sum is taken as int, so it cannot overflow a byte before the division.
void Bitmap_ToGray8(TBitmap& Bitmap) {
  ZL_REQUIRE(Bitmap.PixelFormat() == pf24bit);
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  TBitmap N;
  Bitmap_MakeGray8(N, w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(Bitmap, y);
    uint8_t* d = Row(N, y);
    for (int32_t x = 0; x < w; ++x, s += 3) d[x] = static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3);
  }
  Bitmap.Assign(N);
}

// Discards what the bitmap held. Negative sizes are taken as 0.
void Bitmap_MakeGray8(TBitmap& Bitmap, int32_t Width, int32_t Height) {
  Bitmap.SetSize(0, 0);
  Bitmap.SetPixelFormat(pf8bit);
  Bitmap_SetGrayPalette(Bitmap);
  Bitmap.SetSize(std::max(Width, 0), std::max(Height, 0));
}

void Bitmap_Negative(TBitmap& Bitmap) {
  const TRect all = Rect(0, 0, Bitmap.Width() - 1, Bitmap.Height() - 1);
  if (BitmapEditor) {
    BitmapEditor->_Negative(&Bitmap, all);
    return;
  }
  // Before start-up has made the application-wide editor (or after it is freed): an editor of
  // this call's own.
  Tbitmapeditor editor;
  editor._Negative(&Bitmap, all);
}

// ------------------------------------------------------------------ alpha

void Bitmap_AddAlpha(TBitmap& Bitmap, uint8_t Level, int32_t Mode, TColor KeyColor) {
  // Mode 0 gives each pixel Level; mode 1 gives Level except where the colour equals KeyColor
  // exactly in all three channels, which get AlphaNotConst; another mode writes 0, opaque in the
  // editor's convention.
  ZL_REQUIRE(Bitmap.PixelFormat() == pf24bit);
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  TBitmap N;
  N.AllocateForOverwrite(w, h, pf32bit);  // every pixel is written below
  const uint8_t kr = GetRValue(KeyColor), kg = GetGValue(KeyColor), kb = GetBValue(KeyColor);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(Bitmap, y);
    uint8_t* d = Row(N, y);
    for (int32_t x = 0; x < w; ++x, s += 3, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      if (Mode == 0)
        d[3] = Level;
      else if (Mode == 1)
        d[3] = (s[2] == kr && s[1] == kg && s[0] == kb) ? AlphaNotConst : Level;
      else
        d[3] = 0;
    }
  }
  // The new pixels are traded in, not copied: what Assign would give.
  Bitmap.SwapPixels(N);
  Bitmap.Transparent = N.Transparent;
  Bitmap.TransparentColor = N.TransparentColor;
  Bitmap.Changed();
}

// Lays the mask with its top left corner at X, Y, which may be negative or leave parts hanging
// over the edges. With X = -5, bitmap column 0 reads mask column 5. Pixels the mask does not cover
// get AlphaNotConst.
void Bitmap_SetAlphaFromMaskAt(TBitmap& Bitmap, const TBitmap& Mask, int32_t X, int32_t Y, uint8_t Level) {
  ZL_REQUIRE(Bitmap.PixelFormat() == pf24bit);
  ZL_REQUIRE(Mask.PixelFormat() == pf8bit || Mask.PixelFormat() == pf24bit);
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  const int32_t mw = Mask.Width(), mh = Mask.Height();
  const int32_t mbpp = Mask.PixelFormat() == pf8bit ? 1 : 3;
  TBitmap N;
  MakeBitmap(N, pf32bit, w, h);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* s = Row(Bitmap, r);
    uint8_t* d = Row(N, r);
    const bool rowIn = r >= Y && r < Y + mh;
    // The pointer is null on rows the mask does not reach, so it may only be read after the rowIn
    // test.
    const uint8_t* m = rowIn ? Row(Mask, r - Y) : nullptr;
    for (int32_t c = 0; c < w; ++c, s += 3, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      if (rowIn && c >= X && c < X + mw) {
        // A 24-bit mask is read through its first byte, blue, and is expected to be gray. A mask
        // value of 200 is stored as 200 when Level is AlphaConst, otherwise as 55.
        const uint8_t v = m[(c - X) * mbpp];
        d[3] = Level == AlphaConst ? v : static_cast<uint8_t>(255 - v);
      } else {
        d[3] = AlphaNotConst;
      }
    }
  }
  Bitmap.Assign(N);
}

void Bitmap_SetAlphaFromMask(TBitmap& Bitmap, const TBitmap& Mask, uint8_t Level) {
  ZL_REQUIRE(Bitmap.PixelFormat() == pf24bit);
  ZL_REQUIRE(Mask.PixelFormat() == pf8bit || Mask.PixelFormat() == pf24bit);
  // With equal sizes and offset 0, 0 the mask covers the whole bitmap, so no pixel falls back to
  // AlphaNotConst.
  ZL_REQUIRE(Mask.Width() == Bitmap.Width() && Mask.Height() == Bitmap.Height());
  Bitmap_SetAlphaFromMaskAt(Bitmap, Mask, 0, 0, Level);
}

// Doubles the width: colour on the left, alpha as gray on the right, the layout whose halves
// Bitmap_ResampleDual scales separately.
void Bitmap_AlphaToSideBySide(TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != pf32bit) return;
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  TBitmap N;
  MakeBitmap(N, pf24bit, 2 * w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(Bitmap, y);
    uint8_t* d = Row(N, y);
    uint8_t* g = d + 3 * w;
    for (int32_t x = 0; x < w; ++x, s += 4, d += 3, g += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      // An opaque pixel is 0 in the editor's convention and 255 after the swap, so it comes out
      // black.
      const uint8_t v = static_cast<uint8_t>(255 - Alpha_SwapConvention(s[3]));
      g[0] = g[1] = g[2] = v;
    }
  }
  Bitmap.Assign(N);
}

// Takes the layout Bitmap_AlphaToSideBySide writes and returns to half the width. One byte of the
// right half is enough, since its three channels are equal there. An odd last column is lost.
void Bitmap_SideBySideToAlpha(TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != pf24bit) return;
  const int32_t half = Bitmap.Width() / 2, h = Bitmap.Height();
  TBitmap N;
  MakeBitmap(N, pf32bit, half, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(Bitmap, y);
    const uint8_t* g = s + 3 * half;
    uint8_t* d = Row(N, y);
    for (int32_t x = 0; x < half; ++x, s += 3, g += 3, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = g[0];
    }
  }
  Bitmap.Assign(N);
}

// ------------------------------------------------------------------ drawing set-up

void Canvas_SetupPen(TCanvas& Canvas, TPenMode PenMode, TColor Color) {
  // For XOR drawing Color is ignored: 128 flips the top bit of each channel, so 200 becomes 72,
  // and drawing the same shape again restores the picture. A clear brush is left alone so that
  // shapes stay unfilled.
  if (PenMode == pmXor) {
    Canvas.Pen()->SetColor(RGB(128, 128, 128));
    if (Canvas.Brush()->Style() != bsClear) Canvas.Brush()->SetColor(clWhite);
  } else {
    Canvas.Pen()->SetColor(Color);
  }
  Canvas.Pen()->SetMode(PenMode);
}
