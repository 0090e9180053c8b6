// Maximum, minimum, opening and closing over square windows, on 1-bit and 24-bit pictures.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"

enum TPxMorphologyKind : int32_t { pxmMaximum = 0, pxmMinimum = 1, pxmOpening = 2, pxmClosing = 3 };

// Inside the rectangle (x2, y2 exclusive, clipped to the bitmap), over (2 WindowSize + 1)^2
// windows clamped to the rectangle. On 24-bit pictures the decision is made on the grey and the
// winning pixel is copied whole (the first one found, rows top to bottom, columns left to right);
// a window without a value beyond the bound (0 for maximum, 255 for minimum) keeps its centre.
// Other pixel formats are left alone.
void MorphologyRect(TPxBitmap* Bitmap, int32_t WindowSize, int32_t Kind, const TPxProgressEvent& OnProgress,
                    TObject* Sender, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
