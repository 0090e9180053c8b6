// RedrawGraph: frame, histogram, grid, curves, points and axis labels into the off-screen 24-bit
// bitmap. Everything up to the labels is drawn with level 0 at the top and the bitmap is turned
// upside down afterwards, so level 0 ends at the bottom.
#include <algorithm>
#include <cmath>

#include "QelComps_GdiPlus.h"
#include "QelComps_RGBCurves.h"

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
// Curves, points and grid steps share this rounding so that they meet on the same pixels.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

constexpr TColor kHistBlue = 0xFF0000, kHistGreen = 0x008000, kHistRed = 0x0000FF, kHistGray = 0x000000;

// Swaps rows in pairs from the outside in through a one-row buffer. With a height of 5, rows 0 and
// 4 and rows 1 and 3 change places and row 2 stays.
void FlipRows(TBitmap& b) {
  const int32_t rb = b.RowBytes();
  std::vector<uint8_t> tmp(static_cast<size_t>(rb));
  for (int32_t y = 0; y < b.Height() / 2; ++y) {
    auto* a = static_cast<uint8_t*>(b.ScanLine(y));
    auto* c = static_cast<uint8_t*>(b.ScanLine(b.Height() - 1 - y));
    std::copy(a, a + rb, tmp.data());
    std::copy(c, c + rb, a);
    std::copy(tmp.begin(), tmp.end(), c);
  }
}

}  // namespace

// With complementary curves on, each channel takes the colour opposite to it, so cmRed is drawn in
// the cyan setting. The default branch serves cmAll, the master curve.
TColor TRGBCurves_Model::CurveColor(TRGBCurves_RGBmode Mode) const {
  const TRGBCurves_Layout& l = *fLayout;
  switch (Mode) {
    case cmRed: return fComplementaryCurves ? l.CurveColor_Cyan() : l.CurveColor_Red();
    case cmGreen: return fComplementaryCurves ? l.CurveColor_Magenta() : l.CurveColor_Green();
    case cmBlue: return fComplementaryCurves ? l.CurveColor_Yellow() : l.CurveColor_Blue();
    default: return fComplementaryCurves ? l.CurveColor_Ink() : l.CurveColor_Lum();
  }
}

TColor TRGBCurves_Model::PointColor(TRGBCurves_RGBmode Mode) const {
  const TRGBCurves_Layout& l = *fLayout;
  switch (Mode) {
    case cmRed: return fComplementaryCurves ? l.PointColor_Cyan() : l.PointColor_Red();
    case cmGreen: return fComplementaryCurves ? l.PointColor_Magenta() : l.PointColor_Green();
    case cmBlue: return fComplementaryCurves ? l.PointColor_Yellow() : l.PointColor_Blue();
    default: return fComplementaryCurves ? l.PointColor_Ink() : l.PointColor_Lum();
  }
}

// One line with the given pen: through a fresh drawing canvas (pixel centres on whole numbers,
// as the drawing library had them) or straight on the bitmap canvas.
void TRGBCurves_Model::DrawLine(TColor Color, int32_t Size, TPenStyle Style, double X1, double Y1, double X2, double Y2) {
  TCanvas* c = fGraphBitmap->Canvas();
  c->Pen()->SetColor(Color);
  c->Pen()->SetWidth(Size);
  c->Pen()->SetStyle(Style);
  // Only this branch keeps fractions of a pixel and applies the line opacity; the other rounds the
  // ends to whole pixels.
  if (fbUseGDIPlus) {
    TGdiPlusCanvas g(c, true);
    g.SetSmoothingMode(pxsmBestRenderingQuality);
    g.Pen()->SetAlpha(fLayout->LineOpacity());
    g.DrawLine(X1 + 0.5, Y1 + 0.5, X2 + 0.5, Y2 + 0.5);
  } else {
    c->MoveTo(RoundEven(X1), RoundEven(Y1));
    c->LineTo(RoundEven(X2), RoundEven(Y2));
  }
}

