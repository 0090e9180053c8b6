// Single pixels, filling and raw copies into the container.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxCIELab.h"
#include "imaging/core/PxProcBasics.h"

namespace {
// The low 32 bits of the truncated value (out-of-range values saturate first).
uint32_t TruncLow32(double v) {
  // NaN fails every comparison, including with itself, so it is caught here and becomes 0. It
  // would otherwise pass both range checks below and reach an integer cast that C++ leaves
  // undefined.
  if (!(v == v)) return 0;
  v = std::trunc(v);
  // The cast to int64_t is only defined inside the 64-bit range, which ends near 9.223e18, so
  // values close to that edge saturate first. The low half of the maximum is 0xFFFFFFFF and that
  // of the minimum is 0. In range, -1.7 truncates to -1 and gives 0xFFFFFFFF, while 4294967301
  // gives 5.
  if (v >= 9.2e18) return static_cast<uint32_t>(std::numeric_limits<int64_t>::max());
  if (v <= -9.2e18) return static_cast<uint32_t>(std::numeric_limits<int64_t>::min());
  return static_cast<uint32_t>(static_cast<int64_t>(v));
}

TCMYK RGBToCMYKPixel(const TRGB& c) {
  TCMYK k;
  // Runs the row converter on a single pixel. The cast relies on TRGB lying in memory as blue,
  // green, red, which is the byte order a BGR row has.
  PxBGRRowToCMYK(reinterpret_cast<const uint8_t*>(&c), reinterpret_cast<uint8_t*>(&k), 1);
  return k;
}

bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// One row of Width pixels of the format filled with the colour (or level) v.
std::vector<uint8_t> BuildFillRow(TPxPixelFormat pf, uint32_t v, float fv, int32_t Width) {
  // Whole bytes per pixel. px1g would give 0 here and the copy loop at the end would not advance,
  // so callers must deal with px1g themselves before calling.
  const int32_t bpp = PxPixelFormatBits(pf) / 8;
  std::vector<uint8_t> row(static_cast<size_t>(std::max(bpp, 1)) * static_cast<size_t>(std::max(Width, 0)));
  TRGB c;
  ColorToRGBTriple(v, c);
  uint8_t px[6] = {};
  switch (pf) {
    case px8p:
    case px8g: px[0] = static_cast<uint8_t>(v); break;
    case px16g: {
      const auto w = static_cast<uint16_t>(v);
      std::memcpy(px, &w, 2);
      break;
    }
    case px24RGB: px[0] = c.b; px[1] = c.g; px[2] = c.r; break;
    case px32f: std::memcpy(px, &fv, 4); break;
    case pxCMYK: {
      const TCMYK k = RGBToCMYKPixel(c);
      std::memcpy(px, &k, 4);
      break;
    }
    case px48RGB: {
      // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535 and
      // 128 becomes 32896 (0x8080). Taking the high byte, as GetPixels does, returns the original
      // value exactly.
      const TRGB48 w{static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257), static_cast<uint16_t>(c.b * 257)};
      std::memcpy(px, &w, 6);
      break;
    }
    case pxCIELab: {
      TCIELab l;
      PxRGB2CIELab(l, c);
      std::memcpy(px, &l, 3);
      break;
    }
    default: break;
  }
  for (size_t i = 0; i < row.size(); i += static_cast<size_t>(bpp)) std::memcpy(&row[i], px, static_cast<size_t>(bpp));
  return row;
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// typed accessors

bool TPxBitmap::GetPixels_px1g(int32_t x, int32_t y) {
  // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with mask 0x20.
  return (static_cast<const uint8_t*>(GetScanLine(y))[x >> 3] & (0x80 >> (x & 7))) != 0;
}
void TPxBitmap::SetPixels_px1g(int32_t x, int32_t y, bool Value) {
  uint8_t* p = static_cast<uint8_t*>(GetScanLine(y)) + (x >> 3);
  const auto m = static_cast<uint8_t>(0x80 >> (x & 7));
  if (Value) {
    *p |= m;
  } else {
    *p &= static_cast<uint8_t>(~m);
    // Setters only ever lower fFull. One pixel at the maximum says nothing about the others, so
    // raising the flag again takes a whole fill or a scan by SyncFull.
    fFull = false;
  }
}
// GetSegment takes the row first and then the column, the reverse of the order in these accessors.
uint8_t TPxBitmap::GetPixels_px8(int32_t x, int32_t y) { return *static_cast<const uint8_t*>(GetSegment(y, x, 1)); }
void TPxBitmap::SetPixels_px8(int32_t x, int32_t y, uint8_t Value) {
  static_cast<uint8_t*>(GetScanLine(y))[x] = Value;
  if (Value != 255) fFull = false;
}
uint16_t TPxBitmap::GetPixels_px16g(int32_t x, int32_t y) {
  uint16_t v;
  // Copied bytewise because a pixel address inside a byte row need not be aligned for the wider
  // type. The other multi-byte accessors do the same.
  std::memcpy(&v, GetSegment(y, x, 1), 2);
  return v;
}
void TPxBitmap::SetPixels_px16g(int32_t x, int32_t y, uint16_t Value) {
  // The offset is computed in 64 bits so that the product with a large x can't overflow int32_t.
  std::memcpy(static_cast<uint8_t*>(GetScanLine(y)) + 2 * int64_t{x}, &Value, 2);
  if (Value != 65535) fFull = false;
}
TRGB TPxBitmap::GetPixels_px24RGB(int32_t x, int32_t y) {
  TRGB v;
  std::memcpy(&v, GetSegment(y, x, 1), 3);
  return v;
}
void TPxBitmap::SetPixels_px24RGB(int32_t x, int32_t y, TRGB Value) {
  std::memcpy(static_cast<uint8_t*>(GetScanLine(y)) + 3 * int64_t{x}, &Value, 3);
  if (!IsWhite(Value)) fFull = false;
}
TRGBA TPxBitmap::GetPixels_px32RGB(int32_t x, int32_t y) {
  TRGBA v;
  std::memcpy(&v, GetSegment(y, x, 1), 4);
  return v;
}
void TPxBitmap::SetPixels_px32RGB(int32_t x, int32_t y, TRGBA Value) {
  std::memcpy(static_cast<uint8_t*>(GetScanLine(y)) + 4 * int64_t{x}, &Value, 4);
  // The fourth byte plays no part in fFull here; only the three colour bytes are compared.
  if (Value.r != 255 || Value.g != 255 || Value.b != 255) fFull = false;
}
float TPxBitmap::GetPixels_px32f(int32_t x, int32_t y) {
  float v;
  std::memcpy(&v, GetSegment(y, x, 1), 4);
  return v;
}
void TPxBitmap::SetPixels_px32f(int32_t x, int32_t y, float Value) {
  std::memcpy(static_cast<uint8_t*>(GetScanLine(y)) + 4 * int64_t{x}, &Value, 4);
  // Samples above 1.0 leave the flag alone, just as 1.0 itself does.
  if (Value < 1.0f) fFull = false;
}
TCMYK TPxBitmap::GetPixels_pxCMYK(int32_t x, int32_t y) {
  TCMYK v;
  std::memcpy(&v, GetSegment(y, x, 1), 4);
  return v;
}
void TPxBitmap::SetPixels_pxCMYK(int32_t x, int32_t y, TCMYK Value) {
  std::memcpy(static_cast<uint8_t*>(GetScanLine(y)) + 4 * int64_t{x}, &Value, 4);
}
TCIELab TPxBitmap::GetPixels_pxCIELab(int32_t x, int32_t y) {
  TCIELab v;
  std::memcpy(&v, GetSegment(y, x, 1), 3);
  return v;
}
void TPxBitmap::SetPixels_pxCIELab(int32_t x, int32_t y, TCIELab Value) {
  std::memcpy(static_cast<uint8_t*>(GetScanLine(y)) + 3 * int64_t{x}, &Value, 3);
}
TRGB48 TPxBitmap::GetPixels_px48RGB(int32_t x, int32_t y) {
  TRGB48 v;
  std::memcpy(&v, static_cast<const uint8_t*>(GetScanLine(y)) + 6 * int64_t{x}, 6);
  return v;
}
void TPxBitmap::SetPixels_px48RGB(int32_t x, int32_t y, TRGB48 Value) {
  std::memcpy(static_cast<uint8_t*>(GetScanLine(y)) + 6 * int64_t{x}, &Value, 6);
  if (Value.r != 65535 || Value.g != 65535 || Value.b != 65535) fFull = false;
}
PRGB TPxBitmap::GetPPixels_px24RGB(int32_t x, int32_t y) {
  // The caller gets a pointer straight into the row, so writes made through it bypass the fFull
  // update that the setters perform.
  return reinterpret_cast<PRGB>(static_cast<uint8_t*>(GetScanLine(y)) + 3 * int64_t{x});
}
PRGBA TPxBitmap::GetPPixels_px32RGB(int32_t x, int32_t y) {
  return reinterpret_cast<PRGBA>(static_cast<uint8_t*>(GetScanLine(y)) + 4 * int64_t{x});
}
PRGB48 TPxBitmap::GetPPixels_px48RGB(int32_t x, int32_t y) {
  return reinterpret_cast<PRGB48>(static_cast<uint8_t*>(GetScanLine(y)) + 6 * int64_t{x});
}

TRGB TPxBitmap::GetPixels(int32_t x, int32_t y) {
  // Reduces any stored format to 8-bit RGB: palette entries are looked up, grey levels are
  // repeated in all three channels, 16-bit samples keep their high byte, and CMYK and CIELab go
  // through their converters. Formats not listed give a default TRGB.
  switch (PixelFormat()) {
    case px1g: return GetPixels_px1g(x, y) ? TRGB{255, 255, 255} : TRGB{};
    case px8p: return GetPalette(GetPixels_px8(x, y));
    case px8g: {
      const uint8_t v = GetPixels_px8(x, y);
      return TRGB{v, v, v};
    }
    case px16g: {
      const auto v = static_cast<uint8_t>(GetPixels_px16g(x, y) >> 8);
      return TRGB{v, v, v};
    }
    case px24RGB: return GetPixels_px24RGB(x, y);
    case px32f: {
      // Clamped: a sample outside 0..1 never wraps round to the other end.
      const auto v = static_cast<uint8_t>(PxFloatToLevel(GetPixels_px32f(x, y), 255));
      return TRGB{v, v, v};
    }
    case pxCMYK: {
      const TCMYK k = GetPixels_pxCMYK(x, y);
      TRGB c;
      PxCMYKRowToBGR(reinterpret_cast<const uint8_t*>(&k), reinterpret_cast<uint8_t*>(&c), 1);
      return c;
    }
    case px48RGB: {
      const TRGB48 w = GetPixels_px48RGB(x, y);
      // TRGB is initialised blue first, while TRGB48 is initialised red first, so the order has to
      // be swapped when converting between the two.
      return TRGB{static_cast<uint8_t>(w.b >> 8), static_cast<uint8_t>(w.g >> 8), static_cast<uint8_t>(w.r >> 8)};
    }
    case pxCIELab: {
      TRGB c;
      PxCIELab2RGB(c, GetPixels_pxCIELab(x, y));
      return c;
    }
    case px32RGB: {
      const TRGBA v = GetPixels_px32RGB(x, y);
      return TRGB{v.b, v.g, v.r};
    }
    default: return TRGB{};
  }
}

void TPxBitmap::SetPixels(int32_t x, int32_t y, TRGB value) {
  // The weights are fetched on each call and turn the colour into one level for px8g, px16g and
  // px32f. The remaining formats don't use them.
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  switch (PixelFormat()) {
    case px1g: {
      uint8_t* p = static_cast<uint8_t*>(GetScanLine(y)) + (x >> 3);
      const auto m = static_cast<uint8_t>(0x80 >> (x & 7));
      // No grey threshold applies: any colour other than pure black sets the bit, even {1, 0, 0}.
      if (value.r != 0 || value.g != 0 || value.b != 0)
        *p |= m;
      else
        *p &= static_cast<uint8_t>(~m);
      break;
    }
    case px8g: SetPixels_px8(x, y, static_cast<uint8_t>(wt.Grey(value.r, value.g, value.b))); break;
    case px16g: SetPixels_px16g(x, y, static_cast<uint16_t>(wt.Grey(value.r, value.g, value.b) * 257)); break;
    case px24RGB: SetPixels_px24RGB(x, y, value); break;
    // Scales the level to 0..1, so 255 is stored as 1.0 and 51 as 0.2.
    case px32f: SetPixels_px32f(x, y, static_cast<float>(wt.Grey(value.r, value.g, value.b) / 255.0)); break;
    case pxCMYK: SetPixels_pxCMYK(x, y, RGBToCMYKPixel(value)); break;
    case px48RGB:
      SetPixels_px48RGB(x, y, TRGB48{static_cast<uint16_t>(value.r * 257), static_cast<uint16_t>(value.g * 257),
                                     static_cast<uint16_t>(value.b * 257)});
      break;
    case pxCIELab: {
      TCIELab l;
      PxRGB2CIELab(l, value);
      SetPixels_pxCIELab(x, y, l);
      break;
    }
    // The fourth byte is reset to 255, whereas Fill and FillRect leave it as it was.
    case px32RGB: SetPixels_px32RGB(x, y, TRGBA{value.b, value.g, value.r, 255}); break;
    default: break;  // px8p: nothing is written
  }
}

uint8_t TPxBitmap::GetAlpha(int32_t x, int32_t y) {
  // A bitmap that is itself an alpha channel holds the values in its own 8-bit pixels; otherwise
  // the request goes to the attached channel.
  if (fIsAlpha) return GetPixels_px8(x, y);
  return AlphaChannel()->GetPixels_px8(x, y);
}

void TPxBitmap::SetAlpha(int32_t x, int32_t y, uint8_t Value) {
  if (fIsAlpha) {
    SetPixels_px8(x, y, Value);
    return;
  }
  AlphaChannel()->SetPixels_px8(x, y, Value);
  // This bitmap's flag must drop too, since a value below 255 in its alpha channel means it no
  // longer counts as full.
  if (Value != 255) fFull = false;
}

// ------------------------------------------------------------------------------------------------
// filling

void TPxBitmap::Fill(double Value) {
  // Value is read according to the format: px8p, px8g and px16g take its low bits as a level,
  // px32f takes the number itself, px1g only asks whether it is zero, and the rest unpack it as a
  // colour.
  const TPxPixelFormat pf = PixelFormat();
  if (pf == pxnull || IsEmpty()) return;
  const TPxDataAccess saved = Access();
  // px32RGB keeps its fourth bytes, so its rows are read as well.
  SetAccess(pf == px32RGB ? pxdRead | pxdWrite : pxdWrite);
  const uint32_t v = TruncLow32(Value);
  const int32_t w = Width(), h = Height();
  TRGB c;
  ColorToRGBTriple(v, c);
  const size_t rl = static_cast<size_t>(Rowlen());
  if (pf == px1g || pf == px8p || pf == px8g) {
    // For px1g a nonzero value sets all eight bits, so whole bytes can be filled at once. For 8
    // bits only the low byte counts: 300 fills with 44.
    const uint8_t b = pf == px1g ? (v != 0 ? 255 : 0) : static_cast<uint8_t>(v);
    for (int32_t y = 0; y < h; ++y) std::memset(ScanLine(y), b, rl);
    fFull = pf == px1g ? v != 0 : v == 255;
  } else if (pf == px32RGB) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = ScanLine(y);
      for (int32_t x = 0; x < w; ++x, p += 4) {
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
      }
    }
    fFull = IsWhite(c);
  } else {
    const std::vector<uint8_t> row = BuildFillRow(pf, v, static_cast<float>(Value), w);
    // The row is built once and copied to each line. The smaller length wins, so any padding after
    // the pixels is left untouched.
    for (int32_t y = 0; y < h; ++y) std::memcpy(ScanLine(y), row.data(), std::min(row.size(), rl));
    if (pf == px16g)
      fFull = v == 65535;
    else if (pf == px32f)
      fFull = Value == 1.0;
    else
      fFull = IsWhite(c);
  }
  // The window is closed while the access mode set above is still in force; only then does the
  // caller's mode come back.
  CloseWorkingWindow();
  SetAccess(saved);
}

void TPxBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
  const TPxPixelFormat pf = PixelFormat();
  if (pf == pxnull || IsEmpty()) return;
  // Both corners are inclusive and are clipped to the bitmap: x1 = -5 with x2 = 3 fills columns 0
  // to 3, so n is 4. Reversed corners aren't swapped; they fill nothing.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Width() - 1);
  y2 = std::min(y2, Height() - 1);
  if (x1 > x2 || y1 > y2) return;
  const uint32_t v = TruncLow32(Value);
  const int32_t n = x2 - x1 + 1;
  if (pf == px1g) {
    for (int32_t y = y1; y <= y2; ++y) {
      uint8_t* p = ScanLine(y);
      // Goes bit by bit because the first and last bytes may also hold pixels outside the
      // rectangle.
      for (int32_t x = x1; x <= x2; ++x) {
        const auto m = static_cast<uint8_t>(0x80 >> (x & 7));
        if (v != 0)
          p[x >> 3] |= m;
        else
          p[x >> 3] &= static_cast<uint8_t>(~m);
      }
    }
  } else if (pf == px32RGB) {
    TRGB c;
    ColorToRGBTriple(v, c);
    for (int32_t y = y1; y <= y2; ++y) {
      // The segment already starts at x1, so x counts from 0 here, unlike the absolute column in
      // the px1g branch.
      auto* p = static_cast<uint8_t*>(GetSegment(y, x1, n));
      for (int32_t x = 0; x < n; ++x, p += 4) {
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
      }
    }
  } else {
    // px32f takes the truncated value here, unlike Fill.
    const std::vector<uint8_t> row = BuildFillRow(pf, v, static_cast<float>(static_cast<int32_t>(v)), n);
    for (int32_t y = y1; y <= y2; ++y) std::memcpy(GetSegment(y, x1, n), row.data(), row.size());
  }
  CloseWorkingWindow();
  // A partial fill with 255 may cover the last lower values, which only a rescan can detect.
  if (fIsAlpha && (pf == px8p || pf == px8g)) SyncFull();
}

