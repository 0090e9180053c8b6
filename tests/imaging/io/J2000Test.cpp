#include <gtest/gtest.h>

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include <QImage>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxJ2000.h"
#include "imaging/io/PxScanlineConvert.h"

using namespace jptest;

namespace {

TScratch& Scratch() {
  static TScratch s("j2k");
  return s;
}

bool ReadJ2K(const std::vector<uint8_t>& Data, TPxBitmap& B, TIOParamsVals& P, bool Preview = false) {
  TPxMemStream ms(const_cast<uint8_t*>(Data.data()), static_cast<int32_t>(Data.size()));
  TProgressHolder h;
  J2KReadStream(ms, &B, P, Preview, h.rec);
  return !h.aborting;
}

std::vector<uint8_t> WriteJ2K(TPxBitmap& B, TIOParamsVals& P, int32_t Format) {
  TMemoryStream ms;
  TProgressHolder h;
  J2KWriteStream(ms, &B, P, Format, h.rec);
  EXPECT_FALSE(h.aborting);
  return StreamBytes(ms);
}

// A 37 x 23 picture with every channel varying on its own.
void Fixture(TPxBitmap& B) {
  B.Allocate(37, 23, px24RGB);
  for (int32_t y = 0; y < B.Height(); ++y) {
    uint8_t* p = B.ScanLine(y);
    for (int32_t x = 0; x < B.Width(); ++x, p += 3) {
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(y * 11);
      p[2] = static_cast<uint8_t>((x ^ y) * 5);
    }
  }
}

bool SameAsQImage(TPxBitmap& B, const QImage& Img, int Tolerance = 0) {
  const QImage q = Img.convertToFormat(QImage::Format_RGB888);
  if (q.width() != B.Width() || q.height() != B.Height()) return false;
  for (int32_t y = 0; y < B.Height(); ++y) {
    const uint8_t* r = B.ScanLine(y);
    const uint8_t* s = q.constScanLine(y);
    for (int32_t x = 0; x < B.Width(); ++x)
      if (std::abs(r[x * 3 + 2] - s[x * 3]) > Tolerance || std::abs(r[x * 3 + 1] - s[x * 3 + 1]) > Tolerance ||
          std::abs(r[x * 3] - s[x * 3 + 2]) > Tolerance)
        return false;
  }
  return true;
}

// A picture built through OpenJPEG itself, written as a JP2 file (for layouts our writer never
// makes: signed samples, subsampled chroma).
bool EncodeWithOpenJpeg(opj_image_t* Img, const std::string& Name, bool Mct) {
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  cp.tcp_rates[0] = 0;
  cp.cp_disto_alloc = 1;
  cp.tcp_mct = Mct ? 1 : 0;
  cp.numresolution = 3;
  opj_codec_t* c = opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t* s = opj_stream_create_default_file_stream(Name.c_str(), OPJ_FALSE);
  const bool ok = opj_setup_encoder(c, &cp, Img) && opj_start_compress(c, Img, s) && opj_encode(c, s) &&
                  opj_end_compress(c, s);
  opj_stream_destroy(s);
  opj_destroy_codec(c);
  return ok;
}

}  // namespace

TEST(J2000, CorpusLoadsOrIsRefusedCleanly) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  int loaded = 0;
  for (const auto& e : std::filesystem::directory_iterator(TestDataPath("pillow"))) {
    const std::string ext = e.path().extension().string();
    if (ext != ".jp2" && ext != ".j2k") continue;
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    if (ReadJ2K(ReadFileBytes(e.path()), b, p)) {
      ++loaded;
      EXPECT_GT(b.Width(), 0) << e.path();
      EXPECT_EQ(p.Width(), b.Width()) << e.path();
    }
  }
  EXPECT_GE(loaded, 5);
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(ReadJ2K(ReadFileBytes(TestDataPath("pillow/test-card-lossless.jp2")), b, p));
  // The "lossless" file itself is off by one in one code block of the PNG it was made from.
  EXPECT_TRUE(SameAsQImage(b, QImage(QString::fromStdString(TestDataPath("pillow/test-card.png").string())), 1));
  // Lossy, tiled and grey files against OpenJPEG's own decoder.
  if (!ToolAvailable("opj_decompress")) GTEST_SKIP() << "opj_decompress missing";
  for (const char* f : {"test-card-lossless.jp2", "test-card-lossy-tiled.jp2"}) {
    TPxBitmap q;
    TIOParamsVals qp(nullptr);
    ASSERT_TRUE(ReadJ2K(ReadFileBytes(TestDataPath(std::string("pillow/") + f)), q, qp)) << f;
    const std::string out = Scratch()(std::string(f) + (qp.SamplesPerPixel() == 1 ? ".pgm" : ".ppm"));
    int rc = 0;
    RunTool("opj_decompress -i " + TestDataPath(std::string("pillow/") + f).string() + " -o " + out, rc);
    ASSERT_EQ(rc, 0) << f;
    EXPECT_TRUE(SameAsQImage(q, QImage(QString::fromStdString(out)))) << f;
  }
  // A grey component sampled every 13th column: each sample fills its 13 picture columns.
  TPxBitmap g;
  TIOParamsVals gp(nullptr);
  const std::string grey = TestDataPath("pillow/00r0_gray_l.jp2").string();
  ASSERT_TRUE(ReadJ2K(ReadFileBytes(grey), g, gp));
  int rc = 0;
  RunTool("opj_decompress -i " + grey + " -o " + Scratch()("g.pgm"), rc);
  const QImage comp(QString::fromStdString(Scratch()("g.pgm")));
  ASSERT_EQ(g.Width(), 76);
  ASSERT_EQ(comp.width(), 6);
  for (int32_t y = 0; y < g.Height(); ++y)
    for (int32_t x = 0; x < g.Width(); ++x) ASSERT_EQ(g.ScanLine(y)[x * 3], qGray(comp.pixel(x / 13, y))) << x << "," << y;
}

