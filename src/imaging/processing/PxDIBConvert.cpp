// Packed device-independent bitmaps to and from containers. Every size and offset read from a DIB
// is checked against the bytes it came with.

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/core/PxRender.h"
#include "imaging/processing/PxDIBConvert.h"
#include "imaging/processing/PxProcGeometry.h"

namespace {
// Writes the low byte first by shifting, so neither the machine's byte order nor the alignment of
// p matters.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// The bytes are widened to unsigned before the shift; as a plain int, a top byte of 128 or more
// would run into the sign bit.
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Shift and width of a colour mask, to spread its values over a byte.
struct TMask {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  // Counts the zeros below the mask and then its first run of ones: 0x07E0 gives shift 5 and 6
  // bits. A zero mask has to leave early, since the first loop would find no set bit to stop at.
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
  // The mask's top bit lands on bit 7: no low-bit filling (five bits reach 248 at most).
  uint8_t Value(uint32_t px) const {
    if (bits == 0) return 0;
    const uint32_t v = (px & mask) >> shift;
    // With mask 0x7C00 a field of 31 becomes 31 << 3 = 248. A field wider than eight bits loses
    // its low bits instead.
    return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
  }
};
}  // namespace

// Builds one block: a 40-byte header, the colour table if the depth has one, then the rows from
// the bottom up. An empty vector means there was nothing to copy or no memory for it. x2 and y2
// are exclusive, and 0 there stands for the picture's full width or height.
std::vector<uint8_t> _CopyBitmaptoDIBEx(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t dpix, int32_t dpiy) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return {};
  const TPxPixelFormat pf = Bitmap->PixelFormat();
  if (pf != px1g && pf != px8p && pf != px8g && pf != px24RGB) {
    // Other formats are converted in a copy, so the caller's picture keeps its own. The check
    // after the conversion stops the call from recursing without end if the format did not change.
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
  // x1 must be clamped first, because it is the lower limit here and clamp needs a lower limit no
  // greater than the upper one.
  x2 = std::clamp(x2, x1, W);
  y2 = std::clamp(y2, y1, H);
  const int32_t w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0) return {};
  const int32_t bits = pf == px1g ? 1 : pf == px24RGB ? 24 : 8;
  // Rows are padded to 32 bits: five 24-bit pixels take 16 bytes, not 15.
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
  // Fields not written here, among them the compression at offset 16, keep the zeros of the
  // allocation. The positive height states that the bottom row comes first, which the copy loop
  // has to follow.
  Put32(p, 40);
  Put32(p + 4, static_cast<uint32_t>(w));
  Put32(p + 8, static_cast<uint32_t>(h));
  Put16(p + 12, 1);
  Put16(p + 14, static_cast<uint32_t>(bits));
  // Dots per inch become dots per metre: 96 is stored as 3779.
  Put32(p + 24, static_cast<uint32_t>(static_cast<int32_t>(std::trunc(dpix * 39.3700787))));
  Put32(p + 28, static_cast<uint32_t>(static_cast<int32_t>(std::trunc(dpiy * 39.3700787))));
  uint8_t* t = p + 40;
  if (bits == 1) {
    // Entry 0 is already black from the zero fill; this makes entry 1 white.
    Put32(t + 4, 0xFFFFFFFFu);
  } else if (bits == 8) {
    for (int32_t i = 0; i < 256; ++i) {
      // A px8g pixel is its own grey level, so its table is a plain ramp.
      const TRGB c = pf == px8p ? Bitmap->GetPalette(i) : TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
      t[4 * i] = c.b;
      t[4 * i + 1] = c.g;
      t[4 * i + 2] = c.r;
    }
  }
  uint8_t* rows = t + table;
  const int32_t srcRowBytes = static_cast<int32_t>(std::min<int64_t>(Bitmap->Rowlen(), 0x7FFFFFFF));
  // y walks up the picture while k walks down the output, which puts the last picture row first.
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

