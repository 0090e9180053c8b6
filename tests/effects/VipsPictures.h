// Pictures written by the outside tools (vips, netpbm) read back for the bitmap editor's tests.
#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BitmapEditorFixtures.h"
#include "TestFiles.h"

namespace befix {

// A binary PPM (P6) or PGM (P5) of 8 bits into a 24-bit bitmap (grey as three equal channels);
// false when it is not one.
inline bool ReadPNM(const std::filesystem::path& p, TBitmap& b, int32_t& bands) {
  const std::vector<uint8_t> d = ReadFileBytes(p);
  // Header: magic, width, height, maximum, each after white space or "#" comment lines.
  size_t pos = 0;
  auto token = [&]() {
    std::string t;
    while (pos < d.size()) {
      if (d[pos] == '#') {
        while (pos < d.size() && d[pos] != '\n') ++pos;
      } else if (std::isspace(d[pos])) {
        ++pos;
      } else {
        break;
      }
    }
    while (pos < d.size() && !std::isspace(d[pos])) t += static_cast<char>(d[pos++]);
    return t;
  };
  const std::string magic = token();
  const int32_t w = std::atoi(token().c_str()), h = std::atoi(token().c_str()), maxv = std::atoi(token().c_str());
  if ((magic != "P6" && magic != "P5") || w < 1 || h < 1 || maxv != 255) return false;
  bands = magic == "P6" ? 3 : 1;
  const size_t off = pos + 1;
  if (d.size() < off + static_cast<size_t>(w) * h * bands) return false;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  const uint8_t* s = d.data() + off;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x, s += bands) {
      uint8_t* q = Px(b, x, y);
      q[2] = s[0];
      q[1] = s[bands == 3 ? 1 : 0];
      q[0] = s[bands == 3 ? 2 : 0];
    }
  return true;
}

}  // namespace befix
