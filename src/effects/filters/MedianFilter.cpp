/*
 * Computes window medians in bands of rows and lets two filters decide what to do with them.
 * WithMedians divides the picture among ParallelRows calls, fills a buffer of up to 16 rows with
 * medians and hands each row to the filter's own function together with its input and output rows.
 * Sizes 2 and 3 use min and max over padded rows and produce every channel at once; larger sizes
 * slide a histogram for each filtered channel.
 */
#include "MedianFilter.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ParallelRows.h"

namespace {

// Median of every pixel of rows y0..y1 - 1 for channel byte c, by a histogram slid along the row
// whose median is tracked as it moves (Huang).
void MedianRows(const TFilterImage& In, int32_t c, int32_t size, int32_t y0, int32_t y1, uint8_t* med, int32_t medStride) {
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
  // For an odd size such as 5 both reaches are 2. For size 4 they are 2 and 1, so the window
  // covers x - 2 to x + 1.
  const int32_t lo = size / 2, hi = size - 1 - lo;  // window: x - lo .. x + hi
  // Index of the median among the sorted samples: 25 / 2 = 12 for size 5, the 13th smallest; 16 /
  // 2 = 8 for size 4.
  const int32_t k = size * size / 2;
  std::vector<const uint8_t*> rows(static_cast<size_t>(size));
  std::vector<int32_t> xs(static_cast<size_t>(W + size + 1));
  // Column index of x (clamped) times bpp, for x in -lo-1 .. W+hi.
  for (int32_t i = 0; i < W + size + 1; ++i) xs[static_cast<size_t>(i)] = std::clamp(i - lo - 1, 0, W - 1) * b + c;
  auto X = [&](int32_t x) { return xs[static_cast<size_t>(x + lo + 1)]; };
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t j = 0; j < size; ++j) rows[static_cast<size_t>(j)] = In.Row(std::clamp(y - lo + j, 0, H - 1));
    // Repeated edge pixels are counted each time they occur, so the histogram holds size * size
    // samples for every pixel.
    std::array<int32_t, 256> hist{};
    for (int32_t j = 0; j < size; ++j)
      for (int32_t dx = -lo; dx <= hi; ++dx) ++hist[rows[static_cast<size_t>(j)][X(dx)]];
    // below counts the samples less than m, and m is the median when below <= k < below + hist[m].
    // With k = 12, 10 samples under 80 and 4 equal to 80, 10 <= 12 < 14 makes m 80. The total
    // exceeds k, so the search ends within the 256 entries.
    int32_t m = 0, below = 0;
    while (below + hist[static_cast<size_t>(m)] <= k) below += hist[static_cast<size_t>(m++)];
    uint8_t* out = med + static_cast<ptrdiff_t>(y - y0) * medStride;
    out[0] = static_cast<uint8_t>(m);
    for (int32_t x = 1; x < W; ++x) {
      // The column leaving on the left and the one entering on the right. Clamped columns may
      // coincide in a narrow picture; their changes then cancel.
      const int32_t xo = X(x - lo - 1), xi = X(x + hi);
      for (int32_t j = 0; j < size; ++j) {
        const uint8_t* r = rows[static_cast<size_t>(j)];
        const uint8_t vo = r[xo], vi = r[xi];
        --hist[vo];
        // below stays relative to the old m while the column is exchanged. Only then do the two
        // loops move m, first down and then up, until the median condition holds again.
        below -= vo < m;
        ++hist[vi];
        below += vi < m;
      }
      while (below > k) below -= hist[static_cast<size_t>(--m)];
      while (below + hist[static_cast<size_t>(m)] <= k) below += hist[static_cast<size_t>(m++)];
      out[x * b] = static_cast<uint8_t>(m);
    }
  }
}

