/*
 * Keeps a selection mask of 1 or 8 bits per pixel and uses it to draw shapes, copy pixels between
 * bitmaps and show the selection on a canvas. The values lie bottom-up in fBits, which stays empty
 * until AllocValues is called, so a mask can have a size without any memory for values. Two
 * summaries travel with the values: a bounding rectangle with inclusive corners, which limits the
 * loops of the copy and display routines, and a full flag. Drawing routines update both as they
 * write, while SyncRect and SyncFull recompute them by scanning. The copy routines share CopyRange
 * for clipping; DrawOutline and DrawOuter first scale the mask into a cached work bitmap. The last
 * two methods exchange values with TPxBitmap.
 */
#include "imaging/core/PxMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxProcBasics.h"

namespace {
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// Coordinates are computed in 64 bits and brought back through this clamp, so a far-off value
// stays far off on the same side instead of wrapping round into the mask.
int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), kMaxInt));
}

// Rows are padded to whole groups of four bytes. A 1-bit row of 33 pixels takes (33 + 31) / 32 * 4
// = 8 bytes, and so does an 8-bit row of 5 pixels.
int64_t MaskRowLen(int32_t Width, int32_t Bits) { return (int64_t{Width} * Bits + 31) / 32 * 4; }

// The leftmost pixel is the highest bit of its byte: x = 10 lies in byte 1 under the mask 0x80 >>
// 2 = 0x20.
inline bool BitAt(const uint8_t* Row, int32_t x) { return (Row[x >> 3] & (0x80 >> (x & 7))) != 0; }
inline void PutBit(uint8_t* Row, int32_t x, bool Value) {
  const auto m = static_cast<uint8_t>(0x80 >> (x & 7));
  if (Value)
    Row[x >> 3] |= m;
  else
    Row[x >> 3] &= static_cast<uint8_t>(~m);
}

// Sets or clears the bits x1..x2 of a 1-bit row.
void WriteBitRun(uint8_t* Row, int32_t x1, int32_t x2, bool Value) {
  while (x1 <= x2 && (x1 & 7) != 0) PutBit(Row, x1++, Value);
  // The loop above has brought x1 to a byte boundary, so whole bytes can be set at once and the
  // last loop does the rest. For 3..20, bits 3..7 go singly, byte 1 covers 8..15, and bits 16..20
  // go singly. If the run is already used up, whole is not positive and nothing more is written.
  const int32_t whole = (x2 - x1 + 1) >> 3;
  if (whole > 0) {
    std::memset(Row + (x1 >> 3), Value ? 0xFF : 0, static_cast<size_t>(whole));
    x1 += whole * 8;
  }
  while (x1 <= x2) PutBit(Row, x1++, Value);
}

// D + floor((S - D) * m / 256), kept in a byte.
inline uint8_t BlendByte(uint8_t D, uint8_t S, int32_t m) {
  // The shift rounds down for negative differences too. With m = 255, going from 0 towards 255
  // gives 254, while going from 255 towards 0 gives 0.
  return static_cast<uint8_t>(D + (((int32_t{S} - D) * (m * 1024)) >> 18));
}
}  // namespace

// Prepares the 1-bit header with a black and a white palette entry, and a bitmap of one pixel.
// fDrawPixelPtr points straight into that pixel, and DrawOutline recolours it before each draw, so
// the bitmap must not be resized or replaced while the pointer is in use.
TPxMask::TPxMask() {
  fBitmapInfoHeader1.biSize = 40;
  fBitmapInfoHeader1.biPlanes = 1;
  fBitmapInfoHeader1.biBitCount = 1;
  fBitmapInfoHeader1.biCompression = 0;
  fBitmapInfoHeader1.bmiColors[0] = TRGBQuad{0, 0, 0, 0};
  fBitmapInfoHeader1.bmiColors[1] = TRGBQuad{255, 255, 255, 0};
  fDrawPixelBitmap = std::make_unique<TBitmap>();
  fDrawPixelBitmap->SetPixelFormat(pf24bit);
  fDrawPixelBitmap->SetSize(1, 1);
  fDrawPixelPtr = static_cast<TRGB*>(fDrawPixelBitmap->ScanLine(0));
}

TPxMask::~TPxMask() {
  fDrawPixelBitmap.reset();
  FreeBits();
}

// ------------------------------------------------------------------------------------------------
// size

void TPxMask::AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel) {
  // Sets up the geometry only; the old values are dropped and new ones appear on the first call of
  // AllocValues. Negative arguments count as 0. FreeBits also discards the work bitmap, which
  // matters when the depth changes, because BuildWorkBitmap compares just the size before it
  // reuses that buffer.
  FreeBits();
  fWidth = std::max(width, 0);
  fHeight = std::max(height, 0);
  fBitsperpixel = std::max(bitsperpixel, 0);
  fRowlen = MaskRowLen(fWidth, fBitsperpixel);
  SetRectEmpty();
  fFull = false;
}

// Leaves the bounding rectangle and the full flag as they are; AllocateBits resets them after
// calling this.
void TPxMask::FreeBits() {
  FreeWorkBitmap();
  fBits.clear();
  fBits.shrink_to_fit();
  fWidth = fHeight = fBitsperpixel = 0;
  fRowlen = 0;
}

void TPxMask::AllocValues() {
  // Existing values are kept, so this may be called before any access. New values start at zero,
  // which means unselected, and a mask without area stays without memory.
  if (fBits.empty() && fWidth > 0 && fHeight > 0 && fRowlen > 0)
    fBits.assign(static_cast<size_t>(fRowlen * fHeight), 0);
}

uint8_t* TPxMask::Bits() {
  AllocValues();
  return fBits.empty() ? nullptr : fBits.data();
}

// Returns null for a row outside the mask or a mask without area. The parameter hides the method
// of the same name, hence the explicit this below.
uint8_t* TPxMask::GetScanLine(int32_t Row) {
  AllocValues();
  if (fBits.empty() || Row < 0 || Row >= fHeight) return nullptr;
  return this->Row(Row);
}

void TPxMask::Resize(int32_t NewWidth, int32_t NewHeight) {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  const int64_t newRowlen = MaskRowLen(NewWidth, fBitsperpixel);
  if (HasValues()) {
    // The new buffer starts at zero, so added rows are unselected. Rows are matched from the top
    // of the picture, which in bottom-up storage changes their offset: when the height grows from
    // 10 to 12, row 0 moves from slot 9 to slot 11. Row(y) still needs the old height and row
    // length, so the members are updated only after the copy.
    std::vector<uint8_t> nb(static_cast<size_t>(newRowlen * NewHeight), 0);
    const int32_t rows = std::min(fHeight, NewHeight);
    const auto n = static_cast<size_t>(std::min(fRowlen, newRowlen));
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(nb.data() + (int64_t{NewHeight} - 1 - y) * newRowlen, Row(y), n);
    fBits = std::move(nb);
    if (fBits.empty()) fBits.shrink_to_fit();
  }
  fRowlen = newRowlen;
  fWidth = NewWidth;
  fHeight = NewHeight;
  if (!IsEmpty()) {
    fX1 = std::min(fX1, NewWidth - 1);
    fX2 = std::min(fX2, NewWidth - 1);
    fY1 = std::min(fY1, NewHeight - 1);
    fY2 = std::min(fY2, NewHeight - 1);
  }
}

void TPxMask::Assign(const TPxMask* Source) {
  // AllocateBits frees the values of this mask, so assigning a mask to itself has to end here.
  if (Source == nullptr || Source == this) return;
  AllocateBits(Source->fWidth, Source->fHeight, Source->fBitsperpixel);
  // A source without values leaves this mask without them as well; the rectangle and the flag are
  // copied in both cases.
  if (Source->HasValues()) fBits = Source->fBits;
  fX1 = Source->fX1;
  fY1 = Source->fY1;
  fX2 = Source->fX2;
  fY2 = Source->fY2;
  fFull = Source->fFull;
}

