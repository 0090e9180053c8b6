// Rendering of the image container onto 24-bit destinations: clipping, column and row tables,
// the filtered paths and the row renderers; the stretched copy with alpha.

#include "imaging/core/PxRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxCIELab.h"
#include "imaging/core/PxProcBasics.h"

namespace {
// Draws a rectangle of a picture, scaled, onto rows of 24-bit pixels. The main render clips both
// rectangles, builds tables that name the source column and row of each destination pixel, and
// hands them to one renderer per pixel format; most of these give a small fetch function to the
// shared row loop, which adjusts, combines or blends each pixel. With a filter and unequal sizes
// the source part is first resampled into a temporary picture by the replaceable scalers, and that
// picture is drawn one to one. The stretched copy at the end works alike, but writes alpha beside
// the colours instead of blending.
constexpr int32_t kOne = 16384;  // 1.0 in the 14-bit fixed point of the steps

// Clamps before narrowing, so 3000000000 becomes 2147483647 and does not wrap to a negative
// coordinate.
int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Trunc of a real into 32 bits, saturating (and 0 for NaN) instead of overflowing.
int32_t TruncSat(double v) {
  // NaN is the one value that differs from itself. It has to be caught first, because it would
  // pass both range tests and reach the cast.
  if (!(v == v)) return 0;
  // Casting a double outside the int32_t range is undefined in C++, hence the tests ahead of the
  // cast.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundSat(double v) { return TruncSat(std::nearbyint(v)); }

// d moved toward n by weight a (0..255): d + floor((n - d) * a / 256).
inline uint8_t MoveToward(uint8_t d, uint8_t n, int32_t a) {
  // Times 1024 and shifted by 18 is a division by 256. From 100 toward 50 with weight 128: -50 *
  // 128 / 256 = -25, giving 75. Weight 255 does not quite arrive: from 0 toward 255 it gives 254.
  // The shift rounds down, so a darker target moves d by at least one step for any weight above 0,
  // while a lighter one may not move it.
  return static_cast<uint8_t>(d + (((int32_t{n} - d) * a * 1024) >> 18));
}

// ---------------------------------------------------------------- nearest-pixel scalers

int32_t PixelBytes(TPxPixelFormat f) { return PxPixelFormatBits(f) / 8; }

// Dest (sized) from the whole Source by nearest pixel; unlike formats go through RGB.
void StretchNearest(TPxBitmap* Source, TPxBitmap* Dest) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Dest->IsEmpty()) return;
  const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  // Source pixels per destination pixel. Three columns drawn on six give 0.5 and the column list
  // 0, 0, 1, 1, 2, 2; the limit to the last column guards against rounding in the product.
  const double fx = static_cast<double>(sw) / dw, fy = static_cast<double>(sh) / dh;
  std::vector<int32_t> cols(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dw; ++i) cols[static_cast<size_t>(i)] = std::min(static_cast<int32_t>(fx * i), sw - 1);
  const TPxPixelFormat pf = Source->PixelFormat();
  // Raw samples can be copied only between like formats, and a virtual source has to be asked
  // pixel by pixel.
  const bool same = pf == Dest->PixelFormat() && !Source->IsVirtual();
  std::vector<uint8_t> row(static_cast<size_t>(Source->Rowlen()));
  for (int32_t j = 0; j < dh; ++j) {
    const int32_t sr = std::min(static_cast<int32_t>(fy * j), sh - 1);
    if (same) {
      const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(sr));
      if (s == nullptr) continue;
      // The source row is copied before the destination's row is asked for, so the loop does not
      // depend on s staying valid.
      std::memcpy(row.data(), s, row.size());
      auto* d = static_cast<uint8_t*>(Dest->GetScanLine(j));
      if (d == nullptr) continue;
      if (pf == px1g) {
        for (int32_t i = 0; i < dw; ++i) {
          const int32_t c = cols[static_cast<size_t>(i)];
          // The leftmost pixel is the highest bit of its byte: pixel 10 is bit 0x20 of byte 1.
          // Bits are cleared as well as set, since the destination may hold an older picture.
          const auto m = static_cast<uint8_t>(0x80 >> (i & 7));
          if (row[static_cast<size_t>(c >> 3)] & (0x80 >> (c & 7)))
            d[i >> 3] |= m;
          else
            d[i >> 3] &= static_cast<uint8_t>(~m);
        }
      } else {
        // A whole number of bytes from here on; one-bit pixels, for which PixelBytes gives 0, were
        // handled above.
        const int32_t n = PixelBytes(pf);
        for (int32_t i = 0; i < dw; ++i)
          std::memcpy(d + int64_t{i} * n, row.data() + int64_t{cols[static_cast<size_t>(i)]} * n, static_cast<size_t>(n));
      }
    } else {
      for (int32_t i = 0; i < dw; ++i) Dest->SetPixels(i, j, Source->GetPixels(cols[static_cast<size_t>(i)], sr));
    }
  }
  // Indexes mean nothing without their colours, so the palette goes along with them.
  if (pf == px8p) Source->CopyPaletteTo(Dest);
}

// These adapters give StretchNearest the signatures of the scaler table; the filter they are
// handed has no effect.
void NearestResampleEx(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap*, TResampleFilter) { StretchNearest(Source, Dest); }
void NearestResample1Bit(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter) { StretchNearest(Source, Dest); }
void NearestGrayChannel(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter) { StretchNearest(Source, Dest); }
void NearestBitmapTo(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter) {
  StretchNearest(Source, Dest);
  // The alpha channel is scaled by the same rule, so each alpha value stays with its colour, and
  // its Full state is carried over.
  if (TPxBitmap* sa = Source->AlphaChannelOpt()) {
    StretchNearest(sa, Dest->AlphaChannel());
    Dest->AlphaChannel()->SetFull(sa->Full());
  }
}

// Set up once at start-up, read by every render afterwards.
TPxRenderScalers gEffective = {NearestResampleEx, NearestResample1Bit, NearestGrayChannel, StretchNearest,
                               NearestBitmapTo};

// ---------------------------------------------------------------- the drawing of rows

// How source samples are adjusted before they are combined (offsets, contrast, window).
struct TAdjust {
  std::array<std::array<uint8_t, 256>, 3> lut{};  // blue, green, red
};

// Contrast factor of the image's Contrast: 1 - sqrt(-c) / 10 below 0, c / 10 + 1 otherwise.
double ContrastFactor(int32_t Contrast) {
  // -25 gives 1 - 5 / 10 = 0.5, 0 gives 1 and 10 gives 2. At -100 the factor is 0 and every sample
  // falls on the middle value; below that it turns negative.
  return Contrast < 0 ? 1 - std::sqrt(-static_cast<double>(Contrast)) / 10 : Contrast / 10.0 + 1;
}

// Window of an 8-bit sample: Black..White stretched to 0..255.
std::array<uint8_t, 256> WindowLut(double Black, double White) {
  // Black must differ from White, which the callers test first, as the range is the divisor. With
  // 50..100 the sample 75 gives 25 / 50 * 255 = 127; samples up to 50 give 0 and from 100 on 255.
  std::array<uint8_t, 256> t{};
  const int32_t b = TruncSat(Black), w = TruncSat(White);
  for (int32_t v = 0; v < 256; ++v)
    t[static_cast<size_t>(v)] = ClampByte(TruncSat((std::min(std::max(v, b), w) - double(b)) / (White - Black) * 255));
  return t;
}

// The per-call state shared by the renderers.
struct TRows {
  // Indexed by the absolute destination row, unlike the two tables below, whose entry 0 belongs to
  // x1 and y1.
  uint8_t* const* rows;
  const int32_t* xl;
  const int32_t* yl;
  // Both ends are drawn: the width is x2 - x1 + 1.
  int32_t x1, y1, x2, y2;
  // The caller's word that the background is uniform, which allows a finished row to be copied
  // down.
  bool solid;
  TPxRenderOperation op;
  // Blending: weight of a source alpha value (the constant row holds Transparency).
  bool blend = false;
  std::array<uint8_t, 256> weight{};
  // One value per source column, looked up with the entries of xl.
  const uint8_t* alphaRow = nullptr;
  TPxBitmap* alpha = nullptr;  // the alpha channel, when it is used
};

TRows MakeRows(uint8_t* const* rows, const int32_t* xl, const int32_t* yl, int32_t x1, int32_t y1, int32_t x2,
               int32_t y2, bool solid, TPxRenderOperation op) {
  // The blending members keep their defaults, so the rows are opaque until SetBlend is called.
  TRows r{rows, xl, yl, x1, y1, x2, y2, solid, op};
  return r;
}

