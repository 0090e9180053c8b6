/*
 * Converts positions between screen, picture, layers and previews, using the shared zoom, scroll
 * and origin values. The screen and picture conversions undo each other; the screen-to-layer ones
 * build on them and then take off the layer's origin. Display_CopyZoomedRect uses the same rounded
 * conversions as pointer positions do, so a displayed pixel shows the picture pixel that a click
 * on it reaches. The remaining functions snap points to the grid, measure angles and decide
 * whether a press may start while another operation runs.
 */
#include "Zarvo_Editor_DisplayCoords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Layers.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_WorkingFiles.h"

float ZoomFactor = 1.0f;
int32_t ScrollX = 0, ScrollY = 0;
int32_t DisplayOriginX = 0, DisplayOriginY = 0;
// Corners are inclusive, so Right = -1 with Left = 0 means empty.
TRect DisplayRect{0, 0, -1, -1};
bool DisplaySmoothing = true;
std::function<TTool_PointerState()> OnTool_GetPointerState;

namespace {

// Every conversion aims at the pixel's centre, a hair short of half a pixel.
constexpr double HalfPixel = 0.499;

int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Null means that no offset applies, and the callers then return the coordinate unchanged.
TZarvo_Output_Img_Layer* LayerAt(int32_t layer) {
  if (layer == 0 || !CurOutput) return nullptr;
  return CurOutput->Img_Layer(layer);
}

}  // namespace

// At zoom 4 without offsets, screen columns 8 to 11 give 1.501 to 2.251 and all round to picture
// column 2. An exact half would turn column 8 into 1.5 and column 4 into 0.5, ties that go to the
// even neighbour and make pixels uneven. ZoomFactor must not be 0.
double ScreenToPictureX(double x) { return (x - DisplayOriginX) / ZoomFactor + ScrollX - HalfPixel; }
double ScreenToPictureY(double y) { return (y - DisplayOriginY) / ZoomFactor + ScrollY - HalfPixel; }
double PictureToScreenX(double x) { return (x + HalfPixel - ScrollX) * ZoomFactor + DisplayOriginX; }
double PictureToScreenY(double y) { return (y + HalfPixel - ScrollY) * ZoomFactor + DisplayOriginY; }
int32_t ScreenToPictureX_Round(double x) { return Rnd(ScreenToPictureX(x)); }
int32_t ScreenToPictureY_Round(double y) { return Rnd(ScreenToPictureY(y)); }
int32_t PictureToScreenX_Round(double x) { return Rnd(PictureToScreenX(x)); }
int32_t PictureToScreenY_Round(double y) { return Rnd(PictureToScreenY(y)); }

double ScreenToLayerX(double origin, double x) { return ScreenToPictureX(x) - origin; }
double ScreenToLayerY(double origin, double y) { return ScreenToPictureY(y) - origin; }
int32_t ScreenToLayerX_Round(double origin, double x) { return Rnd(ScreenToLayerX(origin, x)); }
int32_t ScreenToLayerY_Round(double origin, double y) { return Rnd(ScreenToLayerY(origin, y)); }

int32_t PictureToLayerX(int32_t x, int32_t layer) {
  const auto* L = LayerAt(layer);
  return L ? x - L->x() : x;
}
int32_t PictureToLayerY(int32_t y, int32_t layer) {
  const auto* L = LayerAt(layer);
  return L ? y - L->y() : y;
}
int32_t LayerToPictureX(int32_t x, int32_t layer) {
  const auto* L = LayerAt(layer);
  return L ? x + L->x() : x;
}
int32_t LayerToPictureY(int32_t y, int32_t layer) {
  const auto* L = LayerAt(layer);
  return L ? y + L->y() : y;
}

int32_t Display_OffsetX(int32_t x) { return x + DisplayOriginX; }
int32_t Display_OffsetY(int32_t y) { return y + DisplayOriginY; }

// The ratio is preview size over source size: at 0.25, source position 200 shows at 50, and 50
// leads back to 200. It must not be 0 here.
int32_t Preview_ToSourceX(double ratio, double v) { return Rnd(v / ratio); }
int32_t Preview_ToSourceY(double ratio, double v) { return Rnd(v / ratio); }
int32_t Preview_FromSourceX(double ratio, double v) { return Rnd(v * ratio); }
int32_t Preview_FromSourceY(double ratio, double v) { return Rnd(v * ratio); }

