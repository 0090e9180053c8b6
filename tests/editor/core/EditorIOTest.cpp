#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OrientedPhotos.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "Zarvo_Editor_IO.h"
#include "Zarvo_types.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"

namespace {

namespace fs = std::filesystem;

class EditorIO : public ::testing::Test {
protected:
  void SetUp() override {
    PxIOModuleStartup();
    dir = fs::temp_directory_path() / ("zl_editorio_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    IO_FrameRangeQueryHook = nullptr;
    PxIOModuleShutdown();
  }
  std::string Path(const std::string& n) const { return (dir / n).string(); }
  fs::path dir;
};

void Fill(TBitmap& b, TPixelFormat pf, int32_t w, int32_t h) {
  b.SetPixelFormat(pf);
  b.SetSize(w, h);
  const int32_t bpp = pf == pf32bit ? 4 : 3;
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      p[x * bpp] = static_cast<uint8_t>(x * 9);
      p[x * bpp + 1] = static_cast<uint8_t>(y * 11);
      p[x * bpp + 2] = 128;
      if (bpp == 4) p[x * bpp + 3] = static_cast<uint8_t>(x < w / 2 ? AlphaConst : 255 - AlphaConst);
    }
  }
}

}  // namespace

// A photo's metadata read once, turned into the project file's carrier and back, keeps the camera's
// data, its maker notes and its resolution; a project file, a missing file and bytes that are no
// picture give none.
TEST_F(EditorIO, MetadataReadAndCarriedThroughItsBytes) {
  if (!TestDataAvailable()) GTEST_SKIP();
  const std::string photo = TestDataPath("pillow/flower.jpg").string();
  std::shared_ptr<TPixoIO> m = IO_ReadMetadata(photo);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Params()->EXIF_Make(), "Canon");
  EXPECT_GT(m->Params()->EXIF_XResolution(), 0.0);
  const std::string bytes = IO_MetadataToBytes(*m, dir.string() + "/");
  ASSERT_FALSE(bytes.empty());
  std::shared_ptr<TPixoIO> back = IO_MetadataFromBytes(bytes, dir.string() + "/");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Params()->EXIF_Make(), "Canon");
  EXPECT_EQ(back->Params()->EXIF_Model(), m->Params()->EXIF_Model());
  EXPECT_EQ(back->Params()->EXIF_XResolution(), m->Params()->EXIF_XResolution());
  // The Canon maker note's camera settings (tag 1) and their length.
  ASSERT_TRUE(m->Params()->EXIF_MakerNote()->TagExists(1));
  EXPECT_EQ(back->Params()->EXIF_MakerNote()->TagLength(1), m->Params()->EXIF_MakerNote()->TagLength(1));
  EXPECT_FALSE(IO_MetadataFromBytes("not a picture", dir.string() + "/"));
  EXPECT_FALSE(IO_ReadMetadata(dir.string() + "/missing.jpg"));
  std::ofstream(dir.string() + "/p.zlp") << "x";
  EXPECT_FALSE(IO_ReadMetadata(dir.string() + "/p.zlp"));
}

// A PNG with alpha opens as 24 bits with its transparent areas white; a JPEG with an EXIF
// orientation opens turned by it; a file that cannot be read gives an 800 x 600 white picture and
// false.
TEST_F(EditorIO, LoadPicture) {
  if (!TestDataAvailable()) GTEST_SKIP();
  TBitmap b;
  ASSERT_TRUE(IO_LoadPicture(b, TestDataPath("libpng/pngsuite/basn6a08.png").string(), ""));
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(b.Width(), 32);
  // The top-left pixel of basn6a08 is fully transparent.
  EXPECT_EQ(b.PixelColor(0, 0), 0xFFFFFFu);

  // The JPEG opens turned by its orientation, as every viewer shows it: its pixels are vips's
  // decode turned by the tag (the same decoder library, rounding apart), a plain formula turns
  // the stored decode into them, and they are the reference picture (encoded apart, so close).
  TBitmap j;
  const std::string tagged = TestDataPath("pillow/hopper_orientation_6.jpg").string();
  ASSERT_TRUE(IO_LoadPicture(j, tagged, ""));
  TBitmap ref;
  ASSERT_TRUE(IO_LoadPicture(ref, TestDataPath("pillow/hopper.jpg").string(), ""));
  EXPECT_EQ(j.PixelFormat(), pf24bit);
  ASSERT_EQ(j.Width(), ref.Width());
  ASSERT_EQ(j.Height(), ref.Height());
  if (oriented::ToolsAvailable()) {
    const oriented::TRgb ours = oriented::FromBitmap(j);
    const oriented::TRgb shown = oriented::Shown(tagged);
    EXPECT_LT(oriented::MeanDifference(ours, shown), 1.0);
    oriented::Run("vips copy " + oriented::Q(tagged) + " " + oriented::Q(Path("stored.ppm")));
    EXPECT_LT(oriented::MeanDifference(ours, oriented::Turned(oriented::ReadPpm(Path("stored.ppm")), 6)), 1.0);
    EXPECT_LT(oriented::MeanDifference(ours, oriented::FromBitmap(ref)), 8.0);
  }

  std::ofstream(Path("junk.jpg")) << "not a picture";
  TBitmap bad;
  EXPECT_FALSE(IO_LoadPicture(bad, Path("junk.jpg"), ""));
  EXPECT_EQ(bad.Width(), 800);
  EXPECT_EQ(bad.Height(), 600);
  EXPECT_EQ(bad.PixelColor(400, 300), 0xFFFFFFu);
  EXPECT_THROW(IO_LoadPicture(bad, Path("missing.png"), ""), Exception);
}

