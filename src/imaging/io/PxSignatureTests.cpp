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

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t BE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) |
         static_cast<uint32_t>(p[3]);
}

// ---------------------------------------------------------------- icons and cursors

bool IconDirectoryTest(TStream& S, uint16_t Type) {
  TPositionKeeper keep(S);
  const int64_t start = keep.Start();
  if (S.Size() - start < 23) return false;
  uint8_t h[6];
  if (!ReadExact(S, start, h, 6)) return false;
  const uint16_t count = LE16(h + 4);
  if (LE16(h) != 0 || LE16(h + 2) != Type || count == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[16];
    if (!ReadExact(S, start + 6 + 16 * static_cast<int64_t>(i), e, 16)) return false;
    const uint32_t bytes = LE32(e + 8);
    const uint32_t offset = LE32(e + 12);
    if (e[3] != 0 || bytes == 0 || offset < 6 + 16 * (i + 1)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- PBM, PGM, PPM tokens

class TTokenReader {
public:
  explicit TTokenReader(TStream& S) : fStream(S) {}

  // The next token: "#" and the trimmed comment, a run of letters and digits, or empty at the end.
  std::string Next() {
    int c;
    do {
      c = Get();
      if (c < 0) return std::string();
    } while (!std::isalnum(c) && c != '#');
    std::string t;
    if (c == '#') {
      while ((c = Get()) >= 0 && c != '\n' && c != '\r') t += static_cast<char>(c);
      size_t a = 0, b = t.size();
      while (a < b && static_cast<unsigned char>(t[a]) <= ' ') ++a;
      while (b > a && static_cast<unsigned char>(t[b - 1]) <= ' ') --b;
      return "#" + t.substr(a, b - a);
    }
    t += static_cast<char>(c);
    while ((c = Get()) >= 0 && std::isalnum(c)) t += static_cast<char>(c);
    return t;
  }

private:
  int Get() {
    if (fPos == fLen) {
      fLen = fStream.Read(fBuf, sizeof(fBuf));
      fPos = 0;
      if (fLen <= 0) {
        fLen = 0;
        return -1;
      }
    }
    return fBuf[fPos++];
  }
  TStream& fStream;
  uint8_t fBuf[1024];
  int32_t fPos = 0;
  int32_t fLen = 0;
};

int32_t TokenToInt(const std::string& t) {
  if (t.empty() || t.size() > 9) return -1;
  int32_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return -1;
    v = v * 10 + (ch - '0');
  }
  return v;
}

}  // namespace

bool PNGTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t b[8];
  if (Stream.Read(b, 8) < 4) return false;
  return b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

bool ICOTryStream(TStream& Stream) { return IconDirectoryTest(Stream, 1); }

bool CURTryStream(TStream& Stream) { return IconDirectoryTest(Stream, 2); }

bool TGATryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t h[18];
  if (!ReadExact(Stream, keep.Start(), h, 18)) return false;
  const uint8_t mapType = h[1], imageType = h[2], depth = h[16];
  const bool typeOk = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 ||
                      imageType == 11;
  const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return typeOk && depthOk && mapType <= 1 && LE16(h + 12) != 0 && LE16(h + 14) != 0;
}

bool PXMTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  TTokenReader r(Stream);
  int32_t tokens = 0;
  auto next = [&](std::string& t) {
    while (tokens < 501) {
      t = r.Next();
      ++tokens;
      if (t.empty() || t[0] != '#') return true;
    }
    return false;
  };
  std::string magic;
  if (!next(magic)) return false;
  if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') return false;
  std::string t;
  int32_t width = 0;
  do {
    if (!next(t)) return false;
    width = TokenToInt(t);
  } while (width == 0);
  if (!next(t)) return false;
  const int32_t height = TokenToInt(t);
  if (magic[1] != '1' && magic[1] != '4') next(t);  // the maximum value; not judged
  return width > 0 && height > 0;
}

bool WMFTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t b[20];
  if (!ReadExact(Stream, keep.Start(), b, 20)) return false;
  const int64_t at = keep.Start() + (LE32(b) == 0x9AC6CDD7u ? 22 : 0);
  uint8_t h[18];
  if (!ReadExact(Stream, at, h, 18)) return false;
  return LE16(h) == 1 && LE16(h + 2) == 9 && LE16(h + 16) == 0;
}

bool EMFTryStream(TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t b[108];
  if (!ReadExact(Stream, keep.Start(), b, 108)) return false;
  return LE32(b) == 1 && LE32(b + 40) == 0x464D4520u;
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
