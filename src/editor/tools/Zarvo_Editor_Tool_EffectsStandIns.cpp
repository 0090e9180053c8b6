/*
 * Draws the shapes and arrow heads of the effects library straight into a bitmap, using the pen
 * and brush its canvas currently holds. The line, ellipse, polygon and arrow routines go through
 * that canvas and put back the settings they change, so a caller sets up pen and brush first and
 * finds them unaltered. The rounded rectangle instead goes through a temporary image and QPainter,
 * and the regular polygon routine only computes points for a caller to draw.
 */
#include "Zarvo_Editor_Tool_EffectsStandIns.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/core/Zarvo_Editor_PaintPixels.h"

namespace {

// Under the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// ------------------------------------------------------------------ effects library drawing

void SmoothedLine(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TCanvas* cv = Bmp.Canvas();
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
  // Sets the end pixel separately in the pen colour, so it is drawn even if LineTo stops short of
  // it.
  cv->SetPixels(x2, y2, cv->Pen()->Color());
}

int32_t GetArrowRadius(TBitmap& Bmp) {
  // For a pen of width 2 on an 800 x 600 bitmap: 2.5 rounds to 2, 1400 / 300 gives 4, so the
  // radius is 6.
  return std::max(3, Rnd(Bmp.Canvas()->Pen()->Width() * 1.25) + (Bmp.Width() + Bmp.Height()) / 300);
}

void ArrowHead(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Smooth) {
  const double len = std::hypot(double(x2 - x1), double(y2 - y1));
  // Coinciding points give no direction, and the divisions by len below would fail.
  if (len < 1e-9) return;
  const double r = GetArrowRadius(Bmp);
  const double ux = (x2 - x1) / len, uy = (y2 - y1) / len;
  // The base lies two radii behind the tip and reaches one radius to either side. For a line from
  // (0, 0) to (100, 0) with radius 6 the corners are (100, 0), (88, 6) and (88, -6).
  const double bx = x2 - ux * r * 2, by = y2 - uy * r * 2;
  TCanvas* cv = Bmp.Canvas();
  const TColor oldBrush = cv->Brush()->Color();
  const TBrushStyle oldStyle = cv->Brush()->Style();
  const bool aa = cv->AntiAlias;
  cv->Brush()->SetColor(cv->Pen()->Color());
  cv->Brush()->SetStyle(bsSolid);
  cv->AntiAlias = Smooth;
  cv->Polygon({TPoint{x2, y2}, TPoint{Rnd(bx - uy * r), Rnd(by + ux * r)}, TPoint{Rnd(bx + uy * r), Rnd(by - ux * r)}});
  cv->AntiAlias = aa;
  cv->Brush()->SetColor(oldBrush);
  cv->Brush()->SetStyle(oldStyle);
}

void SmoothedEllipse(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TCanvas* cv = Bmp.Canvas();
  const bool aa = cv->AntiAlias;
  cv->AntiAlias = true;
  cv->Ellipse(x1, y1, x2, y2);
  cv->AntiAlias = aa;
}

void SmoothedPolygon(TBitmap& Bmp, const std::vector<TPoint>& Points) {
  if (Points.empty()) return;
  TCanvas* cv = Bmp.Canvas();
  const bool aa = cv->AntiAlias;
  cv->AntiAlias = true;
  std::vector<TPoint> closed = Points;
  // Polyline joins only consecutive points, so the first is repeated to close the outline.
  closed.push_back(Points.front());
  cv->Polyline(closed);
  cv->AntiAlias = aa;
}

void Canvas_RoundRect(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h) {
  if (Bmp.Empty() || Bmp.PixelFormat() != pf24bit) return;
  TCanvas* cv = Bmp.Canvas();
  // Raster operations need 32-bit pixels: draw on a 32-bit copy and take the colours back.
  QImage img(Bmp.Width(), Bmp.Height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < Bmp.Height(); ++y) {
    const auto* s = static_cast<const uint8_t*>(Bmp.ScanLine(y));
    auto* d = reinterpret_cast<uint32_t*>(img.scanLine(y));
    // The bitmap stores blue, green, red; the image takes one opaque 0xAARRGGBB value per pixel.
    for (int32_t x = 0; x < Bmp.Width(); ++x, s += 3) d[x] = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
  }
  {
    QPainter p(&img);
    if (cv->Pen()->Mode() == pmNot) p.setCompositionMode(QPainter::RasterOp_NotDestination);
    const TColor pc = cv->Pen()->Color();
    p.setPen(QPen(QColor(GetRValue(pc), GetGValue(pc), GetBValue(pc)), cv->Pen()->Width()));
    const TColor bc = cv->Brush()->Color();
    if (cv->Brush()->Style() == bsClear)
      p.setBrush(Qt::NoBrush);
    else
      p.setBrush(QColor(GetRValue(bc), GetGValue(bc), GetBValue(bc)));
    // The extra 1 keeps the outline inside the excluded edges: x from 10 to 20 gives a width of 9.
    // The corner ellipse sizes are halved into radii.
    p.drawRoundedRect(QRectF(x1, y1, x2 - x1 - 1, y2 - y1 - 1), w / 2.0, h / 2.0);
  }
  for (int32_t y = 0; y < Bmp.Height(); ++y) {
    auto* d = static_cast<uint8_t*>(Bmp.ScanLine(y));
    const auto* s = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int32_t x = 0; x < Bmp.Width(); ++x, d += 3) {
      d[0] = uint8_t(s[x]);
      d[1] = uint8_t(s[x] >> 8);
      d[2] = uint8_t(s[x] >> 16);
    }
  }
  Bmp.Changed();
}

std::vector<TPoint> GetRegularPolygonPoints(TPoint Centre, TPoint Direction, int32_t Radius, int32_t Count) {
  Count = std::max(Count, 3);
  const double a0 = std::atan2(double(Direction.Y - Centre.Y), double(Direction.X - Centre.X));
  std::vector<TPoint> pts;
  pts.reserve(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) {
    // With centre (0, 0), direction (5, 0), radius 10 and four corners this yields (10, 0), (0,
    // 10), (-10, 0), (0, -10).
    const double a = a0 + 2 * std::numbers::pi * i / Count;
    pts.push_back(TPoint{Rnd(Centre.X + Radius * std::cos(a)), Rnd(Centre.Y + Radius * std::sin(a))});
  }
  return pts;
}

