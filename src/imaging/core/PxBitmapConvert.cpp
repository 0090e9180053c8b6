// Conversion of a picture between every pair of pixel formats. Each pair has a row kernel that
// runs over one row with running pointers: no per-pixel calls except where a colour conversion
// (CMYK, CIELab, the quantiser) is itself per pixel.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/ParallelRows.h"
#include "imaging/core/PxCIELab.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxQuantizer.h"

// Takes the three grey coefficients from the global settings at the time of the call.
// CopyAndConvertFormat fetches them once per conversion, so one picture is weighted the same from
// its first row to its last.
TPxGreyWeights TPxGreyWeights::Current() {
  const TPxGlobalSettings* s = PxGetGlobalSettings();
  return TPxGreyWeights{s->RedToGrayCoef(), s->GreenToGrayCoef(), s->BlueToGrayCoef()};
}

// Expects four bytes per pixel in the order cyan, magenta, yellow, black, stored inverted: 255
// means no ink. A colour conversion function set in the global settings takes over the whole row;
// the arithmetic below is the fallback without it.
void PxCMYKRowToBGR(const uint8_t* Src, uint8_t* Dest, int32_t Count) {
  if (TPxConvertColorFunction f = PxGetGlobalSettings()->ConvertColorFunction()) {
    f(const_cast<uint8_t*>(Src), pxcmsCMYK, Dest, pxcmsBGR, Count, nullptr);
    return;
  }
  for (int32_t i = 0; i < Count; ++i, Src += 4, Dest += 3) {
    const int32_t k = Src[3];
    // With inverted inks a channel is ink times black over 255. A cyan byte of 128 with a black
    // byte of 200 gives red 128 * 200 / 255 = 100, rounded down. The product fits easily in 32
    // bits.
    Dest[2] = static_cast<uint8_t>(Src[0] * k / 255);
    Dest[1] = static_cast<uint8_t>(Src[1] * k / 255);
    Dest[0] = static_cast<uint8_t>(Src[2] * k / 255);
  }
}

// Counterpart of PxCMYKRowToBGR, with the same inverted storage and the same precedence for a
// registered conversion function. Integer division rounds down both ways, so a round trip through
// the two fallbacks can lose a level.
void PxBGRRowToCMYK(const uint8_t* Src, uint8_t* Dest, int32_t Count) {
  if (TPxConvertColorFunction f = PxGetGlobalSettings()->ConvertColorFunction()) {
    f(const_cast<uint8_t*>(Src), pxcmsBGR, Dest, pxcmsCMYK, Count, nullptr);
    return;
  }
  for (int32_t i = 0; i < Count; ++i, Src += 3, Dest += 4) {
    const int32_t r = Src[2], g = Src[1], b = Src[0];
    // The largest channel becomes the black byte and the others are scaled against it. Red 100,
    // green 50, blue 200 give k = 200 and the bytes 127, 63, 255, 200; converting back yields 99,
    // 49, 200.
    const int32_t k = std::max({r, g, b});
    if (k > 0) {
      Dest[0] = static_cast<uint8_t>(r * 255 / k);
      Dest[1] = static_cast<uint8_t>(g * 255 / k);
      Dest[2] = static_cast<uint8_t>(b * 255 / k);
    } else {
      // Black has k = 0, which must not reach the divisions above. The inks are set to 255, no
      // ink, and the zero black byte alone turns the pixel black again on the way back.
      Dest[0] = Dest[1] = Dest[2] = 255;
    }
    Dest[3] = static_cast<uint8_t>(k);
  }
}

