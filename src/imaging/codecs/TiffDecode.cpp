// Strips and tiles of one TIFF page into the rows of its bitmap: decompression row by row,
// the horizontal predictor, small samples expanded, and each row converted from the page's
// photometric interpretation into the bitmap's pixel format. Every read stays inside the block's
// bytes; rows the data do not reach stay empty.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/TifCCITT.h"
#include "imaging/codecs/TifLZW.h"
#include "imaging/codecs/TiffInternal.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/io/PxJpegTransform.h"

namespace {

constexpr int32_t kMaxPlanes = 10;


// The bytes of one decoded row (n), for chunky or planar data.
int64_t RowSize(const TTIFFVars& V, int32_t Width, bool Planar) {
  if (V.PhotometricInterpretation == 6 && V.SamplesPerPixel == 3 && V.BitsPerSample == 8 && V.YCbCrSubSampling[0] == 2 &&
      V.YCbCrSubSampling[1] == 1 && !Planar)
    return 2LL * Width;
  const int64_t samples = Planar ? 1 : V.SamplesPerPixel;
  return (samples * Width * V.BitsPerSample + 7) / 8;
}

// What one block (strip, tile, or one plane's strip) needs while its rows are decoded.
struct TBlock {
  const TTIFFVars* V = nullptr;
  const uint8_t* In = nullptr;
  // Uncompressed rows are read from Src at SrcAt on (In then unused), each straight into Row.
  TStream* Src = nullptr;
  int64_t SrcAt = 0;
  int64_t SrcNext = -1;  // where the stream stands after the last row read (-1: unknown)
  int64_t InLen = 0;
  int64_t Used = 0;
  int64_t N = 0;  // row size
  int32_t Width = 0;
  std::vector<uint8_t> Row;
  std::vector<uint8_t> Expanded;
  void* LZW = nullptr;
  std::vector<uint8_t> Inflated;
  int64_t InflatedLen = 0;
  bool InflateDone = false;
  bool InflateFailed = false;  // the deflate data are in error or end before the block's rows
  int64_t CCITTBit = 0;
  bool Damaged = false;  // the coded data failed (a code no table holds, an error of the coding) or ended before the row
  std::vector<uint8_t> RefRow;
  std::vector<int32_t> RefChanges;  // the reference row's changing elements as coded
  std::vector<uint8_t> Scratch, Converted;  // predictor and sample conversion work rows

  TBlock(const TTIFFVars& Vars, const uint8_t* Input, int64_t Length, int64_t RowBytes, int32_t W)
      : V(&Vars), In(Input), InLen(std::max<int64_t>(Length, 0)), N(RowBytes), Width(W) {
    const int64_t cap = std::max<int64_t>({N, (W + 7) / 8, 2 * N, static_cast<int64_t>(W) * std::max(Vars.SamplesPerPixel, 1) * 2}) + 16;
    Row.assign(static_cast<size_t>(cap), 0);
    Expanded.assign(static_cast<size_t>(cap), 0);
    RefRow.assign(static_cast<size_t>((W + 31) / 32) * 4, 0xFF);
  }
  ~TBlock() {
    if (LZW && V->LZWDecompFunc) V->LZWDecompFunc(nullptr, 0, 0, LZW, V->FillOrder);
  }
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

  bool InputEnded() const {
    const int32_t c = V->Compression;
    if (c == 3 || c == 4) return (CCITTBit >> 3) >= InLen;
    if (c == 1 || c == 2 || c == 32773) return Used >= InLen;
    return false;
  }
};

void Inflate(TBlock& B, int64_t Rows) {
  B.InflateDone = true;
  const int64_t want = Rows * B.N;
  B.Inflated.assign(static_cast<size_t>(want), 0);
  // The fill order reverses the bits of the compressed bytes.
  std::vector<uint8_t> reversed;
  const uint8_t* in = B.In;
  if (B.V->FillOrder == 2) {
    reversed.resize(static_cast<size_t>(B.InLen));
    for (int64_t i = 0; i < B.InLen; ++i) reversed[static_cast<size_t>(i)] = PxReversedBits[B.In[i]];
    in = reversed.data();
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return;
  int64_t inPos = 0, outPos = 0;
  for (;;) {
    const int64_t inChunk = std::min<int64_t>(B.InLen - inPos, 1 << 30);
    const int64_t outChunk = std::min<int64_t>(want - outPos, 1 << 30);
    if (outChunk <= 0) break;
    z.next_in = const_cast<Bytef*>(in + inPos);
    z.avail_in = static_cast<uInt>(inChunk);
    z.next_out = B.Inflated.data() + outPos;
    z.avail_out = static_cast<uInt>(outChunk);
    const int rc = inflate(&z, Z_NO_FLUSH);
    inPos += inChunk - z.avail_in;
    outPos += outChunk - z.avail_out;
    if (rc != Z_OK || (inChunk == 0 && z.avail_out == outChunk)) {
      B.InflateFailed = rc != Z_STREAM_END;
      break;
    }
  }
  inflateEnd(&z);
  B.InflatedLen = outPos;
  if (outPos < want) B.InflateFailed = true;
}

// Decodes row R of the block into B.Row; returns the row's bytes (which may lie in the input),
// or nullptr when the row cannot be produced.
const uint8_t* DecodeRow(TBlock& B, int32_t R, int64_t BlockRows) {
  const TTIFFVars& v = *B.V;
  uint8_t* row = B.Row.data();
  const int64_t n = B.N;
  switch (v.Compression) {
    case 1: {
      int64_t avail = std::clamp<int64_t>(B.InLen - B.Used, 0, n);
      if (B.Src) {
        if (avail > 0) {
          // Rows follow each other: the stream is moved only for the first.
          if (B.SrcNext != B.SrcAt + B.Used) B.Src->SetPosition(B.SrcAt + B.Used);
          avail = std::max(B.Src->Read(row, static_cast<int32_t>(avail)), 0);
          B.SrcNext = B.SrcAt + B.Used + avail;
        }
      } else {
        const uint8_t* src = B.In + std::min(B.Used, B.InLen);
        if (avail == n && v.BitsPerSample >= 8 && v.FillOrder != 2) {
          B.Used += n;
          return src;
        }
        if (avail > 0) std::memcpy(row, src, static_cast<size_t>(avail));
      }
      B.Used += n;
      // A missing strip (no bytes at all) reads as an empty row.
      std::memset(row + avail, 0, static_cast<size_t>(n - avail));
      // The fill order reverses the bits of every byte, whatever the sample size (as libtiff,
      // ImageMagick and Pillow read it).
      if (v.FillOrder == 2)
        for (int64_t i = 0; i < n; ++i) row[i] = PxReversedBits[row[i]];
      break;
    }
    case 2: {
      const int64_t left = std::max<int64_t>(B.InLen - B.Used, 0);
      B.Used += CCITTDecodeMHRow(row, B.In + std::min(B.Used, B.InLen), static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX)),
                                 v.FillOrder, B.Width, &B.Damaged);
      break;
    }
    case 3:
    case 4: {
      const auto len = static_cast<int32_t>(std::min<int64_t>(B.InLen, INT32_MAX));
      if (v.Compression == 3 && !(v.T4Options & 1))
        B.CCITTBit = CCITTDecode1DRow(row, B.In, len, v.FillOrder, B.CCITTBit, B.Width, &B.Damaged);
      else
        B.CCITTBit = CCITTDecode2DRow(row, B.In, len, v.Compression == 3 || (v.T4Options & 4), v.FillOrder, B.CCITTBit,
                                      B.RefRow.data(), B.Width, &B.Damaged, &B.RefChanges);
      break;
    }
    case 5: {
      if (!v.LZWDecompFunc) return nullptr;
      const uint8_t* p = v.LZWDecompFunc(B.In, static_cast<int32_t>(std::min<int64_t>(B.InLen, INT32_MAX)),
                                         static_cast<int32_t>(n), B.LZW, v.FillOrder);
      if (p && v.LZWDecompFunc == TIFFLZWDecompress && TIFFLZWLastRowCut(B.LZW)) B.Damaged = true;
      // The decoder's own row: read, never written (its strings are read from it).
      return p;
    }
    case 8:
    case 32946: {
      if (!B.InflateDone) Inflate(B, BlockRows);
      const int64_t at = R * n;
      const int64_t avail = std::clamp<int64_t>(B.InflatedLen - at, 0, n);
      if (avail > 0) std::memcpy(row, B.Inflated.data() + at, static_cast<size_t>(avail));
      std::memset(row + avail, 0, static_cast<size_t>(n - avail));
      // A row the data failed in, or never reached.
      if (B.InflateFailed && at + n > B.InflatedLen) B.Damaged = true;
      break;
    }
    case 32773: {
      int64_t o = 0;
      auto next = [&](uint8_t& b) {
        if (B.Used >= B.InLen) return false;
        b = B.In[B.Used++];
        if (v.FillOrder == 2) b = PxReversedBits[b];
        return true;
      };
      while (o < n) {
        uint8_t hb;
        if (!next(hb)) break;
        const auto h = static_cast<int8_t>(hb);
        if (h >= 0) {
          for (int32_t k = 0; k <= h; ++k) {
            uint8_t b;
            if (!next(b)) break;
            if (o < n) row[o++] = b;  // the surplus past the row is dropped
          }
        } else if (h != -128) {
          uint8_t b;
          if (!next(b)) break;
          for (int32_t k = 0; k < 1 - h && o < n; ++k) row[o++] = b;
        }
      }
      std::memset(row + o, 0, static_cast<size_t>(n - o));
      if (o < n) B.Damaged = true;  // the runs end before the row does
      break;
    }
    default: std::memset(row, 0, static_cast<size_t>(n)); break;
  }
  return row;
}

