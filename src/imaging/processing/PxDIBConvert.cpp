// Packed device-independent bitmaps to and from containers. Every size and offset read from a DIB
// is checked against the bytes it came with.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PxProcGeometry.h"
#include "imaging/processing/PxDIBConvert.h"
#include "imaging/core/PxQuantizer.h"

namespace {
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Shift and width of a colour mask, to spread its values over a byte.
struct TMask {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  explicit TMask(uint32_t m) : mask(m) {
    if (m == 0) return;
    while (!(m & 1)) {
      m >>= 1;
      ++shift;
    }
    while (m & 1) {
      m >>= 1;
      ++bits;
    }
  }
  uint8_t Value(uint32_t px) const {
    if (bits == 0) return 0;
    const uint32_t v = (px & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>(v * 255 / max);
  }
};
}  // namespace

std::vector<uint8_t> _CopyBitmaptoDIBEx(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t dpix, int32_t dpiy) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return {};
  const TPxPixelFormat pf = Bitmap->PixelFormat();
  if (pf != px1g && pf != px8p && pf != px8g && pf != px24RGB) {
    TPxBitmap copy(Bitmap);
    copy.SetPixelFormat(px24RGB);
    if (copy.PixelFormat() != px24RGB) return {};
    return _CopyBitmaptoDIBEx(&copy, x1, y1, x2, y2, dpix, dpiy);
  }
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (x2 == 0) x2 = W;
  if (y2 == 0) y2 = H;
  // The rectangle is kept inside the picture.
  x1 = std::clamp(x1, 0, W);
  y1 = std::clamp(y1, 0, H);
  x2 = std::clamp(x2, x1, W);
  y2 = std::clamp(y2, y1, H);
  const int32_t w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0) return {};
  const int32_t bits = pf == px1g ? 1 : pf == px24RGB ? 24 : 8;
  const int64_t rowLen = PxRowLen64(w, bits, 32);
  const int64_t table = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
  const int64_t size = 44 + table + rowLen * h;
  std::vector<uint8_t> dib;
  try {
    dib.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  uint8_t* p = dib.data();
  Put32(p, 40);
  Put32(p + 4, static_cast<uint32_t>(w));
  Put32(p + 8, static_cast<uint32_t>(h));
  Put16(p + 12, 1);
  Put16(p + 14, static_cast<uint32_t>(bits));
  Put32(p + 24, static_cast<uint32_t>(static_cast<int32_t>(std::trunc(dpix * 39.3700787))));
  Put32(p + 28, static_cast<uint32_t>(static_cast<int32_t>(std::trunc(dpiy * 39.3700787))));
  uint8_t* t = p + 40;
  if (bits == 1) {
    Put32(t + 4, 0xFFFFFFFFu);
  } else if (bits == 8) {
    for (int32_t i = 0; i < 256; ++i) {
      const TRGB c = pf == px8p ? Bitmap->GetPalette(i) : TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
      t[4 * i] = c.b;
      t[4 * i + 1] = c.g;
      t[4 * i + 2] = c.r;
    }
  }
  uint8_t* rows = t + table;
  const int32_t srcRowBytes = static_cast<int32_t>(std::min<int64_t>(Bitmap->Rowlen(), 0x7FFFFFFF));
  for (int32_t y = y2 - 1, k = 0; y >= y1; --y, ++k) {
    const auto* s = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    uint8_t* d = rows + k * rowLen;
    if (bits == 1)
      CopyBitRun(d, s, 0, srcRowBytes, w, x1);
    else
      std::memcpy(d, s + int64_t{x1} * (bits / 8), static_cast<size_t>(w) * (bits / 8));
  }
  Bitmap->UnMapAllRows();
  return dib;
}

