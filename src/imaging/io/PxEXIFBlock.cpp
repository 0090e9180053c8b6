#include "imaging/io/PxEXIFBlock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxEXIF.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxTIFFHandler.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxJPEG.h"

namespace {

struct TQuietProgress {
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  TQuietProgress() { rec.Aborting = &aborting; }
};

// Decodes one page in the codec's thumbnail mode (pages over 400 pixels a side are refused);
// an aborted read leaves the container empty.
void ReadThumbnailPage(TStream& Stream, int64_t Start, TIOParamsVals& Params, int32_t Page, TPxBitmap& Thumb,
                       bool AsEXIFBlock) {
  TQuietProgress p;
  std::unique_ptr<TPxMask> alpha;
  int32_t pages = 0;
  Params.SetImageIndex(Page);
  Stream.SetPosition(Start);
  TIFFReadStream(&Thumb, Stream, pages, &Params, p.rec, false, alpha, true, true, true, AsEXIFBlock, nullptr);
  if (p.aborting) Thumb.FreeImage(true);
}

// The stream position comes back however the reading ends.
struct TPositionKeeper {
  TStream& s;
  int64_t pos;
  explicit TPositionKeeper(TStream& S) : s(S), pos(S.Position()) {}
  ~TPositionKeeper() { s.SetPosition(pos); }
};

bool UsableThumb(TPxBitmap& Thumb, TPxBitmap& Other) {
  return Thumb.Width() > 0 && (Thumb.Width() < Other.Width() || Other.IsEmpty()) && !Thumb.IsAllBlack();
}

// Tags of the thumbnail's directory that its writer makes anew: how the thumbnail is stored, its
// resolution and its orientation (the saved picture's).
bool ThumbLayoutTag(uint16_t Tag) {
  switch (Tag) {
    case 254: case 256: case 257: case 258: case 259: case 262: case 273: case 274: case 277: case 278:
    case 279: case 282: case 283: case 284: case 296: case 513: case 514: case 530:
      return true;
    default:
      return false;
  }
}

// The resolution of the thumbnail's directory, back in its own unit: read from its tags alone, since
// decoding the thumbnail leaves its JPEG's density in the parameters. Tags: the directory's other
// tags as it holds them (a camera's make, model and date there, its colour positioning).
TPxEXIFThumbResolution ThumbResolutionOf(TStream& Stream, int64_t Start, TPixoIO* Owner, const TPxBitmap& Thumb,
                                         bool AsEXIFBlock, TPxEXIFDirectory* Tags = nullptr) {
  TPxEXIFThumbResolution r;
  if (Thumb.IsEmpty()) return r;
  TIOParamsVals page(Owner);
  page.SetImageIndex(1);
  Stream.SetPosition(Start);
  const bool read = PxReadTIFFTags(Stream, page, AsEXIFBlock);
  if (read && Tags && page.EXIF_Original()) {
    const TPxEXIFDirectory& d = page.EXIF_Original()->Dirs[pxexifIFD0];
    std::copy_if(d.begin(), d.end(), std::back_inserter(*Tags), [](const TPxEXIFEntry& e) { return !ThumbLayoutTag(e.Tag); });
  }
  if (!read || page.EXIF_XResolution() <= 0 || page.EXIF_YResolution() <= 0) return r;
  r.Unit = page.EXIF_ResolutionUnit() >= 1 && page.EXIF_ResolutionUnit() <= 3 ? page.EXIF_ResolutionUnit() : 2;
  // The reader turned centimetres into inches.
  const double f = r.Unit == 3 ? 2.54 : 1.0;
  r.X = page.EXIF_XResolution() / f;
  r.Y = page.EXIF_YResolution() / f;
  return r;
}

// IFD1 as EXIF describes a thumbnail: the JPEG stream by JPEGInterchangeFormat and its length, with
// compression 6 and the resolution the thumbnail came with; no strip or size tags, which readers
// would take for the picture's own.
void AppendThumbnailIFD(TMemoryStream& Ms, TPxBitmap& Thumb, TIOParamsVals& Params) {
  TMemoryStream jpeg;
  {
    TIOParamsVals jp(nullptr);
    jp.SetJPEG_Quality(Params.TIFF_JPEGQuality() > 0 ? Params.TIFF_JPEGQuality() : 80);
    jp.SetAssumedDpi(72, 72);  // a thumbnail's JFIF tells no resolution
    TQuietProgress p;
    try {
      JPEGWriteStream(jpeg, &Thumb, jp, p.rec);
    } catch (const std::exception&) {
      return;
    }
    if (p.aborting || jpeg.Size() <= 0) return;
  }
  const int64_t size = Ms.Size();
  if (size < 8) return;
  auto* b = static_cast<uint8_t*>(Ms.Memory());
  const uint32_t ifd0 = PxGetLE32(b + 4);
  if (static_cast<int64_t>(ifd0) + 2 > size) return;
  const int64_t link = ifd0 + 2 + 12LL * PxGetLE16(b + ifd0);
  if (link + 4 > size) return;

  // A thumbnail's directory must state a resolution: without one of its own, EXIF's default of 72
  // dots per inch.
  TPxEXIFThumbResolution tr = Params.EXIF_ThumbResolution();
  if (tr.X <= 0 || tr.Y <= 0) tr = TPxEXIFThumbResolution{72, 72, 2};
  TPxEXIFDirectory entries;
  auto number = [](uint16_t Tag, uint16_t Type, uint32_t Value) {
    std::string v(Type == 3 ? 2 : 4, '\0');
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>(Value >> (8 * i));
    return TPxEXIFEntry{Tag, Type, 1, v};
  };
  entries.push_back(number(259, 3, 6));
  std::string rationals(16, '\0');
  const double v[2] = {tr.X, tr.Y};
  for (int i = 0; i < 2; ++i) {
    int32_t num = 0, den = 1;
    PxFloatToRational(v[i], 5e-9, num, den);
    PxPutLE32(reinterpret_cast<uint8_t*>(rationals.data()) + 8 * i, static_cast<uint32_t>(num));
    PxPutLE32(reinterpret_cast<uint8_t*>(rationals.data()) + 8 * i + 4, static_cast<uint32_t>(den));
  }
  entries.push_back(TPxEXIFEntry{282, 5, 1, rationals.substr(0, 8)});
  entries.push_back(TPxEXIFEntry{283, 5, 1, rationals.substr(8)});
  entries.push_back(number(296, 3, static_cast<uint32_t>(tr.Unit >= 1 && tr.Unit <= 3 ? tr.Unit : 2)));
  entries.push_back(number(513, 4, 0));  // placed below
  entries.push_back(number(514, 4, static_cast<uint32_t>(jpeg.Size())));
  // The directory's own tags as the photo held them; an orientation it stated is the saved
  // picture's, which the thumbnail is made from.
  if (const auto& orig = Params.EXIF_Original())
    for (const TPxEXIFEntry& t : orig->Thumb) {
      if (t.Tag == 274 && Params.EXIF_Orientation() >= 1 && Params.EXIF_Orientation() <= 8)
        entries.push_back(number(274, 3, static_cast<uint32_t>(Params.EXIF_Orientation())));
      else if (!ThumbLayoutTag(t.Tag) && (t.Type == 2 || t.Value.size() == t.Count * static_cast<uint64_t>(PxTIFFTypeSize(t.Type))))
        entries.push_back(t);
    }
  std::stable_sort(entries.begin(), entries.end(), [](const TPxEXIFEntry& a, const TPxEXIFEntry& b) { return a.Tag < b.Tag; });
  entries.erase(std::unique(entries.begin(), entries.end(), [](const TPxEXIFEntry& a, const TPxEXIFEntry& b) { return a.Tag == b.Tag; }),
                entries.end());
  // A text as it came ends in its NUL.
  for (TPxEXIFEntry& t : entries)
    if (t.Type == 2) {
      t.Value = t.Value.substr(0, std::min<size_t>(t.Count, t.Value.size()));
      if (t.Value.empty() || t.Value.back() != '\0') t.Value.push_back('\0');
      t.Count = static_cast<uint32_t>(t.Value.size());
    }

  const auto n = static_cast<uint16_t>(entries.size());
  const int64_t at = size + (size & 1);
  int64_t values = at + 2 + 12LL * n + 4;
  std::vector<uint8_t> ifd(static_cast<size_t>(values - size), 0);
  uint8_t* d = ifd.data() + (at - size);
  PxPutLE16(d, n);
  size_t thumbField = 0;
  for (uint16_t k = 0; k < n; ++k) {
    const TPxEXIFEntry& t = entries[k];
    const size_t e = static_cast<size_t>(at - size) + 2 + 12 * size_t(k);
    PxPutLE16(ifd.data() + e, t.Tag);
    PxPutLE16(ifd.data() + e + 2, t.Type);
    PxPutLE32(ifd.data() + e + 4, t.Count);
    if (t.Tag == 513) thumbField = e + 8;
    if (t.Value.size() <= 4) {
      std::memcpy(ifd.data() + e + 8, t.Value.data(), t.Value.size());
      continue;
    }
    PxPutLE32(ifd.data() + e + 8, static_cast<uint32_t>(size + static_cast<int64_t>(ifd.size())));
    ifd.insert(ifd.end(), t.Value.begin(), t.Value.end());
    if (ifd.size() & 1) ifd.push_back(0);
  }
  PxPutLE32(ifd.data() + thumbField, static_cast<uint32_t>(size + static_cast<int64_t>(ifd.size())));
  Ms.Seek(0, soEnd);
  Ms.WriteBuffer(ifd.data(), static_cast<int64_t>(ifd.size()));
  Ms.WriteBuffer(jpeg.Memory(), jpeg.Size());
  PxPutLE32(static_cast<uint8_t*>(Ms.Memory()) + link, static_cast<uint32_t>(at));
}

}  // namespace

