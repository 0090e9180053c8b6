// Rotation by three shears (horizontal, vertical, horizontal), each shifting whole rows or
// columns by a fixed-point offset and, with anti-aliasing, blending each pixel with its
// predecessor by the offset's fraction (4096 = 1). Whole quarter turns go first and are exact.
// Nearest-pixel rotation of 1-bit and 8-bit pictures.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxParallel.h"
#include "imaging/processing/PxResample.h"
#include "imaging/processing/PxRotate.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Round((P * d + C * e + 2048) / 4096), halves to even, clamped to a byte.
inline uint8_t Blend(int32_t P, int32_t C, int32_t d, int32_t e) {
  const int32_t n = P * d + C * e + 2048;
  return ClampByte((n + 2047 + ((n >> 12) & 1)) >> 12);
}

#if defined(__SSE2__)
// Blend's rounding for four sums P * d + C * e at once (the 2048 added here).
inline __m128i RoundBlend(__m128i n) {
  const __m128i odd = _mm_and_si128(_mm_srai_epi32(_mm_add_epi32(n, _mm_set1_epi32(2048)), 12), _mm_set1_epi32(1));
  return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(n, _mm_set1_epi32(2048 + 2047)), odd), 12);
}
// 16 bytes blended: byte k of prev and cur with the weights (d | e << 16) of lane k mod 4 of
// w0 (bytes 0..3), w1 (4..7), w2 (8..11) and w3 (12..15).
inline __m128i Blend16(__m128i prev, __m128i cur, __m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(prev, cur), hi = _mm_unpackhi_epi8(prev, cur);
  const __m128i a = RoundBlend(_mm_madd_epi16(_mm_unpacklo_epi8(lo, z), w0));
  const __m128i b = RoundBlend(_mm_madd_epi16(_mm_unpackhi_epi8(lo, z), w1));
  const __m128i c = RoundBlend(_mm_madd_epi16(_mm_unpacklo_epi8(hi, z), w2));
  const __m128i d = RoundBlend(_mm_madd_epi16(_mm_unpackhi_epi8(hi, z), w3));
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}
#endif

inline int32_t PackWeights(int32_t d, int32_t e) {
  return static_cast<int32_t>((static_cast<uint32_t>(d) & 0xFFFF) | (static_cast<uint32_t>(e) << 16));
}

// Out[k] = blend(previous pixel, In[k]) for Bytes bytes of C-byte pixels; the pixel before the
// first is Bg.
void BlendRun(const uint8_t* In, int32_t Bytes, int32_t C, const uint8_t* Bg, int32_t d, int32_t e, uint8_t* Out) {
  int32_t k = 0;
  for (; k < C && k < Bytes; ++k) Out[k] = Blend(Bg[k], In[k], d, e);
#if defined(__SSE2__)
  const __m128i w = _mm_set1_epi32(PackWeights(d, e));
  for (; k + 16 <= Bytes; k += 16) {
    const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + k - C));
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k), Blend16(prev, cur, w, w, w, w));
  }
#endif
  for (; k < Bytes; ++k) Out[k] = Blend(In[k - C], In[k], d, e);
}

// One shifted line (first and third shear): Len pixels of Src to positions Shift + x of a line of
// OutLen pixels, the rest background (BgLine: a line of background pixels). Pixels shifted out are skipped and do not serve as predecessors;
// with anti-aliasing and d > 0 the pixel after the last takes the last blended with background.
void ShearLine(const uint8_t* Src, int32_t Len, int32_t Shift, int32_t OutLen, int32_t C, const uint8_t* BgLine,
               bool aa, int32_t d, uint8_t* Out) {
  const int32_t xa = std::max(0, -Shift), xb = std::max(xa, std::min(Len, OutLen - Shift));
  const int32_t first = Shift + xa, end = Shift + xb;  // output pixels covered by the source
  if (xa < xb) {
    std::memcpy(Out, BgLine, static_cast<size_t>(first) * C);
    const uint8_t* s = Src + static_cast<size_t>(xa) * C;
    uint8_t* o = Out + static_cast<size_t>(first) * C;
    const int32_t bytes = (xb - xa) * C;
    if (aa)
      BlendRun(s, bytes, C, BgLine, d, 4096 - d, o);
    else
      std::memcpy(o, s, static_cast<size_t>(bytes));
    std::memcpy(Out + static_cast<size_t>(end) * C, BgLine, static_cast<size_t>(OutLen - end) * C);
  } else {
    std::memcpy(Out, BgLine, static_cast<size_t>(OutLen) * C);
  }
  const int32_t after = Shift + Len;
  if (aa && d > 0 && after < OutLen && after >= 0) {
    const uint8_t* last = xa < xb ? Src + static_cast<size_t>(xb - 1) * C : BgLine;
    uint8_t* o = Out + static_cast<size_t>(after) * C;
    for (int32_t k = 0; k < C; ++k) o[k] = Blend(last[k], BgLine[k], d, 4096 - d);
  }
}

