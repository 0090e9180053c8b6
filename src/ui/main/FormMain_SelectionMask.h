// The selection tools' pixel data and the step that turns it, or a drawn grey shape, into the
// project's mask picture under the five selection modes.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/core/Zarvo_types.h"

class TBitmap;

// The pixel data the selection tools mark (one byte per picture pixel, row-major, non-zero
// selected) before it goes into the mask picture.
extern std::vector<uint8_t> Mask_PixelData;
// Sizes the pixel data to the picture; clears it unless the mode adds or intersects, which start
// from the current selection.
void Check_Azzeramask(tZarvo_SelectionMode selmode);
// Every pixel of the work area marked.
void selectallmask();
// The pixel data into the mask picture.
void temp_masktobmp(tZarvo_SelectionMode selmode);
// A grey shape picture (24-bit, 0 inside, 255 outside, its red channel read) combined into the
// mask by the selection mode.
void temp_grayscalemasktobmp(tZarvo_SelectionMode selmode, const TBitmap& Shape);
