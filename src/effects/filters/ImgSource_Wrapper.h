// The bridge to the filter library: one operation per filter takes a descriptor
// (zl_ImageProcessing_Filters.h) and an input and an output bitmap, reads the filter's parameters
// by name, describes the input bitmap and runs the filter. The library is ours (the FLT_ filters of
// this folder), linked in: nothing is loaded, initialised or unloaded, the filters keep no state
// and a bridge may serve several threads at once.
//
// Contract of every operation:
// - BMP_IN is 8-, 24- or 32-bit (EAssertionFailed otherwise, nothing changed); BMP_OUT takes
//   BMP_IN's size and format first when they differ;
// - the in-place filters (half-tone, contrast mask, brightness/contrast) first make BMP_OUT a
//   copy of BMP_IN and filter it;
// - a parameter missing from the descriptor raises EAssertionFailed before any pixel changes;
// - rows are top-down: a centre or corner given in pixel coordinates is that pixel.
#pragma once

#include <cstdint>

#include "FilterImage.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "zl_ImageProcessing_Filters.h"

// How a bitmap reaches a filter.
struct TImgSource_BitmapInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BytesPerPixel = 0;   // 1, 3 or 4
  int32_t BytesPerPixel2 = 0;  // the same again
  int32_t InStride = 0;        // |address of row 1 - address of row 0|, or Width * BytesPerPixel for one row
  int32_t OutStride = 0;       // = InStride
  // 0 without channels; else 1 for 8 bits, and red 1 + green 2 + blue 4 (+ alpha 8 on 32 bits)
  // as the channel set says.
  uint32_t ChannelMask = 0;
};

class TImgSource : public TObject {
public:
  // bInitOnce: the application-wide bridge. Kept for its owner; a linked library needs no setup.
  explicit TImgSource(bool bInitOnce) : fInitOnce(bInitOnce) {}
  bool InitOnce() const { return fInitOnce; }

  // EAssertionFailed for a bitmap that is not 8-, 24- or 32-bit or is empty.
  static void GetBitmapInfo(const TBitmap& bitmap, TZL_ProcFilter_Channels_Flags_Set channels,
                            TImgSource_BitmapInfo& info, bool bWithoutChannels);

  void Process_GBlur(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_ZoomBlur(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_RadialBlur(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_MotionBlur(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_Dust_Scratches(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_BilateralFilter(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_MedianFilter(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_OilPAint(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  // Both bitmaps must be 8-bit: EAssertionFailed otherwise, nothing changed.
  void Process_Canny_Edges_Detect(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_Stipple(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  // "MaxDotSize" 0 counts as 1.
  void Process_HalfTone(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_Scribble(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  // "Sigma" below 1 counts as 1.
  void Process_ContrastMAsk(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_AdjustBrightnessContrast2(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  // BMP_OUT becomes "Output_Width" x "Output_Height" in BMP_IN's format (pixels outside the output
  // quadrilateral keep what BMP_OUT held where the sizes agreed). The result says whether the
  // mapping could be built; the caller decides what to tell the user.
  bool Process_PolygonWarp(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_AdaptiveUSM(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;
  void Process_Watercolor(TZL_ProcFilter* theFilter, TBitmap* BMP_IN, TBitmap* BMP_OUT) const;


private:
  bool fInitOnce;
};
