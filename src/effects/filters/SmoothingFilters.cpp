#include "SmoothingFilters.h"

#include <array>
#include <bit>
#include <cmath>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "BilateralPaths.h"
#include "GaussianFilter.h"
#include "MedianFilter.h"
#include "imaging/core/ParallelRows.h"

namespace {

// A filtered byte from its weighted mean; the tests' unrounded copy too when asked for.
inline void PutResult(uint8_t* Row, float* Quot, int32_t W, int32_t b, int32_t x, int32_t y, int32_t c, float v) {
  Row[static_cast<size_t>(x) * b + c] = FLT_ClampRound(v);
  if (Quot) Quot[(static_cast<size_t>(y) * W + x) * b + c] = v;
}

// One tap (dy, dx) of the joint bilateral filter for a whole row: Q holds the tap's source row and
// P the centre row, each as B planes of the row extended by r repeated pixels on each side, so
// that pixel x's sample lies at x of the tap's plane. Every pixel takes its taps in the same
// order as a pixel-by-pixel loop would, so the sums are the same floats.
template <int32_t B>
inline __attribute__((always_inline)) void JointTapBody(const uint8_t* const* Q, const uint8_t* const* P, int32_t W,
                                                        const int32_t* Sel, float Spatial, const float* Likeness,
                                                        float* const* Acc, float* WSum) {
  for (int32_t x = 0; x < W; ++x) {
    int32_t D = 0;
    for (int32_t c = 0; c < B; ++c) D = std::max(D, std::abs(Q[c][x] - P[c][x]) & Sel[c]);
    const float w = Spatial * Likeness[D];
    for (int32_t c = 0; c < B; ++c) Acc[c][x] += w * Q[c][x];
    WSum[x] += w;
  }
}

template <int32_t B>
void JointTapBase(const uint8_t* const* Q, const uint8_t* const* P, int32_t W, const int32_t* Sel, float Spatial,
                  const float* Likeness, float* const* Acc, float* WSum) {
  JointTapBody<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <int32_t B>
__attribute__((target("avx2"))) void JointTapAVX2(const uint8_t* const* Q, const uint8_t* const* P, int32_t W,
                                                  const int32_t* Sel, float Spatial, const float* Likeness,
                                                  float* const* Acc, float* WSum) {
  JointTapBody<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
}
bool SmoothingHasAVX2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
bool SmoothingHasAVX512() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return yes;
}

#define SMOOTHING_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The bilateral filter's window on the AVX-512 path, per worker: for each window row, M byte planes
// of the filtered bytes, each row extended by r repeated pixels on the left and, on the right, to
// the end of the last 64-pixel block plus r. The rows sit in a ring by source row (before
// clamping), so each further output row splits one new row.
struct TBilateralWindow {
  const TFilterImage* In;
  int32_t r, n, M, Ep;
  const int32_t* Chan;  // the filtered bytes, M of them
  std::vector<uint8_t> Bytes;

