// Colour reduction and measuring operations of the processing component.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxLists.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxColorReduce.h"
#include "imaging/processing/PxStatistics.h"

namespace {
// Reduces the picture's colours and measures its pixels. The conversions take an undo step,
// prepare fPxBitmap, change it in place and finish with Update and DoFinishWork. The histogram and
// the colour count read fPxBitmap within the bounds from GetReSel. The average and the deviation
// read the bitmap that BeginImageAnalysis hands out, which must go back through EndImageAnalysis
// once analysis has begun.
std::string Caption(const char* Fmt, int32_t Value) {
  char buf[96];
  std::snprintf(buf, sizeof buf, Fmt, Value);
  return buf;
}
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});
}  // namespace

// Expects a prepared 24-bit picture. Below 3 colours the result is 1-bit, and only there does
// DitherMethod count: pxThreshold cuts at a threshold, any other method takes the ordered dither.
// From 3 to 1024 the quantizer does the work, and above 1024 the pixels stay as they are.
void TPixoProc::ReduceColors(int32_t NumColors, TRGB* Palette, TPxDitherMethod DitherMethod) {
  if (NumColors < 3) {
    if (DitherMethod == pxThreshold)
      ThresholdTo1BitInPlace(fPxBitmap, -1, OnProgress, this);
    else
      OrderedDitherTo1Bit(fPxBitmap, OnProgress, this);
  } else if (NumColors <= 1024) {
    QuantizeInPlace(fPxBitmap, NumColors, Palette, OnProgress, this);
  }
}

void TPixoProc::ConvertTo(int32_t NumColors, TPxDitherMethod DitherMethod) {
  // The undo step comes before PrepareBitmap, since preparing may itself change the picture's
  // format.
  AutoSaveUndo(Caption("ConvertTo %d", NumColors));
  if (!PrepareBitmap(k24)) return;
  ReduceColors(NumColors, nullptr, DitherMethod);
  Update();
  DoFinishWork();
}

void TPixoProc::ConvertToPalette(int32_t NumColors, TRGB* Palette, TPxDitherMethod DitherMethod) {
  if (NumColors == 0) return;
  AutoSaveUndo("ConvertToPalette");
  if (!PrepareBitmap(k24)) return;
  ReduceColors(NumColors, Palette, DitherMethod);
  // The 1-bit branch of ReduceColors is not given Palette, so its two colours are entered here.
  if (NumColors < 3 && Palette != nullptr) {
    // A palette asked for one colour holds one entry: white is written only where there is room.
    Palette[0] = TRGB{0, 0, 0};
    if (NumColors >= 2) Palette[1] = TRGB{255, 255, 255};
  }
  Update();
  DoFinishWork();
}

void TPixoProc::ConvertToBWOrdered() {
  AutoSaveUndo("ConvertToBWOrdered");
  if (!PrepareBitmap(k24)) return;
  OrderedDitherTo1Bit(fPxBitmap, OnProgress, this);
  Update();
  DoFinishWork();
}

void TPixoProc::ConvertToBWThreshold(int32_t Threshold) {
  AutoSaveUndo(Caption("ConvertToBWThreshold %d", Threshold));
  if (!PrepareBitmap(k24)) return;
  ThresholdTo1BitInPlace(fPxBitmap, Threshold, OnProgress, this);
  Update();
  DoFinishWork();
}

void TPixoProc::ConvertTo24Bit() {
  // Only a 1-bit picture is expanded: preparing for px1g would reduce any other one.
  if (!PrepareBitmap(0) || fPxBitmap->PixelFormat() != px1g) return;
  // When fBitmap is attached it must be 1-bit as well. Both tests come before AutoSaveUndo, so a
  // refused call takes no undo step.
  if (fBitmap != nullptr && fBitmap->PixelFormat() != pf1bit) return;
  AutoSaveUndo("ConvertTo24Bit");
  // The expansion reads 1-bit rows and writes 24-bit ones into the same fPxBitmap, so the source
  // bits are first set aside in a memory copy.
  TPxBitmap copy;
  copy.SetLocation(pxMemory);
  copy.AssignImage(fPxBitmap);
  Expand1BitTo24(&copy, fPxBitmap, OnProgress, this);
  Update();
  DoFinishWork();
}

// ------------------------------------------------------------------------------------------------
// measuring

void TPixoProc::GetHistogram(THistogram* Hist) {
  // On a null Hist or an unprepared picture the caller's histogram keeps its old contents.
  if (Hist == nullptr || !PrepareBitmap(k24)) return;
  int32_t x1, y1, x2, y2, polyCount;
  TPoint* poly;
  TPxMask* mask;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  *Hist = THistogram{};
  CalcRGBGrayHistogram(fPxBitmap, x1, y1, x2, y2, mask, *Hist);
}

