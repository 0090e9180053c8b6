/*
 * Resizes, turns and warps image layers, arranges groups of them, and merges or deletes groups and
 * ranges. Pixel work follows one path: SourcePictureAndWork fetches the picture as 32-bit and
 * works on it, then Layer_SetBitmap puts the result back in the layer. Group routines take their
 * members through Sorted or the group's own list, and save an undo entry for a layer before they
 * move or hide it. Group_DoOperation picks a group routine by code, while Layer_ApplyEditingTool
 * turns a finished tool's state into a resize, a rotation or a transform. All of it works on the
 * shared CurProject, CurOutput and WorkArea.
 */
#include "Zarvo_Editor_LayerGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Zarvo_Editor_ColorSelect.h"
#include "Zarvo_Editor_LayerBlend.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Layers.h"
#include "Zarvo_Editor_Mask.h"
#include "Zarvo_Editor_OpenSave.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_PictureLimits.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_UndoRing.h"
#include "Zarvo_Editor_WorkingFiles.h"
#include "Zarvo_types.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/pixlib.h"

TNotifyEvent OnImgLayer_Group_Operation;
TZarvo_LayerOperationEvent OnLayer_Operation_Ended;
// Both tool hooks may be unset. Layer_ApplyEditingTool then works with a default-constructed state
// and skips the reset.
std::function<TZarvo_LayerToolState(int32_t Kind)> EditingTool_GetState;
std::function<void(int32_t Kind)> EditingTool_Reset;

namespace {

// Rounds by the current floating-point mode, which by default takes an exact half to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The tools' angle in radians, clockwise on screen, as the whole degrees the bitmap is turned by.
int32_t WholeDegrees(double Angle) { return Rnd(-Angle * 180.0 / std::numbers::pi); }

// Gives null while there is no output, so callers test the result before using it.
TZarvo_Output_Img_Layer* LayerOf(int32_t Lay_idx) { return CurOutput ? CurOutput->Img_Layer(Lay_idx) : nullptr; }

// Source's memory copy when given, else the layer's own picture; always 32-bit.
void SourcePicture(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, TBitmap& Out) {
  // A given Source must hold its picture in memory, because the pointer is followed without a
  // test.
  if (Source)
    Out.Assign(*Source->Memory_PxBMP());
  else
    Layer_GetBitmap(false, Lay_idx, Out);
  // Bitmap_BlendAt and the layer blending take a 32-bit source and check no formats themselves, so
  // the conversion has to happen here.
  if (Out.PixelFormat() != pf32bit) Out.SetPixelFormat(pf32bit);
}

// The layer's picture, then Work on it, beside the window. A layer whose picture has to be read
// back from its working file is read here first, as every read of a working file is.
void SourcePictureAndWork(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, TBitmap& Out,
                          const std::function<void()>& Work) {
  // Decided once, before the work starts, so that the picture is fetched in exactly one of the two
  // places below.
  const bool inMemory = Source || Layer_MemoryIsValid(Lay_idx);
  if (!inMemory) SourcePicture(Lay_idx, Source, Out);
  // The lambda holds references to this call's locals, and callers use Out straight afterwards, so
  // this relies on Layer_LongWork returning only once the work is done.
  Layer_LongWork([&] {
    if (inMemory) SourcePicture(Lay_idx, Source, Out);
    Work();
  });
}

// Layers are numbered from 1, so callers take a result below 1 to mean that the layer is not in
// the output. The number shifts when layers are deleted, which is why it is looked up afresh and
// not stored.
int32_t IndexOf(const TZarvo_Output_Img_Layer* L) { return CurOutput ? CurOutput->Indexof_ImgLayer(L) : -1; }

// An information-only undo entry outside any series, for a layer about to move.
void InfoEntry(const TZarvo_Output_Img_Layer* L) { Undo_Save(IndexOf(L), true, false, -1); }

// The last column covered, not the one after it: x 10 with w 5 gives 14.
int32_t RightOf(const TZarvo_Output_Img_Layer* L) { return L->x() + L->w() - 1; }
int32_t BottomOf(const TZarvo_Output_Img_Layer* L) { return L->y() + L->h() - 1; }

// Criterion 0 sorts by left edge and 1 by top edge, both ascending; 2 sorts by right edge and 3 by
// bottom edge, both descending, so the outermost layer is in front each time. Other values give
// the stacking order. Layers with equal keys may change places: keys 2a, 2b, 1 come out as 1, 2b,
// 2a.
std::vector<TZarvo_Output_Img_Layer*> Sorted(const TZarvo_LayersGroup& G, int32_t Criterion) {
  std::vector<TZarvo_Output_Img_Layer*> v;
  for (int32_t i = 0; i < G.Count(); ++i) v.push_back(G.GetLayer(i));
  auto before = [Criterion](const TZarvo_Output_Img_Layer* a, const TZarvo_Output_Img_Layer* b) {
    switch (Criterion) {
      case 0: return a->x() < b->x();
      case 1: return a->y() < b->y();
      case 2: return RightOf(a) > RightOf(b);
      case 3: return BottomOf(a) > BottomOf(b);
      default: return IndexOf(a) < IndexOf(b);
    }
  };
  // Selection sort, exchanging only when the later entry must come first.
  for (size_t i = 0; i + 1 < v.size(); ++i)
    for (size_t j = i + 1; j < v.size(); ++j)
      if (before(v[j], v[i])) std::swap(v[i], v[j]);
  return v;
}

// Unset_Value stands for a range end or series head that was not given.
bool Bound(int32_t v) { return v != Unset_Value; }

// Entry n of the ring heads a series.
void MarkSeriesHead(int32_t n) {
  // Entries are numbered from 1 to Undo_MaxEntries, and anything outside, such as -1 for no
  // series, is ignored.
  if (!CurProject || n < 1 || n > Undo_MaxEntries) return;
  TZarvo_Undo_Info& e = CurProject->UndoArray[static_cast<size_t>(n)];
  e.BelongsToSeries = true;
  // The head names itself, and the members' entries are saved with the same number, which ties
  // them together.
  e.SeriesHead_Idx = n;
}

// The work area as an inclusive rectangle.
TRect WorkAreaInclusive() { return TRect{WorkArea.Left, WorkArea.Top, WorkArea.Right - 1, WorkArea.Bottom - 1}; }

// When this is true the mask's bitmap exists, so callers follow SelectionMask->BMP() without
// another test.
bool MaskInForce(bool UseMask) { return UseMask && SelectionMask && SelectionMask->Active && SelectionMask->BMP(); }

// Spaces the layers' centres evenly between the first and the last. Centres 10, 20 and 70 give a
// step of 30 and become 10, 40 and 70.
void Distribute(TZarvo_LayersGroup& G, bool Horizontal) {
  // With fewer than three layers nothing lies between the outer two, and the division below by the
  // count less one could meet zero.
  if (G.Count() < 3) return;
  const auto v = Sorted(G, Horizontal ? 0 : 1);
  auto centre = [Horizontal](const TZarvo_Output_Img_Layer* L) {
    return Horizontal ? L->x() + L->w() / 2 : L->y() + L->h() / 2;
  };
  // The halves are whole-number divisions here and again when placing, so the odd pixel cancels
  // out and the last layer lands where it already was.
  const int32_t c0 = centre(v.front());
  const double step = double(centre(v.back()) - c0) / double(v.size() - 1);
  // The first layer is the fixed point; it neither moves nor gets an undo entry.
  for (size_t i = 1; i < v.size(); ++i) {
    InfoEntry(v[i]);
    if (Horizontal)
      v[i]->Setx(c0 + Rnd(double(i) * step) - v[i]->w() / 2);
    else
      v[i]->Sety(c0 + Rnd(double(i) * step) - v[i]->h() / 2);
  }
}

}  // namespace