// Computes the layout, gaps and ratios, then paints from back to front. The drawing methods read
// these fields instead of computing their own, so they must not be called before the fields are
// set here.
void TRGBCurves_Model::RedrawGraph() {
  if (fWidth == 0 || fHeight == 0) return;
  const int32_t W = fWidth, H = fHeight;
  fLayout->Recalc(W, H);
  const int32_t gw = fLayout->GraphWidth(), gh = fLayout->GraphHeight();
  // The graph is centred and an odd remainder is cut off: W = 300 with gw = 255 gives a gap of 22.
  fxgap = (W - gw) / 2;
  fygap = (H - gh) / 2;
  // Pixels per level: a graph 510 wide gives 2.0, so level 128 lies 256 pixels right of fxgap.
  fxratio = static_cast<float>(gw / 255.0);
  fyratio = static_cast<float>(gh / 255.0);

  // Three bytes per pixel are assumed by the blending loop in DrawHistogram, so this format and
  // that loop must change together.
  fGraphBitmap->SetPixelFormat(pf24bit);
  fGraphBitmap->SetSize(W, H);
  TCanvas* c = fGraphBitmap->Canvas();
  c->AntiAlias = false;
  c->Pen()->SetMode(pmCopy);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(fLayout->GraphBackColor());
  c->FillRect(TRect{0, 0, W, H});

  // Frame: its lines lie on the graph's first and last pixel columns and rows.
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(fLayout->GridLineSize());
  c->Pen()->SetColor(fLayout->GraphBorderColor());
  // The right and bottom bounds are exclusive, hence the + 1 that puts the far lines on fxgap + gw
  // and fygap + gh.
  c->Rectangle(fxgap, fygap, fxgap + gw + 1, fygap + gh + 1);

  if (fShowHistogram && fHistogram->active) DrawHistogram();
  DrawGrid();
  switch (fCurveMode) {
    case cmBuildCurves:
      // Whatever is drawn second covers the first, so the order alone decides whether points or
      // curve lie on top.
      if (fLayout->DrawPointOverCurves()) {
        DrawEditedCurve();
        DrawPoints();
      } else {
        DrawPoints();
        DrawEditedCurve();
      }
      break;
    case cmFormulaCurves: DrawFormulaCurves(); break;
    case cmNoCurves: break;
  }
  FlipRows(*fGraphBitmap);
  // Text must wait until the rows are turned, or it would stand upside down.
  DrawLabels();
  fGraphBitmap->Changed();
}