// Brings one row of the given format to 8-bit blue, green, red. Dest must have room for Width * 3
// bytes. Bmp is consulted just for the palette of px8p; a format without a case gives a black row.
void PxRowToBGR(const TPxBitmap* Bmp, TPxPixelFormat PF, const uint8_t* Row, int32_t Width, uint8_t* Dest) {
  switch (PF) {
    case px1g:
      // Pixels are packed with the leftmost in the highest bit: x = 10 reads byte 1 with mask
      // 0x20.
      for (int32_t x = 0; x < Width; ++x, Dest += 3) Dest[0] = Dest[1] = Dest[2] = (Row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      break;
    case px8p: {
      const auto* pal = static_cast<const TRGB*>(const_cast<TPxBitmap*>(Bmp)->PaletteBuffer());
      const int32_t n = Bmp->PaletteLength();
      for (int32_t x = 0; x < Width; ++x, Dest += 3) {
        // A palette may hold fewer than 256 entries, so an index at or past its length takes a
        // default colour instead of reading beyond the table.
        const TRGB c = Row[x] < n ? pal[Row[x]] : TRGB{};
        Dest[0] = c.b;
        Dest[1] = c.g;
        Dest[2] = c.r;
      }
      break;
    }
    case px8g:
      for (int32_t x = 0; x < Width; ++x, Dest += 3) Dest[0] = Dest[1] = Dest[2] = Row[x];
      break;
    case px16g: {
      // Takes the high byte of a little-endian 16-bit sample: 0x1234 lies in memory as 34 12, and
      // the byte at 2 * x + 1 is 0x12.
      for (int32_t x = 0; x < Width; ++x, Dest += 3) Dest[0] = Dest[1] = Dest[2] = Row[2 * x + 1];
      break;
    }
    case px24RGB: std::memcpy(Dest, Row, static_cast<size_t>(Width) * 3); break;
    case px32f: {
      const auto* f = reinterpret_cast<const float*>(Row);
      for (int32_t x = 0; x < Width; ++x, Dest += 3) Dest[0] = Dest[1] = Dest[2] = static_cast<uint8_t>(PxFloatToLevel(f[x], 255));
      break;
    }
    case pxCMYK: PxCMYKRowToBGR(Row, Dest, Width); break;
    case px48RGB: {
      const auto* s = reinterpret_cast<const uint16_t*>(Row);
      for (int32_t x = 0; x < Width; ++x, s += 3, Dest += 3) {
        // The words run red, green, blue while the target bytes run blue, green, red, hence the
        // crossed indices. The shift keeps the high byte and drops the low one without rounding.
        Dest[2] = static_cast<uint8_t>(s[0] >> 8);
        Dest[1] = static_cast<uint8_t>(s[1] >> 8);
        Dest[0] = static_cast<uint8_t>(s[2] >> 8);
      }
      break;
    }
    case pxCIELab: {
      const auto* s = reinterpret_cast<const TCIELab*>(Row);
      auto* d = reinterpret_cast<TRGB*>(Dest);
      for (int32_t x = 0; x < Width; ++x) PxCIELab2RGB(d[x], s[x]);
      break;
    }
    case px32RGB:
      // The first three bytes are already blue, green, red; the fourth has no place in the target
      // and is skipped.
      for (int32_t x = 0; x < Width; ++x, Row += 4, Dest += 3) {
        Dest[0] = Row[0];
        Dest[1] = Row[1];
        Dest[2] = Row[2];
      }
      break;
    default: std::memset(Dest, 0, static_cast<size_t>(Width) * 3); break;
  }
}

namespace {

// What a row kernel needs besides the two rows.
struct TConv {
  // Number of pixels to convert. The vector kernels pass on a copy with a smaller w to have the
  // scalar kernels finish a row.
  int32_t w = 0;
  // Row number, needed by the 1-bit kernels to pick the column of the dither matrix. It has to be
  // set before each kernel call.
  int32_t y = 0;
  // Weights for 8-bit and 1-bit grey targets. Grey16, Lum and the 48-bit to 16-bit kernel use
  // fixed coefficients instead, so the settings do not affect those results.
  TPxGreyWeights wt;
  const TRGB* pal = nullptr;  // source palette (px8p)
  int32_t palLen = 0;
  bool window = false;        // black and white window of the target (px8g, px16g to px24RGB)
  // Lowest and highest source level of the window, in source units: up to 255 for px8g and up to
  // 65535 for px16g.
  int32_t lo = 0, hi = 0;
  // White minus black value before truncation to integers. It is the divisor in Windowed, so
  // window may be set only when it is not zero.
  double span = 0;
  // Set for px24RGB to px8p alone. It is borrowed: CopyAndConvertFormat owns the quantiser and
  // keeps it alive until the rows are done.
  TPxQuantizer* quant = nullptr;
};

using TRowKernel = void (*)(const uint8_t* s, uint8_t* d, const TConv& c);

// Luminance as a fraction of 1 from 8-bit channels. The three factors add up to 1, so white gives
// 1.0 and pure green 0.7152.
inline float Lum(int32_t r, int32_t g, int32_t b) {
  return static_cast<float>((r * 0.2126 + g * 0.7152 + b * 0.0722) / 255);
}
// Weights and widens in one step. The factors add up to 257,000, so white gives 255 * 257,000 /
// 1000 = 65,535, the full 16-bit range, and the largest sum, 65,535,000, still fits in 32 bits.
inline uint16_t Grey16(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint16_t>((r * 54484 + g * 183241 + b * 19275) / 1000);
}
// Changes a single bit and leaves the other seven of the byte as they are, which is why a 1-bit
// target row must be readable as well as writable.
inline void SetBit(uint8_t* d, int32_t x, bool on) {
  const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
  if (on)
    d[x >> 3] |= m;
  else
    d[x >> 3] &= static_cast<uint8_t>(~m);
}
// Ordered dither of one pixel: set when the matrix value is below the level (0..63 scale).
inline bool Ordered(int32_t level, int32_t x, int32_t y) { return PxBayerMatrix[x & 7][y & 7] < level; }
// The length check also covers a palette of length 0, for which pal is not touched at all.
inline TRGB PalAt(const TConv& c, uint8_t i) { return i < c.palLen ? c.pal[i] : TRGB{}; }
// Clamps to the window, then stretches it over 0..255. With lo = 50, hi = 150 and span = 100,
// level 75 gives 63.75 and is cut to 63, while 200 is clamped to 150 and gives 255. The last clamp
// matters because span may differ slightly from hi - lo, both ends having been truncated.
inline uint8_t Windowed(int32_t v, const TConv& c) {
  v = v < c.lo ? c.lo : v > c.hi ? c.hi : v;
  const double o = std::trunc((v - c.lo) / c.span * 255);
  return static_cast<uint8_t>(o < 0 ? 0 : o > 255 ? 255 : o);
}

// ---- from px1g
void k1g_8p(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
}
void k1g_8g(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x) d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
}
void k1g_16g(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x) o[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 65535 : 0;
}
void k1g_24(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x, d += 3) d[0] = d[1] = d[2] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
}
void k1g_32f(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<float*>(d);
  for (int32_t x = 0; x < c.w; ++x) o[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 1.0f : 0.0f;
}
void k1g_48(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x, o += 3) o[0] = o[1] = o[2] = (s[x >> 3] & (0x80 >> (x & 7))) ? 65535 : 0;
}
// px32RGB targets get 255 as the fourth byte here, as in the other kernels that write this format.
void k1g_32(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x, d += 4) {
    d[0] = d[1] = d[2] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    d[3] = 255;
  }
}

