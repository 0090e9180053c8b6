// Album runs on copies of test pictures: the site's files exist and parse, every reference
// resolves, user texts come out escaped, sizes hold (checked with ImageMagick), and a run that
// fails or is aborted leaves the old album byte-identical.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "platform/Graphics.h"
#include "webgallery/WebAlbum.h"

namespace fs = std::filesystem;

namespace {

const std::string kHostile = "T </script>\"><img src=x onerror=\"window.zlPwned=1\">&amp; 'q' \xE2\x80\xA8 end";

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& Dir) {
  std::map<std::string, std::string> m;
  if (!fs::exists(Dir)) return m;
  for (const auto& e : fs::recursive_directory_iterator(Dir))
    m[fs::relative(e.path(), Dir).string()] = e.is_regular_file() ? ReadFileText(e.path()) : std::string("<dir>");
  return m;
}

std::string Identify(const fs::path& File) {
  int rc = 0;
  std::string out = RunTool("identify -format '%m %wx%h' '" + File.string() + "'", rc);
  return rc == 0 ? out : "error: " + out;
}

class WebAlbumCreate : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("webalbum-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / "temp");
    fs::create_directories(root_ / "out");
    // A large picture of our own and two test images under names that need escaping.
    TBitmap big;
    big.SetPixelFormat(pf24bit);
    big.SetSize(900, 600);
    for (int32_t y = 0; y < 600; ++y) {
      auto* p = static_cast<uint8_t*>(big.ScanLine(y));
      for (int32_t x = 0; x < 900; ++x, p += 3) {
        p[0] = static_cast<uint8_t>(x / 7);
        p[1] = static_cast<uint8_t>(y / 4);
        p[2] = static_cast<uint8_t>((x + y) / 11);
      }
    }
    ASSERT_TRUE(IO_SavePicture(big, (root_ / "src" / "big \"q\" #1 %20 写真.jpg").string(), 90, false, false, false, 8));
    fs::copy_file(TestDataPath("pillow/flower.jpg"), root_ / "src" / "Café flower.jpg");
    fs::copy_file(TestDataPath("pillow/iptc.jpg"), root_ / "src" / "a b.jpg");
    fs::copy_file(TestDataPath("pillow/hopper.png"), root_ / "src" / "a_b.png");
    a_.TempDir = (root_ / "temp").string() + "/";
    a_.AllSettings().AlbumSettings.OutputDir = (root_ / "out").string() + "/";
    a_.AllSettings().AlbumSettings.AlbumTitle = "Holiday";
    a_.AllSettings().AlbumSettings.AlbumDir = a_.AlbumDirFor(a_.AllSettings().AlbumSettings.OutputDir, "Holiday");
    a_.WebRepositoryDir = (root_ / "no-user-repository").string();
    a_.BuiltinRepositoryDir = (TestsDir().parent_path() / "share/zarvo-lumigrafter/Web_Repository").string();
    a_.HostApplicationName = "Zarvo Lumigrafter v. 7.0.5 ";
    a_.HostApplicationUrl = "https://example.invalid/zarvo";
    for (const char* n : {"big \"q\" #1 %20 写真.jpg", "Café flower.jpg", "a b.jpg", "a_b.png"})
      a_.AddPicture((root_ / "src" / n).string());
    a_.OnInformation = [this](const std::string& t) { info_.push_back(t); };
    a_.OnError = [this](const std::string& t) { errors_.push_back(t); };
    a_.OnOpenSite = [this](const std::string& f) { opened_.push_back(f); };
    a_.OnConfirm = [this](const std::string&) { return confirm_; };
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path Album() const { return fs::path(a_.AllSettings().AlbumSettings.AlbumDir); }
  // No temporary folder of a run is left beside the album.
  void ExpectNoLeftovers() {
    for (const auto& e : fs::directory_iterator(root_ / "out"))
      EXPECT_EQ(e.path().filename().string().find(".zl-"), std::string::npos) << e.path();
  }

  fs::path root_;
  TWebAlbum a_;
  std::vector<std::string> info_, errors_, opened_;
  bool confirm_ = true;
};

}  // namespace

