// The plug-in runner: loads filter plug-ins and runs them on pictures the editor shares with it, so
// that a plug-in that crashes or writes wildly takes only this process down. It lives across runs,
// so the plug-ins' data slots and the kept parameters stay valid between runs and unloads.
// Usage: zl-8bf-runner <socket descriptor>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugins8bf/PSRunnerProtocol.h"
#include "plugins8bf/ZlPluginApi.h"

using namespace zl8bf;

namespace {

// Set once by main from the command line; the callbacks, the phase notices and the replies share
// this one socket, so messages on it have to stay in strict request and answer order.
int gSock = -1;

// ---- memory of the suites: buffers and handles the runner hands out, known by address so that
// an invalid one is ignored.

struct THandleBlock {
  char* Master;  // a handle points here; the master pointer leads to the data
  int32_t Size;
  int32_t LockCount;
};
std::set<THandleBlock*> gHandles;
// Keyed by a running number that starts at 1, which leaves 0 free to mean no buffer. Map nodes do
// not move, so a locked address stays valid while other buffers come and go.
std::map<intptr_t, std::vector<char>> gBuffers;
intptr_t gNextBuffer = 1;

// A handle is the address of Master, the first member, and so also the address of its block;
// Master must stay first for this cast to hold. The pointer is looked up before it is ever read,
// so a stale or foreign handle yields null.
THandleBlock* Block(ZlHandle h) {
  auto* b = reinterpret_cast<THandleBlock*>(h);
  return gHandles.count(b) ? b : nullptr;
}

ZlHandle HandleNew(int32_t size) {
  if (size < 0) return nullptr;
  // The extra byte keeps a handle of size 0 from depending on what calloc answers for zero bytes.
  // Size still records the requested length.
  auto* b = new THandleBlock{static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1)), size, 0};
  if (b->Master == nullptr) {
    delete b;
    return nullptr;
  }
  gHandles.insert(b);
  return &b->Master;
}
void HandleDispose(ZlHandle h) {
  THandleBlock* b = Block(h);
  if (b == nullptr) return;
  gHandles.erase(b);
  std::free(b->Master);
  delete b;
}
int32_t HandleGetSize(ZlHandle h) {
  THandleBlock* b = Block(h);
  return b ? b->Size : 0;
}
// Only Master changes, so the handle value the plug-in holds survives while its data move. Growing
// from 4 to 10 bytes keeps the 4 and leaves the other 6 zero; shrinking cuts the tail.
ZlOSErr HandleSetSize(ZlHandle h, int32_t size) {
  THandleBlock* b = Block(h);
  if (b == nullptr || size < 0) return 0;
  char* n = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (n == nullptr) return 0;
  std::memcpy(n, b->Master, static_cast<size_t>(std::min(size, b->Size)));
  std::free(b->Master);
  b->Master = n;
  b->Size = size;
  return 0;
}
ZlPtr HandleLock(ZlHandle h, ZlBoolean) {
  THandleBlock* b = Block(h);
  if (b == nullptr) return nullptr;
  ++b->LockCount;
  return b->Master;
}
void HandleUnlock(ZlHandle h) {
  // The count stops at zero, so surplus unlocks do not drive it negative.
  if (THandleBlock* b = Block(h); b && b->LockCount > 0) --b->LockCount;
}
void HandleRecoverSpace(int32_t) {}

int32_t PhysicalMemory() {
  struct sysinfo si{};
  if (sysinfo(&si) != 0) return 0;
  const uint64_t total = uint64_t(si.totalram) * si.mem_unit;
  // The suites report memory in a signed 32-bit number; a machine with 16 GB is reported as
  // 2147483647 instead of wrapping.
  return static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
}

ZlOSErr BufferAllocate(int32_t size, intptr_t* id) {
  // Cleared before the checks, so a failed request leaves the plug-in with 0, which matches no
  // buffer.
  if (id) *id = 0;
  if (size == 0) return zlNilHandleErr;
  if (size < 0 || id == nullptr) return zlMemFullErr;
  // An allocation failure has to become an error code here, because this runs as a callback under
  // the plug-in's own frames. The number advances only after the buffer exists.
  try {
    gBuffers[gNextBuffer] = std::vector<char>(static_cast<size_t>(size), 0);
  } catch (...) {
    return zlMemFullErr;
  }
  *id = gNextBuffer++;
  return 0;
}
ZlPtr BufferLock(intptr_t id, ZlBoolean) {
  auto it = gBuffers.find(id);
  return it == gBuffers.end() ? nullptr : it->second.data();
}
void BufferUnlock(intptr_t) {}
void BufferFree(intptr_t id) { gBuffers.erase(id); }
int32_t BufferSpace() { return PhysicalMemory(); }

