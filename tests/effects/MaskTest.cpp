// The mask: placement, loaders, generators, reshaping and blending through it, on small
// pictures with hand-computed values.
#include <gtest/gtest.h>
#include <algorithm>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEMask.h"

using namespace befix;

namespace {

// Rows of a mask from strings: '#' 255, '.' 0.
TBEMask FromRows(const std::vector<std::string>& rows) {
  TBEMask m;
  m.Define(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), 0, 0, 0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      m.SetValue(static_cast<int32_t>(x), static_cast<int32_t>(y), rows[y][x] == '#' ? 255 : 0);
  return m;
}

}  // namespace

TEST(Mask, DefinePlacementAndResizing) {
  TBEMask m;
  EXPECT_EQ(m.Width(), 0);
  EXPECT_EQ(m.BitsperPixel(), 8);
  m.Define(4, 3, 10, 20, 7);
  EXPECT_EQ(m.X2(), 13);
  EXPECT_EQ(m.Y2(), 22);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(m.GetValue(x, y), 7);
      EXPECT_TRUE(m.GetValue_bool(x, y));
    }
  m.SetX1(5);
  EXPECT_EQ(m.X2(), 8);
  m.SetY1(-2);
  EXPECT_EQ(m.Y2(), 0);
  m.SetValue(3, 2, 99);
  m.ReDefine(5, 2, 1, 1);
  EXPECT_EQ(m.Width(), 5);
  EXPECT_EQ(m.Height(), 2);
  EXPECT_EQ(m.GetValue(3, 1), 7);
  EXPECT_EQ(m.GetValue(4, 1), 0);
  EXPECT_EQ(m.X2(), 5);
}

TEST(Mask, LoadersAndTheirRoundTrip) {
  TBitmap b;
  Solid(b, pf32bit, 3, 2, {30, 60, 90, 255});
  TBEMask m;
  m.Define(1, 1, 4, 5, 0);
  m.LoadfromBMP(&b, false, eqm_None);
  EXPECT_EQ(m.Width(), 3);
  EXPECT_EQ(m.X1(), 4);  // placement kept
  EXPECT_EQ(m.X2(), 6);
  EXPECT_EQ(m.GetValue(2, 1), 60);
  m.LoadfromBMP(&b, true, eqm_None);
  EXPECT_EQ(m.GetValue(0, 0), 195);
  // Equalised: the mask of the picture after the automatic equalisation, placement kept.
  TBitmap ramp, equalised;
  ramp.SetPixelFormat(pf24bit);
  ramp.SetSize(3, 2);
  for (int32_t x = 0; x < 3; ++x) {
    std::fill_n(Px(ramp, x, 0), 3, static_cast<uint8_t>(120 + x));
    std::fill_n(Px(ramp, x, 1), 3, static_cast<uint8_t>(123 + x));
  }
  equalised.Assign(ramp);
  Tbitmapeditor()._Equalize_Auto(&equalised);
  m.LoadfromBMP(&ramp, false, eqm_equalize);
  EXPECT_EQ(m.X1(), 4);
  EXPECT_EQ(m.GetValue(2, 1), Px(equalised, 2, 1)[0]);
  EXPECT_GT(m.GetValue(2, 1) - m.GetValue(0, 0), 100);
  m.LoadfromBMP(&b, true, eqm_None);

  m.SetValue(1, 0, 12);
  TBitmap g;
  m.Saveto8bitBMP(g);
  EXPECT_EQ(g.PixelFormat(), pf8bit);
  EXPECT_EQ(Px(g, 1, 0)[0], 12);
  TBEMask n;
  n.LoadFrom8bitBMP(&g);
  EXPECT_EQ(n.Values(), m.Values());
  n.LoadFrom8bitBMP(&b);  // not 8 bits: nothing
  EXPECT_EQ(n.Values(), m.Values());
}