// A new (empty) bitmap takes the decoded pixels directly, one that has pixels through a work copy:
// both end with the same picture and tell their listeners.
TEST_F(EditorIO, LoadPictureIntoNewAndUsedBitmaps) {
  if (!TestDataAvailable()) GTEST_SKIP();
  // The new bitmap is decoded into; formats it cannot hold (16 bits, grey, 1 bit, alpha, ICC,
  // CMYK) are decoded beside it and copied.
  for (const char* name : {"pillow/hopper.jpg", "pillow/hopper_gray.jpg", "pillow/hopper.gif", "pillow/hopper.tif",
                           "pillow/16bit.cropped.tif", "pillow/hopper.iccprofile.tif", "pillow/hopper_g4.tif",
                           "pillow/hopper_16bit.pgm", "pillow/hopper_1bit.pbm", "pillow/hopper_gray_4bpp.tif",
                           "pillow/01r_00.pcx", "pillow/cross_scan_line.tga", "pillow/first_frame_transparency.gif",
                           "pillow/hopper_16bit_qtables.jpg", "libpng/pngsuite/basn0g16.png", "libpng/pngsuite/basn3p04.png",
                           "pillow/pil_sample_cmyk.jpg", "pillow/tiff_16bit_RGBa.tiff", "pillow/junk_jpeg_header.jpg",
                           "pillow/truncated_jpeg.jpg", "pillow/truncated_app14.jpg", "pillow/invalid-exif.jpg",
                           "pillow/icc-after-SOF.jpg", "pillow/flower.jpg"}) {
    SCOPED_TRACE(name);
    const std::string file = TestDataPath(name).string();
    TBitmap fresh, used;
    used.SetPixelFormat(pf8bit);
    used.SetSize(5, 7);
    int changes = 0;
    fresh.OnChange = [&](TObject*) { ++changes; };
    used.OnChange = [&](TObject*) { ++changes; };
    // Either both load or both end with the placeholder.
    EXPECT_EQ(IO_LoadPicture(fresh, file, ""), IO_LoadPicture(used, file, ""));
    EXPECT_GE(changes, 2);
    ASSERT_EQ(fresh.PixelFormat(), pf24bit);
    ASSERT_EQ(used.PixelFormat(), pf24bit);
    ASSERT_EQ(fresh.Width(), used.Width());
    ASSERT_EQ(fresh.Height(), used.Height());
    int32_t wrongRows = 0;
    for (int32_t y = 0; y < fresh.Height(); ++y)
      if (std::memcmp(fresh.ScanLine(y), used.ScanLine(y), static_cast<size_t>(fresh.Width()) * 3) != 0) ++wrongRows;
    EXPECT_EQ(wrongRows, 0);
  }
}

