/*
 * Holds the editor's shared display and painting state and the pixel routines that work on it.
 * Screen positions are turned into picture positions through the zoom, scroll and origin
 * variables; layer operations copy a layer to a 32-bit bitmap, transform the copy and store it
 * back through Layer_SetBitmap, which also updates the layer's size and validity flags. In 32-bit
 * layer pixels the fourth byte is transparency, 0 opaque and 255 clear. The painting part blends
 * single pixels by mode, filters small areas and stamps a brush mask along a polyline.
 */
#include "Zarvo_Editor_Tool_CoreStandIns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Undo.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/core/ResampleKernels.h"

namespace CoreStandIn {

// Screen pixels per picture pixel. The screen-to-picture conversions divide by it, so it must not
// be 0.
float ZoomFactor = 1.0f;
int32_t ScrollX = 0, ScrollY = 0;
int32_t DisplayOriginX = 0, DisplayOriginY = 0;
TRect DisplayRect;
bool DisplaySmoothing = false;
TRect WorkArea;
bool TextLayerMode = false;
std::function<void(int32_t Operation)> OnLayer_OperationPending;

tzarvo_toolmode CurrentToolMode = tmPaint;
tzarvo_editmode CurrentEditMode = emColor;
TColor PaintColor = clBlack;
int32_t PaintBlendMode = 0;
int32_t CloneBlendMode = 0;
int32_t TextureBlendMode = 0;
TColor RedEyeColor = clBlack;
int32_t EditStrength = 100;
int32_t EraseStrength = 100;
bool EraseRestore = false;
int32_t CloneAmount = 100;
bool CloneAligned = true;
TPoint CloneSourcePoint, CloneAnchorPoint;
TBitmap* HistoryBitmap = nullptr;
TBitmap* CloneSourceBitmap = nullptr;
TBitmap* TextureBitmap = nullptr;
TBitmap* ConvolutionSource = nullptr;
TBitmap* ConvolutionWork = nullptr;
bool SelectionMask_Active = false;
TBitmap* SelectionMask_Levels = nullptr;
TPatternMap* PatternMap = nullptr;

namespace {

// Just under one half, so that rounding meets no exact ties. At zoom 4 with no scroll or origin,
// screen columns 0 to 3 give -0.499 to 0.251 and round to picture column 0, while column 4 gives
// 0.501 and rounds to 1. With 0.5 the ties would go to the even number and make columns uneven.
constexpr double HalfPixel = 0.499;

// Ties go to the even number under the default rounding mode: 2.5 becomes 2 and 3.5 becomes 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Any format other than 32-bit counts as 3 bytes, so callers must pass 24-bit or 32-bit bitmaps.
int32_t BytesPerPixel(const TBitmap& B) { return B.PixelFormat() == pf32bit ? 4 : 3; }

// A pixel of a 32-bit layer bitmap as colour plus opacity (0..1), and the way back.
struct TFPixel {
  // While samples are summed up, b, g and r are already multiplied by opacity. StorePixel divides
  // them by op to get the plain colour back.
  double b = 0, g = 0, r = 0, op = 0;
};

// Bilinear sample of a 32-bit layer bitmap at (sx, sy); outside pixels count as transparent and
// colours are weighted by opacity, so transparent white never bleeds into the edges.
TFPixel SampleBilinear(const TBitmap& Src, double sx, double sy) {
  // floor, not a cast, because a cast rounds towards zero: -0.3 must give column -1 with a
  // fraction of 0.7, so that the picture's edge fades out evenly.
  const int32_t x0 = static_cast<int32_t>(std::floor(sx));
  const int32_t y0 = static_cast<int32_t>(std::floor(sy));
  const double fx = sx - x0;
  const double fy = sy - y0;
  TFPixel acc;
  for (int32_t j = 0; j < 2; ++j) {
    const int32_t y = y0 + j;
    if (y < 0 || y >= Src.Height()) continue;
    const auto* row = static_cast<const uint8_t*>(Src.ScanLine(y));
    const double wy = j ? fy : 1.0 - fy;
    for (int32_t i = 0; i < 2; ++i) {
      const int32_t x = x0 + i;
      if (x < 0 || x >= Src.Width()) continue;
      const uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;
      // The pixel's share of the area times its opacity. For an opaque picture with fx = 0.25 and
      // fy = 0 the left pixel weighs 0.75 and the right one 0.25; a clear pixel weighs nothing
      // whatever its colour.
      const double w = wy * (i ? fx : 1.0 - fx) * (255 - p[3]) / 255.0;
      acc.b += w * p[0];
      acc.g += w * p[1];
      acc.r += w * p[2];
      acc.op += w;
    }
  }
  return acc;
}

void StorePixel(uint8_t* p, const TFPixel& s) {
  // Without opacity there is no colour to recover and the division below would be by zero, so the
  // pixel becomes white with AlphaNotConst as its fourth byte.
  if (s.op <= 1e-9) {
    p[0] = p[1] = p[2] = 255;
    p[3] = AlphaNotConst;
    return;
  }
  // Example: b = 100 with op = 0.5 gives blue 200, and the fourth byte becomes 255 - 128 = 127.
  p[0] = ClampByte(Rnd(s.b / s.op));
  p[1] = ClampByte(Rnd(s.g / s.op));
  p[2] = ClampByte(Rnd(s.r / s.op));
  p[3] = ClampByte(255 - Rnd(std::min(1.0, s.op) * 255.0));
}

TZarvo_Output_Img_Layer* LayerOf(int32_t Lay_idx) { return CurOutput ? CurOutput->Img_Layer(Lay_idx) : nullptr; }

// The layer's 32-bit content (its memory copy), or the background made 32-bit.
void LayerBitmapCopy(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, TBitmap& Out) {
  // A given Source with a memory copy comes first, then the background for layer 0, then the
  // layer's own memory copy. If none applies, Out keeps its content and is only made 32-bit.
  if (Source && Source->Memory_PxBMP()) {
    Out.Assign(*Source->Memory_PxBMP());
  } else if (Lay_idx == 0 && CurOutput) {
    Out.Assign(*CurOutput->Back_BMP());
  } else if (TZarvo_Output_Img_Layer* L = LayerOf(Lay_idx)) {
    Out.Assign(*L->Memory_PxBMP());
  }
  if (Out.PixelFormat() != pf32bit) Out.SetPixelFormat(pf32bit);
}

}  // namespace

// ------------------------------------------------------------------ display

double ScreenToPictureX(double x) { return (x - DisplayOriginX) / ZoomFactor + ScrollX - HalfPixel; }
double ScreenToPictureY(double y) { return (y - DisplayOriginY) / ZoomFactor + ScrollY - HalfPixel; }
// Inverse of ScreenToPictureX. It gives the middle of the zoomed pixel: at zoom 4 picture column 0
// becomes 1.996, the centre of screen columns 0 to 3.
double PictureToScreenX(double x) { return (x + HalfPixel - ScrollX) * ZoomFactor + DisplayOriginX; }
double PictureToScreenY(double y) { return (y + HalfPixel - ScrollY) * ZoomFactor + DisplayOriginY; }
int32_t ScreenToPictureX_Round(double x) { return Rnd(ScreenToPictureX(x)); }
int32_t ScreenToPictureY_Round(double y) { return Rnd(ScreenToPictureY(y)); }
int32_t PictureToScreenX_Round(double x) { return Rnd(PictureToScreenX(x)); }
int32_t PictureToScreenY_Round(double y) { return Rnd(PictureToScreenY(y)); }
// Half the size of a zoomed picture pixel in screen pixels: zoom 4 gives 2.
int32_t Zoom_HalfPixel() { return Rnd(ZoomFactor * HalfPixel); }

// Direction from point 1 to point 2 in radians, counted counter-clockwise on screen from straight
// up: up is 0, left a quarter turn, down Pi, right three quarters. Two equal points give 0.
double GetAngleBetweenPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  constexpr double Pi = std::numbers::pi;
  if (y1 == y2) {
    // The two horizontal results are single-precision constants and differ slightly from Pi / 2
    // and 3 * Pi / 2, so compare them with a tolerance.
    if (x2 < x1) return static_cast<double>(1.5707964f);
    if (x2 > x1) return static_cast<double>(4.712389f);
    return 0.0;
  }
  if (x1 == x2) return y2 < y1 ? 0.0 : Pi;
  // Equal x or y values have already returned, so the divisor is not 0. t is the slope above or
  // below the horizontal, between 0 and a quarter turn, and the lines below place it in the right
  // quadrant.
  const double t = std::atan(std::fabs(double(y2 - y1)) / std::fabs(double(x2 - x1)));
  if (x2 < x1) return y2 < y1 ? Pi / 2 - t : Pi / 2 + t;
  return y2 < y1 ? 3 * Pi / 2 + t : 3 * Pi / 2 - t;
}

