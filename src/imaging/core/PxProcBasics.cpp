/*
 * Turns pictures into 1-bit ones by threshold or ordered dither, and supplies the byte, bit and
 * bitmap copies needed around that. The threshold and the grey histogram have rows expanded to
 * blue, green, red triples and weigh these to a grey; the dither reads its 24-bit rows directly.
 * Both 1-bit conversions gather a row's bits in a buffer and then copy it into the target. The
 * in-place conversions fill a separate 1-bit picture first and hand it over at the end, because
 * source rows are still being read while target rows are written.
 */
#include "imaging/core/PxProcBasics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxBitmapRows.h"

// Holds the values 0 to 63 once each, so a grey level L from 0 to 64 exceeds exactly L of the 64
// cells and turns that share of a flat area white.
const uint8_t PxBayerMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

int32_t CeilingToInt(double x) {
  // Truncation goes toward zero, so a negative fraction is already rounded up: -2.5 gives t = -2
  // and stays -2, while 2.1 gives t = 2 and becomes 3. The result must fit in 32 bits.
  const double t = std::trunc(x);
  return static_cast<int32_t>(x - t > 0 ? t + 1 : t);
}

int32_t FloorToInt(double x) {
  // Here the negative side needs the correction: -2.5 truncates to -2, the difference -0.5 is
  // below zero, and the result is -3.
  const double t = std::trunc(x);
  return static_cast<int32_t>(x - t < 0 ? t - 1 : t);
}

void ColorToRGBTriple(TColor Color, TRGB& out) {
  const TColor c = ColorToRGB(Color);
  out.r = GetRValue(c);
  out.g = GetGValue(c);
  out.b = GetBValue(c);
}

namespace {
void SwapRBCopyPlain(const uint8_t* S, uint8_t* D, int32_t W) {
  for (int32_t x = 0; x < W; ++x, S += 3, D += 3) {
    // The three bytes are read before the first is written, which is what allows S and D to be the
    // same row.
    const uint8_t a = S[0], g = S[1], c = S[2];
    D[0] = c;
    D[1] = g;
    D[2] = a;
  }
}
#if defined(__x86_64__) || defined(__i386__)
// 16 pixels (48 bytes) a step: three loads, each output vector gathered from the input vectors
// its pixels lie in, three stores. Every store lies past what later loads read, so a row may be
// swapped in place without a load waiting on the store before it.
__attribute__((target("ssse3"))) void SwapRBCopySSSE3(const uint8_t* S, uint8_t* D, int32_t W) {
  // In a shuffle mask an entry with the high bit set (-128) yields a zero byte, so the partial
  // results can be joined with OR. Pixels straddle the 16-byte vectors: the sixth pixel occupies
  // bytes 15 to 17, so output byte 15 comes from byte 1 of the second vector, which is the single
  // live entry of a1.
  const __m128i a0 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -128);
  const __m128i a1 = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                   -128, -128, 1);
  const __m128i b0 = _mm_setr_epi8(-128, 15, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                   -128, -128);
  const __m128i b1 = _mm_setr_epi8(0, -128, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, -128, 15);
  const __m128i b2 = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                   -128, 0, -128);
  const __m128i c1 = _mm_setr_epi8(14, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                   -128, -128);
  const __m128i c2 = _mm_setr_epi8(-128, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
  int32_t x = 0;
  for (; x + 16 <= W; x += 16, S += 48, D += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 32));
    const __m128i oa = _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, a1));
    const __m128i ob =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)), _mm_shuffle_epi8(c, b2));
    const __m128i oc = _mm_or_si128(_mm_shuffle_epi8(b, c1), _mm_shuffle_epi8(c, c2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D), oa);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 16), ob);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 32), oc);
  }
  // Up to 15 pixels are left over, and the plain loop finishes them without touching bytes past
  // the row.
  SwapRBCopyPlain(S, D, W - x);
}
#endif
}  // namespace

void SwapRBCopy(const uint8_t* Src, uint8_t* Dest, int32_t Count) {
  if (Count <= 0) return;
#if defined(__x86_64__) || defined(__i386__)
  // The processor is asked once, on the first call; later calls reuse the answer.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) {
    SwapRBCopySSSE3(Src, Dest, Count);
    return;
  }
#endif
  SwapRBCopyPlain(Src, Dest, Count);
}

