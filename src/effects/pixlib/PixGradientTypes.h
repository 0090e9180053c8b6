// The gradient records the effects library takes: a gradient sampled at 256 levels, a list of
// colour keys, and the two gradient shapes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/core/ColorSpaces.h"

struct TGradientRcd {
  TRGBTriple Color{0, 0, 0};
  int32_t Opacity = 0;  // 0..255
};

// Entry i is the gradient at input level i.
using Tgradientarray = std::array<TGradientRcd, 256>;

struct Tmultigradient {
  std::vector<TRGBTriple> gColors;  // the keys in order
  std::vector<int32_t> gcolPerc;    // for each key but the last: percent of the length to the next key
  std::vector<int32_t> gcolAmount;  // for each key: opacity in percent
};

enum Tgradienttype { gtlinear, gtcircular };
