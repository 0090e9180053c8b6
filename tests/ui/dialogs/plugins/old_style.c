/* No PiPL: the older numbered PIMI/_8BFM pairs (1 and 2; 4 has no pair before it is reached). */
#include "ZlTestPlugin.h"

static const struct __attribute__((packed)) {
  struct __attribute__((packed)) { char type[8]; uint32_t id; uint32_t size; char data[12]; } m1, f1, m2, f2, f4;
} zl_rsrc ZL_SECTION = {
  {"PIMI", 1, 10, "\0\0Old Cat\0\0\0"},
  {"_8BFM", 1, 12, "\0\0Old One\0\0\0"},
  {"PIMI", 2, 10, "\0\0Old Cat\0\0\0"},
  {"_8BFM", 2, 12, "\0\0Old Two\0\0\0"},
  {"_8BFM", 4, 12, "\0\0Old Fou\0\0\0"},
};

ZL_EXPORT void ENTRYPOINT1(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)selector; (void)paramBlock; (void)data;
  *result = 0;
}