TEST(Mask, GeneratorsFromPixelValues) {
  TBitmap b;
  Solid(b, pf24bit, 2, 1, {100, 100, 100});
  Px(b, 1, 0)[0] = 0;  // (B 0, G 100, R 100)
  TBEMask m;
  m.Define(1, 1, 9, 9, 0);
  m.GetFromSimpleColorMatch(&b, RGB(100, 100, 100), false, eqm_None);
  EXPECT_EQ(m.X1(), 0);
  EXPECT_EQ(m.GetValue(0, 0), 255);
  EXPECT_EQ(m.GetValue(1, 0), 0);
  m.GetFromBMPSaturation(&b, false, eqm_None);
  EXPECT_EQ(m.GetValue(0, 0), 0);
  EXPECT_EQ(m.GetValue(1, 0), 255);
  m.GetFromBMPSaturation(&b, true, eqm_None);
  EXPECT_EQ(m.GetValue(1, 0), 0);

  const TbeBGRAboolArray bgr{true, true, true, false};
  m.GetFromBMPThreshold(&b, 50, 90, bgr, false, eqm_None);  // means 100 and 66
  EXPECT_EQ(m.GetValue(0, 0), 0);
  EXPECT_EQ(m.GetValue(1, 0), 255);
  m.GetFromBMPThreshold(&b, 50, 90, {false, false, false, false}, true, eqm_None);  // mean 0, inverted
  EXPECT_EQ(m.GetValue(0, 0), 255);
  // The soft ramp; min = max gives 0 at that level.
  struct {
    int32_t lo, hi, at0, at1;
  } ramps[] = {{100, 100, 0, 0}, {66, 100, 255, 0}, {0, 200, 128, 84}, {101, 200, 0, 0}};
  for (const auto& r : ramps) {
    m.GetFromBMPThreshold_Gray(&b, r.lo, r.hi, bgr, false, eqm_None);
    EXPECT_EQ(m.GetValue(0, 0), r.at0) << r.lo << ".." << r.hi;
    EXPECT_EQ(m.GetValue(1, 0), r.at1) << r.lo << ".." << r.hi;
  }
  m.GetFromBMPShadowsThresh(&b, 80, false, eqm_None);
  EXPECT_EQ(m.GetValue(1, 0), 255);
  m.GetFromBMPHilightsThresh(&b, 200, false, eqm_None);
  EXPECT_EQ(m.GetValue(0, 0), 0);

  // The exact colour sits at the window's centre: weight 1, the whole mask.
  m.GetFromColorMatch(&b, RGB(100, 100, 0), 0.5f, 1, 0, false, eqm_None);
  EXPECT_EQ(m.GetValue(1, 0), 255);

  // Bad bitmaps leave the mask; the colour-only generators refuse grey pictures.
  const TbeMaskarray before = m.Values();
  TBitmap g;
  Solid(g, pf8bit, 3, 3, {5});
  m.GetFromBMPSaturation(&g, false, eqm_None);
  m.GetFromBMPThreshold(nullptr, 0, 255, bgr, false, eqm_None);
  EXPECT_EQ(m.Values(), before);
}

// Edge masks of a vertical step (left 50, right 200 from column 15): high on the step, low on
// the flat parts; a radius above 1 widens the band; inverted is the complement everywhere; the
// mask keeps its placement.
TEST(Mask, EdgesOfAStep) {
  TBitmap b;
  Solid(b, pf24bit, 30, 20, {50, 50, 50});
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 15; x < 30; ++x) std::fill_n(Px(b, x, y), 3, uint8_t{200});
  const auto column = [](const TBEMask& m, int32_t x) {
    int32_t lo = 255, hi = 0;
    for (int32_t y = 3; y < 17; ++y) lo = std::min<int32_t>(lo, m.GetValue(x, y)), hi = std::max<int32_t>(hi, m.GetValue(x, y));
    EXPECT_LE(hi - lo, 2) << x;  // the step is the same on every row
    return lo;
  };
  for (const TBE_EdgeType t : {et_sobel, et_gblurdiff}) {
    SCOPED_TRACE(static_cast<int>(t));
    TBEMask m, inv, wide;
    m.Define(1, 1, 3, 4, 0);
    m.GetFromBMPEdges(&b, 1, 3.0, false, eqm_equalize, t);
    ASSERT_EQ(m.Width(), 30);
    EXPECT_EQ(m.X1(), 3);
    // The Sobel magnitude is equalised; the blur difference of radius 1 stays small.
    const int32_t edge = std::max(column(m, 14), column(m, 15));
    EXPECT_GE(edge, t == et_sobel ? 128 : 30);
    for (const int32_t x : {2, 6, 24, 27}) EXPECT_LE(column(m, x) * 4, edge) << x;
    inv.GetFromBMPEdges(&b, 1, 3.0, true, eqm_equalize, t);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(inv.GetValue(x, y), 255 - m.GetValue(x, y)) << x << "," << y;
    // A radius of 4: the Sobel band widens by the unsharp mask; the blur difference spreads.
    wide.GetFromBMPEdges(&b, 4, 3.0, false, eqm_equalize, t);
    EXPECT_GT(column(wide, 12) + column(wide, 17), column(m, 12) + column(m, 17) + 40);
  }
}

