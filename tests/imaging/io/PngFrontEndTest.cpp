#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include <QImage>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxPNG.h"

using namespace jptest;

namespace {

bool ReadPng(const std::vector<uint8_t>& Data, TPxBitmap& B, TIOParamsVals& P, bool Preview = false) {
  TPxMemStream ms(const_cast<uint8_t*>(Data.data()), static_cast<int32_t>(Data.size()));
  TProgressHolder h;
  PNGReadStream(ms, &B, P, h.rec, Preview);
  return !h.aborting;
}

bool ReadPngFile(const std::string& Name, TPxBitmap& B, TIOParamsVals& P) { return ReadPng(ReadFileBytes(Name), B, P); }

std::vector<uint8_t> WritePng(TPxBitmap& B, TIOParamsVals& P, TPxBitmap* Mask) {
  TMemoryStream ms;
  TProgressHolder h;
  PNGWriteStream(ms, &B, P, h.rec, Mask);
  EXPECT_FALSE(h.aborting);
  return StreamBytes(ms);
}

// Chunk types of a PNG in order, and the IHDR's bit depth and colour type.
std::vector<std::string> Chunks(const std::vector<uint8_t>& F, int& Depth, int& Type) {
  std::vector<std::string> out;
  size_t i = 8;
  while (i + 12 <= F.size()) {
    const size_t len = (size_t(F[i]) << 24) | (F[i + 1] << 16) | (F[i + 2] << 8) | F[i + 3];
    const std::string type(reinterpret_cast<const char*>(&F[i + 4]), 4);
    if (type == "IHDR") {
      Depth = F[i + 16];
      Type = F[i + 17];
    }
    out.push_back(type);
    i += 12 + len;
  }
  return out;
}

bool SamePixels(TPxBitmap& A, TPxBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  const size_t n = static_cast<size_t>(A.Width()) * A.BitCount() / 8;
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.GetScanLine(y), B.GetScanLine(y), n) != 0) return false;
  if (A.HasAlphaChannel() != B.HasAlphaChannel()) return false;
  if (A.HasAlphaChannel())
    for (int32_t y = 0; y < A.Height(); ++y)
      if (std::memcmp(A.AlphaChannel()->GetScanLine(y), B.AlphaChannel()->GetScanLine(y), A.Width()) != 0) return false;
  return true;
}

}  // namespace

// The interlaced files of the suite decode to the same pixels as their plain twins, and every valid
// file of the suite loads.
TEST(PngFrontEnd, SuiteLoadsAndInterlacedMatchesPlain) {
  if (!TestDataAvailable()) GTEST_SKIP();
  const auto dir = TestDataPath("libpng/pngsuite");
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".png") continue;
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    EXPECT_TRUE(ReadPngFile(e.path().string(), b, p)) << e.path();
    EXPECT_FALSE(b.IsEmpty()) << e.path();
    const std::string name = e.path().filename().string();
    if (name[0] == 'i' && std::filesystem::exists(dir / name.substr(1))) {
      TPxBitmap plain;
      TIOParamsVals q(nullptr);
      ASSERT_TRUE(ReadPngFile((dir / name.substr(1)).string(), plain, q));
      EXPECT_TRUE(SamePixels(b, plain)) << name;
      EXPECT_TRUE(p.PNG_Interlaced());
    }
  }
  for (const auto& e : std::filesystem::directory_iterator(dir / "interlaced")) {
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    EXPECT_TRUE(ReadPngFile(e.path().string(), b, p)) << e.path();
  }
}

