/*
 * Keeps a tree of data elements in memory, finds them by number or position, renders their values
 * as text, and writes and reads the tree in a little-endian binary form. Elements enter a list
 * through AddTag; Assign and LoadFromStreamAt use it too and then set the two type characters
 * themselves. Calls by group and element get a position from IndexOf, and its -1 for a missing
 * pair is absorbed by the range checks in GetTag and DeleteTag. Descriptions come from a separate
 * bisecting search of the dictionary.
 */
#include "PxDICOMTags.h"

#include <cstdio>
#include <cstring>

#include "PxDICOMDict.h"

namespace {

constexpr uint8_t kStreamVersion = 2;
// Nested lists in a stream deeper than this are taken as corrupt rather than followed until the
// stack runs out.
constexpr int32_t kMaxNesting = 200;

// Assembles the value byte by byte, so the stream form does not depend on the machine's byte
// order. The final cast restores the sign: FF FF read as int16_t is 65535 in v and -1 in the
// result.
template <typename T>
T ReadLE(TStream& S) {
  uint8_t b[sizeof(T)];
  S.ReadBuffer(b, sizeof(T));
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return static_cast<T>(v);
}

template <typename T>
void WriteLE(TStream& S, T Value) {
  uint8_t b[sizeof(T)];
  const auto v = static_cast<uint64_t>(Value);
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  S.WriteBuffer(b, sizeof(T));
}

template <typename T>
T LoadLE(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

bool IsType(const TPxDICOMTag& t, const char* dt) { return t.DataType[0] == dt[0] && t.DataType[1] == dt[1]; }

}  // namespace

// Group and element form one 32-bit key with the group in the high half, so 0010,0020 becomes
// 0x00100020 and a single comparison follows the table's order. A registered pair stays within
// lo..hi until it is found; an entry out of order could be missed.
const TPxDICOMDictEntry* PxDICOMFindDictEntry(uint16_t Group, uint16_t Element) {
  const uint32_t wanted = (static_cast<uint32_t>(Group) << 16) | Element;
  int32_t lo = 0, hi = PxDICOMDictionaryCount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const TPxDICOMDictEntry& e = PxDICOMDictionary[mid];
    const uint32_t have = (static_cast<uint32_t>(e.Group) << 16) | e.Element;
    if (have == wanted) return &e;
    if (have < wanted)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

TPxDICOMTags::~TPxDICOMTags() { Clear(); }

void TPxDICOMTags::Clear() { fTags.clear(); }

int32_t TPxDICOMTags::AddTag(uint16_t Group, uint16_t Element, const std::string& DataType,
                             std::unique_ptr<uint8_t[]> Data, int32_t DataLen,
                             std::unique_ptr<TPxDICOMTags> Childs) {
  // Each item has its own heap block, so pointers from GetTag stay valid while fTags grows, until
  // that tag is deleted or the list is cleared.
  auto it = std::make_unique<Item>();
  it->Tag.Group = Group;
  it->Tag.Element = Element;
  if (DataType.size() == 2) {
    it->Tag.DataType[0] = DataType[0];
    it->Tag.DataType[1] = DataType[1];
  }
  if (DataLen >= 0 && Data) {
    it->DataBuf = std::move(Data);
    // Read from DataBuf, because Data is already empty after the move.
    it->Tag.Data = it->DataBuf.get();
    it->Tag.DataLen = DataLen;
  }
  it->ChildList = std::move(Childs);
  it->Tag.Childs = it->ChildList.get();
  fTags.push_back(std::move(it));
  return GetCount() - 1;
}

// The first of several tags with the same numbers wins; AddTag does not reject duplicates.
int32_t TPxDICOMTags::IndexOf(uint16_t Group, uint16_t Element) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (fTags[i]->Tag.Group == Group && fTags[i]->Tag.Element == Element) return i;
  return -1;
}

PIEDICOMTag TPxDICOMTags::GetTag(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return &fTags[Index]->Tag;
}

PIEDICOMTag TPxDICOMTags::GetTag(uint16_t Group, uint16_t Element) const {
  return GetTag(IndexOf(Group, Element));
}

TPxDICOMTags* TPxDICOMTags::GetTagChilds(int32_t Index) const {
  const PIEDICOMTag t = GetTag(Index);
  return t ? t->Childs : nullptr;
}

TPxDICOMTags* TPxDICOMTags::GetTagChilds(uint16_t Group, uint16_t Element) const {
  return GetTagChilds(IndexOf(Group, Element));
}

// Numeric types show their first value alone: a US value of 00 02 01 00 gives "512". Types without
// a branch here are taken as text up to the first zero byte, so "ABC" padded with a zero gives
// "ABC".
std::string TPxDICOMTags::GetTagString(int32_t Index) const {
  const PIEDICOMTag t = GetTag(Index);
  if (!t || !t->Data || t->DataLen <= 0) return std::string();
  const uint8_t* p = t->Data;
  const int32_t n = t->DataLen;
  // A value shorter than its representation's width is shown as text rather than over-read.
  auto fits = [n](int32_t w) { return n >= w; };
  if (IsType(*t, "FL") && fits(4)) {
    float f;
    // Going through an integer makes the result independent of alignment and byte order; 00 00 C0
    // 3F gives "1.500000".
    const uint32_t bits = LoadLE<uint32_t>(p);
    std::memcpy(&f, &bits, 4);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(f));
    return buf;
  }
  if ((IsType(*t, "SL") || IsType(*t, "AT") || IsType(*t, "xs")) && fits(4))
    return std::to_string(LoadLE<int32_t>(p));
  if (IsType(*t, "SS") && fits(2)) return std::to_string(LoadLE<int16_t>(p));
  if (IsType(*t, "UL") && fits(4)) return std::to_string(LoadLE<uint32_t>(p));
  if (IsType(*t, "US") && fits(2)) return std::to_string(LoadLE<uint16_t>(p));
  const void* z = std::memchr(p, 0, static_cast<size_t>(n));
  const size_t len = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : static_cast<size_t>(n);
  return std::string(reinterpret_cast<const char*>(p), len);
}

