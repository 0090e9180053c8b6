/*
 * Checks the brush: its settings kept between instances, the spacing of its steps, its generated
 * masks and the masks it takes from pictures in a folder. A mask is a square of twice the radius,
 * where 0 lays down full paint and 255 none. GetValue takes the row first and then the column, and
 * gives the mask after opacity and turning.
 */
#include <filesystem>
#include <fstream>

#include "ToolTestEnv.h"
#include "Zarvo_Editor_Brush_Types.h"
#include "editor/core/UReg.h"

namespace {

class BrushTest : public ToolTestEnv {
protected:
  void SetUp() override {
    // The base comes first because root_ is needed for the brushes folder. TearDown goes the other
    // way round and puts the global Folder_Brushes back before the base cleans up.
    ToolTestEnv::SetUp();
    savedBrushes_ = Folder_Brushes;
    Folder_Brushes = root_ + "brushes/";
    std::filesystem::create_directories(Folder_Brushes);
  }
  void TearDown() override {
    Folder_Brushes = savedBrushes_;
    ToolTestEnv::TearDown();
  }
  // A 24-bit picture: left half black, right half white.
  void WriteBrushPicture(const std::string& Name, int32_t w, int32_t h) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) b.SetPixelColor(x, y, x < w / 2 ? clBlack : clWhite);
    b.SaveToFile(Folder_Brushes + Name);
  }
  std::string savedBrushes_;
};

TEST_F(BrushTest, DefaultsAreKeptInTheSettingsAcrossInstances) {
  {
    TZarvoBrush b;
    EXPECT_EQ(b.Radius(), 20);
    EXPECT_EQ(b.StepPerc(), 15);
    EXPECT_EQ(b.Step(), 3);
    EXPECT_EQ(b.Hardness(), 50);
    EXPECT_EQ(b.Dithering(), 50);
    EXPECT_EQ(b.Idx(), -1);
    EXPECT_EQ(b.MaskSize(), 40);
    EXPECT_FALSE(b.IsCrayon());
    b.SetRadius(7);
    b.SetDensity(40);
    b.SetLargeSteps(true);
  }
  TZarvoBrush b;
  EXPECT_EQ(b.Radius(), 7);
  EXPECT_EQ(b.MaskSize(), 14);
  EXPECT_EQ(b.Density(), 40);
  EXPECT_TRUE(b.IsCrayon());
  EXPECT_FLOAT_EQ(b.Density_Fract(), 0.4f);
  EXPECT_TRUE(b.LargeSteps());
  EXPECT_EQ(Reg_ReadInteger("TZarvoBrush", "Radius", 0), 7);

  // The stored number is limited when the next brush reads it, so a bad setting cannot ask for a
  // mask 1800000 pixels wide.
  Reg_WriteInteger("TZarvoBrush", "Radius", 900000);  // a damaged settings file
  TZarvoBrush huge;
  EXPECT_EQ(huge.Radius(), Brush_MaxRadius);
}

TEST_F(BrushTest, StepFollowsSpacingRadiusAndLargeSteps) {
  struct Case {
    int32_t perc, radius;
    bool large;
    // With large steps off, the step agrees with that percentage of the radius: 15 % of 20 is 3,
    // while 1 % would be 0.2 and is raised to 1. Large steps are no fixed multiple: 15 % goes from
    // 3 to 6, but 100 % gives 121.
    int32_t step;
  } cases[] = {{1, 20, false, 1}, {100, 20, true, 121}, {15, 20, false, 3}, {15, 20, true, 6}};
  TZarvoBrush b;
  for (const Case& c : cases) {
    b.SetRadius(c.radius);
    b.SetLargeSteps(c.large);
    b.SetStepPerc(c.perc);
    EXPECT_EQ(b.Step(), c.step) << c.perc << " " << c.radius << " " << c.large;
  }
}

