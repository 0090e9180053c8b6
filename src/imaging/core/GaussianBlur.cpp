#include "GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ParallelRows.h"
#include "platform/VectorState.h"

// The sums are done in single-precision floats: every product (weight < 2^17 times a byte) and
// every partial sum (at most 255 * 65,636 + 32,768 < 2^24) is an integer that a float holds
// exactly, so the result is bit for bit that of integer arithmetic, with wider vectors.

namespace {

constexpr int32_t kBlock = 64;        // outputs kept in registers while the taps run
constexpr int32_t kStripFloats = 256;  // bytes of a column strip in the vertical pass

inline uint8_t FixedToByte(float acc) {
  const int32_t v = static_cast<int32_t>(acc) >> 16;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// out[j] = (32768 + sum over k of w[k] * src[j + k * stride]) >> 16 for j < n.
__attribute__((target_clones("avx2", "default"))) void Convolve(const float* src, int32_t stride, const float* w, int32_t taps, uint8_t* out, int32_t n) {
  int32_t j0 = 0;
  for (; j0 + kBlock <= n; j0 += kBlock) {
    float acc[kBlock];
    for (int32_t j = 0; j < kBlock; ++j) acc[j] = 32768.0f;
    for (int32_t k = 0; k < taps; ++k) {
      const float wk = w[k];
      const float* s = src + j0 + static_cast<ptrdiff_t>(k) * stride;
      for (int32_t j = 0; j < kBlock; ++j) acc[j] += wk * s[j];
    }
    for (int32_t j = 0; j < kBlock; ++j) out[j0 + j] = FixedToByte(acc[j]);
  }
  for (int32_t j = j0; j < n; ++j) {
    float acc = 32768.0f;
    for (int32_t k = 0; k < taps; ++k) acc += w[k] * src[j + static_cast<ptrdiff_t>(k) * stride];
    out[j] = FixedToByte(acc);
  }
}

// The same for a symmetric kernel, w[0 .. r] its first half and centre: mirrored taps are added
// before their one product. Every pair sum times its weight is still an integer below 2^24, so
// the result is that of Convolve bit for bit, with about half the products.
__attribute__((target_clones("avx2", "default"))) void ConvolveSymmetric(const float* src, int32_t stride,
                                                                         const float* w, int32_t r, uint8_t* out,
                                                                         int32_t n) {
  int32_t j0 = 0;
  const ptrdiff_t centre = static_cast<ptrdiff_t>(r) * stride;
  for (; j0 + kBlock <= n; j0 += kBlock) {
    float acc[kBlock];
    const float wc = w[r];
    for (int32_t j = 0; j < kBlock; ++j) acc[j] = 32768.0f + wc * src[j0 + j + centre];
    for (int32_t k = 0; k < r; ++k) {
      const float wk = w[k];
      const float* a = src + j0 + static_cast<ptrdiff_t>(k) * stride;
      const float* b = src + j0 + static_cast<ptrdiff_t>(2 * r - k) * stride;
      for (int32_t j = 0; j < kBlock; ++j) acc[j] += wk * (a[j] + b[j]);
    }
    for (int32_t j = 0; j < kBlock; ++j) out[j0 + j] = FixedToByte(acc[j]);
  }
  for (int32_t j = j0; j < n; ++j) {
    float acc = 32768.0f + w[r] * src[j + centre];
    for (int32_t k = 0; k < r; ++k)
      acc += w[k] * (src[j + static_cast<ptrdiff_t>(k) * stride] + src[j + static_cast<ptrdiff_t>(2 * r - k) * stride]);
    out[j] = FixedToByte(acc);
  }
}

// Whether the mirrored sums keep every value exact: weights symmetric and not negative, a pair
// sum (at most 510) times its weight and the whole sum below 2^24.
bool PairsExact(const std::vector<int32_t>& Weights) {
  const size_t n = Weights.size();
  int64_t total = 0;
  for (size_t k = 0; k < n; ++k) {
    if (Weights[k] < 0 || Weights[k] != Weights[n - 1 - k] || int64_t{Weights[k]} * 510 >= (1 << 24)) return false;
    total += Weights[k];
  }
  return total * 255 + 32768 < (1 << 24);
}

}  // namespace

void MakeGaussianKernel(double radius, TGaussianKernel& Kernel) {
  double sum = 0.0;
  for (int32_t i = -100; i <= 100; ++i) {
    const double t = i / radius;
    Kernel.g[i + 100] = std::exp(-(t * t) / 1.5);
    sum += Kernel.g[i + 100];
  }
  for (int32_t i = 0; i < 201; ++i)
    Kernel.w[i] = static_cast<int32_t>(std::nearbyint(Kernel.g[i] * 65536.0 / sum));
  int32_t r = 100;
  while (r > 1 && Kernel.w[100 + r] == 0 && Kernel.w[100 - r] == 0) --r;
  Kernel.r = static_cast<uint8_t>(r);
}

void GaussianBlurBitmap(TBitmap& bitmap, double radius) {
  if (!(radius > 0.0)) return;
  const TPixelFormat pf = bitmap.PixelFormat();
  if (pf != pf8bit && pf != pf24bit) return;
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  if (W == 0 || H == 0) return;

  TGaussianKernel kernel;
  MakeGaussianKernel(radius, kernel);
  const int32_t r = kernel.r;
  std::vector<int32_t> w(static_cast<size_t>(2 * r + 1));
  for (int32_t k = -r; k <= r; ++k) w[static_cast<size_t>(k + r)] = kernel.w[100 + k];
  SeparableConvolveInPlace(bitmap.Bits(), bitmap.RowBytes(), W, H, pf == pf24bit ? 3 : 1, w);
}

void SeparableConvolveInPlace(uint8_t* Bits, ptrdiff_t Stride, int32_t W, int32_t H, int32_t BytesPerPixel,
                              const std::vector<int32_t>& Weights) {
  if (!Bits || W <= 0 || H <= 0 || BytesPerPixel < 1 || Weights.empty() || Weights.size() % 2 == 0) return;
  ClearUpperVectorState();
  const int32_t taps = static_cast<int32_t>(Weights.size());
  const int32_t r = taps / 2;
  std::vector<float> w(Weights.begin(), Weights.end());
  const bool paired = PairsExact(Weights);
  auto Run = [&](const float* src, int32_t stride, uint8_t* out, int32_t n) {
    if (paired) ConvolveSymmetric(src, stride, w.data(), r, out, n);
    else Convolve(src, stride, w.data(), taps, out, n);
  };

  const int32_t c = BytesPerPixel;
  const int32_t rowElems = W * c;
  auto Row = [&](int32_t y) { return Bits + static_cast<ptrdiff_t>(y) * Stride; };
  // Work per chunk large enough to be worth a thread.
  const int64_t workPerRow = static_cast<int64_t>(rowElems) * taps;
  const int32_t minRows = static_cast<int32_t>(std::max<int64_t>(1, 4'000'000 / std::max<int64_t>(1, workPerRow)));

  // Rows: each row, edges extended by r pixels, into a float buffer, then back in place.
  ParallelRows(H, minRows, [&](int32_t y0, int32_t y1) {
    std::vector<float> pad(static_cast<size_t>(W + 2 * r) * c);
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* row = Row(y);
      float* p = pad.data();
      for (int32_t x = -r; x < W + r; ++x) {
        const uint8_t* s = row + static_cast<ptrdiff_t>(std::clamp(x, 0, W - 1)) * c;
        for (int32_t ch = 0; ch < c; ++ch) *p++ = s[ch];
      }
      Run(pad.data(), c, row, rowElems);
    }
  });

