#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "JpegPngTestUtil.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxTIFFHandler.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"

using namespace jptest;

namespace {

class EXIFBlock : public ::testing::Test {
protected:
  void SetUp() override {
    PxIOModuleStartup();
    // The TIFF route, for the front-end paths, while the registry does not offer it itself.
    if (!PxCodecRoute(iofmtTIFF).WriteStream) PxRegisterCodec(iofmtTIFF, TIFFFrontRead, TIFFFrontWrite, TIFFFrontTry);
  }
  void TearDown() override { PxIOModuleShutdown(); }
};

void FillExif(TIOParamsVals& p) {
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Make("ZarvoCam");
  p.SetEXIF_Model("Model Seven");
  p.SetEXIF_Artist("Ann Example");
  p.SetEXIF_DateTimeOriginal("2024:05:06 07:08:09");
  p.SetEXIF_ExposureTime(0.004);
  p.SetEXIF_FNumber(5.6);
  p.SetEXIF_ISOSpeedRatings(0, 400);
  p.SetEXIF_GPSVersionID("2.2.0.0");
  p.SetEXIF_GPSLatitudeRef("N");
  p.SetEXIF_GPSLatitudeDegrees(45);
  p.SetEXIF_GPSLatitudeMinutes(30);
  p.SetEXIF_GPSLatitudeSeconds(0);
}

std::unique_ptr<TPixoIO> PictureIO(int32_t W, int32_t H) {
  auto io = std::make_unique<TPixoIO>();
  FillPattern(*io->PxBitmap(), W, H);
  return io;
}

}  // namespace

// EXIF written into a JPEG is what exiftool reads.
TEST_F(EXIFBlock, ExiftoolReadsWhatTheJpegCarries) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "no exiftool";
  TScratch tmp("exifblock");
  auto io = PictureIO(64, 48);
  FillExif(*io->Params());
  io->SaveToFile(tmp("e.jpg"));
  ASSERT_FALSE(io->Aborting());
  int rc;
  const std::string out = RunTool(
      "exiftool -s -s -s -n -Make -Model -Artist -DateTimeOriginal -ExposureTime -FNumber -ISO -GPSLatitude "
      "-GPSLatitudeRef " + tmp("e.jpg"), rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "ZarvoCam\nModel Seven\nAnn Example\n2024:05:06 07:08:09\n0.004\n5.6\n400\n45.5\nN\n");
}

// Fields and thumbnail survive a trip through the block; the block begins with its header.
TEST_F(EXIFBlock, RoundTripThroughBuffer) {
  TIOParamsVals src(nullptr);
  FillExif(src);
  auto thumb = std::make_unique<TPxBitmap>();
  FillPattern(*thumb, 40, 30);
  src.SetEXIF_Bitmap(std::move(thumb));
  std::vector<uint8_t> buf;
  PxSaveEXIFToBuffer(src, buf, true);
  ASSERT_GT(buf.size(), 14u);
  EXPECT_EQ(std::memcmp(buf.data(), "Exif\0\0II\x2A\0", 10), 0);

  TIOParamsVals dst(nullptr);
  ASSERT_TRUE(PxLoadEXIFFromBuffer(buf.data(), static_cast<int32_t>(buf.size()), dst));
  EXPECT_TRUE(dst.EXIF_HasEXIFData());
  EXPECT_EQ(dst.EXIF_Make(), "ZarvoCam");
  EXPECT_EQ(dst.EXIF_Artist(), "Ann Example");
  EXPECT_EQ(dst.EXIF_DateTimeOriginal(), "2024:05:06 07:08:09");
  EXPECT_NEAR(dst.EXIF_FNumber(), 5.6, 1e-6);
  EXPECT_EQ(dst.GetEXIF_ISOSpeedRatings(0), 400);
  EXPECT_EQ(dst.EXIF_GPSLatitudeRef(), "N");
  EXPECT_NEAR(dst.EXIF_GPSLatitudeMinutes(), 30, 1e-6);
  ASSERT_NE(dst.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(dst.EXIF_Bitmap()->Width(), 40);
  EXPECT_EQ(dst.EXIF_Bitmap()->Height(), 30);

  // Without the header flag the block is the TIFF alone; a payload that is no EXIF changes nothing.
  std::vector<uint8_t> bare;
  PxSaveEXIFToBuffer(src, bare, false);
  EXPECT_EQ(bare.size() + 6, buf.size());
  const uint8_t jfif[] = "JFIF\0\0II*\0";
  TIOParamsVals untouched(nullptr);
  EXPECT_FALSE(PxLoadEXIFFromBuffer(jfif, sizeof jfif, untouched));
  EXPECT_FALSE(untouched.EXIF_HasEXIFData());
}

// Every truncation of a block is read or refused without reading past its end; one cut inside
// the header is refused and leaves the parameters as they were.
TEST_F(EXIFBlock, TruncatedBlocksAreRefusedCleanly) {
  TIOParamsVals src(nullptr);
  FillExif(src);
  std::vector<uint8_t> buf;
  PxSaveEXIFToBuffer(src, buf, true);
  ASSERT_FALSE(buf.empty());
  for (size_t n = 6; n < buf.size(); ++n) {
    std::vector<uint8_t> cut(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));  // exact size for ASan
    TIOParamsVals dst(nullptr);
    dst.SetEXIF_Make("before");
    const bool ok = PxLoadEXIFFromBuffer(cut.data(), static_cast<int32_t>(cut.size()), dst);
    if (n < 6 + 8 + 2) {
      EXPECT_FALSE(ok) << n;
      EXPECT_EQ(dst.EXIF_Make(), "before") << n;
      EXPECT_FALSE(dst.EXIF_HasEXIFData()) << n;
    }
  }
}