void SetBlend(TRows& r, TPxBitmap* Source, double Opacity, const uint8_t* AlphaRow, bool UseAlpha,
              int32_t Transparency) {
  // Turns blending on and works the weights out once per render. With Opacity 0.5 and Transparency
  // 200 an alpha of 255 gives 0.5 * 200 = 100, and an alpha of 100 gives 50. Transparency is thus
  // an upper limit for the alpha, while Opacity scales the result.
  r.blend = true;
  const int32_t t = std::clamp(Transparency, 0, 255);
  for (int32_t a = 0; a < 256; ++a)
    r.weight[static_cast<size_t>(a)] = static_cast<uint8_t>(std::clamp(TruncSat(Opacity * std::min(t, a)), 0, 255));
  r.alphaRow = AlphaRow;
  // A null alpha makes the renderers fall back to alphaRow, so one of the two has to be present.
  r.alpha = UseAlpha ? Source->AlphaChannelOpt() : nullptr;
}

// Writes (or blends in) one 24-bit pixel.
inline void Put(const TRows& r, TRGB p, bool adjust, const TAdjust& adj, uint8_t* d, int32_t y, int32_t a) {
  // The tables act on the source sample before it meets the destination. The render operation is
  // applied only when adjust is set, so a renderer that wants it has to pass true even without
  // offsets or contrast.
  if (adjust) {
    p.b = adj.lut[0][p.b];
    p.g = adj.lut[1][p.g];
    p.r = adj.lut[2][p.r];
  }
  TRGB* dp = reinterpret_cast<TRGB*>(d);
  if (!r.blend) {
    if (adjust)
      PxCombinePixel(&p, dp, r.op, y);
    else
      *dp = p;
    return;
  }
  // The operation works on a copy of the destination pixel; blending then needs both the old value
  // and the combined one.
  TRGB n = *dp;
  if (adjust)
    PxCombinePixel(&p, &n, r.op, y);
  else
    n = p;
  dp->b = MoveToward(dp->b, n.b, a);
  dp->g = MoveToward(dp->g, n.g, a);
  dp->r = MoveToward(dp->r, n.r, a);
}

// The row loop of every renderer: Fetch(sourceRow, column) gives the 24-bit pixel. Repeat copies
// the previous destination row when the source row repeats and the background is solid.
template <class Fetch>
void DrawRows(TPxBitmap* Src, const TRows& r, bool Repeat, bool Adjust, const TAdjust& Adj, Fetch fetch) {
  // No source row has this number, so the first row is drawn in full.
  int32_t prev = -1;
  const size_t n = static_cast<size_t>(r.x2 - r.x1 + 1) * 3;
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    uint8_t* d = r.rows[y] + int64_t{r.x1} * 3;
    const int32_t sr = r.yl[y - r.y1];
    // Enlarging repeats source rows: at twice the height every second row is a plain copy of the
    // one above. The row above must lie inside the drawn area, hence y > r.y1.
    if (Repeat && r.solid && y > r.y1 && sr == prev) {
      std::memcpy(d, r.rows[y - 1] + int64_t{r.x1} * 3, n);
      continue;
    }
    prev = sr;
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(sr));
    // Nothing was drawn here, so prev is cleared; otherwise the next row would copy this one as if
    // it were finished.
    if (s == nullptr) {
      prev = -1;
      continue;
    }
    const uint8_t* a = nullptr;
    if (r.blend) {
      // The alpha channel is read at the same source row and, below, the same column as the
      // colour, so it has to be as large as the picture.
      a = r.alpha != nullptr ? static_cast<const uint8_t*>(r.alpha->GetScanLine(sr)) : r.alphaRow;
      if (a == nullptr) continue;
    }
    for (int32_t x = r.x1; x <= r.x2; ++x, d += 3) {
      const int32_t c = r.xl[x - r.x1];
      Put(r, fetch(s, c), Adjust, Adj, d, y, r.blend ? r.weight[a[c]] : 0);
    }
  }
}

uint8_t Low8(double v) {
  if (!(v == v)) return 0;
  // Just below 2^63, so that the cast to int64_t stays defined. Within the limits the value wraps
  // instead of saturating: 300 gives 44 and -1 gives 255.
  if (v >= 9.2e18 || v <= -9.2e18) return 0;
  return static_cast<uint8_t>(static_cast<int64_t>(v));
}
}  // namespace

// An empty entry selects the built-in nearest-pixel scaler, so users of PxGetRenderScalers can
// call each entry without a test. Passing an empty set brings all the built-in ones back.
void PxSetRenderScalers(const TPxRenderScalers& Scalers) {
  gEffective.ResampleEx = Scalers.ResampleEx ? Scalers.ResampleEx : NearestResampleEx;
  gEffective.Resample1BitEx = Scalers.Resample1BitEx ? Scalers.Resample1BitEx : NearestResample1Bit;
  gEffective.ResampleGrayChannel = Scalers.ResampleGrayChannel ? Scalers.ResampleGrayChannel : NearestGrayChannel;
  gEffective.PxBmpStretchEx = Scalers.PxBmpStretchEx ? Scalers.PxBmpStretchEx : StretchNearest;
  gEffective.ResampleBitmapTo = Scalers.ResampleBitmapTo ? Scalers.ResampleBitmapTo : NearestBitmapTo;
}

// A reference to the live table: a later PxSetRenderScalers is seen through it.
const TPxRenderScalers& PxGetRenderScalers() { return gEffective; }

// Shrinks a one-bit picture to grey: each destination pixel is the share of set bits in a box of
// source pixels around its position. The rectangle includes its last row and column, and y2 stands
// before x2 in the parameter list. Formats other than px1g to px24RGB leave the destination as it
// is.
void Reduce1BitToGray(TPxBaseBitmap* Source, int32_t x1, int32_t y1, TPxBitmap* Dest, int32_t y2, int32_t x2) {
  if (Source == nullptr || Dest == nullptr || Source->PixelFormat() != px1g || Dest->PixelFormat() != px24RGB) return;
  const int32_t ws = Source->Width(), hs = Source->Height(), wd = Dest->Width(), hd = Dest->Height();
  if (ws <= 0 || hs <= 0 || wd <= 0 || hd <= 0) return;
  // Source rows and columns per destination pixel, as reals: 40 columns on 10 give g = 4.
  const double e = (double(y2) - y1 + 1) / hd, g = (double(x2) - x1 + 1) / wd;
  // Cells are kept inside the source, whatever the rectangle.
  auto clampRow = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, hs - 1)); };
  auto clampCol = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, ws - 1)); };
  std::vector<int32_t> c0(static_cast<size_t>(wd)), c1(static_cast<size_t>(wd));
  for (int32_t i = 0; i < wd; ++i) {
    // The box reaches half a step to each side. With g = 4, pixel 1 covers columns 2 to 6 and
    // pixel 2 columns 6 to 10, so neighbours share an edge column; pixel 0 loses its left half and
    // covers 0 to 2. The inner clamp works before x1 is added, the outer one after it.
    c0[static_cast<size_t>(i)] = clampCol(x1 + int64_t{clampCol(TruncSat(g * i - g / 2))});
    c1[static_cast<size_t>(i)] = clampCol(x1 + int64_t{clampCol(TruncSat(g / 2 + g * i))});
  }
  const double te = std::trunc(e);
  std::vector<int32_t> sums(static_cast<size_t>(wd));
  std::vector<uint8_t> srow(static_cast<size_t>(Source->Rowlen()));
  for (int32_t i = 0; i < hd; ++i) {
    const int32_t r0 = clampRow(y1 + int64_t{clampRow(TruncSat(e * i - e / 2))});
    // The lower edge uses half of the truncated step: at e = 4.5, row 1 reads source rows 2 to 6.
    const int32_t r1 = clampRow(y1 + int64_t{clampRow(TruncSat(te / 2 + e * i))});
    // The counts belong to one destination row and are gathered over all its source rows.
    std::fill(sums.begin(), sums.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) {
      const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(r));
      if (s == nullptr) continue;
      std::memcpy(srow.data(), s, srow.size());
      for (int32_t j = 0; j < wd; ++j) {
        int32_t n = 0;
        for (int32_t c = c0[static_cast<size_t>(j)]; c <= c1[static_cast<size_t>(j)]; ++c)
          n += (srow[static_cast<size_t>(c >> 3)] >> (7 - (c & 7))) & 1;
        sums[static_cast<size_t>(j)] += n;
      }
    }
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(i));
    if (d == nullptr) continue;
    // At least one row and one column are assumed, so that the division below cannot be by zero.
    const int32_t rows = std::max(r1 - r0 + 1, 1);
    for (int32_t j = 0; j < wd; ++j) {
      const int64_t cells = int64_t{rows} * std::max(c1[static_cast<size_t>(j)] - c0[static_cast<size_t>(j)] + 1, 1);
      // 5 set bits in a box of 3 rows by 5 columns give 255 * 5 / 15 = 85.
      const auto v = static_cast<uint8_t>(255 * int64_t{sums[static_cast<size_t>(j)]} / cells);
      d[3 * j] = d[3 * j + 1] = d[3 * j + 2] = v;
    }
  }
}

