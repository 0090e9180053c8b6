// What the editing tools, the brush, the painting thread and the drawing engine call in the editor
// core, the main window and the effects library, for as long as those do not provide it
// themselves: the display state and its coordinate conversions, the work area, the layer
// rotation, resize and transform the tools end with (built on the core's layer and bitmap
// routines), the per-pixel painting operation, the painting state and pattern map the dabs read,
// and the few drawing routines of the effects library the shape engine uses.
//
// Everything here lives in the namespace CoreStandIn so that it can never clash with the owner's
// version: when the owner's routine lands, its callers switch to it and the stand-in goes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_types.h"
#include "platform/Graphics.h"

class TZarvo_Output_Img_Layer;

// One pointer per row of a bitmap.
using tprowarray = std::vector<uint8_t*>;

namespace CoreStandIn {

// ------------------------------------------------------------------ display state
// Kept by the main window's display code. The zoom factor is single precision, 1 = 100 %.
// The main window's part of the display state.
extern TRect DisplayRect;                     // screen rectangle of the picture in the display
extern bool DisplaySmoothing;                 // smooth copies when zoomed out

// ------------------------------------------------------------------ painting state
// Kept by the main window and the tool windows; the painting thread takes a copy at every stroke.

extern tzarvo_toolmode CurrentToolMode;
extern int32_t EraseStrength;  // the erase strength slider, percent
extern bool EraseRestore;      // erasing gives opacity back
extern int32_t CloneAmount;    // the clone amount slider, percent
extern bool CloneAligned;
extern TPoint CloneSourcePoint, CloneAnchorPoint;
extern TBitmap* HistoryBitmap;    // same size and format as the painted target
extern TBitmap* CloneSourceBitmap;
extern TBitmap* TextureBitmap;    // the texture work bitmap, 24-bit
extern TBitmap* ConvolutionSource;  // prepared copies for the neighbourhood modes
extern TBitmap* ConvolutionWork;

// The pattern map of the brushes' pattern option, indexed [x][y] as map[x * height + y].
struct TPatternMap {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Levels;
};
extern TPatternMap* PatternMap;

// 3 x 3 convolution of the square of radius Radius around (cx, cy) of Source into Target (same
// size and format) with the kernel of an edit mode 12..17, results limited to 0..255 and to
// Limit (inclusive-exclusive); the square's rim pixels are left out.
void LocalConvolution(const TBitmap& Source, TBitmap& Target, int32_t Radius, int32_t cx, int32_t cy,
                      tzarvo_editmode Mode, const TRect& Limit);

// Copies a rectangle of Src into a rectangle of Dest, scaled (box filter when smooth, else nearest).
void CopyRectScaled(bool Smooth, const TBitmap& Src, TBitmap& Dest, const TRect& SrcRect, const TRect& DestRect);

// ------------------------------------------------------------------ effects library drawing

// An anti-aliased line with the canvas pen.
void SmoothedLine(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A line with the canvas pen and its end point drawn.
void PlainLine(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// round(pen width x 1.25) + (width + height) div 300, at least 3.
int32_t GetArrowRadius(TBitmap& Bmp);
// A filled triangular arrow head at the end point, anti-aliased or not.
void ArrowHead(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Smooth);
// The corners of a regular polygon of Count corners (at least 3) centred on Centre with one
// corner toward Direction.
std::vector<TPoint> GetRegularPolygonPoints(TPoint Centre, TPoint Direction, int32_t Radius, int32_t Count);
// An anti-aliased ellipse in the box (right and bottom excluded) with the canvas pen and brush.
void SmoothedEllipse(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// An anti-aliased closed polygon outline with the canvas pen.
void SmoothedPolygon(TBitmap& Bmp, const std::vector<TPoint>& Points);
// A rectangle with rounded corners (corner ellipses w x h) with the canvas pen, pen mode and
// brush of a 24-bit bitmap; right and bottom excluded.
void Canvas_RoundRect(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h);
// Blurs a rectangle (inclusive) with a 3 x 3 smoothing kernel merged by Intens percent.
void NormalBlur(TBitmap& Bmp, int32_t Intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
}  // namespace CoreStandIn