// Scales by nearest pixel without mixing values, so a 1-bit mask stays 1-bit and an 8-bit mask
// gains no new levels. The caller owns the result. If either size has no area, the result is a
// mask with no values and an empty rectangle.
std::unique_ptr<TPxMask> TPxMask::CreateResampledMask(int32_t NewWidth, int32_t NewHeight) {
  auto m = std::make_unique<TPxMask>();
  m->AllocateBits(NewWidth, NewHeight, fBitsperpixel);
  if (NewWidth <= 0 || NewHeight <= 0 || fWidth <= 0 || fHeight <= 0) return m;
  const double sx = static_cast<double>(fWidth) / NewWidth;
  const double sy = static_cast<double>(fHeight) / NewHeight;
  if (HasValues() && (fBitsperpixel == 1 || fBitsperpixel == 8)) {
    m->AllocValues();
    std::vector<int32_t> cols(static_cast<size_t>(NewWidth));
    // The source columns are worked out once and reused for each row. From width 10 to width 4 the
    // factor is 2.5, giving columns 0, 2, 5 and 7. The limit keeps a rounded product from pointing
    // past the last column.
    for (int32_t i = 0; i < NewWidth; ++i) cols[static_cast<size_t>(i)] = std::min(static_cast<int32_t>(i * sx), fWidth - 1);
    for (int32_t r = 0; r < NewHeight; ++r) {
      const uint8_t* s = Row(std::min(static_cast<int32_t>(r * sy), fHeight - 1));
      uint8_t* d = m->Row(r);
      if (fBitsperpixel == 8) {
        for (int32_t i = 0; i < NewWidth; ++i) d[i] = s[cols[static_cast<size_t>(i)]];
      } else {
        for (int32_t i = 0; i < NewWidth; ++i) PutBit(d, i, BitAt(s, cols[static_cast<size_t>(i)]));
      }
    }
  }
  if (!IsEmpty()) {
    m->fX1 = static_cast<int32_t>(fX1 / sx);
    m->fY1 = static_cast<int32_t>(fY1 / sy);
    m->fX2 = static_cast<int32_t>(fX2 / sx);
    m->fY2 = static_cast<int32_t>(fY2 / sy);
  }
  m->fFull = fFull;
  return m;
}

// ------------------------------------------------------------------------------------------------
// rectangle and full flag

void TPxMask::SetRectEmpty() {
  // The empty state relies on the sentinel lying above any real coordinate: the first point passed
  // to ExtendRect then replaces the left and top sides, and the zeros on the right and bottom grow
  // to it.
  fX1 = fY1 = PxMaskEmptyX1;
  fX2 = fY2 = 0;
}

void TPxMask::ClampRect() {
  // An empty rectangle is left alone, since clamping its sentinel would turn it into a real column
  // and row.
  if (IsEmpty()) return;
  const int32_t xm = std::max(fWidth - 1, 0), ym = std::max(fHeight - 1, 0);
  fX1 = std::clamp(fX1, 0, xm);
  fX2 = std::clamp(fX2, 0, xm);
  fY1 = std::clamp(fY1, 0, ym);
  fY2 = std::clamp(fY2, 0, ym);
}

// The four tests are independent because the first point after SetRectEmpty has to set both the
// near and the far sides.
void TPxMask::ExtendRect(int32_t x, int32_t y) {
  if (x < fX1) fX1 = x;
  if (x > fX2) fX2 = x;
  if (y < fY1) fY1 = y;
  if (y > fY2) fY2 = y;
  ClampRect();
}

// Full means every value at its maximum: a write below the maximum ends it; nothing here sets it.
void TPxMask::ApplyFullRule(int32_t Alpha, bool IsSet) {
  if (!fFull) return;
  // Only the low byte is compared, because that is what an 8-bit mask stores.
  if (fBitsperpixel == 8 && (Alpha & 0xFF) != 255) fFull = false;
  if (fBitsperpixel == 1 && !IsSet) fFull = false;
}

// Rebuilds the rectangle from the values, which is the way to shrink it after pixels were cleared.
// A mask without values or of another depth ends up with an empty rectangle.
void TPxMask::SyncRect() {
  SetRectEmpty();
  if (!HasValues() || (fBitsperpixel != 1 && fBitsperpixel != 8)) return;
  for (int32_t y = 0; y < fHeight; ++y) {
    const uint8_t* r = Row(y);
    int32_t first = -1, last = -1;
    if (fBitsperpixel == 8) {
      for (int32_t x = 0; x < fWidth; ++x)
        if (r[x] != 0) {
          first = x;
          break;
        }
      if (first < 0) continue;
      // This scan stops at first at the latest, where a nonzero value is known to be, so last is
      // set whenever first is.
      for (int32_t x = fWidth - 1; x >= first; --x)
        if (r[x] != 0) {
          last = x;
          break;
        }
    } else {
      for (int32_t x = 0; x < fWidth; ++x) {
        // At a byte boundary a zero byte lets eight columns be skipped: x = 8 becomes 15 here and
        // 16 through the loop's own increment.
        if (r[x >> 3] == 0 && (x & 7) == 0) {
          x += 7;
          continue;
        }
        if (BitAt(r, x)) {
          if (first < 0) first = x;
          last = x;
        }
      }
      if (first < 0) continue;
    }
    // The outermost selected pixels of a row are enough, as anything between them cannot widen the
    // rectangle.
    ExtendRect(first, y);
    ExtendRect(last, y);
  }
}

// Recomputes the flag from the values and stops at the first one below the maximum. Depths other
// than 1 and 8 count as full, while a mask without area or without values does not.
void TPxMask::SyncFull() {
  if (fBitsperpixel != 1 && fBitsperpixel != 8) {
    fFull = true;
    return;
  }
  if (fWidth <= 0 || fHeight <= 0) {
    fFull = false;
    return;
  }
  if (!HasValues()) {
    fFull = false;
    return;
  }
  // The padding bits of a 1-bit row must not decide the result, so just the bytes wholly inside
  // the width are compared at once. At width 20 that is two bytes, and bits 16..19 are tested
  // singly.
  const int32_t wholeBytes = fBitsperpixel == 8 ? fWidth : fWidth / 8;
  for (int32_t y = 0; y < fHeight; ++y) {
    const uint8_t* r = Row(y);
    for (int32_t i = 0; i < wholeBytes; ++i)
      if (r[i] != 255) {
        fFull = false;
        return;
      }
    if (fBitsperpixel == 1)
      for (int32_t x = wholeBytes * 8; x < fWidth; ++x)
        if (!BitAt(r, x)) {
          fFull = false;
          return;
        }
  }
  fFull = true;
}

// ------------------------------------------------------------------------------------------------
// values

int32_t TPxMask::GetPixel(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return 0;
  if (fBitsperpixel != 1 && fBitsperpixel != 8) return 0;
  if (!HasValues()) return 0;
  const uint8_t* r = Row(y);
  if (fBitsperpixel == 8) return r[x];
  // A 1-bit mask yields the bit in its place, not 1: a set pixel at x = 0 gives 128 and at x = 10
  // gives 32. Callers should test for nonzero. Positions outside the mask read as 0.
  return r[x >> 3] & (0x80 >> (x & 7));
}

void TPxMask::SetPixel(int32_t x, int32_t y, int32_t Alpha) {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
  if (fBitsperpixel != 1 && fBitsperpixel != 8) return;
  AllocValues();
  // Writing zero does not shrink the rectangle, which may therefore be larger than the selection
  // until SyncRect runs.
  if (Alpha != 0) ExtendRect(x, y);
  if (fBitsperpixel == 8) {
    Row(y)[x] = static_cast<uint8_t>(Alpha);
    ApplyFullRule(Alpha, true);
  } else {
    PutBit(Row(y), x, Alpha != 0);
    ApplyFullRule(Alpha, Alpha != 0);
  }
}

bool TPxMask::IsPointInside(int32_t x, int32_t y) { return HasValues() && GetPixel(x, y) != 0; }

