/*
 * Applies one of fourteen picture transformations, selected by number, to a 24-bit bitmap and,
 * where there is one, to its alpha mask. Transformations_Process runs the colour pass first and
 * then the same operation on the mask with other fill values; the drop shadow instead handles both
 * in one pass. The number indexes the slider table, the switch in ProcessOnBMP and the one in
 * Transformations_ResultSize, so these must change together. The size function repeats the growth
 * arithmetic without touching pixels, which lets the preview decide in advance whether full size
 * is affordable.
 */
#include "TransformationsLogic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_PictureLimits.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/pixlib.h"
#include "imaging/core/GaussianBlur.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/processing/PixoProc.h"

namespace {

// Under the default rounding mode ties go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes
// 4.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
constexpr double kPi = std::numbers::pi;

using TS = TTransformSlider;
// The position in this table is the transformation number, and slider k supplies S[k]. Ranges are
// in slider units: Rotate's -1800..1800 is tenths of a degree.
const TTransformSpec kSpecs[Transformations_Count] = {
    {"Flip Horizontal"},
    {"Flip Vertical"},
    {"Wave Horz", {TS{"- Strength +", 0, 100}, TS{"- Period +", 1, 100}, TS{"- Phase (degrees) +", 0, 360}, TS{}}},
    {"Whirlpool", {TS{"- Intensity +", -180, 180}, TS{}, TS{}, TS{}}},
    {"Skew", {TS{"- Intensity +", -45, 45}, TS{}, TS{}, TS{}}},
    {"Add Borders",
     {TS{"- Left border +", 0, 100}, TS{"- Top border +", 0, 100}, TS{"- Right border +", 0, 100},
      TS{"- Bottom border +", 0, 100}},
     true, true},
    {"Rotate", {TS{"- Angle (degree) +", -1800, 1800}, TS{}, TS{}, TS{}}, false, false, true},
    {"3D Bevel",
     {TS{"- X bevel Size +", -150, 150}, TS{"- Y bevel Size +", -150, 150}, TS{"- Light Amount +", 0, 100},
      TS{"- Shadow Amount +", 0, 100}},
     false, false, false, true},
    {"Seamless", {TS{"- Intensity +", 0, 100}, TS{}, TS{}, TS{}}},
    {"Drop Shadow",
     {TS{"- OffSet Horz. +", -30, 30}, TS{"- OffSet Vert. +", -30, 30}, TS{"- Smoothness +", 0, 100},
      TS{"- Transparence +", 0, 100}},
     true},
    {"Wave Vert", {TS{"- Strength +", 0, 100}, TS{"- Period +", 1, 100}, TS{"- Phase (degrees) +", 0, 360}, TS{}}},
    {"Seamless Symm."},
    {"Perspective",
     {TS{"- Top Perspective Horz. +", -100, 100}, TS{"- Top Perspective Vert. +", -100, 100},
      TS{"- Bottom Perspective Horz. +", -100, 100}, TS{"- Bottom Perspective Vert. +", -100, 100}}},
    {"Lens Correction", {TS{"- Param. A +", -100, 100}, TS{"- Param. B +", -100, 100}, TS{"- Param. C +", -100, 100}, TS{}}},
};

// Gives b a new format, size and content, so whatever it held before is lost.
void FillBitmap(TBitmap& b, int32_t w, int32_t h, TColor c) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
  }
}

// Copies three bytes per pixel, so both bitmaps must already be 24-bit. Parts falling outside dest
// are clipped, which makes negative offsets usable.
void Draw24(TBitmap& dest, const TBitmap& src, int32_t x, int32_t y) {
  for (int32_t j = 0; j < src.Height(); ++j) {
    const int32_t yy = y + j;
    if (yy < 0 || yy >= dest.Height()) continue;
    const uint8_t* s = static_cast<const uint8_t*>(src.ScanLine(j));
    uint8_t* d = static_cast<uint8_t*>(dest.ScanLine(yy));
    for (int32_t i = 0; i < src.Width(); ++i) {
      const int32_t xx = x + i;
      if (xx < 0 || xx >= dest.Width()) continue;
      std::memcpy(d + 3 * xx, s + 3 * i, 3);
    }
  }
}

TColor Grey(uint8_t v) { return RGB(v, v, v); }

