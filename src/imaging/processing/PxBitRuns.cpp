/*
 * Copies bit runs between rows at arbitrary bit offsets and inverts bytes, singly or for a whole
 * picture row by row.
 */
#include "imaging/processing/PxBitRuns.h"

void CopyBitsOneByOne(uint8_t* Dest, const uint8_t* Src, int32_t DestBit, int32_t BitCount, int32_t SrcBit) {
  if (BitCount < 1 || DestBit < 0 || SrcBit < 0) return;
  for (int64_t i = 0; i < BitCount; ++i) {
    // Computed in 64 bits so that offset plus count cannot overflow.
    const int64_t s = SrcBit + i, d = DestBit + i;
    // One-bit mask, which leaves the neighbouring bits of the destination byte as they were.
    const auto m = static_cast<uint8_t>(0x80 >> (d & 7));
    if (Src[s >> 3] & (0x80 >> (s & 7)))
      Dest[d >> 3] |= m;
    else
      Dest[d >> 3] &= static_cast<uint8_t>(~m);
  }
}

void InvertBytes(uint8_t* Buffer, int64_t Length) {
  for (int64_t i = 0; i < Length; ++i) Buffer[i] = static_cast<uint8_t>(~Buffer[i]);
}

void InvertBitmapBits(TPxBitmap* Bitmap) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    InvertBytes(static_cast<uint8_t*>(Bitmap->GetScanLine(y)), Bitmap->Rowlen());
  Bitmap->UnMapAllRows();
}
