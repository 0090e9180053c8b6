#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/io/PxScanlineConvert.h"

using namespace jptest;

namespace {

int32_t ReadJpeg(TStream& S, TPxBitmap& B, TIOParamsVals& P, TProgressHolder& H, bool ParamsOnly = false) {
  return JPEGReadStream(S, nullptr, &B, P.IsNativePixelFormat, -1, true, true, false, true, false, ParamsOnly, H.rec,
                        &P);
}

void WriteJpegFile(const std::string& Name, TPxBitmap& B, TIOParamsVals& P) {
  TMemoryStream ms;
  TProgressHolder h;
  JPEGWriteStream(ms, &B, P, h.rec);
  ASSERT_FALSE(h.aborting);
  WriteFileBytes(Name, StreamBytes(ms));
}

// Segments of a JPEG file in order: (marker code, payload).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Segments(const std::vector<uint8_t>& F) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  size_t i = 2;
  while (i + 4 <= F.size() && F[i] == 0xFF) {
    const uint8_t code = F[i + 1];
    const size_t len = (F[i + 2] << 8) | F[i + 3];
    out.push_back({code, std::vector<uint8_t>(F.begin() + i + 4, F.begin() + i + 2 + len)});
    if (code == 0xDA) break;
    i += 2 + len;
  }
  return out;
}

}  // namespace

// Our decode equals djpeg's (same DCT, same upsampling) for grey, RGB and YCbCr files, and at a
// reduced scale.
TEST(JpegFrontEnd, DecodeMatchesDjpeg) {
  if (!ToolAvailable("djpeg") || !TestDataAvailable()) GTEST_SKIP();
  TScratch tmp("jpgdec");
  struct Case {
    const char* file;
    TIOJPEGScale scale;
    const char* djpegScale;
  } cases[] = {{"pillow/hopper.jpg", ioJPEG_FULLSIZE, "1/1"},
               {"pillow/hopper_gray.jpg", ioJPEG_FULLSIZE, "1/1"},
               {"pillow/hopper.jpg", ioJPEG_QUARTER, "1/4"},
               {"pillow/exif-72dpi-int.jpg", ioJPEG_HALF, "1/2"}};
  for (const Case& c : cases) {
    const std::string path = TestDataPath(c.file).string();
    if (!std::filesystem::exists(path)) continue;
    int rc;
    RunTool("djpeg -dct int -scale " + std::string(c.djpegScale) + " -outfile " + tmp("ref.pnm") + " " + path, rc);
    ASSERT_EQ(rc, 0) << c.file;
    TPnm ref;
    ASSERT_TRUE(ReadPnm(tmp("ref.pnm"), ref));
    TFileStream fs(path, fmOpenRead);
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    p.SetJPEG_Scale(c.scale);
    TProgressHolder h;
    ReadJpeg(fs, b, p, h);
    EXPECT_FALSE(h.aborting) << c.file;
    EXPECT_EQ(MaxDiff(b, ref), 0) << c.file;
  }
}

