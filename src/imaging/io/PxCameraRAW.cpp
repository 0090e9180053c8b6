#include "imaging/io/PxCameraRAW.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxRawEngine.h"
#include "imaging/processing/PxChannels.h"

namespace {

// RAW files are read whole into memory for the decoder; larger ones are refused.
constexpr int64_t kMaxRawFileBytes = int64_t{1} << 30;

bool ReadAll(TStream& Stream, std::vector<uint8_t>& Data) {
  const int64_t start = Stream.Position();
  const int64_t n = Stream.Size() - start;
  if (n <= 0 || n > kMaxRawFileBytes) return false;
  Data.resize(static_cast<size_t>(n));
  int64_t got = 0;
  while (got < n) {
    const int32_t r = Stream.Read(Data.data() + got, static_cast<int32_t>(std::min<int64_t>(n - got, 1 << 30)));
    if (r <= 0) break;
    got += r;
  }
  Stream.Seek(start, soBeginning);
  Data.resize(static_cast<size_t>(got));
  return got > 0;
}

// A TIFF structure behind the usual header or a raw maker's own version number: Panasonic's "IIU"
// (RW2, RWL) and Olympus's "IIRO", "IIRS", "MMOR" (ORF) hold their EXIF as any TIFF does.
bool HasTIFFHeader(const std::vector<uint8_t>& D) {
  if (D.size() < 8 || !((D[0] == 'I' && D[1] == 'I') || (D[0] == 'M' && D[1] == 'M'))) return false;
  const uint16_t v = D[0] == 'I' ? static_cast<uint16_t>(D[2] | D[3] << 8) : static_cast<uint16_t>(D[2] << 8 | D[3]);
  return v == 42 || v == 0x55 || v == 0x4F52 || v == 0x5352;
}

// An embedded JPEG decoded through the JPEG route (Preview: parameters only).
bool DecodeJpeg(const uint8_t* P, size_t N, TPxBitmap* B, TIOParamsVals& Params, bool Preview) {
  const TPxReadImageStream jpeg = PxCodecRoute(iofmtJPEG).ReadStream;
  if (!jpeg || N == 0 || N > INT32_MAX) return false;
  TPxMemStream ms(const_cast<uint8_t*>(P), static_cast<int32_t>(N));
  std::atomic<bool> aborting{false};
  TProgressRec pr;
  pr.Aborting = &aborting;
  try {
    jpeg(ms, B, Params, Preview, pr);
  } catch (...) {
    return false;
  }
  return !aborting && Params.Width() > 0 && (Preview || (B && !B->IsEmpty()));
}

// ---------------------------------------------------------------- CIFF

// The entries one walk reads at most, over all its heaps: sub-heaps that name the same bytes over
// and over multiply the work by the depth otherwise.
constexpr size_t kMaxCiffEntries = 16384;

struct TCiffWalk {
  const std::vector<uint8_t>& D;
  bool LE = true;
  TIOParamsVals* Params = nullptr;  // null: only the JPEG pictures
  // False in a JPEG's own heap: the pictures stored there are not looked into (one could hold a
  // heap with pictures again).
  bool Pictures = true;
  bool WantSmallest = true;
  bool Found = false;  // some EXIF field was read
  size_t Entries = 0;
  std::string Owner{};
  // The capture time as the camera's clock showed it, its zone offset in seconds, and whether the
  // camera marked that offset as known.
  int64_t Taken = -1;
  int32_t ZoneOffset = 0;
  bool ZoneKnown = false;
  int64_t BestW = 0, BestH = 0;
  size_t BestOff = 0, BestLen = 0;
  // Camera settings (maker-note tag 1), focal length (2), shot information (4) and sensor (0xE0),
  // in the order met.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Records{};

  uint16_t U16(size_t o) const { return LE ? static_cast<uint16_t>(D[o] | (D[o + 1] << 8)) : static_cast<uint16_t>((D[o] << 8) | D[o + 1]); }
  uint32_t U32(size_t o) const {
    return LE ? PxGetLE32(&D[o]) : PxGetBE32(&D[o]);
  }
  std::string Text(size_t o, size_t n) const {
    std::string s;
    for (size_t i = 0; i < n && D[o + i]; ++i) s += static_cast<char>(D[o + i]);
    return s;
  }

  void Jpeg(size_t o, size_t n) {
    TIOParamsVals p(nullptr);
    if (!DecodeJpeg(&D[o], n, nullptr, p, true)) return;
    const int64_t w = p.Width(), h = p.Height();
    const bool better = WantSmallest ? (w < BestW && h < BestH) : (w > BestW && h > BestH);
    if (better) {
      BestW = w;
      BestH = h;
      BestOff = o;
      BestLen = n;
    }
  }

