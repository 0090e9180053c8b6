/*
 * Finds edges and adjusts tone, mostly by comparing a picture with a blurred version of itself or
 * of its brightness. The edge detector, contrast mask and unsharp mask finish their blur before
 * the main pass, so that pass reads a complete buffer and can split its rows among parallel calls.
 * Brightness and contrast need no neighbours and go through a table of 256 entries. The tonal
 * filters write over their picture or a copy of the input, so bytes they skip keep their value.
 */
#include "EdgeToneFilters.h"

#include <array>
#include <cmath>
#include <vector>

#include "GaussianFilter.h"
#include "imaging/core/ParallelRows.h"

void FLT_CannyEdgeDetector(const TFilterImage& In, const TFilterImage& Out, double Sigma, double Low, double High) {
  if (In.Empty() || In.BytesPerPixel != 1 || Out.BytesPerPixel != 1) return;
  const int32_t W = In.Width, H = In.Height;
  std::vector<uint8_t> smooth(static_cast<size_t>(W) * H);
  const TFilterImage S{smooth.data(), W, H, 1, W};
  FLT_GaussianBlurImage(In, S, Sigma, 1);
  // Coordinates outside the picture read the nearest border pixel, so the gradient needs no
  // special case at the rims.
  auto at = [&](int32_t x, int32_t y) -> int32_t {
    return smooth[static_cast<size_t>(std::clamp(y, 0, H - 1)) * W + static_cast<size_t>(std::clamp(x, 0, W - 1))];
  };
  std::vector<float> mag(static_cast<size_t>(W) * H);
  std::vector<uint8_t> dir(static_cast<size_t>(W) * H);
  ParallelRows(H, 16, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const int32_t gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                           2 * at(x - 1, y) - at(x - 1, y + 1);
        const int32_t gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                           2 * at(x, y - 1) - at(x + 1, y - 1);
        const size_t i = static_cast<size_t>(y) * W + x;
        // Each gradient part stays within 4 * 255 = 1020, so the sum of squares fits an int32_t
        // and is exact as a float.
        mag[i] = std::sqrt(static_cast<float>(gx * gx + gy * gy));
        // 0: across columns, 1: the 45 degree diagonal (x and y grow together), 2: across rows, 3: the other diagonal.
        const double a = std::atan2(static_cast<double>(gy), static_cast<double>(gx));
        // Opposite gradients share a sector because thinning looks both ways: straight up (-pi/2)
        // rounds to -2 and becomes 2, the same as straight down. The result indexes kStep.
        int32_t sector = static_cast<int32_t>(std::nearbyint(a / (M_PI / 4))) % 4;
        if (sector < 0) sector += 4;
        dir[i] = static_cast<uint8_t>(sector);
      }
  });
  float peak = 0;
  for (float m : mag) peak = std::max(peak, m);
  // Cleared before the test for a peak, so a flat picture yields all zeros instead of leaving Out
  // unset.
  for (int32_t y = 0; y < H; ++y) std::fill_n(Out.Row(y), W, uint8_t{0});
  if (!(peak > 0)) return;
  double lo = std::max(0.0, Low), hi = std::max(0.0, High);
  if (lo > hi) std::swap(lo, hi);
  // The thresholds are relative to this picture: with a peak of 800, Low 0.1 and High 0.3 become
  // 80 and 240. A High above 1 therefore finds no edges.
  const float tHigh = static_cast<float>(hi * peak), tLow = static_cast<float>(lo * peak);
  // Outside the picture the gradient counts as 0, so border pixels can still be maxima.
  auto M = [&](int32_t x, int32_t y) -> float {
    if (x < 0 || y < 0 || x >= W || y >= H) return 0.0f;
    return mag[static_cast<size_t>(y) * W + x];
  };
  // 0 none, 1 candidate (a thin maximum at or above Low), 2 edge.
  std::vector<uint8_t> state(static_cast<size_t>(W) * H, 0);
  // Step across the edge for each sector in dir; the order must match the sector numbers.
  static constexpr std::array<std::array<int32_t, 2>, 4> kStep{{{1, 0}, {1, 1}, {0, 1}, {-1, 1}}};
  std::vector<int32_t> stack;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      const float m = mag[i];
      // The test for 0 matters when Low is 0, where tLow alone would let flat pixels through.
      if (m <= 0 || m < tLow) continue;
      const auto& s = kStep[dir[i]];
      // Strictly above one neighbour, not below the other: a ridge two pixels wide keeps one.
      if (!(m > M(x - s[0], y - s[1]) && m >= M(x + s[0], y + s[1]))) continue;
      state[i] = 1;
      if (m >= tHigh) {
        state[i] = 2;
        stack.push_back(static_cast<int32_t>(i));
      }
    }
  // Growth starts only after the scan has marked every candidate; earlier, neighbours further on
  // would still be 0 and be missed. A pixel becomes 2 as it is pushed, so it enters the stack once
  // and the loop ends.
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    const int32_t x = i % W, y = i / W;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
        const size_t j = static_cast<size_t>(ny) * W + nx;
        if (state[j] == 1) {
          state[j] = 2;
          stack.push_back(static_cast<int32_t>(j));
        }
      }
  }
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* d = Out.Row(y);
    for (int32_t x = 0; x < W; ++x) d[x] = state[static_cast<size_t>(y) * W + x] == 2 ? 255 : 0;
  }
}