  TBilateralWindow(const TFilterImage& Img, int32_t R, int32_t m, const int32_t* chan)
      : In(&Img), r(R), n(2 * R + 1), M(m), Ep(((Img.Width + 63) & ~63) + 2 * R), Chan(chan),
        Bytes(static_cast<size_t>(n) * M * Ep) {}
  size_t Plane(int32_t j, int32_t c) const { return (static_cast<size_t>(((j % n) + n) % n) * M + c) * Ep; }
  // Source row j (clamped to the picture) into its slot.
  void Fill(int32_t j) {
    const int32_t W = In->Width, b = In->BytesPerPixel;
    const uint8_t* row = In->Row(std::clamp(j, 0, In->Height - 1));
    for (int32_t c = 0; c < M; ++c) {
      uint8_t* pb = &Bytes[Plane(j, c)];
      const uint8_t* s = row + Chan[c];
      for (int32_t i = 0; i < r; ++i) pb[i] = s[0];
      for (int32_t x = 0; x < W; ++x) pb[r + x] = s[static_cast<size_t>(x) * b];
      std::fill(pb + r + W, pb + Ep, s[static_cast<size_t>(W - 1) * b]);
    }
  }
};

// w * Q as its own rounded float: the empty asm hides the product from the compiler, which would
// otherwise fuse it with the sum into one multiply-add (AVX-512 implies FMA) and change the floats.
SMOOTHING_AVX512 inline __attribute__((always_inline)) __m512 Product(__m512 a, __m512 b) {
  __m512 p = _mm512_mul_ps(a, b);
  __asm__("" : "+v"(p));
  return p;
}

// 16 bytes as 16 floats. (The masked forms, with every lane set, keep GCC 12 from warning about
// the unmasked forms' undefined pass-through values.)
SMOOTHING_AVX512 inline __attribute__((always_inline)) __m512 Floats16(const uint8_t* p) {
  const __m512i i = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return _mm512_maskz_cvtepi32_ps(0xFFFF, i);
}

// The likeness of 64 differences (bytes) as four vectors of 16 floats, pixels 0-15, 16-31, 32-47
// and 48-63, from table lookups held in registers: one for each byte of the floats (vpermi2b on
// the low and high 128 entries, chosen by the difference's top bit), put back together.
struct TLikeness64 {
  __m512i Tab[4][4];  // byte j of the floats, entries 0-63, 64-127, 128-191, 192-255
  __m512i Order;      // see Set
  SMOOTHING_AVX512 void Set(const float* Likeness) {
    alignas(64) uint8_t bytesOf[4][256];
    for (int32_t d = 0; d < 256; ++d)
      for (int32_t j = 0; j < 4; ++j)
        bytesOf[j][d] = static_cast<uint8_t>(std::bit_cast<uint32_t>(Likeness[d]) >> (8 * j));
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t q = 0; q < 4; ++q) Tab[j][q] = _mm512_load_si512(&bytesOf[j][64 * q]);
    // Unpacking four byte vectors into floats takes, per 128-bit lane l, bytes 4m..4m+3 into float
    // vector m; this order of the 64 differences makes vector m hold pixels 16m..16m+15.
    alignas(64) uint8_t order[64];
    for (int32_t l = 0; l < 4; ++l)
      for (int32_t m = 0; m < 4; ++m)
        for (int32_t e = 0; e < 4; ++e) order[16 * l + 4 * m + e] = static_cast<uint8_t>(16 * m + 4 * l + e);
    Order = _mm512_load_si512(order);
  }
  // Spatial times the likeness of each difference in D, to W[0..63].
  SMOOTHING_AVX512 inline __attribute__((always_inline)) void Weights(__m512i D, __m512 Spatial, float* W) const {
    D = _mm512_maskz_permutexvar_epi8(~0ull, Order, D);  // (masked for GCC 12, as in Floats16)
    const __mmask64 high = _mm512_movepi8_mask(D);
    __m512i L[4];
    for (int32_t j = 0; j < 4; ++j)
      L[j] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(Tab[j][0], D, Tab[j][1]),
                                    _mm512_permutex2var_epi8(Tab[j][2], D, Tab[j][3]));
    const __m512i lo01 = _mm512_unpacklo_epi8(L[0], L[1]), hi01 = _mm512_unpackhi_epi8(L[0], L[1]);
    const __m512i lo23 = _mm512_unpacklo_epi8(L[2], L[3]), hi23 = _mm512_unpackhi_epi8(L[2], L[3]);
    _mm512_store_ps(W, _mm512_mul_ps(Spatial, _mm512_castsi512_ps(_mm512_unpacklo_epi16(lo01, lo23))));
    _mm512_store_ps(W + 16, _mm512_mul_ps(Spatial, _mm512_castsi512_ps(_mm512_unpackhi_epi16(lo01, lo23))));
    _mm512_store_ps(W + 32, _mm512_mul_ps(Spatial, _mm512_castsi512_ps(_mm512_unpacklo_epi16(hi01, hi23))));
    _mm512_store_ps(W + 48, _mm512_mul_ps(Spatial, _mm512_castsi512_ps(_mm512_unpackhi_epi16(hi01, hi23))));
  }
};

