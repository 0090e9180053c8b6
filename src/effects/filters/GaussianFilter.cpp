/*
 * Blurs a picture with integer Gaussian weights while keeping the bytes of channels outside the
 * mask. The blur copies the input to the output, convolves the output in place over all channels,
 * then puts the unmasked bytes back from the input, which must therefore still be intact at that
 * point. When both views share one picture and some channels are kept, a temporary copy stands in
 * for the input.
 */
#include "GaussianFilter.h"

#include <cmath>
#include <cstring>

#include "imaging/core/GaussianBlur.h"

void FLT_CopyImage(const TFilterImage& In, const TFilterImage& Out) {
  if (In.Bits == Out.Bits) return;
  // Only the pixel bytes of a row are copied, so the two strides may differ.
  const size_t n = static_cast<size_t>(In.Width) * static_cast<size_t>(In.BytesPerPixel);
  for (int32_t y = 0; y < In.Height; ++y) std::memcpy(Out.Row(y), In.Row(y), n);
}

void FLT_RestoreUnmasked(const TFilterImage& In, const TFilterImage& Out, uint32_t ByteMask) {
  const int32_t b = In.BytesPerPixel;
  // With 3 bytes per pixel the full mask is (1 << 3) - 1 = 7: every byte was filtered and nothing
  // needs restoring.
  if (In.Bits == Out.Bits || ByteMask == (1u << b) - 1u) return;
  for (int32_t y = 0; y < In.Height; ++y) {
    const uint8_t* s = In.Row(y);
    uint8_t* d = Out.Row(y);
    for (int32_t x = 0; x < In.Width; ++x, s += b, d += b)
      for (int32_t c = 0; c < b; ++c)
        if (!(ByteMask & (1u << c))) d[c] = s[c];
  }
}

std::vector<int32_t> FLT_GaussianWeights(double Sigma) {
  if (!(Sigma > 0.0)) return {65536};
  // Far enough out that the tails round to 0 at 1/65536.
  const int32_t reach = static_cast<int32_t>(std::ceil(Sigma * 4.5)) + 1;
  std::vector<double> g(static_cast<size_t>(2 * reach + 1));
  double sum = 0;
  for (int32_t i = -reach; i <= reach; ++i) {
    g[static_cast<size_t>(i + reach)] = std::exp(-(static_cast<double>(i) * i) / (2.0 * Sigma * Sigma));
    sum += g[static_cast<size_t>(i + reach)];
  }
  // For Sigma 1 the reach is 6. The weight at distance 5 is about 0.1 and rounds to 0, the one at
  // 4 is about 8.8, so r ends at 4 and nine weights remain.
  int32_t r = reach;
  while (r > 0 && std::nearbyint(g[static_cast<size_t>(reach + r)] * 65536.0 / sum) == 0) --r;
  std::vector<int32_t> w(static_cast<size_t>(2 * r + 1));
  int64_t total = 0;
  for (int32_t i = -r; i <= r; ++i) {
    w[static_cast<size_t>(i + r)] = static_cast<int32_t>(std::nearbyint(g[static_cast<size_t>(i + reach)] * 65536.0 / sum));
    total += w[static_cast<size_t>(i + r)];
  }
  // The centre takes up the rounding so a flat picture stays exactly flat.
  w[static_cast<size_t>(r)] += static_cast<int32_t>(65536 - total);
  return w;
}

void FLT_GaussianBlurImage(const TFilterImage& In, const TFilterImage& Out, double Sigma, uint32_t ChannelMask) {
  if (In.Empty()) return;
  const uint32_t bytes = FLT_ByteMask(In.BytesPerPixel, ChannelMask);
  if (In.Bits == Out.Bits && bytes != (1u << In.BytesPerPixel) - 1u) {
    // One picture and some channels kept: keep them from a copy.
    const size_t rowBytes = static_cast<size_t>(In.Width) * In.BytesPerPixel;
    std::vector<uint8_t> keep(rowBytes * In.Height);
    const TFilterImage K{keep.data(), In.Width, In.Height, In.BytesPerPixel, static_cast<ptrdiff_t>(rowBytes)};
    FLT_CopyImage(In, K);
    FLT_GaussianBlurImage(K, Out, Sigma, ChannelMask);
    return;
  }
  FLT_CopyImage(In, Out);
  if (bytes == 0 || !(Sigma > 0.0)) return;
  SeparableConvolveInPlace(Out.Bits, Out.Stride, Out.Width, Out.Height, Out.BytesPerPixel, FLT_GaussianWeights(Sigma));
  FLT_RestoreUnmasked(In, Out, bytes);
}