// Samples of fewer than 8 bits become one byte each; grey levels are spread over 0..255.
const uint8_t* ExpandSamples(TBlock& B, const uint8_t* Src, int64_t Samples) {
  const TTIFFVars& v = *B.V;
  const int32_t bps = v.BitsPerSample;
  const bool fax = v.Compression >= 2 && v.Compression <= 4;
  uint8_t* out = B.Expanded.data();
  if (bps == 4) {
    for (int64_t i = 0; i < B.N && 2 * i + 1 < static_cast<int64_t>(B.Expanded.size()); ++i) {
      out[2 * i] = Src[i] >> 4;
      out[2 * i + 1] = Src[i] & 15;
    }
  } else if ((bps == 2 || bps == 3 || bps == 5 || bps == 6 || bps == 7) && !fax) {
    for (int64_t i = 0; i < Samples; ++i) {
      const int64_t bit = i * bps;
      uint32_t val = 0;
      for (int32_t k = 0; k < bps; ++k) {
        const int64_t b = bit + k;
        val = (val << 1) | ((Src[b >> 3] >> (7 - (b & 7))) & 1);
      }
      out[i] = static_cast<uint8_t>(val);
    }
  } else {
    return Src;
  }
  if (v.PhotometricInterpretation <= 1) {
    const int32_t mul = bps == 4 ? 17 : bps == 2 ? 85 : bps == 7 ? 2 : 1;
    if (mul > 1)
      for (int64_t i = 0; i < Samples; ++i) out[i] = static_cast<uint8_t>(out[i] * mul);
  }
  return out;
}

// The predictors apply to the compressions that can carry them.
bool PredictorApplies(const TTIFFVars& V, int32_t Predictor) {
  return V.Predictor == Predictor && (V.Compression == 5 || V.Compression == 8 || V.Compression == 32946);
}

// Running sums of Count samples, Stride apart, from Src into Row (which may be Src). Pixels of up
// to four samples keep their sums in registers, so a row is one pass with no load of what was just
// stored.
template <typename T, int32_t Stride>
void AccumulatePixels(const uint8_t* Src, uint8_t* Row, int64_t Count) {
  T sum[Stride] = {};
  for (int64_t i = 0; i + Stride <= Count; i += Stride)
    for (int32_t c = 0; c < Stride; ++c) {
      T a;
      std::memcpy(&a, Src + sizeof(T) * (i + c), sizeof(T));
      sum[c] = static_cast<T>(sum[c] + a);
      std::memcpy(Row + sizeof(T) * (i + c), &sum[c], sizeof(T));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same for pixels of three bytes, five pixels a step: the sums inside the register in three
// shifts, then the last pixel's sums of the step before added to all. Each step stores 16 bytes
// for 15, so Row must not be Src.
__attribute__((target("ssse3"))) void AccumulateRGB8SSSE3(const uint8_t* Src, uint8_t* Row, int64_t Count) {
  const __m128i last = _mm_setr_epi8(12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12);
  __m128i carry = _mm_setzero_si128();
  int64_t i = 0;
  for (; i + 16 <= Count; i += 15) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 12));
    v = _mm_add_epi8(v, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + i), v);
    carry = _mm_shuffle_epi8(v, last);
  }
  uint8_t sum[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sum), carry);
  for (; i + 3 <= Count; i += 3)
    for (int32_t c = 0; c < 3; ++c) Row[i + c] = sum[c] = static_cast<uint8_t>(sum[c] + Src[i + c]);
}
#endif

template <typename T>
void AccumulateSamples(const uint8_t* Src, uint8_t* Row, int64_t Count, int32_t Stride) {
  switch (Stride) {
    case 1: AccumulatePixels<T, 1>(Src, Row, Count); return;
    case 2: AccumulatePixels<T, 2>(Src, Row, Count); return;
    case 3:
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (sizeof(T) == 1) {
        static const bool ssse3 = __builtin_cpu_supports("ssse3");
        if (ssse3 && Src != Row) {
          AccumulateRGB8SSSE3(Src, Row, Count);
          return;
        }
      }
#endif
      AccumulatePixels<T, 3>(Src, Row, Count);
      return;
    case 4: AccumulatePixels<T, 4>(Src, Row, Count); return;
    default: break;
  }
  if (Src != Row) std::memcpy(Row, Src, static_cast<size_t>(std::max<int64_t>(Count, 0)) * sizeof(T));
  for (int64_t i = Stride; i < Count; ++i) {
    T a, b;
    std::memcpy(&a, Row + sizeof(T) * i, sizeof(T));
    std::memcpy(&b, Row + sizeof(T) * (i - Stride), sizeof(T));
    a = static_cast<T>(a + b);
    std::memcpy(Row + sizeof(T) * i, &a, sizeof(T));
  }
}

// The horizontal predictor on samples in machine order (floating-point samples as integers of
// their width, as writers apply it to them), from Src into Row (which may be Src). False when it
// does not apply: Row is then left as it was.
bool UndoPredictor(const TTIFFVars& V, const uint8_t* Src, uint8_t* Row, int32_t Width, bool SingleSample) {
  if (!PredictorApplies(V, 2)) return false;
  const int32_t spp = SingleSample ? 1 : V.SamplesPerPixel;
  const int64_t count = static_cast<int64_t>(Width) * spp;
  switch (V.BitsPerSample) {
    case 8: AccumulateSamples<uint8_t>(Src, Row, count, spp); break;
    case 16: AccumulateSamples<uint16_t>(Src, Row, count, spp); break;
    case 32: AccumulateSamples<uint32_t>(Src, Row, count, spp); break;
    case 64: AccumulateSamples<uint64_t>(Src, Row, count, spp); break;
    case 24: {
      // Three-byte samples: sums kept to 24 bits.
      if (Src != Row) std::memcpy(Row, Src, static_cast<size_t>(count) * 3);
      for (int64_t i = spp; i < count; ++i) {
        uint32_t a = 0, b = 0;
        std::memcpy(&a, Row + 3 * i, 3);
        std::memcpy(&b, Row + 3 * (i - spp), 3);
        a += b;
        std::memcpy(Row + 3 * i, &a, 3);
      }
      break;
    }
    default: return false;
  }
  return true;
}

// The floating-point predictor: bytes differenced across the row, each sample's bytes stored as
// planes from the last byte of the file's order (the most significant in a little-endian file, as
// libtiff writes both byte orders). Count samples of Bytes each, Stride samples a pixel; the
// result is in the file's byte order.
void UndoFloatPredictor(uint8_t* Row, int64_t Count, int32_t Stride, int32_t Bytes, std::vector<uint8_t>& Scratch) {
  const int64_t n = Count * Bytes;
  for (int64_t i = Stride; i < n; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - Stride]);
  Scratch.assign(Row, Row + n);
  for (int64_t i = 0; i < Count; ++i)
    for (int32_t b = 0; b < Bytes; ++b) Row[Bytes * i + b] = Scratch[static_cast<size_t>((Bytes - 1 - b) * Count + i)];
}

// Samples of a big-endian file into machine order.
void SwapSamples(uint8_t* Row, int64_t Bytes, int32_t Bits) {
  const int32_t n = Bits / 8;
  if (n < 2 || Bits % 8 != 0) return;
  for (int64_t i = 0; i + n <= Bytes; i += n) std::reverse(Row + i, Row + i + n);
}

// Whether the row's samples need swapping: big-endian multi-byte samples.
bool NeedsSwap(const TTIFFVars& V) {
  const int32_t bps = V.BitsPerSample;
  return !V.intel && (bps == 16 || bps == 24 || bps == 32 || bps == 64);
}

// An IEEE sample of 16, 24, 32 or 64 bits in machine order; 24 bits: sign, 7-bit exponent
// (bias 63) and 16-bit fraction.
double FloatSample(const uint8_t* S, int32_t Bits) {
  switch (Bits) {
    case 16: {
      uint16_t h;
      std::memcpy(&h, S, 2);
      const int32_t e = (h >> 10) & 31, f = h & 1023;
      const double sign = (h & 0x8000) ? -1.0 : 1.0;
      if (e == 0) return sign * std::ldexp(f, -24);
      if (e == 31) return f ? 0.0 : sign * HUGE_VAL;
      return sign * std::ldexp(1024 + f, e - 25);
    }
    case 24: {
      const uint32_t v = S[0] | (S[1] << 8) | (static_cast<uint32_t>(S[2]) << 16);
      const int32_t e = (v >> 16) & 127, f = v & 0xFFFF;
      const double sign = (v & 0x800000) ? -1.0 : 1.0;
      if (e == 0) return sign * std::ldexp(f, -62 - 16);
      if (e == 127) return f ? 0.0 : sign * HUGE_VAL;
      return sign * std::ldexp(65536 + f, e - 63 - 16);
    }
    case 32: {
      float f;
      std::memcpy(&f, S, 4);
      return f;
    }
    case 64: {
      double d;
      std::memcpy(&d, S, 8);
      return d;
    }
    default: return 0;
  }
}

// A float sample limited to 0..1 (not-a-number as 0).
double Clamped01(double V) { return V > 0 ? (V < 1 ? V : 1) : 0; }

uint8_t* MaskRow(const TTIFFVars& V, int32_t Y) {
  return V.AlphaChannel && !V.IgnoreAlpha && Y < V.AlphaChannel->Height() ? V.AlphaChannel->GetScanLine(Y) : nullptr;
}

// Whether the colours were multiplied by the alpha (the first extra sample is associated alpha).
bool AssociatedAlpha(const TTIFFVars& V) { return V.ExtraSamplesCount > 0 && V.ExtraSamplesVal[0] == 1; }

// A colour level multiplied by alpha A (both of Max levels) taken back to its own level.
template <typename T>
T Unpremultiplied(uint32_t C, uint32_t A, uint32_t Max) {
  if (A == 0) return static_cast<T>(C);
  return static_cast<T>(std::min<uint64_t>(Max, (static_cast<uint64_t>(C) * Max + A / 2) / A));
}

