// Every JPEG and TIFF of the public metadata test files turned in place through "Rotate Marked
// Files": the picture turned as jpegtran turns it, its thumbnails and previews with it, and every
// other byte of the user's file kept, trailers after the picture included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "BrowserTestUtil.h"
#include "TestData.h"
#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsShellProcessor.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxJpegTransform.h"

namespace fs = std::filesystem;
using namespace brtest;

namespace {

bool TurnedType(const fs::path& P) {
  std::string e = P.extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".jpg" || e == ".jpeg" || e == ".tif" || e == ".tiff";
}

}  // namespace

// Each file is marked, alternately for a right and a left turn, and all are turned in one run, the user
// agreeing where a turn cuts an edge strip. The judge (lossless_turn_judge.py beside this test) holds
// each against its untouched copy: the picture is jpegtran's (-trim, every pixel as djpeg decodes it),
// each segment and every byte after the picture are the source's (an AFCP trailer's offsets moved
// with it), exiftool's whole list is the source's but for the orientation (1) and the EXIF size (the
// picture's), and the EXIF, JFXX and FlashPix thumbnails are the source's turned alike. A file the
// program does not turn is said, left byte for byte, and one jpegtran cannot turn either.
TEST(ThumbsShellTurnEveryPhoto, EveryPhotoTurnsWithItsThumbnailsAndKeepsEveryOtherByte) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test data";
  for (const char* tool : {"exiftool", "jpegtran", "djpeg", "python3"})
    if (!ToolAvailable(tool)) GTEST_SKIP() << "needs " << tool;
  const fs::path tools = TestDataDir().parent_path() / "tools";
  if (!fs::exists(tools / "metadata_judge.py")) GTEST_SKIP() << "no metadata judge in " << tools;
  const fs::path judge = TestsDir() / "browser" / "lossless_turn_judge.py";
  ASSERT_TRUE(fs::exists(judge)) << judge;

  TScratch s;
  const std::string orig = s.Path("orig/"), turn = s.Path("turn/");
  fs::create_directories(orig);
  fs::create_directories(turn);
  std::vector<std::string> names;
  for (const char* folder : {"exiftool", "exif-samples", "exiv2", "metadata-extractor-images"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(TestDataDir() / folder))
      if (e.is_regular_file() && TurnedType(e.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::string name = fs::relative(f, TestDataDir()).string();
      std::replace(name.begin(), name.end(), '/', '_');
      for (const std::string& dir : {orig, turn}) {
        fs::copy_file(f, dir + name, fs::copy_options::overwrite_existing);
        fs::permissions(dir + name, fs::perms::owner_write, fs::perm_options::add);
      }
      names.push_back(name);
    }
  }
  ASSERT_GT(names.size(), 100u);

  TThumbsBrowser b;
  for (size_t i = 0; i < names.size(); ++i) {
    TThumbEx* t = b.NewThumbAt(true, true, -1);
    t->SetSourceFileName(turn + names[i]);
    t->SetSourceFileDate(PxEncodeDate(2020, 1, 1));
    t->SetRotated(i % 2 ? tRmLeft : tRmRight);
  }
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  std::map<std::string, std::string> why;
  p.OnError = [&why](const std::string& f, const std::string& w) { why[f] = w; };
  p.OnConfirm = [](const std::string&) { return true; };
  const int32_t turned = p.SH_OP_Rotate(omPickRotated, IfNo_condition);
  EXPECT_EQ(static_cast<size_t>(turned) + why.size(), names.size()) << "a file neither turned nor said why";

  const std::string list = s.Path("list.txt");
  {
    std::ofstream l(list);
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string out = turn + names[i];
      l << orig + names[i] << '\t' << out << '\t' << (i % 2 ? 8 : 6) << '\t' << (why.count(out) ? 0 : 1) << '\t'
        << (why.count(out) ? why[out] : "") << '\n';
    }
  }
  // The system's Python, which has the judge's Pillow and numpy.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  int rc = 0;
  const std::string faults =
      RunTool(python + " '" + judge.string() + "' '" + tools.string() + "' < '" + list + "' 2>&1", rc);
  EXPECT_EQ(rc, 0) << faults;
}

