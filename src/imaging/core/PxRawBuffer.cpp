// The raw picture container "TPXBITMAPRAW": a whole image in one block of little-endian fields,
// kept in a buffer or written to a stream (the clipboard's own format).

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxBitmapRows.h"

namespace {
// Saves and loads a picture through two small field codecs that each wrap either a memory block or
// a stream, so the picture code is written once and the order of its calls is the layout. That
// order is signature, one number, palette, 55 bytes of fixed fields, rows, alpha flag and, with an
// alpha channel, its rows and its Full flag; saving, loading and the size calculation have to
// agree on it. Loading checks the header and the lengths behind it before it touches the
// container, then allocates and copies row by row. A foreign signature gives false, while damaged
// or short data raises.
constexpr char kSignature[12] = {'T', 'P', 'X', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
// 4 + 4 + 1 + 1 + 4 + 8 + 8 + 16 + 1 + 4 + 4 = 55. A field added to the header changes this sum
// and the 76 in CalcRAWSize as well.
constexpr int64_t kHeaderAfterPalette = 55;  // width .. BitAlignment
// Also keeps the row arithmetic inside 64 bits: 2^24 pixels of 6 bytes by 2^24 rows make 6 * 2^48
// bytes.
constexpr int32_t kMaxSide = 1 << 24;        // a side larger than this is not a picture of ours
constexpr int32_t kMaxPalette = 256;

// Little-endian fields into a buffer or a stream.
class TRawWriter {
public:
  // A non-null buffer wins over the stream. Its size is not known here, so the caller has to
  // provide at least CalcRAWSize() bytes.
  TRawWriter(uint8_t* Buffer, TStream* Stream) : fBuf(Buffer), fStream(Stream) {}
  void Bytes(const void* p, int64_t n) {
    if (n <= 0) return;
    if (fBuf != nullptr) {
      std::memcpy(fBuf, p, static_cast<size_t>(n));
      fBuf += n;
    } else {
      fStream->WriteBuffer(p, n);
    }
  }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void I32(int32_t v) {
    // Unsigned shifts give the same bytes on every machine, for negative values too: -2 becomes FE
    // FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 24)};
    Bytes(b, 4);
  }
  void F64(double v) {
    uint64_t u;
    // The bit pattern is copied, not converted, so the value comes back exactly as it was.
    std::memcpy(&u, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
    Bytes(b, 8);
  }

private:
  uint8_t* fBuf;
  TStream* fStream;
};

// Little-endian fields from a buffer of known length or from a stream; running short raises
// EReadError (the stream's own read error for a stream).
class TRawReader {
public:
  TRawReader(const uint8_t* Buffer, int64_t Size, TStream* Stream) : fBuf(Buffer), fSize(Size), fStream(Stream) {}
  // Bytes left to read (for a stream: up to its end).
  int64_t Remaining() {
    if (fBuf != nullptr) return fSize - fPos;
    // A position behind the end counts as nothing left, not as a negative length.
    return std::max<int64_t>(fStream->Size() - fStream->Position(), 0);
  }
  void Bytes(void* p, int64_t n) {
    if (n <= 0) return;
    if (fBuf != nullptr) {
      // Compared as a difference, so that a large n cannot overflow a sum with fPos.
      if (n > fSize - fPos) throw EReadError("TPXBITMAPRAW: the data ends before the picture does");
      std::memcpy(p, fBuf + fPos, static_cast<size_t>(n));
      fPos += n;
    } else {
      fStream->ReadBuffer(p, n);
    }
  }
  // The byte n bytes ahead, without reading past it; -1 when there is none.
  int32_t PeekByte(int64_t n) {
    if (n < 0 || n >= Remaining()) return -1;
    uint8_t b = 0;
    if (fBuf != nullptr) return fBuf[fPos + n];
    // A stream has to move to look ahead, so its position is put back afterwards; the next read
    // then continues as if nothing had happened.
    const int64_t here = fStream->Position();
    fStream->Seek(n, soCurrent);
    const bool ok = fStream->Read(&b, 1) == 1;
    fStream->SetPosition(here);
    return ok ? b : -1;
  }
  uint8_t U8() {
    uint8_t v;
    Bytes(&v, 1);
    return v;
  }
  int32_t I32() {
    uint8_t b[4];
    Bytes(b, 4);
    // Each byte is widened before its shift: a top byte of 128 or more would not fit a signed int
    // after << 24.
    return static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24));
  }
  double F64() {
    uint8_t b[8];
    Bytes(b, 8);
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t{b[i]} << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }

private:
  const uint8_t* fBuf;
  int64_t fSize;
  int64_t fPos = 0;
  TStream* fStream;
};

[[noreturn]] void Refuse(const std::string& Why) { throw EReadError("TPXBITMAPRAW: " + Why); }

int64_t AlphaRowLen(int32_t Width) { return PxRowLen64(Width, 8, 32); }
}  // namespace

