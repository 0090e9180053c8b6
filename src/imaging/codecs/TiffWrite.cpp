// One picture as one little-endian TIFF page: photometric interpretation, samples and bits from
// the parameters and the pixel format, strips in the asked compression, and the metadata (EXIF
// with its sub-IFD, GPS, IPTC, XMP, ICC). Every write is checked; a short one stops the writer
// before the IFD, so no page points at missing data.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <unordered_set>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/TifCCITT.h"
#include "imaging/codecs/TiffInternal.h"
#include "imaging/core/PxAnnot.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/io/PxXMPJoin.h"
#include "imaging/processing/PxStatistics.h"

namespace {

constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;

// The tags of one IFD being built; values of more than 4 bytes go to the stream at once.
class TTagList {
public:
  TTagList(TStream& S, TProgressRec& P, int64_t Base) : fS(S), fP(P), fBase(Base) {}

  std::vector<TTIFFTAG> Tags;

  // Writes the bytes at an even position; returns that position as an offset.
  uint32_t Put(const void* Data, int64_t Count) {
    if (fS.Position() & 1) PxCodecWriteByte(fS, fP, 0);
    const int64_t at = fS.Position() - fBase;
    PxCodecWrite(fS, fP, Data, Count);
    return static_cast<uint32_t>(at);
  }
  void Add(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
    for (TTIFFTAG& t : Tags)
      if (t.IdTag == Tag) {
        t = TTIFFTAG{Tag, Type, Count, Value};
        return;
      }
    Tags.push_back(TTIFFTAG{Tag, Type, Count, Value});
  }
  // Count values of the type, ByteCount bytes of data (the count when omitted: bytes). Readers take
  // the count times the type's size as the value's extent: data shorter than that is padded with
  // zeros, so the next value never starts inside this one.
  void AddBytes(uint16_t Tag, uint16_t Type, const void* Data, uint32_t Count, int64_t ByteCount = -1) {
    const int64_t given = ByteCount < 0 ? Count : ByteCount;
    const int64_t bytes = std::max(given, static_cast<int64_t>(Count) * TypeSize(Type));
    if (bytes <= 4) {
      uint8_t b[4] = {};
      std::memcpy(b, Data, static_cast<size_t>(given));
      Add(Tag, Type, Count, PxGetLE32(b));
    } else if (bytes == given) {
      Add(Tag, Type, Count, Put(Data, bytes));
    } else {
      std::vector<uint8_t> padded(static_cast<size_t>(bytes), 0);
      if (given > 0) std::memcpy(padded.data(), Data, static_cast<size_t>(given));
      Add(Tag, Type, Count, Put(padded.data(), bytes));
    }
  }
  static int64_t TypeSize(uint16_t Type) {
    switch (Type) {
      case 3: case 8: return 2;                    // SHORT, SSHORT
      case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
      case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
      default: return 1;                           // BYTE, ASCII, SBYTE, UNDEFINED
    }
  }
  void Long(uint16_t Tag, uint32_t V) { Add(Tag, kLong, 1, V); }
  void Short(uint16_t Tag, uint32_t V) { Add(Tag, kShort, 1, V & 0xFFFF); }
  // ASCII ends in its NUL, also where it fits in the entry; a text that is nothing is not written.
  void Text(uint16_t Tag, const std::string& S) {
    const std::string a = PxUTF8ToAnsi(S);
    const size_t n = std::min(a.find('\0'), a.size());
    if (n == 0) return;
    AddBytes(Tag, kAscii, a.c_str(), static_cast<uint32_t>(n + 1));
  }
  void Rationals(uint16_t Tag, const double* V, int32_t N) {
    std::vector<uint8_t> b(static_cast<size_t>(N) * 8);
    for (int32_t i = 0; i < N; ++i) {
      int32_t num = 0, den = 1;
      PxFloatToRational(V[i], 5e-9, num, den);
      PxPutLE32(&b[8 * i], static_cast<uint32_t>(num));
      PxPutLE32(&b[8 * i + 4], static_cast<uint32_t>(den));
    }
    Add(Tag, kRational, static_cast<uint32_t>(N), Put(b.data(), static_cast<int64_t>(b.size())));
  }
  void Rational(uint16_t Tag, double V) { Rationals(Tag, &V, 1); }
  void Shorts(uint16_t Tag, const std::vector<uint32_t>& V) {
    std::vector<uint8_t> b(V.size() * 2);
    for (size_t i = 0; i < V.size(); ++i) PxPutLE16(&b[2 * i], static_cast<uint16_t>(V[i]));
    AddBytes(Tag, kShort, b.data(), static_cast<uint32_t>(V.size()), static_cast<int64_t>(b.size()));
  }
  void Longs(uint16_t Tag, const std::vector<uint32_t>& V) {
    std::vector<uint8_t> b(V.size() * 4);
    for (size_t i = 0; i < V.size(); ++i) PxPutLE32(&b[4 * i], V[i]);
    Add(Tag, kLong, static_cast<uint32_t>(V.size()), Put(b.data(), static_cast<int64_t>(b.size())));
  }
  // The IFD at an even position: count, entries by tag, next offset. Returns its offset.
  uint32_t WriteIFD(uint32_t Next) {
    std::sort(Tags.begin(), Tags.end(), [](const TTIFFTAG& a, const TTIFFTAG& b) { return a.IdTag < b.IdTag; });
    std::vector<uint8_t> b(2 + 12 * Tags.size() + 4);
    PxPutLE16(b.data(), static_cast<uint16_t>(Tags.size()));
    for (size_t i = 0; i < Tags.size(); ++i) {
      uint8_t* p = &b[2 + 12 * i];
      PxPutLE16(p, Tags[i].IdTag);
      PxPutLE16(p + 2, Tags[i].DataType);
      PxPutLE32(p + 4, Tags[i].DataNum);
      PxPutLE32(p + 8, Tags[i].DataPos);
    }
    PxPutLE32(&b[b.size() - 4], Next);
    return Put(b.data(), static_cast<int64_t>(b.size()));
  }
  int64_t Base() const { return fBase; }
  TStream& Stream() { return fS; }

private:
  TStream& fS;
  TProgressRec& fP;
  int64_t fBase;
};

bool HasTag(const TIOParamsVals& P, int32_t Tag) { return P.EXIF_Tags() && P.EXIF_Tags()->IndexOf(Tag) >= 0; }

constexpr uint16_t kSRational = 10;

// The entries of one EXIF directory made from the parameters' fields, each with the type the EXIF
// standard gives its tag, in little-endian bytes.
class TEXIFDirBuilder {
public:
  explicit TEXIFDirBuilder(TPxEXIFDirectory& D) : fD(D) {}
  void Add(uint16_t Tag, uint16_t Type, uint32_t Count, std::string Bytes) {
    for (TPxEXIFEntry& e : fD)
      if (e.Tag == Tag) {
        e = TPxEXIFEntry{Tag, Type, Count, std::move(Bytes)};
        return;
      }
    fD.push_back(TPxEXIFEntry{Tag, Type, Count, std::move(Bytes)});
  }
  void Shorts(uint16_t Tag, const std::vector<uint32_t>& V) {
    std::string b(V.size() * 2, '\0');
    for (size_t i = 0; i < V.size(); ++i) PxPutLE16(reinterpret_cast<uint8_t*>(&b[2 * i]), static_cast<uint16_t>(V[i]));
    Add(Tag, kShort, static_cast<uint32_t>(V.size()), std::move(b));
  }
  void Short(uint16_t Tag, uint32_t V) { Shorts(Tag, {V}); }
  void Long(uint16_t Tag, uint32_t V) {
    std::string b(4, '\0');
    PxPutLE32(reinterpret_cast<uint8_t*>(b.data()), V);
    Add(Tag, kLong, 1, std::move(b));
  }
  void Bytes(uint16_t Tag, uint16_t Type, const std::string& B) { Add(Tag, Type, static_cast<uint32_t>(B.size()), B); }
  // ASCII: the UTF-8 bytes (read back as UTF-8 by us and by exiftool) and their NUL.
  void Text(uint16_t Tag, const std::string& S) {
    // A text that is nothing (empty, or NULs alone) is not written.
    std::string b = S.substr(0, S.find('\0'));
    if (b.empty()) return;
    b.push_back('\0');
    Add(Tag, kAscii, static_cast<uint32_t>(b.size()), std::move(b));
  }
  // UNDEFINED of a fixed length (the versions: four characters).
  void Fixed(uint16_t Tag, const std::string& S, size_t N) {
    if (S.empty()) return;
    std::string b = S.substr(0, N);
    b.resize(N, '0');
    Add(Tag, kUndefined, static_cast<uint32_t>(N), std::move(b));
  }
  void Rationals(uint16_t Tag, const double* V, int32_t N, bool Signed = false) {
    std::string b(static_cast<size_t>(N) * 8, '\0');
    for (int32_t i = 0; i < N; ++i) {
      int32_t num = 0, den = 1;
      double v = V[i];
      if (!Signed && v < 0) v = 0;
      PxFloatToRational(v, 5e-9, num, den);
      if (den < 0) {
        num = -num;
        den = -den;
      }
      auto* p = reinterpret_cast<uint8_t*>(&b[8 * static_cast<size_t>(i)]);
      PxPutLE32(p, static_cast<uint32_t>(num));
      PxPutLE32(p + 4, static_cast<uint32_t>(den));
    }
    Add(Tag, Signed ? kSRational : kRational, static_cast<uint32_t>(N), std::move(b));
  }
  void Rational(uint16_t Tag, double V, bool Signed = false) { Rationals(Tag, &V, 1, Signed); }
  void UTF16(uint16_t Tag, const std::string& S) {
    if (S.empty()) return;
    std::string u = TIFFTextToUTF16LE(S);
    u.append(2, '\0');
    Bytes(Tag, kByte, u);
  }

private:
  TPxEXIFDirectory& fD;
};

std::string UserCommentBytes(const TIOParamsVals& P) {
  if (P.EXIF_UserComment().empty()) return std::string();
  std::string code = P.EXIF_UserCommentCode();
  if (code.empty()) code = std::string("UNICODE\0", 8);
  if (code.size() != 8) return std::string();
  std::string data = code;
  if (code == std::string("UNICODE\0", 8)) {
    data += TIFFTextToUTF16LE(P.EXIF_UserComment());
    data.append(2, '\0');
  } else if (code == std::string("ASCII\0\0\0", 8)) {
    data += PxUTF8ToAnsi(P.EXIF_UserComment());
    data.push_back('\0');
  } else {
    data += TIFFTextToUTF16LE(P.EXIF_UserComment());
  }
  return data;
}

// Tags written from the present state whatever the photo held: what the saved picture is.
bool AlwaysFromFields(uint16_t Tag) { return Tag == 274 || Tag == 40962 || Tag == 40963; }

const TPxEXIFEntry* FindEntry(const TPxEXIFDirectory& D, uint16_t Tag) {
  for (const TPxEXIFEntry& e : D)
    if (e.Tag == Tag) return &e;
  return nullptr;
}

// The directory to write: a field nobody changed goes out as the photo held it (type, count and
// bytes), a changed one as the fields now say, a field the encoder would only make up from an
// unset value not at all, and every tag the fields do not cover as it came.
TPxEXIFDirectory MergeDirectory(TPxEXIFDirKind Kind, const TPxEXIFDirectory& Fields, const TPxEXIFOriginal* Orig) {
  if (!Orig) return Fields;
  const TPxEXIFDirectory& raw = Orig->Dirs[Kind];
  const TPxEXIFDirectory& enc = Orig->Encoded[Kind];
  TPxEXIFDirectory out;
  for (const TPxEXIFEntry& e : Fields) {
    const TPxEXIFEntry* before = FindEntry(enc, e.Tag);
    if (!AlwaysFromFields(e.Tag) && before && *before == e) {
      if (const TPxEXIFEntry* r = FindEntry(raw, e.Tag)) out.push_back(*r);
      // The side of a resolution a page gave alone is written with the other.
      else if (Kind == pxexifIFD0 && (e.Tag == 282 || e.Tag == 283)) out.push_back(e);
      continue;
    }
    out.push_back(e);
  }
  for (const TPxEXIFEntry& r : raw) {
    if (FindEntry(Fields, r.Tag) || FindEntry(enc, r.Tag)) continue;  // covered, or cleared by an edit
    if (!TIFFEXIFCarriedTag(Kind, r.Tag) || (Kind == pxexifIFD0 && r.Tag == 37393)) continue;
    out.push_back(r);
  }
  return out;
}

void PutDirectory(TTagList& L, const TPxEXIFDirectory& D) {
  for (const TPxEXIFEntry& e : D) {
    if (e.Type == kAscii) {
      // A text as it came still ends in its NUL; an empty Software is none (the photo's own empty
      // fields stay: they are the photo's).
      std::string t = e.Value.substr(0, std::min<size_t>(e.Count, e.Value.size()));
      // A camera pads some texts with NULs ("NIKON D70" in 20 bytes): the text ends at its first,
      // since readers warn of a NUL inside a value. Several texts in one value stay as they are, and
      // so does an empty one (a GPS reference of two NULs keeps the count its tag asks for).
      if (const size_t nul = t.find('\0'); nul != std::string::npos && nul > 0 && t.find_first_not_of('\0', nul) == std::string::npos)
        t.resize(nul + 1);
      if (e.Tag == 305 && t.find_first_not_of(std::string("\0 ", 2)) == std::string::npos) continue;
      if (t.empty()) t.push_back('\0');
      if (t.back() != '\0') t.push_back('\0');
      L.AddBytes(e.Tag, kAscii, t.data(), static_cast<uint32_t>(t.size()));
      continue;
    }
    L.AddBytes(e.Tag, e.Type, e.Value.data(), e.Count, static_cast<int64_t>(e.Value.size()));
  }
}

// The directories carried whole that a directory points at, each written with its own and its
// pointer added to L.
void PutSubDirectories(TTagList& L, const std::vector<TPxEXIFSubDirectory>& Subs, TProgressRec& Prog) {
  for (const TPxEXIFSubDirectory& d : Subs) {
    TTagList sub(L.Stream(), Prog, L.Base());
    PutDirectory(sub, d.Entries);
    PutSubDirectories(sub, d.Subs, Prog);
    L.Add(d.Tag, d.Type, 1, sub.WriteIFD(0));
  }
}

// The EXIF tags of the page, its EXIF sub-IFD (with the interoperability IFD) and its GPS IFD.
// Page: the EXIF of a picture's own page, not a block for another type's file.
void WriteEXIF(TTagList& L, TIOParamsVals& P, TProgressRec& Prog, bool Page) {
  // The maker note as it came, written first: the position is then at its lowest, so a note whose
  // offsets count from the TIFF start can mostly stay at its old offset, where they hold.
  TPxTagsHandler* note = P.EXIF_MakerNote();
  uint32_t noteAt = 0;
  int32_t noteLen = 0;
  if (note && !note->OriginalNote().empty()) {
    TPxCheckedWriteStream checked(L.Stream(), Prog);
    noteLen = note->WriteOriginalToStream(checked, L.Base(), noteAt);
  }
  std::array<TPxEXIFDirectory, pxexifDirCount> fields;
  TIFFEncodeEXIF(P, fields);
  const TPxEXIFOriginal* orig = P.EXIF_Original().get();
  TPxEXIFDirectory ifd0 = MergeDirectory(pxexifIFD0, fields[pxexifIFD0], orig);
  if (Page) std::erase_if(ifd0, [](const TPxEXIFEntry& e) { return e.Tag == 50706 || e.Tag == 50707; });
  PutDirectory(L, ifd0);
  if (orig) PutSubDirectories(L, orig->SubDirs[pxexifIFD0], Prog);

  TPxEXIFDirectory subDir = MergeDirectory(pxexifExif, fields[pxexifExif], orig);
  // A raw's IFD0 keeps the shot's image number where TIFF/EP puts it; a picture's EXIF keeps it in
  // its EXIF directory.
  if (const TPxEXIFEntry* number = orig ? FindEntry(orig->Dirs[pxexifIFD0], 37393) : nullptr; number && !FindEntry(subDir, 37393))
    subDir.push_back(*number);
  // A page that had no EXIF directory gets none for the version alone.
  const bool versionOnly = std::all_of(subDir.begin(), subDir.end(), [](const TPxEXIFEntry& e) { return e.Tag == 36864; });
  const bool noNote = noteLen <= 0 && !(note && note->OriginalNote().empty() && note->Data().Size() >= 13);
  const bool noSub = orig && orig->PageOnly && versionOnly && noNote;
  if (Page && !noSub) {
    // What a TIFF's EXIF directory must hold, where the photo's lacked it (a raw file's, a PNG's, a
    // PSD's): the EXIF version (the current one, which allows every tag the EXIF may hold), the
    // Flashpix version, and the colour space of the saved pixels, which every load makes sRGB.
    // Another type's block gets them where that type asks for them.
    TEXIFDirBuilder need(subDir);
    if (!FindEntry(subDir, 36864)) {
      const std::string version = P.EXIF_ExifVersion().substr(0, 4);
      need.Bytes(36864, kUndefined, version.size() == 4 ? version : std::string("0232"));
    }
    if (!FindEntry(subDir, 40960)) need.Bytes(40960, kUndefined, "0100");
    if (!FindEntry(subDir, 40961)) need.Short(40961, 1);
  }
  TTagList sub(L.Stream(), Prog, L.Base());
  PutDirectory(sub, subDir);
  if (orig) PutSubDirectories(sub, orig->SubDirs[pxexifExif], Prog);
  if (orig && !orig->Dirs[pxexifInterop].empty()) {
    TTagList interop(L.Stream(), Prog, L.Base());
    PutDirectory(interop, orig->Dirs[pxexifInterop]);
    sub.Long(40965, interop.WriteIFD(0));
  }
  if (noteLen > 0) {
    sub.Add(37500, kUndefined, static_cast<uint32_t>(noteLen), noteAt);
  } else if (note && note->OriginalNote().empty() && note->Data().Size() >= 13) {
    TStream& s = L.Stream();
    if (s.Position() & 1) PxCodecWriteByte(s, Prog, 0);
    const int64_t at = s.Position() - L.Base();
    TPxCheckedWriteStream checked(s, Prog);
    const int32_t n = note->WriteToStream(checked);
    if (n > 0) sub.Add(37500, kUndefined, static_cast<uint32_t>(n), static_cast<uint32_t>(at));
  }
  if (!noSub) L.Long(34665, sub.WriteIFD(0));

  // A GPS directory only with what the photo (or the user) gave it. A TIFF page's needs no version;
  // another type's block (a JPEG's) must state one: the current, where the photo's lacked it.
  TPxEXIFDirectory gpsDir = MergeDirectory(pxexifGPS, fields[pxexifGPS], orig);
  if (gpsDir.empty()) return;
  if (!Page && !FindEntry(gpsDir, 0)) TEXIFDirBuilder(gpsDir).Bytes(0, kByte, std::string("\x02\x03\x00\x00", 4));
  TTagList gps(L.Stream(), Prog, L.Base());
  PutDirectory(gps, gpsDir);
  L.Long(34853, gps.WriteIFD(0));
}

// Row-at-a-time compressors of one strip.
class TStripCoder {
public:
  // WriteBehind (uncompressed rows only): each full run goes to the stream on a thread of its own
  // while the next is made, so the rows' conversion and the file system's copy overlap.
  TStripCoder(TStream& S, TProgressRec& P, int32_t Compression, bool TwoD, int32_t FillOrder, TTIFFLZWCompFunc LZW,
              int32_t ZipLevel, int32_t Width, bool WriteBehind = false)
      : fS(S), fP(P), fChecked(S, P), fC(Compression), f2D(TwoD), fFill(FillOrder), fLZW(LZW), fLevel(ZipLevel), fW(Width),
        fStart(S.Position()) {
    if (WriteBehind && fC == 1) fWriter = std::thread([this] { WriteRuns(); });
  }
  ~TStripCoder() {
    if (fWriter.joinable()) {
      {
        std::lock_guard<std::mutex> g(fM);
        fStop = true;
      }
      fCv.notify_all();
      fWriter.join();
    }
    if (fZipOpen) deflateEnd(&fZ);
    if (fLZWState && fLZW) fLZW(nullptr, 0, &fChecked, fLZWState);
  }
  TStripCoder(const TStripCoder&) = delete;
  TStripCoder& operator=(const TStripCoder&) = delete;

