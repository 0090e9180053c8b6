// Editor-core routines the edit, layer and object commands call: the clipboard of copied pieces
// and the layer merges, deletions and moves over groups and ranges. Stand-ins until the editor
// core's own versions join.
#pragma once

#include <cstdint>
#include <string>

#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Object_Types.h"
#include "editor/core/Zarvo_types.h"
#include "platform/Graphics.h"

// ---- clipboard

// The program's own clipboard format: a bitmap file of the piece followed by its x and y
// (int32, little-endian).
inline constexpr const char* Clipboard_PrivateFormat = "DA_ZEVIZIRERUVIZURU";
inline constexpr const char* Clipboard_PrivateMimeType = "application/x-DA_ZEVIZIRERUVIZURU";
// What the clipboard offers: 0 nothing usable, 1 a plain bitmap, 2 the program's own format.
extern int32_t ClipboardContentKind;
// The kind the clipboard offers now.
int32_t Clipboard_QueryContentKind();

void Clipboard_CopySelection(TBitmap& Bitmap, int32_t Slot, bool bPlain);
void Clipboard_CutSelection(TBitmap& Bitmap, int32_t Slot);
void Clipboard_CopyOrCut(TBitmap& Bitmap, bool bCut, int32_t Slot, bool bPlain);
void Clipboard_CopyLayerSelection(int32_t Lay_idx, int32_t Slot);
void Layer_CopyToObject(int32_t Lay_idx, int32_t Slot, bool bToClipboard);
void Clipboard_PutObject(int32_t Slot, bool bPlain);
bool Clipboard_GetObject(TZarvoObject& Object);
void Clipboard_PasteAsLayer();

// ---- layers over groups and ranges

// The unset bound of a range or series head.
inline constexpr int32_t LayerRange_Unset = -12345;

// Moves the chosen layer kinds by (shiftX, shiftY) and scales their positions by the two ratios,
// image layers with undo entries in the series headed by SeriesHead; then the work area and mask
// are reset to the picture.
void Layers_OffsetAndScale(const TZarvo_BG_Transformation_Info& Info, bool bImgLayers, bool bTextLayers,
                           int32_t SeriesHead);
void Layer_MergeInto(TBitmap& Target, int32_t Lay_idx, bool bUseMask, bool bHide);
void TextLayer_MergeInto(TBitmap& Target, int32_t Idx, bool bUseMask, bool bHide);
void Layers_ApplyToGroupOrRange(TBitmap& Target, bool bUseMask, bool bHide, bool bGroup, bool bImgRange,
                                bool bTextRange, TZarvo_LayersGroup* Group, int32_t FirstImg, int32_t LastImg,
                                int32_t FirstText, int32_t LastText, int32_t SeriesHead);
void Layers_DeleteGroupOrRange(bool bImgRange, bool bTextRange, bool bGroup, int32_t GroupIdx, int32_t LastText,
                               int32_t FirstText, int32_t LastImg, int32_t FirstImg);