TEST_F(WebAlbumCreate, SiteIsCompleteEscapedAndParses) {
  TAppearenceSettings& ap = a_.AllSettings().AppearenceSettings;
  ap.ShowMemo = true;
  ap.IncludeExifInfos = true;
  ap.Presentation_text1 = kHostile;
  a_.AllSettings().AlbumSettings.AuthorCopyright = kHostile;
  a_.WebPicList()[1].Title = kHostile;
  WriteFileBytes(fs::path(a_.WebPicList()[1].MemoFilename), "line one </script> & <b>\r\n\"two\" \xE2\x80\xA8\r\n");
  ASSERT_TRUE(a_.CreateAlbum()) << (errors_.empty() ? "" : errors_[0]);
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(info_.size(), 1u);
  EXPECT_NE(info_[0].find("Created successfully"), std::string::npos);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], (Album() / "index.htm").string());
  EXPECT_TRUE(fs::is_regular_file(Album() / "Holiday.wpf"));
  for (const TWebPicItem& p : a_.WebPicList()) EXPECT_TRUE(p.AlreadyProcessed);
  ExpectNoLeftovers();
  // The memo text left the temporary folder for the album.
  EXPECT_FALSE(fs::exists(root_ / "temp" / fs::path(a_.WebPicList()[1].MemoFilename).filename()));
  EXPECT_TRUE(fs::is_regular_file(a_.WebPicList()[1].MemoFilename));

  // Names differing by blank against "_" or by extension get files of their own.
  std::set<std::string> names;
  for (const TWebPicItem& p : a_.WebPicList()) names.insert(p.DestFilename);
  EXPECT_EQ(names.size(), a_.WebPicList().size());

  std::string files;
  int pages = 0;
  for (const auto& e : fs::recursive_directory_iterator(Album())) {
    if (e.path().extension() != ".htm") continue;
    ++pages;
    const std::string text = ReadFileText(e.path());
    EXPECT_NE(text.find("<meta charset=\"utf-8\">"), std::string::npos) << e.path();
    EXPECT_EQ(text.find("<!DOCTYPE"), std::string::npos);
    // The hostile text never comes out as markup.
    EXPECT_EQ(text.find("<img src=x"), std::string::npos) << e.path();
    EXPECT_EQ(text.find("</script>\""), std::string::npos) << e.path();
    files += " '" + e.path().string() + "'";
  }
  EXPECT_EQ(pages, 4 + 2 * 4);
  if (ToolAvailable("xmllint")) {
    int rc = 0;
    const std::string out = RunTool("xmllint --html --noout" + files, rc);
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
  }
  // Every src, href and background of the pages and every name of the slide show's data resolves
  // (Python's HTML parser reads the pages as a browser would).
  int rc = 0;
  const std::string check = RunTool("/usr/bin/python3 '" + (TestsDir() / "webgallery/check_album.py").string() + "' '" +
                                        Album().string() + "'",
                                    rc);
  EXPECT_EQ(check, "OK 12 pages\n");
  const std::string data = ReadFileText(Album() / "script/picdata.js");
  EXPECT_EQ(data.find("</script>"), std::string::npos);
  EXPECT_NE(data.find("\\u2028"), std::string::npos);
  const std::string memo = ReadFileText(Album() / "memos" / (fs::path(a_.WebPicList()[1].DestFilename).stem().string() + ".htm"));
  EXPECT_NE(memo.find("line one &lt;/script&gt; &amp; &lt;b&gt;"), std::string::npos);
  EXPECT_NE(memo.find("Exif Data"), std::string::npos);
  const std::string pres = ReadFileText(Album() / "presentation.htm");
  EXPECT_NE(pres.find("&lt;/script&gt;&quot;&gt;&lt;img src=x onerror=&quot;window.zlPwned=1&quot;&gt;&amp;amp; &#39;q&#39;"),
            std::string::npos);
  // Without a texture file no page names one.
  EXPECT_EQ(ReadFileText(Album() / "menu.htm").find("background=\"other/"), std::string::npos);
}

