/*
 * Computes the numbers behind a picture resize and carries out the crop or the resampling on a
 * bitmap. The limit searches run the same rounding as the size calculations they guard, so a limit
 * they return also passes once it is rounded. Cropping first settles the canvas size for the
 * anchor, then derives the shift from the growth that is left. No state is kept between calls; the
 * bitmap functions change the caller's bitmap in place.
 */
#include "ResizeRescaleLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PictureLimits.h"
#include "ResizeBtns.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "imaging/core/PxUtils.h"
#include "imaging/processing/PixoProc.h"

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

std::string Fixed(double v, int Decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", Decimals, v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = PxGetDecimalSeparator();
  return s;
}

// The largest value in Lo..Hi that fits, for a test that holds up to some value and not past it
// (Lo is taken to fit): found by halving.
template <class TFits>
int32_t LargestFitting(int32_t Lo, int32_t Hi, TFits Fits) {
  while (Lo < Hi) {
    // Rounded up so that Lo = mid always advances: with Lo 4 and Hi 5, rounding down would test 4
    // forever.
    const int32_t mid = Lo + (Hi - Lo + 1) / 2;
    if (Fits(mid))
      Lo = mid;
    else
      Hi = mid - 1;
  }
  return Lo;
}

}  // namespace

int32_t ResizeRescale_LinkedSide(int32_t A, int32_t A0, int32_t B0) {
  // The product is taken in double, so it cannot overflow. For 400 x 300, A = 100 gives 75; an A0
  // of zero counts as 1.
  return RoundEven(static_cast<double>(B0) * A / std::max(A0, 1));
}

int32_t ResizeRescale_MaxLinkedSide(int32_t A0, int32_t B0) {
  // The linked side grows with A.
  return LargestFitting(std::max(A0, 1), std::max(A0, kPictureMaxSide), [&](int32_t A) {
    // On a very narrow picture the linked side can round to 0, so it is tested as at least 1.
    return Picture_SizeAllowed(A, std::max(ResizeRescale_LinkedSide(A, A0, B0), 1), A0, B0);
  });
}

int32_t ResizeRescale_MaxPercent(int32_t W0, int32_t H0) {
  return LargestFitting(100, 10000, [&](int32_t P) {
    return Picture_SizeAllowed(RoundEven(W0 * P / 100.0), RoundEven(H0 * P / 100.0), W0, H0);
  });
}

int32_t ResizeRescale_SuggestMethod(int32_t W0, int32_t H0, int32_t W, int32_t H, int32_t Current) {
  // Growth of either side is tested first, so a mixed change counts as enlargement. One side
  // within 1.6 times is enough for Lanczos: 1000 x 1000 to 2000 x 1500 gets it, to 2000 x 2000
  // does not.
  if (W0 < W || H0 < H) return (W0 * 1.6 >= W || H0 * 1.6 >= H) ? rm_Lanczos : rm_ZLQualityEnlargement;
  if (W < W0 && H < H0)
    return (static_cast<double>(W0) / (W + 1) > 2.5 || static_cast<double>(H0) / (H + 1) > 2.5) ? rm_Lanczos
                                                                                                 : rm_Bicubic;
  return Current;
}

TPoint ResizeRescale_CanvasShift(int32_t Mode, int32_t dx, int32_t dy) {
  switch (Mode) {
    case fbm_topleft: return {dx, dy};
    case fbm_topright: return {0, dy};
    // A width change of -5 therefore shifts by -2, not -3.
    case fbm_center: return {dx / 2, dy / 2};  // integer division cuts toward zero
    case fbm_bottomleft: return {dx, 0};
    case fbm_top: return {0, dy};
    case fbm_left: return {dx, 0};
    default: return {0, 0};  // bottom-right, bottom, right
  }
}

TPoint ResizeRescale_CanvasSize(int32_t Mode, int32_t W0, int32_t H0, int32_t W, int32_t H) {
  switch (Mode) {
    case fbm_top:
    case fbm_bottom: return {W0, H};
    case fbm_left:
    case fbm_right: return {W, H0};
    default: return {W, H};
  }
}

