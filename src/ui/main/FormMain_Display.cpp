/*
 * Turns the shared display state (zoom, scroll, visible size, picture rectangle) into pixels and
 * mouse events into callbacks. Display_ComposeRect refreshes part of the composite, and
 * TZarvo_ViewCache::Draw renders a composite through Display_DrawPicture, which picks a copy, an
 * averaged reduction or an enlargement by zoom. TZarvo_DisplayView then holds its own copy of a
 * bitmap, on which overlays can be drawn, and widens the exposed part when it paints. The state
 * variables are plain globals without locks, so they must agree with one another before a drawing
 * routine runs. Rectangles mix two conventions: picture, clip and changed rectangles include their
 * corners, while the source and destination of a reduction exclude right and bottom.
 */
#include "FormMain_Display.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "FormMain_Zarvo.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "imaging/core/ParallelRows.h"

int32_t Display_ShownWidth = 0, Display_ShownHeight = 0;
int32_t Display_VisibleWidth = 0, Display_VisibleHeight = 0;
int32_t Display_RulerThickness = 22;
int32_t Display_ScrollBarThickness = 20;
uint8_t Display_RulerUnit = 0;
bool Display_ShowTabPreviews = true;
std::vector<TPoint> SelectionOutline;
int32_t SelectionOutline_Phase = 0;
TColor UI_BackColor = clBtnFace;
float Display_MaxZoom = 20.0f;
float Display_MinZoom = 0.05f;

namespace {

int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Whatever is not pf32bit counts as three bytes a pixel, so a source has to be 24- or 32-bit for
// the row arithmetic to hold.
int32_t BytesPerPixel(const TBitmap& B) { return B.PixelFormat() == pf32bit ? 4 : 3; }

// Runs Body(first, last) over rows First..Last-1: a copy of few source bytes on this thread, a
// large one in chunks on every core (the picture is shown once they are through, so nothing else
// of the program waits for a share of them meanwhile).
template <class F>
void ForRowBands(int32_t First, int32_t Last, int64_t Bytes, const F& Body) {
  const int32_t n = Last - First;
  if (n <= 0) return;
  // Below 4 MiB of source bytes the rows are done right here.
  if (Bytes < (int64_t{4} << 20)) {
    Body(First, Last);
    return;
  }
  // ParallelRows counts from 0, so First is added back. The chunks may run at the same time, so
  // Body has to write nothing but its own rows.
  ParallelRows(n, 1, [&](int32_t a, int32_t b) { Body(First + a, First + b); });
}

// Combines one channel byte of the destination (D) with the same channel of the pen (P). The
// operators work on int, so the casts cut the result back to the low byte. pmXor, pmNotXor and
// pmNot undo themselves when applied twice: D = 0x40 with P = 0xFF becomes 0xBF under pmXor, then
// 0x40 again.
uint8_t PenOp(TPenMode Mode, uint8_t D, uint8_t P) {
  switch (Mode) {
    case pmBlack: return 0;
    case pmWhite: return 0xFF;
    case pmNop: return D;
    case pmNot: return static_cast<uint8_t>(~D);
    case pmNotCopy: return static_cast<uint8_t>(~P);
    case pmMergePenNot: return static_cast<uint8_t>(P | ~D);
    case pmMaskPenNot: return static_cast<uint8_t>(P & ~D);
    case pmMergeNotPen: return static_cast<uint8_t>(~P | D);
    case pmMaskNotPen: return static_cast<uint8_t>(~P & D);
    case pmMerge: return static_cast<uint8_t>(P | D);
    case pmNotMerge: return static_cast<uint8_t>(~(P | D));
    case pmMask: return static_cast<uint8_t>(P & D);
    case pmNotMask: return static_cast<uint8_t>(~(P & D));
    case pmXor: return static_cast<uint8_t>(P ^ D);
    case pmNotXor: return static_cast<uint8_t>(~(P ^ D));
    default: return P;  // pmCopy
  }
}

}  // namespace

// ------------------------------------------------------------------ zoom arithmetic

float Display_ClampZoom(double z) {
  // std::clamp would hand a NaN straight through, since all its comparisons with one are false.
  if (!std::isfinite(z)) z = 1.0;
  // std::clamp needs its low bound not above its high one. An upper limit below Display_MinZoom,
  // such as the 0 that Zoom_MaxForPictureSize gives for an empty picture, would break that.
  const float hi = std::max(Display_MaxZoom, Display_MinZoom);
  return std::clamp(static_cast<float>(z), Display_MinZoom, hi);
}

float Zoom_MaxForPictureSize(int32_t W, int32_t H) {
  if (W <= 0 || H <= 0) return 0.0f;
  const double s = static_cast<double>(W) + H;
  // Just three values come out: 40 for W + H up to 1000 (42 cut to 40), 27 from 1001 to 2999, and
  // 12 from 3000 on. At 3000 the quotient 1.5 rounds to 2, and 42 - 30 = 12. The sum is taken in
  // double so that it cannot overflow.
  return static_cast<float>(std::clamp(42 - 15 * Rnd(s / 2000.0), 12, 40));
}

