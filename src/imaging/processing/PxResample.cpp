// Resampling of containers. The filtered resampler is separable: a horizontal pass from the
// source into an intermediate of destination width and source height (on worker threads), then a
// vertical pass into the destination. Weights are integers (x 256); sums are divided by the sum of
// the weights with truncation toward zero and clamped.

#include "imaging/processing/PxResample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// Says that the AVX2 routines are compiled in; whether they run is decided by HaveAVX2 on the
// processor at hand.
#define ZL_HAVE_AVX2_PATH 1
#endif

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxParallel.h"

// ------------------------------------------------------------------------------------------------
// filter table

namespace {
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// Depends on the order of the enumerators: a filter placed between these two counts as having a
// kernel.
bool HasKernel(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

// The filter a kernel routine uses for one without a kernel: the interpolating filters stand for
// the global default; a default without a kernel of its own becomes the triangle.
TResampleFilter KernelFilterFor(TResampleFilter f) {
  if (HasKernel(f)) return f;
  if (f == rfBilinear || f == rfBicubic) {
    const TResampleFilter d = PxGetGlobalSettings()->DefaultResampleFilter();
    if (HasKernel(d)) return d;
  }
  // Filters such as rfFastLinear end here too, so the contribution lists are not built from a
  // filter whose radius is 0.
  return rfTriangle;
}

// The global default filter in place of rfBilinear and rfBicubic; one that would lead back to
// them becomes the fast linear stretch.
TResampleFilter DefaultInsteadOfInterpolated() {
  const TResampleFilter d = PxGetGlobalSettings()->DefaultResampleFilter();
  // The result may still be rfNone, so callers test for rfNone after this replacement and not
  // before it.
  return (d == rfBilinear || d == rfBicubic) ? rfFastLinear : d;
}

// Rounds halves to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Sets a bitmap's access mode and puts the former one back at the end of the scope, also when an
// exception passes. The bitmap must outlive the guard, and copying is forbidden because a second
// guard would restore the mode too early.
struct TAccessGuard {
  TPxBaseBitmap* b;
  TPxDataAccess saved;
  TAccessGuard(TPxBaseBitmap* bmp, TPxDataAccess a) : b(bmp), saved(bmp->Access()) { b->SetAccess(a); }
  ~TAccessGuard() { b->SetAccess(saved); }
  TAccessGuard(const TAccessGuard&) = delete;
  TAccessGuard& operator=(const TAccessGuard&) = delete;
};

// Releases mapped rows where the bitmap is a TPxBitmap; for another kind of bitmap, or null, the
// cast fails and nothing happens.
void CloseRows(TPxBaseBitmap* b) {
  if (auto* p = dynamic_cast<TPxBitmap*>(b)) p->UnMapAllRows();
}

// Progress reports only when the value changes.
struct TProgress {
  // Refers to the caller's event and does not copy it, so a TProgress must not outlive the call
  // that made it. Starting last at -1 lets a first value of 0 through.
  const TPxProgressEvent& ev;
  TObject* sender;
  int32_t last = -1;
  void operator()(int32_t v) {
    if (ev && v != last) {
      last = v;
      ev(sender, v);
    }
  }
};
}  // namespace

double ResampleFilterKernel(TResampleFilter Filter, double xd) {
  // Evaluated in long double and narrowed at the end. A filter without a formula leaves r at 0, as
  // does a distance outside the filter's reach.
  const long double x = xd, ax = std::fabs(x);
  long double r = 0;
  switch (Filter) {
    case rfTriangle: r = ax < 1 ? 1 - ax : 0; break;
    case rfHermite: r = ax < 1 ? (2 * ax - 3) * x * x + 1 : 0; break;
    // The two pieces meet at 0.5, where both give 0.5.
    case rfBell:
      if (ax < 0.5L)
        r = 0.75L - x * x;
      else if (ax < 1.5L)
        r = 0.5L * (ax - 1.5L) * (ax - 1.5L);
      break;
    // Gives 2/3 at the centre and 1/6 one pixel away, so neighbours contribute even where a sample
    // falls exactly on a source pixel, and the result is softened.
    case rfBSpline:
      if (ax < 1)
        r = 0.5L * ax * ax * ax - x * x + 2.0L / 3;
      else if (ax < 2)
        r = (2 - ax) * (2 - ax) * (2 - ax) / 6;
      break;
    case rfLanczos3:
      if (ax < 3) {
        // The general formula would be 0 / 0 at the centre, so its limit, 1, is set directly.
        if (x == 0) {
          r = 1;
        } else {
          // One sine for both factors: sin(pi x) = 3 s - 4 s^3 with s = sin(pi x / 3).
          const long double s3 = std::sin(kPiL * x / 3), s1 = s3 * (3 - 4 * s3 * s3);
          r = (s1 / (kPiL * x)) * (s3 / (kPiL * x / 3));
        }
      }
      break;
    // Slightly negative between 1 and 2 (about -0.035 at 1.5). Sums can therefore leave the sample
    // range, which is why the passes clamp their quotients.
    case rfMitchell:
      if (ax < 1)
        r = (7 * ax * ax * ax - 12 * x * x + 16.0L / 3) / 6;
      else if (ax < 2)
        r = (-(7.0L / 3) * ax * ax * ax + 12 * x * x - 20 * ax + 32.0L / 3) / 6;
      break;
    // Half open, so that a sample midway between two pixels takes one of them and not both: a
    // distance of 0.5 counts, -0.5 does not.
    case rfNearest: r = (x > -0.5L && x <= 0.5L) ? 1 : 0; break;
    case rfLinear:
      if (x >= -1 && x < 0)
        r = 1 + x;
      else if (x >= 0 && x < 1)
        r = 1 - x;
      break;
    default: break;
  }
  return static_cast<double>(r);
}

// Distance in source pixels that the contribution lists search on either side. It may exceed the
// kernel's true reach, as for rfNearest, because zero weights are dropped there; it must not fall
// short of it.
double ResampleFilterRadius(TResampleFilter Filter) {
  switch (Filter) {
    case rfTriangle:
    case rfHermite:
    case rfNearest:
    case rfLinear: return 1.0;
    case rfBell: return 1.5;
    case rfBSpline:
    case rfMitchell: return 2.0;
    case rfLanczos3: return 3.0;
    default: return 0;
  }
}

// ------------------------------------------------------------------------------------------------
// contribution lists

TPxContributions::TPxContributions(int32_t SrcSize, int32_t DstSize, TResampleFilter Filter) {
  const int32_t n = std::max(DstSize, 0);
  fLists.resize(static_cast<size_t>(n));
  fSums.resize(static_cast<size_t>(n));
  // Leaves the lists empty and the weight sums at 0, so a pass must not divide by them; the
  // resamplers turn empty pictures away beforehand.
  if (SrcSize <= 0 || n == 0) return;
  // Corner-aligned: the first and last destination samples fall on the first and last source ones.
  const double scale = (SrcSize == 1 || DstSize == 1) ? static_cast<double>(DstSize) / SrcSize
                                                      : static_cast<double>(DstSize - 1) / (SrcSize - 1);
  const double R = ResampleFilterRadius(Filter);
  // When shrinking, the kernel is stretched by 1 / scale and its weights divided by the same
  // factor, so their sum stays near 256. Going from 9 to 5 samples with the triangle, scale is 4 /
  // 8 = 0.5; destination sample 1 sits at source 2 and takes pixels 1, 2 and 3 with weights 64,
  // 128 and 64.
  const bool widen = scale < 1;
  const double w = widen ? R / scale : R, f = widen ? 1 / scale : 1;
  std::vector<int32_t> first(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double c = i / scale;
    first[static_cast<size_t>(i)] = static_cast<int32_t>(fStore.size());
    int32_t sum = 0;
    for (int32_t j = FloorToInt(c - w), last = CeilingToInt(c + w); j <= last; ++j) {
      const int32_t weight =
          widen ? Round(ResampleFilterKernel(Filter, (c - j) / f) * 256 / f) : Round(ResampleFilterKernel(Filter, c - j) * 256);
      // Pixels whose weight rounds to 0 add nothing to the sum and would just lengthen the passes.
      if (weight == 0) continue;
      // Positions past the borders are mirrored. With 10 source pixels, -2 becomes 2, 10 becomes 9
      // and 11 becomes 8. A pixel can thus occur twice in a list, and out of order, which
      // TDensePlan has to check for.
      int32_t k = j < 0 ? -j : j >= SrcSize ? 2 * SrcSize - 1 - j : j;
      // A kernel wider than the picture can be mirrored past the opposite border: with 2 pixels,
      // -3 becomes 3 and is held at 1.
      k = std::clamp(k, 0, SrcSize - 1);
      fStore.push_back(TContributor{k, weight});
      sum += weight;
    }
    // Keeps the divisor from being 0. In a very strong reduction all weights may round away, as
    // with a triangle shrunk 600 times, whose peak is 256 / 600; the list is then empty and the
    // sample comes out 0.
    fSums[static_cast<size_t>(i)] = sum == 0 ? 256 : sum;
  }
  // The pointers are set in a second loop because fStore may move its memory while it grows; until
  // then just the start indexes are kept. Nothing may be added to fStore afterwards.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t b = first[static_cast<size_t>(i)];
    const int32_t e = i + 1 < n ? first[static_cast<size_t>(i) + 1] : static_cast<int32_t>(fStore.size());
    fLists[static_cast<size_t>(i)] = TCList{e - b, fStore.data() + b};
  }
}

