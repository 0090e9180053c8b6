// The 6000 x 4000 24-bit picture of the processing benchmarks: the binary PPM named by
// ZL_BENCH_PICTURE when set (so the scripts beside outside programs hand them the same one), else
// a deterministic colour picture (gradients with noise).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/core/PxBitmap.h"

namespace bench {

inline bool ReadPPM(const char* path, TPxBitmap& b) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), std::fclose);
  if (!f) return false;
  int w = 0, h = 0, maxval = 0;
  if (std::fscanf(f.get(), "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w <= 0 || h <= 0) return false;
  std::fgetc(f.get());
  if (!b.Allocate(w, h, px24RGB)) return false;
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    if (std::fread(row.data(), 1, row.size(), f.get()) != row.size()) return false;
    auto* p = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int x = 0; x < w; ++x) {  // R, G, B in the file
      p[3 * x] = row[3 * x + 2];
      p[3 * x + 1] = row[3 * x + 1];
      p[3 * x + 2] = row[3 * x];
    }
  }
  return true;
}

inline TPxBitmap& Picture() {
  static const std::unique_ptr<TPxBitmap> picture = [] {
    auto b = std::make_unique<TPxBitmap>();
    b->SetLocation(pxMemory);
    const char* path = std::getenv("ZL_BENCH_PICTURE");
    if (!path || !ReadPPM(path, *b)) {
      b->Allocate(6000, 4000, px24RGB);
      uint32_t seed = 7;
      for (int y = 0; y < 4000; ++y) {
        auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
        for (int x = 0; x < 6000; ++x, p += 3) {
          seed = seed * 1664525u + 1013904223u;
          const int n = static_cast<int>(seed >> 27) - 16;
          p[0] = static_cast<uint8_t>(std::clamp(x * 255 / 6000 + n, 0, 255));
          p[1] = static_cast<uint8_t>(std::clamp(y * 255 / 4000 + n, 0, 255));
          p[2] = static_cast<uint8_t>(std::clamp((x + y) * 255 / 10000 + n, 0, 255));
        }
      }
    }
    return b;
  }();
  return *picture;
}

}  // namespace bench
