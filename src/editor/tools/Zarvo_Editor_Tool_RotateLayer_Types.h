// The rotate layer tool (mode tmRotateLayer): a grip on a handle pointing from the active image
// layer's centre in the direction of its angle; dragging the grip turns the layer so that the
// handle follows the pointer. The outline of the turned layer is drawn in exclusive-or on the
// output's screen bitmap; at release the layer is rebuilt from the untouched copy kept since the
// first rotation, so repeated drags never turn an already turned bitmap.
#pragma once

#include "Zarvo_Editor_Tool_Types.h"
#include "platform/Graphics.h"

#include <utility>

// Direction of the vector from c to p in radians, in -pi/2 .. 3pi/2 (clockwise on screen).
double AngleOfPoint(TPoint p, TPoint c);
// p turned about c to the direction Beta, at its distance from c, rounded.
TPoint PointAtAngle(TPoint p, TPoint c, double Beta);

class TZarvo_EditingTool_RotateLayer : public TZarvo_EditingTool {
public:
  TZarvo_EditingTool_RotateLayer();
  std::string ClassName() const override { return "TZarvo_EditingTool_RotateLayer"; }

  void Assign(TObject& Source) override { TZarvo_EditingTool::Assign(Source); }
  // The layer rebuilt from the kept copy turned by LayerAngle about its centre; the first time,
  // the rotation becomes pending. A turn that would make the layer past the picture limits is
  // refused before anything is made: the layer and LayerAngle stay as the last drag left them and
  // TakeRefused answers true once.
  void Apply_Editing() override;
  bool TakeRefused() { return std::exchange(fRefused, false); }
  void Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TShiftState Shift, bool bAllowWhile,
                     bool bAllowEdit, bool bIsVirtual) override;
  void While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old) override;
  void Finish_Editing(int32_t x, int32_t y) override;

  // Not rotating, rlOff, angle 0.
  void ResetRotation();
  int32_t GetGripSize() const { return 4; }
  // (x + w div 2, y + h div 2) of the active image layer; (0, 0) with the background active.
  TPoint GetCenterPoint() const;
  // 80 screen pixels from the centre in the direction of LayerAngle.
  TPoint GetRotateGripPoint() const;
  TZarvo_RotateLayerMode GetRotateLayerMode(int32_t x, int32_t y) const;
  // The corners of the layer before the first rotation (top-left, top-right, bottom-right,
  // bottom-left) turned by angle about the centre.
  void GetRotateLayerCoords(double angle, TPoint& newPt1, TPoint& newPt2, TPoint& newPt3, TPoint& newPt4) const;
  void DrawLAyerShapeAtAngle(double angle);

  TZarvo_RotateLayerMode Rotate_Mode() const { return fRotate_Mode; }

  bool IsRotating = false;  // a rotation result is pending
  int32_t LayerLeft_old = 0, LayerTop_old = 0;
  double LayerAngle = 0;  // radians
  int32_t LayerLeft_new = 0, LayerTop_new = 0;  // not used by the editor
  int32_t LayerOrigWidth = 0, LayerOrigHeight = 0;

private:
  TZarvo_RotateLayerMode fRotate_Mode = rlOff;
  double fDrawnAngle = 0;  // angle of the outline now on screen
  double fAppliedAngle = 0;  // angle the layer is turned by now
  bool fRefused = false;
};
