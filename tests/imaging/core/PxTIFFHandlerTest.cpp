#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "OutsideTool.h"
#include "TestData.h"
#include "imaging/core/PxTIFFHandler.h"

namespace fs = std::filesystem;

namespace {

std::string Temp(const std::string& name) { return (QDir::tempPath() + "/zl_tiffh_" + QString::fromStdString(name)).toStdString(); }

// A little TIFF built by hand: pages of w x 1 grey pixels, each page's strips given as byte runs.
struct TiffBuilder {
  bool big = false;
  std::vector<uint8_t> b;
  void P16(size_t at, uint16_t v) { big ? (b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v)) : (b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8)); }
  void P32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i));
  }
  size_t Grow(size_t n) { size_t at = b.size(); b.resize(at + n, 0); if (b.size() & 1) b.push_back(0); return at; }
  struct E { uint16_t tag, type; uint32_t count, value; };
  // Writes one IFD with the given entries; returns its offset and the offset of its next field.
  std::pair<size_t, size_t> Ifd(const std::vector<E>& es) {
    const size_t at = Grow(2 + 12 * es.size() + 4);
    P16(at, uint16_t(es.size()));
    for (size_t i = 0; i < es.size(); ++i) {
      const size_t e = at + 2 + 12 * i;
      P16(e, es[i].tag); P16(e + 2, es[i].type); P32(e + 4, es[i].count);
      if (es[i].type == 3 && es[i].count == 1) {
        P16(e + 8, uint16_t(es[i].value));
      } else {
        P32(e + 8, es[i].value);
      }
    }
    return {at, at + 2 + 12 * es.size()};
  }
  void Header() { b = {uint8_t(big ? 'M' : 'I'), uint8_t(big ? 'M' : 'I'), 0, 0, 0, 0, 0, 0}; P16(2, 42); }
  size_t Data(const std::vector<uint8_t>& d) { const size_t at = Grow(d.size()); std::memcpy(&b[at], d.data(), d.size()); return at; }
  // One page of len-pixel rows, one strip per row.
  std::pair<size_t, size_t> Page(const std::vector<std::vector<uint8_t>>& strips, uint32_t width) {
    std::vector<uint32_t> offs, counts;
    for (const auto& s : strips) { offs.push_back(uint32_t(Data(s))); counts.push_back(uint32_t(s.size())); }
    std::vector<E> es = {{256, 3, 1, width}, {257, 3, 1, uint32_t(strips.size())}, {258, 3, 1, 8}, {259, 3, 1, 1},
                         {262, 3, 1, 1}};
    if (strips.size() == 1) {
      es.push_back({273, 4, 1, offs[0]});
      es.push_back({278, 3, 1, 1});
      es.push_back({279, 4, 1, counts[0]});
    } else {
      const size_t oa = Grow(4 * offs.size()), ca = Grow(4 * counts.size());
      for (size_t i = 0; i < offs.size(); ++i) { P32(oa + 4 * i, offs[i]); P32(ca + 4 * i, counts[i]); }
      es.push_back({273, 4, uint32_t(offs.size()), uint32_t(oa)});
      es.push_back({278, 3, 1, 1});
      es.push_back({279, 4, uint32_t(counts.size()), uint32_t(ca)});
    }
    return Ifd(es);
  }
};

// Three pages of 4 x N grey pixels; page 1 has three strips.
std::vector<uint8_t> ThreePages(bool big = false) {
  TiffBuilder t;
  t.big = big;
  t.Header();
  auto p0 = t.Page({{1, 2, 3, 4}}, 4);
  auto p1 = t.Page({{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}}, 4);
  auto p2 = t.Page({{9, 9, 9, 9}, {8, 8, 8, 8}}, 4);
  t.P32(4, uint32_t(p0.first));
  t.P32(p0.second, uint32_t(p1.first));
  t.P32(p1.second, uint32_t(p2.first));
  return t.b;
}

void Load(TPxTIFFHandler& h, const std::vector<uint8_t>& bytes) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
  ASSERT_TRUE(h.ReadStream(m));
}

std::vector<uint8_t> Written(TPxTIFFHandler& h, int32_t page) {
  TMemoryStream m;
  h.WriteStream(m, page);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(p, p + m.Size());
}

uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// tiffdump's tag lines of every directory, without the tags that hold file positions.
std::vector<std::string> DumpTags(const std::string& file, int& rc) {
  std::istringstream in(RunTool("tiffdump '" + file + "'", rc));
  std::vector<std::string> tags;
  for (std::string ln; std::getline(in, ln);) {
    if (ln.rfind("Directory", 0) == 0) { tags.push_back("--"); continue; }
    const size_t open = ln.find(" ("), close = ln.find(')');
    if (open == std::string::npos || close == std::string::npos || ln.rfind("Magic", 0) == 0) continue;
    // Named tags read "Name (code) TYPE (n) ...", others "code (0xhex) TYPE (n) ...".
    const int code = std::isdigit(static_cast<unsigned char>(ln[0])) ? std::atoi(ln.c_str()) : std::atoi(ln.c_str() + open + 2);
    if (code == 273 || code == 324 || code == 513 || code == 330 || code == 288 || code == 34665 ||
        code == 34853 || code == 40965 || ln.find(" (0) ", close) != std::string::npos)
      continue;
    tags.push_back(ln);
  }
  // Directories are written sorted by tag; entries of no known type are not carried.
  for (auto b = tags.begin(); b != tags.end();) {
    auto e = std::find(b + 1, tags.end(), "--");
    std::stable_sort(b + 1, e);
    b = e;
  }
  return tags;
}

}  // namespace