bool PxReadTIFFTags(TStream& Stream, TIOParamsVals& Params, bool AsEXIFBlock) {
  TQuietProgress p;
  std::unique_ptr<TPxMask> alpha;
  int32_t pages = 0;
  // The thumbnail flag keeps a page without an image from counting as a failure; with no
  // container and tags only nothing is decoded either way.
  TIFFReadStream(nullptr, Stream, pages, &Params, p.rec, true, alpha, true, true, true, AsEXIFBlock, nullptr);
  return !p.aborting;
}

bool PxLoadEXIFFromBuffer(const uint8_t* Data, int32_t Length, TIOParamsVals& Params) {
  if (!Data || Length < 6 || !PxIsEXIFHeader(Data, Length)) return false;
  TIOParamsVals tmp(Params.PixoIO());
  TPxMemStream ms(const_cast<uint8_t*>(Data) + 6, Length - 6);
  // A block that is no readable TIFF changes nothing.
  if (!PxReadTIFFTags(ms, tmp, true)) return false;
  PxCopyEXIFParams(tmp, Params, false);
  Params.SetEXIF_HasEXIFData(true);
  // IPTC that some agencies keep in the main directory of the EXIF joins the picture's own block,
  // whose values stay where both give a field.
  Params.IPTC_Info()->MergeFrom(*tmp.IPTC_Info());

  auto thumb = std::make_unique<TPxBitmap>();
  // The thumbnail stays as stored, like the picture beside it: the orientation tag describes both, and
  // whoever turns the picture for display (or writes the block back) turns the thumbnail with it.
  ReadThumbnailPage(ms, 0, tmp, 1, *thumb, true);
  TPxEXIFDirectory thumbTags;
  Params.SetEXIF_ThumbResolution(ThumbResolutionOf(ms, 0, Params.PixoIO(), *thumb, true, &thumbTags));
  Params.SetEXIF_Bitmap(std::move(thumb));
  if (Params.EXIF_Original() && !thumbTags.empty()) {
    auto orig = std::make_shared<TPxEXIFOriginal>(*Params.EXIF_Original());
    orig->Thumb = std::move(thumbTags);
    Params.SetEXIF_Original(std::move(orig));
  }
  return true;
}

