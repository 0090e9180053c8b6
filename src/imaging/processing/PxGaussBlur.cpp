// Gaussian blur and the shadows built on it.
#include "imaging/processing/PxGaussBlur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxParallel.h"

// Blurs pictures with a separable Gaussian and builds drop and inner shadows from blurred opacity.
// The radius serves as the standard deviation and becomes integer weights in units of 1/65536.
// Rows are filtered first and columns then work on the result: whole pictures go through
// PxBlurWorker in parallel, grey rectangles line by line through PxGaussFilterLine. The drop
// shadows copy the alpha channel, blur and shift it in place, then composite it against the copy,
// so the copy has to be taken before the blur. The inner shadow blurs an enlarged copy of the
// alpha instead and darkens or tints the colours from it.
TPxGaussKernel PxMakeGaussKernel(double radius) {
  TPxGaussKernel K;
  double S = 0;
  for (int32_t i = -100; i <= 100; ++i) {
    // The radius must not be 0: i = 0 would give 0 / 0, and the NaN would spread through S into
    // all the weights. The callers here return or branch off before that.
    const double t = i / radius;
    K.w[static_cast<size_t>(i + 100)] = std::exp(-(t * t) / 2);
    // Dividing by the sum of the 201 samples, not by the analytic integral, keeps the total near
    // 65536 even when a large radius has its tails cut off at 100.
    S += K.w[static_cast<size_t>(i + 100)];
  }
  // nearbyint rounds half to even in the default rounding mode.
  for (size_t i = 0; i < 201; ++i) K.k[i] = static_cast<int32_t>(std::nearbyint(K.w[i] * 65536 / S));
  // Drops outer weights that rounded to 0, so the filters don't spend time on them. With radius 1
  // the weights from the centre are 26145, 15858, 3538, 290, 9, then 0, so R becomes 4.
  K.R = 100;
  while (K.R > 1 && K.K(K.R) == 0 && K.K(-K.R) == 0) --K.R;
  return K;
}

// Each channel is copied into an extended buffer, filtered there and written back, so working in
// place never mixes filtered and unfiltered samples. Stride is the distance in bytes between
// samples of one channel, and n must count samples, not bytes.
void PxGaussFilterLine(const TPxGaussKernel& K, uint8_t* Line, int32_t n, int32_t Channels, int32_t Stride) {
  if (n <= 0) return;
  const int32_t R = K.R;
  std::vector<int32_t> ext(static_cast<size_t>(n + 2 * R));
  std::vector<uint8_t> out(static_cast<size_t>(n));
  for (int32_t c = 0; c < Channels; ++c) {
    for (int32_t j = -R; j < n + R; ++j) {
      // With n = 3 and R = 2 the buffer holds s0 s0 s0 s1 s2 s2 s2, so the window needs no bounds
      // test below.
      const int32_t s = std::clamp(j, 0, n - 1);
      ext[static_cast<size_t>(j + R)] = Line[static_cast<ptrdiff_t>(s) * Stride + c];
    }
    for (int32_t x = 0; x < n; ++x) {
      int64_t sum = 0;
      // The window of sample x starts at index x, because the buffer is shifted by R; e[R] is the
      // sample itself.
      const int32_t* e = &ext[static_cast<size_t>(x)];
      for (int32_t j = -R; j <= R; ++j) sum += int64_t{K.K(j)} * e[j + R];
      // Adding half of 65536 before the shift rounds to nearest instead of down.
      out[static_cast<size_t>(x)] = ClampByte(static_cast<int32_t>((sum + 32768) >> 16));
    }
    for (int32_t x = 0; x < n; ++x) Line[static_cast<ptrdiff_t>(x) * Stride + c] = out[static_cast<size_t>(x)];
  }
}

