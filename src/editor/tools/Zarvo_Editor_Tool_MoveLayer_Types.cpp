/*
 * Carries a layer drag from the pointer press to its result. Start_Editing stores the layer's
 * position and size and draws the first feedback, While_Editing redraws it, and Finish_Editing
 * works out the final offset or bounds and, for a resize, hands the new size to Apply_Editing.
 * Feedback is drawn by exclusive-or, so drawing the same shape twice removes it; each step
 * therefore recomputes the previous shape from the stored start values before it draws the new
 * one. BoundedMove and GetResizedRect serve both the feedback and the result, so the layer lands
 * where the outline showed it.
 */
#include "Zarvo_Editor_Tool_MoveLayer_Types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_PictureLimits.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"


namespace {

int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

TZarvo_Output_Img_Layer* ActiveImgLayer() {
  return CurProject && CurOutput ? CurProject->CurLayer_Img() : nullptr;
}

TCanvas* ScreenCanvas() {
  return CurOutput && !CurOutput->Screen()->Empty() ? CurOutput->Screen()->Canvas() : nullptr;
}

int32_t Sx(int32_t v) { return PictureToScreenX_Round(v); }
int32_t Sy(int32_t v) { return PictureToScreenY_Round(v); }

// Combines the 8-bit silhouette with the 24-bit screen by exclusive-or: unscaled at (Left, Top)
// when Dest is empty, else stretched (nearest pixel) over Dest, which is clipped to the screen.
void XorSilhouette(TBitmap& Screen, const TBitmap& Sil, int32_t Left, int32_t Top, TRect Dest) {
  if (Sil.Empty()) return;
  const bool stretch = Dest.Width() > 0 && Dest.Height() > 0;
  if (!stretch) Dest = Bounds(Left, Top, Sil.Width(), Sil.Height());
  // The unclipped box is kept because source pixels are counted from its edges. With a box 100
  // wide starting at -10 and a silhouette 50 wide, screen column 0 reads silhouette column 10 * 50
  // / 100 = 5; counted from the clipped edge the image would slide and change scale.
  const TRect full = Dest;
  Dest.Left = std::max(Dest.Left, 0);
  Dest.Top = std::max(Dest.Top, 0);
  Dest.Right = std::min(Dest.Right, Screen.Width());
  Dest.Bottom = std::min(Dest.Bottom, Screen.Height());
  for (int32_t y = Dest.Top; y < Dest.Bottom; ++y) {
    const int32_t sy = static_cast<int32_t>(int64_t(y - full.Top) * Sil.Height() / full.Height());
    const auto* s = static_cast<const uint8_t*>(Sil.ScanLine(sy));
    auto* d = static_cast<uint8_t*>(Screen.ScanLine(y));
    for (int32_t x = Dest.Left; x < Dest.Right; ++x) {
      const uint8_t v = s[int64_t(x - full.Left) * Sil.Width() / full.Width()];
      uint8_t* p = d + ptrdiff_t(x) * 3;
      // A value of 255 inverts all three colour bytes and 0 leaves them alone, so a second pass
      // with the same arguments restores the pixel.
      p[0] ^= v;
      p[1] ^= v;
      p[2] ^= v;
    }
  }
  Screen.Changed();
}

}  // namespace

TZarvo_EditingTool_MoveLayer::TZarvo_EditingTool_MoveLayer() = default;
TZarvo_EditingTool_MoveLayer::~TZarvo_EditingTool_MoveLayer() = default;

// ------------------------------------------------------------------ protocol

void TZarvo_EditingTool_MoveLayer::Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TShiftState Shift,
                                                 bool bAllowWhile, bool bAllowEdit, bool bIsVirtual,
                                                 TZarvo_EditingTool_MoveResizeLayer_Mode theMode,
                                                 TZarvo_ResizeLayerMode theGrip) {
  TZarvo_EditingTool::Start_Editing(theTool_Sender, x, y, Shift, bAllowWhile, bAllowEdit, bIsVirtual);
  Mode = theMode;
  if (!Allow_Edit) return;
  if (Mode == modeResize)
    Resize_Start(theGrip);
  else
    Move_Start();
  Fire(ONTool_AfterStarted);
}

void TZarvo_EditingTool_MoveLayer::While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old) {
  TZarvo_EditingTool::While_Editing(x, y, x_old, y_old);
  if (!Allow_While) return;
  if (Mode == modeResize)
    Resize_While();
  else
    Move_While();
  Fire(ONTool_AfterWhile);
}

