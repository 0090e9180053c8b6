/*
 * Turns the active image layer around its centre by dragging a grip. The pointer's direction from
 * the centre gives the angle; each drag step moves an exclusive-or outline to it, and the end of
 * the drag rebuilds the layer from the kept unrotated copy. Because the rebuild starts from that
 * copy, the angle is a total and not a step, and later drags of a pending rotation reuse the
 * position and size stored by the first.
 */
#include "Zarvo_Editor_Tool_RotateLayer_Types.h"

#include <cmath>
#include <numbers>

#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"


// Results lie between -Pi/2 and 3Pi/2 and grow clockwise on the screen, where y points down.
// Down-right gives b, up-right -b, down-left Pi - b and up-left Pi + b: a point 5 left and 5 above
// gives Pi + Pi/4. Straight above, and on the centre itself, the result is 3Pi/2.
double AngleOfPoint(TPoint p, TPoint c) {
  constexpr double Pi = std::numbers::pi;
  const double b = p.X == c.X ? Pi / 2 : std::atan2(std::fabs(double(p.Y - c.Y)), std::fabs(double(p.X - c.X)));
  if (p.X > c.X) return p.Y > c.Y ? b : -b;
  return p.Y > c.Y ? Pi - b : Pi + b;
}

// Keeps the distance of p from c and replaces its direction: (10, 0) around (0, 0) at Pi/2 becomes
// (0, 10).
TPoint PointAtAngle(TPoint p, TPoint c, double Beta) {
  const double d = std::hypot(double(p.X - c.X), double(p.Y - c.Y));
  return TPoint{static_cast<int32_t>(std::nearbyint(std::cos(Beta) * d + c.X)),
                static_cast<int32_t>(std::nearbyint(std::sin(Beta) * d + c.Y))};
}

namespace {

bool HasActiveImageLayer() { return CurProject && CurOutput && CurProject->activelayer() != 0; }

}  // namespace

TZarvo_EditingTool_RotateLayer::TZarvo_EditingTool_RotateLayer() { ResetRotation(); }

void TZarvo_EditingTool_RotateLayer::ResetRotation() {
  IsRotating = false;
  fRotate_Mode = rlOff;
  LayerAngle = 0;
  fAppliedAngle = 0;
}

TPoint TZarvo_EditingTool_RotateLayer::GetCenterPoint() const {
  const TZarvo_Output_Img_Layer* L =
      CurProject && CurOutput && CurProject->activelayer() > 0 ? CurProject->CurLayer_Img() : nullptr;
  return L ? TPoint{L->x() + L->w() / 2, L->y() + L->h() / 2} : TPoint{};
}

TPoint TZarvo_EditingTool_RotateLayer::GetRotateGripPoint() const {
  const TPoint c = GetCenterPoint();
  // Dividing by the zoom keeps the grip 80 screen pixels from the centre: at zoom 2 that is 40
  // picture pixels.
  const TPoint p{c.X + static_cast<int32_t>(std::nearbyint(80.0 / ZoomFactor)), c.Y};
  return PointAtAngle(p, c, LayerAngle);
}

TZarvo_RotateLayerMode TZarvo_EditingTool_RotateLayer::GetRotateLayerMode(int32_t x, int32_t y) const {
  if (!CurProject || !CurOutput || CurProject->numlayers() == 0 || CurProject->activelayer() == 0) return rlOff;
  return PointNearGrip(x, y, GetRotateGripPoint(), Tool_GripSizeInPicture(GetGripSize())) ? rlOn : rlOff;
}

void TZarvo_EditingTool_RotateLayer::GetRotateLayerCoords(double angle, TPoint& newPt1, TPoint& newPt2,
                                                          TPoint& newPt3, TPoint& newPt4) const {
  const TPoint c = GetCenterPoint();
  const int32_t L = LayerLeft_old, T = LayerTop_old, W = LayerOrigWidth, H = LayerOrigHeight;
  auto turn = [&](TPoint p) { return PointAtAngle(p, c, AngleOfPoint(p, c) + angle); };
  newPt1 = turn(TPoint{L, T});
  newPt2 = turn(TPoint{L + W - 1, T});
  newPt3 = turn(TPoint{L + W - 1, T + H - 1});
  newPt4 = turn(TPoint{L, T + H - 1});
}

