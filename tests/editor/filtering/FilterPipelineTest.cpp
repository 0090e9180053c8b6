#include <gtest/gtest.h>

#include <cstring>

#include "../core/EditorOpsEnv.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/filtering/FilterCatalogue.h"
#include "editor/filtering/FilterPipeline.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"

namespace {

void Pattern(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      p[0] = uint8_t(x * 6 + 10);
      p[1] = uint8_t(y * 8 + 5);
      p[2] = uint8_t(100 + x + y);
    }
  }
}

void FillRGB(TBitmap& b, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t bl) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      p[0] = bl;
      p[1] = g;
      p[2] = r;
    }
  }
}

const uint8_t* Px(const TBitmap& b, int32_t x, int32_t y) { return static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * x; }

const TFilterOperation kInvert = [](TBitmap& s, const TRect& r, double) {
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* p = static_cast<uint8_t*>(s.ScanLine(y)) + 3 * r.Left;
    for (int32_t x = r.Left; x < r.Right; ++x, p += 3) {
      p[0] = uint8_t(255 - p[0]);
      p[1] = uint8_t(255 - p[1]);
      p[2] = uint8_t(255 - p[2]);
    }
  }
};

const TFilterOperation kBlack = [](TBitmap& s, const TRect& r, double) {
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    std::fill_n(static_cast<uint8_t*>(s.ScanLine(y)) + 3 * r.Left, 3 * r.Width(), uint8_t(0));
};

class FilterPipelineTest : public EditorOpsEnv {
protected:
  // A 40 x 30 source fitted to 20 x 15, the whole picture as work area, a box of 100 x 100.
  void Init(const TBitmap& full, int32_t lx = 0, int32_t ly = 0, const TZarvoMask* sel = nullptr,
            TRect wa = TRect{0, 0, 40, 30}) {
    TBitmap small;
    small.Assign(full);
    Bitmap_ResampleToFit(small, full.Width() / 2, full.Height() / 2);
    small.SetPixelFormat(pf24bit);
    pl.SetBox(100, 100);
    pl.SetSources(full, small, nullptr, nullptr);
    pl.SetGeometry(lx, ly, wa, sel);
  }
  TFilterPipeline pl;
};

// Detail at every scale: fine noise over broad ramps, each sample Base plus its value modulo Span.
void DetailedPicture(TBitmap& B, int32_t W, int32_t H, int32_t Base, int32_t Span) {
  B.SetPixelFormat(pf24bit);
  B.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u);
      uint8_t* p = static_cast<uint8_t*>(B.ScanLine(y)) + 3 * x;
      p[0] = uint8_t(Base + int32_t((uint32_t(x * 3) + (h >> 3) % 60) % uint32_t(Span)));
      p[1] = uint8_t(Base + int32_t((uint32_t(y * 2) + (h >> 9) % 90) % uint32_t(Span)));
      p[2] = uint8_t(Base + int32_t((uint32_t(x + y) + (h >> 15) % 120) % uint32_t(Span)));
    }
}

}  // namespace