void SwapRBInPlace(uint8_t* Row, int32_t Count) { SwapRBCopy(Row, Row, Count); }

void CopyBitRun(uint8_t* Dest, const uint8_t* Src, int32_t DestBit, int32_t SrcByteCount, int32_t BitCount,
                int32_t SrcBit) {
  if (BitCount < 1 || DestBit < 0 || SrcBit < 0 || SrcByteCount <= 0) return;
  // The source ends at SrcByteCount bytes: bits past it are not copied.
  const int64_t avail = int64_t{SrcByteCount} * 8 - SrcBit;
  // The run is cut at the end of the source: with 3 source bytes, SrcBit 20 and BitCount 10, 24 -
  // 20 = 4 bits are copied. The 64-bit product keeps a large byte count from overflowing.
  if (avail <= 0) return;
  int64_t n = std::min<int64_t>(BitCount, avail);
  int64_t s = SrcBit, d = DestBit;
  // Whole bytes can be moved when both positions start on a byte. For 20 bits from source bit 8 to
  // destination bit 0, two bytes are moved and the loop below is left with 4 bits. Any other
  // alignment, even the same offset on both sides, goes bit by bit.
  if ((s & 7) == 0 && (d & 7) == 0) {
    const int64_t bytes = n >> 3;
    std::memmove(Dest + (d >> 3), Src + (s >> 3), static_cast<size_t>(bytes));
    s += bytes * 8;
    d += bytes * 8;
    n -= bytes * 8;
  }
  for (; n > 0; --n, ++s, ++d) {
    // The mask confines the change to one destination bit, so neighbours in a shared first or last
    // byte survive.
    const auto m = static_cast<uint8_t>(0x80 >> (d & 7));
    if (Src[s >> 3] & (0x80 >> (s & 7)))
      Dest[d >> 3] |= m;
    else
      Dest[d >> 3] &= static_cast<uint8_t>(~m);
  }
}

namespace {
// Grey of the average colour: per-row integer means, then their integer mean. A picture of one
// grey level has no contrast to split: every pixel equals the average and would go white, so its
// threshold is the middle of the scale instead and the page keeps its tone (black stays black,
// a mid grey goes to the nearer of the two).
int32_t AverageGrey(TPxBitmap* Source, const TPxGreyWeights& wt) {
  const int32_t w = Source->Width(), h = Source->Height();
  const TPxPixelFormat pf = Source->PixelFormat();
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  int64_t sr = 0, sg = 0, sb = 0;
  // An impossible range, so the first pixel sets both ends. As soon as lo and hi differ the
  // picture is known to have contrast, and no further greys are computed for this test.
  int32_t lo = 256, hi = -1;
  for (int32_t y = 0; y < h; ++y) {
    PxRowToBGR(Source, pf, static_cast<const uint8_t*>(Source->GetScanLine(y)), w, rgb.data());
    int64_t r = 0, g = 0, b = 0;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[3 * static_cast<size_t>(x)];
      b += p[0];
      g += p[1];
      r += p[2];
      if (lo == hi || hi < 0) {  // only until a second level shows up
        const int32_t grey = wt.Grey(p[2], p[1], p[0]);
        lo = std::min(lo, grey);
        hi = std::max(hi, grey);
      }
    }
    // Rows are equally wide, so their means carry equal weight. Both divisions drop the fraction:
    // row means of 10.9 and 11.9 are added as 10 and 11 and give 21 / 2 = 10.
    sr += r / w;
    sg += g / w;
    sb += b / w;
  }
  if (lo == hi) return 128;
  return wt.Grey(static_cast<int32_t>(sr / h), static_cast<int32_t>(sg / h), static_cast<int32_t>(sb / h));
}