// Moves the point to the nearest grid crossing: with a grid of 10, x = 27 gives 2.7, rounds to 3
// and becomes 30. Without a project the point stays as it is.
void SnapToGrid(int32_t& x, int32_t& y) {
  if (!CurProject) return;
  const double gx = CurProject->Opt_GridSize_X;
  const double gy = CurProject->Opt_GridSize_Y;
  x = static_cast<int32_t>(gx * Rnd(x / std::max(gx, 0.001)));
  y = static_cast<int32_t>(gy * Rnd(y / std::max(gy, 0.001)));
}

// Copies the picture into the display by nearest pixel. R includes its right and bottom edges
// here, unlike the TRect use in CopyRectScaled. Display pixels that fall outside the picture keep
// their content, and a display that is not 24-bit is left alone.
void Display_CopyZoomedRect(TRect R, TBitmap& Display, const TBitmap& Picture) {
  R.Left = std::max(R.Left, 0);
  R.Top = std::max(R.Top, 0);
  R.Right = std::min(R.Right, Display.Width() - 1);
  R.Bottom = std::min(R.Bottom, Display.Height() - 1);
  if (R.Right < R.Left || R.Bottom < R.Top || Display.PixelFormat() != pf24bit) return;
  const int32_t pbpp = BytesPerPixel(Picture);
  // The source columns are the same for each row, so they are worked out once.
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
      // Three bytes per pixel even for a 32-bit picture: its fourth byte is not applied here.
      std::memcpy(dst + static_cast<ptrdiff_t>(c) * 3, src + static_cast<ptrdiff_t>(px) * pbpp, 3);
    }
  }
}

void Canvas_SetupPen(TCanvas* Canvas, TPenMode Mode, TColor Color) {
  Canvas->Pen()->SetMode(Mode);
  Canvas->Pen()->SetColor(Color);
  // In exclusive-or mode the given colour is replaced by grey. Drawing the same thing a second
  // time in this mode restores the pixels, which is how it can be erased.
  if (Mode == pmXor) {
    Canvas->Pen()->SetColor(clGray);
    if (Canvas->Brush()->Color() != clWhite) Canvas->Brush()->SetColor(clWhite);
  }
}

// ------------------------------------------------------------------ layers and undo

void Output_InvalidateBuilt(TZarvo_Output_ReBuildStatus Status, int32_t First, int32_t /*Last*/) {
  if (!CurOutput) return;
  CurOutput->SetBuilt(false);
  switch (Status) {
    case Reb_AllTextLayers:
    case Reb_LayoutTextLayers:
      CurOutput->SetBuilt_ToText(false);
      break;
    case Reb_SpecImgLayers: {
      TZarvo_BuiltToImgLayer_Rcd r = CurOutput->Built_upToImgLayer();
      // The stored composite contains the layers up to Idx, so a change at or below that layer
      // spoils it. With Idx 3 a change of layer 2 drops it, while a change of layer 5 keeps it. A
      // negative First drops it in every case.
      if (First < 0 || r.Idx >= First) r.Valid = false;
      CurOutput->SetBuilt_upToImgLayer(r);
      break;
    }
    default: {
      TZarvo_BuiltToImgLayer_Rcd r = CurOutput->Built_upToImgLayer();
      // Any other status drops both the image-layer composite and the text stage.
      r.Valid = false;
      CurOutput->SetBuilt_upToImgLayer(r);
      CurOutput->SetBuilt_ToText(false);
    }
  }
}