// ------------------------------------------------------------------------------------------------
// channel offsets

int32_t TPxBitmap::GetChannelOffset(int32_t idx) const { return idx >= 0 && idx <= 3 ? fChannelOffset[idx] : 0; }

// The flag is derived from all four stored values, so setting the last non-zero offset back to 0
// switches the adjustment off. An index outside 0..3 stores nothing. The renderers here read
// entries 0 to 2 as red, green and blue.
void TPxBitmap::SetChannelOffset(int32_t idx, int32_t Value) {
  if (idx >= 0 && idx <= 3) fChannelOffset[idx] = Value;
  fEnableChannelOffset = fChannelOffset[0] != 0 || fChannelOffset[1] != 0 || fChannelOffset[2] != 0 ||
                         fChannelOffset[3] != 0;
}

// ------------------------------------------------------------------------------------------------
// the main render

namespace {
// Restores a container's access set when the render ends, however it ends.
struct TAccessGuard {
  TPxBaseBitmap* b;
  TPxDataAccess saved;
  // Rendering reads the source, so access is narrowed to reading while the guard lives.
  explicit TAccessGuard(TPxBaseBitmap* B) : b(B), saved(B->Access()) { b->SetAccess(pxdRead); }
  ~TAccessGuard() { b->SetAccess(saved); }
  // A copy would restore the access set a second time, possibly while the render is still running.
  TAccessGuard(const TAccessGuard&) = delete;
  TAccessGuard& operator=(const TAccessGuard&) = delete;
};

// A given table is used only when it holds the entries asked for, each inside the source.
bool TableUsable(const TPxLUT* t, int64_t from, int64_t count, int32_t limit) {
  // The table's size is tested before any entry is read. A count of 0 passes, which does no harm
  // as nothing is drawn then.
  if (t == nullptr || t->empty() || from < 0 || from + count > static_cast<int64_t>(t->size())) return false;
  for (int64_t i = from; i < from + count; ++i) {
    const int32_t v = (*t)[static_cast<size_t>(i)];
    if (v < 0 || v >= limit) return false;
  }
  return true;
}
}  // namespace