  void Row(const uint8_t* D, int32_t N) {
    switch (fC) {
      case 2: CCITTEncodeMHRow(D, fW, fS, fFill, fP.Aborting); break;
      case 3:
        if (f2D) CCITTEncode2DRow(D, fW, fS, fFill, fP.Aborting, fRef, fBits, fByte);
        else CCITTEncode1DRow(D, fW, fS, fFill, fP.Aborting, fBits, fByte);
        break;
      case 4: CCITTEncodeG4Row(D, fW, fS, fFill, fP.Aborting, fRef, fBits, fByte); break;
      case 5: fLZW(D, N, &fChecked, fLZWState); break;
      case 32773: PackBits(D, N); break;
      case 8: Deflate(D, N, Z_NO_FLUSH); break;
      default:
        std::memcpy(RowSlot(N), D, static_cast<size_t>(N));
        Put(N);
        break;
    }
  }
  // Uncompressed rows are laid out in place in a run of whole rows (RowSlot, then Put) that goes
  // to the stream in writes of a MiB or more: past a file stream's own buffer, in place of a copy
  // into it. Pending bytes are not in the stream yet; FlushRun sends them.
  uint8_t* RowSlot(int64_t N) {
    if (fRun.size() < static_cast<size_t>(fRunCount + N)) fRun.resize(static_cast<size_t>(fRunCount + N));
    return fRun.data() + fRunCount;
  }
  void Put(int64_t N) {
    fRunCount += N;
    if (fRunCount >= kRun) FlushRun();
  }
  void FlushRun() {
    if (fRunCount > 0) {
      if (fWriter.joinable()) {
        // The run goes to the writer; the one it wrote before becomes the next run.
        WaitForWriter();
        std::swap(fRun, fSpare);
        {
          std::lock_guard<std::mutex> g(fM);
          fQueued = fRunCount;
        }
        fCv.notify_all();
      } else {
        PxCodecWrite(fS, fP, fRun.data(), fRunCount);
      }
    }
    fHanded += fRunCount;
    fRunCount = 0;
  }
  // Sends the last run and waits until everything is in the stream; the stream is the caller's
  // again afterwards. Raises what the writer met.
  void FinishRuns() {
    FlushRun();
    WaitForWriter();
  }
  // Where the stream stands once everything handed over and pending has gone to it.
  int64_t Position() const { return fC == 1 ? fStart + fHanded + fRunCount : fS.Position(); }
  void Finish() {
    switch (fC) {
      case 3:
        if (f2D) CCITTEncode2DRow(nullptr, fW, fS, fFill, fP.Aborting, fRef, fBits, fByte);
        else CCITTEncode1DRow(nullptr, fW, fS, fFill, fP.Aborting, fBits, fByte);
        break;
      case 4: CCITTEncodeG4Row(nullptr, fW, fS, fFill, fP.Aborting, fRef, fBits, fByte); break;
      case 5:
        if (fLZWState) fLZW(nullptr, 0, &fChecked, fLZWState);
        break;
      case 8:
        if (fZipOpen) {
          Deflate(nullptr, 0, Z_FINISH);
          deflateEnd(&fZ);
          fZipOpen = false;
        }
        break;
      default: break;
    }
    fBits = 0;
    fByte = 0;
    fRef.clear();
  }

private:
  // Runs of 4 to 128 equal bytes become repeats; everything else literals of up to 128 bytes.
  void PackBits(const uint8_t* D, int32_t N) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(N) + N / 128 + 2);
    int32_t lit = 0;  // start of pending literals
    int32_t i = 0;
    auto flush = [&](int32_t end) {
      while (lit < end) {
        const int32_t n = std::min(128, end - lit);
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), D + lit, D + lit + n);
        lit += n;
      }
    };
    while (i < N) {
      int32_t run = 1;
      while (i + run < N && D[i + run] == D[i] && run < 128) ++run;
      if (run >= 4) {
        flush(i);
        out.push_back(static_cast<uint8_t>(1 - run));
        out.push_back(D[i]);
        i += run;
        lit = i;
      } else {
        i += run;
        if (i - lit >= 128) flush(lit + 128);
      }
    }
    flush(N);
    PxCodecWrite(fS, fP, out.data(), static_cast<int64_t>(out.size()));
  }
  void Deflate(const uint8_t* D, int32_t N, int Flush) {
    if (!fZipOpen) {
      fZ = z_stream{};
      const int level = fLevel == 0 ? Z_BEST_SPEED : fLevel == 2 ? Z_BEST_COMPRESSION : Z_DEFAULT_COMPRESSION;
      if (deflateInit2(&fZ, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        PxCodecAbort(fP);
        return;
      }
      fZipOpen = true;
    }
    uint8_t buf[16384];
    fZ.next_in = const_cast<Bytef*>(D);
    fZ.avail_in = static_cast<uInt>(N);
    int rc;
    do {
      fZ.next_out = buf;
      fZ.avail_out = sizeof buf;
      rc = deflate(&fZ, Flush);
      const auto n = static_cast<int64_t>(sizeof buf - fZ.avail_out);
      if (n > 0 && !PxCodecWrite(fS, fP, buf, n)) return;
    } while (fZ.avail_out == 0 || (Flush == Z_FINISH && rc == Z_OK));
  }

  void WaitForWriter() {
    std::unique_lock<std::mutex> l(fM);
    fCv.wait(l, [this] { return fQueued == 0; });
    if (fError) std::rethrow_exception(std::exchange(fError, nullptr));
  }
  void WriteRuns() {
    std::unique_lock<std::mutex> l(fM);
    for (;;) {
      fCv.wait(l, [this] { return fStop || fQueued > 0; });
      if (fQueued == 0) return;
      const int64_t n = fQueued;
      l.unlock();
      try {
        if (!PxCodecAborted(fP)) PxCodecWrite(fS, fP, fSpare.data(), n);
      } catch (...) {
        l.lock();
        fError = std::current_exception();
        l.unlock();
      }
      l.lock();
      fQueued = 0;
      fCv.notify_all();
    }
  }

  static constexpr int64_t kRun = 1 << 20;
  TStream& fS;
  TProgressRec& fP;
  TPxCheckedWriteStream fChecked;
  std::vector<uint8_t> fRun;
  int64_t fRunCount = 0;
  int32_t fC;
  bool f2D;
  int32_t fFill;
  TTIFFLZWCompFunc fLZW;
  int32_t fLevel;
  int32_t fW;
  void* fLZWState = nullptr;
  std::vector<uint8_t> fRef;
  int32_t fBits = 0;
  uint8_t fByte = 0;
  z_stream fZ{};
  bool fZipOpen = false;
  const int64_t fStart;  // the stream's position when the coder began
  int64_t fHanded = 0;   // bytes of runs handed on to the stream (uncompressed rows)
  // The writer thread and the run it writes (fSpare, fQueued bytes; 0 when it is idle).
  std::thread fWriter;
  std::mutex fM;
  std::condition_variable fCv;
  std::vector<uint8_t> fSpare;
  int64_t fQueued = 0;
  bool fStop = false;
  std::exception_ptr fError;
};