int32_t PxEXIFBlockTagType(const uint8_t* Data, int32_t Length, int32_t Tag) {
  if (!Data || Length < 6 || !PxIsEXIFHeader(Data, Length)) return -1;
  TPxMemStream ms(const_cast<uint8_t*>(Data) + 6, Length - 6);
  return TIFFFirstIFDTagType(ms, Tag);
}

void PxEXIFSegmentPlaced(uint8_t* Payload, size_t Length, int64_t At) {
  if (Payload && Length >= 6 + 8 && PxIsEXIFHeader(Payload, static_cast<int32_t>(std::min<size_t>(Length, 0x7FFFFFFF))))
    PxEXIFTIFFPlaced(Payload + 6, Length - 6, At + 6);
}

void PxEXIFTIFFPlaced(uint8_t* TIFF, size_t Length, int64_t At) {
  if (!TIFF || Length < 8 || (std::memcmp(TIFF, "II*\0", 4) != 0 && std::memcmp(TIFF, "MM\0*", 4) != 0)) return;
  uint8_t* t = TIFF;
  const size_t size = Length;
  const bool little = t[0] == 'I';
  auto rd16 = [&](size_t p) { return little ? uint32_t(t[p] | t[p + 1] << 8) : uint32_t(t[p] << 8 | t[p + 1]); };
  auto rd32 = [&](size_t p) { return little ? rd16(p) | rd16(p + 2) << 16 : rd16(p) << 16 | rd16(p + 2); };
  // The value of the entry Tag of the directory at Dir (its count into Count), 0 without it.
  auto find = [&](uint32_t Dir, uint16_t Tag, uint32_t& Count) -> uint32_t {
    if (Dir == 0 || size_t(Dir) + 2 > size) return 0;
    const uint32_t n = rd16(Dir);
    for (uint32_t k = 0; k < n && size_t(Dir) + 2 + 12 * (k + 1) <= size; ++k)
      if (const size_t e = Dir + 2 + 12 * k; rd16(e) == Tag) {
        Count = rd32(e + 4);
        return rd32(e + 8);
      }
    return 0;
  };
  uint32_t count = 0;
  const uint32_t exif = find(rd32(4), 34665, count);
  const uint32_t note = find(exif, 37500, count);
  if (note == 0 || count < 2 || size_t(note) + count > size) return;
  PxMakerNotePointDecisionData(t + note, count, little, At + int64_t(note));
}