// One decoded row into bitmap row Y from pixel X0; W pixels (already clipped to the picture).
// False when no conversion exists for the page's layout (the row is then left as it was).
bool ConvertRow(TTIFFVars& V, TPxBitmap* Bmp, const uint8_t* D, int32_t Y, int32_t X0, int32_t W, bool& AlphaUsed) {
  const int32_t pi = V.PhotometricInterpretation, spp = V.SamplesPerPixel, bps = V.BitsPerSample;
  const TPxPixelFormat pf = Bmp->PixelFormat();
  uint8_t* row = Bmp->ScanLine(Y);
  uint8_t* m = MaskRow(V, Y);
  if (m) m += X0;
  TIOParamsVals* params = V.RefParams;
  const bool wiz = pi == 0;
  auto grey = [&](uint8_t* dst, uint8_t g) { dst[0] = dst[1] = dst[2] = g; };
  if (pi == 2 && (spp == 3 || spp == 4) && bps == 8 && pf == px24RGB) {
    uint8_t* dst = row + 3LL * X0;
    if (spp == 4 && m) {
      const bool associated = AssociatedAlpha(V);
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t a = D[4 * x + 3];
        for (int c = 0; c < 3; ++c)
          dst[3 * x + 2 - c] = associated ? Unpremultiplied<uint8_t>(D[4 * x + c], a, 255) : D[4 * x + c];
        m[x] = a;
      }
      AlphaUsed = true;
    } else if (spp == 4) {
      for (int32_t x = 0; x < W; ++x) {
        dst[3 * x] = D[4 * x + 2];
        dst[3 * x + 1] = D[4 * x + 1];
        dst[3 * x + 2] = D[4 * x];
      }
    } else {
      PxCodecConvertRow(D, pxcmsRGB, dst, pxcmsBGR, W, params);
    }
  } else if (pi == 2 && spp >= 5 && bps == 8 && pf == px24RGB) {
    uint8_t* dst = row + 3LL * X0;
    bool anyAlpha = false;
    for (int32_t i = 0; i < V.ExtraSamplesCount; ++i) anyAlpha = anyAlpha || V.ExtraSamplesVal[i] == 1 || V.ExtraSamplesVal[i] == 2;
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t* s = D + static_cast<int64_t>(x) * spp;
      int32_t r = s[0], g = s[1], b = s[2];
      if (m && anyAlpha) {
        for (int32_t e = 0; e < std::min(spp - 3, V.ExtraSamplesCount); ++e) {
          const uint8_t a = s[3 + e];
          if (V.ExtraSamplesVal[e] == 1) {
            m[x] = a;
            // Associated alpha: the colours were multiplied by it.
            if (a > 0) {
              r = std::min(255, r * 255 / a);
              g = std::min(255, g * 255 / a);
              b = std::min(255, b * 255 / a);
            }
          } else if (V.ExtraSamplesVal[e] == 2) {
            m[x] = a;
          }
        }
        AlphaUsed = true;
      }
      dst[3 * x] = static_cast<uint8_t>(b);
      dst[3 * x + 1] = static_cast<uint8_t>(g);
      dst[3 * x + 2] = static_cast<uint8_t>(r);
    }
  } else if (pi == 2 && spp >= 3 && bps == 16) {
    const uint16_t* s = reinterpret_cast<const uint16_t*>(D);
    if (pf == px48RGB) {
      uint16_t* dst = reinterpret_cast<uint16_t*>(row) + 3LL * X0;
      for (int32_t x = 0; x < W; ++x) {
        uint16_t px[3];
        std::memcpy(px, D + 2LL * spp * x, 6);
        dst[3 * x] = px[0];
        dst[3 * x + 1] = px[1];
        dst[3 * x + 2] = px[2];
      }
    } else if (pf == px24RGB) {
      uint8_t* dst = row + 3LL * X0;
      for (int32_t x = 0; x < W; ++x) {
        uint16_t px[3];
        std::memcpy(px, D + 2LL * spp * x, 6);
        dst[3 * x] = static_cast<uint8_t>(px[2] >> 8);
        dst[3 * x + 1] = static_cast<uint8_t>(px[1] >> 8);
        dst[3 * x + 2] = static_cast<uint8_t>(px[0] >> 8);
      }
    }
    // The fourth sample is the alpha: kept as the picture's, and taken out of colours that were
    // multiplied by it (associated alpha).
    if (spp >= 4 && m) {
      const bool associated = AssociatedAlpha(V);
      for (int32_t x = 0; x < W; ++x) {
        uint16_t a;
        std::memcpy(&a, D + 2LL * (spp * x + 3), 2);
        m[x] = static_cast<uint8_t>(a >> 8);
        if (!associated || a == 0) continue;
        if (pf == px48RGB) {
          uint16_t* px = reinterpret_cast<uint16_t*>(row) + 3LL * (X0 + x);
          for (int c = 0; c < 3; ++c) px[c] = static_cast<uint16_t>(std::min<uint32_t>(65535, px[c] * 65535u / a));
        } else if (pf == px24RGB) {
          // From the 16-bit samples: the 8-bit ones lost too much to divide by a low alpha.
          uint8_t* px = row + 3LL * (X0 + x);
          uint16_t c16[3];
          std::memcpy(c16, D + 2LL * spp * x, 6);
          for (int c = 0; c < 3; ++c)
            px[2 - c] = static_cast<uint8_t>(std::min<uint64_t>(255, (static_cast<uint64_t>(c16[c]) * 255 + a / 2) / a));
        }
      }
      AlphaUsed = true;
    }
    (void)s;
  } else if (pi == 2 && spp == 1 && bps == 16 && pf == px24RGB) {
    uint8_t* dst = row + 3LL * X0;
    for (int32_t x = 0; x < W; ++x) {
      uint16_t p;
      std::memcpy(&p, D + 2LL * x, 2);
      dst[3 * x + 2] = static_cast<uint8_t>(((p >> 10) & 31) * 8);
      dst[3 * x + 1] = static_cast<uint8_t>(((p >> 5) & 31) * 8);
      dst[3 * x] = static_cast<uint8_t>((p & 31) * 8);
    }
  } else if (pi == 3 && spp == 1 && bps == 1 && pf == px24RGB) {
    uint8_t* dst = row + 3LL * X0;
    const TRGB c0 = V.ColorMap_Num > 0 ? V.ColorMap[0] : TRGB{}, c1 = V.ColorMap_Num > 1 ? V.ColorMap[1] : TRGB{};
    for (int32_t x = 0; x < W; ++x) {
      const TRGB c = (D[x >> 3] >> (7 - (x & 7))) & 1 ? c1 : c0;
      dst[3 * x] = c.b;
      dst[3 * x + 1] = c.g;
      dst[3 * x + 2] = c.r;
    }
  } else if (pi == 3 && spp == 1 && bps <= 8) {
    if (pf == px8p) {
      std::memcpy(row + X0, D, static_cast<size_t>(W));
    } else if (pf == px24RGB) {
      uint8_t* dst = row + 3LL * X0;
      for (int32_t x = 0; x < W; ++x) {
        const TRGB c = D[x] < V.ColorMap_Num ? V.ColorMap[D[x]] : TRGB{};
        dst[3 * x] = c.b;
        dst[3 * x + 1] = c.g;
        dst[3 * x + 2] = c.r;
      }
    }
  } else if (pi == 3 && spp == 2 && bps == 8 && pf == px24RGB) {
    uint8_t* dst = row + 3LL * X0;
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t i = D[2 * x];
      const TRGB c = i < V.ColorMap_Num ? V.ColorMap[i] : TRGB{};
      dst[3 * x] = c.b;
      dst[3 * x + 1] = c.g;
      dst[3 * x + 2] = c.r;
      if (m) m[x] = D[2 * x + 1];  // the extra sample is the opacity
    }
    if (m) AlphaUsed = true;
  } else if (pi <= 1 && spp == 1 && (bps == 8 || bps == 4 || bps == 2 || bps == 7)) {
    if (pf == px8g) {
      uint8_t* dst = row + X0;
      for (int32_t x = 0; x < W; ++x) dst[x] = wiz ? static_cast<uint8_t>(255 - D[x]) : D[x];
    } else if (pf == px24RGB) {
      uint8_t* dst = row + 3LL * X0;
      for (int32_t x = 0; x < W; ++x) grey(dst + 3 * x, wiz ? static_cast<uint8_t>(255 - D[x]) : D[x]);
    }
  } else if (pi <= 1 && spp >= 2 && (bps == 8 || bps == 16) && pf == px24RGB) {
    // Grey with extra samples, of 8 or 16 bits: the first extra sample is the alpha when the page
    // has alpha; an associated one multiplied the grey as stored.
    uint8_t* dst = row + 3LL * X0;
    const bool associated = m && AssociatedAlpha(V);
    const uint32_t max = bps == 8 ? 255 : 65535;
    for (int32_t x = 0; x < W; ++x) {
      uint32_t g, a;
      if (bps == 8) {
        g = D[static_cast<int64_t>(x) * spp];
        a = D[static_cast<int64_t>(x) * spp + 1];
      } else {
        uint16_t t[2];
        std::memcpy(t, D + 2LL * spp * x, 4);
        g = t[0];
        a = t[1];
      }
      if (associated) g = Unpremultiplied<uint32_t>(g, a, max);
      if (wiz) g = max - g;
      grey(dst + 3 * x, static_cast<uint8_t>(bps == 8 ? g : g >> 8));
      if (m) m[x] = static_cast<uint8_t>(bps == 8 ? a : a >> 8);
    }
    if (m) AlphaUsed = true;
  } else if (pi <= 1 && spp == 1 && bps == 16) {
    const bool molli = V.Software.compare(0, 15, "Look@Molli v1.1") == 0;
    for (int32_t x = 0; x < W; ++x) {
      uint16_t p;
      std::memcpy(&p, D + 2LL * x, 2);
      if (wiz) p = static_cast<uint16_t>(~p);
      if (pf == px16g) std::memcpy(row + 2LL * (X0 + x), &p, 2);
      else if (pf == px24RGB) grey(row + 3LL * (X0 + x), static_cast<uint8_t>(p >> (molli ? 4 : 8)));
    }
  } else if (pi <= 1 && spp == 1 && bps == 12) {
    if (wiz) return false;
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t* t = D + (x / 2) * 3;
      const uint16_t val = (x & 1) ? static_cast<uint16_t>(((t[1] & 15) << 8) | t[2]) : static_cast<uint16_t>((t[0] << 4) | (t[1] >> 4));
      if (pf == px16g) {
        const uint16_t p = static_cast<uint16_t>(val << 4);
        std::memcpy(row + 2LL * (X0 + x), &p, 2);
      } else if (pf == px24RGB) {
        grey(row + 3LL * (X0 + x), static_cast<uint8_t>(val >> 4));
      }
    }
  } else if (pi <= 1 && spp == 1 && bps == 1 && pf == px1g) {
    const int32_t c = V.Compression;
    const bool invert = (pi == 0 && (c == 1 || c >= 5)) || (pi == 1 && (c == 3 || c == 4));
    // Rows that start on a byte boundary take whole bytes at once (large fax pages), the rest bit by bit.
    int32_t x = 0;
    if ((X0 & 7) == 0) {
      uint8_t* dst = row + (X0 >> 3);
      for (; x + 8 <= W; x += 8) dst[x >> 3] = invert ? static_cast<uint8_t>(~D[x >> 3]) : D[x >> 3];
    }
    for (; x < W; ++x) {
      bool bit = (D[x >> 3] >> (7 - (x & 7))) & 1;
      if (invert) bit = !bit;
      const int32_t bx = X0 + x;
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (bx & 7));
      row[bx >> 3] = bit ? (row[bx >> 3] | mask) : (row[bx >> 3] & ~mask);
    }
  } else if (pi == 5 && spp >= 4 && bps == 8) {
    uint8_t cmyk[4];
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t* s = D + static_cast<int64_t>(x) * spp;
      for (int k = 0; k < 4; ++k) cmyk[k] = static_cast<uint8_t>(255 - s[k]);
      if (pf == pxCMYK) std::memcpy(row + 4LL * (X0 + x), cmyk, 4);
      else if (pf == px24RGB) PxCodecConvertRow(cmyk, pxcmsCMYK, row + 3LL * (X0 + x), pxcmsBGR, 1, params);
      if (spp >= 5 && m && V.ExtraSamples == 2) {
        m[x] = s[4];
        AlphaUsed = true;
      }
    }
  } else if (pi == 5 && spp >= 4 && bps == 16) {
    uint8_t cmyk[4];
    for (int32_t x = 0; x < W; ++x) {
      for (int k = 0; k < 4; ++k) {
        uint16_t p;
        std::memcpy(&p, D + 2LL * spp * x + 2 * k, 2);
        cmyk[k] = static_cast<uint8_t>(255 - (p >> 8));
      }
      if (pf == pxCMYK) std::memcpy(row + 4LL * (X0 + x), cmyk, 4);
      else if (pf == px24RGB) PxCodecConvertRow(cmyk, pxcmsCMYK, row + 3LL * (X0 + x), pxcmsBGR, 1, params);
      if (spp >= 5 && m && V.ExtraSamples == 2) {
        uint16_t a;
        std::memcpy(&a, D + 2LL * spp * x + 8, 2);
        m[x] = static_cast<uint8_t>(a >> 8);
        AlphaUsed = true;
      }
    }
  } else if (pi == 8 && spp == 3 && bps == 8 && pf == px24RGB) {
    PxCodecConvertRow(D, pxcmsCIELab, row + 3LL * X0, pxcmsBGR, W, params);
  } else if (pi == 6 && spp == 3 && bps == 8 && V.YCbCrSubSampling[0] == 2 && V.YCbCrSubSampling[1] == 1 && pf == px24RGB) {
    std::vector<uint8_t> ycc(static_cast<size_t>(W) * 3 + 6);
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t* g = D + (x / 2) * 4;
      ycc[3 * x] = g[x & 1];
      ycc[3 * x + 1] = g[2];
      ycc[3 * x + 2] = g[3];
    }
    PxCodecConvertRow(ycc.data(), pxcmsYCBCR, row + 3LL * X0, pxcmsBGR, W, params);
  } else {
    return false;
  }
  return true;
}