// The composites are invalidated before the callback runs, so a listener that redraws at once does
// not use an outdated one. An empty std::function would throw when called, hence the test.
void Layer_NotifyOperation(int32_t Operation) {
  if (CurProject) Output_InvalidateBuilt(Reb_SpecImgLayers, CurProject->activelayer(), CurProject->activelayer());
  if (OnLayer_OperationPending) OnLayer_OperationPending(Operation);
}

// Adds an entry to the undo ring. Entries use slots 1 to Undo_MaxEntries, and after the last slot
// the next save overwrites slot 1. UndoArray therefore needs Undo_MaxEntries + 1 elements.
void Undo_Save(int32_t Lay_idx, bool onlyInfo, bool BelongsToSeries, int32_t SeriesHead_Idx) {
  if (!CurProject || !CurOutput) return;
  int32_t idx = CurProject->Undo_Idx + 1;
  if (idx > Undo_MaxEntries) idx = 1;
  TZarvo_Undo_Info info = UndoInfo_Make(Lay_idx, onlyInfo, BelongsToSeries, SeriesHead_Idx);
  // A full entry also writes the layer's pixels to a file in TempFolder; an info-only entry has no
  // picture.
  if (!onlyInfo) {
    info.FileNameShort = Undo_NewShortName();
    TBitmap bmp;
    LayerBitmapCopy(Lay_idx, nullptr, bmp);
    bmp.SaveToFile(TempFolder + info.FileNameShort);
  }
  // The index moves only after the picture is written, so an exception while saving leaves the
  // undo position where it was.
  CurProject->Undo_Idx = idx;
  CurProject->UndoArray[static_cast<size_t>(idx)] = info;
}

// Returns once the layer is no longer being saved. The lambda holds the bare layer pointer, so the
// layer must not be destroyed during the wait.
void WaitForLayerSave(int32_t Lay_idx) {
  TZarvo_Output_Img_Layer* L = LayerOf(Lay_idx);
  if (!L || !L->BusySaving()) return;
  WaitWhileBusy([L] { return L->BusySaving(); });
}

// Mode 1 writes opacity, so an opaque pixel (stored 0) becomes 255; any other mode copies the
// stored transparency byte. The grey palette makes each 8-bit value show as its own grey level.
void Layer_AlphaToMaskBitmap(TBitmap& Out, int32_t Lay_idx, int32_t Mode) {
  TBitmap src;
  LayerBitmapCopy(Lay_idx, nullptr, src);
  Out.SetPixelFormat(pf8bit);
  Bitmap_SetGrayPalette(Out);
  Out.SetSize(src.Width(), src.Height());
  for (int32_t y = 0; y < src.Height(); ++y) {
    const auto* s = static_cast<const uint8_t*>(src.ScanLine(y));
    auto* d = static_cast<uint8_t*>(Out.ScanLine(y));
    for (int32_t x = 0; x < src.Width(); ++x) d[x] = Mode == 1 ? static_cast<uint8_t>(255 - s[x * 4 + 3]) : s[x * 4 + 3];
  }
}

void Layer_SetBitmap(int32_t Lay_idx, const TBitmap& Bmp, bool /*WriteFile*/) {
  TZarvo_Output_Img_Layer* L = LayerOf(Lay_idx);
  if (!L) return;
  // Layer 0 is the background, which is kept as a 24-bit bitmap of the output. Its layer record is
  // not updated here.
  if (Lay_idx == 0) {
    CurOutput->Back_BMP()->Assign(Bmp);
    CurOutput->Back_BMP()->SetPixelFormat(pf24bit);
    return;
  }
  L->Memory_PxBMP()->Assign(Bmp);
  if (L->Memory_PxBMP()->PixelFormat() != pf32bit) L->Memory_PxBMP()->SetPixelFormat(pf32bit);
  // The layer takes the size of the new picture but keeps its position, so callers that grow the
  // picture must move the layer themselves. The display copy is marked outdated because it still
  // shows the old pixels.
  L->Setw(Bmp.Width());
  L->Seth(Bmp.Height());
  L->SetMemoryIsValid(true);
  L->SetDisplayIsValid(false);
}

// The height comes last, after Smooth, so take care with the argument order. Smooth selects
// resampling filter 5; -1 is outside the filter table and selects nearest-pixel copying.
void Layer_ApplyResize(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, int32_t w, bool WriteFile, bool Smooth,
                       int32_t h) {
  TBitmap bmp;
  LayerBitmapCopy(Lay_idx, Source, bmp);
  Bitmap_Resample(bmp, std::max(w, 1), std::max(h, 1), Smooth ? 5 : -1);
  Layer_SetBitmap(Lay_idx, bmp, WriteFile);
}

