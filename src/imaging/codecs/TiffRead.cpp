#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/TiffInternal.h"
#include "imaging/io/PxScanlineConvert.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxUtils.h"

namespace {

// No real file has more pages; a chain that claims more is cut here.
constexpr int32_t kMaxPages = 65536;
constexpr uint32_t kMaxString = 0xFFFFF;


int64_t StreamSize(const TTIFFEnv& Env) { return Env.Stream ? Env.Stream->Size() : 0; }

// Reads Count bytes at StreamBase + Offset; false (nothing read) when they are not all there.
bool ReadAt(const TTIFFEnv& Env, int64_t Offset, void* Buffer, int64_t Count) {
  if (!Env.Stream || Offset < 0 || Count < 0) return false;
  const int64_t pos = Env.StreamBase + Offset;
  if (pos < 0 || pos + Count > StreamSize(Env)) return false;
  if (Count == 0) return true;
  Env.Stream->SetPosition(pos);
  return Env.Stream->Read(Buffer, static_cast<int32_t>(Count)) == Count;
}

const TTIFFTAG* Find(const TTIFFEnv& Env, int32_t Tag) {
  const int32_t i = TIFFFindTag(Tag, Env);
  return i < 0 ? nullptr : &Env.IFD[static_cast<size_t>(i)];
}

// The four value bytes of an entry in file order.
void EntryBytes(const TTIFFEnv& Env, const TTIFFTAG& T, uint8_t* B) {
  if (Env.Intel) {
    PxPutLE32(B, T.DataPos);
  } else {
    B[0] = static_cast<uint8_t>(T.DataPos >> 24);
    B[1] = static_cast<uint8_t>(T.DataPos >> 16);
    B[2] = static_cast<uint8_t>(T.DataPos >> 8);
    B[3] = static_cast<uint8_t>(T.DataPos);
  }
}

uint64_t ValueBytes(const TTIFFTAG& T) { return static_cast<uint64_t>(T.DataNum) * static_cast<uint64_t>(TIFFTypeSize(T.DataType)); }

uint32_t Get16(const TTIFFEnv& Env, const uint8_t* P) { return Env.Intel ? PxGetLE16(P) : PxGetBE16(P); }
uint32_t Get32(const TTIFFEnv& Env, const uint8_t* P) { return Env.Intel ? PxGetLE32(P) : PxGetBE32(P); }

// Element Index of a SHORT, LONG or BYTE-sized value; false when it is not there.
bool Element(const TTIFFEnv& Env, const TTIFFTAG& T, uint32_t Index, uint32_t& Value) {
  const int32_t size = TIFFTypeSize(T.DataType);
  if (Index >= T.DataNum || size == 0 || size > 4) return false;
  uint8_t b[4];
  if (ValueBytes(T) <= 4) {
    uint8_t e[4];
    EntryBytes(Env, T, e);
    std::memcpy(b, e + Index * size, static_cast<size_t>(size));
  } else if (!ReadAt(Env, static_cast<int64_t>(T.DataPos) + static_cast<int64_t>(Index) * size, b, size)) {
    return false;
  }
  Value = size == 1 ? b[0] : size == 2 ? Get16(Env, b) : Get32(Env, b);
  return true;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUTF8(const std::string& S) {
  const auto* p = reinterpret_cast<const unsigned char*>(S.data());
  const size_t n = S.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// EXIF texts are ASCII by the standard; phones and current cameras write UTF-8 there, older
// software its 8-bit code page. Well-formed UTF-8 is taken as such (as exiftool does), anything
// else as Windows-1252.
std::string CutText(std::string S, bool CutAtNul) {
  if (CutAtNul) {
    const size_t z = S.find('\0');
    if (z != std::string::npos) S.resize(z);
  }
  if (IsUTF8(S)) return S;
  return PxAnsiToUTF8(S);
}

// Past this size a value is no EXIF field but a block of data; it is not carried over. A directory
// keeps at most kMaxCarriedDir bytes, however many entries point at the same large block.
constexpr uint64_t kMaxCarried = 1u << 20;
// The largest side of an EXIF block's thumbnail that is read as one.
constexpr int32_t kMaxEXIFBlockThumb = 1024;
constexpr uint64_t kMaxCarriedDir = 4u << 20;

// Tags whose value is a block of bytes whatever type it is given: IPTC (also AFCP's copy),
// Photoshop resources, XMP, an ICC profile.
bool BlockOfBytes(uint16_t Tag) { return Tag == 33723 || Tag == 34152 || Tag == 34377 || Tag == 700 || Tag == 34675; }

// Whether an entry's value lies outside the file. Such a value ends its directory: the entries from
// there on are taken as damaged, as exiftool and Pillow read it (kept, they would come back as
// fields nobody saw in the file).
bool ValueOutside(const TTIFFEnv& E, const TTIFFTAG& T) {
  const uint64_t stated = static_cast<uint64_t>(T.DataNum) * static_cast<uint64_t>(std::max<int32_t>(TIFFTypeSize(T.DataType), 0));
  return stated > 4 && E.StreamBase + static_cast<int64_t>(T.DataPos) + static_cast<int64_t>(std::min<uint64_t>(stated, 1ull << 40)) >
                           StreamSize(E);
}

// A metadata directory read only up to its first value outside the file.
void CutAtValueOutside(TTIFFEnv& E) {
  const auto at = std::find_if(E.IFD.begin(), E.IFD.end(), [&E](const TTIFFTAG& T) { return ValueOutside(E, T); });
  E.IFD.erase(at, E.IFD.end());
}

// The entries of one EXIF directory as the file holds them, their values turned to little-endian;
// values of a type whose element size is not known cannot be turned and are left out.
// Private: a directory no field covers (Kodak's and those it points at), which exiftool reads on past
// a value outside the file, leaving out that entry alone.
TPxEXIFDirectory CaptureDirectory(const TTIFFEnv& E, TPxEXIFDirKind Kind, bool Private = false) {
  TPxEXIFDirectory out;
  std::unordered_set<uint16_t> seen;
  uint64_t total = 0;
  // A raw's main directory (a DNG or TIFF/EP version beside the picture it stores, a sensor's
  // colour pattern or linear data) describes the sensor data a developed picture no longer is. The
  // same versions in a directory that stores no picture (a JPEG's EXIF written from a raw) are the
  // photo's values like any other.
  const int32_t photometric = Kind == pxexifIFD0 ? TIFFReadInteger(E, 262, 0) : 0;
  const bool storesPicture = Find(E, 273) || Find(E, 324);
  const bool raw = Kind == pxexifIFD0 && ((storesPicture && (Find(E, 50706) || Find(E, 37398))) ||
                                          photometric == 32803 || photometric == 34892);
  for (const TTIFFTAG& t : E.IFD) {
    const int32_t size = TIFFTypeSize(t.DataType);
    if (ValueOutside(E, t) && !Private) break;
    if (size == 0 || t.DataType == 13 || !TIFFEXIFCarriedTag(Kind, t.IdTag) ||
        (raw && (TIFFRawSensorTag(t.IdTag) || TIFFRawVersionTag(t.IdTag))) || !seen.insert(t.IdTag).second)
      continue;
    const uint64_t bytes = static_cast<uint64_t>(t.DataNum) * static_cast<uint64_t>(size);
    // An empty text (no bytes at all) is still the photo's field: it is written as a lone NUL.
    if (bytes == 0 && t.DataType == 2) {
      out.push_back(TPxEXIFEntry{t.IdTag, t.DataType, 0, std::string()});
      continue;
    }
    if (bytes == 0 || bytes > kMaxCarried || total + bytes > kMaxCarriedDir) continue;
    total += bytes;
    std::string v(static_cast<size_t>(bytes), '\0');
    if (bytes <= 4) {
      uint8_t e[4];
      EntryBytes(E, t, e);
      std::memcpy(v.data(), e, static_cast<size_t>(bytes));
    } else if (!ReadAt(E, t.DataPos, v.data(), static_cast<int64_t>(bytes))) {
      continue;
    }
    if (!E.Intel) {
      // Rationals are two 4-byte numbers; every other multi-byte type one number per element. A
      // block of bytes typed as numbers (an IPTC or Photoshop block as LONGs) is no numbers: its
      // bytes stay in their order. A UNICODE user comment is UTF-16 in the EXIF's order: turned.
      const size_t unit = BlockOfBytes(t.IdTag) ? 1 : t.DataType == 5 || t.DataType == 10 ? 4 : static_cast<size_t>(size);
      if (unit > 1)
        for (size_t i = 0; i + unit <= v.size(); i += unit) std::reverse(v.begin() + static_cast<std::ptrdiff_t>(i),
                                                                         v.begin() + static_cast<std::ptrdiff_t>(i + unit));
      if (t.IdTag == 37510 && v.size() >= 8 && v.compare(0, 8, std::string("UNICODE\0", 8)) == 0)
        for (size_t i = 8; i + 2 <= v.size(); i += 2) std::swap(v[i], v[i + 1]);
      // A CFA pattern is bytes led by its two repeat sizes, SHORTs in the EXIF's order: turned.
      if (t.IdTag == 41730 && t.DataType == 7 && v.size() >= 4) {
        std::swap(v[0], v[1]);
        std::swap(v[2], v[3]);
      }
    }
    out.push_back(TPxEXIFEntry{t.IdTag, t.DataType, t.DataNum, std::move(v)});
  }
  return out;
}

// The directories no field covers that a directory points at (Kodak's, tag 0x8290, and inside it
// every entry of type IFD), each read whole with its own. A pointer at a directory already read (a
// damaged file's loop) or at none is left out, and the nesting ends deeper than any camera goes.
void CaptureSubDirectories(const TTIFFEnv& E, bool Top, std::vector<uint32_t>& Taken, int Depth,
                           std::vector<TPxEXIFSubDirectory>& Out) {
  if (Depth > 4) return;
  for (const TTIFFTAG& t : E.IFD) {
    const bool pointer = t.DataNum == 1 && (Top ? t.IdTag == 33424 && (t.DataType == 4 || t.DataType == 13) : t.DataType == 13);
    if (!pointer || t.DataPos == 0 || Taken.size() >= 64 || std::find(Taken.begin(), Taken.end(), t.DataPos) != Taken.end())
      continue;
    Taken.push_back(t.DataPos);
    TTIFFEnv sub = E;
    if (!TIFFLoadIFD(sub, t.DataPos)) continue;
    TPxEXIFSubDirectory d{t.IdTag, t.DataType, CaptureDirectory(sub, pxexifInterop, true), {}};
    CaptureSubDirectories(sub, false, Taken, Depth + 1, d.Subs);
    if (!d.Entries.empty() || !d.Subs.empty()) Out.push_back(std::move(d));
  }
}

}  // namespace

int32_t TIFFTypeSize(int32_t Type) {
  static const int32_t sizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return Type >= 1 && Type <= 13 ? sizes[Type] : 0;
}

std::string TIFFUTF16ToText(const uint8_t* Bytes, size_t Units, bool LittleEndian) {
  std::u16string u;
  u.reserve(Units);
  for (size_t i = 0; i < Units; ++i) {
    const char16_t c = LittleEndian ? static_cast<char16_t>(Bytes[2 * i] | (Bytes[2 * i + 1] << 8))
                                    : static_cast<char16_t>((Bytes[2 * i] << 8) | Bytes[2 * i + 1]);
    if (c == 0) break;
    u.push_back(c);
  }
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size())).toStdString();
}

