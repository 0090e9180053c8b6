// Colour reduction and bit-depth workers of the processing component: quantising a 24-bit picture
// in place, expanding 1-bit pictures to 24 bits, and the grey conversion of a rectangle. The
// ordered dither and the threshold to 1 bit are with the container (imaging/core/PxProcBasics.h).
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxProcBasics.h"

// Reduces a px24RGB picture to NumColors colours (TPxQuantizer), keeping it 24-bit; Palette (or
// an array of its own when nullptr) receives the colours. Other formats are left alone.
void QuantizeInPlace(TPxBitmap* Image, int32_t NumColors, TRGB* Palette, const TPxProgressEvent& OnProgress = {},
                     TObject* Sender = nullptr);
// Dest becomes px24RGB of Source's size with Source's bits as black and white.
void Expand1BitTo24(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress = {},
                    TObject* Sender = nullptr);
// Count 1-bit pixels into Count 24-bit pixels.
void Expand1BitRowTo24(const uint8_t* Bits, uint8_t* Pixels, int32_t Count);
// Each pixel of a px24RGB picture inside the rectangle (x2, y2 exclusive, clipped) becomes its
// grey in all three bytes. Other formats are left alone.
void GrayscaleRect(TPxBitmap* Image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   const TPxProgressEvent& OnProgress = {}, TObject* Sender = nullptr);
