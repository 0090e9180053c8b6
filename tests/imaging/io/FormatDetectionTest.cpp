/*
 * Checks how the bytes of a stream or file are matched to a format id, and how the format registry
 * lists, finds, adds and removes its rows. Small builders join bytes into headers, Detect runs
 * them through DetectStreamFormat from a chosen position, and the result is compared with the
 * expected id, 0 standing for no format. The registry and the codec routes outlive a single test,
 * so a test that changes them takes out what it added or rebuilds the registry at its end. Tests
 * that look up built-in rows start with BuildFormatRegistry for the same reason.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KeepCodecRoutes.h"
#include "TestData.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxSignatureTests.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so that computed values such as v & 0xFF can stand in the braces, where narrowing to
// uint8_t would not compile. The cast keeps the low 8 bits.
Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
// The length is given because many signatures contain zero bytes, at which a plain C string would
// end.
Bytes Text(const char* s, size_t n) { return Bytes(s, s + n); }
// The left operand is taken by value, so the caller's bytes stay unchanged and shared pieces such
// as psdHead can start several cases.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Fill(size_t n, uint8_t v = 0) { return Bytes(n, v); }
Bytes LE16(int v) { return B({v & 0xFF, (v >> 8) & 0xFF}); }
// The parameter is unsigned so that values with the top bit set fit and the shift by 24 brings in
// zeros: 0x9AC6CDD7 becomes D7 CD C6 9A.
Bytes LE32(uint32_t v) { return B({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }
Bytes BE16(int v) { return B({(v >> 8) & 0xFF, v & 0xFF}); }

// A little-endian TIFF with one directory holding the given tags (SHORT, one value each).
Bytes TiffWith(std::initializer_list<std::pair<int, int>> Tags, int Version = 42) {
  // The directory offset is 8, right after the 8-byte header. Each tag then takes 12 bytes, so two
  // tags give 8 + 2 + 24 + 4 = 38 bytes, the last four being the zero that ends the directory
  // chain.
  Bytes b = Text("II", 2) + LE16(Version) + LE32(8) + LE16(static_cast<int>(Tags.size()));
  // Type 3 is SHORT; its value fills the first two bytes of the 4-byte value field, and LE16(0)
  // pads the rest.
  for (auto [tag, value] : Tags) b = b + LE16(tag) + LE16(3) + LE32(1) + LE16(value) + LE16(0);
  return b + LE32(0);
}

// One directory header of 6 bytes and one entry of 16 put the 4 image bytes at 22. Offset 22 is
// therefore the smallest valid one, while 10 points back into the directory.
Bytes IconFile(int Type, uint32_t Offset) {
  return LE16(0) + LE16(Type) + LE16(1) + B({16, 16, 0, 0}) + LE16(1) + LE16(32) + LE32(4) + LE32(Offset) +
         Fill(4, 0x11);
}

// Returns the id found when detection starts at byte At. Each call also checks that the position
// is back at At, whether or not a format matched.
int32_t Detect(const Bytes& b, size_t At = 0) {
  TMemoryStream ms;
  // An empty vector may have a null data pointer, so nothing is written for it and detection meets
  // a stream of length 0.
  if (!b.empty()) ms.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  ms.SetPosition(static_cast<int64_t>(At));
  const int32_t id = DetectStreamFormat(ms);
  EXPECT_EQ(ms.Position(), static_cast<int64_t>(At)) << "position not restored";
  return id;
}

struct Case {
  const char* Name;
  Bytes Data;
  int32_t Expected;
};

}  // namespace

// The first uses of the format registry and of the codec routes, from many threads at once (as
// the browser's thumbnail threads make them): every thread gets its answer. The registry's first
// build and the codecs' registration each waited for the other. Each round is a new program.
TEST(FormatRegistryDeathTest, FirstUsesFromManyThreadsAtOnceAllEnd) {
  // This style runs the test program again for each EXPECT_EXIT instead of going on from a fork,
  // which would inherit a registry this process had already built and so miss the first use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = TestDataPath("pillow/hopper_mask.png").string();
  for (int round = 0; round < 8; ++round)
    EXPECT_EXIT(
        {
          alarm(30);  // a hang ends the round as a failure
          std::atomic<bool> go{false};
          std::vector<std::thread> threads;
          for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
              while (!go) std::this_thread::yield();
              // Four threads enter through file detection and four through the extension lookup,
              // so the two ways to the first build meet. The flag go holds them back until all are
              // created.
              if (i % 2)
                (void)DetectFileFormat(file, false);
              else
                (void)FormatInfoByExtension("png");
            });
          go = true;
          for (std::thread& t : threads) t.join();
          std::_Exit(DetectFileFormat(file, false) == iofmtPNG ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "round " << round;
}

TEST(FormatDetection, TinyHeadersAndNearMisses) {
  // 13 + 4 + 8 = 25 bytes. In the combined case the leading number 29 is its own 4 bytes plus
  // these 25, the place where PXVS begins.
  const Bytes layers = Text("PIXOLAYERS\0\0\0", 13) + LE32(1) + Fill(8);
  // 22 bytes that end just before the depth; each PSD case adds the depth and the colour mode, so
  // depth 8 and depth 17 differ in nothing else.
  const Bytes psdHead = Text("8BPS", 4) + BE16(1) + Fill(6) + BE16(3) + Fill(8);
  const Bytes jpegBody = B({0xFF, 0xD8, 0xFF, 0xE0}) + Fill(20);
  // The near misses sit just past a limit that an accepted case reaches: a JPEG is found after 149
  // bytes but not after 150, and a PNG signature needs a ninth byte. Others spoil one property,
  // such as a missing height tag or an offset beyond the data. A new signature test that is too
  // loose shows up here as an id where 0 is expected.
  const std::vector<Case> cases = {
      {"JFIF stream header", Text("JFIF\0", 5) + Fill(8), iofmtJPEG},
      {"GIF", Text("GIF89a", 6) + Fill(8), iofmtGIF},
      {"PCX2 stream header", Text("PCX2\0", 5) + Fill(8), iofmtPCX},
      {"old PCX header, whatever follows", Text("PCX\0", 4) + B({0xFF}), iofmtPCX},
      {"BMP", Text("BM", 2) + Fill(13), iofmtBMP},
      {"PCX file", B({10, 5}) + Fill(127), iofmtPCX},
      {"TIFF stream header", Text("TIFF\0", 5) + Fill(8), iofmtTIFF},
      {"HD Photo", TiffWith({{48129, 1}, {48256, 1}, {48257, 1}, {48320, 1}, {48321, 1}}, 0x01BC), iofmtHDP},
      {"TIFF, any version word", TiffWith({{256, 4}, {257, 4}}, 7), iofmtTIFF},
      {"PNG", B({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0}), iofmtPNG},
      {"DICOM", Fill(128) + Text("DICM", 4), iofmtDICOM},
      {"ICO", IconFile(1, 22), iofmtICO},
      {"CUR", IconFile(2, 22), iofmtCUR},
      {"Targa", B({0, 0, 2}) + Fill(9) + LE16(1) + LE16(1) + B({24, 0}), iofmtTGA},
      {"PPM with a comment", Text("P6\n# made here\n2 3\n255\n", 24) + Fill(18), iofmtPXM},
      {"JPEG 2000 file", B({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10}), iofmtJP2},
      {"JPEG 2000 code stream", B({0xFF, 0x4F, 0xFF, 0x51}) + Fill(8), iofmtJ2K},
      {"AVI", Text("RIFF", 4) + LE32(4) + Text("AVI ", 4), iofmtAVI},
      {"DCX", LE32(0x3ADE68B1) + LE32(12) + LE32(0) + Fill(4), iofmtDCX},
      {"placeable WMF", LE32(0x9AC6CDD7) + Fill(18) + LE16(1) + LE16(9) + LE16(0x300) + Fill(10) + LE16(0), iofmtWMF},
      {"EMF", LE32(1) + Fill(36) + Text(" EMF", 4) + Fill(64), iofmtEMF},
      {"PSD", psdHead + BE16(8) + BE16(3), iofmtPSD},
      {"vector objects", Text("PXV1", 4), iofmtPxV},
      {"layers", layers, iofmtLYR},
      {"layers and objects", LE32(29) + layers + Text("PXVS", 4), iofmtALL},
      {"JPEG at the start", jpegBody, iofmtJPEG},
      {"JPEG after 149 bytes", Fill(149, ' ') + jpegBody, iofmtJPEG},
      // Near misses.
      {"JPEG after 150 bytes", Fill(150, ' ') + jpegBody, 0},
      {"PCX header with another letter", Text("PCXA", 4) + Fill(4), 0},
      {"PNG of 8 bytes", B({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), 0},
      {"TIFF without height", TiffWith({{256, 4}}), 0},
      {"TIFF directory beyond the data", Text("II*\0", 4) + LE32(4000) + Fill(4), 0},
      {"big-endian TIFF with 0xBA", Text("MM\0*", 4) + B({0, 0, 0, 8, 0xBA}) + Fill(30), 0},
      {"DNG is not TIFF", TiffWith({{256, 4}, {257, 4}, {262, 32803}}), 0},
      {"icon data inside its directory", IconFile(1, 10), 0},
      {"icon without images", LE16(0) + LE16(1) + LE16(0) + Fill(20), 0},
      {"DCX page beyond the data", LE32(0x3ADE68B1) + LE32(999) + LE32(0), 0},
      {"PSD of depth 17", psdHead + BE16(17) + BE16(3), 0},
      {"PXV0", Text("PXV0", 4), 0},
      {"PXVT", Text("PXVT", 4), 0},
      {"WMF header of size 8", LE16(1) + LE16(8) + Fill(16), 0},
      {"empty", Bytes(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.Data), c.Expected) << c.Name;
}

TEST(FormatDetection, ReadsFromTheStreamPosition) {
  const Bytes png = B({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0});
  // The seven leading bytes match no format, so a detector that read from the start of the stream
  // would return 0.
  EXPECT_EQ(Detect(Fill(7, 'x') + png, 7), iofmtPNG);
}

TEST(FormatDetection, CodecTestReplacesTheBuiltInOne) {
  const TKeepCodecRoutes keep{iofmtPSD};
  // The two null arguments show that a codec can supply a detection test alone. A single
  // exclamation mark is no PSD header, so the PSD result can come only from this function.
  PxRegisterCodec(iofmtPSD, nullptr, nullptr, [](TStream& S, int32_t) {
    char c = 0;
    return S.Read(&c, 1) == 1 && c == '!';
  });
  EXPECT_EQ(Detect(Text("!", 1)), iofmtPSD);
  PxUnregisterCodec(iofmtPSD);
  // With the codec gone the same byte is refused again, so its test does not linger after
  // unregistering.
  EXPECT_EQ(Detect(Text("!", 1)), 0);
}

TEST(FormatDetection, RegistryTestsAndTheRAWTestComeLast) {
  const TKeepCodecRoutes keep{iofmtRAW};
  // The built-in tests refuse this TIFF because of the value in tag 262, as the final 0 shows, yet
  // TIFFTryStream accepts it. That lets detection get as far as the plugin and the RAW codec.
  const Bytes dng = TiffWith({{256, 4}, {257, 4}, {262, 34892}});
  auto plugin = std::make_unique<TPxFileFormatInfo>();
  plugin->FileType = 4096;
  plugin->FullName = "Test RAW";
  plugin->Extensions = "TST";
  plugin->TryFunction = [](TStream& S, int32_t) { return TIFFTryStream(S); };
  RegisterFormat(std::move(plugin));
  // This test accepts every stream, so it would hide the plugin if it were asked first. Getting
  // 4096 while both are present proves the order.
  PxRegisterCodec(iofmtRAW, nullptr, nullptr, [](TStream&, int32_t) { return true; });
  EXPECT_EQ(Detect(dng), 4096);
  RemoveFileFormat(4096);
  EXPECT_EQ(Detect(dng), iofmtRAW);
  PxUnregisterCodec(iofmtRAW);
  EXPECT_EQ(Detect(dng), 0);
}

TEST(FormatRegistry, BuiltInRows) {
  BuildFormatRegistry();
  const auto& list = PxFileFormatList();
  // An assertion rather than an expectation, because the lines below index up to 25.
  ASSERT_EQ(list.size(), 26u);  // HD Photo last, its library being there
  EXPECT_EQ(list[0]->FullName, "TIFF Bitmap");
  EXPECT_EQ(list[5]->FileType, iofmtBMPRAW);
  EXPECT_EQ(list[24]->FullName, "Layers and objects");
  EXPECT_EQ(list[25]->FullName, "Microsoft HD Photo");
  EXPECT_EQ(FormatInfoById(iofmtHDP), list[25]);
  // The lookup ignores case and takes the extension with or without its dot.
  for (const char* ext : {".JPG", "jpg", "Jpeg"}) EXPECT_EQ(FormatInfoByExtension(ext), FormatInfoById(iofmtJPEG));
  EXPECT_EQ(FormatInfoByExtension(".xyz"), nullptr);
  EXPECT_EQ(FormatExtensionAt(iofmtTGA, 5), "PIX");
  // An index past the last extension gives an empty string, not an error.
  EXPECT_EQ(FormatExtensionAt(iofmtTGA, 6), "");
  EXPECT_EQ(FormatExtensionCount(iofmtRAW), 13);
  // A listed format without extensions and an unknown id both count 0, so the count cannot tell
  // whether a row exists.
  EXPECT_EQ(FormatExtensionCount(iofmtBMPRAW), 0);
  EXPECT_EQ(FormatExtensionCount(999), 0);
  // GIF is offered for reading exactly when the GIF codec's hooks are installed.
  EXPECT_EQ(static_cast<bool>(FormatInfoById(iofmtGIF)->ReadFunction), PxGetGlobalSettings()->DefGIF_LZWDECOMPFUNC() != nullptr);
}

TEST(FormatRegistry, ExtensionMasks) {
  BuildFormatRegistry();
  const std::string reading = SupportedExtensionsMask(true, false, false);
  const std::string writing = SupportedExtensionsMask(false, true, false);
  // rfind with position 0 tests for a prefix without searching the rest of the mask.
  EXPECT_EQ(reading.rfind("*.tif;*.tiff;", 0), 0u);
  EXPECT_NE(reading.find("*.cur;"), std::string::npos);
  // The semicolon is part of the search so that a longer extension such as *.psd does not count as
  // *.ps.
  EXPECT_EQ(reading.find("*.ps;"), std::string::npos);
  EXPECT_NE(writing.find("*.ps;"), std::string::npos);
  EXPECT_EQ(writing.find("*.cur;"), std::string::npos);
  EXPECT_NE(reading.back(), ';');
  EXPECT_EQ(SupportedExtensionsMask(false, false, true), "*.avi");
  const std::string video = SupportedExtensionsMask(true, false, true);
  // The expected tail is exactly 30 characters; change the number along with the list. A mask
  // shorter than that would make substr throw.
  EXPECT_EQ(video.substr(video.size() - 30), "*.avi;*.mpe;*.mpg;*.mpeg;*.wmv");
  EXPECT_TRUE(IsReadableFileName("a.CUR", false));
  EXPECT_FALSE(IsReadableFileName("a.ps", false));
  EXPECT_FALSE(IsReadableFileName("a.mpg", false));
  // The second argument admits video files, which are otherwise refused even though their
  // extension is known.
  EXPECT_TRUE(IsReadableFileName("a.mpg", true));
}

TEST(FormatRegistry, RAWEntryReplacedByAPlugin) {
  BuildFormatRegistry();
  RemoveFileFormat(iofmtRAW);
  EXPECT_EQ(FormatInfoById(iofmtRAW), nullptr);
  // Removing a row also frees its extensions, which is what lets a plugin claim them below.
  EXPECT_EQ(FormatInfoByExtension(".nef"), nullptr);
  auto plugin = std::make_unique<TPxFileFormatInfo>();
  plugin->FileType = 4096;
  plugin->Extensions = "NEF;CR2";
  RegisterFormat(std::move(plugin));
  ASSERT_NE(FormatInfoByExtension(".nef"), nullptr);
  EXPECT_EQ(FormatInfoByExtension(".nef")->FileType, 4096);
  EXPECT_FALSE(FormatInfoByExtension(".nef")->InternalFormat);
  // Brings back the built-in rows, so tests that run later in this process do not meet the plugin
  // in place of RAW.
  BuildFormatRegistry();
}

TEST(FormatDetection, FilesWithTheirExtensions) {
  BuildFormatRegistry();
  const auto dir = std::filesystem::temp_directory_path() / "zl-detect";
  std::filesystem::create_directories(dir);
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // before its path is returned. Files left by an earlier run are overwritten.
  auto write = [&](const std::string& name, const Bytes& b) {
    const std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p;
  };
  const Bytes png = B({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0});
  const std::string pngAsJpg = write("png.jpg", png);
  // With true the extension has a say: PNG content under .jpg gives 0, and so does the unknown
  // .xyz below. With false the content alone finds the PNG.
  EXPECT_EQ(DetectFileFormat(pngAsJpg, true), 0);
  EXPECT_EQ(DetectFileFormat(pngAsJpg, false), iofmtPNG);
  EXPECT_EQ(DetectFileFormat(write("icon.cur", IconFile(1, 22)), true), iofmtCUR);
  EXPECT_EQ(DetectFileFormat(write("png.xyz", png), true), 0);
  const std::string tiffAsNef = write("tiff.nef", TiffWith({{256, 4}, {257, 4}}));
  // Even with false the name is not wholly ignored: plain TIFF content under a RAW extension is
  // reported as RAW.
  EXPECT_EQ(DetectFileFormat(tiffAsNef, false), iofmtRAW);
  auto plugin = std::make_unique<TPxFileFormatInfo>();
  plugin->FileType = 4096;
  plugin->Extensions = "NEF";
  RemoveFileFormat(iofmtRAW);
  RegisterFormat(std::move(plugin));
  // The plugin has no TryFunction, so its claim on the NEF extension is enough to give 4096.
  EXPECT_EQ(DetectFileFormat(tiffAsNef, true), 4096);
  BuildFormatRegistry();
  EXPECT_EQ(DetectFileFormat((dir / "missing.png").string(), false), 0);
  EXPECT_EQ(DetectFileFormat("", false), 0);
}

TEST(FormatDetection, PublicTestImages) {
  if (!TestDataAvailable()) GTEST_SKIP();
  const std::vector<std::pair<const char*, int32_t>> files = {
      {"pillow/hopper.bmp", iofmtBMP},      {"pillow/hopper.gif", iofmtGIF},
      {"pillow/hopper.jpg", iofmtJPEG},     {"pillow/hopper.png", iofmtPNG},
      {"pillow/hopper.ppm", iofmtPXM},      {"pillow/hopper.tif", iofmtTIFF},
      {"pillow/hopper.ico", iofmtICO},      {"pillow/deerstalker.cur", iofmtCUR},
      {"pillow/hopper.psd", iofmtPSD},      {"pillow/hopper.dcx", iofmtDCX},
      {"pillow/comment.jp2", iofmtJP2},     {"pillow/16bit.cropped.j2k", iofmtJ2K},
      {"pydicom/CT_small.dcm", iofmtDICOM}, {"libtiff/images/rgb-3c-8b.ppm", iofmtPXM},
      {"pillow/tga/common/200x32_rgb_tl_raw.tga", iofmtTGA},
  };
  for (const auto& [rel, id] : files) {
    const auto p = TestDataPath(rel);
    // A picture absent from the collection is passed over, so a partial set still tests the rest.
    if (!std::filesystem::exists(p)) continue;
    EXPECT_EQ(DetectFileFormat(p.string(), false), id) << rel;
  }
}
