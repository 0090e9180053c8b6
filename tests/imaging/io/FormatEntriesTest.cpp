#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/core/PxIPTC.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/io/PxMetaInject.h"

using namespace jptest;

namespace {

class FormatEntries : public ::testing::Test {
protected:
  void SetUp() override { PxIOModuleStartup(); }
  void TearDown() override { PxIOModuleShutdown(); }
};

std::unique_ptr<TPixoIO> PictureIO(int32_t W, int32_t H) {
  auto io = std::make_unique<TPixoIO>();
  FillPattern(*io->PxBitmap(), W, H);
  return io;
}

}  // namespace

// The front end reads and writes JPEG and PNG through the registered routes; what it writes passes
// the outside checkers and keeps comments and transparency.
TEST_F(FormatEntries, RoutesThroughTheFrontEnd) {
  TScratch tmp("entries");
  auto io = PictureIO(50, 40);
  const char com[] = "kept comment";
  io->Params()->JPEG_MarkerList()->AddMarker(0xFE, com, sizeof(com));
  io->SaveToFile(tmp("a.jpg"));
  ASSERT_FALSE(io->Aborting());
  if (ToolAvailable("djpeg")) {
    int rc;
    RunTool("djpeg -outfile /dev/null " + tmp("a.jpg"), rc);
    EXPECT_EQ(rc, 0);
  }
  TPixoIO in;
  in.LoadFromFile(tmp("a.jpg"));
  ASSERT_FALSE(in.Aborting());
  EXPECT_EQ(in.PxBitmap()->Width(), 50);
  EXPECT_EQ(in.Params()->FileType(), iofmtJPEG);
  ASSERT_EQ(in.Params()->JPEG_MarkerList()->Count(), 1);
  EXPECT_STREQ(static_cast<const char*>(in.Params()->JPEG_MarkerList()->MarkerData(0)), com);

  // PNG with an alpha channel.
  auto png = PictureIO(20, 10);
  TPxBitmap* a = png->PxBitmap()->AlphaChannel();
  for (int32_t y = 0; y < 10; ++y) std::memset(a->GetScanLine(y), y * 20, 20);
  png->SaveToFile(tmp("a.png"));
  ASSERT_FALSE(png->Aborting());
  if (ToolAvailable("pngcheck")) {
    int rc;
    const std::string out = RunTool("pngcheck -q " + tmp("a.png"), rc);
    EXPECT_EQ(rc, 0) << out;
  }
  TPixoIO pin;
  pin.LoadFromFileAuto(tmp("a.png"));
  ASSERT_FALSE(pin.Aborting());
  ASSERT_TRUE(pin.PxBitmap()->HasAlphaChannel());
  EXPECT_EQ(pin.PxBitmap()->GetAlpha(3, 7), 140);
  EXPECT_EQ(pin.Params()->SamplesPerPixel(), 4);

  // A PNG named .jpg loads through the JPEG entry when the name decides, as PNG when the content does.
  std::filesystem::copy_file(tmp("a.png"), tmp("p.jpg"));
  TPixoIO byName;
  byName.LoadFromFile(tmp("p.jpg"));
  EXPECT_TRUE(byName.Aborting());
  TPixoIO byContent;
  byContent.LoadFromFileAuto(tmp("p.jpg"));
  EXPECT_FALSE(byContent.Aborting());
  EXPECT_EQ(byContent.Params()->FileType(), iofmtPNG);
}

// With StreamHeaders a JPEG stream carries its 12-byte header, whose length counts the bytes after
// it; loading leaves the stream right after the picture, also without StreamHeaders.
TEST_F(FormatEntries, JpegStreamHeaders) {
  auto io = PictureIO(30, 20);
  io->SetStreamHeaders(true);
  TMemoryStream ms;
  ms.WriteBuffer("xy", 2);
  SaveToStreamJpeg(*io, ms);
  ms.WriteBuffer("tail", 4);
  const auto bytes = StreamBytes(ms);
  ASSERT_EQ(std::memcmp(&bytes[2], "JFIF\0", 5), 0);
  int32_t len;
  std::memcpy(&len, &bytes[10], 4);
  EXPECT_EQ(len, static_cast<int32_t>(bytes.size()) - 2 - 12 - 4);
  for (bool headers : {true, false}) {
    TPixoIO in;
    in.SetStreamHeaders(headers);
    ms.SetPosition(2);
    LoadFromStreamJpeg(in, ms);
    EXPECT_FALSE(in.Aborting());
    EXPECT_EQ(in.PxBitmap()->Width(), 30);
    EXPECT_EQ(ms.Position(), static_cast<int64_t>(bytes.size()) - 4);
  }
  // A PCX stream without its header is refused when headers are expected.
  TPixoIO pcx;
  pcx.SetStreamHeaders(true);
  TMemoryStream plain;
  plain.WriteBuffer("\x0a\x05\x01\x08 and more bytes", 20);
  plain.SetPosition(0);
  LoadFromStreamPCX(pcx, plain);
  EXPECT_TRUE(pcx.Aborting());
}