// The EXIF of a TIFF-structured stream at an offset, with its first page as thumbnail; the plain
// tag reader takes the page's tags straight in. Both leave the stream where it was.
TEST_F(EXIFBlock, LoadFromTIFFStreams) {
  auto io = PictureIO(64, 48);
  FillExif(*io->Params());
  TMemoryStream ms;
  const uint8_t junk[16] = {};
  ms.WriteBuffer(junk, sizeof junk);
  io->SaveToStream(ms, iofmtTIFF);
  ASSERT_FALSE(io->Aborting());

  ms.SetPosition(16);
  TIOParamsVals p(nullptr);
  EXPECT_TRUE(PxLoadEXIFFromTIFFStream(ms, p));
  EXPECT_EQ(ms.Position(), 16);
  EXPECT_TRUE(p.EXIF_HasEXIFData());
  EXPECT_EQ(p.EXIF_Model(), "Model Seven");
  ASSERT_NE(p.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(p.EXIF_Bitmap()->Width(), 64);

  TIOParamsVals q(nullptr);
  EXPECT_TRUE(PxLoadEXIFFromStream(ms, q));
  EXPECT_EQ(ms.Position(), 16);
  EXPECT_EQ(q.EXIF_Make(), "ZarvoCam");
  EXPECT_EQ(q.Width(), 64);
  ASSERT_NE(q.EXIF_Bitmap(), nullptr);
  EXPECT_TRUE(q.EXIF_Bitmap()->IsEmpty());
}

// The parameters record carries the EXIF fields as an image-less TIFF page, which reads back.
TEST_F(EXIFBlock, ParamsRecordCarriesExif) {
  TIOParamsVals a(nullptr);
  FillExif(a);
  TMemoryStream ms;
  a.SaveToStream(ms);
  ms.SetPosition(0);
  TIOParamsVals b(nullptr);
  b.LoadFromStream(ms);
  EXPECT_EQ(b.EXIF_Make(), "ZarvoCam");
  EXPECT_EQ(b.EXIF_DateTimeOriginal(), "2024:05:06 07:08:09");
}

// Pictures become TIFF pages: the file keeps its page and gains one that tiffinfo reads; a JPEG
// keeps JPEG compression; other objects and missing files give false.
TEST_F(EXIFBlock, InsertPagesFromPictures) {
  TScratch tmp("insertpage");
  auto first = PictureIO(32, 20);
  first->SaveToFile(tmp("a.tif"));
  ASSERT_FALSE(first->Aborting());

  TPxTIFFHandler h(tmp("a.tif"));
  ASSERT_EQ(h.GetPagesCount(), 1);
  auto second = PictureIO(24, 16);
  EXPECT_TRUE(h.InsertPageAsImage(second.get(), 1));
  ASSERT_EQ(h.GetPagesCount(), 2);
  EXPECT_EQ(h.GetInteger(1, h.FindTag(1, 256), 0), 24);
  h.WriteFile(tmp("b.tif"), -1);
  if (ToolAvailable("tiffinfo")) {
    int rc;
    const std::string out = RunTool("tiffinfo " + tmp("b.tif"), rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Image Width: 32 Image Length: 20"), std::string::npos) << out;
    EXPECT_NE(out.find("Image Width: 24 Image Length: 16"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  }

  second->SaveToFile(tmp("c.jpg"));
  EXPECT_TRUE(h.InsertPageAsFile(tmp("c.jpg"), 0));
  ASSERT_EQ(h.GetPagesCount(), 3);
  EXPECT_EQ(h.GetInteger(0, h.FindTag(0, 259), 0), 7);

  TObject other;
  EXPECT_FALSE(h.InsertPageAsImage(&other, 0));
  EXPECT_FALSE(h.InsertPageAsFile(tmp("missing.png"), 0));
  const uint8_t noise[] = "not a picture at all";
  TPxMemStream ns(const_cast<uint8_t*>(noise), sizeof noise);
  EXPECT_FALSE(h.InsertPageAsStream(ns, 0));
  EXPECT_EQ(h.GetPagesCount(), 3);
}

// The pointer to the EXIF directory as damaged files give it: of another type (text, a fraction, a
// floating value, 4 bytes of unknown type) or with more than one value, it points at no directory;
// a whole number of any width, an IFD or a single byte of unknown type does. The reader follows it
// exactly where exiftool does, judged by what exiftool reads of the same structure as a TIFF.
TEST_F(EXIFBlock, AnEXIFPointerOfAnotherTypeOrCountPointsAtNoDirectory) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "no exiftool";
  TScratch tmp("exifpointer");
  struct TCase {
    uint16_t Type;
    uint32_t Count;
  };
  const TCase cases[] = {{4, 1}, {3, 1}, {13, 1}, {9, 1}, {7, 1}, {1, 1}, {2, 1}, {2, 4},
                         {7, 4}, {5, 1}, {11, 1}, {12, 1}, {4, 2}, {3, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.Type) + ", count " + std::to_string(c.Count));
    // II header; IFD0 at 8 with the pointer alone; the EXIF directory at 26 with DateTimeOriginal,
    // its text at 44. The directory's offset fits one byte, so a reader taking the value's first
    // byte or word for the offset finds it whatever the type.
    std::vector<uint8_t> t(64, 0);
    std::memcpy(t.data(), "II*\0", 4);
    auto put16 = [&](size_t At, uint16_t V) { t[At] = uint8_t(V); t[At + 1] = uint8_t(V >> 8); };
    auto put32 = [&](size_t At, uint32_t V) { put16(At, uint16_t(V)); put16(At + 2, uint16_t(V >> 16)); };
    put32(4, 8);
    put16(8, 1);
    put16(10, 34665);
    put16(12, c.Type);
    put32(14, c.Count);
    put32(18, 26);
    put16(26, 1);
    put16(28, 36867);
    put16(30, 2);
    put32(32, 20);
    put32(36, 44);
    std::memcpy(t.data() + 44, "2021:02:03 04:05:06", 20);
    {
      std::ofstream f(tmp("p.tif"), std::ios::binary);
      f.write(reinterpret_cast<const char*>(t.data()), static_cast<std::streamsize>(t.size()));
    }
    int rc;
    const std::string exiftool = RunTool("exiftool -q -q -s3 -ExifIFD:DateTimeOriginal " + tmp("p.tif"), rc);
    std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), t.begin(), t.end());
    TIOParamsVals p(nullptr);
    PxLoadEXIFFromBuffer(block.data(), static_cast<int32_t>(block.size()), p);
    EXPECT_EQ(p.EXIF_DateTimeOriginal() + (exiftool.empty() ? "" : "\n"), exiftool);
  }
}