// Angle is in radians and turns clockwise on screen. The picture is turned about its own middle
// first; if Centre lies elsewhere, the layer is then moved along a circle around it.
void Layer_ApplyRotation(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, TPoint Centre, bool WriteFile,
                         double Angle) {
  TZarvo_Output_Img_Layer* L = LayerOf(Lay_idx);
  if (!L) return;
  TBitmap bmp;
  LayerBitmapCopy(Lay_idx, Source, bmp);
  // The old position and size must be read before Layer_SetBitmap changes the size.
  const int32_t ox = L->x(), oy = L->y(), ow = L->w(), oh = L->h();
  const int32_t lx = ox + ow / 2, ly = oy + oh / 2;
  // Bitmap32_Rotate counts counter-clockwise in degrees, hence the sign. The value is rounded to
  // whole degrees: 0.5 radians turns the picture by 29.
  Bitmap32_Rotate(bmp, Rnd(-Angle * 180.0 / std::numbers::pi));
  Layer_SetBitmap(Lay_idx, bmp, WriteFile);
  // Keeps the middle in place while the bounding box grows: from 100 to 140 pixels wide, the layer
  // moves 20 to the left.
  L->Setx(ox - (L->w() - ow) / 2);
  L->Sety(oy - (L->h() - oh) / 2);
  // Turns the layer's old middle around Centre and shifts the layer by the difference. A middle 10
  // pixels to the right of Centre ends up 10 pixels below it after a quarter turn.
  if (Centre.X != lx || Centre.Y != ly) {
    const double a = std::atan2(double(ly - Centre.Y), double(lx - Centre.X));
    const double r = std::hypot(double(lx - Centre.X), double(ly - Centre.Y));
    L->Setx(L->x() + Rnd(std::cos(a + Angle) * r + Centre.X) - lx);
    L->Sety(L->y() + Rnd(std::sin(a + Angle) * r + Centre.Y) - ly);
  }
}

// Distorts the active layer into the quadrilateral, whose corners are relative to the layer's
// position. The background is excluded.
void Layer_ApplyTransform(const TEditorProc_Quadrilateral& Quad, TPoint& TopLeft) {
  if (!CurProject || !CurOutput || CurProject->activelayer() < 1) return;
  TZarvo_Output_Img_Layer* L = CurProject->CurLayer_Img();
  TBitmap src, dst;
  LayerBitmapCopy(CurProject->activelayer(), CurOutput->TempImgLayer(), src);
  TPoint off;
  // A quadrilateral that cannot be mapped leaves the layer and TopLeft unchanged.
  if (!Bitmap32_MapToQuadrilateral(src, Quad, dst, off)) return;
  Layer_SetBitmap(CurProject->activelayer(), dst, false);
  TopLeft = TPoint{L->x() + off.X, L->y() + off.Y};
  L->Setx(TopLeft.X);
  L->Sety(TopLeft.Y);
}

// ------------------------------------------------------------------ bitmaps

void Bitmap_Resample(TBitmap& Bmp, int32_t w, int32_t h, int32_t Filter) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (Bmp.Width() == w && Bmp.Height() == h) return;
  // Filter is an index into ResampleFilters; any other value, or an empty bitmap, goes on to the
  // nearest-pixel copy below. Formats other than 8, 24 and 32 bits are made 24-bit before
  // filtering.
  if (Filter >= 0 && Filter < static_cast<int32_t>(ResampleFilters.size()) && !Bmp.Empty()) {
    const TResampleFilter& f = ResampleFilters[static_cast<size_t>(Filter)];
    if (Bmp.PixelFormat() == pf32bit) return Stretch32bit(Bmp, w, h, f.Support, f.Filter);
    if (Bmp.PixelFormat() == pf8bit) return Stretch8bit(Bmp, w, h, f.Support, f.Filter);
    if (Bmp.PixelFormat() != pf24bit) Bmp.SetPixelFormat(pf24bit);
    return Stretch24bit(Bmp, w, h, f.Support, f.Filter);
  }
  TBitmap out;
  out.SetPixelFormat(Bmp.PixelFormat());
  out.Palette() = Bmp.Palette();
  out.SetSize(w, h);
  // An empty source has no pixels to copy, so the result is a new bitmap of the wanted size.
  if (Bmp.Empty()) return Bmp.Assign(out);
  const int32_t bits = Bmp.BitsPerPixel();
  const int32_t bpp = bits / 8;
  // Pixels smaller than a byte cannot be copied with memcpy and go through the colour accessors.
  if (bpp < 1) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        out.SetPixelColor(x, y, Bmp.PixelColor(int32_t(int64_t(x) * Bmp.Width() / w), int32_t(int64_t(y) * Bmp.Height() / h)));
  } else {
    for (int32_t y = 0; y < h; ++y) {
      // Multiplying in 64 bits avoids an overflow with large bitmaps. Going from 4 to 8 rows, row
      // 5 takes source row 5 * 4 / 8 = 2.
      const auto* s = static_cast<const uint8_t*>(Bmp.ScanLine(int32_t(int64_t(y) * Bmp.Height() / h)));
      auto* d = static_cast<uint8_t*>(out.ScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        std::memcpy(d + ptrdiff_t(x) * bpp, s + (int64_t(x) * Bmp.Width() / w) * bpp, size_t(bpp));
    }
  }
  Bmp.Assign(out);
}

// Walks over the destination and samples the source for each pixel, so the result has no holes.
// Areas that the turned picture does not cover become transparent.
void Bitmap32_Rotate(TBitmap& Bmp, double Degrees) {
  if (Bmp.PixelFormat() != pf32bit) Bmp.SetPixelFormat(pf32bit);
  const double a = Degrees * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const int32_t w = Bmp.Width(), h = Bmp.Height();
  // Bounding box of the turned picture: 100 by 50 turned by 90 degrees becomes 50 by 100.
  const int32_t nw = std::max(1, Rnd(w * std::fabs(c) + h * std::fabs(s)));
  const int32_t nh = std::max(1, Rnd(w * std::fabs(s) + h * std::fabs(c)));
  TBitmap out;
  out.SetPixelFormat(pf32bit);
  out.SetSize(nw, nh);
  // Centres are measured between pixel middles, hence the -1: a width of 5 has its centre at
  // column 2.
  const double scx = (w - 1) / 2.0, scy = (h - 1) / 2.0;
  const double dcx = (nw - 1) / 2.0, dcy = (nh - 1) / 2.0;
  for (int32_t y = 0; y < nh; ++y) {
    auto* d = static_cast<uint8_t*>(out.ScanLine(y));
    for (int32_t x = 0; x < nw; ++x) {
      // Counter-clockwise on screen (y down): the source point is the destination turned back.
      const double dx = x - dcx, dy = y - dcy;
      // Example for 90 degrees (c = 0, s = 1): the pixel just above the centre has dx = 0, dy = -1
      // and reads the source pixel just to the right of the centre.
      StorePixel(d + ptrdiff_t(x) * 4, SampleBilinear(Bmp, dx * c - dy * s + scx, dx * s + dy * c + scy));
    }
  }
  Bmp.Assign(out);
}