namespace {

// The kernel's weights are symmetric and never negative, and they sum to about 65536, so every
// partial sum of 8-bit samples fits in 32 bits: the passes below give exactly the 64-bit sums of
// the line filter. The loops run over consecutive bytes so that the compiler keeps several
// samples in one register; each is built twice, for AVX2 and for the baseline.

// One row of n pixels of ch bytes, extended by R pixels of repeated edge samples on each side
// (Ext holds (n + 2 R) x ch bytes), filtered into Out.
inline __attribute__((always_inline)) void BlurRowBody(const TPxGaussKernel& K, const uint8_t* Ext, uint8_t* Out,
                                                       int32_t count, int32_t ch, int32_t* Acc) {
  const int32_t R = K.R;
  // Neighbours are j * ch bytes away, so a byte meets only bytes of its own channel although the
  // loops ignore pixel boundaries.
  const uint8_t* c0 = Ext + static_cast<ptrdiff_t>(R) * ch;
  const int32_t k0 = K.K(0);
  // The rounding half is put in at the start, so the final step is a plain shift.
  for (int32_t i = 0; i < count; ++i) Acc[i] = k0 * c0[i] + 32768;
  for (int32_t j = 1; j <= R; ++j) {
    const int32_t k = K.K(j);
    // Reached when R stopped at its floor of 1 though the neighbour's weight is 0. Radius 0.1, for
    // instance, leaves 65536 in the centre alone and the output equals the input.
    if (k == 0) continue;
    const uint8_t* a = c0 - static_cast<ptrdiff_t>(j) * ch;
    const uint8_t* b = c0 + static_cast<ptrdiff_t>(j) * ch;
    // Both neighbours share one multiplication because the weight at -j equals the weight at j.
    for (int32_t i = 0; i < count; ++i) Acc[i] += k * (a[i] + b[i]);
  }
  // Rounded weights can add up to slightly more than 65536. The cap comes before the narrowing,
  // where 256 would wrap to 0; no lower bound is needed as nothing is negative.
  for (int32_t i = 0; i < count; ++i) Out[i] = static_cast<uint8_t>(std::min(Acc[i] >> 16, 255));
}

// Rows y0..y1 - 1 of a strip of count bytes per row, whose rows are Strip[0 .. H - 1] (repeated at
// the ends), filtered down the columns into Out (one row of count bytes per output row).
inline __attribute__((always_inline)) void BlurStripBody(const TPxGaussKernel& K, const uint8_t* Strip,
                                                         size_t StripStride, int32_t H, int32_t count,
                                                         uint8_t* Out, int32_t* Acc) {
  const int32_t R = K.R;
  const int32_t k0 = K.K(0);
  // A whole output row is accumulated at once, one Acc entry per byte column, so memory is read
  // along rows though the filter runs down columns. Out must not overlap Strip, since later rows
  // still read the unfiltered ones above them.
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* c0 = Strip + static_cast<size_t>(y) * StripStride;
    for (int32_t i = 0; i < count; ++i) Acc[i] = k0 * c0[i] + 32768;
    for (int32_t j = 1; j <= R; ++j) {
      const int32_t k = K.K(j);
      if (k == 0) continue;
      // Clamping the row index repeats the first and last row, which matches the repeated edge
      // samples of the row pass.
      const uint8_t* a = Strip + static_cast<size_t>(std::max(y - j, 0)) * StripStride;
      const uint8_t* b = Strip + static_cast<size_t>(std::min(y + j, H - 1)) * StripStride;
      for (int32_t i = 0; i < count; ++i) Acc[i] += k * (a[i] + b[i]);
    }
    uint8_t* o = Out + static_cast<size_t>(y) * StripStride;
    for (int32_t i = 0; i < count; ++i) o[i] = static_cast<uint8_t>(std::min(Acc[i] >> 16, 255));
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The body is forced inline, so it is compiled here under the AVX2 target; as an ordinary call it
// would keep the baseline code. Must run only after BlurHasAVX2 returned true, or the processor
// may meet an illegal instruction.
__attribute__((target("avx2"))) void BlurRowAVX2(const TPxGaussKernel& K, const uint8_t* Ext, uint8_t* Out,
                                                 int32_t count, int32_t ch, int32_t* Acc) {
  BlurRowBody(K, Ext, Out, count, ch, Acc);
}
__attribute__((target("avx2"))) void BlurStripAVX2(const TPxGaussKernel& K, const uint8_t* Strip, size_t Stride,
                                                   int32_t H, int32_t count, uint8_t* Out, int32_t* Acc) {
  BlurStripBody(K, Strip, Stride, H, count, Out, Acc);
}
bool BlurHasAVX2() {
  // The processor is asked once; initialisation of a local static is thread-safe, which matters
  // because worker threads call this.
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#else
bool BlurHasAVX2() { return false; }
#endif

void BlurRow(const TPxGaussKernel& K, const uint8_t* Ext, uint8_t* Out, int32_t count, int32_t ch, int32_t* Acc) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (BlurHasAVX2()) return BlurRowAVX2(K, Ext, Out, count, ch, Acc);
#endif
  BlurRowBody(K, Ext, Out, count, ch, Acc);
}

void BlurStrip(const TPxGaussKernel& K, const uint8_t* Strip, size_t Stride, int32_t H, int32_t count, uint8_t* Out,
               int32_t* Acc) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (BlurHasAVX2()) return BlurStripAVX2(K, Strip, Stride, H, count, Out, Acc);
#endif
  BlurStripBody(K, Strip, Stride, H, count, Out, Acc);
}

}  // namespace