// Keeps up to eight sets of lists for reuse, since pictures are often resampled to the same sizes
// in turn. The lists are constant and shared, so threads may read one set together, and a caller's
// set stays alive after it has been dropped here.
std::shared_ptr<const TPxContributions> PxSharedContributions(int32_t SrcSize, int32_t DstSize,
                                                              TResampleFilter Filter) {
  struct TEntry {
    int32_t Src, Dst;
    TResampleFilter Filter;
    std::shared_ptr<const TPxContributions> Lists;
  };
  static std::mutex lock;
  static std::vector<TEntry> kept;  // the most recently asked for last
  constexpr size_t kKept = 8;
  {
    std::lock_guard<std::mutex> g(lock);
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i].Src == SrcSize && kept[i].Dst == DstSize && kept[i].Filter == Filter) {
        // A hit moves to the back, so the front entry is the one unused for longest and the one to
        // drop when the store is full.
        TEntry e = std::move(kept[i]);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
        kept.push_back(std::move(e));
        return kept.back().Lists;
      }
  }
  // Made outside the lock; two threads asking at once both make them, and both results are the same.
  auto made = std::make_shared<const TPxContributions>(SrcSize, DstSize, Filter);
  std::lock_guard<std::mutex> g(lock);
  // Sizes are not looked up again after the lock is retaken, so two threads that made the same
  // lists store two equal entries. That costs a place but changes no result.
  if (kept.size() >= kKept) kept.erase(kept.begin());
  kept.push_back(TEntry{SrcSize, DstSize, Filter, made});
  return made;
}

// ------------------------------------------------------------------------------------------------
// kernel passes

namespace {
// Contributors taken two at a time, for the multiply-add of two 16-bit pairs: byte offsets of
// both pixels and their weights packed low | high << 16 (an odd last one pairs with weight 0).
struct TPairPlan {
  struct TPair {
    int32_t a, b, w;
  };
  std::vector<TPair> pairs;
  std::vector<int32_t> first;  // per list, index of its first pair; one more entry at the end
  // Stride turns pixel indexes into offsets. The horizontal pass uses 3, for bytes within a row;
  // the vertical pass uses 1, so that a and b are row numbers there.
  TPairPlan(const TPxContributions& c, int32_t Stride) {
    first.resize(static_cast<size_t>(c.Count()) + 1);
    for (int32_t i = 0; i < c.Count(); ++i) {
      first[static_cast<size_t>(i)] = static_cast<int32_t>(pairs.size());
      const TCList& l = c.List(i);
      for (int32_t k = 0; k < l.n; k += 2) {
        const TContributor& x = l.p[k];
        // For an odd last contributor the same pixel stands in as its partner, so the load stays
        // on a valid address while weight 0 cancels it.
        const TContributor& y = k + 1 < l.n ? l.p[k + 1] : l.p[k];
        const int32_t wy = k + 1 < l.n ? y.weight : 0;
        // Weights must fit a signed 16-bit half. 200 and -16 pack to 0xFFF000C8; the mask keeps
        // the sign bits of a negative low weight out of the high half.
        pairs.push_back(TPair{x.pixel * Stride, y.pixel * Stride,
                              static_cast<int32_t>((static_cast<uint32_t>(x.weight) & 0xFFFF) | (static_cast<uint32_t>(wy) << 16))});
      }
    }
    first[static_cast<size_t>(c.Count())] = static_cast<int32_t>(pairs.size());
  }
};

#if defined(__SSE2__)
// Output pixel i's channel sums from its pairs of contributors.
inline __m128i PairSums24(const uint8_t* In, const TPairPlan& plan, int32_t i) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  const TPairPlan::TPair* p = plan.pairs.data() + plan.first[static_cast<size_t>(i)];
  const TPairPlan::TPair* e = plan.pairs.data() + plan.first[static_cast<size_t>(i) + 1];
  for (; p < e; ++p) {
    int32_t a, b;
    // Loads four bytes for a three-byte pixel, so the row needs a readable byte after its last
    // pixel. The fourth channel sum is a by-product that StorePixel24 lets the next pixel
    // overwrite.
    std::memcpy(&a, In + p->a, 4);
    std::memcpy(&b, In + p->b, 4);
    // Interleaves the two pixels channel by channel and widens them to 16 bits, so that one
    // multiply-add yields a * weight a + b * weight b for each channel.
    __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
    x = _mm_unpacklo_epi8(x, zero);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(x, _mm_set1_epi32(p->w)));
  }
  return acc;
}

// Writes the three sums divided by the weight sum as pixel i (four bytes: the row has slack).
// Sums and weight sums are exact in single precision, and so is the truncated quotient.
inline void StorePixel24(uint8_t* Out, int32_t i, __m128i Sums, int32_t WeightSum) {
  // The conversion truncates toward zero like integer division, and the saturating packs that
  // follow do the clamping to 0..255.
  const __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(Sums), _mm_set1_ps(static_cast<float>(WeightSum))));
  const __m128i b16 = _mm_packs_epi32(q, q);
  const int32_t px = _mm_cvtsi128_si32(_mm_packus_epi16(b16, b16));
  // Pixels have to be stored from left to right: the fourth byte written here falls on the next
  // pixel's first byte and is replaced when that pixel is stored.
  std::memcpy(Out + 3 * static_cast<size_t>(i), &px, 4);
}
#endif

#if defined(ZL_HAVE_AVX2_PATH)
bool HaveAVX2() {
  // The processor is asked once; initialisation of a local static is thread-safe, so workers may
  // call this at the same time.
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// The horizontal lists as runs of ascending source pixels (gaps filled with zero weights), four
// pixels per group: each group's weights laid out for one 256-bit multiply-add of two pixel pairs
// (w0 w1 three times and two zeros, then w2 w3 likewise). A list whose pixels do not ascend (the
// mirrored borders) has no run and takes the pair path.
struct TDensePlan {
  std::vector<int32_t> start, groups, firstGroup;  // per list; start -1: no run
  std::vector<int16_t> w;                          // 16 per group
  explicit TDensePlan(const TPxContributions& c) {
    const auto n = static_cast<size_t>(c.Count());
    start.assign(n, -1);
    groups.assign(n, 0);
    firstGroup.assign(n, 0);
    int32_t total = 0;
    for (size_t i = 0; i < n; ++i) {
      const TCList& l = c.List(static_cast<int32_t>(i));
      bool ascending = l.n > 0;
      // The indexes must rise strictly. A repeated pixel fails as well, since a slot in the run
      // has room for one weight.
      for (int32_t k = 1; k < l.n && ascending; ++k) ascending = l.p[k].pixel > l.p[k - 1].pixel;
      if (!ascending) continue;
      const int32_t span = l.p[l.n - 1].pixel - l.p[0].pixel + 1;
      // Caps the zero-weight gaps: a list of 6 contributors may span up to 4 * 6 + 8 = 32 pixels.
      // Longer ones keep start at -1 and go through the pairs.
      if (span > 4 * l.n + 8) continue;  // sparse: not worth it
      start[i] = l.p[0].pixel;
      // Rounds up to whole groups: a span of 7 pixels takes 2 groups, and the eighth pixel keeps
      // the weight 0 that resize gave it.
      groups[i] = (span + 3) / 4;
      firstGroup[i] = total;
      total += groups[i];
      w.resize(static_cast<size_t>(total) * 16, 0);
      for (int32_t k = 0; k < l.n; ++k) {
        const int32_t rel = l.p[k].pixel - l.p[0].pixel, g = rel / 4, pos = rel % 4;
        int16_t* gw = &w[static_cast<size_t>(firstGroup[i] + g) * 16];
        // Lane 0 holds pixels 0 and 1 of the group, lane 1 pixels 2 and 3; within a lane the
        // channels go B, G, R as pairs (first, second).
        const int32_t lane = pos / 2, second = pos % 2;
        // The weight is repeated for the three channels at every other slot. Pixel 6 of a run is
        // position 2 of group 1, so it goes to lane 1 as the first of its pair: slots 8, 10 and
        // 12.
        for (int32_t ch = 0; ch < 3; ++ch) gw[lane * 8 + ch * 2 + second] = static_cast<int16_t>(l.p[k].weight);
      }
    }
  }
};

// The pair path's result for columns [First, Last) with runs where the dense plan has them.
__attribute__((target("avx2"))) void HorizRow24AVX2(const uint8_t* In, uint8_t* Out, const TPxContributions& c,
                                                    const TPairPlan& plan, const TDensePlan& dense) {
  const int32_t Wd = c.Count();
  // Per lane: B0 B1 G0 G1 R0 R1 of the lane's two pixels as 16-bit values, then two zeros.
  const __m256i shuf = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,  //
                                        0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  for (int32_t i = 0; i < Wd; ++i) {
    __m128i acc;
    const int32_t s0 = dense.start[static_cast<size_t>(i)];
    if (s0 >= 0) {
      __m256i a = _mm256_setzero_si256();
      const uint8_t* p = In + 3 * static_cast<size_t>(s0);
      const auto* w = reinterpret_cast<const __m256i*>(&dense.w[static_cast<size_t>(dense.firstGroup[static_cast<size_t>(i)]) * 16]);
      for (int32_t g = 0; g < dense.groups[static_cast<size_t>(i)]; ++g, p += 12) {
        // One load at p and one at p + 6 give each lane its two pixels. The second load ends 22
        // bytes after p, beyond the group's own 12, so In must be readable past its last pixel.
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 6)), 1);
        a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_shuffle_epi8(v, shuf), _mm256_loadu_si256(w + g)));
      }
      // Each lane has summed its own pixel pairs; adding the two gives the same four sums that
      // PairSums24 returns.
      acc = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    } else {
      acc = PairSums24(In, plan, i);
    }
    StorePixel24(Out, i, acc, c.WeightSum(i));
  }
}

