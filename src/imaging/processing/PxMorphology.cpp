// Morphology with the first-found rule, in two separable steps: along each row the first column
// holding the row's extreme, then down the window the first row whose extreme beats the ones
// above it. That is the winner of the full window scan (rows top to bottom, columns left to
// right, strictly better values only), in 2 (2r + 1) comparisons per pixel instead of (2r + 1)^2.
#include "imaging/processing/PxMorphology.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "imaging/core/PxSettings.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxParallel.h"

namespace {
// One pass; Bitmap is px1g or px24RGB, the rectangle clipped and not empty.
void MorphPass(TPxBitmap* Bitmap, int32_t r, bool IsMax, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               std::atomic<int32_t>& RowsDone, const std::function<void()>& Poll) {
  const int32_t w = x2 - x1, R = y2 - y1;
  const bool oneBit = Bitmap->PixelFormat() == px1g;
  const bool addressable = PxRowsAddressable(Bitmap);
  std::vector<uint8_t*> rows;
  if (addressable) rows = PxRowPointers(Bitmap);
  const auto Row = [&](int32_t y) { return addressable ? rows[static_cast<size_t>(y)] : static_cast<uint8_t*>(Bitmap->GetScanLine(y)); };
  const int32_t workers = addressable ? PxWorkersFor(int64_t{w} * R, 1 << 16) : 1;

  // The snapshot: grey (or 0 / 255 for bits) and, for colour, the pixels themselves.
  std::vector<uint8_t> grey(static_cast<size_t>(w) * R);
  std::vector<uint8_t> colour(oneBit ? 0 : static_cast<size_t>(w) * R * 3);
  const TPxGlobalSettings* s = PxGetGlobalSettings();
  const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
  PxParallelRows(R, workers, [&](int32_t first, int32_t last) {
    for (int32_t i = first; i < last; ++i) {
      const uint8_t* p = Row(y1 + i);
      uint8_t* g = &grey[static_cast<size_t>(i) * w];
      if (oneBit) {
        for (int32_t x = 0; x < w; ++x) g[x] = (p[(x1 + x) >> 3] & (0x80 >> ((x1 + x) & 7))) ? 255 : 0;
      } else {
        const uint8_t* q = p + 3 * x1;
        std::copy(q, q + 3 * static_cast<size_t>(w), &colour[static_cast<size_t>(i) * w * 3]);
        for (int32_t x = 0; x < w; ++x, q += 3)
          g[x] = static_cast<uint8_t>(std::clamp((q[2] * cr + q[1] * cg + q[0] * cb) / 100, 0, 255));
      }
    }
  });

  const int32_t span = 2 * r + 1;
  PxParallelRows(
      R, workers,
      [&](int32_t first, int32_t last) {
        // Ring of the row results (extreme and its column) of the last 2r + 1 rows.
        std::vector<uint8_t> hv(static_cast<size_t>(span) * w);
        std::vector<int32_t> hc(static_cast<size_t>(span) * w);
        int32_t done = -1;  // last row whose row result is in the ring
        std::vector<int32_t> winRow(static_cast<size_t>(span));
        std::vector<const uint8_t*> winV(static_cast<size_t>(span));
        std::vector<const int32_t*> winC(static_cast<size_t>(span));
        const auto rowResult = [&](int32_t k) {
          const uint8_t* g = &grey[static_cast<size_t>(k) * w];
          uint8_t* v = &hv[static_cast<size_t>(k % span) * w];
          int32_t* c = &hc[static_cast<size_t>(k % span) * w];
          for (int32_t x = 0; x < w; ++x) {
            const int32_t a = std::max(x - r, 0), b = std::min(x + r, w - 1);
            int32_t best = a;
            uint8_t bv = g[a];
            if (IsMax) {
              for (int32_t j = a + 1; j <= b; ++j)
                if (g[j] > bv) bv = g[best = j];
            } else {
              for (int32_t j = a + 1; j <= b; ++j)
                if (g[j] < bv) bv = g[best = j];
            }
            v[x] = bv;
            c[x] = best;
          }
        };
        for (int32_t i = first; i < last; ++i) {
          const int32_t need = std::min(i + r, R - 1);
          if (done < std::max(i - r, 0) - 1) done = std::max(i - r, 0) - 1;
          while (done < need) rowResult(++done);
          uint8_t* out = Row(y1 + i);
          // The window's rows, clamped to the rectangle, as pointers into the ring.
          for (int32_t k = 0; k < span; ++k) {
            const int32_t kk = std::clamp(i - r + k, 0, R - 1);
            winRow[static_cast<size_t>(k)] = kk;
            winV[static_cast<size_t>(k)] = &hv[static_cast<size_t>(kk % span) * w];
            winC[static_cast<size_t>(k)] = &hc[static_cast<size_t>(kk % span) * w];
          }
          for (int32_t x = 0; x < w; ++x) {
            int32_t bestK = -1;
            int32_t bv = IsMax ? 0 : 255;
            if (IsMax) {
              for (int32_t k = 0; k < span; ++k)
                if (winV[static_cast<size_t>(k)][x] > bv) bv = winV[static_cast<size_t>(bestK = k)][x];
            } else {
              for (int32_t k = 0; k < span; ++k)
                if (winV[static_cast<size_t>(k)][x] < bv) bv = winV[static_cast<size_t>(bestK = k)][x];
            }
            int32_t bestRow = i, bestCol = x;  // nothing beyond the bound: the centre stays
            if (bestK >= 0) {
              bestRow = winRow[static_cast<size_t>(bestK)];
              bestCol = winC[static_cast<size_t>(bestK)][x];
            }
            const size_t src = static_cast<size_t>(bestRow) * w + bestCol;
            if (oneBit) {
              const int32_t X = x1 + x;
              if (grey[src] == 255)
                out[X >> 3] |= static_cast<uint8_t>(0x80 >> (X & 7));
              else
                out[X >> 3] &= static_cast<uint8_t>(~(0x80 >> (X & 7)));
            } else {
              std::copy(&colour[src * 3], &colour[src * 3] + 3, out + 3 * (x1 + x));
            }
          }
          RowsDone.fetch_add(1, std::memory_order_relaxed);
        }
      },
      // A chunk fills its ring first: more chunks than workers only while they stay long enough
      // that this is small.
      Poll, std::min(8 * span, std::max(1, R / workers)));
  Bitmap->UnMapAllRows();
}
}  // namespace

