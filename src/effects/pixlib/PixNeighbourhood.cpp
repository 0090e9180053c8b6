// The effects library's neighbourhood filters: 3 x 3 convolutions (a rectangle or a brush spot),
// blurs, the edge-adaptive sharpen, median, minimum and maximum filters and the noise removers
// built from them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "PixRows.h"
#include "imaging/core/GaussianBlur.h"

using pixrows::Byte;
using pixrows::ForRows;
using pixrows::Row;

namespace {

// Round(v / d) with halves to even, in integers; d > 0.
inline int32_t RoundDiv(int32_t v, int32_t d) {
  int32_t q = v / d;
  const int32_t r = v - q * d;
  const int32_t r2 = 2 * std::abs(r);
  // The quotient was truncated towards zero, so it moves one step outwards when the remainder is
  // over half, or exactly half with an odd quotient: 5 / 2 stays 2, 7 / 2 becomes 4 and -7 / 2
  // becomes -4.
  if (r2 > d || (r2 == d && (q & 1))) q += v < 0 ? -1 : 1;
  return q;
}

// A divisor of 0 (a user kernel of the filters dialog) counts as 1; a negative one keeps its sign.
inline int32_t SafeDivisor(int32_t d) { return d == 0 ? 1 : d; }

// v / d for any non-zero d, rounded halves to even.
inline int32_t RoundDivSigned(int32_t v, int32_t d) { return d < 0 ? RoundDiv(-v, -d) : RoundDiv(v, d); }

// The copy of a 24-bit bitmap's rows y1 - 1 .. y2 (inside the bitmap) that the 3 x 3 filters read.
struct TRowsCopy {
  TBitmap b;
  // Assign takes the whole picture, so rows keep their numbers. The filters read old values here
  // while they overwrite the original.
  explicit TRowsCopy(const TBitmap& src) { b.Assign(src); }
  const uint8_t* Row(int32_t y) const { return pixrows::Row(b, y); }
};

// The inner pixels (right and bottom excluded) of a rectangle limited to a 24-bit bitmap: false
// when there are none.
bool Inner(const TBitmap& bit, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (!pixrows::Clip24(bit, x1, y1, x2, y2)) return false;
  // Below three pixels in either direction no pixel has all its neighbours inside. The coordinates
  // returned still include the rim, so callers loop from x1 + 1 to x2 - 2.
  return x2 - x1 > 2 && y2 - y1 > 2;
}

// Sorts two values ascending.
inline void Sort2(int32_t& a, int32_t& b) {
  const int32_t lo = std::min(a, b);
  b = std::max(a, b);
  a = lo;
}

// The fifth of nine values sorted ascending.
inline int32_t Median9(int32_t* p) {
  // A fixed network of comparisons that reorders and partly overwrites p, so callers must not rely
  // on its contents afterwards. These three lines sort each group of three.
  Sort2(p[1], p[2]); Sort2(p[4], p[5]); Sort2(p[7], p[8]);
  Sort2(p[0], p[1]); Sort2(p[3], p[4]); Sort2(p[6], p[7]);
  Sort2(p[1], p[2]); Sort2(p[4], p[5]); Sort2(p[7], p[8]);
  // The next steps keep the largest of the three minima in p[6], the median of the medians in p[4]
  // and the smallest maximum in p[2]. The median of those is the result: for 1 to 9 in order they
  // are 7, 5 and 3, giving 5.
  p[3] = std::max(p[0], p[3]); p[5] = std::min(p[5], p[8]);
  Sort2(p[4], p[7]); p[6] = std::max(p[3], p[6]);
  p[4] = std::max(p[1], p[4]); p[2] = std::min(p[2], p[5]);
  p[4] = std::min(p[4], p[7]);
  Sort2(p[4], p[2]); p[4] = std::max(p[6], p[4]);
  return std::min(p[4], p[2]);
}

}  // namespace