// Rows [y0, y1) of the bilateral filter over M filtered bytes, 64 pixels at a time, with each
// pixel's sums in registers across a window row and taken in the plain loop's order (dy, then dx),
// so the sums are the same floats. Per window row, a first pass finds the 64 pixels' weights for
// every dx: joint, one from the largest difference over the bytes; Separate, one per byte. The
// second pass adds the weighted samples.
template <int32_t M, bool Separate>
SMOOTHING_AVX512 void BilateralAVX512(const TFilterImage& In, const TFilterImage& Out, int32_t r, const int32_t* Chan,
                                      const float* Spatial, const float* Likeness, float* Quot, int32_t y0, int32_t y1) {
  constexpr int32_t NW = Separate ? M : 1;  // weights (and weight sums) per pixel and tap
  const int32_t W = In.Width, b = In.BytesPerPixel, n = 2 * r + 1;
  TBilateralWindow win(In, r, M, Chan);
  TLikeness64 like;
  like.Set(Likeness);
  // The first pass's weights, 64 pixels for each dx (and byte).
  struct alignas(64) TWeights {
    float w[64];
  };
  std::vector<TWeights> weights(static_cast<size_t>(n) * NW);
  alignas(64) float sums[(M + NW) * 64];

  for (int32_t j = y0 - r; j < y0 + r; ++j) win.Fill(j);
  for (int32_t y = y0; y < y1; ++y) {
    win.Fill(y + r);
    uint8_t* d = Out.Row(y);
    for (int32_t x0 = 0; x0 < W; x0 += 64) {
      __m512i P[M];
      for (int32_t c = 0; c < M; ++c) P[c] = _mm512_loadu_si512(&win.Bytes[win.Plane(y, c) + x0 + r]);
      // acc[c]: byte c's weighted sum; acc[M + i]: weight sum i.
      __m512 acc[M + NW][4];
      for (int32_t c = 0; c < M + NW; ++c)
        for (int32_t v = 0; v < 4; ++v) acc[c][v] = _mm512_setzero_ps();
      for (int32_t k = 0; k < n; ++k) {
        const int32_t j = y - r + k;
        const float* sp = Spatial + static_cast<size_t>(k) * n;
        const uint8_t* qb[M];
        for (int32_t c = 0; c < M; ++c) qb[c] = &win.Bytes[win.Plane(j, c) + x0];
        for (int32_t t = 0; t < n; ++t) {
          const __m512 s = _mm512_set1_ps(sp[t]);
          __m512i D = _mm512_setzero_si512();
          for (int32_t c = 0; c < M; ++c) {
            const __m512i q = _mm512_loadu_si512(qb[c] + t);
            const __m512i diff = _mm512_sub_epi8(_mm512_max_epu8(q, P[c]), _mm512_min_epu8(q, P[c]));
            if constexpr (Separate) like.Weights(diff, s, weights[static_cast<size_t>(t) * NW + c].w);
            else D = _mm512_max_epu8(D, diff);
          }
          if constexpr (!Separate) like.Weights(D, s, weights[static_cast<size_t>(t)].w);
        }
        if constexpr (Separate) {
          // Byte by byte, so that only one byte's sums are live.
          for (int32_t c = 0; c < M; ++c)
            for (int32_t t = 0; t < n; ++t) {
              const float* w = weights[static_cast<size_t>(t) * NW + c].w;
              for (int32_t v = 0; v < 4; ++v) {
                const __m512 wv = _mm512_load_ps(w + 16 * v);
                acc[c][v] = _mm512_add_ps(acc[c][v], Product(wv, Floats16(qb[c] + 16 * v + t)));
                acc[M + c][v] = _mm512_add_ps(acc[M + c][v], wv);
              }
            }
        } else {
          for (int32_t t = 0; t < n; ++t) {
            const float* w = weights[static_cast<size_t>(t)].w;
            for (int32_t v = 0; v < 4; ++v) {
              const __m512 wv = _mm512_load_ps(w + 16 * v);
              for (int32_t c = 0; c < M; ++c)
                acc[c][v] = _mm512_add_ps(acc[c][v], Product(wv, Floats16(qb[c] + 16 * v + t)));
              acc[M][v] = _mm512_add_ps(acc[M][v], wv);
            }
          }
        }
      }
      for (int32_t c = 0; c < M + NW; ++c)
        for (int32_t v = 0; v < 4; ++v) _mm512_store_ps(&sums[c * 64 + 16 * v], acc[c][v]);
      const int32_t m = std::min(64, W - x0);
      for (int32_t c = 0; c < M; ++c) {
        const float* ws = &sums[(M + (Separate ? c : 0)) * 64];
        for (int32_t i = 0; i < m; ++i) PutResult(d, Quot, W, b, x0 + i, y, Chan[c], sums[c * 64 + i] / ws[i]);
      }
    }
  }
}