TEST_F(WebAlbumCreate, SizesAndFormatsHold) {
  if (!ToolAvailable("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  a_.AllSettings().AppearenceSettings.ThumbsHaveBackground = true;
  a_.AllSettings().AppearenceSettings.ThumbsHaveShadow = true;
  ASSERT_TRUE(a_.CreateAlbum()) << (errors_.empty() ? "" : errors_[0]);
  const auto& L = a_.WebPicList();
  // 900 x 600 into 814 x 508; its thumbnail into the frame's inner box 135 x 128, framed to 150 x 142.
  EXPECT_EQ(Identify(Album() / "pictures" / L[0].DestFilename), "JPEG 762x508");
  EXPECT_EQ(Identify(Album() / "thumbnails" / L[0].DestThumbFilename), "JPEG 150x142");
  EXPECT_EQ(L[0].Orig_PicWidth, 900);
  EXPECT_EQ(L[0].Orig_PicHeight, 600);
  // A source that fits gets neither frame nor shadow.
  EXPECT_EQ(Identify(Album() / "pictures" / L[1].DestFilename), "JPEG 480x360");
  EXPECT_EQ(Identify(Album() / "thumbnails" / L[3].DestThumbFilename), "JPEG 128x128");
  EXPECT_EQ(Identify(Album() / "other/colorbkground.gif"), "GIF 100x5");

  // "PNG true color" writes 24-bit pictures; a picture turned right swaps its sides.
  a_.SetPictureSettings(ds1024x768, fsPNGtruecolor);
  a_.WebPicList()[1].NeedRotation = rmRotate90Right;
  ASSERT_TRUE(a_.CreateAlbum());
  EXPECT_NE(info_.back().find("Updated"), std::string::npos);
  EXPECT_EQ(Identify(Album() / "pictures" / L[1].DestFilename), "PNG 360x480");
  fs::copy_file(Album() / "pictures" / L[0].DestFilename, root_ / "check.png");
  int rc = 0;
  const std::string mode = RunTool("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('" +
                                       (root_ / "check.png").string() + "').mode)\"",
                                   rc);
  EXPECT_EQ(mode, "RGB\n");
}

TEST_F(WebAlbumCreate, FailedOrAbortedRunLeavesTheOldAlbum) {
  ASSERT_TRUE(a_.CreateAlbum());
  const auto before = Snapshot(Album());
  ASSERT_FALSE(before.empty());
  a_.ClearProcessedFlags();
  info_.clear();
  opened_.clear();

  // Abort during the pictures.
  int pumps = 0;
  a_.OnProcessMessages = [&] {
    if (++pumps == 3) a_.Abort();
  };
  EXPECT_FALSE(a_.CreateAlbum());
  EXPECT_FALSE(a_.CreatingAlbum());
  EXPECT_FALSE(a_.Aborting());
  EXPECT_EQ(Snapshot(Album()), before);
  for (const TWebPicItem& p : a_.WebPicList()) EXPECT_FALSE(p.AlreadyProcessed);
  EXPECT_TRUE(info_.empty());
  EXPECT_TRUE(opened_.empty());
  ExpectNoLeftovers();
  a_.OnProcessMessages = nullptr;

  // A repository file missing: the run fails with a message and changes nothing.
  a_.BuiltinRepositoryDir = (root_ / "nowhere").string();
  EXPECT_FALSE(a_.CreateAlbum());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("missing"), std::string::npos);
  EXPECT_EQ(Snapshot(Album()), before);
  EXPECT_TRUE(info_.empty());
  for (const TWebPicItem& p : a_.WebPicList()) EXPECT_FALSE(p.AlreadyProcessed);
  ExpectNoLeftovers();

  // An output folder that cannot be written.
  a_.BuiltinRepositoryDir = (TestsDir().parent_path() / "share/zarvo-lumigrafter/Web_Repository").string();
  if (::geteuid() != 0) {
    fs::permissions(root_ / "out", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(a_.CreateAlbum());
    fs::permissions(root_ / "out", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Snapshot(Album()), before);
    EXPECT_EQ(errors_.size(), 2u);
  }
}

TEST_F(WebAlbumCreate, NewTitleRenamesTheFolderOnlyWithTheRun) {
  ASSERT_TRUE(a_.CreateAlbum());
  const fs::path old = Album();
  struct stat st0{};
  const fs::path pic = old / "pictures" / a_.WebPicList()[0].DestFilename;
  ASSERT_EQ(::stat(pic.c_str(), &st0), 0);
  a_.AllSettings().AlbumSettings.AlbumTitle = "Holiday 2";
  // A failing run keeps the old folder and names no new one.
  a_.BuiltinRepositoryDir.clear();
  EXPECT_FALSE(a_.CreateAlbum());
  EXPECT_TRUE(fs::is_directory(old));
  EXPECT_FALSE(fs::exists(root_ / "out" / "Holiday_2"));
  EXPECT_EQ(a_.AllSettings().AlbumSettings.AlbumDir, old.string());
  // Yes: the folder is renamed and unchanged pictures are not written again.
  a_.BuiltinRepositoryDir = (TestsDir().parent_path() / "share/zarvo-lumigrafter/Web_Repository").string();
  ASSERT_TRUE(a_.CreateAlbum());
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(Album(), root_ / "out" / "Holiday_2/");
  struct stat st1{};
  ASSERT_EQ(::stat((Album() / "pictures" / a_.WebPicList()[0].DestFilename).c_str(), &st1), 0);
  EXPECT_EQ(st0.st_ino, st1.st_ino);
  EXPECT_TRUE(fs::is_regular_file(Album() / "Holiday_2.wpf"));
  // The renamed album was updated, not created.
  EXPECT_NE(info_.back().find("Updated"), std::string::npos) << info_.back();
  // No: a new album beside the old one, every picture written.
  confirm_ = false;
  a_.AllSettings().AlbumSettings.AlbumTitle = "Holiday 3";
  ASSERT_TRUE(a_.CreateAlbum());
  EXPECT_NE(info_.back().find("Created successfully"), std::string::npos) << info_.back();
  EXPECT_TRUE(fs::is_directory(root_ / "out" / "Holiday_2"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "out" / "Holiday_3" / "pictures" / a_.WebPicList()[0].DestFilename));
  ExpectNoLeftovers();
}

// The album as a visitor sees it in headless Chromium (skipped where Chromium or Selenium is
// missing): frames load without errors, pictures load, a thumbnail click shows its picture, and
// hostile titles and file names show exactly as typed while no injected script runs.
TEST_F(WebAlbumCreate, BrowsedInChromium) {
  const std::string title = "T </script>\"><img src=x onerror=\"window.zlPwned=1\">&amp; 'q' Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
  a_.AllSettings().AlbumSettings.AlbumTitle = title;
  a_.WebPicList()[0].Title = title;
  WriteFileBytes(fs::path(a_.WebPicList()[0].MemoFilename), "memo </script> \"x\" \xE2\x80\xA8 & more\r\n");
  struct Case {
    bool slideShow, horizontal, memo;
  };
  // Both albums are browsed in one Chromium session: the first one is kept aside.
  std::vector<std::string> args;
  for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
    TAllSettings& s = a_.AllSettings();
    s.AppearenceSettings.HasSlideShow = c.slideShow;
    s.AppearenceSettings.ShowMemo = c.memo;
    s.AppearenceSettings.IncludeExifInfos = c.memo;
    s.ThumbSettings.Orientation = c.horizontal ? osHorz : osVert;
    a_.ClearProcessedFlags();
    ASSERT_TRUE(a_.CreateAlbum()) << (errors_.empty() ? "" : errors_.back());
    const fs::path kept = root_ / ("browsed" + std::to_string(args.size()));
    fs::copy(Album(), kept, fs::copy_options::recursive);
    args.push_back(" '" + kept.string() + "' " + (c.slideShow ? "1" : "0"));
  }
  int rc = 0;
  const char* shotEnv = std::getenv("ZL_WEBALBUM_SCREENSHOT");
  // The title goes through the environment: it holds quotes of both kinds.
  setenv("ZL_ALBUM_TITLE", title.c_str(), 1);
  const std::string out = RunTool("/usr/bin/python3 '" + (TestsDir() / "webgallery/browse_album.py").string() +
                                      "' \"$ZL_ALBUM_TITLE\" '" + (shotEnv ? shotEnv : "-") + "'" + args[0] + args[1],
                                  rc);
  unsetenv("ZL_ALBUM_TITLE");
  if (rc == 2) GTEST_SKIP() << out;
  EXPECT_EQ(out, "OK\n");
}

// A project names its album folder; an edited or stale one may name any folder. A run renames, replaces or
// removes only a folder an album run made (its mark and nothing but an album's files); any other folder is
// left byte-identical, the run says why and writes nothing.
TEST_F(WebAlbumCreate, FoldersItDidNotMakeAreNeverTouched) {
  auto userFolder = [&](const fs::path& d) {
    fs::create_directories(d / "drafts");
    WriteFileBytes(d / "thesis.txt", "years of work");
    WriteFileBytes(d / "drafts" / "ch1.txt", "chapter one");
  };
  // A stale project: its album folder is a folder of the user's; the title changed and Yes was answered.
  const fs::path docs = root_ / "out" / "Documents";
  userFolder(docs);
  const auto docsBefore = Snapshot(docs);
  a_.AllSettings().AlbumSettings.AlbumDir = docs.string() + "/";
  a_.AllSettings().AlbumSettings.AlbumTitle = "Holiday 2";
  EXPECT_FALSE(a_.CreateAlbum());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find(docs.string()), std::string::npos) << errors_[0];
  EXPECT_EQ(Snapshot(docs), docsBefore);
  EXPECT_FALSE(fs::exists(root_ / "out" / "Holiday_2"));
  EXPECT_TRUE(opened_.empty());

  // The folder of the (new) title is the user's: not replaced, whether the project named it or another.
  errors_.clear();
  a_.AllSettings().AlbumSettings.AlbumTitle = "Documents";
  for (const std::string& dir : {docs.string() + "/", (root_ / "out" / "Gone").string() + "/"}) {
    a_.AllSettings().AlbumSettings.AlbumDir = dir;
    EXPECT_FALSE(a_.CreateAlbum()) << dir;
    EXPECT_EQ(Snapshot(docs), docsBefore) << dir;
  }
  EXPECT_EQ(errors_.size(), 2u);
  ExpectNoLeftovers();

  // A real album the user put a file of their own into is not renamed or removed either.
  errors_.clear();
  a_.AllSettings().AlbumSettings.AlbumTitle = "Holiday";
  a_.AllSettings().AlbumSettings.AlbumDir = a_.AlbumDirFor(a_.AllSettings().AlbumSettings.OutputDir, "Holiday");
  ASSERT_TRUE(a_.CreateAlbum());
  WriteFileBytes(Album() / "my notes.txt", "keep me");
  const auto albumBefore = Snapshot(Album());
  a_.AllSettings().AlbumSettings.AlbumTitle = "Holiday 3";
  EXPECT_FALSE(a_.CreateAlbum());
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(Snapshot(root_ / "out" / "Holiday"), albumBefore);
  EXPECT_FALSE(fs::exists(root_ / "out" / "Holiday_3"));

  // Without the stray file the album's own folder is renamed as asked; an empty folder of the new name is
  // replaced (nothing is lost).
  fs::remove(root_ / "out" / "Holiday" / "my notes.txt");
  fs::create_directories(root_ / "out" / "Holiday_3");
  ASSERT_TRUE(a_.CreateAlbum()) << (errors_.empty() ? "" : errors_.back());
  EXPECT_FALSE(fs::exists(root_ / "out" / "Holiday"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "out" / "Holiday_3" / "Holiday_3.wpf"));
  EXPECT_EQ(Snapshot(docs), docsBefore);
  ExpectNoLeftovers();
}

