// Where layers lie and how large they are: resizing, rotating and transforming a layer's bitmap,
// resizing all layers, and the operations that align, centre and distribute a group's layers.
#pragma once

#include <cstdint>
#include <memory>

#include "Graphics.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"

class TZarvo_Output_Img_Layer;
class TZarvo_LayersGroup;

// The layer's bitmap rebuilt from Source's memory copy (or its own) resized to w x h (Lanczos3
// when smooth, else the fast resize); the position stays.
void Layer_ApplyResize(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, int32_t w, bool WriteFile, bool Smooth,
                       int32_t h);
// The layer's bitmap rebuilt from Source's memory copy (or its own) turned by Angle radians
// (clockwise on screen) about its centre, then moved so that its centre turns about Centre.
void Layer_ApplyRotation(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, TPoint Centre, bool WriteFile,
                         double Angle);
// The output's kept copy of the active layer mapped onto Quad (corners relative to the layer's
// position) by a perspective transform; TopLeft and the layer's position get the result's corner.
// Nothing happens while the background is active.
void Layer_ApplyTransform(const TEditorProc_Quadrilateral& Quad, TPoint& TopLeft);
// Every image layer resized: width by Factor2, height by Factor1, smooth, files written.
void Layers_ResizeAll(double Factor1, double Factor2);

// Group measures. Criteria of the sorted copy: 0 left edge ascending, 1 top edge ascending,
// 2 right edge descending, 3 bottom edge descending, 4 layer number ascending; ties keep order.
void Group_SortedCopy(const TZarvo_LayersGroup& Group, std::unique_ptr<TZarvo_LayersGroup>& Copy, int32_t Criterion);
int32_t Group_MinX(const TZarvo_LayersGroup& Group);
int32_t Group_MinY(const TZarvo_LayersGroup& Group);
int32_t Group_MaxRight(const TZarvo_LayersGroup& Group);
int32_t Group_MaxBottom(const TZarvo_LayersGroup& Group);
// Each layer gets an information-only undo entry and moves by dx, dy.
void Group_MoveBy(TZarvo_LayersGroup& Group, int32_t dx, int32_t dy);
void Group_DistributeHorizontally(TZarvo_LayersGroup& Group);
void Group_DistributeVertically(TZarvo_LayersGroup& Group);

// Operation codes of Group_DoOperation.
enum : int32_t {
  GroupOp_MergeIntoBackground = 0, GroupOp_MergeLayers = 1, GroupOp_AlignToWorkAreaLeft = 2,
  GroupOp_AlignToWorkAreaRight = 3, GroupOp_AlignToWorkAreaTop = 4, GroupOp_AlignToWorkAreaBottom = 5,
  GroupOp_CenterHorizontally = 6, GroupOp_CenterVertically = 7, GroupOp_Center = 8,
  GroupOp_DistributeHorizontally = 9, GroupOp_DistributeVertically = 10, GroupOp_AlignLeft = 11,
  GroupOp_AlignRight = 12, GroupOp_AlignTop = 13, GroupOp_AlignBottom = 14, GroupOp_Remove = 15
};
void Group_DoOperation(int32_t Code, TZarvo_LayersGroup* Group);
// Group_DoOperation on the output's current group.
void Group_ApplyOperation(int32_t Code);
void Group_SetLayersVisible(TZarvo_LayersGroup& Group, bool Visible);