int32_t TPixoProc::CalcImageNumColors() {
  if (!PrepareBitmap(0)) return 0;
  // A 1-bit picture counts as two colours without a look at its pixels, even if they are all
  // alike.
  if (fPxBitmap->PixelFormat() == px1g) return 2;
  if (fPxBitmap->PixelFormat() != px24RGB) return 0;
  int32_t x1, y1, x2, y2, polyCount;
  TPoint* poly;
  TPxMask* mask;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  THash1 colours(13);
  x2 = std::min(x2, fPxBitmap->Width());
  y2 = std::min(y2, fPxBitmap->Height());
  for (int32_t y = std::max(y1, 0); y < y2; ++y) {
    const auto* p = static_cast<const TRGB*>(fPxBitmap->GetScanLine(y));
    for (int32_t x = std::max(x1, 0); x < x2; ++x) colours.Insert(static_cast<int32_t>(PackRGB(p[x])));
  }
  return colours.nkeys;
}

void TPixoProc::CalcImagePalette(TRGB* Palette, int32_t MaxCol) {
  if (Palette == nullptr || MaxCol < 1 || !PrepareBitmap(k24)) return;
  // Building the quantizer is the whole job; nothing is read from q afterwards.
  const TPxQuantizer q(fPxBitmap, Palette, MaxCol);
}

TRGB TPixoProc::CalcAverageRGB() {
  int32_t x1, y1, x2, y2;
  TPxBitmap* bmp;
  TPxMask* mask;
  if (!BeginImageAnalysis(k24, x1, y1, x2, y2, bmp, mask)) return TRGB{};
  // The sums follow the byte order within a pixel, and the result is built in that same order.
  // They need 64 bits: at 255 per pixel, a 32-bit sum would overflow after about 8.4 million
  // pixels.
  int64_t s[3] = {0, 0, 0}, n = 0;
  x2 = std::min(x2, bmp->Width());
  y2 = std::min(y2, bmp->Height());
  for (int32_t y = y1; y < y2; ++y) {
    const auto* p = static_cast<const uint8_t*>(bmp->GetScanLine(y));
    for (int32_t x = x1; x < x2; ++x) {
      // A pixel outside the mask adds neither to the sums nor to n, so the average is that of the
      // selection alone.
      if (!WorkPixelSelected(mask, x, y)) continue;
      s[0] += p[3 * x];
      s[1] += p[3 * x + 1];
      s[2] += p[3 * x + 2];
      ++n;
    }
  }
  TRGB out{};
  // With nothing selected n is 0; the division is skipped and the result stays all zero. Otherwise
  // fractions are dropped, so a mean of 127.9 gives 127.
  if (n > 0)
    out = TRGB{static_cast<uint8_t>(s[0] / n), static_cast<uint8_t>(s[1] / n), static_cast<uint8_t>(s[2] / n)};
  EndImageAnalysis(bmp);
  DoFinishWork();
  return out;
}

double TPixoProc::CalcStdDev() {
  int32_t x1, y1, x2, y2;
  TPxBitmap* bmp;
  TPxMask* mask;
  if (!BeginImageAnalysis(k24, x1, y1, x2, y2, bmp, mask)) return 0;
  double mean[3];
  CalcNonZeroChannelMeans(bmp, mean);
  double sq[3] = {0, 0, 0};
  int64_t n = 0;
  x2 = std::min(x2, bmp->Width());
  y2 = std::min(y2, bmp->Height());
  for (int32_t y = y1; y < y2; ++y) {
    const auto* p = static_cast<const uint8_t*>(bmp->GetScanLine(y));
    for (int32_t x = x1; x < x2; ++x) {
      if (!WorkPixelSelected(mask, x, y)) continue;
      for (int c = 0; c < 3; ++c) {
        const double d = p[3 * x + c] - mean[c];
        sq[c] += d * d;
      }
      ++n;
    }
  }
  double result = 0;
  // Each channel's squared deviations are divided by n, not n - 1, and the three roots are
  // averaged: 3, 6 and 9 give 6.
  if (n > 0)
    result = (std::sqrt(sq[0] / static_cast<double>(n)) + std::sqrt(sq[1] / static_cast<double>(n)) +
              std::sqrt(sq[2] / static_cast<double>(n))) / 3;
  EndImageAnalysis(bmp);
  DoFinishWork();
  return result;
}
