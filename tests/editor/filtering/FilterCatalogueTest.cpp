#include <gtest/gtest.h>

#include <array>
#include <set>

#include "editor/filtering/FilterCatalogue.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "effects/pixlib.h"

namespace {

void Pattern(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      p[0] = uint8_t(x * 13 + y * 3);
      p[1] = uint8_t(x * 5 + y * 17);
      p[2] = uint8_t((x * y * 7) ^ 0x5A);
    }
  }
}

std::vector<uint8_t> Bytes(const TBitmap& b) {
  return std::vector<uint8_t>(b.Bits(), b.Bits() + static_cast<size_t>(b.RowBytes()) * b.Height());
}

}  // namespace

TEST(FilterCatalogue, TreeHasNineCategoriesInOrder) {
  const auto& tree = FilterCatalogue_Tree();
  ASSERT_EQ(tree.size(), 9u);
  const char* names[] = {"Artistic", "Channels", "Color", "Effects", "Gradient", "Edges", "Layout", "Detail / Noise",
                         "Style"};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(tree[i].Caption, names[i]);
  EXPECT_EQ(tree[0].Ids.front(), 2003);
  EXPECT_EQ(tree[8].Ids.back(), 11014);
  EXPECT_EQ(FilterCatalogue_Find(11002)->Caption, " Add Noise");
  // Every tree id has a row; three rows have no tree entry.
  std::set<int32_t> inTree;
  for (const auto& c : tree)
    for (int32_t id : c.Ids) {
      ASSERT_NE(FilterCatalogue_Find(id), nullptr) << id;
      inTree.insert(id);
    }
  std::set<int32_t> offTree;
  for (const auto& r : FilterCatalogue_Rows())
    if (!inTree.count(r.Id)) offTree.insert(r.Id);
  EXPECT_EQ(offTree, (std::set<int32_t>{4014, 6004, 10001}));
}

// Every row: panels set up, and either its operation runs on a small picture at the row's start
// positions or it refuses with "Not available yet" and what it needs.
TEST(FilterCatalogue, WalkAllIds) {
  Tmypix pix;
  Tbitmapeditor be;
  TZarvoGradient grad;
  TFilterSliders sl;
  TFilterPictureSizes sz{40, 30, 40, 30};
  TBitmap texture;
  Pattern(texture, 8, 6);
  for (const auto& row : FilterCatalogue_Rows()) {
    FilterCatalogue_SetupSliders(row.Id, sl, sz);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(sl[i].Visible, !row.Sliders[i].Caption.empty()) << row.Id;
      EXPECT_GE(sl[i].Position, sl[i].Min) << row.Id;
    }
    TFilterParams p;
    for (size_t i = 0; i < 5; ++i) p.S[i] = sl[i].Position;
    p.Kernel = ConvolutionPresets()[0].Kernel;
    p.Target = TRect{0, 0, 40, 30};
    TBitmap b;
    Pattern(b, 40, 30);
    if (row.Available()) {
      EXPECT_NO_THROW(FilterCatalogue_Apply(row.Id, p, b, TRect{3, 2, 30, 25}, 1.0, {&pix, &be, &grad, &texture}))
          << row.Id;
    } else {
      EXPECT_THROW(FilterCatalogue_Apply(row.Id, p, b, TRect{3, 2, 30, 25}, 1.0, {&pix, &be, nullptr}),
                   EFilterNotAvailable)
          << row.Id;
      EXPECT_EQ(FilterCatalogue_Tooltip(row.Id).rfind("Not available yet: needs ", 0), 0u) << row.Id;
    }
  }
  // An id outside the catalogue processes nothing.
  TBitmap b, c;
  Pattern(b, 10, 10);
  c.Assign(b);
  FilterCatalogue_Apply(1000, {}, b, TRect{0, 0, 10, 10}, 1.0, {&pix, &be, nullptr});
  EXPECT_EQ(Bytes(b), Bytes(c));
}

