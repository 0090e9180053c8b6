// Filling a rectangle of a picture with one colour.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"

// Color packed as red * 65536 + green * 256 + blue; x2 and y2 exclusive, clipped to the bitmap.
// px1g: set where red is not 0; px8g: the grey of the colour; px24RGB: the colour; other formats
// through TPxBitmap::FillRect. Progress after each row for the first three.
void FillRectWithColor(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t Color,
                       const TPxProgressEvent& OnProgress = {}, TObject* Sender = nullptr);

// The progress after row i of R rows: R - 1 + 0.5, so the last row reports a little over 100.
inline int32_t PxRowProgress(int32_t i, int32_t R) { return static_cast<int32_t>((i + 1) * 100 / (R - 1 + 0.5)); }
