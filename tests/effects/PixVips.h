// Runs vips on a 24-bit bitmap of ours and reads its answer back, for the effects library's
// oracle tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "OutsideTool.h"
#include "TestFiles.h"
#include "VipsPictures.h"

namespace pixvips {

class TVipsDir {
public:
  TVipsDir() {
    static int serial = 0;
    dir = std::filesystem::temp_directory_path() /
          ("zl_pixvips_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir);
  }
  ~TVipsDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  TVipsDir(const TVipsDir&) = delete;
  TVipsDir& operator=(const TVipsDir&) = delete;

  // Writes b (24-bit) as in.ppm, runs "vips <Operation> <Options> -- in.ppm out.ppm <Args>" (Args
  // may hold negative numbers) and reads out.ppm into Out; false (with a test failure) when vips
  // fails or its answer is not a PPM.
  bool Run(const TBitmap& b, const std::string& Operation, const std::string& Args, TBitmap& Out,
           const std::string& Options = "") {
    std::string ppm = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
      for (int32_t x = 0; x < b.Width(); ++x, p += 3) {
        ppm += static_cast<char>(p[2]);
        ppm += static_cast<char>(p[1]);
        ppm += static_cast<char>(p[0]);
      }
    }
    WriteFileBytes(dir / "in.ppm", ppm);
    int rc = 0;
    const std::string msg = RunTool("vips " + Operation + " " + Options + " -- '" + (dir / "in.ppm").string() + "' '" +
                                        (dir / "out.ppm").string() + "' " + Args,
                                    rc);
    EXPECT_EQ(rc, 0) << msg;
    if (rc != 0) return false;
    int32_t bands = 0;
    const bool ok = befix::ReadPNM(dir / "out.ppm", Out, bands);
    EXPECT_TRUE(ok);
    return ok;
  }

  std::filesystem::path dir;
};

inline bool VipsAvailable() { return ToolAvailable("vips"); }

}  // namespace pixvips
