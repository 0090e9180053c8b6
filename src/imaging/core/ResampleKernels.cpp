#include "ResampleKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <numbers>
#include <vector>

#include "ParallelRows.h"
#include "imaging/core/PxTemplateClones.h"
#include "platform/VectorState.h"

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double BoxFilter(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double TriangleFilter(double x) {
  const double t = std::fabs(x);
  return t < 1.0 ? 1.0 - t : 0.0;
}

double HermiteFilter(double x) {
  const double t = std::fabs(x);
  return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
}

double BellFilter(double x) {
  const double t = std::fabs(x);
  if (t < 0.5) return 0.75 - t * t;
  if (t < 1.5) return 0.5 * (t - 1.5) * (t - 1.5);
  return 0.0;
}

double SplineFilter(double x) {
  const double t = std::fabs(x);
  if (t < 1.0) return 0.5 * t * t * t - t * t + 2.0 / 3.0;
  if (t < 2.0) return (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0;
  return 0.0;
}

double Lanczos3Filter(double x) {
  const double t = std::fabs(x);
  return t < 3.0 ? Sinc(t) * Sinc(t / 3.0) : 0.0;
}

double MitchellFilter(double x) {
  // B = C = 1/3.
  const double t = std::fabs(x);
  if (t < 1.0) return (7.0 * t * t * t - 12.0 * t * t + 16.0 / 3.0) / 6.0;
  if (t < 2.0) return (-(7.0 / 3.0) * t * t * t + 12.0 * t * t - 20.0 * t + 32.0 / 3.0) / 6.0;
  return 0.0;
}

uint8_t ClampToByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v > 255.0) return 255;
  return static_cast<uint8_t>(v);
}

const std::array<TResampleFilter, 7> ResampleFilters = {{
    {"Box", BoxFilter, 0.5},
    {"Triangle", TriangleFilter, 1.0},
    {"Hermite", HermiteFilter, 1.0},
    {"Bell", BellFilter, 1.5},
    {"B-Spline", SplineFilter, 2.0},
    {"Lanczos3", Lanczos3Filter, 3.0},
    {"Mitchell", MitchellFilter, 2.0},
}};

void Bitmap_SetGrayPalette(TBitmap& bitmap) {
  if (bitmap.PixelFormat() != pf8bit) return;
  auto& pal = bitmap.Palette();
  pal.resize(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    pal[static_cast<size_t>(i)] = TRGBQuad{v, v, v, 0};
  }
}

