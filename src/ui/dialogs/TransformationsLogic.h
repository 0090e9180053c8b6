// What the transformations dialog computes, without a window: the fourteen transformations, each
// applied to the colour picture and, for an image layer, to its alpha picture alike (so the
// transparency follows the geometry), the sliders each shows and the angle of a drawn line.
#pragma once

#include <array>
#include <cstdint>

#include "editor/core/Zarvo_types.h"
#include "platform/Graphics.h"

struct TTransformSlider {
  const char* Caption = nullptr;  // nullptr: hidden
  int32_t Min = 0, Max = 0;
};
struct TTransformSpec {
  const char* Node;  // the list's text
  std::array<TTransformSlider, 4> Sliders{};
  bool Color = false;       // Panel_Color (Drop Shadow: for the background only)
  bool Linked = false;      // CheckBox_Linked
  bool LineButtons = false; // the two rotation-by-line buttons
  bool Bumping = false;     // Panel_Bumping
};
inline constexpr int32_t Transformations_Count = 14;
const TTransformSpec& Transformations_Spec(int32_t N);
// The list's transformation numbers in list order.
const std::array<int32_t, Transformations_Count>& Transformations_ListOrder();

struct TTransformParams {
  int32_t N = 0;
  std::array<int32_t, 4> S{};
  TColor ShapeColor = 0xFFFFFF;  // border and back colour
  int32_t Bumping = 10;
};

// One computation on Bmp (24-bit) and, for an image layer, Alpha (24-bit grey in the editor's
// levels: 0 opaque); Alpha null means the background. Zoom scales sizes (1 when applying). Info
// receives what the computation did to the background (identity first).
void Transformations_Process(TBitmap& Bmp, TBitmap* Alpha, double Zoom, const TTransformParams& P,
                             TZarvo_BG_Transformation_Info& Info);

// The size (X wide, Y high) Transformations_Process gives a W x H picture, worked out without computing it, so a
// result past the limits is refused and a preview is sized before anything is allocated.
TPoint Transformations_ResultSize(int32_t W, int32_t H, double Zoom, const TTransformParams& P);
// Whether the result of a W x H picture is shown at its actual size: one "Apply" may make (within
// the picture limits) of at most four times the picture's pixels, or 16 megapixels for a small
// picture. Past that (a long panorama turned) every refresh would make hundreds of megabytes: the
// preview is computed on the fitted copy.
bool Transformations_PreviewAtActualSize(int32_t W, int32_t H, const TTransformParams& P);

// The angle that makes the line from (x0, y0) to (x1, y1) horizontal (mode 0) or vertical (1),
// in radians, within -pi/2 .. pi/2.
float LineAngle(int32_t x1, int32_t y1, int32_t x0, int32_t y0, int32_t mode);
