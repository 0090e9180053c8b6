#include "imaging/io/PxSignatureTests.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/PxSettings.h"

namespace {

// Puts the stream back where the test found it, whatever happens in between.
class TPositionKeeper {
public:
  explicit TPositionKeeper(TStream& S) : fStream(S), fPos(S.Position()) {}
  ~TPositionKeeper() {
    try {
      fStream.Seek(fPos, soBeginning);
    } catch (...) {
    }
  }
  int64_t Start() const { return fPos; }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
  TStream& fStream;
  int64_t fPos;
};

// Reads up to Count bytes at absolute position Pos; returns how many arrived.
int32_t ReadAt(TStream& S, int64_t Pos, void* Buffer, int32_t Count) {
  if (Pos < 0) return 0;
  if (S.Seek(Pos, soBeginning) != Pos) return 0;
  return S.Read(Buffer, Count);
}

bool ReadExact(TStream& S, int64_t Pos, void* Buffer, int32_t Count) {
  return ReadAt(S, Pos, Buffer, Count) == Count;
}

uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t BE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) |
         static_cast<uint32_t>(p[3]);
}

}  // namespace

bool PNGTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t b[8];
  if (Stream.Read(b, 8) < 4) return false;
  return b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

bool DICOMTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t b[4];
  if (!ReadExact(Stream, keep.Start() + 128, b, 4)) return false;
  return std::memcmp(b, "DICM", 4) == 0;
}

bool DCXTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  const int64_t start = keep.Start();
  const int64_t avail = Stream.Size() - start;
  uint8_t b[4];
  if (!ReadExact(Stream, start, b, 4) || LE32(b) != 0x3ADE68B1u) return false;
  for (int32_t i = 0; i < 1024; ++i) {
    if (!ReadExact(Stream, start + 4 + 4 * static_cast<int64_t>(i), b, 4)) return false;
    const uint32_t offset = LE32(b);
    if (offset == 0) return true;
    if (static_cast<int64_t>(offset) >= avail) return false;
  }
  return true;
}

bool PSDTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t h[26];
  if (!ReadExact(Stream, keep.Start(), h, 26)) return false;
  if (std::memcmp(h, "8BPS", 4) != 0 || BE16(h + 4) != 1) return false;
  const uint16_t channels = BE16(h + 12), depth = BE16(h + 22), mode = BE16(h + 24);
  return channels >= 1 && channels <= 24 && depth >= 1 && depth <= 16 && mode < 10;
}

bool JP2TryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t b[12];
  if (!ReadExact(Stream, keep.Start(), b, 12)) return false;
  return BE32(b) == 12 && BE32(b + 4) == 0x6A502020u && BE32(b + 8) == 0x0D0A870Au;
}

bool J2KTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t b[4];
  if (!ReadExact(Stream, keep.Start(), b, 4)) return false;
  return BE16(b) == 0xFF4F && BE16(b + 2) == 0xFF51;
}
