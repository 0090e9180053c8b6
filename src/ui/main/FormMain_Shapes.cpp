// The main window's own drawing-tool routines: finishing a drawn shape (rasterised through the
// shape engine, stroked with the brush along the shape's real outline, mixed into the picture by
// its grey or turned into a selection), the crop drag's read-outs, the deform brush, the object
// stamp with its six effects, and keeping the pointer on the display for the multi-click tools.
#include <QComboBox>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "CheckCombo.h"
#include "FormMain_Display.h"
#include "FormMain_SelectionMask.h"
#include "FormMain_Zarvo.h"
#include "FormTools.h"
#include "Slider.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_DrawingEngine.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"

namespace {

// Finishes drawn shapes and performs single steps of the crop, deform and object stamp tools,
// reading their settings from the tools window by control name. For a shape, Shape_Finish has
// Shape_Rasterise draw it into the shared DrawingEngine, lets Shape_StrokeWithBrush add a brush
// outline if asked, then sends the grey result to Shape_ToSelection or Shape_ApplyToPicture and
// finalizes the engine last. In that grey, 0 is full coverage and 255 none. The step methods
// change the display buffer or the read-outs using the shared mouse points and Stroke_ state, and
// the deform and stamp steps take their starting values when Stroke_FirstStep is set.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Looks the control up by object name and falls back to Default if the window, the control or a
// readable value is missing. A combo box yields its index, which is -1 with no choice, so callers
// limit the result where that matters.
int32_t ToolValue(QWidget* Tools, const char* Name, int32_t Default) {
  QObject* o = Tools ? Tools->findChild<QObject*>(QString::fromLatin1(Name)) : nullptr;
  if (!o) return Default;
  if (auto* s = qobject_cast<TLSlider*>(o)) return s->SliderPos();
  if (auto* c = qobject_cast<QComboBox*>(o)) return c->currentIndex();
  // Other controls are read through their Qt property, which lets spin boxes work without naming
  // their class here.
  const QVariant v = o->property("value");
  return v.isValid() ? v.toInt() : Default;
}

// Reads the checked property by name, so it works for any control that has one; otherwise the
// caller's default stands.
bool ToolChecked(QWidget* Tools, const char* Name, bool Default) {
  QObject* o = Tools ? Tools->findChild<QObject*>(QString::fromLatin1(Name)) : nullptr;
  const QVariant v = o ? o->property("checked") : QVariant();
  return v.isValid() ? v.toBool() : Default;
}

// Selection tools and drawing tools of the same form share one engine mode. When Known comes back
// false, the returned dm_Line is just a filler and must not be used.
TZarvoDrawingEngine_Mode ShapeMode(tzarvo_toolmode m, bool& Known) {
  Known = true;
  switch (m) {
    case tmSelectbyLasso: return dm_lasso;
    case tmSelectbyPolygon: return dm_Polygon;
    case tmGeomSelectPencil: case tmPencil: return dm_Pencil;
    case tmGeomSelectLine: case tmLine: return dm_Line;
    case tmGeomSelectArrow: case tmArrow: return dm_Arrow;
    case tmGeomSelectEllipse: case tmEllipse: return dm_Ellipse;
    case tmGeomSelectRect: case tmRect: return dm_Rect;
    case tmGeomSelectRoundRect: case tmRoundRect: return dm_RoundRect;
    case tmGeomSelectRegularPolygon: case tmRegularPolygon: return dm_RegularPolygon;
    case tmGeomSelectBezier: case tmBezier: return dm_Bezier;
    default: Known = false; return dm_Line;
  }
}

// The edit modes whose result is mixed with the picture by the opacity as well as by the shape.
bool MixesByOpacity(tzarvo_editmode e) {
  // The range test relies on the modes from emSharpen to emEmbossRight standing together in the
  // enumeration; a mode inserted between them joins this group.
  return e == emTexture || (e >= emSharpen && e <= emEmbossRight) || e == emLocalGradient || e == emGlobalGradient;
}

}  // namespace

