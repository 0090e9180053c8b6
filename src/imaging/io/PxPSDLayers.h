// PSD loading with layers: the layers of a document put into a layered view, as the editor's
// PSD import and opening need them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/PxPSD.h"
#include "imaging/io/IOParamsVals.h"

// The layers of a picture, bottom first: layer 0 is the background.
struct TPxLayersView {
  int32_t Width = 0, Height = 0;  // the document's
  TPxLayerList Layers;
  // Names of the layers clipped to a base that their cut transparency cannot show as the
  // document does (see PxApplyPSDClipping), once each.
  std::vector<std::string> ClippedInexact;
  // Visible layers with effects the editor cannot draw, "name: Drop Shadow, Stroke", and layers
  // a channel of which failed to decode, by name: the document's merged picture shows what they
  // cannot (MergedShows).
  std::vector<std::string> EffectsNotShown;
  std::vector<std::string> DamagedLayers;
  bool MergedShows = false;
  // With MergedShows: the document's merged picture as the file stores it (matted against white
  // where the document is transparent), when it can be read.
  std::unique_ptr<TPxBitmap> Merged;
};

// Reads the PSD file with PSD_LoadLayers set into View: with PSD_ReplaceLayers the view's layers
// go first, otherwise the new ones are added; a first layer that does not start at the top-left
// corner gets a fully transparent background of the document's size before it. Layer masks are
// applied to their layers' transparency and are not view layers; clipped layers are cut to their
// base (PxApplyPSDClipping). A document without layers gives its merged picture as the one layer. Raises
// for a file that cannot be opened; false (view unchanged) for one that cannot be read.
bool PxLoadPSDLayersIntoView(TPxLayersView& View, const std::string& FileName, TIOParamsVals& Params);

// The editor's blend mode (the blend-mode engine's number) for a document's four-letter blend key.
// Exact is false where the editor has no mode of that name and the nearest one stands in; Name is
// the document's name of the mode ("Vivid Light"). An unknown key gives Normal, not exact.
struct TPxPSDBlend {
  int32_t Mode = 0;
  bool Exact = true;
  std::string Name = "Normal";
};
TPxPSDBlend PxPSDBlendMode(const std::string& Key);

// Applies each mask layer of the list to the transparency of the layer before it (a disabled mask
// is skipped; outside its rectangle the mask's default value counts) and removes the mask layers.
void PxApplyPSDLayerMasks(TPxLayerList& Layers);

// A clipped layer (Cropped false) shows only where its base, the nearest layer below it that is
// not clipped, is opaque, and at the base's opacity; a hidden base hides it. Each clipped layer of
// the list (bottom first, without mask layers) gets its transparency multiplied by its base's
// (nothing outside the base's rectangle), its opacity by the base's, and the base's visibility,
// and stays an ordinary layer. The picture is the document's where the base is of mode Normal and
// full opacity and its transparency is all or nothing under the clipped layer; the names of the
// other clipped layers, of those whose base the list lacks (ClipBaseLost, left as they are) and of
// the layers of a clipped group (InClippedGroup) are returned.
std::vector<std::string> PxApplyPSDClipping(TPxLayerList& Layers);
