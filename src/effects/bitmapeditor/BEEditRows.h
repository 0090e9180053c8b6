// The editor's pixel, rectangle and progress conventions, written once for every operation.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BEClassesLibrary.h"
#include "imaging/core/ParallelRows.h"
#include "imaging/core/ScanlineTables.h"

struct TbeEditArea {
  TBitmap* bmp = nullptr;
  uint8_t index = 4;
  int32_t bpp = 0;
  int32_t lastChannel = 0;
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
};

enum TbeFormats { befAnyFormat, befColourOnly };

// Fills the area; false when the operation must leave the bitmap alone (nil or empty bitmap,
// unsupported format, or a format the operation does not take, or nothing left after clipping).
inline bool BE_BeginEdit(TBitmap* bmp, const TRect& r, TbeFormats formats, TbeEditArea& a, bool withAlpha = false) {
  if (!bmp || bmp->Width() < 1 || bmp->Height() < 1) return false;
  BE_PixelFormatToIndex(a.index, *bmp);
  if (a.index > 3) return false;
  if (formats == befColourOnly && a.index < 2) return false;
  BE_GetBytesPerPixel(a.bpp, a.lastChannel, a.index, withAlpha);
  BE_ClipEditRect(a.x1, a.y1, a.x2, a.y2, r, bmp->Width(), bmp->Height());
  if (a.x2 < a.x1 || a.y2 < a.y1) return false;
  a.bmp = bmp;
  return true;
}

// Runs Proc(y, row) for the rows y1..y2 of the area with the editor's progress protocol: a call
// before every 50th row from the calling thread, and 0 at the end on every path. With Parallel
// the rows of each stretch are spread over the library's cores (Proc must then touch only its
// row); without a progress handler the whole rectangle is one stretch.
// Report false: the operations that make no progress calls at all.
template <typename TProc>
void BE_RunRows(Tbitmapeditor& Editor, const TbeEditArea& a, bool Parallel, const TProc& Proc, bool Report = true) {
  try {
    TbeScanlines rows;
    rows.CreateScanlines(*a.bmp, a.y1, a.y2);
    const int32_t n = a.y2 - a.y1 + 1;
    const int32_t den = std::max(1, a.y2 - a.y1);
    const bool progress = Report && static_cast<bool>(Editor.Onprogress());
    auto run = [&](int32_t first, int32_t last) {
      for (int32_t i = first; i < last; ++i) Proc(a.y1 + i, rows.Scanlines[static_cast<size_t>(a.y1 + i)]);
    };
    const int32_t stretch = progress ? 50 : n;
    for (int32_t b = 0; b < n; b += stretch) {
      if (progress) Editor.DoProgress(static_cast<int32_t>(100LL * b / den));
      const int32_t e = std::min(n, b + stretch);
      if (Parallel) ParallelRows(e - b, 8, [&](int32_t f, int32_t l) { run(b + f, b + l); });
      else run(b, e);
    }
  } catch (...) {
    if (Report) Editor.DoProgress(0);
    a.bmp->Changed();
    throw;
  }
  if (Report) Editor.DoProgress(0);
  a.bmp->Changed();
}

// The copy drawn into the picture with its top-left pixel at (x, y), turned into the picture's
// format first; on 32 bits only B, G, R, so the editor's fourth byte stays.
void BE_DrawBack(TBitmap& picture, TBitmap& copy, int32_t x, int32_t y);
// For the blend modes whose every channel depends on that channel's two values only, with an
// engine whose full strength is 255: Table[back * 256 + fore] is the mode's channel at full
// strength, as Editor.BlendPixel gives it. False, and the table left alone, for the other modes.
bool BE_PerChannelBlendTable(const Tbitmapeditor& Editor, int32_t Mode, std::vector<uint8_t>& Table);
// _FindEdgesFilter2's work on a whole private copy, in place; the copy ends 24-bit.
void BE_FindEdges2OfCopy(Tbitmapeditor& Editor, TBitmap& c, double UsmRadius, int32_t detailLevel, bool bInvert);

inline TbeBGRAbytearray BE_ReadPixel(const uint8_t* p, int32_t bpp) {
  TbeBGRAbytearray c{0, 0, 0, 0};
  for (int32_t i = 0; i < bpp && i < 4; ++i) c[static_cast<size_t>(i)] = p[i];
  return c;
}

// The editor's weighted gray of a B, G, R pixel: each channel rounded by its weight, then summed.
inline uint8_t BE_WeightedGray(const uint8_t* p) {
  int32_t g = 0;
  for (size_t c = 0; c < 3; ++c) g += static_cast<int32_t>(std::nearbyint(p[c] * BE_GrayConsts[c]));
  return IntToByte(g);
}