double Zoom_FitFactor(int32_t w, int32_t h, int32_t RoomW, int32_t RoomH, bool Supersampling, double Current) {
  RoomW = std::max(RoomW, 1);
  RoomH = std::max(RoomH, 1);
  if (w <= 0 || h <= 0) return Current;
  if (!Supersampling && w <= RoomW && h <= RoomH) return Current;
  double z;
  // The side that overflows its room more decides. A 2000 x 1000 picture in 800 x 600 has the
  // ratios 2.5 and 1.67, so the width wins: 0.4 - 0.005 = 0.395, which makes it 790 wide and
  // leaves a small gap to the edge.
  if (static_cast<double>(w) / RoomW > static_cast<double>(h) / RoomH)
    z = static_cast<double>(RoomW) / w - 0.005;
  else
    z = static_cast<double>(RoomH) / h - 0.005;
  // The subtraction can push the factor of a huge picture to 0 or below: 800 / 300000 - 0.005 is
  // negative. The floor keeps it positive.
  return std::max(z, Display_FitMinZoom);
}

double Zoom_ComboFactor(int32_t Idx) {
  static constexpr double factors[] = {0, 0.25, 0.5, 0.75, 1, 2, 3, 4, 5, 10, 20, 30, 40};
  return Idx >= 1 && Idx <= 12 ? factors[Idx] : 0.0;
}

std::string Zoom_PercentText(double z) { return std::to_string(Rnd(z * 100.0)) + "%"; }

// ------------------------------------------------------------------ drawing the picture

void Display_FillBitmap(TBitmap& Bmp, TColor Color) { Output_FillBitmap24(Bmp, Color); }

namespace {

// Adds one source row's channel bytes into the column sums (T: uint16_t while the rows of one
// destination row cannot overflow it, else uint32_t).
template <class T>
void AddRow(T* Acc, const uint8_t* S, int32_t Cols, int32_t Sbpp) {
  // The sums keep three channels a column for either source format. Three-byte rows can thus be
  // added as one flat run, while four-byte rows have to step over their last byte.
  if (Sbpp == 3) {
    const int32_t n = Cols * 3;
    for (int32_t i = 0; i < n; ++i) Acc[i] = static_cast<T>(Acc[i] + S[i]);
  } else {
    for (int32_t i = 0; i < Cols; ++i, S += 4, Acc += 3) {
      Acc[0] = static_cast<T>(Acc[0] + S[0]);
      Acc[1] = static_cast<T>(Acc[1] + S[1]);
      Acc[2] = static_cast<T>(Acc[2] + S[2]);
    }
  }
}

// Averages source boxes into destination rows First..Last-1. Each row first adds its source rows
// into one column sum per channel, then adds the columns of each destination pixel and scales
// once, so source pixels are read row by row. cs and ce are indexed from x0, acc from colLo. acc
// belongs to the call, so bands running side by side share no sums.
template <class T>
void ReduceRows(const TBitmap& Src, const TRect& SrcRect, TBitmap& Dst, const TRect& DstRect, int32_t First,
                int32_t Last, int32_t x0, int32_t x1, const std::vector<int32_t>& cs, const std::vector<int32_t>& ce,
                int32_t colLo, int32_t colHi, int32_t RowsPerRow) {
  const int32_t sh = SrcRect.Bottom - SrcRect.Top, dh = DstRect.Bottom - DstRect.Top;
  const int32_t sbpp = BytesPerPixel(Src);
  std::vector<T> acc(static_cast<size_t>(colHi - colLo) * 3);
  std::vector<float> inv(cs.size());
  for (size_t i = 0; i < cs.size(); ++i) inv[i] = ce[i] > cs[i] ? 1.0f / static_cast<float>(ce[i] - cs[i]) : 0.0f;
  for (int32_t y = First; y < Last; ++y) {
    // Both ends use the same formula, so neighbouring rows meet without gap or overlap when
    // reducing: 10 source rows onto 4 give 0..2, 2..5, 5..7 and 7..10, ends exclusive. The 64-bit
    // product keeps large pictures from overflowing.
    int32_t a = SrcRect.Top + static_cast<int32_t>(int64_t(y - DstRect.Top) * sh / dh);
    int32_t b = SrcRect.Top + static_cast<int32_t>(int64_t(y + 1 - DstRect.Top) * sh / dh);
    // When there are fewer source rows than destination rows a span can be empty; this gives it
    // one row to read.
    b = std::max(b, a + 1);
    a = std::clamp(a, 0, Src.Height());
    b = std::clamp(b, 0, Src.Height());
    // A destination row whose span lies off the picture keeps its old pixels. It also keeps rows
    // below from being 0.
    if (b <= a) continue;
    std::fill(acc.begin(), acc.end(), T(0));
    // With 100 source rows and RowsPerRow = 4 the step is 25. The loop then starts at offset 99 %
    // 25 / 2 = 12 and reads offsets 12, 37, 62 and 87, which leaves equal margins at both ends.
    const int32_t step = RowsPerRow > 0 ? std::max(1, (b - a) / RowsPerRow) : 1;
    int32_t rows = 0;
    for (int32_t sy = a + (b - a - 1) % step / 2; sy < b; sy += step, ++rows)
      AddRow(acc.data(), static_cast<const uint8_t*>(Src.ScanLine(sy)) + static_cast<ptrdiff_t>(colLo) * sbpp,
             colHi - colLo, sbpp);
    // The mean by a multiplication: a division per channel would cost more than the sums.
    const float rowScale = 1.0f / static_cast<float>(rows);
    auto* out = static_cast<uint8_t*>(Dst.ScanLine(y));
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t ca = cs[static_cast<size_t>(x - x0)], cb = ce[static_cast<size_t>(x - x0)];
      if (cb <= ca) continue;
      uint32_t sum0 = 0, sum1 = 0, sum2 = 0;
      // The sums begin at source column colLo, not 0, hence the offset.
      const T* p = acc.data() + static_cast<ptrdiff_t>(ca - colLo) * 3;
      for (int32_t c = ca; c < cb; ++c, p += 3) {
        sum0 += p[0];
        sum1 += p[1];
        sum2 += p[2];
      }
      // One factor, 1 / (rows x columns), turns the sums into means. The 0.5 added below makes the
      // truncating cast round to the nearest value.
      const float k = rowScale * inv[static_cast<size_t>(x - x0)];
      uint8_t* o = out + static_cast<ptrdiff_t>(x) * 3;
      o[0] = static_cast<uint8_t>(static_cast<float>(sum0) * k + 0.5f);
      o[1] = static_cast<uint8_t>(static_cast<float>(sum1) * k + 0.5f);
      o[2] = static_cast<uint8_t>(static_cast<float>(sum2) * k + 0.5f);
    }
  }
}

}  // namespace

