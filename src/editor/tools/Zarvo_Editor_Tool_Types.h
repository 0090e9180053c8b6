// The interactive tools that work on the active layer with one mouse drag: the protocol they share
// (start, while-steps and finish in picture coordinates, each reported by an event), the state of
// the move, rotate and transform tools that the editor reads, and the four tool singletons.
#pragma once

#include <cstdint>

#include "Classes.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_types.h"

// The coordinate of a tool that is not dragging.
constexpr int32_t UnsetCoordinate = Unset_Value;

// Modifier and mouse-button state of a drag, as bit flags.
enum TZarvo_ShiftStateItem : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TZarvo_ShiftState = uint8_t;

class TZarvo_EditingTool : public TObject {
public:
  // Reset; a tool's own settings are loaded by EditingTools_Create once it is whole.
  TZarvo_EditingTool();
  ~TZarvo_EditingTool() override = default;
  TZarvo_EditingTool(const TZarvo_EditingTool&) = delete;
  TZarvo_EditingTool& operator=(const TZarvo_EditingTool&) = delete;

  int32_t XStart = UnsetCoordinate, YStart = UnsetCoordinate;
  int32_t XWhile = UnsetCoordinate, YWhile = UnsetCoordinate;
  int32_t XPrev = UnsetCoordinate, YPrev = UnsetCoordinate;
  int32_t XFinish = UnsetCoordinate, YFinish = UnsetCoordinate;
  TObject* Tool_Sender = nullptr;  // not owned
  TZarvo_ShiftState ShiftState = 0;
  bool IsVirtual = false;
  bool Allow_While = true;
  bool Allow_Edit = true;

  TNotifyEvent OnTool_ParametersChanged;
  TNotifyEvent ONTool_AfterStarted;
  TNotifyEvent ONTool_AfterWhile;
  TNotifyEvent ONTool_AfterFinished;

  virtual void Apply_Editing() {}
  virtual void Load_Settings() {}
  virtual void Save_Settings() {}
  virtual void Parameters_Changed();
  void Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TZarvo_ShiftState Shift, bool bAllowWhile,
                     bool bAllowEdit, bool bIsVirtual);
  virtual void While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old);
  virtual void Finish_Editing(int32_t x, int32_t y);
  // The eight coordinates unset; while-steps and edits allowed; not virtual.
  void Reset();
};

enum TZarvo_EditingTool_MoveResizeLayer_Mode : uint8_t { modeMove, modeResize };

class TZarvo_EditingTool_MoveLayer : public TZarvo_EditingTool {
public:
  TZarvo_ResizeLayerMode Resize_Mode() const { return fResize_Mode; }
  bool IsResizing = false;
  TZarvo_EditingTool_MoveResizeLayer_Mode Mode = modeMove;
  int32_t LayerMoveWidth = 0, LayerMoveHeight = 0, LayerMoveX = 0, LayerMoveY = 0;
  int32_t LayerLeft_old = 0, LayerRight_old = 0, LayerTop_old = 0, LayerBottom_old = 0;
  int32_t LayerLeft_new = 0, LayerRight_new = 0, LayerTop_new = 0, LayerBottom_new = 0;
  int32_t LayerOrigWidth = 0, LayerOrigHeight = 0;

protected:
  TZarvo_ResizeLayerMode fResize_Mode = mlResizeNone;
};

class TZarvo_EditingTool_RotateLayer : public TZarvo_EditingTool {
public:
  TZarvo_EditingTool_RotateLayer() { ResetRotation(); }
  TZarvo_RotateLayerMode Rotate_Mode() const { return fRotate_Mode; }
  bool IsRotating = false;
  int32_t LayerLeft_old = 0, LayerTop_old = 0;
  double LayerAngle = 0;  // radians
  int32_t LayerLeft_new = 0, LayerTop_new = 0;
  int32_t LayerOrigWidth = 0, LayerOrigHeight = 0;

  // Not rotating, mode rlOff, angle 0.
  void ResetRotation();
  // The active image layer's centre (x + w div 2, y + h div 2); (0, 0) without one.
  TPoint GetCenterPoint() const;

protected:
  TZarvo_RotateLayerMode fRotate_Mode = rlOff;
};

class TZarvo_EditingTool_TransformLayer : public TZarvo_EditingTool {
public:
  TZarvo_TransformLayerMode Transform_Mode() const { return fTransform_Mode; }
  bool IsTransforming = false;
  TEditorProc_Quadrilateral Quadrilateral{};  // relative to TL_old: TL, TR, BR, BL
  TPoint topLeft_afterTransform;
  TPoint TL_old, TR_old, BL_old, BR_old;
  TPoint TL_new, TR_new, BL_new, BR_new;
  TPoint TL_new_prev, TR_new_prev, BL_new_prev, BR_new_prev;

  // Nothing without layers; else not transforming, mode tl_Off, and the old and new corners those
  // of the current image layer when there is one (the previous corners stay).
  void ResetTransform();

protected:
  TZarvo_TransformLayerMode fTransform_Mode = tl_Off;
};

class TZarvo_EditingTool_PaintBrush : public TZarvo_EditingTool {
public:
  bool PreciseCursors = false;
  bool StopWithNoMove = false;
  int32_t Style = 0;
};

// The four singletons, from EditingTools_Create to EditingTools_Free.
extern TZarvo_EditingTool_MoveLayer* MoveLayerTool;
extern TZarvo_EditingTool_RotateLayer* RotateLayerTool;
extern TZarvo_EditingTool_TransformLayer* TransformLayerTool;
extern TZarvo_EditingTool_PaintBrush* PaintBrushTool;
// Move and resize, rotate, transform, paint brush, in this order; the editor core is told how to
// reset the three layer tools.
void EditingTools_Create();
// Paint brush, rotate, transform, move and resize, in this order (each saves its settings first).
void EditingTools_Free();
