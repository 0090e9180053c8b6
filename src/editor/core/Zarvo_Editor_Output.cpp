#include "Zarvo_Editor_Output.h"

#include <algorithm>
#include <utility>
#include <atomic>
#include <cstring>

#include "Zarvo_types.h"
#include "effects/pixlib.h"
#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_LayerBlend.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/core/ParallelRows.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxUtils.h"

namespace {

constexpr const char* OutputUnit = "Zarvo_Editor_Output_Types";

[[noreturn]] void RaiseListIndex(int32_t idx) {
  throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
}

template <typename T>
void MoveItem(std::vector<T>& List, int32_t From, int32_t To) {
  const int32_t n = static_cast<int32_t>(List.size());
  if (From < 0 || From >= n) RaiseListIndex(From);
  if (To < 0 || To >= n) RaiseListIndex(To);
  if (From == To) return;
  T item = std::move(List[static_cast<size_t>(From)]);
  List.erase(List.begin() + From);
  List.insert(List.begin() + To, std::move(item));
}

// The weight of a hit on layer i at opacity v (0..1): higher layers weigh more, and at equal
// index a more opaque pixel up to a tenth more.
float HitWeight(int32_t i, float v) {
  if (v == 0.0f) return 0.0f;
  return (v / 10.0f + 1.0f) * static_cast<float>(i) + 1.0f;
}

}  // namespace

std::string Output_MaxLayersMessage(int32_t Limit) {
  return "Reached Maximum Number of Layers (" + std::to_string(Limit) + ")";
}

TZarvo_Display* CurDisplay = nullptr;
TZarvo_Output* CurOutput = nullptr;

// ------------------------------------------------------------------ construction

TZarvo_Output::TZarvo_Output()
    : fBack_BMP(std::make_unique<TBitmap>()),
      fTempImgLayer(std::make_unique<TZarvo_Output_Img_Layer>(nullptr)),
      fProj_BMP(std::make_unique<TBitmap>()),
      fScreen(std::make_unique<TBitmap>()),
      fpxbmp_ToCurrentLayer(std::make_unique<TBitmap>()) {
  fBack_BMP->SetPixelFormat(pf24bit);
  fProj_BMP->SetPixelFormat(pf24bit);
  fScreen->SetPixelFormat(pf24bit);
  fpxbmp_ToCurrentLayer->SetPixelFormat(pf24bit);
  fImgLayers.push_back(std::make_unique<TZarvo_Output_Img_Layer>(fBack_BMP.get()));
  fTxtLayers.push_back(std::make_unique<TZarvo_Output_Txt_Layer>());
}

TZarvo_Output::~TZarvo_Output() {
  OnImgLayersChanged = nullptr;
  OnTextLayersChanged = nullptr;
  fCurrentGroup = nullptr;
  fGroups.clear();
  fImgLayers.clear();  // the background layer refers to Back_BMP: it goes first
  fTxtLayers.clear();
}

void TZarvo_Output::Redefine_Screen(int32_t Scr_w, int32_t Scr_H, TColor BackColor) {
  fScreen.reset();
  auto screen = std::make_unique<TBitmap>();
  screen->SetPixelFormat(pf24bit);
  screen->SetSize(std::max(Scr_w, 0), std::max(Scr_H, 0));
  screen->Canvas()->Brush()->SetStyle(bsSolid);
  screen->Canvas()->Brush()->SetColor(BackColor);
  Output_FillBitmap24(*screen, ColorToRGB(BackColor));
  fScreen = std::move(screen);
}

void Output_FillBitmap24(TBitmap& Bitmap, TColor Color) {
  if (Bitmap.Empty() || Bitmap.PixelFormat() != pf24bit) return;
  const uint8_t px[3] = {GetBValue(Color), GetGValue(Color), GetRValue(Color)};
  const size_t rowBytes = static_cast<size_t>(Bitmap.Width()) * 3;
  auto* row0 = static_cast<uint8_t*>(Bitmap.ScanLine(0));
  for (size_t i = 0; i < rowBytes; i += 3) std::memcpy(row0 + i, px, 3);
  for (int32_t y = 1; y < Bitmap.Height(); ++y) std::memcpy(Bitmap.ScanLine(y), row0, rowBytes);
}

