/*
 * Keeps a picture's IPTC entries as an ordered list of record number, data set number and raw
 * bytes, and moves them to and from two outside forms. SaveToStream and LoadFromStream use a
 * simple list of little-endian integers and data that must match field by field.
 * SaveToStandardBuffer and LoadFromStandardBuffer use the tagged IPTC layout, bare or inside a
 * Photoshop resource block. The editing methods set fUserChanged, and reading a standard buffer
 * clears it.
 */
#include "PxIPTC.h"

#include <algorithm>
#include <cstring>

#include "PxUtils.h"

namespace {

void WriteI32(TStream& S, int32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  S.WriteBuffer(b, 4);
}

int32_t ReadI32(TStream& S) {
  uint8_t b[4];
  S.ReadBuffer(b, 4);
  return static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

void PutBE(std::vector<uint8_t>& v, uint64_t x, int n) {
  // Appends the lowest n bytes of x, highest first: 300 in two bytes gives 0x01 0x2C.
  for (int i = n - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}  // namespace

void TPxIPTCInfoList::CheckIndex(int32_t idx) const {
  // Guards the number accessors, SetStringItem and DeleteItem. StringItem, GetItemData and
  // GetItemLength answer a bad index with an empty result instead.
  if (idx < 0 || idx >= Count()) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
}

std::string TPxIPTCInfoList::StringItem(int32_t idx) const {
  if (idx < 0 || idx >= Count()) return std::string();
  const auto& d = fItems[idx].Data;
  return PxAnsiToUTF8(std::string(d.begin(), d.end()));
}

void TPxIPTCInfoList::SetStringItem(int32_t idx, const std::string& Value) {
  CheckIndex(idx);
  // The list holds ANSI bytes; StringItem converts them back to UTF-8.
  const std::string b = PxUTF8ToAnsi(Value);
  fItems[idx].Data.assign(b.begin(), b.end());
  fUserChanged = true;
}

int32_t TPxIPTCInfoList::RecordNumber(int32_t idx) const {
  CheckIndex(idx);
  return fItems[idx].Record;
}

void TPxIPTCInfoList::SetRecordNumber(int32_t idx, int32_t Value) {
  CheckIndex(idx);
  fItems[idx].Record = Value;
  fUserChanged = true;
}

int32_t TPxIPTCInfoList::DataSet(int32_t idx) const {
  CheckIndex(idx);
  return fItems[idx].DataSet;
}

void TPxIPTCInfoList::SetDataSet(int32_t idx, int32_t Value) {
  CheckIndex(idx);
  fItems[idx].DataSet = Value;
  fUserChanged = true;
}

int32_t TPxIPTCInfoList::AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value) {
  // The bytes are stored as given, and an empty string still adds an item, one without data.
  return AddBufferItem(ARecordNumber, ADataSet, Value.data(), static_cast<int32_t>(Value.size()));
}

int32_t TPxIPTCInfoList::AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer, int32_t BufferLength) {
  Item it;
  it.Record = ARecordNumber;
  it.DataSet = ADataSet;
  if (Buffer && BufferLength > 0) {
    const auto* b = static_cast<const uint8_t*>(Buffer);
    it.Data.assign(b, b + BufferLength);
  }
  fItems.push_back(std::move(it));
  fUserChanged = true;
  return Count() - 1;
}

void TPxIPTCInfoList::InsertStringItem(int32_t idx, int32_t ARecordNumber, int32_t ADataSet, const std::string& Value) {
  // Unlike CheckIndex this admits idx equal to Count(), which appends.
  if (idx < 0 || idx > Count()) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
  Item it;
  it.Record = ARecordNumber;
  it.DataSet = ADataSet;
  it.Data.assign(Value.begin(), Value.end());
  fItems.insert(fItems.begin() + idx, std::move(it));
  fUserChanged = true;
}

int32_t TPxIPTCInfoList::IndexOf(int32_t ARecordNumber, int32_t ADataSet) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fItems[i].Record == ARecordNumber && fItems[i].DataSet == ADataSet) return i;
  return -1;
}

void TPxIPTCInfoList::DeleteItem(int32_t idx) {
  CheckIndex(idx);
  fItems.erase(fItems.begin() + idx);
  fUserChanged = true;
}

void TPxIPTCInfoList::Clear() {
  fItems.clear();
  fUserChanged = true;
}

void TPxIPTCInfoList::Assign(const TPxIPTCInfoList* Source) {
  if (!Source || Source == this) return;
  fItems = Source->fItems;
  fUserChanged = true;
}