// The threshold of the largest sum of the entropies of the two grey classes; -2 when none.
int32_t MaxEntropyThreshold(TPxBitmap* Source) {
  uint32_t hist[256];
  GreyHistogram(Source, hist);
  const double total = static_cast<double>(Source->Width()) * Source->Height();
  double p[256], Ht = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = hist[i] / total;
    // Empty bins are skipped because log(0) is infinite and would turn the sum into a NaN.
    if (p[i] != 0) Ht -= p[i] * std::log(p[i]);
  }
  // Scores within this margin of the best count as equal: a picture of two levels scores exactly
  // 0 at every t (the terms cancel), and rounding must not turn that into a threshold.
  constexpr double kMargin = 1e-9;
  int32_t threshold = -2;
  double best = 0, E = 0, Pt = 0, Hs = 0;
  // Bins 0 to t - 1 form the dark class and t is the first grey of the light one, matching the "at
  // least Threshold" test in ThresholdTo1Bit. Pt is the dark share of the pixels, Hs its part of
  // the total entropy Ht.
  for (int t = 1; t < 256; ++t) {
    Pt += p[t - 1];
    if (p[t - 1] > 0) Hs -= p[t - 1] * std::log(p[t - 1]);
    // While one class is empty the formula would divide by zero or take log(0), so E keeps its
    // last value, which cannot beat best by more than the margin.
    if (Pt > 0 && Pt < 1) E = std::log(Pt * (1 - Pt)) + Hs / Pt + (Ht - Hs) / (1 - Pt);
    if (E > best + kMargin) {
      best = E;
      threshold = t;
    }
  }
  return threshold;
}

// Replaces Bitmap's image by the 1-bit picture, keeping its alpha channel and storage.
void TakeOneBit(TPxBitmap* Bitmap, TPxBitmap* OneBit) { Bitmap->AssignImage(OneBit); }
}  // namespace

void GreyHistogram(TPxBitmap* Source, uint32_t* Histogram) {
  // Cleared before the checks, so a null or empty picture yields a histogram of zeros.
  std::fill(Histogram, Histogram + 256, 0u);
  if (Source == nullptr || Source->IsEmpty()) return;
  const int32_t w = Source->Width(), h = Source->Height();
  const TPxPixelFormat pf = Source->PixelFormat();
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(Source->GetScanLine(y));
    if (pf == px1g) {
      // The bits themselves: black in bin 0, white in bin 1.
      for (int32_t x = 0; x < w; ++x) ++Histogram[(row[x >> 3] >> (7 - (x & 7))) & 1];
      continue;
    }
    if (pf == px8g) {
      for (int32_t x = 0; x < w; ++x) ++Histogram[row[x]];
      continue;
    }
    PxRowToBGR(Source, pf, row, w, rgb.data());
    const uint8_t* p = rgb.data();
    // The clamp keeps the index inside the 256 bins whatever sum the weights produce.
    for (int32_t x = 0; x < w; ++x, p += 3) ++Histogram[ClampByte(wt.Grey(p[2], p[1], p[0]))];
  }
}

void ThresholdTo1Bit(TPxBitmap* Source, TPxBitmap* Dest, int32_t Threshold, const TPxProgressEvent& OnProgress,
                     TObject* Sender) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty()) return;
  const TPxPixelFormat pf = Source->PixelFormat();
  // There is no grey left to compare, so Threshold plays no part and no progress is reported.
  if (pf == px1g) {
    Dest->AssignImage(Source);
    return;
  }
  const int32_t w = Source->Width(), h = Source->Height();
  // A Dest that already has the right format and size keeps its storage; otherwise it is allocated
  // anew, and a failed allocation ends the call before anything is converted.
  if (Dest->PixelFormat() != px1g || Dest->Width() != w || Dest->Height() != h) {
    if (!Dest->Allocate(w, h, px1g)) return;
  }
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  // The two special values are replaced by a real threshold before the loop, at the cost of an
  // extra pass over Source.
  if (Threshold == -1)
    Threshold = AverageGrey(Source, wt);
  else if (Threshold == -2)
    Threshold = MaxEntropyThreshold(Source);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  std::vector<uint8_t> bits(static_cast<size_t>(Dest->Rowlen()));
  const TPxDataAccess saved = Dest->Access();
  Dest->SetAccess(pxdWrite);
  for (int32_t y = 0; y < h; ++y) {
    PxRowToBGR(Source, pf, static_cast<const uint8_t*>(Source->GetScanLine(y)), w, rgb.data());
    // The loop below sets bits for white and clears none, so the buffer must start black; this
    // also leaves the padding at the end of the row zero.
    std::fill(bits.begin(), bits.end(), 0);
    const uint8_t* p = rgb.data();
    for (int32_t x = 0; x < w; ++x, p += 3)
      if (wt.Grey(p[2], p[1], p[0]) >= Threshold) bits[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    std::memcpy(Dest->GetScanLine(y), bits.data(), bits.size());
    // The extra half keeps the result below 100 even on the last row: two rows report 40 and 80.
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>((y + 1) * 100 / (h + 0.5)));
  }
  Dest->UnMapAllRows();  // writes the last row of a file-held picture back
  // The former access mode returns after the flush, so the last row is still written under
  // pxdWrite.
  Dest->SetAccess(saved);
}

