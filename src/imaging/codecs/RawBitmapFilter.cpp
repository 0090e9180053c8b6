/*
 * Copies a picture's samples to or from a bare dump, and tests streams for the two metafile
 * signatures. Reader and writer both turn the pixel format into a TLayout, check the row
 * alignment, then take either an interleaved path (row by row) or a planar one (a whole channel at
 * a time). All reading goes through one TCharSource, so leading bytes, binary rows and text
 * numbers share one buffer; it reads ahead, so the stream may end up past the last sample used.
 * The writer gathers text in a string and sends binary rows straight out.
 */
#include "imaging/codecs/RawBitmapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxLists.h"

namespace {

// SampleText and StoreSample handle skFloat in their default branch, so a new kind needs its own
// case there.
enum TSampleKind { skByte, skWord, skFloat };

// Filled by LayoutOf only; PlaneBits matters only where Planes is above 0.
struct TLayout {
  int32_t Bits = 0;        // bits a pixel
  int32_t Samples = 0;     // samples a row in text form
  TSampleKind Kind = skByte;
  int32_t Planes = 0;      // planes of a planar layout (0: none)
  int32_t PlaneBits = 8;
};

// For px1g a text number is a packed byte of eight pixels, not a pixel: a width of 10 gives (10 +
// 7) / 8 = 2 numbers a row. For px8p the samples are the palette indexes.
bool LayoutOf(TPxBitmap* B, TLayout& L) {
  const int32_t w = B->Width();
  switch (B->PixelFormat()) {
    case px1g: L = {1, (w + 7) / 8, skByte, 0, 8}; return true;
    case px8p:
    case px8g: L = {8, w, skByte, 0, 8}; return true;
    case px16g: L = {16, w, skWord, 0, 16}; return true;
    case px32f: L = {32, w, skFloat, 0, 32}; return true;
    case px24RGB: L = {24, 3 * w, skByte, 3, 8}; return true;
    case pxCMYK: L = {32, 4 * w, skByte, 4, 8}; return true;
    case px48RGB: L = {48, 3 * w, skWord, 3, 16}; return true;
    default: return false;
  }
}

// Characters of a text raster through a small buffer.
class TCharSource {
public:
  explicit TCharSource(TStream& S) : fS(S) {}
  int Get() {
    // The buffer is refilled only when used up. At the end of the data fLen goes back to 0, so
    // later calls come here again and do not read stale bytes.
    if (fAt == fLen) {
      fLen = fS.Read(fBuf, sizeof(fBuf));
      fAt = 0;
      if (fLen <= 0) {
        fLen = 0;
        return -1;
      }
    }
    return fBuf[fAt++];
  }
  // One step back works after any successful Get, since that call left fAt at 1 or more; a second
  // step might not.
  void Unget() {
    if (fAt > 0) --fAt;
  }
  // Skips by reading, because the stream itself already stands beyond the buffered bytes. It stops
  // at the end of the data.
  void Skip(int64_t N) {
    while (N-- > 0 && Get() >= 0) {
    }
  }
  // The next number: decimal digits, or upper-case hexadecimal ones; 0 when the text ran out.
  uint64_t Number(bool Hex) {
    // Anything that is not a digit separates numbers. In hexadecimal mode that includes lower-case
    // letters, so "1a" yields 1.
    auto isDigit = [&](int c) { return (c >= '0' && c <= '9') || (Hex && c >= 'A' && c <= 'F'); };
    int c;
    do {
      c = Get();
      if (c < 0) return 0;
    } while (!isDigit(c));
    uint64_t v = 0;
    int n = 0;
    // After 34 digits the number ends, and the digits that follow start the next one.
    while (c >= 0 && isDigit(c) && n < 34) {
      const int d = c <= '9' ? c - '0' : c - 'A' + 10;
      // Once v reaches 2^56, further digits are consumed but not added. The largest step is
      // therefore below 2^56 * 16 = 2^60, which cannot overflow.
      if (v < (uint64_t{1} << 56)) v = v * (Hex ? 16 : 10) + static_cast<uint64_t>(d);
      ++n;
      c = Get();
    }
    // Matters when the 34-digit limit ended the loop: c is then possibly a digit that belongs to
    // the next number.
    if (c >= 0) Unget();
    return v;
  }

private:
  TStream& fS;
  uint8_t fBuf[8192];
  int32_t fAt = 0, fLen = 0;
};

bool AlignmentOk(int32_t A) { return A >= 8 && A % 8 == 0 && A <= 1024; }

// Exchanges the first and third sample of each pixel and keeps the byte order inside 16-bit
// samples. Applied twice, it restores the row.
void SwapRedBlue(uint8_t* Row, int32_t W, bool Wide) {
  for (int32_t x = 0; x < W; ++x) {
    if (Wide) {
      uint8_t* p = Row + 6 * x;
      std::swap(p[0], p[4]);
      std::swap(p[1], p[5]);
    } else {
      std::swap(Row[3 * x], Row[3 * x + 2]);
    }
  }
}

// Hexadecimal numbers have at least four digits for bytes too, so 255 becomes 00FF. Each number
// ends its own line.
std::string SampleText(const uint8_t* Row, int32_t i, TSampleKind K, bool Hex) {
  char buf[64];
  switch (K) {
    case skByte:
      std::snprintf(buf, sizeof buf, Hex ? "%04X\n" : "%u\n", static_cast<unsigned>(Row[i]));
      break;
    case skWord: {
      uint16_t v;
      std::memcpy(&v, Row + 2 * i, 2);
      std::snprintf(buf, sizeof buf, Hex ? "%04X\n" : "%u\n", static_cast<unsigned>(v));
      break;
    }
    default: {
      float f;
      std::memcpy(&f, Row + 4 * i, 4);
      std::snprintf(buf, sizeof buf, "%.9g\n", static_cast<double>(f));  // "C" locale: "." separator
      break;
    }
  }
  return buf;
}

// Values too large for the sample keep their low bits: 300 stored as a byte becomes 300 - 256 =
// 44.
void StoreSample(uint8_t* Row, int32_t i, TSampleKind K, uint64_t V) {
  switch (K) {
    case skByte: Row[i] = static_cast<uint8_t>(V); break;
    case skWord: {
      const uint16_t w = static_cast<uint16_t>(V);
      std::memcpy(Row + 2 * i, &w, 2);
      break;
    }
    default: {
      const float f = static_cast<float>(V);
      std::memcpy(Row + 4 * i, &f, 4);
      break;
    }
  }
}

}  // namespace

void BMPRAWReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  TLayout L;
  // Returns without setting the abort flag, whereas the writer aborts in the same cases.
  if (!Bitmap || Bitmap->IsEmpty() || !LayoutOf(Bitmap, L)) return;
  const int32_t align = Params.BMPRAW_RowAlign();
  if (!AlignmentOk(align)) {
    PxCodecAbort(Progress);
    return;
  }
  const TIOBMPRAWDataFormat df = Params.BMPRAW_DataFormat();
  // Raised before the source is created, so nothing has been read from the stream yet.
  if (df == dfTextHex && L.Kind == skFloat) throw Exception("Format unsupported");
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const int64_t rowLen = Bitmap->Rowlen();
  TCharSource src(Stream);
  src.Skip(std::max(0, Params.BMPRAW_HeaderSize()));
  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  // Formats with Planes 0 (grey, palette, 1-bit, float) are read as interleaved even when planar
  // is asked for.
  const bool planar = Params.BMPRAW_Planes() == plPlanar && L.Planes > 0;
  const bool text = df != dfBinary;
  const bool hex = df == dfTextHex;
  // Stops at the end of the data and leaves the remaining bytes of Out as they were.
  auto readBytes = [&](uint8_t* Out, int64_t N) {
    for (int64_t i = 0; i < N; ++i) {
      const int c = src.Get();
      if (c < 0) return;
      Out[i] = static_cast<uint8_t>(c);
    }
  };
  if (!planar) {
    // R is the row's length in the file, rowLen its length in memory. The smaller one is copied,
    // and what the file has beyond rowLen is skipped so that the next row starts in the right
    // place.
    const int64_t R = PxBitmapRowLen(w, L.Bits, align);
    const int64_t take = std::min(R, rowLen);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
      // Text rows are their numbers: whatever lies between them, padding bytes included, is
      // stepped over by the number scan, so no bytes are counted off (counted, they would eat
      // the first digits of the next row wherever the writer put no padding).
      if (text) {
        for (int32_t i = 0; i < L.Samples; ++i) StoreSample(row, i, L.Kind, src.Number(hex));
      } else {
        readBytes(row, take);
        if (R > rowLen) src.Skip(R - rowLen);
      }
      if (Params.BMPRAW_ChannelOrder() == coRGB && (L.Bits == 24 || L.Bits == 48)) SwapRedBlue(row, w, L.Bits == 48);
      PxCodecReportRows(Progress, y, last);
    }
    return;
  }
  // One plane a channel, each row of a plane aligned on its own.
  const int32_t sb = L.PlaneBits / 8;
  const int64_t R = PxBitmapRowLen(w, L.PlaneBits, align);
  const int64_t take = std::min<int64_t>(R, int64_t{w} * sb);
  std::vector<uint8_t> plane(static_cast<size_t>(std::max<int64_t>(take, 1)));
  PxCodecReport(Progress, 0);
  for (int32_t p = 0; p < L.Planes; ++p) {
    for (int32_t y = 0; y < h; ++y) {
      std::fill(plane.begin(), plane.end(), 0);
      uint8_t* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
      // Keep what the stream does not deliver.
      for (int32_t x = 0; x < w; ++x) std::memcpy(&plane[static_cast<size_t>(x) * sb], row + (static_cast<size_t>(x) * L.Planes + p) * sb, static_cast<size_t>(sb));
      if (text) {
        for (int32_t x = 0; x < w; ++x) StoreSample(plane.data(), x, L.Kind, src.Number(hex));
      } else {
        readBytes(plane.data(), take);
        if (R > take) src.Skip(R - take);
      }
      // Sample p of pixel x lies at (x * Planes + p) * sb: for px48RGB, pixel 2 and plane 1, that
      // is (2 * 3 + 1) * 2 = 14.
      for (int32_t x = 0; x < w; ++x)
        std::memcpy(row + (static_cast<size_t>(x) * L.Planes + p) * sb, &plane[static_cast<size_t>(x) * sb], static_cast<size_t>(sb));
    }
    PxCodecReport(Progress, (p + 1) * 100 / L.Planes);
  }
  // Planes are stored in file order, so a pixel is complete only after the last one; swapping
  // earlier would mix channels still to be filled.
  if (Params.BMPRAW_ChannelOrder() == coRGB && (L.Bits == 24 || L.Bits == 48))
    for (int32_t y = 0; y < h; ++y) SwapRedBlue(static_cast<uint8_t*>(Bitmap->ScanLine(y)), w, L.Bits == 48);
}

void BMPRAWWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  TLayout L;
  if (!Bitmap || Bitmap->IsEmpty() || !LayoutOf(Bitmap, L)) {
    PxCodecAbort(Progress);  // nothing this writer can store
    return;
  }
  const int32_t align = Params.BMPRAW_RowAlign();
  if (!AlignmentOk(align)) {
    PxCodecAbort(Progress);
    return;
  }
  const TIOBMPRAWDataFormat df = Params.BMPRAW_DataFormat();
  const bool text = df != dfBinary, hex = df == dfTextHex;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const int64_t rowLen = Bitmap->Rowlen();
  const bool planar = Params.BMPRAW_Planes() == plPlanar && L.Planes > 0;
  const bool swap = Params.BMPRAW_ChannelOrder() == coRGB && (L.Bits == 24 || L.Bits == 48);
  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  std::string buf;
  std::vector<uint8_t> row, zeros;
  // Sends the gathered text and empties the buffer, so it can be called at any time, also with
  // nothing pending.
  auto flush = [&]() {
    if (!buf.empty()) PxCodecWrite(Stream, Progress, buf.data(), static_cast<int64_t>(buf.size()));
    buf.clear();
  };
  // The bytes stepped over at a binary row's end are written as zeros, so the file has its full
  // length; text rows are their numbers alone (no NUL bytes in a text file).
  auto pad = [&](int64_t N) {
    if (N <= 0) return;
    zeros.assign(static_cast<size_t>(N), 0);
    flush();
    PxCodecWrite(Stream, Progress, zeros.data(), N);
  };
  if (!planar) {
    const int64_t R = PxBitmapRowLen(w, L.Bits, align);
    const int64_t put = std::min(R, rowLen);
    // The abort flag is tested before each row here, but only before each plane in the planar
    // path.
    for (int32_t y = 0; y < h && !PxCodecAborted(Progress); ++y) {
      const uint8_t* src = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
      row.assign(src, src + rowLen);  // a copy: the picture itself is never turned around
      if (swap) SwapRedBlue(row.data(), w, L.Bits == 48);
      if (text) {
        for (int32_t i = 0; i < L.Samples; ++i) buf += SampleText(row.data(), i, L.Kind, hex);
        // Tested after a whole row, so the buffer can exceed 65536 characters by up to a row's
        // text.
        if (buf.size() > 65536) flush();
      } else {
        PxCodecWrite(Stream, Progress, row.data(), put);
        if (R > rowLen) pad(R - rowLen);
      }
      PxCodecReportRows(Progress, y, last);
    }
    flush();
    return;
  }
  const int32_t sb = L.PlaneBits / 8;
  const int64_t R = PxBitmapRowLen(w, L.PlaneBits, align);
  // plane holds w * sb bytes, so no more than that is taken from it; pad supplies the rest of R.
  const int64_t put = std::min<int64_t>(R, int64_t{w} * sb);
  std::vector<uint8_t> plane(static_cast<size_t>(w) * sb);
  PxCodecReport(Progress, 0);
  for (int32_t p = 0; p < L.Planes && !PxCodecAborted(Progress); ++p) {
    // Red, green, blue for coRGB: the pixel's bytes 2, 1, 0.
    const int32_t ch = swap ? L.Planes - 1 - p : p;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        std::memcpy(&plane[static_cast<size_t>(x) * sb], src + (static_cast<size_t>(x) * L.Planes + ch) * sb, static_cast<size_t>(sb));
      if (text) {
        for (int32_t x = 0; x < w; ++x) buf += SampleText(plane.data(), x, L.Kind, hex);
        if (buf.size() > 65536) flush();
      } else {
        PxCodecWrite(Stream, Progress, plane.data(), put);
        if (R > put) pad(R - put);
      }
    }
    flush();
    // Integer percentages: three planes report 33, 66 and 100.
    PxCodecReport(Progress, (p + 1) * 100 / L.Planes);
  }
}

