#include "Zarvo_Editor_LayerBlend.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <memory>
#include <type_traits>

#include "Zarvo_Editor_Output.h"
#include "Zarvo_types.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/core/ProgramRandom.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

TBlendingEngine* BlendEngine = nullptr;

const TBlendingEngine& BlendEngine_Get() {
  if (BlendEngine) return *BlendEngine;
  static const std::unique_ptr<TBlendingEngine> own = std::make_unique<TBlendingEngine>(255, -2);
  return *own;
}

int32_t Opacity_FromTransp(int32_t Transp) { return 255 - Opacity_FromPercent(Transp); }

int32_t Opacity_FromPercent(int32_t Percent) {
  Percent = std::clamp(Percent, 0, 100);
  // round(P x 2.55) with an exact half going down, in integers
  return (Percent * 255 + 49) / 100;
}

namespace {

inline uint8_t* Row(TBitmap& B, int32_t y) {
  return B.Bits() + static_cast<size_t>(y) * static_cast<size_t>(B.RowBytes());
}
inline const uint8_t* Row(const TBitmap& B, int32_t y) {
  return B.Bits() + static_cast<size_t>(y) * static_cast<size_t>(B.RowBytes());
}

// Modes whose whole-pixel result the engine takes from its per-channel table (when built):
// these are blended here from the same table with the same arithmetic, a row at a time.
bool UsesChannelTable(const TBlendingEngine& E, int32_t Mode) {
  return E.OpacityBase() == 255 && Mode >= 0 && Mode < 22 && Mode != 5 && Mode != 6 && Mode != 7 && Mode != 8 &&
         E.LUTInitialiazed(Mode);
}

// How a row kernel takes each pixel's opacity: from the source's alpha byte (weighted by the
// layer's opacity, or fully wherever covered) or one opacity for every pixel.
enum TOpacityKind : uint8_t { okWeighted, okPlain, okConstant };

// x div 255 for 0 <= x <= 65535 - 255, the way the pixel loops divide.
constexpr uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

inline uint8_t PixelOpacity(uint8_t Alpha, int32_t O0, TOpacityKind Kind) {
  const uint32_t cov = Alpha_SwapConvention(Alpha);
  if (Kind == okPlain) return cov ? 255 : 0;
  if (Kind == okConstant) return static_cast<uint8_t>(O0);
  return static_cast<uint8_t>(Div255(static_cast<uint32_t>(O0) * cov));
}

// bg + o (r - bg) div 255, the division truncating toward zero as the engine's does.
inline uint8_t MixChannel(uint32_t bg, uint32_t r, uint32_t o) {
  return static_cast<uint8_t>(r >= bg ? bg + Div255(o * (r - bg)) : bg - Div255(o * (bg - r)));
}

// n pixels of the 24-bit row d mixed with F: 32-bit pixels holding the blended colour and, in
// the fourth byte, the source's alpha byte.
void MixRowPortable(uint8_t* d, const uint8_t* F, int32_t n, int32_t O0, TOpacityKind Kind) {
  for (int32_t i = 0; i < n; ++i, d += 3, F += 4) {
    const uint32_t o = PixelOpacity(F[3], O0, Kind);
    d[0] = MixChannel(d[0], F[0], o);
    d[1] = MixChannel(d[1], F[1], o);
    d[2] = MixChannel(d[2], F[2], o);
  }
}

// Pixels handled per pass of the portable table kernel; its work row lives on the stack.
constexpr int32_t kChunk = 512;

void BlendRowTablePortable(uint8_t* d, const uint8_t* s, int32_t n, int32_t O0, TOpacityKind Kind, const uint8_t* Lut) {
  alignas(32) uint8_t res[4 * kChunk];
  while (n > 0) {
    const int32_t c = std::min(n, kChunk);
    for (int32_t i = 0; i < c; ++i) {
      res[4 * i] = Lut[d[3 * i] * 256 + s[4 * i]];
      res[4 * i + 1] = Lut[d[3 * i + 1] * 256 + s[4 * i + 1]];
      res[4 * i + 2] = Lut[d[3 * i + 2] * 256 + s[4 * i + 2]];
      res[4 * i + 3] = s[4 * i + 3];
    }
    MixRowPortable(d, res, c, O0, Kind);
    d += 3 * c;
    s += 4 * c;
    n -= c;
  }
}

// The background's weighted level of the Overlay mode, 0.35 R + 0.5 G + 0.15 B in double precision
// summed in the engine's order, from three tables of the products.
struct TOverlayLevels {
  double R[256], G[256], B[256];
  TOverlayLevels() {
    for (int32_t i = 0; i < 256; ++i) {
      R[i] = 0.35 * i;
      G[i] = 0.5 * i;
      B[i] = 0.15 * i;
    }
  }
};

// Rounds half to even in the default rounding mode, as nearbyint does, for 0 <= v < 2^51.
inline int32_t RoundHalfEven(double v) {
  constexpr double magic = 6755399441055744.0;  // 1.5 * 2^52
  return static_cast<int32_t>((v + magic) - magic);
}

// x div 255 for 0 <= x <= 130050.
constexpr uint32_t Div255Wide(uint32_t x) { return (x + 1 + ((x + 1) >> 8) + ((x + 1) >> 16)) >> 8; }

// The Overlay mode as the engine computes it (from the background's weighted level, not a table).
inline void OverlayPixel(const TOverlayLevels& L, uint32_t O, const uint8_t* s, uint8_t* d) {
  const uint32_t C = static_cast<uint32_t>(RoundHalfEven((L.R[d[2]] + L.G[d[1]]) + L.B[d[0]]));
  for (int32_t k = 0; k < 3; ++k) {
    const uint32_t cb = d[k], cf = s[k];
    const uint32_t m = Div255(cb * cf);
    const uint32_t r = Div255Wide(C * (cb + cf - m) + (255 - C) * m);
    d[k] = O < 255 ? MixChannel(cb, r, O) : static_cast<uint8_t>(r);
  }
}

#if defined(__x86_64__)
#define ZL_AVX2 __attribute__((target("avx2")))

// Rows stream through the kernels; the processors this runs on do not always fetch ahead well
// enough by themselves, so the loops ask for the data about a kilobyte ahead.
inline void Prefetch(const uint8_t* d, const uint8_t* F) {
  _mm_prefetch(reinterpret_cast<const char*>(F) + 1024, _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(d) + 768, _MM_HINT_T0);
}

ZL_AVX2 inline __m256i Div255x16(__m256i x) {
  const __m256i one = _mm256_set1_epi16(1);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8);
}

