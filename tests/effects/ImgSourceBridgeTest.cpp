// The filter bridge: how it describes bitmaps, its parameter conversions and errors, the
// properties every filter of the library stand-in must keep, and the Gaussian and the median
// against libvips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "BitmapEditorFixtures.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "VipsPictures.h"
#include "effects/filters/ImgSource_Wrapper.h"

using namespace befix;
namespace fs = std::filesystem;

namespace {

// A descriptor named Name with the parameters given as (name, value, type).
struct Param {
  const char* Name;
  TZL_ProcFilter_Value Value;
  // The type goes to AddParam separately from the value, so a row may pair an integer value with
  // pt_double, as the adaptive unsharp mask does for Threshold and Mode.
  TZL_ProcFilter_Param_Type Type;
};
// Sets the name and adds the parameters in the order given. The channel flags keep their defaults,
// so a test that wants alpha or leaves a channel out changes f.Channels_Flags itself.
void Describe(TZL_ProcFilter& f, const std::string& Name, const std::vector<Param>& params) {
  f.Name = Name;
  for (const Param& p : params) f.Params().AddParam(p.Name, p.Value, p.Type);
}

using TBridgeOp = void (TImgSource::*)(TZL_ProcFilter*, TBitmap*, TBitmap*) const;

// One row of the property test. Op is a pointer to a const method of the bridge, called as
// (bridge.*Op)(&f, &in, &out); the three flags choose which properties are checked for it.
struct FilterCase {
  const char* Label;
  TBridgeOp Op;
  std::vector<Param> Params;
  bool Smoothing;  // a constant picture stays constant
  bool Blur;       // keeps the mean within one level
  bool Symmetric;  // a picture symmetric left to right stays so
};

// The centre (20, 10) given to the zoom and radial blurs is the middle pixel of the 41 x 21
// pictures used with this table. The zoom blur can keep the left-right symmetry only about column
// 20, so a new picture size needs new centres here.
const FilterCase kFilters[] = {
    {"gaussian", &TImgSource::Process_GBlur, {{"Sigma", 2.5, pt_double}}, true, true, true},
    {"median", &TImgSource::Process_MedianFilter, {{"FilterSize", ZL_FilterValue(5), pt_Cardinal}, {"FilterAmt", 1.0, pt_double}}, true, false, true},
    {"bilateral", &TImgSource::Process_BilateralFilter,
     {{"FilterSize", ZL_FilterValue(7), pt_Cardinal}, {"FilterType", ZL_FilterValue(0), pt_Cardinal}, {"Sigma", 30.0, pt_double}},
     true, false, true},
    {"oil paint", &TImgSource::Process_OilPAint,
     {{"BrushSize", ZL_FilterValue(3), pt_Cardinal}, {"MaxDensity", ZL_FilterValue(12), pt_Cardinal}}, true, false, false},
    {"motion blur", &TImgSource::Process_MotionBlur, {{"Angle", 0.0, pt_double}, {"Sigma", 3.0, pt_double}}, true, true, true},
    {"zoom blur", &TImgSource::Process_ZoomBlur,
     {{"Amount", 0.5, pt_double}, {"Center_X", ZL_FilterValue(20), pt_Int}, {"Center_Y", ZL_FilterValue(10), pt_Int}}, true, false, true},
    {"radial blur", &TImgSource::Process_RadialBlur,
     {{"Quality", 0.5, pt_double}, {"Angle", 0.3, pt_double}, {"Center_X", ZL_FilterValue(20), pt_Int}, {"Center_Y", ZL_FilterValue(10), pt_Int}},
     true, false, false},
    {"dust and scratches", &TImgSource::Process_Dust_Scratches,
     {{"FilterSize", ZL_FilterValue(3), pt_Cardinal}, {"Threshold", ZL_FilterValue(10), pt_Cardinal}, {"Amount", 1.0, pt_double}},
     true, false, true},
    {"watercolour", &TImgSource::Process_Watercolor, {{"Blur_Amount", 2.0, pt_double}}, true, false, false},
    {"adaptive unsharp mask", &TImgSource::Process_AdaptiveUSM,
     {{"Threshold", ZL_FilterValue(2), pt_double}, {"Amount", 1.0, pt_double}, {"Mode", ZL_FilterValue(0), pt_double}}, true, false, true},
};

// 41 x 21, the same left to right: x and 40 - x hold the same pixel.
void SymmetricPicture(TBitmap& b, TPixelFormat f) {
  // Pattern sets format and size, so the bytes per pixel are read after it. The right part is then
  // overwritten from the left: column 21 takes column 19, column 40 takes column 0, and column 20
  // is its own mirror.
  Pattern(b, f, 41, 21);
  const int32_t bpp = b.BitsPerPixel() / 8;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 21; x < 41; ++x)
      for (int32_t c = 0; c < bpp; ++c) Px(b, x, y)[c] = Px(b, 40 - x, y)[c];
}

