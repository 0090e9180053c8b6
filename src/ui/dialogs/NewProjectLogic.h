// What the new picture dialog decides, without a window: the predefined formats, the size of the
// new picture, the unit conversions of the custom size, and the picture itself.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Graphics.h"

// Units of the custom size: positions of the units list (-1, no selection, acts as pixels).
enum TNewProject_Unit { nu_Pixels = 0, nu_Cm = 1, nu_Inch = 2, nu_mm = 3 };

struct TNewProject_Format {
  const char* Text;
  double Width, Height;  // centimetres for positions 0..10, pixels after
};
constexpr int32_t NewProject_FormatCount = 22;
constexpr int32_t NewProject_A4 = 0;
const TNewProject_Format& NewProject_Format(int32_t Position);  // outside the list: A4
// Positions 0..10 are printed sizes at the chosen resolution; the others screen sizes.
bool NewProject_FormatIsPrinted(int32_t Position);

// Pixels per unit at the resolution.
double NewProject_UnitFactor(int32_t Unit, double Resolution);
// Limits of the size edits in the unit.
void NewProject_UnitLimits(int32_t Unit, double& Min, double& Max);
// A size value turned from one unit into another at the resolution: through pixels, physical
// units rounded to two decimals, pixels to whole numbers.
double NewProject_ConvertValue(double Value, int32_t FromUnit, int32_t ToUnit, double Resolution);

struct TNewProject_Request {
  bool Predefined = false;
  int32_t Format = -1;
  double Width = 800, Height = 600;
  int32_t Unit = nu_Pixels;
  int32_t Dpi = 150;
  int32_t ScreenDpi = 96;
  TColor Fill = clWhite;
};

struct TNewProject_Result {
  int32_t Width = 0, Height = 0, Resolution = 0;
};
TNewProject_Result NewProject_Size(const TNewProject_Request& R);
// The new picture: 24 bit, filled, with the guide marks of the cassette, CD back and CD label
// formats. Returns the resolution.
int32_t NewProject_Calculate(const TNewProject_Request& R, TBitmap& Bitmap);
