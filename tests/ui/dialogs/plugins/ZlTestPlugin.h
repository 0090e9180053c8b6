/* Resource-section helpers for the test plug-ins. Every resource of one file sits in one packed
 * object, so the linker inserts no padding between entries. C only: a string literal fills a
 * character array without its terminating zero. */
#ifndef ZL_TEST_PLUGIN_H
#define ZL_TEST_PLUGIN_H

#include <stdint.h>
#include <string.h>

#include "plugins8bf/PIFilterRecords.h"

/* Resource section of a Linux test plug-in: entries {type: 8 bytes zero-padded, id: u32, size:
 * u32, data padded to 4 bytes}, little-endian. Types "PIPL", "PIMI" and "_8BFM". */
#define ZL_RSRC_SECTION ".zl8bf.rsrc"

#define ZL_PAD4(n) (((n) + 3) & ~3)
/* One property: vendor, key, id, data length, data padded to 4. */
#define ZL_PROP(n) struct __attribute__((packed)) { char vendor[4]; char key[4]; uint32_t id; uint32_t len; char data[ZL_PAD4(n)]; }
#define ZL_PROP_INIT(k, n, d) { "8BIM", k, 0, n, d }
/* A PiPL resource entry: header, the 16-bit word, version, count, the properties, 2 bytes of
 * padding (the data is 2 mod 4 long). */
#define ZL_PIPL(...) struct __attribute__((packed)) { char type[8]; uint32_t id; uint32_t size; uint16_t word; uint32_t version; uint32_t count; __VA_ARGS__ uint8_t pad[2]; }
#define ZL_PIPL_SIZE(member) ((uint32_t)(sizeof(member) - 18))
#define ZL_SECTION __attribute__((section(ZL_RSRC_SECTION), used, aligned(4)))

#define ZL_EXPORT __attribute__((visibility("default")))

#endif

#ifndef ZL_TEST_PLUGIN_FILTER_H
#define ZL_TEST_PLUGIN_FILTER_H
/* A filter's PiPL: kind, name, category (length-prefixed texts) and the entry point's name. */
#define ZL_PSTR_PROP(lit) struct __attribute__((packed)) { char vendor[4]; char key[4]; uint32_t id; uint32_t len; uint8_t n; char s[ZL_PAD4(sizeof(lit)) - 1]; }
#define ZL_PSTR_INIT(k, lit) { "8BIM", k, 0, sizeof(lit), sizeof(lit) - 1, lit }
#define ZL_CSTR_PROP(lit) ZL_PROP(sizeof(lit))
#define ZL_CSTR_INIT(k, lit) { "8BIM", k, 0, sizeof(lit), lit }
#define ZL_FILTER_PIPL(name, catg, entry) \
  ZL_PIPL(ZL_PROP(4) kind; ZL_PSTR_PROP(name) nm; ZL_PSTR_PROP(catg) cg; ZL_CSTR_PROP(entry) wx;)
#define ZL_FILTER_PIPL_INIT(self, id, name, catg, entry) \
  { "PIPL", id, ZL_PIPL_SIZE(self), 1, 0, 4, ZL_PROP_INIT("kind", 4, "8BFM"), ZL_PSTR_INIT("name", name), \
    ZL_PSTR_INIT("catg", catg), ZL_CSTR_INIT("wx86", entry), {0, 0} }

/* Runs one tile over the whole picture: the start selector asks for planes lo..hi at a rate, the
 * continue selector applies op to every byte and ends the run. */
typedef uint8_t (*ZlByteOp)(uint8_t v, int plane);
static inline void ZlStartWholeTile(PIFilterRecord* fr, int16_t lo, int16_t hi, PIFixed rate, int16_t* result) {
  fr->inRect = fr->filterRect;
  fr->outRect = fr->filterRect;
  fr->inLoPlane = fr->outLoPlane = lo;
  fr->inHiPlane = fr->outHiPlane = hi;
  fr->inputRate = rate;
  if (fr->advanceState) *result = fr->advanceState();
}
static inline void ZlContinueTile(PIFilterRecord* fr, ZlByteOp op) {
  const int n = fr->outHiPlane - fr->outLoPlane + 1;
  const int w = fr->outRect.right - fr->outRect.left, h = fr->outRect.bottom - fr->outRect.top;
  for (int y = 0; y < h && fr->outData && fr->inData; ++y) {
    const uint8_t* src = (const uint8_t*)fr->inData + (intptr_t)y * fr->inRowBytes;
    uint8_t* dst = (uint8_t*)fr->outData + (intptr_t)y * fr->outRowBytes;
    for (int x = 0; x < w * n; ++x) dst[x] = op(src[x], fr->outLoPlane + x % n);
  }
  memset(&fr->inRect, 0, sizeof fr->inRect);
  memset(&fr->outRect, 0, sizeof fr->outRect);
  memset(&fr->maskRect, 0, sizeof fr->maskRect);
}
#endif
