// Photoshop documents (PSD, version 1, big-endian): the merged picture or the layers (with their
// masks) in, one picture with an optional list of layers out; resolution, IPTC, XMP, ICC profile
// and the JPEG thumbnail travel with the parameters. Failures set the progress record's abort
// flag; nothing is raised here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxSettings.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

// One layer of a document. In a list a mask layer (IsMask) stands directly behind the layer whose
// mask it is.
struct TPxLayer {
  std::unique_ptr<TPxBitmap> Bitmap = std::make_unique<TPxBitmap>();
  int32_t PosX = 0, PosY = 0;
  double Transparency = 1;  // opacity, 0..1
  std::string Name;         // UTF-8
  bool Visible = true;
  bool Cropped = true;       // the record's clipping byte is 0: a base, not clipped to the layer below
  bool ClipBaseLost = false;    // clipped to a layer without pixels (a group's or an empty one), not in the list
  bool InClippedGroup = false;  // in a group that is clipped to the layer below it
  int32_t Section = 0;        // a group's records: 1, 2 the group's folder, 3 its end (below its layers)
  bool IsMask = false;
  std::string BlendKey = "norm";  // the record's four-letter blend mode key
  uint8_t MaskDefault = 0;        // a mask layer's value outside its rectangle
  uint8_t MaskFlags = 0;          // a mask layer's flags: bit 1 disabled, bit 2 inverted
  int32_t Width = 0, Height = 0;  // the size the writer gives the bitmap; 0 keeps the bitmap's
  // The layer's switched-on effects ("Drop Shadow", "Stroke"), which its pixels do not hold: the
  // document's merged picture has them, the layer does not.
  std::vector<std::string> Effects;
  bool Damaged = false;  // a channel of the layer failed to decode; what decoded is kept
  bool HiddenByGroup = false;  // in a group that is hidden: the document does not show it
  double FillOpacity = 1;      // the opacity of its pixels alone, below its effects, 0..1
  TResampleFilter ResampleFilter = rfNone;
  bool UseResampleFilter = false;
};
using TPxLayerList = std::vector<std::unique_ptr<TPxLayer>>;

// "8BPS", version 1 or 2, depth 1..16 or 32, mode below 10; the position is restored. The reader
// refuses what it cannot read with its reason (a channel count outside the format's, 32 bits).
bool PSDTryStream(TStream& Stream);
// Reads the document at the stream's position. With Layers and LoadLayers (or a single layer) the
// layers go into the list; the merged picture is read when no layers were asked for. A
// multichannel document's merged picture comes as its inks printed in their display colours.
// Doc, when given, gets what the document says of itself beyond its pixels.
struct TPxPSDDocument {
  // "name: what" for each shown layer or group whose part of the document's picture the list's
  // pixels do not hold: adjustment layers, fill layers, smart objects and text without pixels,
  // vector-masked layers, groups that blend as a whole.
  std::vector<std::string> NotReproduced;
  // False where the version resource says the merged picture is not the document's (saved
  // without it, Photoshop stores a blank one).
  bool RealMerged = true;
};
void PSDReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool LoadLayers,
                   TPxLayerList* Layers, TPxPSDDocument* Doc = nullptr);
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

// The document's picture as its layers give it (bottom first, masks and clipping applied): each
// shown layer at its opacity and fill opacity, mixed in its blend mode, over a transparent canvas of
// Width x Height; groups' own records, hidden layers and those in hidden groups are left out. Out is
// 24-bit colour with an alpha channel where the layers leave any pixel less than opaque.
bool PSDComposeLayers(const TPxLayerList& Layers, int32_t Width, int32_t Height, TPxBitmap* Out);

// Writes Bitmap as the merged picture and the layers of the list (which may be converted and
// resized in place).
void PSDWriteStream(TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress, TPxBitmap* Bitmap,
                    TPxLayerList& Layers);