// Draws each chosen channel as a shape standing on the level 0 row. In transparent mode the shapes
// go to a scratch bitmap first and are then mixed into the graph pixel by pixel.
void TRGBCurves_Model::DrawHistogram() {
  const TRGBCurves_Histogram& h = *fHistogram;
  const int32_t gw = fLayout->GraphWidth(), gh = fLayout->GraphHeight();
  // One peak serves all channels, even when a single one is shown, so the heights stay comparable
  // between channels.
  const double P = std::max({h.peakred, h.peakgreen, h.peakblue, h.peakgray});
  const bool logScale = HistogramScaleIsLog();
  auto bar = [&](uint32_t count) {
    // The inner limits keep log2 away from 0 and the divisor at 1 or more. With P = 1024 and gh =
    // 200, a count of 32 gives 5 * 200 / 10 = 100 pixels; the linear scale gives 6.25.
    if (logScale) return std::log2(std::max<double>(count, 1)) * gh / std::max(std::log2(std::max(P, 1.0)), 1.0);
    return P > 0 ? count * static_cast<double>(gh) / P : 0.0;
  };
  struct TChannel {
    const std::array<uint32_t, 256>* Counts;
    TColor Color;
    TRGBCurves_HistogramRGBMode Mode;
  };
  const TChannel channels[] = {{&h.Blues, kHistBlue, HmBlue}, {&h.Greens, kHistGreen, HmGreen},
                               {&h.Reds, kHistRed, HmRed}, {&h.Grays, kHistGray, HmGray}};
  const bool transparent = h.DisplayMode == HDmTransparent;
  std::unique_ptr<TBitmap> scratch;
  TBitmap* target = fGraphBitmap.get();
  if (transparent) {
    scratch = std::make_unique<TBitmap>();
    scratch->SetPixelFormat(pf24bit);
    scratch->SetSize(fWidth, fHeight);
    scratch->Canvas()->Brush()->SetColor(fColor);
    scratch->Canvas()->FillRect(TRect{0, 0, fWidth, fHeight});
    target = scratch.get();
  }
  TCanvas* c = target->Canvas();
  // Smoothing must stay off: the blending below recognises histogram pixels by their exact colour,
  // and softened edges would not match.
  c->AntiAlias = false;
  for (const TChannel& ch : channels) {
    if (h.RGBMode != HmAll && h.RGBMode != ch.Mode) continue;
    std::vector<TPoint> poly;
    // 256 levels, two base corners and the repeated first point make 259.
    poly.reserve(259);
    for (int32_t i = 0; i < 256; ++i)
      poly.push_back({fxgap + RoundEven(i * static_cast<double>(gw) / 255.0),
                      fygap + RoundEven(bar((*ch.Counts)[static_cast<size_t>(i)]))});
    // The two corners on the base row close the shape along level 0. An outline drawn with
    // Polyline follows them too.
    poly.push_back({fxgap + gw, fygap});
    poly.push_back({fxgap, fygap});
    poly.push_back(poly.front());
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetWidth(1);
    c->Pen()->SetColor(ch.Color);
    c->Brush()->SetColor(ch.Color);
    // When all channels are shown transparently, gray is the last one drawn; as a filled shape it
    // would replace the colours under it in the scratch bitmap.
    const bool outlineOnly =
        h.DisplayMode == HDmLines || (transparent && ch.Mode == HmGray && h.RGBMode == HmAll);
    if (outlineOnly) c->Polyline(poly);
    else c->Polygon(poly);
  }
  if (!transparent) return;
  for (int32_t y = 0; y < fHeight; ++y) {
    const auto* s = static_cast<const uint8_t*>(std::as_const(*scratch).ScanLine(y));
    auto* d = static_cast<uint8_t*>(fGraphBitmap->ScanLine(y));
    for (int32_t x = 0; x < fWidth; ++x, s += 3, d += 3) {
      // Pixels are stored blue, green, red, so the bytes are handed to RGB in reverse.
      const TColor sc = RGB(s[2], s[1], s[0]);
      if (sc != kHistBlue && sc != kHistGreen && sc != kHistRed && sc != kHistGray) continue;
      // The weights add up to 255, so the result stays within a byte. A histogram byte of 0 over a
      // background byte of 255 gives 255 * 190 / 255 = 190.
      for (int32_t k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((s[k] * 65 + d[k] * 190) / 255);
    }
  }
}

// Draws the inner grid lines and records in fXaxis and fYaxis where they meet the axes. DrawLabels
// places its texts from these points, so it must run after this.
void TRGBCurves_Model::DrawGrid() {
  const int32_t gw = fLayout->GraphWidth(), gh = fLayout->GraphHeight(), gls = fLayout->GridLineSize();
  // A step of at least 1 keeps the modulo below from dividing by zero on a very small graph.
  const int32_t stepX = std::max(1, RoundEven(fstep * static_cast<double>(fxratio)));
  const int32_t stepY = std::max(1, RoundEven(fstep * static_cast<double>(fyratio)));
  // Every entry starts at the far end of its axis. Index 4 keeps that place for the last label,
  // and so do inner entries for which no grid line is found.
  fXaxis.fill(TPoint{fxgap + gw, fygap});
  fYaxis.fill(TPoint{fxgap, fygap + gh});
  fXaxis[0] = {fxgap, fygap};
  fYaxis[0] = {fxgap, fygap};
  size_t nx = 1, ny = 1;
  // The range leaves out one line width at each side, so grid lines do not cover the frame.
  for (int32_t x = fxgap + gls; x <= fxgap + gw - gls; ++x) {
    if ((x - fxgap) % stepX != 0) continue;
    DrawLine(fLayout->GridColor(), gls, fLayout->GridPenStyle(), x, fygap, x, fygap + gh);
    // Only the first three lines are recorded. With gw = 510, fstep = 64 and a thin line, they lie
    // 128, 256 and 384 pixels from fxgap.
    if (nx < 4) fXaxis[nx++] = {x, fygap};
  }
  for (int32_t y = fygap + gls; y <= fygap + gh - gls; ++y) {
    if ((y - fygap) % stepY != 0) continue;
    DrawLine(fLayout->GridColor(), gls, fLayout->GridPenStyle(), fxgap, y, fxgap + gw, y);
    if (ny < 4) fYaxis[ny++] = {fxgap, y};
  }
  // Joins level 0 to level 255 on both axes, the line on which output equals input.
  if (fLayout->ShowMedianLine())
    DrawLine(fLayout->GridMedianLineColor(), fLayout->GridMedianLineSize(), fLayout->GridMedianLinePenStyle(), fxgap,
             fygap, fxgap + gw, fygap + gh);
}

// The sampled curve: a thinned anti-aliased path, or a polyline of rounded points.
void TRGBCurves_Model::DrawPath(TColor Color, const std::vector<TPoint>& Rounded,
                                const std::vector<std::pair<double, double>>& Samples) {
  TCanvas* c = fGraphBitmap->Canvas();
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(fLayout->LineSize());
  c->Pen()->SetColor(Color);
  c->Brush()->SetStyle(bsClear);
  if (!fbUseGDIPlus) {
    c->Polyline(Rounded);
    c->Brush()->SetStyle(bsSolid);
    fLastPathVertices = static_cast<int32_t>(Rounded.size());
    return;
  }
  // Keep only the samples where the slope turns, the edges of the graph and vertical runs.
  const double tolerance = (fWidth + fHeight) / 3500000.0;
  const double top = fygap + fLayout->GraphHeight() * 1.0, bottom = fygap;
  TGdiPlusCanvasFloatPointArray kept;
  auto slope = [](const TGdiPlusCanvasFloatPoint& a, const TGdiPlusCanvasFloatPoint& b) {
    return (b.Y - a.Y) / (b.X - a.X);
  };
  for (size_t i = 0; i < Samples.size(); ++i) {
    const TGdiPlusCanvasFloatPoint p{Samples[i].first, Samples[i].second};
    if (kept.size() < 2) {
      kept.push_back(p);
      continue;
    }
    const auto& last = kept.back();
    const auto& prev = kept[kept.size() - 2];
    const bool edge = std::abs(p.Y - bottom) < 1e-9 || std::abs(p.Y - top) < 1e-9;
    // The tests for equal X come before the slopes and keep them from dividing by zero. The slope
    // is measured from the last kept point, not the last sample, so a slow bend adds up until it
    // is kept.
    if (edge || p.X == last.X || prev.X == last.X || std::abs(slope(last, p) - slope(prev, last)) > tolerance)
      kept.push_back(p);
  }
  const TGdiPlusCanvasFloatPoint end{Samples.back().first, Samples.back().second};
  // The last sample may have been thinned out; without this the curve would stop short of level
  // 255 on the input axis.
  if (kept.back().X != end.X || kept.back().Y != end.Y) kept.push_back(end);
  for (auto& p : kept) {
    p.X += 0.5;
    p.Y += 0.5;
  }
  fLastPathVertices = static_cast<int32_t>(kept.size());
  TGdiPlusCanvas g(c, true);
  g.SetSmoothingMode(pxsmBestRenderingQuality);
  g.Pen()->SetAlpha(fLayout->LineOpacity());
  g.DrawLinesPath(kept);
  c->Brush()->SetStyle(bsSolid);
}

// Refreshes fCurveCoefs for the selected list along with drawing, and derives the fitting limits
// from the same table that is drawn.
void TRGBCurves_Model::DrawEditedCurve() {
  RGBCurves_SplineFromPointList(fCurveCoefs, *fpoints);
  const TRGBCurves_LUT t = SplineTable(*fpoints);
  fmaxfittingx = 255;
  fminfittingx = 0;
  bool maxFound = false;
  std::vector<TPoint> rounded;
  std::vector<std::pair<double, double>> samples;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t v = t[static_cast<size_t>(i)];
    // Takes the first input that reaches 255, while the test for 0 keeps the last one. A table
    // that is 0 up to 20 and 255 from 230 on gives 20 and 230; a curve reaching neither keeps 0
    // and 255.
    if (v == 255 && !maxFound) {
      fmaxfittingx = i;
      maxFound = true;
    }
    if (v == 0) fminfittingx = i;
    const double x = fxgap + i * static_cast<double>(fxratio), y = fygap + v * static_cast<double>(fyratio);
    samples.emplace_back(x, y);
    rounded.push_back({RoundEven(x), RoundEven(y)});
  }
  DrawPath(CurveColor(fRGBMode), rounded, samples);
}

