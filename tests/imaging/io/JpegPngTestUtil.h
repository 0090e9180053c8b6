// Shared helpers of the JPEG and PNG tests: outside tools, scratch folders, pixel fixtures and
// PPM/PGM reading for comparing against djpeg.
#pragma once

#include "OutsideTool.h"
#include "TestFiles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"

namespace jptest {

using ::RunTool;
using ::ToolAvailable;

// A folder of its own per test program run, removed at exit.
class TScratch {
public:
  explicit TScratch(const std::string& Tag) {
    fDir = std::filesystem::temp_directory_path() / ("zl_" + Tag + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(fDir);
  }
  ~TScratch() {
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  std::string operator()(const std::string& Name) const { return (fDir / Name).string(); }

private:
  std::filesystem::path fDir;
};


inline std::vector<uint8_t> StreamBytes(TMemoryStream& S) {
  const auto* p = static_cast<const uint8_t*>(S.Memory());
  return std::vector<uint8_t>(p, p + S.Size());
}

// A binary PPM (P6) or PGM (P5) of 8-bit samples; false when it is neither.
struct TPnm {
  int32_t w = 0, h = 0, channels = 0;
  std::vector<uint8_t> data;  // rows of w x channels, R G B order
};
inline bool ReadPnm(const std::string& Name, TPnm& Out) {
  std::ifstream f(Name, std::ios::binary);
  std::string magic;
  int maxv = 0;
  f >> magic >> Out.w >> Out.h >> maxv;
  f.get();
  if (!f || maxv != 255) return false;
  Out.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  if (!Out.channels) return false;
  Out.data.resize(static_cast<size_t>(Out.w) * Out.h * Out.channels);
  f.read(reinterpret_cast<char*>(Out.data.data()), static_cast<std::streamsize>(Out.data.size()));
  return static_cast<size_t>(f.gcount()) == Out.data.size();
}
inline void WritePpm(const std::string& Name, TPxBitmap& B) {
  std::ofstream f(Name, std::ios::binary);
  f << "P6\n" << B.Width() << " " << B.Height() << "\n255\n";
  for (int32_t y = 0; y < B.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < B.Width(); ++x) {
      const char rgb[3] = {static_cast<char>(p[x * 3 + 2]), static_cast<char>(p[x * 3 + 1]), static_cast<char>(p[x * 3])};
      f.write(rgb, 3);
    }
  }
}

// Largest per-sample difference between a 24-bit bitmap and an RGB PNM (or a grey one).
inline int32_t MaxDiff(TPxBitmap& B, const TPnm& P) {
  if (B.Width() != P.w || B.Height() != P.h) return 1000;
  int32_t worst = 0;
  for (int32_t y = 0; y < P.h; ++y) {
    const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < P.w; ++x) {
      const uint8_t* q = &P.data[(static_cast<size_t>(y) * P.w + x) * P.channels];
      const uint8_t r = q[0], g = P.channels == 3 ? q[1] : q[0], b = P.channels == 3 ? q[2] : q[0];
      const uint8_t* px = row + x * 3;
      worst = std::max({worst, std::abs(px[2] - r), std::abs(px[1] - g), std::abs(px[0] - b)});
    }
  }
  return worst;
}

// A 24-bit picture with smooth gradients and a few sharp edges.
inline void FillPattern(TPxBitmap& B, int32_t W, int32_t H) {
  B.Allocate(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      p[x * 3] = static_cast<uint8_t>((x * 255) / std::max(1, W - 1));
      p[x * 3 + 1] = static_cast<uint8_t>((y * 255) / std::max(1, H - 1));
      p[x * 3 + 2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 200 : 40);
    }
  }
}

struct TProgressHolder {
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  TProgressHolder() { rec.Aborting = &aborting; }
};

}  // namespace jptest