void TZarvo_Output::ImgLayersChanged() {
  if (OnImgLayersChanged) OnImgLayersChanged(this);
}

void TZarvo_Output::TextLayersChanged() {
  if (OnTextLayersChanged) OnTextLayersChanged(this);
}

void TZarvo_Output::CheckImgIndex(int32_t idx) const {
  if (idx < 0 || idx >= static_cast<int32_t>(fImgLayers.size())) RaiseListIndex(idx);
}

void TZarvo_Output::CheckTxtIndex(int32_t idx) const {
  if (idx < 0 || idx >= static_cast<int32_t>(fTxtLayers.size())) RaiseListIndex(idx);
}

// ------------------------------------------------------------------ image layers

int32_t TZarvo_Output::Add_ImgLayer() { return Add_ImgLayer(std::make_unique<TZarvo_Output_Img_Layer>(nullptr)); }

int32_t TZarvo_Output::Add_ImgLayer(TImgLayerPtr theImgLayer) {
  fImgLayers.push_back(std::move(theImgLayer));
  const int32_t idx = static_cast<int32_t>(fImgLayers.size()) - 1;
  ImgLayersChanged();
  return idx;
}

int32_t TZarvo_Output::Insert_ImgLayer(int32_t insert_Idx) {
  auto layer = std::make_unique<TZarvo_Output_Img_Layer>(nullptr);
  return Insert_ImgLayer(insert_Idx, std::move(layer));
}

int32_t TZarvo_Output::Insert_ImgLayer(int32_t insert_Idx, TImgLayerPtr&& theImgLayer) {
  const int32_t idx = std::max(insert_Idx, 1);
  if (idx > static_cast<int32_t>(fImgLayers.size())) return -1;
  fImgLayers.insert(fImgLayers.begin() + idx, std::move(theImgLayer));
  ImgLayersChanged();
  return idx;
}

void TZarvo_Output::ForgetInGroups(const TZarvo_Output_Img_Layer* theLayer) {
  for (auto& g : fGroups) g->Forget(theLayer);
}

void TZarvo_Output::Delete_ImgLayer(int32_t lay_idx) {
  CheckImgIndex(lay_idx);
  // A group must never keep a pointer to a freed layer.
  ForgetInGroups(fImgLayers[static_cast<size_t>(lay_idx)].get());
  fImgLayers.erase(fImgLayers.begin() + lay_idx);
  ImgLayersChanged();
}

TZarvo_Output::TImgLayerPtr TZarvo_Output::Take_ImgLayer(int32_t lay_idx, bool KeepGroups) {
  CheckImgIndex(lay_idx);
  if (!KeepGroups) ForgetInGroups(fImgLayers[static_cast<size_t>(lay_idx)].get());
  TImgLayerPtr taken = std::move(fImgLayers[static_cast<size_t>(lay_idx)]);
  fImgLayers.erase(fImgLayers.begin() + lay_idx);
  ImgLayersChanged();
  return taken;
}

void TZarvo_Output::Move_Img_Layer(int32_t lay_idx, int32_t To_Idx) {
  MoveItem(fImgLayers, lay_idx, To_Idx);
  ImgLayersChanged();
}

void TZarvo_Output::Define_Img_Layer(int32_t lay_idx, const TZarvo_Output_Img_Layer_Def& theDef) {
  TZarvo_Output_Img_Layer* l = Img_Layer(lay_idx);
  l->SetName(theDef.Name);
  l->Setx(theDef.x);
  l->Sety(theDef.y);
  l->Setw(theDef.w);
  l->Seth(theDef.h);
  l->SetTransp(theDef.Transp);
  l->SetBlendMode(theDef.BlendMode);
  l->SetVisible(theDef.Visible);
  l->SetEditAlpha(theDef.EditAlpha);
  l->SetPreserveRatio(theDef.PreserveRatio);
  ImgLayersChanged();
}

