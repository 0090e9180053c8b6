// The selection mask of the image library: one value per picture pixel telling how far that pixel
// is selected, 1 bit (set = selected) or 8 bits (0 none .. 255 fully) per pixel, with the bounding
// rectangle of the selected pixels and a flag for "everything fully selected".
//
// Rows are kept bottom-up in memory, row 0 meaning the top row for callers; 1-bit rows keep the
// leftmost pixel in each byte's most significant bit. The plane is allocated (zero-filled) only
// when an operation first reads or writes values. One thread at a time per mask.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/PxDIB.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

class TPxBitmap;

// X1 of an empty bounding rectangle.
constexpr int32_t PxMaskEmptyX1 = 2147483647;
// x of the point that separates two polygons in DrawPolygon's point list.
constexpr int32_t PxMaskPolygonSeparator = 1048575;

class TPxMask : public TObject {
public:
  TPxMask();
  ~TPxMask() override;
  TPxMask(const TPxMask&) = delete;
  TPxMask& operator=(const TPxMask&) = delete;

  // ---- size ----
  // Sizes only; the values stay unallocated (they read as 0), the rectangle empty, Full false.
  void AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel);
  // Frees values and work bitmap; the rectangle and Full are left as they are.
  void FreeBits();
  // Keeps the top-left values; the rectangle is clamped into the new size.
  void Resize(int32_t NewWidth, int32_t NewHeight);
  void Assign(const TPxMask* Source);
  // Nearest-pixel scaled copy of the same depth, owned by the caller.
  std::unique_ptr<TPxMask> CreateResampledMask(int32_t NewWidth, int32_t NewHeight);

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitsPerPixel() const { return fBitsperpixel; }
  int64_t Rowlen() const { return fRowlen; }
  // The plane (allocated on first use); row 0 of the block is the bottom row.
  uint8_t* Bits();
  uint8_t* GetScanLine(int32_t Row);
  uint8_t* ScanLine(int32_t Row) { return GetScanLine(Row); }

  // Bounding rectangle of the selected pixels, corners included; X1 = PxMaskEmptyX1 when empty.
  int32_t X1() const { return fX1; }
  int32_t Y1() const { return fY1; }
  int32_t X2() const { return fX2; }
  int32_t Y2() const { return fY2; }
  void SetX1(int32_t Value) { fX1 = Value; }
  void SetY1(int32_t Value) { fY1 = Value; }
  void SetX2(int32_t Value) { fX2 = Value; }
  void SetY2(int32_t Value) { fY2 = Value; }
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }

  // ---- values ----
  // 0 outside; 8-bit: the byte; 1-bit: 0 or the bit's weight in its byte (128 for x mod 8 = 0).
  int32_t GetPixel(int32_t x, int32_t y);
  // Outside the mask nothing happens (and nothing is allocated).
  void SetPixel(int32_t x, int32_t y, int32_t Alpha);
  bool IsPointInside(int32_t x, int32_t y);
  // Corners included. On a 1-bit mask only Alpha 1 sets bits; every other value clears them.
  void SetRectangle(const TRect& Rect, int32_t Alpha);
  void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Alpha);
  // Filled ellipse of radii Width div 2 and Height div 2.
  void SetEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, int32_t Alpha);
  // One or more polygons (separated by a point with x = PxMaskPolygonSeparator), filled by the
  // even-odd rule: rows from the top vertex up to but not including the bottom one, columns from
  // the left edge up to but not including the right one.
  void DrawPolygon(int32_t Alpha, const TPoint* SelPoly, int32_t SelPolyCount);
  // The byte Alpha into every byte of the plane.
  void Fill(int32_t Alpha);
  void Empty();
  bool IsEmpty() const { return fX1 == PxMaskEmptyX1; }
  void SyncRect();
  void SyncFull();
  // Unselected pixels become MaxVal, selected ones (partly selected included) 0.
  void Negative(int32_t MaxVal);
  // Clears everything outside the rectangle (corners included).
  void Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Intersects with an 8-bit plane (px8g or px8p) whose pixel (0, 0) lies on mask pixel (ox, oy).
  void CombineWithAlpha(TPxBitmap* SourceAlpha, int32_t ox, int32_t oy, bool SynchronizeBoundingRect);
  // Moves the selection; the offsets actually used are written back. With CutSel what leaves the
  // mask is cut off, otherwise the offsets are limited so that nothing leaves it.
  void TranslateBitmap(int32_t& ox, int32_t& oy, bool CutSel);

  // ---- copies through the mask ----
  // srconlymask: Source holds only the bounding rectangle (its (0, 0) is mask pixel (X1, Y1));
  // dstonlymask the same for Dest; otherwise a bitmap has the mask's size. Pixels outside either
  // bitmap are skipped.
  // Platform bitmaps of one format, pf24bit or pf1bit.
  void CopyBitmap(TBitmap* Dest, TBitmap* Source, bool dstonlymask, bool srconlymask);
  // Containers of one format (px32RGB excluded); with UseAlphaChannel the alpha follows.
  void CopyPxBitmap(TPxBitmap* Dest, TPxBitmap* Source, bool dstonlymask, bool srconlymask, bool UseAlphaChannel);
  // Dest's alpha channel (created on demand) from Source's alpha (255 without one) through the mask.
  void CopyPxBitmapAlpha(TPxBitmap* Dest, TPxBitmap* Source, bool dstonlymask, bool srconlymask);

  // ---- drawing: mask rectangle (xMask, yMask, dxMask, dyMask) shown at (xDst, yDst, dxDst, dyDst) ----
  // Inverts the canvas under the selected pixels of a 1-bit mask (XOR through the canvas).
  void InvertCanvas(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                    int32_t yMask, int32_t dxMask, int32_t dyMask);
  // The animated outline: dashes of 4 pixels in Color1 and Color2 that move with AniCounter.
  // actualRect, when given, receives the screen rectangle that was scanned.
  void DrawOutline(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                   int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter, TColor Color1, TColor Color2,
                   TRect* actualRect);
  // Shades the unselected pixels of a 24-bit bitmap: AlphaBlend -1 greys a checkerboard,
  // otherwise Color is blended in with weight AlphaBlend / 255.
  void DrawOuter(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                 int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AlphaBlend, TColor Color);

  // The header that describes the 1-bit plane (colour 0 black, 1 white).
  const TBitmapInfoHeader256& BitmapInfoHeader() const { return fBitmapInfoHeader1; }

