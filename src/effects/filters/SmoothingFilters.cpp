#include "SmoothingFilters.h"

#include <array>
#include <cmath>
#include <vector>

#include "BilateralPaths.h"
#include "GaussianFilter.h"
#include "MedianFilter.h"
#include "imaging/core/ParallelRows.h"

namespace {

// One tap (dy, dx) of the joint bilateral filter for a whole row: Q holds the tap's source row and
// P the centre row, each as B planes of the row extended by r repeated pixels on each side, so
// that pixel x's sample lies at x of the tap's plane. Every pixel takes its taps in the same
// order as a pixel-by-pixel loop would, so the sums are the same floats.
template <int32_t B>
inline __attribute__((always_inline)) void JointTapBody(const uint8_t* const* Q, const uint8_t* const* P, int32_t W,
                                                        const int32_t* Sel, float Spatial, const float* Likeness,
                                                        float* const* Acc, float* WSum) {
  for (int32_t x = 0; x < W; ++x) {
    int32_t D = 0;
    for (int32_t c = 0; c < B; ++c) D = std::max(D, std::abs(Q[c][x] - P[c][x]) & Sel[c]);
    const float w = Spatial * Likeness[D];
    for (int32_t c = 0; c < B; ++c) Acc[c][x] += w * Q[c][x];
    WSum[x] += w;
  }
}

template <int32_t B>
void JointTapBase(const uint8_t* const* Q, const uint8_t* const* P, int32_t W, const int32_t* Sel, float Spatial,
                  const float* Likeness, float* const* Acc, float* WSum) {
  JointTapBody<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <int32_t B>
__attribute__((target("avx2"))) void JointTapAVX2(const uint8_t* const* Q, const uint8_t* const* P, int32_t W,
                                                  const int32_t* Sel, float Spatial, const float* Likeness,
                                                  float* const* Acc, float* WSum) {
  JointTapBody<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
}
bool SmoothingHasAVX2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

template <int32_t B>
void JointTap(TBilateralPath Path, const uint8_t* const* Q, const uint8_t* const* P, int32_t W, const int32_t* Sel,
              float Spatial, const float* Likeness, float* const* Acc, float* WSum) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (Path != TBilateralPath::Plain) return JointTapAVX2<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
#endif
  JointTapBase<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
}

// The joint bilateral filter (one weight per tap from the largest difference over the filtered
// bytes), a row at a time: the rows of the window split into planes, then tap by tap over the row.
void BilateralJoint(TBilateralPath Path, const TFilterImage& In, const TFilterImage& Out, int32_t r, int32_t b, uint32_t bytes,
                    const std::vector<float>& spatial, const std::array<float, 256>& likeness) {
  const int32_t W = In.Width, H = In.Height, E = W + 2 * r, n = 2 * r + 1;
  int32_t sel[4] = {0, 0, 0, 0};
  for (int32_t c = 0; c < b; ++c) sel[c] = (bytes & (1u << c)) ? -1 : 0;
  ParallelRows(H, 4, [&](int32_t y0, int32_t y1) {
    // planes[(k * b + c) * E + i]: window row k, byte c, extended column i.
    std::vector<uint8_t> planes(static_cast<size_t>(n) * b * E);
    std::vector<float> acc(static_cast<size_t>(b) * W), wsum(static_cast<size_t>(W));
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t k = 0; k < n; ++k) {
        const uint8_t* row = In.Row(std::clamp(y - r + k, 0, H - 1));
        for (int32_t c = 0; c < b; ++c) {
          uint8_t* pl = &planes[static_cast<size_t>(k * b + c) * E];
          for (int32_t i = 0; i < E; ++i) pl[i] = row[std::clamp(i - r, 0, W - 1) * b + c];
        }
      }
      std::fill(acc.begin(), acc.end(), 0.0f);
      std::fill(wsum.begin(), wsum.end(), 0.0f);
      float* accs[4] = {nullptr, nullptr, nullptr, nullptr};
      for (int32_t c = 0; c < b; ++c) accs[c] = &acc[static_cast<size_t>(c) * W];
      const uint8_t* centre[4] = {nullptr, nullptr, nullptr, nullptr};
      for (int32_t c = 0; c < b; ++c) centre[c] = &planes[static_cast<size_t>(r * b + c) * E + r];
      for (int32_t k = 0; k < n; ++k) {
        const float* sp = spatial.data() + k * n;
        for (int32_t dx = -r; dx <= r; ++dx) {
          const uint8_t* q[4] = {nullptr, nullptr, nullptr, nullptr};
          for (int32_t c = 0; c < b; ++c) q[c] = &planes[static_cast<size_t>(k * b + c) * E + r + dx];
          const float s = sp[dx + r];
          if (b == 1) JointTap<1>(Path, q, centre, W, sel, s, likeness.data(), accs, wsum.data());
          else if (b == 3) JointTap<3>(Path, q, centre, W, sel, s, likeness.data(), accs, wsum.data());
          else JointTap<4>(Path, q, centre, W, sel, s, likeness.data(), accs, wsum.data());
        }
      }
      uint8_t* d = Out.Row(y);
      for (int32_t c = 0; c < b; ++c) {
        if (!(bytes & (1u << c))) continue;
        const float* a = accs[c];
        for (int32_t x = 0; x < W; ++x) d[x * b + c] = FLT_ClampRound(a[x] / wsum[x]);
      }
    }
  });
}

}  // namespace