void TPxIPTCInfoList::MergeFrom(const TPxIPTCInfoList& Other) {
  if (&Other == this) return;
  // Only the entries held before the merge decide what is taken. A repeated entry of Other, such
  // as several keywords under 2:25, therefore comes over whole when this list had none, and not at
  // all when it had one. Matching goes by the numbers, not the data.
  const size_t own = fItems.size();
  for (const Item& o : Other.fItems) {
    const bool held = std::any_of(fItems.begin(), fItems.begin() + static_cast<std::ptrdiff_t>(own),
                                  [&o](const Item& i) { return i.Record == o.Record && i.DataSet == o.DataSet; });
    if (!held) fItems.push_back(o);
  }
}

const void* TPxIPTCInfoList::GetItemData(int32_t idx) const {
  if (idx < 0 || idx >= Count()) return nullptr;
  // Points into the item's own storage, so it holds only until the list or the item changes; the
  // length comes from GetItemLength.
  return fItems[idx].Data.data();
}

int32_t TPxIPTCInfoList::GetItemLength(int32_t idx) const {
  if (idx < 0 || idx >= Count()) return 0;
  return static_cast<int32_t>(fItems[idx].Data.size());
}

void TPxIPTCInfoList::SaveToStream(TStream& Stream) const {
  // A leading integer that LoadFromStream reads and ignores; it has to stay for the count to be
  // found.
  WriteI32(Stream, 0);
  WriteI32(Stream, Count());
  for (const Item& it : fItems) {
    WriteI32(Stream, it.Record);
    WriteI32(Stream, it.DataSet);
    WriteI32(Stream, static_cast<int32_t>(it.Data.size()));
    if (!it.Data.empty()) Stream.WriteBuffer(it.Data.data(), static_cast<int64_t>(it.Data.size()));
  }
}

void TPxIPTCInfoList::LoadFromStream(TStream& Stream) {
  Clear();
  ReadI32(Stream);
  const int32_t count = ReadI32(Stream);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t rec = ReadI32(Stream);
    const int32_t ds = ReadI32(Stream);
    const int32_t len = ReadI32(Stream);
    // Tested before the buffer is made, so a damaged length cannot cause a huge allocation. The
    // items read so far remain in the list when this raises.
    if (len < 0 || len > Stream.Size() - Stream.Position()) throw EReadError("IPTC list: item length out of range");
    std::vector<uint8_t> d(static_cast<size_t>(len));
    if (len > 0) Stream.ReadBuffer(d.data(), len);
    AddBufferItem(rec, ds, d.data(), len);
  }
}

