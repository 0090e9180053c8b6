// The album model and its project file: round trip, older versions, both date separators, and
// damaged files that must change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "webgallery/WebAlbum.h"
#include "webgallery/WebEscape.h"

namespace fs = std::filesystem;

namespace {

// Checks the web album model without any window: saving and loading its project text, the settings
// that decide whether pictures are written again, the layout numbers and the text escaping.
// FilledAlbum supplies an album with distinctive values, ProjectText turns it into CRLF lines, and
// Lines and Join let a test change single lines before LoadProjectFromText reads them back. Those
// tests depend on fixed positions: five header lines, the picture count at index 5, then 26 lines
// for each picture. Comparing ProjectText before and after shows at once whether a stored field
// was lost or altered.
TWebAlbum FilledAlbum() {
  TWebAlbum a;
  TAllSettings& s = a.AllSettings();
  s.AlbumSettings.OutputDir = "/home/u/Albums/";
  s.AlbumSettings.AlbumTitle = "Vacances d'été 日本";
  s.AlbumSettings.AlbumDir = "/home/u/Albums/Vacances_d'été_日本/";
  s.AlbumSettings.AuthorCopyright = "© Ann & Bob <2026>";
  s.PicSettings.MinDisplay = ds1280x1024;
  s.PicSettings.FileFormat = fsPNGtruecolor;
  s.ThumbSettings.Orientation = osHorz;
  s.ThumbSettings.Size = 120;
  s.AudioSettings.MusicList.push_back({"song one.mp3", "/m/song one.mp3", "song_one.mp3", "/a/audio/song_one.mp3"});
  TAppearenceSettings& ap = s.AppearenceSettings;
  ap.Page.Fontname = "DejaVu Sans";
  ap.Page.Fontsize = 12;
  ap.Page.FontColor = 0x123456;
  ap.Page.BackColor = 0xABCDEF;
  ap.Page.BackTexturefile = "/t/tex.png";
  ap.Presentation_Picture_file = "/p/first.jpg";
  ap.Presentation_text1 = "Hello \"world\"";
  ap.Presentation_text2 = "</script>";
  ap.TextureMode = tmPage;
  ap.ShowMemo = true;
  ap.FitPictoScreen = true;
  ap.TextureisColored = false;
  ap.IncludeThumbsTitles = false;
  ap.IncludeExifInfos = true;
  ap.ThumbsHaveBorders = true;
  ap.ThumbsHaveBackground = true;
  ap.ThumbBackgroundMode = bmBothColorsBF;
  ap.PicsHaveBackground = true;
  ap.PicBackgroundMode = bmForeColor;
  ap.IncludeLinkToOriginal = true;
  ap.CleanUnusedFiles = false;
  ap.HasSlideShow = false;
  ap.ThumbsHaveShadow = true;
  ap.PicsHaveShadow = true;
  for (int i = 0; i < 2; ++i) {
    TWebPicItem p;
    p.AlreadyProcessed = i == 0;
    // Adding i, here and in the fields below, gives the two pictures different values, so a block
    // read at the wrong offset or for the wrong picture shows up.
    p.DateTime = 46000.123456789 + i;
    // Above the 32-bit range, so a size squeezed through a 32-bit integer would not survive the
    // round trip.
    p.Filesize = 5000000000LL + i;
    p.FileName = "Café " + std::to_string(i) + ".jpg";
    p.CompleteFilename = "/pics/" + p.FileName;
    p.Path = "/pics/";
    p.ThumbFileName = p.FileName;
    p.ThumbCompleteFilename = p.CompleteFilename;
    p.DestFilename = "Café_" + std::to_string(i) + ".png";
    p.DestCompleteFileName = "/a/pictures/" + p.DestFilename;
    p.DestThumbFilename = p.DestFilename;
    p.DestThumbCompleteFileName = "/a/thumbnails/" + p.DestFilename;
    p.MemoFilename = "/tmp/m" + std::to_string(i) + ".txt";
    p.Title = i ? "写真 \"quoted\"" : "Title & <b>";
    // The two shortened titles have no line in the project file; the round trip test expects them
    // empty after loading.
    p.MediumTitle = "not stored";
    p.ShortTitle = "not stored";
    p.Pic_QualityLevel = 86 + i;
    p.Thumb_QualityLevel = 96 - i;
    p.PicMaxW = 800 + i;
    p.PicMaxH = 600 + i;
    p.ThumbMaxW = 120;
    p.ThumbMaxH = 114 + i;
    p.TrueColor = i == 0;
    p.Dithered = i == 1;
    p.Orig_PicWidth = 1024 + i;
    p.Orig_PicHeight = 768 + i;
    p.NeedRotation = i ? rmRotate180 : rmRotate90Left;
    p.NeedQuickFix = i == 1;
    a.WebPicList().push_back(p);
  }
  return a;
}

// Splits at CRLF only. A final CRLF adds no empty element, while empty lines in the middle are
// kept, because their positions count in this format.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> l;
  size_t s = 0;
  while (s < Text.size()) {
    size_t e = Text.find("\r\n", s);
    // Text without a closing CRLF still yields its last piece; s then passes the end and the loop
    // stops.
    if (e == std::string::npos) e = Text.size();
    l.push_back(Text.substr(s, e - s));
    s = e + 2;
  }
  return l;
}

