/*
 * Pins down the editor's shared helpers by literal inputs and results: alpha values, paths and
 * texts, sorting, length units and file-format tables, then file searches on a real folder. Apart
 * from the fixture-based last test, these are plain calls without files. Where a TStringList is
 * reused from one check to the next, the order matters, because its earlier contents show whether
 * a call replaces the list or leaves it alone.
 */
#include <filesystem>
#include <vector>

#include "EditorTestEnv.h"
#include "Zarvo_Editor_FileFormats_Defs.h"
#include "Zarvo_Editor_GlobalOptions.h"
#include "Zarvo_types.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so the table below depends on the direction and not
// on the size of the number.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Zarvo_types, AlphaConventionCrossesByInverting) {
  EXPECT_EQ(Alpha_SwapConvention(AlphaConst), AlphaOpaqueLevel);
  EXPECT_EQ(Alpha_SwapConvention(AlphaNotConst), 0);
  EXPECT_EQ(Alpha_SwapConvention(Alpha_SwapConvention(77)), 77);
  // These numbers are fixed here so that a change which shifts the numbering shows up.
  EXPECT_EQ(ck_none, 14);
  EXPECT_EQ(ck_Palette, 28);
  EXPECT_EQ(tmTransformLayer, 37);
}

TEST(Zarvo_types, PathsAndTexts) {
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("/a/"), "/a/");
  EXPECT_EQ(AddTrailingBackslash("/a"), "/a/");
  EXPECT_EQ(ComparePaths("/a/b", "/a/b/"), 0);
  EXPECT_NE(ComparePaths("/a/B", "/a/b"), 0);  // names are case-sensitive here
  EXPECT_EQ(ParentFolderOf("/a/b/c"), "/a/b");
  EXPECT_EQ(ExpandToLongFileName("/a/./b/../c"), "/a/c");
  // Red sits in the lowest byte of the colour value, so 0x00563412 is read from the low end as 12,
  // 34, 56.
  EXPECT_EQ(ColorToHTMLHex(0x00563412), "#123456");
  // Each of the nine forbidden characters becomes its own underscore, without merging neighbours,
  // and the space stays.
  EXPECT_EQ(SanitizeFileName("a\"*/:<>?\\|b c"), "a_________b c");
  EXPECT_EQ(SpacesToUnderscores("a b  c"), "a_b__c");
  // Length is counted in letters: this text has five bytes but still passes as three.
  EXPECT_TRUE(IsShortName("\xC3\xA9t\xC3\xA9"));  // three letters
  EXPECT_FALSE(IsShortName("abcd"));
  // Entries are matched without regard to case or surrounding spaces, so " JPG " answers to "jpg".
  const std::vector<std::string> arr{" JPG ", "png"};
  EXPECT_TRUE(IsInStringArray("jpg", arr));
  EXPECT_FALSE(IsInStringArray("gif", arr));
}

TEST(Zarvo_types, NaturalCompare) {
  // Digit runs compare as numbers, so 2 comes before 10, but equal numbers written differently,
  // 007 and 7, still do not compare as equal. The split flag decides whether names differing only
  // in case are ordered or count as equal. The long runs exceed a signed 64-bit integer and must
  // still be told apart by their last digit.
  struct Case {
    const char* a;
    const char* b;
    bool split;
    int sign;
  } cases[] = {
      {"img2.jpg", "img10.jpg", true, -1}, {"img007", "img7", false, 1},     {"IMG1.JPG", "img1.jpg", true, -1},
      {"IMG1.JPG", "img1.jpg", false, 0},  {"a", "ab", false, -1},           {"", "x", false, -1},
      {"x99999999999999999999y", "x99999999999999999998y", false, 1},       {"b1", "a2", false, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Sign(NaturalCompareFileNames(c.a, c.b, c.split)), c.sign) << c.a << " vs " << c.b;
}

TEST(Zarvo_types, SplitAndSortLists) {
  TStringList l;
  SplitStringToList("a;b;c", ";", l);
  EXPECT_EQ(l.CommaText(), "a,b,c");
  // A separator at the very start of the remaining text ends the splitting, and the rest is kept
  // whole: ";a;b" stays one item and "a;;b" gives "a" and ";b". The count of 1 also shows that the
  // three earlier items were replaced.
  SplitStringToList(";a;b", ";", l);
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Strings(0), ";a;b");
  SplitStringToList("a;;b", ";", l);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Strings(1), ";b");

  l.SetCommaText("img10.jpg,Img2.jpg,img1.jpg");
  // Mode 1 sorts by number, putting 2 before 10. Mode 0 goes character by character, putting 10
  // before 2. Both ignore case, or "Img2.jpg" would come first.
  SortStringList(l, 1);
  EXPECT_EQ(l.CommaText(), "img1.jpg,Img2.jpg,img10.jpg");
  SortStringList(l, 0);
  EXPECT_EQ(l.CommaText(), "img1.jpg,img10.jpg,Img2.jpg");

  std::vector<int32_t> v{5, -1, 3, 3, 0};
  SortIntArray(v);
  EXPECT_EQ(v, (std::vector<int32_t>{-1, 0, 3, 3, 5}));
  EXPECT_EQ(MinOfIntArray(v), -1);
  EXPECT_EQ(MaxOfIntArray(v), 5);
  EXPECT_THROW(MinOfIntArray(std::vector<int32_t>{}), EListError);
}