// ------------------------------------------------------------------ the pointer

void TFormMain_Zarvo::Tool_ClipCursorToDisplay() {
  // Wayland lets no program move or confine the pointer.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  // With the mouse grabbed, the display widget keeps receiving mouse events even when the pointer
  // is over another widget. Shape_Finish begins with Env_ReleaseCursor to end the confinement.
  if (Image1) Image1->grabMouse();
  Env_ConfineCursor();
}

// ------------------------------------------------------------------ drawn shapes

void TFormMain_Zarvo::Tool_FinishDrawing() { Shape_Finish(); }

bool TFormMain_Zarvo::Shape_Rasterise(TRect& Bounds, bool AntiAlias, int32_t& PenWidth) {
  bool known = false;
  const tzarvo_toolmode m = CurToolMode();
  const TZarvoDrawingEngine_Mode mode = ShapeMode(m, known);
  if (!known || !DrawingEngine) return false;
  QWidget* tools = ToolsWindow();
  // The selection tools come first in tzarvo_toolmode, up to tmGeomSelectBezier. Shape_Finish
  // makes the same comparison, so the order of that enumeration matters in both places.
  const bool selection = m <= tmGeomSelectBezier;
  // Missing or too small settings are raised to usable ones: a pen of at least one pixel and a
  // polygon of at least three sides.
  PenWidth = std::max(1, ToolValue(tools, "UpDown_pensize", 1));
  const int32_t sides = std::max(3, ToolValue(tools, "UpDown_Sides", 3));
  // A selection is the shape's area; a drawn shape is filled when asked (arrows always).
  const bool lineLike = mode == dm_Line || mode == dm_Pencil || mode == dm_Bezier;
  const bool filled = selection || mode == dm_Arrow || ToolChecked(tools, "CheckBox_TabDrawing_Filled", true);
  const bool useBrush = !selection && ToolChecked(tools, "CheckBox_TabDrawing_UseBrush", false);
  const int32_t w = CurOutput->Back_BMP()->Width(), h = CurOutput->Back_BMP()->Height();
  // The brush stroke is ours (along the shape's outline), so the engine only draws the shape.
  DrawingEngine->InitDrawing(w, h, mode, useBrush ? 1 : PenWidth, filled && !lineLike ? bsSolid : bsClear, false, false,
                             AntiAlias, sides);
  if (useBrush) {
    // The outline comes from the brush: a one-pixel white pen leaves only the filling.
    TPen* pen = DrawingEngine->DrawBMP()->Canvas()->Pen();
    pen->SetColor(clWhite);
    pen->SetWidth(1);
  }
  // These forms are built from the recorded points of the stroke; the others need no more than the
  // two ends of the drag.
  if (mode == dm_lasso || mode == dm_Polygon || mode == dm_Pencil || mode == dm_Bezier) {
    for (const TPoint& p : Stroke_DrawnPoints) DrawingEngine->AddPoint(p);
    // A pencil stroke that recorded one point gets the release point as its second, so that there
    // is a segment to draw.
    if (mode == dm_Pencil && Stroke_DrawnPoints.size() == 1) DrawingEngine->AddPoint(Mouse_UpPoint);
  } else {
    DrawingEngine->AddPoint(Mouse_DownPoint);
    DrawingEngine->AddPoint(Mouse_CurPoint);
  }
  const TRect wa = WorkArea;
  DrawingEngine->CreateDrawing(wa);
  // The bounds narrow from the work area to the shape.
  const TRect g = DrawingEngine->GDIRect();
  Bounds = TRect{std::max(wa.Left, std::min(g.Left, g.Right)), std::max(wa.Top, std::min(g.Top, g.Bottom)),
                 std::min(wa.Right - 1, std::max(g.Left, g.Right)), std::min(wa.Bottom - 1, std::max(g.Top, g.Bottom))};
  return true;
}