private:
  void AllocValues();
  bool HasValues() const { return !fBits.empty(); }
  uint8_t* Row(int32_t y) { return fBits.data() + (int64_t{fHeight} - 1 - y) * fRowlen; }
  void SetRectEmpty();
  void ClampRect();
  void ExtendRect(int32_t x, int32_t y);
  // Writes Alpha into columns x1..x2 of row y; returns the pixels written.
  int32_t WriteSpan(int32_t Alpha, int32_t x1, int32_t x2, int32_t y);
  void ApplyFullRule(int32_t Alpha, bool IsSet);
  int32_t FillPolygon(int32_t Alpha, const TPoint* Points, int32_t Count);
  // Scales the shown part of the mask into the work bitmap; false when there is nothing to scale.
  bool BuildWorkBitmap(int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask);
  bool WorkValue(int32_t j, int32_t i) const;
  void FreeWorkBitmap();
  // The copy range and offsets shared by the copy operations; false when nothing is to be copied.
  struct TCopyRange {
    int32_t xs, xe, ys, ye, sx, sy, dx, dy;
  };
  bool CopyRange(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, bool dstonlymask, bool srconlymask,
                 TCopyRange& R);

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitsperpixel = 0;
  int64_t fRowlen = 0;
  std::vector<uint8_t> fBits;
  int32_t fX1 = PxMaskEmptyX1, fY1 = PxMaskEmptyX1, fX2 = 0, fY2 = 0;
  TBitmapInfoHeader256 fBitmapInfoHeader1;
  std::vector<uint8_t> fTmpBmp;
  int32_t fTmpBmpWidth = 0, fTmpBmpHeight = 0;
  int64_t fTmpBmpRowlen = 0;
  std::vector<uint8_t*> fTmpBmpScanline;
  bool fFull = false;
  std::unique_ptr<TBitmap> fDrawPixelBitmap;
  TRGB* fDrawPixelPtr = nullptr;
};