void Display_CopyReducedRect(const TBitmap& Src, const TRect& SrcRect, TBitmap& Dst, const TRect& DstRect,
                             const TRect* Clip, int32_t RowsPerRow) {
  const int32_t sw = SrcRect.Right - SrcRect.Left, sh = SrcRect.Bottom - SrcRect.Top;
  const int32_t dw = DstRect.Right - DstRect.Left, dh = DstRect.Bottom - DstRect.Top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || Src.Empty() || Dst.PixelFormat() != pf24bit) return;
  int32_t x0 = std::max(DstRect.Left, 0), x1 = std::min(DstRect.Right, Dst.Width());
  int32_t y0 = std::max(DstRect.Top, 0), y1 = std::min(DstRect.Bottom, Dst.Height());
  if (Clip) {
    x0 = std::max(x0, Clip->Left);
    // The clip includes its corners, while x1 and y1 are exclusive, hence the + 1 here and for the
    // bottom.
    x1 = std::min(x1, Clip->Right + 1);
    y0 = std::max(y0, Clip->Top);
    y1 = std::min(y1, Clip->Bottom + 1);
  }
  if (x1 <= x0 || y1 <= y0) return;
  // Source span of each destination column, cut to the picture.
  std::vector<int32_t> cs(static_cast<size_t>(x1 - x0)), ce(cs.size());
  // These start crossed over, so if no destination column meets the picture colHi stays at or
  // below colLo and the copy ends before any row is touched.
  int32_t colLo = Src.Width(), colHi = 0;
  for (int32_t x = x0; x < x1; ++x) {
    // Spans are measured from DstRect.Left and not from the clipped x0. A clipped redraw therefore
    // averages exactly the source columns a full one would, which lets TZarvo_ViewCache refresh a
    // part without a visible seam.
    int32_t a = SrcRect.Left + static_cast<int32_t>(int64_t(x - DstRect.Left) * sw / dw);
    int32_t b = SrcRect.Left + static_cast<int32_t>(int64_t(x + 1 - DstRect.Left) * sw / dw);
    b = std::max(b, a + 1);
    a = std::clamp(a, 0, Src.Width());
    b = std::clamp(b, 0, Src.Width());
    cs[static_cast<size_t>(x - x0)] = a;
    ce[static_cast<size_t>(x - x0)] = b;
    if (b > a) {
      colLo = std::min(colLo, a);
      colHi = std::max(colHi, b);
    }
  }
  if (colHi <= colLo) return;
  // An estimate of the source rows read; it serves only to decide whether the work is worth
  // sharing among threads.
  const int64_t rowsRead = RowsPerRow > 0 ? std::min<int64_t>(int64_t(y1 - y0) * sh / dh + 1, int64_t(y1 - y0) * (RowsPerRow + 1))
                                          : int64_t(y1 - y0) * sh / dh + 1;
  const int64_t bytes = int64_t(colHi - colLo) * rowsRead * BytesPerPixel(Src);
  // The most rows one destination row sums: 16-bit sums hold 257 rows of 255.
  const bool narrow = sh / dh + 2 <= 257;
  ForRowBands(y0, y1, bytes, [&](int32_t First, int32_t Last) {
    // 257 x 255 = 65535 is the largest uint16_t. Reducing 5000 rows to 20 gives 250 + 2 = 252 and
    // fits; 6000 to 20 gives 302 and needs the wider sums. The choice is made from the whole
    // rectangles, so every band uses the same type.
    if (narrow)
      ReduceRows<uint16_t>(Src, SrcRect, Dst, DstRect, First, Last, x0, x1, cs, ce, colLo, colHi, RowsPerRow);
    else
      ReduceRows<uint32_t>(Src, SrcRect, Dst, DstRect, First, Last, x0, x1, cs, ce, colLo, colHi, RowsPerRow);
  });
}