// Sixteen channels (16-bit) of background, blended colour and alpha byte mixed as MixChannel does.
template <TOpacityKind Kind>
ZL_AVX2 inline __m256i Mix16(__m256i bg, __m256i fg, __m256i a, __m256i o0) {
  const __m256i full = _mm256_set1_epi16(255);
  const __m256i cov = AlphaConst == AlphaOpaqueLevel ? a : _mm256_sub_epi16(full, a);
  __m256i op;
  if constexpr (Kind == okPlain)
    op = _mm256_andnot_si256(_mm256_cmpeq_epi16(cov, _mm256_setzero_si256()), full);
  else if constexpr (Kind == okConstant)
    op = o0;
  else
    op = Div255x16(_mm256_mullo_epi16(cov, o0));
  const __m256i neg = _mm256_cmpgt_epi16(bg, fg);
  const __m256i q = Div255x16(_mm256_mullo_epi16(op, _mm256_abs_epi16(_mm256_sub_epi16(fg, bg))));
  return _mm256_add_epi16(bg, _mm256_sub_epi16(_mm256_xor_si256(q, neg), neg));
}

// The Overlay channel result of sixteen channels with their levels: (C sc + (255 - C) m) div 255
// with m = cb cf div 255 and sc = cb + cf - m, taken as m + C (sc - m) div 255, where C (sc - m)
// never exceeds 65025.
ZL_AVX2 inline __m256i OverlayChannels16(__m256i cb, __m256i cf, __m256i C) {
  const __m256i m = Div255x16(_mm256_mullo_epi16(cb, cf));
  const __m256i t = _mm256_sub_epi16(_mm256_sub_epi16(_mm256_add_epi16(cb, cf), m), m);
  return _mm256_add_epi16(m, Div255x16(_mm256_mullo_epi16(C, t)));
}

