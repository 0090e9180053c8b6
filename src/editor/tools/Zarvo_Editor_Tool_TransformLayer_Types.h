// The free and perspective transform tool (mode tmTransformLayer): a grip at each corner of the
// active image layer; dragging a corner moves it freely and the layer is mapped onto the
// quadrilateral of the four corners. The quadrilateral is drawn in exclusive-or on the output's
// screen bitmap; at release the layer is rebuilt from the copy kept since the operation began.
#pragma once

#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "Zarvo_Editor_Tool_Types.h"
#include "platform/Graphics.h"

#include <utility>

// Which corner set an outline is drawn from.
enum TZarvo_EditingTool_DrawMode : uint8_t { dm_Current, dm_Previous };

class TZarvo_EditingTool_TransformLayer : public TZarvo_EditingTool {
public:
  TZarvo_EditingTool_TransformLayer() = default;
  std::string ClassName() const override { return "TZarvo_EditingTool_TransformLayer"; }

  void Assign(TObject& Source) override { TZarvo_EditingTool::Assign(Source); }
  // The layer rebuilt from the kept copy mapped onto Quadrilateral; the first time, the
  // transform becomes pending. A shape whose box would be past the picture limits is refused before
  // anything is made: the layer, the corners and Quadrilateral stay as the last drag left them and
  // TakeRefused answers true once.
  void Apply_Editing() override;
  bool TakeRefused() { return std::exchange(fRefused, false); }
  void Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TShiftState Shift, bool bAllowWhile,
                     bool bAllowEdit, bool bIsVirtual) override;
  void While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old) override;
  void Finish_Editing(int32_t x, int32_t y) override;

  // Not transforming, tl_Off, old and new corners those of the current image layer (not the
  // background); nothing without layers. The previous corners stay.
  void ResetTransform();
  int32_t GetGripSize() const { return 4; }
  // The corner grip under a picture point: top-left, top-right, bottom-left, bottom-right, the
  // first hit winning; tl_Off without layers or with the background active.
  TZarvo_TransformLayerMode GetTransformLayerMode(int32_t x, int32_t y) const;
  void DrawLAyerShapeTransformed(TZarvo_EditingTool_DrawMode drawmode);

  TZarvo_TransformLayerMode Transform_Mode() const { return fTransform_Mode; }

  bool IsTransforming = false;  // a transform result is pending
  // Target corners relative to TL_old: top-left, top-right, bottom-right, bottom-left.
  TEditorProc_Quadrilateral Quadrilateral{};
  TPoint topLeft_afterTransform;
  TPoint TL_old, TR_old, BL_old, BR_old;
  TPoint TL_new, TR_new, BL_new, BR_new;
  TPoint TL_new_prev, TR_new_prev, BL_new_prev, BR_new_prev;

private:
  TZarvo_TransformLayerMode fTransform_Mode = tl_Off;
  // The corners and shape the layer is mapped onto now.
  TPoint fTL_applied, fTR_applied, fBL_applied, fBR_applied;
  TEditorProc_Quadrilateral fQuadrilateral_applied{};
  bool fRefused = false;
  void KeepApplied();
};