void TZarvo_Output::Clear_ImgLayers() {
  for (auto& l : fImgLayers) ForgetInGroups(l.get());
  fImgLayers.clear();
  ImgLayersChanged();
}

TZarvo_Output_Img_Layer* TZarvo_Output::Img_Layer(int32_t Lay_idx) const {
  if (Lay_idx >= static_cast<int32_t>(fImgLayers.size())) throw Zarvo_AssertionError(OutputUnit, 701);
  CheckImgIndex(Lay_idx);
  return fImgLayers[static_cast<size_t>(Lay_idx)].get();
}

TZarvo_Output_Img_Layer* TZarvo_Output::Background() const {
  if (fImgLayers.empty()) throw Zarvo_AssertionError(OutputUnit, 671);
  return fImgLayers.front().get();
}

int32_t TZarvo_Output::Indexof_ImgLayer(const TZarvo_Output_Img_Layer* theImageLayer) const {
  for (size_t i = 0; i < fImgLayers.size(); ++i)
    if (fImgLayers[i].get() == theImageLayer) return static_cast<int32_t>(i);
  return -1;
}

TZarvo_Output_Img_Layer* TZarvo_Output::Img_Layer_byname(const std::string& thename) const {
  const std::string key = PxAnsiUpperCase(thename);
  for (const auto& l : fImgLayers)
    if (PxAnsiUpperCase(l->Name()) == key) return l.get();
  return nullptr;
}

// ------------------------------------------------------------------ text layers

int32_t TZarvo_Output::Add_TxtLayer() { return Add_TxtLayer(std::make_unique<TZarvo_Output_Txt_Layer>()); }

int32_t TZarvo_Output::Add_TxtLayer(TTxtLayerPtr theTxtLayer) {
  fTxtLayers.push_back(std::move(theTxtLayer));
  const int32_t idx = static_cast<int32_t>(fTxtLayers.size()) - 1;
  TextLayersChanged();
  return idx;
}

void TZarvo_Output::Delete_TxtLayer(int32_t lay_idx) {
  CheckTxtIndex(lay_idx);
  fTxtLayers.erase(fTxtLayers.begin() + lay_idx);
  TextLayersChanged();
}

void TZarvo_Output::Move_Txt_Layer(int32_t lay_idx, int32_t To_Idx) {
  MoveItem(fTxtLayers, lay_idx, To_Idx);
  TextLayersChanged();
}

void TZarvo_Output::Define_Txt_Layer(int32_t lay_idx, const TZarvo_Output_Text_Layer_Def& theDef) {
  TZarvo_Output_Txt_Layer* l = Txt_Layer(lay_idx);
  l->SetText(theDef.Text);
  l->Setx(theDef.x);
  l->Sety(theDef.y);
  l->Setw(theDef.w);
  l->Seth(theDef.h);
  l->SetTransp(theDef.Transp);
  l->Setangle(theDef.angle);
  l->SetVisible(theDef.Visible);
  l->SetFont_Color(static_cast<TColor>(theDef.Font_Color));
  l->SetFont_Name(theDef.Font_Name);
  TextLayersChanged();
}

void TZarvo_Output::Clear_TextLayers() {
  fTxtLayers.clear();
  TextLayersChanged();
}

TZarvo_Output_Txt_Layer* TZarvo_Output::Txt_Layer(int32_t Lay_idx) const {
  // Outside 1..High the check fails quietly and the list decides: item 0 is the placeholder.
  CheckTxtIndex(Lay_idx);
  return fTxtLayers[static_cast<size_t>(Lay_idx)].get();
}

// ------------------------------------------------------------------ groups