// The height comes last, after the flags, and not next to the width. Source only supplies the
// pixels; the result goes to layer Lay_idx, whose position is left alone.
void Layer_ApplyResize(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, int32_t w, bool WriteFile, bool Smooth,
                       int32_t h) {
  if (!LayerOf(Lay_idx)) return;
  TBitmap bmp;
  // Sizes rounded down to zero, or negative ones, are raised to one pixel, so a very thin layer
  // survives heavy shrinking.
  SourcePictureAndWork(Lay_idx, Source, bmp,
                       [&] { Bitmap_Resample(bmp, std::max(w, 1), std::max(h, 1), Smooth ? 5 : -1); });
  Layer_SetBitmap(Lay_idx, bmp, WriteFile);
}

// Factor1 scales the height and Factor2 the width: 0.5 and 2.0 turn a 100 x 80 layer into 200 x
// 40. Positions are not scaled and no undo entry is saved here; Layers_OffsetAndScale does both
// for image layers.
void Layers_ResizeAll(double Factor1, double Factor2) {
  if (!CurProject) return;
  for (int32_t i = 1; i <= CurProject->numlayers(); ++i) {
    const TZarvo_Output_Img_Layer* L = LayerOf(i);
    if (L) Layer_ApplyResize(i, nullptr, Rnd(Factor2 * L->w()), true, true, Rnd(Factor1 * L->h()));
  }
}

bool Layer_RotationAllowed(int32_t W, int32_t H, double Angle) {
  int64_t w2 = 0, h2 = 0;
  // Uses the same whole-degree rounding as the turn itself, so the size checked belongs to the
  // angle the bitmap is really turned by.
  BE_RotatedSize(W, H, static_cast<float>(WholeDegrees(Angle) / 180.0 * std::numbers::pi), w2, h2);
  // A quarter turn of a layer past the side limit (from a file) keeps its pixels: either way across.
  return Picture_SizeAllowed(w2, h2, W, H) || Picture_SizeAllowed(w2, h2, H, W);
}

// False means only that the turned picture would exceed the size limits, in which case the layer
// is untouched. A missing layer counts as nothing to do and gives true.
bool Layer_ApplyRotation(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, TPoint Centre, bool WriteFile,
                         double Angle) {
  TZarvo_Output_Img_Layer* L = LayerOf(Lay_idx);
  if (!L) return true;
  const TZarvo_Output_Img_Layer* from = Source ? Source : L;
  if (!Layer_RotationAllowed(from->w(), from->h(), Angle)) return false;
  TBitmap bmp;
  SourcePictureAndWork(Lay_idx, Source, bmp, [&] {
    Bitmap_RotateDeg(bmp, WholeDegrees(Angle), true, TPoint{bmp.Width() / 2, bmp.Height() / 2},
                     {255, 255, 255, AlphaNotConst});
  });
  // Read before Layer_SetBitmap, after which w() and h() report the turned picture. A 100 x 50
  // layer at (10, 20) turned a quarter becomes 50 x 100 and moves to (35, -5), keeping its centre
  // at (60, 45).
  const int32_t ox = L->x(), oy = L->y(), ow = L->w(), oh = L->h();
  const int32_t lx = ox + ow / 2, ly = oy + oh / 2;
  Layer_SetBitmap(Lay_idx, bmp, WriteFile);
  // Keeps the centre where it was.
  L->Setx(ox - (L->w() - ow) / 2);
  L->Sety(oy - (L->h() - oh) / 2);
  // When the layer turns about its own centre, the placing above is already final.
  if (Centre.X != lx || Centre.Y != ly) {
    // Otherwise the layer's centre also travels round Centre, by the exact Angle and not the whole
    // degrees. With Centre (100, 100), a layer centre at (150, 100) and a quarter turn, a is 0 and
    // r is 50, so the centre goes to (100, 150), which is clockwise because y grows downwards.
    const double a = std::atan2(double(ly - Centre.Y), double(lx - Centre.X));
    const double r = std::hypot(double(lx - Centre.X), double(ly - Centre.Y));
    L->Setx(L->x() + Rnd(std::cos(a + Angle) * r + Centre.X) - lx);
    L->Sety(L->y() + Rnd(std::sin(a + Angle) * r + Centre.Y) - ly);
  }
  return true;
}

