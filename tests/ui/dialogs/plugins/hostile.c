/* "Hostile": requests a host must refuse or clip. Each entry point is one request:
 * planes 0..7, planes 2..1, a negative rate, rectangles far past the picture, a mask rectangle
 * reaching past the picture (it checks the zeros outside and answers -50 when they are not). */
#include "ZlTestPlugin.h"

static const struct __attribute__((packed)) {
  ZL_FILTER_PIPL("Planes 0..7", "Hostile", "EntryPlanes07") a;
  ZL_FILTER_PIPL("Planes 2..1", "Hostile", "EntryPlanes21") b;
  ZL_FILTER_PIPL("Negative rate", "Hostile", "EntryNegativeRate") c;
  ZL_FILTER_PIPL("Huge rectangles", "Hostile", "EntryHuge") d;
  ZL_FILTER_PIPL("Mask past", "Hostile", "EntryMaskPast") e;
} zl_rsrc ZL_SECTION = {
  ZL_FILTER_PIPL_INIT(zl_rsrc.a, 16000, "Planes 0..7", "Hostile", "EntryPlanes07"),
  ZL_FILTER_PIPL_INIT(zl_rsrc.b, 16001, "Planes 2..1", "Hostile", "EntryPlanes21"),
  ZL_FILTER_PIPL_INIT(zl_rsrc.c, 16002, "Negative rate", "Hostile", "EntryNegativeRate"),
  ZL_FILTER_PIPL_INIT(zl_rsrc.d, 16003, "Huge rectangles", "Hostile", "EntryHuge"),
  ZL_FILTER_PIPL_INIT(zl_rsrc.e, 16004, "Mask past", "Hostile", "EntryMaskPast"),
};

static uint8_t Invert(uint8_t v, int plane) { (void)plane; return (uint8_t)(255 - v); }

static void Run(int16_t selector, PIFilterRecord* fr, int16_t lo, int16_t hi, PIFixed rate, int16_t* result) {
  *result = 0;
  if (selector == piSelectorStart) ZlStartWholeTile(fr, lo, hi, rate, result);
  if (selector == piSelectorContinue) ZlContinueTile(fr, Invert);
}

ZL_EXPORT void EntryPlanes07(int16_t s, void* p, intptr_t* d, int16_t* r) { (void)d; Run(s, (PIFilterRecord*)p, 0, 7, 0x10000, r); }
ZL_EXPORT void EntryPlanes21(int16_t s, void* p, intptr_t* d, int16_t* r) { (void)d; Run(s, (PIFilterRecord*)p, 2, 1, 0x10000, r); }
ZL_EXPORT void EntryNegativeRate(int16_t s, void* p, intptr_t* d, int16_t* r) { (void)d; Run(s, (PIFilterRecord*)p, 0, 2, -0x30000, r); }

/* Asks for far more than the picture and then writes only what the host says it got. */
ZL_EXPORT void EntryHuge(int16_t s, void* p, intptr_t* d, int16_t* r) {
  (void)d;
  PIFilterRecord* fr = (PIFilterRecord*)p;
  *r = 0;
  if (s == piSelectorStart) {
    const PIRect16 huge = {-30000, -30000, 32767, 32767};
    fr->inRect = huge;
    fr->outRect = huge;
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = 2;
    *r = fr->advanceState();
    /* the picture's rows, each outRowBytes long, are all the host handed out */
    for (int y = 0; y < fr->filterRect.bottom && fr->outData; ++y)
      memset((uint8_t*)fr->outData + (intptr_t)y * fr->outRowBytes, 0x11, (size_t)fr->outRowBytes);
    memset(&fr->inRect, 0, sizeof fr->inRect);
    memset(&fr->outRect, 0, sizeof fr->outRect);
  }
}

ZL_EXPORT void EntryMaskPast(int16_t s, void* p, intptr_t* d, int16_t* r) {
  (void)d;
  PIFilterRecord* fr = (PIFilterRecord*)p;
  *r = 0;
  if (s != piSelectorStart || !fr->haveMask) return;
  const PIRect16 m = {(int16_t)-2, (int16_t)-3, (int16_t)(fr->filterRect.bottom + 4), (int16_t)(fr->filterRect.right + 5)};
  fr->maskRect = m;
  *r = fr->advanceState();
  if (*r != 0) return;
  const int w = m.right - m.left, h = m.bottom - m.top;
  if (fr->maskRowBytes != w) { *r = -50; return; }
  const uint8_t* md = (const uint8_t*)fr->maskData;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int inside = y + m.top >= 0 && y + m.top < fr->filterRect.bottom && x + m.left >= 0 && x + m.left < fr->filterRect.right;
      if (!inside && md[y * w + x] != 0) { *r = -50; return; }
    }
  memset(&fr->maskRect, 0, sizeof fr->maskRect);
}
