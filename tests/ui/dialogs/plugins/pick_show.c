/* "Pick and Show": asks the host's colour services for a colour (starting from 10, 20, 30), fills
 * the picture with it, and shows its output through the host's display-pixels callback at row 5,
 * column 7 (the red, green and blue bytes of each pixel one plane apart). */
#include "ZlTestPlugin.h"

static const struct __attribute__((packed)) { ZL_FILTER_PIPL("Pick and Show", "Zarvo Tests", "Entry") a; } zl_rsrc ZL_SECTION = {
    ZL_FILTER_PIPL_INIT(zl_rsrc.a, 16000, "Pick and Show", "Zarvo Tests", "Entry")};

ZL_EXPORT void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  *result = piNoErr;
  if (selector == piSelectorAbout) return;
  PIFilterRecord* fr = (PIFilterRecord*)paramBlock;
  if (selector == piSelectorStart) {
    ZlStartWholeTile(fr, 0, 2, 0x10000, result);
    return;
  }
  if (selector != piSelectorContinue) return;
  PIColorServicesInfo info;
  memset(&info, 0, sizeof info);
  info.infoSize = sizeof info;
  info.selector = 0; /* choose a colour */
  info.colorComponents[0] = 10;
  info.colorComponents[1] = 20;
  info.colorComponents[2] = 30;
  if (fr->colorServices) fr->colorServices(&info);
  const int w = fr->outRect.right - fr->outRect.left, h = fr->outRect.bottom - fr->outRect.top;
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = (uint8_t*)fr->outData + (intptr_t)y * fr->outRowBytes;
    for (int x = 0; x < w; ++x) {
      dst[x * 3] = (uint8_t)info.colorComponents[0];
      dst[x * 3 + 1] = (uint8_t)info.colorComponents[1];
      dst[x * 3 + 2] = (uint8_t)info.colorComponents[2];
    }
  }
  if (fr->displayPixels) {
    PIPixelMap map;
    memset(&map, 0, sizeof map);
    map.version = 1;
    map.bounds.top = fr->outRect.top;
    map.bounds.left = fr->outRect.left;
    map.bounds.bottom = fr->outRect.bottom;
    map.bounds.right = fr->outRect.right;
    map.imageMode = 3; /* RGB */
    map.rowBytes = fr->outRowBytes;
    map.colBytes = 3;
    map.planeBytes = 1;
    map.baseAddr = fr->outData;
    PIVRect all = map.bounds;
    fr->displayPixels(&map, &all, 5, 7, fr->platformData);
    /* A rectangle reaching past the map is cut to it. */
    PIVRect past = {map.bounds.top - 4, map.bounds.left - 4, map.bounds.bottom + 100, map.bounds.right + 100};
    fr->displayPixels(&map, &past, 0, 0, fr->platformData);
  }
  memset(&fr->inRect, 0, sizeof fr->inRect);
  memset(&fr->outRect, 0, sizeof fr->outRect);
}
