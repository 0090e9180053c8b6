/* The plug-in runner: loads filter plug-ins and runs them on pictures the editor shares with it,
 * so that a plug-in that crashes, hangs or writes wildly takes only this process down. It lives
 * across runs, so the plug-ins' data slots and the kept parameters stay valid between runs.
 *
 * One source for two builds: a Windows program (mingw-w64) that the editor starts under Wine for
 * real .8bf files, and a native one for plug-ins built as Linux shared objects. The editor speaks
 * to it over standard input and output (PSRunnerWire.h); standard output is taken for the frames
 * at start and the plug-ins' own writes to it go nowhere. */
#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#endif

#include "plugins8bf/PIFilterRecords.h"
#include "plugins8bf/PSRunnerWire.h"

/* ---- platform: the frames' channel, libraries, the shared file, memory size */

#ifdef _WIN32
static HANDLE gIn, gOut;
static int ReadExact(void* p, uint32_t n) {
  char* c = (char*)p;
  while (n > 0) {
    DWORD got = 0;
    if (!ReadFile(gIn, c, n, &got, NULL) || got == 0) return 0;
    c += got;
    n -= got;
  }
  return 1;
}
static int WriteExact(const void* p, uint32_t n) {
  const char* c = (const char*)p;
  while (n > 0) {
    DWORD put = 0;
    if (!WriteFile(gOut, c, n, &put, NULL) || put == 0) return 0;
    c += put;
    n -= put;
  }
  return 1;
}
static void OpenChannel(void) {
  gIn = GetStdHandle(STD_INPUT_HANDLE);
  gOut = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (nul != INVALID_HANDLE_VALUE) SetStdHandle(STD_OUTPUT_HANDLE, nul);
  /* No message boxes for missing files or faults: a fault ends this process at once. */
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}
static LONG WINAPI Fault(EXCEPTION_POINTERS* e) {
  (void)e;
  ExitProcess(4);
  return EXCEPTION_EXECUTE_HANDLER;
}
/* Names arrive as UTF-8: the wide calls keep every character of a path. */
static wchar_t* Wide(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
  wchar_t* w = n > 0 ? (wchar_t*)calloc((size_t)n, sizeof *w) : NULL;
  if (w) MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
  return w;
}
typedef HMODULE TLib;
static TLib LibOpen(const char* file, char* why, size_t whySize) {
  wchar_t* w = Wide(file);
  TLib lib = w ? LoadLibraryExW(w, NULL, LOAD_WITH_ALTERED_SEARCH_PATH) : NULL;
  free(w);
  if (lib == NULL) snprintf(why, whySize, "Windows error %lu", (unsigned long)GetLastError());
  return lib;
}
static void* LibSym(TLib lib, const char* name) { return (void*)GetProcAddress(lib, name); }
static void LibClose(TLib lib) { FreeLibrary(lib); }
typedef struct TMap {
  HANDLE File, Mapping;
  void* Addr;
} TMap;
static int MapOpen(TMap* m, const char* name, uint64_t size) {
  m->Addr = NULL;
  m->Mapping = NULL;
  wchar_t* w = Wide(name);
  m->File = w ? CreateFileW(w, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                            0, NULL)
              : INVALID_HANDLE_VALUE;
  free(w);
  if (m->File == INVALID_HANDLE_VALUE) return 0;
  m->Mapping = CreateFileMappingA(m->File, NULL, PAGE_READWRITE, 0, 0, NULL);
  if (m->Mapping) m->Addr = MapViewOfFile(m->Mapping, FILE_MAP_ALL_ACCESS, 0, 0, (SIZE_T)size);
  return m->Addr != NULL;
}
static void MapClose(TMap* m, uint64_t size) {
  (void)size;
  if (m->Addr) UnmapViewOfFile(m->Addr);
  if (m->Mapping) CloseHandle(m->Mapping);
  if (m->File != INVALID_HANDLE_VALUE) CloseHandle(m->File);
}
static int32_t PhysicalMemory(void) {
  MEMORYSTATUSEX s;
  s.dwLength = sizeof s;
  if (!GlobalMemoryStatusEx(&s)) return 0;
  return s.ullTotalPhys > INT32_MAX ? INT32_MAX : (int32_t)s.ullTotalPhys;
}
#else
static int gIn = 0, gOut = 1;
static int ReadExact(void* p, uint32_t n) {
  char* c = (char*)p;
  while (n > 0) {
    const ssize_t r = read(gIn, c, n);
    if (r <= 0) return 0;
    c += r;
    n -= (uint32_t)r;
  }
  return 1;
}
static int WriteExact(const void* p, uint32_t n) {
  const char* c = (const char*)p;
  while (n > 0) {
    const ssize_t w = write(gOut, c, n);
    if (w <= 0) return 0;
    c += w;
    n -= (uint32_t)w;
  }
  return 1;
}
static void OpenChannel(void) {
  gOut = dup(1);
  const int nul = open("/dev/null", O_WRONLY);
  if (nul >= 0) dup2(nul, 1);
}
typedef void* TLib;
static TLib LibOpen(const char* file, char* why, size_t whySize) {
  TLib lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    const char* e = dlerror();
    snprintf(why, whySize, "%s", e ? e : "not a loadable library");
  }
  return lib;
}
static void* LibSym(TLib lib, const char* name) { return dlsym(lib, name); }
static void LibClose(TLib lib) { dlclose(lib); }
typedef struct TMap {
  void* Addr;
} TMap;
static int MapOpen(TMap* m, const char* name, uint64_t size) {
  m->Addr = NULL;
  const int fd = open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  void* a = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (a == MAP_FAILED) return 0;
  m->Addr = a;
  return 1;
}
static void MapClose(TMap* m, uint64_t size) {
  if (m->Addr) munmap(m->Addr, (size_t)size);
}
static int32_t PhysicalMemory(void) {
  struct sysinfo si;
  if (sysinfo(&si) != 0) return 0;
  const uint64_t total = (uint64_t)si.totalram * si.mem_unit;
  return total > INT32_MAX ? INT32_MAX : (int32_t)total;
}
#endif

