// The editor's filters of the filter library: each builds a descriptor and runs it on a copy of
// the edit rectangle through the bridge.
#include <cstring>

#include "BEEditRows.h"
#include "effects/filters/ImgSource_Wrapper.h"
#include "effects/filters/zl_ImageProcessing_Filters.h"

namespace {

using TBridgeOp = void (TImgSource::*)(TZL_ProcFilter*, TBitmap*, TBitmap*) const;

// Ties the name a descriptor carries to the bridge method that runs it.
struct TLibraryFilterRoute {
  const char* Name;
  TBridgeOp Op;
};

// A descriptor's Name must equal one of these strings exactly. A wrapper whose name has no entry
// here does nothing and reports nothing, so both places have to change together.
constexpr TLibraryFilterRoute kRoutes[] = {
    {"ImgSrc_GBlur", &TImgSource::Process_GBlur},
    {"ImgSrc_ZoomBlur", &TImgSource::Process_ZoomBlur},
    {"ImgSrc_RadialBlur", &TImgSource::Process_RadialBlur},
    {"ImgSrc_MotionBlur", &TImgSource::Process_MotionBlur},
    {"ImgSrc_Canny_Edges", &TImgSource::Process_Canny_Edges_Detect},
    {"ImgSrc_Dust_Scratches", &TImgSource::Process_Dust_Scratches},
    {"ImgSrc_Bilateral", &TImgSource::Process_BilateralFilter},
    {"ImgSrc_Median", &TImgSource::Process_MedianFilter},
    {"ImgSrc_OilPaint", &TImgSource::Process_OilPAint},
    {"ImgSrc_ContrastMask", &TImgSource::Process_ContrastMAsk},
    {"ImgSrc_BrightnessContrast2", &TImgSource::Process_AdjustBrightnessContrast2},
    {"ImgSrc_AdaptiveUSM", &TImgSource::Process_AdaptiveUSM},
    {"ImgSrc_Watercolor", &TImgSource::Process_Watercolor},
    {"ImgSrc_HalfTone", &TImgSource::Process_HalfTone},
    {"ImgSrc_Stipple", &TImgSource::Process_Stipple},
    {"ImgSrc_Scribble", &TImgSource::Process_Scribble},
};

}  // namespace