void TPxBitmap::SyncFull() {
  if (IsEmpty()) {
    fFull = false;
    return;
  }
  const int32_t h = Height();
  // Bytes that hold pixels, rounded up, so row padding isn't tested: 5 pixels of 24 bits give 15,
  // and 10 pixels of 1 bit give 2.
  const size_t n = static_cast<size_t>((int64_t{Width()} * BitCount() + 7) / 8);
  bool full = true;
  // The break below leaves only the inner loop; testing full here ends the scan of the remaining
  // rows.
  for (int32_t y = 0; y < h && full; ++y) {
    const uint8_t* p = ScanLine(y);
    for (size_t i = 0; i < n; ++i)
      if (p[i] != 255) {
        full = false;
        break;
      }
  }
  CloseWorkingWindow();
  fFull = full;
}

void TPxBitmap::CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight,
                               TPxPixelFormat SrcPixelFormat, TPxBitmapOrigin SrcOrigin, int32_t SrcRowLen) {
  if (SrcBuffer == nullptr) return;
  if (!Allocate(SrcWidth, SrcHeight, SrcPixelFormat)) return;  // nothing to copy into
  const auto* src = static_cast<const uint8_t*>(SrcBuffer);
  // Rows longer than the container's are cut rather than written past its rows.
  const size_t n = static_cast<size_t>(std::clamp<int64_t>(SrcRowLen, 0, Rowlen()));
  const TPxDataAccess saved = Access();
  SetAccess(pxdWrite);
  for (int32_t y = 0; y < SrcHeight; ++y) {
    const int64_t r = SrcOrigin == pxboBOTTOMLEFT ? int64_t{SrcHeight} - 1 - y : y;
    std::memcpy(ScanLine(y), src + r * SrcRowLen, n);
  }
  CloseWorkingWindow();
  SetAccess(saved);
  // The copied data isn't inspected, so the flag takes the cautious value; SyncFull can establish
  // the real one.
  fFull = false;
}