TEST_F(FilterPipelineTest, ProcessingRectangle) {
  TBitmap b;
  Pattern(b, 40, 30);
  Init(b);
  EXPECT_EQ(pl.CalcProcessingRect(true), (TRect{0, 0, 40, 30}));
  // Layer offset: the work area seen from the layer.
  Init(b, 10, 5);
  EXPECT_EQ(pl.CalcProcessingRect(true), (TRect{0, 0, 30, 25}));
  // Visible window at actual size: box 16 x 10 scrolled to (4, 3).
  Init(b);
  pl.SetBox(16, 10);
  EXPECT_EQ(pl.ScrollPreview(-4, -3), (TPoint{-4, -3}));
  EXPECT_EQ(pl.CalcProcessingRect(false), (TRect{4, 3, 20, 13}));
  // Never beyond the picture's edges.
  pl.ScrollPreview(-100, -100);
  EXPECT_EQ(pl.Scrollx(), 24);
  EXPECT_EQ(pl.Scrolly(), 20);
  pl.ScrollPreview(100, 100);
  EXPECT_EQ(pl.Scrollx(), 0);
  pl.ScrollPreview(-7, -2);
  // The fitted view and back restores the scroll offset.
  pl.SetZoomed(true);
  EXPECT_EQ(pl.Scrollx(), 0);
  pl.SetZoomed(false);
  EXPECT_EQ(pl.Scrollx(), 7);
  EXPECT_EQ(pl.Scrolly(), 2);
  pl.ScrollPreview(100, 100);
  // Fitted: the whole work area at the fitted scale.
  pl.SetBox(100, 100);
  pl.SetZoomed(true);
  EXPECT_DOUBLE_EQ(pl.PreviewZoom(), 0.5);
  EXPECT_EQ(pl.CalcProcessingRect(false), (TRect{0, 0, 20, 15}));
  // A selection's bounds (inclusive corners).
  SelectionMask_Initialization();
  NewProject(40, 30, RGB(1, 2, 3));
  TBitmap m;
  m.SetPixelFormat(pf8bit);
  m.SetSize(40, 30);
  for (int32_t y = 0; y < 30; ++y) std::fill_n(static_cast<uint8_t*>(m.ScanLine(y)), 40, uint8_t(255));
  for (int32_t y = 6; y <= 9; ++y) std::fill_n(static_cast<uint8_t*>(m.ScanLine(y)) + 5, 8, uint8_t(0));
  SelectionMask->SetMaskBMP(&m, false, true);
  SelectionMask->Active = true;
  Init(b, 0, 0, SelectionMask);
  EXPECT_EQ(pl.CalcProcessingRect(true), (TRect{5, 6, 13, 10}));
  // Outside the work area: empty, and "Apply" says so.
  Init(b, 0, 0, nullptr, TRect{0, 0, 40, 30});
  pl.SetGeometry(50, 50, TRect{0, 0, 40, 30}, nullptr);
  std::string msg;
  EXPECT_FALSE(pl.ApplyFilter(kInvert, msg));
  EXPECT_EQ(msg, FilterPipeline_NothingToApply);
  EXPECT_EQ(pl.AddedActions(), 0);
}

TEST_F(FilterPipelineTest, PreviewAtZoomOneEqualsApplyAndKeepsTheSource) {
  TBitmap b;
  Pattern(b, 40, 30);
  Init(b);
  TFilterParams p;
  p.S[0] = 3;
  auto op = [&](TBitmap& s, const TRect& r, double z) { FilterCatalogue_Apply(10006, p, s, r, z); };
  ASSERT_TRUE(pl.ProcessPreview(op, false, false));
  TBitmap shown;
  shown.Assign(pl.Displayed());
  EXPECT_EQ(Bytes(pl.WorkingCopy()), Bytes(b));  // the cached source stays unprocessed
  EXPECT_NE(Bytes(shown), Bytes(b));
  std::string msg;
  ASSERT_TRUE(pl.ApplyFilter(op, msg));
  EXPECT_EQ(Bytes(pl.WorkingCopy()), Bytes(shown));
  ASSERT_TRUE(pl.ApplyFilter(op, msg));
  EXPECT_EQ(pl.AddedActions(), 2);
  // The next preview starts from the applied result; "no process" shows it unchanged.
  ASSERT_TRUE(pl.ProcessPreview(op, true, false));
  EXPECT_EQ(Bytes(pl.Displayed()), Bytes(pl.WorkingCopy()));
}

TEST_F(FilterPipelineTest, ColourMaskRedWithExcludeLeavesRedUnchanged) {
  TBitmap b;
  FillRGB(b, 40, 30, 128, 128, 128);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + 3 * x;
      p[0] = 0;
      p[1] = 0;
      p[2] = 255;
    }
  Init(b);
  pl.PostSteps.ColorMask = 1;
  pl.PostSteps.Selectivity = 100;
  pl.PostSteps.ExcludeColor = true;
  std::string msg;
  ASSERT_TRUE(pl.ApplyFilter(kInvert, msg));
  // Red keeps its unfiltered value whole; grey, far from red, takes the whole effect.
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t* p = Px(pl.WorkingCopy(), x, y);
      if (x < 20)
        ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 255) << x << "," << y;
      else
        ASSERT_TRUE(p[0] == 127 && p[1] == 127 && p[2] == 127) << x << "," << y;
    }
  // Without "Exclude" only the red takes the effect, whole.
  Init(b);
  pl.PostSteps.ExcludeColor = false;
  ASSERT_TRUE(pl.ApplyFilter(kInvert, msg));
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t* p = Px(pl.WorkingCopy(), x, y);
      if (x < 20)
        ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 0) << x << "," << y;
      else
        ASSERT_TRUE(p[0] == 128 && p[1] == 128 && p[2] == 128) << x << "," << y;
    }
}

