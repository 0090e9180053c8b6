// Tonal operations: contrast, brightness offsets, thresholds, histogram stretch and equalisation,
// and the negative. Channel mappings go through 256-entry tables built once per call.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxCIELab.h"
#include "imaging/core/PxMask.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxFill.h"
#include "imaging/processing/PxParallel.h"
#include "imaging/processing/PxStatistics.h"

namespace {
// Changes the tones of the area that RunRegionOperation hands to each operation's lambda.
// Contrast, IntensityRGBAll, both thresholds and HistEqualize only build a table per channel and
// leave clipping, the pixel loop and progress to MapTables. HistAutoEqualize also looks at
// neighbouring pixels, so it computes into a separate bitmap on several threads and copies the
// rectangle back at the end. Negative works directly in the bitmap's own pixel format.
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});
using TTable = std::array<uint8_t, 256>;

uint8_t Clamp255(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }
// Nearest integer, halves to even (the default rounding mode), clamped to a byte.
uint8_t RoundClamp(double v) { return Clamp255(std::nearbyint(v)); }

// Reports row i of R rows by the row convention, never above 100 and only when it changes.
class TRowReporter {
public:
  TRowReporter(TPixoProc* Sender, int32_t Rows) : fSender(Sender), fRows(Rows) {}
  void Row(int32_t i) {
    if (!fSender->OnProgress) return;
    const int32_t v = std::min(PxRowProgress(i, fRows), 100);
    if (v != fLast) fSender->OnProgress(fSender, fLast = v);
  }

private:
  TPixoProc* fSender;
  int32_t fRows;
  // Starts below any percentage, so that a first value of 0 is still reported.
  int32_t fLast = -1;
};

// Clips the rectangle to the picture; false when nothing is left.
bool Clip(TPxBitmap* bmp, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // The references change the caller's own variables, which hold the clipped, half-open rectangle
  // afterwards.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bmp->Width());
  y2 = std::min(y2, bmp->Height());
  return x2 > x1 && y2 > y1;
}

// Each 24-bit pixel of the rectangle through the tables of blue, green and red.
void MapTables(TPixoProc* Sender, TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TTable& tb,
               const TTable& tg, const TTable& tr) {
  // The corners are passed by value, so clipping here does not reach the caller. A bitmap in
  // another format is left unchanged.
  if (bmp->PixelFormat() != px24RGB || !Clip(bmp, x1, y1, x2, y2)) return;
  TRowReporter rep(Sender, y2 - y1);
  for (int32_t y = y1; y < y2; ++y) {
    auto* p = static_cast<uint8_t*>(bmp->GetScanLine(y)) + static_cast<size_t>(x1) * 3;
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      p[0] = tb[p[0]];
      p[1] = tg[p[1]];
      p[2] = tr[p[2]];
    }
    rep.Row(y - y1);
  }
  bmp->UnMapAllRows();
}

}  // namespace

void TPixoProc::Contrast(double vv) {
  RunRegionOperation(k24, PxFormatCaption("Contrast %f", vv),
                     [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       if (bmp->PixelFormat() != px24RGB) return;
                       // The centre is the whole picture's average, not the selection's.
                       int32_t cr = 0, cg = 0, cb = 0;
                       PxAverageColor(fPxBitmap, cr, cg, cb);
                       // A vv of 10 doubles each level's distance from the average and 0 keeps it.
                       // On the negative side -25 halves it (1 - 5 / 10) and -100 brings all
                       // levels to the average; below that the factor is negative and the tones
                       // reverse.
                       const double factor = vv >= 0 ? vv / 10 + 1 : 1 - std::sqrt(-vv) / 10;
                       TTable tb{}, tg{}, tr{};
                       for (int32_t i = 0; i < 256; ++i) {
                         // With an average of 100 and a factor of 2, level 130 becomes 160, while
                         // 20 becomes -60 and is clamped to 0.
                         tb[static_cast<size_t>(i)] = RoundClamp((i - cb) * factor + cb);
                         tg[static_cast<size_t>(i)] = RoundClamp((i - cg) * factor + cg);
                         tr[static_cast<size_t>(i)] = RoundClamp((i - cr) * factor + cr);
                       }
                       MapTables(this, bmp, x1, y1, x2, y2, tb, tg, tr);
                     });
}

