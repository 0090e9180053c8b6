// The two noise removers that work through masks of the picture's local variation and edges.
#include <algorithm>

#include "PixRows.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/bitmapeditor/BEMask.h"

void Tmypix::RemoveChromaNoise(TBitmap& BMP, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!pixrows::Clip24(BMP, x1, y1, x2, y2)) return;
  const int32_t r = std::clamp((BMP.Width() + BMP.Height()) / 700, 2, 6);
  // High where the picture is flat: there the blurred copy's colour may replace the noise.
  TBEMask mask;
  mask.GetFromBMPLumVar(&BMP, r, true, eqm_None, true);
  TBitmap blurred;
  blurred.Assign(BMP);
  GaussianBlurRect(blurred, r * 2.3, x1, y1, x2, y2);
  mask.CopyBitmap(&BMP, &blurred, 255, blmRemoveChromaNoise, false, false);
  BMP.Changed();
}

void Tmypix::RemoveLuminanceNoise(TBitmap& BMP, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!pixrows::Clip24(BMP, x1, y1, x2, y2)) return;
  const int32_t W = BMP.Width(), H = BMP.Height();
  TBitmap C;
  C.Assign(BMP);
  crop(C, x1, y1, x2, y2);
  TBEMask flat, edges;
  flat.GetFromBMPLumVar(&C, std::min(7, std::max(3, (W + H) / 450)), true, eqm_None, true);
  flat.SetX1(0);
  flat.SetY1(0);
  edges.GetFromBMPEdges(&C, (W + H) / 4000.0 + 1, 3.0, true, eqm_equalize, et_sobel);
  edges.SetX1(x1);
  edges.SetY1(y1);
  TBitmap D;
  D.Assign(C);
  autodustremoval(D, 0, 0, D.Width(), D.Height(), 2);
  flat.CopyBitmap(&C, &D, 255, blmnormal, false, false);
  // The cleaned crop goes back except along the edges.
  edges.CopyBitmap(&BMP, &C, 255, blmnormal, true, false);
  BMP.Changed();
}