// The rows wired to the effects library and the bitmap editor: each changes the picture inside
// its rectangle and nothing outside (the mirror works on the whole picture, as its row says).
TEST(FilterCatalogue, WiredRowsChangeTheirRectangleOnly) {
  Tmypix pix;
  Tbitmapeditor be;
  TZarvoGradient grad;
  TBitmap texture;
  Pattern(texture, 8, 6);
  struct Case {
    int32_t Id;
    std::array<int32_t, 5> S;
  };
  const Case cases[] = {
      {2006, {4, 20, 8, 0, 0}},   {2007, {4, 20, 8, 0, 0}},  {2008, {4, 0, 0, 0, 0}},     {2009, {4, 0, 0, 0, 0}},
      {2011, {60, 10, 20, 50, 0}}, {2014, {2, 5, 0, 0, 0}}, {2018, {2, 30, 60, 50, 0}},  {2019, {2, 50, 50, 20, 80}},
      {3016, {40, 200, 0, 0, 0}}, {3017, {40, 200, 0, 0, 0}}, {3018, {40, 200, 0, 0, 0}}, {5002, {80, 0, 0, 0, 0}},
      {6001, {3, 2, 60, 0, 0}},   {6003, {2, 1, 0, 0, 0}},   {6004, {80, 0, 0, 0, 0}},    {7004, {20, 30, 0, 0, 0}},
      {10001, {30, 60, 0, 0, 0}}, {10002, {10, -10, 0, 0, 0}}, {10005, {80, 0, 0, 0, 0}}, {10010, {5, 40, 50, 0, 0}},
      {11001, {60, 3, 50, 20, 50}}, {11002, {60, 0, 0, 0, 0}}, {12001, {70, 0, 0, 0, 0}}, {12002, {70, 10, 10, 0, 0}},
      {13005, {40, 4, 0, 0, 0}},  {13006, {40, 4, 10, 0, 0}}, {13007, {60, 0, 0, 0, 0}},  {13008, {60, 0, 0, 0, 0}},
      {13009, {4, 0, 0, 0, 0}},   {13010, {3, 2, 0, 0, 0}},
  };
  const TRect rx{5, 4, 33, 24};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Id);
    TFilterParams p;
    p.S = c.S;
    TBitmap b, before;
    Pattern(b, 40, 30);
    before.Assign(b);
    FilterCatalogue_Apply(c.Id, p, b, rx, 1.0, {&pix, &be, &grad, &texture});
    bool changedInside = false;
    for (int32_t y = 0; y < 30; ++y) {
      const auto* q = static_cast<const uint8_t*>(b.ScanLine(y));
      const auto* o = static_cast<const uint8_t*>(before.ScanLine(y));
      for (int32_t x = 0; x < 40; ++x)
        for (int32_t ch = 0; ch < 3; ++ch) {
          const bool inside = x >= rx.Left && x < rx.Right && y >= rx.Top && y < rx.Bottom;
          if (inside)
            changedInside = changedInside || q[x * 3 + ch] != o[x * 3 + ch];
          else
            ASSERT_EQ(q[x * 3 + ch], o[x * 3 + ch]) << x << "," << y;
        }
    }
    EXPECT_TRUE(changedInside);
  }
  // Mirror type 1 shows the left half mirrored on the right, on the whole picture.
  TFilterParams p;
  p.S[0] = 1;
  TBitmap b;
  Pattern(b, 40, 30);
  TBitmap before;
  before.Assign(b);
  FilterCatalogue_Apply(13001, p, b, rx, 1.0, {&pix, &be, &grad, &texture});
  EXPECT_EQ(b.PixelColor(39, 7), before.PixelColor(0, 7));
  EXPECT_EQ(b.PixelColor(3, 7), before.PixelColor(3, 7));
  // The textured rows without a texture in the palette say what to do.
  EXPECT_THROW(FilterCatalogue_Apply(12001, p, b, rx, 1.0, {&pix, &be, &grad}), EFilterNotAvailable);
}

