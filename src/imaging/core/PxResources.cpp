/*
 * Opens a Windows PE file, walks its three-level resource tree (type, name, language) once in the
 * constructor, and then serves resource bytes on demand. The constructor checks the headers, fills
 * the section table and calls ReadDirectory, which turns the tree into three parallel lists
 * indexed by type and then by name. Lookups by index, text or bookmark meet in GetBuffer, which
 * finds the data entry, reads it through ReadRva and caches the bytes. The group methods sit on
 * top: they parse a cached group directory and turn a frame's number into the name of an ordinary
 * icon or cursor resource.
 */
#include "imaging/core/PxResources.h"

#include <algorithm>
#include <cstring>

namespace {
const char* const kIntPrefix = "INTRESOURCE:";
constexpr uint32_t kMaxResourceSize = 0x7FFFFFFF;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Writes one code point as one to four bytes: the lead byte carries the length and the top bits,
// and continuation bytes carry six bits apiece. For example, 0x20AC takes the three-byte branch
// and becomes E2 82 AC.
void AppendUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& w) {
  std::string s;
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t cp = w[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      // Joins a surrogate pair, ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200
      // = 0x1F600. The extra increment skips the low half just used.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      // A surrogate without its partner has no valid UTF-8 form, so it becomes the replacement
      // character.
      cp = 0xFFFD;
    }
    AppendUtf8(s, cp);
  }
  return s;
}

struct TFriendly {
  int id;
  const char* name;
};
// The standard numeric type identifiers with readable names. The group and frame methods compare
// against "Icon", "Cursor", "GroupIcon" and "GroupCursor", so these spellings must stay in step
// with them.
const TFriendly kFriendlyTypes[] = {
    {1, "Cursor"},       {2, "Bitmap"},   {3, "Icon"},    {4, "Menu"},          {5, "Dialog"},
    {6, "String"},       {7, "FontDir"},  {8, "Font"},    {9, "Accelerator"},   {10, "RCData"},
    {11, "MessageTable"}, {12, "GroupCursor"}, {14, "GroupIcon"}, {16, "Version"}, {17, "DlgInclude"},
    {19, "PlugPlay"},    {20, "VXD"},     {21, "AniCursor"}, {22, "AniIcon"},   {23, "HTML"},
    {24, "Manifest"}};
}  // namespace

// The opened program file: its stream and section table.
class TPxResourceExtractor::TModule {
public:
  explicit TModule(const std::string& FileName) : Stream(FileName, fmOpenRead | fmShareDenyNone) {
    FileSize = Stream.Size();
  }
  // All or nothing: a range that runs past the end of the file is refused before the stream is
  // moved. The sum is done in 64 bits, so a large Count cannot wrap it.
  bool ReadAt(int64_t Pos, void* Buffer, uint32_t Count) {
    if (Pos < 0 || Pos + Count > FileSize) return false;
    Stream.SetPosition(Pos);
    return Stream.Read(Buffer, static_cast<int32_t>(Count)) == static_cast<int32_t>(Count);
  }
  TFileStream Stream;
  int64_t FileSize = 0;
  std::vector<TSection> Sections;
};

