/* "Canary" checks the filter record and calls every suite and callback. It reads the record by
 * the byte offsets of the interface's x86-64 layout (filter record packed to 4 bytes), not through
 * a declaration shared with the host, so a host whose declaration drifts fails here. On success
 * the picture becomes (0x11, 0x22, 0x33); when check k fails it becomes (k, 0, 0xEE). */
#include <stdint.h>
#include <string.h>

#define ZL_EXPORT __declspec(dllexport)

static const uint8_t* R;
static int gFailed;

static int16_t I16(int o) { int16_t v; memcpy(&v, R + o, 2); return v; }
static int32_t I32(int o) { int32_t v; memcpy(&v, R + o, 4); return v; }
static void* P(int o) { void* v; memcpy(&v, R + o, 8); return v; }
static void SetI16(uint8_t* r, int o, int16_t v) { memcpy(r + o, &v, 2); }

typedef int16_t (*Err0)(void);
typedef uint8_t (*Bool0)(void);
typedef void (*Progress)(int32_t, int32_t);
typedef int16_t (*BufAlloc)(int32_t, void**);
typedef char* (*BufLock)(void*, uint8_t);
typedef void (*BufVoid)(void*);
typedef int32_t (*Space)(void);
typedef char** (*HNew)(int32_t);
typedef void (*HVoid)(char**);
typedef int32_t (*HSize)(char**);
typedef int16_t (*HSetSize)(char**, int32_t);
typedef char* (*HLock)(char**, uint8_t);
typedef void (*HRecover)(int32_t);
typedef int16_t (*GetProp)(uint32_t, uint32_t, int32_t, intptr_t*, char***);
typedef int32_t (*Acquire)(const char*, int32_t, const void**);
typedef int16_t (*Display)(const void*, const int32_t*, int32_t, int32_t, void*);
typedef int16_t (*ColorSvc)(void*);

#define CHECK(k, cond) do { if (!gFailed && !(cond)) gFailed = (k); } while (0)

