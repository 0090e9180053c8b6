// Files that end early and valid files of a variant no reader here handles: a header with no
// picture data behind it is refused as truncated (never a blank picture of the header's size), a
// file cut inside its pixels loads what it holds and says it was cut, and a refused variant says
// why, so the program can tell the user which of these it met.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CodecTestSupport.h"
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
  EXPECT_NE(PxCodecLastNote().Why.find("4-bit"), std::string::npos) << PxCodecLastNote().Why;
  fs::remove(f);
}