// A run that lies above or below the mask is not written: moving it onto the first or last row
// would select pixels nobody asked for.
int32_t TPxMask::WriteSpan(int32_t Alpha, int32_t x1, int32_t x2, int32_t y) {
  // Writes one horizontal run with inclusive ends, clipped to the mask, and returns the number of
  // pixels written, which FillPolygon adds up. It looks after the full flag but leaves the
  // rectangle to its callers.
  if (fBitsperpixel != 1 && fBitsperpixel != 8) return 0;
  AllocValues();
  if (!HasValues() || y < 0 || y >= fHeight) return 0;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, fWidth - 1);
  if (x2 < x1) return 0;
  uint8_t* r = Row(y);
  if (fBitsperpixel == 8) {
    std::memset(r + x1, static_cast<uint8_t>(Alpha), static_cast<size_t>(x2 - x1 + 1));
    ApplyFullRule(Alpha, true);
  } else {
    // In a 1-bit mask just the value 1 sets pixels here and any other value clears them, whereas
    // SetPixel sets on any nonzero value.
    WriteBitRun(r, x1, x2, Alpha == 1);
    ApplyFullRule(Alpha, Alpha == 1);
  }
  return x2 - x1 + 1;
}

void TPxMask::SetRectangle(const TRect& Rect, int32_t Alpha) {
  SetRectangle(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, Alpha);
}

void TPxMask::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Alpha) {
  // Both corners are inclusive, so x1 = 2 and x2 = 4 cover three columns. Clipping the row range
  // first keeps a far-off y2 from costing loop passes.
  if (y2 >= y1)
    for (int32_t y = std::max(y1, 0), ye = std::min(y2, fHeight - 1); y <= ye; ++y) WriteSpan(Alpha, x1, x2, y);
  if (x1 < fX1) fX1 = std::max(0, x1);
  if (x2 > fX2) fX2 = std::min(fWidth - 1, x2);
  if (y1 < fY1) fY1 = std::max(0, y1);
  if (y2 > fY2) fY2 = std::min(fHeight - 1, y2);
}

void TPxMask::SetEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, int32_t Alpha) {
  // The halved sizes serve as radii on both sides of the centre, so a width of 10 reaches from
  // CenterX - 5 to CenterX + 5, which is 11 columns.
  const int64_t a = Width / 2, b = Height / 2;
  const int64_t cx = CenterX, cy = CenterY;
  // Sums of centre and radius are taken in 64 bits, cut to the mask and only then narrowed, so
  // large arguments cannot wrap round.
  fX1 = Sat32(std::max<int64_t>(0, std::min<int64_t>(cx - a, fX1)));
  fX2 = Sat32(std::min<int64_t>(fWidth - 1, std::max<int64_t>(cx + a, fX2)));
  fY1 = Sat32(std::max<int64_t>(0, std::min<int64_t>(cy - b, fY1)));
  fY2 = Sat32(std::min<int64_t>(fHeight - 1, std::max<int64_t>(cy + b, fY2)));

  // Each call fills the two mirrored rows above and below the centre. Rows may be written more
  // than once, which does no harm because the value is the same each time.
  auto spans = [&](int64_t x, int64_t y) {
    WriteSpan(Alpha, Sat32(cx - x), Sat32(cx + x), Sat32(cy + y));
    WriteSpan(Alpha, Sat32(cx - x), Sat32(cx + x), Sat32(cy - y));
  };
  // Both radii 0: the midpoint loops below would never advance.
  if (a == 0 && b == 0) {
    spans(0, 0);
    return;
  }
  // 64-bit products: 32 bits overflow from radii of about a thousand pixels.
  const int64_t a2 = a * a, b2 = b * b;
  {
    // Follows the edge from its rightmost point, one row per step. error holds b2*x*x + a2*y*y -
    // a2*b2, updated by differences, and x shrinks when the point one column inwards lies closer
    // to the curve. The loop ends where stopX falls below stopY, since from there x changes faster
    // than y. With both radii 2 it writes rows 0 and 1 on each side with half-width 2.
    int64_t x = a, y = 0, xChange = b2 * (1 - 2 * a), yChange = a2, error = 0, stopX = 2 * b2 * a, stopY = 0;
    while (stopX >= stopY) {
      spans(x, y);
      ++y;
      stopY += 2 * a2;
      error += yChange;
      yChange += 2 * a2;
      if (2 * error + xChange > 0) {
        --x;
        stopX -= 2 * b2;
        error += xChange;
        xChange += 2 * b2;
      }
    }
  }
  {
    // Covers the flat part from the top and bottom points, stepping x and lowering y when needed.
    // A row is rewritten with a growing width until y moves on: with both radii 2, rows 2 above
    // and below get half-width 0 and then 1.
    int64_t x = 0, y = b, xChange = b2, yChange = a2 * (1 - 2 * b), error = 0, stopX = 0, stopY = 2 * a2 * b;
    while (stopY >= stopX) {
      spans(x, y);
      ++x;
      stopX += 2 * b2;
      error += xChange;
      xChange += 2 * b2;
      if (2 * error + yChange > 0) {
        --y;
        stopY -= 2 * a2;
        error += yChange;
        yChange += 2 * a2;
      }
    }
  }
}

void TPxMask::DrawPolygon(int32_t Alpha, const TPoint* SelPoly, int32_t SelPolyCount) {
  if (SelPolyCount <= 0 || SelPoly == nullptr) return;
  int32_t start = 0;
  // The loop runs one past the last point so that the end of the array closes the last polygon
  // like a separator. Three points, a separator and three points give the calls (start 0, count 3)
  // and (start 4, count 3).
  for (int32_t i = 0; i <= SelPolyCount; ++i) {
    if (i < SelPolyCount && SelPoly[i].X != PxMaskPolygonSeparator) continue;
    // A separator right after another (or at the end) closes no polygon; it must not reset the
    // rectangle that the polygons before it have grown.
    if (i > start) FillPolygon(Alpha, SelPoly + start, i - start);
    start = i + 1;
  }
  // Writing spans can only clear the full flag, so a polygon that completes the mask is noticed by
  // this scan.
  SyncFull();
}

