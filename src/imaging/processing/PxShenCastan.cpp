#include "imaging/processing/PxShenCastan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/core/ParallelRows.h"

#include "imaging/core/PxSettings.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxParallel.h"

namespace {
constexpr int32_t kBorder = 27;  // the picture is extended periodically by this on every side
constexpr int32_t kOutline = 25;  // interior: rows and columns kOutline .. n - kOutline - 1

// A plane of values, left unset: every routine below writes each value before it is read, the
// rows spread over the cores, so fresh memory is first touched by many threads at once.
template <typename T>
struct TPlane {
  int32_t rows = 0, cols = 0;
  std::unique_ptr<T[]> p;
  TPlane(int32_t r, int32_t c) : rows(r), cols(c), p(new T[static_cast<size_t>(r) * c]) {}
  T& operator()(int32_t r, int32_t c) { return p[static_cast<size_t>(r) * cols + c]; }
  T operator()(int32_t r, int32_t c) const { return p[static_cast<size_t>(r) * cols + c]; }
  T* Row(int32_t r) { return &p[static_cast<size_t>(r) * cols]; }
  const T* Row(int32_t r) const { return &p[static_cast<size_t>(r) * cols]; }
  T* Data() { return p.get(); }
};

// Infinite symmetric exponential filter along columns, then along rows. Each column's recursion
// runs down the rows for many columns side by side, and each value is formed by the same
// operations as one column at a time would form it. The rows are filtered in place.
void Isef(const TPlane<float>& x, TPlane<float>& tmp, double b) {
  const auto A = static_cast<float>((1 - b) / (1 + b)), B = static_cast<float>(b * (1 - b) / (1 + b));
  const auto bf = static_cast<float>(b);
  const int32_t nr = x.rows, nc = x.cols;
  // Columns: the causal part r into tmp, then going up, tmp(i) = r(i) + a(i + 1) with the
  // anticausal part a carried in one row.
  ParallelRows(nc, 64, [&](int32_t c0, int32_t c1) {
    const int32_t n = c1 - c0;
    std::vector<float> a(static_cast<size_t>(n)), next(static_cast<size_t>(n));
    {
      const float* xr = x.Row(0) + c0;
      float* t = tmp.Row(0) + c0;
      for (int32_t k = 0; k < n; ++k) t[k] = A * xr[k];
    }
    for (int32_t i = 1; i < nr; ++i) {
      const float* xr = x.Row(i) + c0;
      const float* up = tmp.Row(i - 1) + c0;
      float* t = tmp.Row(i) + c0;
      for (int32_t k = 0; k < n; ++k) t[k] = A * xr[k] + bf * up[k];
    }
    {
      const float* xr = x.Row(nr - 1) + c0;
      for (int32_t k = 0; k < n; ++k) a[static_cast<size_t>(k)] = B * xr[k];
    }
    for (int32_t i = nr - 2; i >= 0; --i) {
      const float* xr = x.Row(i) + c0;
      float* t = tmp.Row(i) + c0;
      for (int32_t k = 0; k < n; ++k) {
        t[k] = t[k] + a[static_cast<size_t>(k)];
        next[static_cast<size_t>(k)] = B * xr[k] + bf * a[static_cast<size_t>(k)];
      }
      std::swap(a, next);
    }
  });
  ParallelRows(nr, 16, [&](int32_t r0, int32_t r1) {
    std::vector<float> r(static_cast<size_t>(nc)), a(static_cast<size_t>(nc));
    for (int32_t row = r0; row < r1; ++row) {
      // The row is read whole into r and a before it is overwritten.
      const float* t = tmp.Row(row);
      float* out = tmp.Row(row);
      r[0] = A * t[0];
      a[static_cast<size_t>(nc - 1)] = B * t[nc - 1];
      for (int32_t i = 1; i < nc; ++i) r[static_cast<size_t>(i)] = A * t[i] + bf * r[static_cast<size_t>(i - 1)];
      for (int32_t i = nc - 2; i >= 0; --i) a[static_cast<size_t>(i)] = B * t[i] + bf * a[static_cast<size_t>(i + 1)];
      out[nc - 1] = r[static_cast<size_t>(nc - 1)];
      for (int32_t i = 0; i < nc - 1; ++i) out[i] = r[static_cast<size_t>(i)] + a[static_cast<size_t>(i + 1)];
    }
  });
}

// The mean of the smoothed values outside the Laplacian's set part minus the mean inside it, for
// n (at most kLanes) pixels of one row at once: each pixel's two sums take its window's values in
// the same order, row by row, as one pixel at a time would (a value outside the part adds 0.0 to
// the sum it does not belong to, which leaves that sum as it is), so the sums are the same
// doubles; the pixels side by side only hide each other's addition latency.
constexpr int32_t kLanes = 8;
void AdaptiveGradients(const TPlane<uint8_t>& bli, const TPlane<float>& smoothed, int32_t row, const int32_t* cols,
                       int32_t n, int32_t half, float* out) {
  double sum0[kLanes] = {}, sum1[kLanes] = {};
  int32_t n1[kLanes] = {}, cnt[kLanes] = {};
  const int32_t i0 = std::max(row - half, 0), i1 = std::min(row + half, bli.rows - 1);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j0 = std::max(cols[k] - half, 0), j1 = std::min(cols[k] + half, bli.cols - 1);
    cnt[k] = (i1 - i0 + 1) * (j1 - j0 + 1);
  }
  const bool inside = n > 0 && cols[0] - half >= 0 && cols[n - 1] + half < bli.cols;
  if (inside) {
    for (int32_t i = i0; i <= i1; ++i) {
      const uint8_t* b = bli.Row(i);
      const float* sm = smoothed.Row(i);
      for (int32_t dj = -half; dj <= half; ++dj)
        for (int32_t k = 0; k < n; ++k) {
          const int32_t j = cols[k] + dj;
          const double v = sm[j];
          const bool set = b[j] != 0;
          sum1[k] += set ? v : 0.0;
          sum0[k] += set ? 0.0 : v;
          n1[k] += set ? 1 : 0;
        }
    }
  } else {
    for (int32_t k = 0; k < n; ++k) {
      const int32_t j0 = std::max(cols[k] - half, 0), j1 = std::min(cols[k] + half, bli.cols - 1);
      for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
          const double v = smoothed(i, j);
          const bool set = bli(i, j) != 0;
          sum1[k] += set ? v : 0.0;
          sum0[k] += set ? 0.0 : v;
          n1[k] += set ? 1 : 0;
        }
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    const int32_t n0 = cnt[k] - n1[k];
    const double m0 = sum0[k] != 0 ? sum0[k] / n0 : 0, m1 = sum1[k] != 0 ? sum1[k] / n1[k] : 0;
    out[k] = static_cast<float>(m0 - m1);
  }
}