TEST(TIFFHandler, PagesStripsAndLayout) {
  TPxTIFFHandler h;
  Load(h, ThreePages());
  ASSERT_EQ(h.GetPagesCount(), 3);
  EXPECT_TRUE(h.LittleEndian());
  EXPECT_EQ(h.Version(), 42);
  const int32_t so = h.FindTag(1, 273);
  ASSERT_GE(so, 0);
  EXPECT_EQ(h.GetTagType(1, so), ttLong);
  // After reading, the elements are block indexes of the handler, not file positions.
  const int32_t blockIdx = h.GetInteger(1, so, 0);
  EXPECT_LT(blockIdx, 100);

  // One page of three: a one-page TIFF whose strips follow one another in order.
  const auto one = Written(h, 1);
  TPxTIFFHandler back;
  Load(back, one);
  ASSERT_EQ(back.GetPagesCount(), 1);
  const int32_t o = back.FindTag(0, 273);
  EXPECT_EQ(back.GetTagLength(0, o), 3);
  // Every page: each next-IFD offset points just after the previous page's data.
  const auto all = Written(h, -1);
  TPxTIFFHandler three;
  Load(three, all);
  EXPECT_EQ(three.GetPagesCount(), 3);
  const size_t ifd0 = LE32(all, 4);
  const size_t n0 = all[ifd0] | (all[ifd0 + 1] << 8);
  const size_t next0 = LE32(all, ifd0 + 2 + 12 * n0);
  EXPECT_GT(next0, ifd0);
  EXPECT_EQ(next0 % 2, 0u);

  // The strips of page 1 written in order, each right after the previous one.
  const std::string f = Temp("3pages.tif");
  h.WriteFile(f, -1);
  int rc = -1;
  if (ToolAvailable("tiffdump")) {
    const std::string dump = RunTool("tiffdump '" + f + "'", rc);
    ASSERT_EQ(rc, 0) << dump;
    const size_t at = dump.find("StripOffsets (273) LONG (4) 3<");
    ASSERT_NE(at, std::string::npos) << dump;
    unsigned a, b, c;
    ASSERT_EQ(std::sscanf(dump.c_str() + at, "StripOffsets (273) LONG (4) 3<%u %u %u>", &a, &b, &c), 3);
    EXPECT_EQ(b, a + 4);
    EXPECT_EQ(c, b + 4);
    const std::string info = RunTool("tiffinfo -D '" + f + "'", rc);
    EXPECT_EQ(rc, 0) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
  }
  fs::remove(f);
}

TEST(TIFFHandler, TagValues) {
  TPxTIFFHandler h;
  EXPECT_EQ(h.InsertPage(-1), 0);
  h.SetValue(0, 282, ttRational, 0.5);
  h.SetValue(0, 305, ttAscii, std::string("abc"));
  const int16_t m2 = -2;
  h.SetValueRAW(0, 40000, ttSShort, 1, &m2);
  const char ab[] = {'a', 'b', 0, 'c', 0};
  h.SetValueRAW(0, 270, ttAscii, 5, ab);
  h.SetValue(0, 290, ttShort, 7);
  const int32_t r = h.FindTag(0, 282);
  EXPECT_EQ(h.GetTagLengthInBytes(0, r), 8);
  const uint8_t* raw = h.GetValueRAW(0, r, 0);
  uint32_t num, den;
  std::memcpy(&num, raw, 4);
  std::memcpy(&den, raw + 4, 4);
  EXPECT_EQ(num, 5000u);
  EXPECT_EQ(den, 10000u);
  EXPECT_DOUBLE_EQ(std::get<double>(h.GetValue(0, r, 0)), 0.5);
  const int32_t s = h.FindTag(0, 305);
  EXPECT_EQ(h.GetTagLength(0, s), 4);
  EXPECT_EQ(std::memcmp(h.GetValueRAW(0, s, 0), "abc", 4), 0);
  EXPECT_EQ(h.GetString(0, h.FindTag(0, 270)), std::string("ab\0c", 4));
  EXPECT_EQ(std::get<int32_t>(h.GetValue(0, h.FindTag(0, 40000), 0)), -2);
  EXPECT_EQ(h.GetInteger(0, s, 9), 0);  // past the value: 0, no over-read
  EXPECT_EQ(h.GetTagDescription(0, h.FindTag(0, 290)), "GratResponseUnit");
  EXPECT_EQ(PxTIFFTagName(50707), "Unknown");
  EXPECT_EQ(h.GetTagCode(5, 0), -1);
  EXPECT_EQ(h.GetTagsCount(5), 0);
  EXPECT_THROW(h.GetTagCode(0, 99), EListError);

  // Offsets and sub-directory entries keep their codes.
  TPxTIFFHandler p;
  Load(p, ThreePages());
  const int32_t so = p.FindTag(0, 273);
  p.ChangeTagCode(0, so, 300);
  EXPECT_EQ(p.GetTagCode(0, so), 273);
  // Tags copy between handlers of one byte order only.
  TPxTIFFHandler be;
  Load(be, ThreePages(true));
  EXPECT_FALSE(be.LittleEndian());
  const int32_t before = be.GetTagsCount(0);
  be.CopyTag(0, h.FindTag(0, 305), h, 0);
  EXPECT_EQ(be.GetTagsCount(0), before);
  p.CopyTag(0, h.FindTag(0, 305), h, 0);
  EXPECT_EQ(p.GetString(0, p.FindTag(0, 305)), "abc");
  // A page copied from another handler carries its strips.
  p.InsertPage(0, p, 1);
  EXPECT_EQ(p.GetPagesCount(), 4);
  const auto w = Written(p, 0);
  TPxTIFFHandler q;
  Load(q, w);
  EXPECT_EQ(q.GetTagLength(0, q.FindTag(0, 273)), 3);
  // Pages of the other byte order are refused rather than mixed.
  TMemoryStream m;
  const auto bb = ThreePages(true);
  m.WriteBuffer(bb.data(), static_cast<int64_t>(bb.size()));
  m.SetPosition(0);
  EXPECT_THROW(p.InsertTIFFStream(m, 0), EPxTIFFHandlerError);
  EXPECT_THROW(p.InsertPage(0, be, 0), EPxTIFFHandlerError);
  m.SetPosition(0);
  TPxTIFFHandler empty;
  EXPECT_TRUE(empty.InsertTIFFStream(m, 0));
  EXPECT_EQ(empty.GetPagesCount(), 3);
  p.DeletePage(0);
  p.MovePage(0, 2);
  p.ExchangePage(0, 1);
  EXPECT_EQ(p.GetPagesCount(), 3);
}