int32_t TPxMask::FillPolygon(int32_t Alpha, const TPoint* P, int32_t Count) {
  // Right and bottom sides are exclusive, hence the - 1. The corners (2,2), (6,2), (6,5), (2,5)
  // select columns 2..5 and rows 2..4. Points may lie outside the mask; ClampRect below brings the
  // result back in.
  if (Alpha != 0)
    for (int32_t i = 0; i < Count; ++i) {
      const int32_t x = P[i].X, y = P[i].Y;
      if (x < fX1) fX1 = x;
      if (x > fX2) fX2 = x - 1;
      if (y < fY1) fY1 = y;
      if (y > fY2) fY2 = y - 1;
    }
  ClampRect();

  struct TEdge {
    int64_t x, yLower, dx, dy, error;
    int64_t yUpper;
    int32_t order;
  };
  std::vector<TEdge> edges;
  // Needs at least one point, which DrawPolygon ensures by skipping empty groups.
  int64_t ymin = P[0].Y, ymax = P[0].Y;
  for (int32_t i = 0; i < Count; ++i) {
    const TPoint& p = P[i];
    // The remainder joins the last point to the first, so callers need not repeat the first point.
    const TPoint& q = P[(i + 1) % Count];
    ymin = std::min<int64_t>(ymin, p.Y);
    ymax = std::max<int64_t>(ymax, p.Y);
    // Horizontal edges bound no row by themselves, and their zero height would be a divisor
    // further down.
    if (p.Y == q.Y) continue;
    const TPoint& u = p.Y < q.Y ? p : q;
    const TPoint& l = p.Y < q.Y ? q : p;
    edges.push_back(TEdge{u.X, l.Y, int64_t{l.X} - u.X, int64_t{l.Y} - u.Y, 0, u.Y, i});
  }
  // Buckets are filled by pushing at their head: within a row, the last edge made comes first.
  std::stable_sort(edges.begin(), edges.end(), [](const TEdge& e, const TEdge& f) {
    return e.yUpper != f.yUpper ? e.yUpper < f.yUpper : e.order > f.order;
  });

  int32_t written = 0;
  std::vector<TEdge> active;
  size_t next = 0;
  // Rows past the mask's last one write nothing; the walk can stop there.
  const int64_t yend = std::min<int64_t>(ymax, int64_t{fHeight} - 1);
  // The walk starts at ymin even when that is above the mask, because x of each edge is carried
  // from row to row. WriteSpan rejects the rows outside.
  for (int64_t y = ymin; y <= yend; ++y) {
    size_t k = 0;
    for (size_t i = 0; i < active.size(); ++i) {
      TEdge e = active[i];
      // An edge is dropped on reaching its lower end, before that row is drawn. This makes the
      // bottom exclusive and keeps a vertex shared by two edges from being counted twice.
      if (e.yLower == y) continue;
      if (e.dx != 0) {
        // Steps x by whole-number arithmetic: q is the truncated slope and error gathers twice the
        // remainder, moving x one further when it passes dy. For dx = 5 and dy = 3, x goes 0, 2,
        // 3, 5 with error 0, -2, 2, 0.
        const int64_t q = e.dx / e.dy;
        e.error += 2 * (e.dx - q * e.dy);
        e.x += q;
        if (e.error > e.dy || e.error < -e.dy) {
          if (e.dx <= 0) {
            e.x -= 1;
            e.error += 2 * e.dy;
          } else {
            e.x += 1;
            e.error -= 2 * e.dy;
          }
        }
      }
      active[k++] = e;
    }
    active.resize(k);
    for (; next < edges.size() && edges[next].yUpper == y; ++next) {
      const TEdge& n = edges[next];
      // New edges are inserted in order of x. At equal x the slopes dx/dy are compared by
      // cross-multiplying, which is valid since dy is positive, so the edge heading further left
      // comes first.
      auto it = active.begin();
      while (it != active.end() && !(it->x > n.x || (it->x == n.x && n.dy * it->dx >= n.dx * it->dy))) ++it;
      active.insert(it, n);
    }
    // Edges are taken in pairs as the left and right ends of a run. The right one is left out, so
    // a vertical side shared by two polygons belongs to the one on its right.
    for (size_t i = 0; i + 1 < active.size(); i += 2) {
      const int64_t l = active[i].x, r = active[i + 1].x;
      if (r - 1 >= l) written += WriteSpan(Alpha, Sat32(l), Sat32(r - 1), static_cast<int32_t>(y));
    }
  }
  if (written == 0) SetRectEmpty();
  return written;
}

void TPxMask::Fill(int32_t Alpha) {
  AllocValues();
  // The byte goes into memory as it is, so in a 1-bit mask it is a pattern for eight pixels: 255
  // selects them all here, whereas SetRectangle and SetEllipse expect 1. The padding is filled
  // too.
  if (HasValues()) std::memset(fBits.data(), static_cast<uint8_t>(Alpha), fBits.size());
  const auto v = static_cast<uint8_t>(Alpha);
  if (fBitsperpixel == 8 || fBitsperpixel == 1)
    fFull = v == 255;
  else
    fFull = true;
  // Writing grows the rectangle over what it wrote; zeros never shrink it.
  if (v != 0 && HasValues()) {
    fX1 = 0;
    fY1 = 0;
    fX2 = fWidth - 1;
    fY2 = fHeight - 1;
  }
}

void TPxMask::Empty() {
  // Fill(0) keeps the rectangle, so it is reset separately. A mask without values is not allocated
  // just to be cleared.
  if (HasValues()) Fill(0);
  SetRectEmpty();
}

void TPxMask::Negative(int32_t MaxVal) {
  // An empty selection is not inverted into a full one; the call then does nothing.
  if (IsEmpty()) return;
  if (fBitsperpixel != 1 && fBitsperpixel != 8) return;
  AllocValues();
  fFull = false;
  // The rectangle has to be emptied before the loop, because ExtendRect can only grow it and the
  // selected area is about to change sides.
  SetRectEmpty();
  for (int32_t y = 0; y < fHeight; ++y) {
    uint8_t* r = Row(y);
    for (int32_t x = 0; x < fWidth; ++x) {
      // This swaps selected and unselected rather than mirroring levels: any nonzero value becomes
      // 0, and 0 becomes MaxVal. A value of 100 therefore does not turn into 155.
      const bool set = fBitsperpixel == 8 ? r[x] != 0 : BitAt(r, x);
      if (set) {
        if (fBitsperpixel == 8)
          r[x] = 0;
        else
          PutBit(r, x, false);
      } else {
        if (fBitsperpixel == 8)
          r[x] = static_cast<uint8_t>(MaxVal);
        else
          PutBit(r, x, MaxVal != 0);
        if (MaxVal != 0) ExtendRect(x, y);
      }
    }
  }
}

void TPxMask::Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (HasValues() && !IsEmpty() && (fBitsperpixel == 1 || fBitsperpixel == 8)) {
    // Visiting the bounding rectangle is enough, as it has to enclose all selected pixels. Those
    // outside the inclusive corners given are cleared, and both summaries are then rebuilt, since
    // clearing can shrink the rectangle.
    const int32_t xs = std::max(fX1, 0), xe = std::min(fX2, fWidth - 1);
    const int32_t ys = std::max(fY1, 0), ye = std::min(fY2, fHeight - 1);
    for (int32_t y = ys; y <= ye; ++y) {
      uint8_t* r = Row(y);
      const bool rowOut = y < y1 || y > y2;
      for (int32_t x = xs; x <= xe; ++x) {
        if (!rowOut && x >= x1 && x <= x2) continue;
        if (fBitsperpixel == 8)
          r[x] = 0;
        else
          PutBit(r, x, false);
      }
    }
  }
  SyncRect();
  SyncFull();
}

// Lowers the mask by an 8-bit bitmap whose top left pixel lies at (ox, oy) of the mask. Values can
// only fall, and mask pixels not covered by the bitmap stay as they are. Without
// SynchronizeBoundingRect the old rectangle remains, which may then be larger than needed.
void TPxMask::CombineWithAlpha(TPxBitmap* SourceAlpha, int32_t ox, int32_t oy, bool SynchronizeBoundingRect) {
  if (SourceAlpha == nullptr) return;
  if (SourceAlpha->PixelFormat() != px8g && SourceAlpha->PixelFormat() != px8p) return;
  if (fBitsperpixel != 1 && fBitsperpixel != 8) return;
  AllocValues();
  if (HasValues()) {
    const int32_t sw = SourceAlpha->Width(), sh = SourceAlpha->Height();
    // The limits are source columns that land inside the mask. With a mask 100 wide and a source
    // 50 wide, ox = -10 gives 10..49 and ox = 80 gives 0..19.
    const int32_t c0 = std::max(0, -ox), c1 = Sat32(std::min<int64_t>(sw, int64_t{fWidth} - ox)) - 1;
    const int32_t r0 = std::max(0, -oy), r1 = Sat32(std::min<int64_t>(sh, int64_t{fHeight} - oy)) - 1;
    for (int32_t r = r0; r <= r1; ++r) {
      const auto* s = static_cast<const uint8_t*>(SourceAlpha->GetScanLine(r));
      if (s == nullptr) continue;
      uint8_t* d = Row(oy + r);
      for (int32_t c = c0; c <= c1; ++c) {
        const int32_t x = ox + c;
        // An 8-bit mask takes the smaller of the two values; a 1-bit mask loses a pixel just where
        // the source is exactly 0.
        if (fBitsperpixel == 8)
          d[x] = std::min(d[x], s[c]);
        else if (s[c] == 0)
          PutBit(d, x, false);
      }
    }
  }
  if (SynchronizeBoundingRect) SyncRect();
  SyncFull();
}