// The resolution resource of a Photoshop APP13 block takes the current resolution on saving.
TEST_F(FormatEntries, ResolutionResourceRewritten) {
  TIOParamsVals p(nullptr);
  std::vector<uint8_t> app13 = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                                '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16};
  app13.resize(app13.size() + 16, 0);
  p.JPEG_MarkerList()->AddMarker(0xED, app13.data(), static_cast<uint16_t>(app13.size()));
  p.IPTC_Info()->SetUserChanged(false);  // as after reading a file
  p.SetDpiX(240);
  p.SetDpiY(120);
  PxJpegPrepareMarkers(p);
  const auto* d = static_cast<const uint8_t*>(p.JPEG_MarkerList()->MarkerData(0));
  EXPECT_EQ(d[26], 0);
  EXPECT_EQ(d[27], 240);
  EXPECT_EQ(d[31], 1);
  EXPECT_EQ(d[35], 120);
}

// IPTC injected into a JPEG file is read back by exiftool; a damaged file is left as it was.
TEST_F(FormatEntries, InjectIptcIntoFile) {
  TScratch tmp("inject");
  auto io = PictureIO(24, 24);
  io->SaveToFile(tmp("i.jpg"));
  TPixoIO meta;
  meta.Params()->IPTC_Info()->AddStringItem(2, 120, "A caption");
  meta.Params()->IPTC_Info()->AddStringItem(2, 80, "Somebody");
  int32_t finished = 0;
  meta.OnFinishWork = [&](TObject*) { ++finished; };
  EXPECT_TRUE(InjectJpegIPTC(meta, tmp("i.jpg")));
  EXPECT_EQ(finished, 1);
  if (ToolAvailable("exiftool")) {
    int rc;
    const std::string out = RunTool("exiftool -s -IPTC:Caption-Abstract -IPTC:By-line " + tmp("i.jpg"), rc);
    EXPECT_NE(out.find("A caption"), std::string::npos) << out;
    EXPECT_NE(out.find("Somebody"), std::string::npos) << out;
  }
  std::vector<uint8_t> broken = ReadFileBytes(tmp("i.jpg"));
  broken[3] = 0x05;  // the first marker code becomes invalid
  WriteFileBytes(tmp("b.jpg"), broken);
  EXPECT_FALSE(InjectJpegIPTC(meta, tmp("b.jpg")));
  EXPECT_EQ(ReadFileBytes(tmp("b.jpg")), broken);
  EXPECT_THROW(InjectJpegIPTC(meta, tmp("missing.jpg")), Exception);
}

// A JPEG's Photoshop resource block (print, URL, slices, IPTC digest) comes through a save and an
// IPTC injection whole, as exiftool reads it; only its IPTC resource is made anew.
TEST_F(FormatEntries, PhotoshopBlockStaysWhole) {
  if (!TestDataAvailable() || !ToolAvailable("exiftool")) GTEST_SKIP() << "no test pictures or exiftool";
  TScratch tmp("photoshop");
  const std::string src = TestDataPath("exiftool/IPTC.jpg").string();
  // The metadata as a save takes it: read without the picture, given to a front end that holds it.
  TPixoIO meta;
  meta.ParamsFromFile(src);
  ASSERT_FALSE(meta.Aborting());
  auto io = PictureIO(24, 16);
  io->AssignParams(meta);
  io->SaveToFile(tmp("saved.jpg"));
  ASSERT_TRUE(InjectJpegIPTC(*io, tmp("saved.jpg")));
  int rc;
  const std::string want = RunTool("exiftool -a -s -n -Photoshop:all -IPTC:all " + src, rc);
  EXPECT_NE(want.find("URL"), std::string::npos) << want;
  EXPECT_EQ(RunTool("exiftool -a -s -n -Photoshop:all -IPTC:all " + tmp("saved.jpg"), rc), want);
}