bool DecodeDIBToPxBitmap(const uint8_t* Header, size_t HeaderSize, const uint8_t* Pixels, size_t PixelsSize,
                         TPxBitmap* Bitmap) {
  if (Header == nullptr || Bitmap == nullptr || HeaderSize < 12) return false;
  const uint32_t hs = Get32(Header);
  int64_t width, height;
  uint32_t bits, compression = 0, clrUsed = 0;
  size_t tableEntry = 4;
  if (hs == 12) {  // the old core header
    width = Get16(Header + 4);
    height = static_cast<int16_t>(Get16(Header + 6));
    bits = Get16(Header + 10);
    tableEntry = 3;
  } else if (hs >= 40 && hs <= HeaderSize) {
    width = static_cast<int32_t>(Get32(Header + 4));
    height = static_cast<int32_t>(Get32(Header + 8));
    bits = Get16(Header + 14);
    compression = Get32(Header + 16);
    clrUsed = Get32(Header + 32);
  } else {
    return false;
  }
  if (hs > HeaderSize) return false;
  const bool topDown = height < 0;
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // Run-length, embedded image and video frame compressions are not decoded here.
  if (!(compression == 0 || (compression == 3 && (bits == 16 || bits == 32)))) return false;
  size_t pos = hs;
  uint32_t masks[3] = {0, 0, 0};
  if (compression == 3) {
    if (hs >= 52) {
      masks[0] = Get32(Header + 40);
      masks[1] = Get32(Header + 44);
      masks[2] = Get32(Header + 48);
    } else {
      if (pos + 12 > HeaderSize) return false;
      for (int i = 0; i < 3; ++i) masks[i] = Get32(Header + pos + 4 * i);
      pos += 12;
    }
  } else if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  size_t entries = 0;
  if (bits <= 8) entries = clrUsed != 0 ? std::min<size_t>(clrUsed, size_t{1} << bits) : size_t{1} << bits;
  if (bits <= 8 && clrUsed > (1u << bits) && hs != 12) {
    // A larger table than the depth needs is skipped over whole.
    if (pos + size_t{clrUsed} * tableEntry > HeaderSize) return false;
  }
  if (pos + entries * tableEntry > HeaderSize) return false;
  std::vector<TRGB> pal(256);
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = Header + pos + i * tableEntry;
    pal[i] = TRGB{e[0], e[1], e[2]};
  }
  if (bits <= 8) pos += (clrUsed > entries ? clrUsed : entries) * tableEntry;
  if (Pixels == nullptr) {
    if (pos > HeaderSize) return false;
    Pixels = Header + pos;
    PixelsSize = HeaderSize - pos;
  }
  const int64_t rowLen = PxRowLen64(static_cast<int32_t>(width), static_cast<int32_t>(bits), 32);
  if (rowLen <= 0 || rowLen * height > static_cast<int64_t>(PixelsSize)) return false;

  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  TPxBitmap out;
  if (!out.Allocate(w, h, bits == 1 ? px1g : px24RGB)) return false;
  // A 1-bit table whose first entry is the brighter one stores white as 0.
  const auto lum = [](const TRGB& c) { return c.r + c.g + c.b; };
  const bool invert = bits == 1 && lum(pal[0]) > lum(pal[1]);
  const TMask mr(masks[0]), mg(masks[1]), mb(masks[2]);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Pixels + (topDown ? y : h - 1 - y) * rowLen;
    auto* d = static_cast<uint8_t*>(out.GetScanLine(y));
    switch (bits) {
      case 1: {
        const size_t n = static_cast<size_t>((w + 7) / 8);
        for (size_t i = 0; i < n; ++i) d[i] = invert ? static_cast<uint8_t>(~s[i]) : s[i];
        break;
      }
      case 4:
      case 8:
        for (int32_t x = 0; x < w; ++x, d += 3) {
          const uint8_t idx = bits == 8 ? s[x] : ((x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4));
          d[0] = pal[idx].b;
          d[1] = pal[idx].g;
          d[2] = pal[idx].r;
        }
        break;
      case 24: std::memcpy(d, s, static_cast<size_t>(w) * 3); break;
      default:
        for (int32_t x = 0; x < w; ++x, d += 3) {
          const uint32_t v = bits == 16 ? Get16(s + 2 * x) : Get32(s + 4 * x);
          d[0] = mb.Value(v);
          d[1] = mg.Value(v);
          d[2] = mr.Value(v);
        }
        break;
    }
  }
  out.UnMapAllRows();
  Bitmap->Assign(&out);
  return true;
}

bool DecodeDIBToPxBitmap(const uint8_t* Source, size_t Size, TPxBitmap* Bitmap) {
  return DecodeDIBToPxBitmap(Source, Size, nullptr, 0, Bitmap);
}