TPxResourceExtractor::TPxResourceExtractor(const std::string& Filename) {
  std::unique_ptr<TModule> mod;
  try {
    // A file that cannot be opened raises an Exception here. It is swallowed, and the object
    // simply stays invalid with empty lists.
    mod = std::make_unique<TModule>(Filename);
  } catch (const Exception&) {
    return;
  }
  // DOS header, then the PE signature, the file header and the optional header.
  uint8_t dos[64];
  if (!mod->ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return;
  // The DOS header keeps the file offset of the PE signature at 0x3C.
  const int64_t pe = Get32(dos + 0x3C);
  uint8_t hdr[24];
  if (!mod->ReadAt(pe, hdr, sizeof hdr) || std::memcmp(hdr, "PE\0\0", 4) != 0) return;
  // Offsets in hdr count from the 4-byte signature, so the section count at 6 is field offset 2 of
  // the file header, and the optional header starts at pe + 24.
  const uint16_t nSections = Get16(hdr + 6);
  const uint16_t optSize = Get16(hdr + 20);
  std::vector<uint8_t> opt(optSize);
  if (optSize < 2 || !mod->ReadAt(pe + 24, opt.data(), optSize)) return;
  const uint16_t magic = Get16(opt.data());
  // The 64-bit optional header (0x20B) has wider fields than the 32-bit one (0x10B), which moves
  // the directory count and the directory table 16 bytes further on.
  size_t countPos, dirPos;
  if (magic == 0x10B) {
    countPos = 92;
    dirPos = 96;
  } else if (magic == 0x20B) {
    countPos = 108;
    dirPos = 112;
  } else {
    return;
  }
  uint32_t resRva = 0;
  // Resources are the third data directory (index 2, 8 bytes per entry), so a 32-bit file has the
  // address at 96 + 16 = 112. Both the declared count and the real header size must cover it;
  // otherwise resRva stays 0, meaning a valid file without resources.
  if (countPos + 4 <= optSize && Get32(opt.data() + countPos) > 2 && dirPos + 3 * 8 <= optSize)
    resRva = Get32(opt.data() + dirPos + 2 * 8);
  const int64_t secTable = pe + 24 + optSize;
  for (uint16_t i = 0; i < nSections; ++i) {
    uint8_t s[40];
    if (!mod->ReadAt(secTable + 40 * int64_t{i}, s, sizeof s)) return;
    // The section header stores the virtual size (8) before the virtual address (12), while
    // TSection starts with the address, hence the swapped offsets.
    mod->Sections.push_back({Get32(s + 12), Get32(s + 8), Get32(s + 16), Get32(s + 20)});
  }
  // Ownership moves only after the whole section table was read, so the earlier returns leave
  // m_hlib null and GetIsValid false. It must come before ReadDirectory, because ReadRva reaches
  // the file through m_hlib.
  m_hlib = std::move(mod);
  if (resRva != 0) ReadDirectory(resRva);
}

// Defined here because destroying m_hlib needs the complete TModule, which the header only
// declares.
TPxResourceExtractor::~TPxResourceExtractor() = default;

// Maps an address in the loaded image to a file position through the section that holds it. The
// whole range must fit in that one section, taken as the larger of its virtual and raw sizes.
bool TPxResourceExtractor::ReadRva(uint32_t Rva, void* Buffer, uint32_t Count) const {
  for (const TSection& s : m_hlib->Sections) {
    const uint64_t extent = std::max(s.VirtualSize, s.RawSize);
    if (Rva < s.VirtualAddress || uint64_t{Rva} - s.VirtualAddress >= extent) continue;
    const uint64_t off = uint64_t{Rva} - s.VirtualAddress;
    if (off + Count > extent) return false;
    // Bytes past the section's raw data read as zeros, as in a loaded image.
    auto* out = static_cast<uint8_t*>(Buffer);
    std::memset(out, 0, Count);
    if (off < s.RawSize) {
      // Only the part backed by the file is read. With RawSize 0x600, 16 bytes wanted at offset
      // 0x5F8 give 8 from the file and 8 zeros.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(Count, s.RawSize - off));
      if (!m_hlib->ReadAt(int64_t{s.RawPointer} + static_cast<int64_t>(off), out, n)) return false;
    }
    return true;
  }
  return false;
}

void TPxResourceExtractor::ReadDirectory(uint32_t Root) {
  // Reads one directory level: its entries as (name text, offset with the subdirectory bit).
  auto readLevel = [&](uint32_t Offset, std::vector<std::pair<std::string, uint32_t>>& out) {
    uint8_t d[16];
    if (!ReadRva(Root + Offset, d, sizeof d)) return;
    // Entries with text names come first, followed by those with numeric identifiers; the two
    // counts together give the length of one continuous table.
    const uint32_t n = uint32_t{Get16(d + 12)} + Get16(d + 14);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t e[8];
      // An unreadable entry ends the level but keeps the entries collected so far, whereas an
      // unreadable name below skips just its own entry.
      if (!ReadRva(Root + Offset + 16 + 8 * i, e, sizeof e)) return;
      const uint32_t nameId = Get32(e), data = Get32(e + 4);
      std::string name;
      // With the top bit set, the rest is an offset from Root to a UTF-16 string. Its leading
      // 16-bit length counts units, not bytes, hence the doubling.
      if (nameId & 0x80000000u) {
        const uint32_t at = Root + (nameId & 0x7FFFFFFFu);
        uint8_t len[2];
        if (!ReadRva(at, len, 2)) continue;
        std::vector<uint8_t> raw(size_t{Get16(len)} * 2);
        if (!raw.empty() && !ReadRva(at + 2, raw.data(), static_cast<uint32_t>(raw.size()))) continue;
        std::vector<uint16_t> w(raw.size() / 2);
        for (size_t k = 0; k < w.size(); ++k) w[k] = Get16(raw.data() + 2 * k);
        name = Utf16ToUtf8(w);
      } else {
        name = kIntPrefix + std::to_string(nameId & 0xFFFFu);
      }
      out.emplace_back(name, data);
    }
  };

  std::vector<std::pair<std::string, uint32_t>> types;
  readLevel(0, types);
  for (const auto& [typeName, typeData] : types) {
    if (!(typeData & 0x80000000u)) continue;  // a type must be a directory of names
    auto names = std::make_unique<TStringList>();
    std::vector<TDataEntry> entries;
    std::vector<std::pair<std::string, uint32_t>> nameEntries;
    readLevel(typeData & 0x7FFFFFFFu, nameEntries);
    for (const auto& [name, nameData] : nameEntries) {
      TDataEntry entry;
      uint32_t at = nameData;
      if (at & 0x80000000u) {  // language level: the first language is the one loaded
        std::vector<std::pair<std::string, uint32_t>> langs;
        readLevel(at & 0x7FFFFFFFu, langs);
        // An empty language level is given the directory bit on purpose: the test below then fails
        // and the entry keeps its zero address and size.
        at = langs.empty() ? 0x80000000u : langs.front().second;
      }
      uint8_t de[16];
      if (!(at & 0x80000000u) && ReadRva(Root + at, de, sizeof de)) {
        // Unlike the offsets inside the tree, which count from Root, this address is relative to
        // the image and goes to ReadRva unchanged.
        entry.Rva = Get32(de);
        entry.Size = Get32(de + 4);
      }
      // The name is added even when its data entry could not be read, so that names and entries
      // keep the same indexes. FindEntry later reports the zero entry as not found.
      names->Add(name);
      entries.push_back(entry);
    }
    // The three lists grow together, so one type index serves them all. The raw pointer stays good
    // after the move below, which transfers ownership without relocating the list.
    m_typesList.AddObject(typeName, names.get());
    m_namesLists.push_back(std::move(names));
    m_entries.push_back(std::move(entries));
  }
}