/* ---- frames */

static uint8_t* gMsg; /* payload of the last message read */
static uint32_t gMsgSize;

static void Send(uint32_t type, const void* data, uint32_t size) {
  TMsgHeader h = {type, size};
  if (!WriteExact(&h, sizeof h) || (size > 0 && !WriteExact(data, size))) exit(3); /* editor gone */
}
/* Reads one message into gMsg; false at the end of the input. */
static int Receive(uint32_t* type) {
  TMsgHeader h;
  if (!ReadExact(&h, sizeof h) || h.Size > ZL_MAX_MESSAGE) return 0;
  free(gMsg);
  gMsg = (uint8_t*)malloc(h.Size + 1u);
  if (gMsg == NULL) return 0;
  gMsgSize = h.Size;
  gMsg[h.Size] = 0;
  *type = h.Type;
  return h.Size == 0 || ReadExact(gMsg, h.Size);
}
/* A callback relayed to the editor; its answer is in gMsg. */
static void Ask(uint32_t type, const void* data, uint32_t size) {
  uint32_t t = 0;
  Send(type, data, size);
  if (!Receive(&t) || t != msgAck) exit(3);
}

/* ---- memory of the suites: handles and buffers, known by address so that an invalid one is
 * ignored */

typedef struct THandleBlock {
  char* Master; /* a handle points here; the master pointer leads to the data */
  int32_t Size;
  int32_t LockCount;
  struct THandleBlock* Next;
} THandleBlock;
static THandleBlock* gHandles;

static THandleBlock* Block(PIHandle h) {
  for (THandleBlock* b = gHandles; b; b = b->Next)
    if ((PIHandle)&b->Master == h) return b;
  return NULL;
}
static PIHandle HandleNew(int32_t size) {
  if (size < 0) return NULL;
  THandleBlock* b = (THandleBlock*)calloc(1, sizeof *b);
  if (b == NULL) return NULL;
  b->Master = (char*)calloc((size_t)size + 1, 1);
  if (b->Master == NULL) {
    free(b);
    return NULL;
  }
  b->Size = size;
  b->Next = gHandles;
  gHandles = b;
  return &b->Master;
}
static void HandleDispose(PIHandle h) {
  for (THandleBlock** p = &gHandles; *p; p = &(*p)->Next)
    if ((PIHandle) & (*p)->Master == h) {
      THandleBlock* b = *p;
      *p = b->Next;
      free(b->Master);
      free(b);
      return;
    }
}
static int32_t HandleGetSize(PIHandle h) {
  THandleBlock* b = Block(h);
  return b ? b->Size : 0;
}
static PIOSErr HandleSetSize(PIHandle h, int32_t size) {
  THandleBlock* b = Block(h);
  if (b == NULL || size < 0) return 0;
  char* n = (char*)calloc((size_t)size + 1, 1);
  if (n == NULL) return 0;
  memcpy(n, b->Master, (size_t)(size < b->Size ? size : b->Size));
  free(b->Master);
  b->Master = n;
  b->Size = size;
  return 0;
}
static PIPtr HandleLock(PIHandle h, PIBoolean moveHigh) {
  (void)moveHigh;
  THandleBlock* b = Block(h);
  if (b == NULL) return NULL;
  ++b->LockCount;
  return b->Master;
}
static void HandleUnlock(PIHandle h) {
  THandleBlock* b = Block(h);
  if (b && b->LockCount > 0) --b->LockCount;
}
static void HandleRecoverSpace(int32_t size) { (void)size; }

typedef struct PIBuffer {
  char* Data;
  struct PIBuffer* Next;
} TBuffer;
static TBuffer* gBuffers;

