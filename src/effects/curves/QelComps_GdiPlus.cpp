/*
 * Draws lines and shapes with QPainter straight into the memory of a canvas's bitmap. Each drawing
 * call builds a path and hands it to Fill, Stroke or both, which convert the brush and pen to Qt
 * form at that moment, so property changes apply from the next call on. The canvas object wraps
 * the bitmap when constructed and finishes the job when destroyed, so the bitmap must keep its
 * size and memory in between. Without a painter the drawing calls do nothing.
 */
#include "QelComps_GdiPlus.h"

#include <QPainterPath>
#include <algorithm>

namespace {

QColor ToQColor(TColor C, uint8_t Alpha) { return QColor(GetRValue(C), GetGValue(C), GetBValue(C), Alpha); }

// No points give an empty path. Close adds the side from the last point back to the first.
QPainterPath LinesPath(const TGdiPlusCanvasFloatPointArray& Points, bool Close) {
  QPainterPath path;
  if (Points.empty()) return path;
  path.moveTo(Points[0].X, Points[0].Y);
  for (size_t i = 1; i < Points.size(); ++i) path.lineTo(Points[i].X, Points[i].Y);
  if (Close) path.closeSubpath();
  return path;
}

}  // namespace

// Alpha goes in the top byte: alpha 0x80 with red 0x11, green 0x22 and blue 0x33 gives 0x80112233.
// The casts come before the shifts because an alpha of 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t GdiPlus_ARGB(TColor Color, uint8_t Alpha) {
  return (static_cast<uint32_t>(Alpha) << 24) | (static_cast<uint32_t>(GetRValue(Color)) << 16) |
         (static_cast<uint32_t>(GetGValue(Color)) << 8) | GetBValue(Color);
}

// ---- pen ----

TGdiPlusPen::TGdiPlusPen(const TPen& thePen)
    : fColor(thePen.Color()), fpenwidth(static_cast<float>(thePen.Width())), fStyle(thePen.Style()) {}

QPen TGdiPlusPen::QtPen() const {
  QPen p(ToQColor(fColor, fStyle == psClear ? 0 : fAlpha));
  // Qt treats width 0 as a cosmetic pen, one pixel wide whatever the transform.
  p.setWidthF(fpenwidth);
  p.setCapStyle(Qt::FlatCap);
  switch (fStyle) {
    case psDash: p.setStyle(Qt::DashLine); break;
    case psDot: p.setStyle(Qt::DotLine); break;
    case psDashDot: p.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: p.setStyle(Qt::DashDotDotLine); break;
    default: p.setStyle(Qt::SolidLine); break;  // solid, clear (alpha 0) and inside-frame
  }
  switch (fLineJoin) {
    case pxljMiter: p.setJoinStyle(Qt::MiterJoin); break;
    case pxljBevel: p.setJoinStyle(Qt::BevelJoin); break;
    case pxljRound: p.setJoinStyle(Qt::RoundJoin); break;
    case pxljMiterClipped: p.setJoinStyle(Qt::SvgMiterJoin); break;
  }
  return p;
}

// ---- brush ----

TGdiPlusBrush::TGdiPlusBrush(const TBrush& Brush) : fColor(Brush.Color()), fStyle(Brush.Style()) {}

