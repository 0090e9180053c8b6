// Editing existing TIFF files: pages deleted (the rest rebuilt in the file's own byte order with
// every offset recomputed) and the EXIF tags of one page replaced.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/TiffInternal.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxTIFFHandler.h"
#include "imaging/core/PxUtils.h"
#include "platform/StreamedSave.h"

namespace {

constexpr int32_t kMaxPages = 65536;

// Reads from the source TIFF (offsets from Base), writes the new one into Out.
class TRebuild {
public:
  TRebuild(TStream& Src, int64_t Base, bool Big, TStream& Dest)
      : Out(Dest), fSrc(Src), fBase(Base), fBig(Big), fSize(Src.Size()),
        fClaims(fSize - Base), fLeft(uint64_t(std::max<int64_t>(fSize - Base, 0)) * 10 + (1u << 20)) {}

  TStream& Out;  // the new file from its position 0

  uint16_t Get16(const uint8_t* p) const { return fBig ? PxGetBE16(p) : PxGetLE16(p); }
  uint32_t Get32(const uint8_t* p) const { return fBig ? PxGetBE32(p) : PxGetLE32(p); }
  void Put16(uint8_t* p, uint16_t v) const {
    if (fBig) {
      p[0] = static_cast<uint8_t>(v >> 8);
      p[1] = static_cast<uint8_t>(v);
    } else {
      PxPutLE16(p, v);
    }
  }
  void Put32(uint8_t* p, uint32_t v) const {
    if (fBig) {
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    } else {
      PxPutLE32(p, v);
    }
  }
  // Count bytes of the source at Offset; the part the source lacks reads as zero.
  std::vector<uint8_t> Read(int64_t Offset, int64_t Count) const {
    std::vector<uint8_t> b(static_cast<size_t>(std::max<int64_t>(Count, 0)), 0);
    const int64_t at = fBase + Offset;
    if (Count > 0 && at >= 0 && at < fSize) {
      fSrc.SetPosition(at);
      fSrc.Read(b.data(), static_cast<int32_t>(std::min<int64_t>(Count, fSize - at)));
    }
    return b;
  }
  void ClaimHeader() { fClaims.Claim(0, 8); }
  bool Inside(int64_t Offset, int64_t Count) const { return Offset >= 0 && fBase + Offset + Count <= fSize; }
  uint32_t Here() const { return static_cast<uint32_t>(Out.Position()); }
  void Even() {
    if (Out.Position() & 1) {
      const uint8_t z = 0;
      Out.WriteBuffer(&z, 1);
    }
  }
  // Directories that name the same directories over and over would make the new file many times
  // the old one: such a file is refused as damaged.
  uint32_t Append(const std::vector<uint8_t>& B) {
    if (B.size() > fLeft)
      throw EReadError("The TIFF file is damaged: its directories name the same data over and over");
    fLeft -= B.size();
    const uint32_t at = Here();
    if (!B.empty()) Out.WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
    return at;
  }
  // The bytes of Count at Offset that the source really holds.
  int64_t Present(int64_t Offset, int64_t Count) const {
    const int64_t at = fBase + Offset;
    if (Offset < 0 || at >= fSize || Count <= 0) return 0;
    return std::min(Count, fSize - at);
  }
  // Copies Count bytes (which the source holds) from the source at Offset to the end of the new
  // file, noting them as data its directories claim unless Claimed is false; returns where.
  uint32_t CopyBlock(int64_t Offset, int64_t Count, bool Claimed = true) {
    if (Claimed) fClaims.Claim(Offset, static_cast<uint64_t>(std::max<int64_t>(Count, 0)));
    const uint32_t at = Here();
    int64_t done = 0;
    while (done < Count) {
      const int64_t n = std::min<int64_t>(Count - done, 1 << 20);
      Append(Read(Offset + done, n));
      done += n;
    }
    return at;
  }

  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count;
    uint8_t Value[4];
    uint64_t Bytes() const { return static_cast<uint64_t>(Count) * TIFFTypeSize(Type); }
  };
  // The entries of the IFD at Offset (only those the source holds); false when there is none.
  // Data running into a directory is damage too, so each directory is claimed as read.
  bool LoadIFD(uint32_t Offset, std::vector<TEntry>& E, int64_t& After) {
    E.clear();
    if (!Inside(Offset, 2)) return false;
    const auto c = Read(Offset, 2);
    const int64_t n = std::min<int64_t>(Get16(c.data()), std::max<int64_t>(0, (fSize - fBase - Offset - 2) / 12));
    fClaims.Claim(Offset, static_cast<uint64_t>(2 + 12 * n));
    const auto raw = Read(Offset + 2LL, 12 * n);
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t* p = &raw[static_cast<size_t>(12 * i)];
      TEntry e{Get16(p), Get16(p + 2), Get32(p + 4), {}};
      std::memcpy(e.Value, p + 8, 4);
      E.push_back(e);
    }
    After = Offset + 2 + 12 * n;
    return true;
  }
  // Element i of a SHORT or LONG value.
  std::vector<uint32_t> Values(const TEntry& e) const {
    std::vector<uint32_t> v;
    const int32_t size = TIFFTypeSize(e.Type);
    if ((size != 2 && size != 4) || e.Bytes() > static_cast<uint64_t>(fSize)) return v;
    const std::vector<uint8_t> b = e.Bytes() <= 4 ? std::vector<uint8_t>(e.Value, e.Value + 4) : Read(Get32(e.Value), static_cast<int64_t>(e.Bytes()));
    for (uint32_t i = 0; i < e.Count; ++i) v.push_back(size == 2 ? Get16(&b[2 * i]) : Get32(&b[4 * i]));
    return v;
  }
  // Writes an IFD with its values; returns its position. Offsets in the entries are rewritten.
  // Open: the directories being written around it, for a pointer back at one of them (a loop).
  uint32_t WriteIFD(std::vector<TEntry>& E, bool Page, std::vector<uint32_t> Open = {}) {
    std::vector<uint32_t> counts, copied;
    // A JPEG stream the directory points at whole (an old-style JPEG page, a preview): where and
    // how long.
    int64_t jpegAt = -1, jpegLength = 0;
    for (const TEntry& e : E) {
      if (e.Tag == 279 || e.Tag == 325) counts = Values(e);
      const std::vector<uint32_t> v = e.Count == 1 && (e.Tag == 513 || e.Tag == 514) ? Values(e) : std::vector<uint32_t>();
      if (!v.empty()) (e.Tag == 513 ? jpegAt : jpegLength) = v[0];
    }
    const bool jpeg = jpegAt >= 0 && jpegLength > 0 && Present(jpegAt, jpegLength) == jpegLength;
    for (size_t i = 0; i < E.size();) {
      TEntry& e = E[i];
      // Pointers into places this rebuild does not carry over would point into the old layout.
      if (((e.Tag == 513 || e.Tag == 514) && !jpeg) || (!Page && (e.Tag == 34665 || e.Tag == 34853))) {
        E.erase(E.begin() + static_cast<long>(i));
        continue;
      }
      if (e.Tag == 513) {
        Even();
        e.Type = 4;
        Put32(e.Value, CopyBlock(jpegAt, jpegLength));
        ++i;
        continue;
      }
      if (e.Tag == 514) {
        ++i;
        continue;
      }
      // Pictures a page holds beside its own (reduced ones, a raw file's previews) are pages
      // written anew; those that cannot be read, or point back around them, are cut.
      if (e.Tag == 330) {
        std::vector<uint32_t> moved;
        for (const uint32_t at : Values(e)) {
          std::vector<TEntry> sub;
          int64_t after = 0;
          if (Open.size() >= 8 || std::find(Open.begin(), Open.end(), at) != Open.end() || !LoadIFD(at, sub, after) ||
              sub.empty())
            continue;
          std::vector<uint32_t> open = Open;
          open.push_back(at);
          moved.push_back(WriteIFD(sub, true, open));
        }
        if (moved.empty() || (e.Type != 4 && e.Type != 13)) {
          E.erase(E.begin() + static_cast<long>(i));
          continue;
        }
        e.Count = static_cast<uint32_t>(moved.size());
        std::vector<uint8_t> b(4 * moved.size());
        for (size_t s = 0; s < moved.size(); ++s) Put32(&b[4 * s], moved[s]);
        if (b.size() == 4) {
          std::memcpy(e.Value, b.data(), 4);
        } else {
          Even();
          Put32(e.Value, Append(b));
        }
        ++i;
        continue;
      }
      // Directories a page points at (EXIF, GPS, Interop, Kodak's, any of type IFD) move along
      // with it, each written anew; one pointing back at a directory around it is a loop, cut.
      const bool directory = e.Count == 1 && (e.Type == 4 || e.Type == 13) &&
                             (e.Type == 13 || e.Tag == 34665 || e.Tag == 34853 || e.Tag == 40965 || e.Tag == 0x8290);
      if (directory) {
        std::vector<TEntry> sub;
        int64_t after = 0;
        const uint32_t at = Get32(e.Value);
        if (Open.size() >= 8 || std::find(Open.begin(), Open.end(), at) != Open.end() || !LoadIFD(at, sub, after) ||
            sub.empty()) {
          E.erase(E.begin() + static_cast<long>(i));
          continue;
        }
        std::vector<uint32_t> open = Open;
        open.push_back(at);
        Put32(e.Value, WriteIFD(sub, false, open));
      } else if (e.Tag == 37500 && e.Bytes() > 4 && e.Bytes() <= (1u << 24) &&
                 Present(Get32(e.Value), static_cast<int64_t>(e.Bytes())) == static_cast<int64_t>(e.Bytes())) {
        fClaims.Claim(Get32(e.Value), e.Bytes());
        uint32_t noteAt = 0;
        if (const int32_t n = PlaceMakerNote(Get32(e.Value), static_cast<int32_t>(e.Bytes()), noteAt); n > 0) {
          e.Type = 7;
          e.Count = static_cast<uint32_t>(n);
          Put32(e.Value, noteAt);
        } else {
          // A maker note whose values count from the start of the file has them shifted with it.
          std::vector<uint8_t> note = Read(Get32(e.Value), static_cast<int64_t>(e.Bytes()));
          Even();
          PxMakerNoteRelocate(note, !fBig, Get32(e.Value), Here());
          Put32(e.Value, Append(note));
        }
      } else if (Page && (e.Tag == 273 || e.Tag == 324)) {
        std::vector<uint32_t> offs = Values(e);
        std::vector<uint32_t> moved(offs.size());
        copied.assign(offs.size(), 0);
        // Only the bytes the source holds move; the counts written below say how many.
        for (size_t s = 0; s < offs.size(); ++s) {
          copied[s] = static_cast<uint32_t>(Present(offs[s], s < counts.size() ? counts[s] : 0));
          // An old-style JPEG page's strips lie inside its interchange stream: their bytes are
          // that stream's, taken once more.
          const bool inJpeg = jpeg && offs[s] >= jpegAt && offs[s] + int64_t(copied[s]) <= jpegAt + jpegLength;
          moved[s] = CopyBlock(offs[s], copied[s], !inJpeg);
        }
        // Short offsets that cannot hold the new positions become long ones.
        bool wide = e.Type == 4;
        for (uint32_t m : moved) wide = wide || m > 65535;
        e.Type = wide ? 4 : 3;
        std::vector<uint8_t> b(moved.size() * (wide ? 4 : 2));
        for (size_t s = 0; s < moved.size(); ++s) {
          if (wide) Put32(&b[4 * s], moved[s]);
          else Put16(&b[2 * s], static_cast<uint16_t>(moved[s]));
        }
        if (b.size() <= 4) {
          std::memset(e.Value, 0, 4);
          if (!b.empty()) std::memcpy(e.Value, b.data(), b.size());
        } else {
          Even();
          Put32(e.Value, Append(b));
        }
      } else if (Page && (e.Tag == 279 || e.Tag == 325) && copied.size() == e.Count) {
        std::vector<uint8_t> b(copied.size() * 4);
        for (size_t s = 0; s < copied.size(); ++s) Put32(&b[4 * s], copied[s]);
        e.Type = 4;
        if (b.size() <= 4) {
          std::memset(e.Value, 0, 4);
          if (!b.empty()) std::memcpy(e.Value, b.data(), b.size());
        } else {
          Even();
          Put32(e.Value, Append(b));
        }
      } else if (e.Bytes() > 4) {
        // A value the source does not hold whole is cut to the whole values it holds (its count
        // made to match), or left out when it holds none: nothing is made up for the rest.
        const uint32_t from = Get32(e.Value);
        const int64_t size = TIFFTypeSize(e.Type);
        const uint32_t keep = static_cast<uint32_t>(
            std::min<int64_t>(e.Count, Present(from, static_cast<int64_t>(e.Bytes())) / size));
        if (keep == 0) {
          E.erase(E.begin() + static_cast<long>(i));
          continue;
        }
        e.Count = keep;
        if (e.Bytes() <= 4) {
          const std::vector<uint8_t> v = Read(from, static_cast<int64_t>(e.Bytes()));
          std::memset(e.Value, 0, 4);
          std::memcpy(e.Value, v.data(), v.size());
        } else {
          Even();
          Put32(e.Value, CopyBlock(from, static_cast<int64_t>(e.Bytes())));
        }
      }
      ++i;
    }
    Even();
    const uint32_t at = Here();
    std::vector<uint8_t> b(2 + 12 * E.size() + 4, 0);
    Put16(b.data(), static_cast<uint16_t>(E.size()));
    for (size_t i = 0; i < E.size(); ++i) {
      uint8_t* p = &b[2 + 12 * i];
      Put16(p, E[i].Tag);
      Put16(p + 2, E[i].Type);
      Put32(p + 4, E[i].Count);
      std::memcpy(p + 8, E[i].Value, 4);
    }
    Append(b);
    return at;
  }

  // Writes the maker note of Bytes at Offset as the saves write one: with what it points at outside
  // itself taken along, its offsets following it when they count from the start of the file. Its
  // length (At: where it starts), 0 when it cannot be read so (nothing written).
  int32_t PlaceMakerNote(uint32_t Offset, int32_t Bytes, uint32_t& At) {
    TPxTagsHandler note;
    try {
      fSrc.SetPosition(fBase + Offset);
      note.ReadFromStream(fSrc, Bytes, !fBig, fBase);
      note.TakeAlong(fSrc, fBase);
    } catch (...) {
      return 0;
    }
    if (note.OriginalNote().empty()) return 0;
    return note.WriteOriginalToStream(Out, 0, At);
  }