void PxSaveEXIFToBuffer(TIOParamsVals& Params, std::vector<uint8_t>& Buffer, bool WithHeader) {
  Buffer.clear();
  TMemoryStream ms;
  {
    TQuietProgress p;
    if (TIFFWriteStream(ms, false, nullptr, Params, p.rec) != 1 || p.aborting || ms.Size() <= 0) return;
  }
  TPxBitmap* thumb = Params.EXIF_Bitmap();
  // A thumbnail that cannot be written leaves the block without it.
  if (thumb && !thumb->IsEmpty()) AppendThumbnailIFD(ms, *thumb, Params);
  const size_t head = WithHeader ? 6 : 0;
  Buffer.resize(head + static_cast<size_t>(ms.Size()));
  if (WithHeader) std::memcpy(Buffer.data(), "Exif\0\0", 6);
  std::memcpy(Buffer.data() + head, ms.Memory(), static_cast<size_t>(ms.Size()));
}

namespace {

// A DNG keeps the camera's maker note in its private data ("Adobe", "MakN", the length, the byte
// order of the file it came from and its offset there, then the note): read back into the maker
// note, standing where it stood in that file, so that its offsets hold; the private data is then
// left out of the directory, whose note it was. Nothing changes for other private data.
void MakerNoteFromDNGPrivateData(TIOParamsVals& Params) {
  const std::shared_ptr<const TPxEXIFOriginal>& orig = Params.EXIF_Original();
  TPxTagsHandler* note = Params.EXIF_MakerNote();
  if (!orig || !note || note->Data().Size() > 0 || !note->OriginalNote().empty()) return;
  const TPxEXIFDirectory& ifd0 = orig->Dirs[pxexifIFD0];
  const auto it = std::find_if(ifd0.begin(), ifd0.end(), [](const TPxEXIFEntry& e) { return e.Tag == 50740; });
  if (it == ifd0.end()) return;
  const std::string& v = it->Value;
  constexpr size_t kHead = 6 + 4 + 4 + 2 + 4;
  if (v.size() <= kHead || v.compare(0, 10, std::string("Adobe\0MakN", 10)) != 0) return;
  const auto* b = reinterpret_cast<const uint8_t*>(v.data());
  const uint32_t count = PxGetBE32(b + 10);
  const bool little = b[14] == 'I' && b[15] == 'I';
  if (!little && !(b[14] == 'M' && b[15] == 'M')) return;
  const uint32_t offset = PxGetBE32(b + 16);
  const size_t size = std::min<size_t>(count - std::min<uint32_t>(count, 6), v.size() - kHead);
  // The note where it stood: a file of that size is made, the note at its offset.
  constexpr uint32_t kMaxOffset = 16u << 20;
  if (size < 2 || size > 65000 || offset > kMaxOffset) return;
  std::vector<uint8_t> file(offset + size, 0);
  std::memcpy(file.data() + offset, b + kHead, size);
  TPxMemStream ms(file.data(), static_cast<int32_t>(file.size()));
  ms.SetPosition(offset);
  note->ReadFromStream(ms, static_cast<int32_t>(size), little, 0);
  if (note->Data().Size() == 0 && note->OriginalNote().empty()) return;
  auto copy = std::make_shared<TPxEXIFOriginal>(*orig);
  std::erase_if(copy->Dirs[pxexifIFD0], [](const TPxEXIFEntry& e) { return e.Tag == 50740; });
  Params.SetEXIF_Original(std::move(copy));
}

}  // namespace