TEST_F(FilterPipelineTest, ApplyingMethodsAndChannels) {
  TBitmap b;
  FillRGB(b, 40, 30, 200, 200, 200);
  std::string msg;
  // "Average" at 50 %: the mean of filtered (0) and unfiltered (200).
  Init(b);
  pl.PostSteps.ApplyMethod = 1;
  pl.PostSteps.Percent = 50;
  ASSERT_TRUE(pl.ApplyFilter(kBlack, msg));
  EXPECT_NEAR(Px(pl.WorkingCopy(), 10, 10)[1], 100, 1);
  // "Top --> Bottom": a vertical ramp, flat along each row.
  Init(b);
  pl.PostSteps = TFilterPostSteps{};
  pl.PostSteps.ApplyMethod = 3;
  pl.PostSteps.Percent = 50;
  ASSERT_TRUE(pl.ApplyFilter(kBlack, msg));
  const TBitmap& w = pl.WorkingCopy();
  EXPECT_NEAR(Px(w, 0, 3)[1], Px(w, 39, 3)[1], 1);
  EXPECT_NE(Px(w, 5, 1)[1], Px(w, 5, 28)[1]);
  for (int32_t y = 1; y < 30; ++y) {
    const int32_t d = int32_t(Px(w, 5, y)[1]) - Px(w, 5, y - 1)[1];
    const int32_t d0 = int32_t(Px(w, 5, 29)[1]) - Px(w, 5, 0)[1];
    // Monotonic but for the gradient's own noise (up to a twentieth of the weight: 10 levels here).
    EXPECT_GE(d0 > 0 ? d : -d, -10) << y;
  }
  EXPECT_GT(std::abs(int32_t(Px(w, 5, 29)[1]) - Px(w, 5, 0)[1]), 50);
  // Channel "R": green and blue restored.
  Pattern(b, 40, 30);
  Init(b);
  pl.PostSteps = TFilterPostSteps{};
  pl.PostSteps.Channels = 1;
  ASSERT_TRUE(pl.ApplyFilter(kInvert, msg));
  EXPECT_EQ(Px(pl.WorkingCopy(), 7, 4)[2], 255 - Px(b, 7, 4)[2]);
  EXPECT_EQ(Px(pl.WorkingCopy(), 7, 4)[1], Px(b, 7, 4)[1]);
  EXPECT_EQ(Px(pl.WorkingCopy(), 7, 4)[0], Px(b, 7, 4)[0]);
}

TEST_F(FilterPipelineTest, GreySelectionEdgeBlendsByItsLevel) {
  NewProject(40, 30, RGB(1, 2, 3));
  TBitmap m;
  m.SetPixelFormat(pf8bit);
  m.SetSize(40, 30);
  for (int32_t y = 0; y < 30; ++y) std::fill_n(static_cast<uint8_t*>(m.ScanLine(y)), 40, uint8_t(255));
  for (int32_t y = 10; y < 20; ++y) std::fill_n(static_cast<uint8_t*>(m.ScanLine(y)) + 10, 10, uint8_t(0));
  static_cast<uint8_t*>(m.ScanLine(15))[19] = 128;  // feathered edge
  SelectionMask->SetMaskBMP(&m, false, true);
  SelectionMask->Active = true;
  TBitmap b;
  FillRGB(b, 40, 30, 200, 200, 200);
  Init(b, 0, 0, SelectionMask);
  std::string msg;
  ASSERT_TRUE(pl.ApplyFilter(kBlack, msg));
  EXPECT_EQ(Px(pl.WorkingCopy(), 12, 12)[0], 0);      // selected
  EXPECT_EQ(Px(pl.WorkingCopy(), 19, 15)[0], 100);    // round(128 * 200 / 255) ~ 100
  EXPECT_EQ(Px(pl.WorkingCopy(), 5, 5)[0], 200);      // outside
  SelectionMask->Active = false;
}