// Float, signed and deep samples become the unsigned samples the conversions read (8 bits for
// px24RGB, 16 for other bitmaps; floats limited to 0..1 and scaled by truncation); grey floats
// into an px32f bitmap are stored as they are. Unsigned samples go straight to the conversion.
// False when the layout cannot be converted.
bool ConvertDecodedRow(TTIFFVars& V, TPxBitmap* Bmp, const uint8_t* D, int32_t Y, int32_t X0, int32_t W,
                       bool& AlphaUsed, std::vector<uint8_t>& Scratch) {
  const int32_t bps = V.BitsPerSample, spp = V.SamplesPerPixel;
  const int64_t count = static_cast<int64_t>(W) * spp;
  if (V.SampleFormat == 2) {
    // Signed samples are shown as ImageMagick shows them: 8-bit ones by their stored byte (-128
    // as 128), 16-bit ones moved up by half the range (-32768 black, 32767 white).
    if (bps == 8) return ConvertRow(V, Bmp, D, Y, X0, W, AlphaUsed);
    if (bps != 16) return false;
    Scratch.assign(D, D + count * 2);
    for (int64_t i = 0; i < count; ++i) {
      uint16_t s;
      std::memcpy(&s, &Scratch[static_cast<size_t>(2 * i)], 2);
      s ^= 0x8000;
      std::memcpy(&Scratch[static_cast<size_t>(2 * i)], &s, 2);
    }
    return ConvertRow(V, Bmp, Scratch.data(), Y, X0, W, AlphaUsed);
  }
  if (V.SampleFormat != 3 && (bps == 24 || bps == 32)) {
    // Deep integer samples (in machine order by now) as their top 16 bits, as 16-bit samples.
    const int32_t size = bps / 8;
    Scratch.resize(static_cast<size_t>(count * 2));
    for (int64_t i = 0; i < count; ++i) {
      uint32_t s = 0;
      std::memcpy(&s, D + i * size, static_cast<size_t>(size));  // little-endian machine
      const auto top = static_cast<uint16_t>(s >> (bps - 16));
      std::memcpy(&Scratch[static_cast<size_t>(2 * i)], &top, 2);
    }
    V.BitsPerSample = 16;
    const bool ok = ConvertRow(V, Bmp, Scratch.data(), Y, X0, W, AlphaUsed);
    V.BitsPerSample = bps;
    return ok;
  }
  if (V.SampleFormat != 3) return ConvertRow(V, Bmp, D, Y, X0, W, AlphaUsed);
  if (bps != 16 && bps != 24 && bps != 32 && bps != 64) return false;
  const int32_t size = bps / 8;
  const bool wiz = V.PhotometricInterpretation == 0;
  if (Bmp->PixelFormat() == px32f) {
    auto* dst = reinterpret_cast<float*>(Bmp->ScanLine(Y)) + X0;
    uint8_t* m = MaskRow(V, Y);
    for (int32_t x = 0; x < W; ++x) {
      const double g = FloatSample(D + static_cast<int64_t>(x) * spp * size, bps);
      dst[x] = static_cast<float>(wiz ? 1.0 - g : g);
      if (m && spp >= 2) {
        m[X0 + x] = static_cast<uint8_t>(Clamped01(FloatSample(D + (static_cast<int64_t>(x) * spp + 1) * size, bps)) * 255);
        AlphaUsed = true;
      }
    }
    return true;
  }
  const bool wide = Bmp->PixelFormat() != px24RGB;
  Scratch.resize(static_cast<size_t>(count * (wide ? 2 : 1)));
  for (int64_t i = 0; i < count; ++i) {
    const double v = Clamped01(FloatSample(D + i * size, bps));
    if (wide) {
      const auto w = static_cast<uint16_t>(v * 65535);
      std::memcpy(&Scratch[static_cast<size_t>(2 * i)], &w, 2);
    } else {
      Scratch[static_cast<size_t>(i)] = static_cast<uint8_t>(v * 255);
    }
  }
  V.BitsPerSample = wide ? 16 : 8;
  V.SampleFormat = 1;
  const bool ok = ConvertRow(V, Bmp, Scratch.data(), Y, X0, W, AlphaUsed);
  V.BitsPerSample = bps;
  V.SampleFormat = 3;
  return ok;
}

// The parameters the JPEG reader changes that the page keeps.
struct TSavedParams {
  explicit TSavedParams(TIOParamsVals& P)
      : P(P), DpiX(P.DpiX()), DpiY(P.DpiY()), W(P.Width()), H(P.Height()), OW(P.OriginalWidth()),
        OH(P.OriginalHeight()), Count(P.ImageCount()), Bits(P.BitsPerSample()), Samples(P.SamplesPerPixel()),
        Scale(P.JPEG_Scale()), Thumb(P.JPEG_GetExifThumbnail()) {
    P.SetJPEG_Scale(ioJPEG_FULLSIZE);
    P.SetJPEG_GetExifThumbnail(false);
  }
  ~TSavedParams() {
    P.SetDpiX(DpiX);
    P.SetDpiY(DpiY);
    P.SetWidth(W);
    P.SetHeight(H);
    P.SetOriginalWidth(OW);
    P.SetOriginalHeight(OH);
    P.SetImageCount(Count);
    P.SetBitsPerSample(Bits);
    P.SetSamplesPerPixel(Samples);
    P.SetJPEG_Scale(Scale);
    P.SetJPEG_GetExifThumbnail(Thumb);
  }
  TSavedParams(const TSavedParams&) = delete;
  TSavedParams& operator=(const TSavedParams&) = delete;
  TIOParamsVals& P;
  int32_t DpiX, DpiY, W, H, OW, OH, Count, Bits, Samples;
  TIOJPEGScale Scale;
  bool Thumb;
};

// Runs the JPEG reader on one stream; a failure, raised or reported, sets the abort flag.
int32_t ReadJPEG(TTIFFVars& V, TStream& Data, TStream* Tables, TPxBitmap* Into, int32_t MaxRows, bool Raw,
                 bool DropICC, TProgressRec& P) {
  TSavedParams keep(*V.RefParams);
  TPxCodecEndMissingKeeper end;
  try {
    return JPEGReadStream(Data, Tables, Into, V.RefParams->IsNativePixelFormat, MaxRows, false, DropICC, true, true,
                          Raw, false, P, V.RefParams);
  } catch (const std::exception&) {
    PxCodecAbort(P);
    return 0;
  }
}

// Row Y of the page is the first (so far) whose data are damaged.
void NoteDamagedRow(TTIFFVars& V, int32_t Y) {
  if (V.DamagedFromRow < 0 || Y < V.DamagedFromRow) V.DamagedFromRow = Y;
}

