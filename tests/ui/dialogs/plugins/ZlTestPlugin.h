/* Resource-section helpers for the test plug-ins. Every resource of one file sits in one packed
 * object, so the linker inserts no padding between entries. C only: a string literal fills a
 * character array without its terminating zero. */
#ifndef ZL_TEST_PLUGIN_H
#define ZL_TEST_PLUGIN_H

#include <stdint.h>
#include <string.h>

#include "plugins8bf/ZlPluginApi.h"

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