// Builds the projective map from the unit square to Quad, inverts it and samples the source for
// each pixel of the quadrilateral's bounding box. Returns false, with Dest and Offset untouched,
// when the corners allow no such map.
bool Bitmap32_MapToQuadrilateral(const TBitmap& Source, const TEditorProc_Quadrilateral& Quad, TBitmap& Dest,
                                 TPoint& Offset) {
  // The unit square onto the quadrilateral (corners 0..3 for (0,0), (1,0), (1,1), (0,1)).
  const double x0 = Quad[0].X, y0 = Quad[0].Y, x1 = Quad[1].X, y1 = Quad[1].Y;
  const double x2 = Quad[2].X, y2 = Quad[2].Y, x3 = Quad[3].X, y3 = Quad[3].Y;
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  double a, b, c, d, e, f, g = 0, h = 0;
  // Both sums are 0 for a parallelogram, such as (0,0), (10,0), (10,5), (0,5). The map then has no
  // perspective part and g and h stay 0.
  if (std::fabs(sx) < 1e-12 && std::fabs(sy) < 1e-12) {
    a = x1 - x0; b = x3 - x0; c = x0;
    d = y1 - y0; e = y3 - y0; f = y0;
  } else {
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    // den is 0 when corners 1, 2 and 3 lie on one line, which leaves g and h without a solution.
    if (std::fabs(den) < 1e-12) return false;
    g = (sx * dy2 - dx2 * sy) / den;
    h = (dx1 * sy - sx * dy1) / den;
    a = x1 - x0 + g * x1; b = x3 - x0 + h * x3; c = x0;
    d = y1 - y0 + g * y1; e = y3 - y0 + h * y3; f = y0;
  }
  // Inverse by the adjugate of [[a b c] [d e f] [g h 1]].
  const double A = e - f * h, B = c * h - b, C = b * f - c * e;
  const double D = f * g - d, E = a - c * g, F = c * d - a * f;
  const double G = d * h - e * g, H = b * g - a * h, I = a * e - b * d;
  // The determinant of the matrix. Near 0 the quadrilateral has collapsed and there is no inverse.
  if (std::fabs(a * A + b * D + c * G) < 1e-12) return false;
  int32_t minX = Quad[0].X, maxX = minX, minY = Quad[0].Y, maxY = minY;
  for (const TPoint& p : Quad) {
    minX = std::min(minX, p.X); maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y); maxY = std::max(maxY, p.Y);
  }
  // The unit square is stretched between the middles of the first and last source pixels. The
  // minimum of 1 keeps the divisions below valid for a source one pixel wide or high.
  const double sw = std::max(Source.Width() - 1, 1), sh = std::max(Source.Height() - 1, 1);
  Dest.SetPixelFormat(pf32bit);
  // The corners themselves belong to the picture, hence the + 1.
  Dest.SetSize(maxX - minX + 1, maxY - minY + 1);
  for (int32_t y = 0; y < Dest.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(Dest.ScanLine(y));
    const double Y = y + minY;
    for (int32_t x = 0; x < Dest.Width(); ++x) {
      const double X = x + minX;
      // The adjugate is the inverse times the determinant. That factor cancels when u and v are
      // divided by wq, but it can flip the sign of wq, so the test for the front side uses g, h, u
      // and v instead.
      const double wq = G * X + H * Y + I;
      TFPixel px;
      if (std::fabs(wq) > 1e-12) {
        const double u = (A * X + B * Y + C) / wq, v = (D * X + E * Y + F) / wq;
        // Half a source pixel in unit coordinates: 0.005 for a source 101 pixels wide. Within this
        // margin the bilinear sample fades to transparent, which softens the edge.
        const double ex = 0.5 / sw, ey = 0.5 / sh;
        // Points beyond the quadrilateral's horizon also solve the inverse; they map back with
        // a negative denominator.
        const bool front = g * u + h * v + 1 > 0;
        if (front && u >= -ex && u <= 1 + ex && v >= -ey && v <= 1 + ey) px = SampleBilinear(Source, u * sw, v * sh);
      }
      StorePixel(row + ptrdiff_t(x) * 4, px);
    }
  }
  // Position of Dest's first pixel in the coordinates of Quad.
  Offset = TPoint{minX, minY};
  return true;
}

// ------------------------------------------------------------------ painting

const TBlendingEngine& BlendEngine() {
  // Built at the first call and shared afterwards; C++ guarantees that only one thread initialises
  // a static local.
  static const std::unique_ptr<TBlendingEngine> engine = std::make_unique<TBlendingEngine>(255, -2);
  return *engine;
}

// Takes the current values of the shared settings at each call; the overload below works on the
// settings it is given.
void PaintPixel_ByMode(uint8_t& R, uint8_t& G, uint8_t& B, int32_t Mode, int32_t Opacity, uint8_t sR, uint8_t sG,
                       uint8_t sB) {
  const TPaintPixelSettings s{PaintColor, PaintBlendMode, CloneBlendMode, TextureBlendMode, RedEyeColor};
  PaintPixel_ByMode(s, R, G, B, Mode, Opacity, sR, sG, sB);
}