// A plain pixel buffer with one spare pixel row of slack for the wide loads.
struct TBuf {
  int32_t w = 0, h = 0, c = 0;
  size_t stride = 0;
  std::vector<uint8_t> px;
  TBuf(int32_t W, int32_t H, int32_t C) : w(W), h(H), c(C), stride(static_cast<size_t>(W) * C) {
    px.resize(stride * static_cast<size_t>(H) + 16);
  }
  uint8_t* Row(int32_t y) { return px.data() + stride * static_cast<size_t>(y); }
};

struct TShearProgress {
  const TPxProgressEvent& ev;
  TObject* sender;
  double p;
  bool onChangeOnly;
  std::atomic<int64_t> units{0};
  int32_t last = -1;
  void Poll() {
    const int64_t u = units.load(std::memory_order_relaxed);
    if (!ev || u == 0) return;
    const auto v = static_cast<int32_t>((u - 1) * p);
    if (onChangeOnly && v == last) return;
    last = v;
    ev(sender, v);
  }
};

// Turns T (W x H, C bytes per pixel, rows through TRow) by a (|a| <= 45, not 0) into Bitmap.
template <typename TRow>
void ThreeShears(const TRow& TRowAt, int32_t W, int32_t H, int32_t C, double a, bool aa, const uint8_t* bg,
                 TPxBitmap* Bitmap, TShearProgress& prog) {
  const double th = a * kPi / 180;
  const double t = std::fabs(std::sin(th / 2) / std::cos(th / 2)), s = std::fabs(std::sin(th));
  const int32_t W1 = Round(H * t + W + 1);
  const int32_t g = Round((W1 - W) * s);
  int32_t H2 = Round(W1 * s + H + 1);
  const int32_t o = Round((H2 - H - g) * t);
  H2 -= 2 * g;
  const int32_t W3 = Round(H2 * t + W1 + 1 - 2 * o);
  if (W3 <= 0 || H2 <= 0) throw EInvalidOperation("The rotated picture would be empty");
  prog.p = 100.0 / (H + W1 + H2);
  const std::function<void()> poll = [&] { prog.Poll(); };

  std::vector<uint8_t> bgRow(static_cast<size_t>(std::max(W1, W3)) * C + 32);
  for (size_t k = 0; k + C <= bgRow.size(); k += static_cast<size_t>(C)) std::memcpy(&bgRow[k], bg, static_cast<size_t>(C));

  // First shear: rows of T shifted right into B1 (W1 x H).
  TBuf B1(W1, H, C);
  PxParallelRows(H, PxWorkersFor(int64_t{W1} * H, 1 << 18), [&](int32_t first, int32_t last) {
    for (int32_t y = first; y < last; ++y) {
      const double f = th > 0 ? y * t : (H - y) * t;
      const int32_t n = Round(f);
      const auto d = static_cast<int32_t>(std::trunc((f - n) * 4096));
      ShearLine(TRowAt(y), W, n, W1, C, bgRow.data(), aa, d, B1.Row(y));
      prog.units.fetch_add(1, std::memory_order_relaxed);
    }
  }, poll);

  // Second and third shear together, one output row at a time: the row of the vertically sheared
  // picture (W1 wide) is gathered from B1 into a line, then shifted into the output row. Columns
  // sharing one vertical shift form runs that read one row of B1.
  std::vector<int32_t> cs(static_cast<size_t>(W1)), ds(static_cast<size_t>(W1));
  std::vector<int32_t> wbytes(static_cast<size_t>(W1) * C + 16);
  for (int32_t x = 0; x < W1; ++x) {
    const double f = th > 0 ? (W1 - x) * s : x * s;
    const int32_t n = Round(f);
    const int32_t d = Round((f - n) * 4096);
    cs[static_cast<size_t>(x)] = n - g;
    ds[static_cast<size_t>(x)] = d;
    for (int32_t k = 0; k < C; ++k) wbytes[static_cast<size_t>(x) * C + k] = PackWeights(d, 4096 - d);
  }
  std::vector<std::pair<int32_t, int32_t>> runs;  // first column, shift; one past the last ends it
  for (int32_t x = 0; x < W1; ++x)
    if (x == 0 || cs[static_cast<size_t>(x)] != cs[static_cast<size_t>(x) - 1]) runs.emplace_back(x, cs[static_cast<size_t>(x)]);
  runs.emplace_back(W1, 0);

  // Row t of the vertically sheared picture into Line (W1 pixels, 16 bytes of slack).
  auto gather = [&](int32_t t, uint8_t* Line) {
    for (size_t ri = 0; ri + 1 < runs.size(); ++ri) {
      const int32_t xs = runs[ri].first, xe = runs[ri + 1].first, y = t - runs[ri].second;
      const size_t off = static_cast<size_t>(xs) * C, bytes = static_cast<size_t>(xe - xs) * C;
      uint8_t* o = Line + off;
      if (y < 0 || y > H || (y == H && !aa)) {
        std::memcpy(o, bgRow.data(), bytes);
      } else if (y == H) {
        // The pixel after a column's last: its last pixel blended with background where the
        // column's fraction is positive.
        const uint8_t* last = t - 1 >= 0 ? B1.Row(H - 1) : nullptr;
        for (int32_t x = xs; x < xe; ++x) {
          const int32_t d = ds[static_cast<size_t>(x)];
          for (int32_t k = 0; k < C; ++k)
            o[static_cast<size_t>(x - xs) * C + k] =
                d > 0 ? Blend(last ? last[static_cast<size_t>(x) * C + k] : bg[k], bg[k], d, 4096 - d) : bg[k];
        }
      } else if (!aa) {
        std::memcpy(o, B1.Row(y) + off, bytes);
      } else {
        // A column's first pixel in range has background before it.
        const uint8_t* prev = (y >= 1 && t >= 1) ? B1.Row(y - 1) + off : bgRow.data() + off;
        const uint8_t* cur = B1.Row(y) + off;
        size_t k = 0;
#if defined(__SSE2__)
        // Whole 16-byte groups, the last one reaching into the next run's bytes, which that run
        // writes afterwards (B1 and the weights have slack for the reads).
        for (; k < bytes; k += 16) {
          const auto* w = reinterpret_cast<const __m128i*>(&wbytes[off + k]);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k),
                           Blend16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + k)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + k)), _mm_loadu_si128(w),
                                   _mm_loadu_si128(w + 1), _mm_loadu_si128(w + 2), _mm_loadu_si128(w + 3)));
        }
