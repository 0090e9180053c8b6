// Shen-Castan edge detection: ISEF smoothing, the sign of the band-limited Laplacian, zero
// crossings kept where the adaptive gradient is strong, chains followed with hysteresis.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"

// Source px24RGB; Dest becomes px1g of Source's size with the edges black on white (Source and
// Dest may be the same bitmap). Other source formats leave Dest alone.
void ShenCastanEdges(TPxBitmap* Source, TPxBitmap* Dest, int32_t WindowSize, const TPxProgressEvent& OnProgress,
                     TObject* Sender, bool DoHysteresis, int32_t ThinFactor, double Smooth, double Ratio);

// Follows the edge chain from (Row, Col) over a Rows x Cols gradient, labelling pixels in Labels
// (0 unvisited; 1 where the gradient exceeds Low, else 255). Neighbours are tried right, left,
// lower right, below, lower left, upper left, above, upper right, stopping at the first that
// takes part; a pixel whose chain went on is relabelled 255 at depths ThinFactor (> 0) does not
// divide. Without recursion: chains may be hundreds of thousands of pixels long.
void ShenCastanFollowChain(const float* Gradient, uint8_t* Labels, int32_t Rows, int32_t Cols, int32_t Row,
                           int32_t Col, double Low, int32_t ThinFactor);

// What ShenCastanFollowChain with ThinFactor 0 labels when started at every pixel whose gradient
// exceeds High, row by row, left to right. Labels start at 0; the plane's outer ring of Gradient
// must be 0.
void ShenCastanFollowAllChains(const float* Gradient, uint8_t* Labels, int32_t Rows, int32_t Cols, double High,
                               double Low);
