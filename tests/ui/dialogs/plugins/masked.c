/* "Masked": sets every byte to 255 with AutoMask left as the host set it; "Masked fici" has a
 * 'fici' property whose flags say it writes outside the selection (AutoMask starts cleared), and
 * reports through a result code when AutoMask is set anyway. */
#include "ZlTestPlugin.h"

static const struct __attribute__((packed)) {
  ZL_FILTER_PIPL("Masked", "Zarvo Tests", "Entry") a;
  ZL_PIPL(ZL_PROP(4) kind; ZL_PSTR_PROP("Masked fici") nm; ZL_PSTR_PROP("Zarvo Tests") cg; ZL_CSTR_PROP("EntryFici") wx;
          ZL_PROP(28) fici;) b;
} zl_rsrc ZL_SECTION = {
  ZL_FILTER_PIPL_INIT(zl_rsrc.a, 16000, "Masked", "Zarvo Tests", "Entry"),
  {"PIPL", 16001, ZL_PIPL_SIZE(zl_rsrc.b), 1, 0, 5, ZL_PROP_INIT("kind", 4, "8BFM"),
   ZL_PSTR_INIT("name", "Masked fici"), ZL_PSTR_INIT("catg", "Zarvo Tests"), ZL_CSTR_INIT("wx86", "EntryFici"),
   /* seven cases of 4 bytes; case 3 (the host's) has flags1 bit 3 */
   ZL_PROP_INIT("fici", 28, "\0\0\0\0" "\0\0\0\0" "\0\0\x08\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0"), {0, 0}},
};

static uint8_t Op(uint8_t v, int plane) { (void)v; (void)plane; return 255; }

ZL_EXPORT void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  *result = 0;
  if (selector == piSelectorStart) ZlStartWholeTile((PIFilterRecord*)paramBlock, 0, 2, 0x10000, result);
  if (selector == piSelectorContinue) ZlContinueTile((PIFilterRecord*)paramBlock, Op);
}

ZL_EXPORT void EntryFici(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  PIFilterRecord* fr = (PIFilterRecord*)paramBlock;
  if (selector == piSelectorStart && fr->autoMask) { *result = -50; return; }
  Entry(selector, paramBlock, data, result);
}