TEST(TIFFHandler, CraftedFilesTerminateAndStayInBounds) {
  // A chain of three IFDs looping back to the first.
  TiffBuilder t;
  t.Header();
  auto a = t.Page({{1}}, 1);
  auto b = t.Page({{2}}, 1);
  auto c = t.Page({{3}}, 1);
  t.P32(4, uint32_t(a.first));
  t.P32(a.second, uint32_t(b.first));
  t.P32(b.second, uint32_t(c.first));
  t.P32(c.second, uint32_t(a.first));
  TPxTIFFHandler h;
  Load(h, t.b);
  EXPECT_EQ(h.GetPagesCount(), 3);

  // A count whose byte length overflows 32 bits, and a strip (the last bytes of the file) claiming
  // more than the file holds: cut to what is there.
  TiffBuilder u;
  u.Header();
  auto p = u.Ifd({{256, 3, 1, 4}, {257, 3, 1, 1}, {273, 4, 1, 0}, {279, 4, 1, 0x7FFFFFFF},
                  {305, 5, 0x40000000, 8}, {306, 2, 20, 0xFFFFFF00}});
  const size_t d = u.Data({5, 6, 7, 8});
  u.P32(p.first + 2 + 12 * 2 + 8, uint32_t(d));
  u.P32(4, uint32_t(p.first));
  TPxTIFFHandler k;
  Load(k, u.b);
  EXPECT_EQ(k.FindTag(0, 305), -1);  // the entry whose data would outgrow the file is dropped
  EXPECT_EQ(k.FindTag(0, 306), -1);  // reading stops there
  EXPECT_EQ(k.GetInteger(0, k.FindTag(0, 279), 0), static_cast<int32_t>(u.b.size() - d));
  const auto w = Written(k, -1);
  TPxTIFFHandler back;
  Load(back, w);
  EXPECT_EQ(back.GetPagesCount(), 1);
  // A strip whose length runs on into the directory after it (so would be taken with the
  // directory's bytes), or two strips sharing part of their bytes (more than the few a value one
  // element too long runs into the next): the file is refused as damaged.
  for (const bool intoDirectory : {true, false}) {
    TiffBuilder v;
    v.Header();
    const size_t at = v.Data(std::vector<uint8_t>(32, 7));
    auto q = intoDirectory ? v.Page({{1}}, 1) : v.Ifd({{256, 3, 1, 4}, {257, 3, 1, 2}, {273, 4, 2, 0}, {279, 4, 2, 0}});
    if (intoDirectory) {
      v.P32(q.first + 2 + 12 * 5 + 8, uint32_t(at));       // StripOffsets
      v.P32(q.first + 2 + 12 * 7 + 8, 0x10000);            // StripByteCounts
    } else {
      const size_t arrays = v.Grow(16);
      v.P32(arrays, uint32_t(at)); v.P32(arrays + 4, uint32_t(at + 8));  // strips sharing 16 bytes
      v.P32(arrays + 8, 24); v.P32(arrays + 12, 24);
      v.P32(q.first + 2 + 12 * 2 + 8, uint32_t(arrays));
      v.P32(q.first + 2 + 12 * 3 + 8, uint32_t(arrays + 8));
    }
    v.P32(4, uint32_t(q.first));
    TMemoryStream m;
    m.WriteBuffer(v.b.data(), static_cast<int64_t>(v.b.size()));
    m.SetPosition(0);
    TPxTIFFHandler x;
    try {
      x.ReadStream(m);
      ADD_FAILURE() << "read without a word";
    } catch (const EReadError& E) {
      EXPECT_NE(std::string(E.what()).find("damaged"), std::string::npos) << E.what();
    }
  }

  // Every truncation of a valid file reads without over-reading and without hanging.
  const auto full = ThreePages();
  for (size_t n = 0; n <= full.size(); ++n) {
    TMemoryStream m;
    m.WriteBuffer(full.data(), static_cast<int64_t>(n));
    m.SetPosition(0);
    TPxTIFFHandler x;
    x.ReadStream(m);
    TMemoryStream o;
    x.WriteStream(o, -1);
  }
  const uint8_t notTiff[] = {'P', '6', 0, 0, 0, 0, 0, 0};
  TMemoryStream nt;
  nt.WriteBuffer(notTiff, 8);
  nt.SetPosition(0);
  EXPECT_FALSE(h.ReadStream(nt));
  EXPECT_FALSE(h.ReadFile("/nonexistent/x.tif"));
}