// Ends each line with CRLF, the last one too, so Join(Lines(t)) gives back t when t ends in CRLF.
std::string Join(const std::vector<std::string>& L) {
  std::string t;
  for (const auto& l : L) t += l + "\r\n";
  return t;
}

}  // namespace

TEST(WebAlbumProject, RoundTripKeepsEveryStoredField) {
  const TWebAlbum a = FilledAlbum();
  const fs::path dir = fs::temp_directory_path() / "wpf-roundtrip";
  fs::create_directories(dir);
  const std::string file = (dir / "album.wpf").string();
  a.SaveProject(file);
  const std::string bytes = ReadFileText(file);
  // rfind with position 0 can match only at the start, so this tests a prefix: format name,
  // version text, major 1, minor 5, heading, and a count of 2.
  EXPECT_EQ(bytes.rfind("Web Project Format\r\nv. 1.5\r\n1\r\n5\r\nPublished Pictures\r\n2\r\n", 0), 0u);
  // Dates are written with "." whatever the locale.
  EXPECT_NE(bytes.find("\r\n46000.123456789\r\n"), std::string::npos);

  TWebAlbum b;
  b.LoadProject(file);
  // One comparison covers the stored fields together; the checks below add what equal text can't
  // prove, such as a value that was never written.
  EXPECT_EQ(b.ProjectText(), a.ProjectText());
  ASSERT_EQ(b.WebPicList().size(), 2u);
  EXPECT_TRUE(b.WebPicList()[0].MediumTitle.empty());
  EXPECT_TRUE(b.WebPicList()[1].ShortTitle.empty());
  EXPECT_EQ(b.WebPicList()[1].Title, "写真 \"quoted\"");
  EXPECT_EQ(b.WebPicList()[1].Filesize, 5000000001LL);
  EXPECT_EQ(b.WebPicList()[1].NeedRotation, rmRotate180);
  EXPECT_TRUE(b.WebPicList()[0].AlreadyProcessed);
  EXPECT_EQ(b.AllSettings().AlbumSettings.AuthorCopyright, "© Ann & Bob <2026>");
  EXPECT_EQ(b.AllSettings().AppearenceSettings.PicBackgroundMode, bmForeColor);
  EXPECT_EQ(b.AllSettings().AudioSettings.MusicList.at(0).DestCompleteFileName, "/a/audio/song_one.mp3");
  fs::remove_all(dir);
}

TEST(WebAlbumProject, EmptyAlbumHasAlbumSettingsOnLineSix) {
  TWebAlbum a;
  const auto L = Lines(a.ProjectText());
  ASSERT_GT(L.size(), 7u);
  EXPECT_EQ(L[5], "0");
  EXPECT_EQ(L[6], "Album Settings");
}

TEST(WebAlbumProject, DatesWithCommaOrPointReadAlike) {
  const TWebAlbum a = FilledAlbum();
  auto L = Lines(a.ProjectText());
  // Index 7 is the second line of the first picture's block, which starts at index 6. The
  // assertion guards the replacement below against a changed layout.
  ASSERT_EQ(L[7], "46000.123456789");
  L[7] = "46000,123456789";
  TWebAlbum b;
  b.LoadProjectFromText(Join(L));
  EXPECT_DOUBLE_EQ(b.WebPicList()[0].DateTime, 46000.123456789);
}

