// Putting one picture onto another: an image layer onto the 24-bit composite inside a clipping
// rectangle with the layer's blend mode, transparency and alpha; one 32-bit picture onto another,
// combining their coverages; two colours mixed by an alpha byte; and a brush picture stamped along
// a polyline. Coverage is the editor's alpha byte read through Alpha_SwapConvention (255 covered).
//
// Every blend passes the source pixel as foreground, the destination pixel as background and 127
// as MixBlendAmount to the blend-mode engine. The routines check no pixel formats: the layer
// routines take a 24-bit destination and a 32-bit source, Bitmap_BlendAt two 32-bit pictures and
// the stamping 24-bit pictures. All run on the calling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics.h"

class TBlendingEngine;

// The program's blend-mode engine with every table built (set up at start-up, not owned here).
extern TBlendingEngine* BlendEngine;
// BlendEngine, or while none is set an engine of this unit's own with every table built.
const TBlendingEngine& BlendEngine_Get();

// Opacity 0..255 of a transparency percentage: 255 - round(T x 2.55), an exact half rounding
// down (T 50 gives 128); of an opacity percentage: round(P x 2.55), likewise (P 50 gives 127).
// Percentages are taken within 0..100.
int32_t Opacity_FromTransp(int32_t Transp);
int32_t Opacity_FromPercent(int32_t Percent);

// The 32-bit Source with its top-left at (x, y) of the 24-bit Dest, inside ClipRect (corners
// included), each pixel at the opacity of Transp weighted by its coverage; with bPlain every pixel
// with any coverage is blended fully and uncovered ones are skipped.
void Bitmap_BlendInRect(TBitmap& Dest, const TBitmap& Source, const TRect& ClipRect, int32_t Transp, int32_t x,
                        int32_t y, int32_t BlendIdx, bool bPlain);
// The same through a given engine (an output's composition names its own).
void Bitmap_BlendInRect(const TBlendingEngine& Engine, TBitmap& Dest, const TBitmap& Source, const TRect& ClipRect,
                        int32_t Transp, int32_t x, int32_t y, int32_t BlendIdx, bool bPlain);
// The same without reading the source's alpha: every pixel at the opacity of Transp.
void Bitmap_BlendInRectOpaque(TBitmap& Dest, const TBitmap& Source, const TRect& ClipRect, int32_t Transp,
                              int32_t x, int32_t y, int32_t BlendIdx);
// Image layer Lay_idx of CurOutput (Source: its 32-bit picture): with bPlain at its place, Normal,
// fully; otherwise with its Transp and BlendMode.
void Layer_BlendInRect(TBitmap& Dest, const TBitmap& Source, int32_t Lay_idx, const TRect& ClipRect, bool bPlain);
// The layer's colours copied where it lies inside the rectangle, its alpha disregarded.
void Layer_CopyInRect(TBitmap& Dest, const TBitmap& Source, int32_t Lay_idx, const TRect& ClipRect);
// Both 32-bit: Source from (FirstCol, FirstRow) on blended onto Dest at offset (x, y) with the
// opacity percentage o (the source's coverage g times the percentage), source over destination:
// Dest's coverage h becomes o + h (255 - o) div 255, and where Dest was uncovered it takes the
// source's colour as it is.
void Bitmap_BlendAt(TBitmap& Dest, const TBitmap& Source, int32_t x, int32_t y, int32_t FirstCol, int32_t FirstRow,
                    int32_t OpacityPercent, int32_t BlendIdx);

// (c First + (255 - c) Second) div 255 with c the coverage of Alpha.
uint8_t Alpha_MixChannel(uint8_t Alpha, uint8_t First, uint8_t Second);
void Alpha_MixRGB(uint8_t& R, uint8_t& G, uint8_t& B, uint8_t Alpha, uint8_t R1, uint8_t G1, uint8_t B1, uint8_t R2,
                  uint8_t G2, uint8_t B2);

// Stamps the 24-bit Brush (its red byte as intensity) along the polyline into the 24-bit Target,
// every Step pixels; with Density below 1 each pixel of a stamp is taken with that probability
// (the program's random generator); with bPattern the intensity is raised by Pattern's tiles.
// The polyline's last point gets no stamp.
void Drawing_StampAlongPolyline(const std::vector<TPoint>& Points, double Step, double Density, const TBitmap& Brush,
                                bool bPattern, const TBitmap* Pattern, TBitmap& Target);
