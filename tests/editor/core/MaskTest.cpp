#include <filesystem>
#include <utility>
#include <vector>

#include "EditorTestEnv.h"
#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_Mask.h"
#include "Zarvo_Editor_Settings.h"

namespace {

class MaskTest : public EditorTestEnv {
protected:
  void SetUp() override {
    EditorTestEnv::SetUp();
    saved_ = TempFolder;
    TempFolder = root_ + "tmp/";
  }
  void TearDown() override {
    TempFolder = saved_;
    EditorTestEnv::TearDown();
  }
  // A white (unselected) mask picture with the rectangle x1..x2, y1..y2 (corners included) black.
  static void Selection(TBitmap& b, int32_t w, int32_t h, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Bitmap_MakeGray8(b, w, h);
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x) static_cast<uint8_t*>(b.ScanLine(y))[x] = 0;
  }
  std::string saved_;
};

TEST_F(MaskTest, BoundsOfTheSelectionAndTheMaskFile) {
  TZarvoMask m;
  EXPECT_EQ(m.BoundRect(), (TRect{0, 0, -1, -1}));
  m.Define(40, 30, true, true, true);
  int32_t changes = 0;
  m.OnMaskChanged = [&](TObject* s) {
    EXPECT_EQ(s, nullptr);
    ++changes;
  };
  TBitmap none;
  Bitmap_MakeGray8(none, 40, 30);
  m.SetMaskBMP(&none, false, true);
  EXPECT_GT(m.BoundRect().Left, m.BoundRect().Right);
  EXPECT_TRUE(m.MaskObj_FileExists());  // written because it was missing
  TBitmap one;
  Selection(one, 40, 30, 10, 20, 10, 20);
  m.SetMaskBMP(&one, false, true);
  EXPECT_EQ(m.BoundRect(), (TRect{10, 20, 10, 20}));
  EXPECT_TRUE(m.Data(10, 20));
  EXPECT_EQ(changes, 2);
  m.MoveTo(0, 0);
  EXPECT_EQ(m.BoundRect(), (TRect{0, 0, 0, 0}));
  EXPECT_FALSE(m.Data(10, 20));
  m.SetMaskBMP(nullptr, true, true);  // ignored
  EXPECT_TRUE(m.Data(0, 0));

  // A larger size keeps the selection at the top-left; Clear empties it.
  m.Define(50, 50, false, false, true);
  EXPECT_TRUE(m.Data(0, 0));
  m.Clear();
  EXPECT_FALSE(m.Data(0, 0));
  EXPECT_EQ(m.BoundRect(), (TRect{0, 0, -1, -1}));

  // A one-pixel mask with nothing selected still reads as empty.
  TZarvoMask tiny;
  tiny.Define(1, 1, true, true, false);
  TBitmap w;
  Bitmap_MakeGray8(w, 1, 1);
  tiny.SetMaskBMP(&w, false, true);
  EXPECT_GT(tiny.BoundRect().Left, tiny.BoundRect().Right);
}

// A new picture's mask is a white (unselected) 8-bit picture of its size with no cell selected,
// whenever it is first looked at, also after an earlier selection of another size.
TEST_F(MaskTest, ANewSizeGivesAnUnselectedWhitePicture) {
  TZarvoMask m;
  m.Define(40, 30, true, true, false);
  TBitmap sel;
  Selection(sel, 40, 30, 5, 5, 20, 20);
  m.SetMaskBMP(&sel, false, true);
  ASSERT_TRUE(m.Data(6, 6));
  for (auto [w, h] : {std::pair{50, 20}, {40, 30}, {7, 3}}) {
    m.Define(w, h, true, true, false);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) ASSERT_FALSE(m.Data(x, y)) << x << "," << y;
    const TBitmap* pic = m.BMP();
    ASSERT_EQ(pic->Width(), w);
    ASSERT_EQ(pic->Height(), h);
    EXPECT_EQ(pic->PixelFormat(), pf8bit);
    for (int32_t y = 0; y < h; ++y) {
      const auto* r = static_cast<const uint8_t*>(pic->ScanLine(y));
      EXPECT_EQ(std::vector<uint8_t>(r, r + w), std::vector<uint8_t>(static_cast<size_t>(w), 255)) << y;
    }
  }
  // The picture replaced before it was looked at is the one kept.
  m.Define(40, 30, true, true, false);
  m.SetMaskBMP(&sel, false, true);
  EXPECT_EQ(m.BMP()->PixelColor(6, 6), RGB(0, 0, 0));
  EXPECT_EQ(m.BoundRect(), (TRect{5, 5, 20, 20}));
}

TEST_F(MaskTest, ResamplingRotatingAndInvertingTheSelectedPart) {
  TZarvoMask m;
  m.Define(60, 60, true, true, true);
  TBitmap sel;
  Selection(sel, 60, 60, 20, 20, 29, 29);
  m.SetMaskBMP(&sel, true, true);
  m.Resample_ByPercent(200, 200, -1);
  EXPECT_EQ(m.BoundRect(), (TRect{15, 15, 34, 34}));

  m.SetMaskBMP(&sel, true, true);
  Selection(sel, 60, 60, 20, 25, 39, 29);  // 20 x 5
  m.SetMaskBMP(&sel, true, true);
  m.Rotate(90);
  EXPECT_EQ(m.BoundRect(), (TRect{27, 18, 31, 37}));  // 5 x 20, centred where it was

  m.Negative();
  EXPECT_FALSE(m.Data(30, 20));
  EXPECT_TRUE(m.Data(0, 0));
  EXPECT_EQ(m.BoundRect(), (TRect{0, 0, 59, 59}));
}

TEST_F(MaskTest, ReadingAMaskFromAFile) {
  TBitmap pic;
  pic.SetPixelFormat(pf24bit);
  pic.SetSize(10, 10);
  pic.Canvas()->Brush()->SetColor(clBlack);
  pic.Canvas()->FillRect(Rect(0, 0, 10, 10));
  const std::string f = root_ + "sel.bmp";
  pic.SaveToFile(f);

  TZarvoMask m;
  m.Define(30, 20, true, true, false);
  m.ReadFromFile(f, false, false);  // smaller: centred on an unselected ground, size kept
  EXPECT_EQ(m.Width(), 30);
  EXPECT_EQ(m.BoundRect(), (TRect{10, 5, 19, 14}));
  m.ReadFromFile(f, true, true);  // redefined to the picture's size
  EXPECT_EQ(m.Width(), 10);
  EXPECT_EQ(m.BoundRect(), (TRect{0, 0, 9, 9}));
  EXPECT_EQ(m.BMP()->PixelFormat(), pf8bit);
  WriteAll(f, "not a picture");
  EXPECT_THROW(m.ReadFromFile(f, false, true), EInvalidGraphic);
}

}  // namespace