TEST(Mask, ContrastAndInvert) {
  TBEMask m = FromRows({"#..", "..#"});
  m.SetValue(1, 0, 100);
  m.SetValue(2, 0, 200);
  const TbeMaskarray v = m.Values();
  m.Contrast(0);
  EXPECT_EQ(m.Values(), v);
  m.Contrast(100);  // (a - 127 + 1) * a
  EXPECT_EQ(m.GetValue(1, 0), 0);
  EXPECT_EQ(m.GetValue(2, 0), 255);
  m = FromRows({"#..", "..#"});
  m.SetValue(1, 1, 77);
  const TbeMaskarray w = m.Values();
  m.Invert();
  EXPECT_EQ(m.GetValue(1, 1), 178);
  m.Invert();
  EXPECT_EQ(m.Values(), w);
}

TEST(Mask, FillHoles) {
  struct {
    std::vector<std::string> in, out;
  } cases[] = {
      // Walls two thick: the hole is filled.
      {{"........", ".######.", ".######.", ".##..##.", ".##..##.", ".######.", ".######.", "........"},
       {"........", ".######.", ".######.", ".######.", ".######.", ".######.", ".######.", "........"}},
      // Walls one thick do not close a run: the hole stays.
      {{".......", ".#####.", ".#...#.", ".#...#.", ".#...#.", ".#####.", "......."},
       {".......", ".#####.", ".#...#.", ".#...#.", ".#...#.", ".#####.", "......."}},
      // One run per row and column: nothing changes.
      {{"......", ".###..", ".####.", "..##..", "......"}, {"......", ".###..", ".####.", "..##..", "......"}},
  };
  for (const auto& c : cases) {
    TBEMask m = FromRows(c.in);
    m.FillHoles();
    EXPECT_EQ(m.Values(), FromRows(c.out).Values());
  }
  TBEMask empty;
  empty.FillHoles();
  EXPECT_EQ(empty.Width(), 0);
}

TEST(Mask, BlurSpreadsAndKeepsSize) {
  TBEMask m = FromRows({".....", ".....", "..#..", ".....", "....."});
  m.SetX1(3);
  m.Blur(1.5f);
  EXPECT_EQ(m.Width(), 5);
  EXPECT_EQ(m.X1(), 3);
  EXPECT_LT(m.GetValue(2, 2), 255);
  EXPECT_GT(m.GetValue(1, 2), 0);
}

TEST(Mask, CopyBitmapThroughTheMask) {
  TBitmap src, dst;
  Solid(src, pf24bit, 4, 4, {10, 20, 30});
  Solid(dst, pf32bit, 4, 4, {200, 150, 100, 77});
  TBEMask m;
  m.Define(2, 2, 1, 1, 255);
  TBitmap keep;
  keep.Assign(dst);
  m.CopyBitmap(&dst, &src, 0, blmnormal, false, false);
  EXPECT_EQ(Bytes(dst), Bytes(keep));
  m.CopyBitmap(&dst, &src, 255, blmnormal, false, false);
  EXPECT_EQ(dst.PixelFormat(), pf32bit);  // Dest keeps its format and alpha
  const uint8_t* in = Px(dst, 1, 1);
  EXPECT_EQ(in[0], 10);
  EXPECT_EQ(in[1], 20);
  EXPECT_EQ(in[2], 30);
  EXPECT_EQ(in[3], 77);
  EXPECT_EQ(Px(dst, 0, 0)[0], 200);  // outside the mask
  EXPECT_EQ(Px(dst, 3, 3)[0], 200);
  // Inverted: the full mask blends nothing.
  Solid(dst, pf24bit, 4, 4, {200, 150, 100});
  keep.Assign(dst);
  m.CopyBitmap(&dst, &src, 255, blmnormal, false, true);
  EXPECT_EQ(Bytes(dst), Bytes(keep));
  // Aligned: the source's (0, 0) lands on the mask's corner, clipped to the source.
  TBitmap small;
  Solid(small, pf24bit, 1, 1, {1, 2, 3});
  m.CopyBitmap(&dst, &small, 255, blmnormal, true, false);
  EXPECT_EQ(Px(dst, 1, 1)[0], 1);
  EXPECT_EQ(Px(dst, 2, 2)[0], 200);
  // Grey into colour is refused.
  TBitmap grey;
  Solid(grey, pf8bit, 4, 4, {9});
  keep.Assign(dst);
  m.CopyBitmap(&dst, &grey, 255, blmnormal, false, false);
  EXPECT_EQ(Bytes(dst), Bytes(keep));
  m.CopyBitmap(nullptr, &src, 255, blmnormal, false, false);
}

