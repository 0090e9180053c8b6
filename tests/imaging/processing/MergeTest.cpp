// Merging another picture into the selected area, and canvas sizes that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"

TEST(Merge, PercentagesStretchingAndTheWrappedPlatformBitmap) {
  auto src = RandomPicture(10, 6, px24RGB, 51);
  auto other = RandomPicture(10, 6, px24RGB, 52);
  // (pcf, expected channel from own value a and other value b)
  struct Case { int32_t pcf; int (*want)(int a, int b); };
  const Case cases[] = {
      {100, [](int a, int) { return a; }},
      {0, [](int, int b) { return b; }},
      {50, [](int a, int b) { return int(std::nearbyint((a + b) / 2.0)); }},  // halves to even
      {25, [](int a, int b) { return int(std::nearbyint(a * 0.25 + b * 0.75)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pcf);
    TPxBitmap b(src.get());
    TObject owner;
    TPixoProc p(&owner);
    p.SetAttachedPxBitmap(&b);
    p.MergePxBitmap(other.get(), c.pcf);
    EXPECT_EQ(p.UndoCaptions(0), "Merge " + std::to_string(c.pcf));
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const TRGB a = src->GetPixels_px24RGB(x, y), o = other->GetPixels_px24RGB(x, y), n = b.GetPixels_px24RGB(x, y);
        ASSERT_EQ(n.r, c.want(a.r, o.r)) << x << "," << y;
        ASSERT_EQ(n.b, c.want(a.b, o.b)) << x << "," << y;
      }
  }
  // A 2 x 1 picture is stretched over the whole area: left half one colour, right half the other.
  TPxBitmap two(2, 1, px24RGB);
  two.SetPixels_px24RGB(0, 0, TRGB{10, 20, 30});
  two.SetPixels_px24RGB(1, 0, TRGB{200, 210, 220});
  TPxBitmap b(src.get());
  TPixoProc p;
  p.SetAttachedPxBitmap(&b);
  p.MergePxBitmap(&two, 0);
  EXPECT_EQ(b.GetPixels_px24RGB(4, 5), (TRGB{10, 20, 30}));
  EXPECT_EQ(b.GetPixels_px24RGB(5, 0), (TRGB{200, 210, 220}));
  // The platform bitmap is wrapped, not copied, and left as it was.
  TBitmap vcl;
  vcl.SetPixelFormat(pf24bit);
  vcl.SetSize(3, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t k = 0; k < 9; ++k) static_cast<uint8_t*>(vcl.ScanLine(y))[k] = 100;
  TPxBitmap c(4, 4, px24RGB);
  c.Fill(TColor{0});
  p.SetAttachedPxBitmap(&c);
  p.Merge(&vcl, 50);
  EXPECT_EQ(c.GetPixels_px24RGB(3, 3), (TRGB{50, 50, 50}));
  EXPECT_EQ(vcl.Width(), 3);
  EXPECT_EQ(static_cast<uint8_t*>(vcl.ScanLine(2))[8], 100);
}

TEST(Merge, CanvasSizesThatAreRefused) {
  auto src = RandomPicture(8, 5, px24RGB, 53);
  TObject owner;
  TPixoProc p(&owner);
  p.SetAttachedPxBitmap(src.get());
  // (width, height) that change nothing and store nothing
  for (auto [w, h] : {std::pair{-1, 5}, std::pair{8, -3}, std::pair{0, 9}, std::pair{8, 5}, std::pair{-800, -600}}) {
    p.ImageResize(w, h, pxhCenter, pxvCenter, 255);
    EXPECT_EQ(src->Width(), 8);
    EXPECT_EQ(src->Height(), 5);
  }
  EXPECT_EQ(p.UndoCount(), 0);
  p.ImageResize(800, 600, pxhCenter, pxvCenter, 255);
  EXPECT_EQ(p.UndoCaptions(0), "ImageResize 800,600");
  EXPECT_EQ(src->Width(), 800);
}

TEST(SelectionEditing, ClearClearSelAndCropSel) {
  auto pic = RandomPicture(12, 10, px24RGB, 61);
  TPxBitmap before(pic.get());
  TSelectingProc p;
  p.SetAutoUndo(true);
  p.SetBackground(TColor{0x030201});
  p.SetAttachedPxBitmap(pic.get());
  // Without a selection ClearSel and CropSel change nothing.
  p.ClearSel();
  p.CropSel(false);
  EXPECT_TRUE(SamePixels(*pic, before));
  TPxMask sel;
  sel.AllocateBits(12, 10, 1);
  sel.SetRectangle(2, 3, 6, 5, 1);
  sel.SetPixel(2, 3, 0);
  sel.SyncRect();
  p.Selection = &sel;
  p.ClearSel();
  EXPECT_EQ(p.UndoCaptions(0), "ClearSel");
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const bool in = x >= 2 && x <= 6 && y >= 3 && y <= 5 && !(x == 2 && y == 3);
      ASSERT_EQ(pic->GetPixels_px24RGB(x, y), in ? (TRGB{3, 2, 1}) : before.GetPixels_px24RGB(x, y)) << x << "," << y;
    }
  // Cropping to a selection with a gap keeps the box, the gap transparent.
  TPxBitmap c(&before);
  p.SetAttachedPxBitmap(&c);
  p.CropSel(false);
  ASSERT_EQ(c.Width(), 5);
  ASSERT_EQ(c.Height(), 3);
  EXPECT_EQ(c.GetPixels_px24RGB(1, 1), before.GetPixels_px24RGB(3, 4));
  ASSERT_TRUE(c.HasAlphaChannel());
  EXPECT_EQ(c.AlphaChannel()->GetPixels_px8(0, 0), 0);
  EXPECT_EQ(c.AlphaChannel()->GetPixels_px8(4, 2), 255);
  // A full rectangle drops the alpha channel.
  TPxMask rect;
  rect.AllocateBits(12, 10, 1);
  rect.SetRectangle(1, 1, 4, 4, 1);
  rect.SyncRect();
  p.Selection = &rect;
  TPxBitmap r(&before);
  p.SetAttachedPxBitmap(&r);
  p.CropSel(false);
  EXPECT_EQ(r.Width(), 4);
  EXPECT_FALSE(r.HasAlphaChannel());
  EXPECT_EQ(r.GetPixels_px24RGB(0, 0), before.GetPixels_px24RGB(1, 1));
  // Transparency only: the size stays, the alpha channel is the selection.
  TPxBitmap t(&before);
  p.SetAttachedPxBitmap(&t);
  p.CropSel(true);
  EXPECT_EQ(t.Width(), 12);
  EXPECT_EQ(t.AlphaChannel()->GetPixels_px8(0, 0), 0);
  EXPECT_EQ(t.AlphaChannel()->GetPixels_px8(2, 2), 255);
  // Clear ignores the selection.
  p.Clear();
  EXPECT_EQ(p.UndoCaptions(0), "Clear");
  EXPECT_EQ(t.GetPixels_px24RGB(11, 9), (TRGB{3, 2, 1}));
}