int32_t Tmypix::convolution(std::span<const int32_t> kernel, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4,
                            uint8_t p5, uint8_t p6, uint8_t p7, uint8_t p8, uint8_t p9, int32_t divisor) const {
  // The nine values come in reading order with p5 as the centre, so a kernel that is too short
  // leaves the pixel as it was.
  if (kernel.size() < 9) return p5;
  const int32_t s = p1 * kernel[0] + p2 * kernel[1] + p3 * kernel[2] + p4 * kernel[3] + p5 * kernel[4] +
                    p6 * kernel[5] + p7 * kernel[6] + p8 * kernel[7] + p9 * kernel[8];
  return pixrows::Clamp255(RoundDivSigned(s, SafeDivisor(divisor)));
}

void Tmypix::LocalConvolution(TBitmap& target, const TBitmap& source, const TRect& rect,
                              std::span<const int32_t> kernel, int32_t divisor, int32_t x, int32_t y,
                              int32_t radius) const {
  if (kernel.size() < 9 || radius < 0) return;
  // Source and target share all coordinates and the pixel stride below, so size and format must
  // agree.
  if (source.Width() != target.Width() || source.Height() != target.Height() ||
      source.PixelFormat() != target.PixelFormat())
    return;
  if (source.PixelFormat() != pf24bit && source.PixelFormat() != pf32bit) return;
  const int32_t bpp = source.PixelFormat() == pf32bit ? 4 : 3;
  const int32_t W = source.Width(), H = source.Height();
  // The brush covers a square of 2 * radius + 1 pixels: radius 2 at x = 10 gives columns 8 to 12.
  // The sums are 64-bit so that a large radius cannot overflow.
  const int64_t sx1 = std::max<int64_t>({int64_t(x) - radius, rect.Left, 0});
  const int64_t sx2 = std::min<int64_t>({int64_t(x) + radius + 1, rect.Right, W});
  const int64_t sy1 = std::max<int64_t>({int64_t(y) - radius, rect.Top, 0});
  const int64_t sy2 = std::min<int64_t>({int64_t(y) + radius + 1, rect.Bottom, H});
  if (sx1 >= sx2 || sy1 >= sy2) return;
  const int32_t d = SafeDivisor(divisor);
  int32_t k[9];
  std::copy_n(kernel.begin(), 9, k);
  for (auto yy = static_cast<int32_t>(sy1); yy < sy2; ++yy) {
    // The top and bottom rows of the picture stand in for their own missing neighbour row.
    const uint8_t* a = Row(source, yy == 0 ? yy : yy - 1);
    const uint8_t* m = Row(source, yy);
    const uint8_t* b = Row(source, yy == H - 1 ? yy : yy + 1);
    uint8_t* t = Row(target, yy);
    for (auto xx = static_cast<int32_t>(sx1); xx < sx2; ++xx) {
      const int32_t o = xx * bpp;
      // The outer columns have no pixel on one side, so they are copied unfiltered. Three bytes
      // are copied here and three channels filtered below, which leaves a fourth byte in the
      // target alone.
      if (xx == 0 || xx == W - 1) {
        std::memcpy(t + o, m + o, 3);
        continue;
      }
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t l = o - bpp + c, ce = o + c, r = o + bpp + c;
        const int32_t s = a[l] * k[0] + a[ce] * k[1] + a[r] * k[2] + m[l] * k[3] + m[ce] * k[4] + m[r] * k[5] +
                          b[l] * k[6] + b[ce] * k[7] + b[r] * k[8];
        t[ce] = Byte(RoundDivSigned(s, d));
      }
    }
  }
  target.Changed();
}

