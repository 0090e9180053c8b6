// RGB to CIELab and back for the pxCIELab pixels of the image container (L 0..255 for 0..100, a and
// b signed bytes).
#pragma once

#include <cstdint>

#include "imaging/core/PxPixelTypes.h"

void PxRGB2CIELab(TCIELab& Lab, const TRGB& rgb);
void PxCIELab2RGB(TRGB& rgb, const TCIELab& Lab);

// Whole rows of Count pixels; the same bytes as PxRGB2CIELab / PxCIELab2RGB pixel by pixel.
void PxRGBRowToCIELab(const TRGB* Src, TCIELab* Dst, int32_t Count);
void PxCIELabRowToRGB(const TCIELab* Src, TRGB* Dst, int32_t Count);
