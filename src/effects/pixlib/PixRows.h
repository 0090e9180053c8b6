// Row access, rectangle limits and the legacy blend shared by the effects library's methods.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "effects/pixlib.h"
#include "imaging/core/ParallelRows.h"

namespace pixrows {

// Round, halves to even. Results are limited to +-2^30 (a not-a-number gives 0), so that a
// caller's extreme amount never overflows the integer arithmetic that follows.
inline int32_t Rnd(double v) {
  constexpr double kLimit = 1073741824.0;
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, -kLimit, kLimit)));
}
// The transparency 100 - amount of a strength, limited like Rnd.
inline int32_t Trans100(int32_t amount) {
  return static_cast<int32_t>(std::clamp<int64_t>(100 - int64_t(amount), -1073741824, 1073741824));
}
inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline uint8_t Byte(int32_t v) { return static_cast<uint8_t>(Clamp255(v)); }
// A 0..1 value written back as a level.
inline uint8_t Unit(double v) { return static_cast<uint8_t>(Rnd(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Round(0.3 R + 0.6 G + 0.1 B), halves to even, computed exactly.
inline int32_t Luminance(int32_t R, int32_t G, int32_t B) {
  const int32_t v = 3 * R + 6 * G + B;
  int32_t q = v / 10;
  const int32_t r = v % 10;
  if (r > 5 || (r == 5 && (q & 1))) ++q;
  return q;
}

inline uint8_t* Row(TBitmap& b, int32_t y) { return static_cast<uint8_t*>(b.ScanLine(y)); }
inline const uint8_t* Row(const TBitmap& b, int32_t y) { return static_cast<const uint8_t*>(b.ScanLine(y)); }

// The rectangle (right and bottom excluded) limited to the bitmap; false when the bitmap is not
// 24-bit or nothing is left.
inline bool Clip24(const TBitmap& b, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (b.PixelFormat() != pf24bit || b.Empty()) return false;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, b.Width());
  y2 = std::min(y2, b.Height());
  return x1 < x2 && y1 < y2;
}

// Proc(y) for rows y1 .. y2 - 1, spread over the cores when Parallel (Proc then touches its row
// only and draws no random numbers).
template <typename TProc>
void ForRows(int32_t y1, int32_t y2, bool Parallel, const TProc& Proc) {
  if (y2 <= y1) return;
  if (!Parallel) {
    for (int32_t y = y1; y < y2; ++y) Proc(y);
    return;
  }
  ParallelRows(y2 - y1, 16, [&](int32_t first, int32_t last) {
    for (int32_t i = first; i < last; ++i) Proc(y1 + i);
  });
}

// Proc(p) for every pixel p (B, G, R) of the limited rectangle of a 24-bit bitmap; pixels are
// independent, so the rows run in parallel for large rectangles.
template <typename TProc>
void ForPixels(TBitmap& b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TProc& Proc) {
  if (!Clip24(b, x1, y1, x2, y2)) return;
  const bool parallel = int64_t(x2 - x1) * (y2 - y1) >= 65536;
  ForRows(y1, y2, parallel, [&](int32_t y) {
    uint8_t* p = Row(b, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) Proc(p);
  });
  b.Changed();
}

// Opacity of a legacy transparency: Round((100 - trans) * 2.55) computed exactly, limited to 0..255.
inline int32_t LegacyOpacity(int32_t trans) {
  const int64_t v = int64_t(100 - static_cast<int64_t>(trans)) * 255;
  if (v <= 0) return 0;
  int64_t q = v / 100;
  const int64_t r = v % 100;
  if (r > 50 || (r == 50 && (q & 1))) ++q;
  return static_cast<int32_t>(std::min<int64_t>(q, 255));
}

// Modes whose result for a channel depends on that channel of the two colours only.
inline bool ChannelWise(int32_t mode) {
  return (mode >= 0 && mode <= 4) || mode == 6 || (mode >= 9 && mode <= 21);
}

// One legacy mode at one transparency, many pixels: channel-wise modes are served from a table
// built per call from the engine's own results, so the values stay the engine's.
class TLegacyBlend {
public:
  TLegacyBlend(const TBlendingEngine& Engine, int32_t Mode, int32_t Trans, int64_t Pixels)
      : fEngine(Engine), fMode(Mode), fOpacity(LegacyOpacity(Trans)) {
    if (ChannelWise(Mode) && Pixels >= 32768) {
      fTable = std::make_unique<uint8_t[]>(65536);
      for (int32_t bg = 0; bg < 256; ++bg)
        for (int32_t fg = 0; fg < 256; ++fg) {
          uint8_t r, g, b;
          const auto F = static_cast<uint8_t>(fg), B = static_cast<uint8_t>(bg);
          fEngine.BlendPixels(fMode, fOpacity, F, F, F, B, B, B, r, g, b, 127);
          fTable[static_cast<size_t>(bg * 256 + fg)] = r;
        }
    }
  }
  // Whether the mode draws random numbers (the rows must then run in order).
  bool Random() const { return fMode == 30; }
  // Blends the foreground (r, g, b) over the pixel p (B, G, R), in place.
  void Over(int32_t r, int32_t g, int32_t b, uint8_t* p) const {
    if (fTable) {
      p[0] = fTable[static_cast<size_t>(p[0] * 256 + Byte(b))];
      p[1] = fTable[static_cast<size_t>(p[1] * 256 + Byte(g))];
      p[2] = fTable[static_cast<size_t>(p[2] * 256 + Byte(r))];
      return;
    }
    uint8_t R, G, B;
    fEngine.BlendPixels(fMode, fOpacity, Byte(r), Byte(g), Byte(b), p[2], p[1], p[0], R, G, B, 127);
    p[0] = B;
    p[1] = G;
    p[2] = R;
  }

private:
  const TBlendingEngine& fEngine;
  int32_t fMode;
  int32_t fOpacity;
  std::unique_ptr<uint8_t[]> fTable;
};

// One legacy blend of the foreground (r, g, b) over the pixel p (B, G, R), in place.
inline void LegacyOver(const TBlendingEngine& Engine, int32_t Mode, int32_t Trans, int32_t r, int32_t g, int32_t b,
                       uint8_t* p) {
  uint8_t R, G, B;
  Engine.BlendPixels(Mode, LegacyOpacity(Trans), Byte(r), Byte(g), Byte(b), p[2], p[1], p[0], R, G, B, 127);
  p[0] = B;
  p[1] = G;
  p[2] = R;
}

}  // namespace pixrows