namespace {

struct TContributor {
  int32_t Pixel;
  double Weight;
};

struct TContributorList {
  std::vector<TContributor> Items;
  double Total = 0.0;  // the stored weights summed in order
};

// The source samples that make each destination sample, with their weights; indexes beyond an
// edge are reflected once and then kept inside the source (a source narrower than the kernel's
// reach, such as one pixel under Lanczos3, would otherwise be read outside).
std::vector<TContributorList> MakeContributors(int32_t SrcSize, int32_t DstSize, double Support, TFilterProc f) {
  std::vector<TContributorList> lists(static_cast<size_t>(DstSize));
  const double scale = static_cast<double>(DstSize) / SrcSize;
  const double reach = scale >= 1.0 ? Support : Support / scale;
  for (int32_t i = 0; i < DstSize; ++i) {
    const double center = i / scale;
    const auto left = static_cast<int64_t>(std::floor(center - reach));
    const auto right = static_cast<int64_t>(std::ceil(center + reach));
    TContributorList& list = lists[static_cast<size_t>(i)];
    list.Items.reserve(static_cast<size_t>(std::max(1.0, std::trunc(2.0 * reach + 1.0))));
    for (int64_t j = left; j <= right; ++j) {
      const double d = center - static_cast<double>(j);
      const double w = scale >= 1.0 ? f(d) : f(d * scale) * scale;
      if (w == 0.0) continue;
      int64_t n = j < 0 ? -j : (j >= SrcSize ? 2 * static_cast<int64_t>(SrcSize) - 1 - j : j);
      n = std::clamp<int64_t>(n, 0, SrcSize - 1);
      list.Items.push_back({static_cast<int32_t>(n), w});
      list.Total += w;
    }
  }
  return lists;
}

// Round half to even of sum / total (of sum when total is 0), clamped to a byte. The division is
// kept (not a multiplication by 1 / total) so that halves fall exactly where they should; the
// rounding adds and removes 1.5 * 2^52 (exact for the clamped range), which vectorises where
// nearbyint would be a library call.
inline uint8_t Normalised(double sum, double total) {
  double v = total != 0.0 ? sum / total : sum;
  v = v < -1.0 ? -1.0 : (v > 256.0 ? 256.0 : v);  // also turns an infinity into a bound
  constexpr double kRound = 6755399441055744.0;
  v = (v + kRound) - kRound;
  return static_cast<uint8_t>(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
}

// The contributors of all destination columns (or rows) in flat arrays: sample i's run from
// Start[i] to Start[i + 1], with the weights in double for the exact sums and in float for the
// fast ones. Each sample is first computed in float; Scale is 1 / total (1 when the total is 0)
// and Near bounds how far that quotient may be from the exact one: a quotient closer than Near
// to half way between two integers is recomputed in double exactly as the routine is written
// (contributor order, one rounding per product and per sum, the division), so the bytes are
// those of the double routine whatever the fast one rounds.
struct TFlatContributors {
  std::vector<int32_t> Start, Pixel;
  std::vector<double> Weight, Total;
  std::vector<float> WeightF, Scale, Near;
  explicit TFlatContributors(const std::vector<TContributorList>& lists) {
    Start.push_back(0);
    for (const TContributorList& l : lists) {
      double reach = 0.0;
      for (const TContributor& c : l.Items) {
        Pixel.push_back(c.Pixel);
        Weight.push_back(c.Weight);
        WeightF.push_back(static_cast<float>(c.Weight));
        reach += std::fabs(c.Weight);
      }
      Start.push_back(static_cast<int32_t>(Pixel.size()));
      Total.push_back(l.Total);
      const double t = l.Total != 0.0 ? std::fabs(l.Total) : 1.0;
      Scale.push_back(l.Total != 0.0 ? static_cast<float>(1.0 / l.Total) : 1.0f);
      // Float sums of n products of bytes by weights are off by at most about (n + 2) units of
      // 2^-24 of 255 x the weights' absolute sum; the scale and its product add three more.
      // Twice that, and a margin for the double routine's own error.
      const auto n = static_cast<double>(l.Items.size());
      const double err = 2.0 * (n + 8.0) * 0x1p-24 * 255.0 * reach / t + 0x1p-20;
      Near.push_back(static_cast<float>(std::max(0.5 - err, -1.0)));
    }
  }
};

constexpr int32_t kRowGroup = 8;
constexpr float kRoundF = 12582912.0f;  // 1.5 * 2^23: adding and removing it rounds half to even

// The float quotient V rounded half to even and clamped to a byte (as Normalised does); Exact
// is set when V is too near a half to be sure of the double routine's rounding.
inline uint8_t FastNormalised(float V, float Near, bool& Exact) {
  V = V < -1.0f ? -1.0f : (V > 256.0f ? 256.0f : V);
  const float r = (V + kRoundF) - kRoundF;
  const float d = V > r ? V - r : r - V;
  Exact |= d > Near;
  return static_cast<uint8_t>(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
}

// Eight floats, eight 32-bit integers, eight bytes: written once, they become one AVX2 register
// in the AVX2 copies and two SSE registers in the others. The helpers taking and giving them are
// always inlined, so no call passes them and the note on their calling convention does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef float TF8 __attribute__((vector_size(32)));
typedef int32_t TI8 __attribute__((vector_size(32)));
typedef uint8_t TB8 __attribute__((vector_size(8)));


__attribute__((always_inline)) inline TF8 Select(TI8 Mask, TF8 A, TF8 B) { return reinterpret_cast<TF8>((reinterpret_cast<TI8>(A) & Mask) | (reinterpret_cast<TI8>(B) & ~Mask)); }

// FastNormalised of eight quotients at once into Out; the lanes too near a half are set in Exact.
__attribute__((always_inline)) inline void FastNormalised8(TF8 V, float Near, uint8_t* Out, TI8& Exact) {
  const TF8 lo = TF8{} - 1.0f, hi = TF8{} + 256.0f;
  V = Select(V < lo, lo, V);
  V = Select(V > hi, hi, V);
  const TF8 r = (V + kRoundF) - kRoundF;
  const TF8 d = Select(V > r, V - r, r - V);
  Exact |= d > Near;
  TF8 c = Select(r < 0.0f, TF8{}, r);
  c = Select(c > 255.0f, TF8{} + 255.0f, c);
  const TI8 n = __builtin_convertvector(c, TI8);
  const TB8 bytes = __builtin_convertvector(n, TB8);
  std::memcpy(Out, &bytes, 8);
}

__attribute__((always_inline)) inline bool AnyLane(TI8 M) {
  int32_t any = 0;
  for (int j = 0; j < 8; ++j) any |= M[j];
  return any != 0;
}

// Bit j set for each set lane j.
__attribute__((always_inline)) inline uint32_t LaneBits(TI8 M) {
  uint32_t bits = 0;
  for (int j = 0; j < 8; ++j) bits |= (M[j] != 0 ? 1u : 0u) << j;
  return bits;
}

// The horizontal pass of kRowGroup rows at once: Src holds byte k of row r, as a float, at
// k * kRowGroup + r.
// For each destination column the float sums of all rows and channels, rounded into Out (same
// layout); a column with quotients that need the exact sums is added to Recheck, followed by the
// bits (channel x 8 + row) of those quotients.
template <int Bpp>
ZL_TEMPLATE_CLONES void HorizontalGroup(const float* Src, const TFlatContributors& Cols, int32_t NewWidth,
                                        uint8_t* Out, std::vector<int32_t>& Recheck) {
  static_assert(kRowGroup == 8, "one vector of eight floats per channel");
  const int32_t* start = Cols.Start.data();
  const int32_t* pixel = Cols.Pixel.data();
  const float* weight = Cols.WeightF.data();
  for (int32_t i = 0; i < NewWidth; ++i) {
    TF8 acc[Bpp] = {};
    for (int32_t k = start[i]; k < start[i + 1]; ++k) {
      const TF8 w = TF8{} + weight[k];
      const float* p = Src + static_cast<ptrdiff_t>(pixel[k]) * Bpp * kRowGroup;
      for (int c = 0; c < Bpp; ++c) {
        TF8 v;
        std::memcpy(&v, p + 8 * c, sizeof v);
        acc[c] += w * v;
      }
    }
    const float s = Cols.Scale[static_cast<size_t>(i)], near = Cols.Near[static_cast<size_t>(i)];
    uint8_t* out = Out + static_cast<ptrdiff_t>(i) * Bpp * kRowGroup;
    TI8 exact[Bpp] = {};
    TI8 any = {};
    for (int c = 0; c < Bpp; ++c) {
      FastNormalised8(acc[c] * s, near, out + 8 * c, exact[c]);
      any |= exact[c];
    }
    if (!AnyLane(any)) continue;
    uint32_t bits = 0;
    for (int c = 0; c < Bpp; ++c) bits |= LaneBits(exact[c]) << (8 * c);
    Recheck.push_back(i);
    Recheck.push_back(static_cast<int32_t>(bits));
  }
}

// Acc[x] += W * S[x] in float for x < N.
ZL_TEMPLATE_CLONES void AccumulateRowF(float* Acc, const uint8_t* S, float W, int32_t N) {
  for (int32_t x = 0; x < N; ++x) Acc[x] += W * static_cast<float>(S[x]);
}

// Bytes to floats.
ZL_TEMPLATE_CLONES void BytesToFloats(const uint8_t* In, float* Out, int32_t N) {
  for (int32_t i = 0; i < N; ++i) Out[i] = static_cast<float>(In[i]);
}

// Acc[x] * Scale rounded into Out; each x whose quotient needs the exact sums is added to Recheck.
ZL_TEMPLATE_CLONES void RoundRowF(const float* Acc, float Scale, float Near, uint8_t* Out, int32_t N,
                                  std::vector<int32_t>& Recheck) {
  int32_t x = 0;
  for (; x + 8 <= N; x += 8) {
    TF8 v;
    std::memcpy(&v, Acc + x, sizeof v);
    TI8 exact = {};
    FastNormalised8(v * Scale, Near, Out + x, exact);
    if (!AnyLane(exact)) continue;
    for (int j = 0; j < 8; ++j)
      if (exact[j]) Recheck.push_back(x + j);
  }
  for (; x < N; ++x) {
    bool exact = false;
    Out[x] = FastNormalised(Acc[x] * Scale, Near, exact);
    if (exact) Recheck.push_back(x);
  }
}

// Out[r] (N bytes each) from In, byte k of row r at k * 8 + r: the inverse of InterleaveRows.
void DeinterleaveRows(const uint8_t* In, int32_t N, uint8_t* const Out[kRowGroup]) {
  int32_t k = 0;
#if defined(__SSE2__)
  // Three rounds of splitting even bytes from odd ones turn 16 groups of eight into eight rows.
  const __m128i mask = _mm_set1_epi16(0x00FF);
  auto even = [&](__m128i a, __m128i b) { return _mm_packus_epi16(_mm_and_si128(a, mask), _mm_and_si128(b, mask)); };
  auto odd = [&](__m128i a, __m128i b) { return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)); };
  for (; k + 16 <= N; k += 16) {
    __m128i v[8];
    for (int m = 0; m < 8; ++m) v[m] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + static_cast<ptrdiff_t>(k) * 8) + m);
    __m128i e[4], o[4];
    for (int m = 0; m < 4; ++m) {
      e[m] = even(v[2 * m], v[2 * m + 1]);
      o[m] = odd(v[2 * m], v[2 * m + 1]);
    }
    const __m128i ee0 = even(e[0], e[1]), ee1 = even(e[2], e[3]), eo0 = odd(e[0], e[1]), eo1 = odd(e[2], e[3]);
    const __m128i oe0 = even(o[0], o[1]), oe1 = even(o[2], o[3]), oo0 = odd(o[0], o[1]), oo1 = odd(o[2], o[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[0] + k), even(ee0, ee1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[4] + k), odd(ee0, ee1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[2] + k), even(eo0, eo1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[6] + k), odd(eo0, eo1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[1] + k), even(oe0, oe1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[5] + k), odd(oe0, oe1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[3] + k), even(oo0, oo1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[7] + k), odd(oo0, oo1));
  }