// The bilateral filter on the AVX-512 path over the filtered bytes of 1-, 3- and 4-byte pictures.
void BilateralAVX512(bool Separate, const TFilterImage& In, const TFilterImage& Out, int32_t r, uint32_t bytes,
                     const std::vector<float>& spatial, const std::array<float, 256>& likeness, float* Quot) {
  int32_t chan[4] = {0, 0, 0, 0}, M = 0;
  for (int32_t c = 0; c < In.BytesPerPixel; ++c)
    if (bytes & (1u << c)) chan[M++] = c;
  auto run = [&](auto m, auto separate) {
    ParallelRows(In.Height, 4, [&](int32_t y0, int32_t y1) {
      BilateralAVX512<decltype(m)::value, decltype(separate)::value>(In, Out, r, chan, spatial.data(),
                                                                      likeness.data(), Quot, y0, y1);
    });
  };
  auto pick = [&](auto separate) {
    if (M == 1) run(std::integral_constant<int32_t, 1>(), separate);
    else if (M == 2) run(std::integral_constant<int32_t, 2>(), separate);
    else if (M == 3) run(std::integral_constant<int32_t, 3>(), separate);
    else run(std::integral_constant<int32_t, 4>(), separate);
  };
  if (Separate && M > 1) pick(std::true_type());
  else pick(std::false_type());  // one byte: its own difference is the largest
}
#undef SMOOTHING_AVX512
#endif

template <int32_t B>
void JointTap(TBilateralPath Path, const uint8_t* const* Q, const uint8_t* const* P, int32_t W, const int32_t* Sel,
              float Spatial, const float* Likeness, float* const* Acc, float* WSum) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (Path != TBilateralPath::Plain) return JointTapAVX2<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
#endif
  JointTapBase<B>(Q, P, W, Sel, Spatial, Likeness, Acc, WSum);
}

