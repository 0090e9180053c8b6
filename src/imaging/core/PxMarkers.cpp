/*
 * Stores JPEG marker segments in two parallel arrays, type bytes in fType and copied payloads in
 * fData, where one index names one marker. Each routine that adds, removes or reorders entries
 * must change both arrays alike, or types and payloads drift apart. Payloads enter through
 * MakeStream, so the list owns its copies and the caller may free its buffer afterwards. Sort
 * rebuilds both arrays from one index permutation and then adjusts the APP1 group. SaveToStream
 * and LoadFromStream share one binary layout and must be changed together.
 */
#include "PxMarkers.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "PxEXIF.h"

namespace {

// Writes the low byte first, whatever the byte order of the host: 258 becomes 02 01 00 00.
void WriteI32(TStream& S, int32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  S.WriteBuffer(b, 4);
}

int32_t ReadI32(TStream& S) {
  uint8_t b[4];
  S.ReadBuffer(b, 4);
  // The bytes are widened to unsigned before the shift, because a top byte of 0x80 or more would
  // not fit a signed int when shifted by 24.
  return static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

bool IsICCChunk(TMemoryStream& s) {
  // The identifier fills bytes 0 to 11, including its zero byte. Asking for more than 13 bytes
  // also guarantees that Sort can read the chunk number at index 12.
  return s.Size() > 13 && std::memcmp(s.Memory(), "ICC_PROFILE\0", 12) == 0;
}

}  // namespace

void TPxMarkerList::CheckIndex(int32_t idx) const {
  if (idx < 0 || idx >= Count()) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
}

std::unique_ptr<TMemoryStream> TPxMarkerList::MakeStream(const void* data, uint16_t datalen) {
  auto s = std::make_unique<TMemoryStream>();
  if (datalen > 0 && data) s->WriteBuffer(data, datalen);
  // Writing leaves the position at the end, so it is rewound for the first reader.
  s->SetPosition(0);
  return s;
}

const void* TPxMarkerList::MarkerData(int32_t idx) const {
  CheckIndex(idx);
  return fData[idx]->Memory();
}

// The list keeps ownership of the returned stream. The pointer survives Sort, which moves only the
// owning pointers, but dies when the marker is replaced or deleted.
TMemoryStream* TPxMarkerList::MarkerStream(int32_t idx) const {
  CheckIndex(idx);
  fData[idx]->SetPosition(0);
  return fData[idx].get();
}

uint16_t TPxMarkerList::MarkerLength(int32_t idx) const {
  CheckIndex(idx);
  return static_cast<uint16_t>(fData[idx]->Size());
}

uint8_t TPxMarkerList::MarkerType(int32_t idx) const {
  CheckIndex(idx);
  return fType[idx];
}

int32_t TPxMarkerList::AddMarker(uint8_t marker, const void* data, uint16_t datalen) {
  fData.push_back(MakeStream(data, datalen));
  fType.push_back(marker);
  return Count() - 1;
}

void TPxMarkerList::InsertMarker(int32_t idx, const void* data, uint8_t marker, uint16_t datalen) {
  // Unlike CheckIndex, this accepts idx == Count(), which appends.
  if (idx < 0 || idx > Count()) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
  fData.insert(fData.begin() + idx, MakeStream(data, datalen));
  fType.insert(fType.begin() + idx, marker);
}

void TPxMarkerList::SetMarker(int32_t idx, uint8_t marker, const void* data, uint16_t datalen) {
  CheckIndex(idx);
  fData[idx] = MakeStream(data, datalen);
  fType[idx] = marker;
}

int32_t TPxMarkerList::IndexOf(uint8_t marker) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fType[i] == marker) return i;
  return -1;
}

void TPxMarkerList::DeleteMarker(int32_t idx) {
  CheckIndex(idx);
  fData.erase(fData.begin() + idx);
  fType.erase(fType.begin() + idx);
}