// The 3 x 3 median of every byte of rows y0..y1 - 1 at once, all channels, by a network of 19
// compare-exchanges (min and max, which vectorise); edges extended as above.
__attribute__((target_clones("avx2", "default"))) void Median9(const uint8_t* r0, const uint8_t* r1,
                                                               const uint8_t* r2, int32_t b, uint8_t* out,
                                                               int32_t n) {
  // n counts bytes, not pixels. Neighbours are read b bytes before and after, so each row needs a
  // pixel of padding on both sides.
  for (int32_t i = 0; i < n; ++i) {
    uint8_t p0 = r0[i - b], p1 = r0[i], p2 = r0[i + b], p3 = r1[i - b], p4 = r1[i], p5 = r1[i + b], p6 = r2[i - b],
            p7 = r2[i], p8 = r2[i + b];
    auto sort = [](uint8_t& x, uint8_t& y) {
      const uint8_t lo = std::min(x, y);
      y = std::max(x, y);
      x = lo;
    };
    // sort puts the smaller value in its first argument. These three lines sort each window row:
    // p0 <= p1 <= p2, and likewise for the other two.
    sort(p1, p2); sort(p4, p5); sort(p7, p8);
    sort(p0, p1); sort(p3, p4); sort(p6, p7);
    sort(p1, p2); sort(p4, p5); sort(p7, p8);
    // From here p6 becomes the largest row minimum, p4 the median of the row middles and p2 the
    // smallest row maximum; the median of these three is that of all nine. For rows 1 2 9, 3 4 5
    // and 6 7 8 they are 6, 4 and 5, giving 5.
    sort(p0, p3); sort(p5, p8); sort(p4, p7);
    sort(p3, p6); sort(p1, p4); sort(p2, p5);
    sort(p4, p7); sort(p4, p2); sort(p6, p4);
    sort(p4, p2);
    out[i] = p4;
  }
}

// The 2 x 2 median (value 2 of the 4 sorted: the larger of the two middle ones) of every byte, the
// window reaching one pixel up and left; r0 is the row above.
__attribute__((target_clones("avx2", "default"))) void Median4(const uint8_t* r0, const uint8_t* r1, int32_t b,
                                                               uint8_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t a = r0[i - b], c = r0[i], d = r1[i - b], e = r1[i];
    const uint8_t lo1 = std::min(a, c), hi1 = std::max(a, c), lo2 = std::min(d, e), hi2 = std::max(d, e);
    // For the pairs 10, 40 and 20, 30 the smaller high is 30 and the larger low is 20. The result
    // 30 is value 2, counted from 0, of 10, 20, 30, 40.
    out[i] = std::max(std::min(hi1, hi2), std::max(lo1, lo2));
  }
}

void MedianRows2(const TFilterImage& In, int32_t y0, int32_t y1, uint8_t* med, int32_t medStride,
                 std::vector<uint8_t>& pads) {
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
  const size_t padBytes = static_cast<size_t>(W + 1) * b;
  pads.resize(padBytes * 2);
  uint8_t* p[2] = {pads.data(), pads.data() + padBytes};
  // Only the left side is padded, with a copy of the first pixel, because this window never
  // reaches right.
  auto fill = [&](uint8_t* d, int32_t y) {
    const uint8_t* s = In.Row(std::clamp(y, 0, H - 1));
    std::memcpy(d, s, static_cast<size_t>(b));
    std::memcpy(d + b, s, static_cast<size_t>(W) * b);
  };
  fill(p[0], y0 - 1);
  for (int32_t y = y0; y < y1; ++y) {
    fill(p[1], y);
    Median4(p[0] + b, p[1] + b, b, med + static_cast<ptrdiff_t>(y - y0) * medStride, W * b);
    // The current row becomes the row above for the next y, so each step fills only one new row.
    std::swap(p[0], p[1]);
  }
}

void MedianRows3(const TFilterImage& In, int32_t y0, int32_t y1, uint8_t* med, int32_t medStride,
                 std::vector<uint8_t>& pads) {
  const int32_t W = In.Width, H = In.Height, b = In.BytesPerPixel;
  const size_t padBytes = static_cast<size_t>(W + 2) * b;
  pads.resize(padBytes * 3);
  uint8_t* p[3] = {pads.data(), pads.data() + padBytes, pads.data() + 2 * padBytes};
  auto fill = [&](uint8_t* d, int32_t y) {
    const uint8_t* s = In.Row(std::clamp(y, 0, H - 1));
    std::memcpy(d, s, static_cast<size_t>(b));
    std::memcpy(d + b, s, static_cast<size_t>(W) * b);
    // The right side repeats the last pixel, since the 3 x 3 window reaches both ways.
    std::memcpy(d + static_cast<size_t>(W + 1) * b, s + static_cast<size_t>(W - 1) * b, static_cast<size_t>(b));
  };
  fill(p[0], y0 - 1);
  fill(p[1], y0);
  for (int32_t y = y0; y < y1; ++y) {
    fill(p[2], y + 1);
    Median9(p[0] + b, p[1] + b, p[2] + b, b, med + static_cast<ptrdiff_t>(y - y0) * medStride, W * b);
    // The two swaps rotate the rows up by one. The old top row ends in p[2], where the next fill
    // overwrites it.
    std::swap(p[0], p[1]);
    std::swap(p[1], p[2]);
  }
}