// A large picture is decoded in bands on several threads: every pixel as djpeg makes it, for each
// chroma sampling and with restart markers, from a file, from the buffered file an open reads and
// from memory; a file damaged or cut short gives the rows, warnings and note one decoder gives.
TEST(JpegFrontEnd, LargePicturesDecodeInBandsAsOneDecoderDoes) {
  if (!ToolAvailable("cjpeg") || !ToolAvailable("djpeg")) GTEST_SKIP();
  TScratch tmp("jpgbands");
  TPxBitmap src;
  src.Allocate(2048, 2056, px24RGB);  // over the size that is decoded in bands
  uint32_t seed = 12345;
  for (int32_t y = 0; y < src.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(src.GetScanLine(y));
    for (int32_t x = 0; x < src.Width() * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      p[x] = static_cast<uint8_t>((x / 3 + y) / 16 + (seed >> 28));
    }
  }
  WritePpm(tmp("in.ppm"), src);
  const int32_t cores = PxGetCoresCount();
  struct TRestore {
    int32_t Cores;
    ~TRestore() { PxGetGlobalSettings()->SetDefaultCoresCount(Cores); }
  } restore{cores};

  struct TRead {
    std::vector<uint8_t> Pixels;
    int32_t Rows = 0, Warnings = 0;
    bool Aborted = false;
    std::string Note;
  };
  // Offset: the JPEG behind 100 other bytes, read through a buffer whose positions count from the
  // 50th of them (as a container's reader hands a picture on).
  enum TSource { File, Buffered, Memory, Offset };
  auto read = [](const std::string& Name, TSource Source) {
    TRead r;
    TFileStream fs(Name, fmOpenRead);
    if (Source == Offset) fs.SetPosition(50);
    // Made only where it is read: it reads ahead from the file as it is made.
    std::optional<TPxBufferedReadStream> buffered;
    if (Source == Buffered || Source == Offset) buffered.emplace(&fs, 65536, Source == Offset);
    TMemoryStream ms;
    if (Source == Memory) {
      ms.CopyFrom(fs, 0);
      ms.SetPosition(0);
    }
    TStream& s = Source == File ? static_cast<TStream&>(fs) : Source == Memory ? static_cast<TStream&>(ms) : *buffered;
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    TProgressHolder h;
    PxCodecNoteClear();
    r.Rows = ReadJpeg(s, b, p, h);
    r.Warnings = p.JPEG_WarningTot();
    r.Aborted = h.aborting;
    r.Note = PxCodecNoteText() + "|" + PxCodecLastNote().Damage + (PxCodecLastNote().Truncated ? "|cut" : "");
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
      r.Pixels.insert(r.Pixels.end(), row, row + size_t(b.Width()) * 3);
    }
    return r;
  };

  struct TCase {
    const char* Options;
    const char* Damage;  // "" whole, "cut" at 60 %, "bytes" spoiled at 70 % of the file
  } cases[] = {{"-sample 2x2", ""},         {"-sample 1x1", ""},          {"-sample 2x1", ""},
               {"-sample 1x2", ""},         {"-sample 2x2 -restart 1", ""}, {"-sample 2x2", "cut"},
               {"-sample 2x2", "bytes"},    {"-sample 1x1 -restart 2", "bytes"}};
  for (const TCase& c : cases) {
    const std::string what = std::string(c.Options) + " " + c.Damage;
    int rc;
    RunTool(std::string("cjpeg -quality 92 -dct int ") + c.Options + " -outfile " + tmp("pic.jpg") + " " +
                tmp("in.ppm"),
            rc);
    ASSERT_EQ(rc, 0) << what;
    std::vector<uint8_t> bytes = ReadFileBytes(tmp("pic.jpg"));
    if (std::string(c.Damage) == "cut") bytes.resize(bytes.size() * 6 / 10);
    if (std::string(c.Damage) == "bytes") {  // a stray restart marker and noise after it
      const size_t at = bytes.size() * 7 / 10;
      for (size_t n = 0; n < 40; ++n) bytes[at + n] = static_cast<uint8_t>(n * 37 + 5);
      bytes[at] = 0xFF;
      bytes[at + 1] = 0xD3;
    }
    WriteFileBytes(tmp("pic.jpg"), bytes);
    bytes.insert(bytes.begin(), 100, 0x11);
    WriteFileBytes(tmp("lead.jpg"), bytes);
    RunTool("djpeg -dct int -outfile " + tmp("ref.pnm") + " " + tmp("pic.jpg"), rc);
    TPnm ref;
    ASSERT_TRUE(ReadPnm(tmp("ref.pnm"), ref)) << what;

    PxGetGlobalSettings()->SetDefaultCoresCount(1);
    const int64_t banded = PxJpegBandDecodes();
    const TRead one = read(tmp("pic.jpg"), Buffered);
    EXPECT_EQ(PxJpegBandDecodes(), banded) << what << ": one core decodes in one band";
    PxGetGlobalSettings()->SetDefaultCoresCount(8);
    for (const TSource source : {Buffered, File, Memory, Offset}) {
      if (source != Buffered && *c.Damage) continue;
      const TRead many = read(tmp(source == Offset ? "lead.jpg" : "pic.jpg"), source);
      EXPECT_TRUE(many.Pixels == one.Pixels) << what << " from " << source;
      EXPECT_EQ(many.Rows, one.Rows) << what;
      EXPECT_EQ(many.Warnings, one.Warnings) << what;
      EXPECT_EQ(many.Aborted, one.Aborted) << what;
      EXPECT_EQ(many.Note, one.Note) << what;
    }
    if (!*c.Damage) {
      EXPECT_EQ(PxJpegBandDecodes(), banded + 4) << what << ": not decoded in bands";
      EXPECT_EQ(one.Warnings, 0) << what;
    } else {
      EXPECT_NE(one.Note, "|") << what;
      EXPECT_GT(one.Warnings, 0) << what;
    }
    // The pixels djpeg makes of the same file, warnings and all.
    ASSERT_EQ(ref.w, 2048) << what;
    ASSERT_EQ(ref.h, 2056) << what;
    size_t differ = 0;
    for (size_t i = 0; i < ref.data.size(); i += 3) {
      const size_t px = i;  // ref is R G B, ours B G R
      differ += ref.data[i] != one.Pixels[px + 2] || ref.data[i + 1] != one.Pixels[px + 1] || ref.data[i + 2] != one.Pixels[px];
    }
    EXPECT_EQ(differ, 0u) << what;
  }
}