// The row pass must be complete before the column pass begins, since the columns read the rows'
// results from the same memory. Threads share only the kernel, the row pointers and the done
// counter; their buffers are their own.
void PxBlurWorker(TPxBitmap* Bitmap, TObject* Sender, const TPxProgressEvent& OnProgress, double radius) {
  if (radius <= 0 || Bitmap == nullptr) return;
  const TPxPixelFormat pf = Bitmap->PixelFormat();
  if (pf != px8g && pf != px24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (W <= 0 || H <= 0) return;
  const TPxGaussKernel K = PxMakeGaussKernel(radius);
  const int32_t ch = pf == px24RGB ? 3 : 1;
  const int32_t R = K.R;
  TPxSourceRows src(Bitmap);  // the picture's own rows, or a copy written back at the end
  std::vector<uint8_t*>& rows = src.rows;
  std::atomic<int32_t> done{0};
  int32_t last = -1;
  // The row pass adds 1 per row and the column pass adds the pixels of each strip, so the count
  // ends at H + W and the percentage at 100.
  const int32_t total = H + W;
  auto poll = [&] {
    if (!OnProgress) return;
    const auto v = static_cast<int32_t>(int64_t{done.load()} * 100 / total);
    // Reports only a changed percentage. The variable last is not atomic, so poll must not run on
    // two threads at once.
    if (v != last) {
      last = v;
      OnProgress(Sender, v);
    }
  };
  // The work estimate grows with the kernel's effective radius, since each sample costs about that
  // many steps per pass.
  const int32_t workers = PxWorkersFor(int64_t{W} * H * K.R, 1 << 18);
  const int32_t rowBytes = W * ch;
  // Bands of rows, then strips of columns: each line depends only on its own samples, so the
  // result is the same for any number of threads.
  PxParallelRows(
      H, workers,
      [&](int32_t first, int32_t end) {
        std::vector<uint8_t> ext(static_cast<size_t>(W + 2 * R) * ch);
        std::vector<int32_t> acc(static_cast<size_t>(rowBytes));
        for (int32_t y = first; y < end; ++y) {
          uint8_t* row = rows[static_cast<size_t>(y)];
          // Fills R pixels on each side with the first and last whole pixel, so the channels stay
          // in step.
          for (int32_t j = 0; j < R; ++j) {
            std::copy(row, row + ch, &ext[static_cast<size_t>(j) * ch]);
            std::copy(row + rowBytes - ch, row + rowBytes, &ext[static_cast<size_t>(W + R + j) * ch]);
          }
          std::copy(row, row + rowBytes, &ext[static_cast<size_t>(R) * ch]);
          // Writing straight into row is possible because the filter reads only the copy in ext.
          BlurRow(K, ext.data(), row, rowBytes, ch, acc.data());
          done.fetch_add(1, std::memory_order_relaxed);
        }
      },
      poll);
  // Strips of whole pixels, about 64 bytes wide, copied out so that the column filter reads
  // consecutive memory.
  const int32_t stripPixels = std::max(1, 64 / ch);
  // Rounds up so that the rest gets a strip too: 100 RGB pixels make 5 strips, the last one 16
  // pixels wide.
  const int32_t strips = (W + stripPixels - 1) / stripPixels;
  PxParallelRows(
      strips, workers,
      [&](int32_t first, int32_t end) {
        const size_t stride = static_cast<size_t>(stripPixels) * ch;
        std::vector<uint8_t> in(stride * H), out(stride * H);
        std::vector<int32_t> acc(stride);
        for (int32_t s = first; s < end; ++s) {
          const int32_t x0 = s * stripPixels, pixelsHere = std::min(stripPixels, W - x0);
          // The last strip may be narrower: count shrinks, while the stride of the buffers stays
          // the same.
          const auto count = static_cast<int32_t>(pixelsHere * ch);
          for (int32_t y = 0; y < H; ++y)
            std::copy(rows[static_cast<size_t>(y)] + x0 * ch, rows[static_cast<size_t>(y)] + x0 * ch + count,
                      &in[static_cast<size_t>(y) * stride]);
          BlurStrip(K, in.data(), stride, H, count, out.data(), acc.data());
          for (int32_t y = 0; y < H; ++y)
            std::copy(&out[static_cast<size_t>(y) * stride], &out[static_cast<size_t>(y) * stride] + count,
                      rows[static_cast<size_t>(y)] + x0 * ch);
          done.fetch_add(pixelsHere, std::memory_order_relaxed);
        }
      },
      poll);
  // Set when the passes worked on a copy of the rows instead of the picture's own; without this
  // step the result would be lost.
  if (src.copy) {
    Bitmap->AssignImage(src.copy.get());
  }
}

void BlurGrayRect(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px8g || radius <= 0) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (W <= 0 || H <= 0) return;
  // Corners are clamped, not rejected: in a picture 100 wide, x from 120 to 130 becomes the single
  // column 99. Corners in reversed order still end in the return below.
  x1 = std::clamp(x1, 0, W - 1);
  x2 = std::clamp(x2, 0, W - 1);
  y1 = std::clamp(y1, 0, H - 1);
  y2 = std::clamp(y2, 0, H - 1);
  if (x2 < x1 || y2 < y1) return;
  const TPxGaussKernel K = PxMakeGaussKernel(radius);
  for (int32_t y = y1; y <= y2; ++y) {
    // The line begins at x1 and has the rectangle's width, so pixels outside it are neither read
    // nor changed.
    PxGaussFilterLine(K, static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + x1, x2 - x1 + 1, 1, 1);
  }
  // Columns are gathered into one buffer so that the line filter can run with stride 1.
  std::vector<uint8_t> col(static_cast<size_t>(y2 - y1 + 1));
  for (int32_t x = x1; x <= x2; ++x) {
    for (int32_t y = y1; y <= y2; ++y) col[static_cast<size_t>(y - y1)] = static_cast<uint8_t*>(Bitmap->GetScanLine(y))[x];
    PxGaussFilterLine(K, col.data(), y2 - y1 + 1, 1, 1);
    for (int32_t y = y1; y <= y2; ++y) static_cast<uint8_t*>(Bitmap->GetScanLine(y))[x] = col[static_cast<size_t>(y - y1)];
  }
  Bitmap->UnMapAllRows();
}