bool Layer_TransformAllowed(int32_t W, int32_t H, const TEditorProc_Quadrilateral& Quad) {
  // Kept in 64 bits, since the distance between two 32-bit coordinates may not fit in 32 bits.
  int64_t minx = Quad[0].X, maxx = Quad[0].X, miny = Quad[0].Y, maxy = Quad[0].Y;
  for (const TPoint& p : Quad) {
    minx = std::min<int64_t>(minx, p.X);
    maxx = std::max<int64_t>(maxx, p.X);
    miny = std::min<int64_t>(miny, p.Y);
    maxy = std::max<int64_t>(maxy, p.Y);
  }
  // Corners count as covered pixels, hence the added one: corners from 0 to 99 need 100 columns.
  return Picture_SizeAllowed(maxx - minx + 1, maxy - miny + 1, W, H);
}

bool Layer_ApplyTransform(const TEditorProc_Quadrilateral& Quad, TPoint& TopLeft) {
  return CurProject ? Layer_ApplyTransform(CurProject->activelayer(), Quad, TopLeft) : true;
}

bool Layer_ApplyTransform(int32_t Lay_idx, const TEditorProc_Quadrilateral& Quad, TPoint& TopLeft) {
  // Only the active layer can be transformed, because the source is the output's single scratch
  // layer. For another layer the call does nothing, returns true and leaves TopLeft as it was.
  if (!CurProject || !CurOutput || CurProject->activelayer() < 1 || Lay_idx != CurProject->activelayer()) return true;
  TZarvo_Output_Img_Layer* L = CurProject->CurLayer_Img();
  const TZarvo_Output_Img_Layer* from = CurOutput->TempImgLayer();
  // The limits are checked against the scratch picture, which is what gets mapped, and before any
  // pixel work or change to the layer.
  if (!Layer_TransformAllowed(from->w(), from->h(), Quad)) return false;
  TBitmap bmp;
  TBitmap32 dst;
  TPoint off;
  SourcePictureAndWork(CurProject->activelayer(), CurOutput->TempImgLayer(), bmp, [&] {
    TBitmap32 src;
    Bitmap_CopyToBitmap32(bmp, src);
    if (AlphaConst == 0) Bitmap32_InvertAlpha(src);  // the mapping reads opacities
    Bitmap32_MapToQuadrilateral(src, dst, Quad, 1, off);
    if (dst.Empty()) return;
    // The inversion done on the way in has to be undone on the way out. The two must stay paired,
    // or the layer would come back with its coverage reversed.
    if (AlphaConst == 0) Bitmap32_InvertAlpha(dst);
    Bitmap32_CopyToBitmap(dst, bmp);
  });
  // An empty mapping leaves the layer and TopLeft unchanged, yet returns true because no limit
  // refused it.
  if (dst.Empty()) return true;
  Layer_SetBitmap(CurProject->activelayer(), bmp, false);
  // The mapped picture may start left of or above the old one; off carries that distance and is
  // added to the layer's present position.
  TopLeft = TPoint{L->x() + off.X, L->y() + off.Y};
  L->Setx(TopLeft.X);
  L->Sety(TopLeft.Y);
  return true;
}

void Group_SortedCopy(const TZarvo_LayersGroup& Group, std::unique_ptr<TZarvo_LayersGroup>& Copy, int32_t Criterion) {
  // The old group in Copy is released before Group is read, so Group must not be the one Copy
  // owns. The new group receives the same layer pointers, so changes made through it reach the
  // same layers.
  Copy = std::make_unique<TZarvo_LayersGroup>();
  for (TZarvo_Output_Img_Layer* L : Sorted(Group, Criterion)) Copy->AddLayer(L);
}

// An empty group gives 0, which does no harm in the aligning routines because they then have no
// layer to move.
int32_t Group_MinX(const TZarvo_LayersGroup& Group) { return Group.Count() ? Sorted(Group, 0).front()->x() : 0; }
int32_t Group_MinY(const TZarvo_LayersGroup& Group) { return Group.Count() ? Sorted(Group, 1).front()->y() : 0; }
// This is the last covered column, so aligning to the exclusive WorkArea.Right takes one more off.
int32_t Group_MaxRight(const TZarvo_LayersGroup& Group) { return Group.Count() ? RightOf(Sorted(Group, 2).front()) : 0; }
int32_t Group_MaxBottom(const TZarvo_LayersGroup& Group) { return Group.Count() ? BottomOf(Sorted(Group, 3).front()) : 0; }

