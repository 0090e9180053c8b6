/*
 * Holds the behaviour the editing tools share and the lifetime of the four tool singletons. The
 * base class only records the points and flags of a drag, and a concrete tool such as the
 * transform tool calls it first and then acts on the recorded values. The helpers size and
 * hit-test grips and take the copy of the active layer that pending operations are rebuilt from.
 * EditingTools_Create also installs three callbacks through which tools are reset and their
 * results read; EditingTools_Free withdraws them before it destroys a tool.
 */
#include "Zarvo_Editor_Tool_Types.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "Zarvo_Editor_Tool_MoveLayer_Types.h"
#include "Zarvo_Editor_Tool_PaintBrush_Types.h"
#include "Zarvo_Editor_Tool_RotateLayer_Types.h"
#include "Zarvo_Editor_Tool_TransformLayer_Types.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

TZarvo_EditingTool::TZarvo_EditingTool() { Reset(); }

void TZarvo_EditingTool::Assign(TObject& Source) { throw EConvertError(Zarvo_AssignErrorText(Source, *this)); }

void TZarvo_EditingTool::Parameters_Changed() { Fire(OnTool_ParametersChanged); }

void TZarvo_EditingTool::Reset() {
  XStart = YStart = XWhile = YWhile = XPrev = YPrev = XFinish = YFinish = UnsetCoordinate;
  Allow_While = true;
  Allow_Edit = true;
  IsVirtual = false;
}

void TZarvo_EditingTool::Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TShiftState Shift,
                                       bool bAllowWhile, bool bAllowEdit, bool bIsVirtual) {
  Tool_Sender = theTool_Sender;
  ShiftState = Shift;
  // Has to come before the assignments below, as it unsets the coordinates and turns both
  // permissions on.
  Reset();
  XStart = x;
  YStart = y;
  Allow_While = bAllowWhile;
  Allow_Edit = bAllowEdit;
  IsVirtual = bIsVirtual;
}

void TZarvo_EditingTool::While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old) {
  XWhile = x;
  YWhile = y;
  XPrev = x_old;
  YPrev = y_old;
}

void TZarvo_EditingTool::Finish_Editing(int32_t x, int32_t y) {
  XFinish = x;
  YFinish = y;
}

// ------------------------------------------------------------------ helpers of the layer tools

int32_t Tool_GripSizeInPicture(int32_t GripSize) {
  // A grip of 4 is 8 picture pixels at zoom 0.5 and 2 at zoom 2; at zoom 8 it would round to 0 and
  // is raised to 1.
  return std::max(1, static_cast<int32_t>(std::nearbyint(GripSize / ZoomFactor)));
}

bool PointNearGrip(int32_t x, int32_t y, TPoint Grip, int32_t Size) {
  // The comparison is strict: size 4 accepts offsets from -3 to 3, and size 1 only the grip's own
  // pixel.
  return std::abs(x - Grip.X) < Size && std::abs(y - Grip.Y) < Size;
}

void Tool_InitTempLayer() {
  if (!CurProject || !CurOutput) return;
  TZarvo_Output_Img_Layer* temp = CurOutput->TempImgLayer();
  // An existing copy is the layer as it was before the pending operation; replacing it would make
  // the next drag start from an already changed picture.
  if (temp->TempInitialized()) return;
  WaitForLayerSave(CurProject->activelayer(), Layer_GetTempFileName(CurProject->activelayer()));
  temp->AssignShared(*CurProject->CurLayer_Img());
  // The transform tool's Apply_Editing does nothing until this flag is set.
  temp->SetTempInitialized(true);
}

// ------------------------------------------------------------------ singletons

TZarvo_EditingTool_MoveLayer* MoveLayerTool = nullptr;
TZarvo_EditingTool_RotateLayer* RotateLayerTool = nullptr;
TZarvo_EditingTool_TransformLayer* TransformLayerTool = nullptr;
TZarvo_EditingTool_PaintBrush* PaintBrushTool = nullptr;

namespace {
// These own the tools; the public pointers above only refer to them and are null outside the
// tools' lifetime.
std::unique_ptr<TZarvo_EditingTool_MoveLayer> gMoveLayerTool;
std::unique_ptr<TZarvo_EditingTool_RotateLayer> gRotateLayerTool;
std::unique_ptr<TZarvo_EditingTool_TransformLayer> gTransformLayerTool;
std::unique_ptr<TZarvo_EditingTool_PaintBrush> gPaintBrushTool;
}  // namespace

void EditingTools_Create() {
  if (gMoveLayerTool) return;
  gMoveLayerTool = std::make_unique<TZarvo_EditingTool_MoveLayer>();
  MoveLayerTool = gMoveLayerTool.get();
  gRotateLayerTool = std::make_unique<TZarvo_EditingTool_RotateLayer>();
  RotateLayerTool = gRotateLayerTool.get();
  gTransformLayerTool = std::make_unique<TZarvo_EditingTool_TransformLayer>();
  TransformLayerTool = gTransformLayerTool.get();
  gPaintBrushTool = std::make_unique<TZarvo_EditingTool_PaintBrush>();
  PaintBrushTool = gPaintBrushTool.get();
  Env_ResetEditingTools = [] {
    MoveLayerTool->Reset();
    RotateLayerTool->Reset();
    RotateLayerTool->ResetRotation();
    TransformLayerTool->Reset();
    TransformLayerTool->ResetTransform();
  };
  // The core applies a pending tool result without knowing the tools: it reads and ends it here.
  EditingTool_GetState = [](int32_t Kind) {
    // A kind other than 2 or 3 gets the state as constructed.
    TZarvo_LayerToolState s;
    if (Kind == 2) s.Angle = RotateLayerTool->LayerAngle;
    if (Kind == 3) s.Quadrilateral = TransformLayerTool->Quadrilateral;
    return s;
  };
  EditingTool_Reset = [](int32_t Kind) {
    if (Kind == 1) {
      MoveLayerTool->IsResizing = false;
      MoveLayerTool->Reset();
    } else if (Kind == 2) {
      // Reset clears only the drag's coordinates and flags; the call after it ends the pending
      // rotation.
      RotateLayerTool->Reset();
      RotateLayerTool->ResetRotation();
    } else if (Kind == 3) {
      TransformLayerTool->Reset();
      TransformLayerTool->ResetTransform();
    }
  };
}

void EditingTools_Free() {
  // The callbacks use the tool pointers without a null test, so they go first.
  Env_ResetEditingTools = nullptr;
  EditingTool_GetState = nullptr;
  EditingTool_Reset = nullptr;
  PaintBrushTool = nullptr;
  gPaintBrushTool.reset();
  RotateLayerTool = nullptr;
  gRotateLayerTool.reset();
  TransformLayerTool = nullptr;
  gTransformLayerTool.reset();
  MoveLayerTool = nullptr;
  gMoveLayerTool.reset();
}