// One JPEG-compressed strip or tile, decoded whole and copied into the page from row Y, pixel X0.
void DecodeJPEGBlock(TTIFFVars& V, TPxBitmap* Bmp, int32_t Y, TProgressRec& P, int32_t Rows, int32_t Width,
                     const uint8_t* In, int64_t InLen, int32_t X0, bool Single, int64_t& Val, int32_t& Last) {
  if (InLen <= 0) return;
  TPxMemStream data(const_cast<uint8_t*>(In), static_cast<int32_t>(std::min<int64_t>(InLen, INT32_MAX)));
  std::unique_ptr<TPxMemStream> tables;
  if (V.JPEGTablesSize > 0) tables = std::make_unique<TPxMemStream>(V.JPEGTables.data(), V.JPEGTablesSize);
  bool raw = tables && V.PhotometricInterpretation == 2;
  TPxBitmap tmp;
  tmp.Allocate(std::max(Width, 1), std::max(Rows, 1), Bmp->PixelFormat());
  TProgressRec quiet;
  quiet.Aborting = P.Aborting;
  const bool wasAborted = PxCodecAborted(P);
  // What the JPEG reader notes speaks of a JPEG file; for the page it is damage from this block on.
  const TPxCodecNote before = PxCodecLastNote();
  ReadJPEG(V, data, tables.get(), &tmp, -1, raw, false, Single ? P : quiet);
  if (raw && !wasAborted && PxCodecAborted(P)) {
    // The data say RGB themselves (the library then declines to hand them over unconverted):
    // decoded the ordinary way.
    *P.Aborting = false;
    raw = false;
    data.SetPosition(0);
    if (tables) tables->SetPosition(0);
    PxCodecNoteRestore(before);
    ReadJPEG(V, data, tables.get(), &tmp, -1, false, false, Single ? P : quiet);
  }
  const TPxCodecNote after = PxCodecLastNote();
  if (!after.Unsupported && !after.TooLarge &&
      (after.Truncated != before.Truncated || after.Broken != before.Broken || after.Damage != before.Damage ||
       (!wasAborted && PxCodecAborted(P)))) {
    PxCodecNoteRestore(before);
    NoteDamagedRow(V, Y);
  }
  if (!Single) {
    ++Val;
    if (P.fOnProgress) {
      const int32_t pc = static_cast<int32_t>(static_cast<double>(Val) * P.per2);
      if (pc != Last) {
        Last = pc;
        P.fOnProgress(P.Sender, pc);
      }
    }
  }
  if (PxCodecAborted(P) || tmp.IsEmpty()) return;
  if (raw && tmp.PixelFormat() == px24RGB)
    for (int32_t y = 0; y < tmp.Height(); ++y) {
      uint8_t* r = tmp.ScanLine(y);
      for (int32_t x = 0; x < tmp.Width(); ++x) std::swap(r[3 * x], r[3 * x + 2]);
    }
  if (tmp.PixelFormat() != Bmp->PixelFormat()) tmp.SetPixelFormat(Bmp->PixelFormat());
  tmp.CopyRectTo(Bmp, 0, 0, X0, Y, std::min(Width, tmp.Width()), std::min(Rows, tmp.Height()));
}

// One JPEG-compressed plane of a strip or tile (a single component) into Out, Rows x Width bytes;
// what the JPEG reader finds wrong is damage of the page from row Y on.
void DecodeJPEGPlane(TTIFFVars& V, int32_t Y, TProgressRec& P, int32_t Rows, int32_t Width,
                     const std::vector<uint8_t>& In, std::vector<uint8_t>& Out) {
  Out.assign(static_cast<size_t>(Width) * static_cast<size_t>(std::max(Rows, 0)), 0);
  if (In.empty() || Width <= 0 || Rows <= 0) {
    NoteDamagedRow(V, Y);
    return;
  }
  TPxMemStream data(const_cast<uint8_t*>(In.data()), static_cast<int32_t>(std::min<size_t>(In.size(), INT32_MAX)));
  std::unique_ptr<TPxMemStream> tables;
  if (V.JPEGTablesSize > 0) tables = std::make_unique<TPxMemStream>(V.JPEGTables.data(), V.JPEGTablesSize);
  TPxBitmap tmp;
  tmp.Allocate(Width, Rows, px24RGB);
  std::atomic<bool> aborted{false};
  TProgressRec quiet;
  quiet.Aborting = &aborted;
  const TPxCodecNote before = PxCodecLastNote();
  ReadJPEG(V, data, tables.get(), &tmp, -1, false, false, quiet);
  const TPxCodecNote after = PxCodecLastNote();
  if (!after.Unsupported && !after.TooLarge) {
    if (aborted || after.Truncated != before.Truncated || after.Broken != before.Broken || after.Damage != before.Damage)
      NoteDamagedRow(V, Y);
    PxCodecNoteRestore(before);
  } else {
    PxCodecAbort(P);
  }
  if (aborted || tmp.IsEmpty() || tmp.PixelFormat() != px24RGB) return;
  for (int32_t y = 0; y < std::min(Rows, tmp.Height()); ++y) {
    const uint8_t* r = tmp.ScanLine(y);
    for (int32_t x = 0; x < std::min(Width, tmp.Width()); ++x) Out[static_cast<size_t>(y) * Width + x] = r[3 * x + 1];
  }
}

// Decodes Rows rows of one chunky strip or tile into the bitmap from row Y, pixel X0.
// Uncompressed data may come from Src at SrcAt (In then nullptr, InLen the bytes there).
void DecodeBlock(TTIFFVars& V, TPxBitmap* Bmp, int32_t Y, TProgressRec& P, int32_t Rows, int32_t Width,
                 const uint8_t* In, int64_t InLen, int32_t X0, int64_t& Val, int32_t& Last, bool Single,
                 TStream* Src = nullptr, int64_t SrcAt = 0) {
  if (V.Compression == 6) return;  // old-style JPEG data are decoded page-wise
  if (V.Compression == 7) {
    DecodeJPEGBlock(V, Bmp, Y, P, Rows, Width, In, InLen, X0, Single, Val, Last);
    return;
  }
  TBlock b(V, In, InLen, RowSize(V, Width, false), Width);
  b.Src = Src;
  b.SrcAt = SrcAt;
  const int32_t h = Bmp->Height(), bw = Bmp->Width();
  const int32_t w = std::min(Width, bw - X0);
  bool alphaUsed = false;
  // Bilevel rows (and any 1-bit rows read from the stream) past the data stay as they are.
  const bool bilevel = V.BitsPerSample == 1 &&
                       ((V.SamplesPerPixel == 1 && V.PhotometricInterpretation <= 1) || Src);
  for (int32_t r = 0; r < Rows && Y + r < h; ++r) {
    if (bilevel && b.InputEnded()) break;
    const uint8_t* d = DecodeRow(b, r, Rows);
    if (!d) {
      PxCodecAbort(P);
      break;
    }
    if (b.Damaged) NoteDamagedRow(V, Y + r);
    const bool swap = NeedsSwap(V), fp = PredictorApplies(V, 3);
    if ((swap || fp) && d != b.Row.data()) {
      std::memcpy(b.Row.data(), d, static_cast<size_t>(b.N));
      d = b.Row.data();
    }
    if (fp) {  // the byte planes give the file's order, swapped after
      if (V.BitsPerSample % 8 != 0) {
        PxCodecAbort(P);
        break;
      }
      UndoFloatPredictor(b.Row.data(), static_cast<int64_t>(Width) * V.SamplesPerPixel, V.SamplesPerPixel,
                         V.BitsPerSample / 8, b.Scratch);
    }
    if (swap) SwapSamples(b.Row.data(), b.N, V.BitsPerSample);
    // The decoded row may be the input's or the decoder's own: the sums go to the work row.
    if (UndoPredictor(V, d, b.Row.data(), Width, false)) d = b.Row.data();
    d = ExpandSamples(b, d, static_cast<int64_t>(Width) * V.SamplesPerPixel);
    if (w > 0 && !ConvertDecodedRow(V, Bmp, d, Y + r, X0, w, alphaUsed, b.Converted)) {
      // A layout no conversion reads is refused, never left empty; coded data that already failed
      // to decode make the file damaged, whatever its layout.
      if (b.Damaged)
        PxCodecNoteBroken("its compressed picture data are corrupt from row " + std::to_string(Y + r + 1) + " on");
      else
        TIFFNoteLayoutUnsupported(V);
      PxCodecAbort(P);
      break;
    }
    ++Val;
    PxCodecReportRows(P, Val, Last);
    if (PxCodecAborted(P)) break;
  }
  if (alphaUsed && V.AlphaChannel) V.AlphaChannel->SetFull(false);
}

// One strip or tile of every plane, from row Y and pixel X0. The planes' rows are interleaved
// into a chunky row, which then takes the chunky road (predictor across the samples of a pixel,
// the same conversions), so every layout of whole-byte samples reads as its chunky twin would.
// The floating-point predictor works on each plane's row before the interleaving.
void DecodePlanarBlock(TTIFFVars& V, TPxBitmap* Bmp, int32_t Y, int32_t X0, TProgressRec& P, int32_t Rows,
                       int32_t Width, const std::vector<std::vector<uint8_t>>& Planes, int64_t& Val, int32_t& Last) {
  const int32_t bps = V.BitsPerSample;
  if (bps != 8 && bps != 16 && bps != 24 && bps != 32 && bps != 64) {
    TIFFNoteLayoutUnsupported(V);  // samples of other sizes have no planar conversion
    PxCodecAbort(P);
    return;
  }
  const int32_t spp = V.SamplesPerPixel;
  const int32_t bytes = V.BitsPerSample / 8;
  // JPEG planes are whole pictures of one component each: decoded first, then interleaved.
  std::vector<std::vector<uint8_t>> jpegPlanes;
  if (V.Compression == 7) {
    if (bps != 8) {
      TIFFNoteLayoutUnsupported(V);
      PxCodecAbort(P);
      return;
    }
    jpegPlanes.resize(static_cast<size_t>(spp));
    for (int32_t j = 0; j < spp && !PxCodecAborted(P); ++j)
      DecodeJPEGPlane(V, Y, P, Rows, Width, Planes[static_cast<size_t>(j)], jpegPlanes[static_cast<size_t>(j)]);
    if (PxCodecAborted(P)) return;
  }
  std::vector<std::unique_ptr<TBlock>> blocks;
  for (int32_t j = 0; j < spp; ++j)
    blocks.push_back(std::make_unique<TBlock>(V, Planes[static_cast<size_t>(j)].data(),
                                              static_cast<int64_t>(Planes[static_cast<size_t>(j)].size()),
                                              RowSize(V, Width, true), Width));
  const int32_t w = std::min(Width, Bmp->Width() - X0);
  std::vector<uint8_t> chunky(static_cast<size_t>(Width) * spp * bytes + 16);
  std::vector<uint8_t> plane(static_cast<size_t>(Width) * bytes + 16), scratch, converted;
  const bool fp = PredictorApplies(V, 3);
  bool alphaUsed = false;
  for (int32_t r = 0; r < Rows && Y + r < Bmp->Height(); ++r) {
    for (int32_t j = 0; j < spp; ++j) {
      const uint8_t* d = jpegPlanes.empty() ? DecodeRow(*blocks[static_cast<size_t>(j)], r, Rows)
                                            : jpegPlanes[static_cast<size_t>(j)].data() + static_cast<size_t>(r) * Width;
      if (!d) {
        PxCodecAbort(P);
        return;
      }
      if (blocks[static_cast<size_t>(j)]->Damaged) NoteDamagedRow(V, Y + r);
      if (fp) {
        std::memcpy(plane.data(), d, static_cast<size_t>(Width) * bytes);
        UndoFloatPredictor(plane.data(), Width, 1, bytes, scratch);
        d = plane.data();
      }
      for (int32_t x = 0; x < Width; ++x)
        std::memcpy(&chunky[(static_cast<size_t>(x) * spp + j) * bytes], d + static_cast<size_t>(x) * bytes,
                    static_cast<size_t>(bytes));
    }
    if (NeedsSwap(V)) SwapSamples(chunky.data(), static_cast<int64_t>(Width) * spp * bytes, bps);
    UndoPredictor(V, chunky.data(), chunky.data(), Width, false);
    if (w > 0 && !ConvertDecodedRow(V, Bmp, chunky.data(), Y + r, X0, w, alphaUsed, converted)) {
      TIFFNoteLayoutUnsupported(V);
      PxCodecAbort(P);
      return;
    }
    ++Val;
    PxCodecReportRows(P, Val, Last);
    if (PxCodecAborted(P)) return;
  }
  if (alphaUsed && V.AlphaChannel) V.AlphaChannel->SetFull(false);
}