TEST(J2000, BrokenStreamsAreRefused) {
  TPxBitmap fx;
  Fixture(fx);
  TIOParamsVals wp(nullptr);
  wp.SetJ2000_Rate(0);
  const std::vector<uint8_t> good = WriteJ2K(fx, wp, 0);
  const std::vector<std::vector<uint8_t>> cases = {
      {},                                                           // empty
      std::vector<uint8_t>(good.begin(), good.begin() + 12),        // signature only
      {0, 0, 0, 13, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A},     // first box not 12 bytes
      {0xFF, 0x4F, 0xFF, 0x51, 0, 0},                               // code stream header cut
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    EXPECT_FALSE(ReadJ2K(cases[i], b, p)) << i;
  }
  {
    // Cut short inside its tile: what it holds is decoded, and it says it was cut.
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    PxCodecNoteClear();
    EXPECT_TRUE(ReadJ2K(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 3), b, p));
    EXPECT_TRUE(PxCodecLastNote().Truncated);
    EXPECT_EQ(b.Width(), fx.Width());
    EXPECT_EQ(b.Height(), fx.Height());
  }
  {
    // A tile part that claims 2 GB (or 4 GB) in a file holding all its data and its end marker:
    // damaged, not cut; its data decode whole. Cut short as well, it is refused as cut, not
    // decoded as far as it goes (the decoder would take the memory it claims).
    size_t sot = 0;
    while (sot + 10 < good.size() && !(good[sot] == 0xFF && good[sot + 1] == 0x90)) ++sot;
    ASSERT_LT(sot + 10, good.size());
    for (const uint8_t top : {0x7F, 0xFF}) {
      std::vector<uint8_t> claims = good;
      claims[sot + 6] = top;
      claims[sot + 7] = claims[sot + 8] = claims[sot + 9] = 0xFF;
      TPxBitmap b;
      TIOParamsVals p(nullptr);
      PxCodecNoteClear();
      ASSERT_TRUE(ReadJ2K(claims, b, p)) << int{top};
      EXPECT_FALSE(PxCodecLastNote().Truncated);
      EXPECT_EQ(PxCodecLastNote().Damage, "a tile part's length reaches past the end of the file");
      for (int32_t y = 0; y < fx.Height(); ++y) ASSERT_EQ(0, std::memcmp(b.ScanLine(y), fx.ScanLine(y), fx.Width() * 3));
      claims.resize(claims.size() - 40);
      PxCodecNoteClear();
      EXPECT_FALSE(ReadJ2K(claims, b, p));
      EXPECT_EQ(PxCodecNoteText(), "the file is damaged: it ends before its picture data (truncated)");
    }
  }
  // A header claiming a huge picture over a few bytes is refused before decoding.
  std::vector<uint8_t> huge = WriteJ2K(fx, wp, 1);
  // SIZ: Xsiz and Ysiz right after Lsiz and Rsiz.
  for (int i : {8, 12}) {
    huge[i] = 0x00;
    huge[i + 1] = 0xF0;
    huge[i + 2] = 0x00;
    huge[i + 3] = 0x00;
  }
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  EXPECT_FALSE(ReadJ2K(huge, b, p));
}

// What a refusal or a note says is what the file is: a colour space not shown here by its name; a
// few stray bytes after whole data no cut (OpenJPEG, opj_decompress too, cannot decode past them);
// the end of a file inside its tiles or its main header a cut.
TEST(J2000, RefusalsAndNotesSayWhatTheFileIs) {
  TPxBitmap fx;
  Fixture(fx);
  TIOParamsVals wp(nullptr);
  wp.SetJ2000_Rate(0);
  const std::vector<uint8_t> jp2 = WriteJ2K(fx, wp, 0), j2k = WriteJ2K(fx, wp, 1);
  const auto colr = std::search(jp2.begin(), jp2.end(), std::begin("colr"), std::end("colr") - 1);
  ASSERT_NE(colr, jp2.end());
  ASSERT_EQ(colr[4], 1);  // a colour space by number
  const auto withSpace = [&](uint8_t Enumcs) {
    std::vector<uint8_t> f = jp2;
    f[static_cast<size_t>(colr - jp2.begin()) + 10] = Enumcs;
    return f;
  };
  const uint8_t sizMarkers[] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto siz = std::search(jp2.begin(), jp2.end(), std::begin(sizMarkers), std::end(sizMarkers));
  ASSERT_NE(siz, jp2.end());
  std::vector<uint8_t> stray(j2k.begin(), j2k.end() - 2);  // no end marker, four bytes of nothing
  stray.insert(stray.end(), {0x19, 0xC0, 0x6D, 0xDB});
  const struct {
    std::vector<uint8_t> File;
    bool Opens;
    std::string Said;
  } cases[] = {
      {withSpace(9), false, "this kind of JPEG 2000 file is not supported: pictures in the PhotoYCC colour space (9) cannot be shown"},
      {withSpace(21), false, "this kind of JPEG 2000 file is not supported: pictures in the ROMM-RGB colour space (21) cannot be shown"},
      {withSpace(12), false, "this kind of JPEG 2000 file is not supported: CMYK pictures of 3 components (they need 4) cannot be shown"},
      {withSpace(99), true, ""},  // a number no standard gives: read by the shape, as opj_decompress reads it
      {stray, false, "the file is damaged: its JPEG 2000 code stream cannot be decoded"},
      {std::vector<uint8_t>(j2k.begin(), j2k.begin() + static_cast<std::ptrdiff_t>(j2k.size() * 2 / 3)), true,
       "the file is damaged: it ends before its picture data (truncated)"},
      {std::vector<uint8_t>(jp2.begin(), siz + 20), false, "the file is damaged: it ends before its picture data (truncated)"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    PxCodecNoteClear();
    EXPECT_EQ(ReadJ2K(cases[i].File, b, p), cases[i].Opens) << i;
    EXPECT_EQ(PxCodecNoteText(), cases[i].Said) << i;
    if (cases[i].Opens) EXPECT_EQ(b.Width(), fx.Width()) << i;
  }
}

// A fuzz finding: a palette of three channels over a code stream of one component whose tile
// parts do not decode. The colours are judged by the components the image holds (the palette's
// count once read past them), and the file is refused as damaged, as opj_decompress refuses it.
TEST(J2000, PaletteOverFewerComponentsIsRefusedAsDamaged) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  PxCodecNoteClear();
  EXPECT_FALSE(ReadJ2K(ReadFileBytes(TestDataPath("fuzz-findings/j2k-read-past-components.jp2")), b, p));
  EXPECT_EQ(PxCodecNoteText(), "the file is damaged: its JPEG 2000 code stream cannot be decoded");
}

