// Small fixtures shared by the processing tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/processing/PixoProc.h"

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

// A binary PPM of a 24-bit picture (rows are B, G, R in memory).
inline void WritePPM(TPxBitmap& b, const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x) f.put(char(p[x * 3 + 2])).put(char(p[x * 3 + 1])).put(char(p[x * 3]));
  }
}

inline std::vector<uint8_t> ReadPPM(const std::string& path, int32_t& w, int32_t& h) {
  std::ifstream f(path, std::ios::binary);
  // Header fields separated by white space, with comment lines (vips writes one).
  auto field = [&]() {
    std::string t;
    while (f >> t && t[0] == '#') std::getline(f, t);
    return t;
  };
  const std::string magic = field();
  w = std::atoi(field().c_str());
  h = std::atoi(field().c_str());
  field();
  f.get();
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size()));
  return magic == "P6" && f ? v : std::vector<uint8_t>{};
}

// A component whose selection is a mask of the caller's.
class TSelectingProc : public TPixoProc {
public:
  TPxMask* Selection = nullptr;
  bool GetReSel(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TPoint*& poly, int32_t& count,
                TPxMask*& mask) override {
    TPixoProc::GetReSel(x1, y1, x2, y2, poly, count, mask);
    mask = Selection;
    if (mask == nullptr || mask->IsEmpty()) return false;
    x1 = mask->X1(), y1 = mask->Y1(), x2 = mask->X2() + 1, y2 = mask->Y2() + 1;
    return true;
  }
};
