// Files no reader opens say why in the message File > Open shows: damage named where it is,
// a file that holds no picture said so, a kind no reader here reads named; only a file of no
// picture format's signature at all is "not a picture file".
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"

namespace fs = std::filesystem;

namespace {

// The reason given for File, after a read as File > Open tries it.
std::string WhyNotOpened(const fs::path& File) {
  PxInstallDefaultCodecHooks();
  PxCodecNoteClear();
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  bool read = false;
  try {
    io->LoadFromFileAuto(File.string());
    read = !io->Aborting() && !b.IsEmpty();
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(read) << File;
  return PxUnreadableFileReason(File.string());
}

}  // namespace

TEST(RefusalReasons, DamagedHeadersEmptyDirectoriesAndUnreadKindsAreNamed) {
  const fs::path dir = TestFolder("refusal-reasons");
  const auto made = [&](const std::string& Name, const std::string& Bytes) {
    WriteFileBytes(dir / Name, std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    return dir / Name;
  };
  struct TCase {
    fs::path File;
    std::string Reason;
  };
  std::vector<TCase> cases = {
      {made("zero.pgm", std::string("P5 0 4 255\n") + std::string(16, 'x')),
       "the file is damaged: its header's size, 0 x 4, is no picture's size"},
      {made("joined.ppm", std::string("P632 x 255\n") + std::string(16, 'x')),
       "the file is damaged: its header's size, 32 x x, is no picture's size"},
      {made("maximum.ppm", std::string("P6 2 2 70000\n") + std::string(24, 'x')),
       "the file is damaged: its header's maximum level, 70000, is not one of 1 to 65535"},
      // A sign is part of its number: "-1" is no "1".
      {made("negative.pgm", std::string("P5 -4 3 255\n") + std::string(12, 'x')),
       "the file is damaged: its header's size, -4 x 3, is no picture's size"},
      {made("negmaximum.ppm", std::string("P6 10 10 -1\n") + std::string(300, 'x')),
       "the file is damaged: its header's maximum level, -1, is not one of 1 to 65535"},
      {made("half.phm", std::string("PH\n2 1\n-1.0\n") + std::string(12, '\0')),
       "this kind of PNM file is not supported: half-float PFM files (PH) cannot be read"},
      {made("half.pgm", std::string("Ph\n2 1\n-1.0\n") + std::string(4, '\0')),
       "this kind of PNM file is not supported: half-float PFM files (Ph) cannot be read"},
      {made("short.pgm", "P5 3\n"), "the file is damaged: its header ends before its height"},
      {made("nomaximum.pgm", "P5 3 2\n"), "the file is damaged: its header ends before its maximum level"},
      {made("none.ico", std::string("\0\0\1\0\0\0", 6)), "the file holds no picture: its directory lists no icons"},
      {made("none.cur", std::string("\0\0\2\0\0\0", 6)), "the file holds no picture: its directory lists no cursors"},
      {made("sigma.x3f", std::string("FOVb\2\0\2\0") + std::string(200, '\0')),
       "this kind of camera RAW file is not supported: Sigma X3F files cannot be read"},
      {made("lossless.jpg", std::string("\xFF\xD8\xFF\xC3\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00\xFF\xD9", 17)),
       "this kind of JPEG file is not supported: lossless JPEG pictures (start of frame C3) cannot be read"},
      // A frame of height 0 that a DNL marker after the scan completes (djpeg: "Empty JPEG image (DNL
      // not supported)"); a width of 0 has no such marker to give it and is damage.
      {made("dnl.jpg", std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x00\x00\x08\x01\x01\x11\x00"
                                   "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x2B\xFF\xDC\x00\x04\x00\x08\xFF\xD9", 34)),
       "this kind of JPEG file is not supported: pictures whose height is given by a DNL marker cannot be read"},
      {made("nowidth.jpg", std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x08\x00\x00\x01\x01\x11\x00\xFF\xD9", 17)),
       "the file is damaged"},
      // No format's signature: a directory of another type.
      {made("three.cur", std::string("\0\0\3\0\0\0", 6)), "not a picture file"},
  };
  if (TestDataAvailable()) {
    cases.push_back({TestDataPath("pillow/negative_size.ppm"),
                     "the file is damaged: its header's size, 32 x 358888888632, is no picture's size"});
    cases.push_back({TestDataPath("pillow/no_cursors.cur"), "the file holds no picture: its directory lists no cursors"});
    cases.push_back({TestDataPath("gdk-pixbuf/invalid.6.ppm"),
                     "the file is damaged: its header's size, -1 x -1, is no picture's size"});
    // An old-style JPEG page whose one strip lies past the end of the file (libtiff, Pillow and
    // ImageMagick refuse it): nothing of its picture is there.
    cases.push_back({TestDataPath("qtimageformats/corrupt-data.tif"),
                     "the file is damaged: it ends before its picture data (truncated)"});
    // Sound files of variants no reader here decodes (djpeg: "Unsupported JPEG data precision 12"),
    // and files no outside reader reads either (Pillow: "Unsupported BMP bitfields layout"; Pillow
    // and ImageMagick refuse the grey Targa of 32 bits a pixel).
    cases.push_back({TestDataPath("libjpeg-turbo/testimages/monkey12.jpg"),
                     "this kind of JPEG file is not supported: pictures of 12-bit precision cannot be read (only "
                     "8-bit precision is)"});
    cases.push_back({TestDataPath("openjpeg-data/input/nonregression/issue982.bmp"),
                     "this kind of BMP file is not supported: bit fields whose masks overlap cannot be read"});
    cases.push_back({TestDataPath("image-rs/tests/regression/tga/sixteen-bit-gray-colormap2.tga"),
                     "this kind of TGA file is not supported: grey pictures of 32 bits a pixel cannot be read (grey "
                     "pixels have 1, 8 or 16 bits)"});
    for (const char* x3f : {"exiftool/Sigma.x3f", "exiftool/SigmaDP2.x3f"})
      cases.push_back({TestDataPath(x3f), "this kind of camera RAW file is not supported: Sigma X3F files cannot be read"});
  }
  for (const TCase& c : cases) EXPECT_EQ(WhyNotOpened(c.File), c.Reason) << c.File;
}

// A TIFF whose JPEG strip is corrupt (ImageMagick: "Corrupt JPEG data: premature end of data
// segment") shows what decodes and says the page is damaged, never a blank picture without a word.
TEST(RefusalReasons, CorruptJpegStripInATiffIsTold) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  PxInstallDefaultCodecHooks();
  PxCodecNoteClear();
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  try {
    io->LoadFromFileAuto(TestDataPath("image-rs/tests/regression/tiff/clusterfuzz-testcase-minimized-fuzzer_script_tiff-5026894169374720.tif").string());
  } catch (const std::exception&) {
  }
  const TPxCodecNote note = PxCodecLastNote();
  const bool read = !io->Aborting() && !b.IsEmpty();
  if (read) EXPECT_NE(note.Damage.find("page 1 is damaged from row"), std::string::npos) << note.Damage;
  else EXPECT_NE(PxCodecNoteText().find("damaged"), std::string::npos) << PxCodecNoteText();
  EXPECT_FALSE(note.Truncated) << "the file does not end early";
}