// A CMYK picture whose colour box holds a CMYK output profile (beside a box naming CMYK): where the
// load manages colours, its inks through the profile into sRGB as LittleCMS (through Pillow)
// converts opj_decompress's samples; where it does not, by the plain formula, as opj_decompress
// shows the file (it applies no CMYK profile).
TEST(J2000, CmykProfileIsApplied) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  if (!ToolAvailable("opj_decompress") || std::system("/usr/bin/python3 -c 'import PIL.ImageCms' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs libopenjp2-tools and Pillow";
  const std::string file = TestDataPath("openjpeg-data/issue208.jp2").string();
  const std::string list = Scratch()("cmyk-list"), refs = Scratch()("cmyk-refs");
  WriteFileBytes(list, file + "\n");
  std::filesystem::create_directories(refs);
  int rc = 0;
  std::string said = RunTool("/usr/bin/python3 '" + (TestsDir() / "app/j2000_pictures.py").string() + "' refs " + list +
                                 " " + refs,
                             rc);
  ASSERT_EQ(rc, 0) << said;
  const std::vector<uint8_t> ref = ReadFileBytes(refs + "/0.ref");
  const auto eol = std::find(ref.begin(), ref.end(), '\n');
  ASSERT_NE(eol, ref.end()) << "no reference";
  std::istringstream head(std::string(ref.begin(), eol));
  int32_t w = 0, h = 0;
  head >> w >> h;
  ASSERT_EQ(ref.end() - eol - 1, 4 * static_cast<std::ptrdiff_t>(w) * h);
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  PxManageColours(p);
  ASSERT_TRUE(ReadJ2K(ReadFileBytes(file), b, p));
  ASSERT_EQ(b.Width(), w);
  ASSERT_EQ(b.Height(), h);
  int worst = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* r = &*(eol + 1 + 4 * (static_cast<std::ptrdiff_t>(y) * w + x));
      const uint8_t* px = b.ScanLine(y) + 3 * x;
      worst = std::max({worst, std::abs(px[2] - r[0]), std::abs(px[1] - r[1]), std::abs(px[0] - r[2])});
    }
  EXPECT_LE(worst, 1);

  const std::string ppm = Scratch()("cmyk-formula.ppm");
  said = RunTool("opj_decompress -i " + file + " -o " + ppm, rc);
  ASSERT_EQ(rc, 0) << said;
  TPxBitmap plain;
  TIOParamsVals pp(nullptr);
  ASSERT_TRUE(ReadJ2K(ReadFileBytes(file), plain, pp));
  EXPECT_TRUE(SameAsQImage(plain, QImage(QString::fromStdString(ppm)), 1));
}

TEST(J2000, LosslessRoundTripCheckedByOpenJpegTools) {
  TPxBitmap fx;
  Fixture(fx);
  struct TCase {
    int32_t format;
    TIOJ2000ScalableBy by;
    bool alpha;
    const char* order;
    const char* comps;
  } cases[] = {{0, ioJ2000_Rate, false, "0\n", "numcomps=3"},
               {1, ioJ2000_Resolution, false, "0x1", "numcomps=3"},
               {0, ioJ2000_Rate, true, "0\n", "numcomps=4"}};
  for (const TCase& c : cases) {
    TPxBitmap src;
    Fixture(src);
    if (c.alpha) {
      TPxBitmap* a = src.AlphaChannel();
      for (int32_t y = 0; y < src.Height(); ++y) std::memset(a->ScanLine(y), y < 5 ? 100 : 255, src.Width());
    }
    TIOParamsVals p(nullptr);
    p.SetJ2000_Rate(1);
    p.SetJ2000_ScalableBy(c.by);
    const std::vector<uint8_t> data = WriteJ2K(src, p, c.format);
    TPxBitmap back;
    TIOParamsVals bp(nullptr);
    ASSERT_TRUE(ReadJ2K(data, back, bp));
    ASSERT_EQ(back.Width(), fx.Width());
    for (int32_t y = 0; y < fx.Height(); ++y) ASSERT_EQ(0, std::memcmp(back.ScanLine(y), fx.ScanLine(y), fx.Width() * 3));
    if (!ToolAvailable("opj_decompress") || !ToolAvailable("opj_dump")) continue;
    const std::string name = Scratch()(std::string("ours_") + (c.by == ioJ2000_Rate ? "rate" : "res") + (c.alpha ? "a" : "") + (c.format ? ".j2k" : ".jp2"));
    WriteFileBytes(name, data);
    int rc = 0;
    const std::string dump = RunTool("opj_dump -i " + name, rc);
    EXPECT_NE(dump.find(std::string("prg=") + c.order), std::string::npos) << dump;
    EXPECT_NE(dump.find(c.comps), std::string::npos) << dump;
    if (c.alpha) continue;
    RunTool("opj_decompress -i " + name + " -o " + name + ".ppm", rc);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(SameAsQImage(fx, QImage(QString::fromStdString(name + ".ppm"))));
  }
}

