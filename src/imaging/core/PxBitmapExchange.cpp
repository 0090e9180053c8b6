// Exchange of pictures with platform bitmaps, DIB bitmaps and other containers, and the canvas
// size operations.

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxDIB.h"
#include "imaging/core/PxProcBasics.h"

namespace {
// Gives index i the grey level i, so 8-bit grey rows can be copied unchanged as palette indices.
void SetGreyPaletteOf(TBitmap* b) {
  auto& pal = b->Palette();
  pal.resize(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    pal[static_cast<size_t>(i)] = TRGBQuad{v, v, v, 0};
  }
}

// True for exactly two entries, black first and white second. With other colours or the reverse
// order CopyFromTBitmap chooses px8p, which can keep the palette.
bool IsMonochrome(const TBitmap* b) {
  const auto& pal = b->Palette();
  return pal.size() == 2 && pal[0] == TRGBQuad{0, 0, 0, 0} &&
         pal[1].rgbRed == 255 && pal[1].rgbGreen == 255 && pal[1].rgbBlue == 255;
}

// Clips a rectangle copy: the source and destination starts move together, the size shrinks.
// False when nothing is left to copy.
bool ClipCopy(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, int32_t& SrcX, int32_t& SrcY, int32_t& DstX,
              int32_t& DstY, int32_t& RectWidth, int32_t& RectHeight) {
  // DstX is negative, so adding it shrinks the width and subtracting it moves the source start
  // right. With SrcX = 5, DstX = -3 and width 10 the result is SrcX = 8, DstX = 0 and width 7.
  if (DstX < 0) {
    RectWidth += DstX;
    SrcX -= DstX;
    DstX = 0;
  }
  if (DstY < 0) {
    RectHeight += DstY;
    SrcY -= DstY;
    DstY = 0;
  }
  // A negative source start shifts the destination the same way rather than moving the picture.
  if (SrcX < 0) {
    RectWidth += SrcX;
    DstX -= SrcX;
    SrcX = 0;
  }
  if (SrcY < 0) {
    RectHeight += SrcY;
    DstY -= SrcY;
    SrcY = 0;
  }
  // Starts beyond a picture are rejected first, so the differences below are positive and the
  // minimum reflects the space left on both sides.
  if (DstX >= DstW || DstY >= DstH || SrcX >= SrcW || SrcY >= SrcH) return false;
  RectWidth = std::min({RectWidth, SrcW - SrcX, DstW - DstX});
  RectHeight = std::min({RectHeight, SrcH - SrcY, DstH - DstY});
  // Also catches widths and heights that were zero or negative on entry or became so through the
  // shifts above.
  return RectWidth > 0 && RectHeight > 0;
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// platform bitmaps

void TPxBitmap::CopyToTBitmap(TBitmap* Dest) {
  if (Dest == nullptr) return;
  // Shrinks the bitmap before format and palette are changed, so those steps act on one pixel
  // instead of the old picture. When a format below throws, Dest is left at this size.
  Dest->SetSize(1, 1);
  const TPxPixelFormat pf = PixelFormat();
  const int32_t w = Width(), h = Height();
  switch (pf) {
    case pxCMYK: throw EInvalidGraphicOperation("CMYK to TBitmap not supported");
    case px48RGB: throw EInvalidGraphicOperation("RGB48 to TBitmap not supported");
    case pxCIELab: throw EInvalidGraphicOperation("CIELab to TBitmap not supported");
    // These two have no counterpart with the same sample size in the code below, so they are
    // reduced to 8-bit grey: the high byte for px16g, the clamped level for px32f.
    case px16g:
    case px32f: {
      Dest->SetPixelFormat(pf8bit);
      SetGreyPaletteOf(Dest);
      Dest->SetSize(w, h);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = ScanLine(y);
        auto* d = static_cast<uint8_t*>(Dest->ScanLine(y));
        if (pf == px16g) {
          for (int32_t x = 0; x < w; ++x) d[x] = s[2 * x + 1];
        } else {
          const auto* f = reinterpret_cast<const float*>(s);
          for (int32_t x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(PxFloatToLevel(f[x], 255));
        }
      }
      CloseWorkingWindow();
      return;
    }
    case px1g:
      Dest->SetPixelFormat(pf1bit);
      // Bit 0 is black and bit 1 white, which lets the rows be copied without inverting them.
      Dest->Palette() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
      break;
    case px8p: {
      Dest->SetPixelFormat(pf8bit);
      auto& pal = Dest->Palette();
      pal.resize(256);
      for (int32_t i = 0; i < 256; ++i) {
        const TRGB c = GetPalette(i);
        pal[static_cast<size_t>(i)] = TRGBQuad{c.b, c.g, c.r, 0};
      }
      break;
    }
    case px8g:
      Dest->SetPixelFormat(pf8bit);
      SetGreyPaletteOf(Dest);
      break;
    case px24RGB: Dest->SetPixelFormat(pf24bit); break;
    case px32RGB: Dest->SetPixelFormat(pf32bit); break;
    // A picture without a format leaves an empty bitmap.
    default: Dest->SetSize(0, 0); return;
  }
  // Every row is copied whole below: the new rows need no filling first.
  Dest->AllocateForOverwrite(w, h, Dest->PixelFormat());
  // Row lengths may differ through padding, so the copy is limited to the shorter one.
  const size_t n = static_cast<size_t>(std::min<int64_t>(Rowlen(), Dest->RowBytes()));
  for (int32_t y = 0; y < h; ++y) std::memcpy(Dest->ScanLine(y), ScanLine(y), n);
  CloseWorkingWindow();
  Dest->Changed();
}

// Works in two ways. A picture that lives in a platform bitmap takes a raw copy and reads its
// properties back from it; otherwise a matching pixel format is chosen, storage is allocated and
// the rows are unpacked.
void TPxBitmap::CopyFromTBitmap(TBitmap* Source) {
  if (Source == nullptr) return;
  const TPixelFormat vf = Source->PixelFormat();
  if (fLocation == pxTBitmap) {
    // The picture may wrap a bitmap owned elsewhere. If there is none it creates one, with
    // fOwnedBitmap holding ownership and fBitmap as the pointer used.
    if (fBitmap == nullptr) {
      fOwnedBitmap = std::make_unique<TBitmap>();
      fBitmap = fOwnedBitmap.get();
    }
    // This changes the caller's bitmap itself: depths other than 1, 24 and 32 bits are turned into
    // 24 bits before the copy.
    if (vf != pf1bit && vf != pf24bit && vf != pf32bit) Source->SetPixelFormat(pf24bit);
    CopyTBitmapRaw(Source, fBitmap);
    if (Source->PixelFormat() == pf1bit) fBitmap->Palette() = Source->Palette();
    fPixelFormat = pxnull;  // taken again from the platform bitmap
    UpdateFromTBitmap();
    fFull = false;
    return;
  }
  const int32_t w = Source->Width(), h = Source->Height();
  TPxPixelFormat pf;
  switch (vf) {
    case pf1bit: pf = IsMonochrome(Source) ? px1g : px8p; break;
    case pf4bit:
    case pf8bit: pf = px8p; break;
    case pf15bit:
    case pf16bit:
    case pf24bit: pf = px24RGB; break;
    case pf32bit: pf = px32RGB; break;
    default: fFull = false; return;  // device and custom layouts are not read
  }
  if (!Allocate(w, h, pf)) return;
  const auto& vpal = Source->Palette();
  if (pf == px8p) {
    // Copies no more entries than the depth can address and no more than the source has. Allocate
    // must have left fRGBPalette with at least that many.
    const size_t n = vf == pf1bit ? 2 : vf == pf4bit ? 16 : 256;
    for (size_t i = 0; i < n && i < vpal.size(); ++i)
      fRGBPalette[i] = TRGB{vpal[i].rgbBlue, vpal[i].rgbGreen, vpal[i].rgbRed};
  }
  const TPxDataAccess saved = Access();
  SetAccess(pxdWrite);
  const size_t rowCopy = static_cast<size_t>(std::min<int64_t>(Rowlen(), Source->RowBytes()));
  for (int32_t y = 0; y < h; ++y) {
    // The as_const picks the const overload of ScanLine, as the source is just read here.
    const auto* s = static_cast<const uint8_t*>(std::as_const(*Source).ScanLine(y));
    uint8_t* d = ScanLine(y);
    switch (vf) {
      case pf1bit:
        // A true black and white bitmap has the same packed rows. Two other colours are unpacked
        // to indices 0 and 1, one byte per pixel.
        if (pf == px1g)
          std::memcpy(d, s, rowCopy);
        else
          for (int32_t x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
        break;
      case pf4bit:
        // The left pixel of a pair is in the upper four bits: a byte of 0x3A gives indices 3 and
        // 10.
        for (int32_t x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4);
        break;
      case pf15bit:
      case pf16bit:
        for (int32_t x = 0; x < w; ++x, d += 3) {
          const int32_t v = s[2 * x] | (s[2 * x + 1] << 8);
          if (vf == pf15bit) {
            // Five bits are scaled by 8, so full intensity becomes 31 * 8 = 248. In the 16-bit
            // layout green has six bits and is scaled by 4, up to 252.
            d[2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
            d[1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
          } else {
            d[2] = static_cast<uint8_t>((v >> 11) * 8);
            d[1] = static_cast<uint8_t>(((v >> 5) & 63) * 4);
          }
          d[0] = static_cast<uint8_t>((v & 31) * 8);
        }
        break;
      default: std::memcpy(d, s, rowCopy); break;
    }
  }
  CloseWorkingWindow();
  SetAccess(saved);
  fFull = false;
}

// ------------------------------------------------------------------------------------------------
// rectangles between containers

void TPxBitmap::CopyRectTo(TPxBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                           int32_t RectWidth, int32_t RectHeight) {
  // Four kinds of copy are possible: pixels supplied by the render callback, 1-bit to 1-bit, 1-bit
  // spread to 24-bit, and equal formats of whole bytes. Other combinations return without change.
  if (Dest == nullptr) return;
  if (!ClipCopy(Width(), Height(), Dest->Width(), Dest->Height(), SrcX, SrcY, DstX, DstY, RectWidth, RectHeight))
    return;
  const TPxPixelFormat sf = PixelFormat(), df = Dest->PixelFormat();
  const bool virt = fOnRenderVirtualPixel && df == px24RGB;
  const bool bits = sf == px1g && df == px1g;
  const bool expand = sf == px1g && df == px24RGB;
  const bool same = sf == df && sf != pxnull;
  if (!virt && !bits && !expand && !same) return;
  const int64_t srcRowLen = Rowlen();
  // For px1g this is 1 / 8 = 0, which does no harm because such rows take the bit branch and never
  // use bytes.
  const size_t bytes = same ? static_cast<size_t>(RectWidth) * static_cast<size_t>(fBitCount / 8) : 0;
  // Within one container a row pointer goes stale on the next row request, so rows pass a buffer.
  std::vector<uint8_t> tmp;
  if (Dest == this) tmp.resize(static_cast<size_t>(srcRowLen));
  for (int32_t i = 0; i < RectHeight; ++i) {
    if (virt) {
      auto* d = reinterpret_cast<TRGB*>(Dest->GetSegment(DstY + i, DstX, RectWidth));
      for (int32_t x = 0; x < RectWidth; ++x) fOnRenderVirtualPixel(this, SrcX + x, SrcY + i, d[x]);
      continue;
    }
    const uint8_t* s;
    if (Dest == this) {
      std::memcpy(tmp.data(), GetScanLine(SrcY + i), tmp.size());
      s = tmp.data();
    } else {
      // Bit rows are fetched whole because SrcX may fall inside a byte; the bit offset is applied
      // later. Other formats start directly at the wanted pixel.
      s = static_cast<const uint8_t*>(bits || expand ? GetScanLine(SrcY + i) : GetSegment(SrcY + i, SrcX, RectWidth));
    }
    if (bits) {
      CopyBitRun(static_cast<uint8_t*>(Dest->GetScanLine(DstY + i)), s, DstX, static_cast<int32_t>(srcRowLen),
                 RectWidth, SrcX);
    } else if (expand) {
      auto* d = static_cast<uint8_t*>(Dest->GetSegment(DstY + i, DstX, RectWidth));
      for (int32_t x = 0; x < RectWidth; ++x, d += 3) {
        const int32_t b = SrcX + x;
        d[0] = d[1] = d[2] = (s[b >> 3] & (0x80 >> (b & 7))) ? 255 : 0;
      }
    } else {
      // The buffer holds the complete row, so the start has to be moved to SrcX here; a pointer
      // from GetSegment is already there.
      if (Dest == this) s += int64_t{SrcX} * (fBitCount / 8);
      std::memmove(Dest->GetSegment(DstY + i, DstX, RectWidth), s, bytes);
    }
  }
  CloseWorkingWindow();
  Dest->CloseWorkingWindow();
}

// Joins two alpha channels by keeping the larger value for each pixel, so a copy can make the
// target more opaque but never less: 200 onto 120 gives 200, 80 onto 120 stays 120.
void TPxBitmap::MergeAlphaRectTo(TPxBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                                 int32_t RectWidth, int32_t RectHeight) {
  if (Dest == nullptr || Dest == this) return;
  TPxBitmap* sa = AlphaChannel();
  TPxBitmap* da = Dest->AlphaChannel();
  if (sa == nullptr || da == nullptr || sa->PixelFormat() != px8g || da->PixelFormat() != px8g) return;
  if (!ClipCopy(sa->Width(), sa->Height(), da->Width(), da->Height(), SrcX, SrcY, DstX, DstY, RectWidth, RectHeight))
    return;
  std::vector<uint8_t> row(static_cast<size_t>(RectWidth));
  for (int32_t i = 0; i < RectHeight; ++i) {
    // The source row is copied out before the target row is requested.
    std::memcpy(row.data(), sa->GetSegment(SrcY + i, SrcX, RectWidth), row.size());
    auto* d = static_cast<uint8_t*>(da->GetSegment(DstY + i, DstX, RectWidth));
    for (int32_t x = 0; x < RectWidth; ++x) d[x] = std::max(d[x], row[static_cast<size_t>(x)]);
  }
  sa->CloseWorkingWindow();
  da->CloseWorkingWindow();
}

// ------------------------------------------------------------------------------------------------
// DIB bitmaps

void TPxBitmap::CopyFromTDibBitmap(TPxDibbitmap* Source) {
  if (Source == nullptr) return;
  const int32_t w = Source->Width(), h = Source->Height(), bits = Source->BitCount();
  if (fLocation == pxTBitmap) {
    if (fBitmap == nullptr) {
      fOwnedBitmap = std::make_unique<TBitmap>();
      fBitmap = fOwnedBitmap.get();
    }
    if (bits == 1) fBitmap->SetPixelFormat(pf1bit);
    if (bits == 24) fBitmap->SetPixelFormat(pf24bit);
    fBitmap->SetSize(w, h);
    UpdateFromTBitmap();
  } else {
    const TPxPixelFormat pf = bits == 1 ? px1g : bits == 8 ? px8g : bits == 24 ? px24RGB : pxnull;
    // The format test comes first, so a depth other than 1, 8 or 24 returns before Allocate and
    // keeps the present picture.
    if (pf == pxnull || !Allocate(w, h, pf)) return;
  }
  if (IsEmpty()) return;
  const size_t n = static_cast<size_t>(std::min<int64_t>(Rowlen(), Source->Rowlen()));
  // The picture may be lower than the DIB, so the row count is limited as well as the row length.
  const int32_t rows = std::min(h, Height());
  for (int32_t y = 0; y < rows; ++y) std::memcpy(ScanLine(y), Source->GetScanLine(y), n);
  CloseWorkingWindow();
}

void TPxBitmap::MergeFromTDibBitmap(TPxDibbitmap* Source, int32_t x, int32_t y) {
  if (Source == nullptr || Source->Bits() == nullptr) return;
  // A negative position is moved to the edge and the DIB still starts at its first pixel, unlike
  // ClipCopy, which would cut off the part outside.
  x = std::max(x, 0);
  y = std::max(y, 0);
  const int32_t W = std::min(Source->Width(), Width() - x), H = std::min(Source->Height(), Height() - y);
  if (W <= 0 || H <= 0) return;
  const TPxPixelFormat pf = PixelFormat();
  for (int32_t i = 0; i < H; ++i) {
    const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(i));
    // Pixels are copied when both sides are 1-bit or both are 24-bit. Bit rows go through
    // CopyBitRun because x need not be a multiple of 8.
    if (Source->BitCount() == 1 && pf == px1g)
      CopyBitRun(ScanLine(y + i), s, x, static_cast<int32_t>(Source->Rowlen()), W, 0);
    else if (Source->BitCount() == 24 && pf == px24RGB)
      std::memcpy(ScanLine(y + i) + int64_t{x} * 3, s, static_cast<size_t>(W) * 3);
  }
  CloseWorkingWindow();
}

// The rectangle lands at the top left of Dest. Negative starts are refused rather than clipped,
// and as in MergeFromTDibBitmap just equal 1-bit and 24-bit layouts are copied.
void TPxBitmap::CopyToTDibBitmap(TPxDibbitmap* Dest, int32_t source_x, int32_t source_y, int32_t sourceWidth,
                                 int32_t sourceHeight) {
  if (Dest == nullptr || Dest->Bits() == nullptr || source_x < 0 || source_y < 0) return;
  // Reads stay inside this picture as well as inside the DIB.
  const int32_t W = std::min({Dest->Width(), sourceWidth, Width() - source_x});
  const int32_t H = std::min({Dest->Height(), sourceHeight, Height() - source_y});
  if (W <= 0 || H <= 0) return;
  const TPxPixelFormat pf = PixelFormat();
  for (int32_t i = 0; i < H; ++i) {
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(i));
    const uint8_t* s = ScanLine(source_y + i);
    if (Dest->BitCount() == 1 && pf == px1g)
      CopyBitRun(d, s, 0, static_cast<int32_t>(Rowlen()), W, source_x);
    else if (Dest->BitCount() == 24 && pf == px24RGB)
      std::memcpy(d, s + int64_t{source_x} * 3, static_cast<size_t>(W) * 3);
  }
  CloseWorkingWindow();
}

// ------------------------------------------------------------------------------------------------
// canvas size

void TPxBitmap::MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY,
                           double BackgroundValue, bool FillSource) {
  // Both corners belong to the region, hence the + 1: columns 10 to 19 are 10 pixels.
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0 || IsEmpty()) return;
  // The region passes through a picture of its own, so source and destination may overlap in any
  // direction.
  TPxBitmap tmp(w, h, PixelFormat());
  if (tmp.IsEmpty()) return;
  CopyRectTo(&tmp, x1, y1, 0, 0, w, h);
  // Filling has to come before pasting. In the reverse order the fill would wipe out moved pixels
  // wherever the two areas overlap.
  if (FillSource) FillRect(x1, y1, x2, y2, BackgroundValue);
  tmp.CopyRectTo(this, 0, 0, DstX, DstY, w, h);
}

namespace {
// Moves the kept part of an old-size picture to its top left.
void ShrinkStep(TPxBitmap* b, int32_t W, int32_t H, int32_t NewWidth, int32_t NewHeight, double bg, TPxHAlign ha,
                TPxVAlign va) {
  // Left and top alignment need no move, as their kept part is already in place. Centring 100
  // columns to 60 gives d = 20 and moves columns 20 to 79 to the left edge.
  if (NewWidth < W) {
    if (ha == pxhCenter) {
      const int32_t d = (W - NewWidth) / 2;
      b->MoveRegion(d, 0, d + NewWidth - 1, H - 1, 0, 0, bg, true);
    } else if (ha == pxhRight) {
      b->MoveRegion(W - NewWidth, 0, W - 1, H - 1, 0, 0, bg, true);
    }
  }
  if (NewHeight < H) {
    if (va == pxvCenter) {
      const int32_t d = (H - NewHeight) / 2;
      b->MoveRegion(0, d, W - 1, d + NewHeight - 1, 0, 0, bg, true);
    } else if (va == pxvBottom) {
      b->MoveRegion(0, H - NewHeight, W - 1, H - 1, 0, 0, bg, true);
    }
  }
}

// Fills the new area of a new-size picture and moves the old picture to its place.
void GrowStep(TPxBitmap* b, int32_t W, int32_t H, int32_t NewWidth, int32_t NewHeight, double bg, TPxHAlign ha,
              TPxVAlign va) {
  // Columns come first and are filled over the full new height; the vertical step can then move
  // rows of the new width. Growing 60 columns to 100 fills 60 to 99, and centring moves the old
  // ones to 20 to 79.
  if (W < NewWidth) {
    b->FillRect(W, 0, NewWidth - 1, NewHeight - 1, bg);
    if (ha == pxhCenter)
      b->MoveRegion(0, 0, W - 1, H - 1, (NewWidth - W) / 2, 0, bg, true);
    else if (ha == pxhRight)
      b->MoveRegion(0, 0, W - 1, H - 1, NewWidth - W, 0, bg, true);
  }
  if (H < NewHeight) {
    b->FillRect(0, H, NewWidth - 1, NewHeight - 1, bg);
    if (va == pxvCenter)
      b->MoveRegion(0, 0, NewWidth - 1, H - 1, 0, (NewHeight - H) / 2, bg, true);
    else if (va == pxvBottom)
      b->MoveRegion(0, 0, NewWidth - 1, H - 1, 0, NewHeight - H, bg, true);
  }
}
}  // namespace

void TPxBitmap::Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t AlphaValue,
                       TPxHAlign HorizAlign, TPxVAlign VertAlign) {
  // The old size is kept because the setters below change it, and both steps need to know where
  // the old picture lay.
  const int32_t W = Width(), H = Height();
  ShrinkStep(this, W, H, NewWidth, NewHeight, BackgroundValue, HorizAlign, VertAlign);
  // The alpha channel goes through the same moves with its own fill value, so it stays aligned
  // with the pixels. Shrinking moves must come before the size changes and growing moves after,
  // while the needed area exists.
  if (fAlphaChannel) ShrinkStep(fAlphaChannel.get(), W, H, NewWidth, NewHeight, AlphaValue, HorizAlign, VertAlign);
  SetWidth(NewWidth);
  SetHeight(NewHeight);
  if (IsEmpty()) return;
  GrowStep(this, W, H, NewWidth, NewHeight, BackgroundValue, HorizAlign, VertAlign);
  if (fAlphaChannel) GrowStep(fAlphaChannel.get(), W, H, NewWidth, NewHeight, AlphaValue, HorizAlign, VertAlign);
  if (PixelFormat() == px32RGB && (NewWidth > W || NewHeight > H)) {
    // The fills keep a pixel's fourth byte, which the new area never had: it becomes 0 there.
    const int32_t dx = NewWidth <= W ? 0 : HorizAlign == pxhCenter ? (NewWidth - W) / 2 : HorizAlign == pxhRight ? NewWidth - W : 0;
    const int32_t dy = NewHeight <= H ? 0 : VertAlign == pxvCenter ? (NewHeight - H) / 2 : VertAlign == pxvBottom ? NewHeight - H : 0;
    // Together with dx and dy this is the rectangle that still holds old pixels. From 60 to 100
    // columns, centred, dx = 20 and kw = 60: columns 20 to 79 keep their fourth byte and the
    // others are set to 0.
    const int32_t kw = std::min(W, NewWidth), kh = std::min(H, NewHeight);
    for (int32_t y = 0; y < NewHeight; ++y) {
      auto* p = static_cast<uint8_t*>(GetScanLine(y));
      for (int32_t x = 0; x < NewWidth; ++x)
        if (y < dy || y >= dy + kh || x < dx || x >= dx + kw) p[4 * x + 3] = 0;
    }
    UnMapAllRows();
  }
}
