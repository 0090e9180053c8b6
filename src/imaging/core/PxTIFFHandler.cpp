#include "PxTIFFHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "PxStreams.h"
#include "platform/StreamedSave.h"

namespace {

const int32_t kTypeSize[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// Directory offsets of tags that hold file positions this handler cannot relocate.
bool IsUnrelocatableTag(uint16_t Tag) { return Tag == 288 || Tag == 289 || Tag == 330 || Tag == 400; }

// Sub-directories nest this deep at most (EXIF -> Interoperability is 2).
constexpr int32_t kMaxSubDirDepth = 4;

// The bytes of Len at Pos that the stream holds (none when Pos lies outside it).
uint64_t HeldAt(int64_t Pos, uint64_t Len, int64_t Size) {
  return Pos >= 0 && Pos < Size ? std::min<uint64_t>(Len, uint64_t(Size - Pos)) : 0;
}

// Reads the Len bytes at Pos, which the stream holds (HeldAt).
std::vector<uint8_t> ReadAt(TStream& S, int64_t Pos, uint64_t Len) {
  std::vector<uint8_t> v(static_cast<size_t>(Len), 0);
  if (Len > 0) {
    S.SetPosition(Pos);
    S.ReadBuffer(v.data(), static_cast<int64_t>(Len));
  }
  return v;
}


struct TTagName {
  uint16_t Code;
  const char* Name;
};

const TTagName kTagNames[] = {
    {254, "NewSubfileType"}, {255, "SubfileType"}, {256, "ImageWidth"}, {257, "ImageLength"},
    {258, "BitsPerSample"}, {259, "Compression"}, {262, "PhotometricInterpretation"}, {263, "Thresholding"},
    {264, "CellWidth"}, {265, "CellHeight"}, {266, "FillOrder"}, {269, "DocumentName"},
    {270, "ImageDescription"}, {271, "Manufacturer"}, {272, "Model"}, {273, "StripOffsets"},
    {274, "Orientation"}, {277, "SamplesPerPixel"}, {278, "RowsPerStrip"}, {279, "StripByteCounts"},
    {280, "MinSampleValue"}, {281, "MaxSampleValue"}, {282, "XResolution"}, {283, "YResolution"},
    {284, "PlanarConfiguration"}, {285, "PageName"}, {286, "XPosition"}, {287, "YPosition"},
    {288, "FreeOffsets"}, {289, "FreeByteCounts"}, {290, "GratResponseUnit"}, {291, "GrayResponseCurve"},
    {292, "T4Options"}, {293, "T6Options"}, {296, "ResolutionUnit"}, {297, "PageNumber"},
    {301, "TransferFunction"}, {305, "Software"}, {306, "DateTime"}, {315, "Artist"},
    {316, "HostComputer"}, {317, "Predictor"}, {318, "WhitePoint"}, {319, "PrimaryChromaticities"},
    {320, "ColorMap"}, {321, "HalftoneHints"}, {322, "TileWidth"}, {323, "TileLength"},
    {324, "TileOffsets"}, {325, "TileByteCounts"}, {326, "BadFaxLines"}, {327, "CleanFaxData"},
    {328, "ConsecutiveBadFaxLines"}, {330, "SubIFDs"}, {332, "InkSet"}, {333, "InkNames"},
    {334, "NumberOfInks"}, {336, "DotRange"}, {337, "TargetPrinter"}, {338, "ExtraSamples"},
    {339, "SampleFormat"}, {340, "SMinSampleValue"}, {341, "SMaxSampleValue"}, {342, "TransferRange"},
    {347, "JPEGTables"}, {512, "JPEGProc"}, {513, "JPEGInterchangeFormat"}, {514, "JPEGInterchangeFormatLength"},
    {515, "JPEGRestartInterval"}, {517, "JPEGLosslessPredictors"}, {518, "JPEGPointTransforms"},
    {519, "JPEGQTables"}, {520, "JPEGDCTables"}, {521, "JPEGACTables"}, {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"}, {532, "ReferenceBlackWhite"}, {700, "XMP"},
    {32932, "Imaging Wang annot."}, {33432, "Copyright"}, {33723, "IPTC info"}, {34377, "PhotoshopTags"},
    {34665, "Sub EXIF"}, {34675, "ICC Color Profile"}, {34853, "GPS IFD"}, {37398, "EP Standard"},
    {40965, "Interoperability IFD"}, {50706, "DNGVersion"}};

}  // namespace

int32_t PxTIFFTypeSize(int32_t Type) { return Type >= 0 && Type <= 13 ? kTypeSize[Type] : 0; }

std::string PxTIFFTagName(int32_t Code) {
  for (const auto& t : kTagNames)
    if (t.Code == Code) return t.Name;
  return "Unknown";
}

TPxTIFFClaims::TPxTIFFClaims(int64_t FileSize)
    : fSharedLeft(uint64_t(std::max<int64_t>(FileSize, 0)) * 8 + (1u << 20)), fSlipLeft(64) {}

void TPxTIFFClaims::Claim(int64_t Pos, uint64_t Len) {
  if (Len == 0) return;
  const int64_t end = Pos + static_cast<int64_t>(Len);
  auto next = fClaims.lower_bound(Pos);
  if (next != fClaims.end() && next->first == Pos && next->second == end) {
    if (Len > fSharedLeft)
      throw EReadError("The TIFF file is damaged: its directories name the same data over and over");
    fSharedLeft -= Len;
    return;
  }
  // A value whose count is an element or so too large runs a few bytes into the next (files of
  // careless writers): taken as it stands, within a small total. More is damage.
  constexpr int64_t kSlip = 8;
  int64_t overlap = 0;
  if (next != fClaims.end() && next->first < end) overlap += std::min(end, next->second) - next->first;
  if (next != fClaims.begin() && std::prev(next)->second > Pos) overlap += std::min(end, std::prev(next)->second) - Pos;
  if (overlap > 0) {
    const bool within = next == fClaims.end() || next->second >= end || std::next(next) == fClaims.end() ||
                        std::next(next)->first >= end;
    if (overlap > kSlip || !within || uint64_t(overlap) > fSlipLeft)
      throw EReadError("The TIFF file is damaged: its directories claim more data than the file holds");
    fSlipLeft -= uint64_t(overlap);
  }
  fClaims.emplace(Pos, end);
}

struct TPxTIFFHandler::TReadState {
  explicit TReadState(int64_t FileSize) : Size(FileSize), Claims(FileSize) {}
  int64_t Size = 0;
  std::set<int64_t> Visited;  // every IFD offset read, so that no chain or sub-directory loops
  TPxTIFFClaims Claims;       // the data read, against counts and lengths that run into other data
};

// ----------------------------------------------------------------- byte order

uint16_t TPxTIFFHandler::Get16(const uint8_t* p) const {
  return fBigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}

uint32_t TPxTIFFHandler::Get32(const uint8_t* p) const {
  return fBigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                    : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void TPxTIFFHandler::Put16(uint8_t* p, uint16_t v) const {
  if (fBigEndian) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
  else { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
}

void TPxTIFFHandler::Put32(uint8_t* p, uint32_t v) const {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(fBigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
}

uint64_t TPxTIFFHandler::EntryBytes(const TPxTIFFEntry& e) const {
  return uint64_t(EntryCount(e)) * uint64_t(PxTIFFTypeSize(EntryType(e)));
}

TPxTIFFEntry TPxTIFFHandler::MakeEntry(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) const {
  TPxTIFFEntry e;
  Put16(e.b, Tag);
  Put16(e.b + 2, Type);
  Put32(e.b + 4, Count);
  Put32(e.b + 8, Value);
  return e;
}

bool TPxTIFFHandler::IsOffsetsTag(uint16_t Tag) const {
  return Tag == 273 || Tag == 324 || Tag == 513 || (fVersion == 444 && (Tag == 48320 || Tag == 48322));
}

bool TPxTIFFHandler::IsSubDirTag(uint16_t Tag) { return Tag == 34665 || Tag == 34853 || Tag == 40965 || Tag == 33424; }

// A directory entry that points at a sub-directory: a known pointer tag (Kodak's directory among
// them) holding one whole number, of any integer type as readers take it, or any single entry of
// the type IFD (as Kodak's directory nests its own). A text, a real or several numbers at a
// pointer tag point at nothing: they are carried as the data they are.
bool TPxTIFFHandler::IsSubDir(const TPxTIFFEntry& e) const {
  const uint16_t tag = EntryTag(e), type = EntryType(e);
  if (EntryCount(e) != 1) return false;
  if (type == 13) return !IsUnrelocatableTag(tag);
  return IsSubDirTag(tag) && (type == ttByte || type == ttShort || type == ttLong || type == ttSByte ||
                              type == ttUndefined || type == ttSShort || type == ttSLong);
}

int32_t TPxTIFFHandler::CountsTagOf(uint16_t Tag) const {
  switch (Tag) {
    case 273: return 279;
    case 324: return 325;
    case 513: return 514;
    case 48320: return 48321;
    case 48322: return 48323;
    default: return -1;
  }
}

// ----------------------------------------------------------------- lists and blocks

TPxTIFFHandler::TPxTIFFHandler() = default;

TPxTIFFHandler::TPxTIFFHandler(const std::string& FileName) { ReadFile(FileName); }

TPxTIFFHandler::TPxTIFFHandler(TStream& Stream) { ReadStream(Stream); }

TPxTIFFHandler::~TPxTIFFHandler() = default;

TPxTIFFHandler::TEntries& TPxTIFFHandler::Page(int32_t pageIndex) {
  if (pageIndex < 0 || pageIndex >= GetPagesCount())
    throw EListError("List index out of bounds (" + std::to_string(pageIndex) + ")");
  return *fPages[pageIndex];
}

const TPxTIFFHandler::TEntries& TPxTIFFHandler::Page(int32_t pageIndex) const {
  return const_cast<TPxTIFFHandler*>(this)->Page(pageIndex);
}

const TPxTIFFEntry* TPxTIFFHandler::EntryAt(int32_t pageIndex, int32_t tagIndex) const {
  if (pageIndex < 0 || pageIndex >= GetPagesCount()) return nullptr;
  const TEntries& p = *fPages[pageIndex];
  if (tagIndex < 0 || tagIndex >= static_cast<int32_t>(p.size()))
    throw EListError("List index out of bounds (" + std::to_string(tagIndex) + ")");
  return &p[tagIndex];
}

TPxTIFFHandler::TBlock* TPxTIFFHandler::Block(uint32_t Index) const {
  return Index < fBuffers.size() ? fBuffers[Index].get() : nullptr;
}

uint32_t TPxTIFFHandler::AddBlock(std::unique_ptr<TBlock> B) {
  fBuffers.push_back(std::move(B));
  return static_cast<uint32_t>(fBuffers.size() - 1);
}

void TPxTIFFHandler::FreeBlock(uint32_t Index) {
  if (Index < fBuffers.size()) fBuffers[Index].reset();
}

const uint8_t* TPxTIFFHandler::ElementPtr(const TPxTIFFEntry& e, uint32_t Index) const {
  const uint32_t ts = static_cast<uint32_t>(PxTIFFTypeSize(EntryType(e)));
  if (ts == 0 || Index >= EntryCount(e)) return nullptr;
  const uint64_t L = EntryBytes(e);
  if (L <= 4) return e.b + 8 + Index * ts;
  const TBlock* blk = Block(EntryValue(e));
  if (!blk || blk->list || uint64_t(Index + 1) * ts > blk->data.size()) return nullptr;
  return blk->data.data() + size_t(Index) * ts;
}

uint32_t TPxTIFFHandler::ElementAsUInt(const TPxTIFFEntry& e, uint32_t Index, bool* Ok) const {
  const uint8_t* p = ElementPtr(e, Index);
  if (Ok) *Ok = p != nullptr;
  if (!p) return 0;
  switch (EntryType(e)) {
    case ttByte: case ttAscii: case ttUndefined: return p[0];
    case ttShort: return Get16(p);
    case ttSShort: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(Get16(p))));
    case ttLong: case ttSLong: return Get32(p);
    case ttSByte: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0])));
    default:
      if (Ok) *Ok = false;
      return 0;
  }
}

int32_t TPxTIFFHandler::FindIn(const TEntries& Entries, int32_t tagCode) const {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (EntryTag(Entries[i]) == tagCode) return static_cast<int32_t>(i);
  return -1;
}

void TPxTIFFHandler::DeleteEntry(TEntries& Entries, int32_t tagIndex) {
  if (tagIndex < 0 || tagIndex >= static_cast<int32_t>(Entries.size()))
    throw EListError("List index out of bounds (" + std::to_string(tagIndex) + ")");
  const TPxTIFFEntry e = Entries[tagIndex];
  const uint16_t tag = EntryTag(e);
  if (IsOffsetsTag(tag) && EntryType(e) != ttLongOffset) {
    for (uint32_t j = 0; j < EntryCount(e); ++j) {
      bool ok = false;
      const uint32_t idx = ElementAsUInt(e, j, &ok);
      if (!ok) break;
      FreeBlock(idx);
    }
  }
  if (IsSubDir(e) && EntryBytes(e) <= 4) {
    TBlock* blk = Block(EntryValue(e));
    if (blk && blk->list) {
      TEntries& sub = *blk->list;
      while (!sub.empty()) DeleteEntry(sub, static_cast<int32_t>(sub.size()) - 1);
      FreeBlock(EntryValue(e));
    }
  } else if (EntryBytes(e) > 4) {
    FreeBlock(EntryValue(e));
  }
  Entries.erase(Entries.begin() + tagIndex);
}

void TPxTIFFHandler::SortEntries(TEntries& Entries, const TPxTIFFHandler& H) {
  std::stable_sort(Entries.begin(), Entries.end(),
                   [&H](const TPxTIFFEntry& a, const TPxTIFFEntry& b) { return H.EntryTag(a) < H.EntryTag(b); });
}

// ----------------------------------------------------------------- reading

bool TPxTIFFHandler::ReadFile(const std::string& FileName) {
  if (!PxFileExistsU(FileName)) return false;
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return ReadStream(f);
}

bool TPxTIFFHandler::ReadStream(TStream& Stream) {
  FreeData();
  return ReadPages(Stream, 0, true);
}

bool TPxTIFFHandler::InsertTIFFFile(const std::string& FileName, int32_t pageIndex) {
  if (!PxFileExistsU(FileName)) return false;
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return InsertTIFFStream(f, pageIndex);
}

bool TPxTIFFHandler::InsertTIFFStream(TStream& Stream, int32_t pageIndex) {
  if (pageIndex < 0 || pageIndex > GetPagesCount())
    throw EListError("List index out of bounds (" + std::to_string(pageIndex) + ")");
  return ReadPages(Stream, pageIndex, false);
}