// Our encoder with the same settings produces the same coefficients as cjpeg: both files decode
// to the same pixels.
TEST(JpegFrontEnd, EncodeMatchesCjpeg) {
  if (!ToolAvailable("cjpeg") || !ToolAvailable("djpeg")) GTEST_SKIP();
  TScratch tmp("jpgenc");
  TPxBitmap b;
  FillPattern(b, 67, 45);
  WritePpm(tmp("in.ppm"), b);
  struct Case {
    TIOJPEGCromaSubsampling sub;
    const char* sample;
    TIOJPEGColorspace cs;
    const char* extra;
  } cases[] = {{ioJPEG_MEDIUM, "2x1", ioJPEG_YCbCr, ""},
               {ioJPEG_HIGH, "2x2", ioJPEG_YCbCr, ""},
               {ioJPEG_NONE, "1x1", ioJPEG_YCbCr, ""},
               {ioJPEG_NONE, "1x1", ioJPEG_GRAYLEV, "-grayscale"},
               {ioJPEG_NONE, "1x1", ioJPEG_RGB, "-rgb"}};
  for (const Case& c : cases) {
    TIOParamsVals p(nullptr);
    p.SetJPEG_Quality(90);
    p.SetJPEG_CromaSubsampling(c.sub);
    p.SetJPEG_ColorSpace(c.cs);
    WriteJpegFile(tmp("ours.jpg"), b, p);
    int rc;
    RunTool(std::string("cjpeg -quality 90 -dct int -sample ") + c.sample + " " + c.extra + " -outfile " +
            tmp("theirs.jpg") + " " + tmp("in.ppm"),
        rc);
    ASSERT_EQ(rc, 0);
    RunTool("djpeg -outfile " + tmp("a.pnm") + " " + tmp("ours.jpg"), rc);
    ASSERT_EQ(rc, 0) << "djpeg refuses our file";
    RunTool("djpeg -outfile " + tmp("b.pnm") + " " + tmp("theirs.jpg"), rc);
    TPnm a, bb;
    ASSERT_TRUE(ReadPnm(tmp("a.pnm"), a));
    ASSERT_TRUE(ReadPnm(tmp("b.pnm"), bb));
    EXPECT_EQ(a.data, bb.data) << c.sample << " " << c.extra;
  }
}