// ---- from px8p
void k8p_1g(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x) {
    const TRGB p = PalAt(c, s[x]);
    // The shift by 2 brings a grey of 0..255 to the 0..63 scale of the matrix: grey 130 becomes
    // level 32, so pixels whose matrix value is below 32 are set.
    SetBit(d, x, Ordered(c.wt.Grey(p.r, p.g, p.b) >> 2, x, c.y));
  }
}
void k8p_8g(const uint8_t* s, uint8_t* d, const TConv& c) {
  // The weighting is done once for the 256 possible indices instead of once per pixel. Filling the
  // whole table, not just palLen entries, means an index past the palette still finds a defined
  // grey.
  uint8_t lut[256];
  for (int32_t i = 0; i < 256; ++i) {
    const TRGB p = PalAt(c, static_cast<uint8_t>(i));
    lut[i] = static_cast<uint8_t>(c.wt.Grey(p.r, p.g, p.b));
  }
  for (int32_t x = 0; x < c.w; ++x) d[x] = lut[s[x]];
}
void k8p_16g(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x) {
    const TRGB p = PalAt(c, s[x]);
    o[x] = Grey16(p.r, p.g, p.b);
  }
}
void k8p_24(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x, d += 3) {
    const TRGB p = PalAt(c, s[x]);
    d[0] = p.b;
    d[1] = p.g;
    d[2] = p.r;
  }
}
void k8p_32f(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<float*>(d);
  for (int32_t x = 0; x < c.w; ++x) {
    const TRGB p = PalAt(c, s[x]);
    o[x] = Lum(p.r, p.g, p.b);
  }
}
void k8p_48(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x, o += 3) {
    const TRGB p = PalAt(c, s[x]);
    // Multiplying by 257 repeats the byte in both halves of the word, 0xAB to 0xABAB, so that 255
    // becomes exactly 65535. A shift by 8 would stop at 65280.
    o[0] = static_cast<uint16_t>(p.r * 257);
    o[1] = static_cast<uint16_t>(p.g * 257);
    o[2] = static_cast<uint16_t>(p.b * 257);
  }
}
void k8p_32(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x, d += 4) {
    const TRGB p = PalAt(c, s[x]);
    d[0] = p.b;
    d[1] = p.g;
    d[2] = p.r;
    d[3] = 255;
  }
}

// ---- from px8g
void k8g_1g(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x) SetBit(d, x, Ordered(s[x] >> 2, x, c.y));
}
// A plain copy is enough because CopyAndConvertFormat gives the target a grey ramp in which index
// and level are the same number.
void k8g_8p(const uint8_t* s, uint8_t* d, const TConv& c) { std::memcpy(d, s, static_cast<size_t>(c.w)); }
void k8g_16g(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x) o[x] = static_cast<uint16_t>(s[x] * 257);
}
void k8g_24(const uint8_t* s, uint8_t* d, const TConv& c) {
  // The window is tested once per row rather than per pixel. Without it levels pass through
  // unchanged; with it, levels at or below lo turn black and those at or above hi turn white.
  if (c.window) {
    for (int32_t x = 0; x < c.w; ++x, d += 3) d[0] = d[1] = d[2] = Windowed(s[x], c);
  } else {
    for (int32_t x = 0; x < c.w; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
  }
}
void k8g_32f(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<float*>(d);
  for (int32_t x = 0; x < c.w; ++x) o[x] = static_cast<float>(s[x] / 255.0);
}
void k8g_48(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x, o += 3) o[0] = o[1] = o[2] = static_cast<uint16_t>(s[x] * 257);
}
void k8g_32(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x, d += 4) {
    d[0] = d[1] = d[2] = s[x];
    d[3] = 255;
  }
}

