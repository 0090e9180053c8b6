/*
 * Connects filter descriptors and bitmaps to the FLT_ functions. An operation reads its required
 * parameters by name, lets Begin check the bitmaps and prepare the output, runs one filter on
 * views of both and calls Changed on the output. Reading comes first so that a missing required
 * parameter throws before the output is resized or overwritten. The views point straight into
 * bitmap memory, so they are taken only once the output has its final size. The polygon warp
 * prepares its output itself, because its size comes from the descriptor.
 */
#include "ImgSource_Wrapper.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "DirectionalBlurs.h"
#include "DrawingFilters.h"
#include "EdgeToneFilters.h"
#include "GaussianFilter.h"
#include "MedianFilter.h"
#include "PolygonWarp.h"
#include "SmoothingFilters.h"

namespace {

// 0 marks a pixel format the filters do not take; GetBitmapInfo turns it into an exception.
int32_t BytesOf(const TBitmap& b) {
  switch (b.PixelFormat()) {
    case pf8bit: return 1;
    case pf24bit: return 3;
    case pf32bit: return 4;
    default: return 0;
  }
}

// Turns a null descriptor or an unknown name into EAssertionFailed, so the four readers below can
// use the result unchecked.
const TZL_ProcFilter_Param& Param(const TZL_ProcFilter* f, const char* name) {
  if (!f) throw EAssertionFailed("Filter bridge: no filter descriptor");
  const TZL_ProcFilter_Param* p = f->Params().Param_Byname(name);
  if (!p) throw EAssertionFailed(std::string("Filter bridge: the descriptor '") + f->Name + "' has no parameter '" + name + "'");
  return *p;
}
double Real(const TZL_ProcFilter* f, const char* name) { return Param(f, name).GetValue_double(qt_Value); }
int32_t Int(const TZL_ProcFilter* f, const char* name) { return Param(f, name).GetValue_int(qt_Value); }
uint32_t Card(const TZL_ProcFilter* f, const char* name) { return Param(f, name).GetValue_Cardinal(qt_Value); }
bool Bool(const TZL_ProcFilter* f, const char* name) { return Param(f, name).GetValue_bool(qt_Value); }

// Borrows the bitmap's memory without copying it: the view must not be used after the bitmap is
// resized. info has to describe the same bitmap, or one with equal size, format and row spacing.
TFilterImage View(TBitmap& b, const TImgSource_BitmapInfo& info) {
  return TFilterImage{static_cast<uint8_t*>(b.ScanLine(0)), info.Width, info.Height, info.BytesPerPixel, info.InStride};
}

// Describes BMP_IN and readies BMP_OUT (its size and format, or a copy of BMP_IN for the in-place
// filters); returns the input and output views.
struct TCall {
  // Measured on the input bitmap and used for both views.
  TImgSource_BitmapInfo Info;
  TFilterImage In, Out;
};

// Input and output may be the same bitmap; the views then share memory and nothing is copied. A
// null descriptor is accepted here and counts as an empty channel set. withoutChannels forces the
// channel mask to 0, and inPlace forces the copy even when size and format already agree.
TCall Begin(TZL_ProcFilter* f, TBitmap* in, TBitmap* out, bool withoutChannels, bool inPlace) {
  if (!in || !out) throw EAssertionFailed("Filter bridge: a bitmap is missing");
  TCall c;
  // Describing the input comes before Assign, so an unsupported or empty input throws while the
  // output is still untouched.
  TImgSource::GetBitmapInfo(*in, f ? f->Channels_Flags : TZL_ProcFilter_Channels_Flags_Set{}, c.Info, withoutChannels);
  if (in != out && (inPlace || out->PixelFormat() != in->PixelFormat() || out->Width() != in->Width() ||
                    out->Height() != in->Height()))
    out->Assign(*in);
  c.In = View(*in, c.Info);
  // The output is viewed with the input's stride, which relies on equal width and format giving
  // equal row spacing.
  c.Out = View(*out, c.Info);
  return c;
}

}  // namespace

