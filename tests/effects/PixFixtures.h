// Small 24-bit pictures with known pixels for the effects library's tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/Graphics.h"

namespace pixtest {

using TRgb = std::array<int32_t, 3>;  // R, G, B

// A W x H 24-bit picture whose pixel (x, y) is Colour(x, y).
inline void Make(TBitmap& b, int32_t W, int32_t H, const std::function<TRgb(int32_t, int32_t)>& Colour) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < W; ++x, p += 3) {
      const TRgb c = Colour(x, y);
      p[0] = static_cast<uint8_t>(c[2]);
      p[1] = static_cast<uint8_t>(c[1]);
      p[2] = static_cast<uint8_t>(c[0]);
    }
  }
}

inline void Flat(TBitmap& b, int32_t W, int32_t H, TRgb c) {
  Make(b, W, H, [c](int32_t, int32_t) { return c; });
}

// A varied picture: every pixel a different mix, greys included on the diagonal.
inline void Varied(TBitmap& b, int32_t W = 9, int32_t H = 7) {
  Make(b, W, H, [](int32_t x, int32_t y) {
    if (x == y) return TRgb{x * 30 % 256, x * 30 % 256, x * 30 % 256};
    return TRgb{(x * 37 + y * 11) % 256, (x * 13 + y * 53 + 40) % 256, (x * 71 + y * 29 + 90) % 256};
  });
}

inline TRgb Px(const TBitmap& b, int32_t x, int32_t y) {
  const auto* p = static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * x;
  return TRgb{p[2], p[1], p[0]};
}

inline bool Same(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (Px(a, x, y) != Px(b, x, y)) return false;
  return true;
}

inline void Copy(const TBitmap& from, TBitmap& to) {
  Make(to, from.Width(), from.Height(), [&from](int32_t x, int32_t y) { return Px(from, x, y); });
}

}  // namespace pixtest
