// The shape drawing engine: the Bezier flattening the drawing tools use (Bezier_GetPoints), and an
// engine that renders one shape of a drawing mode (line, arrow, rectangles, ellipse, regular
// polygon, freehand pencil, polygon, Bezier, lasso) into a 24-bit drawing bitmap or an inverted
// preview bitmap, optionally stroked with the current brush. DrawingEngine lives from
// DrawingEngine_Create to DrawingEngine_Free.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

using TMyBezierPointArray = std::vector<TPoint>;

// Points is filled with the cubic Bezier curve of P0..P3 as a polyline whose consecutive points
// lie less than n pixels apart (n 0 counts as 1): P0, the curve's points rounded, then P3.
void Bezier_GetPoints(TMyBezierPointArray& Points, TPoint P0, TPoint P1, TPoint P2, TPoint P3, int32_t n);

enum TZarvoDrawingEngine_Mode : uint8_t {
  dm_Line, dm_Arrow, dm_Rect, dm_RoundRect, dm_Ellipse, dm_RegularPolygon, dm_Pencil, dm_Polygon, dm_Bezier,
  dm_lasso, dm_Paint
};

// The corner ellipse of a rounded rectangle from p0 to p1: a third of its width and height.
TPoint DrawingEngine_RoundRectCorner(TPoint p0, TPoint p1);

class TZarvoDrawingEngine : public TObject {
public:
  TZarvoDrawingEngine() = default;
  ~TZarvoDrawingEngine() override;
  TZarvoDrawingEngine(const TZarvoDrawingEngine&) = delete;
  TZarvoDrawingEngine& operator=(const TZarvoDrawingEngine&) = delete;

  void AddPoint(TPoint thePoint) { fPoints.push_back(thePoint); }
  // Replaces point idx (an index outside the list is ignored).
  void SetPoint(int32_t idx, TPoint thePoint);
  // These three do nothing.
  void ClearPoints() {}
  void RemovePoint(int32_t /*idx*/, TPoint /*thePoint*/) {}
  void RenderToBMP(TBitmap* /*Bmp*/) {}

  // Prepares a white 24-bit drawing bitmap of that size with a black brush of the given style and
  // a copying pen of the pen size (1 when the points are stroked with the brush).
  void InitDrawing(int32_t TheWidth, int32_t TheHeight, TZarvoDrawingEngine_Mode TheMode, int32_t ThePenSize,
                   TBrushStyle TheBrushStyle, bool bUseBrush, bool bUseBrushPrattern, bool bAntialias,
                   int32_t ThePolygonSides);
  // The same for the preview bitmap, without pattern or anti-aliasing, the pen inverting.
  void InitPreview(int32_t TheWidth, int32_t TheHeight, TZarvoDrawingEngine_Mode TheMode, int32_t ThePenSize,
                   TBrushStyle TheBrushStyle, bool bUseBrush, int32_t ThePolygonSides);
  void FinalizeDrawing();
  void FinalizePreview();
  // Renders the shape into the preview bitmap and gives theBMP a copy of it. Without InitPreview:
  // EAssertionFailed naming this unit.
  void DoPreview(TBitmap& theBMP);
  // Renders the shape into the drawing bitmap within EditRect, then its brush stroke when asked.
  // Without InitDrawing: EAssertionFailed naming this unit.
  void CreateDrawing(const TRect& EditRect);

  const std::vector<TPoint>& Points() const { return fPoints; }
  const std::vector<TPoint>& CalcPoints() const { return fCalcPoints; }
  TBitmap* DrawBMP() const { return fDrawBMP.get(); }
  TBitmap* PreviewBMP() const { return fPreviewBMP.get(); }
  const TRect& GDIRect() const { return fGDIRect; }
  bool Drawing_Initialized() const { return fDrawing_Initialized; }
  bool Preview_Initialized() const { return fPreview_Initialized; }

private:
  void Init(std::unique_ptr<TBitmap>& Bmp, int32_t TheWidth, int32_t TheHeight, TZarvoDrawingEngine_Mode TheMode,
            int32_t ThePenSize, TBrushStyle TheBrushStyle, bool bUseBrush, int32_t ThePolygonSides, TPenMode PenMode);
  void CalcPointsByMode();
  void CalcRegularPolygon();
  void CalcBezier();
  void CalcGDIRect();
  void RenderShape(TBitmap& Bmp, const TRect& R);
  void RenderBrushStroke(TBitmap& Bmp, const TRect& R);

  std::vector<TPoint> fPoints;
  std::vector<TPoint> fCalcPoints;
  std::unique_ptr<TBitmap> fDrawBMP;
  std::unique_ptr<TBitmap> fPreviewBMP;
  int32_t fWidth = 0, fHeight = 0;
  TZarvoDrawingEngine_Mode fMode = dm_Line;
  TBrushStyle fStyle = bsSolid;
  int32_t fPenSize = 1;
  bool fUseBrush = false;
  bool fUseBrushPattern = false;
  bool fAntialias = false;
  TRect fGDIRect;
  int32_t fPolygonSides = 3;
  bool fDrawing_Initialized = false;
  bool fPreview_Initialized = false;
};

extern TZarvoDrawingEngine* DrawingEngine;
void DrawingEngine_Create();
void DrawingEngine_Free();