// No suite is on offer: the output pointer is cleared and each request is answered as not
// provided.
int32_t SPAcquire(const char*, int32_t, const void** suite) {
  if (suite) *suite = nullptr;
  return zlServicesNotProvided;
}
int32_t SPRelease(const char*, int32_t) { return 0; }
ZlBoolean SPIsEqual(const char*, const char*) { return 0; }
int32_t SPAllocate(size_t, void** block) {
  if (block) *block = nullptr;
  return 0;
}
int32_t SPFree(void*) { return 0; }
int32_t SPRealloc(void*, size_t, void** nb) {
  if (nb) *nb = nullptr;
  return 0;
}
int32_t SPUndefined() { return 0; }

const ZlBufferProcs kBufferProcs = {2, 5, BufferAllocate, BufferLock, BufferUnlock, BufferFree, BufferSpace};
const ZlHandleProcs kHandleProcs = {1,          7,           HandleNew,    HandleDispose, HandleGetSize,
                                    HandleSetSize, HandleLock, HandleUnlock, HandleRecoverSpace};
const ZlSPBasicSuite kSPBasic = {SPAcquire, SPRelease, SPIsEqual, SPAllocate, SPFree, SPRealloc, SPUndefined};

// ---- relayed callbacks

bool Ask(uint32_t type, const void* data, uint32_t size, std::vector<uint8_t>& answer) {
  // One request, then a wait for its msgAck. Any other outcome ends the process through _exit,
  // which skips destructors and exit handlers; callers can therefore rely on having an answer,
  // though it may be empty.
  uint32_t t = 0;
  if (!SendMsg(gSock, type, data, size) || !RecvMsg(gSock, t, answer) || t != msgAck) _exit(3);  // editor gone
  return true;
}

// ---- the run

struct TDataBlock {
  // Rows of interleaved planes Lo to Hi, both included. Rect is in the coordinates of the picture
  // as seen at Rate, not in full-size pixels.
  std::vector<uint8_t> Data;
  ZlRect16 Rect{0, 0, 0, 0};
  int16_t Lo = 0, Hi = 0;
  int32_t Rate = 0;
  bool Valid = false;
};

bool RectEmpty(const ZlRect16& r) { return !(r.top < r.bottom && r.left < r.right); }

struct TRun {
  TRunRequest Req{};
  // In, Buf and Mask point into the mapping shared with the editor and are not owned here; Mask is
  // null when the request carries none.
  uint8_t* In = nullptr;    // source, B G R A
  uint8_t* Buf = nullptr;   // result
  uint8_t* Mask = nullptr;  // 0 unselected .. 255 selected
  ZlFilterRecord Record{};
  ZlPlatformData Platform{};
  uint8_t ErrorString[256] = {};
  // LastData uses only its Rect and Valid: it marks which part of CachedOut the plug-in was last
  // given to write and which has not yet reached Buf.
  TDataBlock CachedIn, CachedOut, LastData;
  std::vector<uint8_t> MaskData;
  bool Abort = false;
  int16_t Fatal = 0;  // a refused request: ends the run as this error
};
// Set only while msgRun is being executed. Callbacks can also arrive outside a run, for example
// from the about call, so those reading it test for null, while ProvideData and WriteBackOutput
// need it set.
TRun* gRun = nullptr;

struct TLoaded {
  void* Lib = nullptr;
  ZlPluginEntry Entry = nullptr;
  // The whole text of the load message, file and entry name together, so two entry points of one
  // library get separate slots.
  std::string Key;
} gLoaded;
// Not touched by Unload, so a plug-in loaded again under the same key finds its value;
// msgReleaseSlot removes it.
std::map<std::string, intptr_t> gSlots;
ZlHandle gKeptParameters = nullptr;