void TPxBitmap::RenderToTPxBitmap(TPxBitmap* ABitmap, TPxRowPointers* ABitmapScanline, TPxLUT* XLUT, TPxLUT* YLUT,
                                  const TRect* UpdRect, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                  int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                                  bool SolidBackground, int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                                  TPxRenderOperation RenderOperation, double Opacity) {
  // Only 24-bit destinations exist: anything else would be written past its rows.
  if (ABitmap == nullptr || ABitmap == this || ABitmap->PixelFormat() != px24RGB) return;
  // Created before the other early returns, so each of them restores the access set too.
  TAccessGuard access(this);
  // The destination sizes are divisors just below, and an empty source rectangle has nothing to
  // show.
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  const int32_t W = ABitmap->Width(), H = ABitmap->Height();
  const int32_t SW = Width(), SH = Height();
  if (yDst > H - 1 || xDst > W - 1 || SW <= 0 || SH <= 0) return;

  // Clip to the destination, keeping the scale.
  const double ry = static_cast<double>(dySrc) / dyDst, rx = static_cast<double>(dxSrc) / dxDst;
  // Widened to 64 bits, so that sums such as position plus size cannot overflow for extreme
  // arguments.
  int64_t yD = yDst, xD = xDst, dyD = dyDst, dxD = dxDst, yS = ySrc, xS = xSrc, dyS = dySrc, dxS = dxSrc;
  if (yD < 0) {
    // The part cut off the destination is cut off the source in proportion. With yDst = -10, dyDst
    // = 100 and dySrc = 50, ry is 0.5 and k is 5: 90 rows from row 0 on show 45 source rows,
    // starting 5 further down.
    const int64_t k = RoundSat(-yD * ry);
    dyD += yD;
    dyS -= k;
    yS += k;
    yD = 0;
  }
  if (xD < 0) {
    const int64_t k = RoundSat(-xD * rx);
    dxD += xD;
    dxS -= k;
    xS += k;
    xD = 0;
  }
  if (dyD + yD > H) {
    // The far side loses size only, the start stays. With dxDst = 100 at column 80 of a
    // destination 100 wide and dxSrc = 50, the width step after this one drops 80 columns and 40
    // source columns, leaving 20 and 10.
    dyS -= TruncSat((dyD + yD - H) * ry);
    dyD = H - yD;
  }
  if (dxD + xD > W) {
    dxS -= TruncSat((dxD + xD - W) * rx);
    dxD = W - xD;
  }
  const int32_t X0 = static_cast<int32_t>(std::clamp<int64_t>(xD, 0, W - 1));
  const int32_t Y0 = static_cast<int32_t>(std::clamp<int64_t>(yD, 0, H - 1));
  // Negative sizes become 0 here and end the render at the test below.
  const int32_t DW = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(dxD, W), 0));
  const int32_t DH = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(dyD, H), 0));
  const int32_t SX = static_cast<int32_t>(std::clamp<int64_t>(xS, 0, SW - 1));
  const int32_t SY = static_cast<int32_t>(std::clamp<int64_t>(yS, 0, SH - 1));
  const int32_t SWd = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(dxS, SW), 0));
  const int32_t SHd = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(dyS, SH), 0));
  if (DW == 0 || DH == 0 || SWd == 0 || SHd == 0) return;

  const TPxPixelFormat pf = PixelFormat();
  // The channel is taken along even when it is marked Full; whether it blends is decided later by
  // usesAlpha.
  const bool hasAlpha = EnableAlpha && HasAlphaChannel();

  // Filtered: resample first, then render the result one to one.
  if (Filter != rfNone && (DW != SWd || DH != SHd)) {
    const TPxRenderScalers& sc = PxGetRenderScalers();
    // These two filters keep a one-bit result, while the others turn one-bit pixels into shades
    // and need px24RGB.
    const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
    TPxBitmap scaled;
    // Everything but the plain shrinking of a one-bit picture goes this way: the wanted rectangle
    // is copied out, since the scalers work on whole pictures.
    if (SWd < DW || pf != px1g || hasAlpha || project) {
      TPxBitmap part;
      if (!part.Allocate(SWd, SHd, pf)) return;
      CopyRectTo(&part, SX, SY, 0, 0, SWd, SHd);
      // Set before scaling, so that a scaler can turn indexes into colours.
      if (pf == px8p) CopyPaletteTo(&part);
      if (hasAlpha) {
        fAlphaChannel->CopyRectTo(part.AlphaChannel(), SX, SY, 0, 0, SWd, SHd);
        part.AlphaChannel()->SetFull(fAlphaChannel->Full());
      }
      if (pf == px1g) {
        if (!scaled.Allocate(DW, DH, project ? px1g : px24RGB)) return;
        sc.Resample1BitEx(&part, &scaled, Filter);
      } else {
        if (!scaled.Allocate(DW, DH, pf)) return;
        sc.ResampleEx(&part, &scaled, nullptr, Filter);
        // For a scaler that left the result without a palette; one that set its own keeps it.
        if (pf == px8p && scaled.PaletteLength() == 0) part.CopyPaletteTo(&scaled);
      }
      if (hasAlpha) {
        sc.ResampleGrayChannel(part.AlphaChannel(), scaled.AlphaChannel(), Filter);
        scaled.AlphaChannel()->SetFull(part.AlphaChannel()->Full());
      }
    } else {
      if (!scaled.Allocate(DW, DH, px24RGB)) return;
      // One-bit shrinking counts bits straight in the source, without a copy of the part. Both end
      // values are inclusive, the row first.
      Reduce1BitToGray(this, SX, SY, &scaled, SY + SHd - 1, SX + SWd - 1);
    }
    // Resampling used the raw samples, so the temporary picture needs the settings to adjust them
    // when it is drawn.
    std::copy(std::begin(fChannelOffset), std::end(fChannelOffset), std::begin(scaled.fChannelOffset));
    scaled.fEnableChannelOffset = fEnableChannelOffset;
    scaled.fContrast = fContrast;
    scaled.fWhiteValue = fWhiteValue;
    scaled.fBlackValue = fBlackValue;
    // The filter is rfNone and both sizes are DW by DH, so the call cannot come back to this
    // branch. The caller's tables are left out because they index the original source, not the
    // scaled one.
    scaled.RenderToTPxBitmap(ABitmap, ABitmapScanline, nullptr, nullptr, UpdRect, X0, Y0, DW, DH, 0, 0, DW, DH,
                             EnableAlpha, SolidBackground, Transparency, rfNone, true, RenderOperation, Opacity);
    return;
  }

  // Row pointers. A destination in a temporary file has no lasting row addresses from
  // GetScanLine: its rows are mapped one by one and never handed back.
  const bool fileDest = ABitmap->Location() == pxFile && ABitmap->Memory() == nullptr;
  TPxRowPointers builtRows;
  uint8_t* const* rows = nullptr;
  // Given rows have to cover the whole destination height, as they are indexed by the absolute
  // row.
  const bool givenRows = !fileDest && ABitmapScanline != nullptr && static_cast<int32_t>(ABitmapScanline->size()) >= H;
  if (givenRows) {
    rows = ABitmapScanline->data();
  } else {
    builtRows.resize(static_cast<size_t>(H));
    for (int32_t i = 0; i < H; ++i)
      builtRows[static_cast<size_t>(i)] = static_cast<uint8_t*>(fileDest ? ABitmap->GetRow(i) : ABitmap->GetScanLine(i));
    // One missing row gives up the whole render, so the renderers can use the pointers without
    // testing them.
    if (std::find(builtRows.begin(), builtRows.end(), nullptr) != builtRows.end()) {
      if (fileDest) ABitmap->UnMapAllRows();
      return;
    }
    rows = builtRows.data();
  }

  // Constant alpha row: the transparency of every source column. Opacity is applied once, with
  // the weight.
  std::vector<uint8_t> constAlpha;
  // As long as the source is wide, since it is read with source columns. The condition matches the
  // choice of the blending renderers below, which need this row when no alpha channel is in use.
  if (Transparency < 255 || Opacity < 1)
    constAlpha.assign(static_cast<size_t>(SW), static_cast<uint8_t>(std::clamp(Transparency, 0, 255)));

  // Half as many source rows as destination rows give 8192. The px24RGB renderer compares the
  // steps with kOne to find an unscaled copy.
  const int32_t yStep = TruncSat(static_cast<double>(SHd) / DH * kOne);
  const int32_t xStep = TruncSat(static_cast<double>(SWd) / DW * kOne);
  int32_t x1 = X0, y1 = Y0, x2 = std::min(X0 + DW - 1, W - 1), y2 = std::min(Y0 + DH - 1, H - 1);
  // Right and Bottom of the update rectangle count as drawn here, since x2 and y2 are inclusive.
  if (UpdRect != nullptr) {
    x1 = std::max(x1, UpdRect->Left);
    y1 = std::max(y1, UpdRect->Top);
    x2 = std::min(x2, UpdRect->Right);
    y2 = std::min(y2, UpdRect->Bottom);
  }
  x1 = std::clamp(x1, 0, W - 1);
  x2 = std::clamp(x2, 0, W - 1);
  y1 = std::clamp(y1, 0, H - 1);
  y2 = std::clamp(y2, 0, H - 1);

  // An alpha channel marked Full is wholly opaque, so the faster opaque renderers can draw it.
  const bool usesAlpha = hasAlpha && !fAlphaChannel->Full();
  const bool virt = IsVirtual();
  // This has to stay in step with RenderRow_px24RGB: under these conditions it takes its direct
  // copy, which does not touch the tables. Were a condition dropped here, that renderer would read
  // through null tables.
  const bool noTables = xStep == kOne && yStep == kOne && pf == px24RGB && !virt && Transparency > 254 &&
                        Opacity >= 1 && !usesAlpha && !fEnableChannelOffset && fContrast == 0 &&
                        RenderOperation == pxlNormal && fBlackValue == 0 && fWhiteValue == 0;

  TPxLUT builtX, builtY;
  const int32_t* xl = nullptr;
  const int32_t* yl = nullptr;
  bool givenX = false, givenY = false;
  if (noTables) {
    // The unscaled copy reads source columns x - X0 + SX: keep them inside the source.
    x2 = static_cast<int32_t>(std::min<int64_t>(x2, int64_t{SW} - 1 - SX + X0));
    y2 = static_cast<int32_t>(std::min<int64_t>(y2, int64_t{SH} - 1 - SY + Y0));
  } else if (x1 <= x2 && y1 <= y2) {
    // A handed-back table lowers the drawn area where its entries leave the source.
    if (XLUT != nullptr && !XLUT->empty() && x1 >= X0) {
      // Walks back from the right edge until an entry lies inside the source, so that a table made
      // for a wider source costs columns rather than the whole table.
      const auto& t = *XLUT;
      while (x2 >= x1 && static_cast<size_t>(x2 - X0) < t.size() && t[static_cast<size_t>(x2 - X0)] >= SW) --x2;
    }
    if (YLUT != nullptr && !YLUT->empty() && y1 >= Y0) {
      const auto& t = *YLUT;
      while (y2 >= y1 && static_cast<size_t>(y2 - Y0) < t.size() && t[static_cast<size_t>(y2 - Y0)] >= SH) --y2;
    }
    // Tested after the shrinking and only for the columns to be drawn, so bad entries elsewhere do
    // not matter.
    givenX = TableUsable(XLUT, int64_t{x1} - X0, int64_t{x2} - x1 + 1, SW);
    givenY = TableUsable(YLUT, int64_t{y1} - Y0, int64_t{y2} - y1 + 1, SH);
    if (givenX) {
      // A given table starts at X0, while the renderers expect entry 0 at x1; with x1 = X0 + 5 the
      // first five entries are skipped.
      xl = XLUT->data() + (x1 - X0);
    } else {
      builtX.resize(static_cast<size_t>(x2 - x1 + 1));
      // Uses the ratio from before the clipping, so a cut edge does not change the scale. With rx
      // = 2 and SX = 5 the fourth column reads source column 3 * 2 + 5 = 11.
      for (int32_t x = x1; x <= x2; ++x)
        builtX[static_cast<size_t>(x - x1)] = std::clamp(TruncSat((x - X0) * rx + SX), 0, SW - 1);
      xl = builtX.data();
    }
    if (givenY) {
      yl = YLUT->data() + (y1 - Y0);
    } else {
      builtY.resize(static_cast<size_t>(y2 - y1 + 1));
      for (int32_t y = y1; y <= y2; ++y)
        builtY[static_cast<size_t>(y - y1)] = std::clamp(TruncSat((y - Y0) * ry + SY), 0, SH - 1);
      yl = builtY.data();
    }
  }

  if (x1 <= x2 && y1 <= y2) {
    // Without any of the three there is nothing to blend, and the source replaces the destination
    // or is combined with it.
    const bool plain = Transparency > 254 && Opacity >= 1 && !usesAlpha;
    try {
      if (plain) {
        // A virtual picture is drawn as px24RGB whatever its format; that renderer passes it on to
        // RenderRow_Virtual.
        switch (virt ? px24RGB : pf) {
          case px24RGB: RenderRow_px24RGB(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          case px32RGB: RenderRow_px32RGB(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          case px1g: RenderRow_px1g(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          case px8g: RenderRow_px8g(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          case px8p: RenderRow_px8p(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          case px16g: RenderRow_px16g(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          case px32f: RenderRow_px32f(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          case pxCMYK: RenderRow_pxCMYK(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          case pxCIELab: RenderRow_pxCIELab(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          case px48RGB: RenderRow_px48RGB(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, RenderOperation); break;
          default: break;
        }
      } else {
        // Blending without the alpha channel always has the constant row (Transparency < 255 or
        // Opacity < 1).
        const uint8_t* ca = constAlpha.empty() ? nullptr : constAlpha.data();
// Spares repeating the long argument list; it relies on the local names of this method and is
// undefined again after the switch.
#define ZL_PX_BLEND(Name)                                                                                   \
  RenderRowAlpha_##Name(rows, ABitmap, xl, yl, SX, SY, X0, Y0, x1, y1, x2, y2, xStep, yStep, SolidBackground, \
                        RenderOperation, Opacity, ca, usesAlpha, Transparency)
        switch (virt ? px24RGB : pf) {
          case px24RGB: ZL_PX_BLEND(px24RGB); break;
          case px32RGB: ZL_PX_BLEND(px32RGB); break;
          case px1g: ZL_PX_BLEND(px1g); break;
          case px8g: ZL_PX_BLEND(px8g); break;
          case px8p: ZL_PX_BLEND(px8p); break;
          case px16g: ZL_PX_BLEND(px16g); break;
          case px32f: ZL_PX_BLEND(px32f); break;
          case pxCMYK: ZL_PX_BLEND(pxCMYK); break;
          case pxCIELab: ZL_PX_BLEND(pxCIELab); break;
          case px48RGB: ZL_PX_BLEND(px48RGB); break;
          default: break;
        }
#undef ZL_PX_BLEND
      }
    } catch (...) {
      // The rows drawn so far stay.
    }
  }
  CloseWorkingWindow();
  if (fAlphaChannel) fAlphaChannel->CloseWorkingWindow();
  // The mapped rows become invalid here, which is why they are not among the tables handed back
  // below.
  if (fileDest) ABitmap->UnMapAllRows();

  // Hands the tables built here to the caller. Those that came from the caller stay as they were,
  // and an empty one is not passed back. The built tables are moved out, so nothing may use them
  // after this.
  if (!FreeTables) {
    if (!givenRows && !fileDest && ABitmapScanline != nullptr) *ABitmapScanline = std::move(builtRows);
    if (!givenX && XLUT != nullptr && !builtX.empty()) *XLUT = std::move(builtX);
    if (!givenY && YLUT != nullptr && !builtY.empty()) *YLUT = std::move(builtY);
  }
}

void TPxBitmap::RenderToTBitmap(TBitmap* ABitmap, TPxRowPointers* ABitmapScanline, TPxLUT* XLUT, TPxLUT* YLUT,
                                const TRect* UpdRect, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                                bool SolidBackground, int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                                TPxRenderOperation RenderOperation, double Opacity) {
  if (ABitmap == nullptr) return;
  TPxBitmap wrap;
  // The wrapper lets the same render code draw on the bitmap; it lasts for this call.
  wrap.EncapsulateTBitmap(ABitmap, false);
  RenderToTPxBitmap(&wrap, ABitmapScanline, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                    EnableAlpha, SolidBackground, Transparency, Filter, FreeTables, RenderOperation, Opacity);
  // Tells the bitmap that its pixels were written behind its back, and is called even when
  // clipping left nothing to draw.
  ABitmap->Changed();
}

// The short form: the alpha channel counts, the background may vary and no table is kept, so each
// call builds its own.
void TPxBitmap::RenderToTPxBitmapEx(TPxBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                    int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                                    TResampleFilter Filter, TPxRenderOperation RenderOperation, double Opacity) {
  RenderToTPxBitmap(Dest, nullptr, nullptr, nullptr, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true,
                    false, Transparency, Filter, true, RenderOperation, Opacity);
}

void TPxBitmap::RenderToTBitmapEx(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                  int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                                  TResampleFilter Filter, TPxRenderOperation RenderOperation, double Opacity) {
  RenderToTBitmap(Dest, nullptr, nullptr, nullptr, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true,
                  false, Transparency, Filter, true, RenderOperation, Opacity);
}

// ------------------------------------------------------------------------------------------------
// row renderers

namespace {
// Offsets (when enabled) and contrast of 8-bit samples, with the window on top when asked.
TAdjust MakeAdjust(const int32_t* Offsets, bool UseOffsets, int32_t Contrast, bool Window, double Black,
                   double White) {
  TAdjust a;
  // The contrast factor in 16-bit fixed point: 2.0 becomes 131072.
  const int64_t K = static_cast<int64_t>(ContrastFactor(Contrast) * 65536);
  std::array<uint8_t, 256> win{};
  if (Window) win = WindowLut(Black, White);
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t off = UseOffsets ? Offsets[2 - ch] : 0;  // lut 0 is blue: offset 2
    for (int32_t s = 0; s < 256; ++s) {
      // Contrast spreads the samples around 128, after the offset. With factor 2 and no offset,
      // 100 gives (100 - 128) * 2 + 128 = 72. The clamp to -1..256 keeps the cast in range and
      // still lets ClampByte see on which side the value left.
      uint8_t v = ClampByte(static_cast<int32_t>(std::clamp<int64_t>(K * (int64_t{s} + off - 128) / 65536 + 128, -1, 256)));
      // The window comes last and so sees values that already carry offset and contrast.
      if (Window) v = win[v];
      a.lut[static_cast<size_t>(ch)][static_cast<size_t>(s)] = v;
    }
  }
  return a;
}
}  // namespace

// The shared parameter list of the row renderers. The bitmap is unnamed because they draw through
// the row pointers alone.
#define ZL_PX_RENDERER_ARGS                                                                                \
  uint8_t *const *ABitmapScanline, TPxBitmap *, const int32_t *XLUT, const int32_t *YLUT, int32_t SrcX,   \
      int32_t SrcY, int32_t xDst, int32_t yDst, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xStep, \
      int32_t yStep, bool SolidBackground, TPxRenderOperation RenderOperation
#define ZL_PX_BLEND_ARGS ZL_PX_RENDERER_ARGS, double Opacity, const uint8_t *AlphaRow, bool UseAlpha, int32_t Transparency

void TPxBitmap::RenderRow_px24RGB(ZL_PX_RENDERER_ARGS) {
  if (IsVirtual()) {
    RenderRow_Virtual(ABitmapScanline, nullptr, XLUT, YLUT, SrcX, SrcY, xDst, yDst, x1, y1, x2, y2, xStep, yStep,
                      SolidBackground, RenderOperation);
    return;
  }
  // Equal black and white values mean that no window is set.
  const bool window = fWhiteValue != fBlackValue;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  const auto fetch = [](const uint8_t* s, int32_t c) { return *reinterpret_cast<const TRGB*>(s + int64_t{c} * 3); };
  if (fEnableChannelOffset || fContrast != 0 || RenderOperation != pxlNormal || window) {
    const TAdjust adj = MakeAdjust(fChannelOffset, fEnableChannelOffset, fContrast, window, fBlackValue, fWhiteValue);
    // Table-driven like the other formats; the row copying is left out while a window is active.
    DrawRows(this, r, !window, true, adj, fetch);
  } else if (xStep == kOne && yStep == kOne) {
    // The direct copy computes its source position from the offsets and ignores XLUT and YLUT,
    // which are null when the caller skipped building them.
    const int32_t sw = Width(), sh = Height();
    const int64_t col = int64_t{x1} + SrcX - xDst;
    if (col < 0 || col >= sw) return;
    // Stops at the last source column: with 10 columns left of the source and 30 to draw, 10 are
    // copied and the rest of the row stays.
    const size_t n = static_cast<size_t>(std::min<int64_t>(x2 - x1 + 1, sw - col)) * 3;
    for (int32_t y = y1; y <= y2; ++y) {
      const int64_t sr = int64_t{y} + SrcY - yDst;
      // Rows outside the source keep the background.
      if (sr < 0 || sr >= sh) continue;
      const auto* s = static_cast<const uint8_t*>(GetScanLine(static_cast<int32_t>(sr)));
      if (s != nullptr) std::memcpy(ABitmapScanline[y] + int64_t{x1} * 3, s + col * 3, n);
    }
  } else {
    // Nearest pixel through the tables: the display's path, kept tight.
    int32_t prev = -1;
    const size_t n = static_cast<size_t>(x2 - x1 + 1) * 3;
    for (int32_t y = y1; y <= y2; ++y) {
      uint8_t* d = ABitmapScanline[y] + int64_t{x1} * 3;
      const int32_t sr = YLUT[y - y1];
      // As in DrawRows, a repeated source row is copied from the finished row above when the
      // background is solid.
      if (SolidBackground && y > y1 && sr == prev) {
        std::memcpy(d, ABitmapScanline[y - 1] + int64_t{x1} * 3, n);
        continue;
      }
      prev = sr;
      const auto* s = static_cast<const uint8_t*>(GetScanLine(sr));
      if (s == nullptr) {
        // Keeps the next row from copying one that was not drawn.
        prev = -1;
        continue;
      }
      for (int32_t i = 0, e = x2 - x1; i <= e; ++i, d += 3) {
        const uint8_t* p = s + int64_t{XLUT[i]} * 3;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
      }
    }
  }
}

void TPxBitmap::RenderRowAlpha_px24RGB(ZL_PX_BLEND_ARGS) {
  if (IsVirtual()) {
    RenderRowAlpha_Virtual(ABitmapScanline, nullptr, XLUT, YLUT, SrcX, SrcY, xDst, yDst, x1, y1, x2, y2, xStep, yStep,
                           SolidBackground, RenderOperation, Opacity, AlphaRow, UseAlpha, Transparency);
    return;
  }
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  // The render operation counts as an adjustment, because Put combines pixels only when it is told
  // to adjust.
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != pxlNormal;
  // Offsets and contrast only; the window is switched off on this path.
  const TAdjust adj = adjust ? MakeAdjust(fChannelOffset, fEnableChannelOffset, fContrast, false, 0, 0) : TAdjust{};
  DrawRows(this, r, true, adjust, adj,
           [](const uint8_t* s, int32_t c) { return *reinterpret_cast<const TRGB*>(s + int64_t{c} * 3); });
}

void TPxBitmap::RenderRow_px32RGB(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != pxlNormal;
  const TAdjust adj = adjust ? MakeAdjust(fChannelOffset, fEnableChannelOffset, fContrast, false, 0, 0) : TAdjust{};
  // Four bytes a pixel, of which the first three are taken as blue, green and red; the fourth is
  // not read.
  DrawRows(this, r, true, adjust, adj,
           [](const uint8_t* s, int32_t c) { return *reinterpret_cast<const TRGB*>(s + int64_t{c} * 4); });
}

void TPxBitmap::RenderRowAlpha_px32RGB(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  // Same test as in the opaque renderer, so a picture does not change its offsets or contrast when
  // it is faded.
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != pxlNormal;
  const TAdjust adj = adjust ? MakeAdjust(fChannelOffset, fEnableChannelOffset, fContrast, false, 0, 0) : TAdjust{};
  DrawRows(this, r, true, adjust, adj,
           [](const uint8_t* s, int32_t c) { return *reinterpret_cast<const TRGB*>(s + int64_t{c} * 4); });
}

namespace {
inline TRGB Bit(const uint8_t* s, int32_t c) {
  // Column 10 is found in byte 1 under the mask 0x80 >> 2 = 0x20. A set bit is white.
  const uint8_t v = (s[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
  return TRGB{v, v, v};
}
}  // namespace

void TPxBitmap::RenderRow_px1g(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  const TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  // Passes no adjustment, so offsets, contrast, window and render operation have no effect on
  // one-bit pixels.
  DrawRows(this, r, true, false, TAdjust{}, Bit);
}

void TPxBitmap::RenderRowAlpha_px1g(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  DrawRows(this, r, true, false, TAdjust{}, Bit);
}

namespace {
// 8-bit grey through the window (or as it is).
void DrawGrey8(TPxBitmap* Src, const TRows& r, double Black, double White) {
  std::array<uint8_t, 256> lut{};
  // Without a window the table maps every value to itself, so the fetch below needs no test per
  // pixel.
  if (White != Black)
    lut = WindowLut(Black, White);
  else
    for (int32_t i = 0; i < 256; ++i) lut[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  // The table is held by reference, which is enough because DrawRows finishes before it goes out
  // of scope. Whether the rows blend is decided by r, so both grey renderers share this code.
  DrawRows(Src, r, false, false, TAdjust{}, [&lut](const uint8_t* s, int32_t c) {
    const uint8_t v = lut[s[c]];
    return TRGB{v, v, v};
  });
}
}  // namespace

void TPxBitmap::RenderRow_px8g(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  DrawGrey8(this, MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation),
            fBlackValue, fWhiteValue);
}

void TPxBitmap::RenderRowAlpha_px8g(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  DrawGrey8(this, r, fBlackValue, fWhiteValue);
}

namespace {
// Palette entry of an index; indexes past a short palette draw black.
struct TPaletteFetch {
  const TRGB* pal;
  int32_t len;
  // Guards against indexes beyond the palette: with 16 entries the index 20 gives a zeroed TRGB
  // instead of reading behind the array.
  TRGB operator()(const uint8_t* s, int32_t c) const { return s[c] < len ? pal[s[c]] : TRGB{}; }
};
}  // namespace

void TPxBitmap::RenderRow_px8p(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  // Without colours there is nothing sensible to draw, and the destination stays as it is.
  if (fRGBPalette.empty()) return;
  const TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  // The fetch points into fRGBPalette, so the palette must not change while the rows are drawn.
  DrawRows(this, r, false, false, TAdjust{}, TPaletteFetch{fRGBPalette.data(), PaletteLength()});
}

void TPxBitmap::RenderRowAlpha_px8p(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  if (fRGBPalette.empty()) return;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  DrawRows(this, r, false, false, TAdjust{}, TPaletteFetch{fRGBPalette.data(), PaletteLength()});
}

namespace {
// 16-bit grey to 8 bits: the high byte, or the window over the 16-bit value.
std::vector<uint8_t> Grey16Lut(double Black, double White) {
  // One entry for each 16-bit value, so a sample needs no range check. With a window of 1000..3000
  // the value 2000 gives 127; without one 0x1234 gives 0x12. It is built anew for every render,
  // which saves the division per pixel.
  std::vector<uint8_t> t(65536);
  const bool window = White != Black;
  const int32_t b = TruncSat(Black), w = TruncSat(White);
  for (int32_t v = 0; v < 65536; ++v)
    t[static_cast<size_t>(v)] =
        window ? ClampByte(TruncSat((std::min(std::max(v, b), w) - double(b)) / (White - Black) * 255))
               : static_cast<uint8_t>(v >> 8);
  return t;
}

struct TGrey16Fetch {
  const uint8_t* lut;
  TRGB operator()(const uint8_t* s, int32_t c) const {
    uint16_t v;
    // Copied rather than cast, so the row needs no particular alignment.
    std::memcpy(&v, s + int64_t{c} * 2, 2);
    const uint8_t g = lut[v];
    return TRGB{g, g, g};
  }
};

struct TFloatFetch {
  bool window;
  double black, white;
  TRGB operator()(const uint8_t* s, int32_t c) const {
    float f;
    std::memcpy(&f, s + int64_t{c} * 4, 4);
    uint8_t g;
    // The window is computed per pixel, as reals cannot index a table: with 0..2 the sample 0.5
    // gives 0.25 * 255 = 63. Without a window 0..1 maps to 0..255 and larger values wrap: 1.01
    // gives 257 and is drawn as 1.
    if (window)
      g = ClampByte(TruncSat((std::clamp(static_cast<double>(f), black, white) - black) / (white - black) * 255));
    else
      g = Low8(static_cast<double>(f) * 255);  // no clamp: the low 8 bits
    return TRGB{g, g, g};
  }
};

struct TLabFetch {
  TRGB operator()(const uint8_t* s, int32_t c) const {
    TCIELab lab;
    std::memcpy(&lab, s + int64_t{c} * 3, 3);
    TRGB rgb;
    // Converted pixel by pixel, since a colour depends on all three components together and not on
    // one table per channel.
    PxCIELab2RGB(rgb, lab);
    return rgb;
  }
};
}  // namespace

void TPxBitmap::RenderRow_px16g(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  const std::vector<uint8_t> lut = Grey16Lut(fBlackValue, fWhiteValue);
  const TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  // The fetch keeps a bare pointer, so lut has to live until the rows are drawn.
  DrawRows(this, r, false, false, TAdjust{}, TGrey16Fetch{lut.data()});
}

void TPxBitmap::RenderRowAlpha_px16g(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  const std::vector<uint8_t> lut = Grey16Lut(fBlackValue, fWhiteValue);
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  DrawRows(this, r, false, false, TAdjust{}, TGrey16Fetch{lut.data()});
}

void TPxBitmap::RenderRow_px32f(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  const TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  // White differing from black switches the window on, the same test as in the grey renderers.
  DrawRows(this, r, false, false, TAdjust{}, TFloatFetch{fWhiteValue != fBlackValue, fBlackValue, fWhiteValue});
}

void TPxBitmap::RenderRowAlpha_px32f(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  DrawRows(this, r, false, false, TAdjust{}, TFloatFetch{fWhiteValue != fBlackValue, fBlackValue, fWhiteValue});
}

namespace {
// CMYK rows: the pixels the column table names are gathered and converted in one go.
void DrawCMYK(TPxBitmap* Src, const TRows& r) {
  const int32_t n = r.x2 - r.x1 + 1;
  // Allocated once and reused for every row, sized for the columns to be drawn.
  std::vector<uint8_t> gathered(static_cast<size_t>(n) * 4), bgr(static_cast<size_t>(n) * 3);
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    const int32_t sr = r.yl[y - r.y1];
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(sr));
    if (s == nullptr) continue;
    // The row converter wants its pixels side by side, so they are collected first in the order of
    // the column table; enlarging repeats a source pixel here.
    for (int32_t i = 0; i < n; ++i) std::memcpy(&gathered[static_cast<size_t>(i) * 4], s + int64_t{r.xl[i]} * 4, 4);
    PxCMYKRowToBGR(gathered.data(), bgr.data(), n);
    uint8_t* d = r.rows[y] + int64_t{r.x1} * 3;
    if (!r.blend) {
      std::memcpy(d, bgr.data(), bgr.size());
      continue;
    }
    // The same choice of alpha as in DrawRows, repeated because this loop does not go through it.
    const uint8_t* a = r.alpha != nullptr ? static_cast<const uint8_t*>(r.alpha->GetScanLine(sr)) : r.alphaRow;
    if (a == nullptr) continue;
    for (int32_t i = 0; i < n; ++i) {
      // The converted pixels are numbered from x1, while the alpha still has to be looked up at
      // the source column.
      const int32_t w = r.weight[a[r.xl[i]]];
      for (int c = 0; c < 3; ++c) d[3 * i + c] = MoveToward(d[3 * i + c], bgr[static_cast<size_t>(3 * i + c)], w);
    }
  }
}
}  // namespace

void TPxBitmap::RenderRow_pxCMYK(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  DrawCMYK(this, MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation));
}

void TPxBitmap::RenderRowAlpha_pxCMYK(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  DrawCMYK(this, r);
}

void TPxBitmap::RenderRow_pxCIELab(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  const TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  // Drawn without adjustment: offsets, contrast and render operation are not consulted here.
  DrawRows(this, r, false, false, TAdjust{}, TLabFetch{});
}

void TPxBitmap::RenderRowAlpha_pxCIELab(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  DrawRows(this, r, false, false, TAdjust{}, TLabFetch{});
}

namespace {
// 48-bit pixels (words red, green, blue) to 24 bits: the high bytes, or the adjusted value
// ClampByte(Trunc((v + offset - 32768) * F + 32768) shr 8) after the window scaled to 65535.
struct T48Fetch {
  bool adjust = false, window = false;
  double F = 1, black = 0, white = 0;
  // Added to the 16-bit value, so an offset of 256 moves the result by one 8-bit step when F is 1.
  int32_t off[3] = {0, 0, 0};  // red, green, blue
  uint8_t Channel(uint16_t v, int32_t o) const {
    double x = v;
    if (window) {
      const int32_t b = TruncSat(black), w = TruncSat(white);
      // Stretches black..white to the full 16-bit range before offset and contrast are applied;
      // the 8-bit tables of MakeAdjust apply the window last.
      x = std::trunc((std::min(std::max(int32_t{v}, b), w) - double(b)) / (white - black) * 65535);
    }
    // With F = 2 and no offset, 40000 gives 7232 * 2 + 32768 = 47232, which is 184 after the shift
    // by 8. The wide clamp keeps the cast to int64_t defined for extreme factors.
    const int64_t t = static_cast<int64_t>(std::clamp((x + o - 32768) * F + 32768, -1e15, 1e15));
    return ClampByte(static_cast<int32_t>(std::clamp<int64_t>(t >> 8, -1, 256)));
  }
  TRGB operator()(const uint8_t* s, int32_t c) const {
    TRGB48 p;
    std::memcpy(&p, s + int64_t{c} * 6, 6);
    // The source words start with red, the destination bytes with blue, hence the reversed order.
    if (!adjust) return TRGB{static_cast<uint8_t>(p.b >> 8), static_cast<uint8_t>(p.g >> 8), static_cast<uint8_t>(p.r >> 8)};
    return TRGB{Channel(p.b, off[2]), Channel(p.g, off[1]), Channel(p.r, off[0])};
  }
};

T48Fetch Make48(const int32_t* Offsets, bool UseOffsets, int32_t Contrast, bool Window, double Black, double White,
                bool Adjust) {
  T48Fetch f;
  f.adjust = Adjust;
  f.window = Window;
  f.F = ContrastFactor(Contrast);
  f.black = Black;
  f.white = White;
  // Stored red first, as the offsets are set; the fetch picks them in reverse when it builds the
  // blue-first pixel.
  for (int i = 0; i < 3; ++i) f.off[i] = UseOffsets ? Offsets[i] : 0;
  return f;
}

// The 48-bit fetch already adjusted; the combination still follows.
TAdjust IdentityAdjust() {
  // Put has to be told to adjust before it applies the render operation. A table that maps each
  // value to itself satisfies it without changing the samples a second time.
  TAdjust a;
  for (auto& t : a.lut)
    for (int32_t i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return a;
}
}  // namespace

void TPxBitmap::RenderRow_px48RGB(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  const TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  const bool window = fWhiteValue != fBlackValue;
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != pxlNormal || window;
  // The fetch gets the same flag as Put, so a picture without settings takes the short way through
  // the high bytes.
  DrawRows(this, r, false, adjust, adjust ? IdentityAdjust() : TAdjust{},
           Make48(fChannelOffset, fEnableChannelOffset, fContrast, window, fBlackValue, fWhiteValue, adjust));
}

void TPxBitmap::RenderRowAlpha_px48RGB(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != pxlNormal;
  // The window is left out here, as in the other blended colour renderers.
  DrawRows(this, r, false, adjust, adjust ? IdentityAdjust() : TAdjust{},
           Make48(fChannelOffset, fEnableChannelOffset, fContrast, false, 0, 0, adjust));
}

namespace {
// Pixel by pixel from the virtual pixel event.
void DrawVirtualPixels(TPxBitmap* Src, const TRows& r, bool Adjust, const TAdjust& Adj) {
  const TPxRenderVirtualPixel& ev = Src->OnRenderVirtualPixel();
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    const int32_t sr = r.yl[y - r.y1];
    const uint8_t* a = nullptr;
    if (r.blend) {
      // Chosen once per row; a row without alpha data is skipped before the event is asked for its
      // pixels.
      a = r.alpha != nullptr ? static_cast<const uint8_t*>(r.alpha->GetScanLine(sr)) : r.alphaRow;
      if (a == nullptr) continue;
    }
    uint8_t* d = r.rows[y] + int64_t{r.x1} * 3;
    for (int32_t x = r.x1; x <= r.x2; ++x, d += 3) {
      const int32_t c = r.xl[x - r.x1];
      TRGB p;
      if (!r.blend && !Adjust) {
        // With nothing to adjust or blend, the event is given the destination pixel itself and
        // works on it in place.
        ev(Src, c, sr, *reinterpret_cast<TRGB*>(d));
        continue;
      }
      // Here the event fills a local pixel, as Put still needs the old destination value.
      ev(Src, c, sr, p);
      Put(r, p, Adjust, Adj, d, y, r.blend ? r.weight[a[c]] : 0);
    }
  }
}
}  // namespace

void TPxBitmap::RenderRow_Virtual(ZL_PX_RENDERER_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  // The provider draws first and the pixel event afterwards, on top of it, when both are set. 255
  // and 1 stand for a fully opaque drawing.
  if (fVirtualBitmapProvider)
    fVirtualBitmapProvider->Render(this, ABitmapScanline, x1, y1, x2, y2, XLUT, YLUT, 255, RenderOperation, 1);
  if (!fOnRenderVirtualPixel) return;
  const TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != pxlNormal;
  DrawVirtualPixels(this, r, adjust,
                    adjust ? MakeAdjust(fChannelOffset, fEnableChannelOffset, fContrast, false, 0, 0) : TAdjust{});
}

void TPxBitmap::RenderRowAlpha_Virtual(ZL_PX_BLEND_ARGS) {
  (void)SrcX, (void)SrcY, (void)xDst, (void)yDst, (void)xStep, (void)yStep;
  // The provider receives the plain Transparency and Opacity and neither the alpha row nor the
  // weights, so the blending is left to it. The pixel event below is blended here.
  if (fVirtualBitmapProvider)
    fVirtualBitmapProvider->Render(this, ABitmapScanline, x1, y1, x2, y2, XLUT, YLUT, Transparency, RenderOperation,
                                   Opacity);
  if (!fOnRenderVirtualPixel) return;
  TRows r = MakeRows(ABitmapScanline, XLUT, YLUT, x1, y1, x2, y2, SolidBackground, RenderOperation);
  SetBlend(r, this, Opacity, AlphaRow, UseAlpha, Transparency);
  const bool adjust = fEnableChannelOffset || fContrast != 0 || RenderOperation != pxlNormal;
  DrawVirtualPixels(this, r, adjust,
                    adjust ? MakeAdjust(fChannelOffset, fEnableChannelOffset, fContrast, false, 0, 0) : TAdjust{});
}

#undef ZL_PX_RENDERER_ARGS
#undef ZL_PX_BLEND_ARGS

// ------------------------------------------------------------------------------------------------
// stretched copy with alpha

void TPxBitmap::StretchRectTo(TPxBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                              int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter Filter,
                              int32_t Transparency, double Opacity) {
  // Colours are written as three bytes per pixel, so no other destination format is accepted.
  if (Dest == nullptr || Dest == this || Dest->PixelFormat() != px24RGB || IsEmpty()) return;
  const TPxPixelFormat pf = PixelFormat();
  if (Filter == rfNone || (dxDst == dxSrc && dyDst == dySrc)) {
    if (dxDst == 0 || dyDst == 0) return;
    const int32_t SW = Width(), SH = Height();
    // Kept in 64 bits because the steps are multiplied by pixel distances further down.
    const int64_t yStep = TruncSat(static_cast<double>(dySrc) / dyDst * kOne);
    const int64_t xStep = TruncSat(static_cast<double>(dxSrc) / dxDst * kOne);
    // Only the destination is clipped here. The tables still count from xDst and yDst, so columns
    // cut off at the left do not shift the picture.
    int32_t x1 = std::max(xDst, 0), y1 = std::max(yDst, 0);
    int32_t x2 = Sat32(std::min<int64_t>(int64_t{xDst} + dxDst - 1, int64_t{Dest->Width()} - 1));
    int32_t y2 = Sat32(std::min<int64_t>(int64_t{yDst} + dyDst - 1, int64_t{Dest->Height()} - 1));
    if (x1 > x2 || y1 > y2) return;
    const bool needAlpha = HasAlphaChannel() && !fAlphaChannel->Full();
    // The tables clamp to the source, so a rectangle reaching beyond it repeats the edge pixels.
    // Without them the area is cut down instead.
    const bool tables = xStep != kOne || yStep != kOne || pf == px1g || needAlpha;
    // Source columns and rows are kept inside the source.
    std::vector<int32_t> xl, yl;
    if (tables) {
      xl.resize(static_cast<size_t>(x2 - x1 + 1));
      yl.resize(static_cast<size_t>(y2 - y1 + 1));
      // From 100 columns to 200 the step is 8192: the fourth column gives (3 * 8192) >> 14 = 1,
      // added to xSrc.
      for (int32_t x = x1; x <= x2; ++x)
        xl[static_cast<size_t>(x - x1)] = Sat32(std::clamp<int64_t>((((int64_t{x} - xDst) * xStep) >> 14) + xSrc, 0, SW - 1));
      for (int32_t y = y1; y <= y2; ++y)
        yl[static_cast<size_t>(y - y1)] = Sat32(std::clamp<int64_t>((((int64_t{y} - yDst) * yStep) >> 14) + ySrc, 0, SH - 1));
    } else {
      // One to one: the area shrinks to what the source holds.
      x1 = Sat32(std::max<int64_t>(x1, int64_t{xDst} - xSrc));
      // With ySrc = -5 the first five rows have no source, so drawing starts at yDst + 5.
      y1 = Sat32(std::max<int64_t>(y1, int64_t{yDst} - ySrc));
      x2 = Sat32(std::min<int64_t>(x2, int64_t{SW} - 1 - xSrc + xDst));
      y2 = Sat32(std::min<int64_t>(y2, int64_t{SH} - 1 - ySrc + yDst));
      if (x1 > x2 || y1 > y2) return;
    }
    // Reads x1 when it is called, so the limits have to be final by now; a table starts at x1,
    // while the direct form needs only the distance between the rectangles.
    const auto srcCol = [&](int32_t x) { return tables ? xl[static_cast<size_t>(x - x1)] : x + xSrc - xDst; };
    const auto srcRow = [&](int32_t y) { return tables ? yl[static_cast<size_t>(y - y1)] : y + ySrc - yDst; };

    TPxBitmap* da = Dest->AlphaChannel();
    if (da == nullptr) return;
    const int32_t tc = std::clamp(Transparency, 0, 255);
    for (int32_t y = y1; y <= y2; ++y) {
      auto* d = static_cast<uint8_t*>(da->GetScanLine(y));
      if (d == nullptr) continue;
      // The alpha is stored, not blended: it becomes Opacity times the smaller of source alpha and
      // Transparency, the formula SetBlend uses for its weights.
      if (needAlpha) {
        const auto* s = static_cast<const uint8_t*>(fAlphaChannel->GetScanLine(srcRow(y)));
        if (s == nullptr) continue;
        for (int32_t x = x1; x <= x2; ++x)
          d[x] = static_cast<uint8_t>(std::clamp(TruncSat(Opacity * std::min<int32_t>(tc, s[srcCol(x)])), 0, 255));
      } else {
        // No alpha to read, so the whole run gets one value: Opacity 0.5 and Transparency 255 give
        // 127.
        std::memset(d + x1, std::clamp(TruncSat(Opacity * tc), 0, 255), static_cast<size_t>(x2 - x1 + 1));
      }
    }
    da->CloseWorkingWindow();
    // A channel marked Full is ignored by the render, so the values just written would have no
    // effect.
    da->SetFull(false);
    if (pf == px1g || pf == px24RGB) {
      for (int32_t y = y1; y <= y2; ++y) {
        const auto* s = static_cast<const uint8_t*>(GetScanLine(srcRow(y)));
        auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
        if (s == nullptr || d == nullptr) continue;
        if (pf == px1g) {
          for (int32_t x = x1; x <= x2; ++x) {
            // One-bit pixels are unpacked to black or white, as the destination has three bytes a
            // pixel.
            const TRGB c = Bit(s, srcCol(x));
            std::memcpy(d + int64_t{x} * 3, &c, 3);
          }
        } else if (tables) {
          for (int32_t x = x1; x <= x2; ++x) std::memcpy(d + int64_t{x} * 3, s + int64_t{srcCol(x)} * 3, 3);
        } else {
          // Unscaled rows are one run of bytes and need no table.
          std::memmove(d + int64_t{x1} * 3, s + int64_t{srcCol(x1)} * 3, static_cast<size_t>(x2 - x1 + 1) * 3);
        }
      }
      CloseWorkingWindow();
      Dest->CloseWorkingWindow();
    }
    return;
  }

  // A filter and different sizes: scale first, then copy one to one.
  const TPxRenderScalers& sc = PxGetRenderScalers();
  // Shrinking a one-bit picture without alpha takes the bit-counting way, which needs no copy of
  // the part.
  if (dxSrc >= dxDst && pf == px1g && !HasAlphaChannel()) {
    if (dxDst < 1 || dyDst < 1) return;
    TPxBitmap grey;
    if (!grey.Allocate(dxDst, dyDst, px24RGB)) return;
    Reduce1BitToGray(this, xSrc, ySrc, &grey, ySrc + dySrc - 1, xSrc + dxSrc - 1);
    // Equal sizes and rfNone lead straight into the copying branch, so the recursion ends after
    // one level. It also applies Transparency and Opacity, once.
    grey.StretchRectTo(Dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, rfNone, Transparency, Opacity);
    return;
  }
  if (dxSrc < 1 || dySrc < 1 || dxDst < 1 || dyDst < 1) return;
  TPxBitmap part, scaled;
  if (!part.Allocate(dxSrc, dySrc, pf)) return;
  CopyRectTo(&part, xSrc, ySrc, 0, 0, dxSrc, dySrc);
  if (pf == px8p) CopyPaletteTo(&part);
  // The alpha has to be cut out with the same rectangle as the colours, or the two would no longer
  // match after scaling.
  if (fAlphaChannel) {
    fAlphaChannel->CopyRectTo(part.AlphaChannel(), xSrc, ySrc, 0, 0, dxSrc, dySrc);
    part.AlphaChannel()->SetFull(fAlphaChannel->Full());
  }
  const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
  if (pf == px1g) {
    // The projecting filters deliver one-bit pixels, which the final copy unpacks itself.
    if (!scaled.Allocate(dxDst, dyDst, project ? px1g : px24RGB)) return;
    sc.Resample1BitEx(&part, &scaled, Filter);
  } else {
    // The result is px24RGB whatever the source format, because that is what the final copy takes
    // besides px1g.
    if (!scaled.Allocate(dxDst, dyDst, px24RGB)) return;
    sc.ResampleEx(&part, &scaled, nullptr, Filter);
  }
  if (part.HasAlphaChannel()) {
    // Colour and alpha are scaled separately, each by its own scaler but with the same filter.
    sc.ResampleGrayChannel(part.AlphaChannel(), scaled.AlphaChannel(), Filter);
    scaled.AlphaChannel()->SetFull(part.AlphaChannel()->Full());
  }
  // The last step places the scaled picture unscaled, clips it to Dest and writes colours and
  // alpha.
  scaled.StretchRectTo(Dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, rfNone, Transparency, Opacity);
}
