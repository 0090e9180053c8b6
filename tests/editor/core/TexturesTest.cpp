/*
 * Checks the texture browser and the pattern loader against small bitmaps written under root_. The
 * fixture points the global LastFolder_Texture at its library before a shell is created, because
 * the shell takes its categories and files from there. The tests drive scale, shift, selection and
 * a save and reload through the settings, then the starting order, then the Pattern globals with
 * the bitmap and map built from them.
 */
#include <filesystem>

#include "EditorOpsEnv.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_Textures.h"

namespace {

class TexturesTest : public EditorOpsEnv {
protected:
  void SetUp() override {
    EditorOpsEnv::SetUp();
    SettingsFiles_Setup();
    tex_ = root_ + "textures/";
    // The dot keeps skip.me out of the categories. Being empty would not: the next test expects
    // folders without pictures to be listed.
    for (const char* d : {"stone", "wood", "skip.me"}) std::filesystem::create_directories(tex_ + d);
    // 200 x 100: the left half black, the right half white.
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(200, 100);
    Fill(b, clBlack);
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 100; x < 200; ++x) SetPixel(b, x, y, clWhite);
    b.SaveToFile(tex_ + "stone/a.bmp");
    b.SaveToFile(tex_ + "wood/w.bmp");
    WriteAll(tex_ + "stone/notes.txt", "x");
    savedLast_ = LastFolder_Texture;
    LastFolder_Texture = tex_;
  }
  void TearDown() override {
    LastFolder_Texture = savedLast_;
    Settings_Finalization();
    EditorOpsEnv::TearDown();
  }
  // Needs a 24-bit bitmap: three bytes per pixel, red last, so x = 199 reads byte 599 of the row.
  static uint8_t Red(TBitmap& b, int32_t x, int32_t y) { return static_cast<uint8_t*>(b.ScanLine(y))[3 * x + 2]; }

  std::string tex_, savedLast_;
};

TEST_F(TexturesTest, CategoriesFilesAndThePreparedTexture) {
  TZarvo_Textures_Shell t;
  std::vector<std::string> cats = t.Categories();
  std::sort(cats.begin(), cats.end());
  EXPECT_EQ(cats, (std::vector<std::string>{"stone", "wood"}));
  ASSERT_EQ(t.Files().size(), 1u);  // first category, its one picture
  EXPECT_EQ(t.Texture_Idx(), 0);
  int props = 0;
  // Counts calls with the fourth flag set. Setting scale 50 twice must give 2, so an unchanged
  // value is reported as well.
  t.OnSomethingChanged2 = [&](bool, bool, bool, bool p) { props += p; };
  t.SetTexture_Scale(50);
  EXPECT_EQ(std::make_pair(t.Texture_BMP()->Width(), t.Texture_BMP()->Height()), std::make_pair(100, 50));
  t.SetTexture_Scale(50);
  EXPECT_EQ(props, 2);
  t.SetTexture_Scale(100);
  // The shift is a percentage of the width: 50 of 200 pixels is 100, so column 0 shows source
  // column 100 and column 199 shows column 99.
  t.SetTexture_Shift_X(50);
  EXPECT_EQ(Red(*t.Texture_BMP(), 0, 0), 255);  // the right half now on the left
  EXPECT_EQ(Red(*t.Texture_BMP(), 199, 0), 0);
  t.GotoTextureIdx(static_cast<int32_t>(t.Files().size()));
  EXPECT_EQ(t.Texture_Idx(), -1);
  EXPECT_EQ(std::make_pair(t.Texture_BMP()->Width(), Red(*t.Texture_BMP(), 49, 49)), std::make_pair(50, uint8_t(255)));

  // Another category's file: the browse folder and category follow; remembered between runs.
  const std::string w = tex_ + "wood/w.bmp";
  t.GotoTextureName(w);
  EXPECT_EQ(t.BrowsePAth(), tex_ + "wood/");
  EXPECT_EQ(t.Categories()[static_cast<size_t>(t.Category_Idx())], "wood");
  EXPECT_EQ(t.CurrentFileName(), w);
  t.SetTexture_BlendMode(5);
  t.SaveToReg();
  TZarvo_Textures_Shell again;
  again.ReadFromReg();
  EXPECT_EQ(again.CurrentFileName(), w);
  EXPECT_EQ(again.Texture_BlendMode(), 5);
  EXPECT_EQ(again.Texture_Idx(), 0);
}

TEST_F(TexturesTest, CategoriesAreInNameOrderAndTheFirstOnesFirstTextureIsCurrent) {
  // Made in an order that is neither the names' nor, on most disks, the listing's.
  const std::string lib = root_ + "library/";
  for (const char* d : {"Zeta", "mid", "Alpha", "beta", "Omega", "delta"}) std::filesystem::create_directories(lib + d);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(8, 8);
  Fill(b, clRed);
  b.SaveToFile(lib + "Alpha/b.bmp");
  Fill(b, clBlue);
  b.SaveToFile(lib + "Alpha/a.bmp");
  LastFolder_Texture = lib;
  TZarvo_Textures_Shell t;
  // The order ignores case; a plain byte comparison would put Omega and Zeta before beta.
  EXPECT_EQ(t.Categories(), (std::vector<std::string>{"Alpha", "beta", "delta", "mid", "Omega", "Zeta"}));
  EXPECT_EQ(t.Category_Idx(), 0);
  EXPECT_EQ(t.CurrentFileName(), lib + "Alpha/a.bmp");
  EXPECT_EQ(t.Texture_BMP()->Width(), 8);
  EXPECT_EQ(Red(*t.Texture_BMP(), 3, 3), 0);  // blue: a.bmp, not the blank white square
}

TEST_F(TexturesTest, PatternsAreScaledAndMapped) {
  // Scale and brush radius work together here: in spite of the 200, the 40 x 30 picture must come
  // back at its own size.
  PatternScale = 200;
  PatternAdaptToBrush = true;
  PatternBrushRadius = 60;
  TBitmap p;
  p.SetPixelFormat(pf24bit);
  p.SetSize(40, 30);
  Fill(p, clWhite);
  CurrentPatternFile = root_ + "p.bmp";
  p.SaveToFile(CurrentPatternFile);
  TBitmap out;
  Pattern_LoadBitmap(out);
  EXPECT_EQ(std::make_pair(out.Width(), out.Height()), std::make_pair(40, 30));
  Pattern_BuildMap();
  EXPECT_EQ(PatternMap_Width, 40);
  // The map is indexed by x first, so this is the bottom right pixel.
  EXPECT_EQ(PatternMap[39][29], 255);
  CurrentPatternFile.clear();
  PatternInverted = true;
  Pattern_LoadBitmap(out);
  EXPECT_EQ(std::make_pair(out.Width(), Red(out, 0, 0)), std::make_pair(20, uint8_t(255)));
  // These globals outlive the test, so they are reset here. The checks above are EXPECTs, which
  // let a failing run still get this far.
  PatternScale = 100;
  PatternAdaptToBrush = false;
  PatternInverted = false;
  PatternBrushRadius = 120;
}

}  // namespace