// 32 bytes of a destination row at a time, as VertRow8's 16.
__attribute__((target("avx2"))) int32_t VertRow8AVX2(uint8_t* const* Rows, const TPairPlan& plan, int32_t listIndex,
                                                   int32_t wsum, int32_t Len, uint8_t* Out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 wv = _mm256_set1_ps(static_cast<float>(wsum));
  const TPairPlan::TPair* p0 = plan.pairs.data() + plan.first[static_cast<size_t>(listIndex)];
  const TPairPlan::TPair* pe = plan.pairs.data() + plan.first[static_cast<size_t>(listIndex) + 1];
  int32_t x = 0;
  // Handles whole blocks of 32 bytes and returns how many bytes are done, so that VertRow8 can
  // carry on from there without reading past the row.
  for (; x + 32 <= Len; x += 32) {
    __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (const TPairPlan::TPair* p = p0; p < pe; ++p) {
      const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[p->a] + x));
      const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[p->b] + x));
      const __m256i w = _mm256_set1_epi32(p->w);
      // Unpacking works inside each 128-bit lane, which leaves the bytes out of order across
      // lanes. The two packs at the end work the same way and put them back, so no permutation is
      // needed.
      const __m256i lo = _mm256_unpacklo_epi8(A, B), hi = _mm256_unpackhi_epi8(A, B);
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
    }
    a0 = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(a0), wv));
    a1 = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(a1), wv));
    a2 = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(a2), wv));
    a3 = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(a3), wv));
    const __m256i r = _mm256_packus_epi16(_mm256_packs_epi32(a0, a1), _mm256_packs_epi32(a2, a3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + x), r);
  }
  return x;
}
#endif

// One 24-bit row (with at least one byte of slack after the pixels) through the horizontal lists
// into Wd pixels at Out (also with one byte of slack).
void HorizRow24(const uint8_t* In, uint8_t* Out, const TPxContributions& c, const TPairPlan& plan) {
  const int32_t Wd = c.Count();
#if defined(__SSE2__)
  for (int32_t i = 0; i < Wd; ++i) StorePixel24(Out, i, PairSums24(In, plan, i), c.WeightSum(i));
#else
  for (int32_t i = 0; i < Wd; ++i) {
    const TCList& l = c.List(i);
    int32_t s0 = 0, s1 = 0, s2 = 0;
    for (int32_t k = 0; k < l.n; ++k) {
      const uint8_t* p = In + 3 * l.p[k].pixel;
      s0 += l.p[k].weight * p[0];
      s1 += l.p[k].weight * p[1];
      s2 += l.p[k].weight * p[2];
    }
    const int32_t w = c.WeightSum(i);
    // Division first, clamping second: the quotient is cut toward zero like the vector path's, and
    // negative weights may have pushed it below 0 or above 255.
    Out[3 * i] = ClampByte(s0 / w);
    Out[3 * i + 1] = ClampByte(s1 / w);
    Out[3 * i + 2] = ClampByte(s2 / w);
  }
  (void)plan;
#endif
}

// Len bytes of one destination row from the intermediate rows of list l, all bytes alike.
void VertRow8(uint8_t* const* Rows, const TCList& l, const TPairPlan& plan, int32_t listIndex, int32_t wsum,
              int32_t Len, uint8_t* Out) {
  // x moves on through up to three stages. For 117 bytes with AVX2, 96 are done in blocks of 32,
  // the next 16 in one SSE2 block and the last 5 one by one. The stages must give equal results,
  // or seams would show at their borders.
  int32_t x = 0;
#if defined(ZL_HAVE_AVX2_PATH)
  if (HaveAVX2()) x = VertRow8AVX2(Rows, plan, listIndex, wsum, Len, Out);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128 wv = _mm_set1_ps(static_cast<float>(wsum));
  const TPairPlan::TPair* p0 = plan.pairs.data() + plan.first[static_cast<size_t>(listIndex)];
  const TPairPlan::TPair* pe = plan.pairs.data() + plan.first[static_cast<size_t>(listIndex) + 1];
  for (; x + 16 <= Len; x += 16) {
    __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (const TPairPlan::TPair* p = p0; p < pe; ++p) {
      const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[p->a] + x));
      const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[p->b] + x));
      const __m128i w = _mm_set1_epi32(p->w);
      const __m128i lo = _mm_unpacklo_epi8(A, B), hi = _mm_unpackhi_epi8(A, B);
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
    }
    auto q = [&](__m128i s) { return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(s), wv)); };
    const __m128i r = _mm_packus_epi16(_mm_packs_epi32(q(a0), q(a1)), _mm_packs_epi32(q(a2), q(a3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + x), r);
  }
#else
  (void)plan;
  (void)listIndex;
#endif
  // Takes the bytes left over by the vector blocks, or the whole row where no vector code is
  // built.
  for (; x < Len; ++x) {
    int32_t s = 0;
    for (int32_t k = 0; k < l.n; ++k) s += l.p[k].weight * Rows[l.p[k].pixel][x];
    Out[x] = ClampByte(s / wsum);
  }
}

// Two-pass kernel resampling of one-channel samples (8 or 16 bits; 1-bit sources read as 0 and
// 255) on the calling thread, both passes clamped to the sample range.
template <typename T>
void KernelResampleChannel(TPxBaseBitmap* Source, int32_t Wd, int32_t Hd, TResampleFilter f, bool oneBit,
                           const std::function<void(int32_t, const T*)>& PutRow) {
  const int32_t Ws = Source->Width(), Hs = Source->Height();
  const int32_t maxv = sizeof(T) == 1 ? 255 : 65535;
  // Holds the complete intermediate picture, Wd samples by Hs rows without padding, because the
  // vertical pass needs several of its rows for one output row.
  std::vector<T> work(static_cast<size_t>(Wd) * static_cast<size_t>(Hs));
  std::vector<T> in(static_cast<size_t>(Ws));
  {
    // The inner block frees the horizontal lists before the vertical ones are made.
    const TPxContributions hc(Ws, Wd, f);
    for (int32_t y = 0; y < Hs; ++y) {
      const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(y));
      // The leftmost pixel is the highest bit of its byte: pixel 10 is tested with 0x80 >> 2 in
      // byte 1. A set bit becomes 255, so the passes treat it as an 8-bit sample.
      if (oneBit)
        for (int32_t x = 0; x < Ws; ++x) in[static_cast<size_t>(x)] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      else
        std::memcpy(in.data(), s, static_cast<size_t>(Ws) * sizeof(T));
      T* d = &work[static_cast<size_t>(y) * static_cast<size_t>(Wd)];
      for (int32_t i = 0; i < Wd; ++i) {
        const TCList& l = hc.List(i);
        // Summed in 64 bits, which leaves ample room for 16-bit samples times weights of either
        // sign.
        int64_t sum = 0;
        for (int32_t k = 0; k < l.n; ++k) sum += int64_t{l.p[k].weight} * in[static_cast<size_t>(l.p[k].pixel)];
        d[i] = static_cast<T>(std::clamp<int64_t>(sum / hc.WeightSum(i), 0, maxv));
      }
    }
  }
  // From here on just the intermediate is read, so the source's rows can be released.
  CloseRows(Source);
  const TPxContributions vc(Hs, Hd, f);
  std::vector<T> out(static_cast<size_t>(Wd));
  for (int32_t y = 0; y < Hd; ++y) {
    const TCList& l = vc.List(y);
    const int32_t wsum = vc.WeightSum(y);
    for (int32_t x = 0; x < Wd; ++x) {
      int64_t sum = 0;
      for (int32_t k = 0; k < l.n; ++k)
        sum += int64_t{l.p[k].weight} * work[static_cast<size_t>(l.p[k].pixel) * static_cast<size_t>(Wd) + static_cast<size_t>(x)];
      out[static_cast<size_t>(x)] = static_cast<T>(std::clamp<int64_t>(sum / wsum, 0, maxv));
    }
    // out is reused for the next row, so PutRow has to copy the samples before it returns.
    PutRow(y, out.data());
  }
}

