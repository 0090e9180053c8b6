// Building blocks of the masks, tone maps and filters: blur, nearest-pixel resize, histogram
// limits, grey stretch and equalisation.
#include <cstring>

#include "BEEditRows.h"
#include "BEHistogram.h"

void Tbitmapeditor::_GaussianBlur(TBitmap* bitmap, TRect editRect, double radius) {
  if (radius <= 0) return;
  _ImgSrc_GBlur(bitmap, editRect, radius);
}

// Picks one source pixel for each new one and then replaces the bitmap's contents. BE_BeginEdit
// serves here as the check of the bitmap and the source of the bytes per pixel. A new size below
// 1, or equal to the old one, changes nothing.
void Tbitmapeditor::_FastResize(TBitmap* bitmap, int32_t newwidth, int32_t newheight) {
  TbeEditArea a;
  if (!bitmap || !BE_BeginEdit(bitmap, Rect(0, 0, bitmap->Width() - 1, bitmap->Height() - 1), befAnyFormat, a))
    return;
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  if (newwidth < 1 || newheight < 1 || (W == newwidth && H == newheight)) return;
  TBitmap N;
  N.SetPixelFormat(bitmap->PixelFormat());
  N.SetSize(newwidth, newheight);
  // Copied so that pixels which are palette indexes keep their colours.
  N.Palette() = bitmap->Palette();
  const double sx = static_cast<double>(W) / newwidth, sy = static_cast<double>(H) / newheight;
  std::vector<int32_t> cols(static_cast<size_t>(newwidth));
  // The source columns are worked out once for all rows. Going from 4 to 2 columns gives 0 and 2,
  // from 2 to 4 gives 0, 0, 1 and 1; the min keeps the index inside the row should x * sx round up
  // to W.
  for (int32_t x = 0; x < newwidth; ++x) cols[static_cast<size_t>(x)] = std::min(static_cast<int32_t>(x * sx), W - 1);
  const int32_t bpp = a.bpp;
  // Only read: pixels the bitmap shares with another (a layer's, for its icon) are not copied.
  const TBitmap& source = *bitmap;
  ParallelRows(newheight, 32, [&](int32_t first, int32_t last) {
    for (int32_t y = first; y < last; ++y) {
      const auto* s = static_cast<const uint8_t*>(source.ScanLine(std::min(static_cast<int32_t>(y * sy), H - 1)));
      auto* d = static_cast<uint8_t*>(N.ScanLine(y));
      for (int32_t x = 0; x < newwidth; ++x)
        std::memcpy(d + x * bpp, s + cols[static_cast<size_t>(x)] * bpp, static_cast<size_t>(bpp));
    }
  });
  bitmap->Assign(N);
}

// Measures the rectangle once and hands out the results: entries 0 to 3 are the channels, entry 4
// is grey.
void Tbitmapeditor::Getautohistogramvalues(bool grayonly, const TBitmap* bitmap, TRect editrect,
                                           TbeBGRAbytearray& minBGRA, TbeBGRAbytearray& maxBGRA,
                                           TbeBGRAbytearray& avBGRA, uint8_t& mingray, uint8_t& maxgray,
                                           uint8_t& avgray) const {
  TbeHistogram h;
  h.GetHistogramAndDatafromBMP(bitmap, editrect, grayonly, true);
  for (size_t i = 0; i < 4; ++i) {
    minBGRA[i] = h.BGRAGrayMinEntry()[i];
    maxBGRA[i] = h.BGRAGrayMaxEntry()[i];
    avBGRA[i] = static_cast<uint8_t>(h.BGRAGrayAverage()[i] & 0xFF);
  }
  mingray = h.BGRAGrayMinEntry()[4];
  maxgray = h.BGRAGrayMaxEntry()[4];
  avgray = static_cast<uint8_t>(h.BGRAGrayAverage()[4] & 0xFF);
}

// The channel results go into locals that are dropped; grayonly is true because the caller gets
// just the grey figures.
void Tbitmapeditor::Getgrayautohistogramvalues(const TBitmap* bitmap, TRect editrect, uint8_t& mingray,
                                               uint8_t& maxgray, uint8_t& avgray) const {
  TbeBGRAbytearray mn{}, mx{}, av{};
  Getautohistogramvalues(true, bitmap, editrect, mn, mx, av, mingray, maxgray, avgray);
}

// One table serves the three colour channels, so unlike a stretch with separate limits this does
// not even out a cast.
void Tbitmapeditor::_grayhistostretch(TBitmap* bitmap, TRect editrect, int32_t minvalue, int32_t maxvalue) {
  // A flat picture has no range to stretch; its table would send every level to 0 or 255.
  if (maxvalue <= minvalue) return;
  TbeLUT lut;
  GethistostretchLUT(lut, minvalue, maxvalue);
  _ApplyLUT1x1toGray(lut, bitmap, editrect);
}

void BE_BlurBitmap(TBitmap* bitmap, double radius) {
  if (!bitmap) return;
  // The rectangle names its last column and row, hence the - 1.
  BE_BlurBitmapRect(bitmap, Rect(0, 0, bitmap->Width() - 1, bitmap->Height() - 1), radius);
}

void BE_BlurBitmapRect(TBitmap* bitmap, const TRect& rect, double radius) {
  Tbitmapeditor editor;
  editor._GaussianBlur(bitmap, rect, radius);
}