// Averages the bytes of all channels together, so a shift in one channel can be offset by another.
// The bitmap must not be empty, or the division is by zero.
double Mean(const TBitmap& b) {
  double s = 0;
  const auto v = Bytes(b);
  for (uint8_t x : v) s += x;
  return s / static_cast<double>(v.size());
}

}  // namespace

TEST(ImgSourceBridge, DescribesBitmapsWithMaskAndStride) {
  TZL_ProcFilter f;
  // A copy, so f keeps the default channels for the later cases, which expect mask 7 on a 24-bit
  // picture.
  TZL_ProcFilter_Channels_Flags_Set withAlpha = f.Channels_Flags;
  withAlpha.Include(ch_Alpha);
  struct Case {
    TPixelFormat Format;
    int32_t W, H;
    TZL_ProcFilter_Channels_Flags_Set Channels;
    // Passed as the last argument of GetBitmapInfo; when true the mask is 0 whatever the channel
    // set holds.
    bool Without;
    int32_t Bytes, Stride;
    uint32_t Mask;
  };
  // Strides are rows padded to four bytes: 5 x 3 = 15 gives 16, and 5 x 1 gives 8. The single row
  // of 7 pixels has no next row to measure, hence the unpadded 21. The mask drops channels the
  // format lacks, so the set with alpha gives 15 on 32 bits but 7 on 24 and 1 on 8.
  const Case cases[] = {
      {pf32bit, 5, 3, withAlpha, false, 4, 20, 15},
      {pf24bit, 5, 3, withAlpha, false, 3, 16, 7},
      {pf8bit, 5, 3, withAlpha, false, 1, 8, 1},
      {pf24bit, 1, 10, f.Channels_Flags, false, 3, 4, 7},  // the real row distance, not 3
      {pf24bit, 7, 1, f.Channels_Flags, false, 3, 21, 7},  // one row: width x bytes
      {pf24bit, 5, 3, TZL_ProcFilter_Channels_Flags_Set{ch_Red}, false, 3, 16, 1},
      {pf32bit, 5, 3, withAlpha, true, 4, 20, 0},
  };
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.Format);
    b.SetSize(c.W, c.H);
    TImgSource_BitmapInfo info;
    TImgSource::GetBitmapInfo(b, c.Channels, info, c.Without);
    EXPECT_EQ(info.Width, c.W);
    EXPECT_EQ(info.Height, c.H);
    EXPECT_EQ(info.BytesPerPixel, c.Bytes);
    EXPECT_EQ(info.BytesPerPixel2, c.Bytes);
    EXPECT_EQ(info.InStride, c.Stride) << c.W << "x" << c.H;
    EXPECT_EQ(info.OutStride, c.Stride);
    EXPECT_EQ(info.ChannelMask, c.Mask);
  }
  // Two bytes per pixel is a layout the bridge refuses with an exception instead of describing it.
  TBitmap odd;
  odd.SetPixelFormat(pf16bit);
  odd.SetSize(4, 4);
  TImgSource_BitmapInfo info;
  EXPECT_THROW(TImgSource::GetBitmapInfo(odd, f.Channels_Flags, info, false), EAssertionFailed);
}