QBrush TGdiPlusBrush::QtBrush() const {
  // Indexed by fStyle - bsHorizontal, so the entries must keep the order of the hatch styles in
  // TBrushStyle.
  static const Qt::BrushStyle hatch[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                         Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  if (fStyle == bsClear) return QBrush(ToQColor(fColor, 0));
  if (IsHatch()) return QBrush(ToQColor(fColor, fAlpha), hatch[fStyle - bsHorizontal]);
  return QBrush(ToQColor(fColor, fAlpha));
}

QBrush TGdiPlusBrush::QtBackBrush() const { return QBrush(ToQColor(fBackColor, fBackAlpha)); }

// ---- canvas ----

TGdiPlusCanvas::TGdiPlusCanvas(TCanvas* Canvas, bool Smoothing) : FCanvas(Canvas) {
  // Pen and brush start from the canvas's settings at this moment. Canvas must not be null, as it
  // is dereferenced before any test.
  fPen = std::make_unique<TGdiPlusPen>(*Canvas->Pen());
  fBrush = std::make_unique<TGdiPlusBrush>(*Canvas->Brush());
  TBitmap* b = Canvas->Bitmap();
  if (b != nullptr && !b->Empty() && b->Bits() != nullptr) {
    if (b->PixelFormat() == pf24bit)
      fImage = QImage(b->Bits(), b->Width(), b->Height(), b->RowBytes(), QImage::Format_BGR888);
    else if (b->PixelFormat() == pf32bit) {
      // The painter writes 255 into the fourth byte; it is the bitmap's own and is put back.
      fImage = QImage(b->Bits(), b->Width(), b->Height(), b->RowBytes(), QImage::Format_RGB32);
      const size_t n = static_cast<size_t>(b->Width()) * static_cast<size_t>(b->Height());
      fFourthBytes.resize(n);
      // Pixels are counted straight through, relying on 32-bit rows lying back to back: at width
      // 10, pixel (2, 1) is i = 12 and its fourth byte is at 51.
      for (size_t i = 0; i < n; ++i) fFourthBytes[i] = b->Bits()[i * 4 + 3];
    }
    if (!fImage.isNull()) fPainter = std::make_unique<QPainter>(&fImage);
    // A painter that could not start is dropped, so Available reports false and the drawing
    // methods skip it.
    if (fPainter && !fPainter->isActive()) fPainter.reset();
  }
  // Must follow the painter's creation, since the antialiasing hint is set on the painter itself.
  SetSmoothingMode(Smoothing ? pxsmAntialias : pxsmBestPerformance);
}

TGdiPlusCanvas::~TGdiPlusCanvas() {
  if (!fPainter) return;
  // Painting has to end before the fourth bytes are put back, and Changed comes last so that it
  // reports the finished picture. For 24-bit bitmaps the saved list is empty and the loop does
  // nothing.
  fPainter->end();
  TBitmap* b = FCanvas->Bitmap();
  for (size_t i = 0; i < fFourthBytes.size(); ++i) b->Bits()[i * 4 + 3] = fFourthBytes[i];
  b->Changed();
}

// Antialiasing is on for two of the modes and off for the others. The mode is stored even without
// a painter.
void TGdiPlusCanvas::SetSmoothingMode(TGdiPlusCanvasSmoothingMode Value) {
  FSmoothingMode = Value;
  if (fPainter)
    fPainter->setRenderHint(QPainter::Antialiasing, Value == pxsmAntialias || Value == pxsmBestRenderingQuality);
}

void TGdiPlusCanvas::Fill(const QPainterPath& Path) {
  if (!fPainter) return;
  // The hatch brush paints only the pattern's lines, so the background needs its own pass beneath
  // it.
  if (fBrush->IsHatch()) fPainter->fillPath(Path, fBrush->QtBackBrush());
  fPainter->fillPath(Path, fBrush->QtBrush());
}

void TGdiPlusCanvas::Stroke(const QPainterPath& Path) {
  if (fPainter) fPainter->strokePath(Path, fPen->QtPen());
}

void TGdiPlusCanvas::MoveTo(double X, double Y) { FPenPos = {X, Y}; }

void TGdiPlusCanvas::LineTo(double X, double Y) {
  DrawLine(FPenPos.X, FPenPos.Y, X, Y);
  // The position advances even when nothing can be drawn, and it is kept in untransformed
  // coordinates.
  FPenPos = {X, Y};
}

void TGdiPlusCanvas::DrawLine(double X1, double Y1, double X2, double Y2) {
  QPainterPath p;
  p.moveTo(X1, Y1);
  p.lineTo(X2, Y2);
  Stroke(p);
}

void TGdiPlusCanvas::DrawLinesPath(const TGdiPlusCanvasFloatPointArray& thePoints) {
  if (thePoints.size() >= 2) Stroke(LinesPath(thePoints, false));
}

void TGdiPlusCanvas::FillRect(const TRect& Rect) {
  QPainterPath p;
  // A rectangle from (0, 0) to (10, 5) fills 9 by 4.
  p.addRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left - 1, Rect.Bottom - Rect.Top - 1);
  Fill(p);
}

void TGdiPlusCanvas::Rectangle(double X1, double Y1, double X2, double Y2) {
  QPainterPath p;
  // With X1 = 10 and X2 = 20 the outline runs from 10 to 19.
  p.addRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
  Fill(p);
  Stroke(p);
}

void TGdiPlusCanvas::Ellipse(double X1, double Y1, double X2, double Y2) {
  QPainterPath p;
  p.addEllipse(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
  Fill(p);
  Stroke(p);
}

void TGdiPlusCanvas::RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  const double w = X2 - X1 - 1, h = Y2 - Y1 - 1;
  // X3 and Y3 are the full width and height of the corner ellipse, not radii. They are limited to
  // the shape's size: with w = 20 and X3 = 30, ew is 20 and each corner spans half the width.
  const double ew = std::min(X3, w), eh = std::min(Y3, h);
  QPainterPath p;
  // Four corner arcs from the top-left round, joined by the sides, closed on the left.
  p.arcMoveTo(X1, Y1, ew, eh, 180);
  // Qt counts angles counter-clockwise from three o'clock, so 180 is the left side and a sweep of
  // -90 turns clockwise to the top. arcTo itself draws the straight side to where the next arc
  // begins.
  p.arcTo(X1, Y1, ew, eh, 180, -90);
  p.arcTo(X1 + w - ew, Y1, ew, eh, 90, -90);
  p.arcTo(X1 + w - ew, Y1 + h - eh, ew, eh, 0, -90);
  p.arcTo(X1, Y1 + h - eh, ew, eh, 270, -90);
  p.closeSubpath();
  Fill(p);
  Stroke(p);
}

void TGdiPlusCanvas::Polygon(const TGdiPlusCanvasFloatPointArray& points) {
  if (points.size() < 2) return;
  QPainterPath p = LinesPath(points, true);
  p.setFillRule(Qt::OddEvenFill);
  // The outline goes first here, unlike in the other shapes, so the fill covers the inner half of
  // its width. Under the odd-even rule, areas enclosed twice by a self-crossing outline stay
  // unfilled.
  Stroke(p);
  Fill(p);
}

void TGdiPlusCanvas::Polyline(const TGdiPlusCanvasFloatPointArray& points) { DrawLinesPath(points); }

// Degrees, clockwise on screen. After TranslateWorld(50, 20), RotateWorld(90) turns about the
// moved origin: point (10, 0) lands at (50, 30).
void TGdiPlusCanvas::RotateWorld(double Angle) {
  if (fPainter) fPainter->rotate(Angle);
}
void TGdiPlusCanvas::TranslateWorld(double dx, double dy) {
  if (fPainter) fPainter->translate(dx, dy);
}
// Rotations and translations add up across drawing calls until this clears them.
void TGdiPlusCanvas::ResetWorld() {
  if (fPainter) fPainter->resetTransform();
}
