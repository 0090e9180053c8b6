// The move and resize layer tool (mode tmmovelayer): dragging inside the active image layer
// moves it with the other layers of its group, dragging one of its eight border grips resizes
// it (keeping its aspect ratio when the layer asks so), and in text-layer mode the drag moves the
// current text layer. Feedback is drawn in exclusive-or on the output's screen bitmap; a resize
// stays pending (IsResizing) until the main window applies or reverts it.
#pragma once

#include <memory>

#include "Zarvo_Editor_Tool_Types.h"
#include "platform/Graphics.h"

enum TZarvo_EditingTool_MoveResizeLayer_Mode : uint8_t { modeMove, modeResize };

class TZarvo_EditingTool_MoveLayer : public TZarvo_EditingTool {
public:
  TZarvo_EditingTool_MoveLayer();
  ~TZarvo_EditingTool_MoveLayer() override;
  std::string ClassName() const override { return "TZarvo_EditingTool_MoveLayer"; }

  void Assign(TObject& Source) override { TZarvo_EditingTool::Assign(Source); }
  // For a resize, Resize_Apply; nothing for a move.
  void Apply_Editing() override;

  using TZarvo_EditingTool::Start_Editing;
  // A resize takes the grip under (x, y), or theGrip when one is named: a size typed into a box
  // names its edge, which the pointer's test could miss where grips lie close on the screen.
  void Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TShiftState Shift, bool bAllowWhile,
                     bool bAllowEdit, bool bIsVirtual, TZarvo_EditingTool_MoveResizeLayer_Mode theMode,
                     TZarvo_ResizeLayerMode theGrip = mlResizeNone);
  void While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old) override;
  void Finish_Editing(int32_t x, int32_t y) override;

  // In screen pixels.
  int32_t GetGripSize() const { return 4; }
  TPoint GetResizeGripPoint_TopLEft() const;
  TPoint GetResizeGripPoint_Top() const;
  TPoint GetResizeGripPoint_TopRight() const;
  TPoint GetResizeGripPoint_Left() const;
  TPoint GetResizeGripPoint_Right() const;
  TPoint GetResizeGripPoint_BottomLeft() const;
  TPoint GetResizeGripPoint_Bottom() const;
  TPoint GetResizeGripPoint_BottomRight() const;
  // The grip under a picture point: left, right, top, bottom, then the corners, the first hit
  // winning; mlResizeNone without layers or with the background active.
  TZarvo_ResizeLayerMode GetResizeLayerMode(int32_t x, int32_t y) const;
  // The layer's inclusive bounds when the grip of the drag is moved to (x, y), within the picture
  // limits and offsets.
  TRect GetResizedRect(int32_t x, int32_t y) const;
  // The side that keeps a From x To ratio with Side: rounded to nearest, at least one pixel.
  static int64_t LinkedSide(int64_t Side, int32_t From, int32_t To);

  TZarvo_ResizeLayerMode Resize_Mode() const { return fResize_Mode; }

  bool IsResizing = false;  // a resize result is pending
  TZarvo_EditingTool_MoveResizeLayer_Mode Mode = modeMove;
  int32_t LayerMoveWidth = 0, LayerMoveHeight = 0;
  int32_t LayerMoveX = 0, LayerMoveY = 0;
  // Inclusive bounds at the start and at the end of a resize.
  int32_t LayerLeft_old = 0, LayerRight_old = 0, LayerTop_old = 0, LayerBottom_old = 0;
  int32_t LayerLeft_new = 0, LayerRight_new = 0, LayerTop_new = 0, LayerBottom_new = 0;
  // Size of the kept copy of the layer.
  int32_t LayerOrigWidth = 0, LayerOrigHeight = 0;

private:
  // The pointer's move (dx, dy) as far as the layer, and the other members of its group, stay
  // within the offsets.
  TPoint BoundedMove(int32_t dx, int32_t dy) const;
  void Move_Start();
  void Move_While();
  void Move_Finish();
  void Resize_Start(TZarvo_ResizeLayerMode Grip);
  void Resize_While();
  void Resize_Finish();
  void Resize_Apply();
  // Outline (and, for an image layer, silhouette) of the moved layer at a picture offset.
  void DrawMoveFeedback(int32_t dx, int32_t dy);
  void DrawResizeOutline(const TRect& R);

  TZarvo_ResizeLayerMode fResize_Mode = mlResizeNone;
  std::unique_ptr<TBitmap> fSilhouette;  // 8-bit, 255 where the layer is opaque
};
