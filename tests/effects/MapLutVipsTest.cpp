// The table appliers against libvips' maplut with the same tables, on a photograph of the public
// test images.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <cstdlib>

#include "BitmapEditorFixtures.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "VipsPictures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using namespace befix;
namespace fs = std::filesystem;

namespace {

// A 256 x 1 table picture: one band, or three bands red, green, blue.
void WriteLut(const fs::path& p, const std::vector<const TbeLUT*>& bands) {
  // The header names the format by the number of bands: colour for three, gray otherwise. Callers
  // pass one or three tables.
  std::string out = (bands.size() == 3 ? "P6\n" : "P5\n") + std::string("256 1\n255\n");
  // The bands are interleaved, so each entry writes its byte from every table before the next
  // entry follows.
  for (size_t i = 0; i < 256; ++i)
    for (const TbeLUT* t : bands) out += static_cast<char>((*t)[i]);
  WriteFileBytes(p, out);
}

class MapLutVips : public ::testing::Test {
protected:
  void SetUp() override {
    if (!ToolAvailable("vips")) GTEST_SKIP() << "vips (libvips-tools) not installed";
    const fs::path photo = TestDataPath("pillow/pil_sample_rgb.jpg");
    if (!fs::exists(photo)) GTEST_SKIP() << "test images not present";
    dir = fs::temp_directory_path() / ("zl_maplut_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int rc = 0;
    const std::string msg = RunTool("vips copy '" + photo.string() + "' '" + (dir / "in.ppm").string() + "'", rc);
    ASSERT_EQ(rc, 0) << msg;
    int32_t bands = 0;
    ASSERT_TRUE(ReadPNM(dir / "in.ppm", picture, bands));
    // The tests compare whole pictures with three bytes per pixel, so a gray picture would not do.
    ASSERT_EQ(bands, 3);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // Runs maplut on the same input file that picture was read from and compares every byte with
  // ours. The files are overwritten on each call. The luts must be in the file's band order, red
  // first when there are three.
  void ExpectSameAsVips(const TBitmap& ours, const std::vector<const TbeLUT*>& luts) {
    WriteLut(dir / "lut.pnm", luts);
    int rc = 0;
    const std::string msg = RunTool("vips maplut '" + (dir / "in.ppm").string() + "' '" + (dir / "out.ppm").string() +
                                        "' '" + (dir / "lut.pnm").string() + "'",
                                    rc);
    ASSERT_EQ(rc, 0) << msg;
    TBitmap theirs;
    int32_t bands = 0;
    ASSERT_TRUE(ReadPNM(dir / "out.ppm", theirs, bands));
    ASSERT_EQ(theirs.Width(), ours.Width());
    ASSERT_EQ(theirs.Height(), ours.Height());
    EXPECT_EQ(Bytes(theirs), Bytes(ours));
  }
  fs::path dir;
  TBitmap picture;
};

}  // namespace

TEST_F(MapLutVips, OneTableOnEveryChannel) {
  Tbitmapeditor ed;
  TbeLUT t;
  ed.GetLUTfromCurvePoints(t, {{0, 10}, {70, 40}, {180, 220}, {255, 240}});
  TBitmap ours;
  ours.Assign(picture);
  // Although named for gray, this method applies the one table to each channel of the colour
  // picture, as maplut does with a one-band table.
  ed._ApplyLUT1x1toGray(t, &ours, Whole(ours));
  ExpectSameAsVips(ours, {&t});
}

TEST_F(MapLutVips, OneTablePerChannel) {
  Tbitmapeditor ed;
  TbeLUTarray t;
  // The tables follow the bitmap's byte order: 0 is blue, 1 green, 2 red. Three different tables
  // are used so that a swapped channel shows.
  ed.GetGammaLUT(t[0], 1, 1.8f);
  ed.GetContrastLUT(t[1], 40, 110);
  ed.GetBrightnessLUT(t[2], 50, bmMidlights);
  // The picture has no fourth byte, but the array has a fourth table, which is filled so that it
  // holds defined values.
  ed.GenerateNoChangeLUT(t[3]);
  TBitmap ours;
  ours.Assign(picture);
  ed._ApplyLUTs1x1toBGRGray(t, &ours, Whole(ours), false, false);
  // Listed in reverse because vips expects red first.
  ExpectSameAsVips(ours, {&t[2], &t[1], &t[0]});
}