std::string TPxResourceExtractor::GetTypes(int32_t TypeIndex) const {
  if (TypeIndex < 0 || TypeIndex >= m_typesList.Count()) return {};
  return m_typesList.Strings(TypeIndex);
}

std::string TPxResourceExtractor::GetFriendlyTypes(int32_t TypeIndex) const {
  const std::string t = GetTypes(TypeIndex);
  if (t.rfind(kIntPrefix, 0) == 0) {
    const std::string num = t.substr(std::strlen(kIntPrefix));
    for (const TFriendly& f : kFriendlyTypes)
      if (num == std::to_string(f.id)) return f.name;
  }
  return t;
}

int32_t TPxResourceExtractor::GetNamesCount(int32_t TypeIndex) const {
  if (TypeIndex < 0 || TypeIndex >= static_cast<int32_t>(m_namesLists.size())) return 0;
  return m_namesLists[static_cast<size_t>(TypeIndex)]->Count();
}

std::string TPxResourceExtractor::GetNames(int32_t TypeIndex, int32_t NameIndex) const {
  if (NameIndex < 0 || NameIndex >= GetNamesCount(TypeIndex)) return {};
  return m_namesLists[static_cast<size_t>(TypeIndex)]->Strings(NameIndex);
}

// The stored text is tried first, then the readable name, so both "INTRESOURCE:3" and "Icon" can
// find the icon type.
int32_t TPxResourceExtractor::IndexOfType(const std::string& TypeName) const {
  const int32_t i = m_typesList.IndexOf(TypeName);
  if (i >= 0) return i;
  for (int32_t t = 0; t < m_typesList.Count(); ++t)
    if (GetFriendlyTypes(t) == TypeName) return t;
  return -1;
}