// Runs Pixel(in row, median row, out row, y) over bands of rows; the median row holds the median
// of every filtered byte in the picture's own layout.
template <typename TPixel>
void WithMedians(const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize, uint32_t bytes, const TPixel& Pixel) {
  const int32_t size = static_cast<int32_t>(std::min<uint32_t>(FilterSize, 1023));
  const int32_t rowBytes = In.Width * In.BytesPerPixel;
  // Costlier rows give a smaller minimum: 1000 pixels of 3 bytes at size 5 cost 15,000 a row, so
  // minRows is 2,000,000 / 15,000 = 133.
  const int32_t minRows = std::max(1, 2'000'000 / std::max(1, rowBytes * size));
  ParallelRows(In.Height, minRows, [&](int32_t y0, int32_t y1) {
    constexpr int32_t kBand = 16;
    // Allocated inside the call, so parallel bands share no scratch memory.
    std::vector<uint8_t> med(static_cast<size_t>(rowBytes) * kBand), pads;
    for (int32_t b0 = y0; b0 < y1; b0 += kBand) {
      const int32_t b1 = std::min(y1, b0 + kBand);
      if (size == 2) {
        MedianRows2(In, b0, b1, med.data(), rowBytes, pads);
      } else if (size == 3) {
        MedianRows3(In, b0, b1, med.data(), rowBytes, pads);
      } else {
        // Unfiltered channels are skipped here and their bytes in med stay 0, so Pixel must check
        // the mask before using a median.
        for (int32_t c = 0; c < In.BytesPerPixel; ++c)
          if (bytes & (1u << c)) MedianRows(In, c, size, b0, b1, med.data() + c, rowBytes);
      }
      for (int32_t y = b0; y < b1; ++y) Pixel(In.Row(y), med.data() + static_cast<ptrdiff_t>(y - b0) * rowBytes, Out.Row(y));
    }
  });
}

}  // namespace

void FLT_MedianFilterImage(const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize, double FilterAmt,
                           uint32_t ChannelMask) {
  if (In.Empty()) return;
  const uint32_t bytes = FLT_ByteMask(In.BytesPerPixel, ChannelMask);
  if (bytes == 0 || FilterSize < 2 || !(FilterAmt > 0.0)) {
    FLT_CopyImage(In, Out);
    return;
  }
  const int32_t b = In.BytesPerPixel, W = In.Width;
  const double amt = std::min(1.0, FilterAmt);
  const bool full = amt >= 1.0;
  // Every byte of Out is written here, the unfiltered ones from In: no copy of In beforehand.
  WithMedians(In, Out, FilterSize, bytes, [&](const uint8_t* s, const uint8_t* m, uint8_t* d) {
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < b; ++c) {
        const int32_t i = x * b + c;
        // Halfway cases blend: a byte of 100 with median 60 and an amount of 0.25 becomes 100 - 40
        // * 0.25 = 90. At full amount the median is taken directly.
        d[i] = !(bytes & (1u << c)) ? s[i] : full ? m[i] : FLT_ClampRound(s[i] + (m[i] - s[i]) * amt);
      }
  });
}

void FLT_DustAndScratches(const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize, uint32_t Threshold,
                          double Amount, uint32_t ChannelMask) {
  if (In.Empty()) return;
  // Needed up front because the loop below skips pixels that are not specks and leaves their
  // output bytes alone.
  FLT_CopyImage(In, Out);
  const uint32_t bytes = FLT_ByteMask(In.BytesPerPixel, ChannelMask);
  if (bytes == 0 || FilterSize < 2 || !(Amount > 0.0)) return;
  const int32_t b = In.BytesPerPixel, W = In.Width;
  const double amt = std::min(1.0, Amount);
  // Two bytes differ by at most 255, so a threshold of 255 or more selects no pixel. Capping it
  // before the cast keeps large values from turning negative.
  const int32_t t = static_cast<int32_t>(std::min<uint32_t>(Threshold, 255));
  WithMedians(In, Out, FilterSize, bytes, [&](const uint8_t* s, const uint8_t* m, uint8_t* d) {
    for (int32_t x = 0; x < W; ++x) {
      // One filtered channel over the threshold marks the whole pixel. With a threshold of 20,
      // differences of 50, 5 and 2 move all three channels, not just the first.
      bool speck = false;
      for (int32_t c = 0; c < b; ++c)
        if ((bytes & (1u << c)) && std::abs(s[x * b + c] - m[x * b + c]) > t) speck = true;
      if (!speck) continue;
      for (int32_t c = 0; c < b; ++c) {
        const int32_t i = x * b + c;
        if (bytes & (1u << c)) d[i] = FLT_ClampRound(s[i] + (m[i] - s[i]) * amt);
      }
    }
  });
}
