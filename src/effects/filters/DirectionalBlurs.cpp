#include "DirectionalBlurs.h"

#include <cmath>
#include <utility>
#include <vector>

#include "imaging/core/ParallelRows.h"

namespace {

// A sample's column or row: a whole pixel and the offset from it, split so that the pixel read
// and the weights do not depend on where the picture's corner lies (a part of a picture samples
// as the whole does); edges extended.
inline void SplitSample(int32_t Base, double Offset, int32_t Size, int32_t& I, double& A) {
  // The floor without a library call (offsets stay far within 64 bits).
  double f = static_cast<double>(static_cast<int64_t>(Offset));
  if (f > Offset) f -= 1;
  const double i = Base + f;
  if (i < 0) {
    I = 0;
    A = 0;
  } else if (i >= Size - 1) {
    I = Size - 1;
    A = 0;
  } else {
    I = static_cast<int32_t>(i);
    A = Offset - f;
  }
}

// Adds w times the bilinear sample at (Bx + Ox, By + Oy) to acc.
inline void AddSample(const TFilterImage& In, int32_t Bx, double Ox, int32_t By, double Oy, double w, double* acc) {
  int32_t x0, y0;
  double ax, ay;
  SplitSample(Bx, Ox, In.Width, x0, ax);
  SplitSample(By, Oy, In.Height, y0, ay);
  const int32_t x1 = std::min(x0 + 1, In.Width - 1), y1 = std::min(y0 + 1, In.Height - 1);
  const int32_t b = In.BytesPerPixel;
  const uint8_t* r0 = In.Row(y0);
  const uint8_t* r1 = In.Row(y1);
  const double w00 = w * (1 - ax) * (1 - ay), w10 = w * ax * (1 - ay), w01 = w * (1 - ax) * ay, w11 = w * ax * ay;
  if (b == 3) {  // the common case unrolled; the same sums
    const uint8_t *a0 = r0 + x0 * 3, *a1 = r0 + x1 * 3, *c0 = r1 + x0 * 3, *c1 = r1 + x1 * 3;
    acc[0] += w00 * a0[0] + w10 * a1[0] + w01 * c0[0] + w11 * c1[0];
    acc[1] += w00 * a0[1] + w10 * a1[1] + w01 * c0[1] + w11 * c1[1];
    acc[2] += w00 * a0[2] + w10 * a1[2] + w01 * c0[2] + w11 * c1[2];
    return;
  }
  for (int32_t c = 0; c < b; ++c)
    acc[c] += w00 * r0[x0 * b + c] + w10 * r0[x1 * b + c] + w01 * r1[x0 * b + c] + w11 * r1[x1 * b + c];
}

// Runs Sample(x, y, acc) -> total weight for every pixel (of the window Only {x1, y1, x2, y2}
// when given) and stores the normalised result in the masked bytes.
template <typename TSample>
void ForEachPixel(const TFilterImage& In, const TFilterImage& Out, uint32_t bytes, const TSample& Sample,
                  const int32_t* Only = nullptr) {
  const int32_t b = In.BytesPerPixel;
  const int32_t ox1 = Only ? std::clamp(Only[0], 0, In.Width) : 0, oy1 = Only ? std::clamp(Only[1], 0, In.Height) : 0;
  const int32_t ox2 = Only ? std::clamp(Only[2], ox1, In.Width) : In.Width;
  const int32_t oy2 = Only ? std::clamp(Only[3], oy1, In.Height) : In.Height;
  ParallelRows(oy2 - oy1, 8, [&](int32_t r0, int32_t r1) {
    for (int32_t y = oy1 + r0; y < oy1 + r1; ++y) {
      uint8_t* d = Out.Row(y);
      for (int32_t x = ox1; x < ox2; ++x) {
        double acc[4] = {0, 0, 0, 0};
        const double w = Sample(x, y, acc);
        if (!(w > 0)) continue;
        for (int32_t c = 0; c < b; ++c)
          if (bytes & (1u << c)) d[x * b + c] = FLT_ClampRound(acc[c] / w);
      }
    }
  });
}

}  // namespace