  // The heap of Len bytes at Off (inside the file); Depth counts the nesting.
  void Heap(size_t Off, size_t Len, int Depth) {
    if (Depth > 8 || Len < 4 || Off + Len > D.size()) return;
    const size_t T = U32(Off + Len - 4);
    if (T > Len - 4 || T + 2 > Len - 4) return;
    const size_t n = std::min<size_t>(U16(Off + T), 256);
    size_t e = Off + T + 2;
    for (size_t i = 0; i < n; ++i, e += 10) {
      if (e + 10 > Off + Len - 4 || ++Entries > kMaxCiffEntries) return;
      const uint16_t type = U16(e);
      size_t len = U32(e + 2), rel = U32(e + 6);
      size_t data = Off + rel;
      if ((type >> 14) == 1) {  // the value lives in the entry itself
        data = e + 2;
        len = 8;
      } else if (rel >= Len || len > Len - rel) {
        return;  // outside the heap: stop here
      }
      if (data >= D.size()) return;
      const uint16_t tag = type & 0x3FFF;
      switch (tag) {
        case 0x2007:
        case 0x2008:
          if (Pictures) Jpeg(data, len);
          break;
        case 0x2800: case 0x2807: case 0x3000: case 0x3002: case 0x3003: case 0x3004: case 0x300A: case 0x300B:
          // Only a smaller heap than this one: a heap naming itself (or its whole) would loop.
          if ((type >> 14) != 1 && len < Len) Heap(data, len, Depth + 1);
          break;
        default:
          if (!Params) break;
          if (tag == 0x0805 || tag == 0x080A || tag == 0x080B || tag == 0x1810 || tag == 0x180E) Found = true;
          if (tag == 0x0805) Params->SetEXIF_ImageDescription(Text(data, len));
          else if (tag == 0x0810) Owner = Text(data, len);
          else if (tag == 0x180E && len >= 12) {
            Taken = U32(data);
            ZoneOffset = static_cast<int32_t>(U32(data + 4));
            ZoneKnown = (U32(data + 8) & 0x80000000u) != 0;
          } else if (tag == 0x080A) {
            const std::string make = Text(data, len);
            Params->SetEXIF_Make(make);
            if (make.size() + 1 < len) Params->SetEXIF_Model(Text(data + make.size() + 1, len - make.size() - 1));
          } else if (tag == 0x080B) Params->SetEXIF_Software(Text(data, len));
          else if ((tag == 0x102D || tag == 0x102A || tag == 0x1029 || tag == 0x1031) && data + len <= D.size()) {
            std::vector<uint8_t> v(D.begin() + static_cast<ptrdiff_t>(data), D.begin() + static_cast<ptrdiff_t>(data + len));
            // The note is kept little-endian: a big-endian file's 16-bit values are turned.
            if (!LE)
              for (size_t k = 0; k + 1 < v.size(); k += 2) std::swap(v[k], v[k + 1]);
            // The maker-note tags of the camera settings, shot information, focal length and sensor.
            const uint16_t noteTag = tag == 0x102D ? 1 : tag == 0x102A ? 4 : tag == 0x1029 ? 2 : 0xE0;
            Records.emplace_back(noteTag, std::move(v));
          }
          else if (tag == 0x1810 && len >= 8) {
            Params->SetEXIF_ExifImageWidth(static_cast<int32_t>(std::min<uint32_t>(U32(data), INT32_MAX)));
            Params->SetEXIF_ExifImageHeight(static_cast<int32_t>(std::min<uint32_t>(U32(data + 4), INT32_MAX)));
          }
          break;
      }
    }
  }