bool FLT_BilateralPathAvailable(TBilateralPath Path) {
  switch (Path) {
    case TBilateralPath::Plain: return true;
#if defined(__x86_64__) && defined(__GNUC__)
    case TBilateralPath::AVX2: return SmoothingHasAVX2();
#endif
    default: return false;
  }
}

void FLT_BilateralFilterImage(const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize,
                              uint32_t FilterType, double Sigma, uint32_t ChannelMask) {
  TBilateralPath path = TBilateralPath::Plain;
  for (const TBilateralPath p : {TBilateralPath::AVX2, TBilateralPath::AVX512})
    if (FLT_BilateralPathAvailable(p)) path = p;
  FLT_BilateralFilterImageOn(path, In, Out, FilterSize, FilterType, Sigma, ChannelMask);
}

void FLT_BilateralFilterImageOn(TBilateralPath Path, const TFilterImage& In, const TFilterImage& Out,
                                uint32_t FilterSize, uint32_t FilterType, double Sigma, uint32_t ChannelMask) {
  if (!FLT_BilateralPathAvailable(Path)) Path = TBilateralPath::Plain;
  if (In.Empty()) return;
  FLT_CopyImage(In, Out);
  const uint32_t bytes = FLT_ByteMask(In.BytesPerPixel, ChannelMask);
  if (bytes == 0 || FilterSize < 2 || !(Sigma > 0.0)) return;
  const int32_t r = std::max<int32_t>(1, static_cast<int32_t>(std::min<uint32_t>(FilterSize, 201)) / 2);
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
  const double ss = std::max(0.5, r / 2.0);
  std::vector<float> spatial(static_cast<size_t>((2 * r + 1) * (2 * r + 1)));
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx)
      spatial[static_cast<size_t>((dy + r) * (2 * r + 1) + dx + r)] =
          static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2.0 * ss * ss)));
  std::array<float, 256> likeness{};
  for (int32_t d = 0; d < 256; ++d) likeness[static_cast<size_t>(d)] = static_cast<float>(std::exp(-(d * d) / (2.0 * Sigma * Sigma)));
  const bool joint = FilterType == 0;
  if (joint && (b == 1 || b == 3 || b == 4)) {
    BilateralJoint(Path, In, Out, r, b, bytes, spatial, likeness);
    return;
  }
  std::vector<int32_t> cols(static_cast<size_t>(W + 2 * r));
  for (int32_t i = 0; i < W + 2 * r; ++i) cols[static_cast<size_t>(i)] = std::clamp(i - r, 0, W - 1) * b;
  ParallelRows(H, 4, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* d = Out.Row(y);
      const uint8_t* s = In.Row(y);
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* p = s + x * b;
        float acc[4] = {0, 0, 0, 0}, wsum[4] = {0, 0, 0, 0};
        for (int32_t dy = -r; dy <= r; ++dy) {
          const uint8_t* row = In.Row(std::clamp(y + dy, 0, H - 1));
          const float* sp = spatial.data() + (dy + r) * (2 * r + 1);
          for (int32_t dx = -r; dx <= r; ++dx) {
            const uint8_t* q = row + cols[static_cast<size_t>(x + dx + r)];
            if (joint) {
              int32_t D = 0;
              for (int32_t c = 0; c < b; ++c)
                if (bytes & (1u << c)) D = std::max(D, std::abs(q[c] - p[c]));
              const float w = sp[dx + r] * likeness[static_cast<size_t>(D)];
              for (int32_t c = 0; c < b; ++c) {
                acc[c] += w * q[c];
                wsum[c] += w;
              }
            } else {
              for (int32_t c = 0; c < b; ++c) {
                const float w = sp[dx + r] * likeness[static_cast<size_t>(std::abs(q[c] - p[c]))];
                acc[c] += w * q[c];
                wsum[c] += w;
              }
            }
          }
        }
        for (int32_t c = 0; c < b; ++c)
          if (bytes & (1u << c)) d[x * b + c] = FLT_ClampRound(acc[c] / wsum[c]);
      }
    }
  });
}