void Tmypix::convolution3x3(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            std::span<const int32_t> kernel, uint16_t divisor, int32_t mode) {
  if (kernel.size() < 9 || bitmap.Empty()) return;
  // The conversion comes before the rectangle and mode are checked, so a bitmap can change format
  // even when nothing is filtered.
  bitmap.SetPixelFormat(pf24bit);
  if (!Inner(bitmap, x1, y1, x2, y2) || (mode != 0 && mode != 1)) return;
  const int32_t d = SafeDivisor(divisor);
  int32_t k[9];
  std::copy_n(kernel.begin(), 9, k);
  // Pix_ClampByte inline: above 254 gives 255, 0 and below give 0.
  const auto clampByte = [](int32_t v) { return static_cast<uint8_t>(v > 254 ? 255 : (v <= 0 ? 0 : v)); };
  const double dd = d;
  // a, m and b are the unfiltered rows above, at and below t. Indices count bytes, so a step of 3
  // reaches the same channel of the next pixel.
  auto filterRow = [&](const uint8_t* a, const uint8_t* m, const uint8_t* b, uint8_t* t) {
    // Mode 0 is the weighted sum, and its quotient is truncated where the single-pixel convolution
    // rounds: a sum of 15 with divisor 8 gives 1.
    if (mode == 0) {
      const int32_t end = 3 * (x2 - 1);
      if (d == 1) {
        for (int32_t i = 3 * (x1 + 1); i < end; ++i)
          t[i] = clampByte(a[i - 3] * k[0] + a[i] * k[1] + a[i + 3] * k[2] + m[i - 3] * k[3] + m[i] * k[4] +
                           m[i + 3] * k[5] + b[i - 3] * k[6] + b[i] * k[7] + b[i + 3] * k[8]);
      } else {
        // The quotient in double, truncated: exact (a quotient that is not whole lies at least
        // 1 / d from the next integer), and it vectorises where an integer division does not.
        for (int32_t i = 3 * (x1 + 1); i < end; ++i)
          t[i] = clampByte(static_cast<int32_t>(
              (a[i - 3] * k[0] + a[i] * k[1] + a[i + 3] * k[2] + m[i - 3] * k[3] + m[i] * k[4] + m[i + 3] * k[5] +
               b[i - 3] * k[6] + b[i] * k[7] + b[i + 3] * k[8]) /
              dd));
      }
      return;
    }
    for (int32_t i = 3 * (x1 + 1); i < 3 * (x2 - 1); ++i) {
      const int32_t P[9] = {a[i - 3], a[i], a[i + 3], m[i - 3], m[i], m[i + 3], b[i - 3], b[i], b[i + 3]};
      int32_t v;
      {
        // Mode 1 finds the smallest gap between the weighted centre and a weighted neighbour, so
        // one equal neighbour gives 0. With all weights 1, a centre of 100 among values from 40 to
        // 60 gives 40.
        const int32_t c = k[4] * P[4];
        v = INT32_MAX;
        for (int32_t j = 0; j < 9; ++j)
          if (j != 4) v = std::min(v, std::abs(k[j] * P[j] - c));
        v /= d;
      }
      t[i] = clampByte(v);
    }
  };
  // In place, in bands of rows: a band keeps a copy of each of its rows until the next row has
  // read it, and the original of the two rows at each band border is taken before any band
  // starts; no copy of the whole picture.
  const int32_t r0 = y1 + 1, r1 = y2 - 1;
  const bool parallel = int64_t(x2 - x1) * (y2 - y1) >= 65536;
  // At most one band per core, and with several bands at least 16 rows in each: 160 inner rows on
  // 8 cores give 8 bands of 20.
  const int32_t bands = parallel ? std::clamp((r1 - r0) / 16, 1, std::max(1, PxGetCoresCount())) : 1;
  // The last boundary falls exactly on r1, so the bands cover the rows without gap or overlap: 100
  // rows in 3 bands split at 33 and 66.
  auto bandStart = [&](int32_t i) { return r0 + static_cast<int32_t>(int64_t(r1 - r0) * i / bands); };
  const size_t rowBytes = static_cast<size_t>(bitmap.Width()) * 3;
  std::vector<std::vector<uint8_t>> borders(static_cast<size_t>(2 * bands));
  for (int32_t i = 1; i < bands; ++i) {
    const int32_t s = bandStart(i);
    // For band i, entry 2i holds the row above it and entry 2i + 1 its first row, which band i - 1
    // needs as its row below. Both must be saved before a neighbouring band can overwrite them.
    borders[static_cast<size_t>(2 * i)].assign(Row(bitmap, s - 1), Row(bitmap, s - 1) + rowBytes);
    borders[static_cast<size_t>(2 * i + 1)].assign(Row(bitmap, s), Row(bitmap, s) + rowBytes);
  }
  auto runBand = [&](int32_t i) {
    const int32_t s = bandStart(i), e = bandStart(i + 1);
    if (e <= s) return;
    std::vector<uint8_t> prev(rowBytes), cur(rowBytes);
    // Band 0 can read its row above directly, because that is the rectangle's rim and is not
    // written while the bands run.
    std::memcpy(prev.data(), i > 0 ? borders[static_cast<size_t>(2 * i)].data() : Row(bitmap, s - 1), rowBytes);
    for (int32_t y = s; y < e; ++y) {
      uint8_t* t = Row(bitmap, y);
      std::memcpy(cur.data(), t, rowBytes);
      // The last row of a band takes the saved first row of the next, which may already be
      // filtered. Other rows find the row below still unfiltered in the bitmap.
      const uint8_t* below = (y + 1 == e && i + 1 < bands) ? borders[static_cast<size_t>(2 * (i + 1) + 1)].data()
                                                           : Row(std::as_const(bitmap), y + 1);
      filterRow(prev.data(), cur.data(), below, t);
      // The unfiltered current row becomes the row above for the next step, and the old buffer is
      // reused.
      std::swap(prev, cur);
    }
  };
  if (bands == 1) {
    runBand(0);
  } else {
    ParallelRows(bands, 1, [&](int32_t first, int32_t last) {
      for (int32_t i = first; i < last; ++i) runBand(i);
    });
  }
  // The first and last processed columns and rows are repeated outwards onto the rectangle's rim.
  for (int32_t y = y1 + 1; y < y2 - 1; ++y) {
    uint8_t* t = Row(bitmap, y);
    std::memcpy(t + 3 * x1, t + 3 * (x1 + 1), 3);
    std::memcpy(t + 3 * (x2 - 1), t + 3 * (x2 - 2), 3);
  }
  const size_t n = static_cast<size_t>(x2 - x1) * 3;
  // The rim rows are copied after the columns, so the corners receive the values just repeated
  // sideways.
  std::memcpy(Row(bitmap, y1) + 3 * x1, Row(bitmap, y1 + 1) + 3 * x1, n);
  std::memcpy(Row(bitmap, y2 - 1) + 3 * x1, Row(bitmap, y2 - 2) + 3 * x1, n);
  bitmap.Changed();
}