void TRGBCurves_Model::DrawFormulaCurves() {
  struct TF {
    const TRGBCurves_FormulaCurve* F;
    TRGBCurves_RGBmode Mode;
    bool Shown;
  };
  const auto v = fChannelViewMode;
  // The master curve shows in the all and luminance views but not in the RGB view, which is
  // limited to the three colour channels.
  const TF curves[] = {
      {&fFormulaCurve_Lum, cmAll, v == fvmAll || v == fvmLum},
      {&fFormulaCurve_Red, cmRed, v == fvmAll || v == fvmRed || v == fvmRGB},
      {&fFormulaCurve_Green, cmGreen, v == fvmAll || v == fvmGreen || v == fvmRGB},
      {&fFormulaCurve_Blue, cmBlue, v == fvmAll || v == fvmBlue || v == fvmRGB},
  };
  for (const TF& f : curves) {
    // A channel with no formula set is skipped; calling an empty function would throw.
    if (!*f.F || !f.Shown) continue;
    std::vector<TPoint> rounded;
    std::vector<std::pair<double, double>> samples;
    for (int32_t i = 0; i < 256; ++i) {
      double val = (*f.F)(static_cast<float>(i));
      // NaN needs its own test because std::clamp would pass it on. Infinite results end at 0 or
      // 255.
      val = std::isnan(val) ? 0 : std::clamp(val, 0.0, 255.0);
      const double x = fxgap + i * static_cast<double>(fxratio), y = fygap + val * fyratio;
      samples.emplace_back(x, y);
      rounded.push_back({RoundEven(x), RoundEven(y)});
    }
    DrawPath(CurveColor(f.Mode), rounded, samples);
  }
}