// Whether every sum of up to Terms values of the plane is exact in a double, in whatever order it
// is added: the non-zero values are multiples of the smallest one's float step, and the largest
// sum stays within 2^53 of those steps. Then a window's sums may be formed from column sums,
// sliding, and are the same doubles as the window's values added one by one.
bool WindowSumsExact(const TPlane<float>& v, int32_t Terms) {
  std::mutex lock;
  float least = INFINITY, most = 0;
  ParallelRows(v.rows, 64, [&](int32_t r0, int32_t r1) {
    float lo = INFINITY, hi = 0;
    for (int32_t r = r0; r < r1; ++r) {
      const float* p = v.Row(r);
      for (int32_t c = 0; c < v.cols; ++c) {
        const float a = std::fabs(p[c]);
        if (a != 0) lo = std::min(lo, a);
        hi = std::max(hi, a);
      }
    }
    std::lock_guard<std::mutex> g(lock);
    least = std::min(least, lo);
    most = std::max(most, hi);
  });
  if (!std::isfinite(most)) return false;
  if (least == INFINITY) return true;  // all zero
  int32_t e = 0;
  std::frexp(least, &e);  // least >= 2^(e - 1): a multiple of 2^(e - 24)
  return static_cast<double>(most) * Terms < std::ldexp(1.0, e + 29);
}