// The two passes of the 24-bit kernel resampler.
void TwoPass24(TPxBitmap* src, TPxBitmap* Dest, TResampleFilter f, const TPxProgressEvent& OnProgress, TObject* Sender) {
  // Expects both pictures in 24 bits, as ResampleFiltered prepares them; their sizes fix those of
  // the intermediate, which is Wd wide and Hs high.
  const int32_t Ws = src->Width(), Hs = src->Height(), Wd = Dest->Width(), Hd = Dest->Height();
  TPxWorkBitmap work(Wd, Hs, 24);
  if (work.Bits() == nullptr) throw EOutOfMemory("Not enough memory to resample the picture");
  // Percent per row over both passes. The extra half row keeps the end below 100: with 100 and 50
  // rows the last report is 150 * 100 / 150.5, cut to 99.
  const double p = 100.0 / (Hs + Hd + 0.5);
  TProgress report{OnProgress, Sender};
  // Workers by the work, as the vertical pass counts them: a small picture (a thumbnail, often made on
  // a load thread already running beside one per core) is not worth starting threads for.
  const int32_t n = PxRowsAddressable(src) ? PxWorkersFor(int64_t{Hs} * Wd * 3, 1 << 16) : 1;
  // The vertical lists are made while the workers run the horizontal pass.
  std::shared_ptr<const TPxContributions> vcMade;
  // Runs on the calling thread as PxRunThreads' Meanwhile step, or after the horizontal pass when
  // there are no workers. Nothing may read vcMade before one of the two has happened.
  auto makeVertical = [&] { vcMade = PxSharedContributions(Hs, Hd, f); };
  {
    const std::shared_ptr<const TPxContributions> hcMade = PxSharedContributions(Ws, Wd, f);
    const TPxContributions& hc = *hcMade;
    std::atomic<int32_t> rowsDone{0};
    // What the workers have in common. They read the source and the lists, write separate rows of
    // work and count in an atomic, so no lock is needed.
    TResampleHorizSharedFields shared;
    shared.ThreadsCount = n;
    shared.DstWidth = Wd;
    shared.contrib = const_cast<TPxContributions*>(&hc);
    shared.Src = src;
    shared.Work = &work;
    shared.per1 = p;
    shared.RowsDone = &rowsDone;
    src->GetScanLine(0);  // a platform bitmap's row table is settled before the workers read it
    auto poll = [&] {
      // One band alone counts its rows, and the others are assumed to keep pace: with 4 workers
      // and 10 rows counted, the report stands for 4 * 9 + 1 = 37 rows.
      const int32_t r = rowsDone.load(std::memory_order_relaxed);
      if (r > 0) report(static_cast<int32_t>((int64_t{n} * (r - 1) + 1) * p));
    };
    if (n == 1) {
      // With one worker the rows run here, without a thread, and progress is reported once at the
      // end of the pass.
      ResampleHorizRows(src, &work, hc, 0, Hs, &rowsDone);
      poll();
    } else {
      TPxJoinSignal signal;
      std::vector<std::unique_ptr<TThread>> threads;
      for (int32_t i = 0; i < n; ++i) {
        int32_t y0, rows;
        ResampleHorizBand(Hs, n, i, y0, rows);
        threads.push_back(std::make_unique<TResampleHorizThread>(y0, rows, shared, i, &signal));
      }
      PxRunThreads(
          std::move(threads), signal,
          [&](int32_t i) {
            int32_t y0, rows;
            ResampleHorizBand(Hs, n, i, y0, rows);
            // Runs the band of a thread that could not be started. It must cover the same rows as
            // that thread, and it passes the counter for band 0 alone, as the progress estimate
            // assumes.
            ResampleHorizRows(src, &work, hc, y0, rows, i == 0 ? &rowsDone : nullptr);
          },
          poll, makeVertical);
    }
  }
  CloseRows(src);
  // Still empty when the horizontal pass ran on this thread, since no Meanwhile step took place.
  if (!vcMade) makeVertical();
  // Vertical pass: destination rows are independent, so they are shared out as well when the
  // destination's rows can be held together.
  const TPxContributions& vc = *vcMade;
  // With stride 1 the pairs hold row numbers, which VertRow8 looks up in wrows.
  const TPairPlan plan(vc, 1);
  std::vector<uint8_t*> wrows(static_cast<size_t>(Hs));
  for (int32_t y = 0; y < Hs; ++y) wrows[static_cast<size_t>(y)] = work.GetScanline(y);
  // The channels need no telling apart in this pass, so a row is treated as Wd * 3 independent
  // bytes.
  const int32_t len = Wd * 3;
  std::atomic<int32_t> done{0};
  auto poll = [&] {
    const int32_t r = done.load(std::memory_order_relaxed);
    // Continues the scale of the first pass, whose Hs rows are complete by now.
    if (r > 0) report(static_cast<int32_t>((Hs + r) * p));
  };
  if (PxRowsAddressable(Dest)) {
    const std::vector<uint8_t*> drows = PxRowPointers(Dest);
    PxParallelRows(
        Hd, PxWorkersFor(int64_t{Hd} * len, 1 << 16),
        [&](int32_t first, int32_t last) {
          for (int32_t y = first; y < last; ++y) {
            VertRow8(wrows.data(), vc.List(y), plan, y, vc.WeightSum(y), len, drows[static_cast<size_t>(y)]);
            done.fetch_add(1, std::memory_order_relaxed);
          }
        },
        poll);
  } else {
    // Rows that cannot be held together are fetched, filled and finished one at a time on this
    // thread.
    for (int32_t y = 0; y < Hd; ++y) {
      VertRow8(wrows.data(), vc.List(y), plan, y, vc.WeightSum(y), len, static_cast<uint8_t*>(Dest->GetScanLine(y)));
      done.fetch_add(1, std::memory_order_relaxed);
      poll();
    }
    Dest->UnMapAllRows();
  }
}