// "RGB" codes each colour as it is, "YCbCr" through the multiple-component transform: opj_dump
// shows which, and opj_decompress reads either to the picture, whole without loss, and at a lossy
// rate to the one the program reads.
TEST(J2000, ColourChoiceSetsTheComponentTransform) {
  if (!ToolAvailable("opj_decompress") || !ToolAvailable("opj_dump")) GTEST_SKIP() << "libopenjp2-tools missing";
  TPxBitmap fx;
  Fixture(fx);
  for (const double rate : {1.0, 0.1}) {
    std::vector<uint8_t> files[2];
    for (const TIOJ2000ColorSpace space : {ioJ2000_RGB, ioJ2000_YCbCr}) {
      const bool ycc = space == ioJ2000_YCbCr;
      SCOPED_TRACE(std::string(ycc ? "YCbCr" : "RGB") + " at rate " + std::to_string(rate));
      TPxBitmap src;
      Fixture(src);
      TIOParamsVals p(nullptr);
      p.SetJ2000_Rate(rate);
      p.SetJ2000_ColorSpace(space);
      files[ycc] = WriteJ2K(src, p, 1);
      const std::string name = Scratch()(std::string("space-") + (ycc ? "ycc" : "rgb") + std::to_string(int(rate * 10)) + ".j2k");
      WriteFileBytes(name, files[ycc]);
      int rc = 0;
      const std::string dump = RunTool("opj_dump -i " + name, rc);
      EXPECT_NE(dump.find(ycc ? "mct=1" : "mct=0"), std::string::npos) << dump;
      const std::string said = RunTool("opj_decompress -i " + name + " -o " + name + ".ppm", rc);
      ASSERT_EQ(rc, 0) << said;
      const QImage shown(QString::fromStdString(name + ".ppm"));
      TPxBitmap back;
      TIOParamsVals bp(nullptr);
      ASSERT_TRUE(ReadJ2K(files[ycc], back, bp));
      EXPECT_TRUE(SameAsQImage(back, shown));
      if (rate == 1.0) EXPECT_TRUE(SameAsQImage(fx, shown));
    }
    EXPECT_NE(files[0], files[1]);
  }
}

// opj_compress's pictures of an RGB fixture, whole and with its three components all sampled
// alike, with the multiple-component transform and without (JP2 files and bare code streams): RGB
// as opj_decompress shows it, each sample over the pixels it covers; components sampled alike are
// no YCbCr to convert.
TEST(J2000, ReadsOpenJpegCompressOutput) {
  if (!ToolAvailable("opj_compress") || !ToolAvailable("opj_decompress")) GTEST_SKIP() << "libopenjp2-tools missing";
  TPxBitmap fx;
  Fixture(fx);
  const std::string ppm = Scratch()("src.ppm");
  WritePpm(ppm, fx);
  const struct {
    int Sx, Sy, Mct;
  } cases[] = {{1, 1, 1}, {1, 1, 0}, {2, 2, 1}, {2, 2, 0}, {4, 4, 1}, {4, 4, 0}, {2, 1, 1}, {1, 2, 0}, {3, 5, 1}};
  for (const char* ext : {".jp2", ".j2k"})
    for (const auto& c : cases) {
      const std::string name = std::to_string(c.Sx) + "x" + std::to_string(c.Sy) + "-mct" + std::to_string(c.Mct);
      SCOPED_TRACE(name + ext);
      const std::string out = Scratch()("opj-" + name + ext), ref = Scratch()("opj-" + name + ext + ".ppm");
      int rc = 0;
      std::string said = RunTool("opj_compress -n 3 -s " + std::to_string(c.Sx) + "," + std::to_string(c.Sy) + " -mct " +
                                     std::to_string(c.Mct) + " -i " + ppm + " -o " + out,
                                 rc);
      ASSERT_EQ(rc, 0) << said;
      said = RunTool("opj_decompress -i " + out + " -o " + ref, rc);
      ASSERT_EQ(rc, 0) << said;
      const QImage shown = QImage(QString::fromStdString(ref)).convertToFormat(QImage::Format_RGB888);
      ASSERT_EQ(shown.width(), fx.Width());
      TPxBitmap b;
      TIOParamsVals p(nullptr);
      ASSERT_TRUE(ReadJ2K(ReadFileBytes(out), b, p));
      ASSERT_EQ(b.Width(), (fx.Width() - 1) * c.Sx + 1);
      ASSERT_EQ(b.Height(), (fx.Height() - 1) * c.Sy + 1);
      for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
          const uint8_t* r = shown.constScanLine(y / c.Sy) + 3 * (x / c.Sx);
          const uint8_t* px = b.ScanLine(y) + 3 * x;
          ASSERT_TRUE(px[2] == r[0] && px[1] == r[1] && px[0] == r[2]) << x << "," << y;
        }
    }
}