// Every public TIFF loads or is refused cleanly; what loads is written again and libtiff's own tools
// read the result with the same tag values.
TEST(TIFFHandler, PublicFilesRewriteAcceptedByLibtiff) {
  if (!TestDataAvailable()) GTEST_SKIP();
  const bool tools = ToolAvailable("tiffdump") && ToolAvailable("tiffinfo");
  int checked = 0;
  for (const char* dir : {"libtiff/images", "pillow"}) {
    for (const auto& ent : fs::directory_iterator(TestDataPath(dir))) {
      const std::string ext = ent.path().extension().string();
      if (ext != ".tif" && ext != ".tiff") continue;
      const std::string src = ent.path().string();
      TPxTIFFHandler h;
      bool ok = false;
      std::string refused;
      try {
        ok = h.ReadFile(src);
      } catch (const Exception& E) {
        refused = E.what();
      }
      if (!refused.empty() && tools) {
        // Only a file libtiff finds damaged too is refused as damaged.
        int rc = -1;
        const std::string said = RunTool("tiffinfo -D '" + src + "' 2>&1 >/dev/null | cat", rc);
        EXPECT_TRUE(said.find("rror") != std::string::npos || said.find("arning") != std::string::npos)
            << src << ": " << refused;
      }
      if (!ok || h.GetPagesCount() == 0) continue;
      const std::string out = Temp("rw.tif");
      h.WriteFile(out, -1);
      TPxTIFFHandler again;
      ASSERT_TRUE(again.ReadFile(out)) << src;
      EXPECT_EQ(again.GetPagesCount(), h.GetPagesCount()) << src;
      int rcSrc = -1, rcOut = -1;
      if (tools) {
        const auto before = DumpTags(src, rcSrc);
        const auto after = DumpTags(out, rcOut);
        // Files libtiff reads cleanly must stay so, with the same tags; old-style JPEG pages lose
        // their strip and table tags on purpose.
        int rcInfo = -1;
        const std::string srcInfo = RunTool("tiffinfo -D '" + src + "'", rcInfo);
        const bool clean = rcInfo == 0 && srcInfo.find("Error") == std::string::npos &&
                           srcInfo.find("Warning") == std::string::npos;
        if (rcSrc == 0 && clean && h.FindTag(0, 513) < 0) {
          EXPECT_EQ(rcOut, 0) << src;
          EXPECT_EQ(before, after) << src;
          int rc = -1;
          const std::string info = RunTool("tiffinfo '" + out + "'", rc);
          EXPECT_EQ(rc, 0) << src << "\n" << info;
          ++checked;
        }
      }
      fs::remove(out);
    }
  }
  if (tools) {
    EXPECT_GT(checked, 20);
  }
}

TEST(TIFFHandler, OldStyleJPEGAndSubIFDs) {
  if (!TestDataAvailable()) GTEST_SKIP();
  // An old-style JPEG page: strips, tables and an interchange stream whose scan starts at byte 8.
  TiffBuilder t;
  t.Header();
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0, 4, 1, 2, 0xFF, 0xDA, 0, 2, 9, 9, 9, 0xFF, 0xD9};
  const size_t js = t.Data(jpeg);
  const size_t q = t.Data({1, 2, 3, 4, 5, 6, 7, 8});
  auto pg = t.Ifd({{256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 8}, {259, 3, 1, 6}, {262, 3, 1, 1},
                   {273, 4, 1, uint32_t(js + 8)}, {277, 3, 1, 1}, {278, 3, 1, 8}, {279, 4, 1, 9},
                   {513, 4, 1, uint32_t(js)}, {514, 4, 1, uint32_t(jpeg.size())}, {519, 4, 1, uint32_t(q)}});
  t.P32(4, uint32_t(pg.first));
  TPxTIFFHandler h;
  Load(h, t.b);
  EXPECT_GE(h.FindTag(0, 513), 0);
  for (int tg : {273, 519, 520, 521}) EXPECT_EQ(h.FindTag(0, tg), -1) << tg;
  const auto w = Written(h, -1);
  // The written directory holds StripOffsets of type 13 whose value is a file position: the
  // start-of-scan marker inside the JPEG stream.
  const size_t ifd = LE32(w, 4);
  const size_t n = w[ifd] | (w[ifd + 1] << 8);
  uint32_t pos = 0, type = 0;
  int prev = -1;
  for (size_t i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const int tag = w[e] | (w[e + 1] << 8);
    EXPECT_GT(tag, prev);  // sorted, the added entry included
    prev = tag;
    if (tag == 273) {
      type = w[e + 2] | (w[e + 3] << 8);
      pos = LE32(w, e + 8);
    }
  }
  EXPECT_EQ(type, 4u);
  ASSERT_LT(pos + 1, w.size());
  EXPECT_EQ(w[pos], 0xFF);
  EXPECT_EQ(w[pos + 1], 0xDA);
  if (ToolAvailable("tiffinfo")) {
    const std::string f = Temp("ojpeg.tif");
    SaveFileAtomically(f, w.data(), static_cast<int64_t>(w.size()));
    int rc = -1;
    const std::string info = RunTool("tiffinfo '" + f + "'", rc);
    EXPECT_EQ(rc, 0) << info;
    EXPECT_NE(info.find("Old-style JPEG"), std::string::npos) << info;
    fs::remove(f);
  }
  EXPECT_EQ(h.FindTag(0, 273), -1);  // the page itself is left as it was

  // SubIFDs (330) cannot be relocated: they are left out of the rewritten file rather than
  // pointing at old offsets.
  TPxTIFFHandler s;
  ASSERT_TRUE(s.ReadFile(TestDataPath("libtiff/images/tiff_with_subifd_chain.tif").string()));
  EXPECT_GE(s.FindTag(0, 330), 0);
  const auto sw = Written(s, -1);
  TPxTIFFHandler sb;
  Load(sb, sw);
  EXPECT_EQ(sb.FindTag(0, 330), -1);
  // The EXIF and GPS sub-directories travel with their page.
  TPxTIFFHandler e;
  ASSERT_TRUE(e.ReadFile(TestDataPath("libtiff/images/custom_dir_EXIF_GPS.tiff").string()));
  const auto ew = Written(e, -1);
  const std::string f = Temp("exif.tif");
  SaveFileAtomically(f, ew.data(), static_cast<int64_t>(ew.size()));
  if (ToolAvailable("exiftool")) {
    int rc = -1;
    const std::string a = RunTool("exiftool -s -G1 -EXIF:all -GPS:all --StripOffsets '" + TestDataPath("libtiff/images/custom_dir_EXIF_GPS.tiff").string() + "'", rc);
    const std::string b = RunTool("exiftool -s -G1 -EXIF:all -GPS:all --StripOffsets '" + f + "'", rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(b.find("[GPS]"), std::string::npos) << b;
    EXPECT_EQ(a, b);
  }
  e.SaveTagToFile(0, e.FindTag(0, 34665), f);
  TPxTIFFHandler sub;
  EXPECT_GT(fs::file_size(f), 100u);
  fs::remove(f);
}

