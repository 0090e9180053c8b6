// Drawing-like filters of the library stand-in: stipple, half-tone and scribble. Their patterns
// come from the pixel positions alone (no random generator), so a picture always gives the same
// result. The fourth byte of 32-bit pixels is kept.
#pragma once

#include "FilterImage.h"

// Stipple: the picture (blurred by Filter / 2 when Filter > 0) is drawn as dots on white paper:
// each BrushSize x BrushSize cell is a dot when the cell's darkness passes a threshold spread by
// position. Mode 0 draws black dots, any other mode dots in the cell's own colour.
void FLT_Stipple(const TFilterImage& In, const TFilterImage& Out, uint32_t BrushSize, uint32_t Filter, uint32_t Mode);

// Half-tone, in place: each channel is drawn as a grid of round dots of ink on paper, one dot per
// MaxDotSize x MaxDotSize cell, its area the cell's mean ink (255 - value). SmoothDots blends the
// dots' rims by coverage. A MaxDotSize below 1 counts as 1.
void FLT_HalftoneImage(const TFilterImage& Img, uint32_t MaxDotSize, bool SmoothDots);

// Scribble: pencil hatching of the brightness (blurred by 1 first when FilterFirst is not 0):
// lines at 45 degrees in the light tones, crossed by lines at 135 degrees in the darker ones and
// by horizontal lines in the darkest; Dark (0..255) adds to the darkness of every line. Mode 0
// draws in gray, any other mode tints the lines with the pixel's colour.
void FLT_Scribble(const TFilterImage& In, const TFilterImage& Out, uint32_t Mode, uint32_t FilterFirst, uint32_t Dark);