void TZarvo_EditingTool_MoveLayer::Finish_Editing(int32_t x, int32_t y) {
  TZarvo_EditingTool::Finish_Editing(x, y);
  if (Allow_Edit) {
    if (Mode == modeResize)
      Resize_Finish();
    else
      Move_Finish();
    // Comes after Resize_Finish because Resize_Apply takes the size from the new bounds stored
    // there.
    Apply_Editing();
  }
  Fire(ONTool_AfterFinished);
}

void TZarvo_EditingTool_MoveLayer::Apply_Editing() {
  if (Mode == modeResize) Resize_Apply();
}

// ------------------------------------------------------------------ grips

TPoint TZarvo_EditingTool_MoveLayer::GetResizeGripPoint_TopLEft() const {
  const auto* L = ActiveImgLayer();
  return L ? TPoint{L->x(), L->y()} : TPoint{};
}
TPoint TZarvo_EditingTool_MoveLayer::GetResizeGripPoint_Top() const {
  const auto* L = ActiveImgLayer();
  return L ? TPoint{L->x() + L->w() / 2, L->y()} : TPoint{};
}
// The last column inside the layer is x + w - 1: a layer at 10 that is 100 wide has its right
// grips at 109 and its middle grips at 60.
TPoint TZarvo_EditingTool_MoveLayer::GetResizeGripPoint_TopRight() const {
  const auto* L = ActiveImgLayer();
  return L ? TPoint{L->x() + L->w() - 1, L->y()} : TPoint{};
}
TPoint TZarvo_EditingTool_MoveLayer::GetResizeGripPoint_Left() const {
  const auto* L = ActiveImgLayer();
  return L ? TPoint{L->x(), L->y() + L->h() / 2} : TPoint{};
}
TPoint TZarvo_EditingTool_MoveLayer::GetResizeGripPoint_Right() const {
  const auto* L = ActiveImgLayer();
  return L ? TPoint{L->x() + L->w() - 1, L->y() + L->h() / 2} : TPoint{};
}
TPoint TZarvo_EditingTool_MoveLayer::GetResizeGripPoint_BottomLeft() const {
  const auto* L = ActiveImgLayer();
  return L ? TPoint{L->x(), L->y() + L->h() - 1} : TPoint{};
}
TPoint TZarvo_EditingTool_MoveLayer::GetResizeGripPoint_Bottom() const {
  const auto* L = ActiveImgLayer();
  return L ? TPoint{L->x() + L->w() / 2, L->y() + L->h() - 1} : TPoint{};
}
TPoint TZarvo_EditingTool_MoveLayer::GetResizeGripPoint_BottomRight() const {
  const auto* L = ActiveImgLayer();
  return L ? TPoint{L->x() + L->w() - 1, L->y() + L->h() - 1} : TPoint{};
}

TZarvo_ResizeLayerMode TZarvo_EditingTool_MoveLayer::GetResizeLayerMode(int32_t x, int32_t y) const {
  if (!CurProject || !CurOutput || CurProject->numlayers() == 0 || CurProject->activelayer() == 0) return mlResizeNone;
  const int32_t g = Tool_GripSizeInPicture(GetGripSize());
  // The order decides when grips overlap. In a layer of one pixel all eight points coincide, so a
  // hit gives mlResizeImageL.
  const std::pair<TPoint, TZarvo_ResizeLayerMode> grips[] = {
      {GetResizeGripPoint_Left(), mlResizeImageL},         {GetResizeGripPoint_Right(), mlResizeImageR},
      {GetResizeGripPoint_Top(), mlResizeImageT},          {GetResizeGripPoint_Bottom(), mlResizeImageB},
      {GetResizeGripPoint_TopLEft(), mlResizeImageTL},     {GetResizeGripPoint_TopRight(), mlResizeImageTR},
      {GetResizeGripPoint_BottomLeft(), mlResizeImageBL},  {GetResizeGripPoint_BottomRight(), mlResizeImageBR}};
  for (const auto& [pt, mode] : grips)
    if (PointNearGrip(x, y, pt, g)) return mode;
  return mlResizeNone;
}