// The bytes of a strip or tile: from StreamBase + Offset, Count of them (0: to the end of the
// stream), never past the stream's end. False when the offset lies at or beyond the end.
bool ReadBlock(const TTIFFEnv& Env, uint32_t Offset, int64_t Count, bool ZeroMeansRest, std::vector<uint8_t>& Out) {
  Out.clear();
  const int64_t size = Env.Stream->Size();
  const int64_t at = Env.StreamBase + Offset;
  if (at >= size || at < 0) return false;
  if (Count <= 0 && ZeroMeansRest) Count = size - at;
  Count = std::clamp<int64_t>(Count, 0, size - at);
  Out.resize(static_cast<size_t>(Count));
  Env.Stream->SetPosition(at);
  const int32_t got = Count > 0 ? Env.Stream->Read(Out.data(), static_cast<int32_t>(Count)) : 0;
  Out.resize(static_cast<size_t>(std::max(got, 0)));
  return true;
}

// Uncompressed 8-bit RGB strips without colour management, read in runs of rows of a few hundred
// KB, each with one read: straight into the picture's rows when they follow each other in memory
// (then turned to B, G, R in place while still in the cache), else into a buffer of one run and
// copied out turned (rows stored bottom up). No strip buffer, no row-sized reads. False (nothing
// read) for any other layout or a picture whose rows are not all in memory.
bool ReadPlainRGBStrip(TTIFFVars& V, TPxBitmap* Bmp, TStream* Src, int64_t SrcAt, int64_t Limit, int32_t Y,
                       int32_t Rows, std::vector<uint8_t>& Buffer, TProgressRec& P, int64_t& Val, int32_t& Last) {
  const int32_t W = V.ImageWidth;
  if (V.Compression != 1 || V.PhotometricInterpretation != 2 || V.SamplesPerPixel != 3 || V.BitsPerSample != 8 ||
      V.SampleFormat == 2 || V.SampleFormat == 3 || V.FillOrder == 2 || Bmp->PixelFormat() != px24RGB ||
      Bmp->Width() != W || W < 1 || int64_t{W} * 3 > (1 << 30) || Bmp->IsVirtual() || Bmp->Location() == pxFile ||
      (V.RefParams && V.RefParams->EnableCMS()))
    return false;
  Rows = std::min(Rows, Bmp->Height() - Y);
  if (Rows <= 0) return true;
  const int64_t n = static_cast<int64_t>(W) * 3;
  const int32_t run = static_cast<int32_t>(std::clamp<int64_t>((256 << 10) / n, 1, Rows));
  int64_t used = 0;  // strip bytes asked for so far
  bool positioned = false;
  for (int32_t r0 = 0; r0 < Rows; r0 += run) {
    const int32_t rows = std::min(run, Rows - r0);
    uint8_t* first = Bmp->ScanLine(Y + r0);
    bool joined = true;
    for (int32_t k = 1; k < rows && joined; ++k) joined = Bmp->ScanLine(Y + r0 + k) == first + k * n;
    const int64_t bytes = rows * n;
    uint8_t* to = first;
    if (!joined) {
      if (Buffer.size() < static_cast<size_t>(bytes)) Buffer.resize(static_cast<size_t>(bytes));
      to = Buffer.data();
    }
    const int64_t avail = std::clamp<int64_t>(Limit - used, 0, bytes);
    int64_t got = 0;
    if (avail > 0) {
      if (!positioned) Src->SetPosition(SrcAt + used);
      got = std::max(Src->Read(to, static_cast<int32_t>(avail)), 0);
      positioned = got == avail;
    }
    used += bytes;
    // Bytes past the strip's data (or the file's end) read as 0, as in a short row.
    std::memset(to + got, 0, static_cast<size_t>(bytes - got));
    for (int32_t k = 0; k < rows; ++k) {
      uint8_t* row = Bmp->ScanLine(Y + r0 + k);
      SwapRBCopy(joined ? row : to + k * n, row, W);
      ++Val;
      PxCodecReportRows(P, Val, Last);
      if (PxCodecAborted(P)) return true;
    }
  }
  return true;
}

}  // namespace

bool TIFFCompressionDecoded(int32_t Compression) {
  switch (Compression) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 32773: case 32946: return true;
    default: return false;
  }
}

std::string TIFFCompressionText(int32_t Compression) {
  static const struct {
    int32_t Value;
    const char* Name;
  } kNames[] = {{9, "JBIG (T.85)"},
                {10, "JBIG colour (T.43)"},
                {32766, "NeXT 2-bit"},
                {32771, "CCITT RLE with word alignment"},
                {32809, "ThunderScan"},
                {32895, "IT8 CT padding"},
                {32896, "IT8 line work"},
                {32897, "IT8 monochrome picture"},
                {32898, "IT8 binary line art"},
                {32908, "Pixar film"},
                {32909, "PixarLog"},
                {32947, "Kodak DCS"},
                {34661, "JBIG"},
                {34676, "SGI LogLuv"},
                {34677, "SGI LogLuv 24-bit"},
                {34712, "JPEG 2000"},
                {34887, "LERC"},
                {34892, "lossy JPEG (DNG)"},
                {34925, "LZMA"},
                {50000, "ZSTD"},
                {50001, "WebP"},
                {50002, "JPEG XL"}};
  for (const auto& n : kNames)
    if (n.Value == Compression) return std::string(n.Name) + " (" + std::to_string(Compression) + ")";
  return std::to_string(Compression);
}

std::string TIFFLayoutText(const TTIFFVars& V) {
  static const struct {
    int32_t Value;
    const char* Name;
  } kNames[] = {{0, "WhiteIsZero"}, {1, "BlackIsZero"},       {2, "RGB"},       {3, "palette"},
                {4, "transparency mask"}, {5, "CMYK"},        {6, "YCbCr"},     {8, "CIE Lab"},
                {9, "ICC Lab"},     {10, "ITU Lab"},          {32803, "colour filter array"},
                {32844, "LogL"},    {32845, "LogLuv"},        {34892, "linear raw"}};
  const int32_t pi = V.PhotometricInterpretation;
  std::string t = "photometric interpretation ";
  bool named = false;
  for (const auto& n : kNames)
    if (n.Value == pi) {
      t += std::string(n.Name) + " (" + std::to_string(pi) + ")";
      named = true;
    }
  if (!named) t += std::to_string(pi);
  if (pi == 6)
    t += " subsampled " + std::to_string(V.YCbCrSubSampling[0]) + " x " + std::to_string(V.YCbCrSubSampling[1]);
  t += " with " + std::to_string(V.SamplesPerPixel) + (V.SamplesPerPixel == 1 ? " sample" : " samples") + " of " +
       std::to_string(V.BitsPerSample) + (V.BitsPerSample == 1 ? " bit" : " bits");
  if (V.PlanarConfiguration == 2) t += " in separate planes";
  return t;
}

void TIFFNoteUnsupported(const std::string& Why) { PxCodecNoteUnsupported("TIFF", Why); }
void TIFFNoteLayoutUnsupported(const TTIFFVars& V) {
  TIFFNoteUnsupported("TIFF pictures of " + TIFFLayoutText(V) + " are not supported");
}

