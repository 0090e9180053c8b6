// The anti-aliased ellipse of the shape tools: a smoothed outline, and for wide pens a ring whose
// inside is cleared to the transparent colour before it is filled.
#include <algorithm>

#include "effects/pixlib.h"

namespace {

// One smoothed stroke of the box: the outline anti-aliased in pencolor (one pixel, or two when
// thick or the canvas brush is solid), then, unless brushstyle is clear, the inside filled over
// the bounding box of what differs from trascolor.
void EllipseStroke(Tmypix& pix, TBitmap& bmp, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool thick,
                   TColor brushcolor, TColor pencolor, TBrushStyle brushstyle, TColor trascolor) {
  TCanvas& cv = *bmp.Canvas();
  {
    const int32_t keepWidth = cv.Pen()->Width();
    const TColor keepPen = cv.Pen()->Color(), keepBrush = cv.Brush()->Color();
    const TBrushStyle keepStyle = cv.Brush()->Style();
    const bool keepAA = cv.AntiAlias;
    cv.Pen()->SetWidth(keepStyle != bsSolid && !thick ? 1 : 2);
    cv.Pen()->SetColor(pencolor);
    cv.Brush()->SetStyle(bsClear);
    cv.AntiAlias = true;
    cv.Ellipse(X1, Y1, X2, Y2);
    cv.AntiAlias = keepAA;
    cv.Pen()->SetWidth(keepWidth);
    cv.Pen()->SetColor(keepPen);
    cv.Brush()->SetColor(keepBrush);
    cv.Brush()->SetStyle(keepStyle);
  }
  if (brushstyle == bsClear) return;
  cv.Brush()->SetStyle(brushstyle);
  cv.Pen()->SetColor(pencolor);
  cv.Brush()->SetColor(brushcolor);
  int32_t minx = 0, miny = 0, maxx = 0, maxy = 0;
  pix.calcolalimiti(bmp, trascolor, minx, miny, maxx, maxy);
  if (X1 < 0) minx = X1;
  if (Y1 < 0) miny = Y1;
  if (X2 > bmp.Width()) maxx = X2;
  if (Y2 > bmp.Height()) maxy = Y2;
  const int32_t P = cv.Pen()->Width();
  cv.Pen()->SetWidth(0);
  cv.Ellipse(minx + 1, miny + 1, maxx, maxy);
  cv.Pen()->SetWidth(P);
}

}  // namespace

void Tmypix::smoothedellipse(TBitmap& thebmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TBrushStyle brushstyle,
                             TColor brushcolor, TColor trascolor) {
  if (thebmp.Empty()) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  TCanvas& cv = *thebmp.Canvas();
  const int32_t p = cv.Pen()->Width();
  const TColor keepPen = cv.Pen()->Color(), keepBrush = cv.Brush()->Color();
  const TBrushStyle keepStyle = cv.Brush()->Style();
  if (p <= 1) {
    EllipseStroke(*this, thebmp, x1, y1, x2, y2, false, brushcolor, brushcolor, brushstyle, trascolor);
  } else {
    EllipseStroke(*this, thebmp, x1, y1, x2, y2, true, brushcolor, brushcolor, bsSolid, trascolor);
    // The inside cleared to the transparent colour, its edge smoothed, then filled.
    cv.Pen()->SetWidth(0);
    cv.Pen()->SetColor(brushcolor);
    cv.Brush()->SetStyle(bsSolid);
    cv.Brush()->SetColor(trascolor);
    cv.Ellipse(x1 + p - 1, y1 + p - 1, x2 - p + 1, y2 - p + 1);
    EllipseStroke(*this, thebmp, x1 + p, y1 + p, x2 - p, y2 - p, true, trascolor, brushcolor, bsClear, trascolor);
    if (brushstyle != bsClear) {
      cv.Pen()->SetWidth(0);
      cv.Pen()->SetColor(brushcolor);
      cv.Brush()->SetColor(brushcolor);
      cv.Brush()->SetStyle(brushstyle);
      cv.Ellipse(x1 + p - 1, y1 + p - 1, x2 - p + 1, y2 - p + 1);
    }
    cv.Pen()->SetWidth(p);
  }
  cv.Pen()->SetColor(keepPen);
  cv.Brush()->SetColor(keepBrush);
  cv.Brush()->SetStyle(keepStyle);
}