private:
  TStream& fSrc;
  int64_t fBase;
  bool fBig;
  int64_t fSize;
  TPxTIFFClaims fClaims;  // the old file's data taken, against counts running into other data
  uint64_t fLeft;         // bytes the new file may still grow by, its directories included
};

}  // namespace

int32_t TIFFCopyWithoutPages(TStream& Stream, TStream& Dest, const int32_t* Indexes, int32_t Count) {
  const int64_t p = Stream.Position();
  uint8_t h[4];
  if (PxCodecRead(Stream, h, 4) < 4 || !((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) {
    Stream.SetPosition(p);
    return -1;
  }
  const bool big = h[0] == 'M';
  TRebuild r(Stream, p, big, Dest);
  r.ClaimHeader();
  r.Out.WriteBuffer(h, 4);
  int64_t pendingLink = 4;
  const uint8_t zero[4] = {};
  r.Out.WriteBuffer(zero, 4);
  std::vector<int32_t> drop(Indexes, Indexes + std::max(Count, 0));
  std::sort(drop.begin(), drop.end());
  size_t nextDrop = 0;
  int32_t kept = 0, page = 0;
  int64_t linkAt = 4;
  uint32_t previous = 0;
  std::unordered_set<uint32_t> seen;
  while (page < kMaxPages) {
    const auto lb = r.Read(linkAt, 4);
    const uint32_t link = r.Get32(lb.data());
    // The chain ends at a zero link, a repeated one, or one that loops back.
    if (link == 0 || link == previous || !seen.insert(link).second) break;
    previous = link;
    std::vector<TRebuild::TEntry> entries;
    int64_t after = 0;
    if (!r.LoadIFD(link, entries, after)) break;
    linkAt = after;
    while (nextDrop < drop.size() && drop[nextDrop] < page) ++nextDrop;
    if (nextDrop < drop.size() && drop[nextDrop] == page) {
      ++nextDrop;
    } else {
      const uint32_t at = r.WriteIFD(entries, true, {link});  // its next-IFD field, 0, ends it
      const int64_t end = r.Out.Position();
      uint8_t b[4];
      r.Put32(b, at);
      r.Out.SetPosition(pendingLink);
      r.Out.WriteBuffer(b, 4);
      pendingLink = end - 4;
      r.Out.SetPosition(end);
      ++kept;
    }
    ++page;
  }
  return kept;
}

int32_t TIFFDeletePages(TStream& Stream, const int32_t* Indexes, int32_t Count) {
  const int64_t p = Stream.Position();
  TMemoryStream out;
  out.SetSize(std::max<int64_t>(Stream.Size() - p, 0));
  out.SetPosition(0);
  const int32_t kept = TIFFCopyWithoutPages(Stream, out, Indexes, Count);
  if (kept < 0) return 0;
  const int64_t length = out.Position();
  Stream.SetSize(p);
  Stream.SetPosition(p);
  Stream.WriteBuffer(out.Memory(), length);
  return kept;
}

int32_t TIFFDeletePage(TStream& Stream, int32_t Index) { return TIFFDeletePages(Stream, &Index, 1); }

bool TIFFInjectEXIF(TStream& Source, TStream& Dest, TIOParamsVals& Params, int32_t PageIndex) {
  // The EXIF fields as a TIFF block of their own.
  TMemoryStream block;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  if (TIFFWriteEXIFForPage(block, Params, progress) != 1 || abort) return false;
  block.SetPosition(0);
  TPxTIFFHandler exif;
  if (!exif.ReadStream(block) || exif.GetPagesCount() < 1) return false;
  const int64_t pos = Source.Position();
  TPxTIFFHandler dest;
  try {
    if (!dest.ReadStream(Source)) return false;
  } catch (const Exception&) {
    return false;
  }
  // Tags of another byte order cannot be copied into the page.
  if (PageIndex < 0 || PageIndex >= dest.GetPagesCount() || !dest.LittleEndian()) return false;
  static const int32_t tags[] = {271,   272,   306,   274,   282,   283,   296,   305,   315,   318,   531,   319,
                                 529,   532,   33432, 18246, 40091, 40092, 40093, 40094, 40095, 34665, 34853};
  for (int32_t tag : tags) dest.CopyTag(0, exif.FindTag(0, tag), exif, PageIndex);
  if (&Dest == &Source) {
    // The rebuilt file replaces the old content from where it started.
    TMemoryStream out;
    dest.WriteStream(out, -1);
    Source.SetSize(pos);
    Source.SetPosition(pos);
    Source.WriteBuffer(out.Memory(), out.Size());
  } else {
    dest.WriteStream(Dest, -1);
  }
  return true;
}

bool TIFFInjectEXIF(const std::string& SourceFile, const std::string& DestFile, TIOParamsVals& Params, int32_t PageIndex) {
  TMemoryStream in;
  {
    TPxWideFileStream f(SourceFile, fmOpenRead | fmShareDenyWrite);
    PxStreamCopy(in, f, 0);
  }
  in.SetPosition(0);
  // The rebuilt file goes straight into the temporary file that replaces the destination.
  bool ok = false;
  SaveStreamAtomically(DestFile, [&](TStream& out) { return ok = TIFFInjectEXIF(in, out, Params, PageIndex); });
  return ok;
}
