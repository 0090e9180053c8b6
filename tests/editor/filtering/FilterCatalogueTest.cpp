#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "editor/filtering/FilterCatalogue.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/bitmapeditor/BEMask.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"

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
  // No two entries of the tree share a caption: a user tells them apart by it.
  std::set<std::string> captions;
  for (const auto& c : tree)
    for (int32_t id : c.Ids) EXPECT_TRUE(captions.insert(FilterCatalogue_Find(id)->Caption).second) << id;
  EXPECT_EQ(FilterCatalogue_Find(4010)->Caption, "Colorize - 7");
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
  // Each kind is named on its slider by what it does: the named half lands mirrored on the other.
  for (int32_t kind = 0; kind < 4; ++kind) {
    const std::string name = FilterCatalogue_SliderText(13001, 0, kind);
    SCOPED_TRACE(name);
    p.S[0] = kind;
    Pattern(b, 40, 30);
    FilterCatalogue_Apply(13001, p, b, rx, 1.0, {&pix, &be, &grad, &texture});
    const bool horizontal = name.find("Left") == 0 || name.find("Right") == 0;
    const bool fromStart = name.find("Left") == 0 || name.find("Top") == 0;
    ASSERT_TRUE(name.find(" half to ") != std::string::npos);
    for (int32_t i = 0; i < 30; ++i) {
      const int32_t x = horizontal ? 0 : i % 40, y = horizontal ? i : 0;
      const int32_t fx = horizontal ? 39 : x, fy = horizontal ? y : 29;
      // The far side takes the near one's pixels when the near half is copied, and the other way.
      if (fromStart)
        EXPECT_EQ(b.PixelColor(fx, fy), before.PixelColor(x, y));
      else
        EXPECT_EQ(b.PixelColor(x, y), before.PixelColor(fx, fy));
    }
  }
  EXPECT_EQ(FilterCatalogue_SliderText(10006, 0, 7), "7");
  // The textured rows without a texture in the palette say what to do.
  EXPECT_THROW(FilterCatalogue_Apply(12001, p, b, rx, 1.0, {&pix, &be, &grad}), EFilterNotAvailable);
}

