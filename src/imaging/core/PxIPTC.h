// The IPTC datasets of a picture (record number, dataset number, raw bytes), with the standard
// IPTC byte form (optionally inside the image-resource head JPEG files carry in APP13).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

class TPxIPTCInfoList : public TObject {
public:
  TPxIPTCInfoList() = default;
  ~TPxIPTCInfoList() override = default;
  TPxIPTCInfoList(const TPxIPTCInfoList&) = delete;
  TPxIPTCInfoList& operator=(const TPxIPTCInfoList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // The item's bytes read as Windows-1252 text, in UTF-8; empty for an index outside the list.
  std::string StringItem(int32_t idx) const;
  // Stores the text converted to Windows-1252 (no terminating zero). Index errors raise EListError.
  void SetStringItem(int32_t idx, const std::string& Value);
  int32_t RecordNumber(int32_t idx) const;
  void SetRecordNumber(int32_t idx, int32_t Value);
  int32_t DataSet(int32_t idx) const;
  void SetDataSet(int32_t idx, int32_t Value);
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool Value) { fUserChanged = Value; }

  // Value holds single-byte characters, stored as they are.
  int32_t AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value);
  int32_t AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer, int32_t BufferLength);
  void InsertStringItem(int32_t idx, int32_t ARecordNumber, int32_t ADataSet, const std::string& Value);
  int32_t IndexOf(int32_t ARecordNumber, int32_t ADataSet) const;
  void DeleteItem(int32_t idx);
  void Clear();
  void Assign(const TPxIPTCInfoList* Source);
  // Adds the datasets of Other whose field (record and dataset number) this list does not hold:
  // where both give a field, this list's values stay.
  void MergeFrom(const TPxIPTCInfoList& Other);
  const void* GetItemData(int32_t idx) const;  // nullptr outside the list
  int32_t GetItemLength(int32_t idx) const;    // 0 outside the list

  void SaveToStream(TStream& Stream) const;
  // Clears, then appends the items of the stream form; a short stream raises EReadError.
  void LoadFromStream(TStream& Stream);
  // A new standard block (nullptr and 0 with no items).
  void SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& BufferLength, bool WriteHeader) const;
  // Replaces the items by the datasets of a standard block; malformed data ends the reading.
  // True when at least one dataset was read.
  bool LoadFromStandardBuffer(const void* Buffer, int32_t BufferLength);

private:
  struct Item {
    int32_t Record = 0;
    int32_t DataSet = 0;
    std::vector<uint8_t> Data;
  };
  void CheckIndex(int32_t idx) const;
  std::vector<Item> fItems;
  bool fUserChanged = false;
};