  // Signature: "HEAPCCDR" in a raw file, "HEAPJPGM" in a JPEG's APP0 segment.
  bool Root(const char* Signature = "HEAPCCDR") {
    if (D.size() < 14 || std::memcmp(&D[6], Signature, 8) != 0) return false;
    if (D[0] == 'I' && D[1] == 'I') LE = true;
    else if (D[0] == 'M' && D[1] == 'M') LE = false;
    else return false;
    const size_t hl = U32(2);
    if (hl < 14 || hl >= D.size()) return false;
    Heap(hl, D.size() - hl, 0);
    return true;
  }
};

// "YYYY:MM:DD HH:MM:SS" of seconds since 1970 counted on the camera's own clock (no zone applied).
std::string CiffDate(int64_t Seconds) {
  const int64_t days = Seconds / 86400, rest = Seconds % 86400;
  // Civil date of a day count (proleptic Gregorian).
  const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  char b[32];
  std::snprintf(b, sizeof b, "%04d:%02d:%02d %02d:%02d:%02d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d),
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return b;
}

// An ASCII entry of the EXIF directory, as the writer carries tags no field holds.
TPxEXIFEntry AsciiEntry(uint16_t Tag, const std::string& Text) {
  return TPxEXIFEntry{Tag, 2, static_cast<uint32_t>(Text.size() + 1), Text + std::string(1, '\0')};
}

// The maker note: a count, one 12-byte entry per record (unsigned shorts), then the records.
void CiffMakerNote(const TCiffWalk& W, TIOParamsVals& Params) {
  TPxTagsHandler* mn = Params.EXIF_MakerNote();
  mn->Clear();
  if (W.Records.empty() || W.Records.size() > 256) return;
  // A directory's entries stand in the order of their tags.
  auto records = W.Records;
  std::stable_sort(records.begin(), records.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  std::vector<uint8_t> note(2 + 12 * records.size());
  // Little-endian throughout, the order the tag handler keeps its directory in.
  const auto put = [](uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(note.data(), static_cast<uint32_t>(records.size()), 2);
  for (size_t k = 0; k < records.size(); ++k) {
    const auto& [tag, bytes] = records[k];
    if (bytes.size() > (size_t{1} << 24)) return;
    uint8_t* e = note.data() + 2 + 12 * k;
    put(e, tag, 2);
    put(e + 2, 3, 2);  // unsigned short
    put(e + 4, static_cast<uint32_t>(bytes.size() / 2), 4);
    // As in any TIFF directory, up to 4 bytes stand in the entry itself.
    if (bytes.size() <= 4) {
      // An empty record has no data pointer to copy from.
      if (!bytes.empty()) std::memcpy(e + 8, bytes.data(), bytes.size());
      continue;
    }
    put(e + 8, static_cast<uint32_t>(note.size()), 4);
    note.insert(note.end(), bytes.begin(), bytes.end());
  }
  mn->Data().WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
  mn->Update();
}

// What a walk read beyond the texts and sizes the walk sets itself: the capture time and its zone,
// the owner's name, the maker note. The EXIF is then the picture's (it is written with every save).
void CiffFields(const TCiffWalk& W, TIOParamsVals& Params) {
  if (W.Taken >= 0) Params.SetEXIF_DateTimeOriginal(CiffDate(W.Taken));
  auto orig = std::make_shared<TPxEXIFOriginal>();
  TPxEXIFDirectory& exif = orig->Dirs[pxexifExif];
  if (!W.Owner.empty()) exif.push_back(AsciiEntry(42032, W.Owner));
  // A zone the camera marked as set, whole minutes within a day.
  if (W.Taken >= 0 && W.ZoneKnown && W.ZoneOffset % 60 == 0 && W.ZoneOffset > -86400 && W.ZoneOffset < 86400) {
    const int32_t m = std::abs(W.ZoneOffset) / 60;
    char b[8];
    std::snprintf(b, sizeof b, "%c%02d:%02d", W.ZoneOffset < 0 ? '-' : '+', m / 60, m % 60);
    exif.push_back(AsciiEntry(36881, b));
    // The offset tags came with this version.
    if (Params.EXIF_ExifVersion().empty()) Params.SetEXIF_ExifVersion("0231");
  }
  if (!exif.empty()) Params.SetEXIF_Original(std::move(orig));
  CiffMakerNote(W, Params);
  if (W.Found || !W.Owner.empty() || !W.Records.empty()) Params.SetEXIF_HasEXIFData(true);
}

void CiffMeta(const std::vector<uint8_t>& D, TIOParamsVals& Params) {
  TCiffWalk w{D};
  w.Params = &Params;
  w.BestW = w.BestH = 2147483646;
  if (!w.Root()) return;
  CiffFields(w, Params);
  auto thumb = std::make_unique<TPxBitmap>();
  if (w.BestLen) {
    TIOParamsVals p(nullptr);
    if (!DecodeJpeg(&D[w.BestOff], w.BestLen, thumb.get(), p, false)) thumb = std::make_unique<TPxBitmap>();
  }
  Params.SetEXIF_Bitmap(std::move(thumb));
}

// ---------------------------------------------------------------- EXIF kept outside the TIFF structure

// A JPEG's "Exif" APP1 payload (from its header to the segment's end), or null.
const uint8_t* JpegExifSegment(const uint8_t* J, size_t N, int32_t& Length) {
  if (N < 4 || J[0] != 0xFF || J[1] != 0xD8) return nullptr;
  for (size_t i = 2; i + 4 <= N && J[i] == 0xFF && J[i + 1] != 0xDA && J[i + 1] != 0xD9;) {
    const size_t len = static_cast<size_t>(J[i + 2]) << 8 | J[i + 3];
    if (len < 2 || len > N - i - 2) return nullptr;
    if (J[i + 1] == 0xE1 && len >= 2 + 6 + 8 && PxIsEXIFHeader(J + i + 4, static_cast<int32_t>(len - 2))) {
      Length = static_cast<int32_t>(len - 2);
      return J + i + 4;
    }
    i += 2 + len;
  }
  return nullptr;
}

// Panasonic keeps the camera's whole EXIF (maker note, thumbnail and all) in the JPEG its RW2's main
// directory holds (tag 0x002E), the main directory only a few of its fields: that EXIF is the photo's.
void EmbeddedJpegEXIF(const std::vector<uint8_t>& D, TIOParamsVals& Params) {
  const bool le = D[0] == 'I';
  const auto u16 = [&](size_t o) { return le ? PxGetLE16(&D[o]) : PxGetBE16(&D[o]); };
  const auto u32 = [&](size_t o) { return le ? PxGetLE32(&D[o]) : PxGetBE32(&D[o]); };
  const size_t ifd = u32(4);
  if (ifd < 8 || ifd > D.size() - 2) return;
  const size_t n = u16(ifd);
  for (size_t k = 0; k < n && ifd + 2 + 12 * (k + 1) <= D.size(); ++k) {
    const size_t e = ifd + 2 + 12 * k;
    if (u16(e) != 0x002E || u16(e + 2) != 7) continue;
    const size_t count = u32(e + 4), at = u32(e + 8);
    if (count <= 4 || at > D.size() || count > D.size() - at) return;
    int32_t len = 0;
    if (const uint8_t* seg = JpegExifSegment(&D[at], count, len)) {
      TIOParamsVals p(Params.PixoIO());
      if (!PxLoadEXIFFromBuffer(seg, len, p)) return;
      PxCopyEXIFParams(p, Params, true);
      Params.IPTC_Info()->MergeFrom(*p.IPTC_Info());
    }
    return;
  }
}

// Canon's CR3 is an ISO box file: its EXIF stands in the boxes CMT1 (the main directory), CMT2 (the
// EXIF directory), CMT3 (the maker note) and CMT4 (GPS), each a TIFF structure of its own, inside the
// moov box's Canon uuid box, beside THMB (the thumbnail); its XMP in a uuid box of its own.
constexpr uint8_t kCanonUuid[16] = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                    0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
constexpr uint8_t kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                  0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

bool IsCr3(const std::vector<uint8_t>& D) {
  return D.size() >= 12 && std::memcmp(&D[4], "ftypcrx ", 8) == 0;
}

// Calls Each(type, payload start, end) for each box inside [From, To) until it returns false; stops
// at a box that does not fit.
template <class F>
void Boxes(const std::vector<uint8_t>& D, size_t From, size_t To, F&& Each) {
  for (size_t at = From, k = 0; at + 8 <= To && k < 4096; ++k) {
    uint64_t size = PxGetBE32(&D[at]);
    size_t head = 8;
    if (size == 1) {
      if (at + 16 > To) return;
      size = static_cast<uint64_t>(PxGetBE32(&D[at + 8])) << 32 | PxGetBE32(&D[at + 12]);
      head = 16;
    } else if (size == 0) {
      size = To - at;
    }
    if (size < head || size > To - at) return;
    if (!Each(reinterpret_cast<const char*>(&D[at + 4]), at + head, at + static_cast<size_t>(size))) return;
    at += static_cast<size_t>(size);
  }
}

// One entry of a directory, its value or value offset (Field) as it stands, in the block's order.
struct TIfdEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  uint8_t Field[4] = {};
};

// The EXIF block the CMT boxes make together: CMT3 first, so that the maker note's offsets (counted
// from the start of its box's TIFF structure) hold as they are; the other boxes' structures after
// it, their value offsets moved by where each now starts; then new main, EXIF and GPS directories
// that point at one another and at the note. Empty when no box is a TIFF structure of one order.
std::vector<uint8_t> Cr3ExifBlock(const std::vector<uint8_t>& D, const std::array<std::pair<size_t, size_t>, 4>& Cmt) {
  const auto tiff = [&](int i) {
    const auto [at, end] = Cmt[static_cast<size_t>(i)];
    return end > at + 8 && ((D[at] == 'I' && D[at + 1] == 'I') || (D[at] == 'M' && D[at + 1] == 'M'));
  };
  int first = -1;
  for (int i : {2, 0, 1, 3})
    if (first < 0 && tiff(i)) first = i;
  if (first < 0) return {};
  const bool le = D[Cmt[static_cast<size_t>(first)].first] == 'I';
  const auto g16 = [le](const uint8_t* p) { return le ? PxGetLE16(p) : PxGetBE16(p); };
  const auto g32 = [le](const uint8_t* p) { return le ? PxGetLE32(p) : PxGetBE32(p); };
  const auto p16 = [le](uint8_t* p, uint16_t v) {
    p[le ? 0 : 1] = static_cast<uint8_t>(v);
    p[le ? 1 : 0] = static_cast<uint8_t>(v >> 8);
  };
  const auto p32 = [le](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[le ? i : 3 - i] = static_cast<uint8_t>(v >> (8 * i));
  };
  constexpr size_t kMax = size_t{16} << 20;

  std::vector<uint8_t> b;
  std::array<std::vector<TIfdEntry>, 4> dirs;
  uint32_t noteAt = 0, noteLen = 0;
  // CMT3 first: the maker note's structure starts the block.
  for (int i : {2, 0, 1, 3}) {
    const auto [at, end] = Cmt[static_cast<size_t>(i)];
    if (!tiff(i) || (D[at] == 'I') != le || end - at > kMax || b.size() > kMax) continue;
    const uint8_t* t = &D[at];
    const size_t n = end - at;
    const uint32_t ifd = g32(t + 4);
    if (ifd < 8 || ifd > n - 2) continue;
    if (i == 2) {
      // Its whole structure at the block's start; the note is its directory and what follows.
      b.assign(t, t + n);
      noteAt = ifd;
      noteLen = static_cast<uint32_t>(n - ifd);
      continue;
    }
    if (b.empty()) b.assign(8, 0);
    const auto base = static_cast<uint32_t>(b.size() + (b.size() & 1));
    b.resize(base);
    b.insert(b.end(), t, t + n);
    const size_t count = g16(t + ifd);
    static const uint8_t kSize[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    for (size_t k = 0; k < count && ifd + 2 + 12 * (k + 1) <= n; ++k) {
      const uint8_t* e = t + ifd + 2 + 12 * k;
      TIfdEntry x;
      x.Tag = g16(e);
      x.Type = g16(e + 2);
      x.Count = g32(e + 4);
      std::memcpy(x.Field, e + 8, 4);
      if (x.Type == 0 || x.Type > 13 || x.Tag == 34665 || x.Tag == 34853) continue;
      const uint64_t bytes = static_cast<uint64_t>(kSize[x.Type]) * x.Count;
      if (bytes > 4) {
        const uint32_t v = g32(e + 8);
        if (v > n || bytes > n - v) continue;  // a value outside its box is none
        p32(x.Field, v + base);
      }
      dirs[static_cast<size_t>(i)].push_back(x);
    }
  }
  if (b.size() < 8) return {};
  b[0] = b[1] = le ? 'I' : 'M';
  p16(&b[2], 42);
  // A directory of the entries at the block's end (even), its offset returned.
  const auto put = [&](std::vector<TIfdEntry> E) {
    std::sort(E.begin(), E.end(), [](const TIfdEntry& A, const TIfdEntry& B) { return A.Tag < B.Tag; });
    if (b.size() & 1) b.push_back(0);
    const auto at = static_cast<uint32_t>(b.size());
    b.resize(b.size() + 2 + 12 * E.size() + 4, 0);
    p16(&b[at], static_cast<uint16_t>(E.size()));
    for (size_t k = 0; k < E.size(); ++k) {
      uint8_t* e = &b[at + 2 + 12 * k];
      p16(e, E[k].Tag);
      p16(e + 2, E[k].Type);
      p32(e + 4, E[k].Count);
      std::memcpy(e + 8, E[k].Field, 4);
    }
    return at;
  };
  const auto pointer = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
    TIfdEntry x{Tag, Type, Count, {}};
    p32(x.Field, Value);
    return x;
  };
  std::vector<TIfdEntry> exif = dirs[1];
  if (noteLen > 0) exif.push_back(pointer(37500, 7, noteLen, noteAt));
  std::vector<TIfdEntry> ifd0 = dirs[0];
  if (!exif.empty()) ifd0.push_back(pointer(34665, 4, 1, put(exif)));
  if (!dirs[3].empty()) ifd0.push_back(pointer(34853, 4, 1, put(dirs[3])));
  p32(&b[4], put(ifd0));
  return b;
}

void Cr3Meta(const std::vector<uint8_t>& D, TIOParamsVals& Params) {
  std::array<std::pair<size_t, size_t>, 4> cmt{};
  size_t thumbAt = 0, thumbEnd = 0;
  std::string xmp;
  Boxes(D, 0, D.size(), [&](const char* Type, size_t At, size_t End) {
    if (std::memcmp(Type, "uuid", 4) == 0 && End - At > 16 && std::memcmp(&D[At], kXmpUuid, 16) == 0)
      xmp.assign(reinterpret_cast<const char*>(&D[At + 16]), End - At - 16);
    if (std::memcmp(Type, "moov", 4) != 0) return true;
    Boxes(D, At, End, [&](const char* T, size_t A, size_t E) {
      if (std::memcmp(T, "uuid", 4) != 0 || E - A < 16 || std::memcmp(&D[A], kCanonUuid, 16) != 0) return true;
      Boxes(D, A + 16, E, [&](const char* C, size_t CA, size_t CE) {
        if (std::memcmp(C, "CMT", 3) == 0 && C[3] >= '1' && C[3] <= '4') cmt[static_cast<size_t>(C[3] - '1')] = {CA, CE};
        if (std::memcmp(C, "THMB", 4) == 0) thumbAt = CA, thumbEnd = CE;
        return true;
      });
      return false;
    });
    return true;
  });
  const std::vector<uint8_t> block = Cr3ExifBlock(D, cmt);
  if (!block.empty() && block.size() < INT32_MAX - 6) {
    std::vector<uint8_t> app1{'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), block.begin(), block.end());
    TIOParamsVals p(Params.PixoIO());
    if (PxLoadEXIFFromBuffer(app1.data(), static_cast<int32_t>(app1.size()), p)) {
      PxCopyEXIFParams(p, Params, false);
      Params.IPTC_Info()->MergeFrom(*p.IPTC_Info());
    }
  }
  // The packet without the padding that reserves room for edits in place (64 KB in all): a saved
  // file writes it anew.
  if (const size_t end = xmp.find("<?xpacket end"); end != std::string::npos) {
    const size_t last = xmp.find_last_not_of(" \t\r\n", end == 0 ? 0 : end - 1);
    const size_t close = xmp.find("?>", end);
    if (last != std::string::npos && close != std::string::npos)
      xmp = xmp.substr(0, last + 1) + "\n" + xmp.substr(end, close + 2 - end);
  }
  if (!xmp.empty() && Params.XMP_Info().empty()) Params.SetXMP_Info(xmp);
  // The thumbnail: the JPEG in the THMB box, after its own short header.
  auto thumb = std::make_unique<TPxBitmap>();
  for (size_t i = thumbAt; i + 3 < thumbEnd && i < thumbAt + 64; ++i)
    if (D[i] == 0xFF && D[i + 1] == 0xD8 && D[i + 2] == 0xFF) {
      TIOParamsVals p(nullptr);
      if (!DecodeJpeg(&D[i], thumbEnd - i, thumb.get(), p, false)) thumb = std::make_unique<TPxBitmap>();
      break;
    }
  Params.SetEXIF_Bitmap(std::move(thumb));
}

// The resolution the raw's EXIF states; without one, the default, assumed and never written back as
// the photo's own.
void RawResolution(TIOParamsVals& Params) {
  using TRes = TPxStatedResolution;
  const double ex = Params.EXIF_XResolution(), ey = Params.EXIF_YResolution();
  const int32_t unit = Params.EXIF_ResolutionUnit();
  if (Params.EXIF_HasEXIFData() && unit != 1 && ex >= 1 && ey >= 1 && ex <= 65535 && ey <= 65535) {
    Params.SetAssumedDpi(0, 0);
    Params.SetDpiX(static_cast<int32_t>(std::trunc(ex)));
    Params.SetDpiY(static_cast<int32_t>(std::trunc(ey)));
    Params.SetStatedResolution(unit == 3 ? TRes::Centimetre : TRes::Inch, unit == 3 ? ex / 2.54 : ex,
                               unit == 3 ? ey / 2.54 : ey);
    return;
  }
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  Params.SetAssumedDpi(gs->DefaultDPIX(), gs->DefaultDPIY());
  Params.SetStatedResolution(TRes::None, 0, 0);
}

// The metadata of a raw file, Data all of it from Stream's position.
void RawMetadata(TStream& Stream, const std::vector<uint8_t>& Data, TIOParamsVals& Params) {
  if (HasTIFFHeader(Data)) {
    try {
      PxLoadEXIFFromTIFFStream(Stream, Params);
      EmbeddedJpegEXIF(Data, Params);
    } catch (...) {
    }
  } else if (IsCr3(Data)) {
    Cr3Meta(Data, Params);
  } else {
    CiffMeta(Data, Params);
  }
  RawResolution(Params);
}

void RawRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview, TProgressRec& Progress) {
  if (IOParams.RAW_GetExifThumbnail() && Bitmap && !Preview) {
    IOParams.SetEXIF_Bitmap(nullptr);
    IOParams.SetRAW_GetExifThumbnail(false);
    const int64_t pos = Stream.Position();
    RawRead(Stream, nullptr, IOParams, true, Progress);
    IOParams.SetRAW_GetExifThumbnail(true);
    if (IOParams.EXIF_Bitmap() && !IOParams.EXIF_Bitmap()->IsEmpty()) {
      Bitmap->Assign(IOParams.EXIF_Bitmap());
      return;
    }
    if (Progress.Aborting) *Progress.Aborting = false;
    Stream.Seek(pos, soBeginning);
  }
  std::vector<uint8_t> data;
  if (!ReadAll(Stream, data)) {
    PxCodecAbort(Progress);
    return;
  }
  TPxRawOptions o;
  o.Gamma = IOParams.RAW_Gamma();
  o.Bright = IOParams.RAW_Bright();
  o.RedScale = IOParams.RAW_RedScale();
  o.BlueScale = IOParams.RAW_BlueScale();
  o.HalfSize = IOParams.RAW_HalfSize();
  o.FourColorRGB = IOParams.RAW_FourColorRGB();
  o.UseAutoWB = IOParams.RAW_UseAutoWB();
  o.UseCameraWB = IOParams.RAW_UseCameraWB();
  if (!PxRawParseOptionText(IOParams.RAW_ExtraParams(), o) || !(o.Gamma > 0 && o.Gamma < 10) ||
      !(o.Bright > 0 && o.Bright < 100) || !(o.RedScale > 0 && o.RedScale < 100) || !(o.BlueScale > 0 && o.BlueScale < 100)) {
    PxCodecAbort(Progress);
    return;
  }

  RawMetadata(Stream, data, IOParams);
  if (IOParams.RAW_AutoAdjustColors() && IOParams.EXIF_Bitmap() && !IOParams.EXIF_Bitmap()->IsEmpty()) o.Bright = 0.5;

  TPxRawDecoder dec;
  if (!dec.Open(data.data(), data.size())) {
    // A camera the decoder does not know, or data stripped or damaged past recognition.
    if (Bitmap && !Preview)
      PxCodecNoteUnsupported("camera RAW", data.size() >= 4 && std::memcmp(data.data(), "FOVb", 4) == 0
                                               ? "Sigma X3F files cannot be read"
                                               : "files whose camera data the RAW decoder does not recognise cannot be read");
    PxCodecAbort(Progress);
    return;
  }
  IOParams.SetRAW_Camera(dec.Make() + " " + dec.Model() + " " + dec.Model2());
  IOParams.FreeColorMap();
  IOParams.SetImageCount(1);
  // The size of the picture the decode gives, not the sensor's.
  int32_t ew = 0, eh = 0;
  if (!dec.ExpectedOutputSize(o, ew, eh)) ew = eh = 0;
  IOParams.SetWidth(ew);
  IOParams.SetHeight(eh);
  IOParams.SetOriginalWidth(IOParams.Width());
  IOParams.SetOriginalHeight(IOParams.Height());
  IOParams.SetBitsPerSample(IOParams.IsNativePixelFormat ? 16 : 8);
  IOParams.SetSamplesPerPixel(3);
  if (Preview || !Bitmap) return;

  TPxRawLinear lin;
  const auto progress = [&](int32_t p) { PxCodecReport(Progress, p); };
  if (!dec.DecodeLinear(o, lin, progress)) {
    if (!dec.Failure().empty()) PxCodecNoteBroken(dec.Failure());
    PxCodecAbort(Progress);
    return;
  }
  if (PxCodecAborted(Progress)) return;
  if (!dec.Failure().empty()) PxCodecNoteDamaged(dec.Failure());
  int32_t trim = 0, xmag = 1, ymag = 1, w = 0, h = 0;
  const bool bits16 = IOParams.IsNativePixelFormat;
  if (!dec.OutputSize(lin, trim, xmag, ymag, w, h) ||
      !PxCodecSizeAllowed(w, h, bits16 ? 48 : 24, INT64_MAX / 4, 1) || !Bitmap->Allocate(w, h, bits16 ? px48RGB : px24RGB)) {
    PxCodecAbort(Progress);
    return;
  }
  TPxRawOutput out;
  out.Width = w;
  out.Height = h;
  out.Bits16 = bits16;
  out.BlueFirst = true;
  PxRawOutputStage(lin, dec.Make(), o.Gamma, o.Bright, trim, xmag, ymag, out, [&](int32_t y) { return Bitmap->ScanLine(y); });
  IOParams.SetWidth(w);
  IOParams.SetHeight(h);
  // Colours shaped after the camera's own rendering: each channel follows the thumbnail's histogram.
  if (IOParams.RAW_AutoAdjustColors() && IOParams.EXIF_Bitmap() && !IOParams.EXIF_Bitmap()->IsEmpty()) {
    TPxBitmap ref;
    ref.Assign(IOParams.EXIF_Bitmap());
    if (ref.PixelFormat() != px24RGB) ref.SetPixelFormat(px24RGB);
    MatchChannelHistograms(&ref, Bitmap);
  }
  PxCodecReport(Progress, 100);
}

bool RawTry(TStream& Stream, int32_t) { return CameraRAWTryStream(Stream); }

}  // namespace

void CameraRAWReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                         TProgressRec& Progress) {
  try {
    RawRead(Stream, Bitmap, IOParams, Preview, Progress);
  } catch (const std::bad_alloc&) {
    PxCodecAbort(Progress);
  }
}

bool CameraRAWTryStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  std::vector<uint8_t> data;
  bool ok = false;
  try {
    if (ReadAll(Stream, data)) {
      TPxRawDecoder dec;
      ok = dec.Open(data.data(), data.size());
    }
  } catch (...) {
    ok = false;
  }
  Stream.Seek(pos, soBeginning);
  return ok;
}