// ---------------------------------------------------------------- metafiles

namespace {

// Pos is absolute, and a short read counts as failure.
bool ReadAtStart(TStream& S, int64_t Pos, uint8_t* Buf, int32_t N) {
  return S.Seek(Pos, soBeginning) == Pos && S.Read(Buf, N) == N;
}

}  // namespace

bool EMFTryStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  bool ok = false;
  try {
    uint8_t b[108];
    // All 108 bytes must be there, although only offsets 0 and 40 are compared.
    ok = ReadAtStart(Stream, pos, b, 108) && PxGetLE32(b) == 1 && PxGetLE32(b + 40) == 0x464D4520u;
    // Runs after a failed test too, since ReadAtStart has moved the position by then.
    Stream.Seek(pos, soBeginning);
  } catch (...) {
    ok = false;
  }
  return ok;
}

bool WMFTryStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  bool ok = false;
  try {
    uint8_t b[20], h[18];
    if (ReadAtStart(Stream, pos, b, 20)) {
      // The standard header is read afresh at its own place, so a file with the placeable header
      // needs at least 22 + 18 = 40 bytes, a plain one the 20 read first.
      const int64_t at = pos + (PxGetLE32(b) == 0x9AC6CDD7u ? 22 : 0);
      ok = ReadAtStart(Stream, at, h, 18) && PxGetLE16(h) == 1 && PxGetLE16(h + 2) == 9 && PxGetLE16(h + 16) == 0;
    }
    Stream.Seek(pos, soBeginning);
  } catch (...) {
    ok = false;
  }
  return ok;
}