// A page's EXIF pointer is followed as exiftool follows it: one number of any integer type (or
// IFD), in either byte order; a text, a real or two numbers there point at nothing and are carried
// as they came. Each page written again reads in exiftool as its source does, warnings and all
// (but where its strips lie).
TEST(TIFFHandler, PointerTagsOfOtherTypesAreFollowedAsExiftoolFollowsThem) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "no exiftool";
  struct TCase {
    uint16_t type;
    uint32_t count;
    bool followed;
  };
  const TCase cases[] = {{1, 1, true},  {3, 1, true},   {4, 1, true},   {6, 1, true},  {7, 1, true},
                         {8, 1, true},  {9, 1, true},   {13, 1, true},  {2, 4, false}, {7, 4, false},
                         {11, 1, false}, {3, 2, false}, {4, 2, false}};
  auto listed = [](const std::string& f) {
    int rc = -1;
    return RunTool("exiftool -a -u -G1 -s --System:all --File:all --ExifTool:ExifToolVersion --StripOffsets '" + f + "'", rc);
  };
  const std::string src = Temp("pointer-src.tif"), out = Temp("pointer-out.tif");
  for (const bool big : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(big ? "MM" : "II") + " type " + std::to_string(c.type) + " count " + std::to_string(c.count));
      TiffBuilder t;
      t.big = big;
      t.Header();
      const size_t exif = t.Ifd({{36867, 2, 20, 0}}).first;
      const char* when = "2020:01:01 00:00:00";
      t.P32(exif + 2 + 8, uint32_t(t.Data(std::vector<uint8_t>(when, when + 20))));
      const size_t pair = t.Data(std::vector<uint8_t>(8));
      t.P32(pair, uint32_t(exif));
      t.P32(pair + 4, uint32_t(exif));
      const size_t strip = t.Data({1, 2, 3, 4});
      const auto pg = t.Ifd({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, uint32_t(strip)},
                             {278, 3, 1, 2}, {279, 4, 1, 4}, {34665, c.type, c.count, uint32_t(c.count == 2 && c.type == 4 ? pair : exif)}});
      const size_t v = pg.first + 2 + 12 * 7 + 8;
      if (PxTIFFTypeSize(c.type) == 1 && c.count == 1) {
        t.P32(v, 0);
        t.b[v] = uint8_t(exif);
      } else if (PxTIFFTypeSize(c.type) == 2) {
        t.P16(v, uint16_t(exif));
        t.P16(v + 2, c.count == 2 ? uint16_t(exif) : 0);
      }
      t.P32(4, uint32_t(pg.first));
      SaveFileAtomically(src, t.b.data(), static_cast<int64_t>(t.b.size()));
      const std::string before = listed(src);
      ASSERT_EQ(before.find("[ExifIFD]") != std::string::npos, c.followed) << before;
      TPxTIFFHandler h;
      Load(h, t.b);
      const auto w = Written(h, -1);
      SaveFileAtomically(out, w.data(), static_cast<int64_t>(w.size()));
      EXPECT_EQ(listed(out), before);
    }
  fs::remove(src);
  fs::remove(out);
}

TEST(TIFFHandler, IFDLoopFilesTerminate) {
  if (!TestDataAvailable()) GTEST_SKIP();
  for (const char* name : {"libtiff/images/test_ifd_loop_to_self.tif", "libtiff/images/test_ifd_loop_subifd.tif"}) {
    TPxTIFFHandler h;
    EXPECT_TRUE(h.ReadFile(TestDataPath(name).string())) << name;
    EXPECT_GE(h.GetPagesCount(), 1) << name;
  }
}

namespace {

// A maker note: signature, optional 8-byte header, then a directory with one SHORT, one inline
// ASCII and one out-of-line LONG array.
std::vector<uint8_t> MakerNote(const std::string& sig, bool tiffHeader, bool big, int64_t offsetBase) {
  std::vector<uint8_t> v(sig.begin(), sig.end());
  auto p16 = [&](uint16_t x) {
    v.push_back(uint8_t(big ? x >> 8 : x));
    v.push_back(uint8_t(big ? x : x >> 8));
  };
  auto p32 = [&](uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back(uint8_t(big ? x >> (24 - 8 * i) : x >> (8 * i))); };
  if (tiffHeader) {
    v.push_back(big ? 'M' : 'I');
    v.push_back(big ? 'M' : 'I');
    p16(42);
    p32(8);
  }
  const size_t dir = v.size();
  p16(3);
  p16(1); p16(3); p32(1); p16(0x1234); p16(0);
  p16(2); p16(2); p32(4); v.insert(v.end(), {'a', 'b', 'c', 0});
  const size_t valuesAt = dir + 2 + 36 + 4;
  p16(3); p16(4); p32(2); p32(static_cast<uint32_t>(int64_t(valuesAt) - offsetBase));
  p32(0);
  p32(0xAABBCCDD); p32(7);
  return v;
}

}  // namespace