// The fast linear stretch of C samples of type T per pixel. When oneBit, the source is 1-bit
// (read as 0 and 255) and every result is written as grey into the three bytes of 24-bit rows.
// Rows are independent in both passes, so they are shared out over workers when the pictures'
// rows can be held together; progress is reported on the calling thread either way.
template <typename T, int32_t C>
void FastLinear(TPxBaseBitmap* Source, TPxBitmap* Dest, bool interpX, bool interpY, bool oneBit,
                const TPxProgressEvent& OnProgress, TObject* Sender) {
  const int32_t Ws = Source->Width(), Hs = Source->Height(), Wd = Dest->Width(), Hd = Dest->Height();
  const double sx = static_cast<double>(Wd) / Ws, sy = static_cast<double>(Hd) / Hs;
  const double p = 100.0 / (Hs + Hd + 0.5);
  // Per destination column: first source pixel, the next one, the 17-bit fraction, the box end.
  std::vector<int32_t> q(static_cast<size_t>(Wd)), q2(static_cast<size_t>(Wd)), fr(static_cast<size_t>(Wd)),
      e(static_cast<size_t>(Wd));
  std::vector<double> inv(static_cast<size_t>(Wd));
  for (int32_t i = 0; i < Wd; ++i) {
    // Positions are scaled by the full widths, unlike the corner-aligned contribution lists. From
    // 4 to 8 pixels, column 7 falls at 3.5; its right neighbour would be pixel 4, so the limit in
    // q2 repeats pixel 3.
    const double c = i / sx;
    const auto qi = static_cast<int32_t>(c);
    q[static_cast<size_t>(i)] = std::min(qi, Ws - 1);
    q2[static_cast<size_t>(i)] = std::min(qi + 1, Ws - 1);
    // The fraction in units of 1 / 131072 (2 to the 17th): position 2.25 gives 32768.
    fr[static_cast<size_t>(i)] = static_cast<int32_t>((c - qi) * 131072);
    // Last pixel of the averaging box, inclusive. From 10 to 5 pixels, column 1 averages pixels 2
    // to 4, sharing pixel 4 with column 2. The small addend stops a quotient just under a whole
    // number from losing a pixel, and the clamp keeps the box from being empty.
    e[static_cast<size_t>(i)] =
        std::clamp(static_cast<int32_t>(std::min(i + 1, Wd - 1) / sx + 1e-10), q[static_cast<size_t>(i)], Ws - 1);
    inv[static_cast<size_t>(i)] = 1.0 / (e[static_cast<size_t>(i)] - q[static_cast<size_t>(i)] + 1);
  }
  // Integer means by the reciprocal: exact, since a remainder leaves a fraction of at least
  // 1 / count, far above the nudge that makes whole quotients come out whole.
  auto mean = [](int32_t sum, double reciprocal) { return static_cast<int32_t>(sum * reciprocal + 1e-9); };
  const size_t rowLen = static_cast<size_t>(Wd) * C;
  std::vector<T> work(rowLen * static_cast<size_t>(Hs));
  // Turns one source row into one intermediate row. The scratch row comes from the caller, so that
  // concurrent workers do not share it.
  auto horizontal = [&](const uint8_t* s, std::vector<T>& in, T* w) {
    if (oneBit)
      for (int32_t x = 0; x < Ws; ++x) in[static_cast<size_t>(x)] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    else
      std::memcpy(in.data(), s, in.size() * sizeof(T));
    for (int32_t i = 0; i < Wd; ++i) {
      const size_t a = static_cast<size_t>(q[static_cast<size_t>(i)]) * C;
      T* out = w + static_cast<size_t>(i) * C;
      if (interpX) {
        const size_t b = static_cast<size_t>(q2[static_cast<size_t>(i)]) * C;
        const int64_t f = fr[static_cast<size_t>(i)];
        for (int32_t k = 0; k < C; ++k) {
          // Needs 64 bits: a 16-bit difference times a 17-bit fraction overflows 32. The shift
          // rounds down, so a quarter of the way from 10 to 20 gives 12, and from 20 to 10 gives
          // 17.
          const int64_t va = in[a + k], vb = in[b + k];
          out[k] = static_cast<T>(va + (((vb - va) * f) >> 17));
        }
      } else {
        const size_t last = static_cast<size_t>(e[static_cast<size_t>(i)]) * C;
        int32_t sum[C] = {};
        // Steps through the box pixel by pixel; a and last are sample indexes, already multiplied
        // by C.
        for (size_t x = a; x <= last; x += C)
          for (int32_t k = 0; k < C; ++k) sum[k] += in[x + static_cast<size_t>(k)];
        for (int32_t k = 0; k < C; ++k) out[k] = static_cast<T>(mean(sum[k], inv[static_cast<size_t>(i)]));
      }
    }
  };
  // Builds one output row from the finished intermediate. It reads work alone and writes to the
  // caller's buffers, so rows can be made in whatever order the workers take them.
  auto vertical = [&](int32_t j, std::vector<T>& out, std::vector<int32_t>& acc) {
    const double c = j / sy;
    const int32_t r = std::min(static_cast<int32_t>(c), Hs - 1);
    if (interpY) {
      const int64_t f = static_cast<int64_t>((c - static_cast<int32_t>(c)) * 131072);
      const T* ra = &work[static_cast<size_t>(r) * rowLen];
      // At the bottom edge the last row serves as its own neighbour, so the interpolation returns
      // it unchanged.
      const T* rb = &work[static_cast<size_t>(std::min(r + 1, Hs - 1)) * rowLen];
      for (size_t x = 0; x < rowLen; ++x) out[x] = static_cast<T>(ra[x] + (((int64_t{rb[x]} - ra[x]) * f) >> 17));
    } else {
      const int32_t last = std::clamp(static_cast<int32_t>(std::min(j + 1, Hd - 1) / sy), r, Hs - 1);
      const double reciprocal = 1.0 / (last - r + 1);
      // Clears the sums from the previous row while keeping the allocated memory.
      acc.assign(rowLen, 0);
      for (int32_t yy = r; yy <= last; ++yy) {
        const T* rw = &work[static_cast<size_t>(yy) * rowLen];
        for (size_t x = 0; x < rowLen; ++x) acc[x] += rw[x];
      }
      for (size_t x = 0; x < rowLen; ++x) out[x] = static_cast<T>(mean(acc[x], reciprocal));
    }
  };
  auto store = [&](const std::vector<T>& out, uint8_t* d) {
    if (oneBit) {
      // One grey sample spreads over the three channels, so Dest must have 24-bit rows here
      // although C is 1.
      for (int32_t x = 0; x < Wd; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = static_cast<uint8_t>(out[static_cast<size_t>(x)]);
    } else {
      std::memcpy(d, out.data(), rowLen * sizeof(T));
    }
  };
  auto* srcBmp = dynamic_cast<TPxBitmap*>(Source);
  // Sharing rows among workers requires holding the rows of both pictures at once. A source that
  // is not a TPxBitmap cannot be asked about that and takes the serial path below.
  if (srcBmp != nullptr && PxRowsAddressable(srcBmp) && PxRowsAddressable(Dest)) {
    const std::vector<uint8_t*> srows = PxRowPointers(srcBmp), drows = PxRowPointers(Dest);
    std::atomic<int32_t> done{0};
    int32_t last = -1;
    auto poll = [&] {
      const int32_t n = done.load(std::memory_order_relaxed);
      // The last row reported, as the rows are counted through both passes.
      const auto v = static_cast<int32_t>(p * (n - 1));
      if (OnProgress && n > 0 && v != last) {
        last = v;
        OnProgress(Sender, v);
      }
    };
    // Workers write separate rows of work and have their own input buffer. The call returns when
    // the last row is finished, which the vertical pass depends on because it may read any
    // intermediate row.
    PxParallelRows(Hs, PxWorkersFor(int64_t{Ws} * Hs, 1 << 18), [&](int32_t first, int32_t end) {
      std::vector<T> in(static_cast<size_t>(Ws) * C);
      for (int32_t y = first; y < end; ++y) {
        horizontal(srows[static_cast<size_t>(y)], in, &work[static_cast<size_t>(y) * rowLen]);
        done.fetch_add(1, std::memory_order_relaxed);
      }
    }, poll);
    // The row counter goes on from the first pass and is not reset, so the reported percentage
    // keeps rising.
    PxParallelRows(Hd, PxWorkersFor(int64_t{Wd} * Hd, 1 << 18), [&](int32_t first, int32_t end) {
      std::vector<T> out(rowLen);
      std::vector<int32_t> acc;
      for (int32_t j = first; j < end; ++j) {
        vertical(j, out, acc);
        store(out, drows[static_cast<size_t>(j)]);
        done.fetch_add(1, std::memory_order_relaxed);
      }
    }, poll);
    return;
  }
  // Serial path: source rows are read and released in the first loop, then destination rows are
  // written, so neither picture needs more than one row at a time.
  std::vector<T> in(static_cast<size_t>(Ws) * C), out(rowLen);
  std::vector<int32_t> acc;
  for (int32_t y = 0; y < Hs; ++y) {
    horizontal(static_cast<const uint8_t*>(Source->GetScanLine(y)), in, &work[static_cast<size_t>(y) * rowLen]);
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(p * y));
  }
  CloseRows(Source);
  for (int32_t j = 0; j < Hd; ++j) {
    vertical(j, out, acc);
    store(out, static_cast<uint8_t*>(Dest->GetScanLine(j)));
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(p * (Hs + j)));
  }
  Dest->UnMapAllRows();
}

bool AnySizeZero(TPxBaseBitmap* s, TPxBaseBitmap* d) {
  return s->Width() == 0 || s->Height() == 0 || d->Width() == 0 || d->Height() == 0;
}

