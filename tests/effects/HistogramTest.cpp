// The histogram analyser: counts against libvips' hist_find on photographs, and the derived
// values on pictures whose answers are known.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "BitmapEditorFixtures.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "VipsPictures.h"
#include "effects/bitmapeditor/BEHistogram.h"

using namespace befix;
namespace fs = std::filesystem;

namespace {

// One band of a vips histogram as its 256 counts.
std::vector<int64_t> VipsBand(const fs::path& hist, const fs::path& dir, int band) {
  int rc = 0;
  const fs::path csv = dir / ("band" + std::to_string(band) + ".csv");
  const std::string msg =
      RunTool("vips extract_band '" + hist.string() + "' '" + csv.string() + "' " + std::to_string(band), rc);
  // EXPECT and not ASSERT, because gtest's fatal checks return without a value and this function
  // has to return one.
  EXPECT_EQ(rc, 0) << msg;
  const std::vector<uint8_t> d = ReadFileBytes(csv);
  // Extraction skips any white space between the counts and stops at the end or at the first thing
  // that is no number, so a bad file gives a short list, which the caller's size check notices.
  std::istringstream in(std::string(d.begin(), d.end()));
  std::vector<int64_t> v;
  int64_t n = 0;
  while (in >> n) v.push_back(n);
  return v;
}

}  // namespace

TEST(HistogramVips, ChannelCountsEqualHistFind) {
  if (!ToolAvailable("vips")) GTEST_SKIP() << "vips (libvips-tools) not installed";
  // The process id keeps test processes running at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("zl_hist_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* name : {"pillow/pil_sample_rgb.jpg", "pillow/hopper.png"}) {
    SCOPED_TRACE(name);
    const fs::path photo = TestDataPath(name);
    if (!fs::exists(photo)) continue;
    int rc = 0;
    // Both sides count the same decoded PPM, so differences between JPEG or PNG decoders cannot
    // show up as histogram differences.
    std::string msg = RunTool("vips copy '" + photo.string() + "' '" + (dir / "in.ppm").string() + "'", rc);
    ASSERT_EQ(rc, 0) << msg;
    msg = RunTool("vips hist_find '" + (dir / "in.ppm").string() + "' '" + (dir / "h.v").string() + "'", rc);
    ASSERT_EQ(rc, 0) << msg;
    TBitmap pic;
    int32_t bands = 0;
    ASSERT_TRUE(ReadPNM(dir / "in.ppm", pic, bands));
    ASSERT_EQ(bands, 3);
    TbeHistogram h;
    // The weights are hundredths for B, G and R. With all of it on red, the gray counts (index 4)
    // must repeat the red ones (index 2), which the last loop checks.
    h.SetGrayConsts(0, 0, 100);
    h.GetHistogramfromBMP(&pic, Whole(pic));
    EXPECT_EQ(h.NumberofValues(), pic.Width() * pic.Height());
    // vips bands are R, G, B; ours B, G, R.
    for (int band = 0; band < 3; ++band) {
      const std::vector<int64_t> theirs = VipsBand(dir / "h.v", dir, band);
      // Checked before the loop, which indexes 256 entries.
      ASSERT_EQ(theirs.size(), 256u);
      // 2 - band reverses the order: vips band 0 (red) is compared with channel 2, and band 2
      // (blue) with channel 0.
      for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(h.Count(i, 2 - band), theirs[static_cast<size_t>(i)]) << "level " << i;
    }
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(h.Count(i, 4), h.Count(i, 2)) << "level " << i;
  }
  // The overload taking an error code does not throw, so a failed clean-up cannot fail the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(Histogram, UniformGrayAndClippedRectangle) {
  TBitmap b;
  Solid(b, pf24bit, 100, 100, {100});
  TbeHistogram h;
  h.GetHistogramAndDatafromBMP(&b, Whole(b), false, false);
  EXPECT_EQ(h.NumberofValues(), 10000);
  // 0, 1 and 2 are blue, green and red, 4 is gray; 3 is alpha and is checked separately below.
  for (int32_t c : {0, 1, 2, 4}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(h.Count(100, c), 10000);
    EXPECT_EQ(h.BGRAGrayAverage()[c], 100);
    EXPECT_FLOAT_EQ(h.BGRAGrayDensityM()[c], 1.0f);
    EXPECT_EQ(h.BGRAGrayMinEntry()[c], 100);
    EXPECT_EQ(h.BGRAGrayMaxEntry()[c], 100);
  }
  EXPECT_EQ(h.Count(100, 3), 0);  // no alpha counted
  EXPECT_EQ(h.Ssignificant_shadows_ratio(), 0.0f);
  EXPECT_FLOAT_EQ(h.AverageGrayDensityM(), 1.0f);

  // Beyond the bitmap: only the clipped pixels count.
  h.GetHistogramfromBMP(&b, Rect(90, 95, 200, 300));
  // Columns 90 to 99 and rows 95 to 99 remain. The 10000 pixels of the earlier call are gone: each
  // count starts afresh.
  EXPECT_EQ(h.NumberofValues(), 10 * 5);
  EXPECT_EQ(h.Count(100, 4), 50);

  // 8 bits: the byte is its gray; 32 bits: alpha not counted.
  TBitmap g;
  Solid(g, pf8bit, 3, 2, {77});
  h.GetHistogramfromBMP(&g, Whole(g));
  // An 8-bit pixel is counted in channel 0 and in gray, and not in channel 1.
  EXPECT_EQ(h.Count(77, 0), 6);
  EXPECT_EQ(h.Count(77, 4), 6);
  EXPECT_EQ(h.Count(77, 1), 0);
  TBitmap a;
  Solid(a, pf32bit, 2, 2, {10, 20, 30, 40});
  h.GetHistogramfromBMP(&a, Whole(a));
  // Four pixels in each of three channels make 12.
  EXPECT_EQ(h.Count(10, 0) + h.Count(20, 1) + h.Count(30, 2), 12);
  EXPECT_EQ(h.Count(40, 3), 0);
  // The default gray weights are 33, 58 and 9 hundredths for R, G and B, with integer division:
  // (990 + 1160 + 90) / 100 = 22.
  EXPECT_EQ(h.Count((30 * 33 + 20 * 58 + 10 * 9) / 100, 4), 4);
}

