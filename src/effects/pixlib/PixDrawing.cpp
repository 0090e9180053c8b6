// The effects library's drawing primitives: exact anti-aliased lines on the bitmap's rows, lines,
// polygons and ellipses smoothed through the canvas's antialiasing, arrows, regular polygons,
// ellipse points, the dash-dot rectangle and brush strokes along a path.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"

namespace {

// Under the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4. The
// result must fit int32.
int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// A local static is built on first use, so the lock exists even for a call made during program
// start. It guards CursorHook, whose reference may be used just while the lock is held.
std::mutex& HookLock() {
  static std::mutex m;
  return m;
}
TPixCursorHook& CursorHook() {
  static TPixCursorHook hook;
  return hook;
}

// Copies the hook under the lock and calls it after release, so a hook that itself calls
// Pix_SetCursorHook does not deadlock. An empty hook is skipped.
void ShowBusy(bool Busy) {
  TPixCursorHook h;
  {
    std::lock_guard<std::mutex> lock(HookLock());
    h = CursorHook();
  }
  if (h) h(Busy);
}

// Pixel access of the anti-aliased lines: rows of 24- and 32-bit bitmaps, the canvas otherwise.
class TLinePixels {
public:
  // Reads the pen colour once, in the B, G, R order of the rows, so later pen changes do not reach
  // this object. fBpp stays 0 for other pixel formats, which sends Mix through the canvas.
  explicit TLinePixels(TCanvas& Canvas) : fCanvas(Canvas), fBmp(Canvas.Bitmap()) {
    const TColor c = ColorToRGB(Canvas.Pen()->Color());
    fPen[0] = GetBValue(c);
    fPen[1] = GetGValue(c);
    fPen[2] = GetRValue(c);
    fPenColor = c;
    if (fBmp) {
      fW = fBmp->Width();
      fH = fBmp->Height();
      fBpp = fBmp->PixelFormat() == pf24bit ? 3 : fBmp->PixelFormat() == pf32bit ? 4 : 0;
    }
  }
  ~TLinePixels() {
    // One notice covers the whole line, and a line wholly off the bitmap gives none.
    if (fBmp && fTouched) fBmp->Changed();
  }
  TLinePixels(const TLinePixels&) = delete;
  TLinePixels& operator=(const TLinePixels&) = delete;