void TPxMask::TranslateBitmap(int32_t& ox, int32_t& oy, bool CutSel) {
  // The rectangle may be unset although there are values, so it is looked up by a scan before the
  // mask is taken as empty.
  if (IsEmpty()) {
    SyncRect();
    if (IsEmpty()) return;
  }
  if (CutSel) {
    // Cutting trims the rectangle, still in its old position, to the part that will land inside
    // the mask. At width 100 with fX2 = 90 and ox = 20, fX2 becomes 79, which moves to 99.
    if (int64_t{ox} + fX1 < 0) fX1 = Sat32(-int64_t{ox});
    if (int64_t{ox} + fX2 >= fWidth) fX2 = Sat32(int64_t{fWidth} - 1 - ox);
    if (int64_t{oy} + fY1 < 0) fY1 = Sat32(-int64_t{oy});
    if (int64_t{oy} + fY2 >= fHeight) fY2 = Sat32(int64_t{fHeight} - 1 - oy);
  } else {
    // Without cutting, the offset is limited instead so that the selection stays whole: at width
    // 100 with fX2 = 90, ox = 20 becomes 9. ox and oy are references, so the caller sees the move
    // actually made.
    if (int64_t{ox} + fX1 < 0) ox = -fX1;
    if (int64_t{ox} + fX2 >= fWidth) ox = fWidth - 1 - fX2;
    if (int64_t{oy} + fY1 < 0) oy = -fY1;
    if (int64_t{oy} + fY2 >= fHeight) oy = fHeight - 1 - fY2;
  }
  if (ox == 0 && oy == 0) return;
  if (fBitsperpixel != 1 && fBitsperpixel != 8) return;
  AllocValues();
  if (!HasValues()) return;
  if (fBitsperpixel == 1) {
    if (fX2 < fX1 || fY2 < fY1) {
      Empty();
      return;
    }
    const int32_t xs = std::max(fX1, 0), xe = std::min(fX2, fWidth - 1);
    const int32_t ys = std::max(fY1, 0), ye = std::min(fY2, fHeight - 1);
    if (xs <= xe && ys <= ye) {
      const int32_t rw = xe - xs + 1, rh = ye - ys + 1;
      // Old and new positions may overlap within fBits. The selected block is therefore lifted
      // into rows of its own, starting at bit 0, before the mask is cleared and the block is put
      // down again.
      const int64_t srl = MaskRowLen(rw, 1);
      std::vector<uint8_t> scratch(static_cast<size_t>(srl * rh), 0);
      for (int32_t r = 0; r < rh; ++r)
        CopyBitRun(scratch.data() + r * srl, Row(ys + r), 0, static_cast<int32_t>(fRowlen), rw, xs);
      std::fill(fBits.begin(), fBits.end(), 0);
      for (int32_t r = 0; r < rh; ++r) {
        const int64_t ty = int64_t{ys} + oy + r, tx = int64_t{xs} + ox;
        if (ty < 0 || ty >= fHeight || tx < 0) continue;
        // Cuts the run at the right edge of the mask, so no bits are written into the padding or
        // the next row.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(rw, fWidth - tx));
        CopyBitRun(Row(static_cast<int32_t>(ty)), scratch.data() + r * srl, static_cast<int32_t>(tx),
                   static_cast<int32_t>(srl), n, 0);
      }
    } else {
      std::fill(fBits.begin(), fBits.end(), 0);
    }
  } else {
    const std::vector<uint8_t> scratch = fBits;
    std::fill(fBits.begin(), fBits.end(), 0);
    const int32_t xs = std::max(fX1, 0), xe = std::min(fX2, fWidth - 1);
    const int32_t ys = std::max(fY1, 0), ye = std::min(fY2, fHeight - 1);
    for (int32_t y = ys; y <= ye; ++y) {
      const int64_t ty = int64_t{y} + oy;
      if (ty < 0 || ty >= fHeight) continue;
      // The copy has the same bottom-up layout, but Row addresses fBits, so the offset is worked
      // out by hand.
      const uint8_t* s = scratch.data() + (int64_t{fHeight} - 1 - y) * fRowlen;
      uint8_t* d = Row(static_cast<int32_t>(ty));
      for (int32_t x = xs; x <= xe; ++x) {
        const int64_t tx = int64_t{x} + ox;
        if (tx >= 0 && tx < fWidth) d[tx] = s[x];
      }
    }
  }
  const int32_t xm = std::max(fWidth - 1, 0), ym = std::max(fHeight - 1, 0);
  fX1 = Sat32(std::clamp<int64_t>(int64_t{fX1} + ox, 0, xm));
  fX2 = Sat32(std::clamp<int64_t>(int64_t{fX2} + ox, 0, xm));
  fY1 = Sat32(std::clamp<int64_t>(int64_t{fY1} + oy, 0, ym));
  fY2 = Sat32(std::clamp<int64_t>(int64_t{fY2} + oy, 0, ym));
}

// ------------------------------------------------------------------------------------------------
// copies through the mask

bool TPxMask::CopyRange(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, bool dstonlymask, bool srconlymask,
                        TCopyRange& R) {
  // Finds the mask columns and rows that a copy may touch, and the mask position that matches
  // pixel 0 of each bitmap. The results are in mask coordinates; callers get a bitmap column as x
  // - R.sx or x - R.dx. A false result means there is nothing to copy, and R is then not set.
  if (IsEmpty() || (fBitsperpixel != 1 && fBitsperpixel != 8)) return false;
  AllocValues();
  if (!HasValues()) return false;
  int64_t xs = fX1, ys = fY1, xe = fX2, ye = fY2;
  if (srconlymask) {
    // A source cut out to the selection limits its extent. With fX1 = 10, fX2 = 29, a source 15
    // wide and a target 100 wide, xe is 10 + min(19, 14, 99) = 24.
    xe = int64_t{fX1} + std::min<int64_t>({int64_t{fX2} - fX1, int64_t{SrcW} - 1, int64_t{DstW} - 1});
    ye = int64_t{fY1} + std::min<int64_t>({int64_t{fY2} - fY1, int64_t{SrcH} - 1, int64_t{DstH} - 1});
  }
  if (xe < xs && ye < ys) return false;
  // An "onlymask" bitmap holds just the area of the rectangle, so its pixel 0 belongs to (fX1,
  // fY1); otherwise the bitmap shares its origin with the mask.
  const int64_t sx = srconlymask ? fX1 : 0, sy = srconlymask ? fY1 : 0;
  const int64_t dx = dstonlymask ? fX1 : 0, dy = dstonlymask ? fY1 : 0;
  // Stay inside the mask and inside both bitmaps, whatever their sizes.
  xs = std::max<int64_t>({xs, 0, sx, dx});
  ys = std::max<int64_t>({ys, 0, sy, dy});
  xe = std::min<int64_t>({xe, int64_t{fWidth} - 1, sx + SrcW - 1, dx + DstW - 1});
  ye = std::min<int64_t>({ye, int64_t{fHeight} - 1, sy + SrcH - 1, dy + DstH - 1});
  if (xs > xe || ys > ye) return false;
  R = TCopyRange{static_cast<int32_t>(xs), static_cast<int32_t>(xe), static_cast<int32_t>(ys), static_cast<int32_t>(ye),
                 static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(dx), static_cast<int32_t>(dy)};
  return true;
}

void TPxMask::CopyBitmap(TBitmap* Dest, TBitmap* Source, bool dstonlymask, bool srconlymask) {
  if (Dest == nullptr || Source == nullptr) return;
  if (fX2 < fX1 && fY2 < fY1) return;
  const TPixelFormat pf = Source->PixelFormat();
  // Both bitmaps must have the same format, because pixels are copied or blended as raw bytes
  // without conversion.
  if (pf != Dest->PixelFormat() || (pf != pf24bit && pf != pf1bit)) return;
  TCopyRange R;
  if (!CopyRange(Source->Width(), Source->Height(), Dest->Width(), Dest->Height(), dstonlymask, srconlymask, R)) return;
  for (int32_t y = R.ys; y <= R.ye; ++y) {
    const uint8_t* m = Row(y);
    const auto* s = static_cast<const uint8_t*>(Source->ScanLine(y - R.sy));
    auto* d = static_cast<uint8_t*>(Dest->ScanLine(y - R.dy));
    for (int32_t x = R.xs; x <= R.xe; ++x) {
      // A 1-bit mask is widened to 0 or 255 so that both depths share the test for unselected
      // pixels, which leave the target unchanged.
      const int32_t mv = fBitsperpixel == 8 ? m[x] : (BitAt(m, x) ? 255 : 0);
      if (mv == 0) continue;
      const int32_t sx = x - R.sx, dx = x - R.dx;
      // A 1-bit picture cannot hold mixtures, so any nonzero mask value copies the pixel whole.
      if (pf == pf1bit) {
        PutBit(d, dx, BitAt(s, sx));
      } else if (fBitsperpixel == 1) {
        std::memcpy(d + 3 * dx, s + 3 * sx, 3);
      } else {
        for (int c = 0; c < 3; ++c) d[3 * dx + c] = BlendByte(d[3 * dx + c], s[3 * sx + c], mv);
      }
    }
  }
  Dest->Changed();
}