// From is raised to at least 1 so that an empty kept copy cannot divide by zero. For a 300 x 100
// copy, a width of 60 gives a height of 20, and a width of 1 gives 0.33, rounded to 0 and raised
// to 1.
int64_t TZarvo_EditingTool_MoveLayer::LinkedSide(int64_t Side, int32_t From, int32_t To) {
  return std::max<int64_t>(std::llrint(static_cast<double>(Side) * To / std::max(From, 1)), 1);
}

// Works from the bounds stored at the start, not from the layer's present position, so the same
// pointer gives the same box throughout a drag. It finds the sizes asked for, cuts them to the
// limits, and then rebuilds the box around the edges that stay.
TRect TZarvo_EditingTool_MoveLayer::GetResizedRect(int32_t x, int32_t y) const {
  const int32_t L = LayerLeft_old, T = LayerTop_old, R = LayerRight_old, B = LayerBottom_old;
  const TZarvo_ResizeLayerMode m = fResize_Mode;
  const bool left = m == mlResizeImageL || m == mlResizeImageTL || m == mlResizeImageBL;
  const bool right = m == mlResizeImageR || m == mlResizeImageTR || m == mlResizeImageBR;
  const bool top = m == mlResizeImageT || m == mlResizeImageTL || m == mlResizeImageTR;
  const bool bottom = m == mlResizeImageB || m == mlResizeImageBL || m == mlResizeImageBR;
  if (!left && !right && !top && !bottom) return TRect{L, T, R, B};
  const int64_t dx = int64_t{x} - XStart, dy = int64_t{y} - YStart;
  const int64_t w0 = int64_t{R} - L + 1, h0 = int64_t{B} - T + 1;
  // The sizes the pointer asks for: an edge never crosses the opposite one.
  int64_t w = w0, h = h0;
  // With inclusive bounds 10 to 109, dragging the left edge by 120 asks for 109 - 130 + 1 = -20
  // pixels and gets 1.
  if (left) w = std::max<int64_t>(R - (L + dx) + 1, 1);
  if (right) w = std::max<int64_t>(R + dx - L + 1, 1);
  if (top) h = std::max<int64_t>(B - (T + dy) + 1, 1);
  if (bottom) h = std::max<int64_t>(B + dy - T + 1, 1);

  // Within the limits, or the layer's own size where it is already larger (from a file); an edge
  // moving left or up stops at the smallest offset.
  int64_t maxW = std::max<int64_t>({kPictureMaxSide, w0, LayerOrigWidth});
  int64_t maxH = std::max<int64_t>({kPictureMaxSide, h0, LayerOrigHeight});
  const int64_t maxPixels = std::max({kPictureMaxPixels, w0 * h0, int64_t{LayerOrigWidth} * LayerOrigHeight});
  // The left edge may reach -kPictureMaxSide, or its start if that lies further left. With R =
  // -101 the width may thus reach kPictureMaxSide - 100. The cap is at least w0, so the starting
  // size still fits.
  if (left) maxW = std::min<int64_t>(maxW, R - std::min<int64_t>(-kPictureMaxSide, L) + 1);
  if (top) maxH = std::min<int64_t>(maxH, B - std::min<int64_t>(-kPictureMaxSide, T) + 1);
  const auto fits = [&](int64_t W, int64_t H) { return W <= maxW && H <= maxH && W * H <= maxPixels; };
  // The largest k in [Lo, Hi] whose size SizeAt(k) fits, found by halving (Lo when none does).
  const auto largestFitting = [&](int64_t Lo, int64_t Hi, const auto& SizeAt) {
    // Halving needs every k below a fitting one to fit as well. The middle is rounded up so that
    // Lo = mid advances: for 4 and 5 it is 5, while rounding down would give 4 and loop without
    // end.
    while (Lo < Hi) {
      const int64_t mid = Lo + (Hi - Lo + 1) / 2;
      const auto [mw, mh] = SizeAt(mid);
      if (fits(mw, mh))
        Lo = mid;
      else
        Hi = mid - 1;
    }
    return Lo;
  };

  const auto* layer = ActiveImgLayer();
  if (layer && layer->PreserveRatio()) {
    // One side follows the pointer, the other the kept copy's ratio, rounded to nearest over the
    // whole sides: a side that shrinks never makes the other grow. A corner follows the longer side.
    const bool byWidth = (left || right) && (!(top || bottom) || LayerOrigHeight < LayerOrigWidth);
    // Gives the size for a driving side of D. A corner follows the width only when the kept copy
    // is wider than tall; a square copy follows the height. For a 200 x 100 copy, a corner asking
    // for a width of 150 gives 150 x 75, whatever height the pointer asks for.
    const auto pair = [&](int64_t D) {
      return byWidth ? std::pair{D, LinkedSide(D, LayerOrigWidth, LayerOrigHeight)}
                     : std::pair{LinkedSide(D, LayerOrigHeight, LayerOrigWidth), D};
    };
    int64_t d = byWidth ? w : h;
    if (const auto [W, H] = pair(d); !fits(W, H)) {
      // The linked side grows with the driving one: the largest that fits.
      d = largestFitting(1, d - 1, pair);
    }
    std::tie(w, h) = pair(d);
  } else {
    w = std::min(w, maxW);
    h = std::min(h, maxH);
    if (!fits(w, h)) {
      // Too many pixels together: the drag stops where it reaches the limit on its way.
      const int64_t n = std::max(std::abs(w - w0), std::abs(h - h0));
      // n is at least 1, since the starting size fits and this one does not. Going from 100 x 100
      // towards 300 x 200, n is 200 and k = 100 gives 200 x 150; k = 0 is the starting size.
      const auto at = [&](int64_t k) { return std::pair{w0 + (w - w0) * k / n, h0 + (h - h0) * k / n}; };
      std::tie(w, h) = at(largestFitting(0, n, at));
    }
  }
  TRect r{L, T, R, B};
  // The edge opposite the grip stays: with R = 109 and w = 80 the left edge becomes 30. When the
  // ratio changes a side whose edges are not dragged, its left or top edge stays and the right or
  // bottom one moves.
  if (left)
    r.Left = static_cast<int32_t>(R - w + 1);
  else
    r.Right = static_cast<int32_t>(L + w - 1);
  if (top)
    r.Top = static_cast<int32_t>(B - h + 1);
  else
    r.Bottom = static_cast<int32_t>(T + h - 1);
  return r;
}