TEST(ImgSourceBridge, ChannelsOutsideTheMaskKeepTheirBytes) {
  TImgSource bridge(false);
  // The fourth byte is outside the default channel set, so the first pass expects it untouched and
  // the second, with alpha included, expects it blurred. Green is left out in both.
  for (bool alpha : {false, true}) {
    TZL_ProcFilter f;
    Describe(f, "ImgSrc_GBlur", {{"Sigma", 2.0, pt_double}});
    f.Channels_Flags.Exclude(ch_Green);
    if (alpha) f.Channels_Flags.Include(ch_Alpha);
    TBitmap in, out;
    Pattern(in, pf32bit, 12, 9);
    bridge.Process_GBlur(&f, &in, &out);
    ASSERT_EQ(out.Width(), 12);
    // Counts of changed bytes by position in the pixel: blue, green, red, alpha. Requiring changes
    // in blue and red shows that the filter really ran, so that an unchanged green means
    // something.
    int32_t changed[4] = {0, 0, 0, 0};
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 12; ++x)
        for (int32_t c = 0; c < 4; ++c) changed[c] += Px(in, x, y)[c] != Px(out, x, y)[c];
    EXPECT_GT(changed[0], 0);
    EXPECT_EQ(changed[1], 0);  // green
    EXPECT_GT(changed[2], 0);
    EXPECT_EQ(changed[3] > 0, alpha);
  }
}

TEST(ImgSourceBridge, ConversionsAndErrorsOfTheParameters) {
  TImgSource bridge(false);
  TBitmap in;
  Pattern(in, pf24bit, 16, 12);
  // Half-tone: a dot size of 0 is 1; contrast mask: a sigma below 1 is 1.
  auto run = [&](const std::vector<Param>& params, const std::string& name, TBridgeOp op) {
    // Descriptor and output are new for each run, so no parameter or pixel of one run can reach
    // the next. The bytes are returned as a copy and outlive the bitmap.
    TZL_ProcFilter f;
    Describe(f, name, params);
    TBitmap out;
    (bridge.*op)(&f, &in, &out);
    return Bytes(out);
  };
  // Comparing two runs shows the replacement of the value without needing to know what the filter
  // draws: 0 must give the very bytes that 1 gives.
  EXPECT_EQ(run({{"MaxDotSize", ZL_FilterValue(0), pt_Cardinal}, {"SmoothDots", true, pt_boolean}}, "ImgSrc_HalfTone",
                &TImgSource::Process_HalfTone),
            run({{"MaxDotSize", ZL_FilterValue(1), pt_Cardinal}, {"SmoothDots", true, pt_boolean}}, "ImgSrc_HalfTone",
                &TImgSource::Process_HalfTone));
  EXPECT_EQ(run({{"BlendMode", ZL_FilterValue(0), pt_Cardinal}, {"Sigma", 0.5, pt_double}}, "ImgSrc_ContrastMask",
                &TImgSource::Process_ContrastMAsk),
            run({{"BlendMode", ZL_FilterValue(0), pt_Cardinal}, {"Sigma", 1.0, pt_double}}, "ImgSrc_ContrastMask",
                &TImgSource::Process_ContrastMAsk));
  // A missing parameter and a picture Canny cannot take raise before any pixel changes.
  TBitmap out;
  // The output is filled beforehand with a picture of its own, so that any write made before the
  // exception would show in the final comparison.
  Pattern(out, pf24bit, 16, 12, 99);
  const auto before = Bytes(out);
  TZL_ProcFilter noSigma;
  // Parameter names are matched by case, so "sigma" does not count as "Sigma" and the lookup fails
  // as for an absent parameter.
  Describe(noSigma, "ImgSrc_GBlur", {{"sigma", 2.0, pt_double}});
  EXPECT_THROW(bridge.Process_GBlur(&noSigma, &in, &out), EAssertionFailed);
  TZL_ProcFilter canny;
  // The parameters are complete here; what Canny rejects is the 24-bit input, since it works on
  // 8-bit pictures.
  Describe(canny, "ImgSrc_Canny_Edges", {{"Sigma", 1.0, pt_double}, {"Low", 0.1, pt_double}, {"High", 0.3, pt_double}});
  EXPECT_THROW(bridge.Process_Canny_Edges_Detect(&canny, &in, &out), EAssertionFailed);
  EXPECT_EQ(Bytes(out), before);
}

