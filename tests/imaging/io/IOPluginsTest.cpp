/*
 * Exercises image-format plug-ins from loading to unloading, through the same TPixoIO front end
 * that the built-in formats use. Each test sets the plug-in folder, loads a shared library by
 * absolute path, and uses the format id it gets back to pick the reader or writer. The format
 * registry is shared by the whole process, so each test ends with UnloadIOPlugins. The first test
 * uses a small two-format library and hand-made files; the second compares a RAW decoder plug-in
 * with the built-in reader, pixel by pixel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "JpegPngTestUtil.h"
#include "RawTestUtil.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxCameraRAW.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxIOPlugins.h"
#include "platform/SystemFolders.h"

using namespace jptest;

namespace {

// Built on first use and shared by both tests; calling the object with a file name gives the path
// to use for it.
TScratch& Scratch() {
  static TScratch s("plugins");
  return s;
}

// weakly_canonical also accepts a path that does not exist, so a missing library shows up in the
// test's own ASSERT and not as an exception here.
std::string TestPluginFolder() {
  return std::filesystem::weakly_canonical(std::filesystem::path(SystemFolders_ProgramFolder()) / "plugins").string();
}
std::string RawPluginFolder() {
  return std::filesystem::weakly_canonical(std::filesystem::path(SystemFolders_ProgramFolder()) / ".." / "src" / "app" /
                                           "plugins")
      .string();
}

// Four magic bytes, then width and height as little-endian 32-bit values: 12 bytes in all. A width
// of 13 becomes 0D 00 00 00.
std::vector<uint8_t> Header(const char* Magic, int32_t W, int32_t H) {
  std::vector<uint8_t> v(Magic, Magic + 4);
  for (int32_t x : {W, H})
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  return v;
}

}  // namespace

TEST(IOPlugins, TwoFormatsReadWriteTestAndGuards) {
  const std::string lib = TestPluginFolder() + "/zl_testformats.so";
  ASSERT_TRUE(std::filesystem::exists(lib)) << lib;
  SetPxIOPluginFolder(TestPluginFolder());
  EXPECT_EQ(LoadIOPluginDLL("zl_testformats.so"), 0);  // not an absolute path
  const std::string outside = Scratch()("zl_testformats.so");
  // copy_file throws if the target already exists, so the scratch folder must not hold an older
  // copy.
  std::filesystem::copy_file(lib, outside);
  EXPECT_EQ(LoadIOPluginDLL(outside), 0);  // not in the plug-in folder
  const int32_t before = IOPluginCount();
  const int32_t last = LoadIOPluginDLL(lib);
  // The result is the id of the last format registered. The library adds two, so with ids from
  // 4096 up the last is at least 4097 and the grey one is last - 1.
  ASSERT_GE(last, 4097);
  EXPECT_EQ(IOPluginCount(), before + 2);
  // Only the file name counts here: the folder in this path is not the one the library came from.
  EXPECT_TRUE(IsIOPluginLoaded("/elsewhere/zl_testformats.so"));
  EXPECT_EQ(LoadIOPluginDLL(lib), 0);  // once only
  EXPECT_EQ(IOPluginCount(), before + 2);
  const int32_t grey = last - 1, rgb = last;
  ASSERT_NE(FormatInfoByExtension("ztg"), nullptr);
  EXPECT_EQ(FormatInfoByExtension("ztg")->FileType, grey);
  EXPECT_EQ(FormatInfoById(rgb)->FullName, "ZL Test RGB");
  EXPECT_FALSE(FormatInfoById(rgb)->WriteFunction);

  // Grey: written through the plug-in, read back as 24 bits (not native) and as 8-bit grey.
  TPxBitmap g;
  g.Allocate(5, 3, px8g);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) g.ScanLine(y)[x] = static_cast<uint8_t>(y * 50 + x * 7);
  auto io = TPixoIO::CreateFromBitmap(&g);
  const std::string gname = Scratch()("g.ztg");
  io->SaveToFile(gname, grey);
  ASSERT_FALSE(io->Aborting());
  const std::vector<uint8_t> gfile = ReadFileBytes(gname);
  // The 12-byte header plus 5 x 3 grey bytes, with no row padding.
  ASSERT_EQ(gfile.size(), 12u + 15u);
  EXPECT_EQ(0, std::memcmp(gfile.data(), "ZTG1", 4));
  EXPECT_EQ(DetectFileFormat(gname, false), grey);
  TPxBitmap back;
  auto in = TPixoIO::CreateFromBitmap(&back);
  in->LoadFromFile(gname);
  ASSERT_FALSE(in->Aborting());
  ASSERT_EQ(back.PixelFormat(), px24RGB);
  // The middle byte of pixel 4 in row 2: 100 + 28 = 128, the grey value repeated in the colour
  // channels.
  EXPECT_EQ(back.ScanLine(2)[4 * 3 + 1], 2 * 50 + 4 * 7);
  in->SetNativePixelFormat(true);
  in->LoadFromFile(gname);
  ASSERT_EQ(back.PixelFormat(), px8g);
  EXPECT_EQ(in->Params()->BitsPerSample(), 8);

  // RGB: red first in the file, blue first in the bitmap; the parameter reaches the plug-in cut to
  // its buffer; a plug-in exception aborts the load.
  std::vector<uint8_t> r = Header("ZTR1", 2, 1);
  for (uint8_t b : {10, 20, 30, 40, 50, 60}) r.push_back(b);
  const std::string rname = Scratch()("c.ztr");
  WriteFileBytes(rname, r);
  in->SetNativePixelFormat(false);
  // The plug-in hands the value back through RAW_Camera: "100" arrives as "10".
  in->Params()->SetJPEG_Quality(100);
  in->LoadFromFileFormat(rname, rgb);
  ASSERT_FALSE(in->Aborting());
  EXPECT_EQ(back.ScanLine(0)[0], 30);
  EXPECT_EQ(back.ScanLine(0)[2], 10);
  EXPECT_EQ(in->Params()->RAW_Camera(), "10");
  std::vector<uint8_t> bad = Header("ZTR1", 13, 1);
  // 39 bytes are the full row of 13 RGB pixels, so the abort does not come from missing data.
  bad.resize(12 + 39);
  WriteFileBytes(rname, bad);
  in->LoadFromFileFormat(rname, rgb);
  EXPECT_TRUE(in->Aborting());
  // Cut short: no buffer, Aborting.
  WriteFileBytes(gname, std::vector<uint8_t>(gfile.begin(), gfile.begin() + 14));
  in->LoadFromFile(gname);
  EXPECT_TRUE(in->Aborting());

  UnloadIOPlugins();
  EXPECT_EQ(IOPluginCount(), 0);
  EXPECT_EQ(FormatInfoById(grey), nullptr);
}

TEST(IOPlugins, RawDecoderPluginMatchesTheBuiltInReader) {
  PxRegisterCameraRAWCodec();  // other tests take the built-in route away
  const std::string lib = RawPluginFolder() + "/" + PxRawPluginFileName;
  ASSERT_TRUE(std::filesystem::exists(lib)) << lib;
  SetPxIOPluginFolder(RawPluginFolder());
  const int32_t type = LoadIOPluginDLL(lib);
  ASSERT_GE(type, 4096);
  EXPECT_EQ(FormatInfoByExtension("dng")->FileType, type);
  const std::string name = Scratch()("p.dng");
  WriteFileBytes(name, rawtest::MakeDng(40, 32));
  TPxBitmap a, b;
  auto ia = TPixoIO::CreateFromBitmap(&a);
  auto ib = TPixoIO::CreateFromBitmap(&b);
  // Both readers get the same options; otherwise the pictures could differ for reasons other than
  // the route taken.
  for (TPixoIO* io : {ia.get(), ib.get()}) io->Params()->SetRAW_ExtraParams(" -w ");
  ia->LoadFromFileFormat(name, type);
  ib->LoadFromFileFormat(name, iofmtRAW);
  ASSERT_FALSE(ia->Aborting());
  ASSERT_FALSE(ib->Aborting());
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  // Compares only the Width * 3 pixel bytes, leaving out any padding at the end of a row.
  for (int32_t y = 0; y < a.Height(); ++y) ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), a.Width() * 3)) << y;
  // A thumbnail request on a file without one: no EXIF thumbnail, no "-e" picture, the full
  // decode; the option text is left as it was.
  ia->Params()->SetGetThumbnail(true);
  ia->LoadFromFileFormat(name, type);
  ASSERT_FALSE(ia->Aborting());
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(ia->Params()->RAW_ExtraParams(), " -w ");
  // A bad option text is refused by the plug-in.
  ia->Params()->SetGetThumbnail(false);
  ia->Params()->SetRAW_ExtraParams("-Q");
  ia->LoadFromFileFormat(name, type);
  EXPECT_TRUE(ia->Aborting());
  UnloadIOPlugins();
}
