// Pictures and layer stacks the benchmarks share.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/Graphics.h"

namespace bench {

// Every byte of the bitmap's rows from a fixed-seed generator, so each run works on the same
// picture.
inline void Noise(TBitmap& b, uint32_t seed) {
  const int32_t n = b.RowBytes();
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
}

// A binary PPM (P6, maximum 255) into a 24-bit bitmap; false when it is not one.
inline bool ReadPPM(const char* path, TBitmap& b) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), std::fclose);
  if (!f) return false;
  int w = 0, h = 0, maxval = 0;
  if (std::fscanf(f.get(), "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w <= 0 || h <= 0) return false;
  std::fgetc(f.get());
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    if (std::fread(row.data(), 1, row.size(), f.get()) != row.size()) return false;
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < w; ++x) {  // R, G, B in the file
      p[3 * x] = row[3 * x + 2];
      p[3 * x + 1] = row[3 * x + 1];
      p[3 * x + 2] = row[3 * x];
    }
  }
  return true;
}

// A stack of ten layers: Normal, Multiply, Screen, Overlay, SoftLight, Darker, Difference,
// Lighter, Normal, HardLight, with their transparencies.
inline constexpr int32_t kStackLayers = 10;
inline constexpr std::array<int32_t, kStackLayers> kStackModes{0, 3, 4, 5, 10, 20, 2, 21, 0, 9};
inline constexpr std::array<int32_t, kStackLayers> kStackTransp{0, 20, 50, 10, 0, 30, 0, 60, 25, 40};

}  // namespace bench
