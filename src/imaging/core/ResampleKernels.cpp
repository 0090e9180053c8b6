#include "ResampleKernels.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <numbers>
#include <vector>

#include "ParallelRows.h"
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

// Clang does not clone templates for several targets: there the one generic copy serves.
#if defined(__clang__)
#define ZL_TEMPLATE_CLONES
#else
#define ZL_TEMPLATE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The horizontal pass of kRowGroup rows at once: Src holds byte k of row r at k * kRowGroup + r.
// For each destination column the float sums of all rows and channels, rounded into Out (same
// layout); the columns whose quotients need the exact sums are added to Recheck.
template <int Bpp>
ZL_TEMPLATE_CLONES void HorizontalGroup(const uint8_t* Src, const TFlatContributors& Cols, int32_t NewWidth,
                                        uint8_t* Out, std::vector<int32_t>& Recheck) {
  constexpr int N = Bpp * kRowGroup;
  const int32_t* start = Cols.Start.data();
  const int32_t* pixel = Cols.Pixel.data();
  const float* weight = Cols.WeightF.data();
  for (int32_t i = 0; i < NewWidth; ++i) {
    float acc[N] = {};
    for (int32_t k = start[i]; k < start[i + 1]; ++k) {
      const float w = weight[k];
      const uint8_t* p = Src + static_cast<ptrdiff_t>(pixel[k]) * N;
      for (int j = 0; j < N; ++j) acc[j] += w * static_cast<float>(p[j]);
    }
    const float s = Cols.Scale[static_cast<size_t>(i)], near = Cols.Near[static_cast<size_t>(i)];
    uint8_t* out = Out + static_cast<ptrdiff_t>(i) * N;
    bool exact = false;
    for (int j = 0; j < N; ++j) out[j] = FastNormalised(acc[j] * s, near, exact);
    if (exact) Recheck.push_back(i);
  }
}

// Acc[x] += W * S[x] in float for x < N.
ZL_TEMPLATE_CLONES void AccumulateRowF(float* Acc, const uint8_t* S, float W, int32_t N) {
  for (int32_t x = 0; x < N; ++x) Acc[x] += W * static_cast<float>(S[x]);
}

// Acc[x] * Scale rounded into Out; false when some quotient needs the exact sums.
ZL_TEMPLATE_CLONES bool RoundRowF(const float* Acc, float Scale, float Near, uint8_t* Out, int32_t N) {
  bool exact = false;
  for (int32_t x = 0; x < N; ++x) Out[x] = FastNormalised(Acc[x] * Scale, Near, exact);
  return !exact;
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

  ParallelRows(NewHeight, MinRows(rowWork), [&](int32_t y0, int32_t y1) {
    std::vector<uint8_t> cache(static_cast<size_t>(ring) * static_cast<size_t>(rowElems));
    std::vector<int32_t> tag(static_cast<size_t>(ring), -1);
    std::vector<uint8_t> src(static_cast<size_t>(W) * Bpp * kRowGroup), filtered(static_cast<size_t>(rowElems) * kRowGroup);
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
      recheck.clear();
      HorizontalGroup<Bpp>(src.data(), cols, NewWidth, filtered.data(), recheck);
      // The few columns near a half: every sample of them in double, as the routine is written.
      for (const int32_t i : recheck) {
        const int32_t k0 = cols.Start[static_cast<size_t>(i)], k1 = cols.Start[static_cast<size_t>(i) + 1];
        for (int32_t ch = 0; ch < Bpp; ++ch)
          for (int32_t r = 0; r < kRowGroup; ++r) {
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
      for (int32_t k = 0; k < rowElems; ++k)
        for (int32_t r = kRowGroup - 1; r >= 0; --r) out[r][k] = filtered[static_cast<size_t>(k * kRowGroup + r)];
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
      if (RoundRowF(acc.data(), scale, near, d, rowElems)) continue;
      const double total = rows.Total[static_cast<size_t>(y)];
      for (int32_t x = 0; x < rowElems; ++x) {
        bool exact = false;
        (void)FastNormalised(acc[static_cast<size_t>(x)] * scale, near, exact);
        if (!exact) continue;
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