// A portrait photograph tagged with orientation 6 (and a mirrored one, 5) stays a portrait in the album: its
// picture, full-size copy and thumbnail show what vipsthumbnail (which applies the tag) shows.
TEST_F(WebAlbumCreate, PicturesShowThePhotographsOrientation) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("vipsthumbnail")) GTEST_SKIP() << "needs exiftool, vipsthumbnail";
  auto meanDiff = [](TBitmap& A, TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.Width() == 0) return -1.0;
    double sum = 0;
    for (int32_t y = 0; y < A.Height(); ++y) {
      const auto* a = static_cast<const uint8_t*>(A.ScanLine(y));
      const auto* b = static_cast<const uint8_t*>(B.ScanLine(y));
      for (int32_t x = 0; x < A.Width() * 3; ++x) sum += std::abs(int(a[x]) - int(b[x]));
    }
    return sum / (double(A.Width()) * A.Height() * 3);
  };
  a_.AllSettings().AppearenceSettings.IncludeLinkToOriginal = true;
  for (int o : {6, 5}) {
    const fs::path src = root_ / "src" / ("turned" + std::to_string(o) + ".jpg");
    fs::copy_file(root_ / "src" / "big \"q\" #1 %20 写真.jpg", src);
    int rc = 0;
    RunTool("exiftool -q -n -overwrite_original -Orientation=" + std::to_string(o) + " '" + src.string() + "'", rc);
    ASSERT_EQ(rc, 0);
    a_.AddPicture(src.string());
  }
  ASSERT_TRUE(a_.CreateAlbum()) << (errors_.empty() ? "" : errors_[0]);
  for (size_t k = a_.WebPicList().size() - 2; k < a_.WebPicList().size(); ++k) {
    const TWebPicItem& p = a_.WebPicList()[k];
    EXPECT_EQ(p.Orig_PicWidth, 600) << p.FileName;
    EXPECT_EQ(p.Orig_PicHeight, 900) << p.FileName;
    const fs::path orig = Album() / "pictures" / (fs::path(p.DestFilename).stem().string() + "_or.jpg");
    for (const fs::path& f : {fs::path(p.DestCompleteFileName), fs::path(p.DestThumbCompleteFileName), orig}) {
      TBitmap ours, theirs;
      ASSERT_TRUE(IO_LoadPicture(ours, f.string(), "")) << f;
      EXPECT_LT(ours.Width(), ours.Height()) << f;
      const fs::path ref = root_ / "temp" / (f.stem().string() + "_vips.png");
      int rc = 0;
      RunTool("vipsthumbnail '" + p.CompleteFilename + "' -s " + std::to_string(ours.Width()) + "x" +
                  std::to_string(ours.Height()) + "! -o '" + ref.string() + "'",
              rc);
      ASSERT_EQ(rc, 0);
      ASSERT_TRUE(IO_LoadPicture(theirs, ref.string(), ""));
      ours.SetPixelFormat(pf24bit);
      theirs.SetPixelFormat(pf24bit);
      const double d = meanDiff(ours, theirs);
      EXPECT_GE(d, 0) << f;
      EXPECT_LT(d, 8) << f;
    }
  }
}