static TBuffer* FindBuffer(PIBufferID id) {
  for (TBuffer* b = gBuffers; b; b = b->Next)
    if (b == id) return b;
  return NULL;
}
static PIOSErr BufferAllocate(int32_t size, PIBufferID* id) {
  if (id) *id = NULL;
  if (size == 0) return piNilHandleErr;
  if (size < 0 || id == NULL) return piMemFullErr;
  TBuffer* b = (TBuffer*)calloc(1, sizeof *b);
  if (b) b->Data = (char*)calloc((size_t)size, 1);
  if (b == NULL || b->Data == NULL) {
    free(b);
    return piMemFullErr;
  }
  b->Next = gBuffers;
  gBuffers = b;
  *id = b;
  return 0;
}
static PIPtr BufferLock(PIBufferID id, PIBoolean moveHigh) {
  (void)moveHigh;
  TBuffer* b = FindBuffer(id);
  return b ? b->Data : NULL;
}
static void BufferUnlock(PIBufferID id) { (void)id; }
static void BufferFree(PIBufferID id) {
  for (TBuffer** p = &gBuffers; *p; p = &(*p)->Next)
    if (*p == id) {
      TBuffer* b = *p;
      *p = b->Next;
      free(b->Data);
      free(b);
      return;
    }
}
static int32_t BufferSpace(void) { return PhysicalMemory(); }

static int32_t SPAcquire(const char* name, int32_t version, const void** suite) {
  (void)name; (void)version;
  if (suite) *suite = NULL;
  return piServicesNotProvided;
}
static int32_t SPRelease(const char* name, int32_t version) { (void)name; (void)version; return 0; }
static PIBoolean SPIsEqual(const char* a, const char* b) { (void)a; (void)b; return 0; }
static int32_t SPAllocate(size_t size, void** block) {
  (void)size;
  if (block) *block = NULL;
  return 0;
}
static int32_t SPFree(void* block) { (void)block; return 0; }
static int32_t SPRealloc(void* block, size_t size, void** nb) {
  (void)block; (void)size;
  if (nb) *nb = NULL;
  return 0;
}
static int32_t SPUndefined(void) { return 0; }

static const PIBufferProcs kBufferProcs = {2, 5, BufferAllocate, BufferLock, BufferUnlock, BufferFree, BufferSpace};
static const PIHandleProcs kHandleProcs = {1, 7, HandleNew, HandleDispose, HandleGetSize, HandleSetSize,
                                           HandleLock, HandleUnlock, HandleRecoverSpace};
static const PISPBasicSuite kSPBasic = {SPAcquire, SPRelease, SPIsEqual, SPAllocate, SPFree, SPRealloc, SPUndefined};

/* ---- the loaded plug-in and the data slots */

typedef struct TSlot {
  char* Key;
  union {
    intptr_t Value;    /* a plug-in's data slot */
    PIHandle Handle;   /* a plug-in's kept parameters */
  };
  struct TSlot* Next;
} TSlot;
static TSlot* gSlots;
/* The parameters of each plug-in's last run (a PIHandle per key): a repeat hands a plug-in its own
 * block, never the one another plug-in left. */
static TSlot* gParameterSlots;
static TLib gLib;
static PIPluginEntry gEntry;
static char* gKey; /* the plug-in's file and entry point */

static TSlot* SlotIn(TSlot** list, const char* key) {
  for (TSlot* s = *list; s; s = s->Next)
    if (strcmp(s->Key, key) == 0) return s;
  TSlot* s = (TSlot*)calloc(1, sizeof *s);
  if (s == NULL) exit(5);
  s->Key = strdup(key);
  s->Next = *list;
  *list = s;
  return s;
}
static intptr_t* Slot(const char* key) { return &SlotIn(&gSlots, key)->Value; }
/* The kept parameters of the loaded plug-in, else of the one that was loaded last (the editor
 * saves and loads them between runs); none before any plug-in was loaded. */
static char* gLastKey;
static PIHandle gNoParameters;
static PIHandle* KeptParameters(void) {
  const char* key = gKey ? gKey : gLastKey;
  return key ? &SlotIn(&gParameterSlots, key)->Handle : &gNoParameters;
}

/* ---- the run */

typedef struct TDataBlock {
  uint8_t* Data;
  size_t Capacity;
  PIRect16 Rect;
  int16_t Lo, Hi;
  int32_t Rate;
  int Valid;
  int Direct; /* the plug-in was pointed into the shared picture itself: nothing to copy back */
} TDataBlock;

typedef struct TRun {
  TRunRequest Req;
  TShmControl* Control; /* abort flag and progress, shared with the editor */
  uint8_t* In;   /* source, R G B */
  uint8_t* Buf;  /* result, R G B; starts as the source */
  uint8_t* Mask; /* 0 unselected .. 255 selected */
  PIFilterRecord Record;
  PIPlatformData Platform;
  uint8_t ErrorString[256];
  TDataBlock CachedIn, CachedOut, LastData;
  uint8_t* MaskData;
  int Abort;
  int16_t Fatal; /* a refused request: ends the run as this error */
} TRun;
static TRun* gRun;