void Display_DrawPicture(TBitmap& Screen, const TBitmap& Bmp, const TRect* Clip) {
  if (Screen.Empty() || Bmp.Empty() || Screen.PixelFormat() != pf24bit) return;
  // Destination: the picture rectangle, right and bottom made exclusive; source: the visible part.
  const TRect dst{Display_PictureRect.Left, Display_PictureRect.Top, Display_PictureRect.Right + 1,
                  Display_PictureRect.Bottom + 1};
  const TRect src{Display_ScrollX, Display_ScrollY, Display_ScrollX + Display_VisibleWidth,
                  Display_ScrollY + Display_VisibleHeight};
  TRect clip{0, 0, Screen.Width() - 1, Screen.Height() - 1};
  if (Clip) {
    clip.Left = std::max(clip.Left, Clip->Left);
    clip.Top = std::max(clip.Top, Clip->Top);
    clip.Right = std::min(clip.Right, Clip->Right);
    clip.Bottom = std::min(clip.Bottom, Clip->Bottom);
  }
  if (clip.Right < clip.Left || clip.Bottom < clip.Top) return;
  if (Display_Zoom == 1.0f) {
    const int32_t sbpp = BytesPerPixel(Bmp);
    for (int32_t y = std::max(dst.Top, clip.Top); y < std::min(dst.Bottom, clip.Bottom + 1); ++y) {
      const int32_t sy = src.Top + (y - dst.Top);
      if (sy < 0 || sy >= Bmp.Height()) continue;
      // Besides the clip, the left bound skips screen columns whose source column would be
      // negative, and the right bound stops after the picture's last column. With dst.Left = 0, a
      // scroll of 100 and a picture 500 wide, copying ends before screen column 400.
      const int32_t xa = std::max({dst.Left, clip.Left, dst.Left - src.Left});
      const int32_t xb = std::min({dst.Right, clip.Right + 1, dst.Left + Bmp.Width() - src.Left});
      if (xb <= xa) continue;
      auto* d = static_cast<uint8_t*>(Screen.ScanLine(y)) + static_cast<ptrdiff_t>(xa) * 3;
      const auto* s = static_cast<const uint8_t*>(Bmp.ScanLine(sy)) + static_cast<ptrdiff_t>(src.Left + xa - dst.Left) * sbpp;
      if (sbpp == 3) {
        std::memcpy(d, s, static_cast<size_t>(xb - xa) * 3);
      } else {
        // The fourth source byte is dropped.
        for (int32_t x = xa; x < xb; ++x, d += 3, s += 4) std::memcpy(d, s, 3);
      }
    }
  } else if (Display_Zoom < 1.0f) {
    Display_CopyReducedRect(Bmp, src, Screen, dst, &clip);
  } else {
    // Unlike dst and src above, this rectangle keeps its right and bottom inclusive.
    const TRect r{std::max(Display_PictureRect.Left, clip.Left), std::max(Display_PictureRect.Top, clip.Top),
                  std::min(Display_PictureRect.Right, clip.Right), std::min(Display_PictureRect.Bottom, clip.Bottom)};
    Display_CopyZoomedRect(r, Screen, Bmp);
  }
}

