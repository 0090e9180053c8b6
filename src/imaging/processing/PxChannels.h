// Reordering the colour components of a picture in place.
#pragma once

#include <string>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxPixelTypes.h"

// The first three characters of Dispo (any case) give the new components 0, 1 and 2 of each pixel
// from its old ones: "B" component 0, "G" component 1, "R" component 2, "0" a zero. "BGR" keeps
// the picture, "RGB" swaps the outer two, "0GR" clears component 0. 24-bit bytes and 48-bit words
// alike; other formats, and a text shorter than three characters or with another character, are
// left alone. Reports trunc(row / height x 100) after each row.
void ReorderChannels(TPxBitmap* Bitmap, const std::string& Dispo, TObject* Sender, const TPxProgressEvent& OnProgress);

// Reshapes Target's blue, green and red to follow Reference's histograms: each channel is
// equalised, then sent through the inverse of Reference's cumulative curve. Reference must be
// px24RGB; Target px24RGB or px48RGB (others, and empty pictures, are left alone). No undo.
void MatchChannelHistograms(TPxBitmap* Reference, TPxBitmap* Target);