// ---- from px16g
const uint16_t* W16(const uint8_t* s) { return reinterpret_cast<const uint16_t*>(s); }
void k16_1g(const uint8_t* s, uint8_t* d, const TConv& c) {
  // Sixteen bits to the six of the dither scale: 65535 >> 10 = 63.
  for (int32_t x = 0; x < c.w; ++x) SetBit(d, x, Ordered(W16(s)[x] >> 10, x, c.y));
}
// Serves both px8g and px8p targets, since the grey ramp palette makes the level usable as an
// index. It keeps the high byte: 0x80FF becomes 0x80, not 0x81.
void k16_8(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x) d[x] = static_cast<uint8_t>(W16(s)[x] >> 8);
}
void k16_24(const uint8_t* s, uint8_t* d, const TConv& c) {
  if (c.window) {
    // The window applies to the full 16-bit sample, before any reduction to 8 bits. A window of
    // 1000..3000 therefore keeps its detail: 2000 gives 127, where the plain shift would give 7.
    for (int32_t x = 0; x < c.w; ++x, d += 3) d[0] = d[1] = d[2] = Windowed(W16(s)[x], c);
  } else {
    for (int32_t x = 0; x < c.w; ++x, d += 3) d[0] = d[1] = d[2] = static_cast<uint8_t>(W16(s)[x] >> 8);
  }
}
void k16_32f(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<float*>(d);
  for (int32_t x = 0; x < c.w; ++x) o[x] = static_cast<float>(W16(s)[x] / 65535.0);
}
void k16_48(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x, o += 3) o[0] = o[1] = o[2] = W16(s)[x];
}
void k16_32(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x, d += 4) {
    d[0] = d[1] = d[2] = static_cast<uint8_t>(W16(s)[x] >> 8);
    d[3] = 255;
  }
}

// ---- from px24RGB
void k24_1g(const uint8_t* s, uint8_t* d, const TConv& c) {
  // Rows are stored blue, green, red, so s[2] is passed as red and s[0] as blue.
  for (int32_t x = 0; x < c.w; ++x, s += 3) SetBit(d, x, Ordered(c.wt.Grey(s[2], s[1], s[0]) >> 2, x, c.y));
}
// Relies on the quantiser that CopyAndConvertFormat builds for this pair; the index it returns
// refers to the target's fRGBPalette.
void k24_8p(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x, s += 3)
    d[x] = static_cast<uint8_t>(c.quant->GetRGBIndex(TRGB{s[0], s[1], s[2]}));
}
// Grey by the configured weights, in percent. With weights 21, 71, 8 the colour red 200, green
// 100, blue 50 sums to 11,700 and gives 117.
void k24_8g(const uint8_t* s, uint8_t* d, const TConv& c) {
  const uint32_t rc = static_cast<uint32_t>(c.wt.r), gc = static_cast<uint32_t>(c.wt.g), bc = static_cast<uint32_t>(c.wt.b);
  if (rc + gc + bc <= 100) {
    // The weighted sum stays below 25,600, where multiplying by 5243 and shifting by 19 divides
    // by 100 exactly; the loop then vectorises.
    for (int32_t x = 0; x < c.w; ++x, s += 3) d[x] = static_cast<uint8_t>(((s[2] * rc + s[1] * gc + s[0] * bc) * 5243u) >> 19);
  } else {
    // Weights adding up to more than 100 would leave the range in which the multiply and shift is
    // exact, so these rows take the general function.
    for (int32_t x = 0; x < c.w; ++x, s += 3) d[x] = static_cast<uint8_t>(c.wt.Grey(s[2], s[1], s[0]));
  }
}
void k24_16g(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x, s += 3) o[x] = Grey16(s[2], s[1], s[0]);
}
void k24_32f(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<float*>(d);
  for (int32_t x = 0; x < c.w; ++x, s += 3) o[x] = Lum(s[2], s[1], s[0]);
}
void k24_48(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x, s += 3, o += 3) {
    o[0] = static_cast<uint16_t>(s[2] * 257);
    o[1] = static_cast<uint16_t>(s[1] * 257);
    o[2] = static_cast<uint16_t>(s[0] * 257);
  }
}
void k24_32(const uint8_t* s, uint8_t* d, const TConv& c) {
  int32_t x = 0;
  // Four bytes at a time; the fourth byte read belongs to the next pixel and is overwritten.
  for (; x + 1 < c.w; ++x, s += 3, d += 4) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    // On a little-endian processor the top byte of the word is the fourth in memory, so this
    // replaces the borrowed byte of the next pixel with 255.
    v |= 0xFF000000u;
    std::memcpy(d, &v, 4);
  }
  // The last pixel goes byte by byte: a 4-byte read there would run one byte past the Width * 3
  // bytes of the row.
  for (; x < c.w; ++x, s += 3, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
  }
}
void k24_cmyk(const uint8_t* s, uint8_t* d, const TConv& c) { PxBGRRowToCMYK(s, d, c.w); }
// The casts need TRGB to be three packed bytes in the order blue, green, red, and TCIELab to match
// the stored pixel exactly.
void k24_lab(const uint8_t* s, uint8_t* d, const TConv& c) {
  PxRGBRowToCIELab(reinterpret_cast<const TRGB*>(s), reinterpret_cast<TCIELab*>(d), c.w);
}