/* Answered from the shared control block: no round trip to the editor. */
static void Beat(TShmControl* c) { __atomic_add_fetch(&c->Beat, 1u, __ATOMIC_RELEASE); }
static PIBoolean CbTestAbort(void) {
  if (gRun == NULL) return 0;
  TShmControl* c = gRun->Control;
  __atomic_add_fetch(&c->AbortTests, 1u, __ATOMIC_RELAXED);
  Beat(c);
  if (__atomic_load_n(&c->Abort, __ATOMIC_ACQUIRE) != 0) gRun->Abort = 1;
  return (PIBoolean)gRun->Abort;
}
static void CbProgress(int32_t done, int32_t total) {
  if (gRun == NULL) return;
  TShmControl* c = gRun->Control;
  __atomic_store_n(&c->Progress, ((uint64_t)(uint32_t)done << 32) | (uint32_t)total, __ATOMIC_RELAXED);
  Beat(c);
}
static PIOSErr HostAdvanceState(void);
static PIOSErr CbAdvanceState(void) { return HostAdvanceState(); }
static PIOSErr CbColorServices(PIColorServicesInfo* info) {
  if (info == NULL) return piBadParameters;
  uint8_t q[2 + sizeof info->colorComponents];
  memcpy(q, &info->selector, 2);
  memcpy(q + 2, info->colorComponents, sizeof info->colorComponents);
  Ask(msgColorServices, q, sizeof q);
  if (gMsgSize == sizeof info->colorComponents) memcpy(info->colorComponents, gMsg, gMsgSize);
  return 0;
}
/* The source rectangle, cut to the map's bounds, goes to the editor as red, green, blue rows
 * after a header {destination row, destination column, width, height}. */
static PIOSErr CbDisplayPixels(const PIPixelMap* source, const PIVRect* srcRect, int32_t dstRow, int32_t dstCol,
                               void* platformContext) {
  (void)platformContext;
  int32_t hdr[4] = {dstRow, dstCol, 0, 0};
  uint8_t* q = NULL;
  size_t qSize = sizeof hdr;
  if (source && srcRect && source->baseAddr && source->colBytes > 0 && source->rowBytes > 0) {
    const PIVRect* b = &source->bounds;
    const int64_t top = srcRect->top > b->top ? srcRect->top : b->top;
    const int64_t left = srcRect->left > b->left ? srcRect->left : b->left;
    const int64_t bottom = srcRect->bottom < b->bottom ? srcRect->bottom : b->bottom;
    const int64_t right = srcRect->right < b->right ? srcRect->right : b->right;
    const int64_t w = right - left, h = bottom - top;
    if (w > 0 && h > 0 && w <= ZL_MAX_DISPLAY_SIDE && h <= ZL_MAX_DISPLAY_SIDE) {
      hdr[2] = (int32_t)w;
      hdr[3] = (int32_t)h;
      qSize += (size_t)(w * h * 3);
      q = (uint8_t*)malloc(qSize);
      if (q == NULL) return piMemFullErr;
      const int64_t plane = source->planeBytes > 0 ? source->planeBytes : 1;
      const uint8_t* base = (const uint8_t*)source->baseAddr;
      uint8_t* out = q + sizeof hdr;
      for (int64_t y = 0; y < h; ++y) {
        const uint8_t* row = base + (top - b->top + y) * source->rowBytes + (left - b->left) * source->colBytes;
        for (int64_t x = 0; x < w; ++x, out += 3) {
          const uint8_t* px = row + x * source->colBytes;
          out[0] = px[0];
          out[1] = px[plane];
          out[2] = px[2 * plane];
        }
      }
    }
  }
  if (q == NULL) q = (uint8_t*)malloc(qSize);
  if (q == NULL) return piMemFullErr;
  memcpy(q, hdr, sizeof hdr);
  Ask(msgDisplayPixels, q, (uint32_t)qSize);
  free(q);
  return 0;
}
static PIOSErr CbGetProperty(PIOSType sig, PIOSType key, int32_t index, intptr_t* simple, PIHandle* complex) {
  const uint32_t v[3] = {sig, key, (uint32_t)index};
  Ask(msgGetProperty, v, sizeof v);
  if (complex) *complex = NULL;
  if (gMsgSize < 10) return piServicesNotProvided;
  int16_t code;
  int64_t value;
  memcpy(&code, gMsg, 2);
  memcpy(&value, gMsg + 2, 8);
  if (simple && code == 0) *simple = (intptr_t)value;
  return code;
}
static PIOSErr CbSetProperty(PIOSType sig, PIOSType key, int32_t index, intptr_t simple, PIHandle complex) {
  (void)complex;
  uint8_t v[20];
  const uint32_t k[3] = {sig, key, (uint32_t)index};
  const int64_t s = simple;
  memcpy(v, k, 12);
  memcpy(v + 12, &s, 8);
  Ask(msgSetProperty, v, sizeof v);
  int16_t code = piServicesNotProvided;
  if (gMsgSize >= 2) memcpy(&code, gMsg, 2);
  return code;
}
static const PIPropertyProcs kPropertyProcs = {1, 2, CbGetProperty, CbSetProperty};

static int RectEmpty(const PIRect16* r) { return !(r->top < r->bottom && r->left < r->right); }
/* Planes of a request: 0 red, 1 green, 2 blue; anything else is refused. */
static int PlanesValid(int16_t lo, int16_t hi) { return 0 <= lo && lo <= hi && hi <= 2; }
static int32_t RateOf(PIFixed rate) { return (rate >> 16) > 1 ? (rate >> 16) : 1; }
static int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }
static int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }

/* Clips a request to the picture seen at rate r (its size divided by r, rounded up). */
static PIRect16 Clip(PIRect16 r, int32_t w, int32_t h, int32_t rate) {
  const int32_t bw = (w + rate - 1) / rate, bh = (h + rate - 1) / rate;
  PIRect16 c;
  c.left = (int16_t)Max32(r.left, 0);
  c.top = (int16_t)Max32(r.top, 0);
  c.right = (int16_t)Min32(r.right, bw);
  c.bottom = (int16_t)Min32(r.bottom, bh);
  if (RectEmpty(&c)) memset(&c, 0, sizeof c);
  return c;
}
static int Contains(const PIRect16* o, const PIRect16* i) {
  return o->left <= i->left && o->top <= i->top && o->right >= i->right && o->bottom >= i->bottom;
}

/* Points a request into the shared picture (from: the source or the result) or fills a block
 * for it; answers the data pointer and row bytes, or 0 for a refused request. All three planes at
 * full rate, what most plug-ins ask for, are the picture's own rows: nothing is copied. */
static int ProvideData(TDataBlock* cache, const uint8_t* from, PIRect16 request, int16_t lo, int16_t hi,
                       PIFixed rateFixed, void** data, int32_t* rowBytes) {
  TRun* run = gRun;
  *data = NULL;
  *rowBytes = 0;
  if (!PlanesValid(lo, hi)) return 0;
  const int32_t rate = RateOf(rateFixed), n = hi - lo + 1;
  const int32_t w = run->Req.Width, h = run->Req.Height;
  const PIRect16 r = Clip(request, w, h, rate);
  const int32_t rw = r.right - r.left, rh = r.bottom - r.top;
  cache->Direct = n == 3 && rate == 1;
  if (cache->Direct) {
    cache->Valid = 0;
    *data = rw > 0 ? (void*)(from + ((size_t)r.top * (size_t)w + (size_t)r.left) * 3) : NULL;
    *rowBytes = 3 * w;
    return 1;
  }
  if (cache->Valid && cache->Lo == lo && cache->Hi == hi && cache->Rate == rate && Contains(&cache->Rect, &r) &&
      rw > 0) {
    const int32_t cw = cache->Rect.right - cache->Rect.left;
    *data = cache->Data + ((size_t)(r.top - cache->Rect.top) * (size_t)cw + (size_t)(r.left - cache->Rect.left)) * (size_t)n;
    *rowBytes = n * cw;
    return 1;
  }
  cache->Rect = r;
  cache->Lo = lo;
  cache->Hi = hi;
  cache->Rate = rate;
  cache->Valid = 1;
  const size_t need = (size_t)rw * (size_t)rh * (size_t)n;
  if (need > cache->Capacity) {
    free(cache->Data);
    cache->Data = (uint8_t*)malloc(need);
    cache->Capacity = cache->Data ? need : 0;
    if (cache->Data == NULL) {
      cache->Valid = 0;
      return 0;
    }
  }
  for (int32_t y = 0; y < rh; ++y) {
    const int32_t sy = Min32((r.top + y) * rate, h - 1);
    const uint8_t* src = from + (size_t)sy * (size_t)w * 3;
    uint8_t* dst = cache->Data + (size_t)y * (size_t)rw * (size_t)n;
    for (int32_t x = 0; x < rw; ++x) {
      const int32_t sx = Min32((r.left + x) * rate, w - 1);
      memcpy(dst, src + (size_t)sx * 3 + (size_t)lo, (size_t)n);
      dst += n;
    }
  }
  *data = need ? cache->Data : NULL;
  *rowBytes = n * rw;
  return 1;
}

/* The pending output block is the part of the output request the plug-in was given: copied into
 * the result unless it was the result itself, then blended with the source by the selection. */
static void WriteBackOutput(void) {
  TRun* run = gRun;
  TDataBlock* b = &run->LastData;
  const TDataBlock* c = &run->CachedOut;
  if (!b->Valid || RectEmpty(&b->Rect) || (!b->Direct && !c->Valid)) return;
  const int32_t w = run->Req.Width;
  if (!b->Direct) {
    const int32_t cw = c->Rect.right - c->Rect.left, n = c->Hi - c->Lo + 1;
    for (int32_t y = b->Rect.top; y < b->Rect.bottom; ++y) {
      const uint8_t* src = c->Data + ((size_t)(y - c->Rect.top) * (size_t)cw + (size_t)(b->Rect.left - c->Rect.left)) * (size_t)n;
      uint8_t* dst = run->Buf + (size_t)y * (size_t)w * 3 + (size_t)c->Lo;
      for (int32_t x = b->Rect.left; x < b->Rect.right; ++x, src += n) memcpy(dst + (size_t)x * 3, src, (size_t)n);
    }
  }
  if (run->Record.autoMask && run->Mask != NULL) {
    for (int32_t y = b->Rect.top; y < b->Rect.bottom; ++y) {
      const size_t row = (size_t)y * (size_t)w;
      for (int32_t x = b->Rect.left; x < b->Rect.right; ++x) {
        const uint32_t m = run->Mask[row + (size_t)x];
        uint8_t* d = run->Buf + (row + (size_t)x) * 3;
        const uint8_t* s = run->In + (row + (size_t)x) * 3;
        for (int i = 0; i < 3; ++i) d[i] = (uint8_t)(s[i] * (255 - m) / 255 + d[i] * m / 255);
      }
    }
  }
  b->Valid = 0;
}