  // The pixel takes the pen colour.
  void Set(int32_t x, int32_t y) { Mix(x, y, 0); }
  // mix(k, old) = (k * old + (255 - k) * pen) div 255 per channel.
  void Mix(int32_t x, int32_t y, int32_t k) {
    // Clipping happens here, pixel by pixel, so the line routines may pass positions off the
    // bitmap.
    if (!fBmp || x < 0 || y < 0 || x >= fW || y >= fH) return;
    fTouched = true;
    if (fBpp) {
      uint8_t* p = static_cast<uint8_t*>(fBmp->ScanLine(y)) + static_cast<size_t>(x) * fBpp;
      // k is the share of the old colour: k = 64 with a black pen over white leaves 64. The fourth
      // byte of a 32-bit pixel is not touched.
      for (int32_t c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((k * p[c] + (255 - k) * fPen[c]) / 255);
      return;
    }
    if (k == 0) {
      fCanvas.SetPixels(x, y, fPenColor);
      return;
    }
    const TColor o = fCanvas.Pixels(x, y);
    const int32_t old[3] = {GetBValue(o), GetGValue(o), GetRValue(o)};
    int32_t v[3];
    for (int32_t c = 0; c < 3; ++c) v[c] = (k * old[c] + (255 - k) * fPen[c]) / 255;
    fCanvas.SetPixels(x, y, RGB(v[2], v[1], v[0]));
  }

private:
  TCanvas& fCanvas;
  TBitmap* fBmp;
  int32_t fW = 0, fH = 0, fBpp = 0;
  int32_t fPen[3]{};
  TColor fPenColor = 0;
  bool fTouched = false;
};

// Runs Draw with the canvas's antialiasing on; the flag is put back on every path.
template <typename TDraw>
void Smoothly(TCanvas& cv, const TDraw& Draw) {
  struct TKeep {
    TCanvas& C;
    bool AA;
    ~TKeep() { C.AntiAlias = AA; }
  } keep{cv, cv.AntiAlias};
  cv.AntiAlias = true;
  Draw();
}

// Pen width, pen style, brush colour and brush style put back on every path.
struct TCanvasKeeper {
  TCanvas& C;
  int32_t PenWidth;
  TPenStyle PenStyle;
  TColor PenColor;
  TColor BrushColor;
  TBrushStyle BrushStyle;
  // Takes the values at construction, so it must be created before the first change to the pen or
  // brush.
  explicit TCanvasKeeper(TCanvas& c)
      : C(c), PenWidth(c.Pen()->Width()), PenStyle(c.Pen()->Style()), PenColor(c.Pen()->Color()),
        BrushColor(c.Brush()->Color()), BrushStyle(c.Brush()->Style()) {}
  ~TCanvasKeeper() {
    C.Pen()->SetWidth(PenWidth);
    C.Pen()->SetStyle(PenStyle);
    C.Pen()->SetColor(PenColor);
    C.Brush()->SetColor(BrushColor);
    C.Brush()->SetStyle(BrushStyle);
  }
  TCanvasKeeper(const TCanvasKeeper&) = delete;
  TCanvasKeeper& operator=(const TCanvasKeeper&) = delete;
};

}  // namespace

void Pix_SetCursorHook(TPixCursorHook Hook) {
  std::lock_guard<std::mutex> lock(HookLock());
  CursorHook() = std::move(Hook);
}

// Draws level, upright and 45-degree lines in solid pixels. For other slopes it walks the longer
// axis and splits the pen colour between the two pixels either side of the exact line; both end
// pixels are solid. Swapping the ends first makes y run downwards, so just x needs a sign.
void Pix_AALine(TCanvas& Canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  TLinePixels px(Canvas);
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  px.Set(x0, y0);
  const int32_t dx = x1 - x0, sx = dx < 0 ? -1 : 1, adx = std::abs(dx), dy = y1 - y0;
  if (dy == 0) {
    for (int32_t i = 1; i <= adx; ++i) px.Set(x0 + sx * i, y0);
  } else if (adx == 0) {
    for (int32_t y = y0 + 1; y <= y1; ++y) px.Set(x0, y);
  } else if (adx == dy) {
    for (int32_t i = 1; i <= dy; ++i) px.Set(x0 + sx * i, y0 + i);
  } else {
    uint32_t A = 0;
    int32_t x = x0, y = y0;
    if (adx < dy) {
      // The slope as a 16-bit fraction: adx = 3 and dy = 4 give 49152, or 0.75. A then runs 49152,
      // 32768, 16384, and x moves on at the second and third step. The shorter side must stay
      // below 65536 for the shift to fit.
      const uint32_t step = (static_cast<uint32_t>(adx) << 16) / static_cast<uint32_t>(dy);
      for (int32_t i = 0; i < dy - 1; ++i) {
        const uint32_t A2 = (A + step) & 0xFFFFu;
        // The masked sum falling to or below the old value means a whole pixel was passed, so x
        // moves on.
        if (A2 <= A) x += sx;
        A = A2;
        ++y;
        const int32_t k = static_cast<int32_t>(A >> 8);
        // The top byte of A is how far the line has moved towards the next pixel. k = 192 leaves
        // this one 63 parts of pen in 255 and gives its neighbour 192.
        px.Mix(x, y, k);
        px.Mix(x + sx, y, 255 - k);
      }
    } else {
      const uint32_t step = (static_cast<uint32_t>(dy) << 16) / static_cast<uint32_t>(adx);
      for (int32_t i = 0; i < adx - 1; ++i) {
        x += sx;
        const uint32_t A2 = (A + step) & 0xFFFFu;
        if (A2 <= A) ++y;
        A = A2;
        const int32_t k = static_cast<int32_t>(A >> 8);
        px.Mix(x, y, k);
        px.Mix(x, y + 1, 255 - k);
      }
    }
  }
  px.Set(x1, y1);
}

// Works like Pix_AALine with a solid core of w pixels between two blended edges. The core is laid
// across the line in rows for steep lines and in columns for the others, and there are no end
// caps.
void Pix_AAWideLine(int32_t width, TCanvas& Canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t w = std::max(width, 2), h = w / 2;
  TLinePixels px(Canvas);
  // Lines no steeper than 45 degrees build their thickness downwards from y, so y is raised by h
  // to centre it. The x shift is cancelled where u starts at x0 - h.
  if (x0 != x1 && y0 != y1 && std::abs(x1 - x0) >= std::abs(y1 - y0)) {
    x0 += h, y0 -= h, x1 += h, y1 -= h;
  }
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int32_t dx = x1 - x0, sx = dx < 0 ? -1 : 1, adx = std::abs(dx), dy = y1 - y0;
  if (dy == 0) {
    for (int32_t i = 1; i <= adx; ++i)
      for (int32_t y = y0 - h; y <= y0 + h; ++y) px.Set(x0 + sx * i, y);
    return;
  }
  if (adx == 0) {
    for (int32_t y = y0 + 1; y <= y1; ++y)
      for (int32_t x = x0 - h; x <= x0 + h; ++x) px.Set(x, y);
    return;
  }
  const bool steep = adx < dy;
  // Pixels are laid from u in the direction sx, so a steep line running left starts at its right
  // edge.
  int32_t u = (steep && sx == -1) ? x0 + h : x0 - h;
  int32_t y = y0;
  uint32_t A = 0;
  if (steep) {
    for (int32_t i = 0; i <= w; ++i) px.Set(u + sx * i, y0);
    const uint32_t step = (static_cast<uint32_t>(adx) << 16) / static_cast<uint32_t>(dy);
    for (int32_t i = 0; i < dy; ++i) {
      const uint32_t A2 = (A + step) & 0xFFFFu;
      if (A2 <= A) u += sx;
      A = A2;
      ++y;
      const int32_t k = static_cast<int32_t>(A >> 8);
      // The two edges share one pixel of pen, 255 - k here and k on the far side, so the line
      // stays w + 1 pixels wide: with w = 4, four solid pixels and one divided between the edges.
      px.Mix(u, y, k);
      for (int32_t j = 1; j <= w; ++j) px.Set(u + sx * j, y);
      px.Mix(u + sx * (w + 1), y, 255 - k);
    }
  } else {
    for (int32_t i = 0; i <= w; ++i) px.Set(u, y0 + i);
    const uint32_t step = (static_cast<uint32_t>(dy) << 16) / static_cast<uint32_t>(adx);
    for (int32_t i = 0; i < adx; ++i) {
      u += sx;
      const uint32_t A2 = (A + step) & 0xFFFFu;
      if (A2 <= A) ++y;
      A = A2;
      const int32_t k = static_cast<int32_t>(A >> 8);
      px.Mix(u, y, k);
      for (int32_t j = 1; j <= w; ++j) px.Set(u, y + j);
      px.Mix(u, y + w + 1, 255 - k);
    }
  }
}

// An odd pen width is lowered by one because Pix_AAWideLine lays w + 1 pixels: 3 becomes 2 and
// covers 3. Widths 0 and 1 go to Pix_AALine. MoveTo comes first for the closing LineTo, since the
// anti-aliased routines leave the pen position alone.
void Tmypix::myLine(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd) {
  TCanvas& cv = *bitmap.Canvas();
  const int32_t P = cv.Pen()->Width();
  cv.MoveTo(xStart, yStart);
  const int32_t w = (P % 2 != 0) ? std::max(0, P - 1) : P;
  if (w < 2)
    Pix_AALine(cv, xStart, yStart, xEnd, yEnd);
  else
    Pix_AAWideLine(w, cv, xStart, yStart, xEnd, yEnd);
  // The pen's own solid line over the anti-aliased one.
  if (P > 0) cv.LineTo(xEnd, yEnd);
  // Needed for a pen of width 0, where no LineTo moves the position to the end.
  cv.SetPenPos(TPoint{xEnd, yEnd});
}

void Tmypix::smoothedline(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd) {
  TCanvas& cv = *bitmap.Canvas();
  // Wide pens end round; a one-pixel pen gets its end pixel as the spot.
  Smoothly(cv, [&] {
    cv.MoveTo(xStart, yStart);
    cv.LineTo(xEnd, yEnd);
  });
  if (cv.Pen()->Width() <= 1 && cv.Pen()->Mode() == pmCopy) cv.SetPixels(xEnd, yEnd, cv.Pen()->Color());
}

// Draws the segments one by one. Pens wider than 2 draw each one plainly first, then smoothed over
// it, which is why the pen returns to a in between. Fewer than two points draw nothing.
void Tmypix::smoothedpolyline(TBitmap& bitmap, std::span<const TPoint> points) {
  TCanvas& cv = *bitmap.Canvas();
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const TPoint a = points[i], b = points[i + 1];
    cv.MoveTo(a.X, a.Y);
    if (cv.Pen()->Width() > 2) {
      cv.LineTo(b.X, b.Y);
      cv.MoveTo(a.X, a.Y);
    }
    Smoothly(cv, [&] { cv.LineTo(b.X, b.Y); });
  }
}

