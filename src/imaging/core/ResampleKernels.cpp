#include "ResampleKernels.h"

#include "imaging/core/PxRowAccumulate.h"

#include <algorithm>
#include <cmath>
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


// The contributors of all destination columns in three flat arrays: column i's run from
// Start[i] to Start[i + 1].
struct TFlatContributors {
  std::vector<int32_t> Start, Pixel;
  std::vector<double> Weight;
  explicit TFlatContributors(const std::vector<TContributorList>& lists) {
    Start.push_back(0);
    for (const TContributorList& l : lists) {
      for (const TContributor& c : l.Items) {
        Pixel.push_back(c.Pixel);
        Weight.push_back(c.Weight);
      }
      Start.push_back(static_cast<int32_t>(Pixel.size()));
    }
  }
};

constexpr int32_t kRowGroup = 4;

// The horizontal sums of kRowGroup rows at once: Src holds sample k of row r at k * kRowGroup + r,
// Sums receives element k of row r likewise. Each row's sums take their contributors in the
// same order, one rounding per product and per sum (no fused multiply-add in either copy), so
// the result is that of one row at a time.
// Clang does not clone templates for several targets: there the one generic copy serves.
#if defined(__clang__)
#define ZL_TEMPLATE_CLONES
#else
#define ZL_TEMPLATE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

template <int Bpp>
ZL_TEMPLATE_CLONES void HorizontalGroup(const double* Src,
                                                                       const TFlatContributors& Cols,
                                                                       int32_t NewWidth, double* Sums) {
  const int32_t* start = Cols.Start.data();
  const int32_t* pixel = Cols.Pixel.data();
  const double* weight = Cols.Weight.data();
  for (int32_t i = 0; i < NewWidth; ++i) {
    double acc[Bpp * kRowGroup] = {};
    for (int32_t k = start[i]; k < start[i + 1]; ++k) {
      const double w = weight[k];
      const double* p = Src + static_cast<ptrdiff_t>(pixel[k]) * Bpp * kRowGroup;
      for (int j = 0; j < Bpp * kRowGroup; ++j) acc[j] += w * p[j];
    }
    double* out = Sums + static_cast<ptrdiff_t>(i) * Bpp * kRowGroup;
    for (int j = 0; j < Bpp * kRowGroup; ++j) out[j] = acc[j];
  }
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

  const auto cols = MakeContributors(W, NewWidth, Support, Kernel);
  const TFlatContributors flat(cols);
  std::vector<double> totals(static_cast<size_t>(rowElems));
  for (int32_t i = 0; i < NewWidth; ++i)
    for (int ch = 0; ch < Bpp; ++ch) totals[static_cast<size_t>(i * Bpp + ch)] = cols[static_cast<size_t>(i)].Total;
  const auto rows = MakeContributors(H, NewHeight, Support, Kernel);
  // The ring holds every row one destination row reads, with a group's rows around them, at
  // distinct places: consecutive source rows fewer than its size never share a slot.
  int32_t span = 1;
  for (const TContributorList& l : rows) {
    if (l.Items.empty()) continue;
    int32_t lo = l.Items.front().Pixel, hi = lo;
    for (const TContributor& c : l.Items) {
      lo = std::min(lo, c.Pixel);
      hi = std::max(hi, c.Pixel);
    }
    span = std::max(span, hi - lo + 1);
  }
  int32_t ring = 8;
  while (ring < span + 2 * kRowGroup) ring *= 2;
  const int64_t avgTaps = rows.empty() ? 1 : static_cast<int64_t>(rows[0].Items.size()) + 1;
  const int64_t rowWork = avgTaps * rowElems + static_cast<int64_t>(flat.Pixel.size()) * Bpp * H / NewHeight;

  ParallelRows(NewHeight, MinRows(rowWork), [&](int32_t y0, int32_t y1) {
    std::vector<uint8_t> cache(static_cast<size_t>(ring) * static_cast<size_t>(rowElems));
    std::vector<int32_t> tag(static_cast<size_t>(ring), -1);
    std::vector<double> src(static_cast<size_t>(W) * Bpp * kRowGroup), sums(static_cast<size_t>(rowElems) * kRowGroup),
        acc(static_cast<size_t>(rowElems));
    auto slotOf = [&](int32_t row) { return static_cast<size_t>(row % ring); };
    // Filters across the group of kRowGroup rows holding Row, unless Row is in the ring already.
    auto ensure = [&](int32_t row) {
      if (tag[slotOf(row)] == row) return;
      const int32_t g0 = row / kRowGroup * kRowGroup, n = std::min(kRowGroup, H - g0);
      // Rows past the picture's end repeat its last row; their sums are not kept.
      const uint8_t* in[kRowGroup];
      for (int32_t r = 0; r < kRowGroup; ++r) in[r] = static_cast<const uint8_t*>(Src.ScanLine(g0 + std::min(r, n - 1)));
      for (int32_t k = 0; k < W * Bpp; ++k)
        for (int32_t r = 0; r < kRowGroup; ++r) src[static_cast<size_t>(k * kRowGroup + r)] = in[r][k];
      HorizontalGroup<Bpp>(src.data(), flat, NewWidth, sums.data());
      uint8_t* out[kRowGroup];
      for (int32_t r = 0; r < kRowGroup; ++r) {
        const int32_t y = g0 + std::min(r, n - 1);
        out[r] = cache.data() + slotOf(y) * static_cast<size_t>(rowElems);
        tag[slotOf(y)] = y;
      }
      // A repeated last row writes the same bytes again.
      for (int32_t k = 0; k < rowElems; ++k)
        for (int32_t r = kRowGroup - 1; r >= 0; --r)
          out[r][k] = Normalised(sums[static_cast<size_t>(k * kRowGroup + r)], totals[static_cast<size_t>(k)]);
    };
    for (int32_t y = y0; y < y1; ++y) {
      const TContributorList& list = rows[static_cast<size_t>(y)];
      for (const TContributor& c : list.Items) ensure(c.Pixel);
      std::fill(acc.begin(), acc.end(), 0.0);
      for (const TContributor& c : list.Items)
        PxAccumulateRow(acc.data(), cache.data() + slotOf(c.Pixel) * static_cast<size_t>(rowElems), c.Weight, rowElems);
      auto* d = static_cast<uint8_t*>(Dst.ScanLine(y));
      const double total = list.Total;
      for (int32_t x = 0; x < rowElems; ++x) d[x] = Normalised(acc[static_cast<size_t>(x)], total);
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