// Saving by extension: palettes of 2^Bits colours and 32-bit PNGs pass pngcheck, JPEG reads back,
// and a format that cannot be written is reported instead of being swallowed.
TEST_F(EditorIO, SavePictureReportsResults) {
  TBitmap b;
  Fill(b, pf24bit, 40, 30);
  std::string err;
  EXPECT_TRUE(IO_SavePicture(b, Path("p8.png"), 90, false, false, false, 8, &err)) << err;
  TBitmap b32;
  Fill(b32, pf32bit, 40, 30);
  EXPECT_TRUE(IO_SavePicture(b32, Path("p32.png"), 90, false, false, false, 32, &err)) << err;
  EXPECT_TRUE(IO_SavePicture(b, Path("a.jpg"), 80, true, false, false, 24, &err)) << err;
  EXPECT_TRUE(IO_SavePicture(b, Path("a.bmp"), 80, false, false, false, 24, &err)) << err;
  if (ToolAvailable("pngcheck")) {
    int rc;
    std::string out = RunTool("pngcheck -v " + Path("p8.png"), rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("256 palette entries"), std::string::npos) << out;
    out = RunTool("pngcheck -v " + Path("p32.png"), rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("RGB+alpha"), std::string::npos) << out;
  }
  TBitmap back;
  EXPECT_TRUE(IO_LoadPicture(back, Path("a.jpg"), ""));
  EXPECT_EQ(back.Width(), 40);
  TBitmap alpha;
  ASSERT_TRUE(IO_LoadPicturePx(alpha, Path("p32.png")));
  EXPECT_EQ(static_cast<const uint8_t*>(alpha.ScanLine(3))[4 * 3 + 3], AlphaConst);

  err.clear();
  {
    // A format whose codec is missing: PCX with its codec taken away for the while.
    const TPxCodecRoute keep = PxCodecRoute(iofmtPCX);
    PxUnregisterCodec(iofmtPCX);
    EXPECT_FALSE(IO_SavePicture(b, Path("x.pcx"), 90, false, false, false, 24, &err));
    PxRegisterCodec(iofmtPCX, keep.ReadStream, keep.WriteStream, keep.TryStream);
  }
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(fs::exists(Path("x.pcx")));
  // With its codec the same save writes the file.
  EXPECT_TRUE(IO_SavePicture(b, Path("x.pcx"), 90, false, false, false, 24, &err));
  EXPECT_TRUE(fs::exists(Path("x.pcx")));
  EXPECT_FALSE(IO_SavePicture(b, Path("nofolder/x.png"), 90, false, false, false, 24, &err));
}

// Saving with the parameters a picture was loaded with keeps its IPTC data, written back into the
// file (read by exiftool).
TEST_F(EditorIO, SaveWithMetadata) {
  TBitmap b;
  Fill(b, pf24bit, 32, 24);
  TPixoIO io;
  io.Params()->IPTC_Info()->AddStringItem(2, 120, "Kept caption");
  EXPECT_TRUE(IO_SavePictureWithMetadata(b, Path("m.jpg"), &io, true));
  if (ToolAvailable("exiftool")) {
    int rc;
    const std::string out = RunTool("exiftool -s -IPTC:Caption-Abstract " + Path("m.jpg"), rc);
    EXPECT_NE(out.find("Kept caption"), std::string::npos) << out;
  }
  EXPECT_FALSE(IO_SavePictureWithMetadata(b, Path("m.jpg"), nullptr, true));
}

TEST_F(EditorIO, PngWithAlphaAndOnBackground) {
  TBitmap b32;
  Fill(b32, pf32bit, 10, 4);
  ASSERT_TRUE(IO_SavePNGWithAlpha(b32, Path("a.png")));
  TBitmap flat;
  ASSERT_TRUE(IO_LoadPNGOnBackground(flat, Path("a.png")));
  EXPECT_EQ(flat.PixelColor(8, 1), 0xFFFFFFu);       // transparent half: white
  EXPECT_EQ(flat.PixelColor(1, 1) & 0xFF0000u, 9u << 16);  // opaque half keeps its blue
  EXPECT_TRUE(IO_IsAlphaPicture(Path("a.png")));
  int32_t dpi = 0;
  TBitmap frame;
  EXPECT_TRUE(IO_LoadPictureFrame(frame, Path("a.png"), dpi, "", 0));
  EXPECT_EQ(dpi, 120);
  bool cache = false;
  TPxBitmap thumb;
  EXPECT_TRUE(IO_ThumbReadPNG(cache, &thumb, Path("a.png"), 0));
  EXPECT_TRUE(cache);
  EXPECT_EQ(thumb.Width(), 10);
  EXPECT_FALSE(IO_ThumbReadPNG(cache, &thumb, Path("missing.png"), 0));
  EXPECT_FALSE(IO_ThumbReadProject(cache, &thumb, Path("p.zlp"), 0));
  IO_InitThumbFormats();
  EXPECT_EQ(IO_ThumbFormat_ZLP.Description, "Zarvo Lumigrafter 7 Project File");
  EXPECT_EQ(IO_ThumbFormat_PNG.Extension, ".png");
}