TEST(Zarvo_types, LengthUnits) {
  // The arguments are source unit, target unit, value and resolution, with 0 for pixels, 1 for
  // inches, 2 for centimetres and 3 for millimetres. Here 2.54 cm is one inch, hence 300 pixels.
  EXPECT_DOUBLE_EQ(ConvertLengthUnits(2, 0, 2.54, 300), 300);
  EXPECT_DOUBLE_EQ(ConvertLengthUnits(0, 2, 300, 300), 2.54);
  EXPECT_DOUBLE_EQ(ConvertLengthUnits(3, 2, 25, 300), 2.5);
  EXPECT_DOUBLE_EQ(ConvertLengthUnits(1, 0, 0.5, 5), 2);  // 2.5 rounds to even
  // A resolution of 0 returns the pixel count unchanged instead of dividing by zero.
  EXPECT_FLOAT_EQ(PixelsToInches(300, 0), 300);
  EXPECT_FLOAT_EQ(PixelsToCentimeters(150, 300), 1.27f);
  EXPECT_EQ(InchesToPixels(5, 0.7), 4);  // 3.5 rounds to even
  // The functions that return pixels take the resolution first, while those that start from pixels
  // take it last.
  EXPECT_EQ(CentimetersToPixels(300, 2.54), 300);
  EXPECT_EQ(MillimetersToPixels(254, 10), 100);
}

TEST(Zarvo_types, FileFormatTables) {
  EXPECT_EQ(FileFormat_FromExtension(".NEF"), 100);
  EXPECT_EQ(FileFormat_FromExtension(".wmf"), 1010);
  EXPECT_EQ(FileFormat_FromExtension(".jpeg"), 2);
  // An unknown extension yields -12345. The other lookups show that case does not matter.
  EXPECT_EQ(FileFormat_FromExtension(".xyz"), -12345);
  EXPECT_EQ(FileFormat_FromExtension(".nrw"), 100);
  // Numbers such as 1000 and 1010 stand for groups, so one extension can belong to several of
  // them.
  EXPECT_TRUE(FileFormat_IsExtension(".pdd", 1010, false));
  EXPECT_TRUE(FileFormat_IsExtension(".pdd", 1000, false));
  EXPECT_FALSE(FileFormat_IsExtension(".pdf", 1000, true));
  EXPECT_TRUE(FileFormat_IsExtension(".PDF", 1100, false));
  EXPECT_TRUE(FileFormat_IsExtension(".x", 13, true));  // no class of its own: the default
  EXPECT_EQ(FileFormat_Extensions(1010).size(), 38u);
  EXPECT_EQ(FileFormat_Extensions(1000).size(), 52u);
  // The writable ones, JPEG 2000's default ".j2c" among them.
  EXPECT_EQ(FileFormat_Extensions(1100).size(), 29u);
  EXPECT_TRUE(FileFormat_IsExtension(".J2C", 1100, false));
  EXPECT_EQ(FileFormat_Extensions(100).size(), 24u);

  EXPECT_EQ(FileFormat_GetMaskList(2, ";"), "*.JPG;*.JPEG;*.JPE");
  EXPECT_EQ(FileFormat_GetMaskList(14, ";"), "*.PPM");
  EXPECT_EQ(FileFormat_GetMaskList(1000, ";"), "*.*");
  // The mask "*.pdf" is five characters long, so this position means it closes the list, in lower
  // case.
  EXPECT_EQ(FileFormat_GetMaskList(1100, ";").rfind("*.pdf"), FileFormat_GetMaskList(1100, ";").size() - 5);

  EXPECT_EQ(FileFormat_GetDefaultExtension(8), ".bmp");
  EXPECT_EQ(FileFormat_GetDefaultExtension(10), ".J2C");
  EXPECT_EQ(FileFormat_GetDefaultExtension(100), ".tif");  // the RAW conversion is TIFF by default
  EXPECT_EQ(FileFormat_GetDefaultExtension(100, true), ".bmp");
}

using Zarvo_typesFiles = EditorTestEnv;

TEST_F(Zarvo_typesFiles, FindFilesByExtensions) {
  const std::string dir = root_ + "pics";
  for (const char* f : {"b10.JPG", "b2.jpg", "c.txt", "a.png"}) WriteAll(dir + "/" + f, "x");
  // A folder whose name ends in a wanted extension must not be listed as a file.
  std::filesystem::create_directories(dir + "/folder.jpg");
  const std::vector<std::string> exts{".jpg", ".png"};
  TStringList l;
  // The old entry must vanish once the folder is searched, whereas the later search of a missing
  // folder leaves the list as it was.
  l.Add("stale");
  FindFilesByExtensions(l, dir, "*.*", 1, exts);
  EXPECT_EQ(l.CommaText(), dir + "/a.png," + dir + "/b2.jpg," + dir + "/b10.JPG");
  FindFilesByExtensions(l, dir, "b*", 1, exts);
  EXPECT_EQ(l.Count(), 2);
  FindFilesByExtensions(l, root_ + "missing", "*.*", 0, exts);
  EXPECT_EQ(l.Count(), 2);  // untouched
  // A file must satisfy both the mask and the extension list: c.txt fits the mask but not the
  // list, so the result is empty.
  EXPECT_EQ(FindFirstFileByExtensions(dir + "/", "*.txt", exts), "");
  EXPECT_EQ(FindFirstFileByExtensions(dir, "*.png", exts), dir + "/a.png");

  EXPECT_EQ(GetFileSize64(dir + "/a.png"), 1);
  // A missing file reports size 0 rather than throwing, so 0 alone does not tell it from an empty
  // file.
  EXPECT_EQ(GetFileSize64(dir + "/none"), 0);
  ShellDeleteFolder(dir);
  EXPECT_FALSE(std::filesystem::exists(dir));

  TTextFile f;
  TextFile_OpenOrCreate(f, root_ + "t.txt");
  EXPECT_TRUE(std::filesystem::exists(root_ + "t.txt"));
  TextFile_Close(f);
  EXPECT_THROW(TextFile_Create(f, root_ + "no/such/t.txt"), EInOutError);
}

}  // namespace