TEST(FilterCatalogue, SwitchingFiltersSetsRangesAndPositions) {
  TFilterSliders sl;
  TFilterPictureSizes sz{200, 100, 200, 100};
  FilterCatalogue_SetupSliders(3016, sl, sz);
  sl[0].Position = 40;
  sl[1].Position = 90;
  FilterCatalogue_SetupSliders(3017, sl, sz);  // same ranges: kept
  EXPECT_EQ(sl[0].Position, 40);
  EXPECT_EQ(sl[1].Position, 90);
  sl[0].Position = 120;
  FilterCatalogue_SyncThresholdSliders(3017, sl);  // Max >= Min
  EXPECT_EQ(sl[1].Position, 120);

  FilterCatalogue_SetupSliders(2001, sl, sz);
  EXPECT_EQ(sl[0].Min, 1);
  EXPECT_EQ(sl[0].Position, 1);
  sl[0].Position = 7;
  FilterCatalogue_SetupSliders(10006, sl, sz);  // 1..30 -> 0..100: reset to 0
  EXPECT_EQ(sl[0].Position, 0);
  EXPECT_EQ(sl[0].Max, 100);

  for (int32_t from : {2001, 4015, 3016}) {
    FilterCatalogue_SetupSliders(from, sl, sz);
    sl[0].Position = sl[0].Max;
    sl[1].Position = sl[1].Max;
    FilterCatalogue_SetupSliders(4001, sl, sz);
    EXPECT_EQ(sl[0].Position, 0) << from;
    EXPECT_EQ(sl[1].Position, 50) << from;
    EXPECT_EQ(sl[2].Position, 0) << from;
  }
  // Picture-dependent ranges.
  FilterCatalogue_SetupSliders(7001, sl, sz);
  EXPECT_EQ(sl[0].Max, 37);  // round(sqrt(200^2 + 100^2) / 6)
  FilterCatalogue_SetupSliders(13002, sl, sz);
  EXPECT_EQ(sl[1].Max, 200);
  EXPECT_EQ(sl[2].Max, 100);
}

TEST(FilterCatalogue, ConvolutionPresetsAndWaterColorMode) {
  ASSERT_EQ(ConvolutionPresets().size(), 14u);
  auto items = ConvolutionPresets_ListItems();
  ASSERT_EQ(items.size(), 15u);
  EXPECT_EQ(items[14], "Custom");
  std::array<int32_t, 25> k{};
  int32_t dv = 0;
  LoadConvolutionPreset(-3, k, dv);  // counts as 0
  EXPECT_EQ(dv, 4);
  EXPECT_EQ(k[12], 16);
  EXPECT_EQ(k[6], -1);
  EXPECT_EQ(k[0], 0);
  LoadConvolutionPreset(13, k, dv);
  EXPECT_EQ(dv, 1);
  EXPECT_EQ((std::vector<int32_t>(k.begin(), k.end())),
            (std::vector<int32_t>{0, -1, -2, -3, -4, 0, -1, 3, 2, 1, -1, 10, 2, 1, 0, 0, -1, 3, 2, 1, 0, -1, -2, -3, -4}));
  LoadConvolutionPreset(14, k, dv);  // above 13: nothing changes
  EXPECT_EQ(k[11], 10);
  LoadConvolutionPreset(3, k, dv);
  EXPECT_EQ(dv, 8);
  EXPECT_EQ(k[12], 0);
  EXPECT_EQ(k[7], 1);
  EXPECT_EQ(ConvolutionIdentity()[12], 1);
  EXPECT_EQ(FilterCatalogue_WaterColorMode(-1), 8);
  EXPECT_EQ(FilterCatalogue_WaterColorMode(3), 12);
}

// A fitted "Erode" with S1 = 1 keeps a window of 1: same as at full size.
TEST(FilterCatalogue, SizeParametersScaleWithZoomButNeverToZero) {
  Tmypix pix;
  Tbitmapeditor be;
  TFilterParams p;
  p.S[0] = 1;
  TBitmap a, b;
  Pattern(a, 20, 20);
  b.Assign(a);
  FilterCatalogue_Apply(2001, p, a, TRect{0, 0, 20, 20}, 1.0, {&pix, &be, nullptr});
  FilterCatalogue_Apply(2001, p, b, TRect{0, 0, 20, 20}, 0.1, {&pix, &be, nullptr});
  EXPECT_EQ(Bytes(a), Bytes(b));
  // A larger window at zoom 1 differs from the scaled-down one.
  p.S[0] = 10;
  TBitmap c, d;
  Pattern(c, 20, 20);
  d.Assign(c);
  FilterCatalogue_Apply(2001, p, c, TRect{0, 0, 20, 20}, 1.0, {&pix, &be, nullptr});
  FilterCatalogue_Apply(2001, p, d, TRect{0, 0, 20, 20}, 0.1, {&pix, &be, nullptr});
  EXPECT_NE(Bytes(c), Bytes(d));
}