// Broken files are refused or decoded, never crash or read past their data.
TEST(PngFrontEnd, BrokenFilesFailCleanly) {
  if (!TestDataAvailable()) GTEST_SKIP();
  int32_t refused = 0;
  for (const char* sub : {"libpng/testpngs/crashers", "libpng/testpngs/badpal"})
    for (const auto& e : std::filesystem::directory_iterator(TestDataPath(sub))) {
      TPxBitmap b;
      TIOParamsVals p(nullptr);
      if (!ReadPngFile(e.path().string(), b, p)) ++refused;
    }
  EXPECT_GT(refused, 0);
  for (const auto& e : std::filesystem::directory_iterator(TestDataPath("pillow"))) {
    if (e.path().extension() != ".png") continue;
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    EXPECT_NO_THROW(ReadPngFile(e.path().string(), b, p)) << e.path();
  }
  // Cut inside the image data: the rows before the cut as the whole file gives them, the rest
  // blank, and the note that the file ends early (not the abort flag: the picture loads).
  auto data = ReadFileBytes(TestDataPath("pillow/hopper.png").string());
  TPxBitmap whole;
  TIOParamsVals wp(nullptr);
  PxCodecNoteClear();
  ASSERT_TRUE(ReadPng(data, whole, wp));
  EXPECT_FALSE(PxCodecLastNote().Truncated);
  // Cut at 60 %, and inside the first few kilobytes of the image data (less than libpng reads at once).
  for (const size_t keep : {data.size() * 6 / 10, size_t{6000}}) {
    const std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(keep));
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    PxCodecNoteClear();
    EXPECT_TRUE(ReadPng(cut, b, p)) << keep;
    EXPECT_TRUE(PxCodecLastNote().Truncated) << keep;
    ASSERT_EQ(b.Width(), 128);
    ASSERT_EQ(b.Height(), 128);
    for (int32_t y = 0; y < 16; ++y)
      EXPECT_EQ(std::memcmp(b.GetScanLine(y), whole.GetScanLine(y), 384), 0) << keep << ": row " << y;
    const auto* last = static_cast<const uint8_t*>(b.GetScanLine(127));
    EXPECT_EQ(std::count(last, last + 384, 0), 384) << keep;
  }
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  std::vector<uint8_t> empty;
  EXPECT_FALSE(ReadPng(empty, b, p));
}

// Pixel formats chosen by the reader, with and without the native choice.
TEST(PngFrontEnd, PixelFormatsOfTheReader) {
  if (!TestDataAvailable()) GTEST_SKIP();
  struct Case {
    const char* file;
    bool native;
    TPxPixelFormat pf;
    bool alpha;
  } cases[] = {{"basn0g01.png", false, px1g, false},  {"basn3p01.png", false, px24RGB, false},
               {"basn0g16.png", true, px16g, false},  {"basn0g16.png", false, px24RGB, false},
               {"basn3p08.png", true, px8p, false},   {"basn0g08.png", true, px8g, false},
               {"basn6a16.png", false, px24RGB, true}, {"ftbbn3p08.png", true, px8p, true},
               {"basn4a08.png", false, px24RGB, true}, {"basn2c16.png", true, px24RGB, false}};
  for (const Case& c : cases) {
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    p.IsNativePixelFormat = c.native;
    ASSERT_TRUE(ReadPngFile(TestDataPath(std::string("libpng/pngsuite/") + c.file).string(), b, p)) << c.file;
    EXPECT_EQ(b.PixelFormat(), c.pf) << c.file;
    EXPECT_EQ(b.HasAlphaChannel(), c.alpha) << c.file;
  }
  // The 1-bit palette picture takes the two palette colours.
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(ReadPngFile(TestDataPath("libpng/pngsuite/basn3p01.png").string(), b, p));
  ASSERT_EQ(p.ColorMapCount(), 2);
  const TRGB px = b.GetPixels_px24RGB(0, 0);
  EXPECT_TRUE(px == p.ColorMap()[0] || px == p.ColorMap()[1]);
  // Native 16-bit grey keeps full samples (the low byte too).
  TPxBitmap g;
  TIOParamsVals q(nullptr);
  q.IsNativePixelFormat = true;
  ASSERT_TRUE(ReadPngFile(TestDataPath("libpng/pngsuite/basn0g16.png").string(), g, q));
  bool lowBits = false;
  for (int32_t y = 0; y < g.Height(); ++y)
    for (int32_t x = 0; x < g.Width(); ++x) lowBits |= (g.GetPixels_px16g(x, y) & 0xFF) != 0;
  EXPECT_TRUE(lowBits);
}

