// Files that end early and valid files of a variant no reader here handles: a header with no
// picture data behind it is refused as truncated (never a blank picture of the header's size), a
// file cut inside its pixels loads what it holds and says it was cut, and a refused variant says
// why, so the program can tell the user which of these it met.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CodecTestSupport.h"
#include "OpenAsUser.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFormatEntries.h"

namespace fs = std::filesystem;

namespace {

std::string LE16(int v) { return {static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)}; }
std::string LE32(int64_t v) { return LE16(static_cast<int>(v & 0xFFFF)) + LE16(static_cast<int>((v >> 16) & 0xFFFF)); }

fs::path Write(const std::string& Name, const std::string& Bytes) {
  const fs::path p = fs::temp_directory_path() / ("zl-truncated-" + Name);
  std::ofstream(p, std::ios::binary) << Bytes;
  return p;
}

// An icon of one 32-bit W x W entry whose bitmap header is followed by Pixels bytes.
std::string Icon(int W, const std::string& Pixels) {
  const std::string bmp = LE32(40) + LE32(W) + LE32(2 * W) + LE16(1) + LE16(32) + LE32(0) + LE32(0) + LE32(0) +
                          LE32(0) + LE32(0) + LE32(0) + Pixels;
  return std::string("\0\0\1\0\1\0", 6) + std::string(1, static_cast<char>(W & 255)) +
         std::string(1, static_cast<char>(W & 255)) + std::string("\0\0\1\0", 4) + LE16(32) +
         LE32(static_cast<int64_t>(bmp.size())) + LE32(22) + bmp;
}

}  // namespace

TEST(TruncatedFiles, HeadersWithoutPixelsAreRefusedAsTruncated) {
  struct Case {
    const char* Name;
    std::string Bytes;
    void (*Load)(TPixoIO&, const std::string&);
  } cases[] = {
      {"head.ico", Icon(256, ""), LoadFromFileICO},  // 256 x 256, no rows
      {"head.ppm", "P6\n4600 4600\n255\n", LoadFromFilePXM},
      {"head.pgm", "P5\n3000 3000\n255\n", LoadFromFilePXM},
  };
  for (const Case& c : cases) {
    const fs::path f = Write(c.Name, c.Bytes);
    TPixoIO io;
    PxCodecNoteClear();
    c.Load(io, f.string());
    EXPECT_TRUE(io.Aborting()) << c.Name;
    EXPECT_EQ(io.PxBitmap()->Width(), 0) << c.Name << ": no blank picture of the header's size";
    EXPECT_TRUE(PxCodecLastNote().Truncated) << c.Name;
    EXPECT_FALSE(PxCodecLastNote().Unsupported) << c.Name;
    fs::remove(f);
  }
}

TEST(TruncatedFiles, APictureCutInsideItsPixelsLoadsWhatItHoldsAndSaysSo) {
  // 4 x 3, two rows of three present.
  std::string rows;
  for (int i = 0; i < 24; ++i) rows += static_cast<char>(10 + i);
  const fs::path f = Write("cut.ppm", "P6\n4 3\n255\n" + rows);
  TPixoIO io;
  PxCodecNoteClear();
  LoadFromFilePXM(io, f.string());
  ASSERT_FALSE(io.Aborting());
  TPxBitmap& b = *io.PxBitmap();
  ASSERT_EQ(b.Width(), 4);
  ASSERT_EQ(b.Height(), 3);
  EXPECT_TRUE(PxCodecLastNote().Truncated);
  const auto* r0 = static_cast<const uint8_t*>(b.GetScanLine(0));
  EXPECT_EQ(r0[2], 10);  // the first red sample (rows are B, G, R)
  const auto* r2 = static_cast<const uint8_t*>(b.GetScanLine(2));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(r2[i], 0) << i;
  // A whole file says nothing.
  const fs::path whole = Write("whole.ppm", "P6\n4 2\n255\n" + rows);
  PxCodecNoteClear();
  LoadFromFilePXM(io, whole.string());
  EXPECT_FALSE(io.Aborting());
  EXPECT_FALSE(PxCodecLastNote().Truncated);
  fs::remove(f);
  fs::remove(whole);
}