void ThresholdTo1BitInPlace(TPxBitmap* Bitmap, int32_t Threshold, const TPxProgressEvent& OnProgress,
                            TObject* Sender) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px24RGB || Bitmap->IsEmpty()) return;
  TPxBitmap one(Bitmap->Width(), Bitmap->Height(), px1g);
  // When the 1-bit picture cannot be allocated, Bitmap is left as it was.
  if (one.IsEmpty()) return;
  ThresholdTo1Bit(Bitmap, &one, Threshold, OnProgress, Sender);
  TakeOneBit(Bitmap, &one);
}

void OrderedDitherTo1Bit(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px24RGB || Bitmap->IsEmpty()) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TPxBitmap one(w, h, px1g);
  if (one.IsEmpty()) return;
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  std::vector<uint8_t> bits(static_cast<size_t>(one.Rowlen()));
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    std::fill(bits.begin(), bits.end(), 0);
    for (int32_t x = 0; x < w; ++x, p += 3) {
      // Grey / 4 tops out at 63, which does not exceed the matrix entry 63, so plain white would
      // show one black dot per 8 x 8 tile. Level 64 for near-white pixels prevents that. A grey of
      // 128 gives 32 and whitens half the tile; 0 whitens nothing.
      const int32_t level = (p[0] >= 251 && p[1] >= 251 && p[2] >= 251) ? 64 : wt.Grey(p[2], p[1], p[0]) / 4;
      if (level > PxBayerMatrix[x & 7][y & 7]) bits[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    std::memcpy(one.ScanLine(y), bits.data(), bits.size());
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>((y + 1) * 100 / (h + 0.5)));
  }
  TakeOneBit(Bitmap, &one);
}

std::unique_ptr<TBitmap> CloneTBitmap(TBitmap* Bitmap) {
  // A null Bitmap gives a fresh, empty bitmap instead of a null pointer, so callers can use the
  // result unchecked.
  auto b = std::make_unique<TBitmap>();
  if (Bitmap != nullptr) b->Assign(*Bitmap);
  return b;
}

void CopyTBitmapRaw(TBitmap* Source, TBitmap* Dest) {
  if (Source == nullptr || Dest == nullptr || Source == Dest) return;
  if (Source->Empty()) {
    // An empty Source leaves Dest as a single pixel in Source's format, not empty.
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(Source->PixelFormat());
    return;
  }
  if (Source->Width() != Dest->Width() || Source->Height() != Dest->Height() ||
      Source->PixelFormat() != Dest->PixelFormat()) {
    // The format is changed while Dest is a single pixel, and the full size is set afterwards in
    // the new format.
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(Source->PixelFormat());
    Dest->SetSize(Source->Width(), Source->Height());
  }
  // A single block copy is enough because size and format now agree, so both bitmaps share the
  // same row layout.
  std::memcpy(Dest->Bits(), std::as_const(*Source).Bits(),
              static_cast<size_t>(Source->RowBytes()) * static_cast<size_t>(Source->Height()));
}

void TBitmap1BitTo24Bit(const std::unique_ptr<TBitmap>& Source, std::unique_ptr<TBitmap>& Dest) {
  // For a missing Source or another pixel format Dest is neither created nor changed.
  if (!Source || Source->PixelFormat() != pf1bit) return;
  if (!Dest) Dest = std::make_unique<TBitmap>();
  Dest->SetSize(1, 1);
  Dest->SetPixelFormat(pf24bit);
  const int32_t w = Source->Width(), h = Source->Height();
  Dest->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const uint8_t*>(std::as_const(*Source).ScanLine(y));
    auto* d = static_cast<uint8_t*>(Dest->ScanLine(y));
    // The leftmost pixel is the high bit: x = 10 reads byte 1 with mask 0x20. A set bit becomes
    // 255 in all three channels; the bitmap's own palette is not consulted.
    for (int32_t x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  }
}
