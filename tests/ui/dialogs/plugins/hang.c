/* "Hang" loops forever in its start selector without calling back; "Overrun" writes on past the
 * end of its output buffer until the process faults. */
#include "ZlTestPlugin.h"

static const struct __attribute__((packed)) {
  ZL_FILTER_PIPL("Hang", "Zarvo Tests", "EntryHang") a;
  ZL_FILTER_PIPL("Overrun", "Zarvo Tests", "EntryOverrun") b;
} zl_rsrc ZL_SECTION = {
  ZL_FILTER_PIPL_INIT(zl_rsrc.a, 16000, "Hang", "Zarvo Tests", "EntryHang"),
  ZL_FILTER_PIPL_INIT(zl_rsrc.b, 16001, "Overrun", "Zarvo Tests", "EntryOverrun"),
};

volatile int zl_spin = 1;

ZL_EXPORT void EntryHang(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)paramBlock; (void)data;
  *result = 0;
  if (selector == piSelectorStart)
    while (zl_spin) {
    }
}

ZL_EXPORT void EntryOverrun(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  *result = 0;
  PIFilterRecord* fr = (PIFilterRecord*)paramBlock;
  if (selector == piSelectorStart) {
    ZlStartWholeTile(fr, 0, 2, 0, result);
  } else if (selector == piSelectorContinue) {
    volatile uint8_t* p = (volatile uint8_t*)fr->outData;
    for (intptr_t i = 0;; ++i) p[i] = (uint8_t)i;
  }
}