TEST(Histogram, NilOrUnsupportedBitmapLeavesEarlierResults) {
  TBitmap b;
  Pattern(b, pf24bit, 40, 30);
  TbeHistogram h;
  // A valid picture of 40 x 30 = 1200 pixels supplies the results that the refused calls below
  // must leave alone.
  h.GetHistogramAndDatafromBMP(&b, Whole(b), false, true);
  const auto data = h.Data();
  const auto mins = h.BGRAGrayMinEntry();
  const auto avg = h.BGRAGrayAverage();
  const float s = h.AverageGrayDensityS();
  TBitmap one;
  one.SetPixelFormat(pf1bit);
  one.SetSize(8, 8);
  TBitmap empty;
  empty.SetPixelFormat(pf24bit);
  // Three kinds of refusal: no bitmap, an unsupported pixel format, and a supported format without
  // any size.
  for (const TBitmap* bad : {static_cast<const TBitmap*>(nullptr), static_cast<const TBitmap*>(&one),
                             static_cast<const TBitmap*>(&empty)}) {
    h.GetHistogramAndDatafromBMP(bad, Rect(0, 0, 7, 7), false, true);
    h.GetHistogramfromBMP(bad, Rect(0, 0, 7, 7));
    EXPECT_EQ(h.Data(), data);
    EXPECT_EQ(h.BGRAGrayMinEntry(), mins);
    EXPECT_EQ(h.BGRAGrayAverage(), avg);
    EXPECT_EQ(h.AverageGrayDensityS(), s);
    EXPECT_EQ(h.NumberofValues(), 1200);
  }
}

