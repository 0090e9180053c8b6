// Stand-ins for drawing routines of the effects library that the editing tools call: the smoothed
// line, ellipse and polygon, arrow heads, regular polygons and the rounded rectangle.
// Each goes when the effects library provides its own; callers then switch to that routine.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/core/Zarvo_types.h"
#include "platform/Graphics.h"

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