TEST(JpegFrontEnd, StartSearchAndEmptyOrTruncatedStreams) {
  TPxBitmap b;
  FillPattern(b, 40, 30);
  TIOParamsVals p(nullptr);
  TMemoryStream jpg;
  TProgressHolder wh;
  JPEGWriteStream(jpg, &b, p, wh.rec);
  const std::vector<uint8_t> bytes = StreamBytes(jpg);

  for (int32_t lead : {0, 100, 149, 150}) {
    TMemoryStream ms;
    std::vector<uint8_t> junk(static_cast<size_t>(lead), 0x11);
    ms.WriteBuffer(junk.data(), lead);
    ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    ms.SetPosition(0);
    TPxBitmap out;
    TIOParamsVals q(nullptr);
    TProgressHolder h;
    const int32_t rows = ReadJpeg(ms, out, q, h);
    EXPECT_EQ(h.aborting.load(), lead >= 150) << lead;
    EXPECT_EQ(rows, lead >= 150 ? 0 : 30) << lead;
  }

  {  // an empty stream sets the flag
    TMemoryStream ms;
    TPxBitmap out;
    TIOParamsVals q(nullptr);
    TProgressHolder h;
    ReadJpeg(ms, out, q, h);
    EXPECT_TRUE(h.aborting);
  }
  {  // cut inside the image data: every row, warnings, no failure
    TMemoryStream ms;
    ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size() * 2 / 3));
    ms.SetPosition(0);
    TPxBitmap out;
    TIOParamsVals q(nullptr);
    TProgressHolder h;
    EXPECT_EQ(ReadJpeg(ms, out, q, h), 30);
    EXPECT_FALSE(h.aborting);
    EXPECT_GT(q.JPEG_WarningTot(), 0);
  }
  {  // damaged header: a clear failure, no exception
    std::vector<uint8_t> bad = bytes;
    for (size_t i = 20; i < 60 && i < bad.size(); ++i) bad[i] = 0xFF;
    TPxMemStream ms(bad.data(), static_cast<int32_t>(bad.size()));
    TPxBitmap out;
    TIOParamsVals q(nullptr);
    TProgressHolder h;
    EXPECT_NO_THROW(ReadJpeg(ms, out, q, h));
    EXPECT_TRUE(h.aborting);
  }
}

// Resolution from the JFIF density, scale chosen from a wanted size, parameters-only reads.
TEST(JpegFrontEnd, DensityScaleAndParamsOnly) {
  TPxBitmap b;
  FillPattern(b, 400, 300);
  TIOParamsVals p(nullptr);
  TMemoryStream jpg;
  TProgressHolder wh;
  JPEGWriteStream(jpg, &b, p, wh.rec);
  std::vector<uint8_t> bytes = StreamBytes(jpg);
  // JFIF APP0 at offset 2: density unit at 13, X at 14, Y at 16.
  ASSERT_EQ(std::memcmp(&bytes[6], "JFIF", 4), 0);
  bytes[13] = 2;
  bytes[14] = 0, bytes[15] = 118, bytes[16] = 0, bytes[17] = 118;

  struct Case {
    int32_t wantW, wantH, scaleUsed, outW;
  } cases[] = {{50, 37, 8, 50}, {100, 80, 2, 200}, {0, 0, 1, 400}};
  for (const Case& c : cases) {
    TPxMemStream ms(bytes.data(), static_cast<int32_t>(bytes.size()));
    TPxBitmap out;
    TIOParamsVals q(nullptr);
    q.SetJPEG_Scale(ioJPEG_AUTOCALC);
    q.SetWidth(c.wantW);
    q.SetHeight(c.wantH);
    TProgressHolder h;
    ReadJpeg(ms, out, q, h);
    EXPECT_EQ(q.JPEG_Scale_Used(), c.scaleUsed);
    EXPECT_EQ(out.Width(), c.outW);
    EXPECT_EQ(q.DpiX(), 299);
    EXPECT_EQ(q.DpiY(), 299);
    EXPECT_EQ(q.OriginalWidth(), 400);
  }
  {  // the EXIF thumbnail mode falls back to the full picture when the file has no thumbnail
    TPxMemStream ms(bytes.data(), static_cast<int32_t>(bytes.size()));
    TPxBitmap out;
    TIOParamsVals q(nullptr);
    q.SetJPEG_GetExifThumbnail(true);
    TProgressHolder h;
    EXPECT_EQ(ReadJpeg(ms, out, q, h), 300);
    EXPECT_EQ(out.Width(), 400);
    EXPECT_TRUE(q.JPEG_GetExifThumbnail());
  }
  TPxMemStream ms(bytes.data(), static_cast<int32_t>(bytes.size()));
  TPxBitmap untouched;
  untouched.Allocate(3, 3, px8g);
  TIOParamsVals q(nullptr);
  TProgressHolder h;
  EXPECT_EQ(ReadJpeg(ms, untouched, q, h, true), 0);
  EXPECT_EQ(untouched.Width(), 3);
  EXPECT_EQ(q.Width(), 400);
  EXPECT_EQ(q.Height(), 300);
  EXPECT_EQ(q.SamplesPerPixel(), 3);
  EXPECT_EQ(q.JPEG_ColorSpace(), ioJPEG_YCbCr);
}