bool TPxTIFFHandler::ReadPages(TStream& Stream, int32_t pageIndex, bool Replace) {
  uint8_t h[8];
  if (Stream.Read(h, 8) != 8) return false;
  const bool ii = h[0] == 'I' && h[1] == 'I', mm = h[0] == 'M' && h[1] == 'M';
  if (!ii && !mm) return false;
  // Entries keep the byte order of their file, so pages of two orders never share a handler.
  if (!Replace && !fPages.empty() && mm != fBigEndian)
    throw EPxTIFFHandlerError("Cannot insert TIFF pages of the other byte order");
  const bool wasBig = fBigEndian;
  fBigEndian = mm;
  // BigTIFF (43) has 64-bit offsets this classic reader would misread: it is refused.
  if (Get16(h + 2) == 43) {
    fBigEndian = wasBig;
    return false;
  }
  fVersion = Get16(h + 2);
  TReadState st(Stream.Size());
  st.Claims.Claim(Stream.Position() - 8, 8);
  int64_t off = Get32(h + 4);
  int32_t idx = pageIndex;
  while (off > 0 && off < st.Size && st.Visited.insert(off).second) {
    fPages.insert(fPages.begin() + idx, std::make_unique<TEntries>());
    off = ReadIFD(Stream, off, *fPages[idx], true, st, 0);
    ++idx;
  }
  return true;
}

int64_t TPxTIFFHandler::ReadIFD(TStream& Stream, int64_t Offset, TEntries& Entries, bool IsPage, TReadState& St,
                                int32_t Depth) {
  if (Offset < 0 || Offset + 2 > St.Size) return 0;
  uint8_t cb[2];
  Stream.SetPosition(Offset);
  Stream.ReadBuffer(cb, 2);
  // A directory cut short by the end of the file keeps the entries that are there.
  const int64_t declared = Get16(cb);
  const int64_t n = std::min<int64_t>(declared, (St.Size - Offset - 2) / 12);
  // Data running into a directory is damage too.
  St.Claims.Claim(Offset, static_cast<uint64_t>(2 + 12 * n));
  std::vector<uint8_t> raw(static_cast<size_t>(n) * 12);
  if (n > 0) Stream.ReadBuffer(raw.data(), n * 12);
  int64_t consumed = 0;
  for (int64_t k = 0; k < n; ++k) {
    consumed = k + 1;
    TPxTIFFEntry e;
    std::memcpy(e.b, raw.data() + k * 12, 12);
    if (PxTIFFTypeSize(EntryType(e)) == 0) continue;  // a type without a size cannot be carried
    const uint64_t L = EntryBytes(e);
    if (IsSubDir(e)) {
      // A pointer of a narrower or signed type reads as its number; it is kept as a LONG, which
      // holds any place the directory is written at again.
      const int64_t sub = EntryType(e) == 13 ? int64_t(EntryValue(e)) : int64_t(int32_t(ElementAsUInt(e, 0, nullptr)));
      if (L > 4 || Depth >= kMaxSubDirDepth || sub <= 0 || sub >= St.Size || !St.Visited.insert(sub).second)
        continue;  // a sub-directory that cannot be followed safely is dropped
      if (EntryType(e) != 13) Put16(e.b + 2, ttLong);
      auto blk = std::make_unique<TBlock>();
      blk->list = std::make_unique<TEntries>();
      ReadIFD(Stream, sub, *blk->list, false, St, Depth + 1);
      Put32(e.b + 8, AddBlock(std::move(blk)));
      Entries.push_back(e);
      continue;
    }
    if (L > 4) {
      if (L >= static_cast<uint64_t>(St.Size)) break;
      // Only what the file holds is taken; CutToHeld makes the count match it.
      const uint64_t held = HeldAt(EntryValue(e), L, St.Size);
      St.Claims.Claim(EntryValue(e), held);
      auto blk = std::make_unique<TBlock>();
      blk->data = ReadAt(Stream, EntryValue(e), held);
      blk->from = EntryValue(e);
      Put32(e.b + 8, AddBlock(std::move(blk)));
    }
    Entries.push_back(e);
  }
  // Entries dropped before the image data is loaded: their values are still the file's offsets,
  // not block indexes, so only a value block of their own goes with them.
  auto dropUnloaded = [&](int32_t i) {
    if (EntryBytes(Entries[i]) > 4) FreeBlock(EntryValue(Entries[i]));
    Entries.erase(Entries.begin() + i);
  };
  // An interchange-format offset without its length cannot be carried as a stream of its own;
  // the strips still hold the picture, so the offset is dropped rather than left dangling.
  {
    const int32_t jif = FindIn(Entries, 513);
    if (jif >= 0 && FindIn(Entries, 514) < 0) dropUnloaded(jif);
  }
  // Old-style JPEG: the interchange stream alone describes the picture. Its strips lie inside that
  // stream, so they are dropped before loading rather than taken twice.
  const int32_t comp = FindIn(Entries, 259);
  if (comp >= 0 && ElementAsUInt(Entries[comp], 0) == 6 && FindIn(Entries, 273) >= 0 && FindIn(Entries, 513) >= 0) {
    for (int32_t t : {273, 519, 520, 521}) {
      const int32_t i = FindIn(Entries, t);
      if (i >= 0) dropUnloaded(i);
    }
  }
  LoadImageData(Stream, Entries, St);
  CutToHeld(Entries);
  SortEntries(Entries, *this);
  if (!IsPage) return 0;
  const int64_t nextPos = Offset + 2 + consumed * 12;
  if (nextPos + 4 > St.Size) return 0;
  uint8_t nb[4];
  Stream.SetPosition(nextPos);
  Stream.ReadBuffer(nb, 4);
  const int64_t next = Get32(nb);
  if (next == 0 || next == Offset || next >= St.Size) return 0;
  return next;
}

void TPxTIFFHandler::LoadImageData(TStream& Stream, TEntries& Entries, TReadState& St) {
  for (size_t i = 0; i < Entries.size(); ++i) {
    const uint16_t tag = EntryTag(Entries[i]);
    if (!IsOffsetsTag(tag) || EntryType(Entries[i]) == ttLongOffset) continue;
    const uint32_t count = EntryCount(Entries[i]);
    const int32_t ci = FindIn(Entries, CountsTagOf(tag));
    std::vector<uint32_t> blocks;
    blocks.reserve(count);
    for (uint32_t j = 0; j < count; ++j) {
      // An offset the file does not hold (its list cut short by the file's end) names no data.
      bool haveOff = false;
      const int64_t off = ElementAsUInt(Entries[i], j, &haveOff);
      const uint64_t len = ci >= 0 && haveOff ? ElementAsUInt(Entries[ci], j) : 0;
      // A strip running past the end of the file is cut to what is there; CutToHeld makes its
      // byte count follow, so that the data and its count stay one.
      const uint64_t take = HeldAt(off, len, St.Size);
      St.Claims.Claim(off, take);
      auto blk = std::make_unique<TBlock>();
      blk->data = ReadAt(Stream, off, take);
      blocks.push_back(AddBlock(std::move(blk)));
    }
    TPxTIFFEntry& e = Entries[i];
    if (EntryBytes(e) > 4) FreeBlock(EntryValue(e));
    Put16(e.b + 2, ttLong);
    if (count == 1) {
      Put32(e.b + 8, blocks[0]);
    } else if (count > 1) {
      auto ib = std::make_unique<TBlock>();
      ib->data.resize(size_t(count) * 4);
      for (uint32_t j = 0; j < count; ++j) Put32(ib->data.data() + size_t(j) * 4, blocks[j]);
      Put32(e.b + 8, AddBlock(std::move(ib)));
    }
  }
}

void TPxTIFFHandler::SetCountElement(TPxTIFFEntry& e, uint32_t Index, uint32_t Value) {
  const uint16_t type = EntryType(e);
  if (type == ttLong || (type == ttShort && Value <= 0xFFFF)) {
    auto* p = const_cast<uint8_t*>(ElementPtr(e, Index));
    if (!p) return;
    if (type == ttShort) Put16(p, static_cast<uint16_t>(Value));
    else Put32(p, Value);
    return;
  }
  // Any other type (a signed or a narrower one) cannot state every length: the counts become LONGs.
  const uint32_t count = EntryCount(e);
  if (Index >= count) return;
  std::vector<uint32_t> v(count);
  for (uint32_t j = 0; j < count; ++j) v[j] = ElementAsUInt(e, j);
  v[Index] = Value;
  if (EntryBytes(e) > 4) FreeBlock(EntryValue(e));
  Put16(e.b + 2, ttLong);
  if (count == 1) {
    Put32(e.b + 8, v[0]);
  } else {
    auto blk = std::make_unique<TBlock>();
    blk->data.resize(size_t(count) * 4);
    for (uint32_t j = 0; j < count; ++j) Put32(blk->data.data() + size_t(j) * 4, v[j]);
    Put32(e.b + 8, AddBlock(std::move(blk)));
  }
}

void TPxTIFFHandler::CutToHeld(TEntries& Entries) {
  // Last first, so that an entry left out does not move the ones still to come.
  for (size_t k = Entries.size(); k-- > 0;) {
    TPxTIFFEntry& e = Entries[k];
    const uint16_t tag = EntryTag(e);
    if (IsOffsetsTag(tag) && EntryType(e) != ttLongOffset) {
      const int32_t ci = FindIn(Entries, CountsTagOf(tag));
      if (ci < 0) continue;
      for (uint32_t j = 0; j < EntryCount(e); ++j) {
        bool ok = false;
        const uint32_t bi = ElementAsUInt(e, j, &ok);
        if (!ok) break;
        const TBlock* b = Block(bi);
        const uint64_t held = b && !b->list ? b->data.size() : 0;
        bool okLen = false;
        const uint64_t len = ElementAsUInt(Entries[ci], j, &okLen);
        if (okLen && len != held) SetCountElement(Entries[ci], j, static_cast<uint32_t>(held));
      }
      continue;
    }
    const uint64_t L = EntryBytes(e);
    if (L <= 4 || IsSubDir(e)) continue;
    const TBlock* b = Block(EntryValue(e));
    const uint64_t ts = static_cast<uint64_t>(PxTIFFTypeSize(EntryType(e)));
    const uint64_t keep = std::min<uint64_t>(EntryCount(e), b && !b->list ? b->data.size() / ts : 0);
    if (keep == EntryCount(e)) continue;
    if (keep == 0) {
      DeleteEntry(Entries, static_cast<int32_t>(k));
      continue;
    }
    Put32(e.b + 4, static_cast<uint32_t>(keep));
    if (keep * ts <= 4) {
      // Short enough now to live in the entry itself.
      const uint32_t bi = EntryValue(e);
      uint8_t v[4] = {};
      std::memcpy(v, b->data.data(), static_cast<size_t>(keep * ts));
      std::memcpy(e.b + 8, v, 4);
      FreeBlock(bi);
    }
  }
}

// ----------------------------------------------------------------- pages

int32_t TPxTIFFHandler::GetTagsCount(int32_t pageIndex) const {
  if (pageIndex < 0 || pageIndex >= GetPagesCount()) return 0;
  return static_cast<int32_t>(fPages[pageIndex]->size());
}

int32_t TPxTIFFHandler::InsertPage(int32_t pageIndex) {
  if (pageIndex < 0 || pageIndex >= GetPagesCount()) pageIndex = GetPagesCount();
  fPages.insert(fPages.begin() + pageIndex, std::make_unique<TEntries>());
  return pageIndex;
}

int32_t TPxTIFFHandler::InsertPage(int32_t pageIndex, TPxTIFFHandler& sourceHandler, int32_t sourcePage) {
  if (&sourceHandler != this && sourceHandler.fBigEndian != fBigEndian) {
    if (!fPages.empty()) throw EPxTIFFHandlerError("Cannot insert a TIFF page of the other byte order");
    fBigEndian = sourceHandler.fBigEndian;
  }
  const TEntries& src = sourceHandler.Page(sourcePage);
  const int32_t idx = InsertPage(pageIndex);
  const int32_t srcIdx = (&sourceHandler == this && idx <= sourcePage) ? sourcePage + 1 : sourcePage;
  (void)src;
  for (int32_t t = 0; t < sourceHandler.GetTagsCount(srcIdx); ++t) CopyTag(srcIdx, t, sourceHandler, idx);
  return idx;
}

void TPxTIFFHandler::DeletePage(int32_t pageIndex) {
  TEntries& p = Page(pageIndex);
  while (!p.empty()) DeleteEntry(p, static_cast<int32_t>(p.size()) - 1);
  fPages.erase(fPages.begin() + pageIndex);
}

void TPxTIFFHandler::ExchangePage(int32_t Index1, int32_t Index2) {
  Page(Index1);
  Page(Index2);
  std::swap(fPages[Index1], fPages[Index2]);
}

void TPxTIFFHandler::MovePage(int32_t CurIndex, int32_t NewIndex) {
  Page(CurIndex);
  Page(NewIndex);
  auto p = std::move(fPages[CurIndex]);
  fPages.erase(fPages.begin() + CurIndex);
  fPages.insert(fPages.begin() + NewIndex, std::move(p));
}

void TPxTIFFHandler::FreeData() {
  while (!fPages.empty()) DeletePage(GetPagesCount() - 1);
  fBuffers.clear();
}

// ----------------------------------------------------------------- tags

int32_t TPxTIFFHandler::FindTag(int32_t pageIndex, int32_t tagCode) const {
  if (pageIndex < 0 || pageIndex >= GetPagesCount()) return -1;
  return FindIn(*fPages[pageIndex], tagCode);
}

int32_t TPxTIFFHandler::GetTagCode(int32_t pageIndex, int32_t tagIndex) const {
  const TPxTIFFEntry* e = EntryAt(pageIndex, tagIndex);
  return e ? EntryTag(*e) : -1;
}

TPxTagType TPxTIFFHandler::GetTagType(int32_t pageIndex, int32_t tagIndex) const {
  const TPxTIFFEntry* e = EntryAt(pageIndex, tagIndex);
  return e ? static_cast<TPxTagType>(EntryType(*e)) : ttUnknown;
}

int32_t TPxTIFFHandler::GetTagLength(int32_t pageIndex, int32_t tagIndex) const {
  const TPxTIFFEntry* e = EntryAt(pageIndex, tagIndex);
  return e ? static_cast<int32_t>(EntryCount(*e)) : 0;
}

int32_t TPxTIFFHandler::GetTagLengthInBytes(int32_t pageIndex, int32_t tagIndex) const {
  const TPxTIFFEntry* e = EntryAt(pageIndex, tagIndex);
  return e ? static_cast<int32_t>(std::min<uint64_t>(EntryBytes(*e), INT32_MAX)) : 0;
}

std::string TPxTIFFHandler::GetTagDescription(int32_t pageIndex, int32_t tagIndex) const {
  return PxTIFFTagName(GetTagCode(pageIndex, tagIndex));
}