void Tmypix::normalblur(TBitmap& bit, int32_t intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!pixrows::Clip24(bit, x1, y1, x2, y2)) return;
  TBitmap work;
  work.SetPixelFormat(pf24bit);
  work.SetSize(x2 - x1, y2 - y1);
  for (int32_t y = y1; y < y2; ++y) std::memcpy(Row(work, y - y1), Row(bit, y) + 3 * x1, size_t(x2 - x1) * 3);
  // The mean of the eight neighbours without the centre: a lone pixel of 200 on black becomes 0
  // and its neighbours become 25.
  static constexpr int32_t kMean[9] = {1, 1, 1, 1, 0, 1, 1, 1, 1};
  convolution3x3(work, 0, 0, work.Width(), work.Height(), kMean, 8, 0);
  // intens is the blur's share in percent: 15 gives a transparency of 0.85, which lets only a
  // little of the blur through.
  mergewithoutmask(0, work, bit, x1, y1, x1, y1, x2, y2, (100 - intens) / 100.0);
}

void Tmypix::GaussianBlurRect(TBitmap& bit, double intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A rectangle covering the whole bitmap is blurred directly, before the depth check that applies
  // to partial rectangles.
  if (x1 == 0 && y1 == 0 && x2 == bit.Width() && y2 == bit.Height()) {
    GaussianBlurBitmap(bit, intens);
    return;
  }
  const int32_t bits = bit.BitsPerPixel();
  if (bits != 8 && bits != 24) return;
  const int32_t bpp = bits / 8;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bit.Width());
  y2 = std::min(y2, bit.Height());
  if (x1 >= x2 || y1 >= y2) return;
  TBitmap work;
  work.SetPixelFormat(bit.PixelFormat());
  // The blur runs on a cut-out of the rectangle, so pixels outside it do not bleed in.
  work.SetSize(x2 - x1, y2 - y1);
  for (int32_t y = y1; y < y2; ++y)
    std::memcpy(Row(work, y - y1), Row(std::as_const(bit), y) + size_t(bpp) * x1, size_t(x2 - x1) * bpp);
  GaussianBlurBitmap(work, intens);
  for (int32_t y = y1; y < y2; ++y)
    std::memcpy(Row(bit, y) + size_t(bpp) * x1, Row(std::as_const(work), y - y1), size_t(x2 - x1) * bpp);
  bit.Changed();
}