// Rebuilds the outline as one or more polylines and stamps the brush along them onto the engine's
// bitmap. It must run after Shape_Rasterise, which supplies the points and the drawing, and before
// FinalizeDrawing.
void TFormMain_Zarvo::Shape_StrokeWithBrush(bool /*AntiAlias*/) {
  if (!DrawingEngine || !DrawingEngine->DrawBMP() || !CurrentBrush) return;
  bool known = false;
  const TZarvoDrawingEngine_Mode mode = ShapeMode(CurToolMode(), known);
  if (!known) return;
  const std::vector<TPoint>& pts = DrawingEngine->Points();
  const std::vector<TPoint>& calc = DrawingEngine->CalcPoints();
  if (pts.empty()) return;
  TBitmap& target = *DrawingEngine->DrawBMP();
  Tmypix pix;
  std::vector<std::vector<TPoint>> paths;
  // A single point serves as both ends, so the two-point forms shrink to one spot instead of
  // reading past the list.
  const TPoint p0 = pts.front(), p1 = pts.size() > 1 ? pts[1] : pts.front();
  switch (mode) {
    case dm_lasso:
    case dm_Polygon: {
      // The outline is closed by repeating the first point at the end; without it the last side
      // would get no brush stroke.
      std::vector<TPoint> closed = pts;
      closed.push_back(pts.front());
      paths.push_back(std::move(closed));
      break;
    }
    case dm_Pencil: paths.push_back(pts); break;
    case dm_Line: paths.push_back({p0, p1}); break;
    case dm_Arrow: {
      // The shaft and the two head sides are separate paths. Joined into one, the brush would also
      // run along the connecting stretch.
      paths.push_back({p0, p1});
      std::array<TPoint, 3> head{};
      // The head's two sides from its tip (the vertex pointing away from the start).
      if (pix.GetArrowPoints(head, target, p0.X, p0.Y, p1.X, p1.Y)) {
        paths.push_back({head[1], head[0]});
        paths.push_back({head[2], head[0]});
      }
      break;
    }
    case dm_Ellipse: {
      const int32_t dx = std::abs(p1.X - p0.X), dy = std::abs(p1.Y - p0.Y);
      // The number of steps follows the size, with a minimum of 10 so that small ellipses stay
      // round. A 200 x 100 box gives 150 / 1.9, rounded to 79. The array holds one point more than
      // that count.
      const int32_t n = std::max(10, Rnd((dx / 2.0 + dy / 2.0) / 1.9));
      std::vector<TPoint> e(static_cast<size_t>(n) + 1);
      pix.Ellipsegetpoints(e, n, (p0.X + p1.X) / 2, (p0.Y + p1.Y) / 2, dx / 2, dy / 2, 0);
      paths.push_back(std::move(e));
      break;
    }
    case dm_Rect:
    case dm_RoundRect:
      paths.push_back({p0, TPoint{p1.X, p0.Y}, p1, TPoint{p0.X, p1.Y}, p0});
      break;
    case dm_RegularPolygon:
    case dm_Bezier: {
      // These forms use the points the engine calculated, not the dragged ones. The polygon's
      // corners need the first repeated to close it, while the Bezier curve stays open.
      std::vector<TPoint> v = calc;
      if (mode == dm_RegularPolygon && !v.empty()) v.push_back(v.front());
      paths.push_back(std::move(v));
      break;
    }
    default: break;
  }
  // One brush bitmap, and one pattern copy if used, serves all the paths; the pattern pointer
  // stays null when the brush has none.
  std::unique_ptr<TBitmap> brush = CurrentBrush->CreateBMP();
  std::unique_ptr<TBitmap> pattern;
  const bool usePattern = CurrentBrush->UsePattern() && CurrentBrush->Pattern();
  if (usePattern) {
    pattern = std::make_unique<TBitmap>();
    pattern->Assign(*CurrentBrush->Pattern());
  }
  for (const auto& path : paths)
    if (!path.empty())
      Drawing_StampAlongPolyline(path, CurrentBrush->Step(), CurrentBrush->Density_Fract(), *brush, usePattern,
                                 pattern.get(), target);
}