// Enlarges the picture to make room for the shadow. Without Alpha the result is flattened onto
// ShapeColor; with it the shadow goes into the alpha and ShapeColor plays no part. Sliders are
// fractions of the shorter side m, so no zoom is needed.
void DropShadow(TBitmap& Bmp, TBitmap* Alpha, const TTransformParams& P) {
  const auto& S = P.S;
  const int32_t width = Bmp.Width(), height = Bmp.Height();
  const int32_t m = std::min(width, height);
  const int32_t ox = Round(S[0] / 100.0 * m), oy = Round(S[1] / 100.0 * m);
  // Smoothness has a finer scale, thousandths of m: for a 400 x 200 picture 50 gives r = 10 and a
  // blur margin g = 20.
  const int32_t r = Round(S[2] / 1000.0 * m), g = Round(2.0 * r);
  const TColor c = P.ShapeColor;
  // At 0 the shadow is black and at 100 it equals the background, so it disappears.
  const TColor shadow = RGB(uint8_t(Round(GetRValue(c) * S[3] / 100.0)), uint8_t(Round(GetGValue(c) * S[3] / 100.0)),
                            uint8_t(Round(GetBValue(c) * S[3] / 100.0)));
  const int32_t W = width + std::abs(ox) + g, H = height + std::abs(oy) + g;
  int32_t sx, px, sy, py;
  // Picture and shadow take opposite sides. For width 400, ox = 20 and g = 20, W is 440, the
  // picture starts at 0 and the shadow at 20; with ox = -20 the picture starts at 40 and the
  // shadow at 20.
  if (ox < 0) sx = g, px = W - width;
  else sx = W - g - width, px = 0;
  if (oy < 0) sy = g, py = H - height;
  else sy = H - g - height, py = 0;
  if (!Alpha) {
    TBitmap q;
    FillBitmap(q, W, H, c);
    TBitmap sh;
    FillBitmap(sh, width, height, shadow);
    Draw24(q, sh, sx, sy);
    // The blur must come before the picture is drawn, or it would soften the picture as well.
    if (r > 0) GaussianBlurBitmap(q, r);
    Draw24(q, Bmp, px, py);
    Bmp.Assign(q);
    return;
  }
  TBitmap q;
  FillBitmap(q, W, H, 0);
  TBitmap p;
  p.Assign(Bmp);
  Bitmap_SetAlphaFromMask(p, *Alpha, AlphaConst);
  // The mask is blurred in a copy; the caller's Alpha is replaced only at the end, with the
  // enlarged result.
  TBitmap a;
  a.Assign(*Alpha);
  if (r > 0) {
    Tbitmapeditor be;
    // The margin gives the blur room to spread beyond the mask's edges. It also moves the mask's
    // origin by g, which is why it is placed at sx - g, sy - g; with r = 0, g is 0 too and the
    // position stays right.
    be._addBorders(&a, g, g, g, g, Grey(AlphaNotConst));
    GaussianBlurBitmap(a, r);
  }
  Bitmap_SetAlphaFromMaskAt(q, a, sx - g, sy - g, AlphaConst);
  if (S[3] > 0) {
    Tmypix pix;
    pix.Fill_AlphaChannel(q, 0, 0, W, H, uint8_t(255 * S[3] / 100), true, AlphaConst);
  }
  // The picture goes over the finished shadow, so the shadow shows only where the picture lets it
  // through.
  Bitmap_BlendAt(q, p, px, py, 0, 0, 100, 0);
  // The combined bitmap is split again into 24-bit colour and a 24-bit grey mask, both W x H, so
  // that the two stay the same size.
  TBitmap colour;
  Bitmap_CopyAs24(colour, q);
  Bmp.Assign(colour);
  TBitmap grey;
  Bitmap_AlphaToGray(grey, q, 0);
  grey.SetPixelFormat(pf24bit);
  Alpha->Assign(grey);
}