void Tmypix::advancedsharpen(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t baseamount,
                             int32_t amount) {
  if (!pixrows::Clip24(bit, x1, y1, x2, y2)) return;
  TBitmap S;
  S.SetPixelFormat(pf24bit);
  S.SetSize(x2 - x1, y2 - y1);
  for (int32_t y = y1; y < y2; ++y) std::memcpy(Row(S, y - y1), Row(bit, y) + 3 * x1, size_t(x2 - x1) * 3);
  // The weights add up to 4, the divisor, so flat areas stay unchanged. A centre of 110 among
  // neighbours of 100 becomes (1320 - 800) / 4 = 130.
  static constexpr int32_t kSharp[9] = {-1, -1, -1, -1, 12, -1, -1, -1, -1};
  convolution3x3(S, 0, 0, S.Width(), S.Height(), kSharp, 4, 0);
  const double k = amount / 30.0;
  const auto gray = [](const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; };
  // This loop only reads bit, and each row writes its own row of S, so the order of rows does not
  // matter.
  ForRows(y1 + 1, y2 - 1, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    const uint8_t* a = Row(std::as_const(bit), y - 1);
    const uint8_t* m = Row(std::as_const(bit), y);
    const uint8_t* b = Row(std::as_const(bit), y + 1);
    uint8_t* s = Row(S, y - y1);
    for (int32_t x = x1 + 1; x < x2 - 1; ++x) {
      const int32_t o = 3 * x;
      const int32_t sum = gray(a + o - 3) + gray(a + o) + gray(a + o + 3) + gray(m + o - 3) + gray(m + o + 3) +
                          gray(b + o - 3) + gray(b + o) + gray(b + o + 3);
      // The local contrast is the gap between the pixel's grey and the mean grey of its eight
      // neighbours; it decides how much sharpening the pixel gets.
      const int32_t t = std::abs(gray(m + o) - (sum >> 3));
      // With amount 30 and baseamount 10, a contrast of 20 gives u = 30 of 255. The cap stops the
      // original's weight below from turning negative.
      const int32_t u = std::min(255, pixrows::Rnd(t * k + baseamount));
      uint8_t* q = s + 3 * (x - x1);
      for (int32_t c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(((255 - u) * m[o + c] + u * q[c]) / 255);
    }
  });
  // The result goes back only after the loop has finished, since rows still to be worked out would
  // read changed neighbours.
  for (int32_t y = y1; y < y2; ++y) std::memcpy(Row(bit, y) + 3 * x1, Row(std::as_const(S), y - y1), size_t(x2 - x1) * 3);
  bit.Changed();
}

void Tmypix::morphological_filter(int32_t filtertype, int32_t amount, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2) {
  if (bit.Empty()) return;
  bit.SetPixelFormat(pf24bit);
  if (!Inner(bit, x1, y1, x2, y2)) return;
  // Types -1 and 0 take the median, 1 the minimum and 2 the maximum; any other type leaves the
  // pixels alone.
  const int32_t pick = filtertype == -1 ? 0 : filtertype;
  if (pick < 0 || pick > 2) return;
  const TRowsCopy copy(bit);
  const pixrows::TLegacyBlend blend(*fBlendingEngine, 0, pixrows::Trans100(amount), int64_t(x2 - x1) * (y2 - y1));
  ForRows(y1 + 1, y2 - 1, int64_t(x2 - x1) * (y2 - y1) >= 16384, [&](int32_t y) {
    const uint8_t* a = copy.Row(y - 1);
    const uint8_t* m = copy.Row(y);
    const uint8_t* b = copy.Row(y + 1);
    uint8_t* t = Row(bit, y);
    for (int32_t x = x1 + 1; x < x2 - 1; ++x) {
      int32_t v[3];
      // Each channel is filtered separately, so the result can be a colour that none of the nine
      // pixels has.
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t i = 3 * x + c;
        int32_t P[9] = {a[i - 3], a[i], a[i + 3], m[i - 3], m[i], m[i + 3], b[i - 3], b[i], b[i + 3]};
        if (pick == 0) {
          v[c] = Median9(P);
        } else if (pick == 1) {
          v[c] = *std::min_element(P, P + 9);
        } else {
          v[c] = *std::max_element(P, P + 9);
        }
      }
      // The filtered colour is blended over the original pixel at the transparency derived from
      // amount.
      blend.Over(v[2], v[1], v[0], t + 3 * x);
    }
  });
  bit.Changed();
}