void TPxIPTCInfoList::SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& BufferLength,
                                           bool WriteHeader) const {
  Buffer.reset();
  BufferLength = 0;
  if (fItems.empty()) return;
  std::vector<uint8_t> v;
  if (WriteHeader) {
    static const char head[] = "Photoshop 3.0";
    v.insert(v.end(), head, head + 14);  // with its zero
    for (char c : std::string("8BIM")) v.push_back(static_cast<uint8_t>(c));
    v.push_back(4); v.push_back(4);   // resource 0x0404
    v.push_back(0); v.push_back(0);   // empty name
    // The header is 14 + 4 + 2 + 2 + 4 = 26 bytes long, so this size field lies at offsets 22 to
    // 25, where the loop near the end fills it in.
    PutBE(v, 0, 4);                   // size, filled in below
  }
  // Records go in ascending order (the envelope's character set comes before the texts it
  // describes); the data sets of a record keep their order.
  std::vector<const Item*> order;
  // Pointers are sorted instead of items, because the method is const and the list must keep its
  // order. The sort is stable so that repeated data sets, such as keywords, stay in sequence.
  for (const Item& it : fItems) order.push_back(&it);
  std::stable_sort(order.begin(), order.end(), [](const Item* a, const Item* b) { return a->Record < b->Record; });
  // With a header no version is added, so the flag starts as done.
  bool versionDone = WriteHeader;
  auto putVersion = [&] {
    // Record 2 starts with the version of the record format: the picture's own, else 2.
    std::vector<uint8_t> ver{0x00, 0x02};
    // If several version items hold data, the last one counts. The default is written as 1C 02 00
    // 00 02 00 02.
    for (const Item& x : fItems)
      if (x.Record == 2 && x.DataSet == 0 && !x.Data.empty()) ver = x.Data;
    v.insert(v.end(), {0x1C, 0x02, 0x00});
    PutBE(v, ver.size(), 2);
    v.insert(v.end(), ver.begin(), ver.end());
    versionDone = true;
  };
  uint64_t items = 0;
  for (const Item* ip : order) {
    const Item& it = *ip;
    // In the sorted order this is the point between the envelope records and record 2. Once
    // written here, the picture's own version item must be skipped below or it would appear twice.
    if (!versionDone && it.Record >= 2) putVersion();
    // In a Photoshop block the picture's version record stays where it stood.
    if ((it.Record == 2 && it.DataSet == 0 && !WriteHeader) || it.Data.empty()) continue;
    const size_t start = v.size();
    v.push_back(0x1C);
    v.push_back(static_cast<uint8_t>(it.Record));
    v.push_back(static_cast<uint8_t>(it.DataSet));
    // The top bit of the length field marks the long form, so 32767 is the largest short length.
    // Above it 0x80 0x04 announces a four-byte length: 40000 becomes 80 04 00 00 9C 40.
    if (it.Data.size() <= 32767) {
      PutBE(v, it.Data.size(), 2);
    } else {
      v.push_back(0x80);
      v.push_back(0x04);
      PutBE(v, it.Data.size(), 4);
    }
    v.insert(v.end(), it.Data.begin(), it.Data.end());
    items += v.size() - start;
  }
  // Reached when the list holds only records below 2, so the version still gets written, at the
  // end.
  if (!versionDone) putVersion();
  // The block is padded to an even length; the size in the header counts the items without this
  // byte.
  if (v.size() & 1) v.push_back(0);
  if (WriteHeader)
    for (int i = 0; i < 4; ++i) v[22 + i] = static_cast<uint8_t>(items >> (24 - 8 * i));
  Buffer = std::make_unique<uint8_t[]>(v.size());
  std::memcpy(Buffer.get(), v.data(), v.size());
  BufferLength = static_cast<int32_t>(v.size());
}

bool TPxIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, int32_t BufferLength) {
  fItems.clear();
  fUserChanged = true;
  if (!Buffer || BufferLength <= 0) return false;
  const auto* b = static_cast<const uint8_t*>(Buffer);
  const int64_t n = BufferLength;
  int64_t pos = 0;
  bool readable = true;
  if (n >= 13 && std::memcmp(b, "Photoshop 3.0", 13) == 0) {
    static const uint8_t res[6] = {'8', 'B', 'I', 'M', 4, 4};
    // In a Photoshop block there is nothing to read until its IPTC resource is found; bare data is
    // read from its first byte.
    readable = false;
    for (int64_t i = 13; i + 6 <= n; ++i) {
      if (std::memcmp(b + i, res, 6) == 0) {
        pos = i + 6;
        readable = true;
        break;
      }
    }
  }
  // The resource's name and size are passed over by searching for the first 0x1C. Of several in a
  // row the last is taken, so a size of 28, whose low byte is 0x1C as well, is not mistaken for
  // the marker.
  if (readable) {
    while (pos < n && b[pos] != 0x1C) ++pos;
    while (pos + 1 < n && b[pos + 1] == 0x1C) ++pos;
    while (pos < n && b[pos] == 0x1C) {
      if (pos + 3 >= n) break;
      const int32_t rec = b[pos + 1];
      const int32_t ds = b[pos + 2];
      int64_t len, start;
      // The long form has a 9-byte head with the length in its last four bytes; the short form has
      // 5 bytes with the length in the last two.
      if (b[pos + 3] & 0x80) {
        if (pos + 8 >= n) break;
        const int32_t l = static_cast<int32_t>((uint32_t(b[pos + 5]) << 24) | (uint32_t(b[pos + 6]) << 16) |
                                               (uint32_t(b[pos + 7]) << 8) | b[pos + 8]);
        len = l < 0 ? -int64_t(l) : l;
        start = pos + 9;
      } else {
        if (pos + 4 >= n) break;
        len = (int64_t(b[pos + 3]) << 8) | b[pos + 4];
        start = pos + 5;
      }
      // Data cut off by the end of the buffer stops the reading; the complete items before it are
      // kept.
      if (start >= n || start + len > n) break;
      Item it;
      it.Record = rec;
      it.DataSet = ds;
      it.Data.assign(b + start, b + start + len);
      fItems.push_back(std::move(it));
      pos = start + len;
    }
  }
  // A freshly read list counts as unchanged, whereas a null or empty buffer returned earlier with
  // the flag still set.
  fUserChanged = false;
  return !fItems.empty();
}