// Changes one pixel in place according to Mode. Modes 0, 1 and 18 go through the blending engine,
// the others compute the channels here, and an unknown mode leaves the pixel unchanged.
void PaintPixel_ByMode(const TPaintPixelSettings& S, uint8_t& R, uint8_t& G, uint8_t& B, int32_t Mode,
                       int32_t Opacity, uint8_t sR, uint8_t sG, uint8_t sB) {
  const TBlendingEngine& be = BlendEngine();
  // These locals hide the namespace variables of the same names. If one were removed, the code
  // would still compile but read the shared setting instead of S.
  const TColor PaintColor = S.PaintColor, RedEyeColor = S.RedEyeColor;
  const int32_t PaintBlendMode = S.PaintBlendMode, CloneBlendMode = S.CloneBlendMode,
                TextureBlendMode = S.TextureBlendMode;
  auto blend = [&](int32_t bm, uint8_t fr, uint8_t fg, uint8_t fb) {
    be.BlendPixels(bm, Opacity, fr, fg, fb, R, G, B, R, G, B, 127);
  };
  const int32_t op = Opacity;
  switch (Mode) {
    case 0: return blend(PaintBlendMode, GetRValue(PaintColor), GetGValue(PaintColor), GetBValue(PaintColor));
    case 1: return blend(TextureBlendMode, sR, sG, sB);
    case 18: return blend(CloneBlendMode, sR, sG, sB);
    case 2: {
      // Brightness with weights that add up to 100, taken before R, G and B are overwritten. It
      // then mixes a multiply and a screen of brightness and colour: y = 128 with a colour channel
      // of 0 gives 128 * 128 / 255 = 64. Opacity plays no part in this mode.
      const int32_t y = (16 * R + 66 * G + 18 * B) / 100;
      auto ch = [y](int32_t c) { return ClampByte((y * (y + c - y * c / 255) + (255 - y) * (y * c / 255)) / 255); };
      R = ch(GetRValue(RedEyeColor));
      G = ch(GetGValue(RedEyeColor));
      B = ch(GetBValue(RedEyeColor));
      return;
    }
    case 3: {
      // Lifts the middle tones and leaves 0 and 255 where they are. With op = 50 a level of 128
      // becomes 152; a negative op darkens in the same way.
      auto ch = [op](int32_t v) { return ClampByte((v * op * (510 - 2 * v) / 255 + 255 * v) / 255); };
      R = ch(R); G = ch(G); B = ch(B);
      return;
    }
    case 4: {
      // Moves each channel away from the mean of the three: 200 with a mean of 100 and op = 50
      // becomes 250. A negative op pulls towards grey, and -100 reaches it.
      const int32_t m = Rnd((R + G + B) / 3.0);
      auto ch = [op, m](int32_t v) { return ClampByte(Rnd(v + op * (v - m) / 100.0)); };
      R = ch(R); G = ch(G); B = ch(B);
      return;
    }
    case 5: {
      // Stretches the distance from the middle level 127: 147 with op = 50 becomes 157, and 107
      // becomes 97.
      auto ch = [op](int32_t v) { return ClampByte(Rnd(v + op * (v - 127) / 100.0)); };
      R = ch(R); G = ch(G); B = ch(B);
      return;
    }
    case 6: R = ClampByte(R + op); return;
    case 7: G = ClampByte(G + op); return;
    case 8: B = ClampByte(B + op); return;
    default: return;
  }
}

// Applies a 3 by 3 kernel to a square around (cx, cy). Source must be a different bitmap from
// Target, as pixels already written would otherwise feed into their neighbours. The pixel size is
// taken from Source, so both need the same format.
void LocalConvolution(const TBitmap& Source, TBitmap& Target, int32_t Radius, int32_t cx, int32_t cy,
                      tzarvo_editmode Mode, const TRect& Limit) {
  static const int32_t Kernels[6][9] = {
      {-1, -1, -1, -1, 16, -1, -1, -1, -1}, {1, 1, 1, 1, 0, 1, 1, 1, 1}, {-1, -1, -1, 0, 1, 0, 1, 1, 1},
      {1, 1, 1, 0, 1, 0, -1, -1, -1},       {-1, 0, 1, -1, 1, 1, -1, 0, 1}, {1, 0, -1, 1, 1, -1, 1, 0, -1}};
  // Each divisor equals the sum of its kernel, so an even area keeps its level: sharpening a flat
  // 100 gives 800 / 8 = 100.
  static const int32_t Divisors[6] = {8, 8, 1, 1, 1, 1};
  if (Mode < emSharpen || Mode > emEmbossRight) return;
  if (Source.Width() != Target.Width() || Source.Height() != Target.Height()) return;
  // The tables are indexed by distance from emSharpen, so the modes up to emEmbossRight must stay
  // in the order of the kernels.
  const int32_t k = Mode - emSharpen;
  const int32_t bpp = BytesPerPixel(Source);
  // The outermost pixels are left out, because the kernel reads one pixel further on each side.
  // Radius 3 at cx = 10 covers columns 7 to 12; the right and bottom of Limit are exclusive.
  const int32_t x1 = std::max({cx - Radius, Limit.Left, 1}), x2 = std::min({cx + Radius - 1, Limit.Right - 1, Source.Width() - 2});
  const int32_t y1 = std::max({cy - Radius, Limit.Top, 1}), y2 = std::min({cy + Radius - 1, Limit.Bottom - 1, Source.Height() - 2});
  for (int32_t y = y1; y <= y2; ++y) {
    const uint8_t* rows[3] = {static_cast<const uint8_t*>(Source.ScanLine(y - 1)), static_cast<const uint8_t*>(Source.ScanLine(y)),
                              static_cast<const uint8_t*>(Source.ScanLine(y + 1))};
    auto* d = static_cast<uint8_t*>(Target.ScanLine(y));
    for (int32_t x = x1; x <= x2; ++x)
      for (int32_t ch = 0; ch < 3; ++ch) {
        int32_t sum = 0;
        for (int32_t j = 0; j < 3; ++j)
          for (int32_t i = 0; i < 3; ++i) sum += Kernels[k][j * 3 + i] * rows[j][(x + i - 1) * bpp + ch];
        d[x * bpp + ch] = ClampByte(sum / Divisors[k]);
      }
  }
}