void TPxMarkerList::DeleteMarkerInstances(uint8_t markerType) {
  // Walking backwards keeps the indexes still to be visited valid after a deletion.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fType[i] == markerType) DeleteMarker(i);
}

void TPxMarkerList::Clear() {
  fData.clear();
  fType.clear();
}

void TPxMarkerList::Assign(const TPxMarkerList* Source) {
  // Assigning the list to itself must stop here, since Clear would destroy the payloads about to
  // be copied.
  if (!Source || Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source->Count(); ++i)
    AddMarker(Source->fType[i], Source->fData[i]->Memory(), static_cast<uint16_t>(Source->fData[i]->Size()));
}

void TPxMarkerList::Sort() {
  // A stable sort: markers of one type keep the order they were read in.
  std::vector<int32_t> order(static_cast<size_t>(Count()));
  std::iota(order.begin(), order.end(), 0);
  // APP2 markers order by the chunk number of an ICC profile; other APP2 markers (no chunk
  // number) go before the chunks, which keeps the comparison a strict ordering.
  auto chunk = [this](int32_t i) -> int32_t {
    return fType[i] == 0xE2 && IsICCChunk(*fData[i]) ? static_cast<const uint8_t*>(fData[i]->Memory())[12] : -1;
  };
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    if (fType[a] != fType[b]) return fType[a] < fType[b];
    return fType[a] == 0xE2 && chunk(a) < chunk(b);
  });
  std::vector<std::unique_ptr<TMemoryStream>> data;
  std::vector<uint8_t> type;
  for (int32_t i : order) {
    data.push_back(std::move(fData[i]));
    type.push_back(fType[i]);
  }
  fData = std::move(data);
  fType = std::move(type);
  const int32_t first = IndexOf(0xE1);
  if (first < 0) return;
  // The EXIF segment moves to the front of the APP1 segments; the others (two XMP packets) keep
  // their order behind it.
  if (PxIsEXIFHeader(fData[first]->Memory(), static_cast<int32_t>(fData[first]->Size()))) return;
  for (int32_t i = first + 1; i < Count(); ++i) {
    if (fType[i] == 0xE1 && PxIsEXIFHeader(fData[i]->Memory(), static_cast<int32_t>(fData[i]->Size()))) {
      // Rotating by one moves entry i to first and shifts those between up: with first 2 and i 4,
      // entries 2, 3, 4 become 4, 2, 3.
      std::rotate(fData.begin() + first, fData.begin() + i, fData.begin() + i + 1);
      std::rotate(fType.begin() + first, fType.begin() + i, fType.begin() + i + 1);
      break;
    }
  }
}

void TPxMarkerList::SaveToStream(TStream& Stream) const {
  const uint8_t zero = 0;
  // LoadFromStream reads this leading byte and ignores its value.
  Stream.WriteBuffer(&zero, 1);
  WriteI32(Stream, Count());
  for (int32_t i = 0; i < Count(); ++i) {
    Stream.WriteBuffer(&fType[i], 1);
    WriteI32(Stream, static_cast<int32_t>(fData[i]->Size()));
    if (fData[i]->Size() > 0) Stream.WriteBuffer(fData[i]->Memory(), fData[i]->Size());
  }
}

void TPxMarkerList::LoadFromStream(TStream& Stream) {
  Clear();
  uint8_t b;
  Stream.ReadBuffer(&b, 1);
  const int32_t count = ReadI32(Stream);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t type;
    Stream.ReadBuffer(&type, 1);
    const int32_t len = ReadI32(Stream);
    // The length is checked before the buffer is allocated, and 65535 is the most AddMarker can
    // take. Markers read before a failure stay in the list.
    if (len < 0 || len > 65535 || len > Stream.Size() - Stream.Position())
      throw EReadError("Marker list: payload length out of range");
    std::vector<uint8_t> payload(static_cast<size_t>(len));
    if (len > 0) Stream.ReadBuffer(payload.data(), len);
    AddMarker(type, payload.data(), static_cast<uint16_t>(len));
  }
}