// A long title (and a long memo line) stays inside the memo panel: laid out by headless Chromium at the
// panel's width, the memo page does not scroll sideways.
TEST_F(WebAlbumCreate, LongTitlesStayInsideTheMemoPanel) {
  if (!ToolAvailable("chromium")) GTEST_SKIP() << "needs chromium";
  TAppearenceSettings& ap = a_.AllSettings().AppearenceSettings;
  ap.ShowMemo = true;
  ap.IncludeExifInfos = true;
  const std::string longWord = "Sunset_over_the_harbour_of_SaintJeanDeLuz_seen_from_the_lighthouse_at_dusk_2024";
  a_.WebPicList()[0].Title = longWord;
  a_.WebPicList()[1].Title = longWord;
  WriteFileBytes(fs::path(a_.WebPicList()[1].MemoFilename), longWord + longWord + "\r\n");
  ASSERT_TRUE(a_.CreateAlbum()) << (errors_.empty() ? "" : errors_[0]);
  const int32_t width = a_.GetMemoFrameWidth();
  ASSERT_GT(width, 0);
  for (size_t k : {0u, 1u}) {
    const fs::path page = Album() / "memos" / (fs::path(a_.WebPicList()[k].DestFilename).stem().string() + ".htm");
    std::string html = ReadFileText(page);
    ASSERT_NE(html.find("Sunset_over"), std::string::npos) << page;
    // A copy beside the page (so its style sheet is found), its body as wide as the panel (headless Chromium
    // keeps windows at least 500 wide), that records whether anything reaches past the panel's edge.
    const std::size_t end = html.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    html.insert(end, "<script>var w = 0; for (const e of document.body.querySelectorAll('*')) w = Math.max(w, "
                     "e.getBoundingClientRect().right); document.body.setAttribute('data-over', String(w > " +
                         std::to_string(width) + "));</script>");
    const std::size_t head = html.find("</head>");
    ASSERT_NE(head, std::string::npos);
    html.insert(head, "<style>body{width:" + std::to_string(width) + "px;margin:0}</style>");
    const fs::path probe = page.parent_path() / "probe.htm";
    WriteFileBytes(probe, html);
    int rc = 0;
    const std::string dom = RunTool("timeout 120 chromium --headless --no-sandbox --disable-gpu --window-size=700,700 "
                                    "--dump-dom 'file://" + probe.string() +
                                        "' 2>/dev/null",
                                    rc);
    fs::remove(probe);
    ASSERT_NE(dom.find("data-over="), std::string::npos) << dom.substr(0, 400);
    EXPECT_NE(dom.find("data-over=\"false\""), std::string::npos) << page;
  }
}