void TPxMask::CopyPxBitmap(TPxBitmap* Dest, TPxBitmap* Source, bool dstonlymask, bool srconlymask,
                           bool UseAlphaChannel) {
  if (Dest == nullptr || Source == nullptr) return;
  const TPxPixelFormat pf = Source->PixelFormat();
  if (pf != Dest->PixelFormat() || pf == pxnull || pf == px32RGB) return;
  // An 8-bit mask is accepted just for formats that the loops below can blend or copy bytewise or
  // bitwise. The deeper formats thus arrive with a 1-bit mask, which is why their branch may call
  // BitAt without checking the depth.
  if (fBitsperpixel == 8 && pf != px24RGB && pf != px8g && pf != px8p && pf != px1g) return;
  TCopyRange R;
  if (!CopyRange(Source->Width(), Source->Height(), Dest->Width(), Dest->Height(), dstonlymask, srconlymask, R)) return;
  for (int32_t y = R.ys; y <= R.ye; ++y) {
    const uint8_t* m = Row(y);
    const int32_t sy = y - R.sy, dy = y - R.dy;
    if (pf == px16g || pf == px32f || pf == pxCMYK || pf == px48RGB || pf == pxCIELab) {
      for (int32_t x = R.xs; x <= R.xe; ++x) {
        if (!BitAt(m, x)) continue;
        const int32_t sx = x - R.sx, dx = x - R.dx;
        switch (pf) {
          case px16g: Dest->SetPixels_px16g(dx, dy, Source->GetPixels_px16g(sx, sy)); break;
          case px32f: Dest->SetPixels_px32f(dx, dy, Source->GetPixels_px32f(sx, sy)); break;
          case pxCMYK: Dest->SetPixels_pxCMYK(dx, dy, Source->GetPixels_pxCMYK(sx, sy)); break;
          case px48RGB: Dest->SetPixels_px48RGB(dx, dy, Source->GetPixels_px48RGB(sx, sy)); break;
          default: Dest->SetPixels_pxCIELab(dx, dy, Source->GetPixels_pxCIELab(sx, sy)); break;
        }
      }
      continue;
    }
    const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(sy));
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(dy));
    if (s == nullptr || d == nullptr) continue;
    for (int32_t x = R.xs; x <= R.xe; ++x) {
      const int32_t mv = fBitsperpixel == 8 ? m[x] : (BitAt(m, x) ? 255 : 0);
      if (mv == 0) continue;
      const int32_t sx = x - R.sx, dx = x - R.dx;
      switch (pf) {
        case px1g: PutBit(d, dx, BitAt(s, sx)); break;
        case px8g:
        case px8p: d[dx] = fBitsperpixel == 1 ? s[sx] : BlendByte(d[dx], s[sx], mv); break;
        default:  // px24RGB
          if (fBitsperpixel == 1)
            std::memcpy(d + 3 * dx, s + 3 * sx, 3);
          else
            for (int c = 0; c < 3; ++c) d[3 * dx + c] = BlendByte(d[3 * dx + c], s[3 * sx + c], mv);
          break;
      }
    }
  }
  // The alpha channel goes last and computes its own range, since its size may differ from that of
  // the picture.
  if (UseAlphaChannel) CopyPxBitmapAlpha(Dest, Source, dstonlymask, srconlymask);
}

// Within the copied range the target alpha is replaced, not blended: it becomes 0 where the mask
// is unselected. Alpha outside that range is not touched.
void TPxMask::CopyPxBitmapAlpha(TPxBitmap* Dest, TPxBitmap* Source, bool dstonlymask, bool srconlymask) {
  if (Dest == nullptr || Source == nullptr) return;
  TPxBitmap* da = Dest->AlphaChannel();
  if (da == nullptr) return;
  TPxBitmap* sa = Source->AlphaChannelOpt();
  TCopyRange R;
  const int32_t sw = sa != nullptr ? sa->Width() : Source->Width(), sh = sa != nullptr ? sa->Height() : Source->Height();
  if (!CopyRange(sw, sh, da->Width(), da->Height(), dstonlymask, srconlymask, R)) return;
  // A source without an alpha channel counts as opaque; this single row of 255 stands in for each
  // of its rows. The length is at least 1 so that the buffer is never empty.
  std::vector<uint8_t> opaque(static_cast<size_t>(sw > 0 ? sw : 1), 255);
  for (int32_t y = R.ys; y <= R.ye; ++y) {
    const uint8_t* m = Row(y);
    const uint8_t* s = sa != nullptr ? static_cast<const uint8_t*>(sa->GetScanLine(y - R.sy)) : opaque.data();
    auto* d = static_cast<uint8_t*>(da->GetScanLine(y - R.dy));
    if (s == nullptr || d == nullptr) continue;
    for (int32_t x = R.xs; x <= R.xe; ++x) {
      const uint8_t sv = s[x - R.sx];
      uint8_t& dv = d[x - R.dx];
      if (fBitsperpixel == 1)
        dv = BitAt(m, x) ? sv : 0;
      else
        dv = m[x] != 0 ? std::min(sv, m[x]) : 0;
    }
  }
  // The loop may have written values below the maximum, so the flag is dropped without a scan.
  da->SetFull(false);
}

// ------------------------------------------------------------------------------------------------
// drawing

void TPxMask::FreeWorkBitmap() {
  fTmpBmp.clear();
  fTmpBmp.shrink_to_fit();
  // These entries point into fTmpBmp and must go together with it.
  fTmpBmpScanline.clear();
  fTmpBmpWidth = fTmpBmpHeight = 0;
  fTmpBmpRowlen = 0;
}

// Takes the column first and then the row, and checks neither; callers must stay inside the size
// last given to BuildWorkBitmap.
bool TPxMask::WorkValue(int32_t j, int32_t i) const {
  const uint8_t* r = fTmpBmpScanline[static_cast<size_t>(i)];
  return fBitsperpixel == 8 ? r[j] != 0 : BitAt(r, j);
}