// An out-of-range type index is covered too, because GetNamesCount then returns 0.
bool TPxResourceExtractor::FindEntry(int32_t TypeIndex, int32_t NameIndex, TDataEntry& Entry) const {
  if (!m_hlib || NameIndex < 0 || NameIndex >= GetNamesCount(TypeIndex)) return false;
  Entry = m_entries[static_cast<size_t>(TypeIndex)][static_cast<size_t>(NameIndex)];
  return Entry.Rva != 0 || Entry.Size != 0;
}

const uint8_t* TPxResourceExtractor::GetBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t& BufferLength) {
  BufferLength = 0;
  const auto key = std::make_pair(TypeIndex, NameIndex);
  auto it = m_loaded.find(key);
  if (it == m_loaded.end()) {
    TDataEntry e;
    // The size limit keeps the length within int32_t, the type of BufferLength and of the stream's
    // read count.
    if (!FindEntry(TypeIndex, NameIndex, e) || e.Size > kMaxResourceSize) return nullptr;
    std::vector<uint8_t> bytes(e.Size);
    if (e.Size > 0 && !ReadRva(e.Rva, bytes.data(), e.Size)) return nullptr;
    // Map nodes do not move when others are added, so pointers handed out earlier stay valid.
    // Failed reads are not cached and are tried again on the next call.
    it = m_loaded.emplace(key, std::move(bytes)).first;
  }
  BufferLength = static_cast<int32_t>(it->second.size());
  // An empty vector may have a null data pointer. Returning the address of a static byte lets
  // callers tell an existing resource of length 0 from one that was not found.
  static const uint8_t kEmpty = 0;
  return it->second.empty() ? &kEmpty : it->second.data();
}

const uint8_t* TPxResourceExtractor::GetBuffer(const std::string& TypeStr, const std::string& NameStr,
                                               int32_t& BufferLength) {
  const int32_t t = IndexOfType(TypeStr);
  if (t < 0) return nullptr;
  const int32_t n = m_namesLists[static_cast<size_t>(t)]->IndexOf(NameStr);
  if (n < 0) return nullptr;
  return GetBuffer(t, n, BufferLength);
}

const uint8_t* TPxResourceExtractor::GetBuffer(const TPxResourceBookmark* ResourceBookmark,
                                               int32_t& BufferLength) {
  BufferLength = 0;
  if (ResourceBookmark == nullptr) return nullptr;
  if (ResourceBookmark->FrameIndex() >= 0)
    return GetFrameBuffer(ResourceBookmark->TypeIndex(), ResourceBookmark->NameIndex(),
                          ResourceBookmark->FrameIndex(), BufferLength);
  return GetBuffer(ResourceBookmark->TypeIndex(), ResourceBookmark->NameIndex(), BufferLength);
}

bool TPxResourceExtractor::GetIsGroup(int32_t TypeIndex) const {
  const std::string f = GetFriendlyTypes(TypeIndex);
  return f == "GroupIcon" || f == "GroupCursor";
}

bool TPxResourceExtractor::GetIsGrouped(int32_t TypeIndex) const {
  const std::string f = GetFriendlyTypes(TypeIndex);
  return f == "Icon" || f == "Cursor";
}

const uint8_t* TPxResourceExtractor::GroupDirectory(int32_t TypeIndex, int32_t NameIndex, int32_t& Length) {
  Length = 0;
  if (!GetIsGroup(TypeIndex)) return nullptr;
  const uint8_t* p = GetBuffer(TypeIndex, NameIndex, Length);
  // A group directory starts with a 6-byte header whose last two bytes are the frame count.
  if (p == nullptr || Length < 6) {
    Length = 0;
    return nullptr;
  }
  return p;
}

int32_t TPxResourceExtractor::GetGroupCountFrames(int32_t TypeIndex, int32_t NameIndex) {
  int32_t len = 0;
  const uint8_t* p = GroupDirectory(TypeIndex, NameIndex, len);
  // This is the count the header declares; FrameEntry checks separately whether a given frame
  // really lies within the data.
  return p ? Get16(p + 4) : 0;
}