namespace {
int32_t ShadowMargin(double radius, int32_t OffX, int32_t OffY) {
  // The total for both sides, hence twice the larger offset: offsets 4 and -6 with radius 2.5 give
  // 12 + 12 = 24, or 12 per side. The minimum is 1.
  return std::max(2 * std::max(std::abs(OffX), std::abs(OffY)) + static_cast<int32_t>(std::trunc(radius * 5)), 1);
}

// Moves the rectangle (corners included) of a px8g picture by (dx, dy) within itself; what is
// uncovered becomes 0.
void ShiftGrayRect(TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return;
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0) return;
  // Reading from a copy makes the shift independent of its direction; in place, some directions
  // would read pixels already overwritten.
  std::vector<uint8_t> buf(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const uint8_t*>(B->GetScanLine(y1 + y)) + x1;
    std::copy(p, p + w, &buf[static_cast<size_t>(y) * w]);
  }
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(B->GetScanLine(y1 + y)) + x1;
    // Each target looks up its source, so positive offsets move right and down. With dx = 2 the
    // columns 0 and 1 have no source and become 0.
    const int32_t sy = y - dy;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = x - dx;
      p[x] = (sx >= 0 && sx < w && sy >= 0 && sy < h) ? buf[static_cast<size_t>(sy) * w + sx] : 0;
    }
  }
  B->UnMapAllRows();
}