ZlBoolean CbTestAbort() {
  std::vector<uint8_t> a;
  Ask(msgTestAbort, nullptr, 0, a);
  // Keeps the latest answer for AbortTest, which looks at it after the plug-in returns. An empty
  // answer counts as no abort.
  if (gRun) gRun->Abort = !a.empty() && a[0] != 0;
  return gRun && gRun->Abort;
}
void CbProgress(int32_t done, int32_t total) {
  const int32_t v[2] = {done, total};
  std::vector<uint8_t> a;
  Ask(msgProgress, v, sizeof v, a);
}
ZlOSErr HostAdvanceState();
ZlOSErr CbAdvanceState() { return HostAdvanceState(); }
ZlOSErr CbColorServices(ZlColorServicesInfo* info) {
  if (info == nullptr) return zlBadParameters;
  std::vector<uint8_t> a;
  // Two bytes of selector followed by the raw components. The answer is taken over only if it has
  // exactly the size of the components; otherwise they stay as they were.
  uint8_t q[2 + sizeof info->colorComponents];
  std::memcpy(q, &info->selector, 2);
  std::memcpy(q + 2, info->colorComponents, sizeof info->colorComponents);
  Ask(msgColorServices, q, sizeof q, a);
  if (a.size() == sizeof info->colorComponents) std::memcpy(info->colorComponents, a.data(), a.size());
  info->infoSize = 36;
  info->sourceSpace = 0;
  info->resultSpace = 0;
  info->reservedSourceSpaceInfo = nullptr;
  info->reservedResultSpaceInfo = nullptr;
  info->reserved = nullptr;
  return 0;
}
// The source rectangle, cut to the map's bounds, goes to the editor as red, green, blue rows after
// a header {destination row, destination column, width, height}.
ZlOSErr CbDisplayPixels(const ZlPSPixelMap* source, const ZlVRect* srcRect, int32_t dstRow, int32_t dstCol, void*) {
  // Width and height stay 0 when the map is unusable or the cut rectangle is empty; the editor
  // then still gets the header, without pixels.
  int32_t hdr[4] = {dstRow, dstCol, 0, 0};
  std::vector<uint8_t> q(sizeof hdr), a;
  if (source && srcRect && source->baseAddr && source->colBytes > 0 && source->rowBytes > 0) {
    const ZlVRect& b = source->bounds;
    const int64_t top = std::max(srcRect->top, b.top), left = std::max(srcRect->left, b.left);
    const int64_t bottom = std::min(srcRect->bottom, b.bottom), right = std::min(srcRect->right, b.right);
    const int64_t w = right - left, h = bottom - top;
    // The sides are limited before w * h * 3 is computed, which keeps the message size bounded
    // whatever rectangle the plug-in passes.
    if (w > 0 && h > 0 && w <= kMaxDisplaySide && h <= kMaxDisplaySide) {
      hdr[2] = static_cast<int32_t>(w);
      hdr[3] = static_cast<int32_t>(h);
      q.resize(sizeof hdr + static_cast<size_t>(w * h * 3));
      const int64_t plane = source->planeBytes > 0 ? source->planeBytes : 1;
      const auto* base = static_cast<const uint8_t*>(source->baseAddr);
      uint8_t* out = q.data() + sizeof hdr;
      for (int64_t y = 0; y < h; ++y) {
        // The base address belongs to the top left corner of the bounds, not of the picture, so
        // the bounds' origin is subtracted first. With bounds starting at row 10, a cut starting
        // at row 12 begins two rows into the data.
        const uint8_t* row = base + (top - b.top + y) * source->rowBytes + (left - b.left) * source->colBytes;
        for (int64_t x = 0; x < w; ++x, out += 3) {
          const uint8_t* px = row + x * source->colBytes;
          out[0] = px[0];
          out[1] = px[plane];
          out[2] = px[2 * plane];
        }
      }
    }
  }
  std::memcpy(q.data(), hdr, sizeof hdr);
  Ask(msgDisplayPixels, q.data(), static_cast<uint32_t>(q.size()), a);
  return 0;
}
ZlOSErr CbGetProperty(uint32_t sig, uint32_t key, int32_t index, intptr_t* simple, ZlHandle* complex) {
  const uint32_t v[3] = {sig, key, static_cast<uint32_t>(index)};
  std::vector<uint8_t> a;
  Ask(msgGetProperty, v, sizeof v, a);
  if (complex) *complex = nullptr;
  // The answer is a 2-byte code directly followed by an 8-byte value. The value is not aligned in
  // the buffer, hence the copies instead of a cast.
  if (a.size() < 10) return zlServicesNotProvided;
  int16_t code;
  int64_t value;
  std::memcpy(&code, a.data(), 2);
  std::memcpy(&value, a.data() + 2, 8);
  if (simple && code == 0) *simple = static_cast<intptr_t>(value);
  return code;
}
ZlOSErr CbSetProperty(uint32_t sig, uint32_t key, int32_t index, intptr_t simple, ZlHandle) {
  // Three 4-byte words and then the value widened to 8 bytes, 20 in all.
  uint8_t v[20];
  const uint32_t k[3] = {sig, key, static_cast<uint32_t>(index)};
  const int64_t s = simple;
  std::memcpy(v, k, 12);
  std::memcpy(v + 12, &s, 8);
  std::vector<uint8_t> a;
  Ask(msgSetProperty, v, sizeof v, a);
  int16_t code = zlServicesNotProvided;
  if (a.size() >= 2) std::memcpy(&code, a.data(), 2);
  return code;
}
const ZlPropertyProcs kPropertyProcs = {1, 2, CbGetProperty, CbSetProperty};