// ---- from px32f (samples outside 0..1 are clamped, never wrapped)
const float* F32(const uint8_t* s) { return reinterpret_cast<const float*>(s); }
void kf_1g(const uint8_t* s, uint8_t* d, const TConv& c) {
  // Goes to 8 bits first and then to the 0..63 scale, so it shares the clamping of the other float
  // kernels.
  for (int32_t x = 0; x < c.w; ++x) SetBit(d, x, Ordered(PxFloatToLevel(F32(s)[x], 255) >> 2, x, c.y));
}
// Used for px8g and for px8p, where the grey ramp palette gives each index its own level.
void kf_8(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x) d[x] = static_cast<uint8_t>(PxFloatToLevel(F32(s)[x], 255));
}
void kf_16g(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x) o[x] = static_cast<uint16_t>(PxFloatToLevel(F32(s)[x], 65535));
}
void kf_24(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x, d += 3) d[0] = d[1] = d[2] = static_cast<uint8_t>(PxFloatToLevel(F32(s)[x], 255));
}
void kf_48(const uint8_t* s, uint8_t* d, const TConv& c) {
  auto* o = reinterpret_cast<uint16_t*>(d);
  for (int32_t x = 0; x < c.w; ++x, o += 3) o[0] = o[1] = o[2] = static_cast<uint16_t>(PxFloatToLevel(F32(s)[x], 65535));
}
void kf_32(const uint8_t* s, uint8_t* d, const TConv& c) {
  for (int32_t x = 0; x < c.w; ++x, d += 4) {
    d[0] = d[1] = d[2] = static_cast<uint8_t>(PxFloatToLevel(F32(s)[x], 255));
    d[3] = 255;
  }
}

// ---- from pxCMYK, pxCIELab, px32RGB
void kcmyk_24(const uint8_t* s, uint8_t* d, const TConv& c) { PxCMYKRowToBGR(s, d, c.w); }
void kcmyk_32(const uint8_t* s, uint8_t* d, const TConv& c) {
  // PxCMYKRowToBGR writes three bytes per pixel, so the row goes through a buffer and is spread to
  // four afterwards. This way a registered colour conversion function also applies to px32RGB
  // targets.
  std::vector<uint8_t> row(static_cast<size_t>(c.w) * 3);
  PxCMYKRowToBGR(s, row.data(), c.w);
  const uint8_t* p = row.data();
  for (int32_t x = 0; x < c.w; ++x, p += 3, d += 4) {
    d[0] = p[0];
    d[1] = p[1];
    d[2] = p[2];
    d[3] = 255;
  }
}
void klab_24(const uint8_t* s, uint8_t* d, const TConv& c) {
  PxCIELabRowToRGB(reinterpret_cast<const TCIELab*>(s), reinterpret_cast<TRGB*>(d), c.w);
}
void klab_32(const uint8_t* s, uint8_t* d, const TConv& c) {
  const auto* p = reinterpret_cast<const TCIELab*>(s);
  // Converts pixel by pixel into a local TRGB because the four-byte target cannot be viewed as an
  // array of TRGB.
  for (int32_t x = 0; x < c.w; ++x, d += 4) {
    TRGB rgb;
    PxCIELab2RGB(rgb, p[x]);
    d[0] = rgb.b;
    d[1] = rgb.g;
    d[2] = rgb.r;
    d[3] = 255;
  }
}
void k32_24(const uint8_t* s, uint8_t* d, const TConv& c) {
  int32_t x = 0;
  // Whole words stored; each store's fourth byte is overwritten by the next pixel.
  for (; x + 1 < c.w; ++x, s += 4, d += 3) std::memcpy(d, s, 4);
  // The last pixel is written as three bytes, since a whole word would spill one byte past the end
  // of the row.
  for (; x < c.w; ++x, s += 4, d += 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

// ---- from px48RGB (words red, green, blue)
void k48_1g(const uint8_t* s, uint8_t* d, const TConv& c) {
  const uint16_t* w = W16(s);
  for (int32_t x = 0; x < c.w; ++x, w += 3) SetBit(d, x, Ordered(c.wt.Grey(w[0] >> 8, w[1] >> 8, w[2] >> 8) >> 2, x, c.y));
}
void k48_8g(const uint8_t* s, uint8_t* d, const TConv& c) {
  const uint16_t* w = W16(s);
  for (int32_t x = 0; x < c.w; ++x, w += 3) d[x] = static_cast<uint8_t>(c.wt.Grey(w[0] >> 8, w[1] >> 8, w[2] >> 8));
}
void k48_16g(const uint8_t* s, uint8_t* d, const TConv& c) {
  const uint16_t* w = W16(s);
  auto* o = reinterpret_cast<uint16_t*>(d);
  // The factors add up to 1000, so white stays 65535, and the largest sum, 65,535,000, fits in 32
  // bits.
  for (int32_t x = 0; x < c.w; ++x, w += 3) o[x] = static_cast<uint16_t>((w[0] * 212 + w[1] * 713 + w[2] * 75) / 1000);
}
void k48_24(const uint8_t* s, uint8_t* d, const TConv& c) {
  const uint16_t* w = W16(s);
  for (int32_t x = 0; x < c.w; ++x, w += 3, d += 3) {
    d[2] = static_cast<uint8_t>(w[0] >> 8);
    d[1] = static_cast<uint8_t>(w[1] >> 8);
    d[0] = static_cast<uint8_t>(w[2] >> 8);
  }
}
void k48_32f(const uint8_t* s, uint8_t* d, const TConv& c) {
  const uint16_t* w = W16(s);
  auto* o = reinterpret_cast<float*>(d);
  for (int32_t x = 0; x < c.w; ++x, w += 3)
    o[x] = static_cast<float>((w[0] * 0.2126 / 256 + w[1] * 0.7152 / 256 + w[2] * 0.0722 / 256) / 255);
}
void k48_32(const uint8_t* s, uint8_t* d, const TConv& c) {
  const uint16_t* w = W16(s);
  for (int32_t x = 0; x < c.w; ++x, w += 3, d += 4) {
    d[2] = static_cast<uint8_t>(w[0] >> 8);
    d[1] = static_cast<uint8_t>(w[1] >> 8);
    d[0] = static_cast<uint8_t>(w[2] >> 8);
    d[3] = 255;
  }
}


// ---- byte-shuffle versions of the hot pairs, chosen at run time on processors that have them
#if defined(__x86_64__) || defined(__i386__)
#define ZL_HAVE_SSSE3_KERNELS 1
__attribute__((target("ssse3"))) void k24_32_ssse3(const uint8_t* s, uint8_t* d, const TConv& c) {
  // Takes three source bytes, then a zero for index -1, four times over; the OR with alpha fills
  // those zeros with 255. The limit of 6 pixels guarantees 18 readable bytes for the 16-byte load,
  // while 5 pixels would offer just 15.
  const __m128i shuf = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t x = 0;
  // 16 bytes are loaded for 4 pixels (12 bytes): the loop stops while 4 more bytes remain.
  for (; x + 6 <= c.w; x += 4, s += 12, d += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(v, shuf), alpha));
  }
  TConv rest = c;
  // s and d have already moved on, so the scalar kernel needs just the number of pixels left.
  rest.w = c.w - x;
  k24_32(s, d, rest);
}