// Shared by both projections: Hit(row, x) tells whether source pixel x of a row wins.
template <typename THit>
TPxBitmap* Project(TPxBitmap* Source, TPxBitmap* Dest, bool WhiteWins, const THit& Hit,
                   const TPxProgressEvent& OnProgress, TObject* Sender) {
  // Changing the format keeps Dest's size, which is the size the projection is scaled to.
  if (Dest->PixelFormat() != px1g) Dest->Allocate(Dest->Width(), Dest->Height(), px1g);
  if (AnySizeZero(Source, Dest) || Dest->IsEmpty()) return Dest;
  const int32_t Ws = Source->Width(), Hs = Source->Height(), Wd = Dest->Width(), Hd = Dest->Height();
  // Both access modes are restored on return, after the rows have been released.
  const TAccessGuard ga(Source, pxdRead), gb(Dest, pxdWrite);
  std::vector<int32_t> m(static_cast<size_t>(Wd));
  for (int32_t i = 0; i < Wd; ++i) m[static_cast<size_t>(i)] = std::min(static_cast<int32_t>(static_cast<double>(Ws) / Wd * i), Ws - 1);
  const double ry = static_cast<double>(Hs) / Hd;
  std::vector<uint8_t> row(static_cast<size_t>(Source->Rowlen()));
  std::vector<uint8_t> d(static_cast<size_t>(Dest->Rowlen()));
  std::vector<uint8_t> done(static_cast<size_t>(Wd));
  for (int32_t j = 0; j < Hd; ++j) {
    // A cell starts in the losing colour and flips when one source pixel of the winning colour is
    // found in it.
    std::fill(d.begin(), d.end(), WhiteWins ? 0 : 255);
    std::fill(done.begin(), done.end(), 0);
    // A cell spans the rows from its predecessor's sample point to its own, both included: from 30
    // rows to 10, cell 2 reads rows 3 to 6. Neighbours share the border row, so a thin line on it
    // shows in both. Cell 0 reads row 0 alone.
    const int32_t r0 = j == 0 ? 0 : std::min(static_cast<int32_t>(ry * (j - 1)), Hs - 1);
    const int32_t r1 = j == 0 ? 0 : std::clamp(static_cast<int32_t>(ry * j), r0, Hs - 1);
    for (int32_t y = r0; y <= r1; ++y) {
      std::memcpy(row.data(), Source->GetScanLine(y), row.size());
      for (int32_t i = 0; i < Wd; ++i) {
        if (done[static_cast<size_t>(i)]) continue;
        // Columns follow the same rule as rows, with the sample points taken from m.
        const int32_t c0 = i == 0 ? 0 : m[static_cast<size_t>(i) - 1], c1 = i == 0 ? 0 : m[static_cast<size_t>(i)];
        for (int32_t x = c0; x <= c1; ++x) {
          if (!Hit(row.data(), x)) continue;
          const auto mask = static_cast<uint8_t>(0x80 >> (i & 7));
          if (WhiteWins)
            d[static_cast<size_t>(i >> 3)] |= mask;
          else
            d[static_cast<size_t>(i >> 3)] &= static_cast<uint8_t>(~mask);
          done[static_cast<size_t>(i)] = 1;  // the cell is decided at its first hit
          break;
        }
      }
    }
    std::memcpy(Dest->GetScanLine(j), d.data(), d.size());
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(j * 100 / (Hd + 0.5)));
  }
  CloseRows(Source);
  Dest->UnMapAllRows();
  return Dest;
}
}  // namespace

void ResampleHorizBand(int32_t Hs, int32_t n, int32_t i, int32_t& startY, int32_t& rowCount) {
  // Bands are of equal height and the last one takes the remainder: 10 rows over 4 workers give 2,
  // 2, 2 and 4. Together they cover the rows once, without overlap.
  const int32_t band = n > 0 ? Hs / n : Hs;
  startY = i * band;
  rowCount = i == n - 1 ? Hs - (n - 1) * band : band;
}

void ResampleHorizRows(TPxBaseBitmap* Src, TPxWorkBitmap* Work, const TPxContributions& contrib, int32_t StartY,
                       int32_t RowCount, std::atomic<int32_t>* RowsDone) {
  // Handles one band of 24-bit rows. The plans and row buffers are built per call, so workers
  // share nothing here but the source, the lists and the intermediate, where each writes its own
  // rows.
  const int32_t Ws = Src->Width(), Wd = contrib.Count();
  const TPairPlan plan(contrib, 3);
#if defined(ZL_HAVE_AVX2_PATH)
  const bool avx2 = HaveAVX2();
  std::unique_ptr<TDensePlan> dense;
  if (avx2) dense = std::make_unique<TDensePlan>(contrib);
#endif
  // Slack after the pixels for the wide loads (a group of four reads 18 bytes from its start).
  std::vector<uint8_t> in(static_cast<size_t>(Ws) * 3 + 32, 0), out(static_cast<size_t>(Wd) * 3 + 4);
  for (int32_t y = StartY; y < StartY + RowCount; ++y) {
    // Rows go through padded buffers, since the wide loads and four-byte stores run past the last
    // pixel. Written directly, the extra byte could land in a row that another worker is filling.
    std::memcpy(in.data(), Src->GetScanLine(y), static_cast<size_t>(Ws) * 3);
#if defined(ZL_HAVE_AVX2_PATH)
    if (avx2) {
      HorizRow24AVX2(in.data(), out.data(), contrib, plan, *dense);
    } else
#endif
      HorizRow24(in.data(), out.data(), contrib, plan);
    std::memcpy(Work->GetScanline(y), out.data(), static_cast<size_t>(Wd) * 3);
    // Counted after the row is stored. Relaxed order is enough because the number feeds progress
    // alone; completion is signalled through TPxJoinSignal.
    if (RowsDone != nullptr) RowsDone->fetch_add(1, std::memory_order_relaxed);
  }
}

TResampleHorizThread::TResampleHorizThread(int32_t startY_, int32_t rowCount_,
                                           const TResampleHorizSharedFields& sharedFields_, int32_t threadIndex_,
                                           TPxJoinSignal* Signal)
    : fShared(sharedFields_), fStartY(startY_), fRowCount(rowCount_), fThreadIndex(threadIndex_), fSignal(Signal) {}

// Work goes through the signal because PxRunThreads waits for its count. Run catches an exception
// and counts the thread as finished all the same, so a failing band cannot leave the caller
// waiting.
void TResampleHorizThread::Execute() {
  ClearUpperVectorState();
  fSignal->Run([this] {
    ResampleHorizRows(fShared.Src, fShared.Work, *fShared.contrib, fStartY, fRowCount,
                      fThreadIndex == 0 ? fShared.RowsDone : nullptr);
  });
}

// ------------------------------------------------------------------------------------------------
// the resamplers

void FillFromSinglePixel(TPxBitmap* Source, TPxBitmap* Dest) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty()) return;
  if (Source->PixelFormat() == px16g && Dest->PixelFormat() == px16g) {
    Dest->Fill(Source->GetPixels_px16g(0, 0));  // the sample itself, not a colour
    return;
  }
  // For other format pairs the pixel is read as a colour and passed on as a colour value.
  const TRGB c = Source->GetPixels(0, 0);
  Dest->Fill(RGBToColorValue(c.r, c.g, c.b));
}

void ResampleFiltered(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap* SourceAlpha, TResampleFilter Filter,
                      const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Source == nullptr || Dest == nullptr || Source->Width() == 0 || Source->Height() == 0 || Dest->IsEmpty()) return;
  if (Source->Width() == 1 && Source->Height() == 1) {
    FillFromSinglePixel(Source, Dest);
    return;
  }
  // These two filters are settled first, because their replacement can be another special case,
  // such as rfNone, that the tests below must still see.
  if (Filter == rfBilinear || Filter == rfBicubic) {
    // The area-weighted resamplers take pictures of one format; the others use the default filter.
    const int32_t mode = Filter == rfBicubic ? 1 : 0;
    const TPxPixelFormat pf = Source->PixelFormat();
    if (pf == Dest->PixelFormat()) {
      if (pf == px24RGB || pf == px8g) {
        // The one routine here that is given the source's alpha, and just for colour; other paths
        // leave alpha to the caller.
        ResampleAreaInterpolated(Source, Dest, pf == px24RGB ? SourceAlpha : nullptr, OnProgress, Sender, mode);
        return;
      }
      if (pf == px48RGB || pf == px16g) {
        ResampleAreaInterpolated16(Source, Dest, mode, OnProgress, Sender);
        return;
      }
    }
    Filter = DefaultInsteadOfInterpolated();
  }
  if (Filter == rfNone) {
    StretchNearest(Source, Dest, OnProgress, Sender);
    return;
  }
  const TPxPixelFormat sf = Source->PixelFormat(), df = Dest->PixelFormat();
  // Grey pictures leave before the conversion to 24 bits, so 16-bit samples keep their depth and
  // 8-bit ones are filtered once instead of three times.
  if (sf == px8g && df == px8g) {
    ResampleGrayChannel(Source, Dest, Filter);
    return;
  }
  if (sf == px16g && df == px16g) {
    ResampleGray16Channel(Source, Dest, Filter);
    return;
  }
  std::unique_ptr<TPxBitmap> copy;
  TPxBitmap* src = Source;
  if (sf != px24RGB) {
    copy = std::make_unique<TPxBitmap>(Source->Width(), Source->Height(), px24RGB);
    if (copy->IsEmpty()) throw EOutOfMemory("Not enough memory to resample the picture");
    copy->CopyAndConvertFormat(Source);
    src = copy.get();
  }
  // Comes after the conversion, as the projection tests three bytes per pixel, but before Dest is
  // made 24-bit, because its result is 1-bit.
  if (Filter == rfProjectBW || Filter == rfProjectWB) {
    Project24BitTo1Bit(src, Dest, Filter == rfProjectWB, OnProgress, Sender);
    return;
  }
  if (Dest->PixelFormat() != px24RGB && !Dest->Allocate(Dest->Width(), Dest->Height(), px24RGB))
    throw EOutOfMemory("Not enough memory to resample the picture");
  if (Filter == rfFastLinear)
    StretchFastLinear24(src, Dest, OnProgress, Sender);
  else
    TwoPass24(src, Dest, KernelFilterFor(Filter), OnProgress, Sender);
}

