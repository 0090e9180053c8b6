/* "Cancel": the parameters selector answers "user cancelled". */
#include "ZlTestPlugin.h"

static const struct __attribute__((packed)) { ZL_FILTER_PIPL("Cancel", "Zarvo Tests", "Entry") a; } zl_rsrc ZL_SECTION = {
    ZL_FILTER_PIPL_INIT(zl_rsrc.a, 16000, "Cancel", "Zarvo Tests", "Entry")};

static uint8_t Op(uint8_t v, int plane) { (void)plane; return (uint8_t)(v ^ 0xff); }

ZL_EXPORT void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  PIFilterRecord* fr = (PIFilterRecord*)paramBlock;
  *result = 0;
  if (selector == piSelectorParameters) {
    /* A parameter handle that the cancel must drop. */
    fr->parameters = fr->handleProcs->newProc(8);
    *result = piUserCanceledErr;
  } else if (selector == piSelectorStart) {
    /* Reached only on a repeat: it reports whether parameters came along. */
    if (fr->parameters != NULL) { *result = -50; return; }
    ZlStartWholeTile(fr, 0, 2, 0x10000, result);
  } else if (selector == piSelectorContinue) {
    ZlContinueTile(fr, Op);
  }
}
