// The editor's stand-alone routines on bitmaps: sizing, fitting, cropping, rotating and
// perspective mapping; conversions between 24-bit pictures, 32-bit layer pictures (fourth byte in
// the editor's alpha convention, AlphaConst covered), the side-by-side form, image containers and
// TBitmap32; grey and palette routines; the alpha operations; and the canvas pen set-up.
//
// Every routine works in place on the bitmap it is given unless an output is named, keeps no state
// between calls and runs on the calling thread. A routine that needs a pixel format raises the
// assertion error of this unit for any other, except Bitmap_AlphaToSideBySide,
// Bitmap_SideBySideToAlpha and PxBitmapToBitmap32, which then do nothing.
#pragma once

#include <array>
#include <cstdint>

#include "Classes.h"
#include "Graphics.h"
#include "Zarvo_types.h"
#include "platform/Bitmap32.h"

class TPxBitmap;

// The place a picture is mapped to: top-left, top-right, bottom-right, bottom-left.
using TEditorProc_Quadrilateral = std::array<TPoint, 4>;

// ---- sizing and geometry

// Filter -1 (or a side below 3): nearest-pixel resize; 0..6: the kernels of ResampleFilters
// (Box, Triangle, Hermite, Bell, B-Spline, Lanczos3, Mitchell) for 8-, 24- and 32-bit bitmaps;
// other formats are left as they are.
void Bitmap_Resample(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, int32_t FilterIdx);
// A 32-bit bitmap is resampled as it is; any other is taken as side-by-side form and each half is
// resampled to the new size, giving 2 x NewWidth by NewHeight.
void Bitmap_ResampleDual(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, int32_t FilterIdx);
// Fits the picture into the box keeping its aspect; with bPad it is centred on a BoxWidth x
// BoxHeight canvas of BackColor.
void Bitmap_FitInto(TBitmap& Bitmap, int32_t BoxWidth, int32_t BoxHeight, bool bPad, TColor BackColor,
                    int32_t FilterIdx);
// Fits the picture into the box keeping its aspect, bilinear.
void Bitmap_ResampleToFit(TBitmap& Bitmap, int32_t BoxWidth, int32_t BoxHeight);
// Keeps columns Left .. Right - 1 and rows Top .. Bottom - 1 (clipped to the bitmap); nothing for
// an empty rectangle or one of the bitmap's own size.
void Bitmap_Crop(TBitmap& Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// Turns the picture by Angle radians, counter-clockwise as seen for a positive angle, about
// Center. Half and quarter turns about the bitmap's centre are exact (the bitmap takes the turned
// size); any other turn samples bilinearly, with bFitInWindow enlarging the bitmap to hold the
// whole turned picture and EmptyBGRA (B, G, R, fourth byte) filling what no source pixel covers.
void Bitmap_RotateRad(TBitmap& Bitmap, bool bFitInWindow, TPoint Center, float Angle,
                      const std::array<uint8_t, 4>& EmptyBGRA);
void Bitmap_RotateDeg(TBitmap& Bitmap, int32_t Angle, bool bFitInWindow, TPoint Center,
                      const std::array<uint8_t, 4>& EmptyBGRA);
// Perspective mapping of Source onto the quadrilateral. Destination becomes the size of the
// quadrilateral's bounding box and TopLeft its top-left point; ResamplerKind 0 nearest, 1 linear,
// 2 cubic kernel (any other keeps Source's resampler). Destination pixels outside the shape are 0.
void Bitmap32_MapToQuadrilateral(TBitmap32& Source, TBitmap32& Destination, const TEditorProc_Quadrilateral& Quad,
                                 int32_t ResamplerKind, TPoint& TopLeft);

// ---- conversions

// 32-bit bitmap <-> TBitmap32 of the same size, bytes copied unchanged.
void Bitmap_CopyToBitmap32(const TBitmap& Bitmap, TBitmap32& Bitmap32);
void Bitmap32_CopyToBitmap(const TBitmap32& Bitmap32, TBitmap& Bitmap);
// Every alpha byte a becomes 255 - a (the editor's bytes to opacities and back).
void Bitmap32_InvertAlpha(TBitmap32& Bitmap32);
// A 24-bit container with an alpha channel becomes a 32-bit layer picture (alpha as coverage);
// anything else leaves Bitmap alone.
void PxBitmapToBitmap32(TPxBitmap& PxBitmap, TBitmap& Bitmap);
// A 32-bit layer picture becomes a 24-bit container with an alpha channel of its coverage.
void Bitmap32ToPxBitmap(const TBitmap& Bitmap, TPxBitmap& PxBitmap);
// A 24-bit bitmap becomes 8-bit grey: (R + G + B) div 3.
void Bitmap_ToGray8(TBitmap& Bitmap);
// Emptied, then 8-bit with the grey palette and the given size.
void Bitmap_MakeGray8(TBitmap& Bitmap, int32_t Width, int32_t Height);
// 1, 4 or 8 bits: the bitmap gets that format and a palette of 2^Bits colours computed from it.
void Bitmap_ReduceToPalette(TBitmap& Bitmap, int32_t Bits);
// Inverts the colour channels of the whole bitmap (a 32-bit fourth byte stays).
void Bitmap_Negative(TBitmap& Bitmap);

// ---- alpha

// A 24-bit bitmap becomes 32-bit. Mode 0: every alpha byte is Level. Mode 1: AlphaNotConst where the
// pixel equals KeyColor (red in the low byte), Level elsewhere. Other modes: the bytes are 0.
void Bitmap_AddAlpha(TBitmap& Bitmap, uint8_t Level, int32_t Mode, TColor KeyColor);
// The 24-bit bitmap becomes 32-bit; each alpha byte is the mask value m (8-bit index, or the first
// byte of a 24-bit mask pixel) when Level is AlphaConst, else 255 - m. Same sizes required.
void Bitmap_SetAlphaFromMask(TBitmap& Bitmap, const TBitmap& Mask, uint8_t Level);
// The same with the mask's top-left at (X, Y); pixels the mask does not cover get AlphaNotConst.
void Bitmap_SetAlphaFromMaskAt(TBitmap& Bitmap, const TBitmap& Mask, int32_t X, int32_t Y, uint8_t Level);
// 32-bit -> side-by-side: colours left, 255 - coverage as grey right (black = covered).
void Bitmap_AlphaToSideBySide(TBitmap& Bitmap);
// 24-bit side-by-side -> 32-bit of width div 2, alpha byte = first byte of the right-hand pixel.
void Bitmap_SideBySideToAlpha(TBitmap& Bitmap);

// ---- drawing set-up

// pmXor: a grey pen and, unless the brush is clear, a white brush; any other mode: the pen takes
// Color. Then the pen takes the mode.
void Canvas_SetupPen(TCanvas& Canvas, TPenMode PenMode, TColor Color);