// Reads a header, its masks and colour table, then the pixels, either from Pixels or from the
// bytes right after the table when Pixels is null. The result is built in a local picture and
// assigned at the end, so Bitmap stays as it was on failure. 1-bit input becomes px1g, the other
// depths px24RGB.
bool DecodeDIBToPxBitmap(const uint8_t* Header, size_t HeaderSize, const uint8_t* Pixels, size_t PixelsSize,
                         TPxBitmap* Bitmap) {
  if (Header == nullptr || Bitmap == nullptr || HeaderSize < 12) return false;
  const uint32_t hs = Get32(Header);
  int64_t width, height;
  uint32_t bits, compression = 0, clrUsed = 0;
  size_t tableEntry = 4;
  // This header has 16-bit sizes and table entries of three bytes without a filler.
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
  // Done in 64 bits, where -2147483648 can be negated; the range test that follows then refuses
  // it.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (hs >= 40 && IsYUVFourCC(compression)) {
    // Video frames: the pixels are handed over separately.
    if (Pixels == nullptr) return false;
    TPxBitmap out;
    if (!DecodeYUVFrame(compression, static_cast<int32_t>(width), static_cast<int32_t>(height), topDown, Pixels,
                        PixelsSize, &out))
      return false;
    Bitmap->Assign(&out);
    return true;
  }
  // Run-length and embedded image compressions are refused, never read as uncompressed.
  if (!(compression == 0 || (compression == 3 && (bits == 16 || bits == 32)))) return false;
  // Runs along the header block past the masks and the table, and ends where the pixels start if
  // they follow.
  size_t pos = hs;
  uint32_t masks[3] = {0, 0, 0};
  if (compression == 3) {
    // A header of 52 bytes or more holds the masks itself; with a shorter one they follow it and
    // move the table on by 12 bytes.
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
    // Without masks of its own, a 16-bit pixel is five bits each of red, green and blue.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  size_t entries = 0;
  // A clrUsed of 0 means a full table: 16 entries at 4 bits, 256 at 8.
  if (bits <= 8) entries = clrUsed != 0 ? std::min<size_t>(clrUsed, size_t{1} << bits) : size_t{1} << bits;
  if (bits <= 8 && clrUsed > (1u << bits) && hs != 12) {
    // A larger table than the depth needs is skipped over whole.
    if (pos + size_t{clrUsed} * tableEntry > HeaderSize) return false;
  }
  if (pos + entries * tableEntry > HeaderSize) return false;
  // 256 slots whatever the depth, so the first two can be compared below even if the table has a
  // single entry.
  std::vector<TRGB> pal(256);
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = Header + pos + i * tableEntry;
    // Table bytes run blue, green, red, the field order of TRGB; a fourth byte is skipped through
    // tableEntry.
    pal[i] = TRGB{e[0], e[1], e[2]};
  }
  // Skips the table as stored, not as used: a 4-bit picture with clrUsed = 20 keeps 16 colours but
  // moves on by 80 bytes.
  if (bits <= 8) pos += (clrUsed > entries ? clrUsed : entries) * tableEntry;
  if (Pixels == nullptr) {
    if (pos > HeaderSize) return false;
    Pixels = Header + pos;
    PixelsSize = HeaderSize - pos;
  }
  const int64_t rowLen = PxRowLen64(static_cast<int32_t>(width), static_cast<int32_t>(bits), 32);
  // Divided, not multiplied: a huge row length times a huge height overflows.
  if (rowLen <= 0 || rowLen > static_cast<int64_t>(PixelsSize) / height) return false;

  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  TPxBitmap out;
  if (!out.Allocate(w, h, bits == 1 ? px1g : px24RGB)) return false;
  // A 1-bit table whose first entry is the brighter one stores white as 0.
  const auto lum = [](const TRGB& c) { return c.r + c.g + c.b; };
  // Only the order of brightness counts, not the two colours themselves; entries of equal
  // brightness are not inverted.
  const bool invert = bits == 1 && lum(pal[0]) > lum(pal[1]);
  const TMask mr(masks[0]), mg(masks[1]), mb(masks[2]);
  for (int32_t y = 0; y < h; ++y) {
    // Bottom-up input is turned over here: of 10 rows, picture row 0 is read from stored row 9.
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
          // At 4 bits the left pixel is the high half of the byte: x = 5 takes the low half of
          // byte 2.
          uint8_t idx = bits == 8 ? s[x] : ((x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4));
          // An index beyond the table takes its last entry.
          if (idx >= entries) idx = static_cast<uint8_t>(entries == 0 ? 0 : entries - 1);
          d[0] = pal[idx].b;
          d[1] = pal[idx].g;
          d[2] = pal[idx].r;
        }
        break;
      case 24: std::memcpy(d, s, static_cast<size_t>(w) * 3); break;
      default:
        for (int32_t x = 0; x < w; ++x, d += 3) {
          // Bits outside the three masks are dropped, so a fourth channel in 32-bit pixels does
          // not reach the result.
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

// For a block with its pixels behind the table; the null pointer tells the full version to find
// them there.
bool DecodeDIBToPxBitmap(const uint8_t* Source, size_t Size, TPxBitmap* Bitmap) {
  return DecodeDIBToPxBitmap(Source, Size, nullptr, 0, Bitmap);
}

// Returns the DIB's own depth, or 0 on failure. Dest only gets 1 or 24 bits, so a 4-bit DIB
// returns 4 and leaves a 24-bit Dest.
int32_t DrawDIBToDibbitmap(const uint8_t* DIB, size_t DIBSize, TPxDibbitmap* Dest, const uint8_t* Bits,
                           size_t BitsSize) {
  if (DIB == nullptr || Dest == nullptr || DIBSize < 16) return 0;
  TPxBitmap decoded;
  decoded.SetLocation(pxMemory);
  if (!DecodeDIBToPxBitmap(DIB, DIBSize, Bits, BitsSize, &decoded)) return 0;
  // The depth sits at another offset in the 12-byte header. It is read after decoding succeeded,
  // when the header is known to be well formed.
  const int32_t bits = Get32(DIB) == 12 ? Get16(DIB + 10) : Get16(DIB + 14);
  const int32_t w = decoded.Width(), h = decoded.Height();
  if (!Dest->AllocateBits(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits == 1 ? 1 : 24)) return 0;
  const size_t bytes = bits == 1 ? static_cast<size_t>((w + 7) / 8) : static_cast<size_t>(w) * 3;
  for (int32_t y = 0; y < h; ++y) std::memcpy(Dest->GetScanLine(y), decoded.GetScanLine(y), bytes);
  return bits;
}

// Copies the selected pixels into a picture the size of the mask's box and packs that. The fill
// has to come before the copy, so that pixels of the box outside the selection hold FillValue.
std::vector<uint8_t> SelectionToDIB(TPxBitmap* Bitmap, int32_t dpix, int32_t dpiy, double FillValue, TPxMask* mask) {
  if (Bitmap == nullptr || mask == nullptr || mask->IsEmpty() || Bitmap->IsEmpty()) return {};
  // X2 and Y2 are inclusive, hence the + 1: 10 to 19 is ten columns.
  TPxBitmap box(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, Bitmap->PixelFormat());
  if (box.IsEmpty()) return {};
  Bitmap->CopyPaletteTo(&box);
  box.Fill(FillValue);
  mask->CopyPxBitmap(&box, Bitmap, true, false, false);
  return _CopyBitmaptoDIBEx(&box, 0, 0, 0, 0, dpix, dpiy);
}

// ------------------------------------------------------------------------------------------------
// YUV video frames

namespace {
struct TYUVLayout {
  uint32_t code;
  int32_t groupPixels;  // pixels of one group (packed layouts; 0 for planar ones)
  int32_t groupBytes;
  bool bottomUp;        // rows from the bottom when the height is positive
};
// Zero group sizes mark the planar layouts. A new packed code needs its own branch in PackedSample
// too, or it is read in the UYVY order of the last branch.
const TYUVLayout kYUVLayouts[] = {
    {PxFourCC('I', '4', '2', '0'), 0, 0, false}, {PxFourCC('I', 'Y', 'U', 'V'), 0, 0, false},
    {PxFourCC('Y', 'V', '1', '2'), 0, 0, false}, {PxFourCC('Y', 'V', 'U', '9'), 0, 0, false},
    {PxFourCC('Y', 'U', 'Y', '2'), 2, 4, false}, {PxFourCC('Y', 'U', 'N', 'V'), 2, 4, false},
    {PxFourCC('Y', 'V', 'Y', 'U'), 2, 4, false}, {PxFourCC('U', 'Y', 'V', 'Y'), 2, 4, false},
    {PxFourCC('U', 'Y', 'N', 'V'), 2, 4, false}, {PxFourCC('c', 'y', 'u', 'v'), 2, 4, true},
    {PxFourCC('Y', '2', '1', '1'), 4, 4, false}, {PxFourCC('I', 'Y', 'U', '1'), 4, 6, false},
    {PxFourCC('I', 'Y', 'U', '2'), 1, 3, false}, {PxFourCC('Y', '4', '1', 'P'), 8, 12, true},
    {PxFourCC('C', 'L', 'J', 'R'), 4, 4, false},
};
const TYUVLayout* FindLayout(uint32_t code) {
  for (const TYUVLayout& l : kYUVLayouts)
    if (l.code == code) return &l;
  return nullptr;
}

// Y, U and V of pixel i (0 .. groupPixels - 1) of a packed group g.
void PackedSample(uint32_t code, const uint8_t* g, int32_t i, int32_t& Y, int32_t& U, int32_t& V) {
  // The pixels of a group have their own or paired Y but share U and V; the branches pick the
  // bytes by layout. i must stay below the layout's groupPixels, since the small tables are
  // indexed with it unchecked.
  if (code == PxFourCC('Y', 'U', 'Y', '2') || code == PxFourCC('Y', 'U', 'N', 'V')) {
    Y = g[i == 0 ? 0 : 2], U = g[1], V = g[3];
  } else if (code == PxFourCC('Y', 'V', 'Y', 'U')) {
    Y = g[i == 0 ? 0 : 2], V = g[1], U = g[3];
  } else if (code == PxFourCC('Y', '2', '1', '1')) {
    // Two Y samples serve four pixels: 0 and 1 take byte 0, 2 and 3 take byte 2.
    Y = g[i < 2 ? 0 : 2], U = g[1], V = g[3];
  } else if (code == PxFourCC('I', 'Y', 'U', '1')) {
    static const int32_t kY[4] = {1, 2, 4, 5};
    Y = g[kY[i]], U = g[0], V = g[3];
  } else if (code == PxFourCC('I', 'Y', 'U', '2')) {
    U = g[0], Y = g[1], V = g[2];
  } else if (code == PxFourCC('Y', '4', '1', 'P')) {
    // The first eight bytes mix Y with two U and V pairs, the last four are Y alone. Pixel 5 takes
    // Y from byte 9, U from byte 4 and V from byte 6.
    static const int32_t kY[8] = {1, 3, 5, 7, 8, 9, 10, 11};
    Y = g[kY[i]];
    U = g[i < 4 ? 0 : 4];
    V = g[i < 4 ? 2 : 6];
  } else if (code == PxFourCC('C', 'L', 'J', 'R')) {
    const uint32_t w = Get32(g);
    // The 5- and 6-bit fields go to the conversion as they stand.
    Y = static_cast<int32_t>((w >> (12 + 5 * i)) & 31);
    U = static_cast<int32_t>((w >> 6) & 63);
    V = static_cast<int32_t>(w & 63);
  } else {  // UYVY, UYNV, cyuv
    U = g[0], Y = g[i == 0 ? 1 : 3], V = g[2];
  }
}
}  // namespace

bool IsYUVFourCC(uint32_t FourCC) { return FindLayout(FourCC) != nullptr; }

// Y runs from 16 for black to 235 for white, and U = V = 128 means no colour. Y = 81, U = 90, V =
// 240 gives red 254, while green and blue come out just below zero and are clamped to 0. Values
// are clamped before the cast, as a negative one would not fit a byte.
TRGB YUVToRGB(int32_t Y, int32_t U, int32_t V) {
  const double d = (Y - 16) * 1.164;
  const auto c = [](double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
  TRGB out;
  out.b = c(d + 2.018 * (U - 128));
  out.g = c(d - 0.813 * (V - 128) - 0.391 * (U - 128));
  out.r = c(d + 1.596 * (V - 128));
  return out;
}

// Checks that Size covers the whole frame before reading a sample, then converts row by row into a
// local picture. Dest is assigned only after the last row, so a refused frame leaves it alone.
bool DecodeYUVFrame(uint32_t FourCC, int32_t Width, int32_t Height, bool TopDown, const uint8_t* Pixels, size_t Size,
                    TPxBitmap* Dest) {
  const TYUVLayout* layout = FindLayout(FourCC);
  if (layout == nullptr || Pixels == nullptr || Dest == nullptr || Width <= 0 || Height <= 0) return false;
  const int64_t W = Width, H = Height;
  const bool planar = layout->groupPixels == 0;
  int64_t cw = 0, ch = 0, sub = 1, stride = 0;
  if (planar) {
    // Pixels per chroma sample, in both directions.
    sub = FourCC == PxFourCC('Y', 'V', 'U', '9') ? 4 : 2;
    // Rounded down: five columns at two per sample have two chroma columns.
    cw = W / sub;
    ch = H / sub;
    if (cw == 0 || ch == 0) return false;  // no chroma plane to read
    // A 4 x 4 frame at two per sample needs 16 + 2 * 4 = 24 bytes. The sum fits 64 bits even for
    // the largest sizes.
    if (W * H + 2 * cw * ch > static_cast<int64_t>(Size)) return false;
  } else {
    // A group begun counts in full: six pixels in groups of four pixels and six bytes take 12
    // bytes.
    stride = (W + layout->groupPixels - 1) / layout->groupPixels * layout->groupBytes;
    if (stride > static_cast<int64_t>(Size) / H) return false;  // divided: the product can overflow
  }
  TPxBitmap out;
  out.SetLocation(pxMemory);
  if (!out.Allocate(Width, Height, px24RGB)) return false;
  // A top-down request reverses whatever row order the layout has by itself.
  const bool bottomUp = layout->bottomUp != TopDown;
  const uint8_t* yPlane = Pixels;
  const uint8_t* uPlane = nullptr;
  const uint8_t* vPlane = nullptr;
  if (planar) {
    const uint8_t* first = Pixels + W * H;
    const uint8_t* second = first + cw * ch;
    // I420 and IYUV store U first; YV12 and YVU9 store V first.
    const bool uFirst = FourCC == PxFourCC('I', '4', '2', '0') || FourCC == PxFourCC('I', 'Y', 'U', 'V');
    uPlane = uFirst ? first : second;
    vPlane = uFirst ? second : first;
  }
  for (int32_t row = 0; row < Height; ++row) {
    auto* d = static_cast<uint8_t*>(out.GetScanLine(bottomUp ? Height - 1 - row : row));
    if (planar) {
      // Keeps the last odd row on the last chroma row, as the chroma size was rounded down; the
      // column below is held the same way. With five columns, x = 4 would ask for sample 2 of 0 to
      // 1.
      const int64_t cr = std::min<int64_t>(row / sub, ch - 1);
      for (int32_t x = 0; x < Width; ++x, d += 3) {
        const int64_t cc = std::min<int64_t>(x / sub, cw - 1);
        const TRGB c = YUVToRGB(yPlane[row * W + x], uPlane[cr * cw + cc], vPlane[cr * cw + cc]);
        d[0] = c.b, d[1] = c.g, d[2] = c.r;
      }
    } else {
      const uint8_t* s = Pixels + row * stride;
      // The inner test on x + i cuts the last group at the picture's edge, so the extra pixels of
      // a partial group are not written.
      for (int32_t x = 0; x < Width; x += layout->groupPixels, s += layout->groupBytes)
        for (int32_t i = 0; i < layout->groupPixels && x + i < Width; ++i) {
          int32_t Y, U, V;
          PackedSample(FourCC, s, i, Y, U, V);
          const TRGB c = YUVToRGB(Y, U, V);
          uint8_t* p = d + 3 * (x + i);
          p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    }
  }
  Dest->Assign(&out);
  return true;
}

// ------------------------------------------------------------------------------------------------
// gamma, swaps

void GammaCorrectDIB(uint8_t* DIB, size_t Size, double Gamma) {
  // Works in place on uncompressed 24-bit data and returns silently for the rest. The pixels are
  // taken to start right behind the header, with no table in between.
  if (DIB == nullptr || Size < 40 || Gamma == 0) return;
  const uint32_t hs = Get32(DIB);
  if (hs < 40 || hs > Size) return;
  const auto width = static_cast<int32_t>(Get32(DIB + 4));
  int64_t height = static_cast<int32_t>(Get32(DIB + 8));
  if (Get16(DIB + 14) != 24 || Get32(DIB + 16) != 0 || width <= 0 || height == 0) return;
  if (height < 0) height = -height;
  const int64_t rowLen = (int64_t{width} * 24 + 31) / 32 * 4;
  // Divided like the checks above, so that a large height cannot overflow the product.
  if (rowLen > (static_cast<int64_t>(Size) - hs) / height) return;
  const std::array<uint8_t, 256> t = GammaTable(Gamma);
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* p = DIB + hs + y * rowLen;
    // The three channels share one table, so neither byte order nor row direction matters. Padding
    // at the row's end is not touched.
    for (int64_t i = 0; i < int64_t{width} * 3; ++i) p[i] = t[p[i]];
  }
}

// Takes the target first, while SwapRBCopy takes the source first.
void CopySwapRB(uint8_t* Dest, const uint8_t* Source, int32_t n) { SwapRBCopy(Source, Dest, n); }

// n counts pixels of three words, not words.
void SwapRB48InPlace(uint16_t* Pixels, int32_t n) {
  for (int32_t i = 0; i < n; ++i, Pixels += 3) std::swap(Pixels[0], Pixels[2]);
}

void SwapRBTriples(TRGB* Triples, int32_t n) {
  for (int32_t i = 0; i < n; ++i) std::swap(Triples[i].r, Triples[i].b);
}

// ------------------------------------------------------------------------------------------------
// polygonal copies: each polygon is a clip path filled by the even-odd rule

namespace {
struct TPolygonBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool valid = false;
};
// The largest coordinates serve as exclusive bounds: corners at 10 and 20 give the ten columns 10
// to 19. Separators are skipped, and valid stays false when there are no other points.
TPolygonBox PolygonBox(const TPoint* Points, int32_t Count) {
  TPolygonBox b;
  for (int32_t i = 0; i < Count; ++i) {
    if (Points[i].X == PxMaskPolygonSeparator) continue;
    if (!b.valid) {
      b = TPolygonBox{Points[i].X, Points[i].Y, Points[i].X, Points[i].Y, true};
      continue;
    }
    b.left = std::min(b.left, Points[i].X);
    b.top = std::min(b.top, Points[i].Y);
    b.right = std::max(b.right, Points[i].X);
    b.bottom = std::max(b.bottom, Points[i].Y);
  }
  return b;
}

// The union of the polygons (each even-odd), moved by (dx, dy), as a W x H coverage image.
QImage PolygonCoverage(const TPoint* Points, int32_t Count, int32_t dx, int32_t dy, int32_t W, int32_t H) {
  QImage cover(W, H, QImage::Format_Grayscale8);
  cover.fill(0);
  QPainter p(&cover);
  // Without smoothing a pixel is either covered or 0, which is what the test in CopyCovered relies
  // on.
  p.setRenderHint(QPainter::Antialiasing, false);
  int32_t start = 0;
  while (start < Count) {
    int32_t end = start;
    while (end < Count && Points[end].X != PxMaskPolygonSeparator) ++end;
    // Fewer than three points enclose no area; this also passes over the empty run between two
    // separators.
    if (end - start >= 3) {
      QPainterPath path;
      path.setFillRule(Qt::OddEvenFill);
      path.moveTo(Points[start].X + dx, Points[start].Y + dy);
      for (int32_t i = start + 1; i < end; ++i) path.lineTo(Points[i].X + dx, Points[i].Y + dy);
      path.closeSubpath();
      // Polygons are filled one after another, so where two overlap the area stays covered.
      // Even-odd holes arise only within a single polygon.
      p.fillPath(path, Qt::white);
    }
    start = end + 1;
  }
  p.end();
  return cover;
}

// Grows a side that is too short and keeps the other: a 100 x 50 bitmap asked for 80 x 60 becomes
// 100 x 60.
void GrowTo(TBitmap* B, int32_t W, int32_t H) {
  if (B->Width() < W || B->Height() < H) B->SetSize(std::max(B->Width(), W), std::max(B->Height(), H));
}

// Dest (dx + i, dy + j) := Source (sx + i, sy + j) for the box's pixels the coverage holds.
void CopyCovered(TBitmap* Source, int32_t sx, int32_t sy, TBitmap* Dest, int32_t dx, int32_t dy, int32_t w, int32_t h,
                 const QImage& Cover) {
  // Whole bytes can be copied only between equal formats of at least 8 bits. Other pairs go
  // through the pixel's colour, one at a time.
  const bool sameBytes = Source->PixelFormat() == Dest->PixelFormat() && Source->BitsPerPixel() >= 8;
  const int32_t bpp = Source->BitsPerPixel() / 8;
  for (int32_t j = 0; j < h; ++j) {
    const int32_t ty = dy + j, fy = sy + j;
    if (ty < 0 || ty >= Dest->Height() || fy < 0 || fy >= Source->Height() || ty >= Cover.height()) continue;
    // The coverage is laid out in Dest's coordinates, so it is indexed with the target position
    // and not the source one.
    const uchar* c = Cover.constScanLine(ty);
    for (int32_t i = 0; i < w; ++i) {
      const int32_t tx = dx + i, fx = sx + i;
      if (tx < 0 || tx >= Dest->Width() || fx < 0 || fx >= Source->Width() || tx >= Cover.width() || c[tx] == 0) continue;
      if (sameBytes)
        std::memcpy(static_cast<uint8_t*>(Dest->ScanLine(ty)) + int64_t{tx} * bpp,
                    static_cast<const uint8_t*>(Source->ScanLine(fy)) + int64_t{fx} * bpp, static_cast<size_t>(bpp));
      else
        Dest->SetPixelColor(tx, ty, Source->PixelColor(fx, fy));
    }
  }
  Dest->Changed();
}
}  // namespace

// The polygon is given in Source's coordinates, and its box lands with the top left corner at
// (DestX, DestY). With a box starting at column 30 and DestX = 5, the coverage is moved by -25 and
// source column 30 goes to column 5.
void CopyPolygonFrom(TBitmap* Source, const TPoint* Points, int32_t Count, int32_t DestX, int32_t DestY, TBitmap* Dest) {
  if (Source == nullptr || Dest == nullptr || Points == nullptr || Count < 3) return;
  const TPolygonBox b = PolygonBox(Points, Count);
  if (!b.valid) return;
  const int32_t w = b.right - b.left, h = b.bottom - b.top;
  if (w <= 0 || h <= 0 || DestX < 0 || DestY < 0) return;
  // Must come before the coverage is drawn, which takes its size from Dest.
  GrowTo(Dest, DestX + w, DestY + h);
  const QImage cover = PolygonCoverage(Points, Count, DestX - b.left, DestY - b.top, Dest->Width(), Dest->Height());
  CopyCovered(Source, b.left, b.top, Dest, DestX, DestY, w, h, cover);
}

// The reverse case: the polygon lies in Dest's coordinates, and (x, y) is the Source pixel for its
// box's top left corner. Returns 0 for unusable arguments, otherwise Count, even if the box is
// empty or starts at a negative position and nothing is copied.
int32_t CopyPolygonTo(TBitmap* Source, const TPoint* Points, int32_t Count, int32_t x, int32_t y, TBitmap* Dest) {
  if (Source == nullptr || Dest == nullptr || Points == nullptr || Count < 3) return 0;
  const TPolygonBox b = PolygonBox(Points, Count);
  if (!b.valid) return 0;
  const int32_t w = b.right - b.left, h = b.bottom - b.top;
  if (w <= 0 || h <= 0 || b.left < 0 || b.top < 0) return Count;
  GrowTo(Dest, b.right, b.bottom);
  const QImage cover = PolygonCoverage(Points, Count, 0, 0, Dest->Width(), Dest->Height());
  CopyCovered(Source, x, y, Dest, b.left, b.top, w, h, cover);
  return Count;
}

// Converts one row and returns the bytes a row of DestBits takes, or 0 for an unknown target
// depth. The length depends on Width and DestBits alone: a pair of depths without a branch below
// returns it too and leaves Dest as it was.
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
  // Sets bits by OR, so the caller has to pass a cleared Dest for 4-bit output.
  auto putNib = [&](int32_t x, int32_t v) { Dest[x >> 1] |= static_cast<uint8_t>((x & 1) ? (v & 15) : ((v & 15) << 4)); };
  auto putRGB = [&](int32_t x, int32_t idx) {
    // Without a palette Dest keeps its bytes. The index is not checked, so Palette needs an entry
    // for each index the source can hold.
    if (!Palette) return;
    const TRGB& c = Palette[idx];
    Dest[3 * x] = c.b;
    Dest[3 * x + 1] = c.g;
    Dest[3 * x + 2] = c.r;
  };
  auto quant = [&](int32_t x) {
    const uint8_t* p = Source + 3 * x;
    const int32_t i = Quantizer->GetRGBIndex(TRGB{p[0], p[1], p[2]});
    // A negative index from the quantiser falls back to entry 0.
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
        // Cleared first because only set bits are written afterwards. The pixel is the low bit of
        // the index: 3 sets it, 2 does not.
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
      // The first three bytes of the four are kept in their order and the last is dropped.
      if (DestBits == 24)
        for (int32_t x = 0; x < w; ++x) std::memcpy(Dest + 3 * x, Source + 4 * x, 3);
      break;
    default:
      break;
  }
  return len;
}