void FLT_OilPaint(const TFilterImage& In, const TFilterImage& Out, uint32_t BrushSize, uint32_t MaxDensity) {
  if (In.Empty()) return;
  FLT_CopyImage(In, Out);
  if (BrushSize < 1) return;
  const int32_t r = static_cast<int32_t>(std::min<uint32_t>(BrushSize, 200));
  const int32_t levels = static_cast<int32_t>(std::clamp<uint32_t>(MaxDensity, 1, 256));
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
  const int32_t nc = std::min(b, 3);
  std::vector<int32_t> cols(static_cast<size_t>(W + 2 * r + 1));
  for (int32_t i = 0; i < W + 2 * r + 1; ++i) cols[static_cast<size_t>(i)] = std::clamp(i - r - 1, 0, W - 1) * b;
  auto col = [&](int32_t x) { return cols[static_cast<size_t>(x + r + 1)]; };
  auto level = [&](const uint8_t* q) {
    const int32_t v = nc == 1 ? q[0] : (q[0] + q[1] + q[2]) / 3;
    return v * levels / 256;
  };
  ParallelRows(H, 4, [&](int32_t y0, int32_t y1) {
    std::vector<int32_t> count(static_cast<size_t>(levels));
    std::vector<int64_t> sum(static_cast<size_t>(levels) * 3);
    std::vector<const uint8_t*> rows(static_cast<size_t>(2 * r + 1));
    auto add = [&](const uint8_t* q, int32_t sign) {
      const int32_t l = level(q);
      count[static_cast<size_t>(l)] += sign;
      for (int32_t c = 0; c < nc; ++c) sum[static_cast<size_t>(l * 3 + c)] += sign * q[c];
    };
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t j = 0; j <= 2 * r; ++j) rows[static_cast<size_t>(j)] = In.Row(std::clamp(y - r + j, 0, H - 1));
      std::fill(count.begin(), count.end(), 0);
      std::fill(sum.begin(), sum.end(), 0);
      for (const uint8_t* row : rows)
        for (int32_t dx = -r; dx <= r; ++dx) add(row + col(dx), 1);
      uint8_t* d = Out.Row(y);
      for (int32_t x = 0; x < W; ++x) {
        if (x > 0)
          for (const uint8_t* row : rows) {
            add(row + col(x - r - 1), -1);
            add(row + col(x + r), 1);
          }
        int32_t best = 0;
        for (int32_t l = 1; l < levels; ++l)
          if (count[static_cast<size_t>(l)] > count[static_cast<size_t>(best)]) best = l;
        const int32_t n = count[static_cast<size_t>(best)];
        for (int32_t c = 0; c < nc; ++c)
          d[x * b + c] = static_cast<uint8_t>((sum[static_cast<size_t>(best * 3 + c)] + n / 2) / n);
      }
    }
  });
}

void FLT_WatercolorTint(const TFilterImage& In, const TFilterImage& Out, double Blur_Amount) {
  if (In.Empty()) return;
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
  const size_t rowBytes = static_cast<size_t>(W) * b;
  std::vector<uint8_t> blurred(rowBytes * H), smooth(rowBytes * H);
  const TFilterImage B{blurred.data(), W, H, b, static_cast<ptrdiff_t>(rowBytes)};
  const TFilterImage S{smooth.data(), W, H, b, static_cast<ptrdiff_t>(rowBytes)};
  const uint32_t all = b == 1 ? 1u : 7u;
  FLT_GaussianBlurImage(In, B, Blur_Amount, all);
  FLT_MedianFilterImage(B, S, 5, 1.0, all);
  FLT_CopyImage(In, Out);
  const int32_t nc = std::min(b, 3);
  auto gray = [&](int32_t x, int32_t y) {
    const uint8_t* q = S.Row(std::clamp(y, 0, H - 1)) + std::clamp(x, 0, W - 1) * b;
    return nc == 1 ? q[0] : (q[0] + q[1] + q[2]) / 3;
  };
  ParallelRows(H, 16, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* s = S.Row(y);
      uint8_t* d = Out.Row(y);
      for (int32_t x = 0; x < W; ++x) {
        const int32_t gx = gray(x + 1, y - 1) + 2 * gray(x + 1, y) + gray(x + 1, y + 1) - gray(x - 1, y - 1) -
                           2 * gray(x - 1, y) - gray(x - 1, y + 1);
        const int32_t gy = gray(x - 1, y + 1) + 2 * gray(x, y + 1) + gray(x + 1, y + 1) - gray(x - 1, y - 1) -
                           2 * gray(x, y - 1) - gray(x + 1, y - 1);
        const int32_t edge = static_cast<int32_t>(std::sqrt(static_cast<double>(gx * gx + gy * gy)) / 8.0);
        for (int32_t c = 0; c < nc; ++c) d[x * b + c] = FLT_Clamp(s[x * b + c] - edge);
      }
    }
  });
}
