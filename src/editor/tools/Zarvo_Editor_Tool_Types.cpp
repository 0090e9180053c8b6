#include "Zarvo_Editor_Tool_Types.h"

#include <memory>

#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

TZarvo_EditingTool_MoveLayer* MoveLayerTool = nullptr;
TZarvo_EditingTool_RotateLayer* RotateLayerTool = nullptr;
TZarvo_EditingTool_TransformLayer* TransformLayerTool = nullptr;
TZarvo_EditingTool_PaintBrush* PaintBrushTool = nullptr;

namespace {

std::unique_ptr<TZarvo_EditingTool_MoveLayer> gMove;
std::unique_ptr<TZarvo_EditingTool_RotateLayer> gRotate;
std::unique_ptr<TZarvo_EditingTool_TransformLayer> gTransform;
std::unique_ptr<TZarvo_EditingTool_PaintBrush> gPaint;

// The active image layer of the current project (not the background); null without one.
TZarvo_Output_Img_Layer* ActiveImageLayer() {
  if (!CurProject || CurProject->numlayers() == 0 || CurProject->activelayer() < 1) return nullptr;
  return CurProject->CurLayer_Img();
}

}  // namespace

// ------------------------------------------------------------------ protocol

TZarvo_EditingTool::TZarvo_EditingTool() { Reset(); }

void TZarvo_EditingTool::Reset() {
  XStart = YStart = XWhile = YWhile = XPrev = YPrev = XFinish = YFinish = UnsetCoordinate;
  Allow_While = true;
  Allow_Edit = true;
  IsVirtual = false;
}

void TZarvo_EditingTool::Parameters_Changed() {
  if (OnTool_ParametersChanged) OnTool_ParametersChanged(this);
}

void TZarvo_EditingTool::Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TZarvo_ShiftState Shift,
                                       bool bAllowWhile, bool bAllowEdit, bool bIsVirtual) {
  Tool_Sender = theTool_Sender;
  ShiftState = Shift;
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

// ------------------------------------------------------------------ layer tools

void TZarvo_EditingTool_RotateLayer::ResetRotation() {
  IsRotating = false;
  fRotate_Mode = rlOff;
  LayerAngle = 0;
}

TPoint TZarvo_EditingTool_RotateLayer::GetCenterPoint() const {
  const TZarvo_Output_Img_Layer* l = ActiveImageLayer();
  if (!l) return TPoint{0, 0};
  return TPoint{l->x() + l->w() / 2, l->y() + l->h() / 2};
}

void TZarvo_EditingTool_TransformLayer::ResetTransform() {
  if (!CurProject || CurProject->numlayers() == 0) return;
  IsTransforming = false;
  fTransform_Mode = tl_Off;
  if (const TZarvo_Output_Img_Layer* l = ActiveImageLayer()) {
    TL_old = TPoint{l->x(), l->y()};
    TR_old = TPoint{l->x() + l->w() - 1, l->y()};
    BL_old = TPoint{l->x(), l->y() + l->h() - 1};
    BR_old = TPoint{l->x() + l->w() - 1, l->y() + l->h() - 1};
    TL_new = TL_old;
    TR_new = TR_old;
    BL_new = BL_old;
    BR_new = BR_old;
  }
}

// ------------------------------------------------------------------ singletons

void EditingTools_Create() {
  gMove = std::make_unique<TZarvo_EditingTool_MoveLayer>();
  gRotate = std::make_unique<TZarvo_EditingTool_RotateLayer>();
  gTransform = std::make_unique<TZarvo_EditingTool_TransformLayer>();
  gPaint = std::make_unique<TZarvo_EditingTool_PaintBrush>();
  MoveLayerTool = gMove.get();
  RotateLayerTool = gRotate.get();
  TransformLayerTool = gTransform.get();
  PaintBrushTool = gPaint.get();
  for (TZarvo_EditingTool* t : {static_cast<TZarvo_EditingTool*>(MoveLayerTool),
                                static_cast<TZarvo_EditingTool*>(RotateLayerTool),
                                static_cast<TZarvo_EditingTool*>(TransformLayerTool),
                                static_cast<TZarvo_EditingTool*>(PaintBrushTool)})
    t->Load_Settings();
  Env_ResetEditingTools = [] {
    MoveLayerTool->Reset();
    RotateLayerTool->Reset();
    RotateLayerTool->ResetRotation();
    TransformLayerTool->Reset();
    TransformLayerTool->ResetTransform();
  };
}

void EditingTools_Free() {
  Env_ResetEditingTools = nullptr;
  auto release = [](auto& owner, auto*& global) {
    if (owner) owner->Save_Settings();
    global = nullptr;
    owner.reset();
  };
  release(gPaint, PaintBrushTool);
  release(gRotate, RotateLayerTool);
  release(gTransform, TransformLayerTool);
  release(gMove, MoveLayerTool);
}
