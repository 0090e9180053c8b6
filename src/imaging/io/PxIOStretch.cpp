/*
 * Copies a picture, and its alpha when present, to another size by repeating or dropping whole
 * pixels. The public calls check the arguments and prepare Dest, then one row routine serves
 * picture and alpha alike.
 */
#include "imaging/io/PxIOStretch.h"

#include <cstring>
#include <vector>

#include "imaging/core/PxBitmap.h"

namespace {

void StretchRows(TPxBitmap* Source, TPxBitmap* Dest, int32_t W, int32_t H) {
  const int32_t sw = Source->Width(), sh = Source->Height();
  const int32_t bits = Source->BitCount();
  std::vector<int32_t> xmap(static_cast<size_t>(W));
  // Rounding down keeps the column below sw, since x stays below W: 3 columns to 6 give 0, 0, 1,
  // 1, 2, 2, and 6 to 3 give 0, 2, 4. The product is 64-bit so that it cannot overflow.
  for (int32_t x = 0; x < W; ++x) xmap[static_cast<size_t>(x)] = static_cast<int32_t>(int64_t(x) * sw / W);
  const int32_t bpp = bits / 8;
  std::vector<uint8_t> src(static_cast<size_t>(Source->Rowlen()));
  for (int32_t y = 0; y < H; ++y) {
    const int32_t sy = static_cast<int32_t>(int64_t(y) * sh / H);
    // Rows of a picture kept in a file stay valid only until the next row is asked for.
    std::memcpy(src.data(), Source->GetScanLine(sy), src.size());
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
    if (bits == 1) {
      // Bits are only set below, not cleared, so the row must start as zeros.
      std::memset(d, 0, static_cast<size_t>(Dest->Rowlen()));
      for (int32_t x = 0; x < W; ++x) {
        const int32_t sx = xmap[static_cast<size_t>(x)];
        // The leftmost pixel is the highest bit: column 10 is byte 1, mask 0x20.
        if (src[static_cast<size_t>(sx >> 3)] & (0x80 >> (sx & 7))) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    } else {
      for (int32_t x = 0; x < W; ++x)
        std::memcpy(d + int64_t(x) * bpp, src.data() + int64_t(xmap[static_cast<size_t>(x)]) * bpp,
                    static_cast<size_t>(bpp));
    }
  }
}

}  // namespace

void PxStretchNearest(TPxBitmap* Source, TPxBitmap* Dest, int32_t NewWidth, int32_t NewHeight) {
  // Source and Dest must differ because Dest is freed before Source is read.
  if (!Source || !Dest || Source == Dest || Source->IsEmpty() || NewWidth < 1 || NewHeight < 1) return;
  Dest->FreeImage(true);
  if (!Dest->Allocate(NewWidth, NewHeight, Source->PixelFormat())) return;
  Source->CopyPaletteTo(Dest);
  StretchRows(Source, Dest, NewWidth, NewHeight);
  if (TPxBitmap* a = Source->AlphaChannelOpt()) StretchRows(a, Dest->AlphaChannel(), NewWidth, NewHeight);
}

void PxResampleInto(TPxBitmap* Source, TPxBitmap* Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter) {
  PxStretchNearest(Source, Dest, NewWidth, NewHeight);
}