void TImgSource::GetBitmapInfo(const TBitmap& bitmap, TZL_ProcFilter_Channels_Flags_Set channels,
                               TImgSource_BitmapInfo& info, bool bWithoutChannels) {
  const int32_t b = BytesOf(bitmap);
  if (b == 0 || bitmap.Empty())
    throw EAssertionFailed("Filter bridge: only non-empty 8-, 24- and 32-bit bitmaps can be filtered");
  info.Width = bitmap.Width();
  info.Height = bitmap.Height();
  info.BytesPerPixel = b;
  info.BytesPerPixel2 = b;
  // The row distance is measured because rows may be padded: a 24-bit bitmap 10 pixels wide uses
  // 30 bytes a row, but if its rows start 32 bytes apart the stride is 32. A single row has no
  // neighbour to measure against, so its stride is the bare 30.
  if (bitmap.Height() >= 2) {
    const auto* r0 = static_cast<const uint8_t*>(bitmap.ScanLine(0));
    const auto* r1 = static_cast<const uint8_t*>(bitmap.ScanLine(1));
    info.InStride = static_cast<int32_t>(std::abs(r1 - r0));
  } else {
    info.InStride = bitmap.Width() * b;
  }
  info.OutStride = info.InStride;
  uint32_t m = 0;
  if (!bWithoutChannels) {
    // An 8-bit bitmap has one channel and ignores the channel set. Otherwise the bits add up: red
    // and alpha give 1 + 8 = 9 on 32 bits, but only 1 on 24 bits, where there is no alpha byte.
    if (b == 1) {
      m = 1;
    } else {
      if (channels.Contains(ch_Red)) m |= 1;
      if (channels.Contains(ch_Green)) m |= 2;
      if (channels.Contains(ch_Blue)) m |= 4;
      if (b == 4 && channels.Contains(ch_Alpha)) m |= 8;
    }
  }
  info.ChannelMask = m;
}

void TImgSource::Process_GBlur(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const double sigma = Real(f, "Sigma");
  const TCall c = Begin(f, in, out, false, false);
  FLT_GaussianBlurImage(c.In, c.Out, sigma, c.Info.ChannelMask);
  out->Changed();
}

void TImgSource::Process_ZoomBlur(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const int32_t cx = Int(f, "Center_X"), cy = Int(f, "Center_Y");
  const double amount = Real(f, "Amount");
  const TCall c = Begin(f, in, out, false, false);
  FLT_ZoomBlur(c.In, c.Out, amount, cx, cy, c.Info.ChannelMask);
  out->Changed();
}

void TImgSource::Process_RadialBlur(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const int32_t cx = Int(f, "Center_X"), cy = Int(f, "Center_Y");
  const double quality = Real(f, "Quality"), angle = Real(f, "Angle");
  const TCall c = Begin(f, in, out, false, false);
  // A preview showing part of the picture names that part; the rest is not worked out.
  int32_t only[4];
  // Only_X1 decides for all four: when it is present the other three must be too, or Int throws.
  const bool some = f->Params().Param_Byname("Only_X1") != nullptr;
  if (some) {
    only[0] = Int(f, "Only_X1");
    only[1] = Int(f, "Only_Y1");
    only[2] = Int(f, "Only_X2");
    only[3] = Int(f, "Only_Y2");
  }
  // The array is filled only when a part was named; a null pointer keeps its unset values from
  // being passed on.
  FLT_RadialBlur(c.In, c.Out, angle, quality, cx, cy, c.Info.ChannelMask, some ? only : nullptr);
  out->Changed();
}

void TImgSource::Process_MotionBlur(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const double angle = Real(f, "Angle"), sigma = Real(f, "Sigma");
  const TCall c = Begin(f, in, out, false, false);
  FLT_MotionBlur(c.In, c.Out, angle, sigma, c.Info.ChannelMask);
  out->Changed();
}