#endif
  for (; k < N; ++k)
    for (int r = kRowGroup - 1; r >= 0; --r) Out[r][k] = In[static_cast<ptrdiff_t>(k) * 8 + r];
}

// Rows R[0..7] (N bytes each) into Out, byte k of row r at k * 8 + r.
void InterleaveRows(const uint8_t* const R[kRowGroup], int32_t N, uint8_t* Out) {
  int32_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= N; k += 16) {
    __m128i a[8];
    for (int r = 0; r < 8; ++r) a[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R[r] + k));
    const __m128i b0 = _mm_unpacklo_epi8(a[0], a[1]), b1 = _mm_unpackhi_epi8(a[0], a[1]);
    const __m128i b2 = _mm_unpacklo_epi8(a[2], a[3]), b3 = _mm_unpackhi_epi8(a[2], a[3]);
    const __m128i b4 = _mm_unpacklo_epi8(a[4], a[5]), b5 = _mm_unpackhi_epi8(a[4], a[5]);
    const __m128i b6 = _mm_unpacklo_epi8(a[6], a[7]), b7 = _mm_unpackhi_epi8(a[6], a[7]);
    const __m128i c0 = _mm_unpacklo_epi16(b0, b2), c1 = _mm_unpackhi_epi16(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi16(b1, b3), c3 = _mm_unpackhi_epi16(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi16(b4, b6), c5 = _mm_unpackhi_epi16(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi16(b5, b7), c7 = _mm_unpackhi_epi16(b5, b7);
    auto* o = reinterpret_cast<__m128i*>(Out + static_cast<ptrdiff_t>(k) * 8);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi32(c0, c4));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(c0, c4));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi32(c1, c5));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi32(c1, c5));
    _mm_storeu_si128(o + 4, _mm_unpacklo_epi32(c2, c6));
    _mm_storeu_si128(o + 5, _mm_unpackhi_epi32(c2, c6));
    _mm_storeu_si128(o + 6, _mm_unpacklo_epi32(c3, c7));
    _mm_storeu_si128(o + 7, _mm_unpackhi_epi32(c3, c7));
  }
