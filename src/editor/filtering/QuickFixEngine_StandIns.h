// Stand-in: the bitmap editor engine's quick-fix record, until the engine's quick-fix operations
// land (they bring the record with them; this file then goes). Nothing here runs a correction.
#pragma once

#include <array>
#include <cstdint>

struct TBEQuickFixRecord_Integer {
  int32_t value = 0;
  int32_t min = 0;
  int32_t max = 0;
};

// Blue, green, red, alpha, grey.
using TBEQuickFixStretch = std::array<uint8_t, 5>;

struct TBEQuickFixRecord {
  TBEQuickFixStretch Stretch_Min{};
  TBEQuickFixStretch Stretch_Max{};
  TBEQuickFixRecord_Integer AutoStretch;
  TBEQuickFixRecord_Integer Gamma;
  TBEQuickFixRecord_Integer Contrast;
  TBEQuickFixRecord_Integer Saturation;
  TBEQuickFixRecord_Integer ColorCast;
  TBEQuickFixRecord_Integer FillLight;
  TBEQuickFixRecord_Integer BackLight;
  TBEQuickFixRecord_Integer Levels_Shadows;
  TBEQuickFixRecord_Integer Levels_HighLights;
};

// What the quick-fix filter still needs from the engine.
inline constexpr const char* QuickFix_EngineMissing =
    "Not available yet: needs the bitmap editor's quick-fix operations (_QuickFix_Custom, _QuickFix_AUTO, "
    "_QuickFix_Suggest_And_Do)";
inline constexpr bool QuickFix_EngineAvailable = false;