void CIFFReadEXIF(TStream& Stream, TIOParamsVals& IOParams) {
  std::vector<uint8_t> data;
  if (ReadAll(Stream, data)) CiffMeta(data, IOParams);
}

bool CameraRAWOwnMetadataHeader(const uint8_t* Head, size_t Length) {
  if (!Head || Length < 14) return false;
  const std::vector<uint8_t> d(Head, Head + std::min<size_t>(Length, 16));
  const bool tiff42 = (d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) || (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42);
  return std::memcmp(&d[6], "HEAPCCDR", 8) == 0 || IsCr3(d) || (HasTIFFHeader(d) && !tiff42);
}

void CameraRAWReadMetadata(TStream& Stream, TIOParamsVals& IOParams) {
  std::vector<uint8_t> data;
  if (ReadAll(Stream, data)) RawMetadata(Stream, data, IOParams);
}

bool CIFFReadJpegSegment(const uint8_t* Data, int32_t Length, TIOParamsVals& IOParams) {
  if (!Data || Length < 14) return false;
  const std::vector<uint8_t> d(Data, Data + Length);
  TCiffWalk w{d};
  w.Params = &IOParams;
  w.Pictures = false;
  if (!w.Root("HEAPJPGM")) return false;
  CiffFields(w, IOParams);
  return true;
}

