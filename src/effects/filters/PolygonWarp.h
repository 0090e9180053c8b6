// Polygon warp: the input quadrilateral is mapped onto the output quadrilateral by a perspective
// mapping (the platform's TProjectiveTransformation, through the unit square). Each output pixel
// inside the output quadrilateral takes the input's colour at the mapped point (Mode 0 nearest
// pixel, any other mode bilinear); the other output pixels keep their bytes. Corners are given
// top-left, bottom-left, top-right, bottom-right. False when either quadrilateral spans no area.
#pragma once

#include <array>

#include "FilterImage.h"
#include "platform/Graphics.h"

bool FLT_PolygonWarpImage(const TFilterImage& In, const TFilterImage& Out, const std::array<TPoint, 4>& InQuad,
                          const std::array<TPoint, 4>& OutQuad, uint32_t Mode);