// Closes the outline from the last point back to the first. Pens wider than 1 use the canvas's
// antialiasing, thinner ones go through myLine; the fill follows, unless the brush is clear.
void Tmypix::smoothedpolygon(TBitmap& bitmap, std::span<const TPoint> points) {
  if (points.empty()) return;
  TCanvas& cv = *bitmap.Canvas();
  const size_t n = points.size();
  if (cv.Pen()->Width() > 1) {
    Smoothly(cv, [&] {
      cv.MoveTo(points[0].X, points[0].Y);
      for (size_t i = 1; i < n; ++i) cv.LineTo(points[i].X, points[i].Y);
      cv.MoveTo(points[n - 1].X, points[n - 1].Y);
      cv.LineTo(points[0].X, points[0].Y);
    });
  } else {
    for (size_t i = 0; i + 1 < n; ++i) myLine(bitmap, points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y);
    myLine(bitmap, points[n - 1].X, points[n - 1].Y, points[0].X, points[0].Y);
  }
  if (cv.Brush()->Style() != bsClear) {
    const int32_t P = cv.Pen()->Width();
    // The fill is drawn with pen width 0, so that its own outline does not thicken the smoothed
    // one.
    cv.Pen()->SetWidth(0);
    cv.Polygon(std::vector<TPoint>(points.begin(), points.end()));
    cv.Pen()->SetWidth(P);
  }
}