// YCbCr (sYCC) with 4:2:0 chroma and a fourth component of transparency, as opj_compress makes it
// from raw samples: the colours as opj_decompress converts them, the transparency as alpha.
TEST(J2000, SubsampledYCbCrWithTransparencyAsOpjDecompress) {
  ASSERT_TRUE(ToolAvailable("opj_compress") && ToolAvailable("opj_decompress"))
      << "libopenjp2-tools is needed (scripts/install-deps.sh installs it)";
  const int32_t W = 16, H = 12;
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) raw.push_back(static_cast<uint8_t>(60 + x * 9 + y * 5));
  for (int32_t y = 0; y < H / 2; ++y)
    for (int32_t x = 0; x < W / 2; ++x) raw.push_back(static_cast<uint8_t>(90 + x * 9));
  for (int32_t y = 0; y < H / 2; ++y)
    for (int32_t x = 0; x < W / 2; ++x) raw.push_back(static_cast<uint8_t>(170 - y * 11));
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) raw.push_back(static_cast<uint8_t>(x * 16 + 15));
  const std::string yuv = Scratch()("ycc.yuv"), jp2 = Scratch()("ycc.jp2"), png = Scratch()("ycc.png");
  WriteFileBytes(yuv, raw);
  int rc = 0;
  std::string out = RunTool("opj_compress -n 2 -F 16,12,4,8,u@1x1:2x2:2x2:1x1 -i " + yuv + " -o " + jp2, rc);
  ASSERT_EQ(rc, 0) << out;
  out = RunTool("opj_decompress -i " + jp2 + " -o " + png, rc);
  ASSERT_EQ(rc, 0) << out;
  QImage ref(QString::fromStdString(png));
  ASSERT_EQ(ref.width(), W);
  ASSERT_TRUE(ref.hasAlphaChannel());
  ref = ref.convertToFormat(QImage::Format_ARGB32);
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(ReadJ2K(ReadFileBytes(jp2), b, p));
  ASSERT_TRUE(b.HasAlphaChannel());
  int worst = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const TRGB c = b.GetPixels(x, y);
      const QRgb q = ref.pixel(x, y);
      worst = std::max({worst, std::abs(c.r - qRed(q)), std::abs(c.g - qGreen(q)), std::abs(c.b - qBlue(q)),
                        std::abs(static_cast<int>(b.GetAlpha(x, y)) - qAlpha(q))});
    }
  EXPECT_LE(worst, 1);
}

TEST(J2000, GreyBilevelAndPreview) {
  TPxBitmap fx;
  Fixture(fx);
  TIOParamsVals p(nullptr);
  p.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
  p.SetJ2000_Rate(0);
  p.SetBitsPerSample(8);
  TPxBitmap g;
  TIOParamsVals gp(nullptr);
  ASSERT_TRUE(ReadJ2K(WriteJ2K(fx, p, 1), g, gp));
  EXPECT_EQ(gp.SamplesPerPixel(), 1);
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  for (int32_t y = 0; y < fx.Height(); ++y)
    for (int32_t x = 0; x < fx.Width(); ++x) {
      const uint8_t* s = fx.ScanLine(y) + x * 3;
      const int32_t q = (gs->RedToGrayCoef() * s[2] + gs->GreenToGrayCoef() * s[1] + gs->BlueToGrayCoef() * s[0]) / 100;
      ASSERT_EQ(g.ScanLine(y)[x * 3], std::min(q, 255)) << x << "," << y;
    }

  TPxBitmap bw;
  bw.Allocate(19, 7, px1g);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 19; ++x) bw.SetPixels_px1g(x, y, (x + y) % 3 == 0);
  TIOParamsVals bp(nullptr);
  bp.SetJ2000_Rate(0);
  const std::vector<uint8_t> data = WriteJ2K(bw, bp, 0);
  EXPECT_EQ(bp.BitsPerSample(), 1);
  TPxBitmap back;
  TIOParamsVals rp(nullptr);
  ASSERT_TRUE(ReadJ2K(data, back, rp));
  ASSERT_EQ(back.PixelFormat(), px1g);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 19; ++x) ASSERT_EQ(back.GetPixels_px1g(x, y), (x + y) % 3 == 0);

  TPxBitmap untouched;
  TIOParamsVals pp(nullptr);
  ASSERT_TRUE(ReadJ2K(data, untouched, pp, true));
  EXPECT_EQ(pp.Width(), 19);
  EXPECT_EQ(pp.Height(), 7);
  EXPECT_EQ(untouched.Width(), 0);
}

TEST(J2000, SignedTwelveBitGreyAndSubsampledYCbCr) {
  // 12-bit signed grey: offset by 2^11, then scaled to the 8-bit range.
  opj_image_cmptparm_t gp{};
  gp.dx = gp.dy = 1;
  gp.w = 9;
  gp.h = 4;
  gp.prec = 12;
  gp.sgnd = 1;
  opj_image_t* grey = opj_image_create(1, &gp, OPJ_CLRSPC_GRAY);
  grey->x1 = 9;
  grey->y1 = 4;
  for (int i = 0; i < 36; ++i) grey->comps[0].data[i] = -2048 + i * 113;
  const std::string gname = Scratch()("signed.jp2");
  ASSERT_TRUE(EncodeWithOpenJpeg(grey, gname, false));
  opj_image_destroy(grey);
  TPxBitmap g;
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(ReadJ2K(ReadFileBytes(gname), g, p));
  EXPECT_EQ(p.BitsPerSample(), 12);
  for (int i = 0; i < 36; ++i) ASSERT_EQ(g.ScanLine(i / 9)[(i % 9) * 3], (i * 113 * 255 + 2047) / 4095) << i;

  // YCbCr with chroma halved both ways: every pixel takes the chroma of its 2 x 2 block.
  opj_image_cmptparm_t cp[3]{};
  for (int c = 0; c < 3; ++c) {
    cp[c].dx = cp[c].dy = c ? 2 : 1;
    cp[c].w = c ? 4 : 8;
    cp[c].h = c ? 3 : 6;
    cp[c].prec = 8;
  }
  opj_image_t* ycc = opj_image_create(3, cp, OPJ_CLRSPC_SYCC);
  ycc->x1 = 8;
  ycc->y1 = 6;
  for (int i = 0; i < 48; ++i) ycc->comps[0].data[i] = 60 + i * 3;
  for (int i = 0; i < 12; ++i) {
    ycc->comps[1].data[i] = 100 + i * 5;
    ycc->comps[2].data[i] = 200 - i * 7;
  }
  const std::string yname = Scratch()("ycc.jp2");
  ASSERT_TRUE(EncodeWithOpenJpeg(ycc, yname, false));
  opj_image_destroy(ycc);
  TPxBitmap b;
  TIOParamsVals yp(nullptr);
  ASSERT_TRUE(ReadJ2K(ReadFileBytes(yname), b, yp));
  const TPxJ2KYCbCrTables& t = PxJ2KYCbCrTables();
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const int Y = 60 + (y * 8 + x) * 3, k = (y / 2) * 4 + x / 2, cb = 100 + k * 5, cr = 200 - k * 7;
      const uint8_t* px = b.ScanLine(y) + x * 3;
      ASSERT_EQ(px[2], std::clamp(Y + t.RCr[cr], 0, 255)) << x << "," << y;
      ASSERT_EQ(px[1], std::clamp(Y + t.GCb[cb] + t.GCr[cr], 0, 255));
      ASSERT_EQ(px[0], std::clamp(Y + t.BCb[cb], 0, 255));
    }
  EXPECT_EQ(t.RCr[255], 178);  // round(1.402 x 127)
  EXPECT_EQ(t.GCb[0], 44);     // -round(0.344136 x -128)
}