void TFormMain_Zarvo::Shape_ToSelection(const TBitmap& Shape) {
  // The mode is taken from the main window's box at the moment the shape ends. A missing box or an
  // index of -1 counts as 0, the first entry.
  const QComboBox* selMode = findChild<QComboBox*>(QStringLiteral("ComboBox_SelMode"));
  temp_grayscalemasktobmp(static_cast<tZarvo_SelectionMode>(selMode ? std::max(0, selMode->currentIndex()) : 0), Shape);
}

void TFormMain_Zarvo::Shape_ApplyToPicture(const TBitmap& Shape, const TRect& Bounds) {
  // Bounds are inclusive, so Right below Left means an empty area, as arises for a shape outside
  // the work area.
  if (!CurDisplay || Bounds.Right < Bounds.Left || Bounds.Bottom < Bounds.Top) return;
  TBitmap& db = *CurDisplay->DisplayBuffer();
  const int32_t o = std::clamp(std::abs(EditStrength), 0, 100);
  // An inactive or empty mask limits nothing, so the whole picture may then change.
  const bool masked = SelectionMask && SelectionMask->Active && SelectionMask->BMP() && !SelectionMask->BMP()->Empty();
  // Reads the red byte of a 24-bit pixel, the same channel temp_grayscalemasktobmp reads, so Shape
  // has to be 24-bit.
  auto grey = [&](int32_t x, int32_t y) { return static_cast<const uint8_t*>(Shape.ScanLine(y))[x * 3 + 2]; };
  // The area is cut to both bitmaps, because the loops below index the display buffer and the
  // shape with the same x and y.
  const int32_t x1 = std::max(0, Bounds.Left), y1 = std::max(0, Bounds.Top);
  const int32_t x2 = std::min({Bounds.Right, db.Width() - 1, Shape.Width() - 1});
  const int32_t y2 = std::min({Bounds.Bottom, db.Height() - 1, Shape.Height() - 1});
  if (x2 < x1 || y2 < y1) return;
  // The layer's own opacity: the shape makes it more opaque by its coverage times the opacity.
  const int32_t active = CurProject ? CurProject->activelayer() : 0;
  if (Stroke_EditAlpha && active > 0) {
    const TZarvo_Output_Img_Layer* L = CurOutput->Img_Layer(active);
    TBitmap layer;
    Layer_GetBitmap(false, active, layer);
    if (L && layer.PixelFormat() == pf32bit) {
      for (int32_t y = y1; y <= y2; ++y) {
        // The loop runs in picture coordinates, and subtracting the layer's position gives its
        // own. Parts of the shape beyond the layer are skipped.
        const int32_t ly = y - L->y();
        if (ly < 0 || ly >= layer.Height()) continue;
        auto* row = static_cast<uint8_t*>(layer.ScanLine(ly));
        for (int32_t x = x1; x <= x2; ++x) {
          const int32_t lx = x - L->x();
          if (lx < 0 || lx >= layer.Width() || (masked && !SelectionMask->Data(x, y))) continue;
          // In the layer's alpha byte a lower value is more opaque. Full coverage at 60 percent
          // gives h = 153 and caps the byte at 102; the minimum keeps a pixel that is already more
          // opaque from being made more transparent.
          const int32_t h = Rnd((255 - grey(x, y)) * o / 100.0);
          row[lx * 4 + 3] = static_cast<uint8_t>(std::min<int32_t>(row[lx * 4 + 3], 255 - h));
        }
      }
      // The changed copy has to be stored back before the built layer image is invalidated, so
      // that a rebuild picks up the new opacity.
      Layer_SetBitmap(active, layer, false);
      Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
    }
  }
  // The edit mode over the bounds, mixed back by the shape's grey (0: all of the result).
  TBitmap copy;
  // The edit mode works in place on the display buffer, so the untouched pixels must be copied
  // first; the mixing below needs both versions.
  copy.Assign(db);
  CurrentEditMode = CurEditMode();
  EditMode_ApplyToRect(db, x1, y1, y2 + 1, x2 + 1);
  const bool byOpacity = MixesByOpacity(CurrentEditMode);
  const int32_t bpp = db.PixelFormat() == pf32bit ? 4 : 3;
  for (int32_t y = y1; y <= y2; ++y) {
    auto* d = static_cast<uint8_t*>(db.ScanLine(y));
    const auto* c = static_cast<const uint8_t*>(copy.ScanLine(y));
    for (int32_t x = x1; x <= x2; ++x) {
      const double g = grey(x, y) / 255.0;
      // w is the share of the old picture. With mixing by opacity, o = 40 and g = 0.5 give 0.6 +
      // 0.2 = 0.8, so a fifth of the effect shows. Otherwise the shape's grey decides alone, and
      // 0.5 mixes both equally.
      double w = byOpacity ? (100 - o) / 100.0 + g * o / 100.0 : g;
      // Outside the work area or the selection the picture stays.
      const bool outside = x < WorkArea.Left || x >= WorkArea.Right || y < WorkArea.Top || y >= WorkArea.Bottom ||
                           (masked && !SelectionMask->Data(x, y));
      // A share of 1 copies the old pixel back, which undoes whatever the edit mode did there.
      if (outside) w = 1;
      // Three channels are mixed; a fourth byte in a 32-bit buffer keeps what the edit mode left
      // in it.
      for (int32_t ch = 0; ch < 3; ++ch) {
        uint8_t& v = d[x * bpp + ch];
        v = static_cast<uint8_t>(std::clamp(Rnd(c[x * bpp + ch] * w + v * (1 - w)), 0, 255));
      }
    }
  }
  db.Changed();
}