#endif
  for (; k < N; ++k)
    for (int r = 0; r < kRowGroup; ++r) Out[static_cast<ptrdiff_t>(k) * 8 + r] = R[r][k];
}

// Rows enough to make a thread's share worth starting it.
int32_t MinRows(int64_t workPerRow) {
  return static_cast<int32_t>(std::max<int64_t>(1, 2'000'000 / std::max<int64_t>(1, workPerRow)));
}

// Src (W x H) into Dst (W' x H'), both of Bpp bytes per pixel: each source row filtered across
// and rounded to bytes, then the columns of those rows. Each band of destination rows keeps the
// filtered rows it reads in a small ring instead of a work picture of W' x H, so no frame is
// allocated between the passes; a band filters the rows it needs once (its neighbour may filter
// the few rows they share again), with the same bytes wherever they are filtered.
template <int Bpp>
void Resample(const TBitmap& Src, TBitmap& Dst, int32_t NewWidth, int32_t NewHeight, double Support,
              TFilterProc Kernel, TPixelFormat Format) {
  const int32_t W = Src.Width(), H = Src.Height();
  Dst.SetPixelFormat(Format);
  Dst.SetSize(NewWidth, NewHeight);
  if (Format == pf8bit) Bitmap_SetGrayPalette(Dst);
  if (NewWidth == 0 || NewHeight == 0) return;
  ClearUpperVectorState();
  const int32_t rowElems = NewWidth * Bpp;

  const TFlatContributors cols(MakeContributors(W, NewWidth, Support, Kernel));
  const auto rowLists = MakeContributors(H, NewHeight, Support, Kernel);
  // The ring holds every row one destination row reads, with a group's rows around them, at
  // distinct places: consecutive source rows fewer than its size never share a slot.
  int32_t span = 1;
  for (const TContributorList& l : rowLists) {
    if (l.Items.empty()) continue;
    int32_t lo = l.Items.front().Pixel, hi = lo;
    for (const TContributor& c : l.Items) {
      lo = std::min(lo, c.Pixel);
      hi = std::max(hi, c.Pixel);
    }
    span = std::max(span, hi - lo + 1);
  }
  const TFlatContributors rows(rowLists);
  int32_t ring = 8;
  while (ring < span + 2 * kRowGroup) ring *= 2;
  const int64_t avgTaps = rowLists.empty() ? 1 : static_cast<int64_t>(rowLists[0].Items.size()) + 1;
  const int64_t rowWork = avgTaps * rowElems + static_cast<int64_t>(cols.Pixel.size()) * Bpp * H / NewHeight;

  // A chunk filters the span of rows before its first one again: more chunks than workers only
  // while they stay long enough that this adds at most about a tenth.
  const int64_t refill = (int64_t{10} * (span + kRowGroup) * NewHeight + H - 1) / std::max(H, 1);
  const int64_t perWorker = std::max(1, NewHeight / std::max(1, PxGetCoresCount()));
  const auto minChunk = static_cast<int32_t>(std::max<int64_t>(MinRows(rowWork), std::min(refill, perWorker)));
  ParallelRows(NewHeight, minChunk, [&](int32_t y0, int32_t y1) {
    std::vector<uint8_t> cache(static_cast<size_t>(ring) * static_cast<size_t>(rowElems));
    std::vector<int32_t> tag(static_cast<size_t>(ring), -1);
    std::vector<uint8_t> src(static_cast<size_t>(W) * Bpp * kRowGroup), filtered(static_cast<size_t>(rowElems) * kRowGroup);
    std::vector<float> srcF(src.size());
    std::vector<float> acc(static_cast<size_t>(rowElems));
    std::vector<int32_t> recheck;
    auto slotOf = [&](int32_t row) { return static_cast<size_t>(row % ring); };
    // Filters across the group of kRowGroup rows holding Row, unless Row is in the ring already.
    auto ensure = [&](int32_t row) {
      if (tag[slotOf(row)] == row) return;
      const int32_t g0 = row / kRowGroup * kRowGroup, n = std::min(kRowGroup, H - g0);
      // Rows past the picture's end repeat its last row; their sums are not kept.
      const uint8_t* in[kRowGroup];
      for (int32_t r = 0; r < kRowGroup; ++r) in[r] = static_cast<const uint8_t*>(Src.ScanLine(g0 + std::min(r, n - 1)));
      InterleaveRows(in, W * Bpp, src.data());
      BytesToFloats(src.data(), srcF.data(), static_cast<int32_t>(src.size()));
      recheck.clear();
      HorizontalGroup<Bpp>(srcF.data(), cols, NewWidth, filtered.data(), recheck);
      // The few samples near a half in double, as the routine is written.
      for (size_t at = 0; at + 1 < recheck.size(); at += 2) {
        const int32_t i = recheck[at];
        const auto bits = static_cast<uint32_t>(recheck[at + 1]);
        const int32_t k0 = cols.Start[static_cast<size_t>(i)], k1 = cols.Start[static_cast<size_t>(i) + 1];
        for (int32_t ch = 0; ch < Bpp; ++ch)
          for (int32_t r = 0; r < kRowGroup; ++r) {
            if (!((bits >> (ch * 8 + r)) & 1u)) continue;
            double s = 0.0;
            for (int32_t k = k0; k < k1; ++k)
              s += cols.Weight[static_cast<size_t>(k)] * in[r][cols.Pixel[static_cast<size_t>(k)] * Bpp + ch];
            filtered[static_cast<size_t>((i * Bpp + ch) * kRowGroup + r)] = Normalised(s, cols.Total[static_cast<size_t>(i)]);
          }
      }
      uint8_t* out[kRowGroup];
      for (int32_t r = 0; r < kRowGroup; ++r) {
        const int32_t y = g0 + std::min(r, n - 1);
        out[r] = cache.data() + slotOf(y) * static_cast<size_t>(rowElems);
        tag[slotOf(y)] = y;
      }
      // A repeated last row writes the same bytes again.
      DeinterleaveRows(filtered.data(), rowElems, out);
    };
    for (int32_t y = y0; y < y1; ++y) {
      const int32_t k0 = rows.Start[static_cast<size_t>(y)], k1 = rows.Start[static_cast<size_t>(y) + 1];
      for (int32_t k = k0; k < k1; ++k) ensure(rows.Pixel[static_cast<size_t>(k)]);
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (int32_t k = k0; k < k1; ++k)
        AccumulateRowF(acc.data(), cache.data() + slotOf(rows.Pixel[static_cast<size_t>(k)]) * static_cast<size_t>(rowElems),
                       rows.WeightF[static_cast<size_t>(k)], rowElems);
      auto* d = static_cast<uint8_t*>(Dst.ScanLine(y));
      const float scale = rows.Scale[static_cast<size_t>(y)], near = rows.Near[static_cast<size_t>(y)];
      recheck.clear();
      RoundRowF(acc.data(), scale, near, d, rowElems, recheck);
      const double total = rows.Total[static_cast<size_t>(y)];
      for (const int32_t x : recheck) {
        double s = 0.0;
        for (int32_t k = k0; k < k1; ++k)
          s += rows.Weight[static_cast<size_t>(k)] *
               cache[slotOf(rows.Pixel[static_cast<size_t>(k)]) * static_cast<size_t>(rowElems) + static_cast<size_t>(x)];
        d[x] = Normalised(s, total);
      }
    }
  });
}

