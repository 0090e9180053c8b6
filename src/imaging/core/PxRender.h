// Routines beside the image container's rendering: the scalers its filtered paths use, the 1-bit
// to grey reduction, drawing device-independent bitmaps onto canvases and printers, and the hint
// boxes of the library's views. The render operations themselves are members of TPxBitmap.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxDIB.h"
#include "platform/Graphics.h"

// ---------------------------------------------------------------- scalers

// The filtered scalers of the processing library. Its set-up installs them with
// PxSetRenderScalers; until then (and for any member left null) the image container scales by
// nearest pixel.
struct TPxRenderScalers {
  // Source into Dest (size and format set), filtered.
  void (*ResampleEx)(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap* SourceAlpha, TResampleFilter Filter) = nullptr;
  // A px1g Source into a px24RGB grey Dest, or into a px1g Dest for rfProjectBW and rfProjectWB.
  void (*Resample1BitEx)(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) = nullptr;
  // An 8-bit channel into another of the target size.
  void (*ResampleGrayChannel)(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) = nullptr;
  // Nearest-pixel stretch of the whole Source into the sized Dest, every format.
  void (*PxBmpStretchEx)(TPxBitmap* Source, TPxBitmap* Dest) = nullptr;
  // Source into the sized Dest by the filter, the alpha channel following.
  void (*ResampleBitmapTo)(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) = nullptr;
};
void PxSetRenderScalers(const TPxRenderScalers& Scalers);
// The installed scalers, nearest-pixel ones in place of those not installed.
const TPxRenderScalers& PxGetRenderScalers();

// Each pixel of the sized px24RGB Dest becomes the grey mean (255 for a set bit) of the bits of
// its cell in the rectangle x1..x2, y1..y2 (inclusive) of the px1g Source.
void Reduce1BitToGray(TPxBaseBitmap* Source, int32_t x1, int32_t y1, TPxBitmap* Dest, int32_t y2, int32_t x2);

// ---------------------------------------------------------------- canvases and printers

// The canvas output goes through device-independent bitmaps; here the platform bitmap is one
// (Windows row layout), so it stands for the packed bitmaps and the DrawDib calls of Windows.

// Draws the rectangle (xSrc, ySrc, dxSrc, dySrc) of DIB stretched (nearest pixel) to the canvas
// rectangle (xDst, yDst, dxDst, dyDst).
void _DIBDrawTo(TCanvas* Canvas, TBitmap* DIB, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t xDst,
                int32_t yDst, int32_t dxDst, int32_t dyDst);
// The rectangle (SrcX, SrcY, Width, Height) of Image as a device-independent bitmap: 1 bit for
// px1g, 8 bits for px8g and px8p, 24 bits for every other format. Null when it cannot be made.
std::unique_ptr<TBitmap> PxCopyBitmapToDIB(TPxBitmap* Image, int32_t SrcX, int32_t SrcY, int32_t Width, int32_t Height);
// Replaces every byte v of a 24-bit bitmap by ClampByte(Round((v / 255)^(1 / Gamma) * 255)); other
// formats are left alone.
void GammaCorrectDIB(TBitmap* DIB, double Gamma);
// The table of that correction: entry i is ClampByte(Round((i / 255)^(1 / Gamma) * 255)).
std::array<uint8_t, 256> GammaTable(double Gamma);
// Draws the rectangle (SrcX, SrcY, Width, Height) of Image one to one at (x, y).
void PrintPict(TCanvas* Canvas, int32_t x, int32_t y, TPxBitmap* Image, int32_t SrcX, int32_t SrcY, int32_t Width,
               int32_t Height);

// Where the canvas output writes its progress lines: the input and output front end's print log
// (which dates each line and appends it to its log file when one is set). None by default.
using TPxPrintLogSink = std::function<void(const std::string& Text)>;
void PxSetPrintLogSink(TPxPrintLogSink Sink);

// DrawDib: an opened handle is a token; drawing decodes the bitmap (uncompressed 1, 4, 8, 24 or
// 32 bits, rows bottom-up, or top-down for a negative height) and draws it through the canvas.
using HDRAWDIB = uintptr_t;
HDRAWDIB PxDrawDibOpen();
bool PxDrawDibClose(HDRAWDIB hdd);
// lpBits must hold the rows the header describes.
bool PxDrawDibDraw(HDRAWDIB hdd, TCanvas* Canvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                   const TBitmapInfoHeader256* lpbi, const void* lpBits, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                   int32_t dySrc, uint32_t wFlags);
// Palettes are not realised on this system: 0 entries.
uint32_t PxDrawDibRealize(HDRAWDIB hdd, TCanvas* Canvas, bool fBackground);

// A text box at (x, y) kept inside WidthLimit x HeightLimit (x and y come back moved); SaveBitmap
// receives what the box covers.
void PxDrawHintBox(TCanvas* Canvas, int32_t& x, int32_t& y, const std::string& Text, TFont* Font, TBrush* Brush,
                   std::unique_ptr<TBitmap>& SaveBitmap, int32_t WidthLimit, int32_t HeightLimit, TColor FrameColor1,
                   TColor FrameColor2);
// The same box half transparent, light yellow, sized for the wider of two texts; only Text is drawn.
void PxDrawHintBoxTransparent(TCanvas* Canvas, int32_t& x, int32_t& y, const std::string& Text,
                              const std::string& Text2);