TEST(TagsHandler, MakerNotesReadAndWrittenWithOneBase) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string sig;
    bool header, big, littleExif;
    int64_t baseInNote;  // where value offsets count from, inside the note
  };
  const std::string nikon = "Nikon\0\x02\x10\0\0"s, leica = "LEICA\0\0\0"s, qvc = "QVC\0\0\0"s;
  const Case cases[] = {{"Nikon MM", nikon, true, true, true, 10}, {"Nikon II", nikon, true, false, false, 10},
                        {"Leica", leica, false, false, true, 0}, {"Casio QVC", qvc, false, true, true, -1000}};
  for (const Case& c : cases) {
    // Absolute notes count from the enclosing stream: the note sits at position 1000 there.
    const int64_t streamPos = 1000;
    const auto note = MakerNote(c.sig, c.header, c.big, c.baseInNote < 0 ? -streamPos : c.baseInNote);
    TMemoryStream s;
    std::vector<uint8_t> pad(streamPos, 0);
    s.WriteBuffer(pad.data(), streamPos);
    s.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
    s.SetPosition(streamPos);
    TPxTagsHandler t;
    t.ReadFromStream(s, static_cast<int32_t>(note.size()), c.littleExif);
    ASSERT_EQ(t.TagLength(3), 2) << c.name;
    EXPECT_EQ(t.GetInteger(1), 0x1234) << c.name;
    EXPECT_EQ(t.GetMiniString(2), "abc") << c.name;
    EXPECT_EQ(static_cast<uint32_t>(t.GetIntegerIndexed(3, 0)), 0xAABBCCDDu) << c.name;
    EXPECT_EQ(t.GetIntegerIndexed(3, 1), 7) << c.name;
    EXPECT_EQ(t.GetIntegerIndexed(3, 2), 0) << c.name;
    // Written back at the same place, it reads back the same.
    TMemoryStream o;
    o.WriteBuffer(pad.data(), streamPos);
    const int32_t n = t.WriteToStream(o);
    ASSERT_GT(n, 0) << c.name;
    if (c.header) {
      const auto* w = static_cast<const uint8_t*>(o.Memory()) + streamPos + c.sig.size();
      EXPECT_EQ(w[0], c.big ? 'M' : 'I');
      EXPECT_EQ(c.big ? w[7] : w[4], 8);  // PosIFD 8
    }
    o.SetPosition(streamPos);
    TPxTagsHandler r;
    r.ReadFromStream(o, n, c.littleExif);
    EXPECT_EQ(static_cast<uint32_t>(r.GetIntegerIndexed(3, 0)), 0xAABBCCDDu) << c.name;
    EXPECT_EQ(r.GetInteger(1), 0x1234) << c.name;
    TPxTagsHandler copy;
    copy.Assign(r);
    EXPECT_EQ(copy.GetString(2), "abc") << c.name;
    EXPECT_EQ(copy.EXIFMakerInfo().signature, c.sig) << c.name;
  }
}

TEST(TagsHandler, MalformedNotesLeaveItCleared) {
  TPxTagsHandler t;
  auto note = MakerNote("", false, false, -1000);
  note[0] = 0x01;
  note[1] = 0x01;  // 257 entries
  TMemoryStream s;
  s.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
  s.SetPosition(0);
  t.ReadFromStream(s, static_cast<int32_t>(note.size()), true);
  EXPECT_EQ(t.UnparsedDataLength(), 0);
  EXPECT_FALSE(t.TagExists(1));
  // A size beyond the stream raises a read error and leaves the handler cleared.
  s.SetPosition(0);
  EXPECT_THROW(t.ReadFromStream(s, 0x7FFFFFF0, true), EReadError);
  EXPECT_EQ(t.UnparsedDataLength(), 0);
  // A value outside the note gives an entry of count 0.
  auto out = MakerNote("", false, false, 0);
  TMemoryStream s2;
  s2.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  s2.SetPosition(0);
  t.ReadFromStream(s2, static_cast<int32_t>(out.size()), true);  // absolute: offsets miss by 0 bytes
  EXPECT_TRUE(t.TagExists(3));
  // Truncated notes never read past their end.
  for (size_t n = 0; n < out.size(); ++n) {
    TMemoryStream p;
    p.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    p.SetPosition(0);
    t.ReadFromStream(p, static_cast<int32_t>(n), true);
    t.GetIntegerIndexed(3, 1);
    t.GetString(2);
  }
  // A note that would be over 65,000 bytes is refused with the stream back at its start.
  std::vector<uint8_t> big = MakerNote("", false, false, -0);
  TPxTagsHandler b;
  TMemoryStream bs;
  std::vector<uint8_t> huge(70000, 1);
  const uint8_t dir[] = {1, 0, 9, 0, 7, 0, 0x70, 0x11, 0x01, 0, 14, 0, 0, 0, 0, 0, 0, 0};
  bs.WriteBuffer(dir, sizeof dir);
  bs.WriteBuffer(huge.data(), 70000);
  bs.SetPosition(0);
  b.ReadFromStream(bs, static_cast<int32_t>(bs.Size()), true);
  ASSERT_EQ(b.TagLength(9), 70000);
  TMemoryStream o;
  o.WriteBuffer("xy", 2);
  EXPECT_EQ(b.WriteToStream(o), 0);
  EXPECT_EQ(o.Position(), 2);
}