TEST(ImgSourceBridge, FilterPropertiesOnEveryFormat) {
  TImgSource bridge(true);
  for (const FilterCase& fc : kFilters)
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
      SCOPED_TRACE(std::string(fc.Label) + " " + std::to_string(pf));
      TZL_ProcFilter f;
      Describe(f, fc.Label, fc.Params);
      if (fc.Smoothing) {
        TBitmap flat, out;
        // The channel values differ from one another, so a filter that mixed up channels would
        // change even this flat picture. The comparison is exact: weights that do not sum to one,
        // or a rounding that loses a level, would show.
        Solid(flat, pf, 41, 21, {90, 140, 200, 7});
        (bridge.*fc.Op)(&f, &flat, &out);
        EXPECT_EQ(Bytes(out), Bytes(flat));
      }
      TBitmap sym, out;
      SymmetricPicture(sym, pf);
      (bridge.*fc.Op)(&f, &sym, &out);
      // Fatal checks, because the loops below address the output by the input's dimensions and
      // layout.
      ASSERT_EQ(out.Width(), sym.Width());
      ASSERT_EQ(out.PixelFormat(), pf);
      if (fc.Blur) {
        // A tolerance is needed because each pixel is rounded and the treatment of the edges can
        // weigh border pixels differently.
        EXPECT_NEAR(Mean(out), Mean(sym), 1.0);
      }
      if (fc.Symmetric) {
        const int32_t bpp = out.BitsPerPixel() / 8;
        // Counts bytes that differ from their mirror by more than one level, which leaves room for
        // rounding. The bytes are promoted to int before the subtraction, so the difference can be
        // negative and abs works. Each pair is met twice, which does not matter as the count must
        // be zero.
        int32_t off = 0;
        for (int32_t y = 0; y < out.Height(); ++y)
          for (int32_t x = 0; x < 41; ++x)
            for (int32_t c = 0; c < bpp; ++c) off += std::abs(Px(out, x, y)[c] - Px(out, 40 - x, y)[c]) > 1;
        EXPECT_EQ(off, 0);
      }
    }
}

TEST(ImgSourceBridge, CannyDrawsAVerticalStepAsOneVerticalLine) {
  TImgSource bridge(false);
  TBitmap step, out;
  // Columns 0 to 14 hold 40 and columns 15 to 29 hold 200, so the only edge lies between columns
  // 14 and 15 and runs through every row.
  Solid(step, pf8bit, 30, 20, {40});
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 15; x < 30; ++x) Px(step, x, y)[0] = 200;
  TZL_ProcFilter f;
  Describe(f, "ImgSrc_Canny_Edges", {{"Sigma", 1.0, pt_double}, {"Low", 0.2, pt_double}, {"High", 0.5, pt_double}});
  out.SetPixelFormat(pf8bit);
  bridge.Process_Canny_Edges_Detect(&f, &step, &out);
  // Stays -1 until the first edge pixel is found. That pixel fixes the column, and edge pixels in
  // later rows must lie in the same one.
  int32_t column = -1;
  for (int32_t y = 0; y < 20; ++y) {
    int32_t n = 0;
    for (int32_t x = 0; x < 30; ++x)
      if (Px(out, x, y)[0] == 255) {
        ++n;
        if (column < 0) column = x;
        EXPECT_EQ(x, column) << "row " << y;
      } else {
        EXPECT_EQ(Px(out, x, y)[0], 0);
      }
    // Exactly one pixel per row, the first and last rows included: a thicker line or a gap at the
    // border fails.
    EXPECT_EQ(n, 1) << "row " << y;
  }
  // The step lies between two pixels, so the line may fall on either side of it.
  EXPECT_TRUE(column == 14 || column == 15) << column;
}

TEST(ImgSourceBridge, PolygonWarpMapsOneQuadrilateralOntoAnother) {
  TImgSource bridge(false);
  TBitmap in, out;
  Pattern(in, pf24bit, 10, 8);
  TZL_ProcFilter f;
  f.Name = "ImgSrc_PolygonWarp";
  // The whole picture onto itself turned upside down.
  const int32_t corners[2][8] = {{0, 0, 0, 7, 9, 0, 9, 7}, {0, 7, 0, 0, 9, 7, 9, 0}};
  // The order must match the rows of corners, which hold x, y pairs for top left, bottom left, top
  // right and bottom right. Coordinates are those of the corner pixels, so 10 x 8 ends at 9 and 7.
  // The output row swaps only the y values, sending the top left corner from (0, 0) to (0, 7).
  const char* names[8] = {"TL_X", "TL_Y", "BL_X", "BL_Y", "TR_X", "TR_Y", "BR_X", "BR_Y"};
  for (int32_t i = 0; i < 8; ++i) {
    f.Params().AddParam(std::string("InputRect_") + names[i], ZL_FilterValue(corners[0][i]), pt_Int);
    f.Params().AddParam(std::string("OutputRect_") + names[i], ZL_FilterValue(corners[1][i]), pt_Int);
  }
  f.Params().AddParam("Output_Width", ZL_FilterValue(10), pt_Cardinal);
  f.Params().AddParam("Output_Height", ZL_FilterValue(8), pt_Cardinal);
  f.Params().AddParam("Mode", ZL_FilterValue(0), pt_Cardinal);
  ASSERT_TRUE(bridge.Process_PolygonWarp(&f, &in, &out));
  // With corners on whole pixels the mapping hits pixel centres, so no interpolation error is
  // allowed: row 0 must equal input row 7.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x)
      for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(Px(out, x, y)[c], Px(in, x, 7 - y)[c]) << x << "," << y;
  // A degenerate output quadrilateral: false, no message.
  f.Params().Param_Byname("OutputRect_BR_X")->SetValue(ZL_FilterValue(0), pt_Int);
  // With both right corners moved to x = 0, all four output corners lie on column 0 and the
  // quadrilateral has no area.
  f.Params().Param_Byname("OutputRect_TR_X")->SetValue(ZL_FilterValue(0), pt_Int);
  EXPECT_FALSE(bridge.Process_PolygonWarp(&f, &in, &out));
}

