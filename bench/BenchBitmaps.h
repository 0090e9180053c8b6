// The large picture the single-picture benchmarks share, and the core-count switch of their
// argument (1: one core, 0: every core).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchCores.h"
#include "BenchPictures.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

namespace bench {

// The 6000 x 4000 picture: the binary PPM named by ZL_BENCH_PICTURE when set (the peer scripts
// hand the outside programs the same one), else noise; and a second one of the same size for the blends' foreground.
inline TBitmap& Picture(int which) {
  static TBitmap pictures[2];
  static bool made = false;
  if (!made) {
    const char* path = std::getenv("ZL_BENCH_PICTURE");
    for (int i = 0; i < 2; ++i) {
      if (!path || !ReadPPM(path, pictures[i])) {
        pictures[i].SetPixelFormat(pf24bit);
        pictures[i].SetSize(6000, 4000);
        Noise(pictures[i], 7 + static_cast<uint32_t>(i));
      }
    }
    if (path) {  // the foreground: the picture turned upside down, so the two differ
      TBitmap& f = pictures[1];
      std::vector<uint8_t> tmp(static_cast<size_t>(f.RowBytes()));
      for (int32_t y = 0; y < f.Height() / 2; ++y) {
        auto* a = static_cast<uint8_t*>(f.ScanLine(y));
        auto* b = static_cast<uint8_t*>(f.ScanLine(f.Height() - 1 - y));
        std::copy_n(a, tmp.size(), tmp.data());
        std::copy_n(b, tmp.size(), a);
        std::copy_n(tmp.data(), tmp.size(), b);
      }
    }
    made = true;
  }
  return pictures[which];
}


}  // namespace bench
