/* "Invert": all three planes in one tile requested through the advance-state callback. */
#include "ZlTestPlugin.h"

/* Inverts the picture without the shared tile helpers: start requests the filter rectangle as one
   three-plane tile, and continue rewrites that tile and empties the rectangles. */
static const struct __attribute__((packed)) {
  /* Lengths are counted by hand: 7 is a length byte plus six letters; 12 fills data exactly,
     dropping the terminating zero. */
  ZL_PIPL(ZL_PROP(4) kind; ZL_PROP(7) name; ZL_PROP(12) catg; ZL_PROP(6) wx86;) a;
} zl_rsrc ZL_SECTION = {
  {"PIPL", 16000, ZL_PIPL_SIZE(zl_rsrc.a), 1, 0, 4,
   ZL_PROP_INIT("kind", 4, "8BFM"), ZL_PROP_INIT("name", 7, "\x06Invert"),
   ZL_PROP_INIT("catg", 12, "\x0bZarvo Tests"), ZL_PROP_INIT("wx86", 6, "Entry"), {0, 0}},
};

ZL_EXPORT void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  *result = piNoErr;
  if (selector == piSelectorAbout) return;
  PIFilterRecord* fr = (PIFilterRecord*)paramBlock;
  if (selector == piSelectorStart) {
    fr->inRect = fr->filterRect;
    fr->outRect = fr->filterRect;
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = 2;
    if (fr->advanceState) *result = fr->advanceState();
    return;
  }
  if (selector == piSelectorContinue) {
    const int w = fr->outRect.right - fr->outRect.left, h = fr->outRect.bottom - fr->outRect.top;
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = (const uint8_t*)fr->inData + (intptr_t)y * fr->inRowBytes;
      uint8_t* dst = (uint8_t*)fr->outData + (intptr_t)y * fr->outRowBytes;
      /* Planes 0..2 interleave, so a width of 10 gives 30 bytes a row. */
      for (int x = 0; x < w * 3; ++x) dst[x] = (uint8_t)(255 - src[x]);
    }
    /* Empty rectangles ask for no further tile, which ends the run. */
    memset(&fr->inRect, 0, sizeof fr->inRect);
    memset(&fr->outRect, 0, sizeof fr->outRect);
  }
}