// Shifts the layers by one common distance, so their arrangement within the group is kept.
void Group_MoveBy(TZarvo_LayersGroup& Group, int32_t dx, int32_t dy) {
  for (int32_t i = 0; i < Group.Count(); ++i) {
    TZarvo_Output_Img_Layer* L = Group.GetLayer(i);
    InfoEntry(L);
    L->Setx(L->x() + dx);
    L->Sety(L->y() + dy);
  }
}

void Group_DistributeHorizontally(TZarvo_LayersGroup& Group) { Distribute(Group, true); }
void Group_DistributeVertically(TZarvo_LayersGroup& Group) { Distribute(Group, false); }

namespace {

// Every layer of the group set by Set, each after its information-only undo entry.
template <class TSet>
void Group_SetEach(TZarvo_LayersGroup& G, TSet Set) {
  for (int32_t i = 0; i < G.Count(); ++i) {
    TZarvo_Output_Img_Layer* L = G.GetLayer(i);
    InfoEntry(L);
    Set(L);
  }
}

}  // namespace

// The work-area alignments move the group as one block; Group_AlignLeft and its siblings instead
// bring each layer to a common edge.
void Group_AlignToWorkAreaLeft(TZarvo_LayersGroup& G) { Group_MoveBy(G, WorkArea.Left - Group_MinX(G), 0); }
// With WorkArea.Right 800 and the group ending at column 599, the shift is 200 and the group then
// ends at 799, the last column inside.
void Group_AlignToWorkAreaRight(TZarvo_LayersGroup& G) { Group_MoveBy(G, WorkArea.Right - Group_MaxRight(G) - 1, 0); }
void Group_AlignToWorkAreaTop(TZarvo_LayersGroup& G) { Group_MoveBy(G, 0, WorkArea.Top - Group_MinY(G)); }
void Group_AlignToWorkAreaBottom(TZarvo_LayersGroup& G) {
  Group_MoveBy(G, 0, WorkArea.Bottom - Group_MaxBottom(G) - 1);
}

void Group_CenterHorizontally(TZarvo_LayersGroup& G) {
  const TRect& W = WorkArea;
  const int32_t minX = Group_MinX(G);
  // Half the group's span is taken off the middle of the work area. With a work area from 0 to 800
  // and a group over columns 100 to 300, the shift is 400 - 100 - 100 = 200, giving 300 to 500.
  Group_MoveBy(G, (W.Right - W.Left) / 2 + W.Left - minX - (Group_MaxRight(G) - minX) / 2, 0);
}

void Group_CenterVertically(TZarvo_LayersGroup& G) {
  const TRect& W = WorkArea;
  const int32_t minY = Group_MinY(G);
  Group_MoveBy(G, 0, (W.Bottom - W.Top) / 2 + W.Top - minY - (Group_MaxBottom(G) - minY) / 2);
}

// The two steps are separate moves, so each layer gets two undo entries.
void Group_Center(TZarvo_LayersGroup& G) {
  Group_CenterHorizontally(G);
  Group_CenterVertically(G);
}

void Group_AlignLeft(TZarvo_LayersGroup& G) {
  const int32_t v = Group_MinX(G);
  Group_SetEach(G, [v](TZarvo_Output_Img_Layer* L) { L->Setx(v); });
}

void Group_AlignRight(TZarvo_LayersGroup& G) {
  const int32_t v = Group_MaxRight(G);
  // The added one turns the inclusive right edge back into a left edge: edge 299 with width 100
  // puts x at 200.
  Group_SetEach(G, [v](TZarvo_Output_Img_Layer* L) { L->Setx(v - L->w() + 1); });
}

void Group_AlignTop(TZarvo_LayersGroup& G) {
  const int32_t v = Group_MinY(G);
  Group_SetEach(G, [v](TZarvo_Output_Img_Layer* L) { L->Sety(v); });
}

void Group_AlignBottom(TZarvo_LayersGroup& G) {
  const int32_t v = Group_MaxBottom(G);
  Group_SetEach(G, [v](TZarvo_Output_Img_Layer* L) { L->Sety(v - L->h() + 1); });
}

void Group_DoOperation(int32_t Code, TZarvo_LayersGroup* Group) {
  if (!CurOutput) return;
  // Done before the group is looked at, so the built picture is invalidated even when the group
  // turns out to be missing or empty.
  Output_InvalidateBuilt(Code == GroupOp_MergeLayers ? Reb_AllImgLayers : Reb_LayoutImgLayers, -1, -1);
  if (Code == GroupOp_Remove) {
    // Removing acts on the output's current group and ignores the Group argument.
    if (TZarvo_LayersGroup* cur = CurOutput->LayersGroup_GetCurrent()) CurOutput->LayersGroup_Remove(cur);
    return;
  }
  if (!Group || Group->Count() == 0) return;
  using TGroupOp = void (*)(TZarvo_LayersGroup&);
  // The position in the table is the operation code, so the order must follow the GroupOp
  // constants, with GroupOp_Remove after all of them. A new operation needs both its constant and
  // its entry here; a gap at the end would hold a null pointer.
  static const TGroupOp ops[GroupOp_Remove] = {
      Group_MergeIntoBackground,   Group_MergeLayers,          Group_AlignToWorkAreaLeft,
      Group_AlignToWorkAreaRight,  Group_AlignToWorkAreaTop,   Group_AlignToWorkAreaBottom,
      Group_CenterHorizontally,    Group_CenterVertically,     Group_Center,
      Group_DistributeHorizontally, Group_DistributeVertically, Group_AlignLeft,
      Group_AlignRight,            Group_AlignTop,             Group_AlignBottom};
  if (Code >= 0 && Code < GroupOp_Remove) ops[Code](*Group);
}