// Scales SrcRect into DestRect, both with exclusive right and bottom edges. Smooth averages the
// source pixels that a destination pixel covers; otherwise the first of them is taken. Only the
// three colour bytes are written.
void CopyRectScaled(bool Smooth, const TBitmap& Src, TBitmap& Dest, const TRect& SrcRect, const TRect& DestRect) {
  const int32_t sbpp = BytesPerPixel(Src), dbpp = BytesPerPixel(Dest);
  const int32_t sw = SrcRect.Width(), sh = SrcRect.Height();
  if (sw <= 0 || sh <= 0 || DestRect.Width() <= 0 || DestRect.Height() <= 0) return;
  for (int32_t y = std::max(DestRect.Top, 0); y < std::min(DestRect.Bottom, Dest.Height()); ++y) {
    auto* d = static_cast<uint8_t*>(Dest.ScanLine(y));
    const int32_t sy0 = SrcRect.Top + int32_t(int64_t(y - DestRect.Top) * sh / DestRect.Height());
    // Shrinking 10 rows to 5, destination row 1 covers source rows 2 and 3. When enlarging, the
    // range could be empty, so it is kept at one row or more.
    const int32_t sy1 = Smooth ? std::max(sy0 + 1, SrcRect.Top + int32_t(int64_t(y + 1 - DestRect.Top) * sh / DestRect.Height())) : sy0 + 1;
    for (int32_t x = std::max(DestRect.Left, 0); x < std::min(DestRect.Right, Dest.Width()); ++x) {
      const int32_t sx0 = SrcRect.Left + int32_t(int64_t(x - DestRect.Left) * sw / DestRect.Width());
      const int32_t sx1 = Smooth ? std::max(sx0 + 1, SrcRect.Left + int32_t(int64_t(x + 1 - DestRect.Left) * sw / DestRect.Width())) : sx0 + 1;
      int32_t acc[3] = {0, 0, 0}, n = 0;
      for (int32_t yy = sy0; yy < sy1; ++yy) {
        if (yy < 0 || yy >= Src.Height()) continue;
        const auto* s = static_cast<const uint8_t*>(Src.ScanLine(yy));
        for (int32_t xx = sx0; xx < sx1; ++xx) {
          if (xx < 0 || xx >= Src.Width()) continue;
          for (int32_t ch = 0; ch < 3; ++ch) acc[ch] += s[xx * sbpp + ch];
          ++n;
        }
      }
      // Nothing of the source lies under this pixel: it keeps its colour, and a division by 0 is
      // avoided.
      if (n == 0) continue;
      for (int32_t ch = 0; ch < 3; ++ch) d[x * dbpp + ch] = static_cast<uint8_t>(acc[ch] / n);
    }
  }
}

// ------------------------------------------------------------------ effects library drawing

void SmoothedLine(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TCanvas* cv = Bmp.Canvas();
  // The flag belongs to the bitmap's canvas and also affects later drawing, so it is put back
  // afterwards.
  const bool aa = cv->AntiAlias;
  cv->AntiAlias = true;
  cv->MoveTo(x1, y1);
  cv->LineTo(x2, y2);
  cv->AntiAlias = aa;
}

void PlainLine(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TCanvas* cv = Bmp.Canvas();
  cv->MoveTo(x1, y1);
  cv->LineTo(x2, y2);
  // LineTo leaves out the end pixel, so it is set here in the pen's colour.
  cv->SetPixels(x2, y2, cv->Pen()->Color());
}

// Grows with the pen and with the picture, but is at least 3. A pen of 4 on a 900 by 600 bitmap
// gives 5 + 5 = 10.
int32_t GetArrowRadius(TBitmap& Bmp) {
  return std::max(3, Rnd(Bmp.Canvas()->Pen()->Width() * 1.25) + (Bmp.Width() + Bmp.Height()) / 300);
}

// Draws a filled triangle with its tip at (x2, y2), 2r long and 2r wide. With r = 10 and a line
// going right to (100, 50), the base corners are (80, 60) and (80, 40).
void ArrowHead(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Smooth) {
  const double len = std::hypot(double(x2 - x1), double(y2 - y1));
  // A line without length has no direction, and the divisions below would be by zero.
  if (len < 1e-9) return;
  const double r = GetArrowRadius(Bmp);
  const double ux = (x2 - x1) / len, uy = (y2 - y1) / len;
  const double bx = x2 - ux * r * 2, by = y2 - uy * r * 2;
  TCanvas* cv = Bmp.Canvas();
  const TColor oldBrush = cv->Brush()->Color();
  const TBrushStyle oldStyle = cv->Brush()->Style();
  const bool aa = cv->AntiAlias;
  // The head is filled in the pen's colour to match the line; brush colour, brush style and
  // smoothing are restored at the end.
  cv->Brush()->SetColor(cv->Pen()->Color());
  cv->Brush()->SetStyle(bsSolid);
  cv->AntiAlias = Smooth;
  cv->Polygon({TPoint{x2, y2}, TPoint{Rnd(bx - uy * r), Rnd(by + ux * r)}, TPoint{Rnd(bx + uy * r), Rnd(by - ux * r)}});
  cv->AntiAlias = aa;
  cv->Brush()->SetColor(oldBrush);
  cv->Brush()->SetStyle(oldStyle);
}

// The first corner lies in the direction of Direction and the rest follow clockwise on screen.
// Only the angle of Direction counts, the size comes from Radius. Centre (0, 0), Direction (5, 0),
// Radius 10 and Count 4 give (10, 0), (0, 10), (-10, 0), (0, -10).
std::vector<TPoint> GetRegularPolygonPoints(TPoint Centre, TPoint Direction, int32_t Radius, int32_t Count) {
  Count = std::max(Count, 3);
  const double a0 = std::atan2(double(Direction.Y - Centre.Y), double(Direction.X - Centre.X));
  std::vector<TPoint> pts;
  pts.reserve(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) {
    const double a = a0 + 2 * std::numbers::pi * i / Count;
    pts.push_back(TPoint{Rnd(Centre.X + Radius * std::cos(a)), Rnd(Centre.Y + Radius * std::sin(a))});
  }
  return pts;
}

