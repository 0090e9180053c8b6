// Reads the resources (icons, cursors, bitmaps, raw data) of a Windows program file (PE) as plain
// data: a small reader of our own over the PE resource directory. Nothing in the file is run.
// Resource types and names are kept as text; a numeric identifier n is kept as "INTRESOURCE:n".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Classes.h"

class TPxResourceBookmark : public TObject {
public:
  TPxResourceBookmark(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex)
      : m_TypeIndex(TypeIndex), m_NameIndex(NameIndex), m_FrameIndex(FrameIndex) {}
  int32_t TypeIndex() const { return m_TypeIndex; }
  int32_t NameIndex() const { return m_NameIndex; }
  // Below 0: the resource itself rather than a frame of a group.
  int32_t FrameIndex() const { return m_FrameIndex; }

private:
  int32_t m_TypeIndex;
  int32_t m_NameIndex;
  int32_t m_FrameIndex;
};

class TPxResourceExtractor : public TObject {
public:
  explicit TPxResourceExtractor(const std::string& Filename);
  ~TPxResourceExtractor() override;
  TPxResourceExtractor(const TPxResourceExtractor&) = delete;
  TPxResourceExtractor& operator=(const TPxResourceExtractor&) = delete;

  // True when the file was read as a program file with a resource directory (or none).
  bool GetIsValid() const { return m_hlib != nullptr; }
  bool IsValid() const { return GetIsValid(); }

  int32_t GetTypesCount() const { return m_typesList.Count(); }
  int32_t TypesCount() const { return GetTypesCount(); }
  std::string GetTypes(int32_t TypeIndex) const;
  std::string GetFriendlyTypes(int32_t TypeIndex) const;
  int32_t GetNamesCount(int32_t TypeIndex) const;
  std::string GetNames(int32_t TypeIndex, int32_t NameIndex) const;
  int32_t IndexOfType(const std::string& TypeName) const;

  // The resource's bytes, valid while the extractor lives; nullptr when not found.
  const uint8_t* GetBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t& BufferLength);
  const uint8_t* GetBuffer(const std::string& TypeStr, const std::string& NameStr, int32_t& BufferLength);
  const uint8_t* GetBuffer(const TPxResourceBookmark* ResourceBookmark, int32_t& BufferLength);

  // Icon and cursor groups ("GroupIcon", "GroupCursor") and their frames ("Icon", "Cursor").
  bool GetIsGroup(int32_t TypeIndex) const;
  bool GetIsGrouped(int32_t TypeIndex) const;
  int32_t GetGroupCountFrames(int32_t TypeIndex, int32_t NameIndex);
  int32_t GetGroupFrameWidth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  int32_t GetGroupFrameHeight(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  int32_t GetGroupFrameDepth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  std::string GetGroupFrameName(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  void GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupFrameIndex,
                        int32_t& GroupIndex, int32_t& GroupTypeIndex);
  const uint8_t* GetFrameBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex,
                                int32_t& BufferLength);

  // Owned by the extractor.
  TPxResourceBookmark* GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);

private:
  struct TSection {
    uint32_t VirtualAddress, VirtualSize, RawSize, RawPointer;
  };
  struct TDataEntry {
    uint32_t Rva = 0, Size = 0;
  };
  class TModule;  // the opened file and its section table

  bool ReadRva(uint32_t Rva, void* Buffer, uint32_t Count) const;
  void ReadDirectory(uint32_t Root);
  bool FindEntry(int32_t TypeIndex, int32_t NameIndex, TDataEntry& Entry) const;
  // The group directory of a group resource, or nullptr (with Length 0).
  const uint8_t* GroupDirectory(int32_t TypeIndex, int32_t NameIndex, int32_t& Length);
  // The 14-byte entry of a frame, or nullptr when it does not lie wholly inside the directory.
  const uint8_t* FrameEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);

  std::unique_ptr<TModule> m_hlib;
  TStringList m_typesList;
  std::vector<std::unique_ptr<TStringList>> m_namesLists;  // objects of m_typesList, owned here
  std::vector<std::vector<TDataEntry>> m_entries;          // parallel to the names lists
  std::vector<std::unique_ptr<TPxResourceBookmark>> m_resourceBookmarks;
  std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> m_loaded;  // bytes handed out
};