// 76 is 12 for the signature, 4 + 4 for the two numbers, 55 for the header and 1 for the alpha
// flag. Ten rows of 32 bytes without palette or alpha give 320 + 76 = 396. An alpha channel adds
// its rows and one byte for its Full flag.
int64_t TPxBitmap::CalcRAWSize() {
  int64_t n = 3 * int64_t{PaletteLength()} + Rowlen() * Height() + 76;
  if (fAlphaChannel) n += fAlphaChannel->Rowlen() * fAlphaChannel->Height() + 1;
  return n;
}

void TPxBitmap::SaveRAWToBufferOrStream(void* Buffer, TStream* Stream, bool StreamHasSize) {
  if (Buffer == nullptr && Stream == nullptr) return;
  TRawWriter w(static_cast<uint8_t*>(Buffer), Buffer != nullptr ? nullptr : Stream);
  w.Bytes(kSignature, 12);
  // The loader accepts any number here that is not negative.
  w.I32(0);
  w.I32(PaletteLength());
  for (const TRGB& c : fRGBPalette) {
    const uint8_t e[3] = {c.b, c.g, c.r};
    w.Bytes(e, 3);
  }
  const int32_t h = Height();
  const int64_t R = Rowlen();
  w.I32(Width());
  w.I32(h);
  w.U8(static_cast<uint8_t>(PixelFormat()));
  w.U8(fFull ? 1 : 0);
  w.I32(fPaletteUsed);
  w.F64(fBlackValue);
  w.F64(fWhiteValue);
  for (int32_t o : fChannelOffset) w.I32(o);
  w.U8(fEnableChannelOffset ? 1 : 0);
  w.I32(fContrast);
  w.I32(fBitAlignment);
  const bool useStream = Buffer == nullptr;
  if (useStream && StreamHasSize) {
    try {
      const int64_t need = Stream->Position() + R * h;
      if (Stream->Size() < need) Stream->SetSize(need);
    } catch (const std::exception&) {
      // Only a hint to the stream: the writes below grow it anyway.
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    const void* p = GetScanLine(y);
    if (p == nullptr) {
      // A row that cannot be had is written as zeros, so that everything behind it stays where the
      // loader looks for it.
      const std::vector<uint8_t> zero(static_cast<size_t>(R), 0);
      w.Bytes(zero.data(), R);
    } else {
      w.Bytes(p, R);
    }
  }
  CloseWorkingWindow();
  w.U8(fAlphaChannel ? 1 : 0);
  if (!fAlphaChannel) return;
  TPxBitmap* a = fAlphaChannel.get();
  const int64_t AR = a->Rowlen();
  if (useStream && StreamHasSize) {
    const int64_t need = Stream->Position() + AR * a->Height();
    if (Stream->Size() < need) Stream->SetSize(need);
  }
  for (int32_t y = 0; y < a->Height(); ++y) {
    const void* p = a->GetScanLine(y);
    if (p == nullptr) {
      const std::vector<uint8_t> zero(static_cast<size_t>(AR), 0);
      w.Bytes(zero.data(), AR);
    } else {
      w.Bytes(p, AR);
    }
  }
  a->CloseWorkingWindow();
  w.U8(a->Full() ? 1 : 0);
}

// Returns false without input, for a foreign signature or for a negative number after it; the
// later failures raise EReadError. The container is untouched until the last length check has
// passed, whereas a failure after that leaves it changed or emptied.
bool TPxBitmap::LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, TStream* Stream) {
  if (Buffer == nullptr && Stream == nullptr) return false;
  TRawReader r(static_cast<const uint8_t*>(Buffer), Buffer != nullptr ? std::max<int64_t>(BufferSize, 0) : 0,
               Buffer != nullptr ? nullptr : Stream);
  char sig[12];
  r.Bytes(sig, 12);
  if (std::memcmp(sig, kSignature, 12) != 0) return false;
  if (r.I32() < 0) return false;

  // The whole header first, checked against the data that follows, before anything changes.
  const int32_t P = r.I32();
  if (P < 0 || P > kMaxPalette) Refuse("palette of " + std::to_string(P) + " entries");
  if (3 * int64_t{P} + kHeaderAfterPalette > r.Remaining()) Refuse("the data ends inside the header");
  std::vector<TRGB> pal(static_cast<size_t>(P));
  for (TRGB& c : pal) {
    uint8_t e[3];
    r.Bytes(e, 3);
    c = TRGB{e[0], e[1], e[2]};
  }
  const int32_t width = r.I32(), height = r.I32();
  const uint8_t format = r.U8();
  const bool full = r.U8() != 0;
  const int32_t paletteUsed = r.I32();
  const double black = r.F64(), white = r.F64();
  int32_t offsets[4];
  for (int32_t& o : offsets) o = r.I32();
  const bool enableOffsets = r.U8() != 0;
  const int32_t contrast = r.I32();
  const int32_t alignment = r.I32();
  if (format == pxnull || format >= kPxPixelFormatCount) Refuse("unknown pixel format " + std::to_string(format));
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    Refuse("picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  if (alignment < 8 || alignment > 256 || alignment % 8 != 0) Refuse("row alignment of " + std::to_string(alignment) + " bits");
  const auto pf = static_cast<TPxPixelFormat>(format);
  const int64_t R = PxRowLen64(width, PxPixelFormatBits(pf), alignment);
  const int64_t rows = R * height;
  // The extra byte is the alpha flag, which follows the rows even when there is no alpha channel.
  if (rows + 1 > r.Remaining()) Refuse("the data ends before the picture's rows do");
  // The flag lies behind the rows, so it is only peeked at: the reader stays at the first row
  // while the alpha length is still being checked.
  const int32_t alphaFlag = r.PeekByte(rows);
  if (alphaFlag != 0 && alphaFlag != 1) Refuse("bad alpha channel flag");
  const int64_t AR = AlphaRowLen(width);
  if (alphaFlag == 1 && rows + 1 + AR * height + 1 > r.Remaining()) Refuse("the data ends before the alpha channel does");

  // A virtual picture takes its pixels from an event or a provider; both are detached so that the
  // loaded rows are what it shows.
  if (IsVirtual()) {
    SetOnRenderVirtualPixel(nullptr);
    SetVirtualBitmapProvider(nullptr);
  }
  SetBitAlignment(alignment);
  fFullReallocate = true;
  // The rows are copied R bytes at a time, so a container that settles on another row length
  // cannot take them.
  if (!Allocate(width, height, pf) || Rowlen() != R) {
    FreeImage(true);
    Refuse("no room for a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  fRGBPalette = std::move(pal);
  if (fLocation == pxTBitmap) UpdateTBitmapPalette();
  fFull = full;
  fPaletteUsed = paletteUsed;
  fBlackValue = black;
  fWhiteValue = white;
  std::copy(std::begin(offsets), std::end(offsets), std::begin(fChannelOffset));
  fEnableChannelOffset = enableOffsets;
  fContrast = contrast;
  const TPxDataAccess saved = Access();
  SetAccess(pxdRead | pxdWrite);
  std::vector<uint8_t> row(static_cast<size_t>(R));
  for (int32_t y = 0; y < height; ++y) {
    // Read into a buffer of its own first: a row without storage still uses up its bytes and the
    // next one starts in the right place.
    r.Bytes(row.data(), R);
    void* d = GetScanLine(y);
    if (d != nullptr) std::memcpy(d, row.data(), row.size());
  }
  CloseWorkingWindow();
  SetAccess(saved);
  if (r.U8() == 1) {
    TPxBitmap* a = AlphaChannel();
    if (a == nullptr || a->Rowlen() != AR) Refuse("no room for the alpha channel");
    std::vector<uint8_t> arow(static_cast<size_t>(AR));
    for (int32_t y = 0; y < height; ++y) {
      r.Bytes(arow.data(), AR);
      void* d = a->GetScanLine(y);
      if (d != nullptr) std::memcpy(d, arow.data(), arow.size());
    }
    a->CloseWorkingWindow();
    a->SetFull(r.U8() != 0);
  } else {
    // A picture stored without alpha must not keep the channel of the picture it replaces.
    fAlphaChannel.reset();
  }
  return true;
}