/* The whole requested mask rectangle, zero outside the picture, row bytes its width. */
static int ProvideMaskData(void) {
  TRun* run = gRun;
  PIFilterRecord* fr = &run->Record;
  const PIRect16 r = fr->maskRect;
  const int64_t rw = (int64_t)r.right - r.left, rh = (int64_t)r.bottom - r.top;
  const int64_t picture = (int64_t)run->Req.Width * run->Req.Height;
  /* A rectangle far larger than the picture is a hostile request, not a mask. */
  if (rw * rh > 4 * picture + 65536) return 0;
  const int32_t rate = RateOf(fr->maskRate);
  if (rate == 1 && r.left >= 0 && r.top >= 0 && r.right <= run->Req.Width && r.bottom <= run->Req.Height) {
    /* Inside the picture at full rate: the selection's own rows. */
    fr->maskData = rw * rh > 0 ? run->Mask + (size_t)r.top * (size_t)run->Req.Width + (size_t)r.left : NULL;
    fr->maskRowBytes = run->Req.Width;
    return 1;
  }
  free(run->MaskData);
  run->MaskData = (uint8_t*)calloc((size_t)(rw * rh) + 1, 1);
  if (run->MaskData == NULL) return 0;
  for (int64_t y = 0; y < rh; ++y) {
    const int64_t sy = (r.top + y) * rate;
    if (sy < 0 || sy >= run->Req.Height) continue;
    for (int64_t x = 0; x < rw; ++x) {
      const int64_t sx = (r.left + x) * rate;
      if (sx < 0 || sx >= run->Req.Width) continue;
      run->MaskData[y * rw + x] = run->Mask[sy * run->Req.Width + sx];
    }
  }
  fr->maskData = rw * rh > 0 ? run->MaskData : NULL;
  fr->maskRowBytes = (int32_t)rw;
  return 1;
}

static PIOSErr HostAdvanceState(void) {
  if (gRun == NULL) return piBadParameters;
  TRun* run = gRun;
  if (run->Fatal) return run->Fatal;
  PIFilterRecord* fr = &run->Record;
  __atomic_add_fetch(&run->Control->Advances, 1u, __ATOMIC_RELAXED);
  Beat(run->Control);
  if (!RectEmpty(&fr->inRect)) {
    void* d;
    int32_t rb;
    if (!ProvideData(&run->CachedIn, run->In, fr->inRect, fr->inLoPlane, fr->inHiPlane, fr->inputRate, &d, &rb))
      return run->Fatal = piBadParameters;
    fr->inData = d;
    fr->inRowBytes = rb;
    fr->inColumnBytes = fr->inHiPlane - fr->inLoPlane + 1;
    fr->inPlaneBytes = 1;
  }
  if (!RectEmpty(&fr->outRect)) {
    WriteBackOutput();
    void* d;
    int32_t rb;
    if (!ProvideData(&run->CachedOut, run->Buf, fr->outRect, fr->outLoPlane, fr->outHiPlane, 0x10000, &d, &rb))
      return run->Fatal = piBadParameters;
    fr->outData = d;
    fr->outRowBytes = rb;
    fr->outColumnBytes = fr->outHiPlane - fr->outLoPlane + 1;
    fr->outPlaneBytes = 1;
    run->LastData.Rect = Clip(fr->outRect, run->Req.Width, run->Req.Height, 1);
    run->LastData.Valid = 1;
    run->LastData.Direct = run->CachedOut.Direct;
  }
  if (!RectEmpty(&fr->maskRect) && fr->haveMask) {
    if (!ProvideMaskData()) return run->Fatal = piBadParameters;
  }
  return 0;
}

static int16_t CallPlugin(int16_t selector, void* block) {
  if (gEntry == NULL) return 0;
  int16_t result = 0;
  intptr_t* slot = Slot(gKey);
  /* The editor stops a runner that stays silent, except while the plug-in's own dialog waits
   * for the user. */
  Send(msgPhase, &selector, sizeof selector);
  /* Plug-ins expect all floating-point exceptions masked and rounding to nearest. */
  fenv_t saved, held;
  fegetenv(&saved);
  feholdexcept(&held);
  fesetround(FE_TONEAREST);
  gEntry(selector, block, slot, &result);
  fesetenv(&saved);
  return result;
}

