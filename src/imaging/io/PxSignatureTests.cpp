/*
 * Recognises PNG, JP2 and raw JPEG 2000 codestreams by their first bytes. Each test creates a
 * TPositionKeeper before reading, so every return path restores the stream.
 */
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
    // An exception leaving a destructor would end the program, so a failing seek is swallowed.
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

// A short read counts as failure, so callers never compare bytes that were not filled.
bool ReadExact(TStream& S, int64_t Pos, void* Buffer, int32_t Count) {
  return ReadAt(S, Pos, Buffer, Count) == Count;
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
  // Four bytes suffice, because only those are compared.
  if (Stream.Read(b, 8) < 4) return false;
  return b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

bool JP2TryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t b[12];
  if (!ReadExact(Stream, keep.Start(), b, 12)) return false;
  // The JP2 signature box: length 12, type "jP" with two spaces, then fixed content.
  return BE32(b) == 12 && BE32(b + 4) == 0x6A502020u && BE32(b + 8) == 0x0D0A870Au;
}

bool J2KTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t b[4];
  if (!ReadExact(Stream, keep.Start(), b, 4)) return false;
  // A codestream opens with the SOC marker (FF4F), directly followed by SIZ (FF51).
  return BE16(b) == 0xFF4F && BE16(b + 2) == 0xFF51;
}
