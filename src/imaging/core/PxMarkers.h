// The JPEG application and comment markers of a picture as they were read (type byte and
// payload), kept so that the JPEG writer can write them back in a sorted order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"

class TPxMarkerList : public TObject {
public:
  TPxMarkerList() = default;
  ~TPxMarkerList() override = default;
  TPxMarkerList(const TPxMarkerList&) = delete;
  TPxMarkerList& operator=(const TPxMarkerList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(fData.size()); }
  // Index errors raise EListError.
  const void* MarkerData(int32_t idx) const;
  TMemoryStream* MarkerStream(int32_t idx) const;  // rewound to 0 on every call
  uint16_t MarkerLength(int32_t idx) const;
  uint8_t MarkerType(int32_t idx) const;

  int32_t AddMarker(uint8_t marker, const void* data, uint16_t datalen);
  void InsertMarker(int32_t idx, const void* data, uint8_t marker, uint16_t datalen);
  void SetMarker(int32_t idx, uint8_t marker, const void* data, uint16_t datalen);
  int32_t IndexOf(uint8_t marker) const;
  void DeleteMarker(int32_t idx);
  void DeleteMarkerInstances(uint8_t markerType);
  void Clear();
  void Assign(const TPxMarkerList* Source);
  // By type; APP2 ICC profile chunks by their sequence number; an EXIF APP1 first among the APP1s.
  void Sort();
  void SaveToStream(TStream& Stream) const;
  // Clears, then reads the stream form; a short or inconsistent stream raises EReadError.
  void LoadFromStream(TStream& Stream);

private:
  void CheckIndex(int32_t idx) const;
  static std::unique_ptr<TMemoryStream> MakeStream(const void* data, uint16_t datalen);
  std::vector<std::unique_ptr<TMemoryStream>> fData;
  std::vector<uint8_t> fType;
};