bool TPxMask::BuildWorkBitmap(int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask, int32_t dxMask,
                              int32_t dyMask) {
  // Scales the shown part of the mask by nearest pixel to the size of the target area. A false
  // result means unusable arguments; an empty selection still gives true, with the work bitmap
  // zeroed.
  if (fBitsperpixel != 1 && fBitsperpixel != 8) return false;
  if (dxDst < 1 || dyDst < 1 || dxMask < 1 || dyMask < 1) return false;
  // The buffer is reallocated just when the size changes, so repeated drawing at one zoom reuses
  // it. Its content is rebuilt on each call.
  if (dxDst != fTmpBmpWidth || dyDst != fTmpBmpHeight || fTmpBmp.empty()) {
    FreeWorkBitmap();
    fTmpBmpRowlen = MaskRowLen(dxDst, fBitsperpixel);
    fTmpBmp.assign(static_cast<size_t>(fTmpBmpRowlen * dyDst), 0);
    fTmpBmpScanline.resize(static_cast<size_t>(dyDst));
    for (int32_t i = 0; i < dyDst; ++i)
      fTmpBmpScanline[static_cast<size_t>(i)] = fTmpBmp.data() + (int64_t{dyDst} - 1 - i) * fTmpBmpRowlen;
    fTmpBmpWidth = dxDst;
    fTmpBmpHeight = dyDst;
  } else {
    std::fill(fTmpBmp.begin(), fTmpBmp.end(), 0);
  }
  // Mask pixels per target pixel, with 14 fraction bits. The fraction is cut off: showing 100 mask
  // pixels on 300 gives 5461, so target column 150 reads mask column 49.
  const int64_t xstep = static_cast<int64_t>(static_cast<double>(dxMask) / dxDst * 16384);
  const int64_t ystep = static_cast<int64_t>(static_cast<double>(dyMask) / dyDst * 16384);
  AllocValues();
  if (!HasValues() || IsEmpty()) return true;
  const auto range = [](int32_t lo, int32_t hi, int32_t origin, int32_t dDst, int32_t dMask, int32_t& a, int32_t& b) {
    // Turns the selected range into target columns or rows, so that the rest can stay zero. With
    // 100 mask pixels shown on 300, mask columns 10..19 give 30..60; column 60 is needed, because
    // the truncated step maps it to mask column 19.
    a = static_cast<int32_t>(std::max<double>(std::trunc((double(lo) - origin) * dDst / dMask), 0));
    b = static_cast<int32_t>(std::min<double>(std::trunc((double(hi) - origin + 1) * dDst / dMask), dDst - 1));
  };
  int32_t c0, c1, r0, r1;
  range(fX1, fX2, xMask, dxDst, dxMask, c0, c1);
  range(fY1, fY2, yMask, dyDst, dyMask, r0, r1);
  if (c0 > c1) return true;
  for (int32_t i = r0; i <= r1; ++i) {
    // Rows past the end repeat the last mask row, while rows before the mask, possible with a
    // negative yMask, stay unselected.
    const int64_t sr = std::min<int64_t>(fHeight - 1, yMask + ((i * ystep) >> 14));
    if (sr < 0) continue;
    const uint8_t* s = Row(static_cast<int32_t>(sr));
    uint8_t* d = fTmpBmpScanline[static_cast<size_t>(i)];
    for (int32_t j = c0; j <= c1; ++j) {
      const int64_t sc = std::min<int64_t>(fWidth - 1, xMask + ((j * xstep) >> 14));
      if (sc < 0) continue;
      if (fBitsperpixel == 8)
        d[j] = s[sc];
      else if (BitAt(s, static_cast<int32_t>(sc)))
        PutBit(d, j, true);
    }
  }
  return true;
}

void TPxMask::InvertCanvas(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                           int32_t yMask, int32_t dxMask, int32_t dyMask) {
  if (Dest == nullptr || fBitsperpixel != 1 || IsEmpty()) return;
  if (dxDst < 1 || dyDst < 1 || dxMask < 1 || dyMask < 1) return;
  TBitmap* bmp = Dest->Bitmap();
  if (bmp == nullptr || bmp->Empty()) return;
  fBitmapInfoHeader1.biWidth = fWidth;
  fBitmapInfoHeader1.biHeight = fHeight;
  AllocValues();
  if (!HasValues()) return;
  const int32_t x0 = std::max(xDst, 0), x1 = Sat32(std::min<int64_t>(int64_t{xDst} + dxDst, bmp->Width()));
  const int32_t y0 = std::max(yDst, 0), y1 = Sat32(std::min<int64_t>(int64_t{yDst} + dyDst, bmp->Height()));
  if (x0 >= x1 || y0 >= y1) return;
  // Mask column of every shown column (nearest pixel), -1 outside the mask.
  std::vector<int32_t> cols(static_cast<size_t>(x1 - x0));
  for (int32_t x = x0; x < x1; ++x) {
    // x is never below xDst here, so the division rounds down and the column is found without the
    // fixed-point step used in BuildWorkBitmap.
    const int64_t mx = xMask + (int64_t{x} - xDst) * dxMask / dxDst;
    cols[static_cast<size_t>(x - x0)] = mx >= 0 && mx < fWidth ? static_cast<int32_t>(mx) : -1;
  }
  // The caller's pen and brush settings are saved, as the XOR drawing below replaces them, and are
  // restored at the end.
  const TPenMode oldMode = Dest->Pen()->Mode();
  const TPenStyle oldStyle = Dest->Pen()->Style();
  const TColor oldBrush = Dest->Brush()->Color();
  const TBrushStyle oldBrushStyle = Dest->Brush()->Style();
  Dest->Pen()->SetStyle(psClear);
  Dest->Pen()->SetMode(pmXor);
  Dest->Brush()->SetStyle(bsSolid);
  Dest->Brush()->SetColor(clWhite);
  // Inverting twice restores a pixel, so every shown pixel is inverted exactly once: consecutive
  // screen rows showing one mask row share one rectangle per run.
  for (int32_t y = y0; y < y1;) {
    // With 10 mask rows shown on 30 screen rows, screen rows 0..2 all map to mask row 0 and are
    // inverted by one set of rectangles. Rows that map outside the mask are passed over.
    const int64_t my = yMask + (int64_t{y} - yDst) * dyMask / dyDst;
    int32_t yl = y;
    while (yl + 1 < y1 && yMask + (int64_t{yl} + 1 - yDst) * dyMask / dyDst == my) ++yl;
    if (my >= 0 && my < fHeight) {
      const uint8_t* r = Row(static_cast<int32_t>(my));
      for (int32_t x = x0; x < x1;) {
        const int32_t c = cols[static_cast<size_t>(x - x0)];
        if (c < 0 || !BitAt(r, c)) {
          ++x;
          continue;
        }
        int32_t xe = x;
        while (xe + 1 < x1) {
          const int32_t cn = cols[static_cast<size_t>(xe + 1 - x0)];
          if (cn < 0 || !BitAt(r, cn)) break;
          ++xe;
        }
        // Without a pen a rectangle fills one pixel less on the right and at the bottom.
        Dest->Rectangle(x, y, xe + 2, yl + 2);
        x = xe + 1;
      }
    }
    y = yl + 1;
  }
  Dest->Pen()->SetMode(oldMode);
  Dest->Pen()->SetStyle(oldStyle);
  Dest->Brush()->SetColor(oldBrush);
  Dest->Brush()->SetStyle(oldBrushStyle);
}

void TPxMask::DrawOutline(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                          int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter, TColor Color1,
                          TColor Color2, TRect* actualRect) {
  if (Dest == nullptr || dxDst < 1 || dyDst < 1 || IsEmpty()) return;
  TRGB c1, c2;
  ColorToRGBTriple(Color1, c1);
  ColorToRGBTriple(Color2, c2);
  if (!BuildWorkBitmap(dxDst, dyDst, xMask, yMask, dxMask, dyMask)) return;
  const int64_t xstep = static_cast<int64_t>(static_cast<double>(dxMask) / dxDst * 16384);
  const int64_t ystep = static_cast<int64_t>(static_cast<double>(dyMask) / dyDst * 16384);
  // Zooms beyond 16384 times have no step.
  if (xstep <= 0 || ystep <= 0) return;
  // Converts the rectangle to work bitmap positions by dividing by the step. The far sides add one
  // mask pixel and one target pixel for the truncation, then are limited to the target area.
  const int32_t firstRow = Sat32(std::max<int64_t>(((int64_t{fY1} - yMask) * 16384) / ystep, 0));
  const int32_t lastRow = Sat32(std::min<int64_t>(((int64_t{fY2} - yMask + 1) * 16384) / ystep + 1, dyDst - 1));
  const int32_t firstCol = Sat32(std::max<int64_t>(((int64_t{fX1} - xMask) * 16384) / xstep, 0));
  const int32_t lastCol = Sat32(std::min<int64_t>(((int64_t{fX2} - xMask + 1) * 16384) / xstep + 1, dxDst - 1));
  if (actualRect != nullptr)
    *actualRect = TRect{xDst + firstCol + 1, yDst + firstRow + 1, xDst + lastCol - 1, yDst + lastRow - 1};
  Dest->Pen()->SetStyle(psSolid);
  Dest->Pen()->SetMode(pmCopy);
  for (int32_t i = firstRow; i <= lastRow; ++i) {
    for (int32_t j = firstCol; j <= lastCol; ++j) {
      if (!WorkValue(j, i)) continue;
      bool outline;
      // A pixel on the border of the view is outlined if the selection ends there, not if it
      // merely continues out of sight. On the left that means the view starts at or before fX1.
      if (j == 0) {
        outline = xMask <= fX1;
      } else if (j == lastCol) {
        outline = xMask + ((j * xstep) >> 14) >= fX2 || dxMask == fWidth;
      } else if (i == 0) {
        outline = yMask <= fY1;
      } else if (i == lastRow) {
        outline = yMask + ((i * ystep) >> 14) >= fY2 || dyMask == fHeight;
      } else {
        outline = false;
        // Inside the view a selected pixel belongs to the outline if any of its eight neighbours
        // is unselected. Columns j - 1 and j + 1 exist because the first and last columns were
        // handled above.
        for (int32_t r = std::max(i - 1, 0), re = std::min(i + 1, dyDst - 1); r <= re && !outline; ++r)
          for (int32_t c = j - 1; c <= j + 1; ++c)
            if (!WorkValue(c, r)) {
              outline = true;
              break;
            }
      }
      if (!outline) continue;
      // The sum of both coordinates makes diagonal dashes, four pixels of Color2 followed by four
      // of Color1. Raising AniCounter by one moves the pattern by one pixel, and it repeats after
      // eight.
      const int32_t px = xDst + j, py = yDst + i;
      *fDrawPixelPtr = ((px + py + AniCounter) & 7) < 4 ? c2 : c1;
      Dest->Draw(px, py, *fDrawPixelBitmap);
    }
  }
}