static void Checks(uint8_t* rec) {
  R = rec;
  const int16_t v = I16(28), h = I16(30);
  CHECK(1, (uint32_t)I32(144) == 0x5744524Du);                  /* hostSig 'WDRM' */
  CHECK(2, I16(156) == 3 && I16(32) == 3);                       /* imageMode RGB, planes */
  CHECK(3, I16(172) == v && I16(174) == h && v > 0 && h > 0);    /* wholeSize = imageSize */
  CHECK(4, I16(34) == 0 && I16(36) == 0 && I16(38) == v && I16(40) == h); /* filterRect */
  CHECK(5, I32(480) == 8 && I32(160) == 0x00480000 && I32(164) == 0x00480000); /* depth, resolution */
  CHECK(6, P(4) && P(12) && P(280) && P(248) && P(320));         /* abort, progress, advance, display, colour */
  CHECK(7, P(216) && P(440) && P(464) && I32(56) > 0);           /* platform data, error string, SPBasic, maxSpace */
  CHECK(8, I16(268) == 2 && I16(270) == -1 && R[300] == 1);      /* filterCase, dummyPlaneValue, cannotUndo */
  const uint8_t* bp = (const uint8_t*)P(224);
  const uint8_t* hp = (const uint8_t*)P(256);
  const uint8_t* pp = (const uint8_t*)P(392);
  CHECK(9, bp && *(const int16_t*)bp == 2 && *(const int16_t*)(bp + 2) >= 5);
  CHECK(10, hp && *(const int16_t*)hp == 1 && *(const int16_t*)(hp + 2) >= 7);
  CHECK(11, pp && *(const int16_t*)pp == 1 && *(const int16_t*)(pp + 2) == 2);
  if (gFailed) return;
  /* buffer suite: allocate, lock, unlock, free, space; size 0 answers nilHandleErr */
  void* id = 0;
  CHECK(12, ((BufAlloc)*(void* const*)(bp + 8))(100, &id) == 0 && id);
  char* mem = id ? ((BufLock)*(void* const*)(bp + 16))(id, 0) : 0;
  CHECK(13, mem != 0);
  if (mem) { memset(mem, 7, 100); ((BufVoid)*(void* const*)(bp + 24))(id); ((BufVoid)*(void* const*)(bp + 32))(id); }
  CHECK(14, ((Space)*(void* const*)(bp + 40))() > 0);
  void* none = 0;
  CHECK(15, ((BufAlloc)*(void* const*)(bp + 8))(0, &none) == -109 && none == 0);
  /* handle suite */
  char** hd = ((HNew)*(void* const*)(hp + 8))(10);
  CHECK(16, hd && *hd);
  if (hd) {
    char* p = ((HLock)*(void* const*)(hp + 40))(hd, 0);
    CHECK(17, p == *hd && ((HSize)*(void* const*)(hp + 24))(hd) == 10 && p[9] == 0);
    ((HVoid)*(void* const*)(hp + 48))(hd);
    CHECK(18, ((HSetSize)*(void* const*)(hp + 32))(hd, 20) == 0 && ((HSize)*(void* const*)(hp + 24))(hd) == 20);
    ((HRecover)*(void* const*)(hp + 56))(100);
    ((HVoid)*(void* const*)(hp + 16))(hd);
  }
  /* property suite: an answer of either kind, never a crash */
  intptr_t simple = 0;
  char** complex = 0;
  ((GetProp)*(void* const*)(pp + 8))(0x3842494Du, 0x6E756D44u, 0, &simple, &complex);
  /* SPBasic: no suites here */
  const void* suite = (const void*)1;
  CHECK(19, ((Acquire)*(void* const*)P(464))("PS Channel Ports Suite", 1, &suite) == -30900 && suite == 0);
  /* progress and abort */
  ((Progress)P(12))(1, 2);
  CHECK(20, ((Bool0)P(4))() == 0);
  /* display pixels: a 2 x 2 RGB map */
  uint8_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t map[48];
  memset(map, 0, sizeof map);
  const int32_t bounds[4] = {0, 0, 2, 2}, version = 1, mode = 3, rowBytes = 6, colBytes = 3, planeBytes = 1;
  memcpy(map, &version, 4); memcpy(map + 4, bounds, 16); memcpy(map + 20, &mode, 4);
  memcpy(map + 24, &rowBytes, 4); memcpy(map + 28, &colBytes, 4); memcpy(map + 32, &planeBytes, 4);
  void* base = px;
  memcpy(map + 40, &base, 8);
  CHECK(21, ((Display)P(248))(map, bounds, 0, 0, P(216)) == 0);
  /* colour services: conversion (selector 1), answered without asking the user */
  uint8_t info[56];
  memset(info, 0, sizeof info);
  const int32_t infoSize = 56;
  const int16_t convert = 1;
  memcpy(info, &infoSize, 4); memcpy(info + 4, &convert, 2);
  CHECK(22, ((ColorSvc)P(320))(info) == 0);
  /* advance state: the whole picture, three planes */
  memcpy(rec + 64, rec + 34, 8);  /* inRect = filterRect */
  memcpy(rec + 76, rec + 34, 8);  /* outRect */
  SetI16(rec, 72, 0); SetI16(rec, 74, 2); SetI16(rec, 84, 0); SetI16(rec, 86, 2);
  CHECK(23, ((Err0)P(280))() == 0);
  CHECK(24, P(88) && P(100) && I32(96) == 3 * h && I32(108) == 3 * h);
}

ZL_EXPORT void Canary(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)data;
  *result = 0;
  if (selector == 0) return;
  uint8_t* rec = (uint8_t*)paramBlock;
  if (selector == 3) {
    gFailed = 0;
    Checks(rec);
    if (gFailed) {  /* still ask for the picture, to paint the failure into it */
      memcpy(rec + 64, rec + 34, 8);
      memcpy(rec + 76, rec + 34, 8);
      SetI16(rec, 72, 0); SetI16(rec, 74, 2); SetI16(rec, 84, 0); SetI16(rec, 86, 2);
    }
  } else if (selector == 4) {
    R = rec;
    const int16_t v = I16(28), h = I16(30);
    uint8_t* out = (uint8_t*)P(100);
    const uint8_t colour[3] = {gFailed ? (uint8_t)gFailed : 0x11, gFailed ? 0 : 0x22, gFailed ? 0xEE : 0x33};
    for (int y = 0; y < v && out; ++y)
      for (int x = 0; x < h; ++x) memcpy(out + (intptr_t)y * I32(108) + x * 3, colour, 3);
    memset(rec + 64, 0, 8);
    memset(rec + 76, 0, 8);
  }
}