// Draws the line on a work bitmap as a mask, then blends fcolor where the mask is not white. Just
// pixels within dim columns and rows of the start point are handled: a start at (50, 40) with dim
// = 10 covers columns 40 to 60 and rows 30 to 50.
void Tmypix::RenderLine(TBitmap& bitmap, int32_t dim, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd,
                        TColor fcolor) {
  if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return;
  // The line's coverage: black on a white picture of the bitmap's size.
  TBitmap work;
  work.SetPixelFormat(pf24bit);
  work.SetSize(bitmap.Width(), bitmap.Height());
  for (int32_t y = 0; y < work.Height(); ++y)
    std::fill_n(static_cast<uint8_t*>(work.ScanLine(y)), static_cast<size_t>(work.Width()) * 3, uint8_t{255});
  work.Canvas()->Pen()->SetColor(clBlack);
  work.Canvas()->Pen()->SetWidth(1);
  myLine(work, xStart, yStart, xEnd, yEnd);
  const TColor col = ColorToRGB(fcolor);
  const int32_t fr = GetRValue(col), fg = GetGValue(col), fb = GetBValue(col);
  const int32_t ya = std::max(0, yStart - dim), yb = std::min(bitmap.Height() - 1, yStart + dim);
  const int32_t xa = std::max(0, xStart - dim), xb = std::min(bitmap.Width() - 1, xStart + dim);
  for (int32_t y = ya; y <= yb; ++y) {
    const uint8_t* c = static_cast<const uint8_t*>(work.ScanLine(y));
    uint8_t* p = static_cast<uint8_t*>(bitmap.ScanLine(y));
    for (int32_t x = xa; x <= xb; ++x) {
      const int32_t cv = c[3 * x + 2];
      if (cv == 255) continue;
      uint8_t* q = p + 3 * x;
      int32_t r = 0, g = 0, b = 0;
      // Brings the mask value onto a scale of 0 to 99: full ink 0 stays 0, and 128 becomes 50.
      blendpixels_legacy(0, RoundI(cv / 2.56), fr, fg, fb, q[2], q[1], q[0], r, g, b);
      q[0] = static_cast<uint8_t>(b);
      q[1] = static_cast<uint8_t>(g);
      q[2] = static_cast<uint8_t>(r);
    }
  }
  bitmap.Changed();
}