TEST(FilterCatalogue, SwitchingFiltersSetsRangesAndPositions) {
  TFilterSliders sl;
  TFilterPictureSizes sz{200, 100, 200, 100};
  FilterCatalogue_SetupSliders(3016, sl, sz);
  // A threshold band opens as wide as it goes, not empty (all black, the lower bound dead).
  EXPECT_EQ(sl[0].Position, 0);
  EXPECT_EQ(sl[1].Position, 255);
  sl[0].Position = 40;
  sl[1].Position = 90;
  FilterCatalogue_SetupSliders(3016, sl, sz, true);  // the same filter again: kept
  EXPECT_EQ(sl[0].Position, 40);
  EXPECT_EQ(sl[1].Position, 90);
  FilterCatalogue_SetupSliders(3017, sl, sz);  // another filter, the same ranges: its own start
  EXPECT_EQ(sl[0].Position, 0);
  EXPECT_EQ(sl[1].Position, 255);
  sl[0].Position = 120;
  sl[1].Position = 90;
  FilterCatalogue_SyncThresholdSliders(3017, sl);  // Max >= Min
  EXPECT_EQ(sl[1].Position, 120);
  FilterCatalogue_SetupSliders(3017, sl, sz, true);  // an empty band is not kept
  EXPECT_EQ(sl[0].Position, 120);
  EXPECT_EQ(sl[1].Position, 255);
  // Sepia Studio after Trace: Tint and Contrast at 0, not Trace's 1 pulled into their ranges.
  FilterCatalogue_SetupSliders(2010, sl, sz);
  for (TFilterSliderState& s : sl) s.Position = s.Max;
  FilterCatalogue_SetupSliders(4015, sl, sz);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(sl[i].Position, 0) << "S" << i + 1;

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
  // Dust removal opens with a window that finds dust (3), its amount at 0.
  FilterCatalogue_SetupSliders(10008, sl, sz);
  EXPECT_EQ(sl[0].Position, 3);
  EXPECT_EQ(sl[2].Position, 0);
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

// Each row, at settings off its start positions, gives on a small picture exactly what the
// operation its row names gives when called directly (written here from the catalogue's table,
// at pass zoom 1 and on the same rectangle); the program's random sequence starts alike for both.
TEST(FilterCatalogue, RowsGiveTheirOperationsResult) {
  Tmypix pix;
  Tbitmapeditor be;
  TZarvoGradient grad;
  TBitmap texture;
  Pattern(texture, 8, 6);
  const TRect Rx{5, 4, 33, 24};
  const TRect R{5, 4, 32, 23};
  const int32_t x1 = 5, y1 = 4, x2 = 33, y2 = 24;
  using TS = std::array<int32_t, 5>;
  struct Case {
    int32_t Id;
    TS S;
    std::function<void(TBitmap&)> Direct;
    std::function<void(TFilterParams&)> Extra = nullptr;
  };
  const double pi = 3.141592653589793;
  std::vector<Case> cases = {
      {2001, {3}, [&](TBitmap& b) { be._MorphFilter(&b, R, mf_Min, 3); }},
      {2002, {3}, [&](TBitmap& b) { be._MorphFilter(&b, R, mf_Max, 3); }},
      {2003, {3}, [&](TBitmap& b) { be._MorphFilter(&b, R, mf_Close, 3); }},
      {2004, {3}, [&](TBitmap& b) { be._MorphFilter(&b, R, mf_Open, 3); }},
      {2006, {4, 20, 8}, [&](TBitmap& b) { be._OilPAint1(&b, R, 4, 30, 8); }},
      {2007, {4, 20, 8}, [&](TBitmap& b) { be._OilPAint_Pro(&b, R, 4, 30, 8); }},
      {2008, {5},
       [&](TBitmap& b) {
         be._MedianFilter(&b, R, 5, 1);
         be._UnsharpMask(&b, R, 1.0, static_cast<float>(5 / 8.0 + 2), blmnormal, 0, 0, 0, 80);
       }},
      {2009, {5},
       [&](TBitmap& b) {
         be._MedianFilter(&b, R, 5, 1);
         be._MorphFilter(&b, R, mf_Close, 2);  // round(2.5) to even
         be._UnsharpMask(&b, R, 1.0, static_cast<float>(5 / 8.0 + 2), blmnormal, 0, 0, 0, 80);
       }},
      {2011, {60, 10, 20, 50},
       [&](TBitmap& b) {
         pix.BoostColors(9, 0.5, b, x1, y1, x2, y2, 45);
         be._UnsharpMask(&b, R, 10 / 10.0 + 1.5, 30.0f, blmnormal, 120, 50, -50, 60);
       }},
      {2012, {3}, [&](TBitmap& b) { be._FindEdgesFilter_Sobel(&b, R, 3, false); }},
      {2014, {2, 5}, [&](TBitmap& b) { be._FindEdgesFilter1(&b, R, 2, 5, false); }},
      {2015, {2, 5}, [&](TBitmap& b) { be._FindEdgesFilter2(&b, R, 2, 5, false); }},
      {2016, {90}, [&](TBitmap& b) { be._CutBelowMin_AboveMax_Threshold(&b, R, 90, 90, false); }},
      {2017, {2, 40, 30, 60}, [&](TBitmap& b) { be._PencilSketchFilter(&b, R, 2, 40, 30, 60, cm_none, et_sobel); }},
      {2019, {2, 50, 50, 20, 80},
       [&](TBitmap& b) {
         pix.BoostColors(0, 0.5, b, x1, y1, x2, y2, 100);
         be._CrayonFilter(&b, R, 2, 50, 50, 20, 80);
       }},
      {2021, {3}, [&](TBitmap& b) { be._Imgsrc_HalfTone(&b, R, 3, true); }},
      {3016, {40, 200}, [&](TBitmap& b) { pix.filterred(b, 40, 200, x1, y1, x2, y2); }},
      {3017, {40, 200}, [&](TBitmap& b) { pix.filtergreen(b, 40, 200, x1, y1, x2, y2); }},
      {3018, {40, 200}, [&](TBitmap& b) { pix.filterblue(b, 40, 200, x1, y1, x2, y2); }},
      {4001, {70, 30}, [&](TBitmap& b) { pix.BoostColors(2, 0.3, b, x1, y1, x2, y2, 70); },
       [](TFilterParams& p) { p.FilterBlend = 2; }},
      {4002, {60}, [&](TBitmap& b) { pix.Recolor(0, 60, b, x1, y1, x2, y2, RGB(200, 40, 90)); },
       [](TFilterParams& p) { p.Color = RGB(200, 40, 90); }},
      {4003, {60, 30}, [&](TBitmap& b) { pix.fourcolorscolorize(b, x1, y1, x2, y2, RGB(200, 40, 90), 30, 60); },
       [](TFilterParams& p) { p.Color = RGB(200, 40, 90); }},
      {4014, {}, [&](TBitmap& b) { pix.sepiaclassic(b, x1, y1, x2, y2); }},
      {4015, {70, 3, -2, 20, 40},
       [&](TBitmap& b) {
         pix.sepiastudio(1, 70, 3, -2, b, x1, y1, x2, y2);
         be._ImgSrc_AdjustBrightnessContrast2(&b, R, 0, 40 / 255.0, 0.19);
         be._ChangeHVS(&b, R, 20, 0, 0);
       },
       [](TFilterParams& p) { p.Sepia = 1; }},
      {4016, {80}, [&](TBitmap& b) { pix.blendedcolor(b, x1, y1, x2, y2, RGB(20, 140, 90), 80, 3, true, 2); },
       [](TFilterParams& p) { p.Color = RGB(20, 140, 90), p.ColorBlend = 3, p.PreserveLum = 1; }},
      {6001, {3, -2, 60}, [&](TBitmap& b) { pix.pixelshift(true, 1, 3, -2, b, x1, y1, x2, y2, 2.0); },
       [](TFilterParams& p) { p.FilterBlend = 1; }},
      {6003, {2, 1},
       [&](TBitmap& b) {
         pix.Embossgray(b, 2, 1, x1, y1, x2, y2);
         pix.easygrayscale(b, x1, y1, x2, y2);
         be._ImgSrc_BilateralFilter(&b, R, 4, 0, 50);
       }},
      {6004, {80}, [&](TBitmap& b) { pix.sharpen_blur(2, b, x1, y1, x2, y2, 80); }},
      {10001, {30, 60}, [&](TBitmap& b) { pix.advancedsharpen(b, x1, y1, x2, y2, 60, 60); }},
      {10003, {3}, [&](TBitmap& b) { be._ImgSrc_ContrastMask(&b, R, 0, 3); }},
      {10004, {3}, [&](TBitmap& b) { be._MedianFilter(&b, R, 3, 1); }},
      {10005, {80}, [&](TBitmap& b) { pix.soft(b, x1, y1, x2, y2, 80); }},
      {10006, {3}, [&](TBitmap& b) { be._GaussianBlur(&b, R, 3); }},
      {10007, {3}, [&](TBitmap& b) { be._HighPass_Filter(&b, R, 3); }},
      {10009, {3, 40}, [&](TBitmap& b) { be._ImgSrc_BilateralFilter(&b, R, 3, 1, 40); },
       [](TFilterParams& p) { p.BilateralType = 1; }},
      {10010, {5, 40, 50}, [&](TBitmap& b) { be._Selective_BilateralFilter(&b, R, 5, 0, 40, 50); }},
      {11001, {60, 3, 50, 20, 50}, [&](TBitmap& b) { be._Filter_SplitLight(&b, R, 60, 3, 50, 100, 20, 50, 255); }},
      {11002, {60}, [&](TBitmap& b) { pix.AddMonoNoise(b, x1, y1, x2, y2, 150); },
       [](TFilterParams& p) { p.NoiseType = 1; }},
      {11003, {70}, [&](TBitmap& b) { pix.coloredprint(b, x1, y1, x2, y2, 70); }},
      {11004, {}, [&](TBitmap& b) { be._FilterNegativeVariation1(&b, R, RGB(30, 90, 200), 255, blmnormal); },
       [](TFilterParams& p) { p.Color = RGB(30, 90, 200); }},
      {13002, {40, 20, 15}, [&](TBitmap& b) { be._ImgSrc_ZoomBlur(&b, R, 20, 15, 0.4); }},
      {13003, {5, 30}, [&](TBitmap& b) { be._ImgSrc_MotionBlur(&b, R, 5, 30 * pi / 180.0); }},
      {13004, {30, 20, 15}, [&](TBitmap& b) { be._ImgSrc_RadialBlur(&b, R, 20, 15, 0.15, 30 * pi / 180.0); }},
      {13005, {40, 4}, [&](TBitmap& b) { pix.Plasma(b, x1, y1, x2, y2, 4, 40); }},
      {13006, {40, 4, 10},
       [&](TBitmap& b) {
         be._GaussianBlur(&b, R, 10 / 10.0 + 0.2);
         pix.Plasma(b, x1, y1, x2, y2, 4, 40);
       }},
      {13007, {60}, [&](TBitmap& b) { pix.RippleTooth(b, 6, x1, y1, x2, y2, 1); },
       [](TFilterParams& p) { p.RippleType = 1; }},
      {13008, {60}, [&](TBitmap& b) { pix.Spray(b, x1, y1, x2, y2, 6); }},
      {13009, {4}, [&](TBitmap& b) { pix.Mosaic(b, 4, x1, y1, x2, y2); }},
      {13010, {3, 2}, [&](TBitmap& b) { pix.pixelshift(false, 2, 3, 2, b, x1, y1, x2, y2, 0); },
       [](TFilterParams& p) { p.FilterBlend = 2; }},
  };
  for (int32_t m = 1; m <= 6; ++m)
    cases.push_back({3000 + m, {}, [&pix, m](TBitmap& b) { pix.invertchannels(m, b, 5, 4, 33, 24); }});
  for (int32_t m = 0; m <= 8; ++m)
    cases.push_back({3007 + m, {}, [&be, m, R](TBitmap& b) { be._Channels_Copy(&b, R, static_cast<TBEChannel_CopyMode>(m)); }});
  const int32_t recolor[7] = {1, 2, 3, 4, 6, 7, 5};
  for (int32_t i = 0; i < 7; ++i)
    cases.push_back({4004 + i, {55},
                     [&pix, t = recolor[i]](TBitmap& b) { pix.Recolor(t, 55, b, 5, 4, 33, 24, RGB(90, 160, 30)); },
                     [](TFilterParams& p) { p.Color = RGB(90, 160, 30); }});
  for (int32_t g = 0; g < 10; ++g)
    cases.push_back({11005 + g, {60, 3, 20, -30},
                     [&be, g, R](TBitmap& b) { be._Filter_Radiance_Glow(&b, R, 60, 3, 20, -30, static_cast<TBE_GlowType>(g)); }});
  std::set<int32_t> checked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Id);
    const TFilterCatalogueRow* row = FilterCatalogue_Find(c.Id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->Available());
    TFilterParams p;
    p.S = c.S;
    if (c.Extra) c.Extra(p);
    TBitmap viaRow, direct, before;
    Pattern(viaRow, 40, 30);
    before.Assign(viaRow);
    direct.Assign(viaRow);
    SetRandSeed(4242);
    FilterCatalogue_Apply(c.Id, p, viaRow, Rx, 1.0, {&pix, &be, &grad, &texture});
    SetRandSeed(4242);
    c.Direct(direct);
    EXPECT_NE(Bytes(viaRow), Bytes(before));
    EXPECT_EQ(Bytes(viaRow), Bytes(direct));
    checked.insert(c.Id);
  }
  // The rows that need what the running program supplies (the textures palette's texture, the
  // current gradient, the work area, the kernel grid) are checked the same way below.
  std::set<int32_t> unchecked;
  for (const auto& r : FilterCatalogue_Rows())
    if (r.Available() && !checked.count(r.Id)) unchecked.insert(r.Id);
  EXPECT_EQ(unchecked, (std::set<int32_t>{2005, 2010, 2013, 2018, 4011, 4012, 4013, 5001, 5002, 6002, 7001, 7002, 7003,
                                          7004, 10002, 10008, 12001, 12002, 13001}));
}