std::string TPxDICOMTags::GetTagString(uint16_t Group, uint16_t Element) const {
  return GetTagString(IndexOf(Group, Element));
}

// Erasing frees the tag's value and nested list and moves later tags down by one, so positions
// fetched earlier may no longer fit.
void TPxDICOMTags::DeleteTag(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) return;
  fTags.erase(fTags.begin() + Index);
}

void TPxDICOMTags::DeleteTag(uint16_t Group, uint16_t Element) { DeleteTag(IndexOf(Group, Element)); }

std::string TPxDICOMTags::GetTagDescription(int32_t Index) const {
  const PIEDICOMTag t = GetTag(Index);
  return t ? GetTagDescription(t->Group, t->Element) : std::string();
}

std::string TPxDICOMTags::GetTagDescription(uint16_t Group, uint16_t Element) const {
  const TPxDICOMDictEntry* e = PxDICOMFindDictEntry(Group, Element);
  return e ? std::string(e->Description) : std::string();
}

// Searches depth first: a tag is compared, then its nested list is searched, then the next tag
// follows. A match inside an early sequence therefore wins over a later one in the outer list.
TPxDICOMTags* TPxDICOMTags::FindNestedTag(uint16_t Group, uint16_t Element, TPxDICOMTags* StartFrom,
                                          int32_t& Index) {
  Index = -1;
  TPxDICOMTags* list = StartFrom ? StartFrom : this;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    const TPxDICOMTag& t = list->fTags[i]->Tag;
    if (t.Group == Group && t.Element == Element) {
      Index = i;
      return list;
    }
    if (t.Childs) {
      TPxDICOMTags* found = FindNestedTag(Group, Element, t.Childs, Index);
      if (found) return found;
    }
  }
  Index = -1;
  return nullptr;
}