// ---- against libvips

namespace {

// vips' float (PF, little-endian, rows written top-down by vips) or 16-bit (P6 with maximum 65535) colour
// pictures as values, rows top-down, B, G, R; empty when it is neither.
std::vector<double> ReadWideColour(const fs::path& p, int32_t& W, int32_t& H) {
  // Reads four header tokens, namely magic, width, height and scale, then decodes the samples that
  // follow. The magic and the scale together decide the sample type.
  const std::vector<uint8_t> d = ReadFileBytes(p);
  size_t pos = 0;
  // Skips white space and comment lines, then collects characters up to the next white space,
  // which it leaves unread. At the end of the data it returns an empty string, which atoi turns
  // into 0.
  auto token = [&]() {
    std::string t;
    while (pos < d.size() && (d[pos] == '#' || std::isspace(d[pos]))) {
      if (d[pos] == '#')
        while (pos < d.size() && d[pos] != '\n') ++pos;
      else
        ++pos;
    }
    while (pos < d.size() && !std::isspace(d[pos])) t += static_cast<char>(d[pos++]);
    return t;
  };
  const std::string magic = token();
  W = std::atoi(token().c_str());
  H = std::atoi(token().c_str());
  const std::string scale = token();
  // Exactly one white-space byte separates the header from the samples. Skipping more would
  // swallow samples whose bytes happen to look like white space.
  ++pos;
  // In this format a negative scale marks little-endian floats; its size is not used here.
  const bool pf = magic == "PF" && std::atof(scale.c_str()) < 0;
  const bool p16 = magic == "P6" && scale == "65535";
  const size_t n = static_cast<size_t>(W) * H * 3;
  std::vector<double> v(n);
  // Checks the length before any sample is read, at four bytes per float or two per 16-bit value,
  // so that a truncated file gives an empty result.
  if (W < 1 || H < 1 || !(pf || p16) || d.size() < pos + n * (pf ? 4 : 2)) return {};
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const size_t i = (static_cast<size_t>(y) * W + x) * 3 + c;
        double value;
        if (pf) {
          // Built byte by byte, so the result does not depend on the host's byte order. The top
          // byte is cast first because shifting it by 24 as a signed int could overflow.
          const uint32_t bits = d[pos + 4 * i] | (d[pos + 4 * i + 1] << 8) | (d[pos + 4 * i + 2] << 16) |
                                (static_cast<uint32_t>(d[pos + 4 * i + 3]) << 24);
          float f;
          std::memcpy(&f, &bits, 4);
          value = f;
        } else {
          // The 16-bit samples store the high byte first: bytes 1 and 44 give 300.
          value = d[pos + 2 * i] * 256 + d[pos + 2 * i + 1];
        }
        // Red first in the file.
        v[(static_cast<size_t>(y) * W + x) * 3 + (2 - c)] = value;
      }
  return v;
}

