// Where layers lie and how large they are: applying the move, rotate and transform tools' pending
// results, resizing, rotating and transforming a layer's bitmap, moving and scaling all layers,
// and the group operations: merging a group into the background or into one layer, aligning,
// centring and distributing its layers, and merging or deleting groups and ranges of layers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Graphics.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_types.h"

class TZarvo_Output_Img_Layer;
class TZarvo_LayersGroup;

// Fired after a group operation of Group_ApplyOperation, and after a tool's result was applied
// (with the tool kind: loResize 1, loRotate 2, loTransform 3).
extern TNotifyEvent OnImgLayer_Group_Operation;
extern TZarvo_LayerOperationEvent OnLayer_Operation_Ended;

// ---- the layer tools' pending results
// The editing tools live above the editor core; they register how their pending state is read
// and how each is reset. Kinds: 1 move and resize, 2 rotate, 3 transform.
struct TZarvo_LayerToolState {
  double Angle = 0;                             // rotate: the pending angle in radians
  TEditorProc_Quadrilateral Quadrilateral{};    // transform: new corners relative to the start position
};
extern std::function<TZarvo_LayerToolState(int32_t Kind)> EditingTool_GetState;
// Ends the tool's pending operation and resets it (kind 1: not resizing; 2: rotation cleared;
// 3: transform cleared).
extern std::function<void(int32_t Kind)> EditingTool_Reset;

// Turns the pending result of a layer tool into real edits of the active image layer (and, for
// kinds 1 and 2 with WholeGroup, of every layer of its group, recorded as one undo series): the
// active layer first gets back its state from before the tool (the output's scratch layer), then
// the tool's result is applied to it through the layer's bitmap; the files are written. The tool
// is reset also when an error interrupts. False when a result would be past the picture limits: then
// no layer changes, the active one keeps its state from before the tool.
bool Layer_ApplyEditingTool(int32_t Kind, bool WholeGroup);

// The layer's bitmap rebuilt from Source's memory copy (or its own) resized to w x h (Lanczos3
// when smooth, else the fast resize); the position stays.
void Layer_ApplyResize(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, int32_t w, bool WriteFile, bool Smooth,
                       int32_t h);
// The layer's bitmap rebuilt from Source's memory copy (or its own) turned by Angle radians
// (clockwise on screen, to the whole degree) about its centre, then moved so that its centre turns
// about Centre. False, and nothing made, when the turned layer would be past the picture limits.
bool Layer_ApplyRotation(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, TPoint Centre, bool WriteFile,
                         double Angle);
// Whether a W x H layer turned by Angle as Layer_ApplyRotation turns it stays within the picture
// limits (a layer already larger may keep its own size and number of pixels, across either way).
bool Layer_RotationAllowed(int32_t W, int32_t H, double Angle);
// The output's kept copy of the active layer mapped onto Quad (corners relative to the layer's
// position) by a perspective transform and stored in memory (the file is not written); TopLeft and
// the layer's position get the result's corner. Nothing happens unless Lay_idx is the active
// image layer (the kept copy is the active layer's); the short form takes the active layer. False,
// and nothing made, when the quadrilateral's box would be past the picture limits.
bool Layer_ApplyTransform(int32_t Lay_idx, const TEditorProc_Quadrilateral& Quad, TPoint& TopLeft);
bool Layer_ApplyTransform(const TEditorProc_Quadrilateral& Quad, TPoint& TopLeft);
// Whether a W x H layer mapped onto Quad stays within the picture limits (a layer already larger may
// keep its own size).
bool Layer_TransformAllowed(int32_t W, int32_t H, const TEditorProc_Quadrilateral& Quad);
// Every image layer resized: width by Factor2, height by Factor1, smooth, files written.
void Layers_ResizeAll(double Factor1, double Factor2);
// Moves the chosen kinds of layers by (shiftX, shiftY) and scales their positions by the ratios
// (rounded; sizes stay, Layers_ResizeAll resizes them). Image layers get undo entries in the series
// headed by entry SeriesHead (which the caller recorded; it becomes the series head). Always ends
// with Project_InitWorkArea.
void Layers_OffsetAndScale(const TZarvo_BG_Transformation_Info& Info, bool ImageLayers, bool TextLayers,
                           int32_t SeriesHead);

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
// With two or more layers: the group drawn into the background through the mask and its layers
// hidden; one undo restores the background and the layers' visibility together.
void Group_MergeIntoBackground(TZarvo_LayersGroup& Group);
// With two or more layers: every layer merged into the lowest-numbered one, which becomes
// background-sized at 0,0, Normal, opaque and active; the others are hidden.
void Group_MergeLayers(TZarvo_LayersGroup& Group);

// Codes 2 to 14 of Group_DoOperation: the group moved to the work area's edges or centre, or its
// layers lined up on the group's own outer edges.
void Group_AlignToWorkAreaLeft(TZarvo_LayersGroup& Group);
void Group_AlignToWorkAreaRight(TZarvo_LayersGroup& Group);
void Group_AlignToWorkAreaTop(TZarvo_LayersGroup& Group);
void Group_AlignToWorkAreaBottom(TZarvo_LayersGroup& Group);
void Group_CenterHorizontally(TZarvo_LayersGroup& Group);
void Group_CenterVertically(TZarvo_LayersGroup& Group);
void Group_Center(TZarvo_LayersGroup& Group);
void Group_AlignLeft(TZarvo_LayersGroup& Group);
void Group_AlignRight(TZarvo_LayersGroup& Group);
void Group_AlignTop(TZarvo_LayersGroup& Group);
void Group_AlignBottom(TZarvo_LayersGroup& Group);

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

// ---- merging and deleting groups and ranges
// A bound equal to Unset_Value leaves its range out.

// Image layer Lay_idx (visible, 1 .. numlayers) drawn into the 24-bit Target within the work area
// with its blend mode and transparency; with UseMask and an active mask only where selected. With
// Hide the layer is hidden.
void Layer_MergeInto(TBitmap& Target, int32_t Lay_idx, bool UseMask, bool Hide);
// Text layer Idx (visible, 1 .. numscritte) rendered into the 24-bit Target; its w and h become the
// rendered size. Mask and hiding as for image layers.
void TextLayer_MergeInto(TBitmap& Target, int32_t Idx, bool UseMask, bool Hide);
// Merges into Target the group's layers (bottom to top) and/or the image layers FirstImg..LastImg,
// then the text layers FirstText..LastText. Hidden image layers get an information-only undo
// entry of the series SeriesHead first (none when SeriesHead is Unset_Value).
void Layers_ApplyToGroupOrRange(TBitmap& Target, bool UseMask, bool Hide, bool GroupFlag, bool ImgRangeFlag,
                                bool TextRangeFlag, TZarvo_LayersGroup* Group, int32_t FirstImg, int32_t LastImg,
                                int32_t FirstText, int32_t LastText, int32_t SeriesHead);
// Deletes every image layer of group GroupIdx and the group, the image layers LastImg down to
// FirstImg, and the text layers LastText down to FirstText, with refreshes held back meanwhile.
// One undo step brings everything deleted back (the group itself excepted).
void Layers_DeleteGroupOrRange(bool ImgRangeFlag, bool TextRangeFlag, bool GroupFlag, int32_t GroupIdx,
                               int32_t LastText, int32_t FirstText, int32_t LastImg, int32_t FirstImg);