TEST(J2000, FrontEndEntriesSetTheFileType) {
  TPxBitmap fx;
  Fixture(fx);
  fx.SetPixelFormat(px8g);  // converted to 24 bits on the way out
  auto io = TPixoIO::CreateFromBitmap(&fx);
  io->Params()->SetJ2000_Rate(0);
  const std::string name = Scratch()("entry.jp2");
  SaveToFileJP2(*io, name);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(fx.PixelFormat(), px24RGB);
  TPxBitmap b;
  auto in = TPixoIO::CreateFromBitmap(&b);
  in->LoadFromFile(name);
  ASSERT_FALSE(in->Aborting());
  EXPECT_EQ(in->Params()->FileType(), iofmtJP2);
  for (int32_t y = 0; y < fx.Height(); ++y) ASSERT_EQ(0, std::memcmp(b.ScanLine(y), fx.ScanLine(y), fx.Width() * 3));
  const std::string cs = Scratch()("entry.j2k");
  SaveToFileJ2K(*io, cs);
  LoadFromFileJ2K(*in, cs);
  ASSERT_FALSE(in->Aborting());
  EXPECT_EQ(in->Params()->FileType(), iofmtJ2K);
}

// Transparency with hard edges (squares and a disc, fully transparent or fully opaque) at the
// default lossy rate: Pillow reads back the shapes, not a blur of them; the colours stay lossy
// (the file is smaller than a lossless one).
TEST(J2000, HardEdgedAlphaKeptAtTheDefaultRate) {
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "PIL not installed";
  auto make = [](TPxBitmap& B) {
    B.Allocate(32, 32, px24RGB);
    TPxBitmap* a = B.AlphaChannel();
    for (int32_t y = 0; y < 32; ++y) {
      uint8_t* p = B.ScanLine(y);
      uint8_t* q = a->ScanLine(y);
      for (int32_t x = 0; x < 32; ++x, p += 3) {
        p[0] = static_cast<uint8_t>(x * y), p[1] = static_cast<uint8_t>(y * 8), p[2] = static_cast<uint8_t>(x * 8);
        const bool disc = (x - 16) * (x - 16) + (y - 16) * (y - 16) < 60;
        q[x] = disc || ((x / 8 + y / 8) % 2 == 0) ? 255 : 0;
      }
    }
  };
  for (const int32_t format : {0, 1}) {
    SCOPED_TRACE(format);
    TPxBitmap src;
    make(src);
    TIOParamsVals p(nullptr);
    p.SetJ2000_Rate(0.07);
    const std::string name = Scratch()(format == 0 ? "hard-alpha.jp2" : "hard-alpha.j2k");
    WriteFileBytes(name, WriteJ2K(src, p, format));
    TPxBitmap lossless;
    make(lossless);
    TIOParamsVals lp(nullptr);
    lp.SetJ2000_Rate(1);
    EXPECT_LT(std::filesystem::file_size(name), WriteJ2K(lossless, lp, format).size());
    int rc = 0;
    const std::string got = RunTool("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + name +
                                        "'); print(im.mode); print(' '.join(str(v) for v in im.getchannel('A').getdata()))\"",
                                    rc);
    ASSERT_EQ(rc, 0) << got;
    std::istringstream in(got);
    std::string mode;
    in >> mode;
    ASSERT_EQ(mode, "RGBA");
    TPxBitmap ref;
    make(ref);
    double sum = 0;
    int most = 0, n = 0;
    for (int v; in >> v; ++n) {
      const int d = std::abs(v - ref.AlphaChannel()->ScanLine(n / 32)[n % 32]);
      sum += d, most = std::max(most, d);
    }
    ASSERT_EQ(n, 32 * 32);
    EXPECT_LE(sum / n, 2.0);
    EXPECT_LE(most, 32);
  }
}

