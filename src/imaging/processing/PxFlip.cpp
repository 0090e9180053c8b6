// Mirroring in place, every pixel format; 1-bit rows are mirrored bit-exactly over the picture's
// width, whatever the padding holds.

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/PxLists.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxParallel.h"
#include "imaging/processing/PxResample.h"

namespace {
// Reverses one row in place. tmp is scratch space for 1-bit rows, passed in so that a caller can
// reuse its memory from row to row.
void MirrorRow(uint8_t* row, int32_t w, int32_t bits, std::vector<uint8_t>& tmp) {
  if (bits == 1) {
    const int32_t n = (w + 7) / 8;
    tmp.resize(static_cast<size_t>(n));
    // Reversing the byte order and then the bits in each byte mirrors the whole row, padding
    // included. With w = 10 the 6 padding bits come first, so the copy starts at bit 6; with w =
    // 16 it starts at bit 0.
    for (int32_t i = 0; i < n; ++i) {
      uint8_t b = row[n - 1 - i];
      PxReverseByteBits(b);
      tmp[static_cast<size_t>(i)] = b;
    }
    // The first pixel sits 8 - (w mod 8) bits into the reversed bytes.
    CopyBitRun(row, tmp.data(), 0, n, w, (8 - w % 8) % 8);
    return;
  }
  const size_t bpp = static_cast<size_t>(bits / 8);
  uint8_t px[8];
  // The ends move inwards and stop when they meet, so the middle pixel of an odd width stays put.
  for (int32_t a = 0, b = w - 1; a < b; ++a, --b) {
    std::memcpy(px, row + bpp * a, bpp);
    std::memcpy(row + bpp * a, row + bpp * b, bpp);
    std::memcpy(row + bpp * b, px, bpp);
  }
}

// Flips one bitmap without touching its alpha channel; callers that want both flip the channel
// separately.
void FlipOne(TPxBitmap* Bitmap, TFlipDir Dir) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height(), bits = Bitmap->BitCount();
  const size_t len = static_cast<size_t>(Bitmap->Rowlen());
  if (PxRowsAddressable(Bitmap)) {
    const std::vector<uint8_t*> rows = PxRowPointers(Bitmap);
    if (Dir == fdVertical) {
      // A worker owns row y and its partner h - 1 - y, so no two workers share a row. With h = 5
      // the pairs are 0-4 and 1-3, and row 2 stays.
      PxParallelRows(h / 2, PxWorkersFor(int64_t{h / 2} * static_cast<int64_t>(len), 1 << 22), [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y)
          std::swap_ranges(rows[static_cast<size_t>(y)], rows[static_cast<size_t>(y)] + len, rows[static_cast<size_t>(h - 1 - y)]);
      });
    } else {
      PxParallelRows(h, PxWorkersFor(int64_t{h} * static_cast<int64_t>(len), 1 << 22), [&](int32_t first, int32_t last) {
        // The scratch buffer belongs to one worker, because MirrorRow overwrites it.
        std::vector<uint8_t> tmp;
        for (int32_t y = first; y < last; ++y) MirrorRow(rows[static_cast<size_t>(y)], w, bits, tmp);
      });
    }
    return;
  }
  // One row window at a time: rows pass through buffers.
  std::vector<uint8_t> a(len), b(len), tmp;
  if (Dir == fdVertical) {
    for (int32_t y = 0; y < h / 2; ++y) {
      // Both rows are copied out before either is written, and GetScanLine is called again for the
      // writes, as an earlier row pointer may not outlive the next call.
      std::memcpy(a.data(), Bitmap->GetScanLine(y), len);
      std::memcpy(b.data(), Bitmap->GetScanLine(h - 1 - y), len);
      std::memcpy(Bitmap->GetScanLine(y), b.data(), len);
      std::memcpy(Bitmap->GetScanLine(h - 1 - y), a.data(), len);
    }
  } else {
    for (int32_t y = 0; y < h; ++y) MirrorRow(static_cast<uint8_t*>(Bitmap->GetScanLine(y)), w, bits, tmp);
  }
  Bitmap->UnMapAllRows();
}
}  // namespace

void PxFlipImage(TPxBitmap* Bitmap, TFlipDir dir) { FlipOne(Bitmap, dir); }

namespace {
// Rows y and h - 1 - y trade places, each reversed on the way: one pass over the picture.
void HalfTurnOne(TPxBitmap* Bitmap) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height(), bits = Bitmap->BitCount();
  // Pixels of 1 bit cannot be exchanged as whole bytes, so these bitmaps take two flips, which
  // together make the same half turn.
  if (!PxRowsAddressable(Bitmap) || bits == 1) {
    FlipOne(Bitmap, fdVertical);
    FlipOne(Bitmap, fdHorizontal);
    return;
  }
  const size_t bpp = static_cast<size_t>(bits / 8);
  const std::vector<uint8_t*> rows = PxRowPointers(Bitmap);
  // Rounding up includes the middle row of an odd height: h = 5 gives 3 pairs, the last being row
  // 2 with itself.
  const int32_t pairs = (h + 1) / 2;
  PxParallelRows(pairs, PxWorkersFor(int64_t{pairs} * Bitmap->Rowlen(), 1 << 22), [&](int32_t first, int32_t last) {
    std::vector<uint8_t> tmp;
    uint8_t px[8];
    for (int32_t y = first; y < last; ++y) {
      uint8_t* a = rows[static_cast<size_t>(y)];
      uint8_t* b = rows[static_cast<size_t>(h - 1 - y)];
      // The exchange below runs over the full width, so on a single row it would swap each pair
      // twice and change nothing.
      if (a == b) {
        MirrorRow(a, w, bits, tmp);
        continue;
      }
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = a + bpp * static_cast<size_t>(x);
        uint8_t* q = b + bpp * static_cast<size_t>(w - 1 - x);
        std::memcpy(px, p, bpp);
        std::memcpy(p, q, bpp);
        std::memcpy(q, px, bpp);
      }
    }
  });
}
}  // namespace

void PxHalfTurnInPlace(TPxBitmap* Bitmap) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  HalfTurnOne(Bitmap);
  if (TPxBitmap* a = Bitmap->AlphaChannelOpt()) HalfTurnOne(a);
}

void FlipPxBitmap(TPxBitmap* Bitmap, TFlipDir dir) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  FlipOne(Bitmap, dir);
  if (TPxBitmap* a = Bitmap->AlphaChannelOpt()) FlipOne(a, dir);
}

// Dest receives the turned copy and Source is left as it was; the same bitmap for both is ignored.
void PxHalfTurn(TPxBitmap* Source, TPxBitmap* Dest) {
  if (Source == nullptr || Dest == nullptr || Source == Dest) return;
  Dest->AssignImage(Source);
  FlipOne(Dest, fdVertical);
  FlipOne(Dest, fdHorizontal);
}
