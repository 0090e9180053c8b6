/*
 * Checks the watermark from the shadow offset through font fitting, placement and blending to the
 * expansion of line templates for each picture. The pictures are evenly grey, so a darker value
 * can only come from the drawn text. Where a result depends on the metrics of the installed font,
 * the tests compare by direction or bounds; exact numbers are kept for values that follow from the
 * settings alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "editor/tools/watermark.h"

namespace {

// Resets the bitmap in place and returns it, so a TWatermark that already points to it sees the
// new size and level without being given the picture again. Rows are filled one by one through
// ScanLine, W x 3 bytes each, because a row may be followed by padding.
TBitmap& Grey(TBitmap& b, int32_t W, int32_t H, uint8_t Level = 128) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) std::fill_n(static_cast<uint8_t*>(b.ScanLine(y)), W * 3, Level);
  return b;
}

// The smallest channel value of a 24-bit picture, row padding left out.
uint8_t Darkest(const TBitmap& b) {
  uint8_t m = 255;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
    m = std::min(m, *std::min_element(p, p + b.Width() * 3));
  }
  return m;
}

}  // namespace

TEST(Watermark, ShadowOffsetsByMode) {
  // dx follows the letter's width and dy its height; the side named by the mode sets the sign, and
  // an axis it does not name stays 0.
  struct Case {
    TWatermarkShadowMode Mode;
    int32_t dx, dy;
  } cases[] = {{wsnone, 0, 0},      {wstopleft, -2, -3}, {wsleft, -2, 0},  {wsbottomleft, -2, 3}, {wsbottom, 0, 3},
               {wsbottomright, 2, 3}, {wsright, 2, 0},     {wstopright, 2, -3}, {wstop, 0, -3}};
  for (const Case& c : cases) {
    int32_t dx, dy;
    // A letter "A" of 10 x 20 at 15 %: 1.5 rounds to 2, 3.0 stays 3.
    Watermark_ShadowOffset(c.Mode, 10, 20, 15, dx, dy);
    EXPECT_EQ(dx, c.dx) << c.Mode;
    EXPECT_EQ(dy, c.dy) << c.Mode;
  }
}

TEST(Watermark, FittingAndPlacement) {
  TBitmap pic;
  TWatermark w;
  w.SetWatermarkLines({"Hello"});
  w.fbitmap = &Grey(pic, 800, 600);
  w.Dowatermark();
  EXPECT_EQ(w.ActualFontSize(), 8);  // fits at its own size
  EXPECT_EQ(w.WatermarkFont().Size(), 8);

  Grey(pic, 1600, 1200);
  w.SetAutoscale(true);
  w.Dowatermark();
  EXPECT_EQ(w.ActualFontSize(), 16);  // (1600 + 1200) x 8 / (800 + 600)
  // The scaled size is kept apart from the font's own, so a later run starts from 8 again and not
  // from 16.
  EXPECT_EQ(w.WatermarkFont().Size(), 8);
  w.SetAutoscale(false);

  Grey(pic, 60, 40);
  w.SetWatermarkLines({"A line far too long for a picture this small"});
  w.Dowatermark();
  EXPECT_LT(w.ActualFontSize(), 8);
  EXPECT_GE(w.ActualFontSize(), 0);

  // No alignment: the absolute point, whatever the margins and the shadow.
  Grey(pic, 400, 300);
  w.SetWatermarkLines({"Mark"});
  w.SetAbsolutex(17);
  w.SetAbsolutey(23);
  w.SetXMargin(50);
  w.SetShadowmode(wsbottomright);
  w.Dowatermark();
  EXPECT_EQ(w.CalcAbsoluteX(), 17);
  EXPECT_EQ(w.CalcAbsoluteY(), 23);

  // Pixel margins win over percents; the shadow keeps its room at the edges.
  w.SetAlignedto(waTopLeft);
  w.SetShadowmode(wsnone);
  // 20 % of 400 would be 80, but the pixel margin 10 wins. A pixel margin of 0 counts as not set,
  // so the vertical one is 10 % of 300 = 30.
  w.SetXMargin(10);
  w.SetXMarginPercent(20);
  w.SetYMargin(0);
  w.SetYMarginPercent(10);
  w.Dowatermark();
  EXPECT_EQ(w.CalcAbsoluteX(), 10);
  EXPECT_EQ(w.CalcAbsoluteY(), 30);
  w.SetShadowmode(wsbottomright);
  w.SetShadowPercent(50);
  w.Dowatermark();
  EXPECT_GT(w.CalcAbsoluteX(), 10);
  EXPECT_GT(w.CalcAbsoluteY(), 30);
  w.SetAlignedto(waBottomRight);
  w.Dowatermark();
  EXPECT_LT(w.CalcAbsoluteX(), 400 - 10);
  EXPECT_LT(w.CalcAbsoluteY(), 300 - 30);

  // Nothing without a picture or lines.
  TWatermark none;
  // First no picture, then a picture without lines: both calls must return early and leave the
  // size at its initial 8.
  none.Dowatermark();
  none.fbitmap = &pic;
  none.Dowatermark(0, 0, 1, 1);
  EXPECT_EQ(none.ActualFontSize(), 8);
}

TEST(Watermark, PassesDeepenTheLookAndTransparenceHolds) {
  // Each call draws on a fresh picture of level 200, so runs do not add up. With black letters the
  // darkest channel measures how strongly the text was blended in.
  auto run = [](uint32_t Passes, uint32_t Transparence) {
    TBitmap pic;
    Grey(pic, 200, 80, 200);
    TWatermark w;
    w.fbitmap = &pic;
    w.SetWatermarkLines({"WWW"});
    w.WatermarkFont().SetColor(clBlack);
    w.WatermarkFont().SetSize(30);
    w.SetBlendMode(wbcolor);
    w.SetAlignedto(waCenter);
    w.SetTransparence(Transparence);
    w.SetNumberofPasses(Passes);
    w.Dowatermark();
    return Darkest(pic);
  };
  const uint8_t one = run(1, 50), two = run(2, 50);
  EXPECT_LT(one, 200);
  EXPECT_LT(two, one);
  EXPECT_EQ(run(1, 100), 200);  // fully transparent: unchanged
  EXPECT_LT(run(1, 0), 20);     // opaque black letters
}

TEST(Watermark, LinesAreExpandedPerPictureAndTheTemplateKept) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "zl-wm";
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "first.png").string(), b = (dir / "second.png").string();
  // The contents are no images: name and date must still be found, while the EXIF summary stays
  // empty.
  WriteFileBytes(a, std::string("x"));
  WriteFileBytes(b, std::string("y"));
  const std::vector<std::string> tmpl{"<<FileName>>", "<<filedate>>", "by me <<FileName>>", "<<ExifSummary>>"};
  const TWatermarkFileFacts fa = Watermark_FileFacts(a);
  EXPECT_EQ(fa.FileName, "first.png");
  EXPECT_FALSE(fa.FileDate.empty());
  EXPECT_EQ(fa.ExifSummary, "");
  const std::vector<std::string> lines = Watermark_ExpandLines(tmpl, fa);
  // A placeholder is replaced only when it is the whole line, so the one after "by me" stays as
  // text. The empty summary keeps its line, and the count stays at four.
  EXPECT_EQ(lines, (std::vector<std::string>{"first.png", fa.FileDate, "by me <<FileName>>", ""}));

  TWatermark w;
  w.SetWatermarkLines({"own"});
  TBitmap pic;
  Grey(pic, 100, 50);
  Watermark_ApplyToPicture(w, pic, tmpl, a);
  // The template serves for this one picture: afterwards the watermark has its own lines back and
  // no longer points to pic.
  EXPECT_EQ(w.WatermarkLines(), std::vector<std::string>{"own"});
  EXPECT_EQ(w.fbitmap, nullptr);
  EXPECT_EQ(Watermark_ExpandLines(tmpl, Watermark_FileFacts(b))[0], "second.png");
  std::filesystem::remove_all(dir);
}

// The EXIF summary of a camera JPEG, its fields checked against exiftool.
TEST(Watermark, ExifSummaryOfACameraPicture) {
  const std::string file = TestDataPath("pillow/flower.jpg").string();
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "test images missing";
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool is missing (Debian package libimage-exiftool-perl)";
  const TWatermarkFileFacts f = Watermark_FileFacts(file);
  for (const char* tag : {"ModifyDate", "Make", "Model"}) {
    int rc = 0;
    // Three -s options make exiftool print the bare value without a tag name.
    std::string v = RunTool("exiftool -s -s -s -" + std::string(tag) + " '" + file + "'", rc);
    ASSERT_EQ(rc, 0) << v;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    // An empty string is found in every text, so without this check the search below would prove
    // nothing.
    ASSERT_FALSE(v.empty()) << tag;
    EXPECT_NE(f.ExifSummary.find(v), std::string::npos) << tag << " in " << f.ExifSummary;
  }
  EXPECT_NE(f.ExifSummary.find(" FNumber: 4.9 0.002"), std::string::npos) << f.ExifSummary;
}
