#include "imaging/io/PxPSDLayers.h"

#include <algorithm>
#include <atomic>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxOrientation.h"
#include "imaging/io/PxScanlineConvert.h"

namespace {

// Turns a layer of a document of Width x Height as EXIF orientation O turns the document: its
// pixels and its place.
void TurnLayer(TPxLayer& L, int32_t O, int32_t Width, int32_t Height) {
  const int32_t x = L.PosX, y = L.PosY, w = L.Bitmap->Width(), h = L.Bitmap->Height();
  PxApplyEXIFOrientation(L.Bitmap.get(), O);
  switch (O) {
    case 2: L.PosX = Width - (x + w); break;
    case 3: L.PosX = Width - (x + w), L.PosY = Height - (y + h); break;
    case 4: L.PosY = Height - (y + h); break;
    case 5: L.PosX = y, L.PosY = x; break;
    case 6: L.PosX = Height - (y + h), L.PosY = x; break;
    case 7: L.PosX = Height - (y + h), L.PosY = Width - (x + w); break;
    case 8: L.PosX = y, L.PosY = Width - (x + w); break;
    default: break;
  }
}

// Whether the shown layers leave some pixel of the Width x Height canvas less than opaque.
bool LeavesUncovered(const TPxLayerList& Layers, int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return false;
  std::vector<float> cover(static_cast<size_t>(Width) * static_cast<size_t>(Height), 0.0f);
  for (const auto& l : Layers) {
    const TPxBitmap* b = l->Bitmap.get();
    if (!l->Visible || b->IsEmpty() || l->Transparency <= 0) continue;
    TPxBitmap* a = b->HasAlphaChannel() ? const_cast<TPxBitmap*>(b)->AlphaChannel() : nullptr;
    for (int32_t y = std::max(0, -l->PosY); y < b->Height() && l->PosY + y < Height; ++y) {
      const uint8_t* ar = a ? a->ScanLine(y) : nullptr;
      float* c = cover.data() + static_cast<size_t>(l->PosY + y) * Width;
      for (int32_t x = std::max(0, -l->PosX); x < b->Width() && l->PosX + x < Width; ++x) {
        const float v = static_cast<float>((ar ? ar[x] / 255.0 : 1.0) * l->Transparency);
        c[l->PosX + x] += v * (1 - c[l->PosX + x]);
      }
    }
  }
  return std::any_of(cover.begin(), cover.end(), [](float v) { return v < 254.5f / 255; });
}


}  // namespace