TZarvo_LayersGroup* TZarvo_Output::LayersGroup_Add() {
  fGroups.push_back(std::make_unique<TZarvo_LayersGroup>());
  TZarvo_LayersGroup* g = fGroups.back().get();
  if (!fCurrentGroup) fCurrentGroup = g;
  return g;
}

std::unique_ptr<TZarvo_LayersGroup> TZarvo_Output::LayersGroup_Remove(TZarvo_LayersGroup* theGroup) {
  if (fCurrentGroup == theGroup) fCurrentGroup = nullptr;
  const int32_t idx = LayersGroup_GetIndex(theGroup);
  if (idx < 0) return nullptr;
  std::unique_ptr<TZarvo_LayersGroup> g = std::move(fGroups[static_cast<size_t>(idx)]);
  fGroups.erase(fGroups.begin() + idx);
  return g;
}

void TZarvo_Output::LayersGroup_SetCurrent(int32_t idx) { fCurrentGroup = LayersGroup_Get(idx); }

void TZarvo_Output::LayersGroup_SetCurrent(TZarvo_LayersGroup* theGroup) {
  LayersGroup_SetCurrent(LayersGroup_GetIndex(theGroup));
}

int32_t TZarvo_Output::LayersGroup_GetIndex(const TZarvo_LayersGroup* theGroup) const {
  for (size_t i = 0; i < fGroups.size(); ++i)
    if (fGroups[i].get() == theGroup) return static_cast<int32_t>(i);
  return -1;
}

TZarvo_LayersGroup* TZarvo_Output::LayersGroup_Get(int32_t idx) const {
  if (idx < 0 || idx >= LayersGroup_Count()) RaiseListIndex(idx);
  return fGroups[static_cast<size_t>(idx)].get();
}

void TZarvo_Output::Clear_LayerGroups() {
  fCurrentGroup = nullptr;
  fGroups.clear();
}

bool TZarvo_Output::LayersGroup_HasGroup(const TZarvo_Output_Img_Layer* theImgLayer) const {
  int32_t idx = -1;
  return LayersGroup_HasGroup(theImgLayer, idx);
}