bool CIFFLoadJpeg(TPxBitmap& Bitmap, TStream& Stream) {
  std::vector<uint8_t> data;
  if (!ReadAll(Stream, data)) return false;
  TCiffWalk w{data};
  w.WantSmallest = false;
  if (!w.Root() || !w.BestLen) return false;
  TIOParamsVals p(nullptr);
  return DecodeJpeg(&data[w.BestOff], w.BestLen, &Bitmap, p, false);
}

void PxRegisterCameraRAWCodec() { PxRegisterCodec(iofmtRAW, CameraRAWReadStream, nullptr, RawTry); }

void LoadFromStreamRAW(TPixoIO& IO, TStream& Stream) {
  const TPxFileFormatInfo* info = FormatInfoByExtension("raw");
  IO.LoadFromStreamFormat(Stream, info && info->FileType != iofmtRAW ? info->FileType : iofmtRAW);
}

void LoadFromFileRAW(TPixoIO& IO, const std::string& FileName) {
  const TPxFileFormatInfo* info = FormatInfoByExtension("raw");
  IO.LoadFromFileFormat(FileName, info && info->FileType != iofmtRAW ? info->FileType : iofmtRAW);
}

void LoadJpegFromFileCRW(TPixoIO& IO, const std::string& FileName) {
  if (FileName.empty()) return;
  IO.SetAborting(true);
  TPxBitmap* b = IO.PxBitmap();
  if (b) {
    IO.Params()->ResetInfo();
    b->RemoveAlphaChannel(false, clWhite);
    try {
      TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
      IO.SetAborting(!CIFFLoadJpeg(*b, fs));
    } catch (...) {
      IO.SetAborting(true);
    }
    IO.Params()->SetFileName(FileName);
    IO.Params()->SetFileType(iofmtRAW);
    IO.Update();
  }
  if (IO.OnFinishWork) IO.OnFinishWork(&IO);
}
