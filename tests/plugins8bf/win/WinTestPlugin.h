/* Helpers of the Windows test plug-ins (built with mingw-w64; their PiPL comes from the .rc file
 * of the same name, compiled by windres). */
#ifndef ZL_WIN_TEST_PLUGIN_H
#define ZL_WIN_TEST_PLUGIN_H

#include <string.h>

#include "plugins8bf/PIFilterRecords.h"

#define ZL_EXPORT __declspec(dllexport)

/* Asks for planes lo..hi of the first band of `rows` rows (the whole width). */
static inline void ZlFirstBand(PIFilterRecord* fr, int16_t lo, int16_t hi, int16_t rows) {
  fr->inRect = fr->filterRect;
  if (fr->inRect.bottom > fr->inRect.top + rows) fr->inRect.bottom = (int16_t)(fr->inRect.top + rows);
  fr->outRect = fr->inRect;
  fr->inLoPlane = fr->outLoPlane = lo;
  fr->inHiPlane = fr->outHiPlane = hi;
}

/* Inverts the band's bytes, then asks for the next band, or for nothing after the last. */
static inline void ZlInvertBand(PIFilterRecord* fr) {
  const int n = fr->outHiPlane - fr->outLoPlane + 1;
  const int w = fr->outRect.right - fr->outRect.left, h = fr->outRect.bottom - fr->outRect.top;
  for (int y = 0; y < h && fr->inData && fr->outData; ++y) {
    const uint8_t* src = (const uint8_t*)fr->inData + (intptr_t)y * fr->inRowBytes;
    uint8_t* dst = (uint8_t*)fr->outData + (intptr_t)y * fr->outRowBytes;
    for (int x = 0; x < w * n; ++x) dst[x] = (uint8_t)(255 - src[x]);
  }
  const int16_t rows = (int16_t)h;
  if (fr->outRect.bottom >= fr->filterRect.bottom) {
    memset(&fr->inRect, 0, sizeof fr->inRect);
    memset(&fr->outRect, 0, sizeof fr->outRect);
    return;
  }
  fr->inRect.top = fr->outRect.top = fr->outRect.bottom;
  fr->inRect.bottom = fr->outRect.bottom =
      (int16_t)(fr->outRect.top + rows < fr->filterRect.bottom ? fr->outRect.top + rows : fr->filterRect.bottom);
}

#endif