void CheckSizes(const TBitmap& bitmap, int32_t NewWidth, int32_t NewHeight) {
  if (NewWidth < 0 || NewHeight < 0)
    throw EInvalidGraphic("Invalid bitmap size " + std::to_string(NewWidth) + " x " + std::to_string(NewHeight));
  if ((bitmap.Width() == 0 || bitmap.Height() == 0) && NewWidth > 0 && NewHeight > 0)
    throw EInvalidGraphicOperation("Cannot resample an empty bitmap");
}

// The bitmap itself when it already has the format, else a converted copy in Holder.
const TBitmap& InFormat(const TBitmap& bitmap, TPixelFormat Format, TBitmap& Holder) {
  if (bitmap.PixelFormat() == Format) return bitmap;
  Holder.Assign(bitmap);
  Holder.SetPixelFormat(Format);
  return Holder;
}

}  // namespace

void Stretch8bit(TBitmap& bitmap, int32_t NewWidth, int32_t NewHeight, double Support, TFilterProc Kernel) {
  if (bitmap.PixelFormat() != pf8bit) throw EInvalidGraphicOperation("Stretch8bit needs an 8-bit bitmap");
  CheckSizes(bitmap, NewWidth, NewHeight);
  TBitmap dest;
  Resample<1>(bitmap, dest, NewWidth, NewHeight, Support, Kernel, pf8bit);
  // The result goes through the bitmap's own palette: each grey takes its nearest entry.
  uint8_t map[256];
  for (int g = 0; g < 256; ++g) {
    const auto v = static_cast<uint8_t>(g);
    map[g] = bitmap.NearestPaletteIndex(RGB(v, v, v));
  }
  bitmap.SetSize(NewWidth, NewHeight);
  for (int32_t y = 0; y < NewHeight; ++y) {
    const auto* s = static_cast<const uint8_t*>(dest.ScanLine(y));
    auto* d = static_cast<uint8_t*>(bitmap.ScanLine(y));
    for (int32_t x = 0; x < NewWidth; ++x) d[x] = map[s[x]];
  }
  bitmap.Changed();
}

void Stretch24bit(TBitmap& bitmap, int32_t NewWidth, int32_t NewHeight, double Support, TFilterProc Kernel) {
  CheckSizes(bitmap, NewWidth, NewHeight);
  TBitmap holder, dest;
  Resample<3>(InFormat(bitmap, pf24bit, holder), dest, NewWidth, NewHeight, Support, Kernel, pf24bit);
  bitmap.Assign(dest);
}

void Stretch32bit(TBitmap& bitmap, int32_t NewWidth, int32_t NewHeight, double Support, TFilterProc Kernel) {
  CheckSizes(bitmap, NewWidth, NewHeight);
  if (NewWidth < 3 || NewHeight < 3) {
    Kernel = ResampleFilters[1].Filter;
    Support = ResampleFilters[1].Support;
  }
  const TPixelFormat remembered = bitmap.PixelFormat();
  TBitmap holder, dest;
  Resample<4>(InFormat(bitmap, pf32bit, holder), dest, NewWidth, NewHeight, Support, Kernel, pf32bit);
  if (remembered != pf32bit) dest.SetPixelFormat(remembered);
  bitmap.Assign(dest);
}
