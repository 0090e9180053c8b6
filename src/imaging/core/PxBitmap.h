// The image container of the image library: a rectangle of pixels in one of eleven formats, an
// optional 8-bit alpha channel (itself a TPxBitmap, 255 = opaque), a palette for px8p, kept in
// memory, in a temporary file or in a platform TBitmap. Row 0 is always the top row for callers.
//
// One thread at a time per container: at location pxFile, GetScanLine swaps a single row window,
// so only the most recent pointer it returned is valid.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/PxCombine.h"
#include "imaging/core/PxPixelTypes.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxStreams.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

class TPxBitmap;
class TPxDibbitmap;
class TPxMask;

// Row addresses of a destination and the column or row tables of a render.
using TPxRowPointers = std::vector<uint8_t*>;
using TPxLUT = std::vector<int32_t>;

// The pixels of an image as a computer-vision library takes them: no copy, row 0 at Data.
struct TPxVisionImage {
  int32_t Width = 0, Height = 0;
  uint32_t Depth = 0;  // the library's depth code
  int32_t Channels = 0;
  int64_t RowLen = 0;
  void* Data = nullptr;
};

enum TPxLocation : uint8_t { pxMemory, pxFile, pxTBitmap };
enum TPxBitmapOrigin : uint8_t { pxboBOTTOMLEFT, pxboTOPLEFT };
enum TPxMemoryAllocator : uint8_t { pxmaVCL, pxmaSystem, pxmaAuto };
enum TPxDitherMethod : uint8_t { pxOrdered, pxThreshold };
enum TFlipDir : uint8_t { fdHorizontal, fdVertical };
enum TPxAntialiasMode : uint8_t { pxrFast, pxrBilinear, pxrBicubic };
enum TPxHAlign : uint8_t { pxhLeft, pxhCenter, pxhRight };
enum TPxVAlign : uint8_t { pxvTop, pxvCenter, pxvBottom };

// Colour of source pixel (SrcX, SrcY) of a virtual bitmap.
using TPxRenderVirtualPixel = std::function<void(TObject* Sender, int32_t SrcX, int32_t SrcY, TRGB& outval)>;

// Provider of the rows of a virtual bitmap (owned by its container). The row renderers add their
// drawing operation to it.
class TPxVirtualBitmapRenderer : public TObject {
public:
  // Draws DestX1..DestX2 x DestY1..DestY2 of the destination rows (24 bits, B, G, R), taking for
  // column x the source column SrcCols[x - DestX1] and for row y the source row SrcRows[y - DestY1].
  virtual void Render(TPxBitmap* Container, uint8_t* const* DestScanlines, int32_t DestX1, int32_t DestY1,
                      int32_t DestX2, int32_t DestY2, const int32_t* SrcCols, const int32_t* SrcRows,
                      int32_t Transparency, TPxRenderOperation RenderOperation, double Opacity) = 0;
  // Width pixels of source row Row from column Col.
  virtual void* GetSegment(TPxBitmap* Container, int32_t Row, int32_t Col, int32_t Width) = 0;
};

// Drawing with smoothed edges over a container's canvas.
class TPxCanvas : public TObject {
public:
  explicit TPxCanvas(TCanvas* Canvas) : fCanvas(Canvas) { fCanvas->AntiAlias = true; }
  TCanvas* Canvas() const { return fCanvas; }

private:
  TCanvas* fCanvas;
};

// The abstract bitmap interface shared with TPxDibbitmap.
class TPxBaseBitmap : public TObject {
public:
  // For a picture in a temporary file: whether a row window is filled from the file when opened
  // (pxdRead) and written back when closed (pxdWrite).
  TPxDataAccess Access() const { return fAccess; }
  void SetAccess(TPxDataAccess Value) { fAccess = Value; }

  virtual void* GetScanLine(int32_t Row) = 0;
  virtual int32_t BitCount() const = 0;
  virtual int32_t Height() const = 0;
  virtual int32_t Width() const = 0;
  virtual TPxPixelFormat PixelFormat() const = 0;
  virtual int64_t Rowlen() const = 0;
  virtual void* PaletteBuffer() = 0;
  virtual TRGB GetPalette(int32_t index) const = 0;
  virtual void SetPalette(int32_t index, TRGB Value) = 0;
  virtual int32_t PaletteLength() const = 0;
  virtual bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) = 0;
  virtual void Assign(TObject* Source) = 0;
  virtual void CopyPaletteTo(TPxBaseBitmap* Dest) = 0;

