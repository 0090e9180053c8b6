// Colour-model arithmetic shared by the blend modes and the adjustment engines: RGB <-> HSV,
// HSL and YCbCr, two luminance measures and a hue-window weight for selective colour work.
//
// These are this library's own variants (their constants and rounding differ on purpose from the
// look-alike conversions of the image container); keep them apart.
//
// Ranges: bytes 0..255; hue in degrees 0..360; saturation, value and lightness 0..1. Rounding is
// to the nearest integer with halves to even (std::nearbyint in the default mode).
#pragma once

#include <cstdint>

// Three bytes in memory order blue, green, red (the layout of a 24-bit bitmap pixel).
struct TRGBTriple {
  uint8_t rgbtBlue;
  uint8_t rgbtGreen;
  uint8_t rgbtRed;
};

// Three single-precision channel weights, stored blue first like a pixel.
struct TLumCoefs {
  float Blue;
  float Green;
  float Red;
};

// Red 0.29, green 0.64, blue 0.07.
inline constexpr TLumCoefs MixedLumCoefs{0.07f, 0.64f, 0.29f};
// Stored as the triple 0.33, 0.56, 0.11 and applied from the last to red: red 0.11, green 0.56,
// blue 0.33.
inline constexpr TLumCoefs ColorizeLumCoefs{0.33f, 0.56f, 0.11f};

// HSV from bytes, through PackedRGBToHSV of R * 65536 + G * 256 + B.
void RGBToHSV(uint8_t R, uint8_t G, uint8_t B, float& H, float& S, float& V);
// c holds red in bits 16..23, green in 8..15, blue in 0..7.
void PackedRGBToHSV(uint32_t c, float& H, float& S, float& V);
// Results first. For H outside 0..360 nothing is written.
void HSVToRGB(uint8_t& R, uint8_t& G, uint8_t& B, float H, float S, float V);
void HSVToTriple(TRGBTriple& triple, float H, float S, float V);

// Floats 0..1 in, results first.
void RGBToHSLf(float& H, float& L, float& S, float R, float G, float B);
// Bytes in (divided by 255), results last.
void RGBToHSL(uint8_t R, uint8_t G, uint8_t B, float& H, float& L, float& S);
// Results first, floats 0..1.
void HSLToRGBf(float& R, float& G, float& B, float H, float L, float S);
// Results first, each channel * 255 rounded.
void HSLToRGB(uint8_t& R, uint8_t& G, uint8_t& B, float H, float L, float S);
// One channel of an HSL colour: h is brought into 0..360 by one turn at most.
float HueToChannel(float h, float m2, float m1);

// Bytes in, floats out, no offsets.
void RGBToYCbCr(uint8_t R, uint8_t G, uint8_t B, float& Y, float& Cr, float& Cb);
// Results first, each rounded and clamped to 0..255.
void YCbCrToRGB(uint8_t& R, uint8_t& G, uint8_t& B, float Y, float Cr, float Cb);

void MakeRGBTriple(uint8_t R, uint8_t G, uint8_t B, TRGBTriple& triple);
// (max + min) div 2.
uint8_t RGBLightnessByte(uint8_t R, uint8_t G, uint8_t B);
// (85 * round(weighted level by MixedLumCoefs) + 15 * RGBLightnessByte) div 100.
uint8_t RGBToMixedLum(uint8_t R, uint8_t G, uint8_t B);
// round((1 - (L - 0.5) * S / 2) * gray), at most 255, with S and L of the colour's HSL.
uint8_t AdjustGrayBySaturation(uint8_t gray, uint8_t R, uint8_t G, uint8_t B);
// Each channel times d / e in place (e <= 0 counts as 1), rounded, at most 255.
void ScaleRGBByRatio(uint8_t& R, uint8_t& G, uint8_t& B, int32_t d, int32_t e);
// How far the colour falls into a window around `hue`: 0 outside, 1 for the colour itself.
float HueRangeWeight(int32_t R, int32_t G, int32_t B, float hue, float sat, float light,
                     float tolerance, float satFactor);