bool PxLoadPSDLayersIntoView(TPxLayersView& View, const std::string& FileName, TIOParamsVals& Params) {
  TPxWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  TPxBufferedReadStream in(&fs, 65536, false);
  if (!PSDTryStream(in)) return false;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  TPxLayerList read;
  auto merged = std::make_unique<TPxBitmap>();
  Params.SetPSD_LoadLayers(true);
  TPxPSDDocument doc;
  PSDReadStream(in, merged.get(), Params, progress, true, &read, &doc);
  if (abort) return false;
  std::vector<std::string>& notReproduced = doc.NotReproduced;
  std::vector<std::string> effects, damaged, blends;
  bool mergedShows = false;
  for (const auto& l : read) {
    if (l->IsMask) continue;
    if (l->HiddenByGroup) l->Visible = false;
    // Without effects the fill opacity is the layer's opacity over again.
    if (l->Effects.empty()) l->Transparency *= l->FillOpacity;
    const std::string name = l->Name.empty() ? "(no name)" : l->Name;
    if (l->Visible && !l->Effects.empty()) {
      std::string line = name + ":";
      for (size_t i = 0; i < l->Effects.size(); ++i) line += (i ? ", " : " ") + l->Effects[i];
      effects.push_back(line);
    }
    if (l->Damaged) damaged.push_back(name);
    if (const TPxPSDBlend b = PxPSDBlendMode(l->BlendKey); l->Visible && !b.Exact && !l->Bitmap->IsEmpty())
      blends.push_back(name + ": " + b.Name);
    if (l->Visible && (l->Damaged || !l->Effects.empty())) mergedShows = true;
  }
  PxApplyPSDLayerMasks(read);
  TPxLayerList layers;
  for (auto& l : read)
    if (!l->IsMask) layers.push_back(std::move(l));
  std::vector<std::string> inexact = PxApplyPSDClipping(layers);
  const bool layered = !layers.empty();
  if (!layered) {
    // The merged picture stands for the document whole: nothing of it is left out, unless the
    // file holds a blank one in its place.
    if (merged->IsEmpty()) return false;
    if (!doc.RealMerged) View.MergedShows = false;
    auto only = std::make_unique<TPxLayer>();
    only->Bitmap = std::move(merged);
    layers.push_back(std::move(only));
    if (doc.RealMerged) notReproduced.clear();
  }
  mergedShows = mergedShows || !notReproduced.empty() || !blends.empty() || !inexact.empty();
  if (Params.PSD_ReplaceLayers()) View.Layers.clear();
  View.Width = Params.Width();
  View.Height = Params.Height();
  if (layers.front()->PosX != 0 || layers.front()->PosY != 0) {
    auto back = std::make_unique<TPxLayer>();
    back->Bitmap = std::make_unique<TPxBitmap>(std::max(View.Width, 1), std::max(View.Height, 1), px24RGB);
    back->Bitmap->Fill(255);
    back->Bitmap->AlphaChannel()->Fill(0);
    back->Name = "";
    if (View.Layers.empty()) View.FirstIsStandIn = true;
    View.Layers.push_back(std::move(back));
  }
  const size_t firstNew = View.Layers.size();
  for (auto& l : layers) View.Layers.push_back(std::move(l));
  View.EffectsNotShown.insert(View.EffectsNotShown.end(), effects.begin(), effects.end());
  View.DamagedLayers.insert(View.DamagedLayers.end(), damaged.begin(), damaged.end());
  View.NotReproduced.insert(View.NotReproduced.end(), notReproduced.begin(), notReproduced.end());
  View.BlendInexact.insert(View.BlendInexact.end(), blends.begin(), blends.end());
  // A document saved without its merged picture has none to show: its layers are all there is.
  View.MergedShows = View.MergedShows || (mergedShows && doc.RealMerged);
  View.HasMerged = doc.RealMerged;
  if (layered && doc.RealMerged) {
    // Read again for the merged picture alone, in the colours the layers are read in, its
    // transparency kept and the white it is stored matted against taken out.
    in.SetPosition(0);
    TIOParamsVals mp(nullptr);
    if (Params.EnableCMS()) PxManageColours(mp);
    std::atomic<bool> mergedAbort{false};
    TProgressRec mergedProgress;
    mergedProgress.Aborting = &mergedAbort;
    auto m = std::make_unique<TPxBitmap>();
    PSDReadStream(in, m.get(), mp, mergedProgress, false, nullptr);
    if (!mergedAbort && !m->IsEmpty()) {
      if (m->PixelFormat() != px24RGB) m->SetPixelFormat(px24RGB);
      View.Merged = std::move(m);
    }
  }
  // The document's transparency is its merged picture's; without one, what its layers leave
  // uncovered. A merged picture that cannot be read (cut short) says nothing: opaque, as its
  // layers open.
  if (doc.RealMerged) {
    if (const TPxBitmap* m = layered ? View.Merged.get() : View.Layers.back()->Bitmap.get())
      View.Transparent = View.Transparent || PxAlphaNotOpaque(*m);
  } else {
    View.Transparent = View.Transparent || LeavesUncovered(View.Layers, View.Width, View.Height);
  }
  // Where nothing lies beneath, Photoshop shows a layer as it is whatever its mode; the editor's
  // modes other than Normal mix it with the uncovered canvas.
  if (View.Transparent)
    for (size_t i = firstNew; i < View.Layers.size(); ++i) {
      const TPxLayer& l = *View.Layers[i];
      if (!l.Visible || l.Bitmap->IsEmpty() || l.BlendKey == "norm" || l.BlendKey == "pass") continue;
      View.NotReproduced.push_back((l.Name.empty() ? std::string("(no name)") : l.Name) + ": " +
                                   PxPSDBlendMode(l.BlendKey).Name + " mode over the transparent canvas");
      View.MergedShows = View.MergedShows || doc.RealMerged;
    }
  if (View.Merged && !View.Transparent && View.Merged->HasAlphaChannel()) View.Merged->RemoveAlphaChannel(false, 0);
  // Upright, as the document's EXIF orientation has it shown.
  if (const int32_t o = Params.EXIF_Orientation(); o >= 2 && o <= 8) {
    for (size_t i = firstNew; i < View.Layers.size(); ++i) TurnLayer(*View.Layers[i], o, View.Width, View.Height);
    if (firstNew > 0 && View.FirstIsStandIn && firstNew == 1) TurnLayer(*View.Layers[0], o, View.Width, View.Height);
    if (View.Merged) PxApplyEXIFOrientation(View.Merged.get(), o);
    if (o >= 5) std::swap(View.Width, View.Height);
    PxTurnUpright(nullptr, Params);
  }
  for (std::string& n : inexact)
    if (std::find(View.ClippedInexact.begin(), View.ClippedInexact.end(), n) == View.ClippedInexact.end())
      View.ClippedInexact.push_back(std::move(n));
  return true;
}