// The joint bilateral filter (one weight per tap from the largest difference over the filtered
// bytes), a row at a time: the rows of the window split into planes, then tap by tap over the row.
void BilateralJoint(TBilateralPath Path, const TFilterImage& In, const TFilterImage& Out, int32_t r, int32_t b,
                    uint32_t bytes, const std::vector<float>& spatial, const std::array<float, 256>& likeness,
                    float* Quot) {
  const int32_t W = In.Width, H = In.Height, E = W + 2 * r, n = 2 * r + 1;
  int32_t sel[4] = {0, 0, 0, 0};
  for (int32_t c = 0; c < b; ++c) sel[c] = (bytes & (1u << c)) ? -1 : 0;
  ParallelRows(H, 4, [&](int32_t y0, int32_t y1) {
    // planes[(k * b + c) * E + i]: window row k, byte c, extended column i.
    std::vector<uint8_t> planes(static_cast<size_t>(n) * b * E);
    std::vector<float> acc(static_cast<size_t>(b) * W), wsum(static_cast<size_t>(W));
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t k = 0; k < n; ++k) {
        const uint8_t* row = In.Row(std::clamp(y - r + k, 0, H - 1));
        for (int32_t c = 0; c < b; ++c) {
          uint8_t* pl = &planes[static_cast<size_t>(k * b + c) * E];
          for (int32_t i = 0; i < E; ++i) pl[i] = row[std::clamp(i - r, 0, W - 1) * b + c];
        }
      }
      std::fill(acc.begin(), acc.end(), 0.0f);
      std::fill(wsum.begin(), wsum.end(), 0.0f);
      float* accs[4] = {nullptr, nullptr, nullptr, nullptr};
      for (int32_t c = 0; c < b; ++c) accs[c] = &acc[static_cast<size_t>(c) * W];
      const uint8_t* centre[4] = {nullptr, nullptr, nullptr, nullptr};
      for (int32_t c = 0; c < b; ++c) centre[c] = &planes[static_cast<size_t>(r * b + c) * E + r];
      for (int32_t k = 0; k < n; ++k) {
        const float* sp = spatial.data() + k * n;
        for (int32_t dx = -r; dx <= r; ++dx) {
          const uint8_t* q[4] = {nullptr, nullptr, nullptr, nullptr};
          for (int32_t c = 0; c < b; ++c) q[c] = &planes[static_cast<size_t>(k * b + c) * E + r + dx];
          const float s = sp[dx + r];
          if (b == 1) JointTap<1>(Path, q, centre, W, sel, s, likeness.data(), accs, wsum.data());
          else if (b == 3) JointTap<3>(Path, q, centre, W, sel, s, likeness.data(), accs, wsum.data());
          else JointTap<4>(Path, q, centre, W, sel, s, likeness.data(), accs, wsum.data());
        }
      }
      uint8_t* d = Out.Row(y);
      for (int32_t c = 0; c < b; ++c) {
        if (!(bytes & (1u << c))) continue;
        const float* a = accs[c];
        for (int32_t x = 0; x < W; ++x) PutResult(d, Quot, W, b, x, y, c, a[x] / wsum[x]);
      }
    }
  });
}

}  // namespace

bool FLT_BilateralPathAvailable(TBilateralPath Path) {
  switch (Path) {
    case TBilateralPath::Plain: return true;
#if defined(__x86_64__) && defined(__GNUC__)
    case TBilateralPath::AVX2: return SmoothingHasAVX2();
    case TBilateralPath::AVX512: return SmoothingHasAVX512();
#endif
    default: return false;
  }
}

void FLT_BilateralFilterImage(const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize,
                              uint32_t FilterType, double Sigma, uint32_t ChannelMask) {
  TBilateralPath path = TBilateralPath::Plain;
  for (const TBilateralPath p : {TBilateralPath::AVX2, TBilateralPath::AVX512})
    if (FLT_BilateralPathAvailable(p)) path = p;
  FLT_BilateralFilterImageOn(path, In, Out, FilterSize, FilterType, Sigma, ChannelMask);
}

void FLT_BilateralFilterImageOn(TBilateralPath Path, const TFilterImage& In, const TFilterImage& Out,
                                uint32_t FilterSize, uint32_t FilterType, double Sigma, uint32_t ChannelMask) {
  FLT_BilateralQuotients(Path, In, Out, FilterSize, FilterType, Sigma, ChannelMask, nullptr);
}