TEST_F(BrushTest, GeneratedMasks) {
  TZarvoBrush b;
  b.SetHardness(20);
  b.SetRadius(1);
  ASSERT_EQ(b.MaskSize(), 2);
  // The left column holds 204, which is 255 x 0.8, and the right one 51, which is 255 x 0.2.
  EXPECT_EQ(b.GetValue_Fixed(0, 0), 204);
  EXPECT_EQ(b.GetValue_Fixed(1, 0), 204);
  EXPECT_EQ(b.GetValue_Fixed(0, 1), 51);
  EXPECT_EQ(b.GetValue(1, 1), 51);

  // Hardness 100: no jitter, a linear ramp from the centre to the rim.
  b.SetHardness(100);
  b.SetRadius(10);
  EXPECT_EQ(b.GetValue(10, 10), 0);
  // Five pixels from the centre at radius 10 is half way up the ramp: 127.5, rounded to 128.
  EXPECT_EQ(b.GetValue(10, 15), 128);
  EXPECT_EQ(b.GetValue(10, 0), 255);
  EXPECT_EQ(b.GetValue(0, 0), 255);
  b.SetOpacity(50);
  EXPECT_EQ(b.GetValue(10, 10), 128);  // round(255 x 0.5)
  EXPECT_EQ(b.Transp(), 50);

  // The softest brush still lays down paint near its centre.
  b.SetOpacity(100);
  b.SetHardness(0);
  // Searches the middle 10 x 10 pixels for the lowest value, the one with most paint, since a soft
  // mask is jittered and no single pixel can be relied on.
  int32_t darkest = 255;
  for (int32_t i = 5; i < 15; ++i)
    for (int32_t j = 5; j < 15; ++j) darkest = std::min<int32_t>(darkest, b.GetValue(i, j));
  EXPECT_LT(darkest, 250);

  // Turning by 0 reproduces the mask inside its rim; rotations start from the unturned mask.
  b.SetHardness(100);
  b.RotateBrush(1.0);
  b.RotateBrush(0.0);
  for (int32_t i = 0; i < 20; ++i)
    for (int32_t j = 0; j < 20; ++j) {
      const bool rim = i == 0 || j == 0 || i == 19 || j == 19;
      ASSERT_EQ(b.GetValue(i, j), rim ? 255 : b.GetValue_Fixed(i, j)) << i << "," << j;
    }
  auto pic = b.CreateBMP();
  EXPECT_EQ(pic->Width(), 20);
  EXPECT_EQ(pic->PixelColor(15, 10), RGB(128, 128, 128));  // row 10, column 15
}

TEST_F(BrushTest, PictureBrushesFromTheBrushesFolder) {
  WriteBrushPicture("a.bmp", 8, 8);
  WriteBrushPicture("b.bmp", 8, 8);
  std::ofstream(Folder_Brushes + "c.bmp") << "not a picture";
  std::ofstream(Folder_Brushes + "notes.txt") << "ignored";
  TZarvoBrush b;
  // The unreadable c.bmp is counted as well: the list goes by file name, and a picture that cannot
  // be read only fails once it is chosen. The text file is left out.
  ASSERT_EQ(b.BrushList.Count(), 3);
  // Radius 4 gives a mask of 8 x 8, the size of the pictures, so columns 0 to 3 are black and 4 to
  // 7 white.
  b.SetRadius(4);
  int listFilled = 0, pictureChanged = 0;
  b.OnBrushListFilled = [&](TObject* s) { listFilled += s == nullptr; };
  b.OnBrushPictureChanged = [&](TObject*) { ++pictureChanged; };
  b.SetIdx(1);
  EXPECT_EQ(pictureChanged, 1);
  EXPECT_EQ(b.GetValue(3, 0), 0);    // black paints fully
  EXPECT_EQ(b.GetValue(3, 7), 255);  // white paints nothing
  b.SetOpacity(50);
  EXPECT_EQ(b.GetValue(3, 0), 128);
  const uint8_t before = b.GetValue(3, 0);
  b.SetHardness(10);  // a picture brush: derived values only
  EXPECT_EQ(b.GetValue(3, 0), before);

  EXPECT_THROW(b.SetIdx(2), EInvalidGraphic);  // the unreadable one: the mask stays
  EXPECT_EQ(b.GetValue(3, 0), before);

  std::filesystem::remove(Folder_Brushes + "b.bmp");
  std::filesystem::remove(Folder_Brushes + "c.bmp");
  // Only a.bmp is left. Refilling drops the choice and returns to -1, the index of a new brush,
  // even though a picture is still there to choose.
  b.FillBrushList(Folder_Brushes, true);
  EXPECT_EQ(listFilled, 1);
  EXPECT_EQ(b.Idx(), -1);
}

}  // namespace
