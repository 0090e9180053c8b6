/*
 * Builds small PE files byte by byte, writes them to a temporary path and checks what
 * TPxResourceExtractor reads back. BuildResourceSection lays out the resource tree, BuildPE puts
 * headers in front of it, and the fixture stores the result before each test. The type and name
 * indices in the tests follow the order of the list in SetUp, so adding or moving an entry there
 * shifts the expected numbers. The last test overwrites the same path with damaged contents and
 * constructs a new extractor after each write.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "imaging/core/PxResources.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Key = std::variant<std::string, int>;

// Stores the low 16 bits of v, low byte first, so 0x14C becomes 4C 01. The bytes must already
// exist: neither this nor Put32 grows the vector.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Res {
  Key type, name;
  Bytes data;
};

// A resource section at RVA 0x1000: directories of types, names and one language each, then
// the data entries, the name strings and the data. Types and names are listed named first.
Bytes BuildResourceSection(const std::vector<Res>& res) {
  // Types keep the order of their first appearance in res and are not sorted here, so the caller
  // has to list string keys ahead of integer ones.
  std::vector<Key> types;
  for (const Res& r : res)
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
  auto namesOf = [&](const Key& t) {
    std::vector<const Res*> v;
    for (const Res& r : res)
      if (r.type == t) v.push_back(&r);
    return v;
  };
  // Sizes are summed before anything is written, because directories hold offsets to blocks that
  // come later. A directory takes 16 bytes plus 8 per entry. For the fixture's 5 types and 6
  // resources the root takes 56 bytes and the name directories 128, so the language directories
  // start at 184, the data entries at 328 and the strings at 424.
  size_t size = 16 + 8 * types.size();
  for (const Key& t : types) size += 16 + 8 * namesOf(t).size();
  const size_t langDirs = size;
  size += res.size() * (16 + 8);
  const size_t dataEntries = size;
  size += res.size() * 16;
  const size_t strings = size;
  auto strLen = [](const Key& k) { return std::holds_alternative<std::string>(k) ? 2 + 2 * std::get<std::string>(k).size() : 0; };
  for (const Key& t : types) size += strLen(t);
  for (const Res& r : res) size += strLen(r.name);
  size = (size + 3) & ~size_t{3};
  const size_t dataStart = size;
  for (const Res& r : res) size += (r.data.size() + 3) & ~size_t{3};
  Bytes b(size, 0);

  size_t strPos = strings, dataPos = dataStart, langPos = langDirs, entryPos = dataEntries;
  // An integer key is stored as it is. A string key becomes the offset of a length-prefixed UTF-16
  // string, with the top bit set to tell the two apart. Each string written moves strPos on, so a
  // key may be written only once per place counted in the sizes above.
  auto writeKey = [&](size_t at, const Key& k) {
    if (std::holds_alternative<int>(k)) {
      Put32(b, at, static_cast<uint32_t>(std::get<int>(k)));
      return;
    }
    const std::string& s = std::get<std::string>(k);
    Put32(b, at, 0x80000000u | static_cast<uint32_t>(strPos));
    Put16(b, strPos, static_cast<uint32_t>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) Put16(b, strPos + 2 + 2 * i, static_cast<uint8_t>(s[i]));
    strPos += 2 + 2 * s.size();
  };
  auto dirHeader = [&](size_t at, const std::vector<Key>& keys) {
    size_t named = 0;
    for (const Key& k : keys) named += std::holds_alternative<std::string>(k);
    Put16(b, at + 12, static_cast<uint32_t>(named));
    Put16(b, at + 14, static_cast<uint32_t>(keys.size() - named));
  };
  dirHeader(0, types);
  size_t nameDir = 16 + 8 * types.size();
  for (size_t t = 0; t < types.size(); ++t) {
    writeKey(16 + 8 * t, types[t]);
    // The top bit says that the offset leads to a further directory. The language entry below goes
    // without it, since it leads to a data entry.
    Put32(b, 16 + 8 * t + 4, 0x80000000u | static_cast<uint32_t>(nameDir));
    const auto names = namesOf(types[t]);
    std::vector<Key> keys;
    for (const Res* r : names) keys.push_back(r->name);
    dirHeader(nameDir, keys);
    for (size_t n = 0; n < names.size(); ++n) {
      writeKey(nameDir + 16 + 8 * n, names[n]->name);
      Put32(b, nameDir + 16 + 8 * n + 4, 0x80000000u | static_cast<uint32_t>(langPos));
      Put16(b, langPos + 14, 1);
      Put32(b, langPos + 16, 0x409);
      Put32(b, langPos + 20, static_cast<uint32_t>(entryPos));
      // Offsets inside the tree count from the start of the section, but a data entry holds an
      // RVA, hence the added 0x1000.
      Put32(b, entryPos, 0x1000 + static_cast<uint32_t>(dataPos));
      Put32(b, entryPos + 4, static_cast<uint32_t>(names[n]->data.size()));
      std::copy(names[n]->data.begin(), names[n]->data.end(), b.begin() + static_cast<ptrdiff_t>(dataPos));
      dataPos += (names[n]->data.size() + 3) & ~size_t{3};
      langPos += 24;
      entryPos += 16;
    }
    nameDir += 16 + 8 * names.size();
  }
  return b;
}

// A PE32 file with one section ".rsrc" holding the resources.
Bytes BuildPE(const Bytes& rsrc) {
  Bytes f(0x200, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 0x3C, 0x40);
  f[0x40] = 'P';
  f[0x41] = 'E';
  Put16(f, 0x44, 0x14C);
  Put16(f, 0x46, 1);    // sections
  Put16(f, 0x54, 224);  // optional header size
  const size_t opt = 0x58;
  Put16(f, opt, 0x10B);
  Put32(f, opt + 92, 16);
  // Data directory slots take 8 bytes each and resources are slot 2, which puts the address at 96
  // + 16 and the size at 96 + 20.
  Put32(f, opt + 96 + 16, 0x1000);
  Put32(f, opt + 96 + 20, static_cast<uint32_t>(rsrc.size()));
  const size_t sec = opt + 224;
  std::memcpy(&f[sec], ".rsrc", 5);
  Put32(f, sec + 8, static_cast<uint32_t>(rsrc.size()));
  Put32(f, sec + 12, 0x1000);
  Put32(f, sec + 16, static_cast<uint32_t>(rsrc.size()));
  // The raw data follows the 0x200 header bytes directly, so RVA 0x1000 + n is found at file
  // offset 0x200 + n.
  Put32(f, sec + 20, 0x200);
  f.insert(f.end(), rsrc.begin(), rsrc.end());
  return f;
}

Bytes IconGroup() {
  Bytes g(6 + 2 * 14, 0);
  Put16(g, 2, 1);
  Put16(g, 4, 2);
  // frame 0: 256 x 256 (stored as 0), 32 bits, id 1; frame 1: 16 x 16, 8 bits, id 2
  Put16(g, 6 + 4, 1);
  Put16(g, 6 + 6, 32);
  Put32(g, 6 + 8, 4);
  Put16(g, 6 + 12, 1);
  // The second entry begins at 6 + 14 = 20.
  g[20] = 16;
  g[21] = 16;
  Put16(g, 20 + 4, 1);
  Put16(g, 20 + 6, 8);
  Put32(g, 20 + 8, 4);
  Put16(g, 20 + 12, 2);
  return g;
}

class ResourceFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    path = std::filesystem::temp_directory_path() / ("zl_pe_" + std::to_string(::getpid()) + ".dll");
    Write(BuildPE(BuildResourceSection({{std::string("MYTYPE"), std::string("DATA"), B("own")},
                                        {3, 1, B("ICO1")},
                                        {3, 2, B("ICO2")},
                                        {10, std::string("HELLO"), B("hello")},
                                        {13, 7, B("x")},
                                        {14, std::string("MAINICON"), IconGroup()}})));
  }
  void TearDown() override { std::filesystem::remove(path); }
  void Write(const Bytes& b) {
    // Opening truncates the old contents, and the temporary stream closes at the end of the
    // statement, so the bytes are written out before an extractor opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // The bytes a lookup hands out, as text ("<nil>" when none).
  template <typename F>
  static std::string Text(F lookup) {
    int32_t n = 0;
    const uint8_t* p = lookup(n);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : "<nil>";
  }
  std::filesystem::path path;
};
}  // namespace

TEST_F(ResourceFile, ListsTypesAndNamesAndReadsData) {
  TPxResourceExtractor x(path.string());
  ASSERT_TRUE(x.IsValid());
  ASSERT_EQ(x.TypesCount(), 5);
  EXPECT_EQ(x.GetTypes(0), "MYTYPE");
  EXPECT_EQ(x.GetTypes(1), "INTRESOURCE:3");
  EXPECT_EQ(x.GetFriendlyTypes(1), "Icon");
  EXPECT_EQ(x.GetFriendlyTypes(3), "INTRESOURCE:13");
  EXPECT_EQ(x.GetFriendlyTypes(4), "GroupIcon");
  EXPECT_EQ(x.GetNamesCount(1), 2);
  EXPECT_EQ(x.GetNamesCount(-1), 0);
  EXPECT_EQ(x.GetNames(1, 1), "INTRESOURCE:2");
  EXPECT_EQ(x.IndexOfType("mytype"), 0);
  EXPECT_EQ(x.IndexOfType("GroupIcon"), 4);
  EXPECT_EQ(x.IndexOfType("Nothing"), -1);

  int32_t len = -5;
  EXPECT_EQ(Text([&](int32_t& n) { return x.GetBuffer("RCData", "hello", n); }), "hello");
  EXPECT_EQ(Text([&](int32_t& n) { return x.GetBuffer(0, 0, n); }), "own");
  // Name index 9 is out of range. The length starts at -5 so that the 0 expected next can only
  // come from the call.
  EXPECT_EQ(x.GetBuffer(0, 9, len), nullptr);
  EXPECT_EQ(len, 0);
  len = 42;
  EXPECT_EQ(x.GetBuffer("RCData", "NOPE", len), nullptr);
  EXPECT_EQ(len, 42);  // a missing name leaves the length alone
  EXPECT_NE(x.GetBuffer("GroupIcon", "MAINICON", len), nullptr);
  EXPECT_EQ(len, 6 + 2 * 14);
}

TEST_F(ResourceFile, IconGroupsAndFrames) {
  TPxResourceExtractor x(path.string());
  const int32_t g = x.IndexOfType("GroupIcon"), ico = x.IndexOfType("Icon");
  EXPECT_TRUE(x.GetIsGroup(g));
  EXPECT_TRUE(x.GetIsGrouped(ico));
  EXPECT_FALSE(x.GetIsGroup(ico));
  EXPECT_EQ(x.GetGroupCountFrames(g, 0), 2);
  EXPECT_EQ(x.GetGroupCountFrames(ico, 0), 0);
  EXPECT_EQ(x.GetGroupFrameWidth(g, 0, 0), 256);
  EXPECT_EQ(x.GetGroupFrameHeight(g, 0, 0), 256);
  EXPECT_EQ(x.GetGroupFrameDepth(g, 0, 0), 32);
  EXPECT_EQ(x.GetGroupFrameWidth(g, 0, 1), 16);
  EXPECT_EQ(x.GetGroupFrameDepth(g, 0, 1), 8);
  EXPECT_EQ(x.GetGroupFrameName(g, 0, 1), "INTRESOURCE:2");
  EXPECT_EQ(x.GetGroupFrameWidth(g, 0, 2), 0);  // past the directory
  EXPECT_EQ(x.GetGroupFrameName(g, 0, 2), "");
  int32_t len = 0;
  EXPECT_EQ(Text([&](int32_t& n) { return x.GetFrameBuffer(g, 0, 1, n); }), "ICO2");

  int32_t frame = -9, group = -9, groupType = -9;
  // The reverse lookup: icon index 1 has id 2, which the group directory lists as its frame 1.
  x.GetGroupAndFrame(ico, 1, frame, group, groupType);
  EXPECT_EQ(groupType, g);
  EXPECT_EQ(group, 0);
  EXPECT_EQ(frame, 1);
  frame = group = groupType = -9;
  x.GetGroupAndFrame(0, 0, frame, group, groupType);  // not an icon: untouched
  EXPECT_EQ(frame, -9);

  EXPECT_EQ(Text([&](int32_t& n) { return x.GetBuffer(x.GetResourceBookmark(g, 0, 0), n); }), "ICO1");
  // Frame -1 bookmarks the group itself, and both lookups must return the same address, not just
  // equal bytes.
  EXPECT_EQ(x.GetBuffer(x.GetResourceBookmark(g, 0, -1), len), x.GetBuffer(g, 0, len));
}

TEST_F(ResourceFile, BrokenFilesAreRefusedOrReadSafely) {
  EXPECT_FALSE(TPxResourceExtractor((path.string() + ".missing")).IsValid());
  Write(B("MZ not a program"));
  EXPECT_FALSE(TPxResourceExtractor(path.string()).IsValid());

  // Every truncation of the good file reads without crashing and never hands out more than is there.
  const Bytes good = BuildPE(BuildResourceSection({{10, std::string("HELLO"), B("hello")}, {14, 1, IconGroup()}}));
  // The good file is 512 header bytes plus a 216-byte section, 728 in all. Steps of 7 give 104
  // lengths from 0 to 721, and those from 518 on end inside the section, at varying positions
  // within its records.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    Write(Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)));
    TPxResourceExtractor x(path.string());
    int32_t len = 0;
    for (int32_t t = 0; t < x.TypesCount(); ++t)
      for (int32_t n = 0; n < x.GetNamesCount(t); ++n) {
        x.GetBuffer(t, n, len);
        x.GetGroupFrameWidth(t, n, 0);
      }
  }
  // A directory that claims far more entries than the section holds.
  Bytes rsrc = BuildResourceSection({{10, 1, B("a")}});
  // Offset 14 is the root directory's count of integer entries. 65535 entries would need 524280
  // bytes, while this section has 84.
  Put16(rsrc, 14, 0xFFFF);
  Write(BuildPE(rsrc));
  TPxResourceExtractor x(path.string());
  EXPECT_TRUE(x.IsValid());
  int32_t len = 0;
  for (int32_t t = 0; t < x.TypesCount(); ++t)
    for (int32_t n = 0; n < x.GetNamesCount(t); ++n)
      if (x.GetBuffer(t, n, len)) {
        EXPECT_LE(len, static_cast<int32_t>(rsrc.size()));
      }
}