// Modes whose channel formula is computed here sixteen channels at a time (integer arithmetic
// exactly as the engine's tables hold it); the others are looked up in the table.
constexpr bool HasVectorFormula(int32_t Mode) {
  return Mode == 1 || Mode == 2 || Mode == 3 || Mode == 4 || Mode == 9 || Mode == 10 || Mode == 13 || Mode == 18 ||
         Mode == 19 || Mode == 20 || Mode == 21;
}

ZL_AVX2 inline __m256i Formula16(int32_t Mode, __m256i b, __m256i f) {
  const __m256i full = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
  switch (Mode) {
    case 1: return _mm256_srli_epi16(_mm256_add_epi16(b, f), 1);
    case 2: return _mm256_abs_epi16(_mm256_sub_epi16(f, b));
    case 3: return Div255x16(_mm256_mullo_epi16(b, f));
    case 4: return _mm256_sub_epi16(full, Div255x16(_mm256_mullo_epi16(_mm256_sub_epi16(full, b), _mm256_sub_epi16(full, f))));
    case 9: return OverlayChannels16(b, f, f);  // HardLight: the Overlay formula with the source as level
    case 10: return _mm256_min_epi16(_mm256_add_epi16(b, Div255x16(_mm256_mullo_epi16(b, f))), full);
    case 13:
      return _mm256_max_epi16(
          _mm256_sub_epi16(b, Div255x16(_mm256_mullo_epi16(_mm256_sub_epi16(full, b), _mm256_sub_epi16(full, f)))), zero);
    case 18: return _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(_mm256_add_epi16(b, _mm256_add_epi16(f, f)), full), zero), full);
    case 19: return _mm256_min_epi16(_mm256_add_epi16(b, f), full);
    case 20: return _mm256_min_epi16(b, f);
    default: return _mm256_max_epi16(b, f);  // 21
  }
}

// How the vector loop gets each channel's blended colour: the source itself (Normal), its own
// formula, or the table: Lut[background * 256 + source].
enum TVectorColour : uint8_t { vcSource, vcFormula, vcTable };

// The same eight pixels at a time; the rest of the row goes to the portable loops.
template <TOpacityKind Kind, TVectorColour How>
ZL_AVX2 void MixRowAVX2(uint8_t* d, const uint8_t* F, int32_t n, int32_t O0, const uint8_t* Lut, int32_t Mode) {
  const __m256i expand = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alphas = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15,  //
                                          3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  const __m256i compress = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i o0 = _mm256_set1_epi16(static_cast<int16_t>(O0));
  int32_t i = 0;
  // Each group reads 4 bytes past its 8 pixels: only while those belong to the row's span.
  for (; i + 10 <= n; i += 8, d += 24, F += 32) {
    Prefetch(d, F);
    __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(F));
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 12));
    const __m256i bg = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), expand);
    const __m256i a = _mm256_shuffle_epi8(f, alphas);
    if constexpr (How == vcTable) {
      // One 32-bit lane per pixel. Each gather reads 4 bytes at the entry and keeps the first; the
      // engine keeps its tables in one block, so the 3 bytes after the last entry are still its.
      const __m256i byte = _mm256_set1_epi32(0xFF);
      __m256i r = _mm256_and_si256(f, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)));
      for (int32_t c = 0; c < 3; ++c) {
        const __m256i fc = _mm256_and_si256(_mm256_srli_epi32(f, 8 * c), byte);
        const __m256i bc = _mm256_and_si256(_mm256_srli_epi32(bg, 8 * c), byte);
        const __m256i idx = _mm256_or_si256(_mm256_slli_epi32(bc, 8), fc);
        const __m256i v = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(Lut), idx, 1), byte);
        r = _mm256_or_si256(r, _mm256_slli_epi32(v, 8 * c));
      }
      f = r;
    }
    const __m256i blo = _mm256_unpacklo_epi8(bg, zero), bhi = _mm256_unpackhi_epi8(bg, zero);
    __m256i flo = _mm256_unpacklo_epi8(f, zero), fhi = _mm256_unpackhi_epi8(f, zero);
    if constexpr (How == vcFormula) {
      flo = Formula16(Mode, blo, flo);
      fhi = Formula16(Mode, bhi, fhi);
    }
    const __m256i rlo = Mix16<Kind>(blo, flo, _mm256_unpacklo_epi8(a, zero), o0);
    const __m256i rhi = Mix16<Kind>(bhi, fhi, _mm256_unpackhi_epi8(a, zero), o0);
    const __m256i out = _mm256_shuffle_epi8(_mm256_packus_epi16(rlo, rhi), compress);
    // The first 16 bytes reach 4 bytes into the second group, which the exact store below rewrites.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(out));
    const __m128i top = _mm256_extracti128_si256(out, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), top);
    const int32_t last = _mm_extract_epi32(top, 2);
    std::memcpy(d + 20, &last, 4);
  }
  if (Lut)
    BlendRowTablePortable(d, F, n - i, O0, Kind, Lut);
  else
    MixRowPortable(d, F, n - i, O0, Kind);
}