void TPixoProc::IntensityRGBAll(int32_t r, int32_t g, int32_t b) {
  RunRegionOperation(k24, PxFormatCaption("IntensityRGBAll %d, %d, %d", r, g, b),
                     [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       TTable tb{}, tg{}, tr{};
                       for (int32_t i = 0; i < 256; ++i) {
                         // The sum is made in double, so a very large offset cannot overflow an
                         // integer before it is clamped.
                         tb[static_cast<size_t>(i)] = Clamp255(double(i) + b);
                         tg[static_cast<size_t>(i)] = Clamp255(double(i) + g);
                         tr[static_cast<size_t>(i)] = Clamp255(double(i) + r);
                       }
                       MapTables(this, bmp, x1, y1, x2, y2, tb, tg, tr);
                     });
}

void TPixoProc::Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal) {
  RunRegionOperation(k24, "Threshold", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    // The full range means no change. Without this return the tables would still replace level 0
    // by DownVal, since the lower limit is inclusive.
    if (DownLimit == TRGB{0, 0, 0} && UpLimit == TRGB{255, 255, 255}) return;
    auto table = [](uint8_t down, uint8_t up, uint8_t downVal, uint8_t upVal) {
      TTable t{};
      for (int32_t i = 0; i < 256; ++i) {
        int32_t v = i;
        // With down 50, up 200, downVal 220 and upVal 255, level 40 first becomes 220 and then
        // 255. A level equal to up is kept.
        if (v <= down) v = downVal;
        // The replaced value is tested again.
        if (v > up) v = upVal;
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
      }
      return t;
    };
    MapTables(this, bmp, x1, y1, x2, y2, table(DownLimit.b, UpLimit.b, DownVal.b, UpVal.b),
              table(DownLimit.g, UpLimit.g, DownVal.g, UpVal.g), table(DownLimit.r, UpLimit.r, DownVal.r, UpVal.r));
  });
}

void TPixoProc::Threshold2(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue) {
  // Outside 0 .. 255 the table would leave the byte range.
  LoThreshold = std::clamp(LoThreshold, 0, 255);
  HiThreshold = std::clamp(HiThreshold, 0, 255);
  RunRegionOperation(k24, "Threshold2", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    // A threshold of 0 would divide by zero, so it gets the same divisor as a threshold of 1.
    const double s1 = LoThreshold == 0 ? 255.0 : 255.0 / LoThreshold;
    const double s2 = HiThreshold == 0 ? 255.0 : 255.0 / HiThreshold;
    TTable t{}, same{};
    for (int32_t i = 0; i < 256; ++i) {
      // The first step lifts the dark end to LoThreshold, and results above it are then scaled by
      // HiThreshold / 255. With 51 and 204, s1 is 5 and s2 is 1.25: level 0 becomes 51 and stays,
      // 100 becomes 131 and then 104, and 255 ends at 204.
      double v = Clamp255(std::trunc((255 - i) / s1 + i));
      if (LoThreshold < v) v = std::trunc(v / s2);
      t[static_cast<size_t>(i)] = Clamp255(v);
      same[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    // Channels that are not chosen go through the identity table and keep their values.
    MapTables(this, bmp, x1, y1, x2, y2, Blue ? t : same, Green ? t : same, Red ? t : same);
  });
}

void TPixoProc::HistEqualize(TRGB LoThresh, TRGB HiThresh) {
  RunRegionOperation(k24, "HistEqualize", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    TRGB hi = HiThresh;
    // The upper limit is a divisor in the table below, so 0 is raised to 1.
    hi.r = std::max<uint8_t>(hi.r, 1);
    hi.g = std::max<uint8_t>(hi.g, 1);
    hi.b = std::max<uint8_t>(hi.b, 1);
    if (hi == LoThresh) return;
    auto table = [](int32_t lo, int32_t h) {
      // A lower limit of 255 would leave a divisor of 0.
      const int32_t d = 255 - lo == 0 ? 1 : 255 - lo;
      TTable lot{}, hit{}, t{};
      for (int32_t i = 0; i < 256; ++i) {
        // The first table stretches lo .. 255 to the full range and the second stretches 0 .. h,
        // applied to the first one's output and not to the original level. With lo 55 and h 204,
        // level 155 becomes 127.5, rounded to 128, and then 160.
        lot[static_cast<size_t>(i)] = RoundClamp(double(i - lo) / d * 255);
        hit[static_cast<size_t>(i)] = RoundClamp(double(i) / h * 255);
      }
      for (size_t i = 0; i < 256; ++i) t[i] = hit[lot[i]];
      return t;
    };
    MapTables(this, bmp, x1, y1, x2, y2, table(LoThresh.b, hi.b), table(LoThresh.g, hi.g), table(LoThresh.r, hi.r));
  });
}