void TZarvo_ViewCache::Draw(TBitmap& Screen, const TBitmap& Bmp, TColor Back, const TRect* Changed) {
  if (Screen.PixelFormat() != pf24bit) return;
  // The key holds everything that places the picture on the screen, but of the picture itself only
  // its address and size. Changed pixels are not noticed: a caller has to name them in Changed,
  // pass null, or call Invalidate.
  const TKey key{Display_Zoom,        Display_ScrollX,       Display_ScrollY, Display_OriginX, Display_OriginY,
                 Display_VisibleWidth, Display_VisibleHeight, Display_PictureRect, &Bmp,         Bmp.Width(),
                 Bmp.Height(),         Screen.Width(),        Screen.Height(),     Back};
  // A null Changed forces the full drawing even when the key matches. The partial path does not
  // repaint the background, which is right only because an equal key means the picture covers the
  // same screen pixels as before.
  if (!fValid || !Changed || !(key == fKey) || fView.Width() != Screen.Width() || fView.Height() != Screen.Height()) {
    fView.SetPixelFormat(pf24bit);
    fView.SetSize(Screen.Width(), Screen.Height());
    Display_FillBitmap(fView, Back);
    Display_DrawPicture(fView, Bmp);
    fKey = key;
    fValid = true;
  } else {
    // The screen pixels whose source reaches into the changed rectangle; a pixel of margin on each
    // side (two) covers the averaging spans and the rounding of the conversions.
    const TRect s{static_cast<int32_t>(std::floor(PictureToScreenX(Changed->Left - 1))) - 2,
                  static_cast<int32_t>(std::floor(PictureToScreenY(Changed->Top - 1))) - 2,
                  static_cast<int32_t>(std::ceil(PictureToScreenX(Changed->Right + 1))) + 2,
                  static_cast<int32_t>(std::ceil(PictureToScreenY(Changed->Bottom + 1))) + 2};
    Display_DrawPicture(fView, Bmp, &s);
  }
  // Both bitmaps have the same size and format here, so one block copy does. Screen receives a
  // copy, so overlays drawn on it later do not get into the cached view.
  if (!Screen.Empty()) std::memcpy(Screen.Bits(), fView.Bits(), static_cast<size_t>(Screen.RowBytes()) * Screen.Height());
}

bool Display_ComposeRect(TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap, TRect R) {
  const TBitmap& back = *Output.Back_BMP();
  if (Bitmap.Width() != back.Width() || Bitmap.Height() != back.Height() || Bitmap.PixelFormat() != pf24bit ||
      back.PixelFormat() != pf24bit)
    return false;
  const int32_t active = Output.ActiveLayer();
  const TBitmap* base = &back;
  if (active > 0) {
    // The cached composite is usable only when it ends exactly one layer below the active one. All
    // these checks come before the first write, so a false return leaves Bitmap as it was.
    const TZarvo_BuiltToImgLayer_Rcd cache = Output.Built_upToImgLayer();
    const TBitmap* c = Output.pxbmp_ToCurrentLayer();
    if (!cache.Valid || cache.Idx != active - 1 || c->Width() != back.Width() || c->Height() != back.Height() ||
        c->PixelFormat() != pf24bit)
      return false;
    base = c;
  }
  R.Left = std::max(R.Left, 0);
  R.Top = std::max(R.Top, 0);
  R.Right = std::min(R.Right, back.Width() - 1);
  R.Bottom = std::min(R.Bottom, back.Height() - 1);
  // A rectangle wholly off the picture needs no work, which counts as success and spares the
  // caller a full composition.
  if (R.Right < R.Left || R.Bottom < R.Top) return true;
  // The old result inside R must be replaced by the base first, because the layers are blended
  // onto what is there and would otherwise be applied a second time.
  for (int32_t y = R.Top; y <= R.Bottom; ++y)
    std::memcpy(static_cast<uint8_t*>(Bitmap.ScanLine(y)) + static_cast<ptrdiff_t>(R.Left) * 3,
                static_cast<const uint8_t*>(base->ScanLine(y)) + static_cast<ptrdiff_t>(R.Left) * 3,
                static_cast<size_t>(R.Right - R.Left + 1) * 3);
  // With layer 3 active the base already holds everything up to layer 2, so blending starts at 3;
  // with 0 active the base is the background and it starts at 1. The order must stay ascending, as
  // each layer blends over the result of those below.
  for (int32_t i = std::max(active, 1); i <= Output.ImgLayers_HighIdx(); ++i) {
    const TZarvo_Output_Img_Layer* l = Output.Img_Layer(i);
    if (!l->Visible() || !l->MemoryIsValid() || l->Memory_PxBMP()->PixelFormat() != pf32bit) continue;
    Bitmap_BlendInRect(Engine, Bitmap, *l->Memory_PxBMP(), R, l->Transp(), l->x(), l->y(), l->BlendMode(), false);
  }
  return true;
}

// ------------------------------------------------------------------ lines

void Display_Line(TBitmap& Bmp, bool Vertical, int32_t A, int32_t B, int32_t C, TColor Color, TPenMode Mode,
                  int32_t Dash) {
  if (Bmp.Empty() || Bmp.PixelFormat() != pf24bit) return;
  if (A > B) std::swap(A, B);
  const int32_t len = Vertical ? Bmp.Height() : Bmp.Width();
  const int32_t across = Vertical ? Bmp.Width() : Bmp.Height();
  if (C < 0 || C >= across) return;
  // Bitmap pixels are stored blue, green, red.
  const uint8_t pen[3] = {GetBValue(Color), GetGValue(Color), GetRValue(Color)};
  for (int32_t i = std::max(A, 0); i <= std::min(B, len - 1); ++i) {
    // The pattern is counted from A and not from the clipped start, so it does not shift when part
    // of the line is off the bitmap. With A = -2 and Dash = 4, pixels 0 and 1 are drawn, 2..5
    // skipped and 6..9 drawn.
    if (Dash > 0 && ((i - A) / Dash) % 2 == 1) continue;
    uint8_t* p = Vertical ? static_cast<uint8_t*>(Bmp.ScanLine(i)) + static_cast<ptrdiff_t>(C) * 3
                          : static_cast<uint8_t*>(Bmp.ScanLine(C)) + static_cast<ptrdiff_t>(i) * 3;
    for (int ch = 0; ch < 3; ++ch) p[ch] = PenOp(Mode, p[ch], pen[ch]);
  }
}