void TFormMain_Zarvo::Shape_Finish() {
  // Comes before the tests, so the pointer is released even if there turns out to be nothing to
  // finish.
  Env_ReleaseCursor();
  if (!CurOutput || !CurDisplay || !DrawingEngine) return;
  bool known = false;
  const tzarvo_toolmode m = CurToolMode();
  ShapeMode(m, known);
  if (!known) return;
  QWidget* tools = ToolsWindow();
  const bool selection = m <= tmGeomSelectBezier;
  // Has to agree with the same test in Shape_Rasterise, which hides the engine's outline in the
  // expectation that the brush stroke follows here.
  const bool useBrush = !selection && ToolChecked(tools, "CheckBox_TabDrawing_UseBrush", false);
  const bool antialias = ToolChecked(tools, "CheckBox_TabDrawing_AAlias", true) && !useBrush;
  // A selection shape released where it was pressed selects nothing new (the polygon, the Bezier
  // and a lasso of more than one point always close a selection).
  const bool closes = m == tmSelectbyPolygon || m == tmGeomSelectBezier ||
                      (m == tmSelectbyLasso && Stroke_DrawnPoints.size() > 1);
  if (selection && !closes && Mouse_DownPoint == Mouse_CurPoint) return;
  TRect bounds{WorkArea.Left, WorkArea.Top, WorkArea.Right - 1, WorkArea.Bottom - 1};
  int32_t pen = 1;
  if (!Shape_Rasterise(bounds, antialias, pen)) return;
  if (useBrush) Shape_StrokeWithBrush(antialias);
  // The stroke reaches beyond the shape's points, so the bounds are widened before mixing or its
  // outer part would be lost. A brush size of 10 gives 21 and a pen of 3 gives 6, with 2 more
  // pixels on each side.
  const int32_t margin =
      useBrush ? Rnd(ToolValue(tools, "Slider_BrushSize", CurrentBrush ? CurrentBrush->Radius() : 10) * 2.1) : 2 * pen;
  bounds = TRect{std::max(WorkArea.Left, bounds.Left - margin - 2), std::max(WorkArea.Top, bounds.Top - margin - 2),
                 std::min(WorkArea.Right - 1, bounds.Right + margin + 2),
                 std::min(WorkArea.Bottom - 1, bounds.Bottom + margin + 2)};
  // This refers to the engine's own bitmap, not a copy, so FinalizeDrawing has to wait until the
  // shape has been used.
  const TBitmap& shape = *DrawingEngine->DrawBMP();
  if (selection)
    Shape_ToSelection(shape);
  else
    Shape_ApplyToPicture(shape, bounds);
  DrawingEngine->FinalizeDrawing();
}