void FLT_BilateralQuotients(TBilateralPath Path, const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize,
                            uint32_t FilterType, double Sigma, uint32_t ChannelMask, float* Quot) {
  if (!FLT_BilateralPathAvailable(Path)) Path = TBilateralPath::Plain;
  if (In.Empty()) return;
  if (In.Bits == Out.Bits) {
    // In place, the window would read rows already written: filter from a copy.
    const size_t row = static_cast<size_t>(In.Width) * In.BytesPerPixel;
    std::vector<uint8_t> copy(row * static_cast<size_t>(In.Height));
    for (int32_t y = 0; y < In.Height; ++y) std::copy_n(In.Row(y), row, &copy[row * static_cast<size_t>(y)]);
    const TFilterImage src{copy.data(), In.Width, In.Height, In.BytesPerPixel, static_cast<ptrdiff_t>(row)};
    FLT_BilateralQuotients(Path, src, Out, FilterSize, FilterType, Sigma, ChannelMask, Quot);
    return;
  }
  FLT_CopyImage(In, Out);
  const uint32_t bytes = FLT_ByteMask(In.BytesPerPixel, ChannelMask);
  if (bytes == 0 || FilterSize < 2 || !(Sigma > 0.0)) return;
  const int32_t r = std::max<int32_t>(1, static_cast<int32_t>(std::min<uint32_t>(FilterSize, 201)) / 2);
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
  const double ss = std::max(0.5, r / 2.0);
  std::vector<float> spatial(static_cast<size_t>((2 * r + 1) * (2 * r + 1)));
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx)
      spatial[static_cast<size_t>((dy + r) * (2 * r + 1) + dx + r)] =
          static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2.0 * ss * ss)));
  std::array<float, 256> likeness{};
  for (int32_t d = 0; d < 256; ++d) likeness[static_cast<size_t>(d)] = static_cast<float>(std::exp(-(d * d) / (2.0 * Sigma * Sigma)));
  const bool joint = FilterType == 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (Path == TBilateralPath::AVX512 && (b == 1 || b == 3 || b == 4)) {
    BilateralAVX512(!joint, In, Out, r, bytes, spatial, likeness, Quot);
    return;
  }
#endif
  if (joint && (b == 1 || b == 3 || b == 4)) {
    BilateralJoint(Path, In, Out, r, b, bytes, spatial, likeness, Quot);
    return;
  }
  std::vector<int32_t> cols(static_cast<size_t>(W + 2 * r));
  for (int32_t i = 0; i < W + 2 * r; ++i) cols[static_cast<size_t>(i)] = std::clamp(i - r, 0, W - 1) * b;
  ParallelRows(H, 4, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* d = Out.Row(y);
      const uint8_t* s = In.Row(y);
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* p = s + x * b;
        float acc[4] = {0, 0, 0, 0}, wsum[4] = {0, 0, 0, 0};
        for (int32_t dy = -r; dy <= r; ++dy) {
          const uint8_t* row = In.Row(std::clamp(y + dy, 0, H - 1));
          const float* sp = spatial.data() + (dy + r) * (2 * r + 1);
          for (int32_t dx = -r; dx <= r; ++dx) {
            const uint8_t* q = row + cols[static_cast<size_t>(x + dx + r)];
            if (joint) {
              int32_t D = 0;
              for (int32_t c = 0; c < b; ++c)
                if (bytes & (1u << c)) D = std::max(D, std::abs(q[c] - p[c]));
              const float w = sp[dx + r] * likeness[static_cast<size_t>(D)];
              for (int32_t c = 0; c < b; ++c) {
                acc[c] += w * q[c];
                wsum[c] += w;
              }
            } else {
              for (int32_t c = 0; c < b; ++c) {
                const float w = sp[dx + r] * likeness[static_cast<size_t>(std::abs(q[c] - p[c]))];
                acc[c] += w * q[c];
                wsum[c] += w;
              }
            }
          }
        }
        for (int32_t c = 0; c < b; ++c)
          if (bytes & (1u << c)) PutResult(d, Quot, W, b, x, y, c, acc[c] / wsum[c]);
      }
    }
  });
}