// The frame question: its caption and values, clamping, and the defaults when cancelled.
TEST_F(EditorIO, AskFrameRange) {
  std::string caption;
  IO_FrameRangeQueryHook = [&](const std::string& c, TIO_FrameRangeValue* v) {
    caption = c;
    EXPECT_EQ(v[0].Label, "From");
    EXPECT_EQ(v[1].Value, 4);
    EXPECT_EQ(v[2].Max, 4);
    return true;
  };
  int32_t first = -1, last = -1, count = -1, step = -1;
  ASSERT_TRUE(IO_AskFrameRange(5, "Animated Gif", first, last, count, step));
  EXPECT_EQ(caption, "Animated Gif ");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(step, 4);
  EXPECT_EQ(count, 5);
  IO_FrameRangeQueryHook = [](const std::string&, TIO_FrameRangeValue*) { return false; };
  first = last = 7;
  count = 1;
  EXPECT_FALSE(IO_AskFrameRange(5, "MultiPage Tiff", first, last, count, step));
  EXPECT_EQ(first, 7);
  EXPECT_EQ(count, 1);
  // A single-picture file asks nothing.
  TBitmap b;
  Fill(b, pf24bit, 4, 4);
  IO_SavePicture(b, Path("one.png"), 90, false, false, false, 24);
  IO_QueryFramesImport(Path("one.png"), first, last, count, step);
  EXPECT_EQ(count, 1);
  // An icon of two images (icotool's) asks like a multi-page file, and gives the chosen one.
  ASSERT_TRUE(ToolAvailable("icotool")) << "icoutils is needed (scripts/install-deps.sh installs it)";
  IO_SavePicture(b, Path("two.png"), 90, false, false, false, 24);
  int rc = 0;
  const std::string out =
      RunTool("icotool -c -o '" + Path("two.ico") + "' '" + Path("one.png") + "' '" + Path("two.png") + "'", rc);
  ASSERT_EQ(rc, 0) << out;
  IO_FrameRangeQueryHook = [&](const std::string& c, TIO_FrameRangeValue* v) {
    caption = c;
    EXPECT_EQ(v[1].Max, 1);
    v[0].Value = 1;
    return true;
  };
  IO_QueryFramesImport(Path("two.ico"), first, last, count, step);
  EXPECT_EQ(caption, "Icon ");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 1);
}

// A saved JPEG carries the editor's Software text in its EXIF data (needs the TIFF codec, which
// builds the EXIF block; skipped without it).
TEST_F(EditorIO, SavedJpegNamesTheSoftware) {
  if (!PxCodecRoute(iofmtTIFF).WriteStream || !ToolAvailable("exiftool")) GTEST_SKIP() << "no TIFF codec or exiftool";
  TBitmap b;
  Fill(b, pf24bit, 32, 24);
  TPixoIO io;
  io.Params()->SetEXIF_HasEXIFData(true);
  io.Params()->SetEXIF_Make("ZarvoCam");
  EXPECT_TRUE(IO_SavePictureWithMetadata(b, Path("s.jpg"), &io, true));
  int rc;
  const std::string out = RunTool("exiftool -s -Software -Make " + Path("s.jpg"), rc);
  EXPECT_NE(out.find("Zarvo Lumigrafter v. 7.0.5"), std::string::npos) << out;
  EXPECT_NE(out.find("ZarvoCam"), std::string::npos) << out;
}

// A photo with an EXIF thumbnail keeps a valid orientation when its thumbnail is rebuilt on saving:
// the saved pixels are upright, so the tag says so (0 is no orientation at all).
TEST_F(EditorIO, SavedPhotoWithThumbnailIsTaggedUpright) {
  if (!PxCodecRoute(iofmtTIFF).WriteStream || !ToolAvailable("exiftool")) GTEST_SKIP() << "no TIFF codec or exiftool";
  TPixoIO io;
  io.LoadFromFile(TestDataPath("pillow/flower.jpg").string());
  ASSERT_FALSE(io.Aborting());
  ASSERT_NE(io.Params()->EXIF_Bitmap(), nullptr);
  TBitmap b;
  io.PxBitmap()->CopyToTBitmap(&b);
  ASSERT_TRUE(IO_SavePictureWithMetadata(b, Path("t.jpg"), &io, true));
  int rc;
  const std::string out = RunTool("exiftool -n -s3 -Orientation -ThumbnailLength " + Path("t.jpg"), rc);
  EXPECT_EQ(out.substr(0, 2), "1\n") << out;
  EXPECT_NE(out.find('\n'), out.size() - 1) << "the thumbnail is kept: " << out;
}