bool PxLoadEXIFFromTIFFStream(TStream& Stream, TIOParamsVals& Params) {
  TPositionKeeper keep(Stream);
  TIOParamsVals tmp(Params.PixoIO());
  auto a = std::make_unique<TPxBitmap>();
  auto b = std::make_unique<TPxBitmap>();
  if (!Params.EXIF_Bitmap()) Params.SetEXIF_Bitmap(std::make_unique<TPxBitmap>());
  Params.EXIF_Bitmap()->FreeImage(true);

  PxReadTIFFTags(Stream, tmp, true);
  PxCopyEXIFParams(tmp, Params, false);
  Params.SetEXIF_HasEXIFData(true);
  // The stream is the whole file (a camera's raw file): what its maker note points at outside
  // itself, a raw file's preview most often, goes along with it.
  Params.EXIF_MakerNote()->TakeAlong(Stream, keep.pos);
  MakerNoteFromDNGPrivateData(Params);
  // Its IPTC and XMP (in its main directory, as a TIFF keeps them) are the photo's too.
  Params.IPTC_Info()->MergeFrom(*tmp.IPTC_Info());
  if (Params.XMP_Info().empty() && !tmp.XMP_Info().empty()) Params.SetXMP_Info(tmp.XMP_Info());

  ReadThumbnailPage(Stream, keep.pos, tmp, 0, *a, false);
  ReadThumbnailPage(Stream, keep.pos, tmp, 1, *b, false);
  if (UsableThumb(*a, *b))
    Params.SetEXIF_Bitmap(std::move(a));
  else if (UsableThumb(*b, *a)) {
    Params.SetEXIF_ThumbResolution(ThumbResolutionOf(Stream, keep.pos, Params.PixoIO(), *b, false));
    Params.SetEXIF_Bitmap(std::move(b));
  }
  return true;
}