// Planes of a request: 0 red, 1 green, 2 blue; anything else is refused.
bool PlanesValid(int16_t lo, int16_t hi) { return 0 <= lo && lo <= hi && hi <= 2; }
// The rate is 16.16 fixed point and its fraction is dropped: 0x20000 gives 2, 0x18000 gives 1.
// Zero and negative rates become 1, so later divisions by the rate are defined.
int32_t RateOf(ZlFixed rate) { return std::max<int32_t>(1, rate >> 16); }
// Byte of plane p in a B, G, R, A pixel.
int PlaneByte(int p) { return 2 - p; }

// Clips a request to the picture seen at rate r (its size divided by r, rounded up).
ZlRect16 Clip(const ZlRect16& r, int32_t w, int32_t h, int32_t rate) {
  // A picture 101 wide seen at rate 2 has 51 columns, the last of which samples column 100.
  const int32_t bw = (w + rate - 1) / rate, bh = (h + rate - 1) / rate;
  ZlRect16 c;
  c.left = static_cast<int16_t>(std::max<int32_t>(r.left, 0));
  c.top = static_cast<int16_t>(std::max<int32_t>(r.top, 0));
  c.right = static_cast<int16_t>(std::min<int32_t>(r.right, bw));
  c.bottom = static_cast<int16_t>(std::min<int32_t>(r.bottom, bh));
  // A request wholly outside would leave right below left; the zero rectangle keeps the widths
  // computed from it from going negative.
  if (RectEmpty(c)) c = ZlRect16{0, 0, 0, 0};
  return c;
}