// The metadata of a turned photo describes the turned picture: orientation 1, its thumbnail turned
// too. A project of an older version carries its photo's orientation over pixels kept as stored:
// read back from the project it keeps the tag, and a save writes it, so the file shows the photo.
TEST_F(EditorIO, MetadataFollowsWhetherThePixelsWereTurned) {
  if (!PxCodecRoute(iofmtTIFF).WriteStream || !oriented::ToolsAvailable()) GTEST_SKIP() << "no TIFF codec, vips or exiftool";
  const oriented::TPhoto ph = oriented::MakePhoto(dir, 6, true);
  const oriented::TRgb shown = oriented::Shown(ph.File);
  std::shared_ptr<TPixoIO> m = IO_ReadMetadata(ph.File.string());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Params()->EXIF_Orientation(), 1);
  ASSERT_NE(m->Params()->EXIF_Bitmap(), nullptr);
  EXPECT_LT(m->Params()->EXIF_Bitmap()->Width(), m->Params()->EXIF_Bitmap()->Height());

  // The older project: the stored pixels, and metadata as the file holds it, through the carrier.
  TPixoIO stored;
  stored.LoadFromFile(ph.File.string());
  ASSERT_FALSE(stored.Aborting());
  TBitmap pixels;
  stored.PxBitmap()->CopyToTBitmap(&pixels);
  ASSERT_EQ(pixels.Width(), 96);
  const std::string carried = IO_MetadataToBytes(stored, dir.string() + "/");
  std::shared_ptr<TPixoIO> old = IO_MetadataFromBytes(carried, dir.string() + "/");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->Params()->EXIF_Orientation(), 6);
  ASSERT_TRUE(IO_SavePictureWithMetadata(pixels, Path("old_project.jpg"), old.get(), true));
  EXPECT_EQ(oriented::Orientation(Path("old_project.jpg")), "6");
  const oriented::TRgb saved = oriented::Shown(Path("old_project.jpg"));
  ASSERT_EQ(saved.W, shown.W);
  EXPECT_LT(oriented::MeanDifference(saved, shown), 3.0);
  // Its thumbnail is made from the stored pixels and stands as they do, under the same tag.
  const oriented::TRgb thumb = oriented::EmbeddedThumbnail(Path("old_project.jpg"));
  EXPECT_GT(thumb.W, thumb.H);
}

namespace {

// A 2 x 1 BMP of 32 bits with bit-field masks in red, green, blue, alpha byte order, behind a
// 52-byte (no alpha mask) or 56-byte (alpha mask) information header.
std::vector<uint8_t> BitFieldBmp(uint32_t HeaderSize) {
  std::vector<uint8_t> f;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t off = 14 + HeaderSize;
  f.push_back('B');
  f.push_back('M');
  put(off + 8, 4);
  put(0, 4);
  put(off, 4);
  put(HeaderSize, 4);
  put(2, 4);
  put(1, 4);
  put(1, 2);
  put(32, 2);
  put(3, 4);
  put(8, 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  put(0x000000FF, 4);
  put(0x0000FF00, 4);
  put(0x00FF0000, 4);
  if (HeaderSize >= 56) put(0xFF000000, 4);
  f.insert(f.end(), {10, 20, 30, 255, 40, 50, 60, 0});
  return f;
}

}  // namespace

// 32-bit BMPs with bit-field masks the platform reader refuses open through the BMP codec: the
// alpha channel where the header declares an alpha mask, opaque otherwise.
TEST_F(EditorIO, BitFieldBmpsOpenThroughTheCodec) {
  for (const uint32_t header : {52u, 56u}) {
    SCOPED_TRACE(header);
    const std::string file = Path("fields" + std::to_string(header) + ".bmp");
    const auto bytes = BitFieldBmp(header);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    TBitmap platform;
    EXPECT_THROW(platform.LoadFromFile(file), Exception);  // why the open route does not use it
    EXPECT_TRUE(IO_IsAlphaPicture(file));
    TBitmap b;
    ASSERT_TRUE(IO_LoadBitmap32(b, file));
    ASSERT_EQ(b.PixelFormat(), pf32bit);
    ASSERT_EQ(b.Width(), 2);
    const auto* p = static_cast<const uint8_t*>(b.ScanLine(0));
    EXPECT_EQ((std::vector<uint8_t>(p, p + 3)), (std::vector<uint8_t>{30, 20, 10}));
    EXPECT_EQ((std::vector<uint8_t>(p + 4, p + 7)), (std::vector<uint8_t>{60, 50, 40}));
    EXPECT_EQ(p[3], Alpha_SwapConvention(255));
    EXPECT_EQ(p[7], Alpha_SwapConvention(header == 56 ? 0 : 255));
    int32_t dpi = 0;
    TBitmap frame;
    ASSERT_TRUE(IO_LoadPictureFrame(frame, file, dpi, "", 0));
    EXPECT_EQ(frame.PixelColor(0, 0), 0x1E140Au);
    EXPECT_EQ(frame.PixelColor(1, 0), header == 56 ? 0xFFFFFFu : 0x3C3228u);  // transparent: white
  }
}

// A 24-bit picture is written to JPEG straight from its own rows: the file is byte for byte the
// front end's on a copy, and the picture's bytes are untouched; a 32-bit picture still goes
// through a copy and gives the same file.
TEST_F(EditorIO, JpegSaveFromTheCallersRowsEqualsTheCopyRoute) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(97, 61);
  uint32_t seed = 5;
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t i = 0; i < b.Width() * 3; ++i) p[i] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  }
  TBitmap before;
  before.Assign(b);
  auto fileBytes = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  for (bool progressive : {false, true}) {
    std::string err;
    ASSERT_TRUE(IO_SavePicture(b, Path("own.jpg"), 85, progressive, false, false, 24, &err)) << err;
    TBitmap copy;
    copy.Assign(b);
    TPixoIO io;
    io.PxBitmap()->CopyFromTBitmap(&copy);
    io.Params()->SetJPEG_Quality(85);
    io.Params()->SetJPEG_Progressive(progressive);
    SaveToFileJpeg(io, Path("copy.jpg"));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(fileBytes(Path("own.jpg")), fileBytes(Path("copy.jpg")));
    for (int32_t y = 0; y < b.Height(); ++y)
      ASSERT_EQ(std::memcmp(b.ScanLine(y), before.ScanLine(y), static_cast<size_t>(b.Width()) * 3), 0) << y;
    TBitmap b32;
    b32.Assign(b);
    b32.SetPixelFormat(pf32bit);
    ASSERT_TRUE(IO_SavePicture(b32, Path("own32.jpg"), 85, progressive, false, false, 24, &err)) << err;
    EXPECT_EQ(fileBytes(Path("own32.jpg")), fileBytes(Path("copy.jpg")));
  }
}