// Every combination the writer offers passes pngcheck and reads back as written.
TEST(PngFrontEnd, WriterPassesPngcheckAndRoundTrips) {
  const bool check = ToolAvailable("pngcheck");
  TScratch tmp("pngw");
  TPxBitmap rgb;
  FillPattern(rgb, 37, 23);
  TPxBitmap alpha;
  alpha.Allocate(37, 23, px8g);
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x) static_cast<uint8_t*>(alpha.GetScanLine(y))[x] = static_cast<uint8_t>(x * 7);
  TPxBitmap grey16;
  grey16.Allocate(37, 23, px16g);
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x) grey16.SetPixels_px16g(x, y, static_cast<uint16_t>(x * 1700 + y * 3));
  TPxBitmap grey8;
  grey8.Allocate(37, 23, px8g);
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x) static_cast<uint8_t*>(grey8.GetScanLine(y))[x] = static_cast<uint8_t>(x * 6);

  struct Case {
    TPxBitmap* src;
    int32_t spp, bps;
    bool withAlpha, interlaced;
    int depth, type;
  } cases[] = {
      {&rgb, 3, 8, false, false, 8, 2},    {&rgb, 3, 8, true, false, 8, 6},   {&rgb, 3, 8, true, true, 8, 6},
      {&rgb, 1, 8, false, false, 8, 3},    {&rgb, 1, 4, false, false, 8, 3},  {&rgb, 1, 8, true, false, 8, 3},
      {&rgb, 1, 1, false, true, 1, 0},     {&grey16, 1, 16, false, false, 16, 0}, {&grey8, 1, 8, false, false, 8, 0},
      {&grey8, 1, 8, true, false, 8, 3},
  };
  int idx = 0;
  for (const Case& c : cases) {
    TIOParamsVals p(nullptr);
    p.SetSamplesPerPixel(c.spp);
    p.SetBitsPerSample(c.bps);
    p.SetPNG_Interlaced(c.interlaced);
    p.SetDpiX(150);
    p.SetDpiY(72);
    const auto bytes = WritePng(*c.src, p, c.withAlpha ? &alpha : nullptr);
    int depth = 0, type = 0;
    const auto chunks = Chunks(bytes, depth, type);
    EXPECT_EQ(depth, c.depth) << idx;
    EXPECT_EQ(type, c.type) << idx;
    if (c.spp == 1 && c.bps == 4) {
      EXPECT_EQ(p.BitsPerSample(), 8);
    }
    if (check) {
      WriteFileBytes(tmp("w.png"), bytes);
      int rc;
      const std::string out = RunTool("pngcheck -q " + tmp("w.png"), rc);
      EXPECT_EQ(rc, 0) << idx << ": " << out;
    }
    TPxBitmap back;
    TIOParamsVals q(nullptr);
    q.IsNativePixelFormat = c.src == &grey16;
    ASSERT_TRUE(ReadPng(bytes, back, q)) << idx;
    EXPECT_EQ(q.DpiX(), 150);
    EXPECT_EQ(q.DpiY(), 72);
    if (c.src == &rgb && c.spp == 3) {
      EXPECT_EQ(back.GetPixels_px24RGB(11, 7), rgb.GetPixels_px24RGB(11, 7)) << idx;
      if (c.withAlpha) {
        EXPECT_EQ(back.GetAlpha(11, 7), 77) << idx;
      }
    }
    if (c.src == &grey16) {
      EXPECT_EQ(back.GetPixels_px16g(5, 3), grey16.GetPixels_px16g(5, 3));
    }
    ++idx;
  }
}