// ------------------------------------------------------------------ crop read-outs

void TFormMain_Zarvo::Tool_StepCrop() {
  if (!FormTools || !CurOutput || !CurProject) return;
  const TPoint S = Mouse_DownPoint, C = Mouse_CurPoint, D = WorkArea_DragCorner;
  // The rectangle being dragged, inclusive: the grabbed edge or corner follows the pointer.
  int32_t l = WorkArea.Left, t = WorkArea.Top, r = WorkArea.Right - 1, b = WorkArea.Bottom - 1;
  switch (WorkArea_HitCode) {
    // The hit code tells which edges move. Code 0 spans a new rectangle between the press point
    // and the pointer; min and max keep it in order when the drag crosses over.
    case 0: l = std::min(S.X, C.X), t = std::min(S.Y, C.Y), r = std::max(S.X, C.X), b = std::max(S.Y, C.Y); break;
    // Edge drags change one axis and keep the work area's values on the other. Mouse_DownPoint
    // supplies the side that stays and the pointer the side that moves.
    case 1: case 2: t = std::min(S.Y, C.Y), b = std::max(S.Y, C.Y); break;
    case 3: case 4: l = std::min(S.X, C.X), r = std::max(S.X, C.X); break;
    case 9: case 10: case 11: case 12:
      // Corner drags take the moving corner from WorkArea_DragCorner, not from the pointer.
      l = std::min(S.X, D.X), t = std::min(S.Y, D.Y), r = std::max(S.X, D.X), b = std::max(S.Y, D.Y);
      break;
    // Shifts all four sides by the distance dragged, so the size is unchanged: from (100, 100) to
    // (130, 90) moves the area 30 right and 10 up.
    case 13: l += C.X - S.X, r += C.X - S.X, t += C.Y - S.Y, b += C.Y - S.Y; break;
    default: break;
  }
  // "L: ".."B: ", "Work Area = " w " x " h and " Margins: " against the project's last column and row.
  FormTools->Env_ShowWorkArea(l, t, r + 1, b + 1, CurProject->Proj_X2 + 1, CurProject->Proj_Y2 + 1);
}

// ------------------------------------------------------------------ deform

void TFormMain_Zarvo::Tool_StepDeform() {
  if (!CurDisplay || !Stroke_SourceBitmap) return;
  TBitmap& db = *CurDisplay->DisplayBuffer();
  // Source and target must be the same size, since the deformation reads the one and writes the
  // other at the same positions.
  if (Stroke_SourceBitmap->Width() != db.Width() || Stroke_SourceBitmap->Height() != db.Height()) return;
  QWidget* tools = ToolsWindow();
  const int32_t radius = std::max(1, ToolValue(tools, "Slider_TabDeform_Radius", 50));
  // The slider is read on the first step alone; after that the stored intensity carries the
  // build-up from step to step.
  if (Stroke_FirstStep) Stroke_DeformIntensity = ToolValue(tools, "Slider_TabDeform_Intensity", 4);
  // "Pinch", "Bulge", "Whirpool clockwise", "Whirpool anticlockwise".
  static const tbe_deformmode kModes[4] = {dmPinch, dmBulge, dmWhirlCW, dmWhirlACW};
  // The list position picks the mode, so the limits keep a missing choice or an extra entry inside
  // the table of four.
  const int32_t item = std::clamp(ToolValue(tools, "ComboBox3", 0), 0, 3);
  Tbitmapeditor be;
  be._deform(&db, Stroke_SourceBitmap.get(), TRect{WorkArea.Left, WorkArea.Top, WorkArea.Right - 1, WorkArea.Bottom - 1},
             Mouse_DownPoint, Mouse_CurPoint, Stroke_DeformIntensity, radius, kModes[item], 1);
  // Holding the button deforms more and more.
  Stroke_DeformIntensity += std::max(1, Rnd(radius * 4 / 240.0));
  db.Changed();
}

