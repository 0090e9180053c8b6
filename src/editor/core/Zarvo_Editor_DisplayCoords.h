// The display's coordinate conversions: screen, picture, layer and preview positions, the zoom
// slider mapping, the nearest-pixel copy of a zoomed picture into the display bitmap, the angle
// between two points, grid snapping and whether a new mouse press may start an operation.
#pragma once

#include <cstdint>
#include <functional>

#include "Graphics.h"
#include "editor/core/Zarvo_types.h"

// Display state, kept by the main window's display code. The zoom factor is single precision,
// 1 = 100 %.
extern float ZoomFactor;
extern int32_t ScrollX, ScrollY;                // picture position at the display's origin
extern int32_t DisplayOriginX, DisplayOriginY;  // screen position where the picture starts
// Screen pixels covered by the zoomed picture, corners included (empty until the display lays out
// a picture); the painting thread clips its screen refresh to it.
extern TRect DisplayRect;
// The display reduces a picture below 100 % with averaged (smoothed) copies; a refresh of part of
// the screen does the same so that it matches the rest.
extern bool DisplaySmoothing;

double ScreenToPictureX(double x);
double ScreenToPictureY(double y);
double PictureToScreenX(double x);
double PictureToScreenY(double y);
int32_t ScreenToPictureX_Round(double x);
int32_t ScreenToPictureY_Round(double y);
int32_t PictureToScreenX_Round(double x);
int32_t PictureToScreenY_Round(double y);

double ScreenToLayerX(double origin, double x);
double ScreenToLayerY(double origin, double y);
int32_t ScreenToLayerX_Round(double origin, double x);
int32_t ScreenToLayerY_Round(double origin, double y);
// Relative to image layer `layer` of CurOutput; layer 0 (the background) leaves the value.
int32_t PictureToLayerX(int32_t x, int32_t layer);
int32_t PictureToLayerY(int32_t y, int32_t layer);
int32_t LayerToPictureX(int32_t x, int32_t layer);
int32_t LayerToPictureY(int32_t y, int32_t layer);

int32_t Display_OffsetX(int32_t x);
int32_t Display_OffsetY(int32_t y);

int32_t Preview_ToSourceX(double ratio, double v);
int32_t Preview_ToSourceY(double ratio, double v);
int32_t Preview_FromSourceX(double ratio, double v);
int32_t Preview_FromSourceY(double ratio, double v);

double Zoom_HalfPixelExact();
int32_t Zoom_HalfPixel();
// Zoom 1 sits at position 100; below it one step is 1 %, above it one step is 10 %.
int32_t Zoom_ToSliderPos(double z);
double Zoom_FromSliderPos(int32_t p);

// Direction from the first point to the second, radians counter-clockwise from straight up, [0, 2pi).
double GetAngleBetweenPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Rounds a point to the nearest multiples of the current project's grid.
void SnapToGrid(int32_t& x, int32_t& y);
// Fills the screen rectangle (inclusive) of the 24-bit display from the picture (24 or 32 bits)
// through the zoom mapping; display pixels that map outside the picture are left.
void Display_CopyZoomedRect(TRect R, TBitmap& Display, const TBitmap& Picture);

// What the pointer rule needs to know of the tools, reported by them.
struct TTool_PointerState {
  tzarvo_toolmode ToolMode = tmnone;
  bool MoveTool_Resizing = false;
  bool RotateTool_Rotating = false;
  bool TransformTool_Transforming = false;
};
// Assigned by the tools; while unassigned the tool mode counts as tmnone.
extern std::function<TTool_PointerState()> OnTool_GetPointerState;
// True when no pointer operation is running, or when the running one may be joined by another press.
bool Tool_MouseDownAllowed();
