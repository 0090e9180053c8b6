// The render operations: the 44 ways a source pixel is combined with a destination pixel, used
// by every row renderer of the image container and by its composition with alpha.
#pragma once

#include <cstdint>

#include "imaging/core/PxPixelTypes.h"

enum TPxRenderOperation : uint8_t {
  pxlNormal, pxlAdd, pxlSub, pxlDiv, pxlMul, pxlOR, pxlAND, pxlXOR, pxlMAX, pxlMIN, pxlAverage, pxlScreen,
  pxlNegation, pxlExclusion, pxlOverlay, pxlHardLight, pxlSoftLight, pxlXFader, pxlColorEdge, pxlColorBurn,
  pxlInverseColorDodge, pxlInverseColorBurn, pxlSoftDodge, pxlSoftBurn, pxlReflect, pxlGlow, pxlFreeze, pxlEat,
  pxlSubtractive, pxlInterpolation, pxlStamp, pxlRed, pxlGreen, pxlBlue, pxlHue, pxlSaturation, pxlColor,
  pxlLuminosity, pxlStereoBW, pxlStereoColor, pxlStereoColorDubois, pxlStereoEven, pxlStereoOdd, pxlLuminosity2
};
constexpr int32_t PxRenderOperationCount = 44;

// Combines the 24-bit pixel src into dst in place; row is the destination row (read only by the
// two interlacing stereo operations).
void PxCombinePixel(const TRGB* src, TRGB* dst, TPxRenderOperation RenderOperation, int32_t row);

// T[i] = Round(64 - 64 cos(i pi / 255)): 0 at 0, 128 at 255; built on first use.
const int32_t* PxInterpolationTable();