// Alpha is read but not changed. Without one, a mask of zeros with the picture's size stands in
// for it.
void Bevel(TBitmap& Bmp, const TBitmap* Alpha, double zoom, const TTransformParams& P) {
  const int32_t x = Round(zoom * P.S[0]), y = Round(zoom * P.S[1]);
  TBitmap mask;
  if (Alpha) mask.Assign(*Alpha);
  else FillBitmap(mask, Bmp.Width(), Bmp.Height(), 0);
  Tmypix pix;
  TBitmap border;
  pix.createbordersfrommask(border, mask, x, y, P.Bumping);
  // The slider's 0..100 becomes an amount of 25..250, so even 0 leaves a faint edge.
  pix.create3deffectfrommask(Bmp, border, 0, Round(P.S[2] * 2.25) + 25);
  // The second pass negates both offsets to reach the opposite edges, and reuses border for the
  // new result.
  pix.createbordersfrommask(border, mask, -x, -y, P.Bumping);
  pix.create3deffectfrommask(Bmp, border, 1, Round(P.S[3] * 2.25) + 25);
}

// The canvas grows by the largest outward shift on both sides. For 200 x 100 with S[0] = 50, t1 is
// 50 and W is 300. Inward shifts are negative and need no room, hence the 0 in the maximum. The
// top corners move in hundredths of m, the bottom ones in thousandths.
void Perspective(TBitmap& Bmp, const TTransformParams& P, TColor fill) {
  const auto& S = P.S;
  const int32_t width = Bmp.Width(), height = Bmp.Height();
  const int32_t m = std::min(width, height);
  const int32_t t1 = Round(S[0] / 100.0 * m), t2 = Round(S[1] / 100.0 * m);
  const int32_t b1 = Round(S[2] / 1000.0 * m), b2 = Round(S[3] / 1000.0 * m);
  const int32_t W = width + 2 * std::max({0, t1, b1}), H = height + 2 * std::max({0, t2, b2});
  TBitmap canvas;
  FillBitmap(canvas, W, H, fill);
  Draw24(canvas, Bmp, (W - width) / 2, (H - height) / 2);
  TPxBitmap src;
  src.CopyFromTBitmap(&canvas);
  TBitmap target;
  FillBitmap(target, W, H, fill);
  TPixoProc proc;
  proc.AttachToBitmap(&target);
  // The right and bottom corners lie on the canvas's outer edge (W, H), not on its last pixel: the
  // drawing spreads the source over max + 1 columns and rows, so at 0 every pixel lands on itself.
  proc.PerspectiveDraw(&src, -t1, -t2, W + t1, -t2, W + b1, H + b2, -b1, H + b2, 0, 255, false);
  // Detached first, so that proc no longer refers to target when its format is changed and it is
  // copied.
  proc.AttachToBitmap(nullptr);
  if (target.PixelFormat() != pf24bit) target.SetPixelFormat(pf24bit);
  Bmp.Assign(target);
}