TEST(WebAlbumProject, Version10ReadsShortBlocksAndKeepsLaterOptions) {
  const TWebAlbum a = FilledAlbum();
  auto L = Lines(a.ProjectText());
  // Version 1.0: empty version lines, 24-line blocks, no option lines added later.
  L[1] = "v. 1.0";
  L[2] = "";
  L[3] = "";
  // Builds the older file by copying parts of a current one: header, shortened picture blocks,
  // middle sections, then the start of the appearance section.
  std::vector<std::string> v;
  for (size_t i = 0; i < 6; ++i) v.push_back(L[i]);
  for (size_t b = 0; b < 2; ++b)
    for (size_t k = 0; k < 24; ++k) v.push_back(L[6 + 26 * b + k]);
  // Two blocks of 26 lines end here, so index 58 is the first line after the pictures.
  size_t i = 6 + 52;
  for (; L[i] != "Appearence Settings"; ++i) v.push_back(L[i]);
  // The heading is one of the 15 lines, so 14 option lines follow it.
  for (size_t k = 0; k < 15; ++k) v.push_back(L[i + k]);  // up to IncludeThumbsTitles
  TWebAlbum b;
  // The target already holds two pictures and its own options, because values that the old file
  // lacks must stay as they were, not fall back to something else.
  b.WebPicList().resize(2);
  b.WebPicList()[1].NeedRotation = rmRotate90Right;
  // FilledAlbum sets this and the next option to true, so false after loading proves that the
  // target's own value was kept.
  b.AllSettings().AppearenceSettings.PicsHaveShadow = false;
  b.AllSettings().AppearenceSettings.IncludeExifInfos = false;
  b.LoadProjectFromText(Join(v));
  ASSERT_EQ(b.WebPicList().size(), 2u);
  EXPECT_EQ(b.WebPicList()[1].NeedRotation, rmRotate90Right);  // kept
  EXPECT_EQ(b.WebPicList()[1].Title, a.WebPicList()[1].Title);
  EXPECT_FALSE(b.AllSettings().AppearenceSettings.PicsHaveShadow);
  EXPECT_FALSE(b.AllSettings().AppearenceSettings.IncludeExifInfos);
  EXPECT_FALSE(b.AllSettings().AppearenceSettings.IncludeThumbsTitles);
  // Not "v. 1.5": every picture must be written again.
  EXPECT_FALSE(b.WebPicList()[0].AlreadyProcessed);
}

TEST(WebAlbumProject, WindowsCodePageFileReads) {
  TWebAlbum a;
  a.AllSettings().AlbumSettings.AlbumTitle = "Caf\xC3\xA9";
  std::string text = a.ProjectText();
  const size_t at = text.find("Caf\xC3\xA9");
  // Five UTF-8 bytes become four. A lone E9 before the line end is not valid UTF-8, which is how
  // the loader can tell that the file needs converting.
  text.replace(at, 5, "Caf\xE9");  // the same title in Windows-1252
  TWebAlbum b;
  b.LoadProjectFromText(text);
  EXPECT_EQ(b.AllSettings().AlbumSettings.AlbumTitle, "Caf\xC3\xA9");
}

// Loads each damaged text into a filled album and expects an exception with the album unchanged. A
// loader that assigned fields while still reading would fail the cases where the damage comes
// late.
TEST(WebAlbumProject, DamagedFilesChangeNothing) {
  const TWebAlbum a = FilledAlbum();
  const std::string good = a.ProjectText();
  auto L = Lines(good);
  std::vector<std::pair<const char*, std::string>> cases;
  cases.push_back({"not a project", "Hello\r\n"});
  cases.push_back({"empty", ""});
  cases.push_back({"truncated", good.substr(0, good.size() / 2)});
  // Cuts at the last 0 that is followed by a 1, so the text ends cleanly after a whole line but
  // lacks at least its last two lines.
  cases.push_back({"cut before last line", good.substr(0, good.rfind("0\r\n1\r\n"))});
  {
    auto v = L;
    // Too large for 32 bits, and far more pictures than the text holds; it has to be refused
    // before space is reserved for them.
    v[5] = "99999999999";
    cases.push_back({"huge count", Join(v)});
  }
  {
    auto v = L;
    // Index 8 is the first picture's file size. Lenient number parsing would stop at the letter
    // and accept 12.
    v[8] = "12ab";
    cases.push_back({"garbled size", Join(v)});
  }
  {
    auto v = L;
    // The C library's strtod accepts this word as a number, so a successful parse is not enough
    // for a date.
    v[7] = "nan";
    cases.push_back({"garbled date", Join(v)});
  }
  {
    auto v = L;
    // Offset 24 in a picture block is the rotation, here a number outside the accepted values.
    v[6 + 24] = "7";
    cases.push_back({"unknown rotation", Join(v)});
  }
  {
    auto v = L;
    v[5] = "-1";
    cases.push_back({"negative count", Join(v)});
  }
  for (const auto& [name, text] : cases) {
    TWebAlbum b = FilledAlbum();
    // Makes the target differ from the damaged text's source, so a partly applied load can't go
    // unnoticed.
    b.AllSettings().AlbumSettings.AlbumTitle = "untouched";
    const std::string before = b.ProjectText();
    EXPECT_THROW(b.LoadProjectFromText(text), EWebProjectError) << name;
    EXPECT_EQ(b.ProjectText(), before) << name;
  }
}