// Blends the closed outline edge by edge with RenderLine, then fills it in fcolor unless the brush
// is clear. keep puts the caller's pen and brush back on return.
void Tmypix::RenderPolygon(TBitmap& bitmap, std::span<const TPoint> points, int32_t dim, TColor fcolor) {
  if (points.empty()) return;
  TCanvas& cv = *bitmap.Canvas();
  TCanvasKeeper keep(cv);
  const size_t n = points.size();
  for (size_t i = 0; i + 1 < n; ++i)
    RenderLine(bitmap, dim, points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, fcolor);
  RenderLine(bitmap, dim, points[n - 1].X, points[n - 1].Y, points[0].X, points[0].Y, fcolor);
  if (keep.BrushStyle != bsClear) {
    cv.Brush()->SetColor(fcolor);
    cv.Pen()->SetColor(fcolor);
    cv.Pen()->SetWidth(0);
    cv.Polygon(std::vector<TPoint>(points.begin(), points.end()));
  }
}

int32_t Tmypix::GetArrowRadius(TBitmap& bitmap) {
  return std::max(3, RoundI(bitmap.Canvas()->Pen()->Width() * 1.25) + (bitmap.Width() + bitmap.Height()) / 300);
}

// Places count corners on a circle, the first in the direction from fromPt to toPt. With equal
// points it fills the corners with that point and returns false; for the other refusals points is
// left untouched.
bool Tmypix::GetRegularPolygonPoints(std::span<TPoint> points, int32_t count, TPoint centre, int32_t radius,
                                     TPoint fromPt, TPoint toPt) {
  if (count < 3 || radius == 0 || points.size() < static_cast<size_t>(count)) return false;
  if (fromPt == toPt) {
    for (int32_t k = 0; k < count; ++k) points[static_cast<size_t>(k)] = fromPt;
    return false;
  }
  const double dx = toPt.X - fromPt.X, dy = toPt.Y - fromPt.Y;
  // The angle is measured from the downward y axis, hence sin for X and cos for Y below. The clamp
  // stops a rounding error from pushing the ratio past 1, where acos gives NaN.
  double g = std::acos(std::clamp(dy / std::sqrt(dx * dx + dy * dy), -1.0, 1.0));
  // acos covers just 0 to pi, so directions to the left get the negative angle.
  if (toPt.X < fromPt.X) g = -g;
  for (int32_t k = 0; k < count; ++k) {
    const float a = static_cast<float>(g + k * 2 * std::numbers::pi / count);
    points[static_cast<size_t>(k)] =
        TPoint{centre.X + RoundI(std::sin(a) * radius), centre.Y + RoundI(std::cos(a) * radius)};
  }
  return true;
}

// The triangle is centred on the line's end, so its tip lies one radius beyond it.
bool Tmypix::GetArrowPoints(std::span<TPoint> points, TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd,
                            int32_t yEnd) {
  return GetRegularPolygonPoints(points, 3, TPoint{xEnd, yEnd}, GetArrowRadius(bitmap), TPoint{xStart, yStart},
                                 TPoint{xEnd, yEnd});
}

// The head is computed before the pen width is set to 1, because GetArrowRadius reads that width.
// A line of no length gets no head. The pen width is put back, while the brush stays solid.
void Tmypix::DrawArrow(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd) {
  TCanvas& cv = *bitmap.Canvas();
  cv.MoveTo(xStart, yStart);
  cv.LineTo(xEnd, yEnd);
  std::vector<TPoint> head(3);
  if (!GetArrowPoints(head, bitmap, xStart, yStart, xEnd, yEnd)) return;
  const int32_t P = cv.Pen()->Width();
  cv.Pen()->SetWidth(1);
  cv.Brush()->SetStyle(bsSolid);
  cv.Polygon(head);
  cv.Pen()->SetWidth(P);
}