bool PxLoadEXIFFromStream(TStream& Stream, TIOParamsVals& Params) {
  TPositionKeeper keep(Stream);
  if (!Params.EXIF_Bitmap()) Params.SetEXIF_Bitmap(std::make_unique<TPxBitmap>());
  Params.EXIF_Bitmap()->FreeImage(true);
  TQuietProgress p;
  std::unique_ptr<TPxMask> alpha;
  int32_t pages = 0;
  TIFFReadStream(nullptr, Stream, pages, &Params, p.rec, true, alpha, true, true, false, false, nullptr);
  return true;
}

// ---------------------------------------------------------------- the EXIF of a JPEG

void PxEXIFForJpeg(TIOParamsVals& Params, int32_t Width, int32_t Height, bool MayAddAPP13) {
  if (!Params.EXIF_HasEXIFData()) return;
  auto orig = Params.EXIF_Original() ? std::make_shared<TPxEXIFOriginal>(*Params.EXIF_Original())
                                     : std::make_shared<TPxEXIFOriginal>();
  auto find = [](const TPxEXIFDirectory& D, uint16_t Tag) {
    return std::find_if(D.begin(), D.end(), [Tag](const TPxEXIFEntry& e) { return e.Tag == Tag; });
  };
  constexpr uint8_t kAPP13 = 0xED;
  constexpr char kPhotoshop[] = "Photoshop 3.0";  // with its NUL: 14 bytes
  TPxMarkerList* markers = Params.JPEG_MarkerList();
  bool photoshopBlock = false;
  for (int32_t i = 0; i < markers->Count(); ++i)
    photoshopBlock = photoshopBlock || (markers->MarkerType(i) == kAPP13 && markers->MarkerLength(i) >= 14 &&
                                        std::memcmp(markers->MarkerData(i), kPhotoshop, 14) == 0);
  TPxEXIFDirectory& ifd0 = orig->Dirs[pxexifIFD0];
  if (auto ps = find(ifd0, 34377); ps != ifd0.end()) {
    if (!photoshopBlock && MayAddAPP13 && !ps->Value.empty() && ps->Value.size() + 14 <= 65533) {
      std::string block(kPhotoshop, 14);
      block += ps->Value;
      markers->AddMarker(kAPP13, block.data(), static_cast<uint16_t>(block.size()));
      photoshopBlock = true;
    }
    if (photoshopBlock) {
      ifd0.erase(ps);
      std::erase_if(orig->Encoded[pxexifIFD0], [](const TPxEXIFEntry& e) { return e.Tag == 34377; });
    }
  }
  TPxEXIFDirectory& exif = orig->Dirs[pxexifExif];
  if (find(exif, 36864) == exif.end()) {
    std::string version = Params.EXIF_ExifVersion().substr(0, 4);
    // The current version: it allows every tag the EXIF may hold (OffsetTime needs 2.31).
    if (version.size() != 4) version = "0232";
    exif.push_back(TPxEXIFEntry{36864, 7, 4, version});
  }
  // Luminance first, then the two colour differences: how a JPEG holds its colours.
  if (find(exif, 37121) == exif.end()) exif.push_back(TPxEXIFEntry{37121, 7, 4, std::string("\x01\x02\x03\x00", 4)});
  orig->PageOnly = false;
  Params.SetEXIF_Original(orig);
  if (Params.EXIF_FlashPixVersion().empty()) Params.SetEXIF_FlashPixVersion("0100");
  // Where a JPEG's colour samples sit: a value naming neither centred (1) nor co-sited (2) is no
  // position any reader knows, and becomes centred, as ours are written.
  if (Params.EXIF_YCbCrPositioning() != 1 && Params.EXIF_YCbCrPositioning() != 2) Params.SetEXIF_YCbCrPositioning(1);
  // A JPEG's EXIF names the unit of its resolution: one that came without (a TIFF page's, whose
  // unit is inches unless it says otherwise) gets the inches it meant.
  if (std::any_of(ifd0.begin(), ifd0.end(), [](const TPxEXIFEntry& e) { return e.Tag == 282 || e.Tag == 283; }) &&
      find(ifd0, 296) == ifd0.end())
    ifd0.push_back(TPxEXIFEntry{296, 3, 1, std::string("\x02\x00", 2)});
  // The saved pixels are sRGB: every load converts them.
  if (Params.EXIF_Tags()->IndexOf(40961) < 0) Params.SetEXIF_ColorSpace(1);
  // A JPEG's IFD0 states a resolution. A picture that has none gets 1/1 without a unit, which says
  // no more than that its pixels are square (as its JFIF density does); the assumed one stays the
  // program's.
  const bool ownResolution = std::any_of(ifd0.begin(), ifd0.end(), [](const TPxEXIFEntry& e) { return e.Tag == 282 || e.Tag == 283; });
  if (!ownResolution && Params.EXIF_XResolution() == 0 && Params.EXIF_YResolution() == 0 && Params.DpiAssumed() &&
      Params.StatedResolution().Unit == TPxStatedResolution::None) {
    const int32_t dx = Params.DpiX(), dy = Params.DpiY();
    Params.SetEXIF_XResolution(1);
    Params.SetEXIF_YResolution(1);
    Params.SetEXIF_ResolutionUnit(1);
    Params.SetAssumedDpi(dx, dy);
  }
  if (Width > 0 && Height > 0) {
    if (Params.EXIF_Tags()->IndexOf(40962) < 0 && find(exif, 40962) == exif.end()) Params.SetEXIF_ExifImageWidth(Width);
    if (Params.EXIF_Tags()->IndexOf(40963) < 0 && find(exif, 40963) == exif.end()) Params.SetEXIF_ExifImageHeight(Height);
  }
}

