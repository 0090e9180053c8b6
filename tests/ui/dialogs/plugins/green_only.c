/* "Green only": planes 1..1, each green byte becomes 255 - green. */
#include "ZlTestPlugin.h"

/* Start requests a one-plane tile over the filter rectangle; continue then rewrites it byte by
   byte through Op. */
static const struct __attribute__((packed)) { ZL_FILTER_PIPL("Green only", "Zarvo Tests", "Entry") a; } zl_rsrc ZL_SECTION = {
    ZL_FILTER_PIPL_INIT(zl_rsrc.a, 16000, "Green only", "Zarvo Tests", "Entry")};

/* With planes 1..1 the helper passes 1 + x % 1, so plane stays 1 and 200 becomes 55. */
static uint8_t Op(uint8_t v, int plane) { return plane == 1 ? (uint8_t)(255 - v) : 0; }

ZL_EXPORT void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  *result = 0;
  if (selector == piSelectorStart) ZlStartWholeTile((PIFilterRecord*)paramBlock, 1, 1, 0x10000, result);
  if (selector == piSelectorContinue) ZlContinueTile((PIFilterRecord*)paramBlock, Op);
}
