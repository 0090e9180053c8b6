/*
 * Holds two pixel buffers whose rows are padded to 32 bits. TPxDibbitmap keeps its pixels in a
 * vector, stores rows bottom-up and fills a bitmap info header to match; Allocate, Assign and
 * CopyToTBitmap build on its AllocateBits and GetScanLine. TPxWorkBitmap is a lighter scratch
 * buffer on a raw block from PxAutoAlloc, which it keeps while the requested geometry stays the
 * same. In both, fBits is null when there is no block, and FreeBits resets the geometry along with
 * it.
 */
#include "imaging/core/PxDIB.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxUtils.h"

// ------------------------------------------------------------------------------------------------
// TPxDibbitmap

TPxDibbitmap::TPxDibbitmap() {
  fBitmapInfoHeader1.bmiColors[1] = TRGBQuad{255, 255, 255, 0};
}

TPxDibbitmap::~TPxDibbitmap() { FreeBits(); }

bool TPxDibbitmap::AllocateBits(uint32_t BmpWidth, uint32_t BmpHeight, uint32_t BmpBitCount) {
  if (BmpWidth == 0 || BmpHeight == 0) return false;
  // The sizes must fit the signed header fields and the signed arguments of PxRowLen64. A refusal
  // up to here leaves the current picture intact; a false return further down leaves it empty.
  if (BmpWidth > 0x7FFFFFFF || BmpHeight > 0x7FFFFFFF || BmpBitCount == 0 || BmpBitCount > 32) return false;
  FreeBits();
  const int64_t rowLen = PxRowLen64(static_cast<int32_t>(BmpWidth), static_cast<int32_t>(BmpBitCount), 32);
  const int64_t size = rowLen * BmpHeight;
  if (rowLen <= 0 || rowLen > 0xFFFFFFFF || size <= 0) return false;
  try {
    fStorage.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fBitCount = BmpBitCount;
  fRowLen = static_cast<uint32_t>(rowLen);
  fBitmapInfoHeader1.biBitCount = static_cast<uint16_t>(BmpBitCount);
  fBitmapInfoHeader1.biWidth = static_cast<int32_t>(BmpWidth);
  fBitmapInfoHeader1.biHeight = static_cast<int32_t>(BmpHeight);
  fBitmapInfoHeader1.biSizeImage = static_cast<uint32_t>(size);
  // fBits points into the vector, so it must be set again whenever the storage is reassigned.
  fBits = fStorage.data();
  return true;
}

void TPxDibbitmap::FreeBits() {
  fStorage.clear();
  // clear alone keeps the capacity; this asks the vector to give the memory back.
  fStorage.shrink_to_fit();
  fBits = nullptr;
  fWidth = fHeight = fBitCount = fRowLen = 0;
}

void* TPxDibbitmap::GetScanLine(int32_t Row) {
  // The top row lies last in memory: with 3 rows of 32 bytes, row 0 starts at 64 and row 2 at 0.
  // Row is not checked and must be within 0..height - 1.
  return fBits + static_cast<int64_t>(fHeight - static_cast<uint32_t>(Row) - 1) * fRowLen;
}

TPxPixelFormat TPxDibbitmap::PixelFormat() const {
  return fBitCount == 1 ? px1g : fBitCount == 24 ? px24RGB : pxnull;
}

bool TPxDibbitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) {
  // Tested while still signed, because a negative size would turn into a huge unsigned one in the
  // casts below.
  if (ImageWidth <= 0 || ImageHeight <= 0) return false;
  if (ImagePixelFormat == px1g) return AllocateBits(static_cast<uint32_t>(ImageWidth), static_cast<uint32_t>(ImageHeight), 1);
  if (ImagePixelFormat == px24RGB) return AllocateBits(static_cast<uint32_t>(ImageWidth), static_cast<uint32_t>(ImageHeight), 24);
  return false;
}

void TPxDibbitmap::Assign(TObject* Source) {
  auto* src = dynamic_cast<TPxDibbitmap*>(Source);
  if (src == nullptr || src == this) return;
  if (src->fBits == nullptr) {
    FreeBits();
    return;
  }
  // Equal geometry gives an equal row length, so the whole block can be copied at once, padding
  // included.
  if (AllocateBits(src->fWidth, src->fHeight, src->fBitCount))
    std::memcpy(fBits, src->fBits, static_cast<size_t>(fRowLen) * fHeight);
}

void TPxDibbitmap::CopyToTBitmap(TBitmap* Dest) {
  if (Dest == nullptr) return;
  Dest->SetSize(1, 1);
  if (fBitCount == 1) Dest->SetPixelFormat(pf1bit);
  if (fBitCount == 24) Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(Width(), Height());
  // The two row lengths may differ, so the shorter one bounds the copy on both sides.
  const size_t n = std::min<size_t>(fRowLen, static_cast<size_t>(Dest->RowBytes()));
  for (int32_t y = 0; y < Height(); ++y) std::memcpy(Dest->ScanLine(y), GetScanLine(y), n);
}

// ------------------------------------------------------------------------------------------------
// TPxWorkBitmap

TPxWorkBitmap::TPxWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
  if (BmpWidth > 0 && BmpHeight > 0) AllocateBits(BmpWidth, BmpHeight, BmpBitCount);
}

TPxWorkBitmap::~TPxWorkBitmap() { FreeBits(); }

void TPxWorkBitmap::AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
  // An unchanged geometry keeps the block with its old pixels; nothing is cleared for the caller.
  if (BmpWidth == fWidth && BmpHeight == fHeight && BmpBitCount == fBitCount) return;
  FreeBits();
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fBitCount = BmpBitCount;
  const int64_t rowLen = BmpWidth > 0 && BmpBitCount > 0 ? PxRowLen64(BmpWidth, BmpBitCount, 32) : 0;
  // A row too long for 32 bits becomes length 0, so no block is requested and fBits stays null
  // although width and height are recorded.
  fRowLen = rowLen > 0 && rowLen <= 0x7FFFFFFF ? static_cast<int32_t>(rowLen) : 0;
  // The size is computed in 64 bits: a 32-bit product could wrap and give too small a block.
  const int64_t size = int64_t{fRowLen} * (BmpHeight > 0 ? BmpHeight : 0);
  if (size > 0) fBits = static_cast<uint8_t*>(PxAutoAlloc(size));
}

void TPxWorkBitmap::FreeBits() {
  if (fBits != nullptr) {
    void* p = fBits;
    PxAutoFree(p);
  }
  fBits = nullptr;
  fWidth = fHeight = fBitCount = fRowLen = 0;
}

void TPxWorkBitmap::SetBit(int32_t row, int32_t col, int32_t value) const {
  uint8_t* p = GetScanline(row) + (col >> 3);
  // The leftmost pixel is the highest bit: col 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
  const auto m = static_cast<uint8_t>(0x80 >> (col & 7));
  if (value != 0)
    *p |= m;
  else
    *p &= static_cast<uint8_t>(~m);
}