namespace {
template <typename T>
void ChannelByKernel(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) {
  // Copies samples of type T straight into Dest's rows, so Dest must already have the format that
  // matches T.
  KernelResampleChannel<T>(Source, Dest->Width(), Dest->Height(), Filter, false, [&](int32_t y, const T* row) {
    std::memcpy(Dest->GetScanLine(y), row, static_cast<size_t>(Dest->Width()) * sizeof(T));
  });
  Dest->UnMapAllRows();
}

// What the single-channel resamplers do with a filter: true when they handled it.
bool ChannelSpecialCases(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter& Filter) {
  // Returns true for empty pictures too, which tells the caller to stop. Otherwise Filter, passed
  // by reference, may come back changed, and the caller must go on with the new value.
  if (Source->IsEmpty() || Dest->IsEmpty()) return true;
  if (Filter == rfBilinear || Filter == rfBicubic) Filter = DefaultInsteadOfInterpolated();
  if (Filter == rfNone) {
    StretchNearest(Source, Dest);
    return true;
  }
  if (Source->Width() == 1 && Source->Height() == 1) {
    FillFromSinglePixel(Source, Dest);
    return true;
  }
  return false;
}
}  // namespace

void ResampleGrayChannel(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) {
  if (Source == nullptr || Dest == nullptr || Source->PixelFormat() != px8g) return;
  if (ChannelSpecialCases(Source, Dest, Filter)) return;
  // The projection filters give black or white, which has no use for a grey channel, so they share
  // the fast linear stretch.
  if (Filter == rfFastLinear || Filter == rfProjectBW || Filter == rfProjectWB) {
    StretchFastLinear8(Source, Dest);
    return;
  }
  if (Dest->PixelFormat() != px8g) Dest->Allocate(Dest->Width(), Dest->Height(), px8g);
  // Turns a filter without a kernel into one that has one before the lists are made.
  ChannelByKernel<uint8_t>(Source, Dest, KernelFilterFor(Filter));
}

void ResampleGray16Channel(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) {
  if (Source == nullptr || Dest == nullptr || Source->PixelFormat() != px16g) return;
  if (ChannelSpecialCases(Source, Dest, Filter)) return;
  // Same choices as for 8-bit samples; just the sample type and the format of Dest differ.
  if (Filter == rfFastLinear || Filter == rfProjectBW || Filter == rfProjectWB) {
    StretchFastLinear16(Source, Dest);
    return;
  }
  if (Dest->PixelFormat() != px16g) Dest->Allocate(Dest->Width(), Dest->Height(), px16g);
  ChannelByKernel<uint16_t>(Source, Dest, KernelFilterFor(Filter));
}

void Resample1BitImage(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) {
  if (Source == nullptr || Dest == nullptr || Source->PixelFormat() != px1g || Source->IsEmpty() || Dest->IsEmpty()) return;
  // The projections keep the picture 1-bit and must leave before Dest is turned into a 24-bit
  // picture.
  if (Filter == rfProjectBW || Filter == rfProjectWB) {
    Project1BitTo1Bit(Source, Dest, Filter == rfProjectWB);
    return;
  }
  if (Dest->PixelFormat() != px24RGB) Dest->Allocate(Dest->Width(), Dest->Height(), px24RGB);
  // Interpolation, averaging and rfNone all end in grey from the fast path. Callers that want
  // untouched 1-bit pixels for rfNone call StretchNearest themselves, as ResampleBitmapTo does.
  if (Filter == rfFastLinear || Filter == rfBilinear || Filter == rfBicubic || Filter == rfNone) {
    StretchFastLinear1BitToGray(Source, Dest);
    return;
  }
  const int32_t Wd = Dest->Width();
  // Source bits are read as 0 and 255, filtered as one channel, and the grey result is written to
  // the three colour bytes.
  KernelResampleChannel<uint8_t>(Source, Wd, Dest->Height(), Filter, true, [&](int32_t y, const uint8_t* row) {
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
    for (int32_t x = 0; x < Wd; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = row[x];
  });
  Dest->UnMapAllRows();
}

void StretchNearest(TPxBaseBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Source == nullptr || Dest == nullptr || Source->Width() == 0 || Source->Height() == 0 || Dest->IsEmpty()) return;
  const TPxPixelFormat pf = Source->PixelFormat();
  if (pf == pxnull) return;
  const int32_t Ws = Source->Width(), Hs = Source->Height(), Wd = Dest->Width(), Hd = Dest->Height();
  // Pixels are copied unconverted, so Dest has to take on the source's format first.
  if (Dest->PixelFormat() != pf && !Dest->Allocate(Wd, Hd, pf)) return;
  const int32_t bits = Source->BitCount();
  const size_t bpp = static_cast<size_t>(std::max(bits / 8, 1));
  std::vector<int32_t> cols(static_cast<size_t>(Wd));
  // Maps destination columns to source columns by truncation: from 10 to 4 pixels, columns 0, 2, 5
  // and 7 are taken. The limit guards against rounding past the last one.
  for (int32_t i = 0; i < Wd; ++i) cols[static_cast<size_t>(i)] = std::min(static_cast<int32_t>(static_cast<double>(Ws) / Wd * i), Ws - 1);
  const TAccessGuard ga(Source, pxdRead), gb(Dest, pxdWrite);
  std::vector<uint8_t> row(static_cast<size_t>(Source->Rowlen())), out(static_cast<size_t>(Dest->Rowlen()), 0);
  TProgress report{OnProgress, Sender};
  int32_t lastRow = -1;
  for (int32_t j = 0; j < Hd; ++j) {
    const int32_t sy = std::min(static_cast<int32_t>(static_cast<double>(Hs) / Hd * j), Hs - 1);
    // When enlarging, consecutive rows often come from the same source row; out then still holds
    // the finished row and is just copied again.
    if (sy != lastRow) {
      std::memcpy(row.data(), Source->GetScanLine(sy), row.size());
      lastRow = sy;
      if (bits == 1) {
        // Bits are only ever set below, so the ones from the previous source row must be cleared
        // first.
        std::fill(out.begin(), out.end(), 0);
        for (int32_t i = 0; i < Wd; ++i) {
          const int32_t sx = cols[static_cast<size_t>(i)];
          if (row[static_cast<size_t>(sx >> 3)] & (0x80 >> (sx & 7))) out[static_cast<size_t>(i >> 3)] |= static_cast<uint8_t>(0x80 >> (i & 7));
        }
      } else {
        for (int32_t i = 0; i < Wd; ++i)
          std::memcpy(&out[bpp * static_cast<size_t>(i)], &row[bpp * static_cast<size_t>(cols[static_cast<size_t>(i)])], bpp);
      }
    }
    std::memcpy(Dest->GetScanLine(j), out.data(), out.size());
    report(static_cast<int32_t>(j * 100 / (Hd + 0.5)));
  }
  CloseRows(Source);
  Dest->UnMapAllRows();
  // The copied bytes are palette indexes and show the right colours just with the source's
  // palette.
  if (pf == px8p) Source->CopyPaletteTo(Dest);
}

namespace {
// Same-size stretches are plain copies; every other size goes through the fast linear pass.
template <typename T, int N>
void StretchFastLinearOf(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Source == nullptr || Dest == nullptr || AnySizeZero(Source, Dest)) return;
  if (Source->Width() == Dest->Width() && Source->Height() == Dest->Height()) {
    Dest->Assign(Source);
    return;
  }
  // Chosen for each axis by itself: one that grows is interpolated, one that does not is averaged
  // over boxes. A picture made wider but lower uses both.
  FastLinear<T, N>(Source, Dest, Dest->Width() > Source->Width(), Dest->Height() > Source->Height(), false,
                   OnProgress, Sender);
}
}  // namespace

void StretchFastLinear24(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress, TObject* Sender) {
  StretchFastLinearOf<uint8_t, 3>(Source, Dest, OnProgress, Sender);
}

void StretchFastLinear8(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress, TObject* Sender) {
  StretchFastLinearOf<uint8_t, 1>(Source, Dest, OnProgress, Sender);
}

void StretchFastLinear16(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress, TObject* Sender) {
  StretchFastLinearOf<uint16_t, 1>(Source, Dest, OnProgress, Sender);
}

void StretchFastLinear1BitToGray(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress,
                                 TObject* Sender) {
  if (Source == nullptr || Dest == nullptr || AnySizeZero(Source, Dest)) return;
  const int32_t Ws = Source->Width(), Hs = Source->Height(), Wd = Dest->Width(), Hd = Dest->Height();
  if (Ws == Wd && Hs == Hd) {
    Dest->Assign(Source);
    return;
  }
  if (Dest->PixelFormat() != px24RGB) Dest->Allocate(Wd, Hd, px24RGB);
  // If either side does not shrink, both axes are interpolated. When both shrink, counting the set
  // bits per cell gives the grey directly, and the inclusive bounds Ws - 1 and Hs - 1 name the
  // whole picture.
  if (Wd >= Ws || Hd >= Hs)
    FastLinear<uint8_t, 1>(Source, Dest, true, true, true, OnProgress, Sender);
  else
    Reduce1BitToGray(Source, 0, 0, Ws - 1, Hs - 1, Dest);
}