// A phone's photo with an MPF index (APP2) listing a second picture after its own: the turn keeps the
// second picture byte for byte after the turned one, and the index finds both again (the first's
// length is the turned picture's, the second's offset counts from the index's header to where it now
// stands), as exiftool reads it.
TEST(ThumbsShellTurnEveryPhoto, AnMpfIndexStillFindsThePicturesAfterTheTurnedOne) {
  for (const char* tool : {"exiftool", "convert"})
    if (!ToolAvailable(tool)) GTEST_SKIP() << "needs " << tool;
  TScratch s;
  const std::string first = s.Path("first.jpg"), second = s.Path("second.jpg"), f = s.Path("phone.jpg");
  int rc = 0;
  RunTool("convert -size 64x48 gradient:red-blue -quality 90 -sampling-factor 1x1 '" + first + "'", rc);
  ASSERT_EQ(rc, 0);
  RunTool("convert -size 32x24 gradient:green-yellow -quality 90 '" + second + "'", rc);
  ASSERT_EQ(rc, 0);
  const std::vector<uint8_t> a = ReadFileBytes(first), b = ReadFileBytes(second);
  // The index, big-endian: version, two pictures, their entries; the header stands 10 bytes into the file.
  auto be = [](std::vector<uint8_t>& V, uint32_t X, int N) {
    for (int i = N - 1; i >= 0; --i) V.push_back(static_cast<uint8_t>(X >> (8 * i)));
  };
  std::vector<uint8_t> mpf = {'M', 'P', 'F', 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
  be(mpf, 3, 2);
  be(mpf, 0xB000, 2), be(mpf, 7, 2), be(mpf, 4, 4), mpf.insert(mpf.end(), {'0', '1', '0', '0'});
  be(mpf, 0xB001, 2), be(mpf, 4, 2), be(mpf, 1, 4), be(mpf, 2, 4);
  be(mpf, 0xB002, 2), be(mpf, 7, 2), be(mpf, 32, 4), be(mpf, 8 + 2 + 36 + 4, 4);
  be(mpf, 0, 4);
  const uint32_t firstLen = static_cast<uint32_t>(a.size() + 4 + mpf.size() + 32);
  be(mpf, 0x20030000, 4), be(mpf, firstLen, 4), be(mpf, 0, 4), be(mpf, 0, 4);
  be(mpf, 0x00010001, 4), be(mpf, static_cast<uint32_t>(b.size()), 4), be(mpf, firstLen - 10, 4), be(mpf, 0, 4);
  std::vector<uint8_t> file(a.begin(), a.begin() + 2);
  file.insert(file.end(), {0xFF, 0xE2});
  be(file, static_cast<uint32_t>(mpf.size() + 2), 2);
  file.insert(file.end(), mpf.begin(), mpf.end());
  file.insert(file.end(), a.begin() + 2, a.end());
  ASSERT_EQ(file.size(), firstLen);
  file.insert(file.end(), b.begin(), b.end());
  WriteFileBytes(f, file);
  const std::string before = RunTool("exiftool -b -MPImage2:PreviewImage '" + f + "'", rc);
  ASSERT_EQ(before, std::string(b.begin(), b.end())) << "the fixture's index is not read as meant";

  TThumbsBrowser br;
  TThumbEx* t = br.NewThumbAt(true, true, -1);
  t->SetSourceFileName(f);
  t->SetRotated(tRmRight);
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&br);
  ASSERT_EQ(p.SH_OP_Rotate(omPickRotated, IfNo_condition), 1);
  const std::vector<uint8_t> out = ReadFileBytes(f);
  ASSERT_GT(out.size(), b.size());
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.end() - static_cast<ptrdiff_t>(b.size()))) << "the second picture is not kept";
  EXPECT_EQ(RunTool("exiftool -n -s3 -ImageSize '" + f + "'", rc), "48 64\n");
  EXPECT_EQ(RunTool("exiftool -n -s3 -MPImage1:MPImageLength '" + f + "'", rc), std::to_string(out.size() - b.size()) + "\n");
  EXPECT_EQ(RunTool("exiftool -b -MPImage2:PreviewImage '" + f + "'", rc), before) << "the index does not find the second picture";
}

// A Minolta DiMAGE 7Hi keeps its maker note's 79 KB preview after the picture, in the file's trailer,
// more than a JPEG's EXIF segment holds beside the rest. A turn keeps the trailer where it is after
// the turned picture, and the note finds the preview there again, as exiftool reads it: through
// "Rotate Marked Files" and through the lossless turn of the file in place, with its thumbnail made
// again.
TEST(ThumbsShellTurnEveryPhoto, AMakerNotePreviewInTheTrailerIsFoundAgainAfterTheTurn) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test data";
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "needs exiftool";
  TScratch s;
  const fs::path photo = TestDataPath("metadata-extractor-images/jpg/Minolta DiMAGE 7Hi.jpg");
  int rc = 0;
  const auto preview = [&rc](const std::string& F) { return RunTool("exiftool -b -MakerNotes:PreviewImage '" + F + "'", rc); };
  const auto warnings = [&rc](const std::string& F) {
    return RunTool("exiftool -a -validate -warning -s3 '" + F + "'", rc);
  };
  const std::string want = preview(photo.string()), warned = warnings(photo.string());
  ASSERT_EQ(want.size(), 79141u);
  const std::string browsed = s.Path("browsed.jpg"), inPlace = s.Path("in-place.jpg");
  for (const std::string& f : {browsed, inPlace}) {
    fs::copy_file(photo, f, fs::copy_options::overwrite_existing);
    fs::permissions(f, fs::perms::owner_write, fs::perm_options::add);
  }
  TThumbsBrowser br;
  TThumbEx* t = br.NewThumbAt(true, true, -1);
  t->SetSourceFileName(browsed);
  t->SetRotated(tRmRight);
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&br);
  ASSERT_EQ(p.SH_OP_Rotate(omPickRotated, IfNo_condition), 1);
  ASSERT_TRUE(JpegLosslessTransformFile(inPlace, jtRotate90, false, TRect{}, jcopyAll, true));
  for (const std::string& f : {browsed, inPlace}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(RunTool("exiftool -n -s3 -ImageSize '" + f + "'", rc), "1920 2560\n");
    EXPECT_TRUE(preview(f) == want) << "the preview holds " << preview(f).size() << " bytes";
    EXPECT_EQ(warnings(f), warned);
  }
}