void TZarvo_EditingTool_RotateLayer::DrawLAyerShapeAtAngle(double angle) {
  if (!CurOutput || CurOutput->Screen()->Empty()) return;
  TCanvas* cv = CurOutput->Screen()->Canvas();
  Canvas_SetupPen(*cv, pmXor, clGray);
  TPoint p[4];
  GetRotateLayerCoords(angle, p[0], p[1], p[2], p[3]);
  std::vector<TPoint> poly;
  // The fifth point repeats the first to close the outline.
  for (int32_t i = 0; i <= 4; ++i)
    poly.push_back(TPoint{PictureToScreenX_Round(p[i % 4].X), PictureToScreenY_Round(p[i % 4].Y)});
  cv->Polyline(poly);
  cv->Pen()->SetMode(pmCopy);
  fDrawnAngle = angle;
}

void TZarvo_EditingTool_RotateLayer::Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TShiftState Shift,
                                                   bool bAllowWhile, bool bAllowEdit, bool bIsVirtual) {
  TZarvo_EditingTool::Start_Editing(theTool_Sender, x, y, Shift, bAllowWhile, bAllowEdit, bIsVirtual);
  if (!Allow_Edit || !HasActiveImageLayer()) return;
  Tool_InitTempLayer();
  // A pending rotation keeps its base and angle, so the next drag continues from the same
  // unrotated bounds.
  if (!IsRotating) {
    const TZarvo_Output_Img_Layer* temp = CurOutput->TempImgLayer();
    LayerOrigWidth = temp->w();
    LayerOrigHeight = temp->h();
    LayerLeft_old = temp->x();
    LayerTop_old = temp->y();
    LayerAngle = 0;
    fAppliedAngle = 0;
  }
  fRotate_Mode = GetRotateLayerMode(XStart, YStart);
  DrawLAyerShapeAtAngle(LayerAngle);
  Fire(ONTool_AfterStarted);
}

void TZarvo_EditingTool_RotateLayer::While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old) {
  TZarvo_EditingTool::While_Editing(x, y, x_old, y_old);
  if (!Allow_While || !HasActiveImageLayer()) return;
  const TPoint c = GetCenterPoint();
  LayerAngle = AngleOfPoint(TPoint{x, y}, c);
  // The outline on screen is erased by drawing it again at the angle it was drawn with (the
  // previous pointer's angle, except at the first step, where the grip was hit near it).
  DrawLAyerShapeAtAngle(fDrawnAngle);
  DrawLAyerShapeAtAngle(LayerAngle);
  Fire(ONTool_AfterWhile);
}

void TZarvo_EditingTool_RotateLayer::Finish_Editing(int32_t x, int32_t y) {
  TZarvo_EditingTool::Finish_Editing(x, y);
  if (Allow_Edit && CurProject && CurOutput) {
    Output_InvalidateBuilt(Reb_SpecImgLayers, CurProject->activelayer(), CurProject->activelayer());
    Apply_Editing();
  }
  Fire(ONTool_AfterFinished);
  // Cleared after the event, so its handlers still see the mode of the drag.
  fRotate_Mode = rlOff;
}

void TZarvo_EditingTool_RotateLayer::Apply_Editing() {
  if (!CurProject || !CurOutput || CurProject->activelayer() <= 0) return;
  if (!CurOutput->TempImgLayer()->TempInitialized()) return;  // no kept copy to turn
  if (!Layer_RotationAllowed(CurOutput->TempImgLayer()->w(), CurOutput->TempImgLayer()->h(), LayerAngle)) {
    // Falls back to the last angle that was applied. The layer has not been touched yet, so it
    // keeps matching that angle.
    LayerAngle = fAppliedAngle;
    fRefused = true;
    return;
  }
  TZarvo_Output_Img_Layer* L = CurProject->CurLayer_Img();
  // The copy and its old position go back first, because GetCenterPoint reads the active layer:
  // the turned layer could have another size and so another centre.
  L->Assign(*CurOutput->TempImgLayer());
  L->Setx(LayerLeft_old);
  L->Sety(LayerTop_old);
  Layer_ApplyRotation(CurProject->activelayer(), CurOutput->TempImgLayer(), GetCenterPoint(), false, LayerAngle);
  fAppliedAngle = LayerAngle;
  if (!IsRotating) {
    IsRotating = true;
    Layer_NotifyOperation(loRotate);
  }
}
