/*
 * Checks the photo filter table with the list and memo texts built from it, the tinting of a
 * picture with a table colour, and colour twist matrices kept as text files. The picture checks go
 * through FilterCatalogue_Apply, which takes its settings from TFilterParams and changes the
 * bitmap in place. The matrix files live in a temporary folder named after the process, so that
 * parallel runs stay apart.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestFiles.h"
#include "editor/filtering/FilterCatalogue.h"
#include "editor/filtering/PhotoFilters.h"
#include "effects/pixlib.h"

namespace fs = std::filesystem;

TEST(PhotoFilters, TableAsListed) {
  const auto& t = PhotoFilterTable();
  ASSERT_EQ(t.size(), 65u);
  // "Custom" takes the first place, so table row i is list item i + 1: the last row, 64, is item
  // 65.
  auto items = PhotoFilters_ListItems();
  ASSERT_EQ(items.size(), 66u);
  EXPECT_EQ(items[0], "Custom");
  EXPECT_EQ(items[1], "Kodak Wr. #1A UV");
  EXPECT_EQ(items[65], "Kodak Wr. #106");
  auto memo = PhotoFilters_MemoLines(t[0]);
  EXPECT_EQ(memo[0], "Kodak Wratten #1A UV: ");
  EXPECT_EQ(memo[1], "UV Skylight Filter");
  EXPECT_EQ(t[0].Color, RGB(245, 237, 239));
  EXPECT_EQ(t[64].Color, RGB(251, 125, 0));
  EXPECT_EQ(t[64].ShortDescr, "Amber");
  EXPECT_EQ(t[64].Idx, 64);
  EXPECT_EQ(t[1].Name, "Kodak Wratten #2A ");
  EXPECT_EQ(PhotoFilters_MemoLines(t[15])[1], "");  // #80C
  EXPECT_EQ(t[10].Color, RGB(255, 255, 255));       // #18A
}

TEST(PhotoFilters, FilterSimTintsWithTheChosenColour) {
  Tmypix pix;
  TBitmap a, b;
  // Both pictures start as the same even grey, so a difference between channels afterwards comes
  // from the filter. Pixels are stored blue, green, red: index 0 is blue and index 2 is red.
  for (TBitmap* x : {&a, &b}) {
    x->SetPixelFormat(pf24bit);
    x->SetSize(4, 4);
    std::fill(x->Bits(), x->Bits() + x->RowBytes() * 4, uint8_t(128));
  }
  TFilterParams p;
  p.S[0] = 100;
  p.Color = PhotoFilterTable()[35].Color;  // #24 red
  FilterCatalogue_Apply(4013, p, a, TRect{0, 0, 4, 4}, 1.0, {&pix, nullptr, nullptr});
  const uint8_t* px = static_cast<const uint8_t*>(a.ScanLine(1));
  EXPECT_GT(px[2], px[1]);  // red stronger than green after a red filter
  p.Color = PhotoFilterTable()[45].Color;  // #47 dark blue
  FilterCatalogue_Apply(4013, p, b, TRect{0, 0, 4, 4}, 1.0, {&pix, nullptr, nullptr});
  const uint8_t* q = static_cast<const uint8_t*>(b.ScanLine(1));
  EXPECT_GT(q[0], q[2]);
}

TEST(PhotoFilters, ColorTwistFilesRoundTripAndRefuseBadInput) {
  fs::path d = fs::temp_directory_path() / ("zl_fct_" + std::to_string(::getpid()));
  fs::create_directories(d);
  const std::string f = (d / "identity.fct").string();
  ColorTwist_SaveToFile(f, ColorTwist_Identity);
  EXPECT_EQ(ReadFileText(f), "255\r\n0\r\n0\r\n0\r\n255\r\n0\r\n0\r\n0\r\n255\r\n");
  TColorTwistMatrix m{1, 2, 3, 4, 5, 6, 7, 8, 9};
  ColorTwist_LoadFromFile(f, m);
  EXPECT_EQ(m, ColorTwist_Identity);
  TColorTwistMatrix w{-255, 12, 0, 0, 0, 0, 300, 0, -7};
  ColorTwist_SaveToFile(f, w);
  ColorTwist_LoadFromFile(f, m);
  EXPECT_EQ(m, (TColorTwistMatrix{-255, 12, 0, 0, 0, 0, 255, 0, -7}));  // limited on reading
  // Bare line feeds and a last line without an ending are read too, although saving writes CR LF
  // after each value.
  ColorTwist_Parse("300\n0\n0\n0\n255\n0\n0\n0\n-999", m);
  EXPECT_EQ(m[0], 255);  // limited to the arrows' range
  EXPECT_EQ(m[8], -255);

  const TColorTwistMatrix keep = m;
  // Too few values, too many, a word, nothing at all, and a number beyond 32 bits, which is
  // refused where 300 was merely limited. The matrix passed in must come through each failure
  // untouched.
  for (const char* bad : {"1\r\n2\r\n3\r\n", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "1\n2\n3\n4\nx\n6\n7\n8\n9\n", "",
                          "1\n2\n3\n4\n5\n6\n7\n8\n99999999999\n"}) {
    EXPECT_THROW(ColorTwist_Parse(bad, m), EColorTwistFileError) << bad;
    EXPECT_EQ(m, keep);
  }
  EXPECT_THROW(ColorTwist_LoadFromFile((d / "missing.fct").string(), m), EColorTwistFileError);
  // The folder "no" was never created, and saving reports that as an error.
  EXPECT_THROW(ColorTwist_SaveToFile((d / "no" / "x.fct").string(), m), EColorTwistFileError);
  fs::remove_all(d);

  // m0 = -255, all else 0: every channel becomes 0.
  Tmypix pix;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  std::fill(b.Bits(), b.Bits() + b.RowBytes() * 2, uint8_t(200));
  TFilterParams p;
  p.Twist = {-255, 0, 0, 0, 0, 0, 0, 0, 0};
  FilterCatalogue_Apply(4011, p, b, TRect{0, 0, 3, 2}, 1.0, {&pix, nullptr, nullptr});
  const uint8_t* px = static_cast<const uint8_t*>(b.ScanLine(1));
  EXPECT_EQ(px[0] + px[1] + px[2], 0);
}