// A video is asked under "Video " and its extension, and its frames load one by one; a video of
// one frame asks nothing.
TEST_F(EditorIO, VideoFramesAreAskedAndLoaded) {
  auto write = [&](const std::string& Name, int32_t Frames) {
    TPixoIO io;
    ASSERT_EQ(io.CreateAVIFile(Path(Name), 25, "FFV1"), pxaviOK);
    for (int32_t k = 0; k < Frames; ++k) {
      TBitmap b;
      Fill(b, pf24bit, 20, 10);
      static_cast<uint8_t*>(b.ScanLine(0))[0] = static_cast<uint8_t>(k * 40);  // frame k's mark
      io.PxBitmap()->CopyFromTBitmap(&b);
      io.SaveToAVI();
    }
    io.CloseAVIFile();
    ASSERT_FALSE(io.Aborting());
  };
  write("clip.avi", 5);
  write("still.avi", 1);
  std::string caption;
  int32_t offered = 0;
  IO_FrameRangeQueryHook = [&](const std::string& c, TIO_FrameRangeValue* v) {
    caption = c;
    offered = static_cast<int32_t>(v[1].Max) + 1;
    v[2].Value = 1;
    return true;
  };
  int32_t first = -1, last = -1, count = -1, step = -1;
  IO_QueryFramesImport(Path("clip.avi"), first, last, count, step);
  EXPECT_EQ(caption, "Video .avi ");
  EXPECT_EQ(offered, 5);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(count, 5);
  caption.clear();
  IO_QueryFramesImport(Path("still.avi"), first, last, count, step);
  EXPECT_TRUE(caption.empty());
  EXPECT_EQ(count, 1);
  for (int32_t k : {3, 0}) {
    TBitmap b;
    int32_t dpi = 0;
    ASSERT_TRUE(IO_LoadPictureFrame(b, Path("clip.avi"), dpi, "", k));
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[0], k * 40);
  }
  // A frame past the end gives the stand-in picture and false.
  TBitmap b;
  int32_t dpi = 0;
  EXPECT_FALSE(IO_LoadPictureFrame(b, Path("clip.avi"), dpi, "", 9));
}

namespace {
// The red of the first pixel of every page or frame, as PIL decodes them.
std::vector<int> PilPageReds(const std::string& File) {
  int rc;
  const std::string out = RunTool(
      "/usr/bin/python3 -c \"from PIL import Image, ImageSequence\n"
      "for p in ImageSequence.Iterator(Image.open('" + File + "')): print(p.convert('RGB').getpixel((0, 0))[0])\"",
      rc);
  std::vector<int> reds;
  std::istringstream in(out);
  for (int v; in >> v;) reds.push_back(v);
  return reds;
}

std::unique_ptr<TPixoIO> FlatIO(int32_t W, int32_t H, uint8_t R) {
  auto io = std::make_unique<TPixoIO>();
  io->PxBitmap()->Allocate(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) io->PxBitmap()->SetPixels_px24RGB(x, y, TRGB{0, 0, R});
  return io;
}
}  // namespace