namespace {

// The oil paint's window counts, built from one count per column: each column keeps the count and
// the channel sums of every level over its 2r + 1 rows and slides down the rows; each row's windows
// then slide along the columns, adding the column that enters and taking off the one that leaves.
// Every count and sum is an integer, so the result is the plain count's whatever the order.
struct TOilPaintBand {
  const TFilterImage& In;
  const TFilterImage& Out;
  int32_t r, levels, nc;

  void Run(int32_t y0, int32_t y1) const {
    const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
    // The level of each pixel of the rows the band reads, worked out once.
    const int32_t top = std::max(0, y0 - r), bottom = std::min(H - 1, y1 - 1 + r);
    std::vector<uint8_t> lev(static_cast<size_t>(bottom - top + 1) * W);
    for (int32_t y = top; y <= bottom; ++y) {
      const uint8_t* q = In.Row(y);
      uint8_t* l = &lev[static_cast<size_t>(y - top) * W];
      for (int32_t x = 0; x < W; ++x, q += b) {
        const int32_t v = nc == 1 ? q[0] : (q[0] + q[1] + q[2]) / 3;
        l[x] = static_cast<uint8_t>(v * levels / 256);
      }
    }
    const uint8_t* level0 = lev.data() - static_cast<ptrdiff_t>(top) * W;
    auto levelAt = [&](int32_t y, int32_t x) { return level0[static_cast<ptrdiff_t>(y) * W + x]; };
    // Per column: levels counts, then levels sums of each channel.
    const int32_t S = levels * (1 + nc);
    // Columns in tiles whose column counts stay in the cache.
    const int32_t tile = std::max<int32_t>(64, (1 << 19) / (S * 4) - 2 * r);
    std::vector<int32_t> colh, win(static_cast<size_t>(S));
    for (int32_t t0 = 0; t0 < W; t0 += tile) {
      const int32_t t1 = std::min(W, t0 + tile);
      // The real columns the tile's windows reach.
      const int32_t c0 = std::max(0, t0 - r), c1 = std::min(W - 1, t1 - 1 + r);
      const int32_t nCols = c1 - c0 + 1;
      colh.assign(static_cast<size_t>(nCols) * S, 0);
      auto addPixel = [&](int32_t y, int32_t x, int32_t sign) {
        int32_t* h = &colh[static_cast<size_t>(x - c0) * S];
        const int32_t l = levelAt(y, x);
        const uint8_t* q = In.Row(y) + static_cast<ptrdiff_t>(x) * b;
        h[l] += sign;
        for (int32_t c = 0; c < nc; ++c) h[levels * (1 + c) + l] += sign * q[c];
      };
      for (int32_t j = -r; j <= r; ++j) {
        const int32_t y = std::clamp(y0 + j, 0, H - 1);
        for (int32_t x = c0; x <= c1; ++x) addPixel(y, x, 1);
      }
      auto column = [&](int32_t x) { return &colh[static_cast<size_t>(std::clamp(x, 0, W - 1) - c0) * S]; };
      for (int32_t y = y0; y < y1; ++y) {
        std::fill(win.begin(), win.end(), 0);
        for (int32_t dx = -r; dx <= r; ++dx) {
          const int32_t* h = column(t0 + dx);
          for (int32_t i = 0; i < S; ++i) win[static_cast<size_t>(i)] += h[i];
        }
        uint8_t* d = Out.Row(y) + static_cast<ptrdiff_t>(t0) * b;
        for (int32_t x = t0; x < t1; ++x, d += b) {
          if (x > t0) {
            const int32_t* in = column(x + r);
            const int32_t* out = column(x - r - 1);
            int32_t* w = win.data();
            for (int32_t i = 0; i < S; ++i) w[i] += in[i] - out[i];
          }
          int32_t best = 0;
          for (int32_t l = 1; l < levels; ++l)
            if (win[static_cast<size_t>(l)] > win[static_cast<size_t>(best)]) best = l;
          const int32_t n = win[static_cast<size_t>(best)];
          for (int32_t c = 0; c < nc; ++c)
            d[c] = static_cast<uint8_t>((win[static_cast<size_t>(levels * (1 + c) + best)] + n / 2) / n);
          for (int32_t c = nc; c < b; ++c) d[c] = In.Row(y)[static_cast<ptrdiff_t>(x) * b + c];
        }
        if (y + 1 < y1) {
          const int32_t leave = std::max(0, y - r), enter = std::min(H - 1, y + r + 1);
          if (leave != enter)
            for (int32_t x = c0; x <= c1; ++x) {
              addPixel(leave, x, -1);
              addPixel(enter, x, 1);
            }
        }
      }
    }
  }
};

}  // namespace