// Small rules of the writer: an opaque mask writes no alpha, text chunks up to the shorter list,
// a short write stops the rows without an exception.
TEST(PngFrontEnd, WriterRules) {
  TPxBitmap rgb;
  FillPattern(rgb, 10, 10);
  TPxBitmap opaque;
  opaque.Allocate(10, 10, px8g);
  opaque.Fill(255);
  TIOParamsVals p(nullptr);
  p.PNG_TextKeys()->Add("Title");
  p.PNG_TextKeys()->Add("Author");
  p.PNG_TextKeys()->Add("Extra");
  p.PNG_TextValues()->Add("A picture");
  p.PNG_TextValues()->Add("Zoë");
  const auto bytes = WritePng(rgb, p, &opaque);
  int depth, type;
  const auto chunks = Chunks(bytes, depth, type);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "tEXt"), 2);
  TPxBitmap back;
  TIOParamsVals q(nullptr);
  ASSERT_TRUE(ReadPng(bytes, back, q));
  ASSERT_EQ(q.PNG_TextValues()->Count(), 2);
  EXPECT_EQ(q.PNG_TextValues()->Strings(1), "Zoë");

  // Preview fills the parameters and leaves the bitmap alone; no pHYs gives the default resolution.
  TPxBitmap keep;
  keep.Allocate(2, 2, px8g);
  TIOParamsVals r(nullptr);
  const auto suite = TestDataAvailable() ? ReadFileBytes(TestDataPath("libpng/pngsuite/basn2c08.png").string()) : bytes;
  ASSERT_TRUE(ReadPng(suite, keep, r, true));
  EXPECT_EQ(keep.Width(), 2);
  EXPECT_EQ(r.Width(), TestDataAvailable() ? 32 : 10);
  if (TestDataAvailable()) {
    EXPECT_EQ(r.DpiX(), 300);
  }

  // A stream that refuses writes: the flag, no exception.
  class TFullStream : public TMemoryStream {
  public:
    int32_t Write(const void*, int32_t) override { return 0; }
  } full;
  TProgressHolder h;
  EXPECT_NO_THROW(PNGWriteStream(full, &rgb, p, h.rec, nullptr));
  EXPECT_TRUE(h.aborting);
}

TEST(PngFrontEnd, TryStreamKeepsPosition) {
  std::vector<uint8_t> d = {0, 0, 0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6};
  TPxMemStream ms(d.data(), static_cast<int32_t>(d.size()));
  ms.SetPosition(2);
  EXPECT_TRUE(PNGTryStream(ms));
  EXPECT_EQ(ms.Position(), 2);
  ms.SetPosition(8);  // fewer than 8 bytes left
  EXPECT_FALSE(PNGTryStream(ms));
  EXPECT_EQ(ms.Position(), 8);
}

// Every file of the suite decodes as vips decodes it, compared at 8 bits per sample (vips's
// conversion takes 16-bit samples by their high byte, as our 8-bit view does); colour only where
// the file is opaque, alpha everywhere. (PIL is no oracle here: it ignores the transparent grey of
// 2- and 4-bit files.)
TEST(PngFrontEnd, SuiteMatchesVips) {
  if (!TestDataAvailable() || !ToolAvailable("vips")) GTEST_SKIP() << "needs the test images and vips";
  TScratch tmp("png-vips");
  const auto dir = TestDataPath("libpng/pngsuite");
  int rc = 0;
  RunTool("cd '" + dir.string() + "' && ls *.png | xargs -P 8 -I{} vips colourspace {} '" + tmp("") + "{}' srgb", rc);
  ASSERT_EQ(rc, 0);
  int compared = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".png") continue;
    const std::string name = e.path().filename().string();
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    ASSERT_TRUE(ReadPngFile(e.path().string(), b, p)) << name;
    QImage img(QString::fromStdString(tmp(name)));
    ASSERT_FALSE(img.isNull()) << name;
    img = img.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.width(), b.Width()) << name;
    ASSERT_EQ(img.height(), b.Height()) << name;
    int worst = 0;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const QRgb r = img.pixel(x, y);
        const TRGB c = b.GetPixels(x, y);
        const int a = b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255;
        worst = std::max(worst, std::abs(a - qAlpha(r)));
        if (qAlpha(r) == 255)
          worst = std::max({worst, std::abs(c.r - qRed(r)), std::abs(c.g - qGreen(r)), std::abs(c.b - qBlue(r))});
      }
    EXPECT_EQ(worst, 0) << name;
    ++compared;
  }
  EXPECT_GT(compared, 30);
}