class BridgeVips : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip leaves SetUp at once with dir still empty, which is why TearDown tests dir before
    // removing anything.
    if (!ToolAvailable("vips")) GTEST_SKIP() << "vips (libvips-tools) not installed";
    const fs::path photo = TestDataPath("pillow/pil_sample_rgb.jpg");
    if (!fs::exists(photo)) GTEST_SKIP() << "test images not present";
    // The process id keeps test processes running side by side out of each other's files.
    dir = fs::temp_directory_path() / ("zl_bridgevips_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // vips decodes the JPEG once, and both sides then start from that same file, so differences
    // between JPEG decoders cannot enter the comparison.
    Vips("copy '" + photo.string() + "' '" + (dir / "in.ppm").string() + "'");
    int32_t bands = 0;
    ASSERT_TRUE(ReadPNM(dir / "in.ppm", picture, bands));
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // A failing command records a fatal failure with the tool's output, but the assertion returns
  // only from this helper and the calling test goes on.
  void Vips(const std::string& args) {
    int rc = 0;
    const std::string msg = RunTool("vips " + args, rc);
    ASSERT_EQ(rc, 0) << msg;
  }
  // Largest difference between our picture and vips' values at least margin pixels from every edge.
  double InteriorDifference(TBitmap& ours, const fs::path& theirs, int32_t margin) {
    int32_t W = 0, H = 0;
    const std::vector<double> v = ReadWideColour(theirs, W, H);
    EXPECT_EQ(W, ours.Width());
    EXPECT_EQ(H, ours.Height());
    // The checks above are non-fatal because a fatal one cannot stand in a function that returns a
    // value. This result is far beyond any limit used by the tests, so they fail here too.
    if (v.empty() || W != ours.Width() || H != ours.Height()) return 1e9;
    double worst = 0;
    // The edges are left out because the two sides may extend the picture differently there. The
    // margin must be less than half the picture's width and height, or nothing is compared and the
    // result is 0.
    for (int32_t y = margin; y < H - margin; ++y)
      for (int32_t x = margin; x < W - margin; ++x)
        for (int32_t c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(Px(ours, x, y)[c] - v[(static_cast<size_t>(y) * W + x) * 3 + c]));
    return worst;
  }
  fs::path dir;
  TBitmap picture;
};

}  // namespace

TEST_F(BridgeVips, GaussianWithinOneLevelOfGaussblur) {
  TImgSource bridge(false);
  for (double sigma : {0.8, 3.0}) {
    SCOPED_TRACE(sigma);
    // Float precision keeps vips' values unrounded. The minimum amplitude of 0.001 cuts its mask
    // where the bell curve falls to that height, about 3.7 sigma from the centre.
    Vips("gaussblur '" + (dir / "in.ppm").string() + "' '" + (dir / "g.pfm").string() + "' " + std::to_string(sigma) +
         " --precision float --min-ampl 0.001");
    TBitmap ours;
    TZL_ProcFilter f;
    Describe(f, "ImgSrc_GBlur", {{"Sigma", sigma, pt_double}});
    // The margin of 4 sigma, rounded up, exceeds that reach: 4 pixels for 0.8 and 12 for 3.0.
    bridge.Process_GBlur(&f, &picture, &ours);
    // Within one level of the exact values: under 1.5 from vips' unrounded ones.
    EXPECT_LT(InteriorDifference(ours, dir / "g.pfm", static_cast<int32_t>(std::ceil(4 * sigma))), 1.5);
  }
}

TEST_F(BridgeVips, MedianEqualsRankOnTheInterior) {
  TImgSource bridge(false);
  // On 8-bit pictures vips 8.14 ranks windows above 3 x 3 through a histogram that gives wrong
  // medians; on 16-bit ones it sorts.
  Vips("cast '" + (dir / "in.ppm").string() + "' '" + (dir / "in16.v").string() + "' ushort");
  for (int32_t size : {3, 5, 9}) {
    SCOPED_TRACE(size);
    // The rank counts from 0, so half the window's area is its middle: 4 of 9, 12 of 25, 40 of 81.
    Vips("rank '" + (dir / "in16.v").string() + "' '" + (dir / "m.ppm").string() + "' " + std::to_string(size) + " " +
         std::to_string(size) + " " + std::to_string(size * size / 2));
    TBitmap ours;
    TZL_ProcFilter f;
    Describe(f, "ImgSrc_Median", {{"FilterSize", ZL_FilterValue(size), pt_Cardinal}, {"FilterAmt", 1.0, pt_double}});
    bridge.Process_MedianFilter(&f, &picture, &ours);
    // A median picks an existing value and rounds nothing, so equality is exact. The margin is the
    // reach of the window: 1, 2 and 4 pixels.
    EXPECT_EQ(InteriorDifference(ours, dir / "m.ppm", size / 2), 0.0);
  }
}
