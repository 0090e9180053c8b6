/*
 * Cleans specks from 1-bit pictures in two ways. The first counts noise-coloured pixels in every 3
 * x 3 neighbourhood and flips the sparse ones in a single sweep. The second repeats passes that
 * set or clear a pixel according to its eight neighbours, working on a byte map and writing the
 * bits back at the end. Both decide from a separate array, so a change does not disturb decisions
 * made in the same pass. The TPixoProc methods run them as region operations.
 */
#include "imaging/processing/PxOneBitClean.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxBitRuns.h"

namespace {
// The leftmost pixel is the top bit of its byte: x = 10 is byte 1, mask 0x20.
bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
void PutBit(uint8_t* row, int32_t x, bool v) {
  const auto m = static_cast<uint8_t>(0x80 >> (x & 7));
  if (v)
    row[x >> 3] |= m;
  else
    row[x >> 3] &= static_cast<uint8_t>(~m);
}

// Neighbour offsets in code bit order: top-left, top, top-right, right, bottom-right, bottom,
// bottom-left, left.
constexpr int32_t kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
// Even indices are corners and odd ones edge neighbours; PxKFillDecision relies on this order.
constexpr int32_t kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
}  // namespace

void PxRemoveIsolatedPixels(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t NoiseColor,
                            int32_t PixelsCount, const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px1g) return;
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width()), y2 = std::min(y2, Bitmap->Height());
  if (x2 <= x1 || y2 <= y1) return;
  const bool noise = NoiseColor != 0;
  // The map has one spare cell on each side, so the 3 x 3 increments need no bounds checks. A
  // count is at most 9 and fits a byte.
  const int32_t rw = x2 - x1, rh = y2 - y1, mw = rw + 2;
  std::vector<uint8_t> count(static_cast<size_t>(mw) * (rh + 2), 0);
  for (int32_t r = 0; r < rh; ++r) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y1 + r));
    for (int32_t c = 0; c < rw; ++c) {
      if (GetBit(row, x1 + c) != noise) continue;
      // Cells (c .. c + 2, r .. r + 2) are the neighbourhood of map cell (c + 1, r + 1).
      for (int32_t v = r; v <= r + 2; ++v)
        for (int32_t u = c; u <= c + 2; ++u) ++count[static_cast<size_t>(v) * mw + u];
    }
  }
  for (int32_t r = 0; r < rh; ++r) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y1 + r));
    for (int32_t c = 0; c < rw; ++c) {
      // The count includes the pixel itself: a lone pixel has 1, both pixels of a pair have 2.
      // PixelsCount = 1 thus removes only lone pixels, while 2 also trims the ends of thin lines.
      // Noise outside the rectangle is not counted.
      const uint8_t n = count[static_cast<size_t>(r + 1) * mw + c + 1];
      if (n >= 1 && n <= PixelsCount) PutBit(row, x1 + c, !noise);
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(r) / rh * 100)));
  }
  Bitmap->UnMapAllRows();
}

bool PxKFillDecision(uint8_t Code, bool OnFill) {
  const auto bit = [&](int i) { return ((Code >> i) & 1) != 0; };
  const int set = std::popcount(Code);
  // n counts the neighbours that already have the colour the pixel would take, while r counts set
  // corners in both modes.
  const int n = OnFill ? set : 8 - set;
  const int r = bit(0) + bit(2) + bit(4) + bit(6);
  // Clear-to-set transitions along left, top, right, bottom (edge neighbours), then the corners
  // that touch no set edge neighbour.
  constexpr int kCycle[5] = {7, 1, 3, 5, 7};
  int c = 0;
  for (int i = 0; i < 4; ++i) c += !bit(kCycle[i]) && bit(kCycle[i + 1]);
  constexpr int kCorner[4][3] = {{0, 7, 1}, {2, 1, 3}, {4, 3, 5}, {6, 5, 7}};
  for (const auto& k : kCorner) c += bit(k[0]) && !bit(k[1]) && !bit(k[2]);
  // More than one group of set neighbours means the pixel lies between separate parts. With only
  // top and bottom set, c is 2, so a pixel inside a vertical line is kept.
  if (c > 1) return false;
  // Code 0x07, an ON pixel resting on a flat edge above it, has n = 5, r = 2, c = 1 and is
  // cleared. Code 0 clears a lone pixel and 0xFF fills a hole.
  return OnFill ? (n > 5 || (n == 5 && r == 2)) : (n == 8 || (n == 5 && r == 2));
}

