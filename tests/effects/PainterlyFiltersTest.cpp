// The editor's painterly and drawing filters.
#include <gtest/gtest.h>

#include <functional>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/bitmapeditor/BEMask.h"

using namespace befix;

// Runs the bitmap editor's painterly filters on small synthetic bitmaps and compares pixels with a
// copy or with worked values. Each test makes its own editor and bitmaps, so the tests can run in
// any order. The filters work in place, so a copy must be taken before the call wherever the old
// pixels are compared later.
TEST(PainterlyFilters, ZonesSimplification) {
  Tbitmapeditor ed;
  struct Case {
    int32_t Zones;
    uint8_t In, Out;
  };
  // The expected levels fit zones 255 / 8 = 31 wide, each replaced by its middle: 140 lies in the
  // zone from 124, giving 124 + 15 = 139. Level 31 still counts as the first zone, and 250, past 8
  // * 31 = 248, falls into the last: 217 + 15 = 232.
  const Case cases[] = {{1, 0, 127}, {1, 200, 127}, {8, 31, 15}, {8, 250, 232}, {8, 140, 139}, {8, 0, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Zones) + " zones, level " + std::to_string(c.In));
    TBitmap b;
    Solid(b, pf24bit, 6, 4, {c.In});
    ed._ZonesSimplification(&b, Whole(b), c.Zones);
    for (int32_t ch = 0; ch < 3; ++ch) EXPECT_EQ(Px(b, 2, 2)[ch], c.Out);
  }
  TBitmap b;
  Pattern(b, pf24bit, 6, 4);
  const auto before = Bytes(b);
  // Zero zones must leave every byte as it was.
  ed._ZonesSimplification(&b, Whole(b), 0);
  EXPECT_EQ(Bytes(b), before);
}

TEST(PainterlyFilters, CartoonKeepsFlatPicturesAndOutlinesEdges) {
  Tbitmapeditor ed;
  TBitmap flat;
  Solid(flat, pf24bit, 24, 16, {60, 120, 200});
  TBitmap b;
  b.Assign(flat);
  ed._CartoonizeFilter(&b, Whole(b), 1, 3);
  EXPECT_EQ(Bytes(b), Bytes(flat));
  // The first call left the picture flat, so this adds a single vertical edge between columns 11
  // and 12.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 12; x < 24; ++x) std::fill_n(Px(b, x, y), 3, uint8_t{250});
  ed._CartoonizeFilter(&b, Whole(b), 1, 3);
  int32_t dark = 0;
  // The green levels beside the edge are 120 and 250, so a value below 60 can't come from blending
  // them; it must be outline.
  for (int32_t x = 9; x < 15; ++x) dark += Px(b, x, 8)[1] < 60;
  EXPECT_GE(dark, 1);
  EXPECT_EQ(Px(b, 2, 8)[1], 120);
  EXPECT_EQ(Px(b, 22, 8)[1], 250);
}

TEST(PainterlyFilters, ScribbleRunsThroughTheBridgeOnTheRectangle) {
  Tbitmapeditor ed;
  TBitmap b;
  Pattern(b, pf32bit, 20, 16);
  TBitmap before;
  before.Assign(b);
  ed._ScribbleFilter(&b, Rect(5, 4, 14, 11), 40, 0, 1);
  EXPECT_NE(Bytes(b), Bytes(before));
  EXPECT_EQ(Px(b, 2, 2)[0], Px(before, 2, 2)[0]);
  // The rectangle includes its right and bottom edges, hence <=. Alpha must survive even where the
  // colours change.
  for (int32_t y = 4; y <= 11; ++y)
    for (int32_t x = 5; x <= 14; ++x) ASSERT_EQ(Px(b, x, y)[3], Px(before, x, y)[3]);
}

TEST(PainterlyFilters, PencilSketchIsGrayWithoutColour) {
  Tbitmapeditor ed;
  TBitmap b;
  Pattern(b, pf24bit, 20, 16);
  ed._PencilSketchFilter(&b, Whole(b), 1, 0, 0, 0, cm_none, et_gblurdiff);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      ASSERT_EQ(Px(b, x, y)[0], Px(b, x, y)[1]);
      ASSERT_EQ(Px(b, x, y)[1], Px(b, x, y)[2]);
    }
}

// The recipes built on edge masks, the oil paint and the unsharp mask paint their rectangle only.
TEST(PainterlyFilters, RecipesPaintOnlyTheirRectangle) {
  Tbitmapeditor ed;
  const TRect r = Rect(4, 3, 27, 21);
  const std::pair<const char*, std::function<void(TBitmap&)>> runs[] = {
      {"water colour", [&](TBitmap& b) { ed._WaterColor(&b, r, 3, 2, blmmultiply, 128); }},
      {"oil paint 1", [&](TBitmap& b) { ed._OilPAint1(&b, r, 5, 12, 4); }},
      {"oil paint 2", [&](TBitmap& b) { ed._OilPAint2(&b, r, 5, 12, 0); }},
      {"oil paint pro", [&](TBitmap& b) { ed._OilPAint_Pro(&b, r, 4, 10, 2); }},
      {"crayon", [&](TBitmap& b) { ed._CrayonFilter(&b, r, 3.5, 10, 0, 0, 0); }},
  };
  for (const auto& [label, run] : runs) {
    SCOPED_TRACE(label);
    TBitmap b, o;
    Pattern(b, pf24bit, 32, 26);
    o.Assign(b);
    ASSERT_NO_THROW(run(b));
    // Without this, a recipe that painted nothing would pass the check of the outside.
    EXPECT_NE(Bytes(b), Bytes(o));
    for (int32_t y = 0; y < 26; ++y)
      for (int32_t x = 0; x < 32; ++x)
        if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) {
          for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(Px(b, x, y)[c], Px(o, x, y)[c]) << x << "," << y;
        }
  }
}
