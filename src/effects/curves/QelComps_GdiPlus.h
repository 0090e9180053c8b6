// Anti-aliased lines, paths and shapes with per-shape alpha on an ordinary bitmap canvas, for the
// curves drawing. A thin layer over QPainter working directly on the bitmap's memory: nothing is
// loaded at run time, so it is always available for 24- and 32-bit bitmaps (other formats, and a
// canvas without a bitmap, draw nothing while still accepting property changes).
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Graphics.h"

enum TGdiPlusCanvasPenLineJoin : uint8_t { pxljMiter, pxljBevel, pxljRound, pxljMiterClipped };
enum TGdiPlusCanvasSmoothingMode : uint8_t {
  pxsmInvalid, pxsmDefault, pxsmBestPerformance, pxsmBestRenderingQuality, pxsmNone, pxsmAntialias
};

struct TGdiPlusCanvasFloatPoint {
  double X = 0;
  double Y = 0;
};
using TGdiPlusCanvasFloatPointArray = std::vector<TGdiPlusCanvasFloatPoint>;

// Colour and alpha as one ARGB value (alpha forced to 0 for the clear styles by the callers).
uint32_t GdiPlus_ARGB(TColor Color, uint8_t Alpha);

class TGdiPlusPen : public TObject {
public:
  explicit TGdiPlusPen(const TPen& thePen);
  float Width() const { return fpenwidth; }
  void SetWidth(float Value) { fpenwidth = Value; }
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  uint8_t Alpha() const { return fAlpha; }
  void SetAlpha(uint8_t Value) { fAlpha = Value; }
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle Value) { fStyle = Value; }
  TGdiPlusCanvasPenLineJoin LineJoin() const { return fLineJoin; }
  void SetLineJoin(TGdiPlusCanvasPenLineJoin Value) { fLineJoin = Value; }
  // What the painter strokes with: psClear keeps width and colour but draws with alpha 0.
  QPen QtPen() const;

private:
  TColor fColor;
  uint8_t fAlpha = 255;
  float fpenwidth;
  TPenStyle fStyle;
  TGdiPlusCanvasPenLineJoin fLineJoin = pxljRound;
};

class TGdiPlusBrush : public TObject {
public:
  explicit TGdiPlusBrush(const TBrush& Brush);
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  TColor BackColor() const { return fBackColor; }
  void SetBackColor(TColor Value) { fBackColor = Value; }
  uint8_t Alpha() const { return fAlpha; }
  void SetAlpha(uint8_t Value) { fAlpha = Value; }
  uint8_t BackAlpha() const { return fBackAlpha; }
  void SetBackAlpha(uint8_t Value) { fBackAlpha = Value; }
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle Value) { fStyle = Value; }
  // A hatch brush fills its background (back colour and alpha) first, then the hatch.
  bool IsHatch() const { return fStyle >= bsHorizontal; }
  QBrush QtBrush() const;
  QBrush QtBackBrush() const;

private:
  TColor fColor;
  uint8_t fAlpha = 255;
  TColor fBackColor = 0;
  uint8_t fBackAlpha = 0;
  TBrushStyle fStyle;
};

class TGdiPlusCanvas : public TObject {
public:
  // Pen and brush from the canvas's; Smoothing true gives pxsmAntialias, false pxsmBestPerformance.
  TGdiPlusCanvas(TCanvas* Canvas, bool Smoothing);
  ~TGdiPlusCanvas() override;
  TGdiPlusCanvas(const TGdiPlusCanvas&) = delete;
  TGdiPlusCanvas& operator=(const TGdiPlusCanvas&) = delete;

  bool Available() const { return fPainter != nullptr; }
  TGdiPlusCanvasSmoothingMode SmoothingMode() const { return FSmoothingMode; }
  void SetSmoothingMode(TGdiPlusCanvasSmoothingMode Value);
  TGdiPlusCanvasFloatPoint PenPos() const { return FPenPos; }
  void SetPenPos(TGdiPlusCanvasFloatPoint Value) { FPenPos = Value; }
  TGdiPlusPen* Pen() { return fPen.get(); }
  TGdiPlusBrush* Brush() { return fBrush.get(); }

  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void DrawLine(double X1, double Y1, double X2, double Y2);
  void DrawLinesPath(const TGdiPlusCanvasFloatPointArray& thePoints);
  // Fills (left, top, right - left - 1, bottom - top - 1).
  void FillRect(const TRect& Rect);
  // Fill, then outline, of the shape at (X1, Y1) sized (X2 - X1 - 1, Y2 - Y1 - 1).
  void Rectangle(double X1, double Y1, double X2, double Y2);
  void Ellipse(double X1, double Y1, double X2, double Y2);
  void RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void Polygon(const TGdiPlusCanvasFloatPointArray& points);
  void Polyline(const TGdiPlusCanvasFloatPointArray& points);
  // Prepended to the world transform, as the library did.
  void RotateWorld(double Angle);
  void TranslateWorld(double dx, double dy);
  void ResetWorld();

private:
  void Fill(const QPainterPath& Path);
  void Stroke(const QPainterPath& Path);
  TCanvas* FCanvas;
  TGdiPlusCanvasSmoothingMode FSmoothingMode = pxsmInvalid;
  std::unique_ptr<TGdiPlusPen> fPen;
  std::unique_ptr<TGdiPlusBrush> fBrush;
  TGdiPlusCanvasFloatPoint FPenPos;
  QImage fImage;  // over the bitmap's own memory
  std::vector<uint8_t> fFourthBytes;
  std::unique_ptr<QPainter> fPainter;
};
