#include "imaging/io/PxPNGLimits.h"

#include <algorithm>

#include "imaging/codecs/CodecCommon.h"

void PxPNGSetReadLimits(png_structp Png) {
  png_set_chunk_malloc_max(Png, kPxPNGChunkMallocMax);
  png_set_chunk_cache_max(Png, 1000);
  png_set_user_limits(Png, 1u << 24, 1u << 24);
}

bool PxPNGChunksFitStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  const int64_t size = Stream.Size();
  int64_t pos = start;
  bool ok = true;
  // A picture of many image data chunks is walked only so far; the chunks after them are few.
  for (int32_t n = 0; n < (1 << 20) && pos + 8 <= size; ++n) {
    uint8_t h[8];
    Stream.SetPosition(pos);
    if (Stream.Read(h, 8) != 8) break;
    const uint32_t len = PxGetBE32(h);
    if (len > 0x7FFFFFFFu) {
      ok = false;
      break;
    }
    const bool idat = h[4] == 'I' && h[5] == 'D' && h[6] == 'A' && h[7] == 'T';
    if (pos + 12 + static_cast<int64_t>(len) > size) {
      ok = idat;  // a cut image data chunk still gives the rows before the cut
      break;
    }
    if (h[4] == 'I' && h[5] == 'E' && h[6] == 'N' && h[7] == 'D') break;
    pos += 12 + static_cast<int64_t>(len);
  }
  Stream.SetPosition(start);
  return ok;
}

bool PxPNGSizeAllowed(int64_t Width, int64_t Height, int32_t OutBits, int32_t RawBits, int64_t DataBytes) {
  // Deflate expands at most about 1032 times; the decoded layout may hold more bits than the file's.
  const int64_t widen = (OutBits + std::max(RawBits, 1) - 1) / std::max(RawBits, 1);
  return PxCodecSizeAllowed(Width, Height, OutBits, DataBytes, 2100 * std::max<int64_t>(widen, 1));
}