// A photo's metadata in a PNG as exiftool writes it (eXIf with maker notes, iCCP with the common
// "sRGB IEC61966-2.1" profile libpng knows as faulty, XMP in iTXt) is read into the fields a
// JPEG fills, and written back so that exiftool finds the same.
TEST(PngFrontEnd, PhotoMetadataReadAndWrittenBack) {
  if (!TestDataAvailable() || !ToolAvailable("exiftool") || !ToolAvailable("convert")) GTEST_SKIP() << "no exiftool";
  TScratch tmp("pngmeta");
  const std::string jpg = TestDataPath("pillow/flower.jpg").string(), png = tmp("photo.png"), icc = tmp("iec.icc");
  int rc = 0;
  RunTool("exiftool -b -ICC_Profile '" + TestDataPath("pillow/pil_sample_rgb.jpg").string() + "' > '" + icc + "'", rc);
  RunTool("convert '" + jpg + "' -strip '" + png + "'", rc);
  RunTool("exiftool -q -overwrite_original -tagsfromfile '" + jpg + "' -exif:all '-ICC_Profile<=" + icc +
              "' '-XMP-dc:Title=Flowers at noon' '" + png + "'", rc);
  ASSERT_EQ(rc, 0);
  auto facts = [&rc](const std::string& F) {
    return RunTool("exiftool -s -f -Make -Model -DateTimeOriginal -IFD0:XResolution -ProfileDescription -XMP-dc:Title '" +
                       F + "'; exiftool -s -Canon:all '" + F + "' | md5sum", rc);
  };
  const std::string want = facts(png);
  ASSERT_NE(want.find("sRGB IEC61966-2.1"), std::string::npos) << want;

  TPxBitmap b;
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(ReadPngFile(png, b, p));
  EXPECT_TRUE(p.EXIF_HasEXIFData());
  EXPECT_EQ(p.EXIF_Make(), "Canon");
  EXPECT_EQ(p.DpiX(), 180);  // no pHYs: the camera's resolution
  ASSERT_TRUE(p.InputICCProfileOpt() && p.InputICCProfileOpt()->IsValid());
  EXPECT_EQ(p.InputICCProfileOpt()->Description(), "sRGB IEC61966-2.1");
  EXPECT_NE(p.XMP_Info().find("Flowers at noon"), std::string::npos);
  for (int32_t i = 0; i < p.PNG_TextKeys()->Count(); ++i) EXPECT_NE(p.PNG_TextKeys()->Strings(i), "XML:com.adobe.xmp");

  // Written with the parameters as read for a save (the profile not applied to these pixels).
  TPxBitmap none;
  TIOParamsVals q(nullptr);
  ASSERT_TRUE(ReadPng(ReadFileBytes(png), none, q, true));
  const std::string out = tmp("back.png");
  const std::vector<uint8_t> bytes = WritePng(b, q, nullptr);
  WriteFileBytes(out, bytes);
  EXPECT_EQ(facts(out), want);
  // One eXIf, before the image data, as the format asks.
  int depth, type;
  const auto chunks = Chunks(bytes, depth, type);
  EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "eXIf"), 1);
  EXPECT_LT(std::find(chunks.begin(), chunks.end(), "eXIf"), std::find(chunks.begin(), chunks.end(), "IDAT"));
}