// Draws the points of the selected list. Colours and sizes come from the layout, then from the
// point's own settings if it uses them, and the event is called last, just before drawing.
void TRGBCurves_Model::DrawPoints() {
  TCanvas* c = fGraphBitmap->Canvas();
  for (int32_t i = 0; i < fpoints->Count(); ++i) {
    const TRGBCurves_PointItem* item = fpoints->GetPointItem(i);
    TColor outline = PointColor(fRGBMode), fill = outline;
    uint32_t size = static_cast<uint32_t>(fLayout->PointSize()), line = static_cast<uint32_t>(fLayout->LineSize());
    if (item->UseCustomLayout()) {
      outline = item->CustomOutlineColor();
      fill = item->CustomFillColor();
      size = item->CustomPointSize();
      line = item->CustomLineSize();
    }
    TBrushStyle style = fLayout->PointFillStyle();
    const TRGBCurves_doublePoint p{item->X(), item->Y()};
    if (OnCustomDraw_Point) OnCustomDraw_Point(c, p, i, outline, fill, size, line, style);
    const int32_t cx = fxgap + RoundEven(p.x * fxratio), cy = fygap + RoundEven(p.y * fyratio);
    // The limit is applied while the value is unsigned, so a huge size cannot turn negative in the
    // cast: 4294967295 becomes 4096 and half is 2048. A size of 7 gives 3.
    const int32_t half = static_cast<int32_t>(std::min<uint32_t>(size, 4096) / 2);
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetColor(outline);
    c->Pen()->SetWidth(static_cast<int32_t>(std::min<uint32_t>(line, 64)));
    c->Brush()->SetColor(fill);
    c->Brush()->SetStyle(style);
    if (fbUseGDIPlus) {
      TGdiPlusCanvas g(c, true);
      g.SetSmoothingMode(pxsmBestRenderingQuality);
      g.Pen()->SetAlpha(fLayout->LineOpacity());
      g.Brush()->SetAlpha(fLayout->PointOpacity());
      g.Ellipse(cx - half, cy - half, cx + half, cy + half);
    } else {
      c->Ellipse(cx - half, cy - half, cx + half, cy + half);
    }
    c->Brush()->SetStyle(bsSolid);
  }
}