TEST_F(EditorIO, APageSavedBackToItsMultiPageFileReplacesThatPageOnly) {
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "PIL not installed";
  const fs::path dir = fs::temp_directory_path() / ("zl-pages-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Kind {
    const char* Name;
    void (*Save)(TPixoIO&, const std::string&);
    int32_t (*Insert)(TPixoIO&, const std::string&);
  } kinds[] = {{"pages.tif", SaveToFileTIFF, InsertToFileTIFF},
               {"pages.gif", SaveToFileGIF, InsertToFileGIF},
               {"pages.dcx", SaveToFileDCX, InsertToFileDCX}};
  for (const Kind& k : kinds) {
    const std::string f = (dir / k.Name).string();
    auto a = FlatIO(8, 6, 200), b = FlatIO(8, 6, 40), c = FlatIO(8, 6, 0);
    k.Save(*a, f);
    b->Params()->SetImageIndex(1);
    c->Params()->SetImageIndex(2);
    ASSERT_GT(k.Insert(*b, f), 0) << k.Name;
    ASSERT_GT(k.Insert(*c, f), 0) << k.Name;
    ASSERT_EQ(PilPageReds(f), (std::vector<int>{200, 40, 0})) << k.Name;
    ASSERT_EQ(IO_PageCount(f), 3) << k.Name;
    // Page 2 edited and saved back: the others stay, in their place.
    TBitmap page;
    page.SetPixelFormat(pf24bit);
    page.SetSize(8, 6);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x) static_cast<uint8_t*>(page.ScanLine(y))[3 * x + 2] = 120;
    EXPECT_TRUE(IO_ReplacePageInFile(page, f, nullptr, 1)) << k.Name;
    EXPECT_EQ(PilPageReds(f), (std::vector<int>{200, 120, 0})) << k.Name;
    // A page that is not there: the file stays as it was.
    EXPECT_FALSE(IO_ReplacePageInFile(page, f, nullptr, 3)) << k.Name;
    EXPECT_EQ(PilPageReds(f), (std::vector<int>{200, 120, 0})) << k.Name;
  }
  fs::remove_all(dir);
}

