/*
 * Turns a list of points into one rendered shape. An Init call clears the points and prepares a
 * bitmap, the caller then adds points, and CreateDrawing or DoPreview derives fCalcPoints from
 * fPoints by mode, works out the bounds and renders. Drawing and preview have separate bitmaps but
 * share the points, mode, pen size and flags, so the latest Init call decides these for both.
 * Bezier curves are flattened here by recursive halving; the outlines are then drawn by the canvas
 * or the effects library.
 */
#include "Zarvo_Editor_DrawingEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Zarvo_Editor_Brush_Types.h"
#include "effects/pixlib.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/pixlib.h"
#include "platform/CanvasShapes.h"


namespace {

constexpr const char* Unit = "Zarvo_Editor_DrawingEngine";

// One cubic polynomial per axis, evaluated in nested form. At t = 0 it gives (dx, dy), the start
// of the curve; at t = 1 it gives the sum of the four coefficients, the end.
struct TBezierPoly {
  float ax, bx, cx, dx, ay, by, cy, dy;
  void At(float t, float& x, float& y) const {
    x = ((ax * t + bx) * t + cx) * t + dx;
    y = ((ay * t + by) * t + cy) * t + dy;
  }
};

// Nearest integer, limited to the 32-bit range.
int32_t RoundToInt(float v) {
  // The limits are applied in double, which holds both exactly. A float would round INT32_MAX up
  // to 2^31, and converting that to int32_t is undefined.
  return static_cast<int32_t>(std::clamp<double>(std::nearbyint(double(v)), INT32_MIN, INT32_MAX));
}

// Squared distance, compared with a squared tolerance, so no square root is needed.
float Dist2(float x0, float y0, float x1, float y1) { return (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0); }

// Halving stops here whatever the distances (at most 2^22 points): a curve over any picture needs
// fewer levels, while control points millions of pixels apart, whose single-precision values
// never come closer than the tolerance, would otherwise halve on into hundreds of millions of
// points or for ever.
constexpr int32_t MaxDepth = 22;

// Appends only the right end of an accepted piece, as its left end is the right end of the piece
// before; the caller must store the start of the curve itself. The left half is handled before the
// right one, which keeps the points in curve order. count is the number of valid entries, while
// Points may be longer.
void Subdivide(const TBezierPoly& B, float t0, float t1, float tau, int32_t depth, TMyBezierPointArray& Points,
               int32_t& count) {
  const float tm = (t0 + t1) / 2;
  float x0, y0, xm, ym, x1, y1;
  B.At(t0, x0, y0);
  B.At(tm, xm, ym);
  B.At(t1, x1, y1);
  // Both halves and the whole span must be short. The span alone would accept a loop whose ends
  // meet while its middle lies far away.
  if (depth >= MaxDepth || (Dist2(x0, y0, xm, ym) < tau && Dist2(xm, ym, x1, y1) < tau && Dist2(x0, y0, x1, y1) < tau)) {
    if (count >= int32_t(Points.size())) Points.resize(Points.size() + 100);
    Points[size_t(count++)] = TPoint{RoundToInt(x1), RoundToInt(y1)};
    return;
  }
  Subdivide(B, t0, tm, tau, depth + 1, Points, count);
  Subdivide(B, tm, t1, tau, depth + 1, Points, count);
}

// Only the first two points count, sorted so that a drag up or to the left gives the same box. One
// point gives a box of no size, an empty list the default rectangle.
TRect BoxOf(const std::vector<TPoint>& P) {
  if (P.empty()) return TRect{};
  const TPoint a = P[0], b = P.size() > 1 ? P[1] : P[0];
  return TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

}  // namespace

void Bezier_GetPoints(TMyBezierPointArray& Points, TPoint P0, TPoint P1, TPoint P2, TPoint P3, int32_t n) {
  Points.assign(100, TPoint{});
  Points[0] = P0;
  int32_t count = 1;
  // Squared once to match Dist2: n = 7 gives 49. A tolerance of 0 could not be met by the strict
  // comparison, so each branch would run down to MaxDepth.
  float tau = static_cast<float>(n) * static_cast<float>(n);
  if (tau == 0) tau = 1;
  TBezierPoly B;
  // In single precision throughout, so that no sum of coordinates overflows.
  const float x0 = float(P0.X), x1 = float(P1.X), x2 = float(P2.X), x3 = float(P3.X);
  const float y0 = float(P0.Y), y1 = float(P1.Y), y2 = float(P2.Y), y3 = float(P3.Y);
  // The control points multiplied out into powers of t. For x values 0, 0, 30, 30 this gives ax =
  // -60, bx = 90, cx = 0, dx = 0, hence x = 15 at t = 0.5.
  B.ax = 3 * x1 + x3 - x0 - 3 * x2;
  B.bx = 3 * x0 + 3 * x2 - 6 * x1;
  B.cx = 3 * x1 - 3 * x0;
  B.dx = x0;
  B.ay = 3 * y1 + y3 - y0 - 3 * y2;
  B.by = 3 * y0 + 3 * y2 - 6 * y1;
  B.cy = 3 * y1 - 3 * y0;
  B.dy = y0;
  Subdivide(B, 0.0f, 1.0f, tau, 0, Points, count);
  // The subdivision has already stored the curve at t = 1. P3 follows exactly as given, so the
  // list may end with the same point twice.
  Points.resize(size_t(count) + 1);
  Points[size_t(count)] = P3;
}

// Whole-number division: a box of 100 by 40 gives a corner ellipse of 33 by 13, and a side under 3
// pixels gives 0.
TPoint DrawingEngine_RoundRectCorner(TPoint p0, TPoint p1) {
  return TPoint{std::abs(p1.X - p0.X) / 3, std::abs(p1.Y - p0.Y) / 3};
}

TZarvoDrawingEngine* DrawingEngine = nullptr;
namespace {
std::unique_ptr<TZarvoDrawingEngine> gDrawingEngine;
}
void DrawingEngine_Create() {
  // A second call keeps the existing engine with its points and bitmaps.
  if (gDrawingEngine) return;
  gDrawingEngine = std::make_unique<TZarvoDrawingEngine>();
  DrawingEngine = gDrawingEngine.get();
}
void DrawingEngine_Free() {
  // The public pointer is cleared first, so it does not point at an engine that is being
  // destroyed.
  DrawingEngine = nullptr;
  gDrawingEngine.reset();
}

// ------------------------------------------------------------------ life

TZarvoDrawingEngine::~TZarvoDrawingEngine() {
  FinalizeDrawing();
  FinalizePreview();
  fPoints.clear();
}

void TZarvoDrawingEngine::SetPoint(int32_t idx, TPoint thePoint) {
  if (idx >= 0 && idx < int32_t(fPoints.size())) fPoints[size_t(idx)] = thePoint;
}

// Set-up shared by both bitmaps. It drops the points, so AddPoint calls belong after it.
void TZarvoDrawingEngine::Init(std::unique_ptr<TBitmap>& Bmp, int32_t TheWidth, int32_t TheHeight,
                               TZarvoDrawingEngine_Mode TheMode, int32_t ThePenSize, TBrushStyle TheBrushStyle,
                               bool bUseBrush, int32_t ThePolygonSides, TPenMode PenMode) {
  fPoints.clear();
  fCalcPoints.clear();
  fWidth = TheWidth;
  fHeight = TheHeight;
  fGDIRect = TRect{0, 0, TheWidth, TheHeight};
  fMode = TheMode;
  fPenSize = ThePenSize;
  fStyle = TheBrushStyle;
  fUseBrush = bUseBrush;
  fPolygonSides = ThePolygonSides;
  // Shrinking an existing bitmap to nothing makes each pixel of the later SetSize a new one, so no
  // earlier drawing survives.
  if (!Bmp)
    Bmp = std::make_unique<TBitmap>();
  else
    Bmp->SetSize(0, 0);
  Bmp->SetPixelFormat(pf24bit);
  TCanvas* cv = Bmp->Canvas();
  cv->Brush()->SetColor(clWhite);
  Bmp->SetSize(std::max(TheWidth, 0), std::max(TheHeight, 0));  // new pixels are white
  // The white brush was needed for the sizing above; shapes are filled in black.
  cv->Brush()->SetColor(clBlack);
  cv->Brush()->SetStyle(TheBrushStyle);
  cv->Pen()->SetMode(PenMode);
  // The brush stamps give the stroke its width, so the outline is drawn one pixel thick. fPenSize
  // itself changes because the bounds and the choice of line routine read it.
  if (bUseBrush) fPenSize = 1;
  cv->Pen()->SetWidth(fPenSize);
}

void TZarvoDrawingEngine::InitDrawing(int32_t TheWidth, int32_t TheHeight, TZarvoDrawingEngine_Mode TheMode,
                                      int32_t ThePenSize, TBrushStyle TheBrushStyle, bool bUseBrush,
                                      bool bUseBrushPrattern, bool bAntialias, int32_t ThePolygonSides) {
  fUseBrushPattern = bUseBrushPrattern;
  fAntialias = bAntialias;
  Init(fDrawBMP, TheWidth, TheHeight, TheMode, ThePenSize, TheBrushStyle, bUseBrush, ThePolygonSides, pmCopy);
  fDrawing_Initialized = true;
}

void TZarvoDrawingEngine::InitPreview(int32_t TheWidth, int32_t TheHeight, TZarvoDrawingEngine_Mode TheMode,
                                      int32_t ThePenSize, TBrushStyle TheBrushStyle, bool bUseBrush,
                                      int32_t ThePolygonSides) {
  fUseBrushPattern = false;
  fAntialias = false;
  // pmNot inverts what lies under the pen: lines come out black on the white bitmap, and a pixel
  // crossed twice turns white again.
  Init(fPreviewBMP, TheWidth, TheHeight, TheMode, ThePenSize, TheBrushStyle, bUseBrush, ThePolygonSides, pmNot);
  fPreview_Initialized = true;
}

// The points, mode and sizes stay. fCalcPoints is shared with the preview, but each render
// rebuilds it.
void TZarvoDrawingEngine::FinalizeDrawing() {
  fDrawBMP.reset();
  fCalcPoints.clear();
  fDrawing_Initialized = false;
}

void TZarvoDrawingEngine::FinalizePreview() {
  fPreviewBMP.reset();
  fCalcPoints.clear();
  fPreview_Initialized = false;
}

void TZarvoDrawingEngine::DoPreview(TBitmap& theBMP) {
  if (!fPreview_Initialized || !fPreviewBMP) throw Zarvo_AssertionError(Unit, __LINE__);
  CalcPointsByMode();
  // The bounds must be ready before rendering, because the pencil's blur reads fGDIRect.
  CalcGDIRect();
  RenderShape(*fPreviewBMP, TRect{0, 0, fPreviewBMP->Width(), fPreviewBMP->Height()});
  theBMP.Assign(*fPreviewBMP);
}

void TZarvoDrawingEngine::CreateDrawing(const TRect& EditRect) {
  if (!fDrawing_Initialized || !fDrawBMP) throw Zarvo_AssertionError(Unit, __LINE__);
  CalcPointsByMode();
  CalcGDIRect();
  // EditRect limits the pencil's blur. The brush stroke comes afterwards and so lies over the
  // outline.
  RenderShape(*fDrawBMP, EditRect);
  if (fUseBrush) RenderBrushStroke(*fDrawBMP, EditRect);
}

// ------------------------------------------------------------------ points and bounds

namespace {

// The drawing primitives of the application-wide effects library; before start-up has made it
// (tests, tools), a library of the caller's own.
class TPixUser {
public:
  Tmypix& operator()() {
    if (EffectsLib) return *EffectsLib;
    if (!fOwn) fOwn = std::make_unique<Tmypix>();
    return *fOwn;
  }

private:
  std::unique_ptr<Tmypix> fOwn;
};

}  // namespace

// Starts from fPoints at each call, so the repeated calls within one render give the same list
// instead of adding to it.
void TZarvoDrawingEngine::CalcPointsByMode() {
  if (fMode == dm_RegularPolygon)
    CalcRegularPolygon();
  else if (fMode == dm_Bezier)
    CalcBezier();
  else
    fCalcPoints = fPoints;
}

// The first point is the centre and its distance to the second the radius: (10, 10) and (13, 14)
// give 5. With fewer than two points the list stays empty and RenderShape draws nothing.
void TZarvoDrawingEngine::CalcRegularPolygon() {
  fCalcPoints.clear();
  if (fPoints.size() < 2) return;
  const TPoint c = fPoints[0], d = fPoints[1];
  const auto r = static_cast<int32_t>(std::nearbyint(std::hypot(double(d.X - c.X), double(d.Y - c.Y))));
  const int32_t n = std::max(fPolygonSides, 3);
  fCalcPoints.assign(static_cast<size_t>(n), c);
  TPixUser pix;
  pix().GetRegularPolygonPoints(fCalcPoints, n, c, r, c, d);
}

// Needs all four control points; until then the list is empty and nothing is drawn.
void TZarvoDrawingEngine::CalcBezier() {
  fCalcPoints.clear();
  if (fPoints.size() < 4) return;
  Bezier_GetPoints(fCalcPoints, fPoints[0], fPoints[1], fPoints[2], fPoints[3], 7);
}

// Works from the raw points, not from fCalcPoints. For a Bezier these are the control points,
// whose box contains the whole curve.
void TZarvoDrawingEngine::CalcGDIRect() {
  const TRect box = BoxOf(fPoints);
  switch (fMode) {
    case dm_Line:
    case dm_Rect:
    case dm_RoundRect:
      fGDIRect = box;
      break;
    case dm_Arrow: {
      TPixUser pix;
      // The head reaches beyond the two end points. Its radius is taken from the drawing bitmap;
      // when only a preview exists, 3 pixels are used.
      const int32_t r = fDrawBMP ? pix().GetArrowRadius(*fDrawBMP) : 3;
      fGDIRect = TRect{box.Left - r, box.Top - r, box.Right + r, box.Bottom + r};
      break;
    }
    case dm_Ellipse: {
      // Leaves room for the smoothed edge: a pen of 3 widens the box by 6 pixels on each side.
      const int32_t g = fAntialias ? 2 * fPenSize : 0;
      fGDIRect = TRect{box.Left - g, box.Top - g, box.Right + g, box.Bottom + g};
      break;
    }
    case dm_Paint:
      fGDIRect = TRect{0, 0, 0, 0};
      break;
    default: {
      // Starts inside out, so that points within the bitmap pull each side into place. An empty
      // list leaves it inside out, and the pencil's test then skips the blur.
      TRect r{fWidth, fHeight, 0, 0};
      for (const TPoint& p : fPoints) {
        r.Left = std::min(r.Left, p.X);
        r.Top = std::min(r.Top, p.Y);
        r.Right = std::max(r.Right, p.X);
        r.Bottom = std::max(r.Bottom, p.Y);
      }
      fGDIRect = r;
    }
  }
}

// ------------------------------------------------------------------ rendering

void TZarvoDrawingEngine::RenderShape(TBitmap& Bmp, const TRect& R) {
  CalcPointsByMode();
  if (fMode == dm_Paint || fCalcPoints.empty()) return;
  TCanvas* cv = Bmp.Canvas();
  TPixUser pix;
  const TPoint p0 = fCalcPoints[0];
  const TPoint p1 = fCalcPoints.size() > 1 ? fCalcPoints[1] : p0;
  // Shape points may lie outside the bitmap, hence the bounds test.
  auto whitePixel = [&](TPoint p) {
    if (p.X >= 0 && p.Y >= 0 && p.X < Bmp.Width() && p.Y < Bmp.Height()) Bmp.SetPixelColor(p.X, p.Y, clWhite);
  };
  switch (fMode) {
    case dm_Line:
    case dm_Arrow:
      if (fMode == dm_Arrow) {
        // The arrows leave the brush solid for their heads: the shape's own style comes back.
        const TBrushStyle style = cv->Brush()->Style();
        if (!fAntialias)
          pix().DrawArrow(Bmp, p0.X, p0.Y, p1.X, p1.Y);
        else if (fPenSize > 1)
          pix().smoothedArrow(Bmp, p0.X, p0.Y, p1.X, p1.Y);
        else
          pix().myArrow(Bmp, p0.X, p0.Y, p1.X, p1.Y);
        cv->Brush()->SetStyle(style);
      } else if (fAntialias) {
        if (fPenSize > 1)
          pix().smoothedline(Bmp, p0.X, p0.Y, p1.X, p1.Y);
        else
          pix().myLine(Bmp, p0.X, p0.Y, p1.X, p1.Y);
      } else {
        cv->MoveTo(p0.X, p0.Y);
        cv->LineTo(p1.X, p1.Y);
        whitePixel(p1);
      }
      break;
    case dm_Rect:
      cv->Rectangle(p0.X, p0.Y, p1.X, p1.Y);
      break;
    case dm_RoundRect: {
      const TPoint c = DrawingEngine_RoundRectCorner(p0, p1);
      Canvas_RoundRect(*cv, p0.X, p0.Y, p1.X, p1.Y, c.X, c.Y);
      break;
    }
    case dm_Ellipse:
      if (fAntialias)
        pix().smoothedellipse(Bmp, p0.X, p0.Y, p1.X, p1.Y, cv->Brush()->Style(), cv->Brush()->Color(), clWhite);
      else
        cv->Ellipse(p0.X, p0.Y, p1.X, p1.Y);
      break;
    case dm_RegularPolygon:
    case dm_Polygon:
    case dm_lasso:
      if (fAntialias)
        pix().smoothedpolygon(Bmp, fCalcPoints);
      else
        cv->Polygon(fCalcPoints);
      break;
    case dm_Pencil: {
      for (size_t i = 0; i + 1 < fCalcPoints.size(); ++i) {
        const TPoint a = fCalcPoints[i], b = fCalcPoints[i + 1];
        if (fAntialias) {
          pix().smoothedline(Bmp, a.X, a.Y, b.X, b.Y);
        } else {
          cv->MoveTo(a.X, a.Y);
          cv->LineTo(b.X, b.Y);
        }
      }
      whitePixel(fCalcPoints.back());
      const TRect& g = fGDIRect;
      // Only an anti-aliased stroke whose box is at least 3 by 3 is blurred. The area reaches
      // fPenSize + 2 beyond the points, 6 pixels for a pen of 4, and is cut to R.
      if (fAntialias && g.Left < g.Right && g.Top < g.Bottom && g.Right - g.Left > 2 && g.Bottom - g.Top >= 3) {
        const int32_t m = fPenSize + 2;
        // The strength is capped at 10: a pen of 1 would give 12, so the cap already applies
        // there.
        Tmypix().normalblur(Bmp, std::min(6 * fPenSize + 6, 10), std::max(g.Left - m, R.Left),
                            std::max(g.Top - m, R.Top), std::min(g.Right + m, R.Right), std::min(g.Bottom + m, R.Bottom));
      }
      break;
    }
    case dm_Bezier:
      if (fAntialias) {
        for (size_t i = 0; i + 1 < fCalcPoints.size(); ++i)
          pix().smoothedline(Bmp, fCalcPoints[i].X, fCalcPoints[i].Y, fCalcPoints[i + 1].X, fCalcPoints[i + 1].Y);
      } else {
        cv->Polyline(fCalcPoints);
      }
      break;
    default:
      break;
  }
}

void TZarvoDrawingEngine::RenderBrushStroke(TBitmap& Bmp, const TRect& /*R*/) {
  CalcPointsByMode();
  if (!CurrentBrush || fCalcPoints.empty()) return;
  std::unique_ptr<TBitmap> brush = CurrentBrush->CreateBMP();
  std::unique_ptr<TBitmap> pattern;
  // The engine's flag decides whether a pattern is handed over at all, while the brush's own flag
  // is passed on separately. Without a pattern the pointer below is null.
  if (fUseBrushPattern && CurrentBrush->Pattern()) {
    pattern = std::make_unique<TBitmap>();
    pattern->Assign(*CurrentBrush->Pattern());
  }
  Drawing_StampAlongPolyline(fCalcPoints, CurrentBrush->Step(), CurrentBrush->Density_Fract(), *brush,
                             CurrentBrush->UsePattern(), pattern.get(), Bmp);
}
