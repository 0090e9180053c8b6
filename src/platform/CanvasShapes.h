// Canvas shapes built on the canvas's own polygon, so they keep its pen (colour, width, style,
// mode), its brush and its antialiasing.
#pragma once

#include <cstdint>

#include "Graphics.h"

// A rectangle with rounded corners (corner ellipses W x H, at most the rectangle's size), right
// and bottom excluded as for the canvas's rectangle.
void Canvas_RoundRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H);