// A photo saved through the save every road ends in, as JPEG, PNG and TIFF: the resolution is the
// one the source states, for both sides, and none where it states none (a JFIF aspect, values
// without a unit: no dpi in JFIF, pHYs or EXIF, a TIFF's "no unit"); the Software is the photo's
// own, else the program's, NUL-ended, never empty; a PSD's EXIF and its resolution resource as
// stored come with it. Each source is made from a plain picture by exiftool, and the outputs are
// read by exiftool.
TEST_F(EditorIO, SavesWriteTheSourcesResolutionSoftwareAndPsdExifAsStated) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert") || !TestDataAvailable())
    GTEST_SKIP() << "exiftool, ImageMagick or the test pictures missing";
  struct TCase {
    const char* Name;
    const char* Make;        // convert's options, then exiftool's arguments ("" : none)
    const char* Tags;
    const char* Resolution;  // "none" or dots per inch, as every output must state it
    const char* Software;    // the Software every JPEG and TIFF output names
  };
  const std::string program = "Zarvo Lumigrafter v. 7.0.5";
  const TCase cases[] = {
      {"aspect.jpg", "", "-Make=Canon -Model=PowerShot -IFD0:XResolution= -IFD0:YResolution= -IFD0:ResolutionUnit= "
       "-JFIF:ResolutionUnit=none -JFIF:XResolution=1 -JFIF:YResolution=1", "none", "Zarvo Lumigrafter v. 7.0.5"},
      {"camera.jpg", "", "-Make=Canon -Model=PowerShot -XResolution=180 -YResolution=180 -ResolutionUnit=inches "
       "-Software=Firmware", "180", "Firmware"},
      {"short.jpg", "", "-Make=Canon -Software=abc", "none", "abc"},
      {"yonly.tif", "-compress none", "-XResolution= -YResolution=100 -ResolutionUnit=inches", "100", program.c_str()},
      {"nounit.tif", "-compress none", "-ResolutionUnit=none -XResolution=72 -YResolution=72", "none", program.c_str()},
      {"scanner.tif", "-compress none", "-Make=Canon -Software= -XResolution=150 -YResolution=150 -ResolutionUnit=inches",
       "150", program.c_str()},
      {"plain.png", "", "", "none", program.c_str()},
      {"photo.psd", "", "-Make=Canon -Model=EOS -Artist=Someone -Photoshop:XResolution=180 -Photoshop:YResolution=180 "
       "-IFD0:XResolution=180 -IFD0:YResolution=180 -IFD0:ResolutionUnit=inches", "180", "Adobe Photoshop CS3 Windows"},
  };
  int rc = 0;
  auto tags = [&rc](const std::string& Args, const std::string& F) {
    std::string v = RunTool("exiftool -n -s3 -f " + Args + " '" + F + "'", rc);
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  };
  // The resolution a file states, in dots per inch: JFIF (a JPEG's EXIF beside it must agree),
  // pHYs in metres, a TIFF's own; "none" for an aspect or no unit.
  auto stated = [&](const std::string& F) {
    const std::string ext = fs::path(F).extension().string();
    std::string r;
    if (ext == ".png") {
      const std::string u = tags("-PNG-pHYs:PixelUnits -PNG-pHYs:PixelsPerUnitX -PNG-pHYs:PixelsPerUnitY", F);
      if (u.rfind("1\n", 0) != 0) return std::string("none");
      std::istringstream in(u.substr(2));
      double x = 0, y = 0;
      in >> x >> y;
      return std::to_string(std::lround(x * 0.0254)) + (std::lround(x) == std::lround(y) ? "" : " x " + std::to_string(std::lround(y * 0.0254)));
    }
    const std::string exif = tags("-IFD0:ResolutionUnit -IFD0:XResolution -IFD0:YResolution", F);
    if (ext == ".jpg") {
      const std::string jfif = tags("-JFIF:ResolutionUnit -JFIF:XResolution -JFIF:YResolution", F);
      r = jfif.rfind("1\n", 0) == 0 ? jfif.substr(2) : jfif.rfind("0\n", 0) == 0 || jfif == "-\n-\n-" ? "none" : "jfif " + jfif;
      if (exif != "-\n-\n-" && exif.rfind("1\n", 0) != 0 && exif.substr(2) != r) r += " exif " + exif;
    } else {
      r = exif.rfind("2\n", 0) == 0 ? exif.substr(2) : exif.rfind("1\n", 0) == 0 ? "none" : "tiff " + exif;
    }
    // One value alone is both sides'.
    if (const size_t nl = r.find('\n'); nl != std::string::npos) {
      const std::string x = r.substr(0, nl), y = r.substr(nl + 1);
      r = x == y || y == "-" ? x : x == "-" ? y : x + " x " + y;
    }
    return r;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string src = Path(c.Name);
    if (fs::path(src).extension() == ".psd") {
      fs::copy_file(TestDataPath("psd-tools/hidden-layer.psd"), src);
      fs::permissions(src, fs::perms::owner_write, fs::perm_options::add);
    } else {
      RunTool(std::string("convert -size 24x16 gradient:navy-orange -strip ") + c.Make + " '" + src + "'", rc);
    }
    if (*c.Tags) RunTool(std::string("exiftool -q -overwrite_original ") + c.Tags + " '" + src + "'", rc);
    ASSERT_EQ(stated(src), c.Resolution) << "the source as made";
    TBitmap picture;
    ASSERT_TRUE(IO_LoadPicture(picture, src, std::string()));
    std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(src);
    ASSERT_TRUE(metadata);
    for (const std::string type : {".jpg", ".png", ".tif"}) {
      const std::string out = Path(fs::path(c.Name).stem().string() + "-saved" + type);
      SCOPED_TRACE(out);
      std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
      ASSERT_TRUE(IO_SavePhotoWithMetadata(picture, out, *io, metadata.get()));
      EXPECT_EQ(stated(out), c.Resolution);
      if (type != ".png") {
        std::string software = tags("-IFD0:Software", out);
        while (!software.empty() && software.back() == ' ') software.pop_back();
        const bool hasExif = tags("-IFD0:Make", src) != "-" || fs::path(src).extension() == ".psd";
        // A JPEG without EXIF gets none for the Software alone.
        if (type == ".tif" || hasExif) EXPECT_EQ(software, c.Software);
      }
      if (fs::path(src).extension() == ".psd")
        EXPECT_EQ(tags("-IFD0:Make -IFD0:Model -IFD0:Artist", out), "Canon\nEOS\nSomeone");
      // libtiff finds every text NUL-ended.
      if (type == ".tif" && ToolAvailable("tiffinfo"))
        EXPECT_EQ(RunTool("tiffinfo '" + out + "' 2>&1 >/dev/null | grep -i warning", rc), "");
    }
  }
}
