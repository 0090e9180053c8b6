// Small pictures with known pixels for the bitmap editor's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Graphics.h"

namespace befix {

// Every byte of the rows from its position, so neighbouring pixels and channels differ.
inline void Pattern(TBitmap& b, TPixelFormat f, int32_t W, int32_t H, uint32_t seed = 7) {
  b.SetPixelFormat(f);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    // The modulus keeps each byte between 20 and 200, clear of both ends of the range. With seed 7
    // the first byte of row 0 is 20 + 77 % 181 = 97, and the one after it is 134.
    for (int32_t i = 0; i < b.RowBytes(); ++i) p[i] = static_cast<uint8_t>(20 + (i * 37 + y * 53 + seed * 11) % 181);
  }
}

// Gives every pixel the bytes of px in channel order, starting over when px is shorter than a
// pixel, so one value makes a grey. px must not be empty, because its size is the divisor.
inline void Solid(TBitmap& b, TPixelFormat f, int32_t W, int32_t H, std::vector<uint8_t> px) {
  b.SetPixelFormat(f);
  b.SetSize(W, H);
  const int32_t bpp = b.BitsPerPixel() / 8;
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < bpp; ++c) p[x * bpp + c] = px[static_cast<size_t>(c) % px.size()];
  }
}

// Joins the rows from the top down, RowBytes of each, so two bitmaps compare by content wherever
// their rows lie.
inline std::vector<uint8_t> Bytes(const TBitmap& b) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
    v.insert(v.end(), p, p + b.RowBytes());
  }
  return v;
}

inline uint8_t* Px(TBitmap& b, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(b.ScanLine(y)) + x * (b.BitsPerPixel() / 8);
}

// TRect corners are inclusive here, hence the - 1.
inline TRect Whole(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

}  // namespace befix