__attribute__((target("ssse3"))) void k32_24_ssse3(const uint8_t* s, uint8_t* d, const TConv& c) {
  // Drops the fourth byte of each pixel and packs the rest into the low 12 bytes. With at least 6
  // pixels left the 16 bytes stored fit in the 18 remaining, and the 4 surplus zeros fall on
  // pixels the next store or the scalar kernel still writes.
  const __m128i shuf = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t x = 0;
  // Each store writes 16 bytes for 4 pixels (12 bytes); the last 4 are overwritten next time.
  for (; x + 6 <= c.w; x += 4, s += 16, d += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, shuf));
  }
  TConv rest = c;
  rest.w = c.w - x;
  k32_24(s, d, rest);
}

__attribute__((target("ssse3"))) void k24_8g_ssse3(const uint8_t* s, uint8_t* d, const TConv& c) {
  const int32_t rc = c.wt.r, gc = c.wt.g, bc = c.wt.b;
  // Sums are built in unsigned 16-bit lanes. Weights that are not negative and add up to at most
  // 100 keep them at 255 * 100 = 25,500 or less; other settings go to the scalar kernel.
  if (rc < 0 || gc < 0 || bc < 0 || rc + gc + bc > 100) return k24_8g(s, d, c);
  // Channels of 8 pixels widened to 16-bit lanes: from the first 16 bytes pixels 0..5 (blue of
  // pixel 5 at byte 15), from the 16 bytes at offset 8 the rest.
  const __m128i b0 = _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1);
  // An index of -1 yields zero, so the two halves can be joined by OR. Blue of pixels 6 and 7 lies
  // at bytes 18 and 21 of the group, which are bytes 10 and 13 of the load at offset 8.
  const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1);
  const __m128i g0 = _mm_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1);
  const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, -1, 11, -1, 14, -1);
  const __m128i r0 = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
  const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1);
  const __m128i wr = _mm_set1_epi16(static_cast<int16_t>(rc)), wg = _mm_set1_epi16(static_cast<int16_t>(gc)),
                wb = _mm_set1_epi16(static_cast<int16_t>(bc));
  // Sums stay below 25,600: (sum * 41944) >> 22 divides by 100 exactly there.
  const __m128i m100 = _mm_set1_epi16(static_cast<int16_t>(41944));
  int32_t x = 0;
  // Eight pixels are 24 bytes, and the second load ends exactly at byte 24, so this loop needs no
  // spare pixels at the end of the row.
  for (; x + 8 <= c.w; x += 8, s += 24, d += 8) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    const __m128i B = _mm_or_si128(_mm_shuffle_epi8(v0, b0), _mm_shuffle_epi8(v1, b1));
    const __m128i G = _mm_or_si128(_mm_shuffle_epi8(v0, g0), _mm_shuffle_epi8(v1, g1));
    const __m128i R = _mm_or_si128(_mm_shuffle_epi8(v0, r0), _mm_shuffle_epi8(v1, r1));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(R, wr), _mm_mullo_epi16(G, wg)), _mm_mullo_epi16(B, wb));
    // The high half of the product is a shift by 16, and 6 more make 22. For white, 25,500 *
    // 41,944 has the high half 16,320, and 16,320 >> 6 = 255. The unsigned multiply is required
    // because 41,944 does not fit a signed lane.
    const __m128i grey = _mm_srli_epi16(_mm_mulhi_epu16(sum, m100), 6);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(grey, grey));
  }
  TConv rest = c;
  rest.w = c.w - x;
  k24_8g(s, d, rest);
}
#endif