// The resolution as the picture's file stated it, in the tags' terms: its own unit (pixels per metre
// in inches, as rationals hold them exactly), or an aspect without one; false when it stated none
// beyond whole dots per inch.
bool StatedTagResolution(const TIOParamsVals& P, double& X, double& Y, uint32_t& Unit) {
  const TPxStatedResolution st = P.StatedResolution();
  switch (st.Unit) {
    case TPxStatedResolution::Aspect: Unit = 1; break;
    case TPxStatedResolution::Inch:
    case TPxStatedResolution::Metre: Unit = 2; break;
    case TPxStatedResolution::Centimetre: Unit = 3; break;
    default: return false;
  }
  const double k = st.Unit == TPxStatedResolution::Metre ? 0.0254 : 1;
  X = st.X * k;
  Y = st.Y * k;
  return true;
}


}  // namespace

void TIFFEncodeEXIF(const TIOParamsVals& P, std::array<TPxEXIFDirectory, pxexifDirCount>& Out) {
  for (TPxEXIFDirectory& d : Out) d.clear();
  TEXIFDirBuilder ifd0(Out[pxexifIFD0]), sub(Out[pxexifExif]), gps(Out[pxexifGPS]);
  ifd0.Text(270, P.EXIF_ImageDescription());
  // The EXIF's own resolution stays; one it lacked is the picture's as its file stated it.
  double statedX = 0, statedY = 0;
  uint32_t statedUnit = 0;
  const std::shared_ptr<const TPxEXIFOriginal>& original = P.EXIF_Original();
  const bool ownResolution = original && std::any_of(original->Dirs[pxexifIFD0].begin(), original->Dirs[pxexifIFD0].end(),
                                                     [](const TPxEXIFEntry& E) { return E.Tag == 282 || E.Tag == 283; });
  const bool stated = !ownResolution && StatedTagResolution(P, statedX, statedY, statedUnit);
  if (stated) {
    ifd0.Rational(282, statedX);
    ifd0.Rational(283, statedY);
  } else {
    if (P.EXIF_XResolution() != 0) ifd0.Rational(282, P.EXIF_XResolution());
    if (P.EXIF_YResolution() != 0) ifd0.Rational(283, P.EXIF_YResolution());
  }
  // 0 and values past 8 are no orientation any reader knows: the picture stands as stored.
  const int32_t orientation = P.TIFF_Orientation();
  ifd0.Short(274, static_cast<uint32_t>(orientation >= 1 && orientation <= 8 ? orientation : 1));
  // Values without a unit are an aspect and stay one while no resolution was given the picture.
  if (stated)
    ifd0.Short(296, statedUnit);
  else if (P.EXIF_XResolution() != 0 || P.EXIF_YResolution() != 0)
    ifd0.Short(296, P.EXIF_ResolutionUnit() == 1 && P.DpiAssumed() ? 1 : 2);
  ifd0.Text(305, P.EXIF_Software());
  if (P.EXIF_XPRating() >= 0) ifd0.Short(18246, static_cast<uint32_t>(P.EXIF_XPRating()));
  ifd0.UTF16(40091, P.EXIF_XPTitle());
  ifd0.UTF16(40092, P.EXIF_XPComment());
  ifd0.UTF16(40093, P.EXIF_XPAuthor());
  ifd0.UTF16(40094, P.EXIF_XPKeywords());
  ifd0.UTF16(40095, P.EXIF_XPSubject());
  ifd0.Text(315, P.EXIF_Artist());
  ifd0.Text(271, P.EXIF_Make());
  ifd0.Text(272, P.EXIF_Model());
  ifd0.Text(306, P.EXIF_DateTime());
  auto array = [&](uint16_t Tag, int32_t N, auto Get) {
    std::vector<double> v(static_cast<size_t>(N));
    bool any = false;
    for (int32_t i = 0; i < N; ++i) {
      v[static_cast<size_t>(i)] = Get(i);
      any = any || v[static_cast<size_t>(i)] != -1;
    }
    if (any) ifd0.Rationals(Tag, v.data(), N);
  };
  array(318, 2, [&](int32_t i) { return P.GetEXIF_WhitePoint(i); });
  if (P.EXIF_YCbCrPositioning() > 0) ifd0.Short(531, static_cast<uint32_t>(P.EXIF_YCbCrPositioning()));
  array(319, 6, [&](int32_t i) { return P.GetEXIF_PrimaryChromaticities(i); });
  array(529, 3, [&](int32_t i) { return P.GetEXIF_YCbCrCoefficients(i); });
  array(532, 6, [&](int32_t i) { return P.GetEXIF_ReferenceBlackWhite(i); });
  ifd0.Text(33432, P.EXIF_Copyright());

  struct TRat {
    uint16_t tag;
    double v;
    bool sign;
  };
  const TRat rationals[] = {
      {33434, P.EXIF_ExposureTime(), false},      {33437, P.EXIF_FNumber(), false},
      {37122, P.EXIF_CompressedBitsPerPixel(), false}, {37377, P.EXIF_ShutterSpeedValue(), true},
      {37378, P.EXIF_ApertureValue(), false},     {37379, P.EXIF_BrightnessValue(), true},
      {37380, P.EXIF_ExposureBiasValue(), true},  {37381, P.EXIF_MaxApertureValue(), false},
      {37382, P.EXIF_SubjectDistance(), false},   {37386, P.EXIF_FocalLength(), false},
      {41486, P.EXIF_FocalPlaneXResolution(), false}, {41487, P.EXIF_FocalPlaneYResolution(), false},
      {41493, P.EXIF_ExposureIndex(), false}};
  for (const TRat& r : rationals)
    if (HasTag(P, r.tag)) sub.Rational(r.tag, r.v, r.sign);
  const std::pair<uint16_t, int32_t> shorts[] = {
      {34850, P.EXIF_ExposureProgram()}, {37383, P.EXIF_MeteringMode()}, {37384, P.EXIF_LightSource()},
      {37385, P.EXIF_Flash()},           {40961, P.EXIF_ColorSpace()},   {41488, P.EXIF_FocalPlaneResolutionUnit()},
      {41495, P.EXIF_SensingMethod()}};
  for (const auto& [tag, v] : shorts)
    if (HasTag(P, tag)) sub.Short(tag, static_cast<uint32_t>(v));
  // LONG, which every reader takes (libtiff refuses a SHORT there).
  if (HasTag(P, 40962)) sub.Long(40962, static_cast<uint32_t>(P.EXIF_ExifImageWidth()));
  if (HasTag(P, 40963)) sub.Long(40963, static_cast<uint32_t>(P.EXIF_ExifImageHeight()));
  if (HasTag(P, 41728)) sub.Bytes(41728, kUndefined, std::string(1, static_cast<char>(P.EXIF_FileSource())));
  if (HasTag(P, 41729)) sub.Bytes(41729, kUndefined, std::string(1, static_cast<char>(P.EXIF_SceneType())));
  if (P.GetEXIF_ISOSpeedRatings(1) != 0)
    sub.Shorts(34855, {static_cast<uint32_t>(P.GetEXIF_ISOSpeedRatings(0)), static_cast<uint32_t>(P.GetEXIF_ISOSpeedRatings(1))});
  else if (P.GetEXIF_ISOSpeedRatings(0) != 0)
    sub.Short(34855, static_cast<uint32_t>(P.GetEXIF_ISOSpeedRatings(0)));
  // The version every EXIF directory has to carry; 2.3 when the fields hold none.
  sub.Fixed(36864, P.EXIF_ExifVersion().empty() ? std::string("0230") : P.EXIF_ExifVersion(), 4);
  sub.Text(36867, P.EXIF_DateTimeOriginal());
  sub.Text(36868, P.EXIF_DateTimeDigitized());
  sub.Text(37520, P.EXIF_SubsecTime());
  sub.Text(37521, P.EXIF_SubsecTimeOriginal());
  sub.Text(37522, P.EXIF_SubsecTimeDigitized());
  sub.Text(40964, P.EXIF_RelatedSoundFile());
  sub.Text(42016, P.EXIF_ImageUniqueID());
  sub.Fixed(40960, P.EXIF_FlashPixVersion(), 4);
  const std::pair<uint16_t, int32_t> optional[] = {
      {41986, P.EXIF_ExposureMode()},     {41987, P.EXIF_WhiteBalance()}, {41989, P.EXIF_FocalLengthIn35mmFilm()},
      {41990, P.EXIF_SceneCaptureType()}, {41991, P.EXIF_GainControl()},  {41992, P.EXIF_Contrast()},
      {41993, P.EXIF_Saturation()},       {41994, P.EXIF_Sharpness()},    {41996, P.EXIF_SubjectDistanceRange()}};
  for (const auto& [tag, v] : optional)
    if (v != -1) sub.Short(tag, static_cast<uint32_t>(v));
  if (P.EXIF_DigitalZoomRatio() != -1) sub.Rational(41988, P.EXIF_DigitalZoomRatio());
  if (const std::string uc = UserCommentBytes(P); !uc.empty()) sub.Bytes(37510, kUndefined, uc);

  // GPS: a field only when it holds something (a reference, or a value other than 0).
  if (!P.EXIF_GPSVersionID().empty()) {
    std::string ver(4, '\0');
    const std::string& v = P.EXIF_GPSVersionID();
    size_t start = 0;
    for (int i = 0; i < 4 && start <= v.size(); ++i) {
      size_t dot = v.find('.', start);
      if (dot == std::string::npos) dot = v.size();
      ver[static_cast<size_t>(i)] = static_cast<char>(PxAnsiStrToIntDef(v.substr(start, dot - start), 0));
      start = dot + 1;
    }
    gps.Bytes(0, kByte, ver);
  }
  auto three = [&](uint16_t Tag, const std::string& Ref, double a, double b, double c) {
    if (Ref.empty() && a == 0 && b == 0 && c == 0) return;
    const double v[3] = {a, b, c};
    gps.Rationals(Tag, v, 3);
  };
  auto one = [&](uint16_t Tag, const std::string& Ref, double v) {
    if (!Ref.empty() || v != 0) gps.Rational(Tag, v);
  };
  gps.Text(1, P.EXIF_GPSLatitudeRef());
  three(2, P.EXIF_GPSLatitudeRef(), P.EXIF_GPSLatitudeDegrees(), P.EXIF_GPSLatitudeMinutes(), P.EXIF_GPSLatitudeSeconds());
  gps.Text(3, P.EXIF_GPSLongitudeRef());
  three(4, P.EXIF_GPSLongitudeRef(), P.EXIF_GPSLongitudeDegrees(), P.EXIF_GPSLongitudeMinutes(), P.EXIF_GPSLongitudeSeconds());
  if (!P.EXIF_GPSAltitudeRef().empty())
    gps.Bytes(5, kByte, std::string(1, static_cast<char>(PxAnsiStrToIntDef(P.EXIF_GPSAltitudeRef(), 0))));
  one(6, P.EXIF_GPSAltitudeRef(), P.EXIF_GPSAltitude());
  three(7, std::string(), P.EXIF_GPSTimeStampHour(), P.EXIF_GPSTimeStampMinute(), P.EXIF_GPSTimeStampSecond());
  gps.Text(8, P.EXIF_GPSSatellites());
  gps.Text(9, P.EXIF_GPSStatus());
  gps.Text(10, P.EXIF_GPSMeasureMode());
  one(11, std::string(), P.EXIF_GPSDOP());
  gps.Text(12, P.EXIF_GPSSpeedRef());
  one(13, P.EXIF_GPSSpeedRef(), P.EXIF_GPSSpeed());
  gps.Text(14, P.EXIF_GPSTrackRef());
  one(15, P.EXIF_GPSTrackRef(), P.EXIF_GPSTrack());
  gps.Text(16, P.EXIF_GPSImgDirectionRef());
  one(17, P.EXIF_GPSImgDirectionRef(), P.EXIF_GPSImgDirection());
  gps.Text(18, P.EXIF_GPSMapDatum());
  gps.Text(19, P.EXIF_GPSDestLatitudeRef());
  three(20, P.EXIF_GPSDestLatitudeRef(), P.EXIF_GPSDestLatitudeDegrees(), P.EXIF_GPSDestLatitudeMinutes(),
        P.EXIF_GPSDestLatitudeSeconds());
  gps.Text(21, P.EXIF_GPSDestLongitudeRef());
  three(22, P.EXIF_GPSDestLongitudeRef(), P.EXIF_GPSDestLongitudeDegrees(), P.EXIF_GPSDestLongitudeMinutes(),
        P.EXIF_GPSDestLongitudeSeconds());
  gps.Text(23, P.EXIF_GPSDestBearingRef());
  one(24, P.EXIF_GPSDestBearingRef(), P.EXIF_GPSDestBearing());
  gps.Text(25, P.EXIF_GPSDestDistanceRef());
  one(26, P.EXIF_GPSDestDistanceRef(), P.EXIF_GPSDestDistance());
  gps.Text(29, P.EXIF_GPSDateStamp());
}

