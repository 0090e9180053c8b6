/* "Suites": parameters in a handle (an amount added to red: 10 × the number of parameter calls
 * this plug-in has seen, counted in a buffer kept in its data slot), the buffer suite for a row
 * buffer, progress per row out of the picture's height, and the abort test per row. */
#include "ZlTestPlugin.h"

static const struct __attribute__((packed)) { ZL_FILTER_PIPL("Suites", "Zarvo Tests", "Entry") a; } zl_rsrc ZL_SECTION = {
    ZL_FILTER_PIPL_INIT(zl_rsrc.a, 16000, "Suites", "Zarvo Tests", "Entry")};

ZL_EXPORT void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  PIFilterRecord* fr = (PIFilterRecord*)paramBlock;
  *result = 0;
  if (selector == piSelectorAbout) { *result = -36; return; }
  if (selector == piSelectorParameters) {
    const PIBufferProcs* bp = fr->bufferProcs;
    if (*data == 0 && bp->allocateProc(sizeof(int32_t), (PIBufferID*)data) != 0) { *result = piMemFullErr; return; }
    int32_t* calls = (int32_t*)bp->lockProc((PIBufferID)*data, 0);
    if (calls == NULL) { *result = piNilHandleErr; return; }
    ++*calls;
    fr->parameters = fr->handleProcs->newProc(sizeof(int32_t));
    int32_t* amount = (int32_t*)fr->handleProcs->lockProc(fr->parameters, 0);
    *amount = 10 * *calls;
    fr->handleProcs->unlockProc(fr->parameters);
    bp->unlockProc((PIBufferID)*data);
  } else if (selector == piSelectorStart) {
    if (fr->parameters == NULL || fr->handleProcs->getSizeProc(fr->parameters) != sizeof(int32_t)) {
      *result = piBadParameters;
      return;
    }
    ZlStartWholeTile(fr, 0, 2, 0x10000, result);
  } else if (selector == piSelectorContinue) {
    const int32_t amount = *(int32_t*)fr->handleProcs->lockProc(fr->parameters, 0);
    fr->handleProcs->unlockProc(fr->parameters);
    const int w = fr->outRect.right - fr->outRect.left, h = fr->outRect.bottom - fr->outRect.top;
    PIBufferID rowBuffer = 0;
    if (fr->bufferProcs->allocateProc(w * 3, &rowBuffer) != 0) { *result = piMemFullErr; return; }
    uint8_t* row = (uint8_t*)fr->bufferProcs->lockProc(rowBuffer, 0);
    for (int y = 0; y < h; ++y) {
      if (fr->abortProc()) { *result = piUserCanceledErr; break; }
      fr->progressProc(y, h);
      memcpy(row, (const uint8_t*)fr->inData + (intptr_t)y * fr->inRowBytes, (size_t)w * 3);
      for (int x = 0; x < w; ++x) {
        const int v = row[x * 3] + amount;
        row[x * 3] = (uint8_t)(v > 255 ? 255 : v);
      }
      memcpy((uint8_t*)fr->outData + (intptr_t)y * fr->outRowBytes, row, (size_t)w * 3);
    }
    fr->bufferProcs->unlockProc(rowBuffer);
    fr->bufferProcs->freeProc(rowBuffer);
    memset(&fr->inRect, 0, sizeof fr->inRect);
    memset(&fr->outRect, 0, sizeof fr->outRect);
  }
}