// An eXIf after the image data (allowed, and written so by some tools) gives the same EXIF as one
// before it, to a full read and to a read of the parameters alone.
TEST(PngFrontEnd, ExifAfterTheImageDataIsRead) {
  if (!TestDataAvailable() || !ToolAvailable("exiftool") || !ToolAvailable("convert")) GTEST_SKIP() << "no exiftool";
  TScratch tmp("pnglateexif");
  const std::string jpg = TestDataPath("pillow/flower.jpg").string(), png = tmp("photo.png");
  int rc = 0;
  RunTool("convert '" + jpg + "' -strip '" + png + "'", rc);
  RunTool("exiftool -q -overwrite_original -tagsfromfile '" + jpg + "' -exif:all '" + png + "'", rc);
  ASSERT_EQ(rc, 0);
  // The eXIf chunk moved, whole with its CRC, to just before IEND.
  std::vector<uint8_t> f = ReadFileBytes(png);
  std::vector<uint8_t> exif, rest(f.begin(), f.begin() + 8);
  for (size_t i = 8; i + 12 <= f.size();) {
    const size_t len = size_t(f[i]) << 24 | size_t(f[i + 1]) << 16 | size_t(f[i + 2]) << 8 | f[i + 3];
    const std::string type(f.begin() + long(i) + 4, f.begin() + long(i) + 8);
    std::vector<uint8_t>& to = type == "eXIf" ? exif : rest;
    if (type == "IEND") rest.insert(rest.end(), exif.begin(), exif.end());
    to.insert(to.end(), f.begin() + long(i), f.begin() + long(i + 12 + len));
    i += 12 + len;
  }
  ASSERT_FALSE(exif.empty());
  const std::string late = tmp("late.png");
  WriteFileBytes(late, rest);
  ASSERT_NE(RunTool("pngcheck -v '" + late + "'", rc).find("eXIf"), std::string::npos);
  for (const bool paramsOnly : {false, true}) {
    SCOPED_TRACE(paramsOnly ? "parameters only" : "full read");
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    ASSERT_TRUE(ReadPng(rest, b, p, paramsOnly));
    EXPECT_TRUE(p.EXIF_HasEXIFData());
    EXPECT_EQ(p.EXIF_Make(), "Canon");
    EXPECT_EQ(p.EXIF_Model(), "Canon PowerShot S40");
    EXPECT_EQ(p.DpiX(), 180);  // no pHYs: the camera's resolution
  }
}

// The picture's XMP is the text under its keyword; a text under that keyword that names a language
// (as some converters write it) is a translated text of the file to exiftool, not XMP. It is read and
// written back as that text, and gives the picture no XMP that the file's readers never saw.
TEST(PngFrontEnd, AnXmpPacketThatNamesALanguageStaysAText) {
  if (!ToolAvailable("exiftool") || std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs exiftool and Pillow";
  TScratch tmp("pngtextxmp");
  int rc = 0;
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string src = tmp(compressed ? "z.png" : "t.png"), out = tmp(compressed ? "z-out.png" : "t-out.png");
    RunTool(std::string("/usr/bin/python3 -c \"import sys; from PIL import Image, PngImagePlugin as P\n"
                        "i = P.PngInfo(); i.add_itxt('XML:com.adobe.xmp', '<x:xmpmeta xmlns:x=\\\"adobe:ns:meta/\\\"><rdf:RDF "
                        "xmlns:rdf=\\\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\\\"><rdf:Description "
                        "xmlns:dc=\\\"http://purl.org/dc/elements/1.1/\\\" dc:format=\\\"image/png\\\"/></rdf:RDF></x:xmpmeta>', "
                        "lang='UTF-8', tkey='XML:com.adobe.xmp', zip=") + (compressed ? "True" : "False") + ")\n"
            "Image.new('RGB', (4, 3), (10, 20, 30)).save(sys.argv[1], pnginfo=i)\" '" + src + "'", rc);
    ASSERT_EQ(rc, 0);
    const std::string said = RunTool("exiftool -s -PNG:XMLcomadobexmp -XMP:all '" + src + "'", rc);
    ASSERT_NE(said.find("XMLcomadobexmp"), std::string::npos) << said;
    ASSERT_EQ(said.find("Format"), std::string::npos) << "the fixture's text is read as XMP: " << said;
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    ASSERT_TRUE(ReadPngFile(src, b, p));
    EXPECT_EQ(p.XMP_Info(), "");
    WriteFileBytes(out, WritePng(b, p, nullptr));
    EXPECT_EQ(RunTool("exiftool -s -PNG:XMLcomadobexmp -XMP:all '" + out + "'", rc), said);
  }
}