static void SetupFilterRecord(TRun* run) {
  PIFilterRecord* fr = &run->Record;
  memset(fr, 0, sizeof *fr);
  const int16_t w = (int16_t)run->Req.Width, h = (int16_t)run->Req.Height;
  fr->abortProc = CbTestAbort;
  fr->progressProc = CbProgress;
  fr->imageSize.v = h;
  fr->imageSize.h = w;
  fr->wholeSize = fr->imageSize;
  fr->planes = 3;
  fr->filterRect.bottom = h;
  fr->filterRect.right = w;
  fr->maxSpace = PhysicalMemory();
  fr->haveMask = run->Req.HaveMask;
  fr->autoMask = run->Req.HaveMask && run->Req.AutoMask;
  const uint32_t back = run->Req.BackColor, fore = run->Req.ForeColor;
  fr->backColor[0] = (uint8_t)(back >> 16);
  fr->backColor[1] = (uint8_t)(back >> 8);
  fr->backColor[2] = (uint8_t)back;
  fr->foreColor[0] = (uint8_t)(fore >> 16);
  fr->foreColor[1] = (uint8_t)(fore >> 8);
  fr->foreColor[2] = (uint8_t)fore;
  fr->hostSig = PI_HOST_SIG;
  fr->imageMode = 3;
  fr->imageHRes = fr->imageVRes = 0x00480000;
  fr->platformData = &run->Platform;
  fr->bufferProcs = &kBufferProcs;
  fr->handleProcs = &kHandleProcs;
  fr->propertyProcs = &kPropertyProcs;
  fr->sSPBasic = &kSPBasic;
  fr->displayPixels = CbDisplayPixels;
  fr->advanceState = CbAdvanceState;
  fr->colorServices = CbColorServices;
  fr->filterCase = 2;
  fr->dummyPlaneValue = -1;
  fr->cannotUndo = 1;
  fr->inNonLayerPlanes = fr->outNonLayerPlanes = fr->absNonLayerPlanes = 3;
  fr->inTileHeight = fr->absTileHeight = fr->outTileHeight = fr->maskTileHeight = h;
  fr->inTileWidth = fr->absTileWidth = fr->outTileWidth = fr->maskTileWidth = w;
  fr->errorString = run->ErrorString;
  fr->depth = 8;
}

/* A selector's result: 0 goes on, a cancel or an error ends the run (*status says which). */
static int Check(int16_t code, TReply* reply) {
  if (gRun->Fatal) code = gRun->Fatal;
  if (code == 0) return 1;
  if (code == piUserCanceledErr || code > 0) {
    reply->Status = rsCancelled;
  } else {
    reply->Status = rsError;
    reply->Code = code;
  }
  return 0;
}
static int AbortTest(TReply* reply) {
  if (!gRun->Abort) return 1;
  reply->Status = rsCancelled;
  return 0;
}

static TReply ExecuteFilter(TRun* run) {
  TReply reply = {rsDone, 0, 0, 0};
  SetupFilterRecord(run);
  PIFilterRecord* fr = &run->Record;
  int ok = 1;
  PIHandle* kept = KeptParameters();
  if (run->Req.ExecuteLast) {
    fr->parameters = *kept;
  } else {
    HandleDispose(*kept);
    *kept = NULL;
    ok = Check(CallPlugin(piSelectorParameters, fr), &reply) && AbortTest(&reply);
  }
  ok = ok && Check(CallPlugin(piSelectorPrepare, fr), &reply) && AbortTest(&reply);
  ok = ok && Check(CallPlugin(piSelectorStart, fr), &reply) && AbortTest(&reply);
  if (ok) CbProgress(0, 1);
  while (ok && (!RectEmpty(&fr->inRect) || !RectEmpty(&fr->outRect) || (!RectEmpty(&fr->maskRect) && fr->haveMask)))
    ok = Check(HostAdvanceState(), &reply) && Check(CallPlugin(piSelectorContinue, fr), &reply) && AbortTest(&reply);
  if (ok) {
    WriteBackOutput();
    CbProgress(1, 1);
    ok = Check(CallPlugin(piSelectorFinish, fr), &reply);
  }
  if (!ok) {
    /* The editor keeps its picture as it was: a half-run plug-in's output is not a result. */
    if (reply.Status == rsCancelled) {
      HandleDispose(fr->parameters);
      fr->parameters = NULL;
    }
  }
  if (*kept != fr->parameters) HandleDispose(*kept);
  *kept = fr->parameters;
  return reply;
}

static void Reply(const TReply* r, const void* extra, uint32_t extraSize) {
  uint8_t* out = (uint8_t*)malloc(sizeof *r + extraSize);
  if (out == NULL) exit(5);
  memcpy(out, r, sizeof *r);
  if (extraSize) memcpy(out + sizeof *r, extra, extraSize);
  Send(msgReply, out, (uint32_t)(sizeof *r + extraSize));
  free(out);
}

static void Unload(void) {
  if (gLib) LibClose(gLib);
  gLib = NULL;
  gEntry = NULL;
  free(gKey);
  gKey = NULL;
}

/* The editor keeps one shared file while the picture's size stays; so does the runner's view of it
 * (mapping 170 MB afresh costs more than an invert). The serial tells a new file from an old one
 * that happens to come under the same name. */