// ------------------------------------------------------------------ object stamp

void TFormMain_Zarvo::Tool_CaptureObjectStamp() {
  QWidget* tools = ToolsWindow();
  TObjectStampSettings& s = Stroke_Stamp;
  // Starts from fresh defaults so that nothing, such as the stamp counter, carries over from the
  // previous stroke.
  s = TObjectStampSettings{};
  s.SizePercent = ToolValue(tools, "Slider_ObjectStamp_Size", 100);
  s.Transparency = 100 - ToolValue(tools, "Slider_ObjectStamp_Opacity", 100);
  s.Variation = ToolValue(tools, "Slider_ObjectStamp_Variation", 0);
  // How much the gradual modes change per stamp. A variation of 50 gives 1.0 * 0.1 * 50 = 5, so
  // the full amount is reached at the tenth stamp; at 0 the minimum of 1 applies.
  s.Increment = std::max(1, Rnd((1.5 - s.Variation / 100.0) * 0.1 * s.Variation));
  s.ColorStamp = ToolChecked(tools, "CheckBox_ObjectStamp_ColorStamp", false);
  s.RandomObjects = ToolChecked(tools, "CheckBox_ObjectStamp_Random", false);
  s.FXMode = std::max(0, ToolValue(tools, "CB_ObjectStamp_FXMode", 0));
  if (auto* fx = tools ? tools->findChild<TCheckedComboBox*>(QStringLiteral("CheckedCombo_ObjectsFX")) : nullptr)
    for (int32_t i = 0; i < 6; ++i) s.FX[static_cast<size_t>(i)] = fx->GetChecked(i);
}

