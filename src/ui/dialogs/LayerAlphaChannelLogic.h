// What the layer alpha-channel editor computes, without a window: the six operations on a grey
// picture of a layer's alpha in the editor's mask levels (AlphaConst 0 opaque, AlphaNotConst 255
// transparent), and the shape picture from a file with its fallbacks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Graphics.h"

class TZarvoGradient;

enum TAlphaChannelOp : int32_t {
  acoInvert, acoFill, acoGradient, acoFeather, acoShape, acoShapeFromFile
};

struct TAlphaChannelParams {
  int32_t Op = acoInvert;
  std::array<int32_t, 6> S{};  // Slider1 .. Slider6
  bool ANDMode = false;
  bool TextureLike = false;
  bool Invert = false;   // CheckBox1: negates the shape
  bool Adapt = false;    // CheckBox2: crops a file shape to its non-black pixels
  bool Square = false;   // the square item instead of the oval
};

// One operation on A (made 24-bit grey). Zoom scales sizes and positions (1 at full size). Shape:
// the picture of a file shape (24-bit, loaded by AlphaChannel_LoadShape); Gradient: the
// transparency gradient of op 2.
void AlphaChannel_Operate(TBitmap& A, double Zoom, const TAlphaChannelParams& P, const TBitmap* Shape,
                          TZarvoGradient* Gradient);

// The shape file: the chosen one when set and present, else "1.jpg" in the shapes folder, else
// "brush1.bmp" in the brushes folder. False, with Error set and Shape untouched, when none can be
// read (a damaged or oversized file included).
bool AlphaChannel_LoadShape(const std::string& Chosen, const std::string& ShapesFolder,
                            const std::string& BrushesFolder, TBitmap& Shape, std::string& Error);

// The layer's colour with its alpha from the grey picture: a 32-bit picture for Layer_SetBitmap.
void AlphaChannel_Join(TBitmap& Result, const TBitmap& Colour, const TBitmap& Alpha);

// The layer over a white and grey checkerboard (squares of a tenth of the shorter side) through
// its alpha picture (24-bit grey, 0 opaque): what the preview dialogs show for a layer.
void Preview_OverCheckerboard(TBitmap& Out, const TBitmap& Colour, const TBitmap& Alpha);
