// Pages added to, replaced in and removed from TIFF files and streams, and frames of GIF files,
// checked with libtiff's and gifsicle's own readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "JpegPngTestUtil.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxFormatEntries.h"

using namespace jptest;

namespace {
class MultiPage : public ::testing::Test {
protected:
  void SetUp() override { PxIOModuleStartup(); }
  void TearDown() override { PxIOModuleShutdown(); }
};

// A picture of one flat colour (red, green, blue).
std::unique_ptr<TPixoIO> Flat(int32_t W, int32_t H, uint8_t r, uint8_t g, uint8_t b) {
  auto io = std::make_unique<TPixoIO>();
  io->PxBitmap()->Allocate(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) io->PxBitmap()->SetPixels_px24RGB(x, y, TRGB{b, g, r});
  return io;
}

std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int CountMatches(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The red of the first pixel of every page, as PIL decodes them.
std::vector<int> PageReds(const std::string& file) {
  int rc;
  const std::string out = RunTool(
      "/usr/bin/python3 -c \"from PIL import Image, ImageSequence\n"
      "for p in ImageSequence.Iterator(Image.open('" + file + "')): print(p.convert('RGB').getpixel((0, 0))[0])\"",
      rc);
  std::vector<int> reds;
  std::istringstream in(out);
  for (int v; in >> v;) reds.push_back(v);
  return reds;
}
}  // namespace

TEST_F(MultiPage, TiffPagesInsertReplaceDelete) {
  if (!ToolAvailable("tiffinfo") || std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tiffinfo or PIL not installed";
  TScratch tmp("multipage");
  const std::string f = tmp("pages.tif");
  auto red = Flat(8, 6, 200, 0, 0), green = Flat(5, 4, 0, 200, 0), blue = Flat(7, 3, 0, 0, 200);
  SaveToFileTIFF(*red, f);
  ASSERT_FALSE(red->Aborting());
  green->Params()->SetTIFF_ImageIndex(1);
  EXPECT_EQ(InsertToFileTIFF(*green, f), 2);
  blue->Params()->SetTIFF_ImageIndex(1);  // between the two
  EXPECT_EQ(InsertToFileTIFF(*blue, f), 3);
  int rc;
  EXPECT_EQ(CountMatches(RunTool("tiffinfo " + f, rc), "TIFF Directory at offset"), 3);
  EXPECT_EQ(PageReds(f), (std::vector<int>{200, 0, 0}));

  // Replace the middle page with a grey one; delete the first.
  auto grey = Flat(4, 4, 90, 90, 90);
  grey->Params()->SetTIFF_ImageIndex(1);
  EXPECT_EQ(ReplaceFileTIFF(*grey, f), 3);
  EXPECT_EQ(PageReds(f), (std::vector<int>{200, 90, 0}));
  EXPECT_EQ(DeleteTIFFPageOfFile(f, 0), 2);
  EXPECT_EQ(CountMatches(RunTool("tiffinfo " + f, rc), "TIFF Directory at offset"), 2);
  EXPECT_EQ(PageReds(f), (std::vector<int>{90, 0}));

  // The only page of a file replaced; a page beyond the last is not there to replace.
  const std::string one = tmp("one.tif");
  SaveToFileTIFF(*red, one);
  grey->Params()->SetTIFF_ImageIndex(0);
  EXPECT_EQ(ReplaceFileTIFF(*grey, one), 1);
  EXPECT_EQ(PageReds(one), (std::vector<int>{90}));
  grey->Params()->SetTIFF_ImageIndex(5);
  EXPECT_EQ(ReplaceFileTIFF(*grey, one), 0);
  EXPECT_TRUE(grey->Aborting());

  // Not a TIFF: refused, the file untouched.
  const std::string notTiff = tmp("not.tif");
  std::ofstream(notTiff) << "just text";
  grey->Params()->SetTIFF_ImageIndex(0);
  EXPECT_EQ(InsertToFileTIFF(*grey, notTiff), 0);
  EXPECT_TRUE(grey->Aborting());
  EXPECT_EQ(std::filesystem::file_size(notTiff), 9u);
  EXPECT_EQ(DeleteTIFFPageOfFile(notTiff, 0), 0);

  // Streams: inserting rewinds to the start of the TIFF.
  TMemoryStream m;
  SaveToStreamTIFF(*red, m);
  green->Params()->SetTIFF_ImageIndex(1);
  EXPECT_EQ(InsertToStreamTIFF(*green, m), 2);
  blue->Params()->SetTIFF_ImageIndex(0);
  m.SetPosition(0);
  EXPECT_EQ(ReplaceStreamTIFF(*blue, m), 2);
}

TEST_F(MultiPage, GifFramesInsertReplaceDelete) {
  if (!ToolAvailable("gifsicle")) GTEST_SKIP() << "gifsicle not installed";
  TScratch tmp("multiframe");
  const std::string f = tmp("frames.gif");
  auto red = Flat(8, 6, 255, 0, 0), green = Flat(12, 4, 0, 255, 0), blue = Flat(5, 5, 0, 0, 255);
  SaveToFileGIF(*red, f);
  ASSERT_FALSE(red->Aborting());
  EXPECT_EQ(InsertToFileGIF(*green, f), 2);
  EXPECT_EQ(InsertToFileGIF(*blue, f), 3);
  int rc;
  std::string info = RunTool("gifsicle --info " + f, rc);
  EXPECT_EQ(CountMatches(info, "+ image #"), 3);
  EXPECT_NE(info.find("logical screen 12x6"), std::string::npos) << info;  // widened for the green frame
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;

  // Frame 1 (green, 12 x 4) replaced by blue; then frame 0 removed.
  blue->Params()->SetGIF_ImageIndex(1);
  EXPECT_EQ(ReplaceFileGIF(*blue, f), 3);
  info = RunTool("gifsicle --info " + f, rc);
  EXPECT_EQ(CountMatches(info, "+ image #"), 3);
  EXPECT_EQ(info.find("12x4"), std::string::npos) << info;
  EXPECT_EQ(DeleteGIFFrame(f, 0), 2);
  EXPECT_EQ(CountMatches(RunTool("gifsicle --info " + f, rc), "+ image #"), 2);
  EXPECT_FALSE(std::filesystem::exists(f + ".replacing"));

  // A frame that is not there is not replaced, and a file that is not a GIF stays as it was.
  blue->Params()->SetGIF_ImageIndex(9);
  EXPECT_EQ(ReplaceFileGIF(*blue, f), 0);
  EXPECT_TRUE(blue->Aborting());
  const std::string notGif = tmp("not.gif");
  std::ofstream(notGif) << "just text";
  EXPECT_EQ(InsertToFileGIF(*blue, notGif), 0);
  EXPECT_EQ(std::filesystem::file_size(notGif), 9u);
}

TEST_F(MultiPage, DcxPagesInsertedAndReplacedReadBackByPil) {
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "PIL not installed";
  TScratch tmp("multipage-dcx");
  const std::string f = tmp("pages.dcx");
  auto red = Flat(8, 6, 200, 0, 0), green = Flat(5, 4, 0, 200, 0), blue = Flat(7, 3, 0, 0, 200);
  // A page number carried over from another file still writes the page.
  red->Params()->SetDCX_ImageIndex(1);
  SaveToFileDCX(*red, f);
  ASSERT_FALSE(red->Aborting());
  EXPECT_EQ(PageReds(f), (std::vector<int>{200}));
  green->Params()->SetDCX_ImageIndex(1);
  EXPECT_EQ(InsertToFileDCX(*green, f), 2);
  blue->Params()->SetDCX_ImageIndex(7);  // past the pages: appended
  EXPECT_EQ(InsertToFileDCX(*blue, f), 3);
  EXPECT_EQ(PageReds(f), (std::vector<int>{200, 0, 0}));
  // Page 2 replaced: the others keep their place and pixels.
  auto grey = Flat(4, 4, 100, 100, 100);
  grey->Params()->SetDCX_ImageIndex(1);
  EXPECT_EQ(ReplaceFileDCX(*grey, f), 3);
  EXPECT_FALSE(grey->Aborting());
  EXPECT_EQ(PageReds(f), (std::vector<int>{200, 100, 0}));
  // No such page, or not a DCX: nothing changes.
  const std::string before = ReadAll(f);
  grey->Params()->SetDCX_ImageIndex(3);
  EXPECT_EQ(ReplaceFileDCX(*grey, f), 0);
  EXPECT_TRUE(grey->Aborting());
  EXPECT_EQ(ReadAll(f), before);
  const std::string notDcx = tmp("x.dcx");
  { std::ofstream(notDcx) << "not a dcx"; }
  grey->Params()->SetDCX_ImageIndex(0);
  EXPECT_EQ(InsertToFileDCX(*grey, notDcx), 0);
  EXPECT_EQ(ReadAll(notDcx), "not a dcx");
}