// A file whose rows are all there but that ends before its end chunk (Pillow: "Truncated File
// Read"; pngcheck: "EOF while reading IDAT data") is shown whole and said to lack its end; a whole
// file is not.
TEST(PngFrontEnd, AMissingEndIsNoted) {
  if (!TestDataAvailable()) GTEST_SKIP();
  const auto read = [](const std::vector<uint8_t>& Data) {
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    PxCodecNoteClear();
    EXPECT_TRUE(ReadPng(Data, b, p));
    return PxCodecLastNote();
  };
  const auto hopper = ReadFileBytes(TestDataPath("pillow/hopper.png").string());
  EXPECT_FALSE(read(hopper).EndMissing);
  const std::vector<uint8_t> noEnd(hopper.begin(), hopper.end() - 12);  // without its IEND chunk
  for (const auto& data : {noEnd, ReadFileBytes(TestDataPath("pillow/truncated_end_chunk.png").string())}) {
    const TPxCodecNote note = read(data);
    EXPECT_TRUE(note.EndMissing);
    EXPECT_FALSE(note.Truncated);
    EXPECT_EQ(note.Damage, "");
  }
}

// Palette pictures whose pixels name entries past the palette (libpng's badpal set; ImageMagick
// refuses them, "invalid colormap index") are shown with the damage told: every pixel as Pillow
// reads its index, the colour of that entry, or black past the palette. Sound palette files of
// every depth, plain and interlaced, tell nothing.
TEST(PngFrontEnd, IndicesPastThePaletteAreTold) {
  if (!TestDataAvailable() || std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs the test images and Pillow";
  TScratch tmp("png-badpal");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(TestDataPath("libpng/testpngs/badpal")))
    files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  for (const char* n : {"basn3p01.png", "basn3p02.png", "basn3p04.png", "basn3p08.png", "ibasn3p08.png", "ftbbn3p08.png"})
    files.push_back(TestDataPath("libpng/pngsuite").string() + "/" + n);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    SCOPED_TRACE(f);
    // Pillow's indices and palette: "W H N", N palette colours, W x H indices.
    const std::string out = tmp(std::to_string(i) + ".pal");
    int rc = 0;
    RunTool("/usr/bin/python3 -c \"import sys; from PIL import Image\nim = Image.open(sys.argv[1]); im.load()\n"
            "pal = im.palette.tobytes() if im.mode == 'P' else b''\nn = len(pal) // 3\n"
            "open(sys.argv[2], 'wb').write(b'%d %d %d\\n' % (im.width, im.height, n) + pal + im.tobytes())\" '" +
                f + "' '" + out + "'",
            rc);
    ASSERT_EQ(rc, 0);
    const auto ref = ReadFileBytes(out);
    const auto eol = std::find(ref.begin(), ref.end(), '\n');
    int32_t w = 0, h = 0, n = 0;
    ASSERT_EQ(std::sscanf(std::string(ref.begin(), eol).c_str(), "%d %d %d", &w, &h, &n), 3);
    ASSERT_GT(n, 0);
    ASSERT_EQ(static_cast<size_t>(ref.end() - eol - 1), static_cast<size_t>(3 * n + w * h));
    const uint8_t* pal = &*(eol + 1);
    const uint8_t* idx = pal + 3 * n;
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    PxCodecNoteClear();
    ASSERT_TRUE(ReadPngFile(f, b, p));
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    bool past = false;
    int wrong = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int i = idx[static_cast<size_t>(y) * w + x];
        past = past || i >= n;
        const TRGB want = i < n ? TRGB{pal[3 * i + 2], pal[3 * i + 1], pal[3 * i]} : TRGB{};
        const TRGB c = b.GetPixels(x, y);
        wrong += !(c == want);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(PxCodecLastNote().Damage, past ? kPxPastPaletteDamage : "");
    EXPECT_EQ(past, f.find("/badpal/") != std::string::npos);
  }
}