// ---------------------------------------------------------------- a block that must fit a size

namespace {
thread_local std::vector<std::string> tLeftOut;

void NoteLeftOut(const std::string& What) {
  for (const std::string& w : tLeftOut)
    if (w == What) return;
  tLeftOut.push_back(What);
}

// The bytes an entry takes in a block: its 12 in the directory and its value beyond 4 bytes.
size_t EntryBytes(const TPxEXIFEntry& E) { return 12 + (E.Value.size() > 4 ? E.Value.size() : 0); }

// The copy of the directories as they came without the entries Drop picks.
std::shared_ptr<const TPxEXIFOriginal> Without(const TPxEXIFOriginal& O,
                                               const std::function<bool(int, const TPxEXIFEntry&)>& Drop) {
  auto r = std::make_shared<TPxEXIFOriginal>(O);
  for (int d = 0; d < pxexifDirCount; ++d) {
    std::erase_if(r->Dirs[d], [&](const TPxEXIFEntry& e) { return Drop(d, e); });
    std::erase_if(r->Encoded[d], [&](const TPxEXIFEntry& e) { return Drop(d, e); });
  }
  return r;
}
}  // namespace

void PxEXIFLeftOutClear() { tLeftOut.clear(); }

void PxEXIFNoteLeftOut(const std::string& What) { NoteLeftOut(What); }

std::string PxEXIFLeftOutText() {
  std::string t;
  for (size_t i = 0; i < tLeftOut.size(); ++i) t += (i == 0 ? "" : i + 1 == tLeftOut.size() ? " and " : ", ") + tLeftOut[i];
  return t;
}