protected:
  TPxDataAccess fAccess = pxdRead | pxdWrite;
};

class TPxBitmap : public TPxBaseBitmap {
public:
  // An empty container: pxnull, 0 x 0, location pxFile.
  TPxBitmap();
  TPxBitmap(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat);
  explicit TPxBitmap(TPxBitmap* image);
  // The rectangle includes its right and bottom edge.
  TPxBitmap(TPxBitmap* image, const TRect& Rect);
  TPxBitmap(TBitmap* image, const TRect& Rect);
  // Loading constructors; defined by the image input and output front end.
  TPxBitmap(const std::string& FileName, TObject* IOParams);
  TPxBitmap(const void* Buffer, int32_t BufferSize, int32_t Format);
  // An 8-bit alpha channel filled with 255; pxTBitmap is taken as pxMemory.
  static std::unique_ptr<TPxBitmap> CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                         TPxLocation ImageLocation);
  ~TPxBitmap() override;
  TPxBitmap(const TPxBitmap&) = delete;
  TPxBitmap& operator=(const TPxBitmap&) = delete;

  // ---- storage ----
  // Allocates uninitialised pixels; false (and an empty container) when the size is not positive,
  // the format is pxnull or no storage can be had. Same size and format keep the image unless a
  // full reallocation is pending (after Create, Assign, Location and the like).
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) override;
  // Allocate for a writer that sets every row: a platform bitmap is not cleared to white first. A
  // writer that stops early hands the rows it has not written to BlankRowsFrom.
  bool AllocateForOverwrite(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat);
  // Rows First to the last as Allocate leaves them, after AllocateForOverwrite (nothing otherwise).
  void BlankRowsFrom(int32_t First);
  void FreeImage(bool freeAlpha);
  bool IsEmpty() const;
  // True from an Allocate that left every pixel byte zero until the first write: a reader that
  // starts from black can skip a fill that would only pass over the picture again.
  bool AllocatedAsZeros() const { return fAllocatedAsZeros; }
  // Lets the 24-bit pictures Allocate makes from now on live in a platform bitmap of this
  // container's own, their bytes as memory would hold them (zero until written); other formats
  // stay in memory. Such a picture can then go to a platform bitmap whole through GivePixelsTo.
  void SetPlatformBitmapFor24Bit(bool Value) { fPlatformFor24 = Value; }
  // Hands a 24-bit picture held in a platform bitmap of this container's own to Dest without
  // copying it (this container is left empty); false, nothing done, for any other picture.
  bool GivePixelsTo(TBitmap& Dest);
  // Moves the whole image (pixels, palette, alpha channel, storage) to Target without copying;
  // this container is left empty.
  void SwitchTo(TPxBitmap* Target);
  void Assign(TObject* Source) override;
  // Pixels and palette only: the alpha channel, origin and settings of this container stay.
  void AssignImage(TPxBitmap* Source);
  // Wraps a platform bitmap or a caller's memory without copying; neither is ever freed here.
  void EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage);
  void EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight, TPxPixelFormat bmpPixelFormat,
                         bool DoFreeImage, TPxBitmapOrigin Origin);

  // ---- rows ----
  void* GetScanLine(int32_t Row) override;
  // At pxFile a window that stays valid until FreeRow(Row) or UnMapAllRows.
  void* GetRow(int32_t Row);
  void FreeRow(int32_t Row);
  void UnMapAllRows();
  // GetScanLine(Row) advanced to column Col (for px1g the row start).
  void* GetSegment(int32_t Row, int32_t Col, int32_t Width);

  // ---- properties ----
  int32_t Width() const override;
  void SetWidth(int32_t Value);
  int32_t Height() const override;
  void SetHeight(int32_t Value);
  TPxPixelFormat PixelFormat() const override;
  void SetPixelFormat(TPxPixelFormat Value);
  int32_t BitCount() const override;
  int32_t ChannelCount() const;
  int64_t Rowlen() const override;
  TPxLocation Location() const { return fLocation; }
  void SetLocation(TPxLocation Value);
  int32_t BitAlignment() const { return fBitAlignment; }
  void SetBitAlignment(int32_t Value);
  TPxBitmapOrigin Origin() const { return fOrigin; }
  // Reverses the order of the rows in memory; the picture (and its alpha channel) stays the same.
  void SetOrigin(TPxBitmapOrigin Value);
  void* Memory() const { return fMemory; }
  const std::vector<uint8_t*>& TBitmapScanlines() const { return fBitmapScanlines; }
  bool EncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
  bool EncapsulatedFromMemory() const { return fEncapsulatedFromMemory; }
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }
  bool FullReallocate() const { return fFullReallocate; }
  void SetFullReallocate(bool Value) { fFullReallocate = Value; }
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t Value) { fMinFileSize = Value; }
  TPxDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TPxDitherMethod Value) { fDefaultDitherMethod = Value; }
  int32_t PaletteUsed() const { return fPaletteUsed; }
  void SetPaletteUsed(int32_t Value) { fPaletteUsed = Value; }
  double BlackValue() const { return fBlackValue; }
  void SetBlackValue(double Value) { fBlackValue = Value; }
  double WhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double Value) { fWhiteValue = Value; }
  int32_t Contrast() const { return fContrast; }
  void SetContrast(int32_t Value) { fContrast = Value; }
  // idx 0 red, 1 green, 2 blue, 3 stored only; other indexes read 0 and store nothing.
  int32_t ChannelOffset(int32_t idx) const { return GetChannelOffset(idx); }
  int32_t GetChannelOffset(int32_t idx) const;
  // Also sets EnableChannelOffset exactly when one of the four offsets is not 0.
  void SetChannelOffset(int32_t idx, int32_t Value);
  bool EnableChannelOffset() const { return fEnableChannelOffset; }
  void SetEnableChannelOffset(bool Value) { fEnableChannelOffset = Value; }
  TPxMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TPxMemoryAllocator Value) { fMemoryAllocator = Value; }
  void* UndoInfo() const { return fUndoInfo; }
  void SetUndoInfo(void* Value) { fUndoInfo = Value; }
  int32_t FragmentsCount() const { return fFragmentsCount; }
  int32_t CanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }
  void SetCanvasCurrentAlpha(int32_t Value);
  bool IsAlphaChannel() const { return fIsAlpha; }

  // Virtual bitmaps hold no pixels: rows come from the provider or the pixel callback.
  const TPxRenderVirtualPixel& OnRenderVirtualPixel() const { return fOnRenderVirtualPixel; }
  void SetOnRenderVirtualPixel(TPxRenderVirtualPixel Value) { fOnRenderVirtualPixel = std::move(Value); }
  TPxVirtualBitmapRenderer* VirtualBitmapProvider() const { return fVirtualBitmapProvider.get(); }
  void SetVirtualBitmapProvider(std::unique_ptr<TPxVirtualBitmapRenderer> Value);
  bool IsVirtual() const { return fOnRenderVirtualPixel != nullptr || fVirtualBitmapProvider != nullptr; }

  // ---- palette ----
  void* PaletteBuffer() override { return fRGBPalette.empty() ? nullptr : fRGBPalette.data(); }
  TRGB GetPalette(int32_t index) const override;
  void SetPalette(int32_t index, TRGB Value) override;
  int32_t PaletteLength() const override { return static_cast<int32_t>(fRGBPalette.size()); }
  void CopyPaletteTo(TPxBaseBitmap* Dest) override;

  // ---- alpha channel ----
  // Creates a fully opaque alpha channel on first use; nullptr for an alpha channel itself.
  TPxBitmap* AlphaChannel();
  TPxBitmap* AlphaChannelOpt() const { return fAlphaChannel.get(); }
  bool HasAlphaChannel() const { return fAlphaChannel != nullptr; }
  // Takes B (owned from now on) as the alpha channel; a previous one must have been removed.
  void SetAlphaChannel(std::unique_ptr<TPxBitmap> B);
  // With Merge, a px24RGB picture is first blended over BackgroundColor by its alpha.
  void RemoveAlphaChannel(bool Merge, TColor BackgroundColor);

  // ---- platform bitmap and canvas ----
  void UpdateFromTBitmap();
  // Canvas() and SetOrigin keep the canvas's row order with the origin (a top-left container
  // draws through flipped rows, CanvasRows.h), so that nothing is left to do here.
  void AdjustCanvasOrientation() {}
  TCanvas* Canvas();
  TBitmap* VclBitmap();
  void SetVclBitmap(TBitmap* Value) { fBitmap = Value; }
  TPxCanvas* PxCanvas();

  // ---- pixels (no range check: 0 <= x < Width, 0 <= y < Height) ----
  bool GetPixels_px1g(int32_t x, int32_t y);
  void SetPixels_px1g(int32_t x, int32_t y, bool Value);
  uint8_t GetPixels_px8(int32_t x, int32_t y);
  void SetPixels_px8(int32_t x, int32_t y, uint8_t Value);
  uint16_t GetPixels_px16g(int32_t x, int32_t y);
  void SetPixels_px16g(int32_t x, int32_t y, uint16_t Value);
  TRGB GetPixels_px24RGB(int32_t x, int32_t y);
  void SetPixels_px24RGB(int32_t x, int32_t y, TRGB Value);
  TRGBA GetPixels_px32RGB(int32_t x, int32_t y);
  void SetPixels_px32RGB(int32_t x, int32_t y, TRGBA Value);
  float GetPixels_px32f(int32_t x, int32_t y);
  void SetPixels_px32f(int32_t x, int32_t y, float Value);
  TCMYK GetPixels_pxCMYK(int32_t x, int32_t y);
  void SetPixels_pxCMYK(int32_t x, int32_t y, TCMYK Value);
  TCIELab GetPixels_pxCIELab(int32_t x, int32_t y);
  void SetPixels_pxCIELab(int32_t x, int32_t y, TCIELab Value);
  TRGB48 GetPixels_px48RGB(int32_t x, int32_t y);
  void SetPixels_px48RGB(int32_t x, int32_t y, TRGB48 Value);
  PRGB GetPPixels_px24RGB(int32_t x, int32_t y);
  PRGBA GetPPixels_px32RGB(int32_t x, int32_t y);
  PRGB48 GetPPixels_px48RGB(int32_t x, int32_t y);
  // Any format as 8-bit RGB, and an RGB value written into any format (px8p: nothing written).
  TRGB GetPixels(int32_t x, int32_t y);
  void SetPixels(int32_t x, int32_t y, TRGB value);
  uint8_t GetAlpha(int32_t x, int32_t y);
  void SetAlpha(int32_t x, int32_t y, uint8_t Value);

  // Value is a colour (TColor) for colour formats, a level for grey formats, the float itself for
  // px32f (FillRect truncates it).
  void Fill(double Value);
  // Corners included; clipped to the image.
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value);
  // Copies SrcHeight rows of SrcRowLen bytes; a failed allocation leaves the container empty and
  // copies nothing.
  void CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight, TPxPixelFormat SrcPixelFormat,
                      TPxBitmapOrigin SrcOrigin, int32_t SrcRowLen);
  // Converts Source's pixels into this container's format; this container must already have
  // Source's size. Source may be left converted to px24RGB when the conversion goes through it.
  void CopyAndConvertFormat(TPxBitmap* Source);
  // Full := every byte of the pixels' part of every row is 255.
  void SyncFull();

  // ---- exchange ----
  // Raises EInvalidGraphicOperation for pxCMYK, px48RGB and pxCIELab.
  void CopyToTBitmap(TBitmap* Dest);
  void CopyFromTBitmap(TBitmap* Source);
  void CopyRectTo(TPxBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                  int32_t RectHeight);
  void MergeAlphaRectTo(TPxBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                        int32_t RectWidth, int32_t RectHeight);
  // Defined with the selection mask.
  void CopyFromTPxMask(TPxMask* Source);
  void CopyToTPxMask(TPxMask* Dest);
  // Packed device-independent bitmaps (40-byte header, colour table, rows bottom-up); empty when
  // none can be made. Defined with the DIB routines of the processing library.
  std::vector<uint8_t> CreateDIB();
  std::vector<uint8_t> CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  bool CopyFromDIB(const std::vector<uint8_t>& Source);
  // An information header (with its colour table) and separate pixel bits, each with its size.
  bool CopyFromDIB(const void* BitmapInfo, size_t InfoSize, const void* Pixels, size_t PixelsSize);
  void CopyFromTDibBitmap(TPxDibbitmap* Source);
  void MergeFromTDibBitmap(TPxDibbitmap* Source, int32_t x, int32_t y);
  void CopyToTDibBitmap(TPxDibbitmap* Dest, int32_t source_x, int32_t source_y, int32_t sourceWidth,
                        int32_t sourceHeight);
  // Loading and saving through the image input and output front end (defined there). Mind the two
  // contracts: Read returns true on FAILURE (the front end's aborting flag), Write returns true on
  // SUCCESS. Callers rely on both.
  bool Read(const std::string& FileName, TObject* IOParams = nullptr);
  bool Read(TStream* Stream, TObject* IOParams = nullptr);
  bool Read(const void* Buffer, int32_t BufferSize, int32_t Format, TObject* IOParams = nullptr);
  bool Write(const std::string& FileName, TObject* IOParams = nullptr);
  bool Write(TStream* Stream, int32_t FileType, TObject* IOParams = nullptr);

  // ---- geometry ----
  // Changes the canvas size, keeping the picture unscaled; BackgroundValue as Fill takes it.
  void Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t AlphaValue, TPxHAlign HorizAlign,
              TPxVAlign VertAlign);
  // Moves the rectangle (corners included) to (DstX, DstY); the alpha channel is not moved.
  void MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY, double BackgroundValue,
                  bool FillSource);
  // Defined with the processing routines they use. Angles in degrees, counter-clockwise.
  void Flip(TFlipDir Dir);
  void Rotate(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor);
  void RotateEx(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor,
                const TPxProgressEvent& OnProgress, TObject* Sender);
  void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio);


  // ================================================================================================
  // Rendering and stretching (PxRender.cpp, PxRenderCanvas.cpp). Destinations are px24RGB (or
  // 24-bit platform bitmaps). Tables: a null or empty vector asks the call to build one; with
  // FreeTables false a table the call built is handed back through the non-null pointer. UpdRect
  // includes all four sides.
  void RenderToTPxBitmap(TPxBitmap* ABitmap, TPxRowPointers* ABitmapScanline, TPxLUT* XLUT, TPxLUT* YLUT,
                         const TRect* UpdRect, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                         int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                         int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                         TPxRenderOperation RenderOperation, double Opacity);
  void RenderToTBitmap(TBitmap* ABitmap, TPxRowPointers* ABitmapScanline, TPxLUT* XLUT, TPxLUT* YLUT,
                       const TRect* UpdRect, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                       int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                       int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                       TPxRenderOperation RenderOperation, double Opacity);
  void RenderToTPxBitmapEx(TPxBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                           int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency, TResampleFilter Filter,
                           TPxRenderOperation RenderOperation, double Opacity);
  void RenderToTBitmapEx(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                         int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency, TResampleFilter Filter,
                         TPxRenderOperation RenderOperation, double Opacity);
  // The whole picture stretched onto the canvas rectangle; Gamma 0 or 1 applies none.
  void RenderToCanvas(TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                      TResampleFilter Filter, double Gamma);
  void DrawToCanvas(TCanvas* DestCanvas, int32_t xDst, int32_t yDst);
  // Renders over what the canvas shows in the destination rectangle.
  void RenderToCanvasWithAlpha(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                               int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                               TResampleFilter Filter, TPxRenderOperation RenderOperation, double Opacity);
  // Copies a stretched rectangle into a px24RGB Dest and writes Dest's alpha channel.
  void StretchRectTo(TPxBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                     int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter Filter, int32_t Transparency,
                     double Opacity);

  // The row renderers, one pair per source format (plain, and blending with the weight
  // Trunc(Opacity * min(Transparency, A)), A from the alpha channel with UseAlpha, else from
  // AlphaRow). They draw rows y1..y2, columns x1..x2 (inclusive) of the destination rows; the
  // column of x is XLUT[x - x1], the row of y is YLUT[y - y1] (both null on the unscaled copy).
  // Declared in this order: RenderRow_px24RGB, RenderRowAlpha_px24RGB, then the same pair for
  // px32RGB, px1g, px8g, px8p, px16g, px32f, pxCMYK, pxCIELab, px48RGB and Virtual.