bool TIFFEXIFCarriedTag(int32_t Dir, uint16_t Tag) {
  switch (Tag) {
    // Pointers the writer makes anew (Kodak's directory too), the maker note it places itself, the
    // thumbnail's data.
    case 34665: case 34853: case 40965: case 33424: case 37500: case 513: case 514: case 330:
      return false;
    default: break;
  }
  if (Dir != pxexifIFD0) return true;
  switch (Tag) {
    // How a page's pixels are stored, and the blocks the writer keeps apart (ICC, IPTC in either
    // tag, XMP, annotations): never taken from the photo's EXIF.
    case 254: case 255: case 256: case 257: case 258: case 259: case 262: case 263: case 266: case 273:
    case 277: case 278: case 279: case 280: case 281: case 284: case 292: case 293: case 317: case 320:
    case 322: case 323: case 324: case 325: case 338: case 339: case 340: case 341: case 347: case 512:
    case 515: case 517: case 518: case 519: case 520: case 521: case 530: case 700: case 32932: case 33723:
    case 34152: case 34675:
      return false;
    default:
      // A raw's versions and description of its sensor data are left out where they are read
      // (TIFFRawVersionTag, TIFFRawSensorTag); in any other picture those tags are values like any
      // other and go along. (The image number TIFF/EP keeps in IFD0 is carried: the writer puts it
      // in the EXIF directory.)
      return true;
  }
}

