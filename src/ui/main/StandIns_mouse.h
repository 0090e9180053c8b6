// Editor-core and selection routines the mouse handling calls that live elsewhere and are not in
// the program yet; each keeps the owner's name and arguments so the owner's version replaces it.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/core/Zarvo_types.h"

// owned by the selection mask commands; stand-in here.
// The selection's pixel data of the picture (one byte per pixel, row-major, non-zero selected),
// as the selection tools fill it before it goes into the mask picture.
extern std::vector<uint8_t> Mask_PixelData;
// Clears the pixel data unless the mode adds or intersects (then it starts from the mask).
void Check_Azzeramask(tZarvo_SelectionMode selmode);
// The pixel data into the mask picture.
void temp_masktobmp(tZarvo_SelectionMode selmode);

// owned by the selection mask commands; stand-in here.
// A grey shape picture (0 inside, 255 outside) combined into the mask by the selection mode.
class TBitmap;
void temp_grayscalemasktobmp(tZarvo_SelectionMode selmode, const TBitmap& Shape);