#endif
        for (; k < bytes; ++k) {
          const int32_t d = ds[static_cast<size_t>(xs) + k / C];
          o[k] = Blend(prev[k], cur[k], d, 4096 - d);
        }
      }
    }
  };

  std::unique_ptr<TPxBitmap> out;
  TPxBitmap* dst = Bitmap;
  const TPxPixelFormat pf = Bitmap->PixelFormat();
  if (Bitmap->EncapsulatedFromTBitmap() || Bitmap->EncapsulatedFromMemory()) {
    out = std::make_unique<TPxBitmap>();
    out->SetLocation(pxMemory);
    dst = out.get();
    if (!dst->Allocate(W3, H2, pf)) throw EOutOfMemory("Not enough memory to rotate the picture");
    Bitmap->CopyPaletteTo(dst);
  } else {
    // The picture's pixels are no longer read (the first shear is done): they make room.
    std::vector<TRGB> palette;
    for (int32_t i = 0; i < Bitmap->PaletteLength(); ++i) palette.push_back(Bitmap->GetPalette(i));
    dst->SetFullReallocate(true);
    if (!dst->Allocate(W3, H2, pf)) throw EOutOfMemory("Not enough memory to rotate the picture");
    for (int32_t i = 0; i < static_cast<int32_t>(palette.size()) && i < dst->PaletteLength(); ++i)
      dst->SetPalette(i, palette[static_cast<size_t>(i)]);
  }
  const size_t rowBytes = static_cast<size_t>(W3) * C, rowLen = static_cast<size_t>(dst->Rowlen());
  const double unitsPerRow = static_cast<double>(W1 + H2) / H2;
  auto row = [&](int32_t y, uint8_t* line, uint8_t* outLine) {
    gather(y, line);
    const double f = th > 0 ? y * t : (H2 - y) * t;
    const int32_t n = Round(f);
    const int32_t d = Round((f - n) * 4096);
    ShearLine(line, W1, n - o, W3, C, bgRow.data(), aa, d, outLine);
    std::memset(outLine + rowBytes, 0, rowLen - rowBytes);
  };
  std::atomic<int32_t> rowsDone{0};
  auto progress = [&] {
    prog.units.store(H + static_cast<int64_t>(rowsDone.load(std::memory_order_relaxed) * unitsPerRow),
                     std::memory_order_relaxed);
    prog.Poll();
  };
  if (PxRowsAddressable(dst)) {
    const std::vector<uint8_t*> rows = PxRowPointers(dst);
    PxParallelRows(H2, PxWorkersFor(int64_t{W3} * H2, 1 << 18), [&](int32_t first, int32_t last) {
      std::vector<uint8_t> line(static_cast<size_t>(W1) * C + 32), outLine(rowLen + 16);
      for (int32_t y = first; y < last; ++y) {
        row(y, line.data(), outLine.data());
        std::memcpy(rows[static_cast<size_t>(y)], outLine.data(), rowLen);
        rowsDone.fetch_add(1, std::memory_order_relaxed);
      }
    }, progress);
  } else {
    std::vector<uint8_t> line(static_cast<size_t>(W1) * C + 32), outLine(rowLen + 16);
    for (int32_t y = 0; y < H2; ++y) {
      row(y, line.data(), outLine.data());
      std::memcpy(dst->GetScanLine(y), outLine.data(), rowLen);
      rowsDone.fetch_add(1, std::memory_order_relaxed);
      progress();
    }
    dst->UnMapAllRows();
  }
  if (dst != Bitmap) Bitmap->AssignImage(dst);
}

