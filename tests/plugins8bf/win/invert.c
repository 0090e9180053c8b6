/* "Invert" inverts red, green and blue in bands of 16 rows (several advance-state calls);
 * "Green only" asks for plane 1 alone, in bands of 3 rows. A selection is the host's business
 * (its AutoMask). */
#include "WinTestPlugin.h"

static void Run(int16_t selector, PIFilterRecord* fr, int16_t lo, int16_t hi, int16_t rows, int16_t* result) {
  *result = piNoErr;
  if (selector == piSelectorStart) {
    ZlFirstBand(fr, lo, hi, rows);
  } else if (selector == piSelectorContinue) {
    ZlInvertBand(fr);
  }
}

ZL_EXPORT void InvertAll(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  if (selector == piSelectorAbout) { *result = 0; return; }
  Run(selector, (PIFilterRecord*)paramBlock, 0, 2, 16, result);
}

ZL_EXPORT void InvertGreen(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  if (selector == piSelectorAbout) { *result = 0; return; }
  Run(selector, (PIFilterRecord*)paramBlock, 1, 1, 3, result);
}
