/*
 * Turns the drag of a corner grip into a new quadrilateral for the active image layer.
 * Start_Editing keeps a copy of the layer and picks the grip under the pointer, While_Editing
 * moves that corner and redraws the outline, and Finish_Editing has Apply_Editing rebuild the
 * layer from the copy. The old corners stay the fixed origin while the operation is pending, so a
 * second drag goes on from the new corners but still maps the first copy. The applied corners are
 * a second record, to fall back to when a shape is refused.
 */
#include "Zarvo_Editor_Tool_TransformLayer_Types.h"

#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"


namespace {

// Top-left, top-right, bottom-left, bottom-right corner pixels of a layer.
void CornersOf(const TZarvo_Output_Img_Layer& L, TPoint& TL, TPoint& TR, TPoint& BL, TPoint& BR) {
  TL = TPoint{L.x(), L.y()};
  TR = TPoint{L.x() + L.w() - 1, L.y()};
  BL = TPoint{L.x(), L.y() + L.h() - 1};
  BR = TPoint{L.x() + L.w() - 1, L.y() + L.h() - 1};
}

TPoint Minus(TPoint a, TPoint b) { return TPoint{a.X - b.X, a.Y - b.Y}; }

bool HasActiveImageLayer() { return CurProject && CurOutput && CurProject->activelayer() != 0; }

}  // namespace

void TZarvo_EditingTool_TransformLayer::ResetTransform() {
  if (!CurProject || !CurOutput || CurProject->numlayers() == 0) return;
  IsTransforming = false;
  fTransform_Mode = tl_Off;
  if (CurProject->activelayer() > 0) {
    CornersOf(*CurProject->CurLayer_Img(), TL_old, TR_old, BL_old, BR_old);
    TL_new = TL_old;
    TR_new = TR_old;
    BL_new = BL_old;
    BR_new = BR_old;
  }
}

TZarvo_TransformLayerMode TZarvo_EditingTool_TransformLayer::GetTransformLayerMode(int32_t x, int32_t y) const {
  if (!CurProject || !CurOutput || CurProject->numlayers() == 0 || CurProject->activelayer() == 0) return tl_Off;
  const int32_t g = Tool_GripSizeInPicture(GetGripSize());
  if (PointNearGrip(x, y, TL_new, g)) return tl_TopLeft;
  if (PointNearGrip(x, y, TR_new, g)) return tl_TopRight;
  if (PointNearGrip(x, y, BL_new, g)) return tl_BottomLeft;
  if (PointNearGrip(x, y, BR_new, g)) return tl_BottomRight;
  return tl_Off;
}

void TZarvo_EditingTool_TransformLayer::DrawLAyerShapeTransformed(TZarvo_EditingTool_DrawMode drawmode) {
  if (!CurOutput || CurOutput->Screen()->Empty()) return;
  TCanvas* cv = CurOutput->Screen()->Canvas();
  // In exclusive-or mode, drawing the same outline a second time restores the pixels beneath it,
  // so an outline has to be erased with exactly the corners it was drawn with.
  Canvas_SetupPen(*cv, pmXor, clGray);
  const bool cur = drawmode == dm_Current;
  // The corners run round the shape and back to the first one; with bottom-left before
  // bottom-right the sides would cross.
  const TPoint corners[5] = {cur ? TL_new : TL_new_prev, cur ? TR_new : TR_new_prev, cur ? BR_new : BR_new_prev,
                             cur ? BL_new : BL_new_prev, cur ? TL_new : TL_new_prev};
  std::vector<TPoint> poly;
  for (const TPoint& p : corners) poly.push_back(TPoint{PictureToScreenX_Round(p.X), PictureToScreenY_Round(p.Y)});
  cv->Polyline(poly);
  cv->Pen()->SetMode(pmCopy);
}

void TZarvo_EditingTool_TransformLayer::Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y,
                                                      TShiftState Shift, bool bAllowWhile, bool bAllowEdit,
                                                      bool bIsVirtual) {
  TZarvo_EditingTool::Start_Editing(theTool_Sender, x, y, Shift, bAllowWhile, bAllowEdit, bIsVirtual);
  if (!Allow_Edit || !HasActiveImageLayer()) return;
  Tool_InitTempLayer();
  // Only the first drag takes its corners from the copy. While a transform is pending, the corners
  // of the last drag are the starting point and must not be reset to the rectangle.
  if (!IsTransforming) {
    CornersOf(*CurOutput->TempImgLayer(), TL_old, TR_old, BL_old, BR_old);
    TL_new = TL_new_prev = TL_old;
    TR_new = TR_new_prev = TR_old;
    BL_new = BL_new_prev = BL_old;
    BR_new = BR_new_prev = BR_old;
    // A layer at (10, 20) of 100 by 50 pixels gives (0, 0), (99, 0), (99, 49), (0, 49).
    Quadrilateral = {Minus(TL_old, TL_old), Minus(TR_old, TL_old), Minus(BR_old, TL_old), Minus(BL_old, TL_old)};
    // Makes the untouched rectangle the shape to return to if the first drag is refused.
    KeepApplied();
  }
  // Chosen after the corners are set, because the hit test looks at the new corners.
  fTransform_Mode = GetTransformLayerMode(XStart, YStart);
  DrawLAyerShapeTransformed(dm_Current);
  Fire(ONTool_AfterStarted);
}