void Display_Frame(TBitmap& Bmp, int32_t L, int32_t T, int32_t R, int32_t B, TColor Color, TPenMode Mode,
                   int32_t Dash) {
  if (L > R) std::swap(L, R);
  if (T > B) std::swap(T, B);
  // Each pixel once, so that the inverting modes do not cancel at the corners.
  Display_Line(Bmp, false, L, R, T, Color, Mode, Dash);
  if (B != T) Display_Line(Bmp, false, L, R, B, Color, Mode, Dash);
  // The vertical sides leave out both corner rows, and a frame of one or two rows has no vertical
  // part left. From (0, 0) to (3, 2) this draws 4 + 4 + 1 + 1 = 10 distinct pixels.
  if (B - T > 1) {
    Display_Line(Bmp, true, T + 1, B - 1, L, Color, Mode, Dash);
    if (R != L) Display_Line(Bmp, true, T + 1, B - 1, R, Color, Mode, Dash);
  }
}

// ------------------------------------------------------------------ selection outline

std::vector<TPoint> Display_OutlinePoints(const std::function<bool(int32_t, int32_t)>& Mask, int32_t W, int32_t H,
                                          int32_t ScreenW, int32_t ScreenH) {
  std::vector<TPoint> out;
  const int32_t x0 = std::max(Display_PictureRect.Left, 0), x1 = std::min(Display_PictureRect.Right, ScreenW - 1);
  const int32_t y0 = std::max(Display_PictureRect.Top, 0), y1 = std::min(Display_PictureRect.Bottom, ScreenH - 1);
  if (x1 < x0 || y1 < y0 || W <= 0 || H <= 0) return out;
  const int32_t gw = x1 - x0 + 1, gh = y1 - y0 + 1;
  // The screen columns and rows map to picture columns and rows once each.
  std::vector<int32_t> px(static_cast<size_t>(gw)), py(static_cast<size_t>(gh));
  for (int32_t x = x0; x <= x1; ++x) px[static_cast<size_t>(x - x0)] = ScreenToPictureX_Round(x);
  for (int32_t y = y0; y <= y1; ++y) py[static_cast<size_t>(y - y0)] = ScreenToPictureY_Round(y);
  // One byte for each screen pixel of the visible picture. Mask is asked at most once a pixel, and
  // the neighbour tests below read the grid instead of calling it again. Pixels that map outside
  // the picture stay 0.
  std::vector<uint8_t> grid(static_cast<size_t>(gw) * gh);
  for (int32_t j = 0; j < gh; ++j) {
    const int32_t y = py[static_cast<size_t>(j)];
    if (y < 0 || y >= H) continue;
    for (int32_t i = 0; i < gw; ++i) {
      const int32_t x = px[static_cast<size_t>(i)];
      if (x >= 0 && x < W && Mask(x, y)) grid[static_cast<size_t>(j) * gw + i] = 1;
    }
  }
  auto at = [&](int32_t i, int32_t j) { return grid[static_cast<size_t>(j) * gw + i] != 0; };
  // A selected pixel is on the outline when at least one of its four direct neighbours is not
  // selected. The outermost rows and columns are left out, since their neighbours would lie
  // outside the grid.
  for (int32_t j = 1; j < gh - 1; ++j)
    for (int32_t i = 1; i < gw - 1; ++i)
      if (at(i, j) && (!at(i - 1, j) || !at(i + 1, j) || !at(i, j - 1) || !at(i, j + 1)))
        out.push_back({x0 + i, y0 + j});
  const double z = Display_Zoom;
  // On the rim of the visible area a selected pixel belongs to the outline only where the picture
  // itself ends; elsewhere the selection may simply continue out of view. A non-zero origin counts
  // as both ends of that axis being in view. Otherwise the scroll decides: a screen 800 wide at
  // zoom 2 with scroll 100 reaches column 400 + 100 = 500, so the right rim counts for a picture
  // 500 wide but not for one of 600.
  const bool left = Display_OriginX != 0 || Display_ScrollX < 1;
  const bool top = Display_OriginY != 0 || Display_ScrollY < 1;
  const bool right = Display_OriginX != 0 || Rnd(ScreenW / z) + Display_ScrollX >= W;
  const bool bottom = Display_OriginY != 0 || Rnd(ScreenH / z) + Display_ScrollY >= H;
  // A corner pixel can enter the list twice, once for its row and once for its column.
  // Display_PaintOutline writes a fixed value rather than inverting, so the repeat does not show.
  if (top)
    for (int32_t i = 0; i < gw; ++i)
      if (at(i, 0)) out.push_back({x0 + i, y0});
  if (bottom)
    for (int32_t i = 0; i < gw; ++i)
      if (at(i, gh - 1)) out.push_back({x0 + i, y1});
  if (left)
    for (int32_t j = 0; j < gh; ++j)
      if (at(0, j)) out.push_back({x0, y0 + j});
  if (right)
    for (int32_t j = 0; j < gh; ++j)
      if (at(gw - 1, j)) out.push_back({x1, y0 + j});
  return out;
}