// A camera's EXIF resolution wins over a JFIF density that disagrees, as ImageMagick, exiftool and
// GIMP report it; JFIF stands when EXIF has no resolution in inches or centimetres.
TEST(JpegFrontEnd, ExifResolutionBeforeJfifDensity) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("identify")) GTEST_SKIP() << "exiftool and identify needed";
  // The resolution our reader gives the file, across and down.
  auto ReadDpi = [](const std::string& f) {
    std::vector<uint8_t> bytes = ReadFileBytes(f);
    TPxMemStream ms(bytes.data(), static_cast<int32_t>(bytes.size()));
    TPxBitmap out;
    TIOParamsVals q(nullptr);
    TProgressHolder h;
    ReadJpeg(ms, out, q, h);
    return std::make_pair(static_cast<int32_t>(q.DpiX()), static_cast<int32_t>(q.DpiY()));
  };
  TScratch tmp("jfifexif");
  struct Case {
    const char* name;
    const char* exiftoolArgs;  // applied to a copy of the camera photo (JFIF 72 dpi, EXIF 180 dpi)
    int32_t dpi;
  } cases[] = {
      {"camera.jpg", "", 180},
      {"cm.jpg", "-IFD0:XResolution=100 -IFD0:YResolution=100 -IFD0:ResolutionUnit=cm", 254},
      {"nounit.jpg", "-IFD0:ResolutionUnit=None", 72},
      {"noexifres.jpg", "-IFD0:XResolution= -IFD0:YResolution= -IFD0:ResolutionUnit=", 72},
      {"jfif300.jpg", "-JFIF:XResolution=300 -JFIF:YResolution=300 -IFD0:ResolutionUnit=None", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = tmp(c.name);
    std::filesystem::copy_file(TestDataPath("pillow/flower.jpg"), f);
    int rc = 0;
    if (*c.exiftoolArgs) {
      RunTool(std::string("exiftool -q -overwrite_original ") + c.exiftoolArgs + " " + f, rc);
      ASSERT_EQ(rc, 0);
    }
    if (std::string(c.name) == "camera.jpg") {  // the outside readers' answer for the untouched file
      EXPECT_EQ(RunTool("identify -format '%x %U' " + f, rc), "180 PixelsPerInch");
      EXPECT_EQ(RunTool("exiftool -s3 -XResolution " + f, rc), "180\n");
    }
    EXPECT_EQ(ReadDpi(f), std::make_pair(c.dpi, c.dpi));
  }
  {  // JFIF with an aspect only, EXIF with a resolution no reader takes: ImageMagick says 72
    int rc = 0;
    const std::string f = TestDataPath("pillow/broken_exif_dpi.jpg").string();
    EXPECT_EQ(RunTool("identify -format '%x %U' " + f, rc), "72 PixelsPerInch");
    EXPECT_EQ(ReadDpi(f), std::make_pair(72, 72));
  }
}

