/* "Rate 2": asks for the input at rate 2 and keeps what it saw for the test to read back: the
 * output tile (rate 1) gets the sampled input copied into its top-left corner. */
#include "ZlTestPlugin.h"

static const struct __attribute__((packed)) { ZL_FILTER_PIPL("Rate 2", "Zarvo Tests", "Entry") a; } zl_rsrc ZL_SECTION = {
    ZL_FILTER_PIPL_INIT(zl_rsrc.a, 16000, "Rate 2", "Zarvo Tests", "Entry")};

ZL_EXPORT void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  *result = 0;
  PIFilterRecord* fr = (PIFilterRecord*)paramBlock;
  if (selector == piSelectorStart) {
    fr->inRect.top = 0;
    fr->inRect.left = 0;
    fr->inRect.bottom = (int16_t)((fr->filterRect.bottom + 1) / 2);
    fr->inRect.right = (int16_t)((fr->filterRect.right + 1) / 2);
    fr->outRect = fr->filterRect;
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = 2;
    fr->inputRate = 0x20000;
    *result = fr->advanceState();
  } else if (selector == piSelectorContinue) {
    const int w = fr->inRect.right - fr->inRect.left, h = fr->inRect.bottom - fr->inRect.top;
    for (int y = 0; y < h; ++y)
      memcpy((uint8_t*)fr->outData + (intptr_t)y * fr->outRowBytes, (const uint8_t*)fr->inData + (intptr_t)y * fr->inRowBytes,
             (size_t)w * 3);
    memset(&fr->inRect, 0, sizeof fr->inRect);
    memset(&fr->outRect, 0, sizeof fr->outRect);
  }
}