// The composite step of the drop shadow over the rectangle (corners included). O is the opacity
// before the shadow (row-major over the whole picture), the alpha channel holds the shadow.
void CompositeShadow(TPxBitmap* B, const std::vector<uint8_t>& O, TRGB Shadow, int32_t Intensity, int32_t x1,
                     int32_t y1, int32_t x2, int32_t y2) {
  TPxBitmap* A = B->AlphaChannel();
  const int32_t W = B->Width();
  // The divisor for the shadow's opacity: Intensity 0 gives 3, 50 gives 2 and 100 gives 1. Even at
  // 0 a third of the shadow remains.
  const double f = 3 - std::clamp(Intensity, 0, 100) / 100.0 * 2;
  const TPxPixelFormat pf = B->PixelFormat();
  if (pf != px24RGB && pf != px1g) return;
  // In the blue, green, red order in which the pixel bytes lie in memory.
  const uint8_t sh[3] = {Shadow.b, Shadow.g, Shadow.r};
  for (int32_t y = y1; y <= y2; ++y) {
    auto* p = static_cast<uint8_t*>(B->GetScanLine(y));
    auto* a = static_cast<uint8_t*>(A->GetScanLine(y));
    for (int32_t x = x1; x <= x2; ++x) {
      const int32_t o = O[static_cast<size_t>(y) * W + x];
      const int32_t av = a[x];
      // Taken where the object has opacity of its own, or where both values are 0 and there is
      // nothing to paint.
      if (o != 0 || o == av) {
        if (pf == px24RGB && o > 0 && o < 255) {
          // A partly opaque RGB pixel: the shadow is laid over the colour by e, then the object
          // over that by l. The opacities join as l + e (1 - l): o = 51 and shadow 102 give 0.2 +
          // 0.4 * 0.8 = 0.52, stored as 132.
          const double e = av / 255.0, l = o / 255.0;
          for (int c = 0; c < 3; ++c) {
            const int32_t pc = p[3 * x + c];
            const auto s = static_cast<int32_t>(std::trunc(sh[c] * e + (1 - e) * pc));
            p[3 * x + c] = ClampByte(static_cast<int32_t>(std::trunc(l * pc + (1 - l) * s)));
          }
          a[x] = ClampByte(static_cast<int32_t>(std::trunc((l + e * (1 - l)) * 255)));
        } else {
          // Puts back the opacity from before the blur, so the shadow stays behind the object and
          // its edges don't soften.
          a[x] = static_cast<uint8_t>(o);
        }
      } else {
        // The object is fully transparent here, so its old colour can be replaced by the shadow's;
        // softness comes from the alpha alone.
        if (pf == px24RGB) {
          for (int c = 0; c < 3; ++c) p[3 * x + c] = sh[c];
        } else {
          // Pixels are packed from the highest bit down: x = 10 clears mask 0x20 in byte 1. A
          // one-bit shadow is thus bit value 0 whatever the shadow colour.
          p[x >> 3] = static_cast<uint8_t>(p[x >> 3] & ~(0x80 >> (x & 7)));
        }
        // At Intensity 50 a shadow value of 200 becomes 100.
        if (f != 1) a[x] = ClampByte(static_cast<int32_t>(std::trunc(av / f)));
      }
    }
  }
  B->UnMapAllRows();
  A->UnMapAllRows();
}

