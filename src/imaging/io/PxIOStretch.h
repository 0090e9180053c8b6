// Nearest-neighbour stretching of a picture in its own pixel format, for the resolution
// equalisation after a load and the EXIF thumbnail.
#pragma once

#include <cstdint>

#include "imaging/core/PxSettings.h"

class TPxBitmap;

// Dest := Source stretched to NewWidth x NewHeight (pixel format and palette of Source; the alpha
// channel stretched alike when Source has one). Nothing happens for an empty Source or a size
// below 1.
void PxStretchNearest(TPxBitmap* Source, TPxBitmap* Dest, int32_t NewWidth, int32_t NewHeight);

// Dest := Source resampled to NewWidth x NewHeight. The filtered resampling of the processing
// library is not linked in yet, so every filter stretches to the nearest pixel for now.
void PxResampleInto(TPxBitmap* Source, TPxBitmap* Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);