void TPxMask::DrawOuter(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                        int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AlphaBlend, TColor Color) {
  if (Dest == nullptr || Dest->PixelFormat() != pf24bit || dxDst < 1 || dyDst < 1 || IsEmpty()) return;
  // An origin left of or above the bitmap moves to 0 and the shown mask part moves with it, so
  // the scale stays the same.
  if (xDst < 0 && dxDst > 0) {
    // k is the number of mask pixels cut off and needs the sizes from before the change. With xDst
    // = -50, dxDst = 200 and dxMask = 100 it is 25, leaving 75 mask pixels on 150 target pixels,
    // the same half step as before.
    const int64_t k = std::llrint(-static_cast<double>(xDst) * dxMask / dxDst);
    xMask = Sat32(xMask + k);
    dxMask = Sat32(dxMask - k);
    dxDst += xDst;
    xDst = 0;
  }
  if (yDst < 0 && dyDst > 0) {
    const int64_t k = std::llrint(-static_cast<double>(yDst) * dyMask / dyDst);
    yMask = Sat32(yMask + k);
    dyMask = Sat32(dyMask - k);
    dyDst += yDst;
    yDst = 0;
  }
  if (!BuildWorkBitmap(dxDst, dyDst, xMask, yMask, dxMask, dyMask)) return;
  const int64_t xstep = static_cast<int64_t>(static_cast<double>(dxMask) / dxDst * 16384);
  const int64_t ystep = static_cast<int64_t>(static_cast<double>(dyMask) / dyDst * 16384);
  if (xstep <= 0 || ystep <= 0) return;
  TRGB c;
  ColorToRGBTriple(Color, c);
  const double g = AlphaBlend / 255.0;
  // The range covers the whole shown mask rather than the bounding rectangle, because it is the
  // unselected pixels that get painted.
  const int32_t r0 = Sat32(std::max<int64_t>((-int64_t{yMask} * 16384) / ystep, 0));
  const int32_t r1 = Sat32(std::min<int64_t>({((int64_t{fHeight} - yMask) * 16384) / ystep + 1, int64_t{dyDst} - 1,
                                              int64_t{Dest->Height()} - 1}));
  const int32_t c0 = Sat32(std::max<int64_t>((-int64_t{xMask} * 16384) / xstep, 0));
  const int32_t c1 = Sat32(std::min<int64_t>({((int64_t{fWidth} - xMask) * 16384) / xstep + 1, int64_t{dxDst} - 1,
                                              int64_t{Dest->Width()} - 1}));
  const auto mix = [g](uint8_t colour, uint8_t d) {
    // AlphaBlend 255 replaces the pixel by the colour and 0 leaves it as it was.
    return ClampByte(static_cast<int32_t>(g * colour + (1 - g) * d));
  };
  for (int32_t i = r0; i <= r1; ++i) {
    const int64_t y = int64_t{yDst} + i;
    if (y >= Dest->Height()) break;
    if (y < 0) continue;
    auto* row = static_cast<uint8_t*>(Dest->ScanLine(static_cast<int32_t>(y)));
    for (int32_t j = c0; j <= c1; ++j) {
      const int64_t x = int64_t{xDst} + j;
      if (x >= Dest->Width()) break;
      if (x < 0 || WorkValue(j, i)) continue;
      uint8_t* p = row + 3 * x;
      // The value -1 asks for a pattern instead of a blend: every second pixel, as on a
      // chessboard, is set to 97 in all three channels, and Color is not used.
      if (AlphaBlend == -1) {
        if (((i + j) & 1) == 0) p[0] = p[1] = p[2] = 97;
      } else {
        p[0] = mix(c.b, p[0]);
        p[1] = mix(c.g, p[1]);
        p[2] = mix(c.r, p[2]);
      }
    }
  }
  Dest->Changed();
}

// ------------------------------------------------------------------------------------------------
// exchange with the image container

void TPxBitmap::CopyFromTPxMask(TPxMask* Source) {
  // Without a mask the bitmap keeps its size and is filled with 255, the maximum value.
  if (Source == nullptr) {
    Fill(255);
    return;
  }
  TPxPixelFormat pf;
  if (Source->BitsPerPixel() == 1)
    pf = px1g;
  else if (Source->BitsPerPixel() == 8)
    pf = px8g;
  else
    return;
  if (!Allocate(Source->Width(), Source->Height(), pf)) return;
  const auto n = static_cast<size_t>(std::min(Rowlen(), Source->Rowlen()));
  for (int32_t y = 0; y < Height(); ++y) {
    // GetScanLine allocates missing values, so a mask that has none yet is copied as zeros.
    const uint8_t* s = Source->GetScanLine(y);
    void* d = GetScanLine(y);
    if (s != nullptr && d != nullptr) std::memcpy(d, s, n);
  }
  CloseWorkingWindow();
  fFull = Source->Full();
}

void TPxBitmap::CopyToTPxMask(TPxMask* Dest) {
  if (Dest == nullptr) return;
  const TPxPixelFormat pf = PixelFormat();
  const int32_t w = Width(), h = Height();
  if (pf == px1g || pf == px8g) {
    Dest->AllocateBits(w, h, pf == px1g ? 1 : 8);
    // The shorter of the two row lengths is copied, so neither buffer is overrun if the paddings
    // differ.
    const auto n = static_cast<size_t>(std::min(Rowlen(), Dest->Rowlen()));
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* d = Dest->GetScanLine(y);
      const void* s = GetScanLine(y);
      if (s != nullptr && d != nullptr) std::memcpy(d, s, n);
    }
    CloseWorkingWindow();
    // The flag is set after AllocateBits, which clears it. The bounding rectangle stays empty,
    // since copying rows does not grow it; SyncRect derives it from the values.
    Dest->SetFull(fFull);
  } else if (pf == px24RGB) {
    Dest->AllocateBits(w, h, 8);
    const TPxGreyWeights wt = TPxGreyWeights::Current();
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* d = Dest->GetScanLine(y);
      const auto* s = static_cast<const uint8_t*>(GetScanLine(y));
      if (s == nullptr || d == nullptr) continue;
      // The pixel bytes lie in the order blue, green, red, hence the indexes 2, 1, 0. The shift by
      // 2 divides the grey value by four, so 1020 becomes 255.
      for (int32_t x = 0; x < w; ++x, s += 3) d[x] = static_cast<uint8_t>(wt.Grey(s[2], s[1], s[0]) >> 2);
    }
    CloseWorkingWindow();
  }
}