// A block whose last resource has an odd size and no padding byte (as some writers end it) is read
// to its end and no further; the kept resource gets its padding.
TEST(PhotoshopBlock, LastOddResourceWithoutPadding) {
  const std::string block = std::string("Photoshop 3.0\0", 14) +
                            std::string("8BIM\x04\x0B\0\0\0\0\0\x03" "abc", 15);  // URL resource, empty name, 3 bytes
  const std::vector<uint8_t> old(block.begin(), block.end());
  TPxIPTCInfoList none;
  const std::vector<uint8_t> got = JPEGPhotoshopBlockWithIPTC(old.data(), old.size(), none);
  std::vector<uint8_t> want = old;
  want.push_back(0);
  EXPECT_EQ(got, want);
}

// The in-place transformation uses the first free temporary name, leaves none behind, and restores
// the file when it fails.
TEST_F(FormatEntries, LosslessTransformFileInPlace) {
  TScratch tmp("tfile");
  auto io = PictureIO(48, 32);
  io->SaveToFile(tmp("a.jpg"));
  std::ofstream(tmp("a.jpg0")) << "occupied";
  EXPECT_TRUE(JpegLosslessTransformFile(tmp("a.jpg"), jtRotate90, false, TRect{}, jcopyAll, false));
  EXPECT_TRUE(std::filesystem::exists(tmp("a.jpg0")));
  EXPECT_FALSE(std::filesystem::exists(tmp("a.jpg1")));
  TPixoIO in;
  in.LoadFromFile(tmp("a.jpg"));
  EXPECT_EQ(in.PxBitmap()->Width(), 32);
  EXPECT_EQ(in.PxBitmap()->Height(), 48);

  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
  WriteFileBytes(tmp("j.jpg"), junk);
  EXPECT_FALSE(JpegLosslessTransformFile(tmp("j.jpg"), jtRotate90, false, TRect{}, jcopyAll, false));
  EXPECT_EQ(ReadFileBytes(tmp("j.jpg")), junk);
  EXPECT_FALSE(std::filesystem::exists(tmp("j.jpg0")));
}

TEST_F(FormatEntries, PrintLog) {
  TScratch tmp("log");
  SetPrintLogFile(tmp("log.txt"));
  WritePrintLog("first");
  WritePrintLog("second");
  SetPrintLogFile(std::string());
  WritePrintLog("not written");
  std::ifstream f(tmp("log.txt"));
  std::string l1, l2, l3;
  std::getline(f, l1);
  std::getline(f, l2);
  EXPECT_NE(l1.find(" : first"), std::string::npos);
  EXPECT_NE(l2.find(" : second"), std::string::npos);
  EXPECT_FALSE(std::getline(f, l3));
}

// EXIF written by the JPEG writer and by the injection is read back by exiftool and by the reader.
// It needs the TIFF codec, which builds and parses the EXIF block; without it the test is skipped.
TEST_F(FormatEntries, ExifWrittenAndInjected) {
  if (!PxCodecRoute(iofmtTIFF).WriteStream || !PxCodecRoute(iofmtTIFF).ReadStream) GTEST_SKIP() << "no TIFF codec";
  TScratch tmp("exif");
  auto io = PictureIO(64, 48);
  TIOParamsVals& p = *io->Params();
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Make("ZarvoCam");
  p.SetEXIF_Model("Model Seven");
  p.SetEXIF_DateTime("2024:05:06 07:08:09");
  io->SaveToFile(tmp("e.jpg"));
  ASSERT_FALSE(io->Aborting());
  int rc;
  std::string out;
  if (ToolAvailable("exiftool")) {
    out = RunTool("exiftool -s -Make -Model -ModifyDate " + tmp("e.jpg"), rc);
    EXPECT_NE(out.find("ZarvoCam"), std::string::npos) << out;
    EXPECT_NE(out.find("Model Seven"), std::string::npos) << out;
  }
  TPixoIO in;
  in.LoadFromFile(tmp("e.jpg"));
  EXPECT_TRUE(in.Params()->EXIF_HasEXIFData());
  EXPECT_EQ(in.Params()->EXIF_Make(), "ZarvoCam");

  in.Params()->SetEXIF_Software("Injected");
  EXPECT_TRUE(InjectJpegEXIF(in, tmp("e.jpg")));
  if (ToolAvailable("exiftool")) {
    out = RunTool("exiftool -s -Software -Make " + tmp("e.jpg"), rc);
    EXPECT_NE(out.find("Injected"), std::string::npos) << out;
    EXPECT_NE(out.find("ZarvoCam"), std::string::npos) << out;
  }
}
