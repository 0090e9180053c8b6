/*
 * Converts lengths between pixels, centimetres, millimetres and inches, and translates between the
 * position codes used for picture anchors, watermark alignment and corner directions. It also
 * holds the table of preset sizes, each with the unit its numbers are in. The functions keep no
 * state and do not depend on call order. Unknown codes are not reported as errors but fall back to
 * a fixed choice.
 */
#include "BatchDialogsLogic.h"

#include <cmath>

#include "ResizeBtns.h"
#include "editor/tools/watermark.h"

// Goes through inches, and a unit not listed is taken as inches. 10 cm at 300 dpi is 3.937 inches,
// or 1181.1 pixels, returned as 1181.
double Batch_ConvertLength(double value, int32_t fromUnit, int32_t toUnit, int32_t dpi) {
  // Keeps the division by dpi defined for zero or negative input.
  if (dpi < 1) dpi = 1;
  double inches = value;
  switch (fromUnit) {
    case bul_Pixels: inches = value * (1.0 / dpi); break;
    case bul_Cm: inches = value * 0.3937007874015748; break;
    case bul_Mm: inches = value * 0.03937007874015748; break;
    default: break;
  }
  double r = inches;
  switch (toUnit) {
    // Pixels come back whole. In the default rounding mode halves go to the even number, so 2.5
    // gives 2, unlike the rounding below.
    case bul_Pixels: return std::nearbyint(inches * dpi);
    case bul_Cm: r = inches * 2.54; break;
    case bul_Mm: r = inches * 25.4; break;
    default: break;
  }
  // "###0.##": two decimals at most, halves away from zero as the number formatting does.
  return std::floor(std::fabs(r) * 100.0 + 0.5) / 100.0 * (r < 0 ? -1 : 1);
}

double Batch_UnitStep(int32_t unit) {
  switch (unit) {
    case bul_Pixels: return 1;
    case bul_Mm: return 0.1;
    default: return 0.01;
  }
}

// The numbers count, not the labels: the A4 entry says 30 cm but holds 29.7. The first entry has
// no size, and its unit is -1.
const std::array<TBatchStdFormat, 29> Batch_StdFormats{{
    {"Custom", 0, 0, -1},
    {"Windows Icon 32 x 32", 32, 32, bul_Pixels},
    {"Internet Micro Banner 88 x 31", 88, 31, bul_Pixels},
    {"Internet Banner 234 X 60 ", 234, 60, bul_Pixels},
    {"Internet Maxi Banner 468 X 60 ", 468, 60, bul_Pixels},
    {"Internet Vertical Banner 120 x 240", 120, 240, bul_Pixels},
    {"Internet Ad Button Small 120 x 60", 120, 60, bul_Pixels},
    {"Internet Ad Button Big 120 x 90", 120, 90, bul_Pixels},
    {"Internet Square Ad Box  125 x 125", 125, 125, bul_Pixels},
    {"Video 320 x 240 ", 320, 240, bul_Pixels},
    {"Video 640 x 480", 640, 480, bul_Pixels},
    {"Video 800 x 600", 800, 600, bul_Pixels},
    {"Video 1024 x 768", 1024, 768, bul_Pixels},
    {"Video 1152 x 864", 1152, 864, bul_Pixels},
    {"Video 1280 x 960", 1280, 960, bul_Pixels},
    {"Video 1280 x 1024", 1280, 1024, bul_Pixels},
    {"Video 1400 x 1040", 1400, 1040, bul_Pixels},
    {"Video 1600 x 1200", 1600, 1200, bul_Pixels},
    {"Video 2048 x 1536", 2048, 1536, bul_Pixels},
    {"Video 3200 x 2400", 3200, 2400, bul_Pixels},
    {"Printing A4 Document  (21x 30 cm)", 21, 29.7, bul_Cm},
    {"Printing Small Card (10 x 15 cm)", 10, 15, bul_Cm},
    {"Printing MC Cover (9,4 x 10,1 cm)", 9.4, 10.1, bul_Cm},
    {"Printing CD Front (12,5 x 12 cm)", 12.5, 12, bul_Cm},
    {"Printing CD Back (15.2 x 12 cm)", 15.2, 11.9, bul_Cm},
    {"Printing CD Disk Label", 11.7, 11.7, bul_Cm},
    {"Printing Business Card (8.5 x 5.5 cm)", 8.5, 5.5, bul_Cm},
    {"Printing Greetings Card (4 x 6'')", 4, 6, bul_Inch},
    {"Printing Greetings Card (5 x 7'')", 5, 7, bul_Inch},
}};

namespace {
struct AnchorAlign {
  int32_t Anchor, Align;
};
// Read in both directions by the two functions below, so each anchor and each alignment may appear
// only once.
constexpr AnchorAlign kAnchors[] = {
    {fbm_topleft, waTopLeft},       {fbm_top, waTopCenter},       {fbm_topright, waTopRight},
    {fbm_left, waCenterLeft},       {fbm_center, waCenter},       {fbm_right, waCenterRight},
    {fbm_bottomleft, waBottomLeft}, {fbm_bottom, waBottomCenter}, {fbm_bottomright, waBottomRight},
};
}  // namespace

int32_t Batch_AlignOfAnchor(int32_t AnchorMode) {
  for (const auto& a : kAnchors)
    if (a.Anchor == AnchorMode) return a.Align;
  return waBottomCenter;
}

int32_t Batch_AnchorOfAlign(int32_t Align) {
  for (const auto& a : kAnchors)
    if (a.Align == Align) return a.Anchor;
  return fbm_bottom;
}

// Only the corners have directions of their own. The other anchors become 3, so fbm_top comes back
// from Batch_AnchorOfDirection as fbm_bottomright.
int32_t Batch_DirectionOfAnchor(int32_t AnchorMode) {
  switch (AnchorMode) {
    case fbm_topleft: return 0;
    case fbm_topright: return 1;
    case fbm_bottomleft: return 2;
    default: return 3;
  }
}

int32_t Batch_AnchorOfDirection(int32_t Direction) {
  switch (Direction) {
    case 0: return fbm_topleft;
    case 1: return fbm_topright;
    case 2: return fbm_bottomleft;
    default: return fbm_bottomright;
  }
}