TEST(Mask, EdgesOfTheConvolutionPresetAndEqualize) {
  TBitmap b;
  Solid(b, pf32bit, 30, 20, {50, 50, 50, 0});
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 15; x < 30; ++x) std::fill_n(Px(b, x, y), 3, uint8_t{200});
  TBEMask m;
  m.Define(1, 1, 3, 4, 0);
  m.GetFromBMPEdges_old(&b, false, eqm_None);
  ASSERT_EQ(m.Width(), 30);
  EXPECT_EQ(m.X1(), 3);  // placement kept
  EXPECT_EQ(m.GetValue(3, 10), 0);  // flat: the kernel sums to 0
  EXPECT_EQ(m.GetValue(26, 10), 0);
  int32_t strongest = 0;
  for (int32_t x = 12; x < 18; ++x) strongest = std::max<int32_t>(strongest, m.GetValue(x, 10));
  EXPECT_GT(strongest, 20);
  m.GetFromBMPEdges_old(&b, true, eqm_None);
  EXPECT_EQ(m.GetValue(3, 10), 255);

  // Equalize spreads a narrow mask over the whole range; placement kept.
  TBEMask n = FromRows({"....", "...."});
  for (int32_t x = 0; x < 4; ++x) {
    n.SetValue(x, 0, static_cast<uint8_t>(100 + x));
    n.SetValue(x, 1, static_cast<uint8_t>(104 + x));
  }
  n.SetX1(6);
  n.Equalize();
  EXPECT_EQ(n.X1(), 6);
  EXPECT_EQ(n.Width(), 4);
  EXPECT_GT(n.GetValue(3, 1) - n.GetValue(0, 0), 150);
}

TEST(Mask, CopyBitmapGivesWhatTheEngineGivesPixelByPixel) {
  TBitmap src, base;
  Pattern(src, pf24bit, 16, 8, 3);
  Pattern(base, pf32bit, 16, 8, 9);
  TBEMask m;
  m.Define(14, 7, 1, 1, 0);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 14; ++x) m.SetValue(x, y, static_cast<uint8_t>(x * 18 + y * 5));
  Tbitmapeditor ed;
  for (Tbeblendmode mode : {blmnormal, blmmultiply, blmscreen, blmoverlay, blmdifference, blmHue}) {
    for (bool inverted : {false, true}) {
      TBitmap dst;
      dst.Assign(base);
      m.CopyBitmap(&dst, &src, 200, mode, false, inverted);
      const int32_t engineMode = Convert_Blendmode_to_BLENGMode(mode);
      ed.AttachedBlendEngine()->InitLut(engineMode);
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) {
          const uint8_t* o = Px(base, x, y);
          const uint8_t* d = Px(dst, x, y);
          TbeBGRAbytearray want{o[0], o[1], o[2], 0};
          if (x >= 1 && x <= 14 && y >= 1 && y <= 7) {
            int32_t v = m.GetValue(x - 1, y - 1);
            if (inverted) v = 255 - v;
            const uint8_t* s = Px(src, x, y);
            want = ed.BlendPixel(want, {s[0], s[1], s[2], 0}, v * 200 / 255, engineMode, 3, 127);
          }
          for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(d[c], want[static_cast<size_t>(c)]) << mode << " " << x << "," << y;
          ASSERT_EQ(d[3], o[3]);
        }
    }
  }
}