void Group_ApplyOperation(int32_t Code) {
  if (!CurOutput) return;
  Group_DoOperation(Code, CurOutput->LayersGroup_GetCurrent());
  // After a merge the group has served its purpose and is dissolved. The current group is asked
  // for again because the operation has run in between.
  if (Code == GroupOp_MergeIntoBackground || Code == GroupOp_MergeLayers)
    if (TZarvo_LayersGroup* cur = CurOutput->LayersGroup_GetCurrent()) CurOutput->LayersGroup_Remove(cur);
  if (OnImgLayer_Group_Operation) OnImgLayer_Group_Operation(nullptr);
}

void Group_SetLayersVisible(TZarvo_LayersGroup& Group, bool Visible) {
  if (!CurProject) return;
  Output_InvalidateBuilt(Reb_LayoutImgLayers, -1, -1);
  // Read once before the loop, so that all the layers' entries share one series head.
  const int32_t head = CurProject->Undo_Idx;
  for (int32_t i = 0; i < Group.Count(); ++i) {
    TZarvo_Output_Img_Layer* L = Group.GetLayer(i);
    Undo_Save(IndexOf(L), true, true, head);
    L->SetVisible(Visible);
  }
}

// ------------------------------------------------------------------ the layer tools' results

bool Layer_ApplyEditingTool(int32_t Kind, bool WholeGroup) {
  // Runs on every way out, the early return and an exception included, so the tool is not left
  // holding its state.
  auto resetTool = [Kind] {
    if (EditingTool_Reset) EditingTool_Reset(Kind);
  };
  // Turns false only when a size limit refuses the result; the tool is still reset then, but the
  // ended event is not sent.
  bool applied = true;
  try {
    if (!CurProject || !CurOutput || CurProject->activelayer() < 1 || Kind < 1 || Kind > 3) {
      resetTool();
      return true;
    }
    const int32_t h0 = CurProject->Undo_Idx;
    const TZarvo_LayerToolState state = EditingTool_GetState ? EditingTool_GetState(Kind) : TZarvo_LayerToolState{};
    const int32_t active = CurProject->activelayer();
    TZarvo_Output_Img_Layer* A = CurOutput->Img_Layer(active);
    // These are the values the tool left on the layer. They must be read now, because restoring
    // the scratch copy below overwrites them.
    const int32_t x = A->x(), y = A->y(), w = A->w(), h = A->h();

    // The active layer goes back to its state before the tool; the tool's result is applied to it.
    TZarvo_Output_Img_Layer* scratch = CurOutput->TempImgLayer();
    if (scratch->TempInitialized()) {
      // Cleared first, so the same scratch state is not restored a second time.
      scratch->SetTempInitialized(false);
      const bool busy = A->BusySaving();  // a write of the layer's own file may still be running
      A->AssignShared(*scratch);
      A->SetBusySaving(busy);
    }
    Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);

    TZarvo_LayersGroup* group = nullptr;
    int32_t gi = -1;
    // A transform concerns the active layer alone, so its group is not looked up.
    if (WholeGroup && Kind != 3 && CurOutput->LayersGroup_HasGroup(A, gi)) group = CurOutput->LayersGroup_Get(gi);

    if (Kind == 1) {
      if (group) {
        // The sizes from before the tool, as just restored. They are divisors below and are
        // therefore kept at one or more.
        const int32_t xs = A->x(), ys = A->y(), ws = std::max(A->w(), 1), hs = std::max(A->h(), 1);
        const std::vector<TZarvo_Output_Img_Layer*> members = Sorted(*group, 4);
        // Members grow in the active layer's proportion: if it went from 200 to 300 wide, a member
        // 100 wide becomes 150.
        auto newW = [&](const TZarvo_Output_Img_Layer* L) { return Rnd(double(w) / ws * L->w()); };
        auto newH = [&](const TZarvo_Output_Img_Layer* L) { return Rnd(double(h) / hs * L->h()); };
        // The group is resized whole or not at all: a member larger than the active layer grows more.
        for (const TZarvo_Output_Img_Layer* L : members)
          if (IndexOf(L) >= 1 && !Picture_SizeAllowed(std::max(newW(L), 1), std::max(newH(L), 1), L->w(), L->h()))
            applied = false;
        if (applied)
          for (TZarvo_Output_Img_Layer* L : members) {
            const int32_t i = IndexOf(L);
            if (i < 1) continue;
            Undo_Save(i, false, true, h0);
            Layer_ApplyResize(i, nullptr, newW(L), true, true, newH(L));
            // Members move by the active layer's distance, which is not scaled with their size: if
            // it went from x 50 to 60, each shifts by 10.
            L->Setx(L->x() + x - xs);
            L->Sety(L->y() + y - ys);
          }
      } else {
        A->Setx(x);
        A->Sety(y);
        Layer_ApplyResize(active, nullptr, w, true, true, h);
      }
    } else if (Kind == 2) {
      // Taken from the restored active layer, so the whole group turns about that layer's middle.
      // For a single layer this equals its own centre, and Layer_ApplyRotation adds no further
      // shift.
      const TPoint centre{A->x() + A->w() / 2, A->y() + A->h() / 2};
      if (group) {
        const std::vector<TZarvo_Output_Img_Layer*> members = Sorted(*group, 4);
        // The group turns whole or not at all.
        for (const TZarvo_Output_Img_Layer* L : members)
          if (IndexOf(L) >= 1 && !Layer_RotationAllowed(L->w(), L->h(), state.Angle)) applied = false;
        if (applied)
          for (TZarvo_Output_Img_Layer* L : members) {
            const int32_t i = IndexOf(L);
            if (i < 1) continue;
            Undo_Save(i, false, true, h0);
            Layer_ApplyRotation(i, nullptr, centre, true, state.Angle);
          }
      } else {
        applied = Layer_ApplyRotation(active, nullptr, centre, true, state.Angle);
      }
    } else {
      TPoint at;
      applied = Layer_ApplyTransform(active, state.Quadrilateral, at);
      if (applied) {
        // The transform itself keeps the result in memory only; the layer's file must follow it, or
        // storing the project's working files would bring back the old picture.
        TBitmap result;
        Layer_GetBitmap(false, active, result);
        Layer_SetBitmap(active, result, true);
      }
    }
    Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
  } catch (...) {
    resetTool();
    throw;
  }
  resetTool();
  // Sent after the reset, so handlers find the tool already cleared. Kind is cast directly, so the
  // operation type's values must match the tool kinds 1 to 3.
  if (applied && OnLayer_Operation_Ended)
    OnLayer_Operation_Ended(nullptr, static_cast<TZarvo_Layer_OperationType>(Kind));
  return applied;
}

