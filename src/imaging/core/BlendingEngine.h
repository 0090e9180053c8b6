// The blend-mode engine: blends a foreground colour over a background colour by one of 33 modes
// and an opacity. Channel-wise modes are served from a 256 x 256 table per mode (row =
// background, column = foreground, full opacity); the others need the whole pixel and are
// computed per pixel.
//
// Modes: 0 Normal, 1 Average, 2 Difference, 3 Multiply, 4 Screen, 5 Overlay, 6 ColorOverlay,
// 7 Hue, 8 Hue Sat., 9 HardLight, 10 SoftLight, 11 Dodge, 12 Burn, 13 Boost, 14 Reflect, 15 Glow,
// 16 Heat, 17 Freeze, 18 Stamp, 19 Additive, 20 Darker, 21 Lighter, 22 Colorize1, 23 Colorize2,
// 24 Colorize3, 25 Red Eye, 26 Keep Saturation, 27 Keep Half Saturation, 28 Chroma,
// 29 Negative Overlay, 30 Dissolve, 31 MixedHardlight, 32 (unnamed).
//
// An engine is read-only once its tables are built and may then be shared between threads;
// building a table writes the engine. Dissolve advances the program's pseudo-random seed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Classes.h"

inline constexpr int32_t BlendModeCount = 33;

class TBlendingEngine : public TObject {
public:
  using TBlendLUT = std::array<uint8_t, 256 * 256>;

  // TheBldIdx >= 0 builds that mode's table, -2 builds every table, other negatives none.
  TBlendingEngine(int32_t TheOpacityBase, int32_t TheBldIdx);

  // Builds one mode's table; modes without a table (6, 25..32) are only marked unbuilt.
  void InitLut(int32_t idx);
  void InitAllLuts();
  // The mode's 256 x 256 table, entry [background * 256 + foreground]; null for a mode number
  // outside 0..32.
  uint8_t* GetLUT(int32_t blIdx);
  const uint8_t* GetLUT(int32_t blIdx) const;
  bool LUTInitialiazed(int32_t idx) const;
  int32_t OpacityBase() const { return fOpacityBase; }

  // One channel by the mode's channel formula, from the table when built, mixed with the
  // background by Opacity / 255.
  uint8_t BlendChannel(int32_t blendIdx, uint8_t Opacity, uint8_t bgC, uint8_t fgC) const;

  // A whole pixel. The mode is evaluated at full strength and the result mixed with the
  // background once by Opacity / OpacityBase, whether or not the mode's table is built (Dissolve
  // uses Opacity only through its random threshold). MixBlendAmount (0..255) matters only for
  // mode 31; callers pass 127 otherwise.
  void BlendPixels(int32_t BlendIdx, int32_t Opacity, uint8_t fg_R, uint8_t fg_G, uint8_t fg_B,
                   uint8_t bg_R, uint8_t bg_G, uint8_t bg_B, uint8_t& result_R, uint8_t& result_G,
                   uint8_t& result_B, int32_t MixBlendAmount) const;

  // Empties the list and adds the names of modes 0 .. n - 1 (an empty line from mode 32 on).
  void FillBlendModeNames(TStringList& strings, int32_t n) const;

private:
  std::unique_ptr<std::array<TBlendLUT, BlendModeCount>> fLUTs;
  std::array<bool, BlendModeCount> fLUTInitialiazed{};
  int32_t fOpacityBase;
};