void TZarvo_EditingTool_TransformLayer::While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old) {
  TZarvo_EditingTool::While_Editing(x, y, x_old, y_old);
  if (!Allow_While) return;
  const TPoint p{x, y};
  switch (fTransform_Mode) {
    case tl_TopLeft: TL_new = p; break;
    case tl_TopRight: TR_new = p; break;
    case tl_BottomLeft: BL_new = p; break;
    case tl_BottomRight: BR_new = p; break;
    default: break;
  }
  // Offsets are taken from the old top-left corner even when that corner is the one dragged: from
  // (10, 20) to (15, 18) its entry becomes (5, -2).
  Quadrilateral = {Minus(TL_new, TL_old), Minus(TR_new, TL_old), Minus(BR_new, TL_old), Minus(BL_new, TL_old)};
  DrawLAyerShapeTransformed(dm_Previous);
  DrawLAyerShapeTransformed(dm_Current);
  // Only the dragged corner differs from its previous value, so updating it makes both sets equal
  // again for the next erase.
  switch (fTransform_Mode) {
    case tl_TopLeft: TL_new_prev = p; break;
    case tl_TopRight: TR_new_prev = p; break;
    case tl_BottomLeft: BL_new_prev = p; break;
    case tl_BottomRight: BR_new_prev = p; break;
    default: break;
  }
  Fire(ONTool_AfterWhile);
}

void TZarvo_EditingTool_TransformLayer::Finish_Editing(int32_t x, int32_t y) {
  TZarvo_EditingTool::Finish_Editing(x, y);
  if (Allow_Edit && CurProject && CurOutput) {
    Output_InvalidateBuilt(Reb_SpecImgLayers, CurProject->activelayer(), CurProject->activelayer());
    Apply_Editing();
  }
  Fire(ONTool_AfterFinished);
  // Cleared after the event, so that a handler can still read which corner was dragged.
  fTransform_Mode = tl_Off;
}

void TZarvo_EditingTool_TransformLayer::KeepApplied() {
  fTL_applied = TL_new;
  fTR_applied = TR_new;
  fBL_applied = BL_new;
  fBR_applied = BR_new;
  fQuadrilateral_applied = Quadrilateral;
}

void TZarvo_EditingTool_TransformLayer::Apply_Editing() {
  if (!CurProject || !CurOutput || CurProject->activelayer() <= 0) return;
  if (!CurOutput->TempImgLayer()->TempInitialized()) return;  // no kept copy to map
  // Tested with the size of the kept copy, since that is what gets mapped, and before the layer is
  // touched.
  if (!Layer_TransformAllowed(CurOutput->TempImgLayer()->w(), CurOutput->TempImgLayer()->h(), Quadrilateral)) {
    TL_new = TL_new_prev = fTL_applied;
    TR_new = TR_new_prev = fTR_applied;
    BL_new = BL_new_prev = fBL_applied;
    BR_new = BR_new_prev = fBR_applied;
    Quadrilateral = fQuadrilateral_applied;
    fRefused = true;
    return;
  }
  TZarvo_Output_Img_Layer* L = CurProject->CurLayer_Img();
  // Starting from the copy each time keeps repeated drags from resampling an already mapped
  // picture. The position goes back to TL_old because the quadrilateral is relative to it.
  L->Assign(*CurOutput->TempImgLayer());
  L->Setx(TL_old.X);
  L->Sety(TL_old.Y);
  topLeft_afterTransform = TL_old;  // kept when the corners make no quadrilateral
  Layer_ApplyTransform(Quadrilateral, topLeft_afterTransform);
  L->Setx(topLeft_afterTransform.X);
  L->Sety(topLeft_afterTransform.Y);
  KeepApplied();
  // Announced once per pending operation; later drags only replace its result.
  if (!IsTransforming) {
    IsTransforming = true;
    Layer_NotifyOperation(loTransform);
  }
}