// Goes through the labels in order of priority and accepts one only if it clears all those
// accepted before. Labels not named in Priority stay hidden, and each index should appear once,
// since a repeated one would be tested against itself.
std::vector<bool> RGBCurves_LabelsApart(const std::vector<TRect>& Rects, const std::vector<size_t>& Priority) {
  std::vector<bool> drawn(Rects.size(), false);
  for (size_t i : Priority) {
    if (i >= Rects.size()) continue;
    const TRect& r = Rects[i];
    bool apart = true;
    // At least one pixel must lie between two rectangles on some side: a Right of 10 and a Left of
    // 11 are apart, a Left of 10 is not.
    for (size_t j = 0; j < Rects.size() && apart; ++j)
      if (drawn[j])
        apart = r.Right + 1 <= Rects[j].Left || Rects[j].Right + 1 <= r.Left || r.Bottom + 1 <= Rects[j].Top ||
                Rects[j].Bottom + 1 <= r.Top;
    drawn[i] = apart;
  }
  return drawn;
}

// Works on the turned bitmap. For each axis it collects all texts and rectangles first, because
// which labels fit is known only when all of them have been measured.
void TRGBCurves_Model::DrawLabels() {
  TCanvas* c = fGraphBitmap->Canvas();
  TFont font;
  font.Assign(ffont);
  c->Font()->Assign(font);
  c->Brush()->SetStyle(bsClear);
  int32_t maxW = c->TextWidth("255"), maxH = c->TextHeight("255");
  // The ends first, then the middle: a label that would lie over another is left out.
  std::vector<std::string> labels;
  std::vector<TRect> rects;
  for (int32_t i = 0; i < 5; ++i) {
    // The limit matters for the last label: with fstep = 64 the values are 0, 64, 128, 192 and 255
    // instead of 256.
    const int32_t value = std::min(i * fstep, 255);
    std::string label = std::to_string(value);
    if (OnCustomDraw_Labels_HorzAxis) {
      OnCustomDraw_Labels_HorzAxis(c, value, label, &font, maxW, maxH);
      // The font is taken over after the first call only, so the labels of this axis are measured
      // and drawn alike.
      if (i == 0) c->Font()->Assign(font);
    }
    const int32_t w = std::min(c->TextWidth(label), maxW);
    // Centres the text on its grid line. The turned graph ends at row fHeight - 1 - fygap, so the
    // labels start on the row right below it.
    const int32_t x = fXaxis[static_cast<size_t>(i)].X - w / 2, y = fHeight - fygap;
    labels.push_back(label);
    rects.push_back(TRect{x, y, x + c->TextWidth(label), y + c->TextHeight(label)});
  }
  std::vector<bool> shown = RGBCurves_LabelsApart(rects, {0, 4, 2, 1, 3});
  for (size_t i = 0; i < labels.size(); ++i)
    if (shown[i]) c->TextOut(rects[i].Left, rects[i].Top, labels[i]);
  if (fLayout->ShowVerticalCaptions()) {
    // Starts again from ffont, since the event for the horizontal axis may have left another font
    // on the canvas, and the widths are measured anew to match.
    c->Font()->Assign(ffont);
    font.Assign(ffont);
    maxW = c->TextWidth("255");
    maxH = c->TextHeight("255");
    labels.clear();
    rects.clear();
    // Level 0 is left out because the horizontal axis already labels that corner. The list index
    // is therefore i - 1, which the priority order below relies on.
    for (int32_t i = 1; i < 5; ++i) {
      const int32_t value = std::min(i * fstep, 255);
      std::string label = std::to_string(value);
      if (OnCustomDraw_Labels_VertAxis) {
        OnCustomDraw_Labels_VertAxis(c, value, label, &font, maxW, maxH);
        if (i == 1) c->Font()->Assign(font);
      }
      const int32_t w = std::min(c->TextWidth(label), maxW);
      // Mirrors the recorded row: with fHeight = 300, a grid line noted at row 20 now lies at row
      // 279.
      const int32_t y = fHeight - 1 - fYaxis[static_cast<size_t>(i)].Y;  // after the turn
      const int32_t x = fxgap - w - fLayout->GridLineSize() - 2;
      labels.push_back(label);
      rects.push_back(TRect{x, y - maxH / 2, x + c->TextWidth(label), y - maxH / 2 + c->TextHeight(label)});
    }
    // The top first ("255"), then the middle.
    shown = RGBCurves_LabelsApart(rects, {3, 1, 0, 2});
    for (size_t i = 0; i < labels.size(); ++i)
      if (shown[i]) c->TextOut(rects[i].Left, rects[i].Top, labels[i]);
  }
  c->Brush()->SetStyle(bsSolid);
}
