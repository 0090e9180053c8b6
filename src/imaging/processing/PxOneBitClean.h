// Clean-up of 1-bit pictures (scanned documents): specks counted in 3 x 3 neighbourhoods, and the
// kFill salt-and-pepper filter with a 3 x 3 window.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"

// Pixels of the noise colour (white when NoiseColor is not 0) whose 3 x 3 neighbourhood inside
// the rectangle (x2, y2 exclusive) holds at most PixelsCount of them take the other colour.
void PxRemoveIsolatedPixels(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t NoiseColor,
                            int32_t PixelsCount, const TPxProgressEvent& OnProgress = {}, TObject* Sender = nullptr);
// kFill over the whole picture; the outermost rows and columns are never changed. InvertImage
// treats black as the filled colour.
void PxKFillNoise(TPxBitmap* Bitmap, int32_t Iterations, bool InvertImage);
// The decision of kFill for a neighbour code (bits 0..7: top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left): whether an ON fill (OnFill) or an OFF fill changes the
// centre pixel.
bool PxKFillDecision(uint8_t Code, bool OnFill);