void FLT_OilPaint(const TFilterImage& In, const TFilterImage& Out, uint32_t BrushSize, uint32_t MaxDensity) {
  if (In.Empty()) return;
  if (BrushSize < 1) {
    FLT_CopyImage(In, Out);
    return;
  }
  const int32_t r = static_cast<int32_t>(std::min<uint32_t>(BrushSize, 200));
  const int32_t levels = static_cast<int32_t>(std::clamp<uint32_t>(MaxDensity, 1, 256));
  // Every byte of Out is written by the bands (the fourth from In): no copy beforehand.
  const TOilPaintBand band{In, Out, r, levels, std::min(In.BytesPerPixel, 3)};
  // A band first counts its 2r + 1 rows of columns: bands several times that tall.
  ParallelRows(In.Height, std::max(16, 4 * (2 * r + 1)), [&](int32_t y0, int32_t y1) { band.Run(y0, y1); });
}

void FLT_WatercolorTint(const TFilterImage& In, const TFilterImage& Out, double Blur_Amount) {
  if (In.Empty()) return;
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
  const size_t rowBytes = static_cast<size_t>(W) * b;
  std::vector<uint8_t> blurred(rowBytes * H), smooth(rowBytes * H);
  const TFilterImage B{blurred.data(), W, H, b, static_cast<ptrdiff_t>(rowBytes)};
  const TFilterImage S{smooth.data(), W, H, b, static_cast<ptrdiff_t>(rowBytes)};
  const uint32_t all = b == 1 ? 1u : 7u;
  FLT_GaussianBlurImage(In, B, Blur_Amount, all);
  FLT_MedianFilterImage(B, S, 5, 1.0, all);
  FLT_CopyImage(In, Out);
  const int32_t nc = std::min(b, 3);
  auto gray = [&](int32_t x, int32_t y) {
    const uint8_t* q = S.Row(std::clamp(y, 0, H - 1)) + std::clamp(x, 0, W - 1) * b;
    return nc == 1 ? q[0] : (q[0] + q[1] + q[2]) / 3;
  };
  ParallelRows(H, 16, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* s = S.Row(y);
      uint8_t* d = Out.Row(y);
      for (int32_t x = 0; x < W; ++x) {
        const int32_t gx = gray(x + 1, y - 1) + 2 * gray(x + 1, y) + gray(x + 1, y + 1) - gray(x - 1, y - 1) -
                           2 * gray(x - 1, y) - gray(x - 1, y + 1);
        const int32_t gy = gray(x - 1, y + 1) + 2 * gray(x, y + 1) + gray(x + 1, y + 1) - gray(x - 1, y - 1) -
                           2 * gray(x, y - 1) - gray(x + 1, y - 1);
        const int32_t edge = static_cast<int32_t>(std::sqrt(static_cast<double>(gx * gx + gy * gy)) / 8.0);
        for (int32_t c = 0; c < nc; ++c) d[x * b + c] = FLT_Clamp(s[x * b + c] - edge);
      }
    }
  });
}