// A maker note read at offset 1000 and written again, once where its old offset is still ahead
// (it stays there, padded) and once past it (it moves): the values read back are the ones written,
// for layouts that count from the TIFF start, from the note, and for a layout nobody knows.
TEST(TagsHandler, OriginalNoteStaysValidWhereverItIsWritten) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string sig;
    bool header, big, littleExif;
    int64_t baseInNote;  // where value offsets count from inside the note; < 0: the TIFF start
    TPxMakerNoteAnchor anchor;
  };
  const int64_t oldAt = 1000;
  const Case cases[] = {
      {"plain directory (Canon)", "", false, false, true, -1, TPxMakerNoteAnchor::Absolute},
      {"plain directory, big-endian EXIF", "", false, true, false, -1, TPxMakerNoteAnchor::Absolute},
      {"Sony DSC", "SONY DSC \0\0\0"s, false, false, true, -1, TPxMakerNoteAnchor::Absolute},
      {"Panasonic", "Panasonic\0\0\0"s, false, false, true, -1, TPxMakerNoteAnchor::Absolute},
      {"Nikon type 1", "Nikon\0\x01\0"s, false, true, false, -1, TPxMakerNoteAnchor::Absolute},
      {"Casio QVC", "QVC\0\0\0"s, false, true, true, -1, TPxMakerNoteAnchor::Absolute},
      {"Nikon type 3", "Nikon\0\x02\x10\0\0"s, true, true, true, 10, TPxMakerNoteAnchor::SelfRelative},
      {"Leica", "LEICA\0\0\0"s, false, false, true, 0, TPxMakerNoteAnchor::SelfRelative},
      {"plain directory counting from itself", "", false, false, true, 0, TPxMakerNoteAnchor::SelfRelative},
      {"Olympus, older", "OLYMP\0\x01\0"s, false, false, true, -1, TPxMakerNoteAnchor::Absolute},
      {"unknown signature", "XYZ CAM\0\x01\0"s, false, false, true, -1, TPxMakerNoteAnchor::Unknown},
  };
  for (const Case& c : cases) {
    const auto note = MakerNote(c.sig, c.header, c.big, c.baseInNote < 0 ? -oldAt : c.baseInNote);
    EXPECT_EQ(PxMakerNoteAnchor(note.data(), note.size(), c.littleExif, oldAt), c.anchor) << c.name;
    TMemoryStream s;
    std::vector<uint8_t> pad(oldAt, 0);
    s.WriteBuffer(pad.data(), oldAt);
    s.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
    s.SetPosition(oldAt);
    TPxTagsHandler t;
    t.ReadFromStream(s, static_cast<int32_t>(note.size()), c.littleExif);
    ASSERT_EQ(t.OriginalNote(), note) << c.name;
    EXPECT_EQ(t.OriginalOffset(), oldAt) << c.name;
    TPxTagsHandler copy;
    copy.Assign(t);
    for (const int64_t from : {int64_t(501), int64_t(3001)}) {
      TMemoryStream o;
      std::vector<uint8_t> lead(from, 0x55);
      o.WriteBuffer(lead.data(), from);
      uint32_t at = 0;
      const int32_t n = copy.WriteOriginalToStream(o, 0, at);
      ASSERT_EQ(n, static_cast<int32_t>(note.size())) << c.name;
      const bool stays = c.anchor != TPxMakerNoteAnchor::SelfRelative && from <= oldAt;
      EXPECT_EQ(at, stays ? uint32_t(oldAt) : uint32_t(from + 1)) << c.name << " from " << from;
      EXPECT_EQ(o.Position(), int64_t(at) + n) << c.name;
      const auto* w = static_cast<const uint8_t*>(o.Memory()) + at;
      if (c.anchor == TPxMakerNoteAnchor::Absolute && !stays) {
        EXPECT_NE(std::vector<uint8_t>(w, w + n), note) << c.name << ": offsets shifted";
      } else {
        EXPECT_EQ(std::vector<uint8_t>(w, w + n), note) << c.name << " from " << from;
      }
      // No directory to read back: unknown, or counted from itself where the table says otherwise.
      if (c.anchor == TPxMakerNoteAnchor::Unknown || (c.sig.empty() && c.baseInNote >= 0)) continue;
      o.SetPosition(at);
      TPxTagsHandler r;
      r.ReadFromStream(o, n, c.littleExif);
      EXPECT_EQ(r.GetInteger(1), 0x1234) << c.name << " from " << from;
      EXPECT_EQ(static_cast<uint32_t>(r.GetIntegerIndexed(3, 0)), 0xAABBCCDDu) << c.name << " from " << from;
      EXPECT_EQ(r.GetIntegerIndexed(3, 1), 7) << c.name << " from " << from;
    }
  }
  // A note whose directory cannot be read keeps its bytes for writing, and nothing to query.
  auto bad = MakerNote("", false, false, -oldAt);
  bad[0] = bad[1] = 0x01;  // 257 entries
  TMemoryStream s;
  s.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
  s.SetPosition(0);
  TPxTagsHandler t;
  t.ReadFromStream(s, static_cast<int32_t>(bad.size()), true);
  EXPECT_EQ(t.UnparsedDataLength(), 0);
  EXPECT_EQ(t.OriginalNote(), bad);
  t.Clear();
  EXPECT_TRUE(t.OriginalNote().empty());
  uint32_t at = 0;
  TMemoryStream o;
  EXPECT_EQ(t.WriteOriginalToStream(o, 0, at), 0);
  EXPECT_EQ(o.Size(), 0);
  // Cut notes and hostile counts are judged without reading past their end.
  const auto good = MakerNote("Panasonic\0\0\0"s, false, false, -oldAt);
  for (size_t n = 0; n <= good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    PxMakerNoteAnchor(cut.data(), cut.size(), true, oldAt);
    PxMakerNoteRelocate(cut, true, oldAt, 8);
  }
}

namespace {

uint16_t LE16(const std::vector<uint8_t>& b, size_t p) { return uint16_t(b[p] | b[p + 1] << 8); }

// The value of a tag in the IFD at Ifd of a little-endian TIFF (count in *Count), 0 when absent.
uint32_t EntryValueOf(const std::vector<uint8_t>& b, size_t Ifd, uint16_t Tag, uint32_t* Count = nullptr) {
  const uint16_t n = LE16(b, Ifd);
  for (uint16_t k = 0; k < n; ++k) {
    const size_t e = Ifd + 2 + 12 * size_t(k);
    if (LE16(b, e) != Tag) continue;
    if (Count) *Count = LE32(b, e + 4);
    return LE32(b, e + 8);
  }
  return 0;
}

}  // namespace

