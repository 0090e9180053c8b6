// The camera RAW decoder plug-in: one format, read and test only, on the shared RAW engine. The
// program reads the files' metadata itself (info 260); the option text comes from the
// RAW_EXTRAPARAMS parameter, "-e" asking for the embedded thumbnail.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "PxRawEngine.h"
#include "PxXPlugin.h"

// C linkage keeps the entry points' names unmangled, and default visibility keeps them exported
// when the library is built with hidden symbols.
#define PXX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One open plug-in instance: the host's callbacks and the results of the last read. PxX_GetInfo
// hands out addresses of these fields, so what it returned is valid at most until PxX_Finalize,
// and the pixel pointer only until the next read.
struct THandle {
  TPxX_Progress Progress = nullptr;
  TPxX_Read Read = nullptr;
  TPxX_PositionSet PositionSet = nullptr;
  TPxX_Length Length = nullptr;
  TPxX_GetParameter GetParameter = nullptr;
  TPxX_SetParameter SetParameter = nullptr;
  void* User = nullptr;
  int32_t Width = 0, Height = 0, PixelFormat = 0, BufferSize = 0;
  int32_t Capability = 1, HostMetadata = 1, FormatCount = 1;
  std::vector<uint8_t> Buffer;
};

// The whole input, at most 1 GiB.
bool ReadInput(THandle& H, std::vector<uint8_t>& Data) {
  if (!H.Read || !H.Length || !H.PositionSet) return false;
  const int32_t n = H.Length(H.User);
  // The upper bound also keeps the byte counts below within int32_t; an empty input or a negative
  // length is refused here.
  if (n <= 0 || n > (1 << 30)) return false;
  H.PositionSet(H.User, 0);
  Data.resize(static_cast<size_t>(n));
  int32_t got = 0;
  // The callback may deliver less than asked, so it is called until n bytes are in or it returns 0
  // or less. An input that ends early is still passed on, cut to what arrived.
  while (got < n) {
    const int32_t r = H.Read(H.User, Data.data() + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  Data.resize(static_cast<size_t>(got));
  H.PositionSet(H.User, 0);
  return got > 0;
}

std::string Param(THandle& H, const char* Name) {
  if (!H.GetParameter) return std::string();
  char buf[1024];
  H.GetParameter(H.User, Name, buf, sizeof buf);
  buf[sizeof buf - 1] = 0;
  return buf;
}

// A file the decoder does not identify: a camera it does not know, or data stripped or damaged
// past recognition.
const char* const kUnrecognised = "files whose camera data the RAW decoder does not recognise cannot be read";

// The program's word on the file (PXX_PARAM_DAMAGED, PXX_PARAM_SHOWN, PXX_PARAM_UNSUPPORTED).
void Tell(THandle& H, const char* Name, const std::string& Text) {
  if (H.SetParameter && !Text.empty()) H.SetParameter(H.User, Name, Text.c_str());
}

// The whole text must be a number: "0.6" gives 0.6, while "0.6x" or an empty parameter gives
// Default. strtod follows the C locale's decimal separator.
double ParamDouble(THandle& H, const char* Name, double Default) {
  const std::string s = Param(H, Name);
  if (s.empty()) return Default;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  return end && *end == 0 ? v : Default;
}

// Results are reset first, so each early return leaves an empty Buffer. With ParamsOnly the work
// stops once size and format are known, and nothing is decoded or reported through Tell.
void Read(THandle& H, bool ParamsOnly) {
  H.Buffer.clear();
  H.Width = H.Height = H.PixelFormat = H.BufferSize = 0;
  std::vector<uint8_t> data;
  if (!ReadInput(H, data)) return;
  TPxRawOptions o;
  o.Gamma = ParamDouble(H, "RAW_GAMMA", 0.6);
  o.Bright = ParamDouble(H, "RAW_BRIGHT", 1.0);
  // The tests are written as negated ranges so that NaN, which strtod accepts as text, is refused
  // too.
  if (!(o.Gamma > 0 && o.Gamma < 10) || !(o.Bright > 0 && o.Bright < 100)) return;
  if (!PxRawParseOptionText(Param(H, "RAW_EXTRAPARAMS"), o)) return;
  TPxRawDecoder dec;
  if (!dec.Open(data.data(), data.size())) {
    if (!ParamsOnly)
      Tell(H, PXX_PARAM_UNSUPPORTED,
           data.size() >= 4 && std::memcmp(data.data(), "FOVb", 4) == 0 ? "Sigma X3F files cannot be read" : kUnrecognised);
    return;
  }
  // The size of the picture the decode gives, not the sensor's.
  int32_t lw = 0, lh = 0;
  // When the size cannot be foretold it is reported as 0 x 0, but the pixel format below is still
  // set.
  if (!dec.ExpectedOutputSize(o, H.Width, H.Height, &lw, &lh)) H.Width = H.Height = 0;
  if (o.Linear16 && H.Width > 0) {  // the linear image itself, as the decode below gives it
    H.Width = lw;
    H.Height = lh;
  }
  H.PixelFormat = o.Linear16 ? 8 : 5;
  if (ParamsOnly) return;
  if (o.Thumbnail) {
    bool jpeg = false;
    int32_t tw = 0, th = 0;
    std::vector<uint8_t> t;
    // BufferSize is an int32_t, so a longer thumbnail could not be described to the host.
    if (!dec.Thumbnail(t, jpeg, tw, th) || t.size() > INT32_MAX) return;
    H.Buffer = std::move(t);
    // A JPEG thumbnail is handed over with format, width and height 0, leaving BufferSize as its
    // only measure; any other one goes out as format 5 with its dimensions.
    H.PixelFormat = jpeg ? 0 : 5;
    H.BufferSize = static_cast<int32_t>(H.Buffer.size());
    H.Width = jpeg ? 0 : tw;
    H.Height = jpeg ? 0 : th;
    return;
  }
  TPxRawLinear lin;
  if (!dec.DecodeLinear(o, lin, [&](int32_t p) { if (H.Progress) H.Progress(H.User, p); })) {
    Tell(H, PXX_PARAM_DAMAGED, dec.Failure());
    return;
  }
  // Failure() can hold text even after a decode that succeeded; Tell sends nothing when it is
  // empty.
  Tell(H, PXX_PARAM_SHOWN, dec.Failure());
  int32_t trim = 0, xm = 1, ym = 1, w = 0, h = 0;
  if (!dec.OutputSize(lin, trim, xm, ym, w, h)) return;
  if (o.Linear16) {
    // The linear image itself, most significant byte first.
    w = lin.Cols;
    h = lin.Rows;
    // Three components of two bytes make six bytes a pixel. The linear image holds four values per
    // pixel, hence the step i * 4, and the fourth is not copied. A value 0x1234 is stored as 12,
    // then 34.
    H.Buffer.resize(static_cast<size_t>(w) * h * 6);
    uint8_t* d = H.Buffer.data();
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i)
      for (int c = 0; c < 3; ++c, d += 2) {
        d[0] = static_cast<uint8_t>(lin.Px()[i * 4 + c] >> 8);
        d[1] = static_cast<uint8_t>(lin.Px()[i * 4 + c]);
      }
  } else {
    H.Buffer.resize(static_cast<size_t>(w) * h * 3);
    TPxRawOutput out;
    out.Width = w;
    out.Height = h;
    // The output stage asks for each row's address. Rows are packed without padding: at a width of
    // 100, row 2 starts at byte 600.
    PxRawOutputStage(lin, dec.Make(), o.Gamma, o.Bright, trim, xm, ym, out,
                     [&](int32_t y) { return H.Buffer.data() + static_cast<size_t>(y) * w * 3; });
  }
  // The size really decoded replaces the expected one set earlier, so it agrees with Buffer.
  H.Width = w;
  H.Height = h;
  if (H.Progress) H.Progress(H.User, 100);
}

}  // namespace