// One pass: the colour picture, or (IsAlpha) the alpha picture with transparent fills.
void ProcessOnBMP(TBitmap& Bmp, TBitmap* AlphaBmp, double zoom, bool IsAlpha, const TTransformParams& P,
                  TZarvo_BG_Transformation_Info& Info) {
  const auto& S = P.S;
  // A negative number is treated as 0, the horizontal flip.
  const int32_t n = std::max(0, P.N);
  Tmypix pix;
  Tbitmapeditor be;
  const TColor fill = IsAlpha ? Grey(AlphaNotConst) : TColor(0xFFFFFF);
  switch (n) {
    case 0: pix.horzflip(Bmp); break;
    case 1: pix.vertflip(Bmp); break;
    case 2:
    case 10: {
      // The wave swings by up to a in both directions, so borders of a are added on two sides
      // first. A strength of 10 at zoom 1 gives a = 30 and 60 more rows, or columns for the
      // vertical wave.
      const int32_t s = Round(zoom * S[0]), a = 3 * s;
      if (n == 2) {
        // The period is a percentage of the side the wave runs along, which the borders do not
        // change. On a picture 40 wide, 1 percent rounds to 0, so it is raised to 1.
        const int32_t period = std::max(1, Round(Bmp.Width() * S[1] / 100.0));
        be._addBorders(&Bmp, 0, a, 0, a, fill);
        pix.ondahr(Bmp, 0, 0, Bmp.Width(), Bmp.Height(), a, period, S[2], true);
      } else {
        const int32_t period = std::max(1, Round(Bmp.Height() * S[1] / 100.0));
        be._addBorders(&Bmp, a, 0, a, 0, fill);
        pix.ondavt(Bmp, 0, 0, Bmp.Width(), Bmp.Height(), a, period, S[2], true);
      }
      break;
    }
    case 3: pix.whirpool(Bmp, -S[0] / 6.0 / kPi, true); break;
    case 4: pix.skew(Bmp, -S[0] * kPi / 180.0, true); break;
    case 5: {
      const int32_t l = Round(zoom * S[0]), t = Round(zoom * S[1]), r = Round(zoom * S[2]), b = Round(zoom * S[3]);
      // The mask's border gets AlphaConst instead of the usual fill, because the new border is
      // part of the picture and has to show.
      be._addBorders(&Bmp, l, t, r, b, IsAlpha ? Grey(AlphaConst) : P.ShapeColor);
      // Records where the old top left corner now lies, so that the caller can keep the picture in
      // place.
      Info.shiftX = l;
      Info.shiftY = t;
      break;
    }
    case 6:
      // S[0] / 1800 * pi turns tenths of a degree into radians: 900 is a quarter turn. The sign is
      // reversed for the rotation routine.
      Bitmap_RotateRad(Bmp, true, TPoint{Bmp.Width() / 2, Bmp.Height() / 2}, static_cast<float>(-S[0] / 1800.0 * kPi),
                       IsAlpha ? std::array<uint8_t, 4>{AlphaNotConst, AlphaNotConst, AlphaNotConst, AlphaNotConst}
                               : std::array<uint8_t, 4>{255, 255, 255, 255});
      if (Bmp.PixelFormat() != pf24bit) Bmp.SetPixelFormat(pf24bit);
      break;
    case 7:
      // The bevel shades colours within the existing shape, so the mask pass leaves the alpha as
      // it is.
      if (!IsAlpha) Bevel(Bmp, AlphaBmp, zoom, P);
      break;
    case 8: pix.makeseamless(Bmp, S[0]); break;
    case 9:
      if (!IsAlpha) DropShadow(Bmp, AlphaBmp, P);
      break;
    case 11: pix.MakeSeamless_Symmetric(Bmp, 0); break;
    case 12: Perspective(Bmp, P, fill); break;
    case 13: {
      const double A = S[0] / 500.0, B = S[1] / 500.0, C = S[2] / 500.0;
      // D makes the four coefficients add up to 1. Sliders of 100 give 0.2 each and D = 0.4;
      // negative sums would push D above 1, where it is cut off.
      const double D = std::clamp(1 - A - B - C, 0.0, 1.0);
      be._LensCorrection(&Bmp, A, B, C, D, AlphaNotConst, 255);
      break;
    }
    default: break;
  }
}

}  // namespace

const TTransformSpec& Transformations_Spec(int32_t N) { return kSpecs[std::clamp(N, 0, Transformations_Count - 1)]; }

const std::array<int32_t, Transformations_Count>& Transformations_ListOrder() {
  // Maps list position to transformation number and puts the captions in alphabetical order. It
  // must hold each number once.
  static const std::array<int32_t, Transformations_Count> order{7, 5, 9, 0, 1, 13, 12, 6, 8, 11, 4, 2, 10, 3};
  return order;
}

void Transformations_Process(TBitmap& Bmp, TBitmap* Alpha, double Zoom, const TTransformParams& P,
                             TZarvo_BG_Transformation_Info& Info) {
  // Cleared before the early return, so the caller does not see a shift from a previous run.
  Info = TZarvo_BG_Transformation_Info{};
  if (P.N > 13) return;
  if (Bmp.PixelFormat() != pf24bit) Bmp.SetPixelFormat(pf24bit);
  if (Alpha && Alpha->PixelFormat() != pf24bit) Alpha->SetPixelFormat(pf24bit);
  // The drop shadow of a layer changes the alpha itself; every other transformation treats the
  // alpha as a second picture.
  ProcessOnBMP(Bmp, Alpha, Zoom, false, P, Info);
  // The mask comes second because the bevel's colour pass reads it unchanged. The shift is
  // discarded here, as the colour pass has already reported it.
  if (Alpha && P.N != 9) {
    TZarvo_BG_Transformation_Info ignored;
    ProcessOnBMP(*Alpha, Alpha, Zoom, true, P, ignored);
  }
}