TPxBitmap* Project24BitTo1Bit(TPxBitmap* Source, TPxBitmap* Dest, bool WhiteWins, const TPxProgressEvent& OnProgress,
                              TObject* Sender) {
  if (Source == nullptr || Dest == nullptr) return Dest;
  return Project(
      Source, Dest, WhiteWins,
      [WhiteWins](const uint8_t* row, int32_t x) {
        const uint8_t* p = row + 3 * static_cast<size_t>(x);
        // The three channels must agree, and 128 itself counts for neither side: with white
        // winning, 200, 200, 128 is no hit.
        return WhiteWins ? (p[0] > 128 && p[1] > 128 && p[2] > 128) : (p[0] < 128 && p[1] < 128 && p[2] < 128);
      },
      OnProgress, Sender);
}

TPxBitmap* Project1BitTo1Bit(TPxBitmap* Source, TPxBitmap* Dest, bool WhiteWins, const TPxProgressEvent& OnProgress,
                             TObject* Sender) {
  if (Source == nullptr || Dest == nullptr) return Dest;
  return Project(
      Source, Dest, WhiteWins,
      [WhiteWins](const uint8_t* row, int32_t x) { return ((row[x >> 3] & (0x80 >> (x & 7))) != 0) == WhiteWins; },
      OnProgress, Sender);
}

void Reduce1BitToGray(TPxBaseBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxBitmap* Dest) {
  if (Source == nullptr || Dest == nullptr || Source->Width() == 0 || Source->Height() == 0 || Dest->IsEmpty()) return;
  const int32_t Ws = Source->Width(), Hs = Source->Height(), Wd = Dest->Width(), Hd = Dest->Height();
  if (Dest->PixelFormat() != px24RGB) Dest->Allocate(Wd, Hd, px24RGB);
  // Source rows and columns per destination pixel. x2 and y2 are inclusive, hence the + 1.
  const double e = static_cast<double>(y2 - y1 + 1) / Hd, g = static_cast<double>(x2 - x1 + 1) / Wd;
  // Cells are kept inside the source even where the rectangle would reach past it.
  auto inRows = [&](double off) { return std::clamp(y1 + std::clamp(static_cast<int32_t>(off), 0, Hs - 1), 0, Hs - 1); };
  auto inCols = [&](double off) { return std::clamp(x1 + std::clamp(static_cast<int32_t>(off), 0, Ws - 1), 0, Ws - 1); };
  std::vector<int32_t> c0(static_cast<size_t>(Wd)), c1(static_cast<size_t>(Wd));
  for (int32_t i = 0; i < Wd; ++i) {
    // Cells are centred on g * i and include both ends. With 4 columns per pixel, pixel 2 covers
    // columns 6 to 10, while pixel 0 is cut at the border and covers 0 to 2.
    c0[static_cast<size_t>(i)] = inCols(g * i - g / 2);
    // Keeping the end at or after the start gives a cell at least one column; with the same rule
    // for rows, the division by cells below cannot be by zero.
    c1[static_cast<size_t>(i)] = std::max(inCols(g / 2 + g * i), c0[static_cast<size_t>(i)]);
  }
  std::vector<std::vector<uint8_t>> rows;
  std::vector<int32_t> counts(static_cast<size_t>(Wd));
  for (int32_t i = 0; i < Hd; ++i) {
    const int32_t r0 = inRows(e * i - e / 2), r1 = std::max(inRows(std::trunc(e) / 2 + e * i), r0);
    std::fill(counts.begin(), counts.end(), 0);
    for (int32_t y = r0; y <= r1; ++y) {
      const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(y));
      for (int32_t x = 0; x < Wd; ++x)
        for (int32_t k = c0[static_cast<size_t>(x)]; k <= c1[static_cast<size_t>(x)]; ++k)
          if (s[k >> 3] & (0x80 >> (k & 7))) ++counts[static_cast<size_t>(x)];
    }
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(i));
    for (int32_t x = 0; x < Wd; ++x) {
      const int32_t cells = (r1 - r0 + 1) * (c1[static_cast<size_t>(x)] - c0[static_cast<size_t>(x)] + 1);
      // Share of set bits as grey: 10 set out of 25 give 255 * 10 / 25 = 102.
      d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = static_cast<uint8_t>(255 * counts[static_cast<size_t>(x)] / cells);
    }
  }
  CloseRows(Source);
  Dest->UnMapAllRows();
}

// ------------------------------------------------------------------------------------------------
// the resample front

void ComputeResampleSize(int32_t& Width, int32_t& Height, int32_t SourceWidth, int32_t SourceHeight,
                         bool MaintainAspectRatio) {
  // Zero and negative sizes are requests to derive or keep a side, so there is no box to fit the
  // picture into.
  if (Width <= 0 || Height <= 0) MaintainAspectRatio = false;
  // With both sides negative there is nothing to derive one from, and the sizes are returned as
  // they came.
  if (Width < 0 && Height < 0) return;
  if (SourceWidth <= 0 || SourceHeight <= 0) return;
  const int32_t reqHeight = Height;
  int32_t w;
  // -1 derives the width from the height asked for, 0 keeps the source's, and other values count
  // by their magnitude. A 400 x 200 source with height 100 gives 400 * 100 / 200 = 200; the
  // product is formed in 64 bits so that it cannot overflow.
  if (Width == -1)
    w = static_cast<int32_t>(int64_t{SourceWidth} * reqHeight / SourceHeight);
  else if (Width == 0)
    w = SourceWidth;
  else
    w = std::abs(Width);
  if (w <= 0) w = 1;
  int32_t h;
  // Works like the width, but starts from w as just computed, so the width has to be settled
  // first.
  if (Height == -1)
    h = static_cast<int32_t>(int64_t{SourceHeight} * w / SourceWidth);
  else if (Height == 0)
    h = SourceHeight;
  else
    h = std::abs(Height);
  // Very flat pictures can come out as 0 after the division; a side is at least 1.
  if (h <= 0) h = 1;
  if (MaintainAspectRatio) PxFitImageSize(SourceWidth, SourceHeight, w, h, true, false, w, h);
  Width = w;
  Height = h;
}

void ResampleBitmapTo(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter, TObject* Sender,
                      const TPxProgressEvent& OnProgress) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty()) return;
  // Nothing to resample: Dest becomes a copy, whatever the filter.
  if (Source->Width() == Dest->Width() && Source->Height() == Dest->Height()) {
    Dest->Assign(Source);
    return;
  }
  // Tested before the 1-bit case, so that nearest-pixel scaling keeps a 1-bit picture 1-bit.
  if (Filter == rfNone) {
    StretchNearest(Source, Dest, OnProgress, Sender);
  } else if (Source->PixelFormat() == px1g) {
    const TPxPixelFormat pf = (Filter == rfProjectBW || Filter == rfProjectWB) ? px1g : px24RGB;
    if (Dest->PixelFormat() != pf) Dest->Allocate(Dest->Width(), Dest->Height(), pf);
    Resample1BitImage(Source, Dest, Filter);
  } else {
    ResampleFiltered(Source, Dest, Source->AlphaChannelOpt(), Filter, OnProgress, Sender);
  }
  // Alpha is resampled in a step of its own after the colours, and a source without alpha leaves
  // Dest's untouched.
  TPxBitmap* sa = Source->AlphaChannelOpt();
  if (sa == nullptr || Dest->IsEmpty()) return;
  TPxBitmap* da = Dest->AlphaChannel();
  if (da == nullptr) return;
  // The alpha channel must match Dest in size and be 8-bit grey before the channel resamplers
  // write to it.
  if (da->Width() != Dest->Width() || da->Height() != Dest->Height() || da->PixelFormat() != px8g) {
    da->SetFullReallocate(true);
    da->Allocate(Dest->Width(), Dest->Height(), px8g);
  }
  if (Filter == rfNone)
    StretchNearest(sa, da);
  else
    ResampleGrayChannel(sa, da, Filter);
  // Resampling does not change whether the alpha counts as full, so the flag is taken from the
  // source.
  da->SetFull(sa->Full());
}

void ResampleBitmapInPlace(TPxBitmap* Bitmap, TResampleFilter Filter, int32_t NewWidth, int32_t NewHeight,
                           TObject* Sender, const TPxProgressEvent& OnProgress) {
  if (Bitmap == nullptr || Bitmap->IsEmpty() || NewWidth <= 0 || NewHeight <= 0) return;
  // The copy must come before Resize, which alters the pixels. After that Bitmap supplies just the
  // new size and receives the result, while the original is read from the copy.
  TPxBitmap copy(Bitmap);
  Bitmap->Resize(NewWidth, NewHeight, 0, 255, pxhLeft, pxvTop);
  ResampleBitmapTo(&copy, Bitmap, Filter, Sender, OnProgress);
}