void PxSaveEXIFToBufferFitting(TIOParamsVals& Params, std::vector<uint8_t>& Buffer, bool WithHeader, size_t Limit) {
  PxSaveEXIFToBuffer(Params, Buffer, WithHeader);
  if (Buffer.size() <= Limit) return;
  TIOParamsVals p(Params.PixoIO());
  p.Assign(Params);
  // A maker note kept at its old offset has zeros before it where the values it followed stood
  // (they are written after it now): moved with its offsets shifted, it loses nothing.
  if (p.EXIF_MakerNote() && p.EXIF_MakerNote()->MoveRatherThanPad()) {
    PxSaveEXIFToBuffer(p, Buffer, WithHeader);
    if (Buffer.size() <= Limit) return;
  }
  // What a user needs least goes first: the thumbnail (any viewer makes its own from the picture),
  // padding that only reserves room, the maker's private notes, then the other tags no reader
  // here knows, largest first.
  p.SetEXIF_Bitmap(std::make_unique<TPxBitmap>());
  PxSaveEXIFToBuffer(p, Buffer, WithHeader);
  // A maker note's preview taken along from outside the block, a thumbnail as well.
  if (Buffer.size() > Limit && p.EXIF_MakerNote() && p.EXIF_MakerNote()->LeaveOutTakenAlong())
    PxSaveEXIFToBuffer(p, Buffer, WithHeader);
  auto orig = p.EXIF_Original();
  constexpr uint16_t kPadding = 0xEA1C;
  bool padding = false;
  if (orig)
    for (const auto& dir : orig->Dirs)
      for (const TPxEXIFEntry& e : dir) padding = padding || e.Tag == kPadding;
  if (Buffer.size() > Limit && padding) {
    orig = Without(*orig, [](int, const TPxEXIFEntry& e) { return e.Tag == kPadding; });
    p.SetEXIF_Original(orig);
    PxSaveEXIFToBuffer(p, Buffer, WithHeader);
    NoteLeftOut("its EXIF padding");
  }
  if (Buffer.size() > Limit && p.EXIF_MakerNote() &&
      (!p.EXIF_MakerNote()->OriginalNote().empty() || p.EXIF_MakerNote()->Data().Size() > 0)) {
    p.EXIF_MakerNote()->Clear();
    PxSaveEXIFToBuffer(p, Buffer, WithHeader);
    NoteLeftOut("its maker notes");
  }
  while (Buffer.size() > Limit && orig) {
    // The largest entry the fields do not cover: those go out as they came.
    const TPxEXIFEntry* largest = nullptr;
    int largestDir = -1;
    for (int d = 0; d < pxexifDirCount; ++d)
      for (const TPxEXIFEntry& e : orig->Dirs[d]) {
        bool covered = false;
        for (const TPxEXIFEntry& x : orig->Encoded[d]) covered = covered || x.Tag == e.Tag;
        if (!covered && (!largest || EntryBytes(e) > EntryBytes(*largest))) largest = &e, largestDir = d;
      }
    if (!largest) break;
    const uint16_t tag = largest->Tag;
    const int dir = largestDir;
    char name[64];
    std::snprintf(name, sizeof name, "its EXIF tag 0x%04X", tag);
    orig = Without(*orig, [&](int d, const TPxEXIFEntry& e) { return d == dir && e.Tag == tag; });
    p.SetEXIF_Original(orig);
    PxSaveEXIFToBuffer(p, Buffer, WithHeader);
    NoteLeftOut(name);
  }
  if (Buffer.size() > Limit) {
    Buffer.clear();
    tLeftOut.clear();
    NoteLeftOut("its EXIF, which does not fit the 64 KB a JPEG segment holds");
    return;
  }
  // The thumbnail went first; with what went after it out, it may fit again.
  const TPxBitmap* thumb = Params.EXIF_Bitmap();
  if (!thumb || thumb->IsEmpty()) return;
  auto back = std::make_unique<TPxBitmap>();
  back->Assign(const_cast<TPxBitmap*>(thumb));
  p.SetEXIF_Bitmap(std::move(back));
  std::vector<uint8_t> withThumb;
  PxSaveEXIFToBuffer(p, withThumb, WithHeader);
  if (withThumb.size() <= Limit) Buffer.swap(withThumb);
  else NoteLeftOut("its EXIF thumbnail");
}