// The shared steps of both shear rotations for C bytes per pixel.
void RotateShears(TPxBitmap* Bitmap, bool AntiAlias, const uint8_t* bg, int32_t C, double Angle, TShearProgress& prog) {
  if (Angle == 0 || Bitmap->IsEmpty()) return;
  // To a thousandth of a degree inside (-360, 360), the sign kept.
  double a = std::trunc(std::fmod(std::trunc(Angle * 1000), 360000.0)) / 1000;
  // Whole quarter turns first, exact.
  std::unique_ptr<TPxBitmap> T;
  auto turn = [&](bool clockwise) {
    auto next = std::make_unique<TPxBitmap>();
    next->SetLocation(pxMemory);
    PxQuarterTurn(T ? T.get() : Bitmap, next.get(), clockwise);
    T = std::move(next);
  };
  while (a > 45) {
    a -= 90;
    turn(false);
  }
  while (a < -45) {
    a += 90;
    turn(true);
  }
  if (a == 0) {
    if (T) PxTakeImage(Bitmap, T.get());
    return;
  }
  TPxBitmap* src = T ? T.get() : Bitmap;
  // The source rows are read together; a file-held picture is read into memory first.
  std::unique_ptr<TPxBitmap> mem;
  if (!PxRowsAddressable(src)) {
    mem = std::make_unique<TPxBitmap>();
    mem->SetLocation(pxMemory);
    mem->SetMinFileSize(INT64_MAX);
    mem->AssignImage(src);
    src = mem.get();
  }
  const std::vector<uint8_t*> rows = PxRowPointers(src);
  const int32_t W = src->Width(), H = src->Height();
  ThreeShears([&](int32_t y) { return rows[static_cast<size_t>(y)]; }, W, H, C, a, AntiAlias, bg, Bitmap, prog);
}