void FLT_ContrastMaskImage(const TFilterImage& Img, uint32_t BlendMode, double Sigma) {
  if (Img.Empty()) return;
  const int32_t W = Img.Width, H = Img.Height, b = Img.BytesPerPixel;
  const int32_t nc = std::min(b, 3);
  std::vector<uint8_t> mask(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* s = Img.Row(y);
    for (int32_t x = 0; x < W; ++x, s += b)
      mask[static_cast<size_t>(y) * W + x] =
          static_cast<uint8_t>(255 - (nc == 1 ? s[0] : (s[0] * 114 + s[1] * 587 + s[2] * 299 + 500) / 1000));
  }
  const TFilterImage M{mask.data(), W, H, 1, W};
  // Blurred in place, and finished before the picture is changed, so the mask reflects the
  // original brightness throughout.
  FLT_GaussianBlurImage(M, M, std::max(1.0, Sigma), 1);
  const bool overlay = BlendMode == 0;
  // Blend of base a under layer m, both 0..255.
  auto blend = [&](int32_t a, int32_t m) -> uint8_t {
    // A mask of one half leaves the base as it is in both modes. As overlay, a shadow of 64 under
    // a mask of 191 rises to 96, and a highlight of 191 under a mask of 64 falls to 159.
    const double A = a / 255.0, L = m / 255.0;
    double r;
    if (overlay) r = A < 0.5 ? 2 * A * L : 1 - 2 * (1 - A) * (1 - L);
    else r = L < 0.5 ? A - (1 - 2 * L) * A * (1 - A) : A + (2 * L - 1) * ((A < 0.25 ? ((16 * A - 12) * A + 4) * A : std::sqrt(A)) - A);
    return FLT_ClampRound(r * 255.0);
  };
  ParallelRows(H, 16, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* d = Img.Row(y);
      for (int32_t x = 0; x < W; ++x)
        for (int32_t c = 0; c < nc; ++c) d[x * b + c] = blend(d[x * b + c], mask[static_cast<size_t>(y) * W + x]);
    }
  });
}

void FLT_AdjustBrightnessContrast(const TFilterImage& Img, double Brightness, double Contrast, double CurvePower) {
  if (Img.Empty()) return;
  std::array<uint8_t, 256> lut{};
  // The exponent changes sign at CurvePower 1.5: there Contrast has no effect, and above it a
  // positive Contrast flattens the curve.
  const double p = std::exp(Contrast * (1.5 - CurvePower));
  for (int32_t i = 0; i < 256; ++i) {
    // Clamping before the curve keeps the bases given to pow within 0..1; a negative base with a
    // fractional power would give NaN.
    const double v = std::clamp(i / 255.0 + Brightness, 0.0, 1.0);
    // The halves mirror each other and meet at 0.5. With p = 2, 0.25 goes to 0.125 and 0.75 to
    // 0.875, so entry 64 becomes 32 when Brightness is 0.
    const double s = v < 0.5 ? 0.5 * std::pow(2 * v, p) : 1 - 0.5 * std::pow(2 * (1 - v), p);
    lut[static_cast<size_t>(i)] = FLT_ClampRound(s * 255.0);
  }
  const int32_t b = Img.BytesPerPixel, nc = std::min(b, 3);
  for (int32_t y = 0; y < Img.Height; ++y) {
    uint8_t* d = Img.Row(y);
    for (int32_t x = 0; x < Img.Width; ++x)
      for (int32_t c = 0; c < nc; ++c) d[x * b + c] = lut[d[x * b + c]];
  }
}

void FLT_AdaptiveUnsharpMask(const TFilterImage& In, const TFilterImage& Out, uint32_t Threshold, double Amount,
                             uint32_t Mode, uint32_t ChannelMask) {
  if (In.Empty()) return;
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
  const size_t rowBytes = static_cast<size_t>(W) * b;
  std::vector<uint8_t> blurred(rowBytes * H);
  const TFilterImage B{blurred.data(), W, H, b, static_cast<ptrdiff_t>(rowBytes)};
  FLT_GaussianBlurImage(In, B, Mode == 1 ? 2.0 : 1.0, 15);
  FLT_CopyImage(In, Out);
  // The mask 0 the bridge passes means every colour channel.
  uint32_t bytes = FLT_ByteMask(b, ChannelMask);
  // This also catches masks that name only channels the picture lacks, such as alpha alone on
  // 24-bit pixels.
  if (bytes == 0) bytes = b == 1 ? 1u : 7u;
  const int32_t t = static_cast<int32_t>(std::min<uint32_t>(Threshold, 255));
  ParallelRows(H, 16, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* s = In.Row(y);
      const uint8_t* m = B.Row(y);
      uint8_t* d = Out.Row(y);
      for (int32_t i = 0; i < W * b; ++i) {
        if (!(bytes & (1u << (i % b)))) continue;
        const int32_t diff = s[i] - m[i];
        const int32_t over = std::abs(diff) - t;
        if (over <= 0) continue;
        // With t = 10 a difference of 15 is 5 over and gets 5/11 of Amount; the full Amount is
        // reached at 21. The + 1 avoids dividing by zero at Threshold 0, where each nonzero
        // difference gets the full Amount.
        const double fade = std::min(1.0, over / static_cast<double>(t + 1));
        // diff keeps its sign, so pixels brighter than their surroundings rise and darker ones
        // fall when Amount is positive.
        d[i] = FLT_ClampRound(s[i] + Amount * diff * fade);
      }
    }
  });
}