bool TZarvo_Output::LayersGroup_HasGroup(const TZarvo_Output_Img_Layer* theImgLayer, int32_t& Group_Idx) const {
  Group_Idx = -1;
  for (size_t i = 0; i < fGroups.size(); ++i) {
    if (fGroups[i]->Indexof(theImgLayer) >= 0) {
      Group_Idx = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

void TZarvo_Output::LayersGroup_RemoveLayerFromGroups(TZarvo_Output_Img_Layer* theImgLayer) {
  int32_t idx = -1;
  if (!LayersGroup_HasGroup(theImgLayer, idx)) return;
  TZarvo_LayersGroup* g = fGroups[static_cast<size_t>(idx)].get();
  g->RemoveLayer(theImgLayer);
  if (g->Count() == 0) LayersGroup_Remove(g);  // the group handed back is freed here
}

// ------------------------------------------------------------------ hit test

void TZarvo_Output::GetLayerFromClickPoint(const TPoint& ClickPoint, int32_t& Lay_Idx,
                                           tZarvo_LayerKind& Layer_Kind) const {
  Lay_Idx = 0;
  Layer_Kind = lkBackground;
  const int32_t X = ClickPoint.X, Y = ClickPoint.Y;

  int32_t textIdx = 0;
  float best = 0.0f;
  for (int32_t i = TextLayers_HighIdx(); i >= 1; --i) {
    const TZarvo_Output_Txt_Layer* t = fTxtLayers[static_cast<size_t>(i)].get();
    if (!t->Visible()) continue;
    if (!(t->x() <= X && X < t->x() + t->w() && t->y() <= Y && Y < t->y() + t->h())) continue;
    const float s = HitWeight(i, static_cast<float>(100 - t->Transp()) / 100.0f);
    if (s > best) {
      best = s;
      textIdx = i;
    }
  }

  int32_t imgIdx = 0;
  best = 0.0f;
  for (int32_t i = ImgLayers_HighIdx(); i >= 1; --i) {
    const TZarvo_Output_Img_Layer* l = fImgLayers[static_cast<size_t>(i)].get();
    if (!l->Visible()) continue;
    const TBitmap* m = l->Memory_PxBMP();
    const int32_t lx = X - l->x(), ly = Y - l->y();
    if (m->Empty() || lx < 0 || ly < 0 || lx >= m->Width() || ly >= m->Height()) continue;
    uint8_t a = AlphaOpaqueLevel;
    if (m->PixelFormat() == pf32bit) a = Alpha_SwapConvention(static_cast<const uint8_t*>(m->ScanLine(ly))[lx * 4 + 3]);
    const float v = static_cast<float>(100 - l->Transp()) / 100.0f * static_cast<float>(a) / 255.0f;
    const float s = HitWeight(i, v);
    if (s > best) {
      best = s;
      imgIdx = i;
    }
  }

  if (textIdx > 0 && imgIdx > 0) {
    const TZarvo_Output_Txt_Layer* t = fTxtLayers[static_cast<size_t>(textIdx)].get();
    // The text drawn white on a black pixel at the point: only that pixel of it is made, so a text
    // of any size costs one pixel. Black is left where the text covers nothing.
    TBitmap probe;
    probe.SetPixelFormat(pf24bit);
    probe.SetSize(1, 1);
    std::memset(probe.ScanLine(0), 0, 3);
    int32_t w = 0, h = 0;
    Tmypix().MakeText(probe, w, h, t->Text(), t->Font_Name(), t->Font_Style(), clWhite, t->x() - X, t->y() - Y,
                      t->Font_Height(), t->Font_Width(), t->angle(), 0);
    if (static_cast<const uint8_t*>(probe.ScanLine(0))[0] == 0) {
      Lay_Idx = imgIdx;
      Layer_Kind = lkImage;
    } else {
      Lay_Idx = textIdx;
      Layer_Kind = lkText;
    }
  } else if (textIdx > 0) {
    Lay_Idx = textIdx;
    Layer_Kind = lkText;
  } else if (imgIdx > 0) {
    Lay_Idx = imgIdx;
    Layer_Kind = lkImage;
  }
}

// ------------------------------------------------------------------ display buffer

TZarvo_Display::TZarvo_Display(TZarvo_Output* theOutput)
    : fOutput(theOutput), fDisplayBuffer(std::make_unique<TBitmap>()) {
  fDisplayBuffer->SetPixelFormat(pf24bit);
}

// ------------------------------------------------------------------ composition

int32_t Output_OpacityFromTransp(int32_t Transp) { return Opacity_FromTransp(Transp); }

void PxLayer_ToBitmap32(TPxBitmap& Layer, TBitmap& Bitmap) {
  TBitmap picture;
  Layer.CopyToTBitmap(&picture);
  picture.SetPixelFormat(pf24bit);
  TBitmap plane;
  if (Layer.HasAlphaChannel()) {
    Layer.AlphaChannel()->CopyToTBitmap(&plane);
    if (plane.PixelFormat() != pf8bit) {
      plane.SetPixelFormat(pf24bit);
      Bitmap_ToGray8(plane);
    }
  } else {
    Bitmap_MakeGray8(plane, picture.Width(), picture.Height());  // no alpha channel: opaque
  }
  Bitmap_SetAlphaFromMask(picture, plane, 255);
  Bitmap.Assign(picture);
}

namespace {

// One composition over row bands: each band of Bitmap starts as Start's rows (when given), takes
// the visible layers BelowFrom..BelowTo, is kept in Keep (when given), then takes the layers
// AboveFrom..AboveTo.
struct TComposePlan {
  const TBitmap* Start = nullptr;
  int32_t BelowFrom = 1, BelowTo = 0;
  TBitmap* Keep = nullptr;
  int32_t AboveFrom = 1, AboveTo = 0;
};

// The layers a range blends; Dissolve tells whether one of them dissolves.
std::vector<const TZarvo_Output_Img_Layer*> BlendedLayers(const TZarvo_Output& Output, int32_t From, int32_t To,
                                                          bool& Dissolve) {
  std::vector<const TZarvo_Output_Img_Layer*> layers;
  for (int32_t i = From; i <= To; ++i) {
    const TZarvo_Output_Img_Layer* l = Output.Img_Layer(i);
    if (!l->Visible() || !l->MemoryIsValid() || l->Memory_PxBMP()->PixelFormat() != pf32bit) continue;
    layers.push_back(l);
    Dissolve = Dissolve || l->BlendMode() == 30;
  }
  return layers;
}

void ComposeInBands(const TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap, TComposePlan Plan) {
  // A step into the picture itself is no step (kept in Bitmap, the rest goes on top of it).
  if (Plan.Start == &Bitmap) Plan.Start = nullptr;
  if (Plan.Keep == &Bitmap) Plan.Keep = nullptr;
  const TBitmap& first = Plan.Start ? *Plan.Start : Bitmap;
  if (first.PixelFormat() != pf24bit || first.Empty()) {
    // Nothing to blend into: the steps one after the other, as plain copies.
    if (Plan.Start) Bitmap.Assign(*Plan.Start);
    if (Plan.Keep) Plan.Keep->Assign(Bitmap);
    return;
  }
  bool dissolve = false;
  const std::vector<const TZarvo_Output_Img_Layer*> below = BlendedLayers(Output, Plan.BelowFrom, Plan.BelowTo, dissolve);
  const std::vector<const TZarvo_Output_Img_Layer*> above = BlendedLayers(Output, Plan.AboveFrom, Plan.AboveTo, dissolve);
  if (Plan.Start && !Plan.Keep && below.empty() && above.empty()) {
    // Nothing goes over the start (a photo just opened): the composite is the start itself, its
    // pixels shared until either is changed.
    Bitmap.AssignShared(*Plan.Start);
    return;
  }
  const int32_t W = first.Width(), H = first.Height();
  if (Plan.Start) {
    Bitmap.AllocateForOverwrite(W, H, pf24bit);
    Bitmap.Transparent = Plan.Start->Transparent;
    Bitmap.TransparentColor = Plan.Start->TransparentColor;
  }
  if (Plan.Keep) {
    if (Plan.Keep != Plan.Start) Plan.Keep->AllocateForOverwrite(W, H, pf24bit);
    Plan.Keep->Transparent = Bitmap.Transparent;
    Plan.Keep->TransparentColor = Bitmap.TransparentColor;
  }
  // All steps go over one band of rows before the next band, so the band stays in the cache while
  // the layers pass; every pixel still receives its layers in their order, so the bands can go to
  // every core, each taking the next band free, with the same result. Dissolve draws from the
  // program's random sequence pixel by pixel, so with it each step goes over the whole picture on
  // this thread.
  const int32_t band = dissolve ? H : 16;
  const size_t rowBytes = static_cast<size_t>(Bitmap.RowBytes());
  auto copyRows = [&](uint8_t* To, const uint8_t* From, int32_t y0, int32_t y1) {
    std::memcpy(To + static_cast<size_t>(y0) * rowBytes, From + static_cast<size_t>(y0) * rowBytes,
                static_cast<size_t>(y1 - y0) * rowBytes);
  };
  auto blendBand = [&](int32_t b) {
    const int32_t y0 = b * band, y1 = std::min(y0 + band, H);
    const TRect clip = Rect(0, y0, W - 1, y1 - 1);
    if (Plan.Start) copyRows(Bitmap.Bits(), std::as_const(*Plan.Start).Bits(), y0, y1);
    for (const TZarvo_Output_Img_Layer* l : below)
      Bitmap_BlendInRect(Engine, Bitmap, *l->Memory_PxBMP(), clip, l->Transp(), l->x(), l->y(), l->BlendMode(), false);
    if (Plan.Keep) copyRows(Plan.Keep->Bits(), Bitmap.Bits(), y0, y1);
    for (const TZarvo_Output_Img_Layer* l : above)
      Bitmap_BlendInRect(Engine, Bitmap, *l->Memory_PxBMP(), clip, l->Transp(), l->x(), l->y(), l->BlendMode(), false);
  };
  const int32_t bands = (H + band - 1) / band;
  // Listeners hear of the change once, at the end and on this thread, never from a worker.
  TNotifyEvent listener = std::move(Bitmap.OnChange);
  Bitmap.OnChange = nullptr;
  try {
    // One band at a time from a counter of its own: finer than the splitter's chunks, which
    // measurably evens out the end here; the splitter only supplies the threads.
    std::atomic<int32_t> next{0};
    ParallelRows(std::min(bands, std::max(1, PxGetCoresCount())), 1, [&](int32_t, int32_t) {
      for (int32_t b = next++; b < bands; b = next++) blendBand(b);
    });
  } catch (...) {
    Bitmap.OnChange = std::move(listener);
    throw;
  }
  Bitmap.OnChange = std::move(listener);
  Bitmap.Changed();
  if (Plan.Keep) Plan.Keep->Changed();
}

// The composition up to the active layer (the cache refreshed where needed), then, with Top, the
// layers from the active one (at least 1) to the top: in one pass over the bands.
void ComposeFromCache(TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap, bool Top) {
  const int32_t active = Output.ActiveLayer();
  TComposePlan plan;
  plan.AboveFrom = std::max(active, 1);
  plan.AboveTo = Top ? Output.ImgLayers_HighIdx() : 0;
  plan.Start = Output.Back_BMP();
  if (active == 0) {
    ComposeInBands(Output, Engine, Bitmap, plan);
    return;
  }
  const TZarvo_BuiltToImgLayer_Rcd cache = Output.Built_upToImgLayer();
  Output.SetBuilt_upToImgLayer({false, cache.Idx});
  // The cache serves as far as it reaches; unless it reaches exactly, it is brought up to the
  // active layer on the way.
  if (cache.Valid && cache.Idx <= active - 1) {
    plan.Start = Output.pxbmp_ToCurrentLayer();
    plan.BelowFrom = cache.Idx + 1;
  }
  plan.BelowTo = active - 1;
  if (!(cache.Valid && cache.Idx == active - 1)) plan.Keep = Output.pxbmp_ToCurrentLayer();
  ComposeInBands(Output, Engine, Bitmap, plan);
  Output.SetBuilt_upToImgLayer({true, active - 1});
}

}  // namespace

void Compose_BlendImageLayerRange(TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap,
                                  int32_t From, int32_t To) {
  TComposePlan plan;
  plan.AboveFrom = From;
  plan.AboveTo = To;
  ComposeInBands(Output, Engine, Bitmap, plan);
}

void Compose_UpToActiveLayer(TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap) {
  ComposeFromCache(Output, Engine, Bitmap, false);
}

void Compose_ImageLayers(TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap) {
  ComposeFromCache(Output, Engine, Bitmap, true);
}

void Compose_TextLayers(TZarvo_Output& Output, Tmypix& Renderer, TBitmap& Bitmap, int32_t First, int32_t Last) {
  if (First == -1) First = 1;
  if (Last == -1) Last = Output.TextLayers_Count();
  for (int32_t i = First; i <= Last; ++i) {
    TZarvo_Output_Txt_Layer* t = Output.Txt_Layer(i);
    if (!t->Visible()) continue;
    int32_t w = 0, h = 0;
    Renderer.MakeText(Bitmap, w, h, t->Text(), t->Font_Name(), t->Font_Style(), t->Font_Color(), t->x(), t->y(),
                      t->Font_Height(), t->Font_Width(), t->angle(), t->Transp());
    t->Setw(w);
    t->Seth(h);
  }
}
