// PSD loading with layers: the layers of a document put into a layered view, as the editor's
// PSD import and opening need them.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/codecs/PxPSD.h"
#include "imaging/io/IOParamsVals.h"

// The layers of a picture, bottom first: layer 0 is the background.
struct TPxLayersView {
  int32_t Width = 0, Height = 0;  // the document's
  TPxLayerList Layers;
};

// Reads the PSD file with PSD_LoadLayers set into View: with PSD_ReplaceLayers the view's layers
// go first, otherwise the new ones are added; a first layer that does not start at the top-left
// corner gets a fully transparent background of the document's size before it. Layer masks are
// not view layers. A document without layers gives its merged picture as the one layer. Raises
// for a file that cannot be opened; false (view unchanged) for one that cannot be read.
bool PxLoadPSDLayersIntoView(TPxLayersView& View, const std::string& FileName, TIOParamsVals& Params);
