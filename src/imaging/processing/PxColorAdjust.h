// The black-body colour table of the colour-temperature filter.
#pragma once

#include <array>
#include <cstdint>

// Red, green, blue of row Index (temperature 1000 + 100 x Index kelvin; clamped to 0..390).
const std::array<uint8_t, 3>& PxBlackBodyColor(int32_t Index);