// The program's own path: the active layer of the current project in, "Ok" writes it back with
// its alpha kept.
TEST_F(FilterPipelineTest, CommitToLayerKeepsItsAlpha) {
  NewProject(30, 20, RGB(10, 20, 30));
  const int32_t L = AddLayer("a", Pattern32(16, 12, 3), TPoint{4, 2});
  WaitForBackgroundSaves();
  CurOutput->SetActiveLayer(L);
  TBitmap before;
  Layer_GetBitmap(false, L, before);
  TFilterPipeline p;
  ASSERT_TRUE(FilterPipeline_LoadActiveLayer(p, 50, 50));
  EXPECT_EQ(p.WorkingCopy().Width(), 16);
  std::string msg;
  ASSERT_TRUE(p.ApplyFilter(kInvert, msg));
  FilterPipeline_CommitToActiveLayer(p.WorkingCopy());
  WaitForBackgroundSaves();
  TBitmap after;
  Layer_GetBitmap(false, L, after);
  ASSERT_EQ(after.PixelFormat(), pf32bit);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint8_t* a = static_cast<const uint8_t*>(before.ScanLine(y)) + 4 * x;
      const uint8_t* c = static_cast<const uint8_t*>(after.ScanLine(y)) + 4 * x;
      ASSERT_EQ(c[3], a[3]) << x << "," << y;
      ASSERT_EQ(c[1], 255 - a[1]) << x << "," << y;
    }
}

// A picture larger than the box, shown at actual size around its middle: the part shown is that
// part of Apply's result, whatever the operation reads around a pixel. A 3 x 3 mean that reads
// only inside the rectangle it is given (reach 1), a shift by the rectangle's mean (the whole
// area), each checked in both directions; a wrong reach shows at the part's edges.
TEST_F(FilterPipelineTest, PreviewOfAPartIsThatPartOfTheResult) {
  const TFilterOperation mean3 = [](TBitmap& s, const TRect& r, double) {
    TBitmap c;
    c.Assign(s);
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x)
        for (int c3 = 0; c3 < 3; ++c3) {
          int32_t sum = 0, n = 0;
          for (int32_t yy = std::max(r.Top, y - 1); yy <= std::min(r.Bottom - 1, y + 1); ++yy)
            for (int32_t xx = std::max(r.Left, x - 1); xx <= std::min(r.Right - 1, x + 1); ++xx, ++n)
              sum += Px(c, xx, yy)[c3];
          static_cast<uint8_t*>(s.ScanLine(y))[3 * x + c3] = uint8_t(sum / n);
        }
  };
  const TFilterOperation shiftByMean = [](TBitmap& s, const TRect& r, double) {
    int64_t sum = 0;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) sum += Px(s, x, y)[1];
    const int32_t m = int32_t(sum / (int64_t(r.Width()) * r.Height()));
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) {
        uint8_t* p = static_cast<uint8_t*>(s.ScanLine(y)) + 3 * x;
        p[0] = uint8_t(p[0] + m);
      }
  };
  struct TCase {
    const char* Name;
    const TFilterOperation* Op;
    int32_t Reach;
    bool Same;
  };
  const TCase cases[] = {{"3 x 3 mean, reach 1", &mean3, 1, true},
                         {"3 x 3 mean, reach 3", &mean3, 3, true},
                         {"3 x 3 mean taken as pointwise", &mean3, 0, false},
                         {"mean shift, whole area", &shiftByMean, FilterReach_Whole, true},
                         {"mean shift taken as pointwise", &shiftByMean, 0, false}};
  TBitmap b;
  Pattern(b, 40, 30);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Init(b);
    pl.SetBox(16, 10);
    pl.SetZoomed(false);
    pl.ScrollPreview(100, 100);
    pl.CentreOnTarget();
    ASSERT_TRUE(pl.ProcessPreview(*c.Op, false, false, c.Reach));
    const TRect part = pl.LastRect();
    ASSERT_EQ(part, (TRect{11, 9, 27, 19}));
    TBitmap shown;
    shown.Assign(pl.Displayed());
    EXPECT_EQ(Bytes(pl.WorkingCopy()), Bytes(b));  // the cached source stays unprocessed
    int64_t outside = 0;  // what the preview does not show stays the unprocessed picture
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x)
        if (x < part.Left || x >= part.Right || y < part.Top || y >= part.Bottom)
          outside += std::memcmp(Px(shown, x, y), Px(b, x, y), 3) != 0;
    EXPECT_EQ(outside, 0);
    std::string msg;
    ASSERT_TRUE(pl.ApplyFilter(*c.Op, msg));
    int64_t differ = 0, left = 0, top = 0;
    for (int32_t y = part.Top; y < part.Bottom; ++y)
      for (int32_t x = part.Left; x < part.Right; ++x) {
        const bool d = std::memcmp(Px(shown, x, y), Px(pl.WorkingCopy(), x, y), 3) != 0;
        differ += d;
        left += d && x == part.Left;
        top += d && y == part.Top;
      }
    if (c.Same) {
      EXPECT_EQ(differ, 0);
    } else {
      EXPECT_GT(differ, 0);
      if (c.Op == &mean3) EXPECT_GT(left * top, 0) << "the edges of both directions differ";
    }
  }
}

