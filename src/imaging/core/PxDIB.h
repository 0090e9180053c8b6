// Two plain pixel holders beside the image container: a device-independent bitmap of 1 or 24 bits
// behind the abstract bitmap interface, and a bare block of rows with typed pixel pointers for the
// processing operations' intermediate results. Both keep their rows bottom-up in memory; row 0 is
// the top row for callers.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/PxBitmap.h"

// The 40-byte information header of a device-independent bitmap with a 256-entry colour table.
struct TBitmapInfoHeader256 {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;  // BI_RGB
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
  TRGBQuad bmiColors[256] = {};
};

// A 1- or 24-bit device-independent bitmap. On this system it has no device context: the pixel
// memory is its own, and CopyToTBitmap or a TPxBitmap copy brings it to a canvas.
class TPxDibbitmap : public TPxBaseBitmap {
public:
  TPxDibbitmap();
  ~TPxDibbitmap() override;
  TPxDibbitmap(const TPxDibbitmap&) = delete;
  TPxDibbitmap& operator=(const TPxDibbitmap&) = delete;

  // False (and nothing changed) for a width or height of 0.
  bool AllocateBits(uint32_t BmpWidth, uint32_t BmpHeight, uint32_t BmpBitCount);
  void FreeBits();
  void CopyToTBitmap(TBitmap* Dest);

  void* GetScanLine(int32_t Row) override;
  void* Scanline(int32_t Row) { return GetScanLine(Row); }
  int32_t BitCount() const override { return static_cast<int32_t>(fBitCount); }
  int32_t Height() const override { return static_cast<int32_t>(fHeight); }
  int32_t Width() const override { return static_cast<int32_t>(fWidth); }
  TPxPixelFormat PixelFormat() const override;
  int64_t Rowlen() const override { return fRowLen; }
  void* PaletteBuffer() override { return nullptr; }
  TRGB GetPalette(int32_t) const override { return TRGB{}; }
  void SetPalette(int32_t, TRGB) override {}
  int32_t PaletteLength() const override { return 0; }
  // px1g and px24RGB only.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) override;
  // Takes only another TPxDibbitmap.
  void Assign(TObject* Source) override;
  void CopyPaletteTo(TPxBaseBitmap*) override {}

  // The device context and section handle of the platform have no counterpart here: both are 0.
  uintptr_t HDC() const { return fHDC; }
  uintptr_t DIB() const { return fDIB; }
  uint8_t* Bits() const { return fBits; }
  const TBitmapInfoHeader256& BitmapInfoHeader() const { return fBitmapInfoHeader1; }

private:
  uint32_t fWidth = 0, fHeight = 0, fBitCount = 0, fRowLen = 0;
  uintptr_t fHDC = 0, fDIB = 0;
  TBitmapInfoHeader256 fBitmapInfoHeader1;
  uint8_t* fBits = nullptr;
  std::vector<uint8_t> fStorage;
};

// Rows of any bit depth with typed pixel pointers; not cleared when allocated.
class TPxWorkBitmap : public TObject {
public:
  TPxWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
  ~TPxWorkBitmap() override;
  TPxWorkBitmap(const TPxWorkBitmap&) = delete;
  TPxWorkBitmap& operator=(const TPxWorkBitmap&) = delete;

  // Allocates once per size and bit count; Bits stays nullptr when no memory can be had.
  void AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
  void FreeBits();

  uint8_t* GetScanline(int32_t row) const { return fBits + int64_t{fRowLen} * (fHeight - row - 1); }
  uint8_t* Scanline(int32_t row) const { return GetScanline(row); }
  uint8_t* GetPByte(int32_t row, int32_t col) const { return GetScanline(row) + col; }
  uint16_t* GetPWord(int32_t row, int32_t col) const { return reinterpret_cast<uint16_t*>(GetScanline(row) + 2 * int64_t{col}); }
  TRGB* GetPRGB(int32_t row, int32_t col) const { return reinterpret_cast<TRGB*>(GetScanline(row) + 3 * int64_t{col}); }
  float* GetPSingle(int32_t row, int32_t col) const { return reinterpret_cast<float*>(GetScanline(row) + 4 * int64_t{col}); }
  double* GetPDouble(int32_t row, int32_t col) const { return reinterpret_cast<double*>(GetScanline(row) + 8 * int64_t{col}); }
  int32_t* GetPInteger(int32_t row, int32_t col) const { return reinterpret_cast<int32_t*>(GetScanline(row) + 4 * int64_t{col}); }
  void SetBit(int32_t row, int32_t col, int32_t value) const;

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitCount() const { return fBitCount; }
  uint8_t* Bits() const { return fBits; }
  int32_t Rowlen() const { return fRowLen; }

private:
  int32_t fWidth = 0, fHeight = 0, fBitCount = 0, fRowLen = 0;
  uint8_t* fBits = nullptr;
};
