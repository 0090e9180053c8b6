/*
 * Turns a new-picture request into a pixel size, a resolution and a filled bitmap.
 * NewProject_Calculate takes its size from NewProject_Size, which reads either the format table or
 * the custom size, then draws guide lines for some printed formats. A position's meaning is shared
 * by the table, the printed test and the guide code, so these must change together.
 */
#include "NewProjectLogic.h"

#include "PictureLimits.h"

#include <algorithm>
#include <cmath>

namespace {

// The order matters: the first eleven entries are in centimetres, and the guide drawing picks
// positions 4, 6 and 7 by number.
constexpr TNewProject_Format kFormats[NewProject_FormatCount] = {
    {"A4 Document  (21 cm  X 30 cm )", 21, 29.7},
    {"Small Card (10 cm X 15 cm ) [3:2 format]", 10, 15},
    {"Big Card (13 cm X 18 cm) [4:3 format]", 13, 18},
    {"Panorama Photo Card (16 cm x 9 cm) [16:9 format]", 16, 9},
    {"Musiccassette Cover (9,4 cm X 10,1 cm )", 9.4, 10.1},
    {"CD Front Cover (12,5 cm X 12 cm )", 12.5, 12},
    {"CD Back Cover (15.2 cm X 12 cm )", 15.2, 11.9},
    {"CD Disk Label", 11.7, 11.7},
    {"Business Card (8.5 cm x 5.5 cm)", 8.5, 5.5},
    {"Greetings Card (4'' x 6'')", 10.16, 15.24},
    {"Greetings Card (5'' x 7'')", 12.7, 17.78},
    {"640 X 480 pixels", 640, 480},
    {"800 X 600 pixels", 800, 600},
    {"1024 X 768 pixels", 1024, 768},
    {"Internet Banner 468 X 60 pixels", 468, 60},
    {"Internet Banner 234 X 60 pixels", 234, 60},
    {"Internet Micro Banner", 88, 31},
    {"Internet Vertical Banner", 120, 240},
    {"Internet Advertise Button Big", 120, 90},
    {"Internet Advertise Button Small", 120, 60},
    {"Internet Square Advertise Box", 125, 125},
    {"Windows 32X32 Icon", 32, 32},
};

int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

const TNewProject_Format& NewProject_Format(int32_t Position) {
  return Position < 0 || Position >= NewProject_FormatCount ? kFormats[NewProject_A4] : kFormats[Position];
}

// A position outside the list counts as printed because NewProject_Format answers it with A4.
bool NewProject_FormatIsPrinted(int32_t Position) { return Position < 0 || Position >= NewProject_FormatCount || Position <= 10; }

double NewProject_UnitFactor(int32_t Unit, double Resolution) {
  switch (Unit) {
    case nu_Cm: return Resolution / 2.54;
    case nu_Inch: return Resolution;
    case nu_mm: return Resolution / 25.4;
    default: return 1.0;
  }
}

void NewProject_UnitLimits(int32_t Unit, double& Min, double& Max) {
  switch (Unit) {
    case nu_Cm: Min = 0.1, Max = 100; break;
    case nu_Inch: Min = 0.01, Max = 50; break;
    case nu_mm: Min = 1, Max = 1000; break;
    default: Min = 1, Max = kPictureMaxSide; break;
  }
}

// 10 cm to inches at 300 dpi goes through 1181.1 pixels to 3.94. Between two physical units the
// resolution cancels out, but it must still not be zero, since it is divided by.
double NewProject_ConvertValue(double Value, int32_t FromUnit, int32_t ToUnit, double Resolution) {
  const double px = Value * NewProject_UnitFactor(FromUnit, Resolution);
  const double v = px / NewProject_UnitFactor(ToUnit, Resolution);
  if (ToUnit == nu_Cm || ToUnit == nu_Inch || ToUnit == nu_mm) return std::nearbyint(v * 100.0) / 100.0;
  return std::nearbyint(v);
}

TNewProject_Result NewProject_Size(const TNewProject_Request& R) {
  TNewProject_Result out;
  if (R.Predefined) {
    const TNewProject_Format& f = NewProject_Format(R.Format);
    const bool printed = NewProject_FormatIsPrinted(R.Format);
    out.Resolution = printed ? R.Dpi : R.ScreenDpi;
    // Centimetres become pixels through dpi / 2.54: A4 at 150 dpi gives 1240 x 1754. Screen
    // formats are already in pixels and keep the factor 1.
    const double k = printed ? out.Resolution / 2.54 : 1.0;
    out.Width = RoundEven(f.Width * k);
    out.Height = RoundEven(f.Height * k);
  } else {
    out.Resolution = R.Dpi;
    const double k = NewProject_UnitFactor(R.Unit, R.Dpi);
    out.Width = RoundEven(R.Width * k);
    out.Height = RoundEven(R.Height * k);
  }
  // Tiny sizes can round to 0, so each side is kept to at least one pixel.
  out.Width = std::max(out.Width, 1);
  out.Height = std::max(out.Height, 1);
  return out;
}

int32_t NewProject_Calculate(const TNewProject_Request& R, TBitmap& Bitmap) {
  const TNewProject_Result s = NewProject_Size(R);
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(s.Width, s.Height);
  // The bytes of a 24-bit pixel are stored blue, green, red.
  const uint8_t b = GetBValue(R.Fill), g = GetGValue(R.Fill), r = GetRValue(R.Fill);
  for (int32_t y = 0; y < s.Height; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap.ScanLine(y));
    for (int32_t x = 0; x < s.Width; ++x, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  // Custom sizes and screen formats carry no guides, so the work ends with the fill.
  if (!R.Predefined || !NewProject_FormatIsPrinted(R.Format)) return s.Resolution;
  const int32_t pos = R.Format < 0 || R.Format >= NewProject_FormatCount ? NewProject_A4 : R.Format;
  const double f = s.Resolution / 2.54;
  TCanvas* c = Bitmap.Canvas();
  auto vline = [&](int32_t X) {
    c->Pen()->SetColor(RGB(230, 230, 230));
    c->Pen()->SetStyle(psDashDot);
    c->MoveTo(X, 0);
    c->LineTo(X, s.Height);
  };
  // At 150 dpi the two fold lines fall at pixels 89 and 165.
  if (pos == 4) {
    vline(RoundEven(1.5 * f));
    vline(RoundEven(2.8 * f));
  } else if (pos == 6) {
    // The same distance from either edge: at 150 dpi the picture is 898 wide and the lines stand
    // at 41 and 857.
    vline(RoundEven(0.7 * f));
    vline(s.Width - RoundEven(0.7 * f));
  } else if (pos == 7) {
    c->Pen()->SetColor(RGB(210, 210, 210));
    c->Pen()->SetStyle(psSolid);
    // With a clear brush the larger circle, drawn second, doesn't paint over the smaller one or
    // the fill.
    c->Brush()->SetStyle(bsClear);
    const int32_t cx = s.Width / 2, cy = s.Height / 2;
    // Radii in centimetres. At 150 dpi they are 118 and 345 pixels, and with the centre at 345 the
    // outer circle just reaches the edge of the 691 pixel label.
    for (double rcm : {2.0, 5.842}) {
      const int32_t rad = RoundEven(rcm * f);
      c->Ellipse(cx - rad, cy - rad, cx + rad, cy + rad);
    }
  }
  return s.Resolution;
}