// ------------------------------------------------------------------ move

void TZarvo_EditingTool_MoveLayer::DrawMoveFeedback(int32_t dx, int32_t dy) {
  TCanvas* cv = ScreenCanvas();
  if (!cv) return;
  const int32_t x = LayerMoveX + dx, y = LayerMoveY + dy;
  const int32_t w = LayerMoveWidth, h = LayerMoveHeight;
  if (TextLayerMode) {
    cv->Brush()->SetStyle(bsSolid);
    Canvas_SetupPen(*cv, pmXor, clGray);
    cv->Pen()->SetWidth(0);
    cv->Rectangle(Sx(x), Sy(y), Sx(x + w), Sy(y + h));
    cv->Pen()->SetMode(pmCopy);
    return;
  }
  const int32_t hp = Zoom_HalfPixel();
  cv->Brush()->SetStyle(bsClear);
  Canvas_SetupPen(*cv, pmXor, clGray);
  cv->Pen()->SetWidth(0);
  cv->Rectangle(Sx(x) - hp, Sy(y) - hp, Sx(x + w) - hp, Sy(y + h) - hp);
  // Back to copy mode and a solid brush, or later drawing on this canvas would still combine with
  // the pixels beneath.
  cv->Pen()->SetMode(pmCopy);
  cv->Brush()->SetStyle(bsSolid);
  if (!fSilhouette) return;
  // Below full size Move_Start has already scaled the silhouette to the screen, so it goes in
  // pixel for pixel. Otherwise it still has the layer's size and is stretched over the outline's
  // box.
  if (ZoomFactor < 1.0f)
    XorSilhouette(*CurOutput->Screen(), *fSilhouette, Sx(x), Sy(y), TRect{});
  else
    XorSilhouette(*CurOutput->Screen(), *fSilhouette, 0, 0,
                  TRect{Sx(x) - hp, Sy(y) - hp, Sx(x + w) - hp, Sy(y + h) - hp});
}

