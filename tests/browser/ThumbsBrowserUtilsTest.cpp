/*
 * Checks the browser's helper functions by feeding them small tables of inputs with fixed answers:
 * masks, name order, dates, captions, paths and cache keys. Cases that need files write them into
 * a scratch folder. The last two tests load turned pictures through the browser's own loader and
 * compare the pixels with what vips makes of the same file, skipping when the tools are absent.
 * The date settings are shared by the whole process, so tests that change them hold a guard that
 * puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "BrowserTestUtil.h"
#include "TestData.h"
#include "browser/ThumbsBrowserUtils.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"

using namespace brtest;

namespace {

// Restores the date settings a test changed.
struct TDateSettingsGuard {
  // Read when the guard is constructed, so the guard has to be declared before a test's first
  // TB_SetDateSettings. The destructor also runs when a failed ASSERT leaves the test early, which
  // keeps a changed locale out of later tests.
  TTB_DateSettings saved = TB_GetDateSettings();
  ~TDateSettingsGuard() { TB_SetDateSettings(saved); }
};

}  // namespace

TEST(ThumbsBrowserUtils, MasksAndExtensionTables) {
  struct Case {
    const char* file;
    const char* mask;
    bool pass;
  } cases[] = {
      {"a.nef", "[RAW FILES]", true},  {"a.DNG", "[RAW FILES]", true}, {"a.jpg", "[RAW FILES]", false},
      {"a.jpg", "*.JPG", true},        {"a.jpg", "*.jp*", false},      {"a.png", "*.jpg", false},
      {"a.png", "*.*", true},          {"a.png", "[*.*]", true},       {"", "*.jpg", true},
      {"dir.x/a", "*.x", false},       {"a.tar.gz", "*.gz", true},
  };
  // Extensions are compared whole and without case, so "*.jp*" does not match "a.jpg". Only the
  // part after the last dot counts, and a dot in a folder name is no extension: "dir.x/a" fails
  // "*.x". An empty file name passes.
  for (const Case& c : cases) EXPECT_EQ(TB_FileMatchesMask(c.file, c.mask), c.pass) << c.file << " " << c.mask;
  // An extension added to or dropped from a table fails these counts, so they have to change
  // together with the tables.
  EXPECT_EQ(TB_ReadableExt.size(), 72u);
  EXPECT_EQ(TB_WritableExt.size(), 28u);
  EXPECT_EQ(TB_RAWExt.size(), 24u);
  EXPECT_TRUE(TB_IsJPEGExt(" .Jpe "));
  EXPECT_TRUE(TB_IsVideoExt(".mp4"));
  EXPECT_FALSE(TB_ExtInList(".mp4", TB_ReadableExt));
  EXPECT_EQ(TB_DotExtension("png"), ".png");
  EXPECT_EQ(TB_DotExtension(".png"), ".png");
  EXPECT_EQ(TB_DotExtension(""), "");
  EXPECT_EQ(TB_ExtWithoutDot("/a/b.jpEg", true), "JPEG");
}

TEST(ThumbsBrowserUtils, NaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool ignoreExt;
    int sign;
  } cases[] = {
      {"img2", "img10", false, -1},
      {"img10", "img010", false, -1},
      {"img2", "img010", false, -1},
      {"007", "8", false, 1},  // leading zeros count as digits
      {"a", "a1", false, -1},
      {"x.JPG", "x.png", true, -1},  // equal up to the extension; ".JPG" < ".png" by byte
      {"x.png", "x.JPG", true, 1},
      {"IMG2.jpg", "img10.jpg", true, -1},
      {"abc", "ABC", false, 0},
      // Runs longer than any machine number still order by their digits.
      {"p999999999999", "p999999999998", false, 1},
      {"p123456789012345678901234567890", "p123456789012345678901234567891", false, -1},
      {"p18446744073709551616", "p18446744073709551615", false, 1},
      {"", "a", false, -1},
      {"", "", false, 0},
  };
  for (const Case& c : cases) {
    const int r = TB_NaturalCompare(c.a, c.b, c.ignoreExt);
    // Only the sign of the result is promised, so it is reduced to -1, 0 or 1 first. The table has
    // longer digit runs ranking higher, zeros included: "img10" (two digits) comes before "img010"
    // (three), and "007" after "8".
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(ThumbsBrowserUtils, ExifDatesInDayFirstAndMonthFirstLocales) {
  TDateSettingsGuard guard;
  double expected = 0;
  // Day 6 and month 5 are both valid months, so swapping them would give another valid date that
  // the comparison below catches.
  ASSERT_TRUE(PxTryEncodeDateTime(2010, 5, 6, 12, 34, 56, expected));
  struct Locale {
    char sep;
    const char* fmt;
  } locales[] = {{'/', "dd/MM/yyyy"}, {'/', "MM/dd/yyyy"}, {'.', "dd.MM.yyyy"}, {'-', "yyyy-MM-dd"}};
  for (const Locale& l : locales) {
    TB_SetDateSettings({l.sep, ':', l.fmt});
    // The unit is days: 1e-8 is just under a millisecond, while one second is about 1.16e-5, so a
    // result off by a single second fails.
    EXPECT_NEAR(TB_ExifDateToDateTime("2010:05:06 12:34:56"), expected, 1e-8) << l.fmt;
    // Two different failure values are pinned: -1 for empty text and for an impossible month or
    // day, 0 for text that is no date.
    EXPECT_EQ(TB_ExifDateToDateTime(""), -1) << l.fmt;
    EXPECT_EQ(TB_ExifDateToDateTime("not a date at all"), 0) << l.fmt;  // replaced by 1899/12/30
    const double zero = TB_ExifDateToDateTime("0000:00:00 00:00:00");
    EXPECT_TRUE(zero == 0 || zero == -1) << l.fmt;
    EXPECT_EQ(TB_ExifDateToDateTime("2010:13:45 12:34:56"), -1) << l.fmt;
  }
  // Day-first text in a day-first locale; a second field above 12 is read as month first.
  TB_SetDateSettings({'/', ':', "dd/MM/yyyy"});
  EXPECT_NEAR(TB_ExifDateToDateTime("06/05/2010 12:34:56"), expected, 1e-8);
  // 26 May is 20 days after 6 May. The expected value carries 12:34:56, so those hours, minutes
  // and seconds are taken off as fractions of a day to reach midnight.
  EXPECT_NEAR(TB_ExifDateToDateTime("05/26/2010 00:00:00"), expected + 20 - 12.0 / 24 - 34.0 / 1440 - 56.0 / 86400,
              1e-8);
}

TEST(ThumbsBrowserUtils, SmallHelpers) {
  struct P {
    int pos, mn, mx, want;
  } percents[] = {{5, 1, 10, 50}, {1, 1, 1, 100}, {3, 5, 4, 0}, {0, 0, 9, 10}, {9, 0, 9, 100}};
  // Both ends of the range count: position 5 in 1..10 is (5 - 1 + 1) / (10 - 1 + 1) = 50 %. A
  // range whose end lies before its start gives 0 instead of a division by zero.
  for (const P& p : percents) EXPECT_EQ(TB_Percent(p.pos, p.mn, p.mx), p.want);

  struct F {
    int w, h, bw, bh, ww, wh;
  } fits[] = {{4000, 3000, 100, 100, 100, 75}, {3000, 4000, 100, 100, 75, 100}, {50, 30, 100, 100, 100, 60},
              {3000, 3000, 100, 100, 100, 100}, {200, 100, 50, 50, 50, 25}};
  for (const F& f : fits) {
    // TB_FitSize overwrites its first two arguments, so it works on copies. It also enlarges: 50 x
    // 30 in a 100 x 100 box becomes 100 x 60.
    int w = f.w, h = f.h;
    TB_FitSize(w, h, f.bw, f.bh);
    EXPECT_EQ(w, f.ww);
    EXPECT_EQ(h, f.wh);
  }
  // Each colour byte is subtracted from 255 and the top byte stays 0: FF, 80, 00 become 00, 7F,
  // FF.
  EXPECT_EQ(TB_InvertColor(0xFF8000), 0x007FFFu);
  EXPECT_EQ(TB_CaptionLineCount(cap_ShowFileName | cap_ShowEXIF_XPComment | cap_ShowFileSize), 3);
  // Orientations 6 and 8 are opposite quarter turns, so one undoes the other. For the half turn,
  // 3, the answer is 0, which is not an orientation value.
  EXPECT_EQ(TB_InverseExifOrientation(6), 8);
  EXPECT_EQ(TB_InverseExifOrientation(3), 0);
  // An empty path stays empty; adding a slash would turn it into the root folder.
  EXPECT_EQ(TB_IncludeTrailingBackslash(""), "");
  EXPECT_EQ(TB_IncludeTrailingBackslash("/a"), "/a/");
  EXPECT_EQ(TB_IncludeTrailingBackslash("/a/"), "/a/");
  TStringList l;
  TB_AddUniquePath("/a/", l);
  TB_AddUniquePath("/A/", l);  // paths are case-sensitive here
  TB_AddUniquePath("/a/", l);
  EXPECT_EQ(l.Count(), 2);
  // The right and bottom edges belong to the rectangle: 10 is inside, 11 is not.
  EXPECT_TRUE(TB_PointInRect({10, 10}, TRect{0, 0, 10, 10}));
  EXPECT_FALSE(TB_PointInRect({11, 10}, TRect{0, 0, 10, 10}));
}

TEST(ThumbsBrowserUtils, UniqueNamesOfFilesAndCacheKeys) {
  TScratch s;
  const std::string a = s.Path("a.jpg");
  EXPECT_EQ(TB_UniqueFileName(a), a);
  WriteFileBytes(a, std::string("x"));
  // With a.jpg and a_1.jpg both taken, the next free number is 2, placed before the extension.
  WriteFileBytes(s.Path("a_1.jpg"), std::string("x"));
  EXPECT_EQ(TB_UniqueFileName(a), s.Path("a_2.jpg"));

  double d = 0;
  ASSERT_TRUE(PxTryEncodeDateTime(2024, 2, 29, 23, 59, 58, d));
  // A fixed form whatever the locale, and a 64-bit size.
  TDateSettingsGuard guard;
  for (const char* fmt : {"dd/MM/yyyy", "MM/dd/yyyy"}) {
    TB_SetDateSettings({'/', ':', fmt});
    // The key is path, time with milliseconds and size, joined without separators: "23:59:58.000"
    // runs straight into "5000000000". That size is above 4294967295, so a 32-bit size would
    // change the key.
    EXPECT_EQ(TB_MakeUniqueName("/p/x.jpg", 5000000000LL, d), "/p/x.jpg2024-02-29 23:59:58.0005000000000");
  }
}

TEST(ThumbsBrowserUtils, ListPictureFilesAndFileDates) {
  TScratch s;
  for (const char* n : {"b.JPG", "a.png", "c.txt", "d.mp4"}) WriteFileBytes(s.Path(n), std::string("x"));
  // A folder with a picture's extension must not be listed as a picture.
  std::filesystem::create_directory(s.Path("sub.png"));
  TStringList l;
  TB_ListPictureFiles(l, s.Path(""));
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Strings(0), s.Path("a.png"));
  EXPECT_EQ(l.Strings(1), s.Path("b.JPG"));
  // A missing folder leaves the two names already in the list.
  TB_ListPictureFiles(l, s.Path("missing"));
  EXPECT_EQ(l.Count(), 2);
  // Dates count days from 1899/12/30, so 40000 falls in July 2009 and a file written just now lies
  // well above it. A mask is answered with the date of a matching file, or 0 when nothing matches.
  EXPECT_GT(TB_FileDate(s.Path("a.png")), 40000);
  EXPECT_GT(TB_FileDate(s.Path("*.txt")), 40000);
  EXPECT_EQ(TB_FileDate(s.Path("*.none")), 0);
}

// The browser's loads come out as vips autorot turns the picture (the orientation then reads 1), and the
// orientation helper turns a plainly loaded picture the same way.
TEST(ThumbsBrowserUtils, ExifOrientationAsVipsAutorot) {
  if (!TestDataAvailable() || !ToolAvailable("vips")) GTEST_SKIP() << "needs the test images and vips";
  TScratch s;
  for (const char* name : {"hopper_orientation_3.jpg", "hopper_orientation_6.jpg", "g4_orientation_6.tif"}) {
    const std::string src = TestDataPath(std::string("pillow/") + name).string();
    int rc = 0;
    // The second step converts to sRGB, so the PPM holds RGB even where the source is not a colour
    // picture. Joined by &&, a failure of either step shows in rc.
    RunTool("vips autorot '" + src + "' '" + s.Path("r.png") + "' && vips colourspace '" + s.Path("r.png") + "' '" +
                s.Path("r.ppm") + "' srgb",
            rc);
    ASSERT_EQ(rc, 0);
    TPxBitmap want;
    ASSERT_TRUE(ReadPpm(s.Path("r.ppm"), want)) << name;

    TPxBitmap ours;
    auto io = TPixoIO::CreateFromBitmap(&ours);
    TB_IOLoadFile(*io, src, false);
    ASSERT_FALSE(io->Aborting());
    ours.SetPixelFormat(px24RGB);
    // Reading 1 after the load tells later code that the turn is done, so it is not applied twice.
    EXPECT_EQ(io->Params()->EXIF_Orientation(), 1) << name;
    double d = MeanAbsDiff(ours, want);
    // The lower bound matters: a negative result would otherwise slip through the check below as a
    // small difference.
    EXPECT_GE(d, 0) << name;
    EXPECT_LT(d, 3.0) << name;

    TPxBitmap plain;
    auto io2 = TPixoIO::CreateFromBitmap(&plain);
    io2->LoadFromFileAuto(src);
    ASSERT_FALSE(io2->Aborting());
    plain.SetPixelFormat(px24RGB);
    const int orient = io2->Params()->EXIF_Orientation();
    // Makes sure the plain load left the picture unturned with its tag intact; with orientation 1
    // the helper would have nothing to prove.
    EXPECT_GT(orient, 1) << name;
    TPxBitmap before;
    // TB_ApplyExifOrientation turns the bitmap in place, so the unturned pixels are copied first
    // for the last check.
    before.Assign(&plain);
    TB_ApplyExifOrientation(&plain, orient);
    d = MeanAbsDiff(plain, want);
    EXPECT_GE(d, 0) << name;
    EXPECT_LT(d, 3.0) << name;
    // And the unturned picture is clearly different (the test would catch a wrong turn).
    const double unturned = MeanAbsDiff(before, want);
    // Here a negative result counts as different too, unlike in the checks above.
    EXPECT_TRUE(unturned < 0 || unturned > 10.0) << name;
  }
}

// A phone's PNG with its orientation in the eXIf chunk: the browser's full load (the one contact sheets print
// from) and its thumbnail-mode load stand it as vipsthumbnail does, and the orientation then reads 1.
TEST(ThumbsBrowserUtils, PngExifOrientationAsVipsShowsIt) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("vipsthumbnail")) GTEST_SKIP() << "needs exiftool, vipsthumbnail";
  TScratch s;
  for (int o : {6, 8}) {
    const std::string f = s.Path("p" + std::to_string(o) + ".png");
    MakeOrientedPng(f, o);
    TPxBitmap want;
    // Fitted into 240 x 240, the turned 160 x 240 picture keeps its size.
    ASSERT_TRUE(VipsThumbnail(f, "240", s.Path("p" + std::to_string(o) + ".ppm"), want));
    // Confirms that vips itself turned the picture, since the stored one is 240 wide; otherwise
    // the reference would be wrong.
    ASSERT_EQ(want.Width(), 160);
    TPxBitmap printed;
    TB_LoadPicture(&printed, f);
    printed.SetPixelFormat(px24RGB);
    double d = MeanAbsDiff(printed, want);
    EXPECT_GE(d, 0) << o;
    EXPECT_LT(d, 2.0) << o;
    for (bool thumbMode : {false, true}) {
      TPxBitmap ours;
      auto io = TPixoIO::CreateFromBitmap(&ours);
      TB_IOLoadFile(*io, f, thumbMode);
      ASSERT_FALSE(io->Aborting());
      EXPECT_EQ(io->Params()->EXIF_Orientation(), 1) << o;
      ours.SetPixelFormat(px24RGB);
      d = MeanAbsDiff(ours, want);
      EXPECT_GE(d, 0) << o << " " << thumbMode;
      EXPECT_LT(d, 2.0) << o << " " << thumbMode;
    }
  }
}
