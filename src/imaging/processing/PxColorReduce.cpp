/*
 * Rewrites pixel rows: 24-bit pixels are replaced by entries of a quantiser's palette, 1-bit rows
 * are spread to three bytes a pixel through a lookup table, and a rectangle is turned to grey.
 * Quantising builds the quantiser first, because the row mapping reads both it and the palette
 * array it was given. That mapping runs on worker threads when the rows can be addressed together,
 * and otherwise row by row. Unsuitable pictures are left with a silent return, while a failed
 * allocation in the 1-bit expansion throws. Progress goes to the caller's callback together with
 * Sender.
 */
#include "imaging/processing/PxColorReduce.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxParallel.h"

// A Palette passed in must have room for NumColors entries, and both it and the picture must stay
// valid until the call returns.
void QuantizeInPlace(TPxBitmap* Image, int32_t NumColors, TRGB* Palette, const TPxProgressEvent& OnProgress,
                     TObject* Sender) {
  if (Image == nullptr || Image->PixelFormat() != px24RGB || Image->IsEmpty() || NumColors < 1) return;
  // Declared at function level because the quantiser and the row mapping use its data until the
  // end.
  std::vector<TRGB> own;
  if (Palette == nullptr) {
    own.assign(static_cast<size_t>(NumColors), TRGB{});
    Palette = own.data();
  }
  const TPxQuantizer q(Image, Palette, NumColors);
  const int32_t w = Image->Width(), h = Image->Height();
  // The added half keeps the last report below 100: for 200 rows it is 99.
  const double per = 100.0 / (h + 0.5);
  // Where the index depends on the colour's cell alone, each cell is looked up once.
  std::vector<int32_t> byCell;
  // A cell is the top five bits of each channel, which makes 32 * 32 * 32 = 32768 of them.
  if (q.IndexByCell()) {
    byCell.resize(32768);
    for (int32_t c = 0; c < 32768; ++c)
      byCell[static_cast<size_t>(c)] =
          q.GetRGBIndex(TRGB{static_cast<uint8_t>((c & 31) << 3), static_cast<uint8_t>(((c >> 5) & 31) << 3),
                             static_cast<uint8_t>((c >> 10) << 3)});
  }
  // Workers run this at the same time on different rows. It writes only to the row it gets and
  // reads the shared table, quantiser and palette, which must not change meanwhile.
  auto mapRow = [&](uint8_t* row) {
    auto* p = reinterpret_cast<TRGB*>(row);
    for (int32_t x = 0; x < w; ++x) {
      // The index must match the order used to fill the table: red on top, then green, then blue.
      // For r = 200, g = 100, b = 50 it is 25 * 1024 + 12 * 32 + 6 = 25990.
      const int32_t i = byCell.empty() ? q.GetRGBIndex(p[x])
                                       : byCell[(size_t{p[x].r} >> 3 << 10) | (size_t{p[x].g} >> 3 << 5) | (p[x].b >> 3)];
      // An index outside the palette leaves the pixel as it was.
      if (i >= 0 && i < NumColors) p[x] = Palette[i];
    }
  };
  if (!PxRowsAddressable(Image)) {
    for (int32_t y = 0; y < h; ++y) {
      mapRow(static_cast<uint8_t*>(Image->GetScanLine(y)));
      if (OnProgress) OnProgress(Sender, static_cast<int32_t>((y + 1) * per));
    }
    Image->UnMapAllRows();
    return;
  }
  // The row pointers are gathered before the workers start, so no worker calls GetScanLine.
  const std::vector<uint8_t*> rows = PxRowPointers(Image);
  // Relaxed order is enough, as the counter only feeds progress and no pixel data depends on it.
  std::atomic<int32_t> done{0};
  int32_t reported = -1;
  PxParallelRows(
      h, PxWorkersFor(int64_t{w} * h, 1 << 18),
      [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
          mapRow(rows[static_cast<size_t>(y)]);
          done.fetch_add(1, std::memory_order_relaxed);
        }
      },
      [&] {
        // Workers only count rows; the callback is called from here, and only when the count has
        // moved since the last report.
        const int32_t n = done.load(std::memory_order_relaxed);
        if (OnProgress && n > 0 && n != reported) {
          reported = n;
          OnProgress(Sender, static_cast<int32_t>(n * per));
        }
      });
}

// A table entry holds eight finished pixels, 24 bytes. A Count of 13 copies one whole entry and
// then 15 bytes of the next, so nothing is written past Count pixels.
void Expand1BitRowTo24(const uint8_t* Bits, uint8_t* Pixels, int32_t Count) {
  const int32_t whole = Count / 8, rest = Count % 8;
  for (int32_t i = 0; i < whole; ++i, Pixels += 24)
    std::memcpy(Pixels, Px1BitExpansionTable[Bits[i]].data(), 24);
  // Bits[whole] is read only when pixels remain; for a multiple of 8 it would lie past the row.
  if (rest > 0) std::memcpy(Pixels, Px1BitExpansionTable[Bits[whole]].data(), static_cast<size_t>(rest) * 3);
}

// Dest must be another picture than Source, whose rows are read after Dest has been allocated
// anew.
void Expand1BitTo24(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Source == nullptr || Dest == nullptr || Source->PixelFormat() != px1g || Source->IsEmpty()) return;
  const int32_t w = Source->Width(), h = Source->Height();
  if (!Dest->Allocate(w, h, px24RGB)) throw EOutOfMemory("Not enough memory to expand the picture");
  std::vector<uint8_t> bits(static_cast<size_t>(Source->Rowlen()));
  const size_t used = static_cast<size_t>(w) * 3, len = static_cast<size_t>(Dest->Rowlen());
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(bits.data(), Source->GetScanLine(y), bits.size());
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
    Expand1BitRowTo24(bits.data(), d, w);
    // Clears the padding behind the last pixel, so that it holds no leftover memory.
    std::memset(d + used, 0, len - used);
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>((y + 1) * 100 / (h + 0.5)));
  }
  Dest->UnMapAllRows();
}

void GrayscaleRect(TPxBitmap* Image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Image == nullptr || Image->PixelFormat() != px24RGB) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Image->Width());
  y2 = std::min(y2, Image->Height());
  if (x1 >= x2 || y1 >= y2) return;
  // Taken once, so the whole rectangle is weighted alike.
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  const double per = 100.0 / (y2 - y1 - 1 + 0.5);
  for (int32_t y = y1; y < y2; ++y) {
    auto* p = static_cast<uint8_t*>(Image->GetScanLine(y)) + int64_t{x1} * 3;
    // Bytes lie as blue, green, red, hence the reversed arguments. The grey is worked out before
    // the first of the three bytes is overwritten.
    for (int32_t x = x1; x < x2; ++x, p += 3) p[0] = p[1] = p[2] = ClampByte(wt.Grey(p[2], p[1], p[0]));
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>((y - y1 + 1) * per));
  }
  Image->UnMapAllRows();
}