// As DrawArrow, but with the shaft from myLine and a smoothed head; at pen width 1 smoothedpolygon
// draws the edges through myLine as well.
void Tmypix::myArrow(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd) {
  myLine(bitmap, xStart, yStart, xEnd, yEnd);
  std::vector<TPoint> head(3);
  if (!GetArrowPoints(head, bitmap, xStart, yStart, xEnd, yEnd)) return;
  TCanvas& cv = *bitmap.Canvas();
  const int32_t P = cv.Pen()->Width();
  cv.Pen()->SetWidth(1);
  cv.Brush()->SetStyle(bsSolid);
  smoothedpolygon(bitmap, head);
  cv.Pen()->SetWidth(P);
}

void Tmypix::smoothedArrow(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd) {
  smoothedline(bitmap, xStart, yStart, xEnd, yEnd);
  std::vector<TPoint> head(3);
  if (!GetArrowPoints(head, bitmap, xStart, yStart, xEnd, yEnd)) return;
  TCanvas& cv = *bitmap.Canvas();
  const int32_t P = cv.Pen()->Width();
  cv.Pen()->SetWidth(1);
  cv.Brush()->SetStyle(bsSolid);
  smoothedpolygon(bitmap, head);
  cv.Pen()->SetWidth(P);
}

// Writes count + 1 points, the last repeating the first to close the curve, so points needs that
// much room. For count = 4, rx = 10, ry = 5 and angle 0 they are (10, 0), (0, 5), (-10, 0), (0,
// -5), (10, 0) from the centre.
void Tmypix::Ellipsegetpoints(std::span<TPoint> points, int32_t count, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                              int32_t angle) {
  if (count < 1 || points.size() < static_cast<size_t>(count) + 1) return;
  const double a = angle * std::numbers::pi / 180.0;
  const double ca = std::cos(a), sa = std::sin(a);
  for (int32_t l = 0; l <= count; ++l) {
    const double t = 2 * std::numbers::pi / count * l;
    const double u = rx * std::cos(t), v = ry * std::sin(t);
    points[static_cast<size_t>(l)] = TPoint{RoundI(cx + ca * u - sa * v), RoundI(cy + sa * u + ca * v)};
  }
}

// Builds the thickness from nested rectangles, each one pixel inside the last, because the pen is
// set to width 0 for the dashes. A pen of width 2 gives three of them.
void Tmypix::makeDashdotRect(TCanvas& thecanvas, const TRect& therect) {
  TCanvasKeeper keep(thecanvas);
  const int32_t n = keep.PenWidth;
  thecanvas.Pen()->SetStyle(psDashDot);
  thecanvas.Pen()->SetWidth(0);
  thecanvas.Brush()->SetStyle(bsClear);
  for (int32_t k = 0; k <= n; ++k)
    thecanvas.Rectangle(therect.Left + k, therect.Top + k, therect.Right - k, therect.Bottom - k);
}