void TZarvo_EditingTool_MoveLayer::Move_Start() {
  // A text layer or an early return sets no silhouette, so one from an earlier drag must not
  // remain.
  fSilhouette.reset();
  if (TextLayerMode) {
    const TZarvo_Output_Txt_Layer* t = CurProject && CurOutput ? CurProject->CurLayer_Text() : nullptr;
    if (!t) return;
    LayerMoveX = t->x();
    LayerMoveY = t->y();
    LayerMoveWidth = t->w();
    LayerMoveHeight = t->h();
  } else {
    const TZarvo_Output_Img_Layer* L = ActiveImgLayer();
    if (!L) return;
    LayerMoveX = L->x();
    LayerMoveY = L->y();
    LayerMoveWidth = L->w();
    LayerMoveHeight = L->h();
    fSilhouette = std::make_unique<TBitmap>();
    Layer_AlphaToMaskBitmap(*fSilhouette, CurProject->activelayer(), 1);
    // Scaled once here rather than at each pointer step. At a zoom of 0.5 a layer 301 pixels wide
    // gives 150.5, which rounds to the even 150.
    if (ZoomFactor < 1.0f)
      Bitmap_Resample(*fSilhouette, Rnd(ZoomFactor * LayerMoveWidth), Rnd(ZoomFactor * LayerMoveHeight), -1);
  }
  DrawMoveFeedback(0, 0);
}

TPoint TZarvo_EditingTool_MoveLayer::BoundedMove(int32_t dx, int32_t dy) const {
  int64_t loX = INT32_MIN, hiX = INT32_MAX, loY = INT32_MIN, hiY = INT32_MAX;
  // A layer already past the limits may stay where it is.
  const auto keepWithin = [&](int32_t X, int32_t Y) {
    // Each call can only narrow the ranges, and 0 stays inside them, so std::clamp gets ordered
    // bounds. A layer at kPictureMaxSide - 30 allows 30 to the right; a group member at
    // kPictureMaxSide - 10 cuts that to 10, and one at kPictureMaxSide + 5 cuts it to 0 but may
    // still move back.
    loX = std::max<int64_t>(loX, std::min(-kPictureMaxSide - X, 0));
    hiX = std::min<int64_t>(hiX, std::max(kPictureMaxSide - X, 0));
    loY = std::max<int64_t>(loY, std::min(-kPictureMaxSide - Y, 0));
    hiY = std::min<int64_t>(hiY, std::max(kPictureMaxSide - Y, 0));
  };
  keepWithin(LayerMoveX, LayerMoveY);
  if (!TextLayerMode && CurProject && CurOutput) {
    const TZarvo_Output_Img_Layer* L = CurProject->CurLayer_Img();
    int32_t g = -1;
    if (L && CurProject->activelayer() > 0 && CurOutput->LayersGroup_HasGroup(L, g)) {
      const TZarvo_LayersGroup* group = CurOutput->LayersGroup_Get(g);
      // The active layer is skipped because its stored start position was counted above.
      for (int32_t i = 0; i < group->Count(); ++i)
        if (const TZarvo_Output_Img_Layer* m = group->GetLayer(i); m != L) keepWithin(m->x(), m->y());
    }
  }
  return TPoint{static_cast<int32_t>(std::clamp<int64_t>(dx, loX, hiX)),
                static_cast<int32_t>(std::clamp<int64_t>(dy, loY, hiY))};
}

void TZarvo_EditingTool_MoveLayer::Move_While() {
  // The previous offset passes through the same bounds as when it was drawn; the raw pointer
  // offset would miss the outline once a limit holds the layer back.
  const TPoint prev = BoundedMove(XPrev - XStart, YPrev - YStart);
  const TPoint now = BoundedMove(XWhile - XStart, YWhile - YStart);
  DrawMoveFeedback(prev.X, prev.Y);
  DrawMoveFeedback(now.X, now.Y);
}