std::string TIFFTextToUTF16LE(const std::string& Text) {
  const QString q = QString::fromStdString(Text);
  std::string out;
  for (QChar c : q) {
    out.push_back(static_cast<char>(c.unicode() & 0xFF));
    out.push_back(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

// ---------------------------------------------------------------- tag readers

bool TIFFLoadIFD(TTIFFEnv& Env, int64_t Offset) {
  Env.IFD.clear();
  Env.NumTags = 0;
  uint8_t c[2];
  if (!ReadAt(Env, Offset, c, 2)) return false;
  const uint16_t count = Env.Intel ? PxGetLE16(c) : PxGetBE16(c);
  // Only the entries the stream really holds.
  const int64_t room = (StreamSize(Env) - (Env.StreamBase + Offset + 2)) / 12;
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(room, 0, count));
  std::vector<uint8_t> raw(static_cast<size_t>(n) * 12);
  if (n > 0 && Env.Stream->Read(raw.data(), n * 12) != n * 12) return false;
  Env.IFD.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = raw.data() + 12 * i;
    TTIFFTAG& t = Env.IFD[static_cast<size_t>(i)];
    t.IdTag = Env.Intel ? PxGetLE16(p) : PxGetBE16(p);
    t.DataType = Env.Intel ? PxGetLE16(p + 2) : PxGetBE16(p + 2);
    t.DataNum = Env.Intel ? PxGetLE32(p + 4) : PxGetBE32(p + 4);
    t.DataPos = Env.Intel ? PxGetLE32(p + 8) : PxGetBE32(p + 8);
  }
  Env.NumTags = static_cast<uint16_t>(n);
  return n > 0;
}

int32_t TIFFFindTag(int32_t Tag, const TTIFFEnv& Env) {
  for (size_t i = 0; i < Env.IFD.size(); ++i)
    if (Env.IFD[i].IdTag == Tag) return static_cast<int32_t>(i);
  return -1;
}

int32_t TIFFGetTagLength(const TTIFFEnv& Env, int32_t Tag) {
  const TTIFFTAG* t = Find(Env, Tag);
  return t ? static_cast<int32_t>(t->DataNum) : 0;
}

int32_t TIFFReadInteger(const TTIFFEnv& Env, int32_t Tag, int32_t Default) {
  const TTIFFTAG* t = Find(Env, Tag);
  if (!t) return Default;
  switch (TIFFTypeSize(t->DataType)) {
    case 1: return static_cast<int32_t>(Env.Intel ? t->DataPos & 0xFF : t->DataPos >> 24);
    case 2:
      if (t->DataType == 3 || t->DataType == 8) return static_cast<int32_t>(Env.Intel ? t->DataPos & 0xFFFF : t->DataPos >> 16);
      break;
    default: break;
  }
  return static_cast<int32_t>(t->DataPos);
}

int32_t TIFFReadIntegerIndexed(const TTIFFEnv& Env, int32_t Tag, int32_t Index, int32_t Default) {
  const TTIFFTAG* t = Find(Env, Tag);
  if (!t || Index < 0 || static_cast<uint32_t>(Index) >= t->DataNum || (t->DataType != 3 && t->DataType != 4))
    return Default;
  uint32_t v = 0;
  return Element(Env, *t, static_cast<uint32_t>(Index), v) ? static_cast<int32_t>(v) : Default;
}

int32_t TIFFReadIntegerArray(const TTIFFEnv& Env, std::vector<uint32_t>& Values, int32_t Tag) {
  Values.clear();
  const TTIFFTAG* t = Find(Env, Tag);
  if (!t || t->DataNum == 0) return 0;
  // Sizes are checked in 64 bits against the stream before anything is allocated.
  // A value of an unknown type takes no bytes: its count is held to the stream's size as well, so
  // a huge count cannot make a huge array.
  const uint64_t streamBytes = static_cast<uint64_t>(std::max<int64_t>(StreamSize(Env), 0));
  if (ValueBytes(*t) > streamBytes || t->DataNum > streamBytes || t->DataNum > (1u << 28)) return 0;
  const uint32_t n = t->DataNum;
  if (n == 1) {
    Values.push_back(static_cast<uint32_t>(TIFFReadInteger(Env, Tag, 0)));
    return 1;
  }
  Values.assign(n, 0);
  if (t->DataType != 3 && t->DataType != 4) return static_cast<int32_t>(n);
  const int32_t size = TIFFTypeSize(t->DataType);
  std::vector<uint8_t> b(ValueBytes(*t));
  if (b.size() <= 4) {
    uint8_t e[4];
    EntryBytes(Env, *t, e);
    std::memcpy(b.data(), e, b.size());
  } else if (!ReadAt(Env, t->DataPos, b.data(), static_cast<int64_t>(b.size()))) {
    Values.clear();
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) Values[i] = size == 2 ? Get16(Env, &b[2 * i]) : Get32(Env, &b[4 * i]);
  return static_cast<int32_t>(n);
}

double TIFFReadRationalIndexed(const TTIFFEnv& Env, int32_t Tag, int32_t Index, double Default) {
  const TTIFFTAG* t = Find(Env, Tag);
  if (!t || Index < 0 || static_cast<uint32_t>(Index) >= t->DataNum) return Default;
  if (t->DataType == 5 || t->DataType == 10) {
    uint8_t b[8];
    if (!ReadAt(Env, static_cast<int64_t>(t->DataPos) + 8LL * Index, b, 8)) return Default;
    // RATIONAL is unsigned: writers state 72 dpi as 4294967295/59652323 and the like.
    const uint32_t num = Get32(Env, b), den = Get32(Env, b + 4);
    if (t->DataType == 10)
      return static_cast<double>(static_cast<int32_t>(num)) / (den == 0 ? 1 : static_cast<int32_t>(den));
    return static_cast<double>(num) / (den == 0 ? 1 : den);
  }
  // An integer where a rational belongs is taken as the number it is.
  uint32_t v = 0;
  if ((t->DataType == 3 || t->DataType == 4 || t->DataType == 1) && Element(Env, *t, static_cast<uint32_t>(Index), v))
    return v;
  return Default;
}

double TIFFReadRational(const TTIFFEnv& Env, int32_t Tag, double Default) {
  return TIFFReadRationalIndexed(Env, Tag, 0, Default);
}

std::vector<uint8_t> TIFFReadRawData(const TTIFFEnv& Env, int32_t Tag, int32_t& Length) {
  Length = 0;
  std::vector<uint8_t> out;
  const TTIFFTAG* t = Find(Env, Tag);
  if (!t || t->DataNum == 0 || static_cast<int64_t>(t->DataNum) > StreamSize(Env)) return out;
  out.resize(t->DataNum);
  if (ValueBytes(*t) <= 4 && t->DataNum <= 4) {
    uint8_t e[4];
    EntryBytes(Env, *t, e);
    std::memcpy(out.data(), e, t->DataNum);
  } else if (!ReadAt(Env, t->DataPos, out.data(), t->DataNum)) {
    out.clear();
    return out;
  }
  Length = static_cast<int32_t>(t->DataNum);
  return out;
}

void TIFFReadMiniString(const TTIFFEnv& Env, int32_t Tag, bool CutAtNul, std::string& Text) {
  const TTIFFTAG* t = Find(Env, Tag);
  if (!t) return;
  if (t->DataNum <= 4) {
    uint8_t e[4];
    EntryBytes(Env, *t, e);
    Text = CutText(std::string(reinterpret_cast<const char*>(e), t->DataNum), CutAtNul);
    return;
  }
  TIFFReadString(Env, Tag, CutAtNul, Text);
}

void TIFFReadString(const TTIFFEnv& Env, int32_t Tag, bool CutAtNul, std::string& Text) {
  const TTIFFTAG* t = Find(Env, Tag);
  if (!t) return;
  if (t->DataNum <= 4) {
    TIFFReadMiniString(Env, Tag, CutAtNul, Text);
    return;
  }
  if (t->DataNum > kMaxString) return;
  std::string s(t->DataNum, '\0');
  if (!ReadAt(Env, t->DataPos, s.data(), t->DataNum)) return;
  Text = CutText(s, CutAtNul);
}

// ---------------------------------------------------------------- signature tests

namespace {

// The header and first IFD of the stream at its position, through a small read buffer; the
// position is restored.
bool LoadFirstIFD(TStream& Stream, bool RelativeStart, TTIFFEnv& Env, bool& Big, uint8_t Header[8]) {
  const int64_t pos = Stream.Position();
  bool ok = false;
  try {
    // Offsets count from the header when the positions are relative, else from the stream start.
    TPxBufferedReadStream buf(&Stream, 1024, RelativeStart);
    Env.Stream = &buf;
    Env.StreamBase = 0;
    const int64_t headerAt = RelativeStart ? 0 : pos;
    const int64_t size = buf.Size();
    if (size - headerAt > 8 && ReadAt(Env, headerAt, Header, 8)) {
      Big = Header[0] == 'M' && Header[1] == 'M';
      const bool little = Header[0] == 'I' && Header[1] == 'I';
      if (little || Big) {
        Env.Intel = little;
        const uint32_t ifd = little ? PxGetLE32(Header + 4) : PxGetBE32(Header + 4);
        ok = ifd < static_cast<uint64_t>(size) && TIFFLoadIFD(Env, ifd);
      }
    }
  } catch (const Exception&) {
    ok = false;
  }
  Env.Stream = nullptr;
  Stream.SetPosition(pos);
  return ok;
}

}  // namespace

bool TIFFTryStream(TStream& Stream) {
  TTIFFEnv env;
  bool big = false;
  uint8_t h[8];
  const bool relative = PxGetGlobalSettings()->UseRelativeStreams();
  if (!LoadFirstIFD(Stream, relative, env, big, h)) return false;
  if (big) {
    // A byte 0xBA at offset 8 marks another format that starts with "MM".
    const int64_t pos = Stream.Position();
    uint8_t b9[9] = {};
    const bool got = Stream.Read(b9, 9) == 9;
    Stream.SetPosition(pos);
    if (got && b9[8] == 0xBA) return false;
  }
  return TIFFFindTag(256, env) >= 0 && TIFFFindTag(257, env) >= 0;
}

bool HDPTryStream(TStream& Stream) {
  TTIFFEnv env;
  bool big = false;
  uint8_t h[8];
  if (!LoadFirstIFD(Stream, false, env, big, h) || big) return false;
  for (int32_t tag : {48256, 48257, 48129, 48320, 48321})
    if (TIFFFindTag(tag, env) < 0) return false;
  return true;
}

int32_t TIFFFirstIFDTagType(TStream& Stream, int32_t Tag) {
  TTIFFEnv env;
  bool big = false;
  uint8_t h[8];
  if (!LoadFirstIFD(Stream, true, env, big, h)) return -1;
  const int32_t i = TIFFFindTag(Tag, env);
  return i < 0 ? -1 : env.IFD[static_cast<size_t>(i)].DataType;
}

bool TIFFStreamIsCameraRAW(TStream& Stream) {
  // Phase One and Leaf files (IIQ, MOS): the raw container ("IIII") follows the TIFF header at
  // once; the TIFF's own page is a placeholder of a pixel or a small preview.
  {
    const int64_t at = Stream.Position();
    uint8_t head[12] = {};
    const int32_t got = Stream.Read(head, 12);
    Stream.Seek(at, soBeginning);
    if (got == 12 && head[0] == 'I' && head[1] == 'I' && head[2] == 42 && std::memcmp(head + 8, "IIII", 4) == 0)
      return true;
  }
  TTIFFEnv env;
  bool big = false;
  uint8_t h[8];
  if (!LoadFirstIFD(Stream, false, env, big, h)) return false;
  const int32_t dng = TIFFFindTag(50706, env);
  if (dng >= 0 && env.IFD[static_cast<size_t>(dng)].DataType == 1 && env.IFD[static_cast<size_t>(dng)].DataNum == 4) return true;
  const int32_t pi = TIFFFindTag(262, env);
  if (pi >= 0 && env.IFD[static_cast<size_t>(pi)].DataType == 3 && env.IFD[static_cast<size_t>(pi)].DataNum == 1) {
    const int32_t v = TIFFReadInteger(env, 262, 0);
    if (v == 32803 || v == 34892) return true;
  }
  if (TIFFFindTag(330, env) >= 0 && TIFFFindTag(37398, env) >= 0 && TIFFReadInteger(env, 256, 0) < 200 &&
      TIFFReadInteger(env, 257, 0) < 200)
    return true;
  return false;
}

// ---------------------------------------------------------------- reading a page

namespace {


// Walks the main chain from Offset; loads the entries of page Wanted into Env. Returns the pages
// counted and whether Wanted was among them.
int32_t WalkChain(TTIFFEnv& Env, uint32_t First, int32_t Wanted, bool& Found, uint32_t& WantedOffset) {
  Found = false;
  WantedOffset = 0;
  const int64_t size = StreamSize(Env);
  std::unordered_set<uint32_t> visited;
  uint32_t offset = First;
  int32_t page = 0;
  while (page < kMaxPages && visited.insert(offset).second) {
    uint8_t c[2];
    if (!ReadAt(Env, offset, c, 2)) break;
    const uint16_t count = Env.Intel ? PxGetLE16(c) : PxGetBE16(c);
    if (count == 0) break;
    const int64_t after = Env.StreamBase + offset + 2 + 12LL * count;
    TTIFFEnv loaded;
    if (page == Wanted) {
      loaded = Env;
      TIFFLoadIFD(loaded, offset);
    }
    if (after >= size) break;  // its next-offset field is cut off: this IFD does not count
    uint8_t n[4];
    if (!ReadAt(Env, after - Env.StreamBase, n, 4)) break;
    const uint32_t next = Env.Intel ? PxGetLE32(n) : PxGetBE32(n);
    if (page == Wanted) {
      Env.IFD = std::move(loaded.IFD);
      Env.NumTags = loaded.NumTags;
      Found = true;
      WantedOffset = offset;
    }
    ++page;
    if (next == offset || next < 8 || Env.StreamBase + next >= size) break;
    offset = next;
  }
  return page;
}

void ReadUserComment(const TTIFFEnv& Exif, TIOParamsVals& P) {
  int32_t len = 0;
  const std::vector<uint8_t> raw = TIFFReadRawData(Exif, 37510, len);
  const std::string unicode("UNICODE\0", 8);
  if (len < 8) {
    P.SetEXIF_UserCommentCode(unicode);
    P.SetEXIF_UserComment("");
    return;
  }
  const std::string code(reinterpret_cast<const char*>(raw.data()), 8);
  P.SetEXIF_UserCommentCode(code);
  if (code == unicode) {
    P.SetEXIF_UserComment(TIFFUTF16ToText(raw.data() + 8, static_cast<size_t>(len - 8) / 2, Exif.Intel));
  } else {
    std::string s(reinterpret_cast<const char*>(raw.data()) + 8, static_cast<size_t>(len - 8));
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    P.SetEXIF_UserComment(PxAnsiToUTF8(s));
  }
}

std::string ReadXPText(const TTIFFEnv& Env, int32_t Tag) {
  const TTIFFTAG* t = Find(Env, Tag);
  if (!t || t->DataNum > kMaxString) return std::string();
  if (t->DataNum <= 4) {
    uint8_t e[4];
    EntryBytes(Env, *t, e);
    return TIFFUTF16ToText(e, 1, true);
  }
  int32_t len = 0;
  const std::vector<uint8_t> raw = TIFFReadRawData(Env, Tag, len);
  if (len < 2) return std::string();
  return TIFFUTF16ToText(raw.data(), static_cast<size_t>(len - 2) / 2, true);
}

void ReadEXIFTags(const TTIFFEnv& E, TIOParamsVals& P) {
  P.SetEXIF_ExposureTime(TIFFReadRational(E, 33434, -1));
  P.SetEXIF_FNumber(TIFFReadRational(E, 33437, -1));
  P.SetEXIF_ExposureProgram(TIFFReadInteger(E, 34850, -1));
  P.SetEXIF_ISOSpeedRatings(0, TIFFReadIntegerIndexed(E, 34855, 0, 0));
  P.SetEXIF_ISOSpeedRatings(1, TIFFReadIntegerIndexed(E, 34855, 1, 0));
  std::string s;
  TIFFReadMiniString(E, 36864, false, s);
  P.SetEXIF_ExifVersion(s);
  s.clear();
  TIFFReadString(E, 36867, true, s);
  P.SetEXIF_DateTimeOriginal(s);
  s.clear();
  TIFFReadString(E, 36868, true, s);
  P.SetEXIF_DateTimeDigitized(s);
  P.SetEXIF_CompressedBitsPerPixel(TIFFReadRational(E, 37122, 0));
  P.SetEXIF_ShutterSpeedValue(TIFFReadRational(E, 37377, -1));
  P.SetEXIF_ApertureValue(TIFFReadRational(E, 37378, -1));
  P.SetEXIF_BrightnessValue(TIFFReadRational(E, 37379, -1000));
  P.SetEXIF_ExposureBiasValue(TIFFReadRational(E, 37380, -1000));
  P.SetEXIF_MaxApertureValue(TIFFReadRational(E, 37381, -1000));
  P.SetEXIF_SubjectDistance(TIFFReadRational(E, 37382, -1));
  P.SetEXIF_MeteringMode(TIFFReadInteger(E, 37383, -1));
  P.SetEXIF_LightSource(TIFFReadInteger(E, 37384, -1));
  P.SetEXIF_Flash(TIFFReadInteger(E, 37385, -1));
  P.SetEXIF_FocalLength(TIFFReadRational(E, 37386, -1));
  s.clear();
  TIFFReadString(E, 37520, true, s);
  P.SetEXIF_SubsecTime(s);
  s.clear();
  TIFFReadString(E, 37521, true, s);
  P.SetEXIF_SubsecTimeOriginal(s);
  s.clear();
  TIFFReadString(E, 37522, true, s);
  P.SetEXIF_SubsecTimeDigitized(s);
  s.clear();
  TIFFReadMiniString(E, 40960, false, s);
  P.SetEXIF_FlashPixVersion(s);
  P.SetEXIF_ColorSpace(TIFFReadInteger(E, 40961, -1));
  P.SetEXIF_ExifImageWidth(TIFFReadInteger(E, 40962, 0));
  P.SetEXIF_ExifImageHeight(TIFFReadInteger(E, 40963, 0));
  s.clear();
  TIFFReadString(E, 40964, true, s);
  P.SetEXIF_RelatedSoundFile(s);
  P.SetEXIF_FocalPlaneXResolution(TIFFReadRational(E, 41486, -1));
  P.SetEXIF_FocalPlaneYResolution(TIFFReadRational(E, 41487, -1));
  P.SetEXIF_FocalPlaneResolutionUnit(TIFFReadInteger(E, 41488, -1));
  P.SetEXIF_ExposureIndex(TIFFReadRational(E, 41493, -1));
  P.SetEXIF_SensingMethod(TIFFReadInteger(E, 41495, -1));
  P.SetEXIF_FileSource(TIFFReadInteger(E, 41728, -1));
  P.SetEXIF_SceneType(TIFFReadInteger(E, 41729, -1));
  P.SetEXIF_ExposureMode(TIFFReadInteger(E, 41986, -1));
  P.SetEXIF_WhiteBalance(TIFFReadInteger(E, 41987, -1));
  P.SetEXIF_DigitalZoomRatio(TIFFReadRational(E, 41988, -1));
  P.SetEXIF_FocalLengthIn35mmFilm(TIFFReadInteger(E, 41989, -1));
  P.SetEXIF_SceneCaptureType(TIFFReadInteger(E, 41990, -1));
  P.SetEXIF_GainControl(TIFFReadInteger(E, 41991, -1));
  P.SetEXIF_Contrast(TIFFReadInteger(E, 41992, -1));
  P.SetEXIF_Saturation(TIFFReadInteger(E, 41993, -1));
  P.SetEXIF_Sharpness(TIFFReadInteger(E, 41994, -1));
  P.SetEXIF_SubjectDistanceRange(TIFFReadInteger(E, 41996, -1));
  s.clear();
  TIFFReadString(E, 42016, true, s);
  P.SetEXIF_ImageUniqueID(s);
  ReadUserComment(E, P);
  // The maker note, read in the file's byte order by the tag handler.
  P.EXIF_MakerNote()->Clear();
  if (const TTIFFTAG* t = Find(E, 37500)) {
    if (t->DataNum >= 1 && E.Stream && E.StreamBase + static_cast<int64_t>(t->DataPos) + t->DataNum <= StreamSize(E) &&
        t->DataNum > 4) {
      E.Stream->SetPosition(E.StreamBase + t->DataPos);
      P.EXIF_MakerNote()->ReadFromStream(*E.Stream, static_cast<int32_t>(t->DataNum), E.Intel, E.StreamBase);
    }
  }
}

void ReadGPSTags(const TTIFFEnv& G, TIOParamsVals& P) {
  auto ref = [&](int32_t tag) {
    std::string s;
    TIFFReadMiniString(G, tag, true, s);
    return s;
  };
  auto str = [&](int32_t tag) {
    std::string s;
    TIFFReadString(G, tag, true, s);
    return s;
  };
  auto rat = [&](int32_t tag, int32_t i) { return TIFFReadRationalIndexed(G, tag, i, 0); };
  std::string version;
  if (const TTIFFTAG* t = Find(G, 0)) {
    uint8_t e[4];
    EntryBytes(G, *t, e);
    if (t->DataNum >= 4)
      version = std::to_string(e[0]) + "." + std::to_string(e[1]) + "." + std::to_string(e[2]) + "." + std::to_string(e[3]);
  }
  P.SetEXIF_GPSVersionID(version);
  P.SetEXIF_GPSLatitudeRef(ref(1));
  P.SetEXIF_GPSLatitudeDegrees(rat(2, 0));
  P.SetEXIF_GPSLatitudeMinutes(rat(2, 1));
  P.SetEXIF_GPSLatitudeSeconds(rat(2, 2));
  P.SetEXIF_GPSLongitudeRef(ref(3));
  P.SetEXIF_GPSLongitudeDegrees(rat(4, 0));
  P.SetEXIF_GPSLongitudeMinutes(rat(4, 1));
  P.SetEXIF_GPSLongitudeSeconds(rat(4, 2));
  P.SetEXIF_GPSAltitudeRef(Find(G, 5) ? std::to_string(TIFFReadInteger(G, 5, 0)) : std::string());
  P.SetEXIF_GPSAltitude(rat(6, 0));
  P.SetEXIF_GPSTimeStampHour(rat(7, 0));
  P.SetEXIF_GPSTimeStampMinute(rat(7, 1));
  P.SetEXIF_GPSTimeStampSecond(rat(7, 2));
  P.SetEXIF_GPSSatellites(str(8));
  P.SetEXIF_GPSStatus(ref(9));
  P.SetEXIF_GPSMeasureMode(ref(10));
  P.SetEXIF_GPSDOP(rat(11, 0));
  P.SetEXIF_GPSSpeedRef(ref(12));
  P.SetEXIF_GPSSpeed(rat(13, 0));
  P.SetEXIF_GPSTrackRef(ref(14));
  P.SetEXIF_GPSTrack(rat(15, 0));
  P.SetEXIF_GPSImgDirectionRef(ref(16));
  P.SetEXIF_GPSImgDirection(rat(17, 0));
  P.SetEXIF_GPSMapDatum(str(18));
  P.SetEXIF_GPSDestLatitudeRef(ref(19));
  P.SetEXIF_GPSDestLatitudeDegrees(rat(20, 0));
  P.SetEXIF_GPSDestLatitudeMinutes(rat(20, 1));
  P.SetEXIF_GPSDestLatitudeSeconds(rat(20, 2));
  P.SetEXIF_GPSDestLongitudeRef(ref(21));
  P.SetEXIF_GPSDestLongitudeDegrees(rat(22, 0));
  P.SetEXIF_GPSDestLongitudeMinutes(rat(22, 1));
  P.SetEXIF_GPSDestLongitudeSeconds(rat(22, 2));
  P.SetEXIF_GPSDestBearingRef(ref(23));
  P.SetEXIF_GPSDestBearing(rat(24, 0));
  P.SetEXIF_GPSDestDistanceRef(ref(25));
  P.SetEXIF_GPSDestDistance(rat(26, 0));
  P.SetEXIF_GPSDateStamp(str(29));
}

TIOTIFFCompression CompressionParam(int32_t C, int32_t T4) {
  switch (C) {
    case 1: return ioTIFF_UNCOMPRESSED;
    case 2: return ioTIFF_CCITT1D;
    case 3: return (T4 & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4: return ioTIFF_G4FAX;
    case 5: return ioTIFF_LZW;
    case 6: return ioTIFF_OLDJPEG;
    case 7: return ioTIFF_JPEG;
    case 8: return ioTIFF_DEFLATE;
    case 32773: return ioTIFF_PACKBITS;
    case 32946: return ioTIFF_ZIP;
    default: return ioTIFF_UNKNOWN;
  }
}

// The entry of the directory that the picture's layout rests on and that holds no number (text,
// fractions, undefined bytes), in words; empty when every such entry is of a number type.
std::string MangledLayoutEntry(const TTIFFEnv& Env) {
  static const struct {
    int32_t Tag;
    const char* Name;
  } kLayout[] = {{256, "picture width"},  {257, "picture height"}, {273, "strip offsets"}, {279, "strip lengths"},
                 {322, "tile width"},     {323, "tile height"},    {324, "tile offsets"},  {325, "tile lengths"}};
  for (const auto& l : kLayout) {
    const TTIFFTAG* t = Find(Env, l.Tag);
    if (!t) continue;
    const int32_t type = t->DataType;
    // BYTE, SHORT, LONG, SSHORT, SLONG, IFD and the 64-bit integers of BigTIFF.
    if (type != 1 && type != 3 && type != 4 && type != 8 && type != 9 && type != 13 && type != 16 && type != 17 &&
        type != 18)
      return std::string("the entry of its directory for the ") + l.Name + " is of type " + std::to_string(type) +
             ", which holds no whole numbers";
    if (t->DataNum == 0) return std::string("the entry of its directory for the ") + l.Name + " holds no value";
  }
  return {};
}

}  // namespace

int64_t TIFFCompressionRatio(int32_t Compression, int32_t Width) {
  switch (Compression) {
    case 1: return 2;
    case 2:
    case 3:
    case 4: return std::max<int64_t>(8, Width);  // a whole white row can cost one bit
    case 5: return 2048;  // a code of 9 bits and more stands for at most a few thousand bytes
    case 8:
    case 32946: return 1100;
    case 32773: return 130;
    case 6:
    case 7: return 2048;
    default: return 2;
  }
}

void TIFFReadStream(TPxBitmap* Bitmap, TStream& Stream, int32_t& NumImages, TIOParamsVals* Params,
                    TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TPxMask>& AlphaChannel,
                    bool TranslateBase, bool IgnoreAlpha, bool IsExifThumbnail, bool IsExifBlock,
                    const uint8_t* Header) {
  NumImages = 0;
  TTIFFEnv env;
  env.Stream = &Stream;
  env.StreamBase = TranslateBase ? Stream.Position() : 0;
  uint8_t h[8];
  if (Header) {
    std::memcpy(h, Header, 8);
  } else if (PxCodecRead(Stream, h, 8) < 8) {
    PxCodecAbort(Progress);
    return;
  }
  const bool little = h[0] == 'I' && h[1] == 'I';
  if (!little && !(h[0] == 'M' && h[1] == 'M')) {
    PxCodecAbort(Progress);
    return;
  }
  env.Intel = little;
  // BigTIFF (version 43) keeps 64-bit offsets this reader does not read: refused, not misread.
  if ((little ? PxGetLE16(h + 2) : PxGetBE16(h + 2)) == 43) {
    TIFFNoteUnsupported("BigTIFF files (64-bit offsets) are not supported");
    PxCodecAbort(Progress);
    return;
  }
  const uint32_t first = little ? PxGetLE32(h + 4) : PxGetBE32(h + 4);
  if (first == 0 && !Header) {
    PxCodecAbort(Progress);
    return;
  }
  const int32_t wanted = Params ? Params->TIFF_ImageIndex() : -1;
  bool found = false;
  uint32_t pagePos = 0;
  NumImages = WalkChain(env, first, wanted, found, pagePos);
  if (!found || !Params) {
    PxCodecAbort(Progress);
    return;
  }
  TIOParamsVals& P = *Params;

  // A child IFD in place of the page.
  if (P.TIFF_SubIndex() >= 0) {
    const int32_t sub = TIFFReadIntegerIndexed(env, 330, P.TIFF_SubIndex(), 0);
    if (sub != 0) TIFFLoadIFD(env, static_cast<uint32_t>(sub));
  }

  TTIFFEnv exif, gps;
  exif.Intel = gps.Intel = env.Intel;
  exif.Stream = gps.Stream = &Stream;
  exif.StreamBase = gps.StreamBase = IsExifBlock ? env.StreamBase : 0;
  // A directory that points back at the page or at the EXIF directory (a damaged file's loop) is
  // none: read as one, the page's own tags would come back nested inside it.
  // A pointer is one whole number (or one byte of unknown type); a text, a fraction, a floating
  // value or a list in its place is damage, not an offset, and a negative one points nowhere.
  auto subPos = [&](const TTIFFEnv& From, int32_t Tag, std::initializer_list<uint32_t> Taken) {
    const int32_t ti = TIFFFindTag(Tag, From);
    if (ti < 0) return uint32_t(0);
    const TTIFFTAG& t = From.IFD[static_cast<size_t>(ti)];
    static constexpr int32_t kPointerTypes[] = {1, 3, 4, 6, 7, 8, 9, 13};
    if (t.DataNum != 1 || std::find(std::begin(kPointerTypes), std::end(kPointerTypes), t.DataType) == std::end(kPointerTypes))
      return uint32_t(0);
    const int32_t read = TIFFReadInteger(From, Tag, 0);
    if ((t.DataType == 6 && read > 0x7F) || (t.DataType == 8 && read > 0x7FFF) || (t.DataType == 9 && read < 0))
      return uint32_t(0);
    const auto at = static_cast<uint32_t>(read);
    for (uint32_t t : Taken)
      if (at == t) return uint32_t(0);
    return at;
  };
  uint32_t exifPos = subPos(env, 34665, {first, pagePos});
  // An EXIF directory without a readable entry is none: written again, it would be an empty one.
  if (exifPos != 0 && !TIFFLoadIFD(exif, exifPos)) exifPos = 0;
  if (exifPos != 0) {
    CutAtValueOutside(exif);
    if (exif.IFD.empty()) exifPos = 0;
  }
  if (exifPos != 0) {
    P.SetEXIF_HasEXIFData(true);
  } else if (IsExifBlock) {
    exif = env;
  }
  const uint32_t gpsPos = subPos(env, 34853, {first, pagePos, exifPos});
  if (gpsPos != 0 && TIFFLoadIFD(gps, gpsPos)) CutAtValueOutside(gps);
  // The directories as they are, for the writer to carry over what the fields do not hold.
  // A page's own IFD0 metadata (a scanner's Make and Artist, a map's GeoTIFF tags) is carried as
  // a camera's is, though no EXIF directory points off it.
  std::shared_ptr<TPxEXIFOriginal> original;
  const uint32_t interopPos = exifPos != 0 ? subPos(exif, 40965, {first, pagePos, exifPos, gpsPos}) : 0;
  std::vector<uint32_t> taken{first, pagePos, exifPos, gpsPos, interopPos};
  std::array<std::vector<TPxEXIFSubDirectory>, pxexifDirCount> subDirs;
  CaptureSubDirectories(env, true, taken, 0, subDirs[pxexifIFD0]);
  if (exifPos != 0) CaptureSubDirectories(exif, true, taken, 0, subDirs[pxexifExif]);
  TPxEXIFDirectory pageTags;
  if (exifPos == 0 && !IsExifBlock && !IsExifThumbnail) {
    pageTags = CaptureDirectory(env, pxexifIFD0);
    if (!subDirs[pxexifIFD0].empty() ||
        std::any_of(pageTags.begin(), pageTags.end(), [](const TPxEXIFEntry& e) { return TIFFPageMetadataTag(e.Tag); }))
      P.SetEXIF_HasEXIFData(true);
    else
      pageTags.clear();
  }
  if (exifPos != 0 || IsExifBlock || !pageTags.empty()) {
    original = std::make_shared<TPxEXIFOriginal>();
    original->PageOnly = exifPos == 0;
    original->Dirs[pxexifIFD0] = pageTags.empty() ? CaptureDirectory(env, pxexifIFD0) : std::move(pageTags);
    if (exifPos != 0) {
      original->Dirs[pxexifExif] = CaptureDirectory(exif, pxexifExif);
      if (interopPos != 0) {
        TTIFFEnv interop = exif;
        // A directory that counts more entries than the data hold is damaged as a whole: what
        // follows it, taken for entries, would come back as fields it never had. None, as exiftool
        // reads it.
        // So is one whose entries would cover another directory (the thumbnail's, which IFD0
        // links to) or a value of the EXIF directory.
        auto covers = [&](uint32_t Count) {
          const uint64_t end = uint64_t(interopPos) + 2 + 12 * uint64_t(Count);
          auto inside = [&](uint64_t At) { return At > interopPos && At < end; };
          uint8_t n0[2], link[4];
          uint32_t ifd1 = 0;
          if (ReadAt(env, first, n0, 2) &&
              ReadAt(env, first + 2 + 12 * uint32_t(env.Intel ? PxGetLE16(n0) : PxGetBE16(n0)), link, 4))
            ifd1 = env.Intel ? PxGetLE32(link) : PxGetBE32(link);
          for (const uint32_t dir : {first, pagePos, exifPos, gpsPos, ifd1})
            if (dir != 0 && inside(dir)) return true;
          return std::any_of(exif.IFD.begin(), exif.IFD.end(), [&](const TTIFFTAG& t) {
            const uint64_t bytes = uint64_t(t.DataNum) * uint64_t(std::max<int32_t>(TIFFTypeSize(t.DataType), 0));
            return bytes > 4 && t.DataPos >= interopPos && t.DataPos < end;
          });
        };
        uint8_t c[2];
        if (ReadAt(interop, interopPos, c, 2) && TIFFLoadIFD(interop, interopPos) &&
            interop.NumTags == (interop.Intel ? PxGetLE16(c) : PxGetBE16(c)) && !covers(interop.NumTags))
          original->Dirs[pxexifInterop] = CaptureDirectory(interop, pxexifInterop);
      }
    }
    if (gpsPos != 0) original->Dirs[pxexifGPS] = CaptureDirectory(gps, pxexifGPS);
    original->SubDirs = std::move(subDirs);
  }

  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  TTIFFVars v;
  v.intel = env.Intel;
  v.RefParams = Params;
  v.TileWidth = TIFFReadInteger(env, 322, -1);
  v.TileLength = TIFFReadInteger(env, 323, -1);
  if (P.TIFF_GetTile() == -1) {
    v.ImageWidth = TIFFReadInteger(env, 256, 0);
    v.ImageHeight = TIFFReadInteger(env, 257, 0);
  } else {
    v.ImageWidth = v.TileWidth;
    v.ImageHeight = v.TileLength;
  }
  v.SamplesPerPixel = TIFFReadInteger(env, 277, 1);
  {
    std::vector<uint32_t> bps;
    const int32_t n = TIFFReadIntegerArray(env, bps, 258);
    if (TIFFFindTag(258, env) < 0) {
      v.BitsPerSample = 1;
    } else if (n == 0) {
      v.BitsPerSample = TIFFReadInteger(env, 258, 1);
    } else {
      for (int32_t i = 1; i < n; ++i)
        if (bps[static_cast<size_t>(i)] != bps[0]) {
          std::string sizes;
          for (int32_t k = 0; k < std::min(n, 10); ++k)
            sizes += (k ? ", " : "") + std::to_string(bps[static_cast<size_t>(k)]);
          TIFFNoteUnsupported("TIFF pictures with samples of different sizes (" + sizes + " bits) are not supported");
          PxCodecAbort(Progress);
          return;
        }
      v.BitsPerSample = static_cast<int32_t>(bps[0]);
    }
  }
  {
    // One sample format for every sample; 4 (undefined) reads as unsigned.
    std::vector<uint32_t> fmt;
    const int32_t n = TIFFReadIntegerArray(env, fmt, 339);
    v.SampleFormat = n > 0 ? static_cast<int32_t>(fmt[0]) : TIFFReadInteger(env, 339, 1);
    for (int32_t i = 1; i < n; ++i)
      if (fmt[static_cast<size_t>(i)] != fmt[0]) v.SampleFormat = 0;
    if (v.SampleFormat == 4) v.SampleFormat = 1;
  }
  v.RowsPerStrip = TIFFReadInteger(env, 278, v.ImageHeight);
  v.RowsPerStrip = std::min(v.RowsPerStrip, v.ImageHeight);
  if (v.RowsPerStrip <= 0) v.RowsPerStrip = v.ImageHeight;
  v.PhotometricInterpretation = static_cast<uint16_t>(TIFFReadInteger(env, 262, 2));
  v.PlanarConfiguration = static_cast<uint16_t>(TIFFReadInteger(env, 284, 1));
  v.Orientation = static_cast<uint16_t>(TIFFReadInteger(env, 274, 1));
  v.Compression = static_cast<uint16_t>(TIFFReadInteger(env, 259, 1));
  v.Predictor = TIFFReadInteger(env, 317, 1);
  v.ResolutionUnit = TIFFReadInteger(env, 296, 2);
  v.XResolution = TIFFReadRational(env, 282, gs->DefaultDPIX());
  v.YResolution = TIFFReadRational(env, 283, gs->DefaultDPIY());
  v.T4Options = TIFFReadInteger(env, 292, 0);
  v.FillOrder = TIFFReadInteger(env, 266, 1);
  if (v.FillOrder != 1 && v.FillOrder != 2) v.FillOrder = 1;
  v.XPosition = TIFFReadRational(env, 286, 0);
  v.YPosition = TIFFReadRational(env, 287, 0);
  TIFFReadString(env, 269, true, v.DocumentName);
  TIFFReadString(env, 270, true, v.ImageDescription);
  TIFFReadString(env, 285, true, v.PageName);
  TIFFReadString(env, 305, true, v.Software);
  TIFFReadString(env, 315, true, v.Artist);
  // -1 without the tag: a save writes PageNumber only for a page that had one.
  v.PageNumber = TIFFReadIntegerIndexed(env, 297, 0, -1);
  v.PageCount = TIFFReadIntegerIndexed(env, 297, 1, -1);
  v.JPEGProc = TIFFReadInteger(env, 512, 0);
  v.JPEGInterchangeFormat = static_cast<uint32_t>(TIFFReadInteger(env, 513, 0));
  v.JPEGInterchangeFormatLength = static_cast<uint32_t>(TIFFReadInteger(env, 514, 0));
  v.JPEGRestartInterval = TIFFReadInteger(env, 515, 0);
  TIFFReadIntegerArray(env, v.JPEGQTables, 519);
  TIFFReadIntegerArray(env, v.JPEGDCTables, 520);
  TIFFReadIntegerArray(env, v.JPEGACTables, 521);
  v.ExtraSamples = TIFFReadInteger(env, 338, 0);
  {
    std::vector<uint32_t> es;
    const int32_t n = TIFFReadIntegerArray(env, es, 338);
    v.ExtraSamplesCount = std::min(n, 10);
    for (int32_t i = 0; i < v.ExtraSamplesCount; ++i) v.ExtraSamplesVal[i] = static_cast<int32_t>(es[static_cast<size_t>(i)]);
    if (n > 0) v.ExtraSamples = static_cast<int32_t>(es[0]);
  }
  v.YCbCrSubSampling[0] = TIFFReadIntegerIndexed(env, 530, 0, 0);
  v.YCbCrSubSampling[1] = TIFFReadIntegerIndexed(env, 530, 1, 0);
  for (int32_t& s : v.YCbCrSubSampling)
    if (s == 0) s = 2;
  v.StripOffsets_Num = TIFFReadIntegerArray(env, v.StripOffsets, 273);
  v.StripByteCounts_Num = TIFFReadIntegerArray(env, v.StripByteCounts, 279);
  v.TileOffsets_Num = TIFFReadIntegerArray(env, v.TileOffsets, 324);
  v.TileByteCounts_Num = TIFFReadIntegerArray(env, v.TileByteCounts, 325);
  v.JPEGTables = TIFFReadRawData(env, 347, v.JPEGTablesSize);
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 &&
      v.PhotometricInterpretation == 2)
    v.PhotometricInterpretation = 0;

  // The colour map, taken only when it has an entry for every value of 1 to 16 bits.
  if (const TTIFFTAG* cm = Find(env, 320)) {
    if (v.BitsPerSample >= 1 && v.BitsPerSample <= 16 && cm->DataNum >= 3u * (1u << v.BitsPerSample)) {
      const int32_t n = 1 << v.BitsPerSample;
      std::vector<uint32_t> all;
      if (TIFFReadIntegerArray(env, all, 320) >= 3 * n) {
        const uint32_t top = *std::max_element(all.begin(), all.begin() + 3 * n);
        const int shift = top < 256 ? 0 : 8;
        v.ColorMap.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
          v.ColorMap[static_cast<size_t>(i)] = TRGB{static_cast<uint8_t>(all[static_cast<size_t>(2 * n + i)] >> shift),
                                                    static_cast<uint8_t>(all[static_cast<size_t>(n + i)] >> shift),
                                                    static_cast<uint8_t>(all[static_cast<size_t>(i)] >> shift)};
        v.ColorMap_Num = n;
      }
    }
  }
  // A palette page without a usable colour map is read through a grey ramp.
  if (v.PhotometricInterpretation == 3 && v.ColorMap_Num == 0 && v.BitsPerSample >= 1 && v.BitsPerSample <= 8) {
    const int32_t n = 1 << v.BitsPerSample;
    v.ColorMap.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const auto g = static_cast<uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
      v.ColorMap[static_cast<size_t>(i)] = TRGB{g, g, g};
    }
    v.ColorMap_Num = n;
  }

  // IPTC, XMP, imaging annotations and ICC.
  {
    // The IPTC block of a tag as the file holds its bytes, whatever type it is given.
    auto iptcOf = [&env](uint16_t Tag, TPxIPTCInfoList& Into) {
      const TTIFFTAG* t = Find(env, Tag);
      const uint64_t bytes = t ? ValueBytes(*t) : 0;
      if (!t || bytes == 0 || bytes > static_cast<uint64_t>(StreamSize(env))) return false;
      std::vector<uint8_t> b(bytes);
      if (bytes <= 4) {
        uint8_t e[4];
        EntryBytes(env, *t, e);
        std::memcpy(b.data(), e, bytes);
      }
      if (bytes <= 4 || ReadAt(env, t->DataPos, b.data(), static_cast<int64_t>(bytes)))
        Into.LoadFromStandardBuffer(b.data(), static_cast<int32_t>(bytes));
      return true;
    };
    if (!iptcOf(33723, *P.IPTC_Info())) P.IPTC_Info()->Clear();
    // A second block in the tag the AFCP gave it joins the first, whose values stay where both give
    // a field: it is IPTC like any other and is written where each type keeps IPTC.
    if (TPxIPTCInfoList afcp; iptcOf(34152, afcp)) P.IPTC_Info()->MergeFrom(afcp);
    P.SetXMP_Info(std::string());
    if (const TTIFFTAG* x = Find(env, 700); x && (x->DataType == 1 || x->DataType == 7)) {
      int32_t len = 0;
      const std::vector<uint8_t> xmp = TIFFReadRawData(env, 700, len);
      P.SetXMP_Info(std::string(xmp.begin(), xmp.end()));
    }
    int32_t len = 0;
    const std::vector<uint8_t> annot = TIFFReadRawData(env, 32932, len);
    if (len > 0) P.ImagingAnnot()->LoadFromStandardBuffer(annot.data(), len);
    len = 0;
    const std::vector<uint8_t> icc = TIFFReadRawData(env, 34675, len);
    if (len > 0) P.InputICCProfile()->LoadFromBuffer(icc.data(), len);
  }

  // Parameters.
  P.SetBitsPerSample(v.BitsPerSample);
  P.SetSamplesPerPixel(v.SamplesPerPixel);
  P.SetWidth(v.ImageWidth);
  P.SetOriginalWidth(v.ImageWidth);
  P.SetHeight(v.ImageHeight);
  P.SetOriginalHeight(v.ImageHeight);
  P.SetTIFF_ByteOrder(env.Intel ? ioLittleEndian : ioBigEndian);
  P.SetImageCount(NumImages);
  P.SetTIFF_Orientation(v.Orientation);
  P.SetTIFF_Compression(CompressionParam(v.Compression, v.T4Options));
  if (v.PhotometricInterpretation <= 6) P.SetTIFF_PhotometInterpret(static_cast<TIOTIFFPhotometInterpret>(v.PhotometricInterpretation));
  else if (v.PhotometricInterpretation == 8) P.SetTIFF_PhotometInterpret(ioTIFF_CIELAB);
  // -1 without the tag (here and for NewSubfileType): a save writes them only where the page had them.
  P.SetTIFF_PlanarConf(TIFFReadInteger(env, 284, -1));
  P.SetTIFF_DocumentName(v.DocumentName);
  P.SetTIFF_ImageDescription(v.ImageDescription);
  P.SetTIFF_PageName(v.PageName);
  P.SetTIFF_PageNumber(v.PageNumber);
  P.SetTIFF_PageCount(v.PageCount);
  P.SetTIFF_FillOrder(v.FillOrder);
  P.SetTIFF_NewSubfileType(TIFFReadInteger(env, 254, -1));
  P.SetEXIF_ImageDescription(v.ImageDescription);
  std::string s;
  TIFFReadString(env, 271, true, s);
  P.SetEXIF_Make(s);
  s.clear();
  TIFFReadString(env, 272, true, s);
  P.SetEXIF_Model(s);
  s.clear();
  TIFFReadString(env, 306, true, s);
  P.SetEXIF_DateTime(s);
  P.SetEXIF_Orientation(v.Orientation);
  P.SetEXIF_ResolutionUnit(v.ResolutionUnit);
  P.SetEXIF_Software(v.Software);
  P.SetEXIF_XPRating(TIFFReadInteger(env, 18246, -1));
  P.SetEXIF_XPTitle(ReadXPText(env, 40091));
  P.SetEXIF_XPComment(ReadXPText(env, 40092));
  P.SetEXIF_XPAuthor(ReadXPText(env, 40093));
  P.SetEXIF_XPKeywords(ReadXPText(env, 40094));
  P.SetEXIF_XPSubject(ReadXPText(env, 40095));
  P.SetEXIF_Artist(v.Artist);
  for (int32_t i = 0; i < 2; ++i) P.SetEXIF_WhitePoint(i, TIFFReadRationalIndexed(env, 318, i, -1));
  P.SetEXIF_YCbCrPositioning(TIFFReadInteger(env, 531, -1));
  for (int32_t i = 0; i < 6; ++i) P.SetEXIF_PrimaryChromaticities(i, TIFFReadRationalIndexed(env, 319, i, -1));
  for (int32_t i = 0; i < 3; ++i) P.SetEXIF_YCbCrCoefficients(i, TIFFReadRationalIndexed(env, 529, i, -1));
  for (int32_t i = 0; i < 6; ++i) P.SetEXIF_ReferenceBlackWhite(i, TIFFReadRationalIndexed(env, 532, i, -1));
  s.clear();
  TIFFReadString(env, 33432, true, s);
  P.SetEXIF_Copyright(s);
  ReadEXIFTags(exif, P);
  // What the maker note points at outside itself (a preview after the picture) is taken from the
  // file while it is at hand. An EXIF block read apart from its file leaves that to whoever holds
  // the file: from the block alone such data would read as missing.
  if (!IsExifBlock && !IsExifThumbnail) P.EXIF_MakerNote()->TakeAlong(Stream, exif.StreamBase);
  ReadGPSTags(gps, P);
  P.FreeColorMap();
  if (v.ColorMap_Num > 0) std::copy(v.ColorMap.begin(), v.ColorMap.end(), P.AllocColorMap(v.ColorMap_Num));
  // Resolution: the EXIF values unrounded first, then the rounded resolution (whose setter also
  // stores it as the EXIF value, which the parameters cannot keep apart).
  const double f = v.ResolutionUnit == 3 ? 2.54 : 1.0;
  // A page without a resolution has none: the default is assumed and never written back as its own.
  // One of the two alone is still the page's own, for both sides (square pixels: nothing tells
  // otherwise). Without a unit the two are an aspect, no resolution: kept as they stand in the EXIF
  // fields, the default assumed.
  // A side stored as what holds no number (text where a rational belongs) states nothing: it is
  // neither read nor carried, so no save writes it back as a resolution nobody can read (nor the
  // unit of sides that are gone).
  auto numeric = [&](int32_t Tag) {
    const TTIFFTAG* t = Find(env, Tag);
    return t && t->DataNum > 0 && (t->DataType == 1 || t->DataType == 3 || t->DataType == 4 || t->DataType == 5 || t->DataType == 10);
  };
  const bool hasX = numeric(282), hasY = numeric(283);
  if (original && !(hasX && hasY) && (TIFFFindTag(282, env) >= 0 || TIFFFindTag(283, env) >= 0))
    std::erase_if(original->Dirs[pxexifIFD0], [&](const TPxEXIFEntry& e) {
      return (e.Tag == 282 && !hasX) || (e.Tag == 283 && !hasY) || (e.Tag == 296 && !hasX && !hasY);
    });
  const double rx = hasX ? v.XResolution : v.YResolution, ry = hasY ? v.YResolution : v.XResolution;
  P.SetEXIF_XResolution(hasX || hasY ? rx * f : 0);
  P.SetEXIF_YResolution(hasX || hasY ? ry * f : 0);
  int32_t dx = static_cast<int32_t>(std::nearbyint(std::clamp(rx * f, -1e9, 1e9)));
  int32_t dy = static_cast<int32_t>(std::nearbyint(std::clamp(ry * f, -1e9, 1e9)));
  // A resolution of zero (or less) on both sides is none stated: the default is assumed, and the
  // zeros stay in the EXIF fields as they stand.
  if ((!hasX && !hasY) || v.ResolutionUnit == 1 || (!(rx > 0) && !(ry > 0))) {
    P.SetAssumedDpi(gs->DefaultDPIX(), gs->DefaultDPIY());
  } else {
    if (dx <= 0) dx = dy > 0 ? dy : gs->DefaultDPIX();
    if (dy <= 0) dy = dx;
    P.SetDpiX(dx);
    P.SetDpiY(dy);
  }
  P.SetTIFF_XPos(static_cast<int32_t>(std::clamp(v.XPosition * f, -2e9, 2e9)));
  P.SetTIFF_YPos(static_cast<int32_t>(std::clamp(v.YPosition * f, -2e9, 2e9)));
  // What the writer makes of the fields as read: a field still encoded so was not edited.
  if (original) TIFFEncodeEXIF(P, original->Encoded);
  P.SetEXIF_Original(std::move(original));
  // The resolution as the page states it, unrounded, for the saves: in its unit, or an aspect (after
  // the fields' encoding as read, which is of the EXIF fields alone).
  using TRes = TPxStatedResolution;
  const TRes::TUnit unit = !hasX && !hasY           ? TRes::None
                           : v.ResolutionUnit == 1 ? (rx != ry ? TRes::Aspect : TRes::None)
                           : v.ResolutionUnit == 2 ? TRes::Inch
                           : v.ResolutionUnit == 3 ? TRes::Centimetre
                                                   : TRes::None;
  P.SetStatedResolution(unit, rx, ry);

  auto finish = [&] {
    if (TPXICC* icc = P.InputICCProfileOpt()) icc->FreeTransform();
  };
  if ((v.ImageWidth <= 0 || v.ImageHeight <= 0) && !IsExifThumbnail) {
    PxCodecAbort(Progress);
    finish();
    return;
  }
  if (v.Compression == 5) {
    v.LZWDecompFunc = P.TIFF_LZWDecompFunc() ? P.TIFF_LZWDecompFunc() : gs->DefTIFF_LZWDECOMPFUNC();
    if (!v.LZWDecompFunc) {
      PxCodecAbort(Progress);
      finish();
      return;
    }
  }
  if (ParamsOnly || !Bitmap) {
    finish();
    return;
  }
  // A compression no decoder here reads is refused by name, never shown as an empty page.
  // (Of the file's own pages: a thumbnail inside another picture's metadata speaks for nothing.)
  if (!TIFFCompressionDecoded(v.Compression)) {
    if (!IsExifThumbnail)
      TIFFNoteUnsupported("TIFF compression " + TIFFCompressionText(v.Compression) + " is not supported");
    PxCodecAbort(Progress);
    finish();
    return;
  }

  // Alpha.
  if (!IgnoreAlpha) {
    const int32_t spp = v.SamplesPerPixel;
    // Extra samples say what they are: only associated (1) and unassociated (2) ones are alpha;
    // unspecified ones (0) are data of some other meaning. Pages that do not say (no ExtraSamples)
    // keep the old reading of a fourth RGB sample and a second 8-bit sample as alpha.
    bool hasAlpha = false;
    if (v.ExtraSamplesCount > 0) {
      for (int32_t i = 0; i < v.ExtraSamplesCount; ++i)
        hasAlpha = hasAlpha || v.ExtraSamplesVal[i] == 1 || v.ExtraSamplesVal[i] == 2;
    } else {
      hasAlpha = (spp == 2 && v.BitsPerSample == 8) || (spp == 4 && v.PhotometricInterpretation == 2);
    }
    if (hasAlpha && !AlphaChannel) AlphaChannel = std::make_unique<TPxMask>();
  }
  v.IgnoreAlpha = IgnoreAlpha || !AlphaChannel;

  // A directory whose layout entries hold no numbers gives no picture to show.
  if (const std::string mangled = MangledLayoutEntry(env); !mangled.empty() && !IsExifThumbnail) {
    PxCodecNoteBroken(mangled);
    PxCodecAbort(Progress);
    finish();
    return;
  }
  // A thumbnail mode's page is a small picture: a raw file's large pages are not decoded for it. An
  // EXIF block's thumbnail may be larger (phones write 512 pixels wide) but is one still.
  const int32_t thumbLimit = IsExifBlock ? kMaxEXIFBlockThumb : 400;
  if (IsExifThumbnail && (v.ImageWidth > thumbLimit || v.ImageHeight > thumbLimit)) {
    PxCodecAbort(Progress);
    finish();
    return;
  }
  const TPxDataAccess access = Bitmap->Access();
  Bitmap->SetAccess(pxdWrite);
  auto done = [&] {
    Bitmap->SetAccess(access);
    finish();
  };
  const bool oldJPEG = (v.Compression == 6 || (v.JPEGInterchangeFormat != 0 && v.Compression != 5)) && v.JPEGProc < 2;

  // The data the page's strips or tiles hold, for the size check below; cut when one of them
  // reaches past the end of the file.
  bool cut = false;
  // The bytes an uncompressed strip's rows take, or 0 where the length is the strip's stated one:
  // a stated length past the end of the file over rows the file holds whole is a wrong field, not
  // a cut (libtiff reads such a strip by its rows).
  const auto rowsBytes = [&](size_t Strip) -> int64_t {
    if (v.Compression != 1 || v.ImageWidth <= 0 || v.ImageHeight <= 0 || v.BitsPerSample <= 0) return 0;
    const int64_t rps = std::clamp<int64_t>(v.RowsPerStrip, 1, v.ImageHeight);
    const int64_t perPlane = (v.ImageHeight + rps - 1) / rps;
    const int64_t first = static_cast<int64_t>(Strip) % perPlane * rps;
    const int64_t samples = v.PlanarConfiguration == 2 ? 1 : std::max(v.SamplesPerPixel, 1);
    return std::min(rps, v.ImageHeight - first) * ((v.ImageWidth * v.BitsPerSample * samples + 7) / 8);
  };
  auto present = [&](const std::vector<uint32_t>& offs, const std::vector<uint32_t>& counts, bool Strips = false) {
    int64_t sum = 0;
    const int64_t size = StreamSize(env);
    for (size_t i = 0; i < offs.size(); ++i) {
      const int64_t at = env.StreamBase + offs[i];
      const bool counted = i < counts.size() && counts[i] > 0;
      const int64_t need = Strips && counted ? rowsBytes(i) : 0;
      const int64_t reach = need > 0 ? std::min<int64_t>(counts[i], need) : counted ? counts[i] : 0;
      if (at >= size || at + reach > size) cut = true;
      if (at >= size) continue;
      const int64_t c = counted ? counts[i] : size - at;
      sum += std::min<int64_t>(c, size - at);
    }
    return sum;
  };

  if (oldJPEG) {
    // Without an interchange stream (which may hold the whole JPEG, as libtiff reads it) the coded
    // data are the strips' or tiles' alone: none of them in the file leaves nothing to show, some
    // of them past its end a part.
    const bool oldTiled = v.TileOffsets_Num > 0;
    const std::vector<uint32_t>& blockOffs = oldTiled ? v.TileOffsets : v.StripOffsets;
    const std::vector<uint32_t>& blockCounts = oldTiled ? v.TileByteCounts : v.StripByteCounts;
    if (v.JPEGInterchangeFormat == 0 && !blockOffs.empty() && !blockCounts.empty() &&
        present(blockOffs, blockCounts) == 0) {
      if (!IsExifThumbnail) PxCodecNoteTruncated();
      PxCodecAbort(Progress);
      done();
      return;
    }
    if (AlphaChannel) {
      AlphaChannel->AllocateBits(std::max(v.ImageWidth, 1), std::max(v.ImageHeight, 1), 8);
      AlphaChannel->Fill(255);
      v.AlphaChannel = AlphaChannel.get();
    }
    TIFFDecodeOldJPEG(env, v, Bitmap, Progress);
    if (cut && !IsExifThumbnail && !PxCodecAborted(Progress)) PxCodecNoteTruncated();
    done();
    return;
  }
  if (v.ImageWidth <= 0 || v.ImageHeight <= 0) {
    PxCodecAbort(Progress);
    done();
    return;
  }
  if (v.BitsPerSample == 1 && v.SamplesPerPixel == 1 && v.PhotometricInterpretation == 2) {
    v.PhotometricInterpretation = 1;
    P.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
  }
  if (v.PlanarConfiguration != 1 && v.PlanarConfiguration != 2) {
    TIFFNoteUnsupported("TIFF planar configuration " + std::to_string(v.PlanarConfiguration) + " is not supported");
    PxCodecAbort(Progress);
    done();
    return;
  }
  const int32_t bps = v.BitsPerSample, spp = v.SamplesPerPixel, pi = v.PhotometricInterpretation;
  // Sample formats the decoders convert: floats of 16, 24, 32 and 64 bits, signed 8- and 16-bit
  // integers, unsigned integers. Anything else is refused rather than read as black.
  const bool floats = v.SampleFormat == 3;
  // Signed samples are read where their showing is settled: single samples of 8 bits (by their
  // stored bytes), 8-bit grey and RGB with extra samples other than associated alpha, and 16-bit
  // grey (BlackIsZero) without extra samples.
  const int32_t colours = pi == 2 || pi == 6 || pi == 8 ? 3 : pi == 5 ? 4 : 1;
  bool associated = false;
  for (int32_t i = 0; i < v.ExtraSamplesCount; ++i) associated = associated || v.ExtraSamplesVal[i] == 1;
  const bool signedOk = (spp == colours && (bps == 8 || (bps == 16 && pi == 1))) ||
                        (bps == 8 && spp > colours && pi <= 2 && !associated);
  const bool formatOk = v.SampleFormat == 1 || (v.SampleFormat == 2 && signedOk) ||
                        (floats && (bps == 16 || bps == 24 || bps == 32 || bps == 64) && pi <= 2);
  if (!formatOk) {
    static const char* const kFormats[] = {"mixed", "unsigned integer", "signed integer", "floating-point",
                                           "undefined", "complex integer", "complex floating-point"};
    const std::string format = v.SampleFormat >= 0 && v.SampleFormat <= 6 ? kFormats[v.SampleFormat] : "unknown";
    TIFFNoteUnsupported("TIFF samples of the " + format + " sample format (" + std::to_string(v.SampleFormat) +
                        ") in pictures of " + TIFFLayoutText(v) + " are not supported");
    PxCodecAbort(Progress);
    done();
    return;
  }
  // Integer samples of 24 and 32 bits are read as their top 16 bits.
  const bool deep = !floats && (bps == 24 || bps == 32);
  TPxPixelFormat pf = px24RGB;
  if (floats) {
    // Grey floats stay floats; float colour becomes 16-bit colour (or 8-bit when not native).
    if (P.IsNativePixelFormat && pi <= 1) pf = px32f;
    else if (P.IsNativePixelFormat && pi == 2 && spp == 3) pf = px48RGB;
  } else if (bps == 1 && spp == 1 && pi != 3) pf = px1g;
  else if (!P.IsNativePixelFormat) pf = px24RGB;
  else if (bps == 8 && spp == 1 && pi == 3) pf = px8p;
  else if (bps == 8 && spp == 1 && (pi == 0 || pi == 1)) pf = px8g;
  else if ((bps == 16 || bps == 12 || deep) && spp == 1 && (pi == 0 || pi == 1)) pf = px16g;
  else if (bps == 8 && spp > 3 && pi == 5) pf = pxCMYK;
  else if ((bps == 16 || deep) && spp == 4 && pi == 5) pf = pxCMYK;
  else if ((bps == 16 || deep) && spp == 3 && pi == 2) pf = px48RGB;

  const bool tiled = v.TileWidth > 0 || v.TileLength > 0;
  int64_t data = tiled ? present(v.TileOffsets.empty() ? v.StripOffsets : v.TileOffsets,
                                 v.TileOffsets.empty() ? v.StripByteCounts : v.TileByteCounts)
                       : present(v.StripOffsets, v.StripByteCounts, true);
  const int64_t fileBits = std::max<int64_t>(1, static_cast<int64_t>(std::max(bps, 1)) * std::max(spp, 1));
  const int64_t expansion = std::max<int64_t>(1, (PxPixelFormatBits(pf) + fileBits - 1) / fileBits);
  // Width x height x bytes per pixel, tiles included, in 64 bits against the limit and against
  // what the strips or tiles can expand to.
  const bool tileOk = !tiled || (v.TileWidth > 0 && v.TileLength > 0 &&
                                 PxCodecSizeAllowed(v.TileWidth, v.TileLength, 48, kPxCodecFreeImageBytes, 1));
  if (!tileOk || v.SamplesPerPixel <= 0 || v.SamplesPerPixel > 64 || v.BitsPerSample <= 0 || v.BitsPerSample > 64 ||
      !PxCodecSizeAllowed(v.ImageWidth, v.ImageHeight, PxPixelFormatBits(pf), data,
                          expansion * TIFFCompressionRatio(v.Compression, v.ImageWidth)) ||
      !Bitmap->Allocate(v.ImageWidth, v.ImageHeight, pf)) {
    PxCodecAbort(Progress);
    done();
    return;
  }
  if (pf == px8p)
    for (int32_t i = 0; i < std::min(v.ColorMap_Num, 256); ++i) Bitmap->SetPalette(i, v.ColorMap[static_cast<size_t>(i)]);
  // Rows no strip reaches are empty rather than whatever the memory held (fresh zeros already are
  // black, except in CMYK and Lab, where black is not all zero bytes).
  if (!Bitmap->AllocatedAsZeros() || pf == pxCMYK || pf == pxCIELab) Bitmap->Fill(0);
  if (AlphaChannel) {
    AlphaChannel->AllocateBits(v.ImageWidth, v.ImageHeight, 8);
    AlphaChannel->Fill(255);
    v.AlphaChannel = AlphaChannel.get();
  }
  if (tiled) {
    if (v.TileOffsets_Num > 0) {
      TIFFDecodeTiles(env, v, Bitmap, Progress, P.TIFF_GetTile());
    } else if (v.StripOffsets_Num > 0) {
      v.TileOffsets_Num = TIFFReadIntegerArray(env, v.TileOffsets, 273);
      v.TileByteCounts_Num = TIFFReadIntegerArray(env, v.TileByteCounts, 279);
      TIFFDecodeTiles(env, v, Bitmap, Progress, P.TIFF_GetTile());
    }
  } else if (v.StripOffsets_Num < 1) {
    PxCodecAbort(Progress);
  } else {
    TIFFDecodeStrips(env, v, Bitmap, Progress);
  }
  // A file cut inside its pixels: the rows it holds are shown, and the reader says it ends early
  // (of the file, not of a thumbnail inside another one's metadata).
  if (cut && !IsExifThumbnail && !PxCodecAborted(Progress)) PxCodecNoteTruncated();
  if (v.ShortByteCounts && !IsExifThumbnail && !PxCodecAborted(Progress))
    PxCodecNoteDamaged("page " + std::to_string(std::max(wanted, 0) + 1) +
                       " states a length of its strip shorter than its rows (the rows were read on past it)");
  // Damaged coded data: what decodes is shown, bad rows blank from the damage on, and said so.
  if (v.DamagedFromRow >= 0 && !IsExifThumbnail && !PxCodecAborted(Progress))
    PxCodecNoteDamaged("page " + std::to_string(std::max(wanted, 0) + 1) + " is damaged from row " +
                       std::to_string(v.DamagedFromRow + 1) + " on" +
                       (v.Compression >= 2 && v.Compression <= 4 ? " (the rest of each such row is left white)"
                                                                 : " (what its data do not give is left blank)"));
  // Colour and grey samples whose rows did not go through the page's profile as they were
  // decoded (with alpha, of 16 bits, grey) go through it now; the alpha stays as it was read.
  if (!IsExifThumbnail && !PxCodecAborted(Progress) && (pi <= 3 || pi == 6))
    PxApplyInputProfile(Bitmap, P, pi <= 1);
  Bitmap->SetAccess(access);
  if (P.TIFF_EnableAdjustOrientation()) PxApplyEXIFOrientation(Bitmap, v.Orientation);
  finish();
}

int32_t TIFFGetImageCount(TStream& Stream) {
  int32_t n = 0;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  std::unique_ptr<TPxMask> mask;
  const int64_t pos = Stream.Position();
  TIFFReadStream(nullptr, Stream, n, nullptr, progress, true, mask, true, true, false, false, nullptr);
  Stream.SetPosition(pos);
  return n;
}