// Stamps the brush in the given colour at regular steps along the path. Target and brush must be
// 24-bit; an unsuitable pattern is ignored. The busy hook is switched off by a destructor, so
// every way out ends it.
void Tmypix::Strokepath(TColor color, std::span<const TPoint> points, int32_t step, double density,
                        const TBitmap& brush, bool usepattern, const TBitmap* pattern, TBitmap& target) {
  if (target.PixelFormat() != pf24bit || target.Empty() || brush.PixelFormat() != pf24bit || brush.Empty()) return;
  struct TBusy {
    TBusy() { ShowBusy(true); }
    ~TBusy() { ShowBusy(false); }
  } busy;
  const int32_t r = brush.Width() / 2;
  const bool pat = usepattern && pattern && !pattern->Empty() && pattern->PixelFormat() == pf24bit;
  const int32_t qw = pat ? pattern->Width() : 0, qh = pat ? pattern->Height() : 0;
  std::vector<uint8_t> table;  // [column * qh + row]
  if (pat) {
    table.resize(static_cast<size_t>(qw) * static_cast<size_t>(qh));
    for (int32_t y = 0; y < qh; ++y) {
      const uint8_t* p = static_cast<const uint8_t*>(pattern->ScanLine(y));
      // The square root lifts the darker tones: a mean brightness of 64 is stored as 128.
      for (int32_t x = 0; x < qw; ++x, p += 3)
        table[static_cast<size_t>(x) * qh + y] =
            static_cast<uint8_t>(std::min(255, RoundI(std::sqrt(((p[0] + p[1] + p[2]) / 3.0) / 255.0) * 255)));
    }
  }
  const TColor col = ColorToRGB(color);
  const int32_t cr = GetRValue(col), cg = GetGValue(col), cb = GetBValue(col);
  const int32_t W = target.Width(), H = target.Height();
  const bool thinning = density < 1;
  auto dab = [&](int32_t x, int32_t y) {
    const int32_t ya = std::max(0, y - r), yb = std::min(H - 1, y + r);
    const int32_t xa = std::max(0, x - r), xb = std::min(W - 1, x + r);
    for (int32_t row = ya; row < yb; ++row) {
      // Turns the target row into the brush row, so a dab cut at the top starts inside the brush:
      // with r = 5 and y = 3, row 0 uses brush row 2.
      const int32_t br = row - (y - r);
      if (br >= brush.Height()) break;
      const uint8_t* bp = static_cast<const uint8_t*>(brush.ScanLine(br));
      uint8_t* q = static_cast<uint8_t*>(target.ScanLine(row)) + 3 * xa;
      for (int32_t c = xa; c < xb; ++c, q += 3) {
        if (thinning && RandomReal() > density) continue;
        const int32_t bc = c - (x - r);
        if (bc >= brush.Width()) break;
        int32_t F = bp[3 * bc + 2];
        // The pattern moves F towards 255: F = 100 with a table value of 128 gives 100 + 77 = 177.
        // It is tiled by target position, so the texture stays fixed while the brush moves.
        if (pat) F = std::min(255, F + table[static_cast<size_t>(c % qw) * qh + row % qh] * (255 - F) / 255);
        int32_t rr = 0, gg = 0, bb = 0;
        blendpixels_legacy(0, RoundI(F / 2.55), cr, cg, cb, q[2], q[1], q[0], rr, gg, bb);
        q[0] = static_cast<uint8_t>(bb);
        q[1] = static_cast<uint8_t>(gg);
        q[2] = static_cast<uint8_t>(rr);
      }
    }
  };
  const double s = step < 2 ? 1.0 : step;
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const int32_t x0 = points[k].X, y0 = points[k].Y, x1 = points[k + 1].X, y1 = points[k + 1].Y;
    const int32_t dx = x1 - x0, dy = y1 - y0;
    // For dx = 10 and s = 5, n is 3 and the dabs fall at 0, 3 and 7 from the first point. The
    // second point is left to the next segment, which starts there; a segment of no length still
    // gets one dab.
    const int32_t n = RoundI(std::max(std::abs(dx), std::abs(dy)) / s) + 1;
    for (int32_t t = n; t >= 1; --t) {
      int32_t x, y;
      if (dx == 0 || dy == 0) {
        x = x1 - RoundI(static_cast<double>(t) * dx / n);
        y = y1 - RoundI(static_cast<double>(t) * dy / n);
      } else if (std::abs(dy) < std::abs(dx)) {
        x = x1 - RoundI(static_cast<double>(t) * dx / n);
        // y follows from the rounded x, so the dab stays close to the line. dx cannot be 0 here,
        // as the first branch takes that case.
        y = RoundI(static_cast<double>(dy) / dx * (x - x0)) + y0;
      } else {
        y = y1 - RoundI(static_cast<double>(t) * dy / n);
        x = RoundI(static_cast<double>(dx) / dy * (y - y0)) + x0;
      }
      dab(x, y);
    }
  }
  target.Changed();
}