TEST(WebAlbumModel, DefaultsAndSettingsThatClearTheFlags) {
  TWebAlbum a;
  // A reference to the live settings, so the later checks through s see what the calls on a have
  // changed.
  const TAllSettings& s = a.AllSettings();
  EXPECT_EQ(s.AlbumSettings.AlbumTitle, "My Album");
  EXPECT_EQ(s.PicSettings.MinDisplay, ds1024x768);
  EXPECT_EQ(s.ThumbSettings.Size, 150);
  EXPECT_EQ(s.AppearenceSettings.TextureMode, tmPage_Thumbnails);
  EXPECT_TRUE(s.AppearenceSettings.HasSlideShow);
  // The host's output folder replaces the default only while nobody chose one.
  a.SetInitialWebOutputDir("/docs/ZL_albums");
  // The missing final slash is added, and the album folder follows from the output folder and the
  // title, with the space turned into an underscore.
  EXPECT_EQ(s.AlbumSettings.OutputDir, "/docs/ZL_albums/");
  EXPECT_EQ(s.AlbumSettings.AlbumDir, "/docs/ZL_albums/My_Album/");
  a.AllSettings().AlbumSettings.OutputDir = "/mine/";
  a.SetInitialWebOutputDir("/other/");
  EXPECT_EQ(s.AlbumSettings.OutputDir, "/mine/");

  a.WebPicList().resize(2);
  auto all = [&](bool v) {
    for (auto& p : a.WebPicList()) p.AlreadyProcessed = v;
  };
  all(true);
  a.SetPictureSettings(ds1024x768, fsJpegSlowWeb);  // unchanged
  EXPECT_TRUE(a.WebPicList()[0].AlreadyProcessed);
  a.SetPictureSettings(ds800x600, fsJpegSlowWeb);
  EXPECT_FALSE(a.WebPicList()[0].AlreadyProcessed);
  all(true);
  // While this is set, changing settings must leave the flags alone.
  a.CopyingSettings = true;
  a.SetThumbSettings(osHorz, 100);
  EXPECT_TRUE(a.WebPicList()[1].AlreadyProcessed);
  a.CopyingSettings = false;
  // The same values again: the call made under the guard must not have used up the change, so the
  // flags are cleared now.
  a.SetThumbSettings(osHorz, 100);
  EXPECT_FALSE(a.WebPicList()[1].AlreadyProcessed);
}

TEST(WebAlbumModel, LayoutNumbers) {
  TWebAlbum a;
  int32_t w, h;
  a.GetMaxPictureSize(w, h);
  EXPECT_EQ(w, 814);
  EXPECT_EQ(h, 508);
  TWebPicItem p;
  p.Title = std::string(100, 'x');
  // The box height changes between 100 and 101 characters, so both sides of that limit are tested.
  EXPECT_EQ(a.GetThumbBoxHeight(p), 142);
  p.Title = std::string(101, 'x');
  EXPECT_EQ(a.GetThumbBoxHeight(p), 139);  // round(138.75)
  a.AllSettings().AppearenceSettings.ShowMemo = true;
  EXPECT_EQ(a.GetMemoFrameWidth(), 232);
  a.GetMaxPictureSize(w, h);
  // The memo frame takes its width from the picture: 814 - 232 = 582. The height stays the same.
  EXPECT_EQ(w, 582);
  EXPECT_EQ(h, 508);
  a.AllSettings().PicSettings.MinDisplay = ds1600x1280;
  EXPECT_EQ(a.GetMemoFrameWidth(), 278);
}

TEST(WebEscape, EachPlaceGetsItsOwnEscaping) {
  EXPECT_EQ(WebHtml("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  // The escaped "<" keeps the HTML parser from seeing a closing script tag inside the string, and
  // U+2028 is escaped because older JavaScript treats it as a line end there.
  EXPECT_EQ(WebJs("a\\b'c\"d\ne</script>\xE2\x80\xA8"), "a\\\\b\\'c\\\"d\\ne\\x3C/script>\\u2028");
  // The slash stays as path separator, while a literal percent sign is encoded too, so it can't be
  // read as the start of an escape.
  EXPECT_EQ(WebUrl("a b/Café#%?.jpg"), "a%20b/Caf%C3%A9%23%25%3F.jpg");
  // Wrapped titles: each line escaped, then joined.
  EXPECT_EQ(WebWrapHtml("one two <three> four", 9, true), "one two <br>&lt;three&gt; <br>four");
  // A word longer than the width is not split.
  EXPECT_EQ(WebWrap("averyveryverylongword", 5, false, "|"), "averyveryverylongword");
  // Left as it is, this name would mean the parent folder.
  EXPECT_EQ(WebSafeName(".."), "_");
  EXPECT_EQ(WebSafeName("a/b c"), "a_b_c");
}