// The rows that read the editor's state: the texture comes from a picture file in a textures
// folder through the textures palette (inverted there), the gradient is the editor's current one
// with colours and a blend type of its own, the tiles' spacing follows the work area, the
// convolution its kernel grid. Each gives what its operation gives when called directly.
TEST(FilterCatalogue, RowsReadingTheEditorGiveTheirOperationsResult) {
  Tmypix pix;
  Tbitmapeditor be;
  const TRect Rx{5, 4, 33, 24};
  const TRect R{5, 4, 32, 23};
  const int32_t x1 = 5, y1 = 4, x2 = 33, y2 = 24;

  // A textures folder with one category and one picture, as the palette browses it.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zl_filtercat_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "stone");
  TBitmap file;
  Pattern(file, 9, 7);
  for (int32_t y = 0; y < 7; ++y)  // a texture unlike the picture pattern
    for (int32_t x = 0; x < 9; ++x) static_cast<uint8_t*>(file.ScanLine(y))[3 * x + 1] = uint8_t(x * 29 + y * 31);
  file.SaveToFile((dir / "stone" / "t.bmp").string());
  // The editor's state is put back however the test ends.
  struct Restore {
    std::string Folder = LastFolder_Texture;
    TZarvoGradient* Gradient = CurrentGradient;
    TRect Work = WorkArea;
    std::filesystem::path Dir;
    ~Restore() {
      TexturesShell_Finalization();
      LastFolder_Texture = Folder;
      CurrentGradient = Gradient;
      WorkArea = Work;
      std::error_code ec;
      std::filesystem::remove_all(Dir, ec);
    }
  } restore{.Dir = dir};
  LastFolder_Texture = dir.string() + "/";
  TexturesShell_Initialization();
  ASSERT_NE(TexturesShell, nullptr);
  ASSERT_EQ(TexturesShell->Texture_BMP()->Width(), 9);
  TexturesShell->SetTexture_Inverted(true);
  TexturesShell->SetTexture_BlendMode(3);
  TBitmap inverted;  // the palette's texture written out: the file's picture inverted
  inverted.Assign(file);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 27; ++x) {
      uint8_t& v = static_cast<uint8_t*>(inverted.ScanLine(y))[x];
      v = uint8_t(255 - v);
    }
  TBitmap plain;
  plain.Assign(file);

  TZarvoGradient grad({RGB(220, 30, 40), RGB(20, 200, 60), RGB(250, 240, 10)});
  grad.WriteBlendtype(5);
  CurrentGradient = &grad;
  WorkArea = TRect{0, 0, 40, 30};

  using TS = std::array<int32_t, 5>;
  struct Case {
    int32_t Id;
    TS S;
    std::function<void(TBitmap&)> Direct;
    std::function<void(TFilterParams&)> Extra = nullptr;
  };
  const std::array<int32_t, 9> twist{200, 40, 0, -30, 255, 20, 0, 60, 180};
  const std::array<int32_t, 25> kernel{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 4, -1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  std::vector<Case> cases = {
      {2005, {3, 15}, [&](TBitmap& b) { be._ImgSrc_OilPAint(&b, R, 3, 25); }},
      {2010, {40, 2, 30, 40, 50}, [&](TBitmap& b) { be._Artistic_Trace(&b, R, 40, 2, 30 / 15.0, 40 / 200.0, 50 / 100.0); }},
      {2013, {2, 30, 40, 50}, [&](TBitmap& b) { be.FindEdges_CannyEdges(&b, R, 2, 30 / 15.0, 40 / 200.0, 50 / 100.0); }},
      {2018, {3, 4, 60, 40},
       [&](TBitmap& b) {
         pix.BoostColors(0, 0.5, b, x1, y1, x2, y2, 30);
         be._WaterColor(&b, R, 3, 5, static_cast<Tbeblendmode>(11), 173);  // round(60 / 100 * 205 + 50)
       },
       [](TFilterParams& p) { p.WaterColorBlend = 2; }},
      {4011, {}, [&](TBitmap& b) { pix.colortwist(b, x1, y1, x2, y2, twist); },
       [&](TFilterParams& p) { p.Twist = twist; }},
      {4012, {70, 20, 30},
       [&](TBitmap& b) {
         TBitmap copy;
         copy.Assign(b);
         pix.blendedcolor(copy, x1, y1, x2, y2, RGB(40, 90, 210), 100, 2, false, 1);
         pix.dissolve(copy, b, 0, 0, x1, y1, x2, y2, 70, 20, 0);
         be._ImgSrc_AdjustBrightnessContrast2(&b, R, 0, 30 / 255.0, 0.19);
       },
       [](TFilterParams& p) { p.Color = RGB(40, 90, 210), p.ColorBlend = 2; }},
      {4013, {65},
       [&](TBitmap& b) {
         pix.KodakfilterSim(RGB(180, 120, 30), b, x1, y1, x2, y2, 65);
         pix.grayscale(b, x1, y1, x2, y2, 0.3, 0.6, 0.1);
       },
       [](TFilterParams& p) { p.Color = RGB(180, 120, 30), p.BlackWhite = true; }},
      // The gradient's area is the target in the layer's pixels: (2 - 1, 3 - 1) to (38 - 1, 28 - 1).
      {5001, {}, [&](TBitmap& b) { grad.BlendToBMP(b, Rx, TRect{1, 2, 37, 27}, true, 0, 1); },
       [](TFilterParams& p) { p.Target = TRect{2, 3, 38, 28}, p.LayerX = 1, p.LayerY = 1; }},
      {5002, {70}, [&](TBitmap& b) { be._GradientReplace(&b, R, 5, 70, grad.Gradient_Array()); }},
      {6002, {3}, [&](TBitmap& b) { be._Convolution5x5(&b, R, kernel, 3); },
       [&](TFilterParams& p) { p.Kernel = kernel; }},
      // The bevel runs along the picture's edges, so it reaches into the rectangle when wider than 5.
      {7001, {8}, [&](TBitmap& b) { be._FilterButtonize(&b, R, 8, 1, RGB(250, 200, 60)); },
       [](TFilterParams& p) { p.ButtonizeLight = 1, p.Color = RGB(250, 200, 60); }},
      // The frames take the palette's texture as it is in the file (not inverted), tiled over the
      // rectangle.
      {7002, {40, 3, 2},
       [&](TBitmap& b) {
         TBitmap tiled;
         tiled.SetPixelFormat(pf24bit);
         tiled.SetSize(40, 30);
         pix.texture(tiled, x1, y1, x2, y2, plain);
         pix.cornice(b, RGB(10, 120, 230), 3, 2, &tiled, 0.6, 2, false, 0);
       },
       [](TFilterParams& p) { p.Color = RGB(10, 120, 230), p.ColorBlend = 2; }},
      {7003, {40, 3, 2},
       [&](TBitmap& b) {
         TBitmap tiled;
         tiled.SetPixelFormat(pf24bit);
         tiled.SetSize(40, 30);
         pix.texture(tiled, x1, y1, x2, y2, plain);
         pix.cornice(b, RGB(10, 120, 230), 3, 2, &tiled, 0.6, 2, true, 1);
       },
       [](TFilterParams& p) { p.Color = RGB(10, 120, 230), p.ColorBlend = 2, p.FrameLight = 1; }},
      // Spacing: round(30 / 400 * (40 + 30) / (14 / 7 + 1)) = round(1.75) = 2.
      {7004, {14, 30},
       [&](TBitmap& b) {
         TBitmap self;
         self.Assign(b);
         pix.tile(b, self, x1, y1, x2, y2, 14, 2, false, Tmultigradient{});
       }},
      {10002, {40, -20, 6},
       [&](TBitmap& b) { be._UnsharpMask(&b, R, 2.5, 3.0f, blmnormal, 6, 40, -20, 70); },
       [](TFilterParams& p) { p.USM_Radius = 2.5, p.USM_Amount = 3.0, p.USM_Equalize = 70; }},
      {10008, {2, 10, 60}, [&](TBitmap& b) { be._ImgSrc_DustScratches(&b, R, 2, 10, 0.6); }},
      // The textured rows take the palette's texture inverted and its blend mode.
      {12001, {60}, [&](TBitmap& b) { be._Texturize(&b, R, 60, 3, &inverted); }},
      {12002, {70, 100, 50},
       [&](TBitmap& b) { pix.bumpmap(b, inverted, 70, x1, y1, x2, y2, 6, 2); }},  // round(9 * 100 / 150), round(7 * 50 / 150)
  };
  for (int32_t m = 0; m < 4; ++m)
    cases.push_back({13001, {m}, [&pix, m](TBitmap& b) {
                       if (m == 0) pix.Mirrorleft(b);
                       if (m == 1) pix.MirrorRight(b);
                       if (m == 2) pix.Mirrorup(b);
                       if (m == 3) pix.MirrorDown(b);
                     }});
  std::set<int32_t> checked;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Id << " " << c.S[0]);
    TFilterParams p;
    p.S = c.S;
    if (c.Extra) c.Extra(p);
    TBitmap viaRow, direct, before;
    Pattern(viaRow, 40, 30);
    before.Assign(viaRow);
    direct.Assign(viaRow);
    SetRandSeed(4242);
    // No gradient or texture handed in: the rows take the editor's, as in the running program.
    FilterCatalogue_Apply(c.Id, p, viaRow, Rx, 1.0, {&pix, &be, nullptr, nullptr});
    SetRandSeed(4242);
    c.Direct(direct);
    EXPECT_NE(Bytes(viaRow), Bytes(before));
    EXPECT_EQ(Bytes(viaRow), Bytes(direct));
    checked.insert(c.Id);
  }
  EXPECT_EQ(checked, (std::set<int32_t>{2005, 2010, 2013, 2018, 4011, 4012, 4013, 5001, 5002, 6002, 7001, 7002, 7003,
                                        7004, 10002, 10008, 12001, 12002, 13001}));
}