TEST(TruncatedFiles, AVariantNoReaderHandlesSaysWhy) {
  // A run-length coded 4-bit Targa (type 11, depth 4), 8 x 2, with a run packet.
  const std::string tga = std::string("\0\0\x0B\0\0\0\0\0\0\0\0\0", 12) + LE16(8) + LE16(2) + std::string("\x04\x20", 2) +
                          std::string("\x87\xFF\x87\x00", 4);
  const fs::path f = Write("rle1.tga", tga);
  TPixoIO io;
  PxCodecNoteClear();
  LoadFromFileTGA(io, f.string());
  EXPECT_TRUE(io.Aborting());
  EXPECT_TRUE(PxCodecLastNote().Unsupported);
  EXPECT_NE(PxCodecLastNote().Why.find("4 bits"), std::string::npos) << PxCodecLastNote().Why;
  fs::remove(f);
}

namespace {

uint32_t BE32(const std::string& S, size_t At) {
  return static_cast<uint32_t>(static_cast<uint8_t>(S[At])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(S[At + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(S[At + 2])) << 8 | static_cast<uint8_t>(S[At + 3]);
}
uint32_t LE32At(const std::string& S, size_t At) {
  return static_cast<uint32_t>(static_cast<uint8_t>(S[At])) | static_cast<uint32_t>(static_cast<uint8_t>(S[At + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(S[At + 2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(S[At + 3])) << 24;
}

// Where the pixel data of a file our writers made start, found the way each format says.
size_t PixelsStart(const std::string& Ext, const std::string& F) {
  auto u8 = [&](size_t At) { return static_cast<size_t>(static_cast<uint8_t>(F[At])); };
  auto le16 = [&](size_t At) { return u8(At) | u8(At + 1) << 8; };
  if (Ext == ".bmp") return LE32At(F, 10);
  if (Ext == ".pcx") return 128;
  if (Ext == ".tga") return 18 + u8(0) + (u8(1) ? le16(5) * ((u8(7) + 7) / 8) : 0);
  if (Ext == ".ppm") {
    size_t at = 0;
    for (int fields = 0; fields < 4; ++fields) {  // magic, width, height, maximum
      while (std::isspace(static_cast<unsigned char>(F[at]))) ++at;
      while (!std::isspace(static_cast<unsigned char>(F[at]))) ++at;
    }
    return at + 1;
  }
  if (Ext == ".gif") {
    size_t at = 13 + ((u8(10) & 0x80) ? 3u << ((u8(10) & 7) + 1) : 0);
    while (u8(at) == 0x21) {
      at += 2;
      while (u8(at) != 0) at += 1 + u8(at);
      ++at;
    }
    EXPECT_EQ(u8(at), 0x2Cu);
    return at + 10 + ((u8(at + 9) & 0x80) ? 3u << ((u8(at + 9) & 7) + 1) : 0);
  }
  if (Ext == ".png") return F.find("IDAT") + 4;  // behind the first image data chunk's length and type
  if (Ext == ".jpg") {
    const size_t sos = F.find("\xFF\xDA");
    return sos + 2 + (u8(sos + 2) << 8 | u8(sos + 3));
  }
  if (Ext == ".jp2" || Ext == ".j2k") return F.find("\xFF\x93") + 2;  // behind the first tile's start of data
  if (Ext == ".psd") {
    size_t at = 26;
    for (int section = 0; section < 3; ++section) at += 4 + BE32(F, at);  // colour modes, resources, layers
    return at + 2;  // behind the compression word
  }
  ADD_FAILURE() << Ext;
  return F.size();
}

}  // namespace

// Every reader, handed a header whose picture data are missing altogether, refuses the file as
// truncated: no picture of the header's size is made up.
TEST(TruncatedFiles, EveryReaderRefusesAHeaderWithoutPixels) {
  const auto dir = TestFolder("header-only");
  auto pic = MakePicture(40, 30, px24RGB, [](int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), static_cast<uint8_t>(x * y)};
  });
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (const std::string ext : {".bmp", ".tga", ".pcx", ".ppm", ".gif", ".png", ".jpg", ".psd", ".jp2", ".j2k"}) {
    TPxBitmap b;
    b.Assign(pic.get());
    auto io = TPixoIO::CreateFromBitmap(&b);
    const std::string whole = (dir / ("whole" + ext)).string();
    io->SaveToFile(whole);
    ASSERT_FALSE(io->Aborting()) << ext;
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t start = PixelsStart(ext, bytes);
    ASSERT_LT(start, bytes.size()) << ext;
    files.emplace_back("head" + ext, bytes.substr(0, start));
    if (ext == ".png") files.emplace_back("before-idat.png", bytes.substr(0, start - 8));  // no image data chunk at all
  }
  // A grey 40 x 30 TIFF whose one strip would start where the file ends (our writer puts the
  // directory behind the data).
  std::string tif = std::string("II*\0", 4) + LE32(8) + LE16(9);
  const int tags[9][3] = {{256, 3, 40}, {257, 3, 30}, {258, 3, 8},  {259, 3, 1},      {262, 3, 1},
                          {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 3, 30}, {279, 4, 40 * 30}};
  for (const auto& t : tags) tif += LE16(t[0]) + LE16(t[1]) + LE32(1) + LE32(t[2]);
  tif += LE32(0);
  files.emplace_back("head.tif", tif);
  // A 40 x 30 wireless bitmap: type, fixed header, width, height, no rows.
  files.emplace_back("head.wbmp", std::string("\0\0\x28\x1E", 4));
  // A cursor of one 32 x 32 entry whose bitmap header ends the file.
  std::string cur = Icon(32, "");
  cur[2] = 2;
  files.emplace_back("head.cur", cur);
  for (const auto& [name, bytes] : files) {
    const fs::path f = dir / name;
    std::ofstream(f, std::ios::binary) << bytes;
    TPxBitmap back;
    auto io = TPixoIO::CreateFromBitmap(&back);
    PxCodecNoteClear();
    io->LoadFromFile(f.string());
    EXPECT_TRUE(io->Aborting()) << name;
    EXPECT_EQ(back.Width(), 0) << name << ": no blank picture of the header's size";
    EXPECT_TRUE(PxCodecLastNote().Truncated) << name;
  }
}

// Every reader, handed a file of our writers cut inside its pixel data (six tenths of the way from
// their start to the end of the file; nine tenths, in its last plane, for planar PSD), keeps the rows before the cut as the whole file has
// them, leaves the others, and says the file was cut.
TEST(TruncatedFiles, EveryReaderKeepsTheRowsBeforeACutInsideItsPixels) {
  const auto dir = TestFolder("cut-inside");
  auto pic = MakePicture(40, 30, px24RGB, [](int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(x * 6 + 5), static_cast<uint8_t>(y * 8 + 5), static_cast<uint8_t>(x * y + 5)};
  });
  for (const std::string ext : {".bmp", ".tga", ".pcx", ".ppm", ".gif", ".png", ".jpg", ".psd"}) {
    SCOPED_TRACE(ext);
    TPxBitmap b;
    b.Assign(pic.get());
    auto io = TPixoIO::CreateFromBitmap(&b);
    const std::string whole = (dir / ("whole" + ext)).string();
    io->SaveToFile(whole);
    ASSERT_FALSE(io->Aborting());
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t start = PixelsStart(ext, bytes);
    const fs::path cut = dir / ("cut" + ext);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, start + (bytes.size() - start) * (ext == ".psd" ? 9 : 6) / 10);
    TPxBitmap w, c;
    auto wio = TPixoIO::CreateFromBitmap(&w);
    PxCodecNoteClear();
    wio->LoadFromFile(whole);
    ASSERT_FALSE(wio->Aborting());
    ASSERT_FALSE(PxCodecLastNote().Truncated);
    auto cio = TPixoIO::CreateFromBitmap(&c);
    cio->LoadFromFile(cut.string());
    ASSERT_FALSE(cio->Aborting());
    EXPECT_TRUE(PxCodecLastNote().Truncated);
    ASSERT_EQ(c.Width(), w.Width());
    ASSERT_EQ(c.Height(), w.Height());
    c.SetPixelFormat(px24RGB);
    w.SetPixelFormat(px24RGB);
    // Rows the same as the whole file's from the first one stored (the last for bottom-up files).
    auto same = [&](int32_t y) { return std::memcmp(c.GetScanLine(y), w.GetScanLine(y), static_cast<size_t>(w.Width()) * 3) == 0; };
    int32_t top = 0, bottom = 0;
    while (top < w.Height() && same(top)) ++top;
    while (bottom < w.Height() && same(w.Height() - 1 - bottom)) ++bottom;
    EXPECT_GE(std::max(top, bottom), w.Height() / 2) << "rows before the cut";
    EXPECT_LT(std::max(top, bottom), w.Height()) << "rows after the cut";
  }
}

// A file of every kind, made by outside writers and cut a tenth of the way into its data
// (cut_pictures.py): each reader either refuses it with a true reason or shows it with word that
// it is incomplete or damaged, never as if whole, and the rows the cut still holds (as Pillow or
// ImageMagick decode the cut file) show as the outside reader shows the sound file.
TEST(TruncatedFiles, EveryReaderShowsWhatACutFileHoldsAndSaysSo) {
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0 || !ToolAvailable("tiffcp") ||
      !ToolAvailable("/usr/bin/convert"))
    GTEST_SKIP() << "needs Pillow, ImageMagick and libtiff's tools";
  const auto dir = TestFolder("cut-kinds");
  int rc = 0;
  const std::string made = RunTool(
      "/usr/bin/python3 '" + (TestsDir() / "imaging/codecs/cut_pictures.py").string() + "' '" + dir.string() + "'", rc);
  ASSERT_EQ(rc, 0) << made;
  std::ifstream list(dir / "cases");
  int cases = 0;
  for (std::string name; list >> name;) {
    int32_t w = 0, h = 0, top = 0, bottom = 0;
    list >> w >> h >> top >> bottom;
    SCOPED_TRACE(name + " (" + std::to_string(top) + " rows whole at the top, " + std::to_string(bottom) +
                 " at the bottom)");
    ++cases;
    std::ifstream in(dir / (name + ".rgb"), std::ios::binary);
    const std::string ref((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(ref.size(), static_cast<size_t>(w) * h * 3);
    const TOpened o = OpenAsUser(dir / name);
    const TPxCodecNote note = PxCodecLastNote();
    if (!o.Read) {
      // PAM and PFM are kinds no reader here reads: that is their reason.
      const bool otherKind = name.ends_with(".pam") || name.ends_with(".pfm");
      EXPECT_TRUE(note.Truncated || note.Broken || (otherKind && note.Unsupported))
          << "refused without a true reason: " << o.Why;
      continue;
    }
    EXPECT_TRUE(note.Truncated || !note.Damage.empty()) << "shown without a word";
    ASSERT_EQ(o.Pixels.size(), static_cast<size_t>(w) * h);
    // JPEG decoders may round their transforms apart by a level or two.
    const int tolerance = name.find(".jpg") != std::string::npos ? 3 : 0;
    auto same = [&](int32_t y) {
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          const int ours = static_cast<int>((o.Pixels[static_cast<size_t>(y) * w + x] >> (16 - 8 * c)) & 0xFF);
          const int theirs = static_cast<uint8_t>(ref[(static_cast<size_t>(y) * w + x) * 3 + c]);
          if (std::abs(ours - theirs) > tolerance) return false;
        }
      return true;
    };
    // The rows held, short of the last few a decoder may keep back with a block or strip cut off.
    for (int32_t y = 0; y < top - 16; ++y) ASSERT_TRUE(same(y)) << "row " << y;
    for (int32_t y = h - 1; y > h - 1 - (bottom - 16); --y) ASSERT_TRUE(same(y)) << "row " << y;
    int32_t whole = 0;
    for (int32_t y = 0; y < h; ++y) whole += same(y);
    EXPECT_LT(whole, h) << "every row shown as the sound file has it";
  }
  EXPECT_GE(cases, 25);
}