void MorphologyRect(TPxBitmap* Bitmap, int32_t WindowSize, int32_t Kind, const TPxProgressEvent& OnProgress,
                    TObject* Sender, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  if (Bitmap->PixelFormat() != px1g && Bitmap->PixelFormat() != px24RGB) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  if (x2 <= x1 || y2 <= y1) return;
  const int32_t r = std::max(WindowSize, 0), R = y2 - y1;
  const bool twoPass = Kind == pxmOpening || Kind == pxmClosing;
  const double f = 100.0 / (R - 1 + 0.5) / (twoPass ? 2 : 1);
  std::atomic<int32_t> rows{0};
  int32_t reported = -1, passNo = 0;
  // Workers count rows; the waiting thread turns the count into progress.
  const auto poll = [&] {
    const int32_t v = static_cast<int32_t>(std::trunc((rows.load() + passNo * R) * f));
    if (OnProgress && v != reported) OnProgress(Sender, reported = v);
  };
  const auto pass = [&](bool IsMax, int32_t p) {
    rows = 0;
    passNo = p;
    MorphPass(Bitmap, r, IsMax, x1, y1, x2, y2, rows, poll);
  };
  switch (Kind) {
    case pxmMaximum: pass(true, 0); break;
    case pxmMinimum: pass(false, 0); break;
    case pxmOpening: pass(false, 0); pass(true, 1); break;
    case pxmClosing: pass(true, 0); pass(false, 1); break;
    default: break;
  }
}

namespace {
void RunMorphology(TPixoProc* Proc, int32_t WindowSize, int32_t Kind, const char* Fmt) {
  char caption[64];
  std::snprintf(caption, sizeof caption, Fmt, WindowSize);
  int32_t x1, y1, x2, y2;
  TPxBitmap* bmp;
  TPxMask* mask;
  if (!Proc->BeginImageProcessing(PxFormatSet({px1g, px24RGB}), x1, y1, x2, y2, caption, bmp, mask)) return;
  MorphologyRect(bmp, WindowSize, Kind, Proc->OnProgress, Proc, x1, y1, x2, y2);
  Proc->EndImageProcessing(bmp, mask);
  Proc->DoFinishWork();
}
}  // namespace

void TPixoProc::Maximum(int32_t WindowSize) { RunMorphology(this, WindowSize, pxmMaximum, "Maximum %d"); }
void TPixoProc::Minimum(int32_t WindowSize) { RunMorphology(this, WindowSize, pxmMinimum, "Minimum %d"); }
void TPixoProc::Opening(int32_t WindowSize) { RunMorphology(this, WindowSize, pxmOpening, "Opening %d"); }
void TPixoProc::Closing(int32_t WindowSize) { RunMorphology(this, WindowSize, pxmClosing, "Closing %d"); }
