// Recolouring a flood-filled region, and matching channel histograms between pictures.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "imaging/core/PxMask.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxChannels.h"
#include "imaging/processing/PxFloodFill.h"

namespace {
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// The region connected to the seed, as a mask of the picture's size, and its row and column
// bounds; false when it is empty (a seed outside the picture).
bool SeedRegion(TPxBitmap* B, int32_t x, int32_t y, int32_t Tolerance, TPxMask& Mask, int32_t& x1, int32_t& y1,
                int32_t& x2, int32_t& y2) {
  const int32_t W = B->Width(), H = B->Height();
  // Tested before the mask is allocated; the bounds are left unset on this path, so callers must
  // check the result first.
  if (x < 0 || y < 0 || x >= W || y >= H) return false;
  Mask.AllocateBits(W, H, 8);
  Mask.Fill(0);
  FloodFillToMask(B, x, y, 255, &Mask, Tolerance, false);
  // Inverted bounds, so the first marked pixel sets all four; x2 stays -1 if nothing was marked.
  x1 = W, y1 = H, x2 = -1, y2 = -1;
  for (int32_t r = 0; r < H; ++r) {
    const uint8_t* m = Mask.GetScanLine(r);
    for (int32_t c = 0; c < W; ++c)
      if (m[c]) {
        x1 = std::min(x1, c), x2 = std::max(x2, c);
        y1 = std::min(y1, r), y2 = std::max(y2, r);
      }
  }
  return x2 >= 0;
}

// Calls paint(row, column) for each pixel of the region. The mask is finished before the first
// call, so painting into the same picture cannot change which pixels belong to the region.
template <typename Paint>
void PaintRegion(TPixoProc* Sender, const TPxProgressEvent& OnProgress, TPxBitmap* B, int32_t x, int32_t y,
                 int32_t Tolerance, Paint paint) {
  TPxMask mask;
  int32_t x1, y1, x2, y2;
  if (!SeedRegion(B, x, y, Tolerance, mask, x1, y1, x2, y2)) return;
  const int32_t rows = y2 - y1 + 1;
  for (int32_t r = y1; r <= y2; ++r) {
    const uint8_t* m = mask.GetScanLine(r);
    for (int32_t c = x1; c <= x2; ++c)
      if (m[c]) paint(r, c);
    // The percentage runs over the region's rows, not the picture's: with 10 rows it goes from 0
    // to 90.
    if (OnProgress) OnProgress(Sender, (r - y1) * 100 / rows);
  }
}
}  // namespace

// The region comes from the seed and the tolerance alone; the bounds and mask handed to the
// callback are not used.
void TPixoProc::CastColor(int32_t x, int32_t y, TRGB newColor, int32_t tolerance) {
  RunRegionOperation(k24, "CastColor", [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    PaintRegion(this, OnProgress, B, x, y, tolerance,
                [&](int32_t r, int32_t c) { static_cast<TRGB*>(B->GetScanLine(r))[c] = newColor; });
    B->UnMapAllRows();
  });
}

void TPixoProc::CastAlpha(int32_t x, int32_t y, int32_t newAlpha, int32_t tolerance) {
  RunRegionOperation(k24, PxFormatCaption("CastAlpha %d, %d, %d, %d", x, y, newAlpha, tolerance),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       // Tested before the alpha channel is requested, so a seed outside the
                       // picture leaves it untouched.
                       if (x < 0 || y < 0 || x >= B->Width() || y >= B->Height()) return;
                       TPxBitmap* a = B->AlphaChannel();
                       // Only the low byte counts: 256 becomes 0 and -1 becomes 255.
                       const auto v = static_cast<uint8_t>(newAlpha & 0xFF);
                       // The fill compares colours in the picture, while the painting writes to
                       // the alpha channel at the same coordinates.
                       PaintRegion(this, OnProgress, B, x, y, tolerance,
                                   [&](int32_t r, int32_t c) { static_cast<uint8_t*>(a->GetScanLine(r))[c] = v; });
                       a->SyncFull();
                       B->UnMapAllRows();
                     });
}