// A maker note at offset 1000 of its file whose sub-directory lies outside it, with a text further
// on, an entry pointing back at the sub-directory itself and one at the note's own directory: taken
// along, the sub-directory and the text land in the note and every pointer finds its copy; moved,
// the note shifts the offsets of its sub-directory with its own.
TEST(TagsHandler, SubDirectoriesOutsideANoteAreTakenAlongOnceEach) {
  const uint32_t noteAt = 1000, subAt = 1200, textAt = subAt + 2 + 3 * 12 + 4;
  std::vector<uint8_t> file(noteAt, 0);
  auto p16 = [&](uint16_t x) { file.push_back(uint8_t(x)), file.push_back(uint8_t(x >> 8)); };
  auto p32 = [&](uint32_t x) { for (int i = 0; i < 4; ++i) file.push_back(uint8_t(x >> (8 * i))); };
  p16(2);
  p16(1), p16(3), p32(1), p32(0x1234);
  p16(2), p16(13), p32(1), p32(subAt);
  p32(0);
  const auto noteSize = static_cast<int32_t>(file.size() - noteAt);
  file.resize(subAt, 0);
  p16(3);
  p16(1), p16(2), p32(8), p32(textAt);
  p16(2), p16(13), p32(1), p32(subAt);
  p16(3), p16(13), p32(1), p32(noteAt);
  p32(0);
  for (char c : std::string("serial!")) file.push_back(uint8_t(c));
  file.push_back(0);
  TMemoryStream source;
  source.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  source.SetPosition(noteAt);
  TPxTagsHandler t;
  t.ReadFromStream(source, noteSize, true);
  ASSERT_TRUE(t.TakeAlong(source, 0));
  std::vector<uint8_t> note = t.OriginalNote();
  ASSERT_EQ(note.size() % 2, 0u);
  ASSERT_GT(note.size(), size_t(noteSize) + 2 + 36 + 4 + 8 - 1);
  const uint32_t sub = EntryValueOf(note, 0, 2);
  ASSERT_GE(sub, noteAt + uint32_t(noteSize));
  ASSERT_LT(sub - noteAt + 2, note.size());
  const size_t subInNote = sub - noteAt;
  EXPECT_EQ(LE16(note, subInNote), 3);
  uint32_t count = 0;
  const uint32_t text = EntryValueOf(note, subInNote, 1, &count);
  EXPECT_EQ(count, 8u);
  ASSERT_LE(text - noteAt + 8, note.size());
  EXPECT_EQ(std::string(note.begin() + (text - noteAt), note.begin() + (text - noteAt) + 7), "serial!");
  EXPECT_EQ(EntryValueOf(note, subInNote, 2), sub);
  EXPECT_EQ(EntryValueOf(note, subInNote, 3), noteAt);
  EXPECT_EQ(EntryValueOf(note, 0, 1), 0x1234u);
  // Nothing outside is left: taking along again changes nothing.
  EXPECT_FALSE(t.TakeAlong(source, 0));

  ASSERT_EQ(PxMakerNoteAnchor(note.data(), note.size(), true, noteAt), TPxMakerNoteAnchor::Absolute);
  ASSERT_TRUE(PxMakerNoteRelocate(note, true, noteAt, noteAt + 100));
  EXPECT_EQ(EntryValueOf(note, 0, 2), sub + 100);
  EXPECT_EQ(EntryValueOf(note, subInNote, 1), text + 100);
  EXPECT_EQ(EntryValueOf(note, subInNote, 2), sub + 100);
  EXPECT_EQ(EntryValueOf(note, subInNote, 3), noteAt + 100);
}

// The TIFF handler moves a maker note when it writes the EXIF directory again; a note that counts
// from the TIFF start gets its offsets shifted with it, and one of unknown layout (whose offsets
// cannot be mended) stays at its old offset, byte for byte, where they still hold.
TEST(TIFFHandler, MakerNoteInEXIFDirectoryMovesWithItsOffsets) {
  using namespace std::string_literals;
  const int64_t noteAt = 600;
  for (const std::string& sig : {""s, "XYZ CAM\0\x01\0"s}) {
    const auto note = MakerNote(sig, false, false, -noteAt);
    // Header, IFD0 with the EXIF pointer at 8, the EXIF IFD at 26, the note at 600.
    std::vector<uint8_t> f(noteAt, 0);
    const uint8_t head[] = {'I', 'I', 42, 0, 8, 0, 0, 0,
                            1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                            1, 0, 0x7C, 0x92, 7, 0, 0, 0, 0, 0, 0x58, 0x02, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), f.begin());
    f[26 + 6] = static_cast<uint8_t>(note.size());
    f.insert(f.end(), note.begin(), note.end());
    TMemoryStream in;
    in.WriteBuffer(f.data(), static_cast<int64_t>(f.size()));
    in.SetPosition(0);
    TPxTIFFHandler h;
    ASSERT_TRUE(h.ReadStream(in));
    TMemoryStream out;
    h.WriteStream(out, -1);
    const auto* m = static_cast<const uint8_t*>(out.Memory());
    const std::vector<uint8_t> w(m, m + out.Size());
    const uint32_t exif = EntryValueOf(w, LE32(w, 4), 34665);
    uint32_t count = 0;
    const uint32_t at = EntryValueOf(w, exif, 37500, &count);
    ASSERT_EQ(count, note.size()) << sig.size();
    ASSERT_LE(size_t(at) + count, w.size());
    if (!sig.empty()) {
      EXPECT_EQ(at, uint32_t(noteAt));
      EXPECT_EQ(std::vector<uint8_t>(w.begin() + at, w.begin() + at + count), note);
      continue;
    }
    ASSERT_NE(at, uint32_t(noteAt));
    out.SetPosition(at);
    TPxTagsHandler r;
    r.ReadFromStream(out, static_cast<int32_t>(count), true);
    EXPECT_EQ(static_cast<uint32_t>(r.GetIntegerIndexed(3, 0)), 0xAABBCCDDu);
    EXPECT_EQ(r.GetIntegerIndexed(3, 1), 7);
  }
}