// A JP2 file keeps the picture's IPTC datasets and the resolution it states, each axis its own, as
// exiftool reads them; a resolution only assumed is not written.
TEST(J2000, IptcAndAStatedResolutionAreKept) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  for (const bool stated : {true, false}) {
    SCOPED_TRACE(stated);
    TPxBitmap src;
    Fixture(src);
    TIOParamsVals p(nullptr);
    p.SetJ2000_Rate(1);
    if (stated) {
      p.SetDpiX(300);
      p.SetDpiY(2400);
    } else {
      p.SetAssumedDpi(96, 96);
    }
    p.SetIPTC_Photoshop(25, "sunflower");
    const std::string name = Scratch()(stated ? "iptc-res.jp2" : "iptc.jp2");
    WriteFileBytes(name, WriteJ2K(src, p, 0));
    int rc = 0;
    const std::string got = RunTool("exiftool -s -s -s -f -IPTC:Keywords -DisplayXResolution -DisplayXResolutionUnit "
                                    "-DisplayYResolution -DisplayYResolutionUnit " + name, rc);
    ASSERT_EQ(rc, 0) << got;
    std::istringstream in(got);
    std::string keywords, xu, yu;
    double x = 0, y = 0;
    in >> keywords;
    EXPECT_EQ(keywords, "sunflower") << got;
    if (!stated) {
      EXPECT_NE(got.find("-\n-\n-\n-"), std::string::npos) << got;
      continue;
    }
    ASSERT_TRUE(in >> x >> xu >> y >> yu) << got;
    // Points per unit as exiftool names the unit, in dots per inch.
    auto dpi = [](double V, const std::string& Unit) {
      for (const auto& [u, metres] : {std::pair{"m", 1.0}, {"cm", 0.01}, {"mm", 0.001}})
        if (Unit == u) return V * 0.0254 / metres;
      ADD_FAILURE() << Unit;
      return 0.0;
    };
    EXPECT_NEAR(dpi(x, xu), 300, 0.01) << got;
    EXPECT_NEAR(dpi(y, yu), 2400, 0.1) << got;
    // Read back: the file's own resolution, each axis, unrounded for the next save; the capture
    // resolution where the display one is missing.
    std::vector<uint8_t> bytes = ReadFileBytes(name);
    // Last, a display resolution box standing loose after the header box, where exiftool still
    // reads it.
    for (const std::string form : {"display resolution", "capture resolution", "loose"}) {
      SCOPED_TRACE(form);
      const auto found = std::search(bytes.begin() + 4, bytes.end(), std::begin("res "), std::end("res ") - 1);
      ASSERT_NE(found, bytes.end());
      const auto res = found - 4;
      const auto at = res + 12;  // the resolution's own box type, after its length
      at[3] = form == "capture resolution" ? 'c' : 'd';
      if (form == "loose") {
        const auto head = std::search(bytes.begin(), bytes.end(), std::begin("jp2h"), std::end("jp2h") - 1) - 4;
        const std::vector<uint8_t> resd(at - 4, at + 14);
        const size_t headLen = size_t(head[0]) << 24 | size_t(head[1]) << 16 | size_t(head[2]) << 8 | head[3];
        ASSERT_EQ(res + 26, head + static_cast<std::ptrdiff_t>(headLen)) << "the res box ends the header box";
        bytes.erase(res, res + 26);
        const size_t shorter = headLen - 26;
        for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(head - bytes.begin()) + i] = uint8_t(shorter >> (24 - 8 * i));
        bytes.insert(bytes.begin() + (head - bytes.begin()) + static_cast<std::ptrdiff_t>(shorter), resd.begin(), resd.end());
      }
      TPxBitmap back;
      TIOParamsVals bp(nullptr);
      bp.SetAssumedDpi(300, 300);  // a front end used before keeps nothing of its own
      ASSERT_TRUE(ReadJ2K(bytes, back, bp));
      for (int32_t y = 0; y < src.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(back.ScanLine(y), src.ScanLine(y), src.Width() * 3));
      EXPECT_FALSE(bp.DpiAssumed());
      EXPECT_EQ(bp.DpiX(), 300);
      EXPECT_EQ(bp.DpiY(), 2400);
      const TPxStatedResolution r = bp.StatedResolution();
      EXPECT_EQ(r.Unit, TPxStatedResolution::Metre);
      EXPECT_NEAR(r.X * 0.0254, 300, 0.01);
      EXPECT_NEAR(r.Y * 0.0254, 2400, 0.1);
    }
  }
  // Without a resolution box the default is assumed, and a save writes none.
  TPxBitmap src, back;
  Fixture(src);
  TIOParamsVals p(nullptr), bp(nullptr);
  p.SetJ2000_Rate(1);
  p.SetAssumedDpi(96, 96);
  ASSERT_TRUE(ReadJ2K(WriteJ2K(src, p, 0), back, bp));
  EXPECT_TRUE(bp.DpiAssumed());
}

