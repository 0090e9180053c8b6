/*
 * Checks colour-range and magic-wand selection, and the merging of a processed picture through a
 * mask. Both selections take a bitmap, a seed point and a rectangle whose far edges are included.
 * They leave their result in the shared BEMask, where 255 is selected, and the wand also leaves
 * its extent in MagicWand_BoundBox, so each check reads these before the next call replaces them.
 * The merges use a bitmap mask of the opposite sense, where 0 is selected.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "EditorOpsEnv.h"
#include "Zarvo_Editor_ColorSelect.h"
#include "Zarvo_Editor_OpenSave.h"

namespace {

std::unique_ptr<TBitmap> Picture(int32_t w, int32_t h, TColor c) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  EditorOpsEnv::Fill(*b, c);
  return b;
}

// Counts fully selected cells over the whole mask, not just the rectangle of the last call, so
// marks that spill outside it or survive from an earlier call change the count.
size_t Marked() {
  size_t n = 0;
  for (const auto& row : BEMask.Values()) n += static_cast<size_t>(std::count(row.begin(), row.end(), 255));
  return n;
}

}  // namespace

TEST(ColorSelect, ToleranceIsOneAndAHalfTimesTheSlider) {
  WorkArea = TRect{0, 0, 3, 1};
  auto b_p = Picture(3, 1, 0x00646464);
  TBitmap& b = *b_p;
  EditorOpsEnv::SetPixel(b, 1, 0, 0x00646464 + 15);  // red +15
  EditorOpsEnv::SetPixel(b, 2, 0, 0x00646464 + 16);
  // Slider 10 gives a tolerance of 15: red 100 + 15 still passes, 100 + 16 does not.
  Selection_ByColorRange(b, 0, 0, 0, 0, 2, 0, TZarvo_ColorSelectParams{10, false, 0});
  EXPECT_EQ(BEMask.GetValue(0, 0), 255);
  EXPECT_EQ(BEMask.GetValue(1, 0), 255);
  EXPECT_EQ(BEMask.GetValue(2, 0), 0);
  // Fading fully: far from the seed only exact matches pass.
  auto f_p = Picture(64, 1, 0x00646464);
  TBitmap& f = *f_p;
  EditorOpsEnv::SetPixel(f, 63, 0, 0x00646464 + 1);
  WorkArea = TRect{0, 0, 64, 1};
  // With fading at 100 the same slider refuses a difference of 1 at the far end, though 15 passed
  // above without fading.
  Selection_ByColorRange(f, 0, 0, 0, 0, 63, 0, TZarvo_ColorSelectParams{10, true, 100});
  EXPECT_EQ(BEMask.GetValue(62, 0), 255);
  EXPECT_EQ(BEMask.GetValue(63, 0), 0);
  WorkArea = TRect{};
}

TEST(ColorSelect, MagicWandOnOneColourFillsLargePictures) {
  auto b_p = Picture(4000, 4000, clRed);
  TBitmap& b = *b_p;
  Selection_MagicWand(b, 1234, 2345, 0, 0, 3999, 3999, TZarvo_ColorSelectParams{0, false, 0});
  EXPECT_EQ(Marked(), size_t{4000} * 4000);
  EXPECT_EQ(MagicWand_BoundBox, (TRect{0, 0, 3999, 3999}));
}

TEST(ColorSelect, MagicWandStaysConnectedAndInsideTheRectangle) {
  auto b_p = Picture(10, 10, clWhite);
  TBitmap& b = *b_p;
  for (int32_t y = 0; y < 10; ++y) EditorOpsEnv::SetPixel(b, 5, y, clBlack);  // a wall
  EditorOpsEnv::SetPixel(b, 8, 8, clBlue);                                     // an island
  // The wall at x = 5 leaves columns 0 to 4, and the rectangle leaves rows 0 to 6: 5 * 7 = 35
  // pixels.
  Selection_MagicWand(b, 1, 1, 0, 0, 8, 6, TZarvo_ColorSelectParams{0, false, 0});
  EXPECT_EQ(Marked(), size_t{5} * 7);
  EXPECT_EQ(MagicWand_BoundBox, (TRect{0, 0, 4, 6}));
  EXPECT_EQ(BEMask.GetValue(6, 1), 0);  // beyond the wall
  Selection_MagicWand(b, 8, 8, 0, 0, 9, 9, TZarvo_ColorSelectParams{0, false, 0});
  EXPECT_EQ(Marked(), 1u);
  EXPECT_EQ(MagicWand_BoundBox, (TRect{8, 8, 8, 8}));
}

TEST(ColorSelect, MergeThroughMask) {
  auto un_p = Picture(3, 1, 0x00000000);
  TBitmap& un = *un_p;
  auto pr_p = Picture(3, 1, 0x00FFFFFF);
  TBitmap& pr = *pr_p;
  TBitmap mask;
  mask.SetPixelFormat(pf8bit);
  mask.SetSize(3, 1);
  auto* m = static_cast<uint8_t*>(mask.ScanLine(0));
  m[0] = 0;    // selected
  m[1] = 255;  // not selected
  m[2] = 128;
  Mask_MergeProcessed(1, un, pr, TRect{0, 0, 2, 0}, mask);
  const auto* p = static_cast<const uint8_t*>(pr.ScanLine(0));
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[3], 0);
  EXPECT_GT(p[6], 100);
  EXPECT_LT(p[6], 160);
  // Nothing selected: the unprocessed picture comes back.
  auto pr2_p = Picture(3, 1, 0x00FFFFFF);
  TBitmap& pr2 = *pr2_p;
  std::fill(m, m + 3, 255);
  Mask_MergeProcessed(1, un, pr2, TRect{0, 0, 2, 0}, mask);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(static_cast<const uint8_t*>(pr2.ScanLine(0))[i], 0);
  // A placed piece comes through where the mask is not selected, and only where it lies.
  auto target_p = Picture(3, 1, 0x00000000);
  TBitmap& target = *target_p;
  auto placed_p = Picture(1, 1, 0x00FFFFFF);
  TBitmap& placed = *placed_p;
  // The position is given as row, then column: 0, 2 puts the single pixel at x = 2. The mask is
  // still 255 throughout from the fill above, so pixel 1 stays black only because the piece does
  // not reach it.
  Mask_MergeProcessedAt(1, placed, target, 0, 2, TRect{0, 0, 2, 0}, mask);
  const auto* t = static_cast<const uint8_t*>(target.ScanLine(0));
  EXPECT_EQ(t[3], 0);
  EXPECT_EQ(t[6], 255);
}