// Each growing case mirrors its drawing code above. Transformations without a case are reported at
// the picture's own size. Negative sizes count as 0, and sums are kept in 64 bits until the final
// clamp.
TPoint Transformations_ResultSize(int32_t W, int32_t H, double Zoom, const TTransformParams& P) {
  const auto& S = P.S;
  const int64_t w = std::max(W, 0), h = std::max(H, 0);
  int64_t rw = w, rh = h;
  switch (P.N) {
    case 2:
    case 10: {
      const int64_t a = 3 * int64_t{Round(Zoom * S[0])};
      (P.N == 2 ? rh : rw) += 2 * a;
      break;
    }
    case 4: {
      // As the skew sizes its picture.
      const double alfa = -S[0] * kPi / 180.0;
      // A 200 x 100 picture at 30 degrees becomes 200 + 50 = 250 wide and about 87 high.
      rw = w + std::llround(std::fabs(std::sin(alfa)) * static_cast<double>(h));
      rh = std::llround(std::cos(alfa) * static_cast<double>(h));
      break;
    }
    case 5:
      rw = w + Round(Zoom * S[0]) + Round(Zoom * S[2]);
      rh = h + Round(Zoom * S[1]) + Round(Zoom * S[3]);
      break;
    case 6:
      // The turned picture's bounding box, as the rotation sizes it.
      BE_RotatedSize(w, h, static_cast<float>(-S[0] / 1800.0 * kPi), rw, rh);
      break;
    case 9: {
      // Repeats DropShadow's offsets and margin without drawing.
      const int64_t m = std::min(w, h);
      const int64_t ox = std::llround(S[0] / 100.0 * m), oy = std::llround(S[1] / 100.0 * m);
      const int64_t g = 2 * std::llround(S[2] / 1000.0 * m);
      rw = w + std::abs(ox) + g;
      rh = h + std::abs(oy) + g;
      break;
    }
    case 12: {
      const int64_t m = std::min(w, h);
      const int64_t t1 = std::llround(S[0] / 100.0 * m), t2 = std::llround(S[1] / 100.0 * m);
      const int64_t b1 = std::llround(S[2] / 1000.0 * m), b2 = std::llround(S[3] / 1000.0 * m);
      rw = w + 2 * std::max({int64_t{0}, t1, b1});
      rh = h + 2 * std::max({int64_t{0}, t2, b2});
      break;
    }
    default: break;
  }
  // Past what an int holds counts as the most it holds: such a size is refused anyway.
  auto clampInt = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
  return TPoint{clampInt(rw), clampInt(rh)};
}

bool Transformations_PreviewAtActualSize(int32_t W, int32_t H, const TTransformParams& P) {
  const TPoint r = Transformations_ResultSize(W, H, 1.0, P);
  // The budget is four times the picture's pixels but at least 16,777,216, so a small picture may
  // grow freely: 1000 x 1000 gets the minimum, 3000 x 2000 gets 24 million.
  const int64_t budget = std::max<int64_t>(4 * int64_t{std::max(W, 1)} * std::max(H, 1), int64_t{16} << 20);
  return Picture_SizeAllowed(r.X, r.Y, W, H) && int64_t{r.X} * r.Y <= budget;
}

// Gives the tilt of a line in radians from -pi/2 to pi/2, measured from the horizontal in mode 0
// and from the vertical otherwise. Swapping the end points of a slanted line gives the same angle.
float LineAngle(int32_t x1, int32_t y1, int32_t x0, int32_t y0, int32_t mode) {
  // Equal x values count as vertical, which also covers two identical points. Absolute differences
  // keep a within 0..pi/2, and the quadrant supplies the sign.
  const double a = x0 == x1 ? kPi / 2 : std::atan2(std::abs(y1 - y0), std::abs(x1 - x0));
  double r;
  const bool c1 = x0 > x1 && y1 < y0, c2 = x0 > x1 && y1 >= y0, c3 = x0 <= x1 && y1 < y0;
  if (mode == 0) r = c1 ? -a : c2 ? a : c3 ? a : -a;
  else r = c1 ? kPi / 2 - a : c2 ? kPi / 2 + a : c3 ? kPi / 2 + a : kPi / 2 - a;
  // A half turn maps a line onto itself, so the angle is folded back: 3 pi/4 becomes -pi/4.
  if (r > kPi / 2) r -= kPi;
  if (r < -kPi / 2) r += kPi;
  return static_cast<float>(r);
}