#define ZL_PX_ROW_RENDERERS(F)                                                                              \
  F(px24RGB) F(px32RGB) F(px1g) F(px8g) F(px8p) F(px16g) F(px32f) F(pxCMYK) F(pxCIELab) F(px48RGB) F(Virtual)
#define ZL_PX_DECLARE_RENDERER(Name)                                                                        \
  virtual void RenderRow_##Name(uint8_t* const* ABitmapScanline, TPxBitmap* ABitmap, const int32_t* XLUT,   \
                                const int32_t* YLUT, int32_t SrcX, int32_t SrcY, int32_t xDst, int32_t yDst, \
                                int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xStep, int32_t yStep, \
                                bool SolidBackground, TPxRenderOperation RenderOperation);                  \
  virtual void RenderRowAlpha_##Name(uint8_t* const* ABitmapScanline, TPxBitmap* ABitmap,                   \
                                     const int32_t* XLUT, const int32_t* YLUT, int32_t SrcX, int32_t SrcY,  \
                                     int32_t xDst, int32_t yDst, int32_t x1, int32_t y1, int32_t x2,        \
                                     int32_t y2, int32_t xStep, int32_t yStep, bool SolidBackground,        \
                                     TPxRenderOperation RenderOperation, double Opacity,                    \
                                     const uint8_t* AlphaRow, bool UseAlpha, int32_t Transparency);
  ZL_PX_ROW_RENDERERS(ZL_PX_DECLARE_RENDERER)