TPxPSDBlend PxPSDBlendMode(const std::string& Key) {
  // The editor's modes that give Photoshop's picture are exact: 0 Normal, 2 Difference,
  // 3 Multiply, 4 Screen, 11 Dodge, 12 Burn, 18 Stamp (Linear Light: b + 2f - 255), 19 Additive,
  // 20 Darker, 21 Lighter. Dissolve (30) scatters other pixels than Photoshop's. The editor's Overlay, HardLight, SoftLight and Hue are
  // modes of their own (smooth mixes of multiply and screen, a brightening, an HSL hue), not
  // Photoshop's: those keys and the modes the editor lacks take the editor's mode whose picture
  // comes nearest to Photoshop's over colours of every kind (6 C.Overlay is the soft-light curve,
  // 24 Colorize3 keeps the lightness below and takes the layer's colour).
  struct TEntry {
    const char* Key;
    const char* Name;
    int32_t Mode;
    bool Exact;
  };
  static const TEntry kModes[] = {
      {"norm", "Normal", 0, true},          {"pass", "Pass Through", 0, true},
      {"diss", "Dissolve", 30, false},      {"dark", "Darken", 20, true},
      {"mul ", "Multiply", 3, true},        {"idiv", "Color Burn", 12, true},
      {"lbrn", "Linear Burn", 3, false},    {"dkCl", "Darker Color", 20, false},
      {"lite", "Lighten", 21, true},        {"scrn", "Screen", 4, true},
      {"div ", "Color Dodge", 11, true},    {"lddg", "Linear Dodge", 19, true},
      {"lgCl", "Lighter Color", 21, false}, {"over", "Overlay", 6, false},
      {"sLit", "Soft Light", 6, false},     {"hLit", "Hard Light", 9, false},
      {"vLit", "Vivid Light", 16, false},   {"lLit", "Linear Light", 18, true},
      {"pLit", "Pin Light", 9, false},      {"hMix", "Hard Mix", 16, false},
      {"diff", "Difference", 2, true},      {"smud", "Exclusion", 2, false},
      {"fsub", "Subtract", 2, false},       {"fdiv", "Divide", 10, false},
      {"hue ", "Hue", 24, false},           {"sat ", "Saturation", 6, false},
      {"colr", "Color", 24, false},         {"lum ", "Luminosity", 1, false},
  };
  for (const TEntry& e : kModes)
    if (Key == e.Key) return {e.Mode, e.Exact, e.Name};
  return {0, false, "\"" + Key + "\""};
}