// ------------------------------------------------------------------ all layers at once

void Layers_OffsetAndScale(const TZarvo_BG_Transformation_Info& Info, bool ImageLayers, bool TextLayers,
                           int32_t SeriesHead) {
  const bool shift = Info.shiftX != 0 || Info.shiftY != 0;
  // Compared exactly, because a ratio of precisely 1.0 is how a caller says that there is no
  // scaling.
  const bool scale = Info.ResizeRatioX != 1.0 || Info.ResizeRatioY != 1.0;
  if (CurProject && CurOutput && ImageLayers && CurOutput->ImgLayers_Count() > 0) {
    const int32_t n = CurOutput->ImgLayers_Count();
    if (shift) {
      MarkSeriesHead(SeriesHead);
      for (int32_t i = 1; i <= n; ++i) {
        // A shift changes only the position, so an information-only entry is enough; scaling below
        // saves full entries.
        Undo_Save(i, true, true, SeriesHead);
        TZarvo_Output_Img_Layer* L = CurOutput->Img_Layer(i);
        L->Setx(L->x() + Info.shiftX);
        L->Sety(L->y() + Info.shiftY);
      }
    }
    if (scale) {
      MarkSeriesHead(SeriesHead);
      for (int32_t i = 1; i <= n; ++i) Undo_Save(i, false, true, SeriesHead);
      // Saving may still be under way, so all the entries are completed before the first layer
      // changes.
      WaitForUndoSaves();
      for (int32_t i = 1; i <= n; ++i) {
        TZarvo_Output_Img_Layer* L = CurOutput->Img_Layer(i);
        // Only the position is scaled here, after any shift: x 10 with a shift of 5 and a ratio of
        // 2 ends at 30.
        L->Setx(Rnd(L->x() * Info.ResizeRatioX));
        L->Sety(Rnd(L->y() * Info.ResizeRatioY));
      }
    }
    Output_InvalidateBuilt(Reb_LayoutImgLayers, -1, -1);
  }
  if (CurOutput && TextLayers && CurOutput->TextLayers_Count() > 0) {
    // Text layers follow the same order, shift then scale, but get no undo entries.
    for (int32_t i = 1; i <= CurOutput->TextLayers_Count(); ++i) {
      TZarvo_Output_Txt_Layer* T = CurOutput->Txt_Layer(i);
      if (shift) {
        T->Setx(T->x() + Info.shiftX);
        T->Sety(T->y() + Info.shiftY);
      }
      if (scale) {
        T->Setx(Rnd(T->x() * Info.ResizeRatioX));
        T->Sety(Rnd(T->y() * Info.ResizeRatioY));
      }
    }
    Output_InvalidateBuilt(Reb_LayoutTextLayers, -1, -1);
  }
  Project_InitWorkArea();
}

// ------------------------------------------------------------------ group merges

void Group_MergeIntoBackground(TZarvo_LayersGroup& Group) {
  if (!CurProject || !CurOutput || Group.Count() < 2) return;
  // Number 0 stands for the background. The entry is made before the merge draws on it.
  Undo_Save(0, false, false, -1);
  // The background's entry heads the series of the layers' entries, so that one undo brings back
  // both the background and the layers' visibility.
  const int32_t head = CurProject->Undo_Idx;
  MarkSeriesHead(head);
  // Masked, hiding, by group only; the two range flags are off, so the range ends are left unset.
  Layers_ApplyToGroupOrRange(*CurOutput->Back_BMP(), true, true, true, false, false, &Group, Unset_Value, Unset_Value,
                             Unset_Value, Unset_Value, head);
  Output_InvalidateBuilt(Reb_AllImgLayers, -1, -1);
}