// The values are passed on as read. The filter itself caps the size at 1023, the threshold at 255
// and the amount at 1; a size below 2 or an amount of 0 or less gives a plain copy.
void TImgSource::Process_Dust_Scratches(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const uint32_t size = Card(f, "FilterSize"), threshold = Card(f, "Threshold");
  const double amount = Real(f, "Amount");
  const TCall c = Begin(f, in, out, false, false);
  FLT_DustAndScratches(c.In, c.Out, size, threshold, amount, c.Info.ChannelMask);
  out->Changed();
}

// FilterType 0 weighs a neighbour once, by its largest difference over the filtered channels; any
// other value weighs each channel by its own difference. The size is halved to a radius, so sizes
// 4 and 5 both give radius 2 and a 5 x 5 window.
void TImgSource::Process_BilateralFilter(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const uint32_t size = Card(f, "FilterSize"), type = Card(f, "FilterType");
  const double sigma = Real(f, "Sigma");
  const TCall c = Begin(f, in, out, false, false);
  FLT_BilateralFilterImage(c.In, c.Out, size, type, sigma, c.Info.ChannelMask);
  out->Changed();
}

void TImgSource::Process_MedianFilter(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const uint32_t size = Card(f, "FilterSize");
  const double amount = Real(f, "FilterAmt");
  const TCall c = Begin(f, in, out, false, false);
  FLT_MedianFilterImage(c.In, c.Out, size, amount, c.Info.ChannelMask);
  out->Changed();
}

// BrushSize is a radius, so 3 looks at 7 x 7 pixels, and 0 gives a plain copy. MaxDensity is the
// number of brightness levels, held to 1..256: with 20 levels a brightness of 200 falls in level
// 200 * 20 / 256 = 15.
void TImgSource::Process_OilPAint(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const uint32_t brush = Card(f, "BrushSize"), density = Card(f, "MaxDensity");
  const TCall c = Begin(f, in, out, true, false);
  FLT_OilPaint(c.In, c.Out, brush, density);
  out->Changed();
}

void TImgSource::Process_Canny_Edges_Detect(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  // This test has to precede Begin, which accepts colour input and would convert the output to the
  // input's format instead of refusing it.
  if (!in || !out || in->PixelFormat() != pf8bit || out->PixelFormat() != pf8bit)
    throw EAssertionFailed("Canny edges need 8-bit bitmaps");
  const double sigma = Real(f, "Sigma"), low = Real(f, "Low"), high = Real(f, "High");
  const TCall c = Begin(f, in, out, true, false);
  FLT_CannyEdgeDetector(c.In, c.Out, sigma, low, high);
  out->Changed();
}

void TImgSource::Process_Stipple(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const uint32_t brush = Card(f, "BrushSize"), filter = Card(f, "Filter"), mode = Card(f, "Mode");
  const TCall c = Begin(f, in, out, true, false);
  FLT_Stipple(c.In, c.Out, brush, filter, mode);
  out->Changed();
}

void TImgSource::Process_HalfTone(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const uint32_t dot = std::max<uint32_t>(1, Card(f, "MaxDotSize"));
  const bool smooth = Bool(f, "SmoothDots");
  // The filter takes a single image, so Begin is told to put the input's pixels into the output
  // first.
  const TCall c = Begin(f, in, out, true, true);
  FLT_HalftoneImage(c.Out, dot, smooth);
  out->Changed();
}

void TImgSource::Process_Scribble(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const uint32_t mode = Card(f, "Mode"), dark = Card(f, "Dark"), first = Card(f, "FilterFirst");
  const TCall c = Begin(f, in, out, true, false);
  // The filter takes first before dark. Both are unsigned integers, so swapping them would still
  // compile.
  FLT_Scribble(c.In, c.Out, mode, first, dark);
  out->Changed();
}