double Zoom_HalfPixelExact() { return ZoomFactor * HalfPixel; }
int32_t Zoom_HalfPixel() { return Rnd(ZoomFactor * HalfPixel); }
// Zoom 0.5 gives 50, zoom 1 gives 100 and zoom 2 gives 110. Both formulas meet at 100, so the
// slider does not jump there.
int32_t Zoom_ToSliderPos(double z) { return z <= 1 ? Rnd(z * 100) : Rnd(z * 10 + 90); }
double Zoom_FromSliderPos(int32_t p) { return p <= 100 ? p / 100.0 : (p - 90) / 10.0; }

double GetAngleBetweenPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  constexpr double Pi = std::numbers::pi;
  if (y1 == y2) {
    // The level directions are single-precision constants, so they do not compare equal to the
    // double Pi / 2 and 3 * Pi / 2.
    if (x2 < x1) return static_cast<double>(1.5707964f);
    if (x2 > x1) return static_cast<double>(4.712389f);
    return 0.0;
  }
  if (x1 == x2) return y2 < y1 ? 0.0 : Pi;
  // t is the slope from the horizontal, and the quadrant decides how it is applied. As y grows
  // downwards, (0, 0) to (10, 10) points down and right: 3 * Pi / 2 - Pi / 4 = 5 * Pi / 4.
  const double t = std::atan(std::fabs(double(y2) - y1) / std::fabs(double(x2) - x1));
  if (x2 < x1) return y2 < y1 ? Pi / 2 - t : Pi / 2 + t;
  return y2 < y1 ? 3 * Pi / 2 + t : 3 * Pi / 2 - t;
}

void SnapToGrid(int32_t& x, int32_t& y) {
  if (!CurProject) return;
  const double gx = CurProject->Opt_GridSize_X;
  const double gy = CurProject->Opt_GridSize_Y;
  // With a grid of 10, 27 goes to 30, while the tie at 25 goes to the even multiple, 20. The lower
  // limit of 0.001 prevents a division by zero.
  x = static_cast<int32_t>(gx * Rnd(x / std::max(gx, 0.001)));
  y = static_cast<int32_t>(gy * Rnd(y / std::max(gy, 0.001)));
}

void Display_CopyZoomedRect(TRect R, TBitmap& Display, const TBitmap& Picture) {
  R.Left = std::max(R.Left, 0);
  R.Top = std::max(R.Top, 0);
  R.Right = std::min(R.Right, Display.Width() - 1);
  R.Bottom = std::min(R.Bottom, Display.Height() - 1);
  if (R.Right < R.Left || R.Bottom < R.Top || Display.PixelFormat() != pf24bit) return;
  const int32_t pbpp = Picture.PixelFormat() == pf32bit ? 4 : 3;
  // The column mapping is the same for every row, so it is worked out once.
  std::vector<int32_t> cols(static_cast<size_t>(R.Right - R.Left + 1));
  for (int32_t c = R.Left; c <= R.Right; ++c) cols[static_cast<size_t>(c - R.Left)] = ScreenToPictureX_Round(c);
  for (int32_t r = R.Top; r <= R.Bottom; ++r) {
    const int32_t py = ScreenToPictureY_Round(r);
    if (py < 0 || py >= Picture.Height()) continue;
    const auto* src = static_cast<const uint8_t*>(Picture.ScanLine(py));
    auto* dst = static_cast<uint8_t*>(Display.ScanLine(r));
    for (int32_t c = R.Left; c <= R.Right; ++c) {
      const int32_t px = cols[static_cast<size_t>(c - R.Left)];
      if (px < 0 || px >= Picture.Width()) continue;
      std::memcpy(dst + static_cast<ptrdiff_t>(c) * 3, src + static_cast<ptrdiff_t>(px) * pbpp, 3);
    }
  }
}

bool Tool_MouseDownAllowed() {
  if (!PointerOperationActive) return true;
  const TTool_PointerState S = OnTool_GetPointerState ? OnTool_GetPointerState() : TTool_PointerState{};
  const int32_t mode = S.ToolMode;
  // These modes refuse a second press outright, before the tests of single tools.
  if (mode == 0 || mode == 1 || (mode >= 4 && mode <= 19)) return false;
  // The layer tools refuse only during their own drag, except that moving also refuses in text
  // layer mode.
  if (S.ToolMode == tmmovelayer) return !(TextLayerMode || S.MoveTool_Resizing);
  if (S.ToolMode == tmRotateLayer) return !S.RotateTool_Rotating;
  if (S.ToolMode == tmTransformLayer) return !S.TransformTool_Transforming;
  return true;
}
