// Pixel-by-pixel operations of the image container without resampling: composition with alpha,
// analysis, the display window, baking contrast and offsets, the fourth byte and the alpha
// channel, copies through a selection mask, row order, digests and the vision-library hand-over.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "platform/CanvasRows.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxRender.h"
#include "imaging/core/PxStreams.h"

namespace {
// Converts toward zero but pins what an int32_t cannot hold, since a plain cast of such a double
// is undefined: 2.9 gives 2, -2.9 gives -2, 3e9 gives 2147483647. A NaN, the one value unequal to
// itself, gives 0.
int32_t TruncSat(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Bytes of a row that hold pixels.
size_t PixelBytesOfRow(int32_t Width, int32_t BitCount) {
  // Rounds up to whole bytes, so 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The product is
  // formed in 64 bits so that a wide row cannot overflow it.
  return static_cast<size_t>((int64_t{Width} * BitCount + 7) / 8);
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// composition

void TPxBitmap::MergeWithAlpha(TPxBitmap* Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                               int32_t Transparency, TResampleFilter ResampleFilter, TPxRenderOperation Operation,
                               bool Resample, int32_t SrcX, int32_t SrcY, double Opacity) {
  // Works in place on two distinct px24RGB pictures; other input leaves this picture untouched.
  if (Bitmap == nullptr || Bitmap == this || PixelFormat() != px24RGB || Bitmap->PixelFormat() != px24RGB) return;
  if (DstWidth == -1) DstWidth = Bitmap->Width();
  if (DstHeight == -1) DstHeight = Bitmap->Height();
  TPxBitmap* src = Bitmap;
  TPxBitmap resampled;
  // Scaling goes into a local bitmap, so the caller's source keeps its size. Without Resample the
  // pixels are taken one to one, and DstWidth and DstHeight merely limit the area covered.
  if (Resample && (DstWidth != Bitmap->Width() || DstHeight != Bitmap->Height())) {
    if (!resampled.Allocate(DstWidth, DstHeight, Bitmap->PixelFormat())) return;
    PxGetRenderScalers().ResampleBitmapTo(Bitmap, &resampled, ResampleFilter);
    src = &resampled;
  }
  // A negative position becomes a number of source pixels to skip: DstX = -5 gives skipX = 5 and
  // DstX = 0, so target column 0 shows source column 5 + SrcX.
  int32_t skipX = 0, skipY = 0;
  if (DstX < 0) {
    skipX = -DstX;
    DstX = 0;
  }
  if (DstY < 0) {
    skipY = -DstY;
    DstY = 0;
  }
  // Source pixel of destination (dx, dy): (dx - DstX + skipX + SrcX, dy - DstY + skipY + SrcY),
  // kept inside the source.
  const int64_t ox = int64_t{skipX} + SrcX - DstX, oy = int64_t{skipY} + SrcY - DstY;
  const int64_t sw = src->Width(), sh = src->Height();
  // Intersects the target, the requested area and the source, with inclusive ends. With a target
  // 100 wide, DstX = -5, and a source and DstWidth of 20, ox is 5 and columns 0 to min(100, 15,
  // 15) - 1 = 14 are written from source columns 5 to 19. The bounds keep dx + ox inside the row
  // buffers below.
  const int64_t xs = std::max<int64_t>(DstX, -ox), ys = std::max<int64_t>(DstY, -oy);
  const int64_t xe = std::min<int64_t>({int64_t{Width()}, int64_t{DstWidth} + DstX - skipX, sw - ox}) - 1;
  const int64_t ye = std::min<int64_t>({int64_t{Height()}, int64_t{DstHeight} + DstY - skipY, sh - oy}) - 1;
  if (xs > xe || ys > ye) return;

  TPxBitmap* da = AlphaChannel();
  TPxBitmap* sa = src->AlphaChannelOpt();
  const int32_t t = std::clamp(Transparency, 0, 255);
  // The alpha row starts at 255 and is overwritten only if the source has an alpha channel, so a
  // source without one counts as opaque.
  std::vector<uint8_t> srow(static_cast<size_t>(sw) * 3), sarow(static_cast<size_t>(sw), 255);
  for (int64_t dy = ys; dy <= ye; ++dy) {
    const auto y = static_cast<int32_t>(dy);
    const auto sy = static_cast<int32_t>(dy + oy);
    const auto* s = static_cast<const uint8_t*>(src->GetScanLine(sy));
    if (s == nullptr) continue;
    std::memcpy(srow.data(), s, srow.size());
    if (sa != nullptr) {
      const auto* a = static_cast<const uint8_t*>(sa->GetScanLine(sy));
      if (a == nullptr) continue;
      std::memcpy(sarow.data(), a, sarow.size());
    }
    auto* d = static_cast<uint8_t*>(GetScanLine(y));
    auto* ad = static_cast<uint8_t*>(da->GetScanLine(y));
    if (d == nullptr || ad == nullptr) continue;
    for (int64_t dx = xs; dx <= xe; ++dx) {
      const int64_t sx = dx + ox;
      // Transparency caps the source alpha rather than scaling it; Opacity then scales the result.
      // The target gets what h leaves, weighted by its own alpha, and m is the combined alpha.
      // With source alpha 255, t = 128 and Opacity 1, h is about 0.502; over target alpha 0, l is
      // 0 and the stored alpha is 128, over target alpha 255, m is 1 and 255 is stored.
      const double h = std::min<int32_t>(sarow[static_cast<size_t>(sx)], t) / 255.0 * Opacity;
      const double l = (1 - h) * ad[dx] / 255.0;
      const double m = h + l;
      auto* dp = reinterpret_cast<TRGB*>(d + dx * 3);
      // The operation works on a copy, because the blend below still needs the target's old colour
      // in *dp.
      TRGB c = *dp;
      PxCombinePixel(reinterpret_cast<const TRGB*>(&srow[static_cast<size_t>(sx) * 3]), &c, Operation, y);
      // Dividing by m keeps the colour at full strength while the alpha carries the coverage. When
      // neither side has any weight the division would be 0 / 0, so the combined colour is stored
      // as it is, with alpha 0.
      if (m != 0) {
        dp->b = ClampByte(TruncSat(std::nearbyint((c.b * h + dp->b * l) / m)));
        dp->g = ClampByte(TruncSat(std::nearbyint((c.g * h + dp->g * l) / m)));
        dp->r = ClampByte(TruncSat(std::nearbyint((c.r * h + dp->r * l) / m)));
      } else {
        *dp = c;
      }
      ad[dx] = ClampByte(TruncSat(std::nearbyint(m * 255)));
    }
  }
  CloseWorkingWindow();
  da->CloseWorkingWindow();
  // The loop may have stored alpha values below 255, so the channel is no longer marked as full.
  da->SetFull(false);
}

// ------------------------------------------------------------------------------------------------
// analysis

bool TPxBitmap::IsAllBlack() {
  // An empty picture counts as black. The test is on stored bytes, not on colours: a palette index
  // or the fourth byte of a px32RGB pixel counts like any other byte.
  if (IsEmpty()) return true;
  const size_t n = PixelBytesOfRow(Width(), BitCount());
  bool black = true;
  // The break below leaves just the inner loop; the flag in this condition ends the outer one, so
  // that CloseWorkingWindow still runs after an early result.
  for (int32_t y = 0; y < Height() && black; ++y) {
    const auto* p = static_cast<const uint8_t*>(GetScanLine(y));
    if (p == nullptr) continue;
    for (size_t i = 0; i < n; ++i)
      if (p[i] != 0) {
        black = false;
        break;
      }
  }
  CloseWorkingWindow();
  return black;
}

// For px8p the palette decides, including entries that no pixel uses. Formats other than px8p,
// px24RGB, px48RGB and px32RGB answer true without a look at the pixels. The scan stops at the
// first pixel whose three channels differ.
bool TPxBitmap::IsGrayScale() {
  const TPxPixelFormat pf = PixelFormat();
  if (pf == px8p) {
    for (const TRGB& c : fRGBPalette)
      if (c.r != c.g || c.g != c.b) return false;
    return true;
  }
  if (pf != px24RGB && pf != px48RGB && pf != px32RGB) return true;
  const int32_t w = Width();
  bool grey = true;
  for (int32_t y = 0; y < Height() && grey; ++y) {
    const auto* p = static_cast<const uint8_t*>(GetScanLine(y));
    if (p == nullptr) continue;
    for (int32_t x = 0; x < w && grey; ++x) {
      if (pf == px24RGB) {
        const uint8_t* q = p + int64_t{x} * 3;
        grey = q[0] == q[1] && q[1] == q[2];
      } else if (pf == px32RGB) {
        // The fourth byte takes no part in the comparison.
        const uint8_t* q = p + int64_t{x} * 4;
        grey = q[0] == q[1] && q[1] == q[2];
      } else {
        TRGB48 q;
        // Copied out rather than read through a cast pointer, so the code needs no particular
        // alignment of the row.
        std::memcpy(&q, p + int64_t{x} * 6, 6);
        grey = q.r == q.g && q.g == q.b;
      }
    }
  }
  CloseWorkingWindow();
  return grey;
}

// Sets fBlackValue and fWhiteValue to the smallest and largest sample, the pair StretchValues then
// works from. The three channels of px24RGB are pooled into one range, so a later stretch treats
// them alike. An empty picture or another format leaves both values as they were.
void TPxBitmap::AutoCalcBWValues() {
  const TPxPixelFormat pf = PixelFormat();
  if (IsEmpty() || (pf != px8g && pf != px24RGB && pf != px16g && pf != px32f)) return;
  double lo, hi;
  // The limits start the wrong way round, lo high and hi low, so that samples pull them into
  // place.
  if (pf == px16g) {
    lo = 65535;
    hi = -65535;
  } else if (pf == px32f) {
    lo = 100000000;
    hi = -100000000;
  } else {
    lo = 255;
    hi = -255;
  }
  const int32_t w = Width();
  const int64_t samples = pf == px24RGB ? int64_t{w} * 3 : w;
  for (int32_t y = 0; y < Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(GetScanLine(y));
    if (p == nullptr) continue;
    for (int64_t i = 0; i < samples; ++i) {
      double v;
      if (pf == px16g) {
        uint16_t s;
        std::memcpy(&s, p + i * 2, 2);
        v = s;
      } else if (pf == px32f) {
        float f;
        std::memcpy(&f, p + i * 4, 4);
        v = f;
      } else {
        v = p[i];
      }
      // The argument order matters for px32f: with a NaN in v both comparisons are false, and lo
      // and hi keep their values.
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  CloseWorkingWindow();
  fBlackValue = lo;
  fWhiteValue = hi;
}

// Maps the range fBlackValue to fWhiteValue onto the full range of the format, clamping samples
// outside it. With limits 50 and 200, an 8-bit 125 becomes 75 / 150 * 255 = 127.5, cut to 127.
// Equal limits mean nothing to stretch and would divide by zero.
void TPxBitmap::StretchValues() {
  if (fWhiteValue == fBlackValue) return;
  const TPxPixelFormat pf = PixelFormat();
  // The integer formats clamp against limits cut to whole numbers; px32f uses the limits as they
  // are.
  const int32_t b = TruncSat(fBlackValue), w = TruncSat(fWhiteValue);
  const double D = fWhiteValue - fBlackValue;
  if (!IsEmpty() && (pf == px8g || pf == px24RGB || pf == px16g || pf == px32f)) {
    const int64_t samples = pf == px24RGB ? int64_t{Width()} * 3 : Width();
    // One table entry per byte value spares px8g and px24RGB the floating-point work on each
    // sample.
    std::vector<uint8_t> lut8(256);
    for (int32_t v = 0; v < 256; ++v)
      lut8[static_cast<size_t>(v)] = ClampByte(TruncSat((std::min(std::max(v, b), w) - double(b)) / D * 255));
    for (int32_t y = 0; y < Height(); ++y) {
      auto* p = static_cast<uint8_t*>(GetScanLine(y));
      if (p == nullptr) continue;
      for (int64_t i = 0; i < samples; ++i) {
        if (pf == px16g) {
          uint16_t s;
          std::memcpy(&s, p + i * 2, 2);
          s = static_cast<uint16_t>(ClampWord(TruncSat((std::min(std::max(int32_t{s}, b), w) - double(b)) / D * 65535)));
          std::memcpy(p + i * 2, &s, 2);
        } else if (pf == px32f) {
          float f;
          std::memcpy(&f, p + i * 4, 4);
          // Float samples end up in 0 to 1, not in 0 to 255 or 65535.
          const double v = std::min(std::max(static_cast<double>(f), fBlackValue), fWhiteValue);
          f = static_cast<float>((v - fBlackValue) / D);
          std::memcpy(p + i * 4, &f, 4);
        } else {
          p[i] = lut8[p[i]];
        }
      }
    }
    CloseWorkingWindow();
  }
  // Equal limits make the next call return at once, so the same stretch is not applied twice.
  fBlackValue = 0;
  fWhiteValue = 0;
}

// Turns fContrast into a factor F around mid-grey and bakes it into the pixels. The negative side
// follows a square root, the positive side is linear: -25 gives 0.5, -100 gives 0, 0 gives 1 and
// 10 gives 2.
void TPxBitmap::FixContrast() {
  const TPxPixelFormat pf = PixelFormat();
  const double F = fContrast < 0 ? 1 - std::sqrt(-static_cast<double>(fContrast)) / 10 : fContrast / 10.0 + 1;
  if (!IsEmpty() && (pf == px24RGB || pf == px32RGB || pf == px48RGB)) {
    // F in 16.16 fixed point. For F = 1.5, K is 98304: v = 200 becomes 72 * 1.5 + 128 = 236, and v
    // = 10 becomes -49, which ends as 0. The clamp to -1..256 comes before the narrowing to 32
    // bits, so a large F cannot wrap.
    const int64_t K = static_cast<int64_t>(F * 65536);
    uint8_t lut[256];
    for (int32_t v = 0; v < 256; ++v)
      lut[v] = ClampByte(static_cast<int32_t>(std::clamp<int64_t>(K * (v - 128) / 65536 + 128, -1, 256)));
    const int32_t w = Width();
    for (int32_t y = 0; y < Height(); ++y) {
      auto* p = static_cast<uint8_t*>(GetScanLine(y));
      if (p == nullptr) continue;
      for (int32_t x = 0; x < w; ++x) {
        if (pf == px48RGB) {
          uint16_t s[3];
          std::memcpy(s, p + int64_t{x} * 6, 6);
          // The same formula around 32768, in floating point and without a table.
          for (uint16_t& v : s) v = static_cast<uint16_t>(ClampWord(TruncSat(F * (v - 32768) + 32768)));
          std::memcpy(p + int64_t{x} * 6, s, 6);
        } else {
          uint8_t* q = p + int64_t{x} * (pf == px24RGB ? 3 : 4);
          q[0] = lut[q[0]];
          q[1] = lut[q[1]];
          q[2] = lut[q[2]];
        }
      }
    }
    CloseWorkingWindow();
  }
  // With 0 the factor is 1, so baking again leaves the pixels as they are.
  fContrast = 0;
}

// Adds fChannelOffset, held in the order red, green, blue, to the samples. An offset of 20 takes a
// red of 250 to 255, not to 270. The 16-bit samples get the same number unscaled.
void TPxBitmap::FixChannelOffset() {
  const TPxPixelFormat pf = PixelFormat();
  if (!IsEmpty() && (pf == px24RGB || pf == px32RGB || pf == px48RGB)) {
    const int32_t w = Width();
    for (int32_t y = 0; y < Height(); ++y) {
      auto* p = static_cast<uint8_t*>(GetScanLine(y));
      if (p == nullptr) continue;
      for (int32_t x = 0; x < w; ++x) {
        if (pf == px48RGB) {
          TRGB48 q;
          std::memcpy(&q, p + int64_t{x} * 6, 6);
          q.r = static_cast<uint16_t>(ClampWord(q.r + fChannelOffset[0]));
          q.g = static_cast<uint16_t>(ClampWord(q.g + fChannelOffset[1]));
          q.b = static_cast<uint16_t>(ClampWord(q.b + fChannelOffset[2]));
          std::memcpy(p + int64_t{x} * 6, &q, 6);
        } else {
          uint8_t* q = p + int64_t{x} * (pf == px24RGB ? 3 : 4);
          // The bytes lie blue, green, red, so the indices run against those of the offsets.
          q[2] = ClampByte(q[2] + fChannelOffset[0]);
          q[1] = ClampByte(q[1] + fChannelOffset[1]);
          q[0] = ClampByte(q[0] + fChannelOffset[2]);
        }
      }
    }
    CloseWorkingWindow();
  }
  std::fill(std::begin(fChannelOffset), std::end(fChannelOffset), 0);
}

// Copies between the fourth byte of each px32RGB pixel and the separate alpha channel, in the
// direction the flag gives. Other formats and empty pictures are left alone.
void TPxBitmap::SynchronizeRGBA(bool RGBAtoAlpha) {
  if (PixelFormat() != px32RGB || IsEmpty()) return;
  TPxBitmap* a = AlphaChannel();
  if (a == nullptr) return;
  const int32_t w = Width();
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int32_t y = 0; y < Height(); ++y) {
    auto* p = static_cast<uint8_t*>(GetScanLine(y));
    auto* q = static_cast<uint8_t*>(a->GetScanLine(y));
    if (p == nullptr || q == nullptr) continue;
    for (int32_t x = 0; x < w; ++x) {
      if (RGBAtoAlpha)
        q[x] = p[int64_t{x} * 4 + 3];
      else
        p[int64_t{x} * 4 + 3] = q[x];
    }
  }
  CloseWorkingWindow();
  a->CloseWorkingWindow();
  // Only this direction writes to the alpha channel, so only then does its full state have to be
  // brought up to date.
  if (RGBAtoAlpha) a->SyncFull();
}

// ------------------------------------------------------------------------------------------------
// copies through a selection mask

void TPxBitmap::CopyWithMask1(TPxBitmap* Dest, TPxMask* SourceMask, TColor Background) {
  if (Dest == nullptr || SourceMask == nullptr || SourceMask->IsEmpty()) return;
  // The mask's bounds are inclusive, hence the + 1: X1 = 10 and X2 = 19 give a width of 10.
  const int32_t w = SourceMask->X2() - SourceMask->X1() + 1, h = SourceMask->Y2() - SourceMask->Y1() + 1;
  if (!Dest->Allocate(w, h, PixelFormat())) return;
  if (PixelFormat() == px8p) CopyPaletteTo(Dest);
  // The fill has to come before the masked copy, which it would otherwise wipe out.
  Dest->Fill(Background);
  SourceMask->CopyPxBitmap(Dest, this, true, false, true);
}

void TPxBitmap::CopyWithMask1(TPxBitmap* Dest, TPxMask* SourceMask) {
  if (Dest == nullptr || SourceMask == nullptr || SourceMask->IsEmpty()) return;
  const int32_t w = SourceMask->X2() - SourceMask->X1() + 1, h = SourceMask->Y2() - SourceMask->Y1() + 1;
  if (!Dest->Allocate(w, h, PixelFormat())) return;
  if (PixelFormat() == px8p) CopyPaletteTo(Dest);
  // Here the whole bounding rectangle is laid down first in place of a background colour, so
  // pixels the masked copy leaves alone show the source picture.
  CopyRectTo(Dest, SourceMask->X1(), SourceMask->Y1(), 0, 0, w, h);
  SourceMask->CopyPxBitmap(Dest, this, true, false, true);
}

void TPxBitmap::CopyWithMask2(TPxBitmap* Dest, TPxMask* DestMask) {
  // Unlike CopyWithMask1 this does not allocate Dest, which must already be the picture to paste
  // into.
  if (Dest == nullptr || DestMask == nullptr || DestMask->IsEmpty()) return;
  DestMask->CopyPxBitmap(Dest, this, false, true, false);
  // The alpha goes through the same mask with the same flags, so that colour and alpha change
  // together. A source without an alpha channel skips this step.
  if (fAlphaChannel) {
    TPxBitmap* da = Dest->AlphaChannel();
    if (da == nullptr) return;
    DestMask->CopyPxBitmap(da, fAlphaChannel.get(), false, true, false);
    da->SetFull(false);
  }
}

// ------------------------------------------------------------------------------------------------
// row order, digest, vision library

void TPxBitmap::SetOrigin(TPxBitmapOrigin Value) {
  if (Value == fOrigin) return;
  // Mirror the rows, then read them the other way round: the same picture, rows reversed in
  // memory.
  const int32_t h = Height();
  // A virtual picture keeps its rows where they are and just changes its origin. The swap runs
  // before fOrigin changes, so the row calls in it all work under one row order.
  if (!IsEmpty() && !IsVirtual()) {
    const auto n = static_cast<size_t>(Rowlen());
    std::vector<uint8_t> a(n), b(n);
    // Swaps from both ends inward; with 5 rows it swaps 0 with 4 and 1 with 3, and row 2 stays.
    for (int32_t i = 0, j = h - 1; i < j; ++i, --j) {
      void* pj = GetScanLine(j);
      if (pj == nullptr) continue;
      std::memcpy(b.data(), pj, n);
      void* pi = GetScanLine(i);
      if (pi == nullptr) continue;
      std::memcpy(a.data(), pi, n);
      std::memcpy(pi, b.data(), n);
      // Row j is fetched again before it is written, so the swap does not rely on two row pointers
      // being valid at once.
      pj = GetScanLine(j);
      if (pj != nullptr) std::memcpy(pj, a.data(), n);
    }
    CloseWorkingWindow();
  }
  AdjustCanvasOrientation();
  fOrigin = Value;
  // A canvas already handed out keeps drawing upright in the new row order.
  if (fBitmap != nullptr && fLocation == pxTBitmap) Canvas_SetFlipRows(fBitmap->Canvas(), Value == pxboTOPLEFT);
  // The alpha channel follows, so that it keeps matching the picture row for row.
  if (fAlphaChannel) fAlphaChannel->SetOrigin(Value);
}

std::string TPxBitmap::GetHash(uint16_t algorithm) {
  TPxHashStream hs(algorithm, false);
  const auto n = static_cast<int32_t>(std::min<int64_t>(Rowlen(), std::numeric_limits<int32_t>::max()));
  // Rows enter the digest from the highest index down; changing this order would change the digest
  // of the same picture.
  for (int32_t r = Height() - 1; r >= 0; --r) {
    const void* p = GetRow(r);
    if (p != nullptr) hs.WriteBuffer(p, n);
    FreeRow(r);
  }
  // The indices alone do not fix the colours, so the palette is hashed after them, as blue, green,
  // red.
  if (PixelFormat() == px8p)
    for (const TRGB& c : fRGBPalette) {
      const uint8_t e[3] = {c.b, c.g, c.r};
      hs.WriteBuffer(e, 3);
    }
  return hs.GetHash();
}

// Describes this picture's own memory instead of copying it: Data points at row 0, so the picture
// must outlive the result and keep its memory and format meanwhile. The call may change the
// picture itself, turning px8p into px24RGB and the origin into top-left.
std::unique_ptr<TPxVisionImage> TPxBitmap::GetPxVisionImage() {
  TPxPixelFormat pf = PixelFormat();
  if (IsEmpty()) return nullptr;
  int32_t channels;
  uint32_t depth;
  switch (pf) {
    case px1g: channels = 1, depth = 0xA0000001u; break;
    case px8g: channels = 1, depth = 0; break;
    case px16g: channels = 1, depth = 2; break;
    case px32f: channels = 1, depth = 5; break;
    // Listed with 3 channels because a palette picture is converted to px24RGB below.
    case px8p:
    case px24RGB:
    case pxCIELab: channels = 3, depth = 0; break;
    case px48RGB: channels = 3, depth = 2; break;
    case pxCMYK:
    case px32RGB: channels = 4, depth = 0; break;
    default: return nullptr;
  }
  // The library reads the rows as one block from row 0 down: only a single memory block holds
  // them that way.
  if (Memory() == nullptr || IsVirtual()) return nullptr;
  if (pf == px8p) {
    SetPixelFormat(px24RGB);
    if (PixelFormat() != px24RGB || Memory() == nullptr) return nullptr;
  }
  // Has to come before GetScanLine(0), since it changes which row lies first in memory.
  SetOrigin(pxboTOPLEFT);
  auto v = std::make_unique<TPxVisionImage>();
  v->Width = Width();
  v->Height = Height();
  v->Depth = depth;
  v->Channels = channels;
  v->RowLen = Rowlen();
  v->Data = GetScanLine(0);
  return v;
}
