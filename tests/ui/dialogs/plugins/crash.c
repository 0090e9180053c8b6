/* "Crash" writes through a null pointer; "Exit" ends its process in the middle of a run. */
#include <stdlib.h>

#include "ZlTestPlugin.h"

static const struct __attribute__((packed)) {
  ZL_FILTER_PIPL("Crash", "Zarvo Tests", "EntryCrash") a;
  ZL_FILTER_PIPL("Exit", "Zarvo Tests", "EntryExit") b;
} zl_rsrc ZL_SECTION = {
  ZL_FILTER_PIPL_INIT(zl_rsrc.a, 16000, "Crash", "Zarvo Tests", "EntryCrash"),
  ZL_FILTER_PIPL_INIT(zl_rsrc.b, 16001, "Exit", "Zarvo Tests", "EntryExit"),
};

volatile int* zl_nowhere = 0;

ZL_EXPORT void EntryCrash(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)paramBlock; (void)data;
  *result = 0;
  if (selector == piSelectorStart) *zl_nowhere = 1;
}

ZL_EXPORT void EntryExit(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)paramBlock; (void)data;
  *result = 0;
  if (selector == piSelectorStart) _Exit(7);
}