// The Overlay level of four pixels (red, green, blue in 32-bit lanes) in double precision.
ZL_AVX2 inline __m128i OverlayLevel4(__m128i r, __m128i g, __m128i b) {
  const __m256d w = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(r), _mm256_set1_pd(0.35)),
                                                _mm256_mul_pd(_mm256_cvtepi32_pd(g), _mm256_set1_pd(0.5))),
                                  _mm256_mul_pd(_mm256_cvtepi32_pd(b), _mm256_set1_pd(0.15)));
  return _mm256_cvtpd_epi32(_mm256_round_pd(w, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Overlay eight pixels at a time. The level is computed in double precision as above, one 32-bit
// lane per pixel; the channels then go in 16-bit lanes.
template <TOpacityKind Kind>
ZL_AVX2 void OverlayRowAVX2(uint8_t* d, const uint8_t* F, int32_t n, int32_t O0, const TOverlayLevels& L) {
  const __m256i expand = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alphas = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15,  //
                                          3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,  //
                                          0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
  const __m256i compress = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i byte = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
  const __m256i o0 = _mm256_set1_epi16(static_cast<int16_t>(O0));
  int32_t i = 0;
  for (; i + 10 <= n; i += 8, d += 24, F += 32) {
    Prefetch(d, F);
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(F));
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 12));
    const __m256i bg = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), expand);
    const __m256i rb = _mm256_and_si256(_mm256_srli_epi32(bg, 16), byte);
    const __m256i gb = _mm256_and_si256(_mm256_srli_epi32(bg, 8), byte);
    const __m256i bb = _mm256_and_si256(bg, byte);
    const __m256i C32 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(OverlayLevel4(_mm256_castsi256_si128(rb), _mm256_castsi256_si128(gb), _mm256_castsi256_si128(bb))),
        OverlayLevel4(_mm256_extracti128_si256(rb, 1), _mm256_extracti128_si256(gb, 1), _mm256_extracti128_si256(bb, 1)), 1);
    const __m256i C = _mm256_shuffle_epi8(C32, spread);  // the level in every byte of its pixel
    const __m256i a = _mm256_shuffle_epi8(f, alphas);
    const __m256i blo = _mm256_unpacklo_epi8(bg, zero), bhi = _mm256_unpackhi_epi8(bg, zero);
    const __m256i rlo = OverlayChannels16(blo, _mm256_unpacklo_epi8(f, zero), _mm256_unpacklo_epi8(C, zero));
    const __m256i rhi = OverlayChannels16(bhi, _mm256_unpackhi_epi8(f, zero), _mm256_unpackhi_epi8(C, zero));
    const __m256i outlo = Mix16<Kind>(blo, rlo, _mm256_unpacklo_epi8(a, zero), o0);
    const __m256i outhi = Mix16<Kind>(bhi, rhi, _mm256_unpackhi_epi8(a, zero), o0);
    const __m256i out = _mm256_shuffle_epi8(_mm256_packus_epi16(outlo, outhi), compress);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(out));
    const __m128i top = _mm256_extracti128_si256(out, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), top);
    const int32_t last = _mm_extract_epi32(top, 2);
    std::memcpy(d + 20, &last, 4);
  }
  for (; i < n; ++i, d += 3, F += 4) {
    const uint32_t op = PixelOpacity(F[3], O0, Kind);
    if (Kind != okConstant && op == 0) continue;
    OverlayPixel(L, op, F, d);
  }
}

bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// One row of n pixels: Source 32-bit, Dest 24-bit, the channel formula from Lut (null: Normal,
// whose result is the source colour itself).
void BlendRowFast(uint8_t* d, const uint8_t* s, int32_t n, int32_t O0, TOpacityKind Kind, int32_t Mode,
                  const uint8_t* Lut) {
#if defined(__x86_64__)
  if (HasAVX2()) {
    auto run = [&](auto kind) {
      constexpr TOpacityKind K = decltype(kind)::value;
      if (!Lut)
        MixRowAVX2<K, vcSource>(d, s, n, O0, nullptr, 0);
      else if (HasVectorFormula(Mode))
        MixRowAVX2<K, vcFormula>(d, s, n, O0, Lut, Mode);
      else
        MixRowAVX2<K, vcTable>(d, s, n, O0, Lut, Mode);
    };
    switch (Kind) {
      case okWeighted: run(std::integral_constant<TOpacityKind, okWeighted>{}); break;
      case okPlain: run(std::integral_constant<TOpacityKind, okPlain>{}); break;
      case okConstant: run(std::integral_constant<TOpacityKind, okConstant>{}); break;
    }
    return;
  }
#endif
  if (Lut)
    BlendRowTablePortable(d, s, n, O0, Kind, Lut);
  else
    MixRowPortable(d, s, n, O0, Kind);
}

struct TBlendSpan {
  int32_t c1, c2, r1, r2;
};

bool SpanOf(const TBitmap& D, const TBitmap& S, const TRect& R, int32_t x, int32_t y, TBlendSpan& sp) {
  sp.c1 = std::max({x, 0, R.Left});
  sp.c2 = std::min({x + S.Width() - 1, D.Width() - 1, R.Right});
  sp.r1 = std::max({y, 0, R.Top});
  sp.r2 = std::min({y + S.Height() - 1, D.Height() - 1, R.Bottom});
  return sp.r1 <= sp.r2 && sp.c1 <= sp.c2;
}

void BlendInRect(const TBlendingEngine& E, TBitmap& D, const TBitmap& S, const TRect& R, int32_t Transp, int32_t x,
                 int32_t y, int32_t BlendIdx, bool bPlain, bool bReadAlpha) {
  TBlendSpan sp;
  if (!SpanOf(D, S, R, x, y, sp)) return;
  const int32_t O0 = Opacity_FromTransp(Transp);
  const TOpacityKind kind = !bReadAlpha ? okConstant : bPlain ? okPlain : okWeighted;
  const int32_t n = sp.c2 - sp.c1 + 1;
  const bool table = UsesChannelTable(E, BlendIdx);
  const bool overlay = BlendIdx == 5 && E.OpacityBase() == 255;
  static const TOverlayLevels levels;
  for (int32_t r = sp.r1; r <= sp.r2; ++r) {
    const uint8_t* s = Row(S, r - y) + static_cast<size_t>(sp.c1 - x) * 4;
    uint8_t* d = Row(D, r) + static_cast<size_t>(sp.c1) * 3;
    if (table) {
      BlendRowFast(d, s, n, O0, kind, BlendIdx, BlendIdx == 0 ? nullptr : E.GetLUT(BlendIdx));
      continue;
    }
#if defined(__x86_64__)
    if (overlay && HasAVX2()) {
      switch (kind) {
        case okWeighted: OverlayRowAVX2<okWeighted>(d, s, n, O0, levels); break;
        case okPlain: OverlayRowAVX2<okPlain>(d, s, n, O0, levels); break;
        case okConstant: OverlayRowAVX2<okConstant>(d, s, n, O0, levels); break;
      }
      continue;
    }
#endif
    for (int32_t i = 0; i < n; ++i, s += 4, d += 3) {
      const int32_t op = PixelOpacity(s[3], O0, kind);
      if (bReadAlpha && op == 0) continue;
      if (overlay)
        OverlayPixel(levels, static_cast<uint32_t>(op), s, d);
      else
        E.BlendPixels(BlendIdx, op, s[2], s[1], s[0], d[2], d[1], d[0], d[2], d[1], d[0], 127);
    }
  }
  D.Changed();
}

}  // namespace