// The direct kernels by [source][target]; nullptr where the pair goes through px24RGB.
constexpr int N = kPxPixelFormatCount;
struct TKernelTable {
  TRowKernel k[N][N] = {};
  // The detour in CopyAndConvertFormat relies on a rule kept here: each source other than px24RGB
  // has an entry for px24RGB, and px24RGB has one for each other format. A new format needs both,
  // or pairs with it have no way through.
  constexpr TKernelTable() {
    k[px1g][px8p] = k1g_8p; k[px1g][px8g] = k1g_8g; k[px1g][px16g] = k1g_16g; k[px1g][px24RGB] = k1g_24;
    k[px1g][px32f] = k1g_32f; k[px1g][px48RGB] = k1g_48; k[px1g][px32RGB] = k1g_32;
    k[px8p][px1g] = k8p_1g; k[px8p][px8g] = k8p_8g; k[px8p][px16g] = k8p_16g; k[px8p][px24RGB] = k8p_24;
    k[px8p][px32f] = k8p_32f; k[px8p][px48RGB] = k8p_48; k[px8p][px32RGB] = k8p_32;
    k[px8g][px1g] = k8g_1g; k[px8g][px8p] = k8g_8p; k[px8g][px16g] = k8g_16g; k[px8g][px24RGB] = k8g_24;
    k[px8g][px32f] = k8g_32f; k[px8g][px48RGB] = k8g_48; k[px8g][px32RGB] = k8g_32;
    k[px16g][px1g] = k16_1g; k[px16g][px8p] = k16_8; k[px16g][px8g] = k16_8; k[px16g][px24RGB] = k16_24;
    k[px16g][px32f] = k16_32f; k[px16g][px48RGB] = k16_48; k[px16g][px32RGB] = k16_32;
    k[px24RGB][px1g] = k24_1g; k[px24RGB][px8p] = k24_8p; k[px24RGB][px8g] = k24_8g; k[px24RGB][px16g] = k24_16g;
    k[px24RGB][px32f] = k24_32f; k[px24RGB][px48RGB] = k24_48; k[px24RGB][px32RGB] = k24_32;
    k[px24RGB][pxCMYK] = k24_cmyk; k[px24RGB][pxCIELab] = k24_lab;
    k[px32f][px1g] = kf_1g; k[px32f][px8p] = kf_8; k[px32f][px8g] = kf_8; k[px32f][px16g] = kf_16g;
    k[px32f][px24RGB] = kf_24; k[px32f][px48RGB] = kf_48; k[px32f][px32RGB] = kf_32;
    k[pxCMYK][px24RGB] = kcmyk_24; k[pxCMYK][px32RGB] = kcmyk_32;
    k[px48RGB][px1g] = k48_1g; k[px48RGB][px8g] = k48_8g; k[px48RGB][px16g] = k48_16g;
    k[px48RGB][px24RGB] = k48_24; k[px48RGB][px32f] = k48_32f; k[px48RGB][px32RGB] = k48_32;
    k[pxCIELab][px24RGB] = klab_24; k[pxCIELab][px32RGB] = klab_32;
    k[px32RGB][px24RGB] = k32_24;
  }
};
constexpr TKernelTable kKernels;

// Formats whose conversion to px8p uses grey levels directly as palette indices.
bool GreySource(TPxPixelFormat f) { return f == px8g || f == px16g || f == px32f; }

// Kernels whose rows cost enough to be worth bands over the thread pool; each row depends only on
// its own source row, so the result does not depend on the split.
bool CostlyKernel(TRowKernel k) { return k == k24_lab || k == klab_24 || k == klab_32; }
// Rows that stay put in memory and can be used from several threads at once.
bool RowsInMemory(TPxBitmap* b) { return !b->IsVirtual() && b->Location() != pxFile; }

}  // namespace

