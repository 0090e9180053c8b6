/*
 * Translates pictures between packed device-independent bitmaps in a byte buffer and TPxBitmap
 * containers. Decoding checks depth, pixel count and the extent of table and rows before it
 * allocates, then writes three bytes for each pixel. Encoding converts a copy to 24 bits when the
 * picture has another format, then appends a 40-byte header and the rows. Colour bytes keep their
 * stored order in both directions, so neither swaps channels.
 */
#include "PxAnnotImage.h"

#include <cmath>
#include <cstring>

#include "PxBitmap.h"

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

void Add32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Add16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

// Annotation pictures are small stamps; anything claiming more is taken as corrupt.
constexpr int64_t kMaxPixels = int64_t(1) << 26;

}  // namespace

std::unique_ptr<TPxBitmap> PxAnnotDecodeDIB(const uint8_t* d, int64_t Size) {
  if (!d || Size < 40) return nullptr;
  const uint32_t hdr = U32(d);
  if (hdr < 40 || hdr > Size) return nullptr;
  const int32_t w = static_cast<int32_t>(U32(d + 4));
  const int32_t hRaw = static_cast<int32_t>(U32(d + 8));
  const uint16_t bpp = U16(d + 14);
  const uint32_t comp = U32(d + 16);
  uint32_t used = U32(d + 32);
  // INT32_MIN is refused because its negation below would not fit in 32 bits.
  if (w <= 0 || hRaw == 0 || hRaw == INT32_MIN || comp != 0) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  const bool topDown = hRaw < 0;
  const int32_t h = topDown ? -hRaw : hRaw;
  if (int64_t(w) * h > kMaxPixels) return nullptr;
  if (bpp <= 8) {
    // A count of 0 stands for a full table, and a larger count is cut to it, so 4-bit pictures use
    // at most 16 entries.
    if (used == 0 || used > (1u << bpp)) used = 1u << bpp;
  } else {
    used = 0;
  }
  const int64_t palAt = hdr;
  const int64_t rowsAt = palAt + int64_t(used) * 4;
  // Rows are padded to 4 bytes: 5 pixels of 4 bits are 20 bits, (20 + 31) / 32 = 1, so 4 bytes.
  const int64_t rowLen = ((int64_t(w) * bpp + 31) / 32) * 4;
  if (rowsAt + rowLen * h > Size) return nullptr;
  auto img = std::make_unique<TPxBitmap>(w, h, px24RGB);
  if (img->Width() != w || img->Height() != h) return nullptr;
  for (int32_t y = 0; y < h; ++y) {
    // A positive height means the block stores the bottom row first, while row 0 of the container
    // is the top.
    const uint8_t* src = d + rowsAt + rowLen * (topDown ? y : h - 1 - y);
    auto* dst = static_cast<uint8_t*>(img->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, dst += 3) {
      if (bpp >= 24) {
        const uint8_t* p = src + x * (bpp / 8);
        dst[0] = p[0];
        dst[1] = p[1];
        dst[2] = p[2];
        continue;
      }
      uint32_t idx;
      if (bpp == 8) idx = src[x];
      else if (bpp == 4) idx = (src[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
      else idx = (src[x / 8] >> (7 - (x & 7))) & 1;
      // A short table can leave pixel values without an entry; they take entry 0 instead of
      // reading row bytes as colours.
      if (idx >= used) idx = 0;
      const uint8_t* q = d + palAt + idx * 4;
      dst[0] = q[0];
      dst[1] = q[1];
      dst[2] = q[2];
    }
  }
  return img;
}

std::vector<uint8_t> PxAnnotEncodeDIB(TPxBitmap* Image, int32_t DotsPerInch) {
  std::vector<uint8_t> v;
  if (!Image || Image->Width() <= 0 || Image->Height() <= 0) return v;
  std::unique_ptr<TPxBitmap> conv;
  TPxBitmap* src = Image;
  if (Image->PixelFormat() != px24RGB) {
    conv = std::make_unique<TPxBitmap>(Image);
    conv->SetPixelFormat(px24RGB);
    src = conv.get();
  }
  const int32_t w = src->Width(), h = src->Height();
  const int64_t rowLen = ((int64_t(w) * 24 + 31) / 32) * 4;
  // Dots per inch become dots per metre: 96 / 0.0254 is 3779.5, rounded to 3780.
  const uint32_t ppm = static_cast<uint32_t>(std::nearbyint(DotsPerInch / 0.0254));
  Add32(v, 40);
  Add32(v, static_cast<uint32_t>(w));
  Add32(v, static_cast<uint32_t>(h));
  Add16(v, 1);
  Add16(v, 24);
  Add32(v, 0);
  Add32(v, static_cast<uint32_t>(rowLen * h));
  Add32(v, ppm);
  Add32(v, ppm);
  Add32(v, 0);
  Add32(v, 0);
  const size_t at = v.size();
  // The zero fill supplies the row padding, since the copy below writes just three bytes per
  // pixel.
  v.resize(at + static_cast<size_t>(rowLen * h), 0);
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(src->GetScanLine(y));
    std::memcpy(v.data() + at + rowLen * (h - 1 - y), row, size_t(w) * 3);
  }
  return v;
}

std::unique_ptr<TPxBitmap> PxAnnotCopyImage(TPxBitmap* Image) {
  return Image ? std::make_unique<TPxBitmap>(Image) : nullptr;
}