// Nearest-pixel rotation of 1-bit and 8-bit pictures into a box of truncated size.
void RotateNearest(TPxBitmap* Bitmap, bool oneBit, uint8_t bgByte, bool whiteBg, double Angle,
                   const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Bitmap->IsEmpty()) return;
  auto quarter = [&](bool clockwise) {
    TPxBitmap tmp;
    tmp.SetLocation(pxMemory);
    PxQuarterTurn(Bitmap, &tmp, clockwise);
    PxTakeImage(Bitmap, &tmp);
  };
  if (Angle == 90) return quarter(false);
  if (Angle == -90 || Angle == 270) return quarter(true);
  if (Angle == 180 || Angle == -180) {
    PxFlipImage(Bitmap, fdVertical);
    PxFlipImage(Bitmap, fdHorizontal);
    return;
  }
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const double al = -Angle * kPi / 180;
  const double C = std::trunc(std::cos(al) * 10000) / 10000, S = std::trunc(std::sin(al) * 10000) / 10000;
  const auto NW = static_cast<int32_t>(std::trunc(std::fabs(W * C) + std::fabs(H * S)));
  const auto NH = static_cast<int32_t>(std::trunc(std::fabs(-W * S) + std::fabs(C * H)));
  if (NW <= 0 || NH <= 0) throw EInvalidOperation("The rotated picture would be empty");
  std::vector<std::vector<uint8_t>> src(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) {
    src[static_cast<size_t>(y)].resize(static_cast<size_t>(Bitmap->Rowlen()));
    std::memcpy(src[static_cast<size_t>(y)].data(), Bitmap->GetScanLine(y), src[static_cast<size_t>(y)].size());
  }
  TPxBitmap tmp;
  tmp.SetLocation(pxMemory);
  if (!tmp.Allocate(NW, NH, Bitmap->PixelFormat())) throw EOutOfMemory("Not enough memory to rotate the picture");
  Bitmap->CopyPaletteTo(&tmp);
  std::vector<int32_t> px(static_cast<size_t>(NW)), py(static_cast<size_t>(NW));
  for (int32_t j = 0; j < NW; ++j) {
    const double m = j - (NW / 2.0 - 0.5);
    px[static_cast<size_t>(j)] = static_cast<int32_t>(std::trunc(C * m));
    py[static_cast<size_t>(j)] = static_cast<int32_t>(std::trunc(S * -m));
  }
  int32_t last = -1;
  for (int32_t i = 0; i < NH; ++i) {
    const double r = i - (NH / 2.0 - 0.5);
    const auto u = static_cast<int32_t>(std::trunc(S * r + (W / 2.0 - 0.5)));
    const auto v = static_cast<int32_t>(std::trunc(C * r + (H / 2.0 - 0.5)));
    auto* d = static_cast<uint8_t*>(tmp.GetScanLine(i));
    std::memset(d, 0, static_cast<size_t>(tmp.Rowlen()));
    for (int32_t j = 0; j < NW; ++j) {
      const int32_t sx = u + px[static_cast<size_t>(j)], sy = v + py[static_cast<size_t>(j)];
      const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
      if (oneBit) {
        if (inside ? (src[static_cast<size_t>(sy)][static_cast<size_t>(sx >> 3)] & (0x80 >> (sx & 7))) != 0 : whiteBg)
          d[j >> 3] |= static_cast<uint8_t>(0x80 >> (j & 7));
      } else {
        d[j] = inside ? src[static_cast<size_t>(sy)][static_cast<size_t>(sx)] : bgByte;
      }
    }
    const auto per = static_cast<int32_t>(i * 100 / NH);
    if (OnProgress && per != last) {
      last = per;
      OnProgress(Sender, per);
    }
  }
  Bitmap->AssignImage(&tmp);
}
}  // namespace

void RotateByShears(TPxBitmap* Bitmap, bool AntiAlias, TObject* Sender, double Angle, uint32_t Background,
                    const TPxProgressEvent& OnProgress) {
  if (Bitmap == nullptr || Angle == 0) return;
  const auto r = static_cast<uint8_t>(Background >> 16), g = static_cast<uint8_t>(Background >> 8),
             b = static_cast<uint8_t>(Background);
  if (Bitmap->PixelFormat() != px24RGB) {
    Rotate1BitNearest(Bitmap, r != 0 && g != 0 && b != 0, OnProgress, Sender, Angle);
    return;
  }
  const uint8_t bg[3] = {b, g, r};
  TShearProgress prog{OnProgress, Sender, 0, true};
  RotateShears(Bitmap, AntiAlias, bg, 3, Angle, prog);
}

void RotateGrayByShears(TPxBitmap* Bitmap, bool AntiAlias, uint8_t Background, double Angle,
                        const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Bitmap == nullptr || (Bitmap->PixelFormat() != px8g && Bitmap->PixelFormat() != px8p)) return;
  TShearProgress prog{OnProgress, Sender, 0, false};
  RotateShears(Bitmap, AntiAlias, &Background, 1, Angle, prog);
}

void RotateByteImageNearest(TPxBitmap* Bitmap, uint8_t Background, double Angle) {
  if (Bitmap == nullptr || (Bitmap->PixelFormat() != px8g && Bitmap->PixelFormat() != px8p)) return;
  RotateNearest(Bitmap, false, Background, false, Angle, {}, nullptr);
}

void Rotate1BitNearest(TPxBitmap* Bitmap, bool WhiteBackground, const TPxProgressEvent& OnProgress, TObject* Sender,
                       double Angle) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px1g) return;
  RotateNearest(Bitmap, true, 0, WhiteBackground, Angle, OnProgress, Sender);
}