#undef ZL_PX_DECLARE_RENDERER
#undef ZL_PX_ROW_RENDERERS

  // ================================================================================================
  // Combination, analysis and raw buffers (PxAnalysis.cpp, PxRawBuffer.cpp).
  // Composes Bitmap (px24RGB) and its alpha over this px24RGB image and its alpha; -1 for a size
  // takes Bitmap's. The source rectangle is clipped to Bitmap.
  void MergeWithAlpha(TPxBitmap* Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                      int32_t Transparency, TResampleFilter ResampleFilter, TPxRenderOperation Operation, bool Resample,
                      int32_t SrcX, int32_t SrcY, double Opacity);
  bool IsAllBlack();
  bool IsGrayScale();
  // The display window from the samples, and baked into them.
  void AutoCalcBWValues();
  void StretchValues();
  void FixContrast();
  void FixChannelOffset();
  // px32RGB: the fourth byte of every pixel into the alpha channel (true) or back (false).
  void SynchronizeRGBA(bool RGBAtoAlpha);
  // Dest receives the mask's bounding rectangle of this image through the mask, over Background
  // (or over this image's pixels when no background is given).
  void CopyWithMask1(TPxBitmap* Dest, TPxMask* SourceMask, TColor Background);
  void CopyWithMask1(TPxBitmap* Dest, TPxMask* SourceMask);
  // This image holds the mask's bounding rectangle; it goes into the full-size Dest through the mask.
  void CopyWithMask2(TPxBitmap* Dest, TPxMask* DestMask);
  // Lower-case hexadecimal digest (CALG_ identifiers of PxStreams.h) of the rows, last row first,
  // and of a px8p palette.
  std::string GetHash(uint16_t algorithm);
  // The raw container "TPXBITMAPRAW". The buffer forms need CalcRAWSize bytes at Buffer; a null
  // Buffer uses Stream at its position; with both null nothing is transferred.
  int64_t CalcRAWSize();
  void SaveRAWToBufferOrStream(void* Buffer, TStream* Stream, bool StreamHasSize);
  // False, image unchanged, for another signature or a negative version. A header that does not fit
  // the data (format, sizes, palette, alignment, more rows than BufferSize or the stream holds)
  // raises EReadError, image unchanged; a stream that ends early raises its read error.
  bool LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, TStream* Stream);
  // A description of the pixels for a computer-vision library; null for formats it has no code for.
  std::unique_ptr<TPxVisionImage> GetPxVisionImage();
  // ================================================================================================

  // Fast row address for code that already knows the storage; same result as GetScanLine.
  uint8_t* ScanLine(int32_t Row) {
    if (fMemory != nullptr) {
      const int64_t r = fOrigin == pxboBOTTOMLEFT ? fHeight - 1 - Row : Row;
      return static_cast<uint8_t*>(fMemory) + r * fRowLen;
    }
    return static_cast<uint8_t*>(GetScanLine(Row));
  }