// The catalogue's neighbourhood filters previewed on a part of a detailed picture with the reach
// the catalogue gives them: the part is exactly that part of Apply's result. The same preview with
// the filter taken as pointwise differs, so each case shows its reach is needed.
TEST_F(FilterPipelineTest, CatalogueReachCoversWhatTheFiltersRead) {
  constexpr int32_t W = 160, H = 120;
  TBitmap b;
  DetailedPicture(b, W, H, 0, 256);
  Tmypix pix;
  Tbitmapeditor be;
  struct TCase {
    int32_t Id;
    std::array<int32_t, 5> S;
    bool Pointwise;  // reach 0 is right: no control
  };
  const TCase cases[] = {
      {2005, {12, 40}, false},          // Oil Paint Simplified
      {2008, {10}, false},              // Oil Paint 3
      {2009, {10}, false},              // Oil Paint 4
      {2011, {50, 60, 50, 50}, false},  // Cartoonize
      {6001, {6, -4, 50}, false},       // Bumping
      {6003, {3, -2}, false},           // Emboss Gray
      {10002, {}, false},               // Unsharp Mask at radius 6
      {10003, {12}, false},             // Contrast Mask
      {10009, {21, 30}, false},         // Bilateral Filter
      {11005, {50, 8, 20, 20}, false},  // Flu
      {11010, {50, 8, 20, 20}, false},  // Glow
      {13003, {8, 30}, false},          // Motion Blur
      {13006, {50, 6, 15}, false},      // Plasma
      {13010, {7, -5}, false},          // Pixel Shift
      {13004, {20, 70, 50}, false},     // Radial Blur, about a point off the middle
      {13005, {50, 6}, true},           // Glass reads the unprocessed picture
      {13009, {9}, true},               // Mosaic, blocks from the area's corner
      {7001, {70}, true},               // Buttonize, measured from the picture's sides
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    TFilterParams prm;
    prm.S = c.S;
    prm.USM_Radius = 6;
    prm.Area = TRect{0, 0, W, H};
    const TFilterOperation op = [&](TBitmap& s, const TRect& r, double z) {
      FilterCatalogue_Apply(c.Id, prm, s, r, z, {&pix, &be, nullptr});
    };
    const int32_t reach = FilterCatalogue_Reach(c.Id, prm, W, H);
    ASSERT_GE(reach, 0);
    for (const bool control : {false, true}) {
      if (control && c.Pointwise) continue;
      Init(b, 0, 0, nullptr, TRect{0, 0, W, H});
      pl.SetBox(60, 40);
      pl.SetZoomed(false);
      pl.ScrollPreview(1000, 1000);
      pl.CentreOnTarget();
      ASSERT_TRUE(pl.ProcessPreview(op, false, false, control ? 0 : reach));
      const TRect part = pl.LastRect();
      ASSERT_TRUE(part.Left >= 40 && part.Top >= 30 && part.Right <= W - 40 && part.Bottom <= H - 30)
          << part.Left << "," << part.Top << "," << part.Right << "," << part.Bottom;
      TBitmap shown;
      shown.Assign(pl.Displayed());
      std::string msg;
      ASSERT_TRUE(pl.ApplyFilter(op, msg));
      int64_t differ = 0;
      for (int32_t y = part.Top; y < part.Bottom; ++y)
        for (int32_t x = part.Left; x < part.Right; ++x)
          differ += std::memcmp(Px(shown, x, y), Px(pl.WorkingCopy(), x, y), 3) != 0;
      if (control) EXPECT_GT(differ, 0) << "taken as pointwise, the part shows the same";
      else EXPECT_EQ(differ, 0) << "reach " << reach;
    }
  }
}