bool Contains(const ZlRect16& outer, const ZlRect16& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// Fills or reuses a block for a request; answers the data pointer and row bytes, or false for a
// refused request.
bool ProvideData(TDataBlock& cache, const ZlRect16& request, int16_t lo, int16_t hi, ZlFixed rateFixed, void*& data,
                 int32_t& rowBytes) {
  TRun& run = *gRun;
  data = nullptr;
  rowBytes = 0;
  if (!PlanesValid(lo, hi)) return false;
  const int32_t rate = RateOf(rateFixed), n = hi - lo + 1;
  const int32_t w = run.Req.Width, h = run.Req.Height;
  const ZlRect16 r = Clip(request, w, h, rate);
  const int32_t rw = r.right - r.left, rh = r.bottom - r.top;
  // Reuse requires the same planes and rate and a block covering the whole clipped request. For
  // output this also preserves what the plug-in has already written there.
  if (cache.Valid && cache.Lo == lo && cache.Hi == hi && cache.Rate == rate && Contains(cache.Rect, r) && rw > 0) {
    const int32_t cw = cache.Rect.right - cache.Rect.left;
    // The pointer leads into the larger block, so the row bytes stay those of the block. With a
    // block 100 wide at the origin and 3 planes, a request at row 2, column 10 starts at (2 * 100
    // + 10) * 3 = 630, with rows of 300 bytes.
    const size_t off = (size_t(r.top - cache.Rect.top) * size_t(cw) + size_t(r.left - cache.Rect.left)) * size_t(n);
    data = cache.Data.data() + off;
    rowBytes = n * cw;
    return true;
  }
  cache.Rect = r;
  cache.Lo = lo;
  cache.Hi = hi;
  cache.Rate = rate;
  cache.Valid = true;
  // Replaces the block's contents and may move them, so pointers handed out from this cache
  // earlier end here.
  cache.Data.assign(uint64_t(rw) * uint64_t(rh) * uint64_t(n), 0);
  for (int32_t y = 0; y < rh; ++y) {
    const int32_t sy = std::min((r.top + y) * rate, h - 1);
    // Both caches are filled from the source, so output pixels in a fresh block that the plug-in
    // leaves alone come out as source pixels. Reduced rates pick single pixels and do not average.
    const uint8_t* src = run.In + size_t(sy) * size_t(w) * 4;
    uint8_t* dst = cache.Data.data() + size_t(y) * size_t(rw) * size_t(n);
    for (int32_t x = 0; x < rw; ++x) {
      const int32_t sx = std::min((r.left + x) * rate, w - 1);
      for (int32_t p = lo; p <= hi; ++p) *dst++ = src[size_t(sx) * 4 + size_t(PlaneByte(p))];
    }
  }
  data = cache.Data.empty() ? nullptr : cache.Data.data();
  rowBytes = n * rw;
  return true;
}

// The pending output block is the part of the output cache the last request asked for.
void WriteBackOutput() {
  TRun& run = *gRun;
  TDataBlock& b = run.LastData;
  const TDataBlock& c = run.CachedOut;
  // Nothing is pending before the first output request, after a write-back, or when the request
  // was clipped to nothing.
  if (!b.Valid || RectEmpty(b.Rect) || !c.Valid) return;
  const int32_t w = run.Req.Width, cw = c.Rect.right - c.Rect.left, n = c.Hi - c.Lo + 1;
  for (int32_t y = b.Rect.top; y < b.Rect.bottom; ++y) {
    // Recomputed for each row because the cached block may be wider than the pending part. The
    // pending rectangle lies inside the block, as both come from the same clipped request.
    const uint8_t* src = c.Data.data() + (size_t(y - c.Rect.top) * size_t(cw) + size_t(b.Rect.left - c.Rect.left)) * size_t(n);
    uint8_t* dst = run.Buf + size_t(y) * size_t(w) * 4;
    for (int32_t x = b.Rect.left; x < b.Rect.right; ++x)
      for (int32_t p = c.Lo; p <= c.Hi; ++p) dst[size_t(x) * 4 + size_t(PlaneByte(p))] = *src++;
  }
  // Blends by the selection, all four bytes of the pixel: 0 gives the source, 255 the result. For
  // source 200, result 100 and mask 128 the truncated parts are 99 and 50, giving 149.
  if (run.Record.autoMask && run.Mask != nullptr) {
    for (int32_t y = b.Rect.top; y < b.Rect.bottom; ++y) {
      const size_t row = size_t(y) * size_t(w);
      for (int32_t x = b.Rect.left; x < b.Rect.right; ++x) {
        const uint32_t m = run.Mask[row + size_t(x)];
        uint8_t* d = run.Buf + (row + size_t(x)) * 4;
        const uint8_t* s = run.In + (row + size_t(x)) * 4;
        for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(s[i] * (255 - m) / 255 + d[i] * m / 255);
      }
    }
  }
  // Marks the block as delivered, so a further call does nothing until the next output request.
  b.Valid = false;
}

// The whole requested mask rectangle, zero outside the picture, row bytes its width.
bool ProvideMaskData() {
  TRun& run = *gRun;
  ZlFilterRecord& fr = run.Record;
  const ZlRect16 r = fr.maskRect;
  const int64_t rw = int64_t(r.right) - r.left, rh = int64_t(r.bottom) - r.top;
  // The mask rectangle is not clipped as the pixel requests are, so its area needs a limit of its
  // own: for a 100 x 100 picture it is 4 * 10000 + 65536 = 105536 bytes.
  const int64_t picture = int64_t(run.Req.Width) * run.Req.Height;
  // A rectangle far larger than the picture is a hostile request, not a mask.
  if (rw * rh > 4 * picture + 65536) return false;
  const int32_t rate = RateOf(fr.maskRate);
  run.MaskData.assign(size_t(rw * rh), 0);
  for (int64_t y = 0; y < rh; ++y) {
    // The rectangle is in reduced coordinates; at rate 2, row 5 reads mask row 10. Negative or too
    // large positions keep the zero from the assign.
    const int64_t sy = (r.top + y) * rate;
    if (sy < 0 || sy >= run.Req.Height) continue;
    for (int64_t x = 0; x < rw; ++x) {
      const int64_t sx = (r.left + x) * rate;
      if (sx < 0 || sx >= run.Req.Width) continue;
      run.MaskData[size_t(y * rw + x)] = run.Mask[size_t(sy * run.Req.Width + sx)];
    }
  }
  fr.maskData = run.MaskData.empty() ? nullptr : run.MaskData.data();
  fr.maskRowBytes = static_cast<int32_t>(rw);
  return true;
}

// Serves the rectangles now in the record. ExecuteFilter calls it before each continue call and
// the plug-in may call it through CbAdvanceState. An empty rectangle leaves the matching data
// fields as they were.
ZlOSErr HostAdvanceState() {
  if (gRun == nullptr) return zlBadParameters;
  TRun& run = *gRun;
  // A refusal sticks: later requests get the same error, and Check ends the run even if the
  // plug-in ignores it and returns 0.
  if (run.Fatal) return run.Fatal;
  ZlFilterRecord& fr = run.Record;
  std::vector<uint8_t> a;
  Ask(msgAdvanceState, nullptr, 0, a);
  auto refuse = [&]() {
    run.Fatal = zlBadParameters;
    return run.Fatal;
  };
  if (!RectEmpty(fr.inRect)) {
    void* d;
    int32_t rb;
    if (!ProvideData(run.CachedIn, fr.inRect, fr.inLoPlane, fr.inHiPlane, fr.inputRate, d, rb)) return refuse();
    fr.inData = d;
    fr.inRowBytes = rb;
    // Planes are interleaved, so planes 0 to 2 give pixels 3 bytes apart with neighbouring planes
    // 1 byte apart.
    fr.inColumnBytes = fr.inHiPlane - fr.inLoPlane + 1;
    fr.inPlaneBytes = 1;
  }
  if (!RectEmpty(fr.outRect)) {
    // Must come before ProvideData, which may refill CachedOut and lose what the plug-in has just
    // written.
    WriteBackOutput();
    void* d;
    int32_t rb;
    // 0x10000 is rate 1: output is served at full size, whatever rate the input uses.
    if (!ProvideData(run.CachedOut, fr.outRect, fr.outLoPlane, fr.outHiPlane, 0x10000, d, rb)) return refuse();
    fr.outData = d;
    fr.outRowBytes = rb;
    fr.outColumnBytes = fr.outHiPlane - fr.outLoPlane + 1;
    fr.outPlaneBytes = 1;
    run.LastData.Rect = Clip(fr.outRect, run.Req.Width, run.Req.Height, 1);
    run.LastData.Valid = true;
  }
  if (!RectEmpty(fr.maskRect) && fr.haveMask) {
    if (!ProvideMaskData()) return refuse();
  }
  return 0;
}

int16_t CallPlugin(int16_t selector, void* block) {
  if (gLoaded.Entry == nullptr) return 0;
  int16_t result = 0;
  // The plug-in may change the value through this address. Map references survive the insertion of
  // other keys, so it stays valid during the call.
  intptr_t& slot = gSlots[gLoaded.Key];
  // The editor stops a runner that stays silent, except while the plug-in's own dialog waits for
  // the user.
  if (!SendMsg(gSock, msgPhase, &selector, sizeof selector)) _exit(3);
  // Plug-ins expect all floating-point exceptions masked and rounding to nearest.
  fenv_t saved;
  // This is the environment put back after the call. The one feholdexcept stores is not read; that
  // call is there to clear the flags and stop exceptions from trapping.
  fegetenv(&saved);
  fenv_t held;
  feholdexcept(&held);
  fesetround(FE_TONEAREST);
  gLoaded.Entry(selector, block, &slot, &result);
  fesetenv(&saved);
  return result;
}

void SetupFilterRecord(TRun& run) {
  ZlFilterRecord& fr = run.Record;
  // Fields not set below start as zero or null. The request rectangles are thus empty and
  // parameters null until the plug-in or ExecuteFilter sets them.
  std::memset(&fr, 0, sizeof fr);
  // The narrowing holds because Serve accepts only sides from 1 to 32767.
  const int16_t w = static_cast<int16_t>(run.Req.Width), h = static_cast<int16_t>(run.Req.Height);
  fr.abortProc = CbTestAbort;
  fr.progressProc = CbProgress;
  fr.imageSize = {h, w};
  fr.wholeSize = {h, w};
  fr.planes = 3;
  fr.filterRect = {0, 0, h, w};
  fr.maxSpace = PhysicalMemory();
  fr.haveMask = run.Req.HaveMask;
  fr.autoMask = run.Req.HaveMask && run.Req.AutoMask;
  // The colour is packed as 0xRRGGBB: 0xFF8000 becomes 255, 128, 0 and a closing 0.
  auto rgb = [](uint32_t c, uint8_t* o) {
    o[0] = uint8_t(c >> 16);
    o[1] = uint8_t(c >> 8);
    o[2] = uint8_t(c);
    o[3] = 0;
  };
  rgb(run.Req.BackColor, fr.backColor);
  rgb(run.Req.ForeColor, fr.foreColor);
  fr.hostSig = ZL_HOST_SIG;
  fr.imageMode = 3;
  fr.imageHRes = fr.imageVRes = 0x00480000;
  fr.platformData = &run.Platform;
  fr.bufferProcs = &kBufferProcs;
  fr.handleProcs = &kHandleProcs;
  fr.propertyProcs = &kPropertyProcs;
  fr.sSPBasic = &kSPBasic;
  fr.displayPixels = CbDisplayPixels;
  fr.advanceState = CbAdvanceState;
  fr.colorServices = CbColorServices;
  fr.filterCase = 2;
  fr.dummyPlaneValue = -1;
  fr.cannotUndo = 1;
  fr.inNonLayerPlanes = fr.outNonLayerPlanes = fr.absNonLayerPlanes = 3;
  fr.inTileHeight = fr.absTileHeight = fr.outTileHeight = fr.maskTileHeight = h;
  fr.inTileWidth = fr.absTileWidth = fr.outTileWidth = fr.maskTileWidth = w;
  fr.errorString = run.ErrorString;
  fr.depth = 8;
}

// Thrown by Check and AbortTest once the plug-in has returned, and caught in ExecuteFilter, so
// they unwind only the runner's own frames.
struct TCancel {};
struct TError {
  int16_t Code;
};

void Check(int16_t code) {
  // A refused request outranks whatever the plug-in returned.
  if (gRun->Fatal) throw TError{gRun->Fatal};
  if (code == 0) return;
  // Positive codes count as a cancel, as the user-cancelled code does; the other negative ones are
  // reported as errors.
  if (code == zlUserCanceledErr || code > 0) throw TCancel{};
  throw TError{code};
}
void AbortTest() {
  if (gRun->Abort) throw TCancel{};
}

TReply ExecuteFilter(TRun& run) {
  TReply reply{rsDone, 0, 0, 0};
  SetupFilterRecord(run);
  ZlFilterRecord& fr = run.Record;
  try {
    // A repeat run takes the kept parameters and skips the parameters call; otherwise the old ones
    // are freed first and the plug-in starts with null.
    if (run.Req.ExecuteLast) {
      fr.parameters = gKeptParameters;
    } else {
      HandleDispose(gKeptParameters);
      gKeptParameters = nullptr;
      Check(CallPlugin(zlSelectorParameters, &fr));
      AbortTest();
    }
    Check(CallPlugin(zlSelectorPrepare, &fr));
    AbortTest();
    Check(CallPlugin(zlSelectorStart, &fr));
    AbortTest();
    CbProgress(0, 1);
    // The plug-in steers this loop: its start call sets the first rectangles, each continue call
    // sets the next ones, and it ends the loop by leaving them all empty.
    while (!RectEmpty(fr.inRect) || !RectEmpty(fr.outRect) || (!RectEmpty(fr.maskRect) && fr.haveMask)) {
      Check(HostAdvanceState());
      Check(CallPlugin(zlSelectorContinue, &fr));
      AbortTest();
    }
    // The last block has no following output request to deliver it, so it is written here.
    WriteBackOutput();
    CbProgress(1, 1);
    Check(CallPlugin(zlSelectorFinish, &fr));
  } catch (const TCancel&) {
    // Blocks may already have been written, so the whole result is set back to the source.
    std::memcpy(run.Buf, run.In, size_t(run.Req.Width) * size_t(run.Req.Height) * 4);
    // A cancel drops the parameters, while an error keeps them. In a repeat run this is the kept
    // handle itself; the dispose below then finds it unregistered and ignores it.
    HandleDispose(fr.parameters);
    fr.parameters = nullptr;
    reply.Status = rsCancelled;
  } catch (const TError& e) {
    std::memcpy(run.Buf, run.In, size_t(run.Req.Width) * size_t(run.Req.Height) * 4);
    reply.Status = rsError;
    reply.Code = e.Code;
  }
  // The plug-in may have put another handle in the record. The old one is freed only if it
  // differs, since otherwise the handle about to be kept would be gone.
  if (gKeptParameters != fr.parameters) HandleDispose(gKeptParameters);
  gKeptParameters = fr.parameters;
  return reply;
}

void Reply(const TReply& r, const std::vector<uint8_t>& extra = {}) {
  std::vector<uint8_t> out(sizeof r);
  std::memcpy(out.data(), &r, sizeof r);
  out.insert(out.end(), extra.begin(), extra.end());
  if (!SendMsg(gSock, msgReply, out)) _exit(3);
}

void Unload() {
  if (gLoaded.Lib) dlclose(gLoaded.Lib);
  // Entry is cleared along with Lib, so CallPlugin does nothing instead of jumping into unmapped
  // code.
  gLoaded = TLoaded{};
}

// Handles one message at a time and sends one reply for each, whatever its outcome, so the two
// sides stay in step. It returns when receiving fails.
void Serve() {
  for (;;) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    int fd = -1;
    if (!RecvMsg(gSock, type, data, &fd)) return;
    TReply reply{rsDone, 0, 0, 0};
    switch (type) {
      case msgLoad: {
        Unload();
        const std::string s(data.begin(), data.end());
        const size_t cut = s.find('\n');
        // "x.so\nMain" splits into file "x.so" and entry "Main". Without a line break the whole
        // text is the file and the entry name is empty.
        const std::string file = s.substr(0, cut), entry = cut == std::string::npos ? "" : s.substr(cut + 1);
        gLoaded.Lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (gLoaded.Lib) gLoaded.Entry = reinterpret_cast<ZlPluginEntry>(dlsym(gLoaded.Lib, entry.c_str()));
        std::string why;
        if (gLoaded.Lib == nullptr) {
          const char* e = dlerror();
          why = e ? e : "not a loadable library";
        } else if (gLoaded.Entry == nullptr) {
          why = "no entry point \"" + entry + "\"";
        }
        if (gLoaded.Entry == nullptr) {
          // Also closes a library that opened but lacks the entry point, so none stays loaded
          // without one.
          Unload();
          reply.Status = rsFailed;
        } else {
          gLoaded.Key = s;
          // A key seen for the first time gets a slot of 0; a known one reports the value from
          // before the unload.
          reply.PluginData = gSlots[s];
        }
        Reply(reply, std::vector<uint8_t>(why.begin(), why.end()));
        break;
      }
      case msgUnload:
        Unload();
        Reply(reply);
        break;
      case msgAbout: {
        ZlAboutRecord about{};
        ZlPlatformData platform{};
        about.platformData = &platform;
        CallPlugin(zlSelectorAbout, &about);  // its result is of no interest
        reply.PluginData = gSlots[gLoaded.Key];
        Reply(reply);
        break;
      }
      case msgRun: {
        TRun run;
        // The request must have exactly the size of the structure and bring a descriptor. On this
        // path the descriptor is closed after the switch.
        if (data.size() != sizeof(TRunRequest) || fd < 0) {
          reply.Status = rsError;
          reply.Code = zlBadParameters;
          Reply(reply);
          break;
        }
        std::memcpy(&run.Req, data.data(), sizeof run.Req);
        const uint64_t size = ShmSize(run.Req.Width, run.Req.Height);
        void* map = (run.Req.Width > 0 && run.Req.Height > 0 && run.Req.Width <= 32767 && run.Req.Height <= 32767)
                        ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                        : MAP_FAILED;
        // The mapping outlives its descriptor. Setting fd to -1 keeps the close after the switch
        // from closing it twice.
        close(fd);
        fd = -1;
        if (map == MAP_FAILED) {
          reply.Status = rsError;
          reply.Code = zlMemFullErr;
          Reply(reply);
          break;
        }
        // Source, result and mask follow one another: for 100 x 50 pixels the result starts at
        // byte 20000 and the mask at 40000.
        const size_t px = size_t(run.Req.Width) * size_t(run.Req.Height);
        run.In = static_cast<uint8_t*>(map);
        run.Buf = run.In + px * 4;
        run.Mask = run.Req.HaveMask ? run.Buf + px * 4 : nullptr;
        gRun = &run;
        reply = ExecuteFilter(run);
        // The run is a local of this case, so the pointer must not outlive it.
        gRun = nullptr;
        munmap(map, size);
        reply.PluginData = gSlots[gLoaded.Key];
        Reply(reply);
        break;
      }
      case msgGetParams: {
        std::vector<uint8_t> bytes;
        if (THandleBlock* b = Block(gKeptParameters)) bytes.assign(b->Master, b->Master + b->Size);
        Reply(reply, bytes);
        break;
      }
      case msgSetParams: {
        HandleDispose(gKeptParameters);
        // An empty message still makes a handle, of size 0, so kept parameters exist but hold no
        // bytes.
        gKeptParameters = HandleNew(static_cast<int32_t>(data.size()));
        if (gKeptParameters && !data.empty()) std::memcpy(*gKeptParameters, data.data(), data.size());
        Reply(reply);
        break;
      }
      case msgReleaseSlot: {
        const std::string key(data.begin(), data.end());
        if (auto it = gSlots.find(key); it != gSlots.end()) {
          // The slot's value is taken as a buffer number.
          BufferFree(it->second);  // an invalid block is ignored
          gSlots.erase(it);
        }
        Reply(reply);
        break;
      }
      default:
        reply.Status = rsFailed;
        Reply(reply);
        break;
    }
    if (fd >= 0) close(fd);
  }
}

}  // namespace

// Exit code 2 means a missing or negative descriptor, 3 a connection lost in mid-exchange, and 0
// that Serve ended because no further message could be read.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gSock = std::atoi(argv[1]);
  if (gSock < 0) return 2;
  Serve();
  Unload();
  return 0;
}