void TPxDICOMTags::Assign(const TPxDICOMTags& Source) {
  // Clear would otherwise empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  for (const auto& src : Source.fTags) {
    std::unique_ptr<uint8_t[]> data;
    int32_t len = 0;
    if (src->Tag.DataLen > 0 && src->Tag.Data) {
      len = src->Tag.DataLen;
      // The extra byte holds the terminating zero, which DataLen does not count.
      data = std::make_unique<uint8_t[]>(static_cast<size_t>(len) + 1);
      std::memcpy(data.get(), src->Tag.Data, static_cast<size_t>(len));
      data[len] = 0;
    }
    std::unique_ptr<TPxDICOMTags> childs;
    if (src->Tag.Childs) {
      childs = std::make_unique<TPxDICOMTags>();
      childs->Assign(*src->Tag.Childs);
    }
    const int32_t idx = AddTag(src->Tag.Group, src->Tag.Element, "", std::move(data), len, std::move(childs));
    fTags[idx]->Tag.DataType[0] = src->Tag.DataType[0];
    fTags[idx]->Tag.DataType[1] = src->Tag.DataType[1];
  }
}

// After a version byte and the count, a tag takes 18 fixed bytes, its value and a flag byte; flag
// 1 is followed by the nested list in the same form, version byte included. One tag with 4 value
// bytes and no nested list gives 5 + 18 + 4 + 1 = 28 bytes.
void TPxDICOMTags::SaveToStream(TStream& Stream) const {
  WriteLE<uint8_t>(Stream, kStreamVersion);
  WriteLE<int32_t>(Stream, GetCount());
  for (const auto& it : fTags) {
    const TPxDICOMTag& t = it->Tag;
    WriteLE<uint16_t>(Stream, t.Group);
    WriteLE<uint16_t>(Stream, t.Element);
    Stream.WriteBuffer(t.DataType, 2);
    WriteLE<uint32_t>(Stream, 0);  // the writer's value address in the original layout
    WriteLE<int32_t>(Stream, t.DataLen);
    WriteLE<uint32_t>(Stream, 0);  // the writer's nested-list reference
    if (t.DataLen > 0) Stream.WriteBuffer(t.Data, t.DataLen);
    WriteLE<uint8_t>(Stream, t.Childs ? 1 : 0);
    if (t.Childs) t.Childs->SaveToStream(Stream);
  }
}

void TPxDICOMTags::LoadFromStream(TStream& Stream) { LoadFromStreamAt(Stream, 0); }

void TPxDICOMTags::LoadFromStreamAt(TStream& Stream, int32_t Depth) {
  if (Depth > kMaxNesting) throw EReadError("DICOM tags: nested lists too deep");
  const uint8_t version = ReadLE<uint8_t>(Stream);
  if (version == 0) return;
  const int32_t count = ReadLE<int32_t>(Stream);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t group = ReadLE<uint16_t>(Stream);
    const uint16_t element = ReadLE<uint16_t>(Stream);
    char dt[2];
    Stream.ReadBuffer(dt, 2);
    // Skips the value address; the read after the length skips the nested-list reference. Both
    // must be consumed to reach the value.
    ReadLE<uint32_t>(Stream);
    const int32_t len = ReadLE<int32_t>(Stream);
    ReadLE<uint32_t>(Stream);
    std::unique_ptr<uint8_t[]> data;
    if (len > 0) {
      // A length beyond what the stream still holds is refused before anything is allocated.
      if (len > Stream.Size() - Stream.Position()) throw EReadError("DICOM tags: value runs past the stream");
      data = std::make_unique<uint8_t[]>(static_cast<size_t>(len) + 1);
      Stream.ReadBuffer(data.get(), len);
      data[len] = 0;
    }
    std::unique_ptr<TPxDICOMTags> childs;
    // In version 1 no flag byte follows the value. The version test comes first so that the next
    // tag's first byte is not consumed by mistake.
    if (version >= 2 && ReadLE<uint8_t>(Stream) == 1) {
      childs = std::make_unique<TPxDICOMTags>();
      childs->LoadFromStreamAt(Stream, Depth + 1);
    }
    const int32_t idx = AddTag(group, element, "", std::move(data), len > 0 ? len : 0, std::move(childs));
    fTags[idx]->Tag.DataType[0] = dt[0];
    fTags[idx]->Tag.DataType[1] = dt[1];
  }
}