// Packs the rows without padding, so the value at (x, y) is at y * W + x, the index
// CompositeShadow uses.
std::vector<uint8_t> CopyGray(TPxBitmap* A) {
  const int32_t W = A->Width(), H = A->Height();
  std::vector<uint8_t> v(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(A->GetScanLine(y));
    std::copy(p, p + W, &v[static_cast<size_t>(y) * W]);
  }
  A->UnMapAllRows();
  return v;
}
}  // namespace

int32_t AddSoftShadowRect(TPxBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double radius, int32_t Intensity,
                          uint32_t Color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TPxBitmap* A = Bitmap->AlphaChannel();
  A->SetFull(false);
  // Radius 0 takes the 3 x 3 filter below and gets the margin of radius 2. The blur and shift
  // rectangle grows by half the margin on each side, the composite rectangle by the whole of it.
  const int32_t m = ShadowMargin(radius == 0 ? 2 : radius, OffsetX, OffsetY), h = m / 2;
  const std::vector<uint8_t> O = CopyGray(A);
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (W <= 0 || H <= 0) return m;
  const int32_t bx1 = std::clamp(x1 - h, 0, W - 1), bx2 = std::clamp(x2 + h, 0, W - 1);
  const int32_t by1 = std::clamp(y1 - h, 0, H - 1), by2 = std::clamp(y2 + h, 0, H - 1);
  if (radius > 0) {
    BlurGrayRect(A, bx1, by1, bx2, by2, radius);
  } else {
    // The 3 x 3 "Blur" preset over the rectangle, its ends repeated.
    const TGraphFilter& F = PxGraphFilterPreset(1);
    const int32_t w = bx2 - bx1 + 1, hh = by2 - by1 + 1;
    // The input comes from the saved opacity, so values already written to the alpha don't feed
    // into their neighbours.
    std::vector<uint8_t> in(static_cast<size_t>(w) * hh);
    for (int32_t y = 0; y < hh; ++y)
      for (int32_t x = 0; x < w; ++x) in[static_cast<size_t>(y) * w + x] = O[static_cast<size_t>(by1 + y) * W + bx1 + x];
    for (int32_t y = 0; y < hh; ++y) {
      auto* p = static_cast<uint8_t*>(A->GetScanLine(by1 + y)) + bx1;
      for (int32_t x = 0; x < w; ++x) {
        int32_t s = 0;
        for (int32_t j = -1; j <= 1; ++j)
          for (int32_t i = -1; i <= 1; ++i)
            s += F.Values[static_cast<size_t>((j + 1) * 3 + i + 1)] *
                 in[static_cast<size_t>(std::clamp(y + j, 0, hh - 1)) * w + std::clamp(x + i, 0, w - 1)];
        // A divisor of 0 means the sum is used undivided.
        p[x] = ClampByte(F.Divisor != 0 ? s / F.Divisor : s);
      }
    }
    A->UnMapAllRows();
  }
  ShiftGrayRect(A, bx1, by1, bx2, by2, OffsetX, OffsetY);
  const TRGB shadow{static_cast<uint8_t>(Color & 0xFF), static_cast<uint8_t>((Color >> 8) & 0xFF),
                    static_cast<uint8_t>((Color >> 16) & 0xFF)};
  // The corners are clamped again from the original rectangle, because O and the scan lines are
  // indexed without further checks.
  CompositeShadow(Bitmap, O, shadow, Intensity, std::clamp(x1 - m, 0, W - 1), std::clamp(y1 - m, 0, H - 1),
                  std::clamp(x2 + m, 0, W - 1), std::clamp(y2 + m, 0, H - 1));
  return m;
}

// ------------------------------------------------------------------------------------------------

void TPixoProc::Blur(double radius) {
  RunRegionOperation(PxFormatSet({px8g, px24RGB}), PxFormatCaption("Blur %f", radius),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       // The rectangle and mask arguments go unused: the worker blurs the whole
                       // picture it is handed.
                       PxBlurWorker(B, this, OnProgress, radius);
                     });
}