int32_t DrawDIBToDibbitmap(const uint8_t* DIB, size_t DIBSize, TPxDibbitmap* Dest, const uint8_t* Bits,
                           size_t BitsSize) {
  if (DIB == nullptr || Dest == nullptr || DIBSize < 16) return 0;
  TPxBitmap decoded;
  decoded.SetLocation(pxMemory);
  if (!DecodeDIBToPxBitmap(DIB, DIBSize, Bits, BitsSize, &decoded)) return 0;
  const int32_t bits = Get32(DIB) == 12 ? Get16(DIB + 10) : Get16(DIB + 14);
  const int32_t w = decoded.Width(), h = decoded.Height();
  if (!Dest->AllocateBits(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits == 1 ? 1 : 24)) return 0;
  const size_t bytes = bits == 1 ? static_cast<size_t>((w + 7) / 8) : static_cast<size_t>(w) * 3;
  for (int32_t y = 0; y < h; ++y) std::memcpy(Dest->GetScanLine(y), decoded.GetScanLine(y), bytes);
  return bits;
}

std::vector<uint8_t> SelectionToDIB(TPxBitmap* Bitmap, int32_t dpix, int32_t dpiy, double FillValue, TPxMask* mask) {
  if (Bitmap == nullptr || mask == nullptr || mask->IsEmpty() || Bitmap->IsEmpty()) return {};
  TPxBitmap box(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, Bitmap->PixelFormat());
  if (box.IsEmpty()) return {};
  Bitmap->CopyPaletteTo(&box);
  box.Fill(FillValue);
  mask->CopyPxBitmap(&box, Bitmap, true, false, false);
  return _CopyBitmaptoDIBEx(&box, 0, 0, 0, 0, dpix, dpiy);
}

int32_t ConvertRowBitDepth(const uint8_t* Source, uint8_t* Dest, int32_t SourceBits, const TPxQuantizer* Quantizer,
                           const TRGB* Palette, int32_t Width, int32_t DestBits) {
  const int32_t w = std::max(Width, 0);
  int32_t len = 0;
  switch (DestBits) {
    case 1: len = (w + 7) / 8; break;
    case 4: len = (w + 1) / 2; break;
    case 8: len = w; break;
    case 24: len = 3 * w; break;
    default: return 0;
  }
  auto bit = [&](int32_t x) { return (Source[x >> 3] >> (7 - (x & 7))) & 1; };
  auto nib = [&](int32_t x) { return (x & 1) ? (Source[x >> 1] & 15) : (Source[x >> 1] >> 4); };
  auto putNib = [&](int32_t x, int32_t v) { Dest[x >> 1] |= static_cast<uint8_t>((x & 1) ? (v & 15) : ((v & 15) << 4)); };
  auto putRGB = [&](int32_t x, int32_t idx) {
    if (!Palette) return;
    const TRGB& c = Palette[idx];
    Dest[3 * x] = c.b;
    Dest[3 * x + 1] = c.g;
    Dest[3 * x + 2] = c.r;
  };
  auto quant = [&](int32_t x) {
    const uint8_t* p = Source + 3 * x;
    const int32_t i = Quantizer->GetRGBIndex(TRGB{p[0], p[1], p[2]});
    return i < 0 ? 0 : i;
  };
  if (SourceBits == DestBits && SourceBits != 32) {
    std::memcpy(Dest, Source, static_cast<size_t>(len));
    return len;
  }
  switch (SourceBits) {
    case 1:
      for (int32_t x = 0; x < w; ++x) {
        if (DestBits == 4) putNib(x, bit(x));
        else if (DestBits == 8) Dest[x] = static_cast<uint8_t>(bit(x));
        else if (DestBits == 24) putRGB(x, bit(x));
      }
      break;
    case 4:
      for (int32_t x = 0; x < w; ++x) {
        if (DestBits == 8) Dest[x] = static_cast<uint8_t>(nib(x));
        else if (DestBits == 24) putRGB(x, nib(x));
      }
      break;
    case 8:
      if (DestBits == 1) {
        std::memset(Dest, 0, static_cast<size_t>(len));
        for (int32_t x = 0; x < w; ++x)
          if (Source[x] & 1) Dest[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else if (DestBits == 24) {
        for (int32_t x = 0; x < w; ++x) putRGB(x, Source[x]);
      }
      break;
    case 24:
      if (!Quantizer) break;
      for (int32_t x = 0; x < w; ++x) {
        if (DestBits == 4) putNib(x, quant(x));
        else if (DestBits == 8) Dest[x] = static_cast<uint8_t>(quant(x));
      }
      break;
    case 32:
      if (DestBits == 24)
        for (int32_t x = 0; x < w; ++x) std::memcpy(Dest + 3 * x, Source + 4 * x, 3);
      break;
    default:
      break;
  }
  return len;
}