void TPixoProc::HistAutoEqualize() {
  RunRegionOperation(k24, "HistAutoEqualize", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                                  TPxMask*) {
    if (bmp->PixelFormat() != px24RGB || !Clip(bmp, x1, y1, x2, y2)) return;
    // The histogram covers the whole bitmap, though only the rectangle is rewritten.
    const int32_t W = bmp->Width(), H = bmp->Height();
    const TPxGreyWeights wt = TPxGreyWeights::Current();
    auto grey = [&](const uint8_t* p) { return std::clamp(wt.Grey(p[2], p[1], p[0]), 0, 255); };
    TPxSourceRows src(bmp);
    // The histogram from bands of rows over the cores; the counts are the same however the rows
    // are split.
    std::array<int64_t, 256> hist{};
    std::mutex histLock;
    PxParallelRows(H, PxWorkersFor(int64_t{W} * H, 1 << 20), [&](int32_t first, int32_t last) {
      // Each band counts into its own array and takes the lock once to add it, so the threads do
      // not wait for each other at each pixel.
      std::array<int64_t, 256> part{};
      for (int32_t y = first; y < last; ++y) {
        const uint8_t* p = src.rows[static_cast<size_t>(y)];
        for (int32_t x = 0; x < W; ++x) ++part[static_cast<size_t>(grey(p + 3 * x))];
      }
      std::lock_guard<std::mutex> g(histLock);
      for (size_t i = 0; i < 256; ++i) hist[i] += part[i];
    });
    // Each grey level gets a range of output levels so that the output histogram is flat.
    const double target = double(W) * H / 256;
    std::array<int32_t, 256> low{}, high{};
    double sum = 0;
    int32_t i = 0;
    // With a target of 4 and 10 pixels at level 0, the sum drops from 10 to 6 to 2 and i reaches
    // 2, so level 0 gets the range 0 .. 2. The remaining 2 carry over, and level 1 starts at 2.
    for (size_t h = 0; h < 256; ++h) {
      low[h] = std::clamp(i, 0, 255);
      sum += static_cast<double>(hist[h]);
      while (sum > target) {
        sum -= target;
        ++i;
      }
      high[h] = std::clamp(i, 0, 255);
    }
    // The averages need unchanged neighbours, so the output cannot go straight into bmp. The
    // location and file size settings come before Allocate because the threads later write through
    // row pointers that are all held at once.
    TPxBitmap result;
    result.SetLocation(pxMemory);
    result.SetMinFileSize(INT64_MAX);
    result.Allocate(W, H, px24RGB);
    // Rows over the cores; this thread reports the rows done.
    TRowReporter rep(this, y2 - y1);
    std::atomic<int32_t> done{0};
    const std::vector<uint8_t*> outRows = PxRowPointers(&result);
    // Each pixel's 3 x 3 average (edges repeated) from the sums of its three rows per column.
    auto row = [&](int32_t y, std::vector<int32_t>& colSum) {
      const uint8_t* rows[3] = {src.rows[static_cast<size_t>(std::max(y - 1, 0))], src.rows[static_cast<size_t>(y)],
                                src.rows[static_cast<size_t>(std::min(y + 1, H - 1))]};
      colSum.resize(static_cast<size_t>(3) * W);
      // Adding the three rows once per column leaves three additions per channel for each average
      // instead of nine.
      for (int32_t i = 0; i < 3 * W; ++i) colSum[static_cast<size_t>(i)] = rows[0][i] + rows[1][i] + rows[2][i];
      uint8_t* out = outRows[static_cast<size_t>(y)];
      for (int32_t x = x1; x < x2; ++x) {
        const int32_t cols[3] = {std::max(x - 1, 0), x, std::min(x + 1, W - 1)};
        uint8_t avg[3];
        for (int32_t c = 0; c < 3; ++c) {
          int32_t sum = 0;
          for (int32_t q : cols) sum += colSum[static_cast<size_t>(3 * q + c)];
          avg[c] = static_cast<uint8_t>(sum / 9);
        }
        const uint8_t* p = rows[1] + 3 * x;
        uint8_t* o = out + 3 * x;
        // The pixel's grey g chooses the output range and the grey K of its surroundings the place
        // in it: above the range takes high, below it low, and inside it the average itself. The
        // low and high tables are then read with each channel's own byte, not with g.
        const int32_t g = grey(p), K = grey(avg);
        for (int32_t c = 0; c < 3; ++c) {
          if (low[static_cast<size_t>(g)] == high[static_cast<size_t>(g)])
            o[c] = static_cast<uint8_t>(low[p[c]]);
          else if (K > high[static_cast<size_t>(g)])
            o[c] = static_cast<uint8_t>(high[p[c]]);
          else if (K < low[static_cast<size_t>(g)])
            o[c] = static_cast<uint8_t>(low[p[c]]);
          else
            o[c] = avg[c];
        }
      }
    };
    PxParallelRows(
        y2 - y1, PxWorkersFor(int64_t{x2 - x1} * (y2 - y1), 1 << 16),
        [&](int32_t first, int32_t last) {
          // One buffer per band, reused for its rows, so that threads never share column sums.
          std::vector<int32_t> colSum;
          for (int32_t k = first; k < last; ++k) {
            row(y1 + k, colSum);
            // Relaxed order is enough because the counter only feeds the progress display and
            // guards no pixel data.
            done.fetch_add(1, std::memory_order_relaxed);
          }
        },
        [&] {
          // Row expects the index of a row, hence n - 1; nothing is reported before the first row
          // is done.
          if (const int32_t n = done.load()) rep.Row(n - 1);
        });
    // Only the columns x1 .. x2 are copied, because the rest of result was never filled in.
    auto back = [&](int32_t y, uint8_t* d) {
      std::memcpy(d + static_cast<size_t>(x1) * 3, outRows[static_cast<size_t>(y)] + static_cast<size_t>(x1) * 3,
                  static_cast<size_t>(x2 - x1) * 3);
    };
    // Threads can write back only when the rows of bmp can be addressed together; otherwise this
    // thread fetches them one at a time.
    if (PxRowsAddressable(bmp)) {
      const std::vector<uint8_t*> dst = PxRowPointers(bmp);
      PxParallelRows(y2 - y1, PxWorkersFor(int64_t{x2 - x1} * (y2 - y1), 1 << 20), [&](int32_t first, int32_t last) {
        for (int32_t y = y1 + first; y < y1 + last; ++y) back(y, dst[static_cast<size_t>(y)]);
      });
    } else {
      for (int32_t y = y1; y < y2; ++y) back(y, static_cast<uint8_t*>(bmp->GetScanLine(y)));
    }
    bmp->UnMapAllRows();
  });
}