void Tmypix::custommorphological_filter(int32_t filtertype, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2,
                                        int32_t y2) {
  if (bit.Empty()) return;
  bit.SetPixelFormat(pf24bit);
  if (!Inner(bit, x1, y1, x2, y2)) return;
  const int32_t pick = filtertype == -1 ? 0 : filtertype;
  if (pick < 0 || pick > 2) return;
  const TRowsCopy copy(bit);
  ForRows(y1 + 1, y2 - 1, int64_t(x2 - x1) * (y2 - y1) >= 16384, [&](int32_t y) {
    const uint8_t* rows[3] = {copy.Row(y - 1), copy.Row(y), copy.Row(y + 1)};
    uint8_t* t = Row(bit, y);
    for (int32_t x = x1 + 1; x < x2 - 1; ++x) {
      const uint8_t* px[9];
      int32_t g[9];
      for (int32_t j = 0; j < 9; ++j) {
        // j runs through the neighbourhood in reading order: j = 5 is the middle row's right
        // pixel.
        px[j] = rows[j / 3] + 3 * (x - 1 + j % 3);
        g[j] = (px[j][0] + px[j][1] + px[j][2]) / 3;
      }
      // Median9 rearranges its input, so it gets a copy; g must keep its order for the search that
      // follows.
      int32_t s[9];
      std::copy_n(g, 9, s);
      const int32_t want = pick == 0 ? Median9(s) : pick == 1 ? *std::min_element(g, g + 9) : *std::max_element(g, g + 9);
      // The wanted grey is one of the nine, so the search succeeds, and the first in reading order
      // wins a tie. Copying that whole pixel means no new colour appears.
      const int32_t j = static_cast<int32_t>(std::find(g, g + 9, want) - g);
      std::memcpy(t + 3 * x, px[j], 3);
    }
  });
  bit.Changed();
}

void Tmypix::RemoveRGBNoise(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (bit.Empty()) return;
  bit.SetPixelFormat(pf24bit);
  // The blur grows with the picture: 800 x 600 gives 4200 / 2400 + 0.9 = 2.65, and the limit of 5
  // is reached when width plus height is 3280.
  const double r = std::min(5.0, (3.0 * bit.Height() + 3.0 * bit.Width()) / 2400 + 0.9);
  TBitmap blurred;
  blurred.Assign(bit);
  GaussianBlurRect(blurred, r, x1, y1, x2, y2);
  if (!Inner(bit, x1, y1, x2, y2)) return;
  ForRows(y1 + 1, y2 - 1, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    uint8_t* p = Row(bit, y);
    const uint8_t* q = Row(std::as_const(blurred), y);
    for (int32_t x = x1 + 1; x < x2 - 1; ++x) {
      const int32_t o = 3 * x;
      // Only the sums of the channels are compared, so colour noise of equal brightness is
      // replaced by the blur, while a sum that differs by 43 or more gives w = 0 and keeps the
      // pixel.
      const int32_t d = 6 * std::abs((p[o] + p[o + 1] + p[o + 2]) - (q[o] + q[o + 1] + q[o + 2]));
      const int32_t w = std::max(0, 255 - d);
      for (int32_t c = 0; c < 3; ++c) p[o + c] = static_cast<uint8_t>((p[o + c] * (255 - w) + w * q[o + c]) / 255);
    }
  });
  bit.Changed();
}