const uint8_t* TPxResourceExtractor::FrameEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  int32_t len = 0;
  const uint8_t* p = GroupDirectory(TypeIndex, NameIndex, len);
  if (p == nullptr || FrameIndex < 0) return nullptr;
  // Frame 2 starts at 6 + 28 = 34, so the directory must be at least 48 bytes long.
  const int64_t at = 6 + 14 * int64_t{FrameIndex};
  if (at + 14 > len) return nullptr;
  return p + at;
}

int32_t TPxResourceExtractor::GetGroupFrameWidth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  const uint8_t* e = FrameEntry(TypeIndex, NameIndex, FrameIndex);
  if (e == nullptr) return 0;
  // Icon entries hold width and height in one byte each, where 0 stands for 256. Cursor entries
  // use 16-bit fields instead.
  if (GetFriendlyTypes(TypeIndex) == "GroupIcon") return e[0] == 0 ? 256 : e[0];
  return Get16(e);
}

int32_t TPxResourceExtractor::GetGroupFrameHeight(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  const uint8_t* e = FrameEntry(TypeIndex, NameIndex, FrameIndex);
  if (e == nullptr) return 0;
  if (GetFriendlyTypes(TypeIndex) == "GroupIcon") return e[1] == 0 ? 256 : e[1];
  return Get16(e + 2) / 2;  // a cursor's height counts its mask too
}

int32_t TPxResourceExtractor::GetGroupFrameDepth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  const uint8_t* e = FrameEntry(TypeIndex, NameIndex, FrameIndex);
  // Icon and cursor entries differ in their first four bytes but agree from there on, so the depth
  // at 6 and the identifier at 12 need no case distinction.
  return e ? Get16(e + 6) : 0;
}

std::string TPxResourceExtractor::GetGroupFrameName(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  const uint8_t* e = FrameEntry(TypeIndex, NameIndex, FrameIndex);
  if (e == nullptr) return {};
  // Must be built exactly as ReadDirectory writes numeric names, since GetFrameBuffer and
  // GetGroupAndFrame match it as text.
  return kIntPrefix + std::to_string(Get16(e + 12));
}

const uint8_t* TPxResourceExtractor::GetFrameBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex,
                                                    int32_t& BufferLength) {
  BufferLength = 0;
  const std::string name = GetGroupFrameName(TypeIndex, NameIndex, FrameIndex);
  if (name.empty()) return nullptr;
  // A non-empty name proves the type is one of the two group types, so anything but "GroupIcon" is
  // a cursor group here.
  const char* frameType = GetFriendlyTypes(TypeIndex) == "GroupIcon" ? "Icon" : "Cursor";
  return GetBuffer(frameType, name, BufferLength);
}

// The reverse of GetFrameBuffer: searches the groups for the first frame that refers to this icon
// or cursor. For other types the three outputs are left untouched, so callers should set them
// beforehand.
void TPxResourceExtractor::GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupFrameIndex,
                                            int32_t& GroupIndex, int32_t& GroupTypeIndex) {
  const std::string f = GetFriendlyTypes(TypeIndex);
  if (f != "Icon" && f != "Cursor") return;
  GroupTypeIndex = IndexOfType(f == "Icon" ? "GroupIcon" : "GroupCursor");
  const std::string name = GetNames(TypeIndex, NameIndex);
  GroupIndex = -1;
  GroupFrameIndex = -1;
  // When the file has no matching group type, GroupTypeIndex is -1, GetNamesCount gives 0 and both
  // other outputs remain -1.
  for (int32_t g = 0; g < GetNamesCount(GroupTypeIndex); ++g) {
    const int32_t frames = GetGroupCountFrames(GroupTypeIndex, g);
    for (int32_t fr = 0; fr < frames; ++fr) {
      if (GetGroupFrameName(GroupTypeIndex, g, fr) == name) {
        GroupIndex = g;
        GroupFrameIndex = fr;
        return;
      }
    }
  }
}

TPxResourceBookmark* TPxResourceExtractor::GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex,
                                                               int32_t FrameIndex) {
  // Each call adds a new bookmark, without checking the indexes or reusing an equal one. The
  // objects are held by pointer, so growth of the vector does not move them, and they last as long
  // as the extractor.
  m_resourceBookmarks.push_back(std::make_unique<TPxResourceBookmark>(TypeIndex, NameIndex, FrameIndex));
  return m_resourceBookmarks.back().get();
}