void TPixoProc::Negative() {
  RunRegionOperation(0, "Negative", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    const TPxPixelFormat pf = bmp->PixelFormat();
    if (pf == px8p) {
      // The palette is inverted; the indexes stay.
      for (int32_t k = 0; k < bmp->PaletteLength(); ++k) {
        const TRGB c = bmp->GetPalette(k);
        bmp->SetPalette(k, TRGB{static_cast<uint8_t>(255 - c.b), static_cast<uint8_t>(255 - c.g),
                                static_cast<uint8_t>(255 - c.r)});
      }
      return;
    }
    if (!Clip(bmp, x1, y1, x2, y2)) return;
    const int32_t n = x2 - x1;
    std::vector<uint8_t> bgr(static_cast<size_t>(n) * 3);
    TRowReporter rep(this, y2 - y1);
    for (int32_t y = y1; y < y2; ++y) {
      auto* row = static_cast<uint8_t*>(bmp->GetScanLine(y));
      switch (pf) {
        case px1g:
          // The leftmost pixel is the highest bit: x = 10 flips 0x20 in byte 1. Working bit by bit
          // leaves neighbours outside the rectangle alone.
          for (int32_t x = x1; x < x2; ++x) row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
          break;
        case px8g:
        case px24RGB: {
          const int32_t bpp = pf == px8g ? 1 : 3;
          for (uint8_t *p = row + static_cast<size_t>(x1) * bpp, *e = row + static_cast<size_t>(x2) * bpp; p < e; ++p)
            *p = static_cast<uint8_t>(255 - *p);
          break;
        }
        case px32RGB:
          // The fourth byte of each pixel keeps its value.
          for (int32_t x = x1; x < x2; ++x)
            for (int32_t c = 0; c < 3; ++c) row[4 * x + c] = static_cast<uint8_t>(255 - row[4 * x + c]);
          break;
        case px16g:
        case px48RGB: {
          const int32_t words = pf == px16g ? 1 : 3;
          for (int32_t k = x1 * words; k < x2 * words; ++k) {
            uint16_t v;
            // Copying through memcpy avoids reading a 16-bit value through a byte pointer that may
            // not be aligned for it.
            std::memcpy(&v, row + 2 * k, 2);
            v = static_cast<uint16_t>(65535 - v);
            std::memcpy(row + 2 * k, &v, 2);
          }
          break;
        }
        case px32f:
          for (int32_t x = x1; x < x2; ++x) {
            float v;
            std::memcpy(&v, row + 4 * x, 4);
            // Levels count from 0 to 1 here, so 0.25 becomes 0.75. Nothing is clamped: a value
            // above 1 turns negative.
            v = 1 - v;
            std::memcpy(row + 4 * x, &v, 4);
          }
          break;
        case pxCMYK:
          // The inversion is done on BGR values in a buffer of n pixels that is shared by all
          // rows, then converted back.
          PxCMYKRowToBGR(row + 4 * x1, bgr.data(), n);
          for (uint8_t& v : bgr) v = static_cast<uint8_t>(255 - v);
          PxBGRRowToCMYK(bgr.data(), row + 4 * x1, n);
          break;
        case pxCIELab:
          for (int32_t x = x1; x < x2; ++x) {
            TCIELab lab;
            std::memcpy(&lab, row + 3 * x, 3);
            TRGB c;
            // Lab pixels are inverted as RGB as well, so both conversions run for each pixel.
            PxCIELab2RGB(c, lab);
            c = TRGB{static_cast<uint8_t>(255 - c.b), static_cast<uint8_t>(255 - c.g), static_cast<uint8_t>(255 - c.r)};
            PxRGB2CIELab(lab, c);
            std::memcpy(row + 3 * x, &lab, 3);
          }
          break;
        default:
          break;
      }
      rep.Row(y - y1);
    }
    bmp->UnMapAllRows();
  });
}