void TFormMain_Zarvo::Tool_StepObjectStamp() {
  if (!CurDisplay || !ObjectContainer || ObjectContainer->IsEmpty(-1)) return;
  // The settings are held for the whole stroke, so changing a control midway has no effect until
  // the next one.
  if (Stroke_FirstStep) Tool_CaptureObjectStamp();
  TObjectStampSettings& s = Stroke_Stamp;
  // Raised before it is used, so the first stamp of a gradual mode already varies by one
  // increment.
  ++s.Counter;
  // The object: a random one of the container, or the current one.
  int32_t idx = -1;
  if (s.RandomObjects && ObjectContainer->ItemsCount() > 0)
    idx = Rnd(RandomReal() * (ObjectContainer->ItemsCount() - 1));
  const TZarvoObject obj = ObjectContainer->GetObject(idx, true);
  if (!obj.Bmp || obj.Bmp->Empty()) return;
  TBitmap stamp;
  // All the effects below alter the bitmap, so they work on a copy and the container's object
  // stays as it is.
  stamp.Assign(*obj.Bmp);
  if (stamp.PixelFormat() != pf32bit) Bitmap_AddAlpha(stamp, AlphaConst, 0, 0);
  // Amplitude and sign of the variation: random, or growing away from / towards the original.
  int32_t amplitude = s.Variation, sign = 1;
  if (s.FXMode == 0)
    sign = Random(2) == 0 ? 1 : -1;
  else
    amplitude = std::min(s.Variation, s.Counter * s.Increment), sign = s.FXMode == 1 ? -1 : 1;
  const int32_t f = sign * amplitude;
  const bool random = s.FXMode == 0;
  // In random mode the stamp's sign is shared by its effects, while the amount is drawn anew at
  // each call. The gradual modes return the same signed amount every time.
  auto value = [&](int32_t amp) { return random ? sign * Random(amp) : sign * amp; };
  Tbitmapeditor be;
  // Size.
  int32_t size = s.SizePercent;
  if (s.FX[3]) size += random ? value(amplitude) : f;
  size = std::max(1, size);
  if (size != 100)
    Bitmap_ResampleDual(stamp, std::max(1, Rnd(stamp.Width() * size / 100.0)), std::max(1, Rnd(stamp.Height() * size / 100.0)), 3);
  // Colour: the work colour, then hue, saturation and brightness shifts.
  const TRect whole{0, 0, stamp.Width() - 1, stamp.Height() - 1};
  if (s.ColorStamp) be._ApplyColor(&stamp, whole, PaintColor, 255, blmnormal);
  // The factor 1.8 stretches the 0 to 100 range of the variation to 0 to 180, as it does for the
  // rotation angle.
  const double dh = s.FX[0] ? (random ? sign * Random(static_cast<int32_t>(1.8 * amplitude)) : 1.8 * f) : 0;
  const double ds = s.FX[1] ? value(amplitude) / 100.0 : 0;
  const double dv = s.FX[2] ? value(amplitude) / 100.0 : 0;
  if (s.FX[0] || s.FX[1] || s.FX[2]) be._ChangeHVS(&stamp, whole, dh, ds, dv);
  // Opacity.
  int32_t t = s.Transparency;
  // The variation applies to opacity, so it is subtracted from the transparency: 20 with a change
  // of +15 becomes 5. The limits then hold it within 0 to 100.
  if (s.FX[4]) t -= random ? value(amplitude) : f;
  t = std::clamp(t, 0, 100);
  // Rotation about the centre, the uncovered corners mid grey and fully transparent.
  if (s.FX[5]) {
    const double angle = 1.8 * (random ? value(amplitude) : f);
    if (angle != 0)
      be._Rotate(&stamp, angle, true, TPoint{stamp.Width() / 2, stamp.Height() / 2}, TbeBGRAbytearray{127, 127, 127, 255});
  }
  TBitmap& db = *CurDisplay->DisplayBuffer();
  const TPoint c = Mouse_CurPoint;
  // Computed from the finished stamp, so its centre lies at the pointer whatever size it ended up
  // with. A stamp 80 wide at x = 200 starts at 160.
  const int32_t left = c.X - Rnd(stamp.Width() / 2.0), top = c.Y - Rnd(stamp.Height() / 2.0);
  Bitmap_BlendInRect(db, stamp, TRect{0, 0, db.Width() - 1, db.Height() - 1}, t, left, top, 0, false);
  // Outside the selection or the work area the clean copy comes back.
  if (Stroke_SourceBitmap && Stroke_SourceBitmap->Width() == db.Width() && Stroke_SourceBitmap->Height() == db.Height()) {
    const bool masked = SelectionMask && SelectionMask->Active && SelectionMask->BMP() && !SelectionMask->BMP()->Empty();
    const int32_t bpp = db.PixelFormat() == pf32bit ? 4 : 3;
    // Just the rows and columns covered by the stamp can have changed, so the loops are limited to
    // them and to the buffer.
    for (int32_t y = std::max(0, top); y < std::min(db.Height(), top + stamp.Height()); ++y) {
      auto* d = static_cast<uint8_t*>(db.ScanLine(y));
      const auto* o = static_cast<const uint8_t*>(Stroke_SourceBitmap->ScanLine(y));
      for (int32_t x = std::max(0, left); x < std::min(db.Width(), left + stamp.Width()); ++x) {
        const bool inside = x >= WorkArea.Left && x < WorkArea.Right && y >= WorkArea.Top && y < WorkArea.Bottom &&
                            (!masked || SelectionMask->Data(x, y));
        if (!inside) std::copy_n(o + x * bpp, bpp, d + x * bpp);
      }
    }
  }
  db.Changed();
}