// Markers survive a read and write: the first APP0 is dropped (the writer makes its own), the
// others come back sorted by type after the JFIF header, and an APP14 in the list is never written.
TEST(JpegFrontEnd, MarkersKeptAndWrittenSorted) {
  TPxBitmap b;
  FillPattern(b, 16, 16);
  TIOParamsVals p(nullptr);
  const char com[] = "a comment";
  const uint8_t app13[] = {'P', 'h', 'o', 't', 'o'};
  const uint8_t app14[] = {'A', 'd', 'o', 'b', 'e'};
  p.JPEG_MarkerList()->AddMarker(0xFE, com, sizeof(com));
  p.JPEG_MarkerList()->AddMarker(0xED, app13, sizeof(app13));
  p.JPEG_MarkerList()->AddMarker(0xEE, app14, sizeof(app14));
  TMemoryStream ms;
  TProgressHolder h;
  JPEGWriteStream(ms, &b, p, h.rec);
  auto segs = Segments(StreamBytes(ms));
  ASSERT_GE(segs.size(), 3u);
  EXPECT_EQ(segs[0].first, 0xE0);
  EXPECT_EQ(segs[1].first, 0xED);
  EXPECT_EQ(segs[2].first, 0xFE);
  for (auto& s : segs) EXPECT_NE(s.first, 0xEE);

  ms.SetPosition(0);
  TPxBitmap out;
  TIOParamsVals q(nullptr);
  TProgressHolder rh;
  ReadJpeg(ms, out, q, rh);
  ASSERT_EQ(q.JPEG_MarkerList()->Count(), 2);
  EXPECT_EQ(q.JPEG_MarkerList()->MarkerType(0), 0xED);
  EXPECT_EQ(q.JPEG_MarkerList()->MarkerType(1), 0xFE);
}

// A profile of more than two chunks is cut into 32,000-byte APP2 markers and read back whole;
// profile segments too short for their header or with a bad sequence number are skipped.
TEST(JpegFrontEnd, IccProfileChunks) {
  cmsHPROFILE prof = cmsCreate_sRGBProfile();
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  const std::string text(70000, 'x');
  cmsMLUsetASCII(mlu, "en", "US", text.c_str());
  cmsWriteTag(prof, cmsSigCopyrightTag, mlu);
  cmsMLUfree(mlu);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(prof, nullptr, &size);
  std::vector<uint8_t> raw(size);
  cmsSaveProfileToMem(prof, raw.data(), &size);
  cmsCloseProfile(prof);
  ASSERT_GT(size, 64000u);

  TIOParamsVals p(nullptr);
  p.InputICCProfile()->LoadFromBuffer(raw.data(), static_cast<int32_t>(raw.size()));
  ASSERT_TRUE(p.InputICCProfile()->IsValid());
  PxJpegICCToMarkers(p);
  const int32_t chunks = (static_cast<int32_t>(size) + 31999) / 32000;
  ASSERT_EQ(p.JPEG_MarkerList()->Count(), chunks);
  for (int32_t i = 0; i < chunks; ++i) {
    const auto* d = static_cast<const uint8_t*>(p.JPEG_MarkerList()->MarkerData(i));
    EXPECT_EQ(d[12], i + 1);
    EXPECT_EQ(d[13], chunks);
    EXPECT_EQ(p.JPEG_MarkerList()->MarkerLength(i), std::min<int32_t>(32000, static_cast<int32_t>(size) - i * 32000) + 14);
  }
  p.JPEG_MarkerList()->Clear();
  TPxBitmap b;
  FillPattern(b, 8, 8);
  TMemoryStream ms;
  TProgressHolder h;
  JPEGWriteStream(ms, &b, p, h.rec);
  ms.SetPosition(0);
  TIOParamsVals q(nullptr);
  PxJpegReadICC(ms, q);
  ASSERT_TRUE(q.InputICCProfileOpt());
  EXPECT_EQ(std::vector<uint8_t>(q.InputICCProfileOpt()->Raw(), q.InputICCProfileOpt()->Raw() + q.InputICCProfileOpt()->RawLength()), raw);
  EXPECT_EQ(ms.Position(), 0);

  // Hand-made segments: too short, sequence 0, sequence above the count.
  for (const std::vector<uint8_t>& payload :
       {std::vector<uint8_t>{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0},
        std::vector<uint8_t>{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 0, 1, 9, 9},
        std::vector<uint8_t>{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 3, 1, 9, 9}}) {
    std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xE2, 0, static_cast<uint8_t>(payload.size() + 2)};
    f.insert(f.end(), payload.begin(), payload.end());
    f.insert(f.end(), {0xFF, 0xD9});
    TPxMemStream s(f.data(), static_cast<int32_t>(f.size()));
    TIOParamsVals r(nullptr);
    PxJpegReadICC(s, r);
    EXPECT_TRUE(!r.InputICCProfileOpt() || r.InputICCProfileOpt()->RawLength() == 0);
  }
}