void FLT_ZoomBlur(const TFilterImage& In, const TFilterImage& Out, double Amount, int32_t Center_X,
                  int32_t Center_Y, uint32_t ChannelMask) {
  if (In.Empty()) return;
  FLT_CopyImage(In, Out);
  const uint32_t bytes = FLT_ByteMask(In.BytesPerPixel, ChannelMask);
  const double amt = std::min(1.0, Amount);
  if (bytes == 0 || !(amt > 0)) return;
  ForEachPixel(In, Out, bytes, [&](int32_t x, int32_t y, double* acc) {
    const double vx = (Center_X - x) * amt * 0.5, vy = (Center_Y - y) * amt * 0.5;
    const int32_t n = std::clamp(static_cast<int32_t>(std::ceil(std::hypot(vx, vy))) + 1, 1, 128);
    for (int32_t i = 0; i < n; ++i) {
      const double t = n == 1 ? 0.0 : static_cast<double>(i) / (n - 1);
      AddSample(In, x, vx * t, y, vy * t, 1.0, acc);
    }
    return static_cast<double>(n);
  });
}

void FLT_RadialBlur(const TFilterImage& In, const TFilterImage& Out, double Angle, double Quality, int32_t Center_X,
                    int32_t Center_Y, uint32_t ChannelMask, const int32_t* Only) {
  if (In.Empty()) return;
  FLT_CopyImage(In, Out);
  const uint32_t bytes = FLT_ByteMask(In.BytesPerPixel, ChannelMask);
  const double arc = std::abs(Angle);
  if (bytes == 0 || !(arc > 0)) return;
  const double density = 0.25 + std::clamp(Quality, 0.0, 1.0) * 3.75;
  // The turns of a pixel's samples depend only on how many it takes: their cosines and sines are
  // worked out once per count (the same values a pixel would work out, so the same picture).
  constexpr int32_t kMaxSamples = 256;
  std::vector<std::vector<std::pair<double, double>>> turns(kMaxSamples + 1);
  for (int32_t n = 2; n <= kMaxSamples; ++n) {
    auto& t = turns[static_cast<size_t>(n)];
    t.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const double a = arc * (static_cast<double>(i) / (n - 1) - 0.5);
      t[static_cast<size_t>(i)] = {std::cos(a), std::sin(a)};
    }
  }
  ForEachPixel(In, Out, bytes, [&](int32_t x, int32_t y, double* acc) {
    const double dx = x - Center_X, dy = y - Center_Y;
    const double radius = std::hypot(dx, dy);
    const int32_t n = std::clamp(static_cast<int32_t>(std::ceil(radius * arc * density)) + 1, 2, kMaxSamples);
    for (const auto& [ca, sa] : turns[static_cast<size_t>(n)])
      AddSample(In, Center_X, dx * ca - dy * sa, Center_Y, dx * sa + dy * ca, 1.0, acc);
    return static_cast<double>(n);
  }, Only);
}

void FLT_MotionBlur(const TFilterImage& In, const TFilterImage& Out, double Angle, double Sigma, uint32_t ChannelMask) {
  if (In.Empty()) return;
  FLT_CopyImage(In, Out);
  const uint32_t bytes = FLT_ByteMask(In.BytesPerPixel, ChannelMask);
  if (bytes == 0 || !(Sigma > 0)) return;
  const int32_t reach = std::min(static_cast<int32_t>(std::ceil(3 * Sigma)), 600);
  std::vector<double> w(static_cast<size_t>(2 * reach + 1));
  for (int32_t i = -reach; i <= reach; ++i) w[static_cast<size_t>(i + reach)] = std::exp(-(i * i) / (2 * Sigma * Sigma));
  // Counter-clockwise on screen: rows grow downwards.
  const double ux = std::cos(Angle), uy = -std::sin(Angle);
  ForEachPixel(In, Out, bytes, [&](int32_t x, int32_t y, double* acc) {
    double total = 0;
    for (int32_t i = -reach; i <= reach; ++i) {
      AddSample(In, x, ux * i, y, uy * i, w[static_cast<size_t>(i + reach)], acc);
      total += w[static_cast<size_t>(i + reach)];
    }
    return total;
  });
}
