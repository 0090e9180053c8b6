// Stateless routines on packed 32-bit colours: building and splitting, a 16-bit fixed-point
// hue/saturation/brightness model, red/blue exchange, intensity and mixing. They read red from
// bits 16-23 of their argument whatever order the caller uses; every caller converts back with the
// same routine, so a round trip is exact.
#pragma once

#include <cstdint>

// Bits 0-7 B, 8-15 G, 16-23 R, 24-31 A: a 32-bit bitmap pixel.
union TPrismaColor {
  uint32_t Def;
  struct {
    uint8_t B, G, R, A;
  };
};
// Four 16-bit words B, G, R, A; full intensity is 65280 (255 x 256).
struct TPrismaColor64 {
  uint16_t B = 0, G = 0, R = 0, A = 0;
  friend bool operator==(const TPrismaColor64&, const TPrismaColor64&) = default;
};

inline constexpr int32_t PrismaHueRed = 0, PrismaHueGreen = 21845, PrismaHueBlue = 43690;

uint32_t MakeRGBColor(int32_t R, int32_t G, int32_t B);
void SplitRGBColor(uint32_t Color, int32_t& R, int32_t& G, int32_t& B);
// Hue 0..65535 for a full turn (red 0, green 21845, blue 43690): saturated, full brightness.
uint32_t HueToColor(int32_t Hue);
TPrismaColor64 HueToColor64(int32_t Hue);
// Saturation and brightness 0..65536.
uint32_t HSBToColor(int32_t Hue, int32_t Saturation, int32_t Brightness);
TPrismaColor64 HSBToColor64(int32_t Hue, int32_t Saturation, int32_t Brightness);
void ColorToHSB(uint32_t Color, int32_t& Hue, int32_t& Saturation, int32_t& Brightness);
uint32_t SwapRedBlue(uint32_t Color);
TPrismaColor64 SwapRedBlue64(TPrismaColor64 Color);
// (R x 77 + G x 151 + B x 28) shr 8.
int32_t ColorIntensity(uint32_t Color);
// Black on light colours (intensity 128 or more), white on dark ones.
uint32_t ContrastColor(uint32_t Color);
// Every byte, alpha included: C1 + (C2 - C1) x Weight div 256 (Weight 0..256).
uint32_t MixColors(uint32_t C1, uint32_t C2, int32_t Weight);
inline uint32_t ColorPassThrough(uint32_t Color) { return Color; }