// CMYK written with the Adobe marker reads back close to the original colours, in the native
// inverted CMYK layout or converted to 24 bits.
TEST(JpegFrontEnd, CmykRoundTrip) {
  TPxBitmap b;
  b.Allocate(16, 16, px24RGB);
  for (int32_t y = 0; y < 16; ++y) {
    auto* p = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < 16; ++x) {
      p[x * 3] = 40;
      p[x * 3 + 1] = 120;
      p[x * 3 + 2] = 200;
    }
  }
  for (bool profile : {false, true}) {
    PxGetGlobalSettings()->SetUseCMYKProfile(profile);
    TIOParamsVals p(nullptr);
    p.SetJPEG_ColorSpace(ioJPEG_CMYK);
    p.SetJPEG_Quality(95);
    TMemoryStream ms;
    TProgressHolder h;
    JPEGWriteStream(ms, &b, p, h.rec);
    ms.SetPosition(0);
    TPxBitmap out;
    TIOParamsVals q(nullptr);
    TProgressHolder rh;
    ReadJpeg(ms, out, q, rh);
    EXPECT_EQ(q.JPEG_ColorSpace(), ioJPEG_CMYK);
    EXPECT_EQ(q.SamplesPerPixel(), 4);
    const TRGB c = out.GetPixels_px24RGB(8, 8);
    EXPECT_NEAR(c.r, 200, profile ? 24 : 4);
    EXPECT_NEAR(c.g, 120, profile ? 24 : 4);
    EXPECT_NEAR(c.b, 40, profile ? 24 : 4);
    ms.SetPosition(0);
    TPxBitmap native;
    TIOParamsVals n(nullptr);
    n.IsNativePixelFormat = true;
    TProgressHolder nh;
    ReadJpeg(ms, native, n, nh);
    EXPECT_EQ(native.PixelFormat(), pxCMYK);
  }
  PxGetGlobalSettings()->SetUseCMYKProfile(true);
}

// Every JPEG of the public set loads or is refused cleanly.
TEST(JpegFrontEnd, PublicFilesLoadOrFailCleanly) {
  if (!TestDataAvailable()) GTEST_SKIP();
  int32_t loaded = 0;
  for (const auto& e : std::filesystem::directory_iterator(TestDataPath("pillow"))) {
    const std::string ext = e.path().extension().string();
    if (ext != ".jpg" && ext != ".jpeg") continue;
    TFileStream fs(e.path().string(), fmOpenRead);
    TPxBufferedReadStream buf(&fs, 65536, false);
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    TProgressHolder h;
    EXPECT_NO_THROW(ReadJpeg(buf, b, p, h)) << e.path();
    if (!h.aborting) ++loaded;
  }
  EXPECT_GT(loaded, 10);
}

// A header claiming 60000 x 60000 pixels over the data of a 40 x 30 picture is refused before the
// library or the bitmap allocates the picture (gigabytes otherwise), baseline and progressive alike.
TEST(JpegFrontEnd, HugeHeaderWithLittleDataIsRefused) {
  for (const bool progressive : {false, true}) {
    TPxBitmap b;
    FillPattern(b, 40, 30);
    TIOParamsVals p(nullptr);
    p.SetJPEG_Progressive(progressive);
    TMemoryStream jpg;
    TProgressHolder wh;
    JPEGWriteStream(jpg, &b, p, wh.rec);
    std::vector<uint8_t> bytes = StreamBytes(jpg);
    bool patched = false;
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
      if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
        EXPECT_EQ(bytes[i + 1] == 0xC2, progressive);
        for (size_t k : {i + 5, i + 7}) {  // height, width
          bytes[k] = 0xEA;
          bytes[k + 1] = 0x60;
        }
        patched = true;
        break;
      }
    ASSERT_TRUE(patched);
    TPxMemStream ms(bytes.data(), static_cast<int32_t>(bytes.size()));
    TPxBitmap out;
    TIOParamsVals q(nullptr);
    TProgressHolder h;
    EXPECT_EQ(ReadJpeg(ms, out, q, h), 0) << progressive;
    EXPECT_TRUE(h.aborting) << progressive;
    EXPECT_TRUE(out.IsEmpty());
  }
}