void TPixoProc::AddSoftShadow(double radius, int32_t OffSetX, int32_t OffSetY, bool AdaptSize, TColor ShadowColor,
                              int32_t Intensity) {
  if (!PrepareBitmap(0)) return;
  AutoSaveUndo("AddSoftShadow");
  TPxBitmap* B = fPxBitmap;
  B->AlphaChannel()->SetFull(false);
  if (AdaptSize) {
    // The resize must precede the copy of the opacity, so that O has the dimensions of the
    // enlarged picture.
    const int32_t m = ShadowMargin(radius, OffSetX, OffSetY);
    B->Resize(B->Width() + m, B->Height() + m, 0, 0, pxhCenter, pxvCenter);
  }
  TPxBitmap* A = B->AlphaChannel();
  const std::vector<uint8_t> O = CopyGray(A);
  // With radius 0 or below this does nothing, and the shadow is a shifted copy with the object's
  // own edges.
  PxBlurWorker(A, this, OnProgress, radius);
  ShiftGrayRect(A, 0, 0, A->Width() - 1, A->Height() - 1, OffSetX, OffSetY);
  TRGB shadow{};
  ColorToRGBTriple(ShadowColor, shadow);
  if (B->Width() > 0 && B->Height() > 0)
    CompositeShadow(B, O, shadow, Intensity, 0, 0, B->Width() - 1, B->Height() - 1);
  Update();
  DoFinishWork();
}

// Tints the picture where the blurred, shifted copy of its opacity is weak, which is strongest
// near the object's edges. The drawing step changes colours only and leaves the alpha channel as
// it is.
void TPixoProc::AddInnerShadow(double radius, int32_t OffSetX, int32_t OffSetY, TColor ShadowColor) {
  if (!PrepareBitmap(0)) return;
  AutoSaveUndo("AddInnerShadow");
  TPxBitmap* B = fPxBitmap;
  TPxBitmap* A = B->AlphaChannel();
  A->SetFull(false);
  const int32_t W = B->Width(), H = B->Height();
  const int32_t m = ShadowMargin(radius, OffSetX, OffSetY);
  TPxBitmap T;
  T.SetLocation(pxMemory);
  T.AssignImage(A);
  // The border gives the blur and the shift room beyond the picture's edges; without it the edge
  // samples would be repeated and the picture's border would get no shading from outside.
  T.Resize(W + m, H + m, 0, 0, pxhCenter, pxvCenter);
  PxBlurWorker(&T, this, OnProgress, radius);
  ShiftGrayRect(&T, 0, 0, T.Width() - 1, T.Height() - 1, OffSetX, OffSetY);
  if (B->PixelFormat() == px24RGB) {
    TRGB shadow{};
    ColorToRGBTriple(ShadowColor, shadow);
    const int32_t sh[3] = {shadow.b, shadow.g, shadow.r};
    for (int32_t y = 0; y < H; ++y) {
      auto* p = static_cast<uint8_t*>(B->GetScanLine(y));
      // Skips the upper half of the margin, as the columns below skip the left half, to line T up
      // with the picture.
      const auto* t = static_cast<const uint8_t*>(T.GetScanLine(y + m / 2));
      for (int32_t x = 0; x < W; ++x) {
        const int32_t s = t[x + m / 2];
        for (int c = 0; c < 3; ++c) {
          const int32_t v = p[3 * x + c];
          // floor division keeps the step inside the distance to the shadow colour.
          const int64_t num = int64_t{sh[c] - v} * (255 - s) * 1024;
          // The shift by 18 undoes the 1024 and divides by 256. For v = 200, shadow 0 and s = 55
          // the exact step is -156.25; flooring gives -157 and the result 43. The negative case is
          // negated first, so no negative number is shifted. With s = 255 the step is 0.
          const int64_t step = num >= 0 ? num >> 18 : -((-num + (1 << 18) - 1) >> 18);
          p[3 * x + c] = ClampByte(static_cast<int32_t>(v + step));
        }
      }
    }
    B->UnMapAllRows();
  }
  Update();
  DoFinishWork();
}