// Mixes each pixel with the mean of its 3 by 3 neighbourhood; Intens is the share of the mean in
// percent. x2 and y2 are included in the area.
void NormalBlur(TBitmap& Bmp, int32_t Intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (Bmp.PixelFormat() != pf24bit && Bmp.PixelFormat() != pf32bit) return;
  x1 = std::max(x1, 0); y1 = std::max(y1, 0);
  x2 = std::min(x2, Bmp.Width() - 1); y2 = std::min(y2, Bmp.Height() - 1);
  if (x2 < x1 || y2 < y1) return;
  TBitmap src;
  // The means are read from an unchanged copy, otherwise pixels already blurred would be blurred
  // into the next ones.
  src.Assign(Bmp);
  const int32_t bpp = BytesPerPixel(Bmp);
  for (int32_t y = y1; y <= y2; ++y) {
    auto* d = static_cast<uint8_t*>(Bmp.ScanLine(y));
    for (int32_t x = x1; x <= x2; ++x)
      for (int32_t ch = 0; ch < 3; ++ch) {
        int32_t sum = 0, n = 0;
        for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, Bmp.Height() - 1); ++yy) {
          const auto* s = static_cast<const uint8_t*>(src.ScanLine(yy));
          // n counts the neighbours inside the bitmap: 9 in the middle of a picture, 4 in a
          // corner.
          for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, Bmp.Width() - 1); ++xx, ++n) sum += s[xx * bpp + ch];
        }
        const int32_t blurred = sum / n;
        // A black pixel among eight white ones has a mean of 2040 / 9 = 226, and with Intens 10 it
        // becomes 22.
        d[x * bpp + ch] = ClampByte((blurred * Intens + d[x * bpp + ch] * (100 - Intens)) / 100);
      }
  }
}

// Paints Color through the brush mask at even distances along the polyline, starting with a stamp
// on the first point. A single point gives one stamp. Overlapping stamps build up, since each one
// mixes with what is already in Target.
void Drawing_StampAlongPolyline(TColor Color, const std::vector<TPoint>& Points, TBitmap& Target,
                                const TBitmap* Pattern, bool UsePattern, const TBitmap& Brush, int32_t Density,
                                int32_t StepPerc) {
  if (Points.empty() || Brush.Empty()) return;
  // The fixed seed gives each thread the same sequence of numbers, which runs on from one call to
  // the next.
  static thread_local std::mt19937 gen{0x5eed};
  std::uniform_int_distribution<int32_t> pct(0, 99);
  const int32_t bw = Brush.Width(), bh = Brush.Height();
  // StepPerc is a percentage of half the brush width: 15 with a brush 40 pixels wide gives 3. The
  // minimum of 1 makes sure the loop along a segment moves forward.
  const double step = std::max(1.0, std::nearbyint(StepPerc / 100.0 * bw / 2.0));
  const int32_t tbpp = BytesPerPixel(Target), bbpp = Brush.BitsPerPixel() / 8;
  const uint8_t cr = GetRValue(Color), cg = GetGValue(Color), cb = GetBValue(Color);
  auto stamp = [&](double px, double py) {
    const int32_t left = Rnd(px) - bw / 2, top = Rnd(py) - bh / 2;
    for (int32_t j = 0; j < bh; ++j) {
      const int32_t ty = top + j;
      if (ty < 0 || ty >= Target.Height()) continue;
      const auto* b = static_cast<const uint8_t*>(Brush.ScanLine(j));
      auto* t = static_cast<uint8_t*>(Target.ScanLine(ty));
      for (int32_t i = 0; i < bw; ++i) {
        const int32_t tx = left + i;
        if (tx < 0 || tx >= Target.Width()) continue;
        // A mask level, 0 for full paint and 255 for none. A brush of 24 or 32 bits is read
        // through its red byte, a grey 8-bit one through its only byte.
        int32_t lvl = b[i * std::max(bbpp, 1) + (bbpp >= 3 ? 2 : 0)];
        if (UsePattern && Pattern && !Pattern->Empty()) {
          // The pattern is tiled from the origin of Target, so it stays in place from stamp to
          // stamp. It can only weaken the paint: level 100 with a pattern value of 128 becomes
          // 177, and a value of 255 blocks the pixel.
          const int32_t pv = GetRValue(Pattern->PixelColor(tx % Pattern->Width(), ty % Pattern->Height()));
          lvl = std::min(255, lvl + pv * (255 - lvl) / 255);
        }
        // Below 100, Density is the chance in percent that a pixel is painted. At 100 no random
        // number is drawn.
        if (lvl >= 255 || (Density < 100 && pct(gen) >= Density)) continue;
        uint8_t* p = t + ptrdiff_t(tx) * tbpp;
        // The level is the share of the old pixel: 51 keeps a fifth of it and takes four fifths
        // from the colour.
        p[0] = static_cast<uint8_t>((p[0] * lvl + cb * (255 - lvl)) / 255);
        p[1] = static_cast<uint8_t>((p[1] * lvl + cg * (255 - lvl)) / 255);
        p[2] = static_cast<uint8_t>((p[2] * lvl + cr * (255 - lvl)) / 255);
      }
    }
  };
  stamp(Points[0].X, Points[0].Y);
  // Distance travelled since the last stamp, carried across corners so that the spacing stays
  // even. With step 3 a segment of 10 is stamped at 3, 6 and 9 and carries 1, so the next segment
  // starts at 2.
  double carry = 0;
  for (size_t k = 1; k < Points.size(); ++k) {
    const double dx = Points[k].X - Points[k - 1].X, dy = Points[k].Y - Points[k - 1].Y;
    const double len = std::hypot(dx, dy);
    double t = step - carry;
    // carry stays below step, so t starts above 0. A segment without length therefore skips the
    // loop, which avoids dividing by a len of 0, and leaves carry as it was.
    for (; t <= len; t += step) stamp(Points[k - 1].X + dx * t / len, Points[k - 1].Y + dy * t / len);
    carry = len - (t - step);
  }
}

}  // namespace CoreStandIn