// Files that cannot be read are left out of the album, the end message names them, and the next run
// tries them again; the site is complete without them.
TEST_F(WebAlbumCreate, UnreadableFilesAreLeftOutAndNamed) {
  WriteFileBytes(root_ / "src" / "damaged.jpg", std::string(3000, 'x'));
  WriteFileBytes(root_ / "src" / "empty.png", "");
  a_.AddPicture((root_ / "src" / "damaged.jpg").string());
  a_.AddPicture((root_ / "src" / "empty.png").string());
  ASSERT_EQ(a_.WebPicList().size(), 6u);
  ASSERT_TRUE(a_.CreateAlbum()) << (errors_.empty() ? "" : errors_[0]);
  ASSERT_EQ(info_.size(), 1u);
  for (const char* n : {"damaged.jpg", "empty.png"}) {
    EXPECT_NE(info_[0].find((root_ / "src" / n).string()), std::string::npos) << info_[0];
    for (const char* dir : {"pictures", "thumbnails"})
      for (const auto& e : fs::directory_iterator(Album() / dir))
        EXPECT_NE(e.path().stem().string().rfind(fs::path(n).stem().string(), 0), 0u) << e.path();
  }
  // Four pictures, each with its page and its memo page: nothing names the left-out files.
  int rc = 0;
  EXPECT_EQ(RunTool("/usr/bin/python3 '" + (TestsDir() / "webgallery/check_album.py").string() + "' '" + Album().string() + "'",
                    rc),
            "OK 12 pages\n");
  EXPECT_EQ(ReadFileText(Album() / "script/picdata.js").find("damaged"), std::string::npos);
  EXPECT_FALSE(a_.WebPicList()[4].AlreadyProcessed);
  EXPECT_FALSE(a_.WebPicList()[5].AlreadyProcessed);
  EXPECT_TRUE(a_.WebPicList()[3].AlreadyProcessed);
  // Mended, the file joins the album at the next run.
  fs::copy_file(TestDataPath("pillow/hopper.jpg"), root_ / "src" / "damaged.jpg", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(a_.CreateAlbum());
  EXPECT_EQ(info_.back().find("damaged.jpg"), std::string::npos) << info_.back();
  EXPECT_NE(info_.back().find("empty.png"), std::string::npos) << info_.back();
  EXPECT_TRUE(fs::is_regular_file(a_.WebPicList()[4].DestCompleteFileName));
}

// Album folders and file names hold no character that FAT, NTFS or a network share refuses (nor "&"
// and ","), no trailing dot and no device name, so the album can be copied anywhere.
TEST_F(WebAlbumCreate, NamesAreSafeOnEveryCommonFileSystem) {
  auto portable = [](const std::string& Name) {
    if (Name.empty() || Name.back() == '.' || Name.back() == ' ') return false;
    for (unsigned char c : Name)
      if (c < 0x20 || std::string("<>:\"/\\|?*&,").find(static_cast<char>(c)) != std::string::npos) return false;
    std::string stem = Name.substr(0, Name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::set<std::string> devices = {"CON", "PRN", "AUX", "NUL"};
    if (devices.count(stem)) return false;
    return !(stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && std::isdigit(stem[3]));
  };
  const std::string out = a_.AllSettings().AlbumSettings.OutputDir;
  for (const std::string title : {"Trip: \"Paris\" <2024> & friends, day 1 | a*b?", "con", "Lpt1.x", "Holiday.", "a\tb"}) {
    const fs::path dir = fs::path(a_.AlbumDirFor(out, title)).parent_path();
    EXPECT_EQ(dir.parent_path(), fs::path(out).parent_path()) << title;
    EXPECT_TRUE(portable(dir.filename().string())) << title << " -> " << dir.filename();
  }
  for (const char* n : {"photo: \"a\" <b> & c, d|e.jpg", "aux.jpg"}) {
    fs::copy_file(TestDataPath("pillow/hopper.jpg"), root_ / "src" / n);
    a_.AddPicture((root_ / "src" / n).string());
  }
  a_.AllSettings().AlbumSettings.AlbumTitle = "Trip: \"Paris\" <2024> & friends, day 1";
  a_.AllSettings().AppearenceSettings.IncludeLinkToOriginal = true;
  ASSERT_TRUE(a_.CreateAlbum()) << (errors_.empty() ? "" : errors_[0]);
  ASSERT_TRUE(fs::is_directory(Album()));
  EXPECT_TRUE(portable(Album().parent_path().filename().string())) << Album();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(Album())) {
    ++files;
    EXPECT_TRUE(portable(e.path().filename().string())) << e.path();
  }
  EXPECT_GT(files, 30u);
  int rc = 0;
  EXPECT_EQ(RunTool("/usr/bin/python3 '" + (TestsDir() / "webgallery/check_album.py").string() + "' '" + Album().string() + "'",
                    rc),
            "OK 16 pages\n");
}

// The memo panel's EXIF block, as headless Chromium shows it: the flash in its standard meaning (a
// Canon photo's "Auto, did not fire" is no "Yes"), and no line for a field the file lacks.
TEST_F(WebAlbumCreate, MemoShowsWhatThePhotographHolds) {
  if (!ToolAvailable("chromium") || !ToolAvailable("exiftool")) GTEST_SKIP() << "needs chromium, exiftool";
  struct Case {
    const char* name;
    const char* exiftoolArgs;  // applied to a copy of the Canon photograph
    std::vector<std::string> shown, absent;
  };
  const std::vector<Case> cases = {
      {"canon.jpg", "", {"Flash: Auto, Did not fire", "FNumber: 4.9", "Camera: Canon Canon PowerShot S40"},
       {"Flash: Yes", "Subject Distance", "-1", "Description:"}},
      {"fired.jpg", "-Flash=25", {"Flash: Auto, Fired"}, {"Flash: Yes", "Subject Distance"}},
      {"off.jpg", "-Flash=16", {"Flash: Off, Did not fire"}, {"Flash: Yes"}},
      {"noflash.jpg", "-Flash= -ApertureValue=", {"FNumber: 4.9"}, {"Flash:", "Aperture Value", "-1"}},
  };
  a_.AllSettings().AppearenceSettings.ShowMemo = true;
  a_.AllSettings().AppearenceSettings.IncludeExifInfos = true;
  for (const Case& c : cases) {
    const fs::path f = root_ / "src" / c.name;
    fs::copy_file(TestDataPath("pillow/flower.jpg"), f);
    int rc = 0;
    if (*c.exiftoolArgs) RunTool("exiftool -q -n -overwrite_original " + std::string(c.exiftoolArgs) + " '" + f.string() + "'", rc);
    ASSERT_EQ(rc, 0) << c.name;
    a_.AddPicture(f.string());
  }
  ASSERT_TRUE(a_.CreateAlbum()) << (errors_.empty() ? "" : errors_[0]);
  for (size_t k = 0; k < cases.size(); ++k) {
    const TWebPicItem& p = a_.WebPicList()[4 + k];
    const fs::path page = Album() / "memos" / (fs::path(p.DestFilename).stem().string() + ".htm");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    int rc = 0;
    std::string dom = RunTool("timeout 120 chromium --headless --no-sandbox --disable-gpu --dump-dom 'file://" +
                                  page.string() + "' 2>/dev/null",
                              rc);
    const std::size_t at = dom.find("Exif Data");
    ASSERT_NE(at, std::string::npos) << cases[k].name << "\n" << dom.substr(0, 400);
    dom = dom.substr(at);
    for (const std::string& s : cases[k].shown) EXPECT_NE(dom.find(s + "<br>"), std::string::npos) << cases[k].name << ": " << s;
    for (const std::string& s : cases[k].absent) EXPECT_EQ(dom.find(s), std::string::npos) << cases[k].name << ": " << s;
  }
}
