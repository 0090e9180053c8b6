/*
 * Checks how layer pictures are scaled down into icons and into preview streams. The first test
 * calls the icon maker directly on plain colours and probes single pixels on both sides of an
 * expected edge. The second goes through a project, so layer lookup, fitting and the written
 * streams are tested together.
 */
#include "EditorOpsEnv.h"
#include "Zarvo_Editor_LayerIcons.h"

namespace {

class LayerIconsTest : public EditorOpsEnv {};

TBitmap& Solid32(TBitmap& b, int32_t w, int32_t h, TColor c) {
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  EditorOpsEnv::Fill(b, c, AlphaConst);
  return b;
}

TEST_F(LayerIconsTest, IconsAreFittedWithoutEnlargingAndCentredOnTheirCanvas) {
  for (int32_t mode : {0, 1}) {
    TBitmap p;
    Solid32(p, 1000, 500, clRed);
    // The width limits the scale: 1000 x 500 becomes 120 x 60, and the 30 spare rows are split
    // evenly, so the picture fills rows 15 to 74.
    Bitmap_MakeIcon(p, 120, 90, mode, clBlue, true, true, false);
    ASSERT_EQ(p.Width(), 120);
    ASSERT_EQ(p.Height(), 90);
    EXPECT_EQ(p.PixelColor(60, 15), clRed);
    EXPECT_EQ(p.PixelColor(60, 74), clRed);
    EXPECT_NE(p.PixelColor(60, 14), clRed);
    if (mode == 1) {
      EXPECT_EQ(p.PixelColor(60, 14), clBlue);
    }
  }
  TBitmap small;
  Solid32(small, 30, 20, clRed);
  Bitmap_MakeIcon(small, 120, 90, 1, clBlue, true, true, false);
  EXPECT_EQ(small.PixelColor(45, 35), clRed);  // kept at 30 x 20, centred
  EXPECT_EQ(small.PixelColor(44, 35), clBlue);

  TBitmap sbs;  // a 100 x 100 picture in side-by-side form
  sbs.SetPixelFormat(pf24bit);
  sbs.SetSize(200, 100);
  // The 200 columns count as a picture 100 wide. It fits as 90 x 90, and in this mode the canvas
  // shrinks to it instead of staying 120 wide.
  Bitmap_MakeIcon(sbs, 120, 90, 2, 0, true, true, true);
  EXPECT_EQ(sbs.PixelFormat(), pf32bit);
  EXPECT_EQ(sbs.Width(), 90);
  EXPECT_EQ(sbs.Height(), 90);
  TBitmap three;
  Solid32(three, 100, 50, clRed);
  Bitmap_MakeIcon(three, 120, 90, 3, 0, true, true, false);
  EXPECT_EQ(three.PixelFormat(), pf24bit);
  EXPECT_EQ(three.Width(), 120);
  EXPECT_EQ(three.PixelColor(100, 10), clWhite);  // covered, shown inverted

  TBitmap untouched;
  Solid32(untouched, 10, 10, clRed);
  // A zero target width leaves the bitmap as it was.
  Bitmap_MakeIcon(untouched, 0, 90, 0, 0, true, true, false);
  EXPECT_EQ(untouched.Width(), 10);
}

TEST_F(LayerIconsTest, LayerIconsAndPreviewSources) {
  NewProject(40, 20, clGreen);
  auto pic = std::make_shared<TBitmap>();
  Solid32(*pic, 300, 150, clRed);
  const int32_t L = AddLayer("a", pic);
  TBitmap icon;
  Layer_DrawIcon(L, icon, 60, 60, clBlue, 1);
  EXPECT_EQ(icon.Width(), 60);
  EXPECT_EQ(icon.PixelColor(30, 30), clRed);
  // Number 0 is the background, 40 x 20 here, so a 20 x 20 box gives 20 x 10.
  Layer_DrawIcon(0, icon, 20, 20, 0, 1);
  EXPECT_EQ(icon.Width(), 20);
  EXPECT_EQ(icon.Height(), 10);

  TMemoryStream fc, fa, tc, ta;
  TZarvo_PreviewSources s{&fc, &fa, &tc, &ta};
  CurOutput->SetActiveLayer(L);
  Preview_PrepareActiveLayerSources(65, 105, false, s);
  EXPECT_EQ(Preview_BoxWidth, 60);
  EXPECT_EQ(s.FullWidth, 300);
  EXPECT_EQ(s.FittedWidth, 60);
  EXPECT_EQ(s.FittedHeight, 30);
  TBitmap alpha;
  // The stream stands at its end after writing and must be rewound before loading.
  fa.SetPosition(0);
  alpha.LoadFromStream(fa);
  EXPECT_EQ(alpha.PixelFormat(), pf8bit);
  EXPECT_EQ(alpha.Width(), 300);
  TMemoryStream gc;
  TZarvo_PreviewSources bg{&gc, nullptr, nullptr, nullptr};
  CurOutput->SetActiveLayer(0);
  Preview_PrepareActiveLayerSources(65, 105, true, bg);
  EXPECT_EQ(bg.FullWidth, 40);
  EXPECT_GT(gc.Size(), 0);
}

}  // namespace