// The column sums of one row's windows (the smoothed values, those where the Laplacian's sign is
// set, and how many are set), moved down the rows.
struct TWindowSums {
  std::vector<double> all, set;
  std::vector<int32_t> count;
  int32_t row = -1;

  // Without a branch on the sign's bit, which is as often set as not: where it is clear, the
  // value's bits are masked to those of +0.0, what the set sum took there before.
  void Column(const TPlane<uint8_t>& bli, const TPlane<float>& sm, int32_t r, int32_t sign) {
    const uint8_t* __restrict b = bli.Row(r);
    const float* __restrict v = sm.Row(r);
    double* __restrict a = all.data();
    double* __restrict s = set.data();
    int32_t* __restrict n = count.data();
    const int32_t cols = sm.cols;
    for (int32_t c = 0; c < cols; ++c) {
      const double x = sign * static_cast<double>(v[c]);
      const uint64_t on = 0 - static_cast<uint64_t>(b[c] != 0);
      a[c] += x;
      s[c] += std::bit_cast<double>(std::bit_cast<uint64_t>(x) & on);
      n[c] += sign & static_cast<int32_t>(on);
    }
  }
  void MoveTo(const TPlane<uint8_t>& bli, const TPlane<float>& sm, int32_t r, int32_t half) {
    if (row >= 0 && r == row + 1) {
      Column(bli, sm, r + half, 1);
      Column(bli, sm, r - half - 1, -1);
    } else {
      all.assign(static_cast<size_t>(sm.cols), 0.0);
      set.assign(static_cast<size_t>(sm.cols), 0.0);
      count.assign(static_cast<size_t>(sm.cols), 0);
      for (int32_t i = r - half; i <= r + half; ++i) Column(bli, sm, i, 1);
    }
    row = r;
  }
  // As AdaptiveGradients at column c of this row.
  float Gradient(int32_t c, int32_t half) const {
    double sAll = 0, sSet = 0;
    int32_t n1 = 0;
    for (int32_t j = c - half; j <= c + half; ++j) {
      sAll += all[static_cast<size_t>(j)];
      sSet += set[static_cast<size_t>(j)];
      n1 += count[static_cast<size_t>(j)];
    }
    const int32_t n0 = (2 * half + 1) * (2 * half + 1) - n1;
    const double sum0 = sAll - sSet, sum1 = sSet;
    const double m0 = sum0 != 0 ? sum0 / n0 : 0, m1 = sum1 != 0 ? sum1 / n1 : 0;
    return static_cast<float>(m0 - m1);
  }
};

}  // namespace

void ShenCastanFollowChain(const float* Gradient, uint8_t* Labels, int32_t Rows, int32_t Cols, int32_t Row,
                           int32_t Col, double Low, int32_t ThinFactor) {
  static const int32_t kDr[8] = {0, 0, 1, 1, 1, -1, -1, -1};
  static const int32_t kDc[8] = {1, -1, 1, 0, -1, -1, 0, 1};
  struct TFrame {
    int32_t row, col, depth, next;
  };
  std::vector<TFrame> stack;
  const auto at = [&](int32_t r, int32_t c) { return static_cast<size_t>(r) * Cols + c; };
  const auto enter = [&](int32_t r, int32_t c, int32_t depth) {
    if (r < 0 || c < 0 || r >= Rows || c >= Cols || Labels[at(r, c)] != 0 || Gradient[at(r, c)] == 0) return false;
    Labels[at(r, c)] = Gradient[at(r, c)] > Low ? 1 : 255;
    stack.push_back(TFrame{r, c, depth, 0});
    return true;
  };
  if (!enter(Row, Col, 0)) return;
  while (!stack.empty()) {
    bool found = false;
    while (stack.back().next < 8) {
      const TFrame f = stack.back();
      ++stack.back().next;
      if (enter(f.row + kDr[f.next], f.col + kDc[f.next], f.depth + 1)) {
        found = true;
        break;
      }
    }
    if (found) continue;
    // The innermost pixel answers; each one above it saw its chain go on, stops trying, and
    // loses its label at the depths ThinFactor does not divide.
    stack.pop_back();
    while (!stack.empty()) {
      const TFrame& f = stack.back();
      if (f.depth > 0 && ThinFactor > 0 && f.depth % ThinFactor != 0) Labels[at(f.row, f.col)] = 255;
      stack.pop_back();
    }
  }
}