private:
  void Init();
  bool AllocateImage();
  bool AllocateAlignedMemory(int64_t S);
  bool AllocateFragments();
  void FreeFragments();
  bool AllocateTBitmap(int64_t S);
  void BuildBitmapScanlines();
  void UpdateTBitmapPalette();
  void ReadTBitmapPalette();
  void SetFormatFields(TPxPixelFormat PF);
  void CloseWorkingWindow();
  void ConvertToPixelFormat(TPxPixelFormat V);
  void ConvertInTBitmap(TPxPixelFormat V);
  void ResizeTBitmap(int32_t W, int32_t H);
  // Copies Source's rows into this container (same row count assumed), min of the row lengths.
  void CopyRowsFrom(TPxBitmap* Source);
  void AssignPixelsFrom(TPxBitmap* Source);
  bool StoreAtTBitmapLike(TPxBitmap* Source, bool TakeFullAndLayout);
  void SetSide(int32_t V, bool IsWidth);
  void SetGreyPalette();
  uint8_t* RenderVirtualRow(int32_t Row, int32_t Col, int32_t Width);

  std::unique_ptr<TPxFileBuffer> fmemmap;
  void* fWorkingMap = nullptr;
  std::vector<TRGB> fRGBPalette;
  std::unique_ptr<TPxBitmap> fAlphaChannel;
  void* fMemory = nullptr;
  void* fRealMemory = nullptr;
  TBitmap* fBitmap = nullptr;
  std::unique_ptr<TBitmap> fOwnedBitmap;  // fBitmap when it is ours
  std::vector<uint8_t*> fBitmapScanlines;
  std::vector<std::pair<void*, int32_t>> fScanlinesToUnMap;  // GetRow windows and their rows
  TPxBitmapOrigin fOrigin = pxboBOTTOMLEFT;
  int32_t fWidth = 0, fHeight = 0;
  int32_t fBitCount = 0, fChannelCount = 0;
  int64_t fRowLen = 0;
  TPxPixelFormat fPixelFormat = pxnull;
  bool fIsAlpha = false;
  TPxLocation fLocation = pxFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false, fEncapsulatedFromMemory = false;
  int64_t fMinFileSize = 0;
  TPxDitherMethod fDefaultDitherMethod = pxThreshold;
  int32_t fPaletteUsed = 256;
  double fBlackValue = 0, fWhiteValue = 0;
  int32_t fChannelOffset[4] = {0, 0, 0, 0};
  bool fEnableChannelOffset = false;
  int32_t fContrast = 0;
  int32_t fBitAlignment = 32;
  TPxMemoryAllocator fMemoryAllocator = pxmaAuto;
  bool fFullReallocate = true;
  bool fOverwriteNext = false;  // the allocation under way need not clear a platform bitmap
  bool fUncleared = false;      // the platform bitmap's rows were allocated without clearing
  bool fAllocatedAsZeros = false;  // AllocatedAsZeros
  bool fPlatformFor24 = false;     // SetPlatformBitmapFor24Bit
  bool fPlatformByChoice = false;  // in a platform bitmap because of fPlatformFor24, not by location
  void* fUndoInfo = nullptr;
  int32_t fCanvasCurrentAlpha = -1;
  std::unique_ptr<TPxCanvas> fPxCanvas;
  int32_t fFragmentsCount = 0, fRowsPerFragment = 0;
  std::vector<uint8_t*> fFragments;
  TPxRenderVirtualPixel fOnRenderVirtualPixel;
  std::unique_ptr<TPxVirtualBitmapRenderer> fVirtualBitmapProvider;
  std::vector<uint8_t> fVirtualBitmapRowBuffer;
};