// Every wrapper below ends here. A missing source, descriptor or route, a refused bitmap or an
// empty rectangle returns quietly with the picture untouched; only a result of the wrong size or
// format throws. The filter writes to a separate bitmap, and its pixels reach the picture after
// that check.
void Tbitmapeditor::_ImgSrc_GeneralProcess(TZL_ProcFilter* aFilter, TBitmap* bitmap, const TRect& EditRect) {
  if (!fAttachedImgSource || !aFilter) return;
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  if (a.index == 1) return;  // 16-bit pictures have no library filter
  TBridgeOp op = nullptr;
  for (const auto& r : kRoutes)
    if (aFilter->Name == r.Name) {
      op = r.Op;
      break;
    }
  if (!op) return;
  // A filter of the whole of a picture without a fourth byte reads the picture itself and its
  // result takes the picture's place; otherwise it works on a copy of the rectangle drawn back.
  const bool whole = a.x1 == 0 && a.y1 == 0 && a.x2 == bitmap->Width() - 1 && a.y2 == bitmap->Height() - 1;
  // 32-bit pictures are kept out of this shortcut because exchanging the buffers would also
  // replace their fourth byte, which the row copy further down preserves.
  if (whole && a.index != 3) {
    TBitmap B;
    // Gives the filter a target that already has the picture's size and format, which the check
    // after the call compares against.
    BE_CopyBitmapRect(B, *bitmap, EditRect);
    (fAttachedImgSource->*op)(aFilter, bitmap, &B);
    // Has to come before the swap: once the buffers are exchanged, a wrong result would already be
    // the picture.
    if (B.Width() != bitmap->Width() || B.Height() != bitmap->Height() || B.PixelFormat() != bitmap->PixelFormat())
      throw EBitmapEditorError("The filter '" + aFilter->Name + "' changed the size of its picture");
    bitmap->SwapPixels(B);
    // Must follow the swap, when B holds what the picture held before, so the palette is taken
    // back from there.
    bitmap->Palette() = B.Palette();  // only the pixels are the filter's
    bitmap->Changed();
    return;
  }
  TBitmap A, B;
  BE_CopyBitmapRect(A, *bitmap, EditRect);
  // A stays the filter's input and B its output, so the filter never reads pixels it has already
  // changed.
  B.Assign(A);
  (fAttachedImgSource->*op)(aFilter, &A, &B);
  // The filters keep the size; anything else would be a fault of the filter, not drawn back.
  if (B.Width() != a.x2 - a.x1 + 1 || B.Height() != a.y2 - a.y1 + 1 || B.PixelFormat() != bitmap->PixelFormat())
    throw EBitmapEditorError("The filter '" + aFilter->Name + "' changed the size of its picture");
  // Bytes per row of the rectangle, not pixels: 10 pixels of a 32-bit picture make 40 bytes, and
  // with x1 = 5 the target starts at byte 20.
  const int32_t n = (a.x2 - a.x1 + 1) * (a.index == 3 ? 4 : a.bpp);
  for (int32_t y = a.y1; y <= a.y2; ++y) {
    // Row 0 of B is the top row of the clipped rectangle, so with y1 = 20 picture row 20 takes B's
    // row 0.
    const auto* s = static_cast<const uint8_t*>(B.ScanLine(y - a.y1));
    auto* d = static_cast<uint8_t*>(bitmap->ScanLine(y)) + a.x1 * (a.index == 3 ? 4 : a.bpp);
    if (a.index == 3) {
      // Copies three bytes of every four and skips the last, so the picture's own fourth byte
      // stays whatever the filter put into B.
      for (int32_t i = 0; i < n; i += 4) std::memcpy(d + i, s + i, 3);
    } else {
      std::memcpy(d, s, static_cast<size_t>(n));
    }
  }
  bitmap->Changed();
}

namespace {

// Clipped top-left corner of the rectangle on the bitmap.
TPoint ClippedCorner(const TBitmap* bitmap, const TRect& r) {
  // A null bitmap yields the corner (0, 0) here; it is turned away later, when
  // _ImgSrc_GeneralProcess calls BE_BeginEdit.
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (bitmap) BE_ClipEditRect(x1, y1, x2, y2, r, bitmap->Width(), bitmap->Height());
  return TPoint{x1, y1};
}

}  // namespace