TPoint ResizeRescale_CropResize(TBitmap& Bitmap, int32_t W, int32_t H, int32_t Mode, TColor Fill) {
  const int32_t W0 = Bitmap.Width(), H0 = Bitmap.Height();
  const TPoint size = ResizeRescale_CanvasSize(Mode, W0, H0, W, H);
  // Taken from the adjusted size, not from W and H, so an axis the anchor leaves alone gets no
  // shift.
  const TPoint shift = ResizeRescale_CanvasShift(Mode, size.X - W0, size.Y - H0);
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  out.SetSize(size.X, size.Y);
  const uint8_t b = GetBValue(Fill), g = GetGValue(Fill), r = GetRValue(Fill);
  // A 24-bit copy, so the loop can read three bytes per pixel whatever format the caller's bitmap
  // has.
  TBitmap src;
  src.Assign(Bitmap);
  src.SetPixelFormat(pf24bit);
  for (int32_t y = 0; y < size.Y; ++y) {
    uint8_t* d = static_cast<uint8_t*>(out.ScanLine(y));
    // A negative shift crops: going from 100 to 60 wide at top-left shifts by -40, so output
    // column 0 reads source column 40. A row outside the source gets a null pointer and is filled
    // entirely.
    const int32_t sy = y - shift.Y;
    const uint8_t* s = sy >= 0 && sy < H0 ? static_cast<const uint8_t*>(src.ScanLine(sy)) : nullptr;
    for (int32_t x = 0; x < size.X; ++x, d += 3) {
      const int32_t sx = x - shift.X;
      if (s && sx >= 0 && sx < W0) {
        d[0] = s[sx * 3];
        d[1] = s[sx * 3 + 1];
        d[2] = s[sx * 3 + 2];
      } else {
        d[0] = b;
        d[1] = g;
        d[2] = r;
      }
    }
  }
  Bitmap.Assign(out);
  return shift;
}

double ResizeRescale_ToUnit(int32_t Pixels, int32_t Resolution, int32_t Unit) {
  const double res = Resolution <= 0 ? 1.0 : Resolution;
  const double inches = Pixels / res;
  switch (Unit) {
    case ru_cm: return inches * 2.54;
    case ru_inches: return inches;
    default: return inches * 25.4;
  }
}

int32_t ResizeRescale_FromUnit(double Value, int32_t Resolution, int32_t Unit) {
  switch (Unit) {
    // For example, 10 cm at 300 is 1181.1, giving 1181 pixels.
    case ru_cm: return RoundEven(Value / 2.54 * Resolution);
    case ru_inches: return RoundEven(Value * Resolution);
    default: return RoundEven(Value / 25.4 * Resolution);
  }
}

double ResizeRescale_MaxPrintedSide(int32_t Unit) { return Unit == ru_cm || Unit == ru_inches ? 100.0 : 1000.0; }

std::string ResizeRescale_PrintedSize(int32_t W, int32_t H, int32_t ResX, int32_t ResY, int32_t Unit) {
  const double w = ResizeRescale_ToUnit(W, ResX, Unit), h = ResizeRescale_ToUnit(H, ResY, Unit);
  switch (Unit) {
    // Two decimals in centimetres and one in millimetres both resolve a tenth of a millimetre.
    case ru_cm: return Fixed(w, 2) + " x " + Fixed(h, 2) + " cm";
    case ru_inches: return Fixed(w, 2) + " x " + Fixed(h, 2) + " \"";
    default: return Fixed(w, 1) + " x " + Fixed(h, 1) + " mm";
  }
}

void ResizeRescale_Resample(TBitmap& Bitmap, int32_t W, int32_t H, int32_t Method) {
  if (W < 1 || H < 1) return;
  auto process = [&](TResampleFilter F) {
    TPixoProc proc;
    proc.AttachToBitmap(&Bitmap);
    proc.Resample(W, H, F, false);
    proc.AttachToBitmap(nullptr);
  };
  switch (Method) {
    case rm_None: Bitmap_Resample(Bitmap, W, H, -1); break;  // nearest pixel
    case rm_Bilinear: process(rfBilinear); break;
    case rm_Bicubic: process(rfBicubic); break;
    case rm_Lanczos:
    // Both list entries run the same kernel, so they give the same pixels here.
    case rm_ZLQualityEnlargement: process(rfLanczos3); break;
    case rm_Mitchell: process(rfMitchell); break;
    case rm_Bell: process(rfBell); break;
    case rm_Bspline: process(rfBSpline); break;
    default: Bitmap_Resample(Bitmap, W, H, 1); break;  // "Linear" and no selection: the triangle kernel
  }
}