void Bitmap_BlendInRect(TBitmap& Dest, const TBitmap& Source, const TRect& ClipRect, int32_t Transp, int32_t x,
                        int32_t y, int32_t BlendIdx, bool bPlain) {
  BlendInRect(BlendEngine_Get(), Dest, Source, ClipRect, Transp, x, y, BlendIdx, bPlain, true);
}

void Bitmap_BlendInRect(const TBlendingEngine& Engine, TBitmap& Dest, const TBitmap& Source, const TRect& ClipRect,
                        int32_t Transp, int32_t x, int32_t y, int32_t BlendIdx, bool bPlain) {
  BlendInRect(Engine, Dest, Source, ClipRect, Transp, x, y, BlendIdx, bPlain, true);
}

void Bitmap_BlendInRectOpaque(TBitmap& Dest, const TBitmap& Source, const TRect& ClipRect, int32_t Transp,
                              int32_t x, int32_t y, int32_t BlendIdx) {
  BlendInRect(BlendEngine_Get(), Dest, Source, ClipRect, Transp, x, y, BlendIdx, false, false);
}

void Layer_BlendInRect(TBitmap& Dest, const TBitmap& Source, int32_t Lay_idx, const TRect& ClipRect, bool bPlain) {
  const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
  if (bPlain)
    Bitmap_BlendInRect(Dest, Source, ClipRect, 0, l->x(), l->y(), 0, true);
  else
    Bitmap_BlendInRect(Dest, Source, ClipRect, l->Transp(), l->x(), l->y(), l->BlendMode(), false);
}

void Layer_CopyInRect(TBitmap& Dest, const TBitmap& Source, int32_t Lay_idx, const TRect& ClipRect) {
  const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
  Bitmap_BlendInRectOpaque(Dest, Source, ClipRect, 0, l->x(), l->y(), 0);
}

void Bitmap_BlendAt(TBitmap& Dest, const TBitmap& Source, int32_t x, int32_t y, int32_t FirstCol, int32_t FirstRow,
                    int32_t OpacityPercent, int32_t BlendIdx) {
  const TBlendingEngine& E = BlendEngine_Get();
  FirstCol = std::max(FirstCol, 0);
  FirstRow = std::max(FirstRow, 0);
  const int32_t P255 = Opacity_FromPercent(OpacityPercent);
  for (int32_t r = FirstRow; r < Source.Height(); ++r) {
    const int32_t dr = y + r;
    if (dr < 0) continue;
    if (dr >= Dest.Height()) break;
    const uint8_t* srow = Row(Source, r);
    uint8_t* drow = Row(Dest, dr);
    for (int32_t c = FirstCol; c < Source.Width(); ++c) {
      const int32_t dc = x + c;
      if (dc < 0) continue;
      if (dc >= Dest.Width()) break;
      const uint8_t* s = srow + 4 * c;
      uint8_t* d = drow + 4 * dc;
      const int32_t g = Alpha_SwapConvention(s[3]);
      const int32_t h = Alpha_SwapConvention(d[3]);
      const int32_t op = P255 * g / 255;
      // Source over destination: what shows through keeps its coverage, and the colour is the
      // source's share of the covered result, so a layer over nothing keeps its own colour and alpha.
      const int32_t cover = op + h * (255 - op) / 255;
      if (h == 0) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      } else if (cover > 0) {
        E.BlendPixels(BlendIdx, (op * 255 + cover / 2) / cover, s[2], s[1], s[0], d[2], d[1], d[0], d[2], d[1], d[0],
                      127);
      }
      d[3] = Alpha_SwapConvention(static_cast<uint8_t>(cover));
    }
  }
  Dest.Changed();
}

uint8_t Alpha_MixChannel(uint8_t Alpha, uint8_t First, uint8_t Second) {
  const int32_t c = Alpha_SwapConvention(Alpha);
  return static_cast<uint8_t>((c * First + (255 - c) * Second) / 255);
}

