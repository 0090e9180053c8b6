// What the resize dialog decides, without a window: the suggested resampling method, where the
// canvas grows, the printed size and the resampling of the background.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"

// Positions of the resampling list.
enum TResizeRescale_Method {
  rm_None = 0,
  rm_Linear = 1,
  rm_Bilinear = 2,
  rm_Bicubic = 3,
  rm_Lanczos = 4,
  rm_ZLQualityEnlargement = 5,
  rm_Mitchell = 6,
  rm_Bell = 7,
  rm_Bspline = 8,
};

// Units of the printed-size label: positions of its list; anything else counts as millimetres.
enum TResizeRescale_Unit { ru_mm = 0, ru_cm = 1, ru_inches = 2 };

// The method for a change from W0 x H0 to W x H; Current when neither rule applies.
int32_t ResizeRescale_SuggestMethod(int32_t W0, int32_t H0, int32_t W, int32_t H, int32_t Current);

// How far the layers (and the old picture on the new canvas) move when the canvas becomes W x H
// with the anchor Mode (ordinal of the anchor frame); halves are cut toward zero.
TPoint ResizeRescale_CanvasShift(int32_t Mode, int32_t dx, int32_t dy);
// The canvas size: the top and bottom anchors change only the height, left and right only the width.
TPoint ResizeRescale_CanvasSize(int32_t Mode, int32_t W0, int32_t H0, int32_t W, int32_t H);
// The background enlarged or cropped to the canvas of Mode; uncovered pixels take Fill. Returns
// the shift of the old picture.
TPoint ResizeRescale_CropResize(TBitmap& Bitmap, int32_t W, int32_t H, int32_t Mode, TColor Fill);

// "12.3 x 4.5 mm", "1.23 x 0.45 cm" or "0.48 x 0.18\"" with the program's decimal separator;
// resolutions of 0 or less count as 1.
std::string ResizeRescale_PrintedSize(int32_t W, int32_t H, int32_t ResX, int32_t ResY, int32_t Unit);
// One printed side in the unit (mm, cm or inches) at the resolution.
double ResizeRescale_ToUnit(int32_t Pixels, int32_t Resolution, int32_t Unit);
// Pixels of a printed side in the unit at the resolution.
int32_t ResizeRescale_FromUnit(double Value, int32_t Resolution, int32_t Unit);
// The largest printed side the query offers for the unit.
double ResizeRescale_MaxPrintedSide(int32_t Unit);

// With the aspect ratio kept, the other side for side A of a picture of A0 x B0 (as the dialog
// rounds it).
int32_t ResizeRescale_LinkedSide(int32_t A, int32_t A0, int32_t B0);
// The largest side A whose linked side keeps the picture within the size limits (Picture_SizeAllowed,
// never less than A0): with the ratio kept, a larger value would change one side alone.
int32_t ResizeRescale_MaxLinkedSide(int32_t A0, int32_t B0);
// The largest percentage (at most 10000, never less than 100) at which both sides of W0 x H0 stay
// within the size limits.
int32_t ResizeRescale_MaxPercent(int32_t W0, int32_t H0);

// The background resampled to W x H by the method's list position (-1: as "Linear").
void ResizeRescale_Resample(TBitmap& Bitmap, int32_t W, int32_t H, int32_t Method);
