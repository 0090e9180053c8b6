/*
 * Fills the row-pointer tables by asking the bitmap for each row's address; the byte table can
 * cover a range of rows, the triple table covers the whole height.
 */
#include "ScanlineTables.h"

TbeScanlines::~TbeScanlines() {
  Scanlines.clear();
  Scanlines_RGB.clear();
}

void TbeScanlines::CreateScanlines(TBitmap& theBMP) {
  CreateScanlines(theBMP, 0, theBMP.Height() - 1);
}

void TbeScanlines::CreateScanlines(TBitmap& theBMP, int32_t y1, int32_t y2) {
  // Assigning nullptr first drops old addresses and marks rows outside y1 .. y2.
  Scanlines.assign(static_cast<size_t>(theBMP.Height()), nullptr);
  for (int32_t y = y1; y <= y2; ++y) Scanlines[static_cast<size_t>(y)] = static_cast<uint8_t*>(theBMP.ScanLine(y));
}

void TbeScanlines::CreateScanlines_RGB(TBitmap& theBMP) {
  Scanlines_RGB.assign(static_cast<size_t>(theBMP.Height()), nullptr);
  for (int32_t y = 0; y < theBMP.Height(); ++y)
    Scanlines_RGB[static_cast<size_t>(y)] = static_cast<TRGBTriple*>(theBMP.ScanLine(y));
}