PXX_EXPORT void PxX_UseCDECL() {}

// Format 0 is the only one. The nothrow form returns null when memory runs out, so no exception
// crosses the C interface.
PXX_EXPORT void* PxX_Initialize(int32_t Format) { return Format == 0 ? new (std::nothrow) THandle : nullptr; }
PXX_EXPORT void PxX_Finalize(void* Handle) { delete static_cast<THandle*>(Handle); }

PXX_EXPORT void PxX_SetCallBacks(void* Handle, TPxX_Progress Progress, TPxX_Read ReadFn, TPxX_Write, TPxX_PositionSet PositionSet,
                                 TPxX_PositionGet, TPxX_Length Length, TPxX_GetParameter GetParameter,
                                 TPxX_SetParameter SetParameter, void* UserData) {
  // Must come before a read or test: without the read, length and position callbacks ReadInput
  // fails. The write and position query callbacks are not kept, as nothing here uses them.
  auto* h = static_cast<THandle*>(Handle);
  h->Progress = Progress;
  h->Read = ReadFn;
  h->PositionSet = PositionSet;
  h->Length = Length;
  h->GetParameter = GetParameter;
  h->SetParameter = SetParameter;
  h->User = UserData;
}

PXX_EXPORT void PxX_ExecuteRead(void* Handle, int32_t ParametersOnly) {
  try {
    Read(*static_cast<THandle*>(Handle), ParametersOnly != 0);
  } catch (const std::bad_alloc&) {
    // An emptied Buffer makes PxX_GetInfo return null for the pixels, which is how the host sees
    // that there is no picture.
    static_cast<THandle*>(Handle)->Buffer.clear();
  }
}