  // Columns, in strips of up to kStripFloats bytes: gather the strip with its edges extended,
  // then convolve down it and scatter the results back.
  const int32_t strips = (rowElems + kStripFloats - 1) / kStripFloats;
  const int32_t minStrips = static_cast<int32_t>(
      std::max<int64_t>(1, 4'000'000 / std::max<int64_t>(1, static_cast<int64_t>(H) * kStripFloats * taps)));
  ParallelRows(strips, minStrips, [&](int32_t s0, int32_t s1) {
    std::vector<float> strip(static_cast<size_t>(H + 2 * r) * kStripFloats);
    for (int32_t s = s0; s < s1; ++s) {
      const int32_t x0 = s * kStripFloats;
      const int32_t sw = std::min(kStripFloats, rowElems - x0);
      for (int32_t yy = -r; yy < H + r; ++yy) {
        const uint8_t* src = Row(std::clamp(yy, 0, H - 1)) + x0;
        float* d = strip.data() + static_cast<size_t>(yy + r) * kStripFloats;
        for (int32_t j = 0; j < sw; ++j) d[j] = src[j];
      }
      for (int32_t y = 0; y < H; ++y)
        Run(strip.data() + static_cast<size_t>(y) * kStripFloats, kStripFloats, Row(y) + x0, sw);
    }
  });
}