namespace {

// The walk of ShenCastanFollowAllChains. Fresh: the labels' former bytes do not matter (they are
// taken as 0). Tidy: the working bytes left on pixels no chain reached are cleared to 0; without it
// only the chain labels 1 and 255 are meaningful afterwards (no working byte is 1).
void FollowAllChains(const float* Gradient, uint8_t* Labels, int32_t Rows, int32_t Cols, double High, double Low,
                     bool Fresh, bool Tidy) {
  // Without thinning a chain is a walk: from each pixel to the first neighbour (in the order
  // above) that is unlabelled and has a gradient, until there is none; nothing is relabelled on the
  // way back. So no stack is needed. The zero ring keeps every step inside the plane. While the
  // chains are walked a free pixel's byte has its low six bits clear, kAboveLow set where its
  // gradient exceeds Low and kSeed where a chain starts; a pixel without a gradient is kBlocked.
  // So one byte tells whether a step may go there and what label it leaves (the walk never reads
  // the gradient), and the eight tests of a step are made at once, without a branch each.
  static_assert(std::endian::native == std::endian::little, "the seeds are found eight bytes at a time");
  constexpr uint8_t kBlocked = 254, kSeed = 0x80, kAboveLow = 0x40;
  const size_t C = static_cast<size_t>(Cols);
  ParallelRows(Rows, 64, [Gradient, Labels, C, High, Low, Fresh](int32_t r0, int32_t r1) {
    const size_t end = static_cast<size_t>(r1) * C;
    for (size_t i = static_cast<size_t>(r0) * C; i < end; ++i) {
      const float g = Gradient[i];
      const auto mark = static_cast<uint8_t>(g == 0 ? kBlocked : (g > High ? kSeed : 0) | (g > Low ? kAboveLow : 0));
      if (Fresh || Labels[i] == 0) Labels[i] = mark;
    }
  });
  const auto c = static_cast<ptrdiff_t>(Cols);
  const ptrdiff_t nb[8] = {1, -1, c + 1, c, c - 1, -c - 1, -c, -c + 1};
  const auto free = [](uint8_t v) { return static_cast<unsigned>((v & 0x3F) == 0); };
  const auto take = [Labels](ptrdiff_t q) { Labels[q] = (Labels[q] & kAboveLow) ? 1 : 255; };
  // The step for each set of free neighbours, to the first of them: one load in place of a bit
  // scan and a load on the path from one step to the next.
  ptrdiff_t step[256] = {};
  for (unsigned b = 1; b < 256; ++b) step[b] = nb[__builtin_ctz(b)];
  const auto walk = [&](ptrdiff_t p) {
    take(p);
    for (;;) {
      const uint8_t* l = Labels + p;
      const unsigned bits = free(l[1]) | free(l[-1]) << 1 | free(l[c + 1]) << 2 | free(l[c]) << 3 |
                            free(l[c - 1]) << 4 | free(l[-c - 1]) << 5 | free(l[-c]) << 6 | free(l[-c + 1]) << 7;
      if (bits == 0) break;
      p += step[bits];
      take(p);
    }
  };
  // The seeds in scan order, eight bytes at a time: a byte is a seed when it is kSeed but for the
  // kAboveLow bit. After each walk the search goes on from the next byte, read afresh: the walk
  // may have taken pixels after it. The rows just below are fetched ahead, as the walks from this
  // row go down into them.
  const auto n = static_cast<ptrdiff_t>(static_cast<size_t>(Rows) * C);
  const auto seeds = [Labels](ptrdiff_t i) {
    uint64_t w = 0;
    std::memcpy(&w, Labels + i, 8);
    const uint64_t y = (w & 0xBFBFBFBFBFBFBFBFull) ^ 0x8080808080808080ull;  // 0 on a seed
    return ~(((y & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | y | 0x7F7F7F7F7F7F7F7Full);
  };
  ptrdiff_t i = 0;
  while (i + 8 <= n) {
    if ((i & 63) < 8) {
      __builtin_prefetch(Labels + std::min(i + c + 256, n - 1));
      __builtin_prefetch(Labels + std::min(i + 2 * c + 256, n - 1));
    }
    const uint64_t m = seeds(i);
    if (m == 0) {
      i += 8;
      continue;
    }
    i += __builtin_ctzll(m) >> 3;
    walk(i);
    ++i;
  }
  for (; i < n; ++i)
    if ((Labels[i] & 0xBF) == kSeed) walk(i);
  if (!Tidy) return;
  ParallelRows(Rows, 64, [Labels, C](int32_t r0, int32_t r1) {
    const size_t end = static_cast<size_t>(r1) * C;
    for (size_t i = static_cast<size_t>(r0) * C; i < end; ++i)
      if (Labels[i] != 1 && Labels[i] != 255) Labels[i] = 0;
  });
}

}  // namespace

void ShenCastanFollowAllChains(const float* Gradient, uint8_t* Labels, int32_t Rows, int32_t Cols, double High,
                               double Low) {
  FollowAllChains(Gradient, Labels, Rows, Cols, High, Low, false, true);
}

void ShenCastanEdges(TPxBitmap* Source, TPxBitmap* Dest, int32_t WindowSize, const TPxProgressEvent& OnProgress,
                     TObject* Sender, bool DoHysteresis, int32_t ThinFactor, double Smooth, double Ratio) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Source->PixelFormat() != px24RGB) return;
  const auto progress = [&](int32_t k) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(k * 100 / 6));
  };
  const int32_t W = Source->Width(), H = Source->Height();
  const TPxGlobalSettings* s = PxGetGlobalSettings();
  const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
  const int32_t nr = H + 2 * kBorder, nc = W + 2 * kBorder;
  TPlane<float> input(nr, nc);
  std::vector<int32_t> fromCol(static_cast<size_t>(nc));
  for (int32_t c = 0; c < nc; ++c) fromCol[static_cast<size_t>(c)] = (c + W * kBorder - kBorder) % W;
  {
    // A picture kept in a file is read through a copy: its rows are not all mapped at once. The
    // grey values go straight into the plane, without a grey picture in between.
    const TPxSourceRows src(Source);
    ParallelRows(nr, 16, [&](int32_t r0, int32_t r1) {
      const int32_t* from = fromCol.data();
      for (int32_t r = r0; r < r1; ++r) {
        const uint8_t* row = src.rows[static_cast<size_t>((r + H * kBorder - kBorder) % H)];
        const auto grey = [row, cr, cg, cb](int32_t x) {
          const uint8_t* p = row + 3 * static_cast<size_t>(x);
          return static_cast<uint8_t>(std::clamp((p[2] * cr + p[1] * cg + p[0] * cb) / 100, 0, 255));
        };
        float* in = input.Row(r);
        // Columns kBorder .. kBorder + W - 1 are the row itself; only the borders wrap round.
        for (int32_t c = 0; c < kBorder; ++c) in[c] = grey(from[c]);
        for (int32_t x = 0; x < W; ++x) in[kBorder + x] = grey(x);
        for (int32_t c = kBorder + W; c < nc; ++c) in[c] = grey(from[c]);
      }
    });
  }
  Source->UnMapAllRows();
  progress(1);

  TPlane<float> smoothed(nr, nc);
  Isef(input, smoothed, Smooth);
  // From here on input's plane holds the gradient, and bli's the labels.
  progress(2);

  // The Laplacian's sign over the interior, 0 around it.
  TPlane<uint8_t> bli(nr, nc);
  ParallelRows(nr, 16, [&](int32_t r0, int32_t r1) {
    for (int32_t r = r0; r < r1; ++r) {
      uint8_t* b = bli.Row(r);
      std::fill(b, b + nc, uint8_t{0});
      if (r < kOutline || r >= nr - kOutline) continue;
      const float* sm = smoothed.Row(r);
      const float* in = input.Row(r);
      for (int32_t c = kOutline; c < nc - kOutline; ++c) b[c] = sm[c] - in[c] > 0 ? 1 : 0;
    }
  });
  progress(3);

  TPlane<float>& grad = input;
  const int32_t half = WindowSize / 2;
  const bool boxed = half < kOutline && WindowSumsExact(smoothed, (2 * half + 2) * (2 * half + 2));
  ParallelRows(nr, 16, [&](int32_t r0, int32_t r1) {
    std::vector<int32_t> cols(static_cast<size_t>(nc));
    float g4[kLanes];
    TWindowSums sums;
    for (int32_t r = r0; r < r1; ++r) {
      float* g = grad.Row(r);
      std::fill(g, g + nc, 0.0f);
      if (r < kOutline || r >= nr - kOutline) continue;
      // The zero crossings of the row, without a branch per pixel: the Laplacian's sign is as
      // often set as not, so branches on it would mostly be guessed wrong.
      size_t found = 0;
      {
        const uint8_t *bu = bli.Row(r - 1), *bm = bli.Row(r), *bd = bli.Row(r + 1);
        const float *su = smoothed.Row(r - 1), *sm = smoothed.Row(r), *sd = smoothed.Row(r + 1);
        int32_t* out = cols.data();
        for (int32_t c = kOutline; c < nc - kOutline; ++c) {
          const float dv = sd[c] - su[c], dh = sm[c + 1] - sm[c - 1];
          const bool crossing = bm[c] == 1 && ((bd[c] == 0 && dv > 0) | (bm[c + 1] == 0 && dh > 0) |
                                               (bu[c] == 0 && dv < 0) | (bm[c - 1] == 0 && dh < 0));
          out[found] = c;
          found += crossing ? 1 : 0;
        }
      }
      if (boxed) {
        sums.MoveTo(bli, smoothed, r, half);
        for (size_t k = 0; k < found; ++k) g[cols[k]] = sums.Gradient(cols[k], half);
        continue;
      }
      for (size_t k = 0; k < found; k += kLanes) {
        const auto n = static_cast<int32_t>(std::min<size_t>(kLanes, found - k));
        AdaptiveGradients(bli, smoothed, r, &cols[k], n, half, g4);
        for (int32_t i = 0; i < n; ++i) g[cols[k + static_cast<size_t>(i)]] = g4[i];
      }
    }
  });
  progress(4);

  // Thresholds from the histogram of the gradient over the interior; the least and the greatest
  // value and the counts come out the same however the rows are split.
  const double first = std::fabs(grad(std::min(20, nr - 1), std::min(20, nc - 1)));
  std::mutex merge;
  double mn = first, mx = first;
  const int32_t interior = std::max(0, nr - 2 * kOutline);
  ParallelRows(interior, 64, [&](int32_t i0, int32_t i1) {
    double lo = first, hi = first;
    for (int32_t r = kOutline + i0; r < kOutline + i1; ++r) {
      const float* g = grad.Row(r);
      for (int32_t c = kOutline; c < nc - kOutline; ++c) {
        lo = std::min<double>(lo, g[c]);
        hi = std::max<double>(hi, g[c]);
      }
    }
    std::lock_guard<std::mutex> lock(merge);
    mn = std::min(mn, lo);
    mx = std::max(mx, hi);
  });
  const double scale = 256.0 / (mx - mn + 1);
  std::vector<int64_t> hist(256, 0);
  ParallelRows(interior, 64, [&](int32_t i0, int32_t i1) {
    std::vector<int64_t> part(256, 0);
    for (int32_t r = kOutline + i0; r < kOutline + i1; ++r) {
      const float* g = grad.Row(r);
      for (int32_t c = kOutline; c < nc - kOutline; ++c)
        ++part[static_cast<size_t>(std::clamp(static_cast<int32_t>(std::trunc(scale * (g[c] - mn))), 0, 255))];
    }
    std::lock_guard<std::mutex> lock(merge);
    for (size_t i = 0; i < 256; ++i) hist[i] += part[i];
  });
  const auto target = static_cast<int64_t>(std::trunc(nr * Ratio * nc));
  int32_t k = 255;
  int64_t count = 0;
  for (; k >= 0; --k) {
    count += hist[static_cast<size_t>(k)];
    if (count >= target) break;
  }
  const double high = k / scale + mn;
  const double low = DoHysteresis ? high / 2 : high;

  // Only label 1 marks an edge; 255 is a chain pixel at or below the low threshold.
  TPlane<uint8_t>& edge = bli;
  if (ThinFactor > 0) {
    ParallelRows(nr, 64, [&](int32_t r0, int32_t r1) {
      std::fill(edge.Row(r0), edge.Row(r0) + static_cast<size_t>(r1 - r0) * nc, uint8_t{0});
    });
    for (int32_t r = kOutline; r < nr - kOutline; ++r)
      for (int32_t c = kOutline; c < nc - kOutline; ++c)
        if (grad(r, c) > high) ShenCastanFollowChain(grad.Data(), edge.Data(), nr, nc, r, c, low, ThinFactor);
  } else {
    // The walk writes every byte before it reads it, and only label 1 is read below.
    FollowAllChains(grad.Data(), edge.Data(), nr, nc, high, low, true, false);
  }
  progress(5);

  TPxBitmap out;
  out.SetLocation(pxMemory);
  if (!out.Allocate(W, H, px1g)) throw EOutOfMemory("Not enough memory for the edge map");
  const int32_t bytes = (W + 7) / 8;
  auto outRow = [&](int32_t y, uint8_t* d) {
    std::fill(d, d + bytes, 0xFF);
    if (y == H - 1) return;  // the last row stays white, as the first column does
    const uint8_t* e = edge.Row(y + kBorder) + kBorder;
    for (int32_t x = 1; x < W; ++x)
      if (e[x] == 1) d[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  };
  // A picture kept in a file maps one window of rows at a time: its rows are drawn in turn.
  if (PxRowsAddressable(&out)) {
    const std::vector<uint8_t*> outRows = PxRowPointers(&out);
    ParallelRows(H, 64, [&](int32_t y0, int32_t y1) {
      for (int32_t y = y0; y < y1; ++y) outRow(y, outRows[static_cast<size_t>(y)]);
    });
  } else {
    for (int32_t y = 0; y < H; ++y) outRow(y, static_cast<uint8_t*>(out.GetScanLine(y)));
  }
  out.UnMapAllRows();
  Dest->Assign(&out);
  progress(6);
}

void TPixoProc::EdgeDetect_ShenCastan(double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor,
                                      bool DoHysteresis) {
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  AutoSaveUndo("EdgeDetect");
  ShenCastanEdges(fPxBitmap, fPxBitmap, WindowSize, OnProgress, this, DoHysteresis, ThinFactor, Smooth, Ratio);
  Update();
  DoFinishWork();
}
