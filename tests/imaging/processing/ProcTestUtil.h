// Small fixtures shared by the processing tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

// A picture of the format with pseudo-random bytes in every pixel (16-bit samples whole).
inline std::unique_ptr<TPxBitmap> RandomPicture(int32_t w, int32_t h, TPxPixelFormat pf, uint32_t seed = 1,
                                                bool inFile = false) {
  auto b = std::make_unique<TPxBitmap>();
  if (inFile) b->SetMinFileSize(0);
  b->Allocate(w, h, pf);
  const int64_t bytes = (int64_t{w} * b->BitCount() + 7) / 8;
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int64_t i = 0; i < b->Rowlen(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = i < bytes ? static_cast<uint8_t>(seed >> 24) : 0;
    }
  }
  b->UnMapAllRows();
  return b;
}

// Every pixel byte of two pictures of one format and size equal.
inline bool SamePixels(TPxBitmap& a, TPxBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const int64_t bytes = (int64_t{a.Width()} * a.BitCount() + 7) / 8;
  std::vector<uint8_t> ra(static_cast<size_t>(bytes));
  for (int32_t y = 0; y < a.Height(); ++y) {
    std::memcpy(ra.data(), a.GetScanLine(y), ra.size());
    if (std::memcmp(ra.data(), b.GetScanLine(y), ra.size()) != 0) return false;
  }
  return true;
}

// Sets the core count the processing routines use for the life of the object.
class TCoresGuard {
public:
  explicit TCoresGuard(int32_t n) : fSaved(PxGetCoresCount()) { PxGetGlobalSettings()->SetDefaultCoresCount(n); }
  ~TCoresGuard() { PxGetGlobalSettings()->SetDefaultCoresCount(fSaved); }

private:
  int32_t fSaved;
};