bool TIFFRawVersionTag(uint16_t Tag) { return Tag == 50706 || Tag == 50707 || Tag == 37398; }

bool TIFFRawSensorTag(uint16_t Tag) {
  switch (Tag) {
    case 50710: case 50711: case 50712: case 50713: case 50714: case 50715: case 50716: case 50717:
    case 50718: case 50719: case 50720: case 50733: case 50737: case 50738: case 50780: case 50829:
    case 50830: case 50975: case 51008: case 51009: case 51022: case 51041: case 51125:
      return true;
    default:
      return false;
  }
}

bool TIFFPageMetadataTag(uint16_t Tag) {
  switch (Tag) {
    case 269: case 274: case 282: case 283: case 285: case 286: case 287: case 296: case 297:
      return false;
    default:
      return TIFFEXIFCarriedTag(pxexifIFD0, Tag);
  }
}

namespace {
int32_t WriteTIFF(TStream& Stream, bool Insert, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                  bool Page);
}  // namespace

int32_t TIFFWriteStream(TStream& Stream, bool Insert, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  return WriteTIFF(Stream, Insert, Bitmap, Params, Progress, Bitmap && !Bitmap->IsEmpty());
}

int32_t TIFFWriteEXIFForPage(TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress) {
  return WriteTIFF(Stream, false, nullptr, Params, Progress, true);
}

