/* Plug-ins that fail: "Null write" writes through a null pointer, "Abort" calls abort(), "Endless
 * loop" never returns from its start selector, "Cancel" answers user-cancelled to the parameters
 * selector (and inverts when it runs without it), "Abort poll" reports 7 of 10 done and then calls
 * the abort test in a loop until it answers true (after 10 s it gives up with an I/O error). */
#include <stdlib.h>
#include <windows.h>

#include "WinTestPlugin.h"

volatile int* zl_nowhere = 0;
volatile int zl_spin = 1;

ZL_EXPORT void NullWrite(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)paramBlock; (void)data;
  *result = 0;
  if (selector == piSelectorStart) *zl_nowhere = 1;
}

ZL_EXPORT void CallsAbort(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)paramBlock; (void)data;
  *result = 0;
  if (selector == piSelectorStart) abort();
}

ZL_EXPORT void Endless(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)paramBlock; (void)data;
  *result = 0;
  if (selector == piSelectorStart)
    while (zl_spin) {
    }
}

ZL_EXPORT void Cancel(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  PIFilterRecord* fr = (PIFilterRecord*)paramBlock;
  *result = 0;
  if (selector == piSelectorParameters) *result = piUserCanceledErr;
  else if (selector == piSelectorStart) ZlFirstBand(fr, 0, 2, 1000);
  else if (selector == piSelectorContinue) ZlInvertBand(fr);
}

ZL_EXPORT void AbortPoll(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  PIFilterRecord* fr = (PIFilterRecord*)paramBlock;
  *result = 0;
  if (selector != piSelectorStart) return;
  fr->progressProc(7, 10);
  const ULONGLONG start = GetTickCount64();
  while (!fr->abortProc())
    if (GetTickCount64() - start > 10000) {
      *result = -36;
      return;
    }
  *result = piUserCanceledErr;
}