static TMap gMap;
static char* gMapName;
static uint64_t gMapSize;
static uint32_t gMapSerial;
static int MapShared(const char* name, uint64_t size, uint32_t serial) {
  if (gMap.Addr && gMapName && strcmp(gMapName, name) == 0 && gMapSize == size && gMapSerial == serial) return 1;
  if (gMap.Addr) MapClose(&gMap, gMapSize);
  memset(&gMap, 0, sizeof gMap);
  free(gMapName);
  gMapName = NULL;
  if (!MapOpen(&gMap, name, size)) {
    MapClose(&gMap, size);
    memset(&gMap, 0, sizeof gMap);
    return 0;
  }
  gMapName = strdup(name);
  gMapSize = size;
  gMapSerial = serial;
  return 1;
}

static void RunRequest(void) {
  TReply reply = {rsDone, 0, 0, 0};
  TRun* run = (TRun*)calloc(1, sizeof *run);
  if (run == NULL || gMsgSize <= sizeof(TRunRequest)) {
    reply.Status = rsError;
    reply.Code = run ? piBadParameters : piMemFullErr;
    free(run);
    Reply(&reply, NULL, 0);
    return;
  }
  memcpy(&run->Req, gMsg, sizeof run->Req);
  const char* name = (const char*)gMsg + sizeof(TRunRequest);
  const uint64_t size = ZL_SHM_SIZE(run->Req.Width, run->Req.Height);
  if (run->Req.Width <= 0 || run->Req.Height <= 0 || run->Req.Width > 32767 || run->Req.Height > 32767 ||
      !MapShared(name, size, run->Req.Serial)) {
    free(run);
    reply.Status = rsError;
    reply.Code = piMemFullErr;
    Reply(&reply, NULL, 0);
    return;
  }
  const size_t px = (size_t)run->Req.Width * (size_t)run->Req.Height;
  run->Control = (TShmControl*)gMap.Addr;
  run->In = (uint8_t*)gMap.Addr + ZL_SHM_HEAD;
  run->Buf = run->In + px * 3;
  run->Mask = run->Req.HaveMask ? run->Buf + px * 3 : NULL;
  gRun = run;
  reply = ExecuteFilter(run);
  gRun = NULL;
  free(run->CachedIn.Data);
  free(run->CachedOut.Data);
  free(run->MaskData);
  free(run);
  reply.PluginData = gKey ? *Slot(gKey) : 0;
  Reply(&reply, NULL, 0);
}

static void Serve(void) {
  uint32_t type = 0;
  while (Receive(&type)) {
    TReply reply = {rsDone, 0, 0, 0};
    switch (type) {
      case msgLoad: {
        Unload();
        char* key = (char*)gMsg; /* zero-terminated by Receive */
        char* cut = strchr(key, '\n');
        const char* entry = cut ? cut + 1 : "";
        char why[512] = "";
        if (cut) *cut = 0;
        gLib = LibOpen(key, why, sizeof why);
        if (gLib) {
          gEntry = (PIPluginEntry)LibSym(gLib, entry);
          if (gEntry == NULL) snprintf(why, sizeof why, "no entry point \"%s\"", entry);
        }
        if (cut) *cut = '\n';
        if (gEntry == NULL) {
          Unload();
          reply.Status = rsFailed;
          Reply(&reply, why, (uint32_t)strlen(why));
        } else {
          gKey = strdup(key);
          free(gLastKey);
          gLastKey = strdup(key);
          reply.PluginData = *Slot(gKey);
          Reply(&reply, NULL, 0);
        }
        break;
      }
      case msgUnload:
        Unload();
        Reply(&reply, NULL, 0);
        break;
      case msgAbout: {
        PIAboutRecord about;
        PIPlatformData platform;
        memset(&about, 0, sizeof about);
        memset(&platform, 0, sizeof platform);
        about.platformData = &platform;
        about.sSPBasic = &kSPBasic;
        CallPlugin(piSelectorAbout, &about); /* its result is of no interest */
        reply.PluginData = gKey ? *Slot(gKey) : 0;
        Reply(&reply, NULL, 0);
        break;
      }
      case msgRun:
        RunRequest();
        break;
      case msgGetParams: {
        THandleBlock* b = Block(*KeptParameters());
        Reply(&reply, b ? b->Master : NULL, b ? (uint32_t)b->Size : 0);
        break;
      }
      case msgSetParams:
      {
        PIHandle* kept = KeptParameters();
        HandleDispose(*kept);
        *kept = HandleNew((int32_t)gMsgSize);
        if (*kept && gMsgSize) memcpy(**kept, gMsg, gMsgSize);
      }
        Reply(&reply, NULL, 0);
        break;
      case msgReleaseSlot: {
        for (TSlot** p = &gSlots; *p; p = &(*p)->Next)
          if (strcmp((*p)->Key, (const char*)gMsg) == 0) {
            TSlot* s = *p;
            *p = s->Next;
            BufferFree((PIBufferID)s->Value); /* an invalid block is ignored */
            free(s->Key);
            free(s);
            break;
          }
        Reply(&reply, NULL, 0);
        break;
      }
      default:
        reply.Status = rsFailed;
        Reply(&reply, NULL, 0);
        break;
    }
  }
}

int main(void) {
  OpenChannel();
#ifdef _WIN32
  SetUnhandledExceptionFilter(Fault);
#endif
  Serve();
  Unload();
  return 0;
}