namespace {
// Page: the EXIF is a TIFF page's, not a block for another type's file.
int32_t WriteTIFF(TStream& Stream, bool Insert, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                  bool Page) {
  TIOParamsVals& P = Params;
  if (Bitmap && Bitmap->IsEmpty()) Bitmap = nullptr;
  // ---- samples and photometric interpretation ----
  std::unique_ptr<TPxBitmap> own;
  TPxBitmap* work = Bitmap;
  std::unique_ptr<TPxQuantizer> quant;
  std::vector<TRGB> qmap(256);
  int32_t spp = P.SamplesPerPixel(), bps = P.BitsPerSample();
  // Four samples of RGB asked: the alpha sample is written, an opaque picture's too.
  const bool alphaAsked = spp == 4 && bps == 8 && P.TIFF_PhotometInterpret() == ioTIFF_RGB;
  // Depths a page can be written in: up to 8 bits, or 16.
  if (bps < 1 || (bps > 8 && bps != 16)) bps = 8;
  if (spp < 1) spp = 3;
  TIOTIFFPhotometInterpret pi = P.TIFF_PhotometInterpret();
  if (work) {
    const TPxPixelFormat pf0 = work->PixelFormat();
    if ((pf0 == px1g && pi == ioTIFF_RGB && spp == 1 && bps == 1) || (pf0 == px24RGB && spp == 1 && bps == 1))
      pi = ioTIFF_BLACKISZERO;
    const bool bilevelAsked = spp == 1 && bps == 1 && (pi == ioTIFF_WHITEISZERO || pi == ioTIFF_BLACKISZERO);
    if (!bilevelAsked && pf0 == px1g) {
      own = std::make_unique<TPxBitmap>(work);
      own->SetPixelFormat(px24RGB);
      work = own.get();
    } else if (bilevelAsked && pf0 != px1g) {
      TRGB c0, c1;
      auto two = TwoColorsTo1Bit(work, c0, c1);
      if (!two) {
        two = std::make_unique<TPxBitmap>(work);
        two->SetPixelFormat(px1g);
      }
      own = std::move(two);
      work = own.get();
    }
    if (spp == 1 && (bps <= 8 || bps == 16) && (bps > 1 || pi == ioTIFF_RGBPALETTE) && work->PixelFormat() != px1g) {
      quant = std::make_unique<TPxQuantizer>(work, qmap.data(), std::min(bps >= 8 ? 256 : 1 << bps, 256));
      if (quant->GrayScale()) {
        pi = ioTIFF_BLACKISZERO;
      } else {
        pi = ioTIFF_RGBPALETTE;
        const TIOTIFFCompression c = P.TIFF_Compression();
        if (c != ioTIFF_LZW && c != ioTIFF_PACKBITS && c != ioTIFF_ZIP && c != ioTIFF_DEFLATE)
          P.SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
        if (bps == 16) bps = 8;
      }
    }
    const TPxPixelFormat pf = work->PixelFormat();
    if (pi == ioTIFF_RGBPALETTE && spp > 1) pi = ioTIFF_RGB;
    if (pf == px48RGB) {
      spp = 3;
      bps = 16;
      pi = ioTIFF_RGB;
    }
    if (bps > 8 && spp > 1) {
      spp = 3;
      bps = 8;
      pi = ioTIFF_RGB;
    }
    if ((pi == ioTIFF_WHITEISZERO || pi == ioTIFF_BLACKISZERO) && spp == 3 && bps == 8) pi = ioTIFF_RGB;
    if (pi == ioTIFF_RGB && spp == 1 && bps == 1) pi = ioTIFF_BLACKISZERO;
    if (pi == ioTIFF_YCBCR && P.TIFF_Compression() != ioTIFF_JPEG && P.TIFF_Compression() != ioTIFF_OLDJPEG) pi = ioTIFF_RGB;
    if (pi == ioTIFF_RGB && spp > 3) spp = 3;
    if (pf == px48RGB) {
      spp = 3;
      bps = 16;
      pi = ioTIFF_RGB;
    }
    if (pf == pxCMYK) {
      spp = 4;
      bps = 8;
      pi = ioTIFF_CMYK;
    }
    P.SetTIFF_PhotometInterpret(pi);
    P.SetSamplesPerPixel(spp);
    P.SetBitsPerSample(bps);
  }
  int32_t kind = 2;
  if (pi == ioTIFF_WHITEISZERO || pi == ioTIFF_BLACKISZERO) kind = 1;
  else if (pi == ioTIFF_RGBPALETTE) kind = 3;
  else if (pi == ioTIFF_CMYK) kind = 5;
  else if (pi == ioTIFF_CIELAB) kind = 7;
  const int32_t photometricKind = kind;

  // ---- compression ----
  int32_t comp = 1;
  bool twoD = false;
  TTIFFLZWCompFunc lzw = nullptr;
  int32_t predictor = 1;
  switch (P.TIFF_Compression()) {
    case ioTIFF_CCITT1D: comp = 2; kind = 0; break;
    case ioTIFF_G3FAX1D: comp = 3; kind = 0; break;
    case ioTIFF_G3FAX2D: comp = 3; kind = 0; twoD = true; break;
    case ioTIFF_G4FAX: comp = 4; kind = 0; break;
    case ioTIFF_LZW:
      lzw = P.TIFF_LZWCompFunc() ? P.TIFF_LZWCompFunc() : PxGetGlobalSettings()->DefTIFF_LZWCOMPFUNC();
      if (lzw) {
        comp = 5;
        predictor = 2;
      }
      break;
    case ioTIFF_OLDJPEG: comp = 6; break;
    case ioTIFF_JPEG: comp = 7; break;
    case ioTIFF_PACKBITS: comp = 32773; break;
    // Both as the code the TIFF standard gives Deflate, not the older private one (32946).
    case ioTIFF_ZIP:
    case ioTIFF_DEFLATE: comp = 8; break;
    default: comp = 1; break;
  }
  TIOJPEGColorspace jpegSpace = P.TIFF_JPEGColorSpace();
  if (comp == 6 || comp == 7) {
    switch (jpegSpace) {
      case ioJPEG_RGB: kind = 2; break;
      case ioJPEG_GRAYLEV: kind = 1; break;
      case ioJPEG_YCbCr: kind = 6; break;
      case ioJPEG_CMYK: kind = 5; break;
      default:
        kind = 2;
        jpegSpace = ioJPEG_RGB;
        break;
    }
  }
  // JPEG codes bytes, not bits: a bilevel page is written uncompressed, as a fax compression of a
  // deeper page is (a JPEG-compressed 1-bit page is no TIFF any reader takes).
  if (work && work->PixelFormat() == px1g && (comp == 6 || comp == 7)) {
    comp = 1;
    kind = photometricKind;
  }
  const bool jpeg = work && (comp == 6 || comp == 7);
  const int32_t fill = P.TIFF_FillOrder() == 2 ? 2 : 1;
  if (work && work->PixelFormat() != px1g && comp >= 2 && comp <= 4) {
    comp = 1;
    kind = pi == ioTIFF_WHITEISZERO || pi == ioTIFF_BLACKISZERO ? 1 : kind == 0 ? 2 : kind;
  }
  const bool alpha = work && work->PixelFormat() == px24RGB && kind == 2 && spp == 3 &&
                     (comp == 1 || comp == 5 || comp == 8 || comp == 32773) && (alphaAsked || PxAlphaNotOpaque(*Bitmap));
  if (!(work && bps == 8 && kind == 2 && (spp == 1 || spp == 3) && !alpha) || jpeg) predictor = 1;
  std::unique_ptr<TPxBitmap> inverted;
  if (work && comp >= 2 && comp <= 4) {
    // The fax coders take 1 as black.
    inverted = std::make_unique<TPxBitmap>(work);
    for (int32_t y = 0; y < inverted->Height(); ++y) {
      uint8_t* r = inverted->ScanLine(y);
      for (int64_t i = 0; i < inverted->Rowlen(); ++i) r[i] = static_cast<uint8_t>(~r[i]);
    }
    work = inverted.get();
  }

  // ---- header ----
  const int64_t start = Stream.Position();
  int64_t base = start;
  int32_t result = 1;
  int64_t linkPos = -1;
  uint32_t oldLink = 0;
  if (!Insert) {
    const uint8_t placeholder[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    if (!PxCodecWrite(Stream, Progress, placeholder, 8)) return 0;
  } else {
    base = 0;
    uint8_t h[4];
    Stream.SetPosition(0);
    const int32_t index = P.TIFF_ImageIndex();
    if (PxCodecRead(Stream, h, 4) < 4 || h[0] != 'I' || h[1] != 'I' || index < 0) {
      PxCodecAbort(Progress);
      return 0;
    }
    const int64_t size = Stream.Size();
    int64_t lp = 4;
    int32_t page = 0;
    std::unordered_set<uint32_t> seen;
    for (;;) {
      uint8_t b[4];
      Stream.SetPosition(lp);
      if (PxCodecRead(Stream, b, 4) < 4) break;
      const uint32_t link = PxGetLE32(b);
      if (page == index || (link == 0 && page < index)) {
        if (linkPos < 0) {
          linkPos = lp;
          oldLink = link;
        }
      }
      // A chain that loops or leaves the stream ends here.
      if (link == 0 || link + 2LL > size || !seen.insert(link).second) break;
      uint8_t c[2];
      Stream.SetPosition(link);
      if (PxCodecRead(Stream, c, 2) < 2) break;
      lp = link + 2LL + 12LL * PxGetLE16(c);
      ++page;
    }
    if (linkPos < 0) {
      PxCodecAbort(Progress);
      return 0;
    }
    result = page + 1;
    Stream.Seek(0, soEnd);
  }
  TTagList tags(Stream, Progress, base);

  // ---- tags before the data ----
  if (P.EXIF_HasEXIFData()) {
    if (work) P.SetEXIFPictureSize(work->Width(), work->Height());
    WriteEXIF(tags, P, Progress, Page);
  } else {
    tags.Text(270, P.TIFF_ImageDescription());
    tags.Text(305, P.EXIF_Software());
    double sx = 0, sy = 0;
    uint32_t su = 0;
    if (StatedTagResolution(P, sx, sy, su)) {
      tags.Rational(282, sx);
      tags.Rational(283, sy);
      tags.Short(296, su);
    } else if (!P.DpiAssumed()) {
      tags.Rational(282, P.DpiX());
      tags.Rational(283, P.DpiY());
      tags.Short(296, 2);
    }
  }
  // A TIFF page must state a resolution: a picture without one gets the square pixels' aspect
  // with no unit, which readers take as no resolution. (An image-less block of fields keeps its
  // lack of one: that lack is what it carries.)
  if (work && std::none_of(tags.Tags.begin(), tags.Tags.end(), [](const TTIFFTAG& T) { return T.IdTag == 282 || T.IdTag == 283; })) {
    tags.Rational(282, 1);
    tags.Rational(283, 1);
    tags.Short(296, 1);
  }
  const int32_t h = work ? work->Height() : 0, w = work ? work->Width() : 0;
  const TPxPixelFormat pf = work ? work->PixelFormat() : pxnull;
  if (work) {
    tags.Long(256, static_cast<uint32_t>(w));
    tags.Long(257, static_cast<uint32_t>(h));
    std::vector<uint32_t> bits;
    switch (pf) {
      case px1g: bits = {1}; break;
      case px8p:
      case px8g: bits = {static_cast<uint32_t>(kind == 1 || kind == 3 ? bps : 8)}; break;
      case px16g: bits = {16}; break;
      case pxCMYK: bits = {8, 8, 8, 8}; break;
      case px48RGB: bits = {16, 16, 16}; break;
      default:
        if (jpeg) bits = kind == 1 ? std::vector<uint32_t>{8} : kind == 5 ? std::vector<uint32_t>{8, 8, 8, 8} : std::vector<uint32_t>{8, 8, 8};
        else if (kind == 1 || kind == 3) bits = {static_cast<uint32_t>(bps)};
        else if (kind == 5) bits = {8, 8, 8, 8};
        else bits = alpha ? std::vector<uint32_t>{8, 8, 8, 8} : std::vector<uint32_t>{8, 8, 8};
        break;
    }
    if (pf == px8g && kind == 1 && bps > 8) bits = {8};
    if (pf == px16g) bits = {16};
    tags.Shorts(258, bits);
    tags.Short(259, static_cast<uint32_t>(comp));
    uint32_t photo;
    if (pf == px1g) photo = kind == 0 ? 0 : 1;
    else if (kind == 1) photo = 1;
    else if (kind == 3) photo = 3;
    else if (kind == 5) photo = 5;
    else if (kind == 6) photo = 6;
    else if (kind == 7) photo = 8;
    else photo = 2;
    tags.Short(262, photo);
    tags.Text(269, P.TIFF_DocumentName());
    // Samples are always written contiguous; said so wherever there are several, and where the page had it.
    if (bits.size() > 1 || P.TIFF_PlanarConf() >= 0 || (comp >= 2 && comp <= 4)) tags.Short(284, 1);
    if (comp >= 2 && comp <= 4) {
      // No CleanFaxData: a fax tag outside baseline TIFF that no reader needs and validators flag.
      tags.Short(266, static_cast<uint32_t>(fill));
    }
  }
  if (PxCodecAborted(Progress)) return 0;

  // ---- strips ----
  std::vector<uint32_t> offsets, counts;
  int32_t rowsPerStrip = std::max(h, 1);
  int32_t writtenSpp = 1;
  if (jpeg) {
    // The whole picture as one JPEG stream, written by the JPEG writer with its own parameters.
    writtenSpp = kind == 1 ? 1 : kind == 5 ? 4 : 3;
    TIOParamsVals jp(nullptr);
    jp.SetJPEG_Quality(P.TIFF_JPEGQuality());
    jp.SetJPEG_ColorSpace(jpegSpace);
    // Colour sampled at half in both directions, as the page's YCbCrSubSampling says (the
    // default a reader takes where the tag is missing); another sampling would disagree with it.
    jp.SetJPEG_CromaSubsampling(ioJPEG_HIGH);
    jp.SetDpiX(P.DpiX());
    jp.SetDpiY(P.DpiY());
    TMemoryStream ms;
    TProgressRec quiet;
    quiet.Aborting = Progress.Aborting;
    try {
      JPEGWriteStream(ms, work, jp, quiet);
    } catch (const std::exception&) {
      PxCodecAbort(Progress);
    }
    if (PxCodecAborted(Progress) || ms.Size() <= 0) {
      PxCodecAbort(Progress);
      return 0;
    }
    if (Stream.Position() & 1) PxCodecWriteByte(Stream, Progress, 0);
    const int64_t at = Stream.Position() - base;
    const int64_t len = ms.Size();
    if (!PxCodecWrite(Stream, Progress, ms.Memory(), len)) return 0;
    tags.Long(278, static_cast<uint32_t>(h));
    if (kind == 6) tags.Shorts(530, {2, 2});
    if (comp == 7) {
      tags.Long(273, static_cast<uint32_t>(at));
      tags.Long(279, static_cast<uint32_t>(len));
    } else {
      // The interchange format points at the whole stream, the strip at its scan data.
      const auto* d = static_cast<const uint8_t*>(ms.Memory());
      int64_t sos = 0;
      while (sos + 1 < len && !(d[sos] == 0xFF && d[sos + 1] == 0xDA)) ++sos;
      tags.Long(514, static_cast<uint32_t>(len));
      tags.Long(513, static_cast<uint32_t>(at));
      tags.Long(279, static_cast<uint32_t>(len - sos));
      tags.Long(273, static_cast<uint32_t>(at + sos));
      tags.Short(512, 1);
    }
  } else if (work) {
    const TPxDataAccess access = work->Access();
    work->SetAccess(pxdRead);
    // The bytes of one output row.
    int32_t outBits;
    int32_t outSamples = 1;
    if (pf == px1g) {
      outBits = 1;
    } else if (kind == 1 || kind == 3) {
      outBits = pf == px16g ? 16 : bps;
    } else if (kind == 5) {
      outBits = 8;
      outSamples = 4;
    } else if (pf == px48RGB) {
      outBits = 16;
      outSamples = 3;
    } else {
      outBits = 8;
      outSamples = alpha ? 4 : 3;
    }
    writtenSpp = pf == px1g || kind <= 1 || kind == 3 ? 1 : kind == 5 ? 4 : alpha ? 4 : 3;
    const int64_t rowBytes = (static_cast<int64_t>(w) * outBits * outSamples + 7) / 8;
    int32_t strips;
    if (comp == 8) strips = 1;
    else if (P.TIFF_StripCount() > 0) strips = P.TIFF_StripCount();
    else strips = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(h) * rowBytes / 524288, 1));
    strips = std::clamp(strips, 1, std::max(h, 1));
    rowsPerStrip = h / strips;
    if (h % strips) ++strips;
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) + 16);
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * 3 + 16);
    // A large uncompressed page is written behind its conversion; a small one is not worth a thread.
    const bool behind = comp == 1 && static_cast<int64_t>(h) * rowBytes >= (int64_t{8} << 20);
    TStripCoder coder(Stream, Progress, comp, twoD, fill, lzw, P.TIFF_ZIPCompression(), w, behind);
    const TRGB* pal = pf == px8p ? static_cast<const TRGB*>(work->PaletteBuffer()) : nullptr;
    const int32_t palCount = pf == px8p ? work->PaletteLength() : 0;
    TPxBitmap* alphaCh = alpha ? Bitmap->AlphaChannelOpt() : nullptr;
    int64_t stripStart = Stream.Position();
    int32_t inStrip = 0;
    // Rows written whole by their conversion need no clearing first; the packed ones OR in bits.
    const bool wholeRows = pf == px24RGB && kind == 2;
    for (int32_t y = 0; y < h && !PxCodecAborted(Progress); ++y) {
      if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / h));
      const uint8_t* src = work->ScanLine(y);
      // An uncompressed row is made where it is written from.
      uint8_t* o = comp == 1 ? coder.RowSlot(rowBytes) : out.data();
      if (!wholeRows) std::memset(o, 0, static_cast<size_t>(rowBytes));
      if (pf == px1g) {
        std::memcpy(o, src, static_cast<size_t>((w + 7) / 8));
      } else if (pf == px8p || pf == px8g || pf == px16g) {
        for (int32_t x = 0; x < w; ++x) {
          uint32_t v;
          if (pf == px16g) {
            v = PxGetLE16(src + 2 * x);
            if (outBits < 16) v >>= 16 - outBits;
          } else if (pf == px8p && kind == 1) {
            // A grey palette is written as the grey levels it stands for.
            v = static_cast<int32_t>(src[x]) < palCount ? pal[src[x]].r : 0;
            if (outBits < 8) v >>= 8 - outBits;
          } else if (pf == px8p) {
            v = src[x];
            if (outBits < 8 && v >= (1u << outBits) && quant && static_cast<int32_t>(v) < palCount)
              v = static_cast<uint32_t>(std::max(quant->GetRGBIndex(pal[v]), 0));
          } else {
            v = src[x];
            if (outBits < 8) v >>= 8 - outBits;  // grey keeps its high bits
          }
          if (outBits == 8) {
            o[x] = static_cast<uint8_t>(v);
          } else if (outBits == 16) {
            const uint32_t v16 = pf == px16g ? v : v * 257;
            PxPutLE16(o + 2 * x, static_cast<uint16_t>(v16));
          } else {
            const int64_t bit = static_cast<int64_t>(x) * outBits;
            for (int32_t k = 0; k < outBits; ++k)
              if ((v >> (outBits - 1 - k)) & 1) o[(bit + k) >> 3] |= static_cast<uint8_t>(0x80 >> ((bit + k) & 7));
          }
        }
      } else if (pf == px24RGB || pf == pxCIELab || pf == px32RGB || pf == px32f) {
        const uint8_t* c = src;
        if (pf != px24RGB) {
          PxRowToBGR(work, pf, src, w, bgr.data());
          c = bgr.data();
        }
        if (kind == 5) {
          PxCodecConvertRow(c, pxcmsBGR, o, pxcmsCMYK, w, &P);
          for (int64_t i = 0; i < 4LL * w; ++i) o[i] = static_cast<uint8_t>(255 - o[i]);
        } else if (kind == 7) {
          PxCodecConvertRow(c, pxcmsBGR, o, pxcmsCIELab, w, &P);
        } else if (kind == 1 || kind == 3) {
          for (int32_t x = 0; x < w; ++x) {
            const auto v = static_cast<uint32_t>(std::max(quant ? quant->GetRGBIndex(TRGB{c[3 * x], c[3 * x + 1], c[3 * x + 2]}) : 0, 0));
            if (outBits == 8) {
              o[x] = static_cast<uint8_t>(v);
            } else if (outBits == 16) {
              PxPutLE16(o + 2 * x, static_cast<uint16_t>(v * 257));
            } else {
              const int64_t bit = static_cast<int64_t>(x) * outBits;
              for (int32_t k = 0; k < outBits; ++k)
                if ((v >> (outBits - 1 - k)) & 1) o[(bit + k) >> 3] |= static_cast<uint8_t>(0x80 >> ((bit + k) & 7));
            }
          }
        } else if (alpha) {
          const uint8_t* a = alphaCh ? alphaCh->ScanLine(y) : nullptr;
          for (int32_t x = 0; x < w; ++x) {
            o[4 * x] = c[3 * x + 2];
            o[4 * x + 1] = c[3 * x + 1];
            o[4 * x + 2] = c[3 * x];
            o[4 * x + 3] = a ? a[x] : 255;
          }
        } else {
          SwapRBCopy(c, o, w);
          if (predictor == 2)
            for (int64_t i = 3LL * w - 1; i >= 3; --i) o[i] = static_cast<uint8_t>(o[i] - o[i - 3]);
        }
      } else if (pf == pxCMYK) {
        for (int64_t i = 0; i < 4LL * w; ++i) o[i] = static_cast<uint8_t>(255 - src[i]);
      } else if (pf == px48RGB) {
        std::memcpy(o, src, static_cast<size_t>(w) * 6);
      }
      if (comp == 1) coder.Put(rowBytes);
      else coder.Row(o, static_cast<int32_t>(rowBytes));
      if (PxCodecAborted(Progress)) break;
      if (++inStrip == rowsPerStrip || y == h - 1) {
        coder.Finish();
        const int64_t end = coder.Position();
        offsets.push_back(static_cast<uint32_t>(stripStart - base));
        counts.push_back(static_cast<uint32_t>(end - stripStart));
        stripStart = end;
        inStrip = 0;
      }
    }
    if (!PxCodecAborted(Progress)) coder.FinishRuns();
    work->SetAccess(access);
    if (PxCodecAborted(Progress)) return 0;
    tags.Long(278, static_cast<uint32_t>(rowsPerStrip));
    if (offsets.size() == 1) {
      tags.Long(273, offsets[0]);
      tags.Long(279, counts[0]);
    } else {
      tags.Longs(273, offsets);
      tags.Longs(279, counts);
    }
  }

  // ---- tags after the data ----
  if (work) {
    tags.Short(277, static_cast<uint32_t>(writtenSpp));
    // The alpha written is the picture's own, not multiplied into the colours.
    if (alpha) tags.Short(338, 2);
    if (predictor == 2) tags.Short(317, 2);
    tags.Text(285, P.TIFF_PageName());
    // The field keeps a position in whole units: while it still says what the page's own entry
    // said, that entry (carried with the EXIF) stays as it was, fraction and all.
    const TPxEXIFOriginal* orig = P.EXIF_HasEXIFData() ? P.EXIF_Original().get() : nullptr;
    for (const auto& [tag, pos] : {std::pair<uint16_t, int32_t>{286, P.TIFF_XPos()}, {287, P.TIFF_YPos()}}) {
      const TPxEXIFEntry* was = orig ? FindEntry(orig->Dirs[pxexifIFD0], tag) : nullptr;
      const bool carried = std::any_of(tags.Tags.begin(), tags.Tags.end(), [t = tag](const TTIFFTAG& T) { return T.IdTag == t; });
      if (carried && was && was->Type == kRational && was->Count == 1 && was->Value.size() >= 8) {
        const uint32_t den = PxGetLE32(reinterpret_cast<const uint8_t*>(was->Value.data()) + 4);
        const TPxEXIFEntry* unit = FindEntry(orig->Dirs[pxexifIFD0], 296);
        const bool cm = unit && unit->Type == kShort && unit->Value.size() >= 2 &&
                        PxGetLE16(reinterpret_cast<const uint8_t*>(unit->Value.data())) == 3;
        const double v = den == 0 ? 0 : PxGetLE32(reinterpret_cast<const uint8_t*>(was->Value.data())) / double(den) * (cm ? 2.54 : 1);
        if (static_cast<int32_t>(std::clamp(v, -2e9, 2e9)) == pos) continue;
      }
      if (carried) std::erase_if(tags.Tags, [t = tag](const TTIFFTAG& T) { return T.IdTag == t; });
      if (pos != 0) tags.Rational(tag, pos);
    }
    // Only the options tag of the compression in use: readers take the other as unknown.
    if (comp == 3) tags.Long(292, twoD ? 1 : 0);
    if (comp == 4) tags.Long(293, 0);
    if (P.TIFF_NewSubfileType() >= 0) tags.Long(254, static_cast<uint32_t>(P.TIFF_NewSubfileType()));
    if (P.TIFF_PageNumber() >= 0 || P.TIFF_PageCount() >= 0)
      tags.Shorts(297, {static_cast<uint32_t>(std::max(P.TIFF_PageNumber(), 0)), static_cast<uint32_t>(std::max(P.TIFF_PageCount(), 0))});
    std::unique_ptr<uint8_t[]> iptc;
    int32_t iptcLen = 0;
    if (P.IPTC_Info()) P.IPTC_Info()->SaveToStandardBuffer(iptc, iptcLen, false);
    if (iptc && iptcLen > 0) {
      tags.AddBytes(33723, kLong, iptc.get(), static_cast<uint32_t>((iptcLen + 3) / 4), iptcLen);
    }
    if (!P.XMP_Info().empty()) {
      const std::string xmp = PxXMPWithWrapper(P.XMP_Info());
      tags.AddBytes(700, kByte, xmp.data(), static_cast<uint32_t>(xmp.size()));
    }
    // A Photoshop resource block (a JPEG's APP13, a PNG's raw profile) in its tag, without its IPTC,
    // which has the tag above; the photo's own tag, where its directory brought one, stays.
    const bool photoshopTag = std::any_of(tags.Tags.begin(), tags.Tags.end(), [](const TTIFFTAG& T) { return T.IdTag == 34377; });
    // (A JPEG spreads a large one over several segments: it is written whole.)
    if (const std::vector<uint8_t> old = PxPhotoshopBlockOfMarkers(*P.JPEG_MarkerList()); !photoshopTag && !old.empty()) {
      const TPxIPTCInfoList none;
      const std::vector<uint8_t> block = JPEGPhotoshopBlockWithIPTC(old.data(), old.size(), none);
      if (block.size() > 14) tags.AddBytes(34377, kByte, block.data() + 14, static_cast<uint32_t>(block.size() - 14));
    }
    if (TPxImagingAnnot* annot = P.ImagingAnnotOpt()) {
      std::unique_ptr<uint8_t[]> buf;
      int32_t len = 0;
      annot->SaveToStandardBuffer(buf, len);
      if (buf && len > 0) tags.AddBytes(32932, kByte, buf.get(), static_cast<uint32_t>(len));
    }
    if (TPXICC* icc = P.InputICCProfileOpt(); icc && icc->IsValid() && !icc->IsApplied() && icc->RawLength() > 0)
      tags.AddBytes(34675, kUndefined, icc->Raw(), static_cast<uint32_t>(icc->RawLength()));
    if (kind == 3) {
      const int32_t n = 1 << std::min(bps, 8);
      std::vector<uint32_t> cm(static_cast<size_t>(3 * n));
      for (int32_t i = 0; i < n; ++i) {
        cm[static_cast<size_t>(i)] = qmap[static_cast<size_t>(i)].r * 257u;
        cm[static_cast<size_t>(n + i)] = qmap[static_cast<size_t>(i)].g * 257u;
        cm[static_cast<size_t>(2 * n + i)] = qmap[static_cast<size_t>(i)].b * 257u;
      }
      tags.Shorts(320, cm);
    }
  }
  if (PxCodecAborted(Progress)) return 0;

  // ---- the IFD ----
  const uint32_t ifd = tags.WriteIFD(Insert ? oldLink : 0);
  if (PxCodecAborted(Progress)) return 0;
  const int64_t end = Stream.Position();
  if (Insert) {
    Stream.SetPosition(linkPos);
  } else {
    Stream.SetPosition(start + 4);
  }
  uint8_t b[4];
  PxPutLE32(b, ifd);
  PxCodecWrite(Stream, Progress, b, 4);
  Stream.SetPosition(end);
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, 100);
  return PxCodecAborted(Progress) ? 0 : result;
}
}  // namespace