void Display_PaintOutline(TBitmap& Screen, const std::vector<TPoint>& Points, int32_t Phase) {
  constexpr int32_t L = 10;
  if (Screen.PixelFormat() != pf24bit) return;
  for (const TPoint& p : Points) {
    if (p.X < 0 || p.Y < 0 || p.X >= Screen.Width() || p.Y >= Screen.Height()) continue;
    // Remainders 0..5 are white and 6..9 black, so dashes are six pixels white and four black
    // along a row or column. Raising Phase by 1 moves the pattern one pixel towards the left or
    // top.
    const uint8_t v = ((p.X + p.Y + Phase) % L) <= L / 2 ? 255 : 0;
    std::memset(static_cast<uint8_t*>(Screen.ScanLine(p.Y)) + static_cast<ptrdiff_t>(p.X) * 3, v, 3);
  }
}

// ------------------------------------------------------------------ texts

namespace {

// Text longer than Max characters cut to its first Keep and "..". A character is what the reader
// sees as one (a letter with its accents, an ideograph): a cut inside one would leave half of it.
std::string CutToCharacters(const std::string& Text, int Max, int Keep) {
  const QString s = QString::fromStdString(Text);
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
  int count = 0, keepEnd = 0;
  // The scan stops as soon as character Max + 1 is found. With Max = 14 and Keep = 12, a text of
  // 14 characters comes back whole and one of 15 becomes its first 12 and "..". Keep must not
  // exceed Max, or keepEnd would still be 0 at the cut.
  while (f.toNextBoundary() >= 0) {
    ++count;
    if (count == Keep) keepEnd = static_cast<int>(f.position());
    if (count > Max) return s.left(keepEnd).toStdString() + "..";
  }
  return Text;
}

}  // namespace

std::string Display_TabCaption(const std::string& FileName, bool MultiFrames, int32_t FrameIdx) {
  const std::filesystem::path p(FileName);
  // Only the stem is cut, so the frame number and extension stay readable on a long name. Frame 3
  // of "holiday.tif" becomes " holiday_Frame_3.tif".
  std::string name = CutToCharacters(p.stem().string(), 24, 24);
  if (MultiFrames) name += "_Frame_" + std::to_string(FrameIdx);
  name += p.extension().string();
  return " " + name;
}

std::string Display_LayerLabelText(const std::string& Name) {
  return CutToCharacters(Name, 14, 12);
}

std::string Display_StatusText(const std::string& FileName, int64_t FileSize, int32_t W, int32_t H, int32_t Dpi) {
  return FileName + " : " + std::to_string(FileSize) + " bytes    " + std::to_string(W) + " X " + std::to_string(H) +
         " DPI= " + std::to_string(Dpi);
}

// ------------------------------------------------------------------ the display control

TZarvo_DisplayView::TZarvo_DisplayView(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("Image1"));
  // Qt then does not clear the widget before painting, so paintEvent has to fill every exposed
  // pixel itself, with picture or background.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(16, 16);
  // Without tracking, Qt reports moves only while a button is held, and OnMouseMove would miss
  // plain hovering.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  fPicture.SetPixelFormat(pf24bit);
  // Tool feedback drawn through the canvas (raster operations included) shows at once.
  fPicture.OnChange = [this](TObject*) { update(); };
}

void TZarvo_DisplayView::AssignPicture(const TBitmap& Bmp) {
  if (fPicture.Width() != Bmp.Width() || fPicture.Height() != Bmp.Height() || fPicture.PixelFormat() != pf24bit) {
    fPicture.Assign(Bmp);
    fPicture.SetPixelFormat(pf24bit);
  } else if (Bmp.PixelFormat() == pf24bit && Bmp.Bits()) {
    // Same size and format, so the pixels are overwritten in place and the bitmap keeps its
    // buffer.
    std::memcpy(fPicture.Bits(), Bmp.Bits(), static_cast<size_t>(Bmp.RowBytes()) * Bmp.Height());
  } else {
    fPicture.Assign(Bmp);
    fPicture.SetPixelFormat(pf24bit);
  }
  // Pixels copied directly do not pass through the canvas, so the repaint is asked for here.
  update();
}