// A JP2 file's XML boxes and its GeoJP2 box (a map's GeoTIFF directory) come back in a JP2 file
// saved from it: exiftool's whole list of the saved file is the source's, and so is every line
// exiftool reads from those boxes (the judge leaves the XML boxes' fields aside). A TIFF, a JPEG
// and a PNG saved from it keep the GeoTIFF tags in their EXIF's first directory, where a GeoTIFF
// page holds them: the judge finds nothing lost there either.
TEST(J2000, XmlAndGeoJp2BoxesAreKept) {
  const std::string judge = (TestDataDir().parent_path() / "tools" / "metadata_judge.py").string();
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  int rc = 0;
  RunTool(python + " -c 'import numpy, PIL'", rc);
  if (!ToolAvailable("exiftool") || !std::filesystem::exists(judge) || rc != 0) GTEST_SKIP() << "no metadata judge";
  auto boxLines = [](const std::string& File) {
    int rc = 0;
    std::istringstream in(RunTool("exiftool -a -u -s -n -G1:5 '" + File + "'", rc));
    std::multiset<std::string> r;
    for (std::string line; std::getline(in, line);)
      // But where the GeoJP2 TIFF's (empty) strip lies, which exiftool counts from the start of
      // the file: it moves with the box.
      if ((line.find("JP2-XML") != std::string::npos || line.find("GeoJP2") != std::string::npos) &&
          line.find("] StripOffsets ") == std::string::npos)
        r.insert(line);
    return r;
  };
  // The file, and the file without its EXIF box (its last), where the GeoTIFF tags are all the
  // EXIF a saved TIFF, JPEG or PNG gets and a saved JP2 file gains no EXIF box.
  const std::string file = TestDataPath("exiftool/Jpeg2000.jp2").string(), bare = Scratch()("no-exif.jp2");
  std::vector<uint8_t> bytes = ReadFileBytes(file);
  const std::string exifBox = "uuidJpgTiffExif->JP2";
  const auto exif = std::search(bytes.begin(), bytes.end(), exifBox.begin(), exifBox.end());
  ASSERT_NE(exif, bytes.end());
  bytes.erase(exif - 4, bytes.end());
  WriteFileBytes(bare, bytes);
  for (const std::string& src : {file, bare}) {
    const std::multiset<std::string> want = boxLines(src);
    EXPECT_GE(want.size(), 30u);
    for (const char* ext : {".jp2", ".tif", ".jpg", ".png"}) {
      SCOPED_TRACE(src + " as " + ext);
      const std::string out = Scratch()(std::string("boxes") + ext);
      TPxBitmap b;
      auto io = TPixoIO::CreateFromBitmap(&b);
      io->LoadFromFile(src);
      ASSERT_FALSE(io->Aborting());
      io->Params()->SetJ2000_Rate(0);
      io->SaveToFile(out);
      ASSERT_FALSE(io->Aborting());
      const std::string verdict = RunTool(python + " '" + judge + "' '" + src + "' '" + out + "'", rc);
      EXPECT_EQ(verdict, "0 difference(s)\n");
      if (std::string(ext) == ".jp2") EXPECT_EQ(boxLines(out), want);
    }
  }
}

// The boxes are read within the lengths the file states, whatever a box claims: one reaching past
// the end of the file or shorter than its own head is not read, nor anything after it; a uuid box
// too short for its UUID is passed over. The picture opens all the same (OpenJPEG refuses a file
// whose box is shorter than its head, cleanly). A box in the 64-bit length form and
// one running to the end of the file are read and written back in the short form, contents alike.
TEST(J2000, KeptBoxesAreReadWithinTheirLengths) {
  TPxBitmap fx;
  Fixture(fx);
  TIOParamsVals wp(nullptr);
  wp.SetJ2000_Rate(0);
  const std::vector<uint8_t> plain = WriteJ2K(fx, wp, 0);
  using B = std::vector<uint8_t>;
  const B xml = {'<', 'a', '/', '>'};
  const B geo = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43, 0xA5, 0xAE, 0x8C,
                 0xD7, 0xD5, 0xA6, 0xCE, 0x03, 'I',  'I',  42,   0,    8,    0, 0, 0};
  auto box = [](const char* Type, const B& Data, uint32_t Claimed = 0) {
    B r{0, 0, 0, 0, uint8_t(Type[0]), uint8_t(Type[1]), uint8_t(Type[2]), uint8_t(Type[3])};
    const uint32_t n = Claimed ? Claimed : uint32_t(Data.size() + 8);
    for (int i = 0; i < 4; ++i) r[i] = uint8_t(n >> (24 - 8 * i));
    r.insert(r.end(), Data.begin(), Data.end());
    return r;
  };
  B longForm{0, 0, 0, 1, 'x', 'm', 'l', ' ', 0, 0, 0, 0, 0, 0, 0, uint8_t(16 + xml.size())};
  longForm.insert(longForm.end(), xml.begin(), xml.end());
  const B toTheEnd = box("xml ", xml, 0xFFFFFFFF), runsOn = [&] {
    B r = box("xml ", xml);
    r[3] = 0;
    return r;
  }();
  const struct {
    const char* Name;
    std::vector<B> Boxes;
    size_t Kept;
    bool Opens = true;
  } cases[] = {
      {"an XML box and a GeoJP2 box", {box("xml ", xml), box("uuid", geo)}, 2},
      {"a box claiming more than the file", {box("xml ", xml), box("uuid", geo, 4096)}, 1},
      {"a length past the end", {toTheEnd, box("uuid", geo)}, 0},
      {"a box shorter than its head", {box("xml ", xml, 4), box("uuid", geo)}, 0, false},
      {"a uuid box without its UUID", {box("uuid", B(geo.begin(), geo.begin() + 8)), box("xml ", xml)}, 1},
      {"the 64-bit length form", {longForm, box("uuid", geo)}, 2},
      {"a box running to the end", {box("uuid", geo), runsOn}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    B file = plain;
    for (const B& b : c.Boxes) file.insert(file.end(), b.begin(), b.end());
    TPxBitmap back;
    TIOParamsVals p(nullptr);
    ASSERT_EQ(ReadJ2K(file, back, p), c.Opens);
    ASSERT_EQ(p.J2000_Boxes().size(), c.Kept);
    if (!c.Opens) continue;
    for (int32_t y = 0; y < fx.Height(); ++y) ASSERT_EQ(0, std::memcmp(back.ScanLine(y), fx.ScanLine(y), fx.Width() * 3));
    p.SetJ2000_Rate(0);
    const B saved = WriteJ2K(back, p, 0);
    for (const auto& k : p.J2000_Boxes()) {
      const B& want = std::memcmp(k.Type, "xml ", 4) == 0 ? xml : geo;
      EXPECT_EQ(k.Data, want);
      const B whole = box(std::string(k.Type, 4).c_str(), want);
      EXPECT_NE(std::search(saved.begin(), saved.end(), whole.begin(), whole.end()), saved.end()) << "written back";
    }
  }
}