// Rewrites Target in place so that each channel's distribution approaches that of Reference, which
// is only read. Other pixel formats, null pointers and empty pictures return without a change.
void MatchChannelHistograms(TPxBitmap* Reference, TPxBitmap* Target) {
  if (!Reference || !Target || Reference->PixelFormat() != px24RGB) return;
  if (Reference->Width() <= 0 || Reference->Height() <= 0 || Target->Width() <= 0 || Target->Height() <= 0) return;
  const TPxPixelFormat tf = Target->PixelFormat();
  if (tf != px24RGB && tf != px48RGB) return;
  const bool wide = tf == px48RGB;

  // Indexed by byte position in the pixel, so 0 is blue, 1 green and 2 red.
  std::array<std::array<uint64_t, 256>, 3> refHist{};
  const int32_t RW = Reference->Width(), RH = Reference->Height();
  for (int32_t y = 0; y < RH; ++y) {
    const auto* p = static_cast<const uint8_t*>(Reference->GetScanLine(y));
    for (int32_t x = 0; x < RW; ++x)
      for (int c = 0; c < 3; ++c) ++refHist[static_cast<size_t>(c)][p[3 * x + c]];
  }
  const double n = static_cast<double>(RW) * RH;
  const int32_t W = Target->Width(), H = Target->Height();
  const double tn = static_cast<double>(W) * H;
  for (int k = 0; k < 3; ++k) {
    // Byte k of a 24-bit pixel is blue, green, red; a 48-bit pixel holds red, green, blue words.
    const int idx = wide ? 2 - k : k;
    // Words of a 48-bit target are counted by their high byte, so both depths share 256 levels.
    std::array<uint64_t, 256> h{};
    for (int32_t y = 0; y < H; ++y) {
      void* row = Target->GetScanLine(y);
      for (int32_t x = 0; x < W; ++x)
        ++h[wide ? static_cast<uint16_t*>(row)[3 * x + idx] >> 8 : static_cast<uint8_t*>(row)[3 * x + idx]];
    }
    std::array<double, 256> map{}, ref{};
    std::array<int32_t, 256> inv{};
    uint64_t cum = 0, rcum = 0;
    for (int i = 0; i < 256; ++i) {
      cum += h[static_cast<size_t>(i)];
      // Cumulative share scaled to 0..255: 600 of 1000 pixels at or below a level give 153.
      // Multiplying before dividing keeps the last entry at 255, so the truncated value is a valid
      // index into inv.
      map[static_cast<size_t>(i)] = static_cast<double>(cum) * 255 / tn;
      rcum += refHist[static_cast<size_t>(k)][static_cast<size_t>(i)];
      // May round slightly off 255 at the end, which does no harm because it is only used for
      // distances.
      ref[static_cast<size_t>(i)] = 255 / n * static_cast<double>(rcum);
    }
    // Inverts the reference curve by taking, for each i, the level whose cumulative value is
    // nearest. If half the reference is 0 and half 255, ref is 127.5 up to level 254 and 255 at
    // the end, so 191 maps to 0 and 192 to 255.
    for (int i = 0; i < 256; ++i) {
      int32_t best = 0;
      double bestD = std::abs(i - ref[0]);
      for (int j = 1; j < 256; ++j) {
        const double d = std::abs(i - ref[static_cast<size_t>(j)]);
        // Strictly less, so the lowest of equally near levels wins; levels the reference does not
        // contain add a flat stretch and are passed over this way.
        if (d < bestD) bestD = d, best = j;
      }
      inv[static_cast<size_t>(i)] = best;
    }
    // Runs after the channel's histogram is complete, since it overwrites the values that were
    // counted.
    for (int32_t y = 0; y < H; ++y) {
      void* row = Target->GetScanLine(y);
      for (int32_t x = 0; x < W; ++x) {
        if (wide) {
          uint16_t& v = static_cast<uint16_t*>(row)[3 * x + idx];
          const auto e = static_cast<int32_t>(std::trunc(map[static_cast<size_t>(v >> 8)]));
          // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535.
          // The low byte of the old value has no influence.
          v = static_cast<uint16_t>(inv[static_cast<size_t>(e)] * 257);
        } else {
          uint8_t& v = static_cast<uint8_t*>(row)[3 * x + idx];
          const auto e = static_cast<int32_t>(std::trunc(map[v]));
          v = static_cast<uint8_t>(inv[static_cast<size_t>(e)]);
        }
      }
    }
  }
  Target->UnMapAllRows();
}
