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
  // Shown layers and groups whose part of the picture their pixels do not hold (adjustment and
  // fill layers, smart objects, vector masks, groups blended as a whole), "name: what", and the
  // shown layers in a blend mode the editor has no exact mode for, "name: Vivid Light".
  std::vector<std::string> NotReproduced;
  std::vector<std::string> BlendInexact;
  // Whenever any of the lists above (or ClippedInexact) has a line: the layers cannot give the
  // document's picture, its merged picture is to be shown.
  bool MergedShows = false;
  // The document's merged picture of a document with layers (with its transparency, the white it
  // is stored matted against taken out), when the file holds one.
  std::unique_ptr<TPxBitmap> Merged;
  // Whether the document's picture has transparency: its merged picture's, or without a merged
  // picture what its shown layers leave uncovered.
  bool Transparent = false;
  // The file holds the document's merged picture (not a blank stand-in).
  bool HasMerged = true;
  // Layer 0 is the fully transparent stand-in added beneath a first layer that does not start at
  // the top-left corner.
  bool FirstIsStandIn = false;
};

// Reads the PSD file with PSD_LoadLayers set into View: with PSD_ReplaceLayers the view's layers
// go first, otherwise the new ones are added; a first layer that does not start at the top-left
// corner gets a fully transparent background of the document's size before it. Layer masks are
// applied to their layers' transparency and are not view layers; clipped layers are cut to their
// base (PxApplyPSDClipping). A document without layers gives its merged picture as the one layer. A
// layer in a hidden group is hidden. The document's EXIF orientation is applied to the layers, their
// places and the merged picture, as every reader turns the picture upright. Raises for a file that
// cannot be opened; false (view unchanged) for one that cannot be read.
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