void TZarvo_EditingTool_MoveLayer::Move_Finish() {
  fSilhouette.reset();
  if (!CurProject || !CurOutput) return;
  // Taken before a position changes, because BoundedMove reads the group members' present offsets.
  const TPoint shift = BoundedMove(XFinish - XStart, YFinish - YStart);
  const int32_t dx = shift.X, dy = shift.Y;
  if (TextLayerMode) {
    Output_InvalidateBuilt(Reb_LayoutTextLayers, -1, -1);
    TZarvo_Output_Txt_Layer* t = CurProject->CurLayer_Text();
    if (!t) return;
    t->Setx(LayerMoveX + dx);
    t->Sety(LayerMoveY + dy);
    return;
  }
  const int32_t active = CurProject->activelayer();
  Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
  TZarvo_Output_Img_Layer* L = CurProject->CurLayer_Img();
  L->Setx(LayerMoveX + dx);
  L->Sety(LayerMoveY + dy);
  int32_t g = -1;
  if (active > 0 && CurOutput->LayersGroup_HasGroup(L, g)) {
    TZarvo_LayersGroup* group = CurOutput->LayersGroup_Get(g);
    // Read once so that the members saved below all get the same undo index, with a negative one
    // raised to 0.
    const int32_t head = std::max(CurProject->Undo_Idx, 0);
    for (int32_t i = 0; i < group->Count(); ++i) {
      TZarvo_Output_Img_Layer* m = group->GetLayer(i);
      // Already moved above; without this it would shift twice.
      if (m == L) continue;
      Undo_Save(CurOutput->Indexof_ImgLayer(m), true, true, head);
      m->Setx(m->x() + dx);
      m->Sety(m->y() + dy);
    }
  }
}

// ------------------------------------------------------------------ resize

void TZarvo_EditingTool_MoveLayer::DrawResizeOutline(const TRect& R) {
  TCanvas* cv = ScreenCanvas();
  if (!cv) return;
  const int32_t hp = Zoom_HalfPixel();
  cv->Brush()->SetStyle(bsClear);
  Canvas_SetupPen(*cv, pmXor, clGray);
  cv->Pen()->SetWidth(0);
  cv->Rectangle(Sx(R.Left) - hp, Sy(R.Top) - hp, Sx(R.Right) - hp, Sy(R.Bottom) - hp);
  cv->Pen()->SetMode(pmCopy);
  cv->Brush()->SetStyle(bsSolid);
}

void TZarvo_EditingTool_MoveLayer::Resize_Start(TZarvo_ResizeLayerMode Grip) {
  const TZarvo_Output_Img_Layer* L = ActiveImgLayer();
  if (!L) return;
  Tool_InitTempLayer();
  if (CurProject->activelayer() > 0) {
    LayerOrigWidth = CurOutput->TempImgLayer()->w();
    LayerOrigHeight = CurOutput->TempImgLayer()->h();
  }
  // GetResizedRect reads this mode. If the start point hits no grip either, it stays mlResizeNone
  // and the box keeps its starting bounds.
  fResize_Mode = Grip != mlResizeNone ? Grip : GetResizeLayerMode(XStart, YStart);
  LayerLeft_old = L->x();
  LayerTop_old = L->y();
  LayerRight_old = L->x() + L->w() - 1;
  LayerBottom_old = L->y() + L->h() - 1;
  // Drawn as every later step draws it, so that the first step erases it exactly.
  DrawResizeOutline(TRect{LayerLeft_old, LayerTop_old, LayerRight_old, LayerBottom_old});
}

void TZarvo_EditingTool_MoveLayer::Resize_While() {
  // When a limit holds both pointers to the same box, the two draws cancel and the outline on
  // screen stays.
  DrawResizeOutline(GetResizedRect(XPrev, YPrev));
  DrawResizeOutline(GetResizedRect(XWhile, YWhile));
}

void TZarvo_EditingTool_MoveLayer::Resize_Finish() {
  if (!ActiveImgLayer()) return;
  const TRect r = GetResizedRect(XFinish, YFinish);
  LayerLeft_new = r.Left;
  LayerTop_new = r.Top;
  LayerRight_new = r.Right;
  LayerBottom_new = r.Bottom;
  const int32_t active = CurProject->activelayer();
  Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
  TZarvo_Output_Img_Layer* L = CurProject->CurLayer_Img();
  // Only the position changes here. The size follows in Resize_Apply, which Finish_Editing reaches
  // right after this.
  L->Setx(LayerLeft_new);
  L->Sety(LayerTop_new);
}

void TZarvo_EditingTool_MoveLayer::Resize_Apply() {
  if (!CurProject || !CurOutput) return;
  const int32_t active = CurProject->activelayer();
  if (active <= 0 || !CurOutput->TempImgLayer()->TempInitialized()) return;
  Layer_ApplyResize(active, CurOutput->TempImgLayer(), LayerRight_new - LayerLeft_new + 1, false, true,
                    LayerBottom_new - LayerTop_new + 1);
  // Several drags can pass while a result is pending; loResize is reported for the first one only.
  if (!IsResizing) {
    IsResizing = true;
    Layer_NotifyOperation(loResize);
  }
}
