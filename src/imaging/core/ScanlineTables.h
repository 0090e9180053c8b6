// A table of row pointers of one bitmap, so pixel loops index rows as plain arrays. The entries
// stay valid while the bitmap's pixel storage is unchanged (no resize, no format change).
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces.h"
#include "platform/Graphics.h"

class TbeScanlines : public TObject {
public:
  TbeScanlines() = default;
  ~TbeScanlines() override;

  // One entry per row; for 8-bit bitmaps.
  std::vector<uint8_t*> Scanlines;
  // One entry per row; for 24-bit bitmaps (blue, green, red triples).
  std::vector<TRGBTriple*> Scanlines_RGB;

  // Every row 0 .. height - 1.
  void CreateScanlines(TBitmap& theBMP);
  // Sized to the height, but only rows y1 .. y2 get their address (none when y2 < y1); a row
  // outside the bitmap raises EInvalidGraphicOperation.
  void CreateScanlines(TBitmap& theBMP, int32_t y1, int32_t y2);
  void CreateScanlines_RGB(TBitmap& theBMP);
};