void Tbitmapeditor::_ImgSrc_GBlur(TBitmap* bitmap, const TRect& EditRect, double Sigma) {
  // A Sigma of 0 is treated as no blur: the picture is not touched and Changed is not called. The
  // check for an attached source is repeated in _ImgSrc_GeneralProcess; here it only saves
  // building the descriptor.
  if (!fAttachedImgSource || Sigma == 0) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_GBlur";
  f.Params().AddParam("Sigma", Sigma, pt_double);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

// The centre is given in picture coordinates, but the filter works on a copy that starts at the
// clipped corner of the rectangle, so the corner is subtracted. Centre (120, 80) with the corner
// at (100, 50) is passed as (20, 30). For the whole picture the corner is (0, 0) and nothing
// shifts.
void Tbitmapeditor::_ImgSrc_ZoomBlur(TBitmap* bitmap, const TRect& EditRect, int32_t Center_X, int32_t Center_Y,
                                     double Amount) {
  if (!fAttachedImgSource) return;
  const TPoint c = ClippedCorner(bitmap, EditRect);
  TZL_ProcFilter f;
  f.Name = "ImgSrc_ZoomBlur";
  f.Params().AddParam("Amount", Amount, pt_double);
  f.Params().AddParam("Center_X", ZL_FilterValue(Center_X - c.X), pt_Int);
  f.Params().AddParam("Center_Y", ZL_FilterValue(Center_Y - c.Y), pt_Int);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

// Centre and Shown are both in picture coordinates and are moved to the clipped corner as in
// _ImgSrc_ZoomBlur; forgetting one of them would misplace it whenever the rectangle does not start
// at the picture's origin.
void Tbitmapeditor::_ImgSrc_RadialBlur(TBitmap* bitmap, const TRect& EditRect, int32_t Center_X, int32_t Center_Y,
                                       double Quality, double Angle, const TRect& Shown) {
  if (!fAttachedImgSource) return;
  const TPoint c = ClippedCorner(bitmap, EditRect);
  TZL_ProcFilter f;
  f.Name = "ImgSrc_RadialBlur";
  f.Params().AddParam("Quality", Quality, pt_double);
  f.Params().AddParam("Angle", Angle, pt_double);
  f.Params().AddParam("Center_X", ZL_FilterValue(Center_X - c.X), pt_Int);
  f.Params().AddParam("Center_Y", ZL_FilterValue(Center_Y - c.Y), pt_Int);
  // The Only_ values are added as a set of four or not at all. A Shown with equal or reversed
  // edges counts as not given; one from 150 to 200 with the corner at 100 is passed as 50 to 100.
  if (Shown.Right > Shown.Left && Shown.Bottom > Shown.Top) {
    f.Params().AddParam("Only_X1", ZL_FilterValue(Shown.Left - c.X), pt_Int);
    f.Params().AddParam("Only_Y1", ZL_FilterValue(Shown.Top - c.Y), pt_Int);
    f.Params().AddParam("Only_X2", ZL_FilterValue(Shown.Right - c.X), pt_Int);
    f.Params().AddParam("Only_Y2", ZL_FilterValue(Shown.Bottom - c.Y), pt_Int);
  }
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_ImgSrc_MotionBlur(TBitmap* bitmap, const TRect& EditRect, double Sigma, double Angle) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_MotionBlur";
  f.Params().AddParam("Sigma", Sigma, pt_double);
  f.Params().AddParam("Angle", Angle, pt_double);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_ImgSrc_CannyEdges8Bits(TBitmap* bitmap, const TRect& EditRect, double Sigma, double LowValue,
                                            double HighValue) {
  if (!fAttachedImgSource) return;
  // Unlike the other wrappers, a null bitmap or another format throws here instead of being
  // skipped. The check follows the one for the source, so without an attached source even a wrong
  // bitmap returns silently.
  if (!bitmap || bitmap->PixelFormat() != pf8bit) throw EAssertionFailed("Canny edges need an 8-bit bitmap");
  TZL_ProcFilter f;
  f.Name = "ImgSrc_Canny_Edges";
  f.Params().AddParam("Sigma", Sigma, pt_double);
  f.Params().AddParam("Low", LowValue, pt_double);
  f.Params().AddParam("High", HighValue, pt_double);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_ImgSrc_DustScratches(TBitmap* bitmap, const TRect& EditRect, uint32_t FilterSize,
                                          uint32_t Threshold, double Amount) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_Dust_Scratches";
  // Whole numbers go through ZL_FilterValue with the tag pt_Cardinal, while real ones are passed
  // directly with pt_double. Value and tag are separate arguments, so a change of type means
  // changing both.
  f.Params().AddParam("FilterSize", ZL_FilterValue(FilterSize), pt_Cardinal);
  f.Params().AddParam("Threshold", ZL_FilterValue(Threshold), pt_Cardinal);
  f.Params().AddParam("Amount", Amount, pt_double);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_ImgSrc_BilateralFilter(TBitmap* bitmap, const TRect& EditRect, uint32_t FilterSize,
                                            uint32_t FilterType, double Sigma) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_Bilateral";
  f.Params().AddParam("FilterSize", ZL_FilterValue(FilterSize), pt_Cardinal);
  f.Params().AddParam("FilterType", ZL_FilterValue(FilterType), pt_Cardinal);
  f.Params().AddParam("Sigma", Sigma, pt_double);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

// Carries no _ImgSrc_ prefix, yet it takes the same route and equally does nothing without an
// attached source.
void Tbitmapeditor::_MedianFilter(TBitmap* bitmap, const TRect& EditRect, uint32_t FilterSize, double Amount) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_Median";
  f.Params().AddParam("FilterSize", ZL_FilterValue(FilterSize), pt_Cardinal);
  // The strength is stored as FilterAmt here, not as Amount like in _ImgSrc_DustScratches;
  // parameter names belong to the single filter and cannot be carried over from one wrapper to
  // another.
  f.Params().AddParam("FilterAmt", Amount, pt_double);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_ImgSrc_OilPAint(TBitmap* bitmap, const TRect& EditRect, uint32_t BrushSize, uint32_t MaxDensity) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_OilPaint";
  f.Params().AddParam("BrushSize", ZL_FilterValue(BrushSize), pt_Cardinal);
  f.Params().AddParam("MaxDensity", ZL_FilterValue(MaxDensity), pt_Cardinal);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_ImgSrc_ContrastMask(TBitmap* bitmap, const TRect& EditRect, uint32_t BlendMode, double Sigma) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_ContrastMask";
  f.Params().AddParam("Sigma", Sigma, pt_double);
  // BlendMode is handed on as a plain number without any range check in this wrapper.
  f.Params().AddParam("BlendMode", ZL_FilterValue(BlendMode), pt_Cardinal);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_ImgSrc_AdjustBrightnessContrast2(TBitmap* bitmap, const TRect& EditRect, double Brightness,
                                                      double Contrast, double CurvePower) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_BrightnessContrast2";
  f.Params().AddParam("Brightness", Brightness, pt_double);
  f.Params().AddParam("Contrast", Contrast, pt_double);
  f.Params().AddParam("CurvePower", CurvePower, pt_double);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

// Threshold and Mode are the exception to the pairing used elsewhere: integer values under a real
// tag. A reader of these parameters cannot tell the stored kind from the tag alone.
void Tbitmapeditor::_ImgSrc_AdaptiveUSM(TBitmap* bitmap, const TRect& EditRect, uint32_t Threshold, double Amount,
                                        uint32_t Mode) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_AdaptiveUSM";
  // Declared real, stored as the integers they are.
  f.Params().AddParam("Threshold", ZL_FilterValue(Threshold), pt_double);
  f.Params().AddParam("Amount", Amount, pt_double);
  f.Params().AddParam("Mode", ZL_FilterValue(Mode), pt_double);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_ImgSrc_WaterColor(TBitmap* bitmap, const TRect& EditRect, double BlurAmt) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_Watercolor";
  f.Params().AddParam("Blur_Amount", BlurAmt, pt_double);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_Imgsrc_HalfTone(TBitmap* bitmap, const TRect& EditRect, uint32_t dotsize, bool bsmooth) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_HalfTone";
  f.Params().AddParam("MaxDotSize", ZL_FilterValue(dotsize), pt_Cardinal);
  // The flag is stored as a boolean with its own tag, not as 0 or 1 under pt_Cardinal.
  f.Params().AddParam("SmoothDots", bsmooth, pt_boolean);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}

void Tbitmapeditor::_ImgSrc_StippleFilter(TBitmap* bitmap, const TRect& EditRect, uint32_t Size, uint32_t Filter,
                                          uint32_t Mode) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_Stipple";
  // Size is stored under BrushSize, the name _ImgSrc_OilPAint also uses; the two descriptors are
  // separate locals, so their values never mix.
  f.Params().AddParam("BrushSize", ZL_FilterValue(Size), pt_Cardinal);
  f.Params().AddParam("Filter", ZL_FilterValue(Filter), pt_Cardinal);
  f.Params().AddParam("Mode", ZL_FilterValue(Mode), pt_Cardinal);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}
