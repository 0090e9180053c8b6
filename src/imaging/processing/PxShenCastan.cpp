#include "imaging/processing/PxShenCastan.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/PxSettings.h"
#include "imaging/processing/PixoProc.h"

namespace {
constexpr int32_t kBorder = 27;  // the picture is extended periodically by this on every side
constexpr int32_t kOutline = 25;  // interior: rows and columns kOutline .. n - kOutline - 1

template <typename T>
struct TPlane {
  int32_t rows = 0, cols = 0;
  std::vector<T> v;
  TPlane(int32_t r, int32_t c) : rows(r), cols(c), v(static_cast<size_t>(r) * c, T{}) {}
  T& operator()(int32_t r, int32_t c) { return v[static_cast<size_t>(r) * cols + c]; }
  T operator()(int32_t r, int32_t c) const { return v[static_cast<size_t>(r) * cols + c]; }
};

// Infinite symmetric exponential filter along columns, then along rows.
void Isef(TPlane<float>& x, TPlane<float>& y, double b) {
  const auto A = static_cast<float>((1 - b) / (1 + b)), B = static_cast<float>(b * (1 - b) / (1 + b));
  const auto bf = static_cast<float>(b);
  const int32_t nr = x.rows, nc = x.cols;
  TPlane<float> tmp(nr, nc);
  std::vector<float> r(static_cast<size_t>(std::max(nr, nc))), a(r.size());
  for (int32_t col = 0; col < nc; ++col) {
    r[0] = A * x(0, col);
    a[static_cast<size_t>(nr - 1)] = B * x(nr - 1, col);
    for (int32_t i = 1; i < nr; ++i) r[static_cast<size_t>(i)] = A * x(i, col) + bf * r[static_cast<size_t>(i - 1)];
    for (int32_t i = nr - 2; i >= 0; --i) a[static_cast<size_t>(i)] = B * x(i, col) + bf * a[static_cast<size_t>(i + 1)];
    tmp(nr - 1, col) = r[static_cast<size_t>(nr - 1)];
    for (int32_t i = 0; i < nr - 1; ++i) tmp(i, col) = r[static_cast<size_t>(i)] + a[static_cast<size_t>(i + 1)];
  }
  for (int32_t row = 0; row < nr; ++row) {
    r[0] = A * tmp(row, 0);
    a[static_cast<size_t>(nc - 1)] = B * tmp(row, nc - 1);
    for (int32_t i = 1; i < nc; ++i) r[static_cast<size_t>(i)] = A * tmp(row, i) + bf * r[static_cast<size_t>(i - 1)];
    for (int32_t i = nc - 2; i >= 0; --i) a[static_cast<size_t>(i)] = B * tmp(row, i) + bf * a[static_cast<size_t>(i + 1)];
    y(row, nc - 1) = r[static_cast<size_t>(nc - 1)];
    for (int32_t i = 0; i < nc - 1; ++i) y(row, i) = r[static_cast<size_t>(i)] + a[static_cast<size_t>(i + 1)];
  }
}

// The mean of the smoothed values outside the Laplacian's set part minus the mean inside it.
float AdaptiveGradient(const TPlane<uint8_t>& bli, const TPlane<float>& smoothed, int32_t row, int32_t col,
                       int32_t half) {
  double sum0 = 0, sum1 = 0;
  int32_t n0 = 0, n1 = 0;
  for (int32_t i = std::max(row - half, 0); i <= std::min(row + half, bli.rows - 1); ++i)
    for (int32_t j = std::max(col - half, 0); j <= std::min(col + half, bli.cols - 1); ++j) {
      if (bli(i, j)) {
        sum1 += smoothed(i, j);
        ++n1;
      } else {
        sum0 += smoothed(i, j);
        ++n0;
      }
    }
  const double m0 = sum0 != 0 ? sum0 / n0 : 0, m1 = sum1 != 0 ? sum1 / n1 : 0;
  return static_cast<float>(m0 - m1);
}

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

void ShenCastanEdges(TPxBitmap* Source, TPxBitmap* Dest, int32_t WindowSize, const TPxProgressEvent& OnProgress,
                     TObject* Sender, bool DoHysteresis, int32_t ThinFactor, double Smooth, double Ratio) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Source->PixelFormat() != px24RGB) return;
  const auto progress = [&](int32_t k) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(k * 100 / 6));
  };
  const int32_t W = Source->Width(), H = Source->Height();
  const TPxGlobalSettings* s = PxGetGlobalSettings();
  const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
  TPlane<uint8_t> grey(H, W);
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(Source->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x, p += 3)
      grey(y, x) = static_cast<uint8_t>(std::clamp((p[2] * cr + p[1] * cg + p[0] * cb) / 100, 0, 255));
  }
  Source->UnMapAllRows();
  const int32_t nr = H + 2 * kBorder, nc = W + 2 * kBorder;
  TPlane<float> input(nr, nc);
  for (int32_t r = 0; r < nr; ++r)
    for (int32_t c = 0; c < nc; ++c)
      input(r, c) = grey((r + H * kBorder - kBorder) % H, (c + W * kBorder - kBorder) % W);
  progress(1);

  TPlane<float> smoothed(nr, nc);
  Isef(input, smoothed, Smooth);
  progress(2);

  TPlane<uint8_t> bli(nr, nc);
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c) bli(r, c) = smoothed(r, c) - input(r, c) > 0 ? 1 : 0;
  progress(3);

  TPlane<float> grad(nr, nc);
  const int32_t half = WindowSize / 2;
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c) {
      if (bli(r, c) != 1) continue;
      const float dv = smoothed(r + 1, c) - smoothed(r - 1, c), dh = smoothed(r, c + 1) - smoothed(r, c - 1);
      const bool crossing = (bli(r + 1, c) == 0 && dv > 0) || (bli(r, c + 1) == 0 && dh > 0) ||
                            (bli(r - 1, c) == 0 && dv < 0) || (bli(r, c - 1) == 0 && dh < 0);
      if (crossing) grad(r, c) = AdaptiveGradient(bli, smoothed, r, c, half);
    }
  progress(4);

  // Thresholds from the histogram of the gradient over the interior.
  double mn = std::fabs(grad(std::min(20, nr - 1), std::min(20, nc - 1))), mx = mn;
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c) {
      mn = std::min<double>(mn, grad(r, c));
      mx = std::max<double>(mx, grad(r, c));
    }
  const double scale = 256.0 / (mx - mn + 1);
  std::vector<int64_t> hist(256, 0);
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c)
      ++hist[static_cast<size_t>(std::clamp(static_cast<int32_t>(std::trunc(scale * (grad(r, c) - mn))), 0, 255))];
  const auto target = static_cast<int64_t>(std::trunc(nr * Ratio * nc));
  int32_t k = 255;
  int64_t count = 0;
  for (; k >= 0; --k) {
    count += hist[static_cast<size_t>(k)];
    if (count >= target) break;
  }
  const double high = k / scale + mn;
  const double low = DoHysteresis ? high / 2 : high;

  TPlane<uint8_t> edge(nr, nc);
  for (int32_t r = kOutline; r < nr - kOutline; ++r)
    for (int32_t c = kOutline; c < nc - kOutline; ++c)
      if (grad(r, c) > high) ShenCastanFollowChain(grad.v.data(), edge.v.data(), nr, nc, r, c, low, ThinFactor);
  for (auto& e : edge.v)
    if (e == 255) e = 0;
  progress(5);

  TPxBitmap out;
  out.SetLocation(pxMemory);
  if (!out.Allocate(W, H, px1g)) throw EOutOfMemory("Not enough memory for the edge map");
  for (int32_t y = 0; y < H; ++y) {
    auto* d = static_cast<uint8_t*>(out.GetScanLine(y));
    const int32_t bytes = (W + 7) / 8;
    std::fill(d, d + bytes, 0xFF);
    if (y == H - 1) continue;  // the last row stays white, as the first column does
    for (int32_t x = 1; x < W; ++x)
      if (edge(y + kBorder, x + kBorder) == 1) d[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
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
