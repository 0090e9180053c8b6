// The data elements of a DICOM file as the DICOM reader found them: an ordered list of tags with
// their raw value bytes and, for sequence items, nested lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

class TPxDICOMTags;

struct TPxDICOMTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  char DataType[2] = {0, 0};     // value representation; both zero when none was given
  uint8_t* Data = nullptr;       // DataLen value bytes followed by one zero byte; owned by the list
  int32_t DataLen = 0;
  TPxDICOMTags* Childs = nullptr;  // nested list of a sequence item; owned by the list
};
using PIEDICOMTag = TPxDICOMTag*;

class TPxDICOMTags : public TObject {
public:
  TPxDICOMTags() = default;
  ~TPxDICOMTags() override;
  TPxDICOMTags(const TPxDICOMTags&) = delete;
  TPxDICOMTags& operator=(const TPxDICOMTags&) = delete;

  void Clear();
  int32_t GetCount() const { return static_cast<int32_t>(fTags.size()); }

  // Takes ownership of Data (DataLen bytes plus a terminating zero) and of Childs. DataType is kept
  // only when it has exactly two characters; a negative DataLen stores no value.
  int32_t AddTag(uint16_t Group, uint16_t Element, const std::string& DataType,
                 std::unique_ptr<uint8_t[]> Data, int32_t DataLen,
                 std::unique_ptr<TPxDICOMTags> Childs);

  int32_t IndexOf(uint16_t Group, uint16_t Element) const;
  PIEDICOMTag GetTag(int32_t Index) const;
  PIEDICOMTag GetTag(uint16_t Group, uint16_t Element) const;
  TPxDICOMTags* GetTagChilds(int32_t Index) const;
  TPxDICOMTags* GetTagChilds(uint16_t Group, uint16_t Element) const;
  std::string GetTagString(int32_t Index) const;
  std::string GetTagString(uint16_t Group, uint16_t Element) const;
  void DeleteTag(int32_t Index);
  void DeleteTag(uint16_t Group, uint16_t Element);
  std::string GetTagDescription(int32_t Index) const;
  std::string GetTagDescription(uint16_t Group, uint16_t Element) const;

  // The list, at any depth below StartFrom (this list when nullptr), holding the first tag with
  // both numbers; Index receives its position there (-1 and nullptr when none).
  TPxDICOMTags* FindNestedTag(uint16_t Group, uint16_t Element, TPxDICOMTags* StartFrom,
                              int32_t& Index);

  void Assign(const TPxDICOMTags& Source);
  void SaveToStream(TStream& Stream) const;
  // Appends the tags of the stream form; a short or inconsistent stream raises EReadError.
  void LoadFromStream(TStream& Stream);

private:
  struct Item {
    TPxDICOMTag Tag;
    std::unique_ptr<uint8_t[]> DataBuf;
    std::unique_ptr<TPxDICOMTags> ChildList;
  };
  void LoadFromStreamAt(TStream& Stream, int32_t Depth);
  std::vector<std::unique_ptr<Item>> fTags;
};