void TImgSource::Process_ContrastMAsk(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const uint32_t mode = Card(f, "BlendMode");
  // With 1.0 as the first argument, std::max also returns 1.0 when Sigma is NaN.
  const double sigma = std::max(1.0, Real(f, "Sigma"));
  const TCall c = Begin(f, in, out, true, true);
  FLT_ContrastMaskImage(c.Out, mode, sigma);
  out->Changed();
}

void TImgSource::Process_AdjustBrightnessContrast2(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const double brightness = Real(f, "Brightness"), contrast = Real(f, "Contrast"), power = Real(f, "CurvePower");
  const TCall c = Begin(f, in, out, true, true);
  FLT_AdjustBrightnessContrast(c.Out, brightness, contrast, power);
  out->Changed();
}

bool TImgSource::Process_PolygonWarp(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  auto corner = [&](const std::string& prefix, const char* corner) {
    return TPoint{Int(f, (prefix + corner + "_X").c_str()), Int(f, (prefix + corner + "_Y").c_str())};
  };
  std::array<TPoint, 4> inQuad{}, outQuad{};
  // The order FLT_PolygonWarpImage expects. Together with the prefix and the axis it forms names
  // such as InputRect_TL_X.
  const char* corners[4] = {"TL", "BL", "TR", "BR"};
  for (size_t i = 0; i < 4; ++i) {
    inQuad[i] = corner("InputRect_", corners[i]);
    outQuad[i] = corner("OutputRect_", corners[i]);
  }
  const uint32_t ow = Card(f, "Output_Width"), oh = Card(f, "Output_Height"), mode = Card(f, "Mode");
  if (!in || !out) throw EAssertionFailed("Filter bridge: a bitmap is missing");
  // The output is resized below, which would destroy the input if both were one bitmap.
  if (in == out) throw EAssertionFailed("Filter bridge: the polygon warp needs two bitmaps");
  // Tested while still unsigned and before the output is touched: a refused size returns false and
  // leaves the output as it was.
  if (ow < 1 || oh < 1 || ow > 65535 || oh > 65535) return false;
  TImgSource_BitmapInfo info;
  GetBitmapInfo(*in, {}, info, true);
  // Emptying the bitmap first means the format change has no pixels to carry over. The palette
  // comes along so that 8-bit values keep their colours.
  if (out->PixelFormat() != in->PixelFormat()) {
    out->SetSize(0, 0);
    out->SetPixelFormat(in->PixelFormat());
    out->Palette() = in->Palette();
  }
  out->SetSize(static_cast<int32_t>(ow), static_cast<int32_t>(oh));
  TImgSource_BitmapInfo outInfo;
  // The output has its own size and so its own stride; the input's description would not fit it.
  GetBitmapInfo(*out, {}, outInfo, true);
  const bool ok = FLT_PolygonWarpImage(View(*in, info), View(*out, outInfo), inQuad, outQuad, mode);
  // Called even when the mapping failed, because the output may already have been resized or
  // reformatted.
  out->Changed();
  return ok;
}

void TImgSource::Process_AdaptiveUSM(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const uint32_t threshold = Card(f, "Threshold"), mode = Card(f, "Mode");
  const double amount = Real(f, "Amount");
  TCall c = Begin(f, in, out, false, false);
  // The filter gets mask 0 whatever the descriptor's channel set says.
  c.Info.ChannelMask = 0;
  FLT_AdaptiveUnsharpMask(c.In, c.Out, threshold, amount, mode, c.Info.ChannelMask);
  out->Changed();
}

// The filter takes no channel mask. It blurs by Blur_Amount, applies a 5 x 5 median and darkens
// the colour bytes by the local edge strength; a fourth byte is copied from the input.
void TImgSource::Process_Watercolor(TZL_ProcFilter* f, TBitmap* in, TBitmap* out) const {
  const double blur = Real(f, "Blur_Amount");
  TCall c = Begin(f, in, out, false, false);
  c.Info.ChannelMask = 0;
  FLT_WatercolorTint(c.In, c.Out, blur);
  out->Changed();
}