void TIFFDecodeStrips(const TTIFFEnv& Env, TTIFFVars& V, TPxBitmap* Bitmap, TProgressRec& Progress) {
  const int32_t H = V.ImageHeight, W = V.ImageWidth;
  Progress.per1 = 100.0 / H;
  Progress.per2 = 100.0 / std::max(V.StripOffsets_Num, 1);
  int64_t val = 0;
  int32_t last = -1;
  const int32_t rps = std::max(V.RowsPerStrip, 1);
  // Fewer strips than the picture's rows need: the rows no strip holds are blank, and damaged.
  const int64_t needed = (static_cast<int64_t>(H) + rps - 1) / rps * (V.PlanarConfiguration == 2 ? std::max(V.SamplesPerPixel, 1) : 1);
  if (V.StripOffsets_Num < needed && (V.PlanarConfiguration == 1 || V.PlanarConfiguration == 2))
    NoteDamagedRow(V, static_cast<int32_t>(std::min<int64_t>(H - 1, int64_t{V.StripOffsets_Num} /
                                                                       (V.PlanarConfiguration == 2 ? std::max(V.SamplesPerPixel, 1) : 1) * rps)));
  if (V.PlanarConfiguration == 1) {
    int32_t y = 0;
    std::vector<uint8_t> buf;
    for (int32_t i = 0; i < V.StripOffsets_Num && y < H && !PxCodecAborted(Progress); ++i, y += rps) {
      const int32_t rows = std::min(rps, H - y);
      const int64_t count = i < V.StripByteCounts_Num ? V.StripByteCounts[static_cast<size_t>(i)] : 0;
      if (V.Compression == 1) {
        // Uncompressed rows are read one at a time from the stream, only as far as the strip's
        // bytes go: a strip of the whole picture is never held twice.
        const int64_t size = Env.Stream->Size();
        const int64_t at = Env.StreamBase + V.StripOffsets[static_cast<size_t>(i)];
        if (at >= size) continue;
        // A stated length shorter than the strip's rows is damage. A page of one strip is read on
        // past it (as libtiff reads such a file): the rows are there unless the file ends first.
        // In a page of many strips the bytes past it belong to another strip or to the
        // directory: the rows it does not reach stay blank.
        const int64_t rowBytes = std::max<int64_t>(RowSize(V, W, false), 1);
        int64_t stated = count > 0 ? count : size - at;
        if (count > 0 && count < rows * rowBytes) {
          if (V.StripOffsets_Num == 1) {
            V.ShortByteCounts = true;
            stated = rows * rowBytes;
            if (at + stated > size) NoteDamagedRow(V, y + static_cast<int32_t>((size - at) / rowBytes));
          } else if (at + count <= size) {  // a file that ends inside the strip is told as cut
            NoteDamagedRow(V, y + static_cast<int32_t>(count / rowBytes));
          }
        }
        const int64_t limit = std::min<int64_t>(stated, size - at);
        if (ReadPlainRGBStrip(V, Bitmap, Env.Stream, at, limit, y, rows, buf, Progress, val, last)) continue;
        DecodeBlock(V, Bitmap, y, Progress, rows, W, nullptr, limit, 0, val, last, V.StripOffsets_Num == 1, Env.Stream, at);
        continue;
      }
      if (!ReadBlock(Env, V.StripOffsets[static_cast<size_t>(i)], count, true, buf)) continue;
      DecodeBlock(V, Bitmap, y, Progress, rows, W, buf.data(), static_cast<int64_t>(buf.size()), 0, val, last,
                  V.StripOffsets_Num == 1);
    }
  } else if (V.PlanarConfiguration == 2) {
    const int32_t planes = V.SamplesPerPixel;
    if (planes < 1 || planes > kMaxPlanes) {
      TIFFNoteLayoutUnsupported(V);
      PxCodecAbort(Progress);
      return;
    }
    const int32_t perPlane = V.StripOffsets_Num / planes;
    int32_t y = 0;
    for (int32_t s = 0; s < perPlane && y < H && !PxCodecAborted(Progress); ++s, y += rps) {
      std::vector<std::vector<uint8_t>> data(static_cast<size_t>(planes));
      for (int32_t j = 0; j < planes; ++j) {
        const int32_t idx = s + j * perPlane;
        // A missing byte count counts as 0.
        const int64_t count = idx < V.StripByteCounts_Num ? V.StripByteCounts[static_cast<size_t>(idx)] : 0;
        ReadBlock(Env, V.StripOffsets[static_cast<size_t>(idx)], count, false, data[static_cast<size_t>(j)]);
        if (V.FillOrder == 2)
          for (uint8_t& b : data[static_cast<size_t>(j)]) b = PxReversedBits[b];
      }
      // The fill order is undone already.
      const int32_t fo = V.FillOrder;
      V.FillOrder = 1;
      DecodePlanarBlock(V, Bitmap, y, 0, Progress, std::min(rps, H - y), W, data, val, last);
      V.FillOrder = fo;
    }
  }
}

void TIFFDecodeTiles(const TTIFFEnv& Env, TTIFFVars& V, TPxBitmap* Bitmap, TProgressRec& Progress, int32_t GetTile) {
  const int32_t H = V.ImageHeight, W = V.ImageWidth;
  Progress.per1 = 100.0 / H;
  Progress.per2 = 100.0 / std::max(V.TileOffsets_Num, 1);
  if (V.PlanarConfiguration != 1 && V.PlanarConfiguration != 2) return;
  const TPxPixelFormat pf = Bitmap->PixelFormat();
  if (pf != px24RGB && pf != px1g && pf != px8g && pf != px8p && pf != px16g && pf != px48RGB && pf != px32f &&
      pf != pxCMYK) {
    TIFFNoteLayoutUnsupported(V);
    PxCodecAbort(Progress);
    return;
  }
  const int32_t tw = V.TileWidth, tl = V.TileLength;
  if (tw <= 0 || tl <= 0) {
    PxCodecAbort(Progress);
    return;
  }
  int64_t val = 0;
  int32_t last = -1;
  if (V.PlanarConfiguration == 2) {
    // Planar tiles: every plane has the whole grid of tiles, plane j's tile t at j x grid + t.
    const int32_t planes = V.SamplesPerPixel;
    if (planes < 1 || planes > kMaxPlanes) {
      TIFFNoteLayoutUnsupported(V);
      PxCodecAbort(Progress);
      return;
    }
    const int64_t across = (static_cast<int64_t>(W) + tw - 1) / tw, down = (static_cast<int64_t>(H) + tl - 1) / tl;
    const int64_t grid = across * down;
    const int32_t fo = V.FillOrder;
    V.FillOrder = 1;  // undone on the bytes read below
    for (int64_t t = GetTile >= 0 ? GetTile : 0; t < grid && !PxCodecAborted(Progress); ++t) {
      std::vector<std::vector<uint8_t>> data(static_cast<size_t>(planes));
      for (int32_t j = 0; j < planes; ++j) {
        const int64_t idx = t + j * grid;
        if (idx >= V.TileOffsets_Num) continue;  // a missing tile reads as empty rows
        const int64_t count = idx < V.TileByteCounts_Num ? V.TileByteCounts[static_cast<size_t>(idx)] : 0;
        ReadBlock(Env, V.TileOffsets[static_cast<size_t>(idx)], count, false, data[static_cast<size_t>(j)]);
        if (fo == 2)
          for (uint8_t& b : data[static_cast<size_t>(j)]) b = PxReversedBits[b];
      }
      const auto tx = static_cast<int32_t>(GetTile >= 0 ? 0 : (t % across) * tw);
      const auto ty = static_cast<int32_t>(GetTile >= 0 ? 0 : (t / across) * tl);
      DecodePlanarBlock(V, Bitmap, ty, tx, Progress, tl, tw, data, val, last);
      if (GetTile >= 0) break;
    }
    V.FillOrder = fo;
    return;
  }
  int32_t x = 0, y = 0;
  std::vector<uint8_t> buf;
  for (int32_t i = GetTile >= 0 ? GetTile : 0; i < V.TileOffsets_Num && !PxCodecAborted(Progress); ++i) {
    if (y >= H) break;  // tiles beyond the grid
    const int64_t count = i < V.TileByteCounts_Num ? V.TileByteCounts[static_cast<size_t>(i)] : 0;
    if (ReadBlock(Env, V.TileOffsets[static_cast<size_t>(i)], count, true, buf))
      DecodeBlock(V, Bitmap, y, Progress, tl, tw, buf.data(), static_cast<int64_t>(buf.size()), x, val, last,
                  V.TileOffsets_Num == 1 || GetTile >= 0);
    if (GetTile >= 0) break;
    x += tw;
    if (x >= W) {
      x = 0;
      y += tl;
    }
  }
}