void Alpha_MixRGB(uint8_t& R, uint8_t& G, uint8_t& B, uint8_t Alpha, uint8_t R1, uint8_t G1, uint8_t B1, uint8_t R2,
                  uint8_t G2, uint8_t B2) {
  R = Alpha_MixChannel(Alpha, R1, R2);
  G = Alpha_MixChannel(Alpha, G1, G2);
  B = Alpha_MixChannel(Alpha, B1, B2);
}

void Drawing_StampAlongPolyline(const std::vector<TPoint>& Points, double Step, double Density, const TBitmap& Brush,
                                bool bPattern, const TBitmap* Pattern, TBitmap& Target) {
  const int32_t half = Brush.Width() / 2;
  const bool thinning = Density < 1.0;
  const bool pattern = bPattern && Pattern && !Pattern->Empty() && Pattern->PixelFormat() == pf24bit;
  const int32_t qw = pattern ? Pattern->Width() : 0, qh = pattern ? Pattern->Height() : 0;
  std::vector<uint8_t> T;  // T[x * qh + y]
  if (pattern) {
    T.resize(static_cast<size_t>(qw) * static_cast<size_t>(qh));
    for (int32_t y = 0; y < qh; ++y) {
      const uint8_t* p = Row(*Pattern, y);
      for (int32_t x = 0; x < qw; ++x, p += 3) {
        const double v = std::sqrt((p[0] + p[1] + p[2]) / 3.0 / 255.0) * 255.0;
        T[static_cast<size_t>(x) * qh + y] = static_cast<uint8_t>(std::min(255.0, std::nearbyint(v)));
      }
    }
  }
  const int32_t tw = Target.Width(), th = Target.Height();
  const double step = Step > 1 ? Step : 1.0;
  auto stamp = [&](int32_t cx, int32_t cy) {
    const int32_t rEnd = std::min(th - 1, cy + half), cEnd = std::min(tw - 1, cx + half);
    for (int32_t r = std::max(0, cy - half); r < rEnd; ++r) {
      const int32_t br = r - (cy - half);
      if (br >= Brush.Height()) break;  // a brush shorter than it is wide is read only where it exists
      const uint8_t* brow = Row(Brush, br);
      uint8_t* d = Row(Target, r);
      for (int32_t c = std::max(0, cx - half); c < cEnd; ++c) {
        if (thinning && Random(1 << 30) / static_cast<double>(1 << 30) > Density) continue;
        int32_t I = brow[3 * (c - (cx - half)) + 2];
        if (pattern) I = std::min(255, I + T[static_cast<size_t>(c % qw) * qh + r % qh] * (255 - I) / 255);
        uint8_t* p = d + 3 * c;
        const int32_t R = p[2];
        for (int32_t k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((I * (255 - p[k]) + (255 - I) * R) / 255);
      }
    }
  };
  for (size_t k = 0; k + 1 < Points.size(); ++k) {
    const int32_t x0 = Points[k].X, y0 = Points[k].Y, x1 = Points[k + 1].X, y1 = Points[k + 1].Y;
    const int32_t len = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    const int32_t m = static_cast<int32_t>(std::nearbyint(len / step)) + 1;
    const double sx = static_cast<double>(x1 - x0) / m, sy = static_cast<double>(y1 - y0) / m;
    const double slope = x1 != x0 ? static_cast<double>(y1 - y0) / (x1 - x0) : 0.0;
    for (int32_t j = m; j >= 1; --j) {
      int32_t cx, cy;
      if (x0 == x1 || y0 == y1) {
        cx = x1 - static_cast<int32_t>(std::nearbyint(j * sx));
        cy = y1 - static_cast<int32_t>(std::nearbyint(j * sy));
      } else if (std::abs(y0 - y1) < std::abs(x0 - x1)) {
        cx = x1 - static_cast<int32_t>(std::nearbyint(j * sx));
        cy = static_cast<int32_t>(std::nearbyint(slope * (cx - x0))) + y0;
      } else {
        cy = y1 - static_cast<int32_t>(std::nearbyint(j * sy));
        cx = static_cast<int32_t>(std::nearbyint((cy - y0) / slope)) + x0;
      }
      stamp(cx, cy);
    }
  }
  Target.Changed();
}
