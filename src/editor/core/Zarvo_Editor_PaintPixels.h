// Edit-mode painting: the per-pixel operation behind the retouch tools' edit modes, and the
// routines that apply the current mode to a rectangle of a 24-bit picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Graphics.h"
#include "editor/core/Zarvo_types.h"

// The painting settings, kept by the main window and the tools windows.
extern tzarvo_editmode CurrentEditMode;
extern TColor PaintColor;
extern int32_t PaintBlendMode;
extern int32_t CloneBlendMode;
extern TColor RedEyeColor;
extern int32_t EditStrength;  // the edit amount, percent

// The current gradient's sampled table and blend type (effects/gradients/Zarvo_Editor_GradientsTypes.h).
struct TZarvoGradientSnapshot;

// A copy of the settings a pixel operation reads, so that a painting thread can work on its own.
struct TPaintPixelSettings {
  TColor PaintColor = clBlack;
  int32_t PaintBlendMode = 0;
  int32_t CloneBlendMode = 0;
  int32_t TextureBlendMode = 0;
  TColor RedEyeColor = clBlack;
  std::shared_ptr<const TZarvoGradientSnapshot> Gradient;  // as CurrentGradient last published it
};
// The settings as they are now (the texture blend mode from the texture library).
TPaintPixelSettings PaintPixel_CurrentSettings();

// The 3 x 3 kernels of the neighbourhood modes emSharpen..emEmbossRight, row by row from the top,
// and their divisors.
inline constexpr int32_t EditMode_Kernels[6][9] = {
    {-1, -1, -1, -1, 16, -1, -1, -1, -1}, {1, 1, 1, 1, 0, 1, 1, 1, 1},     {-1, -1, -1, 0, 1, 0, 1, 1, 1},
    {1, 1, 1, 0, 1, 0, -1, -1, -1},       {-1, 0, 1, -1, 1, 1, -1, 0, 1}, {1, 0, -1, 1, 1, -1, 1, 0, -1}};
inline constexpr int32_t EditMode_KernelDivisors[6] = {8, 8, 1, 1, 1, 1};
// One row of the 3 x 3 convolution with the kernel of edit mode emSharpen + k: Count pixels of
// Dst from the source rows above, at and below, each pointer at the first pixel (Bpp 3 or 4; only
// the colour bytes change). The source pixels left of the first and right of the last must exist.
void EditMode_ConvolveRow(const uint8_t* Above, const uint8_t* Row, const uint8_t* Below, int32_t Bpp, uint8_t* Dst,
                          int32_t Count, int32_t k);

// One edit mode on one pixel; opacity 0..255; the source colour serves texture and clone.
void PaintPixel_ByMode(uint8_t& R, uint8_t& G, uint8_t& B, int32_t Mode, int32_t Opacity, uint8_t sR, uint8_t sG,
                       uint8_t sB);
void PaintPixel_ByMode(const TPaintPixelSettings& S, uint8_t& R, uint8_t& G, uint8_t& B, int32_t Mode,
                       int32_t Opacity, uint8_t sR, uint8_t sG, uint8_t sB);

// The current mode pixel by pixel over columns left..right-1 and rows top..bottom-1 of a 24-bit
// picture; with UseMask only the pixels marked in the processing mask change.
void EditMode_ApplyPerPixel(TBitmap& Picture, int32_t left, int32_t top, bool UseMask, int32_t bottom, int32_t right);
// The current mode over a rectangle (right and bottom exclusive), with the neighbourhood modes
// convolved, the texture mode through the prepared texture and the two gradient modes blending
// CurrentGradient over the rectangle (local) or over the whole picture seen through it (global).
void EditMode_ApplyToRect(TBitmap& Picture, int32_t left, int32_t top, int32_t bottom, int32_t right);
// The current texture, inverted and coloured as asked; false when the library has none.
bool Texture_PrepareBitmap(TBitmap& Picture, bool Inverted, bool Coloured);
// Size of the texture last prepared.
extern int32_t Texture_PreparedWidth, Texture_PreparedHeight;