namespace {

// The JPEG header an old-style JPEG page without an interchange stream implies, as libtiff builds
// it: the quantisation and Huffman tables from the table tags (one of each a component), a frame of
// Columns x Rows (a strip or a tile) with the luma sampled by the YCbCr subsampling, and the scan.
// Empty when a table cannot be read.
std::vector<uint8_t> OldJPEGHeader(const TTIFFVars& V, int32_t Columns, int32_t Rows,
                                   const std::function<void(int64_t, int64_t, std::vector<uint8_t>&)>& Grab) {
  const int32_t comps = std::clamp(V.SamplesPerPixel, 1, 4);
  if (static_cast<int32_t>(V.JPEGQTables.size()) < comps || static_cast<int32_t>(V.JPEGDCTables.size()) < comps ||
      static_cast<int32_t>(V.JPEGACTables.size()) < comps)
    return {};
  std::vector<uint8_t> h = {0xFF, 0xD8};
  auto be16 = [&](int32_t v) { h.insert(h.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); };
  for (int32_t c = 0; c < comps; ++c) {
    std::vector<uint8_t> q;
    Grab(V.JPEGQTables[static_cast<size_t>(c)], 64, q);
    if (q.size() != 64) return {};
    h.insert(h.end(), {0xFF, 0xDB});
    be16(67);
    h.push_back(static_cast<uint8_t>(c));
    h.insert(h.end(), q.begin(), q.end());
  }
  for (int32_t ac = 0; ac < 2; ++ac)
    for (int32_t c = 0; c < comps; ++c) {
      std::vector<uint8_t> t;
      const uint32_t at = (ac ? V.JPEGACTables : V.JPEGDCTables)[static_cast<size_t>(c)];
      Grab(at, 16, t);
      if (t.size() != 16) return {};
      int32_t n = 0;
      for (uint8_t k : t) n += k;
      if (n > 256) return {};
      Grab(at + 16, n, t);
      if (static_cast<int32_t>(t.size()) != 16 + n) return {};
      h.insert(h.end(), {0xFF, 0xC4});
      be16(3 + 16 + n);
      h.push_back(static_cast<uint8_t>(ac << 4 | c));
      h.insert(h.end(), t.begin(), t.end());
    }
  if (V.JPEGRestartInterval > 0) {
    h.insert(h.end(), {0xFF, 0xDD});
    be16(4);
    be16(V.JPEGRestartInterval);
  }
  // Extended sequential: up to four tables of each kind.
  h.insert(h.end(), {0xFF, 0xC1});
  be16(8 + 3 * comps);
  h.push_back(8);
  be16(Rows);
  be16(Columns);
  h.push_back(static_cast<uint8_t>(comps));
  const bool ycc = V.PhotometricInterpretation == 6 && comps == 3;
  for (int32_t c = 0; c < comps; ++c) {
    const int32_t hs = ycc && c == 0 ? std::clamp(V.YCbCrSubSampling[0], 1, 4) : 1;
    const int32_t vs = ycc && c == 0 ? std::clamp(V.YCbCrSubSampling[1], 1, 4) : 1;
    h.insert(h.end(), {static_cast<uint8_t>(c + 1), static_cast<uint8_t>(hs << 4 | vs), static_cast<uint8_t>(c)});
  }
  h.insert(h.end(), {0xFF, 0xDA});
  be16(6 + 2 * comps);
  h.push_back(static_cast<uint8_t>(comps));
  for (int32_t c = 0; c < comps; ++c) h.insert(h.end(), {static_cast<uint8_t>(c + 1), static_cast<uint8_t>(c << 4 | c)});
  h.insert(h.end(), {0, 63, 0});
  return h;
}

// The JPEG decoder gives full-range colours; a page whose ReferenceBlackWhite narrows the YCbCr
// codes (16..235 and the like) is widened as libtiff's YCbCr conversion widens it: each row's
// colours back to YCbCr, the codes stretched by the reference values, then to RGB again.
void ApplyReferenceBlackWhite(const TTIFFVars& V, TPxBitmap* B) {
  if (!V.RefParams || V.PhotometricInterpretation != 6 || B->PixelFormat() != px24RGB) return;
  double r[6];
  for (int32_t i = 0; i < 6; ++i) r[i] = V.RefParams->GetEXIF_ReferenceBlackWhite(i);
  if (r[0] < 0 || r[1] <= r[0] || r[3] <= r[2] || r[5] <= r[4]) return;
  if (r[0] == 0 && r[1] == 255 && r[2] == 128 && r[3] == 255 && r[4] == 128 && r[5] == 255) return;
  const double ky = 255.0 / (r[1] - r[0]), kb = 127.0 / (r[3] - r[2]), kr = 127.0 / (r[5] - r[4]);
  for (int32_t y = 0; y < B->Height(); ++y) {
    uint8_t* p = B->ScanLine(y);
    for (int32_t x = 0; x < B->Width(); ++x, p += 3) {
      const double R = p[2], G = p[1], Bl = p[0];
      const double Yv = 0.299 * R + 0.587 * G + 0.114 * Bl;
      const double Cb = -0.168736 * R - 0.331264 * G + 0.5 * Bl + 128;
      const double Cr = 0.5 * R - 0.418688 * G - 0.081312 * Bl + 128;
      const double y2 = (Yv - r[0]) * ky, cb2 = (Cb - r[2]) * kb, cr2 = (Cr - r[4]) * kr;
      auto put = [](double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
      p[2] = put(y2 + 1.402 * cr2);
      p[1] = put(y2 - 0.344136 * cb2 - 0.714136 * cr2);
      p[0] = put(y2 + 1.772 * cb2);
    }
  }
}

}  // namespace

void TIFFDecodeOldJPEG(const TTIFFEnv& Env, TTIFFVars& V, TPxBitmap* Bitmap, TProgressRec& Progress) {
  const int64_t size = Env.Stream->Size();
  // Bytes of the stream at StreamBase + Offset, no further than its end.
  auto grab = [&](int64_t Offset, int64_t Count, std::vector<uint8_t>& Out) {
    const int64_t at = Env.StreamBase + Offset;
    if (Offset < 0 || at >= size || Count <= 0) return;
    Count = std::min(Count, size - at);
    const size_t old = Out.size();
    Out.resize(old + static_cast<size_t>(Count));
    Env.Stream->SetPosition(at);
    const int32_t got = Env.Stream->Read(Out.data() + old, static_cast<int32_t>(Count));
    Out.resize(old + static_cast<size_t>(std::max(got, 0)));
  };
  const int32_t W = V.ImageWidth, H = V.ImageHeight, rps = std::max(V.RowsPerStrip, 1);
  // Strips or tiles of bare entropy-coded data with the tables in tags: each block gets the header
  // the tables make, the block's size as the frame's, and goes to its place in the page (tiles
  // left to right, then down).
  const bool tiled = V.TileOffsets_Num > 0;
  const std::vector<uint32_t>& offsets = tiled ? V.TileOffsets : V.StripOffsets;
  const std::vector<uint32_t>& counts = tiled ? V.TileByteCounts : V.StripByteCounts;
  const int32_t blocks = std::min(tiled ? V.TileOffsets_Num : V.StripOffsets_Num,
                                  tiled ? V.TileByteCounts_Num : V.StripByteCounts_Num);
  if (V.JPEGInterchangeFormat == 0 && !V.JPEGQTables.empty() && blocks > 0) {
    std::vector<uint8_t> head;
    grab(offsets[0], 2, head);
    if (!(head.size() == 2 && head[0] == 0xFF && head[1] == 0xD8)) {
      const int32_t bw = tiled ? V.TileWidth : W, bh = tiled ? V.TileLength : std::min(rps, H);
      // A JPEG frame is at most 65535 on a side; a tile is no larger than a free allocation.
      if (bw < 1 || bh < 1 || bw > 65535 || bh > 65535 ||
          (tiled && !PxCodecSizeAllowed(bw, bh, 24, kPxCodecFreeImageBytes, 1)) ||
          !PxCodecSizeAllowed(W, H, 24, size, 2048) || !Bitmap->Allocate(W, H, px24RGB)) {
        PxCodecAbort(Progress);
        return;
      }
      Bitmap->Fill(0);
      const int32_t across = tiled ? (W + bw - 1) / bw : 1;
      for (int32_t r = 0; r < blocks && !PxCodecAborted(Progress); ++r) {
        const int64_t x = static_cast<int64_t>(r % across) * bw, y = static_cast<int64_t>(r / across) * bh;
        if (y >= H) break;
        const int32_t rows = tiled ? bh : static_cast<int32_t>(std::min<int64_t>(bh, H - y));
        std::vector<uint8_t> jpeg = OldJPEGHeader(V, bw, rows, grab);
        if (jpeg.empty()) {
          PxCodecAbort(Progress);
          return;
        }
        grab(offsets[static_cast<size_t>(r)], counts[static_cast<size_t>(r)], jpeg);
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        TPxMemStream data(jpeg.data(), static_cast<int32_t>(std::min<size_t>(jpeg.size(), INT32_MAX)));
        TPxBitmap tmp;
        ReadJPEG(V, data, nullptr, &tmp, rows, false, true, Progress);
        if (!tmp.IsEmpty()) {
          if (tmp.PixelFormat() != px24RGB) tmp.SetPixelFormat(px24RGB);
          ApplyReferenceBlackWhite(V, &tmp);
          tmp.CopyRectTo(Bitmap, 0, 0, static_cast<int32_t>(x), static_cast<int32_t>(y),
                         static_cast<int32_t>(std::min<int64_t>(tmp.Width(), W - x)),
                         static_cast<int32_t>(std::min<int64_t>({rows, tmp.Height(), H - y})));
        }
        PxCodecReport(Progress, static_cast<int32_t>(static_cast<int64_t>(r + 1) * 100 / blocks));
      }
      return;
    }
  }
  if (V.StripByteCounts_Num > 0 && V.StripOffsets_Num > 0) {
    int64_t present = 0;
    for (int32_t r = 0; r < std::min(V.StripOffsets_Num, V.StripByteCounts_Num); ++r) present += V.StripByteCounts[static_cast<size_t>(r)];
    if (!PxCodecSizeAllowed(W, H, 24, std::min(present, size), 2048) || !Bitmap->Allocate(W, H, px24RGB)) {
      PxCodecAbort(Progress);
      return;
    }
    Bitmap->Fill(0);
    // The marker segment at the start of strip 0 opens every later strip too.
    std::vector<uint8_t> firstSegment;
    grab(V.StripOffsets[0], 4, firstSegment);
    if (firstSegment.size() == 4) {
      const int64_t len = (firstSegment[2] << 8) | firstSegment[3];
      firstSegment.clear();
      grab(V.StripOffsets[0], len + 2, firstSegment);
    } else {
      firstSegment.clear();
    }
    const int32_t strips = std::min(V.StripOffsets_Num, V.StripByteCounts_Num);
    for (int32_t r = 0; r < strips && !PxCodecAborted(Progress); ++r) {
      if (static_cast<int64_t>(r) * rps >= H) break;
      std::vector<uint8_t> jpeg;
      grab(V.JPEGInterchangeFormat, V.JPEGInterchangeFormatLength, jpeg);
      if (r > 0) jpeg.insert(jpeg.end(), firstSegment.begin(), firstSegment.end());
      grab(V.StripOffsets[static_cast<size_t>(r)], V.StripByteCounts[static_cast<size_t>(r)], jpeg);
      if (jpeg.empty()) continue;
      TPxMemStream data(jpeg.data(), static_cast<int32_t>(std::min<size_t>(jpeg.size(), INT32_MAX)));
      TPxBitmap tmp;
      TProgressRec quiet;
      quiet.Aborting = Progress.Aborting;
      const bool wasAborted = PxCodecAborted(Progress);
      const int32_t rows = ReadJPEG(V, data, nullptr, &tmp, rps, false, true, strips == 1 ? Progress : quiet);
      // A strip that gave more than half its rows counts as read.
      if (!wasAborted && PxCodecAborted(Progress) && rows > rps / 2) *Progress.Aborting = false;
      if (!tmp.IsEmpty()) {
        if (tmp.PixelFormat() != px24RGB) tmp.SetPixelFormat(px24RGB);
        tmp.CopyRectTo(Bitmap, 0, 0, 0, r * rps, std::min(W, tmp.Width()), std::min(rps, tmp.Height()));
      }
      PxCodecReport(Progress, static_cast<int32_t>(static_cast<int64_t>(r) * 100 / strips));
    }
    return;
  }
  const int64_t start = V.JPEGInterchangeFormat != 0 || V.StripOffsets_Num == 0 ? V.JPEGInterchangeFormat : V.StripOffsets[0];
  const int64_t at = Env.StreamBase + start;
  if (at < 0 || at >= size) {
    PxCodecAbort(Progress);
    return;
  }
  Env.Stream->SetPosition(at);
  const int64_t len = JPEGStreamLength(*Env.Stream);
  if (len < 0 || at + len > size) {
    PxCodecAbort(Progress);
    return;
  }
  std::vector<uint8_t> jpeg;
  grab(start, len, jpeg);
  TPxMemStream data(jpeg.data(), static_cast<int32_t>(std::min<size_t>(jpeg.size(), INT32_MAX)));
  ReadJPEG(V, data, nullptr, Bitmap, -1, false, true, Progress);
}
