// Shen-Castan edge detection: ISEF smoothing, the sign of the band-limited Laplacian, zero
// crossings kept where the adaptive gradient is strong, chains followed with hysteresis.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"

// Source px24RGB; Dest becomes px1g of Source's size with the edges black on white (Source and
// Dest may be the same bitmap). Other source formats leave Dest alone.
void ShenCastanEdges(TPxBitmap* Source, TPxBitmap* Dest, int32_t WindowSize, const TPxProgressEvent& OnProgress,
                     TObject* Sender, bool DoHysteresis, int32_t ThinFactor, double Smooth, double Ratio);