PXX_EXPORT void PxX_ExecuteWrite(void*) {}

// Loads the whole input and only tries to open it; the results of an earlier read stay in the
// handle.
PXX_EXPORT int32_t PxX_ExecuteTry(void* Handle) {
  auto& h = *static_cast<THandle*>(Handle);
  std::vector<uint8_t> data;
  if (!ReadInput(h, data)) return 0;
  TPxRawDecoder dec;
  return dec.Open(data.data(), data.size()) ? 1 : 0;
}

// Numbers are returned as pointers to the handle's int32_t fields, not as values. Null means an
// unknown item or, for the pixels, an empty Buffer.
PXX_EXPORT void* PxX_GetInfo(void* Handle, int32_t Info) {
  auto& h = *static_cast<THandle*>(Handle);
  static const char kName[] = "Camera RAW";
  static const char kExts[] = "NRW;RWL;PTX;ERF;3FR;MEF;MOS;KDC;RW2;RAW;NEF;CRW;CR2;PEF;RAF;X3F;MRW;SRF;DCR;ARW;SR2;ORF;BAY;DNG";
  switch (Info) {
    case PXX_WIDTH: return &h.Width;
    case PXX_HEIGHT: return &h.Height;
    case PXX_PIXELFORMAT: return &h.PixelFormat;
    case PXX_BUFFER: return h.Buffer.empty() ? nullptr : h.Buffer.data();
    case PXX_BUFFERSIZE: return &h.BufferSize;
    case PXX_CAPABILITY: return &h.Capability;
    case PXX_FULLNAME: return const_cast<char*>(kName);
    case PXX_EXTENSIONS: return const_cast<char*>(kExts);
    case PXX_HOSTMETADATA: return &h.HostMetadata;
    case PXX_FORMATCOUNT: return &h.FormatCount;
    default: return nullptr;
  }
}

PXX_EXPORT void PxX_SetInfo(void*, int32_t, void*) {}
PXX_EXPORT void PxX_AddParameter(void*, const char*) {}