void TZarvo_DisplayView::paintEvent(QPaintEvent* Event) {
  QPainter p(this);
  const QRect pic(0, 0, fPicture.Width(), fPicture.Height());
  // Only what the picture does not cover gets the background.
  const QRegion rest = QRegion(Event->rect()).subtracted(pic);
  for (const QRect& r : rest) p.fillRect(r, TColorToQColor(BackColor));
  if (fPicture.Empty() || fPicture.PixelFormat() != pf24bit) return;
  const QRect r = Event->rect().intersected(pic);
  if (r.isEmpty()) return;
  // Qt draws three-byte rows through a slow general conversion (several milliseconds for a full
  // display); the rows are widened here to the four-byte pixels the window is drawn in.
  const TBitmap& pict = fPicture;
  // The buffer is kept between paints and replaced only when too small in one direction. It can be
  // larger than r, so drawImage below is given the part that was filled.
  if (fPaintRows.width() < r.width() || fPaintRows.height() < r.height())
    fPaintRows = QImage(r.width(), r.height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < r.height(); ++y) {
    const uint8_t* src = pict.Bits() + static_cast<size_t>(r.y() + y) * pict.RowBytes() + size_t(r.x()) * 3;
    auto* dst = reinterpret_cast<uint32_t*>(fPaintRows.scanLine(y));
    // Blue, green, red bytes 0x10, 0x20, 0x30 become 0xff302010, the layout of Format_RGB32.
    for (int32_t x = 0; x < r.width(); ++x, src += 3)
      dst[x] = 0xff000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
  }
  p.drawImage(r.topLeft(), fPaintRows, QRect(0, 0, r.width(), r.height()));
}

TShiftState ShiftStateFromQt(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  TShiftState s;
  if (Modifiers & Qt::ShiftModifier) s.Include(ssShift);
  if (Modifiers & Qt::AltModifier) s.Include(ssAlt);
  if (Modifiers & Qt::ControlModifier) s.Include(ssCtrl);
  if (Buttons & Qt::LeftButton) s.Include(ssLeft);
  if (Buttons & Qt::RightButton) s.Include(ssRight);
  if (Buttons & Qt::MiddleButton) s.Include(ssMiddle);
  return s;
}

namespace {

// Buttons other than right and middle, side buttons included, are reported as the left one.
TMouseButton ButtonFromQt(Qt::MouseButton B) {
  if (B == Qt::RightButton) return mbRight;
  if (B == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}

// Rounds down rather than towards zero: while a drag runs past the left edge, -0.5 has to give -1
// and not pixel 0.
int32_t EvX(const QMouseEvent* E) { return static_cast<int32_t>(std::floor(E->position().x())); }
int32_t EvY(const QMouseEvent* E) { return static_cast<int32_t>(std::floor(E->position().y())); }

}  // namespace

void TZarvo_DisplayView::mousePressEvent(QMouseEvent* Event) {
  // The pressed button counts as held, as it does in the shift state of a press.
  if (OnMouseDown)
    OnMouseDown(ButtonFromQt(Event->button()), ShiftStateFromQt(Event->modifiers(), Event->buttons() | Event->button()),
                EvX(Event), EvY(Event));
}

// Qt sends this event in place of the second press, so it is passed on as a press marked with
// ssDouble; otherwise the handler would see a release without its press.
void TZarvo_DisplayView::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (OnMouseDown) {
    TShiftState s = ShiftStateFromQt(Event->modifiers(), Event->buttons() | Event->button());
    s.Include(ssDouble);
    OnMouseDown(ButtonFromQt(Event->button()), s, EvX(Event), EvY(Event));
  }
}

void TZarvo_DisplayView::mouseMoveEvent(QMouseEvent* Event) {
  if (OnMouseMove) OnMouseMove(mbLeft, ShiftStateFromQt(Event->modifiers(), Event->buttons()), EvX(Event), EvY(Event));
}

// Qt no longer lists the released button among those held, so only the Button argument tells which
// one it was.
void TZarvo_DisplayView::mouseReleaseEvent(QMouseEvent* Event) {
  if (OnMouseUp)
    OnMouseUp(ButtonFromQt(Event->button()), ShiftStateFromQt(Event->modifiers(), Event->buttons()), EvX(Event),
              EvY(Event));
}

void TZarvo_DisplayView::wheelEvent(QWheelEvent* Event) {
  bool handled = false;
  const auto x = static_cast<int32_t>(std::floor(Event->position().x()));
  const auto y = static_cast<int32_t>(std::floor(Event->position().y()));
  if (OnMouseWheel) OnMouseWheel(ShiftStateFromQt(Event->modifiers(), Event->buttons()), Event->angleDelta().y(), x, y, handled);
  // A purely horizontal turn has no vertical delta and does not zoom.
  if (!handled && OnWheelZoom && Event->angleDelta().y() != 0) {
    OnWheelZoom(Event->angleDelta().y(), x, y);
    handled = true;
  }
  // A turn nobody handled is left unaccepted, so Qt offers it to the parent widget.
  Event->setAccepted(handled);
}

void TZarvo_DisplayPanel::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  if (OnResize) OnResize();
}