int32_t TPxTIFFHandler::GetInteger(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
  const TPxTIFFEntry* e = EntryAt(pageIndex, tagIndex);
  if (!e || arrayIndex < 0) return 0;
  return static_cast<int32_t>(ElementAsUInt(*e, static_cast<uint32_t>(arrayIndex)));
}

double TPxTIFFHandler::GetFloat(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
  const TPxTIFFEntry* e = EntryAt(pageIndex, tagIndex);
  if (!e || arrayIndex < 0) return 0;
  const uint8_t* p = ElementPtr(*e, static_cast<uint32_t>(arrayIndex));
  if (!p) return 0;
  switch (EntryType(*e)) {
    case ttRational: {
      const uint32_t n = Get32(p), d = Get32(p + 4);
      return double(n) / double(d ? d : 1);
    }
    case ttSRational: {
      const auto n = static_cast<int32_t>(Get32(p)), d = static_cast<int32_t>(Get32(p + 4));
      return double(n) / double(d ? d : 1);
    }
    case ttFloat: {
      const uint32_t bits = Get32(p);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case ttDouble: {
      const uint64_t hi = Get32(fBigEndian ? p : p + 4), lo = Get32(fBigEndian ? p + 4 : p);
      const uint64_t bits = (hi << 32) | lo;
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    default:
      return 0;
  }
}

std::string TPxTIFFHandler::GetString(int32_t pageIndex, int32_t tagIndex) const {
  if (tagIndex < 0) return std::string();
  const TPxTIFFEntry* e = EntryAt(pageIndex, tagIndex);
  if (!e) return std::string();
  const uint8_t* p = ElementPtr(*e, 0);
  if (!p) return std::string();
  uint64_t n = EntryCount(*e);
  if (EntryBytes(*e) > 4) n = std::min<uint64_t>(n, Block(EntryValue(*e))->data.size());
  else n = std::min<uint64_t>(n, 4);
  std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

TPxTagValue TPxTIFFHandler::GetValue(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
  switch (GetTagType(pageIndex, tagIndex)) {
    case ttAscii: return GetString(pageIndex, tagIndex);
    case ttRational: case ttSRational: case ttFloat: case ttDouble: return GetFloat(pageIndex, tagIndex, arrayIndex);
    case ttByte: case ttShort: case ttLong: case ttSByte: case ttUndefined: case ttSShort: case ttSLong:
      return GetInteger(pageIndex, tagIndex, arrayIndex);
    default: return std::monostate();
  }
}

const uint8_t* TPxTIFFHandler::GetValueRAW(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
  const TPxTIFFEntry* e = EntryAt(pageIndex, tagIndex);
  if (!e || arrayIndex < 0) return nullptr;
  return ElementPtr(*e, static_cast<uint32_t>(arrayIndex));
}

void TPxTIFFHandler::SetValue(int32_t pageIndex, int32_t tagCode, TPxTagType tagType, const TPxTagValue& value) {
  TEntries& p = Page(pageIndex);
  const int32_t old = FindIn(p, tagCode);
  if (old >= 0) DeleteEntry(p, old);
  // The value as a number (texts holding a number convert) or as a text.
  double num = 0;
  std::string text;
  if (auto* i = std::get_if<int32_t>(&value)) { num = *i; text = std::to_string(*i); }
  else if (auto* d = std::get_if<double>(&value)) { num = *d; text = std::to_string(*d); }
  else if (auto* s = std::get_if<std::string>(&value)) {
    text = *s;
    char* end = nullptr;
    num = std::strtod(s->c_str(), &end);
    if (!end || *end) num = 0;
  }
  const int64_t inum = static_cast<int64_t>(std::nearbyint(std::clamp(num, -2147483648.0, 4294967295.0)));
  std::vector<uint8_t> bytes;
  uint32_t count = 1;
  switch (tagType) {
    case ttByte: case ttSByte: bytes = {static_cast<uint8_t>(inum)}; break;
    case ttShort: case ttSShort: bytes.resize(2); Put16(bytes.data(), static_cast<uint16_t>(inum)); break;
    case ttLong: case ttSLong: case ttLongOffset: bytes.resize(4); Put32(bytes.data(), static_cast<uint32_t>(inum)); break;
    case ttRational: case ttSRational: {
      bytes.resize(8);
      const double t = std::trunc(num * 10000);
      Put32(bytes.data(), static_cast<uint32_t>(static_cast<int64_t>(std::clamp(t, -2147483648.0, 4294967295.0))));
      Put32(bytes.data() + 4, 10000);
      break;
    }
    case ttFloat: {
      bytes.resize(4);
      const float f = static_cast<float>(num);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      Put32(bytes.data(), bits);
      break;
    }
    case ttDouble: {
      bytes.resize(8);
      uint64_t bits;
      std::memcpy(&bits, &num, 8);
      Put32(bytes.data() + (fBigEndian ? 0 : 4), static_cast<uint32_t>(bits >> 32));
      Put32(bytes.data() + (fBigEndian ? 4 : 0), static_cast<uint32_t>(bits));
      break;
    }
    case ttAscii:
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);
      count = static_cast<uint32_t>(bytes.size());
      break;
    default:
      count = 0;  // no value can be made for these; SetValueRAW carries raw data
      break;
  }
  TPxTIFFEntry e = MakeEntry(static_cast<uint16_t>(tagCode), tagType, count, 0);
  if (bytes.size() <= 4) {
    std::memcpy(e.b + 8, bytes.data(), bytes.size());
  } else {
    auto blk = std::make_unique<TBlock>();
    blk->data = std::move(bytes);
    Put32(e.b + 8, AddBlock(std::move(blk)));
  }
  p.push_back(e);
}

void TPxTIFFHandler::SetValueRAW(int32_t pageIndex, int32_t tagCode, TPxTagType tagType, int32_t dataNum,
                                 const void* buffer) {
  TEntries& p = Page(pageIndex);
  const int32_t old = FindIn(p, tagCode);
  if (old >= 0) DeleteEntry(p, old);
  const uint32_t count = dataNum > 0 ? static_cast<uint32_t>(dataNum) : 0;
  TPxTIFFEntry e = MakeEntry(static_cast<uint16_t>(tagCode), tagType, count, 0);
  const uint64_t L = EntryBytes(e);
  if (L <= 4) {
    if (buffer) std::memcpy(e.b + 8, buffer, static_cast<size_t>(L));
  } else {
    auto blk = std::make_unique<TBlock>();
    blk->data.assign(static_cast<size_t>(L), 0);
    if (buffer) std::memcpy(blk->data.data(), buffer, static_cast<size_t>(L));
    Put32(e.b + 8, AddBlock(std::move(blk)));
  }
  p.push_back(e);
}

void TPxTIFFHandler::DeleteTag(int32_t pageIndex, int32_t tagIndex) { DeleteEntry(Page(pageIndex), tagIndex); }

void TPxTIFFHandler::ChangeTagCode(int32_t pageIndex, int32_t tagIndex, int32_t newCode) {
  TEntries& p = Page(pageIndex);
  if (tagIndex < 0 || tagIndex >= static_cast<int32_t>(p.size()))
    throw EListError("List index out of bounds (" + std::to_string(tagIndex) + ")");
  const uint16_t tag = EntryTag(p[tagIndex]);
  // Offsets and sub-directory entries hold block indexes, so neither side of a change may be one.
  if (IsOffsetsTag(tag) || IsSubDirTag(tag)) return;
  if (IsOffsetsTag(static_cast<uint16_t>(newCode)) || IsSubDirTag(static_cast<uint16_t>(newCode))) return;
  Put16(p[tagIndex].b, static_cast<uint16_t>(newCode));
}

void TPxTIFFHandler::CopyEntryInto(const TPxTIFFHandler& Source, const TEntries& SrcEntries, const TPxTIFFEntry& e,
                                   TEntries& Dst) {
  TPxTIFFEntry ne = e;
  const uint16_t tag = EntryTag(e);
  if (Source.IsOffsetsTag(tag) && EntryType(e) != ttLongOffset) {
    const uint32_t count = EntryCount(e);
    std::vector<uint32_t> blocks;
    for (uint32_t j = 0; j < count; ++j) {
      bool ok = false;
      const TBlock* sb = Source.Block(Source.ElementAsUInt(e, j, &ok));
      auto nb = std::make_unique<TBlock>();
      if (ok && sb) nb->data = sb->data;
      blocks.push_back(AddBlock(std::move(nb)));
    }
    if (count == 1) {
      Put32(ne.b + 8, blocks[0]);
    } else if (count > 1) {
      auto ib = std::make_unique<TBlock>();
      ib->data.resize(size_t(count) * 4);
      for (uint32_t j = 0; j < count; ++j) Put32(ib->data.data() + size_t(j) * 4, blocks[j]);
      Put32(ne.b + 8, AddBlock(std::move(ib)));
    }
  } else if (Source.IsSubDir(e) && EntryBytes(e) <= 4) {
    const TBlock* sb = Source.Block(EntryValue(e));
    auto nb = std::make_unique<TBlock>();
    nb->list = std::make_unique<TEntries>();
    TEntries* list = nb->list.get();
    const uint32_t idx = AddBlock(std::move(nb));
    if (sb && sb->list)
      for (const TPxTIFFEntry& sub : *sb->list) CopyEntryInto(Source, *sb->list, sub, *list);
    Put32(ne.b + 8, idx);
  } else if (EntryBytes(e) > 4) {
    const TBlock* sb = Source.Block(EntryValue(e));
    auto nb = std::make_unique<TBlock>();
    if (sb && !sb->list) {
      nb->data = sb->data;
      nb->from = sb->from;
    }
    Put32(ne.b + 8, AddBlock(std::move(nb)));
  }
  (void)SrcEntries;
  Dst.push_back(ne);
}

void TPxTIFFHandler::CopyTag(int32_t srcPageIndex, int32_t srcTagIndex, TPxTIFFHandler& source, int32_t dstPageIndex) {
  if (srcPageIndex < 0 || srcPageIndex >= source.GetPagesCount() || dstPageIndex < 0 ||
      dstPageIndex >= GetPagesCount() || srcTagIndex < 0 || source.fBigEndian != fBigEndian)
    return;
  if (&source == this && srcPageIndex == dstPageIndex) return;  // would delete its own source
  const TEntries& src = *source.fPages[srcPageIndex];
  if (srcTagIndex >= static_cast<int32_t>(src.size()))
    throw EListError("List index out of bounds (" + std::to_string(srcTagIndex) + ")");
  const TPxTIFFEntry e = src[srcTagIndex];
  TEntries& dst = *fPages[dstPageIndex];
  const int32_t old = FindIn(dst, EntryTag(e));
  if (old >= 0) DeleteEntry(dst, old);
  CopyEntryInto(source, src, e, dst);
}

// ----------------------------------------------------------------- writing

void TPxTIFFHandler::WriteZero(TStream& Stream, int64_t Count) {
  static const uint8_t zeros[4096] = {};
  while (Count > 0) {
    const int64_t n = std::min<int64_t>(Count, sizeof zeros);
    Stream.WriteBuffer(zeros, n);
    Count -= n;
  }
}

namespace {

uint32_t Pos32(int64_t Pos) {
  if (Pos < 0 || Pos > 0xFFFFFFFFLL) throw EWriteError("TIFF: file grows past 4 GiB");
  return static_cast<uint32_t>(Pos);
}

}  // namespace

int64_t TPxTIFFHandler::WriteIFD(TStream& Stream, TEntries& Entries, bool IsPage) {
  CutToHeld(Entries);
  const int64_t Q = Stream.Position();
  std::vector<size_t> src;
  bool has273 = false, has513 = false;
  for (size_t i = 0; i < Entries.size(); ++i) {
    const uint16_t tag = EntryTag(Entries[i]);
    if (IsUnrelocatableTag(tag)) continue;
    src.push_back(i);
    has273 |= tag == 273;
    has513 |= tag == 513 && EntryCount(Entries[i]) >= 1;
  }
  const bool synth = IsPage && has513 && !has273;
  const size_t n = src.size() + (synth ? 1 : 0);
  if (n > 0xFFFF) throw EWriteError("TIFF: too many tags in one directory");
  uint8_t cnt[2];
  Put16(cnt, static_cast<uint16_t>(n));
  Stream.WriteBuffer(cnt, 2);
  WriteZero(Stream, int64_t(n) * 12 + 4);
  std::vector<TPxTIFFEntry> out;
  int64_t jpegPos = 0;
  const TBlock* jpegBlk = nullptr;
  uint64_t jpegLen = 0;
  auto alignEven = [&]() {
    if (Stream.Position() & 1) WriteZero(Stream, 1);
  };
  // Writes up to Len bytes of a block: only bytes it holds (CutToHeld made every count match them).
  auto writeBlock = [&](const TBlock* b, uint64_t Len) {
    const uint64_t have = b && !b->list ? std::min<uint64_t>(Len, b->data.size()) : 0;
    if (have) Stream.WriteBuffer(b->data.data(), static_cast<int64_t>(have));
  };
  for (size_t i : src) {
    const TPxTIFFEntry& e = Entries[i];
    TPxTIFFEntry o = e;
    const uint16_t tag = EntryTag(e);
    const uint64_t L = EntryBytes(e);
    if (IsOffsetsTag(tag) && EntryType(e) != ttLongOffset) {
      const uint32_t count = EntryCount(e);
      const int32_t ci = FindIn(Entries, CountsTagOf(tag));
      std::vector<uint32_t> positions;
      for (uint32_t j = 0; j < count; ++j) {
        const int64_t pos = Stream.Position();
        positions.push_back(Pos32(pos));
        bool ok = false;
        const uint32_t bi = ElementAsUInt(e, j, &ok);
        const TBlock* b = ok ? Block(bi) : nullptr;
        const uint64_t want = ci >= 0 ? ElementAsUInt(Entries[ci], j) : 0;
        writeBlock(b, want);
        if (tag == 513 && j == 0) {
          jpegPos = pos;
          jpegBlk = b;
          jpegLen = want;
        }
      }
      if (count == 1) {
        Put32(o.b + 8, positions[0]);
      } else if (count > 1) {
        alignEven();
        Put32(o.b + 8, Pos32(Stream.Position()));
        std::vector<uint8_t> tmp(size_t(count) * 4);
        for (uint32_t j = 0; j < count; ++j) Put32(tmp.data() + size_t(j) * 4, positions[j]);
        Stream.WriteBuffer(tmp.data(), static_cast<int64_t>(tmp.size()));
      }
    } else if (IsSubDir(e) && L <= 4) {
      alignEven();
      Put32(o.b + 8, Pos32(Stream.Position()));
      const TBlock* b = Block(EntryValue(e));
      TEntries empty;
      TEntries& list = b && b->list ? *b->list : empty;
      SortEntries(list, *this);
      WriteIFD(Stream, list, false);
    } else if (L > 4) {
      alignEven();
      const int64_t at = Stream.Position();
      Put32(o.b + 8, Pos32(at));
      const TBlock* b = Block(EntryValue(e));
      const auto placed = std::find_if(fPlaced.begin(), fPlaced.end(), [b](const auto& p) { return p.first == b; });
      if (!IsPage && tag == 37500 && placed != fPlaced.end()) {
        // Already written at its old place: the data written here is only the entry's padding.
        Put32(o.b + 8, Pos32(placed->second));
      } else if (!IsPage && tag == 37500 && b && !b->list && b->from >= 0 && b->data.size() == L) {
        // A maker note that counts its offsets from the TIFF start would point into whatever now
        // lies at its old place: its offsets follow it to the new one.
        std::vector<uint8_t> note = b->data;
        PxMakerNoteRelocate(note, !fBigEndian, b->from, at);
        Stream.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
      } else {
        writeBlock(b, L);
      }
    }
    out.push_back(o);
  }
  if (synth) {
    // Old-style JPEG: StripOffsets points at the start-of-scan marker inside the interchange stream.
    uint64_t k = jpegLen;
    if (jpegBlk && !jpegBlk->list) {
      const uint64_t lim = std::min<uint64_t>(jpegLen, jpegBlk->data.size());
      for (uint64_t x = 0; x + 1 < lim; ++x)
        if (jpegBlk->data[x] == 0xFF && jpegBlk->data[x + 1] == 0xDA) {
          k = x;
          break;
        }
    }
    // Written as LONG: libtiff refuses any other type for StripOffsets.
    out.push_back(MakeEntry(273, ttLong, 1, Pos32(jpegPos + static_cast<int64_t>(k))));
  }
  const int64_t end = Stream.Position();
  std::stable_sort(out.begin(), out.end(),
                   [this](const TPxTIFFEntry& a, const TPxTIFFEntry& b) { return EntryTag(a) < EntryTag(b); });
  Stream.SetPosition(Q + 2);
  for (const TPxTIFFEntry& o : out) Stream.WriteBuffer(o.b, 12);
  Stream.SetPosition(end);
  return Q + 2 + int64_t(n) * 12;
}

void TPxTIFFHandler::PlaceMakerNotes(TStream& Stream, int64_t Start, const std::vector<int32_t>& Pages) {
  // Padding up to an old offset is worth it only for a near one (EXIF blocks are small).
  constexpr int64_t kMaxPadding = 65536;
  for (int32_t pg : Pages) {
    const TEntries& entries = *fPages[pg];
    const int32_t ei = FindIn(entries, 34665);
    const TBlock* exif = ei >= 0 && EntryBytes(entries[ei]) <= 4 ? Block(EntryValue(entries[ei])) : nullptr;
    if (!exif || !exif->list) continue;
    const int32_t ni = FindIn(*exif->list, 37500);
    if (ni < 0) continue;
    const TPxTIFFEntry& e = (*exif->list)[ni];
    const uint64_t L = EntryBytes(e);
    const TBlock* b = L > 4 ? Block(EntryValue(e)) : nullptr;
    if (!b || b->list || b->from < 0 || b->data.size() != L) continue;
    // A note that counts from itself moves freely; one that counts from the TIFF start is mended
    // where it is written when its layout is known, and only here when it is not.
    if (PxMakerNoteAnchor(b->data.data(), b->data.size(), !fBigEndian, b->from) != TPxMakerNoteAnchor::Unknown) continue;
    const int64_t at = Start + b->from, pos = Stream.Position();
    if (at < pos || at - pos > kMaxPadding) continue;
    WriteZero(Stream, at - pos);
    Stream.WriteBuffer(b->data.data(), static_cast<int64_t>(L));
    fPlaced.emplace_back(b, at);
  }
}

void TPxTIFFHandler::WriteStream(TStream& Stream, int32_t page) {
  const int64_t P0 = Stream.Position();
  uint8_t h[8] = {uint8_t(fBigEndian ? 'M' : 'I'), uint8_t(fBigEndian ? 'M' : 'I')};
  Put16(h + 2, fVersion);
  Put32(h + 4, Pos32(P0 + 8));
  Stream.WriteBuffer(h, 8);
  std::vector<int32_t> pages;
  if (page >= 0 && page < GetPagesCount()) pages.push_back(page);
  else
    for (int32_t i = 0; i < GetPagesCount(); ++i) pages.push_back(i);
  if (pages.empty()) {
    // A header needs a directory to point at: an empty one.
    WriteZero(Stream, 6);
    return;
  }
  fPlaced.clear();
  struct TClear {
    std::vector<std::pair<const TBlock*, int64_t>>& p;
    ~TClear() { p.clear(); }
  } clear{fPlaced};
  PlaceMakerNotes(Stream, P0, pages);
  if (!fPlaced.empty()) {
    // The first directory follows the notes.
    if (Stream.Position() & 1) WriteZero(Stream, 1);
    const int64_t first = Stream.Position();
    uint8_t nb[4];
    Put32(nb, Pos32(first));
    Stream.SetPosition(P0 + 4);
    Stream.WriteBuffer(nb, 4);
    Stream.SetPosition(first);
  }
  for (size_t k = 0; k < pages.size(); ++k) {
    TEntries& p = *fPages[pages[k]];
    SortEntries(p, *this);
    const int64_t nextField = WriteIFD(Stream, p, true);
    if (k + 1 < pages.size()) {
      // Directories start on a word boundary, as TIFF readers expect.
      if (Stream.Position() & 1) WriteZero(Stream, 1);
      const int64_t next = Stream.Position();
      uint8_t nb[4];
      Put32(nb, Pos32(next));
      Stream.SetPosition(nextField);
      Stream.WriteBuffer(nb, 4);
      Stream.SetPosition(next);
    }
  }
}

void TPxTIFFHandler::WriteFile(const std::string& FileName, int32_t page) {
  // Written straight into the temporary file that replaces FileName.
  SaveStreamAtomically(FileName, [&](TStream& Stream) {
    WriteStream(Stream, page);
    return true;
  });
}

void TPxTIFFHandler::SaveTagToFile(int32_t pageIndex, int32_t tagIndex, const std::string& fileName) {
  if (tagIndex < 0) return;
  TEntries& p = Page(pageIndex);
  const TPxTIFFEntry* e = EntryAt(pageIndex, tagIndex);
  const uint16_t tag = EntryTag(*e);
  const uint64_t L = EntryBytes(*e);
  TMemoryStream m;
  if (IsOffsetsTag(tag) && EntryType(*e) != ttLongOffset) {
    for (uint32_t j = 0; j < EntryCount(*e); ++j) {
      bool ok = false;
      const TBlock* b = Block(ElementAsUInt(*e, j, &ok));
      if (ok && b && !b->list && !b->data.empty()) m.WriteBuffer(b->data.data(), static_cast<int64_t>(b->data.size()));
    }
  } else if (IsSubDir(*e) && L <= 4) {
    TBlock* b = Block(EntryValue(*e));
    TEntries empty;
    TEntries& list = b && b->list ? *b->list : empty;
    SortEntries(list, *this);
    WriteIFD(m, list, false);
  } else if (L > 4) {
    const TBlock* b = Block(EntryValue(*e));
    const uint64_t have = b && !b->list ? std::min<uint64_t>(L, b->data.size()) : 0;
    if (have) m.WriteBuffer(b->data.data(), static_cast<int64_t>(have));
  } else if (L > 0) {
    m.WriteBuffer(e->b + 8, static_cast<int64_t>(L));
  }
  (void)p;
  SaveFileAtomically(fileName, m.Memory(), m.Size());
}

// ----------------------------------------------------------------- maker notes

namespace {

const int32_t kMNTypeSize[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

uint64_t MNTypeSize(uint16_t Type) { return Type <= 12 ? uint64_t(kMNTypeSize[Type]) : 1; }

// Width of the numbers an element of the type is made of, for byte-order conversion.
size_t SwapWidth(uint16_t Type) {
  switch (Type) {
    case ttShort: case ttSShort: return 2;
    case ttLong: case ttSLong: case ttRational: case ttSRational: case ttFloat: case ttLongOffset: return 4;
    case ttDouble: return 8;
    default: return 1;
  }
}

// Reverses every Width-byte number in the first Len bytes.
void SwapNumbers(uint8_t* p, size_t Len, size_t Width) {
  if (Width < 2) return;
  for (size_t i = 0; i + Width <= Len; i += Width) std::reverse(p + i, p + i + Width);
}

uint16_t Rd16(const uint8_t* p, bool Little) { return Little ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]); }

uint32_t Rd32(const uint8_t* p, bool Little) {
  return Little ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)
                : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void Wr16(uint8_t* p, uint16_t v, bool Little) {
  if (Little) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
  else { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
}

void Wr32(uint8_t* p, uint32_t v, bool Little) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(Little ? v >> (8 * i) : v >> (24 - 8 * i));
}

TPxEXIFMakerNoteDeviceInfo Row(const std::string& Sig, TPxEXIFMakerNoteBase Base, TPxEXIFMakerNoteHeaderType Header,
                               TPxEXIFMakerNoteByteOrder Order) {
  TPxEXIFMakerNoteDeviceInfo r;
  r.signature = Sig;
  r.base = Base;
  r.headerType = Header;
  r.byteOrder = Order;
  return r;
}

// Where a maker note's directory lies: its layout row, the directory's position p in the note,
// the base B that self-relative offsets count from, and the byte order.
struct TNoteLayout {
  TPxEXIFMakerNoteDeviceInfo info;
  int64_t p = 0, B = 0;
  bool little = true;
  // A Nikon note without a header (an older Coolpix's): its directory opens with Nikon's version
  // entry. Its preview and scan directories (0x0011, 0x0e10) may hold no entries.
  bool nikonPlain = false;
};

bool LocateDirectory(const uint8_t* d, int64_t size, bool littleEndian, TNoteLayout& L);
bool PlausibleDirectory(const uint8_t* d, int64_t size, int64_t p, bool Little);
bool EmptyDirectory(const uint8_t* d, int64_t size, int64_t p, bool Little);

// How far the walk of a note's sub-directories goes: directories in all, and their nesting.
constexpr int kMaxNoteDirs = 32;
constexpr int kMaxNoteDepth = 3;

// What the value of an entry of a note's directory is beside data: a sub-directory at its offset
// (an IFD entry, or a LONG at the tags Olympus and Nikon keep theirs at), or a block of data holding
// one (Olympus's older notes).
enum class TNoteRef { Data, Directory, Block, MaybeDirectory };

TNoteRef NoteRef(const TNoteLayout& L, int Depth, uint16_t Tag, uint16_t Type, uint32_t Count) {
  if (Type == 13 && Count == 1) return TNoteRef::Directory;
  if (Depth > 0) return TNoteRef::Data;
  const std::string& sig = L.info.signature;
  static const std::set<uint16_t> olympus{0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x3000};
  if (sig.rfind("OLYMP", 0) == 0 && olympus.count(Tag)) {
    if (Type == ttLong && Count == 1) return TNoteRef::Directory;
    if (Type == ttUndefined && Count >= 6) return TNoteRef::Block;
  }
  if (L.info.headerType == pxmnTIFF && (Tag == 0x0011 || Tag == 0x0e10) && Type == ttLong && Count == 1)
    return TNoteRef::Directory;
  // Nikon's older notes without a header (the Coolpix E5000's) keep their preview directory there
  // too; other makes' notes without a signature may hold a plain number at that tag, so the walk
  // follows it only where a directory lies.
  if (sig.empty() && Tag == 0x0011 && Type == ttLong && Count == 1) return TNoteRef::MaybeDirectory;
  if (L.nikonPlain && Tag == 0x0e10 && Type == ttLong && Count == 1) return TNoteRef::MaybeDirectory;
  return TNoteRef::Data;
}

// The bytes of the directory at Dir of the note (its entries, without the next-directory link),
// 0 when it cannot be one.
int64_t NoteDirBytes(const uint8_t* d, int64_t size, int64_t Dir, bool Little) {
  if (Dir < 0 || Dir + 2 > size) return 0;
  const uint32_t count = Rd16(d + Dir, Little);
  if (count == 0 || count > 256 || Dir + 2 + 12 * int64_t(count) > size) return 0;
  return 2 + 12 * int64_t(count);
}

// Calls Fn(value field, value, byte length, directory) for every offset in the note's directory and
// in the sub-directories it points at, found in the note where offset v lies at Base + v: a value of
// Len bytes, or a sub-directory (Len: its entries' bytes; directory true).
// A sub-directory the note does not hold is reported, not followed; one met twice is followed once,
// and the walk is bounded in depth and count. False at an entry of a type it cannot size, which
// leaves the note's anchor unknown, or when Fn says to stop.
template <typename F>
bool ForEachOffset(uint8_t* d, int64_t size, const TNoteLayout& L, int64_t Base, F Fn) {
  std::vector<std::pair<int64_t, int>> dirs{{L.p, 0}};
  std::set<int64_t> seen{L.p};
  for (size_t i = 0; i < dirs.size(); ++i) {
    const auto [dir, depth] = dirs[i];
    const uint32_t count = Rd16(d + dir, L.little);
    for (int64_t k = 0; k < count && dir + 2 + 12 * (k + 1) <= size; ++k) {
      uint8_t* e = d + dir + 2 + 12 * k;
      const uint16_t tag = Rd16(e, L.little), type = Rd16(e + 2, L.little);
      const uint32_t n = Rd32(e + 4, L.little), v = Rd32(e + 8, L.little);
      // A type without a size hides offsets that cannot be followed here.
      if (type == 0 || type > 13) return false;
      TNoteRef ref = NoteRef(L, depth, tag, type, n);
      const int64_t at = Base + int64_t(v);
      if (ref == TNoteRef::MaybeDirectory)
        ref = PlausibleDirectory(d, size, at, L.little) || (L.nikonPlain && EmptyDirectory(d, size, at, L.little))
                  ? TNoteRef::Directory
                  : TNoteRef::Data;
      if (ref == TNoteRef::Directory) {
        const int64_t len = NoteDirBytes(d, size, at, L.little);
        if (!Fn(e + 8, v, uint64_t(len ? len : 2), true)) return false;
        if (len && depth + 1 < kMaxNoteDepth && dirs.size() < size_t(kMaxNoteDirs) && seen.insert(at).second)
          dirs.emplace_back(at, depth + 1);
        continue;
      }
      const uint64_t len = uint64_t(n) * uint64_t(PxTIFFTypeSize(type));
      if (len > 4 && !Fn(e + 8, v, len, false)) return false;
      if (ref == TNoteRef::Block && len > 4 && at >= 0 && uint64_t(at) + len <= uint64_t(size) &&
          NoteDirBytes(d, at + int64_t(len), at, L.little) && dirs.size() < size_t(kMaxNoteDirs) && seen.insert(at).second)
        dirs.emplace_back(at, depth + 1);
    }
  }
  return true;
}

}  // namespace

const std::vector<TPxEXIFMakerNoteDeviceInfo>& PxEXIFMakerNoteTable() {
  using namespace std::string_literals;
  static const std::vector<TPxEXIFMakerNoteDeviceInfo> table = {
      Row(""s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("SONY CAM \0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("SONY DSC \0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("Nikon\0\x02\x10\0\0"s, pxmnTIFFHeader, pxmnTIFF, pxboFromTIFFHeader),
      Row("QVC\0\0\0"s, pxmnAbsolute, pxmnNONE, pxboBigEndian),
      Row("EPSON\0\x01\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("Nikon\0\x01\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("Panasonic\0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("FUJIFILM"s, pxmnTIFFHeader, pxmnIFDOFFSET, pxboLittleEndian),
      Row("LEICA\0\0\0"s, pxmnTIFFHeader, pxmnNONE, pxboFromEXIF),
      Row("AOC\0MM"s, pxmnAbsolute, pxmnNONE, pxboBigEndian),
      Row("AOC\0II"s, pxmnAbsolute, pxmnNONE, pxboLittleEndian),
      // Olympus's older notes, which count from the enclosing TIFF header as the EXIF does.
      Row("OLYMP\0\x01\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("OLYMP\0\x02\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      // Olympus's newer notes, which count from their own start.
      Row("OLYMPUS\0II\x03\0"s, pxmnTIFFHeader, pxmnNONE, pxboLittleEndian),
      Row("OLYMPUS\0MM\0\x03"s, pxmnTIFFHeader, pxmnNONE, pxboBigEndian),
      // Sigma's notes, which count from the enclosing TIFF header; two bytes of version follow.
      Row("SIGMA\0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("FOVEON\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF)};
  return table;
}

namespace {

// Whether a directory at p reads as one in the byte order: an entry count it has room for, and a
// first entry of a known type.
bool PlausibleDirectory(const uint8_t* d, int64_t size, int64_t p, bool Little) {
  if (p < 0 || p + 2 + 12 > size) return false;
  const uint32_t count = Rd16(d + p, Little);
  const uint16_t type = Rd16(d + p + 4, Little);
  return count > 0 && count <= 256 && p + 2 + 12 * int64_t(count) <= size && type >= 1 && type <= 13;
}

bool SigmaNote(const TPxEXIFMakerNoteDeviceInfo& Info) {
  return Info.signature.rfind(std::string("SIGMA\0\0\0", 8), 0) == 0 || Info.signature.rfind(std::string("FOVEON\0\0", 8), 0) == 0;
}

// Whether a directory of no entries (its count 0, then its link) lies at p.
bool EmptyDirectory(const uint8_t* d, int64_t size, int64_t p, bool Little) {
  return p >= 0 && p + 6 <= size && Rd16(d + p, Little) == 0;
}

bool LocateDirectory(const uint8_t* d, int64_t size, bool littleEndian, TNoteLayout& L) {
  const auto& table = PxEXIFMakerNoteTable();
  L.info = table[0];
  for (size_t r = 1; r < table.size(); ++r) {
    const std::string& sig = table[r].signature;
    const size_t n = std::min<size_t>(size_t(size), sig.size());
    // Nikon's TIFF-style notes carry their version (2.00, 2.10, 2.11, ...) in the signature.
    const bool nikonVersion = sig.size() == 10 && sig.compare(0, 7, std::string("Nikon\0\x02", 7)) == 0 && n == 10;
    if (nikonVersion ? std::memcmp(d, sig.data(), 7) == 0 && std::memcmp(d + 8, sig.data() + 8, 2) == 0
                     : std::memcmp(d, sig.data(), n) == 0) {
      L.info = table[r];
      break;
    }
  }
  TPxEXIFMakerNoteDeviceInfo& info = L.info;
  // A Sigma note's version is part of what stands before its directory.
  if (SigmaNote(info) && info.signature.size() == 8) {
    if (size < 10) return false;
    info.signature.assign(reinterpret_cast<const char*>(d), 10);
  }
  int64_t p = static_cast<int64_t>(info.signature.size());
  L.B = 0;
  if (info.headerType == pxmnTIFF) {
    if (p + 8 > size) return false;
    const bool hl = d[p] == 'I';
    info.TIFFHeader.Id = Rd16(d + p, true);
    info.TIFFHeader.Ver = Rd16(d + p + 2, hl);
    info.TIFFHeader.PosIFD = Rd32(d + p + 4, hl);
    L.B = p;
    p += 8;
  } else if (info.headerType == pxmnIFDOFFSET) {
    if (p + 4 > size) return false;
    p = Rd32(d + p, true);
  }
  if (p >= size) return false;
  L.little = littleEndian;
  if (p + 2 > size) return false;
  switch (info.byteOrder) {
    case pxboFromTIFFHeader: L.little = info.TIFFHeader.Id == 0x4949; break;
    case pxboLittleEndian: L.little = true; break;
    case pxboBigEndian: L.little = false; break;
    case pxboFromEXIF:
      // Software that rewrites the EXIF in the other byte order copies the note as it was: a
      // directory that reads only in the other order is in that one.
      if (!PlausibleDirectory(d, size, p, L.little) && PlausibleDirectory(d, size, p, !L.little)) L.little = !L.little;
      break;
  }
  const uint32_t count = Rd16(d + p, L.little);
  if (count > 256 || size < int64_t(12) * count) return false;
  L.p = p;
  L.nikonPlain = info.signature.empty() && count > 0 && p + 2 + 12 <= size && Rd16(d + p + 2, L.little) == 0x0001 &&
                 Rd16(d + p + 4, L.little) == ttUndefined && Rd32(d + p + 6, L.little) == 4;
  return true;
}

// How far past its stated size a note's own data may reach and still be taken along.
constexpr int64_t kMaxNoteOverrun = 64;

bool NoteFooter(const uint8_t* d, int64_t size, bool Little);

// Where the data of a note that counts its offsets from its own TIFF header ends: its directory,
// its values and the sub-directories Nikon's notes point at (preview, scan); the note's size when
// it is of another layout or its directory cannot be read. A note counting from the TIFF
// structure's start (OldPos: its place there) reaches past its size only with a value that begins
// inside it (an old Canon's custom functions run 4 bytes over).
int64_t NoteDataEnd(const uint8_t* d, int64_t size, bool littleEndian, int64_t OldPos) {
  TNoteLayout L;
  if (!LocateDirectory(d, size, littleEndian, L)) return size;
  int64_t end = size;
  if (L.info.base == pxmnAbsolute) {
    if (OldPos < 0 || NoteFooter(d, size, L.little)) return size;
    const uint32_t count = Rd16(d + L.p, L.little);
    for (int64_t k = 0; k < count && L.p + 2 + 12 * (k + 1) <= size; ++k) {
      const uint8_t* e = d + L.p + 2 + 12 * k;
      const uint16_t type = Rd16(e + 2, L.little);
      if (type == 0 || type > 13) continue;
      const uint64_t len = uint64_t(Rd32(e + 4, L.little)) * uint64_t(PxTIFFTypeSize(type == 13 ? 4 : type));
      const int64_t v = int64_t(Rd32(e + 8, L.little)) - OldPos;
      if (len > 4 && v > L.p && v < size && len <= uint64_t(kMaxNoteOverrun + size))
        end = std::max<int64_t>(end, v + int64_t(len));
    }
    return end;
  }
  if (L.info.base != pxmnTIFFHeader) return size;
  const uint32_t count = Rd16(d + L.p, L.little);
  end = std::max<int64_t>(end, L.p + 2 + 12 * int64_t(count) + 4);
  for (int64_t k = 0; k < count && L.p + 2 + 12 * (k + 1) <= size; ++k) {
    const uint8_t* e = d + L.p + 2 + 12 * k;
    const uint16_t tag = Rd16(e, L.little), type = Rd16(e + 2, L.little);
    if (type == 0 || type > 13) continue;
    const uint64_t len = uint64_t(Rd32(e + 4, L.little)) * uint64_t(PxTIFFTypeSize(type == 13 ? 4 : type));
    const int64_t v = int64_t(Rd32(e + 8, L.little)) + L.B;
    if (len > 4) {
      if (v >= 0 && len <= uint64_t(size + kMaxNoteOverrun)) end = std::max<int64_t>(end, v + int64_t(len));
    } else if ((tag == 0x0011 || tag == 0x0e10 || type == 13) && L.info.headerType == pxmnTIFF) {
      // A sub-directory: at least its entry count and its next-directory link.
      if (v >= 0 && v + 2 <= size) end = std::max<int64_t>(end, v + 2 + 12 * int64_t(Rd16(d + v, L.little)) + 4);
      else if (v >= 0) end = std::max<int64_t>(end, v + 6);
    }
  }
  return end;
}

// How far past its stated size a Nikon note without a header may keep its sub-directories.
constexpr int64_t kMaxSubDirReach = 4096;

// Where the preview and scan directories (0x0011, 0x0e10) of a Nikon note without a header end,
// with their values, where each begins inside the note or just past what comes before it (an E995
// counts its note two bytes into its preview directory); Size when there are none. The stream holds the note at P0,
// OldPos its offset from the TIFF header its offsets count from.
int64_t PlainNikonSubDirsEnd(TStream& Stream, int64_t P0, const uint8_t* d, int64_t Size, bool littleEndian, int64_t OldPos) {
  TNoteLayout L;
  if (OldPos < 0 || !LocateDirectory(d, Size, littleEndian, L) || !L.nikonPlain) return Size;
  const int64_t available = Stream.Size() - P0;
  const int64_t limit = std::min(available, Size + kMaxSubDirReach);
  auto read = [&](int64_t At, uint8_t* Out, int64_t N) {
    if (At < 0 || At + N > available) return false;
    Stream.SetPosition(P0 + At);
    Stream.ReadBuffer(Out, N);
    return true;
  };
  int64_t end = Size;
  const uint32_t count = Rd16(d + L.p, L.little);
  for (int64_t k = 0; k < count && L.p + 2 + 12 * (k + 1) <= Size; ++k) {
    const uint8_t* e = d + L.p + 2 + 12 * k;
    const uint16_t tag = Rd16(e, L.little);
    if ((tag != 0x0011 && tag != 0x0e10) || Rd16(e + 2, L.little) != ttLong || Rd32(e + 4, L.little) != 1) continue;
    const int64_t m = int64_t(Rd32(e + 8, L.little)) - OldPos;
    uint8_t c[2];
    if (m <= L.p || m > end + kMaxNoteOverrun || !read(m, c, 2)) continue;
    const uint32_t n = Rd16(c, L.little);
    const int64_t dirEnd = m + 2 + 12 * int64_t(n) + 4;
    if (n > 256 || dirEnd > limit) continue;
    std::vector<uint8_t> dir(static_cast<size_t>(12 * n));
    if (n && !read(m + 2, dir.data(), int64_t(dir.size()))) continue;
    int64_t reach = dirEnd;
    bool types = true;
    for (uint32_t j = 0; j < n; ++j) {
      const uint8_t* x = dir.data() + 12 * j;
      const uint16_t type = Rd16(x + 2, L.little);
      types = types && type >= 1 && type <= 13;
      if (!types) break;
      const uint64_t len = uint64_t(Rd32(x + 4, L.little)) * uint64_t(PxTIFFTypeSize(type));
      const int64_t at = int64_t(Rd32(x + 8, L.little)) - OldPos;
      // Its values as they follow it; the preview itself is found apart.
      if (len > 4 && at >= m && at <= reach + kMaxNoteOverrun && at + int64_t(len) <= limit)
        reach = std::max(reach, at + int64_t(len));
    }
    if (types) end = std::max(end, reach);
  }
  return end;
}

// How far past its stated size a note's preview may lie and still be taken along with it.
constexpr int64_t kMaxPreviewReach = 1 << 20;

// The preview a note points at with a start and a length entry: in its own directory (Casio's and
// Pentax's 4 and 3, Minolta's 0x88 and 0x89, LONGs), in the preview directory (0x11) of a note
// with a TIFF header of its own or of none (0x201 and 0x202, as Nikon's) or in an Olympus note's camera
// settings (0x2020: 0x101 and 0x102). Field: where the start entry's value
// lies in the note (-1: no preview); Begin and End: the preview's bytes, counted from the note's
// start; Base: what the start counts from, counted from the note's start. OldPos: the note's offset
// from the start of its TIFF structure (absolute starts count from there; -1: not known).
struct TNotePreview {
  int64_t Field = -1, Begin = 0, End = 0, Base = 0;
  int64_t LengthField = -1;  // where the length entry's value lies in the note
  int64_t Dir = -1;          // where the directory holding both entries lies in the note
};

TNotePreview NotePreview(const uint8_t* d, int64_t size, bool littleEndian, int64_t OldPos) {
  TNotePreview r;
  TNoteLayout L;
  if (!LocateDirectory(d, size, littleEndian, L)) return r;
  const bool tiffHeader = L.info.base == pxmnTIFFHeader;
  if (!tiffHeader && OldPos < 0) return r;
  const int64_t base = tiffHeader ? L.B : -OldPos;
  // The entries of the directory at Dir as (tag, type, count, value, where its value lies).
  auto scan = [&](int64_t Dir, uint16_t StartTag, uint16_t LengthTag) {
    if (Dir < 0 || Dir + 2 > size) return;
    const uint32_t count = Rd16(d + Dir, L.little);
    int64_t field = -1, lengthField = -1;
    uint32_t start = 0, length = 0;
    for (int64_t k = 0; k < count && Dir + 2 + 12 * (k + 1) <= size; ++k) {
      const uint8_t* e = d + Dir + 2 + 12 * k;
      const uint16_t tag = Rd16(e, L.little), type = Rd16(e + 2, L.little);
      if (type != ttLong || Rd32(e + 4, L.little) != 1) continue;
      if (tag == StartTag) {
        field = Dir + 2 + 12 * k + 8;
        start = Rd32(e + 8, L.little);
      } else if (tag == LengthTag) {
        length = Rd32(e + 8, L.little);
        lengthField = Dir + 2 + 12 * k + 8;
      }
    }
    if (field < 0 || length == 0 || r.Field >= 0) return;
    r = TNotePreview{field, base + int64_t(start), base + int64_t(start) + int64_t(length), base, lengthField, Dir};
  };
  scan(L.p, 0x0004, 0x0003);
  scan(L.p, 0x0088, 0x0089);
  if (SigmaNote(L.info)) scan(L.p, 0x001a, 0x001b);
  if ((tiffHeader && L.info.headerType == pxmnTIFF) || L.info.signature.empty()) {
    const uint32_t count = Rd16(d + L.p, L.little);
    for (int64_t k = 0; k < count && L.p + 2 + 12 * (k + 1) <= size; ++k) {
      const uint8_t* e = d + L.p + 2 + 12 * k;
      const int64_t dir = int64_t(Rd32(e + 8, L.little)) + base;
      if (Rd16(e, L.little) == 0x0011 && Rd16(e + 2, L.little) == ttLong && Rd32(e + 4, L.little) == 1 &&
          (tiffHeader || PlausibleDirectory(d, size, dir, L.little)))
        scan(dir, 0x0201, 0x0202);
    }
  }
  if (L.info.signature.rfind("OLYMP", 0) == 0) {
    const uint32_t count = Rd16(d + L.p, L.little);
    for (int64_t k = 0; k < count && L.p + 2 + 12 * (k + 1) <= size; ++k) {
      const uint8_t* e = d + L.p + 2 + 12 * k;
      if (Rd16(e, L.little) == 0x2020) scan(int64_t(Rd32(e + 8, L.little)) + base, 0x0101, 0x0102);
    }
  }
  if (r.Begin < 0) r.Field = -1;
  return r;
}

// The note without its preview's start and length entries: the entries after them in their
// directory move up, its link with them, and the bytes freed at its end read 0. Readers then find
// no preview, not one of no bytes at no place.
// False when the directory cannot be read so (the entries then stay as they were).
bool DropPreviewEntries(std::vector<uint8_t>& Note, const TNotePreview& Pv, bool Little) {
  uint8_t* d = Note.data();
  const auto size = static_cast<int64_t>(Note.size());
  if (Pv.Dir < 0 || Pv.Dir + 2 > size) return false;
  uint32_t n = Rd16(d + Pv.Dir, Little);
  int64_t end = Pv.Dir + 2 + 12 * int64_t(n) + 4;
  if (end > size) return false;
  for (const int64_t field : {std::max(Pv.Field, Pv.LengthField), std::min(Pv.Field, Pv.LengthField)})
    if (const int64_t e = field - 8; e < Pv.Dir + 2 || e + 12 > end - 4) return false;
  for (const int64_t field : {std::max(Pv.Field, Pv.LengthField), std::min(Pv.Field, Pv.LengthField)}) {
    const int64_t e = field - 8;
    std::memmove(d + e, d + e + 12, size_t(end - e - 12));
    end -= 12;
    std::memset(d + end, 0, 12);
    Wr16(d + Pv.Dir, static_cast<uint16_t>(--n), Little);
  }
  return true;
}

// The values after the note's main directory, which lost Removed bytes of entries ending at OldEnd,
// moved up to follow it again, every offset to them with them (Base: what they count from, counted
// from the note's start): readers take a gap after a note's directory for a note moved without its
// offsets ("Possibly incorrect maker notes offsets"). False, and nothing changed, when the note
// holds offsets that cannot be followed.
bool CloseUpMainDirectory(std::vector<uint8_t>& Note, const TNoteLayout& L, int64_t Base, int64_t OldEnd, int64_t Removed) {
  const auto size = static_cast<int64_t>(Note.size());
  if (Removed <= 0 || OldEnd > size) return false;
  std::vector<std::pair<uint8_t*, uint32_t>> moved;
  const bool known = ForEachOffset(Note.data(), size, L, Base, [&](uint8_t* Field, uint32_t v, uint64_t, bool) {
    if (Base + int64_t(v) >= OldEnd) moved.emplace_back(Field, static_cast<uint32_t>(int64_t(v) - Removed));
    return true;
  });
  if (!known) return false;
  for (const auto& [field, v] : moved) Wr32(field, v, L.little);
  std::memmove(Note.data() + OldEnd - Removed, Note.data() + OldEnd, static_cast<size_t>(size - OldEnd));
  Note.resize(static_cast<size_t>(size - Removed));
  return true;
}

// Whether the note ends with a TIFF header stating its own place (Canon's).
bool NoteFooter(const uint8_t* d, int64_t size, bool Little) {
  if (size < 8 + 2) return false;
  const uint8_t* f = d + size - 8;
  return (std::memcmp(f, "II*\0", 4) == 0 && Little) || (std::memcmp(f, "MM\0*", 4) == 0 && !Little);
}

// Whether every offset of the note lies in it when counted from Origin (a position counted from the
// enclosing TIFF header, as the note's own): 1 yes, 0 no, -1 it holds offsets that cannot be followed.
int NoteHolds(uint8_t* d, int64_t size, const TNoteLayout& L, int64_t Origin) {
  bool all = true;
  const bool ok = ForEachOffset(d, size, L, -Origin, [&](uint8_t*, uint32_t v, uint64_t len, bool) {
    all = all && int64_t(v) >= Origin && int64_t(v) - Origin + int64_t(len) <= size;
    return all;
  });
  return !all ? 0 : ok ? 1 : -1;
}

// Where the offsets of a note that counts them from the enclosing TIFF header count from: its own
// place OldPos, or, for a note moved before without its offsets (Canon's footer then still states
// where it stood), the place its footer states; -1 when neither holds them all, -2 when the note
// holds offsets that cannot be followed.
int64_t AbsoluteOrigin(uint8_t* d, int64_t size, const TNoteLayout& L, int64_t OldPos) {
  if (OldPos < 0) return -1;
  const int own = NoteHolds(d, size, L, OldPos);
  if (own != 0) return own > 0 ? OldPos : -2;
  if (!NoteFooter(d, size, L.little)) return -1;
  const int64_t stated = Rd32(d + size - 4, L.little);
  return NoteHolds(d, size, L, stated) > 0 ? stated : -1;
}

// Canon's tag holding where the note's original decision data lies, counted from the start of a
// JPEG file or from the TIFF header in other files.
constexpr uint16_t kDecisionDataTag = 0x0083;

// The length of Canon's original decision data at p (four 0xFF bytes, its version, then its
// digests and records), 0 when what lies there is none.
int64_t DecisionDataLength(const uint8_t* d, int64_t size, int64_t p) {
  if (p < 0 || p + 8 > size || Rd32(d + p, true) != 0xFFFFFFFF) return 0;
  bool little = true;
  uint32_t version = Rd32(d + p + 4, true);
  if (version > 20) {
    little = false;
    version = Rd32(d + p + 4, false);
  }
  int64_t n = 8;
  if (version == 1 || version == 2) {
    // A digest, a record count and 32 bytes a record.
    if (p + 32 > size) return 0;
    const uint32_t records = Rd32(d + p + 28, little);
    if (records == 0 || records >= 20) return 0;
    n = 32 + 32 * int64_t(records);
  } else if (version == 3) {
    // Two digests with their lengths, then the rest, whose length counts itself.
    for (int i = 0; i < 3; ++i) {
      if (p + n + 4 > size) return 0;
      int64_t len = Rd32(d + p + n, little);
      if ((i < 2 && len != 20) || (i == 2 && (len < 4 || len > 0x10000))) return 0;
      n += i < 2 ? 4 + len : len;
    }
  } else {
    return 0;
  }
  return p + n <= size ? n : 0;
}

// Where the value field of the note's decision-data entry lies in it (a LONG, not 0), -1 without one.
int64_t DecisionDataField(const uint8_t* d, int64_t size, const TNoteLayout& L) {
  if (!L.info.signature.empty()) return -1;
  const uint32_t count = Rd16(d + L.p, L.little);
  for (int64_t k = 0; k < count && L.p + 2 + 12 * (k + 1) <= size; ++k) {
    const uint8_t* e = d + L.p + 2 + 12 * k;
    if (Rd16(e, L.little) == kDecisionDataTag && Rd16(e + 2, L.little) == ttLong && Rd32(e + 4, L.little) == 1 &&
        Rd32(e + 8, L.little) != 0)
      return L.p + 2 + 12 * k + 8;
  }
  return -1;
}

}  // namespace

bool PxMakerNotePointDecisionData(uint8_t* Note, size_t Size, bool ExifLittle, int64_t NotePos) {
  TNoteLayout L;
  const auto size = static_cast<int64_t>(Size);
  if (!Note || Size < 2 || !LocateDirectory(Note, size, ExifLittle, L)) return false;
  const int64_t field = DecisionDataField(Note, size, L);
  if (field < 0) return false;
  // The data follows the note's directory, in no entry's value: the first block that reads as it.
  for (int64_t q = L.p + 2 + 12 * int64_t(Rd16(Note + L.p, L.little)); q + 8 <= size; ++q) {
    if (Note[q] != 0xFF || !DecisionDataLength(Note, size, q)) continue;
    const int64_t v = NotePos + q;
    if (v < 0 || v > 0xFFFFFFFFLL) return false;
    Wr32(Note + field, static_cast<uint32_t>(v), L.little);
    return true;
  }
  return false;
}

bool PxMakerNotePreviewSpan(const uint8_t* Note, size_t Size, bool ExifLittle, int64_t NotePos, int64_t& Begin,
                            int64_t& End) {
  if (!Note || Size < 2) return false;
  const TNotePreview pv = NotePreview(Note, static_cast<int64_t>(Size), ExifLittle, NotePos);
  if (pv.Field < 0 || pv.LengthField < 0) return false;
  Begin = pv.Begin;
  End = pv.End;
  return true;
}

bool PxMakerNotePointPreview(uint8_t* Note, size_t Size, bool ExifLittle, int64_t NotePos, int64_t Begin, uint32_t Length) {
  TNoteLayout L;
  if (!Note || Size < 2 || !LocateDirectory(Note, static_cast<int64_t>(Size), ExifLittle, L)) return false;
  const TNotePreview pv = NotePreview(Note, static_cast<int64_t>(Size), ExifLittle, NotePos);
  const int64_t start = Begin - pv.Base;
  if (pv.Field < 0 || pv.LengthField < 0 || start < 0 || start > 0xFFFFFFFFLL) return false;
  Wr32(Note + pv.Field, static_cast<uint32_t>(start), L.little);
  Wr32(Note + pv.LengthField, Length, L.little);
  return true;
}

TPxMakerNoteAnchor PxMakerNoteAnchor(const uint8_t* Note, size_t Size, bool ExifLittle, int64_t OldPos) {
  TNoteLayout L;
  const auto size = static_cast<int64_t>(Size);
  if (!Note || Size < 2 || !LocateDirectory(Note, size, ExifLittle, L)) return TPxMakerNoteAnchor::Unknown;
  if (L.info.base == pxmnTIFFHeader) return TPxMakerNoteAnchor::SelfRelative;
  // The table says absolute; the values say whether that holds for this note. Every value inside
  // the note when counted from the TIFF start: absolute; else every one inside when counted from
  // the note's start: self-relative (nothing to shift); anything else: unknown.
  auto* d = const_cast<uint8_t*>(Note);  // only read here
  const int64_t origin = AbsoluteOrigin(d, size, L, OldPos);
  if (origin >= 0) return TPxMakerNoteAnchor::Absolute;
  if (origin == -2) return TPxMakerNoteAnchor::Unknown;
  return NoteHolds(d, size, L, 0) > 0 ? TPxMakerNoteAnchor::SelfRelative : TPxMakerNoteAnchor::Unknown;
}

bool PxMakerNoteRelocate(std::vector<uint8_t>& Note, bool ExifLittle, int64_t OldPos, int64_t NewPos) {
  if (PxMakerNoteAnchor(Note.data(), Note.size(), ExifLittle, OldPos) != TPxMakerNoteAnchor::Absolute) return false;
  const int64_t delta = NewPos - OldPos;
  TNoteLayout L;
  LocateDirectory(Note.data(), static_cast<int64_t>(Note.size()), ExifLittle, L);
  // Shifted values that no longer fit 32 bits cannot be written: the note is left as it was.
  std::vector<std::pair<uint8_t*, uint32_t>> shifted;
  bool fits = true;
  const auto size = static_cast<int64_t>(Note.size());
  const int64_t origin = AbsoluteOrigin(Note.data(), size, L, OldPos);
  ForEachOffset(Note.data(), size, L, -origin, [&](uint8_t* field, uint32_t v, uint64_t, bool) {
    const int64_t nv = int64_t(v) + delta;
    fits = fits && nv >= 0 && nv <= 0xFFFFFFFFLL;
    shifted.emplace_back(field, static_cast<uint32_t>(nv));
    return true;
  });
  if (!fits) return false;
  // Found before the shift: the sub-directory holding it (Olympus's) is reached through an offset
  // that is shifted too.
  const TNotePreview pv = NotePreview(Note.data(), static_cast<int64_t>(Note.size()), ExifLittle, OldPos);
  for (const auto& [field, v] : shifted) Wr32(field, v, L.little);
  PxMakerNotePointDecisionData(Note.data(), Note.size(), ExifLittle, NewPos);
  // A preview taken along inside the note moves with it; its start is a value of its entry.
  if (pv.Field >= 0 && pv.Begin >= 0 && pv.End <= static_cast<int64_t>(Note.size()) && L.info.base == pxmnAbsolute) {
    const int64_t v = int64_t(Rd32(Note.data() + pv.Field, L.little)) + delta;
    if (v >= 0 && v <= 0xFFFFFFFFLL) Wr32(Note.data() + pv.Field, static_cast<uint32_t>(v), L.little);
  }
  // Canon ends its note with a TIFF header whose offset is where the note stood when its values
  // were written: it moves with them, or readers take the note's base from a stale footer. One
  // that already differed (the note was moved before without it) keeps its distance.
  if (NoteFooter(Note.data(), size, L.little)) {
    uint8_t* f = Note.data() + size - 8;
    if (const int64_t v = int64_t(Rd32(f + 4, L.little)) + delta; v >= 0 && v <= 0xFFFFFFFFLL)
      Wr32(f + 4, static_cast<uint32_t>(v), L.little);
  }
  return true;
}

TPxTagsHandler::TPxTagsHandler() { Clear(); }

void TPxTagsHandler::Clear() {
  fUnparsedData.clear();
  fData.Clear();
  fIFD.clear();
  fEXIFMakerInfo = PxEXIFMakerNoteTable()[0];
  fEXIFMakerInfo.TIFFHeader = TTIFFHeader();
  fLittle = true;
  fOriginal.clear();
  fBare.clear();
  fOriginalOffset = -1;
  fOriginalLittle = true;
  fMoveRatherThanPad = false;
}

void TPxTagsHandler::SetUnparsedData(const void* Data, int32_t Length) {
  fUnparsedData.clear();
  if (Data && Length > 0) fUnparsedData.assign(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Length);
}

void TPxTagsHandler::Assign(const TPxTagsHandler& source) {
  if (&source == this) return;
  Clear();
  if (source.fData.Size() > 0) PxStreamCopy(fData, source.fData, 0);
  Update();
  fUnparsedData = source.fUnparsedData;
  fEXIFMakerInfo = source.fEXIFMakerInfo;
  fLittle = source.fLittle;
  fOriginal = source.fOriginal;
  fBare = source.fBare;
  fOriginalOffset = source.fOriginalOffset;
  fOriginalLittle = source.fOriginalLittle;
  fMoveRatherThanPad = source.fMoveRatherThanPad;
}

void TPxTagsHandler::Update() {
  fIFD.clear();
  const int64_t n = fData.Size();
  if (n < 2) return;
  const auto* p = static_cast<const uint8_t*>(fData.Memory());
  const uint16_t count = Rd16(p, true);
  for (int64_t k = 0; k < count && 2 + 12 * (k + 1) <= n; ++k) {
    const uint8_t* e = p + 2 + 12 * k;
    fIFD.push_back({Rd16(e, true), Rd16(e + 2, true), Rd32(e + 4, true), Rd32(e + 8, true)});
  }
}

void TPxTagsHandler::ReadFromStream(TStream& stream, int32_t size, bool littleEndian, int64_t TIFFBase) {
  Clear();
  if (size <= 1) return;
  try {
    const int64_t P0 = stream.Position();
    // A size the stream cannot hold is refused before anything is allocated for it.
    if (size > stream.Size() - P0) throw EReadError("Maker note runs past the end of the stream");
    fUnparsedData.resize(static_cast<size_t>(size));
    stream.ReadBuffer(fUnparsedData.data(), size);
    // Some cameras (Nikon's compacts) count their note a few bytes short: its last values and
    // sub-directories lie just past the end its tag gives. Those bytes belong to the note and go
    // along with it, or a rewrite puts other data under them.
    int64_t end = NoteDataEnd(fUnparsedData.data(), size, littleEndian, P0 - TIFFBase);
    if (end - size > kMaxNoteOverrun) end = size;
    // A Nikon note without a header counts itself short by its preview and scan directories too.
    end = std::max(end, PlainNikonSubDirsEnd(stream, P0, fUnparsedData.data(), size, littleEndian, P0 - TIFFBase));
    auto readTo = [&](int64_t End) {
      if (End <= size || End > stream.Size() - P0) return;
      fUnparsedData.resize(static_cast<size_t>(End));
      stream.SetPosition(P0 + size);
      stream.ReadBuffer(fUnparsedData.data() + size, static_cast<int32_t>(End - size));
      stream.SetPosition(P0 + size);
      size = static_cast<int32_t>(End);
    };
    const int32_t stated = size;
    readTo(end);
    // A preview the note points at past its end (in the EXIF block, after the note) goes with it
    // too: no one else writes it again.
    // (Sigma keeps the EXIF thumbnail between its note and its preview: the preview alone is taken
    // along with the file.)
    TNoteLayout sigma;
    if (const TNotePreview pv = NotePreview(fUnparsedData.data(), size, littleEndian, P0 - TIFFBase);
        pv.Field >= 0 && pv.Begin >= 0 && pv.End > size && pv.End - stated <= kMaxPreviewReach &&
        !(LocateDirectory(fUnparsedData.data(), size, littleEndian, sigma) && SigmaNote(sigma.info)))
      readTo(pv.End);
    stream.SetPosition(P0 + stated);
    // The note itself is kept whatever its directory holds, so a rewrite can carry it along.
    std::vector<uint8_t> original = fUnparsedData;
    const int64_t originalOffset = P0 - TIFFBase;
    auto keepOriginal = [&]() {
      fOriginal = std::move(original);
      fOriginalOffset = originalOffset;
      fOriginalLittle = littleEndian;
    };
    const uint8_t* d = fUnparsedData.data();
    TNoteLayout layout;
    const bool located = LocateDirectory(d, size, littleEndian, layout);
    fEXIFMakerInfo = layout.info;
    if (!located) {
      Clear();
      keepOriginal();
      return;
    }
    const TPxEXIFMakerNoteDeviceInfo& info = fEXIFMakerInfo;
    const int64_t p = layout.p, B = layout.B;
    const bool little = layout.little;
    const uint32_t count = Rd16(d + p, little);
    struct Taken {
      uint16_t tag, type;
      uint32_t count;
      uint8_t value[4];
      std::vector<uint8_t> data;
    };
    std::vector<Taken> taken;
    for (int64_t k = 0; k < count && p + 2 + 12 * (k + 1) < size; ++k) {
      const uint8_t* e = d + p + 2 + 12 * k;
      Taken t;
      t.tag = Rd16(e, little);
      t.type = Rd16(e + 2, little);
      t.count = Rd32(e + 4, little);
      std::memcpy(t.value, e + 8, 4);
      const uint64_t L = uint64_t(t.count) * MNTypeSize(t.type);
      if (L > 4) {
        const int64_t v = Rd32(e + 8, little);
        const int64_t m = info.base == pxmnAbsolute ? v - originalOffset : v + B;
        if (m < 0 || uint64_t(m) + L > uint64_t(size)) {
          t.count = 0;
          std::memset(t.value, 0, 4);
        } else {
          t.data.assign(d + m, d + m + L);
          if (!little) SwapNumbers(t.data.data(), t.data.size(), SwapWidth(t.type));
        }
      } else if (!little) {
        SwapNumbers(t.value, static_cast<size_t>(L), SwapWidth(t.type));
      }
      taken.push_back(std::move(t));
    }
    // The normalised directory: count, entries, then the values, all little-endian.
    std::vector<uint8_t> out(2 + 12 * taken.size(), 0);
    Wr16(out.data(), static_cast<uint16_t>(taken.size()), true);
    for (size_t k = 0; k < taken.size(); ++k) {
      Taken& t = taken[k];
      uint8_t* e = out.data() + 2 + 12 * k;
      Wr16(e, t.tag, true);
      Wr16(e + 2, t.type, true);
      Wr32(e + 4, t.count, true);
      if (!t.data.empty()) {
        Wr32(e + 8, static_cast<uint32_t>(out.size()), true);
        out.insert(out.end(), t.data.begin(), t.data.end());
        e = out.data() + 2 + 12 * k;
      } else {
        std::memcpy(e + 8, t.value, 4);
      }
    }
    fData.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    fLittle = little;
    Update();
    keepOriginal();
  } catch (...) {
    Clear();
    throw;
  }
}

int32_t TPxTagsHandler::WriteToStream(TStream& stream) {
  const int64_t S = stream.Position();
  const TPxEXIFMakerNoteDeviceInfo& info = fEXIFMakerInfo;
  const int64_t sigLen = static_cast<int64_t>(info.signature.size());
  if (sigLen) stream.WriteBuffer(info.signature.data(), sigLen);
  bool little = fLittle;
  if (info.headerType == pxmnTIFF) {
    little = info.TIFFHeader.Id == 0x4949;
    uint8_t h[8];
    Wr16(h, info.TIFFHeader.Id, true);
    Wr16(h + 2, info.TIFFHeader.Ver, little);
    Wr32(h + 4, 8, little);
    stream.WriteBuffer(h, 8);
  } else if (info.headerType == pxmnIFDOFFSET) {
    uint8_t o[4];
    Wr32(o, static_cast<uint32_t>(sigLen + 4), true);
    stream.WriteBuffer(o, 4);
  }
  // Value offsets count from the same base the reader uses: the stream for absolute notes, the
  // note's own TIFF header when it has one, else the start of the note.
  const int64_t base = info.base == pxmnAbsolute ? 0 : S + (info.headerType == pxmnTIFF ? sigLen : 0);
  const size_t count = fIFD.size();
  uint8_t c[2];
  Wr16(c, static_cast<uint16_t>(count), little);
  stream.WriteBuffer(c, 2);
  int64_t E = stream.Position();
  int64_t D = E + 12 * int64_t(count) + 4;
  std::vector<uint8_t> zeros(12 * count + 4, 0);
  stream.WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
  const auto* src = static_cast<const uint8_t*>(fData.Memory());
  const uint64_t srcLen = static_cast<uint64_t>(fData.Size());
  for (const TEntry& t : fIFD) {
    uint8_t e[12];
    Wr16(e, t.Tag, little);
    Wr16(e + 2, t.Type, little);
    Wr32(e + 4, t.Count, little);
    const uint64_t L = uint64_t(t.Count) * MNTypeSize(t.Type);
    if (L > 4) {
      Wr32(e + 8, static_cast<uint32_t>(D - base), little);
      std::vector<uint8_t> v(static_cast<size_t>(std::min<uint64_t>(L, 1u << 24)), 0);
      if (v.size() == L && uint64_t(t.Value) + L <= srcLen) std::memcpy(v.data(), src + t.Value, v.size());
      if (!little) SwapNumbers(v.data(), v.size(), SwapWidth(t.Type));
      stream.SetPosition(D);
      stream.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
      D += static_cast<int64_t>(v.size());
      if (D & 1) {
        const uint8_t z = 0;
        stream.WriteBuffer(&z, 1);
        ++D;
      }
    } else {
      Wr32(e + 8, t.Value, true);
      if (!little) SwapNumbers(e + 8, static_cast<size_t>(L), SwapWidth(t.Type));
    }
    stream.SetPosition(E);
    stream.WriteBuffer(e, 12);
    E += 12;
  }
  stream.SetPosition(D);
  if (D - S <= 65000) return static_cast<int32_t>(D - S);
  stream.SetPosition(S);
  return 0;
}

int32_t TPxTagsHandler::WriteOriginalToStream(TStream& stream, int64_t TIFFBase, uint32_t& At) {
  At = 0;
  if (fOriginal.empty() || fOriginal.size() > 0x7FFFFFFF) return 0;
  // Padding up to the old offset is worth it only for a near one; a far one is moved.
  constexpr int64_t kMaxPadding = 65536;
  const int64_t rel = stream.Position() - TIFFBase;
  const TPxMakerNoteAnchor anchor = PxMakerNoteAnchor(fOriginal.data(), fOriginal.size(), fOriginalLittle, fOriginalOffset);
  std::vector<uint8_t> note = fOriginal;
  int64_t at = rel;
  if (anchor != TPxMakerNoteAnchor::SelfRelative && !(fMoveRatherThanPad && anchor == TPxMakerNoteAnchor::Absolute) &&
      fOriginalOffset >= rel && fOriginalOffset - rel <= kMaxPadding && fOriginalOffset <= 0xFFFFFFFFLL) {
    at = fOriginalOffset;  // unmoved: every offset in it stays true
  } else {
    at += at & 1;
    // A note of unknown layout cannot be mended: it is copied unchanged, which keeps it right
    // when it counts from itself.
    if (anchor == TPxMakerNoteAnchor::Absolute) PxMakerNoteRelocate(note, fOriginalLittle, fOriginalOffset, at);
  }
  if (at > 0xFFFFFFFFLL) return 0;
  // Counted from the TIFF header, as every file but a JPEG counts it; a JPEG's writer counts it
  // from the file's start once it knows where the block lies.
  PxMakerNotePointDecisionData(note.data(), note.size(), fOriginalLittle, at);
  static const uint8_t zeros[256] = {};
  for (int64_t gap = at - rel; gap > 0;) {
    const int64_t n = std::min<int64_t>(gap, sizeof zeros);
    stream.WriteBuffer(zeros, n);
    gap -= n;
  }
  stream.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
  At = static_cast<uint32_t>(at);
  return static_cast<int32_t>(note.size());
}

bool TPxTagsHandler::TakeAlong(TStream& Source, int64_t TIFFBase, int64_t KeepFrom) {
  if (fOriginal.size() < 2 || fOriginalOffset < 0 || !fBare.empty()) return false;
  const auto size = static_cast<int64_t>(fOriginal.size());
  TNoteLayout L;
  if (!LocateDirectory(fOriginal.data(), size, fOriginalLittle, L)) return false;
  const int64_t notePos = TIFFBase + fOriginalOffset, sourceSize = Source.Size();
  // The values beyond their entries, and where each lies in the note counted from each base a note
  // of a TIFF-counting layout may really use (the TIFF's start, where its footer says it stood when
  // it was moved without its values, or its own start).
  struct TValue {
    int64_t Entry, At;
    uint64_t Len;
  };
  std::vector<TValue> values;
  const bool selfRelative = L.info.base == pxmnTIFFHeader;
  const bool footed = !selfRelative && NoteFooter(fOriginal.data(), size, L.little);
  const int64_t bases[3] = {selfRelative ? L.B : -fOriginalOffset,
                            footed ? -int64_t(Rd32(fOriginal.data() + size - 4, L.little)) : L.B, L.B};
  int inside[3] = {0, 0, 0};
  const uint32_t count = Rd16(fOriginal.data() + L.p, L.little);
  int32_t lastTag = -1;
  for (int64_t k = 0; k < count && L.p + 2 + 12 * (k + 1) <= size; ++k) {
    const uint8_t* e = fOriginal.data() + L.p + 2 + 12 * k;
    const uint16_t tag = Rd16(e, L.little), type = Rd16(e + 2, L.little);
    // A directory of unknown types or tags out of order is not one read right: nothing is touched.
    if (type == 0 || type > 13 || tag <= lastTag) return false;
    lastTag = tag;
    if (const TNoteRef r = NoteRef(L, 0, tag, type, Rd32(e + 4, L.little)); r == TNoteRef::Directory)
      continue;
    const uint64_t len = uint64_t(Rd32(e + 4, L.little)) * uint64_t(PxTIFFTypeSize(type));
    if (len <= 4) continue;
    const int64_t v = Rd32(e + 8, L.little);
    values.push_back({L.p + 2 + 12 * k, v, len});
    for (int b = 0; b < 3; ++b) inside[b] += bases[b] + v >= 0 && uint64_t(bases[b] + v) + len <= uint64_t(size);
  }
  // The base is the one under which more of the note's values lie in it; none inside under either:
  // the base is not known, and nothing is touched.
  int b = 0;
  for (int c = 1; c < 3 && !selfRelative; ++c)
    if (inside[c] > inside[b]) b = c;
  // A note of no known make that was moved without its offsets, so that they point at other bytes
  // under every base, still holds its values where such a note keeps them: from right after its
  // directory and the directory's link on. When one shift puts them all there, nothing lies outside
  // it; it is carried as it is, and readers find them there as they did in the source.
  if (!values.empty() && inside[b] == 0 && L.info.signature.empty() && !footed) {
    const int64_t valuesStart = L.p + 2 + 12 * int64_t(count) + 4;
    const int64_t first =
        std::min_element(values.begin(), values.end(), [](const TValue& x, const TValue& y) { return x.At < y.At; })->At;
    const int64_t shifted = valuesStart - first;
    if (std::all_of(values.begin(), values.end(),
                    [&](const TValue& v) { return shifted + v.At + int64_t(v.Len) <= size; }))
      return false;
  }
  // A note of a layout counting from the TIFF structure's start whose values all lie after it in
  // the file (an Olympus X-2 keeps them past its thumbnail) is read from that start: what the
  // layout states.
  if (!values.empty() && inside[b] == 0 && L.info.base == pxmnAbsolute && !footed) {
    const bool after = std::all_of(values.begin(), values.end(), [&](const TValue& v) {
      return v.At >= fOriginalOffset + size && notePos - fOriginalOffset + v.At + int64_t(v.Len) <= sourceSize;
    });
    if (after) inside[0] = 1;
  }
  if (!values.empty() && inside[b] == 0) return false;
  const int64_t base = bases[b];

  const int64_t was = Source.Position();
  std::vector<uint8_t> note = fOriginal;
  // A footer stating the note's place (Canon's) stays last: what is taken goes before it.
  std::vector<uint8_t> footer;
  if (NoteFooter(note.data(), size, L.little)) {
    footer.assign(note.end() - 8, note.end());
    note.resize(note.size() - 8);
  }
  // Appends what Source holds of Len bytes at From (whole, unless Partial); their place in the note,
  // -1 when there are none.
  auto append = [&](int64_t From, int64_t Len, bool Partial) -> std::pair<int64_t, int64_t> {
    if (From < 0 || Len <= 0 || From >= sourceSize || (!Partial && From + Len > sourceSize)) return {-1, 0};
    Len = std::min(Len, sourceSize - From);
    if (note.size() & 1) note.push_back(0);
    const auto at = static_cast<int64_t>(note.size());
    if (at + Len > 0x7FFFFFFF) return {-1, 0};
    note.resize(static_cast<size_t>(at + Len));
    Source.SetPosition(From);
    Source.ReadBuffer(note.data() + at, Len);
    return {at, Len};
  };
  bool changed = false;
  // The values and sub-directories the note's directories point at outside it, taken in rounds: a
  // sub-directory taken shows its own values in the next. What was taken once (a directory met
  // again) is pointed at again, not taken twice.
  std::map<int64_t, int64_t> taken;  // where in Source -> where in the note
  // Offsets read from the file count against the note as the file held it; what lies past that
  // was appended here, and only the fields rewritten to point there point into it.
  const auto own = static_cast<int64_t>(note.size());
  std::set<int64_t> rewritten;
  for (int round = 0; round < kMaxNoteDepth + 1; ++round) {
    struct TOutside {
      int64_t Field, From, Len;
      bool Dir;
    };
    std::vector<TOutside> outside;
    const auto inNote = static_cast<int64_t>(note.size());
    ForEachOffset(note.data(), inNote, L, base, [&](uint8_t* field, uint32_t v, uint64_t len, bool dir) {
      if (rewritten.count(field - note.data())) return true;
      const int64_t m = base + int64_t(v);
      // A directory whose count the note holds but not its entries (a Nikon raw file's preview
      // directory begins in the last bytes read with the note) is taken whole from the file.
      const uint32_t n = dir && m >= 0 && m + 2 <= own ? Rd16(note.data() + m, L.little) : 0;
      const bool cut = n > 0 && n <= 256 && m + 2 + 12 * int64_t(n) > own;
      if (len > 0 && (cut || !(m >= 0 && uint64_t(m) + len <= uint64_t(own))))
        outside.push_back({field - note.data(), notePos + m, static_cast<int64_t>(len), dir});
      return true;
    });
    if (outside.empty()) break;
    for (const TOutside& o : outside) {
      int64_t at = -1;
      if (const auto t = taken.find(o.From); t != taken.end()) {
        at = t->second;
      } else {
        int64_t len = o.Len;
        if (o.Dir) {
          // A directory is as long as the count the file gives it, with its next-directory link.
          uint8_t c[2];
          len = 0;
          if (o.From >= 0 && o.From + 2 <= sourceSize) {
            Source.SetPosition(o.From);
            Source.ReadBuffer(c, 2);
            const uint32_t n = Rd16(c, L.little);
            if (n > 0 && n <= 256) len = 2 + 12 * int64_t(n) + 4;
          }
        }
        at = append(o.From, len, false).first;
        if (at >= 0) taken[o.From] = at;
      }
      const int64_t nv = at - base;
      // A value the file does not hold is stated empty, never left pointing at other bytes.
      const bool kept = at >= 0 && nv >= 0 && nv <= 0xFFFFFFFFLL;
      if (!kept) Wr32(note.data() + o.Field - 4, 0, L.little);
      Wr32(note.data() + o.Field, kept ? static_cast<uint32_t>(nv) : 0, L.little);
      rewritten.insert(o.Field);
      changed = true;
    }
  }
  // Canon's original decision data, where the note does not hold it: its offset counts from the
  // file's start (a JPEG) or from the TIFF header (any other file), whichever finds it.
  if (const int64_t field = DecisionDataField(note.data(), static_cast<int64_t>(note.size()), L); field >= 0) {
    const int64_t v = Rd32(note.data() + field, L.little);
    for (const int64_t from : {v, TIFFBase + v}) {
      if (from >= notePos && from < notePos + size) break;  // it travels with the note
      if (from < 0 || from + 8 > sourceSize) continue;
      std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(sourceSize - from, 3 * 0x10000 + 64)));
      Source.SetPosition(from);
      Source.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
      const int64_t len = DecisionDataLength(head.data(), static_cast<int64_t>(head.size()), 0);
      if (!len) continue;
      if (const int64_t at = append(from, len, false).first; at >= 0 && fOriginalOffset + at <= 0xFFFFFFFFLL) {
        Wr32(note.data() + field, static_cast<uint32_t>(fOriginalOffset + at), L.little);
        changed = true;
      }
      break;
    }
  }
  // The preview, as far as the file holds it; its length says what was taken. Without it (left
  // out where it does not fit) its directory names none.
  std::vector<uint8_t> bare;
  const int64_t held = size - static_cast<int64_t>(footer.size());
  // The preview directory may be one just taken along (a Nikon raw file's lies past the note).
  if (const TNotePreview pv = NotePreview(note.data(), static_cast<int64_t>(note.size()), fOriginalLittle, fOriginalOffset);
      pv.Field >= 0 && pv.LengthField >= 0 && (pv.Begin < 0 || pv.End > held) &&
      // A preview of which the file holds nothing (cut off before it) is stated as the source
      // states it: there is nothing to take, and nothing to make up in its place.
      notePos + pv.Begin >= 0 && notePos + pv.Begin < sourceSize &&
      !(KeepFrom >= 0 && notePos + pv.Begin >= KeepFrom && notePos + pv.End <= sourceSize)) {
    bare = note;
    const int64_t dirEnd = L.p + 2 + 12 * int64_t(Rd16(note.data() + L.p, L.little)) + 4;
    if (DropPreviewEntries(bare, pv, L.little) && pv.Dir == L.p && footer.empty() &&
        DecisionDataField(bare.data(), static_cast<int64_t>(bare.size()), L) < 0) {
      const std::vector<uint8_t> dropped = bare;
      if (!CloseUpMainDirectory(bare, L, pv.Base, dirEnd, 24)) bare = dropped;
    }
    const auto [at, n] = append(notePos + pv.Begin, pv.End - pv.Begin, true);
    const int64_t start = at - pv.Base;
    if (at >= 0 && start >= 0 && start <= 0xFFFFFFFFLL) {
      Wr32(note.data() + pv.Field, static_cast<uint32_t>(start), L.little);
      Wr32(note.data() + pv.LengthField, static_cast<uint32_t>(n), L.little);
    } else {
      note = bare;
      bare.clear();
    }
    changed = true;
  }
  Source.SetPosition(was);
  if (!changed) return false;
  if (!footer.empty()) {
    for (std::vector<uint8_t>* n : {&note, &bare})
      if (!n->empty()) {
        if (n->size() & 1) n->push_back(0);
        n->insert(n->end(), footer.begin(), footer.end());
      }
  }
  fOriginal = std::move(note);
  fBare = std::move(bare);
  return true;
}

bool TPxTagsHandler::LeaveOutTakenAlong() {
  if (!fBare.empty()) {
    fOriginal = std::move(fBare);
    fBare.clear();
    return true;
  }
  // A preview the camera keeps inside the note, after all else it holds (a Nikon raw file's): the
  // note then ends where the preview begins, and its directory names no preview.
  const auto size = static_cast<int64_t>(fOriginal.size());
  TNoteLayout L;
  if (size < 2 || NoteFooter(fOriginal.data(), size, fOriginalLittle) ||
      !LocateDirectory(fOriginal.data(), size, fOriginalLittle, L))
    return false;
  const TNotePreview pv = NotePreview(fOriginal.data(), size, fOriginalLittle, fOriginalOffset);
  constexpr int64_t kTailPadding = 16;
  if (pv.Field < 0 || pv.LengthField < 0 || pv.Begin <= L.p || pv.End > size || size - pv.End > kTailPadding)
    return false;
  int64_t used = L.p + 2 + 12 * int64_t(Rd16(fOriginal.data() + L.p, L.little)) + 4;
  const bool known = ForEachOffset(fOriginal.data(), size, L, pv.Base, [&](uint8_t* Field, uint32_t v, uint64_t len, bool) {
    if (Field == fOriginal.data() + pv.Field) return true;
    used = std::max<int64_t>(used, pv.Base + int64_t(v) + int64_t(len));
    return true;
  });
  if (!known || used > pv.Begin) return false;
  if (!DropPreviewEntries(fOriginal, pv, L.little)) {
    Wr32(fOriginal.data() + pv.Field, 0, L.little);
    Wr32(fOriginal.data() + pv.LengthField, 0, L.little);
  }
  fOriginal.resize(static_cast<size_t>(pv.Begin));
  return true;
}

bool TPxTagsHandler::MoveRatherThanPad() {
  if (fMoveRatherThanPad || fOriginal.empty() || fOriginalOffset <= 0) return false;
  if (PxMakerNoteAnchor(fOriginal.data(), fOriginal.size(), fOriginalLittle, fOriginalOffset) != TPxMakerNoteAnchor::Absolute)
    return false;
  fMoveRatherThanPad = true;
  return true;
}

const TPxTagsHandler::TEntry* TPxTagsHandler::Find(int32_t Tag) const {
  for (const TEntry& e : fIFD)
    if (e.Tag == Tag) return &e;
  return nullptr;
}

uint64_t TPxTagsHandler::Bytes(const TEntry& e) const { return uint64_t(e.Count) * MNTypeSize(e.Type); }

const uint8_t* TPxTagsHandler::At(uint64_t Pos, uint64_t Len) const {
  if (Pos + Len > static_cast<uint64_t>(fData.Size())) return nullptr;
  return static_cast<const uint8_t*>(fData.Memory()) + Pos;
}

bool TPxTagsHandler::TagExists(int32_t Tag) const { return Find(Tag) != nullptr; }

int32_t TPxTagsHandler::TagLength(int32_t Tag) const {
  const TEntry* e = Find(Tag);
  return e ? static_cast<int32_t>(e->Count) : 0;
}

int32_t TPxTagsHandler::GetInteger(int32_t Tag) const {
  const TEntry* e = Find(Tag);
  if (!e) return 0;
  if (e->Type == ttByte) return static_cast<int32_t>(e->Value & 0xFF);
  if (e->Type == ttShort) return static_cast<int32_t>(e->Value & 0xFFFF);
  return static_cast<int32_t>(e->Value);
}

int32_t TPxTagsHandler::GetIntegerIndexed(int32_t Tag, int32_t index) const {
  const TEntry* e = Find(Tag);
  if (!e || index < 0 || uint32_t(index) >= e->Count || (e->Type != ttShort && e->Type != ttLong)) return 0;
  const uint64_t w = e->Type == ttShort ? 2 : 4;
  const uint8_t* p;
  uint8_t inl[4];
  if (Bytes(*e) <= 4) {
    Wr32(inl, e->Value, true);
    p = inl + w * uint64_t(index);
  } else {
    p = At(e->Value + w * uint64_t(index), w);
  }
  if (!p) return 0;
  return static_cast<int32_t>(w == 2 ? Rd16(p, true) : Rd32(p, true));
}

double TPxTagsHandler::GetRational(int32_t Tag, double defaultValue) const {
  return GetRationalIndexed(Tag, 0, defaultValue);
}

double TPxTagsHandler::GetRationalIndexed(int32_t Tag, int32_t index, double defVal) const {
  const TEntry* e = Find(Tag);
  if (!e || index < 0 || uint32_t(index) >= e->Count) return defVal;
  const uint8_t* p = At(e->Value + 8 * uint64_t(index), 8);
  if (!p) return defVal;
  const uint32_t d = Rd32(p + 4, true);
  if (e->Type == ttSRational)
    return double(static_cast<int32_t>(Rd32(p, true))) / double(d ? static_cast<int32_t>(d) : 1);
  return double(Rd32(p, true)) / double(d ? d : 1);
}

int32_t TPxTagsHandler::GetIntegerArray(int32_t Tag, std::vector<uint32_t>& ar) const {
  ar.clear();
  const TEntry* e = Find(Tag);
  if (!e) return 0;
  const uint64_t L = Bytes(*e);
  const uint64_t w = e->Type == ttShort || e->Type == ttSShort ? 2 : (e->Type == ttLong || e->Type == ttSLong ? 4 : 1);
  uint8_t inl[4];
  const uint8_t* p;
  if (L <= 4) {
    Wr32(inl, e->Value, true);
    p = inl;
  } else {
    p = At(e->Value, L);
  }
  if (!p) return 0;
  for (uint32_t i = 0; i < e->Count; ++i) {
    const uint8_t* q = p + w * i;
    ar.push_back(w == 1 ? q[0] : (w == 2 ? Rd16(q, true) : Rd32(q, true)));
  }
  return static_cast<int32_t>(ar.size());
}

std::vector<uint8_t> TPxTagsHandler::GetRawData(int32_t Tag) const {
  const TEntry* e = Find(Tag);
  if (!e) return {};
  const uint64_t L = Bytes(*e);
  if (L <= 4) {
    uint8_t inl[4];
    Wr32(inl, e->Value, true);
    return std::vector<uint8_t>(inl, inl + L);
  }
  const uint8_t* p = At(e->Value, L);
  return p ? std::vector<uint8_t>(p, p + L) : std::vector<uint8_t>();
}

std::string TPxTagsHandler::GetString(int32_t Tag) const {
  const TEntry* e = Find(Tag);
  if (!e) return std::string();
  const uint64_t L = Bytes(*e);
  if (L > 1048575) return std::string();
  const std::vector<uint8_t> raw = GetRawData(Tag);
  std::string s(raw.begin(), raw.end());
  const size_t z = s.find('\0');
  return z == std::string::npos ? s : s.substr(0, z);
}

std::string TPxTagsHandler::GetMiniString(int32_t Tag) const {
  const TEntry* e = Find(Tag);
  if (!e || Bytes(*e) > 4) return std::string();
  return GetString(Tag);
}
