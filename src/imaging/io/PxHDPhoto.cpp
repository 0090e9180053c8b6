// HD Photo through jxrlib. jxrlib is unmaintained and trusts its input, so every size is checked
// against the stream before a pixel is decoded, buffers handed to it are padded to whole
// macroblocks, and it only ever sees our own stream adapter (never a file name).
#include "imaging/io/PxHDPhoto.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxFileFormats.h"

// Last: jxrlib defines min and max as macros.
#include <JXRGlue.h>
#undef min
#undef max

#if defined(__SANITIZE_ADDRESS__)
#define ZL_HDP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZL_HDP_ASAN 1
#endif
#endif
#ifdef ZL_HDP_ASAN
// Outside libraries' leaks, which the sanitizer builds (tests, fuzz targets) do not report as ours:
// jxrlib keeps its decoder state when a damaged stream makes it give up; SANE's test backend (the
// scanning tests' device) loses its reader thread's buffer when a scan ends while that thread still
// runs, which depends on the machine's load.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjpegxr.so\nleak:libjxrglue.so\nleak:libsane-test.so\n";
}
#endif

namespace {

constexpr int32_t kHDPFileType = 29;  // iofmtHDP
// The most decoded bytes one coded byte may stand for (a flat picture at the lowest quality);
// larger claims from a short stream are refused before jxrlib allocates anything.
constexpr int64_t kMaxExpansion = 2048;
constexpr int64_t kMaxSide = 65535;
// The most a file may hold to be read (it is read whole, for the decoding process).
constexpr int64_t kMaxFileBytes = 1LL << 30;

// ---------------------------------------------------------------- the stream adapter

// jxrlib's stream record with our TStream behind it; the record never owns the TStream.
struct TAdapterCtx {
  TStream* S = nullptr;
  int64_t Base = 0;
  // Set on a failed write: jxrlib lets some of them pass (those made while the encoder is
  // released), so the writer asks here too.
  bool* WriteFailed = nullptr;
};

ERR AdapterClose(WMPStream** pme) {
  if (pme && *pme) {
    delete static_cast<TAdapterCtx*>((*pme)->state.pvObj);
    std::free(*pme);
    *pme = nullptr;
  }
  return WMP_errSuccess;
}

Bool AdapterEOS(WMPStream* me) {
  auto* c = static_cast<TAdapterCtx*>(me->state.pvObj);
  return c->S->Position() >= c->S->Size();
}

ERR AdapterRead(WMPStream* me, void* pv, size_t cb) {
  auto* c = static_cast<TAdapterCtx*>(me->state.pvObj);
  auto* out = static_cast<uint8_t*>(pv);
  while (cb > 0) {
    const int32_t want = static_cast<int32_t>(std::min<size_t>(cb, INT32_MAX));
    const int32_t n = c->S->Read(out, want);
    if (n <= 0) return WMP_errFileIO;
    out += n;
    cb -= static_cast<size_t>(n);
  }
  return WMP_errSuccess;
}

ERR AdapterWrite(WMPStream* me, const void* pv, size_t cb) {
  auto* c = static_cast<TAdapterCtx*>(me->state.pvObj);
  bool ok = false;
  if (cb <= static_cast<size_t>(INT32_MAX)) {
    try {
      ok = c->S->Write(pv, static_cast<int32_t>(cb)) == static_cast<int32_t>(cb);
    } catch (const Exception&) {
    }
  }
  if (!ok && c->WriteFailed) *c->WriteFailed = true;
  return ok ? WMP_errSuccess : WMP_errFileIO;
}

ERR AdapterSetPos(WMPStream* me, size_t off) {
  auto* c = static_cast<TAdapterCtx*>(me->state.pvObj);
  if (off > static_cast<size_t>(INT64_MAX - c->Base)) return WMP_errFileIO;
  const int64_t target = c->Base + static_cast<int64_t>(off);
  return c->S->Seek(target, soBeginning) == target ? WMP_errSuccess : WMP_errFileIO;
}

ERR AdapterGetPos(WMPStream* me, size_t* off) {
  auto* c = static_cast<TAdapterCtx*>(me->state.pvObj);
  const int64_t p = c->S->Position() - c->Base;
  if (p < 0) return WMP_errFileIO;
  *off = static_cast<size_t>(p);
  return WMP_errSuccess;
}

WMPStream* MakeAdapter(TStream& S, int64_t Base, bool* WriteFailed = nullptr) {
  auto* ws = static_cast<WMPStream*>(std::calloc(1, sizeof(WMPStream)));
  if (!ws) return nullptr;
  ws->state.pvObj = new TAdapterCtx{&S, Base, WriteFailed};
  ws->fMem = 0;
  ws->Close = AdapterClose;
  ws->EOS = AdapterEOS;
  ws->Read = AdapterRead;
  ws->Write = AdapterWrite;
  ws->SetPos = AdapterSetPos;
  ws->GetPos = AdapterGetPos;
  return ws;
}

bool SameGuid(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Row buffers for jxrlib: whole macroblock rows (16 lines) and a stride of whole macroblocks, so
// a decoder writing a full block at the picture's edge stays inside.
struct TPadded {
  std::vector<uint8_t> Data;
  uint32_t Stride = 0;
  bool Make(int32_t W, int32_t H, int32_t BitsPerPixel) {
    const int64_t paddedW = (static_cast<int64_t>(W) + 15) / 16 * 16;
    const int64_t paddedH = (static_cast<int64_t>(H) + 15) / 16 * 16 + 16;
    const int64_t stride = (paddedW * BitsPerPixel + 7) / 8;
    if (stride > UINT32_MAX / 2) return false;
    Stride = static_cast<uint32_t>((stride + 15) / 16 * 16);
    try {
      Data.assign(static_cast<size_t>(Stride) * static_cast<size_t>(paddedH), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  uint8_t* Row(int32_t y) { return Data.data() + static_cast<size_t>(y) * Stride; }
};

// The bitmap's layout for a frame format: what GetFrame asks the converter for.
struct TTarget {
  TPxPixelFormat Format;
  const PKPixelFormatGUID* Guid;
  int32_t Bits;
};

TTarget ChooseTarget(const PKPixelFormatGUID& Src, bool Native) {
  if (SameGuid(Src, GUID_PKPixelFormatBlackWhite)) return {px1g, &GUID_PKPixelFormatBlackWhite, 1};
  if (Native) {
    if (SameGuid(Src, GUID_PKPixelFormat8bppGray)) return {px8g, &GUID_PKPixelFormat8bppGray, 8};
    if (SameGuid(Src, GUID_PKPixelFormat16bppGray)) return {px16g, &GUID_PKPixelFormat16bppGray, 16};
    if (SameGuid(Src, GUID_PKPixelFormat48bppRGB)) return {px48RGB, &GUID_PKPixelFormat48bppRGB, 48};
    if (SameGuid(Src, GUID_PKPixelFormat32bppCMYK)) return {pxCMYK, &GUID_PKPixelFormat32bppCMYK, 32};
  }
  return {px24RGB, &GUID_PKPixelFormat24bppBGR, 24};
}

// Whether jxrlib converts From into To (or they are the same).
bool CanConvert(const PKPixelFormatGUID& From, const PKPixelFormatGUID& To) {
  if (SameGuid(From, To)) return true;
  const PKPixelFormatGUID* t = nullptr;
  for (U32 i = 0; PKFormatConverter_EnumConversions(&From, i, &t) == WMP_errSuccess && t; ++i)
    if (SameGuid(*t, To)) return true;
  return false;
}

void SetAbort(std::atomic<bool>* A) {
  if (A) *A = true;
}

}  // namespace

// ---------------------------------------------------------------- decoding, apart

namespace {

// What a decode gives back across the process boundary.
struct TDecodedHeader {
  int32_t Ok = 0;
  int32_t FrameCount = 0;
  int32_t Width = 0, Height = 0;
  int32_t Format = pxnull;  // the layout of the rows that follow
  int32_t ConvertAfter = 0;
  float DpiX = 0, DpiY = 0;
};

bool WriteAll(int fd, const void* p, size_t n) {
  const auto* c = static_cast<const uint8_t*>(p);
  while (n > 0) {
    const ssize_t k = ::write(fd, c, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Runs inside the child: opens the picture, and with Decode also decodes frame FrameIndex, and
// writes the header (and the rows) to Fd.
void DecodeToPipe(const std::vector<uint8_t>& Data, bool Decode, int32_t FrameIndex, bool Native, int Fd) {
  TDecodedHeader hd;
  TPxMemStream ms(const_cast<uint8_t*>(Data.data()), static_cast<int32_t>(Data.size()));
  PKImageDecode* d = nullptr;
  WMPStream* ws = MakeAdapter(ms, 0);
  if (!ws || PKImageDecode_Create_WMP(&d) != WMP_errSuccess || !d || d->Initialize(d, ws) != WMP_errSuccess) {
    WriteAll(Fd, &hd, sizeof hd);
    return;
  }
  U32 frames = 0;
  hd.FrameCount = d->GetFrameCount(d, &frames) == WMP_errSuccess ? static_cast<int32_t>(std::min<U32>(frames, INT32_MAX)) : 0;
  if (!Decode) {
    hd.Ok = 1;
    WriteAll(Fd, &hd, sizeof hd);
    return;
  }
  I32 w = 0, h = 0;
  Float rx = 0, ry = 0;
  PKPixelFormatGUID src{};
  const bool framed = FrameIndex >= 0 && FrameIndex < std::max(1, hd.FrameCount) &&
                      (FrameIndex == 0 || d->SelectFrame(d, static_cast<U32>(FrameIndex)) == WMP_errSuccess);
  if (!framed || d->GetSize(d, &w, &h) != WMP_errSuccess || d->GetPixelFormat(d, &src) != WMP_errSuccess || w <= 0 ||
      h <= 0 || w > kMaxSide || h > kMaxSide) {
    WriteAll(Fd, &hd, sizeof hd);
    return;
  }
  if (d->GetResolution(d, &rx, &ry) == WMP_errSuccess) {
    hd.DpiX = rx;
    hd.DpiY = ry;
  }
  TTarget target = ChooseTarget(src, Native);
  const TTarget nat = ChooseTarget(src, true);
  if (target.Format == px24RGB && nat.Format != px24RGB) {
    // Grey, 48-bit and CMYK frames are read as they are and turned by the container: jxrlib
    // has no (or no working) way from them to BGR.
    target = nat;
    hd.ConvertAfter = 1;
  } else if (!CanConvert(src, *target.Guid)) {
    // Some layouts reach BGR only through their RGB twin.
    if (target.Format != px24RGB || !CanConvert(src, GUID_PKPixelFormat24bppRGB)) {
      WriteAll(Fd, &hd, sizeof hd);
      return;
    }
    target.Guid = &GUID_PKPixelFormat24bppRGB;
  }
  PKPixelInfo info{};
  info.pGUIDPixFmt = &src;
  const int64_t srcBits =
      PixelFormatLookup(&info, LOOKUP_FORWARD) == WMP_errSuccess ? std::max<int64_t>(8, info.cbitUnit) : 128;
  if (!PxCodecSizeAllowed(w, h, std::max<int64_t>(srcBits, target.Bits), static_cast<int64_t>(Data.size()),
                          kMaxExpansion)) {
    WriteAll(Fd, &hd, sizeof hd);
    return;
  }
  PKFormatConverter* conv = nullptr;
  TPadded buf;
  bool ok = PKCodecFactory_CreateFormatConverter(&conv) == WMP_errSuccess && conv &&
            conv->Initialize(conv, d, nullptr, *target.Guid) == WMP_errSuccess && buf.Make(w, h, target.Bits);
  if (ok) {
    PKRect r{0, 0, w, h};
    ok = conv->Copy(conv, &r, buf.Data.data(), buf.Stride) == WMP_errSuccess;
  }
  if (!ok) {
    WriteAll(Fd, &hd, sizeof hd);
    return;
  }
  hd.Ok = 1;
  hd.Width = w;
  hd.Height = h;
  hd.Format = target.Format;
  if (!WriteAll(Fd, &hd, sizeof hd)) return;
  const bool swapRB = target.Format == px24RGB && target.Guid == &GUID_PKPixelFormat24bppRGB;
  const size_t rowBytes = static_cast<size_t>((static_cast<int64_t>(w) * target.Bits + 7) / 8);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = buf.Row(y);
    if (swapRB)
      for (int32_t x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    if (target.Format == pxCMYK)
      for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    if (!WriteAll(Fd, row, rowBytes)) return;
  }
}

// jxrlib is unmaintained and crashes on some damaged streams: it only ever runs in a child
// process, which writes what it decoded into a pipe. A child that dies, hangs past the limit or
// writes less than it announced is a refused picture, never a dead editor.
constexpr int kDecodeTimeoutMs = 120000;

bool DecodeApart(const std::vector<uint8_t>& Data, bool Decode, int32_t FrameIndex, bool Native,
                 TDecodedHeader& Header, TPxBitmap* Dest) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // jxrlib talks on standard output and the sanitizers report its crashes: neither is ours.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    DecodeToPipe(Data, Decode, FrameIndex, Native, fds[1]);
    ::close(fds[1]);
    // No destructors, no atexit handlers, no sanitizer leak check of the parent's state.
    ::_exit(0);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDecodeTimeoutMs);
  // Reads exactly n bytes unless the child stops writing or the time is up.
  const auto readAll = [&](void* p, size_t n) {
    auto* c = static_cast<uint8_t*>(p);
    while (n > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd pf{fds[0], POLLIN, 0};
      const int r = ::poll(&pf, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      const ssize_t k = ::read(fds[0], c, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      c += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  };
  bool ok = readAll(&Header, sizeof Header) && Header.Ok == 1;
  if (ok && Decode) {
    ok = Dest && Header.Width > 0 && Header.Height > 0 && Header.Width <= kMaxSide && Header.Height <= kMaxSide &&
         (Header.Format == px1g || Header.Format == px8g || Header.Format == px16g || Header.Format == px24RGB ||
          Header.Format == px48RGB || Header.Format == pxCMYK) &&
         Dest->Allocate(Header.Width, Header.Height, static_cast<TPxPixelFormat>(Header.Format));
    const size_t rowBytes =
        ok ? static_cast<size_t>((static_cast<int64_t>(Header.Width) * Dest->BitCount() + 7) / 8) : 0;
    for (int32_t y = 0; ok && y < Header.Height; ++y) ok = readAll(Dest->ScanLine(y), rowBytes);
  }
  ::close(fds[0]);
  int status = 0;
  if (!ok) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok && Dest) Dest->FreeImage(true);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------- reader

struct TPxHDPDecoder {
  std::vector<uint8_t> Data;  // the picture, from where it starts in the stream
  int32_t FrameCount = -1;    // known after the first look: a decode or a count
};

TPxWICReader::TPxWICReader() {
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  fDPIX = gs->DefaultDPIX();
  fDPIY = gs->DefaultDPIY();
}

TPxWICReader::~TPxWICReader() { Close(); }

bool TPxWICReader::IsAvailable() const { return true; }

bool TPxWICReader::Open(TStream& Stream, int32_t fileType) {
  // Keeps a file stream that Open(FileName) just made for this call.
  std::unique_ptr<TStream> owned = fFileStream.get() == &Stream ? std::move(fFileStream) : nullptr;
  Close();
  fFileStream = std::move(owned);
  if (fileType != kHDPFileType) return false;
  fStream = &Stream;
  fStreamBase = Stream.Position();
  // Only streams that hold the container's directory are handed over.
  if (!HDPTryStream(Stream)) return false;
  auto dec = std::make_unique<TPxHDPDecoder>();
  const int64_t size = Stream.Size() - fStreamBase;
  if (size <= 0 || size > kMaxFileBytes) return false;
  try {
    dec->Data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  Stream.SetPosition(fStreamBase);
  const bool read = Stream.Read(dec->Data.data(), static_cast<int32_t>(size)) == static_cast<int32_t>(size);
  Stream.SetPosition(fStreamBase);
  if (!read) return false;
  fDecoder = std::move(dec);
  return true;
}

bool TPxWICReader::Open(const std::string& FileName, int32_t fileType) {
  Close();
  if (fileType != kHDPFileType) return false;
  try {
    fFileStream = std::make_unique<TPxWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const Exception&) {
    return false;
  }
  TStream* s = fFileStream.get();
  const bool ok = Open(*s, fileType);
  if (!ok) fFileStream.reset();
  return ok;
}

void TPxWICReader::Close() {
  fDecoder.reset();
  fFileStream.reset();
  fStream = nullptr;
  fHasFrame = false;
  fFrameW = fFrameH = 0;
}

int32_t TPxWICReader::GetFrameCount() {
  if (!fDecoder) return 0;
  if (fDecoder->FrameCount < 0) {
    TDecodedHeader hd;
    fDecoder->FrameCount = DecodeApart(fDecoder->Data, false, 0, false, hd, nullptr) ? hd.FrameCount : 0;
  }
  return fDecoder->FrameCount;
}

int32_t TPxWICReader::FrameWidth() const { return fHasFrame ? fFrameW : 0; }
int32_t TPxWICReader::FrameHeight() const { return fHasFrame ? fFrameH : 0; }

void TPxWICReader::GetFrame(int32_t frameIndex, TPxBitmap& destBitmap, TIOParamsVals* IOParams,
                            std::atomic<bool>* Aborting) {
  const bool native = IOParams == nullptr || IOParams->IsNativePixelFormat;
  TDecodedHeader hd;
  if (!fDecoder || !fStream || !DecodeApart(fDecoder->Data, true, frameIndex, native, hd, &destBitmap)) {
    destBitmap.FreeImage(true);
    SetAbort(Aborting);
    return;
  }
  fDecoder->FrameCount = hd.FrameCount;
  // A resolution the file claims is taken only when it is a plausible number of dots per inch.
  const auto plausible = [](float v) { return std::isfinite(v) && v > 0 && v <= 1000000; };
  if (plausible(hd.DpiX) && plausible(hd.DpiY)) {
    fDPIX = hd.DpiX;
    fDPIY = hd.DpiY;
  }
  fFrameW = hd.Width;
  fFrameH = hd.Height;
  fHasFrame = true;
  if (hd.ConvertAfter) destBitmap.SetPixelFormat(px24RGB);

  if (IOParams) {
    const int64_t pos = fStream->Position();
    fStream->SetPosition(fStreamBase);
    try {
      PxLoadEXIFFromTIFFStream(*fStream, *IOParams);
    } catch (const Exception&) {
      // A damaged directory costs the metadata, not the picture.
    }
    fStream->SetPosition(pos);
    const int32_t channels = destBitmap.ChannelCount();
    const int32_t bits = destBitmap.BitCount();
    IOParams->SetBitsPerSample(channels > 0 ? bits / channels : bits);
    IOParams->SetSamplesPerPixel(channels);
    IOParams->SetOriginalWidth(hd.Width);
    IOParams->SetOriginalHeight(hd.Height);
    IOParams->SetWidth(destBitmap.Width());
    IOParams->SetHeight(destBitmap.Height());
    IOParams->SetDpiX(static_cast<int32_t>(fDPIX));
    IOParams->SetDpiY(static_cast<int32_t>(fDPIY));
  }
}

std::string TPxWICReader::QueryMetadata(const std::string& query) {
  if (!fDecoder || !fStream) return {};
  // "/ifd/{ushort=N}": a tag of the main directory.
  const std::string head = "/ifd/{ushort=";
  if (query.size() <= head.size() + 1 || query.compare(0, head.size(), head) != 0 || query.back() != '}') return {};
  const std::string digits = query.substr(head.size(), query.size() - head.size() - 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return {};
  const int32_t tag = std::stoi(digits);
  if (tag > 65535) return {};
  const int64_t pos = fStream->Position();
  std::string out;
  try {
    TTIFFEnv env;
    env.Stream = fStream;
    env.StreamBase = fStreamBase;
    env.Intel = true;
    uint8_t head[8] = {};
    fStream->SetPosition(fStreamBase);
    if (fStream->Read(head, 8) == 8 && TIFFLoadIFD(env, PxGetLE32(head + 4))) {
      const int32_t i = TIFFFindTag(tag, env);
      if (i >= 0) {
        const uint16_t type = env.IFD[static_cast<size_t>(i)].DataType;
        if (type == 2)
          TIFFReadString(env, tag, true, out);
        else if (type == 3 || type == 4)
          out = std::to_string(TIFFReadInteger(env, tag, 0));
      }
    }
  } catch (const Exception&) {
    out.clear();
  }
  fStream->SetPosition(pos);
  return out;
}

// ---------------------------------------------------------------- writer

TPxWICWriter::TPxWICWriter() {
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  fDPIX = gs->DefaultDPIX();
  fDPIY = gs->DefaultDPIY();
}

TPxWICWriter::~TPxWICWriter() { Close(); }

bool TPxWICWriter::IsAvailable() const { return true; }

bool TPxWICWriter::Open(TStream& Stream, int32_t fileType) {
  std::unique_ptr<TStream> owned = fFileStream.get() == &Stream ? std::move(fFileStream) : nullptr;
  Close();
  fFileStream = std::move(owned);
  if (fileType != kHDPFileType) return false;
  fStream = &Stream;
  fStreamBase = Stream.Position();
  fOpen = true;
  fFailed = false;
  fFrames = 0;
  return true;
}

bool TPxWICWriter::Open(const std::string& FileName, int32_t fileType) {
  Close();
  if (fileType != kHDPFileType) return false;
  try {
    fFileStream = std::make_unique<TPxWideFileStream>(FileName, fmCreate);
  } catch (const Exception&) {
    return false;
  }
  TStream* s = fFileStream.get();
  return Open(*s, fileType) || (fFileStream.reset(), false);
}

bool TPxWICWriter::Close() {
  const bool ok = !fFailed;
  fOpen = false;
  fFileStream.reset();
  fStream = nullptr;
  return ok;
}

bool TPxWICWriter::PutFrame(TPxBitmap& srcBitmap, TIOParamsVals* IOParams) {
  if (!fOpen || !fStream || fFrames > 0) {
    // An HD Photo file holds one frame here: jxrlib writes no further frames.
    fFailed = true;
    return false;
  }
  if (IOParams) {
    if (IOParams->DpiX() > 0) fDPIX = IOParams->DpiX();
    if (IOParams->DpiY() > 0) fDPIY = IOParams->DpiY();
    fImageQuality = IOParams->HDP_ImageQuality();
    fLossless = IOParams->HDP_Lossless();
  }
  const PKPixelFormatGUID* guid = nullptr;
  COLORFORMAT internal = YUV_444;
  BITDEPTH depth = BD_SHORT;
  int32_t bits = 0;
  switch (srcBitmap.PixelFormat()) {
    case px1g: guid = &GUID_PKPixelFormatBlackWhite; internal = Y_ONLY; bits = 1; break;
    case px8g: guid = &GUID_PKPixelFormat8bppGray; internal = Y_ONLY; bits = 8; break;
    case px16g: guid = &GUID_PKPixelFormat16bppGray; internal = Y_ONLY; bits = 16; break;
    case px24RGB: guid = &GUID_PKPixelFormat24bppBGR; bits = 24; break;
    case pxCMYK: guid = &GUID_PKPixelFormat32bppCMYK; internal = CMYK; bits = 32; break;
    case px48RGB: guid = &GUID_PKPixelFormat48bppRGB; bits = 48; break;
    default: throw EAssertionFailed("Assertion failed (pxwic): no HD Photo frame format for this pixel format");
  }
  const int32_t w = srcBitmap.Width(), h = srcBitmap.Height();
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    fFailed = true;
    return false;
  }

  // The option bag of the imaging component, as jxrlib's parameters. Lossless (or no quality
  // set) is quantiser index 1, which jxrlib decodes bit-exact without overlap filtering.
  CWMIStrCodecParam p{};
  const bool lossless = fLossless || fImageQuality >= 1.0 || (fImageQuality < 0 && fCompressionQuality < 0);
  uint8_t qp = 1;
  if (!lossless) {
    const double quality = fImageQuality >= 0 ? fImageQuality : 1.0 - fCompressionQuality;
    qp = static_cast<uint8_t>(std::clamp(1.0 + (1.0 - std::clamp(quality, 0.0, 1.0)) * 120.0, 1.0, 255.0));
  }
  p.uiDefaultQPIndex = qp;
  p.cfColorFormat = internal;
  if (fUseCodecOptions && internal == YUV_444 && !lossless)
    p.cfColorFormat = fSubsampling == 0 ? Y_ONLY : fSubsampling == 1 ? YUV_420 : fSubsampling == 2 ? YUV_422 : YUV_444;
  p.bdBitDepth = depth;
  p.olOverlap = lossless ? OL_NONE : static_cast<OVERLAP>(std::min<uint8_t>(fOverlap, 2));
  p.bfBitstreamFormat = fFrequencyOrder ? FREQUENCY : SPATIAL;
  p.sbSubband = SB_ALL;
  p.uAlphaMode = 0;
  p.cNumOfSliceMinus1V = std::min<uint32_t>(fVerticalTileSlices, static_cast<uint32_t>((w + 15) / 16 - 1));
  p.cNumOfSliceMinus1H = std::min<uint32_t>(fHorizontalTileSlices, static_cast<uint32_t>((h + 15) / 16 - 1));
  p.bBlackWhite = 0;

  // The rows in jxrlib's byte layout: CMYK back to plain (the bitmap keeps it inverted).
  TPadded buf;
  if (!buf.Make(w, h, bits)) {
    fFailed = true;
    return false;
  }
  const size_t rowBytes = static_cast<size_t>((static_cast<int64_t>(w) * bits + 7) / 8);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = buf.Row(y);
    std::memcpy(out, srcBitmap.ScanLine(y), rowBytes);
    if (srcBitmap.PixelFormat() == pxCMYK)
      for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  }

  PKImageEncode* e = nullptr;
  bool writeFailed = false;
  WMPStream* ws = MakeAdapter(*fStream, fStreamBase, &writeFailed);
  bool ok = ws && PKImageEncode_Create_WMP(&e) == WMP_errSuccess && e;
  if (ok && e->Initialize(e, ws, &p, sizeof p) != WMP_errSuccess) ok = false;
  if (!ok) {
    if (e) {
      e->pStream = nullptr;
      PKImageEncode_Release(&e);
    }
    if (ws) AdapterClose(&ws);
    fFailed = true;
    return false;
  }
  ok = e->SetPixelFormat(e, *guid) == WMP_errSuccess && e->SetSize(e, w, h) == WMP_errSuccess &&
       e->SetResolution(e, static_cast<Float>(fDPIX), static_cast<Float>(fDPIY)) == WMP_errSuccess &&
       e->WritePixels(e, static_cast<U32>(h), buf.Data.data(), buf.Stride) == WMP_errSuccess;
  // Releasing the encoder finishes the container and closes the adapter: a write that fails
  // there (a full disk) fails the frame.
  if (PKImageEncode_Release(&e) != WMP_errSuccess || writeFailed) ok = false;
  ++fFrames;
  if (!ok) fFailed = true;
  return ok;
}

// ---------------------------------------------------------------- format routines

void HDPReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool /*Preview*/,
                   TProgressRec& Progress) {
  PxCodecReport(Progress, 0);
  TPxBitmap scratch;
  TPxBitmap& dest = Bitmap ? *Bitmap : scratch;
  TPxWICReader r;
  if (!r.Open(Stream, kHDPFileType)) {
    PxCodecAbort(Progress);
    return;
  }
  r.GetFrame(std::max(0, IOParams.ImageIndex()), dest, &IOParams, Progress.Aborting);
  IOParams.SetImageCount(r.GetFrameCount());
  r.Close();
  PxCodecReport(Progress, 0);
}

void HDPWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  if (!Bitmap || !WICAvailable()) {
    PxCodecAbort(Progress);
    return;
  }
  PxCodecReport(Progress, 0);
  const int64_t pos = Stream.Position();
  bool ok = false;
  {
    TPxWICWriter w;
    ok = w.Open(Stream, kHDPFileType) && w.PutFrame(*Bitmap, &IOParams);
    ok = w.Close() && ok;
  }
  if (!ok) {
    PxCodecAbort(Progress);
    return;
  }
  Stream.SetPosition(pos);
  if (IOParams.EXIF_HasEXIFData()) {
    // The camera data goes into the written container as into a TIFF page; a failure keeps the
    // picture without it.
    try {
      TIFFInjectEXIF(Stream, Stream, IOParams, 0);
    } catch (const Exception&) {
    }
  }
  Stream.Seek(0, soEnd);
  PxCodecReport(Progress, 0);
}

int32_t HDPGetFrameCount(const std::string& FileName) {
  if (!WICAvailable()) return 0;
  TPxWICReader r;
  if (!r.Open(FileName, kHDPFileType)) return 0;
  return r.GetFrameCount();
}

namespace {
void HDPRead(TStream& S, TPxBitmap* B, TIOParamsVals& P, bool Preview, TProgressRec& R) {
  HDPReadStream(S, B, P, Preview, R);
}
void HDPWrite(TStream& S, TPxBitmap* B, TIOParamsVals& P, TProgressRec& R) { HDPWriteStream(S, B, P, R); }
bool HDPTry(TStream& S, int32_t) { return HDPTryStream(S); }
}  // namespace

void PxRegisterHDPhotoCodec() { PxRegisterCodec(kHDPFileType, HDPRead, HDPWrite, HDPTry); }

void LoadFromFileHDP(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, kHDPFileType); }
void LoadFromStreamHDP(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, kHDPFileType); }
void SaveToFileHDP(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, kHDPFileType); }
void SaveToStreamHDP(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, kHDPFileType); }