void Group_MergeLayers(TZarvo_LayersGroup& Group) {
  if (!CurProject || !CurOutput || Group.Count() < 2) return;
  const std::vector<TZarvo_Output_Img_Layer*> members = Sorted(Group, 4);
  // The lowest member receives the merged picture and the others are hidden, not deleted.
  TZarvo_Output_Img_Layer* F = members.front();
  const int32_t f = IndexOf(F);
  if (f < 1) return;
  Undo_Save(f, false, false, -1);
  const TBitmap* bg = CurOutput->Back_BMP();
  TBitmap canvas;  // starts fully transparent
  canvas.SetPixelFormat(pf32bit);
  // The merged picture has the background's size and is placed at (0, 0), so parts of layers lying
  // outside the background are not kept.
  Layer_LongWork([&] { canvas.SetSize(bg->Width(), bg->Height()); });
  // Stays false until the first picture is in the canvas, so a failure before that does not
  // replace the layer with an empty picture.
  bool holdsF = false;
  auto finish = [&] {
    // Whatever has been merged so far is kept: every hidden layer is already in the canvas.
    if (holdsF) {
      F->Setx(0);
      F->Sety(0);
      Layer_SetBitmap(f, canvas, true);
      F->SetBlendMode(0);
      F->SetTransp(0);
    }
    Layer_SetActive(f);
  };
  try {
    TBitmap pic;
    SourcePictureAndWork(f, nullptr, pic, [&] { Bitmap_BlendAt(canvas, pic, F->x(), F->y(), 0, 0, 100, 0); });
    holdsF = true;
    for (size_t k = 1; k < members.size(); ++k) {
      TZarvo_Output_Img_Layer* L = members[k];
      const int32_t i = IndexOf(L);
      if (i < 1) continue;
      // The other members keep their pictures and are only hidden, so information-only entries
      // suffice.
      Undo_Save(i, true, false, -1);
      SourcePictureAndWork(i, nullptr, pic, [&] {
        // The blend wants opacity while the layer stores transparency: a Transp of 30 becomes 70.
        Bitmap_BlendAt(canvas, pic, L->x(), L->y(), 0, 0, 100 - L->Transp(), L->BlendMode());
      });
      L->SetVisible(false);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  Output_InvalidateBuilt(Reb_AllImgLayers, -1, -1);
}

// ------------------------------------------------------------------ merging and deleting ranges

void Layer_MergeInto(TBitmap& Target, int32_t Lay_idx, bool UseMask, bool Hide) {
  if (!CurOutput || Lay_idx < 1 || Lay_idx > CurOutput->ImgLayers_Count()) return;
  TZarvo_Output_Img_Layer* L = CurOutput->Img_Layer(Lay_idx);
  // A hidden layer adds nothing, which also keeps one that was already merged and hidden from
  // being drawn twice.
  if (!L->Visible()) return;
  const bool masked = MaskInForce(UseMask);
  const TRect clip = WorkAreaInclusive();
  TBitmap pic;
  const TBitmap* mask = masked ? SelectionMask->BMP() : nullptr;
  SourcePictureAndWork(Lay_idx, nullptr, pic, [&] {
    TBitmap before;
    // Copied before blending, because the mask step needs both the old and the new pixels.
    if (mask) before.Assign(Target);
    Layer_BlendInRect(Target, pic, Lay_idx, clip, false);
    if (mask) Mask_MergeProcessed(1, before, Target, clip, *mask);
  });
  // No undo entry is made here; a caller that wants hiding to be undoable saves one first, as
  // Layers_ApplyToGroupOrRange does.
  if (Hide) {
    L->SetVisible(false);
    Output_InvalidateBuilt(Reb_LayoutImgLayers, Lay_idx, Lay_idx);
  }
}

void TextLayer_MergeInto(TBitmap& Target, int32_t Idx, bool UseMask, bool Hide) {
  if (!CurOutput || Idx < 1 || Idx > CurOutput->TextLayers_Count()) return;
  TZarvo_Output_Txt_Layer* T = CurOutput->Txt_Layer(Idx);
  if (!T->Visible()) return;
  const bool masked = MaskInForce(UseMask);
  TBitmap before;
  if (masked) before.Assign(Target);
  // The renderer takes a non-const engine pointer, while BlendEngine_Get gives a const reference.
  Tmypix renderer(const_cast<TBlendingEngine*>(&BlendEngine_Get()));
  int32_t w = 0, h = 0;
  // Drawing also reports the text's size through w and h, which is then stored on the layer.
  renderer.MakeText(Target, w, h, T->Text(), T->Font_Name(), T->Font_Style(), T->Font_Color(), T->x(), T->y(),
                    T->Font_Height(), T->Font_Width(), T->angle(), T->Transp());
  T->Setw(w);
  T->Seth(h);
  // Text is drawn without a clipping rectangle, so the mask is applied over the whole target and
  // not just the work area.
  if (masked)
    Mask_MergeProcessed(1, before, Target, TRect{0, 0, Target.Width() - 1, Target.Height() - 1},
                        *SelectionMask->BMP());
  if (Hide) {
    T->SetVisible(false);
    Output_InvalidateBuilt(Reb_LayoutTextLayers, Idx, Idx);
  }
}

void Layers_ApplyToGroupOrRange(TBitmap& Target, bool UseMask, bool Hide, bool GroupFlag, bool ImgRangeFlag,
                                bool TextRangeFlag, TZarvo_LayersGroup* Group, int32_t FirstImg, int32_t LastImg,
                                int32_t FirstText, int32_t LastText, int32_t SeriesHead) {
  if (!CurOutput) return;
  auto mergeOne = [&](int32_t i) {
    // An entry is needed only if the layer will be hidden, and only when a series head was given.
    // It must come before the merge, which changes the visibility.
    if (Hide && Bound(SeriesHead)) Undo_Save(i, true, true, SeriesHead);
    Layer_MergeInto(Target, i, UseMask, Hide);
  };
  // The three flags are independent, and several may be set in one call: the group is drawn first,
  // then the image range, then the text range.
  if (GroupFlag && Group) {
    // Drawn in stacking order, as the display composes them, whatever order they joined the group.
    for (TZarvo_Output_Img_Layer* L : Sorted(*Group, 4)) {
      const int32_t i = IndexOf(L);
      if (i >= 1) mergeOne(i);
    }
    if (OnImgLayer_UpdateList) OnImgLayer_UpdateList(nullptr);
  }
  if (ImgRangeFlag && Bound(FirstImg) && Bound(LastImg)) {
    // Range ends past the list are cut back to it, so a generous range is allowed; an unset end
    // skips the whole block.
    const int32_t last = std::min(LastImg, CurOutput->ImgLayers_Count());
    for (int32_t i = std::max(FirstImg, 1); i <= last; ++i) mergeOne(i);
    if (OnImgLayer_UpdateList) OnImgLayer_UpdateList(nullptr);
  }
  if (TextRangeFlag && Bound(FirstText) && Bound(LastText)) {
    const int32_t last = std::min(LastText, CurOutput->TextLayers_Count());
    for (int32_t i = std::max(FirstText, 1); i <= last; ++i) TextLayer_MergeInto(Target, i, UseMask, Hide);
    if (OnTextLayer_UpdateList) OnTextLayer_UpdateList(nullptr);
  }
}

// The range ends are passed last before first, and text before images. All are plain integers, so
// a swapped pair compiles and merely yields an empty range.
void Layers_DeleteGroupOrRange(bool ImgRangeFlag, bool TextRangeFlag, bool GroupFlag, int32_t GroupIdx,
                               int32_t LastText, int32_t FirstText, int32_t LastImg, int32_t FirstImg) {
  if (!CurOutput) return;
  // Whatever goes, one undo brings it all back.
  TZarvo_UndoStep step;
  // Waits for layer files still being written before any layer is deleted.
  WaitForLayerSaves();
  auto layoutChanged = [](TZarvo_Output_ReBuildStatus Status, int32_t First, int32_t Last) {
    if (OnImgLayer_LayoutChanged) OnImgLayer_LayoutChanged(nullptr, Status, First, Last);
  };
  // Deleting the active layer must not leave the output pointing past its lists.
  auto keepActiveInRange = [] {
    // With no image layers left the active number becomes 0, while the active text number never
    // drops below 1.
    if (CurOutput->ActiveLayer() > CurOutput->ImgLayers_Count()) CurOutput->SetActiveLayer(CurOutput->ImgLayers_Count());
    if (CurOutput->ActiveString() > CurOutput->TextLayers_Count())
      CurOutput->SetActiveString(std::max(CurOutput->TextLayers_Count(), 1));
  };
  if (GroupFlag && GroupIdx >= 0 && GroupIdx < CurOutput->LayersGroup_Count()) {
    if (TZarvo_LayersGroup* G = CurOutput->LayersGroup_Get(GroupIdx)) {
      // Each suspend needs its resume, which is why the exception path repeats it before passing
      // the error on.
      Updates_Suspend(3);
      try {
        // Highest number first, so the numbers still to come stay valid.
        std::vector<TZarvo_Output_Img_Layer*> members = Sorted(*G, 4);
        // The loop runs over its own list of pointers, so it does not depend on what deletion does
        // to the group's list.
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
          const int32_t i = IndexOf(*it);
          if (i >= 1) Layer_Delete(i, false, false);
        }
        CurOutput->LayersGroup_Remove(G);
      } catch (...) {
        Updates_Resume(3);
        keepActiveInRange();
        throw;
      }
      Updates_Resume(3);
      keepActiveInRange();
      Output_InvalidateBuilt(Reb_LayoutImgLayers, -1, -1);
      // Handlers are called after updates have resumed and the active numbers are back in range,
      // so they see a consistent output.
      if (OnImgLayer_Delete) OnImgLayer_Delete(nullptr);
      layoutChanged(Reb_LayoutImgLayers, -1, -1);
    }
  }
  // If a group was deleted in the same call, these numbers refer to the list as it stands
  // afterwards.
  if (ImgRangeFlag && Bound(FirstImg) && Bound(LastImg)) {
    Updates_Suspend(3);
    try {
      // Counts down, because a deletion renumbers only the layers above it.
      for (int32_t i = std::min(LastImg, CurOutput->ImgLayers_Count()); i >= std::max(FirstImg, 1); --i)
        Layer_Delete(i, false, true);
    } catch (...) {
      Updates_Resume(3);
      keepActiveInRange();
      throw;
    }
    Updates_Resume(3);
    keepActiveInRange();
    Output_InvalidateBuilt(Reb_LayoutImgLayers, FirstImg, LastImg);
    if (OnImgLayer_Delete) OnImgLayer_Delete(nullptr);
    layoutChanged(Reb_LayoutImgLayers, FirstImg, LastImg);
  }
  if (TextRangeFlag && Bound(FirstText) && Bound(LastText)) {
    Updates_Suspend(3);
    // Counts down for the same reason as the image range.
    for (int32_t i = std::min(LastText, CurOutput->TextLayers_Count()); i >= std::max(FirstText, 1); --i)
      CurOutput->Delete_TxtLayer(i);
    Updates_Resume(3);
    keepActiveInRange();
    Output_InvalidateBuilt(Reb_LayoutTextLayers, FirstText, LastText);
    if (OnTextLayer_Deleted) OnTextLayer_Deleted(nullptr);
    if (OnTextLayer_LayoutChanged) OnTextLayer_LayoutChanged(nullptr, Reb_LayoutTextLayers, FirstText, LastText);
  }
}
