#include "SmoothingFilters.h"

#include <array>
#include <cmath>
#include <vector>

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
void JointTap(const uint8_t* const* Q, const uint8_t* const* P, int32_t W, const int32_t* Sel, float Spatial,
              const float* Likeness, float* const* Acc, float* WSum) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (SmoothingHasAVX2()) return JointTapAVX2<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
#endif
  JointTapBase<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
}

// The joint bilateral filter (one weight per tap from the largest difference over the filtered
// bytes), a row at a time: the rows of the window split into planes, then tap by tap over the row.
void BilateralJoint(const TFilterImage& In, const TFilterImage& Out, int32_t r, int32_t b, uint32_t bytes,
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
          if (b == 1) JointTap<1>(q, centre, W, sel, s, likeness.data(), accs, wsum.data());
          else if (b == 3) JointTap<3>(q, centre, W, sel, s, likeness.data(), accs, wsum.data());
          else JointTap<4>(q, centre, W, sel, s, likeness.data(), accs, wsum.data());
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

void FLT_BilateralFilterImage(const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize,
                              uint32_t FilterType, double Sigma, uint32_t ChannelMask) {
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
    BilateralJoint(In, Out, r, b, bytes, spatial, likeness);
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

namespace {

// The oil paint's window counts, built from one count per column: each column keeps the count and
// the channel sums of every level over its 2r + 1 rows and slides down the rows; each row's windows
// then slide along the columns, adding the column that enters and taking off the one that leaves.
// Every count and sum is an integer, so the result is the plain count's whatever the order.
struct TOilPaintBand {
  const TFilterImage& In;
  const TFilterImage& Out;
  int32_t r, levels, nc;

  void Run(int32_t y0, int32_t y1) const {
    const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
    // The level of each pixel of the rows the band reads, worked out once.
    const int32_t top = std::max(0, y0 - r), bottom = std::min(H - 1, y1 - 1 + r);
    std::vector<uint8_t> lev(static_cast<size_t>(bottom - top + 1) * W);
    for (int32_t y = top; y <= bottom; ++y) {
      const uint8_t* q = In.Row(y);
      uint8_t* l = &lev[static_cast<size_t>(y - top) * W];
      for (int32_t x = 0; x < W; ++x, q += b) {
        const int32_t v = nc == 1 ? q[0] : (q[0] + q[1] + q[2]) / 3;
        l[x] = static_cast<uint8_t>(v * levels / 256);
      }
    }
    const uint8_t* level0 = lev.data() - static_cast<ptrdiff_t>(top) * W;
    auto levelAt = [&](int32_t y, int32_t x) { return level0[static_cast<ptrdiff_t>(y) * W + x]; };
    // Per column: levels counts, then levels sums of each channel.
    const int32_t S = levels * (1 + nc);
    // Columns in tiles whose column counts stay in the cache.
    const int32_t tile = std::max<int32_t>(64, (1 << 19) / (S * 4) - 2 * r);
    std::vector<int32_t> colh, win(static_cast<size_t>(S));
    for (int32_t t0 = 0; t0 < W; t0 += tile) {
      const int32_t t1 = std::min(W, t0 + tile);
      // The real columns the tile's windows reach.
      const int32_t c0 = std::max(0, t0 - r), c1 = std::min(W - 1, t1 - 1 + r);
      const int32_t nCols = c1 - c0 + 1;
      colh.assign(static_cast<size_t>(nCols) * S, 0);
      auto addPixel = [&](int32_t y, int32_t x, int32_t sign) {
        int32_t* h = &colh[static_cast<size_t>(x - c0) * S];
        const int32_t l = levelAt(y, x);
        const uint8_t* q = In.Row(y) + static_cast<ptrdiff_t>(x) * b;
        h[l] += sign;
        for (int32_t c = 0; c < nc; ++c) h[levels * (1 + c) + l] += sign * q[c];
      };
      for (int32_t j = -r; j <= r; ++j) {
        const int32_t y = std::clamp(y0 + j, 0, H - 1);
        for (int32_t x = c0; x <= c1; ++x) addPixel(y, x, 1);
      }
      auto column = [&](int32_t x) { return &colh[static_cast<size_t>(std::clamp(x, 0, W - 1) - c0) * S]; };
      for (int32_t y = y0; y < y1; ++y) {
        std::fill(win.begin(), win.end(), 0);
        for (int32_t dx = -r; dx <= r; ++dx) {
          const int32_t* h = column(t0 + dx);
          for (int32_t i = 0; i < S; ++i) win[static_cast<size_t>(i)] += h[i];
        }
        uint8_t* d = Out.Row(y) + static_cast<ptrdiff_t>(t0) * b;
        for (int32_t x = t0; x < t1; ++x, d += b) {
          if (x > t0) {
            const int32_t* in = column(x + r);
            const int32_t* out = column(x - r - 1);
            int32_t* w = win.data();
            for (int32_t i = 0; i < S; ++i) w[i] += in[i] - out[i];
          }
          int32_t best = 0;
          for (int32_t l = 1; l < levels; ++l)
            if (win[static_cast<size_t>(l)] > win[static_cast<size_t>(best)]) best = l;
          const int32_t n = win[static_cast<size_t>(best)];
          for (int32_t c = 0; c < nc; ++c)
            d[c] = static_cast<uint8_t>((win[static_cast<size_t>(levels * (1 + c) + best)] + n / 2) / n);
          for (int32_t c = nc; c < b; ++c) d[c] = In.Row(y)[static_cast<ptrdiff_t>(x) * b + c];
        }
        if (y + 1 < y1) {
          const int32_t leave = std::max(0, y - r), enter = std::min(H - 1, y + r + 1);
          if (leave != enter)
            for (int32_t x = c0; x <= c1; ++x) {
              addPixel(leave, x, -1);
              addPixel(enter, x, 1);
            }
        }
      }
    }
  }
};

}  // namespace

void FLT_OilPaint(const TFilterImage& In, const TFilterImage& Out, uint32_t BrushSize, uint32_t MaxDensity) {
  if (In.Empty()) return;
  if (BrushSize < 1) {
    FLT_CopyImage(In, Out);
    return;
  }
  const int32_t r = static_cast<int32_t>(std::min<uint32_t>(BrushSize, 200));
  const int32_t levels = static_cast<int32_t>(std::clamp<uint32_t>(MaxDensity, 1, 256));
  // Every byte of Out is written by the bands (the fourth from In): no copy beforehand.
  const TOilPaintBand band{In, Out, r, levels, std::min(In.BytesPerPixel, 3)};
  // A band first counts its 2r + 1 rows of columns: bands several times that tall.
  ParallelRows(In.Height, std::max(16, 4 * (2 * r + 1)), [&](int32_t y0, int32_t y1) { band.Run(y0, y1); });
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