TEST(Histogram, PictureScaleWidensTheIgnoredShare) {
  // 3000 x 2000: 20000 pixels at 0, 2500 at 1, 1000 at 2, the rest at 200. Scale 2.5 ignores
  // 0.375 % = 22500 pixels of each colour channel (stops at 2); scale 1 ignores 9000 (stops at 1).
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3000, 2000);
  int64_t k = 0;
  for (int32_t y = 0; y < 2000; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    // Row 7 is the last mixed one (pixels 21000 to 23999). From row 8 on whole rows are filled at
    // once, 3000 pixels of 3 bytes, and k has to be advanced by hand.
    if (k >= 23500) {
      std::memset(p, 200, 9000);
      k += 3000;
      continue;
    }
    for (int32_t x = 0; x < 3000; ++x, ++k) {
      const uint8_t v = k < 20000 ? 0 : k < 22500 ? 1 : k < 23500 ? 2 : 200;
      std::memset(p + x * 3, v, 3);
    }
  }
  TbeHistogram h;
  h.GetHistogramAndDatafromBMP(&b, Whole(b), false, true);
  for (int32_t c : {0, 1, 2}) EXPECT_EQ(h.BGRAGrayMinEntry()[c], 2) << c;
  // Gray: Round(6e6 * 2.5 * 0.002) = 30000 goes past level 2 to the next counted level.
  EXPECT_EQ(h.BGRAGrayMinEntry()[4], 199);
  // Same picture with the last argument false: the scale stays 1 and the ignored share is 0.15 %
  // of 6000000, or 9000 pixels.
  h.GetHistogramAndDatafromBMP(&b, Whole(b), false, false);
  for (int32_t c : {0, 1, 2}) EXPECT_EQ(h.BGRAGrayMinEntry()[c], 1) << c;
  // grayOnly leaves the colour channels' values as they were.
  h.SetBGRAGrayMinEntry({9, 9, 9, 9, 9});
  // Works from the counts kept by the last call, without a bitmap. The 9s are markers that none of
  // the results above produced, so a channel still holding 9 was not recomputed.
  h.AdjournHistogramData(true, 1.0f);
  EXPECT_EQ(h.BGRAGrayMinEntry()[0], 9);
  EXPECT_NE(h.BGRAGrayMinEntry()[4], 9);
}

TEST(Histogram, SharesAreNormalisedStepByStep) {
  // Each share is divided by the sum as it stands, with the shares already replaced: 0.5 / 1.5 =
  // 0.3333, then 0.5 / 1.3333 = 0.375, then 0.5 / 1.2083 = 0.4138. The results need not add up to
  // 1. Three zeros stay zero instead of dividing by zero.
  struct {
    float s, m, h, es, em, eh;
  } cases[] = {{0.2f, 0.6f, 0.2f, 0.2f, 0.6f, 0.2f}, {0.5f, 0.5f, 0.5f, 0.3333f, 0.375f, 0.4138f},
               {0, 0, 0, 0, 0, 0}};
  // A copy of each case, because NormaliseShares changes its arguments in place.
  for (auto c : cases) {
    TbeHistogram::NormaliseShares(c.s, c.m, c.h);
    EXPECT_NEAR(c.s, c.es, 1e-4);
    EXPECT_NEAR(c.m, c.em, 1e-4);
    EXPECT_NEAR(c.h, c.eh, 1e-4);
  }
}

TEST(Histogram, VariancesOfANeutralAndAColouredPicture) {
  TBitmap b;
  Solid(b, pf24bit, 4, 4, {60, 120, 180});
  TbeHistogram h;
  h.GetHistogramfromBMP(&b, Whole(b));
  // The 7 in the alpha slot is a marker: the call must leave that entry as it finds it.
  TbeBGRAGraysinglearray v{0, 0, 0, 7, 0};
  TbeBGRAGrayint64array s{}, m{}, hi{};
  h.GetHistogramvariances(v, s, m, hi);
  // The levels 60, 120 and 180 relative to their mean of 120 give 0.5, 1 and 1.5.
  EXPECT_FLOAT_EQ(v[0], 0.5f);
  EXPECT_FLOAT_EQ(v[1], 1.0f);
  EXPECT_FLOAT_EQ(v[2], 1.5f);
  EXPECT_EQ(v[3], 7.0f);
  EXPECT_EQ(v[4], 1.0f);
  // These arrays hold level times pixel count, split by tone: 60 falls in the shadows, 120 and 180
  // in the middle tones, and so the highlights of red are empty.
  EXPECT_EQ(s[0], 60 * 16);
  EXPECT_EQ(m[1], 120 * 16);
  EXPECT_EQ(hi[2], 0);
  EXPECT_EQ(m[2], 180 * 16);
}
