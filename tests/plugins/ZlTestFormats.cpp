// A small format plug-in for the tests of the plug-in bridge: two formats, driven through the
// C-call entries (it exports PxX_UseCDECL).
//   0 "ZL Test Grey" (ZTG): "ZTG1", width and height (32-bit little-endian), 8-bit grey rows;
//     reads, tests and writes (the green of 24-bit pictures); calls are serialised by the host.
//   1 "ZL Test RGB" (ZTR): "ZTR1", width, height, rows of red, green, blue; reads and tests only,
//     safe for concurrent use. Reading it copies the first characters of the parameter JPEG_QUALITY
//     (through a 3-byte buffer) into RAW_CAMERA, and throws when the width is 13.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "PxXPlugin.h"

#define PXX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct THandle {
  int32_t Format = 0;
  TPxX_Read Read = nullptr;
  TPxX_Write Write = nullptr;
  TPxX_PositionSet PositionSet = nullptr;
  TPxX_GetParameter GetParameter = nullptr;
  TPxX_SetParameter SetParameter = nullptr;
  void* User = nullptr;
  int32_t Width = 0, Height = 0, PixelFormat = 0, Capability = 0, FormatCount = 2, HostMetadata = 0;
  std::vector<uint8_t> Pixels;
  const uint8_t* Given = nullptr;
};

int32_t LE32(const uint8_t* p) { return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24)); }
const char* Magic(int32_t F) { return F == 0 ? "ZTG1" : "ZTR1"; }
}  // namespace

PXX_EXPORT void PxX_UseCDECL() {}

PXX_EXPORT void* PxX_Initialize(int32_t Format) {
  if (Format < 0 || Format > 1) return nullptr;
  auto* h = new THandle;
  h->Format = Format;
  h->Capability = Format == 0 ? 0x11 : 0x101;
  h->PixelFormat = Format == 0 ? 3 : 5;
  return h;
}
PXX_EXPORT void PxX_Finalize(void* H) { delete static_cast<THandle*>(H); }
PXX_EXPORT void PxX_SetCallBacks(void* H, TPxX_Progress, TPxX_Read R, TPxX_Write W, TPxX_PositionSet PS, TPxX_PositionGet,
                                 TPxX_Length, TPxX_GetParameter GP, TPxX_SetParameter SP, void* U) {
  auto* h = static_cast<THandle*>(H);
  h->Read = R;
  h->Write = W;
  h->PositionSet = PS;
  h->GetParameter = GP;
  h->SetParameter = SP;
  h->User = U;
}
PXX_EXPORT int32_t PxX_ExecuteTry(void* H) {
  auto* h = static_cast<THandle*>(H);
  char m[4] = {};
  return h->Read(h->User, m, 4) == 4 && std::memcmp(m, Magic(h->Format), 4) == 0;
}
PXX_EXPORT void PxX_ExecuteRead(void* H, int32_t ParamsOnly) {
  auto* h = static_cast<THandle*>(H);
  uint8_t head[12];
  if (h->Read(h->User, head, 12) != 12 || std::memcmp(head, Magic(h->Format), 4) != 0) return;
  h->Width = LE32(head + 4);
  h->Height = LE32(head + 8);
  if (h->Format == 1) {
    char q[3];
    h->GetParameter(h->User, "JPEG_QUALITY", q, sizeof q);
    h->SetParameter(h->User, "RAW_CAMERA", q);
    if (h->Width == 13) throw std::runtime_error("thirteen");
  }
  if (ParamsOnly || h->Width <= 0 || h->Height <= 0 || h->Width > 4096 || h->Height > 4096) return;
  const size_t n = static_cast<size_t>(h->Width) * h->Height * (h->Format == 0 ? 1 : 3);
  h->Pixels.resize(n);
  if (h->Read(h->User, h->Pixels.data(), static_cast<int32_t>(n)) != static_cast<int32_t>(n)) h->Pixels.clear();
}
PXX_EXPORT void PxX_ExecuteWrite(void* H) {
  auto* h = static_cast<THandle*>(H);
  // The host hands 24-bit pictures (red first): the green sample is the grey.
  if (!h->Given || (h->PixelFormat != 3 && h->PixelFormat != 5)) return;
  uint8_t head[12] = {'Z', 'T', 'G', '1'};
  for (int i = 0; i < 4; ++i) {
    head[4 + i] = static_cast<uint8_t>(h->Width >> (8 * i));
    head[8 + i] = static_cast<uint8_t>(h->Height >> (8 * i));
  }
  h->Write(h->User, head, 12);
  std::vector<uint8_t> g(static_cast<size_t>(h->Width) * h->Height);
  const int step = h->PixelFormat == 5 ? 3 : 1;
  for (size_t i = 0; i < g.size(); ++i) g[i] = h->Given[i * step + (step == 3 ? 1 : 0)];
  h->Write(h->User, g.data(), static_cast<int32_t>(g.size()));
}
PXX_EXPORT void* PxX_GetInfo(void* H, int32_t Info) {
  auto* h = static_cast<THandle*>(H);
  static const char* kNames[2] = {"ZL Test Grey", "ZL Test RGB"};
  static const char* kExts[2] = {"ZTG", "ZTR"};
  switch (Info) {
    case PXX_WIDTH: return &h->Width;
    case PXX_HEIGHT: return &h->Height;
    case PXX_PIXELFORMAT: return &h->PixelFormat;
    case PXX_BUFFER: return h->Pixels.empty() ? nullptr : h->Pixels.data();
    case PXX_CAPABILITY: return &h->Capability;
    case PXX_FULLNAME: return const_cast<char*>(kNames[h->Format]);
    case PXX_EXTENSIONS: return const_cast<char*>(kExts[h->Format]);
    case PXX_HOSTMETADATA: return &h->HostMetadata;
    case PXX_FORMATCOUNT: return &h->FormatCount;
    default: return nullptr;
  }
}
PXX_EXPORT void PxX_SetInfo(void* H, int32_t Info, void* Value) {
  auto* h = static_cast<THandle*>(H);
  if (Info == PXX_WIDTH) h->Width = *static_cast<int32_t*>(Value);
  if (Info == PXX_HEIGHT) h->Height = *static_cast<int32_t*>(Value);
  if (Info == PXX_PIXELFORMAT) h->PixelFormat = *static_cast<int32_t*>(Value);
  if (Info == PXX_BUFFER) h->Given = static_cast<const uint8_t*>(Value);
}
PXX_EXPORT void PxX_AddParameter(void*, const char*) {}