void PxKFillNoise(TPxBitmap* Bitmap, int32_t Iterations, bool InvertImage) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px1g || Bitmap->IsEmpty() || Iterations == 0) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (InvertImage) InvertBitmapBits(Bitmap);
  // The outermost pixels stay 0 here, so they count as OFF neighbours, and they are never
  // rewritten.
  std::vector<uint8_t> map(static_cast<size_t>(W) * H, 0);
  const auto at = [&](int32_t x, int32_t y) -> uint8_t& { return map[static_cast<size_t>(y) * W + x]; };
  for (int32_t y = 1; y < H - 1; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 1; x < W - 1; ++x) at(x, y) = GetBit(row, x) ? 255 : 0;
  }
  // The decision depends only on the 8-bit code, so all 256 answers are worked out once per mode.
  std::array<bool, 256> onTable{}, offTable{};
  for (int i = 0; i < 256; ++i) {
    onTable[static_cast<size_t>(i)] = PxKFillDecision(static_cast<uint8_t>(i), true);
    offTable[static_cast<size_t>(i)] = PxKFillDecision(static_cast<uint8_t>(i), false);
  }
  uint8_t offMark = 1, onMark = 254;
  struct TRun {
    int32_t a, b;
  };
  std::vector<std::vector<TRun>> runs(static_cast<size_t>(std::max(H, 0)));

  // One pass; the first visits every interior pixel and records the runs of ON pixels.
  const auto pass = [&](bool onFill, bool first) {
    int32_t filled = 0;
    const uint8_t mark = onFill ? onMark : offMark;
    const auto visit = [&](int32_t x, int32_t y) {
      uint8_t& v = at(x, y);
      if (onFill ? v >= onMark : v <= offMark) return;
      uint8_t code = 0;
      for (int i = 0; i < 8; ++i) {
        const uint8_t nv = at(x + kDx[i], y + kDy[i]);
        // A pixel changed in this pass holds exactly the current marker, and these comparisons
        // still read it in its old state. The result therefore does not depend on the scan order.
        if (onFill ? nv > onMark : nv >= offMark) code = static_cast<uint8_t>(code | (1u << i));
      }
      if ((onFill ? onTable : offTable)[code]) {
        v = mark;
        ++filled;
      }
    };
    for (int32_t y = 1; y < H - 1; ++y) {
      auto& rr = runs[static_cast<size_t>(y)];
      if (first) {
        for (int32_t x = 1; x < W - 1; ++x) {
          if (at(x, y) >= onMark) {
            // Gaps of up to three OFF pixels are bridged: ON pixels at 5 and 9 form one run, at 5
            // and 10 two.
            if (!rr.empty() && x - rr.back().b <= 4)
              rr.back().b = x;
            else
              rr.push_back({x, x});
          }
          visit(x, y);
        }
      } else {
        int32_t last = 0;  // columns up to here are visited
        // Later passes visit only the recorded runs and one column on either side, so rows without
        // a run cost nothing.
        for (const TRun& r : rr)
          for (int32_t x = std::max({r.a - 1, 1, last + 1}); x <= std::min(r.b + 1, W - 2); ++x) {
            visit(x, y);
            last = x;
          }
      }
    }
    return filled;
  };

  int32_t before = pass(false, true);  // fills of the pass before the latest
  int32_t latest = before;
  bool onFill = true;
  --onMark;
  int32_t count = 1;
  // before and latest both start as the first pass's count, so two zeros mean two idle passes only
  // once the loop has run.
  bool hadTwo = false;
  // The markers must stay apart; they meet only after hundreds of passes.
  while (count < Iterations && !(hadTwo && before == 0 && latest == 0) && offMark + 1 < onMark) {
    const int32_t f = pass(onFill, false);
    ++count;
    before = latest;
    latest = f;
    hadTwo = true;
    if (onFill)
      ++offMark;
    else
      --onMark;
    if (before > 0) onFill = !onFill;
  }
  for (int32_t y = 1; y < H - 1; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 1; x < W - 1; ++x) {
      const uint8_t v = at(x, y);
      PutBit(row, x, v > offMark);
    }
  }
  Bitmap->UnMapAllRows();
  // The second inversion restores the polarity, so InvertImage only swaps which colour is treated
  // as ON.
  if (InvertImage) InvertBitmapBits(Bitmap);
}

void TPixoProc::RemoveIsolatedPixels(int32_t NoiseColor, int32_t PixelsCount) {
  // Returns before a region operation is started.
  if (PixelsCount == 0) return;
  RunRegionOperation(PxFormatSet({px1g}), PxFormatCaption("RemoveIsolatedPixels %d, %d", NoiseColor, PixelsCount),
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       PxRemoveIsolatedPixels(B, x1, y1, x2, y2, NoiseColor, PixelsCount, OnProgress, this);
                     });
}

void TPixoProc::RemoveNoise(int32_t Iterations, bool InvertImage) {
  if (Iterations == 0) return;
  // The rectangle is unused: the whole bitmap is filtered.
  RunRegionOperation(PxFormatSet({px1g}), "RemoveNoise", [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    PxKFillNoise(B, Iterations, InvertImage);
  });
}
