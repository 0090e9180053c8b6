#include "Zarvo_Editor_LayerGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Layers.h"
#include "Zarvo_Editor_OpenSave.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_UndoRing.h"
#include "Zarvo_types.h"

TNotifyEvent OnImgLayer_Group_Operation;

namespace {

int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

TZarvo_Output_Img_Layer* LayerOf(int32_t Lay_idx) { return CurOutput ? CurOutput->Img_Layer(Lay_idx) : nullptr; }

// Source's memory copy when given, else the layer's own picture; always 32-bit.
void SourcePicture(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, TBitmap& Out) {
  if (Source)
    Out.Assign(*Source->Memory_PxBMP());
  else
    Layer_GetBitmap(false, Lay_idx, Out);
  if (Out.PixelFormat() != pf32bit) Out.SetPixelFormat(pf32bit);
}

int32_t IndexOf(const TZarvo_Output_Img_Layer* L) { return CurOutput ? CurOutput->Indexof_ImgLayer(L) : -1; }

// An information-only undo entry outside any series, for a layer about to move.
void InfoEntry(const TZarvo_Output_Img_Layer* L) { Undo_Save(IndexOf(L), true, false, -1); }

int32_t RightOf(const TZarvo_Output_Img_Layer* L) { return L->x() + L->w() - 1; }
int32_t BottomOf(const TZarvo_Output_Img_Layer* L) { return L->y() + L->h() - 1; }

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

void Distribute(TZarvo_LayersGroup& G, bool Horizontal) {
  if (G.Count() < 3) return;
  const auto v = Sorted(G, Horizontal ? 0 : 1);
  auto centre = [Horizontal](const TZarvo_Output_Img_Layer* L) {
    return Horizontal ? L->x() + L->w() / 2 : L->y() + L->h() / 2;
  };
  const int32_t c0 = centre(v.front());
  const double step = double(centre(v.back()) - c0) / double(v.size() - 1);
  for (size_t i = 1; i < v.size(); ++i) {
    InfoEntry(v[i]);
    if (Horizontal)
      v[i]->Setx(c0 + Rnd(double(i) * step) - v[i]->w() / 2);
    else
      v[i]->Sety(c0 + Rnd(double(i) * step) - v[i]->h() / 2);
  }
}

}  // namespace

void Layer_ApplyResize(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, int32_t w, bool WriteFile, bool Smooth,
                       int32_t h) {
  if (!LayerOf(Lay_idx)) return;
  TBitmap bmp;
  SourcePicture(Lay_idx, Source, bmp);
  Bitmap_Resample(bmp, std::max(w, 1), std::max(h, 1), Smooth ? 5 : -1);
  Layer_SetBitmap(Lay_idx, bmp, WriteFile);
}

void Layers_ResizeAll(double Factor1, double Factor2) {
  if (!CurProject) return;
  for (int32_t i = 1; i <= CurProject->numlayers(); ++i) {
    const TZarvo_Output_Img_Layer* L = LayerOf(i);
    if (L) Layer_ApplyResize(i, nullptr, Rnd(Factor2 * L->w()), true, true, Rnd(Factor1 * L->h()));
  }
}

void Layer_ApplyRotation(int32_t Lay_idx, TZarvo_Output_Img_Layer* Source, TPoint Centre, bool WriteFile,
                         double Angle) {
  TZarvo_Output_Img_Layer* L = LayerOf(Lay_idx);
  if (!L) return;
  TBitmap bmp;
  SourcePicture(Lay_idx, Source, bmp);
  const int32_t ox = L->x(), oy = L->y(), ow = L->w(), oh = L->h();
  const int32_t lx = ox + ow / 2, ly = oy + oh / 2;
  Bitmap_RotateDeg(bmp, Rnd(-Angle * 180.0 / std::numbers::pi), true, TPoint{bmp.Width() / 2, bmp.Height() / 2},
                   {255, 255, 255, AlphaNotConst});
  Layer_SetBitmap(Lay_idx, bmp, WriteFile);
  // Keeps the centre where it was.
  L->Setx(ox - (L->w() - ow) / 2);
  L->Sety(oy - (L->h() - oh) / 2);
  if (Centre.X != lx || Centre.Y != ly) {
    const double a = std::atan2(double(ly - Centre.Y), double(lx - Centre.X));
    const double r = std::hypot(double(lx - Centre.X), double(ly - Centre.Y));
    L->Setx(L->x() + Rnd(std::cos(a + Angle) * r + Centre.X) - lx);
    L->Sety(L->y() + Rnd(std::sin(a + Angle) * r + Centre.Y) - ly);
  }
}

void Layer_ApplyTransform(const TEditorProc_Quadrilateral& Quad, TPoint& TopLeft) {
  if (!CurProject || !CurOutput || CurProject->activelayer() < 1) return;
  TZarvo_Output_Img_Layer* L = CurProject->CurLayer_Img();
  TBitmap bmp;
  SourcePicture(CurProject->activelayer(), CurOutput->TempImgLayer(), bmp);
  TBitmap32 src, dst;
  Bitmap_CopyToBitmap32(bmp, src);
  if (AlphaConst == 0) Bitmap32_InvertAlpha(src);  // the mapping reads opacities
  TPoint off;
  Bitmap32_MapToQuadrilateral(src, dst, Quad, 1, off);
  if (dst.Empty()) return;
  if (AlphaConst == 0) Bitmap32_InvertAlpha(dst);
  Bitmap32_CopyToBitmap(dst, bmp);
  Layer_SetBitmap(CurProject->activelayer(), bmp, false);
  TopLeft = TPoint{L->x() + off.X, L->y() + off.Y};
  L->Setx(TopLeft.X);
  L->Sety(TopLeft.Y);
}