// Fills this picture, in its own size and format, from Source. It picks a row kernel, prepares
// palette, quantiser or window for it, then runs it over the rows. With equal formats no pixels
// are touched, but the alpha channel is still copied at the end.
void TPxBitmap::CopyAndConvertFormat(TPxBitmap* Source) {
  if (Source == nullptr || Source == this) return;
  if (Source->Width() != Width() || Source->Height() != Height() || fLocation == pxTBitmap) return;
  const TPxPixelFormat sf = Source->PixelFormat(), tf = PixelFormat();
  // Both formats index the kernel table, so they are checked against its size first.
  if (sf != pxnull && sf != tf && tf != pxnull && sf < N && tf < N) {
    TConv c;
    c.wt = TPxGreyWeights::Current();
    c.w = Width();
    const int32_t h = Height();
    TRowKernel k = kKernels.k[sf][tf];
#ifdef ZL_HAVE_SSSE3_KERNELS
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
      if (k == k24_32) k = k24_32_ssse3;
      else if (k == k32_24) k = k32_24_ssse3;
      else if (k == k24_8g) k = k24_8g_ssse3;
    }
#endif
    std::unique_ptr<TPxQuantizer> quant;
    bool done = false;

    // With any other dither method a 1-bit target uses the ordered dither of the kernels.
    if (tf == px1g && fDefaultDitherMethod == pxThreshold) {
      // The threshold reads every format itself: the caller's Source is not converted.
      ThresholdTo1Bit(Source, this, -1);
      done = true;
    } else if (k == nullptr) {
      // Everything else goes through px24RGB: the caller's Source stays converted.
      Source->ConvertToPixelFormat(px24RGB);
      // The second call finds a px24RGB source, for which a direct kernel exists, so the detour is
      // one level deep. The check keeps a failed conversion from calling again without end.
      if (Source->PixelFormat() == px24RGB) CopyAndConvertFormat(Source);
      done = true;
    } else if (sf == px24RGB && tf == px8p) {
      // The quantiser works on this array directly, so it must have its final size beforehand and
      // must not be reallocated while quant is in use. The clamp keeps the colour count within the
      // 256 entries.
      fRGBPalette.assign(256, TRGB{});
      quant = std::make_unique<TPxQuantizer>(Source, fRGBPalette.data(), std::clamp(fPaletteUsed, 1, 256));
      c.quant = quant.get();
    } else if (tf == px8p && GreySource(sf)) {
      fRGBPalette.resize(256);
      for (int32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        fRGBPalette[static_cast<size_t>(i)] = TRGB{v, v, v};
      }
    } else if (sf == px1g && tf == px8p) {
      fRGBPalette.assign(256, TRGB{});
      fRGBPalette[1] = TRGB{255, 255, 255};
    }
    if (sf == px8p) {
      c.pal = static_cast<const TRGB*>(Source->PaletteBuffer());
      c.palLen = Source->PaletteLength();
    }
    // Equal black and white values mean that no window is set; the test also keeps zero out of the
    // divisor.
    if ((sf == px8g || sf == px16g) && tf == px24RGB && fWhiteValue - fBlackValue != 0) {
      c.window = true;
      c.lo = static_cast<int32_t>(std::trunc(fBlackValue));
      c.hi = static_cast<int32_t>(std::trunc(fWhiteValue));
      c.span = fWhiteValue - fBlackValue;
      // The window is used up by this conversion: the pixels now hold stretched levels, and a
      // later conversion must not stretch them again.
      fBlackValue = fWhiteValue = 0;
    }
    if (!done) {
      // Both access modes are saved here and put back after the last row, since the caller may
      // have set its own.
      const TPxDataAccess srcAccess = Source->Access(), dstAccess = Access();
      Source->SetAccess(pxdRead);
      SetAccess(tf == px1g ? pxdRead | pxdWrite : pxdWrite);  // 1-bit rows are written bit by bit
      // The parallel path holds pointers to many rows at once, so both pictures must keep their
      // rows in place; otherwise rows are fetched and converted one at a time.
      if (CostlyKernel(k) && RowsInMemory(Source) && RowsInMemory(this)) {
        std::vector<const uint8_t*> src(static_cast<size_t>(h));
        std::vector<uint8_t*> dst(static_cast<size_t>(h));
        int32_t rows = 0;
        for (; rows < h; ++rows) {
          src[static_cast<size_t>(rows)] = static_cast<const uint8_t*>(Source->GetScanLine(rows));
          dst[static_cast<size_t>(rows)] = ScanLine(rows);
          // A row that cannot be had ends the list, and just the rows before it are converted, as
          // in the sequential loop below.
          if (src[static_cast<size_t>(rows)] == nullptr || dst[static_cast<size_t>(rows)] == nullptr) break;
        }
        // The row count passed here covers about 65,536 pixels: 65 rows at a width of 1000, and 1
        // row once the width exceeds 65,536. The outer max keeps it from becoming 0.
        ParallelRows(rows, std::max(1, (1 << 16) / std::max(1, c.w)), [&](int32_t first, int32_t last) {
          // Each band works on its own copy because y changes from row to row and must not be
          // shared between threads.
          TConv band = c;
          for (int32_t y = first; y < last; ++y) {
            band.y = y;
            k(src[static_cast<size_t>(y)], dst[static_cast<size_t>(y)], band);
          }
        });
      } else {
        for (int32_t y = 0; y < h; ++y) {
          c.y = y;
          const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(y));
          auto* d = ScanLine(y);
          if (s == nullptr || d == nullptr) break;
          k(s, d, c);
        }
      }
      CloseWorkingWindow();
      Source->CloseWorkingWindow();
      Source->SetAccess(srcAccess);
      SetAccess(dstAccess);
    }
  }
  // Runs for equal formats too. A picture that is itself an alpha channel is left out, so channels
  // do not nest.
  if (Source->HasAlphaChannel() && !fIsAlpha) AlphaChannel()->Assign(Source->AlphaChannelOpt());
}
