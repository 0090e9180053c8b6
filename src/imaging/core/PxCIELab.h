// RGB to CIELab and back for the pxCIELab pixels of the image container (L 0..255 for 0..100, a and
// b signed bytes).
#pragma once

#include "imaging/core/PxPixelTypes.h"

void PxRGB2CIELab(TCIELab& Lab, const TRGB& rgb);
void PxCIELab2RGB(TRGB& rgb, const TCIELab& Lab);