void Group_SortedCopy(const TZarvo_LayersGroup& Group, std::unique_ptr<TZarvo_LayersGroup>& Copy, int32_t Criterion) {
  Copy = std::make_unique<TZarvo_LayersGroup>();
  for (TZarvo_Output_Img_Layer* L : Sorted(Group, Criterion)) Copy->AddLayer(L);
}

int32_t Group_MinX(const TZarvo_LayersGroup& Group) { return Group.Count() ? Sorted(Group, 0).front()->x() : 0; }
int32_t Group_MinY(const TZarvo_LayersGroup& Group) { return Group.Count() ? Sorted(Group, 1).front()->y() : 0; }
int32_t Group_MaxRight(const TZarvo_LayersGroup& Group) { return Group.Count() ? RightOf(Sorted(Group, 2).front()) : 0; }
int32_t Group_MaxBottom(const TZarvo_LayersGroup& Group) { return Group.Count() ? BottomOf(Sorted(Group, 3).front()) : 0; }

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

void Group_DoOperation(int32_t Code, TZarvo_LayersGroup* Group) {
  if (!CurOutput) return;
  Output_InvalidateBuilt(Code == GroupOp_MergeLayers ? Reb_AllImgLayers : Reb_LayoutImgLayers, -1, -1);
  if (Code == GroupOp_Remove) {
    if (TZarvo_LayersGroup* cur = CurOutput->LayersGroup_GetCurrent()) CurOutput->LayersGroup_Remove(cur);
    return;
  }
  if (!Group || Group->Count() == 0) return;
  TZarvo_LayersGroup& G = *Group;
  const TRect& W = WorkArea;
  auto centreH = [&G] {
    const TRect& W = WorkArea;
    const int32_t minX = Group_MinX(G);
    Group_MoveBy(G, (W.Right - W.Left) / 2 + W.Left - minX - (Group_MaxRight(G) - minX) / 2, 0);
  };
  auto centreV = [&G] {
    const TRect& W = WorkArea;
    const int32_t minY = Group_MinY(G);
    Group_MoveBy(G, 0, (W.Bottom - W.Top) / 2 + W.Top - minY - (Group_MaxBottom(G) - minY) / 2);
  };
  auto alignEach = [&G](auto set) {
    for (int32_t i = 0; i < G.Count(); ++i) {
      TZarvo_Output_Img_Layer* L = G.GetLayer(i);
      InfoEntry(L);
      set(L);
    }
  };
  switch (Code) {
    case GroupOp_AlignToWorkAreaLeft: return Group_MoveBy(G, W.Left - Group_MinX(G), 0);
    case GroupOp_AlignToWorkAreaRight: return Group_MoveBy(G, W.Right - Group_MaxRight(G) - 1, 0);
    case GroupOp_AlignToWorkAreaTop: return Group_MoveBy(G, 0, W.Top - Group_MinY(G));
    case GroupOp_AlignToWorkAreaBottom: return Group_MoveBy(G, 0, W.Bottom - Group_MaxBottom(G) - 1);
    case GroupOp_CenterHorizontally: return centreH();
    case GroupOp_CenterVertically: return centreV();
    case GroupOp_Center:
      centreH();
      return centreV();
    case GroupOp_DistributeHorizontally: return Group_DistributeHorizontally(G);
    case GroupOp_DistributeVertically: return Group_DistributeVertically(G);
    case GroupOp_AlignLeft: {
      const int32_t v = Group_MinX(G);
      return alignEach([v](TZarvo_Output_Img_Layer* L) { L->Setx(v); });
    }
    case GroupOp_AlignRight: {
      const int32_t v = Group_MaxRight(G);
      return alignEach([v](TZarvo_Output_Img_Layer* L) { L->Setx(v - L->w() + 1); });
    }
    case GroupOp_AlignTop: {
      const int32_t v = Group_MinY(G);
      return alignEach([v](TZarvo_Output_Img_Layer* L) { L->Sety(v); });
    }
    case GroupOp_AlignBottom: {
      const int32_t v = Group_MaxBottom(G);
      return alignEach([v](TZarvo_Output_Img_Layer* L) { L->Sety(v - L->h() + 1); });
    }
    default: return;  // the merges are not available here yet
  }
}

void Group_ApplyOperation(int32_t Code) {
  if (!CurOutput) return;
  Group_DoOperation(Code, CurOutput->LayersGroup_GetCurrent());
  if (OnImgLayer_Group_Operation) OnImgLayer_Group_Operation(nullptr);
}

void Group_SetLayersVisible(TZarvo_LayersGroup& Group, bool Visible) {
  if (!CurProject) return;
  Output_InvalidateBuilt(Reb_LayoutImgLayers, -1, -1);
  const int32_t head = CurProject->Undo_Idx;
  for (int32_t i = 0; i < Group.Count(); ++i) {
    TZarvo_Output_Img_Layer* L = Group.GetLayer(i);
    Undo_Save(IndexOf(L), true, true, head);
    L->SetVisible(Visible);
  }
}