// Every filter of the catalogue states how far it reads, its sliders three tenths of their range
// from where they start. A filter with a reach previews a part of a detailed picture exactly as that
// part of Apply's result, and writes nothing outside its rectangle. A filter taken as reaching the
// whole area does need it: the same pass on the part grown by a large finite reach (still well
// inside the area, the black and white far sides left out) shows another picture there, or the
// filter writes outside the rectangle it is given (so only a pass of the whole area is restorable).
TEST_F(FilterPipelineTest, EveryCatalogueFilterStatesItsReach) {
  // kFar is prime, so no grid or period of a filter lays the grown part's cells as the area's.
  constexpr int32_t W = 200, H = 150, kFar = 53;
  TBitmap b;
  DetailedPicture(b, W, H, 60, 130);
  // Black and white only far beyond the part any finite reach below kFar takes in.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + 3 * x;
      if (x < 24 || y < 4) p[0] = p[1] = p[2] = 0;
      if (x >= W - 24 || y >= H - 4) p[0] = p[1] = p[2] = 255;
    }
  Tmypix pix;
  Tbitmapeditor be;
  TZarvoGradient grad;
  // The gradient rows' reach depends on the editor's gradient.
  struct TGradientScope {
    TZarvoGradient* Was = CurrentGradient;
    explicit TGradientScope(TZarvoGradient* G) { CurrentGradient = G; }
    ~TGradientScope() { CurrentGradient = Was; }
  } scope(&grad);
  TBitmap texture;
  Pattern(texture, 9, 7);
  int32_t stated = 0, whole = 0;
  for (const TFilterCatalogueRow& row : FilterCatalogue_Rows()) {
    if (!row.Available()) continue;
    SCOPED_TRACE(std::to_string(row.Id) + " " + row.Caption);
    TFilterSliders sl;
    FilterCatalogue_SetupSliders(row.Id, sl, TFilterPictureSizes{W, H, W, H});
    TFilterParams prm;
    for (size_t i = 0; i < 5; ++i)
      if (sl[i].Visible) {
        const int32_t step = std::max(1, (sl[i].Max - sl[i].Min) * 3 / 10);
        prm.S[i] = sl[i].Position + step <= sl[i].Max ? sl[i].Position + step : sl[i].Position - step;
      }
    prm.Kernel = ConvolutionPresets()[0].Kernel;
    prm.Target = TRect{0, 0, W, H};
    prm.Area = TRect{0, 0, W, H};
    const TFilterOperation op = [&](TBitmap& s, const TRect& r, double z) {
      FilterCatalogue_Apply(row.Id, prm, s, r, z, {&pix, &be, &grad, &texture});
    };
    const int32_t reach = FilterCatalogue_Reach(row.Id, prm, W, H);
    Init(b, 0, 0, nullptr, TRect{0, 0, W, H});
    pl.SetBox(40, 30);
    pl.SetZoomed(false);
    pl.ScrollPreview(1000, 1000);
    pl.CentreOnTarget();
    SetRandSeed(4242);
    ASSERT_TRUE(pl.ProcessPreview(op, false, false, reach < 0 ? kFar : reach));
    const TRect part = pl.LastRect();
    ASSERT_EQ(part, (TRect{79, 59, 119, 89}));
    TBitmap shown;
    shown.Assign(pl.Displayed());
    SetRandSeed(4242);
    std::string msg;
    ASSERT_TRUE(pl.ApplyFilter(op, msg));
    int64_t differ = 0;
    for (int32_t y = part.Top; y < part.Bottom; ++y)
      for (int32_t x = part.Left; x < part.Right; ++x)
        differ += std::memcmp(Px(shown, x, y), Px(pl.WorkingCopy(), x, y), 3) != 0;
    // What the operation run on the part alone changes outside it.
    TBitmap alone;
    alone.Assign(b);
    SetRandSeed(4242);
    op(alone, part, 1.0);
    int64_t outside = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (x < part.Left || x >= part.Right || y < part.Top || y >= part.Bottom)
          outside += std::memcmp(Px(alone, x, y), Px(b, x, y), 3) != 0;
    if (reach >= 0) {
      ++stated;
      EXPECT_EQ(differ, 0) << "reach " << reach;
      EXPECT_EQ(outside, 0) << "a filter with a reach writes only its rectangle";
    } else if (row.Id != 5001) {
      // Gradient - Apply's need of the whole area shows with the editor's gradient (the filters
      // window's preview-of-a-part test), not with this one.
      ++whole;
      EXPECT_TRUE(differ > 0 || outside > 0)
          << "a part grown by " << kFar << " shows the result and the filter writes only its rectangle: it has a finite reach";
    }
  }
  EXPECT_GT(stated, 70);
  EXPECT_GT(whole, 20);
}