void Tmypix::autodustremoval(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t filtertype) {
  if (bit.Empty()) return;
  bit.SetPixelFormat(pf24bit);
  const double WH = double(bit.Width()) + bit.Height();
  TBitmap copy;
  copy.Assign(bit);
  int32_t k;
  switch (filtertype) {
    case 0:
      GaussianBlurRect(copy, std::min(7.0, WH * 3.2 / 2400 + 2), x1, y1, x2, y2);
      // k sets how quickly a deviation protects a pixel: at 25 a deviation of 11 already keeps the
      // original, while at 3 it takes 85.
      k = 25;
      break;
    case 1:
      // The steps build on each other in this copy: the median works on the blurred values, not on
      // the original.
      normalblur(copy, 15, x1, y1, x2, y2);
      morphological_filter(0, 60, copy, x1, y1, x2, y2);
      k = 6;
      break;
    case 2:
      GaussianBlurRect(copy, std::min(1.0, WH / 2800), x1, y1, x2, y2);
      morphological_filter(0, 53, copy, x1, y1, x2, y2);
      k = 3;
      break;
    default:
      morphological_filter(0, 40, copy, x1, y1, x2, y2);
      GaussianBlurRect(copy, std::min(0.72, WH / 2800), x1, y1, x2, y2);
      morphological_filter(0, 60, copy, x1, y1, x2, y2);
      k = 5;
      break;
  }
  // The cleaned copy was made with the caller's rectangle, which the helpers limit for themselves;
  // from here on the limited one is needed.
  if (!Inner(bit, x1, y1, x2, y2)) return;
  // In place, in reading order: the neighbours above and to the left already hold new values.
  for (int32_t y = y1 + 1; y < y2 - 1; ++y) {
    const uint8_t* a = Row(std::as_const(bit), y - 1);
    uint8_t* m = Row(bit, y);
    const uint8_t* b = Row(std::as_const(bit), y + 1);
    const uint8_t* q = Row(std::as_const(copy), y);
    for (int32_t i = 3 * (x1 + 1); i < 3 * (x2 - 1); ++i) {
      // The mean leaves out the pixel itself. Because it includes results just written, the rows
      // depend on each other and have to run one after another.
      const int32_t mean = (a[i - 3] + a[i] + a[i + 3] + m[i - 3] + m[i + 3] + b[i - 3] + b[i] + b[i + 3]) / 8;
      const int32_t dev = std::abs(m[i] - mean);
      const int32_t w = std::max(0, 255 - dev * k);
      // A pixel close to its neighbours' mean takes the cleaned value, and one that stands out
      // keeps its own. With k = 5 a deviation of 20 gives w = 155.
      m[i] = static_cast<uint8_t>(((255 - w) * m[i] + w * q[i]) / 255);
    }
  }
  bit.Changed();
}

void Tmypix::RemovePixelNoise(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t iterations,
                              bool applyblurring) {
  if (bit.Empty()) return;
  bit.SetPixelFormat(pf24bit);
  TBitmap M, A;
  M.Assign(bit);
  A.Assign(bit);
  // A is the reference the median is compared with: the dust-removed picture when blurring is on,
  // otherwise the original.
  if (applyblurring) autodustremoval(A, x1, y1, x2, y2, 0);
  // Each round filters the result of the one before, so the smoothing builds up. With no rounds M
  // stays the original.
  for (int32_t i = 0; i < iterations; ++i) morphological_filter(0, 100, M, x1, y1, x2, y2);
  if (!Inner(bit, x1, y1, x2, y2)) return;
  ForRows(y1 + 1, y2 - 1, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    uint8_t* p = Row(bit, y);
    const uint8_t* m = Row(std::as_const(M), y);
    const uint8_t* a = Row(std::as_const(A), y);
    for (int32_t x = x1 + 1; x < x2 - 1; ++x) {
      const int32_t o = 3 * x;
      // The channel with the largest gap decides. A gap of 20 gives w = 195, and from 85 on the
      // original pixel is kept, so the median applies only where it agrees with the reference.
      const int32_t d = 3 * std::max({std::abs(m[o] - a[o]), std::abs(m[o + 1] - a[o + 1]), std::abs(m[o + 2] - a[o + 2])});
      const int32_t w = std::max(0, 255 - d);
      for (int32_t c = 0; c < 3; ++c) p[o + c] = static_cast<uint8_t>((p[o + c] * (255 - w) + w * m[o + c]) / 255);
    }
  });
  bit.Changed();
}
